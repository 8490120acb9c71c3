// The host half of the dataset restores and the backup connect: how entities group into
// units, the internal restore and connect requests the senders make of each unit, the
// answers they take for success or failure, the wait for the restore jobs, and the copy of
// the table of contents to the cluster master. The daemon's answers come from a double of
// the four loopback calls.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperation.h"
#include "soap/soapH.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"

// Names the node that receives the table of contents. The cluster tests set it to node1, which
// then appears in the copy target node1:/tmp/stoc_ds1 and in the report of a failed copy.
extern std::string g_clusterMaster;

namespace {

using Units = std::vector<UniqueRestoreNewPathParam>;

// What the daemon answers, call by call, and what it was sent.
struct Answer {
    // The tests fill this struct by position, so the order of the fields matters: {SOAP_OK, -1, 0,
    // 0, "", "j1"} is a good call without a message that returns the job j1.
    int soapStatus = SOAP_OK;
    int severity = -1;  // -1: no message
    int messageNumber = 0;
    int returnCode = 0;
    const char* text = "";
    // For a restore this is the job to wait for; null means that none was started.
    const char* jobId = nullptr;
    // 0 keeps the job running, while 1 and 3 both end the wait. The default of 1 lets a job
    // without a scripted status finish at once.
    int jobState = 1;
};

// Replaces the four calls to the daemon, so the senders of DatasetOperation run without a network.
// Each call writes one line to sent, takes the next entry of answers and turns it into a response.
// A test therefore queues its answers in the order it expects the calls, then compares sent with
// the expected lines.
class LoopbackOp : public DatasetOperation {
  public:
    LoopbackOp() : DatasetOperation(KVAPI_DATASET_RESTORE) {
        // The operation's dataset context, as the restore command stores it.
        parent.setCaller(0, "root");
        // The dataset name and backup id in the requests come from this parent: "ds1" and the text
        // "7" appear there as ds=1:ds1 and id=7.
        setParams(&parent);
        // No management server is configured here, and none is asked.
        clearErrorReports();
        // Restore requests carry this path, and copyStocToMaster uses it both as the source and as
        // the path on the master.
        setStocFilePath("/tmp/stoc_ds1");
    }
    ~LoopbackOp() override { clearErrorReports(); }
    std::string reports() { return optest::messages(getErrorReports()); }

    struct Parent : optest::TestOperation {
        Parent() : optest::TestOperation(KVAPI_DATASET_RESTORE) {}
        std::string getDatasetName() override { return "ds1"; }
        std::string getBackupId() override { return "7"; }
    } parent;

    // Taken from the front, one per call whatever its kind, so starts, status checks and results
    // share a single sequence.
    std::deque<Answer> answers;
    std::vector<std::string> sent;  // one line per call: kind, address, the fields
    // Credentials of every call, kept apart from sent so that the expected request lines do not
    // have to repeat them.
    std::string users;

  protected:
    // Returns at once, so a test does not wait, and leaves a "pause" line that shows between which
    // status checks the operation would have slept.
    void restorePollPause(unsigned) override { sent.push_back("pause"); }
    Answer next() {
        Answer a;
        // With the queue empty, the default answer stands in: a good call, no message, no job id,
        // job done. A wait for jobs thus ends even when a test scripts nothing for it.
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        return a;
    }
    KVCommon__KVMessage* message(struct soap* ctx, const Answer& a) {
        // A response without a message is a case of its own. A text alone does not create one: the
        // severity, return code or message number must be set too.
        if (a.severity < 0 && a.returnCode == 0 && a.messageNumber == 0) return nullptr;
        auto* m = soap_new_KVCommon__KVMessage(ctx);
        // A severity below zero leaves the element out, so {SOAP_OK, -1, 0, 9, "no such job"}
        // gives a message with return code 9 and no severity.
        if (a.severity >= 0) m->severity = soap_new_int(ctx);
        if (m->severity != nullptr) *m->severity = a.severity;
        m->messageNumber = soap_new_int(ctx);
        *m->messageNumber = a.messageNumber;
        m->returnCode = a.returnCode;
        m->text = soap_strdup(ctx, a.text);
        return m;
    }
    void note(struct soap* ctx) {
        // A dash marks a credential that did not reach the call's context, which would otherwise
        // be a null pointer in the text.
        users += std::string(ctx->userid ? ctx->userid : "-") + "/" +
                 (ctx->passwd ? ctx->passwd : "-") + ";";
    }
    int callInternalRestore(struct soap* ctx, const std::string& url,
                            _KVXCLI__KVXInternalKVSnapshotRestore& request,
                            _KVSnapshotV11__KVSnapshotRestoreResponse& response) override {
        note(ctx);
        const KVXCLI__KVXInternalSnapshotRestoreParams* p = request.SnapshotRestoreParams;
        // Reads the first locator without a check, so a request with an empty list throws here
        // instead of giving a wrong line.
        const KVCommon__SnapshotLocator* l = p->Snapshots->SnapshotLocator.at(0);
        // The parts of the snapshot name are joined with bars, so sys1:/vol/vol1:dataset_snap_1
        // must arrive already split as sys1|vol1|dataset_snap_1.
        std::string line = "restore " + url + " " + l->StorageSystemName + "|" +
                           l->StorageVolumeName + "|" + l->SnapshotName + " ";
        for (const KVCommon__KVStorageResource* r : p->Resources->KVStorageResource)
            line += std::to_string(r->ResourceType) + ":" + r->ResourceName + ",";
        // A dash stands for an element that is absent. For Shared and Force the line shows only
        // whether the element is there, not its value, while the backup id and version are written
        // out.
        line += " m" + std::to_string(p->RestoreMethod) + " ds=" + (p->Dataset ? "1" : "0") + ":" +
                p->DatasetName + " id=" + (p->BackupId ? std::to_string(*p->BackupId) : "-") +
                " v=" + (p->BackupVersion ? std::to_string(*p->BackupVersion) : "-") +
                " shared=" + (p->Shared ? "1" : "-") + " force=" + (p->Force ? "1" : "-") +
                " stoc=" + (p->StocFile ? p->StocFile : "-");
        // Recorded before the answer is taken, so a call that ends in a SOAP error still leaves
        // its line.
        sent.push_back(line);
        const Answer a = next();
        response.Message = message(ctx, a);
        if (a.jobId != nullptr) response.JobId = soap_strdup(ctx, a.jobId);
        return a.soapStatus;
    }
    int callInternalConnect(struct soap* ctx, const std::string& url,
                            _KVXCLI__KVXInternalKVSnapshotConnect& request,
                            _KVSnapshotV11__KVSnapshotConnectResponse& response) override {
        note(ctx);
        const KVXCLI__KVXInternalSnapshotConnectParams* p = request.SnapshotConnectParams;
        const KVCommon__SnapshotLocator* l = p->SnapshotToConnect->SnapshotLocator.at(0);
        std::string line = "connect " + url + " " + l->StorageSystemName + "|" +
                           l->StorageVolumeName + "|" + l->SnapshotName + " ";
        // Written as type:source>type:destination, for example 6:/mnt/db>6:/mnt/db_copy, with
        // "(s)" added when the mapping carries the Shared element.
        for (const KVCommonV11__StorageResourceMapping* m :
             p->StorageResourceMappings->StorageResourceMapping)
            line += std::to_string(m->SourceResource->ResourceType) + ":" +
                    m->SourceResource->ResourceName + ">" +
                    std::to_string(m->DestinationResource->ResourceType) + ":" +
                    m->DestinationResource->ResourceName + (m->Shared ? "(s)" : "") + ",";
        // Renaming shows 1 only when the element is present and true; for BaseNames its presence
        // is enough.
        line += std::string(" rename=") + (p->autorename && *p->autorename ? "1" : "-") +
                " level=" + (p->CloneLevel ? std::to_string(*p->CloneLevel) : "-") +
                " prefix=" + (p->Prefix ? p->Prefix : "-") + " ds=" + p->DatasetName +
                " id=" + (p->BackupId ? std::to_string(*p->BackupId) : "-") +
                " base=" + (p->BaseNames ? "1" : "-") +
                " snap=" + (p->DatasetSnapshotName ? p->DatasetSnapshotName : "-") +
                " stoc=" + (p->StocFile ? p->StocFile : "-");
        sent.push_back(line);
        const Answer a = next();
        response.Message = message(ctx, a);
        // Builds one connected resource per answer. Its source is /mnt/db for any unit, so a test
        // can rely on the destination and on the number of mappings, not on the source.
        if (a.jobId != nullptr) {
            // jobId carries the new name of the connected entity here.
            response.ConnectedResources = soap_new_KVSnapshotV11__ArrayOfConnectedResource(ctx);
            auto* c = soap_new_KVSnapshotV11__ConnectedResource(ctx);
            c->StorageResourceMapping = soap_new_KVCommonV11__StorageResourceMapping(ctx);
            c->StorageResourceMapping->SourceResource = soap_new_KVCommon__KVStorageResource(ctx);
            c->StorageResourceMapping->SourceResource->ResourceType = 6;
            c->StorageResourceMapping->SourceResource->ResourceName = soap_strdup(ctx, "/mnt/db");
            c->StorageResourceMapping->DestinationResource =
                soap_new_KVCommon__KVStorageResource(ctx);
            c->StorageResourceMapping->DestinationResource->ResourceType = 6;
            c->StorageResourceMapping->DestinationResource->ResourceName =
                soap_strdup(ctx, a.jobId);
            response.ConnectedResources->ConnectedResource.push_back(c);
        }
        return a.soapStatus;
    }
    int callJobStatus(struct soap* ctx, const std::string& url,
                      _KVSnapshot__KVSnapshotJobStatus& request,
                      _KVSnapshot__KVSnapshotJobStatusResponse& response) override {
        note(ctx);
        sent.push_back("status " + url + " " + request.JobId);
        const Answer a = next();
        response.Message = message(ctx, a);
        // The state is filled in even when the call itself returns a SOAP error, so a test of that
        // error shows that the status of the call is looked at as well.
        response.JobState = soap_new_int(ctx);
        *response.JobState = a.jobState;
        return a.soapStatus;
    }
    // Returns a message and no job state: how the job did has to be read from the severity and
    // return code.
    int callJobResult(struct soap* ctx, const std::string& url,
                      _KVSnapshot__KVSnapshotJobResult& request,
                      _KVSnapshot__KVSnapshotJobResultResponse& response) override {
        note(ctx);
        sent.push_back("result " + url + " " + request.JobId);
        const Answer a = next();
        response.Message = message(ctx, a);
        return a.soapStatus;
    }
};

// Ends every line with a newline, the last one too, so expected texts must do the same.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

class LoopbackRestore : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(optest::configure({}));
        g_useHttps_daemon = 0;
        g_contactHTTP_port_daemon = 4094;
        request = soap_new();
        // The caller's credentials, which the operation has to pass on to the contexts of its own
        // calls.
        request->userid = "alice";
        request->passwd = "s3cret";
    }
    void TearDown() override {
        // Both point to string literals that the context does not own, so they are taken out
        // before it is cleaned up.
        request->userid = nullptr;
        request->passwd = nullptr;
        // The connected entities a sender copies live in the request's context.
        soap_destroy(request);
        soap_end(request);
        soap_free(request);
    }
    struct soap* request = nullptr;
};

// Names and types run in parallel: the type at a position describes the name at the same position.
// Destinations and the long snapshot name are not set here; the connect test adds them.
UniqueRestoreNewPathParam unitOf(const std::string& snap, std::vector<std::string> names,
                                 std::vector<std::string> types, bool shared = false) {
    UniqueRestoreNewPathParam u;
    u.remoteSnapName = snap;
    u.srcAccessPointNames = std::move(names);
    u.accessPointTypes = std::move(types);
    u.shared = shared;
    return u;
}

// LUNs and NFS files of one snapshot and one sharing join one unit; every other entity, and
// a LUN of another snapshot or sharing, opens a unit of its own.
TEST(DatasetRestoreGrouping, LunsOfOneSnapshotAndSharingShareAUnit) {
    LoopbackOp op;
    Units units;
    struct Add {
        const char* snap;
        const char* name;
        const char* type;
        bool shared;
    };
    // The ten adds must give seven units. lunE comes after five other units were opened and still
    // joins lunA and lunB, so all units are searched, not just the last. lunC differs by sharing
    // and lunD by snapshot. f1 and f2 share a unit, but not with the LUNs of the same snapshot,
    // and the two file systems stay apart.
    const Add adds[] = {
        {"s1:/vol/v1:sn", "lunA", "Viziz", false},
        {"s1:/vol/v1:sn", "lunB", "Viziz", false},
        {"s1:/vol/v1:sn", "/mnt/a", "FileSystem", false},
        {"s1:/vol/v1:sn", "/mnt/b", "FileSystem", false},
        {"s1:/vol/v1:sn", "lunC", "Viziz", true},
        {"s1:/vol/v2:sn", "lunD", "Viziz", false},
        {"s1:/vol/v1:sn", "f1", "FilerFile", false},
        {"s1:/vol/v1:sn", "f2", "FilerFile", false},
        {"s1:/vol/v1:sn", "lunE", "Viziz", false},
        {"s1:/vol/v1:sn", "dg1", "DiskGroup", false},
    };
    // Each entity brings its own long LUN name, yet a unit keeps those of the entity that opened
    // it: the unit of lunA, lunB and lunE ends with lun-of-lunA alone.
    for (const Add& a : adds)
        EXPECT_EQ(op.populateRestoreParamList(units, a.snap, a.name, a.type,
                                              {"lun-of-" + std::string(a.name)}, a.shared),
                  0);
    std::string got;
    // One line per unit in the order of creation, with "(s)" after the snapshot of a shared one.
    for (const UniqueRestoreNewPathParam& u : units) {
        got += u.remoteSnapName + (u.shared ? "(s)" : "") + ":";
        for (const std::string& n : u.srcAccessPointNames) got += n + ",";
        got += " luns=";
        for (const std::string& n : u.srcLongLunNames) got += n + ",";
        got += "\n";
    }
    EXPECT_EQ(got,
              "s1:/vol/v1:sn:lunA,lunB,lunE, luns=lun-of-lunA,\n"
              "s1:/vol/v1:sn:/mnt/a, luns=lun-of-/mnt/a,\n"
              "s1:/vol/v1:sn:/mnt/b, luns=lun-of-/mnt/b,\n"
              "s1:/vol/v1:sn(s):lunC, luns=lun-of-lunC,\n"
              "s1:/vol/v2:sn:lunD, luns=lun-of-lunD,\n"
              "s1:/vol/v1:sn:f1,f2, luns=lun-of-f1,\n"
              "s1:/vol/v1:sn:dg1, luns=lun-of-dg1,\n");
}

// The restore request of each unit: the locator split, every access point with the type of the
// unit's first entity, the dataset context, the caller's credentials; parallel sends every
// unit before it waits, serial sends one and waits for its job.
TEST_F(LoopbackRestore, TheRequestsCarryTheUnitAndTheDatasetContext) {
    // The second unit mixes types on purpose: /mnt/raw comes first, so lunX is sent with the file
    // system type 6, whereas the LUNs of the third unit go out as 12.
    const Units units = {
        unitOf("sys1:/vol/vol1:dataset_snap_1", {"/mnt/db"}, {"FileSystem"}),
        unitOf("sys1:/vol/vol2:dataset_snap_1", {"/mnt/raw", "lunX"}, {"FileSystem", "Viziz"}),
        unitOf("sys1:/vol/vol3:dataset_snap_1", {"lunY", "lunZ"}, {"Viziz", "Viziz"})};
    const std::string local = "http://localhost:4094";
    // The part the three requests have in common: the dataset context and the table of contents,
    // with no version, sharing or force because these units ask for none.
    const std::string tail = " m3 ds=1:ds1 id=7 v=- shared=- force=- stoc=/tmp/stoc_ds1\n";
    const std::string line[] = {
        "restore " + local + " sys1|vol1|dataset_snap_1 6:/mnt/db," + tail,
        "restore " + local + " sys1|vol2|dataset_snap_1 6:/mnt/raw,6:lunX," + tail,
        "restore " + local + " sys1|vol3|dataset_snap_1 12:lunY,12:lunZ," + tail};
    const std::string requests = line[0] + line[1] + line[2];
    {
        // Parallel: all three starts come before the first status check, so their answers stand at
        // the front of the queue.
        LoopbackOp op;
        Units sent = units;
        // The start of j2 comes with a warning of severity 4 and a job id, which counts as
        // started.
        op.answers = {{SOAP_OK, -1, 0, 0, "", "j1"},
                      {SOAP_OK, 4, 0, 0, "a warning", "j2"},
                      {SOAP_OK, -1, 0, 0, "", "j3"}};
        // j1 still runs on the first pass; j2 and j3 are done.
        op.answers.push_back({SOAP_OK, -1, 0, 0, "", nullptr, 0});
        // The answer for j2, whose result follows at once. The next check goes back to j1 before
        // j3 is asked for the first time, and the remaining answers are queued in that order.
        op.answers.push_back({SOAP_OK, -1, 0, 0, "", nullptr, 1});
        op.answers.push_back({});
        op.answers.push_back({SOAP_OK, -1, 0, 0, "", nullptr, 1});
        op.answers.push_back({});
        op.answers.push_back({SOAP_OK, -1, 0, 0, "", nullptr, 1});
        op.answers.push_back({});
        std::string errors;
        EXPECT_EQ(op.restoreDatasetFilespecs(sent, errors, true, 0, request), 0) << op.reports();
        EXPECT_EQ(errors, "");
        // No pause appears: the pass that found j1 running also found j2 finished, so the
        // operation goes on without waiting.
        EXPECT_EQ(joined(op.sent), requests + "status " + local + " j1\nstatus " + local +
                                       " j2\nresult " + local + " j2\nstatus " + local +
                                       " j1\nresult " + local + " j1\nstatus " + local +
                                       " j3\nresult " + local + " j3\n");
        // The first 13 characters are the credentials of the first call.
        EXPECT_EQ(op.users.substr(0, 13), "alice/s3cret;");
    }
    {
        // Serial: with false and index 1, only the second unit is sent, and the call returns once
        // its job is done. The other units are left for further calls with their own index.
        LoopbackOp op;
        Units sent = units;
        // j2 is still running at the first check and done at the second. As there is no other job
        // to look at, a pause must lie between the two.
        op.answers = {{SOAP_OK, -1, 0, 0, "", "j2"},
                      {SOAP_OK, -1, 0, 0, "", nullptr, 0},
                      {SOAP_OK, -1, 0, 0, "", nullptr, 1},
                      {}};
        std::string errors;
        EXPECT_EQ(op.restoreDatasetFilespecs(sent, errors, false, 1, request), 0) << op.reports();
        EXPECT_EQ(joined(op.sent), line[1] + "status " + local + " j2\npause\nstatus " + local +
                                       " j2\nresult " + local + " j2\n");
    }
}

// How each failure of a restore ends: status, the texts collected and the report.
TEST_F(LoopbackRestore, EachFailureOfARestoreEndsWithItsStatusAndText) {
    struct Case {
        const char* what;
        const char* snap;
        std::vector<Answer> answers;
        int status;
        // Compared in full. The text of a job's result or status ends with a space, that of a
        // refused start does not.
        const char* errors;  // the collected failure texts
        // Compared as a prefix, so an empty text matches any reports and makes no claim about
        // them.
        const char* report;  // the reports' beginning
    };
    // A start fails when it is refused, when it returns no job id to wait for, on a SOAP error,
    // and when the snapshot name lacks its system or its second colon. After a start, state 3
    // still leads to a fetch of the result, whose text says why the job ended. A return code of 9
    // in the status answer becomes the status of the whole call. SOAP errors are reported as 2578
    // for the start, 2572 for the status and 2574 for the result.
    const Case cases[] = {
        {"refused",
         "s:/vol/v:sn",
         {{SOAP_OK, 2, 2000, 1, "No such file system", nullptr}},
         CRBL_ERROR_DATASET_OPERATION,
         "No such file system",
         "2830:No such file system|"},
        {"no job",
         "s:/vol/v:sn",
         {{SOAP_OK, -1, 0, 0, "", nullptr}},
         CRBL_ERROR_DATASET_OPERATION,
         "",
         "2830:"},
        {"soap",
         "s:/vol/v:sn",
         {{SOAP_EOF}},
         CRBL_ERROR_DATASET_OPERATION,
         "",
         "2578:Error - Soap Interface has failed|"},
        {"no colon after the volume",
         "s:/vol/v",
         {},
         CRBL_ERROR_INVALID_NAME,
         "Invalid snapshot name s:/vol/v\n",
         "2829:Invalid snapshot name s:/vol/v\n|"},
        {"no system",
         ":/vol/v:sn",
         {},
         CRBL_ERROR_INVALID_NAME,
         "Invalid snapshot name :/vol/v:sn\n",
         "2829:"},
        {"job failed",
         "s:/vol/v:sn",
         {{SOAP_OK, -1, 0, 0, "", "j1"},
          {SOAP_OK, -1, 0, 0, "", nullptr, 1},
          {SOAP_OK, -1, 0, 2000, "Restore of /mnt/db failed"}},
         CRBL_ERROR_DATASET_OPERATION,
         "Restore of /mnt/db failed ",
         ""},
        {"job aborted",
         "s:/vol/v:sn",
         {{SOAP_OK, -1, 0, 0, "", "j1"},
          {SOAP_OK, -1, 0, 0, "", nullptr, 3},
          {SOAP_OK, 2, 0, 0, "cancelled"}},
         CRBL_ERROR_DATASET_OPERATION,
         "cancelled ",
         ""},
        {"status unreadable",
         "s:/vol/v:sn",
         {{SOAP_OK, -1, 0, 0, "", "j1"}, {SOAP_OK, -1, 0, 9, "no such job", nullptr, 0}},
         9,
         "Internal Error : no such job ",
         ""},
        {"status soap",
         "s:/vol/v:sn",
         {{SOAP_OK, -1, 0, 0, "", "j1"}, {SOAP_EOF}},
         CRBL_ERROR_DATASET_OPERATION,
         "",
         "2572:"},
        {"result soap",
         "s:/vol/v:sn",
         {{SOAP_OK, -1, 0, 0, "", "j1"}, {SOAP_OK, -1, 0, 0, "", nullptr, 1}, {SOAP_EOF}},
         CRBL_ERROR_DATASET_OPERATION,
         "",
         "2574:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackOp op;
        op.answers.assign(c.answers.begin(), c.answers.end());
        // One unit is enough, as the serial call with index 0 handles no other.
        Units units = {unitOf(c.snap, {"/mnt/db"}, {"FileSystem"})};
        std::string errors;
        EXPECT_EQ(op.restoreDatasetFilespecs(units, errors, false, 0, request), c.status);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(op.reports().substr(0, strlen(c.report)), c.report) << op.reports();
    }
}

// A restore job that completed with a warning (its rollback snapshot taken in best-effort
// mode) did its restore: no failure, and the warning stays the operation's, for the command's
// result. An error of severity 3 or less in a completed job's result still fails it.
TEST_F(LoopbackRestore, AJobThatCompletedWithAWarningRestored) {
    const char* const warning =
        "Attempting to take a crash consistent snapshot. Switching to the best-effort mode";
    struct Case {
        int severity;
        int status;
        const char* errors;
        const char* warnings;
    };
    // Both cases have the same message number and the same return code 100, so the severity alone
    // decides: 4 is a warning, 3 a failure. The return code counts as a failure in the "job
    // failed" case above, where the message has no severity.
    const Case cases[] = {
        {4, 0, "",
         "1904:Attempting to take a crash consistent snapshot. Switching to the "
         "best-effort mode|"},
        {3, CRBL_ERROR_DATASET_OPERATION,
         "Attempting to take a crash consistent snapshot. Switching to the best-effort mode ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.severity);
        LoopbackOp op;
        op.answers = {{SOAP_OK, -1, 0, 0, "", "j1"},
                      {SOAP_OK, -1, 0, 0, "", nullptr, 1},
                      {SOAP_OK, c.severity, 1904, 100, warning}};
        Units units = {unitOf("s:/vol/v:sn", {"/mnt/db"}, {"FileSystem"})};
        std::string errors;
        EXPECT_EQ(op.restoreDatasetFilespecs(units, errors, false, 0, request), c.status);
        EXPECT_EQ(errors, c.errors);
        // Empty in both cases: the failure comes back through the status and errors, the warning
        // through the warning reports.
        EXPECT_EQ(op.reports(), "");
        EXPECT_EQ(optest::messages(op.getWarningReports()), c.warnings);
        // The destructor clears only the error reports, so the warnings have to be cleared here.
        op.clearWarningReports();
    }
}

// The connect request: mappings of each entity (NFS files as LUNs), automatic renaming,
// unrestricted clones, the dataset's snapshot name; the connected entities come back in the
// caller's list; a refused unit does not stop the next one; a read-only clone makes it 906.
TEST_F(LoopbackRestore, TheConnectSendsEveryUnitAndCollectsItsMappings) {
    // The caller's list gets a context apart from the request's, so the two are released
    // independently.
    struct soap* out = soap_new();
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        int status;
        const char* report;
        // The number of connected entities the caller gets back, counting those of units that came
        // after a refused one.
        size_t mappings;
    };
    // A message of severity 5 is no failure. A refusal gives its message number as the status,
    // 2749 here, and that status stays although the second unit connects. In the read-only case
    // the return code is 305 while the status is still the message number 2600.
    const Case cases[] = {
        {"both connected",
         {{SOAP_OK, 5, 0, 0, "done", "/mnt/db_copy"}, {SOAP_OK, -1, 0, 0, "", "/mnt/nfs_copy"}},
         0,
         "",
         2},
        {"first refused",
         {{SOAP_OK, 2, 2749, 1, "Lun name too long", nullptr},
          {SOAP_OK, -1, 0, 0, "", "/mnt/nfs_copy"}},
         2749,
         "2618:Lun name too long\n|",
         1},
        {"read-only clone",
         {{SOAP_OK, 2, 2600, 305, "Read-only clone", nullptr}, {SOAP_OK, -1, 0, 0, "", nullptr}},
         2600,
         "2618:Read-only clone\n|",
         0},
        {"soap", {{SOAP_EOF}}, CRBL_ERROR_DATASET_OPERATION, "2617:", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackOp op;
        op.answers.assign(c.answers.begin(), c.answers.end());
        // Not shared, so it goes to the local daemon. The clone flag and the long snapshot name
        // show up in its request as base=1 and snap=sys1:/vol/vol1:dataset_snap_1.
        UniqueRestoreNewPathParam db = unitOf("sys2:/vol/bk:ds1_1_7", {"/mnt/db"}, {"FileSystem"});
        db.dstAccessPointNames = {"/mnt/db_copy"};
        db.longSnapName = "sys1:/vol/vol1:dataset_snap_1";
        db.useLunCloneForBackupConnect = true;
        // Shared, so it goes to the address of getServerUrl and its mapping is marked "(s)". It
        // has two sources but one destination, and the request maps the first source only.
        UniqueRestoreNewPathParam nfs =
            unitOf("sys2:/vol/bk:ds1_1_7", {"/mnt/nfs", "f1"}, {"FilerVolume", "FilerFile"}, true);
        nfs.dstAccessPointNames = {"/mnt/nfs_copy"};
        auto* mappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(out);
        const std::string prefix = "cl_";
        EXPECT_EQ(op.restoreNewPathDatasetFilespecs({db, nfs}, &prefix, mappings, request),
                  c.status);
        EXPECT_EQ(op.reports().substr(0, strlen(c.report)), c.report) << op.reports();
        EXPECT_EQ(mappings->StorageResourceMapping.size(), c.mappings);
        // The report text does not show the code, so the last report is checked for it separately.
        if (std::string(c.what) == "read-only clone") {
            ASSERT_FALSE(op.getErrorReports().empty());
            EXPECT_EQ(op.getErrorReports().back()->getCode(), CRBL_ERROR_DATASET_READONLY_CLONE);
        }
        if (c.status == 0) {
            EXPECT_STREQ(mappings->StorageResourceMapping[0]->DestinationResource->ResourceName,
                         "/mnt/db_copy");
            // Asked of the operation itself, so the expected text holds for whatever master
            // address it works out.
            const std::string master = op.getServerUrl();
            EXPECT_EQ(joined(op.sent),
                      "connect http://localhost:4094 sys2|bk|ds1_1_7 6:/mnt/db>6:/mnt/db_copy, "
                      "rename=1 level=2 prefix=cl_ ds=ds1 id=7 base=1 "
                      "snap=sys1:/vol/vol1:dataset_snap_1 stoc=-\n"
                      "connect " +
                          master +
                          " sys2|bk|ds1_1_7 6:/mnt/nfs>6:/mnt/nfs_copy(s), "
                          "rename=1 level=2 prefix=cl_ ds=ds1 id=7 base=- snap= stoc=-\n");
        }
    }
    // Done after the loop, because the mapping lists of all cases were allocated in this context.
    soap_destroy(out);
    soap_end(out);
    soap_free(out);
}

class TestCluster : public ClusterAssistantDouble {
  public:
    TestCluster() : ClusterAssistantDouble("testcluster") {}
    // Sets the answer even when it returns a failure, so a caller has to look at the status before
    // it trusts the flag.
    int isMaster(bool& master, std::string&) override {
        master = isTheMaster;
        return masterStatus;
    }
    // Writes the copy down before returning its status, so a failed attempt is visible as well.
    int remoteCopyFile(const std::string& from, const std::string& to, std::string&) override {
        copies += from + " " + to + ";";
        return copyStatus;
    }
    bool isTheMaster = false;
    int masterStatus = 0;
    int copyStatus = 0;
    std::string copies;
};

// The table of contents goes to the master unless this node is the master; no cluster
// assistant, a master check or a copy that fails end with their reports.
TEST_F(LoopbackRestore, TheTableOfContentsGoesToTheMaster) {
    g_clusterMaster = "node1";
    struct Case {
        bool assistant;
        bool master;
        int masterStatus;
        int copyStatus;
        int status;
        const char* copies;
        const char* report;
    };
    // On the master itself nothing is copied. A failed master check ends with its own status 4 and
    // without a copy, a failed copy with its status 5 after the attempt. Without a cluster
    // assistant the report has the same number 2878 as the failed check.
    const Case cases[] = {
        {true, false, 0, 0, 0, "/tmp/stoc_ds1 node1:/tmp/stoc_ds1;", ""},
        {true, true, 0, 0, 0, "", ""},
        {true, false, 4, 0, 4, "", "2878:Could not determine if node is cluster master.\n|"},
        {true, false, 0, 5, 5, "/tmp/stoc_ds1 node1:/tmp/stoc_ds1;",
         "2879:Copying node1:/tmp/stoc_ds1 to master node node1 failed|"},
        {false, false, 0, 0, CRBL_ERROR_DATASET_OPERATION, "", "2878:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.masterStatus) + "/" + std::to_string(c.copyStatus));
        assttest::Doubles doubles;
        // Empties the registry for each case, so the case without an assistant really finds none.
        assttest::emptyRegistry<ClusterAssistant>();
        TestCluster* cluster = c.assistant ? doubles.reg<ClusterAssistant, TestCluster>() : nullptr;
        if (cluster != nullptr) {
            cluster->isTheMaster = c.master;
            cluster->masterStatus = c.masterStatus;
            cluster->copyStatus = c.copyStatus;
        }
        LoopbackOp op;
        EXPECT_EQ(op.copyStocToMaster(), c.status);
        if (cluster != nullptr) {
            EXPECT_EQ(cluster->copies, c.copies);
        }
        EXPECT_EQ(op.reports().substr(0, strlen(c.report)), c.report) << op.reports();
        // The prefix comparison above passes for any reports when the expected text is empty, so
        // the cases without a report need this full comparison.
        if (*c.report == '\0') {
            EXPECT_EQ(op.reports(), "");
        }
    }
    assttest::dropRegistry<ClusterAssistant>();
}

// A shared unit copies the table of contents first and goes to the master's daemon; the
// unshared unit after it to the local daemon again.
TEST_F(LoopbackRestore, SharedUnitsGoToTheMasterAfterTheCopy) {
    g_clusterMaster = "node1";
    assttest::Doubles doubles;
    assttest::emptyRegistry<ClusterAssistant>();
    TestCluster* cluster = doubles.reg<ClusterAssistant, TestCluster>();
    LoopbackOp op;
    // The shared unit comes first, which shows that its switch to the master does not carry over
    // to the unit after it.
    Units units = {unitOf("s:/vol/v:sn", {"dg1"}, {"DiskGroup"}, true),
                   unitOf("s:/vol/v:sn", {"/mnt/db"}, {"FileSystem"})};
    // Answers for the two starts alone; the status checks and results that follow use the default
    // answer and find both jobs done.
    op.answers = {{SOAP_OK, -1, 0, 0, "", "j1"}, {SOAP_OK, -1, 0, 0, "", "j2"}};
    std::string errors;
    op.restoreDatasetFilespecs(units, errors, true, 0, request);
    // Two units but a single copy, since the unshared one does not need the table on the master.
    EXPECT_EQ(cluster->copies, "/tmp/stoc_ds1 node1:/tmp/stoc_ds1;");
    ASSERT_GE(op.sent.size(), 2u);
    // 8 is the length of "restore " in front of the address.
    EXPECT_EQ(op.sent[0].substr(0, 8 + op.getServerUrl().size()), "restore " + op.getServerUrl());
    EXPECT_NE(op.sent[0].find("shared=1"), std::string::npos);
    // 30 characters cover "restore " (8), the local address (21) and the space after it, so a
    // longer port number would not match.
    EXPECT_EQ(op.sent[1].substr(0, 30), "restore http://localhost:4094 ");
    assttest::dropRegistry<ClusterAssistant>();
}

}  // namespace
