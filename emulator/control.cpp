// The control channel: live changes and fault injection, one text line per
// command, and the host files that mirror the fixture.
#include "common/unique_fd.h"
#include "emulator/firmware.h"
#include "emulator/session_lookup.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kxemu {
namespace {

// The line is split on whitespace, so runs of spaces and tabs collapse; set, add and after take
// their trailing text from the raw line instead.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The whole string must be digits: from_chars stops at a sign, space or letter, so "-1", "+5", "
// 7", "12x" and empty text fail, as do values past unsigned or above max (e.g. "256" with max
// 255). out is untouched on failure, so a caller's default survives.
bool to_uint(const std::string& s, unsigned max, unsigned& out) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
    out = v;
    return true;
}

// errno is read at the call, so each caller builds the message before any later system call can
// overwrite it.
std::string errno_text(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Each ancestor directory of path is created by cutting the path at every slash after the first
// character; the last component is left to the caller. Example: "/r/etc/x" makes "/r", then
// "/r/etc"; directories that already exist are accepted.
std::string make_dirs(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/' && ::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST)
            return errno_text("cannot create", path.substr(0, i));
    return {};
}

// Replaces a host file whole: a reader sees the old text or the new one.
// Every failure is reported; a failed write leaves no temporary behind.
std::string write_file(const std::string& path, const std::string& text) {
    if (std::string err = make_dirs(path); !err.empty()) return err;
    // The temporary sits beside the target, on the same file system, so the closing rename
    // replaces the file in one step. O_TRUNC drops what an earlier failed run left, and O_NOFOLLOW
    // refuses a symbolic link at the temporary's name.
    std::string tmp = path + ".tmp";
    zota::UniqueFd fd(
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return errno_text("cannot create", tmp);
    std::string_view rest = text;
    // write may take only part of the text; the loop advances by what went out and retries on
    // EINTR, while a return of 0 is treated as a failure.
    while (!rest.empty()) {
        ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before unlink, whose own errno would otherwise replace the
            // write error; the close and rename failures below keep the same order.
            std::string err = errno_text("cannot write", tmp);
            ::unlink(tmp.c_str());
            return err;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // release() hands the descriptor over so UniqueFd does not close it again; close is checked
    // because a write error may only show there.
    if (::close(fd.release()) != 0) {
        std::string err = errno_text("cannot write", tmp);
        ::unlink(tmp.c_str());
        return err;
    }
    // On failure the temporary is removed and the old file at path stays as it was.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = errno_text("cannot rename " + tmp + " to", path);
        ::unlink(tmp.c_str());
        return err;
    }
    return {};
}

std::string remove_file(const std::string& path) {
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_text("cannot remove", path);
    return {};
}

// The help text doubles as the command list: is_command reads each line that starts with a newline
// and two spaces. The first line begins with "ok", as every success answer does.
constexpr const char* kHelp =
    "ok commands:\n"
    "  force SUB OP STATUS ADDL   answer opcode OP of subsystem SUB with this status\n"
    "  unforce SUB OP             answer it normally again\n"
    "  fail-next N [STATUS [ADDL]]  fail the next N commands (default status 1, addl 0)\n"
    "  eio N                      the next N pass-through requests fail with EIO\n"
    "  delay MS                   hold every pass-through request MS milliseconds\n"
    "  nic-ports N|all            show only the first N NIC functions\n"
    "  nic-device ok|closed|mute  the NIC device node opens, refuses to open (ENXIO), or\n"
    "                             opens but fails the chip information request (EIO)\n"
    "  set POINTER JSON           change a fixture value (JSON pointer, JSON value)\n"
    "  add POINTER JSON           insert into the array at POINTER (\"/-\" at the end appends)\n"
    "  drop POINTER               remove the array element or object field at POINTER\n"
    "  bump POINTER [N]           add N (default 1) to the counter at POINTER\n"
    "  find-session HANDLE        the JSON pointer of the session with this handle\n"
    "  find-target ID [DOMAIN]    the JSON pointers of the targets with this ID\n"
    "  after N COMMAND...         run COMMAND after N more pass-through requests\n"
    "  reset                      drop every fault and schedule, erase the flash store\n"
    "  stats                      commands served so far\n"
    "  log [clear]                latest commands: SUB OP ADAPTER iscsi|nic FN PORT DOMAIN\n"
    "  dump                       the fixture as it stands\n";

// Whether name is one of the commands that kHelp lists. `after` schedules
// only what the channel would run, so a misspelt command is refused at once
// instead of being dropped silently when it falls due.
bool is_command(std::string_view name) {
    // Each "\n  " starts a candidate whose name runs to the next space. Continuation lines are
    // indented further, so their name is empty and never matches a word from words(); "help" is
    // not listed, so "after 1 help" is refused.
    std::string_view help(kHelp);
    for (auto at = help.find("\n  "); at != std::string_view::npos;
         at = help.find("\n  ", at + 1)) {
        std::string_view line = help.substr(at + 3);
        if (line.substr(0, line.find(' ')) == name) return true;
    }
    return false;
}

} // namespace

std::string Firmware::control(std::string_view line) {
    // mutex_ serialises this channel with anything else that takes it; control_locked does the
    // work under the lock.
    std::lock_guard lock(mutex_);
    return control_locked(line);
}

void Firmware::run_scheduled() {
    // Each call lowers every counter by one. Due entries are taken out first and run only after
    // the loop, since a due "after" or "reset" changes faults_.after. Example: "after 2 X" runs X
    // on the second call. control_locked is called here without taking mutex_.
    std::vector<std::string> due;
    for (auto it = faults_.after.begin(); it != faults_.after.end();) {
        if (--it->first == 0) {
            due.push_back(it->second);
            it = faults_.after.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::string& c : due)
        control_locked(c);
}

std::string Firmware::control_locked(std::string_view line) {
    auto w = words(line);
    // No words, or "help", answers with the command list.
    if (w.empty() || w[0] == "help") return kHelp;
    const std::string& cmd = w[0];
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Every usage error has this form, and nothing changes when one is returned.
    auto bad = [&](const char* usage) { return std::string("error usage: ") + usage + "\n"; };

    if (cmd == "force") {
        if (w.size() != 5 || !to_uint(w[1], 255, a) || !to_uint(w[2], 255, b) ||
            !to_uint(w[3], 255, c) || !to_uint(w[4], 255, d))
            return bad("force SUB OP STATUS ADDL");
        // One forced answer per subsystem and opcode; forcing it again replaces the earlier status
        // pair.
        faults_.forced[{static_cast<int>(a), static_cast<int>(b)}] = {static_cast<std::uint8_t>(c),
                                                                      static_cast<std::uint8_t>(d)};
        return "ok\n";
    }
    if (cmd == "unforce") {
        if (w.size() != 3 || !to_uint(w[1], 255, a) || !to_uint(w[2], 255, b))
            return bad("unforce SUB OP");
        faults_.forced.erase({static_cast<int>(a), static_cast<int>(b)});
        return "ok\n";
    }
    if (cmd == "fail-next") {
        // The defaults go in before parsing, since to_uint leaves them alone when STATUS or ADDL
        // is missing. A new count replaces the remaining one instead of adding to it.
        c = 1;
        d = 0;
        if (w.size() < 2 || w.size() > 4 || !to_uint(w[1], 1u << 20, a) ||
            (w.size() > 2 && !to_uint(w[2], 255, c)) || (w.size() > 3 && !to_uint(w[3], 255, d)))
            return bad("fail-next N [STATUS [ADDL]]");
        faults_.fail_next = a;
        faults_.fail_status = static_cast<std::uint8_t>(c);
        faults_.fail_additional = static_cast<std::uint8_t>(d);
        return "ok\n";
    }
    if (cmd == "eio") {
        if (w.size() != 2 || !to_uint(w[1], 1u << 20, a)) return bad("eio N");
        faults_.eio_next = a;
        return "ok\n";
    }
    if (cmd == "delay") {
        // The delay is at most 60000 ms, and a new value replaces the old.
        if (w.size() != 2 || !to_uint(w[1], 60000, a)) return bad("delay MS");
        faults_.delay_ms = a;
        return "ok\n";
    }
    if (cmd == "nic-ports") {
        // The bound counts the NIC functions of all adapters; N may be 0, and "all" clears the
        // limit.
        std::size_t total = 0;
        for (const Adapter& ad : fx_.adapters)
            total += ad.nic.size();
        if (w.size() == 2 && w[1] == "all") {
            faults_.nic_limit.reset();
            return "ok\n";
        }
        if (w.size() != 2 || !to_uint(w[1], 1024, a)) return bad("nic-ports N|all");
        if (a > total)
            return "error the fixture has only " + std::to_string(total) + " NIC functions\n";
        faults_.nic_limit = a;
        return "ok\n";
    }
    if (cmd == "nic-device") {
        using enum Faults::NicDevice;
        if (w.size() != 2 || (w[1] != "ok" && w[1] != "closed" && w[1] != "mute"))
            return bad("nic-device ok|closed|mute");
        faults_.nic_device = w[1] == "ok" ? Ok : w[1] == "closed" ? Closed : Mute;
        return "ok\n";
    }
    if (cmd == "set" || cmd == "add") {
        if (w.size() < 3) return bad(cmd == "set" ? "set POINTER JSON" : "add POINTER JSON");
        // The value is the raw rest of the line after the pointer, so JSON with spaces survives.
        // It is parsed inside the edit, so a syntax error comes back through change() as an
        // "error" answer.
        std::string value(line.substr(line.find(w[1]) + w[1].size()));
        return change(w[1], [&](nlohmann::json& doc, const nlohmann::json::json_pointer& at) {
            nlohmann::json v = parse_fixture_text(value, "value");
            if (cmd == "set") {
                doc[at] = std::move(v);
                return;
            }
            // add needs an array as the parent. "-" appends; otherwise the index runs from 0 to
            // the array's size, e.g. 3 on a three-element array appends and 4 is refused.
            nlohmann::json& parent = doc.at(at.parent_pointer());
            if (!parent.is_array()) throw std::invalid_argument("add needs an array at " + w[1]);
            if (at.back() == "-") {
                parent.push_back(std::move(v));
                return;
            }
            unsigned i = 0;
            if (!to_uint(at.back(), static_cast<unsigned>(parent.size()), i))
                throw std::invalid_argument("no position " + at.back() + " in that array");
            parent.insert(parent.begin() + i, std::move(v));
        });
    }
    if (cmd == "drop") {
        if (w.size() != 2) return bad("drop POINTER");
        return change(w[1], [&](nlohmann::json& doc, const nlohmann::json::json_pointer& at) {
            doc.at(at); // throws when there is nothing to drop
            nlohmann::json& parent = doc.at(at.parent_pointer());
            // An array element is dropped by index, an object field by key.
            if (parent.is_array())
                parent.erase(static_cast<std::size_t>(std::stoul(at.back())));
            else
                parent.erase(at.back());
        });
    }
    if (cmd == "bump") {
        if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && !to_uint(w[2], 0xFFFFFFFFu, a)))
            return bad("bump POINTER [N]");
        // The step is at most 0xFFFFFFFF and is added in 64 bits; only unsigned numbers count as
        // counters, so a negative or fractional value is refused.
        std::uint64_t by = w.size() == 3 ? a : 1;
        return change(w[1], [&](nlohmann::json& doc, const nlohmann::json::json_pointer& at) {
            nlohmann::json& v = doc.at(at);
            if (!v.is_number_unsigned()) throw std::invalid_argument(w[1] + " is not a counter");
            v = v.get<std::uint64_t>() + by; // the fixture check bounds the result
        });
    }
    if (cmd == "find-session") {
        if (w.size() != 2 || !to_uint(w[1], 0xFFFFFFFFu, a)) return bad("find-session HANDLE");
        // The first match wins, scanning adapters, functions and logical HBAs in order; the
        // session's index is its offset in that HBA's sessions vector.
        for (std::size_t i = 0; i < fx_.adapters.size(); ++i)
            for (std::size_t f = 0; f < fx_.adapters[i].iscsi.size(); ++f) {
                auto& lhbas = fx_.adapters[i].iscsi[f].logical_hbas;
                for (std::size_t l = 0; l < lhbas.size(); ++l)
                    if (const Session* s = find_session(lhbas[l], a))
                        return "ok /adapters/" + std::to_string(i) + "/iscsi_functions/" +
                               std::to_string(f) + "/logical_hbas/" + std::to_string(l) +
                               "/sessions/" + std::to_string(s - lhbas[l].sessions.data()) + "\n";
            }
        return "error no session has handle " + w[1] + "\n";
    }
    if (cmd == "find-target") {
        // DOMAIN is a logical HBA index of at most 31; without it every logical HBA is searched.
        // Every match is listed, each pointer after a space.
        if (w.size() < 2 || w.size() > 3 || !to_uint(w[1], 0xFFFFFFFFu, a) ||
            (w.size() == 3 && !to_uint(w[2], 31, b)))
            return bad("find-target ID [DOMAIN]");
        std::string out;
        for (std::size_t i = 0; i < fx_.adapters.size(); ++i)
            for (std::size_t f = 0; f < fx_.adapters[i].iscsi.size(); ++f) {
                auto& lhbas = fx_.adapters[i].iscsi[f].logical_hbas;
                for (std::size_t l = 0; l < lhbas.size(); ++l)
                    for (std::size_t t = 0; t < lhbas[l].targets.size(); ++t)
                        if (lhbas[l].targets[t].id == a && (w.size() < 3 || l == b))
                            out += " /adapters/" + std::to_string(i) + "/iscsi_functions/" +
                                   std::to_string(f) + "/logical_hbas/" + std::to_string(l) +
                                   "/targets/" + std::to_string(t);
            }
        if (out.empty()) return "error no target has ID " + w[1] + "\n";
        return "ok" + out + "\n";
    }
    if (cmd == "after") {
        // The count must be at least 1 and the command word must be one that kHelp lists. The
        // stored text starts at that word in the raw line, found after the count, so the arguments
        // keep their spacing; "after 3 force 2 5 1 0" stores "force 2 5 1 0" with count 3.
        if (w.size() < 3 || !to_uint(w[1], 1u << 20, a) || a == 0 || !is_command(w[2]))
            return bad("after N COMMAND...");
        std::string rest(line.substr(line.find(w[2], line.find(w[1]) + w[1].size())));
        faults_.after.emplace_back(a, rest);
        return "ok\n";
    }
    if (cmd == "reset") {
        // Faults{} drops the forced answers, pending failures, EIO count, delay, NIC settings and
        // schedule at once, and the flash store is emptied; the fixture document and the command
        // log stay.
        faults_ = Faults{};
        flash_.clear();
        return "ok\n";
    }
    if (cmd == "log") {
        if (w.size() == 2 && w[1] == "clear") {
            addressed_.clear();
            return "ok\n";
        }
        if (w.size() != 1) return bad("log [clear]");
        // The first line gives the entry count; each entry follows on its own line in the field
        // order that kHelp gives.
        std::string out = "ok " + std::to_string(addressed_.size()) + "\n";
        for (const Addressed& x : addressed_)
            out += std::to_string(x.subsystem) + " " + std::to_string(x.opcode) + " " +
                   std::to_string(x.adapter) + (x.nic ? " nic " : " iscsi ") +
                   std::to_string(x.function) + " " + std::to_string(x.port_number) + " " +
                   std::to_string(x.domain) + "\n";
        return out;
    }
    if (cmd == "stats") return "ok commands " + std::to_string(served_) + "\n";
    // The whole document is written on one line, as doc_ stands after every recorded or live
    // change.
    if (cmd == "dump") return "ok " + doc_.dump() + "\n";
    return "error unknown command \"" + cmd + "\" (try help)\n";
}

// The edit works on a copy of doc_, so a bad pointer or a failing edit leaves doc_ untouched; any
// exception, reload's included, becomes an "error" answer with its text. The host files are
// written only after reload returns, and if that write fails the change still stands and the
// answer says so.
std::string Firmware::change(const std::string& pointer, const Edit& edit) {
    try {
        check_fixture_pointer(pointer);
        nlohmann::json doc = doc_;
        edit(doc, nlohmann::json::json_pointer(pointer));
        reload(std::move(doc));
    } catch (const std::exception& e) {
        return std::string("error ") + e.what() + "\n";
    }
    if (std::string err = write_host_files(); !err.empty())
        return "error the firmware took the change but the host files are stale: " + err + "\n";
    return "ok\n";
}

std::string Firmware::write_host_files() {
    // esx.conf holds one vmkname and owner pair per NIC function, keyed by bus, device and
    // function as "%03d:%02d.%d"; bus 3, device 0, function 1 gives "003:00.1".
    std::ostringstream esx;
    esx << "/system/uuid = \"00000000-0000-0000-0000-000000000000\"\n";
    for (const Adapter& a : fx_.adapters)
        for (const NicFunction& n : a.nic) {
            char key[32];
            std::snprintf(key, sizeof key, "%03d:%02d.%d", a.bus, a.device, n.function);
            esx << "/device/" << key << "/vmkname = \"" << n.ifname << "\"\n";
            esx << "/device/" << key << "/owner = \"vmkernel\"\n";
        }
    std::string err = write_file(root_ + "/etc/vmware/esx.conf", esx.str());
    // The files are written in turn and the first failure stops the rest, so its message is the
    // one reported.
    if (err.empty()) err = write_file(root_ + "/etc/issue.net", fx_.host.issue_net + "\n");
    std::string banner = root_ + "/etc/banner";
    // The banner and release files exist only while the fixture asks for them; otherwise they are
    // removed, and a file that is already missing is no error.
    if (err.empty())
        err = fx_.host.banner ? write_file(banner, fx_.host.issue_net + "\n") : remove_file(banner);
    std::string release = root_ + "/etc/vmware-release";
    if (err.empty())
        err = fx_.host.vmware_release.empty() ? remove_file(release)
                                              : write_file(release, fx_.host.vmware_release + "\n");
    return err;
}

} // namespace kxemu
