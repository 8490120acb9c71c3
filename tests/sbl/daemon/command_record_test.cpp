// The command record built from the command-line request, and the command-type texts.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "sbl/core/command_info.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"
#include "tests/sbl/daemon/jobs_test_util.h"

namespace {

class CommandRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        jobtest::initLocks();
        dir = credtest::makeTempDir();
        ASSERT_TRUE(jobtest::loadConfig(dir));
        // The logs an earlier case left open go: this case's lines go to its own files.
        CrblCloseLogs();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

// A request as the client fills it: 17 element entries, every field set to a distinct value.
KVXCLI__KVXCommandInfo fullRequest() {
    KVXCLI__KVXCommandInfo r;
    r.version = (LONG64(7) << 32) | 27;  // only the low 32 bits are the layout version
    r.force = 1;
    r.quiet = 1;
    r.noprompt = 1;
    r.split = 1;
    r.onenode = 1;
    r.fstype = "ufs";
    r.password = "s3cret pw";
    r.cmd_line = "snap create -fs /mnt/a";
    r.vbbs = "vbsr";
    r.cwd = "/export/home";
    r.dgsize = 0x123456789ULL;
    r.targetid = 42;
    r.cmd_type = SNAP_CREATE;
    r.cmd_elements.resize(CMD_ELEMENT_MAXTYPE);
    for (auto& e : r.cmd_elements) e.count = 99;  // the entry's own count is not used
    r.cmd_elements[2].type = CMD_ELEMENT_FS;
    r.cmd_elements[2].names = {"/mnt/a", "/mnt/b"};
    return r;
}

// Serialises the request as the client sends it and reads it back as the daemon receives it.
KVXCLI__KVXCommandInfo overTheWire(const KVXCLI__KVXCommandInfo& sent, struct soap* soap) {
    std::stringstream wire;
    soap->os = &wire;
    EXPECT_EQ(SOAP_OK, soap_write_KVXCLI__KVXCommandInfo(soap, &sent));
    soap->os = nullptr;
    KVXCLI__KVXCommandInfo received;
    soap->is = &wire;
    EXPECT_EQ(SOAP_OK, soap_read_KVXCLI__KVXCommandInfo(soap, &received));
    soap->is = nullptr;
    return received;
}

TEST_F(CommandRecordTest, RequestBecomesRecordAcrossTheWire) {
    struct soap* soap = soap_new();
    KVXCLI__KVXCommandInfo request = overTheWire(fullRequest(), soap);
    command_info* info = nullptr;
    ASSERT_EQ(0, build_legacy_command_info(&request, &info, "root"));
    ASSERT_NE(nullptr, info);

    EXPECT_EQ(27u, info->version);
    EXPECT_EQ(stdout, info->output);
    EXPECT_EQ(stderr, info->errors);
    EXPECT_EQ(nullptr, info->input_func);
    EXPECT_EQ(1, info->force);
    EXPECT_EQ(0, info->full);
    EXPECT_EQ(1, info->quiet);
    EXPECT_EQ(1, info->noprompt);
    EXPECT_EQ(1, info->split);
    EXPECT_EQ(1, info->onenode);
    EXPECT_EQ(0x123456789ULL, info->dgsize);
    EXPECT_EQ(42u, info->targetid);
    EXPECT_EQ(0, info->pw_uid);
    EXPECT_EQ(0, info->pw_gid);
    EXPECT_STREQ("root", info->userid);
    EXPECT_STREQ("ufs", info->fstype);
    EXPECT_STREQ("s3cret pw", info->password);
    EXPECT_STREQ("snap create -fs /mnt/a", info->cmd_line);
    EXPECT_STREQ("vbsr", info->vbbs);
    EXPECT_STREQ("/export/home", info->cwd);
    // Empty request texts stay absent, not empty.
    EXPECT_EQ(nullptr, info->fsopts);
    EXPECT_EQ(nullptr, info->user);
    EXPECT_EQ(nullptr, info->mntopts);
    // Fields a command-line request never sets stay zero.
    EXPECT_EQ(0, info->result);
    EXPECT_EQ(0, info->dataset_context);
    EXPECT_EQ(nullptr, info->dn);
    EXPECT_EQ(nullptr, info->dataset_snapname);
    // Names only in the third entry: the third list holds them, the others are empty.
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) {
        const cmd_element& e = info->cmd_elements[i];
        EXPECT_EQ(0, e.ranges.count) << i;
        if (i == 2) continue;
        EXPECT_EQ(0, e.type) << i;
        EXPECT_EQ(0, e.count) << i;
        EXPECT_EQ(nullptr, e.names) << i;
    }
    const cmd_element& fs = info->cmd_elements[2];
    EXPECT_EQ(CMD_ELEMENT_FS, fs.type);
    ASSERT_EQ(2, fs.count);
    EXPECT_STREQ("/mnt/a", fs.names[0]);
    EXPECT_STREQ("/mnt/b", fs.names[1]);
    free_command_info(info);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

TEST_F(CommandRecordTest, ElementEntriesBeyondTheRecordAreIgnored) {
    KVXCLI__KVXCommandInfo request;
    request.cmd_elements.resize(CMD_ELEMENT_MAXTYPE + 3);
    for (auto& e : request.cmd_elements) {
        e.type = CMD_ELEMENT_LUN;
        e.names = {"f:/vol/v/l"};
    }
    command_info* info = nullptr;
    ASSERT_EQ(0, build_legacy_command_info(&request, &info, "root"));
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) EXPECT_EQ(1, info->cmd_elements[i].count);
    free_command_info(info);

    KVXCLI__KVXCommandInfo empty;
    empty.cmd_elements.resize(CMD_ELEMENT_MAXTYPE);
    ASSERT_EQ(0, build_legacy_command_info(&empty, &info, "root"));
    for (const cmd_element& e : info->cmd_elements) EXPECT_EQ(0, e.count);
    free_command_info(info);
}

TEST_F(CommandRecordTest, UnknownUserBuildsNothing) {
    KVXCLI__KVXCommandInfo request = fullRequest();
    command_info* info = reinterpret_cast<command_info*>(0x1);
    EXPECT_EQ(CRBL_ERROR_NOT_FOUND, build_legacy_command_info(&request, &info, "no-such-user-kv"));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(CRBL_ERROR_NOT_FOUND, build_legacy_command_info(&request, &info, ""));
    free_command_info(nullptr);  // accepted
}

// A config set carries its password as an option and on the command line (and may carry it as
// an element name): the trace of the record's build shows none of them.
TEST_F(CommandRecordTest, BuildTraceMasksThePassword) {
    KVXCLI__KVXCommandInfo request = fullRequest();
    request.password = "Pw-Traced9";
    request.cmd_line = "kelvane config set filer1 root Pw-Traced9";
    request.cmd_elements[3].names = {"root", "Pw-Traced9"};
    command_info* info = nullptr;
    ASSERT_EQ(0, build_legacy_command_info(&request, &info, "root"));
    EXPECT_STREQ(info->cmd_line, "kelvane config set filer1 root Pw-Traced9");  // record intact
    free_command_info(info);
    CrblCloseLogs();
    std::string trace = credtest::readFile(dir + "/daemon-trace.log");
    EXPECT_EQ(trace.find("Pw-Traced9"), std::string::npos) << trace;
    EXPECT_NE(trace.find("cmd_line kelvane config set filer1 root ********"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("cmelem val: ********"), std::string::npos) << trace;
}

// The record names the requester; the audit must carry those ids, not the (root) child's.
TEST_F(CommandRecordTest, RequesterIdsComeFromTheRecord) {
    command_info info{};
    char user[] = "kvuser";
    info.userid = user;
    info.pw_uid = 1001;
    info.pw_gid = 10;
    unsigned uid = 0, gid = 0;
    commandRequesterIds(SNAP_CREATE, &info, &uid, &gid);
    EXPECT_EQ(1001u, uid);
    EXPECT_EQ(10u, gid);
    // Type 99 carries an event id in pw_uid; records without a requester use the process's ids.
    commandRequesterIds(KVAPI_ADMIN_SEND_HOMECALL, &info, &uid, &gid);
    EXPECT_EQ(getuid(), uid);
    info.userid = nullptr;
    commandRequesterIds(SNAP_CREATE, &info, &uid, &gid);
    EXPECT_EQ(getuid(), uid);
    EXPECT_EQ(getgid(), gid);
    commandRequesterIds(SNAP_CREATE, nullptr, &uid, &gid);
    EXPECT_EQ(getuid(), uid);
}

TEST(CommandTypeNames, DisplayTable) {
    const struct {
        int type;
        const char* text;
    } cases[] = {
        {SNAP_SHOW, "snap show"},
        {CONFIG_AUTH_SET, "config set"},
        {KVAPI_DATASET_METADATA_SET, "datset metadata set"},
        {KVAPI_DATASET_PROTECTION_POLICY_GET, "dataset protection policy get"},
        {KVAPI_DATASET_PROTECTION_POLICY_SET, "dataset protection policy get"},
        {KVAPI_DATASET_MEMBER_ITER_NEXT, "dataset memeber iter next"},
        {CLI_DATASET_GET_POLICIES, "dataset get poilicies"},
        {KVAPI_CLONE_SPLIT_RESULT, "clone split result"},
        {CMD_TYPE_MAX, "???"},
        {CMD_UNKNOWN, "Unknown"},
        {-1, "Unknown"},
        {106, "Unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.text, getCommandTypeName(c.type)) << c.type;
    for (int type : {14, 15, 16, 17, 18, 21, 22, 23, 24, 28, 30, 31, 32, 35, 36, 78, 99})
        EXPECT_STREQ("Unknown", getCommandTypeName(type)) << type;
    int entries = 0;
    for (int type = 0; type <= CMD_TYPE_MAX; ++type)
        if (strcmp(getCommandTypeName(type), "Unknown") != 0 || type == 0) ++entries;
    EXPECT_EQ(89, entries);
    EXPECT_STREQ("KVAPI command dataset policy iter next",
                 getCommandLineText(KVAPI_DATASET_POLICY_ITER_NEXT));
    EXPECT_EQ(nullptr, getCommandLineText(KVAPI_DATASET_SNAP_RESTORE));
}

}  // namespace
