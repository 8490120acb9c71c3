// Small helpers of the management-server calls over the client library's element trees:
// optional inputs added only when given, and reply fields read with the defaults the records
// use (texts empty, integers -1).
#ifndef SBL_OWM_OWMELEM_H
#define SBL_OWM_OWMELEM_H

#include <stdint.h>

#include <memory>
#include <string>

#include "platform/qapi/qapi.h"

namespace owm {

struct ElemFree {
    void operator()(qa_elem_t* elem) const { qa_elem_free(elem); }
};
// An element tree freed when it goes out of scope.
using ElemPtr = std::unique_ptr<qa_elem_t, ElemFree>;

inline std::string textOf(const char* text) {
    return text != nullptr ? text : "";
}

// The named child's text, empty when it is missing.
inline std::string text(qa_elem_t* elem, const char* name) {
    return textOf(qa_child_get_string(elem, name));
}

inline int32_t integer(qa_elem_t* elem, const char* name) {
    return qa_child_get_int(elem, name, -1);
}

inline bool flag(qa_elem_t* elem, const char* name, bool dflt) {
    return qa_child_get_bool(elem, name, dflt ? 1 : 0) != 0;
}

// Calls visit for every child element of elem (none when elem is absent), in document order.
template <class Visit>
void eachChild(qa_elem_t* elem, Visit&& visit) {
    qa_elem_iter_t it = qa_child_iterator(elem);
    while (qa_elem_t* child = qa_iterator_next(&it)) visit(child);
}

// Optional inputs: nothing is added for a null pointer, nor for an empty text when nonEmpty.
inline void addText(qa_elem_t* request, const char* name, const std::string* value, bool nonEmpty) {
    if (value != nullptr && (!nonEmpty || !value->empty()))
        qa_child_add_string(request, name, value->c_str());
}

inline void addInt(qa_elem_t* request, const char* name, const int32_t* value) {
    if (value != nullptr) qa_child_add_int(request, name, *value);
}

inline void addBool(qa_elem_t* request, const char* name, const bool* value) {
    if (value != nullptr) qa_child_add_bool(request, name, *value ? 1 : 0);
}

}  // namespace owm

#endif  // SBL_OWM_OWMELEM_H
