/*
 * Turns a fixture JSON document into the typed Fixture the emulator serves, rejecting out-of-range
 * values through Obj::fail with the path of the offending field. Text is read with caps on file
 * size and nesting before any value is built. parse_fixture then checks depth, walks host and
 * adapters through Obj readers, and checks across adapters that device indexes and PCI locations
 * are each used once. check_fixture_pointer vets the JSON pointers of live changes against the
 * same depth limit and an array index cap.
 */
#include "emulator/fixture.h"

#include "emulator/fixture_iscsi.h"
#include "emulator/fixture_nic.h"
#include "emulator/fixture_reader.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>

namespace kxemu {
namespace {

using nlohmann::json;

// Each range check follows the read of its field, so a failure names that field's path.
IscsiFunction parse_iscsi(const json& j, const std::string& path) {
    Obj o(j, path);
    IscsiFunction f;
    o.num("function", f.function, true);
    if (f.function > 7) Obj::fail(o.at("function"), "must be a PCI function number 0..7");
    o.num("device_index", f.device_index, true);
    // The 0..127 range keeps every index within the three digits open_node accepts in an iSCSI
    // node name.
    if (f.device_index > 127) Obj::fail(o.at("device_index"), "must be 0..127");
    o.text("host_adapter_name", f.host_adapter_name, 63, true);
    o.num("logical_hba_count", f.logical_hba_count);
    o.num("physical_port", f.physical_port);
    o.mac("mac", f.mac, true);
    o.num("domain_bits", f.domain_bits);
    o.num("config_signature", f.config_signature);
    o.text("driver_version", f.driver_version, 31);
    o.num("default_eto", f.default_eto);
    o.num("ldto", f.ldto);
    o.num("max_cdb_length", f.max_cdb_length);
    o.num("iscsi_versions", f.iscsi_versions);
    parse_iscsi_state(o, f);
    o.done();
    return f;
}

NicFunction parse_nic(const json& j, const std::string& path) {
    Obj o(j, path);
    NicFunction f;
    o.num("function", f.function, true);
    if (f.function > 7) Obj::fail(o.at("function"), "must be a PCI function number 0..7");
    o.text("ifname", f.ifname, 63, true);
    if (f.ifname.find_first_of("\"\n") != std::string::npos)
        Obj::fail(o.at("ifname"), "must not hold quotes or line breaks");
    o.num("mtu", f.mtu);
    o.num("link_down_reason", f.link_down_reason);
    o.num("vf_count", f.vf_count);
    o.num("physical_port", f.physical_port);
    o.mac("mac", f.mac, true);
    o.text("driver_version", f.driver_version, 31);
    o.done();
    return f;
}

Adapter parse_adapter(const json& j, const std::string& path) {
    Obj o(j, path);
    Adapter a;
    o.text("family", a.family, 8, true);
    // The family must be one of exactly three strings, compared case-sensitively.
    if (a.family != "KX2" && a.family != "KX3" && a.family != "Tamrin")
        Obj::fail(o.at("family"), "must be \"KX2\", \"KX3\" or \"Tamrin\"");
    o.id16("vendor_id", a.vendor_id);
    o.id16("pci_device_id", a.pci_device_id, true);
    o.id16("subsys_vendor_id", a.subsys_vendor_id);
    o.id16("subsys_device_id", a.subsys_device_id);
    o.num("bus", a.bus, true);
    o.num("device", a.device, true);
    if (a.device > 31) Obj::fail(o.at("device"), "must be a PCI device number 0..31");
    o.text("manufacturer", a.manufacturer, 31);
    o.text("model", a.model, 31);
    o.text("serial", a.serial, 31);
    o.text("description", a.description, 63);
    o.num("supported_modes", a.supported_modes);
    o.num("firmware_status", a.firmware_status);
    o.num("temperature", a.temperature);
    o.num("feature_flags", a.feature_flags);
    o.num("asic_revision", a.asic_revision);
    o.flag("sriov_capable", a.sriov_capable);
    if (const json* fw = o.object("firmware")) {
        Obj f(*fw, o.at("firmware"));
        f.text("active", a.firmware_active, 31);
        f.text("flash", a.firmware_flash, 31);
        f.text("bios", a.bios_version, 31);
        f.text("boot_code", a.boot_code_version, 31);
        f.done();
    }
    if (const json* p = o.object("pcie")) {
        Obj f(*p, o.at("pcie"));
        f.num("speed_code", a.pcie_speed_code);
        f.num("width", a.pcie_width);
        f.done();
        // Checked after f.done(), and the failure is reported at the pcie object's path.
        if (a.pcie_speed_code > 7 || a.pcie_width > 63)
            Obj::fail(o.at("pcie"), "speed_code must be 0..7 and width 0..63");
    }
    // Each element's path gets its array index, as in "iscsi_functions[2]", so an error points at
    // one element.
    if (const json* arr = o.array("iscsi_functions"))
        for (std::size_t i = 0; i < arr->size(); ++i)
            a.iscsi.push_back(
                parse_iscsi((*arr)[i], o.at("iscsi_functions") + "[" + std::to_string(i) + "]"));
    if (const json* arr = o.array("nic_functions"))
        for (std::size_t i = 0; i < arr->size(); ++i)
            a.nic.push_back(
                parse_nic((*arr)[i], o.at("nic_functions") + "[" + std::to_string(i) + "]"));
    // The 8-function cap is checked only after every element has parsed, so a bad element is
    // reported first.
    if (a.nic.size() > 8) Obj::fail(o.at("nic_functions"), "holds more than 8 functions");
    if (const json* m = o.object("maintenance"))
        a.maintenance = parse_maintenance(*m, o.at("maintenance"));
    if (const json* n = o.object("nic_side")) a.nic_side = parse_nic_side(*n, o.at("nic_side"));
    o.done();
    return a;
}

// Walks the value without recursion, so a value built in memory (a live
// change may nest objects through a long pointer) is judged before anything
// recursive touches it.
void check_depth(const json& doc) {
    // Each entry pairs a value with its depth, and the root counts as 1. Only objects and arrays
    // are checked, so a scalar one level past kMaxFixtureDepth still passes.
    std::vector<std::pair<const json*, std::size_t>> todo{{&doc, 1}};
    while (!todo.empty()) {
        auto [v, depth] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        if (depth > kMaxFixtureDepth)
            Obj::fail("$", "nests deeper than " + std::to_string(kMaxFixtureDepth) + " levels");
        for (const json& child : *v)
            todo.emplace_back(&child, depth + 1);
    }
}

} // namespace

Fixture parse_fixture(const json& doc) {
    check_depth(doc);
    Obj root(doc, "$");
    // The optional comment is free-form; only its serialized size is bounded.
    if (const json* c = root.value("comment"); c && c->dump().size() > kMaxFreeFormBytes)
        Obj::fail("$.comment", "is longer than " + std::to_string(kMaxFreeFormBytes) + " bytes");
    Fixture fx;
    root.text("persistent_store", fx.persistent_store, 255);
    if (const json* h = root.object("host")) {
        Obj o(*h, "$.host");
        o.text("issue_net", fx.host.issue_net, 255);
        o.flag("banner", fx.host.banner);
        o.text("vmware_release", fx.host.vmware_release, 255);
        o.done();
    }
    // The host manages 16 adapters; the NIC driver's chip information
    // describes 8 devices, so only 8 of them may carry NIC functions.
    root.each("adapters", 16, [&](const json& j, const std::string& path) {
        fx.adapters.push_back(parse_adapter(j, path));
    });
    root.done();
    // Counts adapters that have at least one NIC function, not the functions themselves.
    std::size_t with_nic = 0;
    for (const Adapter& a : fx.adapters)
        with_nic += a.nic.empty() ? 0 : 1;
    if (with_nic > 8) Obj::fail("$.adapters", "holds more than 8 adapters with NIC functions");

    // Cross-field checks: a device node index and a PCI location name one
    // function only.
    std::set<unsigned> indexes;
    // iSCSI and NIC functions share one set keyed on bus, device and function, so an iSCSI and a
    // NIC function at the same location also clash.
    std::set<std::tuple<int, int, int>> locations;
    for (std::size_t i = 0; i < fx.adapters.size(); ++i) {
        const Adapter& a = fx.adapters[i];
        std::string ap = "$.adapters[" + std::to_string(i) + "]";
        for (std::size_t k = 0; k < a.iscsi.size(); ++k) {
            std::string fp = ap + ".iscsi_functions[" + std::to_string(k) + "]";
            if (!indexes.insert(a.iscsi[k].device_index).second)
                Obj::fail(fp + ".device_index", "is used twice");
            if (!locations.insert({a.bus, a.device, a.iscsi[k].function}).second)
                Obj::fail(fp + ".function", "is used twice at this PCI location");
        }
        for (std::size_t k = 0; k < a.nic.size(); ++k)
            if (!locations.insert({a.bus, a.device, a.nic[k].function}).second)
                Obj::fail(ap + ".nic_functions[" + std::to_string(k) + "].function",
                          "is used twice at this PCI location");
        // Routes are checked per adapter, after that adapter's functions have passed the
        // uniqueness checks.
        check_adapter_routes(a, ap);
    }
    return fx;
}

json parse_fixture_text(std::string_view text, const std::string& what) {
    // The parser reports the depth of every value as it starts it; stopping
    // there keeps a deep value from ever being built.
    json::parser_callback_t bounded = [&](int depth, json::parse_event_t event, json&) {
        // The comparison is >=, so a structure reported at depth kMaxFixtureDepth is already
        // refused; scalars are never stopped here.
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= kMaxFixtureDepth)
            throw FixtureError(what + " nests deeper than " + std::to_string(kMaxFixtureDepth) +
                               " levels");
        // Returning true keeps every value; the callback only stops parsing.
        return true;
    };
    try {
        return json::parse(text, bounded);
    } catch (const json::parse_error& e) {
        // e.byte gives the position where parsing failed, which is placed in the message.
        throw FixtureError(what + " is not valid JSON at byte " + std::to_string(e.byte) + ": " +
                           e.what());
    } catch (const json::exception& e) {
        // A number no double holds, for one: readable JSON the emulator cannot use.
        throw FixtureError(what + " cannot be read: " + e.what());
    }
}

json read_fixture_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FixtureError("cannot open fixture " + path);
    std::string text;
    char chunk[65536];
    // read fails on the last partial chunk but gcount is still above zero, so that tail is
    // appended; the next read returns nothing and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // The size is checked after each append, so reading stops at most one chunk past the
        // limit, before any parsing.
        if (text.size() > kMaxFixtureFileBytes)
            throw FixtureError("fixture " + path + " is larger than " +
                               std::to_string(kMaxFixtureFileBytes) + " bytes");
    }
    return parse_fixture_text(text, "fixture " + path);
}

void check_fixture_pointer(const std::string& pointer) {
    json::json_pointer p(pointer); // throws for a malformed pointer
    std::size_t depth = 0;
    // Walks from the last token toward the root and counts one level per token.
    for (json::json_pointer at = p; !at.empty(); at.pop_back()) {
        const std::string& token = at.back();
        if (++depth > kMaxFixtureDepth)
            throw FixtureError("pointer " + pointer + " is deeper than a fixture may nest");
        // An all-digit token is an array index. The size test runs first, so a long token like
        // twenty nines is refused without calling stoul. An empty token is never treated as an
        // index, and "007" reads as 7.
        if (!token.empty() && token.find_first_not_of("0123456789") == std::string::npos &&
            (token.size() > 3 || std::stoul(token) > kMaxPointerIndex))
            throw FixtureError("pointer " + pointer + " names array index " + token + ", above " +
                               std::to_string(kMaxPointerIndex));
    }
}

} // namespace kxemu
