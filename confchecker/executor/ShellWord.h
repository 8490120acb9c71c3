// Quoting for the shell: every value that came from outside reaches a shell as one literal
// word. Values made only of characters no shell treats specially are left as they are, so
// ordinary command lines keep their familiar text.
#pragma once

#include <string>

namespace executor::shellword {

// True for a non-empty text of letters, digits and _ . / + , : @ % = -.
bool isPlain(const std::string& text);
// The text in single quotes, each single quote inside written as '\''.
std::string singleQuoted(const std::string& text);
// The text itself when plain, else singleQuoted.
std::string word(const std::string& text);
// The text in double quotes when nothing inside is special there ($ ` \ "), else
// singleQuoted: both read as the same one literal word.
std::string argument(const std::string& text);

}  // namespace executor::shellword
