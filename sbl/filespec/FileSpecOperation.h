// Base of every command on host file specifications. This build carries only the class frame
// that the commands derive from; the file-spec engine itself is not here yet.
#ifndef SBL_FILESPECOPERATION_H
#define SBL_FILESPECOPERATION_H

#include "sbl/core/Operation.h"

class FileSpecOperation : public Operation {
  public:
    explicit FileSpecOperation(int cmdType) : Operation(cmdType) {}
    FileSpecOperation() = default;
    // The engine's own hook after the base's; nothing to do yet.
    virtual int checkFileSpecs();
};

#endif  // SBL_FILESPECOPERATION_H
