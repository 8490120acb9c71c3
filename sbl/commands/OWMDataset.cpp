#include "sbl/commands/OWMDataset.h"

#include <stdlib.h>
#include <strings.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/OWMDatasetTrace.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmDatasetCalls.h"
#include "sbl/owm/OwmUtils.h"

COWMDataset* COWMDataset::owmDatasetInst = nullptr;

namespace {

bool missing(const std::string* text) {
    return text == nullptr || text->empty();
}

bool sameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// ----- the object ---------------------------------------------------------------------------

COWMDataset::COWMDataset() {
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::COWMDataset()");
    try {
        COWMFactory::getServers(m_servers);
    } catch (...) {
        COWMFactory::deinit(m_servers);
        throw;
    }
    isRbacMethodOwm(m_rbacEnabled);
    if (m_rbacEnabled) {
        try {
            m_rbac = COWMRbac::getOWMRbac();
        } catch (...) {
            COWMFactory::deinit(m_servers);
            throw;
        }
    }
}

COWMDataset::~COWMDataset() {
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::~COWMDataset()");
    COWMFactory::deinit(m_servers);
}

COWMDataset* COWMDataset::getNewOWMDataset() {
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::getNewOWMDataset()");
    return new COWMDataset();
}

COWMDataset* COWMDataset::getOWMDataset() {
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::getOWMDataset()");
    if (owmDatasetInst != nullptr) return owmDatasetInst;
    owmDatasetInst = getNewOWMDataset();
    if (owmDatasetInst == nullptr) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::getOWMDataset() failed");
        OWM_ERROR(53);
    }
    atexit([] {
        delete owmDatasetInst;
        owmDatasetInst = nullptr;
    });
    return owmDatasetInst;
}

void COWMDataset::forgetOWMDataset() {
    delete owmDatasetInst;
    owmDatasetInst = nullptr;
}

COWM* COWMDataset::getFirstServer() {
    COWM* first = m_servers.empty() ? nullptr : m_servers.front();
    if (first == nullptr) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::Failed Internal Error occurred");
        OWM_ERROR(14);
    }
    return first;
}

// ----- access checks ------------------------------------------------------------------------

void COWMDataset::checkDatasetExistance(const std::string& name) {
    int32_t records = 0;
    std::string tag;
    qapi_dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::checkDatasetExistance: tag: %s nRec: %d",
                tag.c_str(), records);
    qapi_dataset_list_info_iter_end(tag);
}

void COWMDataset::checkPolicyExistance(const std::string& name) {
    int32_t records = 0;
    std::string tag;
    qapi_dp_policy_list_iter_start(records, tag, &name);
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::checkPolicyExistance: tag: %s nRec: %d",
                tag.c_str(), records);
    qapi_dp_policy_list_iter_end(tag);
}

namespace {

void checkExistence(COWMDataset& layer, const RbacResource& resource) {
    if (resource.type == kRbacTypeDataset)
        layer.checkDatasetExistance(resource.name);
    else if (resource.type == kRbacTypePolicy)
        layer.checkPolicyExistance(resource.name);
}

}  // namespace

int COWMDataset::checkDatasetRbac(const RbacResource& resource, DatasetRbacParms& parms) {
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::checkDatasetRbac entered");
    if (!m_rbacEnabled || m_rbac == nullptr) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::checkDatasetRbac rbac is not enabled");
        return 0;
    }
    checkExistence(*this, resource);
    m_rbac->userName = parms.fullUserName;
    int ret = m_rbac->checkRbac(resource, parms.messages);
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::checkDatasetRbac exit ret: %d", ret);
    return ret;
}

int COWMDataset::checkDatasetRbac(const RbacResourceList& resources, DatasetRbacParms& parms) {
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::checkDatasetRbac entered");
    if (!m_rbacEnabled || m_rbac == nullptr) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::checkDatasetRbac rbac is not enabled");
        return 0;
    }
    for (const RbacResource& resource : resources) checkExistence(*this, resource);
    m_rbac->userName = parms.fullUserName;
    int ret = m_rbac->checkRbac(resources, parms.messages);
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::checkDatasetRbac exit ret: %d", ret);
    return ret;
}

void COWMDataset::requireAccess(const RbacResourceList& resources, DatasetRbacParms& parms) {
    if (checkDatasetRbac(resources, parms) == 0) return;
    process_error(__FILE__, __LINE__, 84, parms.messages);
}

void COWMDataset::requireAccess(const std::string& name, const char* capability, int32_t type,
                                DatasetRbacParms& parms) {
    if (checkDatasetRbac(RbacResource{name, capability, type}, parms) == 0) return;
    process_error(__FILE__, __LINE__, 84, parms.messages);
}

// ----- reading one dataset record -----------------------------------------------------------

bool COWMDataset::findDataset(const std::string& name, bool includeMetadata,
                              OwmDatasetInfo& record) {
    int32_t records = 0;
    std::string tag;
    qapi_dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr, nullptr,
                                      includeMetadata ? &includeMetadata : nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::findDataset %s nRec: %d", name.c_str(), records);
    bool found = false;
    if (records == 1) {
        std::list<OwmDatasetInfo> datasets;
        int32_t returned = 0;
        qapi_dataset_list_info_iter_next(1, tag, datasets, returned);
        if (returned == 1) {
            for (const OwmDatasetInfo& d : datasets) {
                if (!sameName(d.datasetName, name)) continue;
                record = d;
                found = true;
                break;
            }
        }
    }
    qapi_dataset_list_info_iter_end(tag);
    return found;
}

// ----- edit sessions ------------------------------------------------------------------------

template <class Change>
void COWMDataset::editDataset(const char* operation, const std::string& name, Change change) {
    try {
        int32_t lockId = -1;
        qapi_dataset_edit_begin(name, lockId, false);
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::%s lockID = %d", operation, lockId);
        setEditLockId(lockId);
        change(lockId);
        qapi_dataset_edit_commit(lockId, false, nullptr);
        resetEditLockId(name, false);
    } catch (...) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::%s hit exception", operation);
        // The caller must see the failure that ended the session, not the rollback's own.
        try {
            resetEditLockId(name, true);
        } catch (const _tagKVXException& rollback) {
            LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::%s rollback failed: %s", operation,
                        rollback.message.c_str());
        }
        throw;
    }
}

void COWMDataset::kvapi_dataset_protect(const std::string& name, bool protect,
                                        DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_protect");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.DataSet.Write", kRbacTypeDataset, parms);
    const bool suspended = !protect;
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::kvapi_dataset_protect dp_suspended = %d",
                suspended ? 1 : 0);
    editDataset("kvapi_dataset_protect", name, [&](int32_t lockId) {
        qapi_dataset_modify(lockId, nullptr, nullptr, nullptr, nullptr, nullptr, &suspended,
                            nullptr, nullptr);
    });
}

void COWMDataset::kvapi_dataset_set_policy(const std::string& name, const std::string& policy,
                                           DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_set_policy");
    if (name.empty()) OWM_ERROR(61);
    if (policy.empty()) OWM_ERROR(75);
    requireAccess(RbacResourceList{{name, "OWM.DataSet.Write", kRbacTypeDataset},
                                   {policy, "OWM.Policy.Read", kRbacTypePolicy}},
                  parms);
    editDataset("kvapi_dataset_set_policy", name, [&](int32_t lockId) {
        qapi_dataset_modify(lockId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &policy,
                            nullptr);
    });
}

void COWMDataset::kvapi_dataset_set_metadata(const std::string& name,
                                             const std::list<OwmMetadataField>& fields,
                                             DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_set_metadata");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.DataBase.Write", kRbacTypeDataset, parms);
    OwmDatasetInfo record;
    const bool found = findDataset(name, true, record);
    const std::list<OwmMetadataField>& current = record.metadata;
    if (!found) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::kvapi_dataset_set_metadata dataset could not be found");
        // The template expects a server error; this failure has none, so the message carries
        // the client's "no number" and an empty reason, and the status is an internal one.
        try {
            OWM_ERROR(15, name.c_str(), kOwmNoServerErrno, "");
        } catch (_tagKVXException& e) {
            e.status = CRBL_ERROR_INTERNAL_ERROR;
            throw;
        }
    }
    // The product's own member records stay, after the given fields.
    std::list<OwmMetadataField> kept;
    for (const OwmMetadataField& f : current)
        if (f.name.find("__KVX__") != std::string::npos) kept.push_back(f);
    std::list<OwmMetadataField> updated = fields;
    updated.insert(updated.end(), kept.begin(), kept.end());
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::kvapi_dataset_set_metadata existing size: %d",
                static_cast<int>(kept.size()));
    LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                "COWMDataset::kvapi_dataset_set_metadata size to be updated: %d",
                static_cast<int>(updated.size()));
    editDataset("kvapi_dataset_set_metadata", name, [&](int32_t lockId) {
        qapi_dataset_modify(lockId, nullptr, nullptr, &updated, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
    });
}

// ----- single dataset operations ------------------------------------------------------------

void COWMDataset::kvapi_dataset_create(const std::string& name, const std::string* description,
                                       const std::string* appName, const std::string* appServer,
                                       const std::string* appVersion, DatasetRbacParms&,
                                       bool managesPrimaryRetention, bool nonDisruptiveRestore) {
    LayerScope scope("kvapi_dataset_create");
    if (name.empty()) OWM_ERROR(61);
    OwmApplicationInfo application;
    if (!missing(appName)) {
        application.name = *appName;
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::kvapi_dataset_create appname = %s ",
                    appName->c_str());
    }
    if (!missing(appServer)) {
        application.serverName = *appServer;
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::kvapi_dataset_create appserver = %s ",
                    appServer->c_str());
    }
    if (!missing(appVersion)) {
        application.version = *appVersion;
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::kvapi_dataset_create appversion = %s ",
                    appVersion->c_str());
    }
    int32_t datasetId = -1;
    qapi_dataset_create(name, datasetId, description, &application, &nonDisruptiveRestore,
                        &managesPrimaryRetention);
    if (datasetId == -1) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::kvapi_dataset_create invalid dataset id received");
        OWM_ERROR(74);
    }
}

void COWMDataset::kvapi_dataset_delete(const std::string& name, DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_delete");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.DataSet.Delete", kRbacTypeDataset, parms);
    qapi_dataset_destroy(name, true, true);
}

void COWMDataset::kvapi_dataset_check_conformance(const std::string& name,
                                                  DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_check_conformance");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(RbacResourceList{{name, "OWM.DataBase.Read", kRbacTypeDataset},
                                   {name, "OWM.DataSet.Write", kRbacTypeDataset}},
                  parms);
    qapi_dataset_conform_begin(name);
}

void COWMDataset::kvapi_dataset_transfer_now(const std::string& name, uint32_t retentionType,
                                             std::string& jobId, DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_transfer_now");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.BackupManager.Backup", kRbacTypeDataset, parms);
    if (retentionType > 4) OWM_ERROR(66);
    int32_t id = -1;
    qapi_dp_backup_start(name, static_cast<int32_t>(retentionType), id, nullptr, nullptr);
    if (id == -1) OWM_ERROR(67);
    jobId = std::to_string(id);
}

void COWMDataset::kvapi_dataset_get_metadata(const std::string& name,
                                             std::list<OwmMetadataField>& fields,
                                             DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_get_metadata");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.DataBase.Read", kRbacTypeDataset, parms);
    OwmDatasetInfo record;
    if (findDataset(name, true, record)) fields = record.metadata;
}

void COWMDataset::kvapi_dataset_get_policy(const std::string& name, std::string& policy,
                                           DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_get_policy");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.DataBase.Read", kRbacTypeDataset, parms);
    OwmDatasetInfo record;
    const bool found = findDataset(name, false, record);
    const std::string assigned = record.protectionPolicyName;
    if (!found) OWM_ERROR(69, name.c_str());
    if (assigned.empty()) return;
    requireAccess(assigned, "OWM.Policy.Read", kRbacTypePolicy, parms);
    policy = assigned;
}

void COWMDataset::kvapi_dataset_get_info(const std::string& name, OwmDatasetInfo& info,
                                         DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_get_info");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.DataBase.Read", kRbacTypeDataset, parms);
    int32_t records = 0;
    std::string tag;
    const bool conformance = false, metadata = true, suppress = true;
    qapi_dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr, &conformance,
                                      &metadata, nullptr, nullptr, nullptr, &suppress, nullptr);
    bool found = false;
    for (;;) {
        std::list<OwmDatasetInfo> datasets;
        int32_t returned = 0;
        qapi_dataset_list_info_iter_next(records, tag, datasets, returned);
        if (returned <= 0 || datasets.empty()) break;
        for (const OwmDatasetInfo& d : datasets) {
            if (!sameName(d.datasetName, name)) continue;
            info = d;
            found = true;
        }
        if (found || returned == records) break;
    }
    qapi_dataset_list_info_iter_end(tag);
    if (!found) OWM_ERROR(69, name.c_str());
}

// ----- iterations ---------------------------------------------------------------------------

void COWMDataset::kvapi_dataset_backup_list_iter_start(const std::string& name, std::string& tag,
                                                       int32_t& records, const uint32_t* backupId,
                                                       DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_backup_list_iter_start");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.BackupManager.Read", kRbacTypeDataset, parms);
    int32_t id = backupId != nullptr ? static_cast<int32_t>(*backupId) : 0;
    qapi_dp_backup_list_iter_start(name, tag, records, nullptr,
                                   backupId != nullptr && *backupId != 0 ? &id : nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
}

void COWMDataset::kvapi_dataset_backup_list_iter_next(const std::string& tag, uint32_t& maximum,
                                                      std::list<OwmBackupInfo>& backups,
                                                      int32_t& count) {
    LayerScope scope("kvapi_dataset_backup_list_iter_next");
    if (tag.empty()) OWM_ERROR(60);
    count = 0;
    if (maximum > 100) maximum = 100;
    qapi_dp_backup_list_iter_next(static_cast<int32_t>(maximum), tag, backups, count);
}

void COWMDataset::kvapi_dataset_backup_list_iter_end(const std::string& tag) {
    LayerScope scope("kvapi_dataset_backup_list_iter_end");
    if (tag.empty()) OWM_ERROR(60);
    qapi_dp_backup_list_iter_end(tag);
}

void COWMDataset::kvapi_dataset_backup_version_list_start(const std::string& name,
                                                          const uint32_t* version, std::string& tag,
                                                          int32_t& records,
                                                          DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_backup_version_list_start");
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.BackupManager.Read", kRbacTypeDataset, parms);
    int32_t v = version != nullptr ? static_cast<int32_t>(*version) : 0;
    qapi_dp_backup_version_list_iter_start(name, tag, records,
                                           version != nullptr && *version != 0 ? &v : nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                "COWMDataset::kvapi_dataset_backup_version_list_start tag: %s records: %d",
                tag.c_str(), records);
}

void COWMDataset::kvapi_dataset_backup_version_list_end(const std::string& tag) {
    LayerScope scope("kvapi_dataset_backup_version_list_end");
    if (tag.empty()) OWM_ERROR(60);
    qapi_dp_backup_version_list_iter_end(tag);
}

void COWMDataset::kvapi_dataset_get_policies_start(std::string& tag, int32_t& records) {
    LayerScope scope("kvapi_dataset_get_policies_start");
    qapi_dp_policy_list_iter_start(records, tag, nullptr);
}

void COWMDataset::kvapi_dataset_get_policies_next(const std::string& tag, int32_t maximum,
                                                  std::list<OwmPolicyInfo>& policies) {
    LayerScope scope("kvapi_dataset_get_policies_next");
    if (tag.empty()) OWM_ERROR(60);
    qapi_dp_policy_list_iter_next(maximum > 100 ? 100 : maximum, tag, policies);
}

void COWMDataset::kvapi_dataset_get_policies_end(const std::string& tag) {
    LayerScope scope("kvapi_dataset_get_policies_end");
    if (tag.empty()) OWM_ERROR(60);
    qapi_dp_policy_list_iter_end(tag);
}

void resetEditLockId(const std::string&, bool rollback) {
    const int lockId = g_nEditLockId;
    // The id is given up also when the rollback fails: the session is not ours to retry.
    g_nEditLockId = -1;
    if (lockId != -1 && rollback) COWMDataset::getOWMDataset()->qapi_dataset_edit_rollback(lockId);
}
