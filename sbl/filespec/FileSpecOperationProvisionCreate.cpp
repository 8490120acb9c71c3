// New LUNs for a command: free LUN names, creation on the
// storage volumes, mapping through this host's igroups (or the named ones, or the guest) and
// discovery on the host, with the progress texts the commands print.
#include <cassert>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Turns LUN names into LUNs the host can use. createOneLun makes a single LUN on its volume,
// createLuns repeats that for a list of names, and createMapAndDiscoverLuns goes on to mapping
// through mapLunsAndCreateIgroups and then to discovery. The list vizizSPList ties the steps
// together: it must start empty, gains one soft pointer per LUN made, and is what mapping,
// discovery and clean-up work from. A status of zero means success, and the first failure ends the
// batch. generateLunName stands apart and only looks for an unused name.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

// Draws candidates until one names no existing LUN: if the generator gives a, then b, and only a
// exists, name becomes b. Nothing is created or reserved, so the name is free only as of the
// check. The loop has no limit of its own; it ends with a free name or a failed step, and every
// failure clears name.
int FileSpecOperation::generateLunName(SoftPointer* filerVolSoftPtr, NameGenerator& nameGenerator,
                                       std::string& name) {
    for (;;) {
        std::string candidate;
        int status = nameGenerator.generateName(candidate);
        assert(status == 0);
        if (status != 0) {
            name.clear();
            return status;
        }
        SoftPointer* lunSp = nullptr;
        status = Viziz::makeSoftPointerInVolume(this, candidate, *filerVolSoftPtr, lunSp);
        // The raw pointer gets its holder before the checks, so the early returns need no release
        // of their own.
        HeldSoftPointer lunSpHeld(lunSp);
        assert(status == 0 && lunSp != nullptr);
        if (status != 0 || lunSp == nullptr) {
            name.clear();
            // A zero status with no pointer must still become an error, because the caller reads
            // zero as a name found.
            return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        }
        Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
        lunSpHeld.reset();
        if (!lun) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::generateLunName: acquire of %s failed => %d\n",
                     candidate.c_str(), status);
            name.clear();
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        const bool used = lun->exists();
        lun.reset();
        if (!used) {
            name = candidate;
            return 0;
        }
    }
}

namespace {

// Why one LUN was not made: the step decides which progress text a caller prints.
enum class CreateStep { None, Parse, Volume, Create };

}  // namespace

// One LUN made on its volume; the new soft pointer goes to vizizSPList.
static int createOneLun(FileSpecOperation* op, const std::string& lunName, uint64_t lunSize,
                        int parseMessage, std::list<SoftPointer*>& vizizSPList,
                        CreateStep& failedStep) {
    // Stays None on success; each failing return below sets the step first.
    failedStep = CreateStep::None;
    std::string volName;
    std::string lunPath;
    int status = ParseNames::parseLunName(lunName, volName, lunPath);
    if (status != 0) {
        // Only the message number differs between callers: 2735 from createLuns, 1554 from
        // createMapAndDiscoverLuns.
        op->reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, parseMessage,
                        "Could not parse lun %s for storage system volume", lunName.c_str());
        failedStep = CreateStep::Parse;
        return status;
    }
    SoftPointer* volSp = nullptr;
    status = FilerVolume::makeCname(op, volName, volSp);
    HeldSoftPointer volSpHeld(volSp);
    FilerVolume* volume = nullptr;
    // After this block a null volume always comes with a non-zero status, whether the name, the
    // pointer or the acquire was what failed. The return below relies on that.
    if (status == 0 && volSp != nullptr) {
        volume = FilerVolume::acquire(op, status, *volSp);
        if (volume == nullptr && status == 0) status = CRBL_ERROR_NOT_FOUND;
    } else if (status == 0) {
        status = CRBL_ERROR_NO_MEMORY;
    }
    if (volume == nullptr) {
        failedStep = CreateStep::Volume;
        return status;
    }
    bool reserve = true;
    if (op->getSpaceReservation(reserve) != 0) {
        FS_TRACE(CRBL_FATALERROR_LEVEL,
                 "FileSpecOperation::createLuns: space reservation read before it was resolved\n");
        assert(!"space reservation read before it was resolved");
        // Where asserts are compiled out the work goes on with space reserved, whatever the failed
        // call left in the variable.
        reserve = true;
    }
    SoftPointer* lunSp = nullptr;
    std::string lunType;
    status = volume->createViziz(lunPath, lunSize, lunSp, reserve, lunType);
    // Released before the status is looked at, so success and failure both give the volume back.
    FilerVolume::release(volume);
    HeldSoftPointer lunSpHeld(lunSp);
    if (status != 0 || lunSp == nullptr) {
        failedStep = CreateStep::Create;
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // take() passes ownership from the holder to the list; otherwise the holder would delete a
    // pointer the list still keeps.
    vizizSPList.push_back(lunSpHeld.take());
    return 0;
}

// Does no clean-up: if the third of five names fails, the first two LUNs stay on storage and in
// vizizSPList for the caller to deal with.
int FileSpecOperation::createLuns(bool showProgress, const std::list<std::string>& lunNames,
                                  uint64_t lunSize, std::list<SoftPointer*>& vizizSPList) {
    assert(vizizSPList.empty());
    for (const std::string& name : lunNames) {
        CreateStep step = CreateStep::None;
        int status = createOneLun(this, name, lunSize, 2735, vizizSPList, step);
        if (status == 0) continue;
        // A parse failure was already reported by createOneLun, and a failed creation goes back as
        // status alone.
        if (showProgress && step == CreateStep::Volume) printOutput("*creation failed*\n");
        return status;
    }
    return 0;
}

// A failure in any phase sends the LUNs made so far to clean-up and returns the status of that
// failure, not the one from clean-up. This method does not empty vizizSPList afterwards, so on
// failure its entries may name LUNs that are gone.
int FileSpecOperation::createMapAndDiscoverLuns(bool showProgress,
                                                const std::list<std::string>& lunNames,
                                                uint64_t lunSize,
                                                std::list<SoftPointer*>& vizizSPList) {
    assert(vizizSPList.empty());
    auto show = [&](const std::string& text) {
        if (showProgress) printOutput(text);
    };
    for (const std::string& name : lunNames) {
        show("\tLUN " + name + " ... ");
        CreateStep step = CreateStep::None;
        int status = createOneLun(this, name, lunSize, 1554, vizizSPList, step);
        if (status == 0) {
            show("created\n");
            continue;
        }
        show("*creation failed*\n");
        // The callers expect the command to take back what it made: LUNs created before
        // this one go as after a failed mapping.
        if (!vizizSPList.empty()) {
            // Clean-up asserts when given nothing, hence the check for an empty list when the very
            // first LUN fails. The false asks for deletion rather than unmapping, as this command
            // created the LUNs.
            SoftPointerList made(vizizSPList);
            int cleanup = cleanupFileSpecsAndVdisks({}, made, false);
            FS_TRACE(CRBL_WARNING_LEVEL,
                     "FileSpecOperation::createMapAndDiscoverLuns: creation failed => %d, "
                     "clean-up of %zu LUNs => %d\n",
                     status, made.size(), cleanup);
        }
        return status;
    }
    if (showProgress) printNewLunMappingStart();
    int status = 0;
    {
        SoftPointerList luns(vizizSPList);
        status = mapLunsAndCreateIgroups(luns);
    }
    if (status != 0) {
        show("*failed*\n");
    } else {
        show("done\n");
        show("\tdiscovering new lun(s) ... ");
        status = discoverNewLuns(vizizSPList, true);
        if (status == 0) {
            show("done.\n");
            return 0;
        }
        show("*failed*\n");
    }
    SoftPointerList made(vizizSPList);
    // With no names given, mapping can still fail, for instance on reading the host ports, and
    // there is then nothing to take back.
    int cleanup = made.empty() ? 0 : cleanupFileSpecsAndVdisks({}, made, false);
    // A clean-up status of 0 does not prove removal: with g_cleanupOnFailure at 0 it returns 0 and
    // leaves the LUNs in place.
    FS_TRACE(CRBL_WARNING_LEVEL,
             "FileSpecOperation::createMapAndDiscoverLuns: mapping or discovery failed => %d, "
             "clean-up => %d\n",
             status, cleanup);
    return status;
}

// Brings all the LUNs on line first, then maps them one by one. A failure midway leaves the
// earlier LUNs mapped, and undoing that is up to the caller.
int FileSpecOperation::mapLunsAndCreateIgroups(const std::list<SoftPointer*>& luns) {
    int status = 0;
    {
        SoftPointerList copies(luns);
        status = onlineLuns(this, copies);
    }
    if (status != 0) return status;
    // Read once for all LUNs and on every route, so a failure here also stops guest and
    // named-igroup mapping, which do not use the ports.
    StringList hostPorts;
    status = getHostPortList(hostPorts);
    if (status != 0) return status;
    for (SoftPointer* lunSp : luns) {
        Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
        if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // The guest route is tested first, so it wins even when igroups were named, in line with
        // the warning printNewLunMappingStart prints.
        if (Operation::m_isVirtual) {
            int32_t lunId = 0;
            status = lun->mapIgroup(nullptr, lunId);
            if (status != 0) {
                FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "%s: Failed to map Igroup to the LUN, return code %d\n",
                         "mapLunsAndCreateIgroups", status);
                return status;
            }
        } else if (m_igroupNameList.empty()) {
            SoftPointer* filerSp = lun->getFilerSoftPtr();
            std::string igroupName;
            bool igroupFound = false;
            const std::list<std::string> ports(hostPorts.begin(), hostPorts.end());
            status = filerSp == nullptr
                         ? CRBL_ERROR_NOT_FOUND
                         : applyForAnIgroup(*filerSp, ports, igroupName, igroupFound);
            // Ports are passed only when no igroup was found; for one that was found, the null
            // pointer leaves them out.
            if (status == 0)
                status = setupIgroup(*lunSp, igroupName, igroupFound ? nullptr : &ports);
            if (status != 0) {
                FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "FileSpecOperation::mapLunsAndCreateIgroups: igroup %s for LUN %s "
                         "failed => %d\n",
                         igroupName.c_str(), lunSp->getName().c_str(), status);
                return status;
            }
        } else {
            const std::list<std::string> names(m_igroupNameList);
            status = setupIgroupList(*lunSp, names);
            if (status != 0) {
                // Only a foreign igroup gets its own message to the user here; other failures are
                // traced and returned.
                if (status == CRBL_ERROR_FOREIGN_IGROUP)
                    reportError("FileSpecOperation", "???", CRBL_ERROR_FOREIGN_IGROUP,
                                CRBL_ADMINERROR_LEVEL, 2049,
                                "igroup not mapped to the host port or initiator name.\n");
                FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "FileSpecOperation::mapLunsAndCreateIgroups: mapping LUN %s into the "
                         "named igroups failed => %d\n",
                         lunSp->getName().c_str(), status);
                return status;
            }
        }
        // Runs after each guest mapping, through the first assistant only. A failed
        // reconfiguration is traced and does not fail the mapping.
        if (Operation::m_isVirtual) {
            std::list<OsAssistant*> oses = OsAssistant::getAssistants();
            if (!oses.empty()) {
                std::string errorText;
                int reconfig = oses.front()->reconfigDevices(true, errorText);
                if (reconfig != 0)
                    FS_TRACE(CRBL_ADMINERROR_LEVEL, "%s: reconfigDevices returns %d\n",
                             "mapLunsAndCreateIgroups", reconfig);
            }
        }
        int protocol = 0;
        status = lun->getScsiProtocol(protocol);
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::mapLunsAndCreateIgroups: getScsiProtocol of %s => %d\n",
                     lunSp->getName().c_str(), status);
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1956,
                        "getScsiProtocol() failed for lun %s\n", lunSp->getName().c_str());
            return status;
        }
        // Flags add up over the LUNs and are not reset here: one LUN with protocol 0 and one with
        // 1 leave both set. Any other value sets both at once.
        transportsUsed |= protocol == 0   ? CRBL_FCP_FLAG
                          : protocol == 1 ? CRBL_ISCSI_FLAG
                                          : (CRBL_FCP_FLAG | CRBL_ISCSI_FLAG);
    }
    return 0;
}

// Prints without asking about progress, so the caller tests showProgress first. The line is left
// open for the caller to end with done or *failed*.
void FileSpecOperation::printNewLunMappingStart() {
    if (Operation::m_isVirtual) {
        if (!m_igroupNameList.empty()) printOutput("\n\tWarning: Igroups are ignored.");
        printOutput("\n\texporting new lun(s) to Guest OS ... ");
    } else {
        printOutput("\n\tmapping new lun(s) ... ");
    }
}
