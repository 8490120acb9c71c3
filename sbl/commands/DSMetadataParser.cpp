#include "sbl/commands/DSMetadataParser.h"

std::string DSMetadataParser::trimWhitespace(std::string& text) {
    static const char* const kBlanks = " \t\n";
    const std::string::size_type first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        text.clear();
        return text;
    }
    const std::string::size_type last = text.find_last_not_of(kBlanks);
    text = text.substr(first, last - first + 1);
    return text;
}
