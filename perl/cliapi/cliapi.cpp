// Script binding of the command-line client: the native package cliapic that the module
// Crbl/cliapi.pm boots.
//
// The boot installs the command entry crbl_command_cli (option hash to command record, then
// the daemon dispatch), direct access to the credential store and the configuration library,
// six variables tied to process globals and the read-only constants of command types, element
// kinds and record layout. It is built on the machinery the storage layer's binding uses
// (perl/binding_support.h): the same exact-text errors, pointer objects and conversions.
//
// Every call arrives on the interpreter's one thread; nothing here locks.
#include "perl/cliapi/cliapi.h"

#include "cli/kelvane/daemon_protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/kelvane/cli_command_info.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwcipher.h"
#include "sbl/core/pwfile.h"

// The interpreter's headers come last: their macros rename members of the headers above.
#include "perl/binding_support.h"

using namespace kvbind;

namespace {

// Given to newXS in boot_cliapi as the source file of the installed subs. The interpreter keeps
// the pointer and makes no copy, so the text has to live in static storage.
const char kFile[] = "perl/cliapi/cliapi.cpp";

// ---------------------------------------------------------------------------------------------
// Pointer types

PointerType g_types[] = {
    {"_p_FILE", "_p_FILE", {}, 0},
    {"_p_command_info", "_p_command_info", {}, 0},
    {"_p_p_p_appliance_info", "_p_p_p_appliance_info", {}, 0},
    {"_p_p_p_datapath_info", "_p_p_p_datapath_info", {}, 0},
    {"_p_p_p_migrationpath_info", "_p_p_p_migrationpath_info", {}, 0},
    {"_p_p_char", "_p_p_char", {}, 0},
    {"_p_p_p_char", "_p_p_p_char", {}, 0},
};
// Handed to registerTypes by address together with g_types, so that the fact that the table has
// been entered outlives a single boot.
bool g_typesRegistered = false;

// Positions in g_types, so the two lists must stay in the same order. The assertion below compares
// only their lengths: two entries swapped in one list would still compile, and config_dump_stream,
// which takes g_types[T_FILE], would then accept the wrong class of pointer.
enum TypeIndex {
    T_FILE,
    T_COMMAND_INFO,
    T_APPLIANCE_LIST,
    T_DATAPATH_LIST,
    T_MIGRATIONPATH_LIST,
    T_TEXT,
    T_TEXT_LIST,
};
// T_TEXT_LIST is the last index, 6, so the table must hold 7 entries. A type appended after it has
// to take over its place in this check.
static_assert(sizeof g_types / sizeof g_types[0] == T_TEXT_LIST + 1);

// ---------------------------------------------------------------------------------------------
// Command entry

// clang-format off
#define CLIAPI_WORD_KEYS(X)                                                                  \
    X(force) X(full) X(quiet) X(verbose) X(owm) X(cserver) X(viadmin) X(mgmtpath)            \
    X(migratepath) X(noprompt) X(shrink) X(addlun) X(autoexpand) X(autorename) X(all)        \
    X(devices) X(cli_debug) X(reserve) X(noreserve) X(persist) X(nopersist) X(nolvm)         \
    X(nofilerfence) X(readonly) X(unrelated) X(capabilities) X(onenode) X(status) X(split)   \
    X(result) X(remote) X(local) X(propagate) X(protect) X(suspend) X(shared) X(standalone)  \
    X(dump) X(dumpall) X(lunclone) X(volclone)
// destfv has no key: it travels empty.
#define CLIAPI_TEXT_KEYS(X)                                                                  \
    X(fstype) X(fsopts) X(volmgr) X(date) X(filename) X(user) X(password) X(cmd_line)        \
    X(eptid) X(mntopts) X(devicetype) X(vmtype) X(clone) X(prefixfv) X(vbbs)                 \
    X(dn) X(dd) X(an) X(as) X(av) X(ap) X(sap) X(dap) X(systemname) X(systemvol) X(bv)       \
    X(bi) X(pn) X(md) X(job) X(s) X(bd) X(rt) X(fv)
// Kept apart from the word keys because those are cut to 32 bits: a value of 4294967296 would
// arrive as 0 there. These go through toSize instead.
#define CLIAPI_SIZE_KEYS(X) X(dgsize) X(delta) X(lunsize) X(count) X(hba) X(targetid)
// clang-format on

char g_emptyText[1] = {'\0'};

// The text of an option-hash value; an undefined value gives the empty text. Borrowed: the
// script still holds the hash while the command runs.
char* recordText(pTHX_ SV* sv) {
    // Get magic is not run here, so the caller must have run it; the name loop in fillRecord does
    // so just before its call. The shared empty text is a writable array because the record's text
    // fields are plain char pointers.
    if (!SvOK(sv)) return g_emptyText;
    // The pointer leads into the scalar's own string, and a number is first given a text form
    // inside the scalar. The length is dropped, so a reader of the record sees the text only up to
    // its first null byte.
    return SvPV_nomg_nolen(sv);
}

// Fills the record from the option hash; raises the conversion faults.
void fillRecord(pTHX_ HV* hash, cli_command_info* record) {
    // The streams are the process's own. None of the key lists contains these four field names, so
    // the option hash cannot replace them.
    record->output = stdout;
    record->errors = stderr;
    record->input_func = stdin;
    record->input_func_arg = stdin;
    SV* value = fetchKey(aTHX_ hash, "version");
    // Without the key, version stays at the 0 that the caller's memset left.
    if (value != nullptr) record->version = static_cast<int32_t>(SvIV_nomg(value));
// One name serves as hash key and as record field: X(force) becomes fetchKey(hash, "force")
// followed by an assignment to record->force. The three macros share the local variable value, and
// a key the hash lacks leaves its field at zero or null.
#define CLIAPI_SET_WORD(field)                             \
    if ((value = fetchKey(aTHX_ hash, #field)) != nullptr) \
        record->field = static_cast<int32_t>(SvIV_nomg(value));
// The record tells two cases apart here: a key that is absent leaves a null pointer, while a key
// present with an undefined value gives the empty text.
#define CLIAPI_SET_TEXT(field) \
    if ((value = fetchKey(aTHX_ hash, #field)) != nullptr) record->field = recordText(aTHX_ value);
#define CLIAPI_SET_SIZE(field) \
    if ((value = fetchKey(aTHX_ hash, #field)) != nullptr) record->field = toSize(aTHX_ value);
    // A hash key that stands in none of the lists is passed over without a message, so a new
    // option reaches the record only once its name is in the list of its kind. The lists share no
    // name; their order decides merely which value is converted first, and so which conversion
    // fault is raised when several values are bad.
    CLIAPI_WORD_KEYS(CLIAPI_SET_WORD)
    CLIAPI_TEXT_KEYS(CLIAPI_SET_TEXT)
    CLIAPI_SIZE_KEYS(CLIAPI_SET_SIZE)
#undef CLIAPI_SET_WORD
#undef CLIAPI_SET_TEXT
#undef CLIAPI_SET_SIZE

    value = fetchKey(aTHX_ hash, "cmd_elements");
    // The key is mandatory even for a command without elements; such a command passes an empty
    // array. SvROK has to be tested before SvRV, which may only be applied to a reference.
    if (value == nullptr || !SvROK(value) || SvTYPE(SvRV(value)) != SVt_PVAV)
        dieText(aTHX_ "Expected array reference for cmd_elements\n");
    AV* elements = reinterpret_cast<AV*>(SvRV(value));
    // The array position is the element type: item i fills cmd_elements[i]. Items from
    // CMD_ELEMENT_MAXTYPE on are not looked at, which also keeps the index inside the record's
    // array, and positions the script left out keep their zeroed lists.
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; i++) {
        // With 0 as last argument av_fetch creates nothing: a hole or a position past the end
        // answers null, and the script's array stays as it was.
        SV** slot = av_fetch(elements, i, 0);
        if (slot == nullptr) continue;
        SV* item = *slot;
        SvGETMAGIC(item);
        // An undefined or plain item counts as no list of this type. Only a reference to something
        // other than a hash is treated as a mistake and raises an error.
        if (!SvOK(item) || !SvROK(item)) continue;
        if (SvTYPE(SvRV(item)) != SVt_PVHV) dieText(aTHX_ "Expected hash reference in array\n");
        HV* entry = reinterpret_cast<HV*>(SvRV(item));
        cli_command_info::cmd_element& list = record->cmd_elements[i];
        SV* type = fetchKey(aTHX_ entry, "type");
        // The type is stored as the script gave it and is not compared with the position i, which
        // alone decides where the list goes.
        list.type = type != nullptr ? static_cast<int32_t>(SvIV_nomg(type)) : 0;
        SV* names = fetchKey(aTHX_ entry, "names");
        // An entry that exists must bring its names. An empty array passes this test and is left
        // out below, but a missing key raises the error.
        if (names == nullptr || !SvROK(names) || SvTYPE(SvRV(names)) != SVt_PVAV)
            dieText(aTHX_ "Expected namearray\n");
        AV* nameArray = reinterpret_cast<AV*>(SvRV(names));
        // av_top_index gives the highest index, -1 for an empty array, so count is then 0 and the
        // list keeps its null names and zero count.
        SSize_t count = av_top_index(nameArray) + 1;
        if (count <= 0) continue;
        // Room for exactly count pointers, with no closing null entry: whoever reads the list has
        // to go by count. The storage layer's binding, in contrast, adds a closing null to its
        // lists.
        list.names =
            static_cast<char**>(mortalBuffer(aTHX_ static_cast<size_t>(count) * sizeof(char*)));
        memset(static_cast<void*>(list.names), 0, static_cast<size_t>(count) * sizeof(char*));
        list.count = static_cast<int32_t>(count);
        // For names set at positions 0 and 2 only, count is 3 and names[1] stays null from the
        // memset. Had position 1 been assigned undef, it would hold the empty text instead.
        for (SSize_t j = 0; j < count; j++) {
            SV** name = av_fetch(nameArray, j, 0);
            if (name == nullptr) continue;  // a position never assigned stays absent
            SvGETMAGIC(*name);
            list.names[j] = recordText(aTHX_ * name);
        }
    }
}

// Checks the two arguments, builds a zeroed record, lets fillRecord convert the hash into it and
// answers the status of the dispatch. A fault in the arguments ends the call as a script exception
// before anything is dispatched; a failed command comes back as a number.
XS_INTERNAL(xs_crbl_command_cli) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: crbl_command_cli(cmd_type,cmd_info);");
    int cmdType = toInt(aTHX_ ST(0));
    SV* infoRef = ST(1);
    SvGETMAGIC(infoRef);
    if (!SvROK(infoRef) || SvTYPE(SvRV(infoRef)) != SVt_PVHV)
        dieText(aTHX_ "Expected hash reference\n");
    HV* hash = reinterpret_cast<HV*>(SvRV(infoRef));

    // The record and its name arrays are mortal: released when the calling statement ends,
    // also when a conversion fault raises an error half-way.
    auto* record = static_cast<cli_command_info*>(mortalBuffer(aTHX_ sizeof(cli_command_info)));
    // Has to come before fillRecord, which writes only the fields whose keys exist and relies on
    // the others being zero or null.
    memset(static_cast<void*>(record), 0, sizeof(cli_command_info));
    fillRecord(aTHX_ hash, record);
    // The record is mortal and its texts belong to the script's hash, so the function called here
    // must not keep the record or pointers out of it after it returns.
    int status = crbl_command_cli_dispatch(cmdType, record);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

// ---------------------------------------------------------------------------------------------
// Credential store

// An undefined name is refused with the call's usage text, as the client's scripts expect.
constexpr bool kRefusesUndefinedNames = true;
#include "perl/binding_credentials.h"

// ---------------------------------------------------------------------------------------------
// Configuration library

// Getters of one setting name that answer a library text (copied, never released).
#define CLIAPI_CONFIG_TEXT(function)                                   \
    XS_INTERNAL(xs_##function) {                                       \
        dXSARGS;                                                       \
        KVBIND_ARGS(1, "Usage: " #function "(name);");                 \
        const char* name = toText(aTHX_ ST(0));                        \
        const char* text = name != nullptr ? function(name) : nullptr; \
        ST(0) = newTextResult(aTHX_ text);                             \
        XSRETURN(1);                                                   \
    }
// Each use defines one sub, here xs_config_get_string with the usage text "Usage:
// config_get_string(name);". A null name does not reach the library; a null text is passed to
// newTextResult in its place.
CLIAPI_CONFIG_TEXT(config_get_string)
CLIAPI_CONFIG_TEXT(config_get_string_lwr)
#undef CLIAPI_CONFIG_TEXT

#define CLIAPI_CONFIG_INT(function)                       \
    XS_INTERNAL(xs_##function) {                          \
        dXSARGS;                                          \
        KVBIND_ARGS(1, "Usage: " #function "(name);");    \
        const char* name = toText(aTHX_ ST(0));           \
        int value = name != nullptr ? function(name) : 0; \
        ST(0) = sv_2mortal(newSViv(value));               \
        XSRETURN(1);                                      \
    }
CLIAPI_CONFIG_INT(config_get_int)
CLIAPI_CONFIG_INT(config_is_set)
#undef CLIAPI_CONFIG_INT

XS_INTERNAL(xs_config_build_string) {
    dXSARGS;
    KVBIND_ARGS(0, "Usage: config_build_string();");
    // The sub takes no arguments, so the stack need not have a free slot for the result. The subs
    // that take arguments put their result into an argument's slot.
    EXTEND(SP, 1);
    ST(0) = newTextResult(aTHX_ config_build_string());
    XSRETURN(1);
}

XS_INTERNAL(xs_config_init) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: config_init(xmlFile,config_file);");
    const char* xmlFile = toText(aTHX_ ST(0));
    const char* configFile = toText(aTHX_ ST(1));
    // The result is one character whose code is 1 or 0, not a digit. Perl counts even a string
    // holding the zero character as true, so a script has to compare the character code rather
    // than test the value directly.
    char result = static_cast<char>(config_init(xmlFile, configFile) ? 1 : 0);
    ST(0) = sv_2mortal(newSVpvn(&result, 1));
    XSRETURN(1);
}

XS_INTERNAL(xs_config_set_environment) {
    dXSARGS;
    KVBIND_ARGS(0, "Usage: config_set_environment();");
    config_set_environment();
    XSRETURN_EMPTY;
}

XS_INTERNAL(xs_config_deinit) {
    dXSARGS;
    KVBIND_ARGS(0, "Usage: config_deinit();");
    config_deinit();
    XSRETURN_EMPTY;
}

XS_INTERNAL(xs_config_dump) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: config_dump(headerFileName,filename);");
    const char* header = toText(aTHX_ ST(0));
    const char* file = toText(aTHX_ ST(1));
    // Without an output file nothing is dumped and no error is raised. A null header name is
    // passed on to the library as it is.
    if (file != nullptr) config_dump(header, file);
    XSRETURN_EMPTY;
}

XS_INTERNAL(xs_config_dump_stream) {
    dXSARGS;
    KVBIND_ARGS(2, "Usage: config_dump_stream(headerFileName,stream);");
    const char* header = toText(aTHX_ ST(0));
    void* stream = nullptr;
    // The class of the pointer is checked before the cast to FILE* below, since a pointer object
    // of another type would otherwise be used as a stream. The 2 is the argument's position,
    // counted from one, for the error text.
    if (!toPointer(aTHX_ ST(1), &stream, &g_types[T_FILE]))
        dieTypeError(aTHX_ 2, "config_dump_stream", "_p_FILE");
    // A null stream passes the type check and makes the call do nothing.
    if (stream != nullptr) config_dump_stream(header, static_cast<FILE*>(stream));
    XSRETURN_EMPTY;
}

// ---------------------------------------------------------------------------------------------
// Variables and constants

Variable g_variables[] = {
    {"g_traceEnabled", &g_traceEnabled, nullptr, nullptr},
    {"g_traceLevel", &g_traceLevel, nullptr, nullptr},
    {"g_ostype", &g_ostype, nullptr, nullptr},
    {"g_deferredLogicalVolumeStart", &g_deferredLogicalVolumeStart, nullptr, nullptr},
    {"g_disableOsStackClearance", &g_disableOsStackClearance, nullptr, nullptr},
    {"g_productVersion", nullptr, &g_productVersion, nullptr},
};

// The script's name and the value come from the same native identifier, so these numbers follow
// the headers by themselves. The null text marks the entry as an integer.
#define CLIAPI_INT(name) \
    { #name, name, nullptr }
const Constant g_constants[] = {
    CLIAPI_INT(OS_UNKNOWN),
    CLIAPI_INT(OS_AIX),
    CLIAPI_INT(OS_HPUX),
    CLIAPI_INT(OS_LINUX),
    CLIAPI_INT(OS_SOLARIS),
    CLIAPI_INT(CMD_UNKNOWN),
    CLIAPI_INT(SNAP_SHOW),
    CLIAPI_INT(SNAP_CREATE),
    CLIAPI_INT(SNAP_DELETE),
    CLIAPI_INT(SNAP_RENAME),
    CLIAPI_INT(SNAP_CONNECT),
    CLIAPI_INT(SNAP_DISCONNECT),
    CLIAPI_INT(SNAP_RESTORE),
    CLIAPI_INT(STORAGE_SHOW),
    CLIAPI_INT(STORAGE_CREATE),
    CLIAPI_INT(STORAGE_DELETE),
    CLIAPI_INT(STORAGE_RESIZE),
    CLIAPI_INT(STORAGE_CONNECT),
    CLIAPI_INT(STORAGE_DISCONNECT),
    CLIAPI_INT(CONFIG_MIGRATE_SET),
    CLIAPI_INT(CONFIG_MIGRATE_DELETE),
    CLIAPI_INT(CONFIG_MIGRATE_LIST),
    CLIAPI_INT(CONFIG_SHOW),
    CLIAPI_INT(CONFIG_LIST),
    CLIAPI_INT(CONFIG_AUTH_SET),
    CLIAPI_INT(CONFIG_AUTH_DEL),
    CLIAPI_INT(CONFIG_ACCESS_SHOW),
    CLIAPI_INT(CONFIG_PREPARE_LUNS),
    CLIAPI_INT(CONFIG_CHECK_LUNS),
    CLIAPI_INT(CONFIG_CHECK_CLUSTER),
    CLIAPI_INT(HOST_CONNECT),
    CLIAPI_INT(HOST_DISCONNECT),
    CLIAPI_INT(PORTSET_ADD),
    CLIAPI_INT(PORTSET_LIST),
    CLIAPI_INT(PORTSET_DELETE),
    CLIAPI_INT(DATASET_RENAME),
    CLIAPI_INT(DATASET_CHANGEHOSTNAME),
    CLIAPI_INT(DATASET_CHANGEVOLUMENAME),
    CLIAPI_INT(IGROUP_ADD),
    CLIAPI_INT(IGROUP_DELETE),
    CLIAPI_INT(IGROUP_LIST),
    CLIAPI_INT(INIT_ASSISTANTS),
    CLIAPI_INT(CMD_TYPE_MAX),
    CLIAPI_INT(KVAPI_DATASET_CREATE),
    CLIAPI_INT(KVAPI_DATASET_DELETE),
    CLIAPI_INT(KVAPI_DATASET_PROTECTION_POLICY_GET),
    CLIAPI_INT(KVAPI_DATASET_PROTECTION_POLICY_SET),
    CLIAPI_INT(KVAPI_DATASET_MEMBER_ADD),
    CLIAPI_INT(KVAPI_DATASET_MEMBER_REMOVE),
    CLIAPI_INT(KVAPI_DATASET_METADATA_GET),
    CLIAPI_INT(KVAPI_DATASET_METADATA_SET),
    CLIAPI_INT(KVAPI_DATASET_BACKUP_METADATA_GET),
    CLIAPI_INT(KVAPI_DATASET_BACKUP_METADATA_SET),
    CLIAPI_INT(KVAPI_DATASET_JOB_RESULT),
    CLIAPI_INT(KVAPI_DATASET_JOB_STATUS),
    CLIAPI_INT(KVAPI_DATASET_BACKUP_DELETE),
    CLIAPI_INT(KVAPI_DATASET_BACKUP_ADD),
    CLIAPI_INT(KVAPI_DATASET_BACKUP_START),
    CLIAPI_INT(KVAPI_DATASET_BACKUP_RETENTION_CHANGE),
    CLIAPI_INT(KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE),
    CLIAPI_INT(KVAPI_DATASET_TRANSFERNOW),
    CLIAPI_INT(KVAPI_DATASET_RESTORE),
    CLIAPI_INT(KVAPI_DATASET_BACKUP_CONNECT),
    CLIAPI_INT(KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET),
    CLIAPI_INT(KVAPI_DATASET_CONFORMANCE_INITIATE),
    CLIAPI_INT(KVAPI_DATASET_PROTECT),
    CLIAPI_INT(KVAPI_DATASET_GET_INFO),
    CLIAPI_INT(CLI_DATASET_GET_POLICIES),
    CLIAPI_INT(CLI_DATASET_LIST_MEMBERS),
    CLIAPI_INT(CLI_DATASET_BACKUP_LIST),
    CLIAPI_INT(CLI_DATASET_BACKUP_VERSION_CONVERT),
    CLIAPI_INT(CLI_DATASET_GET_BACKUP_INFO),
    CLIAPI_INT(KVAPI_CLONE_SPLIT_START),
    CLIAPI_INT(KVAPI_CLONE_SPLIT_STOP),
    CLIAPI_INT(KVAPI_CLONE_SPLIT_ESTIMATE),
    CLIAPI_INT(KVAPI_CLONE_SPLIT_STATUS),
    CLIAPI_INT(KVAPI_CLONE_SPLIT_RESULT),
    CLIAPI_INT(CMD_ELEMENT_UNKNOWN),
    CLIAPI_INT(CMD_ELEMENT_DG),
    CLIAPI_INT(CMD_ELEMENT_FILER),
    CLIAPI_INT(CMD_ELEMENT_FILERVOL),
    CLIAPI_INT(CMD_ELEMENT_FS),
    CLIAPI_INT(CMD_ELEMENT_HKEY),
    CLIAPI_INT(CMD_ELEMENT_HVOL),
    CLIAPI_INT(CMD_ELEMENT_LUN),
    CLIAPI_INT(CMD_ELEMENT_LVOL),
    CLIAPI_INT(CMD_ELEMENT_RAW),
    CLIAPI_INT(CMD_ELEMENT_SNAPNAME),
    CLIAPI_INT(CMD_ELEMENT_VG),
    CLIAPI_INT(CMD_ELEMENT_IGROUP),
    CLIAPI_INT(CMD_ELEMENT_FILE),
    CLIAPI_INT(CMD_ELEMENT_CLONEVOL),
    CLIAPI_INT(CMD_ELEMENT_NAME),
    CLIAPI_INT(CMD_ELEMENT_VALUE),
    CLIAPI_INT(CMD_ELEMENT_MAXTYPE),
    CLIAPI_INT(CMD_FSTYPE_UNKNOWN),
    CLIAPI_INT(CMD_FSTYPE_VXFS),
    CLIAPI_INT(CMD_FSTYPE_JFS),
    CLIAPI_INT(CMD_FSTYPE_UFS),
    CLIAPI_INT(CMD_FSTYPE_NFS),
    CLIAPI_INT(CMD_FSTYPE_MAXTYPE),
    CLIAPI_INT(CMD_VOLMGR_UNKNOWN),
    CLIAPI_INT(CMD_VOLMFR_VXVM),
    CLIAPI_INT(CMD_VOLMFR_LVM),
    CLIAPI_INT(CMD_VOLMGR_MAXTYPE),
    CLIAPI_INT(CMD_INFO_MAJOR),
    CLIAPI_INT(CMD_INFO_MINOR),
    CLIAPI_INT(CMD_INFO_VERSION),
    {"DATAPATH_SEPERATOR", 0, DATAPATH_SEPERATOR},
};
#undef CLIAPI_INT
// 108 integers and the one text, DATAPATH_SEPERATOR. The count catches an entry lost or added by
// accident and must be changed with the table.
static_assert(sizeof g_constants / sizeof g_constants[0] == 109);

struct Function {
    const char* name;
    XSUBADDR_t xsub;
};

// The names carry no package; boot_cliapi puts "cliapic::" before them.
// KVBIND_CREDENTIAL_FUNCTIONS expands to whole entries with their own closing comma, which is why
// none follows it.
const Function g_functions[] = {
    {"crbl_command_cli", xs_crbl_command_cli},
    KVBIND_CREDENTIAL_FUNCTIONS{"config_get_int", xs_config_get_int},
    {"config_get_string", xs_config_get_string},
    {"config_get_string_lwr", xs_config_get_string_lwr},
    {"config_is_set", xs_config_is_set},
    {"config_build_string", xs_config_build_string},
    {"config_init", xs_config_init},
    {"config_set_environment", xs_config_set_environment},
    {"config_deinit", xs_config_deinit},
    {"config_dump", xs_config_dump},
    {"config_dump_stream", xs_config_dump_stream},
};
// 11 entries are written out above, so the credential macro has to supply the other 19.
static_assert(sizeof g_functions / sizeof g_functions[0] == 30);

}  // namespace

// The command dispatch crbl_command_cli hands a finished record to; the client's
// send_command_to_daemon unless a program sets another (the binding's tests do).
int (*crbl_command_cli_target)(int, cli_command_info*) = nullptr;

// The target is looked up on each call, so setting it or clearing it takes effect with the next
// command.
int crbl_command_cli_dispatch(int type, cli_command_info* info) {
    if (crbl_command_cli_target != nullptr) return crbl_command_cli_target(type, info);
    return send_command_to_daemon(type, info);
}

// The first parameter has to be called my_perl, because the interpreter's macro aTHX_ expands to
// that name. Types, subs, variables and constants are installed in turn, and the true result tells
// the loading module that the boot went through.
extern "C" void boot_cliapi(PerlInterpreter* my_perl, CV* cv) {
    PERL_UNUSED_ARG(cv);
    dXSARGS;
    PERL_UNUSED_VAR(items);
    registerTypes(g_types, sizeof g_types / sizeof g_types[0], &g_typesRegistered);
    for (const Function& function : g_functions) {
        // "cliapic::" takes 9 characters, which leaves 86 for the name and one for the closing
        // null. A longer name would be cut by snprintf without a message. The buffer may be reused
        // in the next round because newXS enters the name into the symbol table.
        char name[96];
        snprintf(name, sizeof name, "cliapic::%s", function.name);
        newXS(name, function.xsub, kFile);
    }
    createVariables(aTHX_ "cliapic", g_variables, sizeof g_variables / sizeof g_variables[0]);
    installConstants(aTHX_ "cliapic", g_constants, sizeof g_constants / sizeof g_constants[0]);
    XSRETURN_YES;
}
