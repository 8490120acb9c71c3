// The threaded entity lister against the discovery double: one query per kind, the records in
// byte order of the names with their members and relatives, a later kind overriding an
// earlier one, and a query failing in its thread.
#include "cli/predispatch/entity_lister.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/cli/predispatch/host_double.h"

namespace {

class Lister : public pdtest::DetectionTest {
  protected:
    void SetUp() override {
        pdtest::DetectionTest::SetUp();
        host.fileSystems = {{"/mnt/fs1", "/dev/md/dg1/dsk/hv1"}};
        pdtest::DiskGroup dg1;
        dg1.hostVolumes = {"/dev/md/dg1/dsk/hv0", "/dev/md/dg1/dsk/hv1"};
        dg1.luns = {"/dev/dsk/c2t0d0s2", "/dev/dsk/c2t1d0s2"};
        dg1.shared = true;
        host.diskGroups = {{"dg1", dg1}};
        host.hostVolumes = {{"dg1/hv1", {"/mnt/fs1", "dg1", false}},
                            {"dg1/hv0", {"", "dg1", false}}};
        host.luns = {"filer1:/vol/vol1/lun1"};
        host.install(service());
    }

    std::map<int, EntityRecord> list(const std::string& names) {
        std::map<int, EntityRecord> output;
        cstest::Outcome o = cstest::captured([&] {
            ListEntities(names, output);
            return 0;
        });
        out = o.out;
        return output;
    }

    size_t asked(const std::string& operation) {
        auto ops = service().operations();
        return static_cast<size_t>(std::count(ops.begin(), ops.end(), operation));
    }

    std::string out;
};

TEST_F(Lister, EveryKindInOneQueryRecordsInNameOrder) {
    auto records = list(" dg1, dg1/hv1 ,/mnt/fs1,filer1:/vol/vol1/lun1,,dg1");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].name, "/mnt/fs1");
    EXPECT_EQ(records[1].name, "dg1");
    EXPECT_EQ(records[2].name, "dg1/hv1");
    EXPECT_EQ(records[3].name, "filer1:/vol/vol1/lun1");
    EXPECT_EQ(asked("KVDiscoveryFileSystemListInfo"), 1u);
    EXPECT_EQ(asked("KVDiscoveryDiskGroupListInfo"), 1u);
    EXPECT_EQ(asked("KVDiscoveryBaseDeviceListInfo"), 1u);
    // The host-volume kind, then one detail query for the disk group and one for the volume.
    EXPECT_EQ(asked("KVDiscoveryVolumeListInfo"), 3u);

    const EntityRecord& fs = records[0];
    EXPECT_EQ(fs.type, 0);
    EXPECT_FALSE(fs.related);
    EXPECT_EQ(fs.relatedName, "dg1/hv1");

    const EntityRecord& dg = records[1];
    EXPECT_EQ(dg.type, 2);
    EXPECT_TRUE(dg.related);
    EXPECT_TRUE(dg.shared);
    EXPECT_EQ(dg.relatedName, "/dev/md/dg1/dsk/hv0");
    EXPECT_EQ(dg.diskGroupHostVolume, "/dev/md/dg1/dsk/hv1");
    EXPECT_EQ(dg.diskGroupLun, "/dev/dsk/c2t1d0s2");
    EXPECT_EQ(dg.diskGroupName, "dg1");
    // From the detail query for dg1/hv1, the last host volume in host-volume form.
    EXPECT_EQ(dg.hostVolumeFileSystem, "/mnt/fs1");
    EXPECT_EQ(dg.hostVolumeDiskGroup, "dg1");

    const EntityRecord& hv = records[2];
    EXPECT_EQ(hv.type, 1);
    EXPECT_TRUE(hv.related);
    EXPECT_EQ(hv.relatedName, "/mnt/fs1");
    EXPECT_EQ(hv.hostVolumeFileSystem, "/mnt/fs1");
    EXPECT_EQ(hv.hostVolumeDiskGroup, "dg1");

    EXPECT_EQ(records[3].type, 3);
    EXPECT_EQ(out, "");
}

TEST_F(Lister, NamesNoAnswerHoldsStayUntyped) {
    auto records = list("/mnt/fs1/,nosuch,/dg1");
    ASSERT_EQ(records.size(), 3u);
    // Sent canonicalised, compared as given: the trailing '/' names nothing.
    EXPECT_EQ(records[0].name, "/dg1");
    EXPECT_EQ(records[1].name, "/mnt/fs1/");
    for (auto& [index, record] : records) {
        EXPECT_EQ(record.type, -1) << record.name;
        EXPECT_TRUE(record.relatedName.empty());
    }
    EXPECT_EQ(asked("KVDiscoveryVolumeListInfo"), 0u);
    EXPECT_EQ(asked("KVDiscoveryBaseDeviceListInfo"), 0u);

    service().reset();
    EXPECT_TRUE(list("  , ").empty());
    EXPECT_TRUE(service().calls().empty());
}

TEST_F(Lister, ALaterKindOverridesAnEarlierOne) {
    // The file-system answer also names the host volume: the file system wins.
    service().on("KVDiscoveryFileSystemListInfo",
                 [](struct soap* soap, _KVDiscovery__KVDiscoveryFileSystemListInfo*,
                    _KVDiscovery__KVDiscoveryFileSystemListInfoResponse& reply) {
                     reply.Message = cstest::ServiceDouble::message(soap, 0, "");
                     reply.FileSystems = soap_new_KVCommon__ArrayOfKVFileSystem(soap);
                     for (const char* name : {"/mnt/fs1", "dg1/hv1"}) {
                         auto* fs = soap_new_KVCommon__KVFileSystem(soap);
                         fs->Name = soap_strdup(soap, name);
                         reply.FileSystems->KVFileSystem.push_back(fs);
                     }
                     return SOAP_OK;
                 });
    auto records = list("dg1/hv1,/mnt/fs1");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "dg1/hv1");
    EXPECT_EQ(records[1].type, 0);
}

TEST_F(Lister, AQueryFailingInItsThreadLeavesItsKindUnanswered) {
    service().on("KVDiscoveryFileSystemListInfo",
                 [](struct soap* soap, _KVDiscovery__KVDiscoveryFileSystemListInfo*,
                    _KVDiscovery__KVDiscoveryFileSystemListInfoResponse&) {
                     return soap_sender_fault(soap, "refused", nullptr);
                 });
    std::map<int, EntityRecord> records;
    cstest::Outcome o = cstest::captured([&] {
        ListEntities("/mnt/fs1,filer1:/vol/vol1/lun1", records);
        return 0;
    });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, -1);
    EXPECT_EQ(records[1].type, 3);
    EXPECT_NE(o.err.find("refused"), std::string::npos) << o.err;
}

}  // namespace
