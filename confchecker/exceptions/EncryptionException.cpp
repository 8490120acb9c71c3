/*
 * Ties the encryption and bundle signature errors to their catalogue file and fills the name
 * table.
 */
#include "confchecker/exceptions/EncryptionException.h"

namespace exceptions {

EncryptionException::EncryptionException(const std::string& funcName, int lineno,
                                         ENCRYPTION_ERROR errNo)
    : ModuleException(funcName, lineno, errNo, "/EncryptionException.xml") {
    initializeErrorMap();
}

// A new enumerator needs an entry here as well; without one, its catalogue record reads as 0 and
// is never found for that error.
void EncryptionException::initializeErrorMap() {
    ErrorMap["eENCRYPTOR_SOURCE_FILE_OPEN_ERROR"] = eENCRYPTOR_SOURCE_FILE_OPEN_ERROR;
    ErrorMap["eENCRYPTOR_DEST_FILE_OPEN_ERROR"] = eENCRYPTOR_DEST_FILE_OPEN_ERROR;
    ErrorMap["eDECRYPTOR_SOURCE_FILE_OPEN_ERROR"] = eDECRYPTOR_SOURCE_FILE_OPEN_ERROR;
    ErrorMap["eDECRYPTOR_HEADER_READ_ERROR"] = eDECRYPTOR_HEADER_READ_ERROR;
    ErrorMap["eBUNDLE_SIGNATURE_ERROR"] = eBUNDLE_SIGNATURE_ERROR;
}

}  // namespace exceptions
