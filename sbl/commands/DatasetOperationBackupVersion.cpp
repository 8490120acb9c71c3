// Backup versions: starting one (types 52) and registering existing snapshots in it (50); the
// step that tells the management server, per storage volume, which snapshot holds which of the
// dataset's qtrees is shared with the backup snapshot create (64).
#include <time.h>

#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/owm/OwmBackupRecords.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

using dsframe::textOf;

namespace {

// Registers snapshots that already exist in a backup version of a dataset. The add command
// resolves each locator of the request to the qtree paths of recorded members, then hands these
// paths and the short snapshot name to a registration step. That step groups the paths by volume,
// checks the snapshot on each volume, reads its access time there and sends the records of all
// volumes in one modify call. The path list is used up on the way, so each locator needs a fresh
// one.
const char* const kBackupCapability = "OWM.BackupManager.Backup";
constexpr int32_t kDatasetResource = 8;

}  // namespace

// Takes the volume of the front path, moves each path of that volume into one group, and repeats
// until the list is empty. For example v1/q1, v2/q2, v1/q3 on one system give a v1 group with q1
// and q3, then a v2 group with q2. On failure the list is partly consumed, groups holds only the
// finished volumes, and messageNumber tells which split failed.
int DatasetOperation::groupQtreesByVolume(std::list<std::string>& paths, QtreeVolumeGroups& groups,
                                          int& messageNumber) {
    while (!paths.empty()) {
        std::string volPath, rest;
        int ret = ParseNames::splitVolumePath(paths.front(), volPath, rest);
        if (ret != 0) {
            messageNumber = 2775;
            return ret;
        }
        // Paths of this volume begin with its path: a path of system xsys1 merely contains
        // that of sys1 and belongs to a volume of its own.
        const std::string prefix = volPath + "/";
        QtreeVolumeGroup group{volPath, {}};
        // The front path is taken without comparing it, since the volume path came from it. Each
        // outer pass therefore removes at least one path or returns, which guarantees that the
        // loop ends.
        bool first = true;
        for (auto it = paths.begin(); it != paths.end();) {
            // A path equal to the volume path belongs to the group too, though it lacks the slash.
            // The slash in the prefix keeps volumes apart: "v1/" does not match a path in v10.
            if (!first && *it != volPath && it->compare(0, prefix.size(), prefix) != 0) {
                ++it;
                continue;
            }
            std::string itsVolume, qtree;
            ret = ParseNames::splitVolumePath(*it, itsVolume, qtree);
            if (ret != 0) {
                messageNumber = 2776;
                return ret;
            }
            group.second.push_back(qtree);
            // The loop header has no increment: erase yields the next position, and the skip
            // branch above advances by itself.
            it = paths.erase(it);
            first = false;
        }
        groups.push_back(std::move(group));
    }
    return 0;
}

// Every volume is checked before the single modify call, so a failure on one volume registers none
// of them for this snapshot. The caller's qtreePaths is emptied by the grouping. If it was empty
// from the start, the call still goes out, with no members.
int DatasetOperation::addSnapshotsToBackupVersion(const std::string& datasetName,
                                                  int32_t backupVersion,
                                                  const std::string& nodeNameOrId,
                                                  const std::string& snapName,
                                                  std::list<std::string>& qtreePaths) {
    DS_TRACE(CRBL_VERBOSE_LEVEL,
             "DatasetOperation::addSnapshotsToBackupVersion: %s version %d snapshot %s",
             datasetName.c_str(), backupVersion, snapName.c_str());
    QtreeVolumeGroups groups;
    int messageNumber = 0;
    int ret = groupQtreesByVolume(qtreePaths, groups, messageNumber);
    if (ret != 0) {
        reportDataset(ret, messageNumber, "Internal Error.");
        return ret;
    }
    std::list<OwmVersionMemberInfo> members;
    for (const QtreeVolumeGroup& group : groups) {
        const std::string& volPath = group.first;
        // The management server names a volume <system>:/<volume>.
        std::string owmVolume = volPath;
        const size_t vol = owmVolume.find("/vol");
        // Only the first "/vol" is cut: sys1:/vol/volume2 becomes sys1:/volume2, and the volume's
        // own name stays whole.
        if (vol != std::string::npos) owmVolume.erase(vol, 4);
        std::string filer, shortVolume;
        ret = ParseNames::parseFilerName(volPath, filer, shortVolume);
        if (ret != 0) {
            reportDataset(ret, 2775, "Internal Error.");
            return ret;
        }
        std::string mgmtName;
        bool configured = false;
        getMgmtpathFromSysname(filer, mgmtName, configured);
        // The long name is built from the name getMgmtpathFromSysname gives, while the records
        // below keep the system name of the member's path. A missing snapshot, or one not created
        // by kelvane, is already reported by checkSnapshots.
        ret = checkSnapshots(mgmtName + ":" + shortVolume + ":" + snapName);
        if (ret != 0) return ret;

        std::string volumeName = mgmtName + ":" + shortVolume;
        HeldSoftPointer pointer;
        SoftPointer* madePointer = nullptr;
        ret = FilerVolume::makeCname(this, volumeName, madePointer);
        // Ownership is taken before ret is looked at, so a pointer made by a failing call is held
        // as well.
        pointer.reset(madePointer);
        if (ret != 0) return ret;
        FilerVolume* volume = FilerVolume::acquire(this, ret, *pointer);
        // A null volume with a zero status must not pass for success, so it is turned into the
        // out-of-memory error.
        if (volume == nullptr || ret != 0) return ret != 0 ? ret : CRBL_ERROR_NO_MEMORY;
        std::string accessTime;
        ret = volume->getSnapshotAccessTime(snapName, accessTime);
        // The volume is released before the status is tested, so the early return below does not
        // keep it acquired.
        FilerVolume::release(volume);
        if (ret != 0) return ret;

        OwmVersionMemberInfo member;
        for (const std::string& qtree : group.second) {
            OwmSnapshotContentInfo content;
            content.primaryId = 0;
            // The two parts are joined with nothing between them, so any separator has to come
            // with the qtree part from splitVolumePath.
            content.primaryName = owmVolume + qtree;
            content.secondaryQtreeId = 0;
            member.contents.push_back(content);
        }
        member.snapshotName = snapName;
        // The access time read from the volume serves as the snapshot's unique id in the record,
        // so one snapshot name used on two volumes gets an id from each.
        member.snapshotUniqueId = accessTime;
        member.volumeId = 0;
        member.volumeName = owmVolume;
        members.push_back(std::move(member));
    }
    const int32_t version = backupVersion;
    return layerCall(
        "addSnapshotsToBackupVersion qapi_dp_backup_version_modify", 2483, [&](COWMDataset& l) {
            l.qapi_dp_backup_version_modify(nullptr, nullptr, &datasetName, &members, nullptr,
                                            &version, nullptr, nullptr, nullptr, nullptr,
                                            kRetentionUnchanged, &nodeNameOrId, nullptr);
        });
}

// Locators are handled one by one, and each is registered before the next is examined. An error in
// the third therefore ends the command with the first two already in the version.
int DatasetOperation::dataset_backup_add(void* request, void*, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_add() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetBackupAdd*>(request);
    setParams(this);
    int ret = 0;
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    if (name.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2474, "Dataset name is not defined.");
        return finishCommand("dataset_backup_add", CRBL_ERROR_DATASET_OPERATION);
    }
    // The request names no node: the snapshots are the primary node's.
    const std::string node = "1";
    ret = checkDatasetRbac({name, kBackupCapability, kDatasetResource});
    if (ret != 0) return finishCommand("dataset_backup_add", ret);
    if (req->SnapshotLocators == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2475, "Empty snapshot list specified.");
        return finishCommand("dataset_backup_add", CRBL_ERROR_DATASET_OPERATION);
    }
    // Members are read once for all locators and without a refresh, so paths are resolved against
    // the members as last recorded.
    std::list<OwmMetadataField> fields;
    ret = getDSMetadata(name, fields);
    if (ret != 0) return finishCommand("dataset_backup_add", ret);
    std::vector<std::string> texts;
    for (const OwmMetadataField& f : fields)
        if (DSMetadataParser::isMemberField(f.name)) texts.push_back(f.value);

    for (const KVCommon__SnapshotLocator* locator : req->SnapshotLocators->SnapshotLocator) {
        // Null entries are passed over; a list with no other entries ends in success with nothing
        // registered.
        if (locator == nullptr) continue;
        const std::string snapName = textOf(locator->SnapshotName);
        if (snapName.empty()) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2476, "Snapshot name not specified.");
            return finishCommand("dataset_backup_add", CRBL_ERROR_DATASET_OPERATION);
        }
        bool isShort = false;
        if (ParseNames::isShortSnapshotName(snapName, isShort) != 0) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2477, "Invalid snapshot name specified: %s.",
                        snapName.c_str());
            return finishCommand("dataset_backup_add", CRBL_ERROR_INVALID_NAME);
        }
        // A long name is refused because the registration step puts the system and volume in front
        // of the name itself, once per volume.
        if (!isShort) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2478,
                          "Only short snapshot name may be specified.");
            return finishCommand("dataset_backup_add", CRBL_ERROR_INVALID_NAME);
        }
        std::list<std::string> qtrees;
        // System and volume together take precedence over a storage resource. If just one of the
        // two is given, the storage resource decides, and without that the locator cannot be
        // resolved.
        if (locator->StorageSystemName != nullptr && locator->StorageVolumeName != nullptr) {
            ret = getQtreesForFilerVolume(*locator, texts, qtrees);
        } else if (locator->StorageResource == nullptr) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2479,
                          "Could not resolve snapshot location information.");
            return finishCommand("dataset_backup_add", CRBL_ERROR_DATASET_OPERATION);
        } else {
            ret = getQtreesForAccessPoints(*locator->StorageResource, texts, qtrees);
        }
        if (ret == 0)
            ret = addSnapshotsToBackupVersion(name, static_cast<int32_t>(req->BackupVersion), node,
                                              snapName, qtrees);
        if (ret != 0) return finishCommand("dataset_backup_add", ret);
    }
    return finishCommand("dataset_backup_add", 0);
}
