// zotactl stats, metrics and status: live throughput and error rates, the
// counters for a metrics scraper, and a health summary with an exit status.
#include "tools/zotactl/commands.h"
#include "tools/zotactl/library.h"
#include "tools/zotactl/metrics.h"
#include "tools/zotactl/output.h"
#include "tools/zotactl/readings.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace zotactl {
namespace {

// Set by the SIGINT and SIGTERM handlers that cmd_stats installs; pause and the stats loop poll
// it.
volatile std::sig_atomic_t interrupted = 0;

// Reads within this window of a group's fetch are served by that fetch: one
// reading costs one fetch per group, not one per property.
constexpr std::uint32_t kReadingWindowMs = 500;

// One decimal place, so 1234.56 becomes "1234.6".
std::string fixed(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

// Text at or beyond width is returned whole, so a long value pushes later columns right instead of
// being cut.
std::string rjust(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The widths match the header that table prints. The login column is filled only for instance rows
// and left blank for target and session rows.
std::string row(const std::string& name, const Rates& r, bool logins) {
    return pad(name, 44) + rjust(fixed(r.tx_bytes), 13) + rjust(fixed(r.rx_bytes), 13) +
           rjust(fixed(r.cmd_pdus), 9) + rjust(fixed(r.rsp_pdus), 9) +
           rjust(std::to_string(r.digest_errors), 7) + rjust(std::to_string(r.cxn_timeouts), 8) +
           rjust(logins ? std::to_string(r.login_failures) : "", 7) + "\n";
}

// Each instance row is followed by its targets indented two spaces and their sessions indented
// four; started and ended sessions are listed after all instances.
std::string table(const Interval& iv) {
    std::string out = "interval " + fixed(iv.seconds) + " s; bytes and PDUs per second, " +
                      "errors in the interval\n";
    out += pad("INSTANCE / TARGET / SESSION", 44) + rjust("TX B/s", 13) + rjust("RX B/s", 13) +
           rjust("CMD/s", 9) + rjust("RSP/s", 9) + rjust("DIGEST", 7) + rjust("TIMEOUT", 8) +
           rjust("LOGIN", 7) + "\n";
    for (const InstanceRates& i : iv.instances) {
        out += row(i.place.adapter + " port " + i.place.port + " " + i.place.instance_name, i.rates,
                   true);
        for (const TargetRates& t : i.targets) {
            out += row("  " + t.name, t.rates, false);
            for (const SessionRates& s : t.sessions)
                out += row("    " + s.isid + " (" + s.status + ")", s.rates, false);
        }
    }
    for (const std::string& s : iv.started)
        out += "new session (rates from the next interval): " + s + "\n";
    for (const std::string& s : iv.ended)
        out += "ended session: " + s + "\n";
    return out;
}

// Login failures are left out here; interval_json adds them to instance objects only.
Json rates_json(const Rates& r) {
    return Json{{"tx_bytes_per_second", r.tx_bytes},     {"rx_bytes_per_second", r.rx_bytes},
                {"command_pdus_per_second", r.cmd_pdus}, {"response_pdus_per_second", r.rsp_pdus},
                {"digest_errors", r.digest_errors},      {"connection_timeouts", r.cxn_timeouts}};
}

// The same tree as table, but each instance carries its instance path where the text shows
// instance_name.
Json interval_json(const Interval& iv) {
    Json instances = Json::array();
    for (const InstanceRates& i : iv.instances) {
        Json targets = Json::array();
        for (const TargetRates& t : i.targets) {
            Json sessions = Json::array();
            for (const SessionRates& s : t.sessions) {
                Json js = rates_json(s.rates);
                js["session"] = s.isid;
                js["status"] = s.status;
                sessions.push_back(js);
            }
            Json jt = rates_json(t.rates);
            jt["target"] = t.name;
            jt["sessions"] = sessions;
            targets.push_back(jt);
        }
        Json ji = rates_json(i.rates);
        ji["login_failures"] = i.rates.login_failures;
        ji["adapter"] = i.place.adapter;
        ji["port"] = i.place.port;
        ji["instance"] = i.place.instance;
        ji["targets"] = targets;
        instances.push_back(ji);
    }
    return Json{{"interval_seconds", iv.seconds},
                {"instances", instances},
                {"started", iv.started},
                {"ended", iv.ended}};
}

// Sleeps the interval in short steps, so an interrupt ends it at once.
void pause(double seconds) {
    // The 50 ms steps bound how long an interrupt waits before the loop notices it.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!interrupted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The adapter's failure time (seconds since 1970) as UTC; other texts as
// they are.
std::string utc(const std::string& seconds) {
    // Only a positive whole number converts. Texts such as "", "0", "-5", "12x" or "abc", or a
    // failed gmtime_r or strftime, return the input unchanged.
    char* end = nullptr;
    long long v = std::strtoll(seconds.c_str(), &end, 10);
    std::time_t t = static_cast<std::time_t>(v);
    std::tm tm{};
    char text[32];
    if (seconds.empty() || *end != '\0' || v <= 0 || ::gmtime_r(&t, &tm) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
        return seconds;
    return text;
}

// A case-insensitive substring test: "Login Failed" and "FAILED" count, "Open" does not.
bool failed_session(const std::string& status) {
    std::string lower;
    for (char c : status)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("fail") != std::string::npos;
}

// The host's state as the library's start-up found it: a driver that cannot
// be reached and an adapter that cannot be read are faults, an empty host is
// not.
bool unhealthy(const HostState& h) {
    // A state the library did not report (known false) is never unhealthy; neither is an empty
    // host.
    return h.known &&
           (h.state == ZOTA_HOST_DRIVER_UNREACHABLE || h.state == ZOTA_HOST_ADAPTER_UNREADABLE);
}

// JSON puts the problems list, the host state and the adapter tree in one document. Text prints
// the adapter lines, then either "health: OK" or one PROBLEM line each. Any problem exits with
// kExitUnhealthy.
int print_health(const Options& o, const HostState& found, const std::vector<std::string>& problems,
                 std::string text, const Json& adapters) {
    if (o.json) {
        Json host{{"state", found.known ? host_state_name(found.state) : "unknown"},
                  {"reason", found.reason}};
        print_json(Json{{"healthy", problems.empty()},
                        {"problems", problems},
                        {"host", host},
                        {"adapters", adapters}});
    } else {
        if (adapters.empty())
            text += found.known && found.state == ZOTA_HOST_NO_ADAPTERS
                        ? "no adapters on this host\n"
                        : "no adapters\n";
        std::fputs(text.c_str(), stdout);
        if (problems.empty()) std::puts("health: OK");
        for (const std::string& p : problems)
            std::printf("health: PROBLEM %s\n", printable(p).c_str());
    }
    return problems.empty() ? kExitOk : kExitUnhealthy;
}

} // namespace

// Takes a first reading, then on each pass pauses, rereads with refresh, computes rates between
// the previous and current readings and prints them. Without --watch it prints a single interval.
int cmd_stats(const Options& o, const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error("stats takes no path; it shows every instance");
    ZOTA_set_read_coherence(kReadingWindowMs);
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    bool terminal = ::isatty(STDOUT_FILENO) == 1;
    // This reading is taken before any pause, so the first interval has a starting point.
    Reading before = read_host(false, false).reading;
    do {
        pause(o.interval);
        if (interrupted) break;
        // The refresh ends the read window too: every reading is fresh.
        Reading now = read_host(true, false).reading;
        Interval iv = compute_rates(before, now);
        if (o.json) {
            // The dump has no indent, so each interval is one line and a watched JSON stream is
            // one document per line.
            std::string line =
                interval_json(iv).dump(-1, ' ', false, Json::error_handler_t::replace);
            std::printf("%s\n", line.c_str());
        } else {
            // Clearing only on a terminal keeps escape sequences out of piped or redirected
            // output.
            if (o.watch && terminal) std::fputs("\033[H\033[2J", stdout); // redraw in place
            std::fputs(table(iv).c_str(), stdout);
        }
        std::fflush(stdout);
        // The current reading becomes the next interval's start, so successive intervals follow on
        // without a gap.
        before = std::move(now);
    } while (o.watch && !interrupted);
    return kExitOk;
}

// Without --output the text goes to stdout; with it, the file is replaced whole, and a write
// failure exits as kExitFailed.
int cmd_metrics(const Options& o, const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error("metrics takes no path; it exports every instance");
    ZOTA_set_read_coherence(kReadingWindowMs);
    std::string text = render_metrics(read_host(false, true));
    if (o.output.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return kExitOk;
    }
    std::string err = write_atomically(o.output, text);
    if (!err.empty()) return report_general(o, err, kStatusFailed, kExitFailed);
    return kExitOk;
}

// Collects problems as it builds the report. They are the host state, a firmware status other than
// Working, a dead controller, a failed session, saved login options not applied, and a link down
// while sessions are configured.
int cmd_status(const Options& o, const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error("status takes no path; it shows the whole host");
    ZOTA_set_read_coherence(kReadingWindowMs);
    HostSample host = read_host(false, true);
    const HostState found = host_state();
    std::vector<std::string> problems;
    if (unhealthy(found))
        problems.push_back(std::string(host_state_name(found.state)) + ": " + found.reason);
    Json adapters = Json::array();
    std::string text;
    // An empty field is shown as "unknown" in text; JSON keeps the empty string.
    auto shown = [](const std::string& v) { return v.empty() ? std::string("unknown") : v; };
    for (const AdapterSample& a : host.adapters) {
        if (!a.firmware_status.empty() && a.firmware_status != "Working")
            problems.push_back(a.path + ": firmware status " + a.firmware_status);
        if (a.controller_status == "Dead") problems.push_back(a.path + ": controller dead");
        // The firmware and controller checks above run first, so an adapter with unread fields can
        // still add problems; its ports are then skipped.
        if (!a.not_read.empty()) {
            text += a.path + "  not read: " + a.not_read + "\n";
            adapters.push_back({{"adapter", a.path}, {"not_read", a.not_read}});
            continue;
        }
        text += a.path + "  " + shown(a.model) + "  serial " + shown(a.serial) + "\n";
        text += "  firmware " + shown(a.active_firmware) + " (flash " + shown(a.flash_firmware) +
                ", BIOS " + shown(a.bios) + ", boot code " + shown(a.boot_code) + ")\n";
        bool degrees = !a.temperature.empty() &&
                       a.temperature.find_first_not_of("0123456789") == std::string::npos;
        text += "  status " + shown(a.firmware_status) + ", temperature " +
                (degrees ? a.temperature + " C" : shown(a.temperature)) + "\n";
        Json ports = Json::array();
        // Ports belong to the adapter whose path their adapter field names.
        for (const PortSample& p : host.ports) {
            if (p.adapter != a.path) continue;
            if (!p.not_read.empty()) {
                text += "  port (" + p.path + "): not read: " + p.not_read + "\n";
                ports.push_back({{"path", p.path}, {"not_read", p.not_read}});
                continue;
            }
            std::size_t sessions = 0, not_logged_in = 0, failed = 0;
            Json instances = Json::array();
            std::string lines;
            for (const InstanceSample& i : host.reading.instances) {
                // rfind at position 0 is a prefix test. An instance "a/p1/i0" belongs to port
                // "a/p1", and the trailing "/" keeps port "a/p1" from claiming "a/p10/i0".
                if (i.place.instance.rfind(p.path + "/", 0) != 0) continue;
                std::size_t n = 0, down = 0;
                for (const SessionSample& s : host.reading.sessions) {
                    if (s.place.instance != i.place.instance) continue;
                    ++n;
                    // A session that is not Open counts as not logged in; only a status containing
                    // "fail" also counts as failed and becomes a problem.
                    if (s.status != "Open") ++down;
                    if (failed_session(s.status)) {
                        ++failed;
                        problems.push_back(i.place.instance + ": session " + s.isid + " to " +
                                           s.target + " " + s.status);
                    }
                }
                sessions += n;
                not_logged_in += down;
                lines += "    " + i.place.instance_name + "  " + shown(i.initiator_name) + "  " +
                         std::to_string(n) + " sessions, " + std::to_string(down) +
                         " not logged in\n";
                // The last-failure line appears only when a target is recorded; its time goes
                // through utc.
                if (!i.last_failure_target.empty())
                    lines += "      last login failure: " + i.last_failure_type + " to " +
                             i.last_failure_target + " at " + utc(i.last_failure_time) + "\n";
                Json flagged = Json::array();
                for (const auto& f : i.flagged_options) {
                    lines += "      saved login options not applied: " + printable(f.why) + "\n";
                    problems.push_back(f.group + ": saved login options not applied: " + f.why);
                    flagged.push_back({{"group", f.group}, {"why", f.why}});
                }
                instances.push_back({{"instance", i.place.instance},
                                     {"initiator_name", i.initiator_name},
                                     {"sessions", n},
                                     {"not_logged_in", down},
                                     {"last_login_failure",
                                      {{"time", i.last_failure_time},
                                       {"target", i.last_failure_target},
                                       {"type", i.last_failure_type}}},
                                     {"saved_options_not_applied", flagged}});
            }
            // strcasecmp matches "down" in any case, and a down link counts as a problem only when
            // the port has sessions.
            if (::strcasecmp(p.link.c_str(), "Down") == 0 && sessions > 0)
                problems.push_back(p.path + ": link down with " + std::to_string(sessions) +
                                   " sessions configured");
            text += "  port " + shown(p.number) + " (" + p.path + "): link " + shown(p.link) +
                    ", speed " + shown(p.speed) + "\n" + lines;
            ports.push_back({{"port", p.number},
                             {"path", p.path},
                             {"link", p.link},
                             {"speed", p.speed},
                             {"failed_sessions", failed},
                             {"instances", instances}});
        }
        adapters.push_back({{"adapter", a.path},
                            {"model", a.model},
                            {"serial", a.serial},
                            {"active_firmware", a.active_firmware},
                            {"flash_firmware", a.flash_firmware},
                            {"bios", a.bios},
                            {"boot_code", a.boot_code},
                            {"firmware_status", a.firmware_status},
                            {"temperature", a.temperature},
                            {"ports", ports}});
    }
    return print_health(o, found, problems, text, adapters);
}

// The library failure is always listed as a problem, so this path always exits unhealthy. An empty
// message reads "Failed". No adapters are shown.
int cmd_status_without_library(const Options& o) {
    const HostState found = host_state();
    Status s = last_status();
    std::vector<std::string> problems{"the library did not start: " +
                                      (s.message.empty() ? std::string("Failed") : s.message)};
    if (unhealthy(found))
        problems.push_back(std::string(host_state_name(found.state)) + ": " + found.reason);
    return print_health(o, found, problems, "", Json::array());
}

} // namespace zotactl
