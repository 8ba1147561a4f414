/*
 * Converts between fixture JSON and the iSCSI login model in both directions. parse_target_login
 * and parse_persistent_target each read one object through an Obj reader that ends with done(), so
 * a key no reader took is refused. The *_json functions write sessions, persistent entries and
 * learnt targets back in the field names the parsers use. Byte data travels as text when printable
 * and otherwise as "0x" and lower-case hex: this covers CHAP secrets, the ISID and the persistent
 * options block.
 */
#include "emulator/fixture_login.h"

#include "emulator/fixture_reader.h"
#include "zota/os/wire/login_wire.h"

#include <cstdio>

namespace kxemu {
namespace {

using nlohmann::json;
namespace wire = zota::wire;

// Pairs the fixture spelling of a login outcome with its enum value; parse_target_login searches
// kOutcomes from start to end.
struct OutcomeName {
    const char* name;
    LoginOutcome outcome;
};
constexpr OutcomeName kOutcomes[] = {
    {"accept", LoginOutcome::Accept},           {"refuse", LoginOutcome::Refuse},
    {"unreachable", LoginOutcome::Unreachable}, {"unavailable", LoginOutcome::Unavailable},
    {"not-opened", LoginOutcome::NotOpened},
};

// An absent key keeps "any" and gives DigestRule::Any. Text longer than 10 characters is refused
// by text() itself. Obj::fail never returns, so no value is needed after the last test.
DigestRule digest_rule(Obj& o, const char* key) {
    std::string text = "any";
    o.text(key, text, 10);
    if (text == "any") return DigestRule::Any;
    if (text == "required") return DigestRule::Required;
    if (text == "prohibited") return DigestRule::Prohibited;
    Obj::fail(o.at(key), "must be \"any\", \"required\" or \"prohibited\"");
}

// Secrets are bytes; the fixture writes them as text or as "0x" and hex.
std::string secret_bytes(Obj& o, const char* key) {
    // The bound leaves room for "0x" plus two digits per byte. An absent key returns an empty
    // string.
    std::string text;
    o.text(key, text, 2 + 2 * wire::kChapSecretBytes);
    // Text not starting with "0x" or "0X" is the secret itself, so a plain secret that begins with
    // "0x" can only be written in hex form.
    if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        if (text.size() > wire::kChapSecretBytes)
            Obj::fail(o.at(key), "must be at most 16 characters, or \"0x\" and hex");
        return text;
    }
    const std::string digits = text.substr(2);
    // For example, "0x41ff" gives the digits "41ff" and the two bytes 0x41 and 0xff. "0x" alone
    // gives an empty secret.
    if (digits.size() % 2 != 0 || digits.size() / 2 > wire::kChapSecretBytes ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Obj::fail(o.at(key), "must be at most 32 hexadecimal digits, even in number, after \"0x\"");
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Two lower-case digits per byte, with no prefix; n of zero gives "".
std::string hex(const std::uint8_t* b, std::size_t n) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", b[i]);
        out += two;
    }
    return out;
}

// Text that a JSON document can carry as it is; anything else goes as hex.
std::string printable_or_hex(const std::string& s) {
    // Any one byte outside 0x20..0x7e turns the whole string into hex. c is unsigned, so bytes
    // from 0x80 up count too; "a\n" becomes "0x610a".
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e)
            return "0x" + hex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    return s;
}

} // namespace

TargetLogin parse_target_login(const json& j, const std::string& path) {
    Obj o(j, path);
    TargetLogin l;
    std::string outcome = "accept";
    o.text("outcome", outcome, 12);
    bool known = false;
    // The names are distinct, so at most one entry matches even though the loop does not stop
    // early.
    for (const OutcomeName& n : kOutcomes)
        if (outcome == n.name) {
            l.outcome = n.outcome;
            known = true;
        }
    if (!known)
        Obj::fail(o.at("outcome"), "must be \"accept\", \"refuse\", \"unreachable\", "
                                   "\"unavailable\" or \"not-opened\"");
    // The chap object is optional. In it, name and secret are required, and the mutual fields stay
    // empty when absent.
    if (const json* c = o.object("chap")) {
        Obj co(*c, o.at("chap"));
        TargetChap chap;
        co.text("name", chap.name, wire::kChapNameBytes, true);
        // secret_bytes has no required flag, so presence is checked here first.
        if (!co.has("secret")) Obj::fail(co.at("secret"), "is required");
        chap.secret = secret_bytes(co, "secret");
        co.text("mutual_name", chap.mutual_name, wire::kChapNameBytes);
        chap.mutual_secret = secret_bytes(co, "mutual_secret");
        co.done();
        l.chap = chap;
    }
    l.header_digest = digest_rule(o, "header_digest");
    l.data_digest = digest_rule(o, "data_digest");
    o.done();
    return l;
}

PersistentTarget parse_persistent_target(const json& j, const std::string& path) {
    Obj o(j, path);
    PersistentTarget p;
    // A required text field may still be "", hence the separate empty check.
    o.text("target", p.target_name, wire::kIscsiNameBytes - 1, true);
    if (p.target_name.empty()) Obj::fail(o.at("target"), "must not be empty");
    o.text("initiator_name", p.initiator_name, wire::kIscsiNameBytes - 1);
    o.text("initiator_alias", p.initiator_alias, wire::kIscsiAliasBytes - 1);
    o.ipv4("address", p.portal.address, true);
    o.num("port", p.portal.port);
    o.num("isid_qualifier", p.qualifier);
    o.flag("boot", p.boot);
    o.num("eto", p.eto);
    std::string options;
    // Text longer than the block is refused by text(). The check below also refuses shorter text,
    // so a block is all or nothing. Omitted options keep the default contents of p.options.
    o.text("options", options, 2 * p.options.size());
    if (!options.empty()) {
        if (options.size() != 2 * p.options.size() ||
            options.find_first_not_of("0123456789abcdef") != std::string::npos)
            Obj::fail(o.at("options"), "must be the 600-byte block as 1200 small hex digits");
        for (std::size_t i = 0; i < p.options.size(); ++i)
            p.options[i] =
                static_cast<std::uint8_t>(std::stoul(options.substr(2 * i, 2), nullptr, 16));
    }
    o.done();
    return p;
}

// Writes the fields parse_persistent_target reads. The options are always written in full as
// lower-case hex, which meets its exact-length check on the way back.
json persistent_target_json(const PersistentTarget& p) {
    return {{"target", p.target_name},
            {"initiator_name", p.initiator_name},
            {"initiator_alias", p.initiator_alias},
            {"address", ipv4_text(p.portal.address)},
            {"port", p.portal.port},
            {"isid_qualifier", p.qualifier},
            {"boot", p.boot},
            {"eto", p.eto},
            {"options", hex(p.options.data(), p.options.size())}};
}

json session_json(const Session& s) {
    const SessionOptions& so = s.options;
    json connections = json::array();
    for (const Connection& k : s.connections) {
        const ConnectionOptions& o = k.options;
        // Any value other than None or OneWay is written as "mutual".
        const char* chap = o.chap == Chap::None     ? "none"
                           : o.chap == Chap::OneWay ? "one-way"
                                                    : "mutual";
        json options = {{"header_digest", o.header_digest},
                        {"data_digest", o.data_digest},
                        {"max_recv_data_segment_length", o.max_recv_data_segment_length},
                        {"second_segment_length", o.second_segment_length},
                        {"tcp_mss", o.tcp_mss},
                        {"tcp_window_size", o.tcp_window_size},
                        {"chap", chap},
                        {"initiator_chap_name", o.initiator_chap_name},
                        {"target_chap_name", o.target_chap_name}};
        // A secret that is not plain text is not echoed into the document.
        std::string is = printable_or_hex(o.initiator_secret),
                    ts = printable_or_hex(o.target_secret);
        // The limit is tested on the written form, so a hex form is kept only while "0x" plus two
        // digits per byte still fits kChapSecretBytes. A printable secret longer than that limit
        // is also left out.
        if (is.size() <= wire::kChapSecretBytes) options["initiator_secret"] = is;
        if (ts.size() <= wire::kChapSecretBytes) options["target_secret"] = ts;
        connections.push_back({{"id", k.id},
                               {"cid", k.cid},
                               {"logged_in", k.logged_in},
                               {"source", ipv4_text(k.source)},
                               {"source_port", k.source_port},
                               {"destination", ipv4_text(k.destination)},
                               {"destination_port", k.destination_port},
                               {"options", options}});
    }
    json luns = json::array();
    for (std::uint16_t l : s.luns)
        luns.push_back(l);
    return {{"handle", s.handle},
            {"state", s.state},
            {"isid", hex(s.isid.data(), s.isid.size())},
            {"tsih", s.tsih},
            {"persistent", s.persistent},
            {"boot", s.boot},
            {"target", s.target_name},
            {"initiator_name", s.initiator_name},
            {"options",
             {{"initial_r2t", so.initial_r2t},
              {"immediate_data", so.immediate_data},
              {"data_pdu_in_order", so.data_pdu_in_order},
              {"data_sequence_in_order", so.data_sequence_in_order},
              {"error_recovery_level", so.error_recovery_level},
              {"first_burst_length", so.first_burst_length},
              {"max_burst_length", so.max_burst_length},
              {"max_connections", so.max_connections},
              {"max_outstanding_r2t", so.max_outstanding_r2t},
              {"default_time2wait", so.default_time2wait},
              {"default_time2retain", so.default_time2retain}}},
            {"connections", connections},
            {"eto", s.eto},
            {"luns", luns}};
}

// Portal groups nest their portals in order. persistent_only is written as true for every target.
json learnt_target_json(const IscsiTarget& t) {
    json groups = json::array();
    for (const PortalGroup& g : t.groups) {
        json portals = json::array();
        for (const Portal& p : g.portals)
            portals.push_back({{"address", ipv4_text(p.address)}, {"port", p.port}});
        groups.push_back({{"tag", g.tag}, {"portals", portals}});
    }
    return {{"id", t.id}, {"name", t.name}, {"portal_groups", groups}, {"persistent_only", true}};
}

} // namespace kxemu
