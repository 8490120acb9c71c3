// Holders of what a scope or an object owns. In a scope, an acquired object is released (through
// its class's own release), and a list of owned objects freed, on every path out unless the
// scope hands it over first. As members, they hold the objects and lists an object owns and give
// them back with it (or earlier, by clear() or reset(), where a deinit must).
#ifndef SBL_CORE_HELDOBJECT_H
#define SBL_CORE_HELDOBJECT_H

#include <cstddef>
#include <list>

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"

class Operation;

// How a held object goes back: through its class's release (the default) ...
template <class T>
struct ClassRelease {
    void operator()(T* object) const {
        if (object != nullptr) T::release(object);
    }
};

// ... or, for plain values such as soft pointers, deleted.
template <class T>
struct DeleteObject {
    void operator()(T* object) const { delete object; }
};

// One object, given back with Free when the scope ends. take() hands it over: from then on
// whoever took it gives it back. The pointer is reached only through get(), -> and *, so that
// nothing can put an object in (or out) past reset() and take().
template <class T, class Free = ClassRelease<T>>
class Held {
    T* object = nullptr;

  public:
    Held() = default;
    explicit Held(T* o) : object(o) {}
    Held(Held&& other) noexcept : object(other.take()) {}
    Held& operator=(Held&& other) noexcept {
        if (this != &other) reset(other.take());
        return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }
    friend bool operator==(const Held& held, std::nullptr_t) { return held.object == nullptr; }
    T* take() {
        T* out = object;
        object = nullptr;
        return out;
    }
    // Gives back what is held now and holds o instead.
    void reset(T* o = nullptr) {
        T* old = object;
        object = o;
        if (old != nullptr) Free()(old);
    }
};

// A soft pointer the scope made for itself.
using HeldSoftPointer = Held<SoftPointer, DeleteObject<SoftPointer>>;

// Acquires the object of the soft pointer; null with a non-zero status when it cannot be had
// (an object handed back with a failure is released again).
template <class T>
T* acquireOrFail(Operation* operation, int& status, const SoftPointer& softPointer) {
    status = 0;
    T* object = T::acquire(operation, status, softPointer);
    if (object != nullptr && status == 0) return object;
    if (object != nullptr) ClassRelease<T>()(object);
    if (status == 0) status = CRBL_ERROR_NOT_FOUND;
    return nullptr;
}

// A list whose entries the scope owns, each given back with Free when the scope ends. An entry
// spliced or taken out of items is handed over with it.
template <class T, class Free = ClassRelease<T>>
struct HeldList {
    std::list<T*> items;
    HeldList() = default;
    HeldList(HeldList&& other) noexcept { items.swap(other.items); }
    // Gives back what it holds and takes other's entries over.
    HeldList& operator=(HeldList&& other) noexcept {
        if (this != &other) {
            clear();
            items.swap(other.items);
        }
        return *this;
    }
    HeldList(const HeldList&) = delete;
    HeldList& operator=(const HeldList&) = delete;
    ~HeldList() { clear(); }
    // Gives back every entry now and leaves the list empty.
    void clear() {
        std::list<T*> out;
        out.swap(items);
        for (T* object : out)
            if (object != nullptr) Free()(object);
    }
    // Hands every entry over and leaves the list empty.
    std::list<T*> take() {
        std::list<T*> out;
        out.swap(items);
        return out;
    }
    // Walks and sizes like the list it holds (entries stay owned).
    typename std::list<T*>::iterator begin() { return items.begin(); }
    typename std::list<T*>::iterator end() { return items.end(); }
    typename std::list<T*>::const_iterator begin() const { return items.begin(); }
    typename std::list<T*>::const_iterator end() const { return items.end(); }
    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    T* front() const { return items.front(); }
    // Read as the plain list by whoever only looks at the entries.
    operator const std::list<T*>&() const { return items; }
    // Takes o over.
    void push_back(T* o) { items.push_back(o); }
    // Takes every entry of from over, before position (from is left empty).
    void splice(typename std::list<T*>::iterator position, std::list<T*>& from) {
        items.splice(position, from);
    }
    void splice(typename std::list<T*>::iterator position, HeldList& from) {
        items.splice(position, from.items);
    }
};

// A list whose soft pointers the scope owns.
struct SoftPointerList : HeldList<SoftPointer, DeleteObject<SoftPointer>> {
    SoftPointerList() = default;
    // Copies of the entries (null ones skipped): lists that objects hand out stay valid only
    // while the object is held.
    explicit SoftPointerList(const std::list<SoftPointer*>& from) {
        for (const SoftPointer* sp : from)
            if (sp != nullptr) items.push_back(new SoftPointer(*sp));
    }
};

#endif  // SBL_CORE_HELDOBJECT_H
