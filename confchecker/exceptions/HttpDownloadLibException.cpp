/*
 * Ties the download errors to their catalogue file and fills the name table.
 */
#include "confchecker/exceptions/HttpDownloadLibException.h"

namespace exceptions {

HttpDownloadLibException::HttpDownloadLibException(const std::string& funcName, int lineno,
                                                   HTTPDOWNLOADLIB_ERROR_NUMBER errNo)
    : ModuleException(funcName, lineno, errNo, "/HttpDownloadLibException.xml") {
    // Runs before the object can be thrown, so the table is complete whenever dumpErrorOnScreen
    // looks up a name.
    initializeErrorMap();
}

void HttpDownloadLibException::initializeErrorMap() {
    ErrorMap["URL_NOT_REACHABLE"] = URL_NOT_REACHABLE;
    ErrorMap["WGET_NOT_INSTALLED"] = WGET_NOT_INSTALLED;
    ErrorMap["FILE_WRITE_ERROR"] = FILE_WRITE_ERROR;
}

}  // namespace exceptions
