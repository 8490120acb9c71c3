/*
 * Ties the compression errors to their catalogue file and fills the name table used to read it.
 */
#include "confchecker/exceptions/CompressException.h"

namespace exceptions {

CompressException::CompressException(const std::string& funcName, int lineno,
                                     COMPRESSION_ERROR errNo)
    : ModuleException(funcName, lineno, errNo, "/CompressException.xml") {
    initializeErrorMap();
}

void CompressException::initializeErrorMap() {
    ErrorMap["eCOMPRESS_SOURCE_FILE_OPEN_ERROR"] = eCOMPRESS_SOURCE_FILE_OPEN_ERROR;
    ErrorMap["eCOMPRESS_DEST_FILE_OPEN_ERROR"] = eCOMPRESS_DEST_FILE_OPEN_ERROR;
    ErrorMap["eDECOMPRESS_SOURCE_FILE_OPEN_ERROR"] = eDECOMPRESS_SOURCE_FILE_OPEN_ERROR;
    ErrorMap["eDECOMPRESS_DEST_FILE_OPEN_ERROR"] = eDECOMPRESS_DEST_FILE_OPEN_ERROR;
}

}  // namespace exceptions
