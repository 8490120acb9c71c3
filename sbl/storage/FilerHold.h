// The storage-system object of a storage entry, acquired for the storage calls of one step and
// given back when the holder goes out of scope.
#ifndef SBL_STORAGE_FILERHOLD_H
#define SBL_STORAGE_FILERHOLD_H

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"

class FilerHold {
  public:
    FilerHold(Operation* operation, const SoftPointer* filerSoftPtr) {
        if (filerSoftPtr == nullptr) {
            status = CRBL_ERROR_NOT_FOUND;
            return;
        }
        filer = Filer::acquire(operation, status, *filerSoftPtr);
        if (filer == nullptr && status == 0) status = CRBL_ERROR_NOT_FOUND;
    }
    ~FilerHold() {
        if (filer != nullptr) Filer::release(filer);
    }
    FilerHold(const FilerHold&) = delete;
    FilerHold& operator=(const FilerHold&) = delete;

    Filer* filer = nullptr;  // null when the acquisition failed; status tells why
    int status = 0;
};

#endif  // SBL_STORAGE_FILERHOLD_H
