// zlib compression of core dump segments: one stream over the whole input,
// which counts only when the stream reaches its end.
#include "zota/core/debug_log.h"
#include "zota/os/host_facts.h"

#include <zlib.h>

// The bound is the input plus 6 bytes plus 5 bytes for each started 16384-byte block. For example,
// n = 20000 gives 2 blocks and a bound of 20016.
std::uint32_t GetMaxCompressedLen(std::uint32_t n) {
    std::uint32_t blocks = (n + 16383) / 16384;
    std::uint32_t len = n + 6 + 5 * blocks;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:MaxCompressedLen = %d\n", __func__,
           static_cast<int>(len));
    return len;
}

// A single deflate call with Z_FINISH succeeds only if all of the input fits in capacity. Anything
// short of Z_STREAM_END returns kZotaCompressFailed, and deflateEnd runs either way.
std::uint32_t CompressData(const std::uint8_t* source, std::uint32_t source_length,
                           std::uint8_t* destination, std::uint32_t capacity) {
    z_stream s{};
    if (deflateInit(&s, Z_DEFAULT_COMPRESSION) != Z_OK) return kZotaCompressFailed;
    s.next_in = const_cast<Bytef*>(source);
    s.avail_in = source_length;
    s.next_out = destination;
    s.avail_out = capacity;
    int rc = deflate(&s, Z_FINISH);
    std::uint32_t out =
        rc == Z_STREAM_END ? static_cast<std::uint32_t>(s.total_out) : kZotaCompressFailed;
    deflateEnd(&s);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:Compression succeded.\n", __func__);
    return out;
}

// Inflation works the same way: one Z_FINISH call must reach the stream end within capacity, or
// kZotaCompressFailed is returned.
std::uint32_t UncompressData(const std::uint8_t* source, std::uint32_t source_length,
                             std::uint8_t* destination, std::uint32_t capacity) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return kZotaCompressFailed;
    s.next_in = const_cast<Bytef*>(source);
    s.avail_in = source_length;
    s.next_out = destination;
    s.avail_out = capacity;
    int rc = inflate(&s, Z_FINISH);
    std::uint32_t out =
        rc == Z_STREAM_END ? static_cast<std::uint32_t>(s.total_out) : kZotaCompressFailed;
    inflateEnd(&s);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:UnCompressed data succeded.\n", __func__);
    return out;
}
