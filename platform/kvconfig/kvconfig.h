// Product configuration: C-style interface of the configuration library.
//
// config_init reads the default description (an XML file giving every known variable its type
// and default) and then the configuration file (lines of name="value", '#' comment lines).
// After it succeeds the getters answer every known key (an unknown key answers "" / 0) and the
// typed globals below hold the parsed values. Names are case-insensitive.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads the description and the file. Non-zero (true) on success; false when the description is
// unusable or the file exists but cannot be read: not a regular file (a FIFO, a device), far
// too large, or a read error (a missing file means: all defaults). Lines of the configuration
// file that cannot be used are reported on standard error as "Error: FILE:LINE: ..." and
// skipped (see config_file_errors); lines used but suspect (unknown or repeated names, a
// carriage return, bytes that are not UTF-8) as "Warning: FILE:LINE: ...".
bool config_init(const char* default_xml_file, const char* config_file);
// Lines of the configuration file that config_init could not use (malformed, or a value the
// variable does not accept): 0 when the file was read as a whole. A program that acts on the
// whole configuration (a start, a rewrite, a listing) treats a non-zero count as a failure.
int config_file_errors(void);
// Exports the settings the description marks for the process environment.
void config_set_environment(void);
// Releases everything config_init built; the getters then answer as for unknown keys.
void config_deinit(void);

// Text of the setting; never NULL ("" for an unknown key). Owned by the library, valid until
// config_deinit or until the setting changes.
const char* config_get_string(const char* name);
// The same text in lower case.
const char* config_get_string_lwr(const char* name);
// Integer value of the setting (0 when the text is no integer or the key is unknown).
int config_get_int(const char* name);
// Non-zero when the setting is switched on: "on", "yes", "true", "enable(d)" or a non-zero
// integer (case-insensitive); 0 for anything else and for unknown keys.
int config_is_set(const char* name);

// Build description shown with the product version.
const char* config_build_string(void);
// Dump of all settings (secrets left out), preceded by the text of the header file.
void config_dump(const char* header_file, const char* file_name);
void config_dump_stream(const char* header_file, FILE* stream);

// Typed globals, valid after config_init (flags are 0/1).
extern int g_useHttps_daemon;
extern int g_contactHTTP_port_daemon;
extern int g_contactHTTPS_port_daemon;
extern int g_enforceStrongCiphers;
extern int g_masterDaemonListenQueueLength;
extern int g_masterDaemonAcceptTimeout;
extern int g_daemonLingerTimeout;
extern int g_daemonStartRetryAttempt;
extern int g_daemonStatusRetryAttempt;
extern int g_daemonStartWaitInterval;
extern int g_enableParallelOps;
extern int g_rbacCache;
extern int g_childDaemonStartingPortNumber;
extern int g_childDaemonAcceptTimeout;
extern int g_hungChildDaemonWaitTime;
extern int g_daemonSoapCallSendRecvTimeout;
extern int g_masterDaemonHeartBeatTimeoutSyncReq;
extern int g_masterDaemonHeartBeatTimeoutAsyncReq;
extern int g_daemonClientStatusHeartBeatTimeout;  // seconds between a client's status polls
extern int g_traceEnabled;
extern int g_traceLevel;
extern long g_traceLogMaxSize;  // bytes
extern int g_traceLogSave;
extern long g_auditLogMaxSize;  // bytes
extern int g_auditLogSave;
extern int g_recoveryLogSave;
extern int g_ignore_osversion_error;
extern int g_ignore_clusterversion_error;
extern int g_ignore_vmversion_error;
extern int g_ignore_fsversion_error;
extern int g_ignore_mpversion_error;
extern int g_ignore_hbaversion_error;
extern int g_migratePaths;
extern int g_pipeReadBufSize;  // bytes
extern int g_clusterOperationTimeout;
extern int g_enable_secure_communication;
extern int g_twinvol_writereserve_enabled;
extern int g_allAccessNoRbac;
extern int g_NumShownErrors;
extern int g_deferredLogicalVolumeStart;
extern int g_disableOsStackClearance;
extern int g_homecallEnabled;
extern int g_faultinjectiontimeout;
// Storage systems' management API.
extern int g_useHttps;          // speak HTTPS to the storage systems
extern int g_contactHTTP_port;  // their HTTP port
extern int g_contactSSL_port;   // their HTTPS port
// Management servers' API, and the check of a data interface given with config set -mgmtpath.
extern int g_useHttps_owm;                  // speak HTTPS to the management servers
extern int g_contactHTTP_OWM_port;          // their HTTP port
extern int g_contactSSL_OWM_port;           // their HTTPS port
// The virtualization plug-in service of a virtual guest.
extern int g_useHttps_viadmin;                // speak HTTPS to it
extern int g_contactviadmin_port;             // its port
extern int g_virtualizationOperationTimeout;  // seconds an operation of it may take, -1 no limit
extern int g_OWMRbacRetries;         // access checks sent after a management-server refresh
extern int g_OWMRbacRetrySleepSecs;  // seconds before each of them
extern int g_validateDatapath;              // 1: a data interface must be one of the system's
extern int g_QuillonNumRetries;             // attempts of one call (at least 1)
extern int g_QuillonRetrySleep;             // seconds before a retry
extern int g_QuillonRetrySleepLong;         // seconds before later retries of a long-sleep failure
extern int g_volmoveCutoverRetry;           // re-sends while a volume move is in its cut-over
extern int g_shiftwayWaitTime;              // seconds to wait for an enclave migration
extern int g_LunOnliningQuillonRetry;       // waits for volumes coming online in a LUN list
extern int g_LunOnliningQuillonRetrySleep;  // seconds of one such wait
extern int g_dns_resolution;       // try DNS names when no credentials are stored under a name
extern int g_useReentrantVersion;  // resolve names with the re-entrant resolver functions
extern int g_enableAlua;           // switch ALUA on for new igroups
// Storage volumes: new LUNs, single-file restores.
extern int g_userEfiLabel;      // new Solaris LUNs get an EFI label type where the release allows
extern int g_processSoftlinks;  // a single-file restore re-creates symbolic links
extern int g_RestoreLunNumRetries;  // outer rounds of waiting for a single-file restore
extern int g_RestoreLunRetrySleep;  // seconds between such rounds
extern int g_PeltPollingFrequency;  // seconds between looks for a free single-file restore slot
// Host storage stack.
extern int g_enableSlsScaleable;      // probe device paths in parallel threads
extern int g_checkDgConfig;           // read and compare disk-group configurations
extern int g_freezeTimeout;           // seconds a file system or disk group may stay frozen
extern int g_enableRecursiveMounts;   // file systems with nested mounts are never frozen together
extern int g_processRecursiveMounts;  // order the mounts of nested file systems by their types
extern int g_forceFsckOnRestore;      // check every file system before activation mounts it
extern int g_disconnectVbbsLuns;      // re-probe a volume-restored disk group's LUNs
extern int g_setPathPriority;         // prefer the preferred paths of FCP LUNs without ALUA
extern int g_rescanLunsNumRetries;    // attempts to find new LUNs' paths after a rescan
extern int g_rescanLunsSleep;         // seconds between such attempts
extern int g_cleanupOnFailure;        // 0: a failed command leaves what it made
extern int g_noprompt;                // never prompt
extern int g_space_reservations_enabled;       // configured space reservation of new LUNs
extern int g_nfsConnectRemoveDirs;             // delete unwanted storage directories of NFS clones
extern int g_checkExportPermissionsNfs;        // connect: no NFS export permission ends the connect
extern int g_snapMultipleFilerVolumesEnabled;  // snapshot commands: LUNs of several volumes
extern int g_storageMultipleFilerVolumesEnabled;  // storage commands: LUNs of several volumes
// Dataset restores.
extern int g_enableDatasetParallelRestore;  // one thread per storage volume, all jobs at once
// Snapshot tables of contents.
extern int g_deleteStocTempFile;             // remove local temporary table files after use
extern int g_testonly_read_local_stoc_file;  // debug mode: read tables from local files
extern int g_echoline_moved_snapshot;        // look for snapshots moved by volume replication
extern int g_strictVersionChecking;          // refuse, not warn: snapshot of another VM version
// Snapshot creation.
extern int g_createVbbsFallbackSnaps;      // first take "<name>-kvxvbbsfallback" too
extern int g_mustCreateStocOnQtree;        // a qtree table that cannot be written fails the create
extern int g_createStocOnFilerVolumeRoot;  // debug mode: off skips writing the volume-root table
extern int g_SnapConsistencyRetries;       // best effort: retries after writes or a failed freeze
extern int g_SnapConsistencyRetrySleep;    // best effort: seconds before each retry (none below 1)
extern int g_unrelatedLunCheckIo;          // -unrelated groups: still check LUN writes
// Snapshot commands.
extern int g_supportWildcardSnapNames;  // snapshot names ending in "*" are expanded
extern int g_removeRollbackSnaps;       // snap delete also deletes a name's rollback snapshots
extern int g_createRollback;            // snap restore takes rollback snapshots before it restores
extern int g_mustCreateRollback;       // a rollback snapshot that cannot be taken stops the restore
extern int g_removeRollback;           // a successful restore deletes its rollback snapshots
extern int g_echolineDestVolCheck;     // snap restore refuses Echoline destination volumes
extern int g_hostClusterWarn;          // snap restore asks before restoring on a clustered host
extern int g_enableMultipleDatapaths;  // a storage system may be reached under several names
extern int g_checknonpersistentfs;     // snap create refuses NFS mounts without a table entry

#ifdef __cplusplus
}
#endif
