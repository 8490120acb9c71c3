// Phone-home pieces that need no storage system: the host-information line of an event, the
// choice of systems a failed command's event would go to when none is configured, and the
// sent-events and flag files, which lie at fixed names in a world-writable directory and must
// never be written through a link.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "assistant_doubles.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/hcal.h"
#include "sbl/daemon/sblapi.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using credtest::readFile;
using credtest::writeFile;

class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}
    int getOsInfo(std::string& name, std::string& version, std::string& release) override {
        name = "SunOS";
        version = "Generic_147148-26";
        release = "5.10";
        return 0;
    }
    int getVirtualEnvironment(bool& isVirtual, std::string& type, std::string&, std::string&,
                              std::string&, std::string&) override {
        isVirtual = virtualGuest;
        type = "VMware";
        return 0;
    }
    bool virtualGuest = false;
};

class HostInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        os = doubles.reg<OsAssistant, HostOs>();
        dir = credtest::makeTempDir();
        ASSERT_FALSE(dir.empty());
        savedHost = g_localHostName;
        g_localHostName = const_cast<char*>("hosta");
    }
    void TearDown() override { g_localHostName = savedHost; }
    void configure(credtest::Settings settings) {
        for (const auto& file : credtest::credentialFiles(dir)) settings.push_back(file);
        ASSERT_TRUE(credtest::loadConfig(dir, settings));
        g_enableParallelOps = 0;
    }
    assttest::Doubles doubles;
    HostOs* os = nullptr;
    std::string dir;
    char* savedHost = nullptr;
};

TEST_F(HostInfo, TheLineCarriesEveryLabelInOrderWithTheConfiguredValues) {
    struct Case {
        const char* name;
        credtest::Settings settings;
        bool virtualGuest;
        int systems;
        std::string expected;
    };
    const std::string osText =
        "host_name=hosta, host_os=SunOS, host_os_release=5.10, "
        "host_os_version=Generic_147148-26";
    const Case cases[] = {
        {"defaults",
         {},
         false,
         0,
         osText + ", No of controller=0, SG/RBAC=native, Host Virtualization=No, "
                  "Multipath-type=none, Protection Enabled=No, Protocol=iscsi"},
        {"fcp in capitals, two systems, a VMware guest",
         {{"default-transport", "FCP"}},
         true,
         2,
         osText + ", No of controller=2, SG/RBAC=native, Host Virtualization=Yes, "
                  "Multipath-type=none, Protection Enabled=No, Protocol=fcp"},
        {"both transports name neither, owm rights",
         {{"default-transport", "fcp+iscsi"}, {"rbac-method", "owm"}},
         false,
         1,
         osText + ", No of controller=1, SG/RBAC=owm, Host Virtualization=No, "
                  "Multipath-type=none, Protection Enabled=No, Protocol="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.settings);
        unlink((dir + "/.pwfile").c_str());
        for (int i = 0; i < c.systems; ++i)
            ASSERT_EQ(access_set(("sys" + std::to_string(i)).c_str(), "root", "pw", 0), 0);
        os->virtualGuest = c.virtualGuest;
        optest::TestOperation op(0);
        std::string text;
        ASSERT_EQ(buildHostInfoHcal(&op, text), 0);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(op.getHcalHostInfo(), c.expected);
    }
}

TEST_F(HostInfo, AMultipathTypeThatCannotBeLoadedLeavesTheReportsAsTheyWere) {
    configure({{"multipathing-type", "MPxIO"}});
    optest::TestOperation op(0);
    op.reportError("Operation", "???", 9, CRBL_ADMINERROR_LEVEL, 1234, "earlier failure");
    std::string text;
    ASSERT_EQ(buildHostInfoHcal(&op, text), 0);
    EXPECT_NE(text.find(", Multipath-type=none, "), std::string::npos) << text;
    ErrorReportList reports = op.getErrorReports();
    ASSERT_EQ(reports.size(), 1u) << optest::messages(reports);
    EXPECT_EQ(reports.front()->getMessageNumber(), 1234);
}

TEST_F(HostInfo, AFailedCommandWithoutAnyNamedSystemSendsNothing) {
    configure({});
    optest::TestOperation op(SNAP_CREATE);
    command_info record = {};
    EXPECT_EQ(sendHcalOnError(&op, &record, "the disk group is busy", 2, 1300), 0);
    EXPECT_EQ(op.getHcalErrorMessage(), "1300: the disk group is busy");
}

class SentFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = credtest::makeTempDir();
        ASSERT_FALSE(dir.empty());
        path = dir + "/.sent";
        victim = dir + "/victim";
        writeFile(victim, "keep me\n");
    }
    void write(int fd, const std::string& text) {
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    std::string dir, path, victim;
};

TEST_F(SentFiles, TheFirstEventReplacesTheFileLaterOnesAppend) {
    writeFile(path, "from an earlier process\n");
    ASSERT_EQ(hcalRecordSentEvent(path.c_str(), true, "one\n"), 0);
    ASSERT_EQ(hcalRecordSentEvent(path.c_str(), false, "two\n"), 0);
    EXPECT_EQ(readFile(path), "one\ntwo\n");
    unlink(path.c_str());
    ASSERT_EQ(hcalRecordSentEvent(path.c_str(), false, "three\n"), 0)
        << "a missing file is created by an append too";
    EXPECT_EQ(readFile(path), "three\n");
}

// Whatever another user put at the name first: the first event of a process replaces it by a
// file of its own, a later event leaves it as it is and records nothing, and neither ever
// writes through it or waits on it (a FIFO would hold the daemon in the open for good).
TEST_F(SentFiles, WhatIsPlantedAtTheNameIsReplacedOrLeftNeverWrittenThrough) {
    enum Planted { SYMLINK, HARD_LINK, FOREIGN_FILE, FIFO, FIFO_WITH_READER };
    const char* names[] = {"a symbolic link", "a second name of a file", "another user's file",
                           "a FIFO", "a FIFO with a reader"};
    for (Planted planted : {SYMLINK, HARD_LINK, FOREIGN_FILE, FIFO, FIFO_WITH_READER}) {
        for (bool first : {true, false}) {
            SCOPED_TRACE(std::string(names[planted]) + (first ? ", first event" : ", later event"));
            unlink(path.c_str());
            writeFile(victim, "keep me\n");
            int reader = -1;
            switch (planted) {
                case SYMLINK:
                    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
                    break;
                case HARD_LINK:
                    ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
                    break;
                case FOREIGN_FILE:
                    writeFile(path, "a user's own\n");
                    ASSERT_EQ(chown(path.c_str(), 1001, 1001), 0) << "needs root";
                    break;
                case FIFO:
                case FIFO_WITH_READER:
                    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
                    if (planted == FIFO_WITH_READER) {
                        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
                        ASSERT_GE(reader, 0);
                    }
                    break;
            }
            // In a child: an open that waits on the FIFO fails the case at the limit, a
            // generous one that only a hang reaches.
            const int recorded = kvtest::RunInChildWithin(
                [&] { return hcalRecordSentEvent(path.c_str(), first, "event\n") == 0 ? 0 : 1; },
                "recording an event", std::chrono::seconds(30));
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            if (first) {
                EXPECT_EQ(recorded, 0);
                EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1);
                EXPECT_EQ(readFile(path), "event\n");
            } else {
                EXPECT_EQ(recorded, 1) << "written into what was planted";
                if (planted == FIFO || planted == FIFO_WITH_READER) {
                    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it is";
                } else if (planted == FOREIGN_FILE) {
                    EXPECT_EQ(readFile(path), "a user's own\n");
                }
            }
            if (reader >= 0) {
                char got[16];
                EXPECT_LE(read(reader, got, sizeof got), 0) << "something was written into it";
                close(reader);
            }
            EXPECT_EQ(readFile(victim), "keep me\n");
        }
    }
}

TEST_F(SentFiles, TheFlagFileIsReplacedWholeAndALinkWithIt) {
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    ASSERT_EQ(hcalReplaceFile(path.c_str(), "homecall kvapi invoked\neventSource:x"), 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(path), "homecall kvapi invoked\neventSource:x");
    EXPECT_EQ(readFile(victim), "keep me\n");
    ASSERT_EQ(hcalReplaceFile(path.c_str(), "short"), 0);
    EXPECT_EQ(readFile(path), "short");
    EXPECT_EQ(hcalReplaceFile((dir + "/missing/dir/file").c_str(), "x"), -1);
}

}  // namespace
