// Bringing a dataset's disk-group member records up to date before a backup: a disk group may
// have gained or lost LUNs or host volumes since it was added, so each disk-group record whose
// volume-manager and file-system flavours this host has is rebuilt by adding the disk group
// again. Records of raw and NFS file systems and of LUNs are left alone.
#include <algorithm>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "soap/soapH.h"

std::list<DatasetOperation::RefreshTarget> DatasetOperation::refreshTargets(
    const std::list<OwmMetadataField>& metadata, const std::list<std::string>& vmFlavours,
    const std::list<std::string>& fsFlavours) {
    std::list<RefreshTarget> targets;
    auto known = [](const std::list<std::string>& flavours, const std::string& type) {
        return std::find(flavours.begin(), flavours.end(), type) != flavours.end();
    };
    for (const OwmMetadataField& f : metadata) {
        if (!DSMetadataParser::isMemberField(f.name)) continue;
        RefreshTarget t;
        DSMetadataParser::getFirstTagValue(f.value, DSMetadataParser::kVmTypeOpen,
                                           DSMetadataParser::kVmTypeClose, t.vmType);
        DSMetadataParser::getFirstTagValue(f.value, DSMetadataParser::kFsTypeOpen,
                                           DSMetadataParser::kFsTypeClose, t.fsType);
        const bool vmFound = known(vmFlavours, t.vmType);
        const bool fsFound = known(fsFlavours, t.fsType);
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::refreshDatasetMetadata() vm type %s, fs type %s, vmfound = "
                 "%d, fsfound = %d",
                 t.vmType.c_str(), t.fsType.c_str(), vmFound, fsFound);
        if (!vmFound || !fsFound) continue;
        DSMetadataParser::getFirstTagValue(f.value, DSMetadataParser::kDgOpen,
                                           DSMetadataParser::kDgClose, t.diskGroup);
        const size_t slash = t.diskGroup.rfind('/');
        if (slash != std::string::npos) t.diskGroup.erase(0, slash + 1);
        if (t.diskGroup.empty()) continue;
        targets.push_back(t);
    }
    return targets;
}

int DatasetOperation::refreshDatasetMetadata(const std::string& datasetName, bool continueOnError) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::refreshDatasetMetadata() starting.");
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::refreshDatasetMetadata(). dataset name is %s.",
             datasetName.c_str());
    StorageInterface& stack = StorageInterface::Instance();
    const std::string savedVm = stack.GetVMType();
    const std::string savedFs = stack.GetFSType();
    if (isNfsOnly()) {
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::refreshDatasetMetadata() Allow only NFS operation.");
        return 0;
    }
    std::list<OwmMetadataField> metadata;
    int ret = getDSMetadata(datasetName, metadata);
    if (ret != 0) return ret;
    std::list<std::string> vmFlavours, fsFlavours;
    for (VmAssistant* a : VmAssistant::getAssistants()) vmFlavours.push_back(a->getName());
    for (FsAssistant* a : FsAssistant::getAssistants()) fsFlavours.push_back(a->getName());

    for (const RefreshTarget& t : refreshTargets(metadata, vmFlavours, fsFlavours)) {
        // The disk group is looked up and recorded with its own member's types.
        stack.SetVMType(t.vmType);
        stack.SetFSType(t.fsType);
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::refreshDatasetMetadata() update dgName = %s",
                 t.diskGroup.c_str());
        KVCommon__KVStorageResource resource;
        resource.ResourceType = DSMetadataParser::kDiskGroup;
        std::string name = t.diskGroup;
        resource.ResourceName = &name[0];
        KVCommon__ArrayOfKVStorageResource members;
        members.KVStorageResource.push_back(&resource);
        const int status = add_members(datasetName, &members);
        if (status != 0 && !continueOnError) {
            stack.SetVMType(savedVm);
            stack.SetFSType(savedFs);
            return status;
        }
    }
    stack.SetVMType(savedVm);
    stack.SetFSType(savedFs);
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::refreshDatasetMetadata() done. ret = %d", 0);
    return 0;
}
