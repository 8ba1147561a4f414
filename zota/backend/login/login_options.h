// The login options block that carries a login's options to the firmware
// (600 bytes: the session part, then the connection part with the CHAP
// fields), built from the configurable option groups; CHAP secrets as text or
// "0x" hexadecimal, decoded into bytes; and copying options between groups.
//
// A secret is 12 to 16 bytes, whatever it comes from (an action, a host file,
// a replay): anything else is refused with status 36 before it reaches the
// firmware. Secrets are compared as the bytes they stand for.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/os/wire/iscsi_wire.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using LoginBlock = std::array<std::uint8_t, zota::wire::kLoginOptsBytes>;

namespace zota::chap {

inline constexpr std::size_t kSecretMinBytes = 12;
inline constexpr std::size_t kSecretMaxBytes = zota::wire::kChapSecretBytes;

struct Secret {
    std::array<std::uint8_t, kSecretMaxBytes> bytes{};
    std::size_t length = 0;
    std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

// How a secret's text is judged, in the order the checks are made.
enum class SecretText : std::uint8_t {
    Ok,
    TextLength, // text form: not 12..16 characters
    HexLength,  // "0x" form: not 26..34 characters
    NotHex,     // "0x" form: a digit that is not hexadecimal
    OddDigits,  // "0x" form: an odd number of digits
};
SecretText judge_secret(std::string_view text);

// The bytes a secret's text stands for; false unless it judges Ok.
bool decode_secret(std::string_view text, Secret& out);

// Equal when both decode to the same bytes (two empty texts are equal); a
// text that does not decode is compared as text.
bool same_secret(std::string_view a, std::string_view b);

// The text a secret's bytes are kept as: the bytes themselves when each is a
// printable character (a blank included) other than ',' and '|' and they do
// not start with "0x", else "0x" and two small
// hexadecimal digits a byte, which decodes back to the same bytes.
std::string secret_text(std::span<const std::uint8_t> bytes);

// The masked form of a secret shown to clients: empty stays empty.
std::string masked_secret(std::string_view text);

} // namespace zota::chap

// A block with the defaults: all four session bits, first burst 8192, max
// burst 262144, one connection, one outstanding R2T, Time2Wait 2, Time2Retain
// 20, no digests, segment lengths 65536, window 16000, no CHAP.
const LoginBlock& get_default_login_options();

// Fills the block from a login options group (TargetLoginOptions,
// InitiatorLoginOptions, SendTargetPortalLoginOptions) and its
// Authentication. Mode 1 changes nothing; 0, 2 and 3 fill the CHAP fields;
// 0 and 2 also the digests and the InitialR2T and ImmediateData bits. 0, 1
// (mode out of range or no Authentication), or 36 for a secret that is not
// 12 to 16 bytes.
std::uint32_t get_login_options(zota_node* options, LoginBlock& block, std::uint32_t mode);
// With flag 1 the CHAP fields; always the InitialR2T and ImmediateData bits.
std::uint32_t update_chap_details(zota_node* options, LoginBlock& block, std::uint32_t flag);
// With flag 1 the digest byte from HeaderDigest (DataDigest); with 0 none.
std::uint32_t update_header_digest_details(zota_node* options, LoginBlock& block,
                                           std::uint32_t flag);
std::uint32_t update_data_digest_details(zota_node* options, LoginBlock& block, std::uint32_t flag);

// Copies the six Authentication values and, unless mode is 3, the six other
// options from one login options group to another (cached values). 0 or 1.
std::uint32_t copy_login_options(zota_node* destination, zota_node* source, std::uint32_t mode);
