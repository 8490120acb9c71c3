// LUN objects on simulated storage systems of both dialects: init from the volume's LUN cache,
// mapping with the race reports that stand in for the adapter's, the consistency attribute,
// resize, bringing lists of LUNs online and the storage systems of a list of LUNs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

// One storage system to run the cases against. The tag is appended to the names of LUNs and
// igroups, so the two dialects use different names: leaf "init" becomes "initc" on fs1 and "inith"
// on cm1.
struct Dialect {
    const char* system;
    const char* address;
    const char* tag;
};
const Dialect kDialects[] = {{"fs1", "127.0.0.2", "c"}, {"cm1", "127.0.0.5", "h"}};

// Looks through the whole list, for cases where other reports may stand beside the expected one.
bool hasMessage(const ErrorReportList& reports, int number) {
    for (const ErrorReport* r : reports)
        if (r->getMessageNumber() == number) return true;
    return false;
}

// Holds a storage system acquired for the test, and the LUNs it made there; what a case made
// on the system (its igroups too) goes with the case.
class Luns : public ::testing::TestWithParam<Dialect> {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        // Just the system of the current parameter gets a credential; a case that reached for
        // another one would find none stored.
        ASSERT_EQ(access_set(GetParam().system, "root", "simpw", 0), 0);
        held.start(GetParam().system, GetParam().address);
    }
    void TearDown() override {
        if (!started().error.empty()) return;
        // A case that stopped half-way may leave a fault armed, which could strike the calls of
        // the clean-up. So faults go first, then what the case made, and the configuration last.
        started().world.clearFaults(GetParam().address);
        held.giveBack();
        config_deinit();
    }
    storagetest::Kept held;

    // Without a system name the parameter's system is taken. The caller releases the object, and
    // nullptr means that no name could be made or the acquire failed.
    Filer* filer(Command& op, const char* system = nullptr) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Filer::makeCname(&op, system ? system : GetParam().system, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = -1;
        Filer* f = Filer::acquire(&op, status, *sp);
        delete sp;
        return f;
    }
    // A new online LUN of 8 MiB in vol1 of the system; its soft pointer (the caller's).
    SoftPointer* makeLun(Command& op, Filer* f, const std::string& leaf) {
        const std::string path = "/vol/vol1/" + leaf + GetParam().tag;
        // A LUN left by an earlier run is removed first. When there is none this can leave a
        // report on the operation, so cases that look at the reports clear them after calling
        // makeLun().
        f->getQuillon()->lun_destroy(path, true);
        EXPECT_EQ(f->getQuillon()->lun_create_by_size(path, 8u << 20, false, "solaris"), 0);
        SoftPointer self(f);
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Viziz::makeCname(&op, self, path, sp), 0);
        // Remembered for dropLuns() even if the creation failed; destroying a path that does not
        // exist does no harm there, as the result is ignored.
        made.push_back(path);
        return sp;
    }
    // Emptying the list lets a case that loops make the same leaf names again in its next round.
    void dropLuns(Filer* f) {
        for (const std::string& path : made) f->getQuillon()->lun_destroy(path, true);
        made.clear();
    }
    // Base "race" gives "racec_KvIg" on fs1. The caller deletes the soft pointer; the igroup on
    // the system is removed by the tear-down.
    SoftPointer* makeIgroup(Command& op, Filer* f, const std::string& base,
                            const std::string& initiator) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(
            f->createIgroup(base + GetParam().tag + "_KvIg", "iscsi", "solaris", {initiator}, sp),
            0)
            << optest::messages(op.errorReports);
        return sp;
    }

    std::list<std::string> made;
};

TEST_P(Luns, InitReadsTheLunAndALunNotInTheCacheDoesNotExist) {
    Command op(STORAGE_SHOW);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    SoftPointer* sp = makeLun(op, f, "init");
    int status = -1;
    Viziz* lun = Viziz::acquire(&op, status, *sp);
    ASSERT_NE(lun, nullptr) << status;
    EXPECT_TRUE(lun->exists());
    EXPECT_EQ(lun->getSize(), 8u << 20);
    EXPECT_TRUE(lun->isOnline());
    EXPECT_FALSE(lun->getSerialNumber().empty());
    EXPECT_EQ(lun->getShortName(), std::string("init") + GetParam().tag);
    // The "8m" in the text is the 8u << 20 bytes the LUN was made with.
    EXPECT_NE(lun->dump().find("(online - 8m) 0"), std::string::npos) << lun->dump();
    // Acquiring the same name again gives the same object, not a second copy. Each acquire is
    // paired with a release of its own.
    Viziz* again = Viziz::acquire(&op, status, *sp);
    EXPECT_EQ(again, lun);
    Viziz::release(again);
    Viziz::release(lun);

    op.clearErrorReports();  // the clean-up before the LUN was made
    SoftPointer self(f);
    SoftPointer* none = nullptr;
    ASSERT_EQ(Viziz::makeCname(&op, self, "/vol/vol1/never-there", none), 0);
    // A well-formed name of a LUN that is not there still yields an object, with exists() false
    // and no error report. That differs from a name without a volume, for which acquire returns
    // nullptr.
    Viziz* missing = Viziz::acquire(&op, status, *none);
    ASSERT_NE(missing, nullptr) << status;
    EXPECT_FALSE(missing->exists());
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    Viziz::release(missing);
    delete none;
    delete sp;
    dropLuns(f);
    Filer::release(f);
}

// A map that another party made (9023) or a LUN another party removed (9017) while mapping is
// told in the LUN's own words, in place of the adapter's report; a map already known to the
// object is refused without a storage call.
TEST_P(Luns, MapRacesReplaceTheAdapterReport) {
    struct Case {
        long simErrno;
        int message;
    };
    const Case cases[] = {{9023, 1385}, {9017, 1386}};
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    SoftPointer* ig = makeIgroup(op, f, "race", "iqn.2026-01.example:race");
    ASSERT_NE(ig, nullptr);
    SoftPointer* sp = makeLun(op, f, "race");
    int status = -1;
    Viziz* lun = Viziz::acquire(&op, status, *sp);
    ASSERT_NE(lun, nullptr);
    for (const Case& c : cases) {
        op.clearErrorReports();
        // The simulator refuses the next lun-map with the given number; an empty answer would mean
        // that the fault was not accepted. The mapping after the loop succeeds, which shows that
        // both faults have been used up by then.
        ASSERT_FALSE(started()
                         .world.fault(GetParam().address, "lun-map", "fail", c.simErrno, "raced")
                         .empty());
        // Starts at 0, which would pass for a valid ID, so that the -1 found after the call proves
        // that mapIgroup() wrote it.
        int32_t lunId = 0;
        EXPECT_NE(lun->mapIgroup(ig, lunId), 0);
        // Exactly one report shows that the LUN's message took the place of the adapter's and was
        // not added to it.
        ASSERT_EQ(op.errorReports.size(), 1u) << c.simErrno << optest::messages(op.errorReports);
        EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.message);
        EXPECT_EQ(lunId, -1);
    }
    op.clearErrorReports();
    int32_t lunId = -1;
    ASSERT_EQ(lun->mapIgroup(ig, lunId), 0) << optest::messages(op.errorReports);
    EXPECT_GE(lunId, 0);
    int32_t known = -1;
    // The object remembers the ID of the mapping it has just made; the refusal tested next depends
    // on that.
    EXPECT_TRUE(lun->getLunIdForIgroup(*ig, known));
    EXPECT_EQ(known, lunId);
    // The count is taken before the second attempt. Finding it unchanged afterwards proves that
    // the refusal came from the object without a call to the system.
    const int maps = started().world.calls(GetParam().address, "lun-map");
    EXPECT_EQ(lun->mapIgroup(ig, lunId), 221004);
    EXPECT_TRUE(hasMessage(op.errorReports, 1384));
    EXPECT_EQ(started().world.calls(GetParam().address, "lun-map"), maps);
    // Starts at an impossible value. The expected 1 belongs to an igroup made as iscsi; the
    // web-service record uses another numbering, where iscsi is 0.
    int protocol = -1;
    EXPECT_EQ(lun->getScsiProtocol(protocol), 0);
    EXPECT_EQ(protocol, 1);

    // This was the LUN's one mapping, so with it go both the remembered ID and the protocol, and
    // asking for the protocol becomes an error.
    EXPECT_EQ(lun->unmapIgroup(*ig), 0);
    EXPECT_FALSE(lun->getLunIdForIgroup(*ig, known));
    EXPECT_EQ(lun->getScsiProtocol(protocol), CRBL_ERROR_LUN_NOT_MAPPED_ANY);
    Viziz::release(lun);
    delete sp;
    delete ig;
    dropLuns(f);
    Filer::release(f);
}

TEST_P(Luns, ConsistencyFlagAndResize) {
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    SoftPointer* sp = makeLun(op, f, "attr");
    int status = -1;
    Viziz* lun = Viziz::acquire(&op, status, *sp);
    ASSERT_NE(lun, nullptr);
    // Starts as true so that the false expected next must have been written by the call.
    bool flag = true;
    lun->getConsistancyFlag(flag);
    EXPECT_FALSE(flag);  // never set
    ASSERT_EQ(lun->setConsistancyFlag(), 0);
    ASSERT_EQ(lun->getConsistancyFlag(flag), 0);
    EXPECT_TRUE(flag);
    ASSERT_EQ(lun->unsetConsistancyFlag(), 0);
    lun->getConsistancyFlag(flag);
    EXPECT_FALSE(flag);

    uint64_t actual = 0;
    // The size asked for is 16u << 20 = 16777216 bytes. The system may grant more, so the test
    // accepts any size from there up, but the object must then report exactly what was granted.
    ASSERT_EQ(lun->resize(16u << 20, actual), 0) << optest::messages(op.errorReports);
    EXPECT_GE(actual, 16u << 20);
    EXPECT_EQ(lun->getSize(), actual);
    bool unchanged = false;
    // The first answer is not checked, as no statistics have been recorded yet.
    // updateBlocksStats() records them, and since nothing is written to the LUN in between, the
    // second question must find it unchanged.
    ASSERT_EQ(lun->isFrozenSinceLastCheck(unchanged), 0);
    ASSERT_EQ(lun->updateBlocksStats(), 0);
    ASSERT_EQ(lun->isFrozenSinceLastCheck(unchanged), 0);
    EXPECT_TRUE(unchanged);

    // The LUN goes from the system while its object stays usable until it is released, now with
    // exists() false. dropLuns() later tries the same path again without effect.
    ASSERT_EQ(lun->destroyLun(), 0);
    EXPECT_FALSE(lun->exists());
    Viziz::release(lun);
    delete sp;
    dropLuns(f);
    Filer::release(f);
}

// Three offline LUNs: an ID conflict on the second takes the others offline again; another
// failure on the second stops before the third and leaves the first online.
TEST_P(Luns, OnlineLunsConflictsAndFailures) {
    struct Case {
        long simErrno;
        int message;
        bool firstOnline, thirdOnline;
    };
    // With 9024 on on2, on1 has already come online and is taken back, so both neighbours end
    // offline. With 13114 on1 keeps its online state and on3 is not reached, so it is offline as
    // it was.
    const Case cases[] = {{9024, 1655, false, false}, {13114, 1641, true, false}};
    for (const Case& c : cases) {
        Command op(STORAGE_CONNECT);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr);
        std::list<SoftPointer*> sps;
        for (const char* leaf : {"on1", "on2", "on3"}) {
            SoftPointer* sp = makeLun(op, f, leaf);
            // New LUNs are online, so each is taken offline first; otherwise onlineLuns() would
            // have nothing to bring online.
            f->getQuillon()->lun_offline(
                ("/vol/vol1/" + std::string(leaf) + GetParam().tag).c_str());
            sps.push_back(sp);
        }
        // The pattern ends in the leaf and the tag, for example *on2c, so the fault hits the
        // second LUN and leaves its neighbours alone. It is limited to one call.
        const std::string body = "<sim-fault-add><call>lun-online</call><pattern>*on2" +
                                 std::string(GetParam().tag) +
                                 "</pattern><action>fail</action>"
                                 "<errno>" +
                                 std::to_string(c.simErrno) +
                                 "</errno><reason>refused</reason><times>1</times></sim-fault-add>";
        ASSERT_FALSE(started().world.sim(GetParam().address, body).empty());
        // Both failures give the same status; they are told apart by the message and by the state
        // of the LUNs.
        EXPECT_EQ(FileSpecOperation::onlineLuns(&op, sps), CRBL_ERROR_VIZIZ_OFFLINE);
        EXPECT_TRUE(hasMessage(op.errorReports, c.message)) << optest::messages(op.errorReports);
        if (c.message == 1655) {
            EXPECT_NE(op.errorReports.back()->getMessage().find("Failed LUN:"), std::string::npos);
        }
        // The online state is read from the storage system and not from LUN objects, so it shows
        // what was really left there.
        std::list<QuillonLunInfo*> infos;
        ASSERT_EQ(f->lun_list_info("/vol/vol1", false, infos), 0);
        for (QuillonLunInfo* info : infos) {
            const std::string path = info->path;
            if (path == std::string("/vol/vol1/on1") + GetParam().tag) {
                EXPECT_EQ(info->online, c.firstOnline) << c.message;
            }
            if (path == std::string("/vol/vol1/on3") + GetParam().tag) {
                EXPECT_EQ(info->online, c.thirdOnline) << c.message;
            }
        }
        FilerQuillon::freeLunInfoList(infos);
        // The fault is cleared before the clean-up, and the LUNs are dropped before the system is
        // released. The next case then makes the same three paths afresh.
        started().world.clearFaults(GetParam().address);
        SoftPointer::clearList(sps);
        dropLuns(f);
        Filer::release(f);
    }
}

// Against the table of contents at the top of a clone volume: without one every LUN found is
// newer; a LUN made before it was written is not.
TEST_P(Luns, NewerThanTheCloneTableOfContents) {
    Command op(STORAGE_SHOW);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    const std::string toc = "/vol/vol1/.kvx-clonestoc.xml";
    // The file may remain from a run that was cut short, and the first check needs it to be
    // absent. A failure because it is not there is ignored.
    f->getQuillon()->file_delete(toc, false);
    SoftPointer* sp = makeLun(op, f, "toc");
    int status = -1;
    Viziz* lun = Viziz::acquire(&op, status, *sp);
    ASSERT_NE(lun, nullptr);
    bool newer = false;
    ASSERT_EQ(lun->checkForModifiedOrNewer(false, newer), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(newer);
    // Written after the LUN was made, so the LUN now counts as older. The same LUN object is asked
    // again, which shows that the answer is worked out anew on each call.
    ASSERT_EQ(f->getQuillon()->ascii_file_write(toc, "<toc/>", false), 0);
    ASSERT_EQ(lun->checkForModifiedOrNewer(false, newer), 0);
    EXPECT_FALSE(newer);
    // The tear-down gives back LUNs, igroups and the like but not plain files, so the test has to
    // delete this one.
    f->getQuillon()->file_delete(toc, false);
    Viziz::release(lun);
    delete sp;
    dropLuns(f);
    Filer::release(f);
}

// LUN names without a volume are refused at init and ask the storage system nothing.
TEST_P(Luns, NamesWithoutAVolumeAreRefused) {
    Command op(STORAGE_SHOW);
    // The two dialects list LUNs through different calls. Adding both counters gives one number
    // that must stay unchanged on either system.
    const int lists = started().world.calls(GetParam().address, "lun-list-info") +
                      started().world.calls(GetParam().address, "lun-get-iter");
    // Three shapes that lack a volume: a bare name, the prefix alone and a path of a single part.
    // status starts at 0, so a value other than 0 must come from the refusal.
    for (const std::string leaf : {"lunonly", "/vol", "/lun"}) {
        int status = 0;
        Viziz* lun = Viziz::acquire(
            &op, status,
            SoftPointer("Viziz", std::string(GetParam().system) + ":" + leaf, GetParam().system));
        EXPECT_EQ(lun, nullptr) << leaf;
        EXPECT_NE(status, 0) << leaf;
        if (lun != nullptr) Viziz::release(lun);
    }
    EXPECT_EQ(started().world.calls(GetParam().address, "lun-list-info") +
                  started().world.calls(GetParam().address, "lun-get-iter"),
              lists);
}

// The system's name becomes the last part of the test name, as in
// BothDialects/Luns.ConsistencyFlagAndResize/cm1, so a failure shows its dialect. googletest
// accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(BothDialects, Luns, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.system); });

// Three LUNs on two storage systems: the distinct form appends two entries, the other three.
TEST(LunFilers, DistinctAndPerLunForms) {
    // This test uses no fixture, so it does the set-up itself and unloads the configuration at its
    // end.
    STORAGE_WORLD_OR_SKIP();
    ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
    storagetest::forgetCredentials();
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
    Command op(STORAGE_SHOW);
    std::list<SoftPointer*> luns;
    // The LUNs are just named here, not created on the systems. Both system names have three
    // characters, so "fs1:/vol/vol1/a" splits into "fs1" and, past the colon, "/vol/vol1/a".
    for (const char* name : {"fs1:/vol/vol1/a", "fs1:/vol/vol1/b", "cm1:/vol/vol1/c"}) {
        const std::string system = std::string(name).substr(0, 3);
        SoftPointer* fsp = nullptr;
        ASSERT_EQ(Filer::makeCname(&op, system, fsp), 0);
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Viziz::makeCname(&op, *fsp, std::string(name).substr(4), sp), 0);
        delete fsp;
        luns.push_back(sp);
    }
    std::list<SoftPointer*> distinct, perLun;
    // LUNs a and b share fs1, so the distinct list holds fs1 and cm1, while the other list has one
    // entry per LUN with fs1 in it twice.
    ASSERT_EQ(FileSpecOperation::getFilerSpsFromVizizSps(&op, luns, distinct, true), 0);
    ASSERT_EQ(FileSpecOperation::getFilerSpsFromVizizSps(&op, luns, perLun, false), 0);
    EXPECT_EQ(distinct.size(), 2u);
    EXPECT_EQ(perLun.size(), 3u);
    SoftPointer::clearList(luns);  // the appended pointers are the LUN objects'
    config_deinit();
}

}  // namespace
