// The wizard entries. The wizards need the daemon's discovery, provisioning and snapshot
// services, which it does not offer yet; until then each entry says so and fails.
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

int RunRestoreWizard(const std::vector<std::string>&) {
    return notAvailable("snap restore");
}
int RunConnectWizard(const std::vector<std::string>&) {
    return notAvailable("snap connect");
}
int RunDisconnectWizard(const std::vector<std::string>&) {
    return notAvailable("snap disconnect");
}
int RunStorageCreateWizard(const std::vector<std::string>&) {
    return StorageCreateWizard();
}
int RunStorageDeleteWizard(const std::vector<std::string>&) {
    return StorageDeleteWizard();
}
