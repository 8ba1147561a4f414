/*
 * Keeps iSCSI persistent target entries across emulator restarts in a JSON file under the host
 * root, keyed by each logical HBA's path in the fixture document. restore_persistent_store puts
 * each saved list back as that logical HBA's persistent_targets and, for each entry, opens a
 * session and adds a persistent-only target the way a power-on login would. save_persistent_store
 * collects the lists from the document under the same keys. persistent_store_file turns the
 * configured relative path into the file both use.
 */
#include "emulator/persistent_store.h"

#include "emulator/fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace kxemu {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Session handles made at power-on start above those of logins and fixtures.
constexpr std::uint32_t kFirstPowerOnHandle = 0x300;

// Target names match without regard to case; a value that is not a string never matches.
bool same_name(const json& a, const std::string& b) {
    return a.is_string() && ::strcasecmp(a.get<std::string>().c_str(), b.c_str()) == 0;
}

// "/adapters/A/iscsi_functions/F/logical_hbas/L" with small numbers only.
bool logical_hba_path(const std::string& key, std::size_t& a, std::size_t& f, std::size_t& l) {
    // %2zu limits each number to two digits, and a matched tail character makes the count 4,
    // rejecting trailing text. Rebuilding the key rejects what sscanf tolerates, such as leading
    // zeros, signs or spaces: "/adapters/01/..." parses as 1 but does not match.
    char tail = 0;
    return std::sscanf(key.c_str(), "/adapters/%2zu/iscsi_functions/%2zu/logical_hbas/%2zu%c", &a,
                       &f, &l, &tail) == 3 &&
           key == "/adapters/" + std::to_string(a) + "/iscsi_functions/" + std::to_string(f) +
                      "/logical_hbas/" + std::to_string(l) &&
           l < 32;
}

std::uint32_t largest_low_handle(const json& function) {
    // Starting at 0x2FF makes the first power-on handle 0x300. Only the low 16 bits of each
    // unsigned handle count, across all of the function's logical HBAs: with handles 0x10005 and
    // 0x301 the result is 0x301, so the next is 0x302.
    std::uint32_t low = kFirstPowerOnHandle - 1;
    if (!function.contains("logical_hbas")) return low;
    for (const json& l : function["logical_hbas"])
        if (l.contains("sessions"))
            for (const json& s : l["sessions"])
                if (s.contains("handle") && s["handle"].is_number_unsigned())
                    low = std::max(low, s["handle"].get<std::uint32_t>() & 0xFFFFu);
    return low;
}

// Opens the entry's session again unless the logical HBA has one for it.
void power_on_login(json& function, json& lhba, const json& entry) {
    const std::string target = entry.value("target", "");
    const std::uint16_t qualifier = entry.value("isid_qualifier", std::uint16_t{0});
    json& sessions = lhba["sessions"];
    if (!sessions.is_array()) sessions = json::array();
    // New connection IDs follow the largest already used in this logical HBA.
    std::uint32_t connection_id = 0;
    for (const json& s : sessions) {
        for (const json& k : s.value("connections", json::array()))
            connection_id = std::max(connection_id, k.value("id", 0u));
        // A session without isid_qualifier defaults to 0xFFFF, so it can match only through its
        // ISID below.
        if (same_name(s.value("target", json()), target) &&
            s.value("isid_qualifier", std::uint16_t{0xFFFF}) == qualifier)
            return;
        // A 12-digit hex ISID ends in its qualifier, the last four digits.
        if (same_name(s.value("target", json()), target) && s.contains("isid") &&
            s["isid"].is_string() && s["isid"].get<std::string>().size() == 12 &&
            std::stoul(s["isid"].get<std::string>().substr(8), nullptr, 16) == qualifier)
            return;
    }
    std::uint32_t handle = largest_low_handle(function) + 1;
    json session = {{"handle", handle},
                    {"state", "open"},
                    {"isid_qualifier", qualifier},
                    {"persistent", true},
                    {"boot", entry.value("boot", false)},
                    {"target", target},
                    {"initiator_name", entry.value("initiator_name", "")},
                    {"connections",
                     {{{"id", connection_id + 1},
                       {"cid", 1},
                       {"destination", entry.value("address", "0.0.0.0")},
                       {"destination_port", entry.value("port", 3260)}}}},
                    {"luns", json::array({0u})}};
    // The eto key is written only when the entry gives a value other than 0xFFFFFFFF.
    std::uint32_t eto = entry.value("eto", 0xFFFFFFFFu);
    if (eto != 0xFFFFFFFFu) session["eto"] = eto;
    // The session is added even when the target already exists; the target list is only extended.
    sessions.push_back(session);
    json& targets = lhba["targets"];
    if (!targets.is_array()) targets = json::array();
    std::uint32_t id = 0;
    for (const json& t : targets) {
        if (same_name(t.value("name", json()), target)) return;
        id = std::max(id, t.value("id", 0u));
    }
    targets.push_back({{"id", id + 1},
                       {"name", target},
                       {"persistent_only", true},
                       {"portal_groups",
                        {{{"tag", 1},
                          {"portals",
                           {{{"address", entry.value("address", "0.0.0.0")},
                             {"port", entry.value("port", 3260)}}}}}}}});
}

} // namespace

std::string persistent_store_file(const std::string& host_root, const std::string& relative) {
    if (relative.empty()) return "";
    fs::path rel(relative);
    // Absolute paths and any ".." component are refused so that the file stays under the host
    // root.
    bool climbs = std::any_of(rel.begin(), rel.end(), [](const fs::path& p) { return p == ".."; });
    if (rel.is_absolute() || climbs)
        throw FixtureError("$.persistent_store: must be a path inside the host root");
    return (fs::path(host_root) / rel).string();
}

void restore_persistent_store(json& doc, const std::string& file) {
    if (file.empty()) return;
    std::ifstream in(file);
    // A missing or unreadable file is not an error: there is nothing to restore.
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    json store;
    try {
        store = json::parse(text.str());
    } catch (const json::exception& e) {
        throw FixtureError(file + ": " + e.what());
    }
    if (!store.is_object()) throw FixtureError(file + ": must be an object");
    for (auto it = store.begin(); it != store.end(); ++it) {
        std::size_t a = 0, f = 0, l = 0;
        if (!logical_hba_path(it.key(), a, f, l) || !it.value().is_array())
            throw FixtureError(file + ": " + it.key() + " is not a logical HBA's entry list");
        if (!doc.contains("adapters") || a >= doc["adapters"].size() ||
            !doc["adapters"][a].contains("iscsi_functions") ||
            f >= doc["adapters"][a]["iscsi_functions"].size())
            continue; // the adapter is not there any more
        json& function = doc["adapters"][a]["iscsi_functions"][f];
        json& lhbas = function["logical_hbas"];
        if (!lhbas.is_array()) lhbas = json::array();
        // Missing logical HBAs up to index l are added as empty objects so the entry has a place.
        while (lhbas.size() <= l)
            lhbas.push_back(json::object());
        json& lhba = lhbas[l];
        // The saved list replaces any persistent_targets the fixture gave; entries that are not
        // objects stay in the list but open no session.
        lhba["persistent_targets"] = it.value();
        for (const json& entry : it.value())
            if (entry.is_object()) power_on_login(function, lhba, entry);
    }
}

bool save_persistent_store(const json& doc, const std::string& file) {
    // No file configured means saving is off and counts as success.
    if (file.empty()) return true;
    json store = json::object();
    const json adapters = doc.value("adapters", json::array());
    for (std::size_t a = 0; a < adapters.size(); ++a) {
        const json functions = adapters[a].value("iscsi_functions", json::array());
        for (std::size_t f = 0; f < functions.size(); ++f) {
            const json lhbas = functions[f].value("logical_hbas", json::array());
            for (std::size_t l = 0; l < lhbas.size(); ++l)
                if (lhbas[l].contains("persistent_targets"))
                    store["/adapters/" + std::to_string(a) + "/iscsi_functions/" +
                          std::to_string(f) + "/logical_hbas/" + std::to_string(l)] =
                        lhbas[l]["persistent_targets"];
        }
    }
    std::error_code ec;
    // A failure to create the directory is not reported here; it shows up as the write failing.
    fs::create_directories(fs::path(file).parent_path(), ec);
    // Writing a temporary file and renaming it over the store means a reader sees either the old
    // file or the new one whole, never a half-written one.
    const std::string temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!(out << store.dump(1) << '\n')) return false;
    }
    fs::rename(temp, file, ec);
    return !ec;
}

} // namespace kxemu
