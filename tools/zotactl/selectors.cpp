/*
 * Turns paths whose components are display names or "key=value" selectors into Node values, and
 * turns a path back into one written with selectors. resolve walks the components from the root.
 * It looks names up through ZOTA_get_node_tag and passes selectors to select_object. select_object
 * gathers every group of the selector's kind below the current node and keeps those the kind's
 * match function accepts. The kKinds table ties each key to its schema group name and to its match
 * and name functions. selector_of and stable_path read the same table the other way, from a group
 * to the value that names it.
 */
#include "tools/zotactl/selectors.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace zotactl {
namespace {

// Matches listed in a refusal before "and N more".
constexpr std::size_t kListedMatches = 20;
// Deeper than any group of the schema; only stops a cycle.
constexpr int kMaxDepth = 16;

// Gives "" when the library cannot name the tag, and resolve then builds that path component from
// the empty name.
std::string display_name(std::uint32_t tag) {
    char name[ZOTA_NAME_BYTES] = {};
    if (ZOTA_get_node_name(tag, name, ZOTA_KIND_ANY) != ZOTA_SUCCESS) return {};
    return name;
}

// The sizes are compared first, so strncasecmp reads exactly a.size() bytes of each and neither
// view needs a terminator.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "Target3" -> "Target": the schema's name of an instance group.
std::string_view base_name(std::string_view name) {
    // Only trailing digits go: "Target3" gives "Target" and "T3x" stays as it is. A name without
    // digits comes back at its full size, which kind_of_group relies on.
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    return name;
}

// Gives nothing when the group has no property of that name. Otherwise it reads the value through
// a Node whose path is the group's path plus "/name".
std::optional<std::string> property(const Node& group, const char* name) {
    std::uint32_t tag = 0;
    if (ZOTA_get_node_tag(group.tag, name, &tag, ZOTA_KIND_PROPERTY) != ZOTA_SUCCESS)
        return std::nullopt;
    return read_property(Node{tag, group.tag, Kind::Property, group.path + "/" + name, name});
}

// Looks one level down only, unlike collect. For base "TargetPortal" it keeps "TargetPortal0" and
// "TargetPortal1" in children order.
std::vector<Node> groups_named(const Node& group, std::string_view base) {
    std::vector<Node> out;
    for (Node& c : children(group, Kind::Group))
        if (base_name(c.name) == base) out.push_back(std::move(c));
    return out;
}

std::optional<unsigned long long> whole(std::string_view text) {
    const std::string s(text);
    // strtoull would accept leading blanks and a sign, so the first character must be a digit.
    // Base 0 reads "0x23d000001" as hex and "35" as decimal, and any trailing text is refused.
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end != '\0') return std::nullopt;
    return v;
}

// A portal as a selector gives it: an address (an IPv6 one in brackets)
// and, optionally, ":PORT".
struct Portal {
    std::string address;
    std::optional<unsigned long long> port;
};

std::optional<Portal> parse_portal(std::string_view text) {
    Portal p;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        p.address = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        p.address = std::string(text.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    }
    if (p.address.empty()) return std::nullopt;
    if (!rest.empty()) {
        if (rest.front() != ':' || !(p.port = whole(rest.substr(1)))) return std::nullopt;
    }
    return p;
}

std::string shown_portal(const std::string& address, const std::string& port) {
    // Any colon in the address marks it as IPv6 and brackets it, the form parse_portal reads back:
    // ("fe80::1", "3260") gives "[fe80::1]:3260".
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + port;
}

struct PortalOf {
    std::string address, port;
};

// A portal group missing either its address or its port is left out. The rest keep children order,
// which decides the portal target_name shows.
std::vector<PortalOf> portals_of(const Node& target) {
    std::vector<PortalOf> out;
    for (const Node& p : groups_named(target, "TargetPortal")) {
        auto address = property(p, "TargetIPAddress");
        auto port = property(p, "TargetPortNumber");
        if (address && port) out.push_back(PortalOf{*address, *port});
    }
    return out;
}

bool adapter_matches(const Node& g, std::string_view serial) {
    auto v = property(g, "SerialNumber");
    return v && *v == serial;
}
std::string adapter_name(const Node& g) {
    return property(g, "SerialNumber").value_or("");
}

// iSCSI names compare without regard to case: they are kept normalised to
// lower case, and people type them either way.
bool target_matches(const Node& g, std::string_view value) {
    // The last '@' splits the value, since an IQN may itself hold one. With no '@', at is npos and
    // the whole value is the IQN.
    const std::size_t at = value.rfind('@');
    const std::string_view iqn = value.substr(0, at);
    auto name = property(g, "TargetISCSIName");
    if (!name || !iequals(*name, iqn)) return false;
    if (at == std::string_view::npos) return true;
    auto want = parse_portal(value.substr(at + 1));
    if (!want) return false;
    for (const PortalOf& p : portals_of(g))
        if (p.address == want->address && (!want->port || whole(p.port) == want->port)) return true;
    return false;
}
// Only the first portal goes into the name, while target_matches accepts any of the target's
// portals.
std::string target_name(const Node& g) {
    std::string out = property(g, "TargetISCSIName").value_or("");
    auto portals = portals_of(g);
    if (!portals.empty()) out += "@" + shown_portal(portals[0].address, portals[0].port);
    return out;
}

bool session_matches(const Node& g, std::string_view isid) {
    auto v = property(g, "ISID");
    auto want = whole(isid);
    // Both sides go through whole, so a stored "0x23d000001" matches a typed "0x23D000001". A side
    // that does not parse never matches.
    return v && want && whole(*v) == want;
}
std::string session_name(const Node& g) {
    return property(g, "ISID").value_or("");
}

// One row per kind of selector: its key, the schema's name of the groups it
// picks among, how a value matches one, and the value that names one.
struct SelectorKind {
    std::string_view key;
    std::string_view group;
    // stable_path may begin its result at a group of a rooted kind.
    bool rooted; // names its object wherever it stands, so a stable path may start with it
    bool (*matches)(const Node&, std::string_view);
    std::string (*name)(const Node&);
};

// Session is not rooted: a session's stable path still starts at the target or adapter above it.
constexpr std::array<SelectorKind, 3> kKinds = {{
    {"adapter", "Korvex", true, adapter_matches, adapter_name},
    {"target", "Target", true, target_matches, target_name},
    {"session", "Session", false, session_matches, session_name},
}};

const SelectorKind* kind_of_key(std::string_view key) {
    // Keys compare without case, so "Target=" picks targets too.
    for (const SelectorKind& k : kKinds)
        if (iequals(k.key, key)) return &k;
    return nullptr;
}

const SelectorKind* kind_of_group(std::string_view name) {
    const std::string_view base = base_name(name);
    // "Target" alone is rejected here. "TargetPortal0" has base "TargetPortal", which no row
    // names, so it gives nullptr below.
    if (base.size() == name.size()) return nullptr; // not an instance group
    for (const SelectorKind& k : kKinds)
        if (k.group == base) return &k;
    return nullptr;
}

// Every group of the kind below `group`; a group of the kind is not looked
// into (a target holds no targets).
void collect(const Node& group, const SelectorKind& k, std::vector<Node>* out, int depth = 0) {
    // With kMaxDepth 16 the walk stops sixteen levels down even if the tree loops.
    if (depth > kMaxDepth) return;
    for (Node& c : children(group, Kind::Group)) {
        // A group of the kind is taken whole, and every other child group is searched depth-first.
        // Matches therefore come in tree order.
        if (kind_of_group(c.name) == &k)
            out->push_back(std::move(c));
        else
            collect(c, k, out, depth + 1);
    }
}

// With 25 nodes this lists the first 20 and then adds "and 5 more".
std::string listed(const std::vector<Node>& nodes, const SelectorKind& k) {
    std::string out;
    for (std::size_t i = 0; i < nodes.size() && i < kListedMatches; ++i)
        out += "\n  " + nodes[i].path + " (" + std::string(k.key) + "=" + k.name(nodes[i]) + ")";
    if (nodes.size() > kListedMatches)
        out += "\n  and " + std::to_string(nodes.size() - kListedMatches) + " more";
    return out;
}

} // namespace

std::optional<Node> resolve(std::string_view path, std::string* why) {
    // Tag 0 with an empty path stands for the root, and an empty path resolves to it.
    Node at{0, 0, Kind::Group, "", "ROOT"};
    bool first = true;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Empty components from doubled, leading or trailing slashes are skipped.
        if (part.empty()) continue;
        // Only a first "ROOT" component is skipped, in any case; a later one is looked up as a
        // name.
        if (first && iequals(part, "ROOT")) {
            first = false;
            continue;
        }
        first = false;
        // A component after a property cannot be resolved.
        if (at.kind != Kind::Group) {
            *why = shown_path(at.path) + " is " + a_kind(at.kind) + ", not a group";
            return std::nullopt;
        }
        if (is_selector(part)) {
            // The picked node carries the path collect built for it, so later components extend
            // its display path and not the selector text.
            auto picked = select_object(at, part, why);
            if (!picked) return std::nullopt;
            at = std::move(*picked);
            continue;
        }
        std::uint32_t tag = 0;
        std::string name(part);
        // A name that cannot fit the library's name buffer is refused without a lookup.
        if (name.size() >= ZOTA_NAME_BYTES ||
            ZOTA_get_node_tag(at.tag, name.c_str(), &tag, ZOTA_KIND_ANY) != ZOTA_SUCCESS) {
            *why = "no \"" + name + "\" in " + shown_path(at.path);
            return std::nullopt;
        }
        auto d = describe(tag);
        if (!d) {
            *why = "cannot describe " + (at.path.empty() ? name : at.path + "/" + name);
            return std::nullopt;
        }
        std::string shown = display_name(tag);
        // The new path uses the name the library shows, not the text typed.
        at = Node{tag, at.tag, d->kind, at.path.empty() ? shown : at.path + "/" + shown, shown};
    }
    return at;
}

bool is_selector(std::string_view part) {
    // Any '=' makes a component a selector, so a display name containing one cannot be reached by
    // name here.
    return part.find('=') != std::string_view::npos;
}

std::optional<Node> select_object(const Node& from, std::string_view selector, std::string* why) {
    const std::size_t eq = selector.find('=');
    const std::string_view key = selector.substr(0, eq);
    const std::string_view value = selector.substr(eq + 1);
    const SelectorKind* k = kind_of_key(key);
    if (k == nullptr) {
        *why = "unknown selector \"" + std::string(key) + "=\" (adapter=, target=, session=)";
        return std::nullopt;
    }
    // "target=" and the like are refused before any search.
    if (value.empty()) {
        *why = std::string(selector) + " names nothing";
        return std::nullopt;
    }
    std::vector<Node> all;
    collect(from, *k, &all);
    std::vector<Node> matches;
    for (Node& n : all)
        if (k->matches(n, value)) matches.push_back(std::move(n));
    // Only exactly one match succeeds; none and several both fail with the candidates listed.
    if (matches.size() == 1) return std::move(matches[0]);
    const std::string below = " below " + shown_path(from.path);
    if (matches.empty())
        *why = "no " + std::string(k->key) + " matches " + std::string(selector) + below +
               (all.empty() ? "; there is none"
                            : "; the " + std::string(k->key) + "s there:" + listed(all, *k));
    else
        *why = std::string(selector) + " matches " + std::to_string(matches.size()) + " " +
               std::string(k->key) + "s" + below + "; name one of them:" + listed(matches, *k);
    return std::nullopt;
}

std::string selector_of(const Node& group) {
    // Gives "" for a group that is not an instance of a listed kind, or whose name function gives
    // "", such as an adapter without a SerialNumber.
    const SelectorKind* k = kind_of_group(group.name);
    if (k == nullptr) return {};
    const std::string value = k->name(group);
    return value.empty() ? std::string() : std::string(k->key) + "=" + value;
}

std::string stable_path(const std::string& path) {
    // Each component's stable name, from the last one that stands alone.
    std::vector<std::string> parts;
    std::size_t start = std::string::npos;
    std::string prefix;
    // Running to path.size() reads the text after the last slash as a component. The loop ends
    // once from passes the end.
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(from, slash - from);
        from = slash + 1;
        if (part.empty()) continue;
        prefix = prefix.empty() ? part : prefix + "/" + part;
        std::string shown = part;
        if (const SelectorKind* k = kind_of_group(part)) {
            std::string why;
            // Each prefix is resolved again from the root, so a path of n components costs up to n
            // resolves.
            auto node = resolve(prefix, &why);
            std::string sel = node && node->kind == Kind::Group ? selector_of(*node) : "";
            if (!sel.empty()) {
                shown = std::move(sel);
                // A later rooted selector moves the start.
                // "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target2/Session1/SessionStatus" starts at
                // index 0 for the adapter, then at 3 for the target, and yields
                // "target=.../session=.../SessionStatus".
                if (k->rooted) start = parts.size();
            }
        }
        parts.push_back(std::move(shown));
    }
    // Gives "" when no rooted kind gave a selector, even if a session did.
    if (start == std::string::npos) return {};
    std::string out;
    for (std::size_t i = start; i < parts.size(); ++i)
        out += (out.empty() ? "" : "/") + parts[i];
    return out;
}

} // namespace zotactl
