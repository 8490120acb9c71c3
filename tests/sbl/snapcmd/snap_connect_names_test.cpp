// Snap connect's names on storage-sim's sys1 and sys2: the clone names the command gives for
// NFS volumes ("-destfv" triples, with their precedence of refusals), and the names of a
// unit's new LUNs, which all share one generator index.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

// A connect command whose record the case fills.
class NamesOp : public snapcmd::RootSnapOperation {
  public:
    NamesOp() : RootSnapOperation(SNAP_CONNECT) { cmdInfo = &record; }
    ~NamesOp() override {
        deinit();
        cmdInfo = nullptr;
    }
    std::string numbers() { return snapcmd::reportNumbers(getErrorReports()); }
    std::string messages() { return snapcmd::reportMessages(getErrorReports()); }
    command_info record{};
};

class ConnectNamesTest : public snapcmd::SnapCommandTest {
  protected:
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        for (const std::string& path : madeLuns)
            onSys1([&](FilerQuillon* q) { q->lun_destroy(path, true); });
        madeLuns.clear();
        SnapCommandTest::TearDown();
    }
    void makeLun(const std::string& path) {
        onSys1([&](FilerQuillon* q) {
            ASSERT_EQ(q->lun_create_by_size(path, 4u << 20, false, "solaris"), 0) << path;
        });
        madeLuns.push_back(path);
    }
    // Owned soft pointers of LUN paths on sys1.
    std::list<SoftPointer*> lunSps(const std::vector<std::string>& paths, Operation* op = nullptr) {
        SoftPointer filer("Filer", "sys1", "sys1");
        std::list<SoftPointer*> list;
        for (const std::string& path : paths) {
            SoftPointer* sp = nullptr;
            EXPECT_EQ(Viziz::makeCname(op != nullptr ? op : helper.get(), filer, path, sp), 0)
                << path;
            if (sp != nullptr) list.push_back(sp);
        }
        return list;
    }
    std::vector<std::string> madeLuns;
};

TEST_F(ConnectNamesTest, CloneVolumeTriplesNameTheUnitsOrAreRefusedInOrder) {
    // The host reaches sys1 by a second name too.
    ASSERT_EQ(access_set("sys1-alias", "root", "simpw", 0), 0);
    struct Case {
        const char* what;
        std::vector<std::string> words;
        int status;
        std::string numbers;
        std::string clone1;  // cloneVolName of the sys1:/vol/vol1 unit afterwards
        std::string clone2;  // of the sys2:/vol/vol1 unit
        std::string text;    // text the report must hold
    };
    const std::string conflict =
        "For Storage System volume sys1:/vol/vol1, multiple destination volume names specified "
        "to rename: sys1:/vol/c1, sys1:/vol/c2, sys1:/vol/c3.";
    const std::vector<Case> cases = {
        {"not triples",
         {"sys1:/vol/vol1", "-destfv", "c1", "sys2:/vol/vol1"},
         3,
         "2042",
         "",
         "",
         "Improper Usage of Command"},
        {"one name per volume",
         {"sys1:/vol/vol1", "-destfv", "c1", "sys2:/vol/vol1", "-destfv", "c2"},
         0,
         "",
         "sys1:/vol/c1",
         "sys2:/vol/c2",
         ""},
        {"the same name twice is no conflict",
         {"sys1:/vol/vol1", "-destfv", "c1", "sys1:/vol/vol1", "-destfv", "c1"},
         0,
         "",
         "sys1:/vol/c1",
         "",
         ""},
        {"another alias of the system names the same volume",
         {"sys1-alias:/vol/vol1", "-destfv", "c4"},
         0,
         "",
         "sys1:/vol/c4",
         "",
         ""},
        {"three names for one volume: the last wins, all are listed",
         {"sys1:/vol/vol1", "-destfv", "c1", "sys1:/vol/vol1", "-destfv", "c2", "sys1:/vol/vol1",
          "-destfv", "c3"},
         3,
         "2043",
         "sys1:/vol/c3",
         "",
         conflict},
        {"a volume missing from the snapshot goes before the others",
         {"sys2:/vol/vol1", "-name", "x", "sys1:/vol/vol2", "-destfv", "c9", "sys1:/vol/vol1",
          "-destfv", "a", "sys1:/vol/vol1", "-destfv", "b"},
         3,
         "2044",
         "sys1:/vol/b",
         "",
         "sys1:/vol/vol2\n"},
        {"a missing -destfv goes before a conflict",
         {"sys1:/vol/vol1", "-destfv", "a", "sys2:/vol/vol1", "-name", "x", "sys1:/vol/vol1",
          "-destfv", "b"},
         3,
         "2045",
         "sys1:/vol/b",
         "",
         "sys2:/vol/vol1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SblDataBank::removeAll();
        NamesOp op;
        std::list<SnapConnectNfsUnit> units(2);
        units.front().filerVolName = "sys1:/vol/vol1";
        units.back().filerVolName = "sys2:/vol/vol1";
        snapcmd::Element element(CMD_ELEMENT_CLONEVOL, c.words);
        op.record.cmd_elements[CMD_ELEMENT_CLONEVOL] = element.element;
        EXPECT_EQ(op.validateSrcDestCloneNames(units, op.record.cmd_elements), c.status);
        EXPECT_EQ(op.numbers(), c.numbers) << op.messages();
        EXPECT_EQ(units.front().cloneVolName, c.clone1);
        EXPECT_EQ(units.back().cloneVolName, c.clone2);
        if (!c.text.empty()) {
            EXPECT_NE(op.messages().find(c.text), std::string::npos) << op.messages();
        }
        op.record.cmd_elements[CMD_ELEMENT_CLONEVOL] = cmd_element{};
    }
}

TEST_F(ConnectNamesTest, EveryNewLunNameOfAUnitSharesOneFreeIndex) {
    for (const char* path : {"/vol/vol1/nm_a", "/vol/vol1/nm_b", "/vol/vol1/nm_b_0",
                             "/vol/vol1/qt1/nm_c", "/vol/vol1/nm_d"})
        makeLun(path);
    SblDataBank::removeAll();
    helper = std::make_unique<snapcmd::RootSnapOperation>(SNAP_SHOW);

    struct Case {
        const char* what;
        std::vector<std::string> luns;
        bool fold;
        std::list<std::string> names;
        int index;
    };
    const std::vector<Case> cases = {
        // nm_a_0 is free but nm_b_0 is taken: both names are made again with index 1.
        {"a taken name moves every name on",
         {"/vol/vol1/nm_a", "/vol/vol1/nm_b"},
         false,
         {"nm_a_1", "nm_b_1"},
         1},
        {"free at the first index", {"/vol/vol1/nm_a"}, false, {"nm_a_0"}, 0},
        {"a LUN in a qtree keeps its qtree", {"/vol/vol1/qt1/nm_c"}, false, {"qt1/nm_c_0"}, 0},
        {"folded: qtree and LUN joined", {"/vol/vol1/qt1/nm_c"}, true, {"qt1_nm_c_0"}, 0},
        {"folded: a bare LUN name doubled", {"/vol/vol1/nm_d"}, true, {"nm_d_nm_d_0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NamesOp op;
        std::list<SoftPointer*> luns = lunSps(c.luns);
        std::list<std::string> names;
        int index = -1;
        EXPECT_EQ(op.generateSnapLunNames(luns, names, index, c.fold), 0) << op.messages();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(index, c.index);
        SoftPointer::clearList(luns);
    }
}

TEST_F(ConnectNamesTest, LunNamesThatCannotBeCheckedLeaveNoNames) {
    makeLun("/vol/vol1/nm_e");
    SblDataBank::removeAll();
    NamesOp op;
    // The first LUN is named, the second lies on a system this host holds no credentials for.
    std::list<SoftPointer*> luns;
    SoftPointer filer("Filer", "sys1", "sys1");
    SoftPointer* first = nullptr;
    ASSERT_EQ(Viziz::makeCname(&op, filer, "/vol/vol1/nm_e", first), 0);
    luns.push_back(first);
    luns.push_back(new SoftPointer("Viziz", "rst0:/vol/vol1/nm_e", "rst0"));
    std::list<std::string> names = {"left over"};
    int index = 5;
    EXPECT_NE(op.generateSnapLunNames(luns, names, index, false), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(index, 0);
    SoftPointer::clearList(luns);
}

TEST_F(ConnectNamesTest, DeviceConfigurationsStopAtTheFirstDiskThatCannotBeReinitialised) {
    makeLun("/vol/vol1/nm_f1");
    makeLun("/vol/vol1/nm_f2");
    SblDataBank::removeAll();
    NamesOp op;
    std::list<SoftPointer*> luns = lunSps({"/vol/vol1/nm_f1", "/vol/vol1/nm_f2"}, &op);
    // The new LUNs' host devices, held for the case; the host has no paths to them yet, so
    // the first has no multipath cookie.
    SoftPointer filer("Filer", "sys1", "sys1");
    std::vector<MetaDevice*> devices;
    for (const char* path : {"/vol/vol1/nm_f1", "/vol/vol1/nm_f2"}) {
        SoftPointer* sp = nullptr;
        ASSERT_EQ(MetaDevice::makeCname(&op, filer, path, sp), 0);
        int status = 0;
        MetaDevice* device = MetaDevice::acquire(&op, status, *sp);
        delete sp;
        ASSERT_NE(device, nullptr) << status;
        devices.push_back(device);
    }
    EXPECT_NE(op.linkDeviceConfigInfosAndInitClones(luns, {"cfg-1", "cfg-2"}), 0);
    EXPECT_EQ(op.numbers(), "1847") << op.messages();
    std::string stored;
    devices[0]->getStoredDeviceConfig(stored);
    EXPECT_EQ(stored, "cfg-1");
    devices[1]->getStoredDeviceConfig(stored);
    EXPECT_EQ(stored, "") << "the disks after the failing one are left alone";

    // Lists that do not pair up are refused with a report, nothing linked.
    op.clearErrorReports();
    EXPECT_NE(op.linkDeviceConfigInfosAndInitClones(luns, {"cfg-3"}), 0);
    EXPECT_EQ(op.numbers(), "1848");
    devices[0]->getStoredDeviceConfig(stored);
    EXPECT_EQ(stored, "cfg-1");
    for (MetaDevice* device : devices) MetaDevice::release(device);
    SoftPointer::clearList(luns);
}

}  // namespace
