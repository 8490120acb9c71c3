// The steps the checked and the forced removal walks share: the batch decision for the LUNs,
// the LUNs under a host entity, their mapping checks, and taking a host volume or a disk group
// down by disconnecting or deleting it.
#include <list>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/filespec/FileSpecOperationRemovalUtil.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"

// Supplies the pieces a removal is put together from: whether the LUNs go in one batch, which LUNs
// lie under an entity, whether their mapping allows the removal, and the final disconnect or
// delete. getLunsUnder builds the LUN list from copies, so the list can be passed on to the
// mapping check and the printout without the objects it came from. The take-down methods use the
// held object for a disconnect and give it up before a delete.
int FileSpecOperation::lunsRemovedInOneBatch(bool& batch) {
    batch = false;
    StorageInterface& stack = StorageInterface::Instance();
    const std::string vmType = stack.GetVMType();
    std::list<std::string> mpTypes;
    stack.GetAllMPTypes(vmType, mpTypes);
    if (mpTypes.empty()) return 0;
    MpAssistant* mp = nullptr;
    const int status = getMpAssistant(vmType, mp);
    if (status != 0) return status;
    std::string errorText;
    bool has = false;
    // A capability query that fails leaves batch false and is not passed on as an error.
    if (mp->hasCapability(eMpNeedRescanAfterSingleLunRemoval, has, errorText) == 0) batch = has;
    return 0;
}

int FileSpecOperation::getLunsUnder(FileSpec* fileSpec, SoftPointerList& luns,
                                    const char** failedCall) {
    std::list<SoftPointer*> metaDevs;
    int status = fileSpec->getMetaDeviceSoftPtrs(metaDevs);
    if (status != 0) {
        if (failedCall != nullptr) *failedCall = "getMetaDeviceSoftPtrs()";
        return status;
    }
    std::list<SoftPointer*> borrowed;
    status = MetaDevice::getVizizSoftPtrList(this, metaDevs, borrowed);
    if (status != 0) {
        if (failedCall != nullptr) *failedCall = "getVizizSoftPtrList()";
        return status;
    }
    // Copies go into luns because the borrowed entries belong to other objects; a LUN that the
    // list already names is not added again.
    removal::appendCopies(luns, borrowed);
    return 0;
}

int FileSpecOperation::checkLunsMappingForRemoval(const std::list<SoftPointer*>& luns,
                                                  bool disconnect) {
    int status = 0;
    for (SoftPointer* lun : luns) {
        const int rc = checkLunMappingForRemoval(lun, disconnect);
        // The loop does not stop at a failure, so each LUN is tested; codes 0, A, 0, B return B.
        if (rc != 0) status = rc;
    }
    return status;
}

int FileSpecOperation::takeDownHostVolume(Held<HostVolume>& hv, DiskGroup* dg,
                                          const SoftPointer& self, bool nodelete) {
    if (nodelete) return hv->disconnect();
    // The hold is dropped before the delete, so self must not live inside the held object.
    hv.reset();
    return dg->deleteHostVolume(self);
}

int FileSpecOperation::takeDownDiskGroup(Held<DiskGroup>& dg, const SoftPointer& self,
                                         bool nodelete) {
    if (nodelete) return dg->disconnect();
    dg.reset();
    return DiskGroup::deleteDiskGroup(self, this);
}

void FileSpecOperation::printUnderlyingLuns(const std::list<SoftPointer*>& luns) {
    printOutput("\t - LUNs underlying:\n");
    for (const SoftPointer* lun : luns) printOutput("\t\t - " + lun->getName() + "\n");
}
