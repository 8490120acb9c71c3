// Well-formedness and bounds of a daemon request's text (see request_xml_check.h).
#include "sbl/daemon/request_xml_check.h"

#include <string.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <new>

#include "common/utf8_stream.h"

namespace {

const char* const kEnvelope11 = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kEnvelope12 = "http://www.w3.org/2003/05/soap-envelope";

// libxml2 reads the body's encoding from its first four bytes.
constexpr size_t kEncodingBytes = 4;

// Nothing is taken from outside the body, nothing is printed: every message of libxml2 goes to
// the check's own handler. The runtime reads the body as UTF-8 whatever its XML declaration
// names, and so does the check: a body declared in Latin-1 that holds a Latin-1 letter is not
// what the runtime would read.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;

// What libxml2 is given in place of a byte that is no UTF-8: bytes it refuses wherever they
// stand, four so that it reports them at once (it takes a faulty sequence within the last three
// bytes it holds for a character cut by the end of a piece, and waits).
const char kNotUtf8[] = "\xff\xff\xff\xff";
constexpr size_t kNotUtf8Bytes = sizeof kNotUtf8 - 1;

struct ParserFree {
    void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// The attributes of each start tag, counted as the bytes come, so that libxml2 is never given a
// tag above the bound (it compares each attribute with all the others of its element). In a
// well-formed text an "=" outside a quoted value of a start tag is an attribute's; what a
// malformed text makes of the count does not matter, libxml2 refuses that text anyway.
class AttributeCount {
  public:
    explicit AttributeCount(size_t max) : max_(max) {}

    // The length of the first `length` bytes that keep every tag within the bound: `length`
    // when all do, else where the first attribute above the bound begins to be given a value.
    size_t within(const char* data, size_t length) {
        for (size_t i = 0; i < length; ++i)
            if (!step(data[i])) return i;
        return length;
    }

  private:
    enum class State { Text, Open, StartTag, Quoted, EndTag, Bang, Comment, CData, Decl, PI };

    bool step(char c) {
        switch (state_) {
            case State::Text:
                if (c == '<') state_ = State::Open;
                break;
            case State::Open:
                tail_ = 0;
                if (c == '/') {
                    state_ = State::EndTag;
                } else if (c == '?') {
                    state_ = State::PI;
                } else if (c == '!') {
                    bang_.clear();
                    state_ = State::Bang;
                } else {
                    attributes_ = 0;
                    state_ = c == '>' ? State::Text : State::StartTag;
                }
                break;
            case State::StartTag:
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    state_ = State::Quoted;
                } else if (c == '=') {
                    if (++attributes_ > max_) return false;
                } else if (c == '>') {
                    state_ = State::Text;
                }
                break;
            case State::Quoted:
                if (c == quote_) state_ = State::StartTag;
                break;
            case State::EndTag:
                if (c == '>') state_ = State::Text;
                break;
            case State::Bang:
                bang_ += c;
                if (bang_ == "--") {
                    state_ = State::Comment;
                } else if (bang_ == "[CDATA[") {
                    state_ = State::CData;
                } else if (strncmp("[CDATA[", bang_.c_str(), bang_.size()) != 0 &&
                           strncmp("--", bang_.c_str(), bang_.size()) != 0) {
                    depth_ = 0;
                    state_ = State::Decl;
                    for (char d : bang_) step(d);
                }
                break;
            case State::Comment:  // ends with "-->"
                if (c == '>' && tail_ >= 2) state_ = State::Text;
                tail_ = c == '-' ? tail_ + 1 : 0;
                break;
            case State::CData:  // ends with "]]>"
                if (c == '>' && tail_ >= 2) state_ = State::Text;
                tail_ = c == ']' ? tail_ + 1 : 0;
                break;
            case State::PI:  // ends with "?>"
                if (c == '>' && tail_ >= 1) state_ = State::Text;
                tail_ = c == '?' ? 1 : 0;
                break;
            case State::Decl:  // to its ">" outside brackets
                if (c == '[') ++depth_;
                if (c == ']' && depth_ > 0) --depth_;
                if (c == '>' && depth_ == 0) state_ = State::Text;
                break;
        }
        return true;
    }

    size_t max_;
    State state_ = State::Text;
    size_t attributes_ = 0;
    char quote_ = 0;
    int tail_ = 0;
    int depth_ = 0;
    std::string bang_;
};

}  // namespace

struct RequestXmlCheck::Parse {
    Parse(size_t maxAttributes, size_t maxNameBytes)
        : count(maxAttributes), maxAttributes(maxAttributes), maxName(maxNameBytes) {}

    AttributeCount count;
    // libxml2 checks UTF-8 too, but what it says of a faulty sequence depends on where the
    // piece it holds ends, and a verdict must not.
    Utf8Stream utf8;
    size_t maxAttributes;
    size_t maxName;
    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt;
    std::string head;  // the body's first bytes, until its encoding is known
    bool started = false;
    bool finished = false;
    Verdict verdict = Fine;
    std::string encoding;  // of a body refused for it
    int depth = 0;
    int version = 0;
    bool rootSeen = false;
    int error = 0, line = 0, column = 0;

    std::string words;  // of the refusal, made when it is given

    Verdict refuse(Verdict v) {
        if (verdict != Fine) return verdict;
        verdict = v;
        switch (v) {
            case TooManyAttributes:
                words = "Too many attributes on one element";
                break;
            case NotWellFormed:
                words = "The request is not well-formed XML";
                break;
            case NameTooLong:
                words = "A name in the request is longer than " + std::to_string(maxName) +
                        " bytes, the longest the daemon reads";
                break;
            case DocumentType:
                words = "A SOAP request must not declare a document type";
                break;
            case UnsupportedEncoding:
                words =
                    "The request is in " + encoding + "; the daemon reads requests in UTF-8 only";
                break;
            case Fine:
                break;
        }
        return verdict;
    }
    // A refusal made while libxml2 reads: it reads no further.
    void stop(Verdict v) {
        refuse(v);
        xmlStopParser(ctxt.get());
    }
    // The first of libxml2's faults in the text comes before anything the callbacks would say
    // of the element it is about to report.
    bool parserRefused() const { return !ctxt->wellFormed || !ctxt->nsWellFormed; }

    bool nameTooLong(const xmlChar* prefix, const xmlChar* name) const {
        size_t bytes = name ? strlen((const char*)name) : 0;
        if (prefix) bytes += strlen((const char*)prefix) + 1;
        return bytes > maxName;
    }

    static void onStart(void* self, const xmlChar* localname, const xmlChar* prefix,
                        const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                        int nbAttributes, int /*nbDefaulted*/, const xmlChar** attributes) {
        auto* p = static_cast<Parse*>(self);
        if (p->parserRefused()) return p->stop(NotWellFormed);
        if ((size_t)nbNamespaces + (size_t)nbAttributes > p->maxAttributes)
            return p->stop(TooManyAttributes);
        bool tooLong = p->nameTooLong(prefix, localname);
        for (int i = 0; i < nbNamespaces && !tooLong; ++i) {
            const xmlChar* declared = namespaces[2 * i];  // "xmlns:declared", or "xmlns"
            tooLong = declared ? p->nameTooLong(BAD_CAST "xmlns", declared)
                               : p->nameTooLong(nullptr, BAD_CAST "xmlns");
        }
        for (int i = 0; i < nbAttributes && !tooLong; ++i)
            tooLong = p->nameTooLong(attributes[5 * i + 1], attributes[5 * i]);
        if (tooLong) return p->stop(NameTooLong);
        if (p->depth++ == 0 && !p->rootSeen) {
            p->rootSeen = true;
            const char* ns = (const char*)uri;
            p->version = !ns ? 0 : !strcmp(ns, kEnvelope11) ? 1 : !strcmp(ns, kEnvelope12) ? 2 : 0;
        }
    }
    static void onEnd(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        --static_cast<Parse*>(self)->depth;
    }
    static void onDocumentType(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        auto* p = static_cast<Parse*>(self);
        p->stop(p->parserRefused() ? NotWellFormed : DocumentType);
    }
    // Only the first fault is kept, by its number and place.
    static void onError(void* self, xmlErrorPtr e) {
        auto* p = static_cast<Parse*>(self);
        if (!e || e->level < XML_ERR_ERROR || p->error) return;
        p->error = e->code;
        p->line = e->line;
        p->column = e->int2;
    }

    // Whether the body is in an encoding the check reads, known from its first four bytes (or
    // from fewer when the body ended before it had four). One in another encoding than UTF-8 is
    // refused.
    bool encodingRead() {
        if (head.size() >= kEncodingBytes) {
            xmlCharEncoding enc =
                xmlDetectCharEncoding(reinterpret_cast<const xmlChar*>(head.data()), 4);
            if (enc != XML_CHAR_ENCODING_NONE && enc != XML_CHAR_ENCODING_UTF8) {
                const char* name = xmlGetCharEncodingName(enc);
                encoding = name ? name : "an encoding other than UTF-8";
                refuse(UnsupportedEncoding);
                return false;
            }
        }
        return true;
    }

    void makeParser() {
        // The parser's own start-up is not safe to race; the first check of any thread does it.
        static const bool parserReady = (xmlInitParser(), true);
        (void)parserReady;
        static xmlSAXHandler handler = [] {
            xmlSAXHandler h;
            memset(&h, 0, sizeof h);
            h.initialized = XML_SAX2_MAGIC;
            h.startElementNs = onStart;
            h.endElementNs = onEnd;
            h.internalSubset = onDocumentType;
            h.serror = onError;
            return h;
        }();
        ctxt.reset(xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr));
        if (!ctxt) throw std::bad_alloc();
        xmlCtxtUseOptions(ctxt.get(), kParseOptions);
    }

    // The first bytes, kept until the encoding is known, then read like any piece.
    bool start(bool ended) {
        if (started) return verdict == Fine;
        if (head.size() < kEncodingBytes && !ended) return false;
        started = true;
        if (!encodingRead()) return false;
        makeParser();
        std::string first;
        first.swap(head);
        read(first.data(), first.size());
        return verdict == Fine;
    }

    void push(const char* data, size_t length, bool terminate) {
        if (verdict != Fine) return;
        const int rc = xmlParseChunk(ctxt.get(), data, (int)length, terminate ? 1 : 0);
        if (verdict == Fine && (rc != 0 || parserRefused())) refuse(NotWellFormed);
    }

    // A byte that is no UTF-8 ends the text: libxml2 reads what comes before it to its end, so
    // that a fault or a refusal there comes first, and then bytes it refuses in its place, as
    // it would have read the whole text.
    void notUtf8() {
        push(kNotUtf8, kNotUtf8Bytes, true);
        refuse(NotWellFormed);
    }

    // A piece once the parser is made: the bytes that keep every bound go to libxml2, the first
    // that breaks one refuses the text.
    void read(const char* data, size_t length) {
        const size_t attributesWithin = count.within(data, length);
        const size_t utf8Within = utf8.within(data, attributesWithin);
        for (size_t at = 0; at < utf8Within && verdict == Fine;) {
            // Pieces libxml2 takes as an int.
            const size_t piece = std::min(utf8Within - at, size_t(1) << 20);
            push(data + at, piece, false);
            at += piece;
        }
        if (verdict != Fine) return;
        if (utf8Within < attributesWithin) return notUtf8();
        if (attributesWithin < length) {
            // libxml2 reads a piece only when it may end a construct, so what it has read of
            // the bytes before the bound depends on the pieces they came in. Bidden to read on
            // with nothing more, it reads all it can of them, as it does of a text given at
            // once, and a fault among them comes first.
            push(nullptr, 0, false);
            refuse(TooManyAttributes);
        }
    }

    Verdict feed(const char* data, size_t length) {
        if (verdict != Fine || finished) return verdict;
        if (!started) {
            const size_t wanted = std::min(length, kEncodingBytes - head.size());
            head.append(data, wanted);
            data += wanted;
            length -= wanted;
            if (!start(false)) return verdict;
        }
        read(data, length);
        return verdict;
    }

    // The parser is let go once the body has ended: a request that waits (a held status poll)
    // keeps nothing of its text.
    Verdict finish() {
        if (verdict != Fine || finished) return verdict;
        finished = true;
        if (start(true)) {
            if (utf8.cut())
                notUtf8();
            else
                push(nullptr, 0, true);
        }
        ctxt.reset();
        return verdict;
    }
};

RequestXmlCheck::RequestXmlCheck(size_t maxAttributesPerElement, size_t maxNameBytes)
    : maxAttributes_(maxAttributesPerElement), maxNameBytes_(maxNameBytes) {}
RequestXmlCheck::~RequestXmlCheck() = default;
RequestXmlCheck::RequestXmlCheck(RequestXmlCheck&&) noexcept = default;
RequestXmlCheck& RequestXmlCheck::operator=(RequestXmlCheck&&) noexcept = default;

RequestXmlCheck::Parse& RequestXmlCheck::parse() {
    if (!parse_) parse_ = std::make_unique<Parse>(maxAttributes_, maxNameBytes_);
    return *parse_;
}

RequestXmlCheck::Verdict RequestXmlCheck::feed(const char* data, size_t length) {
    return parse().feed(data, length);
}

RequestXmlCheck::Verdict RequestXmlCheck::finish() {
    return parse().finish();
}

RequestXmlCheck::Verdict RequestXmlCheck::verdict() const {
    return parse_ ? parse_->verdict : Fine;
}

int RequestXmlCheck::envelopeVersion() const {
    return parse_ ? parse_->version : 0;
}

int RequestXmlCheck::parserError() const {
    return parse_ ? parse_->error : 0;
}
int RequestXmlCheck::parserLine() const {
    return parse_ ? parse_->line : 0;
}
int RequestXmlCheck::parserColumn() const {
    return parse_ ? parse_->column : 0;
}

const char* RequestXmlCheck::words() const {
    return parse_ ? parse_->words.c_str() : "";
}
