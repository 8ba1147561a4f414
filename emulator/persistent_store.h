// Persistent target entries that outlive an emulator restart, as the adapter
// keeps them in its flash: when the fixture names a store ("persistent_store",
// a path inside the host root), every change of an entry rewrites the store,
// and a new emulator puts the stored entries back and logs them in again, as
// the firmware does at power-on.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kxemu {

// The store's path inside the host root, or empty when the fixture names
// none. A path that is absolute or climbs out of the root is refused
// (FixtureError).
std::string persistent_store_file(const std::string& host_root, const std::string& relative);

// Puts the stored entries into their logical HBAs of the document and opens
// a session for every entry that has none. A missing store changes nothing;
// one that does not read cleanly is refused (FixtureError).
void restore_persistent_store(nlohmann::json& doc, const std::string& file);

// Writes every logical HBA's entries (replacing the file whole); false when
// it could not. Nothing is written when file is empty.
bool save_persistent_store(const nlohmann::json& doc, const std::string& file);

} // namespace kxemu
