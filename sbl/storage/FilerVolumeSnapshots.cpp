// The snapshots of a storage volume: taken, deleted, renamed and restored on the storage
// system, and the questions answered from the volume's copy of the snapshot list.
#include <assert.h>
#include <stdlib.h>

#include <string>

#include "common/crbl_errors.h"
#include "assistant/bridge/assist_bridge.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

const int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NO_MEMORY);
const char kCloneToc[] = ".kvx-clonestoc.xml";

// The bare volume name of a canonical name; empty when it cannot be made.
std::string volumeNameOf(const char* objName) {
    char* text = nullptr;
    std::string name;
    if (ParseNames::makeVolName(objName, &text) == 0 && text != nullptr) name = text;
    free(text);
    return name;
}

}  // namespace

// One adapter call with the bare volume name: the shape the four snapshot operations share.
#define FV_SNAPSHOT_CALL(method, call)                                           \
    const std::string volName = volumeNameOf(getObjectName());                   \
    if (volName.empty()) {                                                       \
        FV_TRACE(CRBL_FATALERROR_LEVEL, "FilerVolume::" method ": NO MEMORY\n"); \
        return kNoMemory;                                                        \
    }                                                                            \
    int ret = 0;                                                                 \
    Filer* filer = acquireFiler(nullptr, ret);                                   \
    if (filer == nullptr) return ret;                                            \
    FilerQuillon* quillon = filer->getQuillon();                                 \
    ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED : quillon->call;         \
    Filer::release(filer)

int FilerVolume::takeSnapshot(const std::string& snapshot) {
    FV_SNAPSHOT_CALL("takeSnapshot", snapshot_create(snapshot, volName));
    if (ret != 0)
        FV_TRACE(CRBL_ADMINERROR_LEVEL, "FilerVolume::takeSnapshot: %s %s failed -> %d\n",
                 getObjectName(), snapshot.c_str(), ret);
    return ret;
}

int FilerVolume::deleteSnapshot(const std::string& snapshot) {
    FV_SNAPSHOT_CALL("deleteSnapshot", snapshot_delete(snapshot, volName));
    if (ret != 0)
        FV_TRACE(CRBL_ADMINERROR_LEVEL, "FilerVolume::deleteSnapshot: %s %s failed -> %d\n",
                 getObjectName(), snapshot.c_str(), ret);
    return ret;
}

int FilerVolume::renameSnapshot(const std::string& snapshot, const std::string& newName) {
    FV_SNAPSHOT_CALL("renameSnapshot", snapshot_rename(snapshot, newName, volName));
    if (ret != 0)
        FV_TRACE(CRBL_ADMINERROR_LEVEL, "FilerVolume::renameSnapshot: %s %s failed -> %d\n",
                 getObjectName(), snapshot.c_str(), ret);
    return ret;
}

int FilerVolume::restoreSnapshot(const std::string& snapshot) {
    const std::string volName = volumeNameOf(getObjectName());
    if (volName.empty()) {
        FV_TRACE(CRBL_FATALERROR_LEVEL, "FilerVolume::restoreSnapshot: NO MEMORY\n");
        return kNoMemory;
    }
    Operation* op = getOwnerOperation();
    if (op != nullptr)
        op->recoveryLog(0, "%s %s %s %s", "restore of volume:", volName.c_str(),
                        "from:", snapshot.c_str());
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    FilerQuillon* quillon = filer->getQuillon();
    crbl_bridge_host_changed();
    ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                             : quillon->snapshot_restore_volume(snapshot, volName);
    filer.reset();
    if (op != nullptr)
        op->recoveryLog(1, "%s %s %s %s %s", "restore of volume:", volName.c_str(),
                        "from:", snapshot.c_str(), ret == 0 ? "successful" : "failed");
    if (ret != 0)
        FV_TRACE(CRBL_ADMINERROR_LEVEL, "FilerVolume::restoreSnapshot: %s %s failed -> %d\n",
                 getObjectName(), snapshot.c_str(), ret);
    return ret;
}

int FilerVolume::deleteFile(const std::string& filerPath) {
    assert(!filerPath.empty());
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    FilerQuillon* quillon = filer->getQuillon();
    ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED : quillon->file_delete(filerPath, true);
    filer.reset();
    return ret;
}

int FilerVolume::zgetSnapInfoList() {
    const std::string volName = volumeNameOf(getObjectName());
    if (volName.empty()) {
        FV_TRACE(CRBL_ADMINERROR_LEVEL, "FilerVolume::zgetSnapInfoList: %s failed -> %d\n",
                 getObjectName(), kNoMemory);
        return kNoMemory;
    }
    dropSnapInfoList();
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    FilerQuillon* quillon = filer->getQuillon();
    const unsigned long changes = FilerQuillon::changesSent();
    ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                             : quillon->snapshot_list_info(m_snapInfoList, true, volName);
    filer.reset();
    // Whatever the listing left in the list is what a look-up finds, a failed one included.
    for (const QuillonSnapshotInfo& info : m_snapInfoList)
        if (!info.name.empty()) m_snapInfoByName.emplace(info.name, &info);
    if (ret == 0) {
        m_snapListRead = true;
        m_snapListChanges = changes;
    }
    return ret;
}

void FilerVolume::dropSnapInfoList() {
    m_snapInfoByName.clear();
    FilerQuillon::freeSnapshotInfoList(m_snapInfoList);
    m_snapListRead = false;
}

const QuillonSnapshotInfo* FilerVolume::findSnapInfo(const std::string& name) const {
    const auto found = m_snapInfoByName.find(name);
    return found != m_snapInfoByName.end() ? found->second : nullptr;
}

bool FilerVolume::needsSnapList() const {
    if (!m_snapInfoList.empty()) return false;
    return !m_snapListRead || FilerQuillon::changesSent() != m_snapListChanges;
}

int FilerVolume::snapshotDependency(const std::string& snapshot, std::string& dependency) {
    int ret = zgetSnapInfoList();
    if (ret != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::snapshotDependency: %s failed to get snapshot list from filer\n",
                 getObjectName());
        return ret;
    }
    const QuillonSnapshotInfo* info = findSnapInfo(snapshot);
    if (info == nullptr) return CRBL_ERROR_NOT_FOUND;
    dependency = info->dependency;
    return 0;
}

int FilerVolume::hasBusySnapshot(bool& busy) {
    int ret = zgetSnapInfoList();
    if (ret != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::hasBusySnapshot: %s failed to get snapshot list from filer\n",
                 getObjectName());
        return ret;
    }
    for (const QuillonSnapshotInfo& info : m_snapInfoList)
        if (!info.name.empty() && info.busy) busy = true;
    return 0;
}

int FilerVolume::isSnapshotBusy(const std::string& snapshot, bool& busy) {
    int ret = zgetSnapInfoList();
    if (ret != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::isSnapshotBusy: %s failed to get snapshot list from filer\n",
                 getObjectName());
        return ret;
    }
    const QuillonSnapshotInfo* info = findSnapInfo(snapshot);
    if (info == nullptr) return CRBL_ERROR_NOT_FOUND;
    busy = info->busy;
    return 0;
}

int FilerVolume::checkForNewerSnapshots(bool& newer) {
    newer = false;
    int ret = 0;
    Held<Filer> filer(acquireFiler(
        "FilerVolume:checkForNewerSnapshots Filer::acquire: %s failed to create & init filer, %d\n",
        ret));
    if (!filer) return ret;
    std::list<QuillonFileInfo> files;
    ret = filer->file_list_directory(getShortName(), files);
    if (ret != 0) {
        FV_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FilerVolume::checkForNewerSnapshots: couldn't get list of Files from the "
                 "Filer.\n");
        return ret;
    }
    int64_t tocTime = 0;
    for (const QuillonFileInfo& file : files) {
        if (file.name == kCloneToc) {
            tocTime = static_cast<int32_t>(file.modifiedTime);
            break;
        }
    }
    ret = zgetSnapInfoList();
    if (ret != 0) {
        FV_TRACE(CRBL_INFO_LEVEL,
                 "FilerVolume::checkForNewerSnapshots: %s failed to get snapshot list from "
                 "filer\n",
                 getObjectName());
        return ret;
    }
    for (const QuillonSnapshotInfo& info : m_snapInfoList) {
        if (info.accessTime > tocTime) {
            newer = true;
            FV_TRACE(CRBL_VERBOSE_LEVEL,
                     "FilerVolume::checkForNewerSnapshots: Newer snapshot %s exist. "
                     "clonestoc_mtime: %lld snapshot creation time: %lld\n",
                     info.name.c_str(), static_cast<long long>(tocTime),
                     static_cast<long long>(info.accessTime));
            break;
        }
    }
    FV_TRACE(CRBL_VERBOSE_LEVEL,
             "FilerVolume::checkForNewerSnapshots: Newer snapshot(s) %sexist.\n",
             newer ? "" : "donot ");
    return 0;
}

bool FilerVolume::isSnapshotInList(const std::string& snapshot) const {
    return findSnapInfo(snapshot) != nullptr;
}

bool FilerVolume::hasSnapshot(const std::string& snapshot) {
    if (needsSnapList() && zgetSnapInfoList() != 0) {
        FV_TRACE(CRBL_INFO_LEVEL,
                 "FilerVolume::hasSnapshot: %s failed to get snapshot list from filer\n",
                 getObjectName());
        return false;
    }
    const bool found = isSnapshotInList(snapshot);
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::hasSnapshot: %s:%s - %s\n", getObjectName(),
             snapshot.c_str(), found ? "true" : "false");
    return found;
}

int FilerVolume::hasSnapshot(const std::string& snapshot, bool& present) {
    present = false;
    if (needsSnapList()) {
        const int ret = zgetSnapInfoList();
        if (ret != 0) {
            FV_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FilerVolume::hasSnapshot: %s failed to get snapshot list from filer, %d\n",
                     getObjectName(), ret);
            return ret;
        }
    }
    present = isSnapshotInList(snapshot);
    return 0;
}

int FilerVolume::getSnapshotAccessTime(const std::string& snapshot, std::string& accessTime) {
    if (needsSnapList()) {
        int ret = zgetSnapInfoList();
        if (ret != 0) return ret;
    }
    const QuillonSnapshotInfo* info = findSnapInfo(snapshot);
    if (info == nullptr) {
        if (Operation* op = getOwnerOperation())
            op->reportError(getObjectName(), "FilerVolume", CRBL_ERROR_NOT_FOUND,
                            CRBL_FATALERROR_LEVEL, 2654, "Could not find the snapshot %s.",
                            snapshot.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    accessTime = std::to_string(info->accessTime);
    return 0;
}

int FilerVolume::getNewerSnapshots(const std::string& snapshot,
                                   std::list<QuillonSnapshotInfo>& newer, int64_t& accessTime) {
    int ret = zgetSnapInfoList();
    if (ret != 0) {
        FV_TRACE(CRBL_FATALERROR_LEVEL,
                 "FilerVolume::getNewerSnapshots: %s failed to get snapshot list from filer\n",
                 getObjectName());
        if (Operation* op = getOwnerOperation())
            op->reportError(getObjectName(), "FilerVolume", ret, CRBL_FATALERROR_LEVEL, 2317,
                            "Could not get newer snapshos created after given snap from the "
                            "storage system \n");
        return ret;
    }
    const QuillonSnapshotInfo* named = findSnapInfo(snapshot);
    if (named == nullptr) return 0;
    accessTime = named->accessTime;
    // Times are whole seconds: the fallback snapshot a create takes just before this one
    // often shares its second, yet it is older, and a restore to this snapshot keeps it.
    const std::string ownFallback = snapshot + kVbbsFallbackSuffix;
    for (const QuillonSnapshotInfo& info : m_snapInfoList) {
        if (info.name == ownFallback && info.accessTime == named->accessTime) continue;
        if (info.accessTime >= named->accessTime && info.name != snapshot) {
            QuillonSnapshotInfo copy;
            copy.name = info.name;
            copy.dependency = info.dependency;
            newer.push_back(copy);
        }
    }
    return 0;
}

int FilerVolume::getSnapshotNames(std::list<std::string>& names) {
    int ret = zgetSnapInfoList();
    if (ret != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::getSnapshotNames: %s failed to get snapshot list from filer\n",
                 getObjectName());
        return ret;
    }
    for (const QuillonSnapshotInfo& info : m_snapInfoList)
        if (!info.name.empty()) names.push_back(info.name);
    return 0;
}
