#include "emulator/fixture.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>

namespace kxemu {
namespace {

using nlohmann::json;

// Reads the fields of one JSON object, each checked for type and range, and
// refuses fields it does not know: a misspelt key must not silently become a
// default value.
class Obj {
  public:
    Obj(const json& j, std::string path) : j_(j), path_(std::move(path)) {
        if (!j_.is_object())
            fail(path_, "must be an object");
    }

    template <typename T> void num(const char* key, T& out, bool required = false) {
        const json* v = find(key, required);
        if (!v)
            return;
        if (!v->is_number_unsigned() ||
            v->get<std::uint64_t>() > std::numeric_limits<T>::max())
            fail(at(key), "must be an unsigned number not above " +
                              std::to_string(std::numeric_limits<T>::max()));
        out = static_cast<T>(v->get<std::uint64_t>());
    }

    // Hexadecimal text ("0x0712") or a plain number.
    void id16(const char* key, std::uint16_t& out, bool required = false) {
        const json* v = find(key, required);
        if (!v)
            return;
        if (v->is_string()) {
            const std::string s = v->get<std::string>();
            char* end = nullptr;
            unsigned long n = std::strtoul(s.c_str(), &end, 16);
            if (s.empty() || *end != '\0' || n > 0xFFFF)
                fail(at(key), "must be a 16-bit hexadecimal ID such as \"0x0712\"");
            out = static_cast<std::uint16_t>(n);
            return;
        }
        num(key, out, required);
    }

    void text(const char* key, std::string& out, std::size_t max, bool required = false) {
        const json* v = find(key, required);
        if (!v)
            return;
        if (!v->is_string() || v->get<std::string>().size() > max)
            fail(at(key), "must be text of at most " + std::to_string(max) + " characters");
        out = v->get<std::string>();
    }

    void flag(const char* key, bool& out) {
        if (const json* v = find(key, false)) {
            if (!v->is_boolean())
                fail(at(key), "must be true or false");
            out = v->get<bool>();
        }
    }

    void mac(const char* key, Mac& out, bool required = false) {
        const json* v = find(key, required);
        if (!v)
            return;
        unsigned b[6];
        char extra;
        if (!v->is_string() ||
            std::sscanf(v->get<std::string>().c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1],
                        &b[2], &b[3], &b[4], &b[5], &extra) != 6)
            fail(at(key), "must be a MAC address such as \"00:0e:1e:00:00:01\"");
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<std::uint8_t>(b[i]);
    }

    const json* array(const char* key) {
        const json* v = find(key, false);
        if (v && !v->is_array())
            fail(at(key), "must be an array");
        return v;
    }

    const json* object(const char* key) {
        const json* v = find(key, false);
        if (v && !v->is_object())
            fail(at(key), "must be an object");
        return v;
    }

    void only(std::initializer_list<const char*> keys) const {
        std::set<std::string> known(keys.begin(), keys.end());
        for (auto it = j_.begin(); it != j_.end(); ++it)
            if (!known.count(it.key()))
                fail(at(it.key().c_str()), "is not a known field");
    }

    std::string at(const char* key) const { return path_ + "." + key; }

    [[noreturn]] static void fail(const std::string& where, const std::string& what) {
        throw FixtureError("fixture field " + where + " " + what);
    }

  private:
    const json* find(const char* key, bool required) const {
        auto it = j_.find(key);
        if (it == j_.end()) {
            if (required)
                fail(at(key), "is missing");
            return nullptr;
        }
        return &*it;
    }
    const json& j_;
    std::string path_;
};

IscsiFunction parse_iscsi(const json& j, const std::string& path) {
    Obj o(j, path);
    o.only({"function", "device_index", "host_adapter_name", "logical_hba_count",
            "physical_port", "mac", "domain_bits", "config_signature", "driver_version",
            "default_eto", "ldto", "max_cdb_length", "iscsi_versions"});
    IscsiFunction f;
    o.num("function", f.function, true);
    if (f.function > 7)
        Obj::fail(o.at("function"), "must be a PCI function number 0..7");
    o.num("device_index", f.device_index, true);
    if (f.device_index > 127)
        Obj::fail(o.at("device_index"), "must be 0..127");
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
    return f;
}

NicFunction parse_nic(const json& j, const std::string& path) {
    Obj o(j, path);
    o.only({"function", "ifname", "mtu", "link_down_reason", "vf_count", "physical_port", "mac",
            "driver_version"});
    NicFunction f;
    o.num("function", f.function, true);
    if (f.function > 7)
        Obj::fail(o.at("function"), "must be a PCI function number 0..7");
    o.text("ifname", f.ifname, 63, true);
    if (f.ifname.find_first_of("\"\n") != std::string::npos)
        Obj::fail(o.at("ifname"), "must not hold quotes or line breaks");
    o.num("mtu", f.mtu);
    o.num("link_down_reason", f.link_down_reason);
    o.num("vf_count", f.vf_count);
    o.num("physical_port", f.physical_port);
    o.mac("mac", f.mac, true);
    o.text("driver_version", f.driver_version, 31);
    return f;
}

Adapter parse_adapter(const json& j, const std::string& path) {
    Obj o(j, path);
    o.only({"family", "vendor_id", "pci_device_id", "subsys_vendor_id", "subsys_device_id", "bus",
            "device", "manufacturer", "model", "serial", "description", "supported_modes",
            "firmware_status", "feature_flags", "asic_revision", "sriov_capable", "firmware",
            "pcie", "iscsi_functions", "nic_functions"});
    Adapter a;
    o.text("family", a.family, 8, true);
    if (a.family != "KX2" && a.family != "KX3" && a.family != "Tamrin")
        Obj::fail(o.at("family"), "must be \"KX2\", \"KX3\" or \"Tamrin\"");
    o.id16("vendor_id", a.vendor_id);
    o.id16("pci_device_id", a.pci_device_id, true);
    o.id16("subsys_vendor_id", a.subsys_vendor_id);
    o.id16("subsys_device_id", a.subsys_device_id);
    o.num("bus", a.bus, true);
    o.num("device", a.device, true);
    if (a.device > 31)
        Obj::fail(o.at("device"), "must be a PCI device number 0..31");
    o.text("manufacturer", a.manufacturer, 31);
    o.text("model", a.model, 31);
    o.text("serial", a.serial, 31);
    o.text("description", a.description, 63);
    o.num("supported_modes", a.supported_modes);
    o.num("firmware_status", a.firmware_status);
    o.num("feature_flags", a.feature_flags);
    o.num("asic_revision", a.asic_revision);
    o.flag("sriov_capable", a.sriov_capable);
    if (const json* fw = o.object("firmware")) {
        Obj f(*fw, o.at("firmware"));
        f.only({"active", "flash", "bios", "boot_code"});
        f.text("active", a.firmware_active, 31);
        f.text("flash", a.firmware_flash, 31);
        f.text("bios", a.bios_version, 31);
        f.text("boot_code", a.boot_code_version, 31);
    }
    if (const json* p = o.object("pcie")) {
        Obj f(*p, o.at("pcie"));
        f.only({"speed_code", "width"});
        f.num("speed_code", a.pcie_speed_code);
        f.num("width", a.pcie_width);
        if (a.pcie_speed_code > 7 || a.pcie_width > 63)
            Obj::fail(o.at("pcie"), "speed_code must be 0..7 and width 0..63");
    }
    if (const json* arr = o.array("iscsi_functions"))
        for (std::size_t i = 0; i < arr->size(); ++i)
            a.iscsi.push_back(
                parse_iscsi((*arr)[i], o.at("iscsi_functions") + "[" + std::to_string(i) + "]"));
    if (const json* arr = o.array("nic_functions"))
        for (std::size_t i = 0; i < arr->size(); ++i)
            a.nic.push_back(
                parse_nic((*arr)[i], o.at("nic_functions") + "[" + std::to_string(i) + "]"));
    if (a.nic.size() > 8)
        Obj::fail(o.at("nic_functions"), "holds more than 8 functions");
    return a;
}

} // namespace

Fixture parse_fixture(const json& doc) {
    Obj root(doc, "$");
    root.only({"host", "adapters", "comment"});
    Fixture fx;
    if (const json* h = root.object("host")) {
        Obj o(*h, "$.host");
        o.only({"issue_net", "banner", "vmware_release"});
        o.text("issue_net", fx.host.issue_net, 255);
        o.flag("banner", fx.host.banner);
        o.text("vmware_release", fx.host.vmware_release, 255);
    }
    if (const json* arr = root.array("adapters"))
        for (std::size_t i = 0; i < arr->size(); ++i)
            fx.adapters.push_back(parse_adapter((*arr)[i], "$.adapters[" + std::to_string(i) + "]"));
    if (fx.adapters.size() > 8)
        Obj::fail("$.adapters", "holds more than 8 adapters");

    // Cross-field checks: a device node index and a PCI location name one
    // function only.
    std::set<unsigned> indexes;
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
    }
    return fx;
}

json read_fixture_file(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw FixtureError("cannot open fixture " + path);
    try {
        return json::parse(in);
    } catch (const json::parse_error& e) {
        throw FixtureError("fixture " + path + " is not valid JSON at byte " +
                           std::to_string(e.byte) + ": " + e.what());
    }
}

} // namespace kxemu
