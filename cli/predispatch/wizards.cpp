// The storage wizard entries. They need the daemon's provisioning services, which they do not
// use yet; until then each entry says so and fails. The snapshot wizards have units of their
// own (snapshot_*_wizard.cpp).
#include "cli/predispatch/wizards.h"

#include <stdio.h>

#include "cli/predispatch/storage_create_frame.h"
#include "cli/predispatch/storage_delete_wizard.h"

namespace {
int notAvailable(const char* which) {
    fprintf(stderr, "The %s wizard is not available yet.\n", which);
    return 1;
}
}  // namespace

int RunStorageCreateWizard(const std::vector<std::string>&) {
    return StorageCreateWizard();
}
int RunStorageDeleteWizard(const std::vector<std::string>&) {
    return StorageDeleteWizard();
}
