// Area hostfiles/: the host's own files under /scratch/Zantrix, their line
// formats, locking and atomic rewrites, and what they restore at start-up.
// It may call shared/ and iscsi/ (the nodes a saved line belongs to), and
// zota/core and zota/schema; it sends no firmware command.
//
// The host-side configuration of the iSCSI functions: initiator names,
// initiator login options, saved targets with their persistent sessions, and
// SendTargets portals, kept in four files under /scratch/Zantrix (line
// formats in host_file_lines.h, locking and atomic rewrites in
// host_file_io.h), and how the start-up and the refreshes bring them back
// into the hierarchy.
//
// Every writer refuses, before anything is written, a value that would forge
// a line (a comma, a line break or another control character; status 6).
// Ports and ISID qualifiers are numbers; lines are matched on whole fields
// and names without regard to case. Secrets are never logged. Every function
// runs with the library lock held (start-up, handlers, actions, refreshes).
// 0 is success; a failure has recorded its status.
#pragma once

#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/core/hierarchy.h"

#include <cstdint>
#include <span>
#include <string>

// ---- start-up, once per hierarchy build -------------------------------------

// Creates "/scratch" (0755) when missing, never changing an existing one,
// and "/scratch/Zantrix" (0700) when missing. 0 or 1.
std::uint32_t zota_prepare_host_files();
// Drops the initiator name file: the adapter was configured by other means.
void zota_remove_initiator_name_file();
// Whether the initiator name and the initiator login options files exist.
bool zota_initiator_name_file_exists();
bool zota_initiator_options_file_exists();

// Deletes each of savetgt.txt, savestp.txt and intr_logopts.txt whose lines
// are not all of an accepted shape (comma count and the three names; a line
// longer than any writer makes counts as unsound), and puts the files that
// stay back to mode 0600 (an older version left them 0644). Always 0.
std::uint32_t check_for_corrupted_database();
// Converts the adapter's initiator name lines of the older layout
// ("iSCSIPhysicalHBA%d,LogicalHBA%d,name,alias" in the adapter's block of 32
// lines) to "Korvex%d,LogicalHBA%d,name,alias". 0, or 1 when the file could
// not be rewritten.
std::uint32_t check_for_compatibility(std::uint32_t adapter_instance);

// Around the loads of every port: while a gathering is open, the lines a
// start-up adds on its own (the target lines of the targets found in the
// firmware, the default initiator login options of a logical HBA without a
// line) are kept, and zota_write_gathered_lines writes them, each file once,
// whole and with one sync, instead of once per logical HBA. Nothing the
// start-up reads after a port's load needs them in the file (its targets
// hold their options already, and no saved session is among them); a process
// that stops before the write loses only lines the next start-up makes again
// from the firmware and the defaults. Opening returns false when one is open
// already (its opener writes it). Writing: 0, or the failed rewrite's status
// (logged; what was not written is made again by the next start-up).
bool zota_gather_startup_lines();
std::uint32_t zota_write_gathered_lines();

// ---- start-up, per logical HBA ----------------------------------------------

// "iqn.2002-08.com.korvex.<mac as %02x-...>:<instance %02d>".
std::string zota_default_initiator_name(std::span<const std::uint8_t, 6> mac,
                                        std::uint32_t lhba_instance);
// Appends the logical HBA's default initiator name line (empty alias), unless
// the file already holds a line for it. A failed lock writes nothing and is
// logged; returns 0 then too, as the start-up goes on without it.
std::uint32_t zota_append_default_initiator_name(zota_node* lhba,
                                                 std::span<const std::uint8_t, 6> mac);
// The logical HBA's initiator login options: its line of intr_logopts.txt
// when file_existed and a line matches, else the default line is appended
// and the defaults set. 1 when InitiatorLoginOptions or its Authentication is
// missing.
std::uint32_t zota_load_initiator_login_options(zota_node* lhba, bool file_existed);
// The saved targets of this logical HBA, when its Enabled reads "True": each
// line's target and portal are made unless already there (a session to the
// address and port, or the portal), the line's options applied, the CHAP
// state recorded for replay, and a session line whose target was not already
// there logged in again (not on logical HBA instance 0). A line that cannot be
// rebuilt (the 129th target, the 65th portal) is logged, skipped and stays in
// the file. 1 only when a node the schema always builds is missing.
std::uint32_t zota_restore_saved_targets(zota_node* lhba);
// The saved SendTargets portals of this logical HBA, with their options; no
// discovery is run. A portal that cannot be made is logged and skipped.
std::uint32_t zota_restore_send_target_portals(zota_node* lhba);

// ---- initiator names --------------------------------------------------------

// The logical HBA's initiator name and alias from intr_name.txt (fields 1 and
// 2 are its "Korvex%d" and "LogicalHBA%d"); both empty when no line matches.
// 1 when the file is missing or unreadable.
std::uint32_t zota_read_initiator_name(zota_node* lhba, std::string& name, std::string& alias);
// Replaces the logical HBA's line (or appends one) with name and alias.
std::uint32_t zota_write_initiator_name(zota_node* lhba, const char* name, const char* alias);

// ---- saved targets (savetgt.txt) --------------------------------------------

// Appends the target line for a target and one of its portals, with the
// options of the SendTargets portal it was found through (stp, may be null)
// or else of the logical HBA, and copies those options into the target.
// Succeeds without writing when the same names, target, address and port
// already have a line.
std::uint32_t add_target_into_file(zota_node* lhba, zota_node* target, const char* name,
                                   const char* address, std::uint32_t port, zota_node* stp);
// A portal of a target, as the firmware reported it.
struct zota_new_portal {
    zota_node* target;
    std::string address;
    std::uint32_t port;
};
// add_target_into_file (options of the logical HBA) for many portals of the
// logical HBA's targets at once, as a load from the firmware finds them: the
// lines the file lacks go in with one rewrite, under one lock and one sync,
// instead of a locked append, a sync and a read of the whole file for each.
// Each target whose line was written takes the logical HBA's options. 0, or
// the status of the failed rewrite.
std::uint32_t add_targets_into_file(zota_node* lhba, std::span<const zota_new_portal> portals);
// Appends the target line for a further portal of a target that already has
// its own options: the line carries those options, and the target keeps them.
std::uint32_t add_portal_into_file(zota_node* lhba, zota_node* target, const char* name,
                                   const char* address, std::uint32_t port);
// Appends the session line of a persistent session (the target's current
// options; the initiator name the session was made under, or the logical
// HBA's when none is given) unless fields 1..7 already have a line.
std::uint32_t ZOTA_update_tgt_entry(zota_node* lhba, zota_node* target, const char* address,
                                    std::uint32_t port, std::uint32_t qualifier,
                                    const char* initiator = nullptr);
// Removes every line of the target and portal (target and session lines).
std::uint32_t remove_target_from_file(zota_node* lhba, const char* name, const char* address,
                                      std::uint32_t port);
// Removes the session lines of one qualifier only.
std::uint32_t ZOTA_remove_target_from_file(zota_node* lhba, const char* name, const char* address,
                                           std::uint32_t port, std::uint32_t qualifier);
// Whether a line with these names, target name, address and port exists;
// the second form also requires field 7 to be the qualifier.
bool check_for_duplicate_target_in_file(zota_node* lhba, const char* name, const char* address,
                                        std::uint32_t port);
bool ZOTA_check_duplicate_target_entry(zota_node* lhba, const char* name, const char* address,
                                       std::uint32_t port, std::uint32_t qualifier);
// Loads the options of the target's target line into TargetLoginOptions and
// its Authentication; 1 when there is no such line or node.
std::uint32_t get_target_loginoptions(zota_node* target);
// Sets one option (a property of TargetLoginOptions or its Authentication)
// in every target line of the target's portals; a portal without a line
// gets one. Session lines keep the options they were made with.
std::uint32_t set_target_loginoptions(zota_node* target, const char* property, const char* value);
// Stores all twelve options at once, in one rewrite: the target lines of
// every portal and, with session_lines, the session lines of the target too
// (after a CHAP change no earlier secret may stay in the file).
std::uint32_t store_target_loginoptions(zota_node* target, const zota::files::LoginOptions& o,
                                        bool session_lines);
// Loads TargetType from the target's line ("Static" when empty).
std::uint32_t get_target_type(zota_node* target);
// Deletes each Target of the logical HBA that no line names. No file: 0.
std::uint32_t sync_targets_with_file(zota_node* lhba);
// Makes the targets and portals the file names and the hierarchy lacks, and
// logs in the sessions of targets it made (the Login action).
std::uint32_t add_target_from_file(zota_node* lhba);

// ---- initiator login options (intr_logopts.txt) -----------------------------

std::uint32_t get_initiator_loginoptions(zota_node* lhba);
// Rewrites the logical HBA's line with one option changed; appends the line
// when the file has none.
std::uint32_t set_initiator_loginoptions(zota_node* lhba, const char* property, const char* value);
std::uint32_t store_initiator_loginoptions(zota_node* lhba, const zota::files::LoginOptions& o);

// ---- SendTargets portals (savestp.txt) --------------------------------------

// Appends the portal's line (its IPAddress, PortNumber, PortMacAddress and
// current options) unless the logical HBA already has one for the address
// and port.
std::uint32_t add_stp_into_file(zota_node* stp);
std::uint32_t delete_STP_FromFile(zota_node* stp);
std::uint32_t get_stploginoptions(zota_node* stp);
std::uint32_t set_stploginoptions(zota_node* stp, const char* property, const char* value);
std::uint32_t store_stploginoptions(zota_node* stp, const zota::files::LoginOptions& o);
bool check_for_duplicate_stp_in_file(zota_node* lhba, const char* address, std::uint32_t port);
// Whether a SendTargetPortal under the Discovery node has this address and port.
bool check_for_stp_in_ZOTA(zota_node* discovery, const char* address, std::uint32_t port);
// Refresh of Discovery: drops the portals the file no longer names and makes
// those it names and the hierarchy lacks.
std::uint32_t group_Discovery(zota_node* discovery);

// Registers group_Discovery as the Discovery refresh handler.
void zota_register_host_file_handlers();
