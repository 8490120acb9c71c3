// Errors of the checker's ConfCheckEngine module; printed from "ConfCheckEngineException.xml" in
// the catalogue directory.
#pragma once

#include <string>

#include "confchecker/exceptions/ModuleException.h"

namespace exceptions {

// The enumeration sits in a base of its own, so that the module base can be named with it
// while the class is still incomplete; it is reached as ConfCheckEngineException::NAME all the
// same.
struct ConfCheckEngineExceptionNumbers {
    enum ENGINE_ERROR_NUMBER {
        WRONG_FS_TYPE = 0,
        WRONG_VM_TYPE = 1,
        WRONG_MP_TYPE = 2,
        WRONG_CL_TYPE = 3,
        WRONG_PROT_TYPE = 4,
        WRONG_VERSION_NO = 5,
        ARCH_NOT_SUPPORTED = 6,
        OSTYPE_NOT_SUPPORTED = 7,
        OS_NOT_SUPPORTED = 8,
        NEED_TO_DOWNLOAD = 9,
    };
};

class ConfCheckEngineException
    : public ConfCheckEngineExceptionNumbers,
      public ModuleException<ConfCheckEngineExceptionNumbers::ENGINE_ERROR_NUMBER> {
  public:
    ConfCheckEngineException(const std::string& funcName, int lineno, ENGINE_ERROR_NUMBER errNo);

  private:
    void initializeErrorMap();
};

}  // namespace exceptions
