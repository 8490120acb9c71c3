// The LUN names of a command: short-hand forms resolved into LUN soft pointers, and the checks
// run on those LUNs before any work starts (existence, mapped LUN IDs, one storage volume).
#include <cstdlib>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"

// Resolves the LUN names of a command into soft pointers and runs checks on such lists.
// buildVizizSoftPointerList reads the names in order against a CurrentPlace, the storage system
// and volume last named, so that short names can lean on the snapshot name or on an earlier LUN
// name. The results go to m_vizizSoftPointerList. The other methods take a list of soft pointers
// and acquire the objects afresh to test existence, collect mapped LUN IDs, or require one storage
// system and volume.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

constexpr int kBadName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME);
constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);

// Name types of the storage-name parser used here.
constexpr int kFullLunName = 2;         // system:/vol/volume[/qtree]/lun
// These numbers have to agree with what ParseNames::getNameType returns, because the switches in
// buildVizizSoftPointerList compare its result with them directly.
constexpr int kQtreeLunPath = 4;        // /vol/volume/qtree/lun
constexpr int kVolumeOnly = 6;          // system:/vol/volume
constexpr int kLongSnapshotName = 9;    // system:/vol/volume:snapshot
constexpr int kNoSystemSnapshot = 10;   // /vol/volume:snapshot
constexpr int kShortSnapshotName = 11;  // (kept for the short snapshot form)
constexpr int kShortName = 12;          // one token
constexpr int kVolumeLunPath = 13;      // /vol/volume/lun
constexpr int kDirLunName = 14;         // dir/lun

// A range test, so it counts every command type whose value lies between the two ends. A new type
// numbered in between would fall under the full-name rule as well.
bool isCloneSplitCommand(int cmdType) {
    return cmdType >= KVAPI_CLONE_SPLIT_START && cmdType <= KVAPI_CLONE_SPLIT_RESULT;
}

// Takes one component of a storage name into text; a failure adds the no-memory report (the
// name was classified already, so only the copy can fail) and answers the parser's status.
int takeComponent(Operation* operation, int (*take)(const char*, char**), const std::string& name,
                  std::string& text) {
    char* out = nullptr;
    const int status = take(name.c_str(), &out);
    // A parser that answers 0 but hands out no text is treated as out of memory too, so on success
    // text has always been set.
    if (status != 0 || out == nullptr) {
        operation->addErrorReport(ErrorReport::createNoMemory());
        return status != 0 ? status
                           : CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
    }
    // The text is copied before the buffer is freed; the parser hands its buffer over to the
    // caller.
    text = out;
    free(out);
    return 0;
}

// Fixes the component index at 0, which gives getComponent the two-argument shape that
// takeComponent calls through its function pointer.
int takeFilerName(const char* name, char** out) {
    return ParseNames::getComponent(name, out, 0);
}

// The storage system and volume the names are currently read against, held acquired.
class CurrentPlace {
  public:
    explicit CurrentPlace(Operation* operation) : m_operation(operation) {}
    // The volume goes before the storage system it lies on, the same order that setFiler uses.
    ~CurrentPlace() {
        releaseVolume();
        releaseFiler();
    }
    CurrentPlace(const CurrentPlace&) = delete;
    CurrentPlace& operator=(const CurrentPlace&) = delete;

    // m_filerName is filled only at the end of a successful setFiler, so an attempt that failed
    // partway does not count as a current storage system.
    bool hasFiler() const { return m_filer && !m_filerName.empty(); }
    bool hasVolume() const { return static_cast<bool>(m_volume); }
    // Dereferences the holder without a test, so a setFiler must have succeeded first.
    // buildVizizSoftPointerList reaches it only after setFiler or after a hasFiler check.
    const SoftPointer& filerSoftPtr() const { return *m_filerSp; }
    const std::string& filerName() const { return m_filerName; }
    const std::string& volumePath() const { return m_volumePath; }

    int setFiler(const std::string& filerName) {
        // A volume belongs to one storage system, so changing the system drops the volume as well.
        // A short name can then never be joined to a volume of the previous system.
        releaseVolume();
        releaseFiler();
        SoftPointer* filerSp = nullptr;
        int status = Filer::makeCname(m_operation, filerName, filerSp);
        m_filerSp.reset(filerSp);
        // The status has to be tested before the soft pointer is dereferenced in the next step.
        if (status != 0) return status;
        m_filer.reset(Filer::acquire(m_operation, status, *m_filerSp));
        if (!m_filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        m_filerName = filerName;
        return 0;
    }

    // volumePath: /vol/<volume> on the current storage system.
    int setVolume(const std::string& volumePath) {
        // The old volume is dropped before the new one is tried, so after a failure there is no
        // current volume rather than a stale one.
        releaseVolume();
        // Needs a current storage system: "sys1" and "/vol/vol1" give "sys1:/vol/vol1".
        std::string volumeName = m_filerName + ":" + volumePath;
        SoftPointer* volumeSp = nullptr;
        int status = FilerVolume::makeCname(m_operation, volumeName, volumeSp);
        m_volumeSp.reset(volumeSp);
        if (status != 0) return status;
        m_volume.reset(FilerVolume::acquire(m_operation, status, *m_volumeSp));
        if (!m_volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        m_volumePath = volumePath;
        return 0;
    }

  private:
    void releaseFiler() {
        // The object is let go before the soft pointer it was acquired through; releaseVolume
        // keeps the same order.
        m_filer.reset();
        m_filerSp.reset();
        m_filerName.clear();
    }
    void releaseVolume() {
        m_volume.reset();
        m_volumeSp.reset();
        m_volumePath.clear();
    }

    Operation* m_operation;
    HeldSoftPointer m_filerSp;
    Held<Filer> m_filer;
    HeldSoftPointer m_volumeSp;
    Held<FilerVolume> m_volume;
    std::string m_filerName;
    std::string m_volumePath;
};

}  // namespace

// The order of lunNames matters, since each name may change the place for those after it.
// "sys1:/vol/vol1/a", "b", "/vol/vol2/c", "d" resolve on sys1 to /vol/vol1/a, /vol/vol1/b,
// /vol/vol2/c and /vol/vol2/d. The first bad name ends the call, and LUNs resolved before it stay
// in m_vizizSoftPointerList.
int FileSpecOperation::buildVizizSoftPointerList(const std::list<std::string>& lunNames,
                                                 const std::string& snapName, bool shortNamesOnly) {
    FS_TRACE(CRBL_VERBOSE_LEVEL,
             "FileSpecOperation::buildVizizSoftPointerList: %d name(s), snapshot '%s'\n",
             static_cast<int>(lunNames.size()), snapName.c_str());
    CurrentPlace place(this);
    int status = 0;

    if (!snapName.empty()) {
        const int snapType = ParseNames::getNameType(snapName.c_str());
        switch (snapType) {
            // Only this form sets a place before the LUN names are read: "sys1:/vol/vol1:snap"
            // lets the first LUN be just "a", meaning /vol/vol1/a on sys1.
            case kLongSnapshotName: {
                std::string filerName;
                std::string volumePath;
                status = takeComponent(this, takeFilerName, snapName, filerName);
                if (status != 0) return status;
                status = place.setFiler(filerName);
                if (status != 0) return status;
                status = takeComponent(this, ParseNames::makeFilerVolumePath, snapName, volumePath);
                if (status != 0) return status;
                status = place.setVolume(volumePath);
                if (status != 0) return status;
                break;
            }
            // A short snapshot name is accepted but says nothing of a place, so the LUN names must
            // supply it.
            case kShortSnapshotName:
            case kShortName:
                break;
            case kFullLunName:
                return reportSnapNameIsLunName(snapName);
            case kNoSystemSnapshot:
                reportError("???", "FileSpecOperation", CRBL_ERROR_INVALID_NAME,
                            CRBL_COMMANDERROR_LEVEL, 1813,
                            "Bad snap name: %s : missing storage system name\n", snapName.c_str());
                return CRBL_ERROR_INVALID_NAME;
            case kVolumeOnly:
                reportError("???", "FileSpecOperation", kBadName, CRBL_COMMANDERROR_LEVEL, 1851,
                            "Bad snap name: %s - format not recognized, missing snapshot short "
                            "name\n",
                            snapName.c_str());
                return kBadName;
            default:
                reportError("???", "FileSpecOperation", kBadName, CRBL_COMMANDERROR_LEVEL, 1814,
                            "Bad snap name: %s - format not recognized\n", snapName.c_str());
                return kBadName;
        }
    }

    const bool cloneSplit = isCloneSplitCommand(getCmdType());
    for (const std::string& name : lunNames) {
        const int type = ParseNames::getNameType(name.c_str());
        std::string lunPath;
        // Clone split takes nothing but full names, so this is tested ahead of the switch, and no
        // such command gets to the cases for shorter forms.
        if (cloneSplit && type != kFullLunName) {
            reportError("???", "FileSpecOperation", kBadName, CRBL_COMMANDERROR_LEVEL, 9724,
                        "Bad lun name: %s - Please specify full lun name. Correct format is "
                        "mystoragesystem:/vol/myvol/mylun\n",
                        name.c_str());
            return kBadName;
        }
        switch (type) {
            case kFullLunName: {
                // Clone split is exempt from shortNamesOnly; with both rules in force, every name
                // would be refused.
                if (shortNamesOnly && !cloneSplit) {
                    reportError("???", "FileSpecOperation", kInvalidCmd, CRBL_COMMANDERROR_LEVEL,
                                1815,
                                "Lun names cannot include storage system name or storage system "
                                "volume name.\n");
                    return kInvalidCmd;
                }
                std::string filerName;
                std::string volumePath;
                status = takeComponent(this, takeFilerName, name, filerName);
                if (status != 0) return status;
                // The system has to be set before the volume, because setVolume builds its name
                // from the current system and setFiler drops the current volume.
                status = place.setFiler(filerName);
                if (status != 0) return status;
                status = takeComponent(this, ParseNames::makeFilerVolumePath, name, volumePath);
                if (status != 0) return status;
                status = place.setVolume(volumePath);
                if (status != 0) return status;
                status = takeComponent(this, ParseNames::makePath, name, lunPath);
                if (status != 0) return status;
                break;
            }
            case kVolumeLunPath:
            case kQtreeLunPath: {
                if (shortNamesOnly) {
                    reportError("???", "FileSpecOperation", kInvalidCmd, CRBL_COMMANDERROR_LEVEL,
                                1816,
                                "Lun names cannot include storage system name or storage system "
                                "volume name.\n");
                    return kInvalidCmd;
                }
                // Only a storage system is needed here, as the volume comes from the name itself.
                if (!place.hasFiler()) {
                    reportError("???", "FileSpecOperation", CRBL_ERROR_INVALID_NAME,
                                CRBL_COMMANDERROR_LEVEL, 1424,
                                "Bad lun name: %s : missing storage system name. Correct format "
                                "is storage system name:%s\n",
                                name.c_str(), name.c_str());
                    return CRBL_ERROR_INVALID_NAME;
                }
                std::string volumePath;
                status = takeComponent(this, ParseNames::makeFilerVolumePath, name, volumePath);
                if (status != 0) return status;
                // This also moves the place for later names: short names after this one are read
                // against the new volume.
                status = place.setVolume(volumePath);
                if (status != 0) return status;
                // The name is already a path starting at /vol, so it is used as it stands.
                lunPath = name;
                break;
            }
            case kShortName:
            case kDirLunName:
                // A short name needs both parts of the place. The two forms share the return code
                // and differ only in the message.
                if (!place.hasFiler() || !place.hasVolume()) {
                    if (type == kShortName) {
                        reportError("???", "FileSpecOperation", kBadName, CRBL_COMMANDERROR_LEVEL,
                                    1371,
                                    "Bad lun name: %s - missing storage system name and storage "
                                    "system volume name. Correct format is "
                                    "mystoragesystem:/vol/myvol/mylun\n",
                                    name.c_str());
                    } else {
                        reportError("???", "FileSpecOperation", kBadName, CRBL_COMMANDERROR_LEVEL,
                                    1920,
                                    "Bad lun name: %s - missing storage system name and storage "
                                    "system volume name. At least one lun must contain its full "
                                    "path.",
                                    name.c_str());
                    }
                    return kBadName;
                }
                // For the current volume "/vol/vol1", the name "dir/a" becomes "/vol/vol1/dir/a".
                lunPath = place.volumePath() + "/" + name;
                break;
            case kVolumeOnly:
                reportError("???", "FileSpecOperation", kBadName, CRBL_COMMANDERROR_LEVEL, 1852,
                            "Bad lun name: %s - format not recognized, missing lun short name. "
                            "Correct format is %s/mylun\n",
                            name.c_str(), name.c_str());
                return kBadName;
            default:
                reportError("???", "FileSpecOperation", kBadName, CRBL_COMMANDERROR_LEVEL, 1372,
                            "Bad lun name: %s - format not recognized\n", name.c_str());
                return kBadName;
        }

        SoftPointer* lunSp = nullptr;
        status = Viziz::makeCname(this, place.filerSoftPtr(), lunPath, lunSp);
        // The holder owns the soft pointer until take() passes it to the member list, so the early
        // returns below release it.
        HeldSoftPointer lunSpHeld(lunSp);
        if (status != 0) return status;
        Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
        if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // Keeps the form the user typed beside the resolved path.
        lun->m_givenName = name;
        lun.reset();
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::buildVizizSoftPointerList: %s -> %s\n",
                 name.c_str(), lunSp->getName().c_str());
        // take() comes last, after the final return that could leave the soft pointer without an
        // owner.
        m_vizizSoftPointerList.push_back(lunSpHeld.take());
    }
    return status;
}

// Serves two opposite needs: with mustExist set, missing LUNs are the failure; without it, LUNs
// that are already there are. An empty list passes both ways.
int FileSpecOperation::checkLunsExistence(const std::list<SoftPointer*>& lunSps, bool mustExist) {
    std::string lines;
    int count = 0;
    for (SoftPointer* sp : lunSps) {
        CRBL_ASSERT(sp != NULL);
        if (sp == nullptr) continue;
        int status = 0;
        Held<Viziz> lun(Viziz::acquire(this, status, *sp));
        // A LUN that cannot be acquired ends the check at once, and mismatches gathered so far are
        // not reported.
        if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // Mismatches are collected instead of returning at the first, so the message lists them
        // together. With mustExist false and two of three LUNs present, count is 2 and the result
        // is CRBL_ERROR_EALREADY.
        if (lun->exists() != mustExist) {
            lines += "\t\t" + lun->getFilerName() + ":" + lun->getPathName() + "\n";
            ++count;
        }
    }
    if (count == 0) return 0;
    if (mustExist) {
        reportError("???", "FileSpecOperation", CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1373,
                    "The following required %d LUN(s) not found:\n%s\n", count, lines.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    reportError("???", "FileSpecOperation", CRBL_ERROR_EALREADY, CRBL_COMMANDERROR_LEVEL, 1374,
                "The following %d LUN(s) already exist and cannot be created:\n%s\n", count,
                lines.c_str());
    return CRBL_ERROR_EALREADY;
}

// Adds to lunIds without clearing it and skips IDs already there, in order of discovery. A LUN
// mapped as 5 in two igroups and as 7 in a third adds "5" and "7". After a failure the IDs found
// so far remain.
int FileSpecOperation::getMappedLunIds(const std::list<SoftPointer*>& lunSps,
                                       std::list<std::string>& lunIds) {
    for (SoftPointer* sp : lunSps) {
        CRBL_ASSERT(sp != NULL);
        if (sp == nullptr) continue;
        int status = 0;
        Held<Viziz> lun(Viziz::acquire(this, status, *sp));
        if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        std::list<SoftPointer*> igroups;
        status = lun->getIgroupSoftPtrs(igroups);
        for (SoftPointer* igroupSp : igroups) {
            // Testing status inside the loop lets a failed getIgroupSoftPtrs and a failed acquire
            // both run on to the clearList below, instead of returning past it.
            if (status != 0) break;
            Held<Igroup> igroup(Igroup::acquire(this, status, *igroupSp));
            if (!igroup) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                break;
            }
            // The starting value is never listed, as lunId is read only when mapsViziz answers
            // true.
            int32_t lunId = -1;
            if (igroup->mapsViziz(*sp, lunId)) {
                const std::string text = std::to_string(lunId);
                bool listed = false;
                for (const std::string& id : lunIds) listed = listed || id == text;
                if (!listed) lunIds.push_back(text);
            }
        }
        // The igroup soft pointers are freed before status is examined, so success and failure
        // share one cleanup.
        SoftPointer::clearList(igroups);
        lun.reset();
        if (status != 0) return status;
    }
    return 0;
}

// The LUNs are acquired together because checkSameFilerAndVolume compares them as one set. Its
// className answer tells which level differed and so selects the message.
int FileSpecOperation::checkLunsOnOneFilerVolume(const std::list<SoftPointer*>& vizizSoftPtrList) {
    CRBL_ASSERT(!vizizSoftPtrList.empty());
    HeldList<Viziz> luns;
    int status = Viziz::acquireList(this, vizizSoftPtrList, luns);
    if (status != 0) return status;
    std::string className;
    status = Viziz::checkSameFilerAndVolume(this, luns, className);
    if (status != 0) {
        // The held LUNs are let go before any report is made; className is a separate string and
        // stays usable.
        luns.clear();
        if (className == "Filer") {
            reportError("???", "FileSpecOperation", CRBL_ERROR_NOT_SUPPORTED,
                        CRBL_COMMANDERROR_LEVEL, 1556,
                        "Luns specify more than one storage system: Kelvane does not support "
                        "creating a volume group containing luns from multiple storage systems \n");
            return CRBL_ERROR_NOT_SUPPORTED;
        }
        if (className == "FilerVolume") {
            reportError("???", "FileSpecOperation", CRBL_ERROR_NOT_SUPPORTED,
                        CRBL_COMMANDERROR_LEVEL, 1557,
                        "Luns specify more than one storage system volume: Kelvane does not "
                        "support creating a volume group containing luns from multiple storage "
                        "system volumes\n");
            return CRBL_ERROR_NOT_SUPPORTED;
        }
        // A failure that names neither class is reported as lack of memory, while the caller gets
        // the original status.
        addErrorReport(ErrorReport::createNoMemory());
        return status;
    }
    luns.clear();
    return 0;
}
