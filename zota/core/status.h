// The library's last status: the code and message of the most recent report
// made on the calling thread (each thread has its own, as with errno).
//
// Codes 0..14 are the library's own; 15 + i is message i of the catalogue.
// Every failing operation records its message here before returning non-zero.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kLastStatusBytes = 600; // 599 characters + NUL

// Stores the code and text (bounded to 599 characters). A null text, or an
// empty one with a code other than 0, stores the catalogue's (or the
// library's own) message for the code.
void zota_set_last_status(std::uint32_t code, const char* text);

// Copies the last status out; buffer holds kLastStatusBytes.
void zota_get_last_status(std::uint32_t* code, char* buffer);

// Clears the last status to code 0 with an empty message.
void zota_clear_last_status();

// The fixed message of a code: the library's own for 0..14, the catalogue's
// from 15 on. Never null.
const char* zota_status_text(std::uint32_t code);
