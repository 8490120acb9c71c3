// The snapshot group object: construction and names, states, the grouping of an "-unrelated"
// snapshot create and the merge of groups sharing a storage volume, and the stop-I/O mode that
// prepares a group whose filespecs need not be frozen.
//
// Snapshots of one command share their short name, so two snapshot soft pointers of the same
// object name are snapshots of the same volume: that is all the merge compares.
#include "sbl/snapshot/SnapshotGroup.h"

#include <atomic>
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpec.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/Viziz.h"

// Sorts the snapshots of one create into groups that have no snapshot in common, so that each
// group can be handled apart from the others. makeSgList drives the work: it forms a group for
// each filespec and each named LUN from the snapshots that hold it, puts single-snapshot groups
// into stop-I/O mode at once, then merges groups through isCommonFilerVol and add until none
// overlap. A group owns copies of its soft pointers and its FilerCg records, so it does not depend
// on the acquired snapshots it was formed from.
#define SG_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SG, __VA_ARGS__)

namespace {

// Several commands may run in one process (the daemon's threads): the counter is atomic. It is
// unsigned, so it wraps instead of overflowing; the names only label traces.
std::atomic<unsigned int> g_sgCounter{0};

// The counter is raised before it is read, so the first group of the process is sg1.
std::string nextGroupName() {
    return "sg" + std::to_string(++g_sgCounter);
}

std::string objectNames(const std::list<SoftPointer*>& sps) {
    std::string text;
    for (const SoftPointer* sp : sps) text += sp->getName() + " ";
    return text;
}

// The acquired snapshots, in order, whose list (picked by holds) names sp.
template <class Holds>
std::list<SblCommon*> snapshotsHolding(const std::list<Snapshot*>& snapshots, const SoftPointer* sp,
                                       Holds holds) {
    // The result borrows the caller's acquired snapshots and is valid only while the caller holds
    // them.
    std::list<SblCommon*> found;
    for (Snapshot* snapshot : snapshots)
        if (SoftPointer::find(holds(snapshot), sp)) found.push_back(snapshot);
    return found;
}

void destroyGroups(std::list<SnapshotGroup*>& groups) {
    for (SnapshotGroup* group : groups) delete group;
    groups.clear();
}

}  // namespace

SnapshotGroup::SnapshotGroup(const std::list<SoftPointer*>& snapshotSps, SnapshotGroupState state)
    : m_state(state), m_name(nextGroupName()) {
    // Each entry is duplicated, so the caller may free its own list as soon as the constructor
    // returns. The destructor clears these copies.
    for (const SoftPointer* sp : snapshotSps) m_snapshotSps.push_back(new SoftPointer(*sp));
    SG_TRACE(CRBL_INFO_LEVEL,
             "SnapshotGroup::SnapshotGroup:  new %s : %d snapshots, state: %s\n\t\t%s\n",
             m_name.c_str(), static_cast<int>(m_snapshotSps.size()), getStateName(m_state),
             objectNames(m_snapshotSps).c_str());
}

// The starting state follows from the size: two or more snapshots start in FILERFENCE, a single
// one in INIT. makeSgList relies on this to pick the groups for stop-I/O mode.
SnapshotGroup::SnapshotGroup(const std::list<SoftPointer*>& snapshotSps)
    : SnapshotGroup(snapshotSps, snapshotSps.size() > 1 ? SG_STATE_FILERFENCE : SG_STATE_INIT) {}

SnapshotGroup::~SnapshotGroup() {
    SG_TRACE(CRBL_INFO_LEVEL, "SnapshotGroup::~SnapshotGroup: del %s : %d snapshots, state: %s\n",
             m_name.c_str(), static_cast<int>(m_snapshotSps.size()), getStateName(m_state));
    SoftPointer::clearList(m_snapshotSps);
    for (FilerCg* record : m_filerCgList) delete record;
    m_filerCgList.clear();
}

void SnapshotGroup::setState(SnapshotGroupState state) {
    SG_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotGroup::setState: %s from %s to %s\n", m_name.c_str(),
             getStateName(m_state), getStateName(state));
    m_state = state;
}

const char* SnapshotGroup::getStateName(SnapshotGroupState state) {
    switch (state) {
        case SG_STATE_FILERFENCE:
            return "sg-state-filerfence";
        case SG_STATE_BESTEFFORT:
            return "sg-state-besteffort";
        case SG_STATE_INIT:
            return "sg-state-init";
        case SG_STATE_PROCESSED:
            return "sg-state-processed";
        case SG_STATE_FAILED:
            return "sg-state-failed";
    }
    // Reached only for a value outside the enumeration; the switch has no default.
    return "sg-state-?????";
}

// The caller owns the copies and has to free them.
std::list<SoftPointer*> SnapshotGroup::getSnapshotSps() const {
    std::list<SoftPointer*> copies;
    for (const SoftPointer* sp : m_snapshotSps) copies.push_back(new SoftPointer(*sp));
    return copies;
}

// Records are matched by the address of the filer object, not by its name; null means that the
// group has no record for it.
FilerCg* SnapshotGroup::findFilerCg(const Filer* filer) const {
    for (FilerCg* record : m_filerCgList)
        if (record->filer == filer) return record;
    return nullptr;
}

bool SnapshotGroup::isCommonFilerVol(const SnapshotGroup* first, const SnapshotGroup* second) {
    for (const SoftPointer* sp : first->m_snapshotSps)
        if (SoftPointer::find(second->m_snapshotSps, sp)) return true;
    return false;
}

// Builds a new group and leaves both inputs alone; the caller deletes them. The groups must be
// different, not empty, and have a snapshot in common.
SnapshotGroup* SnapshotGroup::add(const SnapshotGroup* first, const SnapshotGroup* second) {
    CRBL_ASSERT(first->m_name != second->m_name);
    CRBL_ASSERT(!first->m_snapshotSps.empty() && !second->m_snapshotSps.empty());
    CRBL_ASSERT(isCommonFilerVol(first, second));

    // Entries of second that first already has are left out: {A, B} and {B, C} give {A, B, C}.
    std::list<SoftPointer*> merged(first->m_snapshotSps.begin(), first->m_snapshotSps.end());
    for (SoftPointer* sp : second->m_snapshotSps)
        if (!SoftPointer::find(first->m_snapshotSps, sp)) merged.push_back(sp);

    const SnapshotGroupState a = first->m_state;
    const SnapshotGroupState b = second->m_state;
    // The strongest state wins, in the order tested below. A group already processed or failed
    // makes the result FAILED, since it can no longer take in more snapshots as a fresh group.
    // INIT with FILERFENCE gives FILERFENCE, and INIT remains only when both groups are INIT.
    SnapshotGroupState state = SG_STATE_INIT;
    if (a == SG_STATE_PROCESSED || a == SG_STATE_FAILED || b == SG_STATE_PROCESSED ||
        b == SG_STATE_FAILED)
        state = SG_STATE_FAILED;
    else if (a == SG_STATE_BESTEFFORT || b == SG_STATE_BESTEFFORT)
        state = SG_STATE_BESTEFFORT;
    else if (a == SG_STATE_FILERFENCE || b == SG_STATE_FILERFENCE)
        state = SG_STATE_FILERFENCE;
    // The constructor copies the (borrowed) entries.
    return new SnapshotGroup(merged, state);
}

// The snapshots must stay acquired throughout, because the collected pointers belong to their
// lists. A failure ends the call at once and leaves the flags set so far as they are.
int SnapshotGroup::setStopIoMode(Operation* operation, const std::list<Snapshot*>& snapshots) {
    std::list<SoftPointer*> fileSpecSps;
    std::list<SoftPointer*> ffileSps;
    for (Snapshot* snapshot : snapshots) {
        for (SoftPointer* sp : snapshot->getBaseFileSpecSoftPtrList()) fileSpecSps.push_back(sp);
        for (SoftPointer* sp : snapshot->getFfileSoftPtrList()) ffileSps.push_back(sp);
    }

    int status = 0;
    for (const SoftPointer* sp : fileSpecSps) {
        Held<FileSpec> fileSpec(acquireOrFail<FileSpec>(operation, status, *sp));
        if (!fileSpec) return status;
        fileSpec->m_ioNotStopped = false;
    }
    for (const SoftPointer* sp : ffileSps) {
        Held<FilerFile> file(acquireOrFail<FilerFile>(operation, status, *sp));
        if (!file) return status;
        // Filer files that are not Viziz objects are acquired and released unchanged; for the
        // others the configuration value decides whether I/O is checked.
        if (auto* lun = dynamic_cast<Viziz*>(file.get()))
            lun->m_checkIo = g_unrelatedLunCheckIo != 0;
    }
    return 0;
}

// Acquires the group's snapshots for the length of the call and passes them to the overload above.
int SnapshotGroup::setStopIoMode(Operation* operation) {
    HeldList<Snapshot> snapshots;
    int status = Snapshot::acquireList(operation, m_snapshotSps, snapshots);
    if (status != 0) return status;
    status = setStopIoMode(operation, snapshots);
    snapshots.clear();
    return status;
}

// Appends the finished groups to sgList on success and does not touch it on failure. The groups
// are raw pointers until that last step, so each failure path has to destroy them itself.
int SnapshotGroup::makeSgList(Operation* operation, const std::list<SoftPointer*>& fsDevSps,
                              const std::list<SoftPointer*>& ffileSps,
                              const std::list<SoftPointer*>& snapSps,
                              HeldList<SnapshotGroup, DeleteObject<SnapshotGroup>>& sgList) {
    SG_TRACE(CRBL_INFO_LEVEL, "SnapshotGroup::makeSgList: start %d filespecDevSps, %d snapshots\n",
             static_cast<int>(fsDevSps.size()), static_cast<int>(snapSps.size()));
    HeldList<Snapshot> snapshots;
    int status = Snapshot::acquireList(operation, snapSps, snapshots);
    if (status != 0) {
        SG_TRACE(CRBL_ADMINERROR_LEVEL, "SnapshotGroup::makeSgList: FAILED: => %d", status);
        return status;
    }

    std::list<SnapshotGroup*> working;
    // One group of the snapshots that hold the object; a single-snapshot group is prepared
    // by stop-I/O mode at once. A filespec or LUN that no snapshot holds forms no group.
    auto formGroup = [&](const std::list<SblCommon*>& holders) -> int {
        if (holders.empty()) return 0;
        SoftPointerList sps;
        int ret = Snapshot::makeCnameList(operation, holders, sps);
        if (ret != 0) return ret;
        // The group copies the entries of sps, which goes away when the lambda returns.
        auto* group = new SnapshotGroup(sps);
        // Listed before stop-I/O mode is tried, so that destroyGroups also frees this group if
        // that fails.
        working.push_back(group);
        if (group->getState() == SG_STATE_INIT) return group->setStopIoMode(operation);
        return 0;
    };

    for (const SoftPointer* fsDev : fsDevSps) {
        status = formGroup(snapshotsHolding(
            snapshots, fsDev,
            [](Snapshot * s) -> const auto& { return s->getBaseFileSpecSoftPtrList(); }));
        if (status != 0) break;
    }

    // Holds a failure to acquire a filer file apart from status. Such a failure ends the loop, but
    // the groups formed so far still pass through the merge before the error is answered.
    int remembered = 0;
    if (status == 0) {
        for (const SoftPointer* ffile : ffileSps) {
            Held<FilerFile> file(acquireOrFail<FilerFile>(operation, remembered, *ffile));
            if (!file) break;
            auto* lun = dynamic_cast<Viziz*>(file.get());
            // Only a LUN with a given name forms a group here. The answer is worked out before the
            // reset because lun points into the object that file holds.
            const bool named = lun != nullptr && !lun->m_givenName.empty();
            file.reset();
            if (!named) continue;
            status = formGroup(snapshotsHolding(
                snapshots, ffile,
                [](Snapshot * s) -> const auto& { return s->getFfileSoftPtrList(); }));
            if (status != 0) break;
        }
    }

    if (status != 0) {
        destroyGroups(working);
        snapshots.clear();
        SG_TRACE(CRBL_ADMINERROR_LEVEL, "SnapshotGroup::makeSgList: FAILED: => %d", status);
        return status;
    }

    // Groups move to output once they share no snapshot with those still in working. Each merge
    // replaces two groups by one, so the loop ends.
    std::list<SnapshotGroup*> output;
    while (!working.empty()) {
        SnapshotGroup* group = working.front();
        working.pop_front();
        auto partner = working.begin();
        while (partner != working.end() && !isCommonFilerVol(group, *partner)) ++partner;
        if (partner == working.end()) {
            output.push_back(group);
            continue;
        }
        // add reads both groups, so they are deleted only afterwards, and partner's group is
        // deleted before erase makes the iterator invalid.
        SnapshotGroup* merged = add(group, *partner);
        delete *partner;
        working.erase(partner);
        delete group;
        SG_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotGroup::makeSgList: insert sg %s\n",
                 merged->getName().c_str());
        // The merged group goes back to be compared with all the rest, since it may now overlap a
        // group that was passed over. With {A, B}, {C, D} and {B, C}, the first skips the second
        // and joins the third; the resulting {A, B, C} then meets {C, D} through C, and one group
        // of four is left.
        working.push_front(merged);
    }

    snapshots.clear();
    if (remembered != 0) {
        // The groups formed before the failure were merged but are not handed out.
        destroyGroups(output);
        SG_TRACE(CRBL_ADMINERROR_LEVEL, "SnapshotGroup::makeSgList: FAILED: => %d", remembered);
        return remembered;
    }
    std::string names;
    for (const SnapshotGroup* group : output) names += "\t\t" + group->getName() + "\n";
    SG_TRACE(CRBL_INFO_LEVEL,
             "SnapshotGroup::makeSgList: %d filespecs, %d snapshots => %d SGs:\n%s",
             static_cast<int>(fsDevSps.size()), static_cast<int>(snapSps.size()),
             static_cast<int>(output.size()), names.c_str());
    // Hands the groups over to sgList, behind those it already holds, and leaves output empty.
    sgList.splice(sgList.end(), output);
    return 0;
}
