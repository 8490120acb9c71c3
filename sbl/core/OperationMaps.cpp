// The operation's name maps over the credential store's path entries: which management
// interface, data path or migrated name a storage system has, and the storage systems' own
// names that the access checks ask by. The resolver and the storage systems' names are the
// storage objects' answers (sbl/core/OperationMaps.h).
#include "sbl/core/OperationMaps.h"

#include <stdlib.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/pwfile.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

StorageSystemNameCalls s_names{};

int getIpAddressByDns(const std::string& name, std::string& address) {
    return s_names.addressOf ? s_names.addressOf(name, address) : CRBL_ERROR_UNKNOWN;
}

int getNameByDns(const std::string& nameOrAddress, std::string& hostName) {
    return s_names.nameOf ? s_names.nameOf(nameOrAddress, hostName) : CRBL_ERROR_UNKNOWN;
}

int getSystemName(Operation* operation, const std::string& name, std::string& systemName,
                  std::string& serialNumber) {
    if (s_names.systemName == nullptr) return CRBL_ERROR_UNKNOWN;
    return s_names.systemName(operation, name, systemName, serialNumber);
}

// The storage-system part of a record's name and the rest (from the first "/" on); false
// when a name of types 2 to 5 has no "/" after a storage-system name.
bool splitResourceName(const RbacResource& r, std::string& filer, std::string& rest) {
    if (r.type == 1) {
        filer = r.name;
        rest.clear();
        return true;
    }
    size_t slash = r.name.find('/');
    // The character before the "/" is the ":" that ends the storage-system name.
    if (slash == std::string::npos || slash < 2) return false;
    filer = r.name.substr(0, slash - 1);
    rest = r.name.substr(slash);
    return true;
}

// A text the store handed out: copied, then freed.
std::string take(char*& text) {
    std::string copy = text != nullptr ? text : "";
    free(text);
    text = nullptr;
    return copy;
}

// The address a name stands for, or the name itself when it does not resolve.
std::string addressOf(const std::string& name) {
    std::string address;
    if (getIpAddressByDns(name, address) != 0 || address.empty()) return name;
    return address;
}

}  // namespace

bool set_storage_system_name_calls(const StorageSystemNameCalls& calls) {
    s_names = calls;
    return true;
}

int Operation::getMgmtpathFromSysname(const std::string& sysName, std::string& mgmtPath,
                                      bool& configured) {
    char* path = nullptr;
    int ret = get_mgmtpath_from_sysname(sysName.c_str(), &path);
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getMgmtpathFromSysname: get_mgmtpath_from_sysname: ret: %d", ret);
    std::string stored = take(path);
    if (ret == 0 && !stored.empty()) {
        mgmtPath = stored;
        configured = !g_migratePaths;
    } else {
        mgmtPath = sysName;
        configured = false;
    }
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getMgmtpathFromSysname: sysName:%s mgmtpath:%s isConfigured:%d",
             sysName.c_str(), mgmtPath.c_str(), configured ? 1 : 0);
    return ret;
}

int Operation::getMgmtInterfaceFromDatapath(const std::string& datapath, std::string& mgmtInterface,
                                            bool& configured) {
    std::string address = addressOf(datapath);
    char* sys = nullptr;
    char* mgmt = nullptr;
    int ret = get_sysmgmt_from_datapath(address.c_str(), &sys, &mgmt);
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getMgmtInterfaceFromDatapath: get_sysmgmt_from_datapath: %s ret: %d",
             address.c_str(), ret);
    std::string sysName = take(sys);
    std::string found = take(mgmt);
    if (ret == 0 && !found.empty()) {
        mgmtInterface = found;
        configured = !g_migratePaths;
    } else {
        mgmtInterface = datapath;
        configured = false;
    }
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getMgmtInterfaceFromDatapath: datapath:%s sysName:%s mgmtInterface:%s "
             "isConfigured:%d",
             datapath.c_str(), ret == 0 ? sysName.c_str() : "NULL", mgmtInterface.c_str(),
             configured ? 1 : 0);
    return ret;
}

int Operation::getSysnameFromDatapath(const std::string& datapath, std::string& sysName,
                                      bool& configured) {
    std::string address = addressOf(datapath);
    char* sys = nullptr;
    char* mgmt = nullptr;
    int ret = get_sysmgmt_from_datapath(address.c_str(), &sys, &mgmt);
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getSysnameFromDatapath: get_sysmgmt_from_datapath:dpIp %s ret: %d",
             address.c_str(), ret);
    std::string found = take(sys);
    take(mgmt);
    if (ret == 0 && !found.empty()) {
        sysName = found;
        configured = true;
    } else {
        OP_TRACE(CRBL_VERBOSE_LEVEL,
                 "Operation::getSysnameFromDatapath: Calling get_sys_from_mgmtpath");
        char* owner = nullptr;
        ret = get_sys_from_mgmtpath(address.c_str(), &owner);
        OP_TRACE(CRBL_VERBOSE_LEVEL,
                 "Operation::getSysnameFromDatapath:  get_sys_from_mgmtpath: ret: %d", ret);
        found = take(owner);
        if (ret == 0 && !found.empty()) {
            OP_TRACE(CRBL_VERBOSE_LEVEL,
                     "Operation::getSysnameFromDatapath:  get_sys_from_mgmtpath: sysName: %s",
                     found.c_str());
            sysName = found;
            configured = true;
        } else {
            std::string host;
            sysName = getNameByDns(address, host) == 0 && !host.empty() ? host : address;
            configured = false;
        }
    }
    OP_TRACE(CRBL_INFO_LEVEL,
             "Operation::getSysnameFromDatapath: path:%s sysName:%s isConfigured:%d",
             datapath.c_str(), sysName.c_str(), configured ? 1 : 0);
    return 0;
}

int Operation::getSysnameFromDatapath(const std::string& datapath, std::string& sysName,
                                      std::string& mgmtInterface, bool& configured) {
    std::string address = addressOf(datapath);
    char* sys = nullptr;
    char* mgmt = nullptr;
    int ret = get_sysmgmt_from_datapath(address.c_str(), &sys, &mgmt);
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getSysnameFromDatapath: get_sysmgmt_from_datapath: ret: %d", ret);
    std::string foundSys = take(sys);
    std::string foundMgmt = take(mgmt);
    if (ret == 0 && !foundSys.empty() && !foundMgmt.empty()) {
        sysName = foundSys;
        mgmtInterface = foundMgmt;
        configured = !g_migratePaths;
    } else {
        sysName = datapath;
        mgmtInterface = datapath;
        configured = false;
    }
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getSysnameFromDatapath: datapath:%s sysName:%s mgmtInterface:%s "
             "isConfigured:%d",
             datapath.c_str(), sysName.c_str(), mgmtInterface.c_str(), configured ? 1 : 0);
    return ret;
}

int Operation::getMgmtInterfaceOfFiler(const std::string& filerName, std::string& mgmtInterface) {
    bool configured = false;
    if (!g_migratePaths) {
        getMgmtInterfaceFromDatapath(filerName, mgmtInterface, configured);
        if (!configured) {
            std::string path;
            getMgmtpathFromSysname(filerName, path, configured);
            mgmtInterface = configured ? path : filerName;
        }
    } else {
        std::string path;
        if (getMgmtpathFromSysname(filerName, path, configured) == 0)
            mgmtInterface = path;
        else
            getMgmtInterfaceFromDatapath(filerName, mgmtInterface, configured);
    }
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::getSysnameFromDatapath: filername:%s mgmtInterface:%s\n",
             filerName.c_str(), mgmtInterface.c_str());
    return 0;
}

int Operation::getDatapathFromSysname(const std::string& sysName, std::string& datapath,
                                      bool& configured) {
    char* path = nullptr;
    int ret = get_datapath_from_sysname(sysName.c_str(), &path);
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getDatapathFromSysname: get_datapath_from_sysname: ret: %d", ret);
    std::string stored = take(path);
    if (ret == 0 && !stored.empty()) {
        std::string host;
        datapath = getNameByDns(stored, host) == 0 && !host.empty() ? host : stored;
        configured = true;
    } else {
        datapath = sysName;
        configured = false;
    }
    if (g_migratePaths) {
        std::string migrated;
        bool found = false;
        getDstPathName(datapath, migrated, false, found);
        datapath = migrated;
        configured = false;
    }
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::getDatapathFromSysname: sysName:%s datapath:%s isConfigured:%d",
             sysName.c_str(), datapath.c_str(), configured ? 1 : 0);
    return ret;
}

int Operation::getDstPathName(const std::string& oldName, std::string& newName, bool isSysName,
                              bool& found) {
    char* stored = nullptr;
    int ret = get_migration_newname_from_oldname(oldName.c_str(), &stored, isSysName ? 1 : 0);
    std::string migrated = take(stored);
    found = ret == 0 && !migrated.empty();
    newName = found ? migrated : oldName;
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::getDstPathName: oldFilerName:%s newFilerName:%s\n",
             oldName.c_str(), newName.c_str());
    return ret;
}

int Operation::rbacConvertToFilerSystemName(RbacResourceList& resources) {
    for (RbacResource& r : resources) {
        if (r.type < 1 || r.type > 5) continue;
        std::string filer, rest;
        if (!splitResourceName(r, filer, rest)) {
            OP_TRACE(CRBL_INFO_LEVEL,
                     "Operation::rbacConvertToFilerSystemName: no storage-system path in %s\n",
                     r.name.c_str());
            return CRBL_ERROR_INVALID_ARGUMENTS;
        }
        if (r.type != 1)
            OP_TRACE(CRBL_VERBOSE_LEVEL,
                     "Operation::rbacConvertToFilerSystemName: strFiler:%s strOtherComponent:%s\n",
                     filer.c_str(), rest.c_str());
        std::string systemName, serialNumber;
        int status = getSystemName(this, filer, systemName, serialNumber);
        if (status != 0) {
            OP_TRACE(CRBL_INFO_LEVEL,
                     "Operation::rbacConvertToFilerSystemName: getSystemName failed for filer %s "
                     "ret:%d\n",
                     filer.c_str(), status);
            return status;
        }
        r.name = r.type == 1 ? systemName : systemName + ":" + rest;
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::rbacConvertToFilerSystemName: filer system-name %s\n",
                 systemName.c_str());
    }
    return 0;
}
