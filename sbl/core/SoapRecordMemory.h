// Memory of the web-service records the storage objects fill. A record made in a request's
// context (soap_new_…(soap) sets its soap member) gets everything put into it allocated in that
// context too, so it all goes with the request once the response is sent. A record made without
// one (soap member null) is filled on the heap, texts with malloc, and the caller frees it with
// the class's free helper.
#ifndef SBL_CORE_SOAPRECORDMEMORY_H
#define SBL_CORE_SOAPRECORDMEMORY_H

#include <stdsoap2.h>
#include <string.h>

#include <new>

namespace soaprecord {

inline char* text(struct soap* soap, const char* value) {
    if (value == nullptr) return nullptr;
    return soap != nullptr ? soap_strdup(soap, value) : strdup(value);
}

// A scalar optional member (int*, bool*, ULONG64* …).
template <typename T>
T* value(struct soap* soap, T initial) {
    if (soap == nullptr) return new (std::nothrow) T(initial);
    T* slot = static_cast<T*>(soap_malloc(soap, sizeof(T)));
    if (slot != nullptr) *slot = initial;
    return slot;
}

}  // namespace soaprecord

#endif  // SBL_CORE_SOAPRECORDMEMORY_H
