/*
 * Fibre Channel vendor library of the simulated host, registered with the SNIA common library
 * through the host's /etc/hba.conf. It answers the adapters and ports that the stand-in
 * installer wrote from the profile into /etc/.simhost-fc, one tab-separated line per adapter
 * ("adapter", then key=value fields) followed by a line per port ("port", key=value fields).
 *
 * It runs inside the product's daemon: every entry point is thread-safe (one mutex guards the
 * table, which is read afresh at each load), and nothing is ever written to stdout or stderr.
 * Handles are the adapter number plus one, so they are never 0 and fit the 16 bits the common
 * library leaves a vendor library. Functions that have nothing to answer here say
 * HBA_STATUS_ERROR_NOT_SUPPORTED.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <hbaapi.h>
#include <vendorhbaapi.h>

#define FACTS_FILE "/etc/.simhost-fc"
#define LIBRARY_NAME "com.example.simhost-fc"
/* Bounds the fixed `adapters` array: take_line ignores an adapter line once this many are stored.
   Handles run from 1 to this number, so a larger limit must still fit the 16-bit mask in
   adapter_of. */
#define MAX_ADAPTERS 64
/* Per adapter; take_line ignores a port line for an adapter that already has this many. */
#define MAX_PORTS 32
/* A facts file is a few lines per port; anything larger is not ours. */
#define MAX_FACTS_BYTES (256 * 1024)

/* Keeps a function visible to the loader even when the build hides symbols by default. The
   registration functions carry it; the rest of the code is static and is reached through the
   tables they fill. */
#define EXPORT __attribute__((visibility("default")))

/* Holds a port in the very form callers receive it, so answering a query is a plain struct copy. */
struct port {
    HBA_PORTATTRIBUTES attributes;
};

/* `name` is kept beside the attributes because it is the key open_adapter compares, not part of
   the attributes record. Entries 0 to port_count - 1 of `ports` are valid, and take_line keeps
   attributes.NumberOfPorts equal to port_count. */
struct adapter {
    char name[64];
    HBA_ADAPTERATTRIBUTES attributes;
    struct port ports[MAX_PORTS];
    int port_count;
};

/* Guards the four variables of the table. It is not recursive: entry points take it once, and the
   helpers that expect it held (load_facts, ensure_loaded, adapter_of) must not take it again, or
   the calling thread would block on itself. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
/* Entries from adapter_count upward may hold data of an earlier load. They are hidden by the count
   and cleared by take_line when a slot is taken again. */
static struct adapter adapters[MAX_ADAPTERS];
static int adapter_count;
/* Says that a load was attempted, not that it found anything: it is set even when the facts file
   cannot be opened, so a host without one does not try again on each query. */
static int loaded;

/* Cuts a value that is too long and still terminates it: a 64-byte field keeps at most 63
   characters. `size` must be the size of the destination field itself. */
static void set_text(char* field, size_t size, const char* value) {
    snprintf(field, size, "%s", value);
}

/* Gives 0 to 15, or -1 for any other character, which set_wwn takes as a separator to skip. */
static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* 16 hexadecimal digits, bytes optionally joined by colons. */
static void set_wwn(HBA_WWN* wwn, const char* value) {
    int n = 0;
    /* Cleared first because the digits are shifted into the existing bytes, and because a value
       with fewer than 16 digits must leave the remaining bytes zero. */
    memset(wwn, 0, sizeof *wwn);
    for (const char* p = value; *p && n < 16; ++p) {
        int d = hex_digit(*p);
        if (d < 0) continue;
        /* Two digits make a byte, high half first. For "50:0a", digit 5 makes byte 0 equal 0x05
           and digit 0 shifts it to 0x50; the colon does not advance n, so 0 and a go to byte 1 and
           make 0x0a. */
        wwn->wwn[n / 2] = (HBA_UINT8)(wwn->wwn[n / 2] << 4 | d);
        ++n;
    }
}

/* Base 0 lets the text choose its base: "16" and "0x10" both give 16, while a leading zero means
   octal, so "010" gives 8. Text that does not start with a number gives 0. */
static HBA_UINT32 number(const char* value) {
    return (HBA_UINT32)strtoul(value, NULL, 0);
}

/* The fields of the facts file: key, where in the record, and how it is read. */
enum kind { TEXT, WWN, NUMBER };
/* One row of the tables below. `offset` locates the member inside the record, so set_field can
   serve both record types without knowing either. `size` limits text; the other two kinds store a
   fixed width. */
struct field {
    const char* key;
    size_t offset;
    size_t size;
    enum kind kind;
};

/* Takes offset and size from the member itself, so a row follows the header's declaration. The
   null pointer sits inside sizeof and is not evaluated. */
#define ADAPTER_TEXT(key, member)                                                                  \
    {                                                                                              \
        key, offsetof(HBA_ADAPTERATTRIBUTES, member), sizeof(((HBA_ADAPTERATTRIBUTES*)0)->member), \
            TEXT                                                                                   \
    }
#define PORT_TEXT(key, member) \
    { key, offsetof(HBA_PORTATTRIBUTES, member), sizeof(((HBA_PORTATTRIBUTES*)0)->member), TEXT }
/* For 32-bit members: set_field copies a whole HBA_UINT32 whatever the row's size says, so a
   narrower member would have its neighbour overwritten. */
#define PORT_NUMBER(key, member) \
    { key, offsetof(HBA_PORTATTRIBUTES, member), 4, NUMBER }

/* Keys accepted on an adapter line. "name" is missing here because take_line stores it outside the
   attributes record. */
static const struct field adapter_fields[] = {
    ADAPTER_TEXT("manufacturer", Manufacturer),
    ADAPTER_TEXT("serial", SerialNumber),
    ADAPTER_TEXT("model", Model),
    ADAPTER_TEXT("description", ModelDescription),
    {"node_wwn", offsetof(HBA_ADAPTERATTRIBUTES, NodeWWN), sizeof(HBA_WWN), WWN},
    ADAPTER_TEXT("symbolic", NodeSymbolicName),
    ADAPTER_TEXT("hardware", HardwareVersion),
    ADAPTER_TEXT("driver_version", DriverVersion),
    ADAPTER_TEXT("rom", OptionROMVersion),
    ADAPTER_TEXT("firmware", FirmwareVersion),
    ADAPTER_TEXT("driver", DriverName),
};

/* Keys accepted on a port line. "symbolic" is in both tables; the kind of line decides which table
   is searched, so the two do not clash. */
static const struct field port_fields[] = {
    {"wwpn", offsetof(HBA_PORTATTRIBUTES, PortWWN), sizeof(HBA_WWN), WWN},
    {"wwnn", offsetof(HBA_PORTATTRIBUTES, NodeWWN), sizeof(HBA_WWN), WWN},
    PORT_NUMBER("fcid", PortFcId),
    PORT_NUMBER("type", PortType),
    PORT_NUMBER("state", PortState),
    PORT_NUMBER("cos", PortSupportedClassofService),
    PORT_TEXT("symbolic", PortSymbolicName),
    PORT_TEXT("os_device", OSDeviceName),
    PORT_NUMBER("supported", PortSupportedSpeed),
    PORT_NUMBER("speed", PortSpeed),
    PORT_NUMBER("frame", PortMaxFrameSize),
    {"fabric", offsetof(HBA_PORTATTRIBUTES, FabricName), sizeof(HBA_WWN), WWN},
    PORT_NUMBER("discovered", NumberofDiscoveredPorts),
};

/* Stores one key=value of a record; unknown keys are passed over. */
static void set_field(void* record, const struct field* fields, size_t count, const char* key,
                      const char* value) {
    /* The first row with the key wins, so keys must be unique within a table. A key repeated on a
       line is stored again, and the last value stays. */
    for (size_t i = 0; i < count; ++i) {
        const struct field* f = &fields[i];
        if (strcmp(f->key, key) != 0) continue;
        /* Offsets count bytes, hence the step through char* before adding. `record` must be of the
           type the table was written for; nothing here can check that. */
        char* at = (char*)record + f->offset;
        if (f->kind == TEXT) {
            set_text(at, f->size, value);
        } else if (f->kind == WWN) {
            set_wwn((HBA_WWN*)at, value);
        } else {
            HBA_UINT32 n = number(value);
            /* Copied as bytes because `at` is a plain byte address whose member type is known only
               through the table. */
            memcpy(at, &n, sizeof n);
        }
        return;
    }
}

/* One line of the facts file, changed in place. */
static void take_line(char* line) {
    /* This function's own position in the line. load_facts is in the middle of splitting the text
       into lines with its own pointer, and plain strtok, with its single hidden position, would
       lose that place. */
    char* save = NULL;
    char* kind = strtok_r(line, "\t", &save);
    /* A line made of tabs alone has no first token. */
    if (kind == NULL) return;
    struct adapter* a = NULL;
    struct port* p = NULL;
    if (strcmp(kind, "adapter") == 0) {
        if (adapter_count >= MAX_ADAPTERS) return;
        /* The slot counts from here on, so the adapter exists even if its line carries no fields.
           Clearing it removes what an earlier load left, including port_count and the ports. */
        a = &adapters[adapter_count++];
        memset(a, 0, sizeof *a);
    } else if (strcmp(kind, "port") == 0) {
        /* A port belongs to the adapter line before it; with none yet there is nothing to attach
           it to. */
        if (adapter_count == 0) return;
        a = &adapters[adapter_count - 1];
        if (a->port_count >= MAX_PORTS) return;
        p = &a->ports[a->port_count++];
        memset(p, 0, sizeof *p);
    } else {
        return;
    }
    for (char* field; (field = strtok_r(NULL, "\t", &save)) != NULL;) {
        /* Splits at the first '=', so a value may contain more of them: "model=a=b" gives key
           "model" and value "a=b". A field without '=' is skipped, and "model=" stores an empty
           text. */
        char* equals = strchr(field, '=');
        if (equals == NULL) continue;
        *equals = '\0';
        const char* value = equals + 1;
        /* A non-null p marks a port line, and its fields go to the port just added. Otherwise the
           line describes the adapter. */
        if (p != NULL)
            set_field(&p->attributes, port_fields, sizeof port_fields / sizeof port_fields[0],
                      field, value);
        else if (strcmp(field, "name") == 0)
            set_text(a->name, sizeof a->name, value);
        else
            set_field(&a->attributes, adapter_fields,
                      sizeof adapter_fields / sizeof adapter_fields[0], field, value);
    }
    /* Brought up to date after each port line. An adapter without port lines keeps the 0 from its
       clearing. */
    if (p != NULL) a->attributes.NumberOfPorts = (HBA_UINT32)a->port_count;
}

/* Reads the facts file; the table is empty when there is none. Called with the lock held. */
static void load_facts(void) {
    /* Both are set before anything can fail, so each early return below leaves a valid empty table
       that counts as loaded. */
    adapter_count = 0;
    loaded = 1;
    /* Close-on-exec, so a child program started by another thread of the daemon during the read
       does not inherit the descriptor. */
    int fd = open(FACTS_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    /* One byte more than is ever read, for the terminator that the splitting below needs. */
    char* text = malloc(MAX_FACTS_BYTES + 1);
    if (text == NULL) {
        close(fd);
        return;
    }
    size_t used = 0;
    for (;;) {
        /* A read may return less than asked, so the loop gathers pieces at text + used. An
           interrupted read is repeated; end of file or another error ends the loop, and what has
           arrived by then is still parsed. */
        ssize_t got = read(fd, text + used, MAX_FACTS_BYTES - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += (size_t)got;
        /* The buffer is full at 262144 bytes; what follows in the file is left unread. */
        if (used == MAX_FACTS_BYTES) break;
    }
    close(fd);
    text[used] = '\0';
    char* save = NULL;
    for (char* line = strtok_r(text, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
        /* strtok_r skips empty lines, so line[0] is a real character. '#' counts as a comment mark
           in the first column alone. */
        if (line[0] != '#') take_line(line);
    }
    /* Possible because the table holds copies: set_text, set_wwn and set_field keep no pointer
       into this buffer. */
    free(text);
}

/* Lets queries work without an earlier load_library call, and again after free_library. The lock
   must be held, since it may rebuild the table. */
static void ensure_loaded(void) {
    if (!loaded) load_facts();
}

/* The adapter of a handle, or NULL. Called with the lock held. */
static struct adapter* adapter_of(HBA_HANDLE handle) {
    ensure_loaded();
    /* The low 16 bits are this library's part of the handle; the common library may use the upper
       ones for itself. 0x00020001 and 1 both give index 1, which is adapters[0]. */
    HBA_UINT32 index = handle & 0xFFFF;
    /* Zero is tested first because index is unsigned and index - 1 would wrap round. The pointer
       returned is good only while the lock is held: a reload reuses the slots. */
    if (index == 0 || index > (HBA_UINT32)adapter_count) return NULL;
    return &adapters[index - 1];
}

/* ---------- Entry points ---------- */

static HBA_UINT32 get_version(void) {
    return HBA_LIBVERSION;
}

/* Reads the facts even when a table is loaded already, which is how a changed file is picked up.
   Handles are positions, so after a reload a handle means whatever adapter now has that place. A
   missing file is no error here: it shows as zero adapters. */
static HBA_STATUS load_library(void) {
    pthread_mutex_lock(&lock);
    load_facts();
    pthread_mutex_unlock(&lock);
    return HBA_STATUS_OK;
}

/* Clearing `loaded` as well as the count makes the next query read the file again through
   ensure_loaded. Old handles are refused only if the table read then is too short for them. */
static HBA_STATUS free_library(void) {
    pthread_mutex_lock(&lock);
    adapter_count = 0;
    loaded = 0;
    pthread_mutex_unlock(&lock);
    return HBA_STATUS_OK;
}

/* The number is copied while the lock is held; a reload in another thread may change it before the
   caller walks the indexes, and get_adapter_name then answers an index past the end with an error. */
static HBA_UINT32 get_number_of_adapters(void) {
    pthread_mutex_lock(&lock);
    ensure_loaded();
    HBA_UINT32 n = (HBA_UINT32)adapter_count;
    pthread_mutex_unlock(&lock);
    return n;
}

/* Indexes start at 0, unlike handles, which start at 1. `name` is left untouched when the index is
   out of range. */
static HBA_STATUS get_adapter_name(HBA_UINT32 index, char* name) {
    HBA_STATUS rc = HBA_STATUS_ERROR_ILLEGAL_INDEX;
    pthread_mutex_lock(&lock);
    ensure_loaded();
    if (index < (HBA_UINT32)adapter_count) {
        /* The common library passes a 256-byte name; ours are far shorter. */
        snprintf(name, 256, "%s", adapters[index].name);
        rc = HBA_STATUS_OK;
    }
    pthread_mutex_unlock(&lock);
    return rc;
}

/* Needs an exact, case-sensitive match; of two adapters with the same name the first is opened.
   Nothing is allocated or counted, so opening twice gives the same handle. */
static HBA_HANDLE open_adapter(char* name) {
    HBA_HANDLE handle = HBA_HANDLE_INVALID;
    pthread_mutex_lock(&lock);
    ensure_loaded();
    for (int i = 0; i < adapter_count; ++i) {
        if (strcmp(adapters[i].name, name) == 0) {
            /* Position plus one, undone by adapter_of: the adapter at i = 0 gets handle 1. */
            handle = (HBA_HANDLE)(i + 1);
            break;
        }
    }
    pthread_mutex_unlock(&lock);
    return handle;
}

/* Accepts the node name of an adapter or the name of any of its ports. The first adapter that
   matches wins, and *handle is written only on a match. */
static HBA_STATUS open_adapter_by_wwn(HBA_HANDLE* handle, HBA_WWN wwn) {
    HBA_STATUS rc = HBA_STATUS_ERROR_ILLEGAL_WWN;
    pthread_mutex_lock(&lock);
    ensure_loaded();
    for (int i = 0; i < adapter_count && rc != HBA_STATUS_OK; ++i) {
        struct adapter* a = &adapters[i];
        /* Names are compared as raw bytes, in the order set_wwn stored them. Once the node name
           matches, the port loop below does not run. */
        int match = memcmp(&a->attributes.NodeWWN, &wwn, sizeof wwn) == 0;
        for (int p = 0; p < a->port_count && !match; ++p)
            match = memcmp(&a->ports[p].attributes.PortWWN, &wwn, sizeof wwn) == 0;
        if (match) {
            *handle = (HBA_HANDLE)(i + 1);
            rc = HBA_STATUS_OK;
        }
    }
    pthread_mutex_unlock(&lock);
    return rc;
}

/* A handle is just a number with no state behind it, so there is nothing to release and it keeps
   working afterwards. */
static void close_adapter(HBA_HANDLE handle) {
    (void)handle;
}

/* Copies the record out under the lock, so a reload in another thread cannot change it halfway and
   the caller's copy stays valid later. */
static HBA_STATUS get_adapter_attributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
    HBA_STATUS rc = HBA_STATUS_ERROR_INVALID_HANDLE;
    pthread_mutex_lock(&lock);
    struct adapter* a = adapter_of(handle);
    if (a != NULL) {
        *attributes = a->attributes;
        rc = HBA_STATUS_OK;
    }
    pthread_mutex_unlock(&lock);
    return rc;
}

/* `port` counts from 0 within the adapter. A bad handle and a bad port number give different
   errors, so the caller can tell them apart. */
static HBA_STATUS get_port_attributes(HBA_HANDLE handle, HBA_UINT32 port,
                                      HBA_PORTATTRIBUTES* attributes) {
    HBA_STATUS rc = HBA_STATUS_ERROR_INVALID_HANDLE;
    pthread_mutex_lock(&lock);
    struct adapter* a = adapter_of(handle);
    if (a != NULL && port < (HBA_UINT32)a->port_count) {
        *attributes = a->ports[port].attributes;
        rc = HBA_STATUS_OK;
    } else if (a != NULL) {
        rc = HBA_STATUS_ERROR_ILLEGAL_INDEX;
    }
    pthread_mutex_unlock(&lock);
    return rc;
}

/* Looks among the ports of this one adapter and compares port names, not node names; a port of
   another adapter is not found through this handle. */
static HBA_STATUS get_port_attributes_by_wwn(HBA_HANDLE handle, HBA_WWN wwn,
                                             HBA_PORTATTRIBUTES* attributes) {
    HBA_STATUS rc = HBA_STATUS_ERROR_INVALID_HANDLE;
    pthread_mutex_lock(&lock);
    struct adapter* a = adapter_of(handle);
    if (a != NULL) {
        /* The handle is good from here on, so the error left to report is a name that no port has. */
        rc = HBA_STATUS_ERROR_ILLEGAL_WWN;
        for (int p = 0; p < a->port_count; ++p) {
            if (memcmp(&a->ports[p].attributes.PortWWN, &wwn, sizeof wwn) == 0) {
                *attributes = a->ports[p].attributes;
                rc = HBA_STATUS_OK;
                break;
            }
        }
    }
    pthread_mutex_unlock(&lock);
    return rc;
}

/* No traffic is counted: a valid port gets a record of zeros, while handle and port are checked as
   in get_port_attributes. */
static HBA_STATUS get_port_statistics(HBA_HANDLE handle, HBA_UINT32 port,
                                      HBA_PORTSTATISTICS* statistics) {
    HBA_STATUS rc = HBA_STATUS_ERROR_INVALID_HANDLE;
    pthread_mutex_lock(&lock);
    struct adapter* a = adapter_of(handle);
    if (a != NULL && port < (HBA_UINT32)a->port_count) {
        memset(statistics, 0, sizeof *statistics);
        rc = HBA_STATUS_OK;
    } else if (a != NULL) {
        rc = HBA_STATUS_ERROR_ILLEGAL_INDEX;
    }
    pthread_mutex_unlock(&lock);
    return rc;
}

/* The fabric's ports are not simulated at this level: no port is discovered. */
static HBA_STATUS get_discovered_port_attributes(HBA_HANDLE handle, HBA_UINT32 port,
                                                 HBA_UINT32 discovered,
                                                 HBA_PORTATTRIBUTES* attributes) {
    (void)handle, (void)port, (void)discovered, (void)attributes;
    return HBA_STATUS_ERROR_ILLEGAL_INDEX;
}

/* The table changes when the facts are loaded, not on a refresh; load_library is the call that
   reads the file again. */
static void refresh_information(HBA_HANDLE handle) {
    (void)handle;
}

static void refresh_adapter_configuration(void) {}

/* Statistics are zeros made afresh for each query, so no counters exist to reset. */
static void reset_statistics(HBA_HANDLE handle, HBA_UINT32 port) {
    (void)handle, (void)port;
}

/* Needs neither the lock nor the table, since it answers from constants. The path is a fixed text,
   not found out at run time, so it has to be kept in step with where the library is installed.
   Members not set here stay zero. */
static HBA_UINT32 get_vendor_library_attributes(HBA_LIBRARYATTRIBUTES* attributes) {
    memset(attributes, 0, sizeof *attributes);
    set_text(attributes->LibPath, sizeof attributes->LibPath, "/usr/lib/simhost/libsimhost_hba.so");
    set_text(attributes->VName, sizeof attributes->VName, LIBRARY_NAME);
    set_text(attributes->VVersion, sizeof attributes->VVersion, "1.0");
    return HBA_LIBVERSION;
}

/* ---------- Not supported ---------- */

#define NS return HBA_STATUS_ERROR_NOT_SUPPORTED
/* The stubs from here on exist so that these table slots hold a function to call instead of a null
   pointer. Each repeats the parameter list of its slot, which lets the compiler check the
   assignment; the void casts keep unused parameters from raising warnings. Output buffers are left
   as they were. */
static HBA_STATUS ns_ct(HBA_HANDLE h, void* a, HBA_UINT32 b, void* c, HBA_UINT32 d) {
    (void)h, (void)a, (void)b, (void)c, (void)d;
    NS;
}
static HBA_STATUS ns_ct2(HBA_HANDLE h, HBA_WWN w, void* a, HBA_UINT32 b, void* c, HBA_UINT32* d) {
    (void)h, (void)w, (void)a, (void)b, (void)c, (void)d;
    NS;
}
static HBA_STATUS ns_mapping(HBA_HANDLE h, HBA_FCPTARGETMAPPING* m) {
    (void)h, (void)m;
    NS;
}
static HBA_STATUS ns_mapping2(HBA_HANDLE h, HBA_WWN w, HBA_FCPTARGETMAPPINGV2* m) {
    (void)h, (void)w, (void)m;
    NS;
}
static HBA_STATUS ns_binding(HBA_HANDLE h, HBA_FCPBINDING* b) {
    (void)h, (void)b;
    NS;
}
/* The one stub that writes a result: the count becomes 0, so a caller that reads it despite the
   error finds no events. A null count pointer is accepted. */
static HBA_STATUS ns_events(HBA_HANDLE h, HBA_EVENTINFO* e, HBA_UINT32* n) {
    (void)h, (void)e;
    if (n != NULL) *n = 0;
    NS;
}
/* Serves both the set and the get slot, whose signatures are the same. */
static HBA_STATUS ns_rnid_info(HBA_HANDLE h, HBA_MGMTINFO* i) {
    (void)h, (void)i;
    NS;
}
static HBA_STATUS ns_rnid(HBA_HANDLE h, HBA_WWN w, HBA_WWNTYPE t, void* r, HBA_UINT32* n) {
    (void)h, (void)w, (void)t, (void)r, (void)n;
    NS;
}
static HBA_STATUS ns_rnid2(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, HBA_UINT32 c, HBA_UINT32 d, void* r,
                           HBA_UINT32* n) {
    (void)h, (void)a, (void)b, (void)c, (void)d, (void)r, (void)n;
    NS;
}
static HBA_STATUS ns_inquiry(HBA_HANDLE h, HBA_WWN w, HBA_UINT64 l, HBA_UINT8 e, HBA_UINT32 p,
                             void* r, HBA_UINT32 rs, void* s, HBA_UINT32 ss) {
    (void)h, (void)w, (void)l, (void)e, (void)p, (void)r, (void)rs, (void)s, (void)ss;
    NS;
}
static HBA_STATUS ns_report_luns(HBA_HANDLE h, HBA_WWN w, void* r, HBA_UINT32 rs, void* s,
                                 HBA_UINT32 ss) {
    (void)h, (void)w, (void)r, (void)rs, (void)s, (void)ss;
    NS;
}
static HBA_STATUS ns_capacity(HBA_HANDLE h, HBA_WWN w, HBA_UINT64 l, void* r, HBA_UINT32 rs,
                              void* s, HBA_UINT32 ss) {
    (void)h, (void)w, (void)l, (void)r, (void)rs, (void)s, (void)ss;
    NS;
}
static HBA_STATUS ns_inquiry2(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, HBA_UINT64 l, HBA_UINT8 e,
                              HBA_UINT8 p, void* r, HBA_UINT32* rs, HBA_UINT8* st, void* s,
                              HBA_UINT32* ss) {
    (void)h, (void)a, (void)b, (void)l, (void)e, (void)p, (void)r, (void)rs, (void)st, (void)s,
        (void)ss;
    NS;
}
static HBA_STATUS ns_report_luns2(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, void* r, HBA_UINT32* rs,
                                  HBA_UINT8* st, void* s, HBA_UINT32* ss) {
    (void)h, (void)a, (void)b, (void)r, (void)rs, (void)st, (void)s, (void)ss;
    NS;
}
static HBA_STATUS ns_capacity2(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, HBA_UINT64 l, void* r,
                               HBA_UINT32* rs, HBA_UINT8* st, void* s, HBA_UINT32* ss) {
    (void)h, (void)a, (void)b, (void)l, (void)r, (void)rs, (void)st, (void)s, (void)ss;
    NS;
}
/* Shared by the capability and the support query, which have the same signature. */
static HBA_STATUS ns_bind_cap(HBA_HANDLE h, HBA_WWN w, HBA_BIND_CAPABILITY* c) {
    (void)h, (void)w, (void)c;
    NS;
}
static HBA_STATUS ns_set_bind_cap(HBA_HANDLE h, HBA_WWN w, HBA_BIND_CAPABILITY c) {
    (void)h, (void)w, (void)c;
    NS;
}
/* Also fills the slot for removing a binding, which takes the same arguments as setting one. */
static HBA_STATUS ns_set_binding2(HBA_HANDLE h, HBA_WWN w, const HBA_FCPBINDING2* b) {
    (void)h, (void)w, (void)b;
    NS;
}
static HBA_STATUS ns_get_binding2(HBA_HANDLE h, HBA_WWN w, HBA_FCPBINDING2* b) {
    (void)h, (void)w, (void)b;
    NS;
}
static HBA_STATUS ns_remove_all(HBA_HANDLE h, HBA_WWN w) {
    (void)h, (void)w;
    NS;
}
static HBA_STATUS ns_remove_callback(HBA_CALLBACKHANDLE c) {
    (void)c;
    NS;
}
/* This and the registration stubs after it keep neither the function nor its data and write no
   callback handle, so no callback is ever made from here. */
static HBA_STATUS ns_add_events(void (*f)(void*, HBA_WWN, HBA_UINT32), void* d,
                                HBA_CALLBACKHANDLE* c) {
    (void)f, (void)d, (void)c;
    NS;
}
static HBA_STATUS ns_adapter_events(void (*f)(void*, HBA_WWN, HBA_UINT32), void* d, HBA_HANDLE h,
                                    HBA_CALLBACKHANDLE* c) {
    (void)f, (void)d, (void)h, (void)c;
    NS;
}
static HBA_STATUS ns_port_events(void (*f)(void*, HBA_WWN, HBA_UINT32, HBA_UINT32), void* d,
                                 HBA_HANDLE h, HBA_WWN w, HBA_CALLBACKHANDLE* c) {
    (void)f, (void)d, (void)h, (void)w, (void)c;
    NS;
}
static HBA_STATUS ns_stat_events(void (*f)(void*, HBA_WWN, HBA_UINT32), void* d, HBA_HANDLE h,
                                 HBA_WWN w, HBA_PORTSTATISTICS s, HBA_UINT32 t,
                                 HBA_CALLBACKHANDLE* c) {
    (void)f, (void)d, (void)h, (void)w, (void)s, (void)t, (void)c;
    NS;
}
static HBA_STATUS ns_target_events(void (*f)(void*, HBA_WWN, HBA_WWN, HBA_UINT32), void* d,
                                   HBA_HANDLE h, HBA_WWN a, HBA_WWN b, HBA_CALLBACKHANDLE* c,
                                   HBA_UINT32 all) {
    (void)f, (void)d, (void)h, (void)a, (void)b, (void)c, (void)all;
    NS;
}
static HBA_STATUS ns_link_events(void (*f)(void*, HBA_WWN, HBA_UINT32, void*, HBA_UINT32), void* d,
                                 void* r, HBA_UINT32 rs, HBA_HANDLE h, HBA_CALLBACKHANDLE* c) {
    (void)f, (void)d, (void)r, (void)rs, (void)h, (void)c;
    NS;
}
static HBA_STATUS ns_rpl(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, HBA_UINT32 c, HBA_UINT32 d, void* r,
                         HBA_UINT32* n) {
    (void)h, (void)a, (void)b, (void)c, (void)d, (void)r, (void)n;
    NS;
}
static HBA_STATUS ns_rps(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, HBA_UINT32 c, HBA_WWN d, HBA_UINT32 e,
                         void* r, HBA_UINT32* n) {
    (void)h, (void)a, (void)b, (void)c, (void)d, (void)e, (void)r, (void)n;
    NS;
}
static HBA_STATUS ns_srl(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, HBA_UINT32 c, void* r, HBA_UINT32* n) {
    (void)h, (void)a, (void)b, (void)c, (void)r, (void)n;
    NS;
}
static HBA_STATUS ns_lirr(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, HBA_UINT8 c, HBA_UINT8 d, void* r,
                          HBA_UINT32* n) {
    (void)h, (void)a, (void)b, (void)c, (void)d, (void)r, (void)n;
    NS;
}
static HBA_STATUS ns_fc4_stats(HBA_HANDLE h, HBA_WWN w, HBA_UINT8 t, HBA_FC4STATISTICS* s) {
    (void)h, (void)w, (void)t, (void)s;
    NS;
}
static HBA_STATUS ns_fcp_stats(HBA_HANDLE h, const HBA_SCSIID* i, HBA_FC4STATISTICS* s) {
    (void)h, (void)i, (void)s;
    NS;
}
static HBA_STATUS ns_rls(HBA_HANDLE h, HBA_WWN a, HBA_WWN b, void* r, HBA_UINT32* n) {
    (void)h, (void)a, (void)b, (void)r, (void)n;
    NS;
}
#undef NS

/* Fills the version 1 slots for both registration functions. The clearing covers the size of the
   version 1 table alone, even when the caller passes a longer version 2 table. */
static void fill_v1(HBA_ENTRYPOINTS* t) {
    memset(t, 0, sizeof *t);
    t->GetVersionHandler = get_version;
    t->LoadLibraryHandler = load_library;
    t->FreeLibraryHandler = free_library;
    t->GetNumberOfAdaptersHandler = get_number_of_adapters;
    t->GetAdapterNameHandler = get_adapter_name;
    t->OpenAdapterHandler = open_adapter;
    t->CloseAdapterHandler = close_adapter;
    t->GetAdapterAttributesHandler = get_adapter_attributes;
    t->GetAdapterPortAttributesHandler = get_port_attributes;
    t->GetPortStatisticsHandler = get_port_statistics;
    t->GetDiscoveredPortAttributesHandler = get_discovered_port_attributes;
    t->GetPortAttributesByWWNHandler = get_port_attributes_by_wwn;
    t->SendCTPassThruHandler = ns_ct;
    t->RefreshInformationHandler = refresh_information;
    t->ResetStatisticsHandler = reset_statistics;
    t->GetFcpTargetMappingHandler = ns_mapping;
    t->GetFcpPersistentBindingHandler = ns_binding;
    t->GetEventBufferHandler = ns_events;
    t->SetRNIDMgmtInfoHandler = ns_rnid_info;
    t->GetRNIDMgmtInfoHandler = ns_rnid_info;
    t->SendRNIDHandler = ns_rnid;
    t->ScsiInquiryHandler = ns_inquiry;
    t->ReportLUNsHandler = ns_report_luns;
    t->ReadCapacityHandler = ns_capacity;
}

/* Only hands over the function table; the facts file is not read until load_library or the first
   query that needs the table. */
EXPORT HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* table) {
    fill_v1(table);
    return HBA_STATUS_OK;
}

EXPORT HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* table) {
    /* Clears the whole version 2 table, which fill_v1 cannot do because it knows just the shorter
       type. Slots not assigned below stay null. */
    memset(table, 0, sizeof *table);
    /* The first members are the version 1 table, in its order. */
    fill_v1((HBA_ENTRYPOINTS*)table);
    /* The version 2 slots must be set after fill_v1 has run. Among them, this one, the
       configuration refresh and the library attributes have functions of their own; the others get
       stubs. */
    table->OpenAdapterByWWNHandler = open_adapter_by_wwn;
    table->GetFcpTargetMappingV2Handler = ns_mapping2;
    table->SendCTPassThruV2Handler = ns_ct2;
    table->RefreshAdapterConfigurationHandler = refresh_adapter_configuration;
    table->GetBindingCapabilityHandler = ns_bind_cap;
    table->GetBindingSupportHandler = ns_bind_cap;
    table->SetBindingSupportHandler = ns_set_bind_cap;
    table->SetPersistentBindingV2Handler = ns_set_binding2;
    table->GetPersistentBindingV2Handler = ns_get_binding2;
    table->RemovePersistentBindingHandler = ns_set_binding2;
    table->RemoveAllPersistentBindingsHandler = ns_remove_all;
    table->SendRNIDV2Handler = ns_rnid2;
    table->ScsiInquiryV2Handler = ns_inquiry2;
    table->ScsiReportLUNsV2Handler = ns_report_luns2;
    table->ScsiReadCapacityV2Handler = ns_capacity2;
    table->GetVendorLibraryAttributesHandler = get_vendor_library_attributes;
    table->RemoveCallbackHandler = ns_remove_callback;
    table->RegisterForAdapterAddEventsHandler = ns_add_events;
    table->RegisterForAdapterEventsHandler = ns_adapter_events;
    table->RegisterForAdapterPortEventsHandler = ns_port_events;
    table->RegisterForAdapterPortStatEventsHandler = ns_stat_events;
    table->RegisterForTargetEventsHandler = ns_target_events;
    table->RegisterForLinkEventsHandler = ns_link_events;
    table->SendRPLHandler = ns_rpl;
    table->SendRPSHandler = ns_rps;
    table->SendSRLHandler = ns_srl;
    table->SendLIRRHandler = ns_lirr;
    table->GetFC4StatisticsHandler = ns_fc4_stats;
    table->GetFCPStatisticsHandler = ns_fcp_stats;
    table->SendRLSHandler = ns_rls;
    return HBA_STATUS_OK;
}
