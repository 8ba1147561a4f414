// The read coherence window: a client that reads many properties of a group
// in a burst (the SNMP agent walking a table) may let one back-end fetch of
// the group serve the group's other properties for a short while, instead of
// asking the firmware again for every cell.
//
// A property read is served from the library's values when, within the
// window, a client read of the same group ran the same handler (the handler
// that fetches a group refreshes all the properties it serves) and no client
// changed anything since (a write, an action or a refresh). The window is
// process-wide and 0 by default: every other client reads afresh.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

void zota_set_coherence_window(std::uint32_t milliseconds);
// Any change a client asks for ends every window.
void zota_coherence_invalidate();
// Copies the property's value into buffer and returns true when the window
// serves this read. The caller holds the library lock.
bool zota_coherent_read(zota_node* property, char* buffer);
// Records a successful read that ran the property's handler.
void zota_note_fetch(zota_node* property, const char* buffer);
// True while a window is set: only then can values the back end fetched for
// a group no client asked about serve a read.
bool zota_coherence_enabled();
// Records that the back end has just refreshed, from the answer it fetched for
// another group, the properties of member's group that member's handler
// serves, as a client read of member would have. The caller holds the library
// lock.
void zota_note_group_fetched(zota_node* member);
