// The renames of storage systems and storage volumes in a dataset's member metadata: the
// command-line commands changehostname and changevolumename. When a storage system gets a new
// name, or a storage volume moves, the member texts still name the old ones; these commands
// rewrite the texts and save the whole metadata back in one edit of the dataset. The dataset's
// storage members on the management server are not touched.
#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/OWMDataset.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/RbacResource.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmDatasetCalls.h"
#include "sbl/owm/OwmDatasetRecords.h"

#define DS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

// What differs between the host-name and the volume-name change: the texts and message
// numbers of their reports.
struct MetadataRenameKind {
    bool volume;
    const char* method;
    const char* saveFailedTrace;
    const char* nothingToChange;
    int noDataset, noOldName, noNewName, notFound, saveFailed, readFailed, notNamed;
};

namespace {

constexpr const char* kObject = "DatasetOperation";
constexpr const char* kClass = "???";
constexpr const char* kWriteCapability = "OWM.DataSet.Write";

const MetadataRenameKind kHostRename = {
    false,
    "DatasetOperation::dataset_changehostname",
    "DatasetOperation::change_hostname QAPI execution qapi_dataset_modify failed. %s",
    "Could not find host %s in dataset %s metadata",
    9714,
    9715,
    9716,
    9717,
    9718,
    9719,
    9720};

const MetadataRenameKind kVolumeRename = {
    true,
    "DatasetOperation::dataset_changevolumename",
    "DatasetOperation::dataset_changevolumename QAPI execution qapi_dataset_modify failed. %s",
    "Could not find volume %s in dataset %s metadata",
    9747,
    9748,
    9749,
    9752,
    9753,
    9754,
    9755};
constexpr int kOldNameFormat = 9750;
constexpr int kNewNameFormat = 9751;

// A storage volume path <system>:/vol/<volume> with nothing below the volume. The split does
// not compare the "/vol/" it skips, so it is checked here: a path of another form would be
// written into every member text it replaced.
bool isVolumePath(const std::string& name) {
    std::string system;
    std::string volume;
    if (ParseNames::splitFilerVolume(name, system, volume) != 0) return false;
    return name.compare(system.size(), 6, ":/vol/") == 0 && !volume.empty() &&
           volume.find('/') == std::string::npos;
}

}  // namespace

bool DatasetOperation::renameInMemberFields(std::list<OwmMetadataField>& fields, bool volume,
                                            const std::string& oldName,
                                            const std::string& newName) {
    const char* method = volume ? kVolumeRename.method : kHostRename.method;
    bool changed = false;
    for (OwmMetadataField& field : fields) {
        DS_TRACE(CRBL_INFO_LEVEL, "%s: field name %s\n", method, field.name.c_str());
        if (!DSMetadataParser::isMemberField(field.name)) continue;
        DSMetadataRecord record(field.value);
        std::vector<std::string> candidates;
        if (volume)
            DSMetadataParser::getVolumeNames(record.text, candidates);
        else
            DSMetadataParser::getStorageSystemNames(record.text, candidates);
        for (const std::string& candidate : candidates) {
            DS_TRACE(CRBL_INFO_LEVEL, "%s: candidate %s\n", method, candidate.c_str());
            if (candidate != oldName) continue;
            // One replacement covers every occurrence in the text; a later equal candidate
            // (volume names keep duplicates) then finds nothing left to change.
            if (volume)
                DSMetadataParser::updateVolumeName(record.text, oldName, newName, changed);
            else
                DSMetadataParser::updateHostName(record.text, oldName, newName, changed);
        }
        field.value = DSMetadataParser::memberText(record);
    }
    return changed;
}

bool DatasetOperation::listDatasetMetadata(const std::string& name,
                                           std::list<OwmMetadataField>& fields) {
    int32_t records = 0;
    std::string tag;
    const bool includeMetadata = true;
    m_owmDataset->qapi_dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr, nullptr,
                                                    &includeMetadata, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr);
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::listDatasetMetadata: records %d\n", records);
    bool found = false;
    if (records == 1) {
        std::list<OwmDatasetInfo> datasets;
        int32_t returned = 0;
        m_owmDataset->qapi_dataset_list_info_iter_next(1, tag, datasets, returned);
        for (const OwmDatasetInfo& dataset : datasets) {
            // Dataset names differ by case on the server: only the byte-equal one is this one.
            if (dataset.datasetName == name) {
                fields = dataset.metadata;
                found = true;
                break;
            }
        }
    }
    m_owmDataset->qapi_dataset_list_info_iter_end(tag);
    return found;
}

int DatasetOperation::renameInDatasetMetadata(const MetadataRenameKind& kind,
                                              const std::string& datasetName,
                                              const std::string& oldName,
                                              const std::string& newName) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "%s: starting.\n", kind.method);
    DS_TRACE(CRBL_INFO_LEVEL, "%s: dataset %s oldname %s newname %s\n", kind.method,
             datasetName.c_str(), oldName.c_str(), newName.c_str());
    auto refuse = [this](int messageNumber, const char* text) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, messageNumber, text);
        return CRBL_ERROR_DATASET_OPERATION;
    };
    if (datasetName.empty()) return refuse(kind.noDataset, "dataset name is not specified");
    if (oldName.empty()) return refuse(kind.noOldName, "oldname is not specified");
    if (newName.empty()) return refuse(kind.noNewName, "newname is not specified");
    if (kind.volume && !isVolumePath(oldName))
        return refuse(kOldNameFormat, "oldname is not of format storagesystemX:/vol/volX");
    if (kind.volume && !isVolumePath(newName))
        return refuse(kNewNameFormat, "newname is not of format storagesystemY:/vol/volY");

    RbacResource access;
    access.name = datasetName;
    access.capability = kWriteCapability;
    access.type = kRbacTypeDataset;
    int ret = checkDatasetRbac(access);
    if (ret != 0) return ret;

    if (m_owmDataset == nullptr && (ret = setupConnection()) != 0) return ret;
    std::list<OwmMetadataField> fields;
    bool found = false;
    bool readFailed = false;
    try {
        found = listDatasetMetadata(datasetName, fields);
    } catch (_tagKVXException& e) {
        reportDataset(e.status, kind.readFailed, e.message);
        readFailed = true;
    }
    if (!found && !readFailed) {
        reportError(kObject, kClass, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    kind.notFound, "Could not find dataset %s.", datasetName.c_str());
        return CRBL_ERROR_DATASET_OPERATION;
    }
    DS_TRACE(CRBL_INFO_LEVEL, "%s: %zu fields\n", kind.method, fields.size());

    // After a failed read nothing is rewritten: the command ends as when no text named the
    // old name.
    const bool changed = !readFailed && renameInMemberFields(fields, kind.volume, oldName, newName);
    if (changed) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL, "%s updated\n", kind.method);
        try {
            int32_t lockId = -1;
            m_owmDataset->qapi_dataset_edit_begin(datasetName, lockId, false);
            setEditLockId(lockId);
            m_owmDataset->qapi_dataset_modify(lockId, nullptr, nullptr, &fields, nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
            m_owmDataset->qapi_dataset_edit_commit(lockId, false, nullptr);
            resetEditLockId(datasetName, false);
        } catch (_tagKVXException& e) {
            try {
                resetEditLockId(datasetName, true);
            } catch (_tagKVXException&) {
                // The edit could not be rolled back; the save's failure is what the user needs.
            }
            DS_TRACE(CRBL_ADMINERROR_LEVEL, kind.saveFailedTrace, e.message.c_str());
            reportDataset(e.status, kind.saveFailed, e.message);
            DS_TRACE(CRBL_VERBOSE_LEVEL, "%s: exit ret = %d\n", kind.method, e.status);
            return e.status;
        }
    }
    if (!changed) {
        reportError(kObject, kClass, CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, kind.notNamed,
                    kind.nothingToChange, oldName.c_str(), datasetName.c_str());
        ret = CRBL_ERROR_NOT_FOUND;
    } else {
        printOutput("The operation completed successfully.\n");
        ret = CRBL_SUCCESS;
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "%s: exit ret = %d\n", kind.method, ret);
    return ret;
}

int DatasetOperation::dataset_changehostname(const std::string& datasetName,
                                             const std::string& oldName,
                                             const std::string& newName) {
    return renameInDatasetMetadata(kHostRename, datasetName, oldName, newName);
}

int DatasetOperation::dataset_changevolumename(const std::string& datasetName,
                                               const std::string& oldName,
                                               const std::string& newName) {
    return renameInDatasetMetadata(kVolumeRename, datasetName, oldName, newName);
}
