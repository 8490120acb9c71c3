// The process-wide cache of storage-system identities: the own name and serial number a
// storage system gave when it was asked under a name. Asking costs a connection with log-on,
// so each name is asked once per process; an entry is never refreshed. A child daemon runs one
// command and starts without the entries its master held, so an identity lives for one
// command.
#ifndef SBL_STORAGE_FILERINFOCACHE_H
#define SBL_STORAGE_FILERINFOCACHE_H

#include <list>
#include <string>

// One identity: the name it was asked under (exactly as the caller gave it), the system's own
// name and its serial number.
struct FilerInfoEntry {
    std::string filerName;
    std::string systemName;
    std::string serialNumber;
};

class FilerInfoCache {
  public:
    // 0 with the cached identity; 6 (CRBL_ERROR_NOT_FOUND) when the name is not cached.
    static int lookupEntry(const std::string& filerName, std::string& systemName,
                           std::string& serialNumber);
    // Appends the identity unless the name is cached already; 0.
    static int addEntry(const std::string& filerName, const std::string& systemName,
                        const std::string& serialNumber);

    // Drops every entry (a child daemon, at its start).
    static void forget();

    // Created at the first insertion; guarded by the storage layer's global mutex.
    static std::list<FilerInfoEntry>* m_filerInfoCache;
};

#endif  // SBL_STORAGE_FILERINFOCACHE_H
