// Script binding of the storage layer: the native package sblapic.
//
// The boot function installs, in package sblapic, the storage layer's plain functions (command
// entry, credential and configuration queries, self-test hooks, log and time wrappers), the job
// request record's functions, eight variables tied to the daemon's globals and the read-only
// constants shared with the scripts. The module Crbl/sblapi.pm then aliases every name into
// package sblapi.
//
// Every call arrives on the thread that holds the interpreter lock; nothing here locks. Argument
// errors end the call with a script exception whose text is exactly the message (no position is
// appended). Memory a call needs while it converts its arguments is held by mortal scalars, so
// that an exception raised anywhere during the conversion (also by a script's tied or
// overloaded value) releases it.

#include "perl/sblapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/KVUtils.h"
#include "sbl/core/command_info.h"
#include "common/crbl_errors.h"
#include "sbl/core/pwcipher.h"
#include "sbl/core/pwfile.h"
#include "sbl/selftest/sbltest.h"
#include "sbl/daemon/sblapi.h"

// The interpreter's headers come last (with the machinery the bindings share): their macros
// would rename members of the headers above.
#include "perl/binding_support.h"

// The constants scripts share with the native code must agree with the native definitions.
static_assert(CMD_TYPE_MAX == 105 && KVAPI_CLONE_SPLIT_RESULT == 104 && CMD_ELEMENT_MAXTYPE == 17);
// The constant table further down holds plain numbers, so these checks tie it to the native
// headers. When a header changes a checked value, the build stops here until table and check have
// been brought into line.
static_assert(CMD_INFO_MAJOR == 0 && CMD_INFO_MINOR == 27 && CMD_INFO_VERSION == 27);
// The MAXTYPE values stand one past the last type. A type added before them in the header moves
// them and is noticed here; two types exchanged in the middle are not.
static_assert(CMD_FSTYPE_MAXTYPE == 5 && CMD_VOLMFR_LVM == 2 && CMD_VOLMGR_MAXTYPE == 3);
// The table lists the six flags as the bits 1, 2, 4, 8, 16 and 32; the lowest and the highest are
// compared.
static_assert(JOB_INPUT_SYNC_REQUEST == 1 && JOB_INPUT_KEEPALIVE == 32);
// CRBL_LOGMAX and CRBL_MAX_LOGLEVEL close the lists of log kinds and trace levels, so a new kind
// or level in the header shows up as a changed number.
static_assert(CRBL_LOGMAX == 6 && CRBL_MAX_LOGLEVEL == 8 && CRBL_VERBOSE_LEVEL == 6);
// Both are the last names of their groups in the table, each the fifth entry of a list counted
// from 0.
static_assert(DAEMON_HEARTBEAT == 4 && TIME_FORMAT_NEW_DATE_TIME == 4);
// CRBL_MAX_COMPONENT closes the component list, and SBL_FILERQUILLONCSERVER is the last of the 44
// storage-layer sub-components, numbered 0 to 43.
static_assert(CRBL_ASSTLIB == 9 && CRBL_MAX_COMPONENT == 13 && SBL_FILERQUILLONCSERVER == 43);

namespace {

// Stored by newXS as a bare pointer for each installed sub, hence static text.
const char kFile[] = "perl/sblapi.cpp";

// Exceptions, pointer objects, conversions and results: the machinery the bindings share.
using kvbind::dieText;
using kvbind::dieTypeError;
using kvbind::dieWith;
using kvbind::fetchKey;
using kvbind::mortalBuffer;
using kvbind::newTextResult;
using kvbind::PointerType;
using kvbind::takeSecretResult;
using kvbind::takeTextResult;
using kvbind::toInt;
using kvbind::toPointer;
using kvbind::toText;
using kvbind::toUnsigned;

// ---------------------------------------------------------------------------------------------
// Pointer types

PointerType g_types[] = {
    {"_p_p_p_appliance_info", "_p_p_p_appliance_info", {}, 0},
    {"_p_size_t", "_p_size_t", {}, 0},
    {"_p_p_p_migrationpath_info", "_p_p_p_migrationpath_info", {}, 0},
    {"_p_p_p_datapath_info", "_p_p_p_datapath_info", {}, 0},
    {"_p_job_input", "sblapi::job_input", {}, 0},
    {"_p_f_p_void__void", "_p_f_p_void__void", {}, 0},
    {"_p_time_t", "_p_time_t", {}, 0},
    {"_p_gid_t", "_p_gid_t", {}, 0},
    {"_p_void", "_p_void", {}, 0},
    {"_p_va_list", "_p_va_list", {}, 0},
    {"_p_p_p_char", "_p_p_p_char", {}, 0},
    {"_p_p_char", "_p_p_char", {}, 0},
    {"_p_uid_t", "_p_uid_t", {}, 0},
    {"_p_command_info", "_p_command_info", {}, 0},
};
// Shared by all boots in the process: the type table is global, while an interpreter that boots
// the package brings only its own subs and variables.
bool g_typesRegistered = false;

// Positions in g_types, in the order of that table. T_TEXT_LIST belongs to "_p_p_p_char" and
// T_TEXT_TABLE to "_p_p_char", which are easy to mix up. T_JOB_INPUT is the one entry whose class
// name, sblapi::job_input, differs from its type name.
enum TypeIndex {
    T_APPLIANCE_LIST,
    T_SIZE,
    T_MIGRATIONPATH_LIST,
    T_DATAPATH_LIST,
    T_JOB_INPUT,
    T_FREE_FUNCTION,
    T_TIME,
    T_GID,
    T_VOID,
    T_VA_LIST,
    T_TEXT_LIST,
    T_TEXT_TABLE,
    T_UID,
    T_COMMAND_INFO,
};
// T_COMMAND_INFO is index 13, so 14 entries are required. Only the length is compared; keeping the
// order equal is up to whoever edits the lists.
static_assert(sizeof g_types / sizeof g_types[0] == T_COMMAND_INFO + 1);

// Once per process: every type accepts its own name and the class its pointers are blessed
// into (a name met a second time joins the type already listed under it).
void registerTypes() {
    // The qualified name picks the shared function, which takes the table, its length and the
    // flag; the wrapper of the same name in this unit takes no arguments.
    kvbind::registerTypes(g_types, sizeof g_types / sizeof g_types[0], &g_typesRegistered);
}

// A pointer the callee reads or writes through: undef fails as well.
void* toRequiredPointer(pTHX_ SV* sv, int argnum, const char* function, TypeIndex type) {
    // The argument number counts from one and serves only the error text, as does the function
    // name. Since dieTypeError raises a script exception and does not come back, the callers may
    // dereference the result without a test of their own.
    void* pointer = nullptr;
    // Two cases share one error: a value of the wrong class, for which toPointer fails, and a null
    // pointer, which toPointer accepts.
    if (!toPointer(aTHX_ sv, &pointer, &g_types[type]) || pointer == nullptr)
        dieTypeError(aTHX_ argnum, function, g_types[type].name);
    return pointer;
}

// A new mortal pointer object, or undef for a null pointer.
SV* newPointerObject(pTHX_ const void* pointer, TypeIndex type) {
    // A new mortal scalar is undefined, so a script can test a pointer result with defined.
    if (pointer == nullptr) return sv_newmortal();
    SV* object = sv_newmortal();
    // Turns the scalar into a reference to a new inner scalar that holds the address, blessed into
    // the type's class. Only the address is stored; releasing the object does not release what it
    // points at.
    sv_setref_pv(object, g_types[type].className, const_cast<void*>(pointer));
    return object;
}

// ---------------------------------------------------------------------------------------------
// Values

// A log text from a script written as data: every "%%" stands for one "%", any other "%"
// stays as it is. Scripts double each "%" of their free text for the log writer; the text is
// never handed on as a format, so no conversion in it can reach for arguments that are not
// there.
const char* logData(pTHX_ const char* text) {
    // Callers pass the result to a "%s" conversion, which must not receive a null pointer.
    if (text == nullptr) return "";
    size_t length = strlen(text);
    // Each step of the loop writes one character and consumes one or two, so the result is never
    // longer than the input. The buffer is mortal and may be used until the calling statement
    // ends.
    char* data = static_cast<char*>(mortalBuffer(aTHX_ length + 1));
    size_t out = 0;
    // "50%% of %d" becomes "50% of %d". With three signs in a row the first two give one and the
    // third stands alone, so "%%%" becomes "%%".
    for (size_t i = 0; i < length; i++) {
        data[out++] = text[i];
        // Looking one character ahead stays in bounds: at the last character text[i + 1] is the
        // closing null byte, which is not a percent sign.
        if (text[i] == '%' && text[i + 1] == '%') i++;
    }
    data[out] = '\0';
    return data;
}

// Writes a time text into the scalar passed as the time buffer. The text is formatted into a
// buffer of the caller's size (capped: no time format comes near the cap), then copied with
// its terminating null byte into the scalar, which grows to hold it. A scalar already longer
// than the text keeps its length (the text then ends at its null byte inside it); a shorter
// one is extended to the text, so the script sees what was written and nothing is written
// beyond the scalar's storage.
template <typename Format>
unsigned int formatIntoScalar(pTHX_ SV* target, unsigned int size, Format format) {
    // With a size of 0 the scalar is left completely alone; even the read-only test is not
    // reached.
    if (size == 0) return 0;
    char local[256];
    // The format function is told the smaller of the caller's size and the local buffer: a size of
    // 20 gives room 20, a size of 1000 gives room 256.
    size_t room = size < sizeof local ? size : sizeof local;
    int written = format(local, room);
    if (written < 0) written = 0;
    size_t bytes = static_cast<size_t>(written) + 1;
    if (bytes > room) bytes = room;

    // Get magic is run once here, and the calls below use the forms without it, so that a tied
    // buffer variable is read a single time.
    SvGETMAGIC(target);
    // Tested before the first change, so that a constant passed as the buffer ends the call with
    // this text and is not half altered.
    if (SvREADONLY(target)) dieText(aTHX_ "Modification of a read-only value attempted");
    // Giving an undefined variable an empty string first avoids the interpreter's warning about an
    // uninitialised value in the next step.
    if (!SvOK(target)) sv_setpvs(target, "");
    STRLEN length = 0;
    // Forces the scalar to hold a string of its own: a number is turned into text, and a string
    // buffer shared with another scalar is separated, so that writing into it cannot change the
    // other one.
    SvPV_force_nomg(target, length);
    // Growing may move the string to another address, so the pointer must be taken from SvGROW and
    // not from the call before it.
    char* storage = SvGROW(target, bytes + 1);
    memcpy(storage, local, bytes);
    if (length < static_cast<STRLEN>(written)) {
        length = static_cast<STRLEN>(written);
        storage[length] = '\0';
    }
    // With 8 characters written, a scalar of length 20 keeps the length 20 and has the closing
    // null at offset 8, while an empty one ends with length 8.
    SvCUR_set(target, length);
    // Drops number values cached in the scalar from earlier use; otherwise a script that used the
    // buffer as a number could still get the old one.
    SvPOK_only(target);
    // The bytes were written directly into the string, which the interpreter does not notice. This
    // runs the set hooks, so that a tied variable receives the new text.
    SvSETMAGIC(target);
    // The count leaves out the closing null byte.
    return static_cast<unsigned int>(written);
}

// A list argument: a null-terminated list of copies of the array's items, one per index up to
// the highest; a hole gets a null entry (and a line on standard error). Null when the value is
// no array reference.
char** toList(pTHX_ SV* sv) {
    // A tied variable shows the reference it holds only after its get magic has run, so this
    // precedes the SvROK test.
    SvGETMAGIC(sv);
    if (!SvROK(sv) || SvTYPE(SvRV(sv)) != SVt_PVAV) return nullptr;
    AV* array = reinterpret_cast<AV*>(SvRV(sv));
    // The highest index plus one. For an empty array this is 0, and the list then consists of the
    // closing null alone.
    SSize_t count = av_top_index(array) + 1;
    char** list =
        static_cast<char**>(mortalBuffer(aTHX_(static_cast<size_t>(count) + 1) * sizeof(char*)));
    for (SSize_t i = 0; i < count; i++) {
        // Fetching without creating keeps holes apart from items that were assigned undef: a hole
        // gives null here, while an undefined item goes on to the conversion below and yields an
        // empty text.
        SV** item = av_fetch(array, i, 0);
        if (item == nullptr) {
            list[i] = nullptr;
            PerlIO_printf(PerlIO_stderr(), "arg %d doesn't count\n", static_cast<int>(i));
            continue;
        }
        STRLEN length = 0;
        const char* text = SvPV(*item, length);
        // A copy, because the entries are writable char pointers that go to native code: what a
        // callee changes in them does not reach the script's own strings. The copies are mortal
        // and last as long as the list itself.
        SV* copy = sv_2mortal(newSVpvn(text, length));
        list[i] = SvPVX(copy);
    }
    // A reader that walks to the first null stops early at a hole: with items at positions 0 and 2
    // only, the list is text, null, text, null, and such a walk sees one entry.
    list[count] = nullptr;
    return list;
}

// The strict form used by the self-test hooks: toList reports a value that is no array reference
// with null, and this turns it into the exception. An empty array is accepted.
char** toListArgument(pTHX_ SV* sv) {
    char** list = toList(aTHX_ sv);
    if (list == nullptr) dieText(aTHX_ "Expected array reference\n");
    return list;
}

// Entry 0 exists even for an empty array, where it is the closing null. The callers use this after
// the native call, so the script gets whatever the test left in that place.
SV* firstOf(pTHX_ char** list) {
    return newTextResult(aTHX_ list[0]);
}

// ---------------------------------------------------------------------------------------------
// Command entry, storage layer start and stop, fault-injection wait

// Options of the command record filled from the script's command hash, by kind.
// clang-format off
#define SBLAPI_INT_KEYS(X)                                                                   \
    X(force) X(full) X(status) X(split) X(quiet) X(verbose) X(owm) X(cserver) X(viadmin)     \
    X(mgmtpath) X(migratepath) X(noprompt) X(shrink) X(autoexpand) X(autorename) X(all)      \
    X(devices) X(nolvm) X(nofilerfence) X(persist) X(nopersist) X(noreserve) X(reserve)      \
    X(addlun) X(readonly) X(unrelated) X(cli_debug) X(capabilities) X(dump) X(dumpall)       \
    X(lunclone) X(volclone) X(onenode) X(result) X(remote) X(local) X(propagate) X(protect) \
    X(suspend) X(shared) X(standalone)
// The same names as in the client's binding (perl/cliapi/cliapi.cpp), in another order. An option
// added to one command record is therefore likely to concern both lists.
#define SBLAPI_TEXT_KEYS(X)                                                                  \
    X(fsopts) X(fstype) X(vmtype) X(clone) X(prefixfv) X(vbbs) X(volmgr) X(dn) X(dd) X(an)   \
    X(as) X(av) X(ap) X(sap) X(dap) X(bv) X(bi) X(pn) X(job) X(s) X(bd) X(rt) X(systemname) \
    X(systemvol) X(fv) X(md) X(date) X(filename) X(user) X(password) X(cmd_line) X(eptid)    \
    X(mntopts) X(devicetype)
// These values are read by recordSize from their text form, so a script may write them with a base
// prefix.
#define SBLAPI_SIZE_KEYS(X) X(dgsize) X(delta) X(lunsize) X(count) X(hba) X(targetid)
// clang-format on

char g_emptyText[1] = {'\0'};

// The text of a command-hash value; undef gives the empty text. Points at the script's own
// string: the record is used only during the call.
char* recordText(pTHX_ SV* sv) {
    // Unlike the client's version, this one runs the get magic itself, so the loop over the names
    // below can hand it array items directly.
    SvGETMAGIC(sv);
    if (!SvOK(sv)) return g_emptyText;
    return SvPV_nomg_nolen(sv);
}

// A size: unsigned 64-bit, the base taken from the prefix ("0x" hexadecimal, "0" octal, else
// decimal); parsing stops at the first character that does not fit.
unsigned long long recordSize(pTHX_ SV* sv) {
    SvGETMAGIC(sv);
    if (!SvOK(sv)) return 0;
    // "4096" gives 4096, "0x10" gives 16, "010" gives 8 and "10g" gives 10. A text that does not
    // start with a number gives 0, and one too large for 64 bits gives the largest value; neither
    // raises an error.
    return strtoull(SvPV_nomg_nolen(sv), nullptr, 0);
}

// Turns the command hash into a zeroed command_info, runs crbl_command on it and answers its
// status. Everything is converted before the command starts, so a bad option or element ends the
// call with an exception and nothing has been executed.
XS_INTERNAL(xs_crbl_command) {
    dXSARGS;
    KVBIND_ARGS(3, "Usage: crbl_command(job_tag,cmd_type,cmd_info);");
    const char* jobTag = toText(aTHX_ ST(0));
    int cmdType = toInt(aTHX_ ST(1));
    SV* infoRef = ST(2);
    // Needed before the type tests, so that a tied or otherwise magical scalar holding the
    // reference is recognised.
    SvGETMAGIC(infoRef);
    if (!SvROK(infoRef) || SvTYPE(SvRV(infoRef)) != SVt_PVHV)
        dieText(aTHX_ "Expected hash reference\n");
    HV* hash = reinterpret_cast<HV*>(SvRV(infoRef));

    command_info* record = static_cast<command_info*>(mortalBuffer(aTHX_ sizeof(command_info)));
    // The macros below assign only the fields whose keys exist; the rest count on this zero fill,
    // including the element lists of types the script does not name.
    memset(static_cast<void*>(record), 0, sizeof(command_info));
    SV* value = fetchKey(aTHX_ hash, "version");
    if (value != nullptr)
        record->version = static_cast<decltype(record->version)>(SvIV_nomg(value));
    // Both streams are the process's own. The key lists contain neither name, so the hash has no
    // influence on them.
    record->output = stdout;
    record->errors = stderr;

// The cast follows the declared type of each field, so the lists need no change when a field of
// the record becomes wider or narrower. Key and field always share one name, taken from the list
// entry.
#define SBLAPI_SET_INT(field)                              \
    if ((value = fetchKey(aTHX_ hash, #field)) != nullptr) \
        record->field = static_cast<decltype(record->field)>(SvIV_nomg(value));
// An absent key leaves the pointer null and an undefined value gives the empty text, so the
// command can tell "not given" from "given without a value".
#define SBLAPI_SET_TEXT(field) \
    if ((value = fetchKey(aTHX_ hash, #field)) != nullptr) record->field = recordText(aTHX_ value);
#define SBLAPI_SET_SIZE(field)                             \
    if ((value = fetchKey(aTHX_ hash, #field)) != nullptr) \
        record->field = static_cast<decltype(record->field)>(recordSize(aTHX_ value));
    // Expands to one lookup for each listed name. Keys outside the lists are ignored silently,
    // apart from version above and cmd_elements below, which are handled by hand.
    SBLAPI_INT_KEYS(SBLAPI_SET_INT)
    SBLAPI_TEXT_KEYS(SBLAPI_SET_TEXT)
    SBLAPI_SIZE_KEYS(SBLAPI_SET_SIZE)
#undef SBLAPI_SET_INT
#undef SBLAPI_SET_TEXT
#undef SBLAPI_SET_SIZE

    value = fetchKey(aTHX_ hash, "cmd_elements");
    // A command without elements still has to pass an empty array here. The order of the tests
    // matters: SvRV may only be used once SvROK has confirmed a reference.
    if (value == nullptr || !SvROK(value) || SvTYPE(SvRV(value)) != SVt_PVAV)
        dieText(aTHX_ "Expected array reference for cmd_elements\n");
    AV* elements = reinterpret_cast<AV*>(SvRV(value));
    // The position in the script's array is the element type, for example 7 for CMD_ELEMENT_LUN
    // and 10 for CMD_ELEMENT_SNAPNAME. Positions from 17 on are never read, so the index stays
    // inside the record's array.
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; i++) {
        SV** slot = av_fetch(elements, i, 0);
        if (slot == nullptr) continue;
        SV* item = *slot;
        SvGETMAGIC(item);
        // Undefined and plain items mean that there is no list of this type; undef is no reference
        // and is covered by the same test.
        if (!SvROK(item)) continue;
        if (SvTYPE(SvRV(item)) != SVt_PVHV) dieText(aTHX_ "Expected hash reference in array\n");
        HV* entry = reinterpret_cast<HV*>(SvRV(item));
        auto& list = record->cmd_elements[i];
        SV* type = fetchKey(aTHX_ entry, "type");
        // Without the key the type stays 0 from the memset. It is not checked against the
        // position, which alone selects the list.
        if (type != nullptr) list.type = static_cast<decltype(list.type)>(SvIV_nomg(type));
        SV* names = fetchKey(aTHX_ entry, "names");
        // A missing names key is an error, an empty names array is not: the latter leaves the
        // list's count at 0 and its names null.
        if (names == nullptr || !SvROK(names) || SvTYPE(SvRV(names)) != SVt_PVAV)
            dieText(aTHX_ "Expected namearray\n");
        AV* nameArray = reinterpret_cast<AV*>(SvRV(names));
        SSize_t count = av_top_index(nameArray) + 1;
        if (count <= 0) continue;
        // One pointer more than there are names, for the closing null, so the list can be read by
        // its count as well as up to the first null. The buffer needs no zero fill because the
        // loop and the line after it write each slot.
        char** texts = static_cast<char**>(
            mortalBuffer(aTHX_(static_cast<size_t>(count) + 1) * sizeof(char*)));
        for (SSize_t j = 0; j < count; j++) {
            SV** name = av_fetch(nameArray, j, 0);
            // A position never assigned gives null, an undefined name gives the empty text. For
            // names set at 0 and 2 only, the slots are text, null, text and the closing null, and
            // count is 3.
            texts[j] = name != nullptr ? recordText(aTHX_ * name) : nullptr;
        }
        texts[count] = nullptr;
        // Count and names are stored once the array is complete. If a name's conversion raises an
        // exception, the mortal buffers are released and the record is dropped with them.
        list.count = static_cast<decltype(list.count)>(count);
        list.names = texts;
    }

    // The texts in the record are borrowed from the script's hash and the record itself is mortal,
    // so both are good only for the duration of this call.
    int status = crbl_command(jobTag, cmdType, record);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

// Calls without arguments. One sub serves them all: each installed sub holds its table entry.
struct PlainCall {
    // Used twice: as the name of the installed sub after "sblapic::", and in the usage text that
    // xs_plain_call builds.
    const char* name;
    // Exactly one of the two pointers is set in each entry. xs_plain_call tests action first and
    // otherwise calls status without a further test, so an entry with both null would crash.
    int (*status)();   // answers a status, or
    void (*action)();  // answers nothing
};

// The entries must stay at their addresses for the life of the process, because each installed sub
// keeps a pointer to its own. A further call without arguments needs only a line here; the boot
// loop picks it up.
const PlainCall g_plainCalls[] = {
    {"crbl_init", crbl_init, nullptr},
    {"crbl_deinit", crbl_deinit, nullptr},
    {"crbl_waitForFaults", nullptr, crbl_waitForFaults},
    {"sbltest_help", sbltest_help, nullptr},
    {"sbltest_discoverScsiToLunsToScsi", sbltest_discoverScsiToLunsToScsi, nullptr},
    {"CheckLogFiles", nullptr, CheckLogFiles},
    {"CrblCloseLogs", nullptr, CrblCloseLogs},
};

// The sub that is running, cv, tells which call is meant: the boot stored the address of the table
// entry in it. This body must therefore not be installed without setting that pointer, as it is
// dereferenced at once.
XS_INTERNAL(xs_plain_call) {
    dXSARGS;
    const auto* call = static_cast<const PlainCall*>(CvXSUBANY(cv).any_ptr);
    // The usage text depends on the entry, so it is built here, for example "Usage: crbl_init();",
    // in place of the fixed texts the other subs hand to KVBIND_ARGS.
    if (items != 0) dieWith(aTHX_ sv_2mortal(newSVpvf("Usage: %s();", call->name)));
    if (call->action != nullptr) {
        call->action();
        // An action gives the script an empty list, not a status.
        XSRETURN_EMPTY;
    }
    int status = call->status();
    // There were no arguments whose slot could take the result, so room on the stack has to be
    // requested.
    EXTEND(SP, 1);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

// ---------------------------------------------------------------------------------------------
// Credentials and configuration

// An undefined name reaches the store as a null text, which matches no entry.
constexpr bool kRefusesUndefinedNames = false;
#include "perl/binding_credentials.h"

// ---------------------------------------------------------------------------------------------
// Self-test hooks: status, then the first text of each list argument.

XS_INTERNAL(xs_sbltest_set_verbosity) {
    dXSARGS;
    KVBIND_ARGS(1, "Usage: sbltest_set_verbosity(verbosity);");
    // The conversion comes before the native call so that a value that cannot be converted leaves
    // the verbosity unchanged.
    int verbosity = toInt(aTHX_ ST(0));
    int status = sbltest_set_verbosity(verbosity);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

// Tests of one list.
#define SBLAPI_LIST_TEST(function, argument)                    \
    XS_INTERNAL(xs_##function) {                                \
        dXSARGS;                                                \
        KVBIND_ARGS(1, "Usage: " #function "(" #argument ");"); \
        char** list = toListArgument(aTHX_ ST(0));              \
        int status = function(list);                            \
        EXTEND(SP, 2);                                          \
        ST(0) = sv_2mortal(newSViv(status));                    \
        ST(1) = firstOf(aTHX_ list);                            \
        XSRETURN(2);                                            \
    }
// Each use defines one sub that returns two values, the status and the first text of the list as
// the test left it. As the script passes one argument, the macro has to ask for a second stack
// slot. The second parameter of the macro appears only in the usage text.
SBLAPI_LIST_TEST(sbltest_example, charArray)
SBLAPI_LIST_TEST(sbltest_readStocFile, snapshotFullNames)
SBLAPI_LIST_TEST(sbltest_discoverMetaDevices, physDevices)
SBLAPI_LIST_TEST(sbltest_getPhysicalDeviceSoftPtrList, fullLunNames)
SBLAPI_LIST_TEST(sbltest_diskGroupProvisioning, lunList)
SBLAPI_LIST_TEST(sbltest_hostVolumeProvisioning, diskGroup)
SBLAPI_LIST_TEST(sbltest_fileSystemProvisioning, hostVol)
SBLAPI_LIST_TEST(sbltest_detectDiskGroupIdConflict, args)
#undef SBLAPI_LIST_TEST

// Tests of one text.
#define SBLAPI_TEXT_TEST(function, argument)                    \
    XS_INTERNAL(xs_##function) {                                \
        dXSARGS;                                                \
        KVBIND_ARGS(1, "Usage: " #function "(" #argument ");"); \
        char* text = toText(aTHX_ ST(0));                       \
        int status = function(text);                            \
        ST(0) = sv_2mortal(newSViv(status));                    \
        XSRETURN(1);                                            \
    }
SBLAPI_TEXT_TEST(sbltest_lunBasicOps, filerVolumeFullName)
SBLAPI_TEXT_TEST(sbltest_igroupHighLevelOps, filerVolumeFullName)
SBLAPI_TEXT_TEST(sbltest_fileOps, mountPoint)
#undef SBLAPI_TEXT_TEST

XS_INTERNAL(xs_sbltest_lunCreate) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: sbltest_lunCreate(lunList,sizeString);");
    // Arguments are converted from left to right, so when both are bad the script hears about the
    // list first, and the test does not run.
    char** lunList = toListArgument(aTHX_ ST(0));
    char* sizeString = toText(aTHX_ ST(1));
    int status = sbltest_lunCreate(lunList, sizeString);
    EXTEND(SP, 2);
    ST(0) = sv_2mortal(newSViv(status));
    // Read after the test has run. The script's own array is not changed, since the list holds
    // copies; this second result is the way a new first name gets back.
    ST(1) = firstOf(aTHX_ lunList);
    XSRETURN(2);
}

XS_INTERNAL(xs_sbltest_igroupBasicOps) {
    dXSARGS;
    KVBIND_ARGS(4,
                "Usage: sbltest_igroupBasicOps(filerVolumeFullName,transportType,osType,ports);");
    char* volume = toText(aTHX_ ST(0));
    char* transportType = toText(aTHX_ ST(1));
    char* osType = toText(aTHX_ ST(2));
    // The only one of the four arguments that has to be an array reference; an empty array is
    // allowed.
    char** ports = toListArgument(aTHX_ ST(3));
    int status = sbltest_igroupBasicOps(volume, transportType, osType, ports);
    ST(0) = sv_2mortal(newSViv(status));
    // Two results take the place of four arguments, so no extra stack room is needed. XSRETURN(2)
    // drops the leftover argument slots.
    ST(1) = firstOf(aTHX_ ports);
    XSRETURN(2);
}

XS_INTERNAL(xs_sbltest_igroupListOps) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: sbltest_igroupListOps(filerVolumeFullName,igroups);");
    char* volume = toText(aTHX_ ST(0));
    // Converted before the test runs, so a second argument that is no array reference raises an
    // exception and no igroup work is started.
    char** igroups = toListArgument(aTHX_ ST(1));
    int status = sbltest_igroupListOps(volume, igroups);
    ST(0) = sv_2mortal(newSViv(status));
    // The slot of the second argument is free to take the second result, because the list was
    // already copied out of it.
    ST(1) = firstOf(aTHX_ igroups);
    XSRETURN(2);
}

XS_INTERNAL(xs_sbltest_nameGenerator) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: sbltest_nameGenerator(baseName,reps);");
    char* baseName = toText(aTHX_ ST(0));
    // The number is handed to the test as converted; no range is enforced here, so a zero or
    // negative count is up to the test.
    int reps = toInt(aTHX_ ST(1));
    int status = sbltest_nameGenerator(baseName, reps);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

XS_INTERNAL(xs_sbltest_prepareLunsForUse) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: sbltest_prepareLunsForUse(physicalDevices,luns);");
    // Both lists are complete copies before the test starts, so neither depends on the script's
    // arrays while it runs.
    char** devices = toListArgument(aTHX_ ST(0));
    char** luns = toListArgument(aTHX_ ST(1));
    int status = sbltest_prepareLunsForUse(devices, luns);
    // Three results for two arguments: the third slot may lie beyond the space the call came with,
    // and has to be requested before ST(2) is written.
    EXTEND(SP, 3);
    ST(0) = sv_2mortal(newSViv(status));
    // The two list results keep the order of the arguments, devices before LUNs, after the status.
    ST(1) = firstOf(aTHX_ devices);
    ST(2) = firstOf(aTHX_ luns);
    XSRETURN(3);
}

XS_INTERNAL(xs_sbltest_diskGroupResizing) {
    dXSARGS;
    KVBIND_ARGS(3, "Usage: sbltest_diskGroupResizing(lunName1,lunName2,lunName3);");
    char* lun1 = toText(aTHX_ ST(0));
    char* lun2 = toText(aTHX_ ST(1));
    char* lun3 = toText(aTHX_ ST(2));
    // The three names go on in the order given. Only the status comes back, unlike the tests that
    // take lists.
    int status = sbltest_diskGroupResizing(lun1, lun2, lun3);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

// ---------------------------------------------------------------------------------------------
// Logs and time

// The first four arguments of both trace forms, converted in order; the text is data.
struct TraceArguments {
    // One of the trace levels in the constant table, from 1 for CRBL_FATALERROR_LEVEL to 7 for
    // CRBL_DEBUG_LEVEL. No range check takes place in this binding.
    int level;
    int component;
    // Its meaning depends on the component: 0 is SBL_SBL in the storage layer's list but
    // DAEMON_JOB in the daemon's.
    int subcomponent;
    // Lies in a mortal buffer or is a constant empty text, never null. It must not be kept beyond
    // the calling statement.
    const char* text;
};

// Shared by both trace forms so that they convert and unescape alike. The conversions run one
// after the other, which fixes the error a script sees when several arguments are bad: the
// leftmost one.
TraceArguments toTraceArguments(pTHX_ SV* level, SV* component, SV* subcomponent, SV* text) {
    TraceArguments trace{};
    trace.level = toInt(aTHX_ level);
    trace.component = toInt(aTHX_ component);
    trace.subcomponent = toInt(aTHX_ subcomponent);
    // Unescapes the doubled percent signs and replaces a null text by the empty one, so the result
    // can go straight to a "%s".
    trace.text = logData(aTHX_ toText(aTHX_ text));
    return trace;
}

XS_INTERNAL(xs_CrblTrace) {
    dXSARGS;
    // Further arguments are allowed because scripts may call this like a format function, but they
    // are never looked at: a "%d" in the text stays a "%d" in the log.
    KVBIND_MIN_ARGS(4, "Usage: CrblTrace(msgLevel,componentId,subcomponentId,msg,...);");
    TraceArguments trace = toTraceArguments(aTHX_ ST(0), ST(1), ST(2), ST(3));
    // The fixed "%s" is what keeps the script's text from being read as a format. CrblTrace(7, 2,
    // 0, "100%% done") passes on level CRBL_DEBUG_LEVEL, component CRBL_SBL, sub-component SBL_SBL
    // and the text "100% done".
    CrblTrace(trace.level, trace.component, trace.subcomponent, "%s", trace.text);
    XSRETURN_EMPTY;
}

// The argument-list form: a script's text is data here as well, so the argument list is never
// read (the text has no conversion that would take from it).
XS_INTERNAL(xs_VCrblTrace) {
    dXSARGS;
    KVBIND_ARGS(5, "Usage: VCrblTrace(msgLevel,componentId,subcomponentId,msg,ap);");
    TraceArguments trace = toTraceArguments(aTHX_ ST(0), ST(1), ST(2), ST(3));
    // The pointer is not used, but its type is still checked, so a script that passes undef or
    // another kind of object gets the type error for argument 5 and nothing is logged.
    toRequiredPointer(aTHX_ ST(4), 5, "VCrblTrace", T_VA_LIST);
    CrblTrace(trace.level, trace.component, trace.subcomponent, "%s", trace.text);
    XSRETURN_EMPTY;
}

XS_INTERNAL(xs_CrblAuditBegin) {
    dXSARGS;
    KVBIND_MIN_ARGS(3, "Usage: CrblAuditBegin(uid,gid,format,...);");
    // The ids arrive as pointer objects, not as numbers, and are read through below. Passing a
    // plain number or undef therefore ends the call with a type error.
    auto* uid = static_cast<uid_t*>(toRequiredPointer(aTHX_ ST(0), 1, "CrblAuditBegin", T_UID));
    auto* gid = static_cast<gid_t*>(toRequiredPointer(aTHX_ ST(1), 2, "CrblAuditBegin", T_GID));
    const char* text = logData(aTHX_ toText(aTHX_ ST(2)));
    // Arguments after the third are accepted and ignored, and the text is passed as data, as in
    // the trace subs.
    unsigned int id = CrblAuditBegin(*uid, *gid, "%s", text);
    // Returned as an unsigned number, so that an id above 2147483647 does not appear negative in
    // the script.
    ST(0) = sv_2mortal(newSVuv(id));
    XSRETURN(1);
}

XS_INTERNAL(xs_CrblAuditComplete) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: CrblAuditComplete(transactionId,result);");
    unsigned int id = toUnsigned(aTHX_ ST(0));
    int result = toInt(aTHX_ ST(1));
    // The result is read as a signed number first and then reinterpreted, so a script's -1 arrives
    // as 4294967295.
    CrblAuditComplete(id, static_cast<unsigned int>(result));
    XSRETURN_EMPTY;
}

XS_INTERNAL(xs_CrblRecoveryLog) {
    dXSARGS;
    KVBIND_MIN_ARGS(3, "Usage: CrblRecoveryLog(transactionId,isdone,format,...);");
    // Read as unsigned to match the ids that CrblAuditBegin returns through newSVuv.
    unsigned int id = toUnsigned(aTHX_ ST(0));
    int done = toInt(aTHX_ ST(1));
    const char* text = logData(aTHX_ toText(aTHX_ ST(2)));
    // The number the log writer answers goes back to the script, so a caller should take it from
    // the result and not assume that it equals the id passed in.
    unsigned int used = CrblRecoveryLog(id, done, "%s", text);
    ST(0) = sv_2mortal(newSVuv(used));
    XSRETURN(1);
}

XS_INTERNAL(xs_CrblRotateLogs) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: CrblRotateLogs(logf,error);");
    int kind = toInt(aTHX_ ST(0));
    int error = toInt(aTHX_ ST(1));
    // Both numbers go on as converted; this binding neither checks the log kind against
    // CRBL_LOGMAX nor reports a result.
    CrblRotateLogs(kind, error);
    XSRETURN_EMPTY;
}

XS_INTERNAL(xs_CrblDebug) {
    dXSARGS;
    KVBIND_ARGS(1, "Usage: CrblDebug(message);");
    const char* message = toText(aTHX_ ST(0));
    // The message is passed on as the script wrote it, without logData, so doubled percent signs
    // are not reduced on the way as they are in the trace subs.
    CrblDebug(message);
    XSRETURN_EMPTY;
}

XS_INTERNAL(xs_formatTimeEx) {
    dXSARGS;
    KVBIND_ARGS(4, "Usage: formatTimeEx(timeSince1970,timeBuffer,size,timeformat);");
    // The time is a pointer object to a time_t, not a number of seconds; a number or undef raises
    // the type error for argument 1.
    auto* when = static_cast<time_t*>(toRequiredPointer(aTHX_ ST(0), 1, "formatTimeEx", T_TIME));
    // The stack holds the caller's own scalar, not a copy, which is how the formatted text gets
    // into the script's variable. It is kept unconverted here because formatIntoScalar does the
    // reading and writing.
    SV* buffer = ST(1);
    unsigned int size = toUnsigned(aTHX_ ST(2));
    int format = toInt(aTHX_ ST(3));
    // The time is copied out before the buffer is touched, so the formatting works on a fixed
    // value.
    time_t t = *when;
    // The lambda captures by reference, which is fine because formatIntoScalar calls it at once
    // and does not keep it. It hides the differing parameter lists of the time functions from the
    // shared buffer handling.
    unsigned int count = formatIntoScalar(aTHX_ buffer, size, [&](char* out, size_t room) {
        return formatTimeEx(t, out, room, format);
    });
    // The count of characters without the closing null; 0 when the script passed a size of 0.
    ST(0) = sv_2mortal(newSVuv(count));
    XSRETURN(1);
}

XS_INTERNAL(xs_formatTime) {
    dXSARGS;
    KVBIND_ARGS(3, "Usage: formatTime(timeSince1970,timeBuffer,size);");
    auto* when = static_cast<time_t*>(toRequiredPointer(aTHX_ ST(0), 1, "formatTime", T_TIME));
    SV* buffer = ST(1);
    unsigned int size = toUnsigned(aTHX_ ST(2));
    time_t t = *when;
    // The same buffer handling as for formatTimeEx; only the format number is missing. A size of
    // 300 is cut to the 256 bytes of the local buffer before formatTime sees it.
    unsigned int count = formatIntoScalar(
        aTHX_ buffer, size, [&](char* out, size_t room) { return formatTime(t, out, room); });
    ST(0) = sv_2mortal(newSVuv(count));
    XSRETURN(1);
}

XS_INTERNAL(xs_getTimeStampEx) {
    dXSARGS;
    KVBIND_ARGS(3, "Usage: getTimeStampEx(timeBuffer,size,timeformat);");
    // No time is passed in, so the buffer is the first argument here, whereas it is the second in
    // the two format subs.
    SV* buffer = ST(0);
    unsigned int size = toUnsigned(aTHX_ ST(1));
    int format = toInt(aTHX_ ST(2));
    // getTimeStampEx gets the limited room, not the size the script named, and the scalar is
    // enlarged afterwards to what was really written.
    unsigned int count = formatIntoScalar(aTHX_ buffer, size, [&](char* out, size_t room) {
        return getTimeStampEx(out, room, format);
    });
    ST(0) = sv_2mortal(newSVuv(count));
    XSRETURN(1);
}

XS_INTERNAL(xs_CrblRenameLog) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: CrblRenameLog(logf,name);");
    int kind = toInt(aTHX_ ST(0));
    const char* name = toText(aTHX_ ST(1));
    // The name is passed on without a null test, and the native status goes back to the script
    // unchanged.
    int status = CrblRenameLog(kind, name);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

// ---------------------------------------------------------------------------------------------
// Job request record

job_input* toJobInput(pTHX_ SV* sv, const char* function) {
    // The record is the first argument of each job_input sub, hence the fixed 1 in the error text.
    // The function name is passed in so that the text names the sub the script called.
    return static_cast<job_input*>(toRequiredPointer(aTHX_ sv, 1, function, T_JOB_INPUT));
}

// A new record owned by the script: a hash blessed into the record class and tied to the
// object that holds the address, whose key is entered in the class's %OWNER table.
XS_INTERNAL(xs_new_job_input) {
    dXSARGS;
    KVBIND_ARGS(0, "Usage: new_job_input();");
    // The zero fill gives a new record null pointers and a command type and flag of 0. It must
    // stay an allocation of the C library, since delete_job_input releases it with free.
    auto* record = static_cast<job_input*>(calloc(1, sizeof(job_input)));
    EXTEND(SP, 1);
    // When memory runs out the script gets undef and no exception.
    if (record == nullptr) {
        ST(0) = sv_newmortal();
        XSRETURN(1);
    }
    const char* className = g_types[T_JOB_INPUT].className;
    SV* object = newSV(0);
    // object becomes a reference blessed into the record class, whose inner scalar holds the
    // address. Other subs get back to the record through it.
    sv_setref_pv(object, className, record);
    // The class's symbol table is taken from the blessed object and used again below, so the outer
    // hash ends up in the same class.
    HV* stash = SvSTASH(SvRV(object));
    // GV_ADD creates the table on first use. The key is the text form of the object, so the entry
    // can be found again only with that same object, not with the hash reference the script holds.
    HV* owner = get_hv("sblapi::job_input::OWNER", GV_ADD);
    (void)hv_store_ent(owner, object, newSViv(1), 0);
    HV* hash = newHV();
    // Ties the hash to the object, so that reading or writing $record->{flag} goes through the
    // class's tie methods. The magic takes a reference of its own on the object.
    sv_magic(reinterpret_cast<SV*>(hash), object, PERL_MAGIC_tied, nullptr, 0);
    // Gives up the reference from newSV, which leaves the tie as the only holder: the object then
    // lives exactly as long as the hash. Without this line it would never be released.
    SvREFCNT_dec(object);
    // newRV_noinc takes over the count the hash was created with, so the hash disappears with the
    // last reference the script keeps. With an ordinary newRV one count would remain for ever.
    SV* self = sv_2mortal(newRV_noinc(reinterpret_cast<SV*>(hash)));
    // The bless makes method calls work on what the script holds; the tie alone would serve only
    // access to the hash's elements.
    sv_bless(self, stash);
    ST(0) = self;
    XSRETURN(1);
}

XS_INTERNAL(xs_delete_job_input) {
    dXSARGS;
    KVBIND_ARGS(1, "Usage: delete_job_input(self);");
    // An object of another class or undef raises the type error, so only a record pointer reaches
    // free.
    job_input* record = toJobInput(aTHX_ ST(0), "delete_job_input");
    // Releases the record alone: what in_arg and out_arg point at is untouched, and the two free
    // functions stored in the record are not called. The script's object still carries the old
    // address afterwards, so it must not be given to a job_input sub again.
    free(record);
    XSRETURN_EMPTY;
}

// Defines the getter and the setter of one number field. SBLAPI_INT_FIELD(flag) gives
// xs_job_input_flag_get and xs_job_input_flag_set, and the same word builds the usage and error
// texts. The setter cuts the value to the type of the field without a range check.
#define SBLAPI_INT_FIELD(field)                                                  \
    XS_INTERNAL(xs_job_input_##field##_get) {                                    \
        dXSARGS;                                                                 \
        KVBIND_ARGS(1, "Usage: job_input_" #field "_get(self);");                \
        job_input* record = toJobInput(aTHX_ ST(0), "job_input_" #field "_get"); \
        ST(0) = sv_2mortal(newSViv(static_cast<IV>(record->field)));             \
        XSRETURN(1);                                                             \
    }                                                                            \
    XS_INTERNAL(xs_job_input_##field##_set) {                                    \
        dXSARGS;                                                                 \
        KVBIND_ARGS(2, "Usage: job_input_" #field "_set(self," #field ");");     \
        job_input* record = toJobInput(aTHX_ ST(0), "job_input_" #field "_set"); \
        record->field = static_cast<decltype(record->field)>(SvIV(ST(1)));       \
        XSRETURN_EMPTY;                                                          \
    }
// Defines getter and setter of one pointer field. For T_VOID the setter passes no required type,
// so a pointer object of any class may be stored; the other types are checked against g_types. The
// getter blesses the address into the class of valueType, whatever class was stored, and gives
// undef for null. The record only borrows what it points at.
#define SBLAPI_POINTER_FIELD(field, valueType, nativeType)                                       \
    XS_INTERNAL(xs_job_input_##field##_get) {                                                    \
        dXSARGS;                                                                                 \
        KVBIND_ARGS(1, "Usage: job_input_" #field "_get(self);");                                \
        job_input* record = toJobInput(aTHX_ ST(0), "job_input_" #field "_get");                 \
        ST(0) = newPointerObject(aTHX_ reinterpret_cast<const void*>(record->field), valueType); \
        XSRETURN(1);                                                                             \
    }                                                                                            \
    XS_INTERNAL(xs_job_input_##field##_set) {                                                    \
        dXSARGS;                                                                                 \
        KVBIND_ARGS(2, "Usage: job_input_" #field "_set(self," #field ");");                     \
        job_input* record = toJobInput(aTHX_ ST(0), "job_input_" #field "_set");                 \
        void* pointer = nullptr;                                                                 \
        PointerType* accepted = (valueType) == T_VOID ? nullptr : &g_types[valueType];           \
        if (!toPointer(aTHX_ ST(1), &pointer, accepted))                                         \
            dieTypeError(aTHX_ 2, "job_input_" #field "_set", g_types[valueType].name);          \
        record->field = reinterpret_cast<nativeType>(pointer);                                   \
        XSRETURN_EMPTY;                                                                          \
    }
// The two arguments accept any pointer object, while the two release functions take only
// "_p_f_p_void__void", so that a data address cannot be stored where a function is expected.
SBLAPI_INT_FIELD(cmd_type)
SBLAPI_INT_FIELD(flag)
SBLAPI_POINTER_FIELD(in_arg, T_VOID, decltype(job_input::in_arg))
SBLAPI_POINTER_FIELD(out_arg, T_VOID, decltype(job_input::out_arg))
SBLAPI_POINTER_FIELD(free_inarg, T_FREE_FUNCTION, decltype(job_input::free_inarg))
SBLAPI_POINTER_FIELD(free_outarg, T_FREE_FUNCTION, decltype(job_input::free_outarg))
#undef SBLAPI_INT_FIELD
#undef SBLAPI_POINTER_FIELD

// ---------------------------------------------------------------------------------------------
// Variables

enum VariableKind { V_INT, V_TEXT, V_TEXT_TABLE };

// Describes one tied global. The kind decides which pointers are used: integer for V_INT, text and
// ownedText for V_TEXT, none for V_TEXT_TABLE, whose hooks name the global array directly.
struct Variable {
    const char* name;
    VariableKind kind;
    int* integer;     // V_INT
    char** text;      // V_TEXT: the global
    char* ownedText;  // V_TEXT: the copy this binding stored last (released on the next store)
};

// Not const, because variableSet records the last stored copy in ownedText. The scalars' magic
// points at these entries, so they have to stay at fixed addresses for the life of the process.
Variable g_variables[] = {
    {"g_traceEnabled", V_INT, &g_traceEnabled, nullptr, nullptr},
    {"g_traceLevel", V_INT, &g_traceLevel, nullptr, nullptr},
    {"g_ostype", V_INT, &g_ostype, nullptr, nullptr},
    {"g_deferredLogicalVolumeStart", V_INT, &g_deferredLogicalVolumeStart, nullptr, nullptr},
    {"g_disableOsStackClearance", V_INT, &g_disableOsStackClearance, nullptr, nullptr},
    {"g_productVersion", V_TEXT, nullptr, &g_productVersion, nullptr},
    {"g_remoteExecMethod", V_TEXT, nullptr, &g_remoteExecMethod, nullptr},
    {"crbl_hba_type_as_string", V_TEXT_TABLE, nullptr, nullptr, nullptr},
};

// The get hook: the interpreter runs it when a script reads the variable, before the value is
// used. It fetches the global afresh, so a change made by native code is visible at the next read.
int variableGet(pTHX_ SV* sv, MAGIC* mg) {
    // The magic holds the address of the table entry, as createVariables stored it.
    const Variable* variable = reinterpret_cast<const Variable*>(mg->mg_ptr);
    switch (variable->kind) {
        case V_INT:
            sv_setiv(sv, *variable->integer);
            break;
        case V_TEXT:
            // A null global is shown as undef, the counterpart of variableSet, which stores null
            // when undef is assigned.
            if (*variable->text != nullptr)
                sv_setpv(sv, *variable->text);
            else
                sv_setsv(sv, &PL_sv_undef);
            break;
        case V_TEXT_TABLE:
            // Made aside and copied in: making the reference in place would clear the
            // scalar, and with it the magic that is running.
            sv_setsv(sv, newPointerObject(aTHX_ crbl_hba_type_as_string, T_TEXT_TABLE));
            break;
    }
    return 0;
}

// The set hook: it runs after an assignment, when the scalar already holds the new value, and
// carries that value over to the global.
int variableSet(pTHX_ SV* sv, MAGIC* mg) {
    Variable* variable = reinterpret_cast<Variable*>(mg->mg_ptr);
    switch (variable->kind) {
        case V_INT:
            *variable->integer = static_cast<int>(SvIV_nomg(sv));
            break;
        // The global needs a copy of its own, because the scalar's string changes or disappears
        // with the script's next use of it. Assigning undef stores null.
        case V_TEXT: {
            // Only a text this binding stored is released: the start value is the program's
            // own constant text.
            char* copy = SvOK(sv) ? strdup(SvPV_nomg_nolen(sv)) : nullptr;
            // Storing "a" and then "b": at the first store ownedText is null and nothing is
            // released; at the second the global still points at the copy of "a", which is
            // released. If native code has pointed the global elsewhere in between, the comparison
            // fails and the old copy is left alone.
            if (variable->ownedText != nullptr && *variable->text == variable->ownedText)
                free(variable->ownedText);
            *variable->text = copy;
            // Kept equal to the global, including null, so that the comparison at the next store
            // recognises this copy.
            variable->ownedText = copy;
            break;
        }
        case V_TEXT_TABLE: {
            void* pointer = nullptr;
            // Only a pointer object of the table type is taken; undef, which would mean a null
            // table, fails as well. The raised text is fixed and contains "$argnum" literally.
            if (!toPointer(aTHX_ sv, &pointer, &g_types[T_TEXT_TABLE]) || pointer == nullptr)
                dieText(aTHX_
                        "Type error in argument $argnum of crbl_hba_type_as_string. Expected "
                        "_p_p_char");
            char** source = static_cast<char**>(pointer);
            // Assigning the variable to itself hands back the address of the global array, and
            // there is nothing to copy then. Otherwise the entries are copied one by one, since an
            // array cannot be redirected. The source needs at least CRBL_HBA_TYPE_NAMES entries,
            // and its texts must stay alive, as only their pointers are taken.
            if (source != crbl_hba_type_as_string)
                for (int i = 0; i < CRBL_HBA_TYPE_NAMES; i++)
                    crbl_hba_type_as_string[i] = source[i];
            break;
        }
    }
    return 0;
}

// Only the get and set hooks are filled in. The table's address also serves as identity:
// createVariables looks for it to see whether a scalar is already tied.
MGVTBL g_variableVtbl = {variableGet, variableSet, nullptr, nullptr,
                         nullptr,     nullptr,     nullptr, nullptr};

// Creates one scalar for each table entry and attaches the two hooks to it, with the entry's
// address as their data.
void createVariables(pTHX) {
    for (Variable& variable : g_variables) {
        char name[96];
        snprintf(name, sizeof name, "sblapic::%s", variable.name);
        // GV_ADD creates the variable if need be, and GV_ADDMULTI keeps the interpreter from
        // warning that a name was used only once.
        SV* sv = get_sv(name, GV_ADD | GV_ADDMULTI);
        // On a second boot in the same interpreter the hooks are already attached. Attaching them
        // again would run each of them twice for one access.
        if (SvMAGICAL(sv) && mg_findext(sv, PERL_MAGIC_ext, &g_variableVtbl) != nullptr) continue;
        // Only a starting value: the first read replaces it through variableGet. It is written
        // before the hooks are attached.
        if (variable.kind == V_TEXT_TABLE)
            sv_setref_pv(sv, g_types[T_TEXT_TABLE].className,
                         static_cast<void*>(crbl_hba_type_as_string));
        else
            sv_setiv(sv, 0);
        // With a length of 0 the interpreter stores the pointer as it is and copies nothing, which
        // is what lets variableGet and variableSet use it as a Variable.
        sv_magicext(sv, nullptr, PERL_MAGIC_ext, &g_variableVtbl,
                    reinterpret_cast<const char*>(&variable), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Constants

enum { SBLAPI_CONST_INT = 1, SBLAPI_CONST_TEXT = 3 };

// The kind tells installConstants which value to use: text for SBLAPI_CONST_TEXT, otherwise
// integer.
struct Constant {
    int kind;
    const char* name;
    long integer;
    double floating;
    const char* text;
    const PointerType* type;
};

// Numbers are written out, not taken from the headers, so a change there has to be repeated here;
// the assertions at the top of the unit catch part of such changes. Each group counts on its own,
// so equal numbers are normal: 1 is OS_AIX, SNAP_SHOW, CMD_ELEMENT_DG and others. A script must
// therefore compare a value only with names of its own group.
const Constant g_constants[] = {
    // Host OS types
    {SBLAPI_CONST_INT, "OS_UNKNOWN", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "OS_AIX", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "OS_HPUX", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "OS_LINUX", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "OS_SOLARIS", 4, 0.0, nullptr, nullptr},
    // Command types
    {SBLAPI_CONST_INT, "CMD_UNKNOWN", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SNAP_SHOW", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SNAP_CREATE", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SNAP_DELETE", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SNAP_RENAME", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SNAP_CONNECT", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SNAP_DISCONNECT", 6, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SNAP_RESTORE", 7, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "STORAGE_SHOW", 8, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "STORAGE_CREATE", 9, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "STORAGE_DELETE", 10, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "STORAGE_RESIZE", 11, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "STORAGE_CONNECT", 12, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "STORAGE_DISCONNECT", 13, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_MIGRATE_SET", 14, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_MIGRATE_DELETE", 15, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_MIGRATE_LIST", 16, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_SHOW", 17, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_LIST", 18, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_AUTH_SET", 19, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_AUTH_DEL", 20, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_ACCESS_SHOW", 21, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_PREPARE_LUNS", 22, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_CHECK_LUNS", 23, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CONFIG_CHECK_CLUSTER", 24, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "HOST_CONNECT", 25, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "HOST_DISCONNECT", 26, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "PORTSET_ADD", 27, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "PORTSET_LIST", 28, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "PORTSET_DELETE", 29, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DATASET_RENAME", 30, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DATASET_CHANGEHOSTNAME", 31, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DATASET_CHANGEVOLUMENAME", 32, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "IGROUP_ADD", 33, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "IGROUP_DELETE", 34, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "IGROUP_LIST", 35, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "INIT_ASSISTANTS", 36, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DISCOVERY_GET_INFO", 37, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DISCOVERY_RESOURCE_LIST_INFO", 38, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DISCOVERY_BASE_DEVICE", 39, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DISCOVERY_DISK_GROUP", 40, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DISCOVERY_HOST_VOLUME", 41, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DISCOVERY_FILE_SYSTEM", 42, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_SNAPSHOT_CREATE", 43, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_SNAPSHOT_CONNECT", 44, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_SNAPSHOT_DISCONNECT", 45, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_SNAPSHOT_RESTORE", 46, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_PROVISION_CREATE_STORAGE", 47, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO", 48, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_PROVISION_CAN_CREATE_STORAGE", 49, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_ADD", 50, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_DELETE", 51, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_START", 52, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_END", 53, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_STATUS", 54, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_METADATA_SET", 55, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_METADATA_GET", 56, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_LIST_END", 57, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_LIST_NEXT", 58, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_LIST_START", 59, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_VERSION_ITER_END", 60, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT", 61, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_VERSION_ITER_START", 62, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_RETENTION_CHANGE", 63, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE", 64, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_LOCATION_GET", 65, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_BACKUP_CONNECT", 66, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_CREATE", 67, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_DELETE", 68, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_VSS_BACKUP_PREPARE", 69, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_VSS_BACKUP_END", 70, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_METADATA_SET", 71, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_METADATA_GET", 72, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_RESTORE", 73, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_RESTORE_NEW_PATH", 74, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_SNAP_RESTORE", 75, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_SNAP_CONNECT", 76, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_POLICY_ITER_END", 77, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_POLICY_ITER_NEXT", 78, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_POLICY_ITER_START", 79, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_MEMBER_ITER_END", 80, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_MEMBER_ITER_NEXT", 81, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_MEMBER_ITER_START", 82, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_MEMBER_ADD", 83, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_MEMBER_REMOVE", 84, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_JOB_RESULT", 85, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_JOB_STATUS", 86, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_PROTECTION_POLICY_GET", 87, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_PROTECTION_POLICY_SET", 88, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_PROTECT", 89, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_GET_INFO", 90, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_TRANSFERNOW", 91, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_CONFORMANCE_INITIATE", 92, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET", 93, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CLI_DATASET_GET_POLICIES", 94, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CLI_DATASET_LIST_MEMBER", 95, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CLI_DATASET_BACKUP_LIST", 96, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CLI_DATASET_BACKUP_VERSION_CONVERT", 97, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CLI_DATASET_GET_BACKUP_INFO", 98, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_ADMIN_SEND_HOMECALL", 99, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_CLONE_SPLIT_START", 100, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_CLONE_SPLIT_STOP", 101, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_CLONE_SPLIT_ESTIMATE", 102, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_CLONE_SPLIT_STATUS", 103, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_CLONE_SPLIT_RESULT", 104, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_TYPE_MAX", 105, 0.0, nullptr, nullptr},
    // Command element types (index of the element lists of the command record)
    {SBLAPI_CONST_INT, "CMD_ELEMENT_UNKNOWN", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_DG", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_FILER", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_FILERVOL", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_FS", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_HKEY", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_HVOL", 6, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_LUN", 7, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_LVOL", 8, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_RAW", 9, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_SNAPNAME", 10, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_VG", 11, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_IGROUP", 12, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_FILE", 13, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_CLONEVOL", 14, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_NAME", 15, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_VALUE", 16, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_ELEMENT_MAXTYPE", 17, 0.0, nullptr, nullptr},
    // File-system types of the command record
    {SBLAPI_CONST_INT, "CMD_FSTYPE_UNKNOWN", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_FSTYPE_VXFS", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_FSTYPE_JFS", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_FSTYPE_UFS", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_FSTYPE_NFS", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_FSTYPE_MAXTYPE", 5, 0.0, nullptr, nullptr},
    // Volume-manager types of the command record
    {SBLAPI_CONST_INT, "CMD_VOLMGR_UNKNOWN", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_VOLMFR_VXVM", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_VOLMFR_LVM", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_VOLMGR_MAXTYPE", 3, 0.0, nullptr, nullptr},
    // Job request flags (bits)
    {SBLAPI_CONST_INT, "JOB_INPUT_SYNC_REQUEST", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "JOB_INPUT_REQUIRE_SOAP", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "JOB_INPUT_START_ASYNC_SERVER", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "JOB_INPUT_CLI_REQUEST", 8, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "JOB_INPUT_INTERNAL", 16, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "JOB_INPUT_KEEPALIVE", 32, 0.0, nullptr, nullptr},
    // Command record version
    {SBLAPI_CONST_INT, "CMD_INFO_MAJOR", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_INFO_MINOR", 27, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CMD_INFO_VERSION", 27, 0.0, nullptr, nullptr},
    // Data-path separator
    {SBLAPI_CONST_TEXT, "DATAPATH_SEPERATOR", 0, 0.0, "|", nullptr},
    // Disk-group states
    {SBLAPI_CONST_INT, "DG_STATE_ENABLED", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DG_STATE_DISABLED", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DG_STATE_ABSENT", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DG_STATE_UNKNOWN", 3, 0.0, nullptr, nullptr},
    // Host-volume states
    {SBLAPI_CONST_INT, "HOSTVOL_AVAIL", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "HOSTVOL_UNAVAIL", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "HOSTVOL_UNKNOWN_STATE", 2, 0.0, nullptr, nullptr},
    // Volume-manager capability ids
    {SBLAPI_CONST_INT, "eVmCanGetDgid", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmCanResetDgid", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmCanAdaptToResizedLun", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmCanAddLunToDiskGroup", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmCanFreezeDiskGroup", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmNeedsDeviceConfigInfoForDgIdReset", 6, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmCanAvoidResetDgIdIfNoConflict", 7, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmCanFabricateDg", 8, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmHasHostVolNameRestriction", 9, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmCanImportWithoutRename", 10, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmCanHaveCommonHostVolNamespace", 11, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmDgSupportMirroringLvol", 12, 0.0, nullptr, nullptr},
    // Volume-manager configuration-info capability id
    {SBLAPI_CONST_INT, "eVmConfigInfoSupportsNameChange", 1, 0.0, nullptr, nullptr},
    // Volume-manager property ids
    {SBLAPI_CONST_INT, "eVmMaxDiskGroupNameLen", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eVmMaxHostVolNameLen", 2, 0.0, nullptr, nullptr},
    // File-system capability ids
    {SBLAPI_CONST_INT, "eFsCanResizeMountedFs", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eFsCanResizeUnmountedFs", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eFsCanFreeze", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eFsCanCreate", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eFsSupportsId", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eFsCanConnect", 6, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eFsCannotFreezeRecursiveMounts", 7, 0.0, nullptr, nullptr},
    // OS capability ids
    {SBLAPI_CONST_INT, "eOsCanAvoidLunPrepare", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsCanKeepDeviceNames", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsCanTrustRescanLunsCompletion", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsCanHandleFilerFailover", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsCanSupportPersistentMountWithoutPartition", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsCanSupportSFRACCluster", 6, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsCanHaveStaleDeviceEntries", 7, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsCanHandleMultipleTransportsSimultaneously", 8, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsUsesProcScsiInterfaceForScanning", 9, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsCanHaveCyclicMultipathingDependency", 10, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsNeedRefreshLunInfo", 11, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsNeedDiscoveryBeforePerformingPELT", 12, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsNeedDiscoveryAfterLunDeletion", 13, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eOsNeedMpDeviceTranslation", 14, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eFsMountPointMultiLine", 15, 0.0, nullptr, nullptr},
    // Multipath capability ids
    {SBLAPI_CONST_INT, "eMpCanSafelyConfigureClones", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eMpNeedRescanAfterSingleLunRemoval", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eMpCanSupportPersistentMountWithUUId", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eMpNeedsAluaSupport", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eMpDatasetNeedOsDeviceList", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "eMpNeedsMpathDeviceForPrepPathRemoval", 6, 0.0, nullptr, nullptr},
    // Cluster capability id
    {SBLAPI_CONST_INT, "eClusterCanDoSharedOperation", 1, 0.0, nullptr, nullptr},
    // Port-name sizes
    {SBLAPI_CONST_INT, "WWPN_SIZE", 24, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "RAW_WWPN_SIZE", 17, 0.0, nullptr, nullptr},
    // Transport capability id
    {SBLAPI_CONST_INT, "eTransportCanHandleDroppedSessions", 1, 0.0, nullptr, nullptr},
    // Trace components
    {SBLAPI_CONST_INT, "CRBL_UNKNOWN_COMP", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_CLI", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_SBL", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_VM", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_VMLIB", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_FSLIB", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_OSLIB", 6, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_MPLIB", 7, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_CLUSTERLIB", 8, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_ASSTLIB", 9, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_DAEMON", 10, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_CLIENT", 11, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_KVAPI", 12, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_MAX_COMPONENT", 13, 0.0, nullptr, nullptr},
    // Configuration file path
    {SBLAPI_CONST_TEXT, "CRBL_CONFIG_FILE", 0, 0.0, "/opt/Tessaly/kelvane/kelvane.conf", nullptr},
    // Wildcards
    {SBLAPI_CONST_INT, "CRBL_ANY_LUN_ID", -1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_ANY_TARGET_ID", -1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_ALL_HBA_PORTS", -1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_UNLIMITED_LUN_IDS", -1, 0.0, nullptr, nullptr},
    // Snapshot directory
    {SBLAPI_CONST_TEXT, "SNAPSHOTDIR", 0, 0.0, "/.snapshot/", nullptr},
    // HBA types
    {SBLAPI_CONST_INT, "CRBL_HBA_FCP", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_HBA_ISCSI", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_HBA_DOWN", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_HBA_NUMTYPES", 3, 0.0, nullptr, nullptr},
    // Multipath table size
    {SBLAPI_CONST_INT, "MPTABSIZE", 15, 0.0, nullptr, nullptr},
    // LUN transports
    {SBLAPI_CONST_INT, "CRBL_LUN_FCP", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_LUN_ISCSI", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_LUN_FCP_ISCSI", 2, 0.0, nullptr, nullptr},
    // File-system kinds
    {SBLAPI_CONST_INT, "CRBL_FS_UNKNOWN", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_FS_NFS", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_FS_LUN", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_FS_NUMTYPES", 3, 0.0, nullptr, nullptr},
    // NFS access kinds
    {SBLAPI_CONST_INT, "CRBL_NFS_RO", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_NFS_RW", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_NFS_ROOT", 2, 0.0, nullptr, nullptr},
    // LUN id states
    {SBLAPI_CONST_INT, "CRBL_LUN_ID_READY", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_LUN_ID_IN_USE", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_LUN_ID_OS_PREP_NEEDED", 2, 0.0, nullptr, nullptr},
    // Daemon states
    {SBLAPI_CONST_INT, "DAEMON_INITIALIZING", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_RUNNING", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_STOPPING", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_FORCE_STOP", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_STOPPED", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_RESTART", 5, 0.0, nullptr, nullptr},
    // Command-line texts of the web-service command types
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DISCOVERY_GET_INFO", 0, 0.0,
     "KVAPI command discovery get info", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DISCOVERY_BASE_DEVICE", 0, 0.0,
     "KVAPI command discover base device", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DISCOVERY_DISK_GROUP", 0, 0.0,
     "KVAPI command discover disk group", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DISCOVERY_HOST_VOLUME", 0, 0.0,
     "KVAPI command discover host volume", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DISCOVERY_FILE_SYSTEM", 0, 0.0,
     "KVAPI command discover file system", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DISCOVERY_RESOURCE_LIST_INFO", 0, 0.0,
     "KVAPI command discover all the resources", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_SNAPSHOT_CONNECT", 0, 0.0,
     "KVAPI command to connect snapshot", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_SNAPSHOT_CREATE", 0, 0.0,
     "KVAPI command to create snapshot", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_SNAPSHOT_RESTORE", 0, 0.0,
     "KVAPI command to restore snapshot", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_PROVISION_CREATE_STORAGE", 0, 0.0,
     "KVAPI command to create storage", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_PROVISION_CAN_CREATE_STORAGE", 0, 0.0,
     "KVAPI command to determine host/filer capabilities before storage create", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_SNAPSHOT_DISCONNECT", 0, 0.0,
     "KVAPI command to disconnect snapshot", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO", 0, 0.0,
     "KVAPI command discover snapshots", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_CREATE", 0, 0.0,
     "KVAPI command create a new dataset", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_DELETE", 0, 0.0,
     "KVAPI command delete existing dataset", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_VSS_BACKUP_PREPARE", 0, 0.0,
     "KVAPI command prepare VSS backup", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_VSS_BACKUP_END", 0, 0.0,
     "KVAPI command end VSS backup", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_TRANSFERNOW", 0, 0.0,
     "KVAPI command dataset transfer now", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_METADATA_SET", 0, 0.0,
     "KVAPI command dataset set metadata", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_METADATA_GET", 0, 0.0,
     "KVAPI command dataset get metadata", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_METADATA_SET", 0, 0.0,
     "KVAPI command dataset set backup metadata", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_METADATA_GET", 0, 0.0,
     "KVAPI command dataset get backup metadata", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_MEMBER_ADD", 0, 0.0,
     "KVAPI command dataset add member", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_MEMBER_REMOVE", 0, 0.0,
     "KVAPI command dataset remove member", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_ADD", 0, 0.0, "KVAPI command backup add",
     nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_DELETE", 0, 0.0,
     "KVAPI command backup delete", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_RETENTION_CHANGE", 0, 0.0,
     "KVAPI command backup change retention type", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_CONFORMANCE_INITIATE", 0, 0.0,
     "KVAPI command conformance initiate", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_PROTECT", 0, 0.0, "KVAPI command protect dataset",
     nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_END", 0, 0.0,
     "KVAPI command dataset end backup", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_GET_INFO", 0, 0.0, "KVAPI command dataset get info",
     nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_START", 0, 0.0,
     "KVAPI command dataset backup start", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_STATUS", 0, 0.0,
     "KVAPI command dataset backup status", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_RESTORE", 0, 0.0, "KVAPI command dataset restore",
     nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_RESTORE_NEW_PATH", 0, 0.0,
     "KVAPI command dataset restore to new path", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE", 0, 0.0,
     "KVAPI command dataset backup snapshot create", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_LOCATION_GET", 0, 0.0,
     "KVAPI command dataset backup location get", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_PROTECTION_POLICY_GET", 0, 0.0,
     "KVAPI command dataset protection policy get", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_POLICY_ITER_END", 0, 0.0,
     "KVAPI command dataset policy iter end", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_POLICY_ITER_NEXT", 0, 0.0,
     "KVAPI command dataset policy iter next", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_POLICY_ITER_START", 0, 0.0,
     "KVAPI command dataset policy iter start", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET", 0, 0.0,
     "KVAPI command secondary retention info get", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_LIST_END", 0, 0.0,
     "KVAPI command dataset backup list end", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_LIST_NEXT", 0, 0.0,
     "KVAPI command dataset backup list next", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_LIST_START", 0, 0.0,
     "KVAPI command dataset backup list start", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_END", 0, 0.0,
     "KVAPI command backup version iter end", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT", 0, 0.0,
     "KVAPI command backup version iter next", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_START", 0, 0.0,
     "KVAPI command backup version iter start", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_MEMBER_ITER_END", 0, 0.0,
     "KVAPI command dataset member iter end", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_MEMBER_ITER_NEXT", 0, 0.0,
     "KVAPI command dataset member iter next", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_MEMBER_ITER_START", 0, 0.0,
     "KVAPI command dataset member iter start", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_BACKUP_CONNECT", 0, 0.0,
     "KVAPI command dataset backup connect", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_JOB_RESULT", 0, 0.0,
     "KVAPI command dataset job result", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_JOB_STATUS", 0, 0.0,
     "KVAPI command dataset job status", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_DATASET_PROTECTION_POLICY_SET", 0, 0.0,
     "KVAPI command dataset protection policy set", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_CLONE_SPLIT_START", 0, 0.0,
     "KVAPI command clone split start", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_CLONE_SPLIT_STOP", 0, 0.0, "KVAPI command clone split stop",
     nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_CLONE_SPLIT_ESTIMATE", 0, 0.0,
     "KVAPI command clone split estimate", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_CLONE_SPLIT_STATUS", 0, 0.0,
     "KVAPI command clone split status", nullptr},
    {SBLAPI_CONST_TEXT, "CMD_LINE_KVAPI_CLONE_SPLIT_RESULT", 0, 0.0,
     "KVAPI command clone split result", nullptr},
    // Three-valued flags
    {SBLAPI_CONST_INT, "CRBL_FBOOL_FALSE", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_FBOOL_TRUE", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_FBOOL_UNDECIDED", 2, 0.0, nullptr, nullptr},
    // Transport flags (bits)
    {SBLAPI_CONST_INT, "CRBL_FCP_FLAG", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_ISCSI_FLAG", 2, 0.0, nullptr, nullptr},
    // Log kinds
    {SBLAPI_CONST_INT, "CRBL_TRACE", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_AUDIT", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_RECOVER", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_DAEMON_TRACE", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_CLIENT_TRACE", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_DAEMON_HEARTBEAT_TRACE", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_LOGMAX", 6, 0.0, nullptr, nullptr},
    // Trace levels
    {SBLAPI_CONST_INT, "CRBL_UNKNOWN_LOGLEVEL", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_FATALERROR_LEVEL", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_ADMINERROR_LEVEL", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_COMMANDERROR_LEVEL", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_WARNING_LEVEL", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_INFO_LEVEL", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_VERBOSE_LEVEL", 6, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_DEBUG_LEVEL", 7, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "CRBL_MAX_LOGLEVEL", 8, 0.0, nullptr, nullptr},
    // Storage-layer trace sub-components
    {SBLAPI_CONST_INT, "SBL_SBL", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_TEST", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_API", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_SBLDATABANK", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_MEMORIZABLE", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_COMMON", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_OPERATION", 6, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_SNAPSHOT", 7, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FILESPEC", 8, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FS_FILE", 9, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FILESYSTEM", 10, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_HOSTVOLUME", 11, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_DISKGROUP", 12, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_OBSOLETE1", 13, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_METADEV", 14, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_VIZIZ", 15, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_PHYS_DEV", 16, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FILER", 17, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FILERQUILLON", 18, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_HOST", 19, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FILERVOLUME", 20, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_IGROUP", 21, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_HOSTHBAPORT", 22, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_QTREE", 23, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_PARSENAMES", 24, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_SNAPSHOTTOC", 25, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_ASSISTANTS", 26, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_SCSIDEV", 27, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_RBAC", 28, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_NAMEGENERATOR", 29, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FFILE", 30, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FDIR", 31, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_HOSTFILE", 32, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_SG", 33, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_SEP", 34, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_OWM", 35, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_OWMRBAC", 36, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_JOB", 37, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_SOAP", 38, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_CLIENT", 39, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_VIRTUAL", 40, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FILERQUILLONCLASSIC", 41, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FILERQUILLONHOLMRACK", 42, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "SBL_FILERQUILLONCSERVER", 43, 0.0, nullptr, nullptr},
    // Daemon trace sub-components
    {SBLAPI_CONST_INT, "DAEMON_JOB", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_SOAP", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_CONFIG", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_SBL_API", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "DAEMON_HEARTBEAT", 4, 0.0, nullptr, nullptr},
    // Web-service trace sub-components
    {SBLAPI_CONST_INT, "KVAPI_ADMIN", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DATASET", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_DISCOVERY", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_PROVISION", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_SNAPREMOTE", 4, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_SNAPSHOT", 5, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "KVAPI_CLONE_SPLIT", 6, 0.0, nullptr, nullptr},
    // Time formats
    {SBLAPI_CONST_INT, "TIME_FORMAT_LONG", 0, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "TIME_FORMAT_TIME_DATE", 1, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "TIME_FORMAT_TIME", 2, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "TIME_FORMAT_DATE_TIME", 3, 0.0, nullptr, nullptr},
    {SBLAPI_CONST_INT, "TIME_FORMAT_NEW_DATE_TIME", 4, 0.0, nullptr, nullptr},
};

// Creates a scalar for each entry and locks it, so that $sblapic::CMD_TYPE_MAX reads 105 and an
// attempt to assign to it raises an error.
void installConstants(pTHX) {
    for (const Constant& constant : g_constants) {
        // The longest name in the table has 51 characters; with the 9 of "sblapic::" and the
        // closing null it needs 61 bytes.
        char name[96];
        snprintf(name, sizeof name, "sblapic::%s", constant.name);
        SV* sv = get_sv(name, GV_ADD | GV_ADDMULTI);
        // Without this test the assignment below would meet a scalar locked by the earlier boot
        // and write to a read-only value.
        if (SvREADONLY(sv)) continue;  // booted before in this interpreter
        if (constant.kind == SBLAPI_CONST_TEXT)
            sv_setpv(sv, constant.text);
        else
            sv_setiv(sv, constant.integer);
        // Has to be the last step, after the value is in place. The flag is at the same time the
        // mark that the test above looks for.
        SvREADONLY_on(sv);
    }
}

// ---------------------------------------------------------------------------------------------
// Boot

struct Function {
    // Without the package, which the boot adds. The module Crbl/sblapi.pm refers to the subs by
    // these names, so renaming one breaks its alias.
    const char* name;
    XSUBADDR_t xsub;
};

// Lists the subs that have a body of their own; the calls without arguments come from g_plainCalls
// instead. The credential macro brings its entries with a closing comma, so none is written after
// it. A sub that is defined above but missing here stays unknown to scripts.
const Function g_functions[] = {
    {"crbl_command", xs_crbl_command},
    KVBIND_CREDENTIAL_FUNCTIONS{"sbltest_set_verbosity", xs_sbltest_set_verbosity},
    {"sbltest_example", xs_sbltest_example},
    {"sbltest_readStocFile", xs_sbltest_readStocFile},
    {"sbltest_discoverMetaDevices", xs_sbltest_discoverMetaDevices},
    {"sbltest_getPhysicalDeviceSoftPtrList", xs_sbltest_getPhysicalDeviceSoftPtrList},
    {"sbltest_diskGroupProvisioning", xs_sbltest_diskGroupProvisioning},
    {"sbltest_hostVolumeProvisioning", xs_sbltest_hostVolumeProvisioning},
    {"sbltest_fileSystemProvisioning", xs_sbltest_fileSystemProvisioning},
    {"sbltest_detectDiskGroupIdConflict", xs_sbltest_detectDiskGroupIdConflict},
    {"sbltest_lunCreate", xs_sbltest_lunCreate},
    {"sbltest_lunBasicOps", xs_sbltest_lunBasicOps},
    {"sbltest_igroupBasicOps", xs_sbltest_igroupBasicOps},
    {"sbltest_igroupHighLevelOps", xs_sbltest_igroupHighLevelOps},
    {"sbltest_igroupListOps", xs_sbltest_igroupListOps},
    {"sbltest_nameGenerator", xs_sbltest_nameGenerator},
    {"sbltest_fileOps", xs_sbltest_fileOps},
    {"sbltest_prepareLunsForUse", xs_sbltest_prepareLunsForUse},
    {"sbltest_diskGroupResizing", xs_sbltest_diskGroupResizing},
    {"CrblTrace", xs_CrblTrace},
    {"VCrblTrace", xs_VCrblTrace},
    {"CrblAuditBegin", xs_CrblAuditBegin},
    {"CrblAuditComplete", xs_CrblAuditComplete},
    {"CrblRecoveryLog", xs_CrblRecoveryLog},
    {"CrblRotateLogs", xs_CrblRotateLogs},
    {"CrblDebug", xs_CrblDebug},
    {"formatTimeEx", xs_formatTimeEx},
    {"formatTime", xs_formatTime},
    {"getTimeStampEx", xs_getTimeStampEx},
    {"CrblRenameLog", xs_CrblRenameLog},
    {"new_job_input", xs_new_job_input},
    {"delete_job_input", xs_delete_job_input},
    {"job_input_cmd_type_set", xs_job_input_cmd_type_set},
    {"job_input_cmd_type_get", xs_job_input_cmd_type_get},
    {"job_input_in_arg_set", xs_job_input_in_arg_set},
    {"job_input_in_arg_get", xs_job_input_in_arg_get},
    {"job_input_free_inarg_set", xs_job_input_free_inarg_set},
    {"job_input_free_inarg_get", xs_job_input_free_inarg_get},
    {"job_input_out_arg_set", xs_job_input_out_arg_set},
    {"job_input_out_arg_get", xs_job_input_out_arg_get},
    {"job_input_free_outarg_set", xs_job_input_free_outarg_set},
    {"job_input_free_outarg_get", xs_job_input_free_outarg_get},
    {"job_input_flag_set", xs_job_input_flag_set},
    {"job_input_flag_get", xs_job_input_flag_get},
};

}  // namespace

// Installs the package in the running interpreter. The parameter name my_perl is required, since
// aTHX_ expands to it. A repeated boot is provided for: the types carry a once-only flag, tied
// variables and locked constants are passed over, and the subs are simply defined again.
extern "C" void boot_sblapi(PerlInterpreter* my_perl, CV* cv) {
    PERL_UNUSED_ARG(cv);
    dXSARGS;
    PERL_UNUSED_VAR(items);
    // Comes first, so that the type table is ready before the variables create a pointer object of
    // T_TEXT_TABLE and before a script can call a sub that converts pointers.
    registerTypes();
    for (const Function& function : g_functions) {
        // After the 9 characters of "sblapic::" there is room for 86 more and the closing null;
        // snprintf would cut a longer name without a message. The name is entered into the symbol
        // table, so the buffer is free again after newXS.
        char name[96];
        snprintf(name, sizeof name, "sblapic::%s", function.name);
        newXS(name, function.xsub, kFile);
    }
    for (const PlainCall& call : g_plainCalls) {
        char name[96];
        snprintf(name, sizeof name, "sblapic::%s", call.name);
        // Seven names share the one body xs_plain_call, so each newXS result gets its table entry
        // attached before a script can call it.
        CV* sub = newXS(name, xs_plain_call, kFile);
        // The slot is an untyped, writable pointer, hence the cast; xs_plain_call reads it back as
        // a pointer to const and does not change the entry.
        CvXSUBANY(sub).any_ptr = const_cast<PlainCall*>(&call);
    }
    createVariables(aTHX);
    installConstants(aTHX);
    // The true value is the result of the boot call in the loading module.
    XSRETURN_YES;
}
