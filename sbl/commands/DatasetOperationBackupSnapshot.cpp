// The snapshot groups of a backup snapshot create: which members each snapshot takes (all of
// them, optionally of one file-system or volume-manager type, or those named by access
// points), the generated names, and the registration of the new snapshots in the backup
// version once they all exist.
#include <string.h>
#include <strings.h>

#include <set>

#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

using dsframe::textOf;

namespace {

bool has(const std::string& text, const char* tag) {
    return text.find(tag) != std::string::npos;
}

std::string tagValue(const std::string& text, const char* open, const char* close) {
    std::string value;
    // The parser's result is not tested; a tag it does not find is meant to show as an empty
    // value.
    DSMetadataParser::getFirstTagValue(text, open, close, value);
    return value;
}

// An empty member type differs from any requested type.
bool sameType(const std::string& requested, const std::string& member) {
    // No requested type accepts each member. Otherwise case is ignored: "NTFS" accepts "ntfs".
    return requested.empty() || strcasecmp(requested.c_str(), member.c_str()) == 0;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Counts up from 1 until a name is free on the volumes of all given LUNs. If one volume holds
// dataset_snap_1 and another dataset_snap_2, the result is dataset_snap_3. The name is not
// reserved, so it is free just as far as the snapshot lists show at this moment. Without any path
// the first candidate is taken.
int DatasetOperation::generateUniqueSnapshotName(std::vector<std::string> lunPaths,
                                                 std::string& name) {
    std::string candidate;
    for (unsigned long n = 1;; ++n) {
        candidate = "dataset_snap_" + std::to_string(n);
        // Reset for each candidate, since one volume that has the name is enough to reject it.
        bool taken = false;
        for (const std::string& path : lunPaths) {
            std::string volPath, rest;
            int ret = ParseNames::splitVolumePath(path, volPath, rest);
            if (ret != 0) {
                DS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "DatasetOperation::generateUniqueSnapshotName: Error - parse lun name "
                         "failed %s",
                         path.c_str());
                reportDataset(CRBL_ERROR_DATASET_OPERATION, 2523, "Internal Error");
                return ret;
            }
            SoftPointer* pointer = nullptr;
            ret = FilerVolume::makeCname(this, volPath, pointer);
            // Takes over the pointer whatever the status was, so each way out of this round
            // releases it.
            HeldSoftPointer pointerHeld(pointer);
            // The volume is acquired just after a successful name; acquire can then set ret
            // itself, so both the status and the pointer are tested below.
            FilerVolume* volume = ret == 0 ? FilerVolume::acquire(this, ret, *pointer) : nullptr;
            if (ret != 0 || volume == nullptr) {
                DS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "DatasetOperation::generateUniqueSnapshotName: Error - failed to acquire "
                         "filer vol");
                reportDataset(CRBL_ERROR_DATASET_OPERATION, 2524, "Internal Error");
                // A null volume with status 0 becomes the no-memory error, as 0 would tell the
                // caller that a name was found.
                return ret != 0 ? ret : CRBL_ERROR_NO_MEMORY;
            }
            // The answer is kept in a variable because the volume has to be released before the
            // loop is left.
            taken = volume->hasSnapshot(candidate);
            FilerVolume::release(volume);
            if (taken) break;
        }
        if (!taken) break;
    }
    DS_TRACE(CRBL_ADMINERROR_LEVEL,
             "DatasetOperation::generateUniqueSnapshotName: generated unique snapshot name %s",
             candidate.c_str());
    name = candidate;
    return 0;
}

// Fills one group from all members that pass both type filters. Each accepted member gives its LUN
// paths and protection objects; its tags then decide whether it is also listed as a file system, a
// LUN or a disk group.
int DatasetOperation::buildAllMembersGroup(const std::vector<std::string>& texts,
                                           const std::string& fsType, const std::string& vmType,
                                           SnapshotGroupParams& group) {
    // Shared by all members, so storage used by two of them is listed once.
    std::set<std::string> objects;
    for (const std::string& text : texts) {
        if (!sameType(fsType, tagValue(text, DSMetadataParser::kFsTypeOpen,
                                       DSMetadataParser::kFsTypeClose)))
            continue;
        const std::string memberVm =
            tagValue(text, DSMetadataParser::kVmTypeOpen, DSMetadataParser::kVmTypeClose);
        if (!sameType(vmType, memberVm)) continue;
        std::vector<std::string> lunPaths;
        DSMetadataParser::getLunPaths(text, lunPaths);
        // Added whatever kind the member turns out to be, since addGroupsToBackupVersion finds the
        // volumes to refresh through these paths.
        append(group.lunPaths, lunPaths);
        int ret = DSMetadataParser::getProtectionObject(text, objects);
        if (ret != 0) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_snapshot_create: Error getting protected "
                     "volume and qtrees from metadata %s",
                     text.c_str());
            // A member whose storage cannot be named fails the command, as in the
            // access-point mode: a backup without it would be reported as made.
            reportDataset(ret, 2783, "Internal Error");
            return ret;
        }
        const bool fs = has(text, DSMetadataParser::kFsOpen);
        const bool hv = has(text, DSMetadataParser::kHvOpen);
        const bool dg = has(text, DSMetadataParser::kDgOpen);
        const size_t lun = text.find(DSMetadataParser::kLunOpen);
        // True for a LUN tag that is closed straight after it is opened, an empty element. The
        // npos test must come first, because the position is computed from lun.
        const bool withoutLuns =
            lun != std::string::npos &&
            text.compare(lun + strlen(DSMetadataParser::kLunOpen),
                         strlen(DSMetadataParser::kLunClose), DSMetadataParser::kLunClose) == 0;
        // Without a disk group, a file system with a LUN tag, or any member whose LUN tag is
        // empty, goes in by its file-system names. This is tested before the plain LUN case, which
        // would otherwise take a member with an empty tag and find no paths.
        if (!dg && ((lun != std::string::npos && fs) || withoutLuns)) {
            std::vector<std::string> names;
            DSMetadataParser::getFileSystemNames(text, names);
            append(group.fileSystems, names);
        } else if (!fs && !hv && !dg) {
            // Nothing lies above the LUNs of such a member, so the LUN paths themselves are the
            // entities.
            append(group.luns, lunPaths);
        } else if (dg) {
            // A disk group takes precedence over a file system inside it: a member with both tags
            // is listed by its group name.
            const std::string name =
                tagValue(text, DSMetadataParser::kDgOpen, DSMetadataParser::kDgClose);
            if (!name.empty() && (vmType.empty() || vmType == memberVm))
                group.diskGroups.push_back(name);
        }
    }
    // Replaces what the group held before, unlike the other lists, which are added to.
    group.protectionObjects.assign(objects.begin(), objects.end());
    return 0;
}

// Sorts the access points into groups by snapshot name. Each point goes into the list for its type
// and must be found in a member, whose LUN paths and protection objects join the group.
int DatasetOperation::buildAccessPointGroups(const KVCommon__ArrayOfSnapshotLocator& locators,
                                             const std::vector<std::string>& texts,
                                             const std::string& vmType,
                                             std::vector<SnapshotGroupParams>& groups) {
    // The last snapshot name seen; a locator without one belongs to the snapshot before it. Names
    // s1, null and s2 put two points into the group of s1 and one into that of s2.
    std::string current;
    for (const KVCommon__SnapshotLocator* locator : locators.SnapshotLocator) {
        const KVCommon__KVStorageResource* point =
            locator != nullptr ? locator->StorageResource : nullptr;
        // A null locator and one without a storage resource are treated alike, so the locator can
        // be used freely below.
        if (point == nullptr) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2534, "Access point not specified\n");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        if (locator->SnapshotName != nullptr) current = locator->SnapshotName;
        size_t index = 0;
        getSnapshotGroupIndex(groups, current, index);
        // Fetched anew for each locator after the lookup. A reference must not be kept across
        // rounds, because a vector that grows moves its elements.
        SnapshotGroupParams& group = groups[index];
        group.snapshotName = current;
        if (point->ResourceName == nullptr) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_snapshot_create: Error - access point "
                     "name is NULL");
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2535, "Access point name not specified\n");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        const std::string name = point->ResourceName;
        switch (point->ResourceType) {
            case DSMetadataParser::kLun: {
                std::string filer, volume, path;
                // The split serves as a check that the name has its long form; the parts are
                // dropped and the full name is stored.
                if (ParseNames::splitFilerRelativePath(name, filer, volume, path) != 0) {
                    DS_TRACE(CRBL_ADMINERROR_LEVEL,
                             "DatasetOperation::dataset_backup_snapshot_create: Error - long lun "
                             "name NOT specified");
                    reportDataset(CRBL_ERROR_DATASET_OPERATION, 2536,
                                  "Error: provide long lun name\n");
                    return CRBL_ERROR_DATASET_OPERATION;
                }
                group.luns.push_back(name);
                break;
            }
            case DSMetadataParser::kDiskGroup:
                group.diskGroups.push_back(name);
                break;
            case DSMetadataParser::kHostVolume:
                group.hostVolumes.push_back(name);
                break;
            case DSMetadataParser::kFileSystem:
                group.fileSystems.push_back(name);
                break;
            // Other types enter no list of their own but still have to be found in a member below.
            default:
                break;
        }
        std::set<std::string> objects;
        bool found = false;
        for (const std::string& text : texts) {
            if (!DSMetadataParser::containsResource(text, point->ResourceType, name, vmType))
                continue;
            // Taken from the first member that contains the point; the search ends with that
            // member.
            DSMetadataParser::getLunPaths(text, group.lunPaths);
            int ret = DSMetadataParser::getProtectionObject(text, objects);
            if (ret != 0) {
                reportDataset(ret, 2783, "Internal Error");
                return ret;
            }
            found = true;
            break;
        }
        if (!found) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_snapshot_create: Error - access point %s "
                     "not found in metadata",
                     name.c_str());
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2537,
                        "Access point %s is not found in the dataset. Make sure to add them to "
                        "the dataset\n",
                        name.c_str());
            // One point that cannot be found fails the whole request, though groups may already
            // hold the points before it.
            return CRBL_ERROR_DATASET_OPERATION;
        }
        group.protectionObjects.insert(group.protectionObjects.end(), objects.begin(),
                                       objects.end());
    }
    return 0;
}

// Works in three passes: it collects the volumes behind the groups' LUNs, reads their snapshot
// lists again, and then registers each group. The snapshots must exist before the call.
int DatasetOperation::addGroupsToBackupVersion(const std::vector<SnapshotGroupParams>& groups,
                                               const std::string& datasetName,
                                               int32_t backupVersion, const std::string& node) {
    DS_TRACE(CRBL_ADMINERROR_LEVEL,
             "DatasetOperation::dataset_backup_snapshot_create:  snapshots created are not stand "
             "alone. Adding them to the backup version %d",
             backupVersion);
    // Being a set, it keeps one name per volume and snapshot: two LUNs on sys1:/vol/vol1 in group
    // s1 give "sys1:/vol/vol1:s1" once.
    std::set<std::string> longNames;
    for (const SnapshotGroupParams& group : groups)
        for (const std::string& path : group.lunPaths) {
            std::string volPath, rest;
            if (ParseNames::splitVolumePath(path, volPath, rest) != 0) {
                DS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "DatasetOperation::dataset_backup_snapshot_create() - parse lun name "
                         "failed %s",
                         path.c_str());
                reportDataset(CRBL_ERROR_DATASET_OPERATION, 2538, "Internal error.");
                return CRBL_ERROR_DATASET_OPERATION;
            }
            longNames.insert(volPath + ":" + group.snapshotName);
        }
    std::set<std::string> volumes;
    for (const std::string& longName : longNames) {
        std::string filer, volPath, snapshot;
        int ret = ParseNames::parseSnapshotName(longName, filer, volPath, snapshot);
        if (ret != 0) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_snapshot_create():  failed to parse the "
                     "snapshot %s.",
                     longName.c_str());
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2539, "Internal error.");
            return ret;
        }
        // The snapshot name is dropped here, so a volume that appears in groups s1 and s2 is still
        // refreshed once.
        volumes.insert(filer + ":" + volPath);
    }
    // Every volume's snapshot list is read again once, after all snapshots exist: the lists
    // read while the names were generated lack them.
    for (std::string volumeName : volumes) {
        SoftPointer* pointer = nullptr;
        int ret = FilerVolume::makeCname(this, volumeName, pointer);
        HeldSoftPointer pointerHeld(pointer);
        FilerVolume* volume = ret == 0 ? FilerVolume::acquire(this, ret, *pointer) : nullptr;
        // Leaves with a status but adds no report of its own, unlike the other failures in this
        // loop.
        if (ret != 0 || volume == nullptr) return ret != 0 ? ret : CRBL_ERROR_NO_MEMORY;
        ret = volume->refreshSnapshotList();
        // Released before the status is tested, so that a failed refresh does not keep the volume
        // held.
        FilerVolume::release(volume);
        if (ret != 0) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_snapshot_create():  failed to refresh the "
                     "filer volume %s snap info .",
                     volumeName.c_str());
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2540, "Internal error.");
            return ret;
        }
    }
    for (const SnapshotGroupParams& group : groups) {
        // Copied because the groups keep their objects in another container than the list passed
        // on here.
        std::list<std::string> objects(group.protectionObjects.begin(),
                                       group.protectionObjects.end());
        int ret = addSnapshotsToBackupVersion(datasetName, backupVersion, node, group.snapshotName,
                                              objects);
        if (ret != 0) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_snapshot_create() - "
                     "addSnapshotsToBackupVersion returned error");
            // Groups are registered one after another, so those before the failing one have
            // already been handed over when the error is returned.
            return ret;
        }
    }
    return 0;
}
