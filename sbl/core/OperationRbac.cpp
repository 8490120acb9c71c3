// Operation: whether the requesting user may act. With "rbac-method" "owm" the management
// servers decide per resource (falling back to the shared answer cache when none can be
// reached; OperationOwm.cpp, which asks the servers' clients through their table, and the
// storage-system names they are asked by in OperationMaps.cpp);
// with "native" the storage system's access files decide per host (Rbac).
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/SoftPointer.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kInsufficientFileRights =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_PERMISSION);

}  // namespace

int Operation::checkRbacForNames(const std::list<RbacNameGroup>& groups) {
    RbacResourceList resources;
    for (const RbacNameGroup& g : groups)
        for (const std::string& name : g.names)
            addUniqueRbacResource(resources, RbacResource{name, g.capability, g.type});
    return checkRbac(resources);
}

int Operation::checkRbacForSoftPointer(const std::string& capability, int32_t type,
                                       const SoftPointer& object) {
    RbacResource resource{object.getName(), capability, type};
    return checkRbacOnFiler(resource);
}

int Operation::checkRbacForSoftPointers(const std::string& capability, int32_t type,
                                        const std::list<SoftPointer*>& objects) {
    RbacResourceList resources;
    for (const SoftPointer* object : objects)
        if (object != nullptr)
            addUniqueRbacResource(resources, RbacResource{object->getName(), capability, type});
    return checkRbac(resources);
}

int Operation::checkRbacForQtrees(const std::string& capability,
                                  const std::list<SoftPointer*>& objects) {
    constexpr int32_t kVolume = 3, kQtree = 4;
    RbacResourceList resources;
    for (const SoftPointer* object : objects) {
        if (object == nullptr) continue;
        const std::string name = object->getName();
        const int32_t type =
            ParseNames::getQtreeNameOfPath(name.c_str()).empty() ? kVolume : kQtree;
        addUniqueRbacResource(resources, RbacResource{name, capability, type});
    }
    return checkRbac(resources);
}

int Operation::checkFileRbac(int level, const std::string& filerName, const std::string& className,
                             const std::string& action) {
    if (!isRbacMethod("native")) return 0;
    bool granted = false;
    int status = Rbac::verifyRbacPerms(level, filerName, this, granted);
    if (status != 0) return status;
    if (granted) return 0;
    reportError("-", className, kInsufficientFileRights, CRBL_COMMANDERROR_LEVEL, 1541,
                "Insufficient access permission to %s a LUN on storage system, %s.", action.c_str(),
                filerName.c_str());
    return kInsufficientFileRights;
}
