#include "agent/agent_log.h"

#include "agent/master_watch.h"
#include "common/log_file.h"
#include "common/settings.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace {

int write_agent_log(int, int, void* serverarg, void*) {
    auto* message = static_cast<struct snmp_log_message*>(serverarg);
    // A refusal already logged, met again while retrying, is said once.
    if (message && message->msg && !ravade::is_repeated_refusal(message->msg))
        zota::append_log_once(zota::host_path("/tmp/nsnmp_log"), message->msg);
    return 0;
}

} // namespace

void EnableAgentFileLog() {
    // The library's own file handler opens the file with fopen, following any
    // link planted under that name; a callback handler lets us open it safely.
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, write_agent_log, nullptr);
    snmp_enable_calllog();
}
