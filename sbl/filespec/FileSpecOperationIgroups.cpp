// The engine's igroup work: sorting igroups by whose initiators they hold (this
// host's only, none of them, or both), choosing, creating and mapping the host's igroup on a
// storage system, mapping into igroups named by the user, and the two restore steps that
// care about other hosts' mappings.
#include <unistd.h>

#include <algorithm>
#include <list>
#include <memory>
#include <new>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"

// Each igroup is judged by comparing its initiators with the host's ports, and the mapping,
// restore and unmapping steps act on that result or on igroup names. Giving a LUN to the host
// takes two steps: applyForAnIgroup settles a name and says whether the igroup is already there,
// and setupIgroup then looks up or creates that igroup and maps the LUN into it. Names given by
// the user go through checkIgroupList, which tests that they exist, and setupIgroupList, which
// maps. Status codes carry failures back, 0 meaning success, while the Held and HeldSoftPointer
// locals release what was acquired on each return path.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// These codes are returned to the caller, and where reportError is called with one of them the
// same value is returned, so the report and the status agree.
constexpr int kFilerNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MEMORY);
constexpr int kNoHostName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_UNKNOWN);
constexpr int kIgroupsMissing = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
constexpr size_t kHostNameBufferSize = 1024;

// categoryOf returns one of these three pointers itself, which is why getMappedIgroupsByCategory
// may compare the result with == on addresses. Text that was copied elsewhere has to be compared
// by content, as the std::string in removeLunMapInfoForVdisks is.
const char* const kLocal = "local";
const char* const kMixed = "mixed";
const char* const kForeign = "foreign";

// The category of an initiator list against the host's ports (exact comparison). The answer
// is "mixed" as soon as both kinds have been seen.
const char* categoryOf(const std::list<std::string>& initiators,
                       const std::list<std::string>& hostPorts) {
    // The two flags start as they should be for an empty list: nothing has contradicted "all ours"
    // and nothing of ours has been seen.
    bool allOurs = true;
    bool someOurs = false;
    for (const std::string& initiator : initiators) {
        const bool ours =
            std::find(hostPorts.begin(), hostPorts.end(), initiator) != hostPorts.end();
        // The flags still describe the initiators before this one, so the test must come ahead of
        // their update. With host ports A and B, the list A, X sets someOurs at A and returns
        // mixed at X; the list X, A clears allOurs at X and returns mixed at A. The order of the
        // initiators therefore does not matter, and neither do duplicates.
        if ((ours && !allOurs) || (!ours && someOurs)) return kMixed;
        allOurs = allOurs && ours;
        someOurs = someOurs || ours;
    }
    // Reaching this point means one kind at most was seen. An igroup without initiators leaves
    // allOurs true and counts as local, so it does not trigger the restore question and is
    // unmapped like the host's own.
    return allOurs ? kLocal : kForeign;
}

// The storage system of the LUN as a new soft pointer (class "Filer", the name in the LUN's
// object name, the LUN soft pointer's context).
int makeFilerSoftPtrOfLun(Operation* operation, const SoftPointer& vizizSoftPtr,
                          HeldSoftPointer& filerSoftPtr) {
    std::string filerName, path;
    int status = ParseNames::parseFilerName(vizizSoftPtr.getName(), filerName, path);
    if (status != 0) return status;
    // The nothrow form is what gives the null test below its meaning; a plain new would throw
    // instead of returning null.
    filerSoftPtr.reset(new (std::nothrow)
                           SoftPointer("Filer", filerName, vizizSoftPtr.getContext()));
    if (filerSoftPtr == nullptr) {
        FS_TRACE(CRBL_FATALERROR_LEVEL, "FileSpecOperation::setupIgroup: NO MEMORY..\n");
        operation->addErrorReport(ErrorReport::createNoMemory());
        return kFilerNoMemory;
    }
    return 0;
}

// The storage system of the LUN, held: filerSoftPtr gets its new soft pointer.
int acquireFilerOfLun(Operation* operation, const SoftPointer& vizizSoftPtr,
                      HeldSoftPointer& filerSoftPtr, Held<Filer>& filer) {
    int status = makeFilerSoftPtrOfLun(operation, vizizSoftPtr, filerSoftPtr);
    if (status != 0) return status;
    // A failed acquisition is passed back through status, and callers test that status rather than
    // the held pointer. filerSoftPtr stays filled either way and belongs to the caller.
    filer.reset(acquireOrFail<Filer>(operation, status, *filerSoftPtr));
    return status;
}

// The igroup of a soft pointer just made (created or named; the call's status and the new
// soft pointer, deleted here), held: its status, or not found when no soft pointer came back.
int acquireMadeIgroup(Operation* operation, int madeStatus, SoftPointer* made,
                      Held<Igroup>& igroup) {
    // Ownership is taken before madeStatus is looked at, so a soft pointer that came back together
    // with an error is deleted too.
    HeldSoftPointer igroupSoftPtr(made);
    if (madeStatus != 0) return madeStatus;
    if (igroupSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    igroup.reset(acquireOrFail<Igroup>(operation, status, *igroupSoftPtr));
    return status;
}

// The igroup named on the storage system, held.
int acquireIgroupByName(Operation* operation, const SoftPointer& filerSoftPtr,
                        const std::string& name, Held<Igroup>& igroup) {
    // Starting from null lets acquireMadeIgroup tell "no soft pointer came back" from a real one.
    SoftPointer* made = nullptr;
    const int status = Igroup::makeCname(operation, filerSoftPtr, name, made);
    return acquireMadeIgroup(operation, status, made, igroup);
}

// An igroup of a look-up's answer, held; a failure is traced.
int acquireFoundIgroup(Operation* operation, const SoftPointer& igroupSoftPtr,
                       Held<Igroup>& igroup) {
    int status = 0;
    igroup.reset(acquireOrFail<Igroup>(operation, status, igroupSoftPtr));
    if (!igroup)
        FS_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::acquire: %s failed to create & init igroup, %d\n",
                 igroupSoftPtr.getName().c_str(), status);
    return status;
}

}  // namespace

// Judges the igroup purely by its initiators. Unlike getMappedIgroupsByCategory it does not look
// at the configured igroup, so a configured igroup shared with another host is "mixed" here but
// local there. category is written only on success.
int FileSpecOperation::getIgroupCategory(const SoftPointer& igroupSoftPtr, std::string& category) {
    StringList hostPorts;
    int status = getAllHostPorts(hostPorts);
    if (status != 0) return status;
    Held<Igroup> igroup(acquireOrFail<Igroup>(this, status, igroupSoftPtr));
    if (!igroup) return status;
    category = categoryOf(igroup->getInitiators(), hostPorts);
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::getIgroupCategory: igroup %s is %s\n",
             igroup->getObjectName(), category.c_str());
    return 0;
}

int FileSpecOperation::getMappedIgroupsByCategory(const SoftPointer& vizizSoftPtr,
                                                  std::list<std::string>& localIgroups,
                                                  std::list<std::string>& mixedIgroups,
                                                  std::list<std::string>& foreignIgroups) {
    return getMappedIgroupsByCategory(this, vizizSoftPtr, localIgroups, mixedIgroups,
                                      foreignIgroups);
}

int FileSpecOperation::getMappedIgroupsByCategory(Operation* operation,
                                                  const SoftPointer& vizizSoftPtr,
                                                  std::list<std::string>& localIgroups,
                                                  std::list<std::string>& mixedIgroups,
                                                  std::list<std::string>& foreignIgroups) {
    // The lists are appended to and not cleared, so they must come in empty. After a failure part
    // way through they may hold the igroups sorted so far and should not be used.
    CRBL_ASSERT(localIgroups.empty() && mixedIgroups.empty() && foreignIgroups.empty());
    // Without an operation there are no host ports to compare with.
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    StringList hostPorts;
    int status = operation->getAllHostPorts(hostPorts);
    if (status != 0) return status;
    Held<Viziz> lun(acquireOrFail<Viziz>(operation, status, vizizSoftPtr));
    if (!lun) return status;
    SoftPointerList igroups;
    status =
        igroups.fill([&](std::list<SoftPointer*>& out) { return lun->getIgroupSoftPtrs(out); });
    if (status != 0) return status;

    // A mixed igroup the user configured for this storage system is the host's own.
    std::string configured;
    std::string filerName, path;
    // A name that cannot be parsed is not an error here: configured stays empty and mixed igroups
    // simply remain mixed.
    if (ParseNames::parseFilerName(vizizSoftPtr.getName(), filerName, path) == 0)
        operation->getConfiguredIgroup(filerName, configured);

    for (const SoftPointer* igroupSoftPtr : igroups) {
        Held<Igroup> igroup(acquireOrFail<Igroup>(operation, status, *igroupSoftPtr));
        if (!igroup) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::getMappedIgroupsByCategory: igroup %s not found, %d\n",
                     igroupSoftPtr->getName().c_str(), status);
            return status;
        }
        // The configured name matters for mixed igroups alone. With an igroup "shared" configured
        // that holds ports of this host and another, "shared" goes to localIgroups; if it held
        // none of this host's ports it would still be listed as foreign.
        const std::string& name = igroup->getIgroupName();
        const char* category = categoryOf(igroup->getInitiators(), hostPorts);
        if (category == kLocal)
            localIgroups.push_back(name);
        else if (category == kForeign)
            foreignIgroups.push_back(name);
        else if (!configured.empty() && name == configured)
            localIgroups.push_back(name);
        else
            mixedIgroups.push_back(name);
    }
    FS_TRACE(CRBL_INFO_LEVEL,
             "FileSpecOperation::getMappedIgroupsByCategory: lun %s: %zu local, %zu mixed, %zu "
             "foreign\n",
             vizizSoftPtr.getName().c_str(), localIgroups.size(), mixedIgroups.size(),
             foreignIgroups.size());
    return 0;
}

// Settles which igroup the host should use, without creating or mapping anything. Three sources
// are tried in order: the configured igroup, an igroup found by base name whose ports match, and a
// newly generated name. igroupFound is false only for the last, which tells the caller that the
// igroup still has to be created. Both outputs are meaningful only when 0 is returned.
int FileSpecOperation::applyForAnIgroup(const SoftPointer& filerSoftPtr,
                                        const std::list<std::string>& hostPorts,
                                        std::string& igroupName, bool& igroupFound) {
    int status = 0;
    Held<Filer> filer(acquireOrFail<Filer>(this, status, filerSoftPtr));
    if (!filer) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::applyForAnIgroup: %s failed to create & init filer, %d\n",
                 getCommandTypeName(getCmdType()), status);
        return status;
    }
    std::string transport;
    // The transport is needed for the generated name, but it is asked for first, so a failure here
    // ends the call even if an igroup is configured.
    status = getHbaAssistant(transport);
    if (status != 0) return status;

    std::string configured;
    getConfiguredIgroup(filer->getObjectName(), configured);
    // A configured name is taken as it is, with igroupFound set, and is not looked up on the
    // storage system at this point. If it does not exist, that shows up later, when the igroup is
    // acquired.
    if (!configured.empty()) {
        igroupName = configured;
        igroupFound = true;
        return 0;
    }

    // The trailing parentheses zero the buffer, and gethostname is given one byte less than its
    // size. The last byte thus stays zero, and the text is terminated even if a long name is cut
    // off without a terminator.
    std::unique_ptr<char[]> hostName(new (std::nothrow) char[kHostNameBufferSize]());
    if (hostName == nullptr) {
        addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    const int rc = gethostname(hostName.get(), kHostNameBufferSize - 1);
    if (rc != 0) {
        reportError("hostname", "FileSpecOperation", kNoHostName, CRBL_COMMANDERROR_LEVEL, 1633,
                    "Unable to get host name: gethostname returned %d.", rc);
        return kNoHostName;
    }
    // For host "db1" and transport "fcp" the base name is "db1_fcp". The look-up and the name
    // generator must both use this same base, otherwise igroups made earlier would not be found
    // again.
    const std::string baseName = std::string(hostName.get()) + "_" + transport;

    SoftPointerList samePorts, differentPorts;
    // The look-up works on a copy, so the caller's port list stays as it was.
    std::list<std::string> ports = hostPorts;
    status =
        filer->lookupIgroupsByBaseName(this, samePorts, differentPorts, baseName, transport, ports);
    if (status != 0) return status;

    if (!samePorts.empty()) {
        igroupFound = true;
        std::string lines;
        bool first = true;
        // The first match wins, but the loop goes on to collect the names for the warning. A later
        // match that cannot be acquired therefore fails the call even though a name was already
        // chosen.
        for (const SoftPointer* sp : samePorts) {
            Held<Igroup> igroup;
            status = acquireFoundIgroup(this, *sp, igroup);
            if (status != 0) return status;
            if (first) igroupName = igroup->getIgroupName();
            first = false;
            lines += "\t" + igroup->getIgroupName() + "\n";
        }
        // Several matches are a warning and not a failure: the call still returns 0 with the first
        // name.
        if (samePorts.size() > 1)
            reportError(filer->getFilerName(), "Filer", CRBL_ERROR_FOUND_TOO_MANY,
                        CRBL_WARNING_LEVEL, 1634,
                        "Multiple matching kelvane-generated igroups found for this "
                        "host:\n%sArbitrarily selecting igroup %s.\n",
                        lines.c_str(), igroupName.c_str());
        return 0;
    }

    igroupFound = false;
    std::string lines;
    std::list<std::string> taken;
    // These igroups carry the host's base name but other ports. They are not reused; their names
    // are gathered so that the new name avoids them, and their ports so that the user can compare.
    for (const SoftPointer* sp : differentPorts) {
        Held<Igroup> igroup;
        status = acquireFoundIgroup(this, *sp, igroup);
        if (status != 0) return status;
        lines += "\t" + igroup->getIgroupName() + " with ports:\n";
        for (const std::string& initiator : igroup->getInitiators())
            lines += "\t\t" + initiator + "\n";
        taken.push_back(igroup->getIgroupName());
    }
    TypedNameGenerator generator("Igroup", baseName, -1);
    std::string candidate;
    // The names are distinct, so at most one more candidate than there are taken names.
    for (size_t tries = 0; tries <= taken.size(); ++tries) {
        status = generator.generateName(candidate);
        if (status != 0) return status;
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) break;
    }
    igroupName = candidate;
    if (!differentPorts.empty())
        reportError(filer->getFilerName(), "Filer", CRBL_ERROR_FOUND_TOO_MANY, CRBL_WARNING_LEVEL,
                    1622,
                    "The following igroups on the storage system were generated by kelvane for "
                    "this host,\nbut do not match the host's port list:\n%sKelvane created a new "
                    "igroup instead: %s.",
                    lines.c_str(), igroupName.c_str());
    return 0;
}

// A non-null hostPorts means "create the igroup with these ports"; null means "use the existing
// igroup of this name". This pairs with the igroupFound answer of applyForAnIgroup. The igroup is
// held first, its ALUA setting is adjusted next, and the LUN is mapped last, so a failure in the
// earlier steps leaves the LUN unmapped.
int FileSpecOperation::setupIgroup(const SoftPointer& vizizSoftPtr, const std::string& igroupName,
                                   const std::list<std::string>* hostPorts) {
    CRBL_ASSERT(!igroupName.empty());
    if (igroupName.empty()) return CRBL_ERROR_INVALID_ARGUMENTS;
    // Declared before filer on purpose: locals are destroyed in reverse order, so the storage
    // system is released before the soft pointer it was acquired from is deleted.
    HeldSoftPointer filerSoftPtr;
    Held<Filer> filer;
    int status = acquireFilerOfLun(this, vizizSoftPtr, filerSoftPtr, filer);
    if (status != 0) return status;
    std::string transport;
    status = getHbaAssistant(transport);
    if (status != 0) return status;

    SoftPointer* made = nullptr;
    if (hostPorts != nullptr) {
        std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
        // The igroup's OS type has to come from a single assistant. With none, front() would be
        // undefined, and with several the choice would be arbitrary, so both cases end the call.
        CRBL_ASSERT(assistants.size() == 1);
        if (assistants.size() != 1) return CRBL_ERROR_NOT_FOUND;
        std::string osType;
        status = assistants.front()->getIgroupOsType(osType);
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::setupIgroup: no igroup OS type from the OS assistant, "
                     "%d\n",
                     status);
            return status;
        }
        status = filer->createIgroup(igroupName, transport, osType, *hostPorts, made);
    } else {
        status = Igroup::makeCname(this, *filerSoftPtr, igroupName, made);
    }
    Held<Igroup> igroup;
    // The status of either branch is handed over together with made, so one call covers failure, a
    // missing soft pointer and the clean-up for both.
    status = acquireMadeIgroup(this, status, made, igroup);
    if (status != 0) return status;
    // ALUA is touched for the "fcp" transport alone; with another transport the igroup keeps the
    // setting it has.
    if (transport == "fcp") {
        const std::string vmType = StorageInterface::Instance().GetVMType();
        MpAssistant* mp = nullptr;
        status = getMpAssistant(vmType, mp);
        if (status != 0) return status;
        if (mp == nullptr) return CRBL_ERROR_NOT_FOUND;
        bool needsAlua = false;
        std::string errorText;
        status = mp->hasCapability(eMpNeedsAluaSupport, needsAlua, errorText);
        if (status != 0) return status;
        // If the multipathing side does not need ALUA, it is switched off whatever g_enableAlua
        // says. If it does, 0 switches it off, 1 switches it on, and another value leaves the
        // igroup unchanged with status still 0.
        if (!needsAlua || g_enableAlua == 0)
            status = igroup->disable_igroup_alua();
        else if (g_enableAlua == 1)
            status = igroup->enable_igroup_alua();
        if (status != 0) return status;
    }
    return igroup->mapViziz(vizizSoftPtr);
}

// Maps the LUN into each named igroup in list order and stops at the first failure. Nothing is
// rolled back: if the second of three names fails, the first mapping stays and the third is not
// tried.
int FileSpecOperation::setupIgroupList(const SoftPointer& vizizSoftPtr,
                                       const std::list<std::string>& igroupNameList) {
    CRBL_ASSERT(!igroupNameList.empty());
    HeldSoftPointer filerSoftPtr;
    Held<Filer> filer;
    // The loop needs only the soft pointer, but acquiring the storage system as well makes an
    // unavailable one fail the call before the first mapping.
    int status = acquireFilerOfLun(this, vizizSoftPtr, filerSoftPtr, filer);
    if (status != 0) return status;
    for (const std::string& name : igroupNameList) {
        Held<Igroup> igroup;
        status = acquireIgroupByName(this, *filerSoftPtr, name, igroup);
        if (status != 0) return status;
        // The test comes before mapViziz so that an igroup refused for lacking this host's
        // initiators does not receive the LUN.
        if (!igroup->containsHostInitiator()) return CRBL_ERROR_FOREIGN_IGROUP;
        status = igroup->mapViziz(vizizSoftPtr);
        if (status != 0) return status;
    }
    return 0;
}

int FileSpecOperation::checkIgroupList(const SoftPointer& filerSoftPtr,
                                       const std::list<std::string>& igroupNameList) {
    // In this mode 0 means "not checked", so a caller cannot take it as proof that the igroups
    // exist.
    if (Operation::m_isVirtual) {
        FS_TRACE(CRBL_INFO_LEVEL, "%s: Ignoring igroup validation...\n",
                 "FileSpecOperation::checkIgroupList");
        return 0;
    }
    int status = 0;
    Held<Filer> filer(acquireOrFail<Filer>(this, status, filerSoftPtr));
    if (!filer) return status;
    // The igroups must be read before isIgroupLinked is asked in the loop. A failed read returns
    // its own status, so it is not mistaken for missing igroups.
    status = filer->readIgroupsIfUnread();
    if (status != 0) return status;
    std::string missing;
    for (const std::string& name : igroupNameList) {
        SoftPointer* made = nullptr;
        status = Igroup::makeCname(this, filerSoftPtr, name, made);
        HeldSoftPointer igroupSoftPtr(made);
        if (status != 0) return status;
        // Getting a soft pointer for a name does not prove that the igroup exists; it must also be
        // linked to this storage system. Missing names are collected instead of ending the loop,
        // so if "b" and "c" of "a", "b", "c" are absent, one report names both.
        if (igroupSoftPtr == nullptr || !filer->isIgroupLinked(*igroupSoftPtr))
            missing += "\t" + name + "\n";
    }
    if (missing.empty()) return 0;
    reportError("Filer", "FileSpecOperation", kIgroupsMissing, CRBL_COMMANDERROR_LEVEL, 1369,
                "The following specified igroups do not exist on storage system %s:\n%s",
                filer->getFilerName().c_str(), missing.c_str());
    return kIgroupsMissing;
}

// Runs the name check once per LUN, against the storage system that LUN lives on, because the LUNs
// may be spread over several. It stops at the first LUN that fails, so igroups missing on a later
// storage system are not reported in the same run.
int FileSpecOperation::checkIgroupsNeededExist(const std::list<SoftPointer*>& vizizSoftPtrList) {
    CRBL_ASSERT(!vizizSoftPtrList.empty() && !m_igroupNameList.empty());
    if (Operation::m_isVirtual) {
        FS_TRACE(CRBL_INFO_LEVEL, "%s: Ignoring igroup validation...\n",
                 "FileSpecOperation::checkIgroupsNeededExist");
        return 0;
    }
    for (const SoftPointer* lunSoftPtr : vizizSoftPtrList) {
        int status = 0;
        Held<Viziz> lun(acquireOrFail<Viziz>(this, status, *lunSoftPtr));
        if (!lun) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::checkIgroupsNeededExist: cannot acquire lun %s, %d\n",
                     lunSoftPtr->getName().c_str(), status);
            return status;
        }
        // This pointer is borrowed from the LUN and not deleted here, so it must not be used after
        // lun is released at the end of the pass.
        SoftPointer* filerSoftPtr = lun->getFilerSoftPtr();
        CRBL_ASSERT(NULL != filerSoftPtr);
        if (filerSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
        const std::list<std::string> names = m_igroupNameList;
        status = checkIgroupList(*filerSoftPtr, names);
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::checkIgroupsNeededExist: igroups of lun %s: %d\n",
                     lunSoftPtr->getName().c_str(), status);
            return status;
        }
    }
    return 0;
}

// Decides whether a restore may go ahead when LUNs are also mapped to other hosts. Without force
// such a LUN is an error, even if noprompt is set; with force the user is asked; with force and no
// prompting the answer is taken as yes. Without command info, force counts as not given.
int FileSpecOperation::checkforForeignMappedLuns(const std::list<SoftPointer*>& lunSps) {
    command_info* info = getCmdInfo();
    const bool force = info != nullptr && info->force != 0;
    const bool noprompt = info != nullptr && info->noprompt != 0;
    // Returns before the look-ups, since their outcome could not change the answer; an error in
    // them cannot stop the command in this case either.
    if (force && (noprompt || g_noprompt != 0)) return 0;

    std::string lines;
    int count = 0;
    for (const SoftPointer* lunSoftPtr : lunSps) {
        const SoftPointer copy(*lunSoftPtr);
        std::list<std::string> local, mixed, foreign;
        int status = getMappedIgroupsByCategory(copy, local, mixed, foreign);
        if (status != 0) return status;
        // Mixed igroups count because they hold another host's initiator too. The configured
        // igroup was already sorted as local, so sharing that one does not raise the question.
        if (mixed.empty() && foreign.empty()) continue;
        ++count;
        lines += "\t" + lunSoftPtr->getName() + "\n";
    }
    if (count == 0) return 0;
    // A count of 1 gives "restore 1 LUN connected", a count of 2 gives "restore 2 LUNs connected".
    std::string text = "This command is going to restore " + std::to_string(count) + " LUN" +
                       (count >= 2 ? "s" : "") + " connected also to other host(s):\n" + lines;
    if (!force) {
        text += "Please use -force option";
        // The text contains LUN names, so it is passed as an argument to "%s" and not as the
        // format itself, where a percent sign in a name would be interpreted.
        reportError("FileSpecOperation", "???", CRBL_ERROR_LUN_MAPPED_FOREIGN,
                    CRBL_COMMANDERROR_LEVEL, 2873, "%s\n", text.c_str());
        return CRBL_ERROR_LUN_MAPPED_FOREIGN;
    }
    text += "\nAre you sure? (y/n) ";
    bool yes = false;
    int status = askYesNo(text, yes);
    if (status != 0) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::checkforForeignMappedLuns: asking the user failed, %d\n",
                 status);
        return status;
    }
    if (yes) {
        FS_TRACE(CRBL_WARNING_LEVEL,
                 "FileSpecOperation::checkforForeignMappedLuns: the user acknowledged: %s\n",
                 text.c_str());
        return 0;
    }
    FS_TRACE(CRBL_ADMINERROR_LEVEL,
             "FileSpecOperation::checkforForeignMappedLuns: aborted at user request\n");
    reportError("FileSpecOperation", "???", kUserAborted, CRBL_ADMINERROR_LEVEL, 2872,
                "Operation aborted at user request\n");
    return kUserAborted;
}

// Unmaps each existing LUN from its igroups, optionally sparing those that belong wholly to other
// hosts. The first failure ends the call, and unmappings already done stay done.
int FileSpecOperation::removeLunMapInfoForVdisks(const std::list<SoftPointer*>& lunSps,
                                                 bool preserveRemoteMappings) {
    FS_TRACE(CRBL_INFO_LEVEL,
             "FileSpecOperation::removeLunMapInfoForVdisks: preserveRemoteMappings %d\n",
             preserveRemoteMappings ? 1 : 0);
    for (const SoftPointer* lunSoftPtr : lunSps) {
        int status = 0;
        Held<Viziz> lun(acquireOrFail<Viziz>(this, status, *lunSoftPtr));
        if (!lun) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2839,
                        "Failed to acquire lun %s\n", lunSoftPtr->getName().c_str());
            return status;
        }
        // A LUN that is gone has no mappings to remove, so it is passed over rather than treated
        // as a failure.
        if (!lun->exists()) continue;
        SoftPointerList igroups;
        // The igroups are gathered in full before the first unmap, so the loop below walks its own
        // list while the mappings change.
        status =
            igroups.fill([&](std::list<SoftPointer*>& out) { return lun->getIgroupSoftPtrs(out); });
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::removeLunMapInfoForVdisks: igroups of %s: %d\n",
                     lunSoftPtr->getName().c_str(), status);
            return status;
        }
        for (const SoftPointer* igroupSoftPtr : igroups) {
            std::string category;
            status = getIgroupCategory(*igroupSoftPtr, category);
            if (status != 0) {
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::removeLunMapInfoForVdisks: category of %s: %d\n",
                         igroupSoftPtr->getName().c_str(), status);
                return status;
            }
            // Only purely foreign igroups are spared. A mixed one is unmapped even when remote
            // mappings are to be preserved, because keeping it would leave the LUN visible to this
            // host; the other hosts in that igroup lose the mapping as well.
            if (category == kForeign && preserveRemoteMappings) continue;
            status = lun->unmapIgroup(*igroupSoftPtr);
            if (status != 0) {
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::removeLunMapInfoForVdisks: unmap %s from %s: %d\n",
                         lunSoftPtr->getName().c_str(), igroupSoftPtr->getName().c_str(), status);
                return status;
            }
        }
        // Set only after all unmappings of this LUN succeeded. It becomes false even if foreign
        // igroups were kept, since none of those holds a port of this host.
        lun->m_mapped = false;
        FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::removeLunMapInfoForVdisks: lun %s unmapped\n",
                 lunSoftPtr->getName().c_str());
    }
    return 0;
}
