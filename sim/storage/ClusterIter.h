// Cluster-mode listings: one get-iter call answers a page of records, filtered by a query
// and cut down to the desired attributes.
#pragma once

#include <string>
#include <vector>

#include "sim/storage/Sim.h"

namespace storagesim {

// The record inside a record-valued request field (<query><lun-info>…</lun-info></query>):
// its one element child, whatever that child is named; null when the field is absent or empty.
const Elem* recordOf(const Elem* field);

// True when every field the query record names has that value in rec. Texts compare exactly
// ("*" and "?" glob); a nested record matches when one entry of the field matches it.
bool matchesQuery(const Elem& rec, const Elem& query);

// rec with only the fields the template names, nested records and lists cut alike; a field
// named without children in the template comes back whole.
Elem pruneRecord(const Elem& rec, const Elem& tmpl);

// Answers one page of a get-iter call from every record the call could list, in order:
// `max-records` (default 20, at least 1), `tag` (the `next-tag` of the page before), `query`,
// `desired-attributes`. The page carries `attributes-list` (empty when nothing is left),
// `num-records`, and `next-tag` unless it is the last page.
void answerIter(Call& c, std::vector<Elem> records);

// A record field: <name><type>…</type></name>.
Elem& addRecordField(Elem& parent, const std::string& name, const std::string& type);

// Calls a handler of the other dialect with a request of its own shape.
void callWith(Call& c, const Handler& h, const Elem& request);

// Per-family registration of the cluster dialect (classic: handlers shared with it).
void addClusterLunCalls(const HandlerTable& classic, HandlerTable& cluster);
void addClusterVolumeCalls(const HandlerTable& classic, HandlerTable& cluster);
void addClusterNfsCalls(const HandlerTable& classic, HandlerTable& cluster);

// Cluster facts of a volume: its junction path (empty: not mounted), export policy, type.
struct ClusterVolume {
    std::string junction, policy = "default", type = "rw";
};
ClusterVolume clusterVolume(Call& c, const std::string& vol);
void setClusterVolume(Call& c, const std::string& vol, const ClusterVolume& v);
void ensureExportPolicy(Db& db, const std::string& sys, const std::string& policy);

}  // namespace storagesim
