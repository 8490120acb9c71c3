// How an assistant kind's start-up and shut-down leave their reports on the operation that asked
// for them. The kinds know an Operation only by name; the storage layer, which owns it,
// implements the one call below (sbl/core/OperationAssistantReports.cpp).
#pragma once

#include <string>

class Operation;

// One error report of a kind: its object and class name are the kind's class name, the text is
// final (never used as a format).
struct AssistantReport {
    std::string className;
    int code;
    int severity;
    int messageNumber;
    std::string text;
};

// Adds the report to op's error reports; a null op drops it.
void crbl_report_assistant_error(Operation* op, const AssistantReport& report);
