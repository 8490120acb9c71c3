// One byte range of a partial restore: the resource the request named and its start and end
// byte (the range is end - start bytes long). Kept in request order on host files, storage files
// and LUNs.
#ifndef SBL_CORE_PARTIALRESTORERANGE_H
#define SBL_CORE_PARTIALRESTORERANGE_H

#include <cstdint>
#include <string>

struct PartialRestoreRange {
    std::string name;
    uint64_t start = 0;
    uint64_t end = 0;
};

#endif  // SBL_CORE_PARTIALRESTORERANGE_H
