/*
 * Answers 0 for the file-spec check without looking at any file spec.
 */
#include "sbl/FileSpecOperation.h"

int FileSpecOperation::checkFileSpecs() {
    return 0;
}
