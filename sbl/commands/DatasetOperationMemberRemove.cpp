// Taking host entities out of a protection dataset (command type 84): the member records that
// describe the access points are dropped, the storage members (qtrees, or a volume's data
// outside all qtrees) that no remaining record needs leave the dataset, and the shortened
// metadata is written, all in one edit. Storage a remaining member still uses stays. Nothing
// on the storage systems or the host changes.
#include <set>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/command_info.h"
#include "soap/soapH.h"

using dsframe::textOf;

namespace {

constexpr int kNoDataset = 2461;
constexpr int kNoAccessPoints = 2462;
constexpr int kNotPresent = 2469;

// The flavour of the first registered assistant whose type is the option.
template <class Assistant>
bool flavourOfType(const std::string& type, std::string& flavour) {
    for (Assistant* a : Assistant::getAssistants()) {
        std::string t;
        if (a->getType(t) == 0 && t == type) {
            flavour = a->getName();
            return true;
        }
    }
    return false;
}

}  // namespace

MemberEditPlan DatasetOperation::planMemberRemoval(
    const std::list<OwmMetadataField>& metadata,
    const std::list<std::pair<int, std::string>>& points, const std::string& vmFlavour,
    const std::string& fsFlavour, const std::string& datasetName) {
    MemberEditPlan plan;
    std::list<OwmMetadataField> kept;
    std::list<DSMetadataRecord> members;
    for (const OwmMetadataField& f : metadata) {
        if (DSMetadataParser::isMemberField(f.name))
            members.emplace_back(f.value);
        else
            kept.push_back(f);
    }
    std::set<DSMetadataRecord> removal;
    std::string notPresent;
    for (const auto& [type, name] : points) {
        bool selected = false;
        for (const DSMetadataRecord& r : members) {
            if (!DSMetadataParser::containsResource(r.text, type, name, vmFlavour)) continue;
            if (!DSMetadataParser::isMemberWithoutLuns(r.text) || r.text.empty()) {
                std::vector<std::string> fileSystems;
                DSMetadataParser::getFileSystemNames(r.text, fileSystems);
                std::string recorded;
                DSMetadataParser::getFirstTagValue(r.text, DSMetadataParser::kFsTypeOpen,
                                                   DSMetadataParser::kFsTypeClose, recorded);
                if (!fileSystems.empty() && !fsFlavour.empty() && recorded != fsFlavour) continue;
                if (type == DSMetadataParser::kStorageDirectory) continue;
            }
            removal.insert(r);
            selected = true;
        }
        if (!selected) notPresent += name + " ";
    }
    if (!notPresent.empty()) {
        plan.status = CRBL_ERROR_DATASET_OPERATION;
        plan.messageNumber = kNotPresent;
        plan.report =
            "The access points: " + notPresent + " not present in the dataset " + datasetName + ".";
        return plan;
    }
    members.remove_if([&](const DSMetadataRecord& r) { return removal.count(r) != 0; });

    std::set<std::string> needed, removed;
    auto collect = [&](const DSMetadataRecord& r, std::set<std::string>& objects, int number) {
        const int status = DSMetadataParser::getProtectionObject(r.text, objects);
        if (status == 0) return true;
        DS_TRACE(CRBL_INFO_LEVEL,
                 "DatasetOperation::remove_members() Error parsing the metadata %s.",
                 DSMetadataParser::memberText(r).c_str());
        plan.status = status;
        plan.messageNumber = number;
        plan.report = "Internal Error.";
        return false;
    };
    for (const DSMetadataRecord& r : members)
        if (!collect(r, needed, 2773)) return plan;
    for (const DSMetadataRecord& r : removal)
        if (!collect(r, removed, 2774)) return plan;
    DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::remove_members(): Existing Qtree List Size %d.",
             static_cast<int>(needed.size()));
    DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::remove_members(): Remove Qtree List Size %d.",
             static_cast<int>(removed.size()));
    for (const std::string& o : removed) {
        if (needed.count(o) != 0) {
            DS_TRACE(CRBL_INFO_LEVEL,
                     "DatasetOperation::remove_members(): qtree %s present in existing qtree",
                     o.c_str());
            continue;
        }
        DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::remove_members(): qtree %s would be removed",
                 o.c_str());
        plan.toRemove.push_back(memberServerName(o));
    }
    plan.metadata = kept;
    int index = 0;
    for (const DSMetadataRecord& r : members)
        plan.metadata.push_back(
            {std::string(DSMetadataParser::kMemberFieldMark) + ":" + std::to_string(index++),
             DSMetadataParser::memberText(r)});
    return plan;
}

int DatasetOperation::dataset_remove_members(void* request, void*, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_remove_members() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetMemberRemove*>(request);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    auto finish = [this](int ret) {
        if (ret != 0) apiUpdateErrorReport(getCmdType());
        return ret;
    };
    if (req == nullptr || req->DatasetName == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, kNoDataset, "Dataset name is not defined.");
        return finish(CRBL_ERROR_DATASET_OPERATION);
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_remove_members() datasetName = %s",
             name.c_str());
    int ret = checkDatasetRbac(RbacResource{name, "OWM.DataSet.Write", kRbacTypeDataset});
    if (ret != 0) return finish(ret);
    if (req->StorageResources == nullptr || req->StorageResources->KVStorageResource.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, kNoAccessPoints,
                      "Access points are not sepcified.");
        return finish(CRBL_ERROR_DATASET_OPERATION);
    }
    std::list<OwmMetadataField> metadata;
    if ((ret = getDSMetadata(name, metadata)) != 0) return finish(ret);

    // The options' flavours: a type the storage stack does not know, or one no assistant of
    // this host serves, ends the command before anything changes.
    const std::string vmType = cmdInfo != nullptr ? textOf(cmdInfo->vmtype) : std::string();
    const std::string fsType = cmdInfo != nullptr ? textOf(cmdInfo->fstype) : std::string();
    std::string vmFlavour, fsFlavour;
    StorageInterface& stack = StorageInterface::Instance();
    auto refuse = [this](int number, const char* format, const std::string& type) {
        reportError("DatasetOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, number,
                    format, type.c_str());
        return CRBL_ERROR_NOT_FOUND;
    };
    if (!vmType.empty()) {
        if (!stack.ValidateType(vmType, StorageInterface::TYPE_VOLUME_MANAGER))
            return finish(refuse(2465, "Could not identify the volume manager type: %s.", vmType));
        if (!flavourOfType<VmAssistant>(vmType, vmFlavour))
            return finish(
                refuse(2466, "Volume manager %s not loaded or initialized on the host.", vmType));
    }
    if (!fsType.empty()) {
        if (!stack.ValidateType(fsType, StorageInterface::TYPE_FILE_SYSTEM))
            return finish(refuse(2467, "Could not identify the file system type: %s.", fsType));
        if (!flavourOfType<FsAssistant>(fsType, fsFlavour))
            return finish(
                refuse(2468, "File system %s not loaded or initialized on the host.", fsType));
    }
    std::list<std::pair<int, std::string>> points;
    for (const KVCommon__KVStorageResource* r : req->StorageResources->KVStorageResource)
        if (r != nullptr) points.emplace_back(r->ResourceType, textOf(r->ResourceName));

    const MemberEditPlan plan = planMemberRemoval(metadata, points, vmFlavour, fsFlavour, name);
    if (plan.status != 0) {
        reportDataset(plan.status, plan.messageNumber, plan.report);
        return finish(plan.status);
    }
    return finish(saveMemberEdit(name, plan, false));
}
