// Fixture fields of the login side of an iSCSI function: how each target
// answers a login ("login" of a target), the persistent target entries of a
// logical HBA ("persistent_targets"), and the fixture text of what a login
// changes, so the document stays the one source of the emulated state.
#pragma once

#include "emulator/fixture_reader.h"
#include "emulator/iscsi_model.h"

#include <nlohmann/json.hpp>
#include <string>

namespace kxemu {

TargetLogin parse_target_login(const nlohmann::json& j, const std::string& path);
PersistentTarget parse_persistent_target(const nlohmann::json& j, const std::string& path);

nlohmann::json persistent_target_json(const PersistentTarget& p);
// A session made by a login: state, ISID, names, negotiated options and its
// connections (statistics start at zero and are not written).
nlohmann::json session_json(const Session& s);
// A target the firmware learnt from a persistent entry or a login.
nlohmann::json learnt_target_json(const IscsiTarget& t);

} // namespace kxemu
