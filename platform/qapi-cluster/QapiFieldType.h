// Base of every generated request, response and record class of the cluster-mode bindings,
// and the helpers their generated members use to write fields into an element tree of the
// storage-API client and read them back.
//
// A field is either absent or holds a value. Setting a field makes it present; clear() makes
// every field absent again. Reading a reply sets exactly the fields the reply carries, with a
// value of the field's type: an integer or a truth value that does not read as one is taken
// as absent, never guessed.
#ifndef KV_PLATFORM_QAPI_CLUSTER_QAPIFIELDTYPE_H
#define KV_PLATFORM_QAPI_CLUSTER_QAPIFIELDTYPE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/qapi/qapi.h"

class QapiFieldType {
  public:
    // elementName: the element the fields travel in (the call's name for a request, "results"
    // for a response, the record's type name for a record).
    explicit QapiFieldType(const char* elementName) : m_elementName(elementName) {}
    virtual ~QapiFieldType() = default;
    QapiFieldType(const QapiFieldType&) = default;
    QapiFieldType& operator=(const QapiFieldType&) = default;

    // A text of the fields set, for traces: verbosity 0 gives the element name alone, 1 or
    // more the fields as one line of XML. Fields marked secret show as "********".
    std::string toString(int verbosity) const;
    // Every field absent.
    virtual void clear() = 0;

    const char* elementName() const { return m_elementName; }

    // Appends one child per present field to parent. forTrace: secret texts are masked.
    virtual void writeFields(qa_elem_t* parent, bool forTrace) const = 0;
    // Takes the fields the element carries; the others become absent.
    virtual void readFields(qa_elem_t* elem) = 0;

  private:
    const char* m_elementName;  // static text of the generated class
};

// One field's value and whether it is present.
template <class T>
struct QapiValue {
    T value{};
    bool present = false;
    void set(const T& v) {
        value = v;
        present = true;
    }
    void reset() {
        value = T{};
        present = false;
    }
    // The value, or the type's default when absent; true when present.
    bool get(T& out) const {
        out = present ? value : T{};
        return present;
    }
};

// A list field: absent, or present with zero or more items.
template <class T>
struct QapiList {
    std::vector<T> items;
    bool present = false;
    void set(int count, const T* array) {
        items.clear();
        if (array != nullptr && count > 0) items.assign(array, array + count);
        present = true;
    }
    void set(const std::vector<T>& v) {
        items = v;
        present = true;
    }
    void reset() {
        items.clear();
        present = false;
    }
    bool get(int& count, const T*& array) const {
        count = present ? static_cast<int>(items.size()) : 0;
        array = count > 0 ? items.data() : nullptr;
        return present;
    }
    bool get(std::vector<T>& out) const {
        if (present)
            out = items;
        else
            out.clear();
        return present;
    }
};

namespace qapifield {

// ---- writing (names are wire names, with dashes) ----
void putText(qa_elem_t* parent, const char* name, const std::string& value, bool secret,
             bool forTrace);
void putInt32(qa_elem_t* parent, const char* name, int32_t value);
void putInt64(qa_elem_t* parent, const char* name, int64_t value);
void putBool(qa_elem_t* parent, const char* name, bool value);
void putTextList(qa_elem_t* parent, const char* name, const char* itemName,
                 const std::vector<std::string>& items);
// <name><typeName>fields</typeName></name>
void putRecord(qa_elem_t* parent, const char* name, const QapiFieldType& record, bool forTrace);

template <class R>
void putList(qa_elem_t* parent, const char* name, const std::vector<R>& items, bool forTrace) {
    qa_elem_t* list = qa_elem_new(name);
    if (list == nullptr) return;
    for (const R& item : items) {
        qa_elem_t* child = qa_elem_new(item.elementName());
        if (child == nullptr) continue;
        item.writeFields(child, forTrace);
        if (qa_child_add(list, child) != 0) qa_elem_free(child);
    }
    if (qa_child_add(parent, list) != 0) qa_elem_free(list);
}

// ---- reading ----
bool readText(qa_elem_t* elem, const char* name, QapiValue<std::string>& out);
bool readInt32(qa_elem_t* elem, const char* name, QapiValue<int32_t>& out);
bool readInt64(qa_elem_t* elem, const char* name, QapiValue<int64_t>& out);
bool readBool(qa_elem_t* elem, const char* name, QapiValue<bool>& out);
bool readTextList(qa_elem_t* elem, const char* name, const char* itemName,
                  QapiList<std::string>& out);

// The element of a record field: <name><typeName>…</typeName></name>; null when absent.
qa_elem_t* recordElement(qa_elem_t* elem, const char* name, const char* typeName);
// The element of a list field, null when absent; items are its children named itemName.
qa_elem_t* listElement(qa_elem_t* elem, const char* name);
bool isNamed(qa_elem_t* elem, const char* name);

template <class R>
bool readRecord(qa_elem_t* elem, const char* name, QapiValue<R>& out) {
    out.reset();
    qa_elem_t* inner = recordElement(elem, name, out.value.elementName());
    if (inner == nullptr) return false;
    out.value.readFields(inner);
    out.present = true;
    return true;
}

template <class R>
bool readList(qa_elem_t* elem, const char* name, QapiList<R>& out) {
    out.reset();
    qa_elem_t* list = listElement(elem, name);
    if (list == nullptr) return false;
    out.present = true;
    R probe;
    const char* itemName = probe.elementName();
    qa_elem_iter_t it = qa_child_iterator(list);
    while (qa_elem_t* child = qa_iterator_next(&it)) {
        if (!isNamed(child, itemName)) continue;
        out.items.emplace_back();
        out.items.back().readFields(child);
    }
    return true;
}

}  // namespace qapifield

#endif  // KV_PLATFORM_QAPI_CLUSTER_QAPIFIELDTYPE_H
