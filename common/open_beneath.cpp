#include "common/open_beneath.h"

#include "common/settings.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <linux/openat2.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zota {
namespace {

// The kernel's own limit on links met in one lookup.
constexpr int kMaxLinks = 40;

BeneathResult failed(int error) {
    BeneathResult r;
    r.status = PathStatus::Failed;
    r.error = error;
    return r;
}

BeneathResult refused(PathStatus status, std::string message) {
    BeneathResult r;
    r.status = status;
    r.error = status == PathStatus::Outside ? EXDEV : ELOOP;
    r.message = std::move(message);
    return r;
}

// The components of a path; a path ending in "/" or "." ends in "." so that
// the directory itself is what gets opened.
std::deque<std::string> components(std::string_view path) {
    std::deque<std::string> out;
    for (std::size_t from = 0; from < path.size();) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view c = path.substr(from, slash - from);
        if (!c.empty() && c != ".") out.emplace_back(c);
        from = slash + 1;
    }
    if (out.empty() || path.back() == '/' || path.ends_with("/.") || path == ".")
        out.emplace_back(".");
    return out;
}

// One openat2(2) that refuses every link and every step outside dirfd. -1
// with errno ENOSYS (or what a seccomp filter answers) where the kernel or the
// sandbox does not offer it.
int openat2_no_links(int dirfd, const std::string& relative, int flags, mode_t mode) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how));
}

// Failures of openat2 after which the walk decides: a link on the way, a
// step outside, a kernel or sandbox without the call, a transient race.
bool walk_decides(int error) {
    switch (error) {
    case ELOOP:
    case EXDEV:
    case EAGAIN:
    case ENOSYS:
    case EPERM:
    case EINVAL:
    case E2BIG:
        return true;
    default:
        return false;
    }
}

// The slow path: one component at a time from the root's descriptor, each
// through an O_PATH|O_NOFOLLOW descriptor, so a link is seen as a link and
// judged before anything is resolved through it.
class Walk {
  public:
    Walk(std::string root, UniqueFd root_fd) : root_(std::move(root)) {
        dirs_.push_back(std::move(root_fd));
        where_.push_back(root_);
    }

    BeneathResult open(std::string_view name, int flags, mode_t mode) {
        std::deque<std::string> todo = components(name);
        while (!todo.empty()) {
            std::string c = std::move(todo.front());
            todo.pop_front();
            const bool last = todo.empty();
            if (c == "..") {
                if (dirs_.size() > 1) {
                    dirs_.pop_back();
                    where_.pop_back();
                } else if (!root_.empty()) {
                    return refused(PathStatus::Outside, shown(where_.back()) + "/..: " + beyond());
                }
                if (last) todo.emplace_back(".");
                continue;
            }
            if (c == "." && !last) continue;
            std::optional<BeneathResult> r =
                last ? open_last(c, flags, mode, &todo) : enter(c, &todo);
            if (r) return std::move(*r);
        }
        return failed(ENOENT); // not reached: the last component always answers
    }

  private:
    static std::string shown(const std::string& where) { return where.empty() ? "/" : where; }
    std::string beyond() const {
        return "leads outside the host root " + shown(root_) + "; refused";
    }

    // A directory on the way (or a link to follow); nothing while the walk
    // goes on.
    std::optional<BeneathResult> enter(const std::string& c, std::deque<std::string>* todo) {
        UniqueFd next(::openat(dirs_.back().get(), c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return failed(errno);
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return failed(errno);
        if (S_ISLNK(st.st_mode)) return follow(next, st, c, todo);
        if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
        where_.push_back(where_.back() + "/" + c);
        dirs_.push_back(std::move(next));
        return std::nullopt;
    }

    // The last component: opened with the caller's flags, or, when it is a
    // link the caller follows, followed like any other (nothing returned).
    std::optional<BeneathResult> open_last(const std::string& c, int flags, mode_t mode,
                                           std::deque<std::string>* todo) {
        if (!(flags & O_NOFOLLOW) && c != ".") {
            UniqueFd probe(
                ::openat(dirs_.back().get(), c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (probe && ::fstat(probe.get(), &st) == 0 && S_ISLNK(st.st_mode))
                return follow(probe, st, c, todo);
        }
        BeneathResult r;
        r.fd.reset(::openat(dirs_.back().get(), c.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!r.fd) return failed(errno);
        if (flags & O_PATH) {
            // O_PATH|O_NOFOLLOW opens a link itself: one that appeared since
            // the probe is not what the caller asked for.
            struct stat st {};
            if (::fstat(r.fd.get(), &st) != 0) return failed(errno);
            if (S_ISLNK(st.st_mode)) return failed(ELOOP);
        }
        r.status = PathStatus::Opened;
        return r;
    }

    // Judges the link held by `link` (found in the current directory as `c`)
    // and queues its target in front of what is left of the name; nothing
    // when it is followed.
    std::optional<BeneathResult> follow(const UniqueFd& link, const struct stat& link_st,
                                        const std::string& c, std::deque<std::string>* todo) {
        if (++links_ > kMaxLinks) return failed(ELOOP);
        struct stat dir {};
        if (::fstat(dirs_.back().get(), &dir) != 0) return failed(errno);
        const std::string at = where_.back() + "/" + c;
        if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 && link_st.st_uid != ::geteuid() &&
            link_st.st_uid != dir.st_uid)
            return refused(PathStatus::PlantedLink,
                           at + ": a symbolic link in " + shown(where_.back()) +
                               ", which other users can write to, made by neither us nor the "
                               "directory's owner; not followed");
        char buf[PATH_MAX];
        const ssize_t n = ::readlinkat(link.get(), "", buf, sizeof buf);
        if (n < 0) return failed(errno);
        if (static_cast<std::size_t>(n) >= sizeof buf) return failed(ENAMETOOLONG);
        const std::string_view target(buf, static_cast<std::size_t>(n));
        if (target.empty()) return failed(ENOENT);
        if (target.front() == '/') {
            if (!root_.empty())
                return refused(PathStatus::Outside,
                               at + " -> " + std::string(target) + ": " + beyond());
            dirs_.resize(1);
            where_.resize(1);
        }
        std::deque<std::string> more = components(target);
        // A target ending in "/" names a directory; what follows it in the
        // name continues from there, so the marker only stays when last.
        if (!todo->empty() && more.size() > 1 && more.back() == ".") more.pop_back();
        todo->insert(todo->begin(), more.begin(), more.end());
        return std::nullopt;
    }

    std::string root_;
    std::vector<UniqueFd> dirs_;     // the root, then each directory entered
    std::vector<std::string> where_; // the host path of each, for messages
    int links_ = 0;
};

} // namespace

BeneathResult open_beneath_root(const std::string& root_in, std::string_view name, int flags,
                                mode_t mode) {
    std::string root = root_in;
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    UniqueFd root_fd(::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return failed(errno);

    std::string relative(name);
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    if (relative.empty()) relative = ".";
    int fd = openat2_no_links(root_fd.get(), relative, flags, mode);
    if (fd >= 0) {
        BeneathResult r;
        r.fd.reset(fd);
        r.status = PathStatus::Opened;
        return r;
    }
    if (!walk_decides(errno)) return failed(errno);
    return Walk(root, std::move(root_fd)).open(relative, flags, mode);
}

BeneathResult open_beneath(std::string_view name, int flags, mode_t mode) {
    return open_beneath_root(host_root(), name, flags, mode);
}

BeneathResult open_parent_beneath_root(const std::string& root, std::string_view name,
                                       std::string* leaf, int flags) {
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return failed(EINVAL);
    *leaf = std::string(last);
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view(".") : name.substr(0, slash + 1);
    return open_beneath_root(root, dir, flags | O_DIRECTORY);
}

BeneathResult open_parent_beneath(std::string_view name, std::string* leaf, int flags) {
    return open_parent_beneath_root(host_root(), name, leaf, flags);
}

} // namespace zota
