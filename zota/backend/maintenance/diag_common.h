// Small pieces the diagnostic actions share: parameter reading, output
// files, the result properties of the data-path tests, and text dumps.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>
#include <span>
#include <string>

namespace zota::maint {
class OutputFile;
}

namespace zota::diag {

// On a guest's virtual function, records that the diagnostic is refused and
// answers true. Tests that take a port's PHY or link out of service, write
// the adapter's memory or change or erase its state belong to the physical
// function's owner: a guest must not disturb the functions sharing the port.
bool refused_on_virtual_function();

// Creates the new output file an action's file name parameter names (inside
// the host root). 0, or bad_name_code, recorded with what was wrong with
// the name or the file, when it cannot be created; ZOTA_PATH_REFUSED, with
// the path and the reason, for a path that leaves the root or a planted link.
std::uint32_t create_output(const char* name, std::uint32_t bad_name_code,
                            zota::maint::OutputFile* file);

// A whole number in any base (decimal, 0x hexadecimal, leading-0 octal),
// not negative, wholly numeric and within 32 bits.
bool parse_whole(const char* text, std::uint32_t* out);

// A test pattern: hexadecimal text of at most 64 bits. 0, or the status to
// record: 77 for a character that is not a hexadecimal digit, 7 for more
// than 16 significant digits.
std::uint32_t parse_pattern(const char* text, std::uint64_t* out);
// Records parse_pattern's status with its message; returns 1.
std::uint32_t record_pattern_failure(std::uint32_t status);

// The seven result properties of the loopback and DMA tests; 64-bit
// arithmetic, so no product of counts and cycles can wrap.
struct TestCounts {
    std::uint64_t cycles = 0; // C (loopback) or elapsed milliseconds (DMA)
    std::uint64_t loops = 0;  // L
    std::uint64_t send_errors = 0, receive_errors = 0;
};
// Sets the properties on the group; false when one could not be set.
bool set_test_results(zota_node* group, const TestCounts& c);
// Sets every result property to "0".
void clear_test_results(zota_node* group);

// Each value as printf(item) text, a line feed before every 16th after
// the first line.
std::string hex_dump(std::span<const std::uint32_t> words);
std::string hex_dump(std::span<const std::uint8_t> bytes);

} // namespace zota::diag
