/*
 * Keeps maintenance file names inside the host root and moves file contents in and out whole.
 * resolve_host_file checks a parameter's name and gives its path within the root; read_whole_file
 * opens that path through open_beneath and reads it at the size fstat reports. An OutputFile is
 * used in the order create, any writes, then commit or discard: create holds the parent directory
 * open and writes into a hidden temporary there, commit gives it the final name without replacing
 * anything, and discard or the destructor unlinks the temporary.
 */
#include "zota/backend/maintenance/maint_files.h"

#include "common/open_beneath.h"
#include "common/settings.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zota::maint {

namespace {

// True when any '/'-separated part is exactly "..": "a/../b" and "/.." climb, "..a" does not. The
// loop also checks the empty part after a trailing slash, and ends once from passes the end.
bool climbs(std::string_view name) {
    for (std::size_t from = 0; from <= name.size();) {
        std::size_t slash = name.find('/', from);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(from, slash - from) == "..") return true;
        from = slash + 1;
    }
    return false;
}

} // namespace

// Fixed text for each enumerator; a value outside the enumeration gives "unknown".
const char* file_error_text(FileError e) {
    switch (e) {
    case FileError::None:
        return "no error";
    case FileError::BadName:
        return "the file name is empty, too long or leaves its directory";
    case FileError::Missing:
        return "the file does not exist";
    case FileError::Exists:
        return "the file already exists";
    case FileError::NotFile:
        return "not a regular file";
    case FileError::TooLarge:
        return "the file is too large";
    case FileError::Short:
        return "the file ended before its size";
    case FileError::Io:
        return "the file could not be read or written";
    case FileError::Refused:
        return "the path leads outside the host root or through a link another user could plant";
    }
    return "unknown";
}

bool resolve_host_file(const char* name, std::string* out) {
    // A name starting with a newline is refused like an empty one.
    if (name == nullptr || *name == '\0' || *name == '\n' || climbs(name)) return false;
    // Relative names are put under the root's "/": "fat.bin" becomes "/fat.bin". The root itself
    // is not prepended.
    std::string within = name[0] == '/' ? std::string(name) : "/" + std::string(name);
    // The >= leaves room for the terminating NUL once the root and this name are joined.
    if (zota::host_root().size() + within.size() >= PATH_MAX) return false;
    *out = std::move(within);
    return true;
}

FileError read_whole_file(const std::string& host_file, std::size_t cap,
                          std::vector<std::uint8_t>* out, std::string* refusal) {
    // O_NOFOLLOW makes a link in the last part fail with ELOOP (reported as NotFile), and
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; fstat then rejects anything that
    // is not a regular file.
    zota::BeneathResult opened = zota::open_beneath(host_file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (opened.refused()) {
        if (refusal) *refusal = opened.message;
        return FileError::Refused;
    }
    zota::UniqueFd fd = std::move(opened.fd);
    if (!fd)
        return opened.error == ENOENT  ? FileError::Missing
               : opened.error == ELOOP ? FileError::NotFile
                                       : FileError::Io;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return FileError::Io;
    if (!S_ISREG(st.st_mode)) return FileError::NotFile;
    // The size is taken once: bytes added after fstat are not read, and a file cut short meanwhile
    // ends as Short. An empty file gives an empty out and None.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > cap) return FileError::TooLarge;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    out->assign(size, 0);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd.get(), out->data() + got, size - got);
        // Interrupted reads are retried; a zero read before size bytes means the file shrank.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileError::Io;
        if (n == 0) return FileError::Short;
        got += static_cast<std::size_t>(n);
    }
    return FileError::None;
}

FileError OutputFile::create(const std::string& host_file) {
    // Drops any earlier temporary first, so reusing an OutputFile leaves none behind.
    discard();
    refusal_.clear();
    zota::BeneathResult parent = zota::open_parent_beneath(host_file, &name_);
    if (parent.refused()) {
        refusal_ = std::move(parent.message);
        return FileError::Refused;
    }
    if (!parent.fd) {
        const int e = parent.error;
        return e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG || e == EINVAL ? FileError::BadName
                                                                               : FileError::Io;
    }
    dir_ = std::move(parent.fd);
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link under the name count as existing, even a dangling one.
    if (::fstatat(dir_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return FileError::Exists;
    if (errno != ENOENT) return errno == ENAMETOOLONG ? FileError::BadName : FileError::Io;
    // Hidden, beside the final name, on the same file system as it; the name
    // is cut so that the temporary's fits where the final one does.
    static std::atomic<unsigned> serial{0};
    // serial is shared by every thread of the process and the pid differs between processes;
    // O_EXCL turns a collision into EEXIST and the next serial is tried, up to 100 times, while
    // any other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = "." + name_.substr(0, 200) + ".part-" + std::to_string(::getpid()) + "-" +
                std::to_string(serial++);
        fd_.reset(::openat(dir_.get(), temp_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd_) return FileError::None;
        if (errno != EEXIST) break;
    }
    const int e = errno;
    temp_.clear();
    return e == ENAMETOOLONG ? FileError::BadName : FileError::Io;
}

bool OutputFile::write(std::span<const std::uint8_t> data) {
    if (!fd_) return false;
    while (!data.empty()) {
        ssize_t n = ::write(fd_.get(), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as a failure so the loop cannot spin.
        if (n <= 0) return false;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool OutputFile::commit() {
    if (!fd_ || temp_.empty()) return false;
    // Both fsync and close must succeed; release hands the descriptor to close, so fd_ is empty
    // whatever the outcome.
    const bool flushed = ::fsync(fd_.get()) == 0 && ::close(fd_.release()) == 0;
    // Never over a file that took the name meanwhile.
    bool named = flushed && ::renameat2(dir_.get(), temp_.c_str(), dir_.get(), name_.c_str(),
                                        RENAME_NOREPLACE) == 0;
    if (flushed && !named && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link refuses an existing name too.
        named = ::linkat(dir_.get(), temp_.c_str(), dir_.get(), name_.c_str(), 0) == 0;
        // The temporary name is removed once the final name links to the same file.
        if (named) ::unlinkat(dir_.get(), temp_.c_str(), 0);
    }
    if (!named) {
        discard();
        return false;
    }
    // Cleared first so a later discard cannot unlink a file that now holds the temporary name; the
    // directory is then synced so the new name reaches the disk, its result unchecked.
    temp_.clear();
    ::fsync(dir_.get());
    dir_.reset();
    return true;
}

void OutputFile::discard() {
    fd_.reset();
    // Unlinking needs the directory; after a commit temp_ is empty, so the committed file is not
    // touched, and a second call finds nothing to do.
    if (!temp_.empty() && dir_) ::unlinkat(dir_.get(), temp_.c_str(), 0);
    temp_.clear();
    dir_.reset();
}

} // namespace zota::maint
