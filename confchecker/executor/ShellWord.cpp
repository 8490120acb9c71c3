#include "confchecker/executor/ShellWord.h"

#include <cctype>

namespace executor::shellword {

bool isPlain(const std::string& text) {
    if (text.empty()) return false;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0) continue;
        switch (c) {
            case '_':
            case '.':
            case '/':
            case '+':
            case ',':
            case ':':
            case '@':
            case '%':
            case '=':
            case '-':
                continue;
            default:
                return false;
        }
    }
    return true;
}

std::string singleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string word(const std::string& text) {
    return isPlain(text) ? text : singleQuoted(text);
}

std::string argument(const std::string& text) {
    if (text.find_first_of("$`\\\"") == std::string::npos) return "\"" + text + "\"";
    return singleQuoted(text);
}

}  // namespace executor::shellword
