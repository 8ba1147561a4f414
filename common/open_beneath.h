// Opening a host file named by a caller, beneath the host root.
//
// Output and image names come from action parameters, and the host root's
// tmp/ is writable by every local user, so such a name is never handed to
// open(2) whole: a directory component that someone replaced with a symbolic
// link would carry the file wherever the link points. The name is resolved
// from a descriptor of the host root instead, and
//  - nothing resolves outside that root unless the root is "/": a ".." past
//    it or an absolute link is refused;
//  - on any root, a symbolic link found in a directory that other users can
//    write to (group or other write) is followed only when it belongs to us
//    or to the directory's owner. That is the rule of the kernel's
//    protected_symlinks for sticky directories, applied whatever the sysctl
//    says, so a link root made (/var/run -> /run) still works and one planted
//    by another user does not.
// A path without links opens in one openat2(2) call with RESOLVE_BENEATH; a
// link, or a kernel without openat2, takes a walk of one component at a time
// through O_PATH|O_NOFOLLOW descriptors, so no check and open are ever apart.
#pragma once

#include "common/unique_fd.h"

#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zota {

enum class PathStatus {
    Opened,
    Failed,      // the system refused the open; errno-style code in `error`
    Outside,     // the name or one of its links leads outside the host root
    PlantedLink, // a link in a directory others can write to, not ours nor its owner's
};

struct BeneathResult {
    UniqueFd fd;
    PathStatus status = PathStatus::Failed;
    int error = 0;       // errno of a Failed open (ENOENT, EEXIST, ELOOP for a final link, ...)
    std::string message; // for Outside and PlantedLink: what was refused and why, naming the path

    bool refused() const {
        return status == PathStatus::Outside || status == PathStatus::PlantedLink;
    }
};

// Opens `name` (absolute within the host root, "/tmp/core.bin"; a relative
// name lies under the root's "/") with open(2) flags and mode; O_CLOEXEC is
// always added. With O_NOFOLLOW a link as the last component fails with
// ELOOP; without it, a last link is followed under the same rules as the
// others. A name ending in "/" or "." opens the directory itself.
BeneathResult open_beneath(std::string_view name, int flags, mode_t mode = 0);

// The directory that holds `name`, opened beneath the host root with `flags`
// (by default one that can be fsync'd after a rename into it), and the name's
// last component in `leaf`: the base of a temporary file and its renameat(2).
// A name whose last component is empty, "." or ".." fails with EINVAL.
BeneathResult open_parent_beneath(std::string_view name, std::string* leaf,
                                  int flags = O_RDONLY | O_DIRECTORY);

// The same beneath an explicit root directory ("/" or "" for the whole
// host). Tests use them; everything else takes the host root setting.
BeneathResult open_beneath_root(const std::string& root, std::string_view name, int flags,
                                mode_t mode = 0);
BeneathResult open_parent_beneath_root(const std::string& root, std::string_view name,
                                       std::string* leaf, int flags = O_RDONLY | O_DIRECTORY);

} // namespace zota
