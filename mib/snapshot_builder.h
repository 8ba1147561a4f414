// Building the agent's snapshots through the library: the walk of its tree
// into instance tables and rows, the read of every served cell, and the rules
// that keep indexes stable and counters monotonic from one snapshot to the
// next. The snapshot itself (what the SNMP thread reads) is in snapshot.h.
#pragma once

#include "mib/snapshot.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Opens the library for the agent's life, once per process: the one way the
// agent (and its tests and benchmarks) open it. 0 when it is open (now or
// before); 1 when it could not be opened, and a later call tries again. On
// opening it sets the library's read coherence to coherence_ms, so that a
// build reads all the columns of a row from one fetch of its group.
unsigned REREDIInitialize(std::uint32_t coherence_ms = 0);
// The library was closed under the MIB layer (the tests' fresh start after
// their ZOTA_exit): the next REREDIInitialize opens it again.
void mib_library_closed();

// Builds snapshots one after the other, keeping what makes their indexes
// stable and their counters monotonic from one to the next. One builder, on
// one thread, for the agent's life.
class MibSnapshotBuilder {
  public:
    // Where TimeStamp values come from (sysUpTime, centiseconds).
    void set_uptime_source(std::uint32_t (*uptime)()) { uptime_ = uptime; }
    // How long a row's counters may go unread before reading them again is
    // a discontinuity (counts may have been lost meanwhile).
    void set_outage_limit(std::chrono::seconds limit) { outage_limit_ = limit; }

    // Walks the library's tree into the instance tables and rows of snap.
    // The objects of a port the library could not read keep the rows they
    // had in previous (their cells carried, not read): they are not gone,
    // only unread, until a read of the port no longer finds them.
    void ObtainZOTAInstances(MibSnapshot& snap, const MibSnapshot* previous = nullptr);
    // A whole snapshot: the walk and every served cell, read through the
    // library; what cannot be read is carried from previous as each column's
    // rule says. The library must be open.
    std::shared_ptr<const MibSnapshot> build(const MibSnapshot* previous);
    // Asks the library to refresh every target's sessions from the firmware,
    // so that sessions made or ended elsewhere show in the next build.
    void refresh_targets();

  private:
    // Indexes by object identity. An object keeps its index while its node
    // lives (known by its library serial); an object that comes back under a
    // new serial with the identity of one seen in the last walk (the library
    // rebuilt its tree: another adapter came, or one was read again) keeps
    // that one's index too. The next index only grows, so an index once given
    // is never given to another object while the agent runs.
    class IndexBook {
      public:
        // identity: what tells the object from its peers across a rebuild
        // (PCI location and port, target name and address, ISID, CID); empty
        // when it could not be read.
        std::uint32_t take(std::uint64_t serial, const std::string& identity);
        // Keeps an object's index through this walk without a node to read
        // (its port could not be read): it counts as seen.
        void keep(std::uint64_t serial, std::uint32_t index);
        // Forgets the objects that were not seen since the last call.
        void forget_unseen();

      private:
        struct Known {
            std::uint32_t index;
            std::string identity;
        };
        std::unordered_map<std::uint64_t, Known> by_serial_;
        std::unordered_map<std::string, std::uint32_t> by_identity_; // as of the last walk
        std::unordered_set<std::uint64_t> seen_;
        std::unordered_set<std::uint32_t> given_; // indexes taken in this walk
        std::uint32_t next_ = 1;
    };

    void walk_lhba(MibSnapshot& s, std::uint32_t lhba, std::uint64_t serial,
                   const std::string& port);
    void carry_port(MibSnapshot& s, const MibSnapshot& previous, const std::string& port);
    void walk_connections(MibSnapshot& s, const MibInstance& session);
    void read_values(MibSnapshot& s, const MibSnapshot* previous);
    // One cell: the column's value for the row at position r (before: the
    // row's position in previous, or npos).
    void read_cell(MibSnapshot& s, const MibSnapshot* previous, MibColumnId cid, const MibRow& row,
                   std::size_t r, std::size_t before);
    void mark_discontinuities(MibSnapshot& s, const MibSnapshot* previous);

    IndexBook lhba_book_, target_book_, session_book_;
    // Connection indexes count within their session, keyed by its index.
    std::unordered_map<std::uint32_t, IndexBook> connection_books_;
    // The port ("Korvex0/iSCSIPhysicalHBA1") each logical HBA row lies under,
    // by its instance index: a port keeps its name while it cannot be read.
    std::unordered_map<std::uint32_t, std::string> lhba_port_;
    std::uint32_t (*uptime_)() = nullptr;
    std::chrono::seconds outage_limit_{60};
};
