// The one find-variable callback behind both registered subtrees.
#pragma once

#include "agent/mib_entry.h"

#include <cstddef>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

extern int ZOTA_DRV_HANDLE;

inline constexpr std::size_t kMaxRequestOid = 128;

u_char* var_libraryAccess(struct variable* vp, oid* name, size_t* length, int exact,
                          size_t* var_len, WriteMethod** write_method);

int OID_Compare(const oid* a, size_t alen, const oid* b, size_t blen);

// Turns an entry's stored value into what the agent library encodes: returns
// the value pointer (into process-wide buffers) and sets *var_len. Exposed for
// tests of the encodings.
u_char* ConvertEntryValue(const MibEntry& entry, size_t* var_len);
