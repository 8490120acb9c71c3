// Small helpers the classic replication, igroup, failover, NFS and CIFS operations share:
// refusing an argument before anything is sent, and reading result texts.
#ifndef SBL_ADAPTER_FILERQUILLONCLASSICARGS_H
#define SBL_ADAPTER_FILERQUILLONCLASSICARGS_H

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/qapi/qapi.h"

namespace classicargs {

// What an operation answers for an argument it cannot send (empty where a name is needed,
// unknown where only some words are known). Nothing reaches the storage system then.
constexpr int kBadInput =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_INVALID_ARGUMENTS);

inline bool empty(const char* text) {
    return text == nullptr || *text == '\0';
}

inline const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// A result text; empty when the element is absent.
inline std::string text(qa_elem_t* elem, const char* name) {
    const char* t = qa_child_get_string(elem, name);
    return t != nullptr ? std::string(t) : std::string();
}

// The level-2 trace line of a refused argument.
inline void traceRefused(const char* operation, const char* why) {
    CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_FILERQUILLONCLASSIC,
              "FilerQuillonClassic::%s: refused: %s\n", operation, why);
}

}  // namespace classicargs

#endif  // SBL_ADAPTER_FILERQUILLONCLASSICARGS_H
