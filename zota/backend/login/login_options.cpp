/*
 * Builds the binary login-options block that goes with a login request, and parses, compares and
 * formats CHAP secrets in their plain or "0x"-hex text forms. get_default_login_options yields one
 * static default block. Callers copy that block and then apply get_login_options or the update_*
 * functions. Each of those functions reads the group's saved LoginOptions afresh and writes the
 * CHAP fields, the digest bytes and the session bits at their wire offsets. copy_login_options
 * moves saved option text from one options group to another. It copies all options, or with mode 3
 * only the authentication ones.
 */
#include "zota/backend/login/login_options.h"

#include "common/le.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"

#include <algorithm>
#include <strings.h>

namespace {

namespace w = zota::wire;
namespace le = zota::le;
using zota::files::LoginOptions;
namespace opt = zota::files;

// Length of the "0x" or "0X" prefix that marks the hexadecimal form of a secret.
constexpr std::size_t kHexPrefix = 2;
constexpr std::size_t kHexTextMin = kHexPrefix + 2 * zota::chap::kSecretMinBytes; // 26
constexpr std::size_t kHexTextMax = kHexPrefix + 2 * zota::chap::kSecretMaxBytes; // 34
// The name field keeps one byte free, so a copied name is always followed by a NUL inside the
// field.
constexpr std::size_t kChapNameMax = w::kChapNameBytes - 1; // the field keeps a NUL

// Only the prefix is checked here; the digits are checked by judge_secret.
bool hex_form(std::string_view t) {
    return t.size() >= kHexPrefix && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
}

// Returns -1 for any character that is not a hex digit, in either case, so callers can reject it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Case-insensitive, so "yes" and "YES" also count as set.
bool yes(const std::string& v) {
    return ::strcasecmp(v.c_str(), "Yes") == 0;
}

bool chap_method(const std::string& v) {
    return ::strcasecmp(v.c_str(), "One-Way CHAP") == 0 ||
           ::strcasecmp(v.c_str(), "Mutual CHAP") == 0;
}

// A view into the block itself, so writes through it change the block's connection part.
std::span<std::uint8_t> conn_part(LoginBlock& b) {
    return std::span<std::uint8_t>(b).subspan(w::kLoginOptsConnPart, w::kConnOptsBytes);
}

// The whole field is zeroed before the copy. The length word records the count actually copied,
// which is the truncated one when the name is longer than kChapNameMax.
void put_name(std::span<std::uint8_t> conn, std::size_t off, std::size_t len_off,
              const std::string& name) {
    std::size_t n = std::min(name.size(), kChapNameMax);
    std::fill_n(conn.begin() + static_cast<std::ptrdiff_t>(off), w::kChapNameBytes, 0);
    std::copy_n(name.begin(), n, conn.begin() + static_cast<std::ptrdiff_t>(off));
    le::put_u16(conn, len_off, static_cast<std::uint16_t>(n));
}

// With an empty Secret the field ends all zero and its length 0, which replaces the default blank
// set by make_default.
void put_secret(std::span<std::uint8_t> conn, std::size_t off, std::size_t len_off,
                const zota::chap::Secret& s) {
    std::fill_n(conn.begin() + static_cast<std::ptrdiff_t>(off), w::kChapSecretBytes, 0);
    std::copy_n(s.bytes.begin(), s.length, conn.begin() + static_cast<std::ptrdiff_t>(off));
    le::put_u16(conn, len_off, static_cast<std::uint16_t>(s.length));
}

// The CHAP fields from the options' Authentication values. An empty secret
// (the initiator's, for one-way CHAP) is sent as none.
std::uint32_t fill_chap(const LoginOptions& o, LoginBlock& block) {
    // Both secrets are decoded before anything is written. If either one fails, the block is left
    // exactly as it was.
    zota::chap::Secret initiator, target;
    const std::string& is = o[opt::InitiatorSecret];
    const std::string& ts = o[opt::TargetSecret];
    if ((!is.empty() && !zota::chap::decode_secret(is, initiator)) ||
        (!ts.empty() && !zota::chap::decode_secret(ts, target))) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: a saved CHAP secret is not 12 to 16 bytes\n",
               __func__);
        return fail_with(zota::status::kSecretLength);
    }
    std::span<std::uint8_t> conn = conn_part(block);
    const std::string& method = o[opt::AuthenticationMethod];
    bool chap = chap_method(method);
    bool mutual = ::strcasecmp(method.c_str(), "Mutual CHAP") == 0;
    // The CHAP flag follows the method, but the names and secrets below are written whether or not
    // the method is a CHAP one.
    le::put_u8(conn, w::kConnOptChapInUse, chap ? 1 : 0);
    le::put_u32(conn, w::kConnOptMutualChap, mutual ? 1 : 0);
    put_name(conn, w::kConnOptInitiatorChapName, w::kConnOptInitiatorChapNameLen,
             o[opt::InitiatorCHAPName]);
    put_secret(conn, w::kConnOptInitiatorSecret, w::kConnOptInitiatorSecretLen, initiator);
    put_name(conn, w::kConnOptTargetChapName, w::kConnOptTargetChapNameLen, o[opt::TargetCHAPName]);
    put_secret(conn, w::kConnOptTargetSecret, w::kConnOptTargetSecretLen, target);
    return 0;
}

void fill_bits(const LoginOptions& o, LoginBlock& block) {
    // Only the InitialR2T and ImmediateData bits are cleared and re-set from the options. The
    // other bits, such as the in-order flags from the default block, are kept.
    std::uint8_t bits = le::u8(block, w::kSessOptBits);
    bits = static_cast<std::uint8_t>(bits & ~(w::kSessOptInitialR2T | w::kSessOptImmediateData));
    if (yes(o[opt::InitialR2T])) bits |= w::kSessOptInitialR2T;
    if (yes(o[opt::ImmediateData])) bits |= w::kSessOptImmediateData;
    le::put_u8(block, w::kSessOptBits, bits);
}

void fill_digest(LoginBlock& block, std::size_t field, const std::string& value, bool use) {
    // Only "CRC32C" (any case) with use set selects the CRC byte. Any other value, or use false,
    // writes 0, which means no digest.
    bool crc = use && ::strcasecmp(value.c_str(), "CRC32C") == 0;
    le::put_u8(conn_part(block), field, crc ? w::kDigestCrc32c : 0);
}

// A failed read also records kFailed as the last status, so the callers only need to return it.
bool read_options(zota_node* options, LoginOptions& o) {
    if (opt::read_login_options(options, o)) return true;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "get node of Authentication failed\n");
    zota_set_last_status(zota::status::kFailed, nullptr);
    return false;
}

// One digest byte: with flag 1 from the option's value, else none.
std::uint32_t update_digest(zota_node* options, LoginBlock& block, std::size_t field,
                            opt::LoginOption option, std::uint32_t flag) {
    // Reads the options afresh for each call, so the header and data digest updates each do their
    // own read.
    LoginOptions o;
    if (!read_options(options, o)) return zota::status::kFailed;
    fill_digest(block, field, o[option], flag == 1);
    return 0;
}

// Session bits start with all four flags set. The numeric fields take the values written below,
// and both secret fields start as a single blank with no length word set.
LoginBlock make_default() {
    LoginBlock b{};
    le::put_u8(b, w::kSessOptBits,
               w::kSessOptInitialR2T | w::kSessOptImmediateData | w::kSessOptDataPduInOrder |
                   w::kSessOptDataSequenceInOrder);
    le::put_u32(b, w::kSessOptFirstBurstLength, 8192);
    le::put_u32(b, w::kSessOptMaxBurstLength, 262144);
    le::put_u16(b, w::kSessOptMaxConnections, 1);
    le::put_u16(b, w::kSessOptMaxOutstandingR2T, 1);
    le::put_u16(b, w::kSessOptDefaultTime2Wait, 2);
    le::put_u16(b, w::kSessOptDefaultTime2Retain, 20);
    std::span<std::uint8_t> conn = conn_part(b);
    le::put_u32(conn, w::kConnOptMaxRecvDataSegment, 65536);
    le::put_u32(conn, w::kConnOptSecondSegmentLength, 65536);
    le::put_u32(conn, w::kConnOptTcpWindowSize, 16000);
    // An unset secret is one blank of no length.
    le::put_u8(conn, w::kConnOptInitiatorSecret, ' ');
    le::put_u8(conn, w::kConnOptTargetSecret, ' ');
    return b;
}

} // namespace

namespace zota::chap {

// Plain text is judged only on its length, kSecretMinBytes to kSecretMaxBytes characters. Hex text
// is checked for total length first, then for its digits, then for an even digit count. For
// example, "0x" plus 25 hex digits is 27 characters, which is within 26 to 34, so it gives
// OddDigits. A 27-character string with a 'g' gives NotHex.
SecretText judge_secret(std::string_view t) {
    if (!hex_form(t))
        return t.size() >= kSecretMinBytes && t.size() <= kSecretMaxBytes ? SecretText::Ok
                                                                          : SecretText::TextLength;
    if (t.size() < kHexTextMin || t.size() > kHexTextMax) return SecretText::HexLength;
    for (char c : t.substr(kHexPrefix))
        if (hex_digit(c) < 0) return SecretText::NotHex;
    if ((t.size() - kHexPrefix) % 2 != 0) return SecretText::OddDigits;
    return SecretText::Ok;
}

// out is reset first, so it holds no stale bytes after a failure. Plain text is copied byte for
// byte. Hex digits are read in pairs with the high nibble first, so the pair "a1" becomes the byte
// 0xA1.
bool decode_secret(std::string_view t, Secret& out) {
    out = Secret{};
    if (judge_secret(t) != SecretText::Ok) return false;
    if (!hex_form(t)) {
        std::copy(t.begin(), t.end(), out.bytes.begin());
        out.length = t.size();
        return true;
    }
    std::string_view digits = t.substr(kHexPrefix);
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.bytes[out.length++] =
            static_cast<std::uint8_t>(hex_digit(digits[i]) << 4 | hex_digit(digits[i + 1]));
    return true;
}

// When both texts decode, their bytes are compared, so a hex spelling equals the plain text whose
// bytes it spells. If either text fails to decode, the raw strings are compared instead.
bool same_secret(std::string_view a, std::string_view b) {
    Secret x, y;
    if (decode_secret(a, x) && decode_secret(b, y))
        return x.length == y.length &&
               std::equal(x.view().begin(), x.view().end(), y.bytes.begin());
    return a == b;
}

// Printable ASCII other than ',' and '|' is kept as text. Anything else becomes lowercase hex with
// a "0x" prefix, so decode_secret reads either result back to the same bytes.
std::string secret_text(std::span<const std::uint8_t> bytes) {
    bool plain = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) {
        return c >= 0x20 && c < 0x7f && c != ',' && c != '|';
    });
    // Text that starts like the hexadecimal form would read back as it.
    bool looks_hex =
        bytes.size() >= kHexPrefix && bytes[0] == '0' && (bytes[1] == 'x' || bytes[1] == 'X');
    if (plain && !looks_hex) return std::string(bytes.begin(), bytes.end());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    for (std::uint8_t c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

// The mask is a fixed eight stars whatever the secret's length, so the length is not shown. Only
// an empty secret stays empty.
std::string masked_secret(std::string_view text) {
    return text.empty() ? std::string() : std::string("********");
}

} // namespace zota::chap

// Built once on first use. Callers get a const reference and must copy the block before changing
// it.
const LoginBlock& get_default_login_options() {
    static const LoginBlock block = make_default();
    return block;
}

// Mode 1 changes nothing and mode 3 fills only the CHAP fields. Modes 0 and 2 also fill both
// digest bytes, with use always true, and the session bits. Any mode above 3 fails.
std::uint32_t get_login_options(zota_node* options, LoginBlock& block, std::uint32_t mode) {
    if (mode > 3) return fail_with(zota::status::kFailed);
    if (mode == 1) return 0;
    LoginOptions o;
    if (!read_options(options, o)) return zota::status::kFailed;
    if (std::uint32_t s = fill_chap(o, block); s != 0) return s;
    if (mode == 3) return 0;
    fill_digest(block, w::kConnOptHeaderDigest, o[opt::HeaderDigest], true);
    fill_digest(block, w::kConnOptDataDigest, o[opt::DataDigest], true);
    fill_bits(o, block);
    return 0;
}

// The CHAP fields are filled only when flag is 1. The InitialR2T and ImmediateData bits are taken
// from the options on every call.
std::uint32_t update_chap_details(zota_node* options, LoginBlock& block, std::uint32_t flag) {
    LoginOptions o;
    if (!read_options(options, o)) return zota::status::kFailed;
    if (flag == 1)
        if (std::uint32_t s = fill_chap(o, block); s != 0) return s;
    fill_bits(o, block);
    return 0;
}

std::uint32_t update_header_digest_details(zota_node* options, LoginBlock& block,
                                           std::uint32_t flag) {
    return update_digest(options, block, w::kConnOptHeaderDigest, opt::HeaderDigest, flag);
}

std::uint32_t update_data_digest_details(zota_node* options, LoginBlock& block,
                                         std::uint32_t flag) {
    return update_digest(options, block, w::kConnOptDataDigest, opt::DataDigest, flag);
}

// The destination is read first, so under mode 3, which copies only authentication options, its
// other saved values are written back unchanged. Every other mode up to 3 copies all options.
// Nothing is written when either read fails.
std::uint32_t copy_login_options(zota_node* destination, zota_node* source, std::uint32_t mode) {
    LoginOptions from, to;
    if (mode > 3 || !read_options(source, from) || !read_options(destination, to))
        return zota::status::kFailed;
    for (std::size_t i = 0; i < from.size(); ++i) {
        auto which = static_cast<opt::LoginOption>(i);
        if (mode != 3 || opt::login_option(which).authentication) to[i] = from[i];
    }
    return opt::write_login_options(destination, to) ? 0 : zota::status::kFailed;
}
