// Small facts about the host: name, ESX kind and version, local time, the
// per-adapter elapsed-time clocks and the file helpers. Every path is a host
// path and goes through the host root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

std::uint32_t ZOTA_get_system_name(std::span<char> out); // 256 bytes
// 2 for an ESXi host, 3 otherwise.
std::uint32_t ZOTA_get_esx_version();
std::uint32_t ZOTA_get_os_info(std::uint32_t* major, std::uint32_t* minor, std::span<char> name);
std::uint32_t ZOTA_get_system_time(std::uint32_t* month, std::uint32_t* year, std::uint32_t* hour,
                                   std::uint32_t* day, std::uint32_t* second, std::uint32_t* minute,
                                   void* unused, std::int32_t* utc_bias);
// The clocks are kept per adapter instance (0..15); the back end passes the
// instance of the adapter node.
std::uint32_t ZOTA_start_clock(const std::uint32_t* adapter_instance);
std::uint32_t ZOTA_stop_clock(const std::uint32_t* adapter_instance, std::uint32_t* milliseconds);

// Host-path file helpers.
std::FILE* ZOTA_file_open(const char* host_file, const char* mode);
void ZOTA_file_close(std::FILE* stream);
int ZOTA_delete_file(const char* host_file);

// The flash lock on "/var/run/zotaflash.pid": a descriptor holding a write
// lock on the whole file, or -1 with errno EWOULDBLOCK when another process
// holds it, or -1 with the reason in errno when the file cannot be opened or
// locked.
int check_for_zota_pid();
int release_zota_pid(int fd);

// zlib, one stream per call.
std::uint32_t GetMaxCompressedLen(std::uint32_t n);
std::uint32_t CompressData(const std::uint8_t* source, std::uint32_t source_length,
                           std::uint8_t* destination, std::uint32_t capacity);
std::uint32_t UncompressData(const std::uint8_t* source, std::uint32_t source_length,
                             std::uint8_t* destination, std::uint32_t capacity);
inline constexpr std::uint32_t kZotaCompressFailed = 0xFFFFFFFFu;
