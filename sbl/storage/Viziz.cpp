// The LUN object: construction, acquire and release, canonical names, init from the volume's
// LUN cache and the storage system, the removal slots of the storage-file interface and the
// name helpers. Mappings are in VizizMapping.cpp, state and removal in VizizState.cpp; the file
// spec on the LUN's host device is asked in VizizHostDevice.cpp.
#include "sbl/storage/Viziz.h"

#include <stdlib.h>

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblmisc.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Igroup.h"

// Represents one LUN and keeps its state in step with the storage system. Callers make a soft
// pointer with one of the name makers, turn it into an object with acquire and give it back with
// release. init first asks the volume whether the LUN exists and only then has updateLunInfo fill
// in the serial number, the size and state, and the igroup map. Failures travel both as status
// codes and as reports on the owning operation, so init and updateLunInfo take care which reports
// outlive them. The backing-snapshot helpers work purely on the stored path text.
#define VZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_VIZIZ, CRBL_ERROR_NO_MEMORY);
// The answer of checkSameFilerAndVolume when two LUNs lie apart; its className then tells whether
// the storage system or the volume differs.
constexpr int kDifferentPlaces = CRBL_LAYERED_CODE(CRBL_SBL, SBL_VIZIZ, 127);

// The list holds plain pointers, so clearing it alone would leak the reports.
void dropSaved(ErrorReportList& saved) {
    for (ErrorReport* report : saved) delete report;
    saved.clear();
}

}  // namespace

Viziz::Viziz(const char* objName, const char* filerName) : FilerFile(objName, filerName, "Viziz") {
    VZ_TRACE(CRBL_DEBUG_LEVEL, "Viziz::Viziz: %s, filer name: %s\n", objName ? objName : "",
             filerName ? filerName : "");
}

Viziz::~Viziz() {
    VZ_TRACE(CRBL_DEBUG_LEVEL, "Viziz::~Viziz: %s\n", getObjectName());
}

// The operation may be null: the code is answered all the same, only without a report.
int Viziz::noMemory(Operation* operation) {
    VZ_TRACE(CRBL_FATALERROR_LEVEL, "Viziz::makeCname: NO MEMORY..\n");
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return kNoMemory;
}

// ---- acquire, release, names ----------------------------------------------------------------

Viziz* Viziz::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string objName = softPointer.getName();
    // The lambda builds the object when acquireNamed calls for one; with nothrow, a failed
    // allocation gives null instead of an exception.
    SblCommon* obj =
        SblCommon::acquireNamed("Viziz", objName, operation, status, [&]() -> SblCommon* {
            return new (std::nothrow) Viziz(objName.c_str(), softPointer.getContext().c_str());
        });
    if (obj == nullptr) return nullptr;
    Viziz* found = dynamic_cast<Viziz*>(obj);
    CRBL_ASSERT(found);
    VZ_TRACE(CRBL_VERBOSE_LEVEL, "Viziz::acquire: %s, filer: %s\n", objName.c_str(),
             softPointer.getContext().c_str());
    return found;
}

// Null is accepted and answers 0, so a caller need not test what acquire gave it.
int Viziz::release(Viziz* lun) {
    if (lun == nullptr) return 0;
    VZ_TRACE(CRBL_VERBOSE_LEVEL, "Viziz::release: %s\n", lun->getObjectName());
    return lun->deinitialize();
}

int Viziz::acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                       HeldList<Viziz>& luns) {
    // Collected apart from the caller's list so that the result is all or nothing. A null soft
    // pointer or a failed acquire empties luns, including what it held before the call; on success
    // the new LUNs are appended behind the existing ones.
    HeldList<Viziz> acquired;
    for (const SoftPointer* sp : softPointers) {
        int status = 0;
        Viziz* lun = sp != nullptr ? acquire(operation, status, *sp) : nullptr;
        if (lun == nullptr) {
            luns.clear();
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        acquired.push_back(lun);
    }
    // Splicing moves the nodes over without copying them, so each LUN keeps the one reference
    // acquire took.
    luns.splice(luns.end(), acquired);
    return 0;
}

int Viziz::releaseList(std::list<Viziz*>& luns) {
    // The result of each release is dropped: one failure does not keep the remaining LUNs from
    // being released.
    for (Viziz* lun : luns) release(lun);
    luns.clear();
    return 0;
}

int Viziz::makeCname(Operation* operation, const SoftPointer& filerSoftPtr,
                     const std::string& lunPath, SoftPointer*& softPointer) {
    // Cleared first so that the caller sees null on each failure path. The new soft pointer
    // belongs to the caller and takes over the storage system's context.
    softPointer = nullptr;
    char* name = ParseNames::makeLongName(filerSoftPtr.getName().c_str(), lunPath.c_str());
    if (name == nullptr) return noMemory(operation);
    softPointer = new (std::nothrow) SoftPointer("Viziz", name, filerSoftPtr.getContext());
    free(name);
    if (softPointer == nullptr) return noMemory(operation);
    return 0;
}

// Keeps the name and context of the source but sets the class to Viziz, whatever class the source
// had.
int Viziz::makeSoftPointer(Operation* operation, const SoftPointer& from,
                           SoftPointer*& softPointer) {
    softPointer = new (std::nothrow) SoftPointer("Viziz", from.getName(), from.getContext());
    return softPointer == nullptr ? noMemory(operation) : 0;
}

int Viziz::makeSoftPointerInVolume(Operation* operation, const std::string& lunName,
                                   const SoftPointer& volume, SoftPointer*& softPointer) {
    softPointer = new (std::nothrow)
        SoftPointer("Viziz", volume.getName() + "/" + lunName, volume.getContext());
    return softPointer == nullptr ? noMemory(operation) : 0;
}

SoftPointer* Viziz::findSoftPointer(const std::list<SoftPointer*>& list,
                                    const std::string& lunName) {
    // Compares with the full object name, not the short one. The pointer answered still belongs to
    // the list.
    for (SoftPointer* sp : list) {
        CRBL_ASSERT(sp != NULL);
        if (sp != nullptr && sp->getName() == lunName) return sp;
    }
    return nullptr;
}

int Viziz::checkSameFilerAndVolume(Operation* operation, const std::list<Viziz*>& luns,
                                   std::string& className) {
    // Each pair is compared once: three LUNs make the pairs 1-2, 1-3 and 2-3. The first pair shown
    // to lie apart ends the search.
    for (auto a = luns.begin(); a != luns.end(); ++a) {
        for (auto b = std::next(a); b != luns.end(); ++b) {
            SoftPointer* fa = (*a)->m_filerSoftPtr.get();
            SoftPointer* fb = (*b)->m_filerSoftPtr.get();
            CRBL_ASSERT(fa != NULL && fb != NULL);
            if (fa == nullptr || fb == nullptr) return CRBL_ERROR_NOT_FOUND;
            int status = 0;
            if (fa->getName() != fb->getName()) {
                Held<Filer> one(Filer::acquire(operation, status, *fa));
                if (!one) return status;
                Held<Filer> two(Filer::acquire(operation, status, *fb));
                if (!two) return status;
                // Differing names alone do not settle it: both storage systems must exist. If one
                // does not, the pair is passed over without comparing its volumes. The volume
                // check below follows the same rule.
                if (one->exists() && two->exists()) {
                    className = "Filer";
                    return kDifferentPlaces;
                }
                continue;
            }
            SoftPointer* va = (*a)->m_filerVolSoftPtr.get();
            SoftPointer* vb = (*b)->m_filerVolSoftPtr.get();
            CRBL_ASSERT(va != NULL && vb != NULL);
            if (va == nullptr || vb == nullptr) return CRBL_ERROR_NOT_FOUND;
            if (va->getName() != vb->getName()) {
                Held<FilerVolume> one(FilerVolume::acquire(operation, status, *va));
                if (!one) return status;
                Held<FilerVolume> two(FilerVolume::acquire(operation, status, *vb));
                if (!two) return status;
                if (one->exists() && two->exists()) {
                    className = "FilerVolume";
                    return kDifferentPlaces;
                }
            }
        }
    }
    return 0;
}

// ---- init and details ---------------------------------------------------------------------

int Viziz::init() {
    int status = initCommon();
    if (status != 0) return status;
    // Must come before the volume is acquired, which goes through m_filerVolSoftPtr.
    status = initParentAndVolPtr();
    if (status != 0) return status;
    for (int64_t& n : m_auxNumbers) n = 0;
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    FilerVolume* volume = FilerVolume::acquire(operation, status, *m_filerVolSoftPtr);
    if (volume == nullptr) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL, "Viziz::init: filervol %s not found in Databank\n",
                 m_filerVolSoftPtr->getName().c_str());
        return status;
    }
    SoftPointer self(this);
    bool found = false;
    status = volume->hasViziz(self, found, false);
    if (status != 0) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "viziz::init Failed to confirm %s exists on filerVolume %s\n",
                 getObjectName(), volume->getObjectName());
    } else if (!found) {
        // A missing LUN is no failure: init answers 0, and callers learn of it through exists().
        setExists(false);
    } else {
        setExists(true);
        // Earlier reports are set aside so that those of the refresh can be judged on their own
        // and dropped without losing the older ones.
        ErrorReportList saved;
        operation->saveErrorReportList(saved);
        bool keepReports = false;
        const int refreshed = updateLunInfo();
        if (refreshed != 0) {
            bool still = false;
            // The LUN may have been removed between the first question and the failed refresh, so
            // its existence is asked again. This answer replaces status: a LUN that has gone
            // leaves it 0.
            status = volume->hasViziz(self, still, true);
            if (status != 0) {
                keepReports = true;
            } else if (!still) {
                VZ_TRACE(CRBL_WARNING_LEVEL, "viziz::updateLunInfo: LUN %s was just removed!\n",
                         getObjectName());
                setExists(false);
            } else {
                // The LUN is there but its state (its maps above all) is unknown: taken as it
                // stands it would pass for unmapped and be mapped again. The refresh's failure
                // is the answer, with its own report.
                VZ_TRACE(CRBL_COMMANDERROR_LEVEL, "viziz::init: %s not refreshed => %d\n",
                         getObjectName(), refreshed);
                status = refreshed;
                keepReports = true;
            }
        }
        // Either the refresh's reports stay and the saved ones are deleted, or the new ones are
        // cleared and the saved ones put back. The second way is also taken after a refresh that
        // succeeded.
        if (keepReports) {
            dropSaved(saved);
        } else {
            // A LUN that has just gone leaves no report of its failed refresh.
            operation->clearErrorReports();
            operation->restoreErrorReportList(saved);
        }
    }
    // This volume is a plain pointer, unlike the Held ones elsewhere, so a return added above this
    // line would have to release it first.
    FilerVolume::release(volume);
    return status;
}

int Viziz::updateLunInfo() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    int status = 0;
    Held<FilerVolume> volume(FilerVolume::acquire(operation, status, *m_filerVolSoftPtr));
    if (!volume) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL, "Viziz::updateLunInfo: filervol %s not found in Databank\n",
                 m_filerVolSoftPtr->getName().c_str());
        return status;
    }
    Held<Filer> filer(Filer::acquire(operation, status, *m_filerSoftPtr));
    if (!filer) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "viziz::updateLunInfo Failed to acquire filer %s\n",
                 m_filerSoftPtr->getName().c_str());
        return status;
    }
    SoftPointer self(this);
    const std::string path = getPathName();
    std::list<QuillonIgroupInfo*> maps;
    QuillonLunInfo* record = nullptr;
    // A copy taken before the serial number query, so that if the listing makes up for a failed
    // query, just the reports added since are dropped.
    const ErrorReportList before = operation->getErrorReports();
    std::string serial;
    status = filer->getQuillon()->lun_get_serial_number(path, serial);
    if (status == 0) {
        m_serialNumber = serial;
    } else {
        VZ_TRACE(CRBL_WARNING_LEVEL, "viziz::updateLunInfo Failed to get serial number for %s\n",
                 getObjectName());
        // The volume's LUN listing carries the serial number too. Without the rest of the
        // refresh (the maps above all) the LUN would pass for unmapped and be mapped again.
        QuillonLunInfo* listed = nullptr;
        if (volume->getLunInfo(self, listed) == 0 && listed != nullptr &&
            listed->serialNumber != nullptr && *listed->serialNumber != '\0') {
            m_serialNumber = listed->serialNumber;
            operation->dropErrorReportsAddedSince(before);
            // Back to 0 so that the chain below goes on to the record and the maps.
            status = 0;
        }
    }
    // Each branch is reached only if the steps before it succeeded. setLunInfo runs through the
    // comma operator ahead of the map query, so size and state are already updated even when that
    // query fails.
    if (status != 0) {
        // Neither the query nor the listing told the serial number: that failure is the answer.
    } else if ((status = volume->getLunInfo(self, record)) != 0 || record == nullptr) {
        VZ_TRACE(CRBL_WARNING_LEVEL,
                 "viziz::updateLunInfo Cannot get quillon lun info from FilerVolume %s for lun "
                 "%s\n",
                 volume->getObjectName(), getObjectName());
    } else if (setLunInfo(record),
               (status = filer->getQuillon()->lun_map_list_info(path, maps)) != 0) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "viziz::updateLunInfo Failed to get igroup map for %s\n",
                 getObjectName());
    } else {
        for (const QuillonIgroupInfo* info : maps) {
            SoftPointer* made = nullptr;
            status = Igroup::makeCname(operation, *m_filerSoftPtr, info->name, made);
            HeldSoftPointer igroupSp(made);
            // Stops at the first igroup whose soft pointer cannot be made; entries added before it
            // stay, and the failure is the answer.
            if (status != 0) break;
            // An igroup the map holds already keeps its entry.
            m_igroupMap.emplace(*igroupSp, info->lunId);
        }
    }
    // The branches above fall through to here rather than return, because the igroup records have
    // to be freed whether or not all of them were used.
    FilerQuillon::freeIgroupInfoList(maps);
    return status;
}

int Viziz::setLunInfo(const QuillonLunInfo* lunInfo) {
    CRBL_ASSERT(NULL != lunInfo);
    if (lunInfo == nullptr) return CRBL_ERROR_NOT_FOUND;
    m_online = lunInfo->online;
    m_mapped = lunInfo->mapped;
    m_size = lunInfo->size;
    // The text is copied, and a null becomes the empty string, which the backing-snapshot helpers
    // take to mean there is none.
    m_backingSnapshot = lunInfo->backingSnapshot != nullptr ? lunInfo->backingSnapshot : "";
    return 0;
}

int Viziz::deinit() {
    int ret = deinitCommon();
    CRBL_ASSERT(0 == ret);
    deleteLinks();
    // updateLunInfo only adds to the map and does not overwrite, so entries left here would
    // outlive a later init with their old LUN ids.
    m_igroupMap.clear();
    return 0;
}

int Viziz::collectInfo() {
    return 0;
}

std::string Viziz::dump() {
    char size[SBL_FORMAT_SIZE_BUFLEN];
    sbl_format_size(size, static_cast<int64_t>(m_size));
    return std::string("Viziz: ") + getObjectName() + " (" + (m_online ? "online" : "offline") +
           " " + (m_mapped ? "mapped" : "-") + " " + size + ") " + std::to_string(m_writtenBlocks) +
           "\n";
}

std::string Viziz::getShortName() {
    std::string volPath, lunPath;
    // The volume part of the parse is discarded. A name that cannot be parsed gives an empty
    // string, not an error.
    int status = ParseNames::parseLunName(getObjectName(), volPath, lunPath);
    if (status != 0) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL, "Viziz::getShortName: invalid name %s => %d\n",
                 getObjectName(), status);
        return "";
    }
    return lunPath;
}

bool Viziz::hasName(const std::string& filerName, const std::string& shortName) const {
    // Builds the long name the way makeCname does, so both sides have the same form. If no name
    // can be built the answer is false.
    char* name = ParseNames::makeLongName(filerName.c_str(), shortName.c_str());
    const bool same = name != nullptr && getObjectName() == std::string(name);
    free(name);
    return same;
}

// The volume comes back acquired, so the caller has to release it. The status of a failed acquire
// is not passed on.
FilerVolume* Viziz::getFilerVolume() {
    int status = 0;
    FilerVolume* volume =
        m_filerVolSoftPtr != nullptr
            ? FilerVolume::acquire(getOwnerOperation(), status, *m_filerVolSoftPtr)
            : nullptr;
    CRBL_ASSERT(volume != NULL);
    return volume;
}

int Viziz::linkMetaDevice(const SoftPointer& metaDevice) {
    CRBL_ASSERT(getOwnerOperation() != NULL);
    // Keeps its own copy and replaces any earlier link; if the allocation fails, no link is left.
    m_metaDeviceSoftPtr.reset(new (std::nothrow) SoftPointer(metaDevice));
    return m_metaDeviceSoftPtr == nullptr ? noMemory(getOwnerOperation()) : 0;
}

std::string Viziz::getBackingSnapshotName() const {
    if (m_backingSnapshot.empty()) return m_backingSnapshot;
    // Finds the third slash, where the volume path ends. For /vol/vol1/.snapshot/snap1/lun0 the
    // slashes are at 0, 4 and 9, so volPath is /vol/vol1 and the result is /vol/vol1:snap1. With
    // fewer slashes the whole text is taken.
    size_t first = m_backingSnapshot.find('/');
    size_t second = first == std::string::npos ? first : m_backingSnapshot.find('/', first + 1);
    size_t third = second == std::string::npos ? second : m_backingSnapshot.find('/', second + 1);
    const std::string volPath = m_backingSnapshot.substr(0, third);
    const std::string marker = "/.snapshot/";
    size_t at = m_backingSnapshot.find(marker);
    std::string snapshot;
    if (at != std::string::npos) {
        at += marker.size();
        // If no slash follows the snapshot name, find gives npos and the oversized length makes
        // substr run to the end of the text.
        snapshot = m_backingSnapshot.substr(at, m_backingSnapshot.find('/', at) - at);
    }
    return volPath + ":" + snapshot;
}

std::string Viziz::getBackingLunPath() const {
    if (m_backingSnapshot.empty()) return m_backingSnapshot;
    size_t at = m_backingSnapshot.find("/.snapshot/");
    size_t last = m_backingSnapshot.rfind('/');
    // Joins what stands before the marker with the last path component:
    // /vol/vol1/.snapshot/snap1/lun0 becomes /vol/vol1/lun0.
    return m_backingSnapshot.substr(0, at) + "/" + m_backingSnapshot.substr(last + 1);
}

// ---- the storage-file removal slots -------------------------------------------------------

int Viziz::removeContents() {
    return 0;
}
// Of these slots, only this one and removeHelper can really remove the LUN; the others answer 0
// and leave it alone.
int Viziz::removeAll() {
    return remove();
}
int Viziz::removeAllButVdisks() {
    return 0;
}
int Viziz::removeFiles() {
    return 0;
}
int Viziz::removeHelper(std::list<SoftPointer*>&, bool, bool keepVdisks, bool keepMyself) {
    // Either keep flag spares the LUN and counts as success; the list and the unnamed flag are not
    // used.
    return keepVdisks || keepMyself ? 0 : remove();
}
int Viziz::setInfoFromSnapshot(const std::string&, const std::string&) {
    return 0;
}
