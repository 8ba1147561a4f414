/*
 * Opens and closes the driver's device nodes for iSCSI ports and the NIC, counts NIC ports from
 * the driver's chip-info record and names them from esx.conf, and sends per-port NIC driver
 * requests for MTU, virtual functions and PCI config. The shared state is the handle tables and
 * the PCI and name arrays in zota_glob, and each entry point takes the transport lock, often again
 * while it is already held. A NIC request first recounts ports through zota_os_refresh_nic_ports,
 * which reopens the NIC node into slot 0, then sends on that handle and closes it. A changed port
 * count is reported through a status and a handler, never taken into nic_valid_hba here.
 */
#include "zota/os/devices.h"

#include "common/le.h"
#include "common/settings.h"
#include "zota/core/debug_log.h"
#include "zota/core/status.h"
#include "zota/os/driver_seam.h"
#include "zota/os/glob.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// This records why the last NIC count failed. It is reset at each count attempt on a non-empty
// table and copied out by os_last_nic_reach.
NicReach last_reach; // under the transport lock
// The handler is atomic, so setting and loading it needs no lock.
std::atomic<zota_port_change_handler> port_change_handler{nullptr};

// The driver works with int descriptors, so a stored handle is valid only if it fits a
// non-negative int and is not kNoHandle.
bool valid_handle(std::uint32_t h) {
    return h != wire::kNoHandle && h <= 0x7FFFFFFFu;
}

// Every slot is reset to kNoHandle, including invalid ones, so a later pass never closes the same
// descriptor twice.
void close_table(std::span<std::uint32_t> table) {
    for (auto& h : table) {
        if (valid_handle(h)) zota::os::driver().close_node(static_cast<int>(h));
        h = wire::kNoHandle;
    }
}

// A NIC driver request for one port: like a NIC command, it re-reads the
// port set first and closes the device afterwards.
std::uint32_t nic_port_request(std::uint32_t nic_port, unsigned long number,
                               std::span<std::uint8_t> buffer, int* result) {
    // The port is checked against nic_valid_hba, the counted ports, and not against the table
    // size.
    auto lock = zota::os::transport_lock();
    if (nic_port < 1 || nic_port > zota_glob.nic_valid_hba) {
        *result = -1;
        return kZotaStatusFailed;
    }
    if (std::uint32_t s = zota_os_refresh_nic_ports(); s != 0) return s;
    int err = ENODEV;
    // All requests go through the single NIC node in slot 0; the port is chosen by the PCI
    // location the caller wrote into the buffer.
    std::uint32_t h = zota_glob.nic_port_instances[0];
    *result = valid_handle(h)
                  ? zota::os::driver().request(static_cast<int>(h), number, buffer, &err)
                  : -1;
    os_put_nic_port_instances(std::span(zota_glob.nic_port_instances));
    // A failed refresh returns earlier and leaves result as the caller set it, which is -1 in
    // every caller here.
    return *result < 0 ? kZotaStatusFailed : 0;
}

// This writes the bus, device and function recorded by enumerate_kx_nics for the 1-based port, so
// the caller must check the range first.
void put_port_location(std::span<std::uint8_t> b, std::uint32_t nic_port) {
    wire::PciLocation at = zota_glob.nic_port_pci[nic_port - 1];
    le::put_u8(b, wire::kPortReqBus, at.bus);
    le::put_u8(b, wire::kPortReqDevice, at.device);
    le::put_u8(b, wire::kPortReqFunction, at.function);
}

} // namespace

// Successful opens are packed to the front. For example, if nodes 0 and 2 open but node 1 fails,
// table[0] and table[1] are filled and 2 is returned, so a port number is a position in the table,
// not a node number.
std::uint32_t os_get_port_instances(std::span<std::uint32_t> table) {
    auto lock = zota::os::transport_lock();
    std::fill(table.begin(), table.end(), wire::kNoHandle);
    std::uint32_t opened = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        int h = zota::os::driver().open_node(wire::iscsi_node(static_cast<unsigned>(i)));
        if (h >= 0) table[opened++] = static_cast<std::uint32_t>(h);
    }
    return opened;
}

void os_put_port_instances(std::span<std::uint32_t> table) {
    auto lock = zota::os::transport_lock();
    close_table(table);
}

void os_put_nic_port_instances(std::span<std::uint32_t> table) {
    auto lock = zota::os::transport_lock();
    close_table(table);
}

// Earlier handles are closed first. On success the NIC node stays open in slot 0 for the caller;
// on failure the count is left untouched and 1 is returned.
std::uint32_t os_count_nic_ports(std::span<std::uint32_t> table, std::uint32_t* count) {
    auto lock = zota::os::transport_lock();
    close_table(table);
    // An empty table reports zero ports as success and leaves last_reach as it was.
    if (table.empty()) {
        *count = 0;
        return 0;
    }
    last_reach = NicReach{};
    int h = zota::os::driver().open_node(wire::kNicNode);
    if (h < 0) {
        // Zero errno is recorded as ENODEV so the reason is never empty.
        last_reach.open_error = errno != 0 ? errno : ENODEV;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "could not open device node: %s\n",
               std::strerror(last_reach.open_error));
        // A device that does not open says nothing of the ports behind it:
        // taking it as none would drop every NIC port of a working host.
        return 1;
    }
    table[0] = static_cast<std::uint32_t>(h);
    std::uint32_t n = 0;
    // enumerate_kx_nics reads chip info through nic_port_instances[0], so the handle stored above
    // reaches it when the table is that array, as it is from zota_os_refresh_nic_ports.
    if (!enumerate_kx_nics(&n)) {
        last_reach.chip_unread = true;
        close_table(table.first(1));
        return 1;
    }
    last_reach.reported = n;
    // Names are read only when ports exist; get_interface_names returns 0 for a nonzero count only
    // when esx.conf cannot be opened.
    if (n > 0 && get_interface_names(n) == 0) {
        last_reach.names_unread = true;
        close_table(table.first(1));
        return 1;
    }
    *count = n;
    return 0;
}

// The copy is taken under the lock.
NicReach os_last_nic_reach() {
    auto lock = zota::os::transport_lock();
    return last_reach;
}

// Any failure returns 0, so here a failure looks the same as having no ports.
std::uint32_t os_get_nic_port_instances(std::span<std::uint32_t> table) {
    std::uint32_t count = 0;
    return os_count_nic_ports(table, &count) == 0 ? count : 0;
}

// This returns 1 for a bad port, a missing handle or a failed request, and otherwise the driver's
// non-negative result; enumerate_kx_nics treats any nonzero value as failure.
std::int32_t ioctl_get_chipinfo(std::uint32_t port,
                                std::span<std::uint8_t, wire::kChipInfoBytes> record) {
    auto lock = zota::os::transport_lock();
    int err = ENODEV;
    int r = -1;
    if (port >= 1 && port <= wire::kMaxPortInstances &&
        valid_handle(zota_glob.nic_port_instances[port - 1]))
        r = zota::os::driver().request(static_cast<int>(zota_glob.nic_port_instances[port - 1]),
                                       wire::kReqNicChipInfo, record, &err);
    if (r < 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ioctl_get_chipinfo failed\n", __func__);
        return 1;
    }
    return r;
}

std::uint32_t enumerate_kx_nics() {
    std::uint32_t n = 0;
    return enumerate_kx_nics(&n) ? n : 0;
}

// Ports are numbered device by device, then function by function. For example, two devices with 2
// and 1 functions give ports 1 and 2 on device 0 and port 3 on device 1.
bool enumerate_kx_nics(std::uint32_t* count) {
    *count = 0;
    std::array<std::uint8_t, wire::kChipInfoBytes> record{};
    std::int32_t status = ioctl_get_chipinfo(1, record);
    if (status != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ioctl_get_chipinfo failed with status = %d\n",
               __func__, status);
        return false;
    }
    // The record has room for 8 devices of 8 functions; larger counts from
    // the driver are cut there rather than read past the record.
    std::size_t devices =
        std::min<std::size_t>(le::u8(record, wire::kChipDeviceCount), wire::kChipMaxDevices);
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < devices; ++i) {
        std::size_t functions = std::min<std::size_t>(le::u8(record, wire::chip_function_count(i)),
                                                      wire::kChipMaxFunctions);
        for (std::size_t j = 0; j < functions; ++j)
            zota_glob.nic_port_pci[n++] = {le::u8(record, wire::chip_bus(i)),
                                           le::u8(record, wire::chip_device(i)),
                                           le::u8(record, wire::chip_function(i, j))};
    }
    *count = n;
    return true;
}

// The key is bus in three digits, device in two and function in one: bus 4, device 0, function 1
// gives "004:00.1/vmkname".
std::string esx_conf_key(wire::PciLocation at) {
    char key[32];
    std::snprintf(key, sizeof key, "%03d:%02d.%d/vmkname", at.bus, at.device, at.function);
    return key;
}

// The file is reopened for each port, and the first line that contains the key anywhere decides.
// The name is the text between the first two quotes after '=', cut to kZotaIfNameMax. A port with
// no matching line keeps its old name, and the return value is the capped count, or 0 if the file
// cannot be opened.
std::uint32_t get_interface_names(std::uint32_t count) {
    const std::string path = zota::host_path("/etc/vmware/esx.conf");
    count = std::min<std::uint32_t>(count, wire::kMaxPortInstances);
    for (std::uint32_t k = 0; k < count; ++k) {
        std::ifstream in(path);
        if (!in) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Failed to open /etc/vmware/esx.conf\n",
                   __func__);
            return 0;
        }
        const std::string key = esx_conf_key(zota_glob.nic_port_pci[k]);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(key) == std::string::npos) continue;
            auto eq = line.find('=');
            auto open = line.find('"', eq == std::string::npos ? 0 : eq + 1);
            auto close = open == std::string::npos ? open : line.find('"', open + 1);
            if (eq == std::string::npos || close == std::string::npos)
                break; // no quoted value: the port keeps its earlier name
            std::string name = line.substr(open + 1, close - open - 1).substr(0, kZotaIfNameMax);
            auto& slot = zota_glob.nic_ifname[k];
            // The slot is cleared so no bytes of an older, longer name remain after the new one.
            slot.fill('\0');
            std::memcpy(slot.data(), name.data(), name.size());
            break;
        }
    }
    return count;
}

// This does nothing and reports success.
std::uint32_t os_prepare_device_for_removal() {
    return 0;
}

std::uint32_t ioctl_get_vmhba_name(std::uint32_t port, std::span<char> name) {
    auto lock = zota::os::transport_lock();
    std::array<std::uint8_t, wire::kAdapterNameBytes> buffer{};
    int err = ENODEV;
    int r = -1;
    if (port >= 1 && port <= wire::kMaxPortInstances &&
        valid_handle(zota_glob.port_instances[port - 1]))
        r = zota::os::driver().request(static_cast<int>(zota_glob.port_instances[port - 1]),
                                       wire::kReqIscsiAdapterName, buffer, &err);
    if (r < 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ioctl failed with status = %d\n", __func__, r);
        return 1;
    }
    // The name is cut to fit and always terminated; an empty span skips the copy but still returns
    // success.
    if (!name.empty()) {
        std::string_view text = le::text(buffer, 0, buffer.size());
        std::size_t n = std::min(text.size(), name.size() - 1);
        std::memcpy(name.data(), text.data(), n);
        name[n] = '\0';
    }
    return 0;
}

// The request buffer carries the port's location and, at kPortReqAnswer, the area the driver
// answers into, which is copied out only on success.
std::uint32_t ioctl_get_mtu(std::uint32_t nic_port,
                            std::span<std::uint8_t, wire::kPortAnswerBytes> answer) {
    std::array<std::uint8_t, wire::kPortRequestBytes> buffer{};
    int result = -1;
    if (nic_port >= 1 && nic_port <= wire::kMaxPortInstances) put_port_location(buffer, nic_port);
    std::uint32_t s = nic_port_request(nic_port, wire::kReqNicMtu, buffer, &result);
    if (s == 0) std::copy_n(buffer.begin() + wire::kPortReqAnswer, answer.size(), answer.begin());
    return s;
}

std::uint32_t ioctl_get_virt_f_info(std::uint32_t nic_port,
                                    std::span<std::uint8_t, wire::kPortAnswerBytes> answer,
                                    std::uint32_t* count) {
    std::array<std::uint8_t, wire::kPortRequestBytes> buffer{};
    int result = -1;
    if (nic_port >= 1 && nic_port <= wire::kMaxPortInstances) put_port_location(buffer, nic_port);
    std::uint32_t s = nic_port_request(nic_port, wire::kReqNicVirtFunctions, buffer, &result);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "status = %d Unable to process command\n", result);
        return s;
    }
    std::copy_n(buffer.begin() + wire::kPortReqAnswer, answer.size(), answer.begin());
    // The count is optional; when it is given, it comes from one byte of the answer.
    if (count) *count = le::u8(answer, wire::kVfAnsNumberVfs);
    return 0;
}

// The record passes data's address and length, so the driver writes the config bytes straight into
// the caller's span and nothing is copied back here.
std::uint32_t ZOTA_get_tamrin_pci_data(std::uint32_t nic_port, std::uint32_t offset,
                                       std::span<std::uint8_t> data) {
    std::array<std::uint8_t, wire::kPciConfReqBytes> record{};
    if (nic_port >= 1 && nic_port <= wire::kMaxPortInstances) {
        wire::PciLocation at = zota_glob.nic_port_pci[nic_port - 1];
        le::put_u8(record, wire::kPciConfBus, at.bus);
        le::put_u8(record, wire::kPciConfDevice, at.device);
        le::put_u8(record, wire::kPciConfFunction, at.function);
    }
    le::put_u32(record, wire::kPciConfOffset, offset);
    le::put_u32(record, wire::kPciConfDataLength, static_cast<std::uint32_t>(data.size()));
    le::put_u64(record, wire::kPciConfDataAddr, reinterpret_cast<std::uintptr_t>(data.data()));
    int result = -1;
    std::uint32_t s = nic_port_request(nic_port, wire::kReqNicPciConfig, record, &result);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "status = %d Unable to process command\n", result);
        return s;
    }
    return 0;
}

// This reads 4 bytes at kTamrinLinkRegister as a little-endian value; value may be null.
std::uint32_t ioctl_tamrin_read_pci_conf(std::uint32_t nic_port, std::uint32_t* value) {
    std::array<std::uint8_t, 4> data{};
    std::uint32_t s = ZOTA_get_tamrin_pci_data(nic_port, wire::kTamrinLinkRegister, data);
    if (s != 0) return s;
    if (value) *value = le::u32(data, 0);
    return 0;
}

void zota_os_set_port_change_handler(zota_port_change_handler handler) {
    port_change_handler.store(handler);
}

// The current NIC handles are closed and the ports counted again. If counting fails, nic_valid_hba
// keeps its old value. If the count is unchanged, slot 0 stays open for the caller's request.
std::uint32_t zota_os_refresh_nic_ports() {
    auto lock = zota::os::transport_lock();
    os_put_nic_port_instances(std::span(zota_glob.nic_port_instances));
    std::uint32_t before = zota_glob.nic_valid_hba;
    std::uint32_t now = 0;
    if (os_count_nic_ports(std::span(zota_glob.nic_port_instances), &now) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: the NIC ports could not be counted again; keeping the %u known\n", __func__,
               before);
        return kZotaStatusFailed;
    }
    if (now == before) return 0;
    // The hierarchy still describes `before` ports and callers up the stack
    // hold its nodes; rebuilding here would pull them from under them. Leave
    // the count as it was so every NIC command keeps failing until the owner
    // of the hierarchy rebuilds it at a safe point.
    os_put_nic_port_instances(std::span(zota_glob.nic_port_instances));
    pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s: NIC ports changed from %u to %u\n", __func__,
           before, now);
    zota_set_last_status(kZotaStatusPortsChanged, nullptr);
    // The handler runs with the transport lock held and receives the old and the new count.
    if (auto h = port_change_handler.load()) h(before, now);
    return kZotaStatusPortsChanged;
}
