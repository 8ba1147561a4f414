// Bringing the MIB modules to life.
//
// The modules (the library snapshot and the column builders) plug in through
// MibModules. With none installed the entry list stays empty: both subtrees
// answer "no such object" to GET and GETNEXT walks straight past them.
#pragma once

struct MibModules {
    // Opens the management library and builds the instance tables; non-zero
    // when the library could not be opened (the next request tries again).
    unsigned (*initialize)();
    // Appends every column's entries, in OID order.
    void (*build_columns)();
    // Brings the row set up to date before a request; rebuilds the list when
    // the instances changed.
    void (*update)();
    // Releases the module's own state at a full release.
    void (*release)();
};

// Installs the modules; null uninstalls. Must happen before the first request.
void SetMibModules(const MibModules* modules);

unsigned init_mib_modules();
void update_mib_modules();
void release_mib_modules();
