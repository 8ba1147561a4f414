/*
 * Builds and reads the comma-separated lines of the host files (saved targets, SendTargets
 * portals, initiator login options and initiator names) and judges whether a stored line has a
 * sound shape. The table of twelve login options gives each option's name, a flag, its default and
 * its allowed values in enum order. Formatters write the fields in that order and parsers read
 * them back by field number through field(), so an absent trailing field reads as empty. Target
 * lines put TargetType between TargetSecret and CHAPParam, which every target format and parse has
 * to account for.
 */
#include "zota/backend/hostfiles/host_file_lines.h"

#include "zota/backend/hostfiles/host_file_io.h"

#include <algorithm>
#include <strings.h>

namespace zota::files {

namespace {

// clang-format off
constexpr std::array<login_option_desc, kLoginOptionCount> kLoginOptions = {{
    {"InitialR2T",           false, "Yes",        "Yes,No"},
    {"ImmediateData",        false, "Yes",        "Yes,No"},
    {"HeaderDigest",         false, "None",       "None,CRC32C"},
    {"DataDigest",           false, "None",       "None,CRC32C"},
    {"AuthenticationMethod", true,  "None",       "None,Mutual CHAP,One-Way CHAP"},
    {"InitiatorCHAPName",    true,  "",           nullptr},
    {"InitiatorSecret",      true,  "",           nullptr},
    {"TargetCHAPName",       true,  "",           nullptr},
    {"TargetSecret",         true,  "",           nullptr},
    {"CHAPParam",            true,  "Prohibited", "Prohibited,Discouraged,Preferred,Required"},
    {"HeaderParam",          false, "Prohibited", "Prohibited,Preferred"},
    {"DataParam",            false, "Prohibited", "Prohibited,Preferred"},
}};
// clang-format on

// Where the options start in each line; savetgt.txt puts TargetType (field
// 18) between TargetSecret and CHAPParam.
constexpr std::size_t kTargetOptionsField = 9;
// In a target line, names take fields 1-3 and the target fields take 4-8. Options fill 9-17 up to
// TargetSecret, then TargetType takes 18 and CHAPParam through DataParam take 19-21, for 21 fields
// and 20 commas.
constexpr std::size_t kTargetTypeField = 18;
// A portal line has address, port and MAC in fields 4-6, so its options take fields 7-18 (17
// commas). An initiator options line has its options in fields 4-15 (14 commas).
constexpr std::size_t kStpOptionsField = 7;
constexpr std::size_t kInitiatorOptionsField = 4;

void add(std::string& out, std::string_view value) {
    out += ',';
    out += value;
}

std::string names(const HbaNames& hba) {
    return hba.korvex + ',' + hba.phba + ',' + hba.lhba;
}

HbaNames parse_names(std::string_view line) {
    return {std::string(field(line, 1)), std::string(field(line, 2)), std::string(field(line, 3))};
}

void add_options(std::string& out, const LoginOptions& o, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        add(out, o[i]);
}

// Field numbers of option i in a line whose options start at first; in a
// target line TargetType sits in between.
std::size_t option_field(std::size_t first, std::size_t i, bool target_line) {
    std::size_t f = first + i;
    // The shift applies only from CHAPParam onward. For example, CHAPParam (index 9) in a target
    // line is 9 + 9 + 1 = field 19, while TargetSecret (index 8) stays at field 17.
    return target_line && i >= CHAPParam ? f + 1 : f;
}

LoginOptions parse_options(std::string_view line, std::size_t first, bool target_line) {
    LoginOptions o;
    for (std::size_t i = 0; i < kLoginOptionCount; ++i)
        o[i] = field(line, option_field(first, i, target_line));
    return o;
}

bool contains(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    // This is a case-insensitive substring search, so an empty needle matches at position 0.
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (::strncasecmp(haystack.data() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

} // namespace

const login_option_desc& login_option(LoginOption option) {
    return kLoginOptions[option];
}

LoginOptions default_login_options() {
    LoginOptions o;
    for (std::size_t i = 0; i < kLoginOptionCount; ++i)
        o[i] = kLoginOptions[i].default_value;
    return o;
}

// Missing trailing fields parse as empty, so a line that stops early gets "Prohibited" for its
// last three options here.
void substitute_on_load(LoginOptions& o, OptionSource source) {
    for (LoginOption p : {CHAPParam, HeaderParam, DataParam})
        if (o[p].empty()) o[p] = "Prohibited";
    if (source != OptionSource::Initiator) return;
    // Only exact, case-sensitive placeholder values are cleared, and only in lines from the
    // initiator options file.
    if (o[InitiatorSecret] == "DefaultValue" || o[InitiatorSecret] == "InitiatorSecret")
        o[InitiatorSecret].clear();
    if (o[TargetSecret] == "DefaultValue" || o[TargetSecret] == "TargetSecret")
        o[TargetSecret].clear();
}

std::optional<LoginOption> option_outside_list(LoginOptions& options) {
    for (std::size_t i = 0; i < kLoginOptionCount; ++i) {
        // Options without a value list (the CHAP names and secrets) are never checked.
        std::string_view list = kLoginOptions[i].values ? kLoginOptions[i].values : "";
        if (list.empty()) continue;
        bool found = false;
        while (!found && !list.empty()) {
            const std::string_view value = list.substr(0, list.find(','));
            // On the last item find() gives npos and value is the whole rest, so the min() keeps
            // remove_prefix inside the view.
            list.remove_prefix(std::min(list.size(), value.size() + 1));
            if (!same(value, options[i])) continue;
            // A case-insensitive match is rewritten to the list's spelling, for example "crc32c"
            // becomes "CRC32C". An empty value matches no item, so it is reported.
            options[i] = std::string(value);
            found = true;
        }
        if (!found) return static_cast<LoginOption>(i);
    }
    return std::nullopt;
}

bool belongs_to(std::string_view line, const HbaNames& hba) {
    return same(field(line, 1), hba.korvex) && same(field(line, 2), hba.phba) &&
           same(field(line, 3), hba.lhba);
}

std::string format(const TargetLine& t) {
    std::string out = names(t.hba);
    for (std::string_view v :
         {std::string_view(t.target_name), std::string_view(t.address), std::string_view(t.port),
          std::string_view(t.qualifier), std::string_view(t.initiator_name)})
        add(out, v);
    add_options(out, t.options, 0, CHAPParam);
    add(out, t.target_type);
    add_options(out, t.options, CHAPParam, kLoginOptionCount);
    out += '\n';
    return out;
}

std::string format(const SendTargetPortalLine& s) {
    std::string out = names(s.hba);
    add(out, s.address);
    add(out, s.port);
    add(out, s.mac);
    add_options(out, s.options, 0, kLoginOptionCount);
    out += '\n';
    return out;
}

std::string format(const InitiatorOptionsLine& l) {
    std::string out = names(l.hba);
    add_options(out, l.options, 0, kLoginOptionCount);
    out += '\n';
    return out;
}

std::string format(const InitiatorNameLine& l) {
    // This layout differs from the other files: it has four fields (korvex, logical HBA, name,
    // alias) and no physical HBA.
    return l.korvex + ',' + l.lhba + ',' + l.name + ',' + l.alias + '\n';
}

TargetLine parse_target_line(std::string_view line) {
    TargetLine t;
    t.hba = parse_names(line);
    t.target_name = field(line, 4);
    t.address = field(line, 5);
    t.port = field(line, 6);
    t.qualifier = field(line, 7);
    t.initiator_name = field(line, 8);
    t.options = parse_options(line, kTargetOptionsField, true);
    t.target_type = field(line, kTargetTypeField);
    return t;
}

SendTargetPortalLine parse_stp_line(std::string_view line) {
    SendTargetPortalLine s;
    s.hba = parse_names(line);
    s.address = field(line, 4);
    s.port = field(line, 5);
    s.mac = field(line, 6);
    s.options = parse_options(line, kStpOptionsField, false);
    return s;
}

InitiatorOptionsLine parse_initiator_options_line(std::string_view line) {
    return {parse_names(line), parse_options(line, kInitiatorOptionsField, false)};
}

InitiatorNameLine parse_initiator_name_line(std::string_view line) {
    return {std::string(field(line, 1)), std::string(field(line, 2)), std::string(field(line, 3)),
            std::string(field(line, 4))};
}

std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t max) {
    // Ten digits fit in 64 bits without overflow (at most 9,999,999,999). A sign, a space or a
    // decimal point is refused, while leading zeros are accepted: "03260" with max 65535 gives
    // 3260.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > max) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

const char* line_fault(std::string_view line, Shape shape) {
    std::size_t commas = comma_count(line);
    bool count_ok = false;
    switch (shape) {
    case Shape::SavedTarget:
        // Besides the full 20 commas, a line may end after TargetSecret (16 commas), after
        // TargetType (17) or after CHAPParam (18). Its missing options read as empty.
        count_ok = commas == 16 || commas == 17 || commas == 18 || commas == 20;
        break;
    case Shape::SendTargetPortal:
        // The full portal line has 17 commas. It may also end after TargetSecret (14) or after
        // CHAPParam (15), and 16 commas is refused.
        count_ok = commas == 14 || commas == 15 || commas == 17;
        break;
    case Shape::InitiatorOptions:
        count_ok = commas == 11 || commas == 12 || commas == 14;
        break;
    }
    if (!count_ok) return "with a wrong number of fields";
    // The first three fields only have to contain these words in any case, not equal them.
    if (!contains(field(line, 1), "Korvex") || !contains(field(line, 2), "iSCSIPhysicalHBA") ||
        !contains(field(line, 3), "LogicalHBA"))
        return "not naming an adapter, port and logical HBA";
    return nullptr;
}

const char* unended_line_fault(std::string_view line, Shape shape) {
    std::size_t full = 0;
    switch (shape) {
    case Shape::SavedTarget:
        full = 20;
        break;
    case Shape::SendTargetPortal:
        full = 17;
        break;
    case Shape::InitiatorOptions:
        full = 14;
        break;
    }
    const std::size_t commas = comma_count(line);
    // An unended last line passes only at the full comma count with a non-empty last field. A
    // target line with 18 commas, which line_fault accepts, is refused here, as is one ending in a
    // trailing comma.
    if (commas != full || field(line, commas + 1).empty()) return "cut short (no line end)";
    return nullptr;
}

bool sound_line(std::string_view line, Shape shape) {
    return line_fault(line, shape) == nullptr;
}

} // namespace zota::files
