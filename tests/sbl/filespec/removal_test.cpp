// Removal of host entities: the order in which the forced and the checked walks take a disk
// group's host volumes and the group itself (and what they refuse first), the disk-group
// counts they rely on, the host entities found on LUN devices, how LUN refusals combine into a
// blocking reason, and the mapping test of a LUN on a simulated storage system.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "tests/sbl/filespec/engine_test_util.h"
#include "tests/sbl/host/dg_world.h"

namespace {

using enginetest::EngineOp;

// ----- how refusals of LUNs named directly combine ------------------------------------------

TEST(BlockingReason, EachFindingMovesTheReasonAsTheTableSays) {
    // The result depends on the order of findings. The shared-only reason is the weak one: found
    // after a disk group or a foreign mapping it changes nothing (dg then sharedOnly stays dg),
    // but when it stands first, either of the others turns it into both (sharedOnly then dg gives
    // both). The other two reasons are symmetric, and once both is reached neither of them moves
    // it.
    constexpr int dg = FileSpecOperation::kBlockedByDiskGroup;
    constexpr int foreign = FileSpecOperation::kBlockedNotExclusive;
    constexpr int both = FileSpecOperation::kBlockedByBoth;
    constexpr int sharedOnly = FileSpecOperation::kBlockedSharedExclusive;
    struct Case {
        int before, found, after;
    } cases[] = {
        {0, dg, dg},
        {dg, dg, dg},
        {foreign, dg, both},
        {both, dg, both},
        {sharedOnly, dg, both},
        {0, foreign, foreign},
        {foreign, foreign, foreign},
        {dg, foreign, both},
        {both, foreign, both},
        {sharedOnly, foreign, both},
        {0, sharedOnly, sharedOnly},
        {dg, sharedOnly, dg},
        {foreign, sharedOnly, foreign},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileSpecOperation::combineBlockingReason(c.before, c.found), c.after)
            << c.before << " + " << c.found;
}

// ----- a host of disk groups for the walks --------------------------------------------------

// The disk-group doubles' multipath double, answering also which single-path devices a disk
// has and which disk a path belongs to, and comparing cookies.
class Mp : public dgtest::MpDouble {
  public:
    using MpDouble::MpDouble;
    // The disk is whatever follows the first colon, so "mplu:lunA" yields one path of lunA for
    // each port. Paths are appended; the caller's list is not cleared first.
    int getSplus(const std::string& cookie, StringList& splus, std::string&) override {
        const std::string disk = cookie.substr(cookie.find(':') + 1);
        for (int p = 0; p < ports; ++p) splus.push_back(path(disk, p));
        return 0;
    }
    int getSpluCorrespondingDevice(const std::string& splu, std::string& device,
                                   std::string&) override {
        // "/dev/rdsk/<disk>p<port>s2" → "mplu:<disk>"
        if (splu.compare(0, 10, "/dev/rdsk/") != 0) return CRBL_ERROR_NOT_FOUND;
        // The search for 'p' runs from the end, so a disk name that itself contains a 'p' stays
        // whole. For "/dev/rdsk/lunCp0s2" the last 'p' is at index 14, the prefix takes 10
        // characters, and the 4 between them give "mplu:lunC".
        device = "mplu:" + splu.substr(10, splu.rfind('p') - 10);
        return 0;
    }
    // Cookies match only when their text is equal. With compareStatus set, every comparison fails
    // with that status and leaves match untouched, so a caller has to look at the status before it
    // uses match.
    int compareMpluCookie(const std::string& a, const std::string& b, bool& match,
                          std::string& error) override {
        if (compareStatus != 0) {
            error = "multipath daemon down";
            return compareStatus;
        }
        match = a == b;
        return 0;
    }
    // Answers successfully that the capability is absent, whichever one is asked for, which is
    // different from failing the query.
    int hasCapability(MpAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    // Zero lets comparisons work; a test sets an error code here to make the multipath layer fail.
    // Each SetUp registers a new double, so the value does not carry over to the next host.
    int compareStatus = 0;
};

// Lists the groups that the tests put into the double's own table. A nonzero result from enter
// ends the call before any name is appended.
class Vm : public dgtest::VmDouble {
  public:
    int getDiskGroupNames(StringList& names, std::string& e) override {
        if (int rc = enter("getDiskGroupNames", &e)) return rc;
        for (const auto& g : groups) names.push_back(g.first);
        return 0;
    }
};

// Knows only mounts made straight on a device path. A path that is not in the map is answered with
// not found and leaves mountPoint as it was, so a test has to enter the exact path string, port
// and slice included.
class Os : public dgtest::OsDouble {
  public:
    std::map<std::string, std::string> onDevice;  // host path → mount point
    int getMountPointForPhysicalDevice(const std::string& device, std::string& mountPoint,
                                       std::string&) override {
        auto it = onDevice.find(device);
        if (it == onDevice.end()) return CRBL_ERROR_NOT_FOUND;
        mountPoint = it->second;
        return 0;
    }
};

// Fixture for the walks: one simulated host with its volume manager, multipath and OS doubles, one
// operation under test and the specs named on its command. Tests that go through a table rebuild
// all of it between cases with again(), because a removal changes the groups, the printed output
// and the recorded calls.
class Host : public ::testing::Test {
  protected:
    // The doubles are registered before the operation is built, and the job exists before setJob
    // takes its pointer. The command_info is cleared before it is attached, so flags from an
    // earlier case are gone; a test that wants verbose or a device type must set it after this has
    // run.
    void SetUp() override {
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        doubles = std::make_unique<assttest::Doubles>();
        vm = doubles->reg<VmAssistant, Vm>();
        mp = doubles->reg<MpAssistant, Mp>(StorageInterface::Instance().GetMPType());
        os = doubles->reg<OsAssistant, Os>();
        assttest::emptyRegistry<ClusterAssistant>();
        job = std::make_unique<optest::TestJob>("root", STORAGE_DELETE);
        op = std::make_unique<EngineOp>(STORAGE_DELETE);
        op->setDeviceType(0);
        op->setJob(job->job);
        info = command_info{};
        op->attach(&info);
    }
    // The operation goes before the job whose pointer it was given, and the data bank is emptied
    // while the doubles are still registered. Running it twice is harmless for the unique_ptr
    // members, since resetting an empty one does nothing; again() relies on being able to call it
    // in the middle of a test.
    void TearDown() override {
        op.reset();
        job.reset();
        SblDataBank::removeAll();
        doubles.reset();
    }
    // Back to a fresh host for the next case of a table.
    void again() {
        // The old specs are dropped along with the old host. The output position must return to
        // zero because the new job starts with empty output; a stale position would skip lines, or
        // make substr throw when it lies past the end.
        TearDown();
        specs.clear();
        seen = 0;
        SetUp();
    }

    // A disk group of host volumes on one LUN device of its own, "fs1:/vol/v/<group>lun".
    // The walks run host-only (the LUNs are listed, not removed: no storage system here).
    void group(const std::string& name, const std::vector<std::string>& volumes) {
        // The cookie entered as the group's disk has to be the same text that addDevice's paths
        // lead to. For "acct" the disk is "mplu:acctlun" and its device is "fs1:/vol/v/acctlun",
        // the name seen in kLunLines.
        vm->groups[name].hostVolumes = volumes;
        vm->groups[name].disks = {"mplu:" + name + "lun"};
        addDevice(name + "lun");
        // As the command's translation leaves it: the group linked to its LUN device.
        int status = 0;
        // An assertion that fails in here leaves only this helper, not the test that called it;
        // the test then goes on with a group that is not linked.
        DiskGroup* dg = DiskGroup::acquire(op.get(), status,
                                           SoftPointer("DiskGroup", dgtest::longDg(name), ""));
        ASSERT_NE(dg, nullptr);
        ASSERT_EQ(dg->translate(), 0) << optest::messages(op->getErrorReports());
        ASSERT_EQ(dg->linkMetaDevices(), 0) << optest::messages(op->getErrorReports());
        DiskGroup::release(dg);
        // Building the device may leave reports, as its LUN cannot be read here. They are cleared
        // so that the exact report lists compared later hold only what the walk under test added.
        op->clearErrorReports();
    }
    // Returns a new object that the caller must take over; the tests hand it straight to name(),
    // which stores it in specs.
    static SoftPointer* dgSpec(const std::string& name) {
        return new SoftPointer("DiskGroup", dgtest::longDg(name), "solarissvm");
    }
    // A volume is named by its group's long name, then "/dsk/", then the volume, so a volume spec
    // carries its group with it.
    static SoftPointer* hvSpec(const std::string& dg, const std::string& hv) {
        return new SoftPointer("HostVolume", dgtest::longDg(dg) + "/dsk/" + hv, "");
    }
    void name(SoftPointer* sp) { specs.emplace_back(sp); }
    // Borrowed pointers in the order the specs were named, which is the command order the walks
    // follow. They are good only until specs is cleared, so each call to the engine asks for a
    // fresh list.
    std::list<SoftPointer*> list() const {
        std::list<SoftPointer*> out;
        for (const auto& s : specs) out.push_back(s.get());
        return out;
    }
    // The output the operation printed, line by line, since the last call.
    std::vector<std::string> lines() {
        // Each line keeps its newline, and a last line without one is still returned, so missing
        // or extra line ends show up in the comparison. Every call moves the position on: output
        // read by one check does not appear in the next.
        std::vector<std::string> out;
        std::string current;
        const std::string all = job->output();
        for (char c : all.substr(seen)) {
            current += c;
            if (c == '\n') {
                out.push_back(current);
                current.clear();
            }
        }
        if (!current.empty()) out.push_back(current);
        seen = all.size();
        return out;
    }
    // The volume manager's deleting and stopping calls, in order.
    std::vector<std::string> vmChanges() const {
        // Unlike lines(), this goes over all calls recorded since the host was set up.
        // Deactivating and deporting are kept although no expected list contains them, so a walk
        // that started to use them would fail the comparison.
        std::vector<std::string> out;
        for (const std::string& c : vm->calls)
            if (c == "deleteHostVol" || c == "deleteDiskGroup" || c == "deactivateDiskGroup" ||
                c == "deportDiskGroup")
                out.push_back(c);
        return out;
    }
    // Order and repeats are kept, so comparing with a one-element list also proves that the report
    // was made just once.
    std::vector<int> reportNumbers() const {
        std::vector<int> out;
        for (ErrorReport* r : op->getErrorReports()) out.push_back(r->getMessageNumber());
        return out;
    }

    // A LUN device "fs1:/vol/v/<disk>" with its paths and cookie, as discovery leaves it.
    MetaDevice* addDevice(const std::string& disk) {
        // Nothing here deletes the device or its paths after new; the tests use the returned
        // pointer only until TearDown empties the data bank.
        const std::string lun = "fs1:/vol/v/" + disk;
        MetaDevice* md = new MetaDevice(lun.c_str(), "fs1");
        md->memorize();
        md->setOwnerOperation(op.get());
        md->setExists(true);
        md->m_devicePresent = true;
        // One soft pointer to the device serves all its paths. The link is made in both
        // directions: each path gets this pointer, and the device gets a new soft pointer to each
        // path.
        SoftPointer mdSp(md);
        for (int p = 0; p < mp->ports; ++p) {
            const std::string path = dgtest::MpDouble::path(disk, p);
            PhysicalDevice* pd = new PhysicalDevice(path.c_str());
            pd->memorize();
            pd->setOwnerOperation(op.get());
            pd->setExists(true);
            pd->setMetaDeviceSoftPtr(mdSp);
            md->addPhysicalDevice(new SoftPointer(pd));
        }
        // Runs once the paths are linked, since the multipath double derives a cookie from a path:
        // "/dev/rdsk/acctlunp0s2" belongs to "mplu:acctlun".
        md->makeMpluCookie();
        // Names its LUN; the LUN object itself cannot be read without a storage system.
        md->init();
        return md;
    }

    std::unique_ptr<assttest::Doubles> doubles;
    // These three plain pointers are set anew in each SetUp and must not be used once doubles has
    // been reset.
    Vm* vm = nullptr;
    Mp* mp = nullptr;
    Os* os = nullptr;
    std::unique_ptr<optest::TestJob> job;
    std::unique_ptr<EngineOp> op;
    // The operation was given the address of this struct, so a change made after SetUp, such as
    // verbose = 1, is still seen by the walks.
    command_info info{};
    std::vector<HeldSoftPointer> specs;
    // Number of characters of the job's output that lines() has already handed out.
    size_t seen = 0;
};

// What the host-only walks print for the LUN under a destroyed group.
const char* const kLunLines[] = {"\t - LUNs underlying:\n", "\t\t - fs1:/vol/v/acctlun\n"};

// ----- forced removal: top down, each object once -------------------------------------------

TEST_F(Host, ForcedRemovalTakesTheGroupAfterItsVolumesAndEachObjectOnce) {
    // Each table row ties the printed lines to the volume manager calls, so a message without its
    // call, or the reverse, fails. With both volumes named, the group is tried after each: skipped
    // after d0 because d1 is left, deleted after d1 although nobody named it. An object named
    // again after it went gets an "already deleted" line and no second call.
    struct Case {
        const char* what;
        std::vector<std::string> volumes;   // of group "acct"
        std::vector<std::string> named;     // "dg" or a volume name, in command order
        std::vector<std::string> expected;  // the lines printed
        std::vector<std::string> vmCalls;
    } cases[] = {
        {"the group alone",
         {"d0", "d1"},
         {"dg"},
         {" deleting disk group acct\n", "\t - hostvol acct/d0 ... deleted\n",
          "\t - hostvol acct/d1 ... deleted\n", "\t - dg acct ... deleted\n", kLunLines[0],
          kLunLines[1]},
         {"deleteHostVol", "deleteHostVol", "deleteDiskGroup"}},
        {"the group, then its volume",
         {"d0"},
         {"dg", "d0"},
         {" deleting disk group acct\n", "\t - hostvol acct/d0 ... deleted\n",
          "\t - dg acct ... deleted\n", kLunLines[0], kLunLines[1],
          " deleting host volume acct/d0 - already deleted\n"},
         {"deleteHostVol", "deleteDiskGroup"}},
        {"the volume, then its group, named later",
         {"d0"},
         {"d0", "dg"},
         {" deleting host volume acct/d0\n", "\t - hostvol acct/d0 ... deleted\n",
          "\t - dg acct ... deleted\n", kLunLines[0], kLunLines[1],
          " deleting disk group acct - already deleted\n"},
         {"deleteHostVol", "deleteDiskGroup"}},
        {"both volumes, the group not named",
         {"d0", "d1"},
         {"d0", "d1"},
         {" deleting host volume acct/d0\n", "\t - hostvol acct/d0 ... deleted\n",
          "\t - dg acct ... skip (has 1 host volumes)\n", " deleting host volume acct/d1\n",
          "\t - hostvol acct/d1 ... deleted\n", "\t - dg acct ... deleted\n", kLunLines[0],
          kLunLines[1]},
         {"deleteHostVol", "deleteHostVol", "deleteDiskGroup"}},
        {"a group without volumes",
         {},
         {"dg"},
         {" deleting disk group acct\n", "\t - dg acct ... deleted\n", kLunLines[0], kLunLines[1]},
         {"deleteDiskGroup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new host; the first pass simply replaces the one the framework
        // has just set up.
        again();
        group("acct", c.volumes);
        for (const std::string& n : c.named) name(n == "dg" ? dgSpec("acct") : hvSpec("acct", n));
        EXPECT_EQ(op->forceRemoveFileSpecs(list(), false, true), 0)
            << optest::messages(op->getErrorReports());
        EXPECT_EQ(lines(), c.expected);
        EXPECT_EQ(vmChanges(), c.vmCalls);
        EXPECT_TRUE(vm->groups.empty() || vm->groups.count("acct") == 0);
    }
}

// ----- checked removal: refuses what the command does not name ---------------------------------

TEST_F(Host, CheckedRemovalRefusesVolumesLeftOnTheGroupAndTakesNamedOnesInOrder) {
    // The check runs first, and removal follows only when it returns 0. Naming a group does not
    // cover its volumes here, unlike in the forced walk: {"dg"} with d0 present is busy, while
    // {"d0", "dg"} passes because d0 is named too. In that passing case the group goes along with
    // its last volume, so its own turn only reports it as already deleted.
    struct Case {
        const char* what;
        std::vector<std::string> volumes;
        std::vector<std::string> named;
        int checkStatus;
        std::vector<int> checkReports;
        std::vector<std::string> removal;  // lines of the removal phase (only when checked ok)
        std::vector<std::string> vmCalls;
    } cases[] = {
        {"one of two volumes", {"d0", "d1"}, {"d0"}, CRBL_ERROR_BUSY, {1494}, {}, {}},
        {"a group that holds a volume", {"d0"}, {"dg"}, CRBL_ERROR_BUSY, {1494}, {}, {}},
        {"both volumes",
         {"d0", "d1"},
         {"d0", "d1"},
         0,
         {},
         {" delete host volume acct/d0\n", "\t - hostvol acct/d0 ... deleted\n",
          "\t - dg acct ... skip (has 1 host volumes)\n", " delete host volume acct/d1\n",
          "\t - hostvol acct/d1 ... deleted\n", "\t - dg acct ... deleted\n", kLunLines[0],
          kLunLines[1]},
         {"deleteHostVol", "deleteHostVol", "deleteDiskGroup"}},
        {"a volume, then its group",
         {"d0"},
         {"d0", "dg"},
         0,
         {},
         {" delete host volume acct/d0\n", "\t - hostvol acct/d0 ... deleted\n",
          "\t - dg acct ... deleted\n", kLunLines[0], kLunLines[1], " delete disk group acct\n",
          "\t - dg acct ... already deleted\n"},
         {"deleteHostVol", "deleteDiskGroup"}},
        {"a group without volumes",
         {},
         {"dg"},
         0,
         {},
         {" delete disk group acct\n", "\t - dg acct ... deleted\n", kLunLines[0], kLunLines[1]},
         {"deleteDiskGroup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        again();
        group("acct", c.volumes);
        for (const std::string& n : c.named) name(n == "dg" ? dgSpec("acct") : hvSpec("acct", n));
        EXPECT_EQ(op->checkRemoveFileSpecs(list(), false, true), c.checkStatus)
            << optest::messages(op->getErrorReports());
        EXPECT_EQ(reportNumbers(), c.checkReports);
        // Reading the lines here also moves the output position, so the comparison after the
        // removal sees that phase alone.
        EXPECT_EQ(lines(), std::vector<std::string>()) << "the check is silent unless verbose";
        if (c.checkStatus != 0) {
            EXPECT_EQ(vmChanges(), std::vector<std::string>()) << "nothing removed";
            continue;
        }
        EXPECT_EQ(op->removeFileSpecs(list(), false, true), 0)
            << optest::messages(op->getErrorReports());
        EXPECT_EQ(lines(), c.removal);
        // The calls are counted from the start of the case, so equality here also shows that the
        // check phase had deleted nothing.
        EXPECT_EQ(vmChanges(), c.vmCalls);
    }
}

// The group has two volumes and one is named, so 2 - 1 = 1 remains. The volume itself passes with
// "ok"; the refusal is printed against the group, and the same count appears in the text of report
// 1494.
TEST_F(Host, VerboseCheckPrintsEachObjectAndTheRefusal) {
    info.verbose = 1;
    group("acct", {"d0", "d1"});
    name(hvSpec("acct", "d0"));
    EXPECT_EQ(op->checkRemoveFileSpecs(list(), false, true), CRBL_ERROR_BUSY);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  " pre-delete check:\n", " host volume acct/d0\n", "\t - hostvol acct/d0 ... ok\n",
                  "\t - dg acct ... cannot be removed (has 1 remaining host volumes)\n"}));
    EXPECT_NE(enginetest::messageText(op->getErrorReports(), 1494)
                  .find("because 1 host volumes still remain on it"),
              std::string::npos);
}

// Three volumes with one named leave 2 more, and here the refusal stands on the volume's line
// rather than on a line for the group. The groups concerned are gathered into the single report
// 1478, whose text is compared in full.
TEST_F(Host, ForcedPreCheckNamesTheGroupsWithVolumesLeftOut) {
    info.verbose = 1;
    group("acct", {"d0", "d1", "d2"});
    name(hvSpec("acct", "d0"));
    EXPECT_EQ(op->checkForceRemoveFileSpecs(list(), false, true), CRBL_ERROR_BUSY);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           " pre-delete check:\n", " host volume acct/d0\n",
                           "\t - hostvol acct/d0 ... cannot be removed (2 more host volumes on "
                           "acct)\n"}));
    EXPECT_EQ(enginetest::messageText(op->getErrorReports(), 1478),
              "Following additional disk groups still have one or more host volumes\nacct\n\n"
              "Rerun the command with these additional diskgroups with -dg -full option.\n");

    // Naming the group as well covers its volumes: nothing is counted.
    again();
    // again() has already zeroed the struct and dropped the specs, so both volume and group are
    // named afresh for this half.
    info.verbose = 0;
    group("acct", {"d0", "d1", "d2"});
    name(hvSpec("acct", "d0"));
    name(dgSpec("acct"));
    EXPECT_EQ(op->checkForceRemoveFileSpecs(list(), false, true), 0)
        << optest::messages(op->getErrorReports());
    EXPECT_EQ(vmChanges(), std::vector<std::string>());
}

// A device type that contradicts the group is an error of its own, with status 1 and a single
// report. It is tried through the forced check with a group and through the checked one with a
// volume, and the report number differs: 1987 for the first, 1985 for the second.
TEST_F(Host, ASharedDeviceTypeOnADedicatedGroupIsRefusedBeforeAnythingGoes) {
    char shared[] = "shared";
    info.devicetype = shared;
    group("acct", {"d0"});
    name(dgSpec("acct"));
    EXPECT_EQ(op->checkForceRemoveFileSpecs(list(), false, true), 1);
    EXPECT_EQ(reportNumbers(), std::vector<int>{1987});
    again();
    // Has to be set again, because again() cleared the struct along with the host.
    info.devicetype = shared;
    group("acct", {"d0"});
    name(hvSpec("acct", "d0"));
    EXPECT_EQ(op->checkRemoveFileSpecs(list(), false, true), 1);
    EXPECT_EQ(reportNumbers(), std::vector<int>{1985});
    EXPECT_EQ(vmChanges(), std::vector<std::string>());
}

// ----- disk-group counts and host entities on devices ----------------------------------------

TEST_F(Host, ActiveAndLeftOutVolumesOfAGroup) {
    group("acct", {"d0", "d1", "d2"});
    // The active count is 3 whatever is named; the left-out count is the active volumes minus
    // those named one by one, so {"d0", "d1"} leaves 3 - 2 = 1. Naming the group does not lower
    // it: {"dg"} still gives 3, the same as naming nothing.
    struct Case {
        std::vector<std::string> named;
        int active, leftOut;
    } cases[] = {
        {{"d0", "d1"}, 3, 1},
        {{"dg"}, 3, 3},
        {{"d0", "d1", "d2"}, 3, 0},
        {{}, 3, 3},
    };
    SoftPointer dg("DiskGroup", dgtest::longDg("acct"), "solarissvm");
    for (const Case& c : cases) {
        // Only the specs change between cases; the host is kept, as the call under test just
        // counts.
        specs.clear();
        for (const std::string& n : c.named) name(n == "dg" ? dgSpec("acct") : hvSpec("acct", n));
        // Starting at -1, a count that is never written cannot pass for a real result, not even
        // for the expected 0.
        int active = -1, leftOut = -1;
        EXPECT_EQ(op->checkDgRemoval(list(), dg, active, leftOut), 0);
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(leftOut, c.leftOut);
    }
}

// Four devices cover the outcomes: lunA and lunB belong to one group, which must be listed once;
// lunC has a file system mounted on a path of its own; lunD carries nothing and is handed back as
// remaining.
TEST_F(Host, DevicesGiveTheirGroupOnceAndTheFileSystemsMountedStraightOnThem) {
    // The group is entered directly, without the group() helper, because it spans two devices
    // while the helper makes one device for each group.
    vm->groups["acct"].disks = {"mplu:lunA", "mplu:lunB"};
    std::list<MetaDevice*> devices = {addDevice("lunA"), addDevice("lunB"), addDevice("lunC"),
                                      addDevice("lunD")};
    // Only the path on port 0 is mounted, so one mounted path is enough for the device to yield
    // its file system.
    os->onDevice["/dev/rdsk/lunCp0s2"] = "/mnt/raw";
    op->clearErrorReports();  // the devices' LUNs cannot be read here
    std::list<SoftPointer*> found;
    std::list<MetaDevice*> remaining;
    ASSERT_EQ(op->findDiskGroupsByDevices(devices, found, remaining), 0)
        << optest::messages(op->getErrorReports());
    std::vector<std::string> names;
    for (const SoftPointer* sp : found) names.push_back(sp->getClassName() + " " + sp->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"DiskGroup /dev/md/acct", "FileSystem /mnt/raw"}));
    // Asserted rather than expected, because front() on an empty list is undefined.
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(std::string(remaining.front()->getObjectName()), "fs1:/vol/v/lunD");
    // The entries found belong to the caller and are released here before the list is used again.
    SoftPointer::clearList(found);

    // A multipath layer that cannot compare the devices: nothing is found.
    mp->compareStatus = CRBL_ERROR_INTERNAL_ERROR;
    // remaining still holds lunD from the first call, so finding it empty afterwards proves that
    // the engine clears it even when it fails.
    EXPECT_EQ(op->findDiskGroupsByDevices(devices, found, remaining), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(remaining.empty());
    EXPECT_EQ(reportNumbers(), std::vector<int>{1629});
    // The text is matched exactly, so the spelling here has to stay the same as in the message.
    EXPECT_NE(enginetest::messageText(op->getErrorReports(), 1629).find("Mulitpathing error"),
              std::string::npos);
}

// ----- the mapping test of a LUN under a host entity ---------------------------------------------

class Mapping : public enginetest::EngineWorld {};

TEST_F(Mapping, EachMappingStatusHasItsLineAndReport) {
    using enginetest::IscsiHba;
    using enginetest::kOtherHost;
    // The three groups differ in whose ports they hold: this host's alone, the other host's alone,
    // or the two together. A LUN can therefore be shared in two ways, by mapping it to "mine" and
    // to "theirs" or by mapping it once to "both", and the two give different statuses.
    makeIgroup("mine", {IscsiHba::kPort});
    makeIgroup("theirs", {kOtherHost});
    makeIgroup("both", {IscsiHba::kPort, kOtherHost});
    const std::string unmapped = "/vol/vol1/rm_none", foreignOnly = "/vol/vol1/rm_foreign",
                      alsoForeign = "/vol/vol1/rm_shared", mixed = "/vol/vol1/rm_mixed",
                      local = "/vol/vol1/rm_local";
    for (const std::string& lun : {unmapped, foreignOnly, alsoForeign, mixed, local}) makeLun(lun);
    map(foreignOnly, "theirs");
    map(alsoForeign, "mine");
    map(alsoForeign, "theirs");
    map(mixed, "both");
    map(local, "mine");

    // Deleting demands that no other host sees the LUN, while disconnecting only needs a mapping
    // to this host. That is why rm_shared is refused for delete with 1653 but is "ok" for
    // disconnect, and rm_foreign, which this host cannot see, is refused even for disconnect.
    struct Case {
        std::string lun;
        bool disconnect;
        int status;
        std::string ending;
        int report;  // 0: none
    } cases[] = {
        {unmapped, false, CRBL_ERROR_LUN_NOT_MAPPED_ANY, "cannot delete; not mapped to any host.\n",
         1495},
        {foreignOnly, true, CRBL_ERROR_LUN_NOT_MAPPED_LOCAL,
         "cannot disconnect; not mapped to this host.\n", 1496},
        {alsoForeign, false, CRBL_ERROR_LUN_MAPPED_FOREIGN,
         "cannot delete; mapped to another host.\n", 1653},
        {alsoForeign, true, 0, "ok\n", 0},
        {mixed, false, CRBL_ERROR_LUN_MAPPED_MIXED,
         "cannot delete; not mapped exclusively to this host.\n", 1497},
        {local, false, 0, "ok\n", 0},
        {local, true, 0, "ok\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lun + (c.disconnect ? " disconnect" : " delete"));
        SoftPointer sp = lunSp(c.lun);
        {
            // The inner block ends the verbose operation and its job before the data bank is
            // emptied. The soft pointer stays outside it because the quiet run uses it again.
            optest::TestJob job("root", STORAGE_DELETE);
            EngineOp op(c.disconnect ? STORAGE_DISCONNECT : STORAGE_DELETE);
            op.setDeviceType(0);
            op.setJob(job.job);
            command_info info{};
            info.verbose = 1;
            op.attach(&info);
            EXPECT_EQ(op.checkLunMappingForRemoval(&sp, c.disconnect), c.status)
                << optest::messages(op.errorReports);
            EXPECT_EQ(job.output(), "\t - LUN fs1:" + c.lun + " ... " + c.ending);
            std::vector<int> reports;
            for (ErrorReport* r : op.getErrorReports()) reports.push_back(r->getMessageNumber());
            EXPECT_EQ(reports, c.report ? std::vector<int>{c.report} : std::vector<int>());
        }
        // Emptied between the two runs so that the quiet one does not start with objects left in
        // the bank by the verbose one.
        SblDataBank::removeAll();

        // Not verbose: nothing printed, the same report and status.
        optest::TestJob quiet("root", STORAGE_DELETE);
        EngineOp silent(c.disconnect ? STORAGE_DISCONNECT : STORAGE_DELETE);
        silent.setDeviceType(0);
        silent.setJob(quiet.job);
        command_info none{};
        silent.attach(&none);
        EXPECT_EQ(silent.checkLunMappingForRemoval(&sp, c.disconnect), c.status);
        EXPECT_EQ(quiet.output(), "");
        // Verbosity governs the printed line only: a refusal still leaves its one report, and an
        // accepted LUN leaves none.
        EXPECT_EQ(silent.getErrorReports().size(), c.report ? 1u : 0u);
        SblDataBank::removeAll();
    }
}

}  // namespace
