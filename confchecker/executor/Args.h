// The ten argument texts of a check function; an argument the record does not set is empty.
#pragma once

#include <string>

namespace executor {

struct Args {
    std::string A1, A2, A3, A4, A5, A6, A7, A8, A9, A10;
};

// A check function built into the program, or exported by a check library: ten read-only
// NUL-terminated strings in, one integer out.
using EXTERNALFN = int (*)(const char*, const char*, const char*, const char*, const char*,
                           const char*, const char*, const char*, const char*, const char*);

}  // namespace executor
