#include "sbl/commands/SnapConnectUnit.h"

#include "common/crbl_errors.h"
#include "log/trace.h"

#define SU_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

SoftPointer* copyOf(const SoftPointer* sp) {
    return sp != nullptr ? new SoftPointer(*sp) : nullptr;
}

std::list<SoftPointer*> copyAll(const std::list<SoftPointer*>& list) {
    std::list<SoftPointer*> out;
    for (const SoftPointer* sp : list) out.push_back(copyOf(sp));
    return out;
}

std::list<FileSpecSet*> copyAll(const std::list<FileSpecSet*>& list) {
    std::list<FileSpecSet*> out;
    for (const FileSpecSet* set : list)
        out.push_back(set != nullptr ? new FileSpecSet(*set) : nullptr);
    return out;
}

void deleteAll(std::list<SoftPointer*>& list) {
    while (!list.empty()) {
        delete list.front();
        list.pop_front();
    }
}

template <typename T>
T* take(T*& pointer) {
    T* out = pointer;
    pointer = nullptr;
    return out;
}

}  // namespace

SnapConnectUnit::SnapConnectUnit(const std::string& base, int unitKind)
    : baseName(base), kind(unitKind) {
    SU_TRACE(CRBL_VERBOSE_LEVEL, "SnapConnectUnit::SnapConnectUnit %s\n", baseName.c_str());
}

SnapConnectUnit::SnapConnectUnit(const SnapConnectUnit& other)
    : connectInfo(other.connectInfo),
      baseName(other.baseName),
      destName(other.destName),
      fileSpecSets(copyAll(other.fileSpecSets)),
      baseSoftPtr(copyOf(other.baseSoftPtr)),
      destBaseSoftPtr(copyOf(other.destBaseSoftPtr)),
      lunSoftPtrs(copyAll(other.lunSoftPtrs)),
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

SnapConnectUnit::SnapConnectUnit(SnapConnectUnit&& other) noexcept
    : connectInfo(other.connectInfo),
      baseName(other.baseName),
      destName(std::move(other.destName)),
      fileSpecSets(std::move(other.fileSpecSets)),
      baseSoftPtr(take(other.baseSoftPtr)),
      destBaseSoftPtr(take(other.destBaseSoftPtr)),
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
    other.fileSpecSets.clear();
    other.lunSoftPtrs.clear();
}

SnapConnectUnit::~SnapConnectUnit() {
    SU_TRACE(CRBL_VERBOSE_LEVEL, "SnapConnectUnit::~SnapConnectUnit  destructor on : %s\n",
             baseName.c_str());
    delete destBaseSoftPtr;
    delete baseSoftPtr;
    deleteAll(lunSoftPtrs);
    deleteFileSpecSets(fileSpecSets);
}

SnapConnectNfsUnit::SnapConnectNfsUnit(const SnapConnectNfsUnit& other)
    : filerVolName(other.filerVolName),
      cloneVolName(other.cloneVolName),
      fileSpecSets(copyAll(other.fileSpecSets)),
      destFsSoftPtrs(copyAll(other.destFsSoftPtrs)),
      filerDirSoftPtrs(copyAll(other.filerDirSoftPtrs)),
      destFilerDirSoftPtrs(copyAll(other.destFilerDirSoftPtrs)),
      snapName(other.snapName),
      exportPermissionNeeded(other.exportPermissionNeeded) {}

SnapConnectNfsUnit::SnapConnectNfsUnit(SnapConnectNfsUnit&& other) noexcept
    : filerVolName(std::move(other.filerVolName)),
      cloneVolName(std::move(other.cloneVolName)),
      fileSpecSets(std::move(other.fileSpecSets)),
      destFsSoftPtrs(std::move(other.destFsSoftPtrs)),
      filerDirSoftPtrs(std::move(other.filerDirSoftPtrs)),
      destFilerDirSoftPtrs(std::move(other.destFilerDirSoftPtrs)),
      snapName(std::move(other.snapName)),
      exportPermissionNeeded(other.exportPermissionNeeded) {
    other.fileSpecSets.clear();
    other.destFsSoftPtrs.clear();
    other.filerDirSoftPtrs.clear();
    other.destFilerDirSoftPtrs.clear();
}

SnapConnectNfsUnit::~SnapConnectNfsUnit() {
    deleteAll(destFsSoftPtrs);
    deleteAll(filerDirSoftPtrs);
    deleteAll(destFilerDirSoftPtrs);
    deleteFileSpecSets(fileSpecSets);
}
