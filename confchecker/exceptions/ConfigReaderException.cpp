/*
 * Ties the configuration file errors to their catalogue file and keeps the text passed by the
 * thrower.
 */
#include "confchecker/exceptions/ConfigReaderException.h"

namespace exceptions {

ConfigReaderException::ConfigReaderException(const std::string& funcName, int lineno,
                                             CONFIG_FILE_ERROR_NUMBER errNo,
                                             const std::string& text)
    : ModuleException(funcName, lineno, errNo, "/ConfigReaderException.xml"), ConfFileName(text) {
    initializeErrorMap();
}

// The table belongs to the object, so FILE_OPEN_ERROR here cannot clash with other classes' names.
void ConfigReaderException::initializeErrorMap() {
    ErrorMap["FILE_OPEN_ERROR"] = FILE_OPEN_ERROR;
    ErrorMap["INVALID_CONF_FILE"] = INVALID_CONF_FILE;
}

}  // namespace exceptions
