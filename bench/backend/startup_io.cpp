// The bench's own definitions of the file calls the library makes: each
// counts and passes on to the C library's. A definition in the executable
// wins over the C library's for every caller linked into it, the library's
// static archives included, so the library is measured unchanged. This file
// includes no header that declares these calls, so their C library
// signatures need not be repeated to the letter.
#include "startup_profile.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"

#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Counters shared by every thread. They are atomic so that concurrent calls from the library's
// threads can add to them without a lock. Only file_io reads them and only reset_file_io zeroes
// them.
std::atomic<long> reads{0}, read_bytes{0}, writes{0}, write_bytes{0}, fsyncs{0}, renames{0};

// RTLD_NEXT finds the next definition of name after this executable in search order, which is the
// C library's. The wrappers therefore pass each call on instead of calling themselves.
template <typename Fn> Fn next_definition(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// Returns false when fstat fails or the descriptor is a pipe, socket or terminal, so only regular
// files reach the counters.
bool is_file(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A failed read (n < 0) counts nothing. A read at end of file that returns 0 still counts as one
// read of zero bytes.
void count_read(int fd, ssize_t n) {
    if (n < 0 || !is_file(fd)) return;
    ++reads;
    read_bytes += n;
}

} // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t n) {
    // The function-local static resolves the C library's read once, on the first call; the
    // language makes that initialization thread-safe, and later calls reuse the pointer.
    static auto real = next_definition<ssize_t (*)(int, void*, size_t)>("read");
    // The bytes counted are the ones returned, which may be fewer than the n that was asked for.
    ssize_t r = real(fd, buf, n);
    count_read(fd, r);
    return r;
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    static auto real = next_definition<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    ssize_t r = real(fd, buf, n, at);
    count_read(fd, r);
    return r;
}

ssize_t pread64(int fd, void* buf, size_t n, off_t at) {
    static auto real = next_definition<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    ssize_t r = real(fd, buf, n, at);
    count_read(fd, r);
    return r;
}

ssize_t write(int fd, const void* buf, size_t n) {
    static auto real = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    ssize_t r = real(fd, buf, n);
    // Same rule as count_read: only a successful write to a regular file counts, by the bytes
    // actually written.
    if (r >= 0 && is_file(fd)) {
        ++writes;
        write_bytes += r;
    }
    return r;
}

int fsync(int fd) {
    static auto real = next_definition<int (*)(int)>("fsync");
    // Counted before the call and whatever it returns, so failed syncs and syncs of descriptors
    // that are not files count too. fdatasync adds to the same counter.
    ++fsyncs;
    return real(fd);
}

int fdatasync(int fd) {
    static auto real = next_definition<int (*)(int)>("fdatasync");
    ++fsyncs;
    return real(fd);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static auto real = next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    // Every call counts, including one that fails.
    ++renames;
    return real(from_dir, from, to_dir, to);
}

int rename(const char* from, const char* to) {
    static auto real = next_definition<int (*)(const char*, const char*)>("rename");
    ++renames;
    return real(from, to);
}

} // extern "C"

namespace bench {

// Each counter is loaded separately, so a snapshot taken while another thread does I/O can mix
// counts from slightly different moments.
FileIo file_io() {
    return {reads.load(),       read_bytes.load(), writes.load(),
            write_bytes.load(), fsyncs.load(),     renames.load()};
}

void reset_file_io() {
    // Chained assignment works because each atomic store yields the stored value, 0, for the next
    // one.
    reads = read_bytes = writes = write_bytes = fsyncs = renames = 0;
}

namespace {

// For iSCSI pass-through the command header is read at offset 0, and for NIC pass-through at
// wire::kEnvCommand. Any other number, or a buffer too short for a header at that offset, gives
// "request N". For example, a NIC command with subsystem 2 and opcode 0x10 gives "nic 2/0x10".
std::string command_key(unsigned long number, std::span<const std::uint8_t> buffer) {
    namespace wire = zota::wire;
    std::size_t at = 0;
    const char* kind = nullptr;
    if (number == wire::kReqIscsiPassThrough) {
        kind = "iscsi";
    } else if (number == wire::kReqNicPassThrough) {
        kind = "nic";
        at = wire::kEnvCommand;
    }
    // snprintf truncates the key to 47 characters plus the terminating NUL rather than overrunning
    // key.
    char key[48];
    if (kind == nullptr || buffer.size() < at + wire::kHeaderBytes) {
        std::snprintf(key, sizeof key, "request %lu", number);
    } else {
        const wire::CommandHeader h = wire::get_header(buffer.subspan(at));
        std::snprintf(key, sizeof key, "%s %u/0x%02x", kind, h.subsystem, h.opcode);
    }
    return key;
}

} // namespace

int CountingDriver::open_node(std::string_view host_node) {
    // Only the wrapped call is timed; the lock is taken afterwards, so time spent waiting on
    // mutex_ is not charged to seam_ns.
    const auto start = std::chrono::steady_clock::now();
    int r = inner_.open_node(host_node);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::lock_guard lock(mutex_);
    ++counts_.opens;
    counts_.seam_ns += ns;
    return r;
}

// Closes are passed on without being counted or timed.
void CountingDriver::close_node(int handle) {
    inner_.close_node(handle);
}

int CountingDriver::request(int handle, unsigned long number, std::span<std::uint8_t> buffer,
                            int* err) {
    // The key is taken before the call, so it reflects the command as sent and not whatever the
    // driver writes back into buffer.
    std::string key = command_key(number, buffer);
    const auto start = std::chrono::steady_clock::now();
    int r = inner_.request(handle, number, buffer, err);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::lock_guard lock(mutex_);
    ++counts_.requests;
    counts_.seam_ns += ns;
    // For a new key, operator[] first inserts the entry at 0, then increments it.
    ++counts_.by_command[key];
    return r;
}

// Returns a copy made under the lock, so the caller can walk by_command while other threads go on
// counting.
CountingDriver::Counts CountingDriver::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void CountingDriver::reset() {
    std::lock_guard lock(mutex_);
    // A request still in flight when reset runs adds its count to the fresh totals once it
    // returns.
    counts_ = {};
}

} // namespace bench
