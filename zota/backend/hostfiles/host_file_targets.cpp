// Saved targets: the target and session lines of savetgt.txt, their
// removals, duplicate checks and option rewrites.
#include "zota/backend/hostfiles/host_file_gather.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/core/validate.h"

#include <cctype>
#include <memory>
#include <unordered_map>
#include <unordered_set>

using namespace zota::files;

namespace {

using zota::status::kFailed;

std::uint32_t no_node(const char* function, const char* what) {
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: get node of %s failed\n", function, what);
    return fail_with(kFailed);
}

std::string initiator_name(zota_node* lhba) {
    return cached(zota::walk::child(lhba, "InitiatoriSCSIName"), "InitiatoriSCSIName");
}

// Fields 1..6 of a line: the logical HBA, the target name, the portal.
bool portal_line(std::string_view l, const HbaNames& hba, std::string_view name,
                 std::string_view address, std::string_view port) {
    return belongs_to(l, hba) && same(field(l, 4), name) && same(field(l, 5), address) &&
           same(field(l, 6), port);
}

bool target_line_of(std::string_view l, const HbaNames& hba, std::string_view name) {
    return belongs_to(l, hba) && same(field(l, 4), name) && field(l, 7).empty();
}

std::uint32_t check_line(const TargetLine& t) {
    if (std::uint32_t s = check_fields(
            {t.target_name, t.address, t.port, t.qualifier, t.initiator_name, t.target_type});
        s != 0)
        return s;
    for (const std::string& v : t.options)
        if (std::uint32_t s = check_fields({v}); s != 0) return s;
    return 0;
}

// A target with what its lines are made of.
struct TargetContext {
    zota_node* target = nullptr;
    zota_node* lhba = nullptr;
    zota_node* options = nullptr;
    HbaNames hba;
    std::string name;
};

bool context_of(zota_node* target, TargetContext& out) {
    out.target = target;
    out.lhba = zota::walk::ancestor(target, "LogicalHBA");
    out.options = zota::walk::child(target, "TargetLoginOptions");
    out.name = cached(target, "TargetISCSIName");
    return hba_names(out.lhba, out.hba) && out.options != nullptr &&
           zota::walk::child(out.options, "Authentication") != nullptr;
}

TargetLine line_for(const TargetContext& c, std::string address, std::string port,
                    std::string qualifier, const LoginOptions& o) {
    TargetLine t;
    t.hba = c.hba;
    t.target_name = c.name;
    t.address = std::move(address);
    t.port = std::move(port);
    t.qualifier = std::move(qualifier);
    t.initiator_name = initiator_name(c.lhba);
    t.options = o;
    t.target_type = cached(c.target, "TargetType");
    return t;
}

std::uint32_t drop_lines(zota_node* lhba, const char* name, const char* address, std::uint32_t port,
                         const std::string* qualifier) {
    HbaNames hba;
    if (!hba_names(lhba, hba) || name == nullptr || address == nullptr)
        return no_node(__func__, "LogicalHBA");
    std::string p = std::to_string(port);
    return rewrite(File::SavedTargets, [&](std::string_view l) {
        bool match = portal_line(l, hba, name, address, p) &&
                     (qualifier == nullptr || same(field(l, 7), *qualifier));
        return match ? Edit{Edit::Drop, {}} : Edit{};
    });
}

bool any_line(zota_node* lhba, const char* name, const char* address, std::uint32_t port,
              const std::string* qualifier) {
    HbaNames hba;
    if (!hba_names(lhba, hba) || name == nullptr || address == nullptr) return false;
    std::string p = std::to_string(port);
    // The reading is held for the loop: a range over the dereferenced
    // temporary would outlive it.
    const auto lines = read_shared(File::SavedTargets);
    for (const std::string& l : *lines)
        if (portal_line(l, hba, name, address, p) &&
            (qualifier == nullptr || same(field(l, 7), *qualifier)))
            return true;
    return false;
}

// The key of the fields given, as key_of() makes it of a line's first
// fields. A value with a line break in it has more fields than any line's
// key, and one with a comma is no line's field: neither matches a line, as
// same() would not.
std::string key_of_fields(std::initializer_list<std::string_view> fields) {
    std::string key;
    for (std::string_view f : fields) {
        for (char ch : f)
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        key += '\n';
    }
    return key;
}

// The first target line of each target of savetgt.txt, by the key of the
// line's logical HBA and target name. Every read of a target's saved
// options or type looks its line up; a search of the whole file for each
// would make reading all targets' options quadratic in the saved lines.
struct TargetLines {
    Lines lines;
    std::unordered_map<std::string, std::size_t> first; // key -> index in lines
};
constexpr char kTargetLines = 0;

std::shared_ptr<const TargetLines> target_lines() {
    View view = read_view(File::SavedTargets, &kTargetLines, [](const Lines& lines) {
        auto index = std::make_shared<TargetLines>();
        index->lines = lines;
        for (std::size_t i = 0; i < lines->size(); ++i) {
            const std::string& l = (*lines)[i];
            if (field(l, 7).empty()) index->first.emplace(key_of(l, 4), i);
        }
        return View(std::move(index));
    });
    return std::static_pointer_cast<const TargetLines>(view);
}

// The target line of a target (any of its portals); empty when none.
std::string first_target_line(const TargetContext& c) {
    const auto index = target_lines();
    const auto at =
        index->first.find(key_of_fields({c.hba.korvex, c.hba.phba, c.hba.lhba, c.name}));
    return at == index->first.end() ? std::string() : (*index->lines)[at->second];
}

} // namespace

namespace {

// Options whose saved line was not applied are not handed on: a new target
// would take the defaults (no authentication) in place of what was saved.
std::uint32_t refuse_faulty(zota_node* origin) {
    const std::string* why = saved_options_fault(origin);
    if (why == nullptr) return 0;
    return fail_with(zota::status::kBadValue, why->c_str());
}

// The target line of a target and portal with the options of origin, unless
// the names, target, address and port already have one; *written tells.
std::uint32_t append_target_line(zota_node* lhba, zota_node* target, const char* name,
                                 const char* address, std::uint32_t port, zota_node* origin,
                                 LoginOptions& o, bool* written) {
    TargetContext c;
    if (!context_of(target, c) || zota::walk::ancestor(target, "LogicalHBA") != lhba ||
        name == nullptr || address == nullptr)
        return no_node(__func__, "TargetLoginOptions");
    c.name = name;
    if (std::uint32_t s = refuse_faulty(origin); s != 0) return s;
    if (!read_login_options(origin, o)) return no_node(__func__, "login options");
    TargetLine t = line_for(c, address, std::to_string(port), "", o);
    if (std::uint32_t s = check_line(t); s != 0) return s;
    std::uint32_t s = append_unless(
        File::SavedTargets, format(t),
        [&](std::string_view l) { return portal_line(l, c.hba, name, address, t.port); }, written);
    if (s != 0) return s;
    if (!*written) pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:found duplicate_target\n", __func__);
    return 0;
}

} // namespace

std::uint32_t add_target_into_file(zota_node* lhba, zota_node* target, const char* name,
                                   const char* address, std::uint32_t port, zota_node* stp) {
    zota_node* origin = stp ? zota::walk::child(stp, "SendTargetPortalLoginOptions")
                            : zota::walk::child(lhba, "InitiatorLoginOptions");
    LoginOptions o;
    bool written = false;
    std::uint32_t s = append_target_line(lhba, target, name, address, port, origin, o, &written);
    // A new target starts with the options of where it was found.
    if (s == 0 && written) inherit_options(target, o);
    return s;
}

std::uint32_t add_targets_into_file(zota_node* lhba, std::span<const zota_new_portal> portals) {
    if (portals.empty()) return 0;
    HbaNames hba;
    LoginOptions o;
    zota_node* origin = zota::walk::child(lhba, "InitiatorLoginOptions");
    if (std::uint32_t s = refuse_faulty(origin); s != 0) return s;
    if (!hba_names(lhba, hba) || !read_login_options(origin, o))
        return no_node(__func__, "InitiatorLoginOptions");
    std::unordered_set<std::string> known;
    const auto lines = read_shared(File::SavedTargets);
    for (const std::string& l : *lines)
        if (belongs_to(l, hba)) known.insert(key_of(l, kTargetLineKey));
    std::vector<NewLine> pending;
    for (const zota_new_portal& n : portals) {
        TargetContext c;
        if (!context_of(n.target, c) || c.lhba != lhba) {
            no_node(__func__, "TargetLoginOptions");
            continue;
        }
        TargetLine t = line_for(c, n.address, std::to_string(n.port), "", o);
        if (check_line(t) != 0) continue;
        std::string line = format(t);
        std::string key = key_of(line, kTargetLineKey);
        // In the file already, or earlier in this batch.
        if (!known.insert(key).second) continue;
        pending.push_back({std::move(key), std::move(line), true, zota_ref_to(n.target), true, o});
    }
    // A start-up writes every port's lines at once, when all are loaded; the
    // targets take their options now, as the rest of the start-up (a saved
    // session's login) would have found them after a write of their own.
    if (std::vector<NewLine>* later = gathered(File::SavedTargets)) {
        for (NewLine& n : pending) {
            inherit_options(zota_deref(n.target), n.options);
            n.inherit = false;
            later->push_back(std::move(n));
        }
        return 0;
    }
    return write_new_lines(File::SavedTargets, kTargetLineKey, pending);
}

std::uint32_t add_portal_into_file(zota_node* lhba, zota_node* target, const char* name,
                                   const char* address, std::uint32_t port) {
    LoginOptions o;
    bool written = false;
    return append_target_line(lhba, target, name, address, port,
                              zota::walk::child(target, "TargetLoginOptions"), o, &written);
}

std::uint32_t ZOTA_update_tgt_entry(zota_node* lhba, zota_node* target, const char* address,
                                    std::uint32_t port, std::uint32_t qualifier,
                                    const char* initiator) {
    TargetContext c;
    if (!context_of(target, c) || zota::walk::ancestor(target, "LogicalHBA") != lhba ||
        address == nullptr)
        return no_node(__func__, "TargetLoginOptions");
    LoginOptions o;
    read_login_options(c.options, o);
    TargetLine t = line_for(c, address, std::to_string(port), std::to_string(qualifier), o);
    // The adapter's entry is keyed by the name the session was made under;
    // the line must carry that name, or the entry can neither be deleted
    // nor logged in again as it was.
    if (initiator != nullptr && *initiator != '\0') t.initiator_name = initiator;
    if (std::uint32_t s = check_line(t); s != 0) return s;
    return append_unless(File::SavedTargets, format(t), [&](std::string_view l) {
        return portal_line(l, c.hba, t.target_name, t.address, t.port) &&
               same(field(l, 7), t.qualifier);
    });
}

std::uint32_t remove_target_from_file(zota_node* lhba, const char* name, const char* address,
                                      std::uint32_t port) {
    return drop_lines(lhba, name, address, port, nullptr);
}

std::uint32_t ZOTA_remove_target_from_file(zota_node* lhba, const char* name, const char* address,
                                           std::uint32_t port, std::uint32_t qualifier) {
    std::string q = std::to_string(qualifier);
    return drop_lines(lhba, name, address, port, &q);
}

bool check_for_duplicate_target_in_file(zota_node* lhba, const char* name, const char* address,
                                        std::uint32_t port) {
    return any_line(lhba, name, address, port, nullptr);
}

bool ZOTA_check_duplicate_target_entry(zota_node* lhba, const char* name, const char* address,
                                       std::uint32_t port, std::uint32_t qualifier) {
    std::string q = std::to_string(qualifier);
    return any_line(lhba, name, address, port, &q);
}

std::uint32_t get_target_loginoptions(zota_node* target) {
    TargetContext c;
    if (!context_of(target, c)) return no_node(__func__, "TargetLoginOptions");
    std::string l = first_target_line(c);
    if (l.empty())
        return fail_with(kFailed, "The saved login options of the target were not found.");
    TargetLine t = parse_target_line(l);
    if (!apply_saved_options(c.options, t.options, OptionSource::Target, "savetgt.txt",
                             t.target_name + " " + t.address + ":" + t.port)) {
        return fail_with(kFailed, saved_options_fault(c.options)->c_str());
    }
    return 0;
}

std::uint32_t get_target_type(zota_node* target) {
    TargetContext c;
    if (!context_of(target, c)) return no_node(__func__, "TargetLoginOptions");
    std::string l = first_target_line(c);
    if (l.empty()) return fail_with(kFailed, "The saved target was not found.");
    std::string type = parse_target_line(l).target_type;
    set_cached(target, "TargetType", type.empty() ? "Static" : type);
    return 0;
}

std::uint32_t set_target_loginoptions(zota_node* target, const char* property, const char* value) {
    TargetContext c;
    if (!context_of(target, c)) return no_node(__func__, "TargetLoginOptions");
    LoginOptions o;
    if (std::uint32_t s = options_with(c.options, property, value, o); s != 0) return s;
    return store_target_loginoptions(target, o, false);
}

std::uint32_t store_target_loginoptions(zota_node* target, const LoginOptions& o,
                                        bool session_lines) {
    TargetContext c;
    if (!context_of(target, c)) return no_node(__func__, "TargetLoginOptions");
    for (const std::string& v : o)
        if (std::uint32_t s = check_fields({v}); s != 0) return s;

    struct PortalLine {
        std::string line;
        bool found = false;
    };
    std::vector<Portal> portals = target_portals(target);
    if (portals.empty()) {
        // A target line names a portal; without one nothing can be stored.
        return fail_with(kFailed, "The target has no portal to save its login options with.");
    }
    std::vector<PortalLine> lines;
    for (const Portal& p : portals) {
        TargetLine t = line_for(c, p.address, p.port, "", o);
        if (std::uint32_t s = check_line(t); s != 0) return s;
        lines.push_back({format(t)});
    }
    Editor edit = [&](std::string_view l) {
        if (session_lines && belongs_to(l, c.hba) && same(field(l, 4), c.name) &&
            !field(l, 7).empty()) {
            TargetLine t = parse_target_line(l);
            t.options = o;
            return Edit{Edit::Replace, format(t)};
        }
        if (!target_line_of(l, c.hba, c.name)) return Edit{};
        for (std::size_t i = 0; i < portals.size(); ++i) {
            if (!same(field(l, 5), portals[i].address) || !same(field(l, 6), portals[i].port))
                continue;
            lines[i].found = true;
            return Edit{Edit::Replace, lines[i].line};
        }
        return Edit{};
    };
    Tail missing = [&] {
        std::string more;
        for (const PortalLine& pl : lines)
            if (!pl.found) more += pl.line;
        return more;
    };
    const std::uint32_t s = rewrite(File::SavedTargets, edit, missing);
    if (s == 0) clear_saved_options_fault(c.options); // the refused line is replaced
    return s;
}

std::uint32_t sync_targets_with_file(zota_node* lhba) {
    HbaNames hba;
    if (!hba_names(lhba, hba)) return no_node(__func__, "LogicalHBA");
    std::vector<std::string> lines;
    Read r = read_lines(File::SavedTargets, lines);
    if (r == Read::Missing) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO,
               "%s:There is no savetgt file to opend. So returning success.\n", __func__);
        return 0;
    }
    if (r != Read::Ok) {
        // Deleting targets on a file we could not read would lose them.
        return fail_with(kFailed);
    }
    for (zota_node* target : zota::walk::instances(lhba, "Target")) {
        std::string name = cached(target, "TargetISCSIName");
        bool saved = false;
        for (const std::string& l : lines)
            saved = saved || (belongs_to(l, hba) && same(field(l, 4), name));
        if (!saved && delete_node(target) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Target %s not deleted\n", __func__,
                   name.c_str());
    }
    return 0;
}
