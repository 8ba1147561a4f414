// zotactl sessions: every iSCSI session of the host in one table, what an
// operator otherwise walks the tree target by target to find.
#include "tools/zotactl/commands.h"
#include "tools/zotactl/library.h"
#include "tools/zotactl/output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zotactl {
namespace {

// Table cells with empty text print as "-", while JSON keeps them as "".
struct SessionRow {
    std::string path; // the session's group
    std::string adapter, instance, target, portal, state, isid, header_digest, data_digest;
};

// The portal and digests are the leading connection's: what it logged in
// to and negotiated.
SessionRow read_row(const Node& korvex, const Node& lhba, const std::string& target,
                    const Node& session) {
    // The adapter column is the Korvex group's own name and the instance column is the logical
    // HBA's full path. The portal and digests stay empty until a connection fills them.
    SessionRow r{
        session.path,           korvex.name, lhba.path, target, "", value(session, "SessionStatus"),
        value(session, "ISID"), "",          ""};
    auto connections = instances(session, "Connection");
    // A session with no Connection group keeps an empty portal and digests, shown as "-".
    if (connections.empty()) return r;
    const Node& c = connections.front();
    std::string ip = value(c, "DestinationIPAddress"), port = value(c, "DestinationPortNumber");
    // The portal is left empty when the connection has no destination address, whatever its port.
    if (!ip.empty()) r.portal = ip + ":" + port;
    if (auto negotiated = child(c, "ConnectionNegotiatedLoginOptions")) {
        r.header_digest = value(*negotiated, "HeaderDigest");
        r.data_digest = value(*negotiated, "DataDigest");
    }
    return r;
}

std::vector<SessionRow> read_sessions() {
    std::vector<SessionRow> rows;
    Node root{0, 0, Kind::Group, "", "ROOT"};
    // The walk follows the schema's nesting from adapter to physical iSCSI HBA, logical HBA,
    // target and session. Rows come out in that order, and NIC physical HBAs are not walked.
    for (const Node& korvex : instances(root, "Korvex"))
        for (const Node& phba : instances(korvex, "iSCSIPhysicalHBA"))
            for (const Node& lhba : instances(phba, "LogicalHBA"))
                for (const Node& target : instances(lhba, "Target")) {
                    // Sessions made or ended by another process show too.
                    ZOTA_refresh_group(target.tag);
                    // Read once per target after its refresh and shared by every session row below
                    // it.
                    const std::string name = value(target, "TargetISCSIName");
                    for (const Node& session : instances(target, "Session"))
                        rows.push_back(read_row(korvex, lhba, name, session));
                }
    return rows;
}

std::string or_dash(const std::string& v) {
    return v.empty() ? "-" : v;
}

} // namespace

int cmd_sessions(const Options& o, const std::vector<std::string>& args) {
    // Arguments are refused, since the command always covers the whole host.
    if (!args.empty()) return usage_error("sessions takes no path; it lists every session");
    const std::vector<SessionRow> rows = read_sessions();
    // JSON output gives every field as read, without the "-" placeholders of the table.
    if (o.json) {
        Json doc = Json::array();
        for (const SessionRow& r : rows)
            doc.push_back({{"path", r.path},
                           {"adapter", r.adapter},
                           {"instance", r.instance},
                           {"target", r.target},
                           {"portal", r.portal},
                           {"state", r.state},
                           {"isid", r.isid},
                           {"header_digest", r.header_digest},
                           {"data_digest", r.data_digest}});
        print_json(doc);
        return kExitOk;
    }
    const std::vector<std::string> head{"ADAPTER", "INSTANCE", "TARGET", "PORTAL",
                                        "STATE",   "ISID",     "DIGESTS"};
    std::vector<std::vector<std::string>> table{head};
    for (const SessionRow& r : rows)
        table.push_back({r.adapter, r.instance, or_dash(r.target), or_dash(r.portal),
                         or_dash(r.state), or_dash(r.isid),
                         or_dash(r.header_digest) + "/" + or_dash(r.data_digest)});
    // Cells are made printable before widths are measured, so columns line up as printed.
    for (auto& row : table)
        for (std::string& cell : row)
            cell = printable(cell); // measured as shown
    std::vector<std::size_t> width(head.size(), 0);
    for (const auto& row : table)
        for (std::size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    for (const auto& row : table) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += i + 1 == row.size() ? row[i] : pad(row[i], width[i]) + "  ";
        std::printf("%s\n", line.c_str());
    }
    // The header line is still printed when there are no sessions, with a note after it.
    if (rows.empty()) std::printf("no sessions\n");
    return kExitOk;
}

} // namespace zotactl
