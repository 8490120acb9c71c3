// Glue between the reader and the C-style interface of the library.
#pragma once

#include "platform/kvconfig/ConfigReader.h"

namespace Configuration::detail {
// Copies the variable's value into its typed global, if it has one.
void SyncGlobal(const Variable& var);
// Sets every typed global to 0 (before a description fills them in).
void ResetGlobals();
// Names of the variables that have typed globals (for checks of the description).
const char* const* GlobalKeys();
}  // namespace Configuration::detail
