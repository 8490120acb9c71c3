// Storage connect and host connect of LUNs against storage-sim and assistant doubles: the
// printed pieces of a connect, the host connect of LUNs mapped by hand (no mapping, and 1935 or
// 1937 when the host has no usable transport), and the faults at mapping, discovery, device
// lookup and the mount of a file system on a LUN: each has its report (and "*failed*" piece),
// a storage connect unmaps what it mapped (and nothing a LUN had before), a host connect keeps
// the maps, and a rerun then succeeds.
#include <map>
#include <set>

#include "tests/sbl/commands/lun_world.h"

namespace {

using namespace lunworld;
using enginetest::kAddress;
using storagetest::started;

class Connect : public LunWorld {};

// A storage connect of two LUNs prints its pieces in order and leaves both mapped to the
// host's igroup.
TEST_F(Connect, StorageConnectPrintsItsPiecesAndMapsTheLuns) {
    lunWithNode("ca", kNodeA);
    lunWithNode("cb", kNodeB);
    {
        ConnectOp op(STORAGE_CONNECT);
        op.luns({"/vol/vol1/ca", "/vol/vol1/cb"});
        ASSERT_EQ(op.connect(), 0) << op.reports();
        EXPECT_EQ(op.output(),
                  std::string("\n\tmapping lun(s) ... done\n") + "\tdiscovering lun(s) ... done\n" +
                      "\n\tLUN " + full("/vol/vol1/ca") + " connected\n" +
                      "\t\t- device filename(s): " + kNodeA + "\n\tLUN " + full("/vol/vol1/cb") +
                      " connected\n" + "\t\t- device filename(s): " + kNodeB + "\n");
    }
    SblDataBank::removeAll();
    EXPECT_EQ(mappings("ca"), std::list<std::string>{generatedIgroup()});
    EXPECT_EQ(mappings("cb"), std::list<std::string>{generatedIgroup()});
}

// Each fault: the command's status, its report, the "*failed*" piece where the step failed,
// and afterwards no mapping of a LUN the command mapped; a rerun without the fault connects.
TEST_F(Connect, AFailedStorageConnectUnmapsWhatItMapped) {
    struct Case {
        const char* what;
        const char* call;  // storage-sim fault on the nth call
        int nth;
        int osRescan, mpRescan;
        bool secondNodeMissing;
        int message;            // a report the command leaves (0: any)
        const char* outputEnd;  // how the output ends
    };
    const Case cases[] = {
        {"the second map fails", "lun-map", 2, 0, 0, false, 0, "\n\tmapping lun(s) ... *failed*\n"},
        {"the host rescan fails", nullptr, 0, 5, 0, false, 1427,
         "\tdiscovering lun(s) ... *failed*\n"},
        {"the multipath rescan fails", nullptr, 0, 0, 9, false, 1382,
         "\tdiscovering lun(s) ... *failed*\n"},
        {"no device for the second LUN", nullptr, 0, 0, 0, true, 1638,
         "\tdiscovering lun(s) ... done\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        started().world.clearFaults(kAddress);
        SblDataBank::removeAll();
        scsi.set(kNodeA, {});
        os->nodes.clear();
        mp->all.clear();
        lunWithNode("fa", kNodeA);
        if (k.secondNodeMissing)
            makeLun("/vol/vol1/fb");
        else
            lunWithNode("fb", kNodeB);
        os->rescanStatus = k.osRescan;
        mp->rescanStatus = k.mpRescan;
        if (k.call != nullptr) faultOnNth(k.call, k.nth);
        {
            ConnectOp op(STORAGE_CONNECT);
            op.luns({"/vol/vol1/fa", "/vol/vol1/fb"});
            EXPECT_NE(op.connect(), 0);
            if (k.message != 0) {
                EXPECT_NE(std::find(op.numbers().begin(), op.numbers().end(), k.message),
                          op.numbers().end())
                    << op.reports();
            }
            const std::string out = op.output();
            EXPECT_NE(out.find(k.outputEnd), std::string::npos) << out;
            EXPECT_NE(out.find("\n\tCleaning up ...\n"), std::string::npos) << out;
        }
        SblDataBank::removeAll();
        EXPECT_TRUE(mappings("fa").empty());
        EXPECT_TRUE(mappings("fb").empty());

        // Without the fault the same command connects.
        started().world.clearFaults(kAddress);
        os->rescanStatus = 0;
        mp->rescanStatus = 0;
        if (k.secondNodeMissing) {
            devtest::NodeAnswer a;
            a.lunPath = "/vol/vol1/fb";
            scsi.set(kNodeB, a);
            os->nodes.push_back(kNodeB);
            mp->all.push_back(kNodeB);
        }
        {
            ConnectOp op(STORAGE_CONNECT);
            op.luns({"/vol/vol1/fa", "/vol/vol1/fb"});
            EXPECT_EQ(op.connect(), 0) << op.reports();
        }
        SblDataBank::removeAll();
        EXPECT_EQ(mappings("fa"), std::list<std::string>{generatedIgroup()});
        onSystem([&](FilerQuillon* q) {
            for (const char* p : {"/vol/vol1/fa", "/vol/vol1/fb"}) q->lun_destroy(p, true);
        });
    }
}

// The LUNs without devices are listed in the one report left, each after a newline and a tab;
// the found one is printed as connected. The storage connect's text has two blanks where the
// host connect's says "not exist, may".
TEST_F(Connect, LunsWithoutDevicesAreListedInTheOneReportLeft) {
    lunWithNode("da", kNodeA);
    makeLun("/vol/vol1/db");
    makeLun("/vol/vol1/dc");
    ConnectOp op(STORAGE_CONNECT);
    op.luns({"/vol/vol1/da", "/vol/vol1/db", "/vol/vol1/dc"});
    EXPECT_NE(op.connect(), 0);
    ASSERT_EQ(op.numbers(), std::vector<int>{1638}) << op.reports();
    EXPECT_EQ(op.errorReports.front()->getMessage(),
              "Unable to identify device nodes corresponding to the following LUN(s).\nThe "
              "LUN(s) on the storage system may  be offline or unmapped or may not be "
              "completely initialized on the host:\n\t" +
                  full("/vol/vol1/db") + "\n\t" + full("/vol/vol1/dc") + "\n");
    const std::string out = op.output();
    EXPECT_NE(out.find("\tdiscovering lun(s) ... done\n\n\tLUN " + full("/vol/vol1/da") +
                       " connected\n\t\t- device filename(s): " + kNodeA + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("LUN " + full("/vol/vol1/db") + " connected"), std::string::npos) << out;
    SblDataBank::removeAll();
    for (const char* name : {"da", "db", "dc"}) EXPECT_TRUE(mappings(name).empty()) << name;
}

// A LUN mapped to this host before the command keeps that mapping when the connect fails.
TEST_F(Connect, AMappingTheLunHadBeforeStays) {
    lunWithNode("ka", kNodeA);
    makeIgroup("mine_ig", {enginetest::IscsiHba::kPort});
    map("/vol/vol1/ka", "mine_ig");
    lunWithNode("kb", kNodeB);
    mp->rescanStatus = 9;
    {
        ConnectOp op(STORAGE_CONNECT);
        op.luns({"/vol/vol1/ka", "/vol/vol1/kb"});
        EXPECT_NE(op.connect(), 0);
    }
    SblDataBank::removeAll();
    EXPECT_EQ(mappings("ka"), std::list<std::string>{"mine_ig"});
    EXPECT_TRUE(mappings("kb").empty());
}

// Host connect: LUNs mapped by hand are discovered without a mapping step; a host without an
// FCP or iSCSI port, or without HBA assistant, is refused; a failed discovery keeps the maps.
TEST_F(Connect, HostConnectOfLunsMappedByHand) {
    lunWithNode("ha", kNodeA);
    makeIgroup("hand_ig", {enginetest::IscsiHba::kPort});
    map("/vol/vol1/ha", "hand_ig");
    {
        ConnectOp op(HOST_CONNECT);
        op.luns({"/vol/vol1/ha"});
        ASSERT_EQ(op.connect(), 0) << op.reports();
        EXPECT_EQ(op.output(), "\tdiscovering lun(s) ... done\n\n\tLUN " + full("/vol/vol1/ha") +
                                   " connected\n\t\t- device filename(s): " + kNodeA + "\n");
    }
    SblDataBank::removeAll();
    EXPECT_EQ(mappings("ha"), std::list<std::string>{"hand_ig"});

    struct Case {
        const char* what;
        bool noHba;
        crbl_hba_type type;
        int typeStatus, mpRescan;
        int status, message;
    };
    const Case cases[] = {
        {"no HBA assistant", true, CRBL_HBA_ISCSI, 0, 0, CRBL_ERROR_NOT_FOUND, 1935},
        {"a port of neither transport", false, CRBL_HBA_DOWN, 0, 0, CRBL_ERROR_NOT_FOUND, 1937},
        {"the port's type cannot be read", false, CRBL_HBA_ISCSI, 28, 0, 28, 1936},
        {"discovery fails", false, CRBL_HBA_ISCSI, 0, 9, -1, 1382},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.noHba) assttest::emptyRegistry<HbaAssistant>();
        hba->type = k.type;
        hba->typeStatus = k.typeStatus;
        mp->rescanStatus = k.mpRescan;
        {
            ConnectOp op(HOST_CONNECT);
            op.luns({"/vol/vol1/ha"});
            const int status = op.connect();
            if (k.status == -1)
                EXPECT_NE(status, 0);
            else
                EXPECT_EQ(status, k.status);
            EXPECT_NE(std::find(op.numbers().begin(), op.numbers().end(), k.message),
                      op.numbers().end())
                << op.reports();
            EXPECT_EQ(op.output().find("mapping"), std::string::npos);
        }
        if (k.noHba) hba = doubles->reg<HbaAssistant, ConnectHba>("solarisiscsi");
        SblDataBank::removeAll();
        EXPECT_EQ(mappings("ha"), std::list<std::string>{"hand_ig"});
    }
}

// Before anything is mapped: LUNs that do not exist, and a shared connect on a host without
// cluster software.
TEST_F(Connect, RefusedBeforeAnyMapping) {
    makeLun("/vol/vol1/ra");
    {
        ConnectOp op(STORAGE_CONNECT);
        op.luns({"/vol/vol1/ra", "/vol/vol1/nosuchlun"});
        EXPECT_EQ(op.connect(), CRBL_ERROR_NOT_FOUND);
        EXPECT_EQ(op.numbers(), std::vector<int>{1373}) << op.reports();
        EXPECT_EQ(op.output(), "");
    }
    {
        ConnectOp op(STORAGE_CONNECT);
        char shared[] = "shared";
        op.record.devicetype = shared;
        op.luns({"/vol/vol1/ra"});
        EXPECT_EQ(op.connect(), CRBL_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(op.numbers(), std::vector<int>{9728}) << op.reports();
    }
    SblDataBank::removeAll();
    EXPECT_TRUE(mappings("ra").empty());
}

// A file system to connect whose mount point cannot be used is refused before any LUN is
// mapped.
TEST_F(Connect, AFileSystemThatCannotBeMadeMapsNothing) {
    lunWithNode("fsa", kNodeA);
    {
        ConnectOp op(STORAGE_CONNECT);
        op.luns({"/vol/vol1/fsa"});
        op.m_element_type = CMD_ELEMENT_FS;
        op.record.nolvm = 1;
        op.m_fs_name = "relative/mnt";
        EXPECT_NE(op.connect(), 0);
        EXPECT_FALSE(op.errorReports.empty());
        EXPECT_EQ(op.output(), "");
    }
    SblDataBank::removeAll();
    EXPECT_TRUE(mappings("fsa").empty());
}

// A host that keeps its directories, mount-table entries and mounts, whose mount may fail.
class MountingOs : public ConnectOs {
  public:
    std::set<std::string> dirs = {"/", "/mnt"};
    std::map<std::string, std::string> entries;  // mount point → device
    std::map<std::string, std::string> mounts;   // mount point → device
    int mountStatus = 0;

    int hasCapability(OsAssistantCapability cap, bool& has, std::string& error) override {
        if (cap == eOsCanSupportPersistentMountWithoutPartition) {
            has = true;
            return 0;
        }
        return ConnectOs::hasCapability(cap, has, error);
    }
    int pathNameAvailable(const std::string& path, bool, bool, bool& avail,
                          std::string& firstMissing) override {
        avail = dirs.count(path) == 0;
        firstMissing = avail ? path : "";
        return 0;
    }
    int getFirstNonExistentDirectory(const std::string& path, std::string& answer,
                                     std::string&) override {
        answer = dirs.count(path) == 0 ? path : "";
        return 0;
    }
    int canonicalizePath(const std::string& path, std::string& absolute, std::string&) override {
        absolute = path;
        return 0;
    }
    int mkdir(const std::string& dir, bool, std::string&) override {
        dirs.insert(dir);
        return 0;
    }
    int rmdir(const std::string& dir, bool, std::string& error) override {
        if (mounts.count(dir) != 0) {
            error = "still mounted";
            return CRBL_ERROR_BUSY;
        }
        dirs.erase(dir);
        return 0;
    }
    int getMountEntryPoint(const std::string& device, bool, std::string& mntPoint,
                           std::string&) override {
        for (const auto& [mp, dev] : entries)
            if (dev == device) {
                mntPoint = mp;
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    int createMountEntry(const std::string& mntPoint, const std::string& device, const std::string&,
                         const std::string&, const std::string&, bool, std::string&) override {
        entries[mntPoint] = device;
        return 0;
    }
    int destroyMountEntry(const std::string& mntPoint, const std::string&, bool,
                          std::string&) override {
        return entries.erase(mntPoint) != 0 ? 0 : CRBL_ERROR_NOT_FOUND;
    }
    int destroyMountEntryByMountPoint(const std::string& mntPoint, bool, std::string&) override {
        return entries.erase(mntPoint) != 0 ? 0 : CRBL_ERROR_NOT_FOUND;
    }
    int mountFileSystem(const std::string& mntPoint, const std::string& device, const std::string&,
                        const std::string&, bool, std::string& error) override {
        if (mountStatus != 0) {
            error = "mount: I/O error";
            return mountStatus;
        }
        mounts[mntPoint] = device;
        return 0;
    }
    int unmountFileSystem(const std::string& mntPoint, const std::string&, bool,
                          std::string& error) override {
        if (mounts.erase(mntPoint) != 0) return 0;
        error = "not mounted";
        return CRBL_ERROR_NOT_FOUND;
    }
    int getFileSystemMountOptions(const std::string& mntPoint, bool, std::string& type,
                                  std::string& options, std::string& error) override {
        if (mounts.count(mntPoint) == 0) {
            error = "not mounted";
            return CRBL_ERROR_NOT_FOUND;
        }
        type = "ufs";
        options = "rw";
        return 0;
    }
    int getFileSystemDevice(const std::string& mntPoint, bool, std::string& device,
                            std::string& error) override {
        auto it = mounts.find(mntPoint);
        if (it == mounts.end()) {
            error = "not mounted";
            return CRBL_ERROR_NOT_FOUND;
        }
        device = it->second;
        return 0;
    }
};

class MountingMp : public ConnectMp {
  public:
    int getDeviceForFileSystem(const std::string& path, std::string& device,
                               std::string&) override {
        device = path;
        return 0;
    }
};

class Ufs : public FsAssistantDouble {
  public:
    Ufs() : FsAssistantDouble("ufs") {}
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eFsCanConnect;
        return 0;
    }
    int needsFsckAfterRestore(bool& needs) override {
        needs = false;
        return 0;
    }
    int getDefaultMountOptions(const std::string&, const std::string&, std::string& options,
                               std::string&) override {
        options = "rw";
        return 0;
    }
};

// A connect by root, who owns the mounted directory afterwards.
class RootConnectOp : public ConnectOp {
  public:
    RootConnectOp() : ConnectOp(STORAGE_CONNECT) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
};

// A file system connected straight on a LUN, on a host that can mount it.
class ConnectFileSystem : public LunWorld {
  protected:
    void SetUp() override {
        LunWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        assttest::emptyRegistry<OsAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        host = doubles->reg<OsAssistant, MountingOs>();
        os = host;
        mp = doubles->reg<MpAssistant, MountingMp>();
        doubles->reg<FsAssistant, Ufs>();
    }
    // storage connect -nolvm -fs /mnt/raw -lun <lun>.
    int connectRaw(const std::string& lun, std::string& output, std::string& reports) {
        RootConnectOp op;
        op.luns({lun});
        op.m_element_type = CMD_ELEMENT_FS;
        op.record.nolvm = 1;
        op.m_fs_name = "/mnt/raw";
        const int status = op.connect();
        output = op.output();
        reports = op.reports();
        return status;
    }
    MountingOs* host = nullptr;
};

// A mount that fails after the LUN was mapped and discovered: the file system that never got
// mounted leaves nothing on the host, the mapping the command made is taken back and one the
// LUN had before stays; without the fault the same command mounts the file system.
TEST_F(ConnectFileSystem, AFailedMountUnmapsTheLun) {
    struct Case {
        const char* what;
        const char* igroupBefore;  // the LUN's mapping before the command (null: none)
    };
    const Case cases[] = {
        {"a LUN not mapped before", nullptr},
        {"a LUN mapped before through the user's own igroup", "own_ig"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SblDataBank::removeAll();
        scsi.set(kNodeA, {});
        os->nodes.clear();
        mp->all.clear();
        lunWithNode("mra", kNodeA);
        std::list<std::string> before;
        if (k.igroupBefore != nullptr) {
            makeIgroup(k.igroupBefore, {enginetest::IscsiHba::kPort});
            map("/vol/vol1/mra", k.igroupBefore);
            before.push_back(k.igroupBefore);
        }
        host->mountStatus = 33;
        std::string out, reports;
        EXPECT_NE(connectRaw("/vol/vol1/mra", out, reports), 0);
        EXPECT_NE(reports.find("1034:"), std::string::npos) << reports;
        EXPECT_NE(out.find("\n\tCleaning up ...\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Cleanup has failed"), std::string::npos) << out;
        SblDataBank::removeAll();
        EXPECT_EQ(mappings("mra"), before);
        EXPECT_TRUE(host->mounts.empty());
        EXPECT_TRUE(host->entries.empty());
        EXPECT_EQ(host->dirs.count("/mnt/raw"), 0u);

        host->mountStatus = 0;
        EXPECT_EQ(connectRaw("/vol/vol1/mra", out, reports), 0) << reports << out;
        EXPECT_EQ(host->mounts["/mnt/raw"], kNodeA);
        SblDataBank::removeAll();
        host->mounts.clear();
        host->entries.clear();
        host->dirs.erase("/mnt/raw");
        onSystem([&](FilerQuillon* q) { q->lun_destroy("/vol/vol1/mra", true); });
        if (k.igroupBefore != nullptr)
            onSystem([&](FilerQuillon* q) { q->igroup_destroy(k.igroupBefore); });
    }
}

}  // namespace
