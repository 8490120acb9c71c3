// Judges host-volume names within one disk group through the volume manager (and, on
// shared-device commands, the cluster); lives on the stack of HostVolume::checkAndGenerateName.
#ifndef SBL_HOST_HOSTVOLUMENAMECHECKER_H
#define SBL_HOST_HOSTVOLUMENAMECHECKER_H

#include <list>
#include <string>

#include "sbl/host/FileSpecNameChecker.h"

class VmAssistant;

class HostVolumeNameChecker : public FileSpecNameChecker {
  public:
    HostVolumeNameChecker(Operation* operation, const std::list<std::string>& reservedHvNames,
                          const std::list<std::string>& namesInUse,
                          const std::list<std::string>& reservedDgNames, const std::string& dgName,
                          VmAssistant* vmAssistant);
    ~HostVolumeNameChecker() override;

    int available(const std::string& name, bool& isAvailable) override;
    bool isValid(const std::string& name) override;
    std::list<std::string> generateNames(const std::string& name) override;

    const std::list<std::string>& getReservedHvNames() const { return m_reservedHvNames; }

  private:
    std::list<std::string> m_reservedHvNames;
    std::list<std::string> m_namesInUse;
    std::list<std::string> m_reservedDgNames;
    std::string m_dgName;
    VmAssistant* m_vmAssistant;  // not owned
};

#endif  // SBL_HOST_HOSTVOLUMENAMECHECKER_H
