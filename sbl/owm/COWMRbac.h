// Access checks through the management servers: whether a user may perform an operation (a
// capability such as KV.Storage.Write) on a storage system, aggregate, volume, qtree, LUN,
// dataset, policy or group. The configured servers are asked in order; the first that decides
// (allows or denies) answers, and its answer is kept in the shared cache, which in turn
// answers when no server does.
#ifndef SBL_OWM_COWMRBAC_H
#define SBL_OWM_COWMRBAC_H

#include <stdint.h>

#include <list>
#include <memory>
#include <string>

#include "platform/qapi/qapi.h"
#include "sbl/core/RbacResource.h"
#include "sbl/owm/COWM.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/RbacAppList.h"
#include "sbl/owm/RbacCache.h"

class COWMRbac {
  public:
    // With openServers the settings are read and the configured servers opened (throws
    // _tagKVXException when none is usable); without, nothing is read or contacted.
    explicit COWMRbac(bool openServers);
    ~COWMRbac();
    COWMRbac(const COWMRbac&) = delete;
    COWMRbac& operator=(const COWMRbac&) = delete;

    // The process's one object, made on first use; nothing is kept when making it throws.
    static COWMRbac* getOWMRbac();
    // Ends the process's one object and its connections; the next use makes it anew from the
    // settings of then (a process that changes its configuration between checks: the tests).
    static void forgetOWMRbac();
    static COWMRbac* getNewOWMRbac();

    // Reads the cache and refresh settings and names the process's own user: the result of
    // determineUserName.
    int readConfigParms();

    // 0 granted, 6 denied, another outcome when no server decided; a denial or could-not-check
    // text goes to messages. Throws code 5 when no server answers and the cache has no
    // fresh answer.
    int checkRbac(const RbacResource& resource, std::list<std::string>& messages);
    // Every resource in order (also after a denial): the last non-zero outcome. Throws code 2
    // for an empty list.
    int checkRbac(const RbacResourceList& resources, std::list<std::string>& messages);
    int checkRbac(const RbacAppList& list, std::list<std::string>& messages);

    // One request per resource type; the outcome of the server's answer. The volume and qtree
    // checks write the canonical name back. Throw code 1 for a name that does not split.
    int checkFilerAccess(COWM* client, const std::string& name, const std::string& operation);
    int checkAggrAccess(COWM* client, const std::string& name, const std::string& operation);
    int checkVolAccess(COWM* client, std::string& name, const std::string& operation);
    int checkQtreeAccess(COWM* client, std::string& name, const std::string& operation);
    int checkLunAccess(COWM* client, const std::string& name, const std::string& operation);
    int checkDatasetAccess(COWM* client, const std::string& name, const std::string& operation);
    int checkPolicyAccess(COWM* client, const std::string& name, const std::string& operation);
    int checkGroupAccess(COWM* client, const std::string& name, const std::string& operation);
    int checkEnclaveAccess(COWM* client, const std::string& name, const std::string& operation);

    // Sends the request; when the server does not know the object (21041) it refreshes the
    // server's view of the storage system and sends again up to refreshRetries times.
    int executeRbac(COWM* client, qa_elem_t* request, int32_t type, const std::string& object);

    std::string userName;  // domain or host name, a backslash, the user name
    std::list<COWM*> servers;
    bool cacheEnabled = false;
    int32_t cacheTimeout = 0;    // seconds
    int32_t refreshTime = 0;     // seconds after an object refresh
    int32_t refreshRetries = 0;  // sends after a refresh

  private:
    // "rbac-access-check" with the user, the operation and the resource's type element.
    qa_elem_t* newRequest(const std::string& operation, qa_elem_t* typeElement) const;
    int dispatch(COWM* client, RbacResource& resource);
};

#endif  // SBL_OWM_COWMRBAC_H
