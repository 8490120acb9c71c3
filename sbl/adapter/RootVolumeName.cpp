/*
 * Calls the storage system only when no kept answer is found for the change count; a failed call's
 * status is returned and nothing is kept.
 */
#include "sbl/adapter/RootVolumeName.h"

#include "sbl/adapter/FilerQuillon.h"

int keptRootVolumeName(FilerQuillon& quillon, const std::string& systemName, std::string& root) {
    const std::string key = "root volume of " + systemName;
    const unsigned long changes = FilerQuillon::changesSent();
    if (quillon.keptAnswer(key, changes, root)) return 0;
    const int status = quillon.volume_get_root_name(root);
    if (status == 0) quillon.keepAnswer(key, changes, root);
    return status;
}
