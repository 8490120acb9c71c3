// The storage file object: names, the class-dispatching acquire and release, the links to the
// storage system, volume and parent directory, removal of a plain file and its restore steps.
#include "sbl/core/HeldObject.h"
#include "sbl/storage/FilerFile.h"

#include <unistd.h>

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerHold.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define FF_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FFILE, __VA_ARGS__)

FilerFile::FilerFile(const char* objName, const char* filerName, const char* className)
    : SblCommon(objName, className), m_filerName(filerName != nullptr ? filerName : "") {}

// The links normally go with deinit; an object dropped after a failed init still has them,
// and its members give them back.
FilerFile::~FilerFile() = default;

std::string FilerFile::dump() {
    return std::string("FilerFile: ") + (m_objName != nullptr ? m_objName.get() : "") + "\n";
}

std::string FilerFile::getContext() {
    return m_filerName;
}

std::string FilerFile::getFilerName() {
    return m_filerName;
}

std::string FilerFile::getPathName() const {
    std::string name = m_objName != nullptr ? m_objName.get() : "";
    size_t colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(colon + 1);
}

// ---- names ----------------------------------------------------------------------------------

int FilerFile::makeCname(Operation* operation, const std::string& name, SoftPointer*& softPointer) {
    softPointer = nullptr;
    std::string filerPart;
    std::string path;
    int ret = ParseNames::parseFilerName(name, filerPart, path);
    if (ret != 0) return ret;
    SoftPointer* filerSp = nullptr;
    std::string systemName;
    ret = Filer::makeCname(operation, filerPart, filerSp, systemName);
    HeldSoftPointer filerSpHeld(filerSp);
    if (ret != 0) return ret;
    std::string datapath;
    bool configured = false;
    if (operation != nullptr) operation->getDatapathFromSysname(systemName, datapath, configured);
    std::string prefix = configured ? filerSp->getContext() : filerSp->getName();
    softPointer =
        new (std::nothrow) SoftPointer("FilerFile", prefix + ":" + path, filerSp->getContext());
    return softPointer == nullptr ? CRBL_ERROR_NO_MEMORY : 0;
}

int FilerFile::makeChildCname(Operation*, const SoftPointer& directory,
                              const std::string& entryName, SoftPointer*& softPointer) {
    softPointer = new (std::nothrow)
        SoftPointer("FilerFile", directory.getName() + "/" + entryName, directory.getContext());
    return softPointer == nullptr ? CRBL_ERROR_NO_MEMORY : 0;
}

int FilerFile::interpretNfsPath(const std::string& name, bool& isVolume) {
    isVolume = false;
    switch (ParseNames::getNameType(name.c_str())) {
        case 6:  // system:/vol/<volume>
            if (name.find(":/vol/") == std::string::npos) return CRBL_ERROR_NOT_FOUND;
            isVolume = true;
            return 0;
        case 1:  // deeper below a volume
        case 2:
            return name.find(":/vol/") == std::string::npos ? CRBL_ERROR_NOT_FOUND : 0;
        default:
            return CRBL_ERROR_NOT_FOUND;
    }
}

// ---- acquire and release --------------------------------------------------------------------

FilerFile* FilerFile::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    status = 0;
    const std::string cls = softPointer.getClassName();
    if (cls == "Viziz") return Viziz::acquire(operation, status, softPointer);
    if (cls != "FilerFile") return FilerDirectory::acquire(operation, status, softPointer);
    return static_cast<FilerFile*>(SblCommon::acquireNamed(
        "FilerFile", softPointer.getName(), operation, status, [&]() -> SblCommon* {
            return new (std::nothrow) FilerFile(softPointer.getName().c_str(),
                                                softPointer.getContext().c_str(), "FilerFile");
        }));
}

int FilerFile::release(FilerFile* file) {
    if (file == nullptr) return 0;
    const std::string cls = file->getClassName();
    if (cls == "Viziz") return Viziz::release(static_cast<Viziz*>(file));
    if (cls == "FilerFile") return file->deinitialize();
    return FilerDirectory::release(static_cast<FilerDirectory*>(file));
}

int FilerFile::acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                           HeldList<FilerFile>& files) {
    HeldList<FilerFile> acquired;
    for (SoftPointer* sp : softPointers) {
        int status = 0;
        FilerFile* file = acquire(operation, status, *sp);
        if (file == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        acquired.push_back(file);
    }
    files.splice(files.end(), acquired);
    return 0;
}

int FilerFile::releaseList(std::list<FilerFile*>& files) {
    for (FilerFile* file : files) release(file);
    files.clear();
    return 0;
}

std::list<SoftPointer*> FilerFile::getVizizSoftPtrs(const std::list<SoftPointer*>& softPointers) {
    std::list<SoftPointer*> luns;
    for (SoftPointer* sp : softPointers)
        if (sp != nullptr && sp->getClassName() == "Viziz") luns.push_back(sp);
    return luns;
}

std::string FilerFile::getClassNameOf(FilerFile* file) {
    return file != nullptr && file->getClassName() != nullptr ? file->getClassName() : "";
}

// ---- init and deinit ------------------------------------------------------------------------

int FilerFile::initCommon() {
    int ret = SblCommon::init();
    if (ret != 0) return ret;
    SoftPointer* filerSp = nullptr;
    ret = Filer::makeCname(getOwnerOperation(), m_filerName, filerSp);
    if (ret != 0) return ret;
    m_filerSoftPtr.reset(filerSp);
    m_nfsFsType.clear();
    m_nfsMountOptions.clear();
    return 0;
}

int FilerFile::initParentAndVolPtr() {
    std::string filer;
    std::string volPath;
    std::string dirPart;
    std::string last;
    int ret = ParseNames::splitFilerPath(getObjectName(), filer, volPath, dirPart, last);
    if (ret != 0) return ret;
    const bool snapshotArea = last == "/.snapshot";
    const std::string parentName = m_filerName + ":" + volPath + dirPart;
    bool parentIsVolume = false;
    ret = interpretNfsPath(parentName, parentIsVolume);
    if (ret != 0) return ret;
    SoftPointer* parentSp = nullptr;
    if (parentIsVolume) {
        std::string volumeName = parentName;
        ret = FilerVolume::makeCname(getOwnerOperation(), volumeName, parentSp);
    } else {
        ret = FilerDirectory::makeCname(getOwnerOperation(), parentName, parentSp);
    }
    HeldSoftPointer parentSpHeld(parentSp);
    if (ret != 0) return ret;
    SoftPointer* volSp = nullptr;
    std::string vp = volPath;
    ret = FilerVolume::makeCname(getOwnerOperation(), *m_filerSoftPtr, vp, volSp);
    if (ret != 0) return ret;
    m_parentSoftPtr = std::move(parentSpHeld);
    m_filerVolSoftPtr.reset(volSp);
    m_inSnapshotDir = snapshotArea;
    return 0;
}

int FilerFile::init() {
    int ret = initCommon();
    if (ret != 0) return ret;
    ret = initParentAndVolPtr();
    if (ret != 0) return ret;
    int status = 0;
    Held<FilerDirectory> parent(
        FilerDirectory::acquire(getOwnerOperation(), status, *m_parentSoftPtr));
    if (!parent) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    std::string filer;
    std::string volPath;
    std::string dirPart;
    std::string last;
    ParseNames::splitFilerPath(getObjectName(), filer, volPath, dirPart, last);
    bool listed = false;
    if (std::string(parent->getObjectName()) == getObjectName() || last == "/.snapshot") {
        listed = true;
    } else {
        SoftPointer self(getClassName(), getObjectName(), m_filerName);
        listed = parent->hasFile(&self);
    }
    if (parent->isInSnapshotDir()) m_inSnapshotDir = true;
    const bool parentExists = parent->exists();
    parent.reset();
    setExists(parentExists && listed);
    return 0;
}

int FilerFile::deinitCommon() {
    m_filerSoftPtr.reset();
    m_filerVolSoftPtr.reset();
    m_parentSoftPtr.reset();
    return SblCommon::deinit();
}

void FilerFile::deleteLinks() {
    m_parentSoftPtr.reset();
    m_filerVolSoftPtr.reset();
}

int FilerFile::deinit() {
    int ret = deinitCommon();
    if (ret == 0) deleteLinks();
    return ret;
}

// ---- links ----------------------------------------------------------------------------------

int FilerFile::unlinkFromParent() {
    if (m_parentSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    Held<FilerDirectory> parent(
        FilerDirectory::acquire(getOwnerOperation(), status, *m_parentSoftPtr));
    if (!parent) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    SoftPointer self(getClassName(), getObjectName(), m_filerName);
    parent->unlink(&self);
    parent.reset();
    return 0;
}

bool FilerFile::isChildOf(const SoftPointer& softPointer) const {
    return m_parentSoftPtr != nullptr && SoftPointer::isSame(*m_parentSoftPtr, softPointer);
}

bool FilerFile::isDescendantOf(const SoftPointer& softPointer) {
    if (m_parentSoftPtr == nullptr) return false;
    if (isChildOf(softPointer)) return true;
    // A volume root names itself as its parent: the search ends there.
    if (m_parentSoftPtr->getName() == getObjectName()) return false;
    int status = 0;
    FilerFile* parent = acquire(getOwnerOperation(), status, *m_parentSoftPtr);
    if (parent == nullptr) return false;
    const bool found = parent != this && parent->isDescendantOf(softPointer);
    release(parent);
    return found;
}

// ---- removal --------------------------------------------------------------------------------

int FilerFile::remove() {
    if (!exists()) return CRBL_ERROR_NOT_FOUND;
    FilerHold hold(getOwnerOperation(), m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    int ret = hold.filer->getQuillon()->file_delete(getPathName(), m_reportRemoveErrors);
    if (!m_reportRemoveErrors) ret = 0;
    if (ret != 0) return ret;
    setExists(false);
    return unlinkFromParent();
}

int FilerFile::removeContents() {
    return 0;
}
int FilerFile::removeAll() {
    return remove();
}
int FilerFile::removeAllButVdisks() {
    return remove();
}
int FilerFile::removeFiles() {
    return remove();
}
int FilerFile::removeUnlessVizizSpared(std::list<SoftPointer*>&) {
    return CRBL_ERROR_NOT_SUPPORTED;
}
int FilerFile::removeHelper(std::list<SoftPointer*>&, bool, bool, bool keepMyself) {
    return keepMyself ? 0 : remove();
}

int FilerFile::setInfoFromSnapshot(const std::string&, const std::string&) {
    return 0;
}
int FilerFile::setPeltAttrib() {
    return 0;
}
SoftPointer* FilerFile::getFileSpecSoftPtr() {
    return nullptr;
}

// The single-file restore members are in FilerFileRestore.cpp.
