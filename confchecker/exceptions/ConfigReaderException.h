// Errors of the checker's ConfigReader module; printed from "ConfigReaderException.xml" in the
// catalogue directory.
#pragma once

#include <string>

#include "confchecker/exceptions/ModuleException.h"

namespace exceptions {

// The enumeration sits in a base of its own, so that the module base can be named with it
// while the class is still incomplete; it is reached as ConfigReaderException::NAME all the same.
struct ConfigReaderExceptionNumbers {
    enum CONFIG_FILE_ERROR_NUMBER {
        FILE_OPEN_ERROR = 0,
        INVALID_CONF_FILE = 1,
    };
};

class ConfigReaderException
    : public ConfigReaderExceptionNumbers,
      public ModuleException<ConfigReaderExceptionNumbers::CONFIG_FILE_ERROR_NUMBER> {
  public:
    ConfigReaderException(const std::string& funcName, int lineno, CONFIG_FILE_ERROR_NUMBER errNo,
                          const std::string& text);
    const std::string& getConfFileName() const { return ConfFileName; }

  private:
    void initializeErrorMap();
    // Kept for whoever catches the error; never printed.
    std::string ConfFileName;
};

}  // namespace exceptions
