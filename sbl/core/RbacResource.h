// One access-check question and the words of its resource types.
#ifndef SBL_CORE_RBACRESOURCE_H
#define SBL_CORE_RBACRESOURCE_H

#include <stdint.h>

#include <list>
#include <string>

// Resource name, capability asked for (the operation, such as KV.Storage.Write), resource
// type (an index of szRbacType). The names of types 2 to 5 are the storage-system name, ":"
// and a path that begins with "/".
struct RbacResource {
    std::string name;
    std::string capability;
    int32_t type = 1;
};
using RbacResourceList = std::list<RbacResource>;

// Resource type codes.
enum RbacResourceType : int32_t {
    kRbacTypeNone = 0,
    kRbacTypeFiler = 1,
    kRbacTypeAggregate = 2,
    kRbacTypeVolume = 3,
    kRbacTypeQtree = 4,
    kRbacTypeLun = 5,
    kRbacTypeFile = 6,
    kRbacTypeSnapshot = 7,
    kRbacTypeDataset = 8,
    kRbacTypePolicy = 9,
    kRbacTypeGroup = 10,
};

// Resource type words by type: "", "filer", "aggregate", "volume", "qtree", "lun", "file",
// "snapshot", "dataset", "policy", "group".
constexpr int kRbacTypeCount = 11;
extern const char* const szRbacType[kRbacTypeCount];
// The word of a type; "" for a number outside the table.
const char* rbacTypeName(int32_t type);

// Appends a copy of the resource unless the list holds one with the same name and capability
// (both compared without regard to case) and the same type.
void addUniqueRbacResource(RbacResourceList& list, const RbacResource& resource);

#endif  // SBL_CORE_RBACRESOURCE_H
