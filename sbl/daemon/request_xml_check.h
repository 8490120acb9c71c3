// The text of a daemon request, checked as it is received, before the SOAP runtime parses it.
// The runtime is no XML parser one can trust with a request's form: it takes an end tag for the
// end of the element it is reading whatever name the tag gives, reads control characters,
// undefined entities and text after the envelope as if they were XML, cuts names longer than
// its tag buffer, and waits for the rest of a document that the body, fully arrived, never
// completes. So whether a request is well-formed is libxml2's to say: its push parser reads the
// body as it arrives, with nothing loaded from anywhere (no network, no external entity, no
// document type; a SOAP message must not declare one, so a DOCTYPE is refused), keeping no tree.
//
// Beside it the check holds what the runtime cannot bear although XML allows it: more than a
// bound of attributes on one element (the runtime compares every attribute of an element with
// every other one, and so does libxml2, so they are counted before libxml2 reads the tag), a
// name longer than the runtime's tag buffer, and a body in an encoding other than UTF-8 (the
// runtime reads bytes as UTF-8; such a body is refused naming its encoding). Bytes that are no
// UTF-8 make a body not well-formed whatever encoding its XML declaration names.
//
// The check gives the same verdict for the same text whatever the pieces it comes in: the first
// fault in the text decides.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>

class RequestXmlCheck {
  public:
    enum Verdict {
        Fine,
        TooManyAttributes,
        NotWellFormed,
        NameTooLong,
        DocumentType,
        UnsupportedEncoding
    };

    // Attributes of one element (namespace declarations included) and bytes of one qualified
    // name (of an element or attribute, "prefix:name" as written) that a request may hold.
    RequestXmlCheck(size_t maxAttributesPerElement, size_t maxNameBytes);
    ~RequestXmlCheck();
    RequestXmlCheck(RequestXmlCheck&&) noexcept;
    RequestXmlCheck& operator=(RequestXmlCheck&&) noexcept;
    RequestXmlCheck(const RequestXmlCheck&) = delete;
    RequestXmlCheck& operator=(const RequestXmlCheck&) = delete;

    // Reads the next piece of the body. Once a verdict other than Fine has been given, every
    // later call gives it again. Throws std::bad_alloc when it cannot get memory.
    Verdict feed(const char* data, size_t length);

    // The body has ended: a text that is no complete document is refused now.
    Verdict finish();

    Verdict verdict() const;

    // The SOAP version of the request's envelope as its root element names it (1 or 2), 0 while
    // that is not known (or the root is no envelope).
    int envelopeVersion() const;

    // The words of the refusal given, the same for the same text ("" while Fine).
    const char* words() const;

    // What libxml2 said of a text it refused (its error number, line and column, 0 when it said
    // nothing): for the trace, which must not quote the request itself.
    int parserError() const;
    int parserLine() const;
    int parserColumn() const;

  private:
    struct Parse;
    // Made when the first piece comes: a check that is only made and reset holds nothing.
    Parse& parse();

    size_t maxAttributes_;
    size_t maxNameBytes_;
    std::unique_ptr<Parse> parse_;
};
