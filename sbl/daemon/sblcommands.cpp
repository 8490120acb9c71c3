// The command family entries: each builds its family's operation for one command, links it with
// the job, runs its initialisation and the method the command type selects, delivers the reports
// and destroys the operation. The configuration dump and listings (configCommand) and the
// IP-migration commands (configIpMigrateCommand) live with the configuration listings.
#include "sbl/daemon/sblcommands.h"

#include <string.h>
#include <unistd.h>

#include <memory>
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
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/hcal.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/Filer.h"
#include "soap/soapH.h"

#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)

namespace {

const int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);
// The report of a command that failed without one of its own.
const int kUnexplainedFailure = 1485;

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

// A web-service snapshot disconnect that failed answers with one report; what the command line
// prints beside it (what was taken away before the failure, what is left and the command that
// finishes) follows that report's text, so that the caller knows the host's state too.
void answerWithOutput(Job* job, int cmdType, const Operation& operation) {
    if (job == nullptr) return;
    KVCommon__KVMessage** slot = Operation::responseMessageSlot(responseOf(job), cmdType);
    struct soap* soap = soapOf(job);
    if (slot == nullptr || *slot == nullptr || soap == nullptr) return;
    const std::string& output = operation.printedForAnswer();
    if (output.find_first_not_of(" \t\n") == std::string::npos) return;
    std::string text = (*slot)->text != nullptr ? (*slot)->text : "";
    text += "\n" + output;
    (*slot)->text = soap_strdup(soap, text.c_str());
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

// The phone-home message of the command line ("source;version;category;description") sent
// through the named storage system; the reply tells of a send that worked.
int sendHomecall(Operation& operation, command_info* cmdInfo, KVCommon__KVMessage* reply) {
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
    int ret = 0;
    Held<Filer> filer;
    {
        SoftPointer* made = nullptr;
        ret = Filer::makeCname(&operation, controller, made);
        HeldSoftPointer sp(made);
        if (ret != 0 || !sp) {
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
            API_TRACE(CRBL_FATALERROR_LEVEL, "homecallCommand: makeCName failure:ret=%d", ret);
        } else {
            filer.reset(Filer::acquire(&operation, ret, *sp));
            if (!filer) {
                if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
                API_TRACE(CRBL_FATALERROR_LEVEL,
                          "homecallCommand: Could not initialize Filer object of name %s ret %d",
                          controller.c_str(), ret);
            }
        }
    }
    if (!filer) return ret;
    QuillonHcalMessage message = {
        version.c_str(),     generate, category.c_str(), g_localHostName ? g_localHostName : "",
        description.c_str(), eventId,  source.c_str(),   logLevel};
    ret = filer->homecall_send(&message);
    if (ret != 0) {
        API_TRACE(CRBL_ADMINERROR_LEVEL, "homecallCommand:Could not send homecall message");
        return ret;
    }
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION, "\"-Hcal: sent to the filer\"");
    char* text = nullptr;
    int length = asprintf(&text,
                          "homecall kvapi invoked\neventSource:%s\ncategory:%s\neventId:%d\n"
                          "logLevel:%d\nevent description:%s",
                          source.c_str(), category.c_str(), eventId, logLevel, description.c_str());
    if (length < 0 || hcalReplaceFile(kHcalSentFile, std::string(text, length)) != 0) {
        API_TRACE(CRBL_ADMINERROR_LEVEL, "homecallCommand: Could not create flag file");
        ret = CRBL_ERROR_CONFIG_FILE_ERROR;
    } else if (reply != nullptr) {
        reply->returnCode = 0;
        reply->text = operation.soapCopyText("HCAL sent successfully");
        API_TRACE(CRBL_INFO_LEVEL, "homecallCommand:Soap response:HCAL sent successfully");
    }
    if (length >= 0) free(text);
    return ret;
}

// The clone-split method the command type selects, traced as entered; a failure the operation
// marked for a phone-home message is sent as one.
int runCloneSplit(CloneSplitOperation& operation, Job* job, int cmdType, command_info* cmdInfo) {
    void* request = cmdInfo != nullptr ? cmdInfo->request : nullptr;
    void* response = responseOf(job);
    static const char* const kEntered[] = {
        "%s: KVAPI_CLONE_SPLIT_START entered\n", "%s: KVAPI_CLONE_SPLIT_STOP entered\n",
        "%s: KVAPI_CLONE_SPLIT_ESTIMATE entered\n", "%s: KVAPI_CLONE_SPLIT_STATUS entered\n",
        "%s: KVAPI_CLONE_SPLIT_RESULT entered\n"};
    if (cmdType >= KVAPI_CLONE_SPLIT_START && cmdType <= KVAPI_CLONE_SPLIT_RESULT)
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_API, kEntered[cmdType - KVAPI_CLONE_SPLIT_START],
                  "cloneSplitCommand");
    int ret = 0;
    switch (cmdType) {
        case KVAPI_CLONE_SPLIT_START:
            ret = operation.clone_split_start(request, response);
            // The tag is how the status, stop and result requests name the split job.
            if (ret == 0 && response != nullptr && job != nullptr && job->m_tag != nullptr) {
                auto* start = static_cast<_KVCloneSplit__KVCloneSplitStartResponse*>(response);
                struct soap* soap = soapOf(job);
                start->JobId = soap != nullptr ? soap_strdup(soap, job->m_tag) : nullptr;
            }
            break;
        case KVAPI_CLONE_SPLIT_STOP:
            ret = operation.cloneSPlitStop(request, response);
            break;
        case KVAPI_CLONE_SPLIT_ESTIMATE:
            ret = operation.clone_split_estimate(request, response);
            break;
        case KVAPI_CLONE_SPLIT_STATUS:
            ret = operation.cloneSplitStatus(request, response);
            break;
        case KVAPI_CLONE_SPLIT_RESULT:
            ret = operation.cloneSplitResult(request, response);
            break;
        default:
            ret = CRBL_ERROR_NOT_SUPPORTED;
            break;
    }
    if (checkIfHcalMsgNeeded() && operation.getHcalErrorNumber() != 0)
        sendHcalOnError(&operation, cmdInfo, operation.getHcalErrorText().c_str(),
                        CRBL_FATALERROR_LEVEL, operation.getHcalErrorNumber());
    return ret;
}

// What an entry traces around the shared steps, each text whole so that it reads as it appears
// in the trace: the text when its operation cannot be made (and the code it answers then), the
// job tag line, a format taking the tag (null: the entry links the job itself), and the failed
// set-up line, a format taking the command type's name and the code (null: the entry's set-up
// traces its own failure).
struct EntryTexts {
    const char* noMemoryText;
    int noMemoryCode;
    const char* tagFormat;
    const char* initFailedFormat;
};

// The shape every family entry shares: make the operation, link it with the job, run its
// set-up, on success the method the command type selects, then finish (told whether the set-up
// held) and destroy the operation.
template <class Op, class Init, class Dispatch, class Finish>
int runFamilyCommand(Job* job, int cmdType, const EntryTexts& texts, Init init, Dispatch dispatch,
                     Finish finish) {
    std::unique_ptr<Op> operation(new (std::nothrow) Op(cmdType));
    if (!operation) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "%s", texts.noMemoryText);
        return texts.noMemoryCode;
    }
    if (job != nullptr && texts.tagFormat != nullptr) {
        link(job, operation.get());
        API_TRACE(CRBL_INFO_LEVEL, texts.tagFormat, job->m_tag ? job->m_tag : "");
    }
    int ret = init(*operation);
    const bool initialised = ret == 0;
    if (!initialised && texts.initFailedFormat != nullptr)
        API_TRACE(CRBL_FATALERROR_LEVEL, texts.initFailedFormat, getCommandTypeName(cmdType), ret);
    if (initialised) ret = dispatch(*operation);
    finish(*operation, initialised, ret);
    return ret;
}

}  // namespace

void reportUnexplainedFailure(Operation* operation, int cmdType, int status, const char* file,
                              int line) {
    if (operation == nullptr || status == 0) return;
    // An Info report tells of the work and sets no status: a failure with Info reports only
    // would otherwise end as a success.
    for (const ErrorReport* report : operation->getErrorReports())
        if (report != nullptr && report->getSeverity() != CRBL_INFO_LEVEL) return;
    const char* name = getCommandTypeName(cmdType);
    API_TRACE(CRBL_FATALERROR_LEVEL, "%s:%d: %s failed with status %d without an error report",
              file, line, name, status);
    operation->reportError("crbl_command", "???", status, CRBL_ADMINERROR_LEVEL,
                           kUnexplainedFailure,
                           "%s failed with status %d without saying why; the trace log has "
                           "the details\n",
                           name, status);
}

int storageCommand(Job* job, int cmdType, command_info* cmdInfo) {
    static const EntryTexts texts{"storageCommand: NO MEMORY for Operation object\n", kNoMemory,
                                  "storageCommand:Job tag %s \n",
                                  "storageCommand: %s initialization failed %d\n"};
    return runFamilyCommand<StorageOperation>(
        job, cmdType, texts,
        [&](StorageOperation& operation) { return operation.init(cmdInfo, soapOf(job)); },
        [&](StorageOperation& operation) {
            switch (cmdType) {
                case SNAP_DISCONNECT:
                case STORAGE_DELETE:
                case KVAPI_SNAPSHOT_DISCONNECT:
                    return operation.storageDelete();
                case STORAGE_SHOW:
                case KVAPI_DISCOVERY_RESOURCE_LIST_INFO:
                case KVAPI_DISCOVERY_BASE_DEVICE:
                case KVAPI_DISCOVERY_DISK_GROUP:
                case KVAPI_DISCOVERY_HOST_VOLUME:
                case KVAPI_DISCOVERY_FILE_SYSTEM:
                    return operation.show();
                case STORAGE_CREATE:
                case KVAPI_PROVISION_CREATE_STORAGE:
                    return operation.create(soapOf(job), responseOf(job));
                case STORAGE_RESIZE:
                    return operation.resize();
                case STORAGE_CONNECT:
                case HOST_CONNECT:
                    return operation.connect();
                case STORAGE_DISCONNECT:
                    return operation.storageDisconnect();
                case HOST_DISCONNECT:
                    return operation.hostDisconnect();
                case KVAPI_DISCOVERY_GET_INFO:
                    return operation.getHostEntities(soapOf(job), responseOf(job));
                case KVAPI_PROVISION_CAN_CREATE_STORAGE:
                    return operation.canCreate(soapOf(job), responseOf(job));
                default:
                    operation.reportError("storageCommand", "???", CRBL_ERROR_NOT_SUPPORTED,
                                          CRBL_FATALERROR_LEVEL, 1484,
                                          "Unknown storage command type %d: Unsupported "
                                          "operation\n",
                                          cmdType);
                    return static_cast<int>(CRBL_ERROR_NOT_SUPPORTED);
            }
        },
        [&](StorageOperation& operation, bool initialised, int ret) {
            operation.apiUpdateErrorReport(cmdType);
            if (cmdType == KVAPI_SNAPSHOT_DISCONNECT && ret != 0)
                answerWithOutput(job, cmdType, operation);
            printErrorReports(cmdInfo, &operation);
            if (!initialised) return;
            if (isShow(cmdType) && operation.wantsFullHostInfo() && checkIfHcalMsgNeeded())
                sendFullInfoHcal(&operation);
            operation.deinit();
        });
}

int configLunCommand(Job* job, int cmdType, command_info* cmdInfo) {
    static const EntryTexts texts{"configLunCommand: NO MEMORY for Operation object\n", kNoMemory,
                                  "Job tag %s \n",
                                  "configLunCommand: %s initialization failed %d\n"};
    return runFamilyCommand<ConfigLunOperation>(
        job, cmdType, texts,
        [&](ConfigLunOperation& operation) { return operation.init(cmdType, cmdInfo); },
        [&](ConfigLunOperation& operation) {
            if (cmdType == CONFIG_PREPARE_LUNS) return operation.prepareLuns();
            if (cmdType == CONFIG_CHECK_LUNS) return operation.checkLuns();
            return static_cast<int>(CRBL_ERROR_NOT_SUPPORTED);
        },
        [&](ConfigLunOperation& operation, bool initialised, int) {
            printErrorReports(cmdInfo, &operation);
            if (initialised) operation.deinit();
        });
}

int configAccessCommand(Job* job, int cmdType, command_info* cmdInfo) {
    static const EntryTexts texts{"configAccessCommand: NO MEMORY for Operation object\n",
                                  kNoMemory, "Job tag %s \n",
                                  "configAccessCommand: %s initialization failed %d\n"};
    return runFamilyCommand<ConfigAccessOperation>(
        job, cmdType, texts,
        [&](ConfigAccessOperation& operation) { return operation.init(cmdType, cmdInfo); },
        [&](ConfigAccessOperation& operation) {
            if (cmdType == CONFIG_AUTH_SET || cmdType == CONFIG_AUTH_DEL)
                return operation.configAuthenticate(cmdType, cmdInfo);
            if (cmdType == CONFIG_ACCESS_SHOW) return operation.accessShow();
            if (cmdType == CONFIG_CHECK_CLUSTER) return operation.clusterConfig();
            return static_cast<int>(CRBL_ERROR_NOT_SUPPORTED);
        },
        [&](ConfigAccessOperation& operation, bool initialised, int ret) {
            printErrorReports(cmdInfo, &operation);
            if (!initialised) return;
            const bool storageCredential = cmdInfo != nullptr && !cmdInfo->owm &&
                                           !cmdInfo->cserver && !cmdInfo->viadmin &&
                                           !cmdInfo->mgmtpath && !cmdInfo->migratepath;
            if (cmdType == CONFIG_AUTH_SET && ret == 0 && storageCredential &&
                checkIfHcalMsgNeeded()) {
                const cmd_element* names = filerNames(cmdInfo);
                for (int i = 0; names != nullptr && i < names->count; ++i) {
                    const std::string name = nameAt(cmdInfo, i);
                    API_TRACE(CRBL_INFO_LEVEL,
                              "configAccessCommand:HCAL send for storage controller %s\n",
                              name.c_str());
                    int sent = buildAndSendHcal(&operation, 3, CRBL_INFO_LEVEL, name.c_str());
                    // The credential is stored whatever the event's fate: the command answers
                    // the credential's status, and a failed event is only traced.
                    if (sent != 0)
                        API_TRACE(CRBL_FATALERROR_LEVEL,
                                  "configAccessCommand: %s Hcal sending failed %d for storage "
                                  "controller %s\n",
                                  getCommandTypeName(cmdType), sent, name.c_str());
                }
            }
            operation.deinit();
        });
}

int datasetCLICommand(Job* job, int cmdType, command_info* cmdInfo) {
    static const EntryTexts texts{"datasetCLICommand: NO MEMORY for object.", kNoMemory,
                                  "datasetCLICommand: Job tag %s \n",
                                  "datasetCLICommand: %s initialization failed %d."};
    return runFamilyCommand<DatasetOperation>(
        job, cmdType, texts, [&](DatasetOperation& operation) { return operation.init(cmdInfo); },
        [&](DatasetOperation& operation) {
            if (cmdType == DATASET_RENAME)
                return operation.dataset_rename(nameAt(cmdInfo, 0), nameAt(cmdInfo, 1));
            if (cmdType == DATASET_CHANGEHOSTNAME)
                return operation.dataset_changehostname(nameAt(cmdInfo, 0), nameAt(cmdInfo, 1),
                                                        nameAt(cmdInfo, 2));
            if (cmdType == DATASET_CHANGEVOLUMENAME)
                return operation.dataset_changevolumename(nameAt(cmdInfo, 0), nameAt(cmdInfo, 1),
                                                          nameAt(cmdInfo, 2));
            return static_cast<int>(CRBL_ERROR_NOT_SUPPORTED);
        },
        [&](DatasetOperation& operation, bool initialised, int) {
            printErrorReports(cmdInfo, &operation);
            // As for the web-service types: an operation whose set-up failed holds nothing to
            // release.
            if (initialised) operation.deinit();
        });
}

int datasetCommand(Job* job, int cmdType, command_info* cmdInfo) {
    static const EntryTexts texts{"datasetCommand: NO MEMORY for object.", kNoMemory,
                                  "Job tag %s \n", "datasetCommand: %s initialization failed %d."};
    return runFamilyCommand<DatasetOperation>(
        job, cmdType, texts, [&](DatasetOperation& operation) { return operation.init(cmdInfo); },
        [&](DatasetOperation& operation) {
            void* request = cmdInfo != nullptr ? cmdInfo->request : nullptr;
            void* response = responseOf(job);
            struct soap* soap = soapOf(job);
            int ret = 0;
            switch (cmdType) {
#define KV_DATASET_CALL(type, name)                                                   \
    case type:                                                                        \
        ret = operation.name(                                                         \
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
            return ret;
        },
        [&](DatasetOperation& operation, bool initialised, int) {
            // The web-service caller reads a failed set-up from the response; nothing is
            // printed.
            if (initialised)
                operation.deinit();
            else
                operation.apiUpdateErrorReport(cmdType);
            operation.clearErrorReports();
            operation.clearWarningReports();
        });
}

int homecallCommand(Job* job, int, command_info* cmdInfo) {
    int ret = 0;
    if (responseOf(job) == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "homecallCommand: soap response pointer NULL");
        ret = CRBL_ERROR_NOT_SUPPORTED;
    } else {
        static const EntryTexts texts{"homecallCommand: Fatal error, No memory left",
                                      CRBL_ERROR_NO_MEMORY, nullptr, nullptr};
        bool made = false;
        KVCommon__KVMessage* reply = nullptr;
        ret = runFamilyCommand<Operation>(
            job, KVAPI_ADMIN_SEND_HOMECALL, texts,
            [&](Operation& operation) {
                made = true;
                const int status = operation.initCommand(cmdInfo);
                if (status != 0) {
                    API_TRACE(CRBL_FATALERROR_LEVEL, "homecallCommand: initialization failed %d",
                              status);
                    // The caller learns of the failure too: its reply is not left saying
                    // success.
                    operation.setJob(job);
                } else {
                    link(job, &operation);
                    API_TRACE(CRBL_INFO_LEVEL, "Job tag %s \n", job->m_tag ? job->m_tag : "");
                }
                reply = operation.getMessageStructure();
                return status;
            },
            [&](Operation& operation) { return sendHomecall(operation, cmdInfo, reply); },
            [&](Operation& operation, bool, int status) {
                if (status != 0 && reply != nullptr) {
                    reply->returnCode = ErrorReport::exitStatusOfCode(status);
                    reply->text = operation.soapCopyText("API execution failed");
                }
                operation.deinit();
                operation.clearErrorReports();
                operation.clearWarningReports();
            });
        if (!made) return ret;
    }
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_OPERATION, "homecallCommand() exit ret = %d", ret);
    return ret;
}

int cloneSplitCommand(Job* job, int cmdType, command_info* cmdInfo) {
    API_TRACE(CRBL_INFO_LEVEL, "%s entered\n", "cloneSplitCommand");
    static const EntryTexts texts{"cloneSplitCommand: NO MEMORY for object.", kNoMemory,
                                  "Job tag %s\n",
                                  "cloneSplitCommand: %s initialization failed %d."};
    return runFamilyCommand<CloneSplitOperation>(
        job, cmdType, texts,
        [&](CloneSplitOperation& operation) { return operation.init(cmdInfo); },
        [&](CloneSplitOperation& operation) {
            return runCloneSplit(operation, job, cmdType, cmdInfo);
        },
        [&](CloneSplitOperation& operation, bool initialised, int) {
            if (!initialised && cmdType == KVAPI_CLONE_SPLIT_ESTIMATE)
                operation.apiUpdateErrorReport(cmdType);
            operation.deinit();
            operation.clearErrorReports();
            operation.clearWarningReports();
        });
}
