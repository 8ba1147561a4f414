// Fixture fields of an adapter's NIC, port and DCB state ("nic_side"), and
// their fixture text for the state the firmware changes on the host's
// request, so the document stays the one source of the emulated state.
#pragma once

#include "emulator/nic_model.h"

#include <nlohmann/json.hpp>
#include <string>

namespace kxemu {

// The most event log entries a fixture may list or have made up.
inline constexpr std::size_t kMaxEventEntries = 4096;

NicSide parse_nic_side(const nlohmann::json& j, const std::string& path);

nlohmann::json port_side_json(const PortSide& p);
nlohmann::json ncsi_block_json(const NcsiBlock& b);
nlohmann::json sriov_json(const std::vector<SriovSide>& s);
nlohmann::json erased_json(const std::vector<Erased>& e);
nlohmann::json extfat_json(const ExtFatSide& x);

} // namespace kxemu
