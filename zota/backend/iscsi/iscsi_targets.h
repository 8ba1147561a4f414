// Area iscsi/: what the initiator firmware reports of a logical HBA
// (targets, sessions, connections, LUNs, statistics) read into nodes, the
// readers of its records, the erase of a port. It may call shared/,
// adapter/, hostfiles/, login/, nic/ and tcpip/, and zota/core, zota/schema
// and zota/os.
//
// Targets, portals, sessions, connections, LUNs and the iSNS server of a
// logical HBA, built and rebuilt from what the adapter's initiator firmware
// reports, and the finders that keep a reload from duplicating nodes.
//
// Every function runs with the library lock held (start-up, a refresh or an
// action handler, or a property handler called by a public entry point).
// Failures record their message as the last status before returning
// non-zero.
#pragma once

#include "zota/backend/shared/node_address.h"
#include "zota/core/hierarchy.h"

#include <cstdint>
#include <optional>
#include <span>

// Private records of the nodes built here, owned by their node.
struct zota_session_record {
    std::uint32_t port = 0;   // port instance the session was found on
    std::uint32_t handle = 0; // the firmware's session ID
    std::uint32_t reserved = 0;
    std::uint32_t group_tag = 0; // portal group tag
};
struct zota_connection_record {
    std::uint32_t reserved = 0;
    std::uint32_t connection_id = 0;
    std::uint32_t reserved2[2] = {0, 0};
};
struct zota_lun_record {
    std::uint32_t reserved = 0;
    std::uint64_t lun = 0; // as REPORT LUNS gave it (see get_all_luns)
    std::uint32_t session_handle = 0;
};

// ---- Start-up entry points ----

// Sets "Enabled" to the text and loads the logical HBA's interfaces, routes,
// ARP entries, targets, sessions and LUNs. A failed target load returns its
// status; the later steps go on after a failure.
std::uint32_t setup_iscsi(zota_node* lhba, const char* enabled);
// "InitiatoriSCSIName" and "InitiatorAlias" of the logical HBA: the
// firmware's name record on instance 0, the host's initiator name file on
// the others.
std::uint32_t get_name_params(std::uint32_t port, std::uint32_t domain, std::uint32_t port_number,
                              zota_node* lhba, std::uint32_t mode);
// The logical HBA's current initiator name into name (256 bytes).
std::uint32_t get_initiator_name(zota_node* lhba, char* name);
// The iSNS server of the physical HBA's discovery parameters: at most one
// "iSNSServer" under isns, deleted when none is configured.
std::uint32_t get_all_isns(zota_node* phba, std::uint32_t port, std::uint32_t domain,
                           std::uint32_t port_number, zota_node* isns);

// ---- Builders and finders ----

// A new Target named name (checked and normalised) under the logical HBA,
// bound to creator_action of origin for replay, with "TargetType"
// "Discovered" or "Static" and the adapter's default extended timeout. Null
// when a target of that name exists or creation failed (last status set).
zota_node* setup_target(zota_node* lhba, const char* name, zota_node* origin,
                        zota_node* creator_action, const zota_params* params, bool discovered);
// As setup_target, with the adapter's default extended timeout already read
// (a load of many targets reads it once); none read: it is read here.
zota_node* setup_target(zota_node* lhba, const char* name, zota_node* origin,
                        zota_node* creator_action, const zota_params* params, bool discovered,
                        std::optional<std::uint32_t> default_eto);
// The extended timeout a target shows while it has no session: the
// adapter's default (failures are logged, the value stays).
void set_default_eto(zota_node* target);
// That default, read from the port's controller attributes; none on failure
// (logged).
std::optional<std::uint32_t> read_default_eto(const zota_cmd_addr& a);
// A new TargetPortal with the address, port and group tag texts; null on failure.
zota_node* setup_portal(zota_node* target, const char* address, const char* port,
                        const char* group_tag);
// A new Session with its record, bound to login_action of origin for replay.
// session_part (20 bytes) is the negotiated session options, or empty.
zota_node* setup_session(zota_node* target, std::uint32_t port, std::uint32_t handle,
                         std::span<const std::uint8_t> session_part, zota_node* origin,
                         zota_node* login_action, const zota_params* params, const char* group_tag);
// A new Connection with its record; connection_part (580 bytes) is the
// negotiated connection options, or empty.
zota_node* setup_connection(zota_node* session, std::uint32_t connection_id,
                            std::span<const std::uint8_t> connection_part);

// The first Target whose "TargetISCSIName" equals name, ignoring case.
zota_node* find_target(zota_node* lhba, const char* name);
// The first TargetPortal whose address and port equal the texts exactly; an
// empty text matches any.
zota_node* find_target_portal(zota_node* target, const char* address, const char* port);
// As find_target_portal, but the address must match: 0 and the portal's
// instance number, or 1.
std::uint32_t validate_target_portal(zota_node* target, std::uint32_t* instance,
                                     const char* address, const char* port);
// The first Session with a Connection to address and port (ignoring case);
// a property that cannot be read ends the search with null.
zota_node* find_session(zota_node* target, const char* address, const char* port);
// The first instance of group under parent whose property equals value,
// ignoring case.
zota_node* get_matchnode_by_propvalue(zota_node* parent, const char* group, const char* property,
                                      const char* value);
// Deletes every instance of group under parent (a Session's Connection
// first). 0, or the first failing delete status.
std::uint32_t purge_nodes_within(zota_node* parent, const char* group);

// ---- Loads from the firmware ----

std::uint32_t get_all_targets(zota_node* lhba, const zota_cmd_addr& addr, bool discovered);
// Sessions of the logical HBA; context is a Target (only its sessions are
// pruned when the firmware reports none) or the logical HBA.
std::uint32_t get_all_sessions(zota_node* lhba, const zota_cmd_addr& addr, zota_node* context);
// Rebuilds the target's LUN nodes from every open session. 0, 41 (no
// session) or 89 (some session failed); *changed tells whether the set of
// LUNs differs from before.
std::uint32_t get_all_luns(zota_node* target, bool* changed);
// Refreshes a Session and its Connection from the firmware's record. Status
// kSessionGone (27) when the firmware no longer has it.
std::uint32_t get_session_attribs(std::uint32_t port, std::uint32_t domain,
                                  std::uint32_t port_number, zota_node* session,
                                  std::uint32_t mode);
// The target's "ETO" from its first session's configuration; 1 without a session.
std::uint32_t get_eto_prop(std::uint32_t port, std::uint32_t domain, std::uint32_t port_number,
                           zota_node* target, std::uint32_t mode);

// ---- Refresh handlers ----
std::uint32_t group_Target(zota_node* target);
std::uint32_t group_Session(zota_node* session);
std::uint32_t group_LUN(zota_node* lun);
std::uint32_t group_iSNS(zota_node* isns);

// ---- Negotiated login options, decoded into properties ----

// The 20-byte session part into a group holding the session options.
void set_session_login_options(zota_node* group, std::span<const std::uint8_t> session_part);
// The 580-byte connection part into a group holding the connection options.
void set_connection_login_options(zota_node* group, std::span<const std::uint8_t> connection_part);
// Digests into the TargetLoginOptions of a target (or SessionLoginOptions of
// a session), and the authentication method, CHAP names and secrets into
// its Authentication.
std::uint32_t setup_initiator_target_loginopts(zota_node* target_or_session,
                                               std::span<const std::uint8_t> connection_part);

// Registers the refresh and property handlers of this area with the schema.
void zota_register_session_handlers();
