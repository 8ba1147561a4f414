// Fixture fields of an iSCSI function's initiator state: logical HBAs with
// their names, discovery parameters, statistics, targets and sessions, and
// the function's TCP/IP stack. Every value is bounded by the firmware record
// that carries it.
#pragma once

#include "emulator/adapter_model.h"
#include "emulator/fixture_reader.h"

#include <nlohmann/json.hpp>
#include <string>

namespace kxemu {

// Reads "logical_hbas" and "tcpip" of the function object o into f.
void parse_iscsi_state(Obj& o, IscsiFunction& f);
// Static routes are counted for the whole adapter.
void check_adapter_routes(const Adapter& a, const std::string& path);

// The fixture text of the state the firmware changes on the host's request,
// so the document stays the one source of the emulated state.
nlohmann::json discovery_json(const Discovery& d);
nlohmann::json routes_json(const std::vector<Route>& routes);
nlohmann::json arp_json(const std::vector<ArpEntry>& arp);

} // namespace kxemu
