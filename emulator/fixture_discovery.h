// Fixture fields of the discovery services a logical HBA's network offers:
// the SendTargets portals ("send_targets", each with the targets it offers,
// who may log in and how its reply comes back) and the targets the iSNS
// server registers ("isns_targets").
#pragma once

#include "emulator/fixture_reader.h"
#include "emulator/iscsi_model.h"

namespace kxemu {

// Reads "send_targets" and "isns_targets" of the logical HBA object o.
void parse_discovery_services(Obj& o, LogicalHba& l);

} // namespace kxemu
