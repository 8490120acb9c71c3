// Decides whether a mount point may be used for a new or connected file system.
#ifndef SBL_HOST_FILESYSTEMNAMECHECKER_H
#define SBL_HOST_FILESYSTEMNAMECHECKER_H

#include <list>
#include <string>

#include "sbl/host/FileSpecNameChecker.h"

class OsAssistant;

class FileSystemNameChecker : public FileSpecNameChecker {
  public:
    // nameGiven: the caller passed the name (an existing empty directory may then serve);
    // persistentEntry: the mount point is to be written into the persistent mount table.
    FileSystemNameChecker(Operation* operation, const std::list<std::string>& reservedNames,
                          OsAssistant* osAssistant, bool nameGiven, bool persistentEntry = false);
    ~FileSystemNameChecker() override;

    // A reserved name is available; one the mount table names, or where something is
    // mounted, is not. Always 0.
    int available(const std::string& name, bool& isAvailable) override;
    // Whether the OS can evaluate the path at all and, for a persistent entry, the path holds
    // no white space: the mount table's fields are separated by it.
    bool isValid(const std::string& name) override;
    std::list<std::string> generateNames(const std::string& name) override;

  private:
    std::list<std::string> m_reservedNames;
    OsAssistant* m_osAssistant;  // not owned
    bool m_nameGiven;
    bool m_persistentEntry;
};

#endif  // SBL_HOST_FILESYSTEMNAMECHECKER_H
