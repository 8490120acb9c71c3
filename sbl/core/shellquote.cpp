/*
 * Builds shell words by copying text between single quotes, where the shell expands nothing.
 */
#include "sbl/core/shellquote.h"

std::string crbl_shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string crbl_shell_join(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // Even an empty word adds two quotes, so line is empty only before the first word.
        if (!line.empty()) line += ' ';
        line += crbl_shell_quote(word);
    }
    return line;
}
