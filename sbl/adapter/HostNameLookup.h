// The resolver of storage-system names and addresses (Filer::getIpAddressByDns,
// Filer::getNameByDns and Filer::getFqdnNameByDns answer through it), below the storage-system
// objects so that the adapter asks it too.
#ifndef SBL_ADAPTER_HOSTNAMELOOKUP_H
#define SBL_ADAPTER_HOSTNAMELOOKUP_H

#include <string>

// The first address of a name (a dotted address stands for itself): 0, or 217006 when the
// resolver finds nothing.
int lookUpHostAddress(const std::string& name, std::string& address);
// The short host name (up to the first ".") of a name or address: 0 or 217006.
int lookUpHostName(const std::string& nameOrAddress, std::string& hostName);
// The full name of a name or address: 0 or 217006.
int lookUpHostFqdn(const std::string& nameOrAddress, std::string& fqdn);

#endif  // SBL_ADAPTER_HOSTNAMELOOKUP_H
