// Checks of client-supplied value text against a value type and its bounds.
//
// Results are library status codes: 0 valid, 6 invalid value, 7 out of range,
// 8 wrong number of characters. The checks are pure; callers turn the code
// into a message.
#pragma once

#include <cstddef>
#include <cstdint>

// Value types shared by properties and action parameters.
inline constexpr std::int8_t VAL_STRING = 0;
inline constexpr std::int8_t VAL_INTEGER = 1;
inline constexpr std::int8_t VAL_IPADDR = 2;
inline constexpr std::int8_t VAL_SUBNETMASK = 3;
inline constexpr std::int8_t VAL_LIST = 4;

inline constexpr std::uint32_t ZOTA_VALID = 0;
inline constexpr std::uint32_t ZOTA_INVALID_VALUE = 6;
inline constexpr std::uint32_t ZOTA_OUT_OF_RANGE = 7;
inline constexpr std::uint32_t ZOTA_BAD_LENGTH = 8;

inline constexpr std::size_t kValueBytes = 256; // 255 characters + NUL

std::uint32_t zota_validate(const char* value, const char* valid_values, std::int8_t value_type,
                            std::int32_t min, std::int32_t max);
std::uint32_t zota_validate_val_string(const char* value, std::int32_t min, std::int32_t max);
std::uint32_t zota_validate_val_integer(const char* value, std::int32_t min, std::int32_t max);
std::uint32_t zota_validate_ip(const char* value);
std::uint32_t zota_validate_subnetmask(const char* value);
std::uint32_t zota_validate_list(const char* value, const char* valid_values);

// Validates like zota_validate and, when the value is valid, writes its one
// canonical spelling into canonical (kValueBytes): integers in decimal, list
// values as the list itself spells them, addresses and masks written as
// plain dotted digits as four decimal parts, strings, untyped values and
// any other spelling of an address or mask unchanged. Handlers get this
// text, so "0x400", " +1024" and "1024" all reach the firmware as "1024",
// while "10.1..11" or " 1.2.3.4" reach the handler's own address check as
// typed.
std::uint32_t zota_validate_canonical(const char* value, const char* valid_values,
                                      std::int8_t value_type, std::int32_t min, std::int32_t max,
                                      char* canonical);
