// How an assistant kind's start-up and shut-down leave their reports on the operation that asked
// for them. The kinds know an Operation only by name; the storage layer, which owns it, hands
// over the call that adds a report while the program starts (sbl/core/OperationAssistants.cpp).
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

// Adds the report to op's error reports; a null op drops it, and so does every op until the
// storage layer has handed over its call.
void crbl_report_assistant_error(Operation* op, const AssistantReport& report);

// Makes add the call crbl_report_assistant_error makes; true, so that it can initialise a
// static.
bool set_assistant_report_sink(void (*add)(Operation* op, const AssistantReport& report));
