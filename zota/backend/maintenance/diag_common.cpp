/*
 * Helpers the diagnostic actions share. They turn parameter text into numbers, create an output
 * file under the host root, write or zero the seven test-result properties, and format bytes or
 * words as hexadecimal text. Each function stands alone and keeps no state between calls. Failures
 * are recorded as the last status through fail_with or fail_because.
 */
#include "zota/backend/maintenance/diag_common.h"

#include "zota/backend/maintenance/maint_files.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"
#include "zota/os/glob.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace zota::diag {

namespace st = zota::status;

bool refused_on_virtual_function() {
    // Only a vm_flag of 1 refuses; any other value lets the diagnostic run with no status
    // recorded.
    if (vm_flag != 1) return false;
    zota_set_last_status(st::kDiagOnVf, nullptr);
    return true;
}

std::uint32_t create_output(const char* name, std::uint32_t bad_name_code,
                            zota::maint::OutputFile* file) {
    std::string path;
    // A name that does not resolve to a host path counts as a bad name, and the file is never
    // touched.
    zota::maint::FileError e = zota::maint::resolve_host_file(name, &path)
                                   ? file->create(path)
                                   : zota::maint::FileError::BadName;
    if (e == zota::maint::FileError::None) return 0;
    // A refused path reports the file's own refusal text in place of the caller's code.
    if (e == zota::maint::FileError::Refused)
        return fail_with(ZOTA_PATH_REFUSED, file->refusal().c_str());
    std::string text =
        std::string(zota_status_text(bad_name_code)) + " (" + zota::maint::file_error_text(e) + ")";
    return fail_with(bad_name_code, text.c_str());
}

bool parse_whole(const char* text, std::uint32_t* out) {
    // The sign and whitespace checks come first because strtoull itself accepts leading whitespace
    // and a sign, turning a minus into a large value.
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+' ||
        std::isspace(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    // 0x10 gives 16 and 010 gives 8. "12abc" fails on its trailing text, and 4294967296 fails the
    // 32-bit limit.
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

std::uint32_t record_pattern_failure(std::uint32_t status) {
    return fail_because(status, status == st::kPatternOutOfRange ? "Invalid number of characters"
                                                                 : nullptr);
}

std::uint32_t parse_pattern(const char* text, std::uint64_t* out) {
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+' ||
        std::isspace(static_cast<unsigned char>(*text)))
        return st::kBadPattern;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 16);
    // Bad characters are checked before range, so text that is both too long and malformed reports
    // the bad pattern.
    if (end == text || *end != '\0') return st::kBadPattern;
    if (errno == ERANGE) return st::kPatternOutOfRange;
    *out = v;
    return 0;
}

namespace {
constexpr const char* kResultNames[] = {
    "TotalTestCycles",   "TotalCompleteCycles", "TotalErrorCycles",  "SendErrorCount",
    "ReceiveErrorCount", "DataMiscompareCount", "TotalCompleteCount"};
}

bool set_test_results(zota_node* group, const TestCounts& c) {
    const std::uint64_t errors = c.send_errors + c.receive_errors;
    // loops is raised to 1 only for use as a divisor, and complete is 0 when errors outnumber
    // loops. With cycles 1000, loops 10, 2 send errors and 1 receive error: complete is 7,
    // complete cycles 700, error cycles 300.
    const std::uint64_t loops = c.loops == 0 ? 1 : c.loops;
    const std::uint64_t complete = errors > c.loops ? 0 : c.loops - errors;
    // DataMiscompareCount repeats the receive error count.
    const std::uint64_t values[] = {c.cycles,
                                    complete * c.cycles / loops,
                                    errors * c.cycles / loops,
                                    c.send_errors,
                                    c.receive_errors,
                                    c.receive_errors,
                                    complete};
    bool ok = true;
    for (std::size_t i = 0; i < std::size(kResultNames); ++i)
        ok = set_prop_val(group, kResultNames[i], "%" PRIu64, values[i]) >= 0 && ok;
    return ok;
}

void clear_test_results(zota_node* group) {
    for (const char* name : kResultNames)
        set_prop_val(group, name, "0");
}

std::string hex_dump(std::span<const std::uint32_t> words) {
    std::string out;
    char item[16];
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The line feed goes before items 16, 32 and so on, giving sixteen items per line.
        if (i != 0 && i % 16 == 0) out += '\n';
        std::snprintf(item, sizeof item, "%08x ", words[i]);
        out += item;
    }
    return out;
}

std::string hex_dump(std::span<const std::uint8_t> bytes) {
    std::string out;
    char item[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && i % 16 == 0) out += '\n';
        std::snprintf(item, sizeof item, "%02x ", bytes[i]);
        out += item;
    }
    return out;
}

} // namespace zota::diag
