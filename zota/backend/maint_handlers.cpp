// The actions of adapter maintenance, registered by their catalogue names.
#include "zota/backend/backend_handlers.h"
#include "zota/backend/flash_update.h"
#include "zota/schema/handlers.h"

void zota_register_maint_handlers() {
    zota_register_action_handler("do_UpgradeFlashROM", do_UpgradeFlashROM);
}
