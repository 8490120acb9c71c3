/*
 * Turns a volume's device path into a disk group name and a volume name through a VmAssistant,
 * then uses those names to query, start and stop the volume. Translation runs two ways: translate
 * goes down to the disk group and translate_up goes up to the mounted file system, and each stores
 * a soft pointer in the object for later calls. Neighbouring objects are acquired through the
 * owner operation when a call needs them. Activation starts the volume before its file system, and
 * deactivation runs in the opposite order, because disconnect refuses while a file system is
 * mounted. Functions that return an int give 0 for success, and many failures are also added to
 * the operation as error reports.
 */
#include "sbl/host/HostVolume.h"

#include <cctype>
#include <new>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolumeNameChecker.h"

#define HV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_HOSTVOLUME, __VA_ARGS__)

namespace {

// The last argument ends up in the low digits of the code: kBadName, built from 10, is the 211010
// that splitName returns.
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTVOLUME, CRBL_ERROR_NO_MEMORY);
constexpr int kShortNamesFailed = CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTVOLUME, 6);
constexpr int kTranslateFailed = CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTVOLUME, 9);
constexpr int kBadName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTVOLUME, 10);
constexpr int kNotFrozen = CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTVOLUME, 22);

// Command types of the snapshot connects.
constexpr int kSnapConnect = 5;
constexpr int kKvapiSnapshotConnect = 44;
constexpr int kKvapiDatasetSnapConnect = 76;

// Names go into %s formats and std::string constructors, and both need a non-null pointer.
const char* str(const char* s) {
    return s ? s : "";
}

// Exactly one assistant must be registered. The count is tested again in the return, so with none
// or several the callers get null and answer CRBL_ERROR_SBL_DEV_ERROR.
OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    return osAssistants.size() == 1 ? osAssistants.front() : nullptr;
}

// Returns the code so that a caller can report and leave in one statement. A null operation loses
// only the report; the trace line and the code remain.
int noMemory(Operation* operation) {
    HV_TRACE(CRBL_FATALERROR_LEVEL, "HostVolume: NO MEMORY..\n");
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return kNoMemory;
}

}  // namespace

// ---- construction and life cycle --------------------------------------------------------------

HostVolume::HostVolume(const char* hvolCname, const char* vmType)
    : FileSpec(hvolCname, "HostVolume"), m_vmAssistant(nullptr), m_vmType(vmType ? vmType : "") {
    CRBL_ASSERT(hvolCname != nullptr && *hvolCname != '\0');
    // The type must be settled before the next line, which looks the assistant up by it.
    if (m_vmType.empty()) m_vmType = StorageInterface::Instance().GetVMType();
    // May stay null. init repeats the lookup and then falls back to a search by device path.
    m_vmAssistant = VmAssistant::getAssistant(m_vmType);
}

HostVolume::~HostVolume() = default;

std::string HostVolume::dump() {
    return std::string("HostVolume: ") + str(getObjectName()) + "\n";
}

std::string HostVolume::getContext() {
    return m_vmType;
}

std::string HostVolume::vmSuffix() const {
    return m_vmType.empty() ? std::string() : ", Volume Manager " + m_vmType;
}

// Hands back the code it was given, so callers write "return reportError(...)". Without an owner
// operation nothing is recorded and only the code travels on.
int HostVolume::reportError(int code, int severity, int msgNum, const std::string& text) {
    Operation* operation = getOwnerOperation();
    if (operation == nullptr) return code;
    operation->addErrorReport(new (std::nothrow) ErrorReport(str(getObjectName()), "HostVolume",
                                                             code, severity, msgNum, text));
    return code;
}

// Settles the assistant, then the short names, then existence, each step needing the one before.
// Only a base failure, a missing assistant or an unreadable name makes init fail; a volume that is
// not there still gives 0, and callers must ask exists().
int HostVolume::init() {
    int ret = SblCommon::init();
    if (ret != 0) return ret;
    m_vmAssistant = VmAssistant::getAssistant(m_vmType);
    // Reached when no assistant is registered under the type. getVolMgr then asks the assistants
    // whether they recognise the device path.
    if (m_vmAssistant == nullptr) m_vmAssistant = getVolMgr(m_vmType, str(getObjectName()));
    if (m_vmAssistant == nullptr) {
        char text[1024];
        snprintf(text, sizeof text,
                 "Could not find volume manager assistant for host volume %s%s\n",
                 str(getObjectName()), vmSuffix().c_str());
        return reportError(kBadName, CRBL_COMMANDERROR_LEVEL, 1005, text);
    }
    // Takes over the name of the assistant actually found, since the fallback can find one
    // although the type given was empty or matched nothing.
    m_vmType = m_vmAssistant->getName();
    std::string dgName, hvName;
    if (shortNames(dgName, hvName) != 0) {
        char text[1024];
        snprintf(text, sizeof text,
                 "Could not find volume manager assistant for host volume %s%s\n",
                 getShortFullName().c_str(), vmSuffix().c_str());
        return reportError(kShortNamesFailed, CRBL_COMMANDERROR_LEVEL, 1234, text);
    }
    // For group "mygroup" and volume "vol2" this is "mygroup/vol2", the form users type.
    m_shortName = dgName + "/" + hvName;
    bool has = false;
    std::string errorText;
    ret = m_vmAssistant->hasHostVol(dgName, hvName, has, errorText);
    if (ret == 0) {
        setExists(has);
        return 0;
    }
    // A disabled group hides its volumes, so existence cannot be decided. The group object is
    // marked disabled for the rest of the operation and the user gets a report.
    if (ret == CRBL_ERROR_DG_DISABLED) {
        SoftPointer* dgSoftPtr = nullptr;
        const int named =
            DiskGroup::makeSoftPointer(getOwnerOperation(), m_vmType, dgName, dgSoftPtr);
        HeldSoftPointer dgSoftPtrHeld(dgSoftPtr);
        if (named == 0 && dgSoftPtr != nullptr) {
            int status = 0;
            // Left acquired: the operation's end releases it.
            DiskGroup* dg = DiskGroup::acquire(getOwnerOperation(), status, *dgSoftPtr);
            if (dg != nullptr) dg->m_state = DiskGroup::STATE_DISABLED;
        }
        dgSoftPtrHeld.reset();
        char text[1024];
        snprintf(text, sizeof text,
                 "Cannot find information about hostvol %s because the dg %s containing it is "
                 "disabled.\n",
                 str(getObjectName()), dgName.c_str());
        // The returned code is dropped on purpose of the flow here: init goes on to return 0, and
        // the report tells the user why the volume was not found.
        reportError(CRBL_ERROR_DG_DISABLED, CRBL_ADMINERROR_LEVEL, 2004, text);
    }
    // A volume the volume manager does not know is a valid object that does not exist.
    return 0;
}

// The cached links are dropped whatever the base class returned, and its result is passed on
// unchanged.
int HostVolume::deinit() {
    int ret = SblCommon::deinit();
    m_dgSoftPtr.reset();
    m_fsSoftPtr.reset();
    m_translated = false;
    return ret;
}

// Nothing to gather: init has already asked about existence, and getState queries the volume
// manager at each call.
int HostVolume::collectInfo() {
    return 0;
}

// ---- translation ------------------------------------------------------------------------------

int HostVolume::shortNames(std::string& dgName, std::string& hvName) {
    // The assistant is null if neither the constructor nor init found one, so every name lookup
    // goes through this check. With the solarissvm path "/dev/md/mygroup/dsk/vol2" the names are
    // "mygroup" and "vol2".
    if (m_vmAssistant == nullptr) return CRBL_ERROR_VOLUME_MGR_ERROR;
    return m_vmAssistant->getShortHostVolName(str(getObjectName()), dgName, hvName);
}

// Finds the disk group by name, checks that it exists, remembers it in m_dgSoftPtr and lets the
// group translate itself further down. The file system side is left alone; that is the work of
// translate_up.
int HostVolume::translate() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    CRBL_ASSERT(NULL != m_vmAssistant);
    const std::string longName = str(getObjectName());
    CRBL_ASSERT(!longName.empty() && longName[0] == '/');
    // Repeats the assertions as a runtime test, so a broken precondition gives an error code and
    // not a null dereference further down.
    if (operation == nullptr || m_vmAssistant == nullptr || longName.empty() || longName[0] != '/')
        return CRBL_ERROR_SBL_DEV_ERROR;

    std::string dgName, hvName;
    int ret = shortNames(dgName, hvName);
    if (ret != 0) {
        char text[1024];
        snprintf(text, sizeof text,
                 "Volume Manager %s cannot name the disk group of host volume %s (error %d)\n",
                 m_vmAssistant->getName().c_str(), longName.c_str(), ret);
        return reportError(kTranslateFailed, CRBL_COMMANDERROR_LEVEL, 1010, text);
    }
    SoftPointer* made = nullptr;
    ret = DiskGroup::makeSoftPointer(operation, m_vmAssistant->getName(), dgName, made);
    // Ownership is taken at once, so each early return below frees the soft pointer.
    HeldSoftPointer dgSoftPtr(made);
    if (ret != 0 || !dgSoftPtr) {
        // Success without a pointer is treated as lack of memory; returning 0 here would tell the
        // caller that the translation worked.
        if (ret == 0) ret = kNoMemory;
        char text[1024];
        snprintf(text, sizeof text, "volume group name %s is invalid for Volume Manager %s\n",
                 dgName.c_str(), m_vmAssistant->getName().c_str());
        return reportError(ret, CRBL_COMMANDERROR_LEVEL, 1235, text);
    }
    int status = 0;
    Held<DiskGroup> dg(DiskGroup::acquire(operation, status, *dgSoftPtr));
    // acquire may give null and leave status at 0, so a non-zero code is put in its place.
    if (!dg) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    if (!dg->exists()) return CRBL_ERROR_NOT_FOUND;
    // Stored only once the group is known to exist, so the failures above leave the earlier link
    // in place. It is stored before the group's own translation and therefore stays even if that
    // fails.
    m_dgSoftPtr.reset(dgSoftPtr.take());
    return dg->translate();
}

// Asks the operating system what is mounted on the device path and links both sides: this volume
// to the file system and the file system back to this volume.
int HostVolume::translate_up() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    if (!exists()) return CRBL_ERROR_NOT_FOUND;
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    std::string mountPoint, errorText;
    int ret = os->getMountPoint(str(getObjectName()), false, mountPoint, errorText);
    // A failed lookup and an empty mount point are handled alike. A return of 0 therefore does not
    // mean that a file system was found; callers must test m_fsSoftPtr.
    if (ret != 0 || mountPoint.empty()) {
        // Nothing mounted on the volume.
        m_fsSoftPtr.reset();
        return 0;
    }
    // Made before any link is changed, so running out of memory here leaves both objects as they
    // were.
    HeldSoftPointer self(new (std::nothrow) SoftPointer(this));
    if (!self) return noMemory(operation);
    SoftPointer* made = nullptr;
    ret = FileSystem::makeCname(operation, mountPoint, made);
    HeldSoftPointer fsSoftPtr(made);
    if (ret != 0 || !fsSoftPtr) return ret != 0 ? ret : kNoMemory;
    int status = 0;
    Held<FileSystem> fs(FileSystem::acquire(operation, status, *fsSoftPtr));
    if (!fs) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    setExists(true);
    m_fsSoftPtr.reset(fsSoftPtr.take());
    // take() passes ownership to the file system. The two links are set together at the end, after
    // everything that can fail.
    fs->setHostVolumeSoftPtr(self.take());
    return 0;
}

// Looks the mount up afresh at each call and does not rely on the cached link. The pointer handed
// out belongs to m_fsSoftPtr, so it dies when that is next reset.
int HostVolume::getFileSystem(SoftPointer*& softPointer) {
    softPointer = nullptr;
    int ret = translate_up();
    if (ret != 0) return ret;
    softPointer = m_fsSoftPtr.get();
    return 0;
}

// ---- freeze and thaw --------------------------------------------------------------------------

int HostVolume::freeze() {
    // The cached link saves the lookup. If there is none and translate_up fails, for example
    // because the volume does not exist, the answer is 0: there is no file system to freeze.
    if (m_fsSoftPtr == nullptr && translate_up() != 0) return 0;
    if (m_fsSoftPtr == nullptr) return 0;
    int status = 0;
    Held<FileSystem> fs(FileSystem::acquire(getOwnerOperation(), status, *m_fsSoftPtr));
    if (!fs) return status;
    int ret = fs->freeze();
    fs.reset();
    return ret;
}

// Mirrors freeze, including the 0 for a volume without a file system, but adds a check of the
// frozen state.
int HostVolume::thaw() {
    if (m_fsSoftPtr == nullptr && translate_up() != 0) return 0;
    if (m_fsSoftPtr == nullptr) return 0;
    int status = 0;
    Held<FileSystem> fs(FileSystem::acquire(getOwnerOperation(), status, *m_fsSoftPtr));
    if (!fs) return status;
    // Thawing a file system that is not frozen is an error with its own code, so a caller can tell
    // it from a thaw that was tried and failed.
    int ret = fs->isFrozen() ? fs->thaw() : kNotFrozen;
    fs.reset();
    return ret;
}

// ---- activation -------------------------------------------------------------------------------

hostvol_state HostVolume::getState() {
    std::string dgName, hvName;
    // Each failure ends as HOSTVOL_UNKNOWN_STATE. activate skips the start only on AVAIL and
    // disconnect skips the stop only on UNAVAIL, so an unknown state makes both of them try.
    if (shortNames(dgName, hvName) != 0) return HOSTVOL_UNKNOWN_STATE;
    hostvol_state state = HOSTVOL_UNKNOWN_STATE;
    std::string errorText;
    if (m_vmAssistant->getHostVolStatus(dgName, hvName, state, errorText) != 0)
        return HOSTVOL_UNKNOWN_STATE;
    return state;
}

// Takes a plain int, so a value outside the enumeration is accepted and becomes "UNKNOWN".
std::string HostVolume::stateName(int state) {
    switch (state) {
        case HOSTVOL_AVAIL:
            return "AVAIL";
        case HOSTVOL_UNAVAIL:
            return "UNAVAIL";
        default:
            return "UNKNOWN";
    }
}

// Not symmetric: a is the name that may carry an index. An empty a equals an empty b, so callers
// must guard names that can be empty.
bool HostVolume::matchIndexedName(const std::string& a, const std::string& b) {
    if (a == b) return true;
    size_t end = a.size();
    size_t digits = end;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(a[digits - 1]))) --digits;
    // Rejects a name without trailing digits ("mygroup_"), one of digits only ("12") and one
    // without the underscore ("mygroup12").
    if (digits == end || digits == 0 || a[digits - 1] != '_') return false;
    // For a = "mygroup_12" and b = "mygroup", end is 10 and digits stops at 8, so the first 7
    // characters are compared with b, whose length is also 7.
    return a.compare(0, digits - 1, b) == 0 && digits - 1 == b.size();
}

// True only when a snapshot connect allows partial connects, does not autoexpand, and none of its
// sets asks for this volume. Every doubtful case answers false, which means the volume is
// activated.
bool HostVolume::skipOnPartialConnect() {
    Operation* operation = getOwnerOperation();
    if (operation == nullptr) return false;
    const int type = operation->getCmdType();
    if (type != kSnapConnect && type != kKvapiSnapshotConnect && type != kKvapiDatasetSnapConnect)
        return false;
    bool allow = false;
    if (operation->getAllowPartialCloneConnect(allow) != 0 || !allow) return false;
    const command_info* info = operation->getCmdInfo();
    // With autoexpand on, no volume is left out, so the sets need not be searched.
    if (info != nullptr && info->autoexpand) return false;
    const std::string longName = str(getObjectName());
    // A disk group connected whole requests every volume of it: its set names the group (as
    // recorded and as it comes up), never a volume.
    std::string dgName, hvName;
    // The status is not looked at. An empty dgName switches off the group and short-name
    // comparisons below, leaving those by mount point and device path.
    shortNames(dgName, hvName);
    // "/dev/md/mygroup" gives "mygroup". Without a slash rfind returns npos, and npos + 1 wraps to
    // 0, so the whole name is kept.
    auto lastName = [](const std::string& name) { return name.substr(name.rfind('/') + 1); };
    const std::list<FileSpecSet*> sets = operation->getFileSpecSetList();
    for (const FileSpecSet* set : sets) {
        if (set == nullptr) continue;
        if (set->className == CLASS_DG && !dgName.empty() &&
            (matchIndexedName(dgName, lastName(set->src)) ||
             (!set->destdg.empty() && matchIndexedName(dgName, lastName(set->destdg)))))
            return false;
        // A host-volume set names its volume in the short form, disk group "/" volume: the
        // source's, or the destination's once the set is complete (its host-volume part
        // alone in destlv). Either names this volume, its disk group perhaps renamed with an
        // index.
        if (set->className == CLASS_HV && !dgName.empty()) {
            // With src "mygroup/vol2" the slash is at 7, giving "mygroup" and "vol2". A group that
            // came up as "mygroup_1" still matches through its index.
            const size_t slash = set->src.find('/');
            const bool bySource = slash != std::string::npos &&
                                  matchIndexedName(dgName, set->src.substr(0, slash)) &&
                                  matchIndexedName(hvName, set->src.substr(slash + 1));
            // Both destination parts must be filled in; a set that is not complete yet is judged
            // by its source alone.
            const bool byDest = !set->destdg.empty() && !set->destlv.empty() &&
                                matchIndexedName(dgName, set->destdg) &&
                                matchIndexedName(hvName, set->destlv);
            if (bySource || byDest) return false;
        }
        // The mount point needs the emptiness test: an unset one would equal an empty src or
        // destfs and make any volume look requested.
        if ((!m_recordedMountPoint.empty() && matchIndexedName(m_recordedMountPoint, set->src)) ||
            (!m_recordedMountPoint.empty() &&
             matchIndexedName(m_recordedMountPoint, set->destfs)) ||
            matchIndexedName(longName, set->src) || matchIndexedName(longName, set->destlv))
            return false;
    }
    return true;
}

// Starts the volume if it is not available, then brings up the recorded file system, if there is
// one. The order matters because the file system lies on the volume's device.
int HostVolume::activate() {
    if (!exists()) return CRBL_ERROR_FILESPEC_DOES_NOT_EXIST;
    // A separate code lets the caller tell a volume left out on purpose from one that failed to
    // start.
    if (skipOnPartialConnect()) return CRBL_ERROR_PARTIAL_HV_ACTIVATION;
    Operation* operation = getOwnerOperation();
    const std::string longName = str(getObjectName());
    std::string dgName, hvName;
    shortNames(dgName, hvName);
    CRBL_ASSERT(!dgName.empty());
    if (dgName.empty()) return CRBL_ERROR_SBL_DEV_ERROR;

    int ret = 0;
    // The entry with 0 is written before the start and an entry with 1 follows with the outcome,
    // also when the volume was already running.
    operation->recoveryLog(0, "%s %s", "start host volume: ", longName.c_str());
    if (getState() != HOSTVOL_AVAIL) {
        operation->printOutput("\tActivating hostvol " + hvName + "\n");
        std::string errorText;
        ret = m_vmAssistant->startHostVol(dgName, hvName, errorText);
        operation->recoveryLog(1, "%s %s %s", "start host volume: ", longName.c_str(),
                               ret == 0 ? "successful" : "failed");
        if (ret != 0) {
            char text[2048];
            snprintf(text, sizeof text, "host volume %s failed to start, reason: %s\n",
                     getShortFullName().c_str(), errorText.c_str());
            return reportError(ret, CRBL_ADMINERROR_LEVEL, 1270, text);
        }
    } else {
        operation->recoveryLog(1, "%s %s %s", "start host volume: ", longName.c_str(),
                               "skip, already started");
    }

    Held<FileSystem> recorded;
    // The recorded file system may not be mounted yet, and translate_up finds only mounted ones,
    // so the link is built from the recorded mount point.
    if (!m_recordedMountPoint.empty()) {
        SoftPointer* fsSoftPtr = nullptr;
        ret = FileSystem::makeCname(operation, m_recordedMountPoint, fsSoftPtr);
        if (ret != 0 || fsSoftPtr == nullptr) return ret != 0 ? ret : kNoMemory;
        m_fsSoftPtr.reset(fsSoftPtr);
        int status = 0;
        recorded.reset(FileSystem::acquire(operation, status, *m_fsSoftPtr));
        if (!recorded) return status;
        SoftPointer* self = new (std::nothrow) SoftPointer(this);
        if (self == nullptr) return noMemory(operation);
        // The file system is given its link to this volume before its own activate runs below.
        recorded->setHostVolumeSoftPtr(self);
        HV_TRACE(CRBL_VERBOSE_LEVEL, "HostVolume::activate: %s file system %s (%s)\n",
                 longName.c_str(), m_recordedMountPoint.c_str(), m_recordedFsType.c_str());
    }
    // Without a recorded or cached file system, look for one already mounted. A failed lookup does
    // not fail the activation, as the volume itself is running by now.
    if (m_fsSoftPtr == nullptr && translate_up() != 0) return 0;
    // Only the recorded file system is activated. One found by translate_up is already mounted and
    // merely gets linked.
    if (recorded) ret = recorded->activate();
    return ret;
}

// The file system goes first, since disconnect answers CRBL_ERROR_BUSY while one is mounted. If it
// cannot be deactivated, the volume is left running.
int HostVolume::deactivate() {
    if (!exists()) return CRBL_ERROR_FILESPEC_DOES_NOT_EXIST;
    // The result can be ignored: disconnect repeats the lookup and returns its error.
    if (m_fsSoftPtr == nullptr) translate_up();
    if (m_fsSoftPtr != nullptr) {
        int status = 0;
        Held<FileSystem> fs(FileSystem::acquire(getOwnerOperation(), status, *m_fsSoftPtr));
        if (!fs) return status;
        int ret = fs->deactivate();
        fs.reset();
        if (ret != 0) return ret;
    }
    return disconnect();
}

int HostVolume::disconnect() {
    Operation* operation = getOwnerOperation();
    if (!exists()) {
        char text[1024];
        snprintf(text, sizeof text, "Error disconnecting %s: not found",
                 getShortFullName().c_str());
        return reportError(CRBL_ERROR_FILESPEC_DOES_NOT_EXIST, CRBL_ADMINERROR_LEVEL, 1580, text);
    }
    SoftPointer* fsSoftPtr = nullptr;
    // A fresh lookup, not the cached link: after deactivate has unmounted the file system,
    // translate_up finds nothing, clears m_fsSoftPtr and the stop can go ahead.
    int ret = getFileSystem(fsSoftPtr);
    if (ret != 0) return ret;
    if (fsSoftPtr != nullptr) {
        char text[2048];
        snprintf(text, sizeof text,
                 "Error deactivating host volume %s: File system, %s, must be deactivated before "
                 "deactivating host volume ",
                 getShortFullName().c_str(), fsSoftPtr->getName().c_str());
        return reportError(CRBL_ERROR_BUSY, CRBL_ADMINERROR_LEVEL, 1545, text);
    }
    const std::string longName = str(getObjectName());
    std::string dgName, hvName;
    shortNames(dgName, hvName);
    CRBL_ASSERT(!dgName.empty());
    if (dgName.empty()) return CRBL_ERROR_SBL_DEV_ERROR;
    operation->recoveryLog(0, "%s %s", "stop host volume: ", longName.c_str());
    // Stopping a stopped volume counts as success, so the call can be repeated.
    if (getState() == HOSTVOL_UNAVAIL) {
        operation->recoveryLog(1, "%s %s %s", "stop host volume: ", longName.c_str(),
                               "skip, already stopped");
        return 0;
    }
    std::string errorText;
    ret = m_vmAssistant->stopHostVol(dgName, hvName, errorText);
    operation->recoveryLog(1, "%s %s %s", "stop host volume: ", longName.c_str(),
                           ret == 0 ? "successful" : "failed");
    if (ret != 0) {
        char text[2048];
        snprintf(text, sizeof text, "host volume %s failed to stop, reason: %s\n",
                 getShortFullName().c_str(), errorText.c_str());
        return reportError(ret, CRBL_ADMINERROR_LEVEL, 1271, text);
    }
    // The link to the group is dropped once the volume is stopped; the next query that needs it
    // runs translate again.
    m_dgSoftPtr.reset();
    m_translated = false;
    return 0;
}

// ---- links ------------------------------------------------------------------------------------

int HostVolume::getFileSystemSoftPtrs(std::list<SoftPointer*>& list) {
    // translate looks downwards only. The list gets a file system just when an earlier
    // translate_up, activate or setFileSystemSoftPtr has left one in m_fsSoftPtr.
    int ret = translate();
    if (ret != 0) return ret;
    if (m_fsSoftPtr != nullptr) list.push_back(m_fsSoftPtr.get());
    return 0;
}

// A volume's host volume is itself, so no translation is needed. Being in the list already breaks
// the caller's contract, but the list is then left without a duplicate.
int HostVolume::getHostVolumeSoftPtrs(std::list<SoftPointer*>& list) {
    const bool listed = SoftPointer::find(list, "HostVolume", str(getObjectName()));
    CRBL_ASSERT(!listed);
    if (listed) return 0;
    if (m_selfSoftPtr == nullptr) {
        m_selfSoftPtr.reset(new (std::nothrow) SoftPointer(this));
        if (m_selfSoftPtr == nullptr) return noMemory(getOwnerOperation());
    }
    list.push_back(m_selfSoftPtr.get());
    return 0;
}

int HostVolume::getDiskGroupSoftPtr(SoftPointer*& softPointer) {
    softPointer = nullptr;
    int ret = translate();
    if (ret != 0) return ret;
    if (!m_dgSoftPtr) return 0;
    // A copy: the caller owns it, as it owns a disk group's own answer.
    softPointer = new (std::nothrow) SoftPointer(*m_dgSoftPtr);
    if (softPointer == nullptr) return noMemory(getOwnerOperation());
    return 0;
}

namespace {

// Runs a translation, then the same query on the disk group the volume lies in.
template <typename Call>
int forwardToDiskGroup(HostVolume* hv, Call call) {
    // Translating at each call refreshes m_dgSoftPtr and confirms that the group still exists. The
    // callback must not keep the pointer it gets, as the hold on the group ends right after it.
    int ret = hv->translate();
    if (ret != 0) return ret;
    CRBL_ASSERT(NULL != hv->m_dgSoftPtr);
    if (hv->m_dgSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    Held<DiskGroup> dg(DiskGroup::acquire(hv->getOwnerOperation(), status, *hv->m_dgSoftPtr));
    if (!dg) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    ret = call(dg.get());
    dg.reset();
    return ret;
}

}  // namespace

// The answer covers the whole disk group: nothing in the call tells the group which volume is
// asking.
int HostVolume::getMetaDeviceSoftPtrs(std::list<SoftPointer*>& list) {
    return forwardToDiskGroup(this, [&](DiskGroup* dg) { return dg->getMetaDeviceSoftPtrs(list); });
}

// Works on the whole group, as getMetaDeviceSoftPtrs does.
int HostVolume::linkMetaDevices() {
    return forwardToDiskGroup(this, [](DiskGroup* dg) { return dg->linkMetaDevices(); });
}

int HostVolume::getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list) {
    return forwardToDiskGroup(this,
                              [&](DiskGroup* dg) { return dg->getPhysicalDeviceSoftPtrs(list); });
}

std::string HostVolume::getTypeWord() {
    return "host volume";
}

// The probe works from a list of devices, and a host volume offers no such operation.
int HostVolume::probeAllAndLinkMdsPds(const std::list<SoftPointer*>&) {
    return CRBL_ERROR_NOT_SUPPORTED;
}

// The copy is made before the old link goes, so lack of memory keeps the old link, and passing the
// volume's own soft pointer works too. Null clears the link.
int HostVolume::setFileSystemSoftPtr(const SoftPointer* softPointer) {
    SoftPointer* copy = nullptr;
    if (softPointer != nullptr) {
        copy = new (std::nothrow) SoftPointer(*softPointer);
        if (copy == nullptr) return noMemory(getOwnerOperation());
    }
    m_fsSoftPtr.reset(copy);
    return 0;
}

// Adds what is already known without any translation, so unlike getFileSystemSoftPtrs it cannot
// fail. The list borrows the pointer.
int HostVolume::appendFileSystemSoftPtr(std::list<SoftPointer*>& list) {
    if (m_fsSoftPtr != nullptr) list.push_back(m_fsSoftPtr.get());
    return 0;
}

// Must be called before activate to have an effect there; an empty mount point makes activate skip
// the recorded file system.
void HostVolume::setRecordedMountPoint(const std::string& mountPoint, const std::string& fsType) {
    m_recordedMountPoint = mountPoint;
    m_recordedFsType = fsType;
}

int HostVolume::isSwapDevice(bool& answer) {
    answer = false;
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    bool result = false;
    std::string errorText;
    int ret = os->isSwapDev(str(getObjectName()), result, errorText);
    // A failed query leaves the answer false, so a caller must check the return code before
    // trusting a "no".
    answer = ret == 0 && result;
    return ret;
}

// Same contract as isSwapDevice: false together with an error code means not known.
int HostVolume::isBootDevice(bool& answer) {
    answer = false;
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    bool result = false;
    std::string errorText;
    int ret = os->isBootDev(str(getObjectName()), result, errorText);
    answer = ret == 0 && result;
    return ret;
}

// This and the next two getters ask the assistant at each call, so they also work before init has
// filled m_shortName.
std::string HostVolume::getShortName() {
    std::string dgName, hvName;
    return shortNames(dgName, hvName) == 0 ? hvName : std::string();
}

std::string HostVolume::getShortDgName() {
    std::string dgName, hvName;
    return shortNames(dgName, hvName) == 0 ? dgName : std::string();
}

std::string HostVolume::getShortFullName() {
    std::string dgName, hvName;
    return shortNames(dgName, hvName) == 0 ? dgName + "/" + hvName : std::string();
}

// ---- class-wide -------------------------------------------------------------------------------

HostVolume* HostVolume::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string objName = softPointer.getName();
    HV_TRACE(CRBL_VERBOSE_LEVEL, "HostVolume::acquire: %s\n", objName.c_str());
    // Refused here because the constructor asserts a name that is not empty.
    if (objName.empty()) {
        status = CRBL_ERROR_INVALID_ARGUMENTS;
        return nullptr;
    }
    HostVolume* hv =
        new (std::nothrow) HostVolume(objName.c_str(), softPointer.getContext().c_str());
    if (hv == nullptr) {
        status = CRBL_ERROR_NO_MEMORY;
        return nullptr;
    }
    // Continue with the object that initialize returns and not with hv, which is not touched again
    // after this call.
    SblCommon* obj = SblCommon::initialize(hv, operation, &status);
    if (obj == nullptr) return nullptr;
    HostVolume* found = dynamic_cast<HostVolume*>(obj);
    CRBL_ASSERT(found);
    return found;
}

// The counterpart of acquire. Null is accepted, so a caller can release the result of a failed
// acquire without testing it.
int HostVolume::release(HostVolume* hostVolume) {
    if (hostVolume == nullptr) return 0;
    HV_TRACE(CRBL_VERBOSE_LEVEL, "HostVolume::release: %s\n", hostVolume->getObjectName());
    return hostVolume->deinitialize();
}

int HostVolume::splitName(const std::string& fullName, std::string& dgName, std::string& hvName,
                          Operation* operation) {
    const size_t first = fullName.find('/');
    const size_t last = fullName.rfind('/');
    // "mygroup/vol2" has first = last = 7 and passes, and "mygroup/" passes with an empty volume.
    // "a/b/c" fails with 1 and 3, and a device path fails because first is 0. On failure the
    // output names stay unchanged.
    if (first != std::string::npos && first != 0 && first == last) {
        dgName = fullName.substr(0, first);
        hvName = fullName.substr(first + 1);
        return 0;
    }
    // A null operation turns this into a silent test of the name.
    if (operation != nullptr)
        operation->reportError(fullName.empty() ? "???" : fullName, "HostVolume", kBadName,
                               CRBL_COMMANDERROR_LEVEL, 1246,
                               "Invalid hostvolume name: %s, the valid format is "
                               "vgname/hostvolname, i.e. mygroup/vol2\n",
                               fullName.c_str());
    return kBadName;
}

int HostVolume::makeCname(Operation* operation, const std::string& vmType,
                          const std::string& dgName, const std::string& hvName,
                          SoftPointer*& softPointer) {
    softPointer = nullptr;
    std::list<VmAssistant*> assistants = VmAssistant::getAssistants();
    // Without any assistant the disk group's own lookup supplies the error. If it reports success,
    // an error is returned all the same, since no soft pointer was made.
    if (assistants.empty()) {
        VmAssistant* none = nullptr;
        int ret = DiskGroup::getVmAssistant(operation, none);
        return ret != 0 ? ret : CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    // Keeps this value if no assistant matches the type, which is how the report below can say
    // that the volume manager was not found.
    int status = CRBL_ERROR_INVALID_NAME;
    for (VmAssistant* assistant : assistants) {
        if (!vmType.empty() && assistant->getName() != vmType) continue;
        std::string longName;
        int ret = assistant->getLongHostVolName(dgName, hvName, longName);
        if (ret == 0) {
            // The context is left empty, so a volume acquired from this pointer starts with the
            // storage stack's type and init then settles the real one.
            softPointer = new (std::nothrow) SoftPointer("HostVolume", longName, "");
            return softPointer != nullptr ? 0 : noMemory(operation);
        }
        // The search goes on after a failure; if no assistant succeeds, the code of the last one
        // tried is returned.
        status = ret;
    }
    // Only an invalid name is reported here. Other codes from an assistant go back without a
    // report.
    if (status == CRBL_ERROR_INVALID_NAME && operation != nullptr) {
        const std::string objName = hvName.empty() ? "???" : hvName;
        if (!vmType.empty())
            operation->reportError(objName, "HostVolume", CRBL_ERROR_INVALID_NAME,
                                   CRBL_COMMANDERROR_LEVEL, 1247, "VolMgr %s not found\n",
                                   vmType.c_str());
        else
            operation->reportError(objName, "HostVolume", CRBL_ERROR_INVALID_NAME,
                                   CRBL_COMMANDERROR_LEVEL, 1248, "Invalid host volume name %s\n",
                                   hvName.c_str());
    }
    return status;
}

int HostVolume::makeCnameFromFullName(Operation* operation, const std::string& vmType,
                                      const std::string& fullName, SoftPointer*& softPointer) {
    softPointer = nullptr;
    std::string dgName, hvName;
    int ret = splitName(fullName, dgName, hvName, operation);
    // splitName has already reported the bad name, so nothing is added.
    if (ret != 0) return ret;
    return makeCname(operation, vmType, dgName, hvName, softPointer);
}

VmAssistant* HostVolume::getVolMgr(const std::string& vmType, const std::string& longName) {
    for (VmAssistant* assistant : VmAssistant::getAssistants()) {
        // An empty vmType skips this test and leaves only the recognition of the path. A null
        // result is possible and is turned into a report by init.
        if (!vmType.empty() && vmType == assistant->getName()) return assistant;
        std::string dgName, hvName;
        if (assistant->getShortHostVolName(longName, dgName, hvName) == 0) return assistant;
    }
    return nullptr;
}

int HostVolume::findVolMgrForPath(const std::string& path, std::string& dgName, std::string& hvName,
                                  VmAssistant*& vmAssistant) {
    vmAssistant = nullptr;
    int claimed = 0;
    // Does not stop at the first match, because a path claimed by two assistants must be told
    // apart from one with a clear owner.
    for (VmAssistant* assistant : VmAssistant::getAssistants()) {
        // Local names keep an assistant that does not claim the path from disturbing the results
        // of one that did.
        std::string dg, hv;
        if (assistant->getShortHostVolName(path, dg, hv) != 0) continue;
        ++claimed;
        dgName = dg;
        hvName = hv;
        vmAssistant = assistant;
    }
    if (claimed == 0) return CRBL_ERROR_NOT_FOUND;
    return claimed == 1 ? 0 : CRBL_ERROR_FOUND_TOO_MANY;
}

int HostVolume::createHostVolumePath(const std::string& dgName, const std::string& hvName,
                                     std::string& longName, VmAssistant*& vmAssistant) {
    vmAssistant = nullptr;
    int found = 0;
    for (VmAssistant* assistant : VmAssistant::getAssistants()) {
        bool has = false;
        std::string errorText;
        // An assistant that fails a query is passed over like one that does not have the group, so
        // one broken volume manager does not stop the search.
        if (assistant->hasDiskGroup(dgName, has, errorText) != 0 || !has) continue;
        if (assistant->hasHostVol(dgName, hvName, has, errorText) != 0 || !has) continue;
        std::string name;
        if (assistant->getLongHostVolName(dgName, hvName, name) != 0) continue;
        // Results are stored only after all three queries succeed. With several matches they hold
        // those of the last one, and the return code says that they are ambiguous.
        longName = name;
        vmAssistant = assistant;
        ++found;
    }
    if (found == 0) return CRBL_ERROR_NOT_FOUND;
    return found == 1 ? 0 : CRBL_ERROR_FOUND_TOO_MANY;
}

int HostVolume::checkAndGenerateName(const std::list<std::string>& reservedHvNames,
                                     const std::list<std::string>& namesInUse,
                                     const std::list<std::string>& reservedDgNames,
                                     Operation* operation, std::string& hvName,
                                     const std::string& dgName, VmAssistant* vmAssistant,
                                     const std::string& baseName, int tag) {
    if (vmAssistant == nullptr) return CRBL_ERROR_VOLUME_MGR_ERROR;
    HostVolumeNameChecker checker(operation, reservedHvNames, namesInUse, reservedDgNames, dgName,
                                  vmAssistant);
    // Stays at -1 when no limit is known. The limit is fetched only for an empty hvName, that is,
    // when a name has to be generated.
    int maxLength = -1;
    if (hvName.empty()) {
        int value = 0;
        std::string errorText;
        int ret = vmAssistant->getProperty(eVmMaxHostVolNameLen, value, errorText);
        // Not found means that the volume manager states no limit, which is an accepted answer.
        CRBL_ASSERT(ret == 0 || ret == CRBL_ERROR_NOT_FOUND);
        if (ret == 0) maxLength = value;
    }
    // A copy, as the caller's list is const and must stay as it is.
    std::list<std::string> inUse = namesInUse;
    int ret = FileSpec::checkAndGenerateName(inUse, hvName, "HostVolume", checker, baseName,
                                             maxLength, tag);
    if (operation == nullptr) return ret;
    // Worked out after the call, because generation may have put its last attempt into hvName even
    // when it failed.
    const std::string objName = hvName.empty() ? "???" : hvName;
    switch (ret) {
        case CRBL_ERROR_INVALID_NAME:
            operation->reportError(objName, "HostVolume", ret, CRBL_ADMINERROR_LEVEL, 1379,
                                   "Host volume name %s is invalid.\n", hvName.c_str());
            break;
        case CRBL_ERROR_NAME_INUSE:
            operation->reportError(
                objName, "HostVolume", ret, CRBL_COMMANDERROR_LEVEL, 1380,
                "Host volume name %s/%s is already in use or conflicts with another entity.\n",
                dgName.c_str(), hvName.c_str());
            break;
        case CRBL_ERROR_CONFLICTING_ENTITY:
            operation->reportError(
                objName, "HostVolume", ret, CRBL_ADMINERROR_LEVEL, 1378,
                "Unable to resolve name conflicts with existing entities when generating a host "
                "volume name.\nLast name attempted was %s.Please specify a name explicitly, or "
                "remove unneeded conflicting entities",
                hvName.c_str());
            break;
        // Success and other codes pass through without a report from here.
        default:
            break;
    }
    return ret;
}
