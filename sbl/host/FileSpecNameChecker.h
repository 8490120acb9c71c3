// Decides whether a proposed name for a new disk group, host volume or file system is usable,
// and reserves the names chosen, for FileSpec::checkAndGenerateName.
#ifndef SBL_HOST_FILESPECNAMECHECKER_H
#define SBL_HOST_FILESPECNAMECHECKER_H

#include <list>
#include <string>

class Operation;

class FileSpecNameChecker {
  public:
    explicit FileSpecNameChecker(Operation* operation) : m_operation(operation) {}
    virtual ~FileSpecNameChecker() = default;

    // Whether the name may be used; the status of the last call made.
    virtual int available(const std::string& name, bool& isAvailable) = 0;
    virtual bool isValid(const std::string& name) = 0;
    // Reserves the name and answers every reserved name.
    virtual std::list<std::string> generateNames(const std::string& name) = 0;

    FileSpecNameChecker(const FileSpecNameChecker&) = delete;
    FileSpecNameChecker& operator=(const FileSpecNameChecker&) = delete;

  protected:
    Operation* m_operation;  // not owned
};

#endif  // SBL_HOST_FILESPECNAMECHECKER_H
