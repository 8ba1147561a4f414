// Small pieces the NIC, port and DCB handlers share. The caller holds the
// library lock.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The port an adapter-wide command goes through: the adapter's lowest
// iSCSIPhysicalHBA, else its lowest NICPhysicalHBA (null when neither), and
// that node's port instance (kZotaNoPort when none).
zota_node* nic_first_port_node(zota_node* adapter);
std::uint32_t nic_first_port(zota_node* adapter);

// Writes the adapter's configuration signature after a change the host
// made. The signature lives with the iSCSI function, so the command goes to
// the adapter's first port (an adapter without an iSCSI function keeps
// none and answers success).
void nic_config_changed(zota_node* adapter);

// Writes text into the caller's 256-byte buffer when it is given.
void nic_put_buffer(char* buffer, const char* text);

// Reads a number written in any base the validators accept ("0x" hex, a
// leading 0 octal, else decimal) to its end; false for a negative number,
// text left over or a value past 32 bits.
bool nic_parse_number(const char* text, std::uint32_t& out);
// The same up to max (any 64-bit bound).
bool nic_parse_number(const char* text, std::uint64_t max, std::uint64_t& out);

// The PCI function number of a port node's PCI group. False, with the
// reason logged under who, when the group or its value is missing or the
// value is not a number.
bool nic_function_number(zota_node* port_node, const char* who, std::uint32_t& out);

// A zeroed command buffer from the library's counting allocator, freed with
// it. When the allocation fails it is empty (false) and the last status says
// so.
class NicBuffer {
  public:
    explicit NicBuffer(std::size_t size);
    ~NicBuffer();
    NicBuffer(const NicBuffer&) = delete;
    NicBuffer& operator=(const NicBuffer&) = delete;
    explicit operator bool() const { return raw_ != nullptr; }
    std::span<std::uint8_t> span() { return {raw_, size_}; }

  private:
    std::uint8_t* raw_;
    std::size_t size_ = 0;
};
