// Firmware status -> library status, as one table read top to bottom; the
// first row that matches decides. A row may also record the last status
// (its catalogue message) before the code is handed back.
#include "zota/core/status.h"
#include "zota/os/transport.h"

#include <array>
#include <cstdint>

namespace {

constexpr int kAny = -1;

struct Row {
    int status_lo, status_hi;   // inclusive range of the firmware status
    int additional;             // kAny or one value
    std::array<int, 5> opcodes; // kAny in slot 0 = any opcode; else a list ended by kAny
    int subsystem;              // kAny or one value
    std::uint32_t records;      // 0 = records nothing
    std::uint32_t returns;
};

constexpr std::array<int, 5> any_op{kAny, kAny, kAny, kAny, kAny};
constexpr std::array<int, 5> ops(int a, int b = kAny, int c = kAny, int d = kAny, int e = kAny) {
    return {a, b, c, d, e};
}

// clang-format off
constexpr Row kRows[] = {
    {0, 0,   kAny, any_op,                 kAny, 0,   0},
    // Status 1 and 2 are told apart by the additional status.
    {1, 2,   0,    any_op,                 kAny, 0,   115},
    {1, 2,   16,   any_op,                 kAny, 40,  1},
    {1, 2,   17,   any_op,                 kAny, 26,  1},
    {1, 2,   18,   any_op,                 kAny, 34,  34},
    {1, 2,   19,   ops(29),                kAny, 0,   31},
    {1, 2,   19,   any_op,                 kAny, 31,  31},
    {1, 2,   21,   any_op,                 kAny, 22,  1},
    {1, 2,   22,   any_op,                 kAny, 0,   244},
    {1, 2,   23,   any_op,                 kAny, 51,  1},
    // A failed DHCP change is a failure: callers go on checking the DHCP
    // state themselves, and a release that failed must not read as done.
    {1, 2,   24,   any_op,                 kAny, 32,  32},
    {1, 2,   30,   any_op,                 kAny, 0,   212},
    {1, 2,   43,   any_op,                 kAny, 23,  1},
    {1, 2,   44,   ops(23, 27),            kAny, 0,   24},
    {1, 2,   44,   any_op,                 kAny, 24,  1},
    {1, 2,   45,   any_op,                 kAny, 25,  1},
    {1, 2,   46,   any_op,                 kAny, 143, 143},
    {1, 2,   56,   any_op,                 kAny, 163, 1},
    {1, 2,   58,   any_op,                 kAny, 37,  1},
    {1, 2,   59,   any_op,                 kAny, 36,  1},
    {1, 2,   75,   ops(57),                kAny, 0,   228},
    {1, 2,   75,   any_op,                 kAny, 0,   1},
    {1, 2,   77,   any_op,                 kAny, 135, 1},
    {1, 2,   79,   any_op,                 kAny, 0,   150},
    {1, 2,   81,   any_op,                 kAny, 0,   150},
    {1, 2,   83,   any_op,                 kAny, 152, 152},
    {1, 2,   84,   any_op,                 kAny, 153, 153},
    {1, 2,   85,   any_op,                 kAny, 0,   154},
    {1, 2,   99,   any_op,                 kAny, 0,   197},
    {1, 2,   100,  any_op,                 kAny, 0,   242},
    {1, 2,   104,  any_op,                 kAny, 0,   252},
    {1, 2,   162,  any_op,                 kAny, 0,   261},
    {1, 2,   kAny, any_op,                 kAny, 0,   5},
    {3, 3,   kAny, ops(57),                kAny, 0,   228},
    {3, 3,   kAny, any_op,                 kAny, 0,   1},
    {4, 4,   kAny, any_op,                 kAny, 0,   30},
    {5, 5,   0,    any_op,                 kAny, 195, 195},
    {5, 5,   96,   any_op,                 kAny, 194, 194},
    {5, 5,   kAny, any_op,                 kAny, 0,   5},
    {20, 20, kAny, ops(23),                kAny, 174, 1},
    // "Not there any more" answers a logout (24) or a persistent-target
    // delete (28) of the initiator subsystem: the thing is already gone.
    // The same opcodes elsewhere (interface list, discovery parameters) are
    // reads, whose failure must stay a failure.
    {31, 31, kAny, ops(24, 28),            6,    0,   0},
    {31, 31, kAny, any_op,                 kAny, 0,   27},
    {44, 44, kAny, any_op,                 kAny, 0,   54},
    {46, 46, 0,    any_op,                 kAny, 44,  1},
    {46, 46, kAny, any_op,                 kAny, 0,   5},
    {49, 49, kAny, any_op,                 kAny, 116, 1},
    {66, 66, 103,  ops(69),                kAny, 0,   235},
    {66, 66, kAny, ops(8, 12, 69, 70, 73), kAny, 0,   148},
    {66, 66, kAny, any_op,                 kAny, 148, 1},
    {0, 255, kAny, any_op,                 kAny, 0,   1},
};
// clang-format on

bool opcode_matches(const std::array<int, 5>& list, int opcode) {
    if (list[0] == kAny) return true;
    for (int o : list) {
        if (o == kAny) break;
        if (o == opcode) return true;
    }
    return false;
}

} // namespace

std::uint32_t ZotaStatusFromIOCTLResponse(std::uint8_t status, std::uint8_t additional_status,
                                          std::uint8_t opcode, std::uint8_t subsystem) {
    for (const Row& r : kRows) {
        if (status < r.status_lo || status > r.status_hi) continue;
        if (r.additional != kAny && r.additional != additional_status) continue;
        if (r.subsystem != kAny && r.subsystem != subsystem) continue;
        if (!opcode_matches(r.opcodes, opcode)) continue;
        if (r.records != 0) zota_set_last_status(r.records, nullptr);
        return r.returns;
    }
    return kZotaStatusFailed; // unreachable: the last row matches everything
}

std::uint32_t ZotaStatusFromHBAStatus(std::uint32_t transport_status) {
    if (transport_status == kZotaStatusArmTimeout || transport_status == kZotaStatusPortsChanged)
        return transport_status;
    return kZotaStatusFailed;
}
