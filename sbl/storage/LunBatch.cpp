// The creates and destroys of a run of LUNs whose volume re-reads are made once per volume
// (see LunBatch.h).
#include "sbl/storage/LunBatch.h"

#include <algorithm>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/storage/FilerVolume.h"

// Collects LUNs just created or destroyed and makes the volume re-reads they call for once per
// volume. The creates wait in one list until complete checks them in order, and the destroys wait
// in another until finishDestroyed. The destructor settles whatever is left: unchecked creates are
// dropped from the storage system, then the re-reads for destroys are made. The volumes are kept
// as soft pointers and acquired anew for each step.
#define LB_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

LunBatch::LunBatch(Operation* operation) : m_operation(operation) {}

LunBatch::~LunBatch() {
    if (!m_created.empty()) {
        LB_TRACE(CRBL_INFO_LEVEL, "LunBatch: %d created LUN(s) never checked are taken away\n",
                 static_cast<int>(m_created.size()));
        dropCreated(m_created.begin());
    }
    finishDestroyed();
}

void LunBatch::created(FilerVolume* volume, const SoftPointer& filer, const std::string& lunPath,
                       int reportNumber) {
    m_created.push_back({SoftPointer(volume), filer, lunPath, reportNumber});
}

void LunBatch::destroyed(FilerVolume* volume, const std::string& lunPath) {
    // The second soft pointer only fills the entry's filer slot, and the report number is 0:
    // finishDestroyed reads just the volume and the path.
    m_destroyed.push_back({SoftPointer(volume), SoftPointer(volume), lunPath, 0});
}

// Volumes count as the same when their names match, so entries on A, B, A give the list A, B.
std::list<SoftPointer> LunBatch::volumesOf(const std::list<Entry>& entries) {
    std::list<SoftPointer> volumes;
    for (const Entry& entry : entries) {
        const std::string name = entry.volume.getName();
        if (std::none_of(volumes.begin(), volumes.end(),
                         [&](const SoftPointer& sp) { return sp.getName() == name; }))
            volumes.push_back(entry.volume);
    }
    return volumes;
}

std::list<std::string> LunBatch::pathsOn(const std::list<Entry>& entries,
                                         const SoftPointer& volume) {
    std::list<std::string> paths;
    for (const Entry& entry : entries)
        if (entry.volume.getName() == volume.getName()) paths.push_back(entry.path);
    return paths;
}

int LunBatch::complete(const std::function<void(size_t, SoftPointer*, int)>& each) {
    // The listing of a volume waits for its first LUN in the order of the creates: a LUN
    // before it that fails its checks ends the batch without asking for the rest.
    std::list<std::string> listed;
    int result = 0;
    auto at = m_created.begin();
    for (; at != m_created.end(); ++at) {
        const std::string volumeName = at->volume.getName();
        int status = 0;
        Held<FilerVolume> volume(FilerVolume::acquire(m_operation, status, at->volume));
        // A null volume with status 0 would reach the calls through volume below, so it is turned
        // into an error first.
        if (!volume && status == 0) status = CRBL_ERROR_NOT_FOUND;
        if (status == 0 && std::find(listed.begin(), listed.end(), volumeName) == listed.end()) {
            listed.push_back(volumeName);
            status = volume->refreshVizizPaths(pathsOn(m_created, at->volume));
            if (status != 0)
                LB_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "LunBatch::complete: listing the new LUNs of %s failed => %d\n",
                         volumeName.c_str(), status);
            else
                volume->rereadDirectoryListing();
        }
        SoftPointer* lun = nullptr;
        // On failure lun may still be set; lunHeld then keeps it, and the callee gets null.
        if (status == 0) status = volume->checkNewLun(at->filer, at->path, at->reportNumber, lun);
        HeldSoftPointer lunHeld(lun);
        volume.reset();
        // The index goes on across calls: if one complete hands out 0 to 2, the next starts at 3.
        // A failed LUN uses up its index too.
        each(m_createdBefore++, status == 0 ? lunHeld.take() : nullptr, status);
        if (status != 0) {
            result = status;
            break;
        }
    }
    // The failed LUN is still at this position, so it is dropped with those after it; the clear
    // below then only forgets the ones that passed.
    if (at != m_created.end()) dropCreated(at);
    m_created.clear();
    return result;
}

void LunBatch::dropCreated(std::list<Entry>::iterator from) {
    for (auto at = from; at != m_created.end(); ++at) {
        int status = 0;
        Held<FilerVolume> volume(FilerVolume::acquire(m_operation, status, at->volume));
        if (!volume) {
            LB_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "LunBatch: the volume of the unfinished LUN %s cannot be had => %d; the "
                     "LUN stays\n",
                     at->path.c_str(), status);
            continue;
        }
        volume->dropUnfinishedLun(at->path);
    }
    m_created.erase(from, m_created.end());
}

void LunBatch::finishDestroyed() {
    if (m_destroyed.empty()) return;
    std::list<Entry> destroyed;
    // The member list is emptied before any work, so the destructor's call after an explicit
    // finish finds nothing to do.
    destroyed.swap(m_destroyed);
    for (const SoftPointer& volumeSp : volumesOf(destroyed)) {
        int status = 0;
        Held<FilerVolume> volume(FilerVolume::acquire(m_operation, status, volumeSp));
        if (!volume) {
            LB_TRACE(CRBL_ADMINERROR_LEVEL,
                     "LunBatch::finishDestroyed: volume %s cannot be had => %d\n",
                     volumeSp.getName().c_str(), status);
            continue;
        }
        // With five LUNs destroyed on A and two on B, this runs twice, first with five paths and
        // then with two.
        volume->refreshAfterRemovals(pathsOn(destroyed, volumeSp));
        volume->rereadDirectoryListing();
    }
}
