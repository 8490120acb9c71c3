// The dataset client against the scripted double of the dataset service: what a command record
// sends (operations and request members on the wire), what it prints and the status it ends
// with, for the single-call commands, the listings, the metadata commands and the commands
// that carry access points.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/kelvane/dataset_client.h"
#include "common/crbl_errors.h"
#include "tests/cli/dataclient/service_double.h"

namespace {

using cstest::Outcome;
using cstest::Record;

// Kept as a std::string with its newline so that expected texts can be built as a literal plus
// kSuccess. The tests compare whole outputs, so where this line is expected and where it is left
// out are both part of the behaviour under test.
const std::string kSuccess = "The operation completed successfully.\n";

// A job result whose message has the code and text.
std::function<void(cstest::ServiceDouble&)> jobResult(int code, const char* text) {
    // Both lambdas capture by value, because the handler runs after jobResult has returned. Only
    // the pointer of text is copied, not the characters, so pass a string literal or something
    // else that outlives the test.
    return [code, text](cstest::ServiceDouble& d) {
        d.on("KVDatasetJobResult", [code, text](struct soap* s, _KVDataset__KVDatasetJobResult*,
                                                _KVDataset__KVDatasetJobResultResponse& reply) {
            // The reply carries two messages. This outer one has code 0, meaning the call itself
            // went well.
            reply.Message = cstest::ServiceDouble::message(s, 0, "");
            reply.JobResult = soap_new_KVCommon__JobResult(s);
            // The inner message is the job's own outcome. With code 7 the call succeeds and the
            // job has failed, which is the distinction the job_status -result cases rely on.
            reply.JobResult->Message = cstest::ServiceDouble::message(s, code, text);
            return 0;
        });
    };
}

// Fixture shared by the tests that talk to the service double. It adds only run, so scripting the
// double and filling the record stay visible in each test.
class DatasetClient : public cstest::ClientTest {
  protected:
    // Runs the command in this process under captured, which hands back the status together with
    // what went to standard output and standard error. Tests can therefore check that a text came
    // out on the right stream, not merely that it came out.
    Outcome run(int type, Record& record) {
        return cstest::captured([&] { return run_dataset_command(type, record.get()); });
    }
};

// ----- one call, fixed output ---------------------------------------------------------------

struct SingleCase {
    // One row of the table below. The label is what a failing check reports through SCOPED_TRACE,
    // so keep it distinct between rows.
    const char* label;
    int type;
    // Sets only the record members the case is about. What stays unset stands for an option not
    // given, and several rows check that such an option leaves no element in the request.
    std::function<void(Record&)> fill;
    std::function<void(cstest::ServiceDouble&)> script;  // may be empty
    const char* operation;                               // null: no call at all
    // Each part is looked for on its own with a substring search, so the order in this list says
    // nothing about the order on the wire.
    std::vector<std::string> sent;                       // parts of the request body
    // Texts that must not occur anywhere in the body. A bare element name without brackets is
    // enough here, and it catches the opening tag, the closing tag and an empty element alike.
    std::vector<std::string> notSent;
    int status;
    // Compared in full, so an empty string demands that nothing at all was printed. The same goes
    // for err.
    std::string out;
    std::string err;
};

// Runs every row through one loop. To cover another command with a single call, add a row.
// Commands that make several calls need a test of their own, because the loop expects exactly one
// operation or none.
TEST_F(DatasetClient, SingleCallCommandsSendAndPrint) {
    const std::vector<SingleCase> cases = {
        {"create leaves what was not given absent",
         KVAPI_DATASET_CREATE,
         [](Record& r) {
             // Only the dataset and application names are given. The elements for the server name
             // and the description must then be missing altogether, not sent empty.
             r->dn = r.text("ds1");
             r->an = r.text("app");
         },
         nullptr,
         "KVDatasetCreate",
         {"<DatasetName>ds1</DatasetName>", "<ApplicationName>app</ApplicationName>"},
         {"ApplicationServerName", "DatasetDescription"},
         0,
         kSuccess,
         ""},
        {"protect and suspend together send 0",
         KVAPI_DATASET_PROTECT,
         [](Record& r) {
             r->dn = r.text("ds1");
             // With both flags set, the value expected on the wire is 0, so suspend decides over
             // protect.
             r->protect = r->suspend = 1;
         },
         nullptr,
         "KVDatasetProtect",
         {"<Protect>0</Protect>"},
         {},
         0,
         kSuccess,
         ""},
        {"backup delete: local wins over all",
         KVAPI_DATASET_BACKUP_DELETE,
         [](Record& r) {
             r->dn = r.text("ds1");
             r->bv = r.text("2");
             // Both flags are set to show which one decides: a single WhatToDelete of 1 is
             // expected. No backup id is given, so the version alone identifies the backup and
             // BackupId must stay out of the request.
             r->all = r->local = 1;
         },
         nullptr,
         "KVDatasetBackupDelete",
         {"<BackupVersion>2</BackupVersion>", "<WhatToDelete>1</WhatToDelete>"},
         {"BackupId"},
         0,
         kSuccess,
         ""},
        {"backup delete by id alone",
         KVAPI_DATASET_BACKUP_DELETE,
         [](Record& r) { r->bi = r.text("17"); },
         nullptr,
         "KVDatasetBackupDelete",
         {"<BackupId>17</BackupId>"},
         {"DatasetName", "WhatToDelete", "BackupVersion"},
         0,
         kSuccess,
         ""},
        {"get_policy without a policy",
         KVAPI_DATASET_PROTECTION_POLICY_GET,
         [](Record& r) { r->dn = r.text("ds1"); },
         nullptr,
         "KVDatasetProtectionPolicyGet",
         {},
         {},
         0,
         "No protection policies assigned.\n" + kSuccess,
         ""},
        {"get_policy with a policy",
         KVAPI_DATASET_PROTECTION_POLICY_GET,
         [](Record& r) { r->dn = r.text("ds1"); },
         [](cstest::ServiceDouble& d) {
             // The row before this one runs the same command unscripted and gets the line about no
             // policies. Here the reply has a PolicyName, which is printed on a line of its own
             // ahead of the success line.
             d.on("KVDatasetProtectionPolicyGet",
                  [](struct soap* s, _KVDataset__KVDatasetProtectionPolicyGet*,
                     _KVDataset__KVDatasetProtectionPolicyGetResponse& reply) {
                      reply.Message = cstest::ServiceDouble::message(s, 0, "");
                      reply.PolicyName = soap_strdup(s, "Back up");
                      return 0;
                  });
         },
         "KVDatasetProtectionPolicyGet",
         {},
         {},
         0,
         "Back up\n" + kSuccess,
         ""},
        {"backup_start prints the new version and no success line",
         KVAPI_DATASET_BACKUP_START,
         [](Record& r) {
             r->dn = r.text("ds1");
             // The retention word is translated to a number for the wire: weekly becomes 2 here,
             // and daily becomes 1 in the retention listing further down.
             r->rt = r.text("weekly");
             r->propagate = 1;
         },
         [](cstest::ServiceDouble& d) {
             d.on("KVDatasetBackupStart", [](struct soap* s, _KVDataset__KVDatasetBackupStart*,
                                             _KVDataset__KVDatasetBackupStartResponse& reply) {
                 reply.Message = cstest::ServiceDouble::message(s, 0, "");
                 // The version comes from the reply and the dataset name from the record. The two
                 // meet in the printed line, which replaces the usual success line.
                 reply.BackupVersion = 12;
                 return 0;
             });
         },
         "KVDatasetBackupStart",
         {"<RetentionType>2</RetentionType>", "<Propagate>1</Propagate>"},
         {"BackupDescription"},
         0,
         "Successfully created backup-version (12) for the dataset ds1.\n",
         ""},
        {"transfer_now refuses a retention word in other case",
         KVAPI_DATASET_TRANSFERNOW,
         [](Record& r) {
             r->dn = r.text("ds1");
             // Retention words are matched with regard to case. The null operation below makes the
             // loop check that the refusal happens before anything is sent.
             r->rt = r.text("Hourly");
         },
         nullptr,
         nullptr,
         {},
         {},
         903,
         "",
         "Unable to recognize the retention type Hourly.\n"},
        {"backup_start's refusal has its own capitals",
         KVAPI_DATASET_BACKUP_START,
         [](Record& r) {
             r->dn = r.text("ds1");
             // Same refusal as for transfer_now, but this command writes "Retention Type" where
             // the other writes "retention type". Merging the two messages into one shared text
             // would fail one of these rows.
             r->rt = r.text("HOURLY");
         },
         nullptr,
         nullptr,
         {},
         {},
         903,
         "",
         "Unable to recognize the Retention Type HOURLY.\n"},
        {"job_status with -result asks for the result and prints only the success line",
         KVAPI_DATASET_JOB_STATUS,
         [](Record& r) {
             r->job = r.text("J0000000001");
             // This flag switches the command from KVDatasetJobStatus to KVDatasetJobResult.
             // Without it, as in the state row further down, the job's state is asked for and
             // printed instead.
             r->result = 1;
         },
         nullptr,
         "KVDatasetJobResult",
         {"<JobId>J0000000001</JobId>"},
         {},
         0,
         kSuccess,
         ""},
        {"job_status -result of a failed job writes the job's failure text and no success line",
         KVAPI_DATASET_JOB_STATUS,
         [](Record& r) {
             r->job = r.text("J0000000002");
             r->result = 1;
         },
         jobResult(7, "Failed to get LUN list on sys1"),
         "KVDatasetJobResult",
         {"<JobId>J0000000002</JobId>"},
         {},
         903,
         "",
         "Failed to get LUN list on sys1\n"},
        {"job_status -result of a completed job prints the success line",
         KVAPI_DATASET_JOB_STATUS,
         [](Record& r) {
             r->job = r.text("J0000000003");
             r->result = 1;
         },
         jobResult(0, ""),
         "KVDatasetJobResult",
         {},
         {},
         0,
         kSuccess,
         ""},
        {"job_status prints the state",
         KVAPI_DATASET_JOB_STATUS,
         [](Record& r) { r->job = r.text("1234"); },
         [](cstest::ServiceDouble& d) {
             d.on("KVDatasetJobStatus", [](struct soap* s, _KVDataset__KVDatasetJobStatus*,
                                           _KVDataset__KVDatasetJobStatusResponse& reply) {
                 reply.Message = cstest::ServiceDouble::message(s, 0, "");
                 // Status is a pointer, so the handler has to allocate the int before it can set
                 // it. State 3 is printed as "failed", yet the command ends with 0, because the
                 // question about the job was answered even though the job itself failed.
                 reply.Status = soap_new_int(s);
                 *reply.Status = 3;
                 return 0;
             });
         },
         "KVDatasetJobStatus",
         {},
         {},
         0,
         "Job status : failed\n" + kSuccess,
         ""},
        {"verify_conformance names the dataset",
         KVAPI_DATASET_CONFORMANCE_INITIATE,
         [](Record& r) { r->dn = r.text("ds1"); },
         nullptr,
         "KVDatasetConformanceInitiate",
         {},
         {},
         0,
         "Initiated the conformance for the dataset ds1.\n" + kSuccess,
         ""},
        {"a failure the daemon reports",
         KVAPI_DATASET_DELETE,
         [](Record& r) { r->dn = r.text("ds1"); },
         [](cstest::ServiceDouble& d) {
             d.on("KVDatasetDelete", [](struct soap* s, _KVDataset__KVDatasetDelete*,
                                        _KVDataset__KVDatasetDeleteResponse& reply) {
                 // The daemon's own code, 102, does not become the status. The command ends with
                 // 903, and the message goes to standard error with a newline added.
                 reply.Message = cstest::ServiceDouble::message(s, 102, "Dataset ds1 not found.");
                 return 0;
             });
         },
         "KVDatasetDelete",
         {},
         {},
         903,
         "",
         "Dataset ds1 not found.\n"},
        {"a type outside the table does nothing",
         KVAPI_DATASET_JOB_RESULT,
         [](Record&) {},
         nullptr,
         nullptr,
         {},
         {},
         0,
         "",
         ""},
    };
    // For each row the order matters: reset and connect first, then the row's script, then the
    // command. The checks on the call list need it to hold nothing from the row before.
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.label);
        service().reset();
        service().connectClient();
        // A row that gives nullptr leaves the std::function empty, and calling an empty one
        // throws, hence the test. Such a row runs against the double's unscripted reply.
        if (c.script) c.script(service());
        // A new record per row, so an option set by one case cannot show up in the request of the
        // next.
        Record record;
        c.fill(record);
        Outcome outcome = run(c.type, record);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        // Null means the command must end without a call. The continue is also needed because the
        // lines below build a std::string from this pointer, which must not be done with null.
        if (!c.operation) {
            EXPECT_TRUE(service().calls().empty());
            continue;
        }
        // Compares the whole list of operations, so a second call, or the same call made twice,
        // fails the row as surely as a wrong name.
        EXPECT_EQ(service().operations(), std::vector<std::string>{c.operation});
        std::string body = service().bodyOf(c.operation);
        for (const std::string& part : c.sent)
            EXPECT_NE(body.find(part), std::string::npos) << part;
        for (const std::string& part : c.notSent)
            EXPECT_EQ(body.find(part), std::string::npos) << part;
    }
}

TEST_F(DatasetClient, InfoShowsEveryFieldAndABlankForAnUnknownStatus) {
    service().on("KVDatasetGetInfo", [](struct soap* s, _KVDataset__KVDatasetGetInfo*,
                                        _KVDataset__KVDatasetGetInfoResponse& reply) {
        reply.Message = cstest::ServiceDouble::message(s, 0, "");
        reply.DatasetInfo = soap_new_KVDataset__DatasetInfo(s);
        // Known conformance status: 2 is shown as "non conformant". It is a plain member, while
        // ProtectionStatus below is a pointer and has to be allocated from the soap context first.
        reply.DatasetInfo->ConformanceStatus = 2;
        reply.DatasetInfo->ProtectionStatus = soap_new_int(s);
        *reply.DatasetInfo->ProtectionStatus = 7;
        // Only this flag is set. The other yes/no lines of the expected text show that members the
        // handler leaves alone are printed as "false" and not dropped.
        reply.DatasetInfo->IsDpSuspended = true;
        reply.DatasetInfo->MemberCount = 3;
        return 0;
    });
    Record record;
    record->dn = record.text("ds1");
    Outcome outcome = run(KVAPI_DATASET_GET_INFO, record);
    EXPECT_EQ(outcome.status, 0);
    // The whole text is compared, spaces included. Protection status 7 has no name, so its line
    // keeps the label followed by two blanks instead of disappearing or showing the number.
    EXPECT_EQ(outcome.out,
              "Dataset: ds1\nConformance status: non conformant\nProtection status:  \n"
              "Application data: false\nData protection ignored: false\n"
              "Data protection suspened: true\nProtected: false\nMember count: 3\n" +
                  kSuccess);
}

TEST_F(DatasetClient, BackupVersionConvertNeedsNoCall) {
    // The version is turned into a local time, so the zone has to be fixed for the expected text
    // to hold on any machine. The setting stays in force for the rest of the test process.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ value for the conversions that follow.
    tzset();
    Record record;
    // The version is read as seconds since the epoch, so "0" gives midnight on 1 January 1970. The
    // two blanks before the day in the expected text are the usual C padding for a one-digit day.
    record->bv = record.text("0");
    Outcome outcome = run(CLI_DATASET_BACKUP_VERSION_CONVERT, record);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Thu Jan  1 00:00:00 1970\n" + kSuccess);
    EXPECT_TRUE(service().calls().empty());
}

// A failed exchange is not a success: the transport-error line, then the SOAP error code as
// the command's status, and no further call.
TEST_F(DatasetClient, FailedExchangeEndsWithTheSoapErrorCode) {
    {
        SCOPED_TRACE("nothing listens");
        // Points the client at an address where no connection is accepted, so the failure comes
        // from the transport before any request is exchanged. That gives SOAP_TCP_ERROR, the 28 in
        // the expected line.
        service().connectClientNowhere();
        Record record;
        record->dn = record.text("ds1");
        Outcome outcome = run(KVAPI_DATASET_DELETE, record);
        EXPECT_EQ(outcome.status, SOAP_TCP_ERROR);
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test. The rest of the line is left open, and it is shown if the check fails. The
        // transport error goes to standard output, so err stays empty.
        EXPECT_EQ(outcome.out.rfind("9000-015 SOAP ERROR : 28 : ", 0), 0u) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    }
    {
        SCOPED_TRACE("wrong password: the listing stops after its start");
        service().connectClient();
        // A handler that returns an HTTP code makes the double answer with that HTTP error instead
        // of a reply. The line then begins "HTTP ERROR" rather than "SOAP ERROR", and 401 is also
        // the command's status.
        service().on("KVDatasetPolicyIterStart",
                     [](struct soap*, _KVDataset__KVDatasetPolicyIterStart*,
                        _KVDataset__KVDatasetPolicyIterStartResponse&) { return 401; });
        Record record;
        Outcome outcome = run(CLI_DATASET_GET_POLICIES, record);
        EXPECT_EQ(outcome.status, 401);
        EXPECT_EQ(outcome.out.rfind("9000-015 HTTP ERROR : 401 : ", 0), 0u) << outcome.out;
        // With no tag from the start call there is nothing to continue or to end, so neither the
        // next nor the end call may follow.
        EXPECT_EQ(service().operations(), std::vector<std::string>{"KVDatasetPolicyIterStart"});
    }
}

// A call the daemon refused unread for its caps (HTTP 503) is made again until it is taken.
TEST_F(DatasetClient, ACallRefusedForTheCapsIsMadeAgain) {
    service().connectClient();
    // Captured by reference so the count lasts from one call to the next. Calls one and two find 2
    // and 1 and are refused with 503; the third finds 0 and is answered.
    int refusals = 2;
    service().on("KVDatasetDelete", [&refusals](struct soap* s, _KVDataset__KVDatasetDelete*,
                                                _KVDataset__KVDatasetDeleteResponse& reply) {
        if (refusals-- > 0) return 503;
        reply.Message = cstest::ServiceDouble::message(s, 0, "");
        return 0;
    });
    Record record;
    record->dn = record.text("ds1");
    Outcome outcome = run(KVAPI_DATASET_DELETE, record);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(outcome.out, kSuccess);
    // Two refusals and one accepted call make three requests of the same name. The output holds a
    // single success line, so the retries leave no trace for the user.
    EXPECT_EQ(service().operations(), std::vector<std::string>(3, "KVDatasetDelete"));
}

// ----- listings -------------------------------------------------------------------------------

TEST_F(DatasetClient, ListMembersAsksForAnEmptyPageAndEndsTheIteration) {
    service().on("KVDatasetMemberIterStart",
                 [](struct soap* s, _KVDataset__KVDatasetMemberIterStart*,
                    _KVDataset__KVDatasetMemberIterStartResponse& reply) {
                     reply.Message = cstest::ServiceDouble::message(s, 0, "");
                     // The start call reports zero records, and the client still makes the next
                     // call with that zero as its MaxRecords. The tag given here is what ties the
                     // next and end calls to this iteration.
                     reply.RecordCount = 0;
                     reply.Tag = soap_strdup(s, "T42");
                     return 0;
                 });
    Record record;
    record->dn = record.text("ds1");
    Outcome outcome = run(CLI_DATASET_LIST_MEMBERS, record);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "No members found.\n" + kSuccess);
    // The order start, next, end is checked as one list. An empty listing must not skip the end
    // call.
    EXPECT_EQ(service().operations(),
              (std::vector<std::string>{"KVDatasetMemberIterStart", "KVDatasetMemberIterNext",
                                        "KVDatasetMemberIterEnd"}));
    std::string next = service().bodyOf("KVDatasetMemberIterNext");
    EXPECT_NE(next.find("<Tag>T42</Tag>"), std::string::npos);
    EXPECT_NE(next.find("<MaxRecords>0</MaxRecords>"), std::string::npos);
    // The end call has to carry the same tag as the next call, so that the iteration closed is the
    // one that was opened.
    EXPECT_NE(service().bodyOf("KVDatasetMemberIterEnd").find("<Tag>T42</Tag>"), std::string::npos);
}

// One member with two resources, to show that they are listed under the same "Member: 1" heading
// and that a type the listing has no name for still gets its line.
TEST_F(DatasetClient, ListMembersNamesTheResourceTypes) {
    service().on("KVDatasetMemberIterStart",
                 [](struct soap* s, _KVDataset__KVDatasetMemberIterStart*,
                    _KVDataset__KVDatasetMemberIterStartResponse& reply) {
                     reply.Message = cstest::ServiceDouble::message(s, 0, "");
                     reply.RecordCount = 1;
                     reply.Tag = soap_strdup(s, "T1");
                     return 0;
                 });
    service().on("KVDatasetMemberIterNext", [](struct soap* s, _KVDataset__KVDatasetMemberIterNext*,
                                               _KVDataset__KVDatasetMemberIterNextResponse& reply) {
        reply.Message = cstest::ServiceDouble::message(s, 0, "");
        reply.Members = soap_new_KVDataset__ArrayOfDatasetMemberInfo(s);
        auto* member = soap_new_KVDataset__DatasetMemberInfo(s);
        member->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(s);
        // The pairs hold string literals of different lengths, but std::pair deduces const char*
        // for both, so they have one type and can stand in one list. Type 6 is printed as "File
        // System" and type 9 as a blank, although resource_type_name, tested further down, calls 9
        // "File".
        for (auto [type, name] : {std::pair{6, "/mnt/a"}, std::pair{9, "/mnt/a/f"}}) {
            auto* resource = soap_new_KVCommon__KVStorageResource(s);
            resource->ResourceType = type;
            // Copied into the soap context, like the objects made with soap_new. The context owns
            // this memory, so handlers do not free anything themselves.
            resource->ResourceName = soap_strdup(s, name);
            member->StorageResources->KVStorageResource.push_back(resource);
        }
        reply.Members->DatasetMemberInfo.push_back(member);
        return 0;
    });
    Record record;
    record->dn = record.text("ds1");
    Outcome outcome = run(CLI_DATASET_LIST_MEMBERS, record);
    EXPECT_EQ(outcome.out,
              "Member: 1\n\tResource Type: File System\n\tResource Name: /mnt/a\n"
              "\tResource Type:  \n\tResource Name: /mnt/a/f\n\n" +
                  kSuccess);
}

TEST_F(DatasetClient, PoliciesWithAndWithoutDescription) {
    service().on("KVDatasetPolicyIterStart",
                 [](struct soap* s, _KVDataset__KVDatasetPolicyIterStart*,
                    _KVDataset__KVDatasetPolicyIterStartResponse& reply) {
                     reply.Message = cstest::ServiceDouble::message(s, 0, "");
                     reply.RecordCount = 2;
                     reply.Tag = soap_strdup(s, "P");
                     return 0;
                 });
    service().on("KVDatasetPolicyIterNext", [](struct soap* s, _KVDataset__KVDatasetPolicyIterNext*,
                                               _KVDataset__KVDatasetPolicyIterNextResponse& reply) {
        reply.Message = cstest::ServiceDouble::message(s, 0, "");
        reply.Policies = soap_new_KVDataset__ArrayOfDatasetPolicyInfo(s);
        auto* first = soap_new_KVDataset__DatasetPolicyInfo(s);
        first->Name = soap_strdup(s, "Mirror");
        first->Description = soap_strdup(s, "mirrored daily");
        auto* second = soap_new_KVDataset__DatasetPolicyInfo(s);
        // No description is set for this policy. Its pointer stays null, and the expected text has
        // no Description line for it, rather than an empty one.
        second->Name = soap_strdup(s, "Local");
        reply.Policies->DatasetPolicyInfo = {first, second};
        return 0;
    });
    Record record;
    Outcome outcome = run(CLI_DATASET_GET_POLICIES, record);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              "Policy: 1\n\tName: Mirror\n\tDescription: mirrored daily\n\n"
              "Policy: 2\n\tName: Local\n\n" +
                  kSuccess);
    // The count of 2 from the start reply comes back as the page size, so the client asks for all
    // the records in one call.
    EXPECT_NE(service().bodyOf("KVDatasetPolicyIterNext").find("<MaxRecords>2</MaxRecords>"),
              std::string::npos);
    EXPECT_EQ(service().operations().back(), "KVDatasetPolicyIterEnd");
}

// Two versions, each holding backup id 5 (and version 1 also id 6).
void scriptTwoVersions(cstest::ServiceDouble& d) {
    // Scripts the start and next calls only. The end call is left to the double's unscripted
    // reply.
    d.on("KVDatasetBackupVersionIterStart",
         [](struct soap* s, _KVDataset__KVDatasetBackupVersionIterStart*,
            _KVDataset__KVDatasetBackupVersionIterStartResponse& reply) {
             reply.Message = cstest::ServiceDouble::message(s, 0, "");
             reply.RecordCount = 2;
             reply.Tag = soap_strdup(s, "B");
             return 0;
         });
    d.on("KVDatasetBackupVersionIterNext",
         [](struct soap* s, _KVDataset__KVDatasetBackupVersionIterNext*,
            _KVDataset__KVDatasetBackupVersionIterNextResponse& reply) {
             reply.Message = cstest::ServiceDouble::message(s, 0, "");
             reply.BackupVersions = soap_new_KVDataset__ArrayOfBackupVersionInfo(s);
             // Id 5 stands in both versions so that a filter by id has two hits, and id 6 stands
             // only in version 1 so that the same filter has something to leave out.
             for (auto [version, ids] :
                  {std::pair{1, std::vector<int>{5, 6}}, std::pair{2, std::vector<int>{5}}}) {
                 auto* info = soap_new_KVDataset__BackupVersionInfo(s);
                 info->BackupVersion = version;
                 info->BackupIds = soap_new_KVDataset__ArrayOfBackupIdInfo(s);
                 for (int id : ids) {
                     auto* entry = soap_new_KVDataset__BackupIdInfo(s);
                     entry->BackupId = id;
                     info->BackupIds->BackupIdInfo.push_back(entry);
                 }
                 reply.BackupVersions->BackupVersionInfo.push_back(info);
             }
             // Matches the two versions put into the list above.
             reply.RecordsReturned = 2;
             return 0;
         });
}

TEST_F(DatasetClient, BackupListFiltersByBackupId) {
    struct Case {
        const char* label;
        // Null for bv or bi means the option is not given; the loop then leaves that member of the
        // record unset.
        const char* bv;
        const char* bi;
        int status;
        std::string out;
        std::string err;
    };
    // The two successful layouts differ. Without a filter each version is followed by an empty
    // line; with an id the versions follow each other directly and only the matching id is shown.
    // When nothing matches, the status is 6 and the message names the version only if one was
    // given.
    const std::vector<Case> cases = {
        {"all versions", nullptr, nullptr, 0,
         "BackupVersion: 1\n      Backup id: 5\n      Backup id: 6\n\n"
         "BackupVersion: 2\n      Backup id: 5\n\n" +
             kSuccess,
         ""},
        {"an id in two versions", nullptr, "5", 0,
         "BackupVersion: 1\n      Backup id: 5\nBackupVersion: 2\n      Backup id: 5\n" + kSuccess,
         ""},
        {"no match with a version", "3", "9", 6, "",
         "Backup id (9) not found in Backup version (3).\n"},
        {"no match without a version", nullptr, "9", 6, "", "Backup id (9) not found.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        service().reset();
        service().connectClient();
        // Has to come after reset, on every pass. The reply is the same for all cases because the
        // handler ignores the request, so the choice by id is made in the client.
        scriptTwoVersions(service());
        Record record;
        record->dn = record.text("ds1");
        if (c.bv) record->bv = record.text(c.bv);
        if (c.bi) record->bi = record.text(c.bi);
        Outcome outcome = run(CLI_DATASET_BACKUP_LIST, record);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        // the iteration is ended also when nothing matched
        EXPECT_EQ(service().operations().back(), "KVDatasetBackupVersionIterEnd");
    }
}

TEST_F(DatasetClient, BackupInfoAndRetentionListings) {
    service().on("KVDatasetBackupLocationGet",
                 [](struct soap* s, _KVDataset__KVDatasetBackupLocationGet*,
                    _KVDataset__KVDatasetBackupLocationGetResponse& reply) {
                     reply.Message = cstest::ServiceDouble::message(s, 0, "");
                     reply.BackupLocations = soap_new_KVDataset__ArrayOfBackupLocationInfo(s);
                     auto* record = soap_new_KVDataset__BackupLocationInfo(s);
                     record->BackupId = 8;
                     record->PrimaryLocation = soap_new_KVCommon__SnapshotLocator(s);
                     // The printed path is put together from the system and volume names: sys1 and
                     // vol1 become "sys1:/vol/vol1". The snapshot name gets a line of its own.
                     record->PrimaryLocation->SnapshotName = soap_strdup(s, "snapA");
                     record->PrimaryLocation->StorageSystemName = soap_strdup(s, "sys1");
                     record->PrimaryLocation->StorageVolumeName = soap_strdup(s, "vol1");
                     reply.BackupLocations->BackupLocationInfo.push_back(record);
                     return 0;
                 });
    service().on("KVDatasetSecondaryRetentionInfoGet",
                 [](struct soap* s, _KVDataset__KVDatasetSecondaryRetentionInfoGet*,
                    _KVDataset__KVDatasetSecondaryRetentionInfoGetResponse& reply) {
                     reply.Message = cstest::ServiceDouble::message(s, 0, "");
                     reply.RetentionInfo = soap_new_KVDataset__ArrayOfRetentionInfo(s);
                     // Type 1 has a name and type 7 has none. For the unnamed type the whole
                     // "Retention Type" line is left out while count and duration are still
                     // printed, unlike the resource types, where a blank is shown.
                     for (int type : {1, 7}) {
                         auto* info = soap_new_KVDataset__RetentionInfo(s);
                         info->RetentionType = type;
                         info->Count = 4;
                         info->Duration = 86400;
                         reply.RetentionInfo->RetentionInfo.push_back(info);
                     }
                     return 0;
                 });
    Record record;
    record->dn = record.text("ds1");
    record->bi = record.text("8");
    Outcome info = run(CLI_DATASET_GET_BACKUP_INFO, record);
    EXPECT_EQ(
        info.out,
        "Backup id: 8\nPrimaryPath: sys1:/vol/vol1\nPrimarySnapshotName: snapA\n\n" + kSuccess);
    EXPECT_NE(service().bodyOf("KVDatasetBackupLocationGet").find("<BackupId>8</BackupId>"),
              std::string::npos);

    // Connects again for the second command without a reset, so the retention handler set at the
    // top of the test is still in place.
    service().connectClient();
    // The record is used again and keeps the dataset name and backup id of the first command. The
    // word daily has to reach the wire as RetentionType 1.
    record->rt = record.text("daily");
    Outcome retention = run(KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET, record);
    EXPECT_EQ(retention.out,
              "Retention Type:  daily \nCount:    4\nDuration: 86400\n\n"
              "Count:    4\nDuration: 86400\n\n" +
                  kSuccess);
    EXPECT_NE(service()
                  .bodyOf("KVDatasetSecondaryRetentionInfoGet")
                  .find("<RetentionType>1</RetentionType>"),
              std::string::npos);
}

// ----- metadata -------------------------------------------------------------------------------

class TempFile {
  public:
    // Creates the file with the given content and closes it, so the code under test can open it by
    // name. The checks are EXPECT ones because the fatal ASSERT macros return from the function
    // and cannot be used in a constructor.
    explicit TempFile(const std::string& text) {
        // mkstemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal. The final name is known only after the call, which is why path_ is
        // set at the end.
        char name[] = "/tmp/kv-metadata-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
        close(fd);
        path_ = name;
    }
    // Removes the file when the object goes out of scope. Keep the object alive for as long as the
    // command may still read the path.
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Checks the reader directly, without a command around it. Line ends count as plain white space:
// what matters is the run of four words, -name, a name, -value, a value.
TEST_F(DatasetClient, MetadataFileIsReadInGroupsOfFourWords) {
    struct Case {
        const char* label;
        std::string text;
        int status;
        std::vector<std::string> sent;  // name=value pairs in order
    };
    // Round brackets are needed here: they make 16384 copies of the letter, while braces would
    // build a string from two characters.
    const std::string tooLong(16384, 'x');
    // A broken group spoils the whole file. In the row cut after -value the first group is
    // complete, and the result is still 257 and not one pair.
    const std::vector<Case> cases = {
        {"one group per line", "-name a -value 1\n-name b -value 2\n", 0, {"a=1", "b=2"}},
        {"both groups on one line", "-name a -value 1 -name b -value 2", 0, {"a=1", "b=2"}},
        {"a group across lines", "-name\na\n-value\n1\n", 0, {"a=1"}},
        {"empty file", "", 0, {}},
        {"cut after -value", "-name a -value 1\n-name b -value\n", 257, {}},
        {"keyword in other case", "-Name a -value 1\n", 257, {}},
        {"value longer than its buffer", "-name a -value " + tooLong + "\n", 257, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFile file(c.text);
        int count = -1;
        char** names = nullptr;
        char** values = nullptr;
        Outcome outcome = cstest::captured(
            [&] { return read_metadata_file(file.path().c_str(), &count, &names, &values); });
        EXPECT_EQ(outcome.status, c.status);
        // After a failure only the status and message are checked. The arrays are not looked at,
        // so nothing here relies on what the reader leaves in them.
        if (c.status != 0) {
            EXPECT_EQ(outcome.err,
                      "Unexpected metadata format in input file " + file.path() + ".\n");
            continue;
        }
        std::vector<std::string> got;
        for (int i = 0; i < count; ++i) {
            // The pair is copied before its strings are freed. On success the caller owns every
            // name and value as well as the two arrays, all to be released with free, the strings
            // before the arrays that point to them.
            got.push_back(std::string(names[i]) + "=" + values[i]);
            free(names[i]);
            free(values[i]);
        }
        free(names);
        free(values);
        EXPECT_EQ(got, c.sent);
    }
    int count = 0;
    char** names = nullptr;
    char** values = nullptr;
    // A file that cannot be opened has its own status and message, apart from the format error
    // used for the rows above.
    Outcome missing = cstest::captured(
        [&] { return read_metadata_file("/nonexistent/kv-md", &count, &names, &values); });
    EXPECT_EQ(missing.status, CRBL_ERROR_FILE_NOT_EXIST);
    EXPECT_EQ(missing.err, "Unable to open the file /nonexistent/kv-md.\n");
}

TEST_F(DatasetClient, SetMetadataSendsThePairsInOrder) {
    {
        SCOPED_TRACE("from the command line");
        Record record;
        record->dn = record.text("ds1");
        record->md = record.text("");
        // Names and values are two separate lists joined by position: owner goes with ann, tier
        // with 2.
        record.names(CMD_ELEMENT_NAME, {"owner", "tier"}).names(CMD_ELEMENT_VALUE, {"ann", "2"});
        Outcome outcome = run(KVAPI_DATASET_METADATA_SET, record);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, kSuccess);
        std::string body = service().bodyOf("KVDatasetMetadataSet");
        // Searches for name and value as one piece of text, so a value that ended up under the
        // wrong name would not be found.
        size_t first = body.find("<Name>owner</Name><Value>ann</Value>");
        size_t second = body.find("<Name>tier</Name><Value>2</Value>");
        EXPECT_NE(first, std::string::npos) << body;
        EXPECT_NE(second, std::string::npos) << body;
        // Both were found, so comparing their positions shows that the pairs keep the order in
        // which they were given.
        EXPECT_LT(first, second);
    }
    {
        SCOPED_TRACE("a bad file: no call");
        service().reset();
        service().connectClient();
        // The file stops after two of the four words. The command has to read and check the file
        // before it calls the service, so the double sees nothing.
        TempFile file("-name a\n");
        Record record;
        record->bi = record.text("4");
        record->filename = record.text(file.path());
        Outcome outcome = run(KVAPI_DATASET_BACKUP_METADATA_SET, record);
        EXPECT_EQ(outcome.status, CRBL_ERROR_UNEXPECTED_FORMAT);
        EXPECT_TRUE(service().calls().empty());
    }
}

void scriptBackupMetadata(cstest::ServiceDouble& d) {
    d.on("KVDatasetBackupMetadataGet", [](struct soap* s, _KVDataset__KVDatasetBackupMetadataGet*,
                                          _KVDataset__KVDatasetBackupMetadataGetResponse& reply) {
        reply.Message = cstest::ServiceDouble::message(s, 0, "");
        reply.BackupMetadata = soap_new_KVDataset__ArrayOfBackupMetadata(s);
        // Backup 3 gets an empty metadata list and backup 4 a single pair. The list object itself
        // is made for both, so backup 3 stands for a list without entries rather than a missing
        // list.
        for (unsigned id : {3u, 4u}) {
            auto* record = soap_new_KVDataset__BackupMetadata(s);
            record->BackupId = soap_new_unsignedInt(s);
            *record->BackupId = id;
            record->Metadata = soap_new_KVDataset__ArrayOfMetadata(s);
            if (id == 4) {
                auto* pair = soap_new_KVDataset__Metadata(s);
                pair->Name = soap_strdup(s, "k");
                pair->Value = soap_strdup(s, "v");
                record->Metadata->Metadata.push_back(pair);
            }
            reply.BackupMetadata->BackupMetadata.push_back(record);
        }
        return 0;
    });
}

TEST_F(DatasetClient, BackupGetMetadataShowsRecordsAndRefusesAnUnknownId) {
    scriptBackupMetadata(service());
    Record record;
    record->dn = record.text("ds1");
    record->bv = record.text("7");
    // Only the version is given, so both records are shown.
    Outcome all = run(KVAPI_DATASET_BACKUP_METADATA_GET, record);
    EXPECT_EQ(all.status, 0);
    // a record without pairs leaves the next record's line on the same line
    EXPECT_EQ(all.out,
              "Backup Id: 3\nNo metadata found.Backup Id: 4\nName: k Value: v\n" + kSuccess);

    service().connectClient();
    // The handler answers as before, with ids 3 and 4, whatever was asked. It is the client that
    // finds 9 missing, and it must do so before printing, since standard output has to stay empty.
    record->bi = record.text("9");
    Outcome unknown = run(KVAPI_DATASET_BACKUP_METADATA_GET, record);
    EXPECT_EQ(unknown.status, CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "Backup Id (9) not found in Backup version (7).\n");
}

TEST_F(DatasetClient, GetMetadataWithoutUserMetadata) {
    Record record;
    record->dn = record.text("ds1");
    Outcome outcome = run(KVAPI_DATASET_METADATA_GET, record);
    EXPECT_EQ(outcome.status, 0);
    // The status is 0, but the usual success line does not follow this message.
    EXPECT_EQ(outcome.out, "No Metadata available.\n");
}

// ----- access points --------------------------------------------------------------------------

TEST_F(DatasetClient, MembersGoInKindOrderAndAnUnknownFileSystemIsRefused) {
    Record record;
    record->dn = record.text("ds1");
    record->fstype = record.text("ufs");
    // The kinds are given here as LUN, file system, host volume. The request is expected to have
    // them as file system, host volume, LUN, so the order follows the kind and not the order of
    // entry.
    record.names(CMD_ELEMENT_LUN, {"sys1:/vol/v/l1"}).names(CMD_ELEMENT_FS, {"/mnt/a"});
    record.names(CMD_ELEMENT_HVOL, {"dg1/hv1"});
    Outcome outcome = run(KVAPI_DATASET_MEMBER_ADD, record);
    EXPECT_EQ(outcome.status, 0);
    std::string body = service().bodyOf("KVDatasetMemberAdd");
    size_t fs = body.find("<ResourceType>6</ResourceType><ResourceName>/mnt/a</ResourceName>");
    size_t hv = body.find("<ResourceType>5</ResourceType><ResourceName>dg1/hv1</ResourceName>");
    size_t lun =
        body.find("<ResourceType>12</ResourceType><ResourceName>sys1:/vol/v/l1</ResourceName>");
    EXPECT_NE(fs, std::string::npos) << body;
    // The positions in the body have to rise from resource type 6 through 5 to 12, so the order is
    // not that of the numbers either.
    EXPECT_LT(fs, hv);
    EXPECT_LT(hv, lun);
    // The 6 here is the code for the file system word ufs. It only happens to equal the 6 of the
    // ResourceType element above.
    EXPECT_NE(body.find("<FileSystemType>6</FileSystemType>"), std::string::npos);

    // Adding and removing refuse the word with the same text but with different statuses, 1 and
    // 903, so the refusal cannot be given one common status.
    for (auto [type, status] : {std::pair{(int)KVAPI_DATASET_MEMBER_ADD, 1},
                                std::pair{(int)KVAPI_DATASET_MEMBER_REMOVE, 903}}) {
        service().reset();
        service().connectClient();
        // Only the file system word is replaced; the dataset and the access points stay as they
        // were. The difference between accepted and refused is thus the upper case alone.
        record->fstype = record.text("UFS");
        Outcome refused = run(type, record);
        EXPECT_EQ(refused.status, status);
        EXPECT_EQ(refused.err, "File System UFS is not supported.\n");
        EXPECT_TRUE(service().calls().empty());
    }
}

TEST_F(DatasetClient, BackupAddLocators) {
    {
        SCOPED_TRACE("two long names, no access point");
        Record record;
        record->dn = record.text("ds1");
        record->bv = record.text("3");
        // A long name holds three parts: sys1:/vol/v1:s1 is taken apart into system sys1, volume
        // v1 and snapshot s1. Each name gets a locator of its own.
        record.names(CMD_ELEMENT_SNAPNAME, {"sys1:/vol/v1:s1", "sys2:/vol/v2:s2"});
        Outcome outcome = run(KVAPI_DATASET_BACKUP_ADD, record);
        EXPECT_EQ(outcome.status, 0);
        std::string body = service().bodyOf("KVDatasetBackupAdd");
        EXPECT_NE(body.find("<SnapshotLocator><SnapshotName>s1</SnapshotName><StorageSystemName>"
                            "sys1</StorageSystemName><StorageVolumeName>v1</StorageVolumeName>"),
                  std::string::npos)
            << body;
        EXPECT_NE(body.find("<SnapshotName>s2</SnapshotName><StorageSystemName>sys2"),
                  std::string::npos);
        // With no access point given, no locator may have a resource element, not even an empty
        // one.
        EXPECT_EQ(body.find("StorageResource"), std::string::npos);
    }
    {
        SCOPED_TRACE("one name, three mount points");
        service().reset();
        service().connectClient();
        Record record;
        record->dn = record.text("ds1");
        record->bv = record.text("3");
        // One short name with several mount points gives one locator per mount point, each
        // repeating s1. The short form is enough here because the access point is there to go with
        // it.
        record.names(CMD_ELEMENT_SNAPNAME, {"s1"}).names(CMD_ELEMENT_FS, {"/a", "/b", "/c"});
        run(KVAPI_DATASET_BACKUP_ADD, record);
        std::string body = service().bodyOf("KVDatasetBackupAdd");
        for (const char* mount : {"/a", "/b", "/c"})
            EXPECT_NE(body.find(std::string("<SnapshotName>s1</SnapshotName><StorageResource>"
                                            "<ResourceType>6</ResourceType><ResourceName>") +
                                mount + "</ResourceName>"),
                      std::string::npos)
                << mount << body;
    }
    struct Refusal {
        const char* name;
        int status;
        const char* err;
    };
    // Without an access point the name must say where the snapshot is. "s1" has only the snapshot
    // and ends with 1; "sys1:/vol/v1" has system and volume but no snapshot part and ends with 6.
    for (const Refusal& r : {Refusal{"s1", 1, "Long snapshot name must be specified.\n"},
                             Refusal{"sys1:/vol/v1", 6, "Incorrect snapshot name format\n"}}) {
        SCOPED_TRACE(r.name);
        service().reset();
        service().connectClient();
        Record record;
        record->dn = record.text("ds1");
        record->bv = record.text("3");
        record.names(CMD_ELEMENT_SNAPNAME, {r.name});
        Outcome outcome = run(KVAPI_DATASET_BACKUP_ADD, record);
        EXPECT_EQ(outcome.status, r.status);
        EXPECT_EQ(outcome.err, r.err);
        EXPECT_TRUE(service().calls().empty());
    }
}

TEST_F(DatasetClient, RestoreInPlaceNamesTheSnapshotsEntityAndTheSources) {
    service().on("KVDatasetRestore", [](struct soap* s, _KVDataset__KVDatasetRestore*,
                                        _KVDataset__KVDatasetRestoreResponse& reply) {
        reply.JobId = soap_strdup(s, "Q1w2e3r4t5");  // no message: counts as success
        return 0;
    });
    Record record;
    record->dn = record.text("ds1");
    record->bv = record.text("3");
    record->sap = record.text("");
    record->shared = 1;
    // The long name supplies the system: sys1 is expected in the same locator as snap1 and /mnt/a.
    record.names(CMD_ELEMENT_SNAPNAME, {"sys1:/vol/v1:snap1"});
    // The first entry ties the entity /mnt/a to the snapshot snap1 and goes into the snapshot's
    // locator. The entries after it are the sources to restore, and each becomes a RestoreParam of
    // its own with the shared flag.
    record.names(CMD_ELEMENT_FS, {"/mnt/a -snapname snap1", "/mnt/b", "/mnt/c"});
    Outcome outcome = run(KVAPI_DATASET_RESTORE, record);
    EXPECT_EQ(outcome.status, 0);
    // A started job is reported with its id from the reply, and the usual success line is not
    // printed.
    EXPECT_EQ(outcome.out, "The operation started successfully with job id Q1w2e3r4t5\n");
    std::string body = service().bodyOf("KVDatasetRestore");
    EXPECT_NE(body.find("<SnapshotName>snap1</SnapshotName><StorageResource><ResourceType>6</"
                        "ResourceType><ResourceName>/mnt/a</ResourceName></StorageResource>"
                        "<StorageSystemName>sys1</StorageSystemName>"),
              std::string::npos)
        << body;
    for (const char* source : {"/mnt/b", "/mnt/c"})
        EXPECT_NE(body.find(std::string("<RestoreParam><StorageResource><ResourceType>6</"
                                        "ResourceType><ResourceName>") +
                            source + "</ResourceName></StorageResource><Shared>1</Shared>"),
                  std::string::npos)
            << source;
    // The entry has to be split before it is sent. Its raw text, with the -snapname part still
    // attached, must not appear as a resource name.
    EXPECT_EQ(body.find("<ResourceName>/mnt/a -snapname"), std::string::npos);
}

TEST_F(DatasetClient, RestoreToNewPathsSendsPairs) {
    Record record;
    record->dn = record.text("ds1");
    record->dap = record.text("");
    // A bare volume name without a system. It should fill StorageVolumeName of the destination and
    // nothing else.
    record->systemvol = record.text("vol9");
    record.names(CMD_ELEMENT_SNAPNAME, {"snap1"});
    // The entries are taken two at a time, source first and destination second: dg1/hv1 is
    // restored to dg2/hv2.
    record.names(CMD_ELEMENT_HVOL, {"dg1/hv1", "dg2/hv2"});
    Outcome outcome = run(KVAPI_DATASET_RESTORE, record);
    EXPECT_EQ(outcome.status, 0);
    // The restore command uses a different operation here, KVDatasetRestoreNewPath, where the
    // restore in place sends KVDatasetRestore.
    std::string body = service().bodyOf("KVDatasetRestoreNewPath");
    // No version was set in the record, and the element is still sent, with 0. Other optional
    // values in this file are left out of the request instead.
    EXPECT_NE(body.find("<BackupVersion>0</BackupVersion>"), std::string::npos);
    EXPECT_NE(body.find("<SourceResource><ResourceType>5</ResourceType><ResourceName>dg1/hv1</"
                        "ResourceName></SourceResource><DestinationResource><ResourceType>5</"
                        "ResourceType><ResourceName>dg2/hv2</ResourceName>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<DestinationStorage><StorageVolumeName>vol9</StorageVolumeName>"),
              std::string::npos);
    // Neither the short snapshot name nor the bare volume names a system, so the element must be
    // missing from the whole body.
    EXPECT_EQ(body.find("<StorageSystemName>"), std::string::npos);
}

TEST_F(DatasetClient, MountBackupShowsTheConnectedListAlsoAfterAFailure) {
    service().on(
        "KVDatasetBackupConnect", [](struct soap* s, _KVDatasetV11__KVDatasetBackupConnect*,
                                     _KVDatasetV11__KVDatasetBackupConnectResponse& reply) {
            // An error message and a filled list in the same reply stand for a partly finished
            // connect. The client must report the failure and still show what was connected, as
            // the user needs to know what is now mounted.
            reply.Message = cstest::ServiceDouble::message(s, 903, "Second pair failed.");
            reply.StorageResourceMappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(s);
            auto* mapping = soap_new_KVCommonV11__StorageResourceMapping(s);
            mapping->SourceResource = soap_new_KVCommon__KVStorageResource(s);
            mapping->SourceResource->ResourceType = 6;
            mapping->SourceResource->ResourceName = soap_strdup(s, "/mnt/b");
            mapping->DestinationResource = soap_new_KVCommon__KVStorageResource(s);
            mapping->DestinationResource->ResourceType = 6;
            mapping->DestinationResource->ResourceName = soap_strdup(s, "/mnt/b2");
            mapping->Shared = soap_new_int(s);
            *mapping->Shared = 1;
            reply.StorageResourceMappings->StorageResourceMapping.push_back(mapping);
            return 0;
        });
    Record record;
    record->dn = record.text("ds1");
    record->bi = record.text("5");
    record->fv = record.text("clonevol");
    record.names(CMD_ELEMENT_SNAPNAME, {"snap1"});
    // one -ap entry, two pairs: two mappings
    record.names(CMD_ELEMENT_FS,
                 {"/mnt/a -snapname snap1", "/mnt/b", "/mnt/b2", "/mnt/c", "/mnt/c2"});
    // The error text goes to standard error and the list to standard output. The shared flag in
    // the reply becomes the last word on the line.
    Outcome outcome = run(KVAPI_DATASET_BACKUP_CONNECT, record);
    EXPECT_EQ(outcome.status, CRBL_ERROR_DATASET_OPERATION);
    EXPECT_EQ(outcome.err, "Second pair failed.\n");
    EXPECT_EQ(outcome.out,
              "Connected access points are:\n"
              "Original Access Point : File System /mnt/b\t\tNew Access Point : File System "
              "/mnt/b2\t\tshared\n");
    std::string body = service().bodyOf("KVDatasetBackupConnect");
    size_t mappings = 0;
    // Counts the opening tags, moving one character past each hit. The closing bracket in the
    // search text keeps a longer tag that begins the same way from being counted.
    for (size_t at = body.find("<StorageResourceMapping>"); at != std::string::npos;
         at = body.find("<StorageResourceMapping>", at + 1))
        ++mappings;
    // Five entries give two mappings: the first only names the snapshot's entity, then /mnt/b goes
    // with /mnt/b2 and /mnt/c with /mnt/c2.
    EXPECT_EQ(mappings, 2u) << body;
    EXPECT_NE(body.find("<CloneVolumeName>clonevol</CloneVolumeName>"), std::string::npos);
}

TEST(DatasetHelpers, FindCommandEntityAndResourceTypeNames) {
    Record record;
    record.names(CMD_ELEMENT_LVOL, {"dg1/lv1"}).names(CMD_ELEMENT_LUN, {"s:/vol/v/l"});
    // Started at -2, a value the checks below never expect, so that a result which was not written
    // is noticed.
    int index = -2, kind = -2, type = -2;
    EXPECT_EQ(find_command_entity(record.get(), "dg1/lv1", &index, &kind, &type), 0);
    EXPECT_EQ(index, 0);
    // The search covers the different kinds of access point and reports where the name was found:
    // entry 0 of the logical volumes. Resource type 5 is the same number that host volumes have in
    // the member test.
    EXPECT_EQ(kind, CMD_ELEMENT_LVOL);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(find_command_entity(record.get(), "nothing", &index, &kind, &type), 6);
    // The call before had set this to 5, so -1 shows that a failed search overwrites the type
    // instead of leaving the old one.
    EXPECT_EQ(type, -1);
    for (auto [code, name] : {std::pair{0, "Device"}, std::pair{9, "File"},
                              std::pair{10, "Directory"}, std::pair{77, "Unknown type"}}) {
        // The caller owns the returned text and releases it with free. This holds for the unknown
        // code 77 as well, so that text must be allocated too and cannot be a literal.
        char* text = resource_type_name(code);
        EXPECT_STREQ(text, name);
        free(text);
    }
}

}  // namespace

namespace {

// The schema check every client test applies to what the client sent is not a formality.
TEST(ServiceSchemas, TellAValidRequestFromOneOutsideTheDescription) {
    // A full HTTP request up to the opening of the body, with the empty line that ends the
    // headers. The test puts different operations between head and tail, so the operation is all
    // that differs between the three checks.
    const std::string head =
        "POST / HTTP/1.1\r\nHost: localhost\r\n\r\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:d=\"http://localhost/Kelvane/Dataset/v_1.0\"><SOAP-ENV:Body>";
    const std::string tail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    EXPECT_TRUE(cstest::schemaProblems(head +
                                       "<d:KVDatasetCreate><d:DatasetName>ds1</d:DatasetName>"
                                       "</d:KVDatasetCreate>" +
                                       tail)
                    .empty());
    // The elements are the ones the create command sends, but the application name comes before
    // the dataset name. The check has to object to the order, not just to unknown names.
    EXPECT_FALSE(
        cstest::schemaProblems(head +
                               "<d:KVDatasetCreate><d:ApplicationName>a</d:ApplicationName>"
                               "<d:DatasetName>ds1</d:DatasetName></d:KVDatasetCreate>" +
                               tail)
            .empty());
    // An operation that the description does not have must be reported too, even though the XML
    // around it is well formed.
    EXPECT_FALSE(cstest::schemaProblems(head + "<d:KVDatasetBogus/>" + tail).empty());
}

}  // namespace
