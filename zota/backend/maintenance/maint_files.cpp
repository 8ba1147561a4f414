#include "zota/backend/maintenance/maint_files.h"

#include "common/open_beneath.h"
#include "common/settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zx::maint {

namespace {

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
    if (name == nullptr || *name == '\0' || *name == '\n' || climbs(name)) return false;
    std::string within = name[0] == '/' ? std::string(name) : "/" + std::string(name);
    if (zx::host_root().size() + within.size() >= PATH_MAX) return false;
    *out = std::move(within);
    return true;
}

FileError read_whole_file(const std::string& host_file, std::size_t cap,
                          std::vector<std::uint8_t>* out, std::string* refusal) {
    zx::BeneathResult opened = zx::open_beneath(host_file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (opened.refused()) {
        if (refusal) *refusal = opened.message;
        return FileError::Refused;
    }
    zx::UniqueFd fd = std::move(opened.fd);
    if (!fd)
        return opened.error == ENOENT  ? FileError::Missing
               : opened.error == ELOOP ? FileError::NotFile
                                       : FileError::Io;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return FileError::Io;
    if (!S_ISREG(st.st_mode)) return FileError::NotFile;
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > cap) return FileError::TooLarge;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    out->assign(size, 0);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd.get(), out->data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileError::Io;
        if (n == 0) return FileError::Short;
        got += static_cast<std::size_t>(n);
    }
    return FileError::None;
}

FileError OutputFile::create(const std::string& host_file) {
    refusal_.clear();
    zx::BeneathResult opened =
        zx::open_beneath(host_file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (opened.refused()) {
        refusal_ = std::move(opened.message);
        return FileError::Refused;
    }
    fd_ = std::move(opened.fd);
    if (fd_) return FileError::None;
    const int e = opened.error;
    if (e == EEXIST || e == ELOOP) return FileError::Exists;
    if (e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG) return FileError::BadName;
    return FileError::Io;
}

bool OutputFile::write(std::span<const std::uint8_t> data) {
    if (!fd_) return false;
    while (!data.empty()) {
        ssize_t n = ::write(fd_.get(), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool OutputFile::close() {
    if (!fd_) return false;
    return ::close(fd_.release()) == 0;
}

} // namespace zx::maint
