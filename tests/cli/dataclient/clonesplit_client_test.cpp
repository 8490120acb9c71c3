// The clone-split client against the scripted double of the clone-split service: the
// estimate table, the start's space rule and its resource list, status by job, the result's
// all-valid rule, and the status of failed exchanges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/kelvane/clonesplit_client.h"
#include "common/crbl_errors.h"
#include "tests/cli/dataclient/service_double.h"

namespace {

using cstest::Outcome;
using cstest::Record;
using cstest::ServiceDouble;

struct Estimate {
    const char* name;
    int code;
    const char* text;
    LONG64 owned, shared, required, available;
    const char* container;
};

// The estimate reply: one record per entry, the message code 0.
void scriptEstimate(ServiceDouble& d, std::vector<Estimate> records) {
    d.on("KVCloneSplitEstimate", [records](struct soap* s, _KVCloneSplit__KVCloneSplitEstimate*,
                                           _KVCloneSplit__KVCloneSplitEstimateResponse& reply) {
        reply.Message = ServiceDouble::message(s, 0, "");
        reply.Results = soap_new_KVCloneSplit__ArrayOfSplitEstimateResult(s);
        for (const Estimate& e : records) {
            auto* r = soap_new_KVCloneSplit__SplitEstimateResult(s);
            r->ResourceName = soap_strdup(s, e.name);
            r->Message = ServiceDouble::message(s, e.code, e.text);
            r->OwnedSpace = e.owned;
            r->SharedSpace = e.shared;
            r->RequiredSpace = e.required;
            r->AvailableSpace = e.available;
            r->ContainerName = soap_strdup(s, e.container);
            reply.Results->SplitEstimateResult.push_back(r);
        }
        return 0;
    });
}

// A start reply that starts every resource it is sent, under job J1.
void scriptStartAll(ServiceDouble& d) {
    d.on("KVCloneSplitStart", [](struct soap* s, _KVCloneSplit__KVCloneSplitStart* request,
                                 _KVCloneSplit__KVCloneSplitStartResponse& reply) {
        reply.Results = soap_new_KVCloneSplit__ArrayOfSplitStartResult(s);
        for (KVCommon__KVStorageResource* resource : request->StorageResources->KVStorageResource) {
            auto* r = soap_new_KVCloneSplit__SplitStartResult(s);
            r->ResourceName = soap_strdup(s, resource->ResourceName);
            r->Message = ServiceDouble::message(s, 0, "");
            reply.Results->SplitStartResult.push_back(r);
        }
        reply.JobId = soap_strdup(s, "J1");
        return 0;
    });
}

class CloneSplitClient : public cstest::ClientTest {
  protected:
    Outcome run(int type, Record& record) {
        return cstest::captured([&] { return run_clone_split_command(type, record.get()); });
    }
    Outcome runWithInput(const std::string& input, int type, Record& record) {
        return cstest::capturedWithInput(
            input, [&] { return run_clone_split_command(type, record.get()); });
    }
};

TEST_F(CloneSplitClient, EstimateTableSlicesLongNames) {
    scriptEstimate(service(), {{"/mnt/abcdefghij/klmnopqrs", 0, "", 1, 2, 100, 100, "volclone"}});
    Record record;
    record.names(CMD_ELEMENT_FS, {"/mnt/abcdefghij/klmnopqrs"});
    Outcome outcome = run(KVAPI_CLONE_SPLIT_ESTIMATE, record);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              "\nResource\t\tContainer\t\tRequired Space(MB)\tAvailable Space(MB)\tStorage Status\n"
              "/mnt/abcde\t\tvolclone\t\t\t100\t\t\t 100\t\t AVAILABLE\n"
              "fghij/klmn\t\t        \t\t\n"
              "opqrs     \t\t        \t\t\n"
              "\n");
    std::string body = service().bodyOf("KVCloneSplitEstimate");
    EXPECT_NE(body.find("<ResourceType>6</ResourceType>"), std::string::npos);
    EXPECT_EQ(body.find("SnapshotName"), std::string::npos);
    EXPECT_EQ(body.find("IsLunClone"), std::string::npos);
}

TEST_F(CloneSplitClient, VerboseEstimateWithoutSharedFigureAndTheSpaceVerdict) {
    scriptEstimate(service(), {{"l1", 0, "", 5, -1, 101, 100, "v1"},
                               {"l2", 0, "cloned from s1", 5, 6, 100, 100, "v1"},
                               {"l3", 808, "not a clone", 0, 0, 0, 0, ""}});
    Record record;
    record->verbose = 1;
    record.names(CMD_ELEMENT_SNAPNAME, {"sys1:/vol/v1:s1"});
    record->lunclone = 1;
    Outcome outcome = run(KVAPI_CLONE_SPLIT_ESTIMATE, record);
    EXPECT_EQ(outcome.status, CRBL_ERROR_PARTIAL_SUCCESS);
    EXPECT_EQ(outcome.out,
              "Split estimate for l3 failed: not a clone\n"
              "\nResource\t\tContainer\tOwned Space(MB)\tShared Space(MB)\tRequired "
              "Space(MB)\tAvailable Space(MB)\tStorage Status\n"
              "l1\t\tv1\t\t---\t\t ---\t\t \t101\t\t\t 100\t\t NOT AVAILABLE\n\n"
              "l2\t\tv1\t\t5\t\t 6\t\t \t100\t\t\t 100\t\t AVAILABLE\n\n"
              "INFO: l2 - cloned from s1\n");
    std::string body = service().bodyOf("KVCloneSplitEstimate");
    EXPECT_NE(body.find("<SnapshotName>sys1:/vol/v1:s1</SnapshotName><IsLunClone>1</IsLunClone>"),
              std::string::npos)
        << body;
}

TEST_F(CloneSplitClient, StartRefusesOrAsksWhenSpaceIsShort) {
    struct Case {
        const char* label;
        int force, noprompt;
        const char* input;
        int status;
        bool started;
    };
    const std::vector<Case> cases = {
        {"without force", 0, 0, "", CRBL_ERROR_NO_SPACE, false},
        {"forced, answer n", 1, 0, "n\n", CRBL_ERROR_NO_SPACE, false},
        {"forced, answer No", 1, 0, "No\n", CRBL_ERROR_NO_SPACE, false},
        {"forced, end of input", 1, 0, "", CRBL_ERROR_NO_SPACE, false},
        {"forced, empty answer", 1, 0, "\n", 0, true},
        {"forced without prompt", 1, 1, "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        service().reset();
        service().connectClient();
        scriptEstimate(service(), {{"/mnt/a", 0, "", 0, 0, 101, 100, "v1"}});
        scriptStartAll(service());
        Record record;
        record->force = c.force;
        record->noprompt = c.noprompt;
        record.names(CMD_ELEMENT_FS, {"/mnt/a"});
        Outcome outcome = runWithInput(c.input, KVAPI_CLONE_SPLIT_START, record);
        EXPECT_EQ(outcome.status, c.status);
        bool asked = outcome.out.find("Do you want to continue (y/n)?") != std::string::npos;
        EXPECT_EQ(asked, c.force && !c.noprompt);
        if (!c.force) {
            EXPECT_NE(outcome.out.find("Clone-Split start failed: Not enough space available for "
                                       "Clone-Split.\nPlease use -f option to force the split "
                                       "to continue.\n"),
                      std::string::npos);
        }
        EXPECT_EQ(service().operations().size(), c.started ? 2u : 1u);
        if (c.started) {
            EXPECT_NE(outcome.out.find("Job ID: J1\n\tClone-Split for \"/mnt/a\" is started\n"),
                      std::string::npos)
                << outcome.out;
            EXPECT_NE(service().bodyOf("KVCloneSplitStart").find("<Force>true</Force>"),
                      std::string::npos);
        }
    }
}

// The estimate may answer for resources the user did not name (the LUNs of a disk group) and
// may repeat one: an unnamed one goes with the type of the named one before it, one that comes
// first is dropped, a repeated one is sent once, a failed one is reported and left out.
TEST_F(CloneSplitClient, StartBuildsItsResourceListFromTheEstimate) {
    scriptEstimate(service(), {{"sys1:/vol/v/orphan", 0, "", 0, 0, 1, 9, "v"},
                               {"dg1", 0, "", 0, 0, 1, 9, "v"},
                               {"sys1:/vol/v/lun1", 0, "", 0, 0, 1, 9, "v"},
                               {"dg1", 0, "", 0, 0, 1, 9, "v"},
                               {"/mnt/x", 801, "Split is already in progress", 0, 0, 0, 0, ""}});
    scriptStartAll(service());
    Record record;
    record.names(CMD_ELEMENT_DG, {"dg1"}).names(CMD_ELEMENT_FS, {"/mnt/x"});
    Outcome outcome = run(KVAPI_CLONE_SPLIT_START, record);
    EXPECT_EQ(outcome.status, CRBL_ERROR_PARTIAL_SUCCESS);
    EXPECT_NE(outcome.out.find(
                  "Clone-Split for \"/mnt/x\" is not started: Split is already in progress\n"),
              std::string::npos);
    std::string body = service().bodyOf("KVCloneSplitStart");
    EXPECT_EQ(body.find("orphan"), std::string::npos) << body;
    EXPECT_EQ(body.find("/mnt/x"), std::string::npos);
    size_t dg = body.find("<ResourceType>4</ResourceType><ResourceName>dg1</ResourceName>");
    size_t lun =
        body.find("<ResourceType>4</ResourceType><ResourceName>sys1:/vol/v/lun1</ResourceName>");
    EXPECT_NE(dg, std::string::npos) << body;
    EXPECT_LT(dg, lun);
    const std::string dgName = "<ResourceName>dg1</ResourceName>";
    EXPECT_EQ(body.find(dgName, body.find(dgName) + 1), std::string::npos);  // sent once
}

TEST_F(CloneSplitClient, StartThatMadeNoJobPrintsTheFirstResultsReason) {
    scriptEstimate(service(), {{"/mnt/a", 0, "", 0, 0, 1, 9, "v"}});
    service().on("KVCloneSplitStart", [](struct soap* s, _KVCloneSplit__KVCloneSplitStart*,
                                         _KVCloneSplit__KVCloneSplitStartResponse& reply) {
        reply.Results = soap_new_KVCloneSplit__ArrayOfSplitStartResult(s);
        auto* r = soap_new_KVCloneSplit__SplitStartResult(s);
        r->Message = ServiceDouble::message(s, 1, "The clone split service is not available yet.");
        reply.Results->SplitStartResult.push_back(r);
        reply.JobId = soap_strdup(s, "-1");
        return 0;
    });
    Record record;
    record.names(CMD_ELEMENT_FS, {"/mnt/a"});
    Outcome outcome = run(KVAPI_CLONE_SPLIT_START, record);
    EXPECT_EQ(outcome.status, CRBL_ERROR_CLONE_SPLIT_OPERATION);
    EXPECT_EQ(outcome.err, "The clone split service is not available yet.\n");
}

TEST_F(CloneSplitClient, StatusOfAllJobsPrintsAJobLineWhenTheJobChanges) {
    service().on("KVCloneSplitStatus", [](struct soap* s, _KVCloneSplit__KVCloneSplitStatus*,
                                          _KVCloneSplit__KVCloneSplitStatusResponse& reply) {
        reply.Message = ServiceDouble::message(s, 0, "");
        reply.Results = soap_new_KVCloneSplit__ArrayOfSplitStatusResult(s);
        struct Row {
            const char* name;
            const char* job;
            int percent, code;
            const char* text;
        };
        for (const Row& row :
             {Row{"l1", "J1", 40, 0, "Split in progress"}, Row{"l2", "J1", 100, 0, "100% complete"},
              Row{"l3", "J2", 0, 809, "Split operation failed"}}) {
            auto* r = soap_new_KVCloneSplit__SplitStatusResult(s);
            r->ResourceName = soap_strdup(s, row.name);
            r->JobId = soap_strdup(s, row.job);
            r->PercentDone = row.percent;
            r->Message = ServiceDouble::message(s, row.code, row.text);
            reply.Results->SplitStatusResult.push_back(r);
        }
        return 0;
    });
    Record record;
    record->all = 1;
    Outcome outcome = run(KVAPI_CLONE_SPLIT_STATUS, record);
    EXPECT_EQ(outcome.status, CRBL_ERROR_PARTIAL_SUCCESS);
    EXPECT_EQ(outcome.out,
              "Job ID: J1:\n\tClone-Split-Status for l1 is 40% Complete Split in progress\n"
              "\tClone-Split-Status for l2 is 100% Complete 100% complete\n"
              "Job ID: J2:\n\tClone-Split-Status for l3 failed: Split operation failed.\n");
    EXPECT_EQ(service().bodyOf("KVCloneSplitStatus").find("JobId"), std::string::npos);
}

// The result's all-valid flag: an older daemon leaves it out, and then only a failed message
// means that the job id was not valid.
TEST_F(CloneSplitClient, ResultAllValidRule) {
    struct Case {
        const char* label;
        int messageCode;
        int allValid;  // -1: absent
        int value;
        int status;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"flag absent, message success", 0, -1, 100, 0, ""},
        {"flag absent, message failed", 807, -1, 100, 920, "Job Id is not valid\n"},
        {"flag 0", 0, 0, 100, 920, "Job Id is not valid\n"},
        {"flag 1, resource of no job", 0, 1, -1, 920, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        service().reset();
        service().connectClient();
        service().on("KVCloneSplitResult", [c](struct soap* s, _KVCloneSplit__KVCloneSplitResult*,
                                               _KVCloneSplit__KVCloneSplitResultResponse& reply) {
            reply.Message = ServiceDouble::message(s, c.messageCode, "Job Id is not valid");
            reply.Results = soap_new_KVCloneSplit__ArrayOfSplitJobResult(s);
            auto* r = soap_new_KVCloneSplit__SplitJobResult(s);
            r->ResourceName = soap_strdup(s, "l1");
            r->Value = c.value;
            r->Success = 1;
            r->Message = ServiceDouble::message(s, 0, "succeeded");
            reply.Results->SplitJobResult.push_back(r);
            if (c.allValid >= 0) {
                reply.AllValid = soap_new_int(s);
                *reply.AllValid = c.allValid;
            }
            return 0;
        });
        Record record;
        record->job = record.text("J7");
        Outcome outcome = run(KVAPI_CLONE_SPLIT_RESULT, record);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        if (c.value == -1)
            EXPECT_EQ(outcome.out, "Storage resource l1 does not belong to any job.\n");
        else
            EXPECT_EQ(outcome.out, "\tClone-Split for \"l1\" is 100% completed and succeeded\n");
        EXPECT_NE(service().bodyOf("KVCloneSplitResult").find("<JobId>J7</JobId>"),
                  std::string::npos);
    }
}

TEST_F(CloneSplitClient, StopReportsEachResource) {
    service().on("KVCloneSplitStop", [](struct soap* s, _KVCloneSplit__KVCloneSplitStop*,
                                        _KVCloneSplit__KVCloneSplitStopResponse& reply) {
        reply.Message = ServiceDouble::message(s, 0, "");
        reply.Results = soap_new_KVCloneSplit__ArrayOfSplitStopResult(s);
        for (auto [name, success] : {std::pair{"l1", 1}, std::pair{"l2", 0}}) {
            auto* r = soap_new_KVCloneSplit__SplitStopResult(s);
            r->ResourceName = soap_strdup(s, name);
            r->Success = (char)success;
            r->Value = 30;
            r->Message =
                ServiceDouble::message(s, success ? 0 : 808, success ? "" : "100% complete");
            reply.Results->SplitStopResult.push_back(r);
        }
        return 0;
    });
    Record record;
    record.names(CMD_ELEMENT_LUN, {"l1", "l2"});
    Outcome outcome = run(KVAPI_CLONE_SPLIT_STOP, record);
    EXPECT_EQ(outcome.status, CRBL_ERROR_PARTIAL_SUCCESS);
    EXPECT_EQ(outcome.out,
              "\tClone-Split for \"l1\" is 30% Completed and Stopped.\n"
              "\tClone-Split for \"l2\" is not stopped : 100% complete\n");
}

// A call the daemon refused unread for its caps (HTTP 503) is made again until it is taken.
TEST_F(CloneSplitClient, ACallRefusedForTheCapsIsMadeAgain) {
    int refusals = 2;
    service().on("KVCloneSplitStop", [&refusals](struct soap* s, _KVCloneSplit__KVCloneSplitStop*,
                                                 _KVCloneSplit__KVCloneSplitStopResponse& reply) {
        if (refusals-- > 0) return 503;
        reply.Message = ServiceDouble::message(s, 0, "");
        reply.Results = soap_new_KVCloneSplit__ArrayOfSplitStopResult(s);
        auto* r = soap_new_KVCloneSplit__SplitStopResult(s);
        r->ResourceName = soap_strdup(s, "l1");
        r->Success = 1;
        r->Value = 30;
        r->Message = ServiceDouble::message(s, 0, "");
        reply.Results->SplitStopResult.push_back(r);
        return 0;
    });
    Record record;
    record.names(CMD_ELEMENT_LUN, {"l1"});
    Outcome outcome = run(KVAPI_CLONE_SPLIT_STOP, record);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(outcome.out, "\tClone-Split for \"l1\" is 30% Completed and Stopped.\n");
    EXPECT_EQ(service().operations(), std::vector<std::string>(3, "KVCloneSplitStop"));
}

// Estimate and status end with 920 after a failed exchange, start, stop and result with the
// SOAP error code; each prints the transport-error line.
TEST_F(CloneSplitClient, FailedExchanges) {
    struct Case {
        int type;
        int status;
    };
    for (const Case& c :
         {Case{KVAPI_CLONE_SPLIT_ESTIMATE, 920}, Case{KVAPI_CLONE_SPLIT_STATUS, 920},
          Case{KVAPI_CLONE_SPLIT_STOP, SOAP_TCP_ERROR},
          Case{KVAPI_CLONE_SPLIT_RESULT, SOAP_TCP_ERROR}}) {
        SCOPED_TRACE(c.type);
        service().connectClientNowhere();
        Record record;
        record.names(CMD_ELEMENT_LUN, {"l1"});
        Outcome outcome = run(c.type, record);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out.rfind("9000-015 SOAP ERROR : 28 : ", 0), 0u) << outcome.out;
    }
    {
        SCOPED_TRACE("start: the estimate's exchange fails first");
        service().connectClientNowhere();
        Record record;
        record.names(CMD_ELEMENT_LUN, {"l1"});
        Outcome outcome = run(KVAPI_CLONE_SPLIT_START, record);
        EXPECT_EQ(outcome.status, 920);
        EXPECT_NE(outcome.out.find("Clone split start failed\n"), std::string::npos);
    }
    {
        SCOPED_TRACE("start: its own exchange is refused");
        service().reset();
        service().connectClient();
        scriptEstimate(service(), {{"l1", 0, "", 0, 0, 1, 9, "v"}});
        service().on("KVCloneSplitStart",
                     [](struct soap*, _KVCloneSplit__KVCloneSplitStart*,
                        _KVCloneSplit__KVCloneSplitStartResponse&) { return 401; });
        Record record;
        record.names(CMD_ELEMENT_LUN, {"l1"});
        EXPECT_EQ(run(KVAPI_CLONE_SPLIT_START, record).status, 401);
    }
    {
        SCOPED_TRACE("a type outside the family");
        service().connectClient();
        Record record;
        Outcome outcome = run(KVAPI_DATASET_CREATE, record);
        EXPECT_EQ(outcome.status, 920);
        EXPECT_EQ(outcome.err, "Invalid Clone Split commmand type 38\n");
    }
}

}  // namespace
