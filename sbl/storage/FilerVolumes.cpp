// The storage-system object's cached volume list: refreshed as a whole, linked to volume soft
// pointers, and asked for each volume's flags, sizes, clone parents and junction path.
#include <assert.h>
#include <stdlib.h>

#include <limits>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/RootVolumeName.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define F_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILER, __VA_ARGS__)

namespace {

const int kLinkedAlready = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_EALREADY);
const uint64_t kUnknownSize = std::numeric_limits<uint64_t>::max();
const uint64_t kMinimumLunSize = 4194304;

}  // namespace

// The records naming the volume, in list order: "<this system>:/vol/<record name>".
#define FOR_EACH_RECORD_OF(sp, record)                 \
    for (const QuillonVolumeInfo& record : volumeInfo) \
        if (std::string(getObjectName()) + ":/vol/" + record.name == (sp).getName())

int Filer::refreshVolumeList() {
    free_volume_list_info(volumeInfo, junctionMap);
    return volume_list_info(volumeInfo, junctionMap);
}

int Filer::linkAllFilerVolumes() {
    Operation* operation = getOwnerOperation();
    assert(NULL != operation);
    filerVolumeLinks.clear();
    SoftPointer self(this);
    for (const QuillonVolumeInfo& record : volumeInfo) {
        std::string path = "/vol/" + record.name;
        SoftPointer* made = nullptr;
        int ret = FilerVolume::makeCname(operation, self, path, made);
        HeldSoftPointer sp(made);
        if (ret != 0) return ret;
        ret = linkFilerVolume(sp.get());
        // A volume linked already keeps the entry it had.
        if (ret == kLinkedAlready) continue;
        if (ret != 0) return ret;
        sp.take();  // the list has it now
    }
    return 0;
}

int Filer::getFilerVolumeSoftPtrList(std::list<SoftPointer*>& volumes) {
    int ret = refreshVolumeList();
    if (ret == 0) ret = linkAllFilerVolumes();
    if (ret % 1000 == CRBL_ERROR_EALREADY) ret = 0;
    F_TRACE(CRBL_VERBOSE_LEVEL,
            "Filer::getFilerVolumeSoftPtrList: %s %s volinfo: %d, filervolumeLink size: %d (%d)\n",
            filerName.c_str(), getObjectName(), static_cast<int>(volumeInfo.size()),
            static_cast<int>(filerVolumeLinks.size()), ret);
    if (ret != 0) return ret;
    volumes.assign(filerVolumeLinks.begin(), filerVolumeLinks.end());
    return 0;
}

int Filer::linkFilerVolume(SoftPointer* fvolSoftPtr) {
    assert(NULL != fvolSoftPtr);
    if (isFilerVolumeLinked(*fvolSoftPtr)) {
        F_TRACE(CRBL_INFO_LEVEL, "Filer::linkFilerVolume: volume %s is linked already\n",
                fvolSoftPtr->getName().c_str());
        return kLinkedAlready;
    }
    filerVolumeLinks.push_back(fvolSoftPtr);
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::linkFilerVolume: linked %s \n",
            fvolSoftPtr->getName().c_str());
    return 0;
}

int Filer::unlinkFilerVolume(const SoftPointer* fvolSoftPtr) {
    assert(NULL != fvolSoftPtr);
    // Linked entries are found by object name, whatever their class.
    for (auto it = filerVolumeLinks.begin(); it != filerVolumeLinks.end(); ++it) {
        if ((*it)->getName() == fvolSoftPtr->getName()) {
            filerVolumeLinks.erase(it);
            break;
        }
    }
    F_TRACE(CRBL_INFO_LEVEL, "Filer::unlinkFilerVolume: unlinked %s \n",
            fvolSoftPtr->getName().c_str());
    return 0;
}

bool Filer::isFilerVolumeLinked(const SoftPointer& fvolSoftPtr) const {
    const std::string name = fvolSoftPtr.getName();
    assert(!name.empty());
    for (const SoftPointer* sp : filerVolumeLinks) {
        assert(NULL != sp);
        if (sp->getName() == name) return true;
    }
    return false;
}

bool Filer::isVolumeInVolumeList(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) return true;
    return false;
}

int Filer::refreshAndFindVolume(const SoftPointer& fvolSoftPtr, bool& found) {
    int ret = refreshVolumeList();
    if (ret == 0) ret = linkAllFilerVolumes();
    if (ret != 0) return ret;
    found = isVolumeInVolumeList(fvolSoftPtr);
    return 0;
}

int Filer::volumeExists(const SoftPointer& fvolSoftPtr, bool& exists) {
    exists = isFilerVolumeLinked(fvolSoftPtr) || isVolumeInVolumeList(fvolSoftPtr);
    if (exists) return 0;
    bool found = false;
    int ret = refreshAndFindVolume(fvolSoftPtr, found);
    exists = found;
    return ret;
}

int Filer::destroyFilerVolume(const std::string& volName) {
    Operation* operation = getOwnerOperation();
    SoftPointer self(this);
    std::string path = "/vol/" + volName;
    SoftPointer* made = nullptr;
    int ret = FilerVolume::makeCname(operation, self, path, made);
    HeldSoftPointer sp(made);
    if (ret != 0) return ret;
    unlinkFilerVolume(sp.get());
    {
        int status = 0;
        Held<FilerVolume> volume(FilerVolume::acquire(operation, status, *sp));
        if (!volume || status != 0) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        ret = volume->destroy(operation);
        // Destroyed, the object went with this reference; when another user still holds it,
        // only this reference goes back.
        if (ret == 0) volume.take();
    }
    // The list is only re-read for whoever asks next: a failed read is not this call's answer,
    // so it must not leave a report that fails the command after its work.
    const ErrorReportList before =
        operation != nullptr ? operation->getErrorReports() : ErrorReportList();
    if (refreshVolumeList() == 0)
        linkAllFilerVolumes();
    else if (operation != nullptr)
        operation->dropErrorReportsAddedSince(before);
    return ret;
}

std::string Filer::getVolumeSpaceGuarantee(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) return record.spaceGuarantee;
    return "";
}

std::string Filer::getCloneParentVolume(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) {
        if (!record.cloneParentVolume.empty()) return record.cloneParentVolume;
    }
    return "";
}

std::string Filer::getCloneParentSnapshot(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) {
        if (!record.cloneParentSnapshot.empty()) return record.cloneParentSnapshot;
    }
    return "";
}

std::string Filer::getJunctionPathName(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) {
        if (record.junctionPath.empty()) continue;
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::getJunctionPathName: volName %s, junctionPath %s",
                fvolSoftPtr.getName().c_str(), record.junctionPath.c_str());
        return record.junctionPath;
    }
    return "";
}

bool Filer::isVolumeOnline(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) {
        if (record.state == "online") return true;
    }
    return false;
}

bool Filer::isFlexibleVolume(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) return record.isFlexible;
    // Callers ask only about volumes they found in the list.
    assert(!"found");
    return false;
}

uint64_t Filer::getTotalVolumeSize(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) {
        const uint64_t total = record.sizeTotal + record.snapshotReserve;
        if (total == kUnknownSize) continue;
        F_TRACE(CRBL_INFO_LEVEL,
                "Filer::getTotalVolumeSize: Total Size: %llu,  reserve_size= %llu, Total = %llu\n",
                static_cast<unsigned long long>(record.sizeTotal),
                static_cast<unsigned long long>(record.snapshotReserve),
                static_cast<unsigned long long>(total));
        return total;
    }
    return kUnknownSize;
}

uint64_t Filer::getAvailableSpace(const SoftPointer& fvolSoftPtr) const {
    FOR_EACH_RECORD_OF(fvolSoftPtr, record) {
        if (record.sizeAvailable == kUnknownSize) continue;
        F_TRACE(CRBL_INFO_LEVEL, "Filer::getAvailableSpace: available space: %llu\n",
                static_cast<unsigned long long>(record.sizeAvailable));
        return record.sizeAvailable;
    }
    return kUnknownSize;
}

int Filer::getSupportedLunSizeRange(const SoftPointer& fvolSoftPtr, bool forDiskGroup,
                                    uint64_t& minimum, uint64_t& maximum) {
    const std::string objName = fvolSoftPtr.getName();
    const std::string volName = objName.substr(objName.rfind('/') + 1);
    minimum = 0;
    maximum = 0;
    uint64_t metaDataSize = 0;
    if (forDiskGroup) {
        // The room the volume manager keeps on a LUN of a new disk group: what it asks for a
        // group of no bytes on one LUN.
        VmAssistant* vm = nullptr;
        int status = m_ownerOperation != nullptr ? m_ownerOperation->getVmAssistant(vm)
                                                 : CRBL_ERROR_VOLUME_MGR_ERROR;
        if (status != 0 || vm == nullptr) {
            F_TRACE(CRBL_COMMANDERROR_LEVEL,
                    "Filer::getSupportedLunSizeRange:failed to find Volume Manager, ret: %d\n",
                    status);
            return status != 0 ? status : CRBL_ERROR_VOLUME_MGR_ERROR;
        }
        unsigned long long lunSize = 0;
        status = vm->lunSizeForDgCreation(0, 1, lunSize);
        if (status != 0) {
            F_TRACE(CRBL_COMMANDERROR_LEVEL,
                    "Filer::getSupportedLunSizeRange:Could not get Disk Group Metadata size.ret: "
                    "%d\n",
                    status);
            return status;
        }
        metaDataSize = lunSize;
    }
    // The volume's object is busy when its holder asks (the volume itself does): the list is
    // re-read all the same, which is what this step is for.
    int ret = destroyFilerVolume(volName);
    if (ret == CRBL_ERROR_BUSY) ret = 0;
    if (ret != 0) {
        F_TRACE(CRBL_ADMINERROR_LEVEL,
                "Filer::getSupportedLunSizeRange Failed to refresh volumeInfo for filer %s, "
                "volume: %s, ret: %d,\n",
                filerName.c_str(), volName.c_str(), ret);
        return ret;
    }
    const uint64_t available = getAvailableSpace(fvolSoftPtr);
    if (available >> 63) {
        F_TRACE(CRBL_ADMINERROR_LEVEL,
                "Filer::getSupportedLunSizeRange: Could not get free space info for volume %s.\n",
                volName.c_str());
        ret = CRBL_ERROR_NO_SPACE;
    } else {
        minimum = metaDataSize < kMinimumLunSize ? kMinimumLunSize : metaDataSize;
        if (available < minimum) minimum = 0;
        maximum = available < metaDataSize ? 0 : available - metaDataSize;
    }
    F_TRACE(CRBL_ADMINERROR_LEVEL,
            "Filer::getSupportedLunSizeRange: ret: %d,volume: %s - dgMetaDataSize: %llu, "
            "freeSpaceVolume: %llu,minimumLunSize: %llu, maximumLunSize: %llu.\n",
            ret, volName.c_str(), static_cast<unsigned long long>(metaDataSize),
            static_cast<unsigned long long>(available), static_cast<unsigned long long>(minimum),
            static_cast<unsigned long long>(maximum));
    return ret;
}

bool Filer::checkRootVolume(const std::string& volPath) {
    std::string root;
    // A failed question is answered "not the root volume" and the caller goes on: the call's
    // report would fail a command that did not fail.
    Operation* operation = quillon != nullptr ? quillon->getCurrentOperation() : nullptr;
    const ErrorReportList before =
        operation != nullptr ? operation->getErrorReports() : ErrorReportList();
    int ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                 : keptRootVolumeName(*quillon, getObjectName(), root);
    if (ret != 0) {
        if (operation != nullptr) operation->dropErrorReportsAddedSince(before);
        F_TRACE(CRBL_ADMINERROR_LEVEL, "Filer::checkRootVolume: %s get root name %s failed %d\n",
                "Filer", filerName.c_str(), ret);
        return false;
    }
    return volPath == "/vol/" + root;
}

std::string Filer::getVolNameFromJunctionPath(const std::string& path) const {
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::getVolNameFromJunctionPath: starting for junctionPath %s",
            path.c_str());
    std::string candidate = path;
    std::string remainder;
    for (;;) {
        F_TRACE(CRBL_VERBOSE_LEVEL,
                "Filer::getVolNameFromJunctionPath: find volume for junctionPath %s\n",
                candidate.c_str());
        auto found = junctionMap.find(candidate);
        if (found != junctionMap.end()) {
            const std::string answer = "/vol/" + found->second + remainder;
            F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::getVolNameFromJunctionPath: Volume name is %s\n",
                    answer.c_str());
            return answer;
        }
        const size_t slash = candidate.rfind('/');
        if (slash == std::string::npos || candidate == "/") {
            F_TRACE(CRBL_VERBOSE_LEVEL,
                    "Filer::getVolNameFromJunctionPath: Volume name not found\n");
            return path;
        }
        remainder = candidate.substr(slash) + remainder;
        candidate = slash == 0 ? "/" : candidate.substr(0, slash);
    }
}
