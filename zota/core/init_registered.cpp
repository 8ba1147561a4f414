// ZOTA_init for programs built on the static libraries: they register their
// own back end (or none) before they open, and this opens with it. The shared
// library defines its own ZOTA_init instead (zota/lib/library.cpp).
#include "zota/core/api_call.h"
#include "zota/core/backend.h"
#include "zota/core/zota.h"

extern "C" ZOTA_STATUS ZOTA_init(void) {
    return zota_api_call([] { return zota_open_client(); });
}
