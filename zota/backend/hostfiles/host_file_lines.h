// The line formats of the host files, both ways: a record into its line and
// a line into its record. Every file is comma-separated text without quoting;
// the first fields name the adapter, port and logical HBA the line belongs to.
//
//   intr_name.txt     Korvex, LogicalHBA, initiator name, alias
//   intr_logopts.txt  Korvex, iSCSIPhysicalHBA, LogicalHBA, 12 options
//   savetgt.txt       Korvex, iSCSIPhysicalHBA, LogicalHBA, target name,
//                     address, port, ISID qualifier (empty on a target line),
//                     initiator name, 9 options, TargetType, 3 options
//   savestp.txt       Korvex, iSCSIPhysicalHBA, LogicalHBA, address, port,
//                     MAC of the function, 12 options
//
// The 12 options, in file order, are those of LoginOption below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zota::files {

enum LoginOption : std::uint8_t {
    InitialR2T,
    ImmediateData,
    HeaderDigest,
    DataDigest,
    AuthenticationMethod,
    InitiatorCHAPName,
    InitiatorSecret,
    TargetCHAPName,
    TargetSecret,
    CHAPParam,
    HeaderParam,
    DataParam,
    kLoginOptionCount,
};

struct login_option_desc {
    const char* property; // the property of the options group or its Authentication
    bool authentication;  // lives in the Authentication child
    const char* default_value;
    const char* values; // the values it takes, comma-separated; null for free text
};
const login_option_desc& login_option(LoginOption option);

using LoginOptions = std::array<std::string, kLoginOptionCount>;
// "Yes", "Yes", "None", "None", "None", four empty values and "Prohibited" x3.
LoginOptions default_login_options();

// Which file the options were read from: the initiator file also maps the
// placeholder secrets an older version stored to empty.
enum class OptionSource : std::uint8_t { Target, Initiator, SendTargetPortal };
// The load substitutions: an empty CHAPParam, HeaderParam or DataParam reads
// as "Prohibited"; in the initiator file a secret "DefaultValue" or its
// property's name reads as empty.
void substitute_on_load(LoginOptions& options, OptionSource source);

// The first option whose value is not one of its list's (a value in another
// case is taken in the list's spelling); nullopt when every one is. Run after
// substitute_on_load: an option is never taken as its default in silence.
std::optional<LoginOption> option_outside_list(LoginOptions& options);

// "Korvex%d", "iSCSIPhysicalHBA%d", "LogicalHBA%d" of one logical HBA.
struct HbaNames {
    std::string korvex;
    std::string phba;
    std::string lhba;
};
// Fields 1..3 equal the names, each without regard to case.
bool belongs_to(std::string_view line, const HbaNames& hba);

struct TargetLine {
    HbaNames hba;
    std::string target_name;
    std::string address;
    std::string port;
    std::string qualifier; // decimal ISID qualifier; empty on a target line
    std::string initiator_name;
    LoginOptions options;
    std::string target_type; // "Static" or "Discovered"
};

struct SendTargetPortalLine {
    HbaNames hba;
    std::string address;
    std::string port;
    std::string mac;
    LoginOptions options;
};

struct InitiatorOptionsLine {
    HbaNames hba;
    LoginOptions options;
};

struct InitiatorNameLine {
    std::string korvex;
    std::string lhba;
    std::string name;
    std::string alias;
};

// Formats a record as its line, newline included. Every field must pass
// check_fields first; these do not check.
std::string format(const TargetLine& line);
std::string format(const SendTargetPortalLine& line);
std::string format(const InitiatorOptionsLine& line);
std::string format(const InitiatorNameLine& line);

// Reads a line into its record: missing fields are empty. No substitution
// is made here.
TargetLine parse_target_line(std::string_view line);
SendTargetPortalLine parse_stp_line(std::string_view line);
InitiatorOptionsLine parse_initiator_options_line(std::string_view line);
InitiatorNameLine parse_initiator_name_line(std::string_view line);

// A decimal number of at most max, digits only; nullopt otherwise.
std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t max);

// The shape the start-up repair accepts: the comma count is one of the
// file's accepted counts and fields 1..3 contain "Korvex",
// "iSCSIPhysicalHBA" and "LogicalHBA".
enum class Shape : std::uint8_t { SavedTarget, SendTargetPortal, InitiatorOptions };
bool sound_line(std::string_view line, Shape shape);
// Why the line does not have its file's shape, or nullptr when it does.
const char* line_fault(std::string_view line, Shape shape);
// For a last line without its line end, of a sound shape: nullptr when it
// can be told from a line cut short, that is when it has every field of the
// file's current layout and its last one (an option with a list, judged as
// it loads) is not empty. The older, shorter layouts end in a secret, which
// a cut would shorten unseen.
const char* unended_line_fault(std::string_view line, Shape shape);

} // namespace zota::files
