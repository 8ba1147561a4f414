// The erase of an iSCSI function's configuration region: what the function
// keeps in flash goes, for every one of its logical HBAs. The persistent
// target entries (so nothing logs in again at the next start, and the
// targets the firmware knew only through them are forgotten) and the iSNS
// discovery settings. Open sessions, the address and the live tables stay
// until the machine restarts; the host removes what it must remove now.
#include "emulator/commands.h"
#include "emulator/fixture_iscsi.h"
#include "emulator/persistent_store.h"

#include <algorithm>

namespace kxemu {

void erase_iscsi_region(Ctx& c) {
    if (c.fn.iscsi == nullptr) return;
    for (std::size_t i = 0; i < c.fn.iscsi->logical_hbas.size(); ++i) {
        LogicalHba& l = c.fn.iscsi->logical_hbas[i];
        const std::string at = "/logical_hbas/" + std::to_string(i);
        l.persistent.clear();
        c.record(at + "/persistent_targets", nlohmann::json::array());
        // A target known only through an entry is gone with it, unless a
        // session still uses it.
        nlohmann::json::json_pointer doc_targets(c.fn.path + at + "/targets");
        for (std::size_t t = l.targets.size(); t-- > 0;) {
            const IscsiTarget& target = l.targets[t];
            if (!target.persistent_only ||
                std::any_of(l.sessions.begin(), l.sessions.end(),
                            [&](const Session& s) { return s.target_name == target.name; }))
                continue;
            l.targets.erase(l.targets.begin() + static_cast<std::ptrdiff_t>(t));
            if (c.doc.contains(doc_targets) && c.doc[doc_targets].is_array() &&
                t < c.doc[doc_targets].size())
                c.doc[doc_targets].erase(t);
        }
        Discovery d;
        d.initiator_name = l.discovery.initiator_name;
        d.isns_unreachable = l.discovery.isns_unreachable;
        l.discovery = d;
        c.record(at + "/discovery", discovery_json(d));
    }
    save_persistent_store(c.doc, c.fx.persistent_store_file);
}

} // namespace kxemu
