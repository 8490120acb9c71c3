// Errors of the checker's TarLib module; printed from "TarLibException.xml" in the catalogue
// directory.
#pragma once

#include <string>

#include "confchecker/exceptions/ModuleException.h"

namespace exceptions {

// The enumeration sits in a base of its own, so that the module base can be named with it
// while the class is still incomplete; it is reached as TarLibException::NAME all the same.
struct TarLibExceptionNumbers {
    enum TARLIB_ERROR_NUMBER {
        FILE_OPEN_ERROR = 0,
        FILE_WRITE_ERROR = 1,
        FILE_OVERWRITE_ERROR = 2,
        FILE_STAT_ERROR = 3,
        FILE_CORRUPTION_ERROR = 4,
        FILENAME_NOT_SUPPORTED = 5,
        DIR_CREATION_ERROR = 6,
        DIR_WALKTHROUGH_ERROR = 7,
    };
};

class TarLibException : public TarLibExceptionNumbers,
                        public ModuleException<TarLibExceptionNumbers::TARLIB_ERROR_NUMBER> {
  public:
    TarLibException(const std::string& funcName, int lineno, TARLIB_ERROR_NUMBER errNo);

  private:
    void initializeErrorMap();
};

}  // namespace exceptions
