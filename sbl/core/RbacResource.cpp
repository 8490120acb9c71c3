#include "sbl/core/RbacResource.h"

#include <strings.h>

const char* const szRbacType[kRbacTypeCount] = {"",        "filer",  "aggregate", "volume",
                                                "qtree",   "lun",    "file",      "snapshot",
                                                "dataset", "policy", "group"};

const char* rbacTypeName(int32_t type) {
    return type >= 0 && type < kRbacTypeCount ? szRbacType[type] : "";
}

void addUniqueRbacResource(RbacResourceList& list, const RbacResource& resource) {
    for (const RbacResource& r : list)
        if (r.type == resource.type && strcasecmp(r.name.c_str(), resource.name.c_str()) == 0 &&
            strcasecmp(r.capability.c_str(), resource.capability.c_str()) == 0)
            return;
    list.push_back(resource);
}
