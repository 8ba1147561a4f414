// NC-SI: whether the adapter shares its ports with a management controller,
// the factory and the in-force sideband settings on KX2 adapters, and the
// NC-SI version.
#include "common/le.h"
#include "zota/backend/adapter/adapters.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_common.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <strings.h>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
namespace ns = zota::nic_status;

namespace {

using Record = std::array<std::uint8_t, wire::kNcsiBytes>;

// Which configuration block a read writes into the hierarchy.
enum class Fill { None, Static, Dynamic };

// Where the adapter's NC-SI commands go: its first port.
struct Address {
    // Reads the NC-SI attribute record through the first port of the adapter that owns the NCSI
    // node, and writes what it finds into the hierarchy. get_ncsi_attributes decides what is
    // shown, stage by stage: an unsupported state, a non-KX2 adapter, and then a KX2 adapter with
    // one configuration block filled. A write first reads the record afresh, edits one field in a
    // copy of the dynamic block, and sends only that block back. The property handlers re-read the
    // firmware on every get. ZOTA_get_all_ncsi creates the configuration groups when the tree is
    // loaded.
    zota_node* adapter = nullptr;
    std::uint32_t port = kZotaNoPort;
    // Taken from the first port node and passed unchanged to both NC-SI ioctls; the instance
    // number is looked up from the adapter on each call instead.
    std::uint32_t domain = 0;
    std::uint32_t port_number = 0;
    // Stays kKxTypeUnknown until address_of succeeds; get_ncsi_attributes branches on it.
    std::uint32_t type = kKxTypeUnknown;
};

// The NCSI node's parent is taken as the adapter. This returns false when there is no first port
// or the adapter type is unknown, and the port fields are already filled in that second case.
bool address_of(zota_node* ncsi, Address& a) {
    a.adapter = ncsi ? ncsi->parent : nullptr;
    zota_node* port = nic_first_port_node(a.adapter);
    if (port == nullptr) return false;
    a.port = get_port_number(port);
    a.domain = get_domain_id(port);
    a.port_number = get_phba_port_number(port);
    a.type = get_kx_type(a.adapter);
    return a.type != kKxTypeUnknown;
}

// Shows 0 as "No" and 1 as "Yes". It reports failure only when set_prop_val returns a negative
// value, so a byte of 2 returns true.
bool write_yes_no(zota_node* group, const char* name, std::uint8_t value) {
    if (value > 1) return true; // the firmware's own value: leave what is shown
    return set_prop_val(group, name, "%s", value ? "Yes" : "No") >= 0;
}

bool write_mac(zota_node* group, const char* name, std::span<const std::uint8_t> b,
               std::size_t at) {
    // Reads the six bytes starting at `at` and prints them as lowercase hex pairs separated by
    // colons; `b` must hold at least at+6 bytes.
    return set_prop_val(group, name, "%02x:%02x:%02x:%02x:%02x:%02x", b[at], b[at + 1], b[at + 2],
                        b[at + 3], b[at + 4], b[at + 5]) >= 0;
}

// Only the static block carries PortSwap. Each write runs before `&& ok` is tested, so one failed
// property does not stop the ones after it; the result is false if any of them failed.
bool write_block(zota_node* group, std::span<const std::uint8_t> block, bool with_swap) {
    bool ok = true;
    if (with_swap) ok = write_yes_no(group, "PortSwap", le::u8(block, wire::kNcsiPortSwap)) && ok;
    ok = write_yes_no(group, "EnableWOLPort0", le::u8(block, wire::kNcsiWolPort0)) && ok;
    ok = write_mac(group, "Port0MAC", block, wire::kNcsiPort0Mac) && ok;
    ok = write_yes_no(group, "EnableWOLPort1", le::u8(block, wire::kNcsiWolPort1)) && ok;
    ok = write_mac(group, "Port1MAC", block, wire::kNcsiPort1Mac) && ok;
    ok = set_prop_val(group, "MgmtVLANId", "%d",
                      static_cast<int>(le::u16(block, wire::kNcsiVlan))) >= 0 &&
         ok;
    return ok;
}

// The raw ioctl status is returned unchanged; 0 means `rec` was filled.
std::uint32_t read_record(const Address& a, Record& rec) {
    return ioctl_get_ncsi_attributes(a.port, rec, a.domain, a.port_number,
                                     zota::walk::instance_number(a.adapter));
}

// Looks up the instance child by the group name with "0" appended, e.g.
// "NCSIStaticConfiguration0". Any name other than the static one creates the dynamic group. With
// `create` false a missing group yields nullptr.
zota_node* config_group(zota_node* ncsi, const char* name, bool create) {
    zota_node* g = zota::walk::child(ncsi, (std::string(name) + "0").c_str());
    if (g == nullptr && create) {
        g = std::strcmp(name, "NCSIStaticConfiguration") == 0
                ? initialize_NCSIStaticConfiguration(ncsi, nullptr, nullptr, nullptr)
                : initialize_NCSIDynamicConfiguration(ncsi, nullptr, nullptr, nullptr);
    }
    return g;
}

std::uint32_t get_ncsi_attributes(zota_node* ncsi, Fill fill, bool create) {
    Address a;
    if (!address_of(ncsi, a)) return st::kFailed;
    // Tamrin adapters are answered without sending any ioctl.
    if (a.type == kKxTypeTamrin) {
        set_prop_val(ncsi, "NCSISupport", "Not Supported");
        set_prop_val(ncsi, "NCSIKXHandShake", "N/A");
        return st::kOk;
    }
    Record rec{};
    if (std::uint32_t s = read_record(a, rec); s != 0) return s;
    const std::uint8_t state = le::u8(rec, wire::kNcsiState);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:ncsi_state = %d\n", __func__, state);
    bool ok = true;
    // Any state other than 1 counts as unsupported, and no configuration groups are created.
    if (state != 1) {
        ok = set_prop_val(ncsi, "NCSISupport", "Not Supported") >= 0;
        ok = set_prop_val(ncsi, "NCSIKXHandShake", "N/A") >= 0 && ok;
        return ok ? st::kOk : st::kFailed;
    }
    ok = set_prop_val(ncsi, "NCSISupport", "Supported") >= 0;
    // NC-SI is supported here, but only KX2 gets the handshake and the configuration groups.
    if (a.type != kKxTypeKx2) {
        ok = set_prop_val(ncsi, "NCSIKXHandShake", "N/A") >= 0 && ok;
        return ok ? st::kOk : st::kFailed;
    }
    zota_node* fixed = config_group(ncsi, "NCSIStaticConfiguration", create);
    zota_node* dynamic = config_group(ncsi, "NCSIDynamicConfiguration", create);
    // When `create` is false and the groups are not already in the tree, the read fails even
    // though NC-SI is active.
    if (fixed == nullptr || dynamic == nullptr) return st::kFailed;
    const std::uint8_t handshake = le::u8(rec, wire::kNcsiHandshake);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:ncsi_handshake_status = %d\n", __func__, handshake);
    // A handshake value above 1 leaves NCSIKXHandShake as it was shown before.
    if (handshake <= 1)
        ok = set_prop_val(ncsi, "NCSIKXHandShake", "%s", handshake == 0 ? "Success" : "Error") >=
                 0 &&
             ok;
    const std::span<const std::uint8_t> all(rec);
    // Fill::None stops after the groups and the handshake, and writes neither block.
    if (fill == Fill::Static)
        ok = write_block(fixed, all.subspan(wire::kNcsiStatic, wire::kNcsiBlockBytes), true) && ok;
    if (fill == Fill::Dynamic)
        ok = write_block(dynamic, all.subspan(wire::kNcsiDynamic, wire::kNcsiBlockBytes), false) &&
             ok;
    return ok ? st::kOk : st::kFailed;
}

std::uint32_t set_ncsi_attributes(zota_node* ncsi, const char* name, const char* value) {
    Address a;
    if (!address_of(ncsi, a)) return st::kFailed;
    Record rec{};
    const std::uint32_t s = read_record(a, rec);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "get_ncsi_attributes status = %d\n", static_cast<int>(s));
    if (s != 0) return s;
    std::array<std::uint8_t, wire::kNcsiBlockBytes> block{};
    // The edit starts from the firmware's current dynamic block, so the fields not named keep
    // their values.
    std::copy_n(rec.begin() + wire::kNcsiDynamic, block.size(), block.begin());
    auto wol = [&](std::size_t at) {
        // "Yes" sets bit 0 and keeps the byte's other bits, while "No" clears the whole byte. Any
        // other text leaves the byte alone, and the block is still written.
        if (::strcasecmp(value, "Yes") == 0)
            block[at] |= 1;
        else if (::strcasecmp(value, "No") == 0)
            block[at] = 0;
    };
    if (std::strcmp(name, "EnableWOLPort0") == 0) {
        wol(wire::kNcsiWolPort0);
    } else if (std::strcmp(name, "EnableWOLPort1") == 0) {
        wol(wire::kNcsiWolPort1);
    } else if (std::strcmp(name, "Port0MAC") == 0 || std::strcmp(name, "Port1MAC") == 0) {
        std::array<std::uint8_t, 6> mac{};
        if (validateMACAddress(value, mac) != 1) return fail_because(st::kInvalidValue);
        // Index 4 is the digit in "Port0MAC" or "Port1MAC".
        const std::size_t at = name[4] == '0' ? wire::kNcsiPort0Mac : wire::kNcsiPort1Mac;
        std::copy(mac.begin(), mac.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (std::strcmp(name, "MgmtVLANId") == 0) {
        std::uint32_t vlan = 0;
        // Accepts 0 to 4095, so 4096 is rejected; the value is stored as a little-endian 16-bit
        // field.
        if (!nic_parse_number(value, vlan) || vlan > 4095) return fail_because(st::kInvalidValue);
        le::put_u16(block, wire::kNcsiVlan, static_cast<std::uint16_t>(vlan));
    }
    const std::uint32_t w = ioctl_set_ncsi_attributes(a.port, block, a.domain, a.port_number,
                                                      zota::walk::instance_number(a.adapter));
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "set_ncsi_attributes status = %d\n", static_cast<int>(w));
    if (w != 0) {
        // Records kNcsiSetFailed but returns the ioctl's own status to the caller.
        zota_set_last_status(ns::kNcsiSetFailed, nullptr);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "ioctl_set_ncsi_attributes has failed.\n");
        return w;
    }
    // Called only after the firmware accepted the block.
    nic_config_changed(a.adapter);
    return st::kOk;
}

std::uint32_t handle_ncsi_static_configuration(zota_node* property, char* buffer, std::uint32_t) {
    if (vm_flag == 1) nic_put_buffer(buffer, "N/A");
    zota_node* group = property ? property->parent : nullptr;
    // One handler serves properties of the static group and of the NCSI node itself. For the
    // latter, the group is the NCSI node, and Fill::None refreshes only NCSISupport and the
    // handshake.
    const bool fixed = zota::walk::named(group, "NCSIStaticConfiguration");
    zota_node* ncsi = fixed ? group->parent : group;
    if (std::uint32_t s = get_ncsi_attributes(ncsi, fixed ? Fill::Static : Fill::None, false);
        s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "In %s, get_ncsi_attributes failed.\n", __func__);
        return s;
    }
    copy_cached(property, buffer);
    return st::kOk;
}

std::uint32_t handle_ncsi_dynamic_configuration(zota_node* property, char* buffer,
                                                std::uint32_t operation) {
    zota_node* group = property ? property->parent : nullptr;
    zota_node* ncsi = group ? group->parent : nullptr;
    // Every get re-reads the record and rewrites the whole dynamic group before the cached value
    // is copied out.
    if (operation == ZOTA_PROP_GET) {
        if (vm_flag == 1) nic_put_buffer(buffer, "N/A");
        if (std::uint32_t s = get_ncsi_attributes(ncsi, Fill::Dynamic, false); s != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "In %s, get_ncsi_attributes failed.\n", __func__);
            return s;
        }
        copy_cached(property, buffer);
        return st::kOk;
    }
    if (operation != ZOTA_PROP_SET) return st::kOk;
    // Read afresh: the firmware says whether NC-SI is on now.
    char support[kValueBytes] = {};
    if (internal_get_property(ncsi, "NCSISupport", support) != 0) return st::kFailed;
    // A set is refused with kNcsiDisabled unless the fresh read says "Supported".
    if (::strcasecmp(support, "Supported") != 0) return fail_because(ns::kNcsiDisabled);
    if (std::uint32_t s = set_ncsi_attributes(ncsi, property->name, buffer); s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "In %s, set_ncsi_attributes failed.\n", __func__);
        return s;
    }
    // Caches the text exactly as given, e.g. "yes". The next get replaces it with the firmware's
    // form, "Yes".
    SET_CACHE_PROP_VAL(property, "%s", buffer);
    return st::kOk;
}

std::uint32_t handle_get_ncsi_version(zota_node* property, char* buffer, std::uint32_t) {
    if (vm_flag == 1) nic_put_buffer(buffer, "N/A");
    zota_node* ncsi = property ? property->parent : nullptr;
    zota_node* adapter = ncsi ? ncsi->parent : nullptr;
    zota_node* port = nic_first_port_node(adapter);
    if (port == nullptr) return st::kFailed;
    char support[kValueBytes] = {};
    // NCSISupport is fetched through the property machinery, so its value reflects that property's
    // handling rather than a local read.
    if (internal_get_property(ncsi, "NCSISupport", support) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "In %s, Failed to get NCSI State\n", __func__);
        return st::kFailed;
    }
    const std::uint32_t type = get_kx_type(adapter);
    if (type == kKxTypeUnknown) return st::kFailed;
    // The version is read only when NC-SI is supported on a KX2 or KX3 adapter; every other case
    // shows "N/A".
    if (::strcasecmp(support, "Supported") == 0 && (type == kKxTypeKx2 || type == kKxTypeKx3)) {
        std::array<std::uint8_t, wire::kAttrBytes> attrs{};
        if (ioctl_fetch_controller_attribs(get_port_number(port), attrs, 0, 0,
                                           get_the_protocol(get_kx_instance(adapter))) != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "In %s, ioctl_fetch_controller_attribs failed\n",
                   __func__);
            return st::kFailed;
        }
        if (type == kKxTypeKx2) {
            std::uint16_t v[5];
            for (std::size_t i = 0; i < 5; ++i)
                v[i] = le::u16(attrs, wire::kAttrNcsiVersion + 2 * i);
            set_prop_val(ncsi, "NCSIVersion", "%d.%d.%d.%d-%d", v[0], v[1], v[2], v[3], v[4]);
        } else {
            // The text ends with its field even when the firmware filled it.
            const std::string_view text =
                le::text(attrs, wire::kAttrNcsiVersion, wire::kAttrNcsiVersionBytes);
            // The precision argument prints exactly the view's length, so no terminator inside the
            // field is needed.
            set_prop_val(ncsi, "NCSIVersion", "%.*s", static_cast<int>(text.size()), text.data());
        }
    } else {
        set_prop_val(ncsi, "NCSIVersion", "N/A");
    }
    copy_cached(property, buffer);
    return st::kOk;
}

} // namespace

// The first pass, with `create` true, builds the groups; the two later passes fill them without
// creating anything.
std::uint32_t ZOTA_get_all_ncsi(zota_node* adapter) {
    zota_node* ncsi = zota::walk::child(adapter, "NCSI");
    if (ncsi == nullptr) return st::kFailed;
    if (std::uint32_t s = get_ncsi_attributes(ncsi, Fill::None, true); s != 0) return s;
    // Both groups exist only on a KX2 with NC-SI active; fill them now so a
    // walk sees the firmware's values, not the defaults.
    if (zota::walk::child(ncsi, "NCSIStaticConfiguration0") == nullptr) return st::kOk;
    const std::uint32_t s = get_ncsi_attributes(ncsi, Fill::Static, false);
    // The dynamic fill runs even if the static one failed, and the static status is the one
    // reported when both fail.
    const std::uint32_t d = get_ncsi_attributes(ncsi, Fill::Dynamic, false);
    return s != 0 ? s : d;
}

void zota_register_ncsi_handlers() {
    zota_register_property_handler("handle_ncsi_static_configuration",
                                   handle_ncsi_static_configuration);
    zota_register_property_handler("handle_ncsi_dynamic_configuration",
                                   handle_ncsi_dynamic_configuration);
    zota_register_property_handler("handle_get_ncsi_version", handle_get_ncsi_version);
}
