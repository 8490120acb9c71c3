// The host-side names of a file-spec command: file specs made from the record's element lists
// (what does not exist, what does not resolve, wildcards), disk-group patterns, the choice of
// the volume manager holding a disk group, two file specs on one host volume, and the report
// of a LUN name given where a snapshot name belongs.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "assistant_doubles.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/FileSpec.h"
#include "sbl/snapshot/Snapshot.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/filespec/names_util.h"
#include "tests/sbl/host/dg_world.h"

namespace {

using namestest::NamesOp;

// The volume-manager double that also lists its disk groups (in name order).
class ListingVm : public dgtest::VmDouble {
  public:
    using VmDouble::VmDouble;
    // enter() comes first so that a code a test puts under fail["getDiskGroupNames"] is returned
    // before any name is added to out.
    int getDiskGroupNames(StringList& out, std::string& e) override {
        if (int rc = enter("getDiskGroupNames", &e)) return rc;
        for (const auto& g : groups) out.push_back(g.first);
        return 0;
    }
};

// The debug-mode flag for one scope.
class DebugMode {
  public:
    // The old value is saved in the initializer list, before the body overwrites the global flag.
    // The destructor puts it back even when a failed ASSERT leaves the scope early.
    explicit DebugMode(bool on) : m_saved(g_DebugModeEnabled) { g_DebugModeEnabled = on ? 1 : 0; }
    ~DebugMode() { g_DebugModeEnabled = m_saved; }

  private:
    int m_saved;
};

// A host with the svm stack selected, one volume manager ("solarissvm") holding dg1 (host
// volumes hv1 and hv2) and dg2, and an operation of the given command type.
class HostWorld {
  public:
    // Registers the doubles before any method of the operation runs, because name resolution looks
    // its assistants up in these registries. The cluster registry is emptied, so no cluster
    // assistant takes part.
    explicit HostWorld(int cmdType = STORAGE_CREATE) : op(cmdType) {
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        vm = doubles.reg<VmAssistant, ListingVm>("solarissvm");
        // The multipathing double is registered under the type that the storage interface reports
        // for the selected stack, rather than under a name written out here.
        doubles.reg<MpAssistant, dgtest::MpDouble>(StorageInterface::Instance().GetMPType());
        doubles.reg<OsAssistant, dgtest::OsDouble>();
        assttest::emptyRegistry<ClusterAssistant>();
        op.setDeviceType(0);
        vm->groups["dg1"].hostVolumes = {"hv1", "hv2"};
        // Indexing the map is enough to create the entry: dg2 exists but holds no host volumes.
        // The duplicate check below relies on that.
        vm->groups["dg2"];
    }
    // Objects of the data bank are dropped here, in the destructor body, while the doubles are
    // still alive; the members are destroyed only afterwards.
    ~HostWorld() {
        op.deinit();
        SblDataBank::removeAll();
    }
    HostWorld(const HostWorld&) = delete;
    HostWorld& operator=(const HostWorld&) = delete;

    // Registers another manager after the first one, which also fixes the order in which the two
    // are searched. It starts without disk groups, so each test adds what it needs.
    ListingVm* addSecondVm(const std::string& name = "othervm") {
        return doubles.reg<VmAssistant, ListingVm>(name);
    }

    // Runs initFileSpecList over the names as one element of the record.
    int init(int elementType, const std::vector<std::string>& names) {
        // The record wants plain char pointers. They point into the caller's strings without
        // copying and are good only for the duration of this call, as is the texts array itself.
        // The const_cast is there just to fit the record's type.
        std::vector<char*> texts;
        for (const std::string& n : names) texts.push_back(const_cast<char*>(n.c_str()));
        // Value initialization zeroes the fields of the element that are not set below.
        cmd_element element = {};
        element.type = elementType;
        element.count = static_cast<int32_t>(texts.size());
        element.names = texts.data();
        return op.initFileSpecList(element, elementType);
    }

    // Declared first and therefore destroyed last, so the registered doubles outlive the operation
    // that uses them.
    assttest::Doubles doubles;
    ListingVm* vm;
    NamesOp op;
};

std::vector<std::string> names(const std::list<SoftPointer*>& sps) {
    std::vector<std::string> out;
    for (const SoftPointer* sp : sps) out.push_back(sp->getName());
    return out;
}

std::vector<std::string> texts(const std::list<std::string>& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

TEST(FileSpecCreation, ElementNamesBecomeFileSpecsOrAreRecorded) {
    // One element of names and everything the operation keeps about it. A name can end up in the
    // file-spec list, among the not existing ones, among the unresolved ones, or in none of them
    // when the call is refused.
    struct Case {
        const char* title;
        int elementType;
        std::vector<std::string> names;
        bool debug;
        // Changes the volume-manager double before the names are resolved; nullptr leaves it as
        // HostWorld built it.
        std::function<void(ListingVm&)> setUp;
        int status;
        std::vector<int> messages;
        std::vector<std::string> listed;  // soft-pointer names of m_fileSpecList
        std::vector<std::string> notExisting;
        std::vector<std::string> notExistingTypes;
        std::vector<std::string> unresolved;
    };
    // Not existing and not resolving are different outcomes. "nosuch" still becomes a file spec
    // and is also recorded as missing, with status 0. "nodisk" gives no file spec: alone it
    // returns its own status, after a good name it turns the status into partial success. Raw
    // devices are recorded as unresolved with status 0 and no report. Wildcards are refused with
    // 1555 outside debug mode; in debug mode only the disk-group pattern expands, while host
    // volumes give 1531 and file systems 1530.
    const Case cases[] = {
        {"a disk group the volume manager does not know is listed and counted",
         CMD_ELEMENT_DG,
         {"dg1", "nosuch"},
         false,
         nullptr,
         0,
         {},
         {"/dev/md/dg1", "/dev/md/nosuch"},
         {"nosuch"},
         {"Disk Group"},
         {}},
        {"volume groups are disk groups",
         CMD_ELEMENT_VG,
         {"dg2"},
         false,
         nullptr,
         0,
         {},
         {"/dev/md/dg2"},
         {},
         {},
         {}},
        {"a wildcard outside debug mode",
         CMD_ELEMENT_DG,
         {"dg*"},
         false,
         nullptr,
         CRBL_ERROR_INVALID_NAME,
         {1555},
         {},
         {},
         {},
         {}},
        {"a disk-group pattern in debug mode expands",
         CMD_ELEMENT_DG,
         {"dg*"},
         true,
         nullptr,
         0,
         {},
         {"/dev/md/dg1", "/dev/md/dg2"},
         {},
         {},
         {}},
        {"a host-volume wildcard outside debug mode",
         CMD_ELEMENT_HVOL,
         {"dg1/hv*"},
         false,
         nullptr,
         CRBL_ERROR_INVALID_NAME,
         {1555},
         {},
         {},
         {},
         {}},
        {"a host-volume wildcard in debug mode",
         CMD_ELEMENT_LVOL,
         {"dg1/hv*"},
         true,
         nullptr,
         CRBL_ERROR_INVALID_NAME,
         {1531},
         {},
         {},
         {},
         {}},
        {"a file-system wildcard in debug mode",
         CMD_ELEMENT_FS,
         {"/mnt/*"},
         true,
         nullptr,
         CRBL_ERROR_INVALID_NAME,
         {1530},
         {},
         {},
         {},
         {}},
        {"raw devices have no object kind",
         CMD_ELEMENT_RAW,
         {"/dev/rdsk/c1t0d0s2", "/dev/rdsk/c1t1d0s2"},
         false,
         nullptr,
         0,
         {},
         {},
         {},
         {},
         {"/dev/rdsk/c1t0d0s2", "/dev/rdsk/c1t1d0s2"}},
        {"a second name that does not resolve: partial success",
         CMD_ELEMENT_HVOL,
         {"dg1/hv1", "nodisk"},
         false,
         nullptr,
         CRBL_ERROR_PARTIAL_SUCCESS,
         {1246},
         {"/dev/md/dg1/dsk/hv1"},
         {},
         {},
         {"nodisk"}},
        {"the only name does not resolve: its own status",
         CMD_ELEMENT_HVOL,
         {"nodisk"},
         false,
         nullptr,
         CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTVOLUME, CRBL_ERROR_INVALID_NAME),
         {1246},
         {},
         {},
         {},
         {"nodisk"}},
        {"a host file outside any storage file system",
         CMD_ELEMENT_FILE,
         {"/nowhere/f.dat"},
         false,
         nullptr,
         CRBL_ERROR_FILESPEC_DOES_NOT_EXIST,
         {2731},
         {},
         {},
         {},
         {}},
        {"one host-volume name space: the manager says which volume is present",
         CMD_ELEMENT_HVOL,
         {"dg1/hv1", "dg1/hv9"},
         false,
         [](ListingVm& vm) { vm.caps[eVmCanHaveCommonHostVolNamespace] = true; },
         0,
         {},
         {"/dev/md/dg1/dsk/hv1", "/dev/md/dg1/dsk/hv9"},
         {"dg1/hv9"},
         {"Host Volume"},
         {}},
        {"the capability query fails",
         CMD_ELEMENT_HVOL,
         {"dg1/hv1"},
         false,
         [](ListingVm& vm) { vm.fail["hasCapability"] = CRBL_ERROR_VOLUME_MGR_ERROR; },
         CRBL_ERROR_INTERNAL_ERROR,
         {2880},
         {},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A new world for each case, as the lists and counters compared below belong to its
        // operation and add up over calls.
        HostWorld world;
        if (c.setUp) c.setUp(*world.vm);
        DebugMode debug(c.debug);
        EXPECT_EQ(world.init(c.elementType, c.names), c.status);
        EXPECT_EQ(namestest::messageNumbers(world.op.errorReports), c.messages)
            << namestest::messages(world.op.errorReports);
        EXPECT_EQ(names(world.op.m_fileSpecList), c.listed);
        EXPECT_EQ(texts(world.op.m_notExistingNames), c.notExisting);
        EXPECT_EQ(texts(world.op.m_notExistingTypes), c.notExistingTypes);
        // The counter is kept separately from the list of names, so the two have to agree.
        EXPECT_EQ(world.op.m_notExistingCount, static_cast<int>(c.notExisting.size()));
        EXPECT_EQ(texts(world.op.m_unresolvedNames), c.unresolved);
    }
}

// Reports that concern the command as a whole name its command type; the given name of a file
// spec is the name as typed.
TEST(FileSpecCreation, ReportsNameTheCommandAndFileSpecsKeepTheTypedName) {
    {
        // Each block has its own HostWorld, which is torn down before the next one registers its
        // doubles and uses the data bank.
        HostWorld world(STORAGE_CREATE);
        world.vm->fail["hasCapability"] = CRBL_ERROR_VOLUME_MGR_ERROR;
        ASSERT_EQ(world.init(CMD_ELEMENT_HVOL, {"dg1/hv1"}), CRBL_ERROR_INTERNAL_ERROR);
        ASSERT_EQ(world.op.errorReports.size(), 1u);
        const ErrorReport* r = world.op.errorReports.front();
        // The failure is not tied to one file spec, so the report carries the name of the command
        // type as its object instead of "dg1/hv1".
        EXPECT_EQ(r->getObjectName(), getCommandTypeName(STORAGE_CREATE));
        EXPECT_EQ(r->getClassName(), "FileSpecOperation");
        EXPECT_EQ(r->getMessage(), "Internal Error. VM capability failed\n");
    }
    {
        // A different command type than in the block above shows that the object name follows the
        // operation and is not a fixed text.
        HostWorld world(SNAP_CREATE);
        ASSERT_EQ(world.init(CMD_ELEMENT_FILE, {"/nowhere/f.dat"}),
                  CRBL_ERROR_FILESPEC_DOES_NOT_EXIST);
        ASSERT_EQ(world.op.errorReports.size(), 1u);
        EXPECT_EQ(world.op.errorReports.front()->getObjectName(), getCommandTypeName(SNAP_CREATE));
        EXPECT_EQ(world.op.errorReports.front()->getMessage(),
                  "Mount point does not exist for the specified file /nowhere/f.dat\n");
    }
    {
        HostWorld world;
        ASSERT_EQ(world.init(CMD_ELEMENT_HVOL, {"dg1/hv2"}), 0);
        ASSERT_EQ(world.op.m_fileSpecList.size(), 1u);
        int status = -1;
        // The soft pointer carries the long device name. The object acquired from it must still
        // have the short form the user typed, which later messages quote.
        FileSpec* fs = FileSpec::acquire(&world.op, status, *world.op.m_fileSpecList.front());
        ASSERT_NE(fs, nullptr) << status;
        EXPECT_EQ(fs->m_shortName, "dg1/hv2");
        FileSpec::release(fs);
    }
}

TEST(DiskGroupPatterns, MatchTheNamesOfTheChosenVolumeManagers) {
    // One pattern searched over two managers: the first holds adg, dg, dg1, dgx and x, the second
    // dgz. An empty vmType searches both.
    struct Case {
        const char* pattern;
        const char* vmType;
        int status;
        std::vector<std::string> found;  // short names, in the order found
        std::vector<int> messages;
    };
    // A match needs the text before the star at the start, the text after it at the end, and
    // enough length for both. For "d*g" that is 1 + 1 = 2 characters, so "dg" fits; "dg*g" needs
    // 3, so it does not. Results come manager by manager, which is why "*" gives x before dgz. A
    // second star is refused with 1532.
    const Case cases[] = {
        {"dg*", "", 0, {"dg", "dg1", "dgx", "dgz"}, {}},
        {"*x", "", 0, {"dgx", "x"}, {}},
        {"d*g", "", 0, {"dg"}, {}},  // prefix and suffix may meet
        {"dg*g", "", 0, {}, {}},     // but not overlap
        {"*", "", 0, {"adg", "dg", "dg1", "dgx", "x", "dgz"}, {}},
        {"dg*", "othervm", 0, {"dgz"}, {}},
        {"dg*", "OTHERVM", 0, {}, {}},  // the type is compared exactly here
        {"zz*", "", 0, {}, {}},
        {"a*b*", "", CRBL_ERROR_INVALID_NAME, {}, {1532}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.vmType);
        HostWorld world;
        // The groups HostWorld sets up would match some of the patterns too, so they are cleared
        // before the table's own groups go in.
        world.vm->groups.clear();
        for (const char* g : {"adg", "dg", "dg1", "dgx", "x"}) world.vm->groups[g];
        world.addSecondVm()->groups["dgz"];
        // A list that is not empty on entry shows that matches are appended. This entry lives on
        // the stack, so it has to be popped before clearList is given the rest.
        SoftPointer earlier("DiskGroup", "/dev/md/earlier", "");
        std::list<SoftPointer*> dgSps = {&earlier};
        EXPECT_EQ(world.op.getMatchingDiskGroups(c.pattern, c.vmType, dgSps), c.status);
        ASSERT_FALSE(dgSps.empty());
        EXPECT_EQ(dgSps.front(), &earlier);  // what the list held stays first
        dgSps.pop_front();
        std::vector<std::string> expected;
        for (const std::string& g : c.found) expected.push_back(dgtest::longDg(g));
        EXPECT_EQ(names(dgSps), expected);
        // The context is the manager type as the caller passed it, even when empty, and not the
        // type of the manager that had the group.
        for (const SoftPointer* sp : dgSps) EXPECT_EQ(sp->getContext(), c.vmType);
        EXPECT_EQ(namestest::messageNumbers(world.op.errorReports), c.messages);
        SoftPointer::clearList(dgSps);
    }
}

TEST(DiskGroupPatterns, AFailedListingReturnsNothing) {
    HostWorld world;
    // The first manager lists dg1 and dg2, which both match, before the second one fails. The
    // caller gets the general volume-manager error, not the code injected here.
    world.addSecondVm()->fail["getDiskGroupNames"] = CRBL_ERROR_NOT_SUPPORTED;
    std::list<SoftPointer*> dgSps;
    EXPECT_EQ(world.op.getMatchingDiskGroups("dg*", "", dgSps), CRBL_ERROR_VOLUME_MGR_ERROR);
    EXPECT_TRUE(dgSps.empty());  // the first manager's matches are dropped too
    // The method files no report of its own for this failure, so the status is all its caller has
    // to go on.
    EXPECT_TRUE(world.op.errorReports.empty());
}

TEST(VolumeManagerForDiskGroup, ChoosesTheOneThatHoldsIt) {
    // Stands for the expected manager in the table, whose rows are written before any manager
    // object exists. The loop turns it into a pointer.
    enum Holder { kNone, kFirst, kSecond };
    struct Case {
        const char* title;
        bool twoManagers;
        const char* vmType;
        const char* dgName;
        const char* hostVolName;
        // The second manager is passed as a pointer because it is null in cases with just one
        // manager.
        std::function<void(ListingVm&, ListingVm*)> setUp;
        int status;
        Holder chosen;
        std::vector<int> messages;
    };
    // Both managers get a group of the same name. Volume hva is on both, hvb on the second only,
    // so a host volume name may or may not settle the choice.
    auto both = [](ListingVm& a, ListingVm* b) {
        a.groups["shared"].hostVolumes = {"hva"};
        b->groups["shared"].hostVolumes = {"hvb", "hva"};
    };
    // A given type decides by itself, ignoring letter case. Without one, a single manager is taken
    // unasked, even for an unknown group; with two, the group and then the host volume must leave
    // exactly one candidate. For "shared" with "hvb" only the second is left, with "hva" both are,
    // which ends in CRBL_ERROR_FOUND_TOO_MANY.
    const Case cases[] = {
        {"the only manager, whatever the group", false, "", "unknown", "", nullptr, 0, kFirst, {}},
        {"the type in other letter case", true, "SolarisSVM", "", "", nullptr, 0, kFirst, {}},
        {"an unknown type",
         true,
         "nosuchvm",
         "dg1",
         "",
         nullptr,
         CRBL_ERROR_NOT_FOUND,
         kNone,
         {1581}},
        {"two managers and no group",
         true,
         "",
         "",
         "",
         nullptr,
         CRBL_ERROR_NOT_FOUND,
         kNone,
         {1565}},
        {"the group on the second only", true, "", "dgz", "", nullptr, 0, kSecond, {}},
        {"the group on both",
         true,
         "",
         "shared",
         "",
         both,
         CRBL_ERROR_FOUND_TOO_MANY,
         kNone,
         {1583}},
        {"the host volume on the second only", true, "", "shared", "hvb", both, 0, kSecond, {}},
        {"the host volume on both",
         true,
         "",
         "shared",
         "hva",
         both,
         CRBL_ERROR_FOUND_TOO_MANY,
         kNone,
         {1583}},
        {"a failing hasDiskGroup does not count",
         true,
         "",
         "shared",
         "",
         [both](ListingVm& a, ListingVm* b) {
             both(a, b);
             // The first manager holds the group but cannot say so, which leaves the second as the
             // only candidate. The status is 0, yet the failed query still leaves its report,
             // 1582.
             a.fail["hasDiskGroup"] = CRBL_ERROR_VOLUME_MGR_ERROR;
         },
         0,
         kSecond,
         {1582}},
        {"a failing hasHostVol does not count",
         true,
         "",
         "shared",
         "hva",
         [both](ListingVm& a, ListingVm* b) {
             both(a, b);
             // The mirror image one step later: both managers confirm the group, then the second
             // fails on the host volume, so the first is chosen and 1563 is reported.
             b->fail["hasHostVol"] = CRBL_ERROR_VOLUME_MGR_ERROR;
         },
         0,
         kFirst,
         {1563}},
        {"nobody holds it", true, "", "nowhere", "", nullptr, CRBL_ERROR_NOT_FOUND, kNone, {1565}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        HostWorld world;
        ListingVm* second = c.twoManagers ? world.addSecondVm() : nullptr;
        // Gives the second manager a group the first does not have, for the case that looks up
        // dgz.
        if (second) second->groups["dgz"];
        if (c.setUp) c.setUp(*world.vm, second);
        // This pointer is never dereferenced, only compared. Starting from null would hide a
        // method that leaves its output untouched when it finds nothing.
        VmAssistant* chosen = reinterpret_cast<VmAssistant*>(&world);  // must be overwritten
        EXPECT_EQ(world.op.findVolumeManagerForDg(c.vmType, c.dgName, c.hostVolName, chosen),
                  c.status);
        VmAssistant* expected = c.chosen == kFirst    ? static_cast<VmAssistant*>(world.vm)
                                : c.chosen == kSecond ? static_cast<VmAssistant*>(second)
                                                      : nullptr;
        EXPECT_EQ(chosen, expected);
        EXPECT_EQ(namestest::messageNumbers(world.op.errorReports), c.messages)
            << namestest::messages(world.op.errorReports);
    }
}

TEST(VolumeManagerForDiskGroup, TheAmbiguityReportNamesGroupAndVolume) {
    HostWorld world;
    ListingVm* second = world.addSecondVm();
    world.vm->groups["shared"].hostVolumes = {"hva"};
    second->groups["shared"].hostVolumes = {"hva"};
    VmAssistant* chosen = nullptr;
    // The same ambiguity is reported twice, first with and then without a host volume. The two
    // texts below differ just in the "and host volume hva" part.
    ASSERT_EQ(world.op.findVolumeManagerForDg("", "shared", "hva", chosen),
              CRBL_ERROR_FOUND_TOO_MANY);
    ASSERT_EQ(world.op.findVolumeManagerForDg("", "shared", "", chosen), CRBL_ERROR_FOUND_TOO_MANY);
    ASSERT_EQ(world.op.errorReports.size(), 2u);
    EXPECT_EQ(world.op.errorReports.front()->getMessage(),
              "Found multiple volume managers  with disk group shared and host volume hva; please "
              "specify Volume manager with -volmgr flag");
    EXPECT_EQ(world.op.errorReports.back()->getMessage(),
              "Found multiple volume managers  with disk group shared; please specify Volume "
              "manager with -volmgr flag");
    EXPECT_EQ(world.op.errorReports.back()->getSeverity(), CRBL_COMMANDERROR_LEVEL);
}

TEST(DuplicateFileSpecs, TwoFileSpecsOnOneHostVolumeAreRefused) {
    // Every spec goes through an init call of its own, so one case can mix disk groups and host
    // volumes as a command line does.
    struct Spec {
        int elementType;
        const char* name;
    };
    struct Case {
        std::vector<Spec> specs;
        int status;
        const char* message;  // empty: no report
    };
    // Specs clash when they share a host volume, not when their names are alike. dg1 holds hv1 and
    // hv2, so it clashes with either. dg2 holds none and passes between the other two. "nosuch"
    // given twice has no host volume to share, so it is accepted. The report names the pair in the
    // order given.
    const Case cases[] = {
        {{{CMD_ELEMENT_DG, "dg1"}, {CMD_ELEMENT_HVOL, "dg1/hv1"}},
         CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD),
         "invalid command line -- duplicate filespecs: dg1 and dg1/hv1\n"},
        {{{CMD_ELEMENT_HVOL, "dg1/hv2"}, {CMD_ELEMENT_DG, "dg2"}, {CMD_ELEMENT_DG, "dg1"}},
         CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD),
         "invalid command line -- duplicate filespecs: dg1/hv2 and dg1\n"},
        {{{CMD_ELEMENT_HVOL, "dg1/hv1"}, {CMD_ELEMENT_HVOL, "dg1/hv2"}}, 0, ""},
        {{{CMD_ELEMENT_DG, "nosuch"}, {CMD_ELEMENT_DG, "nosuch"}}, 0, ""},
        {{}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string title;
        for (const Spec& s : c.specs) title += std::string(s.name) + " ";
        SCOPED_TRACE(title);
        HostWorld world;
        // The file specs of successive calls add up in m_fileSpecList, which is the list the
        // duplicate check goes through.
        for (const Spec& s : c.specs) ASSERT_EQ(world.init(s.elementType, {s.name}), 0);
        // Taken to show that the check only reads the list: it is the same afterwards whether a
        // duplicate was found or not.
        const std::vector<std::string> before = names(world.op.m_fileSpecList);
        EXPECT_EQ(world.op.checkDuplicateFileSpecs(), c.status);
        if (*c.message == '\0') {
            EXPECT_TRUE(world.op.errorReports.empty())
                << namestest::messages(world.op.errorReports);
        } else {
            ASSERT_EQ(world.op.errorReports.size(), 1u);
            EXPECT_EQ(world.op.errorReports.front()->getMessage(), c.message);
            EXPECT_EQ(world.op.errorReports.front()->getMessageNumber(), 1019);
            EXPECT_EQ(world.op.errorReports.front()->getObjectName(), "-");
        }
        EXPECT_EQ(names(world.op.m_fileSpecList), before);
    }
}

TEST(SnapshotNames, ALunNameWhereASnapshotNameBelongs) {
    struct Case {
        const char* name;
        const char* suggestion;
    };
    // The suggestion puts a colon after the volume and keeps what follows: for
    // "st1:/vol/vol1/qt1/nightly" the part behind vol1 stays "qt1/nightly". A bare "nightly" has
    // no system or volume to build on, so a fixed sample name is shown instead.
    const Case cases[] = {
        {"st1:/vol/vol1/nightly", "st1:/vol/vol1:nightly"},
        {"st1:/vol/vol1/qt1/nightly", "st1:/vol/vol1:qt1/nightly"},
        {"nightly", "mystoragesystem:/vol/myvol:mysnapname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error is built from the name alone, so the bare operation is enough here and no
        // HostWorld is set up.
        NamesOp op(SNAP_CONNECT);
        EXPECT_EQ(Snapshot::makeErrorInvalidSnapNameAsLun(&op, c.name),
                  CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_INVALID_NAME));
        ASSERT_EQ(op.errorReports.size(), 1u);
        const ErrorReport* r = op.errorReports.front();
        EXPECT_EQ(r->getMessage(), std::string("Invalid snapshot name: ") + c.name +
                                       ", correct format is " + c.suggestion + "\n");
        EXPECT_EQ(r->getMessageNumber(), 1098);
        // The object name is the fixed word "Snapshot"; the offending name appears in the message
        // text only.
        EXPECT_EQ(r->getObjectName(), "Snapshot");
    }
}

}  // namespace
