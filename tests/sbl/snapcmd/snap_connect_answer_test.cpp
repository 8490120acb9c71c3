// What a web-service snap connect answers when it fails: the response's message record carries
// the failure (its text, message number and a non-zero exit status), the way the dispatcher
// runs the command; a command-line connect has no record to fill.
#include <gtest/gtest.h>

#include <string>

#include "common/command_types.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

using snapcmd::Command;
using snapcmd::SnapCommandTest;

class ConnectAnswerTest : public SnapCommandTest {};

// A snapshot that is not there, asked by both web-service connect types.
TEST_F(ConnectAnswerTest, FailedWebServiceConnectFillsTheResponseMessage) {
    struct Case {
        const char* what;
        int type;
    };
    const Case cases[] = {
        {"snapshot connect", KVAPI_SNAPSHOT_CONNECT},
        {"dataset snap connect", KVAPI_DATASET_SNAP_CONNECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct soap* soap = soap_new();
        ASSERT_NE(soap, nullptr);
        auto* reply = soap_new__KVSnapshotV11__KVSnapshotConnectResponse(soap);
        response = reply;
        std::string text;
        int number = -1;
        int returnCode = 0;
        bool hasMessage = false;
        whileRunning = [&] {
            if (reply->Message == nullptr) return;
            hasMessage = true;
            text = reply->Message->text != nullptr ? reply->Message->text : "";
            number = reply->Message->messageNumber != nullptr ? *reply->Message->messageNumber : -1;
            returnCode = reply->Message->returnCode;
        };
        Command cmd;
        cmd.type = c.type;
        cmd.snapNames = {"sys1:/vol/vol1:ca_nosuch"};
        cmd.fileSystems = {"/mnt/ca_src", "-destfs", "/mnt/ca_dest"};
        const snapcmd::Outcome out = run(cmd);
        // A refused set-up leaves its objects held; the case's own look-ups start afresh.
        SblDataBank::removeAll();
        whileRunning = nullptr;
        response = nullptr;
        EXPECT_NE(out.status, 0) << out.numbers;
        ASSERT_TRUE(hasMessage) << out.numbers << " " << out.messages;
        EXPECT_FALSE(text.empty());
        EXPECT_NE(returnCode, 0) << text;
        // The record tells the report the dispatcher holds as the failure.
        EXPECT_NE(out.messages.find(text), std::string::npos) << text << " | " << out.messages;
        EXPECT_NE(out.numbers.find(std::to_string(number)), std::string::npos)
            << number << " | " << out.numbers;
        EXPECT_EQ(reply->SnapshotLocator, nullptr);
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
}

}  // namespace
