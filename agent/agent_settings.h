// The agent's own settings, read from the environment (the daemon takes no
// options). A value that is not a whole decimal number within its limits is
// ignored for the setting's default, so a typo never stops the agent.
#pragma once

#include <cstdlib>

// A whole decimal number from the environment variable name within
// [low, high]; otherwise fallback.
inline unsigned agent_setting(const char* name, unsigned fallback, unsigned low, unsigned high) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9') return fallback;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    return (*end == '\0' && v >= low && v <= high) ? static_cast<unsigned>(v) : fallback;
}
