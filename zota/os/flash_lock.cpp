// The flash lock: a whole-file write lock on "/var/run/zotaflash.pid", held
// for as long as a firmware update runs so that two processes never flash
// the same adapters at once. The lock dies with the process that holds it.
#include "common/settings.h"
#include "zota/core/debug_log.h"
#include "zota/os/host_facts.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool set_whole_file_lock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return ::fcntl(fd, F_SETLK, &fl) == 0;
}
} // namespace

int check_for_zota_pid() {
    std::string path = zota::host_path("/var/run/zotaflash.pid");
    // No link following: the lock file sits in a directory other users may
    // be able to write on a test host, and the daemon runs as root. Opened
    // without truncation: the holder's file stays as it is until the lock
    // is ours.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "failed to create zotaflash.pid file\n");
        errno = err == EWOULDBLOCK ? EIO : err; // never mistaken for a held lock
        return -1;
    }
    if (!set_whole_file_lock(fd, F_WRLCK)) {
        const int err = errno;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Already locked by another process\n");
        ::close(fd);
        // A lock another process holds answers EACCES or EAGAIN; both say so
        // as EWOULDBLOCK.
        errno = err == EACCES || err == EAGAIN ? EWOULDBLOCK : err;
        return -1;
    }
    return fd;
}

int release_zota_pid(int fd) {
    if (fd < 0 || !set_whole_file_lock(fd, F_UNLCK)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Already locked by another process\n");
        return -1;
    }
    ::close(fd);
    return 0;
}
