// A cell's value as the manager will see it, for the syntax checks.
#pragma once

#include "mib/convert.h"
#include "mib_rules.h"

#include <cstring>

inline mibrules::Answer answer_of(const MibValue& v) {
    mibrules::Answer a;
    a.type = static_cast<std::uint8_t>(v.type);
    switch (v.type) {
    case MibType::Str:
        a.octets.assign(v.bytes.begin(), v.bytes.begin() + v.len);
        break;
    case MibType::Oid:
        a.oid.resize(v.len);
        std::memcpy(a.oid.data(), v.bytes.data(), v.len * sizeof(std::uint32_t));
        break;
    default:
        a.number = v.number;
        break;
    }
    return a;
}
