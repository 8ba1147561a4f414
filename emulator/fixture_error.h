// The one error every fixture reader throws.
#pragma once

#include <stdexcept>

namespace kxemu {

// Thrown for a fixture that cannot be used; what() names field and position.
struct FixtureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace kxemu
