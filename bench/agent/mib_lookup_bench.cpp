// Cost of one GET / GETNEXT lookup in a snapshot as it grows: every session
// column served for n sessions of one instance, values in memory.
#include "agent/mib_entry.h"
#include "agent/mib_find.h"
#include "mib/lookup.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// n sessions with a value in every session attribute and statistics column.
MibSnapshot make_snapshot(int n) {
    // Session and session-statistics rows get the same index 1.1.i, so both tables have n rows in
    // the same order.
    MibSnapshot s;
    for (int i = 1; i <= n; ++i) {
        MibRow r;
        r.index_len = 3;
        r.index[0] = 1;
        r.index[1] = 1;
        r.index[2] = static_cast<std::uint32_t>(i);
        s.rows[static_cast<std::size_t>(MibRows::Session)].push_back(r);
        s.rows[static_cast<std::size_t>(MibRows::SessionStats)].push_back(r);
    }
    const auto columns = mib_columns();
    for (std::size_t id = 0; id < columns.size(); ++id) {
        const MibColumn& c = columns[id];
        // Columns marked NoRows hold no cells and are left empty.
        if (c.conv == MibConv::NoRows) continue;
        const auto cid = static_cast<MibColumnId>(id);
        // The column gets one cell per row of its own table, so with n sessions every served
        // column has n cells.
        s.cells[id].resize(s.rows_of(c.rows).size());
        for (std::size_t row = 0; row < s.cells[id].size(); ++row) {
            MibValue v;
            v.type = c.type;
            if (c.type == MibType::Str)
                v.set_text("iqn.2010-01.com.storage:bench");
            else if (c.type == MibType::Oid)
                v.set_oid(std::vector<std::uint32_t>{1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 1});
            else
                v.set_number(row);
            s.put(cid, row, v, true);
        }
    }
    return s;
}

std::vector<std::vector<oid>> requests(const MibSnapshot& s) {
    std::vector<std::vector<oid>> all;
    std::vector<oid> name = {1, 3, 6, 1, 2, 1, 142};
    // Each GETNEXT hit becomes the next request name, starting from 1.3.6.1.2.1.142, so the loop
    // walks the cells in order until mib_find_next finds nothing.
    while (auto hit = mib_find_next(s, name)) {
        const MibColumn& c = mib_columns()[hit->column];
        const MibRow& r = s.rows_of(c.rows)[hit->row];
        // The first 12 ids come from the column's OID, followed by the row's index; session 5, for
        // example, ends in .1.1.5.
        name.assign(c.oid, c.oid + 12);
        name.insert(name.end(), r.index, r.index + r.index_len);
        all.push_back(name);
    }
    std::vector<std::vector<oid>> spread;
    // 1024 requests are taken with a stride of 7919 cells, so one lookup lands far from the last
    // instead of following the walk.
    for (std::size_t i = 0; i < 1024; ++i)
        spread.push_back(all[(i * 7919) % all.size()]);
    return spread;
}

void BM_Get(benchmark::State& state) {
    MibSnapshot s = make_snapshot(static_cast<int>(state.range(0)));
    auto reqs = requests(s);
    std::size_t i = 0;
    for (auto _ : state) {
        // i & 1023 cycles through the 1024 prepared names without a division.
        const auto& r = reqs[i++ & 1023];
        benchmark::DoNotOptimize(FindMibEntryExact(s, r.data(), r.size()));
    }
    // Reported after the timed loop, so that memory per cell can be set against lookup time as n
    // grows.
    state.counters["cells"] = static_cast<double>(s.cell_count());
    state.counters["bytes/cell"] =
        static_cast<double>(s.bytes()) / static_cast<double>(s.cell_count());
}

void BM_GetNext(benchmark::State& state) {
    MibSnapshot s = make_snapshot(static_cast<int>(state.range(0)));
    auto reqs = requests(s);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& r = reqs[i++ & 1023];
        benchmark::DoNotOptimize(FindMibEntryNext(s, r.data(), r.size()));
    }
}

// 64, 4096 and 65536 sessions, with every column filled for each.
BENCHMARK(BM_Get)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_GetNext)->Arg(64)->Arg(4096)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
