// The start-up's repairs of the host files, and the two initiator files:
// initiator names and initiator login options.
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

#include <cstdio>
#include <string>

using namespace zota::files;

namespace {

using zota::status::kFailed;
// Older layouts gave each adapter a block of this many lines in the initiator names file.
constexpr std::uint32_t kLinesPerAdapter = 32;
// Only adapter numbers below this count have a block to convert.
constexpr std::uint32_t kOldLayoutAdapters = 8;

std::uint32_t no_node(const char* function, const char* what) {
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: get node of %s failed\n", function, what);
    return fail_with(kFailed);
}

// The options group and the line of one logical HBA in intr_logopts.txt.
struct InitiatorOptions {
    HbaNames hba;
    zota_node* options = nullptr;
};

// out.options is set even when the call returns false. True needs the names, the options group and
// its Authentication child.
bool initiator_options_of(zota_node* lhba, InitiatorOptions& out) {
    out.options = zota::walk::child(lhba, "InitiatorLoginOptions");
    return hba_names(lhba, out.hba) && out.options != nullptr &&
           zota::walk::child(out.options, "Authentication") != nullptr;
}

// Each option value must pass as a file field, and the first refusal's status is returned.
std::uint32_t check_options(const LoginOptions& o) {
    for (const std::string& v : o)
        if (std::uint32_t s = check_fields({v}); s != 0) return s;
    return 0;
}

} // namespace

std::uint32_t zota_prepare_host_files() {
    return prepare_dir();
}

void zota_remove_initiator_name_file() {
    remove(File::InitiatorNames);
}

bool zota_initiator_name_file_exists() {
    return exists(File::InitiatorNames);
}
bool zota_initiator_options_file_exists() {
    return exists(File::InitiatorLoginOptions);
}

// A file with bad lines keeps its sound ones: the saved targets, portals
// and options (with their CHAP secrets) exist nowhere else, and the firmware
// alone cannot give them back. The file as it was stays beside it (.bad) for
// whoever wants to see what was dropped.
std::uint32_t check_for_corrupted_database() {
    struct Check {
        File file;
        Shape shape;
    };
    static constexpr Check kChecks[] = {
        {File::SavedTargets, Shape::SavedTarget},
        {File::SendTargetPortals, Shape::SendTargetPortal},
        {File::InitiatorLoginOptions, Shape::InitiatorOptions},
    };
    // Each file is repaired, then its mode is set, and only then are its drops logged.
    for (const Check& c : kChecks) {
        Repair r;
        const Shape shape = c.shape;
        auto fault = [shape](std::string_view l) { return line_fault(l, shape); };
        auto unended = [shape](std::string_view l) { return unended_line_fault(l, shape); };
        // When the repair does not finish, secure() is not called for that file.
        if (repair(c.file, fault, &r, unended) != 0) continue; // logged; the file is as it was
        secure(c.file);
        if (r.dropped == 0) continue;
        std::string why;
        // The reasons are joined as, for example, "2 longer than a line can be; 1 cut short (no
        // line end)".
        for (const auto& [reason, n] : r.reasons)
            why += (why.empty() ? "" : "; ") + std::to_string(n) + " " + reason;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: dropped %zu of its %zu lines (%s); the file as it was is kept as %s.bad\n",
               info(c.file).name, r.dropped, r.lines, why.c_str(), info(c.file).name);
    }
    // Problems in single files are only logged, so start-up always continues.
    return 0;
}

std::uint32_t check_for_compatibility(std::uint32_t adapter) {
    if (!exists(File::InitiatorNames)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "file doesnt exists\n");
        return 0;
    }
    if (adapter >= kOldLayoutAdapters) return 0;
    const std::uint32_t first = adapter * kLinesPerAdapter;
    std::uint32_t number = 0;
    Editor convert = [&](std::string_view line) {
        std::uint32_t n = number++;
        if (n < first || n >= first + kLinesPerAdapter) return Edit{};
        // Inside the block, only lines whose first field contains iSCSIPhysicalHBA are rewritten.
        // The first field is rebuilt from the adapter number, and fields 2 to 4 are carried over.
        if (field(line, 1).find("iSCSIPhysicalHBA") == std::string_view::npos) return Edit{};
        InitiatorNameLine l{"Korvex" + std::to_string(adapter), std::string(field(line, 2)),
                            std::string(field(line, 3)), std::string(field(line, 4))};
        return Edit{Edit::Replace, format(l)};
    };
    if (rewrite(File::InitiatorNames, convert) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to get a file lock for temp.txt\n",
               __func__);
        return kFailed;
    }
    return 0;
}

std::string zota_default_initiator_name(std::span<const std::uint8_t, 6> mac,
                                        std::uint32_t lhba_instance) {
    char name[96];
    // The MAC bytes appear as two-digit hex pairs, and the instance as at least two digits.
    // Instance 3, for example, ends in ":03".
    std::snprintf(name, sizeof name, "iqn.2002-08.com.korvex.%02x-%02x-%02x-%02x-%02x-%02x:%02u",
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], lhba_instance);
    return name;
}

std::uint32_t zota_append_default_initiator_name(zota_node* lhba,
                                                 std::span<const std::uint8_t, 6> mac) {
    HbaNames hba;
    zota_instance* inst = zota_instance_of(lhba);
    // The logical HBA's instance number is needed for the name, so a node without one is refused.
    if (!hba_names(lhba, hba) || inst == nullptr) return no_node(__func__, "LogicalHBA");
    InitiatorNameLine line{hba.korvex, hba.lhba, zota_default_initiator_name(mac, inst->number),
                           ""};
    // An existing line counts as this HBA's when its first two fields match ignoring case. In that
    // case nothing is appended.
    auto mine = [&](std::string_view l) {
        return same(field(l, 1), hba.korvex) && same(field(l, 2), hba.lhba);
    };
    // A failed append is only logged, and the call still returns 0.
    if (append_unless(File::InitiatorNames, format(line), mine) != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to get file lock for intr_name.txt\n",
               __func__);
    return 0;
}

std::uint32_t zota_read_initiator_name(zota_node* lhba, std::string& name, std::string& alias) {
    name.clear();
    // Both outputs are cleared first, so a missing line leaves them empty and the call still
    // returns 0.
    alias.clear();
    HbaNames hba;
    if (!hba_names(lhba, hba)) return no_node(__func__, "LogicalHBA");
    std::vector<std::string> lines;
    Read r = read_lines(File::InitiatorNames, lines);
    if (r == Read::Missing || r == Read::Failed) return fail_with(kFailed);
    for (const std::string& l : lines) {
        InitiatorNameLine parsed = parse_initiator_name_line(l);
        // The first matching line wins.
        if (same(parsed.korvex, hba.korvex) && same(parsed.lhba, hba.lhba)) {
            name = parsed.name;
            alias = parsed.alias;
            break;
        }
    }
    return 0;
}

std::uint32_t zota_write_initiator_name(zota_node* lhba, const char* name, const char* alias) {
    HbaNames hba;
    if (!hba_names(lhba, hba) || name == nullptr || alias == nullptr)
        return no_node(__func__, "LogicalHBA");
    if (std::uint32_t s = check_fields({name, alias}); s != 0) return s;
    std::string line = format(InitiatorNameLine{hba.korvex, hba.lhba, name, alias});
    bool replaced = false;
    Editor edit = [&](std::string_view l) {
        if (!same(field(l, 1), hba.korvex) || !same(field(l, 2), hba.lhba)) return Edit{};
        // The first matching line is replaced, and any later line for the same HBA is dropped, so
        // one line stays.
        if (replaced) return Edit{Edit::Drop, {}};
        replaced = true;
        return Edit{Edit::Replace, line};
    };
    // The tail runs after every line has passed the editor, so replaced is final. The line is
    // appended only when none matched.
    return rewrite(File::InitiatorNames, edit, [&] { return replaced ? std::string() : line; });
}

std::uint32_t zota_load_initiator_login_options(zota_node* lhba, bool file_existed) {
    InitiatorOptions io;
    if (!initiator_options_of(lhba, io)) return no_node(__func__, "InitiatorLoginOptions");
    // When the file existed and its line applied, the saved values stand and nothing else happens.
    if (file_existed && get_initiator_loginoptions(lhba) == 0) return 0;
    // Falling back to defaults here is not a failure, so the status the failed read left is
    // cleared.
    zota_clear_last_status();
    // A line with a value outside its list stays as it is, marked, not
    // replaced by the defaults.
    if (saved_options_fault(io.options) != nullptr) return 0;
    LoginOptions defaults = default_login_options();
    const std::string line = format(InitiatorOptionsLine{io.hba, defaults});
    // During a start-up the line is queued and written at its end. Otherwise it is appended now,
    // unless the HBA already has a line.
    if (std::vector<NewLine>* later = gathered(File::InitiatorLoginOptions)) {
        // Written with every logical HBA's line at the end of the start-up.
        NewLine n;
        n.key = key_of(line, kInitiatorOptionsKey);
        n.line = line;
        later->push_back(std::move(n));
    } else if (append_unless(File::InitiatorLoginOptions, line,
                             [&](std::string_view l) { return belongs_to(l, io.hba); }) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to get file lock for intr_logopts.txt\n",
               __func__);
    }
    // The nodes take the defaults whether the line was queued, appended or not written.
    write_login_options(io.options, defaults);
    return 0;
}

std::uint32_t get_initiator_loginoptions(zota_node* lhba) {
    InitiatorOptions io;
    if (!initiator_options_of(lhba, io)) return no_node(__func__, "InitiatorLoginOptions");
    std::vector<std::string> lines;
    // The read's result is not checked. A missing file gives no lines and ends in the not-found
    // failure.
    read_lines(File::InitiatorLoginOptions, lines);
    for (const std::string& l : lines) {
        // Only the first line belonging to this HBA is applied.
        if (!belongs_to(l, io.hba)) continue;
        if (!apply_saved_options(io.options, parse_initiator_options_line(l).options,
                                 OptionSource::Initiator, "intr_logopts.txt", io.hba.lhba)) {
            return fail_with(kFailed, saved_options_fault(io.options)->c_str());
        }
        return 0;
    }
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no login options saved for %s\n", __func__,
           io.hba.lhba.c_str());
    return fail_with(kFailed, "The saved initiator login options were not found.");
}

std::uint32_t set_initiator_loginoptions(zota_node* lhba, const char* property, const char* value) {
    InitiatorOptions io;
    if (!initiator_options_of(lhba, io)) return no_node(__func__, "InitiatorLoginOptions");
    LoginOptions o;
    // options_with() builds the full set with the one property changed, and the whole line is then
    // stored.
    if (std::uint32_t s = options_with(io.options, property, value, o); s != 0) return s;
    return store_initiator_loginoptions(lhba, o);
}

std::uint32_t store_initiator_loginoptions(zota_node* lhba, const LoginOptions& o) {
    InitiatorOptions io;
    if (!initiator_options_of(lhba, io)) return no_node(__func__, "InitiatorLoginOptions");
    if (std::uint32_t s = check_options(o); s != 0) return s;
    std::string line = format(InitiatorOptionsLine{io.hba, o});
    bool replaced = false;
    Editor edit = [&](std::string_view l) {
        // Only the first line belonging to the HBA is replaced. Any later one is kept as it is.
        if (replaced || !belongs_to(l, io.hba)) return Edit{};
        replaced = true;
        return Edit{Edit::Replace, line};
    };
    const std::uint32_t s =
        rewrite(File::InitiatorLoginOptions, edit, [&] { return replaced ? std::string() : line; });
    // The line now holds what was stored: nothing of the refused one is left.
    if (s == 0) clear_saved_options_fault(io.options);
    return s;
}
