// The storage-system object: construction, canonical names, acquire and release, init (the
// connection, the adapter of the system's mode and the identity), the dump and the forwarders
// to the adapter. Connection, identity queries, names and addresses are in FilerConnect.cpp.
#include "sbl/core/HeldObject.h"
#include "sbl/storage/Filer.h"

#include <string.h>

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/FilerInfoCache.h"
#include "sbl/storage/StorageAnswers.h"
#include "sbl/core/ConfigListVersions.h"
#include "sbl/core/OperationMaps.h"
#include "sbl/virt/GuestStorageSystems.h"

#define F_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILER, __VA_ARGS__)

namespace {

constexpr int kNoName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NOT_FOUND);
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MEMORY);

// Overwrites a text that held a secret before it goes.
void crush(std::string& secret) {
    volatile char* p = secret.empty() ? nullptr : &secret[0];
    for (size_t i = 0; p != nullptr && i < secret.size(); ++i) p[i] = '\0';
    secret.clear();
}

}  // namespace

namespace {

// The guest virtualization client asks the storage objects for the system name and the address
// of a storage system its LUN paths name.
int guestSystemName(Operation* operation, const std::string& name, std::string& systemName) {
    SoftPointer* filerPointer = nullptr;
    int rc = Filer::makeCname(operation, name, filerPointer, systemName);
    HeldSoftPointer made(filerPointer);
    return rc;
}

const bool g_guestLookupSet =
    set_guest_storage_system_lookup({guestSystemName, Filer::getIpAddressByDns});

// The operation's name maps and its access checks ask the resolver and the systems' names.
const bool g_systemNamesSet = set_storage_system_name_calls(
    {Filer::getIpAddressByDns, Filer::getNameByDns, Filer::getSystemName});

// The native access checks read their access files on the storage systems.
const bool g_accessFilesSet = set_rbac_access_file_calls(rbacAccessFileCalls());

// The config list command's version column asks the storage systems' versions.
const bool g_versionSet = set_storage_system_version_call(storageSystemVersion);

}  // namespace

Filer::Filer(const char* objName, const char* filerName)
    : SblCommon(objName, "Filer"), filerName(filerName != nullptr ? filerName : "") {
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::Filer: %s - %s\n", this->filerName.c_str(),
            objName != nullptr ? objName : "");
}

Filer::~Filer() {
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::~Filer: %s : %s\n", filerName.c_str(),
            m_objName != nullptr ? m_objName.get() : "");
    quillon.reset();
    crush(password);
}

void Filer::CloseQuillon::operator()(FilerQuillon* adapter) const {
    qa_server_t* server = adapter->getServerHandle();
    delete adapter;
    if (server != nullptr) FilerQuillon::closeServer(server);
}

// ---- object model ----

std::string Filer::dump() {
    std::string text = "Filer: " + filerName + " (" +
                       (m_objName != nullptr ? m_objName.get() : "") + ")\n\t\t" + versionText +
                       "\n";
    text += "\t\tIgroups:\n";
    for (SoftPointer* igSoftPtr : igroupLinks) {
        CRBL_ASSERT(NULL != igSoftPtr);
        if (igSoftPtr != nullptr) text += "\t\t\t" + igSoftPtr->getName() + "\n";
    }
    text += "\t\tFiler Volumes:\n";
    for (SoftPointer* filerVolSoftPtr : filerVolumeLinks) {
        CRBL_ASSERT(NULL != filerVolSoftPtr);
        if (filerVolSoftPtr != nullptr) text += "\t\t\t" + filerVolSoftPtr->getName() + "\n";
    }
    return text;
}

std::string Filer::getContext() {
    return filerName;
}

std::string Filer::getFilerName() {
    return filerName;
}

int Filer::init() {
    SblCommon::init();
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    if (filerName.empty()) {
        F_TRACE(CRBL_FATALERROR_LEVEL,
                "Filer::Filer: filer name is not provided: canonical name %s\n",
                m_objName != nullptr ? m_objName.get() : "");
        return kNoName;
    }
    qa_server_t* server = nullptr;
    std::string accessName;
    int ret = connect(operation, filerName, server, accessName, user, password, false);
    if (ret != 0) return ret;
    const std::string host = FilerIdentity::hostOf(server);

    if (checkHolmrackOrClassic(server, operation, filerName)) {
        F_TRACE(CRBL_INFO_LEVEL, "Filer::init: Invoking new FilerQuillonHolmrack %s:%s\n",
                filerName.c_str(), "FilerQuillonHolmrack");
        quillon.reset(new (std::nothrow)
                          FilerQuillonHolmrack(filerName.c_str(), "FilerQuillonHolmrack"));
    } else {
        F_TRACE(CRBL_INFO_LEVEL, "Filer::init: Invoking new FilerQuillonClassic %s:%s\n",
                filerName.c_str(), "FilerQuillonClassic");
        quillon.reset(new (std::nothrow)
                          FilerQuillonClassic(filerName.c_str(), "FilerQuillonClassic"));
    }
    if (quillon == nullptr) {
        FilerQuillon::closeServer(server);
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    ret = quillon->init(operation, filerName, user, password, server);
    // An adapter that did not keep the handle leaves it to this object, which closes it now;
    // one that did hands it back at destruction.
    if (quillon->getServerHandle() != server) FilerQuillon::closeServer(server);
    if (ret != 0) return ret;

    // The canonical name was made from this name's identity a moment ago, as a rule: it is not
    // asked again. What this object learns, the command's other objects take from the cache.
    if (FilerInfoCache::lookupEntry(filerName, systemName, serialNumber) != 0) {
        ret = filerGetInfoX(server, operation, filerName, systemName, serialNumber);
        if (ret != 0) return ret;
        FilerInfoCache::addEntry(filerName, systemName, serialNumber);
    }
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::init: filer: %s, system name: %s, serial number: %s\n",
            filerName.c_str(), systemName.c_str(), serialNumber.c_str());
    {
        // The version is only traced here: a failed query must not fail the command later
        // through the report it leaves.
        const ErrorReportList before =
            operation != nullptr ? operation->getErrorReports() : ErrorReportList();
        if (!FilerIdentity::release(host, versionText) &&
            quillon->system_get_version(versionText) != 0 && operation != nullptr)
            operation->dropErrorReportsAddedSince(before);
    }
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::init: %s ver: %s\n", filerName.c_str(),
            versionText.c_str());
    setExists(true);
    return 0;
}

int Filer::deinit() {
    int ret = SblCommon::deinit();
    filerVolumeLinks.clear();
    igroupLinks.clear();
    twinvolList.clear();
    igroupInfo.clear();
    igroupsRead = false;
    return ret;
}

// Refreshes the cached volume list, the igroup list and the links of both. Answers 0 whatever
// happened: the members that need a list refresh it again (an igroup list whose read failed
// stays marked unread).
int Filer::collectInfo() {
    std::list<SoftPointer*> volumes;
    getFilerVolumeSoftPtrList(volumes);
    int ret = refreshIgroupInfo();
    if (ret == 0) ret = linkAllIgroups();
    if (ret != 0) igroupsRead = false;
    F_TRACE(CRBL_VERBOSE_LEVEL,
            "Filer::collectInfo: %s %s igroupinfo: %d, igroupLink size: %d (%d)\n",
            filerName.c_str(), getObjectName(), static_cast<int>(igroupInfo.size()),
            static_cast<int>(igroupLinks.size()), ret);
    return 0;
}

int Filer::lun_get_attrib(const std::string& lunPath, const std::string& attrib,
                          std::string& value) {
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    return quillon->lun_get_attrib(lunPath, attrib, value);
}

// ---- acquire, release, canonical names ----

Filer* Filer::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string objName = softPointer.getName();
    SblCommon* obj =
        SblCommon::acquireNamed("Filer", objName, operation, status, [&]() -> SblCommon* {
            return new (std::nothrow) Filer(objName.c_str(), softPointer.getContext().c_str());
        });
    if (obj == nullptr) return nullptr;
    Filer* found = dynamic_cast<Filer*>(obj);
    CRBL_ASSERT(found);
    // A registered object outlives the operation that made it: its adapter must report to
    // the operation using it now, never to one that is gone.
    if (found != nullptr && found->quillon != nullptr)
        found->quillon->setCurrentOperation(operation);
    return found;
}

int Filer::release(Filer* filer) {
    return filer != nullptr ? filer->deinitialize() : 0;
}

int Filer::noMemory(Operation* operation) {
    F_TRACE(CRBL_FATALERROR_LEVEL, "Filer::makeCname: NO MEMORY..\n");
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MEMORY);
}

int Filer::makeCname(Operation* operation, const std::string& name, const std::string& user,
                     const std::string& password, SoftPointer*& softPointer, bool quiet,
                     std::string& systemName) {
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::makeCname: filer input name: %s\n", name.c_str());
    softPointer = nullptr;
    std::string serialNumber;
    int ret = getFilerInfo(operation, name, user, password, systemName, serialNumber, quiet);
    if (ret != 0) {
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::makeCname: getFilerInfo: ret:%d\n", ret);
        return ret;
    }
    int cmdType = operation != nullptr ? operation->getCmdType() : CMD_UNKNOWN;
    if (cmdType == CONFIG_AUTH_SET) {
        command_info* cmdInfo = operation->getCmdInfo();
        bool mgmtpathGiven = cmdInfo != nullptr && cmdInfo->mgmtpath;
        if (!mgmtpathGiven && config_is_set("warn-on-config-duplicate")) {
            ret = validateConfigEntry(operation, name, systemName, quiet, serialNumber);
            if (ret != 0) return ret;
        }
        softPointer = new (std::nothrow) SoftPointer("Filer", systemName, name);
    } else {
        std::string datapath;
        bool configured = false;
        if (operation != nullptr)
            operation->getDatapathFromSysname(systemName, datapath, configured);
        if (!configured) {
            softPointer = new (std::nothrow) SoftPointer("Filer", systemName, name);
        } else {
            std::string mgmtPath;
            bool mgmtConfigured = false;
            operation->getMgmtpathFromSysname(systemName, mgmtPath, mgmtConfigured);
            F_TRACE(CRBL_VERBOSE_LEVEL,
                    "Filer::makeCname: system-name %s filermgmtpathname %s filername = %s\n",
                    systemName.c_str(), mgmtPath.c_str(), name.c_str());
            std::string filerIp;
            int dns = getIpAddressByDns(name, filerIp);
            if (dns != 0) {
                F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::makeCname: getIpAddressByDns failed ret:%d\n",
                        dns);
                filerIp = name;
            }
            if (filerIp != mgmtPath) {
                F_TRACE(CRBL_VERBOSE_LEVEL,
                        "Filer::makeCname: filerMgmtPathName:%s not equal to filerIp:%s",
                        mgmtPath.c_str(), filerIp.c_str());
                datapath = name;
            }
            F_TRACE(CRBL_VERBOSE_LEVEL,
                    "Filer::makeCname: system-name %s filerdatapathname %s filername = %s\n",
                    systemName.c_str(), datapath.c_str(), name.c_str());
            F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::makeCname: filerIp = %s\n", filerIp.c_str());
            softPointer = new (std::nothrow) SoftPointer("Filer", name, datapath);
        }
    }
    if (softPointer == nullptr) return noMemory(operation);
    return 0;
}

int Filer::makeCname(Operation* operation, const std::string& name, const std::string& user,
                     const std::string& password, SoftPointer*& softPointer, bool quiet) {
    std::string systemName;
    return makeCname(operation, name, user, password, softPointer, quiet, systemName);
}

int Filer::makeCname(Operation* operation, const std::string& name, SoftPointer*& softPointer) {
    std::string systemName;
    return makeCname(operation, name, "", "", softPointer, false, systemName);
}

int Filer::makeCname(Operation* operation, const std::string& name, SoftPointer*& softPointer,
                     std::string& systemName) {
    return makeCname(operation, name, "", "", softPointer, false, systemName);
}

int Filer::makeCname(Operation* operation, const SoftPointer& storageObject,
                     SoftPointer*& softPointer) {
    softPointer = nullptr;
    std::string filer, path;
    int ret = ParseNames::parseFilerName(storageObject.getName(), filer, path);
    if (ret != 0) return ret;
    softPointer = new (std::nothrow) SoftPointer("Filer", filer, storageObject.getContext());
    if (softPointer == nullptr) return noMemory(operation);
    return 0;
}

// ---- mode ----

bool Filer::checkHolmrackOrClassic(qa_server_t* server, Operation* operation,
                                   const std::string& filerName) {
    return FilerQuillon::isClusterMode(server, operation, filerName);
}

std::string Filer::getQuillonClassName() {
    const char* name = quillon != nullptr ? quillon->getClassName() : nullptr;
    return name != nullptr ? name : "";
}

std::list<SoftPointer*> Filer::getTwinvolList() {
    return twinvolList.view();
}

// ---- forwarders ----

#define FORWARD(call)                                            \
    do {                                                         \
        if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED; \
        return quillon->call;                                    \
    } while (0)

int Filer::system_get_version(std::string& version) {
    FORWARD(system_get_version(version));
}

int Filer::get_iscsi_nodename(std::string& nodeName) {
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    std::string found;
    int ret = quillon->get_iscsi_nodename(found);
    if (ret == 0) nodeName = found;
    return ret;
}

int Filer::volume_list_info(std::list<QuillonVolumeInfo>& volumes, QuillonJunctionMap& map) {
    FORWARD(volume_list_info(volumes, map));
}

int Filer::free_volume_list_info(std::list<QuillonVolumeInfo>& volumes, QuillonJunctionMap& map) {
    FORWARD(free_volume_list_info(volumes, map));
}

int Filer::volume_clone_splitestimate(const std::string& cloneVolume, uint64_t& bytes) {
    FORWARD(volume_clone_splitestimate(cloneVolume, bytes));
}

int Filer::checkIfOnlyJunctionsExists(const std::string& path, bool& onlyJunctions) {
    FORWARD(checkIfOnlyJunctionsExists(path, onlyJunctions));
}

int Filer::file_list_directory(const std::string& path, std::list<QuillonFileInfo>& files) {
    FORWARD(file_list_directory(path, files));
}

int Filer::find_in_qtree(const std::string& path, bool& found) {
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    int ret = quillon->find_in_qtree(path, found);
    Operation* operation = getOwnerOperation();
    if (ret != 0 && operation != nullptr)
        operation->reportError(filerName, "Filer", ret, CRBL_ADMINERROR_LEVEL, 2327,
                               "Could not find %s in find_in_qtree.\n", path.c_str());
    return ret;
}

int Filer::lun_list_info(const std::string& path, bool exactPath,
                         std::list<QuillonLunInfo*>& lunInfoList) {
    FORWARD(lun_list_info(path, exactPath, lunInfoList));
}

int Filer::lun_clone_split_stop(const std::string& lunPath) {
    FORWARD(lun_clone_split_stop(lunPath));
}

bool Filer::check_exist_snapshot_restore_volume() {
    bool exists = true;
    if (quillon != nullptr) quillon->check_exist_snapshot_restore_volume(exists);
    return exists;
}

int Filer::file_delete_dir(const std::string& path, bool check) {
    FORWARD(file_delete_dir(path, check));
}

int Filer::igroup_destroy(const std::string& igroupName) {
    FORWARD(igroup_destroy(igroupName.c_str()));
}

int Filer::igroup_add(const std::string& igroupName, const std::string& initiator, bool force) {
    FORWARD(igroup_add(igroupName.c_str(), initiator.c_str(), force));
}

int Filer::portset_list_info(const std::string& portsetName,
                             std::list<QuillonPortsetInfo*>& portsets) {
    FORWARD(portset_list_info(portsetName, portsets));
}

int Filer::transportprotocol_service_status(const std::string& protocol, bool& available) {
    FORWARD(transportprotocol_service_status(protocol, available));
}

int Filer::net_interface_list(std::list<std::string>& addresses, int32_t major, int32_t minor,
                              int32_t patch) {
    FORWARD(net_interface_list(addresses, major, minor, patch));
}

int Filer::enclave_list_info(std::list<std::string>& addresses) {
    FORWARD(enclave_list_info(addresses));
}

int Filer::nfs_export_check_permission(const std::string& ip, const std::string& pathName,
                                       int32_t permission, bool& permitted) {
    FORWARD(nfs_export_check_permission(ip, pathName, permission, permitted));
}

int Filer::export_rule_get_iter(std::list<QuillonExportPolicyRule>& rules,
                                const std::string& policyName) {
    FORWARD(export_rule_get_iter(rules, policyName));
}

int Filer::export_rule_create(const QuillonExportPolicyRule& rule) {
    FORWARD(export_rule_create(rule));
}

int Filer::export_rule_destroy(const std::string& policyName, int32_t ruleIndex) {
    FORWARD(export_rule_destroy(policyName, ruleIndex));
}

#undef FORWARD
