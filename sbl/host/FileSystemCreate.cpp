// Mount-point names, mount-point directories and the making of new file systems.
#include <errno.h>
#include <unistd.h>

#include <new>

#include "assistant/i86pc/FsAssistant.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/FileSystemInternal.h"
#include "sbl/host/FileSystemNameChecker.h"

using fsys::sharedOperation;

// Settles a mount point name through FileSpec::checkAndGenerateName, with a FileSystemNameChecker
// to judge candidates. name goes in as the caller's choice, or empty to have one generated from
// baseName and tag. On failure a report is made here for an invalid, used or conflicting name;
// other codes go back without one from this method.
int FileSystem::checkAndGenerateName(std::list<std::string>& reservedNames, Operation* operation,
                                     std::string& name, OsAssistant* osAssistant,
                                     const std::string& baseName, int tag, bool persistentEntry) {
    std::string base = baseName;
    // One trailing slash is dropped from the base, so "/mnt/" becomes "/mnt", while "/" itself
    // stays whole and an empty base is never asked for its last character.
    if (!base.empty() && base != "/" && base.back() == '/') base.pop_back();
    FSYS_TRACE(CRBL_VERBOSE_LEVEL,
               "FileSystem::checkAndGenerateName: %d reserved names, basename: %s, tag: %d\n",
               static_cast<int>(reservedNames.size()), base.c_str(), tag);
    CRBL_ASSERT(operation != nullptr && osAssistant != nullptr);
    if (operation == nullptr || osAssistant == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    // The reports the operation already holds are kept aside, so that those made while candidates
    // are tried can be dropped on success without losing the earlier ones.
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    // Taken before the call below, because that call can fill name in; afterwards a generated name
    // would look like a given one.
    const bool nameGiven = !name.empty();
    FileSystemNameChecker checker(operation, reservedNames, osAssistant, nameGiven,
                                  persistentEntry);
    // A negative tag is accepted only together with a name.
    CRBL_ASSERT(tag >= 0 || ("" != name));
    int ret =
        FileSpec::checkAndGenerateName(reservedNames, name, "FileSystem", checker, base, -1, tag);
    if (ret == 0) {
        // Reports of rejected candidates never reach the user.
        operation->clearErrorReports();
        operation->restoreErrorReportList(saved);
        return 0;
    }
    // On failure the reports made during the search stay on the operation, since they tell why the
    // name was refused, and the saved copy is disposed of.
    ErrorReport::cleanErrorReportList(saved, "FileSystem::checkAndGenerateName");
    switch (ret) {
        case CRBL_ERROR_INVALID_NAME:
            operation->reportError(name, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1501,
                                   "File system mount point %s is invalid.\n", name.c_str());
            break;
        case CRBL_ERROR_NAME_INUSE: {
            ErrorReportList reports = operation->getErrorReports();
            // When a report about this very name is already there, its code becomes the answer and
            // no second, more general report is added. The caller can therefore get a code other
            // than CRBL_ERROR_NAME_INUSE from this case.
            if (const ErrorReport* earlier =
                    ErrorReport::find(reports, "FileSystem", name.c_str())) {
                ret = earlier->getCode();
                break;
            }
            operation->reportError(name, "FileSystem", ret, CRBL_COMMANDERROR_LEVEL, 1502,
                                   "File system mount point %s is already in use or conflicts "
                                   "with another entity.\n",
                                   name.c_str());
            break;
        }
        case CRBL_ERROR_CONFLICTING_ENTITY:
            operation->reportError(
                name, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1500,
                "Unable to resolve name conflicts with existing entities when generating a file "
                "system mount point.\nLast mount point attempted was %s.Please specify a mount "
                "point explicitly, or remove unneeded conflicting entities",
                name.c_str());
            break;
        default:
            break;
    }
    return ret;
}

// Makes the directory for a mount point. CRBL_ERROR_NAME_INUSE is returned without a report when
// the whole path exists already, because callers treat it as a case of its own: createFileSystem
// goes on with the existing directory, and prepareMountPoint first looks whether something is
// mounted there. firstMadeDir may be null; otherwise it receives the outermost directory about to
// be made.
int FileSystem::createMountPoint(const std::string& path, Operation* errorOperation,
                                 std::string* firstMadeDir) {
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::createMountPoint %s\n", path.c_str());
    CRBL_ASSERT(NULL != errorOperation);
    OsAssistant* os = fsys::theOsAssistant();
    if (os == nullptr || errorOperation == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    const bool shared = sharedOperation(errorOperation);
    bool pathAvailable = false;
    std::string firstMissingDir;
    int ret = os->pathNameAvailable(path, false, shared, pathAvailable, firstMissingDir);
    if (ret == CRBL_ERROR_FILE_ERROR) {
        errorOperation->reportError(path, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1490,
                                    "Error creating mount point %s: Mount point pathname "
                                    "contains non-directory component",
                                    path.c_str());
        return ret;
    }
    // An unavailable path with no missing component exists in full, which is the in-use answer.
    // With a missing component it is only traced, and the mkdir below decides. A failed query
    // other than CRBL_ERROR_FILE_ERROR also goes on to mkdir.
    if (ret == 0 && !pathAvailable) {
        if (firstMissingDir.empty()) return CRBL_ERROR_NAME_INUSE;
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::createMountPoint: path %s contains non-existent component (%s) "
                   "and is unavailable for use",
                   path.c_str(), firstMissingDir.c_str());
    }
    std::string canonical, errorText;
    // The canonical form is only traced here, and the directory is made under the path as given. A
    // path that cannot be resolved still ends the call before anything is made on the host.
    ret = os->canonicalizePath(path, canonical, errorText);
    if (ret != 0) {
        errorOperation->reportError(path, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1492,
                                    "Error creating mount point %s: %s", path.c_str(),
                                    errorText.c_str());
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    if (canonical != path)
        FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::createMountPoint: %s is %s\n", path.c_str(),
                   canonical.c_str());
    // This has to be asked before mkdir, since afterwards no component is missing. Trailing
    // slashes are cut because CreateUndo compares the result with what parentOf returns, which has
    // none. If the question fails, the caller's string is left as it was, and an empty one means
    // that no parents are removed later.
    if (firstMadeDir != nullptr) {
        std::string first;
        errorText.clear();
        if (os->getFirstNonExistentDirectory(path, first, errorText) == 0) {
            while (first.size() > 1 && first.back() == '/') first.pop_back();
            *firstMadeDir = first;
        }
    }
    errorText.clear();
    ret = os->mkdir(path, true, errorText);
    // The report carries CRBL_ERROR_FS_MGR_ERROR, but the caller gets mkdir's own code.
    if (ret != 0)
        errorOperation->reportError(path, "FileSystem", CRBL_ERROR_FS_MGR_ERROR,
                                    CRBL_ADMINERROR_LEVEL, 1493,
                                    "Error creating mount point %s: Unexpected error from mkdir: "
                                    "%s",
                                    path.c_str(), errorText.c_str());
    return ret;
}

namespace {

// The directory a path lies in ("" for "/" or a name without "/").
std::string parentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return "";
    // "/mnt/db/" has become "/mnt/db" by now, its last slash is at 4 and the answer is "/mnt". For
    // "/mnt" the slash is at 0, and the root is returned instead of an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What a failed creation takes back, newest first: the mount, the entry, the directory and the
// parents made for it.
struct CreateUndo {
    OsAssistant* os = nullptr;
    bool shared = false;
    std::string mntPoint;
    std::string device;
    // True only when createMountPoint made the directory in this call; a directory found in place
    // must survive a failure.
    bool removeDir = false;
    // The outermost directory the mount point's creation made.
    std::string firstMade;
    bool mounted = false;
    bool entryWritten = false;
    // The entry is written under the canonical path and the mount entry device, which can both
    // differ from mntPoint and device, so its removal needs a pair of its own.
    std::string canonical;
    std::string entryDevice;

    // Hands status back unchanged, so that a caller can write "return undo.fail(ret)". Only steps
    // whose flags are set are taken back, which makes it usable from any point after the mount
    // point exists. Errors of the undoing itself do not replace the status.
    int fail(int status) {
        std::string errorText;
        bool stillMounted = false;
        // The unmount comes first because its outcome decides whether the directory may go. The
        // mount-table entry is removed either way.
        if (mounted) stillMounted = os->unmountFileSystem(mntPoint, device, shared, errorText) != 0;
        if (entryWritten) os->destroyMountEntry(canonical, entryDevice, shared, errorText);
        // A file system that could not be unmounted keeps its directory and the data in it
        // (the assistant would refuse to remove it as well).
        if (removeDir && !stillMounted) {
            os->rmdir(mntPoint, shared, errorText);
            removeMadeParents();
        }
        return status;
    }

    // The parents made along with the mount point, innermost first; one that something else
    // has come into since is left, and the ones above it with it.
    void removeMadeParents() {
        if (firstMade.empty()) return;
        // Climbs from the mount point's parent up to firstMade. With mntPoint "/a/b/c/d" and
        // firstMade "/a/b" it removes "/a/b/c", then "/a/b", and stops at "/a", which was there
        // before. When firstMade is the mount point itself, the parent fails the test at once and
        // nothing more is removed. The added slash makes the prefix match whole components only.
        for (std::string dir = parentOf(mntPoint);
             dir == firstMade || dir.rfind(firstMade + "/", 0) == 0; dir = parentOf(dir)) {
            bool empty = false;
            std::string reason, errorText;
            // A directory that cannot be examined counts as one in use: the climb ends there.
            if (os->directoryOkForMount(dir, empty, reason) != 0 || !empty) return;
            if (os->rmdir(dir, shared, errorText) != 0) return;
        }
    }
};

}  // namespace

// Makes a file system on devName, mounts it at mntPoint and hands back its soft pointer and
// acquired object. The order matters: the mount table is checked before the device is written, the
// cookie is set before the entry that may be named after it, and ownership is changed after the
// mount. Once undo is filled in, failures leave through undo.fail, except a failed acquire at the
// end. mountOptions, mountEntryDevice and canonicalMntPoint are also results for the caller.
int FileSystem::createFileSystem(const std::string& mntPoint, const std::string& mkfsOptions,
                                 const std::string& fsType, bool persistent,
                                 std::string& mountOptions, const std::string& devName,
                                 std::string& mountEntryDevice, OsAssistant* osAssistant,
                                 FsAssistant* fsAssistant, Operation* operation,
                                 bool mustSetFileSystemCookie, std::string& canonicalMntPoint,
                                 SoftPointer*& fsSoftPointer, FileSystem*& fileSystem) {
    // Cleared before the arguments are checked, so that both are null on the early returns as
    // well.
    fsSoftPointer = nullptr;
    fileSystem = nullptr;
    CRBL_ASSERT(osAssistant != nullptr && fsAssistant != nullptr && operation != nullptr);
    if (osAssistant == nullptr || fsAssistant == nullptr || operation == nullptr)
        return CRBL_ERROR_INVALID_ARGUMENTS;
    const bool shared = sharedOperation(operation);
    const char* obj = mntPoint.c_str();
    // The entry names the plain device unless the cookie step below determines another one.
    mountEntryDevice = devName;
    const std::string persistText = persistent ? "true" : "false";
    const std::string lowerType = fsys::lowerCase(fsType);

    std::string firstMade;
    int ret = createMountPoint(mntPoint, operation, &firstMade);
    // An existing directory is accepted here. Other failures return directly, as there is no undo
    // record yet.
    if (ret != 0 && ret != CRBL_ERROR_NAME_INUSE) return ret;

    CreateUndo undo;
    undo.os = osAssistant;
    undo.shared = shared;
    undo.mntPoint = mntPoint;
    undo.device = devName;
    // A directory that was there before (an empty one the caller named) stays.
    undo.removeDir = ret == 0;
    if (undo.removeDir) undo.firstMade = firstMade;

    std::string entryDevice, errorText;
    bool entryPersistent = false;
    // Finding an entry is the error here. Cluster nodes that disagree also count as a conflict,
    // since the mount point is then not free on all of them; any other code is taken to mean that
    // there is no entry. Checking now leaves the device untouched when the creation is refused.
    ret = osAssistant->getFileSystemMountEntryDevice(mntPoint, shared, entryDevice, entryPersistent,
                                                     errorText);
    if (ret == 0 || ret == CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM) {
        operation->reportError(obj, "FileSystem", CRBL_ERROR_MTAB_CONFLICT, CRBL_ADMINERROR_LEVEL,
                               1741,
                               "Error creating file system %s: Mount point already exists in "
                               "mount table",
                               obj);
        return undo.fail(CRBL_ERROR_MTAB_CONFLICT);
    }

    errorText.clear();
    // From here on the device has been written to, and CreateUndo does not bring its former
    // content back; it covers the mount, the entry and the directories.
    ret = fsAssistant->makeFileSystem(devName, mkfsOptions, errorText);
    if (ret != 0) {
        operation->reportError(obj, "FileSystem", CRBL_ERROR_FS_MGR_ERROR, CRBL_ADMINERROR_LEVEL,
                               1742, "Error creating file system %s : %s", obj, errorText.c_str());
        return undo.fail(CRBL_ERROR_FS_MGR_ERROR);
    }

    std::string newCookie;
    if (mustSetFileSystemCookie) {
        bool supportsId = false;
        errorText.clear();
        ret = fsAssistant->hasCapability(eFsSupportsId, supportsId, errorText);
        if (ret != 0) {
            operation->reportError(obj, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1743,
                                   "Internal error in Fs::hasCapability: %s\n", errorText.c_str());
            return undo.fail(ret);
        }
        CRBL_ASSERT(supportsId == true);
        errorText.clear();
        ret = fsAssistant->setFileSystemCookie(devName, true, "", newCookie, errorText);
        if (ret != 0) {
            operation->reportError(obj, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1744,
                                   "Error trying to set file system cookie: %s\n",
                                   errorText.c_str());
            return undo.fail(ret);
        }
        FSYS_TRACE(CRBL_FATALERROR_LEVEL, "Dummy file system cookie: %s\n", newCookie.c_str());
        // The new cookie can change the device name used in the mount table, so this must come
        // before createMountEntry. The mount itself still uses devName.
        ret =
            determineMountEntryDevice(newCookie, devName, fsAssistant, mountEntryDevice, operation);
        if (ret != 0) {
            FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                       "FileSystem::createFileSystem: determineMountEntryDevice failed %d\n", ret);
            operation->reportError(obj, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1829,
                                   "Error trying to get mount entry device from file system "
                                   "cookie\n");
            return undo.fail(ret);
        }
    }

    errorText.clear();
    // Needed without a mount-table entry too, because the soft pointer is made from the canonical
    // path further down.
    ret = osAssistant->canonicalizePath(mntPoint, canonicalMntPoint, errorText);
    if (ret != 0) {
        operation->reportError(obj, "FileSystem", ret, CRBL_FATALERROR_LEVEL, 1747,
                               "Error creating file system %s: %s", obj, errorText.c_str());
        return undo.fail(CRBL_ERROR_INTERNAL_ERROR);
    }

    // Defaults are looked up only when no entry is written and no options were given, and they
    // reach the caller through mountOptions. With an entry, the options go into the table as
    // given, even when empty.
    if (!persistent) {
        if (mountOptions.empty()) {
            errorText.clear();
            ret = fsAssistant->getDefaultMountOptions(mntPoint, devName, mountOptions, errorText);
            if (ret != 0) {
                operation->reportError(obj, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1903,
                                       "Error mounting the file system: %s.", errorText.c_str());
                return undo.fail(ret);
            }
        }
    } else {
        errorText.clear();
        ret = osAssistant->createMountEntry(canonicalMntPoint, mountEntryDevice, lowerType,
                                            mountOptions, persistText, shared, errorText);
        if (ret != 0) {
            FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                       "FileSystem::createFileSystem: createMountEntry failed %d: %s\n", ret,
                       errorText.c_str());
            operation->reportError(obj, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1745,
                                   "Error creating file system %s: Error creating permanent "
                                   "entry in mount table file : %s",
                                   obj, errorText.c_str());
            return undo.fail(ret);
        }
        // Set only after the entry was written, so that a failed createMountEntry does not lead to
        // the removal of an entry this call did not make.
        undo.entryWritten = true;
        undo.canonical = canonicalMntPoint;
        undo.entryDevice = mountEntryDevice;
    }

    errorText.clear();
    ret =
        osAssistant->mountFileSystem(mntPoint, devName, lowerType, mountOptions, shared, errorText);
    if (ret != 0) {
        operation->reportError(obj, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1746,
                               "Error mounting the file system: %s. %s.", obj, errorText.c_str());
        return undo.fail(ret);
    }
    undo.mounted = true;

    OperationUserCred cred;
    ret = operation->getUserCred(cred);
    if (ret != 0) return undo.fail(ret);
    // The chown has to follow the mount: before it, the directory underneath would change owner
    // and not the root of the new file system. It is skipped for uid 0, and a failure is only
    // traced.
    if (cred.uid != 0) {
        int chownRet =
            ::chown(mntPoint.c_str(), static_cast<uid_t>(cred.uid), static_cast<gid_t>(cred.gid));
        FSYS_TRACE(CRBL_INFO_LEVEL,
                   "FileSystem::createFileSystem - chown %s uid:%d gid:%d ret:%d errno:%d",
                   mntPoint.c_str(), cred.uid, cred.gid, chownRet, chownRet != 0 ? errno : 0);
    }

    ret = makeCname(operation, canonicalMntPoint, fsSoftPointer);
    // Both the code and the pointer are checked, since the pointer is dereferenced right after.
    if (ret != 0 || fsSoftPointer == nullptr) {
        operation->reportError(
            obj, "FileSystem", CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1748,
            "Error creating file system %s: Couldn't create file system Cname", obj);
        return undo.fail(CRBL_ERROR_INTERNAL_ERROR);
    }

    int status = 0;
    fileSystem = acquire(operation, status, *fsSoftPointer);
    if (fileSystem == nullptr) {
        // The file system stays mounted; the caller gets nothing to free.
        HeldSoftPointer dropped(fsSoftPointer);
        fsSoftPointer = nullptr;
        // acquire can give no object and still leave status at 0; that must not reach the caller
        // as success with a null fileSystem.
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // The object takes over what was just done on the host. newCookie is still empty when no
    // cookie was asked for.
    fileSystem->setExists(true);
    fileSystem->m_persistent = persistent;
    fileSystem->m_fsCookie = newCookie;
    return 0;
}
