// What the generated kind and flavour classes share beyond the registry templates: the list
// conversions around a bridge call and the assertion handler's hold on the one OS assistant.
#include <stdlib.h>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/assistant_registry.h"
#include "log/trace.h"

int crbl_copy_string_lists(std::initializer_list<StringListCopy> lists) {
    int status = 0;
    for (const StringListCopy& l : lists) {
        *l.to = nullptr;
        if (status != 0) continue;
        status = string_array_new(l.to);
        if (status != 0) break;
        for (const std::string& text : *l.from) {
            status = string_array_append(*l.to, text.c_str());
            if (status != 0) break;
        }
    }
    if (status != 0) {
        for (const StringListCopy& l : lists) {
            if (*l.to != nullptr) string_array_free(*l.to);
            *l.to = nullptr;
        }
    }
    return status;
}

void crbl_append_string_array(StringList& to, const string_array* from) {
    if (from == nullptr) return;
    for (int i = 0; i < from->count; ++i) to.push_back(from->strings[i]);
}

namespace {

void (*s_addAssistantReport)(Operation* op, const AssistantReport& report) = nullptr;

// The production assertion handler hands its text to the OS assistant's error log; it may run
// in any thread at any time, so it reads the registry only through the one pointer it is given.
OsAssistant* s_assertOs = nullptr;

int assertLogError(int level, const char* text) {
    OsAssistant* os = s_assertOs;
    return os != nullptr ? os->logError(level, text != nullptr ? text : "") : 0;
}

}  // namespace

bool set_assistant_report_sink(void (*add)(Operation* op, const AssistantReport& report)) {
    s_addAssistantReport = add;
    return true;
}

void crbl_report_assistant_error(Operation* op, const AssistantReport& report) {
    if (op != nullptr && s_addAssistantReport != nullptr) s_addAssistantReport(op, report);
}

void crbl_os_registry_changed() {
    if (OsAssistant::assistantList != nullptr && OsAssistant::assistantList->size() == 1) {
        s_assertOs = OsAssistant::assistantList->front();
        g_assertOsLogError = assertLogError;
    } else {
        g_assertOsLogError = nullptr;
        s_assertOs = nullptr;
    }
}
