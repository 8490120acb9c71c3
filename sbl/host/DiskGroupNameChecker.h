// Judges disk-group names through the volume manager (and, on shared-device commands, the
// cluster); lives on the stack of one name choice and keeps copies of the reserved names.
#ifndef SBL_HOST_DISKGROUPNAMECHECKER_H
#define SBL_HOST_DISKGROUPNAMECHECKER_H

#include <list>
#include <string>

#include "sbl/host/FileSpecNameChecker.h"

class VmAssistant;

class DiskGroupNameChecker : public FileSpecNameChecker {
  public:
    DiskGroupNameChecker(Operation* operation, VmAssistant* vmAssistant,
                         const std::list<std::string>& reservedDgNames,
                         const std::list<std::string>& reservedHvNames);
    ~DiskGroupNameChecker() override;

    int available(const std::string& name, bool& isAvailable) override;
    bool isValid(const std::string& name) override;
    std::list<std::string> generateNames(const std::string& name) override;

    const std::list<std::string>& getReservedDgNames() const { return m_reservedDgNames; }

  private:
    VmAssistant* m_vmAssistant;  // not owned
    std::list<std::string> m_reservedDgNames;
    std::list<std::string> m_reservedHvNames;
};

#endif  // SBL_HOST_DISKGROUPNAMECHECKER_H
