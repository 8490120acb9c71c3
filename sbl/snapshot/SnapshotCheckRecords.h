// The check-result records of a volume-based restore requested through the web service: every
// check of the volume verification describes its outcome (passed, failed, not performed) and
// the objects that made it fail in one record, appended to the job result's array, which the
// client reads back with the job's result. The records carry no report text.
//
// Everything is made in the job result's SOAP memory when it lives in a request's context (it
// then goes with the request), else on the heap (Snapshot::freeCheckResults frees it). Only the
// volume verification uses this file.
#ifndef SBL_SNAPSHOT_SNAPSHOTCHECKRECORDS_H
#define SBL_SNAPSHOT_SNAPSHOTCHECKRECORDS_H

#include <list>
#include <string>

#include "sbl/adapter/QuillonRecords.h"

struct soap;
// The service records named here, declared ahead: the units that make them include the
// generated header.
class KVCommon__ArrayOfLunMappingInfo;
class KVCommon__ArrayOfSnapshotLocator;
class KVCommon__ArrayOfstring;
class KVCommon__SnapshotLocator;
class KVSnapRemote__ArrayOfEcholineRelationshipStatus;
class KVSnapRemote__ArrayOfHoldfastRelationshipStatus;
class KVSnapshot__CheckResult;
class KVSnapshot__ForeignNFSExports;
class KVSnapshot__RestoreJobResult;

namespace checkrecords {

// Codes of a replication relationship's status and state texts; 0 for any other text.
int echolineStatusCode(const std::string& status);
int echolineStateCode(const std::string& state);

// Splits a relationship location ("<system>:<volume>" or "<system>:/vol/<volume>[/...]") into
// storage-system and bare volume name: 0; 10 for an empty location; -1 when it does not split.
int splitRelationshipLocation(const std::string& location, std::string& filerName,
                              std::string& volumeName);

// The records of one verification. Without a job result nothing is made: every maker answers
// null and append does nothing.
class CheckRecords {
  public:
    // snapshotName, filerName, volumeName: the locator every record of this snapshot points to
    // (short snapshot name, storage-system name, bare volume name), made here once.
    CheckRecords(KVSnapshot__RestoreJobResult* jobResult, const std::string& snapshotName,
                 const std::string& filerName, const std::string& volumeName);
    ~CheckRecords();
    CheckRecords(const CheckRecords&) = delete;
    CheckRecords& operator=(const CheckRecords&) = delete;

    bool enabled() const { return m_jobResult != nullptr; }

    // A record of type T (made by create, a generated soap_new_… function) with its defaults,
    // the overridable flag, the preset result and this snapshot's locator.
    template <typename T>
    T* make(T* (*create)(struct soap*, int), bool overridable, int result) {
        if (!enabled()) return nullptr;
        T* record = create(m_soap, -1);
        if (record == nullptr) return nullptr;
        record->soap_default(m_soap);
        record->Result = result;
        record->Overridable = overridable;
        record->Snapshot = m_locator;
        return record;
    }
    // Appends the record to the job result's array (made on first use); a null record is
    // ignored. The array owns it from then on.
    void append(KVSnapshot__CheckResult* record);
    // Frees a record that will not be appended (heap only; in SOAP memory it stays there).
    void discard(KVSnapshot__CheckResult* record);

    // Payloads. Locators of other snapshots of this volume, by their names.
    KVCommon__ArrayOfSnapshotLocator* snapshotLocators(const std::list<std::string>& names);
    KVCommon__ArrayOfstring* strings(const std::list<std::string>& values);
    // An empty mapping array in this memory, for the mapped-LUN query to fill.
    KVCommon__ArrayOfLunMappingInfo* mappingArray();
    // One status record per relationship, in order; the relationship (source and destination
    // volumes) only when both locations are given and split.
    KVSnapRemote__ArrayOfEcholineRelationshipStatus* echolineStatuses(
        const std::list<EcholineStatusInfo>& relationships);
    // One entry per backed-up snapshot: state 3, status 0, its name as base snapshot.
    KVSnapRemote__ArrayOfHoldfastRelationshipStatus* holdfastStatuses(
        const std::list<std::string>& snapshots);
    // The host entries of the export rules by kind, for the kinds the first rule has: all-hosts
    // entries as "all-hosts", host entries by name; a negating entry ends its rule's entries
    // of that kind.
    KVSnapshot__ForeignNFSExports* foreignExports(const std::list<QuillonExportRule>& rules);

  private:
    KVCommon__SnapshotLocator* makeLocator(const std::string& snapshotName);
    std::string* makeText(const std::string& text);

    KVSnapshot__RestoreJobResult* m_jobResult;
    struct soap* m_soap = nullptr;
    std::string m_filerName;
    std::string m_volumeName;
    KVCommon__SnapshotLocator* m_locator = nullptr;
    bool m_locatorShared = false;  // an appended record points to m_locator
};

}  // namespace checkrecords

#endif  // SBL_SNAPSHOT_SNAPSHOTCHECKRECORDS_H
