// The host-entity sets of snap connect: each source named on the command with the destination
// names given for it (or derived from it), checked and completed once during set-up.
#include <memory>
#include <new>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"

// Turns the parsed element lists of the command into FileSpecSet objects, each pairing a source
// with its destinations and a soft pointer. createFileSpecSetList reads a source and then its
// keyword and value pairs, and hands the set to completeFileSpecSet, which fills in default
// destinations, splits volume names and makes the soft pointer. Finished sets collect in
// m_cliFileSpecSetList, which the duplicate check searches as it grows. The operation's general
// list is assigned only once the whole command has passed.
#define SU_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Syntax and duplicate refusals return this layered code, while conflicting destinations return
// the plain CRBL_ERROR_INVALID_CMD, so a caller that compares codes must expect both.
constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
constexpr int kCommandError = CRBL_COMMANDERROR_LEVEL;

// The set class of an element list, or null for the lists not read here.
const char* classOfElement(int type) {
    // Disk group and volume group lists share one class, as do the two volume lists, so the
    // duplicate search uses the same class for a name given under either spelling.
    switch (type) {
        case CMD_ELEMENT_DG:
        case CMD_ELEMENT_VG:
            return CLASS_DG;
        case CMD_ELEMENT_FS:
            return CLASS_FS;
        case CMD_ELEMENT_HVOL:
        case CMD_ELEMENT_LVOL:
            return CLASS_HV;
        default:
            return nullptr;
    }
}

// These words separate destinations from sources in one flat name list, so a source or a value
// spelled like one of them is refused.
bool isDestKeyword(const std::string& word) {
    return word == "-destdg" || word == "-destlv" || word == "-destfs";
}

// The index is not checked here, so callers keep it below list.count. A null table or a null entry
// reads as an empty string, which the caller refuses both as a source and as a value.
std::string nameAt(const cmd_element& list, int index) {
    const char* name = list.names != nullptr ? list.names[index] : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace

// Returns 0 or the first failure. Sets finished before a failure stay in m_cliFileSpecSetList. For
// the words dg1 -destdg dg2 dg3, index 0 is a source, the keyword pair moves index from 1 to 3,
// and dg3 starts a second set.
int SnapOperation::createFileSpecSetList(const cmd_element* elements) {
    const command_info* info = getCmdInfo();
    const bool autorename = info != nullptr && info->autorename != 0;
    // The array is indexed by element type, so it must have CMD_ELEMENT_MAXTYPE entries. A null
    // array skips the loop and still succeeds.
    for (int type = 0; elements != nullptr && type < CMD_ELEMENT_MAXTYPE; ++type) {
        const char* setClass = classOfElement(type);
        if (setClass == nullptr) continue;
        const cmd_element& list = elements[type];
        int index = 0;
        while (index < list.count) {
            const std::string source = nameAt(list, index);
            if (isDestKeyword(source) || source.empty()) {
                // A keyword where a source belongs, or an empty name: no source to connect.
                SU_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "SnapOperation::createFileSpecSetList: no source before '%s'\n",
                         source.c_str());
                if (source.empty())
                    reportError("SnapOperation", "???", kInvalidCmd, kCommandError, 1444,
                                "invalid command line -- empty source name\n");
                else
                    reportError("SnapOperation", "???", kInvalidCmd, kCommandError, 1444,
                                "invalid command line -- %s given without a source\n",
                                source.c_str());
                return kInvalidCmd;
            }
            // The record found belongs to this code, so its source name is copied out before the
            // delete and the reports use the copy.
            if (FileSpecSet* earlier =
                    FileSpec::findFileSpecRecord(m_cliFileSpecSetList, setClass, source)) {
                const std::string earlierSrc = earlier->src;
                delete earlier;
                SU_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "SnapOperation::createFileSpecSetList: duplicate source %s and %s\n",
                         earlierSrc.c_str(), source.c_str());
                reportError("SnapOperation", "???", kInvalidCmd, kCommandError, 1443,
                            "invalid command line -- duplicate source filespecs: %s and %s\n",
                            earlierSrc.c_str(), source.c_str());
                return kInvalidCmd;
            }
            // A plain new would throw, whereas the null result here becomes an error report. The
            // unique_ptr frees the half-built set on each early return below.
            std::unique_ptr<FileSpecSet> set(new (std::nothrow) FileSpecSet(setClass, source));
            if (!set) {
                addErrorReport(ErrorReport::createNoMemory());
                return CRBL_ERROR_NO_MEMORY;
            }
            ++index;
            // Reads pairs until a word that is not a keyword, which the outer loop then takes as
            // the next source.
            while (index < list.count && isDestKeyword(nameAt(list, index))) {
                const std::string keyword = nameAt(list, index);
                // With the two words dg1 -destdg, index is 1 and 1 + 1 reaches the count of 2, so
                // there is no value to read.
                if (index + 1 >= list.count) {
                    // The keyword ends its list: refused rather than read past the names.
                    reportError("SnapOperation", "???", kInvalidCmd, kCommandError, 1444,
                                "invalid command line -- %s needs a value for source %s\n",
                                keyword.c_str(), source.c_str());
                    return kInvalidCmd;
                }
                const std::string value = nameAt(list, index + 1);
                // In dg1 -destdg -destlv lv2 the value of -destdg was left out; without this test
                // the group would be named -destlv.
                if (value.empty() || isDestKeyword(value)) {
                    reportError("SnapOperation", "???", kInvalidCmd, kCommandError, 1444,
                                "invalid command line -- %s needs a value for source %s\n",
                                keyword.c_str(), source.c_str());
                    return kInvalidCmd;
                }
                if (keyword == "-destdg") {
                    // Repeating the same value is harmless and passes; only a different second
                    // value is a conflict.
                    if (!set->destdg.empty() && set->destdg != value) {
                        reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError,
                                    1721,
                                    "Conflicting destination disk group/volume group names %s "
                                    "and %s given for source %s.\n",
                                    set->destdg.c_str(), value.c_str(), source.c_str());
                        return CRBL_ERROR_INVALID_CMD;
                    }
                    set->destdg = value;
                } else if (keyword == "-destlv") {
                    if (!set->destlv.empty() && set->destlv != value) {
                        reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError,
                                    1722,
                                    "Conflicting destination host volume names %s and %s given "
                                    "for source %s.\n",
                                    set->destlv.c_str(), value.c_str(), source.c_str());
                        return CRBL_ERROR_INVALID_CMD;
                    }
                    set->destlv = value;
                } else {
                    set->destfs = value;  // a later -destfs replaces an earlier one
                }
                index += 2;
            }
            // Completion comes before the set joins the list, so the list gains only sets that
            // have a soft pointer.
            const int status = completeFileSpecSet(*set, autorename);
            if (status != 0) return status;
            SU_TRACE(CRBL_INFO_LEVEL, "Adding filespec set : %s\n", set->toString().c_str());
            m_cliFileSpecSetList.push_back(set.release());
        }
    }
    SU_TRACE(CRBL_INFO_LEVEL, "SnapOperation::createFileSpecSetList: %d filespec sets\n",
             static_cast<int>(m_cliFileSpecSetList.size()));
    for (const FileSpecSet* set : m_cliFileSpecSetList)
        SU_TRACE(CRBL_INFO_LEVEL, "%s\n", set->toString().c_str());
    // Assigned last, so a refusal above leaves the operation's general list as it was.
    getFileSpecSetList() = m_cliFileSpecSetList;
    return 0;
}

// Works on the set in place and treats a class other than disk group or file system as a host
// volume. With autorename no destination is defaulted to the source name, so the empty fields tell
// later steps that no name was given.
int SnapOperation::completeFileSpecSet(FileSpecSet& set, bool autorename) {
    SoftPointer* softPtr = nullptr;
    int status = 0;
    if (set.className == CLASS_DG) {
        if (set.destdg.empty() && !autorename) set.destdg = set.src;
        status = DiskGroup::makeSoftPointer(this, StorageInterface::Instance().GetVMType(), set.src,
                                            softPtr);
    } else if (set.className == CLASS_FS) {
        if (set.destfs.empty() && !autorename) set.destfs = set.src;
        if (!set.destlv.empty()) {
            std::string dgPart, hvPart;
            status = HostVolume::splitName(set.destlv, dgPart, hvPart, this);
            if (status != 0) return status;
            // If -destlv splits into dg2 and lv2, an absent -destdg becomes dg2 and destlv keeps
            // just lv2. With -destdg dg3 the two disagree and the command is refused.
            if (set.destdg.empty()) {
                set.destdg = dgPart;
            } else if (set.destdg != dgPart) {
                reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError, 1506,
                            "Conflicting destination disk group/volume group names %s and %s "
                            "given for source file system %s using -destlv and -destdg "
                            "keywords.\n",
                            dgPart.c_str(), set.destdg.c_str(), set.src.c_str());
                return CRBL_ERROR_INVALID_CMD;
            }
            set.destlv = hvPart;
        }
        status = FileSystem::makeCname(this, set.src, softPtr);
    } else {
        // Only a volume named with -destlv can conflict with -destdg. If the source splits into
        // dg1 and lv1 and only -destdg dg2 is given, dest falls back to the source, dg1 is
        // ignored, and the result is dg2 with lv1.
        const bool explicitDest = !set.destlv.empty();
        const std::string dest = explicitDest ? set.destlv : (autorename ? "" : set.src);
        if (!dest.empty()) {
            std::string dgPart, hvPart;
            status = HostVolume::splitName(dest, dgPart, hvPart, this);
            if (status != 0) return status;
            if (!set.destdg.empty() && explicitDest && dgPart != set.destdg) {
                reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError, 1504,
                            "Conflicting destination disk group/volume group names %s and %s "
                            "given for source host volume %s.\n",
                            dgPart.c_str(), set.destdg.c_str(), set.src.c_str());
                return CRBL_ERROR_INVALID_CMD;
            }
            if (set.destdg.empty()) set.destdg = dgPart;
            set.destlv = hvPart;
        }
        VmAssistant* assistant = nullptr;
        // The assistant is fetched only to prove that there is one; the soft pointer below does
        // not use it.
        status = getVmAssistant(assistant);
        if (status != 0 || assistant == nullptr) {
            SU_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::createFileSpecSetList: no vmAssistant");
            return status != 0 ? status : CRBL_ERROR_VOLUME_MGR_ERROR;
        }
        // The host volume's soft pointer names its assistant by flavour name, as the disk
        // group's does: the assistant's own type word is not a flavour name.
        status = HostVolume::makeCnameFromFullName(this, StorageInterface::Instance().GetVMType(),
                                                   set.src, softPtr);
    }
    // Wrapped before the status is tested, so a pointer handed back along with a failure is held
    // too.
    HeldSoftPointer made(softPtr);
    if (status != 0 || softPtr == nullptr) {
        SU_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "SnapOperation::createFileSpecSetList: no soft pointer for %s => %d\n",
                 set.src.c_str(), status);
        // A zero status without a pointer must not pass as success, so it becomes a not-found
        // error.
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // Set as the last step, so a non-null softPtr marks a completed set; the code that groups sets
    // into units skips those without one.
    set.softPtr = std::move(made);
    return 0;
}
