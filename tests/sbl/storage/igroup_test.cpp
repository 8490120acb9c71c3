// Igroups of simulated storage systems in both dialects: creation with every initiator asked
// for, the search for a host's igroups by base name, removal that spares configured and
// still-mapped igroups, the igroup object's snapshot of the cache and LUN mapping through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Igroup.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

struct Dialect {
    const char* system;
    const char* address;
    const char* tag;  // keeps the names of the two dialects' cases apart
};
const Dialect kDialects[] = {{"fs1", "127.0.0.2", "c"}, {"cm1", "127.0.0.5", "h"}};

bool hasMessage(const ErrorReportList& reports, int number) {
    for (const ErrorReport* r : reports)
        if (r->getMessageNumber() == number) return true;
    return false;
}

class Igroups : public ::testing::TestWithParam<Dialect> {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        char dir[] = "/tmp/kv_igroups_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        local = dir;
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"},
                                               {"igroup-file", local + "/igroup"},
                                               {"portset-file", local + "/portset"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(GetParam().system, "root", "simpw", 0), 0);
        held.start(GetParam().system, GetParam().address);
    }
    void TearDown() override {
        if (!started().error.empty()) return;
        started().world.clearFaults(GetParam().address);
        held.giveBack();
        storagetest::putBackFs1Release();
        unlink((local + "/igroup").c_str());
        unlink((local + "/portset").c_str());
        rmdir(local.c_str());
        config_deinit();
    }
    storagetest::Kept held;

    Filer* filer(Command& op) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Filer::makeCname(&op, GetParam().system, sp), 0)
            << optest::messages(op.errorReports);
        if (sp == nullptr) return nullptr;
        int status = -1;
        Filer* f = Filer::acquire(&op, status, *sp);
        delete sp;
        EXPECT_NE(f, nullptr) << status;
        return f;
    }
    // A name of this test and dialect, in the igroup naming scheme.
    std::string name(const std::string& base, int index = 0) const {
        return base + GetParam().tag + (index > 0 ? "-" + std::to_string(index) : "") + "_KvIg";
    }
    std::string base(const std::string& base) const { return base + GetParam().tag; }

    Igroup* igroup(Command& op, Filer* f, const std::string& igroupName) {
        SoftPointer self(f);
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Igroup::makeCname(&op, self, igroupName, sp), 0);
        int status = -1;
        Igroup* ig = Igroup::acquire(&op, status, *sp);
        delete sp;
        EXPECT_NE(ig, nullptr) << status;
        return ig;
    }

    // A new iSCSI igroup of this test and dialect holding one initiator, and its object.
    Igroup* newIgroup(Command& op, Filer* f, const std::string& base,
                      const std::string& initiator) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(f->createIgroup(name(base), "iscsi", "solaris", {initiator}, sp), 0)
            << optest::messages(op.errorReports);
        if (sp == nullptr) return nullptr;
        delete sp;
        return igroup(op, f, name(base));
    }

    std::string local;
};

// An initiator already in the igroup is tolerated without stopping the others: success means
// the igroup holds every initiator asked for, and the tolerated failure leaves no report.
TEST_P(Igroups, CreateAddsEveryInitiatorEvenPastOnePresentAlready) {
    Command op(STORAGE_CREATE);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    const std::string ig = name("every");
    ASSERT_EQ(f->getQuillon()->igroup_create(ig.c_str(), "iscsi", "solaris"), 0);
    ASSERT_EQ(f->igroup_add(ig, "iqn.2026-01.example:b", true), 0);

    SoftPointer* sp = nullptr;
    // Created again (present already) with the present initiator first.
    ASSERT_EQ(f->createIgroup(
                  ig, "iscsi", "solaris",
                  {"iqn.2026-01.example:b", "iqn.2026-01.example:c", "iqn.2026-01.example:a"}, sp),
              0)
        << optest::messages(op.errorReports);
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    EXPECT_TRUE(f->isIgroupLinked(*sp));

    int status = -1;
    Igroup* obj = Igroup::acquire(&op, status, *sp);
    ASSERT_NE(obj, nullptr) << status;
    EXPECT_TRUE(obj->exists());
    EXPECT_EQ(obj->getTransportType(), 1);
    EXPECT_EQ(obj->getOsType(), "solaris");
    EXPECT_EQ(obj->getInitiators(),
              (std::list<std::string>{"iqn.2026-01.example:a", "iqn.2026-01.example:b",
                                      "iqn.2026-01.example:c"}));
    EXPECT_NE(obj->dump().find("\t\tTransport Type : iSCSI OS Type: solaris\n"), std::string::npos);
    Igroup::release(obj);
    delete sp;
    Filer::release(f);
}

// The igroup vanishing while ports are added: the adapter's report is replaced by 1405.
TEST_P(Igroups, VanishedIgroupDuringCreateGivesItsOwnReport) {
    Command op(STORAGE_CREATE);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    ASSERT_FALSE(
        started()
            .world.fault(GetParam().address, "igroup-add", "fail", 13021, "igroup does not exist")
            .empty());
    SoftPointer* sp = nullptr;
    int status = f->createIgroup(name("gone"), "iscsi", "solaris", {"iqn.2026-01.example:g"}, sp);
    EXPECT_EQ(CRBL_SUBERROR(status), CRBL_ERROR_NOT_FOUND) << status;
    EXPECT_EQ(sp, nullptr);
    ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1405);
    EXPECT_NE(op.errorReports.front()->getMessage().find("while trying to add port "
                                                         "iqn.2026-01.example:g"),
              std::string::npos);
    Filer::release(f);
}

// The host's igroups by base name: the order of the initiators does not matter, another base
// name is not looked at, and an igroup of the other transport stops the search.
TEST_P(Igroups, LookupByBaseNameSortsByPortsAndRefusesTheOtherTransport) {
    Command op(STORAGE_CREATE);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    SoftPointer* sp = nullptr;
    ASSERT_EQ(f->createIgroup(name("look"), "iscsi", "solaris",
                              {"iqn.2026-01.example:y", "iqn.2026-01.example:x"}, sp),
              0);
    delete sp;
    ASSERT_EQ(f->createIgroup(name("look", 1), "iscsi", "solaris", {"iqn.2026-01.example:x"}, sp),
              0);
    delete sp;
    ASSERT_EQ(f->createIgroup(name("other"), "iscsi", "solaris", {"iqn.2026-01.example:x"}, sp), 0);
    delete sp;

    SoftPointerList different;
    SoftPointerList same;
    std::list<std::string> ports = {"iqn.2026-01.example:y", "iqn.2026-01.example:x"};
    ASSERT_EQ(f->lookupIgroupsByBaseName(&op, same, different, base("look"), "iscsi", ports), 0);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same.front()->getName(), std::string(f->getObjectName()) + ":" + name("look"));
    ASSERT_EQ(different.size(), 1u);
    EXPECT_EQ(different.front()->getName(),
              std::string(f->getObjectName()) + ":" + name("look", 1));
    EXPECT_EQ(ports.front(), "iqn.2026-01.example:x");  // sorted in place
    same.clear();
    different.clear();

    ASSERT_EQ(f->lookupIgroupsByBaseName(&op, same, different, base("look"), "fcp", ports), 217010);
    EXPECT_TRUE(same.empty());
    EXPECT_TRUE(different.empty());
    EXPECT_TRUE(hasMessage(op.errorReports, 1624)) << optest::messages(op.errorReports);
    Filer::release(f);
}

// Removal spares the igroup the igroup file names and one that still has LUNs mapped; an
// ordinary one goes, with its link and its object.
TEST_P(Igroups, DestroySparesConfiguredAndMappedIgroups) {
    Command op(STORAGE_DELETE);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    const std::string kept = name("cfg"), mapped = name("busy"), plain = name("plain");
    SoftPointer *keptSp = nullptr, *mappedSp = nullptr, *plainSp = nullptr;
    ASSERT_EQ(f->createIgroup(kept, "iscsi", "solaris", {"iqn.2026-01.example:k"}, keptSp), 0);
    ASSERT_EQ(f->createIgroup(mapped, "iscsi", "solaris", {"iqn.2026-01.example:m"}, mappedSp), 0);
    ASSERT_EQ(f->createIgroup(plain, "iscsi", "solaris", {"iqn.2026-01.example:p"}, plainSp), 0);
    const std::string lunPath = std::string("/vol/vol1/busy") + GetParam().tag;
    ASSERT_EQ(f->getQuillon()->lun_create_by_size(lunPath, 8u << 20, false, "solaris"), 0);
    int32_t lunId = -1;
    ASSERT_EQ(f->getQuillon()->lun_map(lunPath.c_str(), mapped.c_str(), lunId), 0);
    {
        std::ofstream file(local + "/igroup");
        file << "zz-other\tnot-this\n" << f->getOwnSystemName() << "\t" << kept << "\n";
    }
    const int destroysBefore = started().world.calls(GetParam().address, "igroup-destroy");

    EXPECT_EQ(f->destroyIgroup(*keptSp), 0);
    EXPECT_EQ(started().world.calls(GetParam().address, "igroup-destroy"), destroysBefore);
    EXPECT_EQ(f->destroyIgroup(*mappedSp), 0);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    EXPECT_EQ(f->destroyIgroup(*plainSp), 0) << optest::messages(op.errorReports);

    ASSERT_EQ(f->refreshIgroups(), 0);
    EXPECT_TRUE(f->isIgroupLinked(*keptSp));
    EXPECT_TRUE(f->isIgroupLinked(*mappedSp));
    EXPECT_FALSE(f->isIgroupLinked(*plainSp));
    int status = -1;
    Igroup* gone = Igroup::acquire(&op, status, *plainSp);
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->exists());
    Igroup::release(gone);

    // One that another party removed already: its own report, in place of the adapter's.
    op.clearErrorReports();
    SoftPointer self(f);
    SoftPointer* vanished = nullptr;
    ASSERT_EQ(Igroup::makeCname(&op, self, name("vanished"), vanished), 0);
    EXPECT_EQ(CRBL_SUBERROR(f->destroyIgroup(*vanished)), CRBL_ERROR_NOT_FOUND);
    ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1409);
    delete vanished;

    f->getQuillon()->lun_unmap(lunPath.c_str(), mapped.c_str());
    f->getQuillon()->lun_destroy(lunPath, true);
    delete keptSp;
    delete mappedSp;
    delete plainSp;
    Filer::release(f);
}

// A LUN mapped through the igroup is what the host's initiator sees; unmapping one that is
// not mapped there is refused with the igroup's report.
TEST_P(Igroups, MapThroughIgroupShowsInInitiatorView) {
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    const std::string initiator = std::string("iqn.2026-01.example:view") + GetParam().tag;
    SoftPointer* sp = nullptr;
    ASSERT_EQ(f->createIgroup(name("view"), "iscsi", "solaris", {initiator}, sp), 0);
    const std::string lunPath = std::string("/vol/vol1/view") + GetParam().tag;
    ASSERT_EQ(f->getQuillon()->lun_create_by_size(lunPath, 8u << 20, false, "solaris"), 0);
    SoftPointer lun("Viziz", std::string(f->getObjectName()) + ":" + lunPath, GetParam().system);

    int status = -1;
    Igroup* ig = Igroup::acquire(&op, status, *sp);
    ASSERT_NE(ig, nullptr) << status;
    int32_t lunId = -1;
    EXPECT_FALSE(ig->mapsViziz(lun, lunId));
    EXPECT_EQ(ig->unmapViziz(lun), CRBL_ERROR_LUN_NOT_MAPPED_LOCAL);
    EXPECT_TRUE(hasMessage(op.errorReports, 2201));
    op.clearErrorReports();

    ASSERT_EQ(ig->mapViziz(lun), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(ig->mapsViziz(lun, lunId));
    EXPECT_GE(lunId, 0);
    std::string view =
        started().world.sim(GetParam().address, "<sim-initiator-view><initiator>" + initiator +
                                                    "</initiator></sim-initiator-view>");
    EXPECT_NE(view.find(lunPath), std::string::npos) << view;

    EXPECT_EQ(ig->unmapViziz(lun), 0) << optest::messages(op.errorReports);
    view = started().world.sim(GetParam().address, "<sim-initiator-view><initiator>" + initiator +
                                                       "</initiator></sim-initiator-view>");
    EXPECT_EQ(view.find(lunPath), std::string::npos) << view;
    Igroup::release(ig);
    f->getQuillon()->lun_destroy(lunPath, true);
    delete sp;
    Filer::release(f);
}

// A read of the igroup list that failed is no answer: the lookup of the host's igroups and a
// new igroup object read the list again, so the host's igroup is found with its ports (not
// taken for missing or portless, which would have another igroup made); when the read fails
// again the caller gets that failure with the read's report.
TEST_P(Igroups, AnUnreadIgroupListIsReadAgainOrItsFailureIsTheCallers) {
    const std::string listCall = GetParam().tag == std::string("c") ? "igroup-list-info"
                                                                    : "igroup-get-iter";
    Command op(STORAGE_CREATE);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    SoftPointer* sp = nullptr;
    const std::string port = "iqn.2026-01.example:unread";
    ASSERT_EQ(f->createIgroup(name("unread"), "iscsi", "solaris", {port}, sp), 0)
        << optest::messages(op.errorReports);
    delete sp;
    auto failReads = [&](int times) {
        ASSERT_FALSE(started()
                         .world.fault(GetParam().address, listCall, "fail", 13114, "list lost",
                                      times)
                         .empty());
        EXPECT_NE(f->refreshIgroups(), 0);
        op.clearErrorReports();
    };

    failReads(1);
    SoftPointerList different;
    SoftPointerList same;
    std::list<std::string> ports = {port};
    EXPECT_EQ(f->lookupIgroupsByBaseName(&op, same, different, base("unread"), "iscsi", ports), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(same.size(), 1u);
    EXPECT_TRUE(different.empty());
    same.clear();
    different.clear();

    failReads(1);
    Igroup* ig = igroup(op, f, name("unread"));
    ASSERT_NE(ig, nullptr);
    EXPECT_TRUE(ig->exists());
    EXPECT_EQ(ig->getInitiators(), std::list<std::string>{port});
    Igroup::release(ig);

    failReads(2);
    EXPECT_NE(f->lookupIgroupsByBaseName(&op, same, different, base("unread"), "iscsi", ports), 0);
    EXPECT_TRUE(same.empty());
    EXPECT_TRUE(different.empty());
    EXPECT_NE(optest::messages(op.errorReports).find("list lost"), std::string::npos)
        << optest::messages(op.errorReports);

    failReads(2);
    SoftPointer self(f);
    ASSERT_EQ(Igroup::makeCname(&op, self, name("unread", 1), sp), 0);
    int status = 0;
    EXPECT_EQ(Igroup::acquire(&op, status, *sp), nullptr);
    EXPECT_NE(status, 0);
    delete sp;
    Filer::release(f);
}

// Canonical names that do not split into system and igroup fail init and change nothing.
TEST_P(Igroups, UnsplittableNamesFailInit) {
    Command op(STORAGE_CREATE);
    for (std::string objName : {std::string("noColon"), std::string(GetParam().system) + ":",
                                std::string(":igroupOnly")}) {
        int status = -1;
        Igroup* ig =
            Igroup::acquire(&op, status, SoftPointer("Igroup", objName, GetParam().system));
        EXPECT_EQ(ig, nullptr) << objName;
        EXPECT_EQ(status, 221259) << objName;
        if (ig != nullptr) Igroup::release(ig);
    }
}

// ALUA is left alone in cluster mode; in classic mode a flag that is not set needs no reset.
TEST_P(Igroups, AluaOnlyTouchedWhereTheModeHasIt) {
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    Igroup* ig = newIgroup(op, f, "alua", "iqn.2026-01.example:al");
    ASSERT_NE(ig, nullptr);
    const int before = started().world.calls(GetParam().address, "igroup-set-attribute");
    EXPECT_EQ(ig->disable_igroup_alua(), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(started().world.calls(GetParam().address, "igroup-set-attribute"), before);
    if (std::string(GetParam().system) == "cm1") {
        EXPECT_EQ(ig->enable_igroup_alua(), 0);
    }
    Igroup::release(ig);
    Filer::release(f);
}

// The cases of a classic system's releases, which a holmrack does not have.
class ClassicIgroups : public Igroups {};

// A classic release below 7.2 has no ALUA: turning it off is nothing to do (no report, no
// call), so LUNs still map there; turning it on is refused with its report.
TEST_P(ClassicIgroups, ReleaseWithoutAluaNeedsNoDisableButRefusesEnable) {
    started().world.sim(GetParam().address,
                        "<sim-system-set><release>Cadmos Release 7.1: Mon Jan 12 10:00:00 PST "
                        "2026</release></sim-system-set>");
    SblDataBank::removeAll();
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    Igroup* ig = newIgroup(op, f, "old", "iqn.2026-01.example:old");
    ASSERT_NE(ig, nullptr);
    const int before = started().world.calls(GetParam().address, "igroup-set-attribute");
    EXPECT_EQ(ig->disable_igroup_alua(), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    EXPECT_NE(ig->enable_igroup_alua(), 0);
    EXPECT_TRUE(hasMessage(op.errorReports, 2807)) << optest::messages(op.errorReports);
    EXPECT_EQ(started().world.calls(GetParam().address, "igroup-set-attribute"), before);
    Igroup::release(ig);
    Filer::release(f);
}

INSTANTIATE_TEST_SUITE_P(BothDialects, Igroups, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.system); });
INSTANTIATE_TEST_SUITE_P(Classic, ClassicIgroups, ::testing::Values(kDialects[0]),
                         [](const auto& info) { return std::string(info.param.system); });

// The igroup and portset files: the first line of the storage system names it; a missing
// file or line leaves the name alone and is no error.
TEST(ConfiguredNames, IgroupAndPortsetFiles) {
    STORAGE_WORLD_OR_SKIP();
    char dir[] = "/tmp/kv_cfgnames_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string igroupFile = std::string(dir) + "/igroup";
    const std::string portsetFile = std::string(dir) + "/portset";
    ASSERT_TRUE(
        started().world.configure({{"igroup-file", igroupFile}, {"portset-file", portsetFile}}));
    struct Case {
        const char* what;
        const char* content;  // null: no file
        const char* system;
        std::string expected;
    };
    const Case cases[] = {
        {"no file", nullptr, "fs1", "kept"},
        {"no line", "fs2\tig2\n", "fs1", "kept"},
        {"exact name only", "fs10\tig10\nfs1\tig1\nfs1\tlater\n", "fs1", "ig1"},
        {"last line without line feed", "fs2\tig2\nfs1\tig1", "fs1", "ig1"},
    };
    for (const Case& c : cases) {
        for (const std::string& file : {igroupFile, portsetFile}) {
            unlink(file.c_str());
            if (c.content != nullptr) std::ofstream(file) << c.content;
        }
        Command op(STORAGE_CREATE);
        std::string igroup = "kept", portset = "kept";
        EXPECT_EQ(op.getConfiguredIgroup(c.system, igroup), 0) << c.what;
        EXPECT_EQ(op.getConfiguredPortset(c.system, portset), 0) << c.what;
        EXPECT_EQ(igroup, c.expected) << c.what;
        EXPECT_EQ(portset, c.expected) << c.what;
    }
    unlink(igroupFile.c_str());
    unlink(portsetFile.c_str());
    rmdir(dir);
    config_deinit();
}

}  // namespace
