// Snap connect's preparation of its units on storage-sim's sys1, each over the table of
// contents read back from a snapshot: the device configurations a disk group's clones need
// (none found ends the connect as a failure), and the NFS units' clone names and destination
// directories.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/core/SoftPointer.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/snapcmd/connect_world.h"

namespace {

using connecttest::ConnectOp;
using connecttest::releaseState;

constexpr const char* kVol1 = "sys1:/vol/vol1";

class ConnectUnitsTest : public connecttest::ConnectTest {
  protected:
    // sys1's storage calls, through the case's own operation.
    template <class F>
    void onSystem(ConnectOp& op, F body) {
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* filer = Filer::acquire(&op, status, sp);
        ASSERT_NE(filer, nullptr) << status;
        body(filer->getQuillon());
        Filer::release(filer);
    }
    // The snapshot of vol1 and its table, read back as the connect's set-up reads it.
    void readSnapshot(ConnectOp& op, SnapConnectState& st, const std::string& snapName) {
        SoftPointer* snapshotSp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(&op, std::string(kVol1) + ":" + snapName, snapshotSp), 0);
        st.snapshotSoftPtr.reset(snapshotSp);
        int status = 0;
        st.snapshot = Snapshot::acquire(&op, status, *st.snapshotSoftPtr);
        ASSERT_NE(st.snapshot, nullptr) << status;
        st.ownedStoc.reset(
            SnapOperation::s_makeSnapshotTOC(st.snapshot, st.snapshot->getSnapQtree()));
        st.stoc = st.ownedStoc.get();
        ASSERT_NE(st.stoc, nullptr);
        STOC_info* general = nullptr;
        ASSERT_EQ(st.stoc->readSTOC(general), 0) << op.messages();
    }
};

// The configurations recorded for a disk group's LUNs go into the unit once the volume manager
// accepts each; a look-up that finds none fails the connect with 206006 (never with the code 0
// that would let it end as a success), a refused one with the volume manager's status.
TEST_F(ConnectUnitsTest, DeviceConfigurationsOfTheUnitLuns) {
    takeWithTable(kVol1, "cs_dc", "cs_dclun");
    struct Case {
        const char* what;
        std::vector<std::string> luns;
        std::set<std::string> refused;
        int status;  // -1: the table's own failure
        const char* numbers;
        std::list<std::string> configs;
    };
    const std::vector<Case> cases = {
        {"recorded and accepted", {"/vol/vol1/cs_dclun"}, {}, 0, "", {"d"}},
        {"nothing recorded to look up", {}, {}, 206006, "1845", {}},
        {"refused by the volume manager",
         {"/vol/vol1/cs_dclun"},
         {"d"},
         CRBL_ERROR_INVALID_CMD,
         "1846",
         {}},
        {"a LUN the snapshot does not hold", {"/vol/vol1/cs_other"}, {}, -1, "1841", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vm->refusedConfigs = c.refused;
        ConnectOp op;
        SnapConnectState st;
        readSnapshot(op, st, "cs_dc");
        SnapConnectUnit unit("dg1", UNIT_DG);
        std::list<SoftPointer*> luns;
        SoftPointer filer("Filer", "sys1", "sys1");
        for (const std::string& path : c.luns) {
            SoftPointer* sp = nullptr;
            ASSERT_EQ(Viziz::makeCname(&op, filer, path, sp), 0);
            luns.push_back(sp);
        }
        const int status = op.getConnectDeviceConfigInfos(st, unit, "dg1", luns);
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status);
        } else {
            EXPECT_NE(status, 0);
        }
        EXPECT_EQ(st.status, status);
        EXPECT_EQ(op.numbers(), c.numbers) << op.messages();
        EXPECT_EQ(unit.deviceConfigInfos, c.configs);
        if (std::string(c.numbers) == "1845") {
            EXPECT_NE(op.messages().find("Snapshot sys1:/vol/vol1:cs_dc does not contain device "
                                         "config info(s) for LUN(s)."),
                      std::string::npos)
                << op.messages();
            // The report carries the status the connect ends with.
            const ErrorReportList reports = op.getErrorReports();
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports.front()->getCode(), 206006);
        }
        SoftPointer::clearList(luns);
        releaseState(st);
    }
}

// A disk-group or file-system unit the table records no LUN for ends the connect with report
// 1436 and a failure status, before any LUN name or destination is made.
TEST_F(ConnectUnitsTest, UnitWithoutRecordedLunsEndsTheConnect) {
    takeWithTable(kVol1, "cs_nolun", "cs_rawonly");
    for (int kind : {UNIT_DG, UNIT_FS}) {
        SCOPED_TRACE(kind);
        ConnectOp op;
        SnapConnectState st;
        readSnapshot(op, st, "cs_nolun");
        SnapConnectUnit unit(kind == UNIT_DG ? "cs_dg" : "/mnt/cs_nolun", kind);
        EXPECT_NE(op.prepareConnectLunUnit(st, unit), 0);
        EXPECT_NE(st.status, 0);
        EXPECT_EQ(op.numbers(), "1436") << op.messages();
        const ErrorReportList reports = op.getErrorReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports.front()->getCode(), st.status);
        EXPECT_TRUE(unit.snapLunNames.empty());
        EXPECT_TRUE(st.allLunSoftPtrs.empty());
        EXPECT_TRUE(st.preparedFileSpecSoftPtrs.empty());
        releaseState(st);
    }
}

// An NFS unit: a read-only connect reads the snapshot's own directory; a read-write one names
// its volume clone (the first free generated name, or the one given, which must be free) and
// points the destination below it. The destination file system is linked to its directory and
// the pairing printed.
TEST_F(ConnectUnitsTest, NfsUnitDestinations) {
    takeWithTable(kVol1, "cs_nfs", "", "/mnt/cs_nfs", "qt1");
    struct Case {
        const char* what;
        bool readOnly;
        std::string givenClone;
        std::vector<std::string> taken;  // volume clones made beforehand
        bool strictExport;               // g_checkExportPermissionsNfs
        int status;
        const char* numbers;
        std::string clone;    // the unit's cloneVolName afterwards
        std::string destDir;  // the destination directory's name
    };
    const std::vector<Case> cases = {
        {"read-only", true, "", {}, false, 0, "", "", "sys1:/vol/vol1/.snapshot/cs_nfs/qt1"},
        {"read-write, name generated",
         false,
         "",
         {},
         false,
         0,
         "",
         "sys1:/vol/vol1_0",
         "sys1:/vol/vol1_0/qt1"},
        {"read-write, generated names in use skipped",
         false,
         "",
         {"vol1_0", "vol1_1"},
         false,
         0,
         "",
         "sys1:/vol/vol1_2",
         "sys1:/vol/vol1_2/qt1"},
        {"read-write, free name given",
         false,
         "sys1:/vol/cs_given",
         {},
         false,
         0,
         "",
         "sys1:/vol/cs_given",
         "sys1:/vol/cs_given/qt1"},
        {"read-write, given name in use",
         false,
         "sys1:/vol/vol2",
         {},
         false,
         43,
         "2041",
         "sys1:/vol/vol2",
         ""},
        {"no export permission, the check stops it", true, "", {}, true, -1, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_checkExportPermissionsNfs = c.strictExport ? 1 : 0;
        ConnectOp op;
        for (const std::string& clone : c.taken)
            onSystem(op, [&](FilerQuillon* q) {
                ASSERT_EQ(q->volume_clone_create("vol1", "cs_nfs", clone, "", 2), 0);
            });
        SnapConnectState st;
        readSnapshot(op, st, "cs_nfs");
        st.readOnly = c.readOnly;
        SnapConnectNfsUnit unit;
        unit.filerVolName = kVol1;
        unit.cloneVolName = c.givenClone;
        auto* set = new FileSpecSet(CLASS_FS, "/mnt/cs_nfs");
        set->destfs = "/mnt/cs_nfs_copy";
        set->softPtr.reset(new SoftPointer(CLASS_FS, "/mnt/cs_nfs", ""));
        unit.fileSpecSets.push_back(set);
        unit.filerDirSoftPtrs.push_back(
            new SoftPointer("FilerDirectory", std::string(kVol1) + "/qt1", "sys1"));

        const int status = op.prepareConnectNfsUnit(st, unit);
        g_checkExportPermissionsNfs = 0;
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status) << op.messages();
            EXPECT_EQ(op.numbers(), c.numbers) << op.messages();
        } else {
            EXPECT_NE(status, 0);
            EXPECT_FALSE(op.numbers().empty());
        }
        EXPECT_EQ(unit.cloneVolName, c.clone);
        // This host has no export rule on the source: the connect goes on and grants it on
        // the destination unless the check is to stop it.
        if (c.status == 0) {
            EXPECT_TRUE(unit.exportPermissionNeeded);
        }
        if (c.status == 0) {
            ASSERT_EQ(unit.destFilerDirSoftPtrs.size(), 1u);
            EXPECT_EQ(unit.destFilerDirSoftPtrs.front()->getName(), c.destDir);
            EXPECT_EQ(unit.destFilerDirSoftPtrs.front()->getClassName(), "FilerDirectory");
            ASSERT_EQ(unit.destFsSoftPtrs.size(), 1u);
            EXPECT_EQ(unit.destFsSoftPtrs.front()->getName(), "/mnt/cs_nfs_copy");
            EXPECT_EQ(st.preparedFileSpecSoftPtrs.size(), 1u);
            EXPECT_EQ(st.nfsFileSpecSetCopies.size(), 1u);
        } else {
            EXPECT_TRUE(unit.destFilerDirSoftPtrs.empty());
        }
        releaseState(st);
        for (const std::string& clone : c.taken)
            onSystem(op, [&](FilerQuillon* q) {
                q->volume_offline(clone);
                EXPECT_EQ(q->volume_destroy(clone), 0);
            });
    }
}

// Storage systems without NFS are named in one report, with the plural form for two, before
// any destination is prepared.
TEST_F(ConnectUnitsTest, NfsOffOnEverySystemOfTheUnitIsOneReport) {
    takeWithTable(kVol1, "cs_nfsoff", "", "/mnt/cs_off", "qt1");
    auto setNfs = [](const char* address, bool on) {
        return toctest::started().world.sim(address, std::string("<sim-system-set><nfs>") +
                                                         (on ? "true" : "false") +
                                                         "</nfs></sim-system-set>");
    };
    setNfs("127.0.0.2", false);
    setNfs("127.0.0.3", false);
    {
        ConnectOp op;
        SnapConnectState st;
        readSnapshot(op, st, "cs_nfsoff");
        st.readOnly = true;
        SnapConnectNfsUnit unit;
        unit.filerVolName = kVol1;
        for (const char* mount : {"/mnt/cs_off", "/mnt/cs_off2"}) {
            auto* set = new FileSpecSet(CLASS_FS, mount);
            set->destfs = std::string(mount) + "_copy";
            set->softPtr.reset(new SoftPointer(CLASS_FS, mount, ""));
            unit.fileSpecSets.push_back(set);
        }
        unit.filerDirSoftPtrs.push_back(
            new SoftPointer("FilerDirectory", "sys1:/vol/vol1/qt1", "sys1"));
        unit.filerDirSoftPtrs.push_back(
            new SoftPointer("FilerDirectory", "sys2:/vol/vol3/qa", "sys2"));
        EXPECT_EQ(op.prepareConnectNfsUnit(st, unit), CRBL_ERROR_SERVICE_NOT_RUNNING);
        EXPECT_EQ(op.numbers(), "1871");
        EXPECT_NE(op.messages().find("NFS service is not running on storage systems sys1, sys2."),
                  std::string::npos)
            << op.messages();
        EXPECT_TRUE(unit.destFilerDirSoftPtrs.empty());
        EXPECT_TRUE(st.preparedFileSpecSoftPtrs.empty());
        releaseState(st);
    }
    setNfs("127.0.0.2", true);
    setNfs("127.0.0.3", true);
}

}  // namespace
