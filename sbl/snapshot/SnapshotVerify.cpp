// The checks a restore runs on each snapshot before it changes anything: existence, the table
// of contents against the filespecs and LUNs the command names, the disk-group configuration
// on the host now against the one recorded, and the LUN lists of each filespec.
//
// Only two checks can be overridden, and only with force: named LUNs that belong to host
// entities, and a changed (still existing) disk-group configuration. With prompting the user
// is asked; without it the first is skipped and the second becomes a warning. Every other
// failure is final. Messages assembled from names are recorded as plain text, never used as
// formats: a "%" in a name stays a "%".
#include <memory>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"

#define SV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)
#define SV_OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// These codes carry a layer and a module on top of the base error. The checks below also return
// plain CRBL_ERROR_ values, so code that compares results has to allow for both forms.
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_FOUND);
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_USER_ABORTED);
constexpr int kSharedNfsNotSupported =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_SUPPORTED);
constexpr int kSharedDeviceType = 1;

const char* const kForceHint =
    "Please use '-f' (force) flag to override warning and complete "
    "restore\n";
const char* const kContinueQuestion = "\nDo you want to continue? (y/n) ";

// The command's force and noprompt choices; prompting is allowed unless the command or the
// configuration says not to.
struct PromptChoice {
    bool force = false;
    bool mayPrompt = true;
};

// With no operation, or an operation without command info, force stays off and only g_noprompt
// decides about prompting. A true force therefore proves that the operation is not null, which the
// prompting code further down relies on.
PromptChoice promptChoice(Operation* op) {
    PromptChoice choice;
    const command_info* info = op != nullptr ? op->getCmdInfo() : nullptr;
    choice.force = info != nullptr && info->force != 0;
    const bool noprompt = info != nullptr && info->noprompt != 0;
    choice.mayPrompt = !noprompt && g_noprompt == 0;
    return choice;
}

// A null operation counts as not shared, so callers need no test of their own.
bool isSharedDeviceType(Operation* op) {
    return op != nullptr && op->getDeviceType() == kSharedDeviceType;
}

// The table of contents a dataset operation holds for its snapshot, or null.
SnapshotTOC* datasetStoc(Operation* op) {
    // The pointer is only lent: the operation goes on holding the table. A dataset operation of
    // another class than FileSpecOperation gives null through the cast, the same answer as an
    // operation that is no dataset operation.
    if (op == nullptr || !op->isDatasetOperation()) return nullptr;
    auto* engine = dynamic_cast<FileSpecOperation*>(op);
    return engine != nullptr ? engine->m_stoc_p : nullptr;
}

bool isNfsFileSystem(FileSpec* fileSpec) {
    // The class name is compared first because the static_cast on the next line is valid only for
    // a FileSystem.
    return fileSpec != nullptr && std::string(fileSpec->getClassName()) == "FileSystem" &&
           static_cast<FileSystem*>(fileSpec)->getProtocol() == kFsProtocolNfs;
}

// The device object getFileSpecDevFromSTOC handed out, held; a host file is its own device,
// and the host entity is not released twice.
Held<FileSpec> holdDevice(FileSpec* device, FileSpec* fileSpec) {
    // When the table answers with the filespec itself, the holder stays empty and the caller's own
    // holder of the filespec does the single release.
    return Held<FileSpec>(device != fileSpec ? device : nullptr);
}

void addPlainReport(Operation* op, const std::string& objName, int code, int severity,
                    int messageNumber, const std::string& text) {
    // Without an operation there is nowhere to record the text. The caller still returns its error
    // code, so the failure is not lost.
    if (op == nullptr) return;
    auto* report =
        new (std::nothrow) ErrorReport(objName, "Snapshot", code, severity, messageNumber, text);
    // If the report could not be allocated, the no-memory report takes its place, so the operation
    // still gets an entry for the failure.
    op->addErrorReport(report != nullptr ? report : ErrorReport::createNoMemory());
}

// "\t\t<name>\n" per LUN.
std::string lunText(const std::list<SoftPointer*>& luns) {
    std::string text;
    for (const SoftPointer* sp : luns) text += "\t\t" + sp->getName() + "\n";
    return text;
}

}  // namespace

// Returns 0 or kNotFound. The report goes to the operation that owns the snapshot; with no owner
// the failure shows only in the trace and the return value.
int Snapshot::checkExistence() {
    if (exists()) return 0;
    const std::string volumeName = getFilerVolumePrintedName();
    SV_OP_TRACE(CRBL_COMMANDERROR_LEVEL,
                "Snapshot::checkExistence: snapshot %s doesn't exist on a filervol %s\n",
                getObjectName(), volumeName.c_str());
    Operation* op = getOwnerOperation();
    if (op != nullptr) {
        op->reportError(getObjectName(), "Snapshot", kNotFound, CRBL_COMMANDERROR_LEVEL, 1089,
                        "snapshot %s doesn't exist on a storage system volume %s\n",
                        getShortName().c_str(), volumeName.c_str());
    }
    return kNotFound;
}

void Snapshot::dropVerifiedStoc() {
    // A table borrowed from the operation stays the operation's; only the link goes.
    setStoc(nullptr, true);
}

// Checks one filespec against the table, adds the device beneath it to m_fileSpecDevSoftPtrList,
// then links its files or LUNs to the snapshot. Linking comes last, so a filespec refused by an
// earlier check has nothing linked. The device list is the one restoreVerifyLiveFileSpecs later
// collects from the host and compares.
int Snapshot::verifyFileSpec(Operation* op, SnapshotTOC* stoc, const SoftPointer& fileSpecSp,
                             bool rootVolume) {
    const char* snapName = getObjectName();
    int ret = 0;
    Held<FileSpec> fileSpec(FileSpec::acquire(op, ret, fileSpecSp));
    // An empty holder is a failure even when ret was left at 0; returning that 0 would let an
    // unreachable filespec pass as verified.
    if (!fileSpec) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;

    SoftPointerList ffiles;
    ret = ffiles.fill([&](std::list<SoftPointer*>& out) {
        return stoc->getAllFfileSpsFromSTOC(fileSpec.get(), out);
    });
    if (ret != 0) {
        SV_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "Snapshot::restoreVerify: %s STOC has NO information about luns for %s\n",
                 snapName, fileSpec->getObjectName());
        addPlainReport(op, snapName, ret, CRBL_COMMANDERROR_LEVEL, 1233,
                       std::string("snapshot ") + snapName + " does not contain " +
                           fileSpec->getTypeWord() + " " + fileSpec->getObjectName() + "\n");
        return ret;
    }

    FileSpec* device = nullptr;
    ret = stoc->getFileSpecDevFromSTOC(fileSpec.get(), device);
    if (ret != 0) {
        SV_TRACE(CRBL_COMMANDERROR_LEVEL, "%s : %s is not found in snapshot %s\n",
                 fileSpec->getClassName(), fileSpec->getObjectName(), snapName);
        addPlainReport(op, snapName, ret, CRBL_COMMANDERROR_LEVEL, 1239,
                       std::string("snapshot ") + snapName + " does not contain " +
                           fileSpec->getTypeWord() + " " + fileSpec->getObjectName() + "\n");
        return ret;
    }
    // Held from here on, so that each return below releases the device, including the early ones
    // for a refused configuration.
    Held<FileSpec> heldDevice = holdDevice(device, fileSpec.get());

    // The device may still be null here, which the helper accepts. The root-volume check
    // dereferences it only after nfs has proved it is there.
    const bool nfs = isNfsFileSystem(device);
    if (rootVolume && nfs)
        ret = checkRootVolRestore(op, getFilerVolumeName(), device->getObjectName());
    // Its status is not the verification's: a file system on no disk group has nothing to add.
    if (ret == 0) stoc->translateUpDgOfFileSystem(fileSpec.get());
    if (device != nullptr) {
        // The checks in this block are chained through ret: once one has failed, the later ones
        // are skipped and the first error is what gets returned. An NFS device that failed the
        // root-volume check, for instance, does not also get the shared-device report.
        if (ret == 0 && nfs && isSharedDeviceType(op)) {
            SV_TRACE(CRBL_ADMINERROR_LEVEL, "-devicetype shared option cannot be used with nfs\n");
            ret = kSharedNfsNotSupported;
            if (op != nullptr)
                op->reportError(snapName, "Snapshot", ret, CRBL_COMMANDERROR_LEVEL, 1959,
                                "Operation not supported.\n");
        }
        if (ret == 0 && std::string(device->getClassName()) == "DiskGroup") {
            const std::string dgName = static_cast<DiskGroup*>(device)->getDgName();
            bool partitioned = false;
            // Two outcomes stop the restore here: the query itself failing, which passes its own
            // code on, and a successful query that finds partitions, which becomes
            // CRBL_ERROR_NOT_SUPPORTED. Force is not consulted for either.
            ret = stoc->hasPartionedLuns(dgName, partitioned);
            if (ret == 0 && partitioned) {
                ret = CRBL_ERROR_NOT_SUPPORTED;
                addPlainReport(
                    op, snapName, ret, CRBL_ADMINERROR_LEVEL, 1661,
                    "Snapshot created on an unsupported configuration.\nDisk partitions have "
                    "been detected in disk group " +
                        dgName +
                        ".  Snapshot will not be\nrestored.  If it is absolutely necessary to "
                        "restore information from this\nsnapshot, contact Tessaly technical "
                        "support for assistance.");
            }
        }
        // Must come before the device is recorded, so that a refused device never reaches the list
        // used for the live comparison.
        if (ret != 0) return ret;
        // The list keeps a soft pointer and not the device object, which is released a few lines
        // down. An equal entry already in the list makes the new one surplus: two filespecs on the
        // same disk group leave one entry, and the second pointer is deleted here.
        auto* base = new (std::nothrow) SoftPointer(device);
        if (base == nullptr) {
            if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
            return kNoMemory;
        }
        if (!SoftPointer::find(m_fileSpecDevSoftPtrList, base)) {
            m_fileSpecDevSoftPtrList.push_back(base);
            SV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerify: %s : save base filespec: %s\n",
                     snapName, base->getName().c_str());
        } else {
            SV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerify: %s : delete %s:%s\n", snapName,
                     base->getName().c_str(), base->getClassName().c_str());
            delete base;
        }
        heldDevice.reset();
    }

    SV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerify: %s : filespec: %s -> %d luns/files\n",
             snapName, fileSpec->getObjectName(), static_cast<int>(ffiles.size()));
    // The trace above is the last use of the filespec object; the steps below work from the
    // entries in ffiles alone.
    fileSpec.reset();

    // The directory check runs only when linking succeeded, and its status then becomes the result
    // for the whole filespec.
    ret = linkFfiles(ffiles);
    if (ret == 0) ret = restoreVerifyDirectories(ffiles);
    return ret;
}

// Asks the table twice about the same LUNs. The first pass, with true, collects LUNs the snapshot
// does not contain at all; the second, with false, collects those that are contained but belong to
// host entities. The LUNs are linked only after both passes. The entries of named stay the
// caller's, so they are copied wherever a list of this method needs them.
int Snapshot::verifyNamedLuns(Operation* op, SnapshotTOC* stoc,
                              const std::list<SoftPointer*>& named) {
    const char* snapName = getObjectName();
    const PromptChoice choice = promptChoice(op);

    // Every named LUN must be in the snapshot, as a raw LUN or as a LUN of a disk group.
    SoftPointerList missing;
    int ret = stoc->findRawLunsInSTOC(named, missing, true);
    // A lookup that fails without saying which LUNs are missing counts against all of them: with
    // three LUNs named and an empty answer, the report lists all three. A failure that did name
    // some lists just those.
    if (ret != 0 && missing.empty()) {
        for (const SoftPointer* sp : named) missing.push_back(new SoftPointer(*sp));
    }
    // The list decides here, not ret: a lookup that succeeded but left one LUN in the list is
    // refused as well.
    if (!missing.empty()) {
        addPlainReport(op, snapName, CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1808,
                       std::string("snapshot ") + snapName +
                           " does not contain the following LUN(s):\n" + lunText(missing) + "\n");
        missing.clear();
        return CRBL_ERROR_NOT_FOUND;
    }

    // LUNs of disk groups restored apart from their disk group may corrupt it: refused, or
    // confirmed with force; forced without prompting the check is skipped.
    if (!(choice.force && !choice.mayPrompt)) {
        SoftPointerList ofEntities;
        ret = stoc->findRawLunsInSTOC(named, ofEntities, false);
        // The same rule as in the first pass: a failed query without names treats each named LUN
        // as part of a host entity, so an unanswered question leads to a refusal or a prompt and
        // not to a silent pass.
        if (ret != 0 && ofEntities.empty()) {
            for (const SoftPointer* sp : named) ofEntities.push_back(new SoftPointer(*sp));
        }
        if (!ofEntities.empty()) {
            const std::string message =
                "The following LUNs belong to host entities: \n" + lunText(ofEntities) +
                "Restoring them separately from these entities may lead to data corruption. "
                "\nPlease retry this command with one or more of the following options: -dg, "
                "-hostvol, -fs\n";
            ofEntities.clear();
            // Without force the answer is a refusal even when prompting is allowed; the user is
            // asked only when force is set.
            if (!choice.force) {
                addPlainReport(op, snapName, CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1862,
                               message + "\n" + kForceHint);
                return CRBL_ERROR_NOT_FOUND;
            }
            bool yes = false;
            ret = op != nullptr ? op->askYesNo(message + kContinueQuestion, yes)
                                : CRBL_ERROR_INTERNAL_ERROR;
            if (ret != 0) {
                SV_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Snapshot::restoreVerify: Failure prompting user: %d\n", ret);
                return ret;
            }
            // The operation cannot be null from here on: a null one has no force and left at the
            // refusal above, and the prompt would have failed without it.
            if (!yes) {
                SV_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Snapshot::restoreVerify: %s : user aborted operation\n", snapName);
                op->reportError(snapName, "Snapshot", kUserAborted, CRBL_ADMINERROR_LEVEL, 1863,
                                "Operation aborted at user request\n");
                return kUserAborted;
            }
        }
    }
    return linkFfiles(named);
}

// Runs the checks in order and keeps the first error in ret. The table is attached to the snapshot
// only after the filespecs and the named LUNs have passed, and restoreVerifyLiveFileSpecs and
// matchLiveAndStocLunLists need that table. stocSnapName is written as soon as the table has
// yielded a name, so it may be set even when a later check fails.
int Snapshot::restoreVerify(Operation* op, const std::list<SoftPointer*>& fileSpecs,
                            const std::list<SoftPointer*>& luns, std::string& stocSnapName) {
    const char* snapName = getObjectName();
    SV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerify: %s\n", snapName);
    // The checks ask the operation that owns the snapshot; the restore passes the same one.
    Operation* owner = getOwnerOperation();
    if (owner != nullptr) op = owner;

    int ret = checkExistence();
    if (ret != 0) return ret;

    // Root-volume test.
    bool rootVolume = false;
    {
        std::string filerName, volPath;
        ret = ParseNames::parseFilerName(getFilerVolumeName(), filerName, volPath);
        if (ret != 0) return ret;
        // The soft pointer serves only to acquire the filer. It is deleted before the result is
        // looked at, so that the early return on a failed acquire does not leak it.
        auto* filerSp = new (std::nothrow) SoftPointer("Filer", filerName, "");
        if (filerSp == nullptr) {
            if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
            return kNoMemory;
        }
        Held<Filer> filer(Filer::acquire(op, ret, *filerSp));
        delete filerSp;
        if (!filer) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        // Computed once here because it depends on the snapshot's volume alone; verifyFileSpec
        // then applies it to each NFS filespec.
        rootVolume = filer->checkRootVolume(volPath);
    }

    // Which table: the snapshot's own, a dataset operation's, or one read here.
    // A table lent by an operation that no longer owns the snapshot is not at hand.
    SnapshotTOC* stoc = getStoc();
    // Owns the table only when it was read here. stoc is a plain pointer to whichever table is in
    // use, so an early return frees a table made here and leaves the other two kinds alone.
    std::unique_ptr<SnapshotTOC> created;
    bool borrowed = false;
    if (stoc == nullptr) {
        STOC_info* info = nullptr;
        stoc = datasetStoc(op);
        if (stoc != nullptr) {
            borrowed = true;
        } else {
            created.reset(new (std::nothrow) SnapshotTOC(this, m_snapQtree));
            stoc = created.get();
            if (stoc == nullptr) {
                SV_TRACE(CRBL_FATALERROR_LEVEL,
                         "Snapshot::restoreVerify: NO Memory for SnapshotTOC %s\n",
                         getShortName().c_str());
                return kNoMemory;
            }
            // Whatever status the read gives, the caller sees kNotFound. The unique_ptr frees the
            // unread table on this return.
            if (stoc->readSTOC(info) != 0) {
                SV_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "Snapshot::restoreVerify: snapshot %s doesn't have STOC info\n", snapName);
                return kNotFound;
            }
        }
        const STOC_info& general = stoc->getSTOC();
        // The recorded strings may be null, and a null pointer must not reach a %s in the trace.
        auto text = [](const char* value) { return value != nullptr ? value : ""; };
        SV_TRACE(CRBL_INFO_LEVEL,
                 "Snapshot::restoreVerify: %s STOC info: host:%s, os:%s ver:%s, rel:%s, snapname "
                 "in STOC:%s\n",
                 snapName, text(general.host_name), text(general.host_os_name),
                 text(general.host_os_version), text(general.host_os_release),
                 text(general.snap_name));
        // Only a table picked up in this call goes through this step; one the snapshot already had
        // skips the whole block. A failure is not returned here but carried in ret, which switches
        // off the steps below.
        ret = stoc->handleMovedSnapshot(fileSpecs, luns);
    }

    // From here on every way out goes through the outcome below.
    const char* recorded = stoc->getSTOC().snap_name;
    if (ret == 0 && (recorded == nullptr || recorded[0] == '\0')) {
        SV_TRACE(CRBL_INFO_LEVEL,
                 "Snapshot::restoreVerify: Could not get snapname from the stoc file");
        ret = CRBL_ERROR_NOT_FOUND;
    }
    if (ret == 0) {
        stocSnapName = recorded;
        SV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerify: snap name in stoc %s", recorded);
        SV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerify: %s : %d filespec(s)\n", snapName,
                 static_cast<int>(fileSpecs.size()));
        ret = stoc->strictVersionCheck(op);
        if (ret != 0)
            SV_OP_TRACE(CRBL_ADMINERROR_LEVEL,
                        "Snapshot::restoreVerify: strict version check failed => %d\n", ret);
    }
    // Stops at the first filespec that fails. Redundant entries are removed only after the loop
    // has gone through the whole list without an error.
    for (auto it = fileSpecs.begin(); ret == 0 && it != fileSpecs.end(); ++it)
        ret = verifyFileSpec(op, stoc, **it, rootVolume);
    if (ret == 0) removeRedundantFileSpecs();

    // LUNs named on the command line, as the user typed them.
    std::list<SoftPointer*> named;
    for (auto it = luns.begin(); ret == 0 && it != luns.end(); ++it) {
        Held<Viziz> lun(Viziz::acquire(op, ret, **it));
        if (!lun) {
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
            break;
        }
        // LUNs without a given name were not typed by the user and are left out of the named-LUN
        // checks. If none is left, verifyNamedLuns is not called at all.
        if (!lun->m_givenName.empty()) named.push_back(*it);
    }
    if (ret == 0 && !named.empty()) ret = verifyNamedLuns(op, stoc, named);

    // Outcome: the table is kept only by a verification that passed.
    if (ret == 0) {
        // The second argument says whether the snapshot owns the table. One read here is released
        // from created and passed with true; one lent by a dataset operation is passed with false,
        // so the snapshot will not free it. A table the snapshot already holds needs no call.
        if (stoc != m_stoc_p) setStoc(created ? created.release() : stoc, !borrowed);
        m_isVerified = true;
    } else {
        // Frees a table read in this call and does nothing otherwise. After this stoc may dangle,
        // so nothing below may use it.
        created.reset();
    }

    if (ret == 0) {
        if (isSharedDeviceType(op)) {
            SV_TRACE(CRBL_VERBOSE_LEVEL,
                     "Snapshot::restoreVerify: %s calling checkClusterPathNames\n", snapName);
            ret = checkClusterPathNames(fileSpecs);
        }
        SV_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::restoreVerify: %s calling checkDgPathNames\n",
                 snapName);
        if (ret == 0) ret = checkDgPathNames(fileSpecs);
    }
    return ret;
}

// Compares the disk-group configuration recorded in the snapshot with the one on the host now. It
// has to follow a restoreVerify that passed, which attached the table and filled
// m_fileSpecDevSoftPtrList. A failed comparison detaches the table again.
int Snapshot::restoreVerifyLiveFileSpecs(Operation* op, const std::list<SoftPointer*>& fileSpecs) {
    const char* snapName = getObjectName();
    SV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyLiveFileSpecs: %s\n", snapName);
    Operation* owner = getOwnerOperation();
    if (owner != nullptr) op = owner;
    SnapshotTOC* const snapToc = getStoc();
    CRBL_ASSERT(snapToc != nullptr);
    // Covers the case where the assertion does not stop the program: the caller gets an error
    // instead of a null dereference further down.
    if (snapToc == nullptr) return CRBL_ERROR_INTERNAL_ERROR;

    // The filespecs on LUNs: NFS file systems, and file systems on raw devices that are gone
    // from the host, have no disk-group configuration to compare.
    std::list<SoftPointer*> sanSpecs;
    for (SoftPointer* sp : fileSpecs) {
        int ret = 0;
        Held<FileSpec> fileSpec(FileSpec::acquire(op, ret, *sp));
        if (!fileSpec) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        SV_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::restoreVerifyLiveFileSpecs: processing filespec:%s",
                 fileSpec->getObjectName());
        FileSpec* device = nullptr;
        ret = snapToc->getFileSpecDevFromSTOC(fileSpec.get(), device);
        if (ret != 0) {
            SV_TRACE(CRBL_VERBOSE_LEVEL,
                     "Snapshot::restoreVerifyLiveFileSpecs: getFileSpecDevFromSTOC failed ret:%d",
                     ret);
            return ret;
        }
        Held<FileSpec> heldDevice = holdDevice(device, fileSpec.get());
        bool keep = true;
        if (std::string(device->getClassName()) == "FileSystem") {
            const uint32_t protocol = static_cast<FileSystem*>(device)->getProtocol();
            // True only when the filespec the command names is itself a file system and is still
            // on the host. A filespec of another class gives false even if it exists.
            const bool liveFsExists =
                std::string(fileSpec->getClassName()) == "FileSystem" && fileSpec->exists();
            // NFS is skipped whether or not the file system is still there. A file system with the
            // LUN protocol is skipped only when it is gone; a live one stays and is compared.
            if (protocol == kFsProtocolNfs) {
                SV_TRACE(CRBL_VERBOSE_LEVEL,
                         "Snapshot::restoreVerifyLiveFileSpecs: skipping NFS filespec:%s",
                         fileSpec->getObjectName());
                keep = false;
            } else if (protocol == kFsProtocolLun && !liveFsExists) {
                SV_TRACE(CRBL_VERBOSE_LEVEL,
                         "Snapshot::restoreVerifyLiveFileSpecs: skipping FS on RAW dead "
                         "filespec:%s",
                         fileSpec->getObjectName());
                keep = false;
            }
        }
        if (keep) sanSpecs.push_back(sp);
    }
    if (sanSpecs.empty()) {
        SV_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::restoreVerifyLiveFileSpecs: no SAN specs\n");
        return 0;
    }

    std::unique_ptr<SnapshotTOC> liveToc(new (std::nothrow) SnapshotTOC(this, ""));
    if (!liveToc) {
        SV_TRACE(CRBL_FATALERROR_LEVEL,
                 "Snapshot::restoreVerifyLiveFileSpecs: NO Memory for SnapshotTOC %s\n",
                 getShortName().c_str());
        dropVerifiedStoc();
        return kNoMemory;
    }
    // No devices were recorded during verification, so there is nothing to collect or compare, and
    // the verification stands.
    if (m_fileSpecDevSoftPtrList.empty()) {
        m_isVerified = true;
        return 0;
    }
    int ret = checkMismatch(snapToc, m_fileSpecDevSoftPtrList, sanSpecs);
    if (ret != 0) {
        // The live table goes before the snapshot's own.
        liveToc.reset();
        dropVerifiedStoc();
        return ret;
    }

    // What the host holds now; a collection problem shows up as a difference below, so its
    // reports are not the command's.
    if (op != nullptr) {
        ErrorReportList saved;
        op->saveErrorReportList(saved);
        liveToc->collectSTOCInfo(m_fileSpecDevSoftPtrList, {}, {});
        op->clearErrorReports();
        op->restoreErrorReportList(saved);
    } else {
        liveToc->collectSTOCInfo(m_fileSpecDevSoftPtrList, {}, {});
    }

    // Filled by the comparison and deleted below. It may be null even when the comparison fails,
    // so its text is fetched behind a null test.
    ErrorReport* difference = nullptr;
    SnapshotTOC* live = liveToc.get();
    SnapshotTOC* recorded = snapToc;
    ret = SnapshotTOC::compareStocsForDgChanges(live, recorded, difference);
    if (ret != 0) {
        const PromptChoice choice = promptChoice(op);
        const std::string changes = difference != nullptr ? difference->getMessage() : "";
        // Only the last three decimal digits are compared, so a code matches whatever layers were
        // added in front: one ending in 017 compares as 17. A disk group that is gone is final
        // here even with force; other changes are final only without it.
        if (ret % 1000 == CRBL_ERROR_DG_NOT_FOUND || !choice.force) {
            std::string message =
                std::string("diskgroup configuration has changed since snapshot") + snapName +
                " was taken.\n" + changes;
            if (!choice.force && !isSharedDeviceType(op)) message += kForceHint;
            addPlainReport(op, snapName, ret, CRBL_COMMANDERROR_LEVEL, 1158, message);
        } else {
            const std::string message = std::string(
                                            "\ndiskgroup configuration has changed since "
                                            "snapshot ") +
                                        snapName + " was taken:\n" + changes;
            // Force is set in this branch. An answer of yes turns the difference into success; a
            // no or a failed prompt replaces the comparison's code, so the caller learns why the
            // command stopped and not that the configuration differed.
            if (choice.mayPrompt && op != nullptr) {
                bool yes = false;
                const int asked = op->askYesNo(message + kContinueQuestion, yes);
                if (asked != 0) {
                    SV_TRACE(CRBL_ADMINERROR_LEVEL,
                             "Snapshot::restoreVerifyLiveFileSpecs: Failure prompting user: %d\n",
                             asked);
                    ret = asked;
                } else if (!yes) {
                    SV_TRACE(CRBL_ADMINERROR_LEVEL,
                             "Snapshot::restoreVerifyLiveFileSpecs: user aborted operation\n");
                    ret = kUserAborted;
                    op->reportError(snapName, "Snapshot", ret, CRBL_ADMINERROR_LEVEL, 1599,
                                    "Operation aborted at user request\n");
                } else {
                    ret = 0;
                }
            } else {
                // The warning is recorded with code 0 and ret is cleared, so the change is shown
                // to the user while the restore goes on.
                addPlainReport(op, snapName, 0, CRBL_WARNING_LEVEL, 1178, message);
                ret = 0;
            }
        }
    }
    delete difference;
    // The live table is freed before the snapshot's own can be dropped below, the same order as
    // after a failed checkMismatch.
    liveToc.reset();
    if (ret == 0) {
        m_isVerified = true;
    } else {
        // Both the mark and the table go, so another call of this method fails at its check for a
        // table until restoreVerify has attached one again.
        m_isVerified = false;
        dropVerifiedStoc();
    }
    return ret;
}

// Compares, for each filespec still on the host, its LUNs on this snapshot's volume with those
// recorded in the table. The differences of all filespecs are gathered into one message and lead
// to one report, which the caller receives through report and has to delete. A null report is
// allowed; the return value still tells the outcome.
int Snapshot::matchLiveAndStocLunLists(const std::list<SoftPointer*>& fileSpecs,
                                       ErrorReport** report) {
    SnapshotTOC* const snapToc = getStoc();
    CRBL_ASSERT(snapToc != nullptr);
    if (snapToc == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    const char* snapName = getObjectName();
    Operation* op = getOwnerOperation();
    std::string message;
    // Holds copies, because the live list an added LUN comes from is destroyed at the end of its
    // loop pass while the unlinking waits until after the loop.
    SoftPointerList toUnlink;
    // Holds the answer of the live LUN query until a LUN is reached, and is the result when no
    // list differs. If the query fails with no LUNs and the table has none either, the lists agree
    // and the query's code is returned.
    int status = 0;

    // The lines of a LUN difference: "\t<system>:<path>\n" per LUN.
    auto lunLines = [&](const std::list<SoftPointer*>& lunSps, std::string& lines) {
        HeldList<Viziz> objects;
        // The lines are appended only after the whole list has been acquired, so a failure leaves
        // the text as it was.
        int ret = Viziz::acquireList(op, lunSps, objects);
        if (ret != 0) return ret;
        for (Viziz* lun : objects)
            lines += "\t" + lun->getFilerName() + ":" + lun->getPathName() + "\n";
        objects.clear();
        return 0;
    };
    // Keeps the LUNs on this snapshot's volume.
    auto onThisVolume = [&](SoftPointerList& lunSps) {
        for (auto it = lunSps.begin(); it != lunSps.end();) {
            int ret = 0;
            Held<Viziz> lun(Viziz::acquire(op, ret, **it));
            if (!lun) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
            // A LUN reached replaces what the live LUN query answered.
            status = 0;
            const SoftPointer* volume = lun->getFilerVolSoftPtr();
            // Must be worked out before the LUN is released, since the volume pointer comes from
            // it. If either side has no volume, the LUN counts as being elsewhere and is dropped.
            const bool same = volume != nullptr && m_filerVolSoftPtr != nullptr &&
                              SoftPointer::isSame(*volume, *m_filerVolSoftPtr);
            lun.reset();
            if (same) {
                ++it;
                continue;
            }
            // erase returns the next position, so the iterator is advanced by hand only for
            // entries that are kept. Of five LUNs with two on another volume, three remain.
            it = lunSps.erase(it);
        }
        return 0;
    };

    for (SoftPointer* sp : fileSpecs) {
        int ret = 0;
        Held<FileSpec> fileSpec(FileSpec::acquire(op, ret, *sp));
        if (!fileSpec) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        // A filespec gone from the host has no live LUN list to compare and is no mismatch.
        if (!fileSpec->exists()) continue;
        // Copied because the name is needed for the messages after the filespec has been released.
        const std::string fsName = fileSpec->getObjectName();
        SoftPointerList stocLuns;
        ret = stocLuns.fill([&](std::list<SoftPointer*>& out) {
            return snapToc->getVizizSpsFromSTOC(fileSpec.get(), out);
        });
        if (ret != 0) {
            SV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "Snapshot::matchLiveAndStocLunLists: %s STOC has NO information about luns "
                     "for %s\n",
                     snapName, fsName.c_str());
            if (report != nullptr)
                *report = new (std::nothrow)
                    ErrorReport(snapName, "Snapshot", ret, CRBL_COMMANDERROR_LEVEL, 1094,
                                std::string("snapshot ") + snapName + " does not contain " +
                                    fileSpec->getTypeWord() + " " + fsName + "\n");
            return ret;
        }
        // The meta devices' entries stay valid only while the filespec is held: copies. An NFS
        // file system uses no LUNs, nor does a host file (one is always held by the storage
        // directory of an NFS mount); asking for their meta devices answers a failure, which
        // would fail the restore with no report behind it.
        std::list<SoftPointer*> devicesLuns;
        auto* fileSystem = dynamic_cast<FileSystem*>(fileSpec.get());
        const bool noLuns =
            (fileSystem != nullptr && fileSystem->getProtocol() == kFsProtocolNfs) ||
            dynamic_cast<HostFile*>(fileSpec.get()) != nullptr;
        status = noLuns ? 0 : FileSpec::getVizizSoftPtrs(fileSpec.get(), devicesLuns);
        // The copies must be made before the reset on the next line, which ends the life of the
        // entries they are taken from.
        SoftPointerList liveLuns(devicesLuns);
        fileSpec.reset();

        // Both lists are cut down to this volume before comparing; otherwise a live LUN on another
        // volume could show up as added.
        ret = onThisVolume(stocLuns);
        if (ret == 0) ret = onThisVolume(liveLuns);
        if (ret != 0) return ret;
        std::list<SoftPointer*> added, removed;  // entries of liveLuns / stocLuns
        // With A, B, C live and A, B, D in the table, added gets C and removed gets D. Both result
        // lists point into liveLuns and stocLuns, so they are valid for this pass only and nothing
        // in them is deleted.
        SoftPointer::collectFileSpecs(liveLuns, stocLuns, added, removed);
        SV_TRACE(CRBL_VERBOSE_LEVEL,
                 "Snapshot::matchLiveAndStocLunLists: %s : %d live LUNs, %d not in STOC; %d STOC "
                 "LUNs, %d not live\n",
                 fsName.c_str(), static_cast<int>(liveLuns.size()), static_cast<int>(added.size()),
                 static_cast<int>(stocLuns.size()), static_cast<int>(removed.size()));
        // All three conditions are needed. In the example above the sizes are equal and only the
        // result lists show the change; lists of three and two entries are a mismatch even if both
        // result lists are empty.
        if (liveLuns.size() == stocLuns.size() && added.empty() && removed.empty()) continue;
        std::string addedLines, removedLines;
        ret = lunLines(added, addedLines);
        if (ret == 0) ret = lunLines(removed, removedLines);
        if (ret != 0) return ret;
        message += "LUNs currently in " + fsName + " do not match\n" +
                   "with corresponding LUNs in snapshot, " + snapName + ",";
        if (!added.empty())
            message += "\n" + std::to_string(added.size()) + " LUN(s):\n" + addedLines +
                       "added to " + fsName;
        if (!removed.empty())
            message += "\n" + std::to_string(removed.size()) + " LUN(s):\n" + removedLines +
                       "removed from " + fsName;
        // When only the sizes differ there is no added or removed part, and the sentence ends
        // after the snapshot name.
        if (!added.empty() || !removed.empty()) message += " since snapshot was taken.";
        message += "\n";
        SV_TRACE(CRBL_WARNING_LEVEL,
                 "Snapshot::matchLiveAndStocLunLists: %s LUN list mismatch: STOC has %d LUNs, "
                 "should be: %d LUNs\n",
                 fsName.c_str(), static_cast<int>(stocLuns.size()),
                 static_cast<int>(liveLuns.size()));
        // Only LUNs that are live but not in the snapshot are collected for unlinking; removed
        // ones are just reported.
        for (SoftPointer* lun : added) toUnlink.push_back(new SoftPointer(*lun));
    }

    // Each mismatch adds text, so an empty message means that all compared lists agreed.
    if (message.empty()) return status;
    SV_TRACE(CRBL_INFO_LEVEL,
             "Snapshot::matchLiveAndStocLunLists: LUN # mismatch; %d live LUNs are not in STOC\n",
             static_cast<int>(toUnlink.size()));
    for (SoftPointer* lun : toUnlink) unlinkFfile(op, *lun);
    // If the report cannot be allocated the caller finds null there but still gets
    // CRBL_ERROR_NO_MATCH, so the code decides and not the pointer.
    if (report != nullptr)
        *report = new (std::nothrow) ErrorReport(snapName, "Snapshot", CRBL_ERROR_NO_MATCH,
                                                 CRBL_COMMANDERROR_LEVEL, 1719, message);
    return CRBL_ERROR_NO_MATCH;
}
