/*
 * Builds, copies, moves and destroys the two kinds of snap connect unit. Copying goes through
 * copyOf and copyAll, which allocate new soft pointers and sets, while moving hands the existing
 * ones over. The raw web-service pointers are carried across as plain addresses either way. The
 * constructors list their fields by hand, so a field added to a struct must also be added to its
 * copy and move lists, or it silently misses the source's value.
 */
#include "sbl/commands/SnapConnectUnit.h"

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"

#define SU_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Dereferences only a non-null holder, so an empty one yields another empty one.
HeldSoftPointer copyOf(const HeldSoftPointer& sp) {
    return HeldSoftPointer(sp ? new SoftPointer(*sp) : nullptr);
}

// Clones set by set in the same order. A null entry stays as a null entry, so {A, null, B} becomes
// {A', null, B'} and positions still match the source.
FileSpecSetList copyAll(const FileSpecSetList& list) {
    FileSpecSetList out;
    for (const FileSpecSet* set : list)
        out.push_back(set != nullptr ? new FileSpecSet(*set) : nullptr);
    return out;
}

}  // namespace

SnapConnectUnit::SnapConnectUnit(const std::string& base, int unitKind)
    : baseName(base), kind(unitKind) {
    SU_TRACE(CRBL_VERBOSE_LEVEL, "SnapConnectUnit::SnapConnectUnit %s\n", baseName.c_str());
}

// Writes no trace, and neither does the move constructor. The log can therefore show more
// destructor lines than constructor lines for one base name.
SnapConnectUnit::SnapConnectUnit(const SnapConnectUnit& other)
    : connectInfo(other.connectInfo),
      baseName(other.baseName),
      destName(other.destName),
      fileSpecSets(copyAll(other.fileSpecSets)),
      baseSoftPtr(copyOf(other.baseSoftPtr)),
      destBaseSoftPtr(copyOf(other.destBaseSoftPtr)),
      lunSoftPtrs(other.lunSoftPtrs.view()),
      baseDevName(other.baseDevName),
      nameIndex(other.nameIndex),
      snapLunNames(other.snapLunNames),
      cloneSpace(other.cloneSpace),
      kind(other.kind),
      deviceConfigInfos(other.deviceConfigInfos),
      reusableClones(other.reusableClones),
      connectedResources(other.connectedResources),
      datasetClones(other.datasetClones),
      lunSnapNames(other.lunSnapNames) {}

// connectInfo, nameIndex, cloneSpace and kind are plain values, so the source keeps them too; both
// units then hold the same connectInfo address, which neither deletes.
SnapConnectUnit::SnapConnectUnit(SnapConnectUnit&& other) noexcept
    : connectInfo(other.connectInfo),
      baseName(other.baseName),
      destName(std::move(other.destName)),
      fileSpecSets(std::move(other.fileSpecSets)),
      baseSoftPtr(std::move(other.baseSoftPtr)),
      destBaseSoftPtr(std::move(other.destBaseSoftPtr)),
      lunSoftPtrs(std::move(other.lunSoftPtrs)),
      baseDevName(std::move(other.baseDevName)),
      nameIndex(other.nameIndex),
      snapLunNames(std::move(other.snapLunNames)),
      cloneSpace(other.cloneSpace),
      kind(other.kind),
      deviceConfigInfos(std::move(other.deviceConfigInfos)),
      reusableClones(std::move(other.reusableClones)),
      connectedResources(std::move(other.connectedResources)),
      datasetClones(std::move(other.datasetClones)),
      lunSnapNames(std::move(other.lunSnapNames)) {
    // The moved-from unit keeps its base name for its own destructor trace.
}

// Members are destroyed after this body runs, so baseName is still valid for the trace. The
// records behind connectInfo and connectedResources are left alone, as they belong to the request.
SnapConnectUnit::~SnapConnectUnit() {
    SU_TRACE(CRBL_VERBOSE_LEVEL, "SnapConnectUnit::~SnapConnectUnit  destructor on : %s\n",
             baseName.c_str());
}

SnapConnectNfsUnit::SnapConnectNfsUnit(const SnapConnectNfsUnit& other)
    : filerVolName(other.filerVolName),
      cloneVolName(other.cloneVolName),
      fileSpecSets(copyAll(other.fileSpecSets)),
      destFsSoftPtrs(other.destFsSoftPtrs.view()),
      filerDirSoftPtrs(other.filerDirSoftPtrs.view()),
      destFilerDirSoftPtrs(other.destFilerDirSoftPtrs.view()),
      snapName(other.snapName),
      exportPermissionNeeded(other.exportPermissionNeeded) {}

// exportPermissionNeeded is copied, so the source keeps its flag.
SnapConnectNfsUnit::SnapConnectNfsUnit(SnapConnectNfsUnit&& other) noexcept
    : filerVolName(std::move(other.filerVolName)),
      cloneVolName(std::move(other.cloneVolName)),
      fileSpecSets(std::move(other.fileSpecSets)),
      destFsSoftPtrs(std::move(other.destFsSoftPtrs)),
      filerDirSoftPtrs(std::move(other.filerDirSoftPtrs)),
      destFilerDirSoftPtrs(std::move(other.destFilerDirSoftPtrs)),
      snapName(std::move(other.snapName)),
      exportPermissionNeeded(other.exportPermissionNeeded) {}

SnapConnectNfsUnit::~SnapConnectNfsUnit() = default;
