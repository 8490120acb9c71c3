// The clone-split handlers without a daemon: the command records the five builders make (and
// what the status, stop and result builders read and answer from the split jobs in the queue),
// the monitor's merge of a status poll into a job's bookkeeping, and the release of a finished
// split job.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/commands/CloneSplitRecords.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/services/KvapiCloneSplit.h"
#include "soap/soapH.h"
#include "tests/sbl/daemon/jobs_test_util.h"

namespace {

// Rows of the test tables that splitJob turns into status entries. The rows are brace-initialised
// by position, so a field added or moved here silently shifts values in every table that uses it.
struct EntrySpec {
    std::string name;
    int state;
    int percent;
    int type;
    bool removed;
};

// Holds the two kinds of storage the tests need: one gSOAP context for requests and results, and
// one context per queued job. The queue itself is process-wide, so what a test leaves in it would
// be visible to the next test.
class CloneSplitHandlers : public testing::Test {
  public:
    void SetUp() override { s = soap_new(); }
    void TearDown() override {
        // The queue is emptied before the contexts are freed, because each job was constructed
        // with a pointer to one of them.
        jobtest::clearQueue();
        for (struct soap* c : contexts) soap_free(c);
        // gSOAP wants this order: soap_destroy deletes the C++ objects made with soap_new_*,
        // soap_end releases the remaining managed data such as soap_strdup strings, and only then
        // may the context go.
        soap_destroy(s);
        soap_end(s);
        soap_free(s);
    }
    KVCommon__KVStorageResource* resource(int type, const char* name) {
        auto* r = soap_new_KVCommon__KVStorageResource(s);
        r->ResourceType = type;
        // A null name stays a null pointer rather than becoming an empty string, so the tables can
        // try an absent name and an empty one as separate cases.
        r->ResourceName = name ? soap_strdup(s, name) : nullptr;
        return r;
    }
    KVCommon__ArrayOfKVStorageResource* resources(std::vector<KVCommon__KVStorageResource*> rs) {
        auto* a = soap_new_KVCommon__ArrayOfKVStorageResource(s);
        // Only the pointers are copied, so the resources still belong to the context. Their order
        // is the request order, which the start cases rely on.
        a->KVStorageResource = rs;
        return a;
    }
    // A split job in the queue, as the start operation leaves it.
    Job* splitJob(const std::vector<EntrySpec>& entries) {
        // Each job gets its own context, kept in the fixture so that the job's pointer to it stays
        // good until TearDown.
        struct soap* context = soap_new();
        contexts.push_back(context);
        job_input input{};
        input.cmd_type = KVAPI_CLONE_SPLIT_START;
        input.flag = JOB_INPUT_KEEPALIVE;
        Job* job = new Job(context, &input);
        auto* info = new SplitJobInfo;
        info->statusMap.reset(new SplitStatusMap);
        for (const EntrySpec& spec : entries) {
            // Entries are stored as raw pointers under their names. Two specs with the same name
            // in one job would overwrite the first pointer and lose that entry, so names must
            // differ within a job.
            auto* entry = new SplitStatusEntry;
            entry->state = spec.state;
            entry->percentDone = spec.percent;
            entry->resourceType = spec.type;
            entry->removed = spec.removed ? 1 : 0;
            (*info->statusMap)[spec.name] = entry;
        }
        // The job counts as running whatever its entries say, even if all of them have ended. Code
        // under test therefore has to work out the end from the entries or from a reply.
        info->splitState = SPLIT_JOB_RUNNING;
        job->m_splitJobInfo = info;
        return job;
    }
    // Copies the names out of one element list so they can be compared as a vector. A list with
    // count 0 gives an empty vector, which equals Names().
    static std::vector<std::string> names(const command_info* record, int element) {
        std::vector<std::string> out;
        const cmd_element& list = record->cmd_elements[element];
        for (int i = 0; i < list.count; ++i) out.push_back(list.names[i]);
        return out;
    }

    struct soap* s = nullptr;
    std::vector<struct soap*> contexts;
};

using Names = std::vector<std::string>;

// The record's type follows a fixed order of kinds, not the order of the request. With {6
// "/mnt/a", 12 "sys1:/vol/v1/l1"} the file system comes first in the request and still names the
// record, because its list is handled after the LUN list.
TEST_F(CloneSplitHandlers, StartRecordsHoldOneListPerKindTheLastKindNamesTheRecord) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> given;  // type, name (null: none)
        int status;
        const char* error;
        // Compared only when status is 0; the 0 in the failing rows is just a filler.
        int elementType;
        // Expected names by element list. A list that is not mentioned is expected to be empty.
        std::map<int, Names> lists;
    };
    // Null and empty names are refused with the same text, so both rows share it.
    const char* missing =
        "ERROR: Missing ResourceName in KVStorageResource of clone split start structure";
    const std::vector<Case> cases = {
        {"one LUN",
         {{12, "sys1:/vol/v1/l1"}},
         0,
         "",
         CMD_ELEMENT_LUN,
         {{CMD_ELEMENT_LUN, {"sys1:/vol/v1/l1"}}}},
        {"file system and LUN",
         {{6, "/mnt/a"}, {12, "sys1:/vol/v1/l1"}},
         0,
         "",
         CMD_ELEMENT_FS,
         {{CMD_ELEMENT_LUN, {"sys1:/vol/v1/l1"}}, {CMD_ELEMENT_FS, {"/mnt/a"}}}},
        {"every kind, in request order within a kind",
         {{5, "dg1/hv1"}, {4, "dg1"}, {12, "l2"}, {12, "l1"}},
         0,
         "",
         CMD_ELEMENT_HVOL,
         {{CMD_ELEMENT_LUN, {"l2", "l1"}},
          {CMD_ELEMENT_DG, {"dg1"}},
          {CMD_ELEMENT_HVOL, {"dg1/hv1"}}}},
        {"type 3", {{3, "x"}}, CRBL_ERROR_INVALID_ARGUMENTS, "ERROR: Invalid ResourceType", 0, {}},
        {"no name", {{12, nullptr}}, CRBL_ERROR_INVALID_ARGUMENTS, missing, 0, {}},
        {"empty name", {{12, ""}}, CRBL_ERROR_INVALID_ARGUMENTS, missing, 0, {}},
        {"no resources",
         {},
         CRBL_ERROR_INVALID_ARGUMENTS,
         "ERROR: The StorageResource is empty.",
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStart(s);
        std::vector<KVCommon__KVStorageResource*> rs;
        for (const auto& [type, name] : c.given) rs.push_back(resource(type, name));
        request->StorageResources = resources(rs);
        // Reset for every case, so the non-null check further down proves that this very call
        // handed over a record, even when it returned an error.
        command_info* record = nullptr;
        std::string error;
        EXPECT_EQ(
            KvapiCloneSplit::build_kvapi_clone_split_start_command_info(s, request, &record, error),
            c.status);
        EXPECT_EQ(error, c.error);
        ASSERT_NE(record, nullptr) << "the header is handed over before the checks";
        EXPECT_STREQ(record->cmd_line, "KVAPI command clone split start");
        EXPECT_EQ(record->status, 1);
        // The record points at the request itself and not at a copy, so the request has to outlive
        // any use of the record.
        EXPECT_EQ(record->request, request);
        // A refused request promises only the header fields checked above; its type and lists are
        // not part of the contract tested here.
        if (c.status != 0) continue;
        EXPECT_EQ(record->resource_type, c.elementType);
        // All four lists are looked at in each case, so a name that lands in a second list as well
        // fails the test just like a name that is lost.
        for (int element : {CMD_ELEMENT_LUN, CMD_ELEMENT_DG, CMD_ELEMENT_HVOL, CMD_ELEMENT_FS}) {
            auto it = c.lists.find(element);
            EXPECT_EQ(names(record, element), it == c.lists.end() ? Names() : it->second)
                << "element list " << element;
        }
    }
    {
        SCOPED_TRACE("no request; the flags");
        command_info* record = nullptr;
        std::string error;
        EXPECT_EQ(
            KvapiCloneSplit::build_kvapi_clone_split_start_command_info(s, nullptr, &record, error),
            CRBL_ERROR_INVALID_ARGUMENTS);
        EXPECT_EQ(error, "ERROR: _KVCloneSplit__KVCloneSplitStart structure empty.");
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStart(s);
        request->StorageResources = resources({resource(12, "l1")});
        bool yes = true;
        // Force is held by pointer, so leaving it out differs from sending false. The other flag,
        // noprompt, is not set in this request and must come out as 0.
        request->Force = &yes;
        ASSERT_EQ(
            KvapiCloneSplit::build_kvapi_clone_split_start_command_info(s, request, &record, error),
            0);
        EXPECT_EQ(record->force, 1);
        EXPECT_EQ(record->noprompt, 0);
    }
}

// Three steps: a snapshot name alone, the same request with a resource added, and a fresh request
// whose snapshot name is empty.
TEST_F(CloneSplitHandlers, EstimateRecordsTakeTheSnapshotNameFirst) {
    command_info* record = nullptr;
    std::string error;
    auto* request = soap_new__KVCloneSplit__KVCloneSplitEstimate(s);
    request->SnapshotName = soap_strdup(s, "sys1:/vol/v1:snap1");
    ASSERT_EQ(
        KvapiCloneSplit::build_kvapi_clone_split_estimate_command_info(s, request, &record, error),
        0);
    EXPECT_STREQ(record->cmd_line, "KVAPI command clone split estimate");
    EXPECT_EQ(record->resource_type, CMD_ELEMENT_SNAPNAME);
    EXPECT_EQ(names(record, CMD_ELEMENT_SNAPNAME), Names{"sys1:/vol/v1:snap1"});
    EXPECT_TRUE(names(record, CMD_ELEMENT_LUN).empty());

    // The snapshot name is still in the request. Both inputs are accepted together, and the type
    // set by the resource lists replaces CMD_ELEMENT_SNAPNAME because they are filled later.
    request->StorageResources = resources({resource(4, "dg1")});
    ASSERT_EQ(
        KvapiCloneSplit::build_kvapi_clone_split_estimate_command_info(s, request, &record, error),
        0);
    EXPECT_EQ(record->resource_type, CMD_ELEMENT_DG) << "the resource lists come after";
    EXPECT_EQ(names(record, CMD_ELEMENT_DG), Names{"dg1"});

    // A new request is needed here, since the old one still carries dg1 and would be accepted. An
    // empty snapshot name counts as none, so with no resources either there is nothing to
    // estimate.
    request = soap_new__KVCloneSplit__KVCloneSplitEstimate(s);
    request->SnapshotName = soap_strdup(s, "");
    EXPECT_EQ(
        KvapiCloneSplit::build_kvapi_clone_split_estimate_command_info(s, request, &record, error),
        CRBL_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(error, "ERROR: StorageResource and SnapshotName is empty.");
}

// A job of four entries: completed, stopped, failed and still splitting.
const std::vector<EntrySpec> kMixedJob = {{"a", SPLIT_ENTRY_SUCCEEDED, 100, 12, false},
                                          {"b", SPLIT_ENTRY_STOPPED, 30, 12, true},
                                          {"c", SPLIT_ENTRY_FAILED, 0, 12, true},
                                          {"d", SPLIT_ENTRY_IN_PROGRESS, 40, 6, false}};

TEST_F(CloneSplitHandlers, StatusAndStopByJobAskOnlyForTheSplitsStillRunning) {
    // Both the status and the stop block work on this one job, so stop runs on entries that the
    // status builder has already marked.
    Job* job = splitJob(kMixedJob);
    // A reference to the job's own map, so changes the builders make to the entries can be seen
    // after the calls.
    const SplitStatusMap& map = *job->m_splitJobInfo->statusMap;
    {
        SCOPED_TRACE("status");
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStatus(s);
        request->JobId = soap_strdup(s, job->m_tag);
        command_info* record = nullptr;
        std::string error;
        ASSERT_EQ(KvapiCloneSplit::build_kvapi_clone_split_status_command_info(s, request, &record,
                                                                               error),
                  0);
        EXPECT_STREQ(record->cmd_line, "KVAPI command clone split status");
        // Of the four entries only d is in progress. Its type 6 puts it in the file system list,
        // which then names the record; a, b and c are of type 12 and are left out, so the LUN list
        // stays empty.
        EXPECT_EQ(names(record, CMD_ELEMENT_FS), Names{"d"});
        EXPECT_TRUE(names(record, CMD_ELEMENT_LUN).empty());
        EXPECT_EQ(record->resource_type, CMD_ELEMENT_FS);
        // Splits that have ended are not asked about again. Instead the builder writes their final
        // code and text into the job's entries; d is absent here because its answer has yet to
        // come.
        const std::map<std::string, std::pair<int, std::string>> marked = {
            {"a", {CS_MSG_COMPLETE, "100% complete"}},
            {"b", {CS_MSG_STOPPED_ALREADY, "Stopped already"}},
            {"c", {CS_MSG_START_FAILED, "split failed"}}};
        for (const auto& [name, expected] : marked) {
            EXPECT_EQ(map.at(name)->messageCode, expected.first) << name;
            EXPECT_EQ(map.at(name)->messageText, expected.second) << name;
        }
    }
    {
        SCOPED_TRACE("stop");
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStop(s);
        request->JobId = soap_strdup(s, job->m_tag);
        _KVCloneSplit__KVCloneSplitStopResponse response;
        command_info* record = nullptr;
        std::string error;
        ASSERT_EQ(KvapiCloneSplit::build_kvapi_clone_split_stop_command_info(s, request, &record,
                                                                             error, &response),
                  0);
        EXPECT_EQ(names(record, CMD_ELEMENT_FS), Names{"d"});
        ASSERT_NE(response.Results, nullptr);
        // The stop builder answers for the ended splits directly in the response, in name order.
        // Value is the percent the entry had reached, so b, stopped at 30, reports 30, and the
        // failed c reports 0.
        std::vector<std::tuple<std::string, int, int>> answered;
        for (const auto* r : response.Results->SplitStopResult)
            answered.emplace_back(r->ResourceName, r->Message->returnCode, r->Value);
        EXPECT_EQ(answered,
                  (std::vector<std::tuple<std::string, int, int>>{{"a", CS_MSG_COMPLETE, 100},
                                                                  {"b", CS_MSG_STOPPED_ALREADY, 30},
                                                                  {"c", CS_MSG_START_FAILED, 0}}));
        EXPECT_EQ(response.Stopped, 1);
        EXPECT_EQ(response.Message, nullptr) << "the response message is left alone";
    }
    {
        // An unknown job id is not an error for either builder: both return 0. Stop explains
        // itself through the response message, which it leaves null for a job that exists.
        SCOPED_TRACE("a job nobody has");
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStop(s);
        request->JobId = soap_strdup(s, "Znotajob00");
        _KVCloneSplit__KVCloneSplitStopResponse response;
        command_info* record = nullptr;
        std::string error;
        ASSERT_EQ(KvapiCloneSplit::build_kvapi_clone_split_stop_command_info(s, request, &record,
                                                                             error, &response),
                  0);
        ASSERT_NE(response.Message, nullptr);
        EXPECT_EQ(response.Message->returnCode, CS_MSG_JOB_NOT_VALID);
        EXPECT_STREQ(response.Message->text, "Job Id is not valid");
        EXPECT_EQ(response.Stopped, 0);
        // The status builder takes no response argument, so an unknown job shows only as a record
        // without lists and with type 0.
        auto* status = soap_new__KVCloneSplit__KVCloneSplitStatus(s);
        status->JobId = request->JobId;
        ASSERT_EQ(
            KvapiCloneSplit::build_kvapi_clone_split_status_command_info(s, status, &record, error),
            0);
        EXPECT_EQ(record->resource_type, 0) << "no lists";
        // Without a job id and without resources the status request has nothing to go by, and that
        // is refused, unlike an id that matches no job.
        status->JobId = nullptr;
        EXPECT_EQ(
            KvapiCloneSplit::build_kvapi_clone_split_status_command_info(s, status, &record, error),
            CRBL_ERROR_INVALID_ARGUMENTS);
        EXPECT_EQ(error, "ERROR: The StorageResource is empty.");
    }
}

TEST_F(CloneSplitHandlers, ResultRecordsNeedTheResourcesOfOneJobNotCollectedBefore) {
    // The removed flag marks a result as already collected. Here x1 and x3 have been, so x2 is the
    // one result of this job that can still be asked for.
    Job* first = splitJob({{"x1", SPLIT_ENTRY_SUCCEEDED, 100, 12, true},
                           {"x2", SPLIT_ENTRY_SUCCEEDED, 100, 12, false},
                           {"x3", SPLIT_ENTRY_SUCCEEDED, 100, 12, true}});
    // The pointer is not kept: the job is here only so that y1 belongs to a different job than x2.
    splitJob({{"y1", SPLIT_ENTRY_IN_PROGRESS, 10, 12, false}});
    struct Case {
        const char* what;
        std::vector<const char*> given;
        int status;
        std::vector<std::pair<std::string, int>> results;  // name, value
    };
    // Checking stops at the first resource that cannot be served, and the response names just that
    // one. Value tells why: -1 for a name in no job, -2 for one already collected, -3 for one of
    // another job than the resources before it. In the first row x2 settles the job, y1 is refused
    // and "nobody" is not reported.
    const std::vector<Case> cases = {
        {"resources of two jobs: the first of the second job",
         {"x2", "y1", "nobody"},
         CRBL_ERROR_INVALID_ARGUMENTS,
         {{"y1", -3}}},
        {"a resource of no job", {"nobody", "x2"}, CRBL_ERROR_INVALID_ARGUMENTS, {{"nobody", -1}}},
        {"collected before", {"x1"}, CRBL_ERROR_INVALID_ARGUMENTS, {{"x1", -2}}},
        {"one job", {"x2"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* request = soap_new__KVCloneSplit__KVCloneSplitResult(s);
        std::vector<KVCommon__KVStorageResource*> rs;
        for (const char* name : c.given) rs.push_back(resource(12, name));
        request->StorageResources = resources(rs);
        _KVCloneSplit__KVCloneSplitResultResponse response;
        command_info* record = nullptr;
        std::string error;
        EXPECT_EQ(KvapiCloneSplit::build_kvapi_clone_split_result_command_info(s, request, &record,
                                                                               error, &response),
                  c.status);
        std::vector<std::pair<std::string, int>> results;
        // An accepted request may leave Results null. The local vector then stays empty and
        // matches the empty expectation.
        if (response.Results != nullptr)
            for (const auto* r : response.Results->SplitJobResult) {
                results.emplace_back(r->ResourceName, r->Value);
                // The message code is 0 even for a refused resource; the reason is in Value and
                // the refusal in the builder's return status.
                EXPECT_EQ(r->Message->returnCode, 0);
            }
        EXPECT_EQ(results, c.results);
        if (c.status == 0) {
            // The request named only x2. The builder finds the job through it and writes that
            // job's id back into the request.
            EXPECT_STREQ(request->JobId, first->m_tag) << "the job id is the job's";
            EXPECT_EQ(names(record, CMD_ELEMENT_LUN), Names{"x2"});
            EXPECT_EQ(first->m_splitJobInfo->over, 0) << "x2 is not collected yet";
        }
    }
    command_info* record = nullptr;
    std::string error;
    {
        // Asking by job id lets the builder set over itself: z1 is still splitting, so its job
        // stays open, while w1 has succeeded and its job becomes over although w1 was not marked
        // as removed.
        SCOPED_TRACE("by job id: over once nothing is splitting");
        Job* running = splitJob({{"z1", SPLIT_ENTRY_IN_PROGRESS, 10, 12, false}});
        Job* ended = splitJob({{"w1", SPLIT_ENTRY_SUCCEEDED, 100, 12, false}});
        for (Job* job : {running, ended}) {
            auto* byId = soap_new__KVCloneSplit__KVCloneSplitResult(s);
            byId->JobId = soap_strdup(s, job->m_tag);
            _KVCloneSplit__KVCloneSplitResultResponse answer;
            ASSERT_EQ(KvapiCloneSplit::build_kvapi_clone_split_result_command_info(s, byId, &record,
                                                                                   error, &answer),
                      0);
        }
        EXPECT_EQ(running->m_splitJobInfo->over, 0);
        EXPECT_EQ(ended->m_splitJobInfo->over, 1);
    }
}

// Builds one line of a status reply. A nonzero code gives a failed result with a text; with code 0
// the message is still there, but its text is empty.
KVCloneSplit__SplitStatusResult* statusResult(struct soap* s, const char* name, int percent,
                                              int total, int completed, int code) {
    auto* r = soap_new_KVCloneSplit__SplitStatusResult(s);
    r->ResourceName = soap_strdup(s, name);
    r->PercentDone = percent;
    r->TotalBlocks = total;
    r->CompletedBlocks = completed;
    r->Message = soap_new_KVCommon__KVMessage(s);
    r->Message->returnCode = code;
    r->Message->text = soap_strdup(s, code ? "split failed on the system" : "");
    return r;
}

// Three ways to finish show up in the table: no entry is left in progress, the reply has no
// results, or the overall percent reaches 100. The last two end the job even though an entry still
// says it is in progress.
TEST_F(CloneSplitHandlers, MonitorMergeAveragesResultsOfOneNameAndEndsWhenEverySplitHasEnded) {
    // One result of the simulated reply. Several may carry the same name, and they are merged into
    // a single entry.
    struct Result {
        const char* name;
        int percent, total, completed, code;
    };
    // What an entry must hold after the merge; code is the entry's own message code, not the
    // job's.
    struct Expect {
        int state, percent, total, completed, code;
    };
    struct Case {
        const char* what;
        std::vector<EntrySpec> entries;
        std::vector<Result> results;
        int overall;
        bool finished;
        std::map<std::string, Expect> after;
        // The job's message code, compared only in cases that finish.
        int recordCode;
    };
    const int running = SPLIT_ENTRY_IN_PROGRESS;
    // In the first row the means are taken field by field: (40+60)/2 = 50 percent, (100+300)/2 =
    // 200 blocks in total, (40+180)/2 = 110 completed. In the second, code 806 fails fs, which
    // keeps its earlier 20 percent instead of averaging 70 and 10. In the third, the stopped l1
    // keeps 30 although the reply says 35.
    const std::vector<Case> cases = {
        {"40 and 60 give 50",
         {{"fs", running, 0, 6, false}},
         {{"fs", 40, 100, 40, 0}, {"fs", 60, 300, 180, 0}},
         50,
         false,
         {{"fs", {running, 50, 200, 110, 0}}},
         0},
        {"a failing result speaks for its resource; the others complete",
         {{"fs", running, 20, 6, false}, {"l1", running, 0, 12, false}},
         {{"fs", 70, 0, 0, 0}, {"fs", 10, 0, 0, 806}, {"l1", 100, 8, 8, 0}},
         80,
         true,
         {{"fs", {SPLIT_ENTRY_FAILED, 20, 0, 0, 806}},
          {"l1", {SPLIT_ENTRY_SUCCEEDED, 100, 8, 8, 0}}},
         CS_MSG_STATUS_FAILED},
        {"a stopped entry stays stopped",
         {{"l1", SPLIT_ENTRY_STOPPED, 30, 12, true}, {"l2", running, 0, 12, false}},
         {{"l1", 35, 0, 0, 0}, {"l2", 45, 0, 0, 0}},
         40,
         false,
         {{"l1", {SPLIT_ENTRY_STOPPED, 30, 0, 0, CS_MSG_STOPPED_ALREADY}},
          {"l2", {running, 45, 0, 0, 0}}},
         0},
        {"no results",
         {{"l1", running, 10, 12, false}},
         {},
         0,
         true,
         {{"l1", {running, 10, 0, 0, 0}}},
         0},
        {"an overall percent above 99",
         {{"l1", running, 10, 12, false}},
         {{"l1", 99, 0, 0, 0}},
         100,
         true,
         {{"l1", {running, 99, 0, 0, 0}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Jobs of earlier cases stay queued until TearDown and reuse names such as l1. That does
        // no harm, because the merge is given the job's record directly and not a name to look up.
        Job* job = splitJob(c.entries);
        SplitJobInfo& record = *job->m_splitJobInfo;
        _KVCloneSplit__KVCloneSplitStatusResponse reply;
        // The array is created even for the case without results, so that case tests an empty
        // array and not a null one.
        reply.Results = soap_new_KVCloneSplit__ArrayOfSplitStatusResult(s);
        for (const Result& r : c.results)
            reply.Results->SplitStatusResult.push_back(
                statusResult(s, r.name, r.percent, r.total, r.completed, r.code));
        reply.OverallPercent = c.overall;
        std::string failText;
        int32_t failCode = 0;
        EXPECT_EQ(KvapiCloneSplit::mergeStatusReply(record, reply, failText, failCode), c.finished);
        EXPECT_EQ(record.splitState, c.finished ? SPLIT_JOB_FINISHED : SPLIT_JOB_RUNNING);
        EXPECT_EQ(record.overallPercent, c.overall);
        for (const auto& [name, e] : c.after) {
            SCOPED_TRACE(name);
            // at() throws if the merge has dropped the name, which fails the test rather than
            // quietly adding a null entry as operator[] would.
            const SplitStatusEntry& entry = *record.statusMap->at(name);
            EXPECT_EQ(entry.state, e.state);
            EXPECT_EQ(entry.percentDone, e.percent);
            EXPECT_EQ(entry.blocksTotal, e.total);
            EXPECT_EQ(entry.blocksCompleted, e.completed);
            EXPECT_EQ(entry.messageCode, e.code);
        }
        // The job's message is settled at the end. One failed split is enough for
        // CS_MSG_STATUS_FAILED, even when another has succeeded, as in the second case.
        if (c.finished) {
            EXPECT_EQ(record.messageCode, c.recordCode);
            EXPECT_EQ(record.messageText, c.recordCode ? "Split operation failed." : "");
        }
    }
}

TEST_F(CloneSplitHandlers, ReleaseTakesOnlyAFinishedJobAndFreesItsMap) {
    // This setting is global, so it is put back after the calls, before the checks, to leave other
    // tests unaffected.
    const int saved = g_CheckStatusFrequency;
    g_CheckStatusFrequency = 0;
    Job* finished = splitJob({{"l1", SPLIT_ENTRY_SUCCEEDED, 100, 12, true}});
    // Set by hand here; in normal use the result builder sets it, as the by-job-id case above
    // shows.
    finished->m_splitJobInfo->over = 1;
    Job* open = splitJob({{"l2", SPLIT_ENTRY_IN_PROGRESS, 50, 12, false}});
    // Each tag is passed as a malloc'ed copy that the test does not keep. The job's own m_tag must
    // not be passed in its place, as it is still needed for the lookup below.
    for (Job* job : {finished, open}) KvapiCloneSplit::removeSplitJobs(strdup(job->m_tag));
    // A null tag must be tolerated and must not touch the jobs.
    KvapiCloneSplit::removeSplitJobs(nullptr);
    g_CheckStatusFrequency = saved;
    EXPECT_TRUE(finished->m_removable);
    // Release frees the map but leaves the job object and its split record in place, which is why
    // both can still be read here. Code that may meet a released job has to expect a null
    // statusMap.
    EXPECT_EQ(finished->m_splitJobInfo->statusMap, nullptr);
    EXPECT_FALSE(open->m_removable);
    EXPECT_NE(open->m_splitJobInfo->statusMap, nullptr);
    Job* found = nullptr;
    // The released job is gone for lookups by tag even though its object still exists and the
    // queue has not been cleared yet.
    Job::find(finished->m_tag, &found);
    EXPECT_EQ(found, nullptr) << "a released job is not found any more";
}

}  // namespace
