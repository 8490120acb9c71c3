#include "sbl/commands/ConfigAccessOperation.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <list>
#include <memory>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi/qapi.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/virt/VirtualInterface.h"

#define CA_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

const char* const kClass = "ConfigAccessOperation";
const char* const kOldClass = "ConfigOperation";

// The management server and the cluster admin server are asked at API 1.0.
constexpr int kServerApiMajor = 1;
constexpr int kServerApiMinor = 0;

// Report numbers of refusals this command makes beyond the servers' and stores' own.
constexpr int kMsgUnpairedName = 2366;
constexpr int kMsgStoreFailed = 2370;
constexpr int kMsgDeleteFailed = 2372;
constexpr int kMsgNoNames = 2373;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// A text the credential store handed out: crushed (it may be a password) and freed.
void crush(char*& text) {
    if (text == nullptr) return;
    memset(text, 0, strlen(text));
    free(text);
    text = nullptr;
}

// An entry's user and password as they stood, to be put back when the new ones are refused.
struct SavedEntry {
    char* user = nullptr;
    char* password = nullptr;
    bool found = false;

    SavedEntry(const std::string& entry, int kind) {
        found = get_userpass(entry.c_str(), &user, &password, kind) == 0;
    }
    ~SavedEntry() {
        crush(user);
        crush(password);
    }
    SavedEntry(const SavedEntry&) = delete;
    SavedEntry& operator=(const SavedEntry&) = delete;
    int restore(const std::string& entry, int kind) const {
        return found ? access_set(entry.c_str(), user, orEmpty(password), kind) : 0;
    }
};

OsAssistant* singleOsAssistant() {
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    CRBL_ASSERT(assistants.size() == 1);
    return assistants.empty() ? nullptr : assistants.front();
}

const cmd_element& filerList(const command_info* cmdInfo) {
    return cmdInfo->cmd_elements[CMD_ELEMENT_FILER];
}

std::string nameAt(const cmd_element& list, int index) {
    if (index < 0 || index >= list.count || list.names == nullptr) return "";
    return orEmpty(list.names[index]);
}

}  // namespace

ConfigAccessOperation::ConfigAccessOperation(int type) : Operation(type) {}

ConfigAccessOperation::~ConfigAccessOperation() = default;

// ---- init, deinit ------------------------------------------------------------------------------

int ConfigAccessOperation::init(int type, command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;
    CRBL_ASSERT(record != nullptr);
    const int count = record != nullptr ? filerList(record).count : 0;
    const bool named =
        type == CONFIG_AUTH_SET || type == CONFIG_AUTH_DEL || type == CONFIG_ACCESS_SHOW;
    if (count > 0 && named) {
        filerName = nameAt(filerList(record), 0);
        return 0;
    }
    if (type != CONFIG_CHECK_CLUSTER) {
        if (count == 0) {
            reportError(kClass, "???", CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL, kMsgNoNames,
                        "The %s command names no storage system or server.\n",
                        getCommandTypeName(type));
            return CRBL_ERROR_INVALID_CMD;
        }
        reportError(kClass, "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 0,
                    "Unsupported configuration command type %d\n", type);
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    ret = setupClusterExecution(false);
    if (ret != 0) {
        reportError(kOldClass, "???", ret, CRBL_COMMANDERROR_LEVEL, 2015,
                    "Cluster-wide operation cannot be done on this host.\n");
        return ret;
    }
    return 0;
}

int ConfigAccessOperation::deinit() {
    // The storage-system objects the command reached stay registered without an owner.
    Operation::deinit();
    return 0;
}

// ---- config set and delete -------------------------------------------------------------------

int ConfigAccessOperation::configAuthenticate(int type, command_info* record) {
    CRBL_ASSERT(record != nullptr);
    if (record == nullptr) return CRBL_ERROR_INVALID_CMD;
    int ret = type == CONFIG_AUTH_SET   ? configSet(record)
              : type == CONFIG_AUTH_DEL ? configDelete(record)
                                        : CRBL_ERROR_NOT_SUPPORTED;
    CA_TRACE(CRBL_VERBOSE_LEVEL, "ConfigAccessOperation::configAuthenticate: ret = %d\n", ret);
    return ret;
}

int ConfigAccessOperation::storeFailed(const std::string& name, int status, bool deleting) {
    if (status == 0) return 0;
    CA_TRACE(CRBL_ADMINERROR_LEVEL, "ConfigAccessOperation: credential store: %s %s: %d\n",
             deleting ? "delete" : "set", name.c_str(), status);
    if (deleting && status == CRBL_ERROR_PW_FILE_NO_ENTRY)
        reportError(name, kClass, status, CRBL_ADMINERROR_LEVEL, kMsgDeleteFailed,
                    "No configuration found for appliance: %s\n", name.c_str());
    else if (deleting)
        reportError(name, kClass, status, CRBL_ADMINERROR_LEVEL, kMsgDeleteFailed,
                    "Unable to delete configuration for appliance: %s\n", name.c_str());
    else
        reportError(name, kClass, status, CRBL_ADMINERROR_LEVEL, kMsgStoreFailed,
                    "Unable to store configuration for appliance: %s\n", name.c_str());
    return status;
}

int ConfigAccessOperation::configSet(command_info* record) {
    const cmd_element& names = filerList(record);
    const std::string user = orEmpty(record->user);
    const std::string password = orEmpty(record->password);
    const bool pairs =
        !record->owm && !record->cserver && (record->migratepath || record->mgmtpath);

    // A pair form takes its names two by two; a last name without its partner would store
    // half an entry, so the command is refused before anything is stored.
    if (pairs && names.count % 2 != 0) {
        const std::string last = nameAt(names, names.count - 1);
        reportError(last, kClass, CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL, kMsgUnpairedName,
                    "%s has no partner: %s takes its names in pairs.\n", last.c_str(),
                    record->mgmtpath ? "-mgmtpath" : "-migratepath");
        return CRBL_ERROR_INVALID_CMD;
    }
    // Every server and path form changes how all storage systems are reached.
    if (record->owm || record->cserver || record->viadmin || record->mgmtpath ||
        record->migratepath) {
        int ret = checkRbacAllFilers("KV.Config.Write");
        if (ret != 0) return ret;
    }

    int status = 0;
    for (int i = 0; i < names.count; ++i) {
        const std::string name = nameAt(names, i);
        int item = 0;
        if (record->owm) {
            item = validateOWM(name, user, password);
            if (item == 0)
                item = storeFailed(
                    name, access_set(name.c_str(), user.c_str(), password.c_str(), 1), false);
        } else if (record->cserver) {
            item = validateCServer(name, user, password);
            if (item == 0) {
                const std::string entry = std::string(CSERVER_PREFIX) + name;
                item = storeFailed(
                    name, access_set(entry.c_str(), user.c_str(), password.c_str(), 1), false);
            }
        } else if (record->migratepath) {
            const std::string newName = nameAt(names, ++i);
            const bool bySystem = record->migratepath == 2;
            const std::string entry =
                std::string(bySystem ? MIGPATH_SYS_PREFIX : MIGPATH_INT_PREFIX) + name;
            item = storeFailed(name,
                               access_set(entry.c_str(), newName.c_str(),
                                          bySystem ? "SystemName" : "InterfaceName", 1),
                               false);
        } else if (record->mgmtpath) {
            item = setMgmtAndDataInterface(name, nameAt(names, ++i));
        } else if (record->viadmin) {
            item = setVifServer(name, user, password);
        } else {
            item = setStorageSystem(name, user, password);
        }
        CA_TRACE(CRBL_VERBOSE_LEVEL, "ConfigAccessOperation::configSet: %s: %d\n", name.c_str(),
                 item);
        if (item != 0) status = item;
    }
    return status;
}

int ConfigAccessOperation::setStorageSystem(const std::string& name, const std::string& user,
                                            const std::string& password) {
    // The system's identity may be known to the process already, and then makeCname does not
    // log in: the credentials to be stored are tried here, so that refused ones store nothing.
    if (user.empty()) return storeFailed(name, CRBL_ERROR_INVALID_ARGUMENTS, false);
    qa_server_t* server = nullptr;
    std::string accessName, connectUser = user, connectPassword = password;
    int ret = Filer::connect(this, name, server, accessName, connectUser, connectPassword, false);
    std::fill(connectPassword.begin(), connectPassword.end(), '\0');
    if (server != nullptr) qa_server_close(server);
    if (ret != 0) return ret;

    SoftPointer* found = nullptr;
    ret = Filer::makeCname(this, name, user, password, found, false);
    HeldSoftPointer filer(found);
    if (ret != 0) return ret;
    if (!filer) return CRBL_ERROR_NO_MEMORY;
    const std::string entry = filer->getContext();
    SavedEntry before(entry, 0);
    ret = storeFailed(name, access_set(entry.c_str(), user.c_str(), password.c_str(), 0), false);
    if (ret != 0) return ret;
    const char* one[] = {name.c_str()};
    const int rights = checkConfigRights(1, one, CONFIG_AUTH_SET);
    if (rights == 0) return 0;
    // The caller may not configure this system: the store goes back to what it held.
    access_delete(entry.c_str(), 0);
    int restored = before.restore(entry, 0);
    if (restored != 0)
        CA_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ConfigAccessOperation::setStorageSystem: %s: earlier entry not restored: %d\n",
                 name.c_str(), restored);
    return rights;
}

int ConfigAccessOperation::setVifServer(const std::string& name, const std::string& user,
                                        const std::string& password) {
    int ret = validateVIFServer(name, user, password);
    if (ret != 0) return ret;
    VirtualInterface* vi = getVirtualInstance();
    if (vi == nullptr) return 0;

    // One server only: the stored one is taken out first and comes back when the new one
    // cannot be stored or does not answer.
    char* stored = nullptr;
    std::string oldName;
    if (get_vifserver(&stored) == 0 && stored != nullptr) oldName = stored;
    free(stored);
    std::unique_ptr<SavedEntry> before;
    if (!oldName.empty()) {
        before = std::make_unique<SavedEntry>(oldName, 2);
        ret = storeFailed(oldName, access_delete(oldName.c_str(), 2), true);
        if (ret != 0) return ret;
    }
    auto putBack = [&] {
        if (before && before->restore(oldName, 2) != 0)
            CA_TRACE(CRBL_ADMINERROR_LEVEL,
                     "ConfigAccessOperation::setVifServer: %s not stored again\n", oldName.c_str());
    };
    ret = storeFailed(name, access_set(name.c_str(), user.c_str(), password.c_str(), 2), false);
    if (ret != 0) {
        putBack();
        return ret;
    }
    vi->setVIAdmn();
    CA_TRACE(CRBL_INFO_LEVEL, "%s Check if Virtual Interface Admin is responding...\n",
             "ConfigAccessOperation::setVifServer");
    std::string major, minor, reason;
    if (vi->GetVersion(major, minor, reason) == 0) return 0;
    access_delete(name.c_str(), 2);
    putBack();
    vi->setVIAdmn();
    reportError(name, kClass, CRBL_ERROR_VIF_CONNECTION, CRBL_COMMANDERROR_LEVEL, 3013,
                "A connection error occurred with Virtual Interface server. Please check if "
                "Virtual Interface server is up and running");
    return CRBL_ERROR_VIF_CONNECTION;
}

int ConfigAccessOperation::configDelete(command_info* record) {
    const cmd_element& names = filerList(record);
    int status = 0;
    std::string invalidPaths;
    int invalidCount = 0;
    int invalidStatus = 0;
    for (int i = 0; i < names.count; ++i) {
        const std::string name = nameAt(names, i);
        if (name == KVX_DAEMON_ENTRY) {
            reportError(name, kClass, CRBL_ERROR_INVALID_CMD, CRBL_ADMINERROR_LEVEL, 2360,
                        "Unable to delete reserved config entry KVX_DAEMON");
            return CRBL_ERROR_INVALID_CMD;
        }
        int item = 0;
        if (record->migratepath) {
            int ret = checkRbacAllFilers("KV.Config.Delete");
            if (ret != 0) return ret;
            const bool bySystem = record->migratepath == 2;
            char* newName = nullptr;
            ret = get_migration_newname_from_oldname(name.c_str(), &newName, bySystem ? 1 : 0);
            free(newName);
            if (ret != 0) {
                reportError(name, kClass, ret, CRBL_ADMINERROR_LEVEL, 9202,
                            "Unable to find migratepath entry for appliance: %s", name.c_str());
                return ret;
            }
            const std::string entry =
                std::string(bySystem ? MIGPATH_SYS_PREFIX : MIGPATH_INT_PREFIX) + name;
            item = storeFailed(name, access_delete(entry.c_str(), 1), true);
        } else if (record->mgmtpath) {
            char* datapath = nullptr;
            int ret = get_datapath_from_sysname(name.c_str(), &datapath);
            free(datapath);
            if (ret != 0) {
                invalidPaths += name + "\t";
                ++invalidCount;
                invalidStatus = ret;
                item = ret;
            } else {
                ret = checkRbacAllFilers("KV.Config.Delete");
                if (ret != 0) return ret;
                const std::string entry = std::string(KVX_DATAPATH_PREFIX) + name;
                item = storeFailed(name, access_delete(entry.c_str(), 1), true);
            }
        } else if (isVIFServer(name.c_str()) == 0) {
            // Removing the server changes what every guest command may do, as removing a
            // management server does.
            int ret = checkRbacAllFilers("KV.Config.Delete");
            if (ret != 0) return ret;
            item = storeFailed(name, access_delete(name.c_str(), 2), true);
            if (VirtualInterface* vi = getVirtualInstance()) vi->setVIAdmn();
        } else if (isCserverAppliance(name.c_str()) == 0) {
            const char* one[] = {name.c_str()};
            int ret = checkConfigRights(1, one, CONFIG_AUTH_DEL);
            if (ret != 0) return ret;
            const std::string entry = std::string(CSERVER_PREFIX) + name;
            item = storeFailed(name, access_delete(entry.c_str(), 1), true);
        } else if (isOWMAppliance(name.c_str()) == 0) {
            int ret = checkRbacAllFilers("KV.Config.Delete");
            if (ret != 0) return ret;
            item = storeFailed(name, access_delete(name.c_str(), 1), true);
        } else {
            bool endCommand = false;
            item = deleteStorageSystem(name, endCommand);
            if (endCommand) return item;
        }
        if (item == 0)
            printOutput("Deleted configuration for appliance: " + name + " \n");
        else
            status = item;
    }
    if (invalidCount > 0) {
        reportError(kClass, "???", invalidStatus, CRBL_ADMINERROR_LEVEL, 2894,
                    "Invalid management path(s): %s", invalidPaths.c_str());
        status = invalidStatus;
    }
    return status;
}

int ConfigAccessOperation::deleteStorageSystem(const std::string& name, bool& endCommand) {
    endCommand = false;
    const char* one[] = {name.c_str()};
    int ret = checkConfigRights(1, one, CONFIG_AUTH_DEL);
    if (ret != 0) {
        endCommand = true;
        return ret;
    }
    // A system that cannot be reached any more is still deleted by the name given; the
    // failed attempt to reach it is no failure of the delete.
    ErrorReportList before;
    saveErrorReportList(before);
    SoftPointer* found = nullptr;
    std::string systemName;
    ret = Filer::makeCname(this, name, found, systemName);
    HeldSoftPointer filer(found);
    if (ret != 0 || !filer) {
        CA_TRACE(CRBL_INFO_LEVEL,
                 "ConfigAccessOperation::deleteStorageSystem: %s not reached (%d): deleted by "
                 "name\n",
                 name.c_str(), ret);
        clearErrorReports();
        restoreErrorReportList(before);
        return storeFailed(name, access_delete(name.c_str(), 0), true);
    }
    ErrorReport::cleanErrorReportList(before, "ConfigAccessOperation::deleteStorageSystem");
    std::string datapath;
    bool configured = false;
    getDatapathFromSysname(systemName, datapath, configured);
    if (configured) {
        // The report carries the command's status, so that the refusal is not read as
        // success.
        reportError(name, kClass, CRBL_ERROR_DATAPATH_AVAIL, CRBL_ADMINERROR_LEVEL, 1,
                    "Datapath has been configured for the storage system %s.\nPlease delete it "
                    "using kelvane config delete -mgmtpath command and retry.\n",
                    name.c_str());
        return CRBL_ERROR_DATAPATH_AVAIL;
    }
    return storeFailed(name, access_delete(filer->getContext().c_str(), 0), true);
}

// ---- probes ------------------------------------------------------------------------------------

int ConfigAccessOperation::probeReachability(const std::string& server, int status,
                                             int localMessage, int unreachableMessage,
                                             const char* unreachableFormat) {
    OsAssistant* os = singleOsAssistant();
    StringList addresses, interfaces;
    std::string errorText;
    if (os != nullptr) os->getHostNetworkAddresses(addresses, interfaces, errorText);
    if (addresses.empty()) {
        reportError(server, kClass, status, CRBL_ADMINERROR_LEVEL, localMessage,
                    "Unable to get local interface IP address(es)");
        return status;
    }
    for (const std::string& address : addresses) {
        bool alive = false;
        std::string pingError;
        if (os->ping(address, server, alive, pingError) == 0 && alive) {
            CA_TRACE(CRBL_VERBOSE_LEVEL, "ConfigAccessOperation: %s reached from %s\n",
                     server.c_str(), address.c_str());
            return 0;
        }
    }
    std::string text = unreachableFormat;
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, server);
    reportError(server, kClass, status, CRBL_ADMINERROR_LEVEL, unreachableMessage, "%s",
                text.c_str());
    return status;
}

int ConfigAccessOperation::validateOWM(const std::string& server, const std::string& user,
                                       const std::string& password) {
    if (probeReachability(server, CRBL_ERROR_OWM_CONNECTION, 2361, 2362,
                          "OWM %s is not reachable") != 0)
        return CRBL_ERROR_OWM_CONNECTION;
    qa_server_t* handle = qa_server_open(server.c_str(), kServerApiMajor, kServerApiMinor);
    if (handle == nullptr) {
        reportError(kOldClass, "???", CRBL_ERROR_OWM_CONNECTION, CRBL_ADMINERROR_LEVEL, 2363,
                    "Unable to obtain handle to OWM: %s", server.c_str());
        return CRBL_ERROR_OWM_CONNECTION;
    }
    int port = g_contactHTTP_OWM_port;
    if (g_useHttps_owm) {
        qa_server_set_transport_type(handle, QA_TRANSPORT_HTTPS, 0);
        port = g_contactSSL_OWM_port;
    }
    qa_server_set_port(handle, port);
    qa_server_set_style(handle, QA_STYLE_LOGIN_PASSWORD);
    qa_server_set_server_type(handle, QA_SERVER_TYPE_MGMT);
    qa_server_set_admin_user(handle, user.c_str(), password.c_str());
    qa_elem_t* result = qa_server_invoke(handle, "owm-about", static_cast<const char*>(nullptr));
    int status = 0;
    if (qa_results_status(result) != 1) {
        const long errnum = qa_results_errno(result);
        CA_TRACE(CRBL_ADMINERROR_LEVEL, "ConfigAccessOperation::validateOWM: %s: errno %ld: %s\n",
                 server.c_str(), errnum, orEmpty(qa_results_reason(result)));
        if (errnum == QA_ERRNO_LOGIN_FAILED)
            reportError(kOldClass, "???", CRBL_ERROR_OWM_CONNECTION, CRBL_ADMINERROR_LEVEL, 2364,
                        "Unable to contact OWM: %s, please change user name and/or password.",
                        server.c_str());
        else
            reportError(kOldClass, "???", CRBL_ERROR_OWM_CONNECTION, CRBL_ADMINERROR_LEVEL, 2365,
                        "Unable to connect to OWM: %s via port: %d", server.c_str(), port);
        status = CRBL_ERROR_OWM_CONNECTION;
    }
    qa_elem_free(result);
    qa_server_close(handle);
    return status;
}

int ConfigAccessOperation::validateCServer(const std::string& server, const std::string& user,
                                           const std::string& password) {
    if (probeReachability(server, CRBL_ERROR_CSERVER_CONNECTION, 9203, 9204,
                          "cserver %s is not reachable") != 0)
        return CRBL_ERROR_CSERVER_CONNECTION;
    std::string hostName = server;
    if (server.empty() || !isalpha(static_cast<unsigned char>(server[0]))) {
        int ret = Filer::getNameByDns(server, hostName);
        if (ret != 0) {
            reportError(server, kClass, ret, CRBL_ADMINERROR_LEVEL, 9205,
                        "Unable to resolve hostname/ip\n");
            return ret;
        }
    }
    qa_server_t* handle = qa_server_open(server.c_str(), kServerApiMajor, kServerApiMinor);
    if (handle == nullptr) {
        reportError(kOldClass, "???", CRBL_ERROR_CSERVER_CONNECTION, CRBL_ADMINERROR_LEVEL, 9207,
                    "Unable to connect to CServer: %s", server.c_str());
        return CRBL_ERROR_CSERVER_CONNECTION;
    }
    // The admin password goes the way the storage systems are reached: never in clear when
    // HTTPS is configured.
    if (g_useHttps) {
        qa_server_set_transport_type(handle, QA_TRANSPORT_HTTPS, 0);
        qa_server_set_port(handle, g_contactSSL_port);
    } else {
        qa_server_set_transport_type(handle, QA_TRANSPORT_HTTP, 0);
        qa_server_set_port(handle, g_contactHTTP_port);
    }
    qa_server_set_style(handle, QA_STYLE_LOGIN_PASSWORD);
    qa_server_set_server_type(handle, QA_SERVER_TYPE_STORAGE);
    qa_server_set_admin_user(handle, user.c_str(), password.c_str());
    qa_elem_t* result =
        qa_server_invoke(handle, "holmrack-get-iter", static_cast<const char*>(nullptr));
    int status = 0;
    if (qa_results_status(result) != 1) {
        const long errnum = qa_results_errno(result);
        CA_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ConfigAccessOperation::validateCServer: %s: errno %ld: %s\n", server.c_str(),
                 errnum, orEmpty(qa_results_reason(result)));
        if (errnum == QA_ERRNO_LOGIN_FAILED)
            reportError(kOldClass, "???", CRBL_ERROR_CSERVER_CONNECTION, CRBL_ADMINERROR_LEVEL,
                        9206,
                        "Unable to contact CServer: %s, please change user name and/or password.",
                        server.c_str());
        else
            reportError(kOldClass, "???", CRBL_ERROR_CSERVER_CONNECTION, CRBL_ADMINERROR_LEVEL,
                        9207, "Unable to connect to CServer: %s", server.c_str());
        status = CRBL_ERROR_CSERVER_CONNECTION;
    }
    bool admin = false;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(result, "attributes-list"));
    for (qa_elem_t* entry = qa_iterator_next(&it); entry != nullptr && !admin;
         entry = qa_iterator_next(&it)) {
        const char* type = qa_child_get_string(entry, "holmrack-type");
        const char* name = qa_child_get_string(entry, "holmrack-name");
        admin =
            type != nullptr && name != nullptr && strcmp(type, "admin") == 0 && hostName == name;
    }
    if (!admin) {
        reportError(kOldClass, "???", CRBL_ERROR_CSERVER_CONNECTION, CRBL_ADMINERROR_LEVEL, 9208,
                    "Unable to connect to Cserver: %s", server.c_str());
        status = CRBL_ERROR_CSERVER_CONNECTION;
    }
    qa_elem_free(result);
    qa_server_close(handle);
    return status;
}

int ConfigAccessOperation::validateVIFServer(const std::string& server, const std::string&,
                                             const std::string&) {
    OsAssistant* os = singleOsAssistant();
    bool isVirtual = false;
    std::string virtualization, osName, osVersion, osArch, errorText;
    int ret = os != nullptr ? os->getVirtualEnvironment(isVirtual, virtualization, osName,
                                                        osVersion, osArch, errorText)
                            : CRBL_ERROR_NOT_FOUND;
    if (ret != 0 || !isVirtual || getVirtualInstance() == nullptr) {
        reportError(server, kClass, CRBL_ERROR_VIF_CONNECTION, CRBL_ADMINERROR_LEVEL, 3014,
                    "Operation not allowed in physical or non-supported Guest OS. Not running in "
                    "VMware Guest OS.\n");
        return CRBL_ERROR_VIF_CONNECTION;
    }
    if (probeReachability(server, CRBL_ERROR_VIF_CONNECTION, 3015, 3012,
                          " Virtual Interface Server %s is not reachable") != 0)
        return CRBL_ERROR_VIF_CONNECTION;
    return 0;
}

// ---- management and data interfaces -------------------------------------------------------------

int ConfigAccessOperation::setMgmtAndDataInterface(const std::string& mgmtInterface,
                                                   const std::string& dataInterface) {
    char* user = nullptr;
    char* password = nullptr;
    int ret = get_userpass(mgmtInterface.c_str(), &user, &password, 0);
    const std::string storedUser = orEmpty(user);
    const std::string storedPassword = orEmpty(password);
    crush(user);
    crush(password);
    if (ret != 0) {
        reportError(mgmtInterface, kClass, CRBL_ERROR_INVALID_CMD, CRBL_ADMINERROR_LEVEL, 2895,
                    "Please set the storage system management interface:%s credentials with "
                    "kelvane config set",
                    mgmtInterface.c_str());
        return CRBL_ERROR_INVALID_CMD;
    }
    SoftPointer* found = nullptr;
    std::string systemName;
    ret =
        Filer::makeCname(this, mgmtInterface, storedUser, storedPassword, found, false, systemName);
    HeldSoftPointer filer(found);
    if (ret != 0) return ret;
    const std::string entry = std::string(KVX_DATAPATH_PREFIX) + systemName;

    std::string mgmtAddress, dataAddress;
    if (Filer::getIpAddressByDns(mgmtInterface, mgmtAddress) != 0 || mgmtAddress.empty())
        mgmtAddress = mgmtInterface;
    if (Filer::getIpAddressByDns(dataInterface, dataAddress) != 0 || dataAddress.empty())
        dataAddress = dataInterface;

    if (g_validateDatapath == 1) {
        bool valid = false;
        ret = validateDataPath(mgmtInterface, dataAddress, valid);
        if (ret != 0) return ret;
        if (!valid) {
            // Nothing is stored, and the command says so by its status.
            reportError(kOldClass, "???", CRBL_ERROR_INVALID_CMD, CRBL_ADMINERROR_LEVEL, 9722,
                        "%s does not have the data interface %s.Please provide an proper data "
                        "interface\n",
                        mgmtAddress.c_str(), dataAddress.c_str());
            return CRBL_ERROR_INVALID_CMD;
        }
    }

    std::string field = dataAddress;
    user = nullptr;
    password = nullptr;
    if (get_userpass(entry.c_str(), &user, &password, 1) == 0 && password != nullptr) {
        const std::string old = password;
        size_t from = 0;
        bool listed = false;
        while (!listed) {
            const size_t bar = old.find(DATAPATH_SEPERATOR, from);
            listed = old.substr(from, bar == std::string::npos ? bar : bar - from) == dataAddress;
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        if (!listed) field = old + DATAPATH_SEPERATOR + dataAddress;
        crush(user);
        crush(password);
        if (listed) return 0;
    }
    crush(user);
    crush(password);
    return storeFailed(mgmtInterface,
                       access_set(entry.c_str(), mgmtAddress.c_str(), field.c_str(), 1), false);
}

int ConfigAccessOperation::validateDataPath(const std::string& mgmtInterface,
                                            const std::string& dataAddress, bool& valid) {
    valid = false;
    SoftPointer* found = nullptr;
    int ret = Filer::makeCname(this, mgmtInterface, found);
    HeldSoftPointer pointer(found);
    if (ret != 0) return ret;
    Filer* filer = Filer::acquire(this, ret, *pointer);
    if (filer == nullptr) return ret != 0 ? ret : CRBL_ERROR_FILER_CONNECTION;
    uint32_t major = 0, minor = 0, patch = 0;
    ret = filer->getFilerVersion(major, minor, patch);
    std::list<std::string> addresses;
    if (ret == 0) {
        const std::string adapter = filer->getQuillonClassName();
        const auto m = static_cast<int32_t>(major), n = static_cast<int32_t>(minor),
                   p = static_cast<int32_t>(patch);
        if (adapter == "FilerQuillonClassic") {
            std::string version;
            ret = filer->system_get_version(version);
            if (ret == 0)
                ret = version.find(" Tenantry") != std::string::npos
                          ? filer->enclave_list_info(addresses)
                          : filer->net_interface_list(addresses, m, n, p);
        } else if (adapter == "FilerQuillonHolmrack") {
            ret = filer->net_interface_list(addresses, m, n, p);
        }
    }
    for (const std::string& address : addresses)
        if (address == dataAddress) valid = true;
    CA_TRACE(CRBL_VERBOSE_LEVEL, "ConfigAccessOperation::validateDataPath: %s %s: %d valid %d\n",
             mgmtInterface.c_str(), dataAddress.c_str(), ret, valid ? 1 : 0);
    Filer::release(filer);
    return ret;
}

// ---- rights and access show --------------------------------------------------------------------

int ConfigAccessOperation::checkConfigRights(int count, const char* const* names, int type) {
    if (!isRbacMethod("owm")) return 0;
    OperationUserCred cred;
    int ret = getUserCred(cred);
    if (ret != 0) return ret;
    if (cred.userName == "root") return 0;
    RbacResourceList records;
    const char* right = type == CONFIG_AUTH_SET   ? "KV.Config.Write"
                        : type == CONFIG_AUTH_DEL ? "KV.Config.Delete"
                                                  : nullptr;
    for (int i = 0; right != nullptr && i < count; ++i)
        records.push_back(RbacResource{orEmpty(names[i]), right, 1});
    if (records.empty()) return 0;
    return checkRbac(records);
}

int ConfigAccessOperation::accessShow() {
    OperationUserCred cred;
    int ret = getUserCred(cred);
    if (ret != 0) return ret;
    if (cred.userName != "root") {
        RbacResource record{filerName, "KV.Config.Read", 1};
        ret = checkRbacOnFiler(record);
        if (ret != 0) return ret;
    }
    return Rbac::showAccessPermissions(filerName, this);
}
