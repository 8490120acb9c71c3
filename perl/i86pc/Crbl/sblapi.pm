# Script side of the storage layer's binding. The native package sblapic is booted by the
# statement below; every native name is then made visible under the package sblapi. Nothing
# is exported: scripts use qualified names ($sblapi::CRBL_VERBOSE_LEVEL, sblapi::CrblTrace).
#
# A program that does not register the native package (the command-line client) loads this
# module all the same: the boot statement is then a bare word that does nothing, and every
# name of the package stays undefined.

package sblapi;
require Exporter;
require DynaLoader;
@ISA = qw(Exporter DynaLoader);
package sblapic;
boot_sblapi;
package sblapi;
@EXPORT = qw( );

# ---------- Object base: field access of tied records ----------

package sblapi;

sub TIEHASH {
    my ($classname, $obj) = @_;
    return bless $obj, $classname;
}

sub CLEAR { }

sub FIRSTKEY { }

sub NEXTKEY { }

sub FETCH {
    my ($self, $field) = @_;
    my $member_func = "swig_${field}_get";
    $self->$member_func();
}

sub STORE {
    my ($self, $field, $newval) = @_;
    my $member_func = "swig_${field}_set";
    $self->$member_func($newval);
}

sub this {
    my $ptr = shift;
    return tied(%$ptr);
}

# ---------- Functions ----------

package sblapi;

*crbl_command = *sblapic::crbl_command;
*crbl_init = *sblapic::crbl_init;
*crbl_deinit = *sblapic::crbl_deinit;
*crbl_waitForFaults = *sblapic::crbl_waitForFaults;
*access_set = *sblapic::access_set;
*access_delete = *sblapic::access_delete;
*get_userpass = *sblapic::get_userpass;
*get_configured_filer_list = *sblapic::get_configured_filer_list;
*get_owmservers = *sblapic::get_owmservers;
*get_cservers = *sblapic::get_cservers;
*get_vifserver = *sblapic::get_vifserver;
*isOWMAppliance = *sblapic::isOWMAppliance;
*isCserverAppliance = *sblapic::isCserverAppliance;
*isVIFServer = *sblapic::isVIFServer;
*get_migration_newname_from_oldname = *sblapic::get_migration_newname_from_oldname;
*get_datapath_from_sysname = *sblapic::get_datapath_from_sysname;
*get_mgmtpath_from_sysname = *sblapic::get_mgmtpath_from_sysname;
*get_sysmgmt_from_datapath = *sblapic::get_sysmgmt_from_datapath;
*get_configured_appliances = *sblapic::get_configured_appliances;
*get_configured_datapaths = *sblapic::get_configured_datapaths;
*get_configured_migrationpaths = *sblapic::get_configured_migrationpaths;
*get_sys_from_mgmtpath = *sblapic::get_sys_from_mgmtpath;
*do_encryption1 = *sblapic::do_encryption1;
*sbltest_set_verbosity = *sblapic::sbltest_set_verbosity;
*sbltest_example = *sblapic::sbltest_example;
*sbltest_help = *sblapic::sbltest_help;
*sbltest_readStocFile = *sblapic::sbltest_readStocFile;
*sbltest_discoverMetaDevices = *sblapic::sbltest_discoverMetaDevices;
*sbltest_getPhysicalDeviceSoftPtrList = *sblapic::sbltest_getPhysicalDeviceSoftPtrList;
*sbltest_discoverScsiToLunsToScsi = *sblapic::sbltest_discoverScsiToLunsToScsi;
*sbltest_diskGroupProvisioning = *sblapic::sbltest_diskGroupProvisioning;
*sbltest_hostVolumeProvisioning = *sblapic::sbltest_hostVolumeProvisioning;
*sbltest_fileSystemProvisioning = *sblapic::sbltest_fileSystemProvisioning;
*sbltest_detectDiskGroupIdConflict = *sblapic::sbltest_detectDiskGroupIdConflict;
*sbltest_lunCreate = *sblapic::sbltest_lunCreate;
*sbltest_lunBasicOps = *sblapic::sbltest_lunBasicOps;
*sbltest_igroupBasicOps = *sblapic::sbltest_igroupBasicOps;
*sbltest_igroupHighLevelOps = *sblapic::sbltest_igroupHighLevelOps;
*sbltest_igroupListOps = *sblapic::sbltest_igroupListOps;
*sbltest_nameGenerator = *sblapic::sbltest_nameGenerator;
*sbltest_fileOps = *sblapic::sbltest_fileOps;
*sbltest_prepareLunsForUse = *sblapic::sbltest_prepareLunsForUse;
*sbltest_diskGroupResizing = *sblapic::sbltest_diskGroupResizing;
*CrblTrace = *sblapic::CrblTrace;
*VCrblTrace = *sblapic::VCrblTrace;
*CrblAuditBegin = *sblapic::CrblAuditBegin;
*CrblAuditComplete = *sblapic::CrblAuditComplete;
*CrblRecoveryLog = *sblapic::CrblRecoveryLog;
*CrblRotateLogs = *sblapic::CrblRotateLogs;
*CheckLogFiles = *sblapic::CheckLogFiles;
*CrblCloseLogs = *sblapic::CrblCloseLogs;
*CrblDebug = *sblapic::CrblDebug;
*formatTimeEx = *sblapic::formatTimeEx;
*formatTime = *sblapic::formatTime;
*getTimeStampEx = *sblapic::getTimeStampEx;
*CrblRenameLog = *sblapic::CrblRenameLog;

# ---------- Job request record ----------

package sblapi::job_input;
@ISA = qw( sblapi );
%OWNER = ();
%ITERATORS = ();
*swig_cmd_type_get = *sblapic::job_input_cmd_type_get;
*swig_cmd_type_set = *sblapic::job_input_cmd_type_set;
*swig_in_arg_get = *sblapic::job_input_in_arg_get;
*swig_in_arg_set = *sblapic::job_input_in_arg_set;
*swig_free_inarg_get = *sblapic::job_input_free_inarg_get;
*swig_free_inarg_set = *sblapic::job_input_free_inarg_set;
*swig_out_arg_get = *sblapic::job_input_out_arg_get;
*swig_out_arg_set = *sblapic::job_input_out_arg_set;
*swig_free_outarg_get = *sblapic::job_input_free_outarg_get;
*swig_free_outarg_set = *sblapic::job_input_free_outarg_set;
*swig_flag_get = *sblapic::job_input_flag_get;
*swig_flag_set = *sblapic::job_input_flag_set;

sub new {
    my $pkg = shift;
    my $self = sblapic::new_job_input(@_);
    bless $self, $pkg if defined($self);
}

sub DESTROY {
    # The record itself (the object a hash is tied to) is no hash: only the hash that a
    # script holds releases the record, and only while the script owns it.
    return unless UNIVERSAL::isa($_[0], 'HASH');
    my $self = tied(%{$_[0]});
    return unless defined $self;
    delete $ITERATORS{$self};
    if (exists $OWNER{$self}) {
        sblapic::delete_job_input($self);
        delete $OWNER{$self};
    }
}

sub DISOWN {
    my $self = shift;
    my $ptr = tied(%$self);
    delete $OWNER{$ptr};
}

sub ACQUIRE {
    my $self = shift;
    my $ptr = tied(%$self);
    $OWNER{$ptr} = 1;
}

# ---------- Variables and constants ----------

package sblapi;

*g_traceEnabled = *sblapic::g_traceEnabled;
*g_traceLevel = *sblapic::g_traceLevel;
*g_ostype = *sblapic::g_ostype;
*g_deferredLogicalVolumeStart = *sblapic::g_deferredLogicalVolumeStart;
*g_disableOsStackClearance = *sblapic::g_disableOsStackClearance;
*OS_UNKNOWN = *sblapic::OS_UNKNOWN;
*OS_AIX = *sblapic::OS_AIX;
*OS_HPUX = *sblapic::OS_HPUX;
*OS_LINUX = *sblapic::OS_LINUX;
*OS_SOLARIS = *sblapic::OS_SOLARIS;
*CMD_UNKNOWN = *sblapic::CMD_UNKNOWN;
*SNAP_SHOW = *sblapic::SNAP_SHOW;
*SNAP_CREATE = *sblapic::SNAP_CREATE;
*SNAP_DELETE = *sblapic::SNAP_DELETE;
*SNAP_RENAME = *sblapic::SNAP_RENAME;
*SNAP_CONNECT = *sblapic::SNAP_CONNECT;
*SNAP_DISCONNECT = *sblapic::SNAP_DISCONNECT;
*SNAP_RESTORE = *sblapic::SNAP_RESTORE;
*STORAGE_SHOW = *sblapic::STORAGE_SHOW;
*STORAGE_CREATE = *sblapic::STORAGE_CREATE;
*STORAGE_DELETE = *sblapic::STORAGE_DELETE;
*STORAGE_RESIZE = *sblapic::STORAGE_RESIZE;
*STORAGE_CONNECT = *sblapic::STORAGE_CONNECT;
*STORAGE_DISCONNECT = *sblapic::STORAGE_DISCONNECT;
*CONFIG_MIGRATE_SET = *sblapic::CONFIG_MIGRATE_SET;
*CONFIG_MIGRATE_DELETE = *sblapic::CONFIG_MIGRATE_DELETE;
*CONFIG_MIGRATE_LIST = *sblapic::CONFIG_MIGRATE_LIST;
*CONFIG_SHOW = *sblapic::CONFIG_SHOW;
*CONFIG_LIST = *sblapic::CONFIG_LIST;
*CONFIG_AUTH_SET = *sblapic::CONFIG_AUTH_SET;
*CONFIG_AUTH_DEL = *sblapic::CONFIG_AUTH_DEL;
*CONFIG_ACCESS_SHOW = *sblapic::CONFIG_ACCESS_SHOW;
*CONFIG_PREPARE_LUNS = *sblapic::CONFIG_PREPARE_LUNS;
*CONFIG_CHECK_LUNS = *sblapic::CONFIG_CHECK_LUNS;
*CONFIG_CHECK_CLUSTER = *sblapic::CONFIG_CHECK_CLUSTER;
*HOST_CONNECT = *sblapic::HOST_CONNECT;
*HOST_DISCONNECT = *sblapic::HOST_DISCONNECT;
*PORTSET_ADD = *sblapic::PORTSET_ADD;
*PORTSET_LIST = *sblapic::PORTSET_LIST;
*PORTSET_DELETE = *sblapic::PORTSET_DELETE;
*DATASET_RENAME = *sblapic::DATASET_RENAME;
*DATASET_CHANGEHOSTNAME = *sblapic::DATASET_CHANGEHOSTNAME;
*DATASET_CHANGEVOLUMENAME = *sblapic::DATASET_CHANGEVOLUMENAME;
*IGROUP_ADD = *sblapic::IGROUP_ADD;
*IGROUP_DELETE = *sblapic::IGROUP_DELETE;
*IGROUP_LIST = *sblapic::IGROUP_LIST;
*INIT_ASSISTANTS = *sblapic::INIT_ASSISTANTS;
*KVAPI_DISCOVERY_GET_INFO = *sblapic::KVAPI_DISCOVERY_GET_INFO;
*KVAPI_DISCOVERY_RESOURCE_LIST_INFO = *sblapic::KVAPI_DISCOVERY_RESOURCE_LIST_INFO;
*KVAPI_DISCOVERY_BASE_DEVICE = *sblapic::KVAPI_DISCOVERY_BASE_DEVICE;
*KVAPI_DISCOVERY_DISK_GROUP = *sblapic::KVAPI_DISCOVERY_DISK_GROUP;
*KVAPI_DISCOVERY_HOST_VOLUME = *sblapic::KVAPI_DISCOVERY_HOST_VOLUME;
*KVAPI_DISCOVERY_FILE_SYSTEM = *sblapic::KVAPI_DISCOVERY_FILE_SYSTEM;
*KVAPI_SNAPSHOT_CREATE = *sblapic::KVAPI_SNAPSHOT_CREATE;
*KVAPI_SNAPSHOT_CONNECT = *sblapic::KVAPI_SNAPSHOT_CONNECT;
*KVAPI_SNAPSHOT_DISCONNECT = *sblapic::KVAPI_SNAPSHOT_DISCONNECT;
*KVAPI_SNAPSHOT_RESTORE = *sblapic::KVAPI_SNAPSHOT_RESTORE;
*KVAPI_PROVISION_CREATE_STORAGE = *sblapic::KVAPI_PROVISION_CREATE_STORAGE;
*KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO = *sblapic::KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO;
*KVAPI_PROVISION_CAN_CREATE_STORAGE = *sblapic::KVAPI_PROVISION_CAN_CREATE_STORAGE;
*KVAPI_DATASET_BACKUP_ADD = *sblapic::KVAPI_DATASET_BACKUP_ADD;
*KVAPI_DATASET_BACKUP_DELETE = *sblapic::KVAPI_DATASET_BACKUP_DELETE;
*KVAPI_DATASET_BACKUP_START = *sblapic::KVAPI_DATASET_BACKUP_START;
*KVAPI_DATASET_BACKUP_END = *sblapic::KVAPI_DATASET_BACKUP_END;
*KVAPI_DATASET_BACKUP_STATUS = *sblapic::KVAPI_DATASET_BACKUP_STATUS;
*KVAPI_DATASET_BACKUP_METADATA_SET = *sblapic::KVAPI_DATASET_BACKUP_METADATA_SET;
*KVAPI_DATASET_BACKUP_METADATA_GET = *sblapic::KVAPI_DATASET_BACKUP_METADATA_GET;
*KVAPI_DATASET_BACKUP_LIST_END = *sblapic::KVAPI_DATASET_BACKUP_LIST_END;
*KVAPI_DATASET_BACKUP_LIST_NEXT = *sblapic::KVAPI_DATASET_BACKUP_LIST_NEXT;
*KVAPI_DATASET_BACKUP_LIST_START = *sblapic::KVAPI_DATASET_BACKUP_LIST_START;
*KVAPI_DATASET_BACKUP_VERSION_ITER_END = *sblapic::KVAPI_DATASET_BACKUP_VERSION_ITER_END;
*KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT = *sblapic::KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT;
*KVAPI_DATASET_BACKUP_VERSION_ITER_START = *sblapic::KVAPI_DATASET_BACKUP_VERSION_ITER_START;
*KVAPI_DATASET_BACKUP_RETENTION_CHANGE = *sblapic::KVAPI_DATASET_BACKUP_RETENTION_CHANGE;
*KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE = *sblapic::KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE;
*KVAPI_DATASET_BACKUP_LOCATION_GET = *sblapic::KVAPI_DATASET_BACKUP_LOCATION_GET;
*KVAPI_DATASET_BACKUP_CONNECT = *sblapic::KVAPI_DATASET_BACKUP_CONNECT;
*KVAPI_DATASET_CREATE = *sblapic::KVAPI_DATASET_CREATE;
*KVAPI_DATASET_DELETE = *sblapic::KVAPI_DATASET_DELETE;
*KVAPI_DATASET_VSS_BACKUP_PREPARE = *sblapic::KVAPI_DATASET_VSS_BACKUP_PREPARE;
*KVAPI_DATASET_VSS_BACKUP_END = *sblapic::KVAPI_DATASET_VSS_BACKUP_END;
*KVAPI_DATASET_METADATA_SET = *sblapic::KVAPI_DATASET_METADATA_SET;
*KVAPI_DATASET_METADATA_GET = *sblapic::KVAPI_DATASET_METADATA_GET;
*KVAPI_DATASET_RESTORE = *sblapic::KVAPI_DATASET_RESTORE;
*KVAPI_DATASET_RESTORE_NEW_PATH = *sblapic::KVAPI_DATASET_RESTORE_NEW_PATH;
*KVAPI_DATASET_SNAP_RESTORE = *sblapic::KVAPI_DATASET_SNAP_RESTORE;
*KVAPI_DATASET_SNAP_CONNECT = *sblapic::KVAPI_DATASET_SNAP_CONNECT;
*KVAPI_DATASET_POLICY_ITER_END = *sblapic::KVAPI_DATASET_POLICY_ITER_END;
*KVAPI_DATASET_POLICY_ITER_NEXT = *sblapic::KVAPI_DATASET_POLICY_ITER_NEXT;
*KVAPI_DATASET_POLICY_ITER_START = *sblapic::KVAPI_DATASET_POLICY_ITER_START;
*KVAPI_DATASET_MEMBER_ITER_END = *sblapic::KVAPI_DATASET_MEMBER_ITER_END;
*KVAPI_DATASET_MEMBER_ITER_NEXT = *sblapic::KVAPI_DATASET_MEMBER_ITER_NEXT;
*KVAPI_DATASET_MEMBER_ITER_START = *sblapic::KVAPI_DATASET_MEMBER_ITER_START;
*KVAPI_DATASET_MEMBER_ADD = *sblapic::KVAPI_DATASET_MEMBER_ADD;
*KVAPI_DATASET_MEMBER_REMOVE = *sblapic::KVAPI_DATASET_MEMBER_REMOVE;
*KVAPI_DATASET_JOB_RESULT = *sblapic::KVAPI_DATASET_JOB_RESULT;
*KVAPI_DATASET_JOB_STATUS = *sblapic::KVAPI_DATASET_JOB_STATUS;
*KVAPI_DATASET_PROTECTION_POLICY_GET = *sblapic::KVAPI_DATASET_PROTECTION_POLICY_GET;
*KVAPI_DATASET_PROTECTION_POLICY_SET = *sblapic::KVAPI_DATASET_PROTECTION_POLICY_SET;
*KVAPI_DATASET_PROTECT = *sblapic::KVAPI_DATASET_PROTECT;
*KVAPI_DATASET_GET_INFO = *sblapic::KVAPI_DATASET_GET_INFO;
*KVAPI_DATASET_TRANSFERNOW = *sblapic::KVAPI_DATASET_TRANSFERNOW;
*KVAPI_DATASET_CONFORMANCE_INITIATE = *sblapic::KVAPI_DATASET_CONFORMANCE_INITIATE;
*KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET = *sblapic::KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET;
*CLI_DATASET_GET_POLICIES = *sblapic::CLI_DATASET_GET_POLICIES;
*CLI_DATASET_LIST_MEMBER = *sblapic::CLI_DATASET_LIST_MEMBER;
*CLI_DATASET_BACKUP_LIST = *sblapic::CLI_DATASET_BACKUP_LIST;
*CLI_DATASET_BACKUP_VERSION_CONVERT = *sblapic::CLI_DATASET_BACKUP_VERSION_CONVERT;
*CLI_DATASET_GET_BACKUP_INFO = *sblapic::CLI_DATASET_GET_BACKUP_INFO;
*KVAPI_ADMIN_SEND_HOMECALL = *sblapic::KVAPI_ADMIN_SEND_HOMECALL;
*KVAPI_CLONE_SPLIT_START = *sblapic::KVAPI_CLONE_SPLIT_START;
*KVAPI_CLONE_SPLIT_STOP = *sblapic::KVAPI_CLONE_SPLIT_STOP;
*KVAPI_CLONE_SPLIT_ESTIMATE = *sblapic::KVAPI_CLONE_SPLIT_ESTIMATE;
*KVAPI_CLONE_SPLIT_STATUS = *sblapic::KVAPI_CLONE_SPLIT_STATUS;
*KVAPI_CLONE_SPLIT_RESULT = *sblapic::KVAPI_CLONE_SPLIT_RESULT;
*CMD_TYPE_MAX = *sblapic::CMD_TYPE_MAX;
*CMD_ELEMENT_UNKNOWN = *sblapic::CMD_ELEMENT_UNKNOWN;
*CMD_ELEMENT_DG = *sblapic::CMD_ELEMENT_DG;
*CMD_ELEMENT_FILER = *sblapic::CMD_ELEMENT_FILER;
*CMD_ELEMENT_FILERVOL = *sblapic::CMD_ELEMENT_FILERVOL;
*CMD_ELEMENT_FS = *sblapic::CMD_ELEMENT_FS;
*CMD_ELEMENT_HKEY = *sblapic::CMD_ELEMENT_HKEY;
*CMD_ELEMENT_HVOL = *sblapic::CMD_ELEMENT_HVOL;
*CMD_ELEMENT_LUN = *sblapic::CMD_ELEMENT_LUN;
*CMD_ELEMENT_LVOL = *sblapic::CMD_ELEMENT_LVOL;
*CMD_ELEMENT_RAW = *sblapic::CMD_ELEMENT_RAW;
*CMD_ELEMENT_SNAPNAME = *sblapic::CMD_ELEMENT_SNAPNAME;
*CMD_ELEMENT_VG = *sblapic::CMD_ELEMENT_VG;
*CMD_ELEMENT_IGROUP = *sblapic::CMD_ELEMENT_IGROUP;
*CMD_ELEMENT_FILE = *sblapic::CMD_ELEMENT_FILE;
*CMD_ELEMENT_CLONEVOL = *sblapic::CMD_ELEMENT_CLONEVOL;
*CMD_ELEMENT_NAME = *sblapic::CMD_ELEMENT_NAME;
*CMD_ELEMENT_VALUE = *sblapic::CMD_ELEMENT_VALUE;
*CMD_ELEMENT_MAXTYPE = *sblapic::CMD_ELEMENT_MAXTYPE;
*CMD_FSTYPE_UNKNOWN = *sblapic::CMD_FSTYPE_UNKNOWN;
*CMD_FSTYPE_VXFS = *sblapic::CMD_FSTYPE_VXFS;
*CMD_FSTYPE_JFS = *sblapic::CMD_FSTYPE_JFS;
*CMD_FSTYPE_UFS = *sblapic::CMD_FSTYPE_UFS;
*CMD_FSTYPE_NFS = *sblapic::CMD_FSTYPE_NFS;
*CMD_FSTYPE_MAXTYPE = *sblapic::CMD_FSTYPE_MAXTYPE;
*CMD_VOLMGR_UNKNOWN = *sblapic::CMD_VOLMGR_UNKNOWN;
*CMD_VOLMFR_VXVM = *sblapic::CMD_VOLMFR_VXVM;
*CMD_VOLMFR_LVM = *sblapic::CMD_VOLMFR_LVM;
*CMD_VOLMGR_MAXTYPE = *sblapic::CMD_VOLMGR_MAXTYPE;
*JOB_INPUT_SYNC_REQUEST = *sblapic::JOB_INPUT_SYNC_REQUEST;
*JOB_INPUT_REQUIRE_SOAP = *sblapic::JOB_INPUT_REQUIRE_SOAP;
*JOB_INPUT_START_ASYNC_SERVER = *sblapic::JOB_INPUT_START_ASYNC_SERVER;
*JOB_INPUT_CLI_REQUEST = *sblapic::JOB_INPUT_CLI_REQUEST;
*JOB_INPUT_INTERNAL = *sblapic::JOB_INPUT_INTERNAL;
*JOB_INPUT_KEEPALIVE = *sblapic::JOB_INPUT_KEEPALIVE;
*CMD_INFO_MAJOR = *sblapic::CMD_INFO_MAJOR;
*CMD_INFO_MINOR = *sblapic::CMD_INFO_MINOR;
*CMD_INFO_VERSION = *sblapic::CMD_INFO_VERSION;
*g_productVersion = *sblapic::g_productVersion;
*g_remoteExecMethod = *sblapic::g_remoteExecMethod;
*DATAPATH_SEPERATOR = *sblapic::DATAPATH_SEPERATOR;
*DG_STATE_ENABLED = *sblapic::DG_STATE_ENABLED;
*DG_STATE_DISABLED = *sblapic::DG_STATE_DISABLED;
*DG_STATE_ABSENT = *sblapic::DG_STATE_ABSENT;
*DG_STATE_UNKNOWN = *sblapic::DG_STATE_UNKNOWN;
*HOSTVOL_AVAIL = *sblapic::HOSTVOL_AVAIL;
*HOSTVOL_UNAVAIL = *sblapic::HOSTVOL_UNAVAIL;
*HOSTVOL_UNKNOWN_STATE = *sblapic::HOSTVOL_UNKNOWN_STATE;
*eVmCanGetDgid = *sblapic::eVmCanGetDgid;
*eVmCanResetDgid = *sblapic::eVmCanResetDgid;
*eVmCanAdaptToResizedLun = *sblapic::eVmCanAdaptToResizedLun;
*eVmCanAddLunToDiskGroup = *sblapic::eVmCanAddLunToDiskGroup;
*eVmCanFreezeDiskGroup = *sblapic::eVmCanFreezeDiskGroup;
*eVmNeedsDeviceConfigInfoForDgIdReset = *sblapic::eVmNeedsDeviceConfigInfoForDgIdReset;
*eVmCanAvoidResetDgIdIfNoConflict = *sblapic::eVmCanAvoidResetDgIdIfNoConflict;
*eVmCanFabricateDg = *sblapic::eVmCanFabricateDg;
*eVmHasHostVolNameRestriction = *sblapic::eVmHasHostVolNameRestriction;
*eVmCanImportWithoutRename = *sblapic::eVmCanImportWithoutRename;
*eVmCanHaveCommonHostVolNamespace = *sblapic::eVmCanHaveCommonHostVolNamespace;
*eVmDgSupportMirroringLvol = *sblapic::eVmDgSupportMirroringLvol;
*eVmConfigInfoSupportsNameChange = *sblapic::eVmConfigInfoSupportsNameChange;
*eVmMaxDiskGroupNameLen = *sblapic::eVmMaxDiskGroupNameLen;
*eVmMaxHostVolNameLen = *sblapic::eVmMaxHostVolNameLen;
*eFsCanResizeMountedFs = *sblapic::eFsCanResizeMountedFs;
*eFsCanResizeUnmountedFs = *sblapic::eFsCanResizeUnmountedFs;
*eFsCanFreeze = *sblapic::eFsCanFreeze;
*eFsCanCreate = *sblapic::eFsCanCreate;
*eFsSupportsId = *sblapic::eFsSupportsId;
*eFsCanConnect = *sblapic::eFsCanConnect;
*eFsCannotFreezeRecursiveMounts = *sblapic::eFsCannotFreezeRecursiveMounts;
*eOsCanAvoidLunPrepare = *sblapic::eOsCanAvoidLunPrepare;
*eOsCanKeepDeviceNames = *sblapic::eOsCanKeepDeviceNames;
*eOsCanTrustRescanLunsCompletion = *sblapic::eOsCanTrustRescanLunsCompletion;
*eOsCanHandleFilerFailover = *sblapic::eOsCanHandleFilerFailover;
*eOsCanSupportPersistentMountWithoutPartition = *sblapic::eOsCanSupportPersistentMountWithoutPartition;
*eOsCanSupportSFRACCluster = *sblapic::eOsCanSupportSFRACCluster;
*eOsCanHaveStaleDeviceEntries = *sblapic::eOsCanHaveStaleDeviceEntries;
*eOsCanHandleMultipleTransportsSimultaneously = *sblapic::eOsCanHandleMultipleTransportsSimultaneously;
*eOsUsesProcScsiInterfaceForScanning = *sblapic::eOsUsesProcScsiInterfaceForScanning;
*eOsCanHaveCyclicMultipathingDependency = *sblapic::eOsCanHaveCyclicMultipathingDependency;
*eOsNeedRefreshLunInfo = *sblapic::eOsNeedRefreshLunInfo;
*eOsNeedDiscoveryBeforePerformingPELT = *sblapic::eOsNeedDiscoveryBeforePerformingPELT;
*eOsNeedDiscoveryAfterLunDeletion = *sblapic::eOsNeedDiscoveryAfterLunDeletion;
*eOsNeedMpDeviceTranslation = *sblapic::eOsNeedMpDeviceTranslation;
*eFsMountPointMultiLine = *sblapic::eFsMountPointMultiLine;
*eMpCanSafelyConfigureClones = *sblapic::eMpCanSafelyConfigureClones;
*eMpNeedRescanAfterSingleLunRemoval = *sblapic::eMpNeedRescanAfterSingleLunRemoval;
*eMpCanSupportPersistentMountWithUUId = *sblapic::eMpCanSupportPersistentMountWithUUId;
*eMpNeedsAluaSupport = *sblapic::eMpNeedsAluaSupport;
*eMpDatasetNeedOsDeviceList = *sblapic::eMpDatasetNeedOsDeviceList;
*eMpNeedsMpathDeviceForPrepPathRemoval = *sblapic::eMpNeedsMpathDeviceForPrepPathRemoval;
*eClusterCanDoSharedOperation = *sblapic::eClusterCanDoSharedOperation;
*WWPN_SIZE = *sblapic::WWPN_SIZE;
*RAW_WWPN_SIZE = *sblapic::RAW_WWPN_SIZE;
*eTransportCanHandleDroppedSessions = *sblapic::eTransportCanHandleDroppedSessions;
*CRBL_UNKNOWN_COMP = *sblapic::CRBL_UNKNOWN_COMP;
*CRBL_CLI = *sblapic::CRBL_CLI;
*CRBL_SBL = *sblapic::CRBL_SBL;
*CRBL_VM = *sblapic::CRBL_VM;
*CRBL_VMLIB = *sblapic::CRBL_VMLIB;
*CRBL_FSLIB = *sblapic::CRBL_FSLIB;
*CRBL_OSLIB = *sblapic::CRBL_OSLIB;
*CRBL_MPLIB = *sblapic::CRBL_MPLIB;
*CRBL_CLUSTERLIB = *sblapic::CRBL_CLUSTERLIB;
*CRBL_ASSTLIB = *sblapic::CRBL_ASSTLIB;
*CRBL_DAEMON = *sblapic::CRBL_DAEMON;
*CRBL_CLIENT = *sblapic::CRBL_CLIENT;
*CRBL_KVAPI = *sblapic::CRBL_KVAPI;
*CRBL_MAX_COMPONENT = *sblapic::CRBL_MAX_COMPONENT;
*CRBL_CONFIG_FILE = *sblapic::CRBL_CONFIG_FILE;
*CRBL_ANY_LUN_ID = *sblapic::CRBL_ANY_LUN_ID;
*CRBL_ANY_TARGET_ID = *sblapic::CRBL_ANY_TARGET_ID;
*CRBL_ALL_HBA_PORTS = *sblapic::CRBL_ALL_HBA_PORTS;
*CRBL_UNLIMITED_LUN_IDS = *sblapic::CRBL_UNLIMITED_LUN_IDS;
*SNAPSHOTDIR = *sblapic::SNAPSHOTDIR;
*CRBL_HBA_FCP = *sblapic::CRBL_HBA_FCP;
*CRBL_HBA_ISCSI = *sblapic::CRBL_HBA_ISCSI;
*CRBL_HBA_DOWN = *sblapic::CRBL_HBA_DOWN;
*CRBL_HBA_NUMTYPES = *sblapic::CRBL_HBA_NUMTYPES;
*MPTABSIZE = *sblapic::MPTABSIZE;
*crbl_hba_type_as_string = *sblapic::crbl_hba_type_as_string;
*CRBL_LUN_FCP = *sblapic::CRBL_LUN_FCP;
*CRBL_LUN_ISCSI = *sblapic::CRBL_LUN_ISCSI;
*CRBL_LUN_FCP_ISCSI = *sblapic::CRBL_LUN_FCP_ISCSI;
*CRBL_FS_UNKNOWN = *sblapic::CRBL_FS_UNKNOWN;
*CRBL_FS_NFS = *sblapic::CRBL_FS_NFS;
*CRBL_FS_LUN = *sblapic::CRBL_FS_LUN;
*CRBL_FS_NUMTYPES = *sblapic::CRBL_FS_NUMTYPES;
*CRBL_NFS_RO = *sblapic::CRBL_NFS_RO;
*CRBL_NFS_RW = *sblapic::CRBL_NFS_RW;
*CRBL_NFS_ROOT = *sblapic::CRBL_NFS_ROOT;
*CRBL_LUN_ID_READY = *sblapic::CRBL_LUN_ID_READY;
*CRBL_LUN_ID_IN_USE = *sblapic::CRBL_LUN_ID_IN_USE;
*CRBL_LUN_ID_OS_PREP_NEEDED = *sblapic::CRBL_LUN_ID_OS_PREP_NEEDED;
*DAEMON_INITIALIZING = *sblapic::DAEMON_INITIALIZING;
*DAEMON_RUNNING = *sblapic::DAEMON_RUNNING;
*DAEMON_STOPPING = *sblapic::DAEMON_STOPPING;
*DAEMON_FORCE_STOP = *sblapic::DAEMON_FORCE_STOP;
*DAEMON_STOPPED = *sblapic::DAEMON_STOPPED;
*DAEMON_RESTART = *sblapic::DAEMON_RESTART;
*CMD_LINE_KVAPI_DISCOVERY_GET_INFO = *sblapic::CMD_LINE_KVAPI_DISCOVERY_GET_INFO;
*CMD_LINE_KVAPI_DISCOVERY_BASE_DEVICE = *sblapic::CMD_LINE_KVAPI_DISCOVERY_BASE_DEVICE;
*CMD_LINE_KVAPI_DISCOVERY_DISK_GROUP = *sblapic::CMD_LINE_KVAPI_DISCOVERY_DISK_GROUP;
*CMD_LINE_KVAPI_DISCOVERY_HOST_VOLUME = *sblapic::CMD_LINE_KVAPI_DISCOVERY_HOST_VOLUME;
*CMD_LINE_KVAPI_DISCOVERY_FILE_SYSTEM = *sblapic::CMD_LINE_KVAPI_DISCOVERY_FILE_SYSTEM;
*CMD_LINE_KVAPI_DISCOVERY_RESOURCE_LIST_INFO = *sblapic::CMD_LINE_KVAPI_DISCOVERY_RESOURCE_LIST_INFO;
*CMD_LINE_KVAPI_SNAPSHOT_CONNECT = *sblapic::CMD_LINE_KVAPI_SNAPSHOT_CONNECT;
*CMD_LINE_KVAPI_SNAPSHOT_CREATE = *sblapic::CMD_LINE_KVAPI_SNAPSHOT_CREATE;
*CMD_LINE_KVAPI_SNAPSHOT_RESTORE = *sblapic::CMD_LINE_KVAPI_SNAPSHOT_RESTORE;
*CMD_LINE_KVAPI_PROVISION_CREATE_STORAGE = *sblapic::CMD_LINE_KVAPI_PROVISION_CREATE_STORAGE;
*CMD_LINE_KVAPI_PROVISION_CAN_CREATE_STORAGE = *sblapic::CMD_LINE_KVAPI_PROVISION_CAN_CREATE_STORAGE;
*CMD_LINE_KVAPI_SNAPSHOT_DISCONNECT = *sblapic::CMD_LINE_KVAPI_SNAPSHOT_DISCONNECT;
*CMD_LINE_KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO = *sblapic::CMD_LINE_KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO;
*CMD_LINE_KVAPI_DATASET_CREATE = *sblapic::CMD_LINE_KVAPI_DATASET_CREATE;
*CMD_LINE_KVAPI_DATASET_DELETE = *sblapic::CMD_LINE_KVAPI_DATASET_DELETE;
*CMD_LINE_KVAPI_DATASET_VSS_BACKUP_PREPARE = *sblapic::CMD_LINE_KVAPI_DATASET_VSS_BACKUP_PREPARE;
*CMD_LINE_KVAPI_DATASET_VSS_BACKUP_END = *sblapic::CMD_LINE_KVAPI_DATASET_VSS_BACKUP_END;
*CMD_LINE_KVAPI_DATASET_TRANSFERNOW = *sblapic::CMD_LINE_KVAPI_DATASET_TRANSFERNOW;
*CMD_LINE_KVAPI_DATASET_METADATA_SET = *sblapic::CMD_LINE_KVAPI_DATASET_METADATA_SET;
*CMD_LINE_KVAPI_DATASET_METADATA_GET = *sblapic::CMD_LINE_KVAPI_DATASET_METADATA_GET;
*CMD_LINE_KVAPI_DATASET_BACKUP_METADATA_SET = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_METADATA_SET;
*CMD_LINE_KVAPI_DATASET_BACKUP_METADATA_GET = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_METADATA_GET;
*CMD_LINE_KVAPI_DATASET_MEMBER_ADD = *sblapic::CMD_LINE_KVAPI_DATASET_MEMBER_ADD;
*CMD_LINE_KVAPI_DATASET_MEMBER_REMOVE = *sblapic::CMD_LINE_KVAPI_DATASET_MEMBER_REMOVE;
*CMD_LINE_KVAPI_DATASET_BACKUP_ADD = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_ADD;
*CMD_LINE_KVAPI_DATASET_BACKUP_DELETE = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_DELETE;
*CMD_LINE_KVAPI_DATASET_BACKUP_RETENTION_CHANGE = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_RETENTION_CHANGE;
*CMD_LINE_KVAPI_DATASET_CONFORMANCE_INITIATE = *sblapic::CMD_LINE_KVAPI_DATASET_CONFORMANCE_INITIATE;
*CMD_LINE_KVAPI_DATASET_PROTECT = *sblapic::CMD_LINE_KVAPI_DATASET_PROTECT;
*CMD_LINE_KVAPI_DATASET_BACKUP_END = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_END;
*CMD_LINE_KVAPI_DATASET_GET_INFO = *sblapic::CMD_LINE_KVAPI_DATASET_GET_INFO;
*CMD_LINE_KVAPI_DATASET_BACKUP_START = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_START;
*CMD_LINE_KVAPI_DATASET_BACKUP_STATUS = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_STATUS;
*CMD_LINE_KVAPI_DATASET_RESTORE = *sblapic::CMD_LINE_KVAPI_DATASET_RESTORE;
*CMD_LINE_KVAPI_DATASET_RESTORE_NEW_PATH = *sblapic::CMD_LINE_KVAPI_DATASET_RESTORE_NEW_PATH;
*CMD_LINE_KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE;
*CMD_LINE_KVAPI_DATASET_BACKUP_LOCATION_GET = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_LOCATION_GET;
*CMD_LINE_KVAPI_DATASET_PROTECTION_POLICY_GET = *sblapic::CMD_LINE_KVAPI_DATASET_PROTECTION_POLICY_GET;
*CMD_LINE_KVAPI_DATASET_POLICY_ITER_END = *sblapic::CMD_LINE_KVAPI_DATASET_POLICY_ITER_END;
*CMD_LINE_KVAPI_DATASET_POLICY_ITER_NEXT = *sblapic::CMD_LINE_KVAPI_DATASET_POLICY_ITER_NEXT;
*CMD_LINE_KVAPI_DATASET_POLICY_ITER_START = *sblapic::CMD_LINE_KVAPI_DATASET_POLICY_ITER_START;
*CMD_LINE_KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET = *sblapic::CMD_LINE_KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET;
*CMD_LINE_KVAPI_DATASET_BACKUP_LIST_END = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_LIST_END;
*CMD_LINE_KVAPI_DATASET_BACKUP_LIST_NEXT = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_LIST_NEXT;
*CMD_LINE_KVAPI_DATASET_BACKUP_LIST_START = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_LIST_START;
*CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_END = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_END;
*CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT;
*CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_START = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_VERSION_ITER_START;
*CMD_LINE_KVAPI_DATASET_MEMBER_ITER_END = *sblapic::CMD_LINE_KVAPI_DATASET_MEMBER_ITER_END;
*CMD_LINE_KVAPI_DATASET_MEMBER_ITER_NEXT = *sblapic::CMD_LINE_KVAPI_DATASET_MEMBER_ITER_NEXT;
*CMD_LINE_KVAPI_DATASET_MEMBER_ITER_START = *sblapic::CMD_LINE_KVAPI_DATASET_MEMBER_ITER_START;
*CMD_LINE_KVAPI_DATASET_BACKUP_CONNECT = *sblapic::CMD_LINE_KVAPI_DATASET_BACKUP_CONNECT;
*CMD_LINE_KVAPI_DATASET_JOB_RESULT = *sblapic::CMD_LINE_KVAPI_DATASET_JOB_RESULT;
*CMD_LINE_KVAPI_DATASET_JOB_STATUS = *sblapic::CMD_LINE_KVAPI_DATASET_JOB_STATUS;
*CMD_LINE_KVAPI_DATASET_PROTECTION_POLICY_SET = *sblapic::CMD_LINE_KVAPI_DATASET_PROTECTION_POLICY_SET;
*CMD_LINE_KVAPI_CLONE_SPLIT_START = *sblapic::CMD_LINE_KVAPI_CLONE_SPLIT_START;
*CMD_LINE_KVAPI_CLONE_SPLIT_STOP = *sblapic::CMD_LINE_KVAPI_CLONE_SPLIT_STOP;
*CMD_LINE_KVAPI_CLONE_SPLIT_ESTIMATE = *sblapic::CMD_LINE_KVAPI_CLONE_SPLIT_ESTIMATE;
*CMD_LINE_KVAPI_CLONE_SPLIT_STATUS = *sblapic::CMD_LINE_KVAPI_CLONE_SPLIT_STATUS;
*CMD_LINE_KVAPI_CLONE_SPLIT_RESULT = *sblapic::CMD_LINE_KVAPI_CLONE_SPLIT_RESULT;
*CRBL_FBOOL_FALSE = *sblapic::CRBL_FBOOL_FALSE;
*CRBL_FBOOL_TRUE = *sblapic::CRBL_FBOOL_TRUE;
*CRBL_FBOOL_UNDECIDED = *sblapic::CRBL_FBOOL_UNDECIDED;
*CRBL_FCP_FLAG = *sblapic::CRBL_FCP_FLAG;
*CRBL_ISCSI_FLAG = *sblapic::CRBL_ISCSI_FLAG;
*CRBL_TRACE = *sblapic::CRBL_TRACE;
*CRBL_AUDIT = *sblapic::CRBL_AUDIT;
*CRBL_RECOVER = *sblapic::CRBL_RECOVER;
*CRBL_DAEMON_TRACE = *sblapic::CRBL_DAEMON_TRACE;
*CRBL_CLIENT_TRACE = *sblapic::CRBL_CLIENT_TRACE;
*CRBL_DAEMON_HEARTBEAT_TRACE = *sblapic::CRBL_DAEMON_HEARTBEAT_TRACE;
*CRBL_LOGMAX = *sblapic::CRBL_LOGMAX;
*CRBL_UNKNOWN_LOGLEVEL = *sblapic::CRBL_UNKNOWN_LOGLEVEL;
*CRBL_FATALERROR_LEVEL = *sblapic::CRBL_FATALERROR_LEVEL;
*CRBL_ADMINERROR_LEVEL = *sblapic::CRBL_ADMINERROR_LEVEL;
*CRBL_COMMANDERROR_LEVEL = *sblapic::CRBL_COMMANDERROR_LEVEL;
*CRBL_WARNING_LEVEL = *sblapic::CRBL_WARNING_LEVEL;
*CRBL_INFO_LEVEL = *sblapic::CRBL_INFO_LEVEL;
*CRBL_VERBOSE_LEVEL = *sblapic::CRBL_VERBOSE_LEVEL;
*CRBL_DEBUG_LEVEL = *sblapic::CRBL_DEBUG_LEVEL;
*CRBL_MAX_LOGLEVEL = *sblapic::CRBL_MAX_LOGLEVEL;
*SBL_SBL = *sblapic::SBL_SBL;
*SBL_TEST = *sblapic::SBL_TEST;
*SBL_API = *sblapic::SBL_API;
*SBL_SBLDATABANK = *sblapic::SBL_SBLDATABANK;
*SBL_MEMORIZABLE = *sblapic::SBL_MEMORIZABLE;
*SBL_COMMON = *sblapic::SBL_COMMON;
*SBL_OPERATION = *sblapic::SBL_OPERATION;
*SBL_SNAPSHOT = *sblapic::SBL_SNAPSHOT;
*SBL_FILESPEC = *sblapic::SBL_FILESPEC;
*SBL_FS_FILE = *sblapic::SBL_FS_FILE;
*SBL_FILESYSTEM = *sblapic::SBL_FILESYSTEM;
*SBL_HOSTVOLUME = *sblapic::SBL_HOSTVOLUME;
*SBL_DISKGROUP = *sblapic::SBL_DISKGROUP;
*SBL_OBSOLETE1 = *sblapic::SBL_OBSOLETE1;
*SBL_METADEV = *sblapic::SBL_METADEV;
*SBL_VIZIZ = *sblapic::SBL_VIZIZ;
*SBL_PHYS_DEV = *sblapic::SBL_PHYS_DEV;
*SBL_FILER = *sblapic::SBL_FILER;
*SBL_FILERQUILLON = *sblapic::SBL_FILERQUILLON;
*SBL_HOST = *sblapic::SBL_HOST;
*SBL_FILERVOLUME = *sblapic::SBL_FILERVOLUME;
*SBL_IGROUP = *sblapic::SBL_IGROUP;
*SBL_HOSTHBAPORT = *sblapic::SBL_HOSTHBAPORT;
*SBL_QTREE = *sblapic::SBL_QTREE;
*SBL_PARSENAMES = *sblapic::SBL_PARSENAMES;
*SBL_SNAPSHOTTOC = *sblapic::SBL_SNAPSHOTTOC;
*SBL_ASSISTANTS = *sblapic::SBL_ASSISTANTS;
*SBL_SCSIDEV = *sblapic::SBL_SCSIDEV;
*SBL_RBAC = *sblapic::SBL_RBAC;
*SBL_NAMEGENERATOR = *sblapic::SBL_NAMEGENERATOR;
*SBL_FFILE = *sblapic::SBL_FFILE;
*SBL_FDIR = *sblapic::SBL_FDIR;
*SBL_HOSTFILE = *sblapic::SBL_HOSTFILE;
*SBL_SG = *sblapic::SBL_SG;
*SBL_SEP = *sblapic::SBL_SEP;
*SBL_OWM = *sblapic::SBL_OWM;
*SBL_OWMRBAC = *sblapic::SBL_OWMRBAC;
*SBL_JOB = *sblapic::SBL_JOB;
*SBL_SOAP = *sblapic::SBL_SOAP;
*SBL_CLIENT = *sblapic::SBL_CLIENT;
*SBL_VIRTUAL = *sblapic::SBL_VIRTUAL;
*SBL_FILERQUILLONCLASSIC = *sblapic::SBL_FILERQUILLONCLASSIC;
*SBL_FILERQUILLONHOLMRACK = *sblapic::SBL_FILERQUILLONHOLMRACK;
*SBL_FILERQUILLONCSERVER = *sblapic::SBL_FILERQUILLONCSERVER;
*DAEMON_JOB = *sblapic::DAEMON_JOB;
*DAEMON_SOAP = *sblapic::DAEMON_SOAP;
*DAEMON_CONFIG = *sblapic::DAEMON_CONFIG;
*DAEMON_SBL_API = *sblapic::DAEMON_SBL_API;
*DAEMON_HEARTBEAT = *sblapic::DAEMON_HEARTBEAT;
*KVAPI_ADMIN = *sblapic::KVAPI_ADMIN;
*KVAPI_DATASET = *sblapic::KVAPI_DATASET;
*KVAPI_DISCOVERY = *sblapic::KVAPI_DISCOVERY;
*KVAPI_PROVISION = *sblapic::KVAPI_PROVISION;
*KVAPI_SNAPREMOTE = *sblapic::KVAPI_SNAPREMOTE;
*KVAPI_SNAPSHOT = *sblapic::KVAPI_SNAPSHOT;
*KVAPI_CLONE_SPLIT = *sblapic::KVAPI_CLONE_SPLIT;
*TIME_FORMAT_LONG = *sblapic::TIME_FORMAT_LONG;
*TIME_FORMAT_TIME_DATE = *sblapic::TIME_FORMAT_TIME_DATE;
*TIME_FORMAT_TIME = *sblapic::TIME_FORMAT_TIME;
*TIME_FORMAT_DATE_TIME = *sblapic::TIME_FORMAT_DATE_TIME;
*TIME_FORMAT_NEW_DATE_TIME = *sblapic::TIME_FORMAT_NEW_DATE_TIME;
1;
