// Errors of the checker's Encryption module; printed from "EncryptionException.xml" in the
// catalogue directory.
#pragma once

#include <string>

#include "confchecker/exceptions/ModuleException.h"

namespace exceptions {

enum ENCRYPTION_ERROR {
    eENCRYPTOR_SOURCE_FILE_OPEN_ERROR = 0,
    eENCRYPTOR_DEST_FILE_OPEN_ERROR = 1,
    eDECRYPTOR_SOURCE_FILE_OPEN_ERROR = 2,
    eDECRYPTOR_HEADER_READ_ERROR = 3,
    // A data bundle whose detached signature is missing or does not hold.
    eBUNDLE_SIGNATURE_ERROR = 4,
};

class EncryptionException : public ModuleException<ENCRYPTION_ERROR> {
  public:
    EncryptionException(const std::string& funcName, int lineno, ENCRYPTION_ERROR errNo);

  private:
    void initializeErrorMap();
};

}  // namespace exceptions
