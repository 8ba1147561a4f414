// SendTargets portals: savestp.txt, its option lines, and the portals the
// file brings back into the hierarchy at start-up and at each Discovery
// refresh.
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/replay.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/core/validate.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <cstring>

using namespace zota::files;

namespace {

using zota::status::kFailed;
// A saved port above this, an unparsable port, or an address longer than kMaxAddress makes
// make_portal skip the line.
constexpr std::uint32_t kMaxPort = 65535;
constexpr std::size_t kMaxAddress = 15;

// One SendTargets portal as the file sees it.
struct StpContext {
    // Built by context_of. portal is a snapshot of the caches taken at that moment, and options is
    // the SendTargetPortalLoginOptions group.
    zota_node* stp = nullptr;
    zota_node* options = nullptr;
    HbaNames hba;
    Portal portal;
};

// out is filled before the checks, so it may be partly set when false is returned. True requires a
// LogicalHBA ancestor with all three names, plus the options group and its Authentication child.
bool context_of(zota_node* stp, StpContext& out) {
    out.stp = stp;
    out.options = zota::walk::child(stp, "SendTargetPortalLoginOptions");
    out.portal = send_target_portal(stp);
    return hba_names(zota::walk::ancestor(stp, "LogicalHBA"), out.hba) && out.options != nullptr &&
           zota::walk::child(out.options, "Authentication") != nullptr;
}

// Logs the caller's name and records kFailed; every entry point uses it when the nodes do not have
// the expected shape.
std::uint32_t no_node(const char* function) {
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: get node of SendTargetPortalLoginOptions failed\n",
           function);
    return fail_with(kFailed);
}

// A portal's key is fields 1..3 (the HBA) plus field 4 (address) and field 5 (port). MAC and
// options are not compared, so a line with other options still counts as this portal's.
bool portal_line(std::string_view l, const HbaNames& hba, std::string_view address,
                 std::string_view port) {
    return belongs_to(l, hba) && same(field(l, 4), address) && same(field(l, 5), port);
}

// The MAC comes from the portal's cache at write time, not from any earlier line.
std::string line_of(const StpContext& c, const LoginOptions& o) {
    return format(SendTargetPortalLine{c.hba, c.portal.address, c.portal.port,
                                       cached(c.stp, "PortMacAddress"), o});
}

// format does not check its fields, so this must pass before a line is written. It returns the
// first non-zero status, checking address, port and MAC, then each option in file order.
std::uint32_t check_line_fields(const StpContext& c, const LoginOptions& o) {
    if (std::uint32_t s =
            check_fields({c.portal.address, c.portal.port, cached(c.stp, "PortMacAddress")});
        s != 0)
        return s;
    for (const std::string& v : o)
        if (std::uint32_t s = check_fields({v}); s != 0) return s;
    return 0;
}

// Makes one SendTargetPortal from its saved line, bound to AddSendTargetPortal
// so that a replay makes it again. 0 made, 1 skipped (logged), 2 a node the
// schema always builds is missing.
std::uint32_t make_portal(zota_node* discovery, const SendTargetPortalLine& line) {
    // The port is parsed once. The portal's cache later receives the parsed number's decimal form,
    // not the saved text.
    auto port = parse_number(line.port, kMaxPort);
    if (line.address.size() > kMaxAddress || !port ||
        zota_validate_ip(line.address.c_str()) != ZOTA_VALID) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Saved SendTargets portal %s:%s skipped: invalid\n",
               line.address.c_str(), line.port.c_str());
        return 1;
    }
    zota_params params = {};
    // The copy writes no terminator; it relies on params being zeroed and on the address length
    // cap.
    std::memcpy(params[0], line.address.data(), line.address.size());
    std::snprintf(params[1], kParamBytes, "%u", *port);
    // Created through the AddSendTargetPortal action node, so the portal is tied to that action
    // for replay.
    zota_node* action = internal_get_node(discovery, "AddSendTargetPortal", NODE_ACTION);
    zota_node* stp = initialize_SendTargetPortal(discovery, discovery, action, &params);
    if (stp == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "Saved SendTargets portal %s:%u skipped: it cannot be created\n",
               line.address.c_str(), *port);
        return 1;
    }
    // These caches are set after creation. The MAC can come only from the saved line.
    set_cached(stp, "IPAddress", line.address);
    set_cached(stp, "PortNumber", std::to_string(*port));
    set_cached(stp, "PortMacAddress", line.mac);
    zota_node* options = zota::walk::child(stp, "SendTargetPortalLoginOptions");
    // The new portal is deleted before 2 is returned, so no portal is left without options.
    if (options == nullptr || zota::walk::child(options, "Authentication") == nullptr) {
        delete_node(stp);
        return 2;
    }
    // A value outside its list: the portal is shown and marked, its options
    // not applied and no CHAP recorded for replay.
    if (!apply_saved_options(options, line.options, OptionSource::SendTargetPortal, "savestp.txt",
                             line.address + ":" + line.port))
        return 0;
    // A replay of the hierarchy configures the same CHAP on the portal.
    backend_chap_persistence(nullptr, stp, nullptr);
    return 0;
}

// Makes every portal of the logical HBA's lines that the Discovery node
// lacks. 1 when a node the schema always builds is missing.
std::uint32_t make_missing_portals(zota_node* discovery, const HbaNames& hba,
                                   const std::vector<std::string>& lines) {
    // Lines of other HBAs are ignored. A portal the Discovery node already has is kept as it is,
    // and its options are not reloaded from the line. An unparsable port falls through to
    // make_portal, which logs and skips it.
    for (const std::string& l : lines) {
        if (!belongs_to(l, hba)) continue;
        SendTargetPortalLine line = parse_stp_line(l);
        auto port = parse_number(line.port, kMaxPort);
        if (port && check_for_stp_in_ZOTA(discovery, line.address.c_str(), *port)) continue;
        // Stops at the first missing node; portals already made remain.
        if (make_portal(discovery, line) == 2) return no_node(__func__);
    }
    return 0;
}

} // namespace

std::uint32_t zota_restore_send_target_portals(zota_node* lhba) {
    HbaNames hba;
    zota_node* discovery = zota::walk::child(lhba, "Discovery");
    // Proceeds unless the file is Missing, even after a failed or partial read, using whatever
    // lines were obtained.
    if (!hba_names(lhba, hba) || discovery == nullptr) return no_node(__func__);
    std::vector<std::string> lines;
    if (read_lines(File::SendTargetPortals, lines) == Read::Missing) return 0;
    return make_missing_portals(discovery, hba, lines);
}

std::uint32_t add_stp_into_file(zota_node* stp) {
    StpContext c;
    // The line is built from the group's current options and cached address, port and MAC. Its key
    // is the same one delete and store use.
    if (!context_of(stp, c)) return no_node(__func__);
    LoginOptions o;
    read_login_options(c.options, o);
    if (std::uint32_t s = check_line_fields(c, o); s != 0) return s;
    return append_unless(File::SendTargetPortals, line_of(c, o), [&](std::string_view l) {
        return portal_line(l, c.hba, c.portal.address, c.portal.port);
    });
}

// The editor returns Drop for every line with the key, not only the first.
std::uint32_t delete_STP_FromFile(zota_node* stp) {
    StpContext c;
    if (!context_of(stp, c)) return no_node(__func__);
    return rewrite(File::SendTargetPortals, [&](std::string_view l) {
        return portal_line(l, c.hba, c.portal.address, c.portal.port) ? Edit{Edit::Drop, {}}
                                                                      : Edit{};
    });
}

std::uint32_t get_stploginoptions(zota_node* stp) {
    StpContext c;
    if (!context_of(stp, c)) return no_node(__func__);
    std::vector<std::string> lines;
    // The read result is ignored: an unreadable file ends in the not-found failure below. Only the
    // first matching line is applied.
    read_lines(File::SendTargetPortals, lines);
    for (const std::string& l : lines) {
        if (!portal_line(l, c.hba, c.portal.address, c.portal.port)) continue;
        if (!apply_saved_options(c.options, parse_stp_line(l).options,
                                 OptionSource::SendTargetPortal, "savestp.txt",
                                 c.portal.address + ":" + c.portal.port)) {
            // Not null here, because apply_saved_options has just recorded the reason for this
            // group.
            return fail_with(kFailed, saved_options_fault(c.options)->c_str());
        }
        return 0;
    }
    return fail_with(kFailed, "The saved login options of the SendTargets portal were not found.");
}

std::uint32_t set_stploginoptions(zota_node* stp, const char* property, const char* value) {
    StpContext c;
    if (!context_of(stp, c)) return no_node(__func__);
    LoginOptions o;
    if (std::uint32_t s = options_with(c.options, property, value, o); s != 0) return s;
    // The whole line is rewritten from the current options with one slot changed.
    return store_stploginoptions(stp, o);
}

std::uint32_t store_stploginoptions(zota_node* stp, const LoginOptions& o) {
    StpContext c;
    if (!context_of(stp, c)) return no_node(__func__);
    // The fields are checked before the file is touched, so a value that cannot be stored leaves
    // the file unchanged.
    if (std::uint32_t s = check_line_fields(c, o); s != 0) return s;
    std::string line = line_of(c, o);
    bool replaced = false;
    Editor edit = [&](std::string_view l) {
        // Only the first matching line is replaced; any later duplicates are passed through
        // unchanged.
        if (replaced || !portal_line(l, c.hba, c.portal.address, c.portal.port)) return Edit{};
        replaced = true;
        return Edit{Edit::Replace, line};
    };
    const std::uint32_t s =
        rewrite(File::SendTargetPortals, edit, [&] { return replaced ? std::string() : line; });
    if (s == 0) clear_saved_options_fault(c.options); // the refused line is replaced
    return s;
}

bool check_for_duplicate_stp_in_file(zota_node* lhba, const char* address, std::uint32_t port) {
    HbaNames hba;
    // False for a node that is not a logical HBA or for a null address. The port is compared as
    // std::to_string text.
    if (!hba_names(lhba, hba) || address == nullptr) return false;
    std::string p = std::to_string(port);
    std::vector<std::string> lines;
    read_lines(File::SendTargetPortals, lines);
    for (const std::string& l : lines)
        if (portal_line(l, hba, address, p)) return true;
    return false;
}

bool check_for_stp_in_ZOTA(zota_node* discovery, const char* address, std::uint32_t port) {
    if (address == nullptr) return false;
    std::string p = std::to_string(port);
    // Looks only at the hierarchy caches; the file is not read.
    for (zota_node* stp : zota::walk::instances(discovery, "SendTargetPortal")) {
        Portal portal = send_target_portal(stp);
        if (same(portal.address, address) && same(portal.port, p)) return true;
    }
    return false;
}

std::uint32_t group_Discovery(zota_node* discovery) {
    HbaNames hba;
    // The Discovery node's parent must be the logical HBA.
    if (!hba_names(discovery ? discovery->parent : nullptr, hba)) return no_node(__func__);
    std::vector<std::string> lines;
    Read r = read_lines(File::SendTargetPortals, lines);
    // A Missing file passes this check with no lines, so every portal under this Discovery node is
    // then deleted.
    if (r == Read::Failed || r == Read::TooLong) {
        // Deleting portals on a file we could not read would lose them.
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: savestp.txt cannot be read\n", __func__);
        return fail_with(kFailed);
    }
    for (zota_node* stp : zota::walk::instances(discovery, "SendTargetPortal")) {
        Portal portal = send_target_portal(stp);
        bool saved = false;
        for (const std::string& l : lines)
            saved = saved || portal_line(l, hba, portal.address, portal.port);
        // A failed delete is logged and the loop goes on to the next portal.
        if (!saved && delete_node(stp) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: SendTargetPortal %s:%s not deleted\n",
                   __func__, portal.address.c_str(), portal.port.c_str());
    }
    // After the removals, the portals the file lists are recreated, so the node ends up matching
    // the file for this HBA.
    return make_missing_portals(discovery, hba, lines);
}

void zota_register_host_file_handlers() {
    // Registered by name, so group_Discovery runs as the refresh handler for the Discovery group.
    zota_register_refresh_handler("group_Discovery", group_Discovery);
}
