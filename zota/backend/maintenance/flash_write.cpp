// Writing a checked image into the adapter: KFP components through the flash
// command, the Tamrin object through the write-object stream. Every writer
// stops at the first failure, so a later success never hides an earlier one.
#include "common/le.h"
#include "zota/backend/maintenance/flash_update.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/progress.h"
#include "zota/os/commands.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/flash_wire.h"
#include "zota/os/wire/nic_wire.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
using zota::flash::Bytes;

namespace {

// The last firmware without an NC-SI component.
constexpr std::array<std::uint32_t, 4> kNcsiBaseline = {3, 102, 148, 0};
// The PHY and interface that take PHY firmware.
constexpr std::uint16_t kPhyTypeFlashable = 13;
// Type and interface values a PHY query must both match for phy_flashing_required to return 1.
constexpr std::uint16_t kPhyInterfaceFlashable = 6;

// A dotted version as numbers; false when a part is not a number.
bool parse_version(const char* text, std::array<std::uint32_t, 4>& out) {
    // Parts the text leaves out stay 0, so "3.102" reads as {3, 102, 0, 0}.
    out.fill(0);
    const char* p = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Each part must start with a digit, so an empty text, "3..1" or a leading dot fails.
        if (*p < '0' || *p > '9') return false;
        std::uint64_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + static_cast<std::uint32_t>(*p - '0');
            // v never exceeds 0xFFFFFFFF before the multiply, so v * 10 + 9 still fits the 64-bit
            // value and a part above the 32-bit range is caught here rather than wrapping.
            if (v > 0xFFFFFFFFu) return false;
        }
        out[i] = static_cast<std::uint32_t>(v);
        if (*p == '\0') return true;
        if (*p != '.') return false;
        ++p;
    }
    // Reached after four parts and a dot; a fifth part, as in "1.2.3.4.5", fails here.
    return *p == '\0';
}

// Takes the adapter's first iSCSIPhysicalHBA instance, or its first NICPhysicalHBA when it has
// none, and reports through protocol which function the port belongs to; nullptr when there is
// neither, with protocol then left as NIC.
zota_node* first_port(zota_node* adapter, std::uint32_t* protocol) {
    auto ports = zota::walk::instances(adapter, "iSCSIPhysicalHBA");
    *protocol = wire::kProtocolIscsi;
    if (ports.empty()) {
        ports = zota::walk::instances(adapter, "NICPhysicalHBA");
        *protocol = wire::kProtocolNic;
    }
    return ports.empty() ? nullptr : ports.front();
}

} // namespace

std::uint32_t is_ncsi_required(zota_node* adapter) {
    char version[kValueBytes] = {};
    // A version that cannot be read leads to writing the NC-SI component rather than skipping it.
    if (internal_get_property(adapter, "ActiveFirmwareVersion", version) != 0) return 1;
    std::array<std::uint32_t, 4> v{};
    // A version that does not read as numbers says nothing about the
    // component: write it, as for an unreadable one.
    if (!parse_version(version, v)) return 1;
    return v > kNcsiBaseline ? 1 : 0;
}

std::uint32_t phy_flashing_required(zota_node* adapter) {
    std::uint32_t protocol = 0;
    zota_node* port = first_port(adapter, &protocol);
    // Without a port there is nothing to ask, so the PHY firmware is written.
    if (port == nullptr) return 1;
    std::array<std::uint8_t, wire::kPhyBytes> phy{};
    std::uint32_t s = ioctl_get_phy_details(get_port_number(port), phy, get_domain_id(port),
                                            get_phba_port_number(port), protocol);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:status of ioctl_get_phy_details= %d\n", __func__, s);
    // A failed query gives 0, so flash_kx3 skips the PHY component.
    if (s != 0) return 0;
    // Both fields are read little-endian from the answer.
    const std::uint16_t type = le::u16(phy, wire::kPhyType),
                        interface = le::u16(phy, wire::kPhyInterface);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:phy_type = %d and interface_type = %d\n", __func__,
           type, interface);
    return type == kPhyTypeFlashable && interface == kPhyInterfaceFlashable ? 1 : 0;
}

std::uint32_t if_required_redboot_flash(const zota_flash_target& t, Bytes image) {
    // The compared bytes sit kRedbootCheckOffset into the redboot region, which starts after the
    // KX2 header of the image.
    const std::size_t at = wire::kKfpHeaderKx2 + wire::kRedbootCheckOffset;
    // Written as a subtraction so a large offset cannot overflow; an image too short to hold the
    // compared bytes reports the redboot as current (0).
    if (at > image.size() || image.size() - at < wire::kRedbootCheckBytes) return 0;
    std::array<std::uint8_t, 24> query{};
    // The query asks the firmware to read kRedbootCheckBytes of the flashed redboot at the same
    // offset; the answer comes back in the same buffer at kCompAnswer.
    le::put_u32(query, wire::kCompOperation, wire::kCompOpRead);
    le::put_u32(query, wire::kCompFlashType, wire::kFlashTypeRedboot);
    le::put_u32(query, wire::kCompLength, wire::kRedbootCheckBytes);
    le::put_u32(query, wire::kCompOffset, wire::kRedbootCheckOffset);
    std::uint32_t s =
        ioctl_get_flash_component_details(t.port, query, t.domain, t.physical_port, t.protocol);
    // Four bytes of the image are compared with the answer; a failed query falls through to 1, so
    // redboot is written when its state cannot be read.
    if (s == 0 && std::equal(image.begin() + static_cast<std::ptrdiff_t>(at),
                             image.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             query.begin() + wire::kCompAnswer))
        return 0;
    return 1;
}

std::uint32_t flash_component(const zota_flash_target& t, std::uint32_t flash_type, Bytes data) {
    char name[32];
    std::snprintf(name, sizeof name, "flash type %u", flash_type);
    // The progress part is told its chunk count, the size rounded up to whole chunks of the type's
    // maximum: 1000 bytes with a 256-byte maximum make 4.
    const std::uint32_t most = wire::flash_chunk_max(flash_type);
    zota::progress::part(name, data.size(),
                         static_cast<std::uint32_t>((data.size() + most - 1) / most));
    // The request is a header of kUpgData bytes (marker, type, length) followed by the whole
    // component, sent in a single call.
    std::vector<std::uint8_t> request(wire::kUpgData + data.size(), 0);
    le::put_u32(request, wire::kUpgMarker, wire::kUpgMarkerValid);
    le::put_u32(request, wire::kUpgFlashType, flash_type);
    le::put_u32(request, wire::kUpgLength, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), request.begin() + wire::kUpgData);
    std::uint32_t s = ioctl_upgrade_flash(t.port, request, t.domain, t.physical_port, t.protocol);
    if (s != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:flash type %u failed. Status = %d\n", __func__,
               flash_type, s);
    return s;
}

std::uint32_t flash_kx2(const zota_flash_target& t, Bytes image,
                        const zota::flash::KfpLayout& layout) {
    for (const wire::ImageComponent& c : layout.components) {
        // Redboot is the only component skipped here; its bytes go to skip_part instead of being
        // written.
        if (c.flash_type == wire::kFlashTypeRedboot && !if_required_redboot_flash(t, image)) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:redboot is current, not written\n", __func__);
            zota::progress::skip_part(c.size);
            continue;
        }
        // The first nonzero status ends the update, leaving the later components unwritten.
        if (std::uint32_t s = flash_component(t, c.flash_type, layout.component(image, c)); s != 0)
            return s;
    }
    return 0;
}

std::uint32_t flash_kx3(const zota_flash_target& t, Bytes image,
                        const zota::flash::KfpLayout& layout) {
    // Every image header of ID 1 names the same data region; each is
    // written as the image asks.
    for (std::uint32_t image_no = 0; image_no < layout.flashed_images; ++image_no) {
        for (const wire::ImageComponent& c : layout.components) {
            // NC-SI is written only on firmware newer than the baseline and PHY firmware only on
            // the flashable PHY; a skipped component is passed to skip_part, like KX2's current
            // redboot.
            if ((c.flash_type == wire::kFlashTypeNcsi && !is_ncsi_required(t.adapter)) ||
                (c.flash_type == wire::kFlashTypePhyFirmware &&
                 !phy_flashing_required(t.adapter))) {
                zota::progress::skip_part(c.size);
                continue;
            }
            std::uint32_t s = flash_component(t, c.flash_type, layout.component(image, c));
            // For PHY firmware, kPhyFlashSkipStatus from the write is not a failure and the next
            // component follows.
            if (s == wire::kPhyFlashSkipStatus && c.flash_type == wire::kFlashTypePhyFirmware)
                continue;
            if (s != 0) {
                pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Flash Failed. Status = %d\n", s);
                return s;
            }
        }
    }
    return 0;
}

std::uint32_t flash_tamrin_image(const zota_flash_target& t, Bytes image) {
    // One buffer serves every chunk: the call answers in it, and it is cleared before each chunk
    // so no field of the last answer is sent again.
    std::vector<std::uint8_t> payload(wire::kWriteObjBytes, 0);
    zota::progress::part(
        "firmware object", image.size(),
        static_cast<std::uint32_t>((image.size() + wire::kObjChunkMax - 1) / wire::kObjChunkMax));
    // Advances by what the firmware took, not by chunk: 10000 bytes with a 4096 maximum go as
    // 4096, 4096 and 1808 (with the EOF bit), but if only 4000 of the first are taken the next
    // chunk starts at 4000.
    for (std::size_t offset = 0; offset < image.size();) {
        const std::uint32_t chunk = static_cast<std::uint32_t>(
            std::min<std::size_t>(wire::kObjChunkMax, image.size() - offset));
        // The EOF bit marks the chunk that reaches the end of the image.
        const bool last = offset + chunk == image.size();
        std::fill(payload.begin(), payload.end(), 0);
        le::put_u32(payload, wire::kWriteObjLength, chunk | (last ? wire::kObjEofBit : 0));
        le::put_u32(payload, wire::kWriteObjOffset, static_cast<std::uint32_t>(offset));
        le::put_text(payload, wire::kWriteObjName, wire::kObjNameBytes, wire::kObjFirmware);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), chunk,
                    payload.begin() + wire::kWriteObjData);
        std::uint32_t s = ioctl_common_write_object_v1(
            t.port, payload, static_cast<std::uint32_t>(wire::kWriteObjBytes), t.domain,
            t.physical_port, t.protocol);
        if (s != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: status of ioctl_common_write_object = %d\n",
                   __func__, s);
            return kFlashWriteFailed;
        }
        // The firmware's count of what it took: only its length bits count,
        // and it must lie within what was sent, or the stream would skip or
        // repeat bytes of the image.
        const std::uint32_t written =
            le::u32(payload, wire::kWriteObjLength) & wire::kObjLengthMask;
        if (written == 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: No data has been written\n", __func__);
            return kFlashWriteFailed;
        }
        if (written > chunk) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
                   "%s: firmware reports %u bytes written of a %u-byte chunk\n", __func__, written,
                   chunk);
            return kFlashWriteFailed;
        }
        zota::progress::chunk_done(written);
        // Done only when the last chunk was taken whole; a nonzero change status gives
        // kFlashWriteRebootDue, otherwise kFlashWriteOk.
        if (last && written == chunk)
            return payload[wire::kWriteObjChangeStatus] != 0 ? kFlashWriteRebootDue : kFlashWriteOk;
        offset += written;
    }
    // An empty object: nothing was sent, nothing was updated.
    return kFlashWriteFailed;
}
