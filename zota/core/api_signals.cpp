// The ZOTA_ functions that say how the library treats the process's signals
// (signal_hold.h). Neither takes the library lock: a client asks for the
// held signal while its update runs under that lock on another thread.
#include "zota/core/fail.h"
#include "zota/core/signal_hold.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"

extern "C" ZOTA_STATUS ZOTA_set_signal_handling(uint32_t mode) {
    if (mode != ZOTA_SIGNALS_HOLD && mode != ZOTA_SIGNALS_UNTOUCHED)
        return fail_with(ZOTA_INVALID_VALUE_STATUS);
    zota_clear_last_status();
    zota::set_signal_hold(mode == ZOTA_SIGNALS_HOLD);
    return ZOTA_SUCCESS;
}

extern "C" ZOTA_STATUS ZOTA_get_held_signal(uint32_t* signo) {
    zota_clear_last_status();
    if (signo == nullptr) return ZOTA_FAILED;
    *signo = static_cast<std::uint32_t>(zota::held_signal());
    return ZOTA_SUCCESS;
}
