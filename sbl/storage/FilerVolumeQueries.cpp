// The questions the snapshot, storage and host-entity commands ask a volume before they act on
// it (access, CIFS shares, mounts on this host, mapped LUNs, LUN clones, newer LUNs, room in
// the aggregate, whether a writable clone can be made), the qtree queries with their cache,
// the one option setter, and the volume's own information collection.
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <sstream>

#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

// Room asked for when the caller names no size: the disk-group metadata of a volume clone.
constexpr uint64_t kDefaultRequiredBytes = 2048000;
// The "MB" of the shortfall message.
constexpr double kMessageMegabyte = 1024000.0;

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    return assistants.size() == 1 ? assistants.front() : nullptr;
}

}  // namespace

int FilerVolume::checkRbacOnVolume(const std::string& capability) {
    Operation* op = getOwnerOperation();
    if (op == nullptr || !op->isRbacMethod("owm")) return 0;
    Operation::RbacResource onSystem;
    onSystem.name = m_filerName;
    onSystem.capability = capability;
    onSystem.type = 1;
    if (!m_isFlexibleVolume) return op->checkRbacOnFiler(onSystem);

    int status = 0;
    Held<Filer> filer(
        acquireFiler("FilerVolume::checkRbacOnVolume: %s cannot acquire its filer, %d\n", status));
    if (!filer) return status;
    std::string version;
    status = filer->system_get_version(version);
    if (status != 0) {
        op->reportError(getObjectName(), getClassName(), status, CRBL_COMMANDERROR_LEVEL, 2653,
                        "Could not determine version for storage system %s.",
                        filer->getObjectName());
        return status;
    }
    if (version.find(" Tenantry") == std::string::npos)
        return filer->checkRbacAggrAccess(getVolumeName(), capability);
    return op->checkRbacOnFiler(onSystem);
}

int FilerVolume::checkforCifsShareList(std::list<std::string>& shares, std::string& cifsStatus) {
    int status = 0;
    Held<Filer> filer(acquireFiler(nullptr, status));
    if (!filer) return status;
    if (filer->getQuillon() == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    status = filer->getQuillon()->cifs_status(cifsStatus);
    if (status != 0) return status;
    // The classic dialect says "started", the cluster dialect "STARTED".
    if (strcasecmp(cifsStatus.c_str(), "started") != 0) return 0;
    // A holmrack's shares name the volume by where it is mounted in the name space.
    const bool byJunction =
        filer->getQuillonClassName() == "FilerQuillonHolmrack" && !m_junctionPath.empty();
    return filer->getQuillon()->cifs_share_list(byJunction ? m_junctionPath : getShortName(),
                                                shares);
}

int FilerVolume::volSetOption(const std::string& optionName, const std::string& optionValue) {
    int status = 0;
    Held<Filer> filer(acquireFiler(nullptr, status));
    if (!filer) return status;
    if (filer->getQuillon() == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    return filer->getQuillon()->vol_set_option(getVolumeName(), optionName, optionValue);
}

int FilerVolume::checkAvailableSpaceForDGMetadata(uint64_t requiredSize, bool& enough) {
    enough = false;
    const uint64_t required = requiredSize == 0 ? kDefaultRequiredBytes : requiredSize;
    int status = 0;
    Held<Filer> filer(acquireFiler(nullptr, status));
    if (!filer) return status;
    SoftPointer self(this);
    uint64_t available = 0;
    if (filer->getVolumeSpaceGuarantee(self) == "volume") {
        available = filer->getAvailableSpace(self);
    } else {
        if (filer->getQuillon() == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
        std::string aggregate;
        status = filer->getQuillon()->volume_container_aggr(getVolumeName(), aggregate);
        if (status != 0) return status;
        status = filer->getQuillon()->aggr_space_info(aggregate, available);
        if (status != 0) return status;
    }
    enough = static_cast<int64_t>(required) <= static_cast<int64_t>(available);
    return 0;
}

int FilerVolume::presentInQtree(const std::string& path, bool& found) {
    found = false;
    int status = 0;
    Held<Filer> filer(acquireFiler(nullptr, status));
    if (!filer) return status;
    return filer->find_in_qtree(path, found);
}

int FilerVolume::isMountedOnHost(bool& mounted) {
    mounted = false;
    const std::string device = getFilerName() + ":" + getShortName();
    OsAssistant* os = theOsAssistant();
    std::string errorText;
    int status = os != nullptr ? os->isDeviceMountedViaNfs(device, mounted, errorText)
                               : CRBL_ERROR_NOT_FOUND;
    if (status != 0 && getOwnerOperation() != nullptr)
        getOwnerOperation()->reportError(device, "FilerVolume", status, CRBL_FATALERROR_LEVEL, 2025,
                                         "Unable to determine if storage system volume %s is "
                                         "mounted.",
                                         device.c_str());
    return status;
}

int FilerVolume::collectInfo() {
    bool online = false;
    {
        int status = 0;
        Held<Filer> filer(acquireFiler(nullptr, status));
        if (!filer) return status;
        SoftPointer self(this);
        online = filer->isVolumeOnline(self);
    }
    if (!online) return 0;
    Operation* op = getOwnerOperation();
    if (op != nullptr) {
        // Listing commands only read names; their volumes need no LUN or entry lists.
        const int type = op->getCmdType();
        if (type == SNAP_SHOW || type == SNAP_CONNECT || type == STORAGE_SHOW) return 0;
    }
    std::list<SoftPointer*> luns;
    int status = getVizizSoftPtrList(luns);
    if (status != 0) return status;
    return FilerDirectory::collectInfo();
}

int FilerVolume::checkForMappedLuns(bool& mapped) {
    mapped = false;
    if (m_vizizSoftPtrList.empty()) {
        int status = reloadVizizCache(false);
        if (status != 0) return status;
    }
    for (SoftPointer* sp : m_vizizSoftPtrList) {
        int status = 0;
        Held<Viziz> lun(acquireOrFail<Viziz>(getOwnerOperation(), status, *sp));
        if (!lun) return status;
        if (lun->isMapped()) {
            mapped = true;
            return 0;
        }
    }
    return 0;
}

int FilerVolume::hasLunClones(std::list<std::string>& cloneSnapshots) {
    int result = 0;
    if (m_vizizSoftPtrList.empty()) {
        result = reloadVizizCache(false);
        if (result != 0 && getOwnerOperation() != nullptr)
            getOwnerOperation()->reportError(
                getObjectName(), getClassName(), result, CRBL_COMMANDERROR_LEVEL, 2261,
                "Failed to get refresh viziz data for volume %s\n", getObjectName());
    }
    for (SoftPointer* sp : m_vizizSoftPtrList) {
        int status = 0;
        Held<Viziz> lun(acquireOrFail<Viziz>(getOwnerOperation(), status, *sp));
        if (!lun) return status;
        const std::string backing = lun->getBackingSnapshotName();
        if (backing.empty()) continue;
        const std::string text = getFilerName() + ":" + backing;
        if (std::find(cloneSnapshots.begin(), cloneSnapshots.end(), text) == cloneSnapshots.end())
            cloneSnapshots.push_back(text);
    }
    cloneSnapshots.sort();
    return result;
}

int FilerVolume::checkForNewerLuns(bool& newer, const std::list<SoftPointer*>& mine) {
    newer = false;
    if (m_vizizSoftPtrList.empty()) {
        int status = reloadVizizCache(false);
        if (status != 0) return status;
    }
    for (SoftPointer* sp : m_vizizSoftPtrList) {
        if (SoftPointer::find(mine, sp)) continue;
        int status = 0;
        Held<Viziz> lun(acquireOrFail<Viziz>(getOwnerOperation(), status, *sp));
        if (!lun) return status;
        status = lun->checkForModifiedOrNewer(false, newer);
        if (status != 0) return status;
        if (newer) break;
    }
    return 0;
}

bool FilerVolume::canBeCloned(std::string& errorText, uint64_t requiredSize) {
    const uint64_t required = requiredSize == 0 ? kDefaultRequiredBytes : requiredSize;
    Operation* op = getOwnerOperation();
    auto refuse = [&](int32_t number, int32_t code, const std::string& text) {
        errorText = text;
        if (op != nullptr)
            op->reportError("FilerVolume", "FilerVolume", code, CRBL_ADMINERROR_LEVEL, number, "%s",
                            text.c_str());
        return false;
    };
    int status = 0;
    Held<Filer> filer(acquireFiler(nullptr, status));
    if (!filer) return refuse(2262, status, "Kelvane Internal error");
    FilerQuillon* quillon = filer->getQuillon();
    if (quillon == nullptr || !quillon->isTwinvolSupported())
        return refuse(
            2264, CRBL_ERROR_NOT_SUPPORTED,
            std::string("Twinvol is not supported on storage system ") + filer->getObjectName());
    if (filer->checkRootVolume(getShortName()))
        return refuse(2267, CRBL_ERROR_ROOT_VOLUME,
                      std::string("Twinvol is not supported on root volume ") + getObjectName());
    if (!m_isFlexibleVolume)
        return refuse(2268, CRBL_ERROR_NOT_SUPPORTED,
                      std::string(getObjectName()) + " is not a flexible volume");
    std::string aggregate;
    status = quillon->volume_container_aggr(getVolumeName(), aggregate);
    if (status != 0)
        return refuse(2269, status,
                      std::string("Could not get aggregate container for vol ") + getObjectName());
    uint64_t available = 0;
    status = quillon->aggr_space_info(aggregate, available);
    if (status == 0 && static_cast<int64_t>(required) <= static_cast<int64_t>(available))
        return true;
    std::ostringstream text;
    text << "The free space on the aggregate " << aggregate << " is less than "
         << static_cast<double>(required) / kMessageMegabyte << " MB(megabytes) "
         << (requiredSize == 0 ? "required for twinvol creation."
                               : "required for diskgroup metadata.");
    return refuse(2270, status != 0 ? status : CRBL_ERROR_NO_SPACE, text.str());
}

int FilerVolume::getAllQtrees(std::list<std::string>& qtrees, bool withVolumeRoot) {
    char* volName = nullptr;
    int status = ParseNames::makeVolName(getObjectName(), &volName);
    if (status != 0) return status;
    const std::string bareName = volName != nullptr ? volName : "";
    free(volName);

    Held<Filer> filer(acquireFiler(nullptr, status));
    if (!filer) return status;
    if (!m_qtreeListInCache) {
        if (filer->getQuillon() == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
        m_qtreeList.clear();
        m_qtreeStatusList.clear();
        status =
            filer->getQuillon()->get_qtree_list(bareName, m_qtreeList, m_qtreeStatusList, false);
        if (status != 0) {
            // Whatever a failed listing left is no answer of the storage system.
            m_qtreeList.clear();
            m_qtreeStatusList.clear();
            return status;
        }
        m_qtreeListInCache = true;
    }
    qtrees = m_qtreeList;
    if (withVolumeRoot) qtrees.push_back("-");
    return 0;
}

int FilerVolume::getQtreeFromPath(const std::string& path, std::string& qtree) {
    qtree.clear();
    std::string component;
    int status = ParseNames::getQtreeOrLunName(path, component);
    if (status != 0) {
        if (getOwnerOperation() != nullptr)
            getOwnerOperation()->reportError(getObjectName(), getClassName(), status,
                                             CRBL_FATALERROR_LEVEL, 2791, "Kelvane internal error");
        return status;
    }
    std::list<std::string> qtrees;
    status = getAllQtrees(qtrees, false);
    if (status == 0 && std::find(qtrees.begin(), qtrees.end(), component) != qtrees.end())
        qtree = component;
    return status;
}

int FilerVolume::getAllQtreeStatus(std::list<QuillonQtreeStatus>& qtreeStatus) {
    char* volName = nullptr;
    int status = ParseNames::makeVolName(getObjectName(), &volName);
    if (status != 0) return status;
    const std::string bareName = volName != nullptr ? volName : "";
    free(volName);

    Held<Filer> filer(acquireFiler(nullptr, status));
    if (!filer) return status;
    if (filer->getQuillon() == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    m_qtreeList.clear();
    m_qtreeStatusList.clear();
    status = filer->getQuillon()->get_qtree_list(bareName, m_qtreeList, m_qtreeStatusList, true);
    if (status != 0) {
        // The name cache was just emptied: the next getAllQtrees must ask again rather than
        // answer "no qtrees".
        m_qtreeListInCache = false;
        m_qtreeList.clear();
        m_qtreeStatusList.clear();
    }
    qtreeStatus = m_qtreeStatusList;
    return status;
}
