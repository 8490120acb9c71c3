// C-style interface over the process-wide reader, and the typed globals.
#include "platform/kvconfig/kvconfig.h"
#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig_internal.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

extern "C" {
// Everything in this block has static storage, so it reads 0 until SyncGlobal copies a configured
// value in. A new global needs a row in kGlobals as well, since SyncGlobal and ResetGlobals reach
// these variables only through that table. C linkage keeps the names unmangled for C callers.
int g_useHttps_daemon;
int g_contactHTTP_port_daemon;
int g_contactHTTPS_port_daemon;
int g_enforceStrongCiphers;
int g_masterDaemonListenQueueLength;
int g_masterDaemonAcceptTimeout;
int g_daemonLingerTimeout;
int g_daemonStartRetryAttempt;
int g_daemonStatusRetryAttempt;
int g_daemonStartWaitInterval;
int g_enableParallelOps;
int g_rbacCache;
int g_childDaemonStartingPortNumber;
int g_childDaemonAcceptTimeout;
int g_hungChildDaemonWaitTime;
int g_daemonSoapCallSendRecvTimeout;
int g_masterDaemonHeartBeatTimeoutSyncReq;
int g_masterDaemonHeartBeatTimeoutAsyncReq;
int g_daemonClientStatusHeartBeatTimeout;
int g_traceEnabled;
int g_traceLevel;
// Declared long, like g_auditLogMaxSize, so that the size is stored at the full width GetIntValue
// returns. Its kGlobals row must therefore use the longTarget column.
long g_traceLogMaxSize;
int g_traceLogSave;
long g_auditLogMaxSize;
int g_auditLogSave;
int g_recoveryLogSave;
int g_ignore_osversion_error;
int g_ignore_clusterversion_error;
int g_ignore_vmversion_error;
int g_ignore_fsversion_error;
int g_ignore_mpversion_error;
int g_ignore_hbaversion_error;
int g_migratePaths;
int g_pipeReadBufSize;
int g_clusterOperationTimeout;
int g_enable_secure_communication;
int g_twinvol_writereserve_enabled;
// Fed by "all-access-if-rbac-unspecified".
int g_allAccessNoRbac;
int g_NumShownErrors;
int g_deferredLogicalVolumeStart;
int g_disableOsStackClearance;
int g_homecallEnabled;
int g_faultinjectiontimeout;
// The unsuffixed trio g_useHttps, g_contactHTTP_port and g_contactSSL_port belongs to the storage
// system ("use-https-to-storage-system" and its two ports). The daemon, management server and
// virtualization server have their own suffixed variables.
int g_useHttps;
int g_contactHTTP_port;
int g_contactSSL_port;
int g_useHttps_owm;
int g_contactHTTP_OWM_port;
int g_contactSSL_OWM_port;
int g_useHttps_viadmin;
int g_contactviadmin_port;
int g_virtualizationOperationTimeout;
int g_OWMRbacRetries;
int g_OWMRbacRetrySleepSecs;
int g_validateDatapath;
// Fed by "storage-api-attempts"; the two sleeps below come from "storage-api-retry-sleep" and
// "storage-api-retry-sleep-long".
int g_QuillonNumRetries;
int g_QuillonRetrySleep;
int g_QuillonRetrySleepLong;
int g_volmoveCutoverRetry;
int g_shiftwayWaitTime;
int g_LunOnliningQuillonRetry;
int g_LunOnliningQuillonRetrySleep;
int g_dns_resolution;
// Fed by "use-reentrant-resolver".
int g_useReentrantVersion;
int g_enableAlua;
// Fed by "use-efi-label"; the spelling differs from the configuration name, so search for both.
int g_userEfiLabel;
int g_processSoftlinks;
int g_RestoreLunNumRetries;
int g_RestoreLunRetrySleep;
int g_PeltPollingFrequency;
// Fed by "enable-parallel-device-probe", a name that shares nothing with the variable's.
int g_enableSlsScaleable;
int g_checkDgConfig;
int g_freezeTimeout;
int g_enableRecursiveMounts;
int g_processRecursiveMounts;
int g_forceFsckOnRestore;
int g_disconnectVbbsLuns;
int g_setPathPriority;
int g_rescanLunsNumRetries;
int g_rescanLunsSleep;
int g_cleanupOnFailure;
int g_noprompt;
int g_space_reservations_enabled;
int g_nfsConnectRemoveDirs;
int g_checkExportPermissionsNfs;
int g_snapMultipleFilerVolumesEnabled;
int g_storageMultipleFilerVolumesEnabled;
int g_deleteStocTempFile;
int g_enableDatasetParallelRestore;
int g_testonly_read_local_stoc_file;
int g_echoline_moved_snapshot;
int g_strictVersionChecking;
int g_createVbbsFallbackSnaps;
int g_mustCreateStocOnQtree;
int g_createStocOnFilerVolumeRoot;
int g_supportWildcardSnapNames;
int g_removeRollbackSnaps;
int g_createRollback;
int g_mustCreateRollback;
int g_removeRollback;
int g_echolineDestVolCheck;
int g_hostClusterWarn;
int g_enableMultipleDatapaths;
int g_checknonpersistentfs;
int g_SnapConsistencyRetries;
int g_SnapConsistencyRetrySleep;
int g_unrelatedLunCheckIo;
}

namespace Configuration::detail {
namespace {

// One row ties a configuration name to one global. Exactly one of the two targets is non-null in
// each row, and that choice selects the width of the store.
struct GlobalBinding {
    // Compared with Variable::GetName() character by character, case included, so it must be spelt
    // exactly as the variable is named. Keep keys unique: SyncGlobal stops at the first match, and
    // a second row with the same key would never be filled.
    const char* key;
    int* intTarget;
    long* longTarget;
};

// Which variable of the description feeds which typed global.
const GlobalBinding kGlobals[] = {
    {"use-https-to-daemon", &g_useHttps_daemon, nullptr},
    {"daemon-http-port", &g_contactHTTP_port_daemon, nullptr},
    {"daemon-https-port", &g_contactHTTPS_port_daemon, nullptr},
    {"enforce-strong-ciphers", &g_enforceStrongCiphers, nullptr},
    {"daemon-listen-queue-length", &g_masterDaemonListenQueueLength, nullptr},
    {"daemon-accept-timeout", &g_masterDaemonAcceptTimeout, nullptr},
    {"daemon-linger-timeout", &g_daemonLingerTimeout, nullptr},
    {"daemon-start-retry-attempts", &g_daemonStartRetryAttempt, nullptr},
    {"daemon-status-retry-attempts", &g_daemonStatusRetryAttempt, nullptr},
    {"daemon-start-wait-interval", &g_daemonStartWaitInterval, nullptr},
    {"enable-parallel-operations", &g_enableParallelOps, nullptr},
    {"rbac-cache", &g_rbacCache, nullptr},
    {"child-daemon-starting-port", &g_childDaemonStartingPortNumber, nullptr},
    {"child-daemon-accept-timeout", &g_childDaemonAcceptTimeout, nullptr},
    {"hung-child-daemon-wait-time", &g_hungChildDaemonWaitTime, nullptr},
    {"daemon-call-timeout", &g_daemonSoapCallSendRecvTimeout, nullptr},
    {"daemon-heartbeat-sync-request", &g_masterDaemonHeartBeatTimeoutSyncReq, nullptr},
    {"daemon-heartbeat-async-request", &g_masterDaemonHeartBeatTimeoutAsyncReq, nullptr},
    {"client-status-heartbeat", &g_daemonClientStatusHeartBeatTimeout, nullptr},
    {"trace-enabled", &g_traceEnabled, nullptr},
    {"trace-level", &g_traceLevel, nullptr},
    {"trace-log-max-size", nullptr, &g_traceLogMaxSize},
    {"trace-log-save", &g_traceLogSave, nullptr},
    {"audit-log-max-size", nullptr, &g_auditLogMaxSize},
    {"audit-log-save", &g_auditLogSave, nullptr},
    {"recovery-log-save", &g_recoveryLogSave, nullptr},
    {"ignore-os-version-error", &g_ignore_osversion_error, nullptr},
    {"ignore-cluster-version-error", &g_ignore_clusterversion_error, nullptr},
    {"ignore-vm-version-error", &g_ignore_vmversion_error, nullptr},
    {"ignore-fs-version-error", &g_ignore_fsversion_error, nullptr},
    {"ignore-mp-version-error", &g_ignore_mpversion_error, nullptr},
    {"ignore-hba-version-error", &g_ignore_hbaversion_error, nullptr},
    {"migrate-paths", &g_migratePaths, nullptr},
    {"pipe-read-buffer-size", &g_pipeReadBufSize, nullptr},
    {"cluster-operation-timeout", &g_clusterOperationTimeout, nullptr},
    {"enable-secure-communication", &g_enable_secure_communication, nullptr},
    {"twinvol-writereserve-enabled", &g_twinvol_writereserve_enabled, nullptr},
    {"all-access-if-rbac-unspecified", &g_allAccessNoRbac, nullptr},
    {"max-shown-errors", &g_NumShownErrors, nullptr},
    {"deferred-logical-volume-start", &g_deferredLogicalVolumeStart, nullptr},
    {"disable-os-stack-clearance", &g_disableOsStackClearance, nullptr},
    {"homecall-enabled", &g_homecallEnabled, nullptr},
    {"fault-injection-timeout", &g_faultinjectiontimeout, nullptr},
    {"use-https-to-storage-system", &g_useHttps, nullptr},
    {"storage-system-http-port", &g_contactHTTP_port, nullptr},
    {"storage-system-https-port", &g_contactSSL_port, nullptr},
    {"use-https-to-management-server", &g_useHttps_owm, nullptr},
    {"management-server-http-port", &g_contactHTTP_OWM_port, nullptr},
    {"management-server-https-port", &g_contactSSL_OWM_port, nullptr},
    {"use-https-to-virtualization-server", &g_useHttps_viadmin, nullptr},
    {"virtualization-server-port", &g_contactviadmin_port, nullptr},
    {"virtualization-operation-timeout", &g_virtualizationOperationTimeout, nullptr},
    {"owm-rbac-retries", &g_OWMRbacRetries, nullptr},
    {"owm-rbac-retry-sleep", &g_OWMRbacRetrySleepSecs, nullptr},
    {"validate-datapath", &g_validateDatapath, nullptr},
    {"storage-api-attempts", &g_QuillonNumRetries, nullptr},
    {"storage-api-retry-sleep", &g_QuillonRetrySleep, nullptr},
    {"storage-api-retry-sleep-long", &g_QuillonRetrySleepLong, nullptr},
    {"volmove-cutover-retry", &g_volmoveCutoverRetry, nullptr},
    {"shiftway-wait-time", &g_shiftwayWaitTime, nullptr},
    {"lun-onlining-retry", &g_LunOnliningQuillonRetry, nullptr},
    {"lun-onlining-retry-sleep", &g_LunOnliningQuillonRetrySleep, nullptr},
    {"dns-resolution", &g_dns_resolution, nullptr},
    {"use-reentrant-resolver", &g_useReentrantVersion, nullptr},
    {"enable-alua", &g_enableAlua, nullptr},
    {"use-efi-label", &g_userEfiLabel, nullptr},
    {"process-softlinks", &g_processSoftlinks, nullptr},
    {"restore-lun-retries", &g_RestoreLunNumRetries, nullptr},
    {"restore-lun-retry-sleep", &g_RestoreLunRetrySleep, nullptr},
    {"pelt-polling-frequency", &g_PeltPollingFrequency, nullptr},
    {"enable-parallel-device-probe", &g_enableSlsScaleable, nullptr},
    {"check-dg-config", &g_checkDgConfig, nullptr},
    {"freeze-timeout", &g_freezeTimeout, nullptr},
    {"enable-recursive-mounts", &g_enableRecursiveMounts, nullptr},
    {"process-recursive-mounts", &g_processRecursiveMounts, nullptr},
    {"force-fsck-on-restore", &g_forceFsckOnRestore, nullptr},
    {"disconnect-vbbs-luns", &g_disconnectVbbsLuns, nullptr},
    {"set-path-priority", &g_setPathPriority, nullptr},
    {"rescan-luns-retries", &g_rescanLunsNumRetries, nullptr},
    {"rescan-luns-retry-sleep", &g_rescanLunsSleep, nullptr},
    {"cleanup-on-failure", &g_cleanupOnFailure, nullptr},
    {"no-prompt", &g_noprompt, nullptr},
    {"space-reservations-enabled", &g_space_reservations_enabled, nullptr},
    {"nfs-connect-remove-dirs", &g_nfsConnectRemoveDirs, nullptr},
    {"check-export-permission-nfs-clone", &g_checkExportPermissionsNfs, nullptr},
    {"snap-multiple-filervolumes-enabled", &g_snapMultipleFilerVolumesEnabled, nullptr},
    {"storage-multiple-filervolumes-enabled", &g_storageMultipleFilerVolumesEnabled, nullptr},
    {"delete-stoc-temp-file", &g_deleteStocTempFile, nullptr},
    {"enable-dataset-parallel-restore", &g_enableDatasetParallelRestore, nullptr},
    {"testonly-read-local-stoc-file", &g_testonly_read_local_stoc_file, nullptr},
    {"echoline-moved-snapshot", &g_echoline_moved_snapshot, nullptr},
    {"strict-version-checking", &g_strictVersionChecking, nullptr},
    {"create-vbbs-fallback-snaps", &g_createVbbsFallbackSnaps, nullptr},
    {"must-create-stoc-on-qtree", &g_mustCreateStocOnQtree, nullptr},
    {"create-stoc-on-filervolume-root", &g_createStocOnFilerVolumeRoot, nullptr},
    {"snapcreate-consistency-retries", &g_SnapConsistencyRetries, nullptr},
    {"snapcreate-consistency-retry-sleep", &g_SnapConsistencyRetrySleep, nullptr},
    {"unrelated-lun-check-io", &g_unrelatedLunCheckIo, nullptr},
    {"support-wildcard-snapnames", &g_supportWildcardSnapNames, nullptr},
    {"remove-rollback-snaps", &g_removeRollbackSnaps, nullptr},
    {"snaprestore-create-rollback", &g_createRollback, nullptr},
    {"snaprestore-must-create-rollback", &g_mustCreateRollback, nullptr},
    {"snaprestore-delete-rollback-after-restore", &g_removeRollback, nullptr},
    {"snaprestore-check-echoline-destination", &g_echolineDestVolCheck, nullptr},
    {"snaprestore-cluster-warning", &g_hostClusterWarn, nullptr},
    {"enable-multiple-datapaths", &g_enableMultipleDatapaths, nullptr},
    {"snapcreate-check-nonpersistent-nfs", &g_checknonpersistentfs, nullptr},
};

}  // namespace

// Copies one variable's current value into its typed global. The table is scanned from the top,
// and a variable without a row changes nothing. The globals are copies, so a changed value reaches
// C code only once this has run for that variable.
void SyncGlobal(const Variable& var) {
    for (const auto& g : kGlobals) {
        if (var.GetName() != g.key) continue;
        // Flags read as 1/0 whatever the variable's type ("on" in a text variable counts).
        long v = var.GetType() == VariableType::String ? (var.IsOn() ? 1 : 0) : var.GetIntValue();
        // An integer variable passes its number through, so a daemon-http-port of 8080 stores
        // 8080. A text variable stores only 1 or 0, so the text "5" would arrive as 1 and not as
        // 5.
        if (g.intTarget) *g.intTarget = static_cast<int>(v);
        if (g.longTarget) *g.longTarget = v;
        return;
    }
}

// Puts every bound global back to its state at program start, which is 0 and not the default from
// the description. Defaults appear only when SyncGlobal runs again for the variables.
void ResetGlobals() {
    for (const auto& g : kGlobals) {
        if (g.intTarget) *g.intTarget = 0;
        if (g.longTarget) *g.longTarget = 0;
    }
}

// Returns the table's keys as a null-terminated array, so callers can walk it without a count. The
// array and the literals it points to last as long as the process, and the caller frees nothing.
const char* const* GlobalKeys() {
    // The one extra element is never written and keeps the null from the initializer; it is the
    // terminator.
    static const char* keys[std::size(kGlobals) + 1] = {};
    // An empty first slot means the array has not been filled yet, so the copy loop is skipped on
    // later calls.
    if (!keys[0])
        for (size_t i = 0; i < std::size(kGlobals); ++i) keys[i] = kGlobals[i].key;
    return keys;
}

}  // namespace Configuration::detail

namespace {

using Configuration::ConfigReader;
using Configuration::Variable;

// Common lookup behind the C getters. A null name is answered like an unknown one, because
// building the string_view that Find takes from a null pointer is undefined behaviour. The result
// still belongs to the reader.
const Variable* Lookup(const char* name) {
    return name ? ConfigReader::Instance().Find(name) : nullptr;
}

// Shared body of both dump functions: an optional header text, then one name="value" line per
// variable. Hidden variables and names known only from the file are listed too; only secrets are
// left out.
void Dump(const char* headerFile, std::ostream& os) {
    std::string header, error;
    // The header is optional: if the pointer is null or the file cannot be read, the dump simply
    // starts with the variables, and the text in `error` is dropped.
    if (headerFile && Configuration::ReadRegularFile(headerFile, Configuration::kMaxConfigFileSize,
                                                     header, error) == 0) {
        os << header;
        // Without this, a header such as "# settings" with no final newline would run into the
        // first variable's line.
        if (!header.empty() && header.back() != '\n') os << "\n";
    }
    // The map is ordered by its lower-case key, so the output is sorted by name and two dumps can
    // be compared line by line.
    for (const auto& [name, var] : ConfigReader::Instance().Variables()) {
        if (var.IsSecret()) continue;
        os << name << "=\"" << var.GetValue() << "\"\n";
    }
}

}  // namespace

extern "C" {

// Null arguments are refused before the reader is touched, so whatever was loaded earlier stays.
// Messages go to standard error. A true result does not mean that every line was usable, as
// skipped lines do not fail the load; ask config_file_errors for those.
bool config_init(const char* default_xml_file, const char* config_file) {
    if (!default_xml_file || !config_file) return false;
    return ConfigReader::Instance().Load(default_xml_file, config_file, std::cerr);
}

// Counts the lines that were skipped as unusable. Lines that only drew a warning are not included.
int config_file_errors(void) {
    return static_cast<int>(ConfigReader::Instance().RejectedLines().size());
}

void config_set_environment(void) {
    // Only what the description marks for the environment, and never a secret.
    for (const auto& [name, var] : ConfigReader::Instance().Variables()) {
        // The final argument 1 makes setenv replace a value the process already inherited. setenv
        // copies the text, so later changes in the reader reach the environment only through
        // another call. An empty value is exported as an empty string and does not unset the name.
        if (!var.IsSecret() && !var.GetEnvironment().empty())
            setenv(var.GetEnvironment().c_str(), var.GetValue().c_str(), 1);
    }
}

// Strings handed out by the getters belong to the reader, so copy what is still needed before
// calling this.
void config_deinit(void) {
    ConfigReader::Instance().Clear();
}

// Never returns null: an unknown name gives "", which looks the same as a variable whose value is
// empty. The pointer leads into the variable's own string, so the caller must not free it and
// should copy it if the variable may change. Secrets are returned like any other value.
const char* config_get_string(const char* name) {
    const Variable* var = Lookup(name);
    return var ? var->GetValue().c_str() : "";
}

// The lower-case form is kept beside the value, so nothing is converted or allocated here. The
// pointer has the same lifetime as the one from config_get_string.
const char* config_get_string_lwr(const char* name) {
    const Variable* var = Lookup(name);
    return var ? var->GetLowerValue().c_str() : "";
}

// Returns 0 for an unknown name as well as for text that is no integer. A text variable holding
// "on" therefore gives 0 here, although SyncGlobal would store 1 in its global; use config_is_set
// for switches.
int config_get_int(const char* name) {
    const Variable* var = Lookup(name);
    return var ? static_cast<int>(var->GetIntValue()) : 0;
}

// Tests whether the value switches something on, not whether the file set it (that is
// Variable::IsSet). A variable explicitly set to "no" gives 0, and an unknown name gives 0 too.
int config_is_set(const char* name) {
    const Variable* var = Lookup(name);
    return var && var->IsOn() ? 1 : 0;
}

// The two parts are joined at compile time, which requires KVCONFIG_VERSION to be a string
// literal. The result has static storage and is never freed.
const char* config_build_string(void) {
    return "kvconfig " KVCONFIG_VERSION;
}

// A null file name or a file that cannot be opened ends the call without any report.
void config_dump(const char* header_file, const char* file_name) {
    if (!file_name) return;
    // Opening empties an existing file before Dump reads the header, so header_file and file_name
    // must name different files.
    std::ofstream out(file_name, std::ios::trunc);
    if (out) Dump(header_file, out);
}

// Dump writes to a C++ stream, so the text is built in memory first and then handed to the C
// stream in one piece. The stream stays open and remains the caller's.
void config_dump_stream(const char* header_file, FILE* stream) {
    if (!stream) return;
    std::ostringstream os;
    Dump(header_file, os);
    const std::string text = os.str();
    fwrite(text.data(), 1, text.size(), stream);
    // Pushes the text out of the stdio buffer now, so that it comes before anything later written
    // to the same descriptor by other means.
    fflush(stream);
}

}  // extern "C"
