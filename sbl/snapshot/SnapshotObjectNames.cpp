// The snapshot's names: canonical names from typed names and from known volumes, short names
// and the names printed in messages.
#include <cstdlib>
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);

// Adds the report only when there is an operation, but returns the code either way, so callers can
// return its result directly.
int noMemory(Operation* operation) {
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return kNoMemory;
}

}  // namespace

// Accepts a system, a volume path and at most one qtree token before the snapshot's colon. If the
// parsers divide fas1:/vol/vol1/qt1:snap1 at the system and after the volume, filerVolName becomes
// fas1:/vol/vol1 and qtree becomes qt1. On false both outputs are empty, because they are cleared
// first and filerVolName is set only at the end.
bool Snapshot::splitSnapshotName(const std::string& name, std::string& filerVolName,
                                 std::string& qtree) {
    filerVolName.clear();
    qtree.clear();
    std::string filer, path;
    if (ParseNames::parseFilerName(name, filer, path) != 0 || filer.empty() || path.empty() ||
        path[0] != '/')
        return false;
    // The first colon in the path ends the volume and qtree part; a path without one names no
    // snapshot.
    const size_t colon = path.find(':');
    if (colon == std::string::npos) return false;
    std::string volPath, rest;
    if (ParseNames::splitVolumePath(path.substr(0, colon), volPath, rest) != 0) return false;
    // Refuses a path that is only a slash or that ends in one, which would leave the volume
    // without a name.
    if (volPath.size() < 2 || volPath.back() == '/') return false;
    if (!rest.empty()) {
        // One qtree token, nothing below it.
        if (rest.size() < 2 || rest.find('/', 1) != std::string::npos) return false;
        // rest still starts with its slash, so /qt1 is stored as qt1. The overload of makeCname
        // that takes a qtree puts the slash back.
        qtree = rest.substr(1);
    }
    filerVolName = filer + ":" + volPath;
    return true;
}

// The parser's answer wins whenever it is not 0. Only a name it does not recognize is tried as
// system, volume, one qtree and snapshot, and that form is given type 9, the type of a long
// snapshot name.
int Snapshot::getSnapNameType(const std::string& name) {
    const int type = ParseNames::getNameType(name.c_str());
    if (type != 0) return type;
    std::string volume, qtree, shortName;
    const bool qtreeForm = splitSnapshotName(name, volume, qtree) && !qtree.empty();
    return qtreeForm && getSnapshotShortName(name, shortName) ? 9 : 0;
}

// A name without a slash is taken whole as the short name. Otherwise the short name follows the
// next colon after ":/": in fas1:/vol/vol1:snap1 the ":/" is at 4 and the next colon at 14, so the
// text from 15 on, snap1, is returned. A path without a system has no ":/" and gives false with an
// empty shortName.
bool Snapshot::getSnapshotShortName(const std::string& name, std::string& shortName) {
    shortName.clear();
    if (name.find('/') == std::string::npos) {
        SN_TRACE(CRBL_VERBOSE_LEVEL,
                 "Snapshot::Snapshot::getSnapshotShortName %s is a not a valid short snap name",
                 name.c_str());
        shortName = name;
        return true;
    }
    const size_t volume = name.find(":/");
    const size_t colon = volume == std::string::npos ? volume : name.find(':', volume + 1);
    // A slash after the snapshot's colon means that what follows is a path and not a short name.
    if (colon == std::string::npos || name.find('/', colon + 1) != std::string::npos) {
        SN_TRACE(CRBL_VERBOSE_LEVEL,
                 "Snapshot::Snapshot::getSnapshotShortName %s is not a valid snapshot name",
                 name.c_str());
        return false;
    }
    shortName = name.substr(colon + 1);
    SN_TRACE(CRBL_VERBOSE_LEVEL,
             "Snapshot::Snapshot::getSnapshotShortName(return) %s is a valid short snap name",
             shortName.c_str());
    return true;
}

// Empty when the object's name has no short name in it, since the helper clears its output before
// it looks.
std::string Snapshot::getShortName() const {
    std::string shortName;
    getSnapshotShortName(getObjectName(), shortName);
    return shortName;
}

std::string Snapshot::getFilerVolumeName() const {
    return m_filerVolSoftPtr != nullptr ? m_filerVolSoftPtr->getName() : "???";
}

// Returns a soft pointer by value. Without a known volume it has an empty name and only the system
// name as its context, so callers must expect that.
SoftPointer Snapshot::getFilerVolumeSoftPointer() const {
    return m_filerVolSoftPtr != nullptr ? SoftPointer(*m_filerVolSoftPtr)
                                        : SoftPointer("FilerVolume", "", m_filerName);
}

std::string Snapshot::getFilerVolumePrintedName() {
    if (m_filerVolSoftPtr == nullptr) return "???";
    int ret = 0;
    // The printed name comes from the volume object itself, so the volume is acquired for this
    // call and released once the name has been copied.
    FilerVolume* volume = FilerVolume::acquire(getOwnerOperation(), ret, *m_filerVolSoftPtr);
    if (volume == nullptr) {
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_FILER,
                  "Snapshot::getFilerVolumePrintedName: %s failed to acquire filervolume %d\n",
                  getObjectName(), ret);
        return "???";
    }
    const std::string printed = volume->getLongName();
    FilerVolume::release(volume);
    return printed;
}

std::string Snapshot::getPrintedName() {
    return getFilerVolumePrintedName() + ":" + getShortName();
}

// Only the system part is made canonical; the path is appended as it was typed, and nothing here
// checks that it holds a volume or a snapshot.
int Snapshot::makeCname(Operation* operation, const std::string& fullName,
                        SoftPointer*& softPointer) {
    softPointer = nullptr;
    std::string typedFiler, path;
    int ret = ParseNames::parseFilerName(fullName, typedFiler, path);
    if (ret != 0) {
        SN_TRACE(CRBL_COMMANDERROR_LEVEL, "Snapshot::makeCname: snapshot %s failed to parse: %d\n",
                 fullName.c_str(), ret);
        if (operation != nullptr)
            operation->reportError(
                fullName, "Snapshot", ret, CRBL_COMMANDERROR_LEVEL, 1543,
                "Invalid snapshot name %s.Correct format is mystoragesystem:/vol/myvol:snapname\n",
                fullName.c_str());
        return ret;
    }
    HeldSoftPointer filerSp;
    std::string systemName;
    SoftPointer* madeFilerSp = nullptr;
    ret = Filer::makeCname(operation, typedFiler, madeFilerSp, systemName);
    filerSp.reset(madeFilerSp);
    if (ret != 0 || !filerSp) return ret != 0 ? ret : CRBL_ERROR_INTERNAL_ERROR;
    std::string datapath;
    bool configured = false;
    if (operation != nullptr) operation->getDatapathFromSysname(systemName, datapath, configured);
    // The configured flag decides which name of the system goes into the snapshot's name: the
    // context of its soft pointer if set, else the pointer's own name. Without an operation the
    // flag stays false.
    const std::string filerPart = configured ? filerSp->getContext() : filerSp->getName();
    const std::string name = filerPart + ":" + path;
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::makeCname: snapshot name %s \n", name.c_str());
    softPointer = new (std::nothrow) SoftPointer("Snapshot", name, filerSp->getContext());
    if (softPointer == nullptr) return noMemory(operation);
    return 0;
}

// Appends to the volume's canonical name: fas1:/vol/vol1 with qt1 and snap1 gives
// fas1:/vol/vol1/qt1:snap1, and an empty qtree gives fas1:/vol/vol1:snap1. The parts are not
// checked.
int Snapshot::makeCname(Operation* operation, const SoftPointer& filerVolSoftPtr,
                        const std::string& qtree, const std::string& shortName,
                        SoftPointer*& softPointer) {
    std::string name = filerVolSoftPtr.getName();
    if (!qtree.empty()) name += "/" + qtree;
    name += ":" + shortName;
    softPointer = new (std::nothrow) SoftPointer("Snapshot", name, filerVolSoftPtr.getContext());
    if (softPointer == nullptr) {
        SN_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::makeCname: NO MEMORY..\n");
        return noMemory(operation);
    }
    return 0;
}

int Snapshot::makeCname(Operation* operation, const std::string& filerVolName,
                        const std::string& qtree, const std::string& shortName,
                        SoftPointer*& softPointer) {
    softPointer = nullptr;
    std::string volumeName = filerVolName;
    HeldSoftPointer volumeSp;
    SoftPointer* madeVolumeSp = nullptr;
    int ret = FilerVolume::makeCname(operation, volumeName, madeVolumeSp);
    volumeSp.reset(madeVolumeSp);
    if (ret != 0 || !volumeSp) return ret != 0 ? ret : CRBL_ERROR_INTERNAL_ERROR;
    // Goes to the overload for a volume soft pointer, so both ways of naming the volume give the
    // same form of name.
    return makeCname(operation, *volumeSp, qtree, shortName, softPointer);
}

// Appends to the list without clearing it and skips null objects. The first failure ends the loop,
// and the pointers added before it stay in the list for the caller to dispose of.
int Snapshot::makeCnameList(Operation* operation, const std::list<SblCommon*>& objects,
                            SoftPointerList& softPointers) {
    for (SblCommon* object : objects) {
        if (object == nullptr) continue;
        SoftPointer* sp = nullptr;
        const int ret = makeCname(operation, std::string(object->getObjectName()), sp);
        if (ret != 0) return ret;
        softPointers.push_back(sp);
    }
    return 0;
}
