// Finding a session of a logical HBA by its handle, as every session command
// does.
#pragma once

#include "emulator/fixture.h"

#include <cstdint>

namespace kxemu {

inline Session* find_session(LogicalHba& l, std::uint32_t handle) {
    for (Session& s : l.sessions)
        if (s.handle == handle) return &s;
    return nullptr;
}

inline const Session* find_session(const LogicalHba& l, std::uint32_t handle) {
    return find_session(const_cast<LogicalHba&>(l), handle);
}

// The SCSI pass-through names a session by the low 16 bits of its handle,
// unique within the function.
inline Session* find_session_low16(IscsiFunction& f, std::uint32_t low) {
    for (LogicalHba& l : f.logical_hbas)
        for (Session& s : l.sessions)
            if ((s.handle & 0xFFFFu) == (low & 0xFFFFu)) return &s;
    return nullptr;
}

} // namespace kxemu
