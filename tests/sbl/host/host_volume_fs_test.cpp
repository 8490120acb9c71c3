// File systems on a host volume of a disk set over two LUNs: a volume that carries one refuses
// another, and the volume's web-service record names its group and its file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/HostVolume.h"
#include "soap/soapH.h"
#include "tests/sbl/host/dg_world.h"

namespace {

using dgtest::World;

// The assistant's own name, solarisufs, differs from the type it reports, ufs, which is the type
// the create test passes.
class UfsDouble : public FsAssistantDouble {
  public:
    UfsDouble() : FsAssistantDouble("solarisufs") {}
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
};

// A set "acct" over lunA and lunB with the volume d0, linked as in the command that made it.
class VolumeOnTwoLuns : public ::testing::Test {
  protected:
    // The world gets the LUNs, the group's disks and the volume name first; then the group is
    // acquired, translated and linked, and the volume is acquired last.
    void SetUp() override {
        w.doubles.reg<FsAssistant, UfsDouble>();
        for (const char* disk : {"lunA", "lunB"}) {
            w.addLun(disk);
            // The group lists its disks under a prefixed name, such as mplu:lunA, while the LUN
            // itself is added as lunA.
            w.vm->groups["acct"].disks.push_back(std::string("mplu:") + disk);
        }
        w.vm->groups["acct"].hostVolumes.push_back("d0");
        int status = 0;
        dg = DiskGroup::acquire(&w.op, status,
                                SoftPointer("DiskGroup", "/dev/md/acct", "solarissvm"));
        ASSERT_NE(dg, nullptr);
        ASSERT_EQ(dg->translate(), 0) << optest::messages(w.op.getErrorReports());
        ASSERT_EQ(dg->linkMetaDevices(), 0) << optest::messages(w.op.getErrorReports());
        hv = HostVolume::acquire(&w.op, status,
                                 SoftPointer("HostVolume", "/dev/md/acct/dsk/d0", ""));
        ASSERT_NE(hv, nullptr);
    }
    // Runs even when an assertion in SetUp has failed, so either pointer may still be null. The
    // volume is released before the group, in the reverse order of acquiring.
    void TearDown() override {
        if (hv != nullptr) HostVolume::release(hv);
        if (dg != nullptr) DiskGroup::release(dg);
    }

    World w;
    DiskGroup* dg = nullptr;
    HostVolume* hv = nullptr;
};

// The mount is entered after SetUp has acquired the volume, so the refusal has to come from a look
// at the mounts made later than that.
TEST_F(VolumeOnTwoLuns, CreateOnAVolumeThatCarriesAFileSystemMakesNothing) {
    w.os->mounts["/dev/md/acct/dsk/d0"] = "/mnt/acct";
    std::string mountOptions;
    SoftPointer* fs = nullptr;
    EXPECT_EQ(hv->createFileSystem("/mnt/new", "", "ufs", true, mountOptions, fs),
              CRBL_ERROR_EALREADY)
        << optest::messages(w.op.getErrorReports());
    // The output pointer stays null on a refusal, so the caller has nothing to delete.
    EXPECT_EQ(fs, nullptr);
    std::vector<ErrorReport*> reports;
    for (ErrorReport* r : w.op.getErrorReports()) reports.push_back(r);
    // Exactly one report: the cause is not repeated by an outer step. The assertion also guards
    // the indexing below.
    ASSERT_EQ(reports.size(), 1u) << optest::messages(w.op.getErrorReports());
    EXPECT_EQ(reports[0]->getMessageNumber(), 1327);
    EXPECT_EQ(reports[0]->getSeverity(), 2);
    EXPECT_EQ(reports[0]->getObjectName(), "/dev/md/acct/dsk/d0");
    EXPECT_EQ(reports[0]->getClassName(), "HostVolume");
    EXPECT_EQ(reports[0]->getMessage(),
              "Error creating file system /mnt/new: Host Volume, acct/d0, already associated "
              "with a file system");
    // The one entry is the mount of d0 made above; /mnt/new was not added.
    EXPECT_EQ(w.os->mounts.size(), 1u) << "nothing mounted";
}

// The mounted case comes first and both use the same volume object, so the second also shows that
// a file system found earlier does not linger in the record once it is unmounted.
TEST_F(VolumeOnTwoLuns, RecordNamesTheGroupTheFamilyAndTheFileSystem) {
    struct Case {
        const char* mountPoint;  // null: nothing mounted on the volume
    } cases[] = {{"/mnt/acct"}, {nullptr}};
    for (const Case& c : cases) {
        w.os->mounts.clear();
        if (c.mountPoint != nullptr) w.os->mounts["/dev/md/acct/dsk/d0"] = c.mountPoint;
        KVCommon__KVHostVolume record;
        // Frees what the call put into the record on each way out of the round: the end, the
        // continue, or the return of a failed assertion. It is declared after the record and so is
        // destroyed before it.
        struct Freed {
            KVCommon__KVHostVolume& record;
            ~Freed() { HostVolume::freeKVHostVolumeInfo(record); }
        } freed{record};
        ASSERT_EQ(hv->get_KVHostVolume_Info(&record), 0)
            << optest::messages(w.op.getErrorReports());
        ASSERT_NE(record.Name, nullptr);
        EXPECT_STREQ(record.Name, "acct/d0");
        ASSERT_NE(record.Parameters, nullptr);
        EXPECT_STREQ(record.Parameters->Name, "d0");
        ASSERT_NE(record.Parameters->VolumeType, nullptr);
        ASSERT_NE(record.Parameters->VolumeType->LogicalVolume, nullptr);
        EXPECT_EQ(record.Parameters->VolumeType->LogicalVolume->VolumeManager, 2) << "solarissvm";
        // Shared is a pointer, so its presence is checked before its value is read.
        ASSERT_NE(record.Parameters->Shared, nullptr);
        EXPECT_FALSE(*record.Parameters->Shared);
        ASSERT_NE(record.DiskGroup, nullptr);
        EXPECT_EQ(record.DiskGroup->ResourceType, 4);
        EXPECT_STREQ(record.DiskGroup->ResourceName, "/dev/md/acct");
        // Without a mount the reference is left null, not filled with an empty name.
        if (c.mountPoint == nullptr) {
            EXPECT_EQ(record.FileSystem, nullptr);
            continue;
        }
        ASSERT_NE(record.FileSystem, nullptr);
        EXPECT_EQ(record.FileSystem->ResourceType, 6);
        EXPECT_STREQ(record.FileSystem->ResourceName, c.mountPoint);
    }
}

}  // namespace
