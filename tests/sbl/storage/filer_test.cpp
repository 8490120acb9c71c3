// The storage-system object against simulated systems: canonical names, acquire and init, what
// goes with the object, and how a connection is made or refused.
#include "sbl/storage/Filer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/FilerInfoCache.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

// Open sockets of this process: a kept-alive storage connection is one of them.
int openSockets() {
    // Counts the entries of /proc/self/fd whose link target starts with "socket:". The descriptor
    // opened for the scan is listed too, but it points to a directory and so does not change the
    // count.
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = readdir(dir)) {
        // readlink writes no terminating zero. The zeroed buffer, offered with one byte less than
        // its size, keeps the text terminated; a longer target is cut, which does not matter for
        // its first seven characters.
        char target[64] = {};
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        // The entries "." and ".." are not links, so readlink fails on them and they are passed
        // over. The rfind from position 0 is a test for "starts with".
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0)
            ++count;
    }
    closedir(dir);
    return count;
}

// Starts each test with a configured world and no stored credentials, so a test states by
// access_set which systems it can log on to. Registered objects and known identities are not
// cleared here; tests that depend on their absence drop them themselves.
class FilerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        // With a second attempt a call that loses its connection can be sent again, which the
        // lost-connection test below counts on.
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "2"}}));
        storagetest::forgetCredentials();
    }
    void TearDown() override {
        // The configuration was set up only if the world started, so it is closed under the same
        // condition.
        if (started().error.empty()) config_deinit();
    }
    static simenv::World& world() { return started().world; }
};

TEST_F(FilerTest, ASystemIsNamedByItsOwnNameAndReachedByTheTypedOne) {
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    // The same system gets an entry under its address too, so both typed forms can log on.
    ASSERT_EQ(access_set("127.0.0.2", "root", "simpw", 0), 0);
    struct Case {
        const char* typed;
        const char* objectName;
    };
    for (const Case& c : {Case{"fs1", "fs1"}, Case{"127.0.0.2", "fs1"}}) {
        SCOPED_TRACE(c.typed);
        Command op(SNAP_CREATE);
        SoftPointer* sp = nullptr;
        std::string systemName;
        ASSERT_EQ(Filer::makeCname(&op, c.typed, sp, systemName), 0)
            << optest::messages(op.errorReports);
        EXPECT_EQ(systemName, "fs1");
        EXPECT_EQ(sp->getClassName(), "Filer");
        EXPECT_EQ(sp->getName(), c.objectName);
        EXPECT_EQ(sp->getContext(), c.typed);
        // makeCname leaves the soft pointer to the caller.
        delete sp;
    }
}

TEST_F(FilerTest, AcquireInitialisesOnceAndTheObjectKnowsItsSystem) {
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    Command op(SNAP_CREATE);
    SoftPointer sp("Filer", "fs1", "fs1");
    int status = -1;
    int before = world().calls("127.0.0.2", "system-get-cadmosi-version");
    Filer* filer = Filer::acquire(&op, status, sp);
    ASSERT_NE(filer, nullptr) << status << optest::messages(op.errorReports);
    // Calls made by the first acquire alone; the second one must not add to them.
    int made = world().calls("127.0.0.2", "system-get-cadmosi-version") - before;
    EXPECT_EQ(filer->getOwnSystemName(), "fs1");
    EXPECT_EQ(filer->getSerialNumber(), "7123456789");
    EXPECT_EQ(filer->getVersionText(), storagetest::kFs1Release);
    EXPECT_EQ(filer->getFilerName(), "fs1");
    EXPECT_EQ(filer->getQuillonClassName(), "FilerQuillonClassic");
    EXPECT_TRUE(filer->exists());
    // The first acquisition read the volume list and linked every volume.
    EXPECT_EQ(filer->dump(),
              std::string("Filer: fs1 (fs1)\n\t\t") + storagetest::kFs1Release +
                  "\n\t\tIgroups:\n\t\tFiler Volumes:\n\t\t\tfs1:/vol/vol0\n\t\t\tfs1:/vol/vol1\n");
    // Asked between the two counts, so the comparison below also shows that this question sends no
    // further system-get-cadmosi-version.
    std::string version;
    EXPECT_EQ(filer->system_get_version(version), 0);

    Filer* again = Filer::acquire(&op, status, sp);
    // The same pointer comes back: the second acquire finds the registered object and does not
    // build another.
    EXPECT_EQ(again, filer);
    EXPECT_EQ(world().calls("127.0.0.2", "system-get-cadmosi-version") - before, made);
    // Every successful acquire needs its own release, even when both returned the same object.
    EXPECT_EQ(Filer::release(again), 0);
    EXPECT_EQ(Filer::release(filer), 0);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(FilerTest, TheAdapterAndItsConnectionGoWithTheirObject) {
    // fs21 is acquired nowhere else, so the object is made here and not taken from the registry.
    ASSERT_EQ(access_set("fs21", "root", "pw21", 0), 0);
    ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
    // The baseline is taken after the credentials are stored and before any acquire, so later
    // differences come from the objects made below.
    const int idle = openSockets();
    {
        Command op(SNAP_CREATE);
        int status = -1;
        Filer* filer = Filer::acquire(&op, status, SoftPointer("Filer", "fs21", "fs21"));
        ASSERT_NE(filer, nullptr) << status;
        EXPECT_GT(openSockets(), idle);  // the kept-alive connection
        // destroy and not release, because the test needs the object to end here, and its adapter
        // and connection with it.
        EXPECT_EQ(filer->destroy(&op), 0);
        EXPECT_EQ(openSockets(), idle);
    }
    {
        // A clustered system gets the cluster flavour; its connection goes with it.
        Command op(SNAP_CREATE);
        int status = -1;
        // Name and context differ: the object stands for vs1, while the system is reached as cm1,
        // for which the credentials were stored.
        Filer* filer = Filer::acquire(&op, status, SoftPointer("Filer", "vs1", "cm1"));
        ASSERT_NE(filer, nullptr) << status << " " << optest::messages(op.errorReports);
        EXPECT_EQ(filer->getQuillonClassName(), "FilerQuillonHolmrack");
        EXPECT_GT(openSockets(), idle);
        EXPECT_EQ(filer->destroy(&op), 0);
        // Back to the count from before both objects, so neither flavour leaves a connection open.
        EXPECT_EQ(openSockets(), idle);
    }
}

TEST_F(FilerTest, AFailedConnectionTellsWhyAndWhatToDo) {
    ASSERT_EQ(access_set("bad1", "root", "nope", 0), 0);
    ASSERT_EQ(access_set("down1", "root", "simpw", 0), 0);
    // One connection attempt: the global settings it runs under, the status it returns and what it
    // leaves in the caller's reports. Each entry of texts must occur somewhere in the new report's
    // message, in no particular order.
    struct Case {
        const char* what;
        const char* name;
        bool https, quiet, dns;
        int status;
        int message;        // of the one report, 0: none
        bool keepsEarlier;  // the caller's earlier report stays
        std::vector<const char*> texts;
    };
    // Only bad1 and down1 have credentials, so fs1 stands for a system without any. The two
    // refused-password cases differ only in quiet: the status is the same, but the quiet one
    // leaves no report.
    const Case cases[] = {
        {"empty name", "", false, false, true, 217010, 1931, true, {"Empty storage system Name"}},
        {"no credentials",
         "fs1",
         false,
         false,
         false,
         19,
         1136,
         false,
         {"Unable to log on to storage system: fs1\nPlease set user name and/or password for fs1",
          "kelvane config set -mgmtpath <mgmtpath> fs1\n"}},
        {"refused password",
         "bad1",
         false,
         false,
         true,
         218019,
         1136,
         false,
         {"Please change user name and/or password for bad1"}},
        {"refused password, quietly", "bad1", false, true, true, 218019, 0, false, {}},
        {"nobody answers",
         "down1",
         false,
         false,
         true,
         218018,
         1242,
         true,
         {"Unable to connect using http to storage system: down1.",
          "(options trusted.hosts)on the storage system down1 or modify the kelvane.conf to use "
          "https for communication"}},
        {"nobody answers over HTTPS",
         "down1",
         true,
         false,
         true,
         218904,
         1242,
         true,
         {"Unable to connect using https to storage system: down1.",
          "(options trusted.hosts) and enable SSL on the storage system down1 or modify the "
          "kelvane.conf to use http for"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both settings are globals that connect reads, and they outlast the case. So each case
        // sets both, and the test after this one sets them again.
        g_useHttps = c.https;
        g_dns_resolution = c.dns;
        Command op(SNAP_CREATE);
        // An earlier report is planted so that each case can show whether connect keeps or drops
        // what the caller had collected.
        op.reportError("Operation", "???", 6, 3, 1, "earlier\n");
        qa_server_t* server = nullptr;
        std::string access, user, password;
        EXPECT_EQ(Filer::connect(&op, c.name, server, access, user, password, c.quiet), c.status);
        // No failure may hand out a connection, so there is nothing to close in this test.
        EXPECT_EQ(server, nullptr);
        std::string left = optest::messages(op.errorReports);
        EXPECT_EQ(left.find("1:earlier") != std::string::npos, c.keepsEarlier) << left;
        // For "refused password" this gives 0 + 1 = 1, for "nobody answers" 1 + 1 = 2, and for the
        // quiet case 0.
        int expected = (c.keepsEarlier ? 1 : 0) + (c.message != 0 ? 1 : 0);
        ASSERT_EQ(static_cast<int>(op.errorReports.size()), expected) << left;
        // The quiet case has an empty list, on which back() below would be undefined.
        if (c.message == 0) continue;
        // New reports go to the end, so the last one is connect's own and not the planted one.
        const ErrorReport* r = op.errorReports.back();
        EXPECT_EQ(r->getMessageNumber(), c.message);
        EXPECT_EQ(r->getCode(), c.status);
        for (const char* text : c.texts)
            EXPECT_NE(r->getMessage().find(text), std::string::npos) << r->getMessage();
        // "nope" is the password stored for bad1; a message must not repeat it.
        EXPECT_EQ(r->getMessage().find("nope"), std::string::npos);
    }
}

TEST_F(FilerTest, CredentialsAreFoundUnderTheNamesDnsGivesButAnAddressOnlyUnderItself) {
    struct Case {
        const char* what;
        const char* storedUnder;
        const char* password;
        const char* typed;
        int status;
        const char* access;
    };
    const Case cases[] = {
        {"a short name finds the full name, whatever its case", "FS1.LAB.example", "simpw", "fs1",
         0, "FS1.LAB.example"},
        {"an address finds the name DNS gives it", "fs1", "simpw", "127.0.0.2", 0, "fs1"},
        {"an address is not a longer address", "127.0.0.21", "pw21", "fs1", 19, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves exactly one stored entry per case, so a match can come from nowhere else.
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(c.storedUnder, "root", c.password, 0), 0);
        // Set here because the previous test changes both globals.
        g_dns_resolution = 1;
        g_useHttps = 0;
        Command op(SNAP_CREATE);
        qa_server_t* server = nullptr;
        std::string access, user, password;
        int before = world().calls("127.0.0.21", "system-get-cadmosi-version");
        EXPECT_EQ(Filer::connect(&op, c.typed, server, access, user, password, true), c.status);
        // access returns the name under which the credentials were stored, in its stored spelling:
        // typing fs1 yields "FS1.LAB.example".
        EXPECT_EQ(access, c.access);
        // fs21 is never reached for fs1.
        if (std::string(c.storedUnder) == "127.0.0.21") {
            EXPECT_EQ(world().calls("127.0.0.21", "system-get-cadmosi-version"), before);
        }
        // A successful connect hands the connection to the caller, who has to close it.
        if (server != nullptr) FilerQuillon::closeServer(server);
    }
}

TEST_F(FilerTest, TheIdentityOfATypedNameIsAskedOncePerProcess) {
    // As in a process that has not asked yet: earlier cases of the program may have.
    FilerInfoCache::forget();
    ASSERT_EQ(access_set("fs1.lab.example", "root", "simpw", 0), 0);
    Command op(SNAP_CREATE);
    std::string name, serial;
    int before = world().calls("127.0.0.2", "system-get-info");
    ASSERT_EQ(Filer::getFilerInfo(&op, "fs1.lab.example", "", "", name, serial, false), 0);
    EXPECT_EQ(name, "fs1");
    EXPECT_EQ(serial, "7123456789");
    int asked = world().calls("127.0.0.2", "system-get-info") - before;
    // Without this check the test would also pass if the first question had been answered from
    // memory and no call had been made at all.
    EXPECT_GT(asked, 0);
    // Emptied so that the second answer has to be written by the call and cannot be left over from
    // the first.
    name.clear();
    ASSERT_EQ(Filer::getFilerInfo(&op, "fs1.lab.example", "", "", name, serial, false), 0);
    EXPECT_EQ(name, "fs1");
    EXPECT_EQ(world().calls("127.0.0.2", "system-get-info") - before, asked);
}

// What a snapshot, volume or access check asks of its system's name: the registered object's
// identity, or one query per name; a first query that fails says why and leaves nothing kept.
TEST_F(FilerTest, ASystemNameIsAskedOncePerNameAndAFailedQueryIsNotKept) {
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("s2", "root", "simpw", 0), 0);
    const char* identifying[] = {"system-get-cadmosi-version", "system-get-version",
                                 "system-get-info"};
    // Adds up the identifying calls, so a query that switched from one of them to another would
    // still be noticed.
    auto asked = [&](const char* address) {
        int sum = 0;
        for (const char* call : identifying) sum += world().calls(address, call);
        return sum;
    };
    // Nothing of earlier cases: no registered object, no identity known.
    SblDataBank::removeAll();
    FilerInfoCache::forget();
    Command op(SNAP_CREATE);
    std::string name, serial;

    // fs1's registered object learnt its identity when it was made.
    SoftPointer sp("Filer", "fs1", "fs1");
    int status = -1;
    Filer* filer = Filer::acquire(&op, status, sp);
    ASSERT_NE(filer, nullptr) << status << optest::messages(op.errorReports);
    // Counted after the acquire, whose own identifying calls are allowed; the three questions that
    // follow must add none.
    int before = asked("127.0.0.2");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Filer::getSystemName(&op, "fs1", name, serial), 0);
        EXPECT_EQ(name, "fs1");
        EXPECT_EQ(serial, "7123456789");
    }
    EXPECT_EQ(asked("127.0.0.2"), before);
    Filer::release(filer);

    // s2 has no object: its first query fails, the next one asks again and is the last.
    ASSERT_FALSE(world().fault("127.0.0.42", "system-get-info", "fail", 13001, "injected").empty());
    EXPECT_NE(Filer::getSystemName(&op, "s2", name, serial), 0);
    std::string left = optest::messages(op.errorReports);
    // A single report is expected, so the caller is not told of the same failure twice.
    ASSERT_EQ(op.errorReports.size(), 1u) << left;
    EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 2897);
    EXPECT_NE(left.find("Unable to get system name and serial number for storage system: s2"),
              std::string::npos)
        << left;
    op.clearErrorReports();
    before = asked("127.0.0.42");
    ASSERT_EQ(Filer::getSystemName(&op, "s2", name, serial), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(name, "s2");
    EXPECT_EQ(serial, "7000000042");
    // Calls used by the first successful query. The repeat below must leave this difference
    // unchanged.
    int first = asked("127.0.0.42") - before;
    EXPECT_GT(first, 0);
    name.clear();
    ASSERT_EQ(Filer::getSystemName(&op, "s2", name, serial), 0);
    EXPECT_EQ(name, "s2");
    EXPECT_EQ(asked("127.0.0.42") - before, first);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Naming a system and making its registered object asked each identifying call two or three
// times: a command asks each once, and again only after a call lost the connection.
TEST_F(FilerTest, ASystemIsIdentifiedOncePerCommandAndAgainAfterALostConnection) {
    ASSERT_EQ(access_set("s1", "root", "simpw", 0), 0);
    const char* identifying[] = {"system-get-cadmosi-version", "system-get-version",
                                 "system-get-info"};
    // Writes the three counters as text, name and number in turn, so a mismatch shows at once
    // which call was sent too often.
    auto asked = [&] {
        std::string text;
        for (const char* call : identifying)
            text += std::string(text.empty() ? "" : " ") + call + " " +
                    std::to_string(world().calls("127.0.0.41", call));
        return text;
    };
    // Builds the text expected from asked() after each call was sent that many more times. With
    // each = 1, counts of 3, 3 and 5 become 4, 4 and 6.
    auto more = [&](const std::string& before, int each) {
        std::string text;
        std::size_t at = 0;
        for (const char* call : identifying) {
            // Searches on from the previous position, which works because both lambdas follow the
            // order of identifying. The added 1 skips the space, and stoi stops at the end of the
            // number.
            at = before.find(call, at) + std::string(call).size() + 1;
            int was = std::stoi(before.substr(at));
            text += std::string(text.empty() ? "" : " ") + call + " " + std::to_string(was + each);
        }
        return text;
    };
    // A new command: nothing of the earlier tests' is known.
    FilerInfoCache::forget();
    Command op(SNAP_CREATE);
    // A failing ASSERT inside the lambda leaves only the lambda; the test body goes on to its
    // count comparisons.
    auto acquireAndDrop = [&](const char* what) {
        SCOPED_TRACE(what);
        SoftPointer* sp = nullptr;
        // Naming and acquiring both need the system's identity. Running them together shows that
        // they share one set of calls.
        ASSERT_EQ(Filer::makeCname(&op, "s1", sp), 0) << optest::messages(op.errorReports);
        int status = -1;
        Filer* filer = Filer::acquire(&op, status, *sp);
        delete sp;
        ASSERT_NE(filer, nullptr) << status << optest::messages(op.errorReports);
        EXPECT_EQ(filer->getQuillonClassName(), "FilerQuillonClassic");
        EXPECT_EQ(filer->getSerialNumber(), "7000000041");
        EXPECT_FALSE(filer->getVersionText().empty());
        // A plain release could leave the object registered, and the next round would then prove
        // nothing about the remembered identity.
        EXPECT_EQ(filer->destroy(&op), 0);  // the next acquisition sets up a new object
    };

    std::string before = asked();
    acquireAndDrop("first");
    // Exactly one of each call for naming, acquiring and setting up together.
    EXPECT_EQ(asked(), more(before, 1));
    before = asked();
    acquireAndDrop("known");
    // The object was destroyed, so the absence of calls can only come from what is remembered
    // apart from it.
    EXPECT_EQ(asked(), before);

    // The name's identity query loses its connection once (and passes when sent again):
    // what was learnt of the system is asked afresh.
    FilerInfoCache::forget();
    ASSERT_FALSE(world().fault("127.0.0.41", "system-get-info", "drop", 0, "").empty());
    std::string name, serial;
    EXPECT_EQ(Filer::getSystemName(&op, "s1", name, serial), 0)
        << optest::messages(op.errorReports);
    // Reports of the interrupted query are not at issue here; the check at the end is about the
    // acquire that follows.
    op.clearErrorReports();
    // The repeated query succeeded and may have been remembered, so the cache is emptied once more
    // before counting.
    FilerInfoCache::forget();
    // A new baseline, so the calls of the interrupted query and its repetition are not counted
    // against the acquire.
    before = asked();
    acquireAndDrop("after the lost connection");
    EXPECT_EQ(asked(), more(before, 1));
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(FilerTest, AConfiguredDataPathKeepsTheTypedNameWhenItIsNotTheManagementPath) {
    // fs1 is managed at its own address, and its data goes over fs1-data.
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("__KVX__fs1", "127.0.0.2", "127.0.0.22", 1), 0);
    ASSERT_EQ(access_set("fs1.lab.example", "root", "simpw", 0), 0);
    {
        // "fs1" resolves to the management path: the object is reached over the data path.
        Command op(SNAP_CREATE);
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Filer::makeCname(&op, "fs1", sp), 0) << optest::messages(op.errorReports);
        EXPECT_EQ(sp->getName(), "fs1");
        // The object keeps its own name, and only the context moves to the data path.
        EXPECT_EQ(sp->getContext(), "fs1-data");
        delete sp;
    }
    // Managed elsewhere: the typed name stands for itself.
    ASSERT_EQ(access_set("__KVX__fs1", "10.9.9.9", "127.0.0.22", 1), 0);
    Command op(SNAP_CREATE);
    SoftPointer* sp = nullptr;
    ASSERT_EQ(Filer::makeCname(&op, "fs1.lab.example", sp), 0) << optest::messages(op.errorReports);
    // Not shortened to fs1: without a matching management path, name and context both stay as
    // typed.
    EXPECT_EQ(sp->getName(), "fs1.lab.example");
    EXPECT_EQ(sp->getContext(), "fs1.lab.example");
    delete sp;
}

TEST_F(FilerTest, AStorageObjectNamesItsSystemBeforeTheColon) {
    Command op(SNAP_CREATE);
    SoftPointer* sp = nullptr;
    // The system is the part before the colon, so "fs1:/vol/vol1/lun0" gives "fs1". No credentials
    // are stored in this test, so the name has to come from the text alone.
    ASSERT_EQ(Filer::makeCname(&op, SoftPointer("Viziz", "fs1:/vol/vol1/lun0", "fs1"), sp), 0);
    EXPECT_EQ(sp->getName(), "fs1");
    EXPECT_EQ(sp->getContext(), "fs1");
    delete sp;
    // Without a colon the name is refused, even though the context would name a system.
    EXPECT_EQ(Filer::makeCname(&op, SoftPointer("Viziz", "no-colon", "fs1"), sp),
              CRBL_ERROR_INVALID_NAME);
}

}  // namespace
