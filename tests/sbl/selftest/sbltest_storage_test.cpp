// The LUN and igroup self-tests against storage-sim: their step lines, what they leave on the
// storage system when a step fails, and LUNs made for other tests with one failing.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/selftest/sbltest.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/filespec/engine_test_util.h"
#include "tests/sbl/selftest/selftest_streams.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

constexpr const char* kAddress = "127.0.0.2";  // fs1, a classic system with vol1

// Runs the self-tests against a simulated storage system, with doubles standing for the host's
// operating system and HBA. What a self-test did is judged twice: by its captured streams and by
// the simulator's own state, which the helpers read without using the self-test's objects.
class SelfTestLuns : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come first: the lines below use the started world, which a skipped test doesn't
        // have.
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        // Old credentials are dropped before the new ones are set; the other way round, the login
        // for fs1 would be lost again.
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        doubles.reg<OsAssistant, enginetest::HostOs>("solaris");
        doubles.reg<HbaAssistant, assttest::IscsiHba>("solarisiscsi");
    }
    void TearDown() override {
        // Google Test calls TearDown even when SetUp skipped the test, and then there is no world
        // to clean up.
        if (!started().error.empty()) return;
        // Faults go first, so that one left by a test can't make the clean-up calls below fail.
        started().world.clearFaults(kAddress);
        // The names are those the tests in this file can leave behind. A new test that makes a LUN
        // under another name has to add it here, or the LUN stays for the next test.
        for (const char* lun : {"sbltestlun", "st1", "st2", "st3"}) destroyLun(lun);
        SblDataBank::removeAll();
        config_deinit();
    }
    // The storage system as the tests' checks reach it, past the objects under test.
    FilerQuillon* quillon(Command& op) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Filer::makeCname(&op, "fs1", sp), 0);
        HeldSoftPointer owned(sp);
        int status = 0;
        // A name that could not be made leaves sp null, and it must not be dereferenced; the
        // caller then gets null, just as when the filer can't be acquired.
        Filer* filer = sp != nullptr ? Filer::acquire(&op, status, *sp) : nullptr;
        if (filer == nullptr) return nullptr;
        FilerQuillon* q = filer->getQuillon();
        // The filer is released before its quillon is handed out, so callers keep their Command
        // alive for as long as they use the pointer.
        Filer::release(filer);
        return q;
    }
    void destroyLun(const std::string& name) {
        Command op(0);
        // The result is ignored on purpose of the clean-up: TearDown asks for all its names,
        // whichever of them the test really made.
        if (FilerQuillon* q = quillon(op)) q->lun_destroy("/vol/vol1/" + name, true);
    }
    // Searches the state dump as plain text, so a LUN whose name merely begins with the given one
    // would count as well. The names used here don't begin with one another; new ones should keep
    // to that.
    bool lunExists(const std::string& name) {
        return started().world.sim(kAddress, "<sim-state-dump/>").find("/vol/vol1/" + name) !=
               std::string::npos;
    }
    // The assertions end only this helper, not the calling test, which goes on after a failure
    // here. The LUN is 8u << 20, that is 8388608 bytes.
    void makeLun(const std::string& name) {
        Command op(0);
        FilerQuillon* q = quillon(op);
        ASSERT_NE(q, nullptr);
        ASSERT_EQ(q->lun_create_by_size("/vol/vol1/" + name, 8u << 20, false, "solaris"), 0);
    }

    assttest::Doubles doubles;
    // A member of the fixture, so the capture starts before SetUp and lasts until after TearDown.
    SelfTestStreams out;
    // Short names for the streams in out. Members are initialised in the order they are declared,
    // so these have to stay below it.
    std::ostringstream &trace = out.trace, &success = out.success, &failure = out.failure;
};

TEST_F(SelfTestLuns, LunBasicOpsRunsTheTestLunThroughItsLife) {
    char volume[] = "fs1:/vol/vol1";
    ASSERT_EQ(sbltest_lunBasicOps(volume), 0) << failure.str() << trace.str();
    std::string expected;
    for (const char* label : {"Setup: ", "Create lun: ", "check soft pointer in fvol object: ",
                              "Acquire lun: ", "Grow lun: ", "Shrink lun: ", "Destroy lun: "})
        expected += std::string("Lun provisioning operations test: ") + label + "succeeded.\n";
    // Compared as a whole, so a step that is missing, repeated or out of order fails the test.
    EXPECT_EQ(success.str(), expected);
    EXPECT_EQ(failure.str(), "");
    const std::string t = trace.str();
    EXPECT_NE(t.find("Lun provisioning operations test: Create lun: fs1:/vol/vol1/sbltestlun\n"
                     "Size 1GB (1073741824)\n"),
              std::string::npos)
        << t;
    // The size reached by growing to 2147483647, one byte below 2 GiB, is left open here, while
    // shrinking must end at exactly 1073741824.
    EXPECT_NE(t.find("Grow lun to 2147483647 bytes\nNew lun size: "), std::string::npos) << t;
    EXPECT_NE(t.find("Shrink lun to 1073741824 bytes\nNew lun size: 1073741824\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("Incidentally, the viziz's path is /vol/vol1/sbltestlun\n"), std::string::npos)
        << t;
    EXPECT_FALSE(lunExists("sbltestlun"));

    // Nothing of the first run is left, on the storage system or held by its operation: a
    // second run in the same process passes as well.
    out.clear();
    EXPECT_EQ(sbltest_lunBasicOps(volume), 0) << failure.str();
}

TEST_F(SelfTestLuns, LunBasicOpsFailuresAndWhatTheyLeave) {
    // A volume the storage system does not have: nothing is created.
    char missing[] = "fs1:/vol/none";
    EXPECT_EQ(sbltest_lunBasicOps(missing), CRBL_ERROR_NOT_FOUND);
    EXPECT_NE(failure.str().find("TEST ERROR: Failed to acquire filer volume\nError code: 6\n"),
              std::string::npos)
        << failure.str();
    // Not even the set-up step reports success, because acquiring the volume is part of it.
    EXPECT_EQ(success.str(), "");

    // A leftover test LUN: the creation fails and the leftover stays.
    out.clear();
    makeLun("sbltestlun");
    char volume[] = "fs1:/vol/vol1";
    const int rc = sbltest_lunBasicOps(volume);
    EXPECT_NE(rc, 0);
    const std::string f = failure.str();
    // With 0 as its position, rfind matches only at the very start, so this checks the beginning
    // of the output and leaves open what follows. The code isn't fixed either, but it has to be
    // the returned one in both places.
    EXPECT_EQ(
        f.rfind("Lun provisioning operations test: Create lun: failed with " + std::to_string(rc) +
                    "\nTEST ERROR: Failed to create lun "
                    "fs1:/vol/vol1/sbltestlun\nError code: " +
                    std::to_string(rc) + "\nLast error report: \n",
                0),
        0u)
        << f;
    EXPECT_TRUE(lunExists("sbltestlun"));
}

TEST_F(SelfTestLuns, LunCreateKeepsTheLunsMadeBeforeAFailure) {
    // The fault hits the third creation call, so st1 and st2 are made and st3 is refused. A
    // non-empty answer shows that the simulator took the request.
    ASSERT_NE(started().world.sim(kAddress,
                                  "<sim-fault-add><call>lun-create-by-size</call><nth>3</nth>"
                                  "<errno>9004</errno><reason>No space left</reason>"
                                  "</sim-fault-add>"),
              "");
    char l1[] = "fs1:/vol/vol1/st1", l2[] = "fs1:/vol/vol1/st2", l3[] = "fs1:/vol/vol1/st3";
    char* luns[] = {l1, l2, l3, nullptr};
    char size[] = "209715200";
    const int rc = sbltest_lunCreate(luns, size);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(success.str(), "Lun fs1:/vol/vol1/st1 created.\nLun fs1:/vol/vol1/st2 created.\n");
    EXPECT_NE(trace.str().find("Creating LUN: fs1:/vol/vol1/st3size: 209715200\n"),
              std::string::npos);
    EXPECT_NE(
        failure.str().find("TEST ERROR: Failed to create lun fs1:/vol/vol1/st3\nError code: " +
                           std::to_string(rc) + "\n"),
        std::string::npos)
        << failure.str();
    EXPECT_TRUE(lunExists("st1"));
    EXPECT_TRUE(lunExists("st2"));
    EXPECT_FALSE(lunExists("st3"));

    // A size that is no number is refused before anything is made for the name.
    out.clear();
    // Uses st3 again because the failed creation left no such LUN; had the bad size been noticed
    // too late, it would exist now.
    char* fourth[] = {l3, nullptr};
    char bad[] = "abc";
    EXPECT_EQ(sbltest_lunCreate(fourth, bad), CRBL_ERROR_BAD_PARAM);
    EXPECT_NE(failure.str().find("TEST ERROR: Bad lun size parameter\nError code: 821\n"),
              std::string::npos);
    EXPECT_FALSE(lunExists("st3"));
}

TEST_F(SelfTestLuns, IgroupBasicOpsMakesMapsUnmapsAndDestroysItsIgroup) {
    char volume[] = "fs1:/vol/vol1", iscsi[] = "iscsi", os[] = "solaris";
    // Given in the order b, a, so that the sorted list expected below can't come from simply
    // repeating the input.
    char p1[] = "iqn.2026-01.com.example:b", p2[] = "iqn.2026-01.com.example:a";
    char* ports[] = {p1, p2, nullptr};
    ASSERT_EQ(sbltest_igroupBasicOps(volume, iscsi, os, ports), 0) << failure.str() << trace.str();
    std::string expected;
    for (const char* label : {"Setup: ", "Create igroup: ", "Check soft pointer in filer object: ",
                              "Acquire and check igroup: ", "Map lun: ", "Unmap lun: ",
                              "Destroy igroup: ", "Cleanup: "})
        expected += std::string("Igroup provisioning operations test: ") + label + "succeeded.\n";
    EXPECT_EQ(success.str(), expected);
    const std::string t = trace.str();
    // The ports are compared sorted; the first follows the label on its line.
    EXPECT_NE(t.find("Igroup port list: \tiqn.2026-01.com.example:a\n"
                     "\tiqn.2026-01.com.example:b\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("Igroup transport type: iscsi\n"), std::string::npos);
    // The igroup's name must be gone from the whole dump, and the LUN that was mapped to it must
    // be gone as well.
    const std::string state = started().world.sim(kAddress, "<sim-state-dump/>");
    EXPECT_EQ(state.find("sbltestigroup"), std::string::npos);
    EXPECT_FALSE(lunExists("sbltestlun"));
}

}  // namespace
