// The restore of a dataset backup to new paths (command type 74): the parameters become restore
// units, and each unit is connected by the daemon's own internal snapshot connect over a
// loopback call, which takes the data from the backup. Units run one after the other, or one
// thread each when parallel dataset restores are enabled; the mappings of every unit that
// connected are the job's result.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetLoopback.h"
#include "sbl/commands/DatasetNewPathRecords.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/ScaleableExecutionPort.h"
#include "sbl/core/daemon_transport.h"
#include "soap/soapH.h"

namespace {

const int kFailed = CRBL_ERROR_DATASET_OPERATION;

const char* firstSourceOf(const UniqueRestoreNewPathParam& param) {
    return param.srcAccessPointNames.empty() ? "" : param.srcAccessPointNames[0].c_str();
}

int resourceTypeOf(const std::string& typeName) {
    if (typeName == restoretype::kFileSystem || typeName == restoretype::kFilerVolume) return 6;
    if (typeName == restoretype::kHostVolume) return 5;
    if (typeName == restoretype::kDiskGroup) return 4;
    return 12;
}

KVCommon__KVStorageResource* resourceOf(struct soap* soap, int type, const std::string& name) {
    KVCommon__KVStorageResource* resource = soap_new_KVCommon__KVStorageResource(soap);
    if (resource == nullptr) return nullptr;
    resource->ResourceType = type;
    resource->ResourceName = soap_strdup(soap, name.c_str());
    return resource;
}

template <class T>
T* valueIn(struct soap* soap, T value) {
    T* slot = static_cast<T*>(soap_malloc(soap, sizeof(T)));
    if (slot != nullptr) *slot = value;
    return slot;
}

}  // namespace

int DatasetOperation::callNewPathConnect(struct soap* soap, const std::string& endpoint,
                                         _KVXCLI__KVXInternalKVSnapshotConnect* request,
                                         _KVSnapshotV11__KVSnapshotConnectResponse& answer) {
    return daemon_call_within_a_minute(soap, [&] {
        return soap_call___KVXCLI__KVXInternalKVSnapshotConnect(soap, endpoint.c_str(), "", request,
                                                                answer);
    });
}

void* DatasetOperation::startAsyncRestore(void* arg) {
    auto* unit = static_cast<RestoreNewPathUnit*>(arg);
    unit->operation->restoreNewPathDatasetAccessPoints(*unit);
    return nullptr;
}

void DatasetOperation::restoreNewPathDatasetAccessPoints(RestoreNewPathUnit& unit) {
    unit.succeeded = false;
    const UniqueRestoreNewPathParam& param = unit.param;
    const std::string firstType = param.accessPointTypes.empty() ? "" : param.accessPointTypes[0];
    const std::string firstSource = firstSourceOf(param);
    // A worker failing without an answer code still fails its unit: the command's status is
    // that of its last failed unit.
    auto fail = [&](const std::string& text, int status) {
        unit.errorText = text;
        unit.status = status;
    };
    // One client per worker: parallel workers share no SOAP context.
    DatasetLoopback client(unit.requestContext);
    if (client.reset() != 0) {
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation: restoreNewPathDatasetAccessPoints - soap_ssl_client_context "
                 "failed\n");
        fail("Internal Error.", kFailed);
        return;
    }
    if (!client.setCredentials()) {
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation: restoreNewPathDatasetAccessPoints - failed to allocate memory "
                 "for soap username and password\n");
        fail("Memory allocation failed", kFailed);
        return;
    }
    struct soap* soap = client.context();
    std::string endpoint = DatasetLoopback::localAddress();

    auto* request = soap_new__KVXCLI__KVXInternalKVSnapshotConnect(soap);
    auto* params = soap_new_KVXCLI__KVXInternalSnapshotConnectParams(soap);
    if (request == nullptr || params == nullptr) {
        fail("Memory allocation failed", kFailed);
        return;
    }
    request->SnapshotConnectParams = params;
    params->autorename = valueIn(soap, true);
    params->StorageResourceMappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(soap);
    const size_t count = std::min({param.accessPointTypes.size(), param.srcAccessPointNames.size(),
                                   param.dstAccessPointNames.size()});
    for (size_t i = 0; i < count; ++i) {
        const int type = resourceTypeOf(param.accessPointTypes[i]);
        auto* mapping = soap_new_KVCommonV11__StorageResourceMapping(soap);
        mapping->SourceResource = resourceOf(soap, type, param.srcAccessPointNames[i]);
        mapping->DestinationResource = resourceOf(soap, type, param.dstAccessPointNames[i]);
        if (param.shared) mapping->Shared = valueIn(soap, 1);
        params->StorageResourceMappings->StorageResourceMapping.push_back(mapping);
    }
    params->CloneLevel = valueIn(soap, 0);
    // The connect takes the data from the dataset's backup.
    params->Dataset = true;
    params->DatasetName = soap_strdup(soap, getDatasetName().c_str());
    const std::string version = getBackupVersion();
    const std::string backupId = getBackupId();
    if (!version.empty()) params->BackupVersion = valueIn(soap, atoi(version.c_str()));
    if (!backupId.empty())
        params->BackupId =
            valueIn(soap, static_cast<unsigned int>(strtoul(backupId.c_str(), nullptr, 10)));
    if (!param.originalSystemName.empty())
        params->StorageSystemName = soap_strdup(soap, param.originalSystemName.c_str());
    if (!param.originalSystemVol.empty())
        params->StorageVolumeName = soap_strdup(soap, param.originalSystemVol.c_str());
    params->StocFile = soap_strdup(soap, getStocFilePath().c_str());

    if (param.shared) {
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation: restoreNewPathDatasetAccessPoints - shared "
                 "flag set as true\n");
        params->Shared = valueIn(soap, true);
        // Parallel workers change this operation here: one at a time.
        std::lock_guard<std::mutex> hold(m_newPathSharedMutex);
        setServerUrl();
        if (!getServerUrl().empty()) endpoint = getServerUrl();
        const int status = copyStocToMaster();
        if (status != 0) {
            fail("", status);
            return;
        }
    }

    std::string system, volPath, shortName;
    if (ParseNames::parseSnapshotName(param.remoteSnapName, system, volPath, shortName) != 0 ||
        volPath.size() < 5) {
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation: restoreNewPathDatasetAccessPoints - failed to parse snapshot "
                 "name %s\n",
                 param.remoteSnapName.c_str());
        fail("Invalid snapshot name " + param.remoteSnapName, kFailed);
        return;
    }
    params->SnapshotToConnect = soap_new_KVCommon__ArrayOfSnapshotLocator(soap);
    auto* locator = soap_new_KVCommon__SnapshotLocator(soap);
    locator->SnapshotName = soap_strdup(soap, shortName.c_str());
    locator->StorageSystemName = soap_strdup(soap, system.c_str());
    locator->StorageVolumeName = soap_strdup(soap, volPath.substr(5).c_str());
    params->SnapshotToConnect->SnapshotLocator.push_back(locator);

    std::string names;
    for (size_t i = 0; i < count; ++i)
        names += param.srcAccessPointNames[i] + " " + param.dstAccessPointNames[i] + " ";
    DS_TRACE(CRBL_VERBOSE_LEVEL,
             "DatasetOperation: restoreNewPathDatasetAccessPoints - Calling snap connect with "
             "original access point and, new access point %s, snapshot name %s, newfiler %s, "
             "newvol %s and parent pid %s\n",
             names.c_str(), param.remoteSnapName.c_str(), param.originalSystemName.c_str(),
             param.originalSystemVol.c_str(), getStocFilePath().c_str());

    _KVSnapshotV11__KVSnapshotConnectResponse answer;
    const int soapStatus = callNewPathConnect(soap, endpoint, request, answer);
    if (soapStatus != SOAP_OK || soap->error != SOAP_OK) {
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation: restoreNewPathDatasetAccessPoints - Error - Soap Interface has "
                 "failed for access point %s\n",
                 firstSource.c_str());
        fail("Error - Soap Interface has failed", kFailed);
        return;
    }
    if (answer.Message != nullptr && answer.Message->returnCode != 0) {
        const std::string text = answer.Message->text != nullptr ? answer.Message->text : "";
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation: restoreNewPathDatasetAccessPoints - Failed for access point "
                 "%s %s - (%d) %s\n",
                 firstType.c_str(), firstSource.c_str(), answer.Message->returnCode, text.c_str());
        fail(text, answer.Message->returnCode);
        return;
    }
    if (answer.ConnectedResources != nullptr) {
        for (const KVSnapshotV11__ConnectedResource* connected :
             answer.ConnectedResources->ConnectedResource) {
            const KVCommonV11__StorageResourceMapping* m =
                connected != nullptr ? connected->StorageResourceMapping : nullptr;
            if (m == nullptr) continue;
            NewPathMapping copy;
            if (m->SourceResource != nullptr) {
                copy.sourceType = m->SourceResource->ResourceType;
                copy.sourceName = dsframe::textOf(m->SourceResource->ResourceName);
            }
            if (m->DestinationResource != nullptr) {
                copy.newType = m->DestinationResource->ResourceType;
                copy.newName = dsframe::textOf(m->DestinationResource->ResourceName);
            }
            copy.hasShared = m->Shared != nullptr;
            copy.shared = m->Shared != nullptr && *m->Shared != 0;
            unit.mappings.push_back(copy);
        }
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL,
             "DatasetOperation: restoreNewPathDatasetAccessPoints - Successfully mounted for "
             "access point %s %s\n",
             firstType.c_str(), firstSource.c_str());
    unit.succeeded = true;
}

int DatasetOperation::connectNewPathUnits(std::vector<RestoreNewPathUnit>& units,
                                          std::string& failureText, struct soap* resultSoap,
                                          KVCommonV11__ArrayOfStorageResourceMapping* mappings) {
    if (g_enableDatasetParallelRestore == 1) {
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_new_path - starting "
                 "parallel execution..\n");
        ScaleableExecutionPort* port = ScaleableExecutionPort::getInstance();
        scinitattr attr;
        ScaleableExecutionStatus progress;
        int status = port->initScaleableExecutionPort(attr, static_cast<int>(units.size()));
        if (status != 0) {
            DS_TRACE(CRBL_FATALERROR_LEVEL,
                     "DatasetOperation::dataset_restore_new_path - failed to initialize for %d "
                     "executions => %d\n",
                     static_cast<int>(units.size()), status);
            failureText = "Failed to initialize thread execution";
            return status;
        }
        for (RestoreNewPathUnit& unit : units) {
            status = port->startScaleableExecution(attr, startAsyncRestore, &unit, progress);
            if (status != 0) {
                DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "DatasetOperation::dataset_restore_new_path - failed to create thread "
                         "(%d:%d) %s\n",
                         errno, status, strerror(errno));
                // The threads started hold units: they end before the units go.
                port->checkCompletionStatus(attr, progress);
                port->destroyScaleableExecutionPort(attr);
                failureText = "Failed to start thread execution";
                return status;
            }
            DS_TRACE(CRBL_VERBOSE_LEVEL,
                     "DatasetOperation::dataset_restore_new_path - successfully started RNP for "
                     "%s\n",
                     firstSourceOf(unit.param));
        }
        CRBL_ASSERT(progress.started == static_cast<int>(units.size()));
        status = port->checkCompletionStatus(attr, progress);
        port->destroyScaleableExecutionPort(attr);
        if (status != 0) {
            DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "DatasetOperation::dataset_restore_new_path - scalable execution failed\n");
            failureText = "Scalable execution failed";
            return status;
        }
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_new_path - scalable execution completed "
                 "successfully, starting to collect results..\n");
    } else {
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_new_path - starting serial execution..\n");
        for (RestoreNewPathUnit& unit : units) {
            DS_TRACE(CRBL_VERBOSE_LEVEL,
                     "DatasetOperation::dataset_restore_new_path - calling "
                     "restoreNewPathDatasetAccessPoints for access point %s\n",
                     firstSourceOf(unit.param));
            restoreNewPathDatasetAccessPoints(unit);
        }
    }

    int status = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const RestoreNewPathUnit& unit = units[i];
        if (unit.succeeded) {
            DS_TRACE(CRBL_VERBOSE_LEVEL,
                     "DatasetOperation::dataset_restore_new_path - restore new path successful "
                     "for restore param unit %d",
                     static_cast<int>(i));
            for (const NewPathMapping& m : unit.mappings) {
                if (mappings == nullptr) break;
                auto* out = soap_new_KVCommonV11__StorageResourceMapping(resultSoap);
                out->SourceResource = resourceOf(resultSoap, m.sourceType, m.sourceName);
                out->DestinationResource = resourceOf(resultSoap, m.newType, m.newName);
                if (m.hasShared) out->Shared = valueIn(resultSoap, m.shared ? 1 : 0);
                mappings->StorageResourceMapping.push_back(out);
            }
            continue;
        }
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::dataset_restore_new_path - restore new path failed for "
                 "restore param unit %d, Error: %s",
                 static_cast<int>(i), unit.errorText.c_str());
        failureText += unit.errorText + " ";
        status = unit.status;
    }
    return status;
}

int DatasetOperation::dataset_restore_new_path(void* request, void* response, struct soap* soap) {
    static const char* const kMethod = "dataset_restore_new_path";
    setParams(this);
    auto* req = static_cast<_KVDatasetV11__KVDatasetRestoreNewPath*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetJobResultResponse*>(response);
    struct soap* resultSoap = responseSoap();
    KVDatasetV11__RestoreNewPathResult* result = nullptr;
    if (resp != nullptr && resultSoap != nullptr) {
        result = soap_new_KVDatasetV11__RestoreNewPathResult(resultSoap);
        result->Message = soap_new_KVCommon__KVMessage(resultSoap);
        result->Message->text = soap_strdup(resultSoap, "");
        result->StorageResourceMappings =
            soap_new_KVCommonV11__ArrayOfStorageResourceMapping(resultSoap);
        resp->JobResult = result;
    }
    // The job's outcome is its result's message (where the job result hands it to the
    // caller); the record's own message stays the job's.
    auto finish = [&](int ret) {
        if (ret == 0) {
            DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::%s() exit ret = 0", kMethod);
            return 0;
        }
        return finishCommand(kMethod, ret);
    };
    if (req == nullptr || req->DatasetName == nullptr) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_restore_new_path: Error - Dataset name not specified");
        reportDataset(kFailed, 2500, "Dataset name is not defined\n");
        return finish(kFailed);
    }
    if (req->BackupId != nullptr && *req->BackupId < 0) {
        reportDataset(kFailed, 2743, "Backup Id can not be negative\n");
        return finish(kFailed);
    }
    m_datasetName = req->DatasetName;
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_restore_new_path: Dataset name is %s",
             m_datasetName.c_str());
    const uint32_t version = static_cast<uint32_t>(req->BackupVersion);
    setBackupVersionText(&version);
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_restore_new_path: backup version is %d",
             req->BackupVersion);
    uint32_t backupId = 0;
    setBackupIdText(dsframe::optionalNumber(req->BackupId, backupId));
    if (req->BackupId != nullptr)
        DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_restore_new_path: Backup id is %d",
                 *req->BackupId);

    int ret = checkDatasetRbac(
        RbacResource{m_datasetName, "OWM.BackupManager.Restore", kRbacTypeDataset});
    if (ret != 0) return finish(ret);

    std::list<OwmMetadataField> fields;
    ret = getDSMetadata(m_datasetName, fields);
    if (ret != 0) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_restore_new_path: getDSMetadata returned error");
        return finish(ret);
    }
    std::list<std::string> metadata;
    for (const OwmMetadataField& f : fields)
        if (f.name.find("__KVX__") != std::string::npos) metadata.push_back(f.value);
    if (metadata.empty())
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_restore_new_path: No metadata found in dataset");

    if (req->RestoreNewPathParams == nullptr) {
        reportDataset(kFailed, 2502, "No new access points specified\n");
        return finish(kFailed);
    }
    std::vector<UniqueRestoreNewPathParam> records;
    ret = checkForAndGetUniqueRestoreNewPathParams(req->RestoreNewPathParams, records, metadata,
                                                   false);
    if (ret != 0) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_restore_new_path: "
                 "checkForAndGetUniqueRestoreNewPathParams returned error");
        return finish(ret);
    }

    std::vector<RestoreNewPathUnit> units;
    units.reserve(records.size());
    int index = 0;
    for (const UniqueRestoreNewPathParam& record : records) {
        std::string points;
        for (size_t i = 0; i < record.srcAccessPointNames.size(); ++i)
            points += " " + record.accessPointTypes[i] + " " + record.srcAccessPointNames[i] + " " +
                      record.dstAccessPointNames[i];
        DS_TRACE(
            CRBL_VERBOSE_LEVEL,
            "DatasetOperation::dataset_restore_new_path - uniqueRestoreParams at %d : ", index++);
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "longSnapName %s, accessPointTypes, srcAccessPointNames, dstAccessPointNames %s",
                 record.remoteSnapName.c_str(), points.c_str());
        DS_TRACE(CRBL_VERBOSE_LEVEL, " origFilerName %s, origVolName %s, shared %s",
                 record.originalSystemName.c_str(), record.originalSystemVol.c_str(),
                 record.shared ? "true" : "false");
        RestoreNewPathUnit unit;
        unit.param = record;
        unit.operation = this;
        unit.requestContext = soap;
        units.push_back(std::move(unit));
    }
    std::string failureText;
    ret = connectNewPathUnits(units, failureText, resultSoap,
                              result != nullptr ? result->StorageResourceMappings : nullptr);
    if (ret != 0) reportDataset(kFailed, 2828, failureText);
    return finish(ret);
}
