/*
 * Turns one HostSample into Prometheus text and can store it in a file as a whole. render_metrics
 * fills a fixed set of families, each a metric name with its type and help. It walks sessions,
 * instances, adapters and ports in turn, then prints every family's HELP and TYPE lines followed
 * by its samples. sample_line formats each series, with label values escaped by escape_label.
 * write_atomically puts the result in place through a temporary file and a rename.
 */
#include "tools/zotactl/metrics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zotactl {
namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

// One metric family; samples holds each series' label set and value text, in the order
// render_metrics adds them.
struct Family {
    Family(const char* n, const char* t, const char* h) : name(n), type(t), help(h) {}
    const char* name;
    const char* type; // "counter" or "gauge"
    const char* help;
    std::vector<std::pair<Labels, std::string>> samples;
};

// Example: name zota_port_link_up, labels {adapter "a", port "1"} and value "1" give
// zota_port_link_up{adapter="a",port="1"} 1 followed by a newline. With no labels, the braces are
// left out.
std::string sample_line(const char* name, const Labels& labels, const std::string& value) {
    std::string line = name;
    if (!labels.empty()) {
        line += '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i) line += ',';
            line += std::string(labels[i].first) + "=\"" + escape_label(labels[i].second) + '"';
        }
        line += '}';
    }
    return line + ' ' + value + '\n';
}

// The labels always come in the order adapter, port, instance; session_labels appends target and
// session so that each session's series stays distinct.
Labels instance_labels(const Place& p) {
    return {{"adapter", p.adapter}, {"port", p.port}, {"instance", p.instance_name}};
}

Labels session_labels(const SessionSample& s) {
    Labels l = instance_labels(s.place);
    l.emplace_back("target", s.target);
    l.emplace_back("session", s.isid);
    return l;
}

std::string num(std::uint64_t v) {
    return std::to_string(v);
}

} // namespace

std::string escape_label(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string render_metrics(const HostSample& host) {
    Family tx{"zota_session_tx_bytes_total", "counter", "Data octets the session transmitted."};
    Family rx{"zota_session_rx_bytes_total", "counter", "Data octets the session received."};
    Family cmd{"zota_session_command_pdus_total", "counter", "Command PDUs the session sent."};
    Family rsp{"zota_session_response_pdus_total", "counter",
               "Response PDUs the session received."};
    Family sdig{"zota_session_digest_errors_total", "counter",
                "PDUs the session received with a digest error."};
    Family stmo{"zota_session_connection_timeouts_total", "counter",
                "Connections of the session that timed out."};
    Family open{"zota_session_open", "gauge", "1 when the session is open, else 0."};
    Family idig{"zota_instance_digest_errors_total", "counter",
                "Session digest errors on the iSCSI instance (logical HBA)."};
    Family itmo{"zota_instance_connection_timeouts_total", "counter",
                "Session connection timeouts on the iSCSI instance."};
    Family ilog{"zota_instance_login_failures_total", "counter",
                "Failed logins of the iSCSI instance."};
    Family isess{"zota_instance_sessions", "gauge", "Sessions of the iSCSI instance."};
    Family ainfo{"zota_adapter_info", "gauge",
                 "Always 1; the adapter's model, serial number and firmware as labels."};
    Family awork{"zota_adapter_firmware_working", "gauge",
                 "1 when the adapter's firmware status is \"Working\", else 0."};
    Family atemp{"zota_adapter_temperature_celsius", "gauge", "The adapter's die temperature."};
    Family plink{"zota_port_link_up", "gauge", "1 when the port's link is up, else 0."};

    for (const SessionSample& s : host.reading.sessions) {
        Labels l = session_labels(s);
        // The open gauge is written for every session, but the counters only when they were read.
        // A session whose counters failed has no counter series rather than a false 0.
        open.samples.emplace_back(l, s.status == "Open" ? "1" : "0");
        if (!s.counters_read) continue;
        tx.samples.emplace_back(l, num(s.counters.tx_octets));
        rx.samples.emplace_back(l, num(s.counters.rx_octets));
        cmd.samples.emplace_back(l, num(s.counters.cmd_pdus));
        rsp.samples.emplace_back(l, num(s.counters.rsp_pdus));
        sdig.samples.emplace_back(l, num(s.counters.digest_errors));
        stmo.samples.emplace_back(l, num(s.counters.cxn_timeouts));
    }
    for (const InstanceSample& i : host.reading.instances) {
        Labels l = instance_labels(i.place);
        // A session counts toward an instance when its instance path equals the instance's; the
        // bool comparison adds 1 or 0.
        std::uint64_t sessions = 0;
        for (const SessionSample& s : host.reading.sessions)
            sessions += s.place.instance == i.place.instance;
        isess.samples.emplace_back(l, num(sessions));
        // The session gauge above is kept even when the instance's own counters could not be read.
        if (!i.counters_read) continue;
        idig.samples.emplace_back(l, num(i.digest_errors));
        itmo.samples.emplace_back(l, num(i.cxn_timeouts));
        ilog.samples.emplace_back(l, num(i.login_failures));
    }
    for (const AdapterSample& a : host.adapters) {
        Labels l{{"adapter", a.path}};
        // The info series carries the descriptive fields as labels, and its value is always "1".
        ainfo.samples.emplace_back(Labels{{"adapter", a.path},
                                          {"model", a.model},
                                          {"serial", a.serial},
                                          {"firmware", a.active_firmware}},
                                   "1");
        // An unknown firmware status writes no sample; any known status other than "Working" gives
        // 0.
        if (!a.firmware_status.empty())
            awork.samples.emplace_back(l, a.firmware_status == "Working" ? "1" : "0");
        // Only an all-digit temperature is exported: "45" is kept, while "45.5", "-3" and "N/A"
        // are dropped. The empty check is needed because find_first_not_of on an empty string also
        // returns npos.
        if (!a.temperature.empty() &&
            a.temperature.find_first_not_of("0123456789") == std::string::npos)
            atemp.samples.emplace_back(l, a.temperature);
    }
    // A link text other than exactly "Up" or "Down" writes no sample.
    for (const PortSample& p : host.ports)
        if (p.link == "Up" || p.link == "Down")
            plink.samples.emplace_back(Labels{{"adapter", p.adapter}, {"port", p.number}},
                                       p.link == "Up" ? "1" : "0");

    std::string out;
    // Families are printed in this fixed order, and each gets its HELP and TYPE lines even when it
    // has no samples.
    for (const Family* f : {&tx, &rx, &cmd, &rsp, &sdig, &stmo, &open, &idig, &itmo, &ilog, &isess,
                            &ainfo, &awork, &atemp, &plink}) {
        out += std::string("# HELP ") + f->name + ' ' + f->help + '\n';
        out += std::string("# TYPE ") + f->name + ' ' + f->type + '\n';
        for (const auto& [labels, value] : f->samples)
            out += sample_line(f->name, labels, value);
    }
    return out;
}

std::string write_atomically(const std::string& path, const std::string& text) {
    // The temporary sits beside path so the rename stays within one filesystem; the pid in its
    // name keeps concurrent runs from sharing it.
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    // O_NOFOLLOW refuses a symbolic link at the temporary name; mode 0644 is still narrowed by the
    // umask.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return "cannot create " + tmp + ": " + std::strerror(errno);
    std::string_view rest = text;
    std::string err;
    // Loops over short writes and retries on EINTR until the whole text is written.
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = "cannot write " + tmp + ": " + std::strerror(errno);
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // fsync comes before the rename, so the name never points at content that is not yet on disk.
    if (err.empty() && ::fsync(fd) != 0) err = "cannot write " + tmp + ": " + std::strerror(errno);
    // A close failure is recorded only when nothing failed earlier, so the first error is the one
    // reported.
    if (::close(fd) != 0 && err.empty()) err = "cannot write " + tmp + ": " + std::strerror(errno);
    if (err.empty() && std::rename(tmp.c_str(), path.c_str()) != 0)
        err = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
    // On any failure the temporary is removed and the file at path is left as it was.
    if (!err.empty()) ::unlink(tmp.c_str());
    return err;
}

} // namespace zotactl
