// Each back-end area registers its handlers by their catalogue names;
// zota_backend_install calls every one of these.
#pragma once

void zota_register_controller_handlers();
void zota_register_port_fact_handlers();
