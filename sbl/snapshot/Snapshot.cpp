// The snapshot object: its names, acquired and released like every storage-layer object.
#include "sbl/snapshot/Snapshot.h"

#include <cstdlib>
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/FilerVolume.h"

#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_FOUND);
constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_INVALID_NAME);

}  // namespace

Snapshot::Snapshot(const char* objName, const char* filerName)
    : SblCommon(objName, "Snapshot"), m_filerName(filerName != nullptr ? filerName : "") {
    // The short name needs no storage: the table of contents names the snapshot by it from
    // construction on.
    getSnapshotShortName(objName != nullptr ? objName : "", m_snapshotName);
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot: %s, filer name: %s\n",
             objName != nullptr ? objName : "", m_filerName.c_str());
}

bool Snapshot::getSnapshotShortName(const std::string& name, std::string& shortName) {
    shortName.clear();
    if (name.find('/') == std::string::npos) {
        shortName = name;
        return true;
    }
    const size_t volume = name.find(":/");
    const size_t colon = volume == std::string::npos ? volume : name.find(':', volume + 1);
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

Snapshot::~Snapshot() = default;

std::string Snapshot::dump() {
    return std::string("Snapshot: ") + getObjectName() + "\n";
}

std::string Snapshot::getContext() {
    return m_filerName;
}

// "<system>:/vol/<volume>[/<qtree>]:<snapshot>": the snapshot name follows the last ":".
int Snapshot::init() {
    m_isRemoteSnapshot = false;
    const std::string name = getObjectName();
    const size_t last = name.rfind(':');
    const size_t first = name.find(':');
    if (first == std::string::npos || last == first) return CRBL_ERROR_INVALID_NAME;
    m_snapshotName = name.substr(last + 1);
    std::string volPath, rest;
    int ret = ParseNames::splitVolumePath(name.substr(first + 1, last - first - 1), volPath, rest);
    if (ret != 0) return ret;
    m_volumeName = name.substr(0, first + 1) + volPath;
    m_qtreeName = rest.empty() ? rest : rest.substr(1);
    // The snapshot exists when its volume lists it.
    SoftPointer volumeSp("FilerVolume", m_volumeName, m_filerName);
    FilerVolume* volume = FilerVolume::acquire(getOwnerOperation(), ret, volumeSp);
    if (volume == nullptr) {
        SN_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::init: FilerVolume::acquire %s failed => %d\n",
                 m_volumeName.c_str(), ret);
        return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
    }
    const bool found = volume->hasSnapshot(m_snapshotName);
    setExists(found);
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::init: %s %s on FilerVolume: %s\n", name.c_str(),
             found ? "exists" : "does NOT exist", m_volumeName.c_str());
    FilerVolume::release(volume);
    return 0;
}

int Snapshot::checkExistence() {
    if (exists()) return 0;
    const std::string volumeName = getFilerVolumePrintedName();
    CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_OPERATION,
              "Snapshot::checkExistence: snapshot %s doesn't exist on a filervol %s\n",
              getObjectName(), volumeName.c_str());
    Operation* operation = getOwnerOperation();
    if (operation != nullptr) {
        operation->reportError(getObjectName(), "Snapshot", kNotFound, CRBL_COMMANDERROR_LEVEL,
                               1089, "snapshot %s doesn't exist on a storage system volume %s\n",
                               m_snapshotName.c_str(), volumeName.c_str());
    }
    return kNotFound;
}

int Snapshot::makeErrorInvalidSnapNameAsLun(Operation* operation, const std::string& name) {
    SN_TRACE(CRBL_COMMANDERROR_LEVEL,
             "Snapshot::makeErrorInvalidSnapNameAsLun: invalid name: '%s' is lun name type\n",
             name.c_str());
    std::string suggestion = "mystoragesystem:/vol/myvol:mysnapname";
    std::string volumePart, rest;
    if (ParseNames::parseLunName(name, volumePart, rest) == 0) {
        char* longName = ParseNames::makeLongSnapshotName(volumePart.c_str(), rest.c_str());
        if (longName != nullptr) {
            suggestion = longName;
            free(longName);
        }
    }
    if (operation != nullptr) {
        operation->reportError("Snapshot", "???", kInvalidName, CRBL_COMMANDERROR_LEVEL, 1098,
                               "Invalid snapshot name: %s, correct format is %s\n", name.c_str(),
                               suggestion.c_str());
    }
    return kInvalidName;
}

std::string Snapshot::getFilerVolumePrintedName() {
    if (m_volumeName.empty()) return "???";
    int ret = 0;
    SoftPointer volumeSp("FilerVolume", m_volumeName, m_filerName);
    FilerVolume* volume = FilerVolume::acquire(getOwnerOperation(), ret, volumeSp);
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

int Snapshot::deinit() {
    return 0;
}

int Snapshot::collectInfo() {
    return 0;
}

Snapshot* Snapshot::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    status = 0;
    auto* snapshot = new (std::nothrow)
        Snapshot(softPointer.getName().c_str(), softPointer.getContext().c_str());
    if (snapshot == nullptr) {
        status = CRBL_ERROR_NO_MEMORY;
        return nullptr;
    }
    return static_cast<Snapshot*>(SblCommon::initialize(snapshot, operation, &status));
}

int Snapshot::release(Snapshot* snapshot) {
    return snapshot != nullptr ? snapshot->deinitialize() : 0;
}

int Snapshot::makeCname(Operation* operation, const std::string& volumeName,
                        const std::string& qtreeName, const std::string& snapshotName,
                        SoftPointer*& softPointer) {
    softPointer = nullptr;
    std::string filerName, volPath;
    int ret = ParseNames::parseFilerName(volumeName, filerName, volPath);
    if (ret != 0 || filerName.empty() || snapshotName.empty()) {
        SN_TRACE(CRBL_COMMANDERROR_LEVEL, "Snapshot::makeCname: cannot parse %s\n",
                 volumeName.c_str());
        return ret != 0 ? ret : CRBL_ERROR_INVALID_NAME;
    }
    std::string name = volumeName;
    if (!qtreeName.empty()) name += "/" + qtreeName;
    name += ":" + snapshotName;
    softPointer = new (std::nothrow) SoftPointer("Snapshot", name, filerName);
    if (softPointer == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    return 0;
}

SoftPointer Snapshot::getFilerVolumeSoftPointer() const {
    return SoftPointer("FilerVolume", m_volumeName, m_filerName);
}
