// The resources one application asks about for one user.
#ifndef SBL_OWM_RBACAPPLIST_H
#define SBL_OWM_RBACAPPLIST_H

#include <string>

#include "sbl/core/RbacResource.h"

struct RbacAppList {
    std::string userName;  // domain or host name, a backslash, the user name
    RbacResourceList resources;
};

#endif  // SBL_OWM_RBACAPPLIST_H
