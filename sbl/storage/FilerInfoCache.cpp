/*
 * Keeps one list of identities for the whole process, searched from front to back by the exact
 * name asked under. Lookup, insertion and clearing each hold the storage layer's lock for their
 * whole work, so a list cannot vanish during a search.
 */
#include "sbl/storage/FilerInfoCache.h"

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/sblmisc.h"

std::list<FilerInfoEntry>* FilerInfoCache::m_filerInfoCache = nullptr;

// The output strings are written only on a hit; after a miss they keep what the caller had in
// them.
int FilerInfoCache::lookupEntry(const std::string& filerName, std::string& systemName,
                                std::string& serialNumber) {
    int status = CRBL_ERROR_NOT_FOUND;
    sbl_lock();
    if (m_filerInfoCache != nullptr) {
        for (const FilerInfoEntry& entry : *m_filerInfoCache) {
            if (entry.filerName != filerName) continue;
            systemName = entry.systemName;
            serialNumber = entry.serialNumber;
            status = 0;
            break;
        }
    }
    sbl_unlock();
    return status;
}

int FilerInfoCache::addEntry(const std::string& filerName, const std::string& systemName,
                             const std::string& serialNumber) {
    sbl_lock();
    if (m_filerInfoCache == nullptr)
        m_filerInfoCache = new (std::nothrow) std::list<FilerInfoEntry>;
    // Without memory the identity is simply not cached: the result is still 0 and the next lookup
    // misses.
    if (m_filerInfoCache != nullptr) {
        bool cached = false;
        for (const FilerInfoEntry& entry : *m_filerInfoCache)
            if (entry.filerName == filerName) cached = true;
        // Two threads may ask for one name at once; the first answer stays.
        if (!cached) m_filerInfoCache->push_back({filerName, systemName, serialNumber});
    }
    sbl_unlock();
    return 0;
}

void FilerInfoCache::forget() {
    sbl_lock();
    delete m_filerInfoCache;
    // Null makes the next addEntry build a new list.
    m_filerInfoCache = nullptr;
    sbl_unlock();
}
