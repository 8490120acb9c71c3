#include "sbl/filespec/FileSpecOperation.h"

int FileSpecOperation::checkFileSpecs() {
    return 0;
}
