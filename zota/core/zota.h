/* The ZOTA management library: the one header a client includes.
 *
 * Every function returns a status (0 success; 1 to 14 the library's own
 * codes; 15 and up the back end's catalogue) and, on failure, leaves an
 * explanation that ZOTA_get_last_status hands back. Nodes are named by tags;
 * tag 0 is ROOT. Call ZOTA_init before anything else and ZOTA_exit once for
 * every ZOTA_init. All functions may be called from several threads.
 */
#ifndef ZOTA_CORE_ZOTA_H
#define ZOTA_CORE_ZOTA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ZOTA_STATUS;

/* Library status codes. */
enum {
    ZOTA_SUCCESS = 0,
    ZOTA_FAILED = 1,
    ZOTA_VERSION_MISMATCH = 2,
    ZOTA_NOT_IMPLEMENTED = 3,
    ZOTA_RESOURCE_BUSY = 4,
    ZOTA_UNKNOWN_ERROR = 5,
    ZOTA_INVALID_VALUE_STATUS = 6,
    ZOTA_VALUE_OUT_OF_RANGE = 7,
    ZOTA_INVALID_NUMBER_OF_CHARACTERS = 8,
    ZOTA_PARAMETER_MISSING = 9,
    ZOTA_READ_ONLY_PROPERTY = 10,
    ZOTA_ARRAY_LENGTH_SMALL = 11,
    ZOTA_HIERARCHY_NOT_INITIALISED = 12,
    ZOTA_LOOPBACK_ADDRESS_WRONG = 13,
    ZOTA_LAST_ERROR = 14
};

/* The adapters' NIC ports changed under the call, which stopped before it
 * sent anything. Outside both the library's codes and the catalogue's, so it
 * is never mistaken for "Resource Busy": retry, and the call runs on the
 * rebuilt hierarchy. */
enum { ZOTA_PORTS_CHANGED = 1000 };

/* A file named by the caller was not opened: its path leads outside the host
 * root, or through a symbolic link in a directory other users can write to
 * that neither the caller nor the directory's owner made. The last status
 * message names the path. */
enum { ZOTA_PATH_REFUSED = 1001 };

/* The group (or the adapter or port above it) could not be read from the
 * adapter when the adapters were last read: it keeps its place in the tree,
 * but its values are not served. The last status message names it and says
 * why; the library reads it again at the next refresh (ZOTA_refresh_group of
 * ROOT) and, once it can be read, rebuilds the hierarchy. */
enum { ZOTA_NOT_READ = 1002 };

/* Not a failure: the adapter took the change the call asked for, but its
 * settings could not be read back afterwards. The call returns 0 with this
 * last status; until the next read the tree shows the values applied, and
 * the change is recorded as any applied change is. */
enum { ZOTA_APPLIED_NOT_READ_BACK = 1003 };

/* Node kinds and the kind filters of the look-up functions. */
enum {
    ZOTA_KIND_ANY = 0,
    ZOTA_KIND_GROUP = 1,
    ZOTA_KIND_PROPERTY = 2,
    ZOTA_KIND_ACTION = 3,
    ZOTA_KIND_LINK = 4,
    ZOTA_KIND_READONLY_PROPERTY = 5, /* properties that clients may not set */
    ZOTA_KIND_SETTABLE_PROPERTY = 6, /* properties that clients may set */
    ZOTA_KIND_VISIBLE_SETTABLE = 7   /* settable and not hidden */
};

/* Buffer sizes. */
enum {
    ZOTA_NAME_BYTES = 35,
    ZOTA_VALUE_BYTES = 256,
    ZOTA_PARAM_SLOTS = 6,
    ZOTA_PARAM_BLOCK_BYTES = 6 * 256,
    ZOTA_MESSAGE_BYTES = 600,
    ZOTA_NEW_TAGS_MAX = 4097,
    ZOTA_PARAM_INFO_BYTES = 12004,
    ZOTA_DESCRIPTION_RECORD_BYTES = 1708,
    ZOTA_PERSISTENCE_INFO_BYTES = 1544
};

/* A parameter slot whose first byte is this is "not given". */
#define ZOTA_PARAM_NOT_GIVEN 0xFF

/* Parameter information (ZOTA_PARAM_INFO_BYTES): u32 count at 0, then six
 * records of ZOTA_PARAM_RECORD_BYTES, record i at 4 + 2000 * i. Multi-byte
 * fields are little-endian. */
enum {
    ZOTA_PARAM_INFO_COUNT = 0,
    ZOTA_PARAM_INFO_FIRST = 4,
    ZOTA_PARAM_RECORD_BYTES = 2000,
    ZOTA_PARAM_REQUIRED = 0,        /* u8: 1 = must be given */
    ZOTA_PARAM_NAME = 1,            /* 35 bytes */
    ZOTA_PARAM_DESCRIPTION = 36,    /* 1698 bytes */
    ZOTA_PARAM_VALUE_TYPE = 1734,   /* i8 */
    ZOTA_PARAM_VALID_VALUES = 1735, /* 256 bytes */
    ZOTA_PARAM_MIN = 1992,          /* i32 */
    ZOTA_PARAM_MAX = 1996           /* i32 */
};

/* Node description (ZOTA_DESCRIPTION_RECORD_BYTES). */
enum {
    ZOTA_DESC_TEXT = 0, /* 1698 bytes */
    ZOTA_DESC_TEXT_BYTES = 1698,
    ZOTA_DESC_KIND = 1698,       /* u8 */
    ZOTA_DESC_VALUE_TYPE = 1699, /* i8, properties only */
    ZOTA_DESC_MIN = 1700,        /* i32, properties only */
    ZOTA_DESC_MAX = 1704         /* i32, properties only */
};

/* Persistence information (ZOTA_PERSISTENCE_INFO_BYTES). */
enum {
    ZOTA_PERSIST_ACTION_TAG = 0, /* u32 */
    ZOTA_PERSIST_GROUP_TAG = 4,  /* u32 */
    ZOTA_PERSIST_PARAMS = 8      /* six 256-byte values */
};

ZOTA_STATUS ZOTA_init(void);
ZOTA_STATUS ZOTA_exit(void);

/* The child of parent (a group) whose display name is name (case ignored)
 * and whose kind matches filter 0..4. */
ZOTA_STATUS ZOTA_get_node_tag(uint32_t parent, const char* name, uint32_t* tag, uint32_t filter);
/* The display name (ZOTA_NAME_BYTES) of a node whose kind (a link's target's
 * kind) matches filter: 0 any, 1..4 that kind, 5..7 the property filters. */
ZOTA_STATUS ZOTA_get_node_name(uint32_t tag, char* name, uint32_t filter);
ZOTA_STATUS ZOTA_get_parent_tag(uint32_t tag, uint32_t* parent);
/* Children matching filter 1..7, in order. *count holds the room in tags on
 * entry and the number of matches on return; with too little room the first
 * *count entries are written and ZOTA_ARRAY_LENGTH_SMALL is returned. */
ZOTA_STATUS ZOTA_get_child_tags(uint32_t tag, uint32_t* tags, uint32_t* count, uint32_t filter);
/* value holds length bytes (at most ZOTA_VALUE_BYTES). A value that does not
 * fit with its NUL is not written at all: ZOTA_ARRAY_LENGTH_SMALL. */
ZOTA_STATUS ZOTA_get_property_val(uint32_t group, uint32_t property, char* value, uint32_t length);
/* value is NUL-terminated text of at most 255 characters; length may be at
 * most ZOTA_VALUE_BYTES and does not shorten the text. */
ZOTA_STATUS ZOTA_set_property_val(uint32_t group, uint32_t property, const char* value,
                                  uint32_t length);
ZOTA_STATUS ZOTA_get_node_description(uint32_t tag, uint8_t* record);
/* The values a list property takes, comma-separated as the library checks
 * them ("Yes,No"; ZOTA_VALUE_BYTES), "" for other types: what the
 * description record has no room for. */
ZOTA_STATUS ZOTA_get_valid_values(uint32_t property, char* values);
ZOTA_STATUS ZOTA_get_param_info(uint32_t action, uint8_t* info);
/* Instance numbers of the dynamic group name under group, ascending; *count
 * in and out as for ZOTA_get_child_tags. */
ZOTA_STATUS ZOTA_get_valid_instances(uint32_t group, const char* name, uint32_t* numbers,
                                     uint32_t* count);
/* params: ZOTA_PARAM_SLOTS slots of ZOTA_VALUE_BYTES; new_tags (room for
 * ZOTA_NEW_TAGS_MAX, or null) receives the tags of the groups the action
 * created; zero it first to find the end (tag 0 is ROOT, never new). */
ZOTA_STATUS ZOTA_do_action(uint32_t group, uint32_t action, const char* params, uint32_t* new_tags);
ZOTA_STATUS ZOTA_refresh_group(uint32_t group);
/* Tags of the persistent groups and links in creation order; *count in/out. */
ZOTA_STATUS ZOTA_get_persistent_nodes(uint32_t* tags, uint32_t* count);
ZOTA_STATUS ZOTA_get_persistence_info(uint32_t tag, uint8_t* info);
/* How many times the hierarchy's structure changed (a node added or deleted)
 * since the process started; it never goes back. A client that keeps its own
 * picture of the tree looks at the tree again only when this moved. */
ZOTA_STATUS ZOTA_get_change_count(uint64_t* count);
/* The node's identity: a number given to it when it was created that no other
 * node of this process ever gets. Tags are reused after a delete; a client
 * that must tell a new node from the one it replaced compares serials. */
ZOTA_STATUS ZOTA_get_node_serial(uint32_t tag, uint64_t* serial);
/* Lets one back-end fetch of a group serve the group's other properties for
 * milliseconds: a read within the window of a client read that ran the same
 * property handler of the same group, with no write, action or refresh in
 * between, is answered from the library's values without asking the adapter
 * again. For a client that reads a table in a burst (the SNMP agent). 0, the
 * default, reads afresh every time. Applies to this process's reads. */
ZOTA_STATUS ZOTA_set_read_coherence(uint32_t milliseconds);
/* Signals during a firmware update. An adapter whose flash is written only
 * in part may not start again, so while UpgradeFlashROM writes the image the
 * library replaces the process's handlers of SIGINT, SIGTERM, SIGHUP and
 * SIGQUIT (those the process does not ignore) with its own, which only note
 * the signal, whichever thread it reaches. When the write ends it puts the
 * process's own handlers back and sends the first signal noted to the
 * process again (kill), which then ends or handles it as it would have.
 * Signal masks and other signals are not touched. A client that must not
 * have its handlers changed says ZOTA_SIGNALS_UNTOUCHED before the update,
 * and then keeps those signals from ending it while the update runs. */
enum { ZOTA_SIGNALS_HOLD = 0, ZOTA_SIGNALS_UNTOUCHED = 1 };
ZOTA_STATUS ZOTA_set_signal_handling(uint32_t mode);
/* The signal held back until a firmware update ends, or 0: a client may tell
 * its user that it stops once the update is complete. Never waits. */
ZOTA_STATUS ZOTA_get_held_signal(uint32_t* signo);
/* How far the long action now running has got: a firmware update (parts are
 * the components written, chunks the flash commands of one), a core dump
 * (parts are segment instances, chunks the reads of one), a FAT read or an
 * event-log read. A client polls it from another thread while its
 * ZOTA_do_action runs; it never waits. active is 0 when no action reports
 * (the other fields then describe the last one). Totals are final when
 * totals_final is 1 (they may still shrink by parts found not needed);
 * otherwise they grow as the action learns them. */
typedef struct ZOTA_PROGRESS {
    uint32_t active;
    char action[ZOTA_NAME_BYTES]; /* "UpgradeFlashROM" */
    char part[ZOTA_NAME_BYTES];   /* the part under way: "flash type 9" */
    uint32_t part_number;         /* 1-based; 0 before the first */
    uint32_t parts;               /* parts in all */
    uint32_t part_chunks_done, part_chunks;
    uint32_t totals_final;
    uint64_t part_bytes_done, part_bytes;
    uint64_t bytes_done, bytes; /* the whole action */
    uint64_t elapsed_ms;        /* since the action began */
    uint32_t held_signal;       /* as ZOTA_get_held_signal */
} ZOTA_PROGRESS;
ZOTA_STATUS ZOTA_get_progress(ZOTA_PROGRESS* progress);
/* code and message (ZOTA_MESSAGE_BYTES) of the last failure. */
ZOTA_STATUS ZOTA_get_last_status(uint32_t* code, char* message);

/* What the last start-up (ZOTA_init, or the rebuild after the adapters'
 * ports changed) found on the host. ZOTA_init returns 0 also when it found
 * no adapter, so this is how a client tells an empty host from a broken one. */
enum {
    ZOTA_HOST_ADAPTERS = 0,           /* adapters found and read */
    ZOTA_HOST_NO_ADAPTERS = 1,        /* the driver answered: this host has none */
    ZOTA_HOST_DRIVER_UNREACHABLE = 2, /* the driver or its device node cannot be reached */
    ZOTA_HOST_ADAPTER_UNREADABLE = 3  /* an adapter was found but could not be read */
};
/* The state and, for states 2 and 3, why (ZOTA_MESSAGE_BYTES; "" otherwise).
 * Callable before ZOTA_init has succeeded (a failed start-up keeps what it
 * found); ZOTA_HIERARCHY_NOT_INITIALISED before the first ZOTA_init. */
ZOTA_STATUS ZOTA_get_host_state(uint32_t* state, char* reason);

#ifdef __cplusplus
}
#endif

#endif
