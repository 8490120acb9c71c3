// Storage delete, storage disconnect, host disconnect and snapshot disconnect of LUNs against
// storage-sim and assistant doubles: what each leaves on the storage system (no LUN, map or
// generated igroup after a delete; the LUN unmapped after a disconnect, with warning 1669; the
// maps after a host disconnect), the refusals that remove nothing (1486 with its reason, 2734
// for a LUN that is no clone), a LUN clone destroyed by snapshot disconnect with the web
// service's result text, and a fault at each storage step: its report, then a rerun leaves
// nothing.
#include "tests/sbl/commands/lun_world.h"
#include "soap/soapH.h"

namespace {

using namespace lunworld;
using enginetest::kAddress;
using storagetest::started;

class Remove : public LunWorld {
  protected:
    // The LUN of vol1, made and connected to this host by a storage connect.
    void connected(const std::string& name, const std::string& node) {
        lunWithNode(name, node);
        ConnectOp op(STORAGE_CONNECT);
        op.luns({"/vol/vol1/" + name});
        ASSERT_EQ(op.connect(), 0) << op.reports();
    }
    bool lunExists(const std::string& name) {
        bool found = false;
        onSystem([&](FilerQuillon* q) {
            std::list<QuillonLunInfo*> infos;
            found = q->lun_list_info("/vol/vol1/" + name, true, infos) == 0 && !infos.empty();
            FilerQuillon::freeLunInfoList(infos);
        });
        return found;
    }
    static std::vector<int> warnings(ConnectOp& op) {
        std::vector<int> out;
        for (const ErrorReport* r : op.getWarningReports()) out.push_back(r->getMessageNumber());
        return out;
    }
};

// Delete, disconnect and host disconnect of a connected LUN: the status, the warning 1669 of a
// storage disconnect only, and what stays on the storage system.
TEST_F(Remove, EachCommandLeavesWhatItShould) {
    struct Case {
        const char* what;
        int type;
        bool lunLeft, mapLeft, igroupLeft;
        std::vector<int> warnings;
    };
    const Case cases[] = {
        {"storage delete", STORAGE_DELETE, false, false, false, {}},
        {"storage disconnect", STORAGE_DISCONNECT, true, false, false, {1669}},
        {"host disconnect", HOST_DISCONNECT, true, true, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        connected("ra", kNodeA);
        SblDataBank::removeAll();
        {
            ConnectOp op(k.type);
            op.luns({"/vol/vol1/ra"});
            EXPECT_EQ(op.storageOrHostRemoval(), 0) << op.reports();
            EXPECT_EQ(warnings(op), k.warnings);
            if (k.type == STORAGE_DISCONNECT) {
                EXPECT_EQ(op.getWarningReports().front()->getMessage(),
                          "\n      Please save information provided by this command.\n      You "
                          "will need it to re-connect disconnected filespecs.\n");
            }
        }
        SblDataBank::removeAll();
        EXPECT_EQ(lunExists("ra"), k.lunLeft);
        if (k.lunLeft) {
            EXPECT_EQ(!mappings("ra").empty(), k.mapLeft);
        }
        EXPECT_EQ(igroupExists(generatedIgroup()), k.igroupLeft);
        onSystem([&](FilerQuillon* q) {
            q->lun_destroy("/vol/vol1/ra", true);
            q->igroup_destroy(generatedIgroup().c_str());
        });
        SblDataBank::removeAll();
    }
}

// A LUN also mapped to another host is in use: 1486 with the reason, status 12, nothing gone.
TEST_F(Remove, ALunInUseIsRefusedWithItsReason) {
    connected("ua", kNodeA);
    makeIgroup("other_ig", {enginetest::kOtherHost});
    map("/vol/vol1/ua", "other_ig");
    SblDataBank::removeAll();
    {
        ConnectOp op(STORAGE_DELETE);
        op.luns({"/vol/vol1/ua"});
        EXPECT_EQ(op.storageDelete(), CRBL_ERROR_BUSY);
        ASSERT_EQ(op.numbers(), std::vector<int>{1486}) << op.reports();
        EXPECT_EQ(op.errorReports.front()->getMessage(),
                  "LUN(s) in use, unable to delete.    Use storage disconnect to unmap\nthe "
                  "LUN(s) from this host.\n");
    }
    SblDataBank::removeAll();
    EXPECT_TRUE(lunExists("ua"));
    // mappings() sorts, and the generated igroup's name begins with the host name.
    std::list<std::string> both{"other_ig", generatedIgroup()};
    both.sort();
    EXPECT_EQ(mappings("ua"), both);
}

// Snapshot disconnect: a LUN that is no clone is refused with 2734 and status 1 and stays; a
// LUN clone goes, and the web-service type puts its result text into the response.
TEST_F(Remove, SnapshotDisconnectRemovesClonesOnly) {
    connected("sa", kNodeA);
    SblDataBank::removeAll();
    for (int type : {int(SNAP_DISCONNECT), int(KVAPI_SNAPSHOT_DISCONNECT)}) {
        SCOPED_TRACE(type);
        ConnectOp op(type);
        op.m_kvapiSnapDisconnect = type == KVAPI_SNAPSHOT_DISCONNECT;
        op.luns({"/vol/vol1/sa"});
        EXPECT_EQ(op.storageDelete(), CRBL_ERROR_NOT_SUPPORTED);
        ASSERT_EQ(op.numbers(), std::vector<int>{2734}) << op.reports();
        const std::string text = op.errorReports.front()->getMessage();
        EXPECT_NE(text.find(full("/vol/vol1/sa")), std::string::npos) << text;
        EXPECT_NE(text.find(" Please use 'storage disconnect' or 'storage delete' to remove the "
                            "luns."),
                  std::string::npos)
            << text;
        SblDataBank::removeAll();
    }
    EXPECT_TRUE(lunExists("sa"));

    // A clone of the LUN from a snapshot, connected here.
    onSystem([&](FilerQuillon* q) {
        ASSERT_EQ(q->snapshot_create("kvsnap1", "vol1"), 0);
        ASSERT_EQ(q->lun_create_from_snapshot("/vol/vol1/sclone", "/vol/vol1/.snapshot/kvsnap1/sa",
                                              false, "solaris"),
                  0);
    });
    madeLuns.push_back("/vol/vol1/sclone");
    devtest::NodeAnswer a;
    a.lunPath = "/vol/vol1/sclone";
    scsi.set(kNodeB, a);
    os->nodes.push_back(kNodeB);
    mp->all.push_back(kNodeB);
    {
        ConnectOp op(STORAGE_CONNECT);
        op.luns({"/vol/vol1/sclone"});
        ASSERT_EQ(op.connect(), 0) << op.reports();
    }
    SblDataBank::removeAll();
    _KVSnapshotV11__KVSnapshotDisconnectResponse response;
    {
        ConnectOp op(KVAPI_SNAPSHOT_DISCONNECT);
        op.job.job->m_input.out_arg = &response;
        op.m_kvapiSnapDisconnect = true;
        op.luns({"/vol/vol1/sclone"});
        EXPECT_EQ(op.storageDelete(), 0) << op.reports();
        ASSERT_NE(response.Message, nullptr);
        ASSERT_NE(response.Message->text, nullptr);
        EXPECT_STREQ(response.Message->text, "FileSpec snap disconnected successfully");
        op.job.job->m_input.out_arg = nullptr;
    }
    SblDataBank::removeAll();
    EXPECT_FALSE(lunExists("sclone"));
    EXPECT_TRUE(lunExists("sa"));
    onSystem([&](FilerQuillon* q) { q->snapshot_delete("kvsnap1", "vol1"); });
}

// A fault at each storage step of a delete and of a disconnect. A failed unmap or destroy fails
// the command with a report, and what it removed stays removed; the rerun the output names
// finishes the job, also on a LUN that is mapped nowhere by then (a delete destroys it as it
// is). An igroup that cannot be destroyed is housekeeping: the removal goes on and the igroup
// stays.
TEST_F(Remove, AFaultAtEachStepThenARerun) {
    struct Case {
        const char* what;
        int type;
        const char* call;
        bool firstFails;
        bool lunLeft, igroupLeft;
    };
    const Case cases[] = {
        {"delete: the unmap fails", STORAGE_DELETE, "lun-unmap", true, false, false},
        {"delete: the destroy fails", STORAGE_DELETE, "lun-destroy", true, false, false},
        {"delete: the igroup's destroy fails", STORAGE_DELETE, "igroup-destroy", false, false,
         true},
        {"disconnect: the unmap fails", STORAGE_DISCONNECT, "lun-unmap", true, true, false},
        {"disconnect: the igroup's destroy fails", STORAGE_DISCONNECT, "igroup-destroy", false,
         true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        connected("xa", kNodeA);
        SblDataBank::removeAll();
        faultOnNth(k.call, 1);
        {
            ConnectOp op(k.type);
            op.luns({"/vol/vol1/xa"});
            const int status = op.storageOrHostRemoval();
            if (k.firstFails) {
                const std::string finish = k.type == STORAGE_DELETE
                                               ? "\t\tstorage delete -lun "
                                               : "\t\tstorage disconnect -lun ";
                EXPECT_NE(status, 0);
                EXPECT_FALSE(op.errorReports.empty());
                EXPECT_NE(op.output().find(finish), std::string::npos) << op.output();
                EXPECT_TRUE(op.getWarningReports().empty());
            } else {
                EXPECT_EQ(status, 0) << op.reports();
                EXPECT_NE(op.output().find("was not destroyed"), std::string::npos) << op.output();
            }
        }
        started().world.clearFaults(kAddress);
        SblDataBank::removeAll();
        if (k.firstFails) {
            ConnectOp op(k.type);
            op.luns({"/vol/vol1/xa"});
            EXPECT_EQ(op.storageOrHostRemoval(), 0) << op.reports();
        }
        SblDataBank::removeAll();
        EXPECT_EQ(lunExists("xa"), k.lunLeft);
        if (k.lunLeft) {
            EXPECT_TRUE(mappings("xa").empty());
        }
        EXPECT_EQ(igroupExists(generatedIgroup()), k.igroupLeft);
        onSystem([&](FilerQuillon* q) {
            q->lun_destroy("/vol/vol1/xa", true);
            q->igroup_destroy(generatedIgroup().c_str());
        });
        SblDataBank::removeAll();
    }
}

}  // namespace
