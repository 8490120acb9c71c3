// The credential commands against simulated storage systems, a management server and cluster
// admin servers: what config set stores (and what a refused target, login, interface or right
// leaves untouched), what config delete removes and says, the rights asked (never of root),
// and config access show.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/ConfigAccessOperation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/virt/guest_double.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::started;

// The host: one address from which the servers named in `reachable` answer a ping, and a
// virtual guest when `virtualGuest` is set.
class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        // Without an address both lists stay empty and the call still succeeds; a caller sees this
        // from the lists, not from the status.
        if (hasAddress) {
            addresses.push_back("127.0.0.1");
            interfaces.push_back("lo0");
        }
        return 0;
    }
    int ping(const std::string&, const std::string& dest, bool& alive, std::string&) override {
        // Every destination answers unless it is listed in `unreachable`. The call itself returns
        // 0 in both cases, so the answer is only in `alive`.
        alive = unreachable.count(dest) == 0;
        return 0;
    }
    int getVirtualEnvironment(bool& isVirtual, std::string& type, std::string&, std::string&,
                              std::string&, std::string&) override {
        isVirtual = virtualGuest;
        type = virtualGuest ? "VMware" : "";
        return 0;
    }
    bool hasAddress = true;
    bool virtualGuest = false;
    std::set<std::string> unreachable;
};

// A guest client whose server answers GetVersion only when `answers` names it.
class Guest : public GuestDouble {
  public:
    // Takes the server from the stored entry, not from an argument. A command therefore has to
    // store or remove the entry before it calls this, and `server` then shows what the last reload
    // found: empty when there is no entry. The name is allocated by get_vifserver and freed here.
    int setVIAdmn() override {
        char* name = nullptr;
        server = get_vifserver(&name) == 0 && name != nullptr ? name : "";
        free(name);
        ++reloads;
        return 0;
    }
    int GetVersion(std::string& major, std::string&, std::string&) override {
        major = "1";
        // Depends on the server picked up at the last reload, so a new server is judged only after
        // its entry has been stored and reloaded.
        return answers.count(server) ? 0 : CRBL_ERROR_NOT_SUPPORTED;
    }
    std::string server;
    std::set<std::string> answers;
    int reloads = 0;
};

class ConfigOp : public ConfigAccessOperation {
  public:
    explicit ConfigOp(int type) : ConfigAccessOperation(type) {}
    ~ConfigOp() override {
        // Runs for operations whose init was refused as well. After a successful command run() has
        // already called deinit, so a second call must do no harm.
        Operation::deinit();
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    // Sets the caller directly in place of taking it from a request. The tests use uid 0 for root,
    // whose rights are not asked, and 1234 for others.
    void setCaller(int callerUid, const std::string& name) {
        uid = callerUid;
        gid = callerUid;
        userName = name;
    }
};

// One command record: the names, the user and password, and the form's flags.
struct Record {
    command_info info{};
    std::vector<std::string> names;
    std::vector<char*> pointers;
    std::string user, password;

    Record(std::vector<std::string> given, std::string u = "", std::string p = "")
        : names(std::move(given)), user(std::move(u)), password(std::move(p)) {
        link();
    }
    // A plain member copy would leave `info` pointing at the strings of the other record, which
    // may be gone by the time the command runs. Calling link again redirects the pointers to this
    // object's own copies while the flags in `info` are kept.
    Record(const Record& other)
        : info(other.info), names(other.names), user(other.user), password(other.password) {
        link();
    }
    // Assignment would need the same relinking, so it is ruled out; the copy constructor is the
    // one way to duplicate a record.
    Record& operator=(const Record&) = delete;

  private:
    // The record's texts point into this object's own strings.
    void link() {
        // The pointers stay valid only while `names`, `user` and `password` are left unchanged;
        // code that alters them later would have to link again.
        pointers.clear();
        for (auto& n : names) pointers.push_back(n.data());
        info.cmd_elements[CMD_ELEMENT_FILER].count = static_cast<int32_t>(names.size());
        info.cmd_elements[CMD_ELEMENT_FILER].names = pointers.empty() ? nullptr : pointers.data();
        // An empty text becomes a null pointer, so a record built from names alone carries no user
        // or password, as the delete commands here use it.
        info.user = user.empty() ? nullptr : user.data();
        info.password = password.empty() ? nullptr : password.data();
    }
};

// What one command did: its status, its reports ("number:text|"), its output.
struct Outcome {
    int status = 0;
    std::string reports;
    std::string output;
    std::vector<int> numbers;
};

std::string entry(const std::string& name, int kind) {
    char* user = nullptr;
    char* password = nullptr;
    if (get_userpass(name.c_str(), &user, &password, kind) != 0) return "<none>";
    std::string text = std::string(user ? user : "") + " " + (password ? password : "");
    free(user);
    free(password);
    return text;
}

class ConfigAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        configure({});
        os = doubles.reg<OsAssistant, HostOs>();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp has skipped the test, and then there is no
        // configuration to undo.
        if (!started().error.empty()) return;
        // One test points this static member at a guest object on its own stack, which no longer
        // exists at this point; it has to be cleared before another operation looks at it.
        Operation::m_VIntf = nullptr;
        Operation::m_isVirtual = false;
        SblDataBank::removeAll();
        // The name is released with free, so a test that sets it has to allocate it with strdup or
        // malloc.
        free(g_localHostName);
        g_localHostName = nullptr;
        config_deinit();
    }
    // Starts from empty credential files and an empty data bank. Whatever a test stored before
    // this call is gone, which is why several tests store their entries again after it. The given
    // settings follow the default one.
    void configure(const credtest::Settings& settings) {
        credtest::Settings all = {{"warn-on-config-duplicate", "off"}};
        all.insert(all.end(), settings.begin(), settings.end());
        ASSERT_TRUE(started().world.configure(all));
        storagetest::forgetCredentials();
        unlink(config_get_string("vif-password-file"));
        SblDataBank::removeAll();
    }
    // Runs one command to its end as the dispatcher does, as the given caller.
    Outcome run(int type, Record& record, const std::string& caller = "root") {
        optest::TestJob job(caller.c_str(), type);
        ConfigOp op(type);
        op.setJob(job.job);
        op.setCaller(caller == "root" ? 0 : 1234, caller);
        Outcome out;
        // The command itself runs only if init accepts it, and deinit is paired with a successful
        // init.
        out.status = op.init(type, &record.info);
        if (out.status == 0) {
            out.status = type == CONFIG_ACCESS_SHOW ? op.accessShow()
                                                    : op.configAuthenticate(type, &record.info);
            op.deinit();
        }
        // Read after deinit, so anything reported while closing down is included.
        out.reports = optest::messages(op.errorReports);
        for (const ErrorReport* r : op.errorReports) out.numbers.push_back(r->getMessageNumber());
        out.output = job.output();
        return out;
    }
    Outcome set(Record record, const std::string& caller = "root") {
        return run(CONFIG_AUTH_SET, record, caller);
    }
    Outcome del(Record record, const std::string& caller = "root") {
        return run(CONFIG_AUTH_DEL, record, caller);
    }
    // Counts the calls of one kind that a simulated system has received so far. Comparing the
    // count before and after a command shows whether it contacted the system.
    int sent(const char* address, const char* call, int port = 80) {
        return started().world.calls(address, call, port);
    }

    assttest::Doubles doubles;
    HostOs* os = nullptr;
};

// Takes the flag as a pointer to member, so one helper serves every form of the command. The
// record comes in and goes out by value, and the copy constructor relinks its pointers.
Record flagged(Record r, int command_info::*flag, int value = 1) {
    r.info.*flag = value;
    return r;
}

TEST_F(ConfigAccess, InitTakesTheFirstNameAndRefusesCommandsWithoutOne) {
    // With two names given, only the first becomes the filer name. A caller other than root is
    // refused under the "native" method and admitted under "owm", where rights are asked later. A
    // command type that does not belong here is refused even for root, and a refusal leaves the
    // filer name empty.
    struct Case {
        int type;
        std::vector<std::string> names;
        const char* caller;
        const char* method;
        int status;
        std::string filerName;
    } cases[] = {
        {CONFIG_AUTH_SET, {}, "root", "native", CRBL_ERROR_INVALID_CMD, ""},
        {CONFIG_AUTH_DEL, {}, "root", "native", CRBL_ERROR_INVALID_CMD, ""},
        {CONFIG_ACCESS_SHOW, {}, "root", "native", CRBL_ERROR_INVALID_CMD, ""},
        {CONFIG_ACCESS_SHOW, {"fs1", "cm1"}, "root", "native", 0, "fs1"},
        {CONFIG_AUTH_SET, {"fs1"}, "kvuser", "native", CRBL_ERROR_NO_PERMISSION, ""},
        {CONFIG_AUTH_SET, {"fs1"}, "kvuser", "owm", 0, "fs1"},
        {SNAP_CREATE, {"fs1"}, "root", "native", CRBL_ERROR_NOT_SUPPORTED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.caller + " " + c.method);
        configure({{"rbac-method", c.method}});
        Record record(c.names);
        ConfigOp op(c.type);
        op.setCaller(std::string(c.caller) == "root" ? 0 : 1234, c.caller);
        EXPECT_EQ(op.init(c.type, &record.info), c.status);
        EXPECT_EQ(op.getFilerName(), c.filerName);
        // Every refusal says why.
        EXPECT_EQ(c.status != 0, !op.errorReports.empty()) << optest::messages(op.errorReports);
    }
}

TEST_F(ConfigAccess, AStorageSystemIsStoredOnlyWithCredentialsItAccepts) {
    EXPECT_EQ(set({{"fs1"}, "root", "simpw"}).status, 0);
    EXPECT_EQ(entry("fs1", 0), "root simpw");
    // The system is known to the process now; a refused password is still refused and the
    // stored one stays.
    Outcome refused = set({{"fs1"}, "root", "wrong"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.reports, "");
    EXPECT_EQ(entry("fs1", 0), "root simpw");
    EXPECT_NE(set({{"fs21"}, "root", "nope"}).status, 0);
    EXPECT_EQ(entry("fs21", 0), "<none>");
    // With several names the command ends with the last failure, the good ones stored.
    Outcome mixed = set({{"fs21", "bad1", "cm1"}, "root", "simpw"});
    // The name that fails stands first and the last one succeeds, so a status that simply kept the
    // latest result would be 0 here.
    EXPECT_NE(mixed.status, 0);
    EXPECT_EQ(entry("fs21", 0), "<none>");
    EXPECT_EQ(entry("bad1", 0), "root simpw");
    EXPECT_EQ(entry("cm1", 0), "root simpw");
}

TEST_F(ConfigAccess, ARefusedRightPutsTheEarlierEntryBack) {
    configure({{"rbac-method", "owm"}});
    // A management server that cannot be reached: the cache holds no grant, so it refuses.
    ASSERT_EQ(access_set("owm9", "admin", "pw", 1), 0);
    // Stored directly, without a login, so the old entry need not be one the system accepts. It
    // only has to differ from the new one.
    ASSERT_EQ(access_set("fs1", "olduser", "oldpw", 0), 0);
    // The system accepts root with this password, as the earlier test shows, so the refusal can
    // only come from the missing right. Afterwards fs1 has its old entry again, and cm1, which had
    // none, still has none.
    Outcome refused = set({{"fs1", "cm1"}, "root", "simpw"}, "kvuser");
    EXPECT_EQ(refused.status, CRBL_ERROR_OWM_ACCESS_DENIED) << refused.reports;
    EXPECT_EQ(entry("fs1", 0), "olduser oldpw");
    EXPECT_EQ(entry("cm1", 0), "<none>");
    // Root is not asked.
    EXPECT_EQ(set({{"fs1"}, "root", "simpw"}).status, 0);
    EXPECT_EQ(entry("fs1", 0), "root simpw");
}

// Management paths on both dialects: dp1 (classic) and dp2 (clustered) each have a second
// interface for data.
TEST_F(ConfigAccess, AManagementPathStoresOnlyADataInterfaceTheSystemHas) {
    struct Dialect {
        const char* system;
        const char* mgmt;
        const char* data;
        const char* dataName;
    } dialects[] = {{"dp1", "127.0.0.61", "127.0.0.62", "dp1-data"},
                    {"dp2", "127.0.0.63", "127.0.0.64", "dp2-data"}};
    for (const Dialect& d : dialects) {
        SCOPED_TRACE(d.system);
        configure({{"validate-datapath", "on"}});
        // The path is kept under its own key, apart from the login. The user field holds the
        // management address and the password field the data addresses, separated by "|".
        const std::string key = std::string("__KVX__") + d.system;
        auto pair = [&](const std::string& data) {
            return flagged(Record({d.system, data}), &command_info::mgmtpath);
        };

        // configure has just removed the stored login, and the data interface cannot be checked
        // without one. The message is therefore about the credentials, although the interface
        // itself is right.
        Outcome noCredentials = set(pair(d.data));
        EXPECT_EQ(noCredentials.status, CRBL_ERROR_INVALID_CMD);
        EXPECT_EQ(noCredentials.numbers, std::vector<int>{2895});
        ASSERT_EQ(access_set(d.system, "root", "simpw", 0), 0);

        Outcome foreign = set(pair("127.0.0.99"));
        EXPECT_EQ(foreign.status, CRBL_ERROR_INVALID_CMD);
        EXPECT_EQ(foreign.reports, std::string("9722:") + d.mgmt +
                                       " does not have the data interface 127.0.0.99.Please "
                                       "provide an proper data interface\n|");
        EXPECT_EQ(entry(key, 1), "<none>");

        // By name or address, the address is stored once.
        EXPECT_EQ(set(pair(d.dataName)).status, 0);
        EXPECT_EQ(entry(key, 1), std::string(d.mgmt) + " " + d.data);
        EXPECT_EQ(set(pair(d.data)).status, 0);
        EXPECT_EQ(entry(key, 1), std::string(d.mgmt) + " " + d.data);

        // Unchecked, another address is appended.
        configure({{"validate-datapath", "off"}});
        ASSERT_EQ(access_set(d.system, "root", "simpw", 0), 0);
        // The second configure removed the path along with the login, so both are put back before
        // the append is tested.
        ASSERT_EQ(access_set(key.c_str(), d.mgmt, d.data, 1), 0);
        EXPECT_EQ(set(pair("10.0.0.7")).status, 0);
        EXPECT_EQ(entry(key, 1), std::string(d.mgmt) + " " + d.data + "|10.0.0.7");
    }
}

TEST_F(ConfigAccess, PairFormsTakeTheirNamesTwoByTwo) {
    Outcome byName =
        set(flagged(Record({"old1", "fs1", "old2", "cm1"}), &command_info::migratepath, 2));
    EXPECT_EQ(byName.status, 0);
    // In each pair the first name forms the key and the second goes into the user field. The
    // flag's value selects the form: 2 gives the SYS key with "SystemName", 4 the INT key with
    // "InterfaceName".
    EXPECT_EQ(entry("__MIGPATH__SYS__old1", 1), "fs1 SystemName");
    EXPECT_EQ(entry("__MIGPATH__SYS__old2", 1), "cm1 SystemName");
    EXPECT_EQ(set(flagged(Record({"10.1.1.1", "10.1.1.2"}), &command_info::migratepath, 4)).status,
              0);
    EXPECT_EQ(entry("__MIGPATH__INT__10.1.1.1", 1), "10.1.1.2 InterfaceName");

    // A last name without its partner: nothing of the command is stored.
    for (int command_info::*flag : {&command_info::migratepath, &command_info::mgmtpath}) {
        // old3 and fs1 make a complete pair, yet nothing is stored for them. The number of names
        // must be checked before the first entry is written, or half of the command would take
        // effect.
        Outcome odd = set(flagged(Record({"old3", "fs1", "old4"}), flag, 2));
        EXPECT_EQ(odd.status, CRBL_ERROR_INVALID_CMD);
        EXPECT_EQ(odd.numbers, std::vector<int>{2366});
        EXPECT_NE(odd.reports.find("old4"), std::string::npos) << odd.reports;
        EXPECT_EQ(entry("__MIGPATH__SYS__old3", 1), "<none>");
    }

    // Deleting takes single names, not pairs: the first name of the pair is enough.
    Outcome deleted = del(flagged(Record({"old1"}), &command_info::migratepath, 2));
    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(deleted.output, "Deleted configuration for appliance: old1 \n");
    EXPECT_EQ(entry("__MIGPATH__SYS__old1", 1), "<none>");
    // old1 was deleted just before, so the command stops there and leaves old2, which does have an
    // entry. Deleting management paths behaves differently and carries on past a missing name.
    Outcome missing = del(flagged(Record({"old1", "old2"}), &command_info::migratepath, 2));
    EXPECT_EQ(missing.status, CRBL_ERROR_PW_FILE_NO_ENTRY);
    EXPECT_EQ(missing.numbers, std::vector<int>{9202});
    EXPECT_EQ(entry("__MIGPATH__SYS__old2", 1), "cm1 SystemName");
}

TEST_F(ConfigAccess, AManagementServerIsStoredWhenItTakesTheLogin) {
    struct Case {
        const char* what;
        credtest::Settings settings;
        const char* password;
        bool reachable;
        int status;
        std::vector<int> messages;
        std::string reportText;
    } cases[] = {
        {"HTTP", {{"use-https-to-management-server", "off"}}, "owmpw", true, 0, {}, ""},
        {"HTTPS", {{"use-https-to-management-server", "on"}}, "owmpw", true, 0, {}, ""},
        {"refused login",
         {{"use-https-to-management-server", "off"}},
         "wrong",
         true,
         CRBL_ERROR_OWM_CONNECTION,
         {2364},
         "Unable to contact OWM: owm1, please change user name and/or password."},
        {"nothing on the port",
         {{"use-https-to-management-server", "off"}, {"management-server-http-port", "8099"}},
         "owmpw",
         true,
         CRBL_ERROR_OWM_CONNECTION,
         {2365},
         "Unable to connect to OWM: owm1 via port: 8099"},
        {"no answer to the ping",
         {{"use-https-to-management-server", "off"}},
         "owmpw",
         false,
         CRBL_ERROR_OWM_CONNECTION,
         {2362},
         "OWM owm1 is not reachable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also clears the stored credentials, so an entry left by an earlier case cannot pass for
        // a success of this one.
        configure(c.settings);
        os->unreachable.clear();
        if (!c.reachable) os->unreachable.insert("owm1");
        Outcome out = set(flagged(Record({"owm1"}, "owmadmin", c.password), &command_info::owm));
        EXPECT_EQ(out.status, c.status) << out.reports;
        // Comparing the whole list means that a failure gives exactly one message: 2362 when the
        // ping is not answered, 2365 when nothing listens on the port, 2364 when the login is
        // refused. A success gives none.
        EXPECT_EQ(out.numbers, c.messages);
        if (!c.reportText.empty()) {
            EXPECT_EQ(out.reports, std::to_string(c.messages[0]) + ":" + c.reportText + "|");
        }
        EXPECT_EQ(entry("owm1", 1),
                  c.status == 0 ? std::string("owmadmin ") + c.password : "<none>");
        // No trace of the password in what the user sees.
        EXPECT_EQ(out.reports.find(c.password), std::string::npos);
    }
}

TEST_F(ConfigAccess, AClusterAdminServerIsReachedAsTheStorageSystemsAre) {
    // cs2 speaks HTTPS only: the admin login goes where the storage systems' logins go.
    struct Case {
        const char* what;
        const char* server;
        const char* https;
        const char* password;
        int status;
        std::vector<int> messages;
    } cases[] = {
        {"by name over HTTP", "cs1", "off", "cspw", 0, {}},
        {"by address", "127.0.0.66", "off", "cspw", 0, {}},
        {"over HTTPS", "cs2", "on", "cspw", 0, {}},
        {"HTTPS only, HTTP configured",
         "cs2",
         "off",
         "cspw",
         CRBL_ERROR_CSERVER_CONNECTION,
         {9207, 9208}},
        {"refused login", "cs1", "off", "wrong", CRBL_ERROR_CSERVER_CONNECTION, {9206, 9208}},
        {"a storage system", "fs1", "off", "simpw", CRBL_ERROR_CSERVER_CONNECTION, {9207, 9208}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure({{"use-https-to-storage-system", c.https}});
        // fs1 gets a login it would accept as a storage system. The refusal then shows that it is
        // the wrong kind of server, not that the password is wrong.
        const std::string user = std::string(c.server) == "fs1" ? "root" : "csadmin";
        Outcome out = set(flagged(Record({c.server}, user, c.password), &command_info::cserver));
        EXPECT_EQ(out.status, c.status) << out.reports;
        // The first number gives the cause, 9206 for a refused login and 9207 for the other
        // failures, and 9208 follows in every failed case.
        EXPECT_EQ(out.numbers, c.messages) << out.reports;
        EXPECT_EQ(entry(std::string("__CSERVER__") + c.server, 1),
                  c.status == 0 ? user + " " + c.password : "<none>");
    }
}

TEST_F(ConfigAccess, ServerFormsAskTheWriteRightOfOthersThanRootBeforeAnything) {
    configure({{"rbac-method", "owm"}, {"use-https-to-storage-system", "off"}});
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    const int before = sent("127.0.0.66", "holmrack-get-iter");
    struct Case {
        const char* what;
        Record record;
    } cases[] = {
        {"cserver", flagged(Record({"cs1"}, "csadmin", "cspw"), &command_info::cserver)},
        {"viadmin", flagged(Record({"vif1"}, "viuser", "vipw"), &command_info::viadmin)},
        {"owm", flagged(Record({"owm1"}, "owmadmin", "owmpw"), &command_info::owm)},
        {"migratepath", flagged(Record({"a", "b"}), &command_info::migratepath, 2)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = set(c.record, "kvuser");
        EXPECT_NE(out.status, 0);
        EXPECT_NE(out.reports, "");
    }
    EXPECT_EQ(sent("127.0.0.66", "holmrack-get-iter"), before);
    EXPECT_EQ(entry("__CSERVER__cs1", 1), "<none>");
    EXPECT_EQ(entry("owm1", 1), "<none>");
    EXPECT_EQ(entry("__MIGPATH__SYS__a", 1), "<none>");
    // Root is not asked.
    EXPECT_EQ(set(flagged(Record({"cs1"}, "csadmin", "cspw"), &command_info::cserver)).status, 0)
        << "root";
}

TEST_F(ConfigAccess, TheVirtualInterfaceServerIsReplacedOnlyByOneThatAnswers) {
    Guest guest;
    guest.answers = {"vif1"};
    Operation::m_VIntf = &guest;

    // The host is not a virtual guest yet, so the command is refused with 3014 although vif1 would
    // answer.
    Outcome physical = set(flagged(Record({"vif1"}, "viuser", "vipw"), &command_info::viadmin));
    EXPECT_EQ(physical.status, CRBL_ERROR_VIF_CONNECTION);
    EXPECT_EQ(physical.numbers, std::vector<int>{3014});

    os->virtualGuest = true;
    EXPECT_EQ(set(flagged(Record({"vif1"}, "viuser", "vipw"), &command_info::viadmin)).status, 0);
    EXPECT_EQ(entry("vif1", 2), "viuser vipw");
    // The guest reads its server from the stored entry, so this shows that the entry was written
    // and then reloaded.
    EXPECT_EQ(guest.server, "vif1");

    Outcome silent = set(flagged(Record({"vif2"}, "other", "pw2"), &command_info::viadmin));
    EXPECT_EQ(silent.status, CRBL_ERROR_VIF_CONNECTION);
    EXPECT_EQ(silent.numbers, std::vector<int>{3013});
    EXPECT_EQ(entry("vif1", 2), "viuser vipw");
    EXPECT_EQ(entry("vif2", 2), "<none>");
    // vif2 had to be stored for the attempt, as the guest knows no other way to its server. Seeing
    // vif1 here shows that the old entry was put back and that the guest was reloaded afterwards.
    EXPECT_EQ(guest.server, "vif1");

    // Deleting it asks the delete right of others than root first.
    configure({{"rbac-method", "owm"}});
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("vif1", "viuser", "vipw", 2), 0);
    EXPECT_NE(del(Record({"vif1"}), "kvuser").status, 0);
    EXPECT_EQ(entry("vif1", 2), "viuser vipw");
    Outcome deleted = del(Record({"vif1"}));
    EXPECT_EQ(deleted.status, 0) << deleted.reports;
    EXPECT_EQ(deleted.output, "Deleted configuration for appliance: vif1 \n");
    EXPECT_EQ(entry("vif1", 2), "<none>");
    // Deleting the entry also reloads the guest, which otherwise would go on using the removed
    // server.
    EXPECT_EQ(guest.server, "");
}

TEST_F(ConfigAccess, DeleteSaysWhatWentAndStopsAtTheReservedEntry) {
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("bad1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("KVX_DAEMON", "kvx", "secret", 1), 0);
    // The names are handled in order and the reserved one is noticed only when its turn comes. fs1
    // before it is already deleted, and cm1 after it is left alone.
    Outcome reserved = del(Record({"fs1", "KVX_DAEMON", "cm1"}));
    EXPECT_EQ(reserved.status, CRBL_ERROR_INVALID_CMD);
    EXPECT_EQ(reserved.reports, "2360:Unable to delete reserved config entry KVX_DAEMON|");
    EXPECT_EQ(reserved.output, "Deleted configuration for appliance: fs1 \n");
    EXPECT_EQ(entry("fs1", 0), "<none>");
    EXPECT_EQ(entry("cm1", 0), "root simpw");
    EXPECT_EQ(entry("KVX_DAEMON", 1), "kvx secret");

    // A system with a data path stays until the path goes.
    ASSERT_EQ(access_set("__KVX__bad1", "127.0.0.3", "127.0.0.3", 1), 0);
    Outcome withPath = del(Record({"bad1"}));
    EXPECT_EQ(withPath.status, CRBL_ERROR_DATAPATH_AVAIL);
    EXPECT_EQ(withPath.numbers, std::vector<int>{1});
    EXPECT_EQ(entry("bad1", 0), "root simpw");

    // Management paths: one report names those without an entry, each followed by a tab.
    Outcome paths = del(flagged(Record({"nope1", "bad1", "nope2"}), &command_info::mgmtpath));
    EXPECT_EQ(paths.status, CRBL_ERROR_PW_FILE_NO_ENTRY);
    EXPECT_EQ(paths.reports, "2894:Invalid management path(s): nope1\tnope2\t|");
    EXPECT_EQ(paths.output, "Deleted configuration for appliance: bad1 \n");
    EXPECT_EQ(entry("__KVX__bad1", 1), "<none>");
    // The same delete that was refused above succeeds now that the data path is gone.
    EXPECT_EQ(del(Record({"bad1"})).status, 0);
    EXPECT_EQ(entry("bad1", 0), "<none>");

    // Servers by their kind; a system no longer reached is deleted by its name.
    ASSERT_EQ(access_set("__CSERVER__cs1", "csadmin", "cspw", 1), 0);
    ASSERT_EQ(access_set("owm1", "owmadmin", "owmpw", 1), 0);
    ASSERT_EQ(access_set("down1", "root", "pw", 0), 0);
    // The user gives plain names and the command finds the entry behind each: "cs1" leads to
    // "__CSERVER__cs1". The missing connection to down1 produces no report.
    Outcome servers = del(Record({"cs1", "owm1", "down1"}));
    EXPECT_EQ(servers.status, 0) << servers.reports;
    EXPECT_EQ(servers.reports, "");
    EXPECT_EQ(servers.output,
              "Deleted configuration for appliance: cs1 \nDeleted configuration for appliance: "
              "owm1 \nDeleted configuration for appliance: down1 \n");
    for (auto [name, kind] : {std::pair{"__CSERVER__cs1", 1}, {"owm1", 1}, {"down1", 0}})
        EXPECT_EQ(entry(name, kind), "<none>") << name;
    Outcome unknown = del(Record({"down1"}));
    EXPECT_EQ(unknown.status, CRBL_ERROR_PW_FILE_NO_ENTRY);
    EXPECT_NE(unknown.reports, "");
}

TEST_F(ConfigAccess, AccessShowListsTheSystemsPermissionFile) {
    configure({{"rbac-vol-name", "vol1"}, {"rbac-method", "owm"}});
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    // The old value is freed before it is replaced, and the teardown frees the new one.
    free(g_localHostName);
    g_localHostName = strdup("kvhost5");
    {
        storagetest::Command op(SNAP_CREATE);
        // The block ends the life of this command and its pointer to the system before the tested
        // command starts.
        SoftPointer sp("Filer", "fs1", "fs1");
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        ASSERT_NE(f, nullptr) << status;
        // The result is not looked at; the write that follows is asserted and would fail without
        // the directory.
        f->getQuillon()->file_create_directory("/vol/vol1/kvprbac", "0755");
        // The file name is "kv", the local host name and ".prbac", so the host name set above,
        // kvhost5, gives kvkvhost5.prbac. The directory lies on the volume set as rbac-vol-name.
        ASSERT_EQ(f->getQuillon()->ascii_file_write("/vol/vol1/kvprbac/kvkvhost5.prbac",
                                                    "snap all\n", false),
                  0);
        Filer::release(f);
        // Empties the bank so that the command under test has to open fs1 itself with the stored
        // login.
        SblDataBank::removeAll();
    }
    Record names({"fs1", "cm1"});
    Outcome root = run(CONFIG_ACCESS_SHOW, names);
    EXPECT_EQ(root.status, 0) << root.reports;
    // Searching backwards from position 0 can match only at the very start, so nothing may be
    // printed before this line. It names fs1, the first of the two names given.
    EXPECT_EQ(root.output.rfind("This host has the following access permission to filer, fs1:", 0),
              0u)
        << root.output;
    Outcome other = run(CONFIG_ACCESS_SHOW, names, "kvuser");
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.reports, "");
    // A refused caller must not see part of the permission file either, so the output has to be
    // empty, not just the status non-zero.
    EXPECT_EQ(other.output, "");
}

}  // namespace
