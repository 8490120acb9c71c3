// Which dataset members (qtree paths) an existing snapshot holds, for registering it in a
// backup version: the members recorded for a host entity, or those of a storage volume that
// the snapshot's table of contents also uses.
#include <memory>
#include <set>

#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "soap/soapH.h"

using dsframe::textOf;

// Finds the first member that contains the access point and adds its protection objects to the
// caller's list. The list is merged, so objects from earlier calls stay in it, but their order
// does not.
int DatasetOperation::getQtreesForAccessPoints(const KVCommon__KVStorageResource& accessPoint,
                                               const std::vector<std::string>& memberTexts,
                                               std::list<std::string>& qtrees) {
    std::string name = accessPoint.ResourceName != nullptr ? accessPoint.ResourceName : "";
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::getQtreesForAccessPoints: %s (type %d)",
             name.c_str(), accessPoint.ResourceType);
    if (accessPoint.ResourceType == DSMetadataParser::kLun) {
        // Member records name a LUN by its storage system's own name, whatever alias the
        // caller used.
        std::string filer, volPath, relPath;
        int ret = ParseNames::splitFilerRelativePath(name, filer, volPath, relPath);
        if (ret != 0) {
            reportDataset(ret, 2846, "Internal Error.");
            return ret;
        }
        std::string host;
        // A failed name lookup is no error here: the host falls back to the given name, and the
        // query for the system name below decides whether it can be used.
        if (Filer::getNameByDns(filer, host) != 0 || host.empty()) {
            DS_TRACE(CRBL_INFO_LEVEL,
                     "DatasetOperation::getQtreesForAccessPoints: %s does not resolve; used as "
                     "given",
                     filer.c_str());
            host = filer;
        }
        std::string systemName, serial;
        ret = Filer::getSystemName(this, host, systemName, serial);
        if (ret != 0) return ret;
        // With system name sys1, volPath /vol/vol1 and relPath lun0 the name becomes
        // "sys1:/vol/vol1/lun0". The search and the error message below use this rewritten form.
        name = systemName + ":" + volPath + "/" + relPath;
    }
    std::set<std::string> objects;
    bool found = false;
    for (const std::string& text : memberTexts) {
        // The empty last argument sets no volume-manager type, unlike the search in
        // buildAccessPointGroups, which passes the requested one.
        if (!DSMetadataParser::containsResource(text, accessPoint.ResourceType, name, "")) continue;
        int ret = DSMetadataParser::getProtectionObject(text, objects);
        if (ret != 0) {
            DS_TRACE(CRBL_INFO_LEVEL,
                     "DatasetOperation::getQtreesForAccessPoints: no protection objects in %s",
                     text.c_str());
            reportDataset(ret, 2777, "Internal Error.");
            return ret;
        }
        found = true;
        // The first member that contains the resource settles the matter; later ones are not
        // looked at.
        break;
    }
    if (!found) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2486, "File Spec: %s not found in dataset.", name.c_str());
        return CRBL_ERROR_DATASET_OPERATION;
    }
    qtrees.insert(qtrees.end(), objects.begin(), objects.end());
    // Sorting has to come first, since unique() removes equal neighbours and no others.
    qtrees.sort();
    qtrees.unique();
    // Reached when the member was found but named no object and the caller's list was empty too.
    if (qtrees.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2794, "Internal Error.");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    return 0;
}

// Takes two sets and keeps what they share: the members' objects on the volume, and the qtrees
// that the snapshot's table of contents lists for it. A qtree of the volume that the snapshot does
// not use is thus left out.
int DatasetOperation::getQtreesForFilerVolume(const KVCommon__SnapshotLocator& locator,
                                              const std::vector<std::string>& memberTexts,
                                              std::list<std::string>& qtrees) {
    const std::string filer = textOf(locator.StorageSystemName);
    const std::string volume = textOf(locator.StorageVolumeName);
    const std::string snapName = textOf(locator.SnapshotName);
    std::string systemName, serial;
    int ret = Filer::getSystemName(this, filer, systemName, serial);
    if (ret != 0) return ret;
    // The name as given is used to reach the snapshot, while the system's own name serves for
    // comparing with the member records.
    const std::string givenVolume = filer + ":/vol/" + volume;
    const std::string volPath = "/vol/" + volume;
    // The "/" keeps vol10's qtrees out of vol1's.
    const std::string ownPrefix = systemName + ":/vol/" + volume + "/";

    std::set<std::string> candidates;
    for (const std::string& text : memberTexts) {
        std::set<std::string> objects;
        // The objects are read for each member, also those of other volumes, so one unreadable
        // member fails the whole query.
        ret = DSMetadataParser::getProtectionObject(text, objects);
        if (ret != 0) {
            DS_TRACE(CRBL_INFO_LEVEL,
                     "DatasetOperation::getQtreesForFilerVolume: no protection objects in %s",
                     text.c_str());
            reportDataset(ret, 2778, "Internal Error.");
            return ret;
        }
        for (const std::string& object : objects) {
            DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::getQtreesForFilerVolume: compares %s",
                     object.c_str());
            if (object.find(ownPrefix) != std::string::npos) candidates.insert(object);
        }
    }

    HeldSoftPointer pointer;
    SoftPointer* madePointer = nullptr;
    ret = Snapshot::makeCname(this, givenVolume, "", snapName, madePointer);
    // Handed to its holder before the status is tested, so a pointer made by a failing call is
    // released as well.
    pointer.reset(madePointer);
    if (ret != 0) {
        reportDataset(ret, 2779, "Internal Error.");
        return ret;
    }
    Held<Snapshot> snapshot(Snapshot::acquire(this, ret, *pointer));
    if (!snapshot || ret != 0) {
        // A null snapshot with status 0 must not leave as success, so it becomes the no-memory
        // error.
        if (ret == 0) ret = CRBL_ERROR_NO_MEMORY;
        reportDataset(ret, 2780, "Internal Error.");
        return ret;
    }
    // Declared after the snapshot it reads, so it goes first.
    std::unique_ptr<SnapshotTOC> toc(new (std::nothrow)
                                         SnapshotTOC(snapshot.get(), snapshot->getQtreeName()));
    // The nothrow form of new gives null instead of throwing, which is why this test is needed.
    if (!toc) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2781, "NO Memory for SnapshotTOC %s", snapName.c_str());
        return CRBL_ERROR_DATASET_OPERATION;
    }
    STOC_info* info = nullptr;
    ret = toc->readSTOC(info);
    if (ret != 0) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2782, "Error reading snapshot %s", snapName.c_str());
        // The caller gets the status of the read, while the report carries the general dataset
        // error.
        return ret;
    }
    std::set<std::string> used;
    ret = toc->getQtreeListForFilerVol(systemName, volPath, used);
    // The table of contents goes before the snapshot it reads. The names in the set are strings of
    // their own and outlive both, and releasing ahead of the status test covers the failing path
    // too.
    toc.reset();
    snapshot.reset();
    if (ret != 0) return ret;
    // The comparison is by exact text, so both sides must spell the system alike; this is why
    // systemName went into both. Matches are added in sorted order.
    for (const std::string& candidate : candidates)
        if (used.count(candidate) != 0) {
            DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::getQtreesForFilerVolume: adds %s",
                     candidate.c_str());
            qtrees.push_back(candidate);
        }
    if (qtrees.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2796, "Internal Error.");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    return 0;
}
