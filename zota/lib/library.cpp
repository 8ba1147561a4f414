// libzota's own start-up: the one place where the whole back end is put in
// place. ZOTA_init installs it before it opens, so every client (the agent,
// zotactl, any management program) gets the complete library from its first
// call, whatever it links and in whatever order; nothing waits for a static
// initialiser that runs only if the linker happens to pull in its object.
#include "zota/backend/backend.h"
#include "zota/core/api_call.h"
#include "zota/core/backend.h"
#include "zota/core/zota.h"

#include <mutex>

namespace {

std::once_flag installed;

} // namespace

extern "C" ZOTA_STATUS ZOTA_init(void) {
    return zota_api_call([] {
        std::call_once(installed, zota_backend_install);
        return zota_open_client();
    });
}
