#include "confchecker/exceptions/TarLibException.h"

namespace exceptions {

TarLibException::TarLibException(const std::string& funcName, int lineno, TARLIB_ERROR_NUMBER errNo)
    : ModuleException(funcName, lineno, errNo, "/TarLibException.xml") {
    initializeErrorMap();
}

void TarLibException::initializeErrorMap() {
    // FILE_WRITE_ERROR, FILE_OVERWRITE_ERROR, FILE_STAT_ERROR are left out of the table: a
    // catalogue record naming one reads as error 0.
    ErrorMap["FILE_OPEN_ERROR"] = FILE_OPEN_ERROR;
    ErrorMap["FILE_CORRUPTION_ERROR"] = FILE_CORRUPTION_ERROR;
    ErrorMap["FILENAME_NOT_SUPPORTED"] = FILENAME_NOT_SUPPORTED;
    ErrorMap["DIR_CREATION_ERROR"] = DIR_CREATION_ERROR;
    ErrorMap["DIR_WALKTHROUGH_ERROR"] = DIR_WALKTHROUGH_ERROR;
}

}  // namespace exceptions
