// One table from the catalogue: for each subsystem and opcode that a handler
// is bound to, the handler, the shortest payload the catalogue sends for it,
// and whether only the iSCSI function carries it.
#include "emulator/commands.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace kxemu {
namespace {

struct Line {
    const char* name;
    std::uint8_t subsystem;
    std::uint8_t opcode;
    bool fixed; // the host always sends `length` bytes
    std::uint32_t length;
    bool iscsi_only; // the host never sends it through the NIC function
};

#define KXEMU_LEN_L(n) true, n
#define KXEMU_LEN_ZEROED(n) true, n
#define KXEMU_LEN_CALLER false, 0
#define KXEMU_LEN_CALLER_PLUS(n) false, 0
#define KXEMU_ISCSI_ONLY_ARG false
#define KXEMU_ISCSI_ONLY_ADAPTER false
#define KXEMU_ISCSI_ONLY_NIC false
#define KXEMU_ISCSI_ONLY_DIRECT false
#define KXEMU_ISCSI_ONLY_FLASH false
#define KXEMU_ISCSI_ONLY_ISCSI true
#define KXEMU_ISCSI_ONLY_SIGN true
#define KXEMU_ISCSI_ONLY_PCIE true

constexpr Line kLines[] = {
#define ZOTA_COMMAND(name, sub, op, len, dir, form, ver)                                           \
    {#name, sub, op, KXEMU_LEN_##len, KXEMU_ISCSI_ONLY_##form},
#include "zota/os/commands.def"
#undef ZOTA_COMMAND
};
static_assert(std::size(kLines) == static_cast<std::size_t>(Cmd::count_));

struct Entry {
    Handler handler = nullptr;
    bool all_fixed = true;
    std::uint32_t min_length = UINT32_MAX;
    bool iscsi_only = true;
};

using Table = std::map<std::uint16_t, Entry>;

constexpr std::uint16_t key(std::uint8_t subsystem, std::uint8_t opcode) {
    return static_cast<std::uint16_t>(subsystem << 8 | opcode);
}

Table build() {
    Table t;
    for (auto area : {adapter_commands(), flash_commands(), iscsi_commands(), stats_commands(),
                      discovery_commands(), tcpip_commands(), scsi_commands(), login_commands(),
                      coredump_commands(), diag_commands(), nic_commands(), sendtargets_commands(),
                      extfat_commands()})
        for (const Binding& b : area) {
            const Line& line = kLines[static_cast<std::size_t>(b.cmd)];
            Entry& e = t[key(line.subsystem, line.opcode)];
            if (e.handler && e.handler != b.handler)
                throw std::logic_error(std::string("two emulator handlers for the opcode of ") +
                                       line.name);
            e.handler = b.handler;
        }
    // Every catalogue line of a bound opcode shapes its checks, bound by name
    // or not: the firmware cannot tell the host's wrappers apart.
    for (const Line& line : kLines) {
        auto it = t.find(key(line.subsystem, line.opcode));
        if (it == t.end()) continue;
        Entry& e = it->second;
        e.all_fixed = e.all_fixed && line.fixed;
        if (line.fixed) e.min_length = std::min(e.min_length, line.length);
        e.iscsi_only = e.iscsi_only && line.iscsi_only;
    }
    return t;
}

const Table& table() {
    static const Table t = build();
    return t;
}

} // namespace

void check_command_table() {
    (void)table();
}

Reply dispatch(Ctx& c) {
    auto it = table().find(key(c.header.subsystem, c.header.opcode));
    if (it == table().end()) return invalid_opcode();
    const Entry& e = it->second;
    if (e.iscsi_only && !c.fn.iscsi) return invalid_opcode();
    if (e.all_fixed && c.payload.size() < e.min_length)
        return {kStatusBadParameter, kAddlNone, e.min_length};
    return e.handler(c);
}

LogicalHba* Ctx::lhba() const {
    if (!fn.iscsi || header.domain >= fn.iscsi->logical_hbas.size()) return nullptr;
    return &fn.iscsi->logical_hbas[header.domain];
}

std::string Ctx::lhba_path() const {
    return "/logical_hbas/" + std::to_string(header.domain);
}

void Ctx::record(std::string_view field, nlohmann::json value) const {
    // The firmware may hold state the document leaves to defaults (a logical
    // HBA the fixture does not list): create the path with empty objects,
    // never with nulls that the next reload would refuse.
    nlohmann::json* at = &doc;
    const std::string path = fn.path + std::string(field); // built here, nothing to unescape
    for (std::size_t from = 1; from <= path.size();) {
        std::size_t to = std::min(path.find('/', from), path.size());
        const std::string token = path.substr(from, to - from);
        from = to + 1;
        bool index = !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
        if (at->is_null() && index) *at = nlohmann::json::array();
        if (at->is_array()) {
            std::size_t i = std::stoul(token);
            while (at->size() <= i)
                at->push_back(nlohmann::json::object());
            at = &(*at)[i];
        } else {
            at = &(*at)[token];
        }
    }
    *at = std::move(value);
}

Reply Ctx::answer(std::span<const std::uint8_t> record) const {
    std::size_t n = std::min(record.size(), payload.size());
    std::copy_n(record.begin(), n, payload.begin());
    std::fill(payload.begin() + static_cast<std::ptrdiff_t>(n), payload.end(), 0);
    return {n == record.size() ? kStatusOk : kStatusBufferTooSmall, kAddlNone,
            static_cast<std::uint32_t>(record.size())};
}

} // namespace kxemu
