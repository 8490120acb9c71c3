/*
 * Brings a dataset operation into a usable state by one of two routes, and answers queries from
 * the fields it then holds. A command of its own goes through init, which chains the base set-up,
 * the connection to the dataset layer and the caller's name, and skips the later steps after a
 * failure. An operation serving a snapshot command goes through setParams, which takes caller, job
 * and backup identity from the parent instead. Both use setupConnection, which turns a thrown
 * _tagKVXException into a report and a status.
 */
#include "sbl/commands/DatasetOperation.h"

#include <unistd.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/command_info.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmUtils.h"

extern std::string g_clusterMaster;

#define DS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, 0, __VA_ARGS__)

DatasetOperation::DatasetOperation(int cmdType) : FileSpecOperation(cmdType) {}

DatasetOperation::DatasetOperation() : FileSpecOperation() {}

DatasetOperation::~DatasetOperation() {
    const int type = getCmdType();
    const std::string& stocFile = getStocFilePath();
    // Other command types leave the file in place, as does a restore with g_deleteStocTempFile at
    // 0 or with no path set.
    if ((type == KVAPI_DATASET_RESTORE || type == KVAPI_DATASET_RESTORE_NEW_PATH) &&
        g_deleteStocTempFile != 0 && !stocFile.empty()) {
        unlink(stocFile.c_str());
        DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::~DatasetOperation  STOC file %s removed\n",
                 stocFile.c_str());
    }
}

// ----- operation queries ----------------------------------------------------------------------

bool DatasetOperation::isDatasetOperation() {
    return true;
}

bool DatasetOperation::isDatasetContext() {
    return true;
}

std::string DatasetOperation::getDatasetName() {
    return m_datasetName;
}

std::string DatasetOperation::getBackupVersion() {
    return m_backupVersion;
}

std::string DatasetOperation::getBackupId() {
    return m_backupId;
}

std::string DatasetOperation::getDatasetSystemName() {
    return m_systemName;
}

std::string DatasetOperation::getDatasetSystemVolume() {
    return m_systemVolume;
}

std::string DatasetOperation::getDatasetParameter() {
    return m_systemText;
}

// Held apart from the dataset_parameter of a parent's record: setParams stores that one in
// m_parentPid, and getDatasetParameter does not return it.
void DatasetOperation::setDatasetParameter(const std::string& value) {
    m_systemText = value;
}

// An absent number and zero stay distinct: null gives an empty text, 0 gives "0".
void DatasetOperation::setBackupVersionText(const uint32_t* version) {
    m_backupVersion = version != nullptr ? std::to_string(*version) : std::string();
}

void DatasetOperation::setBackupIdText(const uint32_t* backupId) {
    m_backupId = backupId != nullptr ? std::to_string(*backupId) : std::string();
}

// ----- reports ----------------------------------------------------------------------------

void DatasetOperation::reportDataset(int32_t status, int32_t messageNumber,
                                     const std::string& text) {
    // The text is an argument of "%s", so a percent sign in a server message is printed and not
    // taken as a conversion.
    reportError("DatasetOperation", "???", status, CRBL_ADMINERROR_LEVEL, messageNumber, "%s",
                text.c_str());
}


// ----- set-up -----------------------------------------------------------------------------

int DatasetOperation::setupConnection() {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::setupConnection: starting");
    int status = 0;
    if (m_owmDataset == nullptr) {
        try {
            m_owmDataset = COWMDataset::getOWMDataset();
            COWM* first = m_owmDataset->getFirstServer();
            // Access-denied server errors name the user and the server they were refused by.
            datasetOWMInfo.serverName = first->getServerName();
            datasetOWMInfo.userName = first->getUserName();
        } catch (const _tagKVXException& e) {
            reportDataset(e.status, 2369, e.message);
            status = e.status;
        }
    }
    DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::setupConnection() completed: %d.", status);
    return status;
}

int DatasetOperation::populateDatasetRbacParms() {
    int ret = 0;
    // With a method other than "owm" nothing is looked up: the result is 0 and fullUserName keeps
    // its value. A _tagKVXException from the look-up is not caught here but in init.
    if (isRbacMethod("owm")) {
        OperationUserCred cred;
        ret = getUserCred(cred);
        if (ret == 0) ret = determineUserName(cred.userName, m_rbacParms.fullUserName);
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::populateDatasetRbacParms() exit ret = %d", ret);
    return ret;
}

int DatasetOperation::init(command_info* record) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::init: starting");
    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;
    int status = FileSpecOperation::init(record);
    if (status == 0) status = setupConnection();
    if (status == 0) {
        try {
            status = populateDatasetRbacParms();
        } catch (const _tagKVXException& e) {
            // The user's domain could not be had: the name's own failure, then ours.
            reportDataset(e.status, 2369, e.message);
            status = e.status;
        }
        if (status != 0) reportDataset(status, 9211, "Could not determine full user name");
    }
    if (status != 0) apiUpdateErrorReport(getCmdType());
    DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::init() completed: %d.", status);
    return status;
}

// The dataset layer is not owned by this operation, so it is not released here and m_owmDataset
// stays set.
int DatasetOperation::deinit() {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::deinit");
    return FileSpecOperation::deinit();
}

int DatasetOperation::setParams(Operation* parent) {
    // Recorded before the checks, so getOwner returns the parent even when its credential look-up
    // fails. The pointer is not owned: the parent must outlive its use here.
    m_parentOp = parent;
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::setParams Entered\n");
    if (parent == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    OperationUserCred cred;
    int status = parent->getUserCred(cred);
    if (status == 0) {
        uid = cred.uid;
        gid = cred.gid;
        userName = cred.userName;
        setJob(parent->getJob());
        // A snapshot command's dataset calls read the parent's record (dataset options).
        if (cmdInfo == nullptr) cmdInfo = parent->getCmdInfo();
        setupConnection();
        // These are copies taken now; a later change in the parent is not seen until setParams
        // runs again.
        m_datasetName = parent->getDatasetName();
        m_backupVersion = parent->getBackupVersion();
        m_backupId = parent->getBackupId();
        const command_info* record = parent->getCmdInfo();
        // A std::string must not be assigned a null char pointer, so a missing record or field
        // becomes an empty text; the same holds for the snapshot name below.
        m_parentPid = record != nullptr && record->dataset_parameter != nullptr
                          ? record->dataset_parameter
                          : "";
        longSnapName = record != nullptr && record->dataset_snapname != nullptr
                           ? record->dataset_snapname
                           : "";
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::setParams Exit ret:%d\n", status);
    return status;
}

void DatasetOperation::setServerUrl() {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::setServerUrl: entered master is %s",
             g_clusterMaster.c_str());
    // Must succeed before the address is built. No status is returned, so a caller of setServerUrl
    // can only look at getServerUrl, which after a failure still gives the earlier address.
    int status = setupClusterExecution(false);
    if (status != 0) {
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::setServerUrl: setupClusterExecution ret = %d", status);
        return;
    }
    if (g_useHttps_daemon != 0)
        m_serverUrl =
            "https://" + g_clusterMaster + ":" + std::to_string(g_contactHTTPS_port_daemon);
    else
        m_serverUrl = "http://" + g_clusterMaster + ":" + std::to_string(g_contactHTTP_port_daemon);
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::setServerUrl: m_serverUrl = %s",
             m_serverUrl.c_str());
}

// ----- commands that do nothing ---------------------------------------

int DatasetOperation::dataset_backup_end(void*, void*, struct soap*) {
    // KV_DATASET_METHODS declares a method for each entry, types 53, 69 and 70 included, so this
    // one and the next two are defined although they only report success and leave request and
    // response untouched.
    return 0;
}

int DatasetOperation::dataset_vss_backup_prepare(void*, void*, struct soap*) {
    return 0;
}

int DatasetOperation::dataset_vss_backup_end(void*, void*, struct soap*) {
    return 0;
}

