// An action's parameters given by name (Name=Value), placed in the slots of
// the library's parameter block by the action's parameter information, and
// judged by the library's own value rules before the library is called.
#pragma once

#include "tools/zotactl/library.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zotactl {

// What a parameter accepts, in words: "a string of 1 to 223 characters",
// "one of Yes,No", "an integer from 0 to 65535", "an IPv4 address".
std::string accepted(std::int8_t type, std::int32_t min, std::int32_t max,
                     const std::string& valid_values);

// A refusal before the library is called. code is the status the library
// itself gives for the same fault (9 missing, 6 invalid, 7 out of range,
// 8 wrong length), or 0 for a name the action does not have.
struct ParamError {
    std::string message;
    std::uint32_t code = 0;
};

// The six slots of ZOTA_VALUE_BYTES; a slot not given starts with
// ZOTA_PARAM_NOT_GIVEN. Wiped when it goes, since it may hold a secret.
class ParamBlock {
  public:
    ParamBlock();
    ~ParamBlock();
    ParamBlock(const ParamBlock&) = delete;
    ParamBlock& operator=(const ParamBlock&) = delete;
    const char* data() const { return bytes_.data(); }
    void put(std::size_t slot, const std::string& value);

  private:
    std::array<char, ZOTA_PARAM_BLOCK_BYTES> bytes_{};
};

// Fills block from args ("Name=Value"). A secret parameter must be given as
// "Name=-" and is read from standard input, one line per secret in the
// action's parameter order.
std::optional<ParamError> fill_params(const std::vector<Param>& params,
                                      const std::vector<std::string>& args, ParamBlock& block);

} // namespace zotactl
