// Snap connect's set-up on storage-sim's sys1: the volume manager's configuration check (which
// leaves no report when there is no volume manager), the snapshot that must exist, the
// web-service answer's locator, and the checks a raw-LUN connect passes before anything is
// cloned (-destfv, multipathing, the host's room for new LUNs).
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/connect_world.h"

namespace {

using connecttest::ConnectOp;
using connecttest::ConnectTest;
using connecttest::releaseState;

constexpr const char* kVol1 = "sys1:/vol/vol1";

// Each answer of the volume manager, on a snapshot that does not exist: the configuration
// check either stops the connect with its own report or lets it reach the snapshot, which
// then fails with 206006 and report 1434 — and never leaves the look-up's reports behind.
TEST_F(ConnectTest, VolumeManagerConfigurationIsCheckedBeforeTheSnapshot) {
    struct Case {
        const char* what;
        bool noVm;
        int capabilityStatus;
        bool fabricates;
        int pristineStatus;
        bool pristine;
        int status;
        const char* numbers;
    };
    const std::vector<Case> cases = {
        {"no volume manager at all", true, 0, true, 0, true, 206006, "1434"},
        {"cannot fabricate: file never read", false, 0, false, 5, false, 206006, "1434"},
        {"capability unreadable", false, 9, true, 0, true, 9, "1943"},
        {"configuration file unreadable", false, 0, true, 7, true, 7, "1944"},
        {"tags of an earlier connect", false, 0, true, 0, false, 50, "1945"},
        {"pristine", false, 0, true, 0, true, 206006, "1434"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.noVm) {
            assttest::emptyRegistry<VmAssistant>();
        } else {
            assttest::emptyRegistry<VmAssistant>();
            vm = doubles->reg<VmAssistant, connecttest::ConnectVm>("solarissvm", "svm");
            vm->capabilityStatus = c.capabilityStatus;
            vm->fabricates = c.fabricates;
            vm->pristineStatus = c.pristineStatus;
            vm->pristine = c.pristine;
        }
        ConnectOp op;
        op.m_snapNames.push_back(std::string(kVol1) + ":cs_none");
        SnapConnectState st;
        EXPECT_EQ(op.connectSetUp(st), c.status);
        EXPECT_EQ(st.status, c.status);
        // Every one of these goes to the closing steps.
        EXPECT_FALSE(st.endedBeforeClosing);
        EXPECT_EQ(op.numbers(), c.numbers) << op.messages();
        if (std::string(c.numbers) == "1434") {
            EXPECT_NE(op.messages().find("snapshot sys1:/vol/vol1:cs_none doesn't exist on a "
                                         "storage system volume sys1:/vol/vol1"),
                      std::string::npos)
                << op.messages();
        }
        if (std::string(c.numbers) == "1943") {
            EXPECT_NE(op.messages().find("capability : capability table unreadable"),
                      std::string::npos);
        }
        releaseState(st);
    }
}

// A snapshot another tool took holds no table of contents: the connect fails with 206006 and
// the user is told (the dispatcher goes by the reports, not by the status).
TEST_F(ConnectTest, SnapshotWithoutTableFailsWithAReport) {
    takePlain(kVol1, "cs_plain");
    ConnectOp op;
    op.m_snapNames.push_back(std::string(kVol1) + ":cs_plain");
    SnapConnectState st;
    EXPECT_EQ(op.connectSetUp(st), 206006);
    EXPECT_FALSE(st.endedBeforeClosing);
    EXPECT_FALSE(op.getErrorReports().empty());
    EXPECT_TRUE(st.units.empty());
    releaseState(st);
}

// A snapshot over two volumes taken under a temporary name: the suffix runs from the last
// ".CREATE_INCOMPLETE_" of the recorded name; over one volume the same name gives none.
TEST_F(ConnectTest, IncompleteSuffixOnlyForSnapshotsOfSeveralVolumes) {
    struct Case {
        const char* snap;
        bool twoVolumes;
        bool has;
        const char* suffix;
    };
    const std::vector<Case> cases = {
        {"cs_two", true, true, ".CREATE_INCOMPLETE_b"},
        {"cs_one", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap);
        {
            SoftPointer* sp = nullptr;
            ASSERT_EQ(Snapshot::makeCname(helper.get(), kVol1, "", c.snap, sp), 0);
            int status = 0;
            Snapshot* snapshot = Snapshot::acquire(helper.get(), status, *sp);
            delete sp;
            ASSERT_NE(snapshot, nullptr) << status;
            snapcmd::FilledTOC toc(snapshot, "");
            STOC_info& info = toc.m_STOC;
            info.product_version = stocStrdup("5.2");
            info.stoc_version = stocStrdup("1.7");
            info.host_name = stocStrdup("host1");
            info.host_os_name = stocStrdup("SunOS");
            info.host_os_version = stocStrdup("Generic");
            info.host_os_release = stocStrdup("5.10");
            info.snap_filervol_name = stocStrdup(kVol1);
            info.twinvol_type = stocStrdup("");
            info.snap_date = stocStrdup("Wed Jan 12 14:33:12 2011");
            info.inconsistent_luns = stocStrdup("NO");
            stocSetText(info.snap_name,
                        (std::string(c.snap) + ".CREATE_INCOMPLETE_a.CREATE_INCOMPLETE_b").c_str());
            auto* raw = new STOC_basedeviceinfo;
            raw->lun_info = new STOC_luninfo;
            stocSetText(raw->lun_info->lun_name, "cs_tlun");
            stocSetText(raw->lun_info->filer_name, "sys1");
            stocSetText(raw->lun_info->filervol_name, "/vol/vol1");
            stocSetText(raw->lun_info->mptype, "solarismpxio");
            info.basedevice_info = raw;
            if (c.twoVolumes) {
                auto* nfs = new STOC_nfsinfo;
                nfs->filerdir_name = stocStrdup("sys1:/vol/vol2");
                nfs->fsinfo = new STOC_fsinfo;
                nfs->fsinfo->fs_type = stocStrdup("nfs");
                nfs->fsinfo->fs_mntpt = stocStrdup("/mnt/cs_two");
                nfs->fsinfo->fs_mnt_options = stocStrdup("rw");
                nfs->fsinfo->fs_cookie = stocStrdup("");
                info.nfs_info = nfs;
            }
            toc.m_stocDataCollected = true;
            ASSERT_EQ(toc.createSTOC(true), 0);
            takePlain(kVol1, c.snap);
            EXPECT_EQ(toc.cleanupSTOC(false), 0);
            Snapshot::release(snapshot);
        }
        ConnectOp op;
        op.m_snapNames.push_back(std::string(kVol1) + ":" + c.snap);
        SnapConnectState st;
        EXPECT_EQ(op.connectSetUp(st), 0) << op.messages();
        EXPECT_EQ(st.hasIncompleteSuffix, c.has);
        EXPECT_EQ(st.incompleteSuffix, c.suffix);
        releaseState(st);
    }
}

// A web-service connect of a snapshot with nothing to connect: the answer names where the
// snapshot lies and gets an empty resource list; the table read from the snapshot is the
// connect's own.
TEST_F(ConnectTest, WebServiceAnswerGetsTheSnapshotLocator) {
    takeWithTable(kVol1, "cs_loc");
    struct soap* soap = soap_new();
    ASSERT_NE(soap, nullptr);
    auto* response = soap_new__KVSnapshotV11__KVSnapshotConnectResponse(soap);
    {
        ConnectOp op(KVAPI_SNAPSHOT_CONNECT);
        op.m_snapNames.push_back(std::string(kVol1) + ":cs_loc");
        SnapConnectState st;
        st.soapContext = soap;
        st.response = response;
        EXPECT_EQ(op.connectSetUp(st), 0) << op.messages();
        EXPECT_TRUE(st.isWebServiceRequest);
        EXPECT_TRUE(st.persistentMount);
        EXPECT_FALSE(st.hasIncompleteSuffix);
        ASSERT_NE(response->SnapshotLocator, nullptr);
        EXPECT_STREQ(response->SnapshotLocator->SnapshotName, "cs_loc");
        EXPECT_STREQ(response->SnapshotLocator->StorageSystemName, "sys1");
        EXPECT_STREQ(response->SnapshotLocator->StorageVolumeName, "vol1");
        ASSERT_NE(response->ConnectedResources, nullptr);
        EXPECT_TRUE(response->ConnectedResources->ConnectedResource.empty());
        EXPECT_TRUE(st.ownedStoc && st.stoc == st.ownedStoc.get());
        ASSERT_NE(st.stocGeneralInfo, nullptr);
        EXPECT_STREQ(st.stocGeneralInfo->snap_name, "cs_loc");
        EXPECT_EQ(st.totalLunClones, 0);
        releaseState(st);
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

// A raw-LUN connect: the LUN pair becomes one unit whose LUN the connect will clone; -destfv
// (NFS only), unsafe multipathing and missing igroups stop it before any clone; past them the
// host is asked whether it can take the new LUN.
TEST_F(ConnectTest, RawLunUnitsAreCheckedBeforeAnyClone) {
    takeWithTable(kVol1, "cs_raw", "cs_lun");
    struct Case {
        const char* what;
        bool destfv;
        bool multipathSafe;
        std::string igroup;
        int status;
        const char* numbers;
    };
    const std::vector<Case> cases = {
        {"-destfv with a LUN", true, true, "", 206003, "9756"},
        {"multipathing cannot configure clones", false, false, "", 206001, "1656"},
        {"named igroup missing", false, true, "cs_noigroup", 206006, "1369"},
        // Past every check of its own the connect asks the host for room for the new LUN (the
        // OS double cannot tell its LUN-ID limit).
        {"host asked for room for one LUN", false, true, "", 1, "1675"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mp->safe = c.multipathSafe;
        ConnectOp op;
        op.m_snapNames.push_back(std::string(kVol1) + ":cs_raw");
        SoftPointer filer("Filer", "sys1", "sys1");
        for (const char* path : {"/vol/vol1/cs_lun", "/vol/vol1/cs_lun_copy"}) {
            SoftPointer* sp = nullptr;
            ASSERT_EQ(Viziz::makeCname(&op, filer, path, sp), 0);
            op.m_vizizSoftPointerList.push_back(sp);
        }
        if (c.destfv) op.setElement(CMD_ELEMENT_CLONEVOL, {kVol1, "-destfv", "cs_clone"});
        if (!c.igroup.empty()) op.m_igroupNameList.push_back(c.igroup);
        SnapConnectState st;
        EXPECT_EQ(op.connectSetUp(st), c.status) << op.messages();
        EXPECT_FALSE(st.endedBeforeClosing);
        EXPECT_EQ(op.numbers(), c.numbers) << op.messages();
        ASSERT_EQ(st.units.size(), 1u);
        EXPECT_EQ(st.units.front().kind, UNIT_RAW_LUN);
        if (std::string(c.numbers) == "1675") {
            EXPECT_EQ(st.totalLunClones, 1);
            ASSERT_EQ(st.allLunSoftPtrs.size(), 1u);
            EXPECT_EQ(st.allLunSoftPtrs.front()->getName(), "sys1:/vol/vol1/cs_lun");
            ASSERT_EQ(st.lunFilerSoftPtrs.size(), 1u);
            EXPECT_EQ(st.lunFilerSoftPtrs.front()->getName(), "sys1");
            EXPECT_EQ(st.units.front().snapLunNames, std::list<std::string>{"cs_lun_copy"});
        }
        releaseState(st);
    }
}

// The ways out that skip the closing steps, taken before anything is changed: a shared
// device type this host cannot run, and an NFS-only command (no SAN stack usable) whose
// snapshot holds LUNs, which answers what its set-up deferred, with the deferred reports.
TEST_F(ConnectTest, EarlyExitsLeaveBeforeTheClosingSteps) {
    takeWithTable(kVol1, "cs_early", "cs_elun");
    struct Case {
        const char* what;
        bool shared;
        bool nfsOnly;
        int status;
        const char* numbers;
    };
    const std::vector<Case> cases = {
        {"shared device type without a cluster", true, false, -1, "2028 1981"},
        {"NFS-only command meets a LUN", false, true, 6, "2152"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectOp op;
        op.m_snapNames.push_back(std::string(kVol1) + ":cs_early");
        SoftPointer filer("Filer", "sys1", "sys1");
        for (const char* path : {"/vol/vol1/cs_elun", "/vol/vol1/cs_elun_copy"}) {
            SoftPointer* sp = nullptr;
            ASSERT_EQ(Viziz::makeCname(&op, filer, path, sp), 0);
            op.m_vizizSoftPointerList.push_back(sp);
        }
        if (c.shared) op.record.devicetype = op.keep("shared");
        if (c.nfsOnly) {
            op.setNfsOnlyFlag(true);
            op.deferredStatus = 6;
            op.deferredErrorReports.push_back(new ErrorReport(
                "Operation", "???", 6, CRBL_ADMINERROR_LEVEL, 2152, "no usable storage stack"));
        }
        SnapConnectState st;
        const int status = op.connectSetUp(st);
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status);
        } else {
            EXPECT_NE(status, 0);
        }
        EXPECT_TRUE(st.endedBeforeClosing);
        EXPECT_EQ(op.numbers(), c.numbers) << op.messages();
        // Nothing was prepared that the closing steps would have to undo.
        EXPECT_TRUE(st.allLunSoftPtrs.empty());
        EXPECT_TRUE(st.preparedFileSpecSoftPtrs.empty());
        ErrorReport::cleanErrorReportList(op.deferredErrorReports, "test");
        releaseState(st);
    }
}

}  // namespace
