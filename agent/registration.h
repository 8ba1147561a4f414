// Registration of the two subtrees with the master agent.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

extern struct variable extensibleVariables_1[1]; // 1.3.6.1.2.1.142, iSCSI MIB
extern struct variable extensibleVariables_2[1]; // 1.3.6.1.2.1.141, IPS-AUTH-MIB
extern oid baseoid[6];
extern const size_t baseoidLen;

extern const char kStartupBanner[];

// Writes the start-up banner, primes the failure counters and registers both
// subtrees. Returns the result of the second registration.
int initLibraryAccess();

// Both subtrees withdrawn and registered again: after the master refused
// them (another agent held them), to take them once they are free.
void RegisterSubtreesAgain();
