// Vital product data: the PCI function's block and the adapter's FRU store,
// shown as hexadecimal text in segments a property value can hold.
#include "common/le.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_common.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/handlers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;

namespace {

constexpr std::uint32_t kFruBlockZero = 0;
constexpr std::uint32_t kFruBlockOne = 1;
// Block zero's length, which is also block one's starting offset in the FRU store.
constexpr std::uint32_t kFruBlockBytes = 1024;
constexpr std::uint32_t kFruBlockOneBytes = 256;
// Nine VPDData segments are used for a port and nine FRUVPDData segments for block zero.
constexpr std::uint32_t kPortVpdSegments = 9;
constexpr std::uint32_t kFruSegments = 9;
// Block one's segment names start right after block zero's, at FRUVPDData9.
constexpr std::uint32_t kFruBlockOneFirst = 9;
// Block one's 256 bytes take two whole segments and the last 2 bytes a third.
constexpr std::uint32_t kFruBlockOneSegments =
    (kFruBlockOneBytes + kVpdSegmentBytes - 1) / kVpdSegmentBytes;

// Reads the function's VPD and stores its first kVpdDataBytes as VPDData0 to VPDData8. The adapter
// is the VPD group's grandparent. On a failed command the driver's status is returned unchanged.
std::uint32_t get_vpd_data(std::uint32_t port, std::uint32_t lhba, std::uint32_t port_number,
                           zota_node* vpd, std::uint32_t protocol, std::uint32_t function) {
    zota_node* port_node = vpd ? vpd->parent : nullptr;
    zota_node* adapter = port_node ? port_node->parent : nullptr;
    if (adapter == nullptr) return st::kFailed;
    const std::uint32_t type = get_kx_type(adapter);
    if (type == kKxTypeUnknown) return st::kFailed;
    NicBuffer buffer(wire::kVpdBytes);
    if (!buffer) return st::kFailed;
    std::uint16_t selector = static_cast<std::uint16_t>(function);
    // A NIC on a Kx2 is selected by port rather than by function: port 0 gives 2, port 1 gives 3,
    // and any other port gives 0.
    if (protocol == wire::kProtocolNic && type == kKxTypeKx2)
        selector = port_number == 0 ? 2 : port_number == 1 ? 3 : 0;
    le::put_u16(buffer.span(), wire::kVpdSelector, selector);
    // This flag byte is 1 when the read goes through the iSCSI function, and 0 otherwise.
    le::put_u8(buffer.span(), wire::kVpdThroughIscsi, protocol == wire::kProtocolIscsi ? 1 : 0);
    const std::uint32_t s =
        ioctl_get_vpd_data(port, buffer.span(), wire::kVpdBytes, lhba, port_number, protocol);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ioctl_get_vpd_data failed with status = %d.\n",
               __func__, static_cast<int>(s));
        return s;
    }
    zota_write_hex_segments(vpd, "VPDData", 0, kPortVpdSegments,
                            buffer.span().first(wire::kVpdDataBytes));
    return st::kOk;
}

std::uint32_t port_vpd(zota_node* property, char* buffer, std::uint32_t protocol) {
    zota_node* vpd = property ? property->parent : nullptr;
    zota_node* port_node = vpd ? vpd->parent : nullptr;
    // Inside a virtual machine the NIC read starts with N/A in the buffer and then goes on.
    if (protocol == wire::kProtocolNic && vm_flag == 1) nic_put_buffer(buffer, "N/A");
    std::uint32_t function = 0;
    if (port_node == nullptr || !nic_function_number(port_node, __func__, function))
        return st::kFailed;
    // The domain id is what fills the lhba argument.
    if (get_vpd_data(get_port_number(port_node), get_domain_id(port_node),
                     get_phba_port_number(port_node), vpd, protocol, function) != 0)
        return st::kFailed;
    copy_cached(property, buffer);
    return st::kOk;
}

std::uint32_t handle_iscsi_vpd_data(zota_node* property, char* buffer, std::uint32_t) {
    return port_vpd(property, buffer, wire::kProtocolIscsi);
}

std::uint32_t handle_nic_vpd_data(zota_node* property, char* buffer, std::uint32_t) {
    return port_vpd(property, buffer, wire::kProtocolNic);
}

// Reads FRU block zero, then block one. Block one is not tried if block zero fails, and block
// zero's segments stay written if block one fails.
std::uint32_t handle_fru_vpd_data(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* fru = property ? property->parent : nullptr;
    zota_node* adapter = fru ? fru->parent : nullptr;
    if (vm_flag == 1) nic_put_buffer(buffer, "N/A");
    if (adapter == nullptr || get_kx_type(adapter) == kKxTypeUnknown) return st::kFailed;
    if (ZOTA_read_FRU_VPD(0, kFruBlockBytes, kFruBlockZero, fru, adapter) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Reading Block Zero Data Failed.\n", __func__);
        return st::kFailed;
    }
    if (ZOTA_read_FRU_VPD(kFruBlockBytes, kFruBlockOneBytes, kFruBlockOne, fru, adapter) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Reading Block One Data Failed.\n", __func__);
        return st::kFailed;
    }
    copy_cached(property, buffer);
    return st::kOk;
}

} // namespace

// Writes bytes as lowercase hexadecimal text, kVpdSegmentBytes bytes per property, so a byte 0x3A
// becomes "3a". Each property is named prefix plus a running number starting at first, such as
// FRUVPDData9 onward. It stops when the bytes or count run out, or at the first property the store
// refuses, and returns how many segments were stored; empty bytes store none.
std::uint32_t zota_write_hex_segments(zota_node* group, const char* prefix, std::uint32_t first,
                                      std::uint32_t count, std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint32_t written = 0;
    for (std::size_t at = 0; at < bytes.size() && written < count; ++written) {
        // The last segment may be short, so only the remaining bytes are taken.
        const std::size_t n = std::min(kVpdSegmentBytes, bytes.size() - at);
        std::string text;
        text.reserve(2 * n);
        for (std::uint8_t b : bytes.subspan(at, n)) {
            text += kHex[b >> 4];
            text += kHex[b & 0xF];
        }
        const std::string name = prefix + std::to_string(first + written);
        // break skips the loop's increment, so written counts only the segments actually stored.
        if (set_prop_val(group, name.c_str(), "%s", text.c_str()) < 0) break;
        at += n;
    }
    // Bytes past the last stored segment, whether cut off by count or by a refused property, are
    // logged as having no segment.
    const std::size_t shown =
        std::min<std::size_t>(std::size_t{written} * kVpdSegmentBytes, bytes.size());
    if (shown < bytes.size())
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s: %zu bytes past %s%u have no segment\n",
               __func__, bytes.size() - shown, prefix, first + written - 1);
    return written;
}

std::uint32_t ZOTA_read_FRU_VPD(std::uint32_t offset, std::uint32_t size, std::uint32_t data_type,
                                zota_node* fru, zota_node* adapter) {
    if (fru == nullptr || adapter == nullptr) return st::kFailed;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:offset = %d size = %d data_type = %d\n", __func__,
           static_cast<int>(offset), static_cast<int>(size), static_cast<int>(data_type));
    // FRU data is reached through the adapter's first port node, using the protocol of the
    // adapter's instance.
    zota_node* port_node = nic_first_port_node(adapter);
    if (port_node == nullptr) return st::kFailed;
    NicBuffer buffer(wire::kFruVpdBytes);
    if (!buffer) return st::kFailed;
    le::put_u32(buffer.span(), wire::kFruVpdOffset, offset);
    le::put_u32(buffer.span(), wire::kFruVpdLength, size);
    const std::uint32_t s = ioctl_read_fruvpd_data(
        get_port_number(port_node), buffer.span(), wire::kFruVpdBytes, get_domain_id(port_node),
        get_phba_port_number(port_node), get_the_protocol(get_kx_instance(adapter)));
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Read FRU VPD failed with status = %d.\n",
               __func__, static_cast<int>(s));
        return st::kFailed;
    }
    // The stored length never exceeds the reply buffer, even when size asks for more.
    const std::size_t shown = std::min<std::size_t>(size, wire::kFruVpdBytes);
    // Block zero fills FRUVPDData0 to FRUVPDData8. Any other data_type goes to block one's names,
    // starting at FRUVPDData9.
    if (data_type == kFruBlockZero)
        zota_write_hex_segments(fru, "FRUVPDData", 0, kFruSegments, buffer.span().first(shown));
    else
        zota_write_hex_segments(fru, "FRUVPDData", kFruBlockOneFirst, kFruBlockOneSegments,
                                buffer.span().first(shown));
    return st::kOk;
}

// Registers one handler each for the iSCSI and NIC port VPD groups, and one for the adapter's FRU
// group.
void zota_register_vpd_handlers() {
    zota_register_property_handler("handle_iscsi_vpd_data", handle_iscsi_vpd_data);
    zota_register_property_handler("handle_nic_vpd_data", handle_nic_vpd_data);
    zota_register_property_handler("handle_fru_vpd_data", handle_fru_vpd_data);
}
