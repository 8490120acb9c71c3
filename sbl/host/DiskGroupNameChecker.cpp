/*
 * Decides whether a disk group name can be used by asking the volume manager first and then, for
 * commands on shared devices, the cluster. FileSpec::checkAndGenerateName calls isValid, available
 * and generateNames in that order. They work on one reserved-name list, which grows when a name is
 * refused after the cluster was asked and when a name is finally chosen.
 */
#include "sbl/host/DiskGroupNameChecker.h"

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/host/FileSpec.h"

DiskGroupNameChecker::DiskGroupNameChecker(Operation* operation, VmAssistant* vmAssistant,
                                           const std::list<std::string>& reservedDgNames,
                                           const std::list<std::string>& reservedHvNames)
    : FileSpecNameChecker(operation),
      m_vmAssistant(vmAssistant),
      m_reservedDgNames(reservedDgNames),
      m_reservedHvNames(reservedHvNames) {}

DiskGroupNameChecker::~DiskGroupNameChecker() = default;

int DiskGroupNameChecker::available(const std::string& name, bool& isAvailable) {
    isAvailable = false;
    std::string errorText;
    int ret = m_vmAssistant->diskGroupNameAvailable(name, m_reservedDgNames, m_reservedHvNames,
                                                    isAvailable, errorText);
    if (ret != 0 && m_operation != nullptr)
        m_operation->reportError(name, "DiskGroup", CRBL_ERROR_VOLUME_MGR_ERROR,
                                 CRBL_ADMINERROR_LEVEL, 1901,
                                 "Unable to check whether disk group name %s\nis available:\n%s",
                                 name.c_str(), errorText.c_str());
    // Shared flag 1: the command works on shared devices. While it is not decided (2) the
    // cluster is asked only on a host that has a cluster assistant, so that a host outside a
    // cluster is not taken for a broken one.
    const int32_t shared = m_operation != nullptr ? m_operation->getDeviceType() : 0;
    std::list<ClusterAssistant*> clusterAssistants;
    if (ClusterAssistant::assistantList != nullptr)
        clusterAssistants = ClusterAssistant::getAssistants();
    // Local commands (0) end here with the volume manager's answer, as do undecided ones (2)
    // without a cluster assistant. With 1 and an empty list the code goes on and returns
    // CRBL_ERROR_SBL_DEV_ERROR.
    if (shared == 0 || (shared != 1 && clusterAssistants.empty())) return ret;
    CRBL_ASSERT(clusterAssistants.size() == 1);
    ClusterAssistant* clusterAssistant =
        clusterAssistants.size() == 1 ? clusterAssistants.front() : nullptr;
    CRBL_ASSERT(NULL != clusterAssistant);
    // isAvailable still holds the local answer on this return, so callers must test the return
    // code first.
    if (clusterAssistant == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    errorText.clear();
    // A name the local volume manager holds stays taken whatever the cluster says.
    const bool locallyAvailable = isAvailable;
    bool clusterAvailable = false;
    ret =
        clusterAssistant->isNameAvailableInCluster("DiskGroup", name, clusterAvailable, errorText);
    isAvailable = locallyAvailable && clusterAvailable;
    // m_operation cannot be null here: a null one makes shared 0, which has already returned.
    if (ret != 0)
        m_operation->reportError(
            name, "DiskGroup", CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_ADMINERROR_LEVEL, 1983,
            "Unable to check whether disk group name %s\nis available in the cluster:\n%s",
            name.c_str(), errorText.c_str());
    // The next diskGroupNameAvailable call then gets this name among the reserved ones, and
    // generateNames returns it in its list too.
    if (!isAvailable) m_reservedDgNames.push_back(name);
    return ret;
}

bool DiskGroupNameChecker::isValid(const std::string& name) {
    bool valid = false;
    std::string errorText;
    int ret = m_vmAssistant->isDiskGroupNameValid(name, valid, errorText);
    CRBL_ASSERT(0 == ret);
    return ret == 0 && valid;
}

// The list goes in by reference, so the chosen name is also added to m_reservedDgNames and shows
// up in getReservedDgNames.
std::list<std::string> DiskGroupNameChecker::generateNames(const std::string& name) {
    return FileSpec::generateUniqueNames(*this, name, m_reservedDgNames);
}
