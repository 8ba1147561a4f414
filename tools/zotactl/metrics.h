// The host's counters and states in the Prometheus text exposition format
// (what node_exporter's textfile collector reads): stable metric names,
// labels adapter, port, instance, target and session, "# HELP" and "# TYPE"
// for every family, counters as counters and states as gauges.
#pragma once

#include "tools/zotactl/readings.h"

#include <string>
#include <string_view>

namespace zotactl {

// A label value escaped as the format asks: backslash, double quote, newline.
std::string escape_label(std::string_view value);

std::string render_metrics(const HostSample& host);

// Writes text to path whole: into a temporary beside it, then renamed over
// it, so a scraper never reads half a file. An empty text on success, else
// what failed.
std::string write_atomically(const std::string& path, const std::string& text);

} // namespace zotactl
