/*
 * Supplies the line and tag reading on which the record parser is built; both functions move the
 * stream forward and never back.
 */
#include "confchecker/exceptions/ErrorCatalogue.h"

namespace exceptions {

bool readCatalogueLine(std::istream& in, std::string& line) {
    line.clear();
    return static_cast<bool>(std::getline(in, line));
}

bool parseTag(std::istream& in, const std::string& tagName, std::string& value) {
    const std::string startTag = "<" + tagName + ">";
    const std::string endTag = "</" + tagName + ">";
    std::string line;
    // The result can be ignored: a failed read leaves the line empty, so no start tag is found.
    readCatalogueLine(in, line);
    const auto start = line.find(startTag);
    if (start == std::string::npos) return false;
    const auto valueStart = start + startTag.size();
    // An end tag standing before the start tag does not close it.
    const auto end = line.find(endTag, valueStart);
    if (end != std::string::npos) {
        value += line.substr(valueStart, end - valueStart);
        return true;
    }
    value += line.substr(valueStart);
    while (readCatalogueLine(in, line)) {
        const auto close = line.find(endTag);
        // The line break getline removed is put back, so "a" and "b" on two lines give "a\nb".
        value += '\n';
        if (close != std::string::npos) {
            value += line.substr(0, close);
            return true;
        }
        value += line;
    }
    // Without an end tag the rest of the stream has been consumed, and the partial text stays in
    // value.
    return false;
}

}  // namespace exceptions
