// Host disk paths and the LUN devices behind them, over a double of the SCSI library, doubles
// of the OS and multipath assistants and a simulated storage system (the LUN objects the
// devices link to live there): canonical names, the completion of a translation, discovery
// sequential and parallel, its failed paths, and the reverse lookup.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <set>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/scsi_double.h"
#include "tests/sbl/storage/storage_world.h"

extern int g_ostype;

namespace {

using devtest::NodeAnswer;
using devtest::ScsiDouble;
using storagetest::Command;
using storagetest::started;

const char* const kStack =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
    "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"fcp\"/></transports><stacks>"
    "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" transport=\"fcp\"/>"
    "</stacks></storagestack>";

// Slices "…s0"-"…s7" are partitions of the disk "…s2"; a path with "nobase" has no base
// device to be found; "twoparts" disks hold two partitions.
class Os : public OsAssistantDouble {
  public:
    Os() : OsAssistantDouble("solaris") {}
    int isPartition(const std::string& dev, bool& answer, std::string& error) override {
        if (dev.find("broken") != std::string::npos) {
            error = "cannot tell";
            return CRBL_ERROR_DEVICE_NOT_FOUND;
        }
        answer = dev.size() > 2 && dev.compare(dev.size() - 2, 2, "s2") != 0;
        return 0;
    }
    int getBaseDevice(const std::string& part, std::string& dev, std::string& error) override {
        if (part.find("nobase") != std::string::npos) {
            error = "no such disk";
            return CRBL_ERROR_NOT_FOUND;
        }
        dev = part.substr(0, part.size() - 2) + "s2";
        return 0;
    }
    int getPartitionNames(const std::string& dev, StringList& names, std::string&) override {
        if (dev.find("twoparts") != std::string::npos) names = {dev + "p1", dev + "p2"};
        return 0;
    }
    int hasFileSystem(const std::string&, bool& answer, std::string&) override {
        ++fileSystemQueries;
        answer = false;
        return 0;
    }
    // Stale entries only where the test names some.
    int hasCapability(OsAssistantCapability, bool& answer, std::string&) override {
        answer = !stale.empty();
        return 0;
    }
    int isDevicePresent(const std::string& dev, bool& present, std::string&) override {
        present = stale.count(dev) == 0;
        return 0;
    }
    std::set<std::string> stale;
    std::atomic<int> fileSystemQueries{0};
};

// The cookie is the path names in the order given, joined by commas; a LUN whose path names
// hold "nocookie" gets none.
class Mp : public MpAssistantDouble {
  public:
    Mp() : MpAssistantDouble("solarisnull") {}
    int makeMpluCookie(const StringList& devices, std::string& cookie,
                       std::string& error) override {
        cookie.clear();
        for (const std::string& d : devices) {
            if (d.find("nocookie") != std::string::npos) {
                error = "Bad format";
                return CRBL_ERROR_INVALID_ARGUMENTS;
            }
            cookie += (cookie.empty() ? "" : ",") + d;
        }
        return 0;
    }
    int getAllDevices(StringList& devices, std::string&) override {
        devices = all;
        return 0;
    }
    StringList all;
};

class Devices : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        description = std::make_unique<assttest::Description>(kStack);
        assttest::everythingAvailable();
        os = doubles.reg<OsAssistant, Os>();
        mp = doubles.reg<MpAssistant, Mp>();
        savedScaleable = g_enableSlsScaleable;
    }
    void TearDown() override {
        g_enableSlsScaleable = savedScaleable;
        ScsiDevice::enableScsiCache();
        SblDataBank::removeAll();
        if (started().error.empty()) config_deinit();
    }

    // A LUN path of vol1 on fs1 seen through the node.
    void lunPath(const std::string& node, const std::string& lun, bool preferred = true) {
        NodeAnswer a;
        a.lunPath = "/vol/vol1/" + lun;
        a.preferred = preferred;
        scsi.set(node, a);
    }
    std::list<SoftPointer*> paths(Command& op, const std::list<std::string>& nodes) {
        std::list<SoftPointer*> out;
        EXPECT_EQ(PhysicalDevice::makeCnameList(&op, nodes, out), 0);
        return out;
    }
    static std::string names(const std::list<SoftPointer*>& list) {
        std::string text;
        for (const SoftPointer* sp : list) text += sp->getName() + ";";
        return text;
    }
    std::string devicePaths(Command& op, const SoftPointer& md) {
        int status = -1;
        MetaDevice* device = MetaDevice::acquire(&op, status, md);
        if (device == nullptr) return "acquire " + std::to_string(status);
        std::list<SoftPointer*> own;
        device->getPhysicalDeviceSoftPtrs(own);
        std::string cookie;
        device->getMpluCookie(cookie);
        MetaDevice::release(device);
        return names(own) + " cookie " + cookie;
    }

    ScsiDouble scsi;
    assttest::Doubles doubles;
    std::unique_ptr<assttest::Description> description;
    Os* os = nullptr;
    Mp* mp = nullptr;
    int savedScaleable = 0;
};

TEST_F(Devices, CanonicalNamesOfPathsAndPartitions) {
    Command op(STORAGE_SHOW);
    SoftPointer *disk = nullptr, *slice = nullptr, *broken = nullptr, *nobase = nullptr;
    ASSERT_EQ(PhysicalDevice::makeCname(&op, "/dev/dsk/c3t1d0s2", disk), 0);
    ASSERT_EQ(PhysicalDevice::makeCname(&op, "/dev/dsk/c3t1d0s6", slice), 0);
    EXPECT_TRUE(SoftPointer::isSame(*disk, *slice));
    EXPECT_EQ(slice->getName(), "/dev/dsk/c3t1d0s2");
    // A path the OS cannot judge names itself.
    ASSERT_EQ(PhysicalDevice::makeCname(&op, "/dev/dsk/broken0s4", broken), 0);
    EXPECT_EQ(broken->getName(), "/dev/dsk/broken0s4");
    EXPECT_EQ(PhysicalDevice::makeCname(&op, "/dev/dsk/nobase0s4", nobase), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(nobase, nullptr);
    ErrorReportList reports = op.getErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front()->getMessageNumber(), 1737);
    EXPECT_EQ(reports.front()->getMessage(),
              "Failed to find basedevice for partition /dev/dsk/nobase0s4: no such disk\n");
    // A list stops at its first failure and keeps nothing.
    std::list<SoftPointer*> list;
    EXPECT_EQ(PhysicalDevice::makeCnameList(
                  &op, {"/dev/dsk/c3t1d0s2", "/dev/dsk/nobase0s4", "/dev/dsk/c4t1d0s2"}, list),
              CRBL_ERROR_NOT_FOUND);
    EXPECT_TRUE(list.empty());
    delete disk;
    delete slice;
    delete broken;
}

// What the SCSI answer makes of one path: its LUN device, or the completion's failure.
TEST_F(Devices, TranslationOfOnePath) {
    struct Case {
        const char* what;
        NodeAnswer answer;
        int status;
        int message;  // report left, 0 none
        const char* metaDevice;
    };
    NodeAnswer online;
    online.lunPath = "/vol/vol1/lunA";
    NodeAnswer systemDown = online;
    systemDown.filer = "";
    NodeAnswer offline = online;
    offline.lunPath = "";
    NodeAnswer silent;
    silent.inquiryResult = 1;
    const Case cases[] = {
        {"online LUN", online, 0, 0, "fs1:/vol/vol1/lunA"},
        {"storage system down", systemDown, 216011, 0, nullptr},
        {"offline LUN", offline, 216838, 1003, nullptr},
        {"device not answering", silent, 227839, 1218, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string node = "/dev/dsk/c3t1d" + std::to_string(n++) + "s2";
        scsi.set(node, c.answer);
        Command op(STORAGE_SHOW);
        std::list<SoftPointer*> sps = paths(op, {node});
        int status = -1;
        PhysicalDevice* dev = PhysicalDevice::acquire(&op, status, *sps.front());
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->translate(), c.status);
        EXPECT_EQ(dev->getLastError(), c.status);
        EXPECT_EQ(dev->isTranslated(), c.status == 0);
        ErrorReportList reports = op.getErrorReports();
        if (c.message == 0) {
            EXPECT_TRUE(reports.empty()) << optest::messages(reports);
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports.front()->getMessageNumber(), c.message);
            if (c.message == 1003) {
                EXPECT_EQ(reports.front()->getCode(), 216838);
                EXPECT_EQ(reports.front()->getMessage(),
                          "device " + node + ": LUN is offline, storage system: fs1\n");
            }
        }
        // A recorded failure is handed back without a new query.
        int asked = scsi.inquiries(node);
        SoftPointer* md = nullptr;
        EXPECT_EQ(dev->getMetaDeviceSoftPtr(md), c.status);
        EXPECT_EQ(scsi.inquiries(node), asked);
        if (c.metaDevice) {
            ASSERT_NE(md, nullptr);
            EXPECT_EQ(md->getName(), c.metaDevice);
        } else {
            EXPECT_EQ(md, nullptr);
        }
        PhysicalDevice::release(dev);
        SoftPointer::clearList(sps);
        SblDataBank::removeAll();
    }
    // A path translated while its LUN was online and again once the LUN or its storage system
    // is gone (another command took the LUN offline meanwhile) names no LUN any more.
    for (const Case& c : cases) {
        if (c.status == 0) continue;
        SCOPED_TRACE(std::string("online, then ") + c.what);
        const std::string node = "/dev/dsk/c4t1d" + std::to_string(n++) + "s2";
        scsi.set(node, online);
        Command op(STORAGE_SHOW);
        std::list<SoftPointer*> sps = paths(op, {node});
        int status = -1;
        PhysicalDevice* dev = PhysicalDevice::acquire(&op, status, *sps.front());
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->translate(), 0);
        ASSERT_TRUE(dev->isTranslated());
        scsi.set(node, c.answer);
        EXPECT_EQ(dev->translate(), c.status);
        EXPECT_FALSE(dev->isTranslated());
        PhysicalDevice::release(dev);
        SoftPointer::clearList(sps);
        SblDataBank::removeAll();
    }
}

// Two paths of one LUN (the second the preferred one), one of another, one that fails and one
// offline: the same outcome whether the probes run one after the other or in parallel.
TEST_F(Devices, DiscoveryGroupsPathsByLunSequentialOrParallel) {
    for (int scaleable : {0, 1}) {
        SCOPED_TRACE(scaleable ? "parallel" : "sequential");
        g_enableSlsScaleable = scaleable;
        const std::string a1 = "/dev/dsk/c3t1d0s2", a2 = "/dev/dsk/c4t1d0s2";
        const std::string b = "/dev/dsk/c3t1d1s2", bad = "/dev/dsk/c3t1d2s2";
        const std::string off = "/dev/dsk/c3t1d3s2";
        lunPath(a1, "lunA", false);
        lunPath(a2, "lunA", true);
        lunPath(b, "lunB");
        NodeAnswer silent;
        silent.inquiryResult = 1;
        scsi.set(bad, silent);
        NodeAnswer offline;
        offline.lunPath = "";
        scsi.set(off, offline);

        Command op(STORAGE_SHOW);
        op.reportError("x", "Other", 1, 2, 1, "kept\n");
        std::list<SoftPointer*> in = paths(op, {a1, bad, b, a2, off});
        std::list<SoftPointer*> found, failed;
        ASSERT_EQ(PhysicalDevice::discoverMetaDevices(&op, in, found, failed), 0);
        EXPECT_EQ(names(found), "fs1:/vol/vol1/lunA;fs1:/vol/vol1/lunB;");
        EXPECT_EQ(names(failed), bad + ";" + off + ";");
        // Paths in input order; the cookie names the preferred path first.
        EXPECT_EQ(devicePaths(op, *found.front()), a1 + ";" + a2 + "; cookie " + a2 + "," + a1);
        EXPECT_EQ(devicePaths(op, *found.back()), b + "; cookie " + b);
        // The single queries' reports are gone; the operation's own stays.
        EXPECT_EQ(optest::messages(op.getErrorReports()), "1:kept\n|");

        // Each device links its LUN object, which names it back.
        int status = -1;
        MetaDevice* md = MetaDevice::acquire(&op, status, *found.front());
        ASSERT_NE(md, nullptr);
        ASSERT_NE(md->getVizizSoftPtr(), nullptr);
        Viziz* lun = Viziz::acquire(&op, status, *md->getVizizSoftPtr());
        ASSERT_NE(lun, nullptr);
        ASSERT_NE(lun->m_metaDeviceSoftPtr, nullptr);
        EXPECT_EQ(lun->m_metaDeviceSoftPtr->getName(), "fs1:/vol/vol1/lunA");
        Viziz::release(lun);
        MetaDevice::release(md);

        // A second pass asks no device again and lists each failed path once.
        int before = scsi.totalRequests();
        std::list<SoftPointer*> found2, failed2;
        ASSERT_EQ(PhysicalDevice::discoverMetaDevices(&op, in, found2, failed2), 0);
        EXPECT_EQ(scsi.totalRequests(), before);
        EXPECT_EQ(names(found2), names(found));
        EXPECT_EQ(names(failed2), bad + ";" + off + ";");

        for (auto* l : {&in, &found, &failed, &found2, &failed2}) SoftPointer::clearList(*l);
        op.clearErrorReports();
        op.deinit();
        SblDataBank::removeAll();
    }
}

// Failing paths probed in parallel threads: every one is asked once, all at the same time,
// and each comes back once in the failed list, with no report left.
TEST_F(Devices, FailingPathsProbedInParallelEachComeBackOnce) {
    g_enableSlsScaleable = 1;
    std::list<std::string> nodes;
    for (int i = 0; i < 12; ++i) {
        const std::string node = "/dev/dsk/c3t2d" + std::to_string(i) + "s2";
        NodeAnswer a;
        a.inquiryResult = i % 2 ? 1 : 3;
        scsi.set(node, a);
        nodes.push_back(node);
    }
    scsi.meetInFlight(2);
    Command op(STORAGE_SHOW);
    std::list<SoftPointer*> in = paths(op, nodes);
    std::list<SoftPointer*> found, failed;
    ASSERT_EQ(PhysicalDevice::discoverMetaDevices(&op, in, found, failed), 0);
    EXPECT_TRUE(found.empty());
    std::string expected;
    for (const std::string& n : nodes) {
        expected += n + ";";
        EXPECT_EQ(scsi.inquiries(n), 1) << n;
    }
    EXPECT_EQ(names(failed), expected);
    EXPECT_GT(scsi.mostInFlight(), 1);
    EXPECT_TRUE(op.getErrorReports().empty()) << optest::messages(op.getErrorReports());
    for (auto* l : {&in, &found, &failed}) SoftPointer::clearList(*l);
    op.deinit();
}

TEST_F(Devices, DeviceWithoutCookieGivesItsPathsBackAsFailed) {
    const std::string a1 = "/dev/dsk/nocookie1s2", a2 = "/dev/dsk/nocookie2s2";
    const std::string b = "/dev/dsk/c3t1d1s2";
    lunPath(a1, "lunC");
    lunPath(a2, "lunC");
    lunPath(b, "lunB");
    Command op(STORAGE_SHOW);
    std::list<SoftPointer*> in = paths(op, {a1, b, a2});
    std::list<SoftPointer*> found, failed;
    ASSERT_EQ(PhysicalDevice::discoverMetaDevices(&op, in, found, failed), 0);
    EXPECT_EQ(names(found), "fs1:/vol/vol1/lunB;");
    EXPECT_EQ(names(failed), a1 + ";" + a2 + ";");
    for (auto* l : {&in, &found, &failed}) SoftPointer::clearList(*l);
    op.deinit();
}

// The reverse lookup: all of the host's paths are discovered and the requested devices' paths
// handed out; a device the host has no path of stops the lookup with 6 and report 1476, even
// when another device is found.
TEST_F(Devices, PathsOfRequestedDevices) {
    const std::string a1 = "/dev/dsk/c3t1d0s2", a2 = "/dev/dsk/c4t1d0s2";
    lunPath(a1, "lunA");
    lunPath(a2, "lunA");
    mp->all = {a1, a2};
    Command op(STORAGE_SHOW);
    SoftPointer fs1("Filer", "fs1", "fs1");
    SoftPointer *lunA = nullptr, *lunZ = nullptr;
    ASSERT_EQ(MetaDevice::makeCname(&op, fs1, "/vol/vol1/lunA", lunA), 0);
    ASSERT_EQ(MetaDevice::makeCname(&op, fs1, "/vol/vol1/lunZ", lunZ), 0);

    std::list<SoftPointer*> out;
    ASSERT_EQ(MetaDevice::getPhysicalDeviceSoftPtrList(&op, {lunA}, out), 0)
        << optest::messages(op.getErrorReports());
    EXPECT_EQ(names(out), a1 + ";" + a2 + ";");
    SoftPointer::clearList(out);

    EXPECT_EQ(MetaDevice::getPhysicalDeviceSoftPtrList(&op, {lunZ, lunA}, out),
              CRBL_ERROR_NOT_FOUND);
    EXPECT_TRUE(out.empty());
    ErrorReportList reports = op.getErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front()->getMessageNumber(), 1476);
    EXPECT_EQ(reports.front()->getMessage(),
              "Unable to discover the device associated with fs1:/vol/vol1/lunZ.  If "
              "multipathing in use, there may be a possible multipathing configuration "
              "error.\nPlease verify the configuration and then retry.\n");
    int status = -1;
    MetaDevice* z = MetaDevice::acquire(&op, status, *lunZ);
    ASSERT_NE(z, nullptr);
    EXPECT_FALSE(z->m_devicePresent);
    MetaDevice::release(z);

    // No device on the host at all.
    op.clearErrorReports();
    mp->all.clear();
    EXPECT_EQ(MetaDevice::getPhysicalDeviceSoftPtrList(&op, {lunA}, out),
              CRBL_ERROR_DEVICE_NOT_FOUND);
    EXPECT_EQ(optest::messages(op.getErrorReports()), "1267:Could not find SCSI devices\n|");
    delete lunA;
    delete lunZ;
    op.clearErrorReports();
    op.deinit();
}

// Asked for all of the host's paths, the lookup probes every path but sets up only the devices
// of LUNs the command works on: the requested one and one it holds already. The others get no
// device, LUN or volume object; a later discovery of their paths sets them up without asking
// the paths again.
TEST_F(Devices, WholeHostLookupSetsUpOnlyTheDevicesTheCommandWorksOn) {
    const std::string a1 = "/dev/dsk/c3t1d0s2", a2 = "/dev/dsk/c4t1d0s2";
    const std::string b = "/dev/dsk/c3t1d1s2", c = "/dev/dsk/c3t1d2s2";
    const std::string bad = "/dev/dsk/c3t1d3s2";
    lunPath(a1, "lunA");
    lunPath(a2, "lunA");
    lunPath(b, "lunB");
    lunPath(c, "lunC");
    NodeAnswer silent;
    silent.inquiryResult = 1;
    scsi.set(bad, silent);
    mp->all = {a1, b, bad, c, a2};
    Command op(STORAGE_SHOW);
    SoftPointer fs1("Filer", "fs1", "fs1");
    SoftPointer *lunA = nullptr, *lunC = nullptr;
    ASSERT_EQ(MetaDevice::makeCname(&op, fs1, "/vol/vol1/lunA", lunA), 0);
    ASSERT_EQ(MetaDevice::makeCname(&op, fs1, "/vol/vol1/lunC", lunC), 0);
    int status = -1;
    MetaDevice* held = MetaDevice::acquire(&op, status, *lunC);
    ASSERT_NE(held, nullptr) << status;
    MetaDevice::release(held);

    std::list<SoftPointer*> out;
    ASSERT_EQ(MetaDevice::getPhysicalDeviceSoftPtrList(&op, {lunA}, out), 0)
        << optest::messages(op.getErrorReports());
    EXPECT_EQ(names(out), a1 + ";" + a2 + ";");
    SoftPointer::clearList(out);
    for (const std::string& node : {a1, a2, b, c, bad}) EXPECT_EQ(scsi.inquiries(node), 1) << node;
    EXPECT_TRUE(op.getErrorReports().empty()) << optest::messages(op.getErrorReports());
    EXPECT_EQ(devicePaths(op, *lunA), a1 + ";" + a2 + "; cookie " + a1 + "," + a2);
    EXPECT_EQ(devicePaths(op, *lunC), c + "; cookie " + c);
    for (const char* cls : {"MetaDevice", "Viziz"})
        EXPECT_EQ(SblDataBank::find("fs1:/vol/vol1/lunB", cls), nullptr) << cls;

    // The left-alone path is named already: its discovery sets its device up at once.
    std::list<SoftPointer*> in = paths(op, {b}), found, failed;
    ASSERT_EQ(PhysicalDevice::discoverMetaDevices(&op, in, found, failed), 0);
    EXPECT_EQ(names(found), "fs1:/vol/vol1/lunB;");
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(devicePaths(op, *found.front()), b + "; cookie " + b);
    EXPECT_EQ(scsi.inquiries(b), 1);

    for (auto* l : {&in, &found, &failed}) SoftPointer::clearList(*l);
    op.deinit();
    SblDataBank::removeAll();

    // A lookup naming the paths to discover still sets up every device it finds.
    Command named(STORAGE_SHOW);
    ASSERT_EQ(MetaDevice::getPhysDevSoftPtrList(&named, {lunA}, true, {a1, b}, out), 0);
    EXPECT_EQ(names(out), a1 + ";");
    EXPECT_NE(SblDataBank::find("fs1:/vol/vol1/lunB", "MetaDevice"), nullptr);
    SoftPointer::clearList(out);
    delete lunA;
    delete lunC;
    named.deinit();
}

// The LUN object finds the file spec on its host device through the device it is linked to.
TEST_F(Devices, LunReachesTheFileSpecOnItsDevice) {
    lunPath("/dev/dsk/c3t1d0s2", "lunA");
    Command op(STORAGE_SHOW);
    std::list<SoftPointer*> in = paths(op, {"/dev/dsk/c3t1d0s2"}), found, failed;
    ASSERT_EQ(PhysicalDevice::discoverMetaDevices(&op, in, found, failed), 0);
    ASSERT_EQ(found.size(), 1u);
    int status = -1;
    MetaDevice* md = MetaDevice::acquire(&op, status, *found.front());
    ASSERT_NE(md, nullptr);
    Viziz* lun = Viziz::acquire(&op, status, *md->getVizizSoftPtr());
    ASSERT_NE(lun, nullptr);
    EXPECT_EQ(lun->getFileSpecSoftPtr(), nullptr);  // nothing lies on the device yet
    SoftPointer group("DiskGroup", "dg1", "solarissvm");
    ASSERT_EQ(md->setParentFileSpecSoftPtr(&group), 0);
    SoftPointer* fileSpec = lun->getFileSpecSoftPtr();
    ASSERT_NE(fileSpec, nullptr);
    EXPECT_EQ(fileSpec, md->getParentFileSpecSoftPtr());  // the device's own
    EXPECT_EQ(fileSpec->getName(), "dg1");
    ASSERT_EQ(md->setParentFileSpecSoftPtr(nullptr), 0);
    EXPECT_EQ(lun->getFileSpecSoftPtr(), nullptr);
    Viziz::release(lun);
    MetaDevice::release(md);
    for (auto* l : {&in, &found, &failed}) SoftPointer::clearList(*l);
    op.deinit();
}

// The preferred path: the first that is not stale and carries the SCSI flag.
TEST_F(Devices, PreferredPathSkipsStaleAndUnflaggedPaths) {
    const std::string plain = "/dev/dsk/c3t1d0s2", stale = "/dev/dsk/c4t1d0s2",
                      flagged = "/dev/dsk/c5t1d0s2";
    lunPath(plain, "lunP", false);
    lunPath(stale, "lunP", true);
    lunPath(flagged, "lunP", true);
    os->stale = {stale};
    Command op(STORAGE_SHOW);
    std::list<SoftPointer*> in = paths(op, {plain, stale, flagged}), found, failed;
    ASSERT_EQ(PhysicalDevice::discoverMetaDevices(&op, in, found, failed), 0);
    ASSERT_EQ(found.size(), 1u);
    int status = -1;
    MetaDevice* md = MetaDevice::acquire(&op, status, *found.front());
    ASSERT_NE(md, nullptr);
    SoftPointer* preferred = nullptr;
    ASSERT_EQ(md->getPreferredPhysicalDevice(preferred), 0);
    EXPECT_EQ(preferred->getName(), flagged);
    os->stale = {stale, flagged};
    EXPECT_EQ(md->getPreferredPhysicalDevice(preferred), CRBL_ERROR_NOT_FOUND);
    MetaDevice::release(md);
    for (auto* l : {&in, &found, &failed}) SoftPointer::clearList(*l);
    op.deinit();
}

TEST_F(Devices, PathListAndRawFileSystemChecks) {
    Command op(STORAGE_SHOW);
    SoftPointer fs1("Filer", "fs1", "fs1");
    SoftPointer* lun = nullptr;
    ASSERT_EQ(MetaDevice::makeCname(&op, fs1, "/vol/vol1/lunR", lun), 0);
    int status = -1;
    MetaDevice* md = MetaDevice::acquire(&op, status, *lun);
    ASSERT_NE(md, nullptr) << status;
    std::string cookie;
    EXPECT_EQ(md->getMpluCookie(cookie), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(md->getLunLongName(), "fs1:/vol/vol1/lunR");

    auto* first = new SoftPointer("PhysicalDevice", "/dev/dsk/twoparts0s2", "");
    SoftPointer dup("PhysicalDevice", "/dev/dsk/twoparts0s2", "");
    ASSERT_EQ(md->addPhysicalDevice(first), 0);
    EXPECT_EQ(md->addPhysicalDevice(&dup), CRBL_ERROR_EALREADY);
    std::list<SoftPointer*> own;
    md->getPhysicalDeviceSoftPtrs(own);
    EXPECT_EQ(names(own), "/dev/dsk/twoparts0s2;");

    // Two partitions: refused before the OS is asked for a file system.
    bool found = true;
    std::string device;
    EXPECT_EQ(md->hasRawFileSystem(found, device), CRBL_ERROR_FOUND_TOO_MANY);
    EXPECT_FALSE(found);
    EXPECT_EQ(os->fileSystemQueries.load(), 0);
    EXPECT_EQ(optest::messages(op.getErrorReports()),
              "1914:Kelvane does no support devices with more than one partition: "
              "/dev/dsk/twoparts0s2 - 2 partitions.\n|");
    EXPECT_EQ(md->removePhysicalDevice(first), 0);
    EXPECT_EQ(md->removePhysicalDevice(&dup), CRBL_ERROR_NOT_FOUND);
    MetaDevice::release(md);

    MetaDevice unnamed("no-colon-here", "fs1");
    EXPECT_EQ(unnamed.getLunLongName(), "?");
    delete lun;
    op.clearErrorReports();
    op.deinit();
}

// New LUNs get EFI labels only where the user asked for them and the storage system's release
// is 7.2.1 or later; the decision reads the release of the system behind the device.
TEST_F(Devices, EfiLabelFollowsTheStorageRelease) {
    for (const char* system : {"fs72", "fs720", "fs721"})
        ASSERT_EQ(access_set(system, "root", "simpw", 0), 0) << system;
    struct Case {
        const char* system;
        bool efi;
    } cases[] = {{"fs720", false}, {"fs721", true}, {"fs72", true}, {"fs1", true}};
    const int savedOs = g_ostype;
    const int savedEfi = g_userEfiLabel;
    g_ostype = 4;
    g_userEfiLabel = 1;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        NodeAnswer answer;
        answer.filer = c.system;
        answer.lunPath = "/vol/vol1/lunE";
        const std::string node = "/dev/dsk/c5t1d" + std::to_string(n++) + "s2";
        scsi.set(node, answer);
        Command op(STORAGE_CREATE);
        std::list<SoftPointer*> sps = paths(op, {node});
        int status = -1;
        PhysicalDevice* dev = PhysicalDevice::acquire(&op, status, *sps.front());
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->translate(), 0);
        bool useEfi = !c.efi;
        EXPECT_EQ(dev->checkLabelSupportforEFI(&op, true, useEfi), 0)
            << optest::messages(op.getErrorReports());
        EXPECT_EQ(useEfi, c.efi);
        PhysicalDevice::release(dev);
        SoftPointer::clearList(sps);
        SblDataBank::removeAll();
    }
    g_ostype = savedOs;
    g_userEfiLabel = savedEfi;
}

}  // namespace
