// Helpers of the name tests of the file-spec engine: a command object whose reports a test can
// read and that gives back what it made, and short views of report lists.
#pragma once

#include <string>
#include <vector>

#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "tests/sbl/operation_test_util.h"

namespace namestest {

class NamesOp : public FileSpecOperation {
  public:
    explicit NamesOp(int cmdType) : FileSpecOperation(cmdType) {}
    ~NamesOp() override {
        // The command's LUN list is left to the command; here the test is the command.
        SoftPointer::clearList(m_vizizSoftPointerList);
        deinit();
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    using Operation::warningReports;
};

inline std::vector<int> messageNumbers(const ErrorReportList& list) {
    std::vector<int> out;
    for (const ErrorReport* r : list) out.push_back(r->getMessageNumber());
    return out;
}

inline std::string messages(const ErrorReportList& list) {
    return optest::messages(list);
}

}  // namespace namestest
