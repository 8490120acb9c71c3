// Well-formedness and attribute bound of a daemon request's text (see request_xml_check.h).
#include "sbl/daemon/request_xml_check.h"

#include <string.h>

namespace {

const char* const kEnvelope11 = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kEnvelope12 = "http://www.w3.org/2003/05/soap-envelope";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Characters that end or cannot be part of a name; everything else is taken as the parser
// takes it (names are compared, not validated).
bool isNameChar(char c) {
    return !isSpace(c) && !strchr("<>/=\"'&", c);
}

// The prefix of a qualified name ("" when it has none).
std::string prefixOf(const std::string& name) {
    size_t colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

// Long enough for either envelope namespace; longer values are of no interest here.
constexpr size_t kMaxKeptValue = 64;

}  // namespace

const char* RequestXmlCheck::text(Verdict verdict) {
    switch (verdict) {
        case TooManyAttributes:
            return "Too many attributes on one element";
        case NotWellFormed:
            return "The request is not well-formed XML";
        case Fine:
            break;
    }
    return "";
}

void RequestXmlCheck::text(const char* data, size_t length) {
    for (size_t i = 0; i < length && verdict_ == Fine; ++i)
        if (!step(data[i]) && verdict_ == Fine) refuse(NotWellFormed);
}

RequestXmlCheck::Verdict RequestXmlCheck::feed(const char* data, size_t length) {
    text(data, length);
    return verdict_;
}

void RequestXmlCheck::attributeEnds() {
    // Only the root element's namespace declarations are kept: the envelope's version.
    if (!open_.empty()) return;
    const std::string prefix = prefixOf(name_);
    const std::string declares = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    if (attrName_ != declares) return;
    if (attrValue_ == kEnvelope11) version_ = 1;
    if (attrValue_ == kEnvelope12) version_ = 2;
}

void RequestXmlCheck::startTagEnds(bool empty) {
    if (!empty) open_.push_back(name_);
    state_ = State::Text;
}

bool RequestXmlCheck::step(char c) {
    switch (state_) {
        case State::Text:
            if (c == '<') state_ = State::Open;
            return true;
        case State::Open:
            if (c == '/') {
                name_.clear();
                state_ = State::EndName;
                return true;
            }
            if (c == '?') {
                tail_ = 0;
                state_ = State::Instruction;
                return true;
            }
            if (c == '!') {
                bang_.clear();
                state_ = State::Bang;
                return true;
            }
            if (!isNameChar(c)) return false;
            name_.assign(1, c);
            attributes_ = 0;
            if (open_.empty()) version_ = 0;
            state_ = State::StartName;
            return true;
        case State::StartName:
            if (isNameChar(c)) {
                name_ += c;
                return true;
            }
            state_ = State::InTag;
            return step(c);
        case State::InTag:
            if (isSpace(c)) return true;
            if (c == '>') {
                startTagEnds(false);
                return true;
            }
            if (c == '/') {
                state_ = State::EmptyEnd;
                return true;
            }
            if (!isNameChar(c)) return false;
            attrName_.assign(1, c);
            state_ = State::AttrName;
            return true;
        case State::AttrName:
            if (isNameChar(c)) {
                if (attrName_.size() < kMaxKeptValue) attrName_ += c;
                return true;
            }
            state_ = State::BeforeEquals;
            return step(c);
        case State::BeforeEquals:
            if (isSpace(c)) return true;
            if (c != '=') return false;
            if (++attributes_ > maxAttributes_) {
                refuse(TooManyAttributes);
                return false;
            }
            state_ = State::BeforeValue;
            return true;
        case State::BeforeValue:
            if (isSpace(c)) return true;
            if (c != '"' && c != '\'') return false;
            quote_ = c;
            attrValue_.clear();
            state_ = State::Value;
            return true;
        case State::Value:
            if (c == quote_) {
                attributeEnds();
                state_ = State::InTag;
                return true;
            }
            if (c == '<') return false;
            if (attrValue_.size() < kMaxKeptValue) attrValue_ += c;
            return true;
        case State::EmptyEnd:
            if (c != '>') return false;
            startTagEnds(true);
            return true;
        case State::EndName:
            if (isNameChar(c)) {
                name_ += c;
                return true;
            }
            state_ = State::EndTail;
            return step(c);
        case State::EndTail:
            if (isSpace(c)) return true;
            if (c != '>' || open_.empty() || open_.back() != name_) return false;
            open_.pop_back();  // when none is left open, the next start tag begins a document
            state_ = State::Text;
            return true;
        case State::Bang:
            bang_ += c;
            if (bang_ == "--") {
                tail_ = 0;
                state_ = State::Comment;
            } else if (bang_ == "[CDATA[") {
                tail_ = 0;
                state_ = State::CData;
            } else if (strncmp("[CDATA[", bang_.c_str(), bang_.size()) != 0 &&
                       strncmp("--", bang_.c_str(), bang_.size()) != 0) {
                declDepth_ = 0;
                state_ = State::Declaration;
                for (char d : bang_)
                    if (!step(d)) return false;
            }
            return true;
        case State::Comment:  // ends with "-->"
            if (c == '>' && tail_ >= 2) {
                state_ = State::Text;
            } else {
                tail_ = c == '-' ? tail_ + 1 : 0;
            }
            return true;
        case State::CData:  // ends with "]]>"
            if (c == '>' && tail_ >= 2) {
                state_ = State::Text;
            } else {
                tail_ = c == ']' ? tail_ + 1 : 0;
            }
            return true;
        case State::Declaration:  // "<!DOCTYPE ... [ ... ]>": to its ">" outside brackets
            if (c == '[') ++declDepth_;
            if (c == ']' && declDepth_ > 0) --declDepth_;
            if (c == '>' && declDepth_ == 0) state_ = State::Text;
            return true;
        case State::Instruction:  // ends with "?>"
            if (c == '>' && tail_ == 1) {
                state_ = State::Text;
            } else {
                tail_ = c == '?' ? 1 : 0;
            }
            return true;
    }
    return true;
}
