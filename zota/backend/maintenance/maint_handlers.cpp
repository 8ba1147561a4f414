// The actions of adapter maintenance, registered by their catalogue names.
#include "zota/backend/backend_handlers.h"
#include "zota/backend/maintenance/coredump.h"
#include "zota/backend/maintenance/diag.h"
#include "zota/backend/maintenance/flash_update.h"
#include "zota/schema/handlers.h"

// Registers each maintenance entry point under its catalogue name: handle_FATDataValid and
// handle_BeaconState as property handlers, the other fifteen as action handlers. Each string must
// match the catalogue name exactly, since the name is the only link between the catalogue entry
// and the function registered.
void zota_register_maint_handlers() {
    zota_register_action_handler("do_UpgradeFlashROM", do_UpgradeFlashROM);
    zota_register_action_handler("do_RetrieveOvalinkCoreDump", do_RetrieveOvalinkCoreDump);
    zota_register_action_handler("do_HostToDDRDMATest", do_HostToDDRDMATest);
    zota_register_action_handler("do_RetrieveFATData", do_RetrieveFATData);
    zota_register_action_handler("do_ClearFATData", do_ClearFATData);
    zota_register_action_handler("do_DumpiSCSIPCIConfigRegion", do_DumpiSCSIPCIConfigRegion);
    zota_register_action_handler("do_DumpNICPCIConfigRegion", do_DumpNICPCIConfigRegion);
    zota_register_property_handler("handle_FATDataValid", handle_FATDataValid);
    zota_register_action_handler("do_EnterLoopBackMode", do_EnterLoopBackMode);
    zota_register_action_handler("do_ExitLoopBackMode", do_ExitLoopBackMode);
    zota_register_action_handler("do_NetworkLoopBackTest", do_NetworkLoopBackTest);
    zota_register_action_handler("do_Beacon", do_Beacon);
    zota_register_property_handler("handle_BeaconState", handle_BeaconState);
    zota_register_action_handler("do_SetPortSpeed", do_SetPortSpeed);
    zota_register_action_handler("do_DumpTransceiverData", do_DumpTransceiverData);
    zota_register_action_handler("do_RunTDR", do_RunTDR);
    zota_register_action_handler("do_SelfTest", do_SelfTest);
}
