// bench-static-subagent: the baseline of the walk benchmark. A minimal AgentX
// sub-agent that serves a fixed list of varbinds (read from a file) under the
// two subtrees the real agent registers, so a walk through the same master
// costs everything but our agent's own work.
//
//   bench-static-subagent AGENTX_SOCKET VARBIND_FILE
//
// VARBIND_FILE holds the lines of a numeric walk as the Net-SNMP tools print
// them with -On -Ox -Ot (".1.3... = TYPE: value"), in any order.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

namespace {

// One served varbind: its full OID, its ASN type, and its value as raw bytes.
struct Cell {
    std::vector<oid> name;
    u_char type = 0;
    std::vector<u_char> bytes; // the value as snmp_set_var_typed_value takes it
};

std::vector<Cell> cells;
// Set by the SIGTERM handler; the main loop checks it between its one-second waits.
volatile std::sig_atomic_t stop = 0;

// Empty parts are skipped, so the leading dot of ".1.3.6" yields just 1, 3, 6.
std::vector<oid> parse_oid(const std::string& text) {
    std::vector<oid> out;
    std::stringstream ss(text);
    for (std::string part; std::getline(ss, part, '.');)
        if (!part.empty()) out.push_back(std::strtoul(part.c_str(), nullptr, 10));
    return out;
}

template <typename T> std::vector<u_char> raw(const T& v) {
    // The value's own bytes in host order: that is the form in which Net-SNMP takes integers,
    // counters and OIDs through a pointer.
    const auto* p = reinterpret_cast<const u_char*>(&v);
    return {p, p + sizeof v};
}

bool parse_line(const std::string& line, Cell& c) {
    auto eq = line.find(" = ");
    if (line.empty() || line[0] != '.' || eq == std::string::npos) return false;
    c.name = parse_oid(line.substr(0, eq));
    std::string rest = line.substr(eq + 3);
    // An empty string prints as "" and is served as an OCTET STRING with no bytes.
    if (rest == "\"\"") {
        c.type = ASN_OCTET_STR;
        return true;
    }
    auto colon = rest.find(':');
    if (colon == std::string::npos) {
        // -Ot prints TimeTicks as the bare number, with no type before it.
        if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return false;
        c.type = ASN_TIMETICKS;
        c.bytes = raw(std::strtoul(rest.c_str(), nullptr, 10));
        return true;
    }
    std::string type = rest.substr(0, colon);
    std::string value = rest.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // Both are read as hex bytes separated by blanks; "0A 1F" gives 0x0A and 0x1F. Reading stops
    // at the first token that is not hex.
    if (type == "Hex-STRING" || type == "STRING") {
        c.type = ASN_OCTET_STR;
        std::stringstream hex(value);
        for (unsigned b; hex >> std::hex >> b;)
            c.bytes.push_back(static_cast<u_char>(b));
    } else if (type == "OID") {
        c.type = ASN_OBJECT_ID;
        // Each sub-identifier is appended as the bytes of one oid, so the value is an array of
        // oid.
        for (oid id : parse_oid(value)) {
            auto b = raw(id);
            c.bytes.insert(c.bytes.end(), b.begin(), b.end());
        }
    } else if (type == "Counter64") {
        c.type = ASN_COUNTER64;
        unsigned long long v = std::strtoull(value.c_str(), nullptr, 10);
        counter64 c64{};
        // The 64-bit value is split into two 32-bit halves; for example, 2^32 + 5 gives high 1 and
        // low 5.
        c64.high = static_cast<u_long>(v >> 32);
        c64.low = static_cast<u_long>(v & 0xFFFFFFFFu);
        c.bytes = raw(c64);
    } else {
        static const std::pair<const char*, u_char> kNumbers[] = {
            {"INTEGER", ASN_INTEGER}, {"Counter32", ASN_COUNTER}, {"Gauge32", ASN_GAUGE}};
        auto it = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                               [&](const auto& k) { return type == k.first; });
        // Any other type makes the line one that cannot be served, and load reports it.
        if (it == std::end(kNumbers)) return false;
        c.type = it->second;
        // INTEGER, Counter32 and Gauge32 are all stored as a long.
        long v = std::strtol(value.c_str(), nullptr, 10);
        c.bytes = raw(v);
    }
    return true;
}

bool load(const char* path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Cell c;
        if (parse_line(line, c)) {
            cells.push_back(std::move(c));
        } else if (!cells.empty() && cells.back().type == ASN_OCTET_STR && !line.empty() &&
                   line[0] != '.') {
            // A line that fails to parse and has no leading dot, coming after a string cell,
            // carries more of that string's hex bytes.
            std::stringstream hex(line); // a long hex string goes on over lines
            for (unsigned b; hex >> std::hex >> b;)
                cells.back().bytes.push_back(static_cast<u_char>(b));
        } else if (!line.empty() && line[0] == '.') {
            // A varbind the baseline cannot serve would make it look cheaper.
            std::fprintf(stderr, "bench-static-subagent: cannot serve %s\n", line.c_str());
            // One line that cannot be served fails the whole load, and main exits with status 1.
            return false;
        }
    }
    // Sorting by OID order lets handler binary-search the cells. Duplicates are kept, and
    // lower_bound finds the first of them.
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        return snmp_oid_compare(a.name.data(), a.name.size(), b.name.data(), b.name.size()) < 0;
    });
    return true;
}

int handler(netsnmp_mib_handler*, netsnmp_handler_registration*,
            netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
    for (netsnmp_request_info* r = requests; r; r = r->next) {
        netsnmp_variable_list* vb = r->requestvb;
        auto less = [](const Cell& c, const netsnmp_variable_list* v) {
            return snmp_oid_compare(c.name.data(), c.name.size(), v->name, v->name_length) < 0;
        };
        // it points at the first cell whose name is at or after the requested one.
        auto it = std::lower_bound(cells.begin(), cells.end(), vb, less);
        if (reqinfo->mode == MODE_GET) {
            // A GET needs an exact match; otherwise the request gets noSuchInstance.
            if (it == cells.end() ||
                snmp_oid_compare(it->name.data(), it->name.size(), vb->name, vb->name_length)) {
                netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
                continue;
            }
        } else {
            // GETNEXT wants the cell strictly after the name. On an exact match it steps one
            // further; a name that falls between cells already points at the next one.
            if (it != cells.end() &&
                !snmp_oid_compare(it->name.data(), it->name.size(), vb->name, vb->name_length))
                ++it;
            if (it == cells.end()) continue; // the master moves on past this subtree
            snmp_set_var_objid(vb, it->name.data(), it->name.size());
        }
        // Both modes answer with the found cell's type and bytes; for GETNEXT, the name was
        // replaced just above.
        snmp_set_var_typed_value(vb, it->type, it->bytes.data(), it->bytes.size());
    }
    return SNMP_ERR_NOERROR;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-static-subagent AGENTX_SOCKET VARBIND_FILE\n");
        return 2;
    }
    // An empty file, or a load that failed, ends with status 1 before any AgentX work starts.
    if (!load(argv[2]) || cells.empty()) {
        std::fprintf(stderr, "bench-static-subagent: no varbinds to serve in %s\n", argv[2]);
        return 1;
    }
    ::setenv("MIBS", "", 1);
    // The sub-agent role makes it connect to the master over the given AgentX socket instead of
    // listening itself.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, argv[1]);
    init_agent("benchstatic");
    // Both roots are registered read-only with the same handler, which answers from the one sorted
    // list whichever root a request falls under.
    for (oid mib : {141u, 142u}) {
        const oid root[] = {1, 3, 6, 1, 2, 1, mib};
        netsnmp_register_handler(netsnmp_create_handler_registration(
            mib == 141 ? "ipsAuth" : "iscsi", handler, root, OID_LENGTH(root), HANDLER_CAN_RONLY));
    }
    init_snmp("benchstatic");
    std::signal(SIGTERM, [](int) { stop = 1; });
    // Each pass waits at most one second, so SIGTERM ends the loop within about a second.
    while (!stop)
        agent_check_and_process(1);
    snmp_shutdown("benchstatic");
    return 0;
}
