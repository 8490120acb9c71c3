// The storage wizard entries; the snapshot wizards have units of their own
// (snapshot_*_wizard.cpp), the storage wizards' dialogues are in storage_create_*.cpp and
// storage_delete_wizard.cpp.
#include "cli/predispatch/wizards.h"

#include "cli/predispatch/storage_create_frame.h"
#include "cli/predispatch/storage_delete_wizard.h"

int RunStorageCreateWizard(const std::vector<std::string>&) {
    return StorageCreateWizard();
}
int RunStorageDeleteWizard(const std::vector<std::string>&) {
    return StorageDeleteWizard();
}
