// The storage layer's side of the assistant kinds' reports: each becomes an error report of the
// operation that started or stopped the kind.
#include "assistant/i86pc/assistant_reports.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"

void crbl_report_assistant_error(Operation* op, const AssistantReport& report) {
    if (op == nullptr) return;
    op->addErrorReport(new ErrorReport(report.className, report.className, report.code,
                                       report.severity, report.messageNumber, report.text));
}
