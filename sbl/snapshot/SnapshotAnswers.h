// The tables of answers the snapshot objects give the folders below them, made by the files
// that answer and handed over by SnapshotTOC.cpp while the program starts.
#pragma once

#include "sbl/filespec/FileSpecOperation.h"

// The restore and connect preparation's snapshot side (FileSpecOperationSnapshotSetup.cpp).
SnapshotSetupCalls snapshotSetupCalls();
