// The disk group over a volume-manager double: names and soft pointers, init and translation
// down to the device paths, the checks of creation (nothing made when one fails) and the undo
// of a creation that fails after the group was made, deletion, import/deport/activation with
// their recovery records, and the id-conflict decision.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sbl/core/HeldObject.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/HostVolume.h"
#include "soap/soapH.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/trace_everything.h"

using dgtest::longDg;
using dgtest::World;

namespace {

// Used by the undo tests, where reports beside the expected one may be present. The other tests
// compare the whole list of numbers, order included.
bool has(const std::vector<int>& numbers, int number) {
    for (int n : numbers)
        if (n == number) return true;
    return false;
}

// Makes "acct" with the given disks in the double and acquires its object.
DiskGroup* existingGroup(World& w, const std::string& name, const std::vector<std::string>& disks) {
    // Indexing groups by name creates the group along with its first disk, so an empty disk list
    // would leave no group in the double. Each LUN is added before the group refers to it by its
    // "mplu:" name.
    for (const std::string& d : disks) {
        w.addLun(d);
        w.vm->groups[name].disks.push_back("mplu:" + d);
    }
    // The status is dropped here, so callers check the returned pointer. They also own the hold on
    // the object and give it back with DiskGroup::release, since deletion is refused while someone
    // holds the group.
    int status = 0;
    SoftPointer sp("DiskGroup", longDg(name), "solarissvm");
    return DiskGroup::acquire(&w.op, status, sp);
}

}  // namespace

TEST(DiskGroupNames, SoftPointerOfAShortName) {
    TraceEverything traces;
    struct Case {
        const char* shortName;
        const char* type;
        int status;
        std::vector<int> reports;
        // Whether the volume manager was asked for the long name at all.
        bool assistantAsked;
    };
    // Both refusals are settled before the assistant is asked: "a/b" fails on the name itself, and
    // "othervm" has no volume manager behind it. An empty type is accepted, with a single volume
    // manager registered.
    const Case cases[] = {
        {"acct", "", 0, {}, true},
        {"acct", "solarissvm", 0, {}, true},
        {"a/b", "", 212010, {1243, 1723}, false},
        {"acct", "othervm", 10, {1244}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shortName) + "/" + c.type);
        World w;
        SoftPointer* sp = nullptr;
        EXPECT_EQ(DiskGroup::makeSoftPointer(&w.op, c.type, c.shortName, sp), c.status);
        EXPECT_EQ(w.reportNumbers(), c.reports);
        EXPECT_EQ(w.vm->count("getLongDiskGroupName") > 0, c.assistantAsked);
        if (c.status == 0) {
            ASSERT_NE(sp, nullptr);
            EXPECT_EQ(sp->getName(), longDg(c.shortName));
            // The context is the type as the caller gave it. With an empty type it stays empty,
            // even though the solarissvm assistant supplied the name.
            EXPECT_EQ(sp->getContext(), c.type);
        } else {
            EXPECT_EQ(sp, nullptr);
        }
        // On the refused rows this deletes a null pointer, which does nothing.
        delete sp;
    }
}

TEST(DiskGroupNames, AssistantRefusingTheNameAndNoVolumeManager) {
    {
        World w;
        // An entry in fail makes the named call of the double return that status. The 10 then
        // comes out of makeSoftPointer unchanged, with report 1245 added.
        w.vm->fail["getLongDiskGroupName"] = 10;
        SoftPointer* sp = nullptr;
        EXPECT_EQ(DiskGroup::makeSoftPointer(&w.op, "", "acct", sp), 10);
        EXPECT_EQ(w.reportNumbers(), std::vector<int>{1245});
    }
    {
        World w;
        // The registry is emptied after the World is built, so the lookup finds no volume manager.
        // That gives a general volume manager error rather than the status of a refused name.
        assttest::emptyRegistry<VmAssistant>();
        SoftPointer* sp = nullptr;
        EXPECT_EQ(DiskGroup::makeSoftPointer(&w.op, "", "acct", sp), CRBL_ERROR_VOLUME_MGR_ERROR);
        EXPECT_EQ(w.reportNumbers(), std::vector<int>{1823});
    }
}

TEST(DiskGroupNames, GeneratedAndGivenNames) {
    struct Case {
        std::vector<std::string> taken;
        const char* given;
        int status;
        // The name after the call. It is both input and output: an empty one is filled in, a given
        // one is left as it was even when refused.
        const char* name;
        std::vector<int> reports;
    };
    // All rows pass "acct" as the base. A generated name steps aside when taken, with the counter
    // placed before the suffix: acct_KvDg becomes acct-1_KvDg. A given name is never altered, so a
    // taken "mine" is refused with 43.
    const Case cases[] = {
        {{}, "", 0, "acct_KvDg", {}},
        {{"acct_KvDg"}, "", 0, "acct-1_KvDg", {}},
        {{}, "mine", 0, "mine", {}},
        {{"mine"}, "mine", 43, "mine", {1377}},
        {{}, "bad name", 10, "bad name", {1376}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        World w;
        // Indexing the map is enough to create an empty group, which makes the name taken.
        for (const std::string& t : c.taken) w.vm->groups[t];
        std::list<std::string> reservedDg, reservedHv;
        std::string name = c.given;
        EXPECT_EQ(
            DiskGroup::checkAndGenerateName(reservedDg, reservedHv, &w.op, name, w.vm, "acct", -1),
            c.status);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(w.reportNumbers(), c.reports);
        if (c.status == 0) {
            // An accepted name is entered in the caller's reserved list, whether generated or
            // given. A refused one must not be, or it would stay blocked for no group.
            EXPECT_EQ(reservedDg, std::list<std::string>{c.name});
        }
        if (c.status != 0) {
            EXPECT_TRUE(reservedDg.empty());
        }
    }
}

TEST(DiskGroupTranslation, InitAndTranslateDownToEveryPath) {
    TraceEverything traces;
    World w;
    // With two ports each LUN is seen through two paths, so the two LUNs below give four device
    // paths. The value is set before the LUNs are added.
    w.mp->ports = 2;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA", "lunB"});
    ASSERT_NE(dg, nullptr);
    EXPECT_TRUE(dg->exists());
    EXPECT_EQ(dg->getState(), DiskGroup::STATE_ACTIVE);
    EXPECT_EQ(dg->getDgName(), "acct");

    std::list<SoftPointer*> pds;
    // No translate() call comes first: asking for the paths translates the group by itself.
    ASSERT_EQ(dg->getPhysicalDeviceSoftPtrs(pds), 0);
    std::vector<std::string> names;
    for (SoftPointer* sp : pds) names.push_back(sp->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/rdsk/lunAp0s2", "/dev/rdsk/lunAp1s2",
                                               "/dev/rdsk/lunBp0s2", "/dev/rdsk/lunBp1s2"}));
    // The same list again: the group's entries are in it already.
    ASSERT_EQ(dg->getPhysicalDeviceSoftPtrs(pds), 0);
    EXPECT_EQ(pds.size(), 4u);

    // Linking makes the group every device's parent; the LUNs come back through the devices.
    ASSERT_EQ(dg->linkMetaDevices(), 0);
    std::list<SoftPointer*> mds;
    ASSERT_EQ(dg->getMetaDeviceSoftPtrs(mds), 0);
    ASSERT_EQ(mds.size(), 2u);
    for (SoftPointer* sp : mds) {
        // The parent is read from the device object, not from the group, so this shows that the
        // link was written on the other side.
        const SoftPointer* parent = w.device(sp)->getParentFileSpecSoftPtr();
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->getName(), longDg("acct"));
        EXPECT_EQ(parent->getClassName(), "DiskGroup");
    }
    // Cached: nothing more is asked.
    const int calls = w.vm->callCount;
    ASSERT_EQ(dg->translate(), 0);
    EXPECT_EQ(w.vm->callCount, calls);
    DiskGroup::release(dg);
}

TEST(DiskGroupTranslation, FailuresLeaveNoLinks) {
    struct Case {
        const char* what;
        int status;
        // Zero means that no report is expected.
        int report;
        int state;
    };
    // The state column shows that translation looks at the group again: the object is acquired
    // while the group is active, yet a group disabled afterwards ends as STATE_DISABLED. The other
    // two faults do not touch the state.
    const Case cases[] = {
        {"absent", 6, 0, DiskGroup::STATE_NONE},
        {"disabled", 67, 2006, DiskGroup::STATE_DISABLED},
        {"vm failure", 9, 1060, DiskGroup::STATE_ACTIVE},
        {"partitioned", 1, 1658, DiskGroup::STATE_ACTIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        DiskGroup* dg = nullptr;
        if (std::string(c.what) == "absent") {
            int status = 0;
            // Nothing named "ghost" is in the double. Acquiring still gives an object, one whose
            // exists() is false, so a non-null pointer does not prove that the group is there.
            SoftPointer sp("DiskGroup", longDg("ghost"), "");
            dg = DiskGroup::acquire(&w.op, status, sp);
        } else {
            dg = existingGroup(w, "acct", {"lunA"});
        }
        ASSERT_NE(dg, nullptr);
        // The faults are set only after the acquire. Initialisation sees a healthy group, and
        // translate() is the first to meet the fault.
        if (std::string(c.what) == "disabled") w.vm->disabled = true;
        if (std::string(c.what) == "vm failure") w.vm->fail["getDiskGroupDisks"] = 9;
        if (std::string(c.what) == "partitioned") w.mp->partitioned.insert("mplu:lunA");
        const int calls = w.vm->callCount;
        EXPECT_EQ(dg->translate(), c.status);
        // Only the absent group has no report. Its translation is refused from what the object
        // already knows, without another call to the volume manager.
        if (c.report == 0) {
            EXPECT_EQ(w.vm->callCount, calls);
            EXPECT_FALSE(dg->exists());
        }
        EXPECT_EQ(w.reportNumbers(), c.report ? std::vector<int>{c.report} : std::vector<int>{});
        EXPECT_EQ(dg->getState(), c.state);
        // A failed translation must not count as cached, or a later translate() would return at
        // once with an empty device list.
        EXPECT_FALSE(dg->m_translated);
        // In the partitioned case the disk itself was found before the failure, and still no path
        // of it may remain in the list.
        EXPECT_TRUE(dg->m_physDevSoftPtrList.empty());
        DiskGroup::release(dg);
    }
}

TEST(DiskGroupTranslation, DeviceListBookkeeping) {
    World w;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
    ASSERT_NE(dg, nullptr);
    std::list<SoftPointer*> three;
    SoftPointer a("MetaDevice", "fs1:/vol/v/a", "fs1"), b("MetaDevice", "fs1:/vol/v/b", "fs1");
    // The list holds a twice. The call reports the duplicate with EALREADY, yet both distinct
    // devices are in the group afterwards, so this status does not mean that nothing was added.
    three = {&a, &b, &a};
    EXPECT_EQ(dg->addMetaDevices(three), CRBL_ERROR_EALREADY);
    EXPECT_EQ(dg->m_metaDevSoftPtrList.size(), 2u);
    SoftPointer stranger("PhysicalDevice", "/dev/rdsk/none", "");
    // Removing a device that the group does not have is an error, not a silent success.
    EXPECT_EQ(dg->removePhysicalDevice(&stranger), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(dg->addHostVolumeRename("d1", "d5"), 0);
    // The new name must be unique: d1 already goes to d5, so d2 may not. Old and new names are
    // kept in two lists, and a refusal must add to neither or the pairs would no longer line up.
    EXPECT_EQ(dg->addHostVolumeRename("d2", "d5"), CRBL_ERROR_EALREADY);
    EXPECT_EQ(dg->m_oldHvNames.size(), 1u);
    EXPECT_EQ(dg->m_newHvNames.size(), 1u);
    DiskGroup::release(dg);
}

// A host volume handed in twice is a caller's fault: the assertion says which list held it.
TEST(DiskGroupTranslation, HostVolumeAddedTwiceAsserts) {
    // The child runs this case alone: its exit must not end a simulator another case started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    World w;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
    ASSERT_NE(dg, nullptr);
    const SoftPointer hv("HostVolume", "acct/d9", "");
    dg->addHostVolumeSoftPtr(new SoftPointer(hv));
    // The group holds a copy of hv at another address, so finding it through &hv shows that soft
    // pointers are matched by what they name.
    EXPECT_TRUE(SoftPointer::find(dg->m_hvolSoftPtrList, &hv));
    // The second add runs in the child process only. The parent's list keeps its single entry and
    // the group is released normally. The backslashes escape the parentheses, since the expected
    // text is a regular expression.
    EXPECT_EXIT(dg->addHostVolumeSoftPtr(new SoftPointer(hv)), testing::ExitedWithCode(127),
                "Test '!SoftPointer::find\\(m_hvolSoftPtrList, hostVolSoftPtr\\)' failed");
    DiskGroup::release(dg);
}

// Every refusal comes before the volume manager is changed: nothing is created.
TEST(DiskGroupCreation, RefusalsMakeNothing) {
    TraceEverything traces;
    struct Case {
        const char* what;
        int status;
        int report;
    };
    // Statuses are shared between causes, so the report number tells them apart: 6 covers both no
    // volume manager (1294) and an unknown type (1295), and 11 covers a device that is gone (1301)
    // and one never translated (1302).
    const Case cases[] = {
        {"no volume manager", 6, 1294},  {"two volume managers", 8, 1296},
        {"unknown type", 6, 1295},       {"name check fails", 9, 1297},
        {"invalid name", 10, 1298},      {"name taken", 4, 1300},
        {"device gone", 11, 1301},       {"never translated", 11, 1302},
        {"device of a group", 12, 1303}, {"device of a file system", 12, 1303},
    };
    for (const Case& c : cases) {
        const std::string what = c.what;
        SCOPED_TRACE(what);
        World w;
        // lunA is healthy in all rows and comes first in the device list. The device faults are
        // put on lunB, so the check has already passed one good device when it refuses.
        SoftPointer* lunA = w.addLun("lunA");
        // The second argument is false only for "never translated", which adds lunB without its
        // device being translated.
        SoftPointer* lunB = w.addLun("lunB", what != "never translated");
        // With an empty type the one registered volume manager is taken. With none or two of them
        // there is nothing to choose, which the first two rows use.
        std::string type = "", name = "acct";
        if (what == "no volume manager") assttest::emptyRegistry<VmAssistant>();
        if (what == "two volume managers") w.doubles.reg<VmAssistant, dgtest::VmDouble>("othervm");
        if (what == "unknown type") type = "othervm";
        if (what == "name check fails") w.vm->fail["isDiskGroupNameValid"] = 5;
        if (what == "invalid name") name = "bad name";
        if (what == "name taken") w.vm->groups["acct"];
        if (what == "device gone") w.device(lunB)->setExists(false);
        if (what == "device of a group") {
            SoftPointer other("DiskGroup", longDg("other"), "solarissvm");
            // The owning group exists in the double as well, so the parent link does not point at
            // a group that is gone.
            w.vm->groups["other"];
            w.device(lunB)->setParentFileSpecSoftPtr(&other);
        }
        if (what == "device of a file system") {
            SoftPointer fs("FileSystem", "/mnt/data", "");
            w.device(lunB)->setParentFileSpecSoftPtr(&fs);
        }
        SoftPointer* out = nullptr;
        EXPECT_EQ(
            DiskGroup::createDiskGroup(name, {lunA, lunB}, out, type, false, false, false, &w.op),
            c.status);
        EXPECT_EQ(out, nullptr);
        // The double counts attempts, so this also rules out a creation that was tried and failed.
        EXPECT_EQ(w.vm->count("createDiskGroup"), 0);
        // An assertion rather than an expectation, because the next line takes the first report
        // and needs one to be there.
        ASSERT_EQ(w.reportNumbers(), std::vector<int>{c.report});
        const ErrorReport* report = w.op.getErrorReports().front();
        // The report carries the volume manager's own code 5, while the caller gets status 9. The
        // cause can be read only from the report.
        if (what == "name check fails") {
            EXPECT_EQ(report->getCode(), 5);
        }
        // The check refuses an untranslated device as it finds it and does not translate it on the
        // side.
        if (what == "never translated") {
            EXPECT_FALSE(w.device(lunB)->m_devicePresent);
        }
        if (what == "device of a file system") {
            EXPECT_NE(report->getMessage().find("in use by FileSystem /mnt/data"),
                      std::string::npos)
                << report->getMessage();
        }
        // The message names a disk group by its short name, "other", though the parent link holds
        // the long one. The file system above is named by its mount point.
        if (what == "device of a group") {
            EXPECT_NE(report->getMessage().find("in use by DiskGroup other"), std::string::npos)
                << report->getMessage();
        }
        EXPECT_EQ(w.device(lunA)->getParentFileSpecSoftPtr(), nullptr);
        // No group object may stay behind in the data bank under the long name either, where a
        // later lookup would find it.
        EXPECT_EQ(SblDataBank::find(longDg("acct").c_str(), "DiskGroup"), nullptr);
    }
}

TEST(DiskGroupCreation, MadeLinkedAndDeletedAgain) {
    World w;
    w.mp->ports = 2;
    SoftPointer* lunA = w.addLun("lunA");
    SoftPointer* lunB = w.addLun("lunB");
    SoftPointer* out = nullptr;
    ASSERT_EQ(DiskGroup::createDiskGroup("acct", {lunA, lunB}, out, "", false, false, false, &w.op),
              0)
        << optest::messages(w.op.getErrorReports());
    ASSERT_NE(out, nullptr);
    // The group is made from one entry for each LUN, not for each path: two LUNs with two ports
    // give two disks here, not four.
    EXPECT_EQ(w.vm->groups["acct"].disks, (StringList{"mplu:lunA", "mplu:lunB"}));
    for (SoftPointer* lun : {lunA, lunB}) {
        ASSERT_NE(w.device(lun)->getParentFileSpecSoftPtr(), nullptr);
        EXPECT_EQ(w.device(lun)->getParentFileSpecSoftPtr()->getName(), out->getName());
    }
    // A second group cannot take the devices.
    SoftPointer* second = nullptr;
    // This is refused by the parent link that the first creation set on lunB. Without linking, one
    // LUN could go into two groups.
    EXPECT_EQ(DiskGroup::createDiskGroup("other", {lunB}, second, "", false, false, false, &w.op),
              CRBL_ERROR_BUSY);

    // Held by someone else, the group is not deleted.
    int status = 0;
    // One extra hold is enough to block deletion, and it must be released before the deletion
    // further down can succeed.
    DiskGroup* holder = DiskGroup::acquire(&w.op, status, *out);
    ASSERT_NE(holder, nullptr);
    w.op.clearErrorReports();
    // OBJECT_BUSY means that the object is held, whereas BUSY above means that a device is in use.
    // The refusal comes before the volume manager is asked to delete anything.
    EXPECT_EQ(DiskGroup::deleteDiskGroup(*out, &w.op), CRBL_ERROR_OBJECT_BUSY);
    EXPECT_EQ(w.vm->count("deleteDiskGroup"), 0);
    DiskGroup::release(holder);

    EXPECT_EQ(DiskGroup::deleteDiskGroup(*out, &w.op), 0)
        << optest::messages(w.op.getErrorReports());
    EXPECT_EQ(w.vm->groups.count("acct"), 0u);
    // Deletion clears three places: the volume manager's group, the object in the data bank and
    // the parent link of each device. A link left behind would keep the LUN from joining another
    // group.
    EXPECT_EQ(SblDataBank::find(out->getName().c_str(), "DiskGroup"), nullptr);
    for (SoftPointer* lun : {lunA, lunB})
        EXPECT_EQ(w.device(lun)->getParentFileSpecSoftPtr(), nullptr);
    // The soft pointer from createDiskGroup belongs to the caller. It is deleted last because the
    // checks above still read its name.
    delete out;
}

// A LUN device that cannot be reached (no such LUN behind it) is one the group cannot add.
TEST(DiskGroupCreation, AddingADeviceThatCannotBeReached) {
    World w;
    w.mp->ports = 1;
    SoftPointer* lunA = w.addLun("lunA");
    SoftPointer* out = nullptr;
    ASSERT_EQ(DiskGroup::createDiskGroup("acct", {lunA}, out, "", false, false, false, &w.op), 0)
        << optest::messages(w.op.getErrorReports());
    // Takes over the soft pointer, so an assertion that leaves the test early does not leak it.
    HeldSoftPointer owned(out);
    int status = 0;
    DiskGroup* dg = DiskGroup::acquire(&w.op, status, *out);
    ASSERT_NE(dg, nullptr);
    w.op.clearErrorReports();
    EXPECT_EQ(dg->addDisk(SoftPointer("MetaDevice", "fs1:/vol/vol0/nonexistent_md", "")),
              CRBL_ERROR_DEVICE_NOT_FOUND);
    // Beside what the acquire reported, the refusal names the device.
    ASSERT_FALSE(w.reportNumbers().empty());
    // Earlier reports may come first in the list, so only the last one is compared.
    EXPECT_EQ(w.reportNumbers().back(), 1521);
    // The refused device must not have reached the volume manager: the group still has its one
    // disk.
    EXPECT_EQ(w.vm->groups["acct"].disks, (StringList{"mplu:lunA"}));
    DiskGroup::release(dg);
}

// A failure after the volume manager made the group deletes it again and leaves the devices free.
TEST(DiskGroupCreation, FailureAfterTheGroupIsMadeUndoesIt) {
    struct Case {
        const char* what;
        int report;
    };
    // The three rows are the steps that follow creation in the volume manager: naming the group,
    // translating it and linking its devices.
    const Case cases[] = {{"soft pointer", 1305}, {"translation", 1306}, {"linking", 1307}};
    for (const Case& c : cases) {
        const std::string what = c.what;
        SCOPED_TRACE(what);
        World w;
        SoftPointer* lunA = w.addLun("lunA");
        SoftPointer* lunB = w.addLun("lunB");
        if (what == "soft pointer") w.vm->fail["getLongDiskGroupName"] = 10;
        if (what == "translation") w.vm->fail["getDiskGroupDisks"] = 9;
        if (what == "linking") {
            // The second LUN's path no longer knows its LUN device.
            PhysicalDevice* pd = dynamic_cast<PhysicalDevice*>(
                SblDataBank::find(dgtest::MpDouble::path("lunB", 0).c_str(), "PhysicalDevice"));
            ASSERT_NE(pd, nullptr);
            // The error is set on the path object in the data bank, the same one that a lookup by
            // path name returns. Creation itself is not disturbed by it, and the linking step then
            // fails.
            pd->setLastError(CRBL_ERROR_DEVICE_NOT_FOUND);
        }
        SoftPointer* out = nullptr;
        // The caller gets INTERNAL_ERROR for all late failures, whatever the failing step returned
        // (10 and 9 in the first two rows). The step is known only from its report.
        EXPECT_EQ(
            DiskGroup::createDiskGroup("acct", {lunA, lunB}, out, "", false, false, false, &w.op),
            CRBL_ERROR_INTERNAL_ERROR);
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(has(w.reportNumbers(), c.report)) << optest::messages(w.op.getErrorReports());
        EXPECT_EQ(w.vm->count("createDiskGroup"), 1);
        EXPECT_EQ(w.vm->count("deleteDiskGroup"), 1);
        EXPECT_EQ(w.vm->groups.count("acct"), 0u);
        // lunA is checked too. Nothing stood in the way of its own link, so a partial linking must
        // be undone and not merely stopped.
        for (SoftPointer* lun : {lunA, lunB})
            EXPECT_EQ(w.device(lun)->getParentFileSpecSoftPtr(), nullptr);
    }
}

TEST(DiskGroupActivation, OffAndOnWithRecoveryRecordsOnlyForRestores) {
    // The same four steps run under both command types. Only the restore leaves records in the
    // recovery log.
    for (int cmdType : {SNAP_RESTORE, STORAGE_CREATE}) {
        SCOPED_TRACE(cmdType);
        std::string dir = credtest::makeTempDir();
        const std::string logPath = dir + "/recovery.log";
        // The log path must be configured before the steps below write their records.
        ASSERT_TRUE(optest::configure({{"recovery-log-file", logPath}}));
        {
            // The World lives in an inner block, so it is gone before the logs are closed and the
            // file is read.
            World w(cmdType);
            DiskGroup* dg = existingGroup(w, "acct", {"lunA", "lunB"});
            ASSERT_NE(dg, nullptr);
            ASSERT_EQ(dg->translate(), 0);
            ASSERT_EQ(dg->linkMetaDevices(), 0);
            // The states go down and up again in fixed steps: active, imported, deported,
            // imported, active. Each step starts from the state that the one before it left.
            ASSERT_EQ(dg->deactivate(), 0);
            EXPECT_EQ(dg->getState(), DiskGroup::STATE_IMPORTED);
            ASSERT_EQ(dg->deport(), 0);
            EXPECT_EQ(dg->getState(), DiskGroup::STATE_DEPORTED);
            EXPECT_TRUE(w.vm->groups["acct"].deported);

            ASSERT_EQ(dg->import(), 0);
            // Import tells the volume manager which disks to look at by passing one cookie for
            // each linked LUN, in list order. No saved configuration goes with them.
            EXPECT_EQ(w.vm->lastImportCookies, (StringList{"mplu:lunA", "mplu:lunB"}));
            EXPECT_TRUE(w.vm->lastImportConfigs.empty());
            EXPECT_EQ(dg->getState(), DiskGroup::STATE_IMPORTED);
            // The group is marked as present and its cached translation dropped, so activation
            // does not start from the device list read before the deport.
            dg->setExists(true);
            dg->m_translated = false;
            ASSERT_EQ(dg->activate(), 0) << optest::messages(w.op.getErrorReports());
            EXPECT_EQ(dg->getState(), DiskGroup::STATE_ACTIVE);
            EXPECT_TRUE(w.vm->groups["acct"].active);
            DiskGroup::release(dg);
        }
        // The logs are closed before reading, so that all records are in the file. Then the
        // configuration is cleared, because the next round sets another log path.
        CrblCloseLogs();
        config_deinit();
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // A log file that was never created also gives no lines, since the stream fails to open
        // and the loop does not run. Both outcomes are accepted.
        if (cmdType == STORAGE_CREATE) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        const char* steps[] = {"deactivate disk group: ", "deport disk group: ",
                               "import disk group: ", "activate disk group: "};
        ASSERT_EQ(lines.size(), 8u);
        for (int i = 0; i < 4; ++i) {
            // The step text already ends in a space and another is added here, so the record has
            // two spaces between the colon and the name.
            const std::string name = std::string(steps[i]) + " " + longDg("acct");
            EXPECT_NE(lines[2 * i].find("BEGIN"), std::string::npos) << lines[2 * i];
            EXPECT_NE(lines[2 * i].find(name), std::string::npos) << lines[2 * i];
            EXPECT_NE(lines[2 * i + 1].find("END"), std::string::npos) << lines[2 * i + 1];
            EXPECT_NE(lines[2 * i + 1].find(name + " successful"), std::string::npos)
                << lines[2 * i + 1];
        }
    }
}

TEST(DiskGroupActivation, ImportStopsAtADeviceWithoutCookie) {
    World w(SNAP_RESTORE);
    DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
    ASSERT_NE(dg, nullptr);
    // Added without translation, so this LUN has no cookie to offer.
    SoftPointer* bare = w.addLun("lunB", false);
    dg->addMetaDevice(new SoftPointer(*bare));
    // Import collects the cookies of all devices before it calls the volume manager. One device
    // without a cookie stops it, and no partial import is attempted.
    EXPECT_EQ(dg->import(), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(w.reportNumbers(), std::vector<int>{1278});
    EXPECT_EQ(w.vm->count("importDiskGroup"), 0);
    // Import does not translate the device by itself to get the cookie.
    EXPECT_FALSE(w.device(bare)->m_devicePresent);
    DiskGroup::release(dg);
}

// The id-conflict decision over the capabilities of the volume manager.
TEST(DiskGroupIds, ConflictDecisionTable) {
    // Status 267 comes when the answer depends on a search of the disks and checkDisks is off.
    // Status 128 stands for the rows where the group can be rebuilt instead, and 51 for a refusal
    // with a report. The first row returns 0 and still sets conflict with report 1289, so a caller
    // must read the outputs as well as the status.
    struct Case {
        const char* what;
        const char* dgId;
        bool canGet, canReset, canFabricate, canAvoid;
        bool notAllowed, checkDisks, diskHasId;
        int status;
        bool must, conflict;
        int report;
    };
    // Outputs start false; rows that name no output leave them so.
    const Case cases[] = {
        // The solarissvm flavour: no ids, resets possible.
        {"svm, reset forbidden", "", false, true, false, false, true, true, false, 0, false, true,
         1289},
        {"svm", "", false, true, false, false, false, true, false, 0, true, true, 0},
        {"no id, no reset, no rebuild", "", true, false, false, false, false, true, false, 51,
         false, true, 1290},
        {"no id, rebuild", "", true, false, true, false, false, true, false, 128, false, true, 0},
        {"id, no reset, no search", "id1", true, false, false, false, false, false, false, 267,
         false, false, 0},
        {"id, no reset, free", "id1", true, false, false, false, false, true, false, 0, false,
         false, 0},
        {"id, no reset, clash", "id1", true, false, false, false, false, true, true, 51, false,
         true, 1288},
        {"id, no reset, clash, rebuild", "id1", true, false, true, false, false, true, true, 128,
         false, true, 0},
        {"id, reset forbidden", "id1", true, true, false, false, true, true, true, 51, false, false,
         1287},
        {"id, reset always", "id1", true, true, false, false, false, true, false, 0, true, false,
         0},
        {"id, avoidable, no search", "id1", true, true, false, true, false, false, false, 267,
         false, false, 0},
        {"id, avoidable, clash", "id1", true, true, false, true, false, true, true, 0, true, true,
         0},
        {"id, avoidable, free", "id1", true, true, false, true, false, true, false, 0, false, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.vm->caps[eVmCanGetDgid] = c.canGet;
        w.vm->caps[eVmCanResetDgid] = c.canReset;
        w.vm->caps[eVmCanFabricateDg] = c.canFabricate;
        w.vm->caps[eVmCanAvoidResetDgIdIfNoConflict] = c.canAvoid;
        // Disk x has no id and so clashes with nothing. Disk y decides: it carries "id1", the id
        // asked about, or "id2", which leaves that id free.
        w.vm->diskIds = {{"mplu:x", ""}, {"mplu:y", c.diskHasId ? "id1" : "id2"}};
        bool must = false, conflict = false;
        // The id is passed in by the caller, so no group has to exist in the double. Only the
        // capabilities and the disk ids set above matter.
        EXPECT_EQ(DiskGroup::canAvoidDgIdConflict(&w.op, "solarissvm", c.dgId, c.notAllowed, must,
                                                  conflict, c.checkDisks),
                  c.status);
        EXPECT_EQ(must, c.must);
        EXPECT_EQ(conflict, c.conflict);
        EXPECT_EQ(w.reportNumbers(), c.report ? std::vector<int>{c.report} : std::vector<int>{});
        // A forbidden reset is refused before the disks are read. That is why conflict stays false
        // in this row, although disk y does carry the same id.
        if (std::string(c.what) == "id, reset forbidden") {
            EXPECT_EQ(w.vm->count("getAllVmDisks"), 0);
        }
    }
}

TEST(DiskGroupIds, IdAndConfigurationQueries) {
    World w;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
    ASSERT_NE(dg, nullptr);
    // Starts non-empty, so the check below shows that the output is cleared and not just left
    // alone.
    std::string id = "x";
    EXPECT_EQ(dg->getDgId(id), 0);
    EXPECT_EQ(id, "");  // the flavour has no ids
    // The static query reports the lack of ids as an error, while the method on the object treats
    // it as success with an empty id.
    EXPECT_EQ(DiskGroup::getDgIdFromVm(w.vm, "acct", id), CRBL_ERROR_NOT_SUPPORTED);
    // The empty answer above was not kept: once the volume manager can supply ids, the next call
    // asks again and gets "id7".
    w.vm->caps[eVmCanGetDgid] = true;
    w.vm->groups["acct"].id = "id7";
    EXPECT_EQ(dg->getDgId(id), 0);
    EXPECT_EQ(id, "id7");
    w.vm->groups["acct"].id = "changed";
    EXPECT_EQ(dg->getDgId(id), 0);
    EXPECT_EQ(id, "id7");  // kept once read

    // The switch is global to the process, so it is put back at the end. Only expectations, which
    // do not leave the test, stand between here and the restore.
    const int saved = g_checkDgConfig;
    // With the check off, a fixed text stands in for the configuration and comparison with any
    // text matches, all without a call to the volume manager.
    g_checkDgConfig = 0;
    std::string info;
    bool match = false;
    const int calls = w.vm->callCount;
    EXPECT_EQ(dg->getDgConfigInfo(info), 0);
    EXPECT_EQ(info, "fakeDgConfig");
    EXPECT_EQ(dg->checkDgConfigInfo("anything", match), 0);
    EXPECT_TRUE(match);
    EXPECT_EQ(w.vm->callCount, calls);
    // With the check on, the text is compared with the configuration that the double gives for the
    // group, so an outdated one no longer matches.
    g_checkDgConfig = 1;
    EXPECT_EQ(dg->checkDgConfigInfo("config of acct", match), 0);
    EXPECT_TRUE(match);
    EXPECT_EQ(dg->checkDgConfigInfo("old", match), 0);
    EXPECT_FALSE(match);
    g_checkDgConfig = saved;
    DiskGroup::release(dg);
}

TEST(DiskGroupRecord, WebServiceRecordOfAGroup) {
    World w;
    w.mp->ports = 2;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
    ASSERT_NE(dg, nullptr);
    KVCommon__KVDiskGroup record;
    ASSERT_EQ(dg->get_KVDiskGroup_Info(&record), 0);
    EXPECT_STREQ(record.Name, "acct");
    EXPECT_STREQ(record.ObjectName, longDg("acct").c_str());
    EXPECT_STREQ(record.VolumeManagerType, "solarissvm");
    // 5 GiB is 5368709120 bytes, and taking off 4294967296 leaves 1073741824. The field cannot be
    // read as the true size of a group of 4 GiB or more.
    EXPECT_EQ(record.Size, 1073741824);  // the low 32 bits of 5 GiB
    EXPECT_FALSE(record.Shared);
    // A group without host volumes has a null pointer here, not an empty list, so readers must
    // test it first.
    EXPECT_EQ(record.HostVolumes, nullptr);
    ASSERT_NE(record.Devices, nullptr);
    std::vector<std::string> devices;
    for (KVCommon__KVStorageResource* r : record.Devices->KVStorageResource) {
        EXPECT_EQ(r->ResourceType, 0);
        devices.push_back(r->ResourceName);
        // Strings in the record are given back with free() and the structures with delete. Mixing
        // the two would be undefined behaviour.
        free(r->ResourceName);
        delete r;
    }
    EXPECT_EQ(devices, (std::vector<std::string>{"/dev/rdsk/lunAp0s2", "/dev/rdsk/lunAp1s2"}));
    // The entries were deleted in the loop above. The container holds plain pointers and does not
    // delete them again.
    delete record.Devices;
    for (char* text : {record.Name, record.ObjectName, record.VolumeManagerType}) free(text);
    DiskGroup::release(dg);
}

TEST(DiskGroupHostVolumes, CreatedCheckedAndDeleted) {
    TraceEverything traces;
    World w;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA", "lunB"});
    ASSERT_NE(dg, nullptr);
    ASSERT_EQ(dg->translate(), 0);
    ASSERT_EQ(dg->linkMetaDevices(), 0);
    SoftPointer* hv = nullptr;
    ASSERT_EQ(dg->createHostVolume("d0", hv), 0) << optest::messages(w.op.getErrorReports());
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(hv->getName(), "/dev/md/acct/dsk/d0");
    EXPECT_EQ(w.vm->lastVolumeSize, -1);  // no size: the volume takes the group's disks
    // The new volume is in the group's own list straight away, without the test translating the
    // group again.
    std::list<SoftPointer*> hvs;
    ASSERT_EQ(dg->getHostVolumeSoftPtrs(hvs), 0);
    ASSERT_EQ(hvs.size(), 1u);
    EXPECT_EQ(hvs.front()->getName(), hv->getName());

    // Refusals: nothing made, nothing deleted.
    SoftPointer* again = nullptr;
    // A name in use and an invalid name are both refused before the volume manager is called, so
    // the createHostVol count stays at the 1 of the first volume.
    EXPECT_EQ(dg->createHostVolume("d0", again), CRBL_ERROR_EALREADY);
    EXPECT_EQ(dg->createHostVolume("bad name", again), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(w.reportNumbers(), (std::vector<int>{1317, 1315}));
    EXPECT_EQ(w.vm->count("createHostVol"), 1);
    w.op.clearErrorReports();
    // The test still holds dg, yet the answer is BUSY and not OBJECT_BUSY: host volumes in the
    // group are looked at before other holders are.
    SoftPointer self(dg);
    EXPECT_EQ(DiskGroup::deleteDiskGroup(self, &w.op), CRBL_ERROR_BUSY);
    EXPECT_EQ(w.reportNumbers(), std::vector<int>{1309});
    w.op.clearErrorReports();

    // A file system on it keeps it; so does another holder.
    w.doubles.reg<FsAssistant, dgtest::UfsTypeOnly>();
    // The mount is keyed by the volume's device path, the same text as its soft pointer name.
    w.os->mounts["/dev/md/acct/dsk/d0"] = "/mnt/acct";
    EXPECT_EQ(dg->deleteHostVolume(*hv), CRBL_ERROR_BUSY);
    // Without the mount, the next refusal can come only from the holder.
    w.os->mounts.clear();
    int status = 0;
    HostVolume* holder = HostVolume::acquire(&w.op, status, *hv);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(dg->deleteHostVolume(*hv), CRBL_ERROR_OBJECT_BUSY);
    HostVolume::release(holder);
    EXPECT_EQ(w.reportNumbers(), (std::vector<int>{1322, 1323}));
    EXPECT_EQ(w.vm->count("deleteHostVol"), 0);

    EXPECT_EQ(dg->deleteHostVolume(*hv), 0) << optest::messages(w.op.getErrorReports());
    EXPECT_EQ(w.vm->hostVolume("acct", "d0"), nullptr);
    // The group drops the deleted volume from its list too, or it would go on naming a volume that
    // is gone.
    EXPECT_TRUE(dg->m_hvolSoftPtrList.empty());
    delete hv;
    DiskGroup::release(dg);
}

TEST(DiskGroupHostVolumes, FailureAfterTheVolumeIsMadeUndoesIt) {
    World w;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
    ASSERT_NE(dg, nullptr);
    // The fault is set for the step after the volume is made. The volume is created first, and the
    // failed translation then has to be undone by deleting it.
    w.vm->fail["getDiskGroupDisks"] = 9;  // the group cannot be translated again
    SoftPointer* hv = nullptr;
    // As with a late failure in group creation, the caller gets INTERNAL_ERROR rather than the 9
    // of the failing call, and no soft pointer.
    EXPECT_EQ(dg->createHostVolume("d0", hv), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(hv, nullptr);
    EXPECT_TRUE(has(w.reportNumbers(), 1320));
    EXPECT_EQ(w.vm->count("deleteHostVol"), 1);
    EXPECT_EQ(w.vm->hostVolume("acct", "d0"), nullptr);
    DiskGroup::release(dg);
}

TEST(DiskGroupActivation, FreezeAtGroupLevelOnlyWithTheCapability) {
    struct Case {
        const char* what;
        bool capability;
        const char* failing;
        int freezeStatus, thawStatus;
        std::vector<int> reports;
    };
    // In the third row the thaw after a refused freeze succeeds without a further report, so
    // callers may thaw whatever the freeze returned.
    const Case cases[] = {
        {"solarissvm: host volumes only", false, "", 0, 0, {}},
        {"group level", true, "", 0, 0, {}},
        {"group freeze refused", true, "freezeDiskGroup", 5, 0, {1663}},
        {"group thaw refused", true, "thawDiskGroup", 0, 5, {1664}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
        ASSERT_NE(dg, nullptr);
        w.vm->caps[eVmCanFreezeDiskGroup] = c.capability;
        // Only rows that name a call get a fault. An empty string starts with the terminating
        // zero, which counts as false.
        if (*c.failing) w.vm->fail[c.failing] = 5;
        EXPECT_EQ(dg->freeze(), c.freezeStatus);
        EXPECT_EQ(dg->thaw(), c.thawStatus);
        EXPECT_EQ(w.reportNumbers(), c.reports);
        // A refused freeze is counted too: the group is asked exactly once if the capability is
        // there, and not at all without it.
        EXPECT_EQ(w.vm->count("freezeDiskGroup"), c.capability ? 1 : 0);
        if (!c.capability) {
            EXPECT_EQ(dg->m_freezeCookie, nullptr);
        }
        if (c.capability && c.freezeStatus == 0) {
            EXPECT_EQ(w.vm->lastFreezeTimeout, g_freezeTimeout);
        }
        // The thaw must be given the cookie that the freeze of the same group produced.
        if (c.capability && c.freezeStatus == 0 && c.thawStatus == 0) {
            EXPECT_EQ(w.vm->lastThawCookie, dg->m_freezeCookie);
        }
        DiskGroup::release(dg);
    }
}

// Volume-manager refusals of the steps that take a group off the host and bring it back.
TEST(DiskGroupActivation, RefusalsOfTheVolumeManager) {
    struct Case {
        const char* step;
        const char* failing;
        int status;
        std::vector<int> reports;
        int state;  // the group's state afterwards (active before)
    };
    // Disconnect is a deactivation followed by a deport. If the deport fails, the first step is
    // not taken back: the group stays imported, and both the deport (1198) and the disconnect
    // (1535) report. In the other rows the state remains as it was before the refusal.
    const Case cases[] = {
        {"deport", "isSharedDiskGroup", 5, {1998}, DiskGroup::STATE_ACTIVE},
        {"deport", "deportDiskGroup", 5, {1198}, DiskGroup::STATE_ACTIVE},
        {"disconnect", "deactivateDiskGroup", 5, {1534}, DiskGroup::STATE_ACTIVE},
        {"disconnect", "deportDiskGroup", 5, {1198, 1535}, DiskGroup::STATE_IMPORTED},
        {"import", "importDiskGroup", 5, {1199}, DiskGroup::STATE_ACTIVE},
        {"activate", "hasDiskGroup", 212009, {1558}, DiskGroup::STATE_ACTIVE},
        {"rename", "renameDiskGroup", 1, {2026}, DiskGroup::STATE_ACTIVE},
    };
    for (const Case& c : cases) {
        const std::string step = c.step;
        SCOPED_TRACE(step + " / " + c.failing);
        World w;
        DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
        ASSERT_NE(dg, nullptr);
        ASSERT_EQ(dg->translate(), 0);
        ASSERT_EQ(dg->linkMetaDevices(), 0);
        // Rename needs no fault, since the double refuses it by itself. For activation the fault's
        // 5 does not reach the caller, who gets 212009.
        if (*c.failing && step != "rename") w.vm->fail[c.failing] = 5;
        int status = -1;
        if (step == "deport") status = dg->deport();
        if (step == "disconnect") status = dg->disconnect();
        if (step == "import") status = dg->import();
        if (step == "activate") status = dg->activate();
        if (step == "rename") {
            // The name to rename from is set by hand, and the message quotes it.
            dg->m_oldDgName = "old";
            status = dg->rename();  // the double does not rename: "not supported"
            EXPECT_EQ(w.op.getErrorReports().front()->getMessage(),
                      "Kelvane could not rename old: \n");
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(w.reportNumbers(), c.reports) << optest::messages(w.op.getErrorReports());
        EXPECT_EQ(dg->getState(), c.state);
        DiskGroup::release(dg);
    }
    // An activation the volume manager accepts after which the group is not there.
    World w;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA"});
    ASSERT_NE(dg, nullptr);
    w.vm->groups["acct"].deported = true;  // hasDiskGroup: no
    // The status is the same 212009 as when the question itself fails. The report tells them
    // apart: 1558 when the volume manager could not be asked, 1564 when it answered that the group
    // is not there.
    EXPECT_EQ(dg->activate(), 212009);
    EXPECT_EQ(w.reportNumbers(), std::vector<int>{1564});
    EXPECT_NE(w.op.getErrorReports().front()->getMessage().find("disk group /dev/md/acct"),
              std::string::npos);
    DiskGroup::release(dg);
}

// A disk group and a host volume in it both name the group with a new soft pointer, which the
// caller gives back; the volume keeps its own.
TEST(DiskGroupHostVolumes, TheGroupIsNamedWithANewSoftPointer) {
    World w;
    DiskGroup* dg = existingGroup(w, "acct", {"lunA", "lunB"});
    ASSERT_NE(dg, nullptr);
    ASSERT_EQ(dg->translate(), 0);
    ASSERT_EQ(dg->linkMetaDevices(), 0);
    SoftPointer* made = nullptr;
    ASSERT_EQ(dg->createHostVolume("d0", made), 0) << optest::messages(w.op.getErrorReports());
    HeldSoftPointer hvSp(made);
    int status = 0;
    Held<HostVolume> hv(HostVolume::acquire(&w.op, status, *hvSp));
    ASSERT_TRUE(hv) << status << optest::messages(w.op.getErrorReports());
    // Both objects are called through their common base, so each class's own answer is tested by
    // the same lines.
    for (FileSpec* spec : {static_cast<FileSpec*>(dg), static_cast<FileSpec*>(hv.get())}) {
        SoftPointer* dgSp = nullptr;
        ASSERT_EQ(spec->getDiskGroupSoftPtr(dgSp), 0)
            << spec->getClassName() << optest::messages(w.op.getErrorReports());
        // Deletes the soft pointer at the end of each round. If the volume handed out its own, it
        // would be left with a dangling pointer.
        HeldSoftPointer held(dgSp);
        ASSERT_NE(dgSp, nullptr) << spec->getClassName();
        EXPECT_EQ(dgSp->getClassName(), "DiskGroup");
        EXPECT_EQ(dgSp->getName(), dg->getObjectName());
        // Compared by address, since the names are equal by design.
        EXPECT_NE(dgSp, hv->m_dgSoftPtr.get()) << spec->getClassName();
    }
    // Checked after the loop, when the pointers handed out are already deleted.
    ASSERT_NE(hv->m_dgSoftPtr, nullptr);
    EXPECT_EQ(hv->m_dgSoftPtr->getName(), dg->getObjectName()) << "the volume's own stays";
}
