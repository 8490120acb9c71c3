// The tag reader of the deciphered data files. Not an XML parser: a field is one line holding
// "<Tag>value</Tag>"; lines without the wanted tag are passed over, so declarations, wrapper
// elements and blank lines need no handling.
#pragma once

#include <istream>
#include <string>

namespace xmldata::xmlreader {

class XmlReaderVer1 {
  public:
    virtual ~XmlReaderVer1() = default;

    // Reads forward to the next line holding the opening tag; true with `value` set to the
    // exact text up to the closing tag after it, false (value unchanged) when the text ends
    // first. Throws XmlReaderException* for an opening tag without its closing tag on the line,
    // or a stream that is not readable on entry.
    bool readXmltag(std::istream& filebuf, const std::string& tagvalue, std::string& value) const;
};

}  // namespace xmldata::xmlreader
