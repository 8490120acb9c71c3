// Taking back what a failed create or connect made: the host entities that exist (with the LUNs
// under them), then the LUNs that exist, on the other cluster nodes first when shared, and the
// host's view of the removed devices. A failed step tells the user what to remove by hand.
#include <cassert>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/FileSpec.h"
#include "sbl/storage/Viziz.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

struct Copies {
    std::list<SoftPointer*> list;
    Copies() = default;
    ~Copies() { SoftPointer::clearList(list); }
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;
    void add(const SoftPointer& sp) { list.push_back(new SoftPointer(sp)); }
};

std::string lunWord(size_t count) {
    return count == 1 ? " LUN" : " LUNs";
}

}  // namespace

int FileSpecOperation::cleanupFileSpecsAndVdisks(const std::list<SoftPointer*>& fileSpecs,
                                                 const std::list<SoftPointer*>& luns,
                                                 bool unmapOnly) {
    const std::string verb = unmapOnly ? "unmap" : "delete";
    if (g_cleanupOnFailure == 0) {
        FS_TRACE(CRBL_WARNING_LEVEL,
                 "FileSpecOperation::cleanupFileSpecsAndVdisks: Cleanup disabled - %d filespecs, "
                 "%s %d LUNs\n",
                 static_cast<int>(fileSpecs.size()), verb.c_str(), static_cast<int>(luns.size()));
        return 0;
    }
    if (fileSpecs.empty() && luns.empty()) {
        assert(!"clean-up called with nothing to clean up");
        return 0;
    }
    printOutput("\n\tCleaning up ...\n");
    int result = 0;
    bool allFileSpecsExisted = !fileSpecs.empty();
    if (!fileSpecs.empty() && !luns.empty()) {
        Copies existing;
        for (SoftPointer* sp : fileSpecs) {
            int status = 0;
            FileSpec* fileSpec = FileSpec::acquire(this, status, *sp);
            assert(fileSpec != nullptr);
            if (fileSpec == nullptr) {
                allFileSpecsExisted = false;
                continue;
            }
            if (fileSpec->exists())
                existing.add(*sp);
            else
                allFileSpecsExisted = false;
            FileSpec::release(fileSpec);
        }
        if (!existing.list.empty()) {
            int status = forceRemoveFileSpecs(existing.list, unmapOnly, false);
            if (status != 0) {
                std::string text = "\tCleanup has failed.\n\tPlease delete\n";
                for (SoftPointer* sp : fileSpecs) text += "\t\t" + sp->getName() + "\n";
                text += "\tand then " + verb + lunWord(luns.size()) + "\n";
                for (SoftPointer* sp : luns) text += "\t\t" + sp->getName() + "\n";
                printOutput(text);
                result = status;
            }
        }
    }
    // The forced removal took the LUNs under host entities that all still existed.
    if (!fileSpecs.empty() && allFileSpecsExisted) return result;

    Copies existingLuns;
    for (SoftPointer* sp : luns) {
        int status = 0;
        Viziz* lun = Viziz::acquire(this, status, *sp);
        assert(lun != nullptr);
        if (lun == nullptr) continue;
        const bool exists = lun->exists();
        Viziz::release(lun);
        if (!exists) continue;
        if (unmapOnly) {
            // A LUN the command never got mapped to this host has nothing to unmap: it stays
            // as the user had it, and no one is asked to unmap it. A LUN whose igroups cannot
            // be read is left to the removal, which says so.
            std::list<std::string> local, mixed, foreign;
            if (getMappedIgroupsByCategory(*sp, local, mixed, foreign) == 0 && local.empty()) {
                FS_TRACE(CRBL_INFO_LEVEL,
                         "FileSpecOperation::cleanupFileSpecsAndVdisks: LUN %s is not mapped to "
                         "this host\n",
                         sp->getName().c_str());
                continue;
            }
        }
        existingLuns.add(*sp);
    }
    if (existingLuns.list.empty()) return result;

    if (getDeviceType() == 1) {
        Copies nodeCopy;
        for (SoftPointer* sp : existingLuns.list) nodeCopy.add(*sp);
        int status = connectDisconnectLunsToSlaveNodes(nodeCopy.list, false);
        if (status != 0) return status;
    }
    {
        Copies removeCopy;
        for (SoftPointer* sp : existingLuns.list) removeCopy.add(*sp);
        int status = removeLuns(removeCopy.list, unmapOnly, false, false, false);
        if (status != 0) {
            std::string text = "\tCleanup has failed.\n\tPlease " + verb +
                               lunWord(existingLuns.list.size()) + "\n";
            for (SoftPointer* sp : existingLuns.list) text += "\t\t" + sp->getName() + "\n";
            printOutput(text);
            return status;
        }
    }
    int status = undiscoverLuns();
    if (status != 0) {
        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FileSpecOperation::cleanupFileSpecsAndVdisks: undiscoverLuns failed => %d\n",
                 status);
        return status;
    }
    return 0;
}
