// What every assistant kind does alike: its registry of flavour instances, the start-up and
// shut-down of its flavour table, and the life cycle of one flavour instance. The generated kind
// and flavour classes call these templates with their own names and functions.
//
// No lock guards a registry: the daemon fills them during start-up, before any request is
// served, and only reads them afterwards.
#pragma once

#include <initializer_list>
#include <list>
#include <string>
#include <vector>

#include "assistant/common/assist_util.h"
#include "assistant/i86pc/assistant_reports.h"
#include "assistant/i86pc/assistant_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"

// One flavour of a kind's table: its initialiser and de-initialiser.
struct AssistantFlavourEntry {
    int (*initFlavour)(std::string& error_text);
    int (*deinitFlavour)(std::string& error_text);
};

struct AssistantKindInfo {
    const char* className;  // "OsAssistant": object and class name of the kind's reports
    const AssistantFlavourEntry* flavours;
    size_t flavourCount;
    void (*registryChanged)();  // called after every change of the registry, or null
};

// Message numbers of the kind's reports.
enum {
    ASSISTANT_MSG_FLAVOUR_UNUSABLE = 1082,
    ASSISTANT_MSG_FLAVOUR_FAILED = 1083,
    ASSISTANT_MSG_NONE_FOUND = 1084,
    ASSISTANT_MSG_DEINIT_FAILED = 1085
};

template <class Kind>
struct AssistantRegistry {
    using List = std::list<Kind*>;

    static int initAssistants(const AssistantKindInfo& kind, List*& registry, Operation* op) {
        const std::string cls = kind.className;
        std::string errorText;
        if (registry != nullptr) return CRBL_ERROR_EALREADY;
        registry = new (std::nothrow) List;
        if (registry == nullptr) return CRBL_ERROR_NO_MEMORY;
        // The reports of flavours that are not usable here; they matter only when no flavour of
        // the kind is.
        std::vector<AssistantReport> unusable;
        for (size_t i = 0; i < kind.flavourCount; ++i) {
            int rc = kind.flavours[i].initFlavour(errorText);
            if (rc == 0) continue;
            const std::string failed = "Initialization of " + cls + " failed: " + errorText + "\n";
            if (rc == CRBL_ERROR_NOT_FOUND) {
                CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_ASSISTANTS,
                          "%s::initAssistants: Couldn't init assistant.  Error: \n",
                          kind.className);
                unusable.push_back({cls, CRBL_ERROR_NOT_FOUND, CRBL_FATALERROR_LEVEL,
                                    ASSISTANT_MSG_FLAVOUR_UNUSABLE, failed});
                continue;
            }
            crbl_report_assistant_error(
                op, {cls, rc, CRBL_FATALERROR_LEVEL, ASSISTANT_MSG_FLAVOUR_FAILED, failed});
            // Roll back the flavours before the failing one, nearest first.
            for (size_t j = i; j-- > 0;) {
                std::string ignored;
                kind.flavours[j].deinitFlavour(ignored);
            }
            return rc;
        }
        if (!registry->empty()) return 0;  // the unusable flavours' reports are dropped
        if (unusable.empty())
            crbl_report_assistant_error(op, {cls, CRBL_ERROR_NOT_FOUND, CRBL_FATALERROR_LEVEL,
                                             ASSISTANT_MSG_NONE_FOUND, "No " + cls + "s found"});
        for (const AssistantReport& report : unusable) crbl_report_assistant_error(op, report);
        return CRBL_ERROR_NOT_FOUND;
    }

    static int deinitAssistants(const AssistantKindInfo& kind, List*& registry, Operation* op) {
        const std::string cls = kind.className;
        std::string errorText;
        int first = 0;
        for (size_t i = 0; i < kind.flavourCount; ++i) {
            int rc = kind.flavours[i].deinitFlavour(errorText);
            if (rc == 0) continue;
            // The flavour's own text, never used as a format.
            crbl_report_assistant_error(
                op, {cls, rc, CRBL_ADMINERROR_LEVEL, ASSISTANT_MSG_DEINIT_FAILED, errorText});
            if (first == 0) first = rc;
        }
        delete registry;
        registry = nullptr;
        if (kind.registryChanged != nullptr) kind.registryChanged();
        return first;
    }

    static List getAssistants(List* registry) {
        CRBL_ASSERT(NULL != registry);
        return registry != nullptr ? *registry : List();
    }

    static Kind* getAssistant(List* registry, const std::string& name) {
        CRBL_ASSERT(NULL != registry);
        if (registry == nullptr) return nullptr;
        for (Kind* a : *registry)
            if (a->getName() == name) return a;
        return nullptr;
    }

    static void addAssistant(const AssistantKindInfo& kind, List* registry, Kind* assistant) {
        if (registry == nullptr) return;
        registry->push_back(assistant);
        if (kind.registryChanged != nullptr) kind.registryChanged();
    }

    static void removeAssistant(const AssistantKindInfo& kind, List* registry, Kind* assistant) {
        if (registry == nullptr) return;
        registry->remove(assistant);
        if (kind.registryChanged != nullptr) kind.registryChanged();
    }
};

// The flavour's initialiser: init, then checkConfig (a failure there means "not usable here":
// 6 whatever it answered), then the instance joins the kind's registry.
template <class Kind, class Flavour>
int crbl_init_flavour(Flavour*& single, std::string& error_text, int (*init)(char**),
                      int (*checkConfig)(char**), int (*releaseString)(char*)) {
    if (single != nullptr) return CRBL_ERROR_EALREADY;
    for (int step = 0; step < 2; ++step) {
        char* text = nullptr;
        int rc = (step == 0 ? init : checkConfig)(&text);
        if (rc == 0) continue;
        error_text = text != nullptr ? text : "";
        if (text != nullptr) releaseString(text);
        return step == 0 ? rc : CRBL_ERROR_NOT_FOUND;
    }
    single = new Flavour();
    CRBL_ASSERT(NULL != single);
    Kind::addAssistant(single);
    return 0;
}

// The flavour's de-initialiser: the instance leaves the registry and is destroyed, then the
// flavour's deinit runs.
template <class Kind, class Flavour>
int crbl_deinit_flavour(Flavour*& single, std::string& error_text, int (*deinit)(char**),
                        int (*releaseString)(char*)) {
    if (single == nullptr) return CRBL_ERROR_EALREADY;
    Kind::removeAssistant(single);
    delete single;
    single = nullptr;
    char* text = nullptr;
    int rc = deinit(&text);
    if (rc == 0) return 0;
    error_text = text != nullptr ? text : "";
    if (text != nullptr) releaseString(text);
    return rc;
}

// Copies each native list into a new string_array for a bridge call. On failure everything
// built so far is freed, every target is null again, and the status (2) is returned.
struct StringListCopy {
    const StringList* from;
    string_array** to;
};
int crbl_copy_string_lists(std::initializer_list<StringListCopy> lists);
// Appends the texts of a returned list, in order (a null list appends nothing).
void crbl_append_string_array(StringList& to, const string_array* from);
