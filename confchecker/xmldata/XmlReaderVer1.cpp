/*
 * Searches line by line for a tag as plain text and leaves the stream just after the matching
 * line, so callers must ask for tags in file order; a missing tag uses up the rest.
 */
#include "confchecker/xmldata/XmlReaderVer1.h"

#include "confchecker/exceptions/XmlReaderException.h"

namespace xmldata::xmlreader {

namespace {
constexpr const char* kReadSignature =
    "bool xmldata::xmlreader::XmlReaderVer1::readXmltag(std::istream&, const std::string&, "
    "std::string&) const";
}

bool XmlReaderVer1::readXmltag(std::istream& filebuf, const std::string& tagvalue,
                               std::string& value) const {
    const std::string open = "<" + tagvalue + ">";
    // A call that returned false has left the stream at its end, so another call without resetting
    // it throws.
    if (!filebuf.good())
        throw new exceptions::XmlReaderException(
            kReadSignature, __LINE__, exceptions::XmlReaderException::INVALID_FILE_HANDLE,
            tagvalue);
    std::string line;
    while (filebuf.good()) {
        line.clear();
        std::getline(filebuf, line);
        const auto start = line.find(open);
        if (start == std::string::npos) continue;
        const std::string close = "</" + tagvalue + ">";
        const auto from = start + open.size();
        // With tag OS and value AIX at the line's start, from is 4 and end is 7; equal positions
        // give an empty value.
        const auto end = line.find(close, from);
        if (end == std::string::npos)
            throw new exceptions::XmlReaderException(
                kReadSignature, __LINE__, exceptions::XmlReaderException::INVALID_TAG_FORMAT,
                tagvalue);
        value = line.substr(from, end - from);
        return true;
    }
    return false;
}

}  // namespace xmldata::xmlreader
