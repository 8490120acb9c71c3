// Taking a snapshot on its volume and the tables of contents written for it: the table at the
// volume root (under the volume's put-file lock) and one per qtree holding a linked storage
// file, put on the live volume just before the snapshot is taken and removed from it after
// every attempt, so that only the snapshot keeps them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <list>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblglobals.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"

// Three steps hang together here: createStoc writes the tables, create takes the snapshot, and
// cleanupStocs takes the tables off the live volume again. They share m_stoc_p, the root table,
// and m_qtreeStocList, the qtree tables. createStoc fills both from the linked files in
// m_ffileSoftPtrList, so those must be linked beforehand. create refuses to run while m_stoc_p is
// null, which makes createStoc its precondition. Results are 0 or a layered error code.
#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
constexpr int kInternal = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_SBL_DEV_ERROR);
constexpr const char* kFallbackSuffix = FilerVolume::kVbbsFallbackSuffix;

// The qtree of one linked storage file ("" on the volume root): a LUN's from its name, a
// storage directory's from its volume's qtree list.
int getFfileQtree(Operation* operation, const SoftPointer& ffileSoftPtr, std::string& qtree) {
    // Cleared first, so a file that cannot be acquired leaves an empty name and not the one from
    // an earlier call.
    qtree.clear();
    int status = 0;
    FilerFile* file = acquireOrFail<FilerFile>(operation, status, ffileSoftPtr);
    if (file == nullptr) {
        SN_TRACE(CRBL_FATALERROR_LEVEL,
                 "Snapshot::createStocOnQtrees: FilerFile::acquire %s failed => %d\n",
                 ffileSoftPtr.getName().c_str(), status);
        return status;
    }
    Held<FilerFile> held(file);
    // The class name alone decides the route: "Viziz" means a LUN, and any other class is handled
    // as a storage directory.
    const bool isLun = ffileSoftPtr.getClassName() == "Viziz";
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::createStocOnQtrees: %s is a %s", file->getObjectName(),
             isLun ? "Lun" : "Filer Directory");
    if (isLun) {
        qtree = ParseNames::getQtreeNameOfPath(file->getObjectName());
        return 0;
    }
    // A directory's qtree can only be asked of its volume, so a missing volume pointer is an
    // internal error. The Held object releases the file on this return too.
    if (file->getFilerVolSoftPtr() == nullptr) return kInternal;
    FilerVolume* volume =
        acquireOrFail<FilerVolume>(operation, status, *file->getFilerVolSoftPtr());
    if (volume == nullptr) {
        SN_TRACE(CRBL_FATALERROR_LEVEL,
                 "Snapshot::createStocOnQtrees: FilerVolume::acquire %s failed => %d\n",
                 file->getFilerVolSoftPtr()->getName().c_str(), status);
        return status;
    }
    status = volume->getQtreeFromPath(file->getObjectName(), qtree);
    FilerVolume::release(volume);
    return status;
}

}  // namespace

int Snapshot::create() {
    const std::string name = getObjectName();
    const std::string volumeName = getFilerVolumeName();
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::create: %s on %s\n", name.c_str(), volumeName.c_str());
    // The table of contents goes on the volume before the snapshot that is to hold it.
    CRBL_ASSERT(NULL != m_stoc_p);
    // Returning here comes before the volume is acquired, so there is nothing to release yet.
    if (m_stoc_p == nullptr) return kInternal;
    int status = 0;
    FilerVolume* volume =
        acquireOrFail<FilerVolume>(getOwnerOperation(), status, getFilerVolumeSoftPointer());
    if (volume == nullptr) {
        SN_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::create: FilerVolume::acquire %s failed => %d\n",
                 volumeName.c_str(), status);
        return status;
    }
    const std::string shortName = getShortName();
    // The extra snapshot carries the short name with kFallbackSuffix appended and is taken before
    // the main one. Its result stays in taken, apart from status: a failure is traced, but neither
    // stops the main snapshot nor reaches the caller.
    if (g_createVbbsFallbackSnaps == 1) {
        const std::string fallback = shortName + kFallbackSuffix;
        const int taken = volume->takeSnapshot(fallback);
        if (taken != 0)
            SN_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::create: failed to create %s on %s => %d\n",
                     fallback.c_str(), volumeName.c_str(), taken);
    }
    // This status drives two separate marks. setCreateSent is called on success and on every
    // failure except "already exists", so an error that leaves the outcome open still counts as
    // sent. setExists(true) needs a status of 0.
    status = volume->takeSnapshot(shortName);
    // A create refused because the name is taken made nothing of this operation's.
    if (CRBL_SUBERROR(status) != CRBL_ERROR_EALREADY) setCreateSent();
    if (status == 0)
        setExists(true);
    else
        SN_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::create: failed to create %s on %s => %d\n",
                 shortName.c_str(), volumeName.c_str(), status);
    FilerVolume::release(volume);
    return status;
}

// Joins the five parts with "::" and writes the random number in hexadecimal without padding. For
// example, short name "s1", host "h1", process 42 and random 255 give "s1::h1::42::", then the
// formatted time, then "::ff".
std::string Snapshot::formatSnapId(const std::string& shortName, const std::string& hostName,
                                   long processId, long long when, unsigned int random) {
    const time_t seconds = static_cast<time_t>(when);
    char stamp[64] = "";
    formatTimeEx(seconds, stamp, sizeof stamp, TIME_FORMAT_DATE_TIME);
    // A 32-bit unsigned value needs at most 8 hexadecimal digits and the terminator, so the result
    // is not cut.
    char tail[32];
    std::snprintf(tail, sizeof tail, "%x", random);
    return shortName + "::" + hostName + "::" + std::to_string(processId) + "::" + stamp +
           "::" + tail;
}

// Gathers the parts from the running process and leaves the layout to formatSnapId. A null
// snapshot or a null host name becomes an empty part, so the number of separators stays the same.
// Time counts whole seconds; for one snapshot in one process, the rand() part is what tells apart
// two ids made within the same second.
std::string Snapshot::makeSnapId(Snapshot* snapshot) {
    CRBL_ASSERT(NULL != snapshot);
    const std::string shortName = snapshot != nullptr ? snapshot->getShortName() : std::string();
    return formatSnapId(shortName, g_localHostName != nullptr ? g_localHostName : "",
                        static_cast<long>(getpid()), static_cast<long long>(time(nullptr)),
                        static_cast<unsigned int>(rand()));
}

// Works in a fixed order: collect the root table, give it the id, write it, then do the qtree
// tables. The table object belongs to a local unique_ptr until the very end, so an early return
// frees it. Freeing the object is not relied on to remove the written file: the failure paths
// after the write call cleanupSTOC for that.
int Snapshot::createStoc(const std::list<SoftPointer*>& fileSpecs,
                         const std::list<SoftPointer*>& rawLuns, const std::string& snapId,
                         const std::list<SoftPointer*>& snapshotLuns) {
    Operation* operation = getOwnerOperation();
    const std::string name = getObjectName();
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::createStoc: %s on %s\n", name.c_str(),
             getFilerVolumeName().c_str());
    // With no linked files a table would have nothing to describe. The report is added before the
    // assertion, so it is recorded even where the assertion ends the run.
    if (m_ffileSoftPtrList.empty()) {
        SN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Snapshot::createStoc: %s no Filer files to create snapshot\n", name.c_str());
        if (operation != nullptr)
            operation->reportError(name, getClassName(), kInternal, CRBL_FATALERROR_LEVEL, 1597,
                                   "Kelvane internal error");
        CRBL_ASSERT(!m_ffileSoftPtrList.empty());
        return kInternal;
    }

    std::unique_ptr<SnapshotTOC> stoc(new (std::nothrow) SnapshotTOC(this, ""));
    if (!stoc) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    int ret = 0;
    {
        // The collection gets lists of its own, built from the caller's const ones, and the inner
        // block ends their life before the next step.
        SoftPointerList specs(fileSpecs), raw(rawLuns), luns(snapshotLuns);
        ret = stoc->collectSTOCInfo(specs, raw, luns);
    }
    // The id has to be in place before createSTOC writes the table.
    if (ret == 0) ret = stoc->setSnapId(snapId.c_str());
    if (ret != 0) return ret;
    // Skipping the write takes both debug mode and the root flag being off; outside debug mode the
    // flag has no effect. The collected table is still handed to setStoc below, so create finds
    // m_stoc_p set.
    if (g_DebugModeEnabled && !g_createStocOnFilerVolumeRoot) {
        SN_TRACE(CRBL_WARNING_LEVEL,
                 "Snapshot::createStoc: %s disabled saving STOC - for TESTONLY\n", name.c_str());
    } else {
        ret = stoc->createSTOC(true);
        if (ret != 0) {
            SN_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "Snapshot::createStoc: %s failed to create STOC => %d\n", name.c_str(), ret);
            stoc->cleanupSTOC(false);
            return ret;
        }
        SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::createStoc: %s saved STOC\n", name.c_str());
    }

    ret = createStocOnQtrees(m_qtreeStocList, fileSpecs, rawLuns, snapshotLuns);
    if (ret != 0) {
        // Two policies for a qtree failure. When the qtree tables are mandatory, the root table is
        // removed and the error returned. Otherwise the operation's reports are replaced by a
        // single warning, the root table stays, and the method goes on to return 0.
        if (g_mustCreateStocOnQtree) {
            stoc->cleanupSTOC(false);
            return ret;
        }
        SN_TRACE(CRBL_WARNING_LEVEL, "Snapshot::createStoc: %s STOC on qtree has failed\n",
                 name.c_str());
        if (operation != nullptr) {
            operation->clearErrorReports();
            operation->reportError(name, getClassName(), ret, CRBL_WARNING_LEVEL, 1088,
                                   "Snapshot %s -- failed to create snapinfo on Qtree. snap "
                                   "restore will NOT work for Qtree Echoline\n",
                                   name.c_str());
        }
    }
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::createStoc: %s collected STOC\n", name.c_str());
    // release() gives up the pointer, so the table outlives this method and cleanupStocs can later
    // reach it through m_stoc_p.
    setStoc(stoc.release(), true);
    return 0;
}

// Walks the linked files and writes one table for each distinct qtree name. Files on q1, q1, the
// volume root and q2 give two tables, for q1 and q2: the repeat is skipped through qtreeNames, and
// an empty name is left to the root table. The first error ends the walk.
int Snapshot::createStocOnQtrees(HeldList<SnapshotTOC, DeleteObject<SnapshotTOC>>& stocList,
                                 const std::list<SoftPointer*>& fileSpecs,
                                 const std::list<SoftPointer*>& rawLuns,
                                 const std::list<SoftPointer*>& snapshotLuns) {
    Operation* operation = getOwnerOperation();
    const std::string name = getObjectName();
    std::set<std::string> qtreeNames;
    for (const SoftPointer* ffile : m_ffileSoftPtrList) {
        std::string qtree;
        int ret = getFfileQtree(operation, *ffile, qtree);
        if (ret != 0) return ret;
        if (qtree.empty() || qtreeNames.count(qtree) != 0) continue;
        qtreeNames.insert(qtree);
        SN_TRACE(CRBL_INFO_LEVEL,
                 "Snapshot::createStocOnQtrees: qtree %s inserted to list qtreeNames",
                 qtree.c_str());

        auto* stoc = new (std::nothrow) SnapshotTOC(this, qtree);
        if (stoc == nullptr) {
            SN_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::create: NO Memory for SnapshotTOC %s\n",
                     name.c_str());
            if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
            cleanupQtreeStocs(stocList);
            return kNoMemory;
        }
        // Listed before anything is collected or written, so every later failure can undo the
        // table through cleanupQtreeStocs, which also deletes the object.
        stocList.push_back(stoc);
        {
            SoftPointerList specs(fileSpecs), raw(rawLuns), luns(snapshotLuns);
            ret = stoc->collectSTOCInfo(specs, raw, luns);
        }
        if (ret != 0) {
            cleanupQtreeStocs(stocList);
            return ret;
        }
        SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::create: %s collected STOC for lun on qtree: %s\n",
                 name.c_str(), qtree.c_str());
        ret = stoc->createSTOC(false);
        // The test point is asked only after a successful write and can turn it into a failure,
        // which exercises the cleanup below with a table really on the volume.
        if (ret == 0)
            ret = testpoint_hitn(ret, "Snapshot", "qtree-create-stoc", __FILE__, __LINE__);
        if (ret != 0) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::create: %s failed to create STOC: %d\n",
                     name.c_str(), ret);
            // The failing table is in stocList already, so cleanupQtreeStocs calls cleanupSTOC on
            // it once more; that call has to bear a repeat.
            stoc->cleanupSTOC(false);
            cleanupQtreeStocs(stocList);
            return ret;
        }
        SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::create: %s saved STOC on lun on qtree: %s\n",
                 name.c_str(), qtree.c_str());
    }
    return 0;
}

// Goes on after a failure so that one stuck table does not keep the others on the volume. The last
// non-zero result is returned: 0, 5, 0 gives 5, and 5, 7 gives 7. The list is emptied whatever
// happened, so a second call has nothing to do and returns 0.
int Snapshot::cleanupQtreeStocs(HeldList<SnapshotTOC, DeleteObject<SnapshotTOC>>& stocList) {
    int ret = 0;
    for (SnapshotTOC* stoc : stocList) {
        const int cleaned = stoc->cleanupSTOC(false);
        if (cleaned != 0) ret = cleaned;
    }
    stocList.clear();
    return ret;
}

int Snapshot::cleanupStocs() {
    // Qtree tables can be listed without a root table, for example when createStoc gave up after
    // some of them were written.
    if (m_stoc_p == nullptr) return cleanupQtreeStocs(m_qtreeStocList);
    const int cleaned = m_stoc_p->cleanupSTOC(false);
    // The root table is forgotten even if its removal failed, so create returns an error until
    // createStoc has run again.
    setStoc(nullptr, true);
    // The qtree tables leave the live volume even when the root one could not: the root's
    // failure is what the caller hears.
    const int qtrees = cleanupQtreeStocs(m_qtreeStocList);
    // If the root gives 5 and the qtrees 7, the result is 5; with 0 and 7 it is 7.
    return cleaned != 0 ? cleaned : qtrees;
}
