// A directory's NFS side: whether the host's interfaces may reach it over NFS (before the host
// mounts it), and the fallback that makes a directory, or sets its owner, through a temporary
// NFS mount when the storage API cannot.
//
// The temporary mount points keep their fixed names under /tmp ("/tmp/KVX1_" or "/tmp/KVX_",
// the local time and the process id), which anyone can foresee. They are therefore made
// without parents and never over an existing entry: a directory or link planted under that
// name makes the attempt fail instead of being mounted on.
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblglobals.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"

#define FD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FDIR, __VA_ARGS__)

namespace {

const char* const kHolmrack = "FilerQuillonHolmrack";
// Local time of the mount-point names: "%m%d%Y_%H%M%S".
constexpr int kMountPointTimeFormat = 3;

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    return assistants.size() == 1 ? assistants.front() : nullptr;
}

std::string mountPointName(const char* prefix) {
    char stamp[64] = "";
    getTimeStampEx(stamp, sizeof stamp, kMountPointTimeFormat);
    return std::string(prefix) + stamp + "_" + std::to_string(static_cast<long>(getpid()));
}

std::string joined(const std::list<std::string>& texts) {
    std::string text;
    for (const std::string& t : texts) text += (text.empty() ? "" : ", ") + t;
    return text;
}

// Mounts are cluster-wide only when the command asked for shared devices.
bool sharedOperation(Operation* operation) {
    return operation != nullptr && operation->getDeviceType() == 1;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The storage-system object of a "system:path" name, acquired; it is released on destruction.
struct NamedFiler {
    NamedFiler(Operation* operation, const std::string& filerName) {
        SoftPointer* sp = nullptr;
        status = Filer::makeCname(operation, filerName, sp);
        HeldSoftPointer spHeld(sp);
        if (status != 0 || sp == nullptr) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            return;
        }
        filer = Filer::acquire(operation, status, *sp);
        spHeld.reset();
        if (filer != nullptr && status != 0) {
            Filer::release(filer);
            filer = nullptr;
        }
        if (filer == nullptr && status == 0) status = CRBL_ERROR_NOT_FOUND;
    }
    ~NamedFiler() {
        if (filer != nullptr) Filer::release(filer);
    }
    NamedFiler(const NamedFiler&) = delete;
    NamedFiler& operator=(const NamedFiler&) = delete;
    Filer* filer = nullptr;
    int status = 0;
};

}  // namespace

// ---- the permission check ----

int FilerDirectory::checkNfsPermissions(bool readOnly) {
    Operation* op = getOwnerOperation();
    int status = 0;
    Held<Filer> filer;
    if (m_filerSoftPtr != nullptr) filer.reset(Filer::acquire(op, status, *m_filerSoftPtr));
    if (!filer || status != 0) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    std::list<std::string> hostIpsToCheck;
    std::list<std::string> interfaces;
    status = filer->getHostIpLists(hostIpsToCheck, interfaces);
    if (status != 0) return status;
    const std::string path = getPathName();
    const std::string checkedPath =
        filer->getQuillonClassName() == kHolmrack ? getVolumeJunctionPathName() : path;
    const std::string where = getFilerName() + ":" + path;
    std::list<std::string> hostIpsWithRwPerm;
    std::list<std::string> hostIpsWithRoPerm;
    std::list<std::string> hostIpsWithNoPerm;
    for (const std::string& address : hostIpsToCheck) {
        bool permitted = false;
        if (!readOnly) {
            status =
                filer->nfs_export_check_permission(address, checkedPath, CRBL_NFS_RW, permitted);
            if (status != 0) break;
            if (permitted) {
                hostIpsWithRwPerm.push_back(address);
                FD_TRACE(CRBL_VERBOSE_LEVEL,
                         "FilerDirectory::checkNfsPermissions: host ip %s has read-write "
                         "permission to %s\n",
                         address.c_str(), where.c_str());
                continue;
            }
        }
        status = filer->nfs_export_check_permission(address, checkedPath, CRBL_NFS_RO, permitted);
        if (status != 0) break;
        if (permitted) {
            hostIpsWithRoPerm.push_back(address);
            FD_TRACE(CRBL_VERBOSE_LEVEL,
                     "FilerDirectory::checkNfsPermissions: host ip %s has read-only permission "
                     "to %s\n",
                     address.c_str(), where.c_str());
        } else {
            hostIpsWithNoPerm.push_back(address);
            FD_TRACE(CRBL_VERBOSE_LEVEL,
                     "FilerDirectory::checkNfsPermissions: host ip %s has NO permission to %s\n",
                     address.c_str(), where.c_str());
        }
    }
    if (status != 0) return status;

    const std::string systemName = getFilerName();
    if (hostIpsWithRwPerm.empty() && hostIpsWithRoPerm.empty()) {
        std::string interfaceText;
        std::string previous;
        bool first = true;
        for (const std::string& name : interfaces) {
            if (!first && name == previous) continue;
            interfaceText += ", " + name;
            previous = name;
            first = false;
        }
        const char* host = g_localHostName != nullptr ? g_localHostName : "";
        if (op != nullptr)
            op->reportError(path, "FilerDirectory", CRBL_ERROR_NO_PERMISSION, CRBL_ADMINERROR_LEVEL,
                            1859,
                            "The host's %s interfaces%s are not allowed to access the path %s on "
                            "the storage system %s. To resolve this problem, please configure "
                            "the export permission for path %s on the storage system %s so that "
                            "host %s can access the path.",
                            host, interfaceText.c_str(), path.c_str(), systemName.c_str(),
                            path.c_str(), systemName.c_str(), host);
        return CRBL_ERROR_NO_PERMISSION;
    }
    const std::list<std::string>& none = hostIpsWithNoPerm;
    const std::list<std::string> readOnlyOnes =
        readOnly ? std::list<std::string>() : hostIpsWithRoPerm;
    if (none.empty() && readOnlyOnes.empty()) return 0;

    const std::string noneText = joined(none);
    const std::string roText = joined(readOnlyOnes);
    const std::string plural = none.size() + readOnlyOnes.size() > 1 ? "s" : "";
    std::string addressText = noneText;
    if (!noneText.empty() && !roText.empty()) addressText += ", ";
    addressText += roText;
    std::string partA;
    if (!none.empty()) {
        if (hostIpsWithRoPerm.empty())
            partA = "but";
        else
            partA = "but interface" + (none.size() > 1 ? std::string("s ") : " " + noneText);
        partA += none.size() > 1 ? " have" : " has";
        partA += " no NFS permission";
    }
    std::string partB;
    if (!readOnlyOnes.empty()) {
        if (none.empty())
            partB = "but";
        else
            partB =
                ",\nand interface" + (readOnlyOnes.size() > 1 ? std::string("s ") : " " + roText);
        partB += readOnlyOnes.size() > 1 ? " have" : " has";
        partB += " read-only NFS permission";
    }
    if (op != nullptr)
        op->reportError(path, "FilerDirectory", 0, CRBL_INFO_LEVEL, 1860,
                        "Host interface%s %s can see storage system %s,\n%s%s to directory "
                        "%s.\nIf this is intentional (examples: your routing setup will only "
                        "use allowed\ninterfaces; the directories are mounted with the "
                        "read-only option; etc.), you\nmay safely ignore this warning.\n"
                        "Otherwise, we suggest verifying NFS permissions on the storage system "
                        "to avoid any\npotential I/O errors.",
                        plural.c_str(), addressText.c_str(), systemName.c_str(), partA.c_str(),
                        partB.c_str(), path.c_str());
    return 0;
}

// ---- directory creation through a temporary NFS mount ----

int FilerDirectory::createDirectoryViaNfs(const std::string& path, int32_t uid, int32_t gid,
                                          int32_t perm, bool alreadyCreated, bool& dirCreated) {
    dirCreated = false;
    FD_TRACE(CRBL_VERBOSE_LEVEL,
             "FilerDirectory::createDirectoryViaNfs: Entered path = %s\n uid %d gid %d perm %d",
             path.c_str(), uid, gid, perm);
    Operation* op = getOwnerOperation();
    OsAssistant* os = theOsAssistant();
    if (os == nullptr || m_filerVolSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    const bool shared = sharedOperation(op);

    int status = 0;
    Held<FilerVolume> volume(FilerVolume::acquire(op, status, *m_filerVolSoftPtr));
    if (!volume || status != 0) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    const std::string longName = volume->getLongName();
    const std::string junctionPath = volume->getJunctionPath();

    const std::string mountPoint = mountPointName("/tmp/KVX1_");
    std::string errorText;
    status = os->mkdir(mountPoint, false, errorText);
    if (status != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory", status, CRBL_ADMINERROR_LEVEL, 1879,
                            "Error creating directory %s: Unexpected error from mkdir: %s",
                            mountPoint.c_str(), errorText.c_str());
        return status;
    }
    auto removeMountPoint = [&]() {
        std::string ignored;
        os->rmdir(mountPoint, shared, ignored);
    };

    std::string filerName;
    std::string volPath;
    status = ParseNames::parseFilerName(longName, filerName, volPath);
    if (status != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory", status, CRBL_ADMINERROR_LEVEL, 2892,
                            "Failed to parse the storagesystemvol name: %s", longName.c_str());
        removeMountPoint();
        return status;
    }
    NamedFiler named(op, filerName);
    // The volume goes back once its storage system is held.
    volume.reset();
    if (named.filer == nullptr) {
        removeMountPoint();
        return named.status;
    }
    if (named.filer->getQuillonClassName() == kHolmrack) {
        volPath = junctionPath;
        FD_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerDirectory::createDirectoryViaNfs clustered Cadmos filerVolPath:%s\n",
                 volPath.c_str());
    }
    const std::string device = getFilerName() + ":" + volPath;
    FD_TRACE(CRBL_INFO_LEVEL, "FilerDirectory::createDirectoryViaNfs FilerVolAccessName: %s",
             device.c_str());

    status =
        os->mountFileSystem(mountPoint, device, m_nfsFsType, m_nfsMountOptions, shared, errorText);
    if (status != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory", status, CRBL_ADMINERROR_LEVEL, 1880,
                            "Error mounting temp directory %s: Unexpected error from mount: %s",
                            mountPoint.c_str(), errorText.c_str());
        removeMountPoint();
        return status;
    }

    std::string volumePart;
    std::string rest;
    status = ParseNames::splitVolumePath(path, volumePart, rest);
    std::string newDirectory;
    if (status != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory", status, CRBL_ADMINERROR_LEVEL, 1881,
                            "Error creating directory %s: Error parsing storage system volume "
                            "name %s",
                            path.c_str(), device.c_str());
    } else {
        newDirectory = withoutTrailingSlash(mountPoint) + rest;
        if (!alreadyCreated) {
            status = os->mkdir(newDirectory, true, errorText);
            if (status != 0) {
                if (op != nullptr)
                    op->reportError(getObjectName(), "FilerDirectory", status,
                                    CRBL_ADMINERROR_LEVEL, 1882,
                                    "Error creating directory %s: Unexpected error from mkdir: %s",
                                    newDirectory.c_str(), errorText.c_str());
            } else {
                dirCreated = true;
            }
        } else if (::chown(newDirectory.c_str(), static_cast<uid_t>(uid),
                           static_cast<gid_t>(gid)) != 0) {
            status = CRBL_ERROR_NO_PERMISSION;
            FD_TRACE(CRBL_VERBOSE_LEVEL,
                     "FilerDirectory::createDirectoryViaNfs: chown failed on %s\n",
                     newDirectory.c_str());
        }
        if (status == 0)
            FD_TRACE(CRBL_VERBOSE_LEVEL,
                     "FilerDirectory::createDirectoryViaNfs: %s - made new directory %s temp "
                     "mount point %s\n",
                     getObjectName(), newDirectory.c_str(), mountPoint.c_str());
    }
    std::string ignored;
    if (os->unmountFileSystem(mountPoint, device, shared, ignored) == 0) removeMountPoint();
    return status;
}

int FilerDirectory::createDirectoryViaNfsOnTheMountPoint(const std::string& path,
                                                         bool alreadyCreated, int32_t uid,
                                                         int32_t gid, int32_t perm) {
    FD_TRACE(CRBL_INFO_LEVEL,
             "FilerDirectory::createDirectoryViaNfsOnTheMountPoint: %s : create new dir via QAPI "
             "not supported, do it via NFS: %s\n",
             getObjectName(), path.c_str());
    Operation* op = getOwnerOperation();
    OsAssistant* os = theOsAssistant();
    if (os == nullptr || m_filerVolSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    const bool shared = sharedOperation(op);
    {
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(op, status, *m_filerVolSoftPtr);
        if (volume != nullptr) FilerVolume::release(volume);
        if (volume == nullptr || status != 0) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }

    ErrorReportList saved;
    if (op != nullptr) op->saveErrorReportList(saved);
    bool dirCreated = false;
    int status = createDirectoryViaNfs(path, uid, gid, perm, alreadyCreated, dirCreated);
    if (status == 0) {
        ErrorReport::cleanErrorReportList(saved, "createDirectoryViaNfsOnTheMountPoint");
        FD_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerDirectory::createDirectoryViaNfsOnTheMountPoint: %s - made new directory "
                 "%s\n",
                 getObjectName(), path.c_str());
        return 0;
    }
    // The first attempt's reports never reach the user when the fallback runs.
    if (op != nullptr) {
        op->clearErrorReports();
        op->restoreErrorReportList(saved);
    }

    const std::string mountPoint = mountPointName("/tmp/KVX_");
    std::string errorText;
    status = os->mkdir(mountPoint, false, errorText);
    if (status != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory", status, CRBL_ADMINERROR_LEVEL, 2889,
                            "Error creating directory %s: Unexpected error from mkdir: %s",
                            mountPoint.c_str(), errorText.c_str());
        return status;
    }
    auto removeMountPoint = [&]() {
        std::string ignored;
        os->rmdir(mountPoint, shared, ignored);
    };

    std::string filerName;
    std::string rootPath;
    status = ParseNames::parseFilerName(m_restoreRootDir, filerName, rootPath);
    if (status != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory", status, CRBL_ADMINERROR_LEVEL, 2893,
                            "Failed to parse the rootDirPath: %s", m_restoreRootDir.c_str());
        removeMountPoint();
        return status;
    }
    {
        NamedFiler named(op, filerName);
        if (named.filer == nullptr) {
            removeMountPoint();
            return named.status;
        }
        if (named.filer->getQuillonClassName() == kHolmrack) {
            SoftPointer* rootSp = nullptr;
            status = FilerDirectory::makeCname(op, m_restoreRootDir, rootSp);
            HeldSoftPointer rootSpHeld(rootSp);
            FilerDirectory* root = nullptr;
            if (status == 0 && rootSp != nullptr)
                root = FilerDirectory::acquire(op, status, *rootSp);
            if (status == 0 && rootSp == nullptr) status = CRBL_ERROR_NOT_FOUND;
            if (root != nullptr && status == 0) {
                rootPath = root->getJunctionPathName();
                FD_TRACE(CRBL_VERBOSE_LEVEL,
                         "FilerDirectory::createDirectoryViaNfsOnTheMountPoint clustered Cadmos "
                         "filerVolPath:%s\n",
                         rootPath.c_str());
            } else if (status == 0) {
                status = CRBL_ERROR_NOT_FOUND;
            }
            if (root != nullptr) FilerDirectory::release(root);
            rootSpHeld.reset();
            if (status != 0) {
                removeMountPoint();
                return status;
            }
        }
    }
    const std::string device = getFilerName() + ":" + rootPath;
    FD_TRACE(CRBL_VERBOSE_LEVEL,
             "FilerDirectory::createDirectoryViaNfsOnTheMountPoint rootDirPathAccessName: %s",
             device.c_str());
    status =
        os->mountFileSystem(mountPoint, device, m_nfsFsType, m_nfsMountOptions, shared, errorText);
    if (status != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory", status, CRBL_ADMINERROR_LEVEL, 2890,
                            "Error mounting temp directory %s: Unexpected error from mount: %s",
                            mountPoint.c_str(), errorText.c_str());
        removeMountPoint();
        return status;
    }
    FD_TRACE(CRBL_VERBOSE_LEVEL,
             "FilerDirectory::createDirectoryViaNfsOnTheMountPoint: %s - made and mounted temp "
             "directory %s\n",
             getObjectName(), mountPoint.c_str());

    const std::string objectName = getObjectName();
    std::string relative;
    if (objectName.size() > m_restoreRootDir.size())
        relative = objectName.substr(m_restoreRootDir.size());
    if (relative == "/") relative.clear();
    const std::string newDirectory = withoutTrailingSlash(mountPoint) + relative;
    if (!alreadyCreated) {
        status = os->mkdir(newDirectory, true, errorText);
        if (status != 0 && op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory", status, CRBL_ADMINERROR_LEVEL, 2891,
                            "Error creating directory %s: Unexpected error from mkdir: %s",
                            newDirectory.c_str(), errorText.c_str());
    } else if (::chown(newDirectory.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) ==
               0) {
        m_ownerApplied = true;
        FD_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerDirectory::createDirectoryViaNfsOnTheMountPoint: chown set uid %d and gid "
                 "%d on %s.\n",
                 uid, gid, path.c_str());
    } else {
        m_ownerApplied = false;
        status = CRBL_ERROR_NO_PERMISSION;
        FD_TRACE(CRBL_INFO_LEVEL,
                 "FilerDirectory::createDirectoryViaNfsOnTheMountPoint: chown could not set uid "
                 "%d and gid %d on %s. Please check if proper permissions are given.\n",
                 uid, gid, path.c_str());
    }
    if (status == 0)
        FD_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerDirectory::createDirectoryViaNfsOnTheMountPoint: %s - made new directory "
                 "%s\n",
                 getObjectName(), newDirectory.c_str());
    std::string ignored;
    if (os->unmountFileSystem(mountPoint, m_restoreRootDir, shared, ignored) == 0)
        removeMountPoint();
    return status;
}
