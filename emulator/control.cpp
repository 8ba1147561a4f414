// The control channel: live changes and fault injection, one text line per
// command, and the host files that mirror the fixture.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "emulator/firmware.h"

namespace kxemu {
namespace {

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool to_uint(const std::string& s, unsigned max, unsigned& out) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v > max)
        return false;
    out = v;
    return true;
}

void make_dirs(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
}

void write_file(const std::string& path, const std::string& text) {
    make_dirs(path);
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << text;
    }
    std::rename(tmp.c_str(), path.c_str());
}

constexpr const char* kHelp =
    "ok commands:\n"
    "  force SUB OP STATUS ADDL   answer opcode OP of subsystem SUB with this status\n"
    "  unforce SUB OP             answer it normally again\n"
    "  fail-next N [STATUS [ADDL]]  fail the next N commands (default status 1, addl 0)\n"
    "  eio N                      the next N pass-through requests fail with EIO\n"
    "  delay MS                   hold every pass-through request MS milliseconds\n"
    "  nic-ports N|all            show only the first N NIC functions\n"
    "  set POINTER JSON           change a fixture value (JSON pointer, JSON value)\n"
    "  after N COMMAND...         run COMMAND after N more pass-through requests\n"
    "  reset                      drop every fault and schedule, erase the flash store\n"
    "  stats                      commands served so far\n"
    "  dump                       the fixture as it stands\n";

// Whether name is one of the commands that kHelp lists. `after` schedules
// only what the channel would run, so a misspelt command is refused at once
// instead of being dropped silently when it falls due.
bool is_command(std::string_view name) {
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
    std::lock_guard lock(mutex_);
    return control_locked(line);
}

void Firmware::run_scheduled() {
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
    if (w.empty() || w[0] == "help")
        return kHelp;
    const std::string& cmd = w[0];
    unsigned a = 0, b = 0, c = 0, d = 0;
    auto bad = [&](const char* usage) { return std::string("error usage: ") + usage + "\n"; };

    if (cmd == "force") {
        if (w.size() != 5 || !to_uint(w[1], 255, a) || !to_uint(w[2], 255, b) ||
            !to_uint(w[3], 255, c) || !to_uint(w[4], 255, d))
            return bad("force SUB OP STATUS ADDL");
        faults_.forced[{static_cast<int>(a), static_cast<int>(b)}] = {
            static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
        return "ok\n";
    }
    if (cmd == "unforce") {
        if (w.size() != 3 || !to_uint(w[1], 255, a) || !to_uint(w[2], 255, b))
            return bad("unforce SUB OP");
        faults_.forced.erase({static_cast<int>(a), static_cast<int>(b)});
        return "ok\n";
    }
    if (cmd == "fail-next") {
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
        if (w.size() != 2 || !to_uint(w[1], 1u << 20, a))
            return bad("eio N");
        faults_.eio_next = a;
        return "ok\n";
    }
    if (cmd == "delay") {
        if (w.size() != 2 || !to_uint(w[1], 60000, a))
            return bad("delay MS");
        faults_.delay_ms = a;
        return "ok\n";
    }
    if (cmd == "nic-ports") {
        std::size_t total = 0;
        for (const Adapter& ad : fx_.adapters)
            total += ad.nic.size();
        if (w.size() == 2 && w[1] == "all") {
            faults_.nic_limit.reset();
            return "ok\n";
        }
        if (w.size() != 2 || !to_uint(w[1], 1024, a))
            return bad("nic-ports N|all");
        if (a > total)
            return "error the fixture has only " + std::to_string(total) + " NIC functions\n";
        faults_.nic_limit = a;
        return "ok\n";
    }
    if (cmd == "set") {
        if (w.size() < 3)
            return bad("set POINTER JSON");
        std::string value(line.substr(line.find(w[1]) + w[1].size()));
        try {
            check_fixture_pointer(w[1]);
            nlohmann::json doc = doc_;
            doc[nlohmann::json::json_pointer(w[1])] = parse_fixture_text(value, "value");
            reload(std::move(doc));
        } catch (const std::exception& e) {
            return std::string("error ") + e.what() + "\n";
        }
        write_host_files();
        return "ok\n";
    }
    if (cmd == "after") {
        if (w.size() < 3 || !to_uint(w[1], 1u << 20, a) || a == 0 || !is_command(w[2]))
            return bad("after N COMMAND...");
        std::string rest(line.substr(line.find(w[2], line.find(w[1]) + w[1].size())));
        faults_.after.emplace_back(a, rest);
        return "ok\n";
    }
    if (cmd == "reset") {
        faults_ = Faults{};
        flash_.clear();
        return "ok\n";
    }
    if (cmd == "stats")
        return "ok commands " + std::to_string(served_) + "\n";
    if (cmd == "dump")
        return "ok " + doc_.dump() + "\n";
    return "error unknown command \"" + cmd + "\" (try help)\n";
}

void Firmware::write_host_files() {
    std::ostringstream esx;
    esx << "/system/uuid = \"00000000-0000-0000-0000-000000000000\"\n";
    for (const Adapter& a : fx_.adapters)
        for (const NicFunction& n : a.nic) {
            char key[32];
            std::snprintf(key, sizeof key, "%03d:%02d.%d", a.bus, a.device, n.function);
            esx << "/device/" << key << "/vmkname = \"" << n.ifname << "\"\n";
            esx << "/device/" << key << "/owner = \"vmkernel\"\n";
        }
    write_file(root_ + "/etc/vmware/esx.conf", esx.str());
    write_file(root_ + "/etc/issue.net", fx_.host.issue_net + "\n");
    std::string banner = root_ + "/etc/banner";
    if (fx_.host.banner)
        write_file(banner, fx_.host.issue_net + "\n");
    else
        std::remove(banner.c_str());
    std::string release = root_ + "/etc/vmware-release";
    if (!fx_.host.vmware_release.empty())
        write_file(release, fx_.host.vmware_release + "\n");
    else
        std::remove(release.c_str());
}

} // namespace kxemu
