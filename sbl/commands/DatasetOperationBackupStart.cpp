// The backup commands that begin with the dataset's members re-recorded from the host: the
// start of a backup version (52) and the backup snapshot create (64), which snapshots the
// members through the daemon on this host and registers the snapshots in a started version.
#include <time.h>

#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "soap/soapH.h"

using dsframe::textOf;

namespace {

// Starts a backup version of a dataset, and creates member snapshots that can be registered in
// such a version. Both commands check the name and the caller's access first, then refresh the
// recorded members, and change backups or snapshots only after that. The start sends one create
// call and answers with the version number it chose. The snapshot create reads the refreshed
// members back, builds snapshot groups from them, creates the snapshots and passes the same groups
// on for registration. Each return goes through finishCommand with the status of the step that
// ended the command.
const char* const kBackupCapability = "OWM.BackupManager.Backup";
constexpr int32_t kDatasetResource = 8;
constexpr int kLastRetentionType = 4;  // 0 hourly .. 4 unlimited

// The request's file-system codes (those of the dataset service's records).
const char* requestFsType(int code) {
    static const char* const names[] = {"jfs", "jfs2", "vxfs", "ext3", "ext4", "ufs"};
    // Codes begin at 1 and the table at 0, so code 2 reads names[1], "jfs2". Codes such as 0, 7 or
    // -1 fall outside the table and give null, which the caller must test before it builds a
    // string.
    return code >= 1 && code <= 6 ? names[code - 1] : nullptr;
}

}  // namespace

int DatasetOperation::dataset_backup_start(void* request, void* response, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_start() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetBackupStart*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetBackupStartResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    if (name.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2411, "Dataset name is not defined.");
        return finishCommand("dataset_backup_start", CRBL_ERROR_DATASET_OPERATION);
    }
    int ret = checkDatasetRbac({name, kBackupCapability, kDatasetResource});
    if (ret != 0) return finishCommand("dataset_backup_start", ret);
    std::string description;
    const std::string* descriptionArg = dsframe::optionalText(req->BackupDescription, description);
    // The version number is the host time of the start, which callers also read as the
    // backup's time.
    const int32_t version = static_cast<int32_t>(time(nullptr));
    // Both ends of the range are accepted, 0 and 4; -1 or 5 ends here. The test stands before the
    // refresh, so a bad type leaves the dataset's recorded metadata as it was.
    if (req->RetentionType < 0 || req->RetentionType > kLastRetentionType) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2412, "Unrecognized retention type.");
        return finishCommand("dataset_backup_start", CRBL_ERROR_DATASET_OPERATION);
    }
    // The version number is already fixed at this point, so a long refresh does not move the time
    // it stands for.
    ret = refreshDatasetMetadata(name, true);
    if (ret != 0) return finishCommand("dataset_backup_start", ret);
    // The record carries the flag as a number that is 0 when the caller gave none.
    const bool propagate = req->Propagate != 0;
    int32_t backupId = 0;
    ret =
        layerCall("dataset_backup_start qapi_dp_backup_version_create", 2413, [&](COWMDataset& l) {
            // A true flag goes out as a pointer to it, and a false one as null, so the call is
            // never given an explicit false.
            l.qapi_dp_backup_version_create(req->RetentionType, version, backupId, nullptr, &name,
                                            descriptionArg, nullptr, nullptr,
                                            propagate ? &propagate : nullptr, nullptr, nullptr);
        });
    // The answer carries the version number, not backupId, and is filled only after a successful
    // create; on failure the response is left untouched.
    if (ret == 0 && resp != nullptr) resp->BackupVersion = version;
    return finishCommand("dataset_backup_start", ret);
}

// The steps build on each other: the refresh supplies the member texts, the texts the groups, and
// the groups both the snapshots and their registration. The first failing step ends the command
// with its status.
int DatasetOperation::dataset_backup_snapshot_create(void* request, void*, struct soap* soap) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_snapshot_create() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetBackupSnapshotCreate*>(request);
    const char* const method = "dataset_backup_snapshot_create";
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    if (name.empty()) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_backup_snapshot_create: Error - Dataset name not "
                 "specified");
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2525, "Dataset name is not defined\n");
        return finishCommand(method, CRBL_ERROR_DATASET_OPERATION);
    }
    int ret = checkDatasetRbac({name, kBackupCapability, kDatasetResource});
    if (ret != 0) return finishCommand(method, ret);
    // The request names no node: the version's snapshots are the primary node's.
    const std::string node = "1";
    std::string fsType;
    // The type is optional: without it fsType stays empty and goes on that way. A code that is
    // given but unknown ends the command before any metadata is touched.
    if (req->FileSystemType != nullptr) {
        const char* type = requestFsType(*req->FileSystemType);
        if (type == nullptr) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_snapshot_create: Error - unknown fstype "
                     "specified %d",
                     *req->FileSystemType);
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2526, "Error - unknown fstype specified ");
            return finishCommand(method, CRBL_ERROR_DATASET_OPERATION);
        }
        fsType = type;
    }
    const std::string vmType = textOf(req->VirtualizationType);
    // Consistency is the default: an absent Related counts as true, and only an explicit 0 turns
    // it off.
    const bool consistency = req->Related == nullptr || *req->Related != 0;

    // This has to precede getDSMetadata, or the groups would be built from members recorded at
    // some earlier time.
    ret = refreshDatasetMetadata(name, true);
    if (ret != 0) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_backup_snapshot_create: Error while refreshing "
                 "metadata");
        return finishCommand(method, ret);
    }
    std::list<OwmMetadataField> fields;
    ret = getDSMetadata(name, fields);
    if (ret != 0) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_backup_snapshot_create: Error while reading metadata");
        return finishCommand(method, ret);
    }
    // Metadata holds other fields besides the members, so only member fields count: a dataset with
    // fields but no members still ends with 2527.
    std::vector<std::string> texts;
    for (const OwmMetadataField& f : fields)
        if (DSMetadataParser::isMemberField(f.name)) texts.push_back(f.value);
    if (texts.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2527,
                      "No members found in dataset to create snapshots\n");
        return finishCommand(method, CRBL_ERROR_DATASET_OPERATION);
    }

    const KVCommon__ArrayOfSnapshotLocator* locators = req->SnapshotLocators;
    // All members are meant when there is no locator list, or when its single entry names no
    // storage resource. An empty list, or one with two entries, takes the access point branch
    // instead. The order of the tests matters, since front() may be called only once the size is
    // known to be 1.
    const bool allMembers =
        locators == nullptr ||
        (locators->SnapshotLocator.size() == 1 && locators->SnapshotLocator.front() != nullptr &&
         locators->SnapshotLocator.front()->StorageResource == nullptr);
    std::vector<SnapshotGroupParams> groups;
    if (allMembers) {
        groups.emplace_back();
        ret = buildAllMembersGroup(texts, fsType, vmType, groups.front());
        if (ret != 0) return finishCommand(method, ret);
        // A lone locator without a storage resource can still carry the wanted snapshot name. The
        // list must be tested again because allMembers is also true without one; the entry itself
        // is then known not to be null.
        if (locators != nullptr && locators->SnapshotLocator.front()->SnapshotName != nullptr)
            groups.front().snapshotName = locators->SnapshotLocator.front()->SnapshotName;
    } else {
        ret = buildAccessPointGroups(*locators, texts, vmType, groups);
        if (ret != 0) return finishCommand(method, ret);
    }
    // Only a lone group gets a generated name here, made from its LUN paths. Two or more groups go
    // on with the names buildAccessPointGroups left in them.
    if (groups.size() == 1 && groups.front().snapshotName.empty()) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_backup_snapshot_create: Snapshot name not specified, "
                 "calling generateUniqueSnapshotName...");
        ret = generateUniqueSnapshotName(groups.front().lunPaths, groups.front().snapshotName);
        if (ret != 0) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_snapshot_create: "
                     "generateUniqueSnapshotName returned error");
            return finishCommand(method, ret);
        }
    }

    ret = createSnapshots(groups, fsType, vmType, consistency, soap);
    if (ret != 0) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_backup_snapshot_create:  createSnapshots returned "
                 "error");
        return finishCommand(method, ret);
    }
    // A standalone request ends with the snapshots created and its BackupVersion unused. If the
    // flag is absent or 0, the groups are registered in that version, which must have been started
    // before.
    if (req->Standalone != nullptr && *req->Standalone != 0) return finishCommand(method, 0);
    ret = addGroupsToBackupVersion(groups, name, static_cast<int32_t>(req->BackupVersion), node);
    return finishCommand(method, ret);
}
