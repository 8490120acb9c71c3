// The command family entries: each builds its family's operation for one command, links it with
// the job, runs its initialisation and the method the command type selects, delivers the reports
// and destroys the operation. The configuration dump and listings (configCommand) and the
// IP-migration commands (configIpMigrateCommand) live with the configuration listings.
#include "sbl/daemon/sblcommands.h"

#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/commands/ConfigAccessOperation.h"
#include "sbl/commands/ConfigLunOperation.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/command_info.h"
#include "sbl/daemon/hcal.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/Filer.h"
#include "soap/soapH.h"

#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)

namespace {

const int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);

// The job and the operation know each other; the operation knows who asked.
void link(Job* job, Operation* operation) {
    if (job == nullptr) return;
    job->m_operation = operation;
    operation->setJob(job);
    operation->setUserCred();
}

struct soap* soapOf(Job* job) {
    return job != nullptr ? Job::getSoapCtx(job) : nullptr;
}

void* responseOf(Job* job) {
    return job != nullptr ? job->m_input.out_arg : nullptr;
}

const cmd_element* filerNames(command_info* cmdInfo) {
    return cmdInfo != nullptr ? &cmdInfo->cmd_elements[CMD_ELEMENT_FILER] : nullptr;
}

std::string nameAt(command_info* cmdInfo, int index) {
    const cmd_element* list = filerNames(cmdInfo);
    if (list == nullptr || index >= list->count || list->names == nullptr ||
        list->names[index] == nullptr)
        return "";
    return list->names[index];
}

bool isShow(int type) {
    return type == STORAGE_SHOW ||
           (type >= KVAPI_DISCOVERY_RESOURCE_LIST_INFO && type <= KVAPI_DISCOVERY_FILE_SYSTEM);
}

// The full host information, sent to every configured system that answers after a storage show
// asked with "-all". Nothing of it changes the command's result.
void sendFullInfoHcal(StorageOperation* operation) {
    API_TRACE(CRBL_INFO_LEVEL, "sendFullInfoHcal: starting");
    std::string text;
    int rc = buildHostInfoHcal(operation, text);
    if (rc != 0) {
        API_TRACE(CRBL_INFO_LEVEL, "sendFullInfoHcal: buildHostInfoHcal failed eith ret: %d", rc);
        return;
    }
    text += ",category:";
    text += "general";
    char** list = nullptr;
    rc = get_configured_filer_list(&list);
    if (rc != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL,
                  "sendFullInfoHcal: get_configured_filer_list failed ret:%d\n", rc);
    } else {
        for (char** p = list; p != nullptr && *p != nullptr; ++p) {
            API_TRACE(CRBL_INFO_LEVEL, "sendFullInfoHcal: hcal sending for %s\n", *p);
            if (checkFilerIsReachable(*p) != 0) {
                API_TRACE(CRBL_FATALERROR_LEVEL,
                          "sendFullInfoHcal: hcal not sent for %s checkFilerIsResponding "
                          "failed\n",
                          *p);
                continue;
            }
            sendHostInfoHcal(operation, *p, text, 3, CRBL_VERBOSE_LEVEL, false);
            API_TRACE(CRBL_FATALERROR_LEVEL, "sendFullInfoHcal: hcal sent for %s\n", *p);
        }
    }
    if (list != nullptr) {
        for (char** p = list; *p != nullptr; ++p) free(*p);
        free(list);
    }
}

}  // namespace

int storageCommand(Job* job, int cmdType, command_info* cmdInfo) {
    StorageOperation* operation = new (std::nothrow) StorageOperation(cmdType);
    if (operation == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "storageCommand: NO MEMORY for Operation object\n");
        return kNoMemory;
    }
    if (job != nullptr) {
        link(job, operation);
        API_TRACE(CRBL_INFO_LEVEL, "storageCommand:Job tag %s \n", job->m_tag ? job->m_tag : "");
    }
    int ret = operation->init(cmdInfo, soapOf(job));
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "storageCommand: %s initialization failed %d\n",
                  getCommandTypeName(cmdType), ret);
        operation->apiUpdateErrorReport(cmdType);
        printErrorReports(cmdInfo, operation);
        delete operation;
        return ret;
    }
    switch (cmdType) {
        case SNAP_DISCONNECT:
        case STORAGE_DELETE:
        case KVAPI_SNAPSHOT_DISCONNECT:
            ret = operation->storageDelete();
            break;
        case STORAGE_SHOW:
        case KVAPI_DISCOVERY_RESOURCE_LIST_INFO:
        case KVAPI_DISCOVERY_BASE_DEVICE:
        case KVAPI_DISCOVERY_DISK_GROUP:
        case KVAPI_DISCOVERY_HOST_VOLUME:
        case KVAPI_DISCOVERY_FILE_SYSTEM:
            ret = operation->show();
            break;
        case STORAGE_CREATE:
        case KVAPI_PROVISION_CREATE_STORAGE:
            ret = operation->create(soapOf(job), responseOf(job));
            break;
        case STORAGE_RESIZE:
            ret = operation->resize();
            break;
        case STORAGE_CONNECT:
        case HOST_CONNECT:
            ret = operation->connect();
            break;
        case STORAGE_DISCONNECT:
            ret = operation->storageDisconnect();
            break;
        case HOST_DISCONNECT:
            ret = operation->hostDisconnect();
            break;
        case KVAPI_DISCOVERY_GET_INFO:
            ret = operation->getHostEntities(soapOf(job), responseOf(job));
            break;
        case KVAPI_PROVISION_CAN_CREATE_STORAGE:
            ret = operation->canCreate(soapOf(job), responseOf(job));
            break;
        default:
            operation->reportError(
                "storageCommand", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_FATALERROR_LEVEL, 1484,
                "Unknown storage command type %d: Unsupported operation\n", cmdType);
            ret = CRBL_ERROR_NOT_SUPPORTED;
            break;
    }
    operation->apiUpdateErrorReport(cmdType);
    printErrorReports(cmdInfo, operation);
    if (isShow(cmdType) && operation->wantsFullHostInfo() && checkIfHcalMsgNeeded())
        sendFullInfoHcal(operation);
    operation->deinit();
    delete operation;
    return ret;
}

int configLunCommand(Job* job, int cmdType, command_info* cmdInfo) {
    ConfigLunOperation* operation = new (std::nothrow) ConfigLunOperation(cmdType);
    if (operation == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "configLunCommand: NO MEMORY for Operation object\n");
        return kNoMemory;
    }
    if (job != nullptr) {
        link(job, operation);
        API_TRACE(CRBL_INFO_LEVEL, "Job tag %s \n", job->m_tag ? job->m_tag : "");
    }
    int ret = operation->init(cmdType, cmdInfo);
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "configLunCommand: %s initialization failed %d\n",
                  getCommandTypeName(cmdType), ret);
        printErrorReports(cmdInfo, operation);
        delete operation;
        return ret;
    }
    if (cmdType == CONFIG_PREPARE_LUNS)
        ret = operation->prepareLuns();
    else if (cmdType == CONFIG_CHECK_LUNS)
        ret = operation->checkLuns();
    else
        ret = CRBL_ERROR_NOT_SUPPORTED;
    printErrorReports(cmdInfo, operation);
    operation->deinit();
    delete operation;
    return ret;
}

int configAccessCommand(Job* job, int cmdType, command_info* cmdInfo) {
    ConfigAccessOperation* operation = new (std::nothrow) ConfigAccessOperation(cmdType);
    if (operation == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "configAccessCommand: NO MEMORY for Operation object\n");
        return kNoMemory;
    }
    if (job != nullptr) {
        link(job, operation);
        API_TRACE(CRBL_INFO_LEVEL, "Job tag %s \n", job->m_tag ? job->m_tag : "");
    }
    int ret = operation->init(cmdType, cmdInfo);
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "configAccessCommand: %s initialization failed %d\n",
                  getCommandTypeName(cmdType), ret);
        printErrorReports(cmdInfo, operation);
        delete operation;
        return ret;
    }
    if (cmdType == CONFIG_AUTH_SET || cmdType == CONFIG_AUTH_DEL)
        ret = operation->configAuthenticate(cmdType, cmdInfo);
    else if (cmdType == CONFIG_ACCESS_SHOW)
        ret = operation->accessShow();
    else if (cmdType == CONFIG_CHECK_CLUSTER)
        ret = operation->clusterConfig();
    else
        ret = CRBL_ERROR_NOT_SUPPORTED;
    printErrorReports(cmdInfo, operation);
    const bool storageCredential = cmdInfo != nullptr && !cmdInfo->owm && !cmdInfo->cserver &&
                                   !cmdInfo->viadmin && !cmdInfo->mgmtpath && !cmdInfo->migratepath;
    if (cmdType == CONFIG_AUTH_SET && ret == 0 && storageCredential && checkIfHcalMsgNeeded()) {
        const cmd_element* names = filerNames(cmdInfo);
        for (int i = 0; names != nullptr && i < names->count; ++i) {
            const std::string name = nameAt(cmdInfo, i);
            API_TRACE(CRBL_INFO_LEVEL, "configAccessCommand:HCAL send for storage controller %s\n",
                      name.c_str());
            int sent = buildAndSendHcal(operation, 3, CRBL_INFO_LEVEL, name.c_str());
            // The credential is stored whatever the event's fate: the command answers the
            // credential's status, and a failed event is only traced.
            if (sent != 0)
                API_TRACE(CRBL_FATALERROR_LEVEL,
                          "configAccessCommand: %s Hcal sending failed %d for storage "
                          "controller %s\n",
                          getCommandTypeName(cmdType), sent, name.c_str());
        }
    }
    operation->deinit();
    delete operation;
    return ret;
}

int datasetCLICommand(Job* job, int cmdType, command_info* cmdInfo) {
    DatasetOperation* operation = new (std::nothrow) DatasetOperation(cmdType);
    if (operation == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "datasetCLICommand: NO MEMORY for object.");
        return kNoMemory;
    }
    link(job, operation);
    if (job != nullptr)
        API_TRACE(CRBL_INFO_LEVEL, "datasetCLICommand: Job tag %s \n",
                  job->m_tag ? job->m_tag : "");
    int ret = operation->init(cmdInfo);
    const bool initialised = ret == 0;
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "datasetCLICommand: %s initialization failed %d.",
                  getCommandTypeName(cmdType), ret);
    } else if (cmdType == DATASET_RENAME) {
        ret = operation->dataset_rename(nameAt(cmdInfo, 0), nameAt(cmdInfo, 1));
    } else if (cmdType == DATASET_CHANGEHOSTNAME) {
        ret = operation->dataset_changehostname(nameAt(cmdInfo, 0), nameAt(cmdInfo, 1),
                                                nameAt(cmdInfo, 2));
    } else if (cmdType == DATASET_CHANGEVOLUMENAME) {
        ret = operation->dataset_changevolumename(nameAt(cmdInfo, 0), nameAt(cmdInfo, 1),
                                                  nameAt(cmdInfo, 2));
    } else {
        ret = CRBL_ERROR_NOT_SUPPORTED;
    }
    printErrorReports(cmdInfo, operation);
    // As for the web-service types: an operation whose set-up failed holds nothing to release.
    if (initialised) operation->deinit();
    delete operation;
    return ret;
}

int datasetCommand(Job* job, int cmdType, command_info* cmdInfo) {
    DatasetOperation* operation = new (std::nothrow) DatasetOperation(cmdType);
    if (operation == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "datasetCommand: NO MEMORY for object.");
        return kNoMemory;
    }
    link(job, operation);
    if (job != nullptr) API_TRACE(CRBL_INFO_LEVEL, "Job tag %s \n", job->m_tag ? job->m_tag : "");
    int ret = operation->init(cmdInfo);
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "datasetCommand: %s initialization failed %d.",
                  getCommandTypeName(cmdType), ret);
        // The web-service caller reads the failure from the response; nothing is printed.
        operation->apiUpdateErrorReport(cmdType);
        operation->clearErrorReports();
        operation->clearWarningReports();
        delete operation;
        return ret;
    }
    void* request = cmdInfo != nullptr ? cmdInfo->request : nullptr;
    void* response = responseOf(job);
    struct soap* soap = soapOf(job);
    switch (cmdType) {
#define KV_DATASET_CALL(type, name)                                                   \
    case type:                                                                        \
        ret = operation->name(                                                        \
            request, response,                                                        \
            (type == 64 || type == 66 || type == 73 || type == 74) ? soap : nullptr); \
        break;
        KV_DATASET_METHODS(KV_DATASET_CALL)
#undef KV_DATASET_CALL
        case KVAPI_DATASET_SNAP_RESTORE:
        case KVAPI_DATASET_SNAP_CONNECT:
            // The dispatcher gives these to the snapshot operation.
            ret = 0;
            break;
        default:
            ret = CRBL_ERROR_NOT_SUPPORTED;
            break;
    }
    operation->deinit();
    operation->clearErrorReports();
    operation->clearWarningReports();
    delete operation;
    return ret;
}

int homecallCommand(Job* job, int, command_info* cmdInfo) {
    int ret = 0;
    Operation* operation = nullptr;
    Filer* filer = nullptr;
    KVCommon__KVMessage* reply = nullptr;
    if (responseOf(job) == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "homecallCommand: soap response pointer NULL");
        ret = CRBL_ERROR_NOT_SUPPORTED;
    } else {
        operation = new (std::nothrow) Operation(KVAPI_ADMIN_SEND_HOMECALL);
        if (operation == nullptr) {
            API_TRACE(CRBL_FATALERROR_LEVEL, "homecallCommand: Fatal error, No memory left");
            return CRBL_ERROR_NO_MEMORY;
        }
        ret = operation->initCommand(cmdInfo);
        if (ret != 0) {
            API_TRACE(CRBL_FATALERROR_LEVEL, "homecallCommand: initialization failed %d", ret);
            // The caller learns of the failure too: its reply is not left saying success.
            operation->setJob(job);
            reply = operation->getMessageStructure();
        } else {
            link(job, operation);
            API_TRACE(CRBL_INFO_LEVEL, "Job tag %s \n", job->m_tag ? job->m_tag : "");
            reply = operation->getMessageStructure();
            const std::string controller =
                cmdInfo != nullptr && cmdInfo->systemname ? cmdInfo->systemname : "";
            const int eventId = cmdInfo != nullptr ? cmdInfo->pw_uid : 0;
            const int logLevel = cmdInfo != nullptr ? cmdInfo->status : 0;
            const bool generate = cmdInfo != nullptr && cmdInfo->resource_type != 0;
            std::string fields[4];
            std::string line = cmdInfo != nullptr && cmdInfo->cmd_line ? cmdInfo->cmd_line : "";
            for (int i = 0; i < 4; ++i) {
                size_t sep = i < 3 ? line.find(';') : std::string::npos;
                fields[i] = line.substr(0, sep);
                line = sep == std::string::npos ? "" : line.substr(sep + 1);
            }
            const std::string& source = fields[0];
            const std::string& version = fields[1];
            const std::string& category = fields[2];
            const std::string& description = fields[3];
            API_TRACE(CRBL_INFO_LEVEL, "homecallCommand: initialization completed");
            SoftPointer* sp = nullptr;
            ret = Filer::makeCname(operation, controller, sp);
            if (ret != 0 || sp == nullptr) {
                if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
                API_TRACE(CRBL_FATALERROR_LEVEL, "homecallCommand: makeCName failure:ret=%d", ret);
            } else {
                filer = Filer::acquire(operation, ret, *sp);
                if (filer == nullptr) {
                    if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
                    API_TRACE(CRBL_FATALERROR_LEVEL,
                              "homecallCommand: Could not initialize Filer object of name %s "
                              "ret %d",
                              controller.c_str(), ret);
                }
            }
            delete sp;
            if (filer != nullptr) {
                QuillonHcalMessage message = {
                    version.c_str(),     generate,
                    category.c_str(),    g_localHostName ? g_localHostName : "",
                    description.c_str(), eventId,
                    source.c_str(),      logLevel};
                ret = filer->homecall_send(&message);
                if (ret != 0) {
                    API_TRACE(CRBL_ADMINERROR_LEVEL,
                              "homecallCommand:Could not send homecall message");
                } else {
                    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION,
                              "\"-Hcal: sent to the filer\"");
                    char* text = nullptr;
                    int length = asprintf(&text,
                                          "homecall kvapi invoked\neventSource:%s\ncategory:%s"
                                          "\neventId:%d\nlogLevel:%d\nevent description:%s",
                                          source.c_str(), category.c_str(), eventId, logLevel,
                                          description.c_str());
                    if (length < 0 ||
                        hcalReplaceFile(kHcalSentFile, std::string(text, length)) != 0) {
                        API_TRACE(CRBL_ADMINERROR_LEVEL,
                                  "homecallCommand: Could not create flag file");
                        ret = CRBL_ERROR_CONFIG_FILE_ERROR;
                    } else if (reply != nullptr) {
                        reply->returnCode = 0;
                        reply->text = operation->soapCopyText("HCAL sent successfully");
                        API_TRACE(CRBL_INFO_LEVEL,
                                  "homecallCommand:Soap response:HCAL sent successfully");
                    }
                    if (length >= 0) free(text);
                }
            }
        }
    }
    if (ret != 0 && reply != nullptr) {
        reply->returnCode = ErrorReport::exitStatusOfCode(ret);
        reply->text = operation->soapCopyText("API execution failed");
    }
    if (filer != nullptr) Filer::release(filer);
    if (operation != nullptr) {
        operation->deinit();
        operation->clearErrorReports();
        operation->clearWarningReports();
        delete operation;
    }
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_OPERATION, "homecallCommand() exit ret = %d", ret);
    return ret;
}

int cloneSplitCommand(Job* job, int cmdType, command_info* cmdInfo) {
    API_TRACE(CRBL_INFO_LEVEL, "%s entered\n", "cloneSplitCommand");
    CloneSplitOperation* operation = new (std::nothrow) CloneSplitOperation(cmdType);
    if (operation == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "cloneSplitCommand: NO MEMORY for object.");
        return kNoMemory;
    }
    link(job, operation);
    if (job != nullptr) API_TRACE(CRBL_INFO_LEVEL, "Job tag %s\n", job->m_tag ? job->m_tag : "");
    int ret = operation->init(cmdInfo);
    void* request = cmdInfo != nullptr ? cmdInfo->request : nullptr;
    void* response = responseOf(job);
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "cloneSplitCommand: %s initialization failed %d.",
                  getCommandTypeName(cmdType), ret);
        if (cmdType == KVAPI_CLONE_SPLIT_ESTIMATE) operation->apiUpdateErrorReport(cmdType);
    } else {
        static const char* const kEntered[] = {
            "%s: KVAPI_CLONE_SPLIT_START entered\n", "%s: KVAPI_CLONE_SPLIT_STOP entered\n",
            "%s: KVAPI_CLONE_SPLIT_ESTIMATE entered\n", "%s: KVAPI_CLONE_SPLIT_STATUS entered\n",
            "%s: KVAPI_CLONE_SPLIT_RESULT entered\n"};
        if (cmdType >= KVAPI_CLONE_SPLIT_START && cmdType <= KVAPI_CLONE_SPLIT_RESULT)
            CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_API,
                      kEntered[cmdType - KVAPI_CLONE_SPLIT_START], "cloneSplitCommand");
        switch (cmdType) {
            case KVAPI_CLONE_SPLIT_START:
                ret = operation->clone_split_start(request, response);
                // The tag is how the status, stop and result requests name the split job.
                if (ret == 0 && response != nullptr && job != nullptr && job->m_tag != nullptr) {
                    auto* start = static_cast<_KVCloneSplit__KVCloneSplitStartResponse*>(response);
                    struct soap* soap = soapOf(job);
                    start->JobId = soap != nullptr ? soap_strdup(soap, job->m_tag) : nullptr;
                }
                break;
            case KVAPI_CLONE_SPLIT_STOP:
                ret = operation->cloneSPlitStop(request, response);
                break;
            case KVAPI_CLONE_SPLIT_ESTIMATE:
                ret = operation->clone_split_estimate(request, response);
                break;
            case KVAPI_CLONE_SPLIT_STATUS:
                ret = operation->cloneSplitStatus(request, response);
                break;
            case KVAPI_CLONE_SPLIT_RESULT:
                ret = operation->cloneSplitResult(request, response);
                break;
            default:
                ret = CRBL_ERROR_NOT_SUPPORTED;
                break;
        }
        if (checkIfHcalMsgNeeded() && operation->getHcalErrorNumber() != 0)
            sendHcalOnError(operation, cmdInfo, operation->getHcalErrorText().c_str(),
                            CRBL_FATALERROR_LEVEL, operation->getHcalErrorNumber());
    }
    operation->deinit();
    operation->clearErrorReports();
    operation->clearWarningReports();
    delete operation;
    return ret;
}
