// Holders of what a scope or an object owns. In a scope, an acquired object is released (through
// its class's own release), and a list of owned objects freed, on every path out unless the
// scope hands it over first. As members, they hold the objects and lists an object owns and give
// them back with it (or earlier, by clear() or reset(), where a deinit must).
#ifndef SBL_CORE_HELDOBJECT_H
#define SBL_CORE_HELDOBJECT_H

#include <cstddef>
#include <list>

#include "common/crbl_errors.h"
#include "sbl/core/HeldObject.h"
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
    // Compares with null as the pointer it holds, so that a check of a member reads as it would
    // of the pointer ("NULL != m_hvolSoftPtr"); either order and != follow from this.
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

struct SoftPointerList;

// A list whose entries the scope owns, each given back with Free when the scope ends. The list
// itself stays inside: it is read through the holder, and an entry leaves it only by being given
// back (erase, clear) or handed over (take, splice).
template <class T, class Free = ClassRelease<T>>
struct HeldList {
    using const_iterator = typename std::list<T*>::const_iterator;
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
    // Hands the entry at position over and drops it from the list.
    T* take(const_iterator position) {
        T* out = *position;
        items.erase(position);
        return out;
    }
    // Gives back the entry at position; answers the one after it.
    const_iterator erase(const_iterator position) {
        T* object = *position;
        const_iterator next = items.erase(position);
        if (object != nullptr) Free()(object);
        return next;
    }
    // Walks and sizes like the list it holds (entries stay owned).
    const_iterator begin() const { return items.begin(); }
    const_iterator end() const { return items.end(); }
    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    T* front() const { return items.front(); }
    T* back() const { return items.back(); }
    // Read as the plain list by whoever only looks at the entries.
    const std::list<T*>& view() const { return items; }
    operator const std::list<T*>&() const { return items; }
    // Takes o over.
    void push_back(T* o) { items.push_back(o); }
    void push_front(T* o) { items.push_front(o); }
    // Takes every entry of from over, before position (from is left empty).
    void splice(const_iterator position, std::list<T*>& from) { items.splice(position, from); }
    void splice(const_iterator position, std::list<T*>&& from) { items.splice(position, from); }
    void splice(const_iterator position, HeldList& from) { items.splice(position, from.items); }
    // Takes the one entry of from at entry over, before position.
    void splice(const_iterator position, HeldList& from, const_iterator entry) {
        items.splice(position, from.items, entry);
    }
    // Lends call an empty plain list to append to and takes over whatever it appended, also
    // when it fails: for the calls that fill a plain list. Answers what call answers.
    template <class Call>
    int fill(Call call) {
        std::list<T*> appended;
        const int status = call(appended);
        items.splice(items.end(), appended);
        return status;
    }
    // Orders the entries (none is given back).
    template <class Less>
    void sort(Less less) {
        items.sort(less);
    }

  private:
    friend struct SoftPointerList;
    std::list<T*> items;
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
    // Hands over the entry naming what sp names (empty when there is none).
    HeldSoftPointer takeEntry(const SoftPointer* sp) {
        return HeldSoftPointer(SoftPointer::removeEntry(items, sp));
    }
    // Gives back the entry naming what sp names; false when there is none.
    bool removeEntry(const SoftPointer* sp) { return static_cast<bool>(takeEntry(sp)); }
};

#endif  // SBL_CORE_HELDOBJECT_H
