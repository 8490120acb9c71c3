#include "confchecker/exceptions/StdException.h"

#include <iostream>

namespace exceptions {

// Relative until the path manager points it at the installation's catalogues at start-up.
std::string StdException::m_xmlFileRootDir = "../../../data/exceptions/";

StdException::StdException(const std::string& funcName, uint32_t lineno)
    : m_lineno(static_cast<int32_t>(lineno)), m_funcName(funcName) {}

StdException::~StdException() = default;

void StdException::dumpErrorOnScreen() {
    // No checker code throws a bare StdException; reaching this is a programming error, so it
    // bypasses the terminal, which may be suspended.
    std::cout << "\n error string from StdException\nshould never have been caught"
                 "Some programming error";
}

void StdException::setXMLRootDir(const std::string& dir) {
    m_xmlFileRootDir = dir;
}

}  // namespace exceptions
