/*
 * Turns an action's Name=Value arguments into its parameter block in three passes. First, every
 * argument is split and matched to a declared parameter. Next, each secret marked with "-" is read
 * from standard input. Last, each given value is judged by zota_validate and copied into its slot.
 * The first fault found ends the work and comes back as a ParamError. Slots follow the order of
 * params, so where an argument sits on the command line does not matter. On the normal path every
 * given value, secrets included, is wiped with forget once validation is done.
 */
#include "tools/zotactl/params.h"

#include "tools/zotactl/secret.h"
#include "zota/core/validate.h"

#include <cstring>
#include <strings.h>

namespace zotactl {
namespace {

// Formats an inclusive bound pair; for example, min 1 and max 223 give "1 to 223".
std::string range(std::int32_t min, std::int32_t max) {
    return std::to_string(min) + " to " + std::to_string(max);
}

// The library's wording for a refused value, prefixed by the name as the
// library prefixes it.
std::string refusal(const Param& p, std::uint32_t code) {
    std::string why;
    // Only length and range faults quote the bounds; every other code, an invalid value included,
    // gets the generic wording.
    switch (code) {
    case ZOTA_BAD_LENGTH:
        why = "Number of characters should be from " + range(p.min, p.max);
        break;
    case ZOTA_OUT_OF_RANGE:
        why = "Value out of range. Valid range is from " + range(p.min, p.max);
        break;
    default:
        why = "Invalid value";
        break;
    }
    // The message ends by restating what the parameter accepts, so a refused value also shows what
    // would have been taken, e.g. "...Valid range is from 0 to 65535; it takes an integer from 0
    // to 65535".
    return p.name + ": " + why + "; it takes " + accepted(p.type, p.min, p.max, p.valid_values);
}

// Joins the declared names with ", " for error messages and gives "no parameters" when the action
// declares none.
std::string names_of(const std::vector<Param>& params) {
    std::string out;
    for (const Param& p : params)
        out += (out.empty() ? "" : ", ") + p.name;
    return out.empty() ? "no parameters" : out;
}

} // namespace

// A type code not listed falls to "any text", so a description is returned for every type value.
std::string accepted(std::int8_t type, std::int32_t min, std::int32_t max,
                     const std::string& valid_values) {
    switch (type) {
    case kString:
        return "a string of " + range(min, max) + " characters";
    case kInteger:
        return "an integer from " + range(min, max);
    case kIpAddress:
        return "an IPv4 address";
    case kSubnetMask:
        return "a subnet mask";
    case kList:
        return "one of " + valid_values;
    default:
        return "any text";
    }
}

// Every byte, not just the first of each slot, starts as ZOTA_PARAM_NOT_GIVEN. A slot that put
// never writes keeps the marker throughout.
ParamBlock::ParamBlock() {
    bytes_.fill(static_cast<char>(ZOTA_PARAM_NOT_GIVEN));
}

// explicit_bzero is used so the wipe of possibly secret bytes is not dropped as a dead store
// before the memory goes.
ParamBlock::~ParamBlock() {
    ::explicit_bzero(bytes_.data(), bytes_.size());
}

void ParamBlock::put(std::size_t slot, const std::string& value) {
    // Slot i begins at byte i * ZOTA_VALUE_BYTES. The slot is zeroed first and at most
    // ZOTA_VALUE_BYTES - 1 bytes are copied, so its last byte always stays a NUL terminator.
    char* at = bytes_.data() + slot * ZOTA_VALUE_BYTES;
    std::memset(at, 0, ZOTA_VALUE_BYTES);
    std::memcpy(at, value.data(), std::min<std::size_t>(value.size(), ZOTA_VALUE_BYTES - 1));
}

std::optional<ParamError> fill_params(const std::vector<Param>& params,
                                      const std::vector<std::string>& args, ParamBlock& block) {
    // given[i] holds the raw value for params[i]. An empty optional means the name never appeared,
    // which is distinct from "Name=" with an empty value.
    std::vector<std::optional<std::string>> given(params.size());
    for (const std::string& arg : args) {
        std::size_t eq = arg.find('=');
        // An argument with no '=' or with an empty name, such as "=5", is refused before any
        // lookup.
        if (eq == std::string::npos || eq == 0)
            return ParamError{"\"" + arg + "\" is not Name=Value; the action takes " +
                              names_of(params)};
        std::string name = arg.substr(0, eq);
        std::size_t i = 0;
        // Names match case-insensitively, so "port=1" finds "Port"; later messages use the
        // declared spelling.
        while (i < params.size() && ::strcasecmp(params[i].name.c_str(), name.c_str()) != 0)
            ++i;
        if (i == params.size())
            return ParamError{name + ": no such parameter; the action takes " + names_of(params)};
        // A repeated name is refused even when both values agree, since this check comes before
        // the value is taken.
        if (given[i]) return ParamError{params[i].name + ": given twice"};
        std::string value = arg.substr(eq + 1);
        // Secret parameters accept only the placeholder "-" here; the next pass replaces it with
        // the value read from input.
        if (is_secret(params[i].name) && value != "-")
            return ParamError{params[i].name +
                              ": a secret is never taken from the command line; give " +
                              params[i].name + "=- and type it, or pipe it to standard input"};
        given[i] = std::move(value);
    }
    // Secrets are read in parameter order, after every name has been checked,
    // so a typing mistake never costs the user a prompt.
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!given[i] || !is_secret(params[i].name)) continue;
        auto secret = read_secret(params[i].name);
        if (!secret) return ParamError{params[i].name + ": no secret on standard input"};
        // The "-" placeholder is wiped before the secret takes its place.
        forget(*given[i]);
        given[i] = std::move(secret);
    }
    std::optional<ParamError> error;
    // Parameters are judged in declared order, and the loop stops at the first fault. Values of
    // parameters before that fault have already been written to block.
    for (std::size_t i = 0; i < params.size() && !error; ++i) {
        const Param& p = params[i];
        // An optional parameter that was not given leaves its slot holding the not-given marker.
        if (!given[i]) {
            if (p.required)
                error = ParamError{p.name + ": Parameter missing; it takes " +
                                       accepted(p.type, p.min, p.max, p.valid_values),
                                   ZOTA_PARAMETER_MISSING};
            continue;
        }
        const std::string& v = *given[i];
        // A value that cannot fit in a slot with its terminator is marked wrong length here
        // instead of being passed to zota_validate. This way put is never asked to cut a valid
        // value short.
        std::uint32_t code =
            v.size() >= ZOTA_VALUE_BYTES
                ? ZOTA_BAD_LENGTH
                : zota_validate(v.c_str(), p.valid_values.c_str(), p.type, p.min, p.max);
        // Only string parameters report a length fault; for any other type an over-long value is
        // reported as invalid instead.
        if (code == ZOTA_BAD_LENGTH && p.type != kString) code = ZOTA_INVALID_VALUE;
        if (code != ZOTA_VALID)
            error = ParamError{refusal(p, code), code};
        else
            block.put(i, v);
    }
    // Every value kept in given, valid or not, is wiped before returning.
    for (auto& g : given)
        if (g) forget(*g);
    return error;
}

} // namespace zotactl
