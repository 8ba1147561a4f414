// The byte-code templates of component 1. Their programs, lengths and flags
// are the adapter maker's and are not part of this build: the tables are
// empty, and a dump holds no component-1 records.
#include "zota/backend/maintenance/coredump.h"

std::span<const zota_bytecode_entry> kx2_template() {
    return {};
}
std::span<const zota_bytecode_entry> kx3_template() {
    return {};
}
std::span<const zota_bytecode_entry> test_template() {
    return {};
}
