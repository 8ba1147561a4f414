// The agent library's own log ("/tmp/nsnmp_log" under the host root).
#pragma once

// Routes the agent library's messages into the log file, appended, capped and
// opened without following links.
void EnableAgentFileLog();
