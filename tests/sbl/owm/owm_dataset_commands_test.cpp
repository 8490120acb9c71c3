// The dataset command layer and the dataset commands against storage-sim's management server:
// edit sessions with their rollback, metadata merging, policies, information, backups and
// their metadata, transfer status, retention, jobs, the access checks under "owm" (denials,
// datasets the server does not list, the policy page filter) and the failure codes the layer
// raises itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/core/pwfile.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/OWMDataset.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/hostlocks.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/owm/KVXException.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

// Opens what the tests need of DatasetOperation: the caller's identity can be set directly, and
// the error reports can be read after a command.
class TestDatasetOp : public DatasetOperation {
  public:
    explicit TestDatasetOp(int type) : DatasetOperation(type) {}
    ~TestDatasetOp() override {
        clearErrorReports();
        clearWarningReports();
    }
    // The group id takes the same number as the user id, so 1001 stands for both.
    void setCaller(int callerUid, const std::string& name) {
        uid = callerUid;
        gid = callerUid;
        userName = name;
    }
    using Operation::errorReports;
};

// Turns a call's outcome into one string, such as "61/127/Dataset name is not specified" for code,
// status and message. Only _tagKVXException is caught; another exception goes on to the test.
std::string layerOutcome(const std::function<void()>& run) {
    try {
        run();
        return "ok";
    } catch (const _tagKVXException& e) {
        return std::to_string(e.code) + "/" + std::to_string(e.status) + "/" + e.message;
    }
}

// Every rule grants, but for the capabilities and objects a test denies first.
std::string rules(const std::string& first = "") {
    // The given rules stand ahead of the wildcard grant, and the tests count on a denial there
    // winning over it. With an empty argument the wildcard is alone and grants everything.
    return "<sim-rbac-set>" + first +
           "<rbac admin=\"*\" operation=\"*\" type=\"*\" resource=\"*\"/>" + "</sim-rbac-set>";
}

// A test reaches the server in two ways. It calls the layer directly to prepare or inspect a
// dataset, or it sends a command through run(), which keeps what the test reads in seen, message
// and returnCode.
class DatasetCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        OWM_WORLD_OR_SKIP();
        ASSERT_TRUE(owmtest::configure({"owm1"}, {{"owm-rbac-retries", "0"}}));
        ASSERT_EQ(initSharedMemory(), 0);
        // Faults and rules live in the simulator and not in this object, so each case first brings
        // them to a known state.
        owmtest::sim("owm1", "<sim-fault-clear/>");
        owmtest::sim("owm1", rules());
        layer = COWMDataset::getOWMDataset();
        ASSERT_NE(layer, nullptr);
        // Set once for the whole program and kept, so later cases find it in place. The create
        // test looks for this name in the request the server received.
        if (g_localHostName == nullptr) g_localHostName = strdup("host1");
    }
    void TearDown() override {
        // gtest calls TearDown even after SetUp has skipped. If the simulated servers did not
        // start, there is nothing to undo.
        if (!owmtest::started().error.empty()) return;
        // Faults and denials go before the datasets are destroyed, since a rule or fault left by
        // the case could make the server refuse the destroy.
        owmtest::sim("owm1", "<sim-fault-clear/>");
        owmtest::restoreRules();
        // The server's datasets outlive the case: the next case of the program makes its own
        // under the same names.
        for (const std::string& name : made)
            layerOutcome([&] { layer->qapi_dataset_destroy(name, true, true); });
        SblDataBank::removeAll();
        destroySharedMemory();
    }

    // Runs one command method as the dispatcher would after init: the job's response, the
    // caller kvuser, the connection and the access-check parameters.
    template <class Request, class Response>
    int run(int type, int (DatasetOperation::*method)(void*, void*, struct soap*), Request& request,
            Response& response, std::string* reports = nullptr) {
        // The job is declared before the operation that uses it, so the operation is destroyed
        // first.
        optest::TestJob job("kvuser", type);
        job.job->m_input.out_arg = &response;
        job.job->m_input.flag = JOB_INPUT_SYNC_REQUEST;
        // The message must exist before the method runs, because the failure text and return code
        // are read from it afterwards. It comes from the job's SOAP memory, so a test must use the
        // members message and returnCode once run() is back, not response.Message.
        response.Message = soap_new_KVCommon__KVMessage(job.soap);
        TestDatasetOp op(type);
        op.setJob(job.job);
        op.setCaller(1001, "kvuser");
        // These are EXPECT and not ASSERT because a fatal assertion can stand only in a function
        // that returns void.
        EXPECT_EQ(op.setupConnection(), 0);
        EXPECT_EQ(op.populateDatasetRbacParms(), 0);
        // The methods take untyped pointers, so the compiler does not notice a request or response
        // that does not belong to the method. The caller of run() has to pair them correctly.
        int ret = (op.*method)(&request, &response, nullptr);
        if (reports != nullptr) *reports = optest::messages(op.errorReports);
        // A response without a text reads as an empty string, so a test can compare message
        // without a null check.
        message = response.Message->text != nullptr ? response.Message->text : "";
        returnCode = response.Message->returnCode;
        // Overload resolution picks the describe() for the response type, and a type without one
        // gets the empty template. In that case seen keeps the value of an earlier run, so it may
        // be read only after a command whose response has an overload.
        describe(response);
        return ret;
    }
    // What a test reads of a response after its job's SOAP memory is gone.
    template <class Response>
    void describe(Response&) {}
    // One backup reads as version@node/node id/retention type, for example "11@Backup/2/1;".
    void describe(_KVDataset__KVDatasetListBackupNextResponse& r) {
        seen.clear();
        // seen is already empty here, so a response without the array cannot show the backups of
        // an earlier page.
        if (r.Backups == nullptr) return;
        for (const KVDataset__BackupInfo* b : r.Backups->BackupInfo)
            seen += std::to_string(b->BackupVersion) + "@" + b->NodeName + "/" +
                    std::to_string(*b->NodeId) + "/" + std::to_string(b->RetentionType) + ";";
    }
    // Each resource ends in a comma and each member in a semicolon, so the borders between members
    // stay visible: "10:s10:/vol/v/q,;" is one member with one resource of type 10.
    void describe(_KVDataset__KVDatasetMemberIterNextResponse& r) {
        seen.clear();
        if (r.Members == nullptr) return;
        for (const KVDataset__DatasetMemberInfo* m : r.Members->DatasetMemberInfo) {
            for (const KVCommon__KVStorageResource* res : m->StorageResources->KVStorageResource)
                seen += std::to_string(res->ResourceType) + ":" + res->ResourceName + ",";
            seen += ";";
        }
    }
    // Two members and a tag read as "2+tag"; the tag's own value is left out because a test cannot
    // know it beforehand.
    void describe(_KVDataset__KVDatasetMemberIterStartResponse& r) {
        seen = std::to_string(r.RecordCount) + (r.Tag != nullptr ? "+tag" : "");
    }
    // This is the text of the job asked about. The text of the command itself is in
    // response.Message, which run() keeps in message.
    void describe(_KVDataset__KVDatasetJobResultResponse& r) {
        seen.clear();
        if (r.JobResult != nullptr && r.JobResult->Message != nullptr &&
            r.JobResult->Message->text != nullptr)
            seen = r.JobResult->Message->text;
    }
    // A policy reads as its name and its connections as from>to:type, for example
    // "Mirror(1>2:1);".
    void describe(_KVDataset__KVDatasetPolicyIterNextResponse& r) {
        seen.clear();
        if (r.Policies == nullptr) return;
        for (const KVDataset__DatasetPolicyInfo* p : r.Policies->DatasetPolicyInfo) {
            seen += std::string(p->Name) + "(";
            for (const KVDataset__PolicyConnectionInfo* c : p->Connections->PolicyConnectionInfo)
                seen += std::to_string(c->FromNodeId) + ">" + std::to_string(c->ToNodeId) + ":" +
                        std::to_string(c->ConnectionType);
            seen += ");";
        }
    }

    // The name is noted straight after the create and before the policy is set, so TearDown
    // removes the dataset even if setting the policy throws.
    void makeDataset(const std::string& name, const std::string& policy = "") {
        int32_t id = 0;
        layer->qapi_dataset_create(name, id, nullptr, nullptr, nullptr, nullptr);
        made.push_back(name);
        if (policy.empty()) return;
        DatasetRbacParms parms = callerParms();
        layer->kvapi_dataset_set_policy(name, policy, parms);
    }
    // Writes the metadata in one edit session, past the command that keeps the member fields, so a
    // test can store "__KVX__" fields itself. The list replaces what was there: writing a member
    // field alone to md1 removes A and B.
    void setMetadata(const std::string& name, const std::list<OwmMetadataField>& fields) {
        int32_t lock = 0;
        layer->qapi_dataset_edit_begin(name, lock, false);
        layer->qapi_dataset_modify(lock, nullptr, nullptr, &fields, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
        layer->qapi_dataset_edit_commit(lock, false, nullptr);
    }
    // Reads the fields as the layer gives them, including the "__KVX__" ones that the metadata
    // command hides.
    std::list<OwmMetadataField> metadataOf(const std::string& name) {
        std::list<OwmMetadataField> fields;
        DatasetRbacParms parms = callerParms();
        layer->kvapi_dataset_get_metadata(name, fields, parms);
        return fields;
    }
    // The fields are joined in list order, so comparing the string checks their order as well as
    // their values.
    static std::string joined(const std::list<OwmMetadataField>& fields) {
        std::string text;
        for (const OwmMetadataField& f : fields) text += f.name + "=" + f.value + ";";
        return text;
    }

    // The access-check parameters of the caller the commands run for.
    static DatasetRbacParms callerParms() {
        DatasetRbacParms parms;
        // The buffer starts as zeros and gethostname gets one byte less than its size, so even a
        // name that is cut short ends in a null.
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        // The user goes into the checks as host\kvuser, with kvuser the same caller name that
        // run() sets.
        parms.fullUserName = std::string(host) + "\\kvuser";
        return parms;
    }

    COWMDataset* layer = nullptr;
    // Holds names that TearDown tries to destroy. A name that no longer exists does no harm, since
    // layerOutcome swallows the failure.
    std::vector<std::string> made;  // the datasets the case made
    // This and the two members below hold the results of the latest run() and are overwritten by
    // the next one.
    std::string seen;
    std::string message;
    int returnCode = 0;
};

// The steps build on one another, each needing the dataset as the step before left it. cr1 is made
// by the command and not by makeDataset, so it is not on the list for TearDown and the delete at
// the end has to remove it.
TEST_F(DatasetCommands, CreatePolicyProtectInfoAndDeleteInOneRound) {
    _KVDataset__KVDatasetCreate create;
    create.DatasetName = const_cast<char*>("cr1");
    create.DatasetDescription = const_cast<char*>("accounts");
    _KVDataset__KVDatasetCreateResponse created;
    EXPECT_EQ(run(KVAPI_DATASET_CREATE, &DatasetOperation::dataset_create, create, created), 0);
    // The application server is this host when the request names none.
    const std::string sent =
        owmtest::sim("owm1", "<sim-last-request><call>dataset-create</call></sim-last-request>");
    EXPECT_NE(sent.find("host1"), std::string::npos) << sent;

    _KVDataset__KVDatasetProtectionPolicySet set;
    set.DatasetName = const_cast<char*>("cr1");
    set.PolicyName = const_cast<char*>("Back up");
    _KVDataset__KVDatasetProtectionPolicySetResponse setDone;
    EXPECT_EQ(run(KVAPI_DATASET_PROTECTION_POLICY_SET, &DatasetOperation::dataset_set_dp_policy,
                  set, setDone),
              0);
    // -1 means that this process holds no edit lock, so the session opened to set the policy has
    // been closed.
    EXPECT_EQ(g_nEditLockId, -1);

    _KVDataset__KVDatasetProtect protect;
    protect.DatasetName = const_cast<char*>("cr1");
    // Protect 0 suspends the protection but keeps the policy: below, the dataset reports itself as
    // suspended and still names "Back up".
    protect.Protect = 0;
    _KVDataset__KVDatasetProtectResponse protectDone;
    EXPECT_EQ(run(KVAPI_DATASET_PROTECT, &DatasetOperation::dataset_protect, protect, protectDone),
              0);

    // The state is read through the layer, so the check rests on what the server stored and not on
    // what the commands answered.
    OwmDatasetInfo info;
    DatasetRbacParms parms = callerParms();
    layer->kvapi_dataset_get_info("cr1", info, parms);
    EXPECT_EQ(info.description, "accounts");
    EXPECT_EQ(info.protectionPolicyName, "Back up");
    EXPECT_TRUE(info.isDpSuspended);
    EXPECT_EQ(info.status.protectionStatus, "protection_suspended");
    std::string policy;
    layer->kvapi_dataset_get_policy("cr1", policy, parms);
    EXPECT_EQ(policy, "Back up");

    _KVDataset__KVDatasetDelete del;
    del.DatasetName = const_cast<char*>("cr1");
    _KVDataset__KVDatasetDeleteResponse deleted;
    EXPECT_EQ(run(KVAPI_DATASET_DELETE, &DatasetOperation::dataset_destroy, del, deleted), 0);
    // After the delete the layer itself finds no dataset and raises 69. info still holds the
    // values read earlier, so only the outcome is compared.
    EXPECT_EQ(layerOutcome([&] { layer->kvapi_dataset_get_info("cr1", info, parms); }),
              "69/127/Could not find dataset cr1");
}

// A failing step of an edit session leaves no session open: the lock id the begin answered is
// rolled back and forgotten, and the caller sees the step's own failure.
TEST_F(DatasetCommands, AFailedEditStepIsRolledBack) {
    // The dataset starts without a policy, so an empty policy after each failure proves that
    // nothing of the edit was kept.
    makeDataset("ed1");
    // The two calls fail at different points: the modify fails before the session holds the
    // change, the commit after the server has accepted it. Both must end in the same clean state.
    for (const char* call : {"dataset-modify", "dataset-edit-commit"}) {
        SCOPED_TRACE(call);
        owmtest::fault("owm1", call, "fail", 13001, "refused by the test");
        _KVDataset__KVDatasetProtectionPolicySet set;
        set.DatasetName = const_cast<char*>("ed1");
        set.PolicyName = const_cast<char*>("Back up");
        _KVDataset__KVDatasetProtectionPolicySetResponse done;
        std::string reports;
        EXPECT_EQ(run(KVAPI_DATASET_PROTECTION_POLICY_SET, &DatasetOperation::dataset_set_dp_policy,
                      set, done, &reports),
                  CRBL_ERROR_DATASET_OPERATION);
        // The server's own words must reach the caller in the response, while the report carries
        // them under number 2450.
        EXPECT_NE(message.find("refused by the test"), std::string::npos) << message;
        EXPECT_NE(reports.find("2450:"), std::string::npos) << reports;
        // The response does not carry the error code itself but the exit status that ErrorReport
        // maps it to.
        EXPECT_EQ(returnCode, ErrorReport::exitStatusOfCode(CRBL_ERROR_DATASET_OPERATION));
        EXPECT_EQ(g_nEditLockId, -1);
        // The lock id above shows only this side; the dump shows that the server has no open edit
        // either.
        const std::string dump = owmtest::sim("owm1", "<sim-state-dump/>");
        EXPECT_NE(dump.find("<edits/>"), std::string::npos) << dump;
        std::string policy;
        DatasetRbacParms parms = callerParms();
        layer->kvapi_dataset_get_policy("ed1", policy, parms);
        EXPECT_EQ(policy, "");
    }
}

TEST_F(DatasetCommands, MetadataKeepsTheMemberFieldsAfterTheGivenOnesAndHidesThem) {
    makeDataset("md1");
    // X is a user field and must disappear, because the command replaces the user's fields with A
    // and B. The member field is not in the request and must survive, moved behind the new ones.
    setMetadata("md1", {{"X", "9"}, {"__KVX__:0", "[VOLPROT][/VOLPROT]"}});

    _KVDataset__KVDatasetMetadataSet set;
    set.DatasetName = const_cast<char*>("md1");
    KVDataset__ArrayOfMetadata list;
    KVDataset__Metadata a, b;
    a.Name = const_cast<char*>("A");
    a.Value = const_cast<char*>("1");
    b.Name = const_cast<char*>("B");
    b.Value = const_cast<char*>("2");
    // The list holds pointers to a and b, so both must live until the command has run.
    list.Metadata = {&a, &b};
    set.Metadata = &list;
    _KVDataset__KVDatasetMetadataSetResponse done;
    EXPECT_EQ(run(KVAPI_DATASET_METADATA_SET, &DatasetOperation::dataset_set_metadata, set, done),
              0);
    EXPECT_EQ(joined(metadataOf("md1")), "A=1;B=2;__KVX__:0=[VOLPROT][/VOLPROT];");

    // The get lists the user's fields only; a list of member fields alone is empty, not absent.
    _KVDataset__KVDatasetMetadataGet get;
    get.DatasetName = const_cast<char*>("md1");
    // run() does not fit here: the metadata array has to be read while the job's SOAP memory still
    // exists, and the same operation is asked twice. The steps are otherwise those of run().
    optest::TestJob job("kvuser", KVAPI_DATASET_METADATA_GET);
    _KVDataset__KVDatasetMetadataGetResponse got;
    job.job->m_input.out_arg = &got;
    job.job->m_input.flag = JOB_INPUT_SYNC_REQUEST;
    got.Message = soap_new_KVCommon__KVMessage(job.soap);
    TestDatasetOp op(KVAPI_DATASET_METADATA_GET);
    op.setJob(job.job);
    op.setCaller(1001, "kvuser");
    ASSERT_EQ(op.setupConnection(), 0);
    ASSERT_EQ(op.populateDatasetRbacParms(), 0);
    ASSERT_EQ(op.dataset_get_metadata(&get, &got), 0);
    ASSERT_NE(got.Metadata, nullptr);
    // This local hides the fixture's seen, which run() would fill.
    std::string seen;
    for (const KVDataset__Metadata* m : got.Metadata->Metadata)
        seen += std::string(m->Name) + "=" + m->Value + ";";
    EXPECT_EQ(seen, "A=1;B=2;");
    // Now the dataset holds a member field and nothing else. The array must still be there with no
    // elements, so that a caller can go through it without a null check.
    setMetadata("md1", {{"__KVX__:0", "x"}});
    ASSERT_EQ(op.dataset_get_metadata(&get, &got), 0);
    ASSERT_NE(got.Metadata, nullptr);
    EXPECT_TRUE(got.Metadata->Metadata.empty());

    // Without a list nothing reaches the server.
    const int before = owmtest::calls("owm1", "dataset-edit-begin");
    _KVDataset__KVDatasetMetadataSet none;
    none.DatasetName = const_cast<char*>("md1");
    EXPECT_EQ(run(KVAPI_DATASET_METADATA_SET, &DatasetOperation::dataset_set_metadata, none, done),
              CRBL_ERROR_DATASET_OPERATION);
    EXPECT_EQ(message, "Dataset meta data not specified.");
    // The count of edit sessions has not moved, so the missing list is noticed before a session is
    // opened.
    EXPECT_EQ(owmtest::calls("owm1", "dataset-edit-begin"), before);

    // A dataset the list does not hold: code 15 with the client's "no number" and status 127.
    DatasetRbacParms parms = callerParms();
    EXPECT_EQ(layerOutcome([&] { layer->kvapi_dataset_set_metadata("nosuch", {}, parms); }),
              "15/127/Dataset nosuch not found, error(-100000):");
}

TEST_F(DatasetCommands, TheLayerRaisesItsOwnCodesBeforeTheServerIsAsked) {
    DatasetRbacParms parms = callerParms();
    std::string jobId, tag;
    int32_t records = 0, count = 0;
    std::list<OwmBackupInfo> backups;
    std::list<BackupMetadataEntry> entries;
    // Optional numbers are passed by address, with null for a number that is not given, so they
    // need variables. A version that is given but zero is still refused as not specified.
    const uint32_t zero = 0, seven = 7, one = 1;
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* expected;
    };
    // Each call is kept as a function and runs only inside layerOutcome, where its exception
    // becomes the string to compare.
    const std::vector<Case> cases = {
        {"no name", [&] { layer->kvapi_dataset_delete("", parms); },
         "61/127/Dataset name is not specified"},
        {"no policy", [&] { layer->kvapi_dataset_set_policy("ds", "", parms); },
         "75/127/Policy name is not specified"},
        {"no tag", [&] { layer->kvapi_dataset_get_policies_end(""); },
         "60/127/Iterator tag is not defined"},
        {"version 0",
         [&] { layer->kvapi_dataset_backup_metadata_get("ds", &zero, entries, parms); },
         "76/127/Backup version is not specified"},
        {"no version nor id",
         [&] { layer->kvapi_dataset_backup_metadata_set(nullptr, nullptr, nullptr, {}, parms); },
         "62/127/Dataset name and BackupVersion or BackupId must be specified"},
        {"an id but no name under owm",
         [&] {
             // The backup id 7 is valid as an argument, but the access check under "owm" needs the
             // dataset's name, so the call ends in 63 and asks for it.
             layer->kvapi_dataset_backup_delete(nullptr, nullptr, &seven, &one, parms, false,
                                                false);
         },
         "63/127/Could not determine access by using backup id. Please retry by specify the "
         "dataset name"},
        {"no job id",
         [&] {
             int32_t state = 0;
             layer->kvapi_dataset_restore_status("", state);
         },
         "82/127/Job id is not specified"},
    };
    // This call is counted because it is how the server is asked about datasets. An unchanged
    // count after all rows shows that the arguments are checked before any lookup.
    const int before = owmtest::calls("owm1", "dataset-list-info-iter-start");
    for (const Case& c : cases) EXPECT_EQ(layerOutcome(c.call), c.expected) << c.what;
    EXPECT_EQ(owmtest::calls("owm1", "dataset-list-info-iter-start"), before);

    makeDataset("rt1", "Back up");
    // Type 5 is outside the known retention types and ends in 66, while the type 1 that the backup
    // tests pass is accepted.
    EXPECT_EQ(layerOutcome([&] { layer->kvapi_dataset_transfer_now("rt1", 5, jobId, parms); }),
              "66/127/Unknown retention type passed");
    // A page larger than 100 is asked as 100 and the caller learns it.
    layer->kvapi_dataset_backup_list_iter_start("rt1", tag, records, nullptr, parms);
    // The maximum is an in and out argument: 500 goes in and 100 comes back, so it has to be a
    // variable.
    uint32_t maximum = 500;
    layer->kvapi_dataset_backup_list_iter_next(tag, maximum, backups, count);
    EXPECT_EQ(maximum, 100u);
    layer->kvapi_dataset_backup_list_iter_end(tag);
}

// Under "owm": a denied capability is the joined denial texts (95); a dataset the server does
// not list once is 72 with a report, so that the response says so.
TEST_F(DatasetCommands, AccessChecksUnderOwm) {
    makeDataset("ac1");
    // Only writing to ac1 is denied. The wildcard behind the rule still grants the rest, so a
    // refusal can come from this one capability alone.
    owmtest::sim("owm1", rules("<rbac admin=\"*\" operation=\"OWM.DataSet.Write\" type=\"dataset\" "
                               "resource=\"ac1\" result=\"deny\"/>"));
    _KVDataset__KVDatasetProtect protect;
    // Protect is left unset, since the access check has to end the command before its value
    // matters.
    protect.DatasetName = const_cast<char*>("ac1");
    _KVDataset__KVDatasetProtectResponse done;
    EXPECT_EQ(run(KVAPI_DATASET_PROTECT, &DatasetOperation::dataset_protect, protect, done),
              CRBL_ERROR_OWM_ACCESS_DENIED);
    EXPECT_NE(message.find("OWM.DataSet.Write access denied on dataset ac1"), std::string::npos)
        << message;
    EXPECT_EQ(returnCode, ErrorReport::exitStatusOfCode(CRBL_ERROR_OWM_ACCESS_DENIED));

    // The rename's own gate: the dataset must be listed once.
    optest::TestJob job("kvuser", DATASET_RENAME);
    // The rename takes names and not a request with a response, so it is called on an operation
    // directly and its failures are read from the reports.
    TestDatasetOp op(DATASET_RENAME);
    op.setJob(job.job);
    op.setCaller(1001, "kvuser");
    ASSERT_EQ(op.setupConnection(), 0);
    EXPECT_EQ(op.dataset_rename("nosuch", "other"), CRBL_ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(optest::messages(op.errorReports), "2820:Could not find dataset nosuch|");
    // Reports add up over the calls of one operation, so they are cleared for the next comparison
    // to see only its own.
    op.clearErrorReports();
    // Writing to ac1 is still denied here, yet the single report is about the empty new name.
    EXPECT_EQ(op.dataset_rename("ac1", ""), CRBL_ERROR_DATASET_OPERATION);
    EXPECT_EQ(optest::messages(op.errorReports), "9712:New Dataset name is not specified|");
}

TEST_F(DatasetCommands, RenameIsOneEditAndAFailedCommitLeavesTheOldName) {
    makeDataset("rn1");
    optest::TestJob job("kvuser", DATASET_RENAME);
    TestDatasetOp op(DATASET_RENAME);
    op.setJob(job.job);
    op.setCaller(1001, "kvuser");
    ASSERT_EQ(op.setupConnection(), 0);
    // No count is given, and the fault hits one commit: the second rename below succeeds without a
    // clear in between.
    owmtest::fault("owm1", "dataset-edit-commit", "fail", 13001, "commit refused");
    EXPECT_EQ(op.dataset_rename("rn1", "rn2"), CRBL_ERROR_DATASET_OPERATION);
    EXPECT_NE(optest::messages(op.errorReports).find("9713:"), std::string::npos);
    // The failed commit must not leave the lock id behind, as the second rename opens a session of
    // its own.
    EXPECT_EQ(g_nEditLockId, -1);
    op.clearErrorReports();
    EXPECT_EQ(op.dataset_rename("rn1", "rn2"), 0);
    // The dataset now answers to the new name, so TearDown needs it as well; destroying rn1 then
    // fails without effect.
    made.push_back("rn2");
    // The output holds this one line although two renames ran, so the failed one printed nothing
    // to it.
    EXPECT_EQ(job.output(), "The operation completed successfully.\n");
    OwmDatasetInfo info;
    DatasetRbacParms parms = callerParms();
    layer->kvapi_dataset_get_info("rn2", info, parms);
    EXPECT_EQ(info.datasetName, "rn2");
}

TEST_F(DatasetCommands, ThePolicyPageHoldsOnlyReadablePolicies) {
    _KVDataset__KVDatasetPolicyIterNext next;
    _KVDataset__KVDatasetPolicyIterNextResponse page;
    next.MaxRecords = 10;
    // Sets the rules, opens an iteration, asks the command for one page and closes the iteration.
    // The string it returns is the command's result, its message and the policies seen, parted by
    // colons.
    auto listed = [&](const std::string& denied) {
        owmtest::sim("owm1", rules(denied));
        std::string tag;
        int32_t records = 0;
        layer->kvapi_dataset_get_policies_start(tag, records);
        // The request only points into the local tag, which is why the tag is set anew on each
        // call and the page is fetched before the lambda returns.
        next.Tag = const_cast<char*>(tag.c_str());
        std::string names;
        int ret = run(KVAPI_DATASET_POLICY_ITER_NEXT, &DatasetOperation::dataset_get_policies_next,
                      next, page);
        layer->kvapi_dataset_get_policies_end(tag);
        return std::to_string(ret) + ":" + message + ":" + seen;
    };
    // Result 0, an empty message and both policies: the two colons in a row are the empty message.
    EXPECT_EQ(listed(""), "0::Back up(1>2:0);Mirror(1>2:1);");
    // A policy that may not be read is left out without a word, and the page still succeeds.
    EXPECT_EQ(listed("<rbac admin=\"*\" operation=\"OWM.Policy.Read\" type=\"policy\" "
                     "resource=\"Mirror\" result=\"deny\"/>"),
              "0::Back up(1>2:0);");
    // When nothing on the page may be read, the command fails with 95 instead of answering an
    // empty page.
    EXPECT_EQ(listed("<rbac admin=\"*\" operation=\"OWM.Policy.Read\" type=\"policy\" "
                     "resource=\"*\" result=\"deny\"/>"),
              "95:Access denied for all policies:");
}

// The member iteration over the member fields a dataset holds: the resources of each member in
// their order and types, pages of the requested size, and with path migration on a migrated
// storage system's new name, saved once.
TEST_F(DatasetCommands, MembersAreListedAsStorageResources) {
    // The volume and the LUN become one resource, "12:s1:/vol/v/l1", after the file system, host
    // volume and disk group. The protection, VM type and file system type fields yield no
    // resource.
    const std::string member1 =
        "[FS]/m1[/FS][HV]hv1[/HV][DG]dg1[/DG][VOL]s1:/vol/v[/VOL][LUN]l1[/LUN][VOLPROT][/VOLPROT]"
        "[QTPROT][/QTPROT][VM_TYPE]solarissvm[/VM_TYPE][FSTYPE]ufs[/FS_TYPE]";
    // With the LUN empty the volume path stands alone as a resource of type 10.
    const std::string member2 =
        "[VOL]s10:/vol/v/q[/VOL][LUN][/LUN][VOLPROT]s10:/vol/v[/VOLPROT][QTPROT]q[/QTPROT]"
        "[VM_TYPE][/VM_TYPE][FSTYPE]nfs[/FS_TYPE]";
    makeDataset("mb1");
    // The dataset holds three fields but two members, since "app" belongs to the user; the start
    // therefore answers a count of 2.
    setMetadata("mb1", {{"app", "db"}, {"__KVX__:0", member1}, {"__KVX__:1", member2}});
    _KVDataset__KVDatasetMemberIterStart start;
    start.DatasetName = const_cast<char*>("mb1");
    _KVDataset__KVDatasetMemberIterStartResponse started;
    _KVDataset__KVDatasetMemberIterNext next;
    _KVDataset__KVDatasetMemberIterNextResponse page;
    _KVDataset__KVDatasetMemberIterEnd end;
    _KVDataset__KVDatasetMemberIterEndResponse ended;
    // Fetches one page for each size and puts each in brackets, so the string shows where the
    // pages end.
    auto pages = [&](std::initializer_list<int> sizes) {
        std::string all;
        for (int size : sizes) {
            next.MaxRecords = size;
            EXPECT_EQ(run(KVAPI_DATASET_MEMBER_ITER_NEXT,
                          &DatasetOperation::dataset_get_member_next, next, page),
                      0);
            all += "[" + seen + "]";
        }
        return all;
    };
    EXPECT_EQ(run(KVAPI_DATASET_MEMBER_ITER_START, &DatasetOperation::dataset_get_member_start,
                  start, started),
              0);
    EXPECT_EQ(seen, "2+tag");
    // The first page is full with one member, the second asks for five and gets the one that is
    // left, and the third is empty but still a success.
    EXPECT_EQ(pages({1, 5, 5}), "[6:/m1,5:hv1,4:dg1,12:s1:/vol/v/l1,;][10:s10:/vol/v/q,;][]");
    EXPECT_EQ(
        run(KVAPI_DATASET_MEMBER_ITER_END, &DatasetOperation::dataset_get_member_end, end, ended),
        0);

    // s1 moved to s2: listed under its new name, the metadata saved once, s10 left alone.
    ASSERT_EQ(access_set("__MIGPATH__SYS__s1", "s2", "-", 1), 0);
    // A process-wide switch, turned off again at the end of the migration steps so that other
    // cases list the stored names.
    g_migratePaths = 1;
    const int commits = owmtest::calls("owm1", "dataset-edit-commit");
    EXPECT_EQ(run(KVAPI_DATASET_MEMBER_ITER_START, &DatasetOperation::dataset_get_member_start,
                  start, started),
              0);
    // A size of -1 brings all members in one page. s10 begins with the letters of s1 but keeps its
    // name, so the system's name is matched whole and not as a prefix.
    EXPECT_EQ(pages({-1}), "[6:/m1,5:hv1,4:dg1,12:s2:/vol/v/l1,;10:s10:/vol/v/q,;]");
    EXPECT_EQ(owmtest::calls("owm1", "dataset-edit-commit"), commits + 1);
    // In member1 the tags before the system name take 41 characters: three fields of 12 and
    // "[VOL]" with 5. The name s1 fills positions 41 and 42, so the rest from 43 on must be
    // unchanged. The user's field stays as well.
    EXPECT_EQ(joined(metadataOf("mb1")), "app=db;__KVX__:0=" + member1.substr(0, 41) + "s2" +
                                             member1.substr(43) + ";__KVX__:1=" + member2 + ";");
    // The stored metadata already names s2, so this start has nothing to save and the commit count
    // stays where it was.
    EXPECT_EQ(run(KVAPI_DATASET_MEMBER_ITER_START, &DatasetOperation::dataset_get_member_start,
                  start, started),
              0);
    EXPECT_EQ(owmtest::calls("owm1", "dataset-edit-commit"), commits + 1);
    // The last two starts were not followed by an end, so the global list is emptied by hand
    // before the next steps.
    parserVector.clear();
    g_migratePaths = 0;

    // Under "owm" the access gate finds no such dataset first: 72 with its report, in the
    // response as a failure.
    _KVDataset__KVDatasetMemberIterStart unknown;
    unknown.DatasetName = const_cast<char*>("nosuch");
    EXPECT_EQ(run(KVAPI_DATASET_MEMBER_ITER_START, &DatasetOperation::dataset_get_member_start,
                  unknown, started),
              CRBL_ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(message, "Could not find dataset nosuch");
    EXPECT_EQ(returnCode, ErrorReport::exitStatusOfCode(CRBL_ERROR_OBJECT_NOT_FOUND));
}

// Adds to the fixture one dataset with a policy and a backup that exists on both of its nodes,
// which the tests below read.
class DatasetBackups : public DatasetCommands {
  protected:
    void SetUp() override {
        DatasetCommands::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function only. Without
        // this test the lines below would go on with a layer that may be null.
        if (IsSkipped() || HasFatalFailure()) return;
        makeDataset("bk1", "Back up");
        // Version 11: a primary backup with metadata, transferred to the backup node.
        const std::list<OwmMetadataField> fields{{"A", "1"}, {"__KVX__:0", "[VOLPROT][/VOLPROT]"}};
        int32_t id = 0;
        // The call takes the name by address, so it needs a variable of its own.
        const std::string name = "bk1";
        layer->qapi_dp_backup_version_create(1, 11, id, nullptr, &name, nullptr, &fields, nullptr,
                                             nullptr, nullptr, nullptr);
        DatasetRbacParms parms = callerParms();
        // The transfer only starts a job here; the copy on the backup node comes with the job's
        // end.
        layer->kvapi_dataset_transfer_now("bk1", 1, transferJob, parms);
        // The server finishes a job when it is next asked about it.
        int32_t state = -1;
        // Called for its effect on the server, so the state is not checked. Without it the copy
        // that the first test counts as its second record might not be there yet.
        layer->kvapi_dataset_restore_status(transferJob, state);
    }
    std::string transferJob;
};

TEST_F(DatasetBackups, BackupsTheirMetadataAndTransferStatus) {
    DatasetRbacParms parms = callerParms();
    std::string tag;
    int32_t records = 0, count = 0;
    layer->kvapi_dataset_backup_list_iter_start("bk1", tag, records, nullptr, parms);
    // Version 11 counts twice, once for each node that holds it.
    EXPECT_EQ(records, 2);
    _KVDataset__KVDatasetListBackupNext next;
    next.Tag = const_cast<char*>(tag.c_str());
    next.MaxRecords = 10;
    _KVDataset__KVDatasetListBackupNextResponse page;
    EXPECT_EQ(run(KVAPI_DATASET_BACKUP_LIST_NEXT, &DatasetOperation::dataset_backup_list_next, next,
                  page),
              0);
    layer->kvapi_dataset_backup_list_iter_end(tag);
    // Both entries have version 11 and retention type 1, and differ in the node: 1 is "Primary
    // data" and 2 is "Backup".
    EXPECT_EQ(seen, "11@Primary data/1/1;11@Backup/2/1;");
    (void)count;

    _KVDataset__KVDatasetBackupMetadataGet get;
    get.DatasetName = const_cast<char*>("bk1");
    // Version 0 counts as not given. The command returns an internal error, and the report says
    // what was missing.
    get.BackupVersion = 0;
    _KVDataset__KVDatasetBackupMetadataGetResponse got;
    std::string reports;
    EXPECT_EQ(run(KVAPI_DATASET_BACKUP_METADATA_GET, &DatasetOperation::dataset_backup_get_metadata,
                  get, got, &reports),
              CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(reports, "2390:Backup version is not specified|");

    std::list<BackupMetadataEntry> entries;
    const uint32_t v11 = 11;
    layer->kvapi_dataset_backup_metadata_get("bk1", &v11, entries, parms);
    ASSERT_FALSE(entries.empty());
    // The layer returns the member field together with the user's field A, in the order in which
    // the backup was created with them.
    EXPECT_EQ(joined(entries.front().metadata), "A=1;__KVX__:0=[VOLPROT][/VOLPROT];");
    EXPECT_TRUE(entries.front().hasBackupId);

    // The second number is a starting value that the call may overwrite. Version 11 has been
    // transferred and turns into 2; version 99 does not exist and keeps its 5.
    std::list<BackupTransferStatus> status{{11, 5}, {99, 5}};
    layer->kvapi_dataset_backup_transfer_status("bk1", status, parms);
    EXPECT_EQ(status.front().nTransferStatus, 2);
    EXPECT_EQ(status.back().nTransferStatus, 5);

    std::list<RetentionInfo> retention;
    layer->kvapi_dataset_get_secondary_retention_type("bk1", 4, retention, parms);
    ASSERT_EQ(retention.size(), 4u);
    EXPECT_EQ(retention.front().retentionType, 0);
    // The list begins with type 0, so the daily entry is the second one. Its duration is in
    // seconds: 14 days of 86400 seconds are 1209600.
    auto daily = std::next(retention.begin());
    EXPECT_EQ(daily->count, 14);
    EXPECT_EQ(daily->duration, 1209600);
}

// The job status words of the server as the result command reads them: a job still running
// is not completed; a finished one answers 0 with its first error message as the text.
TEST_F(DatasetBackups, JobStatusAndResult) {
    struct Case {
        const char* setting;  // sim-mgmt-job-set for the next job
        int status;           // job status command's state
        int resultRet;
        const char* text;  // the job result's text, or the failure message
    };
    // State 0 is a job still running and 3 an aborted one. State 1 covers success and failure
    // alike, so only the text of the result tells those two apart. The command returns 0 for a
    // failed job too, because reading its result succeeded.
    const Case cases[] = {
        {"<steps>5</steps>", 0, CRBL_ERROR_DATASET_OPERATION, "Job not completed"},
        {"<steps>0</steps>", 1, 0, ""},
        {"<outcome>failure</outcome>", 1, 0, "*"},
        {"<outcome>aborted</outcome>", 3, 0, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // The setting applies to the next job, so it has to be sent before the transfer that
        // creates the job.
        owmtest::sim("owm1", std::string("<sim-mgmt-job-set>") + c.setting + "</sim-mgmt-job-set>");
        DatasetRbacParms parms = callerParms();
        std::string jobId;
        layer->kvapi_dataset_transfer_now("bk1", 1, jobId, parms);
        int32_t state = -1;
        // With five steps, this one question does not bring the job to its end, so the result
        // asked for below is not ready.
        layer->kvapi_dataset_restore_status(jobId, state);
        EXPECT_EQ(state, c.status);
        _KVDataset__KVDatasetJobResult request;
        request.JobId = const_cast<char*>(jobId.c_str());
        _KVDataset__KVDatasetJobResultResponse response;
        EXPECT_EQ(
            run(KVAPI_DATASET_JOB_RESULT, &DatasetOperation::dataset_job_result, request, response),
            c.resultRet);
        // The star stands for some text whose wording is not fixed. For the other rows the text is
        // in seen when the command succeeded and in message when it failed.
        if (std::string(c.text) == "*")
            EXPECT_FALSE(seen.empty());
        else
            EXPECT_EQ(c.resultRet == 0 ? seen : message, c.text);
        // The server keeps the setting, so jobs are put back to finishing without further steps,
        // for the next row and for later cases.
        owmtest::sim("owm1", "<sim-mgmt-job-set><steps>0</steps></sim-mgmt-job-set>");
    }
    _KVDataset__KVDatasetJobResult none;
    _KVDataset__KVDatasetJobResultResponse response;
    // A request without a job id fails in the command itself, so the text arrives in message and
    // not in the job result.
    EXPECT_EQ(run(KVAPI_DATASET_JOB_RESULT, &DatasetOperation::dataset_job_result, none, response),
              CRBL_ERROR_DATASET_OPERATION);
    EXPECT_EQ(message, "job id is not specified.");
}

}  // namespace
