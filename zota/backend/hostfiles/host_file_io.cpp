#include "zota/backend/hostfiles/host_file_io.h"

#include "common/settings.h"
#include "common/unique_fd.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/core/validate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zota::files {

ssize_t (*write_call)(int fd, const void* data, std::size_t size) = ::write;

namespace {

using zota::status::kFailed;
constexpr unsigned kSecretMode = 0600;
constexpr unsigned kPublicMode = 0644;
constexpr unsigned kDirMode = 0700;
constexpr unsigned kScratchMode = 0755;

constexpr std::array<FileInfo, 4> kFiles = {{
    {"intr_name.txt", "temp.txt", "intr_name", kPublicMode},
    {"intr_logopts.txt", "temp_logopts.txt", "intr_logopts", kSecretMode},
    {"savetgt.txt", "temp_tgt.txt", "savetgt", kSecretMode},
    {"savestp.txt", "temp_stp.txt", "savestp", kSecretMode},
}};

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW;

// One mutex per file: fcntl locks exclude other processes only.
std::array<std::mutex, kFiles.size()> file_mutexes;

std::size_t index_of(File file) {
    return static_cast<std::size_t>(file);
}

zota::UniqueFd open_dir() {
    return zota::UniqueFd(::open(dir_path().c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags));
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write_call(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Cuts text into lines as every reader of these files sees them, never
// keeping more than kMaxLine bytes of one line.
class LineSplitter {
  public:
    explicit LineSplitter(std::vector<std::string>& out) : out_(out) {}

    // False once a line proved too long: the lines before it are out.
    bool feed(std::string_view data) {
        for (char c : data) {
            if (c == '\n') {
                if (skipping_) return false;
                // A file edited on another system ends its lines with CR LF;
                // the CR is not part of the last field's value.
                if (!line_.empty() && line_.back() == '\r') line_.pop_back();
                out_.push_back(std::move(line_));
                line_.clear();
                continue;
            }
            if (line_.size() + 2 > kMaxLine) { // the line, its newline and a NUL
                skipping_ = true;
                continue;
            }
            line_.push_back(c);
        }
        return true;
    }

    Read finish() {
        if (skipping_) return Read::TooLong;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        if (!line_.empty()) out_.push_back(std::move(line_)); // a last line without newline
        return Read::Ok;
    }

  private:
    std::vector<std::string>& out_;
    std::string line_;
    bool skipping_ = false;
};

// Reads a whole file through an open descriptor, line by line.
Read read_fd(int fd, std::vector<std::string>& out) {
    LineSplitter split(out);
    std::array<char, 4096> chunk;
    while (true) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Read::Failed;
        }
        if (n == 0) return split.finish();
        if (!split.feed({chunk.data(), static_cast<std::size_t>(n)})) return Read::TooLong;
    }
}

// The exclusive lock of one file, held for one change.
class FileLock {
  public:
    FileLock(File file, int dir) : guard_(file_mutexes[index_of(file)]) {
        std::string name = std::string(info(file).name) + ".lock";
        fd_.reset(::openat(dir, name.c_str(), O_RDWR | O_CREAT | kOpenFlags, kSecretMode));
        if (!fd_) return;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0;
        while (::fcntl(fd_.get(), F_SETLKW, &fl) != 0) {
            if (errno != EINTR) {
                fd_.reset();
                return;
            }
        }
        locked_ = true;
    }
    ~FileLock() {
        if (!locked_) return;
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd_.get(), F_SETLK, &fl) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to unlock file lock\n", name_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return locked_; }
    void name(const char* n) { name_ = n; }

  private:
    std::lock_guard<std::mutex> guard_;
    zota::UniqueFd fd_;
    bool locked_ = false;
    const char* name_ = "";
};

// A host file that could not be read or written: logged with the step that
// failed, and said to the caller as the saved configuration not updated.
std::uint32_t update_failed(const char* function, File file, const char* what) {
    char message[160];
    std::snprintf(message, sizeof message, "Failed to update the saved configuration (%s).",
                  info(file).name);
    return log_and_fail(kFailed, message, "%s: %s %s\n", function, what, info(file).name);
}

bool make_dir(const std::string& p, unsigned mode) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    return ::mkdir(p.c_str(), mode) == 0 || errno == EEXIST;
}

// The last complete reading of each file, with what identified the file
// then. An append of this process extends it, a rewrite of this process
// puts what it wrote in its place; any other change (another process
// appends or renames a new file in) shows in the identity and the next
// reader reads the file again.
struct Identity {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    mode_t mode = 0;

    static bool same_time(const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
    bool operator==(const Identity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && same_time(mtime, o.mtime) &&
               same_time(ctime, o.ctime) && path == o.path;
    }
};

struct Snapshot {
    Identity id;
    std::shared_ptr<std::vector<std::string>> lines;
    // Made by this process's own append or rewrite (the content is known to
    // be what the write left), rather than by a reading.
    bool written = false;
    timespec taken{}; // when it was read
    // What readers made of these lines, by kind; they go with the lines.
    std::vector<std::pair<const void*, View>> views;
};

std::mutex snapshot_mutex;
std::array<Snapshot, kFiles.size()> snapshots;

// File times move in coarse steps (a few milliseconds, a whole second on
// some file systems), so a file changed in place just after it was read can
// keep its size and times. A reading is trusted only for a file whose
// content had not changed for this long before it was read.
constexpr long kRacyNs = 2'000'000'000;

timespec now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

bool well_before(const timespec& t, const timespec& taken) {
    const long long a = static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    const long long b = static_cast<long long>(taken.tv_sec) * 1'000'000'000 + taken.tv_nsec;
    return a + kRacyNs < b;
}

// The file ends with the snapshot's last line (checked on the open file
// for a snapshot of this process's write, as a change in place could keep
// its size and times).
bool ends_with(int fd, const Identity& id, const std::vector<std::string>& lines) {
    if (lines.empty()) return id.size == 0;
    const std::string want = lines.back() + "\n";
    if (id.size < static_cast<off_t>(want.size())) return false;
    std::string got(want.size(), '\0');
    return ::pread(fd, got.data(), got.size(), id.size - static_cast<off_t>(got.size())) ==
               static_cast<ssize_t>(got.size()) &&
           got == want;
}

bool identify(int fd, File file, Identity& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = {path(file), st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, st.st_mode};
    return true;
}

// Reads the open file, or takes the snapshot when the file is the one it
// was made from. The identity is taken before the reading: lines appended
// meanwhile only make the snapshot look older than it is, and it is read
// again next time.
Read read_snapshot(int fd, File file, Lines& out) {
    const timespec taken = now();
    Identity id;
    const bool known = identify(fd, file, id);
    if (known) {
        std::lock_guard<std::mutex> lock(snapshot_mutex);
        const Snapshot& s = snapshots[index_of(file)];
        if (s.lines && s.id == id &&
            (s.written ? ends_with(fd, id, *s.lines) : well_before(id.mtime, s.taken))) {
            out = s.lines;
            return Read::Ok;
        }
    }
    auto lines = std::make_shared<std::vector<std::string>>();
    const Read r = read_fd(fd, *lines);
    if (r == Read::Ok && known) {
        std::lock_guard<std::mutex> lock(snapshot_mutex);
        snapshots[index_of(file)] = {id, lines, false, taken, {}};
    }
    out = std::move(lines);
    return r;
}

Read read_at(int dir, File file, Lines& out) {
    out = std::make_shared<const std::vector<std::string>>();
    zota::UniqueFd fd(::openat(dir, info(file).name, O_RDONLY | kOpenFlags));
    if (!fd) return errno == ENOENT ? Read::Missing : Read::Failed;
    return read_snapshot(fd.get(), file, out);
}

// Whether the file, as identified, is empty or ends with a newline: only
// then does an appended line stand as a line of its own.
bool ends_a_line(int fd, const Identity& id) {
    char last = '\n';
    return id.size == 0 || (::pread(fd, &last, 1, id.size - 1) == 1 && last == '\n');
}

// After this process appended `line` to the file (under its lock): the
// snapshot grows by the line when it was the file as it stood before the
// append, that file ended a line, and nothing else was added; otherwise it
// is dropped.
void note_append(File file, const Identity& before, bool ended_line, const Identity& after,
                 std::string_view line) {
    std::lock_guard<std::mutex> lock(snapshot_mutex);
    Snapshot& s = snapshots[index_of(file)];
    const bool one_line = !line.empty() && line.find('\n') == line.size() - 1;
    if (!s.lines || !(s.id == before) || !ended_line || !one_line ||
        after.size != before.size + static_cast<off_t>(line.size())) {
        s = {};
        return;
    }
    // The views were made of the lines as they stood (and may hold them).
    s.views.clear();
    // Readers holding the old list keep it unchanged.
    if (s.lines.use_count() > 1) s.lines = std::make_shared<std::vector<std::string>>(*s.lines);
    s.lines->emplace_back(line.substr(0, line.size() - 1));
    s.id = after;
    s.written = true;
}

// Puts data under name in the directory whole: written to temp, flushed,
// renamed over name, the directory flushed. On any failure temp is removed
// and name is as it was.
bool replace_whole(int dir, const char* temp, const char* name, std::string_view data,
                   unsigned mode, const std::function<void()>& before_rename) {
    zota::UniqueFd fd(::openat(dir, temp, O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, mode));
    if (!fd) return false;
    ::fchmod(fd.get(), mode);
    if (!write_all(fd.get(), data) || ::fsync(fd.get()) != 0) {
        ::unlinkat(dir, temp, 0);
        return false;
    }
    fd.reset();
    if (before_rename) before_rename();
    if (::renameat(dir, temp, dir, name) != 0) {
        ::unlinkat(dir, temp, 0);
        return false;
    }
    ::fsync(dir);
    return true;
}

void forget_snapshot(File file) {
    std::lock_guard<std::mutex> guard(snapshot_mutex);
    snapshots[index_of(file)] = {};
}

// After this process renamed `text` in as the file (under its lock): the
// text is the snapshot, so that the readers that follow (a start-up's, a
// snapshot build's) need not read the file again while its times are too
// recent to be trusted. Taken as the appended snapshot is, checked on every
// read against the file's identity and last line.
void note_rewrite(int dir, File file, std::string_view text) {
    auto lines = std::make_shared<std::vector<std::string>>();
    LineSplitter split(*lines);
    Identity id;
    zota::UniqueFd fd(::openat(dir, info(file).name, O_RDONLY | kOpenFlags));
    const bool known = fd && identify(fd.get(), file, id) &&
                       id.size == static_cast<off_t>(text.size()) && split.feed(text) &&
                       split.finish() == Read::Ok;
    std::lock_guard<std::mutex> guard(snapshot_mutex);
    snapshots[index_of(file)] =
        known ? Snapshot{id, std::move(lines), true, now(), {}} : Snapshot{};
}

bool read_all(int fd, std::string& out) {
    std::array<char, 65536> chunk;
    while (true) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

std::atomic<bool> held{false};

// True (and logged) when writes are held: the change is left undone.
bool held_back(const char* what, File file) {
    if (!held.load()) return false;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING,
           "%s: %s not changed: the adapters' ports are not all identified, so the names its "
           "lines would carry may not be theirs\n",
           what, info(file).name);
    return true;
}

} // namespace

WriteHold::WriteHold(bool hold) : hold_(hold) {
    if (hold_) held.store(true);
}

WriteHold::~WriteHold() {
    if (hold_) held.store(false);
}

bool writes_held() {
    return held.load();
}

void (*before_rename_hook)(File file) = nullptr;

const FileInfo& info(File file) {
    return kFiles[index_of(file)];
}

std::string dir_path() {
    return zota::host_path("/scratch/Zantrix");
}
std::string path(File file) {
    return dir_path() + "/" + info(file).name;
}

std::uint32_t prepare_dir() {
    if (!make_dir(zota::host_path("/scratch"), kScratchMode)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Cannot create the /scratch directory\n");
        return kFailed;
    }
    std::string dir = dir_path();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 0;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s is not a directory\n", dir.c_str());
        return kFailed;
    }
    if (::mkdir(dir.c_str(), kDirMode) != 0 && errno != EEXIST) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Cannot create %s\n", dir.c_str());
        return kFailed;
    }
    return 0;
}

bool exists(File file) {
    zota::UniqueFd dir = open_dir();
    if (!dir) return false;
    struct stat st {};
    return ::fstatat(dir.get(), info(file).name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

Read read_lines(File file, std::vector<std::string>& out) {
    Read r = Read::Failed;
    Lines lines = read_shared(file, &r);
    out.insert(out.end(), lines->begin(), lines->end());
    return r;
}

Lines read_shared(File file, Read* result) {
    Lines lines = std::make_shared<const std::vector<std::string>>();
    zota::UniqueFd dir = open_dir();
    Read r =
        !dir ? (errno == ENOENT ? Read::Missing : Read::Failed) : read_at(dir.get(), file, lines);
    if (result) *result = r;
    return lines;
}

View read_view(File file, const void* kind, const MakeView& make, Read* result) {
    const Lines lines = read_shared(file, result);
    {
        std::lock_guard<std::mutex> lock(snapshot_mutex);
        const Snapshot& s = snapshots[index_of(file)];
        if (s.lines.get() == lines.get())
            for (const auto& [k, v] : s.views)
                if (k == kind) return v;
    }
    View view = make(lines);
    std::lock_guard<std::mutex> lock(snapshot_mutex);
    // Kept only while the reading it was made of is still the file's (a
    // reading that was not kept, or was replaced meanwhile, keeps no view).
    Snapshot& s = snapshots[index_of(file)];
    if (s.lines.get() == lines.get()) {
        auto at = std::find_if(s.views.begin(), s.views.end(),
                               [kind](const auto& v) { return v.first == kind; });
        if (at == s.views.end())
            s.views.emplace_back(kind, view);
        else
            at->second = view;
    }
    return view;
}

std::string_view field(std::string_view line, std::size_t n) {
    if (n == 0) return {};
    while (--n > 0) {
        std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) return {};
        line.remove_prefix(comma + 1);
    }
    return line.substr(0, line.find(','));
}

std::size_t comma_count(std::string_view line) {
    std::size_t n = 0;
    for (char c : line)
        n += c == ',';
    return n;
}

bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool field_ok(std::string_view value) {
    if (value.size() > kMaxField) return false;
    for (unsigned char c : value)
        if (c == ',' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::uint32_t check_fields(std::initializer_list<std::string_view> values) {
    for (std::string_view v : values) {
        if (field_ok(v)) continue;
        zota_set_last_status(
            ZOTA_INVALID_VALUE,
            v.size() > kMaxField
                ? "Invalid value. A value of the saved configuration has at most 255 characters."
                : "Invalid value. A comma, a line break or another control character cannot be "
                  "part of a name, address, CHAP name or secret.");
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "A value refused for the host files\n");
        return ZOTA_INVALID_VALUE;
    }
    return 0;
}

std::uint32_t append_unless(File file, std::string_view line,
                            const std::function<bool(std::string_view)>& duplicate, bool* written) {
    if (written) *written = false;
    if (held_back(__func__, file)) return 0;
    if (prepare_dir() != 0) return update_failed(__func__, file, "no directory for");
    zota::UniqueFd dir = open_dir();
    if (!dir) return update_failed(__func__, file, "cannot open the directory of");
    FileLock lock(file, dir.get());
    lock.name(info(file).name);
    if (!lock.locked()) return update_failed(__func__, file, "Failed to get file lock for");
    if (duplicate) {
        Lines lines;
        Read r = read_at(dir.get(), file, lines);
        if (r == Read::Failed || r == Read::TooLong)
            return update_failed(__func__, file, "cannot read");
        for (const std::string& l : *lines)
            if (duplicate(l)) return 0;
    }
    zota::UniqueFd fd(::openat(dir.get(), info(file).name, O_RDWR | O_APPEND | O_CREAT | kOpenFlags,
                               info(file).mode));
    if (!fd) return update_failed(__func__, file, "cannot open");
    Identity before, after;
    bool known = identify(fd.get(), file, before);
    // An older version left these files 0644; they hold secrets. (Only when
    // it differs: a change of mode is a change of the file to its readers.)
    if (!known || (before.mode & 07777) != info(file).mode) {
        ::fchmod(fd.get(), info(file).mode);
        known = identify(fd.get(), file, before);
    }
    // Without the file's length the append could not be undone.
    if (!known) return update_failed(__func__, file, "cannot examine");
    const bool ended_line = ends_a_line(fd.get(), before);
    // A last line left without its end by a writer that stopped is ended
    // first: the new line then stands whole on its own, and the cut one is
    // the only bad line (the start-up's repair takes it out).
    std::string data;
    data.reserve(line.size() + 1);
    if (!ended_line) data.push_back('\n');
    data.append(line);
    if (!write_all(fd.get(), data) || ::fsync(fd.get()) != 0) {
        // Whole or nothing: a part of a line would make the file unsound.
        if (::ftruncate(fd.get(), before.size) != 0 || ::fsync(fd.get()) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: cannot cut %s back to %lld bytes: %s\n",
                   __func__, info(file).name, static_cast<long long>(before.size),
                   std::strerror(errno));
        forget_snapshot(file);
        return update_failed(__func__, file, "cannot write");
    }
    if (identify(fd.get(), file, after)) {
        note_append(file, before, ended_line, after, line);
    } else {
        std::lock_guard<std::mutex> guard(snapshot_mutex);
        snapshots[index_of(file)] = {};
    }
    if (written) *written = true;
    return 0;
}

std::uint32_t rewrite(File file, const Editor& edit, const Tail& tail, std::size_t* changed) {
    if (changed) *changed = 0;
    if (held_back(__func__, file)) return 0;
    if (prepare_dir() != 0) return update_failed(__func__, file, "no directory for");
    zota::UniqueFd dir = open_dir();
    if (!dir) return update_failed(__func__, file, "cannot open the directory of");
    FileLock lock(file, dir.get());
    lock.name(info(file).temp);
    if (!lock.locked()) return update_failed(__func__, file, "Failed to get a file lock for");

    Lines lines;
    Read r = read_at(dir.get(), file, lines);
    if (r == Read::TooLong) return update_failed(__func__, file, "a line too long in");
    if (r == Read::Failed) return update_failed(__func__, file, "cannot read");

    std::string out;
    std::size_t edits = 0;
    for (const std::string& l : *lines) {
        Edit e = edit(l);
        if (e.kind == Edit::Keep) {
            out += l;
            out += '\n';
            continue;
        }
        ++edits;
        if (e.kind == Edit::Replace) out += e.replacement;
    }
    if (tail) {
        std::string more = tail();
        for (char c : more)
            edits += c == '\n';
        out += more;
    }
    if (edits == 0) return 0;

    auto hook = [file] {
        if (before_rename_hook) before_rename_hook(file);
    };
    if (!replace_whole(dir.get(), info(file).temp, info(file).name, out, info(file).mode, hook)) {
        forget_snapshot(file);
        return update_failed(__func__, file, "cannot write the temporary file of");
    }
    note_rewrite(dir.get(), file, out);
    if (changed) *changed = edits;
    return 0;
}

std::uint32_t repair(File file, const LineFault& fault, Repair* out, const LineFault& unended) {
    *out = {};
    if (held_back(__func__, file)) return 0;
    zota::UniqueFd dir = open_dir();
    if (!dir) return 0; // no directory, no file
    // The writers' lock: a line another process is appending is never
    // taken for a cut one.
    FileLock lock(file, dir.get());
    lock.name(info(file).name);
    if (!lock.locked()) return update_failed(__func__, file, "Failed to get file lock for");
    zota::UniqueFd fd(::openat(dir.get(), info(file).name, O_RDONLY | kOpenFlags));
    if (!fd) return errno == ENOENT ? 0 : update_failed(__func__, file, "cannot open");
    std::string raw;
    if (!read_all(fd.get(), raw)) return update_failed(__func__, file, "cannot read");
    fd.reset();

    std::string kept;
    auto count = [out](const char* why) {
        ++out->dropped;
        for (auto& r : out->reasons)
            if (r.first == why) return void(++r.second);
        out->reasons.emplace_back(why, 1);
    };
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t end = raw.find('\n', at);
        const bool ended = end != std::string::npos;
        const std::string_view line(raw.data() + at, (ended ? end : raw.size()) - at);
        at = ended ? end + 1 : raw.size();
        ++out->lines;
        // A last line without its line end is kept when it is sound (an
        // editor that adds no line end wrote it), and ended when the file is
        // next written; a writer cut short leaves one that is not.
        const char* why = line.size() + 2 > kMaxLine ? "longer than a line can be" : fault(line);
        if (why == nullptr && !ended && unended) why = unended(line);
        if (why != nullptr && !ended) why = "cut short (no line end)";
        if (why != nullptr) {
            count(why);
            continue;
        }
        kept += line;
        kept += '\n';
    }
    if (out->dropped == 0) return 0;

    const std::string bad = std::string(info(file).name) + ".bad";
    const std::string bad_temp = bad + ".tmp";
    if (!replace_whole(dir.get(), bad_temp.c_str(), bad.c_str(), raw, kSecretMode, nullptr))
        return update_failed(__func__, file, "cannot keep a copy of");
    forget_snapshot(file);
    if (!replace_whole(dir.get(), info(file).temp, info(file).name, kept, info(file).mode, nullptr))
        return update_failed(__func__, file, "cannot write the temporary file of");
    return 0;
}

std::uint32_t remove(File file) {
    if (held_back(__func__, file)) return 0;
    zota::UniqueFd dir = open_dir();
    if (!dir) return 0; // no directory, no file
    FileLock lock(file, dir.get());
    lock.name(info(file).name);
    if (!lock.locked()) return update_failed(__func__, file, "Failed to get file lock for");
    if (::unlinkat(dir.get(), info(file).name, 0) != 0 && errno != ENOENT)
        return update_failed(__func__, file, "cannot delete");
    forget_snapshot(file);
    ::fsync(dir.get());
    return 0;
}

void secure(File file) {
    zota::UniqueFd dir = open_dir();
    if (!dir) return;
    zota::UniqueFd fd(::openat(dir.get(), info(file).name, O_RDONLY | kOpenFlags));
    if (fd && ::fchmod(fd.get(), info(file).mode) != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "Failed change the permissions for %s file\n",
               info(file).name);
}

} // namespace zota::files
