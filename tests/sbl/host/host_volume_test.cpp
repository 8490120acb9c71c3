// Host volumes: their two kinds of name, the assistant that owns a device path, name choice,
// and the object's life over a volume manager with disk sets (starting, stopping, the file
// system mounted on a volume), over doubles of the volume manager and the OS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using hvtest::FakeCluster;
using hvtest::FakeOs;
using hvtest::FakeVm;
using optest::TestOperation;

// Status for a name that cannot be split into group and volume, and also for a volume whose type
// and path lead to no assistant.
constexpr int kBadName = 211010;
// What thaw returns for a mounted file system that was not frozen before.
constexpr int kNotFrozen = 211022;

// Keeps the order of the reports, so comparing with a one-element vector proves both the number
// and that nothing else was reported.
std::vector<int> messageNumbers(const TestOperation& op) {
    std::vector<int> numbers;
    for (const ErrorReport* report : op.errorReports) numbers.push_back(report->getMessageNumber());
    return numbers;
}

// Returns the first match, or null, for tests where other reports may stand beside the wanted one.
// The pointer refers to the operation's own report, so it should not be used after the reports are
// cleared.
const ErrorReport* reportNumbered(const TestOperation& op, int number) {
    for (const ErrorReport* report : op.errorReports)
        if (report->getMessageNumber() == number) return report;
    return nullptr;
}

// The group must not be empty but the volume may be: "mygroup/" succeeds with an empty volume
// name, so a status of 0 does not prove that a volume was named. In the refused cases both outputs
// are empty.
TEST(HostVolumeNames, SplitNameAcceptsExactlyOneInnerSlash) {
    struct Case {
        const char* name;
        int status;
        const char* dg;
        const char* hv;
    } cases[] = {
        {"mygroup/vol2", 0, "mygroup", "vol2"},
        {"mygroup/", 0, "mygroup", ""},
        {"/vol2", kBadName, "", ""},
        {"vol2", kBadName, "", ""},
        {"a/b/c", kBadName, "", ""},
        {"", kBadName, "", ""},
    };
    for (const Case& c : cases) {
        TestOperation op;
        std::string dg, hv;
        EXPECT_EQ(HostVolume::splitName(c.name, dg, hv, &op), c.status) << c.name;
        EXPECT_EQ(dg, c.dg) << c.name;
        EXPECT_EQ(hv, c.hv) << c.name;
        if (c.status == 0) {
            EXPECT_TRUE(op.errorReports.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(op.errorReports.size(), 1u) << c.name;
        const ErrorReport* report = op.errorReports.front();
        // The code of the report is the same as the returned status; the message number is a
        // separate value.
        EXPECT_EQ(report->getCode(), kBadName);
        EXPECT_EQ(report->getSeverity(), 3);
        EXPECT_EQ(report->getMessageNumber(), 1246);
        EXPECT_EQ(report->getClassName(), "HostVolume");
        EXPECT_EQ(report->getMessage(), std::string("Invalid hostvolume name: ") + c.name +
                                            ", the valid format is vgname/hostvolname, i.e. "
                                            "mygroup/vol2\n");
    }
}

// The first argument is the candidate and the second the base, and the order matters: vol_3
// matches vol, but vol does not match vol_3. vol_12 passes as vol, an underscore and the digits
// 12. Equal names match even if they carry an index themselves, and with an empty base "_3" is
// already an indexed name.
TEST(HostVolumeNames, MatchIndexedNameTakesOnlyAnUnderscoreAndDigits) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"vol", "vol", true},     {"vol_3", "vol", true},
        {"vol_12", "vol", true},  {"/dev/md/dg1/dsk/d10_2", "/dev/md/dg1/dsk/d10", true},
        {"vol_", "vol", false},   {"vol3", "vol", false},
        {"_3", "vol", false},     {"vol_3x", "vol", false},
        {"volx_3", "vol", false}, {"vo_3", "vol", false},
        {"vol_3", "vol_3", true}, {"vol", "vol_3", false},
        {"_3", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostVolume::matchIndexedName(c.a, c.b), c.match) << c.a << " vs " << c.b;
}

// Two volume managers, registered in this order.
class HostVolumeRegistryTest : public ::testing::Test {
  protected:
    // The order of these two calls counts: a lookup without a type tries svm before other. The
    // prefixes differ, so a path belongs to one of them at most.
    void SetUp() override {
        svm = doubles.reg<VmAssistant, FakeVm>("solarissvm", "/dev/md/");
        other = doubles.reg<VmAssistant, FakeVm>("othervm", "/dev/vx/");
    }
    assttest::Doubles doubles;
    // Kept to change the doubles in mid-test and to compare with returned assistants; the fixture
    // does not delete them.
    FakeVm* svm = nullptr;
    FakeVm* other = nullptr;
};

// An empty type searches the registered assistants in order, while a given type goes to that
// assistant.
TEST_F(HostVolumeRegistryTest, MakeCnameTakesTheFirstAssistantThatGivesALongName) {
    TestOperation op;
    SoftPointer* sp = nullptr;
    ASSERT_EQ(HostVolume::makeCname(&op, "", "dg1", "d10", sp), 0);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->getClassName(), "HostVolume");
    EXPECT_EQ(sp->getName(), "/dev/md/dg1/dsk/d10");
    EXPECT_EQ(sp->getContext(), "");
    // The soft pointer belongs to the caller, who deletes it before the variable is used again.
    delete sp;

    // svm is registered first and would accept dg1 too, so the /dev/vx path shows that the type
    // decided.
    ASSERT_EQ(HostVolume::makeCname(&op, "othervm", "dg1", "d10", sp), 0);
    EXPECT_EQ(sp->getName(), "/dev/vx/dg1/dsk/d10");
    delete sp;

    // From here svm refuses dg1, and the search without a type has to go on to the second
    // assistant.
    svm->acceptedGroups = {"svmonly"};
    ASSERT_EQ(HostVolume::makeCnameFromFullName(&op, "", "dg1/d10", sp), 0);
    EXPECT_EQ(sp->getName(), "/dev/vx/dg1/dsk/d10") << "the first refuses, the second names it";
    delete sp;
    EXPECT_TRUE(op.errorReports.empty());
}

// Both failures return the same status, so the message number tells them apart: 1247 for a type
// that no assistant has, 1248 when no assistant can build a name. bad/group gets the second
// because both doubles refuse a group with a slash.
TEST_F(HostVolumeRegistryTest, MakeCnameReportsAnUnknownTypeOrAnUnknownName) {
    struct Case {
        const char* type;
        const char* dg;
        int msg;
        const char* text;
    } cases[] = {
        {"vxvm", "dg1", 1247, "VolMgr vxvm not found\n"},
        {"", "bad/group", 1248, "Invalid host volume name d10\n"},
    };
    for (const Case& c : cases) {
        TestOperation op;
        SoftPointer* sp = nullptr;
        EXPECT_EQ(HostVolume::makeCname(&op, c.type, c.dg, "d10", sp), CRBL_ERROR_INVALID_NAME);
        // Nothing is allocated on failure, so there is nothing to delete.
        EXPECT_EQ(sp, nullptr);
        ASSERT_EQ(op.errorReports.size(), 1u) << c.type;
        EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.msg);
        EXPECT_EQ(op.errorReports.front()->getMessage(), c.text);
        EXPECT_EQ(op.errorReports.front()->getSeverity(), 3);
    }
    TestOperation op;
    SoftPointer* sp = nullptr;
    // Fails earlier than the cases above, while the full name is split, hence the other status and
    // message 1246 alone.
    EXPECT_EQ(HostVolume::makeCnameFromFullName(&op, "", "nogroup", sp), kBadName)
        << "not group/volume: no assistant asked";
    EXPECT_EQ(messageNumbers(op), std::vector<int>{1246});
}

TEST_F(HostVolumeRegistryTest, FindVolMgrForPathCountsEveryClaimingAssistant) {
    // The second double claims paths of the first one's form too.
    FakeVm* copycat = doubles.reg<VmAssistant, FakeVm>("copycat", "/dev/md/");
    // With several claimants the search does not stop at the first. For the /dev/md path svm and
    // copycat both answer, and the output holds copycat, the last one. A caller therefore has to
    // go by the status, not by a non-null assistant.
    struct Case {
        const char* path;
        int status;
        VmAssistant* owner;
    } cases[] = {
        {"/dev/vx/dg2/dsk/v1", 0, other},
        {"/dev/md/dg1/dsk/d10", CRBL_ERROR_FOUND_TOO_MANY, copycat},
        {"/dev/dsk/c1t0d0s2", CRBL_ERROR_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        std::string dg, hv;
        VmAssistant* vm = nullptr;
        EXPECT_EQ(HostVolume::findVolMgrForPath(c.path, dg, hv, vm), c.status) << c.path;
        EXPECT_EQ(vm, c.owner) << c.path;
    }
    // The loop compares status and owner only; this call checks the group and volume names that
    // come with a single match.
    std::string dg, hv;
    VmAssistant* vm = nullptr;
    ASSERT_EQ(HostVolume::findVolMgrForPath("/dev/vx/dg2/dsk/v1", dg, hv, vm), 0);
    EXPECT_EQ(dg, "dg2");
    EXPECT_EQ(hv, "v1");
}

// getVolMgr works from a type and a long name, createHostVolumePath from a group and a volume. The
// second needs the volume to exist, because each of the two doubles could build a path for dg2/v1.
TEST_F(HostVolumeRegistryTest, GetVolMgrAndCreateHostVolumePath) {
    EXPECT_EQ(HostVolume::getVolMgr("othervm", "/dev/vx/dg1/dsk/d10"), other);
    EXPECT_EQ(HostVolume::getVolMgr("othervm", "/dev/md/dg1/dsk/d10"), svm)
        << "in registry order, an earlier assistant that knows the name comes first";
    EXPECT_EQ(HostVolume::getVolMgr("vxvm", "/dev/vx/dg1/dsk/d10"), other)
        << "a type of no assistant still finds the one that knows the long name";
    // Neither the type nor the path leads to an assistant; the answer is null, with no status to
    // explain it.
    EXPECT_EQ(HostVolume::getVolMgr("", "/dev/zvol/x"), nullptr);

    other->volumes["dg2"]["v1"] = HOSTVOL_AVAIL;
    std::string longName;
    VmAssistant* vm = nullptr;
    EXPECT_EQ(HostVolume::createHostVolumePath("dg2", "v1", longName, vm), 0);
    EXPECT_EQ(longName, "/dev/vx/dg2/dsk/v1");
    EXPECT_EQ(vm, other);
    // The same group and volume now exist under both managers, so the pair no longer points to one
    // path and the call refuses to choose.
    svm->volumes["dg2"]["v1"] = HOSTVOL_AVAIL;
    EXPECT_EQ(HostVolume::createHostVolumePath("dg2", "v1", longName, vm),
              CRBL_ERROR_FOUND_TOO_MANY);
    EXPECT_EQ(HostVolume::createHostVolumePath("dg2", "v9", longName, vm), CRBL_ERROR_NOT_FOUND);
}

// An empty name asks for one to be generated from the base; a name that is filled in is only
// checked. The table below covers the second use.
TEST_F(HostVolumeRegistryTest, CheckAndGenerateNameChecksOrGeneratesAndReports) {
    svm->volumes["dg1"]["data_KvHv"] = HOSTVOL_AVAIL;
    {
        // Generated: the first candidate is in the group already, the second is in use by
        // this command and is skipped without asking the volume manager.
        TestOperation op;
        // Left empty to request generation. The candidates from the base data are data_KvHv,
        // data-1_KvHv and data-2_KvHv, and the third is the first free one.
        std::string name;
        EXPECT_EQ(HostVolume::checkAndGenerateName({}, {"data-1_KvHv"}, {}, &op, name, "dg1", svm,
                                                   "data", -1),
                  0);
        EXPECT_EQ(name, "data-2_KvHv");
        // data-1_KvHv is absent from the questions: the list of names in use has ruled it out.
        EXPECT_EQ(svm->asked, (std::vector<std::string>{"data_KvHv", "data-2_KvHv"}));
        EXPECT_TRUE(op.errorReports.empty());
    }
    struct Case {
        const char* name;
        int status;
        int msg;
        const char* text;
    } cases[] = {
        {"fresh", 0, 0, ""},
        {"data_KvHv", CRBL_ERROR_NAME_INUSE, 1380,
         "Host volume name dg1/data_KvHv is already in use or conflicts with another entity.\n"},
        {"a/b", CRBL_ERROR_INVALID_NAME, 1379, "Host volume name a/b is invalid.\n"},
    };
    for (const Case& c : cases) {
        TestOperation op;
        std::string name = c.name;
        EXPECT_EQ(HostVolume::checkAndGenerateName({}, {}, {}, &op, name, "dg1", svm, "data", -1),
                  c.status)
            << c.name;
        // A name the caller gave is not replaced, even when it is taken; data_KvHv gives an error
        // here, although the same text as a generated candidate leads on to the next number.
        EXPECT_EQ(name, c.name);
        if (c.status == 0) {
            EXPECT_TRUE(op.errorReports.empty());
            continue;
        }
        ASSERT_EQ(op.errorReports.size(), 1u) << c.name;
        EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.msg);
        EXPECT_EQ(op.errorReports.front()->getMessage(), c.text);
    }
}

TEST_F(HostVolumeRegistryTest, GeneratedNamesKeepTheLengthLimitOrGiveUp) {
    // The first candidate, d_KvHv, has exactly six characters and is taken; d-1_KvHv has eight. No
    // usable name is left, so the call has to end with an error and not go on counting.
    svm->maxNameLength = 6;
    svm->takenNames = {"d_KvHv", "d-1_KvHv"};  // only the first fits six characters anyway
    TestOperation op;
    std::string name;
    EXPECT_EQ(HostVolume::checkAndGenerateName({}, {}, {}, &op, name, "dg1", svm, "d", -1),
              CRBL_ERROR_CONFLICTING_ENTITY);
    // The single report is about generation giving up, not about one candidate.
    ASSERT_EQ(messageNumbers(op), std::vector<int>{1378});
    // The limit is applied before the volume manager is asked, so a name that is too long does not
    // reach it.
    for (const std::string& asked : svm->asked) EXPECT_LE(asked.size(), 6u) << asked;
}

// The volume manager is asked about the bare name, the cluster about the name with its group. A
// name has to be free in both places.
TEST_F(HostVolumeRegistryTest, NameCheckOnSharedDevicesAsksTheCluster) {
    FakeCluster* cluster = doubles.reg<ClusterAssistant, FakeCluster>();
    cluster->taken = {"dg1/taken"};
    TestOperation op;
    // This setting brings the cluster into the name check; the operations of the tests above do
    // not set it.
    op.setDeviceType(1);
    std::string name = "taken";
    EXPECT_EQ(HostVolume::checkAndGenerateName({}, {}, {}, &op, name, "dg1", svm, "v", -1),
              CRBL_ERROR_NAME_INUSE);
    // The name is free on the host, so the refusal comes from the cluster.
    EXPECT_EQ(cluster->asked, std::vector<std::string>{"HostVolume dg1/taken"});

    // Taken on this host: the cluster's yes does not make it free.
    svm->takenNames = {"local"};
    name = "local";
    EXPECT_EQ(HostVolume::checkAndGenerateName({}, {}, {}, &op, name, "dg1", svm, "v", -1),
              CRBL_ERROR_NAME_INUSE);

    // A cluster that cannot answer is an error of its own: the name counts neither as free nor as
    // in use, and the cluster's status is passed on.
    cluster->status = CRBL_ERROR_VOLUME_MGR_ERROR;
    // A fresh operation keeps the reports of the two refusals above out of the search below; it
    // needs the device type set again.
    TestOperation failing;
    failing.setDeviceType(1);
    name = "other";
    EXPECT_EQ(HostVolume::checkAndGenerateName({}, {}, {}, &failing, name, "dg1", svm, "v", -1),
              CRBL_ERROR_VOLUME_MGR_ERROR);
    const ErrorReport* report = reportNumbered(failing, 1964);
    ASSERT_NE(report, nullptr);
    // The cluster's own error text follows on the second line of the message.
    EXPECT_EQ(report->getMessage(),
              "Unable to check whether host volume name other is available in the cluster:\n"
              "cluster unreachable");
}

// One volume manager with the set dg1 (d10 started, d20 stopped), and the OS.
class HostVolumeObjectTest : public ::testing::Test {
  protected:
    // The type set here is the one a volume falls back on when its soft pointer has an empty
    // context, and it equals the default name of FakeVm. The volumes are entered before a test
    // acquires one, since acquiring asks whether the volume exists.
    void SetUp() override {
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        vm = doubles.reg<VmAssistant, FakeVm>();
        os = doubles.reg<OsAssistant, FakeOs>();
        doubles.reg<FsAssistant, hvtest::UfsFlavour>();
        vm->volumes["dg1"]["d10"] = HOSTVOL_AVAIL;
        vm->volumes["dg1"]["d20"] = HOSTVOL_UNAVAIL;
    }
    // The data bank outlives a fixture. Without this, the next test would find objects under the
    // same paths that refer to doubles and an operation already gone. It runs while those members
    // still exist.
    void TearDown() override { SblDataBank::removeAll(); }

    // Starts the status at -1, so a 0 proves that acquire has set it. The check does not stop the
    // test, so callers assert that the result is not null. Nothing is released here; TearDown
    // empties the data bank.
    HostVolume* acquire(const std::string& longName, const std::string& type = "") {
        int status = -1;
        HostVolume* hv =
            HostVolume::acquire(&op, status, SoftPointer("HostVolume", longName, type));
        EXPECT_EQ(status, 0) << longName;
        return hv;
    }

    assttest::Doubles doubles;
    FakeVm* vm = nullptr;
    FakeOs* os = nullptr;
    TestOperation op;
};

// A volume unknown to the volume manager is still a valid object: acquire gives status 0 without a
// report, and exists() has to be asked separately.
TEST_F(HostVolumeObjectTest, InitNamesTheVolumeAndAsksWhetherItExists) {
    HostVolume* hv = acquire("/dev/md/dg1/dsk/d10");
    ASSERT_NE(hv, nullptr);
    EXPECT_TRUE(hv->exists());
    EXPECT_EQ(hv->m_shortName, "dg1/d10");
    // The resolved type replaces the empty one that was passed in.
    EXPECT_EQ(hv->getContext(), "solarissvm") << "empty type: the storage stack's";
    EXPECT_EQ(hv->getShortFullName(), "dg1/d10");
    EXPECT_EQ(hv->getShortDgName(), "dg1");
    EXPECT_EQ(hv->getShortName(), "d10");
    EXPECT_EQ(hv->getTypeWord(), "host volume");
    int again = -1;
    // A second acquire under the same name returns the registered object and does not build
    // another.
    EXPECT_EQ(HostVolume::acquire(&op, again, SoftPointer(hv)), hv) << "one object";
    std::list<SoftPointer*> list;
    ASSERT_EQ(hv->getHostVolumeSoftPtrs(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->getName(), "/dev/md/dg1/dsk/d10");
    // The entry is the volume's own: the list only borrows it.
    list.clear();
    ASSERT_EQ(hv->getHostVolumeSoftPtrs(list), 0);
    ASSERT_EQ(list.size(), 1u);

    HostVolume* missing = acquire("/dev/md/dg1/dsk/d99");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->exists()) << "unknown to the volume manager: valid, not existing";
    EXPECT_TRUE(op.errorReports.empty());
}

// Two different steps can fail. With the type vxvm no assistant is found at all; with an empty
// type the stack's assistant is found but cannot split the path, which gives another status and
// message.
TEST_F(HostVolumeObjectTest, InitWithoutAnAssistantOrShortNamesFails) {
    int status = 0;
    EXPECT_EQ(HostVolume::acquire(&op, status, SoftPointer("HostVolume", "/dev/zvol/x", "vxvm")),
              nullptr);
    EXPECT_EQ(status, kBadName);
    const ErrorReport* report = reportNumbered(op, 1005);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessage(),
              "Could not find volume manager assistant for host volume /dev/zvol/x, Volume "
              "Manager vxvm\n");
    // A failed acquire must leave no entry, or a later one would be handed an object that was not
    // fully set up.
    EXPECT_EQ(SblDataBank::find("/dev/zvol/x", "HostVolume"), nullptr) << "nothing registered";

    EXPECT_EQ(HostVolume::acquire(&op, status, SoftPointer("HostVolume", "/dev/zvol/x", "")),
              nullptr);
    EXPECT_EQ(status, 211006) << "the assistant of the stack cannot read the name";
    EXPECT_NE(reportNumbered(op, 1234), nullptr);
}

TEST_F(HostVolumeObjectTest, VolumeOfADisabledSetIsValidButDoesNotExist) {
    // Set before acquiring, because existence is asked at that moment. d10 is still in the map, so
    // its absence below comes from the disabled set alone.
    vm->disabledGroups = {"dg1"};
    HostVolume* hv = acquire("/dev/md/dg1/dsk/d10");
    ASSERT_NE(hv, nullptr);
    // Acquire itself has succeeded with status 0; the disabled set shows in this answer and in
    // report 2004.
    EXPECT_FALSE(hv->exists());
    const ErrorReport* report = reportNumbered(op, 2004);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getCode(), CRBL_ERROR_DG_DISABLED);
    EXPECT_EQ(report->getMessage(),
              "Cannot find information about hostvol /dev/md/dg1/dsk/d10 because the dg dg1 "
              "containing it is disabled.\n");
}

// The two silent calls come first, so the check for no reports can stand before disconnect, which
// returns the same status but does report.
TEST_F(HostVolumeObjectTest, VolumeThatDoesNotExistIsRefusedWithoutChange) {
    HostVolume* hv = acquire("/dev/md/dg1/dsk/d99");
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(hv->activate(), CRBL_ERROR_FILESPEC_DOES_NOT_EXIST);
    EXPECT_EQ(hv->deactivate(), CRBL_ERROR_FILESPEC_DOES_NOT_EXIST);
    EXPECT_TRUE(op.errorReports.empty()) << "activate and deactivate report nothing";
    EXPECT_EQ(hv->disconnect(), CRBL_ERROR_FILESPEC_DOES_NOT_EXIST);
    const ErrorReport* report = reportNumbered(op, 1580);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessage(), "Error disconnecting dg1/d99: not found");
    // The volume manager was not asked to start or stop anything. This matters with the double,
    // whose start and stop would have created d99.
    EXPECT_TRUE(vm->calls.empty());
}

// A volume is stopped only when nothing is mounted on it. The mounts are looked up at each
// disconnect, so a file system unmounted by other means stops blocking the volume.
TEST_F(HostVolumeObjectTest, DisconnectRefusesAMountedVolumeAndStopsAnUnmountedOne) {
    os->mounts["/dev/md/dg1/dsk/d10"] = "/mnt/acct";
    HostVolume* hv = acquire("/dev/md/dg1/dsk/d10");
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(hv->disconnect(), CRBL_ERROR_BUSY);
    const ErrorReport* report = reportNumbered(op, 1545);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getCode(), CRBL_ERROR_BUSY);
    EXPECT_EQ(report->getSeverity(), 2);
    EXPECT_EQ(report->getMessage(),
              "Error deactivating host volume dg1/d10: File system, /mnt/acct, must be "
              "deactivated before deactivating host volume ");
    EXPECT_TRUE(vm->calls.empty()) << "the volume keeps running";
    EXPECT_EQ(vm->volumes["dg1"]["d10"], HOSTVOL_AVAIL);
    // The refused call has still linked the volume to the file system it found, and that link is
    // checked in both directions.
    ASSERT_NE(hv->m_fsSoftPtr, nullptr);
    // The lookup includes the class name, which is what makes the cast to FileSystem fit.
    auto* fs = static_cast<FileSystem*>(SblDataBank::find("/mnt/acct", "FileSystem"));
    ASSERT_NE(fs, nullptr);
    ASSERT_NE(fs->getHostVolumeSoftPtr(), nullptr) << "the file system knows its volume";
    EXPECT_EQ(fs->getHostVolumeSoftPtr()->getName(), "/dev/md/dg1/dsk/d10");

    os->mounts.clear();  // unmounted by hand
    // Cleared so that the check at the end covers the later calls alone.
    op.clearErrorReports();
    EXPECT_EQ(hv->disconnect(), 0);
    EXPECT_EQ(vm->calls, std::vector<std::string>{"stop dg1/d10"});
    // The link made by the refused call is dropped once the mount is gone.
    EXPECT_EQ(hv->m_fsSoftPtr, nullptr);
    EXPECT_EQ(vm->volumes["dg1"]["d10"], HOSTVOL_UNAVAIL);

    // Already stopped: nothing asked.
    EXPECT_EQ(hv->disconnect(), 0);
    EXPECT_EQ(vm->calls.size(), 1u);
    EXPECT_TRUE(op.errorReports.empty());
}

// The activation line is printed just for a volume that is really started, so the job's output is
// compared after each of the two calls.
TEST_F(HostVolumeObjectTest, ActivateStartsOnlyAStoppedVolume) {
    optest::TestJob job("root");
    op.setJob(job.job);
    HostVolume* started = acquire("/dev/md/dg1/dsk/d10");
    HostVolume* stopped = acquire("/dev/md/dg1/dsk/d20");
    ASSERT_NE(started, nullptr);
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(started->activate(), 0);
    EXPECT_TRUE(vm->calls.empty());
    EXPECT_EQ(job.output(), "") << "no activation line for a started volume";
    EXPECT_EQ(stopped->activate(), 0);
    EXPECT_EQ(vm->calls, std::vector<std::string>{"start dg1/d20"});
    EXPECT_EQ(job.output(), "\tActivating hostvol d20\n");
    // The state comes from the volume manager, which the start has just changed from
    // HOSTVOL_UNAVAIL.
    EXPECT_EQ(stopped->getState(), HOSTVOL_AVAIL);
    EXPECT_EQ(HostVolume::stateName(stopped->getState()), "AVAIL");
    // The job is local to this test while the operation belongs to the fixture and lives longer,
    // so it is detached.
    op.setJob(nullptr);

    // Put back by hand, because the start above left d20 available and activate would return 0
    // without trying. That the change is noticed shows that activate reads the state anew.
    vm->volumes["dg1"]["d20"] = HOSTVOL_UNAVAIL;
    vm->startStatus = CRBL_ERROR_VOLUME_MGR_ERROR;
    EXPECT_EQ(stopped->activate(), CRBL_ERROR_VOLUME_MGR_ERROR);
    const ErrorReport* report = reportNumbered(op, 1270);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessage(),
              "host volume dg1/d20 failed to start, reason: metainit failed\n");
}

TEST_F(HostVolumeObjectTest, StopFailureIsReportedAndKeepsTheLinks) {
    HostVolume* hv = acquire("/dev/md/dg1/dsk/d10");
    ASSERT_NE(hv, nullptr);
    // Nothing is mounted on d10, so disconnect gets as far as the stop, and the failure is the
    // volume manager's.
    vm->stopStatus = CRBL_ERROR_VOLUME_MGR_ERROR;
    EXPECT_EQ(hv->disconnect(), CRBL_ERROR_VOLUME_MGR_ERROR);
    const ErrorReport* report = reportNumbered(op, 1271);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessage(),
              "host volume dg1/d10 failed to stop, reason: metaclear failed\n");
    // A failed stop leaves the volume running, and disconnect passes the manager's status on
    // unchanged.
    EXPECT_EQ(vm->volumes["dg1"]["d10"], HOSTVOL_AVAIL);
}

// Thaw tells two cases apart: a file system that was not frozen is an error, a volume without a
// file system is not.
TEST_F(HostVolumeObjectTest, ThawOfAFileSystemNeverFrozenIsRefused) {
    os->mounts["/dev/md/dg1/dsk/d10"] = "/mnt/acct";
    HostVolume* hv = acquire("/dev/md/dg1/dsk/d10");
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(hv->thaw(), kNotFrozen);
    HostVolume* bare = acquire("/dev/md/dg1/dsk/d20");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->thaw(), 0) << "no file system: nothing to thaw";
    EXPECT_EQ(bare->freeze(), 0);
    SoftPointer* fs = nullptr;
    // Having no file system is a success with a null pointer, so a caller has to test the pointer
    // as well as the status.
    EXPECT_EQ(bare->getFileSystem(fs), 0);
    EXPECT_EQ(fs, nullptr);
}

// With the option on, a volume is connected only if a file spec set of the operation asks for it,
// by source or by destination. The sets are swapped in turn while the two volume objects stay the
// same.
TEST_F(HostVolumeObjectTest, PartialCloneConnectSkipsVolumesNoSetNames) {
    std::string dir;
    ASSERT_TRUE(optest::configure({{"allow-partial-clone-connect", "on"}}, &dir));
    // Added before acquiring, so that the indexed volume exists; it is stopped, so activating it
    // would mean a start.
    vm->volumes["dg1"]["d10_2"] = HOSTVOL_UNAVAIL;
    TestOperation connect(5);
    // Zeroed so that autoexpand begins switched off. The operation keeps using this structure, as
    // later changes to it take effect, so it is detached at the end of the test.
    command_info info = {};
    connect.initCommand(&info);
    int status = 0;
    HostVolume* indexed = HostVolume::acquire(
        &connect, status, SoftPointer("HostVolume", "/dev/md/dg1/dsk/d10_2", ""));
    HostVolume* unnamed =
        HostVolume::acquire(&connect, status, SoftPointer("HostVolume", "/dev/md/dg1/dsk/d20", ""));
    ASSERT_NE(indexed, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(indexed->skipOnPartialConnect()) << "an empty list skips every volume";

    FileSpecSet set;
    set.src = "/dev/md/dg1/dsk/d10";
    set.className = "HostVolume";
    connect.getFileSpecSetList().push_back(&set);
    EXPECT_FALSE(indexed->skipOnPartialConnect()) << "d10_2 is an indexed copy of d10";
    // d20 is stopped and would be started otherwise. The skip has its own status, so a caller can
    // tell it from a success and from a failed start.
    EXPECT_EQ(unnamed->activate(), CRBL_ERROR_PARTIAL_HV_ACTIVATION);
    EXPECT_TRUE(vm->calls.empty()) << "a skipped volume is not started";
    // The list still names d10 alone, so the changed answer for d20 comes from this flag.
    info.autoexpand = 1;
    EXPECT_FALSE(unnamed->skipOnPartialConnect()) << "autoexpand connects everything";
    // Switched off again, or the cases below would report nothing as skipped.
    info.autoexpand = 0;

    // A whole disk group requests each of its volumes, by its recorded name or the one it
    // comes up under (an indexed copy of either too); another group's set requests none.
    struct DgCase {
        const char* src;
        const char* destdg;
        bool skipped;
    };
    // The group is compared as a whole name: "dg" is a prefix of dg1 and requests nothing. dg0
    // with the destination dg1 does request d20, and a group given by its path, /dev/md/dg1,
    // counts like its short name.
    for (const DgCase& c :
         {DgCase{"dg1", "", false}, DgCase{"dg0", "dg1", false}, DgCase{"/dev/md/dg1", "", false},
          DgCase{"dg", "", true}, DgCase{"dg7", "dg8", true}}) {
        FileSpecSet whole;
        whole.src = c.src;
        whole.destdg = c.destdg;
        whole.className = "DiskGroup";
        // The list holds pointers to sets that live for one round, so it is emptied before the new
        // set goes in and before the next question.
        connect.getFileSpecSetList().clear();
        connect.getFileSpecSetList().push_back(&whole);
        EXPECT_EQ(unnamed->skipOnPartialConnect(), c.skipped) << c.src << " " << c.destdg;
    }
    // A host-volume set as the command line gives it, disk group "/" volume: the source, or
    // the completed destination (its disk group, and the volume part alone), requests the
    // volume; another volume's set does not.
    struct HvCase {
        const char* src;
        const char* destdg;
        const char* destlv;
        bool skipped;
    };
    // Group and volume have to match on the same side. dg9/d20 to dg2/d20 has the right volume but
    // a wrong group on both sides; dg0/d10 to dg1/d10 has the right destination group but the
    // wrong volume. Both leave d20 skipped, while dg0/d20 to dg1/d20 requests it by its
    // destination.
    for (const HvCase& c :
         {HvCase{"dg1/d20", "", "", false}, HvCase{"dg0/d20", "dg1", "d20", false},
          HvCase{"dg1/d10", "", "", true}, HvCase{"dg9/d20", "dg2", "d20", true},
          HvCase{"dg0/d10", "dg1", "d10", true}}) {
        FileSpecSet one;
        one.src = c.src;
        one.destdg = c.destdg;
        one.destlv = c.destlv;
        one.className = "HostVolume";
        connect.getFileSpecSetList().clear();
        connect.getFileSpecSetList().push_back(&one);
        EXPECT_EQ(unnamed->skipOnPartialConnect(), c.skipped)
            << c.src << " " << c.destdg << "/" << c.destlv;
    }
    // The last set is gone and info is about to go, so the operation lets go of both. The
    // configuration is dropped before its directory is removed, so that the option does not carry
    // over to other tests.
    connect.getFileSpecSetList().clear();
    connect.initCommand(nullptr);
    config_deinit();
    std::filesystem::remove_all(dir);
}

}  // namespace
