// The core of every assistant bridge function: one call of a Perl assistant method under the
// interpreter lock, with its in-values encoded for Perl and its out-values read back from
// the result hash. A bridge function (crbl_<kind>_<flavour>_<operation>) lists its in- and
// out-values in signature order and hands them to crbl_bridge_call.
#pragma once

#include <stddef.h>

#include "assistant/common/assist_util.h"

enum crbl_bridge_type {
    CRBL_BRIDGE_TEXT,    // in: const char* (null: undef); out: char** (a new copy)
    CRBL_BRIDGE_INT,     // in: an integer (also a boolean or enumeration); out: int*
    CRBL_BRIDGE_BOOL,    // out: crbl_bool_t*
    CRBL_BRIDGE_UINT,    // in: an unsigned integer; out: unsigned int*
    CRBL_BRIDGE_USHORT,  // out: unsigned short*
    CRBL_BRIDGE_INT64,   // in: passed as its decimal text; out: long long*, read from the
                         // value's decimal text
    CRBL_BRIDGE_UINT64,  // in: passed as its unsigned decimal text; out: unsigned long long*,
                         // read from the value's decimal text
    CRBL_BRIDGE_LIST,    // in: const string_array*; out: string_array** (a new list)
    CRBL_BRIDGE_COOKIE   // out: char** (a freeze cookie's text, a new copy); in: as a text
};

struct crbl_bridge_in {
    int type;
    const char* text;
    long long number;
    const string_array* list;
};

struct crbl_bridge_out {
    int type;
    const char* key;  // the result-hash key: the parameter's name
    void* target;
};

inline crbl_bridge_in crbl_in_text(const char* text) {
    return {CRBL_BRIDGE_TEXT, text, 0, nullptr};
}
inline crbl_bridge_in crbl_in_int(long long value) {
    return {CRBL_BRIDGE_INT, nullptr, value, nullptr};
}
inline crbl_bridge_in crbl_in_uint(unsigned long long value) {
    return {CRBL_BRIDGE_UINT, nullptr, static_cast<long long>(value), nullptr};
}
inline crbl_bridge_in crbl_in_int64(long long value) {
    return {CRBL_BRIDGE_INT64, nullptr, value, nullptr};
}
inline crbl_bridge_in crbl_in_uint64(unsigned long long value) {
    return {CRBL_BRIDGE_UINT64, nullptr, static_cast<long long>(value), nullptr};
}
inline crbl_bridge_in crbl_in_list(const string_array* list) {
    return {CRBL_BRIDGE_LIST, nullptr, 0, list};
}

inline crbl_bridge_out crbl_out_text(const char* key, char** target) {
    return {CRBL_BRIDGE_TEXT, key, target};
}
inline crbl_bridge_out crbl_out_cookie(const char* key, char** target) {
    return {CRBL_BRIDGE_COOKIE, key, target};
}
inline crbl_bridge_out crbl_out_int(const char* key, int* target) {
    return {CRBL_BRIDGE_INT, key, target};
}
inline crbl_bridge_out crbl_out_bool(const char* key, crbl_bool_t* target) {
    return {CRBL_BRIDGE_BOOL, key, target};
}
inline crbl_bridge_out crbl_out_uint(const char* key, unsigned int* target) {
    return {CRBL_BRIDGE_UINT, key, target};
}
inline crbl_bridge_out crbl_out_ushort(const char* key, unsigned short* target) {
    return {CRBL_BRIDGE_USHORT, key, target};
}
inline crbl_bridge_out crbl_out_int64(const char* key, long long* target) {
    return {CRBL_BRIDGE_INT64, key, target};
}
inline crbl_bridge_out crbl_out_uint64(const char* key, unsigned long long* target) {
    return {CRBL_BRIDGE_UINT64, key, target};
}
inline crbl_bridge_out crbl_out_list(const char* key, string_array** target) {
    return {CRBL_BRIDGE_LIST, key, target};
}

// Calls method on the flavour object of kind and flavour (lower case) with the in-values, and
// reads the out-values from its result hash. error_string is null for an operation without an
// error text; otherwise it receives a new copy of the hash's error_string when RETVAL is not 0.
//
// Every out-value is set to zero first. Texts, truth values, lists and cookies are read only
// when RETVAL is 0, numbers whatever RETVAL says (so a failure hash still carries them). The
// result is RETVAL with the readers' results ORed in (a missing key gives 900, an allocation
// failure 2, so both give 902); a missing number makes the result 900 and ends the reading.
// When the result is not 0 no text or list is left allocated; numbers keep what was read.
// A Perl error in the lookup or in the method gives 900 with the error's message as the error
// text; so does a call while the interpreter is not running, and a result hash without RETVAL.
// A call from a thread that already holds the interpreter lock (code running inside the
// interpreter) is refused with 265.
int crbl_bridge_call(const char* kind, const char* flavour, const char* method,
                     const crbl_bridge_in* in, size_t in_count, const crbl_bridge_out* out,
                     size_t out_count, char** error_string);

// What the assistants keep of the host for the rest of one command (a device's label, the
// host's release and modules, a disk set's listing: see Crbl::Assistant::execute_query) holds
// until something may have changed it. The storage layer says so when it changes what lies
// under the host's devices (maps, unmaps, restores, renames, resizes, takes a LUN on- or
// offline): everything kept is dropped before the next assistant call. The assistants say so
// in turn when they run a host command that is no read-only query; the epoch counts both.
void crbl_bridge_host_changed(void);
unsigned long crbl_bridge_host_epoch(void);
// Whether the command holds the lock that orders disk-set changes: only then may a disk set's
// listing be kept, and letting the lock go drops what was kept of the disk sets.
void crbl_bridge_disk_sets_ordered(int held);
