#include "agent/registration.h"

#include "agent/debug_trace.h"
#include "agent/dispatch.h"
#include "agent/snapshot_worker.h"
#include "agent/trap_send.h"

#include <chrono>

namespace {

constexpr u_char kMagic = 1;
constexpr u_short kReadOnly = 1;

struct variable make_record(oid suffix) {
    struct variable v {};
    v.magic = kMagic;
    v.type = ASN_INTEGER;
    v.acl = kReadOnly;
    v.findVar = var_libraryAccess;
    v.namelen = 1;
    v.name[0] = suffix;
    return v;
}

} // namespace

struct variable extensibleVariables_1[1] = {make_record(142)};
struct variable extensibleVariables_2[1] = {make_record(141)};
oid baseoid[6] = {1, 3, 6, 1, 2, 1};
const size_t baseoidLen = 6;

const char kStartupBanner[] = "***************************************\n"
                              "** Initialized DOVEZ Library. **\n"
                              "***************************************\n";

int initLibraryAccess() {
    dbgprintf(kStartupBanner);
    // The library is opened and read once before the subtrees are
    // registered, so that the first request is answered truthfully. A
    // library that cannot be opened, or a build held by a hung adapter past
    // the wait, does not keep the agent from registering: it serves what the
    // worker publishes when it can.
    StartSnapshotWorker();
    WaitForFirstBuild(std::chrono::seconds(FirstSnapshotWaitSeconds()));
    // The failure counters' baseline: a failure counted from here on is news.
    initialize_trap_globals();
    start_failure_watcher();
    register_mib("KX", extensibleVariables_1, sizeof(struct variable), 1, baseoid, baseoidLen);
    return register_mib("KX", extensibleVariables_2, sizeof(struct variable), 1, baseoid,
                        baseoidLen);
}

void RegisterSubtreesAgain() {
    for (struct variable* v : {extensibleVariables_1, extensibleVariables_2}) {
        oid subtree[7] = {1, 3, 6, 1, 2, 1, v->name[0]};
        unregister_mib(subtree, 7);
        register_mib("KX", v, sizeof(struct variable), 1, baseoid, baseoidLen);
    }
}
