// The adapter interface's own bodies: the object model, the answers of operations a flavour
// does not implement (1, CRBL_ERROR_NOT_SUPPORTED, with no other effect), the error-report
// routine, the shared conversions and the release routines of the record lists; then the
// class-wide call path every classic request ends in (checks, retries, waits, error
// translation), the client library's start-up and the opening of a server handle.
#include "sbl/adapter/FilerQuillon.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>
#include <string_view>

#include "common/crbl_errors.h"
#include "common/outside_steps.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationAnswers.h"
#include "sbl/core/sblmisc.h"
#include "sbl/core/command_info.h"

#define FQ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLON, __VA_ARGS__)
// The mode check traces as the storage-system object that asks it
// (Filer::checkHolmrackOrClassic).
#define MODE_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILER, __VA_ARGS__)

namespace {
// Text of one error report (the operation's own limit).
constexpr size_t kReportTextSize = 8192;
// Zero bytes after a decoded hex text: room for the caller to read it as a text.
constexpr size_t kHexSpare = 17;
constexpr int kNotSupported = CRBL_ERROR_NOT_SUPPORTED;
// Layered with module and component, so a caller can tell where memory ran out. The not-supported
// answer above stays a plain number and compares directly with its constant.
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_NO_MEMORY);
const char* const kNotImplemented = "NOT IMPLEMENTED";
}  // namespace

FilerQuillon::FilerQuillon(const char* objName, const char* className)
    : SblCommon(objName, className) {
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::FilerQuillon\n");
}

FilerQuillon::~FilerQuillon() {
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::~FilerQuillon:\n");
}

// ---- object model ----

std::string FilerQuillon::dump() {
    return std::string();
}

std::string FilerQuillon::getContext() {
    return m_filerName;
}

// The result of SblCommon::init is not looked at; the answer is 0 either way.
int FilerQuillon::init() {
    SblCommon::init();
    return 0;
}

// Answers 1 whatever SblCommon::deinit answered, so the value says nothing about success.
int FilerQuillon::deinit() {
    SblCommon::deinit();
    return 1;
}

int FilerQuillon::collectInfo() {
    return 0;
}

// ---- operations a flavour implements: the base answers ----

int FilerQuillon::system_get_cadmosi_version(int32_t&, int32_t&) {
    return kNotSupported;
}
int FilerQuillon::system_get_version(std::string&) {
    return kNotSupported;
}
int FilerQuillon::system_get_version(int32_t&, int32_t&, int32_t&) {
    return kNotSupported;
}
int FilerQuillon::system_get_info(Operation*, std::string&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::system_get_name_serialnum(std::string&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::get_iscsi_nodename(std::string&) {
    return kNotSupported;
}
int FilerQuillon::volume_list_info(std::list<QuillonVolumeInfo>&, QuillonJunctionMap&) {
    return kNotSupported;
}
int FilerQuillon::volume_clone_create(const std::string&, const std::string&, const std::string&,
                                      const std::string&, int32_t) {
    return kNotSupported;
}
int FilerQuillon::volume_clone_split(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::volume_clone_splitestimate(const std::string&, uint64_t&) {
    return kNotSupported;
}
int FilerQuillon::volume_clone_split_stop(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_clone_split_stop(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::volume_container_aggr(const std::string&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::aggr_space_info(const std::string&, uint64_t&) {
    return kNotSupported;
}
int FilerQuillon::volume_clone_split_status(const std::string&, int32_t&, int32_t&, int32_t&) {
    return kNotSupported;
}
int FilerQuillon::volume_offline(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::volume_online(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::volume_destroy(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::file_list_directory(const std::string&, std::list<QuillonFileInfo>&) {
    return kNotSupported;
}
int FilerQuillon::checkIfOnlyJunctionsExists(const std::string&, bool&) {
    return kNotSupported;
}
int FilerQuillon::nfs_status(bool&, bool&) {
    return kNotSupported;
}
int FilerQuillon::cifs_status(std::string&) {
    return kNotSupported;
}
int FilerQuillon::nfs_export_check_permission(const std::string&, const std::string&, int32_t,
                                              bool&) {
    return kNotSupported;
}
int FilerQuillon::nfs_exportfs_list_rules(const std::string&, std::list<QuillonExportRule>&) {
    return kNotSupported;
}
int FilerQuillon::nfs_exportfs_add_rules(const std::string&, const std::list<std::string>&,
                                         const std::list<std::string>&) {
    return kNotSupported;
}
int FilerQuillon::nfs_exportfs_delete_rules(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::nfs_exportfs_modify_rules(const std::string&, const std::list<std::string>&,
                                            const std::list<std::string>&,
                                            const QuillonExportRule&) {
    return kNotSupported;
}
int FilerQuillon::lun_create_by_size(const std::string&, uint64_t, bool, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::cifs_share_list(const std::string&, std::list<std::string>&) {
    return kNotSupported;
}
int FilerQuillon::lun_create_from_snapshot(const std::string&, const std::string&, bool,
                                           const std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_move(const std::string&, const std::string&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_clone_split(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_get_occupied_size(const std::string&, uint64_t&) {
    return kNotSupported;
}
int FilerQuillon::lun_clone_split_status(const std::string&, int32_t&, int32_t&) {
    return kNotSupported;
}
int FilerQuillon::lun_resize(const std::string&, uint64_t, bool, uint64_t&) {
    return kNotSupported;
}
int FilerQuillon::lun_destroy(const std::string&, bool) {
    return kNotSupported;
}
int FilerQuillon::transportprotocol_service_status(const std::string&, bool&) {
    return kNotSupported;
}
int FilerQuillon::igroup_create(const char*, const char*, const char*) {
    return kNotSupported;
}
int FilerQuillon::igroup_bind_portset(const char*, const char*) {
    return kNotSupported;
}
int FilerQuillon::igroup_destroy(const char*) {
    return kNotSupported;
}
int FilerQuillon::igroup_add(const char*, const char*, bool) {
    return kNotSupported;
}
int FilerQuillon::igroup_list_info(std::list<QuillonIgroupInfo*>&) {
    return kNotSupported;
}
int FilerQuillon::portset_list_info(const std::string&, std::list<QuillonPortsetInfo*>&) {
    // Unlike the neighbouring base answers this is a success: the list is left as it was, so a
    // caller that passed an empty one sees a system without port sets.
    return 0;
}
int FilerQuillon::net_interface_list(std::list<std::string>&, int32_t, int32_t, int32_t) {
    return kNotSupported;
}
int FilerQuillon::enclave_list_info(std::list<std::string>&) {
    return kNotSupported;
}
int FilerQuillon::export_rule_create(QuillonExportPolicyRule) {
    return kNotSupported;
}
int FilerQuillon::export_rule_destroy(const std::string&, int32_t) {
    return kNotSupported;
}
int FilerQuillon::export_rule_get_iter(std::list<QuillonExportPolicyRule>&, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::free_volume_list_info(std::list<QuillonVolumeInfo>&, QuillonJunctionMap&) {
    return kNotSupported;
}
int FilerQuillon::lun_list_info(const std::string&, bool, std::list<QuillonLunInfo*>&) {
    return kNotSupported;
}
int FilerQuillon::lun_map(const char*, const char*, int32_t&) {
    return kNotSupported;
}
int FilerQuillon::lun_unmap(const char*, const char*) {
    return kNotSupported;
}
int FilerQuillon::lun_map_list_info(const std::string&, std::list<QuillonIgroupInfo*>&) {
    return kNotSupported;
}
int FilerQuillon::lun_offline(const char*) {
    return kNotSupported;
}
int FilerQuillon::lun_online(const char*, ErrorReport*&) {
    return kNotSupported;
}
int FilerQuillon::lun_set_attrib(const std::string&, const std::string&, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_unset_attrib(const std::string&, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_get_attrib(const std::string&, const std::string&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_get_serial_number(const std::string&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_restore_status(const std::string&, bool&) {
    return kNotSupported;
}
int FilerQuillon::lun_read_raw(const char*, int32_t, int32_t, char*&) {
    return kNotSupported;
}
int FilerQuillon::lun_write_raw(const char*, int32_t, int32_t, const char*) {
    return kNotSupported;
}
int FilerQuillon::snapshot_list_info(std::list<QuillonSnapshotInfo>&, bool, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::snapshot_create(const std::string&, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::snapshot_delete(const std::string&, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::snapshot_rename(const std::string&, const std::string&, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::snapshot_restore_volume(const std::string&, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::check_exist_snapshot_restore_volume(bool&) {
    return kNotSupported;
}
int FilerQuillon::snapshot_restore_file(const std::string&, const std::string&,
                                        const std::string&) {
    return kNotSupported;
}
int FilerQuillon::file_get_file_info(const std::string&, QuillonFileInfo&) {
    return kNotSupported;
}
int FilerQuillon::file_read_symlink(const std::string&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::file_create_symlink(const std::string&, const std::string&) {
    return kNotSupported;
}
// Both counts are left unwritten, so a caller must set them before the call if it reads them after
// this answer.
bool FilerQuillon::get_pending_pelt_requests(uint32_t&, uint32_t&) {
    return true;  // the base body's integer 1
}
int FilerQuillon::snapshot_partial_restore_file(uint64_t, const std::string&, const std::string&,
                                                uint64_t) {
    return kNotSupported;
}
int FilerQuillon::snapshot_partial_restore_file_list_info(uint64_t&) {
    return kNotSupported;
}
int FilerQuillon::homecall_send(QuillonHcalMessage*) {
    return kNotSupported;
}
int FilerQuillon::ascii_file_read(const std::string&, int32_t, int32_t, int32_t&, char*&) {
    return kNotSupported;
}
int FilerQuillon::ascii_file_write(const std::string&, const std::string&, bool) {
    return kNotSupported;
}
int FilerQuillon::file_delete(const std::string&, bool) {
    return kNotSupported;
}
int FilerQuillon::file_create_directory(const std::string&, const std::string&) {
    return kNotSupported;
}
int FilerQuillon::file_delete_dir(const std::string&, bool) {
    return kNotSupported;
}
int FilerQuillon::cf_get_partner(std::string&) {
    return kNotSupported;
}
int FilerQuillon::echoline_get_status(const std::string&, std::list<EcholineStatusInfo>&, bool) {
    return kNotSupported;
}
int FilerQuillon::holdfast_primary_get_status(const std::string&, std::list<HoldfastStatusInfo>&,
                                              std::string&) {
    return kNotSupported;
}
int FilerQuillon::holdfast_secondary_get_status(const std::string&, std::list<HoldfastStatusInfo>&,
                                                std::string&) {
    return kNotSupported;
}
int FilerQuillon::get_qtree_list(const std::string&, std::list<std::string>&,
                                 std::list<QuillonQtreeStatus>&, bool) {
    return kNotSupported;
}
int FilerQuillon::get_cf_status(QuillonCfStatus&) {
    return kNotSupported;
}
int FilerQuillon::get_nfs_options(std::map<int32_t, bool>&) {
    return kNotSupported;
}
int FilerQuillon::getActualExportPath(const std::string&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::lun_stats_info(const std::string&, uint64_t&, uint64_t&) {
    return kNotSupported;
}
int FilerQuillon::getLunStats(const std::string&, uint64_t&, uint64_t&) {
    return kNotSupported;
}
int FilerQuillon::echoline_volume_status(const std::string&, bool&, bool&, bool&, bool&) {
    return kNotSupported;
}
int FilerQuillon::volume_get_root_name(std::string&) {
    return kNotSupported;
}
bool FilerQuillon::isCgSupported() {
    return true;  // the base body's integer 1
}
int FilerQuillon::strafs_sync(const std::list<std::string>&) {
    return kNotSupported;
}
int FilerQuillon::cg_start(const std::string&, const std::string&, const std::list<std::string>&,
                           int32_t&) {
    return kNotSupported;
}
int FilerQuillon::cg_commit(int32_t) {
    return kNotSupported;
}
int FilerQuillon::lun_get_space_reservation_info(const std::string&, bool&) {
    return kNotSupported;
}
int FilerQuillon::lun_set_space_reservation_info(const std::string&, bool) {
    return kNotSupported;
}
int FilerQuillon::vol_set_option(const std::string&, const std::string&, const std::string&) {
    return kNotSupported;
}
// A text result has no room for the not-supported code, so a fixed text stands for it. A caller
// that compares state names receives it like any other name.
std::string FilerQuillon::getCfStateName(int32_t) {
    return kNotImplemented;
}
// Every state name gives 0 here, so the number cannot tell an unknown name from a known one.
int32_t FilerQuillon::getCfStateCode(const std::string&) {
    return 0;
}
int FilerQuillon::find_in_qtree(const std::string&, bool&) {
    return kNotSupported;
}
int FilerQuillon::volume_options_list_info(const std::string&,
                                           std::map<std::string, std::string>&) {
    return kNotSupported;
}
int FilerQuillon::igroup_is_set_alua(const std::string&, bool&) {
    return kNotSupported;
}
int FilerQuillon::igroup_set_alua(const char*, const char*, const char*, bool) {
    return kNotSupported;
}
int FilerQuillon::get_cfmode(std::string&) {
    return kNotSupported;
}
int FilerQuillon::get_cfstatus(bool&) {
    return kNotSupported;
}
int FilerQuillon::init(Operation*, const std::string&, const std::string&, const std::string&,
                       qa_server_t*) {
    return kNotSupported;
}
int FilerQuillon::file_list_directory_iter_start(const std::string&, int32_t&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::file_list_directory_iter_next(int32_t, const std::string&,
                                                std::list<QuillonFileInfo>&, int32_t&) {
    return kNotSupported;
}
int FilerQuillon::file_list_directory_iter_end(const std::string&) {
    return kNotSupported;
}
int FilerQuillon::cifs_share_list_iter_start(int32_t&, std::string&) {
    return kNotSupported;
}
int FilerQuillon::cifs_share_list_iter_next(const std::string&, int32_t, std::string,
                                            std::list<std::string>&) {
    return kNotSupported;
}
int FilerQuillon::cifs_share_list_iter_end(const std::string&) {
    return kNotSupported;
}
std::string FilerQuillon::getFlavourName() {
    return kNotImplemented;
}
bool FilerQuillon::isCModeVolumeMoveError(const std::string&) {
    return false;
}
int FilerQuillon::file_create_qtree(const std::string&, const std::string&) {
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::file_create_qtree()");
    return kNotSupported;
}

// ---- shared routines ----

int FilerQuillon::reportError(int32_t code, int32_t severity, int32_t messageNumber,
                              const char* format, ...) {
    // Without an operation nobody collects reports: the text is dropped and the caller still gets
    // 0. Routines here can therefore report an error without first testing for an operation.
    if (m_operation == nullptr) return 0;
    char text[kReportTextSize];
    va_list args;
    va_start(args, format);
    // Cuts the text at 8191 characters plus the terminator. The finished text is passed on below
    // through "%s", so a percent sign that came from a storage system's message is not read as a
    // format.
    vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    const char* objName = getObjectName();
    const char* className = getClassName();
    // An unset or empty name is replaced by "FilerQuillon", so the report still names an object
    // and a class. The operation matches reports by that pair when it restores a saved list.
    ErrorReport* report = ErrorReport::create(objName && *objName ? objName : "FilerQuillon",
                                              className && *className ? className : "FilerQuillon",
                                              code, severity, messageNumber, "%s", text);
    // The operation owns the report from here on.
    if (report != nullptr) m_operation->addErrorReport(report);
    return 0;
}

bool FilerQuillon::isTwinvolSupported() {
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::isTwinvolSupported: started:\n");
    // True from API version 1.4 on: 1.3 fails both tests, 1.4 passes the second and 2.0 passes the
    // first, whatever its minor number.
    return m_apiMajor >= 2 || (m_apiMajor == 1 && m_apiMinor > 3);
}

namespace {

// The byte that strtol(base 16) makes of the two characters: what the digits at their start
// give after one blank or sign, 0 without any. A table's every byte is decoded so.
char hexPairByte(char first, char second) {
    // Traced by example: "4a" gives 4 * 16 + 10 = 74, "4g" stops at the bad digit and gives 4, "
    // 7" and "+7" give 7, "-1" gives the byte 0xff, and "g4" gives 0.
    const int high = sbl_hex_digit(first);
    if (high >= 0) {
        const int low = sbl_hex_digit(second);
        return static_cast<char>(low >= 0 ? high * 16 + low : high);
    }
    const int after = sbl_hex_digit(second);
    if (after < 0) return 0;
    // The digit is at most 15, so the negated value fits a char whether char is signed or not once
    // it is cast.
    if (first == '-') return static_cast<char>(-after);
    // The range from tab to carriage return, together with the blank, is what strtol skips as
    // white space in the C locale.
    const bool skipped = first == '+' || first == ' ' || (first >= '\t' && first <= '\r');
    return static_cast<char>(skipped ? after : 0);
}

}  // namespace

// The result is allocated with calloc, and the caller must release it with free. Its length is not
// handed back: a pair "00" decodes to a zero byte in the middle, so a caller with binary data has
// to work out the length from the hex text.
int FilerQuillon::hex_to_str(const char* hex_str, char** str) {
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::hex_to_str: started:\n");
    CRBL_ASSERT(NULL != hex_str);
    CRBL_ASSERT(NULL != str);
    // Tested again beside the asserts, so a null argument that gets past them ends as an error
    // code, with nothing allocated and nothing written.
    if (hex_str == nullptr || str == nullptr)
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_INVALID_ARGUMENTS);
    size_t n = strlen(hex_str);
    // The spare bytes also cover the odd digit. Five digits allocate 2 + 17 = 19 bytes; the loop
    // writes 3 of them and the other 16 stay zero, so the result is terminated.
    char* out = static_cast<char*>(calloc(n / 2 + kHexSpare, 1));
    if (out == nullptr) {
        FQ_TRACE(CRBL_FATALERROR_LEVEL, "FilerQuillon::hex_to_str: NO_MEMORY for str\n");
        *str = nullptr;
        reportError(kNoMemory, CRBL_COMMANDERROR_LEVEL, 1170, "NO_MEMORY for str\n");
        return kNoMemory;
    }
    // The bound 2 * i < n lets an odd last digit through. For "abc" the second round passes 'c'
    // and a zero character, and hexPairByte answers 12 for it.
    for (size_t i = 0; 2 * i < n; ++i) {
        // Two digits a byte; an odd length leaves one digit for the last.
        out[i] = hexPairByte(hex_str[2 * i], 2 * i + 1 < n ? hex_str[2 * i + 1] : '\0');
    }
    *str = out;
    return 0;
}

// The counterpart of hex_to_str; the caller frees the result here too. The input is read as a C
// text, so encoding stops at its first zero byte and binary data with zeros in it cannot be passed
// whole.
int FilerQuillon::str_to_hex(const char* str, char** hex_str) {
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::str_to_hex: started:\n");
    CRBL_ASSERT(NULL != str);
    CRBL_ASSERT(NULL != hex_str);
    if (str == nullptr || hex_str == nullptr)
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_INVALID_ARGUMENTS);
    size_t n = strlen(str);
    // Two digits a byte plus 16 bytes that stay zero, which terminate the text. An empty input
    // gives an empty text, not a null pointer.
    char* out = static_cast<char*>(calloc(2 * n + 16, 1));
    if (out == nullptr) {
        CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_SBL, SBL_FILERQUILLONCLASSIC,
                  "FilerQuillonClassic::str_to_hex: NO_MEMORY for hex_str\n");
        *hex_str = nullptr;
        reportError(kNoMemory, CRBL_COMMANDERROR_LEVEL, 1135, "NO_MEMORY for hex_str\n");
        return kNoMemory;
    }
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // Without the cast a byte above 0x7f could be negative, and the shift would then index
        // before the digit table. The byte 0x4a is written as '4' and 'a'.
        unsigned char byte = static_cast<unsigned char>(str[i]);
        out[2 * i] = kDigits[byte >> 4];
        out[2 * i + 1] = kDigits[byte & 0x0f];
    }
    *hex_str = out;
    return 0;
}

int FilerQuillon::freeLunInfoList(std::list<QuillonLunInfo*>& lunInfoList) {
    for (QuillonLunInfo* lunInfo : lunInfoList) {
        CRBL_ASSERT(NULL != lunInfo);
        FreeLunInfo()(lunInfo);
    }
    // The records are released already, so the list must not keep their addresses; a second call
    // then finds nothing to release.
    lunInfoList.clear();
    return 0;
}

// These records are held by value, so clearing the list destroys them and no separate release is
// needed.
int FilerQuillon::freeSnapshotInfoList(std::list<QuillonSnapshotInfo>& snapshots) {
    snapshots.clear();
    return 0;
}

// Empties the three members of each rule but leaves the rules in the list, whose length does not
// change. A caller that wants an empty list has to clear it itself.
int FilerQuillon::freeExportRuleList(std::list<QuillonExportRule>& rules) {
    for (QuillonExportRule& rule : rules) {
        rule.readOnly.clear();
        rule.readWrite.clear();
        rule.root.clear();
    }
    return 0;
}

int FilerQuillon::freeIgroupInfoList(std::list<QuillonIgroupInfo*>& igroups) {
    for (QuillonIgroupInfo* igroupInfo : igroups) {
        CRBL_ASSERT(NULL != igroupInfo);
        // A null entry is skipped and goes away with the clear below.
        if (igroupInfo == nullptr) continue;
        FreeIgroupInfo()(igroupInfo);
    }
    igroups.clear();
    return 0;
}

// ======== the call path ========

namespace {

// Error numbers with which the storage system says that a volume move is in its cut-over.
constexpr long kVolumeMoveCutover = 13158;
constexpr long kVolumeMoveQuiesced = 13039;

// Sends the request again (or the call by its API name alone) in place of the response in
// hand.
void resend(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response, const char* apiName) {
    // The old response is freed before the new call. Because response is a reference to the
    // caller's pointer, the caller ends up holding the latest response and frees just that one;
    // whatever was read from the old one must not be used afterwards.
    if (response != nullptr) qa_elem_free(response);
    response = request != nullptr
                   ? qa_server_invoke_elem(server, request)
                   : qa_server_invoke(server, apiName, static_cast<const char*>(nullptr));
}

void traceResponse(qa_elem_t* response, bool lineEnd) {
    // Rendering a whole response as text is costly for long listings, so it is skipped when the
    // trace would not be written.
    if (!CrblTraceWrites(CRBL_INFO_LEVEL)) return;
    char* text = qa_elem_sprintf(response);
    if (text == nullptr) return;
    if (lineEnd)
        FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::output in = %s \n", text);
    else
        FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::output in = %s ", text);
    qa_free(text);
}

bool contains(const char* text, const char* word) {
    return text != nullptr && strstr(text, word) != nullptr;
}

// The storage system migrates the enclave the call went to: worth one re-send after a wait.
bool isShiftway(const char* reason) {
    // There is no error number to go by, so the words of the reason decide. Both words of a pair
    // must appear, in either order and in this exact case.
    return (contains(reason, "enclave") && contains(reason, "migrated")) ||
           (contains(reason, "Cloned volume") && contains(reason, "be added to source enclave"));
}

bool isVolumeMove(long errorNumber, const char* reason) {
    // Either sign is enough: one of the two numbers, or one of the two words in the reason
    // whatever the number is. A reason that merely mentions "moving" is therefore handled as a
    // volume move.
    return errorNumber == kVolumeMoveCutover || errorNumber == kVolumeMoveQuiesced ||
           contains(reason, "quiesced") || contains(reason, "moving");
}

// What one response says once the test point has had its say: passed, or the error number.
struct Outcome {
    // Kept apart from the number because a failed call can carry the number 0; testing the number
    // alone would take such a failure for a success.
    bool passed;
    long errorNumber;
};

Outcome judge(qa_elem_t* response, const char* apiName, bool lineEnd) {
    // The library's status is 1 for a passed call, the reverse of the 0 that this class's own
    // methods answer on success.
    int status = qa_results_status(response);
    traceResponse(response, lineEnd);
    // An unarmed point gives the status back, so hook equals status and changes nothing. Armed
    // with 13011, a passed call becomes a failure numbered 13011. Armed with 1, the value used
    // when the list names none, a passed call still passes. A call that really failed keeps its
    // own number in each case.
    int hook =
        testpoint_hitn(status, FilerQuillon::kTestpointComponent, apiName, __FILE__, __LINE__);
    if (status == 1 && hook == 1) return {true, 0};
    // A passed call that the test point fails carries the point's value as its number.
    return {false, status == 1 ? static_cast<long>(hook) : qa_results_errno(response)};
}

// After a wait the storage API's own number would be read modulo 1000 as if it were layered,
// and a failure numbered 0 as a success: translate it here. The wait was the retry.
int afterWait(Operation* operation, long waited, qa_elem_t* response) {
    // Zero from a wait is not enough: a resent call may have failed with the number 0, so the
    // response itself has to confirm that it passed.
    if (waited == 0 && qa_results_status(response) == 1) return 0;
    long errorNumber = waited != 0 ? waited : qa_results_errno(response);
    // Both flags are filled by the translation and then ignored, so a failure after a wait goes
    // back to the caller without another round of retries.
    bool retry = false, longSleep = false;
    return CRBL_LAYERED_CODE(
        CRBL_SBL, SBL_FILERQUILLON,
        FilerQuillon::translateQuillonError(operation, errorNumber, retry, longSleep));
}

void sleepSeconds(int seconds) {
    // A setting of 0 or below means no wait. A negative value cast to unsigned would otherwise
    // sleep for a very long time.
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
}

// Command types that only look: a storage system that cannot take the call now is reported
// at once instead of being waited for.
bool isQuickQuery(int cmdType) {
    switch (cmdType) {
        case STORAGE_SHOW:
        case CONFIG_AUTH_SET:
        case CONFIG_AUTH_DEL:
        case KVAPI_DISCOVERY_GET_INFO:
        case KVAPI_DISCOVERY_RESOURCE_LIST_INFO:
        case KVAPI_DISCOVERY_BASE_DEVICE:
        case KVAPI_DISCOVERY_DISK_GROUP:
        case KVAPI_DISCOVERY_HOST_VOLUME:
        case KVAPI_DISCOVERY_FILE_SYSTEM:
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace {

// The calls that only read, by name (sorted).
constexpr std::string_view kReadOnlyCalls[] = {
    "aggr-list-info",
    "cf-get-partner",
    "cf-status",
    "cifs-share-get-iter",
    "cifs-share-list-iter-end",
    "cifs-share-list-iter-next",
    "cifs-share-list-iter-start",
    "cifs-status",
    "echoline-get-iter",
    "echoline-get-status",
    "echoline-get-volume-status",
    "enclave-list-info",
    "export-rule-get-iter",
    "fcp-get-cfmode",
    "fcp-service-status",
    "file-get-file-info",
    "file-list-directory-iter",
    "file-list-directory-iter-end",
    "file-list-directory-iter-next",
    "file-list-directory-iter-start",
    "file-read-file",
    "file-read-symlink",
    "holmrack-get",
    "holmrack-get-iter",
    "igroup-get-iter",
    "igroup-list-info",
    "iscsi-node-get-name",
    "iscsi-service-status",
    "lun-clone-split-status-list-info",
    "lun-get-attribute",
    "lun-get-iter",
    "lun-get-occupied-size",
    "lun-get-serial-number",
    "lun-get-space-reservation-info",
    "lun-list-info",
    "lun-map-list-info",
    "lun-restore-status",
    "lun-stats-get-iter",
    "lun-stats-list-info",
    "net-ifconfig-get",
    "net-interface-get-iter",
    "nfs-export-check-permission",
    "nfs-exportfs-check-permission",
    "nfs-exportfs-list-rules",
    "nfs-exportfs-list-rules-2",
    "nfs-exportfs-storage-path",
    "nfs-service-get",
    "nfs-status",
    "options-list-info",
    "portset-get-iter",
    "portset-list-info",
    "qtree-list",
    "qtree-list-iter",
    "snapshot-list-info",
    "snapshot-partial-restore-file-list-info",
    "snapshot-restore-file-info",
    "system-get-cadmosi-version",
    "system-get-info",
    "system-get-version",
    "volume-clone-split-estimate",
    "volume-clone-split-status",
    "volume-container",
    "volume-get-iter",
    "volume-get-root-name",
    "volume-list-info-iter-end",
    "volume-list-info-iter-next",
    "volume-list-info-iter-start",
    "volume-options-list-info",
};

// Stamps kept answers: one is reused only while the stamp stored with it equals the count its
// reader passes in. Atomic, so threads can raise and read it without a lock.
std::atomic<unsigned long> g_changesSent{0};

}  // namespace

bool FilerQuillon::isReadOnlyCall(const char* apiName) {
    // A call without a name is taken for a change, and so is a name the list lacks. Forgetting to
    // list a reading call merely costs kept answers, while listing a changing call would let stale
    // answers be served.
    if (apiName == nullptr) return false;
    // Binary search needs the table in plain byte order. A new name must go in its sorted place,
    // with a prefix before its longer forms, as "nfs-exportfs-list-rules" stands before
    // "nfs-exportfs-list-rules-2"; in the wrong place it, or its neighbours, may not be found.
    return std::binary_search(std::begin(kReadOnlyCalls), std::end(kReadOnlyCalls),
                              std::string_view(apiName));
}

unsigned long FilerQuillon::changesSent() {
    return g_changesSent.load();
}

bool FilerQuillon::keptAnswer(const std::string& key, unsigned long changes,
                              std::string& answer) {
    // A kept entry is the change count, a line feed and the answer. With "7\nvol1" kept, a caller
    // passing 7 gets "vol1"; one passing 8 gets false, because a changing call was counted in
    // between. On false the caller's answer is left untouched.
    std::string kept;
    if (m_operation == nullptr || !OperationAnswers::find(m_operation, key, kept)) return false;
    // The first line feed ends the count, so the answer may contain line feeds of its own. The
    // whole prefix is compared, so 1 does not match a kept 12.
    const size_t end = kept.find('\n');
    if (end == std::string::npos || kept.compare(0, end, std::to_string(changes)) != 0)
        return false;
    answer = kept.substr(end + 1);
    return true;
}

void FilerQuillon::keepAnswer(const std::string& key, unsigned long changes,
                              const std::string& answer) {
    // Answers are filed under the operation, so an adapter without one keeps nothing and asks the
    // system each time. The caller passes the count, which lets it use one read before its
    // request: a change counted meanwhile then makes the entry too old.
    if (m_operation != nullptr)
        OperationAnswers::keep(m_operation, key, std::to_string(changes) + "\n" + answer);
}

void FilerQuillon::dropKeptListings() {
    // Nothing is deleted: raising the count makes entries stamped with an earlier value fail the
    // comparison in keptAnswer. Unlike countCall, this does not declare a step outside the
    // process.
    ++g_changesSent;
}

void FilerQuillon::countCall(const char* apiName) {
    // A read-only call is no step outside the process that could have changed what the host's
    // kept answers say.
    if (isReadOnlyCall(apiName)) return;
    // Both notes are made for a changing call whether it passes or fails, since a call that
    // reports a failure may still have changed something.
    kv_outside_step();
    ++g_changesSent;
}

const char* FilerQuillon::failureReason(qa_elem_t* response) {
    // A passed call that a test point fails has no reason text, hence the substitute. The result
    // is not null, so it can go straight to "%s" and to the word searches. Callers fetch it anew
    // after each resend, because the response it came from has been replaced.
    const char* reason = qa_results_reason(response);
    return reason != nullptr ? reason : "Testpoint error";
}

int FilerQuillon::callQuillon(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response,
                              Operation* operation, const char* apiName,
                              const std::string& filerName) {
    // The caller has already sent the request and passes its response in; this method judges it
    // and resends where that may help. A null request means that a resend uses the API name alone.
    // On return response holds the last answer received, which the caller must free on success and
    // on failure. The call is counted once, however often it is resent.
    countCall(apiName);
    const char* api = apiName != nullptr ? apiName : "";
    // Fewer than one attempt would leave the response unread and the call counted as passed.
    const int attempts = g_QuillonNumRetries < 1 ? 1 : g_QuillonNumRetries;
    // Counts failed tries. With g_QuillonNumRetries at 3 the call is judged three times and resent
    // twice; with 1, 0 or a negative setting it is judged once and not resent.
    int attempt = 0;
    for (;;) {
        struct timeval before, after;
        gettimeofday(&before, nullptr);
        // The time traced below covers the judging of a response, tracing included; the request
        // had been answered before this point.
        Outcome outcome = judge(response, api, false);
        gettimeofday(&after, nullptr);
        double taken = static_cast<double>(after.tv_sec - before.tv_sec) +
                       static_cast<double>(after.tv_usec - before.tv_usec) / 1e6;
        FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::callQuillonx: apiname:%s TIMETAKEN:%lf\n", api,
                 taken);
        if (outcome.passed) {
            FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon:: success call\n");
            FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::callQuillon: %s done => %d\n", api, 0);
            return 0;
        }
        const char* reason = failureReason(response);
        FQ_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillon:: (%s) %s failed, error: %ld: %s\n",
                 filerName.c_str(), api, outcome.errorNumber, reason);
        // Done before any retry or return, with the system's own number, because the translation
        // below folds many numbers into one code. The next connect to that interface then proves
        // its log-on again. For a handle that was not noted this does nothing.
        if (FilerIdentity::dropsConnection(outcome.errorNumber)) FilerIdentity::dropHandle(server);
        // Tested ahead of the volume move, so a reason that fits both gets the single long wait.
        // Either kind of wait ends the call: its result is returned and the general retry loop
        // below is not entered.
        if (isShiftway(reason)) {
            FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::shiftway retry testpoint \n");
            long waited = waitShiftway(server, request, response, operation, api, filerName);
            return afterWait(operation, waited, response);
        }
        if (isVolumeMove(outcome.errorNumber, reason)) {
            FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::volume migration retry testpoint \n");
            long waited = waitVolumeMove(server, request, response, operation, api, filerName);
            return afterWait(operation, waited, response);
        }
        FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::legacy retry testpoint \n");
        bool retry = false, longSleep = false;
        // Worked out anew for each try, so when the tries run out the caller gets the code of the
        // last failure and not of the first.
        int status = CRBL_LAYERED_CODE(
            CRBL_SBL, SBL_FILERQUILLON,
            translateQuillonError(operation, outcome.errorNumber, retry, longSleep));
        if (!retry) {
            FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::no retry\n");
            FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::callQuillon: %s done => %d\n", api, status);
            return status;
        }
        FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon:: retry\n");
        // The first wait is short even when a long one is asked for: error 13011 waits
        // g_QuillonRetrySleep after the first failure and g_QuillonRetrySleepLong after later
        // ones. The wait comes before the count is tested, so the last failed try waits too.
        sleepSeconds(longSleep && attempt > 0 ? g_QuillonRetrySleepLong : g_QuillonRetrySleep);
        if (++attempt >= attempts) {
            FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::callQuillon: %s done => %d\n", api, status);
            return status;
        }
        resend(server, request, response, api);
    }
}

int FilerQuillon::callQuillon(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response,
                              const char* apiName) {
    // Lends the call path the adapter's own operation and filer name. The static form exists
    // beside it for steps such as connect, which run without an adapter object.
    return callQuillon(server, request, response, m_operation, apiName, m_filerName);
}

long FilerQuillon::waitShiftway(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response,
                                Operation* operation, const char* apiName,
                                const std::string& filerName) {
    const char* api = apiName != nullptr ? apiName : "";
    // Tells the command's user why nothing seems to happen during the wait that follows.
    if (operation != nullptr)
        operation->printOutput(
            "\nWARNING!! Shiftway is in progress...\n Operation may take some time...\n");
    sleepSeconds(g_shiftwayWaitTime);
    resend(server, request, response, api);
    Outcome outcome = judge(response, api, false);
    // The result is 0 or the storage API's own untranslated number. A failure numbered 0 looks
    // like a success here, so afterWait reads the response again before it believes the 0.
    if (outcome.passed) return 0;
    const char* reason = failureReason(response);
    FQ_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillon:: (%s) %s failed, error: %ld: %s\n",
             filerName.c_str(), api, outcome.errorNumber, reason);
    // The report carries the raw number as its code, because translation follows only after this
    // method returns. The reason goes through "%s", so percent signs in it do no harm.
    if (operation != nullptr)
        operation->reportError("Quillon", "Quillon", static_cast<int32_t>(outcome.errorNumber),
                               CRBL_FATALERROR_LEVEL, 3500, "%s", reason);
    return outcome.errorNumber;
}

long FilerQuillon::waitVolumeMove(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response,
                                  Operation* operation, const char* apiName,
                                  const std::string& filerName) {
    (void)operation;
    const char* api = apiName != nullptr ? apiName : "";
    const int sleepTime = config_get_int("volmove-cutover-retry-sleep");
    // With the setting below 1 nothing is resent. The response in hand is still the failed one, so
    // its number goes back and afterWait translates it.
    if (g_volmoveCutoverRetry < 1) return qa_results_errno(response);
    int resent = 0;
    for (;;) {
        // The wait comes first because the system has just said that the volume is being moved.
        sleepSeconds(sleepTime);
        resend(server, request, response, api);
        Outcome outcome = judge(response, api, true);
        if (outcome.passed) return 0;
        const char* reason = failureReason(response);
        FQ_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillon:: (%s) %s failed, error: %ld: %s\n",
                 filerName.c_str(), api, outcome.errorNumber, reason);
        // A different failure ends the waiting at once and is returned as it is, even if the
        // general loop would have retried it.
        if (!isVolumeMove(outcome.errorNumber, reason)) return outcome.errorNumber;
        // With a setting of 2 there are at most two waits and two resends; the second failure
        // raises resent to 2 and returns the move's number.
        if (++resent >= g_volmoveCutoverRetry) return outcome.errorNumber;
    }
}

int FilerQuillon::translateQuillonError(Operation* operation, long errorNumber, bool& retry,
                                        bool& longSleep) {
    // Cleared first, so a flag left from an earlier call cannot cause a retry. Below, longSleep is
    // set only together with retry. The result is the plain code; callers in this file wrap it in
    // CRBL_LAYERED_CODE themselves.
    retry = false;
    longSleep = false;
    int sub;
    switch (errorNumber) {
        case 0:
            sub = CRBL_SUCCESS;
            break;
        case 2:
            sub = CRBL_ERROR_QUILLON_NO_CONNECTION;
            break;
        case 16:
            sub = CRBL_ERROR_QUILLON_DEVICE_BUSY;
            // A busy device may free itself, so the same request is worth sending again; the
            // argument errors that follow would fail the same way each time and are not retried.
            retry = true;
            break;
        case 22:
        case 9005:
        case 9006:
        case 9025:
        case 9026:
        case 9032:
        case 13115:
            sub = CRBL_ERROR_QUILLON_INVALID_ARG;
            break;
        case QA_ERRNO_UNREACHABLE:
        case QA_ERRNO_REFUSED:
        case QA_ERRNO_RESET:
        case QA_ERRNO_TIMED_OUT:
            // Over HTTPS these mostly mean a TLS or trust problem that a retry cannot mend.
            if (g_useHttps) {
                sub = CRBL_ERROR_HTTPS_CONNECT;
            } else {
                sub = CRBL_ERROR_FILER_CONNECTION;
                retry = true;
            }
            break;
        case 9003:
            sub = CRBL_ERROR_IGROUP_NOT_FOUND;
            break;
        case 9004:
        case 9008:
        case 9023:
        case 13020:
            sub = CRBL_ERROR_EALREADY;
            break;
        case 9009:
        case 9024:
            sub = CRBL_ERROR_VIZIZ_MAP_CONFLICT;
            break;
        case 9012:
            sub = CRBL_ERROR_CADMOSI_EXIST;
            break;
        case 9014:
            sub = CRBL_ERROR_VIZIZ_OFFLINE;
            break;
        case 9015:
            sub = CRBL_ERROR_VIZIZ_ONLINE;
            break;
        case 9017:
            sub = CRBL_ERROR_LUN_NOT_FOUND;
            break;
        case 9028:
            sub = CRBL_ERROR_NO_PERMISSION;
            break;
        case 9029:
            sub = CRBL_ERROR_QUILLON_NOT_EMPTY;
            break;
        case 13001:
            sub = CRBL_ERROR_QUILLON_API_ERROR;
            break;
        case 13002:
            sub = CRBL_ERROR_BAD_FILER_LOGIN;
            break;
        case 13011:
            sub = CRBL_ERROR_FILER_CONNECTION;
            // A missing operation counts as CMD_UNKNOWN, which is no quick query, so such a call
            // is retried with the long wait. For a STORAGE_SHOW the same error returns at once.
            if (!isQuickQuery(operation != nullptr ? operation->getCmdType() : CMD_UNKNOWN)) {
                retry = true;
                longSleep = true;
            }
            break;
        case 13021:
            sub = CRBL_ERROR_NOT_FOUND;
            break;
        case 13042:
            sub = CRBL_ERROR_OFFLINE;
            break;
        case 13114:
            sub = CRBL_ERROR_QUILLON_INTERNAL;
            break;
        default:
            // Any number without a case is reported as a connection failure and retried. The two
            // volume-move numbers, 13158 and 13039, also land here when afterWait translates them,
            // but the retry flag is ignored there.
            sub = CRBL_ERROR_FILER_CONNECTION;
            retry = true;
            break;
    }
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::translateQuillonError: done => %d, %s, %s\n", sub,
             retry ? "retry" : "no-retry", longSleep ? "long" : "short");
    return sub;
}

// ======== start-up, connection and the raw system query ========

// The client library's XML layer would otherwise write its complaints to standard error.
static void traceQapiMessage(const char* line) {
    // The line is passed as an argument and not as the format, since text from the library may
    // contain percent signs.
    FQ_TRACE(CRBL_WARNING_LEVEL, "FilerQuillon: %s\n", line);
}

int FilerQuillon::startup(Operation* operation) {
    char errorText[256];
    // Zeroed so that the trace and the report below print an empty text if the library fails
    // without writing one.
    memset(errorText, 0, sizeof errorText);
    // The hook and the size limit are set before qa_startup, so complaints raised during the
    // start-up itself already go to the trace.
    qa_set_trace_hook(traceQapiMessage);
    qa_set_default_max_reply_size(config_get_int("storage-api-max-reply-size"));
    // Here non-zero means success, while this method itself answers 0 for success.
    if (qa_startup(errorText, sizeof errorText) != 0) {
        FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::startup: done => %d\n", 0);
        return 0;
    }
    const int status = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_QUILLON_INIT_ERROR);
    FQ_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillon::startup: qa_startup() failed: error = %s\n",
             errorText);
    if (operation != nullptr)
        operation->reportError("Quillon", "Quillon", status, CRBL_FATALERROR_LEVEL, 1105,
                               "%s: %s\n", "qa_startup", errorText);
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::startup: done => %d\n", status);
    return status;
}

int FilerQuillon::shutdown() {
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::shutdown: done => %d\n", 0);
    return 0;
}

int FilerQuillon::connect(Operation* operation, const std::string& filerName,
                          const std::string& user, const std::string& password,
                          qa_server_t*& server) {
    // Preset with the filer name, which is what gets opened when there is no operation to ask for
    // a management interface.
    std::string mgmtInterface = filerName;
    if (operation != nullptr) operation->getMgmtInterfaceOfFiler(filerName, mgmtInterface);
    FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::connect: filername:%s mgmtInterface:%s\n",
             filerName.c_str(), mgmtInterface.c_str());
    server = qa_server_open(mgmtInterface.c_str(), 1, 3);
    if (server == nullptr) {
        const int status =
            CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_FILER_CONNECTION);
        FQ_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillon::init: connection error: %s\n",
                 mgmtInterface.c_str());
        // The report names the filer the command was given, while the trace names the interface
        // that could not be opened. The server pointer is null on this return, so there is nothing
        // to close.
        if (operation != nullptr)
            operation->reportError(filerName, "Filer", status, CRBL_ADMINERROR_LEVEL, 1106,
                                   "Failed to open CadmosI interface to %s\n", filerName.c_str());
        return status;
    }
    // FilerIdentity builds its endpoint from the same three settings. They must not change between
    // this point and the log-on record below, or the facts would be filed under an endpoint this
    // handle does not use.
    if (g_useHttps) {
        qa_server_set_transport_type(server, QA_TRANSPORT_HTTPS, 0);
        qa_server_set_port(server, g_contactSSL_port);
    } else {
        qa_server_set_port(server, g_contactHTTP_port);
    }
    qa_server_set_style(server, QA_STYLE_LOGIN_PASSWORD);
    qa_server_set_server_type(server, QA_SERVER_TYPE_STORAGE);
    qa_server_set_admin_user(server, user.c_str(), password.c_str());
    // Noted before the test call, because callQuillon finds the interface to forget through the
    // handle when that call fails.
    FilerIdentity::noteHandle(server, mgmtInterface);

    // The test call proves the log-on; once it passed for this user and password, a new
    // handle of the same command logs on as surely.
    if (FilerIdentity::loggedOn(mgmtInterface, user, password)) {
        // The entry that proves the log-on was filled together with the API version, so skipping
        // the test call loses neither.
        FQ_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillon::connect: %s: logged on already\n",
                 mgmtInterface.c_str());
        return 0;
    }
    const char* api = "system-get-cadmosi-version";
    qa_elem_t* response = qa_server_invoke(server, api, static_cast<const char*>(nullptr));
    int status = callQuillon(server, nullptr, response, operation, api, mgmtInterface);
    // The point is asked a second time, now about the overall result, where 0 means success. Armed
    // with 1, judge lets the call pass, but the status becomes 1 here: connect fails and the
    // log-on is not recorded.
    status = testpoint_hitn(status, kTestpointComponent, api, __FILE__, __LINE__);
    if (status == 0) {
        // Recorded only after the test call passed, so refused credentials are tested again next
        // time. A version field missing from the answer is stored as 0.
        FilerIdentity::setLoggedOn(mgmtInterface, user, password);
        FilerIdentity::setApiVersion(mgmtInterface, qa_child_get_int(response, "major-version", 0),
                                     qa_child_get_int(response, "minor-version", 0));
    }
    qa_elem_free(response);
    // On failure the handle is still open and noted; the caller has to release it with
    // closeServer.
    return status;
}

int FilerQuillon::closeServer(qa_server_t* server) {
    // Forgotten before the close: afterwards the library may give the same address to a new
    // handle, and erasing then could remove the new handle's note.
    FilerIdentity::forgetHandle(server);
    return qa_server_close(server);
}

bool FilerQuillon::isClusterMode(qa_server_t* server, Operation* operation,
                                 const std::string& filerName) {
    const char* api = "system-get-version";
    // Empty for a handle that was not noted. The lookup then finds nothing, the system is asked,
    // and the setters below ignore the empty host, so such a handle asks every time.
    const std::string host = FilerIdentity::hostOf(server);
    bool known = false;
    if (FilerIdentity::clustered(host, known)) {
        MODE_TRACE(CRBL_INFO_LEVEL, "Filer::checkHolmrackOrClassic: clusterMode: %d (known)\n",
                   known ? 1 : 0);
        return known;
    }
    qa_elem_t* response = qa_server_invoke(server, api, static_cast<const char*>(nullptr));
    int status = callQuillon(server, nullptr, response, operation, api, filerName);
    // A failed query reads as "not cluster mode", and the caller cannot tell the two apart.
    // Nothing is recorded, so the next check asks the system again instead of repeating a guess.
    if (status != 0) {
        MODE_TRACE(CRBL_INFO_LEVEL, "Failed to get Cadmos version on filer %s : %s\n",
                   filerName.c_str(), failureReason(response));
        qa_elem_free(response);
        return false;
    }
    // An answer without the flag takes the default 0 and counts as not clustered.
    bool clustered = qa_child_get_bool(response, "is-clustered", 0) != 0;
    FilerIdentity::setClustered(host, clustered);
    // The release text comes in the same answer, so it is recorded without a second call. It is
    // stored as a copy before the response is freed below; an answer without it leaves the release
    // unknown.
    if (const char* version = qa_child_get_string(response, "version"))
        FilerIdentity::setRelease(host, version);
    MODE_TRACE(CRBL_INFO_LEVEL, "Filer::checkHolmrackOrClassic: clusterMode: %d\n",
               clustered ? 1 : 0);
    qa_elem_free(response);
    return clustered;
}

int FilerQuillon::system_get_info(qa_server_t* server, Operation* operation,
                                  const std::string& filerName, std::string& systemName,
                                  std::string& serialNumber) {
    // The mode check picks which flavour's query runs. If the check itself fails, the classic
    // query is sent, and the status returned is that query's and not the check's.
    int status =
        isClusterMode(server, operation, filerName)
            ? FilerQuillonHolmrack::system_get_infoX(server, operation, systemName, serialNumber)
            : FilerQuillonClassic::system_get_infoX(server, operation, systemName, serialNumber);
    FQ_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::system_get_info: system name: %s SN: %s\n",
             systemName.c_str(), serialNumber.c_str());
    return status;
}
