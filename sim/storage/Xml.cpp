#include "sim/storage/Xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace storagesim {

const Elem* Elem::child(const std::string& n) const {
    for (const auto& c : children)
        if (c.name == n) return &c;
    return nullptr;
}

Elem* Elem::child(const std::string& n) {
    for (auto& c : children)
        if (c.name == n) return &c;
    return nullptr;
}

std::optional<std::string> Elem::childText(const std::string& n) const {
    const Elem* c = child(n);
    if (!c) return std::nullopt;
    return c->text;
}

Elem& Elem::add(Elem e) {
    children.push_back(std::move(e));
    return children.back();
}

namespace {

Elem convert(xmlNode* node) {
    Elem e(reinterpret_cast<const char*>(node->name));
    for (xmlAttr* a = node->properties; a; a = a->next) {
        // Attributes are kept as leading children named "@attr" so the envelope can be read.
        xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
        e.children.emplace_back("@" + std::string(reinterpret_cast<const char*>(a->name)),
                                v ? reinterpret_cast<const char*>(v) : "");
        xmlFree(v);
    }
    bool hasElements = false;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) hasElements = true;
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            e.children.push_back(convert(c));
        } else if (!hasElements &&
                   (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)) {
            e.text += reinterpret_cast<const char*>(c->content);
        }
    }
    return e;
}

}  // namespace

std::optional<Elem> parseXml(const std::string& text, std::string* error) {
    xmlDoc* doc = xmlReadMemory(
        text.data(), static_cast<int>(text.size()), "request.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        if (error) {
            const xmlError* err = xmlGetLastError();
            *error = err && err->message ? err->message : "malformed XML";
            while (!error->empty() && error->back() == '\n') error->pop_back();
        }
        return std::nullopt;
    }
    xmlNode* root = xmlDocGetRootElement(doc);
    std::optional<Elem> out;
    if (root) out = convert(root);
    xmlFreeDoc(doc);
    if (!out && error) *error = "empty document";
    return out;
}

std::string xmlEscape(const std::string& s) {
    std::string o;
    o.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&':
                o += "&amp;";
                break;
            case '<':
                o += "&lt;";
                break;
            case '>':
                o += "&gt;";
                break;
            case '"':
                o += "&quot;";
                break;
            case '\'':
                o += "&apos;";
                break;
            case '\r':  // a parser would read a plain carriage return as a newline
                o += "&#13;";
                break;
            default:
                o += c;
        }
    }
    return o;
}

static void write(const Elem& e, std::string& o) {
    o += '<';
    o += e.name;
    bool hasElements = false;
    for (const auto& c : e.children) {
        if (!c.name.empty() && c.name[0] == '@') {
            o += ' ';
            o += c.name.substr(1);
            o += "=\"";
            o += xmlEscape(c.text);
            o += '"';
        } else {
            hasElements = true;
        }
    }
    if (!hasElements && e.text.empty()) {
        o += "/>";
        return;
    }
    o += '>';
    if (hasElements) {
        for (const auto& c : e.children)
            if (c.name.empty() || c.name[0] != '@') write(c, o);
    } else {
        o += xmlEscape(e.text);
    }
    o += "</";
    o += e.name;
    o += '>';
}

std::string toXml(const Elem& e) {
    std::string o;
    write(e, o);
    return o;
}

}  // namespace storagesim
