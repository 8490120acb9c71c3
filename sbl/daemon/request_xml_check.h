// The text of a daemon request, checked as it is received, before the SOAP runtime parses it:
// the runtime takes an end tag for the end of the element it is reading whatever name the tag
// gives, and compares every attribute of an element with every other one. So a request that is
// no well-formed XML (an end tag that does not close the open element, a stray "<", an
// unquoted attribute value) would be served as if it were, and an element with tens of
// thousands of attributes would cost seconds of the daemon's time.
//
// The check sees the request's body as the runtime decodes it, in whatever pieces it comes,
// and gives the same verdict for the same text whatever the pieces. It follows one document,
// the request's envelope; text after its root element has closed starts the next document. A
// root element that never closes is the parser's to refuse (the body ends first).
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

class RequestXmlCheck {
  public:
    enum Verdict { Fine, TooManyAttributes, NotWellFormed };

    explicit RequestXmlCheck(size_t maxAttributesPerElement)
        : maxAttributes_(maxAttributesPerElement) {}

    // Reads the next piece of the text. Once a verdict other than Fine has been given, every
    // later call gives it again.
    Verdict feed(const char* data, size_t length);

    // The SOAP version of the request's envelope as its root element declares it (1 or 2),
    // 0 while that is not known (or the root is no envelope).
    int envelopeVersion() const { return version_; }

    // The words of a refusal, the same for the same text.
    static const char* text(Verdict verdict);

  private:
    void text(const char* data, size_t length);

    enum class State {
        Text,          // between tags
        Open,          // after "<"
        StartName,     // the name of a start tag
        InTag,         // between the attributes of a start tag
        AttrName,      // an attribute's name
        BeforeEquals,  // after an attribute's name
        BeforeValue,   // after its "="
        Value,         // in its quoted value
        EmptyEnd,      // after the "/" of an empty-element tag
        EndName,       // the name of an end tag
        EndTail,       // after an end tag's name
        Bang,          // after "<!": a comment, a CDATA section or a declaration
        Comment,
        CData,
        Declaration,
        Instruction  // "<?...?>"
    };

    Verdict refuse(Verdict verdict) { return verdict_ = verdict; }
    bool step(char c);
    void startTagEnds(bool empty);
    void attributeEnds();

    size_t maxAttributes_;
    Verdict verdict_ = Fine;
    State state_ = State::Text;
    std::vector<std::string> open_;  // names of the open elements, outermost first
    std::string name_;               // the tag name being read
    std::string attrName_;           // the root element's attribute being read
    std::string attrValue_;
    std::string bang_;  // what follows "<!", up to "[CDATA["
    char quote_ = 0;
    size_t attributes_ = 0;
    int tail_ = 0;       // how much of a comment's, section's or instruction's end was seen
    int declDepth_ = 0;  // "[" nesting of a declaration
    int version_ = 0;
};
