// The agent's version, printed by --version and served as iscsiInstVendorVersion.
#pragma once

namespace ravade {
inline constexpr int kVersion[4] = {4, 6, 198, 0};
inline constexpr const char* kAppName = "RAVADE";
} // namespace ravade
