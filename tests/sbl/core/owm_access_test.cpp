// Access checks on the management server when none is configured or none can be reached (the
// cache holds nothing), the user name the server would be asked for, the record lists, and
// the removal of IP-migration entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "sbl/core/Operation.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblconfig.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/owm/OwmUtils.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using optest::TestOperation;

// The buffer starts zeroed and gethostname gets one byte less than its size, so the text stays
// terminated even when a long name is cut.
std::string hostName() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// Stands in for the OS assistant and answers the domain question from its domain member, while
// asked keeps the user it was last asked about. An empty domain answers CRBL_ERROR_NOT_FOUND,
// which is how a test plays a host without a user domain.
class DomainOs : public OsAssistantDouble {
  public:
    DomainOs() : OsAssistantDouble("solaris") {}
    int getNisUserDomain(const std::string& user, std::string& domain) override {
        asked = user;
        // The out parameter hides the member of the same name, so the member has to be reached
        // through this.
        domain = this->domain;
        return this->domain.empty() ? CRBL_ERROR_NOT_FOUND : 0;
    }
    std::string domain;
    std::string asked;
};

// Four adds leave three records: name and right compare without regard to case, and a difference
// in right or type alone makes a new record.
TEST(RbacResourceList, EqualRecordsAreKeptOnce) {
    RbacResourceList list;
    addUniqueRbacResource(list, {"fs1:/vol/vol1", "KV.Storage.Write", 3});
    addUniqueRbacResource(list, {"FS1:/VOL/vol1", "kv.storage.write", 3});  // same, other case
    addUniqueRbacResource(list, {"fs1:/vol/vol1", "KV.Storage.Write", 4});  // another type
    addUniqueRbacResource(list, {"fs1:/vol/vol1", "KV.Storage.Read", 3});   // another right
    ASSERT_EQ(list.size(), 3u);
    // The spelling that came first stays; the later upper-case duplicate does not replace it.
    EXPECT_EQ(list.front().name, "fs1:/vol/vol1");
    EXPECT_STREQ(rbacTypeName(4), "qtree");
    // A type without a name gives an empty string, not null, so the result can go straight into a
    // message.
    EXPECT_STREQ(rbacTypeName(11), "");
}

TEST(OwmClient, WithNoServerConfiguredNoClientIsKept) {
    std::string dir = credtest::makeTempDir();
    ASSERT_TRUE(optest::configure(credtest::credentialFiles(dir)));
    // The second round matters: had the first failed call left an instance behind, the next
    // getOWMRbac would return it instead of throwing again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            COWMRbac::getOWMRbac();
            ADD_FAILURE() << "a client without servers";
        } catch (const _tagKVXException& e) {
            EXPECT_EQ(e.code, 9);
            EXPECT_EQ(e.status, CRBL_ERROR_OWM_NOT_CONFIGURED);
        }
    }
    // getOWMRbac hands out no client here, so one is built directly and given just the user and
    // the cache switch that the lookup needs.
    COWMRbac client(false);
    client.userName = "dom\\kvuser";
    client.cacheEnabled = true;
    int cached = -1;
    // A record the cache does not hold returns 1 and leaves the out value alone; the -1 set above
    // would otherwise have changed.
    EXPECT_EQ(lookupCache(&client, {"fs1", "KV.Config.Read", 1}, cached), 1);
    EXPECT_EQ(cached, -1);
}

// Gives each test the "owm" method, one management server and a cache without records. Tests call
// configure again to switch the cache setting, so it must work repeatedly within one test.
class OwmChecks : public ::testing::Test {
  protected:
    void SetUp() override { configure("on"); }
    // owm9 is configured but cannot be reached: its name does not resolve.
    void configure(const char* cache) {
        // The directory is made on the first call only; later calls reuse it and so keep the same
        // credential files.
        if (dir.empty()) dir = credtest::makeTempDir();
        credtest::Settings settings = credtest::credentialFiles(dir);
        settings.insert(settings.end(), {{"rbac-method", "owm"},
                                         {"rbac-cache", cache},
                                         {"rbac-cache-timeout", "2"},
                                         {"use-https-to-management-server", "off"}});
        ASSERT_TRUE(optest::configure(settings));
        // The server comes from the credential store of type 1, whose path is among the settings.
        // The entry can therefore be stored only after the configuration is loaded.
        ASSERT_EQ(access_set("owm9", "admin", "pw", 1), 0);
    }
    std::string dir;
    // Built together with the fixture, and so before SetUp loads the configuration.
    TestOperation op{CONFIG_LIST};
};

// Every record gets its own message, in list order, while the call returns one status for the
// whole list. The type picks the noun: 3 reads "volume" and 8 reads "dataset".
TEST_F(OwmChecks, TheCacheAnswersEveryRecordItHasNoRecordOf) {
    std::list<std::string> messages;
    RbacResourceList records{{"fs1:/vol/vol1", "KV.Storage.Read", 3},
                             {"ds1", "KV.Dataset.Write", 8}};
    EXPECT_EQ(op.lookupRbacCache("dom\\kvuser", records, messages), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(messages, (std::list<std::string>{
                            "Could not check KV.Storage.Read access on volume fs1:/vol/vol1 for "
                            "user dom\\kvuser from RBAC cache, reason: No record exists in cache\n",
                            "Could not check KV.Dataset.Write access on dataset ds1 for user "
                            "dom\\kvuser from RBAC cache, reason: No record exists in cache\n"}));
}

// With the cache on, an unreachable server leads to a cache lookup, and a missing record there
// means denied. With it off, the failed connection itself is the result, under a different status
// and report number.
TEST_F(OwmChecks, UnreachableServersEndInTheCacheOrInAReport) {
    // Records of type 8 name no storage system, so nothing is asked of one.
    struct Case {
        const char* cache;
        int expected;
        const char* report;
    } cases[] = {
        {"on", CRBL_ERROR_OWM_ACCESS_DENIED,
         "2332:Could not check KV.Dataset.Read access on dataset ds1 for user {user} from RBAC "
         "cache, reason: No record exists in cache\nCould not check KV.Dataset.Read access on "
         "dataset ds2 for user {user} from RBAC cache, reason: No record exists in cache\n|"},
        {"off", CRBL_OWM_EXCEPTION, "2333:Unable to connect to the OWM owm9, reason: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cache);
        // SetUp has already loaded "on", so each case loads its own setting before the operation
        // is built.
        configure(c.cache);
        TestOperation check(CONFIG_LIST);
        // The caller must not be uid 0, since root passes without any check.
        check.setCaller(1001, "kvuser");
        check.reportError("Operation", "???", 1, 3, 1, "earlier");
        // Listed out of order and twice: the report shows each text once, sorted.
        RbacResourceList records{{"ds2", "KV.Dataset.Read", 8}, {"ds1", "KV.Dataset.Read", 8}};
        EXPECT_EQ(check.checkRbac(records), c.expected);
        std::string expected = c.report;
        // Each turn replaces one six-character placeholder, and the loop ends because the
        // replacement never contains "{user}". The "on" report needs two turns, the "off" report
        // none.
        for (size_t at; (at = expected.find("{user}")) != std::string::npos;)
            expected.replace(at, 6, hostName() + "\\kvuser");
        // The exception deletes the reports the operation had.
        EXPECT_EQ(optest::messages(check.errorReports).substr(0, expected.size()), expected);
    }
}

TEST_F(OwmChecks, AnEmptyListOfObjectsFindsNothingToRefuseInTheCache) {
    // No server can be reached, so the cache answers: a list without objects has no record
    // to refuse. (With a server the client refuses the empty list: tests/sbl/owm.)
    configure("on");
    op.setCaller(1001, "kvuser");
    EXPECT_EQ(op.checkRbacForSoftPointers("KV.Storage.Read", 3, {}), 0);
    EXPECT_TRUE(op.errorReports.empty());
}

// The server is unreachable and the cache empty, so a real check would end in a refusal. A result
// of 0 therefore shows that no check took place.
TEST_F(OwmChecks, RootAndOtherMethodsAreNeverAsked) {
    op.setCaller(0, "root");
    EXPECT_EQ(op.checkRbacAllFilers("KV.Config.Read"), 0);
    ASSERT_TRUE(optest::configure({{"rbac-method", "native"}}));
    TestOperation other(CONFIG_LIST);
    // This caller is not root, so the 0 below comes from the "native" method and not from the uid.
    other.setCaller(1001, "kvuser");
    EXPECT_EQ(other.checkRbacAllFilers("KV.Config.Read"), 0);
    RbacResourceList records{{"ds1", "KV.Dataset.Read", 8}};
    EXPECT_EQ(other.checkRbac(records), 0);
    EXPECT_TRUE(other.errorReports.empty());
}

// The full name is domain, backslash, user. Without a domain the host name takes its place, and
// the call still succeeds.
TEST_F(OwmChecks, TheUserIsNamedByItsDomainOrElseByTheHost) {
    assttest::Doubles doubles;
    DomainOs* os = doubles.reg<OsAssistant, DomainOs>();
    struct Case {
        const char* domain;
        std::string full;
    } cases[] = {{"corp.example", "corp.example\\kvuser"}, {"", hostName() + "\\kvuser"}};
    for (const Case& c : cases) {
        os->domain = c.domain;
        std::string full;
        EXPECT_EQ(determineUserName("kvuser", full), 0);
        EXPECT_EQ(full, c.full);
        // The bare user name is asked for in both cases, so the host name is used only after the
        // domain question was answered.
        EXPECT_EQ(os->asked, "kvuser");
    }
}

// Provides a directory and a path in it but creates no file: each test decides whether one exists.
class MigrationFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = credtest::makeTempDir();
        ASSERT_FALSE(dir.empty());
        path = dir + "/migrate";
    }
    std::string dir, path;
};

// Only a complete first word matches: "new" does not remove "new1". The empty line in the last
// case makes the whole call fail with the file untouched, although an earlier line matched.
TEST_F(MigrationFile, EntriesGoByTheirFirstWordAndNothingElseChanges) {
    const std::string longOld(150, 'x');
    struct Case {
        const char* what;
        std::string before;
        const char* name;
        int expected;
        std::string after;
    } cases[] = {
        {"one of several", "new1 old1\nnew2 old2\n", "new2", 0, "new1 old1\n"},
        {"every line of the name", "new1 a\nnew2 b\nnew1 c\n", "new1", 0, "new2 b\n"},
        {"no line of the name", "new1 old1\n", "new", CRBL_ERROR_NOT_FOUND, "new1 old1\n"},
        {"the second word does not count", "new1 old1\n", "old1", CRBL_ERROR_NOT_FOUND,
         "new1 old1\n"},
        {"a long line stays one line", "new1 " + longOld + "\nnew2 " + longOld + "\n", "new1", 0,
         "new2 " + longOld + "\n"},
        {"a last line without its line break", "new1 old1\nnew2 old2", "new1", 0, "new2 old2"},
        {"a line without a word", "new1 old1\n\nnew2 old2\n", "new1", CRBL_ERROR_FILE_ERROR,
         "new1 old1\n\nnew2 old2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        credtest::writeFile(path, c.before);
        // chmod is not subject to the umask, so the file has exactly 0640 before the call, and the
        // check below shows that the mode survives a rewrite.
        chmod(path.c_str(), 0640);
        EXPECT_EQ(configIpMigrateDelete(c.name, path.c_str()), c.expected);
        EXPECT_EQ(credtest::readFile(path), c.after);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    // No temporary file is left beside it.
    EXPECT_EQ(system(("test \"$(ls -A " + dir + ")\" = migrate").c_str()), 0);
}

TEST_F(MigrationFile, AMissingFileIsAFileError) {
    EXPECT_EQ(configIpMigrateDelete("new1", path.c_str()), CRBL_ERROR_FILE_ERROR);
    // The failed removal must not create the file either.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
