/*
 * Installs the back end: it registers each area's action and property handlers, installs the
 * schema, and then hands the schema the init and exit callbacks and registers the adapter refresh.
 * The default handlers are registered after every area's handlers.
 */
#include "zota/backend/backend.h"

#include "zota/backend/backend_handlers.h"
#include "zota/backend/discovery/discovery.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_erase.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/login/login.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/tcpip/tcpip_actions.h"
#include "zota/core/backend.h"
#include "zota/schema/builders.h"

void zota_backend_install() {
    zota_register_controller_handlers();
    zota_register_port_fact_handlers();
    zota_register_tcpip_handlers();
    zota_register_tcpip_action_handlers();
    zota_register_host_file_handlers();
    zota_register_session_handlers();
    zota_register_maint_handlers();
    zota_register_login_handlers();
    zota_register_iscsi_erase_handlers();
    zota_register_discovery_handlers();
    zota_register_nic_handlers();
    zota_register_default_handlers();
    zota_schema_install();
    zota_schema_set_backend(backend_init, backend_exit);
    // backend_refresh_adapters becomes the callback that core calls for a back-end refresh.
    zota_register_backend_refresh(backend_refresh_adapters);
}
