// The driver seam: the one place that knows whether requests go to the real
// device nodes or to the adapter emulator's socket. Everything above speaks
// in handles and request numbers only.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

namespace zota::os {

class Driver {
  public:
    virtual ~Driver() = default;
    // Opens a device node given by its host path (before the host root).
    // Returns a handle >= 0, or -1 with errno set.
    virtual int open_node(std::string_view host_node) = 0;
    virtual void close_node(int handle) = 0;
    // Issues one driver request on the buffer in place. Returns the driver's
    // result; on a negative result *err holds errno.
    virtual int request(int handle, unsigned long number, std::span<std::uint8_t> buffer,
                        int* err) = 0;
};

// The driver chosen by the settings (device nodes unless ZOTA_DRIVER says
// "emulator"). Tests may install their own; nullptr restores the choice.
Driver& driver();
void set_driver(Driver* d);

// Serialises every use of a driver handle in this process (the transport's
// commands and the port enumeration's requests alike).
std::unique_lock<std::recursive_mutex> transport_lock();

} // namespace zota::os
