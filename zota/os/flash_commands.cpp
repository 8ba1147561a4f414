// The two flash commands. They frame their own command buffers because a
// component is far larger than one command: the writer walks the data in
// chunks, telling the firmware to keep each chunk (save) until the last one,
// which makes it burn the component (flash).
#include "common/le.h"
#include "zota/core/debug_log.h"
#include "zota/core/progress.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/flash_wire.h"

#include <algorithm>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
using zota::os::CommandId;
using zota::os::CommandRow;

namespace {

// The catalogue line's payload must hold the largest chunk behind its fields.
bool row_fits_chunk(const CommandRow& row) {
    // Without this room, copying a full chunk behind the fields would write past the end of the
    // payload.
    return row.length >= wire::kFlashData + wire::kFlashChunkMax;
}

} // namespace

// Builds one command buffer and reuses it for every chunk: the request's leading bytes are copied
// in once, then each pass rewrites only the flash fields and the data. It stops at the first
// transport failure or firmware error.
std::uint32_t ioctl_upgrade_flash(std::uint32_t port, std::span<const std::uint8_t> request,
                                  std::uint32_t domain, std::uint32_t port_number,
                                  std::uint32_t protocol) {
    if (request.size() < wire::kUpgData) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: upgrade request of %zu bytes has no fields\n",
               __func__, request.size());
        return kZotaStatusFailed;
    }
    // A request without the valid marker counts as nothing to write: 0, and no command is sent.
    if (le::u32(request, wire::kUpgMarker) != wire::kUpgMarkerValid) return 0;
    const std::uint32_t type = le::u32(request, wire::kUpgFlashType);
    const std::uint32_t length = le::u32(request, wire::kUpgLength);
    // The length field is the caller's word about its own buffer; writing
    // what lies past the buffer into the adapter's flash is never wanted.
    if (length > request.size() - wire::kUpgData) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: upgrade request announces %u bytes but holds %zu\n", __func__, length,
               request.size() - wire::kUpgData);
        return kZotaStatusFailed;
    }
    const CommandRow& row = zota::os::command_row(CommandId::upgrade_flash);
    std::uint32_t handle = wire::kNoHandle;
    // Both checks come before any buffer is built, so a failure here sends nothing.
    if (!row_fits_chunk(row) || !zota::os::direct_handle(port, protocol, &handle))
        return kZotaStatusFailed;

    std::vector<std::uint8_t> buffer(wire::kHeaderBytes + row.length, 0);
    std::span<std::uint8_t> payload = std::span(buffer).subspan(wire::kHeaderBytes);
    // The min keeps a request shorter than kFlashRequestCopy from being read past its end.
    std::copy_n(request.begin(), std::min(request.size(), wire::kFlashRequestCopy),
                payload.begin());
    const std::span<const std::uint8_t> data = request.subspan(wire::kUpgData, length);
    const std::uint32_t most = wire::flash_chunk_max(type);
    // A length of 0 sends no command and returns 0. With most 1000 and length 2500, the chunks are
    // 1000, 1000 and 500, and last is true only for the third.
    for (std::uint32_t offset = 0; offset < length;) {
        const std::uint32_t chunk = std::min(most, length - offset);
        const bool last = offset + chunk == length;
        le::put_u32(payload, wire::kFlashOperation, wire::flash_operation(type, last));
        le::put_u32(payload, wire::kFlashType, type);
        le::put_u32(payload, wire::kFlashLength, chunk);
        le::put_u32(payload, wire::kFlashZero, 0);
        auto tail = std::copy_n(data.begin() + offset, chunk, payload.begin() + wire::kFlashData);
        std::fill(tail, payload.end(), 0); // nothing of the previous chunk travels again
        std::uint32_t t =
            IssueIOCTL(handle, row.opcode, row.subsystem, row.length, buffer,
                       static_cast<std::uint8_t>(domain), static_cast<std::uint8_t>(port_number),
                       protocol, port, row.version);
        // A transport failure returns its own code and the remaining chunks are never sent.
        if (t != 0) return t;
        wire::ResponseHeader r = wire::get_response(buffer);
        if (r.status != wire::kFwOk) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
                   "%s:Error in Writing ROM. status = %d and Addstatus = %d\n", __func__, r.status,
                   r.additional_status);
            // The firmware's status is returned as it is, not mapped to a kZotaStatus value.
            return r.status;
        }
        // Progress counts a chunk only after the firmware has accepted it.
        zota::progress::chunk_done(chunk);
        offset += chunk;
    }
    return 0;
}

// Sends row.length bytes of the caller's payload as one command. The payload is refilled from the
// answer only when the firmware reports success. Returns the transport's code, or else the
// firmware status.
std::uint32_t ioctl_get_flash_component_details(std::uint32_t port, std::span<std::uint8_t> payload,
                                                std::uint32_t domain, std::uint32_t port_number,
                                                std::uint32_t protocol) {
    const CommandRow& row = zota::os::command_row(CommandId::get_flash_component_details);
    std::uint32_t handle = wire::kNoHandle;
    // The payload must hold at least the catalogue line's length, because that many bytes are
    // copied both ways.
    if (payload.size() < row.length || !zota::os::direct_handle(port, protocol, &handle))
        return kZotaStatusFailed;
    std::vector<std::uint8_t> buffer(wire::kHeaderBytes + row.length, 0);
    std::copy_n(payload.begin(), row.length, buffer.begin() + wire::kHeaderBytes);
    std::uint32_t t = IssueIOCTL(
        handle, row.opcode, row.subsystem, row.length, buffer, static_cast<std::uint8_t>(domain),
        static_cast<std::uint8_t>(port_number), protocol, port, row.version);
    if (t != 0) return t;
    std::uint8_t status = wire::get_response(buffer).status;
    // On a firmware error the caller's payload keeps what it sent.
    if (status == wire::kFwOk)
        std::copy_n(buffer.begin() + wire::kHeaderBytes, row.length, payload.begin());
    return status;
}
