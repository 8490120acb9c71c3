// Errors of the checker's Cli module; printed from "CliException.xml" in the catalogue directory.
#pragma once

#include <string>

#include "confchecker/exceptions/ModuleException.h"

namespace exceptions {

enum CLI_ERROR {
    eFILE_OPEN_ERROR = 0,
    eINVALID_URL_ERROR = 1,
    eMULTIPLE_FSTYPE_ERROR = 2,
    eMULTIPLE_VMTYPE_ERROR = 3,
    eMULTIPLE_CLTYPE_ERROR = 4,
    eMULTIPLE_MPTYPE_ERROR = 5,
    eMULTIPLE_TRANSPORT_TYPE_ERROR = 6,
    eMULTIPLE_VERSION_ERROR = 7,
    eUNSUPPORTED_CLI_ERROR = 8,
    ePARSE_CLI_ERROR = 9,
    eNO_CLI_ERROR = 10,
};

class CliException : public ModuleException<CLI_ERROR> {
  public:
    CliException(const std::string& funcName, int lineno, const std::string& text, CLI_ERROR errNo);
    const std::string& getParseError() const { return m_parseError; }

  private:
    void initializeErrorMap();
    // Kept for whoever catches the error; never printed.
    std::string m_parseError;
};

}  // namespace exceptions
