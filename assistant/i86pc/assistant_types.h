// The types the assistant interfaces share with the storage layer and the scripts: the list
// of texts, the capability and property identifiers of each kind (numbered as the scripts'
// constants of the same names), the LUN-id and adapter states, and the two globals the kinds
// own.
#pragma once

#include <list>
#include <string>

typedef std::list<std::string> StringList;

enum OsAssistantCapability {
    eOsCanAvoidLunPrepare = 1,
    eOsCanKeepDeviceNames = 2,
    eOsCanTrustRescanLunsCompletion = 3,
    eOsCanHandleFilerFailover = 4,
    eOsCanSupportPersistentMountWithoutPartition = 5,
    eOsCanSupportSFRACCluster = 6,
    eOsCanHaveStaleDeviceEntries = 7,
    eOsCanHandleMultipleTransportsSimultaneously = 8,
    eOsUsesProcScsiInterfaceForScanning = 9,
    eOsCanHaveCyclicMultipathingDependency = 10,
    eOsNeedRefreshLunInfo = 11,
    eOsNeedDiscoveryBeforePerformingPELT = 12,
    eOsNeedDiscoveryAfterLunDeletion = 13,
    eOsNeedMpDeviceTranslation = 14,
    eFsMountPointMultiLine = 15
};

enum ClusterAssistantCapability { eClusterCanDoSharedOperation = 1 };

enum VmAssistantCapability {
    eVmCanGetDgid = 1,
    eVmCanResetDgid = 2,
    eVmCanAdaptToResizedLun = 3,
    eVmCanAddLunToDiskGroup = 4,
    eVmCanFreezeDiskGroup = 5,
    eVmNeedsDeviceConfigInfoForDgIdReset = 6,
    eVmCanAvoidResetDgIdIfNoConflict = 7,
    eVmCanFabricateDg = 8,
    eVmHasHostVolNameRestriction = 9,
    eVmCanImportWithoutRename = 10,
    eVmCanHaveCommonHostVolNamespace = 11,
    eVmDgSupportMirroringLvol = 12
};

enum VmConfigInfoCapability { eVmConfigInfoSupportsNameChange = 1 };

enum VmAssistantProperty { eVmMaxDiskGroupNameLen = 1, eVmMaxHostVolNameLen = 2 };

enum dg_state {
    DG_STATE_ENABLED = 0,
    DG_STATE_DISABLED = 1,
    DG_STATE_ABSENT = 2,
    DG_STATE_UNKNOWN = 3
};

enum hostvol_state { HOSTVOL_AVAIL = 0, HOSTVOL_UNAVAIL = 1, HOSTVOL_UNKNOWN_STATE = 2 };

enum FsAssistantCapability {
    eFsCanResizeMountedFs = 1,
    eFsCanResizeUnmountedFs = 2,
    eFsCanFreeze = 3,
    eFsCanCreate = 4,
    eFsSupportsId = 5,
    eFsCanConnect = 6,
    eFsCannotFreezeRecursiveMounts = 7
};

enum HBAAssistantCapability { eTransportCanHandleDroppedSessions = 1 };

enum MpAssistantCapability {
    eMpCanSafelyConfigureClones = 1,
    eMpNeedRescanAfterSingleLunRemoval = 2,
    eMpCanSupportPersistentMountWithUUId = 3,
    eMpNeedsAluaSupport = 4,
    eMpDatasetNeedOsDeviceList = 5,
    eMpNeedsMpathDeviceForPrepPathRemoval = 6
};

enum crbl_lun_id_state {
    CRBL_LUN_ID_READY = 0,
    CRBL_LUN_ID_IN_USE = 1,
    CRBL_LUN_ID_OS_PREP_NEEDED = 2
};

// A fixed underlying type: an assistant may answer a number none of these names, and that
// number must be representable to be reported.
enum crbl_hba_type : int {
    CRBL_HBA_FCP = 0,
    CRBL_HBA_ISCSI = 1,
    CRBL_HBA_DOWN = 2,
    CRBL_HBA_NUMTYPES = 3
};

constexpr int CRBL_ANY_LUN_ID = -1;
constexpr int CRBL_UNLIMITED_LUN_IDS = -1;
constexpr int CRBL_ANY_TARGET_ID = -1;
constexpr int CRBL_ALL_HBA_PORTS = -1;

// Names of the adapter types, indexed by crbl_hba_type ("FCP", "iSCSI"; none for a down
// adapter). Kept with the HBA kind.
constexpr int CRBL_HBA_TYPE_NAMES = 3;
extern char* crbl_hba_type_as_string[CRBL_HBA_TYPE_NAMES];

// How the cluster kind runs commands on other nodes ("rsh" at start). Kept with the cluster
// kind.
extern char* g_remoteExecMethod;
