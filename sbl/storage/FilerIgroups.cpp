// The storage system's igroups: the cached list and the links the igroup objects learn from,
// the search for a host's igroups, and creation and removal tolerant of igroups that another
// party made or removed in the meantime.
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Igroup.h"

#define F_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILER, __VA_ARGS__)

namespace {

// Returned by linkIgroup when an equal link is in the list; the pointer handed in then still
// belongs to the caller.
constexpr int kLinkedAlready = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, 4);
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MEMORY);
constexpr int kWrongTransport = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, 10);
constexpr int kNotCreated = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, 46);

// A failure that is tolerated leaves the operation's reports as they were before the call.
void takeBack(Operation* operation, ErrorReportList& saved) {
    if (operation == nullptr) return;
    operation->clearErrorReports();
    // The reports go back as fresh copies, so saved stays whole: createIgroup may take back
    // several times from one snapshot, and its owner still has to free it with freeSaved. A report
    // for which there is no memory is left out.
    ErrorReportList copy;
    for (const ErrorReport* report : saved) {
        ErrorReport* again = new (std::nothrow)
            ErrorReport(report->getObjectName(), report->getClassName(), report->getCode(),
                        report->getSeverity(), report->getMessageNumber(), report->getMessage());
        if (again != nullptr) copy.push_back(again);
    }
    operation->restoreErrorReportList(copy);
}

// Ends the life of a snapshot once no further takeBack can need it. Clearing the list keeps the
// deleted pointers from being reached again.
void freeSaved(ErrorReportList& saved) {
    for (ErrorReport* report : saved) delete report;
    saved.clear();
}

}  // namespace

int Filer::freeIgroupInfo() {
    igroupInfo.clear();
    return 0;
}

// Reads only the raw list; the links are left alone, so a caller that needs both in step goes
// through refreshIgroups.
int Filer::refreshIgroupInfo() {
    freeIgroupInfo();
    // The flag drops before anything can fail, so an early return leaves the list marked unread
    // and readIgroupsIfUnread tries again.
    igroupsRead = false;
    if (quillon == nullptr) return CRBL_ERROR_NOT_FOUND;
    std::list<QuillonIgroupInfo*> listed;
    const int status = quillon->igroup_list_info(listed);
    // The entries move over even when the call failed. A partial list may therefore be held, but
    // igroupsRead stays false for it.
    igroupInfo.splice(igroupInfo.end(), listed);
    igroupsRead = status == 0;
    return status;
}

// Returns 0 at once when the last refresh succeeded in full. Otherwise both the list and the links
// are rebuilt, since igroupsRead also goes false when only the linking failed.
int Filer::readIgroupsIfUnread() {
    if (igroupsRead) return 0;
    F_TRACE(CRBL_INFO_LEVEL, "Filer::readIgroupsIfUnread: %s: the igroup list is read again\n",
            filerName.c_str());
    return refreshIgroups();
}

// Compares with SoftPointer::isSame and not by address, so a newly made pointer to the same igroup
// is found too.
bool Filer::isIgroupLinked(const SoftPointer& igroupSoftPtr) const {
    for (const SoftPointer* link : igroupLinks)
        if (link != nullptr && SoftPointer::isSame(*link, igroupSoftPtr)) return true;
    return false;
}

// Takes the pointer over only when it returns 0. With any other status the caller keeps it and
// must free it, which linkAllIgroups does through its holder.
int Filer::linkIgroup(SoftPointer* igroupSoftPtr) {
    CRBL_ASSERT(NULL != igroupSoftPtr);
    if (igroupSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    if (isIgroupLinked(*igroupSoftPtr)) {
        F_TRACE(CRBL_INFO_LEVEL, "Filer::linkIgroup: igroup %s is linked already\n",
                igroupSoftPtr->getName().c_str());
        return kLinkedAlready;
    }
    igroupLinks.push_back(igroupSoftPtr);
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::linkIgroup: linked %s \n",
            igroupSoftPtr->getName().c_str());
    return 0;
}

// Null counts as nothing to unlink and gives 0. Only igroupLinks changes; the raw list and
// igroupsRead stay as they are, so no re-read follows from this call.
int Filer::unlinkIgroup(const SoftPointer* igroupSoftPtr) {
    CRBL_ASSERT(NULL != igroupSoftPtr);
    if (igroupSoftPtr == nullptr) return 0;
    igroupLinks.removeEntry(igroupSoftPtr);
    F_TRACE(CRBL_INFO_LEVEL, "Filer::unlinkIgroup: unlinked %s \n",
            igroupSoftPtr->getName().c_str());
    return 0;
}

// Makes one link for each named entry of igroupInfo and stops at the first failure, leaving the
// links made so far. It does not empty igroupLinks itself: run over links that are already there,
// it would end with kLinkedAlready, so refreshIgroups clears them first.
int Filer::linkAllIgroups() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    HeldSoftPointer self(new (std::nothrow) SoftPointer(this));
    if (!self) return kNoMemory;
    int status = 0;
    for (const QuillonIgroupInfo* info : igroupInfo) {
        CRBL_ASSERT(NULL != info);
        if (info == nullptr || info->name.empty()) continue;
        SoftPointer* igroupSp = nullptr;
        status = Igroup::makeCname(operation, *self, info->name, igroupSp);
        // Held before the status is looked at, so that a pointer set by a failing makeCname is
        // covered as well.
        HeldSoftPointer igroupSpHeld(igroupSp);
        if (status != 0) break;
        status = linkIgroup(igroupSp);
        if (status != 0) break;
        // The list has the pointer now; without the take the holder would still claim it at the
        // end of the iteration.
        igroupSpHeld.take();  // linked
    }
    return status;
}

// Rebuilds the raw list and the links together, as the links are derived from the list. Every link
// held before is dropped, even when the re-read then fails.
int Filer::refreshIgroups() {
    freeIgroupInfo();
    igroupLinks.clear();
    int status = refreshIgroupInfo();
    if (status == 0) status = linkAllIgroups();
    // refreshIgroupInfo has set the flag already if only the linking failed. It is reset here, or
    // look-ups would trust an incomplete set of links.
    if (status != 0) igroupsRead = false;
    F_TRACE(CRBL_VERBOSE_LEVEL,
            "Filer::collectInfo: %s %s igroupinfo: %d, igroupLink size: %d (%d)\n",
            filerName.c_str(), getObjectName(), static_cast<int>(igroupInfo.size()),
            static_cast<int>(igroupLinks.size()), status);
    return status;
}

// Answers from the cached list alone and does not read it, so an igroup is also not found while
// the list is unread. The initiators are appended to what the caller's list holds, whereas osType
// and type are overwritten.
int Filer::getIgroupInfo(const std::string& igroupName, std::string& osType, std::string& type,
                         std::list<std::string>& initiators) const {
    for (const QuillonIgroupInfo* info : igroupInfo) {
        if (info == nullptr || info->name != igroupName) continue;
        osType = info->osType;
        type = info->type;
        for (const QuillonInitiatorInfo* initiator : info->initiators)
            if (initiator != nullptr) initiators.push_back(initiator->name);
        return 0;
    }
    return CRBL_ERROR_NOT_FOUND;
}

// Sorts the host's igroups into those whose initiators equal hostPorts and those whose initiators
// differ. The result is all or nothing: one igroup that cannot be acquired, or one of this base
// name with another transport, fails the whole search.
int Filer::lookupIgroupsByBaseName(Operation* operation, SoftPointerList& samePorts,
                                   SoftPointerList& differentPorts, const std::string& baseName,
                                   const std::string& transport,
                                   std::list<std::string>& hostPorts) {
    CRBL_ASSERT(!baseName.empty() && samePorts.empty() && differentPorts.empty());
    // The caller's list is reordered in place. The comparison below goes element by element, so
    // {b, a} would not equal {a, b} without the sort.
    hostPorts.sort();
    // An unread list would hide the host's igroups and have another one made.
    int status = readIgroupsIfUnread();
    if (status != 0) return status;
    for (const SoftPointer* link : igroupLinks) {
        Held<Igroup> igroup(Igroup::acquire(operation, status, *link));
        if (!igroup) {
            F_TRACE(CRBL_ADMINERROR_LEVEL,
                    "Igroup::acquire: %s failed to create & init igroup, %d\n", getObjectName(),
                    status);
            // A null object with status 0 still has to count as a failure, or the loop would end
            // as if the search were complete.
            if (status == 0) status = CRBL_ERROR_NO_MEMORY;
            break;
        }
        int index = 0;
        if (TypedNameGenerator::parseName(igroup->m_igroupName, "Igroup", index) == baseName) {
            if (igroup->getTransportText() != transport) {
                status = kWrongTransport;
                if (operation != nullptr)
                    operation->reportError(igroup->m_igroupName, "Filer", status,
                                           CRBL_ADMINERROR_LEVEL, 1624,
                                           "Igroup %s is actually an %s igroup, not an %s "
                                           "igroup.  Please fix or remove it.",
                                           igroup->m_igroupName.c_str(),
                                           igroup->getTransportText().c_str(), transport.c_str());
                break;
            }
            const bool same = igroup->getInitiators() == hostPorts;
            // The caller gets its own copy, since the link belongs to igroupLinks and goes with
            // the next refreshIgroups.
            SoftPointer* copy = new (std::nothrow) SoftPointer(*link);
            if (copy == nullptr) {
                status = kNoMemory;
                break;
            }
            (same ? samePorts : differentPorts).push_back(copy);
        }
    }
    // Matches collected before the failure are dropped, so that the caller cannot take a partial
    // answer for the full one.
    if (status != 0) {
        samePorts.clear();
        differentPorts.clear();
    }
    return status;
}

// Creates the igroup, binds the configured portset, adds the initiators and re-reads the list to
// confirm the result. On success igSoftPtr is a pointer the caller owns; on failure it is null.
int Filer::createIgroup(const std::string& igroupName, const std::string& type,
                        const std::string& osType, const std::list<std::string>& initiators,
                        SoftPointer*& igSoftPtr) {
    Operation* operation = getOwnerOperation();
    ErrorReportList saved;
    // One snapshot serves all the tolerated failures below, which is why takeBack copies from it
    // and it is freed only near the end.
    if (operation != nullptr) operation->saveErrorReportList(saved);
    igSoftPtr = nullptr;
    HeldSoftPointer self;
    int status = quillon != nullptr
                     ? quillon->igroup_create(igroupName.c_str(), type.c_str(), osType.c_str())
                     : CRBL_ERROR_NOT_FOUND;
    // Made by this call (not found there already): taken away again should it stay without
    // the initiators it is made for, since no later command would find it as the host's.
    const bool madeHere = status == 0;
    // The subcode is compared, so the layer that reported the error does not matter. An igroup
    // that exists already goes through the same binding and adding as a new one.
    if (CRBL_SUBERROR(status) == CRBL_ERROR_EALREADY) {
        takeBack(operation, saved);
        status = 0;
    }
    if (status == 0) {
        std::string portset;
        if (operation != nullptr) operation->getConfiguredPortset(systemName, portset);
        if (!portset.empty()) {
            // Reached only with status 0, which a null quillon cannot give. A bind that fails for
            // another reason than being bound already skips the initiators.
            status = quillon->igroup_bind_portset(igroupName.c_str(), portset.c_str());
            if (CRBL_SUBERROR(status) == CRBL_ERROR_EALREADY) {
                takeBack(operation, saved);
                status = 0;
            }
        }
    }
    // Every initiator asked for is added: one that is in the igroup already is tolerated and
    // the next one is still added, so that success means the igroup holds them all.
    for (auto it = initiators.begin(); status == 0 && it != initiators.end(); ++it) {
        int added = igroup_add(igroupName, *it, true);
        switch (CRBL_SUBERROR(added)) {
            case 0:
                break;
            case CRBL_ERROR_EALREADY:
                takeBack(operation, saved);
                break;
            case CRBL_ERROR_NOT_FOUND:
                takeBack(operation, saved);
                if (operation != nullptr)
                    operation->reportError(
                        filerName, "Filer", added, CRBL_ADMINERROR_LEVEL, 1405,
                        "Igroup %s found missing from storage system %s while trying to add "
                        "port %s.\nPlease insure that no conflicting operations are taking place "
                        "on the storage system.\n",
                        igroupName.c_str(), filerName.c_str(), it->c_str());
                // Ends the loop through its status condition; the break leaves only the switch.
                status = added;
                break;
            case CRBL_ERROR_VIZIZ_MAP_CONFLICT:
                takeBack(operation, saved);
                if (operation != nullptr)
                    operation->reportError(
                        filerName, "Filer", added, CRBL_ADMINERROR_LEVEL, 1406,
                        "Unexpected lun mapping error received on newly created igroup %s on "
                        "storage system %s.\nPlease insure that no conflicting operations are "
                        "taking place on the storage system.\n",
                        igroupName.c_str(), filerName.c_str());
                status = added;
                break;
            default:
                status = added;
                break;
        }
    }
    // Undoes a failed bind or add, but only for an igroup of this call; one that was there before
    // may be in use and stays. The result of the removal is only traced, so the caller sees the
    // first failure.
    if (status != 0 && madeHere) {
        const int removed = quillon->igroup_destroy(igroupName.c_str());
        F_TRACE(removed == 0 ? CRBL_INFO_LEVEL : CRBL_COMMANDERROR_LEVEL,
                "Filer::createIgroup: removing the incomplete igroup %s on %s => %d\n",
                igroupName.c_str(), filerName.c_str(), removed);
    }
    if (status == 0) {
        self.reset(new (std::nothrow) SoftPointer(this));
        if (!self) {
            if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
            status = kNoMemory;
        } else {
            status = Igroup::makeCname(operation, *self, igroupName, igSoftPtr);
            if (status == 0) CRBL_ASSERT(igSoftPtr != NULL);
        }
    }
    // A failure from here on leaves the igroup on the storage system; a repeated call then takes
    // the path for an igroup that exists already.
    if (status == 0) status = refreshIgroups();
    // Success is reported only if the fresh list shows the igroup, not on the word of the create
    // call alone.
    if (status == 0 && !isIgroupLinked(*igSoftPtr)) {
        status = kNotCreated;
        if (operation != nullptr)
            operation->reportError(getObjectName(), "Filer", status, CRBL_FATALERROR_LEVEL, 1407,
                                   "Cannot find newly created igroup %s on storage system %s",
                                   igroupName.c_str(), filerName.c_str());
    }
    self.reset();
    freeSaved(saved);
    // The pointer may have been made before a later step failed, such as the re-read. It is
    // dropped and nulled so that the caller has nothing to free.
    if (status != 0 && igSoftPtr != nullptr) {
        HeldSoftPointer dropped(igSoftPtr);
        igSoftPtr = nullptr;
    }
    return status;
}

// Removes the igroup on the storage system first, then re-reads the list, then destroys the
// matching Igroup object. A return of 0 does not prove that the igroup is gone: a configured one
// and one that is not empty are kept and also give 0.
int Filer::destroyIgroup(const SoftPointer& igroupSoftPtr) {
    Operation* operation = getOwnerOperation();
    std::string filerPart, igroupName;
    ParseNames::parseFilerName(igroupSoftPtr.getName(), filerPart, igroupName);
    std::string configured;
    if (operation != nullptr) operation->getConfiguredIgroup(systemName, configured);
    // A user-configured igroup is never destroyed.
    if (!configured.empty() && configured == igroupName) return 0;
    ErrorReportList saved;
    if (operation != nullptr) operation->saveErrorReportList(saved);
    int status = igroup_destroy(igroupName);
    // The igroup still stands, so the cached list and links are still right and need no re-read.
    if (CRBL_SUBERROR(status) == CRBL_ERROR_QUILLON_NOT_EMPTY) {
        takeBack(operation, saved);
        freeSaved(saved);
        return 0;
    }
    if (CRBL_SUBERROR(status) == CRBL_ERROR_NOT_FOUND) {
        // The lower layer's reports give way to one that names the igroup and the system. The
        // status is kept and returned to the caller.
        takeBack(operation, saved);
        if (operation != nullptr)
            operation->reportError(filerName, "Filer", status, CRBL_ADMINERROR_LEVEL, 1409,
                                   "Igroup %s found missing from storage system %s when trying "
                                   "to destroy it.\nPlease insure that no conflicting operations "
                                   "are taking place on the storage system.\n",
                                   igroupName.c_str(), filerName.c_str());
    }
    freeSaved(saved);
    if (status != 0) return status;
    // The igroup is gone: a re-read that fails after it says nothing against that, and the
    // caller is not told of a failure that did not happen. The next look-up reads again.
    ErrorReportList beforeRead;
    // Taken after the destroy call, so that a failed re-read removes only the reports of the
    // re-read itself.
    if (operation != nullptr) operation->saveErrorReportList(beforeRead);
    status = refreshIgroups();
    if (status != 0) {
        F_TRACE(CRBL_ADMINERROR_LEVEL,
                "Filer::destroyIgroup: %s destroyed, re-reading the igroups failed, %d\n",
                igroupName.c_str(), status);
        takeBack(operation, beforeRead);
        freeSaved(beforeRead);
        return 0;
    }
    freeSaved(beforeRead);
    Igroup* igroup = Igroup::acquire(operation, status, igroupSoftPtr);
    if (igroup == nullptr) {
        F_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::acquire: %s failed to create & init igroup, %d\n",
                getObjectName(), status);
        return status;
    }
    status = igroup->destroy(operation);
    if (status != 0) {
        F_TRACE(CRBL_ADMINERROR_LEVEL,
                "SblCommon::destroy: %s failed to destroy igroup object %s, %d\n", getObjectName(),
                igroup->getObjectName(), status);
        // Released here only when destroy failed; after a success the pointer is not touched
        // again.
        Igroup::release(igroup);
    }
    return status;
}
