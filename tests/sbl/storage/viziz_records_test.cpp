// The web-service records of a LUN on a simulated storage system: where it lies (system,
// volume, path within the volume, size, serial number, space reservation), and the host device
// it is seen as (transport, igroups, device files).
#include <gtest/gtest.h>

#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

// Gives each case a system with valid credentials and doubles for the operating system and the
// iSCSI adapter, so the records are filled without the host's real devices. The state of fs1 is
// noted at the start and compared at the end.
class LunRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        doubles.reg<OsAssistant, OsAssistantDouble>("solaris");
        doubles.reg<HbaAssistant, assttest::IscsiHba>("solarisiscsi");
        // Comes last in the set-up, before the case makes anything; what is found here counts as
        // belonging to the system and is not removed afterwards.
        held.start("fs1", "127.0.0.2");
    }
    // The LUN and igroup a case made go with it, also when it stopped half-way.
    void TearDown() override {
        if (!started().error.empty()) return;
        held.giveBack();
        // giveBack() empties the bank just when it runs to its end. It returns early if nothing
        // was noted or the system cannot be acquired, and objects of the case would then outlive
        // it. The configuration goes last because the clean-up still reads the stored credentials
        // through it.
        SblDataBank::removeAll();
        config_deinit();
    }

    assttest::Doubles doubles;
    storagetest::Kept held;
};

TEST_F(LunRecords, BaseDeviceNamesTheLunItsTransportIgroupAndDeviceFiles) {
    Command op(STORAGE_CREATE);
    SoftPointer* filerSp = nullptr;
    ASSERT_EQ(Filer::makeCname(&op, "fs1", filerSp), 0);
    int status = -1;
    Filer* filer = Filer::acquire(&op, status, *filerSp);
    delete filerSp;
    ASSERT_NE(filer, nullptr) << status;
    const std::string path = "/vol/vol1/rec";
    filer->getQuillon()->lun_destroy(path, true);
    ASSERT_EQ(filer->getQuillon()->lun_create_by_size(path, 8u << 20, true, "solaris"), 0);
    // The initiator is an invented name that does not belong to this host, which is why the record
    // must later say that the LUN is mapped to other hosts.
    SoftPointer* igroupSp = nullptr;
    ASSERT_EQ(
        filer->createIgroup("rec_KvIg", "iscsi", "solaris", {"iqn.2026-01.example:rec"}, igroupSp),
        0)
        << optest::messages(op.errorReports);

    SoftPointer self(filer);
    SoftPointer* lunSp = nullptr;
    ASSERT_EQ(Viziz::makeCname(&op, self, path, lunSp), 0);
    Viziz* lun = Viziz::acquire(&op, status, *lunSp);
    ASSERT_NE(lun, nullptr) << status;
    int32_t lunId = -1;
    // The mapping has to exist before the record is filled, since the igroup list expected below
    // comes from it.
    ASSERT_EQ(lun->mapIgroup(igroupSp, lunId), 0) << optest::messages(op.errorReports);

    // The LUN's device on the host, seen through two paths, as discovery leaves it.
    MetaDevice* md = new MetaDevice(lun->getObjectName(), "fs1");
    // No discovery runs in this test, so the owner, the existence flag and the links that it would
    // set are set by hand.
    md->memorize();
    md->setOwnerOperation(&op);
    md->setExists(true);
    SoftPointer mdSp(md);
    // The order matters: the record joins the device files in the order they are added, c3 before
    // c4, with a comma and a space between them.
    for (const char* devicePath : {"/dev/rdsk/c3t0d0s2", "/dev/rdsk/c4t0d0s2"}) {
        PhysicalDevice* pd = new PhysicalDevice(devicePath);
        pd->memorize();
        pd->setOwnerOperation(&op);
        pd->setExists(true);
        // The link is made in both directions: the path device points to the multipath device, and
        // the latter lists the path.
        pd->setMetaDeviceSoftPtr(mdSp);
        md->addPhysicalDevice(new SoftPointer(pd));
    }
    // This ties the LUN to its host device. Without the link the record call returns
    // CRBL_ERROR_NOT_FOUND, as the end of the test shows.
    ASSERT_EQ(lun->linkMetaDevice(mdSp), 0);

    KVCommon__KVBaseDevice record;
    // The generated record gets its default values, so its pointer fields are null until the call
    // fills them and the guard below can free it after a failure too.
    record.soap_default(nullptr);
    // A failing ASSERT returns from the test at once; the guard's destructor frees the record on
    // that way out as well. It holds a reference, so it has to be declared after the record in
    // order to be destroyed before it.
    struct Freed {
        KVCommon__KVBaseDevice& record;
        ~Freed() { Viziz::freeKVBaseDeviceInfo(record); }
    } freed{record};
    ASSERT_EQ(lun->get_KVBaseDevice_Info(&record), 0) << optest::messages(op.errorReports);
    // Pointers in the record are checked with ASSERT before they are followed, so a missing part
    // ends the test with a message rather than a crash.
    ASSERT_NE(record.StorageSystemResource, nullptr);
    EXPECT_STREQ(record.StorageSystemResource->StorageSystemName, "fs1");
    EXPECT_STREQ(record.StorageSystemResource->StorageVolumeName, "vol1");
    EXPECT_FALSE(record.StorageSystemResource->IsLunClone);
    const KVCommon__LunInformation* info = record.StorageSystemResource->LunInformation;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->LunName, "rec");
    EXPECT_STREQ(info->StorageSystemName, "fs1");
    EXPECT_STREQ(info->StorageVolumeName, "vol1");
    ASSERT_NE(info->Size, nullptr);
    EXPECT_EQ(*info->Size, 8u << 20);
    ASSERT_NE(info->SerialNumber, nullptr);
    EXPECT_STREQ(info->SerialNumber, lun->getSerialNumber().c_str());
    ASSERT_NE(info->SpaceReservationEnabled, nullptr);
    EXPECT_TRUE(*info->SpaceReservationEnabled);
    ASSERT_NE(record.Transport, nullptr);
    EXPECT_EQ(*record.Transport, 0) << "iscsi";
    EXPECT_TRUE(record.MappedToOtherHosts) << "the igroup holds none of this host's initiators";
    ASSERT_NE(record.MappedIgroups, nullptr);
    ASSERT_EQ(record.MappedIgroups->KVStorageResource.size(), 1u);
    EXPECT_EQ(record.MappedIgroups->KVStorageResource[0]->ResourceType, 7);
    EXPECT_STREQ(record.MappedIgroups->KVStorageResource[0]->ResourceName, "rec_KvIg");
    ASSERT_NE(record.DeviceName, nullptr);
    EXPECT_STREQ(record.DeviceName, "/dev/rdsk/c3t0d0s2, /dev/rdsk/c4t0d0s2");

    // Without a host device there is nothing to describe.
    lun->m_metaDeviceSoftPtr.reset();
    // This second record needs no guard: the call is expected to fail before it attaches anything,
    // which the null StorageSystemResource confirms.
    KVCommon__KVBaseDevice none;
    none.soap_default(nullptr);
    EXPECT_EQ(lun->get_KVBaseDevice_Info(&none), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(none.StorageSystemResource, nullptr);

    // The order is deliberate: the LUN is unmapped while its object is still held, and the system
    // object goes last because the destroy calls are made through it.
    lun->unmapIgroup(*igroupSp);
    Viziz::release(lun);
    filer->getQuillon()->lun_destroy(path, true);
    filer->getQuillon()->igroup_destroy("rec_KvIg");
    delete lunSp;
    delete igroupSp;
    Filer::release(filer);
}

}  // namespace
