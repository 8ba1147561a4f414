// The zotactl commands. Each returns the process exit status: 0 success,
// 1 the library refused or failed, 2 a usage error or a value the command
// does not take.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zotactl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// status: something on the host is unhealthy.
inline constexpr int kExitUnhealthy = 3;

struct Options {
    bool json = false;
    bool quiet = false; // nothing said on success
    bool values = false;
    std::optional<int> depth; // groups below the start to expand; all when unset
    bool watch = false;       // stats: go on until interrupted
    double interval = 1.0;    // stats: seconds between readings
    std::string output;       // metrics: the file to write (atomically)
};

int cmd_tree(const Options& o, const std::vector<std::string>& args);
int cmd_get(const Options& o, const std::vector<std::string>& args);
int cmd_set(const Options& o, const std::vector<std::string>& args);
int cmd_refresh(const Options& o, const std::vector<std::string>& args);
int cmd_describe(const Options& o, const std::vector<std::string>& args);
int cmd_do(const Options& o, const std::vector<std::string>& args);
int cmd_complete(const Options& o, const std::vector<std::string>& args);
int cmd_stats(const Options& o, const std::vector<std::string>& args);
int cmd_metrics(const Options& o, const std::vector<std::string>& args);
int cmd_status(const Options& o, const std::vector<std::string>& args);
int cmd_sessions(const Options& o, const std::vector<std::string>& args);
int cmd_completion(const Options& o, const std::vector<std::string>& args);
// status when the library did not start: unhealthy, with the reason.
int cmd_status_without_library(const Options& o);

} // namespace zotactl
