// zotactl's view of the management library: the public ZOTA_ interface and
// nothing else, wrapped so that the commands speak in paths, not tags.
//
// A path is the display names from ROOT down, separated by '/'
// ("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target3"); a leading "ROOT" or '/'
// may be given; names match without regard to case, as the library's look-up
// does. ROOT itself is "" (shown as "ROOT"). Any component may instead be a
// selector that names an object by what it is; selectors.h resolves paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zota.h>

namespace zotactl {

// The calling thread's last status, as the library left it.
struct Status {
    std::uint32_t code = 0;
    std::string message;
};
Status last_status();

// What the library's start-up found on the host (ZOTA_get_host_state).
struct HostState {
    bool known = false; // false before any start-up
    std::uint32_t state = ZOTA_HOST_ADAPTERS;
    std::string reason;
};
HostState host_state();
// "adapters", "no adapters", "driver unreachable", "adapter unreadable".
const char* host_state_name(std::uint32_t state);

enum class Kind : std::uint8_t {
    Group = ZOTA_KIND_GROUP,
    Property = ZOTA_KIND_PROPERTY,
    Action = ZOTA_KIND_ACTION,
    Link = ZOTA_KIND_LINK,
};
const char* kind_name(Kind kind);
// "a group", "an action", ...
std::string a_kind(Kind kind);

// Value types as the library numbers them.
enum ValueType : std::int8_t {
    kString = 0,
    kInteger = 1,
    kIpAddress = 2,
    kSubnetMask = 3,
    kList = 4,
};
const char* type_name(std::int8_t type);

struct Node {
    std::uint32_t tag = 0;
    std::uint32_t group = 0; // the group it was found in (ROOT's own tag for ROOT)
    Kind kind = Kind::Group;
    std::string path; // canonical display names, "" for ROOT
    std::string name; // the last display name, "ROOT" for ROOT
};

struct Description {
    std::string text;
    Kind kind = Kind::Group;
    std::int8_t type = -1; // properties only
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::string valid_values; // list properties: "Yes,No"
};

struct Param {
    bool required = false;
    std::string name;
    std::string description;
    std::int8_t type = -1;
    std::string valid_values;
    std::int32_t min = 0;
    std::int32_t max = 0;
};

// Opens the library for the life of the object.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool open() const { return open_; }

  private:
    bool open_ = false;
};

std::string shown_path(const std::string& path); // "ROOT" for ""

// The children of a group of one kind, in the library's order; each with
// its path and name.
std::vector<Node> children(const Node& group, Kind kind);
// Why the library could not read the group from the adapter (a port or an
// adapter it keeps in its place, marked as not read), or "" when it could.
std::string not_read_reason(const Node& group);

// A property's value by name under a group ("" when it cannot be read), a
// child group by name, and the numbered instances of a dynamic group
// ("Target3", "Session0") whose names start with prefix.
std::string value(const Node& group, const char* name);
std::optional<Node> child(const Node& group, const char* name);
std::vector<Node> instances(const Node& parent, std::string_view prefix);

std::optional<Description> describe(std::uint32_t tag);
std::optional<std::vector<Param>> parameters(std::uint32_t action);

// A property's value; on failure the library's status is in last_status().
std::optional<std::string> read_property(const Node& property);
bool is_read_only(const Node& property);

// The path of a tag, found by walking up to ROOT.
std::string path_of(std::uint32_t tag);

// Names of secrets: their values are never taken from the command line and
// never shown.
bool is_secret(std::string_view name);

} // namespace zotactl
