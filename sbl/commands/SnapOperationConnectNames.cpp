// Snap connect: the clone names the command gives for NFS volumes, the names of the new LUNs of
// a unit, and the device configurations of cloned disks.
#include <map>
#include <string>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Settles the names a snap connect gives its clones and writes device configurations to cloned
// disks. Clone names from the command are matched with the NFS units and stored in them; new LUN
// names are generated so that one index serves a whole unit, and a single name already taken can
// be moved on to a later number. Both LUN naming methods set the counter of IndexedNameGenerator
// to choose where numbering starts. The last method pairs new LUNs with configurations by position
// and initializes the disks one after another.
#define CN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kCommandError = CRBL_COMMANDERROR_LEVEL;
constexpr int kAdminError = CRBL_ADMINERROR_LEVEL;

// A missing array or a null word reads as an empty string. The index is not compared with
// list.count, so the caller has to keep it in range.
std::string wordAt(const cmd_element& list, int index) {
    const char* text = list.names != nullptr ? list.names[index] : nullptr;
    return text != nullptr ? text : "";
}

// A name generator whose counter the caller may set and read: every name of one unit is made
// with the same index.
class IndexedNameGenerator : public NameGenerator {
  public:
    explicit IndexedNameGenerator(const std::string& base) : NameGenerator(base, -1) {}
    // Sets the index that the next generated name tries first.
    void setCounter(int value) { counter = value; }
    // Once a name has been made, the counter stands one past the index used, which is why
    // generateSnapLunNames subtracts 1.
    int getCounter() const { return counter; }
};

}  // namespace

// Works in two passes: the loop stores clone names and collects mistakes by kind, then the checks
// after it turn the first kind found into one report and an error code. Clone names are stored
// during the loop, so units can hold new names even when the command is refused; the return code
// decides.
int SnapOperation::validateSrcDestCloneNames(std::list<SnapConnectNfsUnit>& nfsUnits,
                                             const cmd_element* elements) {
    // Used when no elements are passed: its count is 0, so the method returns 0 and changes no
    // unit.
    static const cmd_element kNone = {};
    const cmd_element& list = elements != nullptr ? elements[CMD_ELEMENT_CLONEVOL] : kNone;
    const int count = list.count > 0 ? list.count : 0;
    // Words come in threes: six words are two renames, four words are refused before any unit is
    // changed.
    if (count % 3 != 0) {
        reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError, 2042,
                    "Improper Usage of Command expected format: destfv src_fspec [dest_fspec]");
        return CRBL_ERROR_INVALID_CMD;
    }

    std::string missingVolumes;
    std::string unnamedVolumes;
    std::string snapshotVolumes;
    // Source volume -> the clone names given for it; ascending byte order of the volume names.
    std::map<std::string, std::string> conflicts;
    // The multiple-of-three test keeps i + 2 inside the list. A faulty group is noted and the loop
    // goes on, so one report can name several volumes with the same mistake.
    for (int i = 0; i < count; i += 3) {
        const std::string source = wordAt(list, i);
        const std::string keyword = wordAt(list, i + 1);
        const std::string clone = wordAt(list, i + 2);

        snapshotVolumes.clear();
        SnapConnectNfsUnit* match = nullptr;
        for (SnapConnectNfsUnit& unit : nfsUnits) {
            snapshotVolumes += unit.filerVolName + "  ";
            bool same = false;
            // Remembers the reports present now, so those added by a failed comparison can be
            // dropped; the search goes on after such a failure and it must not count as an error
            // of the command.
            const ErrorReportList before = getErrorReports();
            const int rc = FilerVolume::compareFilerVols(this, unit.filerVolName, source, same);
            if (rc != 0) {
                // Two names that cannot be compared are taken for different volumes.
                CN_TRACE(CRBL_INFO_LEVEL,
                         "SnapOperation::validateSrcDestCloneNames: comparing %s and %s failed "
                         "=> %d\n",
                         unit.filerVolName.c_str(), source.c_str(), rc);
                dropErrorReportsAddedSince(before);
                same = false;
            }
            if (same) {
                match = &unit;
                break;
            }
        }
        // Tested ahead of the keyword, so an unknown volume counts as missing even if its keyword
        // is wrong too.
        if (match == nullptr) {
            missingVolumes += source + "\n           ";
            continue;
        }
        if (keyword != "-destfv") {
            unnamedVolumes += source + "\n";
            continue;
        }
        // The clone stays under the source's prefix: "sys1/vol1" with clone "c1" gives "sys1/c1".
        // Without a slash the clone name is used alone.
        const size_t slash = match->filerVolName.rfind('/');
        const std::string newName =
            (slash == std::string::npos ? std::string()
                                        : match->filerVolName.substr(0, slash + 1)) +
            clone;
        // Repeating the same name is accepted; a different one is a conflict. Names a, b and c for
        // one volume are noted first as "a, b", then as "a, b, c", because cloneVolName moves on
        // to the latest name each time.
        if (!match->cloneVolName.empty() && match->cloneVolName != newName) {
            auto noted = conflicts.find(match->filerVolName);
            if (noted == conflicts.end())
                conflicts[match->filerVolName] = match->cloneVolName + ", " + newName;
            else
                noted->second += ", " + newName;
            CN_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "SnapOperation::validateSrcDestCloneNames: %s named %s and %s\n",
                     match->filerVolName.c_str(), match->cloneVolName.c_str(), newName.c_str());
        }
        match->cloneVolName = newName;
    }

    // Only one kind of mistake is reported per call, in the order missing volume, missing keyword,
    // conflicting names.
    if (!missingVolumes.empty()) {
        reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError, 2044,
                    "The following Storage System Volume(s) do not exist in the snapshot and "
                    "cannot be renamed \n Volumes : %s\n Volumes in Snapshot: %s",
                    missingVolumes.c_str(), snapshotVolumes.c_str());
        return CRBL_ERROR_INVALID_CMD;
    }
    if (!unnamedVolumes.empty()) {
        reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError, 2045,
                    "Kindly specify a destination storage system Clone Name for \n %s ",
                    unnamedVolumes.c_str());
        return CRBL_ERROR_INVALID_CMD;
    }
    if (!conflicts.empty()) {
        std::string text;
        for (const auto& [volume, names] : conflicts)
            text += "For Storage System volume " + volume +
                    ", multiple destination volume names specified to rename: " + names + ".\n";
        reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, kCommandError, 2043, "%s",
                    text.c_str());
        return CRBL_ERROR_INVALID_CMD;
    }
    return 0;
}

// On success names holds one entry per LUN in the order of lunSps, all made with the index
// returned. An empty list of LUNs gives no names, index 0 and success.
int SnapOperation::generateSnapLunNames(const std::list<SoftPointer*>& lunSps,
                                        std::list<std::string>& names, int& index, bool fold) {
    names.clear();
    index = 0;
    bool again = true;
    while (again) {
        again = false;
        // A restart throws away the names made so far, since they carry the earlier index.
        names.clear();
        for (const SoftPointer* lunSp : lunSps) {
            int status = 0;
            Viziz* lun = Viziz::acquire(this, status, *lunSp);
            if (lun == nullptr) {
                CN_TRACE(CRBL_ADMINERROR_LEVEL,
                         "SnapOperation::generateSnapLunNames: Viziz::acquire failed for %s => "
                         "%d\n",
                         lunSp->getName().c_str(), status);
                // Both outputs are reset on failure, so a caller cannot pick up a partial list of
                // names.
                names.clear();
                index = 0;
                return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            }
            std::string base = lun->getShortName();
            CN_TRACE(CRBL_VERBOSE_LEVEL,
                     "SnapOperation::generateSnapLunNames: original base name %s\n", base.c_str());
            if (fold) {
                // Only the first slash is replaced: "qt/lun1" becomes "qt_lun1" and "a/b/c"
                // becomes "a_b/c". A name without a slash is doubled, "lun1" to "lun1_lun1".
                const size_t slash = base.find('/');
                if (slash != std::string::npos)
                    base[slash] = '_';
                else
                    base = base + "_" + base;
                CN_TRACE(CRBL_VERBOSE_LEVEL,
                         "SnapOperation::generateSnapLunNames: new base name %s\n", base.c_str());
            }
            IndexedNameGenerator generator(base);
            // Each LUN gets a new generator, so the unit's common index has to be set again every
            // time.
            generator.setCounter(index);
            std::string name;
            // The LUN stays acquired while its volume's names are looked at: the volume soft
            // pointer is the LUN object's.
            status = generateLunName(lun->getFilerVolSoftPtr(), generator, name);
            // Released before the status is tested, so the failing return does not keep the LUN
            // acquired.
            Viziz::release(lun);
            if (status != 0) {
                names.clear();
                index = 0;
                return status;
            }
            names.push_back(name);
            // With index 0, a first LUN named at 0 leaves the counter at 1, and 1 - 1 matches. If
            // the second LUN only finds a free name at 2, its counter is 3, index becomes 2 and
            // the first LUN is named again from 2. The loop ends once a full pass keeps one index.
            const int madeWith = generator.getCounter() - 1;
            if (madeWith != index) {
                // Taken at the current index: every name of the unit is chosen again.
                index = madeWith;
                again = true;
                break;
            }
        }
    }
    return 0;
}

// Moves a single name on, without the common index generateSnapLunNames keeps for a unit. name is
// cleared first, so it stays empty when taken is refused.
int SnapOperation::nextFreeSnapLunName(const SoftPointer& volumeSp, const std::string& taken,
                                       std::string& name) {
    name.clear();
    // The last underscore separates base and number: "a_b_3" has base "a_b". Names such as "lun",
    // "lun_" and "lun_x1" are refused.
    const size_t tag = taken.rfind('_');
    if (tag == std::string::npos || tag + 1 >= taken.size() ||
        taken.find_first_not_of("0123456789", tag + 1) != std::string::npos ||
        taken.size() - tag - 1 > 9)
        return CRBL_ERROR_INVALID_NAME;
    IndexedNameGenerator generator(taken.substr(0, tag));
    // Starts one past the taken number, so "lun1_4" is tried at 5 first. The limit of nine digits
    // keeps the number, at most 999999999, and the added 1 within a 32-bit int.
    generator.setCounter(std::stoi(taken.substr(tag + 1)) + 1);
    // volumeSp is const, so a local copy supplies the pointer that generateLunName takes.
    SoftPointer volume(volumeSp);
    return generateLunName(&volume, generator, name);
}

int SnapOperation::linkDeviceConfigInfosAndInitClones(const std::list<SoftPointer*>& newLunSps,
                                                      const std::list<std::string>& deviceConfigs) {
    // Callers pass one configuration per new LUN; anything else is refused before a disk is
    // touched.
    if (newLunSps.empty() || newLunSps.size() != deviceConfigs.size()) {
        reportError("SnapOperation", "???", CRBL_ERROR_NOT_FOUND, kAdminError, 1848,
                    "Failed to reinitialize clone disk %s : %s\n", "-",
                    "the new LUNs and their device configurations do not pair up");
        return CRBL_ERROR_NOT_FOUND;
    }
    VmAssistant* vm = nullptr;
    int status = getVmAssistant(vm);
    if (status != 0 || vm == nullptr) return status != 0 ? status : CRBL_ERROR_VOLUME_MGR_ERROR;

    // A lookup that fails without saying why still has to reach the user: snap connect's
    // outcome is what its reports say.
    const auto reportIfSilent = [this](size_t before, int code, const std::string& name) {
        // An unchanged number of reports means the failed call said nothing, and only then is one
        // added; otherwise the user would see the same failure twice.
        if (getErrorReports().size() == before)
            reportError("SnapOperation", "???", code, kAdminError, 1847,
                        "Failed to obtain mpluCookie for %s\n", name.c_str());
    };

    HeldList<Viziz> luns;
    size_t before = getErrorReports().size();
    status = Viziz::acquireList(this, newLunSps, luns);
    if (status != 0) {
        CN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::linkDeviceConfigInfosAndInitClones: Viziz::acquireList failed "
                 "=> %d\n",
                 status);
        reportIfSilent(before, status, newLunSps.front()->getName());
        return status;
    }

    auto config = deviceConfigs.begin();
    // Both lists advance together, so position alone pairs a LUN with its configuration. This
    // relies on luns having the order and length of newLunSps; the sizes compared at the start are
    // those of the input lists.
    for (auto it = luns.begin(); it != luns.end(); ++it, ++config) {
        Viziz* lun = *it;
        const std::string lunName = lun->getObjectName() != nullptr ? lun->getObjectName() : "";
        CRBL_ASSERT(lun->m_metaDeviceSoftPtr != nullptr);
        Held<MetaDevice> device;
        // Counted anew for each LUN, so that reports from before this acquire are not taken for
        // its own.
        before = getErrorReports().size();
        if (lun->m_metaDeviceSoftPtr != nullptr)
            device.reset(MetaDevice::acquire(this, status, *lun->m_metaDeviceSoftPtr));
        if (!device) {
            // A LUN without a meta device soft pointer arrives here with status 0, as does an
            // acquire that gives no object and no code; both must end as a failure.
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            CN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::linkDeviceConfigInfosAndInitClones: MetaDevice acquire "
                     "failed for %s => %d\n",
                     lunName.c_str(), status);
            reportIfSilent(before, status, lunName);
            break;
        }
        // The LUN's name serves in the report below when the device has no name of its own.
        const std::string deviceName =
            device->getObjectName() != nullptr ? device->getObjectName() : lunName;
        CN_TRACE(CRBL_VERBOSE_LEVEL,
                 "SnapOperation::linkDeviceConfigInfosAndInitClones: linked LUN %s to config %s\n",
                 lunName.c_str(), config->c_str());
        // The device object gets the same configuration that is written to the disk below under
        // the device's cookie.
        device->setDeviceConfig(*config);
        std::string cookie;
        status = device->getMpluCookie(cookie);
        if (status != 0) {
            reportError("SnapOperation", "???", status, kAdminError, 1847,
                        "Failed to obtain mpluCookie for %s\n", deviceName.c_str());
            // Leaving the loop at the first failure does not undo earlier pairs: if the second of
            // three LUNs fails, the first disk is already initialized and the third is untouched.
            break;
        }
        std::string errorText;
        status = vm->initDiskWithConfigInfo(cookie, *config, errorText);
        if (status != 0) {
            CN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::linkDeviceConfigInfosAndInitClones: "
                     "vmAssistant::initDiskWithConfigInfo failed for %s,%s => %d",
                     cookie.c_str(), config->c_str(), status);
            reportError("SnapOperation", "???", status, kAdminError, 1848,
                        "Failed to reinitialize clone disk %s : %s\n", cookie.c_str(),
                        errorText.c_str());
            break;
        }
    }
    luns.clear();
    // 0 if every pair went through, otherwise the code of the LUN that ended the loop.
    return status;
}
