/*
 * Turns XML text into a tree of Elem values and such a tree back into text. Reading lets libxml2
 * build its document, copies it recursively into Elems and frees it, so no pointer into the
 * library outlives the call. Both directions share two conventions: an attribute is a child whose
 * name starts with '@', and an element carries either child elements or text. On output, text and
 * attribute values pass through the same escaping.
 */
#include "sim/storage/Xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>

namespace storagesim {

const Elem* Elem::child(const std::string& n) const {
    for (const auto& c : children)
        if (c.name == n) return &c;
    return nullptr;
}

// The pointer leads into the children vector, so adding a child to this element may invalidate it.
Elem* Elem::child(const std::string& n) {
    for (auto& c : children)
        if (c.name == n) return &c;
    return nullptr;
}

// Tells an absent child from an empty one: a missing element gives nullopt, while an element
// without text gives an empty string.
std::optional<std::string> Elem::childText(const std::string& n) const {
    const Elem* c = child(n);
    if (!c) return std::nullopt;
    return c->text;
}

// Returns the stored element, so calls can be chained to fill nested ones. The next add to the
// same parent may move its children, so finish with a reference before adding a sibling.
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
        // An attribute with an empty value can come back as a null pointer and is stored as an
        // empty string.
        e.children.emplace_back("@" + std::string(reinterpret_cast<const char*>(a->name)),
                                v ? reinterpret_cast<const char*>(v) : "");
        xmlFree(v);
    }
    // Text beside child elements is dropped, which also discards indentation. This has to be known
    // before the second pass, because text may precede the first element.
    bool hasElements = false;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) hasElements = true;
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            e.children.push_back(convert(c));
        } else if (!hasElements &&
                   (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)) {
            // Appends, since one value may be split over several text and CDATA nodes.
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
            // The library's messages end in a newline, which is trimmed so the text can be quoted
            // within a line.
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

// Length of the UTF-8 sequence at s[i] when it is a character XML 1.0 may carry, else 0.
static size_t xmlCharLength(const std::string& s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' ? 1 : 0;
    // C0 and C1 could only begin overlong forms, and F5 and above would exceed U+10FFFF, so none
    // of them starts a sequence.
    size_t n = b >= 0xC2 && b <= 0xDF   ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF4 ? 4
                                        : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. E2 82 AC starts
    // with 2, then becomes 82 and finally 20AC in hex.
    uint32_t cp = b & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // E0 80 AF would decode to 2F, which fits in one byte, and is rejected as overlong. The next
    // test excludes surrogates, U+FFFE and U+FFFF.
    bool shortest = n == 2 || (n == 3 && cp >= 0x800) || (n == 4 && cp >= 0x10000);
    bool allowed =
        (cp < 0xD800 || (cp > 0xDFFF && cp < 0xFFFE)) || (cp >= 0x10000 && cp <= 0x10FFFF);
    return shortest && allowed ? n : 0;
}

std::string xmlEscape(const std::string& s) {
    std::string o;
    o.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Texts that quote outside bytes (a parser's message about a malformed request) may
        // hold bytes no XML document can: each becomes U+FFFD, so the answer stays readable.
        size_t n = xmlCharLength(s, i);
        if (n == 0) {
            o += "\xEF\xBF\xBD";
            continue;
        }
        if (n > 1) {
            o.append(s, i, n);
            // The loop's own increment steps over the last byte.
            i += n - 1;
            continue;
        }
        char c = s[i];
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
    // Attributes alone still allow the short form.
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
