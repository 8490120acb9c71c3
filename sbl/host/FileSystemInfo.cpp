// The web-service record of a file system.
#include <string.h>
#include <strings.h>

#include <new>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/FileSystemInternal.h"
#include "soap/soapH.h"

namespace {

// The record's file-system type: the index in this table, 7 for any other type.
int fileSystemTypeIndex(const std::string& fsType) {
    // The position in the table is the value sent in the record, so a new type may only go at the
    // end, and the loop bound and the fallback 7 must then change with it. Case is ignored: "EXT4"
    // gives 6, "jfs2" gives 2 and "xfs" gives 7.
    static const char* const kTypes[] = {"ntfs", "jfs", "jfs2", "vxfs", "ext3", "ufs", "ext4"};
    for (int i = 0; i < 7; ++i)
        if (strcasecmp(fsType.c_str(), kTypes[i]) == 0) return i;
    return 7;
}

// Allocates from the soap context, which owns the result, so callers never delete it. On null they
// leave the parent out and keep their return code.
KVCommon__KVStorageResource* newResource(struct soap* soap, int type, const std::string& name) {
    KVCommon__KVStorageResource* resource = soap_new_KVCommon__KVStorageResource(soap);
    if (resource == nullptr) return nullptr;
    resource->ResourceType = type;
    resource->ResourceName = soaprecord::text(soap, name.c_str());
    return resource;
}

}  // namespace

// Fills the record step by step, so an early return leaves the fields set so far in place; the
// name comes first and is there even when the mount query fails.
int FileSystem::get_KVFileSystem_Info(KVCommon__KVFileSystem* record) {
    CRBL_ASSERT(NULL != record);
    if (record == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    Operation* operation = getOwnerOperation();
    const std::string mountPoint = fsys::str(getObjectName());
    // Everything hung on the record comes from the record's own context and so shares its
    // lifetime.
    struct soap* soap = record->soap;
    record->Name = soaprecord::text(soap, mountPoint.c_str());

    OsAssistant* os = fsys::theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    std::string fsType, options, errorText;
    int ret = os->getFileSystemMountOptions(mountPoint, fsys::sharedOperation(operation), fsType,
                                            options, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_INFO_LEVEL,
                   "FileSystem::get_KVFileSystem_Info: %s getFileSystemMountOptions failed %d: "
                   "%s\n",
                   mountPoint.c_str(), ret, errorText.c_str());
        return ret;
    }
    // Empty options leave the member as the caller had it.
    if (!options.empty()) record->MountOptions = soaprecord::text(soap, options.c_str());
    // An array already present is reused and the name appended to it. Failing to allocate this one
    // is tolerated, whereas a missing ParentResources array ends the call with kNoMemory.
    if (record->Names == nullptr) record->Names = soap_new_KVCommon__ArrayOfName(soap);
    if (record->Names != nullptr)
        record->Names->Name.push_back(soaprecord::text(soap, mountPoint.c_str()));
    // An unknown type stays unset; 7 is sent only for a type that was read but is not in the
    // table.
    if (!fsType.empty())
        record->FileSystemType = soaprecord::value(soap, fileSystemTypeIndex(fsType));
    if (record->ParentResources == nullptr)
        record->ParentResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    if (record->ParentResources == nullptr) return fsys::kNoMemory;

    // The parent follows what the file system lies on, whoever asks: a query sets no nolvm
    // flag, yet a file system made straight on a LUN has its device, not a host volume, below.
    bool onHostVolume = false;
    ret = isVolMgr(onHostVolume);
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::get_KVFileSystem_Info: %s translate failed %d\n",
                   mountPoint.c_str(), ret);
        return ret;
    }
    // Both conditions matter: without a device pointer the host-volume branch runs even if
    // isVolMgr said no.
    if (!onHostVolume && m_physDevSoftPtr != nullptr) {
        std::list<SoftPointer*> devices;
        // Only the first device becomes a parent, with resource type 0; the other branch uses 5.
        ret = getPhysicalDeviceSoftPtrs(devices);
        if (ret != 0) {
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "FileSystem::get_KVFileSystem_Info: getPhysicalDeviceSoftPtrs failed %d\n",
                       ret);
        } else if (devices.empty()) {
            FSYS_TRACE(CRBL_INFO_LEVEL,
                       "FileSystem::get_KVFileSystem_Info: physical device is empty\n");
            ret = CRBL_ERROR_NOT_FOUND;
        } else if (KVCommon__KVStorageResource* r =
                       newResource(soap, 0, devices.front()->getName())) {
            record->ParentResources->KVStorageResource.push_back(r);
        }
    } else {
        std::list<SoftPointer*> hostVolumes;
        ret = getHostVolumeSoftPtrs(hostVolumes);
        // Turning an empty list into an error also keeps front() below from being called on it.
        if (ret == 0 && hostVolumes.empty()) {
            FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::get_KVFileSystem_Info: hvolSps is empty\n");
            ret = CRBL_ERROR_NOT_FOUND;
        }
        if (ret == 0) {
            if (KVCommon__KVStorageResource* r =
                    newResource(soap, 5, hostVolumes.front()->getName()))
                record->ParentResources->KVStorageResource.push_back(r);
            SoftPointer* dgSoftPtr = nullptr;
            ret = getDiskGroupSoftPtr(dgSoftPtr);
            HeldSoftPointer dgSoftPtrHeld(dgSoftPtr);
            // Success with no disk group is accepted: Shared keeps its earlier value and the
            // result stays 0.
            if (ret == 0 && dgSoftPtr != nullptr) {
                int status = 0;
                DiskGroup* dg = DiskGroup::acquire(operation, status, *dgSoftPtr);
                if (dg == nullptr) {
                    // A null group with status 0 must still yield an error, or the caller would
                    // take Shared as filled in.
                    ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
                } else {
                    bool shared = false;
                    ret = dg->isShared(shared);
                    if (ret != 0)
                        FSYS_TRACE(CRBL_FATALERROR_LEVEL,
                                   "FileSystem::get_KVFileSystem_Info: Unable to determine if dg "
                                   "of FileSystem %s is shared or dedicated.",
                                   mountPoint.c_str());
                    else
                        record->Shared = shared;
                    // Pairs with acquire above and is reached whether or not isShared succeeded.
                    DiskGroup::release(dg);
                }
            }
        }
    }
    FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::get_KVFileSystem_Info: ret:%d", ret);
    // A disk group failure is returned although the host volume may already be listed as parent.
    return ret;
}
