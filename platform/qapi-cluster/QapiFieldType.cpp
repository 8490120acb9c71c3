// Writing and reading the fields of generated classes through the storage-API client's element
// trees.
#include "platform/qapi-cluster/QapiFieldType.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <libxml/tree.h>

namespace {

// The client's element trees are libxml2 nodes (platform/qapi/elem.cpp); its C interface
// reads children by name only, while lists need each child's own name and text.
const xmlNode* node(qa_elem_t* elem) {
    return reinterpret_cast<const xmlNode*>(elem);
}

const char* ownText(qa_elem_t* elem) {
    for (const xmlNode* t = node(elem)->children; t != nullptr; t = t->next) {
        if (t->type == XML_TEXT_NODE)
            return t->content ? reinterpret_cast<const char*>(t->content) : "";
    }
    return "";
}

// Decimal integer, blanks around allowed, nothing else.
bool parseInt(const char* text, long long& out) {
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end != '\0') return false;
    out = v;
    return true;
}

void addChild(qa_elem_t* parent, qa_elem_t* child) {
    if (child != nullptr && qa_child_add(parent, child) != 0) qa_elem_free(child);
}

}  // namespace

std::string QapiFieldType::toString(int verbosity) const {
    if (verbosity <= 0) return m_elementName;
    qa_elem_t* elem = qa_elem_new(m_elementName);
    if (elem == nullptr) return m_elementName;
    writeFields(elem, true);
    char* text = qa_elem_sprintf(elem);
    std::string out = text != nullptr ? text : m_elementName;
    qa_free(text);
    qa_elem_free(elem);
    return out;
}

namespace qapifield {

void putText(qa_elem_t* parent, const char* name, const std::string& value, bool secret,
             bool forTrace) {
    qa_child_add_string(parent, name, secret && forTrace ? "********" : value.c_str());
}

void putInt32(qa_elem_t* parent, const char* name, int32_t value) {
    qa_child_add_int(parent, name, value);
}

void putInt64(qa_elem_t* parent, const char* name, int64_t value) {
    qa_child_add_int64(parent, name, value);
}

void putBool(qa_elem_t* parent, const char* name, bool value) {
    qa_child_add_bool(parent, name, value ? 1 : 0);
}

void putTextList(qa_elem_t* parent, const char* name, const char* itemName,
                 const std::vector<std::string>& items) {
    qa_elem_t* list = qa_elem_new(name);
    if (list == nullptr) return;
    for (const std::string& item : items) qa_child_add_string(list, itemName, item.c_str());
    addChild(parent, list);
}

void putRecord(qa_elem_t* parent, const char* name, const QapiFieldType& record, bool forTrace) {
    qa_elem_t* outer = qa_elem_new(name);
    if (outer == nullptr) return;
    qa_elem_t* inner = qa_elem_new(record.elementName());
    if (inner != nullptr) {
        record.writeFields(inner, forTrace);
        addChild(outer, inner);
    }
    addChild(parent, outer);
}

bool readText(qa_elem_t* elem, const char* name, QapiValue<std::string>& out) {
    out.reset();
    const char* text = qa_child_get_string(elem, name);
    if (text == nullptr) return false;
    out.set(text);
    return true;
}

bool readInt32(qa_elem_t* elem, const char* name, QapiValue<int32_t>& out) {
    out.reset();
    long long v = 0;
    if (!parseInt(qa_child_get_string(elem, name), v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out.set(static_cast<int32_t>(v));
    return true;
}

bool readInt64(qa_elem_t* elem, const char* name, QapiValue<int64_t>& out) {
    out.reset();
    long long v = 0;
    if (!parseInt(qa_child_get_string(elem, name), v)) return false;
    out.set(static_cast<int64_t>(v));
    return true;
}

bool readBool(qa_elem_t* elem, const char* name, QapiValue<bool>& out) {
    out.reset();
    const char* text = qa_child_get_string(elem, name);
    if (text == nullptr) return false;
    if (std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0) {
        out.set(true);
    } else if (std::strcmp(text, "false") == 0 || std::strcmp(text, "0") == 0) {
        out.set(false);
    }
    return out.present;
}

bool readTextList(qa_elem_t* elem, const char* name, const char* itemName,
                  QapiList<std::string>& out) {
    out.reset();
    qa_elem_t* list = listElement(elem, name);
    if (list == nullptr) return false;
    out.present = true;
    qa_elem_iter_t it = qa_child_iterator(list);
    while (qa_elem_t* child = qa_iterator_next(&it)) {
        if (isNamed(child, itemName)) out.items.emplace_back(ownText(child));
    }
    return true;
}

qa_elem_t* recordElement(qa_elem_t* elem, const char* name, const char* typeName) {
    return qa_elem_child(qa_elem_child(elem, name), typeName);
}

qa_elem_t* listElement(qa_elem_t* elem, const char* name) {
    return qa_elem_child(elem, name);
}

bool isNamed(qa_elem_t* elem, const char* name) {
    return elem != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node(elem)->name), name) == 0;
}

}  // namespace qapifield
