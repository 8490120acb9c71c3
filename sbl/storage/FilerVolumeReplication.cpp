// The volume's part in protection relationships on the storage side: volume replication
// (Echoline: source or destination of a mirror) and disk-to-disk backup (Holdfast) of its data
// outside qtrees and of each qtree. Only read here; no relationship is changed.
#include <stdlib.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

// The bare volume name of a canonical volume name.
int bareVolumeName(const char* objName, std::string& volume) {
    char* text = nullptr;
    int ret = ParseNames::makeVolName(objName, &text);
    if (ret == 0 && text == nullptr) ret = CRBL_ERROR_NO_MEMORY;
    if (ret == 0) volume = text;
    free(text);
    return ret;
}

}  // namespace

int FilerVolume::updateEcholineStatus() {
    Operation* op = getOwnerOperation();
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    std::string volume;
    ret = bareVolumeName(getObjectName(), volume);
    if (ret != 0) {
        if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
        return ret;
    }
    bool dest = false;
    bool src = false;
    bool broken = false;
    bool transferring = false;
    ret = filer->getQuillon()->echoline_volume_status(volume, dest, src, broken, transferring);
    const std::string filerName = filer->getObjectName();
    if (ret != 0) {
        // The flags keep what they held.
        if (op != nullptr)
            op->reportError(getObjectName(), getClassName(), ret, CRBL_COMMANDERROR_LEVEL, 1621,
                            "Could not read the replication status of volume %s on storage "
                            "system %s\n",
                            getShortName().c_str(), filerName.c_str());
        return ret;
    }
    m_isEclDest = dest;
    m_isEclSrc = src;
    m_isEclTrxBroken = broken;
    m_isEclTrxInProgress = transferring;
    FV_TRACE(CRBL_VERBOSE_LEVEL,
             "FilerVolume::updateEcholineStatus: %s dest %d src %d broken %d in progress %d\n",
             getObjectName(), dest, src, broken, transferring);
    return 0;
}

int FilerVolume::isEcholineDestination(bool& destination) {
    int ret = updateEcholineStatus();
    if (ret == 0) destination = m_isEclDest;
    return ret;
}

int FilerVolume::updateHoldfastStatus(std::list<HoldfastStatusInfo>& relationships,
                                      std::string& errorText) {
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    std::string volume;
    ret = bareVolumeName(getObjectName(), volume);
    FilerQuillon* quillon = filer->getQuillon();
    // The volume's data outside its qtrees is backed up under the path "<volume>/-".
    if (ret == 0)
        ret = quillon->holdfast_primary_get_status(std::string(getObjectName()) + "/-",
                                                   relationships, errorText);
    if (ret == 0) {
        std::list<std::string> qtrees;
        std::list<QuillonQtreeStatus> unused;
        ret = quillon->get_qtree_list(volume, qtrees, unused, false);
        for (auto q = qtrees.begin(); ret == 0 && q != qtrees.end(); ++q)
            ret = quillon->holdfast_primary_get_status(std::string(getObjectName()) + "/" + *q,
                                                       relationships, errorText);
    }
    filer.reset();
    return ret;
}

int FilerVolume::checkEcholineStatusInVolume(std::list<EcholineStatusInfo>& relationships,
                                             bool withQtrees) {
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    std::string volume;
    ret = bareVolumeName(getObjectName(), volume);
    FilerQuillon* quillon = filer->getQuillon();
    if (ret == 0) ret = quillon->echoline_get_status(volume, relationships, false);
    if (ret == 0 && withQtrees) {
        std::list<std::string> qtrees;
        std::list<QuillonQtreeStatus> unused;
        ret = quillon->get_qtree_list(volume, qtrees, unused, false);
        for (auto q = qtrees.begin(); ret == 0 && q != qtrees.end(); ++q)
            ret = quillon->echoline_get_status(std::string(getObjectName()) + "/" + *q,
                                               relationships, true);
    }
    filer.reset();
    return ret;
}

int FilerVolume::isEclDestinationAndNotBorken(bool& result) {
    std::list<EcholineStatusInfo> relationships;
    int ret = checkEcholineStatusInVolume(relationships, false);
    if (ret != 0 || relationships.empty()) return ret;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    std::string volume;
    bareVolumeName(getObjectName(), volume);
    const std::string location = std::string(filer->getObjectName()) + ":" + volume;
    for (const EcholineStatusInfo& r : relationships) {
        if (r.destination == location && r.state != "broken-off") {
            result = true;
            break;
        }
    }
    filer.reset();
    return 0;
}
