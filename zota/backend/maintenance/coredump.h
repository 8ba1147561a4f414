// Core dump retrieval: the RetrieveOvalinkCoreDump action reads the adapter's
// dump components segment by segment through its NIC function and writes
// them, each segment optionally zlib-compressed, into one new host file
// whose 1024-byte header comes last.
#pragma once

#include "zota/backend/maintenance/maint_files.h"
#include "zota/core/hierarchy.h"
#include "zota/core/property.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// ASIC types of the dump's ASIC ID word.
inline constexpr std::uint32_t kAsicTypeNone = 0;
inline constexpr std::uint32_t kAsicTypeKx2 = 2;
inline constexpr std::uint32_t kAsicTypeKx3 = 3;
inline constexpr std::uint32_t kAsicTypeTamrin = 4;
inline constexpr std::uint32_t kAsicTypeUnsupported = 5;
inline constexpr std::uint32_t kAsicTypeZero = 6;

// What the firmware may describe before the dump refuses to loop or
// allocate further.
inline constexpr std::uint32_t kCoreDumpMaxComponents = 64;
inline constexpr std::uint32_t kCoreDumpMaxSegments = 1024;
inline constexpr std::uint32_t kCoreDumpMaxInstances = 64;
inline constexpr std::uint32_t kCoreDumpMaxSegmentBytes = 64u << 20;

std::uint32_t ZOTA_get_asic_type(std::uint32_t asic_id);

// One byte-code template entry (32 bytes in the adapter's tables).
struct zota_bytecode_entry {
    std::uint8_t attr_a, attr_b;
    std::uint8_t dead, live, compress;
    std::uint32_t highest_instance;
    std::uint32_t offset, length;
    std::uint32_t bytecode_words;
    std::uint8_t program[8];
};
// The byte-code tables; their contents are the adapter maker's, and this
// build ships them empty, so component 1 gives no records.
std::span<const zota_bytecode_entry> kx2_template();
std::span<const zota_bytecode_entry> kx3_template();
std::span<const zota_bytecode_entry> test_template();

// One dump in progress: where its commands go and what it has written.
struct zota_coredump {
    zota_node* adapter = nullptr;
    std::uint32_t port = 0; // the first NIC port's instance
    std::uint32_t domain = 0, physical_port = 0;
    std::uint32_t adapter_instance = 0;
    std::uint16_t pci_function = 0;
    zota::maint::OutputFile file;
    bool write_failed = false;
    bool read_failed = false;
    std::uint64_t segments_written = 0;
    std::uint64_t bytes_read = 0;
};

// One piece of a segment instance (at most 64000 bytes): the data the
// firmware answered, bounded by what was asked; false when the read failed.
bool ZOTA_get_coredump_segment(zota_coredump& d, std::uint32_t component, std::uint32_t segment,
                               std::uint32_t instance, std::uint32_t offset, std::uint32_t length,
                               std::span<const std::uint8_t> bytecode,
                               std::vector<std::uint8_t>* data, std::uint32_t* status_word);
// Reads one segment instance whole and appends its record; false only when
// the file could not be written.
bool ZOTA_write_each_segment_data(zota_coredump& d, std::uint32_t component, std::uint32_t segment,
                                  std::uint32_t instance, std::uint32_t offset,
                                  std::uint32_t length, std::span<const std::uint8_t> bytecode,
                                  bool compress, std::uint8_t attr_a, std::uint8_t attr_b);

std::uint32_t do_RetrieveOvalinkCoreDump(zota_node* adapter, zota_node* action,
                                         zota_params& params);
