#include "sbl/host/HostVolumeNameChecker.h"

#include <algorithm>

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/host/FileSpec.h"

HostVolumeNameChecker::HostVolumeNameChecker(Operation* operation,
                                             const std::list<std::string>& reservedHvNames,
                                             const std::list<std::string>& namesInUse,
                                             const std::list<std::string>& reservedDgNames,
                                             const std::string& dgName, VmAssistant* vmAssistant)
    : FileSpecNameChecker(operation),
      m_reservedHvNames(reservedHvNames),
      m_namesInUse(namesInUse),
      m_reservedDgNames(reservedDgNames),
      m_dgName(dgName),
      m_vmAssistant(vmAssistant) {}

HostVolumeNameChecker::~HostVolumeNameChecker() = default;

int HostVolumeNameChecker::available(const std::string& name, bool& isAvailable) {
    isAvailable = false;
    if (std::find(m_namesInUse.begin(), m_namesInUse.end(), name) != m_namesInUse.end()) return 0;
    std::string errorText;
    int ret = m_vmAssistant->hostVolNameAvailable(m_dgName, name, m_reservedDgNames,
                                                  m_reservedHvNames, isAvailable, errorText);
    if (ret != 0 && m_operation != nullptr)
        m_operation->reportError(name, "HostVolume", CRBL_ERROR_VOLUME_MGR_ERROR,
                                 CRBL_ADMINERROR_LEVEL, 1900,
                                 "Unable to check whether host volume name %s is available:\n%s",
                                 name.c_str(), errorText.c_str());
    if (m_operation == nullptr || m_operation->getDeviceType() != 1) return ret;
    std::list<ClusterAssistant*> clusterAssistants = ClusterAssistant::getAssistants();
    CRBL_ASSERT(clusterAssistants.size() == 1);
    if (clusterAssistants.size() != 1) return CRBL_ERROR_SBL_DEV_ERROR;
    // A name the local volume manager holds stays taken whatever the cluster says.
    const bool locallyAvailable = isAvailable;
    bool clusterAvailable = false;
    errorText.clear();
    ret = clusterAssistants.front()->isNameAvailableInCluster("HostVolume", m_dgName + "/" + name,
                                                              clusterAvailable, errorText);
    if (ret != 0)
        m_operation->reportError(
            name, "HostVolume", CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_ADMINERROR_LEVEL, 1964,
            "Unable to check whether host volume name %s is available in the cluster:\n%s",
            name.c_str(), errorText.c_str());
    isAvailable = locallyAvailable && clusterAvailable;
    if (!isAvailable) m_reservedHvNames.push_back(name);
    return ret;
}

bool HostVolumeNameChecker::isValid(const std::string& name) {
    bool valid = false;
    std::string errorText;
    int ret = m_vmAssistant->isHostVolNameValid(name, valid, errorText);
    CRBL_ASSERT(0 == ret);
    return ret == 0 && valid;
}

std::list<std::string> HostVolumeNameChecker::generateNames(const std::string& name) {
    return FileSpec::generateUniqueNames(*this, name, m_namesInUse);
}
