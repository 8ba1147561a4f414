// Small pieces the login, logout, target and CHAP actions share: the login
// request record, recording a failure, reading node values and comparing
// texts the way these actions do.
#pragma once

#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/login/login_options.h"
#include "zota/core/hierarchy.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zota::login {

// What a login request or a persistent target request carries.
struct LoginRequest {
    std::string target_name;
    std::string initiator_name;
    std::string alias;
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;
    std::uint16_t qualifier = 0;
    std::uint32_t flags = 0;
    std::uint32_t eto = 0xFFFFFFFF;
    LoginBlock options{};
};
// The 1420-byte request with the given flags word.
std::vector<std::uint8_t> build_login_request(const LoginRequest& r, std::uint32_t flags);

// One login attempt's choices, and the attempts the CHAP, header digest and
// data digest levels ("Preferred", "Required", ...) call for, nested in that
// order.
struct Attempt {
    bool chap;
    bool header_digest;
    bool data_digest;
};
std::vector<Attempt> login_attempts(const std::string& chap, const std::string& header,
                                    const std::string& data);

// A property's cached text ("" when missing), or as its handler reads it now
// (the cached text when the read fails; *ok tells).
std::string text_of(zota_node* group, const char* property);
std::string read_text(zota_node* group, const char* property, bool* ok);

// Texts equal without regard to case; null is equal to nothing.
bool same(const char* a, const char* b);
// Port texts naming the same port 1..65535.
bool same_port(const char* a, const char* b);
std::optional<std::uint16_t> port_number(const char* text);

// "Closed" or "Login Failed", without regard to case.
bool closed_or_failed(zota_node* session);
zota_node* first_connection(zota_node* session);
// The destination of the session's first connection; false without one.
bool destination(zota_node* session, std::string& address, std::string& port);
const zota_session_record* session_record(zota_node* session);

// A parameter slot set to value, cut at max characters.
void put_slot(zota_params& params, std::size_t slot, std::string_view value, std::size_t max);

// The instance of group under parent whose number slot 0 names in decimal;
// null when the slot is not such a number or no instance has it. The slot is
// left in its canonical form ("7" for "007").
zota_node* numbered(zota_node* parent, const char* group, zota_params& params);

// Writes the adapter's configuration signature for the node's port.
std::uint32_t signature(zota_node* node);

} // namespace zota::login
