// A volume's checks and queries against the simulated systems: the walk for files other than
// LUNs before a whole-volume restore, the qtree cache, the clone feasibility texts and the
// records the web service carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

constexpr uint64_t kLunSize = 4 * 1024 * 1024;

bool contains(const std::list<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::list<std::string> under(const std::list<std::string>& list, const std::string& prefix) {
    std::list<std::string> out;
    for (const auto& t : list)
        if (t.rfind(prefix, 0) == 0) out.push_back(t);
    return out;
}

class VolumeQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        // Objects registered by earlier tests keep what they read then (host addresses, LUN
        // states); each case starts from the storage systems' own answers.
        SblDataBank::removeAll();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    }
    void TearDown() override {
        if (!started().error.empty()) return;
        started().world.clearFaults("127.0.0.2");
        Command op(STORAGE_SHOW);
        if (Filer* f = filer(op)) {
            FilerQuillon* q = f->getQuillon();
            for (const auto& lun : luns) q->lun_destroy(lun, true);
            for (const auto& file : files) q->file_delete(file, false);
            for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) q->file_delete_dir(*it, false);
            Filer::release(f);
        }
        SblDataBank::removeAll();
        config_deinit();
    }
    Filer* filer(Command& op) {
        SoftPointer sp("Filer", "fs1", "fs1");
        int status = 0;
        return Filer::acquire(&op, status, sp);
    }
    FilerVolume* volume(Command& op) {
        std::string name = "fs1:/vol/vol1";
        SoftPointer* sp = nullptr;
        EXPECT_EQ(FilerVolume::makeCname(&op, name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = -1;
        FilerVolume* fv = FilerVolume::acquire(&op, status, *sp);
        delete sp;
        EXPECT_NE(fv, nullptr) << status << optest::messages(op.errorReports);
        return fv;
    }
    // Storage state the test makes, removed again at its end.
    void qtree(const std::string& name) {
        Command op(STORAGE_SHOW);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->getQuillon()->file_create_qtree(name, "vol1"), 0);
        dirs.push_back("/vol/vol1/" + name);
        Filer::release(f);
    }
    void file(const std::string& path) {
        Command op(STORAGE_SHOW);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->getQuillon()->ascii_file_write(path, "data", false), 0);
        files.push_back(path);
        Filer::release(f);
    }
    void lun(const std::string& path) {
        Command op(STORAGE_SHOW);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->getQuillon()->lun_create_by_size(path, kLunSize, false, "solaris"), 0);
        luns.push_back(path);
        Filer::release(f);
    }
    std::vector<std::string> luns, files, dirs;
};

// The walk's fixture: a LUN at the root, and qtrees holding a file named like that LUN, only a
// LUN, nothing, and (excluded) a file.
class NormalFilesWalk : public VolumeQueries {
  protected:
    void SetUp() override {
        VolumeQueries::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lun("/vol/vol1/kvw_lun0");
        qtree("kvw_q1");
        file("/vol/vol1/kvw_q1/kvw_lun0");
        qtree("kvw_q2");
        lun("/vol/vol1/kvw_q2/l1");
        qtree("kvw_q3");
        qtree("kvw_q4");
        file("/vol/vol1/kvw_q4/f");
    }
    int walk(Command& op, const std::list<std::string>& excluded, std::list<std::string>& normal,
             std::list<std::string>& unmapped) {
        FilerVolume* vol = volume(op);
        if (vol == nullptr) return -1;
        EXPECT_EQ(vol->reloadVizizCache(true), 0);
        int status = vol->checkforNormalFiles(excluded, normal, unmapped);
        FilerVolume::release(vol);
        return status;
    }
};

TEST_F(NormalFilesWalk, FindsTheFilesBesideTheLuns) {
    Command op(SNAP_RESTORE);
    std::list<std::string> normal, unmapped;
    ASSERT_EQ(walk(op, {"/vol/vol1/kvw_q4"}, normal, unmapped), 0)
        << optest::messages(op.errorReports);
    // A file whose path merely ends with a LUN's is a file; its qtree holds a non-LUN.
    EXPECT_TRUE(contains(normal, "/vol/vol1/kvw_q1")) << testing::PrintToString(normal);
    EXPECT_TRUE(contains(normal, "/vol/vol1/kvw_q1/kvw_lun0"));
    // A qtree of LUNs only is no normal file; an empty one is.
    EXPECT_FALSE(contains(normal, "/vol/vol1/kvw_q2"));
    EXPECT_TRUE(contains(normal, "/vol/vol1/kvw_q3"));
    // The excluded qtree is walked but neither it nor its file is reported.
    EXPECT_TRUE(under(normal, "/vol/vol1/kvw_q4").empty());
    EXPECT_FALSE(contains(normal, "/vol/vol1/kvw_lun0"));
    // Both LUNs are recognised where they lie, and neither is mapped.
    EXPECT_TRUE(contains(unmapped, "fs1:/vol/vol1/kvw_lun0")) << testing::PrintToString(unmapped);
    EXPECT_TRUE(contains(unmapped, "fs1:/vol/vol1/kvw_q2/l1"));
}

TEST_F(NormalFilesWalk, ExecuteStopsAtTheFirstNormalFile) {
    ASSERT_TRUE(
        started().world.configure({{"storage-api-attempts", "1"}, {"vol-restore", "execute"}}));
    Command op(SNAP_RESTORE);
    std::list<std::string> normal, unmapped;
    ASSERT_EQ(walk(op, {}, normal, unmapped), 0);
    EXPECT_EQ(normal.size(), 1u) << testing::PrintToString(normal);
}

TEST_F(NormalFilesWalk, FailedListingEndsTheWalkKeepingWhatWasFound) {
    // The listing of the empty qtree fails, after kvw_q1 was found.
    ASSERT_NE(started().world.sim(
                  "127.0.0.2",
                  "<sim-fault-add><call>file-list-directory-iter-start</call><pattern>*/kvw_q3"
                  "</pattern><errno>13001</errno><reason>listing failed</reason></sim-fault-add>"),
              "");
    Command op(SNAP_RESTORE);
    std::list<std::string> normal, unmapped;
    EXPECT_NE(walk(op, {}, normal, unmapped), 0);
    EXPECT_TRUE(contains(normal, "/vol/vol1/kvw_q1")) << testing::PrintToString(normal);
    EXPECT_FALSE(contains(normal, "/vol/vol1/kvw_q3"));
}

// After a failed status listing the qtree names are asked again, not answered as "none".
TEST_F(VolumeQueries, FailedStatusListingDoesNotLeaveAnEmptyQtreeCache) {
    qtree("kvq_a");
    Command op(STORAGE_SHOW);
    FilerVolume* vol = volume(op);
    ASSERT_NE(vol, nullptr);
    std::list<std::string> names;
    ASSERT_EQ(vol->getAllQtrees(names, true), 0);
    EXPECT_TRUE(contains(names, "kvq_a"));
    EXPECT_EQ(names.back(), "-");
    const int listings = started().world.calls("127.0.0.2", "qtree-list");
    names.clear();
    ASSERT_EQ(vol->getAllQtrees(names, false), 0);
    EXPECT_EQ(started().world.calls("127.0.0.2", "qtree-list"), listings);  // from the cache

    ASSERT_NE(started().world.fault("127.0.0.2", "qtree-list", "fail", 13001, "no list", 1), "");
    std::list<QuillonQtreeStatus> status;
    EXPECT_NE(vol->getAllQtreeStatus(status), 0);
    names.clear();
    ASSERT_EQ(vol->getAllQtrees(names, false), 0);
    EXPECT_TRUE(contains(names, "kvq_a"));

    std::string qtree;
    EXPECT_EQ(vol->getQtreeFromPath("fs1:/vol/vol1/kvq_a/lun0", qtree), 0);
    EXPECT_EQ(qtree, "kvq_a");
    EXPECT_EQ(vol->getQtreeFromPath("fs1:/vol/vol1/lun0", qtree), 0);
    EXPECT_EQ(qtree, "");
    FilerVolume::release(vol);
}

// A shortfall names the size in the default number format and what the room is for.
TEST_F(VolumeQueries, CloneFeasibilityTexts) {
    Command op(STORAGE_CREATE);
    FilerVolume* vol = volume(op);
    ASSERT_NE(vol, nullptr);
    std::string why;
    ASSERT_TRUE(vol->canBeCloned(why, 0)) << "vol1 cannot be cloned: " << why;
    EXPECT_FALSE(vol->canBeCloned(why, 1000000000000000ull));
    EXPECT_NE(why.find(" is less than 9.76562e+08 MB(megabytes) required for diskgroup "
                       "metadata."),
              std::string::npos)
        << why;
    bool enough = true;
    EXPECT_EQ(vol->checkAvailableSpaceForDGMetadata(1000000000000000ull, enough), 0);
    EXPECT_FALSE(enough);
    EXPECT_EQ(vol->checkAvailableSpaceForDGMetadata(0, enough), 0);
    EXPECT_TRUE(enough);
    FilerVolume::release(vol);
}

TEST_F(VolumeQueries, OptionsRecordReadsTheVolumeOptions) {
    Command op(STORAGE_CREATE);
    FilerVolume* vol = volume(op);
    ASSERT_NE(vol, nullptr);
    ASSERT_EQ(vol->volSetOption("nosnap", "on"), 0);
    KVCommon__StorageVolumeOptions record;
    ASSERT_EQ(vol->get_KVCommon__StorageVolumeOptions(&record), 0)
        << optest::messages(op.errorReports);
    EXPECT_STREQ(record.VolumeName, "vol1");
    ASSERT_NE(record.NoSnap, nullptr);
    EXPECT_TRUE(*record.NoSnap);
    ASSERT_NE(record.NoSnapDir, nullptr);
    EXPECT_FALSE(*record.NoSnapDir);
    ASSERT_NE(record.ReplicationDestination, nullptr);
    EXPECT_FALSE(*record.ReplicationDestination);
    FilerVolume::freeStorageVolumeOptions(&record);
    EXPECT_EQ(vol->volSetOption("nosnap", "off"), 0);
    FilerVolume::release(vol);
}

// A mapped LUN's igroup in the records of a web-service snapshot restore; other commands get
// the texts only, and an excluded LUN gives neither.
TEST_F(VolumeQueries, MappingRecordsOfMappedLuns) {
    lun("/vol/vol1/kvm_lun0");
    {
        Command op(STORAGE_SHOW);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr);
        f->getQuillon()->igroup_destroy("kvm_ig");
        ASSERT_EQ(f->getQuillon()->igroup_create("kvm_ig", "iscsi", "vmware"), 0);
        ASSERT_EQ(f->getQuillon()->igroup_add("kvm_ig", "iqn.1986-03.com.example:kvm", false), 0);
        int32_t id = 0;
        ASSERT_EQ(f->getQuillon()->lun_map("/vol/vol1/kvm_lun0", "kvm_ig", id), 0);
        Filer::release(f);
    }
    for (int type : {46, static_cast<int>(SNAP_RESTORE)}) {
        Command op(type);
        FilerVolume* vol = volume(op);
        ASSERT_NE(vol, nullptr);
        std::list<std::string> texts;
        KVCommon__ArrayOfLunMappingInfo mappings;
        ASSERT_EQ(vol->checkForMappedLuns({}, texts, &mappings), 0)
            << optest::messages(op.errorReports);
        EXPECT_FALSE(texts.empty());
        KVCommon__LunMappingInfo* mine = nullptr;
        for (auto* m : mappings.LunMappingInfo)
            if (std::string(m->LunName) == "kvm_lun0") mine = m;
        if (type == SNAP_RESTORE) {
            EXPECT_EQ(mine, nullptr);
        } else {
            ASSERT_NE(mine, nullptr);
            ASSERT_EQ(mine->iGroups->iGroupInfo.size(), 1u);
            const KVCommon__iGroupInfo* ig = mine->iGroups->iGroupInfo[0];
            EXPECT_STREQ(ig->Name, "kvm_ig");
            EXPECT_EQ(ig->Transport, 1);
            EXPECT_EQ(ig->OsType, 7);
            ASSERT_NE(ig->Initiators, nullptr);
            ASSERT_EQ(ig->Initiators->InitiatorInformation.size(), 1u);
            EXPECT_STREQ(ig->Initiators->InitiatorInformation[0]->InitiatorName,
                         "iqn.1986-03.com.example:kvm");
            EXPECT_STREQ(ig->Initiators->InitiatorInformation[0]->Alias, "N/A");
        }
        for (auto* m : mappings.LunMappingInfo) FilerVolume::freeLunMappingInfo(m);

        // Excluded by name: neither a text nor a record for it.
        std::list<std::string> excludedTexts;
        KVCommon__ArrayOfLunMappingInfo none;
        ASSERT_EQ(vol->checkForMappedLuns({"fs1:/vol/vol1/kvm_lun0"}, excludedTexts, &none), 0);
        EXPECT_EQ(excludedTexts.size() + 1, texts.size());
        for (auto* m : none.LunMappingInfo) FilerVolume::freeLunMappingInfo(m);
        bool mapped = false;
        EXPECT_EQ(vol->checkForMappedLuns(mapped), 0);
        EXPECT_TRUE(mapped);
        FilerVolume::release(vol);
    }
    Command op(STORAGE_SHOW);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    f->getQuillon()->lun_unmap("/vol/vol1/kvm_lun0", "kvm_ig");
    f->getQuillon()->igroup_destroy("kvm_ig");
    Filer::release(f);
}

}  // namespace
