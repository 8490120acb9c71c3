// One value as one shell word: the text inside single quotes, each single quote written as
// '\''. Every value that reaches a shell command line (from an argument, a listing or a
// configuration file) goes through it, so it can never end the word or start another command.
#ifndef SBL_CORE_SHELLQUOTE_H
#define SBL_CORE_SHELLQUOTE_H

#include <string>
#include <vector>

std::string crbl_shell_quote(const std::string& text);
// The words quoted one by one and joined by single blanks.
std::string crbl_shell_join(const std::vector<std::string>& words);

#endif  // SBL_CORE_SHELLQUOTE_H
