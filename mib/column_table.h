// The served MIB columns as data: one row per column, generated from
// columns.def, and the row kinds the tables have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Which rows a table has, and how each row is indexed (the enumerator forms).
enum class MibRows : std::uint8_t {
    NoRows,         // nothing served (target-side and unsupported tables)
    Instance,       // (instance); read from the logical HBA's "iSCSIStatistics"
    InstanceNode,   // (instance, 1); same node
    InstancePortal, // (instance, 1, 0); same node
    Identity,       // (instance, identity); the target
    IdentitySub,    // (instance, identity, 1); the target
    ChapCredential, // as IdentitySub, for targets authenticated with CHAP only
    InitiatorAuth,  // (instance, 1, identity); the target
    Session,        // (instance, 1, session); the session
    SessionStats,   // (instance, 1, session); its "iSCSISessionStatistics"
    Connection,     // (instance, 1, session, connection); the connection
};
inline constexpr std::size_t kMibRowKinds = 11;

// ASN.1 types of the answers (the BER tags the agent library expects).
enum class MibType : std::uint8_t {
    Int = 0x02,
    Str = 0x04,
    Oid = 0x06,
    C32 = 0x41,
    G32 = 0x42,
    TT = 0x43,
    C64 = 0x46,
};

enum class MibAccess : std::uint8_t { RO, RW, RC };

// How a property's text becomes the MIB's value.
enum class MibConv : std::uint8_t {
    Const,            // the fallback text is the answer
    Text,             // the text, at most 255 octets
    IscsiName,        // the text if 16..223 octets, else the zero-length string
    Unsigned,         // a decimal number within [low, high]
    BurstLength,      // as Unsigned; "Irrelevant" is the MIB's default 65536
    Counter32,        // a decimal counter, its low 32 bits
    Counter64,        // a decimal counter, all 64 bits
    Truth,            // "Yes"/"True"/non-zero number -> true(1), else false(2)
    Digest,           // "None" -> noDigest(3), "CRC32C" -> crc32c(4)
    CxnState,         // "Logged-in" -> full(2), "Login..." -> login(1), else logout(3)
    InetType,         // an IPv4 address text -> ipv4(1), none -> unknown(0)
    AddrFamily,       // the same for AddressFamilyNumbers: ipV4(1), other(0)
    InetOctets,       // an IPv4 address text -> its 4 octets, none -> ""
    PairedInetOctets, // as InetOctets, "" whenever the row's local address is none
    InitiatorRole,    // BITS with initiator (bit 1) set
    ZeroDotZero,      // the OID 0.0
    SsnFailureType,   // a failure type name -> the counter's OID + instance
    IntrFailureType,  // a login failure type name -> the counter's OID + row
    AuthMethod,       // "None..." -> ipsAuthMethodNone, other -> ipsAuthMethodChap
    TargetIdentity,   // RowPointer to the target's ipsAuthIdentNameAttributesEntry
    Isid,             // 12 hex digits -> the 6 ISID octets
    InstDescr,        // the instance's description built from node names
    IdentDescr,       // "Target<identity index>"
    InstSessions,     // number of session rows of the instance
    SsnConnections,   // number of connection rows of the session
    FailureTime,      // the uptime at which the login failure count last moved
    Discontinuity,    // the uptime of the row's counters' last discontinuity, 0 before any
    NoRows,           // the column has no rows although its table has
};

struct MibColumn {
    const char* name;
    std::uint32_t oid[12];
    MibType type;
    MibAccess access;
    MibRows rows;
    const char* path;
    const char* property;
    MibConv conv;
    std::uint32_t low;
    std::uint32_t high;
    const char* fallback; // null: no such instance
};

inline constexpr std::size_t kMibOidColumnLength = 12;

// Every column, in OID order.
std::span<const MibColumn> mib_columns();

// The row kind of each conceptual row, by its entry name.
namespace mib_tables {
#define MIB_TABLE(entry, rows) inline constexpr MibRows entry = MibRows::rows;
#include "mib/columns.def"
} // namespace mib_tables

// Index of each column in mib_columns(), by name: kMibCol_<name>.
enum MibColumnId : std::uint16_t {
#define MIB_COLUMN(name, ...) kMibCol_##name,
#include "mib/columns.def"
    kMibColumnCount
};
