// Access checks through the management servers, and the shared answer cache they fall back to.
//
// This build has no management-server client (COWMFactory::getServers finds no usable server),
// so every check ends as when no server can be reached: _tagKVXException with code 96, and the
// cache look-up finds nothing because nothing ever writes to the cache.
#ifndef SBL_OWM_COWMRBAC_H
#define SBL_OWM_COWMRBAC_H

#include <stdint.h>

#include <list>
#include <string>

#include "sbl/owm/Owm.h"

// One access-check question: resource name, capability asked for, resource type (an index of
// szRbacType). The names of types 2 to 5 are the storage-system name, ":" and a path that
// begins with "/".
struct RbacResource {
    std::string name;
    std::string capability;
    int32_t type = 1;
};
using RbacResourceList = std::list<RbacResource>;

// Resource type words by type: "", "filer", "aggregate", "volume", "qtree", "lun", "file",
// "snapshot", "dataset", "policy", "group".
constexpr int kRbacTypeCount = 11;
extern const char* const szRbacType[kRbacTypeCount];
// The word of a type; "" for a number outside the table.
const char* rbacTypeName(int32_t type);

// Appends a copy of the resource unless the list holds one with the same name and capability
// (both compared without regard to case) and the same type.
void addUniqueRbacResource(RbacResourceList& list, const RbacResource& resource);

// The process's access-check client.
class COWMRbac {
  public:
    // With openServers the access-check settings are read and the configured servers opened
    // (none usable: the client has no server); without, nothing is contacted.
    explicit COWMRbac(bool openServers);
    ~COWMRbac();
    COWMRbac(const COWMRbac&) = delete;
    COWMRbac& operator=(const COWMRbac&) = delete;

    // Created on first use.
    static COWMRbac* getOWMRbac();

    // Checks every record for userName: the last failing status (0 when all are granted), a
    // text in messages for each refusal. Throws _tagKVXException: code 2 for an empty list,
    // 96 (CRBL_ERROR_OWM_CANNOT_CONNECT) when no server answers and the cache has no answer.
    int checkRbac(const RbacResourceList& resources, std::list<std::string>& messages);
    int checkRbac(const RbacResource& resource, std::list<std::string>& messages);

    std::string userName;  // domain or host name, a backslash, the user name
    bool cacheEnabled = false;
    int32_t cacheTimeout = 0;  // seconds

  private:
    std::list<COWMServer*> servers;
};

// The newest cached answer for the client's user, the resource's capability and type, whose
// resource is a prefix of the resource's name and not older than the client's cacheTimeout:
// 0 and result (0 granted) when found, 1 when not.
int lookupCache(COWMRbac* client, const RbacResource& resource, int& result);

#endif  // SBL_OWM_COWMRBAC_H
