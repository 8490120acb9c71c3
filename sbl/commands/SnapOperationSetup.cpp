// Set-up of a snapshot command from its command record: the common file-spec set-up, the file-
// spec sets of snap connect, the refusals of host entities and snapshot names that do not fit the
// command, the snapshot names, and the recovery-log record a snap restore opens. Everything is
// checked before the command method changes anything.
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"

// Prepares a snapshot command from its record and refuses input the command cannot work with. init
// goes from the permission through the inherited file-spec set-up, the sets of a connect and the
// missing file specs to the checks on existing ones, and ends with the snapshot names. Later steps
// read members that earlier ones filled, such as the file-spec list, the count of missing file
// specs and the device type, so the order matters. A failing step ends the set-up at once, except
// the name collection, whose status waits until a plain restore has dealt with its recovery-log
// record.
#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
// Name type of a full snapshot name "<system>:/vol/<volume>:<snapshot>".
constexpr int kFullSnapshotName = 9;

bool isCreate(int type) {
    return type == SNAP_CREATE || type == KVAPI_SNAPSHOT_CREATE;
}

// Includes the dataset restore, so checks under this test are wider than those under
// isPlainRestore.
bool isRestore(int type) {
    return type == SNAP_RESTORE || type == KVAPI_SNAPSHOT_RESTORE ||
           type == KVAPI_DATASET_SNAP_RESTORE;
}

// The restores that ask the user and keep a recovery-log record (the dataset restore does not).
bool isPlainRestore(int type) {
    return type == SNAP_RESTORE || type == KVAPI_SNAPSHOT_RESTORE;
}

bool isConnect(int type) {
    return type == SNAP_CONNECT || type == KVAPI_SNAPSHOT_CONNECT ||
           type == KVAPI_DATASET_SNAP_CONNECT;
}

bool isShow(int type) {
    return type == SNAP_SHOW || type == KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO;
}

// A negative count is read as 0, so callers can compare and take remainders without a check of
// their own.
int countOf(const command_info* info, int element) {
    return info->cmd_elements[element].count > 0 ? info->cmd_elements[element].count : 0;
}

// "\t\t\t<type word>: <name>\n" for each file spec that does not exist on the host.
std::string missingFileSpecLines(const std::list<std::string>& names,
                                 const std::list<std::string>& types) {
    std::string text;
    auto type = types.begin();
    for (const std::string& name : names) {
        // The two lists are walked side by side. If there are fewer types than names, the
        // remaining lines get an empty type word instead of reading past the end.
        const std::string word = type != types.end() ? *type++ : std::string();
        text += "\t\t\t" + word + ": " + name + "\n";
    }
    return text;
}

}  // namespace

// The second parameter is not used here. A return of 0 means that the names are collected, or that
// a show will work from its host entities.
int SnapOperation::init(command_info* record, struct soap*) {
    const int type = getCmdType();
    const char* typeName = getCommandTypeName(type);

    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;

    // Both flags have to be set before FileSpecOperation::init runs, and collectSnapshotNames
    // reads the list flag again later.
    m_isKvapiSnapCreate = type == KVAPI_SNAPSHOT_CREATE;
    m_isKvapiSnapList = type == KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO;
    // The file-spec set-up reads the kind of web-service request from the operation.
    setSnapshotCreateRequest(m_isKvapiSnapCreate);
    setSnapshotListRequest(m_isKvapiSnapList);

    int status = FileSpecOperation::init(record);
    SO_TRACE(CRBL_INFO_LEVEL, "SnapOperation::init: file-spec set-up answered %d\n", status);
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 2106,
                    "Failed to resolve filespec information\n");
        return status;
    }
    if (record == nullptr) return 0;  // FileSpecOperation::init refuses a missing record

    if (isDatasetOperation()) {
        status = ensureDatasetOperation();
        if (status != 0) return status;
    }

    if (isConnect(type)) {
        // Has to come before checkConnectInput, which judges the input by whether
        // m_cliFileSpecSetList is empty.
        status = createFileSpecSetList(record->cmd_elements);
        if (status != 0) return status;
        status = checkConnectInput(record);
        if (status != 0) return status;
    }

    const int fileSpecCount = static_cast<int>(m_fileSpecList.size());
    const int snapNameCount = countOf(record, CMD_ELEMENT_SNAPNAME);
    // A missing element and a null first name both become an empty string, which the connect check
    // below treats as no full name.
    const std::string firstSnapName =
        snapNameCount > 0 && record->cmd_elements[CMD_ELEMENT_SNAPNAME].names[0] != nullptr
            ? record->cmd_elements[CMD_ELEMENT_SNAPNAME].names[0]
            : "";

    // A connect may name file specs that are not on the host yet, but only together with a full
    // snapshot name. With one missing file spec, "snap1" is refused, while "sys1:/vol/vol1:snap1"
    // passes on to the next checks.
    if (isConnect(type) && fileSpecCount > 0 && m_notExistingCount != 0 &&
        (firstSnapName.empty() ||
         ParseNames::getNameType(firstSnapName.c_str()) != kFullSnapshotName)) {
        reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1225,
                    "Invalid command. Please verify filespec names.\nKelvane needs full snapshot "
                    "name to %s specified filespecs:\n%s",
                    "connect to",
                    missingFileSpecLines(m_notExistingNames, m_notExistingTypes).c_str());
        return kInvalidCmd;
    }

    if (isCreate(type)) {
        // LUNs alone are enough for a create, so it counts as naming nothing only if both lists
        // are empty.
        const bool nothingNamed = fileSpecCount == 0 && m_vizizSoftPointerList.empty();
        // One missing file spec refuses the whole create, even if the others exist. The list in
        // the message stays empty when nothing was named at all.
        if (nothingNamed || m_notExistingCount != 0) {
            std::string list;
            if (m_notExistingCount != 0)
                list = "Please verify the following inaccessible filespec(s):\n" +
                       missingFileSpecLines(m_notExistingNames, m_notExistingTypes);
            reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1226,
                        "'%s' requires all filespecs to be accessible\n%s", typeName, list.c_str());
            return kInvalidCmd;
        }
    }

    // With three file specs of which one is missing, 1 != 3 and the checks run. They are skipped
    // when all are missing and also when none was given, as 0 equals 0 for a command that names
    // only LUNs.
    if (m_notExistingCount != fileSpecCount) {
        status = checkExistingFileSpecs(record);
        if (status != 0) return status;
    }

    // The status is not returned yet, because a plain restore first opens its recovery-log record,
    // even when its names were refused. The refusals further up return before any record is
    // opened.
    status = collectSnapshotNames(record);

    if (isPlainRestore(type)) {
        // The command line goes in as an argument of "%s", so a percent sign in it is not taken
        // for a format.
        recoveryLog(0, "%s", record->cmd_line != nullptr ? record->cmd_line : "");
        m_restoreRecoveryOpen = true;
        // A refused restore is destroyed without deinit: its record is closed here.
        if (status != 0) closeRestoreRecoveryRecord();
    }
    return status;
}

int SnapOperation::checkExistingFileSpecs(command_info* record) {
    const int type = getCmdType();
    const char* typeName = getCommandTypeName(type);
    int status = 0;

    // The dataset restore is left out of this rule and may come with another number of snapshot
    // names.
    if ((isCreate(type) || isPlainRestore(type)) && countOf(record, CMD_ELEMENT_SNAPNAME) != 1) {
        reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1038,
                    "Invalid command: %s accepts only one snapshot name\n", typeName);
        return kInvalidCmd;
    }
    if (isCreate(type) || isRestore(type)) {
        const std::list<SoftPointer*> fileSpecs = m_fileSpecList;
        // Besides refusing file specs, this call sets the device type that the cluster step below
        // reads, so it has to come first.
        status = checkForUnsupportedFileSpecs(fileSpecs);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 2013,
                        "Unable to check whether the specified filespecs are supported or not.\n");
            return status;
        }
    }
    // Device type 1 is what the check above sets for a shared disk group. Only restores need the
    // cluster set-up; a create on a shared group goes on without it.
    if (isRestore(type) && getDeviceType() == 1) {
        status = setupClusterExecution(true);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1977,
                        "Cluster-wide operation cannot be done on this host.\n");
            return status;
        }
    }
    if (isCreate(type) || isRestore(type)) {
        status = checkDuplicateFileSpecs();
        if (status != 0) return status;
    }
    if (isCreate(type)) {
        status = checkFileSpecsAccessible();
        if (status != 0) return status;
    }
    if (isPlainRestore(type)) {
        status = checkFileSpecsForAllHostVolumes();
        if (status != 0) return status;
    }
    // Applies to the dataset restore too, unlike the host-volume check above, and only while the
    // configuration value is exactly 1.
    if (isRestore(type) && g_deferredLogicalVolumeStart == 1) {
        status = checkIfDgMirroringVolumes();
        if (status != 0) return status;
    }
    // checkConnectInput compares the LUN names of the record with the file-spec sets. This test
    // looks at the resolved LUN list instead, and is reached only when at least one file spec
    // exists.
    if (isConnect(type) && !m_vizizSoftPointerList.empty()) {
        reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1801,
                    "Invalid command: cannot mix LUN names with other names\n");
        return kInvalidCmd;
    }
    return 0;
}

int SnapOperation::collectSnapshotNames(command_info* record) {
    const int type = getCmdType();
    const cmd_element& snapNames = record->cmd_elements[CMD_ELEMENT_SNAPNAME];

    // For a show the first source found wins: storage systems, then storage volumes, then snapshot
    // names, then host entities. Names given along with a storage system are not read here.
    if (isShow(type) || m_isKvapiSnapList) {
        if (countOf(record, CMD_ELEMENT_FILER) > 0)
            return saveSnapshotNamesFromFiler(record->cmd_elements[CMD_ELEMENT_FILER]);
        if (countOf(record, CMD_ELEMENT_FILERVOL) > 0) {
            const cmd_element& vols = record->cmd_elements[CMD_ELEMENT_FILERVOL];
            std::list<std::string> names;
            // A null name becomes an empty string rather than being dropped, so the list keeps as
            // many entries as the count passed with it.
            for (int i = 0; i < vols.count; ++i)
                names.push_back(vols.names[i] != nullptr ? vols.names[i] : "");
            return saveSnapshotNamesFromFilerVol(names, vols.count);
        }
        if (snapNames.count > 0) return saveSnapshotNames(snapNames);
        static const int entities[] = {CMD_ELEMENT_DG,  CMD_ELEMENT_VG,   CMD_ELEMENT_FS,
                                       CMD_ELEMENT_LUN, CMD_ELEMENT_HVOL, CMD_ELEMENT_LVOL};
        // Success without any name: snapShow finds the volumes from the file specs and LUNs when
        // m_snapNames is empty.
        for (int element : entities)
            if (countOf(record, element) > 0) return 0;  // snap show works from the entities
    } else if (snapNames.count > 0) {
        return saveSnapshotNames(snapNames);
    }
    // Reached by a show that names nothing usable and by any other command without a snapshot
    // name.
    reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1184,
                "Invalid command: %s expects at least one snapshot name\n",
                getCommandTypeName(type));
    return kInvalidCmd;
}

int SnapOperation::checkConnectInput(command_info* record) {
    // The connect works either on LUN pairs (source, destination) or on file-spec sets; the
    // set-up refuses input that fits neither instead of leaving the connect to guess.
    const int lunCount = countOf(record, CMD_ELEMENT_LUN);
    const char* typeName = getCommandTypeName(getCmdType());
    if (lunCount == 0 && m_cliFileSpecSetList.empty()) {
        reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 0,
                    "Invalid command: %s needs LUN names or host file specs to connect\n",
                    typeName);
        return kInvalidCmd;
    }
    // Three LUN names leave a source without its destination and are refused; four make two pairs.
    // A count of 0 passes, as file-spec sets are then known to be present.
    if (lunCount % 2 != 0) {
        reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 0,
                    "Invalid command: %s takes LUN names in pairs of source and destination\n",
                    typeName);
        return kInvalidCmd;
    }
    if (lunCount > 0 && !m_cliFileSpecSetList.empty()) {
        reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1801,
                    "Invalid command: cannot mix LUN names with other names\n");
        return kInvalidCmd;
    }
    return 0;
}
