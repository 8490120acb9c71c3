// Base of every command on host file specs. This build carries only the class frame
// that the commands derive from; the file-spec engine itself is not here yet.
#ifndef SBL_FILESPECOPERATION_H
#define SBL_FILESPECOPERATION_H

#include <list>

#include "sbl/core/Operation.h"

class SoftPointer;

class FileSpecOperation : public Operation {
  public:
    explicit FileSpecOperation(int cmdType) : Operation(cmdType) {}
    FileSpecOperation() = default;
    // The engine's own hook after the base's; nothing to do yet.
    virtual int checkFileSpecs();

    // Brings the LUNs online; LUN ID conflicts take the ones this call brought online offline
    // again (838, report 1655); another failure stops there (838, report 1641).
    static int onlineLuns(Operation* operation, const std::list<SoftPointer*>& luns);
    // Sorts the LUN's igroups into local (only this host's initiators), foreign (none of
    // them) and mixed (both); the three lists must be empty and receive new soft pointers.
    static int getMappedIgroupsByCategory(Operation* operation, const SoftPointer& lun,
                                          std::list<SoftPointer*>& local,
                                          std::list<SoftPointer*>& mixed,
                                          std::list<SoftPointer*>& foreign);
    // The storage systems of the LUNs, appended to filers: once each (distinct) or one entry
    // per LUN. The entries belong to the LUN objects; the caller must not delete them.
    static int getFilerSpsFromVizizSps(Operation* operation, const std::list<SoftPointer*>& luns,
                                       std::list<SoftPointer*>& filers, bool distinct = true);
};

#endif  // SBL_FILESPECOPERATION_H
