// The negotiated login options as the firmware writes them into its records:
// the 20-byte session part and the 580-byte connection part. Session records
// and login replies carry the same two parts.
#pragma once

#include "emulator/iscsi_model.h"

#include <cstdint>
#include <span>

namespace kxemu {

void put_session_options(std::span<std::uint8_t> part, const SessionOptions& o);
void put_connection_options(std::span<std::uint8_t> part, const ConnectionOptions& o);

} // namespace kxemu
