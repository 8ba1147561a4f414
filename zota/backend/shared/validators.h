// Text checks for the addresses and names that reach the firmware and the
// host files: IPv4 addresses, MAC addresses and iSCSI names. Each judges the
// whole text it is given; nothing is cut to fit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// What an IPv4 address is checked for, beyond its dotted form.
inline constexpr std::uint32_t kIpModeMask = 0; // a subnet mask: anything but 0.0.0.0
inline constexpr std::uint32_t kIpModeHost = 1; // a host: not 0.0.0.0, broadcast, 127.x, 255.x
inline constexpr std::uint32_t kIpModeAny = 4;  // any dotted address

// The longest text of each kind.
inline constexpr std::size_t kIpTextMax = 15;       // "255.255.255.255"
inline constexpr std::size_t kMacTextMax = 17;      // "00-11-22-33-44-55"
inline constexpr std::size_t kIscsiNameMax = 223;   // characters kept of an iSCSI name
inline constexpr std::size_t kIscsiNameBytes = 224; // the name and its NUL

// 1 when text is four decimal groups of at most 255 joined by single dots and
// passes the mode's check, 0 otherwise. The address bytes go to out (also
// when the mode then refuses it); modes other than the named ones check the
// form only.
std::uint32_t validateIPAddress(std::string_view text, std::span<std::uint8_t, 4> out,
                                std::uint32_t mode);
std::uint32_t validateIPAddress(std::string_view text, std::uint32_t mode);

// 1 when text is six hexadecimal groups of at most 0xff joined by '-' or ':',
// 0 otherwise. The address goes to out.
std::uint32_t validateMACAddress(std::string_view text, std::span<std::uint8_t, 6> out);
std::uint32_t validateMACAddress(std::string_view text);

// 0 when name is a valid iSCSI name: 1 to 223 characters, each a letter, a
// digit, '-', '.' or ':'. The name in small letters goes to out (NUL
// terminated; out must hold the name and its NUL). 1 otherwise, with status
// 29 recorded; out is then left empty.
std::uint32_t validateISCSIName(std::string_view name, std::span<char> out);
