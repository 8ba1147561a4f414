// Area login/: logins and logouts, static targets and portals, login options
// and CHAP, persistent and boot sessions. It may call shared/, adapter/,
// hostfiles/ (saved sessions) and iscsi/ (the nodes a login changes), and
// zota/core, zota/schema and zota/os.
//
// Logging sessions in and out, static targets and portals, persistent
// sessions and the boot session: the action handlers of Target and
// LogicalHBA, and what they are made of.
//
// Every function runs with the library lock held (an action, a refresh, a
// property handler called by a public entry point). A failure returns a
// non-zero status having recorded it with its message as the last status;
// a success returns 0.
#pragma once

#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/login/login_options.h"
#include "zota/core/hierarchy.h"

#include <cstdint>
#include <optional>
#include <string_view>

// ---- ISID qualifiers ----

// The qualifier a session's "ISIDQualifier" text stands for: hexadecimal, as
// it is always written ("%02x%02x"), at most 0xFFFF, nothing after the digits.
std::optional<std::uint16_t> parse_isid_qualifier(std::string_view text);

// 1 when a session of a target of that name (on any adapter and logical HBA)
// with that initiator name uses the qualifier, or lacks either property; 0
// otherwise.
std::uint32_t check_for_isid_existence(std::uint32_t qualifier, const char* target_name,
                                       const char* initiator_name);
// The lowest qualifier not taken; 65535 when 0..65534 all are.
std::uint32_t generate_isid_qualifier(const char* target_name, const char* initiator_name);

// The qualifier for a login to the target at address and port: a closed or
// failed session to the same portal is reused (found, its node in *session),
// else a free one is chosen, or the one asked for (qualifier_text, which may
// be empty) is checked. 0, 1 (an argument missing), 8 (the text is not a
// number) or 70 (taken).
std::uint32_t ZOTA_get_isid(zota_node* target, const char* qualifier_text, const char* target_name,
                            const char* initiator_name, const char* address, const char* port,
                            bool* found, std::uint32_t* qualifier, zota_node** session);

// ---- Persistence ----

// Makes the session persistent in the adapter and saves its line. options is
// the block to log in with, or null for the target's configured options;
// boot is "True" for the boot target; eto the extended timeout text or null.
std::uint32_t make_session_persistent(zota_node* target, const char* address, const char* port,
                                      std::uint32_t qualifier, const LoginBlock* options,
                                      const char* boot, const char* initiator_name,
                                      const char* eto);
// Deletes the session's persistence in the adapter and, unless flag is 1,
// its lines in the saved target file.
std::uint32_t delete_persistent(zota_node* target, const char* target_name, const char* address,
                                const char* port, std::uint32_t qualifier,
                                const char* initiator_name, std::uint32_t flag);
// Deletes a session node (and its first connection) and refreshes the
// target's LUNs.
std::uint32_t ZOTA_cleanup_sessions(zota_node* target, zota_node* session);

// ---- Sessions ----

// 125 when the session is open and the adapter's boot session; 27 when the
// adapter no longer has it; 0 otherwise (or the read's failure). flags, when
// given, receives the session's flags as the adapter holds them.
std::uint32_t ZOTA_is_boot_target(zota_node* session, std::uint32_t* flags = nullptr);
// Whether any session of the target (mode 0), or of the target to the given
// portal (mode 1), is logged in. Only when none is, the closed and failed
// sessions lose their boot flag and their persistence: a refused deletion
// changes nothing.
std::uint32_t ZOTA_check_session_status(zota_node* target, bool* logged_in, zota_node* portal,
                                        std::uint32_t mode);
// Re-persists the target's closed and failed sessions with its current
// options (after a CHAP change).
std::uint32_t ZOTA_update_session_authentication(zota_node* target);
// Sets the session's extended timeout in the adapter and reloads the
// target's "ETO".
std::uint32_t set_eto_prop(zota_node* target, const char* value, std::uint32_t handle);

// The session record's flags word (offset 16) into *flags.
std::uint32_t ZOTA_get_session_params(zota_node* session, std::uint32_t* flags);
// Sets or clears the session's boot flag in the adapter ("True"/"False").
std::uint32_t ZOTA_configure_boot_target(zota_node* session, const char* value);
// The same from flags just read from the adapter: they are sent back with
// only the boot flag changed.
std::uint32_t set_session_boot_flag(zota_node* session, std::uint32_t flags, bool boot);

// ---- Logical HBAs ----

// The write of a logical HBA's "Enabled": "True" turns its iSCSI function on
// (not on logical HBA 0, which always is), "False" off (refused on logical
// HBA 0 with status 46); the value it already has succeeds at once.
std::uint32_t write_logical_hba_enabled(zota_node* lhba, const char* value);
// What turning on and off does, whatever the instance.
std::uint32_t disable_logical_hba(zota_node* lhba);
std::uint32_t enable_logical_hba(zota_node* lhba);

// ---- Handlers ----

std::uint32_t do_Login(zota_node* target, zota_node* action, zota_params& params);
std::uint32_t do_Logout(zota_node* target, zota_node* action, zota_params& params);
std::uint32_t do_AddTarget(zota_node* lhba, zota_node* action, zota_params& params);
std::uint32_t do_DeleteTarget(zota_node* lhba, zota_node* action, zota_params& params);
std::uint32_t do_AddTargetPortal(zota_node* target, zota_node* action, zota_params& params);
std::uint32_t do_DeleteTargetPortal(zota_node* target, zota_node* action, zota_params& params);
std::uint32_t do_ConfigureCHAP(zota_node* authentication, zota_node* action, zota_params& params);
std::uint32_t do_DeleteCHAP(zota_node* authentication, zota_node* action, zota_params& params);
std::uint32_t handle_boot_session(zota_node* property, char* value, std::uint32_t operation);

// Registers the login, logout, target, portal, CHAP, boot session and login
// option handlers with the schema.
void zota_register_login_handlers();
