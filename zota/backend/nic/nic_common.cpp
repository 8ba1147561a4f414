/*
 * Finds an adapter's first port, writes its configuration signature through that port, copies text
 * into caller buffers, parses unsigned numbers strictly and reads a port's PCI function number.
 * nic_first_port and nic_config_changed build on nic_first_port_node, and nic_function_number
 * builds on nic_parse_number. NicBuffer owns a zeroed allocation and frees it when it goes out of
 * scope.
 */
#include "zota/backend/nic/nic_common.h"

#include "zota/backend/backend.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/alloc.h"
#include "zota/core/debug_log.h"
#include "zota/core/property.h"
#include "zota/core/status.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

zota_node* nic_first_port_node(zota_node* adapter) {
    auto ports = zota::walk::instances(adapter, "iSCSIPhysicalHBA");
    // NICPhysicalHBA instances are tried only when there is no iSCSIPhysicalHBA at all, so an
    // adapter with both answers with its iSCSI port.
    if (ports.empty()) ports = zota::walk::instances(adapter, "NICPhysicalHBA");
    return ports.empty() ? nullptr : ports.front();
}

std::uint32_t nic_first_port(zota_node* adapter) {
    const zota_port_record* r = zota_port_record_of(nic_first_port_node(adapter));
    return r ? r->port : kZotaNoPort;
}

void nic_config_changed(zota_node* adapter) {
    const std::uint32_t port = nic_first_port(adapter);
    // With no port there is nowhere to send the command, so nothing is written and nothing is
    // logged.
    if (port == kZotaNoPort) return;
    if (std::uint32_t s = set_config_sign(port, 1, zota::walk::instance_number(adapter)); s != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: configuration signature not written (%u)\n",
               __func__, s);
}

void nic_put_buffer(char* buffer, const char* text) {
    // snprintf stops at kValueBytes, so longer text is cut short rather than run past the buffer.
    if (buffer != nullptr) std::snprintf(buffer, kValueBytes, "%s", text);
}

bool nic_parse_number(const char* text, std::uint64_t max, std::uint64_t& out) {
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t')
        ++text;
    // strtoull would accept a leading minus and wrap it to a large value, so one is refused here,
    // as is a blank string.
    if (*text == '-' || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    // Base 0 lets strtoull choose hex, octal or decimal, errno catches overflow, and the end
    // checks refuse no digits or trailing text. Example: "0x10" gives 16, while "12 " is refused
    // for its trailing blank.
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

bool nic_parse_number(const char* text, std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!nic_parse_number(text, 0xFFFFFFFFull, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool nic_function_number(zota_node* port_node, const char* who, std::uint32_t& out) {
    zota_node* pci = zota::walk::child(port_node, "PCI");
    if (pci == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to get pci node\n", who);
        return false;
    }
    const char* text = zota::walk::cached(pci, "FunctionNumber");
    if (text == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to get function number\n", who);
        return false;
    }
    if (!nic_parse_number(text, out)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: pf_num is invalid\n", who);
        return false;
    }
    return true;
}

NicBuffer::NicBuffer(std::size_t size) : raw_(static_cast<std::uint8_t*>(zota_dmalloc(size))) {
    if (raw_ == nullptr) {
        zota_set_last_status(zota::status::kNoMemory, nullptr);
        return;
    }
    size_ = size;
    // size_ stays 0 when the allocation fails, so span() of an empty buffer has no bytes.
    std::fill_n(raw_, size, 0);
}

NicBuffer::~NicBuffer() {
    zota_dfree(raw_);
}
