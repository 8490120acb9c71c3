// Snap connect's units of work: the command's host-entity sets grouped by the base host entity the
// snapshot's table of contents records for them (a disk group, or a file system directly on
// LUNs), one unit per raw-LUN pair, and the NFS file systems grouped by storage volume. The
// units are made before anything changes on storage or host, so every refusal here is free.
#include <cstdlib>
#include <memory>
#include <new>
#include <set>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Sorts the completed sets into units by looking up each source in the snapshot's table of
// contents. createSnapConnectUnitList joins a set to the unit of its base or opens a new one, then
// calls addRawLunUnits for the LUN pairs. createSnapConnectNfsUnitList picks up the NFS file
// systems that the first pass skipped. It must run second, because it checks destinations against
// the units already made. Units receive copies of the sets in m_cliFileSpecSetList, taken after
// any default disk group has been written to the original.
#define SU_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Returned when one base is sent to several disk groups, which separate commands could do;
// kInvalidCmd covers contradictory command lines.
constexpr int kNotSupported = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_SUPPORTED);
constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
// The name parser's own status when it cannot allocate the name.
constexpr int kParseNamesNoMemory =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_PARSENAMES, CRBL_ERROR_NO_MEMORY);
constexpr int kCommandError = CRBL_COMMANDERROR_LEVEL;

// A missing table or name gives an empty string, so the reports can always print the result.
std::string snapNameOf(const SnapshotTOC* stoc) {
    const char* name = stoc != nullptr ? stoc->getSnapName() : nullptr;
    return name != nullptr ? name : "";
}

// "disk group", "host volume" or "file system" for the reports.
std::string typeWordOf(const std::string& className) {
    if (className == CLASS_DG) return "disk group";
    if (className == CLASS_HV) return "host volume";
    return "file system";
}

// The class word of the destination-clash report.
std::string destClassWord(const std::string& className) {
    return className == CLASS_DG ? "DiskGroup/VolumeGroup" : className;
}

// The LUN's path inside its storage volume without the leading "/".
int lunShortName(Operation* op, const SoftPointer& sp, std::string& shortName) {
    // The short name is copied into the caller's string before the LUN is released. For a short
    // name of /q1/lun0 the result is q1/lun0; only one leading slash goes.
    int status = 0;
    Viziz* lun = Viziz::acquire(op, status, sp);
    if (lun == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    shortName = lun->getShortName();
    Viziz::release(lun);
    if (!shortName.empty() && shortName[0] == '/') shortName.erase(0, 1);
    return 0;
}

bool contains(const std::set<std::string>& names, const std::string& name) {
    return names.count(name) != 0;
}

// Lets two spellings of one path compare equal: f1:/vol/v1/ becomes f1:/vol/v1. A lone / is kept,
// since removing it would leave nothing.
std::string withoutTrailingSlash(std::string text) {
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The clash check over a unit's sets, shared by both unit kinds.
const FileSpecSet* findClash(const std::list<FileSpecSet*>& sets, const std::string& className,
                             const std::string& destName) {
    // For a disk group or host volume name, sets of every class are searched, because a file
    // system set can carry such destinations as well. For a file system name only sets of that
    // class count.
    const bool anyClass = className == CLASS_DG || className == CLASS_HV;
    for (const FileSpecSet* set : sets) {
        if (set == nullptr) continue;
        if (!anyClass && set->className != className) continue;
        const std::string* dest = set->destinationOf(className);
        // Empty destinations are passed over, so sets still waiting for an automatic name never
        // clash with each other.
        if (dest != nullptr && !dest->empty() && *dest == destName) return set;
    }
    return nullptr;
}

// The device the snapshot's table of contents holds for a set's source: 0 with device set (held
// by base unless it is the source itself); else the failure, reported with messageNumber when
// the table lacks the source.
int findSourceDevice(Operation& op, const FileSpecSet& set, SnapshotTOC* stoc,
                     const std::string& snapName, int messageNumber, Held<FileSpec>& base,
                     FileSpec*& device) {
    int status = 0;
    // The caller must have checked that softPtr is not null; both callers skip sets without one.
    const SoftPointer sourceSp(*set.softPtr);
    Held<FileSpec> source(FileSpec::acquire(&op, status, sourceSp));
    if (!source) {
        SU_TRACE(CRBL_COMMANDERROR_LEVEL, "%s::acquire failed for %s\n", set.className.c_str(),
                 set.src.c_str());
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    device = nullptr;
    // Without a table the lookup counts as not found, so a caller that gets 0 back knows that stoc
    // is not null.
    status =
        stoc != nullptr ? stoc->getFileSpecDevFromSTOC(source.get(), device) : CRBL_ERROR_NOT_FOUND;
    if (status != 0 || device == nullptr) {
        // A lookup that succeeds but yields no device is turned into an error, otherwise the
        // caller would receive 0 with a null device.
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        SU_TRACE(CRBL_COMMANDERROR_LEVEL, "%s : %s is not found in snapshot %s\n",
                 set.className.c_str(), set.src.c_str(), snapName.c_str());
        op.reportError("SnapOperation", "???", status, kCommandError, messageNumber,
                       "snapshot %s does not contain %s '%s'\n", snapName.c_str(),
                       typeWordOf(set.className).c_str(), set.src.c_str());
        return status;
    }
    base.reset(device != source.get() ? device : nullptr);
    return 0;
}

}  // namespace

// Returns 0 when no set in the list already uses the name, else reports both sources and returns
// kInvalidCmd. An empty destName cannot match, so callers may pass one.
int SnapOperation::reportDestGivenTwice(const std::list<FileSpecSet*>& sets,
                                        const std::string& className, const std::string& destName,
                                        const std::string& srcName, int messageNumber) {
    const FileSpecSet* clash = findClash(sets, className, destName);
    if (clash == nullptr) return 0;
    SU_TRACE(CRBL_COMMANDERROR_LEVEL,
             "SnapOperation::checkDestNotInSnapConnectUnit: %s %s for %s and %s\n",
             className.c_str(), destName.c_str(), srcName.c_str(), clash->src.c_str());
    reportError("SnapOperation", "???", kInvalidCmd, kCommandError, messageNumber,
                "%s destination name %s is given twice for different sources %s and %s.",
                destClassWord(className).c_str(), destName.c_str(), srcName.c_str(),
                clash->src.c_str());
    return kInvalidCmd;
}

// The two overloads differ only in the unit type and the message number, which shows whether the
// clash was found in an NFS unit.
int SnapOperation::checkDestNotInSnapConnectUnit(const SnapConnectUnit& unit,
                                                 const std::string& className,
                                                 const std::string& destName,
                                                 const std::string& srcName) {
    return reportDestGivenTwice(unit.fileSpecSets, className, destName, srcName, 1446);
}

int SnapOperation::checkDestNotInSnapConnectUnit(const SnapConnectNfsUnit& unit,
                                                 const std::string& className,
                                                 const std::string& destName,
                                                 const std::string& srcName) {
    return reportDestGivenTwice(unit.fileSpecSets, className, destName, srcName, 1789);
}

// Passes if the unit is empty or at least one of its sets already goes to destDg. Otherwise the
// report names the first set's group beside the new one, as the unit can be connected to one group
// only.
int SnapOperation::checkDgDestIsInSnapConnectUnit(const SnapConnectUnit& unit,
                                                  const std::string& destDg,
                                                  const std::string& baseName) {
    if (unit.fileSpecSets.empty()) return 0;
    for (const FileSpecSet* set : unit.fileSpecSets)
        if (set != nullptr && set->destdg == destDg) return 0;
    const std::string first =
        unit.fileSpecSets.front() != nullptr ? unit.fileSpecSets.front()->destdg : "";
    SU_TRACE(CRBL_COMMANDERROR_LEVEL,
             "SnapOperation::checkDgDestIsInSnapConnectUnit: Snap connect to different "
             "destinations %s and %s\n",
             first.c_str(), destDg.c_str());
    reportError("SnapOperation", "???", kNotSupported, kCommandError, 1442,
                "More than one destination  - %s and %s specified for a single snap connect "
                "source %s. Please retry using separate commands.\n",
                first.c_str(), destDg.c_str(), baseName.c_str());
    return kNotSupported;
}

// Returns at the first failure, and the units made so far then stay in the caller's list. Two
// volumes whose device is disk group dg1 end up in one unit with base dg1.
int SnapOperation::createSnapConnectUnitList(std::list<SnapConnectUnit>& units, SnapshotTOC* stoc) {
    const command_info* info = getCmdInfo();
    const bool autorename = info != nullptr && info->autorename != 0;
    const std::string snapName = snapNameOf(stoc);
    for (FileSpecSet* set : m_cliFileSpecSetList) {
        // A set without a soft pointer was never completed and cannot be looked up.
        if (set == nullptr || set->softPtr == nullptr) continue;
        int status = 0;
        // The base's name and kind; the device object is not needed past this point.
        Held<FileSpec> base;
        FileSpec* device = nullptr;
        status = findSourceDevice(*this, *set, stoc, snapName, 1440, base, device);
        if (status != 0) return status;
        int kind;
        std::string baseName;
        // The kind follows the type of the device recorded in the snapshot, not the class typed on
        // the command, so a host volume source can lead to a UNIT_DG.
        if (auto* dg = dynamic_cast<DiskGroup*>(device)) {
            kind = UNIT_DG;
            baseName = dg->getDgName();
        } else if (auto* fs = dynamic_cast<FileSystem*>(device)) {
            // Skipped before any field of the set is changed, so the NFS pass still sees the
            // destinations as the command gave them.
            if (fs->getProtocol() == kFsProtocolNfs) continue;  // an NFS unit's
            kind = UNIT_FS;
            baseName = fs->getObjectName();
        } else {
            // A host file has no base of its own to connect.
            SU_TRACE(CRBL_COMMANDERROR_LEVEL, "%s : %s is not found in snapshot %s\n",
                     set->className.c_str(), set->src.c_str(), snapName.c_str());
            reportError("SnapOperation", "???", CRBL_ERROR_NOT_FOUND, kCommandError, 1440,
                        "snapshot %s does not contain %s '%s'\n", snapName.c_str(),
                        typeWordOf(set->className).c_str(), set->src.c_str());
            return CRBL_ERROR_NOT_FOUND;
        }
        // The name and kind were copied out above; dg, fs and device must not be used after this
        // line.
        base.reset();

        SnapConnectUnit* unit = nullptr;
        for (SnapConnectUnit& existing : units)
            if (existing.baseName == baseName && existing.kind != UNIT_RAW_LUN) {
                unit = &existing;
                break;
            }
        if (unit != nullptr) {
            // Only disk group units can take several sets. A file system directly on LUNs is its
            // own base, so meeting the same base again means that it was named twice.
            if (kind == UNIT_FS || unit->kind == UNIT_FS) {
                reportError("SnapOperation", "???", kInvalidCmd, kCommandError, 1764,
                            "Invalid command line -- duplicate source filespecs: %s and %s\n",
                            set->src.c_str(), baseName.c_str());
                return kInvalidCmd;
            }
            const std::string given = set->destdg;
            if (given.empty()) {
                if (!autorename) set->destdg = baseName;
            } else if (unit->destName.empty()) {
                unit->destName = given;
            } else {
                // If the unit was opened with -destdg dg2, another set with dg2 passes, while one
                // with dg3 finds no match and is refused.
                status = checkDgDestIsInSnapConnectUnit(*unit, given, baseName);
                if (status != 0) return status;
            }
        } else {
            // Such a file system has no disk group or volume to rename. This runs before the
            // default below writes destdg, so it sees only names that came from the command.
            if (kind == UNIT_FS && (!set->destdg.empty() || !set->destlv.empty())) {
                reportError("SnapOperation", "???", kInvalidCmd, kCommandError, 1765,
                            "File System %s is not on a Volume Manager. -destXX options cannot "
                            "be used",
                            baseName.c_str());
                return kInvalidCmd;
            }
            // Growing a std::list does not move its elements, so the pointer taken from back()
            // stays valid.
            units.emplace_back(baseName, kind);
            unit = &units.back();
            if (set->destdg.empty() && !autorename) {
                unit->destName = baseName;
                set->destdg = baseName;
            } else {
                // Reached with an explicit -destdg or under autorename. In the latter case the
                // name may be empty, and a later set of the same base can still supply it.
                unit->destName = kind == UNIT_DG ? set->destdg : set->destfs;
            }
        }
        // Copied only now, after destdg has its final value, so the unit's copy and the original
        // agree.
        FileSpecSet* copy = set->copy();
        if (copy == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            return CRBL_ERROR_NO_MEMORY;
        }
        unit->fileSpecSets.push_back(copy);
        SU_TRACE(CRBL_INFO_LEVEL, "Added file spec set %s to unit with base %s\n",
                 copy->toString().c_str(), baseName.c_str());
    }
    return addRawLunUnits(units, stoc);
}

// The list alternates source and destination, so the loop body advances the iterator a second
// time. Each pair is checked against the earlier ones before its unit is made, and the snapshot is
// searched once for all sources at the end.
int SnapOperation::addRawLunUnits(std::list<SnapConnectUnit>& units, SnapshotTOC* stoc) {
    std::set<std::string> sources, destinations;
    std::list<SoftPointer*> sourceSps;  // borrowed from m_vizizSoftPointerList
    for (auto it = m_vizizSoftPointerList.begin(); it != m_vizizSoftPointerList.end(); ++it) {
        SoftPointer* src = *it;
        // Stops before an unpaired last entry, since dereferencing or advancing past end() would
        // be undefined.
        if (++it == m_vizizSoftPointerList.end()) break;  // set-up refuses an odd count
        SoftPointer* dest = *it;
        if (src == nullptr || dest == nullptr) continue;
        const std::string srcName = src->getName();
        const std::string destName = dest->getName();
        int messageNumber = 0;
        const SoftPointer* named = nullptr;
        const char* format = nullptr;
        // Names are compared in full, and only the message uses the short form. With pairs A to B
        // and C to A, the second pair is refused because its destination A is already a source.
        if (contains(sources, srcName)) {
            messageNumber = 1809;
            named = src;
            format = "Invalid command line -- duplicate source LUN name: %s\n";
        } else if (contains(destinations, destName)) {
            messageNumber = 1810;
            named = dest;
            format = "Invalid command line -- duplicate destination LUN name: %s\n";
        } else if (contains(sources, destName) || contains(destinations, srcName)) {
            messageNumber = 1811;
            named = contains(sources, destName) ? dest : src;
            format =
                "Invalid command line -- LUN name provided as both a source and a destination: "
                "%s\n";
        }
        if (named != nullptr) {
            std::string shortName;
            const int status = lunShortName(this, *named, shortName);
            if (status != 0) return status;
            reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError,
                        messageNumber, format, shortName.c_str());
            return CRBL_ERROR_INVALID_CMD;
        }
        // Recorded after the checks, so a pair is compared with earlier pairs and not with itself.
        sources.insert(srcName);
        destinations.insert(destName);
        std::string destShort;
        const int status = lunShortName(this, *dest, destShort);
        if (status != 0) return status;
        units.emplace_back(srcName, UNIT_RAW_LUN);
        SnapConnectUnit& unit = units.back();
        unit.lunSoftPtrs.push_back(new SoftPointer(*src));
        unit.snapLunNames.push_back(destShort);
        unit.nameIndex = 0;
        sourceSps.push_back(src);
        SU_TRACE(CRBL_INFO_LEVEL,
                 "SnapOperation::createSnapConnectUnitList: Created new RAW_LUN SnapConnectUnit. "
                 "Source sp : %s ,destination LUN name %s\n",
                 srcName.c_str(), destShort.c_str());
    }
    // With no LUN pairs the snapshot is not searched, so a command without raw LUNs cannot fail
    // here.
    if (sourceSps.empty()) return 0;

    SoftPointerList missing;
    const int found =
        stoc != nullptr ? stoc->findRawLunsInSTOC(sourceSps, missing, false) : CRBL_ERROR_NOT_FOUND;
    if (found == 0 && missing.empty()) return 0;
    // When the search itself failed, its missing list cannot be relied on, so all the requested
    // sources are reported.
    const std::list<SoftPointer*>& listed = found == 0 ? missing.view() : sourceSps;
    std::string text;
    // The text is built before missing is cleared, because listed may refer to its contents.
    for (const SoftPointer* sp : listed) text += "\t\t" + sp->getName() + "\n";
    missing.clear();
    reportError("SnapOperation", "???", CRBL_ERROR_NOT_FOUND, kCommandError, 1812,
                "The following LUNs were not found in snapshot %s:\n%s\n ",
                snapNameOf(stoc).c_str(), text.c_str());
    return CRBL_ERROR_NOT_FOUND;
}

// Opens or joins one unit for each storage volume and snapshot name. The units argument must be
// the result of createSnapConnectUnitList for the same command.
int SnapOperation::createSnapConnectNfsUnitList(const std::list<SnapConnectUnit>& units,
                                                std::list<SnapConnectNfsUnit>& nfsUnits,
                                                SnapshotTOC* stoc) {
    const command_info* info = getCmdInfo();
    const bool mountOptions = info != nullptr && info->mntopts != nullptr && *info->mntopts != 0;
    const std::string snapName = snapNameOf(stoc);
    for (FileSpecSet* set : m_cliFileSpecSetList) {
        // NFS sources can only be file systems, so other classes are skipped without a lookup.
        if (set == nullptr || set->className != CLASS_FS || set->softPtr == nullptr) continue;
        int status = 0;
        Held<FileSpec> base;
        FileSpec* device = nullptr;
        status = findSourceDevice(*this, *set, stoc, snapName, 1786, base, device);
        if (status != 0) return status;
        auto* fs = dynamic_cast<FileSystem*>(device);
        if (fs == nullptr || fs->getProtocol() != kFsProtocolNfs) continue;
        const std::string nfsName = fs->getObjectName();
        // nfsName was copied first; fs and device must not be used from here on.
        base.reset();

        // The recorded NFS version matters only if the user gave no mount options and migration to
        // another version is off; either one skips the check.
        if (!mountOptions && !isMigrateNfsVersion()) {
            bool isNfs = false;
            bool versionSupported = true;
            // stoc needs no null test here, because findSourceDevice fails without a table.
            status = stoc->isNfsFileSpec(nfsName, isNfs, true, versionSupported);
            if (status != 0) return status;
            if (!versionSupported) {
                reportError("SnapOperation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL,
                            9800,
                            "The version of NFS used during snapshot creation is not supported "
                            "on the storage system. Please change the configuration variable "
                            "\"enable-migrate-nfs-version\" to \"on\" which will attempt to "
                            "connect using the higher version of NFS\n");
                return CRBL_ERROR_NOT_SUPPORTED;
            }
        }
        // A destination may already be taken by a file system on LUNs or in a disk group, so those
        // units are searched before the NFS ones.
        for (const SnapConnectUnit& unit : units) {
            status = checkDestNotInSnapConnectUnit(unit, CLASS_FS, set->destfs, set->src);
            if (status != 0) return status;
        }

        std::string filerDir;
        status = stoc->getFilerDirFullNameFromSTOC(nfsName, filerDir);
        if (status != 0) return status;
        char* volName = nullptr;
        status = ParseNames::makeFilerVolumeName(filerDir.c_str(), &volName);
        if (volName == nullptr) {
            // No name together with a zero status is treated as a failed allocation, as is the
            // parser's own no-memory code. Other codes mean that the directory could not be
            // parsed.
            if (status == 0 || status == kParseNamesNoMemory) {
                addErrorReport(ErrorReport::createNoMemory());
                return CRBL_ERROR_NO_MEMORY;
            }
            // The table recorded a directory that names no storage volume.
            reportError("SnapOperation", "???", status, kCommandError, 1786,
                        "snapshot %s does not contain %s '%s'\n", snapName.c_str(),
                        typeWordOf(set->className).c_str(), set->src.c_str());
            return status;
        }
        std::string filerVolName = volName;
        // The parser returns the name in memory that the caller must free, so it is copied to a
        // string first.
        free(volName);

        SoftPointer* dirSp = nullptr;
        // An export of the whole volume gets a volume soft pointer, anything below it a directory
        // one. For volume f1:/vol/v1, the directory f1:/vol/v1/ counts as the volume and
        // f1:/vol/v1/home does not.
        if (withoutTrailingSlash(filerDir) == withoutTrailingSlash(filerVolName)) {
            std::string name = filerVolName;
            status = FilerVolume::makeCname(this, name, dirSp);
        } else {
            status = FilerDirectory::makeCname(this, filerDir, dirSp);
        }
        // Held from here on, so the refusals below need no cleanup of their own; take() passes the
        // pointer to a unit.
        HeldSoftPointer held(dirSp);
        if (status != 0 || dirSp == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

        // Stays empty outside dataset operations, where the volume name alone then decides which
        // unit a set joins.
        std::string unitSnapName;
        if (isDatasetOperation()) {
            std::string filerName, path;
            ParseNames::parseFilerName(filerDir, filerName, path);
            SU_TRACE(CRBL_INFO_LEVEL,
                     "SnapOperation::createSnapConnectNfsUnitList: Filer Dir Name %s.",
                     filerDir.c_str());
            std::string resolved;
            // The snapshot name is looked up under the resolved filer name; if DNS gives none, the
            // name recorded in the table is used as it stands.
            if (Filer::getNameByDns(filerName, resolved) != 0 || resolved.empty())
                resolved = filerName;
            unitSnapName = getSnapNameForFilerFile(resolved + ":" + path);
        }

        bool joined = false;
        // The loop goes on after a join, because the destination must be checked against every NFS
        // unit. In the matching unit the check runs before the copy is added, so a set cannot
        // clash with itself.
        for (SnapConnectNfsUnit& unit : nfsUnits) {
            if (!set->destfs.empty()) {
                status = checkDestNotInSnapConnectUnit(unit, CLASS_FS, set->destfs, set->src);
                if (status != 0) return status;
            }
            // The joined flag keeps the set from being added twice, and held is empty once its
            // pointer has been taken.
            if (!joined && unit.filerVolName == filerVolName && unit.snapName == unitSnapName) {
                FileSpecSet* copy = set->copy();
                if (copy == nullptr) {
                    addErrorReport(ErrorReport::createNoMemory());
                    return CRBL_ERROR_NO_MEMORY;
                }
                unit.fileSpecSets.push_back(copy);
                unit.filerDirSoftPtrs.push_back(held.take());
                joined = true;
            }
        }
        if (joined) continue;
        if (!set->destdg.empty() || !set->destlv.empty()) {
            reportError("SnapOperation", "???", kInvalidCmd, kCommandError, 1787,
                        "File System %s is not on a Volume Manager. -destXX options cannot be "
                        "used",
                        nfsName.c_str());
            return kInvalidCmd;
        }
        // Copied before the unit is created, so running out of memory here does not leave an empty
        // unit in the list.
        FileSpecSet* copy = set->copy();
        if (copy == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            return CRBL_ERROR_NO_MEMORY;
        }
        nfsUnits.emplace_back();
        SnapConnectNfsUnit& unit = nfsUnits.back();
        unit.filerVolName = filerVolName;
        unit.snapName = unitSnapName;
        // Sets and directory pointers are pushed in pairs, here and in the join above, so entries
        // at the same position in the two lists belong together.
        unit.fileSpecSets.push_back(copy);
        unit.filerDirSoftPtrs.push_back(held.take());
        SU_TRACE(CRBL_INFO_LEVEL,
                 "SnapOperation::createSnapConnectNfsUnitList: new NFS unit %s for %s\n",
                 filerVolName.c_str(), set->src.c_str());
    }
    return 0;
}
