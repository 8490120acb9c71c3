// The access-configuration commands: config set and config delete of the credential store's
// entries (storage systems, management servers, cluster admin servers, the virtual-interface
// server, management/data interface pairs and migration paths), config access show, and the
// cluster configuration check (ConfigAccessOperationCluster.cpp).
//
// Before a credential is stored its target is probed with it: servers must answer a ping from
// one of the host's addresses and accept the login, a storage system is reached through
// Filer::makeCname, a data interface may be compared with the storage system's interfaces.
// Rights are asked of the management server when "rbac-method" is "owm"; root is never asked.
#ifndef SBL_CONFIGACCESSOPERATION_H
#define SBL_CONFIGACCESSOPERATION_H

#include <list>
#include <string>

#include "sbl/core/Operation.h"

class ConfigAccessOperation : public Operation {
  public:
    explicit ConfigAccessOperation(int cmdType);
    ~ConfigAccessOperation() override;

    // Attaches the record; 17 for a caller who may not run root-only commands; types 19 to 21
    // take the first storage-system name (3 with a report when there is none); type 24 sets up
    // the cluster execution (2015 on failure); any other type 1.
    int init(int cmdType, command_info* cmdInfo);
    // Nothing to release: 0.
    int deinit();

    // Config set (19) or delete (20) of every name of the storage-system list: the status of
    // the last failing name, 0 when all passed.
    int configAuthenticate(int cmdType, command_info* cmdInfo);
    // This host's access permissions on the first named storage system.
    int accessShow();
    // The cluster configuration check (24), in ConfigAccessOperationCluster.cpp.
    int clusterConfig();
    // Whether the nodes' configuration files agree on the variables that must (part of the
    // cluster check).
    int compareKelvaneConfigFiles(const std::list<std::string>& nodes);

    // Probes of a target before its credentials are stored; each failure has its report.
    // 0 or 85 (CRBL_ERROR_OWM_CONNECTION).
    int validateOWM(const std::string& server, const std::string& user,
                    const std::string& password);
    // 0, 97 (CRBL_ERROR_CSERVER_CONNECTION) or the failed name look-up's status.
    int validateCServer(const std::string& server, const std::string& user,
                        const std::string& password);
    // 0 or 952 (CRBL_ERROR_VIF_CONNECTION); user and password are not used.
    int validateVIFServer(const std::string& server, const std::string& user,
                          const std::string& password);
    // Adds the data interface to the "__KVX__" entry of the storage system managed over the
    // management interface: 0 (also when it is listed already), 3 with a report when the
    // management interface has no credentials or (with g_validateDatapath 1) the data
    // address is not one of the system's interfaces, else the failing step's status.
    int setMgmtAndDataInterface(const std::string& mgmtInterface, const std::string& dataInterface);
    // Whether the data address is one of the interfaces the storage system reports.
    int validateDataPath(const std::string& mgmtInterface, const std::string& dataAddress,
                         bool& valid);
    // "KV.Config.Write" (type 19) or "KV.Config.Delete" (type 20) on each named storage system,
    // asked only under "owm" and never for root.
    int checkConfigRights(int count, const char* const* names, int cmdType);

    // The first name of the storage-system list (types 19 to 21), empty before init.
    const std::string& getFilerName() const { return filerName; }

  protected:
    std::string filerName;

  private:
    int configSet(command_info* cmdInfo);
    int configDelete(command_info* cmdInfo);
    int setStorageSystem(const std::string& name, const std::string& user,
                         const std::string& password);
    int setVifServer(const std::string& name, const std::string& user, const std::string& password);
    int deleteStorageSystem(const std::string& name, bool& endCommand);
    // Whether one of the host's addresses reaches the server (the single OS assistant's ping);
    // a failure reports localMessage or unreachableMessage (object: the server) with status.
    int probeReachability(const std::string& server, int status, int localMessage,
                          int unreachableMessage, const char* unreachableFormat);
    // A credential-store answer that is not 0, with a report naming the entry.
    int storeFailed(const std::string& name, int status, bool deleting);
};

#endif  // SBL_CONFIGACCESSOPERATION_H
