// Where the backups of a dataset lie: the backup-location command (type 65) and its qtree
// variant for the restores turn the management server's backup records and location answers
// into snapshot locator pairs; the snapshot commands' two queries built on them (the qtree of a
// snapshot's table of contents, the primary and remote snapshot pairs of a backup).
//
// A server that counted records and then hands out an empty page, and a location answer
// without any location, end the command with a failure report: reading on would invent a
// location or walk past the end of the answer.
#include <stdlib.h>

#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/command_info.h"
#include "sbl/owm/OwmBackupCalls.h"
#include "soap/soapH.h"

namespace {

// Thrown inside the backup walk for a failure this side reports itself; the report is made
// before it is thrown.
struct WalkStop {
    // The value backupLocations returns for the stop. It can differ from the code in the report,
    // as it does for a backup without a node name.
    int status;
};

// A number filter of the request: null when absent.
const int32_t* filterOf(const int* value, int32_t& storage) {
    // The storage belongs to the caller and must outlive the returned pointer, which points into
    // it. A value of 0 is still passed on as a filter; just a null pointer means no filter.
    if (value == nullptr) return nullptr;
    storage = static_cast<int32_t>(*value);
    return &storage;
}

// A decimal text as a filter: null when empty.
const int32_t* filterOf(const std::string& text, int32_t& storage) {
    // The text is not checked for being a number: atoi gives 0 for one that does not start with
    // digits, and that 0 then counts as a present filter.
    if (text.empty()) return nullptr;
    storage = static_cast<int32_t>(atoi(text.c_str()));
    return &storage;
}

// The content whose location the command asks for: the first, or the last one of the volume's
// data outside qtrees ("/-" in its primary name).
const OwmSnapshotContentInfo* chosenContent(const OwmVersionMemberInfo& member) {
    // Starting from the first content keeps an answer for a member without any "/-" name. For
    // sys1:/vol1/q1 and sys1:/vol1/- the second is chosen, for q1 and q2 alone it is q1. A member
    // without contents gives null, which the caller has to test. The pointer leads into the
    // member's own list and ends with it.
    const OwmSnapshotContentInfo* chosen =
        member.contents.empty() ? nullptr : &member.contents.front();
    for (const OwmSnapshotContentInfo& c : member.contents)
        if (!c.primaryName.empty() && c.primaryName.find("/-") != std::string::npos) chosen = &c;
    return chosen;
}

// Tested before longNameOf, which builds strings straight from these pointers; a std::string made
// from a null pointer is undefined behaviour.
bool complete(const KVCommon__SnapshotLocator* l) {
    return l != nullptr && l->SnapshotName != nullptr && l->StorageSystemName != nullptr &&
           l->StorageVolumeName != nullptr;
}

// Needs a locator that passed complete(). System sys1, volume vol1 and snapshot snap1 give
// "sys1:/vol/vol1:snap1".
std::string longNameOf(const KVCommon__SnapshotLocator& l) {
    return std::string(l.StorageSystemName) + ":/vol/" + l.StorageVolumeName + ":" + l.SnapshotName;
}

}  // namespace

int DatasetOperation::dataset_backup_location_get(void* request, void* response, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_location_get() starting.");
    // The null last argument selects the command's own mode in backupLocations: one chosen content
    // per snapshot and one locator per entry. Both pointers may be null, since a missing request
    // is reported there and a missing response just leaves the locations unstored.
    int ret = backupLocations(
        static_cast<_KVDataset__KVDatasetBackupLocationGet*>(request),
        static_cast<_KVDataset__KVDatasetBackupLocationGetResponse*>(response), nullptr);
    return finishCommand("dataset_backup_location_get", ret);
}

// Runs the same walk as the command, but the non-null list switches it to the qtree mode. The
// status goes straight back to the calling method instead of through finishCommand, and the error
// report is updated on failure alone.
int DatasetOperation::get_qtree_backup_location(
    _KVDataset__KVDatasetBackupLocationGet* request,
    _KVDataset__KVDatasetBackupLocationGetResponse* response, std::list<std::string>& qtrees) {
    int ret = backupLocations(request, response, &qtrees);
    if (ret != 0) apiUpdateErrorReport(getCmdType());
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::get_qtree_backup_location() exit ret = %d",
             ret);
    return ret;
}

// Walks the dataset's backups on the management server and calls getBackupLocation for each
// content to be located. A failure found on this side is reported first and then thrown as
// WalkStop, so that each way out of the walk passes the closing of the server's iteration at the
// end.
int DatasetOperation::backupLocations(_KVDataset__KVDatasetBackupLocationGet* req,
                                      _KVDataset__KVDatasetBackupLocationGetResponse* resp,
                                      std::list<std::string>* qtrees) {
    // The qtree query serves the restores: every content, both locators, its own numbers.
    const bool forQtrees = qtrees != nullptr;
    if (req == nullptr || req->DatasetName == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, forQtrees ? 2798 : 2436,
                      "DatasetName needs to be specified.");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    const std::string name = req->DatasetName;
    // The permission is checked here just when the location command itself is running. The qtree
    // mode and other commands that come through here skip this step.
    if (!forQtrees && getCmdType() == KVAPI_DATASET_BACKUP_LOCATION_GET) {
        int ret = checkDatasetRbac(RbacResource{name, "OWM.BackupManager.Read", kRbacTypeDataset});
        if (ret != 0) return ret;
    }
    // An existing connection is reused; it is set up on first need, and setupConnection's status
    // is handed on unchanged.
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    // These two hold the filter values that versionPtr and idPtr point to, so they must stay alive
    // until the iteration has been started.
    int32_t version = 0, backupId = 0;
    const int32_t* versionPtr = filterOf(req->BackupVersion, version);
    const int32_t* idPtr = filterOf(req->BackupId, backupId);
    std::string tag;
    // True from a successful start of the iteration until its end call has returned. The closing
    // code after the try block relies on it.
    bool started = false;
    int ret = 0;
    try {
        int32_t remaining = 0;
        m_owmDataset->qapi_dp_backup_list_iter_start(name, tag, remaining, versionPtr, idPtr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
        started = true;
        KVDataset__ArrayOfBackupLocationInfo* list = nullptr;
        // Without a response the list stays null and the walk still runs; getBackupLocation then
        // stores no entry but still fills the qtrees.
        if (resp != nullptr) {
            list = soap_new_KVDataset__ArrayOfBackupLocationInfo(responseSoap());
            // Attached before the walk, so after a failure halfway the response holds the entries
            // gathered up to then.
            resp->BackupLocations = list;
        }
        while (remaining > 0) {
            std::list<OwmBackupInfo> page;
            int32_t returned = 0;
            // Asks for one backup at a time. The loop goes by the size of the page, not by the
            // returned count.
            m_owmDataset->qapi_dp_backup_list_iter_next(1, tag, page, returned);
            // An empty page would not lower the remaining count, and the loop would go on asking
            // without end.
            if (page.empty()) {
                reportDataset(CRBL_ERROR_DATASET_OPERATION, forQtrees ? 2801 : 2439,
                              "The management server returned no backup of dataset " + name +
                                  " while " + std::to_string(remaining) + " were to come.");
                throw WalkStop{CRBL_ERROR_DATASET_OPERATION};
            }
            for (const OwmBackupInfo& b : page)
                for (const OwmVersionMemberInfo& m : b.versionMembers) {
                    // Holds pointers into the current page, so they must be used up within this
                    // round. The qtree mode takes each content, the command the chosen one.
                    std::list<const OwmSnapshotContentInfo*> contents;
                    if (forQtrees) {
                        for (const OwmSnapshotContentInfo& c : m.contents) contents.push_back(&c);
                    } else if (const OwmSnapshotContentInfo* c = chosenContent(m)) {
                        contents.push_back(c);
                    }
                    // Stops the walk here, because the loop below would otherwise pass over the
                    // snapshot without a word and the answer would look whole.
                    if (contents.empty()) {
                        reportDataset(CRBL_ERROR_DATASET_OPERATION, forQtrees ? 2801 : 2439,
                                      "Backup " + std::to_string(b.backupId) + " of dataset " +
                                          name + " has a snapshot " + m.snapshotName +
                                          " without any content.");
                        throw WalkStop{CRBL_ERROR_DATASET_OPERATION};
                    }
                    for (const OwmSnapshotContentInfo* c : contents) {
                        if (b.nodeName.empty()) {
                            reportDataset(CRBL_ERROR_DATASET_OPERATION, forQtrees ? 2800 : 2438,
                                          "Node name is empty. Verify that protection policy is "
                                          "assigned to dataset " +
                                              name + ".");
                            // The caller gets the not-found status, while the report just made
                            // carries the general dataset error.
                            throw WalkStop{CRBL_ERROR_NOT_FOUND};
                        }
                        // Identifies the content by its primary object and the unique id of its
                        // primary snapshot; the backup id travels separately.
                        OwmBackupPathSpec spec;
                        spec.memberId = c->primaryId;
                        spec.primarySnapshotUniqueId = c->primarySnapshotUniqueId;
                        int status = getBackupLocation(list, b.backupId, spec, m.snapshotName,
                                                       b.nodeId, forQtrees, qtrees);
                        if (status != 0) throw WalkStop{status};
                    }
                }
            // With three backups and pages of one, the count runs 3, 2, 1, 0 and the loop ends.
            remaining -= static_cast<int32_t>(page.size());
        }
        m_owmDataset->qapi_dp_backup_list_iter_end(tag);
        // Cleared after the end call, not before: if that call throws, the flag is still set and
        // the end is tried once more below.
        started = false;
    } catch (const WalkStop& stop) {
        ret = stop.status;
    } catch (const _tagKVXException& e) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation::backupLocations failed %s",
                 e.message.c_str());
        // The qtree mode turns a server failure into the general dataset error, while the command
        // passes the server's own status on.
        if (forQtrees) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2801, e.message);
            ret = CRBL_ERROR_DATASET_OPERATION;
        } else {
            reportDataset(e.status, 2439, e.message);
            ret = e.status;
        }
    }
    // An iteration left open would stay on the server until it expires.
    if (started) {
        try {
            m_owmDataset->qapi_dp_backup_list_iter_end(tag);
        } catch (const _tagKVXException& e) {
            // A failure to close is traced and goes no further, so ret keeps the result of the
            // walk itself.
            DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation::backupLocations: end failed %s",
                     e.message.c_str());
        }
    }
    return ret;
}

// Asks for the first location of one content and adds one entry for it. With both set the entry
// gets a primary and a secondary locator; otherwise it gets just the one for the side where the
// backup lies.
int DatasetOperation::getBackupLocation(KVDataset__ArrayOfBackupLocationInfo* locations,
                                        int32_t backupId, const OwmBackupPathSpec& request,
                                        const std::string& snapName, int32_t nodeId, bool both,
                                        std::list<std::string>* qtrees) {
    OwmBackupLocation first;
    int ret = firstBackupLocation(backupId, request, 2440, first);
    if (ret != 0) return ret;
    struct soap* soap = responseSoap();
    // Objects made with soap_new belong to the soap context and are released with it, so nothing
    // is deleted here, even when there is no list to take the entry.
    KVDataset__BackupLocationInfo* info = soap_new_KVDataset__BackupLocationInfo(soap);
    info->BackupId = first.backupId;
    auto locator = [&](const std::string& snapshot, const std::string& object) {
        KVCommon__SnapshotLocator* l = soap_new_KVCommon__SnapshotLocator(soap);
        makeSnapshotLocator(l, snapshot, object);
        return l;
    };
    // On the primary node the backup is the primary snapshot itself, so in the qtree mode both
    // locators name the same snapshot and member, as two separate objects. Readers of the pair
    // then find both sides filled.
    if (nodeId == kPrimaryNodeId) {
        info->PrimaryLocation = locator(snapName, first.memberName);
        if (both) info->SecondaryLocation = locator(snapName, first.memberName);
    } else {
        // On another node snapName is the name of the secondary's snapshot. The primary's name can
        // differ and therefore comes from the location answer.
        if (both) info->PrimaryLocation = locator(first.primarySnapshotName, first.memberName);
        info->SecondaryLocation = locator(snapName, first.secondaryQtreeName);
    }
    if (locations != nullptr) locations->BackupLocationInfo.push_back(info);
    // One qtree is added for each entry added to the locations, in the same order.
    // getPrimaryAndRemoteSnapnames walks the two lists side by side and depends on this.
    if (both && qtrees != nullptr) qtrees->push_back(first.secondaryQtreeName);
    return 0;
}

// Builds a location request from the dataset, version and backup id kept in this object and turns
// the answer into long snapshot names. The three lists grow together, so equal positions belong to
// one backup content; entries already in them are kept.
int DatasetOperation::getPrimaryAndRemoteSnapnames(std::list<std::string>& primary,
                                                   std::list<std::string>& remote,
                                                   std::list<std::string>& remoteQtrees) {
    std::string name = m_datasetName;
    int version = 0, backupId = 0;
    _KVDataset__KVDatasetBackupLocationGet request;
    // The request borrows pointers to the locals name, version and backupId, which therefore have
    // to live until the call below has returned.
    request.DatasetName = &name[0];
    // An empty version or id leaves its request field unset, so that it does not narrow the
    // search.
    if (!m_backupVersion.empty()) {
        version = atoi(m_backupVersion.c_str());
        request.BackupVersion = &version;
    }
    if (!m_backupId.empty()) {
        backupId = atoi(m_backupId.c_str());
        request.BackupId = &backupId;
    }
    _KVDataset__KVDatasetBackupLocationGetResponse response;
    std::list<std::string> qtrees;
    int ret = get_qtree_backup_location(&request, &response, qtrees);
    if (ret != 0) {
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::getPrimaryAndRemoteSnapnames: dataset_backup_location_get "
                 "returned error => %d",
                 ret);
        return ret;
    }
    if (response.BackupLocations == nullptr) return 0;
    auto qtree = qtrees.begin();
    for (auto it = response.BackupLocations->BackupLocationInfo.begin();
         it != response.BackupLocations->BackupLocationInfo.end() && qtree != qtrees.end();
         ++it, ++qtree) {
        const KVDataset__BackupLocationInfo* info = *it;
        // A pair that lacks a part is left out. The loop head still moves both iterators on, so
        // the next entry meets its own qtree.
        if (info == nullptr || !complete(info->PrimaryLocation) ||
            !complete(info->SecondaryLocation))
            continue;
        primary.push_back(longNameOf(*info->PrimaryLocation));
        remote.push_back(longNameOf(*info->SecondaryLocation));
        remoteQtrees.push_back(*qtree);
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::getPrimaryAndRemoteSnapnames: added primary and remote "
                 "snapname as %s and %s",
                 primary.back().c_str(), remote.back().c_str());
    }
    return 0;
}

int DatasetOperation::getPrimaryAndRemoteSnapnames(std::list<std::string>& primary,
                                                   std::list<std::string>& remote) {
    std::list<std::string> qtrees;
    return getPrimaryAndRemoteSnapnames(primary, remote, qtrees);
}

// Splits the snapshot name, brings its volume into the form used by the backup records, collects
// the matching backups and searches the first of them for a content of that snapshot on that
// volume.
int DatasetOperation::getStocQtreeOnPrimary(const std::string& snapName, std::string& qtree) {
    std::string system, volPath, snapshot;
    if (ParseNames::parseSnapshotName(snapName, system, volPath, snapshot) != 0) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2784, "Internal Error.");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    // Preset with the given name, which stays in use if the lookup finds no other; its result is
    // not tested.
    std::string sysName = system;
    bool configured = false;
    getSysnameFromDatapath(system, sysName, configured);
    // The records write a volume without "/vol/": system sys1 and path /vol/vol1 become
    // "sys1:/vol1". A path without that part is taken whole.
    const size_t vol = volPath.find("/vol/");
    const std::string volume = vol == std::string::npos ? volPath : volPath.substr(vol + 5);
    const std::string serverVolume = sysName + ":/" + volume;

    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    std::list<OwmBackupInfo> backups;
    try {
        int32_t version = 0, backupId = 0;
        std::string tag;
        int32_t remaining = 0;
        m_owmDataset->qapi_dp_backup_list_iter_start(
            m_datasetName, tag, remaining, filterOf(m_backupVersion, version),
            filterOf(m_backupId, backupId), nullptr, nullptr, nullptr, nullptr, nullptr);
        // Without this exit the backup list would stay empty, and the search below calls front()
        // on it, which needs at least one element.
        if (remaining == 0) {
            m_owmDataset->qapi_dp_backup_list_iter_end(tag);
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2785, "Internal Error.");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        while (remaining > 0) {
            std::list<OwmBackupInfo> page;
            int32_t returned = 0;
            // Asks for all that is left at once, yet accepts smaller pages and asks again for the
            // rest.
            m_owmDataset->qapi_dp_backup_list_iter_next(remaining, tag, page, returned);
            if (page.empty()) {
                m_owmDataset->qapi_dp_backup_list_iter_end(tag);
                reportDataset(CRBL_ERROR_DATASET_OPERATION, 2786, "Internal Error.");
                return CRBL_ERROR_DATASET_OPERATION;
            }
            // Counted before the splice, which moves the elements out and leaves the page empty.
            remaining -= static_cast<int32_t>(page.size());
            backups.splice(backups.end(), page);
        }
        m_owmDataset->qapi_dp_backup_list_iter_end(tag);
    } catch (const _tagKVXException& e) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation::getStocQtreeOnPrimary failed %s",
                 e.message.c_str());
        reportDataset(e.status, 2787, e.message);
        return e.status;
    }

    // Cleared so that a value the caller left in it cannot pass for a find in the test below.
    qtree.clear();
    const std::string prefix = serverVolume + "/";
    bool done = false;
    for (auto m = backups.front().versionMembers.begin();
         !done && m != backups.front().versionMembers.end(); ++m) {
        for (const OwmSnapshotContentInfo& c : m->contents) {
            // The name must begin with the volume: xsys1:/vol1/ holds no qtree of sys1:/vol1.
            if (c.primarySnapshotName != snapshot || c.primaryName.rfind(prefix, 0) != 0) continue;
            // The volume and its slash are cut off: "sys1:/vol1" has 10 characters, so
            // "sys1:/vol1/q1" from position 11 gives "q1".
            qtree = c.primaryName.substr(serverVolume.size() + 1);
            done = true;
            // The entry "-", the data outside qtrees, wins at once. Otherwise a later match in the
            // same member replaces an earlier one: q1 and then q2 gives q2. Further members are
            // not searched after a match.
            if (qtree == "-") break;
        }
    }
    if (qtree.empty()) {
        DS_TRACE(CRBL_FATALERROR_LEVEL,
                 "DatasetOperation::getStocQtreeOnPrimary(). Unable to find the stoc qtree on "
                 "Primary for Snapshot %s",
                 snapName.c_str());
        reportError("DatasetOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_FATALERROR_LEVEL, 2788,
                    "Internal Error.");
        return CRBL_ERROR_NOT_FOUND;
    }
    return 0;
}
