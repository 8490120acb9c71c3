// The file-spec engine's sorting of a LUN's igroups by whose initiators they hold: the host's
// own (local), none of them (foreign), or both (mixed).
#include <strings.h>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

int FileSpecOperation::getMappedIgroupsByCategory(Operation* operation, const SoftPointer& lun,
                                                  std::list<SoftPointer*>& local,
                                                  std::list<SoftPointer*>& mixed,
                                                  std::list<SoftPointer*>& foreign) {
    CRBL_ASSERT(local.empty() && mixed.empty() && foreign.empty());
    int status = 0;
    Viziz* object = Viziz::acquire(operation, status, lun);
    if (object == nullptr || status != 0) {
        if (object != nullptr) Viziz::release(object);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    std::list<SoftPointer*> igroups;
    status = object->getIgroupSoftPtrs(igroups);
    Viziz::release(object);
    if (status != 0) return status;
    StringList hostPorts;
    if (operation != nullptr) operation->getAllHostPorts(hostPorts);
    for (auto it = igroups.begin(); it != igroups.end();) {
        Igroup* igroup = Igroup::acquire(operation, status, **it);
        if (igroup == nullptr || status != 0) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::getMappedIgroupsByCategory: igroup %s not found, %d\n",
                     (*it)->getName().c_str(), status);
            if (igroup != nullptr) Igroup::release(igroup);
            break;
        }
        size_t ours = 0;
        const std::list<std::string> initiators = igroup->getInitiators();
        for (const std::string& initiator : initiators)
            for (const std::string& port : hostPorts)
                if (strcasecmp(port.c_str(), initiator.c_str()) == 0) {
                    ++ours;
                    break;
                }
        Igroup::release(igroup);
        std::list<SoftPointer*>& into = ours == 0                   ? foreign
                                        : ours == initiators.size() ? local
                                                                    : mixed;
        into.push_back(*it);
        it = igroups.erase(it);
    }
    SoftPointer::clearList(igroups);
    return status;
}
