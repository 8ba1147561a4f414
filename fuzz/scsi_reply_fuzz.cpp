// The readers of the SCSI answers that come back through the pass-through:
// the input's first byte picks the reader, the rest is the answer. Nothing
// may be read past the answer, and an accepted capacity must be exact.
#include "zota/backend/discovery/scsi_reply.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/os/wire/iscsi_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check(const zota::scsi::Capacity& c) {
    if (c.block_length == 0 || c.bytes / c.block_length != c.last_block + 1) std::abort();
    (void)zota::scsi::lun_size_text(c.bytes, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> answer(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        (void)zota::scsi::parse_inquiry(answer);
        break;
    case 1:
        if (auto s = zota::scsi::parse_unit_serial(answer); s && s->size() + 4 > answer.size())
            std::abort();
        break;
    case 2:
        if (auto c = zota::scsi::parse_read_capacity10(answer); c && !c->needs_16)
            check(c->capacity);
        break;
    case 3:
        if (auto c = zota::scsi::parse_read_capacity16(answer)) check(*c);
        break;
    default:
        if (zota::iscsi::parse_report_luns(answer, zota::wire::kMaxLunsPerTarget).size() >
            zota::wire::kMaxLunsPerTarget)
            std::abort();
        break;
    }
    return 0;
}
