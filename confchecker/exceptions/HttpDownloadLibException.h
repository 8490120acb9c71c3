// Errors of the checker's HttpDownloadLib module; printed from "HttpDownloadLibException.xml" in
// the catalogue directory.
#pragma once

#include <string>

#include "confchecker/exceptions/ModuleException.h"

namespace exceptions {

// The enumeration sits in a base of its own, so that the module base can be named with it
// while the class is still incomplete; it is reached as HttpDownloadLibException::NAME all the
// same.
struct HttpDownloadLibExceptionNumbers {
    enum HTTPDOWNLOADLIB_ERROR_NUMBER {
        URL_NOT_REACHABLE = 0,
        WGET_NOT_INSTALLED = 1,
        FILE_WRITE_ERROR = 2,
    };
};

class HttpDownloadLibException
    : public HttpDownloadLibExceptionNumbers,
      public ModuleException<HttpDownloadLibExceptionNumbers::HTTPDOWNLOADLIB_ERROR_NUMBER> {
  public:
    HttpDownloadLibException(const std::string& funcName, int lineno,
                             HTTPDOWNLOADLIB_ERROR_NUMBER errNo);

  private:
    void initializeErrorMap();
};

}  // namespace exceptions
