// Dataset backups brought back by the management server, over a stand-in for it on storage-sim:
// the names a connect hands to the restore to new paths (request options, qtrees), the restored
// LUN readied for the connect, unreadable snapshots; the restore in place of LUNs (offline
// before the server is asked, refusals that leave the host alone) and of NFS entities (lock
// and unwanted files deleted, the clean-up's reports dropped).
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/dataset_double.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

using snapcmd::DatasetDouble;
using snapcmd::RootSnapOperation;

constexpr const char* kVol1 = "sys1:/vol/vol1";
constexpr const char* kVol2 = "sys1:/vol/vol2";

std::string lastReport(Operation& op, int* number = nullptr) {
    ErrorReportList reports = op.getErrorReports();
    if (reports.empty()) return "";
    if (number != nullptr) *number = reports.back()->getMessageNumber();
    return reports.back()->getMessage();
}

// The host as mapping LUNs and rescanning its devices ask it: the igroups' OS type, device
// rescans that find nothing new.
class MappingOs : public snaphost::MountedOs {
  public:
    int getIgroupOsType(std::string& type) override {
        type = "solaris";
        return 0;
    }
    int rescanLuns(int, StringList&, StringList&, StringList&, std::string&) override {
        ++rescans;
        return 0;
    }
    int rescans = 0;
    int forceDiscovery(const std::string&, std::string&) override { return 0; }
    int getAllDiscoveredDevices(StringList& devices, std::string&) override {
        devices.clear();
        return 0;
    }
};
class RescanHba : public assttest::IscsiHba {
  public:
    using assttest::IscsiHba::IscsiHba;
    int areDroppedSessionsPresent(bool& dropped, std::string&) override {
        dropped = false;
        return 0;
    }
    int getOsDevNames(std::string& names, std::string&) override {
        names.clear();
        return 0;
    }
};
class RescanMp : public setuptest::TypedMp {
  public:
    using setuptest::TypedMp::TypedMp;
    int rescan(std::string&) override { return 0; }
    int getAllDevices(StringList& devices, std::string&) override {
        devices.clear();
        return 0;
    }
};

class DatasetRestoreTest : public snapcmd::SnapCommandTest {
  protected:
    void SetUp() override {
        snapcmd::SnapCommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        handOver();
        assttest::emptyRegistry<OsAssistant>();
        os = doubles->reg<OsAssistant, MappingOs>();
        assttest::emptyRegistry<HbaAssistant>();
        doubles->reg<HbaAssistant, RescanHba>("solarisiscsi");
        assttest::emptyRegistry<MpAssistant>();
        doubles->reg<MpAssistant, RescanMp>("solarismpxio", "mpxio");
        info.output = stdout;
        for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) info.cmd_elements[i].type = i;
        op = std::make_unique<RootSnapOperation>(SNAP_CONNECT);
        ASSERT_EQ(op->initCommand(&info), 0);
        dataset = new DatasetDouble;
        op->m_datasetOp = dataset;  // the command owns it
    }
    void TearDown() override {
        op.reset();
        SblDataBank::removeAll();
        if (helper != nullptr) {
            for (const std::string& lun : lunsMade)
                onSys1([&](FilerQuillon* q) {
                    q->lun_offline(lun.c_str());
                    q->lun_destroy(lun, true);
                });
            for (const std::string& file : filesMade)
                onSys1([&](FilerQuillon* q) { q->file_delete(file, false); });
        }
        lunsMade.clear();
        filesMade.clear();
        free(systemOption);
        free(volumeOption);
        snapcmd::SnapCommandTest::TearDown();
    }
    // The storage system through the command under test (which owns the objects it touched).
    template <class F>
    void onFiler(F body) {
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* f = Filer::acquire(op.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    // The set-up's objects belong to the fixture's helper; the command starts afresh.
    void handOver() { SblDataBank::removeAll(); }
    void setOptions(const std::string& system, const std::string& volume) {
        free(systemOption);
        free(volumeOption);
        systemOption = system.empty() ? nullptr : strdup(system.c_str());
        volumeOption = volume.empty() ? nullptr : strdup(volume.c_str());
        info.systemname = systemOption;
        info.systemvol = volumeOption;
    }
    // A LUN on sys1 ("/vol/..." path), online and unmapped.
    void makeLun(const std::string& path) {
        onFiler([&](FilerQuillon* q) {
            ASSERT_EQ(q->lun_create_by_size(path, 4u << 20, false, "solaris"), 0) << path;
        });
        lunsMade.push_back(path);
    }
    void writeFile(const std::string& path, const std::string& text = "x") {
        onFiler([&](FilerQuillon* q) { ASSERT_EQ(q->ascii_file_write(path, text, false), 0); });
        filesMade.push_back(path);
    }
    // Looking leaves no report on the command.
    bool fileThere(const std::string& path) {
        const ErrorReportList before = op->getErrorReports();
        bool there = false;
        onFiler([&](FilerQuillon* q) {
            QuillonFileInfo fileInfo;
            there = q->file_get_file_info(path, fileInfo) == 0;
        });
        op->dropErrorReportsAddedSince(before);
        return there;
    }
    // The LUN's state as the storage system has it now ("/vol/..." path).
    bool lunOnline(const std::string& path) {
        const ErrorReportList before = op->getErrorReports();
        bool online = false;
        onFiler([&](FilerQuillon* q) {
            std::list<QuillonLunInfo*> luns;
            if (q->lun_list_info(path, true, luns) == 0)
                for (const QuillonLunInfo* l : luns) online = online || l->online;
            FilerQuillon::freeLunInfoList(luns);
        });
        op->dropErrorReportsAddedSince(before);
        return online;
    }
    // The command's table of contents: an empty one (nothing recorded was renamed).
    void giveEmptyTable() { op->m_stoc_p = new snapcmd::FilledTOC(nullptr, ""); }
    // The command's snapshot object, as snap restore leaves it.
    void holdSnapshot(const std::string& name) {
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), name, sp), 0);
        int status = 0;
        Snapshot* snapshot = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
        op->m_snapshotList.push_back(snapshot);
    }

    // The held snapshot's table, as a restore has read it: one NFS file system on dir.
    void recordNfsDirectory(const std::string& dir, const std::string& mountPoint) {
        Snapshot* snapshot = op->m_snapshotList.front();
        auto* toc = new snapcmd::FilledTOC(snapshot, "");
        STOC_info& stocInfo = toc->m_STOC;
        auto* nfs = new STOC_nfsinfo;
        nfs->filerdir_name = stocStrdup(dir.c_str());
        nfs->fsinfo = new STOC_fsinfo;
        nfs->fsinfo->fs_type = stocStrdup("nfs");
        nfs->fsinfo->fs_mntpt = stocStrdup(mountPoint.c_str());
        nfs->fsinfo->fs_mnt_options = stocStrdup("rw");
        nfs->fsinfo->fs_cookie = stocStrdup("");
        stocInfo.nfs_info = nfs;
        toc->m_stocDataCollected = true;
        snapshot->setStoc(toc, true);
    }

    command_info info{};
    char* systemOption = nullptr;
    char* volumeOption = nullptr;
    std::unique_ptr<RootSnapOperation> op;
    DatasetDouble* dataset = nullptr;
    std::vector<std::string> lunsMade;
    std::vector<std::string> filesMade;
};

// A raw LUN's source name and the snapshot name follow the request's original system and
// volume; the restore also learns what they replaced. Its failure is reported with the
// server's text when it gave one.
TEST_F(DatasetRestoreTest, NewPathAsksForTheRequestsNamesAndReportsTheFailure) {
    takePlain(kVol1, "ds1");
    handOver();
    struct Row {
        const char* systemOpt;
        const char* volumeOpt;
        const char* lun;
        const char* source;
        const char* snap;
        const char* givenSystem;
        const char* givenVolume;
        const char* serverText;
    };
    const std::vector<Row> rows = {
        {"", "", "sys1:/vol/vol1/qt1/lun1", "sys1:/vol/vol1/qt1/lun1", "sys1:/vol/vol1:ds1", "", "",
         ""},
        {"sysa", "volb", "sys1:/vol/vol1/qt1/lun1", "sysa:/vol/volb/qt1/lun1", "sysa:/vol/volb:ds1",
         "sys1", "vol1", "backup is gone"},
        {"sysa", "", "sys1:/vol/vol1/lun2", "sysa:/vol/vol1/lun2", "sysa:/vol/vol1:ds1", "sys1", "",
         ""},
        {"", "volb", "sys1:/vol/vol1/lun2", "sys1:/vol/volb/lun2", "sys1:/vol/volb:ds1", "", "vol1",
         "no space"},
    };
    giveEmptyTable();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        setOptions(row.systemOpt, row.volumeOpt);
        dataset->calls.clear();
        dataset->status = 13;
        dataset->answerText = row.serverText;
        op->clearErrorReports();
        std::list<SnapConnectUnit> units;
        units.emplace_back(row.lun, UNIT_RAW_LUN);
        units.front().lunSoftPtrs.push_back(new SoftPointer("Viziz", row.lun, "sys1"));
        std::list<SnapConnectNfsUnit> nfsUnits;
        SoftPointerList restored;
        SoftPointerList nfsDirs;
        EXPECT_EQ(
            op->datasetRestoreNewPath("sys1:/vol/vol1:ds1", units, nfsUnits, restored, nfsDirs),
            13);
        ASSERT_EQ(dataset->calls.size(), 1u);
        const DatasetDouble::Call& call = dataset->calls.front();
        EXPECT_EQ(call.snapName, row.snap);
        EXPECT_EQ(call.names, std::list<std::string>{row.source});
        EXPECT_EQ(call.givenSystem, row.givenSystem);
        EXPECT_EQ(call.givenVolume, row.givenVolume);
        EXPECT_FALSE(call.nfs);
        int number = 0;
        const std::string text = lastReport(*op, &number);
        if (*row.serverText == '\0') {
            EXPECT_EQ(number, 2650);
            EXPECT_EQ(text, "Restore to new path failed\n");
        } else {
            EXPECT_EQ(number, 2651);
            EXPECT_EQ(text, std::string(row.serverText) + "\n");
        }
        // The connect's response learns which LUN of which system the copy is of.
        KVCommon__ArrayOfSourceLunConnectInfo* connectInfo = units.front().connectInfo;
        ASSERT_NE(connectInfo, nullptr);
        ASSERT_EQ(connectInfo->SourceLunConnectInfo.size(), 1u);
        KVCommon__SourceLunConnectInfo* record = connectInfo->SourceLunConnectInfo.front();
        const std::string source = row.source;
        EXPECT_STREQ(record->StorageSystemName, source.substr(0, source.find(':')).c_str());
        EXPECT_STREQ(record->LunPath, row.source);
        EXPECT_TRUE(restored.empty());
        for (KVCommon__SourceLunConnectInfo* r : connectInfo->SourceLunConnectInfo) {
            free(r->StorageSystemName);
            free(r->LunPath);
            delete r;
        }
        delete connectInfo;
    }
}

// Without a readable snapshot nothing is asked of the server.
TEST_F(DatasetRestoreTest, NewPathRefusesAnUnreadableSnapshot) {
    struct Row {
        const char* what;
        const char* snapName;
        int status;
        int number;
    };
    const std::vector<Row> rows = {
        {"no such snapshot", "sys1:/vol/vol1:nosuch", CRBL_ERROR_NOT_FOUND, 2688},
        {"not a snapshot name", "sys1", -1, 2686},
    };
    giveEmptyTable();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        op->clearErrorReports();
        std::list<SnapConnectUnit> units;
        units.emplace_back("sys1:/vol/vol1/lun1", UNIT_RAW_LUN);
        units.front().lunSoftPtrs.push_back(new SoftPointer("Viziz", "sys1:/vol/vol1/lun1", ""));
        std::list<SnapConnectNfsUnit> nfsUnits;
        SoftPointerList restored;
        SoftPointerList nfsDirs;
        const int status =
            op->datasetRestoreNewPath(row.snapName, units, nfsUnits, restored, nfsDirs);
        if (row.status >= 0)
            EXPECT_EQ(status, row.status);
        else
            EXPECT_NE(status, 0);
        int number = 0;
        EXPECT_EQ(lastReport(*op, &number), "Could not read snapshot\n");
        EXPECT_EQ(number, row.number);
        EXPECT_TRUE(dataset->calls.empty());
        delete units.front().connectInfo;
    }
}

// Without a request the records a raw-LUN unit gets are on the heap, the caller's to free.
void freeUnitRecords(SnapConnectUnit& unit) {
    for (KVSnapshotV11__ConnectedResource* r : unit.connectedResources) {
        KVCommonV11__StorageResourceMapping* m = r->StorageResourceMapping;
        if (m != nullptr) {
            for (KVCommon__KVStorageResource* res : {m->SourceResource, m->DestinationResource}) {
                if (res != nullptr) free(res->ResourceName);
                delete res;
            }
            free(m->DestinationDiskGroupName);
            free(m->DestinationHostVolumeName);
            delete m->Shared;
            delete m;
        }
        delete r;
    }
    if (unit.connectInfo != nullptr) {
        for (KVCommon__SourceLunConnectInfo* r : unit.connectInfo->SourceLunConnectInfo) {
            free(r->StorageSystemName);
            free(r->LunPath);
            delete r;
        }
        delete unit.connectInfo;
    }
}

// The copy the server made gets the unit's destination name, stands for the original LUN in
// the response, is mapped to this host and becomes the unit's LUN.
TEST_F(DatasetRestoreTest, NewPathReadiesTheRestoredLunForTheConnect) {
    takePlain(kVol1, "ds1");
    handOver();
    giveEmptyTable();
    dataset->copies = {"sys1:/vol/vol2/lun1_restored"};
    dataset->restore = [&](const DatasetDouble::Call&) { makeLun("/vol/vol2/lun1_restored"); };
    // The copy's volume carries what the backup brought back and must not stay.
    writeFile("/vol/vol2/.stoc.xml");
    std::list<SnapConnectUnit> units;
    units.emplace_back("sys1:/vol/vol1/lun1", UNIT_RAW_LUN);
    SnapConnectUnit& unit = units.front();
    unit.lunSoftPtrs.push_back(new SoftPointer("Viziz", "sys1:/vol/vol1/lun1", "sys1"));
    unit.snapLunNames = {"lun1_copy"};
    std::list<SnapConnectNfsUnit> nfsUnits;
    SoftPointerList restored;
    restored.push_back(new SoftPointer("Viziz", "stale", ""));
    SoftPointerList nfsDirs;
    lunsMade.push_back("/vol/vol2/lun1_copy");
    const int status =
        op->datasetRestoreNewPath("sys1:/vol/vol1:ds1", units, nfsUnits, restored, nfsDirs);
    EXPECT_EQ(status, 0) << snapcmd::reportMessages(op->getErrorReports());
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored.front()->getName(), "sys1:/vol/vol2/lun1_copy");
    ASSERT_EQ(unit.lunSoftPtrs.size(), 1u);
    EXPECT_EQ(unit.lunSoftPtrs.front()->getName(), "sys1:/vol/vol2/lun1_copy");
    EXPECT_NE(unit.lunSoftPtrs.front(), restored.front());
    ASSERT_EQ(unit.connectedResources.size(), 1u);
    EXPECT_FALSE(fileThere("/vol/vol2/.stoc.xml"));
    EXPECT_TRUE(lunOnline("/vol/vol2/lun1_copy"));
    onFiler([&](FilerQuillon* q) {
        std::list<QuillonIgroupInfo*> igroups;
        EXPECT_EQ(q->lun_map_list_info("/vol/vol2/lun1_copy", igroups), 0);
        EXPECT_FALSE(igroups.empty());
        for (QuillonIgroupInfo* ig : igroups) q->lun_unmap("/vol/vol2/lun1_copy", ig->name.c_str());
        FilerQuillon::freeIgroupInfoList(igroups);
    });
    restored.clear();
    freeUnitRecords(unit);
}

// The clean-up of what the backup brought back only tidies the copy: its failure is traced
// and dropped, and the connect goes on with the copy readied.
TEST_F(DatasetRestoreTest, NewPathCleanUpFailuresDoNotFailTheConnect) {
    takePlain(kVol1, "ds1");
    handOver();
    giveEmptyTable();
    dataset->copies = {"sys1:/vol/vol2/lun1_restored"};
    dataset->restore = [&](const DatasetDouble::Call&) { makeLun("/vol/vol2/lun1_restored"); };
    writeFile("/vol/vol2/.stoc.xml");
    // The dataset lock the clean-up works under cannot be taken.
    fault("sys1", "file-write-file", "*/.dataset_lock");
    std::list<SnapConnectUnit> units;
    units.emplace_back("sys1:/vol/vol1/lun1", UNIT_RAW_LUN);
    SnapConnectUnit& unit = units.front();
    unit.lunSoftPtrs.push_back(new SoftPointer("Viziz", "sys1:/vol/vol1/lun1", "sys1"));
    unit.snapLunNames = {"lun1_copy"};
    std::list<SnapConnectNfsUnit> nfsUnits;
    SoftPointerList restored;
    SoftPointerList nfsDirs;
    lunsMade.push_back("/vol/vol2/lun1_copy");
    op->reportError("SnapOperation", "earlier", 1, 2, 1, "an earlier report\n");
    EXPECT_EQ(op->datasetRestoreNewPath("sys1:/vol/vol1:ds1", units, nfsUnits, restored, nfsDirs),
              0);
    EXPECT_EQ(snapcmd::reportMessages(op->getErrorReports()), "an earlier report\n|");
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored.front()->getName(), "sys1:/vol/vol2/lun1_copy");
    onFiler([&](FilerQuillon* q) {
        std::list<QuillonIgroupInfo*> igroups;
        EXPECT_EQ(q->lun_map_list_info("/vol/vol2/lun1_copy", igroups), 0);
        for (QuillonIgroupInfo* ig : igroups) q->lun_unmap("/vol/vol2/lun1_copy", ig->name.c_str());
        FilerQuillon::freeIgroupInfoList(igroups);
    });
    restored.clear();
    freeUnitRecords(unit);
}

// Refusals that leave the host alone: nothing to restore asks nothing; a command without a
// snapshot keeps its LUN online.
TEST_F(DatasetRestoreTest, PrimaryRefusalsTouchNothing) {
    makeLun("/vol/vol1/plun");
    SoftPointer lun("Viziz", "sys1:/vol/vol1/plun", "sys1");
    EXPECT_EQ(op->datasetRestorePrimary({}, {}, {}), 0);
    EXPECT_TRUE(dataset->calls.empty());
    EXPECT_NE(op->datasetRestorePrimary({&lun}, {}, {}), 0);
    EXPECT_TRUE(dataset->calls.empty());
    EXPECT_TRUE(lunOnline("/vol/vol1/plun"));
}

// The LUNs are offline before the server restores them; its failure is reported with its text
// when it gave one and is the call's status, and the LUNs are back online after it. With NFS
// entities listed too, only the LUNs are restored.
TEST_F(DatasetRestoreTest, PrimaryTakesTheLunsOfflineThenReportsTheServersFailure) {
    takePlain(kVol1, "ds1");
    handOver();
    holdSnapshot("sys1:/vol/vol1:ds1");
    SoftPointer dir("FilerDirectory", "sys1:/vol/vol1/qt1", "sys1");
    struct Row {
        const char* serverText;
        const char* lunA;  // directly in the volume
        const char* lunB;  // in a qtree, not among the LUNs the host uses now
    };
    const std::vector<Row> rows = {
        {"", "/vol/vol1/plun", "/vol/vol1/qt1/plun2"},
        {"backup is gone", "/vol/vol1/plun3", "/vol/vol1/qt1/plun4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serverText);
        makeLun(row.lunA);
        makeLun(row.lunB);
        SoftPointer lunA("Viziz", std::string("sys1:") + row.lunA, "sys1");
        SoftPointer lunB("Viziz", std::string("sys1:") + row.lunB, "sys1");
        dataset->calls.clear();
        dataset->status = 13;
        dataset->answerText = row.serverText;
        std::vector<bool> onlineDuring;
        dataset->restore = [&](const DatasetDouble::Call&) {
            onlineDuring = {lunOnline(row.lunA), lunOnline(row.lunB)};
        };
        op->clearErrorReports();
        EXPECT_EQ(op->datasetRestorePrimary({&lunA, &lunB}, {&dir}, {&lunB}), 13)
            << snapcmd::reportMessages(op->getErrorReports());
        ASSERT_EQ(dataset->calls.size(), 1u);
        EXPECT_EQ(dataset->calls.front().snapName, "sys1:/vol/vol1:ds1");
        EXPECT_EQ(dataset->calls.front().names,
                  (std::list<std::string>{lunA.getName(), lunB.getName()}));
        EXPECT_FALSE(dataset->calls.front().nfs);
        EXPECT_EQ(onlineDuring, (std::vector<bool>{false, false}));
        EXPECT_TRUE(lunOnline(row.lunA));
        EXPECT_TRUE(lunOnline(row.lunB));
        // The restore's report, whatever the bringing back reports after it.
        const bool plain = *row.serverText == '\0';
        const std::string expected =
            plain ? std::string("Restore to primary failed\n") : std::string(row.serverText) + "\n";
        bool found = false;
        for (const ErrorReport* r : op->getErrorReports())
            found = found ||
                    (r->getMessageNumber() == (plain ? 2644 : 2645) && r->getMessage() == expected);
        EXPECT_TRUE(found) << snapcmd::reportMessages(op->getErrorReports());
    }
}

// A restore refused while the host lets go of the LUNs (the second cannot be taken offline)
// asks the server nothing; the LUN taken offline before is online again, and the host,
// having rescanned to remove the LUNs' devices, discovers them again, so that the host
// entities can come up on them.
TEST_F(DatasetRestoreTest, PrimaryRefusedWhileLettingGoGivesTheLunsBack) {
    takePlain(kVol1, "ds1");
    handOver();
    holdSnapshot("sys1:/vol/vol1:ds1");
    makeLun("/vol/vol1/plun6");
    makeLun("/vol/vol1/plun7");
    SoftPointer first("Viziz", "sys1:/vol/vol1/plun6", "sys1");
    SoftPointer second("Viziz", "sys1:/vol/vol1/plun7", "sys1");
    fault("sys1", "lun-offline", "*plun7");
    auto* host = static_cast<MappingOs*>(os);
    host->rescans = 0;
    EXPECT_NE(op->datasetRestorePrimary({&first, &second}, {}, {}), 0);
    EXPECT_TRUE(dataset->calls.empty());
    int number = 0;
    EXPECT_EQ(lastReport(*op, &number), "Failed to offline lun sys1:/vol/vol1/plun7\n");
    EXPECT_EQ(number, 2681);
    EXPECT_TRUE(lunOnline("/vol/vol1/plun6"));
    EXPECT_TRUE(lunOnline("/vol/vol1/plun7"));
    EXPECT_EQ(host->rescans, 2);
}

// After the server's restore the LUN comes back to this host: online and mapped to it; a
// discovery that then finds no device, at the first attempt and at the second, is the call's
// failure, whose report says the LUN was restored and why the host could not take it up; the
// LUN is left mapped.
TEST_F(DatasetRestoreTest, PrimaryMapsTheRestoredLunBeforeItsDiscovery) {
    takePlain(kVol1, "ds1");
    handOver();
    holdSnapshot("sys1:/vol/vol1:ds1");
    makeLun("/vol/vol1/plun5");
    SoftPointer lun("Viziz", "sys1:/vol/vol1/plun5", "sys1");
    const int status = op->datasetRestorePrimary({&lun}, {}, {});
    std::list<std::string> mappedTo;
    onFiler([&](FilerQuillon* q) {
        std::list<QuillonIgroupInfo*> igroups;
        EXPECT_EQ(q->lun_map_list_info("/vol/vol1/plun5", igroups), 0);
        for (QuillonIgroupInfo* ig : igroups) {
            mappedTo.push_back(ig->name);
            q->lun_unmap("/vol/vol1/plun5", ig->name.c_str());
        }
        FilerQuillon::freeIgroupInfoList(igroups);
    });
    EXPECT_NE(status, 0);
    EXPECT_EQ(lastReport(*op),
              "The LUNs were restored from snapshot sys1:/vol/vol1:ds1, but the host could not "
              "take them up again: Could not find SCSI devices\n");
    EXPECT_EQ(op->getErrorReports().size(), 1u);
    ASSERT_EQ(dataset->calls.size(), 1u);
    EXPECT_TRUE(lunOnline("/vol/vol1/plun5"));
    EXPECT_EQ(mappedTo.size(), 1u) << ::testing::PrintToString(mappedTo);
}

// NFS entities: the lock file at each entity's volume root and the unwanted files the restore
// brought back go; an entity that cannot be had is skipped, and once the dataset lock is
// released the clean-up leaves no report behind.
TEST_F(DatasetRestoreTest, PrimaryNfsCleansTheRestoredDirectoriesQuietly) {
    takePlain(kVol1, "ds1");
    handOver();
    holdSnapshot("sys1:/vol/vol1:ds1");
    recordNfsDirectory("sys1:/vol/vol1/qt1", "/mnt/nfs1");
    writeFile("/vol/vol1/.kelvane_lock");
    writeFile("/vol/vol1/qt1/.stoc.xml");
    writeFile("/vol/vol2/.kelvane_lock");
    writeFile("/vol/vol2/keep.txt");
    SoftPointer qtree("FilerDirectory", "sys1:/vol/vol1/qt1", "sys1");
    SoftPointer volume("FilerVolume", kVol2, "sys1");
    SoftPointer missing("FilerDirectory", "nosuchsys:/vol/vol1/qt1", "nosuchsys");
    op->reportError("SnapOperation", "earlier", 1, 2, 1, "an earlier report\n");
    EXPECT_EQ(op->datasetRestorePrimary({}, {&qtree, &volume, &missing}, {}), 0);
    ASSERT_EQ(dataset->calls.size(), 1u);
    EXPECT_TRUE(dataset->calls.front().nfs);
    EXPECT_FALSE(fileThere("/vol/vol1/.kelvane_lock"));
    EXPECT_FALSE(fileThere("/vol/vol1/qt1/.stoc.xml"));
    EXPECT_FALSE(fileThere("/vol/vol2/.kelvane_lock"));
    EXPECT_TRUE(fileThere("/vol/vol2/keep.txt"));
    EXPECT_FALSE(fileThere("/vol/vol1/.dataset_lock"));
    EXPECT_EQ(snapcmd::reportMessages(op->getErrorReports()), "an earlier report\n|");
}

}  // namespace
