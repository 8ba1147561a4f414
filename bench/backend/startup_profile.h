// What a library start-up asks of the adapters and of the host's disk, seen
// from outside the library: a driver that counts and times every request it
// passes on to the real seam (by command opcode), and counters of the file
// I/O the process does (read, write, fsync, rename), taken by the bench's own
// definitions of those calls in startup_io.cpp. Benchmarks only.
#pragma once

#include "zota/os/driver_seam.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace bench {

// File I/O of this process since the last reset; sockets (the emulator
// seam) are not counted.
struct FileIo {
    long reads = 0;
    long read_bytes = 0;
    long writes = 0;
    long write_bytes = 0;
    long fsyncs = 0;
    long renames = 0;
};
FileIo file_io();
void reset_file_io();

// Passes every call to the driver it wraps, counting requests by command
// (subsystem and opcode of the command header, iSCSI or NIC pass-through)
// or by request number, and the time spent waiting on the driver.
class CountingDriver final : public zota::os::Driver {
  public:
    explicit CountingDriver(zota::os::Driver& inner) : inner_(inner) {}

    int open_node(std::string_view host_node) override;
    void close_node(int handle) override;
    int request(int handle, unsigned long number, std::span<std::uint8_t> buffer,
                int* err) override;

    struct Counts {
        long requests = 0;
        long opens = 0;
        std::int64_t seam_ns = 0;               // time inside the wrapped driver
        std::map<std::string, long> by_command; // "iscsi 1/0x2a", "nic 2/0x10", "req 6"
    };
    Counts counts() const;
    void reset();

  private:
    zota::os::Driver& inner_;
    mutable std::mutex mutex_;
    Counts counts_;
};

// Installs a CountingDriver over the driver the settings choose, for the
// life of the object.
class CountingSeam {
  public:
    CountingSeam() : driver_(zota::os::driver()) { zota::os::set_driver(&driver_); }
    ~CountingSeam() { zota::os::set_driver(nullptr); }
    CountingSeam(const CountingSeam&) = delete;
    CountingSeam& operator=(const CountingSeam&) = delete;
    CountingDriver& driver() { return driver_; }

  private:
    CountingDriver driver_;
};

} // namespace bench
