/*
 * Ties the command-line errors to their catalogue file and keeps the caller's text beside the
 * error number.
 */
#include "confchecker/exceptions/CliException.h"

namespace exceptions {

CliException::CliException(const std::string& funcName, int lineno, const std::string& text,
                           CLI_ERROR errNo)
    : ModuleException(funcName, lineno, errNo, "/CliException.xml"), m_parseError(text) {
    initializeErrorMap();
}

// A key must equal the errorCode text of a catalogue record exactly; eINVALID_URL_ERROR, for
// example, reads as 1. Since no name yields 10, an error created with eNO_CLI_ERROR matches no
// record and prints no description.
void CliException::initializeErrorMap() {
    // eNO_CLI_ERROR are left out of the table: a catalogue record naming one reads as error 0.
    ErrorMap["eFILE_OPEN_ERROR"] = eFILE_OPEN_ERROR;
    ErrorMap["eINVALID_URL_ERROR"] = eINVALID_URL_ERROR;
    ErrorMap["eMULTIPLE_FSTYPE_ERROR"] = eMULTIPLE_FSTYPE_ERROR;
    ErrorMap["eMULTIPLE_VMTYPE_ERROR"] = eMULTIPLE_VMTYPE_ERROR;
    ErrorMap["eMULTIPLE_CLTYPE_ERROR"] = eMULTIPLE_CLTYPE_ERROR;
    ErrorMap["eMULTIPLE_MPTYPE_ERROR"] = eMULTIPLE_MPTYPE_ERROR;
    ErrorMap["eMULTIPLE_TRANSPORT_TYPE_ERROR"] = eMULTIPLE_TRANSPORT_TYPE_ERROR;
    ErrorMap["eMULTIPLE_VERSION_ERROR"] = eMULTIPLE_VERSION_ERROR;
    ErrorMap["eUNSUPPORTED_CLI_ERROR"] = eUNSUPPORTED_CLI_ERROR;
    ErrorMap["ePARSE_CLI_ERROR"] = ePARSE_CLI_ERROR;
}

}  // namespace exceptions
