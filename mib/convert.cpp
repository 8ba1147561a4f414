/*
 * Turns a property's text into the MIB's value. mib_convert dispatches on the column's MibConv and
 * takes index-derived values from the row context instead of the text. It writes through
 * MibValue's set_* members, which mark the value present and record its length: 4 for a number, an
 * octet count, or a count of sub-identifiers. A false return sends the caller to mib_fallback,
 * which writes the column's fallback text in the column's type, or marks the value absent. The
 * parsers trim white space and reject any text that is not consumed in full.
 */
#include "mib/convert.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Enumeration values of the MIB's textual conventions, as the per-line names give them.
constexpr std::uint32_t kInetUnknown = 0;
constexpr std::uint32_t kInetIpv4 = 1;
constexpr std::uint32_t kTruthTrue = 1;
constexpr std::uint32_t kTruthFalse = 2;
constexpr std::uint32_t kDigestNone = 3; // noDigest
constexpr std::uint32_t kDigestCrc32c = 4;
constexpr std::uint32_t kCxnLogin = 1;
constexpr std::uint32_t kCxnFull = 2;
constexpr std::uint32_t kCxnLogout = 3;
// Also range-checked like any parsed burst length.
constexpr std::uint64_t kBurstLengthDefault = 65536; // the MIB's DEFVAL for FirstBurstLength

// BITS: bit n lives in octet n / 8 under mask 0x80 >> (n % 8).
constexpr std::uint8_t kInitiatorRoleBits = 0x80 >> 1;

constexpr std::uint32_t kZeroDotZero[] = {0, 0};
// The two ipsAuthMethod objects differ only in their last sub-identifier.
constexpr std::uint32_t kAuthMethodNone[] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 1};
constexpr std::uint32_t kAuthMethodChap[] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 3};
// A 12-sub-identifier column OID, to which TargetIdentity appends instance, identity and 1.
constexpr std::uint32_t kIdentNameColumn[] = {1, 3, 6, 1, 2, 1, 141, 1, 4, 1, 1, 2};

// The size check comes first, so strncasecmp never compares past the end of text.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Equal length plus a case-blind compare: "none" matches "None", while "Nonexistent" does not.
bool equals_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The cast to unsigned char keeps isspace defined for bytes above 127.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return t;
}

const MibColumn& column_named(MibColumnId id) {
    return mib_columns()[id];
}

// The OID of a column, 12 sub-identifiers, optionally followed by an index.
void set_column_oid(MibValue& out, MibColumnId id, std::span<const std::uint32_t> suffix = {}) {
    // Twelve column sub-identifiers plus at most 8 of index; a longer suffix is cut at 8.
    std::uint32_t ids[12 + 8];
    const MibColumn& c = column_named(id);
    std::copy(std::begin(c.oid), std::end(c.oid), ids);
    std::size_t n = std::min<std::size_t>(suffix.size(), 8);
    std::copy_n(suffix.begin(), n, ids + 12);
    // For example, a suffix {3} gives a 13-sub-identifier OID ending in 3.
    out.set_oid({ids, 12 + n});
}

struct NamedFailure {
    std::string_view name;
    MibColumnId counter;
};

// Names are matched exactly and case-sensitively, after trimming the text.
constexpr NamedFailure kSessionFailures[] = {
    {"DigestErrors", kMibCol_iscsiInstSsnDigestErrors},
    {"ConnectionTimeoutErrors", kMibCol_iscsiInstSsnCxnTimeoutErrors},
    {"FormatErrors", kMibCol_iscsiInstSsnFormatErrors},
};

constexpr NamedFailure kLoginFailures[] = {
    {"LoginAcceptFailure", kMibCol_iscsiIntrLoginAcceptRsps},
    {"OtherFailure", kMibCol_iscsiIntrLoginOtherFailRsps},
    {"LoginRedirectFailure", kMibCol_iscsiIntrLoginRedirectRsps},
    {"LoginAuthorizationFailure", kMibCol_iscsiIntrLoginAuthFailRsps},
    {"LoginAuthenticationFailure", kMibCol_iscsiIntrLoginAuthenticateFails},
    {"LoginNegotiationFailure", kMibCol_iscsiIntrLoginNegotiateFails},
};

// Linear search with the first match winning; null when no name matches.
const NamedFailure* find_failure(std::span<const NamedFailure> table, std::string_view text) {
    for (const auto& f : table)
        if (f.name == trimmed(text)) return &f;
    return nullptr;
}

bool convert_truth(std::string_view text, MibValue& out) {
    text = trimmed(text);
    std::uint64_t n = 0;
    bool yes = false;
    // A number decides first: "0" gives false and "12" gives true. Otherwise the first letter
    // decides, so "yes" and "True" give 1, while "No" and "" give 2. The function never fails.
    if (mib_parse_u64(text, n))
        yes = n != 0;
    else
        yes =
            !text.empty() && (text[0] == 'Y' || text[0] == 'y' || text[0] == 'T' || text[0] == 't');
    out.set_number(yes ? kTruthTrue : kTruthFalse);
    return true;
}

bool convert_digest(std::string_view text, MibValue& out) {
    text = trimmed(text);
    // "0" and "1" are accepted alongside the names; any other text fails and the fallback answers.
    if (equals_nocase(text, "None") || text == "0")
        out.set_number(kDigestNone);
    else if (equals_nocase(text, "CRC32C") || text == "1")
        out.set_number(kDigestCrc32c);
    else
        return false;
    return true;
}

bool convert_isid(std::string_view text, MibValue& out) {
    text = trimmed(text);
    // Exactly 12 characters after trimming, parsed as six two-digit hex pairs, so "400001370000"
    // gives 40 00 01 37 00 00.
    if (text.size() != 12) return false;
    std::uint8_t octets[6];
    for (int i = 0; i < 6; ++i) {
        auto [p, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, octets[i], 16);
        // A pair such as "+1" or "0x" stops from_chars early and fails the end check.
        if (ec != std::errc{} || p != text.data() + 2 * i + 2) return false;
    }
    out.set_octets(octets);
    return true;
}

bool ranged(const MibColumn& column, std::uint64_t n, MibValue& out) {
    // Both bounds are inclusive; a value outside them fails over to the fallback.
    if (n < column.low || n > column.high) return false;
    out.set_number(n);
    return true;
}

} // namespace

void MibValue::set_number(std::uint64_t n) {
    present = true;
    number = n;
    len = 4;
}

void MibValue::set_octets(std::span<const std::uint8_t> octets) {
    present = true;
    bytes.fill(0);
    // One byte is always kept spare and the buffer zero-filled, so bytes stays NUL-terminated; an
    // empty span still sets present, with len 0.
    std::size_t n = std::min(octets.size(), bytes.size() - 1);
    if (n > 0) std::memcpy(bytes.data(), octets.data(), n);
    len = static_cast<std::uint32_t>(n);
}

void MibValue::set_text(std::string_view text) {
    set_octets({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void MibValue::set_oid(std::span<const std::uint32_t> ids) {
    present = true;
    bytes.fill(0);
    std::size_t n = std::min(ids.size(), bytes.size() / sizeof(std::uint32_t));
    // n is capped at the buffer's capacity, and len counts sub-identifiers, not bytes.
    std::memcpy(bytes.data(), ids.data(), n * sizeof(std::uint32_t));
    len = static_cast<std::uint32_t>(n);
}

void MibValue::set_absent() {
    // Clears every field, so no earlier value leaks into an absent answer.
    present = false;
    number = 0;
    bytes.fill(0);
    len = 0;
}

bool mib_parse_u64(std::string_view text, std::uint64_t& out) {
    text = trimmed(text);
    if (text.empty()) return false;
    // Base 10 over the whole trimmed text: "-1", "+5", "12abc" and anything beyond 64 bits all
    // fail.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return ec == std::errc{} && p == text.data() + text.size();
}

bool mib_parse_ipv4(std::string_view text, std::array<std::uint8_t, 4>& out) {
    text = trimmed(text);
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        const char* start = p;
        unsigned v = 0;
        auto [q, ec] = std::from_chars(p, end, v, 10);
        // The digit limit rejects "0001" even though its value fits.
        if (ec != std::errc{} || q == start || q - start > 3 || v > 255) return false;
        out[i] = static_cast<std::uint8_t>(v);
        p = q;
    }
    // 0.0.0.0 is the library's "no address": the MIB has the empty address
    // with type unknown for that.
    return p == end && (out[0] | out[1] | out[2] | out[3]) != 0;
}

bool mib_convert(const MibColumn& column, std::string_view text, const MibRowContext& row,
                 MibValue& out) {
    // The type is set before any branch, so it is there even when the fallback fills the rest.
    out.type = column.type;
    std::uint64_t n = 0;
    std::array<std::uint8_t, 4> addr{};
    switch (column.conv) {
    case MibConv::Const:
    case MibConv::NoRows:
    // These return false so that mib_fallback supplies the value; mib_read_cell counts that as
    // success only for Const.
    case MibConv::Discontinuity: // kept by the snapshot builder
        return false;
    case MibConv::Text:
        out.set_text(text.substr(0, 255));
        return true;
    case MibConv::IscsiName:
        // IscsiName: a name of 16..223 octets, or the zero-length string.
        out.set_text(text.size() >= 16 && text.size() <= 223 ? text : std::string_view{});
        return true;
    case MibConv::Unsigned:
        // With bounds 1..65535, for example, " 8192 " gives 8192, while "0" fails to the fallback.
        return mib_parse_u64(text, n) && ranged(column, n, out);
    case MibConv::BurstLength:
        if (equals_nocase(trimmed(text), "Irrelevant"))
            n = kBurstLengthDefault;
        else if (!mib_parse_u64(text, n))
            return false;
        return ranged(column, n, out);
    case MibConv::Counter32:
        if (!mib_parse_u64(text, n)) return false;
        // Only the low 32 bits are kept: 4294967301 gives 5.
        out.set_number(n & 0xFFFFFFFFu);
        return true;
    case MibConv::Counter64:
        if (!mib_parse_u64(text, n)) return false;
        out.set_number(n);
        return true;
    case MibConv::Truth:
        return convert_truth(text, out);
    case MibConv::Digest:
        return convert_digest(text, out);
    case MibConv::CxnState:
        text = trimmed(text);
        // "Logged-in" gives 2, "LoginInProgress" gives 1, and anything else, "" included, gives 3.
        out.set_number(starts_with_nocase(text, "Logged-in") ? kCxnFull
                       : starts_with_nocase(text, "Login")   ? kCxnLogin
                                                             : kCxnLogout);
        return true;
    case MibConv::InetType:
    case MibConv::AddrFamily:
        out.set_number(mib_parse_ipv4(text, addr) ? kInetIpv4 : kInetUnknown);
        return true;
    case MibConv::InetOctets:
        if (mib_parse_ipv4(text, addr))
            out.set_octets(addr);
        else
            out.set_text({});
        return true;
    case MibConv::PairedInetOctets: {
        // The address type column follows the local address; an address of
        // another type would contradict it.
        std::array<std::uint8_t, 4> local{};
        // Both the local address and this one must parse as IPv4, or the octets are empty.
        if (mib_parse_ipv4(row.local_address, local) && mib_parse_ipv4(text, addr))
            out.set_octets(addr);
        else
            out.set_text({});
        return true;
    }
    case MibConv::InitiatorRole: {
        // One octet, 0x40, with bit 1 set.
        std::uint8_t bits[] = {kInitiatorRoleBits};
        out.set_octets(bits);
        return true;
    }
    case MibConv::ZeroDotZero:
        out.set_oid(kZeroDotZero);
        return true;
    case MibConv::SsnFailureType:
        // The counter object of this instance's row, as the login failure
        // type names its counter's row: a manager reads it back with a GET.
        if (const NamedFailure* f = find_failure(kSessionFailures, text); f && !row.index.empty())
            set_column_oid(out, f->counter, row.index.first(1));
        else
            out.set_oid(kZeroDotZero);
        return true;
    case MibConv::IntrFailureType:
        // Appends the row's first two index sub-identifiers; an unknown name or a shorter index
        // gives 0.0.
        if (const NamedFailure* f = find_failure(kLoginFailures, text); f && row.index.size() >= 2)
            set_column_oid(out, f->counter, row.index.first(2));
        else
            out.set_oid(kZeroDotZero);
        return true;
    case MibConv::AuthMethod:
        text = trimmed(text);
        // Empty text counts as no authentication.
        if (text.empty() || starts_with_nocase(text, "None"))
            out.set_oid(kAuthMethodNone);
        else
            out.set_oid(kAuthMethodChap);
        return true;
    case MibConv::TargetIdentity: {
        // A zero instance or identity fails to the fallback. Instance 2 and identity 5 give the
        // column OID followed by 2.5.1.
        if (row.instance == 0 || row.identity == 0) return false;
        std::uint32_t ids[15];
        std::copy(std::begin(kIdentNameColumn), std::end(kIdentNameColumn), ids);
        ids[12] = row.instance;
        ids[13] = row.identity;
        ids[14] = 1;
        out.set_oid(ids);
        return true;
    }
    case MibConv::Isid:
        return convert_isid(text, out);
    case MibConv::InstDescr:
        out.set_text(text.substr(0, 255));
        return true;
    case MibConv::IdentDescr: {
        char buf[32];
        // For example, identity 3 gives "Target3".
        std::snprintf(buf, sizeof buf, "Target%u", row.identity);
        out.set_text(buf);
        return true;
    }
    case MibConv::InstSessions:
        out.set_number(row.count);
        return true;
    case MibConv::SsnConnections:
        // Unlike the instance's session count, this count must lie within the column's bounds.
        return ranged(column, row.count, out);
    case MibConv::FailureTime:
        out.set_number(row.failure_time);
        return true;
    }
    // Reached only for an enumerator without a case.
    return false;
}

void mib_fallback(const MibColumn& column, MibValue& out) {
    out.type = column.type;
    // A null fallback means no such instance, and the value is marked absent.
    if (column.fallback == nullptr) {
        out.set_absent();
        return;
    }
    std::string_view text = column.fallback;
    std::uint64_t n = 0;
    switch (column.type) {
    case MibType::Str:
        out.set_text(text);
        break;
    case MibType::Oid:
        // AuthMethod falls back to the None method whatever the fallback text; other OID columns
        // fall back to 0.0.
        if (column.conv == MibConv::AuthMethod)
            out.set_oid(kAuthMethodNone);
        else
            out.set_oid(kZeroDotZero);
        break;
    default:
        // The parse result is ignored, so a text with no leading digits gives 0.
        mib_parse_u64(text, n);
        out.set_number(n);
        break;
    }
}
