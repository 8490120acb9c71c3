// The binding's constants and variables as scripts see them, and the module in a program that
// does not register the native package.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "tests/sblapi/embedded_perl.h"
#include "tests/sblapi/sblapi_fixture.h"

namespace {

struct Expected {
    const char* name;
    const char* value;
};

// Every constant of the binding with the value scripts must read, in table order.
const Expected kConstants[] = {
    // Host OS types
    {"OS_UNKNOWN", "0"},
    {"OS_AIX", "1"},
    {"OS_HPUX", "2"},
    {"OS_LINUX", "3"},
    {"OS_SOLARIS", "4"},
    // Command types
    {"CMD_UNKNOWN", "0"},
    {"SNAP_SHOW", "1"},
    {"SNAP_CREATE", "2"},
    {"SNAP_DELETE", "3"},
    {"SNAP_RENAME", "4"},
    {"SNAP_CONNECT", "5"},
    {"SNAP_DISCONNECT", "6"},
    {"SNAP_RESTORE", "7"},
    {"STORAGE_SHOW", "8"},
    {"STORAGE_CREATE", "9"},
    {"STORAGE_DELETE", "10"},
    {"STORAGE_RESIZE", "11"},
    {"STORAGE_CONNECT", "12"},
    {"STORAGE_DISCONNECT", "13"},
    {"CONFIG_MIGRATE_SET", "14"},
    {"CONFIG_MIGRATE_DELETE", "15"},
    {"CONFIG_MIGRATE_LIST", "16"},
    {"CONFIG_SHOW", "17"},
    {"CONFIG_LIST", "18"},
    {"CONFIG_AUTH_SET", "19"},
    {"CONFIG_AUTH_DEL", "20"},
    {"CONFIG_ACCESS_SHOW", "21"},
    {"CONFIG_PREPARE_LUNS", "22"},
    {"CONFIG_CHECK_LUNS", "23"},
    {"CONFIG_CHECK_CLUSTER", "24"},
    {"HOST_CONNECT", "25"},
    {"HOST_DISCONNECT", "26"},
    {"PORTSET_ADD", "27"},
    {"PORTSET_LIST", "28"},
    {"PORTSET_DELETE", "29"},
    {"DATASET_RENAME", "30"},
    {"DATASET_CHANGEHOSTNAME", "31"},
    {"DATASET_CHANGEVOLUMENAME", "32"},
    {"IGROUP_ADD", "33"},
    {"IGROUP_DELETE", "34"},
    {"IGROUP_LIST", "35"},
    {"INIT_ASSISTANTS", "36"},
    {"KVAPI_DISCOVERY_GET_INFO", "37"},
    {"KVAPI_DISCOVERY_RESOURCE_LIST_INFO", "38"},
    {"KVAPI_DISCOVERY_BASE_DEVICE", "39"},
    {"KVAPI_DISCOVERY_DISK_GROUP", "40"},
    {"KVAPI_DISCOVERY_HOST_VOLUME", "41"},
    {"KVAPI_DISCOVERY_FILE_SYSTEM", "42"},
    {"KVAPI_SNAPSHOT_CREATE", "43"},
    {"KVAPI_SNAPSHOT_CONNECT", "44"},
    {"KVAPI_SNAPSHOT_DISCONNECT", "45"},
    {"KVAPI_SNAPSHOT_RESTORE", "46"},
    {"KVAPI_PROVISION_CREATE_STORAGE", "47"},
    {"KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO", "48"},
    {"KVAPI_PROVISION_CAN_CREATE_STORAGE", "49"},
    {"KVAPI_DATASET_BACKUP_ADD", "50"},
    {"KVAPI_DATASET_BACKUP_DELETE", "51"},
    {"KVAPI_DATASET_BACKUP_START", "52"},
    {"KVAPI_DATASET_BACKUP_END", "53"},
    {"KVAPI_DATASET_BACKUP_STATUS", "54"},
    {"KVAPI_DATASET_BACKUP_METADATA_SET", "55"},
    {"KVAPI_DATASET_BACKUP_METADATA_GET", "56"},
    {"KVAPI_DATASET_BACKUP_LIST_END", "57"},
    {"KVAPI_DATASET_BACKUP_LIST_NEXT", "58"},
    {"KVAPI_DATASET_BACKUP_LIST_START", "59"},
    {"KVAPI_DATASET_BACKUP_VERSION_ITER_END", "60"},
    {"KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT", "61"},
    {"KVAPI_DATASET_BACKUP_VERSION_ITER_START", "62"},
    {"KVAPI_DATASET_BACKUP_RETENTION_CHANGE", "63"},
    {"KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE", "64"},
    {"KVAPI_DATASET_BACKUP_LOCATION_GET", "65"},
    {"KVAPI_DATASET_BACKUP_CONNECT", "66"},
    {"KVAPI_DATASET_CREATE", "67"},
    {"KVAPI_DATASET_DELETE", "68"},
    {"KVAPI_DATASET_VSS_BACKUP_PREPARE", "69"},
    {"KVAPI_DATASET_VSS_BACKUP_END", "70"},
    {"KVAPI_DATASET_METADATA_SET", "71"},
    {"KVAPI_DATASET_METADATA_GET", "72"},
    {"KVAPI_DATASET_RESTORE", "73"},
    {"KVAPI_DATASET_RESTORE_NEW_PATH", "74"},
    {"KVAPI_DATASET_SNAP_RESTORE", "75"},
    {"KVAPI_DATASET_SNAP_CONNECT", "76"},
    {"KVAPI_DATASET_POLICY_ITER_END", "77"},
    {"KVAPI_DATASET_POLICY_ITER_NEXT", "78"},
    {"KVAPI_DATASET_POLICY_ITER_START", "79"},
    {"KVAPI_DATASET_MEMBER_ITER_END", "80"},
    {"KVAPI_DATASET_MEMBER_ITER_NEXT", "81"},
    {"KVAPI_DATASET_MEMBER_ITER_START", "82"},
    {"KVAPI_DATASET_MEMBER_ADD", "83"},
    {"KVAPI_DATASET_MEMBER_REMOVE", "84"},
    {"KVAPI_DATASET_JOB_RESULT", "85"},
    {"KVAPI_DATASET_JOB_STATUS", "86"},
    {"KVAPI_DATASET_PROTECTION_POLICY_GET", "87"},
    {"KVAPI_DATASET_PROTECTION_POLICY_SET", "88"},
    {"KVAPI_DATASET_PROTECT", "89"},
    {"KVAPI_DATASET_GET_INFO", "90"},
    {"KVAPI_DATASET_TRANSFERNOW", "91"},
    {"KVAPI_DATASET_CONFORMANCE_INITIATE", "92"},
    {"KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET", "93"},
    {"CLI_DATASET_GET_POLICIES", "94"},
    {"CLI_DATASET_LIST_MEMBER", "95"},
    {"CLI_DATASET_BACKUP_LIST", "96"},
    {"CLI_DATASET_BACKUP_VERSION_CONVERT", "97"},
    {"CLI_DATASET_GET_BACKUP_INFO", "98"},
    {"KVAPI_ADMIN_SEND_HOMECALL", "99"},
    {"KVAPI_CLONE_SPLIT_START", "100"},
    {"KVAPI_CLONE_SPLIT_STOP", "101"},
    {"KVAPI_CLONE_SPLIT_ESTIMATE", "102"},
    {"KVAPI_CLONE_SPLIT_STATUS", "103"},
    {"KVAPI_CLONE_SPLIT_RESULT", "104"},
    {"CMD_TYPE_MAX", "105"},
    // Command element types
    {"CMD_ELEMENT_UNKNOWN", "0"},
    {"CMD_ELEMENT_DG", "1"},
    {"CMD_ELEMENT_FILER", "2"},
    {"CMD_ELEMENT_FILERVOL", "3"},
    {"CMD_ELEMENT_FS", "4"},
    {"CMD_ELEMENT_HKEY", "5"},
    {"CMD_ELEMENT_HVOL", "6"},
    {"CMD_ELEMENT_LUN", "7"},
    {"CMD_ELEMENT_LVOL", "8"},
    {"CMD_ELEMENT_RAW", "9"},
    {"CMD_ELEMENT_SNAPNAME", "10"},
    {"CMD_ELEMENT_VG", "11"},
    {"CMD_ELEMENT_IGROUP", "12"},
    {"CMD_ELEMENT_FILE", "13"},
    {"CMD_ELEMENT_CLONEVOL", "14"},
    {"CMD_ELEMENT_NAME", "15"},
    {"CMD_ELEMENT_VALUE", "16"},
    {"CMD_ELEMENT_MAXTYPE", "17"},
    // File-system types of the command record
    {"CMD_FSTYPE_UNKNOWN", "0"},
    {"CMD_FSTYPE_VXFS", "1"},
    {"CMD_FSTYPE_JFS", "2"},
    {"CMD_FSTYPE_UFS", "3"},
    {"CMD_FSTYPE_NFS", "4"},
    {"CMD_FSTYPE_MAXTYPE", "5"},
    // Volume-manager types of the command record
    {"CMD_VOLMGR_UNKNOWN", "0"},
    {"CMD_VOLMFR_VXVM", "1"},
    {"CMD_VOLMFR_LVM", "2"},
    {"CMD_VOLMGR_MAXTYPE", "3"},
    // Job request flags
    {"JOB_INPUT_SYNC_REQUEST", "1"},
    {"JOB_INPUT_REQUIRE_SOAP", "2"},
    {"JOB_INPUT_START_ASYNC_SERVER", "4"},
    {"JOB_INPUT_CLI_REQUEST", "8"},
    {"JOB_INPUT_INTERNAL", "16"},
    {"JOB_INPUT_KEEPALIVE", "32"},
    // Command record version
    {"CMD_INFO_MAJOR", "0"},
    {"CMD_INFO_MINOR", "27"},
    {"CMD_INFO_VERSION", "27"},
    // Data-path separator
    {"DATAPATH_SEPERATOR", "|"},
    // Disk-group states
    {"DG_STATE_ENABLED", "0"},
    {"DG_STATE_DISABLED", "1"},
    {"DG_STATE_ABSENT", "2"},
    {"DG_STATE_UNKNOWN", "3"},
    // Host-volume states
    {"HOSTVOL_AVAIL", "0"},
    {"HOSTVOL_UNAVAIL", "1"},
    {"HOSTVOL_UNKNOWN_STATE", "2"},
    // Volume-manager capability ids
    {"eVmCanGetDgid", "1"},
    {"eVmCanResetDgid", "2"},
    {"eVmCanAdaptToResizedLun", "3"},
    {"eVmCanAddLunToDiskGroup", "4"},
    {"eVmCanFreezeDiskGroup", "5"},
    {"eVmNeedsDeviceConfigInfoForDgIdReset", "6"},
    {"eVmCanAvoidResetDgIdIfNoConflict", "7"},
    {"eVmCanFabricateDg", "8"},
    {"eVmHasHostVolNameRestriction", "9"},
    {"eVmCanImportWithoutRename", "10"},
    {"eVmCanHaveCommonHostVolNamespace", "11"},
    {"eVmDgSupportMirroringLvol", "12"},
    // Volume-manager configuration-info capability id
    {"eVmConfigInfoSupportsNameChange", "1"},
    // Volume-manager property ids
    {"eVmMaxDiskGroupNameLen", "1"},
    {"eVmMaxHostVolNameLen", "2"},
    // File-system capability ids
    {"eFsCanResizeMountedFs", "1"},
    {"eFsCanResizeUnmountedFs", "2"},
    {"eFsCanFreeze", "3"},
    {"eFsCanCreate", "4"},
    {"eFsSupportsId", "5"},
    {"eFsCanConnect", "6"},
    {"eFsCannotFreezeRecursiveMounts", "7"},
    // OS capability ids
    {"eOsCanAvoidLunPrepare", "1"},
    {"eOsCanKeepDeviceNames", "2"},
    {"eOsCanTrustRescanLunsCompletion", "3"},
    {"eOsCanHandleFilerFailover", "4"},
    {"eOsCanSupportPersistentMountWithoutPartition", "5"},
    {"eOsCanSupportSFRACCluster", "6"},
    {"eOsCanHaveStaleDeviceEntries", "7"},
    {"eOsCanHandleMultipleTransportsSimultaneously", "8"},
    {"eOsUsesProcScsiInterfaceForScanning", "9"},
    {"eOsCanHaveCyclicMultipathingDependency", "10"},
    {"eOsNeedRefreshLunInfo", "11"},
    {"eOsNeedDiscoveryBeforePerformingPELT", "12"},
    {"eOsNeedDiscoveryAfterLunDeletion", "13"},
    {"eOsNeedMpDeviceTranslation", "14"},
    {"eFsMountPointMultiLine", "15"},
    // Multipath capability ids
    {"eMpCanSafelyConfigureClones", "1"},
    {"eMpNeedRescanAfterSingleLunRemoval", "2"},
    {"eMpCanSupportPersistentMountWithUUId", "3"},
    {"eMpNeedsAluaSupport", "4"},
    {"eMpDatasetNeedOsDeviceList", "5"},
    {"eMpNeedsMpathDeviceForPrepPathRemoval", "6"},
    // Cluster capability id
    {"eClusterCanDoSharedOperation", "1"},
    // Port-name sizes
    {"WWPN_SIZE", "24"},
    {"RAW_WWPN_SIZE", "17"},
    // Transport capability id
    {"eTransportCanHandleDroppedSessions", "1"},
    // Trace components
    {"CRBL_UNKNOWN_COMP", "0"},
    {"CRBL_CLI", "1"},
    {"CRBL_SBL", "2"},
    {"CRBL_VM", "3"},
    {"CRBL_VMLIB", "4"},
    {"CRBL_FSLIB", "5"},
    {"CRBL_OSLIB", "6"},
    {"CRBL_MPLIB", "7"},
    {"CRBL_CLUSTERLIB", "8"},
    {"CRBL_ASSTLIB", "9"},
    {"CRBL_DAEMON", "10"},
    {"CRBL_CLIENT", "11"},
    {"CRBL_KVAPI", "12"},
    {"CRBL_MAX_COMPONENT", "13"},
    // Configuration file path
    {"CRBL_CONFIG_FILE", "/opt/Tessaly/kelvane/kelvane.conf"},
    // Wildcards
    {"CRBL_ANY_LUN_ID", "-1"},
    {"CRBL_ANY_TARGET_ID", "-1"},
    {"CRBL_ALL_HBA_PORTS", "-1"},
    {"CRBL_UNLIMITED_LUN_IDS", "-1"},
    // Snapshot directory
    {"SNAPSHOTDIR", "/.snapshot/"},
    // HBA types
    {"CRBL_HBA_FCP", "0"},
    {"CRBL_HBA_ISCSI", "1"},
    {"CRBL_HBA_DOWN", "2"},
    {"CRBL_HBA_NUMTYPES", "3"},
    // Multipath table size
    {"MPTABSIZE", "15"},
    // LUN transports
    {"CRBL_LUN_FCP", "0"},
    {"CRBL_LUN_ISCSI", "1"},
    {"CRBL_LUN_FCP_ISCSI", "2"},
    // File-system kinds
    {"CRBL_FS_UNKNOWN", "0"},
    {"CRBL_FS_NFS", "1"},
    {"CRBL_FS_LUN", "2"},
    {"CRBL_FS_NUMTYPES", "3"},
    // NFS access kinds
    {"CRBL_NFS_RO", "0"},
    {"CRBL_NFS_RW", "1"},
    {"CRBL_NFS_ROOT", "2"},
    // LUN id states
    {"CRBL_LUN_ID_READY", "0"},
    {"CRBL_LUN_ID_IN_USE", "1"},
    {"CRBL_LUN_ID_OS_PREP_NEEDED", "2"},
    // Daemon states
    {"DAEMON_INITIALIZING", "0"},
    {"DAEMON_RUNNING", "1"},
    {"DAEMON_STOPPING", "2"},
    {"DAEMON_FORCE_STOP", "3"},
    {"DAEMON_STOPPED", "4"},
    {"DAEMON_RESTART", "5"},
    // Command-line texts of the web-service command types
    {"CMD_LINE_KVAPI_DISCOVERY_GET_INFO", "KVAPI command discovery get info"},
    {"CMD_LINE_KVAPI_DISCOVERY_BASE_DEVICE", "KVAPI command discover base device"},
    {"CMD_LINE_KVAPI_DISCOVERY_DISK_GROUP", "KVAPI command discover disk group"},
    {"CMD_LINE_KVAPI_DISCOVERY_HOST_VOLUME", "KVAPI command discover host volume"},
    {"CMD_LINE_KVAPI_DISCOVERY_FILE_SYSTEM", "KVAPI command discover file system"},
    {"CMD_LINE_KVAPI_DISCOVERY_RESOURCE_LIST_INFO", "KVAPI command discover all the resources"},
    {"CMD_LINE_KVAPI_SNAPSHOT_CONNECT", "KVAPI command to connect snapshot"},
    {"CMD_LINE_KVAPI_SNAPSHOT_CREATE", "KVAPI command to create snapshot"},
    {"CMD_LINE_KVAPI_SNAPSHOT_RESTORE", "KVAPI command to restore snapshot"},
    {"CMD_LINE_KVAPI_PROVISION_CREATE_STORAGE", "KVAPI command to create storage"},
    {"CMD_LINE_KVAPI_PROVISION_CAN_CREATE_STORAGE",
     "KVAPI command to determine host/filer capabilities before storage create"},
    {"CMD_LINE_KVAPI_SNAPSHOT_DISCONNECT", "KVAPI command to disconnect snapshot"},
    {"CMD_LINE_KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO", "KVAPI command discover snapshots"},
    {"CMD_LINE_KVAPI_DATASET_CREATE", "KVAPI command create a new dataset"},
    {"CMD_LINE_KVAPI_DATASET_DELETE", "KVAPI command delete existing dataset"},
    {"CMD_LINE_KVAPI_DATASET_VSS_BACKUP_PREPARE", "KVAPI command prepare VSS backup"},
    {"CMD_LINE_KVAPI_DATASET_VSS_BACKUP_END", "KVAPI command end VSS backup"},
    {"CMD_LINE_KVAPI_DATASET_TRANSFERNOW", "KVAPI command dataset transfer now"},
    {"CMD_LINE_KVAPI_DATASET_METADATA_SET", "KVAPI command dataset set metadata"},
    {"CMD_LINE_KVAPI_DATASET_METADATA_GET", "KVAPI command dataset get metadata"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_METADATA_SET", "KVAPI command dataset set backup metadata"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_METADATA_GET", "KVAPI command dataset get backup metadata"},
    {"CMD_LINE_KVAPI_DATASET_MEMBER_ADD", "KVAPI command dataset add member"},
    {"CMD_LINE_KVAPI_DATASET_MEMBER_REMOVE", "KVAPI command dataset remove member"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_ADD", "KVAPI command backup add"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_DELETE", "KVAPI command backup delete"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_RETENTION_CHANGE",
     "KVAPI command backup change retention type"},
    {"CMD_LINE_KVAPI_DATASET_CONFORMANCE_INITIATE", "KVAPI command conformance initiate"},
    {"CMD_LINE_KVAPI_DATASET_PROTECT", "KVAPI command protect dataset"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_END", "KVAPI command dataset end backup"},
    {"CMD_LINE_KVAPI_DATASET_GET_INFO", "KVAPI command dataset get info"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_START", "KVAPI command dataset backup start"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_STATUS", "KVAPI command dataset backup status"},
    {"CMD_LINE_KVAPI_DATASET_RESTORE", "KVAPI command dataset restore"},
    {"CMD_LINE_KVAPI_DATASET_RESTORE_NEW_PATH", "KVAPI command dataset restore to new path"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE",
     "KVAPI command dataset backup snapshot create"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_LOCATION_GET", "KVAPI command dataset backup location get"},
    {"CMD_LINE_KVAPI_DATASET_PROTECTION_POLICY_GET", "KVAPI command dataset protection policy get"},
    {"CMD_LINE_KVAPI_DATASET_POLICY_ITER_END", "KVAPI command dataset policy iter end"},
    {"CMD_LINE_KVAPI_DATASET_POLICY_ITER_NEXT", "KVAPI command dataset policy iter next"},
    {"CMD_LINE_KVAPI_DATASET_POLICY_ITER_START", "KVAPI command dataset policy iter start"},
    {"CMD_LINE_KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET",
     "KVAPI command secondary retention info get"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_LIST_END", "KVAPI command dataset backup list end"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_LIST_NEXT", "KVAPI command dataset backup list next"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_LIST_START", "KVAPI command dataset backup list start"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_END", "KVAPI command backup version iter end"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT", "KVAPI command backup version iter next"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_START", "KVAPI command backup version iter start"},
    {"CMD_LINE_KVAPI_DATASET_MEMBER_ITER_END", "KVAPI command dataset member iter end"},
    {"CMD_LINE_KVAPI_DATASET_MEMBER_ITER_NEXT", "KVAPI command dataset member iter next"},
    {"CMD_LINE_KVAPI_DATASET_MEMBER_ITER_START", "KVAPI command dataset member iter start"},
    {"CMD_LINE_KVAPI_DATASET_BACKUP_CONNECT", "KVAPI command dataset backup connect"},
    {"CMD_LINE_KVAPI_DATASET_JOB_RESULT", "KVAPI command dataset job result"},
    {"CMD_LINE_KVAPI_DATASET_JOB_STATUS", "KVAPI command dataset job status"},
    {"CMD_LINE_KVAPI_DATASET_PROTECTION_POLICY_SET", "KVAPI command dataset protection policy set"},
    {"CMD_LINE_KVAPI_CLONE_SPLIT_START", "KVAPI command clone split start"},
    {"CMD_LINE_KVAPI_CLONE_SPLIT_STOP", "KVAPI command clone split stop"},
    {"CMD_LINE_KVAPI_CLONE_SPLIT_ESTIMATE", "KVAPI command clone split estimate"},
    {"CMD_LINE_KVAPI_CLONE_SPLIT_STATUS", "KVAPI command clone split status"},
    {"CMD_LINE_KVAPI_CLONE_SPLIT_RESULT", "KVAPI command clone split result"},
    // Three-valued flags
    {"CRBL_FBOOL_FALSE", "0"},
    {"CRBL_FBOOL_TRUE", "1"},
    {"CRBL_FBOOL_UNDECIDED", "2"},
    // Transport flags
    {"CRBL_FCP_FLAG", "1"},
    {"CRBL_ISCSI_FLAG", "2"},
    // Log kinds
    {"CRBL_TRACE", "0"},
    {"CRBL_AUDIT", "1"},
    {"CRBL_RECOVER", "2"},
    {"CRBL_DAEMON_TRACE", "3"},
    {"CRBL_CLIENT_TRACE", "4"},
    {"CRBL_DAEMON_HEARTBEAT_TRACE", "5"},
    {"CRBL_LOGMAX", "6"},
    // Trace levels
    {"CRBL_UNKNOWN_LOGLEVEL", "0"},
    {"CRBL_FATALERROR_LEVEL", "1"},
    {"CRBL_ADMINERROR_LEVEL", "2"},
    {"CRBL_COMMANDERROR_LEVEL", "3"},
    {"CRBL_WARNING_LEVEL", "4"},
    {"CRBL_INFO_LEVEL", "5"},
    {"CRBL_VERBOSE_LEVEL", "6"},
    {"CRBL_DEBUG_LEVEL", "7"},
    {"CRBL_MAX_LOGLEVEL", "8"},
    // Storage-layer trace sub-components
    {"SBL_SBL", "0"},
    {"SBL_TEST", "1"},
    {"SBL_API", "2"},
    {"SBL_SBLDATABANK", "3"},
    {"SBL_MEMORIZABLE", "4"},
    {"SBL_COMMON", "5"},
    {"SBL_OPERATION", "6"},
    {"SBL_SNAPSHOT", "7"},
    {"SBL_FILESPEC", "8"},
    {"SBL_FS_FILE", "9"},
    {"SBL_FILESYSTEM", "10"},
    {"SBL_HOSTVOLUME", "11"},
    {"SBL_DISKGROUP", "12"},
    {"SBL_OBSOLETE1", "13"},
    {"SBL_METADEV", "14"},
    {"SBL_VIZIZ", "15"},
    {"SBL_PHYS_DEV", "16"},
    {"SBL_FILER", "17"},
    {"SBL_FILERQUILLON", "18"},
    {"SBL_HOST", "19"},
    {"SBL_FILERVOLUME", "20"},
    {"SBL_IGROUP", "21"},
    {"SBL_HOSTHBAPORT", "22"},
    {"SBL_QTREE", "23"},
    {"SBL_PARSENAMES", "24"},
    {"SBL_SNAPSHOTTOC", "25"},
    {"SBL_ASSISTANTS", "26"},
    {"SBL_SCSIDEV", "27"},
    {"SBL_RBAC", "28"},
    {"SBL_NAMEGENERATOR", "29"},
    {"SBL_FFILE", "30"},
    {"SBL_FDIR", "31"},
    {"SBL_HOSTFILE", "32"},
    {"SBL_SG", "33"},
    {"SBL_SEP", "34"},
    {"SBL_OWM", "35"},
    {"SBL_OWMRBAC", "36"},
    {"SBL_JOB", "37"},
    {"SBL_SOAP", "38"},
    {"SBL_CLIENT", "39"},
    {"SBL_VIRTUAL", "40"},
    {"SBL_FILERQUILLONCLASSIC", "41"},
    {"SBL_FILERQUILLONHOLMRACK", "42"},
    {"SBL_FILERQUILLONCSERVER", "43"},
    // Daemon trace sub-components
    {"DAEMON_JOB", "0"},
    {"DAEMON_SOAP", "1"},
    {"DAEMON_CONFIG", "2"},
    {"DAEMON_SBL_API", "3"},
    {"DAEMON_HEARTBEAT", "4"},
    // Web-service trace sub-components
    {"KVAPI_ADMIN", "0"},
    {"KVAPI_DATASET", "1"},
    {"KVAPI_DISCOVERY", "2"},
    {"KVAPI_PROVISION", "3"},
    {"KVAPI_SNAPREMOTE", "4"},
    {"KVAPI_SNAPSHOT", "5"},
    {"KVAPI_CLONE_SPLIT", "6"},
    // Time formats
    {"TIME_FORMAT_LONG", "0"},
    {"TIME_FORMAT_TIME_DATE", "1"},
    {"TIME_FORMAT_TIME", "2"},
    {"TIME_FORMAT_DATE_TIME", "3"},
    {"TIME_FORMAT_NEW_DATE_TIME", "4"},
};

// Perl text of the table: a list of [name, value] pairs.
std::string constantList() {
    std::string list = "(";
    for (const Expected& c : kConstants)
        list += std::string("['") + c.name + "', '" + c.value + "'],";
    return list + ")";
}

TEST(SblapiConstants, EveryConstantHasItsValueInBothPackagesAndIsReadOnly) {
    EmbeddedPerl& perl = EmbeddedPerl::withBinding();
    std::string error;
    std::string bad =
        perl.run("my @bad; for my $c (" + constantList() +
                     ") {"
                     "  my ($name, $want) = @$c;"
                     "  no strict 'refs';"
                     "  my $v = ${\"sblapi::$name\"}; my $native = ${\"sblapic::$name\"};"
                     "  push @bad, \"$name=\" . (defined $v ? $v : 'undef')"
                     "    unless defined $v && $v eq $want && defined $native && $native eq $want;"
                     "  eval { ${\"sblapi::$name\"} = 99; };"
                     "  push @bad, \"$name writable\" unless $@ =~ /read-only/;"
                     "  push @bad, \"$name changed\" unless ${\"sblapi::$name\"} eq $want;"
                     "} join(',', @bad)",
                 &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(bad, "");
}

TEST(SblapiConstants, IntegersAreNumbersAndTextsAreStrings) {
    EmbeddedPerl& perl = EmbeddedPerl::withBinding();
    EXPECT_EQ(perl.run("$sblapi::CMD_TYPE_MAX + 1"), "106");
    EXPECT_EQ(perl.run("$sblapi::CRBL_ANY_LUN_ID + 2"), "1");
    EXPECT_EQ(perl.run("$sblapi::DATAPATH_SEPERATOR"), "|");
    EXPECT_EQ(perl.run("length $sblapi::SNAPSHOTDIR"), "11");
    EXPECT_EQ(perl.run("$sblapi::CRBL_CONFIG_FILE . '.override'"),
              "/opt/Tessaly/kelvane/kelvane.conf.override");
}

TEST(SblapiVariables, IntegerVariablesReadAndWriteTheGlobalsAtOnce) {
    EmbeddedPerl& perl = EmbeddedPerl::withBinding();
    struct Case {
        const char* name;
        int* global;
    } cases[] = {
        {"g_traceEnabled", &g_traceEnabled},
        {"g_traceLevel", &g_traceLevel},
        {"g_ostype", &g_ostype},
        {"g_deferredLogicalVolumeStart", &g_deferredLogicalVolumeStart},
        {"g_disableOsStackClearance", &g_disableOsStackClearance},
    };
    for (const Case& c : cases) {
        int saved = *c.global;
        *c.global = 3;
        EXPECT_EQ(perl.run(std::string("$sblapi::") + c.name), "3") << c.name;
        EXPECT_EQ(perl.run(std::string("$sblapic::") + c.name), "3") << c.name;
        perl.run(std::string("$sblapi::") + c.name + " = '7abc'; 1");
        EXPECT_EQ(*c.global, 7) << c.name;
        *c.global = 4;
        EXPECT_EQ(perl.run(std::string("my $x = $sblapi::") + c.name + "; $x * 2"), "8") << c.name;
        *c.global = saved;
    }
}

TEST(SblapiVariables, TextVariablesStartWithTheProductTextsAndStoreCopies) {
    EmbeddedPerl& perl = EmbeddedPerl::withBinding();
    EXPECT_EQ(perl.run("$sblapi::g_productVersion"), "5.2");
    EXPECT_EQ(perl.run("$sblapi::g_remoteExecMethod"), "rsh");

    // The start texts are constants of the program: replacing them (twice, so that the first
    // copy is released in turn) must not release them.
    perl.run("$sblapi::g_productVersion = '6.1'; 1");
    EXPECT_STREQ(g_productVersion, "6.1");
    perl.run("{ my $v = '6.2'; $sblapi::g_productVersion = $v; $v = 'changed'; } 1");
    EXPECT_STREQ(g_productVersion, "6.2");
    EXPECT_EQ(perl.run("$sblapi::g_productVersion"), "6.2");
    perl.run("$sblapi::g_remoteExecMethod = 'ssh'; 1");
    EXPECT_STREQ(g_remoteExecMethod, "ssh");

    perl.run("$sblapi::g_remoteExecMethod = undef; 1");
    EXPECT_EQ(g_remoteExecMethod, nullptr);
    EXPECT_EQ(perl.run("$sblapi::g_remoteExecMethod"), "<undef>");

    perl.run("$sblapi::g_productVersion = '5.2'; $sblapi::g_remoteExecMethod = 'rsh'; 1");
}

TEST(SblapiVariables, HbaTypeTableIsAPointerObjectThatOnlyTakesItsOwnType) {
    EmbeddedPerl& perl = EmbeddedPerl::withBinding();
    EXPECT_EQ(perl.run("ref $sblapi::crbl_hba_type_as_string"), "_p_p_char");
    EXPECT_EQ(perl.run("${$sblapi::crbl_hba_type_as_string}"),
              addressText(crbl_hba_type_as_string));

    std::string error;
    perl.run("$sblapi::crbl_hba_type_as_string = 5; 1", &error);
    EXPECT_EQ(error,
              "Type error in argument $argnum of crbl_hba_type_as_string. Expected _p_p_char");
    perl.run("$sblapi::crbl_hba_type_as_string = bless(\\(my $a = 1), '_p_char'); 1", &error);
    EXPECT_EQ(error,
              "Type error in argument $argnum of crbl_hba_type_as_string. Expected _p_p_char");
    EXPECT_EQ(perl.run("ref $sblapi::crbl_hba_type_as_string"), "_p_p_char");

    // Assigning a table copies its three entries into the daemon's table.
    char fcp[] = "FC", iscsi[] = "IP";
    char* other[3] = {fcp, iscsi, nullptr};
    char* saved[3] = {crbl_hba_type_as_string[0], crbl_hba_type_as_string[1],
                      crbl_hba_type_as_string[2]};
    perl.run("$sblapi::crbl_hba_type_as_string = bless(\\(my $a = " + addressText(other) +
                 "), '_p_p_char'); 1",
             &error);
    EXPECT_EQ(error, "");
    EXPECT_STREQ(crbl_hba_type_as_string[0], "FC");
    EXPECT_STREQ(crbl_hba_type_as_string[1], "IP");
    EXPECT_EQ(crbl_hba_type_as_string[2], nullptr);
    for (int i = 0; i < 3; i++) crbl_hba_type_as_string[i] = saved[i];
}

TEST(SblapiModule, LoadsWithoutTheNativePackageAndLeavesEveryNameUndefined) {
    EmbeddedPerl client(false);
    std::string error;
    EXPECT_EQ(client.run("defined($sblapi::CRBL_VERBOSE_LEVEL) ? 'defined' : 'undefined'", &error),
              "undefined");
    EXPECT_EQ(error, "");
    EXPECT_EQ(client.run("defined(&sblapi::CrblTrace) ? 'defined' : 'undefined'"), "undefined");
    EXPECT_EQ(client.run("defined($sblapi::g_traceLevel) ? 'defined' : 'undefined'"), "undefined");
    EXPECT_EQ(client.run("$INC{'Crbl/sblapi.pm'} ? 'loaded' : 'not loaded'"), "loaded");
}

}  // namespace
