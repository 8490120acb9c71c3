// Element trees of the storage-API client, kept as libxml2 nodes that belong to no document,
// and the XML texts they travel as.
//
// A reply comes from the network, so reading one is bounded: its markup is counted before the
// parser sees it (the parser checks attribute names against each other pairwise, so thousands
// of attributes on one element take minutes, and every node costs some hundred bytes), and the
// parse stops at the call's deadline. Whatever libxml2 would print on standard error while we
// use it goes to the library's trace hook instead.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/tree.h>
#include <libxml/entities.h>

#include "platform/qapi/qapi.h"
#include "platform/qapi/wire.h"

namespace {

xmlNode* N(qa_elem_t* e) {
    return reinterpret_cast<xmlNode*>(e);
}
qa_elem_t* E(xmlNode* n) {
    return reinterpret_cast<qa_elem_t*>(n);
}
const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}
const char* C(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

// Markup of one reply: far above any real reply (a results element carries three attributes;
// a listing of ten thousand LUNs is some 300,000 elements), low enough that the parser's
// pairwise attribute check stays cheap and one reply's tree stays well below a gigabyte.
constexpr std::size_t kMaxAttributesPerElement = 100;
constexpr std::size_t kMaxNodesPerReply = 2000000;  // elements, attributes, comments, PIs
// Calls never nest more than a few levels; the parser on the other side refuses documents
// deeper than 256 levels, and the qapi wrapper takes one of them.
constexpr std::size_t kMaxRequestDepth = 200;
// The clock is read once per this many bytes scanned or elements parsed.
constexpr std::size_t kClockEveryBytes = 1 << 20;
constexpr std::size_t kClockEveryElements = 4096;
// A hostile reply can make the parser complain for every element; a few lines tell enough.
constexpr int kMaxTracedMessages = 16;

std::atomic<qa_trace_hook_t> g_traceHook{nullptr};

void trace(const std::string& line) {
    if (qa_trace_hook_t hook = g_traceHook.load(std::memory_order_acquire)) hook(line.c_str());
}

// While one exists, libxml2's messages on this thread go to the trace hook (one line each, at
// most kMaxTracedMessages) instead of standard error; the handlers in place before come back
// when it ends, so other users of libxml2 in the process keep theirs.
class XmlMessagesToTrace {
  public:
    XmlMessagesToTrace()
        : generic_(xmlGenericError),
          genericCtx_(xmlGenericErrorContext),
          structured_(xmlStructuredError),
          structuredCtx_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(this, &XmlMessagesToTrace::onGeneric);
        xmlSetStructuredErrorFunc(this, &XmlMessagesToTrace::onStructured);
    }
    ~XmlMessagesToTrace() {
        if (!pending_.empty()) emit(pending_);
        if (dropped_ > 0)
            trace("qapi: libxml2: " + std::to_string(dropped_) + " more messages not traced");
        xmlSetGenericErrorFunc(genericCtx_, generic_);
        xmlSetStructuredErrorFunc(structuredCtx_, structured_);
    }
    XmlMessagesToTrace(const XmlMessagesToTrace&) = delete;
    XmlMessagesToTrace& operator=(const XmlMessagesToTrace&) = delete;

  private:
    static void onGeneric(void* ctx, const char* fmt, ...) {
        auto* self = static_cast<XmlMessagesToTrace*>(ctx);
        char buf[1024];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        // The generic channel gets a line in pieces.
        self->pending_ += buf;
        std::size_t nl;
        while ((nl = self->pending_.find('\n')) != std::string::npos) {
            std::string line = self->pending_.substr(0, nl);
            self->pending_.erase(0, nl + 1);
            self->emit(line);
        }
        if (self->pending_.size() > 4096) {
            self->emit(self->pending_);
            self->pending_.clear();
        }
    }
    static void onStructured(void* ctx, xmlErrorPtr err) {
        auto* self = static_cast<XmlMessagesToTrace*>(ctx);
        if (!err) return;
        std::string line = err->message ? err->message : "(no text)";
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        if (err->line > 0) line += " (line " + std::to_string(err->line) + ")";
        self->emit(line);
    }
    void emit(const std::string& line) {
        if (line.empty()) return;
        if (++count_ > kMaxTracedMessages) {
            ++dropped_;
            return;
        }
        // The text may hold bytes of a peer's reply; the trace gets readable text only.
        std::string clean;
        for (unsigned char c : line.substr(0, 512)) clean += (c < 0x20 || c >= 0x7f) ? '?' : c;
        trace("qapi: libxml2: " + clean);
    }

    xmlGenericErrorFunc generic_;
    void* genericCtx_;
    xmlStructuredErrorFunc structured_;
    void* structuredCtx_;
    std::string pending_;
    int count_ = 0;
    int dropped_ = 0;
};

using Deadline = std::chrono::steady_clock::time_point;

bool past(Deadline deadline) {
    return deadline != Deadline::max() && std::chrono::steady_clock::now() >= deadline;
}

enum class Scan { Ok, TooMuch, DocType, TimedOut };

// Counts the markup of a document without parsing it: start tags, the attributes in them
// (one "=" outside quotes each), comments and processing instructions. A text that is not
// well-formed may be counted loosely; the parser refuses it afterwards anyway.
Scan scanMarkup(const char* data, std::size_t len, Deadline deadline) {
    const char* p = data;
    const char* end = data + len;
    std::size_t nodes = 0;
    std::size_t nextClock = kClockEveryBytes;
    auto find = [&](const char* from, const char* what) -> const char* {
        auto* hit = static_cast<const char*>(
            memmem(from, static_cast<std::size_t>(end - from), what, std::strlen(what)));
        return hit ? hit + std::strlen(what) : end;
    };
    while (p < end) {
        if (static_cast<std::size_t>(p - data) >= nextClock) {
            if (past(deadline)) return Scan::TimedOut;
            nextClock = static_cast<std::size_t>(p - data) + kClockEveryBytes;
        }
        auto* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!lt || lt + 1 >= end) break;
        p = lt + 1;
        if (*p == '/') {
            p = find(p, ">");
            continue;
        }
        if (*p == '?' || *p == '!') {
            bool comment = end - p >= 3 && std::memcmp(p, "!--", 3) == 0;
            bool cdata = end - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0;
            // Our messages never declare a document type; refusing it before the parser
            // runs keeps entity tricks out altogether.
            if (*p == '!' && !comment && !cdata) return Scan::DocType;
            if (!cdata && ++nodes > kMaxNodesPerReply) return Scan::TooMuch;
            p = find(p, *p == '?' ? "?>" : comment ? "-->" : "]]>");
            continue;
        }
        if (++nodes > kMaxNodesPerReply) return Scan::TooMuch;
        std::size_t attrs = 0;
        while (p < end && *p != '>') {
            if (*p == '"' || *p == '\'') {
                auto* q = static_cast<const char*>(
                    std::memchr(p + 1, *p, static_cast<std::size_t>(end - p - 1)));
                p = q ? q + 1 : end;
                continue;
            }
            if (*p == '=' && (++attrs > kMaxAttributesPerElement || ++nodes > kMaxNodesPerReply))
                return Scan::TooMuch;
            ++p;
        }
    }
    return Scan::Ok;
}

// The parse of one reply, watched through the parser's element callback.
struct ParseWatch {
    Deadline deadline = Deadline::max();
    startElementNsSAX2Func next = nullptr;
    std::size_t elements = 0;
    bool timedOut = false;
};
thread_local ParseWatch* t_watch = nullptr;

void watchedStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                         const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                         int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
    ParseWatch* w = t_watch;
    w->next(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
            attributes);
    if (++w->elements % kClockEveryElements == 0 && past(w->deadline)) {
        w->timedOut = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    }
}

// Handed out when not even a small failed response can be allocated, so that a response is
// never NULL. It is shared, so freeing it does nothing and nothing may be added to it.
xmlNode* outOfMemoryResponse() {
    static xmlNode* node = [] {
        xmlNode* n = xmlNewNode(nullptr, X("results"));
        if (n) {
            xmlNewProp(n, X("status"), X("failed"));
            xmlNewProp(n, X("errno"), X("13001"));
            xmlNewProp(n, X("reason"), X("out of memory in the storage-API client"));
        }
        return n;
    }();
    return node;
}

bool isShared(xmlNode* n) {
    return n != nullptr && n == outOfMemoryResponse();
}

xmlNode* firstElement(xmlNode* n) {
    while (n && n->type != XML_ELEMENT_NODE) n = n->next;
    return n;
}

xmlNode* findChild(qa_elem_t* elem, const char* name) {
    if (!elem || !name) return nullptr;
    for (xmlNode* c = firstElement(N(elem)->children); c; c = firstElement(c->next)) {
        if (xmlStrEqual(c->name, X(name))) return c;
    }
    return nullptr;
}

// Text of a leaf element: its one text node, or "" when it has none.
const char* leafText(xmlNode* n) {
    for (xmlNode* t = n->children; t; t = t->next) {
        if (t->type == XML_TEXT_NODE) return t->content ? C(t->content) : "";
    }
    return "";
}

int addLeaf(qa_elem_t* elem, const char* name, const char* value) {
    if (!elem || !name || isShared(N(elem))) return -1;
    return xmlNewTextChild(N(elem), nullptr, X(name), X(value ? value : "")) ? 0 : -1;
}

bool trimmedSpan(const char* text, const char** b, const char** e) {
    if (!text) return false;
    const char* s = text;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    const char* t = s + std::strlen(s);
    while (t > s && (t[-1] == ' ' || t[-1] == '\t' || t[-1] == '\n' || t[-1] == '\r')) --t;
    *b = s;
    *e = t;
    return t > s;
}

// A decimal integer, optionally signed and surrounded by blanks; false for anything else.
bool parseInt64(const char* text, long long& out) {
    const char *b, *e;
    if (!trimmedSpan(text, &b, &e)) return false;
    std::string digits(b, e);
    if (digits.find_first_of(" \t\r\n") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(digits.c_str(), &end, 10);
    if (errno == ERANGE || end == digits.c_str() || *end != '\0') return false;
    out = v;
    return true;
}

// An attribute's value as a pointer owned by the element. The attributes read here are made
// by makeFailure or reset by parseReplyBody, so each is one plain text node.
const char* attrText(xmlNode* n, const char* name) {
    xmlAttr* a = xmlHasProp(n, X(name));
    if (!a) return nullptr;
    if (a->children && a->children->type == XML_TEXT_NODE && !a->children->next)
        return a->children->content ? C(a->children->content) : "";
    return "";
}

void resetAttr(xmlNode* n, const char* name, const char* value) {
    xmlUnsetProp(n, X(name));
    if (value) xmlNewProp(n, X(name), X(value));
}

// Leaves a parsed tree the way the builders make trees: no comments or processing
// instructions, no layout blanks between elements, and one text node per leaf.
void normalize(xmlNode* n) {
    bool hasElement = false;
    for (xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) hasElement = true;
    xmlNode* c = n->children;
    while (c) {
        xmlNode* next = c->next;
        bool drop = c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE ||
                    (hasElement && c->type == XML_TEXT_NODE && xmlIsBlankNode(c));
        if (drop) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            normalize(c);
        }
        c = next;
    }
    if (!hasElement && n->children && (n->children->next || n->children->type != XML_TEXT_NODE)) {
        xmlChar* all = xmlNodeGetContent(n);
        xmlNodeSetContent(n, nullptr);
        if (all) {
            xmlAddChild(n, xmlNewText(all));
            xmlFree(all);
        }
    }
}

// Whether an element of the tree, or one of its attributes, is in a namespace or declares one.
// The wire format has none: "<q:qapi xmlns:q=...>" or "q:status" would otherwise be read by
// their local names and taken for the reply's own elements and results.
bool usesNamespaces(xmlNode* n) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns || n->nsDef) return true;
        for (xmlAttr* a = n->properties; a; a = a->next)
            if (a->ns) return true;
        if (usesNamespaces(n->children)) return true;
    }
    return false;
}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOCDATA |
                              XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

enum class Read { Ok, Malformed, TooMuch, TimedOut };

// Parses a whole document; nothing when it is not well-formed, declares a document type (our
// messages never carry one, and refusing it keeps entity tricks out), holds more markup than
// the limits above, or is still being read at the deadline.
Read readDoc(const char* data, std::size_t len, xmlDoc** out, Deadline deadline = Deadline::max()) {
    // The parser's own start-up is not safe to race; the first caller of any thread does it.
    static const bool parserReady = (xmlInitParser(), true);
    (void)parserReady;
    *out = nullptr;
    if (!data || len > static_cast<std::size_t>(INT_MAX)) return Read::TooMuch;
    switch (scanMarkup(data, len, deadline)) {
        case Scan::Ok:
            break;
        case Scan::DocType:
            return Read::Malformed;
        case Scan::TooMuch:
            return Read::TooMuch;
        case Scan::TimedOut:
            return Read::TimedOut;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw std::bad_alloc();
    ParseWatch watch;
    watch.deadline = deadline;
    watch.next = ctxt->sax->startElementNs;
    ctxt->sax->startElementNs = watchedStartElement;
    t_watch = &watch;
    xmlDoc* doc =
        xmlCtxtReadMemory(ctxt, data, static_cast<int>(len), nullptr, nullptr, kParseOptions);
    t_watch = nullptr;
    xmlFreeParserCtxt(ctxt);
    if (watch.timedOut) {
        if (doc) xmlFreeDoc(doc);
        return Read::TimedOut;
    }
    if (!doc) return Read::Malformed;
    if (doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        return Read::Malformed;
    }
    *out = doc;
    return Read::Ok;
}

// Takes one element out of its document, so that it lives on alone like a built tree.
xmlNode* detach(xmlDoc* doc, xmlNode* n) {
    xmlUnlinkNode(n);
    xmlSetTreeDoc(n, nullptr);
    xmlFreeDoc(doc);
    normalize(n);
    return n;
}

bool validNode(xmlNode* n, std::string& why) {
    if (!n->name || xmlValidateName(n->name, 0) != 0 || !qapi::isXmlText(C(n->name))) {
        why = "element name is not a valid XML name";
        return false;
    }
    for (xmlAttr* a = n->properties; a; a = a->next) {
        if (!a->name || xmlValidateName(a->name, 0) != 0) {
            why = "attribute name is not a valid XML name";
            return false;
        }
        for (xmlNode* t = a->children; t; t = t->next) {
            if (t->content && !qapi::isXmlText(C(t->content))) {
                why = std::string("value of ") + C(n->name) + " holds bytes XML cannot carry";
                return false;
            }
        }
    }
    for (xmlNode* c = n->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE && c->content && !qapi::isXmlText(C(c->content))) {
            why = std::string("text of ") + C(n->name) +
                  " is not UTF-8 or holds a character XML cannot carry";
            return false;
        }
    }
    return true;
}

// Walks the caller's tree in document order without recursion: a tree can be as deep as
// memory allows, and each level would otherwise take a stack frame.
bool validTree(xmlNode* root, std::string& why) {
    std::size_t depth = 1;
    xmlNode* n = root;
    while (n) {
        if (!validNode(n, why)) return false;
        xmlNode* child = firstElement(n->children);
        if (child) {
            if (++depth > kMaxRequestDepth) {
                why = "elements nest deeper than " + std::to_string(kMaxRequestDepth) + " levels";
                return false;
            }
            n = child;
            continue;
        }
        // Up until a level has a next element.
        while (n != root && !firstElement(n->next)) {
            n = n->parent;
            --depth;
        }
        n = n == root ? nullptr : firstElement(n->next);
    }
    return true;
}

std::string dump(xmlNode* n) {
    XmlMessagesToTrace messages;
    std::string out;
    xmlBuffer* buf = xmlBufferCreate();
    if (!buf) throw std::bad_alloc();
    if (xmlNodeDump(buf, nullptr, n, 0, 0) >= 0) out.assign(C(xmlBufferContent(buf)));
    xmlBufferFree(buf);
    return out;
}

}  // namespace

namespace qapi {

bool isXmlText(const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned cp;
        int len;
        if (*p < 0x80) {
            cp = *p;
            len = 1;
        } else if ((*p & 0xe0) == 0xc0) {
            cp = *p & 0x1f;
            len = 2;
        } else if ((*p & 0xf0) == 0xe0) {
            cp = *p & 0x0f;
            len = 3;
        } else if ((*p & 0xf8) == 0xf0) {
            cp = *p & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (end - p < len) return false;
        for (int i = 1; i < len; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3f);
        }
        static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len]) return false;  // overlong form
        bool ok = cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp <= 0xd7ff) ||
                  (cp >= 0xe000 && cp <= 0xfffd) || (cp >= 0x10000 && cp <= 0x10ffff);
        if (!ok) return false;
        p += len;
    }
    return true;
}

qa_elem_t* makeFailure(long err, const std::string& reason) {
    xmlNode* n = xmlNewNode(nullptr, X("results"));
    if (!n) return E(outOfMemoryResponse());
    std::string num = std::to_string(err);
    // A reason that XML could not carry (it never comes from us) is replaced, not dropped.
    const std::string& text = isXmlText(reason) ? reason : std::string("unreadable reason");
    if (!xmlNewProp(n, X("status"), X("failed")) || !xmlNewProp(n, X("errno"), X(num.c_str())) ||
        !xmlNewProp(n, X("reason"), X(text.c_str()))) {
        xmlFreeNode(n);
        return E(outOfMemoryResponse());
    }
    return E(n);
}

qa_elem_t* parseReplyBody(const char* data, std::size_t len, Deadline deadline) {
    XmlMessagesToTrace messages;
    xmlDoc* doc = nullptr;
    switch (readDoc(data, len, &doc, deadline)) {
        case Read::Ok:
            break;
        case Read::Malformed:
            return makeFailure(QA_ERRNO_MALFORMED_REPLY,
                               "malformed reply: not a well-formed XML document");
        case Read::TooMuch:
            return makeFailure(QA_ERRNO_MALFORMED_REPLY,
                               "malformed reply: more than " +
                                   std::to_string(kMaxAttributesPerElement) +
                                   " attributes on one element or " +
                                   std::to_string(kMaxNodesPerReply) + " nodes in the reply");
        case Read::TimedOut:
            return makeFailure(QA_ERRNO_TIMED_OUT,
                               "reading the reply took longer than the time-out of the call");
    }
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* results = nullptr;
    if (usesNamespaces(root)) {
        xmlFreeDoc(doc);
        return makeFailure(QA_ERRNO_MALFORMED_REPLY,
                           "malformed reply: an element or attribute in a namespace");
    }
    if (xmlStrEqual(root->name, X("qapi"))) {
        for (xmlNode* c = firstElement(root->children); c; c = firstElement(c->next)) {
            if (xmlStrEqual(c->name, X("results"))) {
                results = c;
                break;
            }
        }
    }
    if (!results) {
        xmlFreeDoc(doc);
        return makeFailure(QA_ERRNO_MALFORMED_REPLY, "malformed reply: no qapi results element");
    }
    xmlChar* status = xmlGetProp(results, X("status"));
    xmlChar* err = xmlGetProp(results, X("errno"));
    xmlChar* reason = xmlGetProp(results, X("reason"));
    std::string problem;
    long long num = 0;
    bool failed = status && xmlStrEqual(status, X("failed"));
    if (!status || (!failed && !xmlStrEqual(status, X("passed")))) {
        problem = "malformed reply: results status is neither passed nor failed";
    } else if (failed && err && !parseInt64(C(err), num)) {
        problem = "malformed reply: errno is not a number";
    }
    if (problem.empty()) {
        std::string numText = std::to_string(failed ? num : 0);
        resetAttr(results, "status", failed ? "failed" : "passed");
        resetAttr(results, "errno", failed && err ? numText.c_str() : nullptr);
        resetAttr(results, "reason", reason ? C(reason) : nullptr);
    }
    xmlFree(status);
    xmlFree(err);
    xmlFree(reason);
    if (!problem.empty()) {
        xmlFreeDoc(doc);
        return makeFailure(QA_ERRNO_MALFORMED_REPLY, problem);
    }
    return E(detach(doc, results));
}

bool buildRequestBody(qa_elem_t* call, int major, int minor, const std::string& enclave,
                      std::string& body, std::string& why) {
    std::size_t callAt = 0, callLength = 0;
    return buildRequestBody(call, major, minor, enclave, body, why, callAt, callLength);
}

bool buildRequestBody(qa_elem_t* call, int major, int minor, const std::string& enclave,
                      std::string& body, std::string& why, std::size_t& callAt,
                      std::size_t& callLength) {
    if (!call) {
        why = "no request element";
        return false;
    }
    if (!validTree(N(call), why)) return false;
    if (!isXmlText(enclave)) {
        why = "enclave name is not valid text";
        return false;
    }
    body = "<qapi version=\"" + std::to_string(major) + "." + std::to_string(minor) + "\"";
    if (!enclave.empty()) {
        xmlChar* esc = xmlEncodeSpecialChars(nullptr, X(enclave.c_str()));
        if (!esc) throw std::bad_alloc();
        body += " enclave=\"";
        body += C(esc);
        body += "\"";
        xmlFree(esc);
    }
    body += ">";
    callAt = body.size();
    body += dump(N(call));
    callLength = body.size() - callAt;
    body += "</qapi>";
    return true;
}

}  // namespace qapi

extern "C" {

void qa_set_trace_hook(qa_trace_hook_t hook) {
    g_traceHook.store(hook, std::memory_order_release);
}

qa_elem_t* qa_elem_new(const char* name) {
    if (!name) return nullptr;
    return E(xmlNewNode(nullptr, X(name)));
}

void qa_elem_free(qa_elem_t* elem) {
    if (!elem || isShared(N(elem))) return;
    // Freeing a child that still hangs in a tree would leave the parent pointing at freed
    // memory; take it out first.
    if (N(elem)->parent) xmlUnlinkNode(N(elem));
    xmlFreeNode(N(elem));
}

int qa_child_add_string(qa_elem_t* elem, const char* name, const char* value) {
    return addLeaf(elem, name, value);
}

int qa_child_add_int(qa_elem_t* elem, const char* name, int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return addLeaf(elem, name, buf);
}

int qa_child_add_int64(qa_elem_t* elem, const char* name, int64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    return addLeaf(elem, name, buf);
}

int qa_child_add_bool(qa_elem_t* elem, const char* name, int value) {
    return addLeaf(elem, name, value ? "true" : "false");
}

int qa_child_add(qa_elem_t* parent, qa_elem_t* child) {
    if (!parent || !child || isShared(N(parent)) || isShared(N(child))) return -1;
    if (N(child)->parent || N(child)->type != XML_ELEMENT_NODE) return -1;
    for (xmlNode* p = N(parent); p; p = p->parent) {
        if (p == N(child)) return -1;
    }
    return xmlAddChild(N(parent), N(child)) ? 0 : -1;
}

qa_elem_t* qa_elem_child(qa_elem_t* elem, const char* name) {
    return E(findChild(elem, name));
}

const char* qa_child_get_string(qa_elem_t* elem, const char* name) {
    xmlNode* c = findChild(elem, name);
    return c ? leafText(c) : nullptr;
}

int qa_child_get_int(qa_elem_t* elem, const char* name, int def) {
    xmlNode* c = findChild(elem, name);
    long long v;
    if (!c || !parseInt64(leafText(c), v) || v < INT_MIN || v > INT_MAX) return def;
    return static_cast<int>(v);
}

int64_t qa_child_get_int64(qa_elem_t* elem, const char* name, int64_t def) {
    xmlNode* c = findChild(elem, name);
    long long v;
    if (!c || !parseInt64(leafText(c), v)) return def;
    return static_cast<int64_t>(v);
}

int qa_child_get_bool(qa_elem_t* elem, const char* name, int def) {
    xmlNode* c = findChild(elem, name);
    const char *b, *e;
    if (!c || !trimmedSpan(leafText(c), &b, &e)) return def;
    std::string v(b, e);
    if (v == "1" || strcasecmp(v.c_str(), "true") == 0) return 1;
    if (v == "0" || strcasecmp(v.c_str(), "false") == 0) return 0;
    return def;
}

qa_elem_iter_t qa_child_iterator(qa_elem_t* elem) {
    qa_elem_iter_t it;
    it.next = elem ? firstElement(N(elem)->children) : nullptr;
    return it;
}

qa_elem_t* qa_iterator_next(qa_elem_iter_t* iter) {
    if (!iter || !iter->next) return nullptr;
    xmlNode* cur = static_cast<xmlNode*>(iter->next);
    iter->next = firstElement(cur->next);
    return E(cur);
}

char* qa_elem_sprintf(qa_elem_t* elem) {
    if (!elem) return nullptr;
    try {
        return strdup(dump(N(elem)).c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void qa_free(void* p) {
    std::free(p);
}

qa_elem_t* qa_qapi_get_elem_from_raw_xmlinput(const char* text) {
    if (!text) return nullptr;
    XmlMessagesToTrace messages;
    xmlDoc* doc = nullptr;
    if (readDoc(text, std::strlen(text), &doc) != Read::Ok) return nullptr;
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* call = root;
    if (xmlStrEqual(root->name, X("qapi"))) {
        call = firstElement(root->children);
        if (!call) {
            xmlFreeDoc(doc);
            return nullptr;
        }
    }
    return E(detach(doc, call));
}

int qa_results_status(qa_elem_t* response) {
    if (!response) return 0;
    const char* s = attrText(N(response), "status");
    return s && std::strcmp(s, "passed") == 0 ? 1 : 0;
}

long qa_results_errno(qa_elem_t* response) {
    if (!response || qa_results_status(response)) return 0;
    long long v = 0;
    const char* s = attrText(N(response), "errno");
    if (!s || !parseInt64(s, v) || v < LONG_MIN || v > LONG_MAX) return 0;
    return static_cast<long>(v);
}

const char* qa_results_reason(qa_elem_t* response) {
    return response ? attrText(N(response), "reason") : nullptr;
}

}  // extern "C"
