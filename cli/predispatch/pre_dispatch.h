// The pre-dispatcher: what kelvane does with a command line of two or more arguments before
// the command language sees it. It routes the wizard commands, checks the switches of the
// commands that have a valid-switch list, replaces the switch aliases and hands main either a
// rewritten command line, the instruction to run the unchanged one, or a final status.
#pragma once

#include <string>
#include <vector>

#include "cli/kelvane/cli_argument_vector.h"
#include "cli/predispatch/switch_lists.h"
#include "common/crbl_errors.h"

// Prints "9000-", the code in plain decimal and the formatted text on standard error; returns
// 301, or 2 (printing nothing) when the text would not fit in 4095 characters.
int ReportCommandError(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One string per argument appended to list; 101 for a null vector, else 301.
int MakeArgumentVector(int argc, char** argv, std::vector<std::string>& list);

// Heap copies of the output list in the record: 301, 101 when the vector cannot be had, 302
// when a copy cannot (the record keeps the copies made).
int MakeArgumentRecord(const std::vector<std::string>& output, cli_argument_vector* record);

// The routing step: 301 with the command's switches in map, 302, 304, or a wizard's result.
int CheckCommandSwitches(const std::vector<std::string>& args, ValidSwitchMap& map);
