/*
 * Ties the engine's errors to their catalogue file and fills the table that turns record names
 * into error numbers.
 */
#include "confchecker/exceptions/ConfCheckEngineException.h"

namespace exceptions {

ConfCheckEngineException::ConfCheckEngineException(const std::string& funcName, int lineno,
                                                   ENGINE_ERROR_NUMBER errNo)
    : ModuleException(funcName, lineno, errNo, "/ConfCheckEngineException.xml") {
    initializeErrorMap();
}

// A name missing here, or spelt differently in the catalogue, reads as 0, so its record would be
// taken for WRONG_FS_TYPE when the signature matches too.
void ConfCheckEngineException::initializeErrorMap() {
    ErrorMap["WRONG_FS_TYPE"] = WRONG_FS_TYPE;
    ErrorMap["WRONG_VM_TYPE"] = WRONG_VM_TYPE;
    ErrorMap["WRONG_MP_TYPE"] = WRONG_MP_TYPE;
    ErrorMap["WRONG_CL_TYPE"] = WRONG_CL_TYPE;
    ErrorMap["WRONG_PROT_TYPE"] = WRONG_PROT_TYPE;
    ErrorMap["WRONG_VERSION_NO"] = WRONG_VERSION_NO;
    ErrorMap["ARCH_NOT_SUPPORTED"] = ARCH_NOT_SUPPORTED;
    ErrorMap["OSTYPE_NOT_SUPPORTED"] = OSTYPE_NOT_SUPPORTED;
    ErrorMap["OS_NOT_SUPPORTED"] = OS_NOT_SUPPORTED;
    ErrorMap["NEED_TO_DOWNLOAD"] = NEED_TO_DOWNLOAD;
}

}  // namespace exceptions
