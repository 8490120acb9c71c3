// Scope guards for storage-layer objects: an acquired object is released, and a list of owned
// soft pointers deleted, on every path out of the scope that holds it.
#ifndef SBL_CORE_HELDOBJECT_H
#define SBL_CORE_HELDOBJECT_H

#include <list>

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"

class Operation;

// Releases the object (through its class's release) when the scope ends.
template <class T>
struct Held {
    T* object = nullptr;
    Held() = default;
    explicit Held(T* o) : object(o) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (object != nullptr) T::release(object);
    }
    T* operator->() const { return object; }
};

// Acquires the object of the soft pointer; null with a non-zero status when it cannot be had
// (an object handed back with a failure is released again).
template <class T>
T* acquireOrFail(Operation* operation, int& status, const SoftPointer& softPointer) {
    status = 0;
    T* object = T::acquire(operation, status, softPointer);
    if (object != nullptr && status == 0) return object;
    if (object != nullptr) T::release(object);
    if (status == 0) status = CRBL_ERROR_NOT_FOUND;
    return nullptr;
}

// A list whose soft pointers the scope owns.
struct SoftPointerList {
    std::list<SoftPointer*> items;
    SoftPointerList() = default;
    // Copies of the entries (null ones skipped): lists that objects hand out stay valid only
    // while the object is held.
    explicit SoftPointerList(const std::list<SoftPointer*>& from) {
        for (const SoftPointer* sp : from)
            if (sp != nullptr) items.push_back(new SoftPointer(*sp));
    }
    SoftPointerList(const SoftPointerList&) = delete;
    SoftPointerList& operator=(const SoftPointerList&) = delete;
    ~SoftPointerList() { SoftPointer::clearList(items); }
};

#endif  // SBL_CORE_HELDOBJECT_H
