#include "agent/debug_trace.h"
#include "agent/dispatch.h"
#include "agent/mib_modules.h"
#include "common/settings.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A synthetic pair of columns: iscsiInstDescr (string) rows 1 and 2 and a
// Counter64 column, plus an OID column under the IPS-AUTH subtree.
constexpr std::uint32_t kDescr[] = {1, 3, 6, 1, 2, 1, 142, 1, 1, 1, 1, 2};
constexpr std::uint32_t kCounter[] = {1, 3, 6, 1, 2, 1, 142, 1, 10, 2, 1, 5};
constexpr std::uint32_t kAuthMethod[] = {1, 3, 6, 1, 2, 1, 141, 1, 4, 1, 1, 2};

void fill_descr(MibEntry* e, int mode) {
    if (mode != MIB_ACCESS_GET) return;
    std::snprintf(e->value, sizeof e->value, "instance %u", e->index[0]);
    e->value_len = static_cast<std::uint32_t>(std::strlen(e->value));
    e->type = ASN_OCTET_STR;
}

void fill_counter(MibEntry* e, int) {
    std::snprintf(e->value, sizeof e->value, "%lld", 1LL << 32);
    e->value_len = 4;
    e->type = ASN_COUNTER64;
}

void fill_zero_dot_zero(MibEntry* e, int) {
    std::uint32_t ids[2] = {0, 0};
    std::memcpy(e->value, ids, sizeof ids);
    e->value_len = 2;
    e->type = ASN_OBJECT_ID;
}

void append(const std::uint32_t (&column)[12], std::uint32_t row, MibAccessFn fn) {
    MibEntry* e = AllocMibEntry();
    std::memcpy(e->oid, column, sizeof column);
    e->oid[12] = row;
    e->oid_len = 13;
    e->index_len = 1;
    e->index[0] = row;
    e->access = 1;
    e->access_fn = fn;
    InsertMibEntry(e, pLastMib);
}

unsigned init_result = 0;
int init_calls = 0;

unsigned initialize() {
    ++init_calls;
    return init_result;
}

void build() {
    append(kAuthMethod, 1, fill_zero_dot_zero);
    append(kDescr, 1, fill_descr);
    append(kDescr, 2, fill_descr);
    append(kCounter, 1, fill_counter);
}

const MibModules kModules{initialize, build, nullptr, nullptr};

struct Request {
    oid name[MAX_OID_LEN + 8]{};
    size_t len = 0;
    struct variable vp {};
    size_t var_len = 0;
    WriteMethod* write = reinterpret_cast<WriteMethod*>(1);

    explicit Request(std::vector<oid> ids) {
        len = ids.size();
        std::copy(ids.begin(), ids.end(), name);
    }
    u_char* run(int exact) { return var_libraryAccess(&vp, name, &len, exact, &var_len, &write); }
    std::vector<oid> answered() const { return {name, name + len}; }
};

std::vector<oid> col(const std::uint32_t (&column)[12], std::initializer_list<oid> rest = {}) {
    std::vector<oid> v(column, column + 12);
    v.insert(v.end(), rest);
    return v;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Dispatch : public ::testing::Test {
  protected:
    fs::path root;
    void SetUp() override {
        char tmpl[] = "/tmp/ravade-dispatch-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root / "tmp");
        ::setenv("ZOTA_HOST_ROOT", root.c_str(), 1);
        zx::reload_settings();
        init_result = 0;
        init_calls = 0;
        ZOTA_DRV_HANDLE = 0;
        SetMibModules(&kModules);
    }
    void TearDown() override {
        release_mib_modules();
        SetMibModules(nullptr);
        ZOTA_DRV_HANDLE = 0;
        ::unsetenv("ZOTA_HOST_ROOT");
        zx::reload_settings();
        fs::remove_all(root);
    }
};

TEST_F(Dispatch, GetAnswersExactRowsOnlyAndOffersNoWriteMethod) {
    Request get(col(kDescr, {2}));
    u_char* v = get.run(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(get.write, nullptr);
    EXPECT_EQ(get.vp.type, ASN_OCTET_STR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v), get.var_len), "instance 2");

    Request column_only(col(kDescr)); // the column itself has no value
    EXPECT_EQ(column_only.run(1), nullptr);
    Request missing_row(col(kDescr, {3}));
    EXPECT_EQ(missing_row.run(1), nullptr);
}

TEST_F(Dispatch, GetNextAnswersTheLexicographicSuccessor) {
    struct Case {
        std::vector<oid> from;
        std::vector<oid> want; // empty: nothing further in these subtrees
    };
    const Case cases[] = {
        {{1, 3, 6, 1, 2, 1, 141}, col(kAuthMethod, {1})},
        {{1, 3, 6, 1, 2, 1, 142}, col(kDescr, {1})},
        {col(kDescr), col(kDescr, {1})},
        {col(kDescr, {1}), col(kDescr, {2})},
        {col(kDescr, {1, 5}), col(kDescr, {2})},
        {col(kDescr, {2}), col(kCounter, {1})},
        {col(kCounter, {1}), {}},
        {{1, 3, 6, 1, 2, 1, 143}, {}},
    };
    for (const auto& c : cases) {
        Request next(c.from);
        u_char* v = next.run(0);
        if (c.want.empty()) {
            EXPECT_EQ(v, nullptr);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(next.answered(), c.want);
        }
    }
}

TEST_F(Dispatch, Counter64IsSplitIntoHighAndLowWords) {
    Request get(col(kCounter, {1}));
    auto* c = reinterpret_cast<struct counter64*>(get.run(1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(get.vp.type, ASN_COUNTER64);
    EXPECT_EQ(c->high, 1u);
    EXPECT_EQ(c->low, 0u);
    EXPECT_EQ(get.var_len, sizeof(struct counter64));
}

TEST_F(Dispatch, ZeroDotZeroGoesOutAsOneZeroSubidentifier) {
    Request get(col(kAuthMethod, {1}));
    auto* ids = reinterpret_cast<oid*>(get.run(1));
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(get.vp.type, ASN_OBJECT_ID);
    EXPECT_EQ(get.var_len, sizeof(oid));
    EXPECT_EQ(ids[0], 0u);
}

TEST(ValueConversion, OidsAreWidenedAndNumbersReadAsSigned32) {
    MibEntry e{};
    e.type = ASN_OBJECT_ID;
    std::uint32_t ids[3] = {1, 3, 0xFFFFFFFFu};
    std::memcpy(e.value, ids, sizeof ids);
    e.value_len = 3;
    size_t len = 0;
    auto* out = reinterpret_cast<oid*>(ConvertEntryValue(e, &len));
    EXPECT_EQ(len, 3 * sizeof(oid));
    EXPECT_EQ(out[2], 0xFFFFFFFFu);

    e = MibEntry{};
    e.type = ASN_INTEGER;
    std::strcpy(e.value, "-42");
    e.value_len = 4;
    EXPECT_EQ(*reinterpret_cast<int*>(ConvertEntryValue(e, &len)), -42);
    EXPECT_EQ(len, 4u);
}

TEST_F(Dispatch, OverlongRequestAnswersNothingAndLogsItsLength) {
    std::vector<oid> ids(129, 1);
    Request get(ids);
    EXPECT_EQ(get.run(1), nullptr);
    EXPECT_EQ(get.var_len, 0u);
    EXPECT_NE(slurp(root / "tmp/reredi.log").find("name too long: 129"), std::string::npos);
    EXPECT_EQ(init_calls, 0); // rejected before the modules are touched
}

TEST_F(Dispatch, FailedLibraryOpenIsRetriedOnTheNextRequest) {
    init_result = 12;
    Request first(col(kDescr, {1}));
    EXPECT_EQ(first.run(1), nullptr);
    EXPECT_EQ(ZOTA_DRV_HANDLE, 0);

    init_result = 0;
    Request second(col(kDescr, {1}));
    EXPECT_NE(second.run(1), nullptr);
    EXPECT_EQ(ZOTA_DRV_HANDLE, 1);
    Request third(col(kDescr, {2}));
    EXPECT_NE(third.run(1), nullptr);
    EXPECT_EQ(init_calls, 2); // opened once it worked, never again
}

TEST_F(Dispatch, EachAnswerIsTracedAsOneLine) {
    Request get(col(kDescr, {1}));
    ASSERT_NE(get.run(1), nullptr);
    Request next(col(kDescr, {1}));
    ASSERT_NE(next.run(0), nullptr);
    EXPECT_EQ(slurp(root / "tmp/reredi.log"),
              ".1.3.6.1.2.1.142.1.1.1.1.2.1\nname=.1.3.6.1.2.1.142.1.1.1.1.2.1\n"
              ".1.3.6.1.2.1.142.1.1.1.1.2.2\nname=.1.3.6.1.2.1.142.1.1.1.1.2.2\n");
}

TEST_F(Dispatch, WithoutModulesBothSubtreesAreEmpty) {
    SetMibModules(nullptr);
    Request get(col(kDescr, {1}));
    EXPECT_EQ(get.run(1), nullptr);
    Request next({1, 3, 6, 1, 2, 1, 141});
    EXPECT_EQ(next.run(0), nullptr);
}

} // namespace
