#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace {

std::pair<std::uint32_t, std::string> last() {
    std::uint32_t code = 0xDEAD;
    char text[kLastStatusBytes];
    zota_get_last_status(&code, text);
    return {code, text};
}

struct TextCase {
    std::uint32_t code;
    const char* text;
};

// Both ends of each range, the first codes after every gap and the gaps
// themselves: an off-by-one anywhere in the table shifts all of these.
TEST(StatusCatalogue, TextOfEachCodeComesFromOneTable) {
    const TextCase cases[] = {
        {0, "Success"},
        {10, "Read only property"},
        {13, "The IPAddress for the \"lo\" interface should be \"127.0.0.1\" for ZOTA daemon to "
             "start."},
        {14, "Last Error"},
        {15, "Memory allocation failed. Please check for low memory conditions."},
        {17, "System has no controller."},
        {53, "Backend last Error"},
        {176, "Failed to get the configured personality for the controller. Please check "
              "zota2d.log file for more information."},
        {182, "Failed to get the adapter id. Please check zota2d.log file for more information."},
        {187, "Failed to erase nic settings. Please check zota2d.log file for more information."},
        {190, "DumpTransceiverData is not supported on this model of Korvex controller."},
        {236, "Login command failed. Please check zota2d.log file for more information."},
        {238, "The operation completed successfully. Please reboot the machine immediately in "
              "order to avoid inconsistent behaviour."},
        {286, "Failed to execute command. Given channel type is not supported."},
        {287, "Error"},
        // Unassigned codes and codes past the end answer the catch-all text.
        {177, "Error"},
        {181, "Error"},
        {188, "Error"},
        {237, "Error"},
        {288, "Error"},
        {0xFFFFFFFF, "Error"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(zota_status_text(c.code), c.text) << "code " << c.code;
}

TEST(LastStatus, NullTextTakesTheCatalogueMessageAndClearEmptiesIt) {
    zota_set_last_status(17, nullptr);
    EXPECT_EQ(last(), std::make_pair(17u, std::string("System has no controller.")));

    zota_set_last_status(17, "Port 3: no controller answered.");
    EXPECT_EQ(last().second, "Port 3: no controller answered.");

    // A failure is never said with an empty message: an empty text takes
    // the catalogue's too.
    zota_set_last_status(27, "");
    EXPECT_EQ(last(), std::make_pair(27u, std::string(zota_status_text(27))));
    EXPECT_FALSE(last().second.empty());

    zota_clear_last_status();
    EXPECT_EQ(last(), std::make_pair(0u, std::string()));
}

TEST(LastStatus, LongMessageIsCutTo599Characters) {
    std::string huge(1000, 'x');
    huge[598] = 'y';
    huge[599] = 'z';
    zota_set_last_status(115, huge.c_str());
    auto [code, text] = last();
    EXPECT_EQ(code, 115u);
    ASSERT_EQ(text.size(), 599u);
    EXPECT_EQ(text.back(), 'y');
}

// Like errno: each thread reads back what it recorded itself, however busy
// the other threads are, and a thread that recorded nothing sees a cleared
// status.
TEST(LastStatus, EachThreadKeepsItsOwn) {
    zota_set_last_status(26, nullptr);
    const std::string a(500, 'a'), b(300, 'b');
    auto writer = [](std::uint32_t code, const std::string& text) {
        for (int i = 0; i < 2000; ++i) {
            zota_set_last_status(code, text.c_str());
            ASSERT_EQ(last(), std::make_pair(code, text));
        }
    };
    std::thread t1(writer, 20u, std::cref(a));
    std::thread t2(writer, 21u, std::cref(b));
    std::pair<std::uint32_t, std::string> fresh;
    std::thread([&] { fresh = last(); }).join();
    t1.join();
    t2.join();
    EXPECT_EQ(fresh, std::make_pair(0u, std::string()));
    EXPECT_EQ(last(), std::make_pair(26u, std::string("Session already opened.")));
}

// The failure helpers differ only in the status they hand back and in what
// they leave alone; one row per helper and case, so two of them can never
// quietly swap meanings. Each row starts from a recorded "ports changed".
TEST(Failing, EachHelperReturnsItsOwnStatusAndRecordsTheReason) {
    constexpr std::uint32_t kPorts = ZOTA_PORTS_CHANGED;
    const std::string ports_text = zota_status_text(kPorts);
    struct Case {
        const char* what;
        std::function<std::uint32_t()> call;
        std::uint32_t returns;
        std::uint32_t recorded;
        std::string text;
    };
    const Case cases[] = {
        {"fail_with", [] { return fail_with(41); }, 41, 41, zota_status_text(41)},
        {"fail_with text", [] { return fail_with(41, "no session"); }, 41, 41, "no session"},
        {"fail_because", [] { return fail_because(41); }, ZOTA_FAILED, 41, zota_status_text(41)},
        {"fail_because text", [] { return fail_because(41, "x"); }, ZOTA_FAILED, 41, "x"},
        {"fail_command", [] { return fail_command(27, 84); }, 27, 84, zota_status_text(84)},
        {"fail_command answered 0", [] { return fail_command(0, 84); }, ZOTA_FAILED, 84,
         zota_status_text(84)},
        {"fail_command ports", [] { return fail_command(kPorts, 84); }, kPorts, kPorts, ports_text},
        {"fail_command_with", [] { return fail_command_with(27, 84); }, 84, 84,
         zota_status_text(84)},
        {"fail_command_with ports", [] { return fail_command_with(kPorts, 84); }, kPorts, kPorts,
         ports_text},
        {"fail_command_because", [] { return fail_command_because(27, 84); }, ZOTA_FAILED, 84,
         zota_status_text(84)},
        {"fail_command_because ports", [] { return fail_command_because(kPorts, 84); }, ZOTA_FAILED,
         kPorts, ports_text},
        {"keep_or_fail keeps", [] { return keep_or_fail(27, 84); }, 27, kPorts, ports_text},
        {"log_and_fail", [] { return log_and_fail(41, "said", "%s\n", "logged"); }, 41, 41, "said"},
    };
    for (const Case& c : cases) {
        zota_set_last_status(kPorts, nullptr);
        EXPECT_EQ(c.call(), c.returns) << c.what;
        EXPECT_EQ(last(), std::make_pair(c.recorded, c.text)) << c.what;
    }

    // With nothing recorded, keep_or_fail records its code; a status of 0
    // becomes the code.
    zota_clear_last_status();
    EXPECT_EQ(keep_or_fail(0, 84), 84u);
    EXPECT_EQ(last(), std::make_pair(84u, std::string(zota_status_text(84))));

    std::string why = "untouched";
    EXPECT_FALSE(std::optional<int>(fail_into(&why, "too short")).has_value());
    EXPECT_EQ(why, "too short");
    EXPECT_FALSE(std::optional<int>(fail_into(nullptr, "nobody asked")).has_value());
}

} // namespace
