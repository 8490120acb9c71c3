// Untyped file specs of command lines detected through the discovery double: what the
// pre-dispatcher prints, the status and the command line it hands on, and what it asks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "cli/kelvane/daemon_protocol.h"
#include "platform/kvconfig/kvconfig.h"

#include "tests/cli/predispatch/host_double.h"

namespace {

using pdtest::dispatch;
using pdtest::Dispatched;

const char kBanner[] = "Auto detection of file_spec(s) in progress ... \n";

class Detection : public pdtest::DetectionTest {
  protected:
    void SetUp() override {
        pdtest::DetectionTest::SetUp();
        host.fileSystems = {{"/mnt/db", "/dev/md/dg1/dsk/hv1"}, {"data", "/dev/md/x/dsk/d1"}};
        host.diskGroups = {{"dg1", {}}, {"data", {}}};
        host.hostVolumes = {{"dg1/hv1", {"/mnt/db", "dg1"}}};
        host.luns = {"sys1:/vol/vol1/lun1", "sys1:/vol/vol1/lun2", "filer1:/vol/vol1/lun1",
                     "filer1:/vol/vol1/lun4"};
        host.install(service());
    }
};

TEST_F(Detection, CommandLinesToStatusOutputAndVector) {
    struct Case {
        const char* line;
        int status;
        std::string out;
        std::string err;
        const char* rewritten;
    } cases[] = {
        {"snap create /mnt/db -snapname s1", 301,
         std::string(kBanner) + "\t\t- '/mnt/db' detected as file system\n", "",
         "snap create -fs /mnt/db -snapname s1"},
        {"snap create dg1 -snapname s2", 301,
         std::string(kBanner) + "\t\t- 'dg1' detected as disk group\n", "",
         "snap create -dg dg1 -snapname s2"},
        {"snap create dg1/hv1 -snapname s3", 301,
         std::string(kBanner) + "\t\t- 'dg1/hv1' detected as logical volume\n", "",
         "snap create -lvol dg1/hv1 -snapname s3"},
        {"snap show sys1:/vol/vol1/lun1 lun2", 301,
         std::string(kBanner) + "\t\t- 'sys1:/vol/vol1/lun1' detected as LUN\n" +
             "\t\t- 'lun2' detected as LUN\n",
         "", "snap show -lun sys1:/vol/vol1/lun1 -lun lun2"},
        {"snap create -vg dg1 -snapname s3", 301, "", "", "snap create -dg dg1 -snapname s3"},
        {"snap connect /mnt/db /mnt/db_copy -snapname sys1:/vol/vol1:s1 -autorename", 301,
         std::string(kBanner) + "\t\t- '/mnt/db' detected as file system\n" +
             "\t\t- Taking '/mnt/db_copy' as destination entity name for '/mnt/db'.\n",
         "", "snap connect -fs /mnt/db /mnt/db_copy -snapname sys1:/vol/vol1:s1 -autorename"},
        {"snap create /mnt/none -snapname s1", 101, kBanner,
         "9000-305 Command error: Could not detect type of the entity /mnt/none. Provide a "
         "specific option (-lun, -dg, -fs or -lvol) if you know the type of the entity.\n",
         ""},
        {"storage resize /mnt/db -growby 50m", 1,
         std::string(kBanner) + "\t\t- '/mnt/db' detected as file system\n\n",
         "9000-124 Command error: /mnt/db is detected as keyword of type -fs, which is not "
         "supported with this command.\n",
         ""},
        {"storage delete /mnt/db -lun sys1:/vol/vol1/lun1", 1,
         std::string(kBanner) + "\t\t- '/mnt/db' detected as file system\n",
         "9000-24 Command error: A LUN may not be combined with other file_spec(s).\n", ""},
        {"storage delete -fs /mnt/db -lun sys1:/vol/vol1/lun1", 301, "", "",
         "storage delete -fs /mnt/db -lun sys1:/vol/vol1/lun1"},
        {"snap list dg1 /mnt/db", 1,
         std::string(kBanner) + "\t\t- 'dg1' detected as disk group\n" +
             "\t\t- '/mnt/db' detected as file system\n",
         "9000-27 Command error: Filespec of type disk group and file system cannot not be "
         "combined together with this command.\n",
         ""},
        {"storage resize dg1 -dg dg1 -growby 50m", 1,
         std::string(kBanner) + "\t\t- 'dg1' detected as disk group\n",
         "9000-13 Command error: A file_spec of type -dg already detected in this command. "
         "Only one file_spec of this type can be given with this command.\n",
         ""},
        {"snap create data -snapname s1", 303,
         std::string(kBanner) + "\t\t- 'data' detected as disk group\n",
         "9000-303 Command Error: Multiple entities with the same name - data exist on this "
         "host. Provide a specific option (-lun, -dg, -fs or -lvol) for the entity you have "
         "specified.\n",
         ""},
        // A wizard name followed by a fifth word is an ordinary word: nothing names it.
        {"snap wizard connect extra", 101, kBanner,
         "9000-305 Command error: Could not detect type of the entity connect. Provide a "
         "specific option (-lun, -dg, -fs or -lvol) if you know the type of the entity.\n",
         ""},
        // "/vol1/lun4" completes to filer1:/vol//vol1/lun4, which is not filer1:/vol/vol1/lun4.
        {"snap show filer1:/vol/vol1/lun1 /vol1/lun4", 101,
         std::string(kBanner) + "\t\t- 'filer1:/vol/vol1/lun1' detected as LUN\n",
         "9000-305 Command error: Could not detect type of the entity /vol1/lun4. "
         "Provide a specific option (-lun, -dg, -fs or -lvol) if you know the type of the "
         "entity.\n",
         ""},
    };
    for (const Case& c : cases) {
        service().reset();
        host.install(service());
        Dispatched d = dispatch(c.line);
        EXPECT_EQ(d.status, c.status) << c.line << "\n" << d.err;
        EXPECT_EQ(d.out, c.out) << c.line;
        EXPECT_EQ(d.err, c.err) << c.line;
        EXPECT_EQ(d.rewritten, c.rewritten) << c.line;
    }
}

TEST_F(Detection, AsksEachKindOnceInOrderWithEveryCandidate) {
    Dispatched d = dispatch("snap create sys1:/vol/vol1/lun1 lun2 -snapname s dg1/hv1");
    EXPECT_EQ(d.status, 301) << d.err;
    EXPECT_EQ(d.rewritten,
              "snap create -lun sys1:/vol/vol1/lun1 -lun lun2 -snapname s -lvol dg1/hv1");
    EXPECT_EQ(
        service().operations(),
        (std::vector<std::string>{"KVDiscoveryFileSystemListInfo", "KVDiscoveryDiskGroupListInfo",
                                  "KVDiscoveryVolumeListInfo", "KVDiscoveryBaseDeviceListInfo"}));
    // The short LUN name is completed for the LUN query and asked as typed of the others.
    std::string luns = service().bodyOf("KVDiscoveryBaseDeviceListInfo");
    EXPECT_NE(luns.find("<Name>sys1:/vol/vol1/lun1</Name><Name>sys1:/vol/vol1/lun2</Name>"),
              std::string::npos)
        << luns;
    EXPECT_NE(service().bodyOf("KVDiscoveryDiskGroupListInfo").find("<Name>lun2</Name>"),
              std::string::npos);
    EXPECT_NE(service().bodyOf("KVDiscoveryVolumeListInfo").find("<Name>dg1/hv1</Name>"),
              std::string::npos);

    // The doubled slash of a completed name goes to the daemon exactly as made.
    service().reset();
    host.install(service());
    dispatch("snap show filer1:/vol/vol1/lun1 /vol1/lun4");
    EXPECT_NE(service().bodyOf("KVDiscoveryBaseDeviceListInfo").find("filer1:/vol//vol1/lun4"),
              std::string::npos);
}

TEST_F(Detection, AFailingQueryLeavesOnlyItsKindUndetected) {
    service().on("KVDiscoveryFileSystemListInfo",
                 [](struct soap* soap, _KVDiscovery__KVDiscoveryFileSystemListInfo*,
                    _KVDiscovery__KVDiscoveryFileSystemListInfoResponse&) {
                     return soap_sender_fault(soap, "refused", nullptr);
                 });
    Dispatched d = dispatch("snap create dg1 -snapname s1");
    EXPECT_EQ(d.status, 301);
    EXPECT_EQ(d.out, std::string(kBanner) + "FS\n\n Error in auto-detection\n" +
                         "\t\t- 'dg1' detected as disk group\n");
    EXPECT_NE(d.err.find("refused"), std::string::npos) << d.err;
    EXPECT_EQ(d.rewritten, "snap create -dg dg1 -snapname s1");
}

TEST_F(Detection, DaemonGoneEndsInUndetected) {
    service().connectClientNowhere();
    // The closed port the double left the client pointing at.
    g_contactHTTP_port_daemon = atoi(strrchr(server, ':') + 1);
    Dispatched d = dispatch("snap create dg1/hv1 -snapname s1");
    EXPECT_EQ(d.status, 101);
    EXPECT_EQ(d.out, std::string(kBanner) + "FS\n\n Error in auto-detection\n" +
                         "\n Error in auto-detection\n");
    EXPECT_NE(d.err.find("9000-305 Command error: Could not detect type of the entity dg1/hv1."),
              std::string::npos)
        << d.err;
    // The runtime's fault report of each query comes first.
    EXPECT_GT(d.err.find("9000-305"), 0u) << d.err;
}

}  // namespace
