/*
 * Wraps the management library's tag-based C calls so the commands get Node values carrying paths,
 * statuses as text, and decoded description and parameter records. Fixed-size char buffers filled
 * by the library are copied into std::string. children grows its tag buffer when the library
 * reports more children than fit. describe and parameters read little-endian fields out of raw
 * records at the library's offsets. Failures come back as empty strings, nullopt or empty lists,
 * and the library's status can then be read through last_status.
 */
#include "tools/zotactl/library.h"

#include "common/le.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <span>

namespace zotactl {
namespace {

// Enough for every group of the schema; grown when the library says more.
constexpr std::uint32_t kFirstRoom = 256;

// Returns "" when the library has no name for the tag; ZOTA_KIND_ANY accepts a node of any kind.
std::string name_of(std::uint32_t tag) {
    char name[ZOTA_NAME_BYTES] = {};
    if (ZOTA_get_node_name(tag, name, ZOTA_KIND_ANY) != ZOTA_SUCCESS) return {};
    return name;
}

// "" stands for ROOT: join("", "A") is "A", and join("A", "B") is "A/B".
std::string join(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "/" + name;
}

} // namespace

Status last_status() {
    Status s;
    char message[ZOTA_MESSAGE_BYTES] = {};
    ZOTA_get_last_status(&s.code, message);
    s.message = message;
    return s;
}

HostState host_state() {
    HostState h;
    char reason[ZOTA_MESSAGE_BYTES] = {};
    // known is false when the call fails; whatever reason text was written is kept either way.
    h.known = ZOTA_get_host_state(&h.state, reason) == ZOTA_SUCCESS;
    h.reason = reason;
    return h;
}

const char* host_state_name(std::uint32_t state) {
    switch (state) {
    case ZOTA_HOST_ADAPTERS:
        return "adapters";
    case ZOTA_HOST_NO_ADAPTERS:
        return "no adapters";
    case ZOTA_HOST_DRIVER_UNREACHABLE:
        return "driver unreachable";
    case ZOTA_HOST_ADAPTER_UNREADABLE:
        return "adapter unreadable";
    default:
        return "unknown";
    }
}

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::Group:
        return "group";
    case Kind::Property:
        return "property";
    case Kind::Action:
        return "action";
    case Kind::Link:
        return "link";
    }
    return "node";
}

std::string a_kind(Kind kind) {
    return std::string(kind == Kind::Action ? "an " : "a ") + kind_name(kind);
}

const char* type_name(std::int8_t type) {
    switch (type) {
    case kString:
        return "string";
    case kInteger:
        return "integer";
    case kIpAddress:
        return "ipaddress";
    case kSubnetMask:
        return "subnetmask";
    case kList:
        return "list";
    default:
        return "any";
    }
}

// open_ records whether ZOTA_init succeeded, so the destructor calls ZOTA_exit only after a
// successful start. Copying is deleted, so exit runs at most once per object.
Session::Session() : open_(ZOTA_init() == ZOTA_SUCCESS) {}

Session::~Session() {
    if (open_) ZOTA_exit();
}

std::string shown_path(const std::string& path) {
    return path.empty() ? "ROOT" : path;
}

// count is reset to the buffer size before each call because the library writes it back. A
// too-small answer with a larger count resizes the buffer to that count and asks again. Any other
// failure, or a too-small answer without a larger count, yields an empty list.
std::vector<Node> children(const Node& group, Kind kind) {
    std::vector<std::uint32_t> tags(kFirstRoom);
    std::uint32_t count = 0;
    while (true) {
        count = static_cast<std::uint32_t>(tags.size());
        ZOTA_STATUS s =
            ZOTA_get_child_tags(group.tag, tags.data(), &count, static_cast<std::uint32_t>(kind));
        if (s == ZOTA_ARRAY_LENGTH_SMALL && count > tags.size()) {
            tags.resize(count);
            continue;
        }
        if (s != ZOTA_SUCCESS) count = 0;
        break;
    }
    std::vector<Node> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name = name_of(tags[i]);
        out.push_back(Node{tags[i], group.tag, kind, join(group.path, name), name});
    }
    return out;
}

std::string not_read_reason(const Node& group) {
    // Every read at or below a group marked as not read is refused with the
    // reason; one property of the group tells.
    for (const Node& p : children(group, Kind::Property)) {
        char text[ZOTA_VALUE_BYTES] = {};
        if (ZOTA_get_property_val(group.tag, p.tag, text, sizeof text) == ZOTA_NOT_READ)
            return last_status().message;
        // Only the first property is tried; the loop stops after it whether or not it was refused.
        // A group with no properties gives "".
        break;
    }
    return {};
}

std::string value(const Node& group, const char* name) {
    std::uint32_t tag = 0;
    char text[ZOTA_VALUE_BYTES] = {};
    if (ZOTA_get_node_tag(group.tag, name, &tag, ZOTA_KIND_PROPERTY) != ZOTA_SUCCESS ||
        ZOTA_get_property_val(group.tag, tag, text, sizeof text) != ZOTA_SUCCESS)
        return {};
    // Forces a terminator in case the library filled the buffer to its last byte.
    text[sizeof text - 1] = '\0';
    return text;
}

std::optional<Node> child(const Node& group, const char* name) {
    std::uint32_t tag = 0;
    if (ZOTA_get_node_tag(group.tag, name, &tag, ZOTA_KIND_GROUP) != ZOTA_SUCCESS)
        return std::nullopt;
    return Node{tag, group.tag, Kind::Group, group.path + "/" + name, name};
}

// A name matches only when prefix is followed by a digit: with prefix "Target", "Target3" matches,
// but "Target" and "TargetX" do not.
std::vector<Node> instances(const Node& parent, std::string_view prefix) {
    std::vector<Node> out;
    for (Node& n : children(parent, Kind::Group))
        if (n.name.rfind(prefix, 0) == 0 && n.name.size() > prefix.size() &&
            std::isdigit(static_cast<unsigned char>(n.name[prefix.size()])))
            out.push_back(std::move(n));
    return out;
}

// The record starts zeroed and is read at fixed offsets. type, min and max are set only for
// properties, so other kinds keep type -1. Valid values are fetched only for list properties and
// stay empty if that call fails.
std::optional<Description> describe(std::uint32_t tag) {
    std::array<std::uint8_t, ZOTA_DESCRIPTION_RECORD_BYTES> record{};
    if (ZOTA_get_node_description(tag, record.data()) != ZOTA_SUCCESS) return std::nullopt;
    std::span<const std::uint8_t> r(record);
    Description d;
    d.text = std::string(zota::le::text(r, ZOTA_DESC_TEXT, ZOTA_DESC_TEXT_BYTES));
    d.kind = static_cast<Kind>(zota::le::u8(r, ZOTA_DESC_KIND));
    if (d.kind == Kind::Property) {
        d.type = static_cast<std::int8_t>(zota::le::u8(r, ZOTA_DESC_VALUE_TYPE));
        d.min = static_cast<std::int32_t>(zota::le::u32(r, ZOTA_DESC_MIN));
        d.max = static_cast<std::int32_t>(zota::le::u32(r, ZOTA_DESC_MAX));
        char values[ZOTA_VALUE_BYTES] = {};
        if (d.type == kList && ZOTA_get_valid_values(tag, values) == ZOTA_SUCCESS)
            d.valid_values = values;
    }
    return d;
}

// A record count above ZOTA_PARAM_SLOTS is cut to it. Record i starts at ZOTA_PARAM_INFO_FIRST + i
// * ZOTA_PARAM_RECORD_BYTES, and the description field runs up to the value-type offset.
std::optional<std::vector<Param>> parameters(std::uint32_t action) {
    std::vector<std::uint8_t> info(ZOTA_PARAM_INFO_BYTES);
    if (ZOTA_get_param_info(action, info.data()) != ZOTA_SUCCESS) return std::nullopt;
    std::span<const std::uint8_t> all(info);
    std::uint32_t count =
        std::min<std::uint32_t>(zota::le::u32(all, ZOTA_PARAM_INFO_COUNT), ZOTA_PARAM_SLOTS);
    std::vector<Param> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto r = all.subspan(ZOTA_PARAM_INFO_FIRST + ZOTA_PARAM_RECORD_BYTES * i,
                             ZOTA_PARAM_RECORD_BYTES);
        Param p;
        p.required = zota::le::u8(r, ZOTA_PARAM_REQUIRED) != 0;
        p.name = std::string(zota::le::text(r, ZOTA_PARAM_NAME, ZOTA_NAME_BYTES));
        p.description = std::string(zota::le::text(r, ZOTA_PARAM_DESCRIPTION,
                                                   ZOTA_PARAM_VALUE_TYPE - ZOTA_PARAM_DESCRIPTION));
        p.type = static_cast<std::int8_t>(zota::le::u8(r, ZOTA_PARAM_VALUE_TYPE));
        p.valid_values = std::string(zota::le::text(r, ZOTA_PARAM_VALID_VALUES, ZOTA_VALUE_BYTES));
        p.min = static_cast<std::int32_t>(zota::le::u32(r, ZOTA_PARAM_MIN));
        p.max = static_cast<std::int32_t>(zota::le::u32(r, ZOTA_PARAM_MAX));
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<std::string> read_property(const Node& property) {
    char value[ZOTA_VALUE_BYTES] = {};
    if (ZOTA_get_property_val(property.group, property.tag, value, sizeof value) != ZOTA_SUCCESS)
        return std::nullopt;
    value[sizeof value - 1] = '\0';
    return std::string(value);
}

// Asks for the name with the read-only filter; success means the property is read-only.
bool is_read_only(const Node& property) {
    char name[ZOTA_NAME_BYTES] = {};
    return ZOTA_get_node_name(property.tag, name, ZOTA_KIND_READONLY_PROPERTY) == ZOTA_SUCCESS;
}

// Names are gathered from the tag upward and then joined from the top down. The walk stops at tag
// 0, at a failed parent lookup, or after 64 steps.
std::string path_of(std::uint32_t tag) {
    std::vector<std::string> names;
    // A tree is far shallower than this; the bound only stops a cycle.
    for (int depth = 0; tag != 0 && depth < 64; ++depth) {
        names.push_back(name_of(tag));
        std::uint32_t parent = 0;
        if (ZOTA_get_parent_tag(tag, &parent) != ZOTA_SUCCESS) break;
        tag = parent;
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path = join(path, *it);
    return path;
}

// Matches "secret" in any case: only the name's characters are lowercased, and the word is already
// lowercase. "ChapSecret" matches; an empty name does not.
bool is_secret(std::string_view name) {
    static constexpr std::string_view kWord = "secret";
    auto it = std::search(name.begin(), name.end(), kWord.begin(), kWord.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return it != name.end();
}

} // namespace zotactl
