// The failure watcher: compares each iSCSI instance's session and login
// failure counters with the values last reported and builds the RFC 4544
// notification for an instance whose counters moved.
//
// Every enabled logical HBA of the MIB snapshot is watched on its own, by its
// identity (library serial), through its counters in the snapshot: the
// watcher reads the same cells a manager's GET reads, never the library. An instance
// first seen starts from its first reading (counts from before it was seen are
// not news); an instance that leaves the snapshot drops its baseline. The
// varbinds carry the instance's row index and the values a GET of the same
// objects returns from the same snapshot.
//
// A baseline moves on only once the change has been handed to the master: a
// change whose details were not read for the snapshot, or that cannot be
// sent, is reported by the next poll that can.
//
// Everything here runs on the agent's main loop: no locking.
#pragma once

#include "mib/snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Counters whose change means a session failure ("SessionDigestErrors",
// "SessionConnectionTimeout", "SessionFormatErrors", "SessionFailureCount"):
// the last one catches the failures (type "OtherErrors") that none of the
// three sub-counters counts.
inline constexpr MibColumnId kSsnCounterColumns[] = {
    kMibCol_iscsiInstSsnDigestErrors, kMibCol_iscsiInstSsnCxnTimeoutErrors,
    kMibCol_iscsiInstSsnFormatErrors, kMibCol_iscsiInstSsnFailures};
// Counters whose change means a login failure ("LoginAuthFails",
// "LoginNegoFails", "LoginFailures"): the last catches the failures of the
// types that neither sub-counter counts.
inline constexpr MibColumnId kLoginCounterColumns[] = {kMibCol_iscsiIntrLoginAuthenticateFails,
                                                       kMibCol_iscsiIntrLoginNegotiateFails,
                                                       kMibCol_iscsiIntrLoginFailures};
inline constexpr std::size_t kSsnCounterCount = std::size(kSsnCounterColumns);
inline constexpr std::size_t kLoginCounterCount = std::size(kLoginCounterColumns);

using SsnCounters = std::array<std::uint32_t, kSsnCounterCount>;
using LoginCounters = std::array<std::uint32_t, kLoginCounterCount>;

// One watched instance: its identity, where it is read from, the counters of
// the latest reading (New) and those last reported or primed (Old).
struct FailureWatch {
    std::uint64_t serial = 0;   // the logical HBA's library serial
    std::uint32_t instance = 0; // its iSCSI instance index in the MIB
    std::uint32_t stats = 0;    // its "iSCSIStatistics" group, 0 when it has none (no counters)
    SsnCounters NewSsnfailurecounters{};
    SsnCounters OldSsnfailurecounters{};
    LoginCounters NewLoginfailurecounters{};
    LoginCounters OldLoginfailurecounters{};
    bool ssn_primed = false;   // Old session counters hold a reading
    bool login_primed = false; // Old login counters hold a reading
};

enum class FailureKind { Session, Login };

// One notification varbind: the object with its instance suffix, and its
// value encoded as the MIB entries hold theirs (numbers as decimal text,
// strings as octets, OIDs as raw 32-bit sub-identifiers).
inline constexpr std::size_t kTrapOidRoom = 128;
inline constexpr std::size_t kTrapValueBytes = 256;
struct TrapVarBind {
    std::uint32_t oid[kTrapOidRoom];
    std::uint32_t oid_len;
    char value[kTrapValueBytes];
    std::uint32_t value_len;
    std::uint32_t type;
};
inline constexpr std::size_t kSsnTrapVarBinds = 3;
inline constexpr std::size_t kLoginTrapVarBinds = 5;
extern TrapVarBind NewSsnTrapData[kSsnTrapVarBinds];
extern TrapVarBind LoginTrapData[kLoginTrapVarBinds];

// What os_sendTrap is handed: the notification's OID and its varbinds.
inline constexpr std::uint32_t kSsnTrapKind = 4;
inline constexpr std::uint32_t kLoginTrapKind = 2;
struct TrapDescriptor {
    std::span<const std::uint32_t> notification;
    std::span<const TrapVarBind> varbinds;
    std::uint32_t kind;
};
inline constexpr std::uint32_t kIscsiIntrLoginFailureOid[] = {1, 3, 6, 1, 2, 1, 142, 0, 2};
inline constexpr std::uint32_t kIscsiInstSessionFailureOid[] = {1, 3, 6, 1, 2, 1, 142, 0, 3};

// Hands a notification on; true once the master has it. The agent's is
// os_sendTrap; tests install their own.
using TrapSender = bool (*)(const TrapDescriptor&);
void set_trap_sender(TrapSender sender);

// Follows the snapshot's enabled logical HBAs: new ones are watched without a
// baseline, vanished ones are dropped.
void watch_instances(const MibSnapshot& snap);
// The watched instances, in snapshot order.
std::span<FailureWatch> failure_watches();
// Forgets every instance (tests).
void reset_failure_watches();

// Reads the counters from the snapshot into the New set; 0, or 1 as soon as
// a counter has no value there (the counters before it keep their new values).
int ObtainSsnFailureValues(FailureWatch& w, const MibSnapshot& snap);
int ObtainLoginFailureValues(FailureWatch& w, const MibSnapshot& snap);
// 1 when any New counter differs from its Old one.
int compare_session_failure_counters(const FailureWatch& w);
int compare_login_failure_counters(const FailureWatch& w);
// The New counters of that kind become the Old ones.
void copy_new_old(FailureWatch& w, FailureKind kind);
// Fill NewSsnTrapData / LoginTrapData for the instance from the snapshot; 0,
// or 1 when a detail was not read for it.
int ObtainSsnFailuresVarBinds(const FailureWatch& w, const MibSnapshot& snap);
int ObtainLoginFailuresVarBinds(const FailureWatch& w, const MibSnapshot& snap);
// Hand the filled records to the sender; true once sent.
bool sendLastSsnFailureTrap();
bool sendiscsiIntrLoginFailureTrap();
// One poll step for one instance: 0 when a notification was sent, else 1.
// An instance without a baseline of that kind takes its reading as one.
int OldSsnFailures(FailureWatch& w, const MibSnapshot& snap);
int OldLoginFailures(FailureWatch& w, const MibSnapshot& snap);
// Takes every watched instance's reading as its baseline where it has none.
void prime_failure_watches(const MibSnapshot& snap);
// One step over every watched instance; the number of notifications sent.
unsigned watch_session_round(const MibSnapshot& snap);
unsigned watch_login_round(const MibSnapshot& snap);
