// The check-result records of a web-service volume restore (SnapshotCheckRecords.h), and the
// release of records made without a request's memory.
#include "sbl/snapshot/SnapshotCheckRecords.h"

#include <stdlib.h>

#include <set>

#include "common/crbl_errors.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

namespace checkrecords {

namespace {

struct TextCode {
    const char* text;
    int code;
};

// The codes start at 1, so codeOf can use 0 for a text that is not in the table. Matching is exact
// and case-sensitive: "in-sync" gives 10, while "In-Sync" gives 0.
constexpr TextCode kStatusCodes[] = {
    {"idle", 1},          {"transferring", 2}, {"pending", 3}, {"aborting", 4}, {"migrating", 5},
    {"quiescing", 6},     {"resyncing", 7},    {"waiting", 8}, {"syncing", 9},  {"in-sync", 10},
    {"unrecognized", 11}, {"checking", 12},    {"fixing", 13}, {"paused", 14},
};

constexpr TextCode kStateCodes[] = {
    {"uninitialized", 1}, {"echolineed", 2}, {"broken-off", 3}, {"quiesced", 4}, {"source", 5},
};

// N is deduced from the table passed in, so an entry can be added to either table without changing
// a length anywhere.
template <size_t N>
int codeOf(const TextCode (&table)[N], const std::string& text) {
    for (const TextCode& entry : table)
        if (text == entry.text) return entry.code;
    return 0;
}

// Backup relationship entries carry only the snapshot: their state reads as broken off.
constexpr int kHoldfastEntryState = 3;

// Declared ahead because the destructor of CheckRecords calls it before its definition, which
// stands in the reopened unnamed namespace further down.
void freeLocator(KVCommon__SnapshotLocator* locator);

}  // namespace

int echolineStatusCode(const std::string& status) {
    return codeOf(kStatusCodes, status);
}

int echolineStateCode(const std::string& state) {
    return codeOf(kStateCodes, state);
}

// volumeName is assigned on success alone, whereas filerName goes to the path parser before the
// last check, so a caller must not rely on filerName after a nonzero result.
int splitRelationshipLocation(const std::string& location, std::string& filerName,
                              std::string& volumeName) {
    if (location.empty()) return CRBL_ERROR_INVALID_NAME;
    // Without a slash the location is the short form, split at the first colon: "sys1:vol1" gives
    // "sys1" and "vol1". No path parsing is needed here.
    if (location.find('/') == std::string::npos) {
        const size_t colon = location.find(':');
        if (colon == std::string::npos) return -1;
        filerName = location.substr(0, colon);
        volumeName = location.substr(colon + 1);
        return 0;
    }
    std::string volPath, dirName, leafName;
    if (ParseNames::splitFilerPath(location, filerName, volPath, dirName, leafName) != 0) return -1;
    // The length test protects the substr(5) below, which throws when the string is shorter than 5
    // characters. A bare "/vol" has 4 and is refused; "/vol/vol1" passes and yields "vol1".
    if (volPath.find("/vol") == std::string::npos || volPath.size() <= 4) return -1;
    // The volume name follows the "/vol/" prefix.
    volumeName = volPath.substr(5);
    return 0;
}

CheckRecords::CheckRecords(KVSnapshot__RestoreJobResult* jobResult, const std::string& snapshotName,
                           const std::string& filerName, const std::string& volumeName)
    : m_jobResult(jobResult), m_filerName(filerName), m_volumeName(volumeName) {
    // Without a job result, m_soap and m_locator keep their null initialisers, so the destructor
    // has nothing to free.
    if (m_jobResult == nullptr) return;
    // Must be set before makeLocator runs, since m_soap decides whether the locator lands in the
    // request's memory or on the heap.
    m_soap = m_jobResult->soap;
    m_locator = makeLocator(snapshotName);
}

// Does not test enabled() itself; the public makers do so before calling. The count -1 asks gSOAP
// for a single object rather than an array.
std::string* CheckRecords::makeText(const std::string& text) {
    std::string* value = soap_new_std__string(m_soap, -1);
    if (value != nullptr) *value = text;
    return value;
}

KVCommon__SnapshotLocator* CheckRecords::makeLocator(const std::string& snapshotName) {
    KVCommon__SnapshotLocator* locator = soap_new_KVCommon__SnapshotLocator(m_soap, -1);
    if (locator == nullptr) return nullptr;
    // The defaults come before the assignments because soap_default resets every field, and would
    // wipe names set earlier.
    locator->soap_default(m_soap);
    // freeLocator releases these three texts with free, not delete, so a heap text has to come
    // from the malloc family.
    locator->SnapshotName = soaprecord::text(m_soap, snapshotName.c_str());
    locator->StorageSystemName = soaprecord::text(m_soap, m_filerName.c_str());
    locator->StorageVolumeName = soaprecord::text(m_soap, m_volumeName.c_str());
    return locator;
}

// Once an appended record points to the locator, Snapshot::freeCheckResults releases it along with
// the records; in SOAP memory it goes with the context. A heap record that was made but neither
// appended nor discarded would be left pointing to freed memory, so settle such records before
// this object ends.
CheckRecords::~CheckRecords() {
    // A heap locator that no appended record points to belongs to nobody else.
    if (m_soap == nullptr && !m_locatorShared) freeLocator(m_locator);
}

void CheckRecords::append(KVSnapshot__CheckResult* record) {
    if (!enabled() || record == nullptr) return;
    if (record->Snapshot == m_locator) m_locatorShared = true;
    // The array is made with the first record, and later calls, also from another CheckRecords on
    // the same job result, add to the one already there.
    if (m_jobResult->CheckResults == nullptr) {
        m_jobResult->CheckResults = soap_new_KVSnapshot__ArrayOfCheckResult(m_soap, -1);
        if (m_jobResult->CheckResults == nullptr) {
            discard(record);
            return;
        }
        m_jobResult->CheckResults->soap_default(m_soap);
    }
    m_jobResult->CheckResults->CheckResult.push_back(record);
}

// Each name gets a fresh locator with this object's storage system and volume, never the shared
// m_locator. A name whose locator cannot be made is left out, so the array can be shorter than the
// list.
KVCommon__ArrayOfSnapshotLocator* CheckRecords::snapshotLocators(
    const std::list<std::string>& names) {
    if (!enabled()) return nullptr;
    auto* array = soap_new_KVCommon__ArrayOfSnapshotLocator(m_soap, -1);
    if (array == nullptr) return nullptr;
    array->soap_default(m_soap);
    for (const std::string& name : names)
        if (KVCommon__SnapshotLocator* locator = makeLocator(name))
            array->SnapshotLocator.push_back(locator);
    return array;
}

KVCommon__ArrayOfstring* CheckRecords::strings(const std::list<std::string>& values) {
    if (!enabled()) return nullptr;
    auto* array = soap_new_KVCommon__ArrayOfstring(m_soap, -1);
    if (array == nullptr) return nullptr;
    array->soap_default(m_soap);
    array->string.assign(values.begin(), values.end());
    return array;
}

// On the heap the entries put in here are released through FilerVolume::freeLunMappingInfo, so
// whoever fills the array must allocate them to match.
KVCommon__ArrayOfLunMappingInfo* CheckRecords::mappingArray() {
    if (!enabled()) return nullptr;
    auto* array = soap_new_KVCommon__ArrayOfLunMappingInfo(m_soap, -1);
    if (array != nullptr) array->soap_default(m_soap);
    return array;
}

KVSnapRemote__ArrayOfEcholineRelationshipStatus* CheckRecords::echolineStatuses(
    const std::list<EcholineStatusInfo>& relationships) {
    if (!enabled()) return nullptr;
    auto* array = soap_new_KVSnapRemote__ArrayOfEcholineRelationshipStatus(m_soap, -1);
    if (array == nullptr) return nullptr;
    array->soap_default(m_soap);
    for (const EcholineStatusInfo& r : relationships) {
        auto* status = soap_new_KVSnapRemote__EcholineRelationshipStatus(m_soap, -1);
        if (status == nullptr) continue;
        status->soap_default(m_soap);
        status->BaseSnapshot = makeText(r.baseSnapshot);
        status->Status = echolineStatusCode(r.status);
        status->State = echolineStateCode(r.state);
        std::string srcFiler, srcVolume, dstFiler, dstVolume;
        // Both ends must split, otherwise the status is still appended but its Relationship stays
        // null. For example, "sys1:vol1" and "sys2:/vol/vol2" give a relationship from vol1 on
        // sys1 to vol2 on sys2.
        if (!r.source.empty() && !r.destination.empty() &&
            splitRelationshipLocation(r.source, srcFiler, srcVolume) == 0 &&
            splitRelationshipLocation(r.destination, dstFiler, dstVolume) == 0) {
            auto* relationship = soap_new_KVSnapRemote__EcholineRelationship(m_soap, -1);
            auto* source = soap_new_KVSnapRemote__StorageVolume(m_soap, -1);
            auto* destination = soap_new_KVSnapRemote__StorageVolume(m_soap, -1);
            // The relationship is attached complete or not at all, so a reader that finds one can
            // use both its ends.
            if (relationship != nullptr && source != nullptr && destination != nullptr) {
                relationship->soap_default(m_soap);
                source->soap_default(m_soap);
                destination->soap_default(m_soap);
                source->StorageSystemName = srcFiler;
                source->VolumeName = srcVolume;
                destination->StorageSystemName = dstFiler;
                destination->VolumeName = dstVolume;
                relationship->Source = source;
                relationship->Destination = destination;
                status->Relationship = relationship;
            } else if (m_soap == nullptr) {
                // Heap parts that did come into being have no owner yet and are deleted here;
                // deleting a null one does nothing. Parts in SOAP memory belong to the context and
                // must not be deleted.
                delete relationship;
                delete source;
                delete destination;
            }
        }
        array->EcholineRelationshipStatus.push_back(status);
    }
    return array;
}

KVSnapRemote__ArrayOfHoldfastRelationshipStatus* CheckRecords::holdfastStatuses(
    const std::list<std::string>& snapshots) {
    if (!enabled()) return nullptr;
    auto* array = soap_new_KVSnapRemote__ArrayOfHoldfastRelationshipStatus(m_soap, -1);
    if (array == nullptr) return nullptr;
    array->soap_default(m_soap);
    for (const std::string& name : snapshots) {
        auto* entry = soap_new_KVSnapRemote__HoldfastRelationshipStatus(m_soap, -1);
        if (entry == nullptr) continue;
        entry->soap_default(m_soap);
        entry->State = kHoldfastEntryState;
        // The same value echolineStatusCode gives for a text it does not know.
        entry->Status = 0;
        entry->BaseSnapshot = makeText(name);
        array->HoldfastRelationshipStatus.push_back(entry);
    }
    return array;
}

KVSnapshot__ForeignNFSExports* CheckRecords::foreignExports(
    const std::list<QuillonExportRule>& rules) {
    if (!enabled()) return nullptr;
    auto* exports = soap_new_KVSnapshot__ForeignNFSExports(m_soap, -1);
    if (exports == nullptr) return nullptr;
    exports->soap_default(m_soap);
    // This return must precede the loop, because front() on an empty list is undefined. The caller
    // gets a record whose three host lists are null.
    if (rules.empty()) return exports;
    using HostList = std::list<QuillonExportHost> QuillonExportRule::*;
    // kinds and slots are parallel: index k picks both the list read from a rule and the field
    // that receives it, so their order has to be changed together.
    const HostList kinds[] = {&QuillonExportRule::readOnly, &QuillonExportRule::readWrite,
                              &QuillonExportRule::root};
    KVCommon__ArrayOfstring** slots[] = {&exports->ReadOnlyHosts, &exports->ReadWriteHosts,
                                         &exports->RootHosts};
    for (size_t k = 0; k < 3; ++k) {
        // Only the kinds the first rule names get a list; entries of the others are dropped.
        if ((rules.front().*kinds[k]).empty()) continue;
        KVCommon__ArrayOfstring* array = strings({});
        if (array == nullptr) continue;
        *slots[k] = array;
        // Hosts of all rules are gathered into one list in rule order, and duplicates are kept.
        for (const QuillonExportRule& rule : rules) {
            // Either break ends this rule's entries of the current kind, and the next rule is
            // still read. Hosts "a", all-hosts, "b" give "a" and "all-hosts"; hosts "a", negated
            // "b", "c" give just "a".
            for (const QuillonExportHost& host : rule.*kinds[k]) {
                if (host.allHosts) {
                    array->string.push_back("all-hosts");
                    break;
                }
                if (host.negate) break;
                array->string.push_back(host.name);
            }
        }
    }
    return exports;
}

namespace {

void freeLocator(KVCommon__SnapshotLocator* locator) {
    if (locator == nullptr) return;
    free(locator->SnapshotName);
    free(locator->StorageSystemName);
    free(locator->StorageVolumeName);
    delete locator;
}

// Serves both status types, which share these member names. Pointers that the makers here do not
// set, such as Progress and LagTime, rely on soap_default having made them null.
template <typename Status>
void freeStatuses(std::vector<Status*>& statuses) {
    for (Status* status : statuses) {
        if (status->Relationship != nullptr) {
            delete status->Relationship->Source;
            delete status->Relationship->Destination;
            delete status->Relationship;
        }
        delete status->Progress;
        delete status->BaseSnapshot;
        delete status->LagTime;
        delete status;
    }
    statuses.clear();
}

// Frees what a heap record holds; locators are collected (several records share one) and
// freed by the caller.
void freeRecord(KVSnapshot__CheckResult* record, std::set<KVCommon__SnapshotLocator*>& locators) {
    // A set is used so that a locator reached from several records is held once and therefore
    // freed once.
    if (record->Snapshot != nullptr) locators.insert(record->Snapshot);
    // The record's dynamic type tells which payload it carries. A new record type with a heap
    // payload needs its own branch here, or that payload leaks when the record is deleted.
    if (auto* r = dynamic_cast<KVSnapshot__SnapshotCheckResult*>(record)) {
        if (r->Snapshots != nullptr) {
            for (KVCommon__SnapshotLocator* locator : r->Snapshots->SnapshotLocator)
                locators.insert(locator);
            delete r->Snapshots;
        }
    } else if (auto* r = dynamic_cast<KVSnapshot__MappedLunsCheckResult*>(record)) {
        if (r->Mappings != nullptr) {
            for (KVCommon__LunMappingInfo* mapping : r->Mappings->LunMappingInfo)
                FilerVolume::freeLunMappingInfo(mapping);
            delete r->Mappings;
        }
    } else if (auto* r = dynamic_cast<KVSnapshot__EcholineRelationshipsCheckResult*>(record)) {
        if (r->Relationships != nullptr) {
            freeStatuses(r->Relationships->EcholineRelationshipStatus);
            delete r->Relationships;
        }
    } else if (auto* r = dynamic_cast<KVSnapshot__HoldfastRelationshipsCheckResult*>(record)) {
        if (r->Relationships != nullptr) {
            freeStatuses(r->Relationships->HoldfastRelationshipStatus);
            delete r->Relationships;
        }
    } else if (auto* r = dynamic_cast<KVSnapshot__StringCheckResult*>(record)) {
        // The strings are held by value in the array, so deleting it releases them too.
        delete r->Values;
    } else if (auto* r = dynamic_cast<KVSnapshot__ForeignNFSExportsCheckResult*>(record)) {
        // The lists of kinds the first rule lacks are null, which delete accepts; the test is for
        // reading through Exports itself.
        if (r->Exports != nullptr) {
            delete r->Exports->ReadOnlyHosts;
            delete r->Exports->ReadWriteHosts;
            delete r->Exports->RootHosts;
            delete r->Exports;
        }
    }
    delete record;
}

}  // namespace

// What remains to free after the erase is the locators made for this record's own payload, such as
// those from snapshotLocators.
void CheckRecords::discard(KVSnapshot__CheckResult* record) {
    if (record == nullptr || m_soap != nullptr) return;
    std::set<KVCommon__SnapshotLocator*> locators;
    freeRecord(record, locators);
    // This snapshot's own locator stays for the other records.
    locators.erase(m_locator);
    for (KVCommon__SnapshotLocator* locator : locators) freeLocator(locator);
}

}  // namespace checkrecords

// Acts on heap results alone, and leaves the job result itself to its owner.
void Snapshot::freeCheckResults(KVSnapshot__RestoreJobResult* jobResult) {
    if (jobResult == nullptr || jobResult->soap != nullptr || jobResult->CheckResults == nullptr)
        return;
    // Locators are collected over all records before any is freed, since records of one
    // verification point to the same one. Three records sharing a locator, one of them listing two
    // more snapshots, leave three locators in the set.
    std::set<KVCommon__SnapshotLocator*> locators;
    for (KVSnapshot__CheckResult* record : jobResult->CheckResults->CheckResult)
        checkrecords::freeRecord(record, locators);
    for (KVCommon__SnapshotLocator* locator : locators) checkrecords::freeLocator(locator);
    delete jobResult->CheckResults;
    // Reset so that a second call returns at the first test instead of freeing again.
    jobResult->CheckResults = nullptr;
}
