/*
 * Computes per-interval figures from two counter readings. counter_delta turns two raw values of a
 * counter into a movement that survives a wrap. compute_rates matches instances by instance path
 * and sessions by SessionSample::key across the readings. It turns session octet and PDU movements
 * into per-second rates grouped by target and summed per instance, while error counts stay plain
 * counts for the interval. Sessions found in only one reading are listed by target and ISID
 * instead.
 */
#include "tools/zotactl/rates.h"

#include <map>

namespace zotactl {

std::uint64_t counter_delta(std::uint64_t before, std::uint64_t after, unsigned bits) {
    // The shift is skipped at 64 bits, where it would be undefined. With 32 bits, before
    // 0xFFFFFFF0 and after 0x10 give (0x10 - 0xFFFFFFF0) & 0xFFFFFFFF = 0x20, a move of 32 across
    // the wrap.
    std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    return (after - before) & mask;
}

// Sums every field, so a target's Rates can be built up from its sessions.
void Rates::add(const Rates& o) {
    tx_bytes += o.tx_bytes;
    rx_bytes += o.rx_bytes;
    cmd_pdus += o.cmd_pdus;
    rsp_pdus += o.rsp_pdus;
    digest_errors += o.digest_errors;
    cxn_timeouts += o.cxn_timeouts;
    login_failures += o.login_failures;
}

namespace {

Rates session_rates(const SessionCounters& a, const SessionCounters& b, double seconds) {
    Rates r;
    // Octets and PDUs are divided by the interval to give per-second figures; digest and timeout
    // errors stay as counts.
    r.tx_bytes = static_cast<double>(counter_delta(a.tx_octets, b.tx_octets, 64)) / seconds;
    r.rx_bytes = static_cast<double>(counter_delta(a.rx_octets, b.rx_octets, 64)) / seconds;
    r.cmd_pdus = static_cast<double>(counter_delta(a.cmd_pdus, b.cmd_pdus, 32)) / seconds;
    r.rsp_pdus = static_cast<double>(counter_delta(a.rsp_pdus, b.rsp_pdus, 32)) / seconds;
    r.digest_errors = counter_delta(a.digest_errors, b.digest_errors, 32);
    r.cxn_timeouts = counter_delta(a.cxn_timeouts, b.cxn_timeouts, 32);
    return r;
}

std::string who(const SessionSample& s) {
    return s.target + " " + s.isid;
}

} // namespace

Interval compute_rates(const Reading& a, const Reading& b) {
    Interval out;
    out.seconds = b.seconds - a.seconds;
    if (out.seconds <= 0) out.seconds = 1e-9; // never divide by nothing
    // Earlier samples are indexed by identity, so a change of order between readings cannot pair
    // the wrong ones.
    std::map<std::string, const SessionSample*> before;
    for (const SessionSample& s : a.sessions)
        before[s.key()] = &s;
    std::map<std::string, const InstanceSample*> instances_before;
    for (const InstanceSample& i : a.instances)
        instances_before[i.place.instance] = &i;

    for (const InstanceSample& inst : b.instances) {
        InstanceRates ir;
        ir.place = inst.place;
        auto was = instances_before.find(inst.place.instance);
        // Instance error counts move only when both readings parsed the counters. Otherwise they
        // stay 0, as they do for an instance new in b.
        if (was != instances_before.end() && was->second->counters_read && inst.counters_read) {
            const InstanceSample& o = *was->second;
            ir.rates.digest_errors = counter_delta(o.digest_errors, inst.digest_errors, 32);
            ir.rates.cxn_timeouts = counter_delta(o.cxn_timeouts, inst.cxn_timeouts, 32);
            ir.rates.login_failures = counter_delta(o.login_failures, inst.login_failures, 32);
        }
        for (const SessionSample& s : b.sessions) {
            if (s.place.instance != inst.place.instance) continue;
            auto prev = before.find(s.key());
            // A session absent from a has no baseline and is only listed as started.
            if (prev == before.end()) {
                out.started.push_back(who(s));
                continue;
            }
            TargetRates* t = nullptr;
            // Sessions are grouped under their target name by linear search. The pointer is taken
            // after any push_back, so no reallocation can invalidate it before use.
            for (TargetRates& x : ir.targets)
                if (x.name == s.target) t = &x;
            if (t == nullptr) {
                ir.targets.push_back({s.target, {}, {}});
                t = &ir.targets.back();
            }
            SessionRates sr{s.isid, s.status, {}};
            // A session whose counters could not be read in either reading still appears, with
            // zero rates.
            if (prev->second->counters_read && s.counters_read)
                sr.rates = session_rates(prev->second->counters, s.counters, out.seconds);
            t->rates.add(sr.rates);
            t->sessions.push_back(sr);
        }
        for (const TargetRates& t : ir.targets) {
            // The instance's throughput is the sum of its targets'; its error fields come only
            // from its own counters above.
            ir.rates.tx_bytes += t.rates.tx_bytes;
            ir.rates.rx_bytes += t.rates.rx_bytes;
            ir.rates.cmd_pdus += t.rates.cmd_pdus;
            ir.rates.rsp_pdus += t.rates.rsp_pdus;
        }
        out.instances.push_back(std::move(ir));
    }
    std::map<std::string, bool> now;
    for (const SessionSample& s : b.sessions)
        now[s.key()] = true;
    // Sessions in a that are missing from b are listed as ended.
    for (const SessionSample& s : a.sessions)
        if (!now.count(s.key())) out.ended.push_back(who(s));
    return out;
}

} // namespace zotactl
