// Stable names for the objects whose positional names change under a script:
// "Target3" or "Session0" is a place in a list that moves when another
// object comes or goes, and again at the next library open. A selector names
// the object by what it is and may stand for any one component of a path:
//
//   adapter=SERIAL               an adapter by its serial number
//   target=IQN[@ADDRESS[:PORT]]  a target by its iSCSI name and, optionally,
//                                one of its portals ([v6-address]:PORT too)
//   session=ISID                 a session by its ISID (below its target)
//
// A selector searches every group below where it stands, so
// "target=iqn.2010-01.com.storage:disk1@10.10.1.20:3260/ETO" needs no adapter
// or HBA in front; it must match exactly one object, or the command is
// refused with the matches listed.
#pragma once

#include "tools/zotactl/library.h"

#include <optional>
#include <string>
#include <string_view>

namespace zotactl {

// Resolves a path of display names and selectors; on failure says which
// component was not found.
std::optional<Node> resolve(std::string_view path, std::string* why);

// Whether a path component is a selector rather than a display name.
bool is_selector(std::string_view part);

// The one group the selector names below `from`; on none or several, why
// (with the matches, or what there is, listed).
std::optional<Node> select_object(const Node& from, std::string_view selector, std::string* why);

// The selector that names this group ("target=iqn...@10.0.0.5:3260"), or ""
// for a group of a kind that has none.
std::string selector_of(const Node& group);

// The path of a node through the stable names of the objects on its way
// ("target=iqn...@10.0.0.5:3260/session=0x23d000001/SessionStatus"), or ""
// when none of them has one.
std::string stable_path(const std::string& path);

} // namespace zotactl
