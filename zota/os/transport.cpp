/*
 * Sends framed firmware commands to the adapters through the driver seam and turns the answers
 * into library statuses. IssueIOCTL writes the command header into the caller's buffer under the
 * transport lock. It then hands the buffer to the driver directly on an iSCSI port handle or, for
 * NIC commands, wrapped in an envelope and sent through the NIC port instances refreshed for that
 * call. send_framed builds a zeroed header-plus-payload buffer, calls IssueIOCTL, copies the
 * answer back into the caller's payload, and maps transport and firmware statuses through
 * status_map. The exported wrappers add port choice: either one 1-based port, or kZotaAllPorts to
 * walk every iSCSI handle or NIC port held in zota_glob.
 */
#include "zota/os/transport.h"

#include "zota/core/debug_log.h"
#include "zota/core/status.h"
#include "zota/os/devices.h"
#include "zota/os/driver_seam.h"
#include "zota/os/glob.h"
#include "zota/os/wire/command_wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace wire = zota::wire;

namespace {

// Handles are cast to int for the driver request, so a valid one must fit a non-negative int and
// must not be the no-handle marker.
bool valid_handle(std::uint32_t h) {
    return h != wire::kNoHandle && h <= 0x7FFFFFFFu;
}

// Hands the whole nic_port_instances table to os_put_nic_port_instances once a NIC request has
// gone through the driver.
void close_nic_device() {
    os_put_nic_port_instances(std::span(zota_glob.nic_port_instances));
}

// Sends one framed command through the NIC function: the envelope around
// the command, request 5, and the answer copied back over the command.
std::uint32_t issue_through_nic(std::span<std::uint8_t> command, std::uint32_t port, int* err,
                                int* result) {
    // Ports are 1-based and index nic_port_pci at port-1, so 0 and anything past the valid NIC
    // count or the table size are refused before any buffer is built.
    if (port < 1 || port > zota_glob.nic_valid_hba || port > wire::kMaxPortInstances) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no NIC port instance %u\n", __func__, port);
        return kZotaStatusFailed;
    }
    // The envelope is kEnvCommand prefix bytes followed by the whole framed command, which is
    // copied in at that offset.
    std::vector<std::uint8_t> envelope(wire::kEnvCommand + command.size());
    // The prefix carries the PCI identity of the addressed port. That identity, not the handle, is
    // what differs between ports.
    wire::put_envelope_prefix(envelope, zota_glob.nic_port_pci[port - 1]);
    std::copy(command.begin(), command.end(), envelope.begin() + wire::kEnvCommand);

    // A nonzero refresh status goes back unchanged and nothing is sent. IssueIOCTL returns it as
    // is, and send_framed maps it through ZotaStatusFromHBAStatus.
    if (std::uint32_t s = zota_os_refresh_nic_ports(); s != 0) return s;
    // Every NIC port is reached through the handle in slot 0; the port itself is chosen by the
    // envelope prefix.
    std::uint32_t handle = zota_glob.nic_port_instances[0];
    if (!valid_handle(handle)) {
        *result = -1;
        *err = ENODEV;
        // Returns 0 with result -1 and ENODEV, so IssueIOCTL logs the failure and returns
        // kZotaStatusFailed instead of a status of its own.
        return 0;
    }
    *result = zota::os::driver().request(static_cast<int>(handle), wire::kReqNicPassThrough,
                                         envelope, err);
    // The driver answers in place inside the envelope, so the command part is copied back over the
    // caller's command whatever the request returned.
    std::copy(envelope.begin() + wire::kEnvCommand, envelope.end(), command.begin());
    close_nic_device();
    return 0;
}

} // namespace

std::uint32_t IssueIOCTL(std::uint32_t handle, std::uint8_t opcode, std::uint8_t subsystem,
                         std::uint32_t request_length, std::span<std::uint8_t> buffer,
                         std::uint8_t domain, std::uint8_t port_number, std::uint32_t protocol,
                         std::uint32_t port, std::uint8_t version) {
    // Both limits are checked before the lock is taken. The payload may not exceed what a command
    // allows after its header, and the buffer must hold header plus payload.
    if (request_length > wire::kMaxCommandBytes - wire::kHeaderBytes ||
        buffer.size() < wire::kHeaderBytes + request_length) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: command buffer of %zu bytes cannot hold %u payload bytes\n", __func__,
               buffer.size(), request_length);
        return kZotaStatusFailed;
    }
    // Held until return, so the header write, the NIC port refresh, the driver request and the
    // copy back run as one unit against other senders.
    auto lock = zota::os::transport_lock();
    // Only header plus payload bytes are framed and sent; any extra bytes in the caller's buffer
    // are left alone.
    std::span<std::uint8_t> command = buffer.first(wire::kHeaderBytes + request_length);
    wire::CommandHeader h;
    h.opcode = opcode;
    h.subsystem = subsystem;
    h.port_number = port_number;
    h.domain = domain;
    // The command timeout depends on opcode, subsystem and protocol, so the same opcode may wait
    // differently on NIC and iSCSI.
    h.timeout = wire::command_timeout(opcode, subsystem, protocol);
    h.request_length = request_length;
    h.version = version;
    wire::put_header(command, h);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO,
           "IOCTL HEADER DUMP\nOsHandle =%d\nRequest_Header->PageCode :0x%x\n"
           "Request_Header->request_length : %d\nRequest_Header->Timeout : %d\n"
           "Request_Header->subsystem : %d\nRequest_Header->domain : %d\n"
           "Request_Header->version : %d\nRequest_Header->port_number : %d\n",
           static_cast<int>(handle), opcode, static_cast<int>(request_length),
           static_cast<int>(h.timeout), subsystem, domain, version, port_number);

    // Starting at -1 with EINVAL means an unknown protocol sends nothing and ends as
    // kZotaStatusFailed.
    int result = -1;
    int err = EINVAL;
    if (protocol == wire::kProtocolNic) {
        std::uint32_t s = issue_through_nic(command, port, &err, &result);
        if (s != 0) return s;
    } else if (protocol == wire::kProtocolIscsi) {
        if (valid_handle(handle))
            result = zota::os::driver().request(static_cast<int>(handle),
                                                wire::kReqIscsiPassThrough, command, &err);
        else
            err = EBADF;
    }
    // A driver result of 0 or more only means the request was carried. The firmware's own status
    // is in the response header, which the caller reads.
    if (result >= 0) return 0;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
           "Unable to process command ioctl_result = %d errno = %d err_str = %s\n", result, err,
           std::strerror(err));
    // Only an EIO on the iSCSI path becomes an arm timeout, and ZotaStatusFromHBAStatus passes it
    // through to the caller.
    if (protocol == wire::kProtocolIscsi && err == EIO) return kZotaStatusArmTimeout;
    // A request the driver refused carries no answer at all; handing the
    // untouched buffer back as a successful empty answer would let callers
    // act on zeros.
    return kZotaStatusFailed;
}

namespace {

// Payload copies an answer back on every firmware status. SizeQuery also reports the answer's
// actual length and treats a buffer-too-small answer as success.
enum class Mode { Payload, SizeQuery };

std::uint32_t send_framed(Mode mode, const char* who, std::uint32_t handle, std::uint8_t opcode,
                          std::uint8_t subsystem, std::uint16_t request_length,
                          std::uint16_t total_length, std::uint8_t* payload, std::uint8_t direction,
                          std::uint16_t* size, std::uint8_t domain, std::uint8_t port_number,
                          std::uint32_t protocol, std::uint32_t port, std::uint8_t version) {
    // total_length must hold the header plus request_length bytes. The sum is taken in size_t.
    if (total_length < wire::kHeaderBytes + std::size_t{request_length}) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: total length %u cannot hold a %u-byte payload\n",
               who, total_length, request_length);
        return kZotaStatusFailed;
    }
    // The buffer is zeroed, so any bytes past the copied payload go out as zeros, and it is also
    // where the answer is read back.
    std::vector<std::uint8_t> buffer(total_length, 0);
    if (payload && request_length)
        std::memcpy(buffer.data() + wire::kHeaderBytes, payload, request_length);
    std::uint32_t t = IssueIOCTL(handle, opcode, subsystem, request_length, buffer, domain,
                                 port_number, protocol, port, version);
    // A transport failure leaves the caller's payload untouched and comes back as an arm timeout,
    // a ports-changed status or kZotaStatusFailed.
    if (t != 0) return ZotaStatusFromHBAStatus(t);

    wire::ResponseHeader r = wire::get_response(buffer);
    // At most request_length bytes come back, and nothing comes back for kDirectionNone or an
    // empty payload, even when the firmware reports a longer answer.
    auto copy_back = [&] {
        if (payload && request_length && direction != kDirectionNone)
            std::memcpy(payload, buffer.data() + wire::kHeaderBytes, request_length);
    };
    if (mode == Mode::SizeQuery) {
        // A buffer-too-small answer still succeeds here: the part that fits is copied and size
        // tells the caller how much the firmware had.
        if (r.status == wire::kFwOk || r.status == wire::kFwBufferTooSmall) {
            copy_back();
            // An answer larger than a size can say is said as the largest,
            // never as what is left after wrapping.
            if (size)
                *size =
                    static_cast<std::uint16_t>(std::min<std::uint32_t>(r.actual_length, 0xFFFF));
            return 0;
        }
        // Link-down failures are not logged, but they are still mapped like any other failure.
        if (r.additional_status != wire::kAddlLinkDown) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
                   "%s: The IOCTL with opcode: 0x%x subsystem: 0x%x failed with status 0x%x\n", who,
                   opcode, subsystem, r.status);
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Additional status 0x%x\n", who,
                   r.additional_status);
        }
        return ZotaStatusFromIOCTLResponse(r.status, r.additional_status, opcode, subsystem);
    }
    // In payload mode the answer is copied back before the status is checked, so the caller's
    // payload holds the firmware's bytes even on failure.
    copy_back();
    if (r.status == wire::kFwOk) return 0;
    if (r.additional_status != wire::kAddlLinkDown) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "The IOCTL with opcode:0x%x subsystem:0x%x failed with status 0x%x\n", opcode,
               subsystem, r.status);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: actual response length is %d\n", who,
               static_cast<int>(r.actual_length));
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "additional status is:0x%x\n", r.additional_status);
    }
    return ZotaStatusFromIOCTLResponse(r.status, r.additional_status, opcode, subsystem);
}

// Sends to one iSCSI port, or with the all-ports value to every port that
// holds a handle, in table order; the last port's status is the answer.
template <typename Send> std::uint32_t each_iscsi_port(std::uint32_t port, Send send) {
    // Port numbers sent are table index plus one. Every port is tried, and a failure on an earlier
    // port is overwritten by later ones.
    if (port == kZotaAllPorts) {
        std::uint32_t status = kZotaStatusFailed; // no port at all: nothing answered
        for (std::uint32_t i = 0; i < wire::kMaxPortInstances; ++i)
            if (valid_handle(zota_glob.port_instances[i]))
                status = send(zota_glob.port_instances[i], i + 1);
        return status;
    }
    // A single port must be 1-based and inside the table, and its slot must hold a valid handle;
    // otherwise nothing is sent.
    if (port < 1 || port > wire::kMaxPortInstances ||
        !valid_handle(zota_glob.port_instances[port - 1])) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no iSCSI port instance %u\n", __func__, port);
        return kZotaStatusFailed;
    }
    return send(zota_glob.port_instances[port - 1], port);
}

// The NIC ports 1..nic_valid_hba in order. A change of the port set stops
// the walk at once: the remaining port numbers describe the old adapter set.
template <typename Send> std::uint32_t each_nic_port(std::uint32_t port, Send send) {
    // A single port goes straight to send; its range is checked only in issue_through_nic.
    if (port != kZotaAllPorts) return send(port);
    std::uint32_t status = kZotaStatusFailed;
    // With no valid NIC ports the loop never runs and kZotaStatusFailed is returned.
    for (std::uint32_t p = 1; p <= zota_glob.nic_valid_hba; ++p) {
        status = send(p);
        if (status == kZotaStatusPortsChanged) break;
    }
    return status;
}

} // namespace

// Payload mode with no size output: the caller's payload is overwritten with the answer unless
// direction is kDirectionNone.
std::uint32_t Send_Ioctl_PayLoad(std::uint32_t handle, std::uint8_t opcode, std::uint8_t subsystem,
                                 std::uint16_t request_length, std::uint16_t total_length,
                                 std::uint8_t* payload, std::uint8_t direction, std::uint8_t domain,
                                 std::uint8_t port_number, std::uint32_t protocol,
                                 std::uint32_t port, std::uint8_t version) {
    return send_framed(Mode::Payload, __func__, handle, opcode, subsystem, request_length,
                       total_length, payload, direction, nullptr, domain, port_number, protocol,
                       port, version);
}

// Forces kDirectionRead, so the answer is always copied into payload as well as sized.
std::uint32_t Send_Ioctl_Get_PayLoadSize(std::uint32_t handle, std::uint8_t opcode,
                                         std::uint8_t subsystem, std::uint16_t request_length,
                                         std::uint16_t total_length, std::uint8_t* payload,
                                         std::uint16_t* size, std::uint8_t domain,
                                         std::uint8_t port_number, std::uint32_t protocol,
                                         std::uint32_t port, std::uint8_t version) {
    return send_framed(Mode::SizeQuery, __func__, handle, opcode, subsystem, request_length,
                       total_length, payload, kDirectionRead, size, domain, port_number, protocol,
                       port, version);
}

// Sends on the iSCSI pass-through with the handle kept in zota_glob.port_instances for each port
// chosen.
std::uint32_t IssueIOCTLWithPayLoad(std::uint32_t port, std::uint8_t opcode, std::uint8_t subsystem,
                                    std::uint16_t request_length, std::uint16_t total_length,
                                    std::uint8_t* payload, std::uint8_t direction,
                                    std::uint8_t domain, std::uint8_t port_number,
                                    std::uint8_t version) {
    return each_iscsi_port(port, [&](std::uint32_t handle, std::uint32_t p) {
        return Send_Ioctl_PayLoad(handle, opcode, subsystem, request_length, total_length, payload,
                                  direction, domain, port_number, wire::kProtocolIscsi, p, version);
    });
}

// Passes kNoHandle because the NIC path takes its handle from nic_port_instances after each
// refresh; a ports-changed status stops an all-ports walk.
std::uint32_t IssueNICIOCTLWithPayLoad(std::uint32_t port, std::uint8_t opcode,
                                       std::uint8_t subsystem, std::uint16_t request_length,
                                       std::uint16_t total_length, std::uint8_t* payload,
                                       std::uint8_t direction, std::uint8_t domain,
                                       std::uint8_t port_number, std::uint8_t version) {
    return each_nic_port(port, [&](std::uint32_t p) {
        return Send_Ioctl_PayLoad(wire::kNoHandle, opcode, subsystem, request_length, total_length,
                                  payload, direction, domain, port_number, wire::kProtocolNic, p,
                                  version);
    });
}

// Size query per iSCSI port. On the all-ports walk, size and payload end up holding the last valid
// port's answer.
std::uint32_t GetIOCTLPayLoadSize(std::uint32_t port, std::uint8_t opcode, std::uint8_t subsystem,
                                  std::uint16_t request_length, std::uint16_t total_length,
                                  std::uint8_t* payload, std::uint16_t* size, std::uint8_t domain,
                                  std::uint8_t port_number, std::uint8_t version) {
    return each_iscsi_port(port, [&](std::uint32_t handle, std::uint32_t p) {
        return Send_Ioctl_Get_PayLoadSize(handle, opcode, subsystem, request_length, total_length,
                                          payload, size, domain, port_number, wire::kProtocolIscsi,
                                          p, version);
    });
}

// Size query per NIC port. On the all-ports walk, size and payload are overwritten by each port in
// turn.
std::uint32_t GetNICIOCTLPayLoadSize(std::uint32_t port, std::uint8_t opcode,
                                     std::uint8_t subsystem, std::uint16_t request_length,
                                     std::uint16_t total_length, std::uint8_t* payload,
                                     std::uint16_t* size, std::uint8_t domain,
                                     std::uint8_t port_number, std::uint8_t version) {
    return each_nic_port(port, [&](std::uint32_t p) {
        return Send_Ioctl_Get_PayLoadSize(wire::kNoHandle, opcode, subsystem, request_length,
                                          total_length, payload, size, domain, port_number,
                                          wire::kProtocolNic, p, version);
    });
}
