// The login attempt plan: which CHAP and digest choices a login tries, and in
// which order, for every level of the three settings.
#include "zota/backend/login/login_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zota::login::Attempt;
using zota::login::login_attempts;

// An attempt as three letters: C/c CHAP used or not, H/h header digest,
// D/d data digest.
std::string text(const std::vector<Attempt>& plan) {
    std::string out;
    for (const Attempt& a : plan) {
        if (!out.empty()) out += ' ';
        out += a.chap ? 'C' : 'c';
        out += a.header_digest ? 'H' : 'h';
        out += a.data_digest ? 'D' : 'd';
    }
    return out;
}

TEST(LoginAttempts, EachLevelTriesItsChoicesNestedChapHeaderData) {
    struct Case {
        const char* chap;
        const char* header;
        const char* data;
        const char* plan;
    };
    const Case cases[] = {
        // CHAP: Preferred with then without, Discouraged without then with,
        // Required only with, Prohibited (or anything else) only without.
        {"Preferred", "Prohibited", "Prohibited", "Chd chd"},
        {"Discouraged", "Prohibited", "Prohibited", "chd Chd"},
        {"Required", "Prohibited", "Prohibited", "Chd"},
        {"Prohibited", "Prohibited", "Prohibited", "chd"},
        {"", "", "", "chd"},
        // A digest is tried only when Preferred, first with then without;
        // Required, Discouraged and Prohibited all send none.
        {"Prohibited", "Preferred", "Prohibited", "cHd chd"},
        {"Prohibited", "Prohibited", "Preferred", "chD chd"},
        {"Prohibited", "Required", "Required", "chd"},
        {"Prohibited", "Discouraged", "Discouraged", "chd"},
        // Nested: CHAP outermost, then header, then data.
        {"Preferred", "Preferred", "Preferred", "CHD CHd ChD Chd cHD cHd chD chd"},
        {"Discouraged", "Preferred", "Required", "cHd chd CHd Chd"},
        // Levels are matched without regard to case.
        {"preferred", "PREFERRED", "prohibited", "CHd Chd cHd chd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(login_attempts(c.chap, c.header, c.data)), c.plan)
            << c.chap << " / " << c.header << " / " << c.data;
}

} // namespace
