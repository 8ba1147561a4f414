#include "agent/dispatch.h"

#include "agent/debug_trace.h"
#include "agent/mib_find.h"
#include "agent/snapshot_worker.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int ZOTA_DRV_HANDLE = 0;

namespace {

// Process-wide answer buffers: the agent library copies the value before the
// next request overwrites them.
oid oid_answer[256];
struct counter64 counter64_answer;
std::uint32_t int_answer;
// The snapshot the last answer came from, held until the next request.
std::shared_ptr<const MibSnapshot> answered_from;

template <class Id> void append_oid(std::string& out, const Id* ids, std::size_t n) {
    char part[24];
    part[0] = '.';
    for (std::size_t i = 0; i < n; ++i) {
        out.append(part, std::to_chars(part + 1, part + sizeof part, ids[i]).ptr);
    }
}

// One trace message per answered request: the entry's OID, then the OID the
// response carries. Held with the other answers' (debug_trace.h); the line is
// made in a buffer kept from one answer to the next.
void trace_answer(const MibEntry& entry, const oid* name, std::size_t len) {
    static std::string& line = *new std::string;
    line.clear();
    append_oid(line, entry.oid, static_cast<std::size_t>(entry.oid_len));
    line += "\nname=";
    append_oid(line, name, len);
    line += '\n';
    dbgprintf_held(line);
}

} // namespace

int OID_Compare(const oid* a, size_t alen, const oid* b, size_t blen) {
    return snmp_oid_compare(a, alen, b, blen);
}

u_char* ConvertEntryValue(const MibEntry& entry, size_t* var_len) {
    switch (entry.type) {
    case ASN_OCTET_STR:
        *var_len = entry.value_len;
        return reinterpret_cast<u_char*>(const_cast<char*>(entry.value));
    case ASN_OBJECT_ID: {
        std::uint32_t count = entry.value_len;
        std::size_t room = sizeof entry.value / sizeof(std::uint32_t);
        if (count > room) count = static_cast<std::uint32_t>(room);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t id;
            std::memcpy(&id, entry.value + i * sizeof id, sizeof id);
            oid_answer[i] = id;
        }
        // zeroDotZero goes out as the single sub-identifier 0, which encodes
        // on the wire exactly as 0.0.
        *var_len = (count == 2 ? 1 : count) * sizeof(oid);
        return reinterpret_cast<u_char*>(oid_answer);
    }
    case ASN_COUNTER64: {
        const std::uint64_t v = entry.number;
        counter64_answer.high = static_cast<u_long>(static_cast<std::uint32_t>(v >> 32));
        counter64_answer.low = static_cast<u_long>(static_cast<std::uint32_t>(v));
        *var_len = sizeof counter64_answer;
        return reinterpret_cast<u_char*>(&counter64_answer);
    }
    default:
        // Counters and gauges run to 2^32 - 1: the low 32 bits of the
        // number, never through a signed int.
        int_answer = static_cast<std::uint32_t>(entry.number);
        *var_len = entry.value_len;
        return reinterpret_cast<u_char*>(&int_answer);
    }
}

u_char* var_libraryAccess(struct variable* vp, oid* name, size_t* length, int exact,
                          size_t* var_len, WriteMethod** write_method) {
    *write_method = nullptr;
    if (*length > kMaxRequestOid) {
        std::snprintf(debugtext, sizeof debugtext, "var_libraryAccess: name too long: %d\n",
                      static_cast<int>(*length));
        dbgprintf(debugtext);
        *var_len = 0;
        return nullptr;
    }
    // The request is answered from the snapshot as it is now; a stale one
    // asks the worker for a build and still answers at once.
    answered_from = ServedSnapshot();
    SnapshotRequested(answered_from.get());
    if (!answered_from) return nullptr; // the library has not been read yet
    ZOTA_DRV_HANDLE = 1;
    const MibSnapshot& snap = *answered_from;

    pMib = exact ? FindMibEntryExact(snap, name, *length) : FindMibEntryNext(snap, name, *length);
    if (pMib && pMib->access_fn) pMib->access_fn(pMib, MIB_ACCESS_GET);
    if (!pMib || pMib->type == kMibNoValue) return nullptr;
    MibEntry& entry = *pMib;

    vp->type = entry.type;
    *var_len = entry.value_len;
    for (int i = 0; i < entry.oid_len; ++i)
        name[i] = entry.oid[i];
    *length = static_cast<size_t>(entry.oid_len);
    trace_answer(entry, name, *length);
    return ConvertEntryValue(entry, var_len);
}
