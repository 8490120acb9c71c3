// Errors of the checker's Compress module; printed from "CompressException.xml" in the catalogue
// directory.
#pragma once

#include <string>

#include "confchecker/exceptions/ModuleException.h"

namespace exceptions {

enum COMPRESSION_ERROR {
    eCOMPRESS_SOURCE_FILE_OPEN_ERROR = 0,
    eCOMPRESS_DEST_FILE_OPEN_ERROR = 1,
    eDECOMPRESS_SOURCE_FILE_OPEN_ERROR = 2,
    eDECOMPRESS_DEST_FILE_OPEN_ERROR = 3,
};

class CompressException : public ModuleException<COMPRESSION_ERROR> {
  public:
    CompressException(const std::string& funcName, int lineno, COMPRESSION_ERROR errNo);

  private:
    void initializeErrorMap();
};

}  // namespace exceptions
