// Where the backup of a dataset snapshot lives, asked of the management server, and the long
// snapshot name a web-service snapshot locator stands for.
//
// The qtree backup records hold short snapshot names beside full qtree paths in host form
// (<system>:/vol/<volume>/<qtree>): a reader that needs a long snapshot name joins the volume
// part of the path with the short name, so every reader compares like with like.
#include <stdlib.h>
#include <strings.h>

#include <vector>

#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/QtreeSnapBackupRecord.h"
#include "sbl/core/sblconfig.h"
#include "sbl/owm/OwmBackupCalls.h"
#include "sbl/storage/Filer.h"
#include "soap/soapH.h"

namespace {

// The management server names qtrees <system>:/<volume>/<qtree>; the host writes
// <system>:/vol/<volume>/<qtree>. A name without ":/" is not an object name and stays.
std::string hostFormOf(const std::string& serverName) {
    // For f1:/vol1/qt1 the colon is at 2, so f1, ":/vol" and /vol1/qt1 join to f1:/vol/vol1/qt1. A
    // name already in host form would get a second /vol, so this must be applied once, to server
    // names only.
    const size_t colon = serverName.find(":/");
    if (colon == std::string::npos) return serverName;
    return serverName.substr(0, colon) + ":/vol" + serverName.substr(colon + 1);
}

// The qtree of a split qtree path: its part after "/", empty for the volume's own data ("-").
std::string qtreeOfPart(const std::string& part) {
    // Both /qt1 and qt1 give qt1, while /- and - give an empty text.
    const std::string qtree = !part.empty() && part[0] == '/' ? part.substr(1) : part;
    return qtree == "-" ? std::string() : qtree;
}

// A decimal text as the filter it gives: null when empty.
const uint32_t* filterOf(const std::string& text, uint32_t& storage) {
    // The result points into the caller's storage, which must live as long as the filter is used.
    // The text "0" is a real filter for number 0, not the absence of one.
    if (text.empty()) return nullptr;
    storage = static_cast<uint32_t>(atoi(text.c_str()));
    return &storage;
}

}  // namespace

// Builds one record for each content of each member of the matching backups, asking the server for
// the location of each. Both name lookups further down search this list.
int DatasetOperation::getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& records) {
    records.clear();
    int ret = 0;
    const std::string name = getDatasetName();
    if (name.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2851, "DatasetName needs to be specified.");
        ret = CRBL_ERROR_DATASET_OPERATION;
    }
    uint32_t version = 0, backupId = 0;
    // The pointers refer to the two locals above and are also tested later to learn whether a
    // number was asked for.
    const uint32_t* versionPtr = filterOf(getBackupVersion(), version);
    const uint32_t* idPtr = filterOf(getBackupId(), backupId);
    std::list<OwmBackupInfo> backups;
    if (ret == 0) ret = getDatasetBackupInfo(name, versionPtr, idPtr, backups);
    // A version or backup asked for by number that the server does not hold has no location
    // to give: answering none would send the caller on with the table's original places.
    if (ret == 0 && backups.empty() && (versionPtr != nullptr || idPtr != nullptr)) {
        // When both numbers are given, the message names the backup id. Without either number an
        // empty answer is no error and the call returns 0 with no records.
        const std::string which = idPtr != nullptr ? "backup id " + getBackupId()
                                                   : "backup version " + getBackupVersion();
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2852,
                      "No backup found for " + which + " of dataset " + name + ".");
        ret = CRBL_ERROR_DATASET_OPERATION;
    }
    // The loops test ret at every level, so the first failure ends all three. Records added before
    // it remain in the list, so callers must look at the result before using them.
    for (auto b = backups.begin(); ret == 0 && b != backups.end(); ++b) {
        if (b->nodeName.empty()) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2852,
                          "Node name is empty. Verify that protection policy is assigned to "
                          "dataset " +
                              name + ".");
            ret = CRBL_ERROR_NOT_FOUND;
            break;
        }
        // A backup on the primary node is held in place, which decides below where its secondary
        // names are taken from.
        const bool primaryNode = b->nodeId == kPrimaryNodeId;
        for (auto m = b->versionMembers.begin(); ret == 0 && m != b->versionMembers.end(); ++m)
            for (auto c = m->contents.begin(); ret == 0 && c != m->contents.end(); ++c) {
                OwmBackupPathSpec request;
                request.memberId = c->primaryId;
                request.primarySnapshotUniqueId = c->primarySnapshotUniqueId;
                ret = getBackupLocation(records, b->backupId, request, primaryNode);
            }
    }
    // All failures above meet here, so the error report is updated in one place.
    if (ret != 0) apiUpdateErrorReport(getCmdType());
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::getQtreeSnapBackupInfo() exit ret = %d", ret);
    return ret;
}

// Appends one record and leaves the list alone on failure, so several calls can build up one list.
int DatasetOperation::getBackupLocation(std::list<QtreeSnapBackupRecord>& records, int32_t backupId,
                                        const OwmBackupPathSpec& request, bool primaryNode) {
    OwmBackupLocation first;
    int ret = firstBackupLocation(backupId, request, 2853, first);
    if (ret != 0) return ret;
    QtreeSnapBackupRecord record;
    record.inPlace = primaryNode;
    record.primaryQtreePath = hostFormOf(first.memberName);
    record.primarySnapName = first.primarySnapshotName;
    // For a backup on the primary node the secondary side repeats the primary path and snapshot
    // name. Readers can then use the secondary fields without asking which kind of backup it is.
    record.secondaryQtreePath =
        primaryNode ? record.primaryQtreePath : hostFormOf(first.secondaryQtreeName);
    record.secondarySnapName = primaryNode ? first.primarySnapshotName : first.snapshotName;
    records.push_back(record);
    return 0;
}

// The caller supplies msgNumber so that a report shows which lookup failed. The output is written
// only on success, and when the server gives several locations only the first is used.
int DatasetOperation::firstBackupLocation(int32_t backupId, const OwmBackupPathSpec& request,
                                          int msgNumber, OwmBackupLocation& first) {
    std::list<OwmBackupLocation> locations;
    int ret = layerCall("getBackupLocation", msgNumber, [&](COWMDataset& l) {
        l.qapi_dp_backup_get_location({request}, locations, &backupId, nullptr, nullptr);
    });
    if (ret != 0) return ret;
    // An answer without a location has nothing to read: the backup cannot be placed.
    if (locations.empty()) {
        reportDataset(
            CRBL_ERROR_DATASET_OPERATION, msgNumber,
            "The management server gave no location for backup " + std::to_string(backupId) + ".");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    first = locations.front();
    return 0;
}

// Searches the backup records in one of two directions. With byPrimary, snapName is a primary
// snapshot, and both the remote snapshot name and the qtree are filled in. Without it, snapName is
// the secondary snapshot, only the qtree is filled in, and longSnapName must already hold the
// primary snapshot.
int DatasetOperation::getSnapNameBasedOnBackupData(const std::string& snapName,
                                                   std::string& remoteSnapName, bool byPrimary,
                                                   std::string& remoteQtree) {
    std::list<QtreeSnapBackupRecord> records;
    int ret = getQtreeSnapBackupInfo(records);
    if (ret != 0) return ret;

    std::string system, volPath, shortName;
    ret = ParseNames::parseSnapshotName(snapName, system, volPath, shortName);
    if (ret != 0) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2864, "Internal Error.");
        return ret;
    }
    std::string host;
    // The system name is brought to the form the records use, since the volumes are compared as
    // text. DNS is tried first, then a matching address; if neither gives a name, the one from the
    // snapshot name is kept.
    if (Filer::getNameByDns(system, host) != 0 || host.empty()) {
        host = system;
        std::string migrated;
        if (getMatchingIpAddress(system, migrated) == 0 && !migrated.empty()) host = migrated;
    }
    // Starts as the host name, so there is a usable value even if the lookup does not fill it in.
    std::string configuredName = host;
    bool configured = false;
    getSysnameFromDatapath(host, configuredName, configured);
    const std::string volumeKey = configuredName + ":" + volPath;

    std::string primaryShort;
    // The secondary snapshot and volume alone do not settle which primary snapshot is meant, so
    // records are also matched against the short name in longSnapName.
    if (!byPrimary) {
        std::string s, v;
        ret = ParseNames::parseSnapshotName(longSnapName, s, v, primaryShort);
        if (ret != 0) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2867, "Internal Error.");
            return ret;
        }
    }
    // The first matching record wins. A record whose path does not split ends the search with an
    // error, even if a later one would match.
    for (const QtreeSnapBackupRecord& r : records) {
        std::string primaryVolume, primaryQtree, secondaryVolume, secondaryQtree;
        if ((ret = ParseNames::splitVolumePath(r.primaryQtreePath, primaryVolume, primaryQtree)) !=
            0) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2865, "Internal Error.");
            return ret;
        }
        if ((ret = ParseNames::splitVolumePath(r.secondaryQtreePath, secondaryVolume,
                                               secondaryQtree)) != 0) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2866, "Internal Error.");
            return ret;
        }
        if (byPrimary) {
            // Snapshot names must match exactly, whereas volumes, which include the system name,
            // are compared without regard to case.
            if (r.primarySnapName != shortName ||
                strcasecmp(primaryVolume.c_str(), volumeKey.c_str()) != 0)
                continue;
            // Joins the parts into a long name: volume f2:/vol/vb and snapshot s1 give
            // f2:/vol/vb:s1.
            remoteSnapName = secondaryVolume + ":" + r.secondarySnapName;
        } else if (r.secondarySnapName != shortName ||
                   strcasecmp(secondaryVolume.c_str(), volumeKey.c_str()) != 0 ||
                   primaryShort != r.primarySnapName) {
            continue;
        }
        // An empty qtree is a valid answer here and means the volume's own data, so callers must
        // judge by the return code and not by the text.
        remoteQtree = qtreeOfPart(secondaryQtree);
        return 0;
    }
    reportDataset(CRBL_ERROR_DATASET_OPERATION, 2868,
                  "Could not locate remote snapshot or remote qtree for " + snapName);
    return CRBL_ERROR_DATASET_OPERATION;
}

int DatasetOperation::getRemoteSnapNameForSnapshot(const std::string& snapName,
                                                   std::string& remote) {
    std::string qtree;
    // The qtree is found along the way and dropped; only the remote snapshot name goes back to the
    // caller.
    int ret = getSnapNameBasedOnBackupData(snapName, remote, true, qtree);
    if (ret == 0)
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::getRemoteSnapNameForSnapshot - remote snap name successfully "
                 "found as %s for original snapshot name %s",
                 remote.c_str(), snapName.c_str());
    else
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::getRemoteSnapNameForSnapshot - failed to get remote snap name "
                 "for original snapshot name %s: %d",
                 snapName.c_str(), ret);
    return ret;
}

int DatasetOperation::getRemoteQtreeNameForSnapshot(const std::string& snapName,
                                                    std::string& qtree) {
    // Only fills the parameter slot: in this direction the search does not set a remote snapshot
    // name.
    std::string remote;
    int ret = getSnapNameBasedOnBackupData(snapName, remote, false, qtree);
    if (ret == 0)
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::getRemoteQtreeNameForSnapshot - qtree name successfully found "
                 "as %s for remote snapshot name %s",
                 qtree.c_str(), snapName.c_str());
    else
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::getRemoteQtreeNameForSnapshot - failed to get qtree name for "
                 "remote snapshot name %s: %d",
                 snapName.c_str(), ret);
    return ret;
}

namespace {

// The first member text that holds the access point, as the member walks read them: a text
// without a volume-manager section keeps the type of the member before it. Null when none.
const std::string* memberOfAccessPoint(const std::list<std::string>& memberTexts,
                                       const KVCommon__KVStorageResource& accessPoint,
                                       std::string& regenerated) {
    // Declared outside the loop so that the type carries over. If the first text names lvm and the
    // second has no section, the second is still searched as lvm, which makes the order of the
    // texts matter.
    std::string vmType;
    for (const std::string& text : memberTexts) {
        const std::string* member = &text;
        // An empty text is replaced by a freshly written record kept in the caller's string. The
        // returned pointer may refer to that string, so it must outlive the pointer and not be
        // changed meanwhile.
        if (text.empty()) {
            regenerated = DSMetadataParser::writeMetadataRecord(DSMetadataRecord(text));
            member = &regenerated;
        }
        if (member->find("[VM_TYPE]") != std::string::npos)
            DSMetadataParser::getFirstTagValue(*member, "[VM_TYPE]", "[/VM_TYPE]", vmType);
        if (DSMetadataParser::containsResource(*member, accessPoint.ResourceType,
                                               accessPoint.ResourceName, vmType))
            return member;
    }
    return nullptr;
}

}  // namespace

// Takes either a storage system with a volume, or an access point whose volume is looked up in the
// member texts. If both are given, the system and volume make the name and the access point must
// still belong to the dataset.
int DatasetOperation::getLongSnapshotName(const KVCommon__SnapshotLocator& locator,
                                          std::string& longName,
                                          const std::list<std::string>& memberTexts) {
    // Cleared first, so every error return leaves an empty name instead of an old one.
    longName.clear();
    if (locator.SnapshotName == nullptr || *locator.SnapshotName == '\0') {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2580, "Snapshot name is not specified\n");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    const std::string snapshot = locator.SnapshotName;
    // A storage resource without a name counts as no access point at all.
    const KVCommon__KVStorageResource* accessPoint =
        locator.StorageResource != nullptr && locator.StorageResource->ResourceName != nullptr
            ? locator.StorageResource
            : nullptr;
    std::string regenerated;
    if (locator.StorageSystemName != nullptr && locator.StorageVolumeName != nullptr) {
        if (accessPoint != nullptr &&
            memberOfAccessPoint(memberTexts, *accessPoint, regenerated) == nullptr) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 9806,
                          "Could not locate access point in dataset\n");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        const std::string given = locator.StorageSystemName;
        std::string host;
        // A failed DNS lookup is not an error; the name is then built from the system name as
        // given.
        if (Filer::getNameByDns(given, host) != 0 || host.empty()) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::getLongSnapshotName  failed to resolve DNS name for "
                     "storage system %s  continuing with user provided filername\n",
                     given.c_str());
            host = given;
        }
        std::string system = host;
        bool configured = false;
        getSysnameFromDatapath(host, system, configured);
        const std::string volume = locator.StorageVolumeName;
        // Volume vol1 and /vol/vol1 both give f1:/vol/vol1:s1 for system f1 and snapshot s1,
        // because the prefix is added only when it is not there yet.
        longName =
            system + (volume.rfind("/vol/", 0) == 0 ? ":" : ":/vol/") + volume + ":" + snapshot;
        return 0;
    }
    if (accessPoint == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2582,
                      "Either system volume and name OR access point should be specified\n");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    const std::string* member = memberOfAccessPoint(memberTexts, *accessPoint, regenerated);
    std::vector<std::string> volumes;
    // With no member found the list stays empty, so an unknown access point and a member without
    // volumes end in the same error below.
    if (member != nullptr) DSMetadataParser::getVolumeNames(*member, volumes);
    if (volumes.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2581,
                      "Could not locate access point in dataset\n");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    // If the member spans several volumes, the first one listed names the snapshot. Its text is
    // used as it stands, without the name lookup done for a given storage system.
    longName = volumes.front() + ":" + snapshot;
    return 0;
}
