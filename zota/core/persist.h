// Saving the configurable state of a hierarchy as '|'-separated text lines
// and replaying it: action-created groups, links and chosen property values.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr std::size_t kPathBytes = 256; // 255 characters + NUL

// Writes the save file for the tree under start. Takes the library lock, so
// call it without holding it. Returns 0, or 1 if any line had to be left out
// (a field that holds '|', CR or LF, or a path that does not fit).
std::uint32_t save_node(zota_node* start, std::FILE* stream, std::uint32_t mask);
// Replays a save file, read front to back without seeking (a pipe will do).
// The caller holds the library lock or runs before any client. Returns 0, or
// 1 if any line was refused (malformed, holding a NUL, or longer than 64 KiB).
std::uint32_t restore_hm(std::FILE* stream);

std::uint32_t get_full_path(const zota_node* node, char* buffer); // kPathBytes; 0 or 1
zota_node* internal_get_node_path(const char* path, std::uint32_t type);
// Stores every persistent group or link under start at its persist_priority
// - 1; slots holds room for `size` entries.
void enumerate_nodes(zota_node** slots, std::size_t size, zota_node* start);

// The writers save_node is made of; each returns 0 or 1 as save_node does.
std::uint32_t dump_node(zota_node* node, std::FILE* stream, std::uint32_t mask);
std::uint32_t dump_group(zota_node* group, std::FILE* stream);
std::uint32_t dump_properties(zota_node* group, std::FILE* stream, std::uint32_t mask);
std::uint32_t dump_static_groups(zota_node* group, std::FILE* stream, std::uint32_t mask);

// 1: a line was read, its newline (and a carriage return before it)
// replaced by NUL; 2: it does not fit and the stream is back at its start,
// which needs a stream that can seek (one that cannot gives 0); 0: end of
// file (a last line without newline counts as end of file).
int zota_get_line(std::FILE* stream, char* buffer, std::size_t size);
// Replaces every separator by NUL; the number of fields, 0 for null.
int zota_split(char* text, char separator);
