// File systems made on and removed from a host volume, and the volume's web-service record.
#include <stdlib.h>
#include <string.h>

#include <list>
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "soap/soapH.h"

#define HV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_HOSTVOLUME, __VA_ARGS__)

namespace {

constexpr int kDiskGroupResource = 4;
constexpr int kFileSystemResource = 6;

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    return osAssistants.size() == 1 ? osAssistants.front() : nullptr;
}

bool sharedOperation(Operation* operation) {
    return operation != nullptr && operation->getDeviceType() == 1;
}

// The volume-manager family of a type word: the first of "vxvm", "lvm", "svm" found in it.
int logicalVolumeType(const std::string& vmType) {
    static const char* const kFamilies[] = {"vxvm", "lvm", "svm"};
    for (int i = 0; i < 3; ++i)
        if (vmType.find(kFamilies[i]) != std::string::npos) return i;
    return 3;
}

}  // namespace

int HostVolume::createFileSystem(const std::string& mntPoint, const std::string& options,
                                 const std::string& fsType, bool persistent,
                                 std::string& mountOptions, SoftPointer*& fsSoftPtr) {
    fsSoftPtr = nullptr;
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(op != nullptr);
    OsAssistant* os = theOsAssistant();
    std::string chosenType = fsType;
    FsAssistant* fsAssistant = nullptr;
    if (chosenType.empty())
        FileSystem::getFsAssistantForCreate(chosenType, fsAssistant);
    else
        fsAssistant = FileSystem::getFsAssistant(chosenType);
    CRBL_ASSERT(os != nullptr && fsAssistant != nullptr);
    if (op == nullptr || os == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    if (fsAssistant == nullptr) return op->checkFsAssistant(nullptr);
    const std::string longName = getObjectName();

    m_translated = false;
    if (translate() != 0) {
        op->reportError(longName, "HostVolume", CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL,
                        1326, "Error creating file system %s: Couldn't translate host volume ",
                        mntPoint.c_str());
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    SoftPointer* existing = nullptr;
    int status = getFileSystem(existing);
    if (status != 0) return status;
    if (existing != nullptr) {
        op->reportError(longName, "HostVolume", CRBL_ERROR_EALREADY, CRBL_ADMINERROR_LEVEL, 1327,
                        "Error creating file system %s: Host Volume, %s, already associated "
                        "with a file system",
                        mntPoint.c_str(), getShortFullName().c_str());
        return CRBL_ERROR_EALREADY;
    }

    std::string mountEntryDevice;
    std::string storedMountPoint;
    SoftPointer* madeSoftPtr = nullptr;
    FileSystem* made = nullptr;
    status = FileSystem::createFileSystem(mntPoint, options, chosenType, persistent, mountOptions,
                                          longName, mountEntryDevice, os, fsAssistant, op, false,
                                          storedMountPoint, madeSoftPtr, made);
    // The caller gets the soft pointer only once the host volume translates with it.
    HeldSoftPointer createdSoftPtr(madeSoftPtr);
    Held<FileSystem> fileSystem(made);
    // The create step leaves nothing behind on failure (its outputs stay null).
    if (status != 0) return status;

    m_translated = false;
    if (fileSystem) fileSystem->m_translated = false;
    if (translate() != 0) {
        op->reportError(longName, "HostVolume", CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL,
                        1338, "Error creating file system %s: Couldn't translate host volume ",
                        mntPoint.c_str());
        // Undo, whatever the undo's own steps answer. The directory goes only when empty (the
        // assistant refuses otherwise), so a file system the unmount could not take keeps its
        // data.
        const bool shared = sharedOperation(op);
        std::string ignored;
        os->unmountFileSystem(mntPoint, longName, shared, ignored);
        if (fileSystem && fileSystem->m_hasMountEntry)
            os->destroyMountEntry(storedMountPoint, mountEntryDevice, shared, ignored);
        os->rmdir(mntPoint, shared, ignored);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    fsSoftPtr = createdSoftPtr.take();
    HV_TRACE(CRBL_INFO_LEVEL, "HostVolume::createFileSystem: %s on %s\n", mntPoint.c_str(),
             longName.c_str());
    return 0;
}

int HostVolume::deleteFileSystem(const SoftPointer& fsSoftPtr) {
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(op != nullptr);
    OsAssistant* os = theOsAssistant();
    if (op == nullptr || os == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    const std::string longName = getObjectName();
    const std::string fsName = fsSoftPtr.getName();
    auto report = [&](int code, int severity, int msg, const std::string& text) {
        op->reportError(longName, "HostVolume", code, severity, msg, "%s", text.c_str());
    };

    m_translated = false;
    if (translate_up() != 0) {
        report(CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1339,
               "Error deleting file system " + fsName + ": Couldn't translate host volume ");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    SoftPointer* onVolume = nullptr;
    int status = getFileSystem(onVolume);
    if (status != 0) return status;
    const std::string notAssociated = "Error destroying file system " + fsName + ": Host Volume, " +
                                      getShortFullName() + ", not associated with file system";
    if (onVolume == nullptr) {
        report(CRBL_ERROR_NOT_FOUND, CRBL_FATALERROR_LEVEL, 1340, notAssociated);
        return CRBL_ERROR_NOT_FOUND;
    }
    if (onVolume->getName() != fsName) {
        report(CRBL_ERROR_NOT_FOUND, CRBL_FATALERROR_LEVEL, 1341, notAssociated);
        return CRBL_ERROR_NOT_FOUND;
    }

    FileSystem* fs = FileSystem::acquire(op, status, fsSoftPtr);
    if (fs == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    int result = 0;
    const std::string mountPoint = fs->getObjectName() ? fs->getObjectName() : fsName;
    const bool shared = sharedOperation(op);
    std::string errorText;
    if (!fs->exists()) {
        report(CRBL_ERROR_NO_MATCH, CRBL_COMMANDERROR_LEVEL, 1342,
               "Error destroying file system " + fsName + ": File system not mounted");
        result = CRBL_ERROR_NO_MATCH;
    } else if (fs->getRefCount() != 1) {
        report(CRBL_ERROR_OBJECT_BUSY, CRBL_FATALERROR_LEVEL, 1343,
               "Error destroying file system " + mountPoint +
                   ": File System currently in use by Kelvane");
        result = CRBL_ERROR_OBJECT_BUSY;
    } else if (os->unmountFileSystem(mountPoint, longName, shared, errorText) != 0) {
        report(CRBL_ERROR_BUSY, CRBL_ADMINERROR_LEVEL, 1344,
               "Error destroying file system " + mountPoint +
                   ": Error unmount file system: " + errorText);
        result = CRBL_ERROR_BUSY;
    } else if (os->destroyMountEntry(mountPoint, longName, shared, errorText) != 0) {
        report(CRBL_ERROR_INTERNAL_ERROR, CRBL_ADMINERROR_LEVEL, 1345,
               "Error destroying file system " + mountPoint +
                   ": Error removing permanent entry in system mount table file: " + errorText);
        result = CRBL_ERROR_INTERNAL_ERROR;
    } else if (os->rmdir(mountPoint, shared, errorText) != 0) {
        report(CRBL_ERROR_INTERNAL_ERROR, CRBL_ADMINERROR_LEVEL, 1346,
               "Error destroying file system " + mountPoint +
                   ": Error removing mount point: " + errorText);
        result = CRBL_ERROR_INTERNAL_ERROR;
    } else {
        m_fsSoftPtr.reset();
    }
    FileSystem::release(fs);
    return result;
}

namespace {

void freeResource(KVCommon__KVStorageResource*& resource) {
    if (resource == nullptr) return;
    free(resource->ResourceName);
    delete resource;
    resource = nullptr;
}

}  // namespace

void HostVolume::freeKVHostVolumeInfo(KVCommon__KVHostVolume& record) {
    if (record.soap != nullptr) return;  // the request context frees it
    free(record.Name);
    record.Name = nullptr;
    if (KVCommon__HostVolumeParams* params = record.Parameters) {
        free(params->Name);
        if (params->VolumeType != nullptr) {
            delete params->VolumeType->Type;
            delete params->VolumeType->LogicalVolume;
            delete params->VolumeType;
        }
        delete params->Shared;
        delete params;
        record.Parameters = nullptr;
    }
    freeResource(record.DiskGroup);
    freeResource(record.FileSystem);
}

int HostVolume::get_KVHostVolume_Info(KVCommon__KVHostVolume* record) {
    CRBL_ASSERT(record != nullptr);
    if (record == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    Operation* op = getOwnerOperation();
    struct soap* soap = record->soap;
    record->Name = soaprecord::text(soap, getObjectName());
    auto* params = soap_new_KVCommon__HostVolumeParams(soap);
    if (params == nullptr) return CRBL_ERROR_NO_MEMORY;
    // Attached at once, so that freeKVHostVolumeInfo also takes a partly filled record.
    record->Parameters = params;
    params->Name = soaprecord::text(soap, getShortName().c_str());
    params->VolumeType = soap_new_KVCommon__VolumeType(soap);
    if (params->VolumeType == nullptr) return CRBL_ERROR_NO_MEMORY;
    params->VolumeType->LogicalVolume = soap_new_KVCommon__LogicalVolumeType(soap);
    if (params->VolumeType->LogicalVolume == nullptr) return CRBL_ERROR_NO_MEMORY;
    params->VolumeType->LogicalVolume->VolumeManager = logicalVolumeType(m_vmType);

    auto* dgResource = soap_new_KVCommon__KVStorageResource(soap);
    if (dgResource == nullptr) return CRBL_ERROR_NO_MEMORY;
    record->DiskGroup = dgResource;
    SoftPointer* dgSoftPtr = nullptr;
    int status = getDiskGroupSoftPtr(dgSoftPtr);
    HeldSoftPointer dgSoftPtrHeld(dgSoftPtr);
    if (status != 0) return status;
    if (dgSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    dgResource->ResourceType = kDiskGroupResource;
    dgResource->ResourceName = soaprecord::text(soap, dgSoftPtr->getName().c_str());
    // The operation releases the disk group at its end.
    DiskGroup* dg = DiskGroup::acquire(op, status, *dgSoftPtr);
    if (dg == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    if (soap == nullptr) free(record->Name);
    record->Name = soaprecord::text(soap, (dg->getDgName() + "/" + getShortName()).c_str());
    bool shared = false;
    status = dg->isShared(shared);
    if (status != 0) return status;
    params->Shared = soaprecord::value(soap, shared);

    SoftPointer* fsSoftPtr = nullptr;
    status = getFileSystem(fsSoftPtr);
    if (status == 0 && fsSoftPtr != nullptr) {
        auto* fsResource = soap_new_KVCommon__KVStorageResource(soap);
        if (fsResource == nullptr) return CRBL_ERROR_NO_MEMORY;
        fsResource->ResourceType = kFileSystemResource;
        fsResource->ResourceName = soaprecord::text(soap, fsSoftPtr->getName().c_str());
        record->FileSystem = fsResource;
    }
    HV_TRACE(CRBL_VERBOSE_LEVEL, "HostVolume::get_KVHostVolume_Info: %s ret:%d\n", record->Name,
             status);
    return status;
}
