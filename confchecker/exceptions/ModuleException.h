// The shape every module error class shares.
//
// A module class adds to StdException its table from error names to its enumeration and its
// error number, and prints itself from its own catalogue. The concrete classes only name their
// catalogue file, fill the table and keep their further text where they have one.
#pragma once

#include <map>
#include <string>

#include "confchecker/exceptions/ErrorCatalogue.h"
#include "confchecker/exceptions/StdException.h"

namespace exceptions {

template <class Enum>
class ModuleException : public StdException {
  public:
    using ErrorNumber = Enum;

    void dumpErrorOnScreen() override { dumpErrorMaster(m_XMLFile, *this, m_errNo); }

    Enum getErrNo() const { return m_errNo; }
    const std::map<std::string, Enum>& getErrorMap() const { return ErrorMap; }

  protected:
    // The catalogue path is the root directory with the file name appended as it stands: no
    // separator is added or removed.
    ModuleException(const std::string& funcName, int lineno, Enum errNo, const char* fileName)
        : StdException(funcName, static_cast<uint32_t>(lineno)), m_errNo(errNo) {
        m_XMLFile = m_xmlFileRootDir + fileName;
    }

    std::map<std::string, Enum> ErrorMap;
    Enum m_errNo;
};

}  // namespace exceptions
