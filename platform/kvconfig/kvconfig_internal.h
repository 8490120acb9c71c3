// Glue between the reader and the C-style interface of the library.
#pragma once

#include "platform/kvconfig/ConfigReader.h"

#include <string>
#include <string_view>

namespace Configuration::detail {
// Copies the variable's value into its typed global, if it has one.
void SyncGlobal(const Variable& var);
// Sets every typed global to 0 (before a description fills them in).
void ResetGlobals();
// Names of the variables that have typed globals (for checks of the description).
const char* const* GlobalKeys();

// One line of the configuration file: blank or comment (Empty), name=value with the value
// optionally in double quotes and an optional trailing comment (Setting), or neither.
enum class LineKind { Empty, Setting, Malformed };
LineKind ParseLine(std::string_view line, std::string& name, std::string& value);
}  // namespace Configuration::detail
