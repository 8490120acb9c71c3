// What the snapshot commands print about their work and hand to the web service: the lines of
// host entities and storage objects (host doubles for the volume manager and the OS, LUNs and
// directories on storage-sim), the stop at the first failure with its report kept as a warning,
// the error reports snap show prints by name, and the copy of the snapshot-list records into
// the type-48 response.
#include <gtest/gtest.h>
#include <stdsoap2.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

// Volumes "/dev/md/<group>/dsk/<volume>"; groups are named as given. A group in refused cannot
// be named (its acquire fails); a volume in lostShortNames is named once (its acquire) and
// then no more.
class ReportVm : public hvtest::FakeVm {
  public:
    int getLongDiskGroupName(const std::string& dg, std::string& out) override {
        out = dg;
        return 0;
    }
    int getShortDiskGroupName(const std::string& dg, std::string& out) override {
        if (refused.count(dg) != 0) return CRBL_ERROR_INVALID_NAME;
        out = dg;
        return 0;
    }
    int getDiskGroupDisks(const std::string&, StringList& disks, std::string&) override {
        disks.clear();
        return 0;
    }
    int getShortHostVolName(const std::string& path, std::string& dg, std::string& hv) override {
        if (lostShortNames.count(path) != 0 && ++named[path] > 1) return CRBL_ERROR_NOT_FOUND;
        return FakeVm::getShortHostVolName(path, dg, hv);
    }
    std::set<std::string> refused;
    std::set<std::string> lostShortNames;
    std::map<std::string, int> named;
};

// Paths resolve through links; one in unresolvable does not.
class ReportOs : public hvtest::FakeOs {
  public:
    int canonicalizePath(const std::string& path, std::string& absolute,
                         std::string& error) override {
        if (unresolvable.count(path) != 0) {
            error = "no such file or directory";
            return CRBL_ERROR_NOT_FOUND;
        }
        auto link = links.find(path);
        absolute = link != links.end() ? link->second : path;
        return 0;
    }
    std::map<std::string, std::string> links;
    std::set<std::string> unresolvable;
};

// The command object, ended without the command's own end (no recovery-log record).
class ReportCommand : public SnapOperation {
  public:
    explicit ReportCommand(int type) : SnapOperation(type) {}
    ~ReportCommand() override {
        FileSpecOperation::deinit();
        clearErrorReports();
        clearWarningReports();
    }
};

std::vector<int> numbers(const ErrorReportList& reports) {
    std::vector<int> out;
    for (const ErrorReport* r : reports) out.push_back(r->getMessageNumber());
    return out;
}

class ReportTest : public ::testing::Test {
  public:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        vm = doubles.reg<VmAssistant, ReportVm>();
        os = doubles.reg<OsAssistant, ReportOs>();
        doubles.reg<FsAssistant, hvtest::UfsFlavour>();
        savedSoftlinks = g_processSoftlinks;
        g_processSoftlinks = 0;
        start(SNAP_CREATE);
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        releaseHeld();
        onSystem([&](FilerQuillon* q) {
            for (const std::string& path : lunPaths) q->lun_destroy(path, true);
        });
        op.reset();
        job.reset();
        g_processSoftlinks = savedSoftlinks;
        SblDataBank::removeAll();
        config_deinit();
    }

    // A fresh command of the type, its output going to a job of its own.
    void start(int type) {
        releaseHeld();
        op.reset();
        job = std::make_unique<optest::TestJob>("root", type);
        op = std::make_unique<ReportCommand>(type);
        record = {};
        ASSERT_EQ(op->initCommand(&record), 0);
        op->setJob(job->job);
    }
    void releaseHeld() {
        for (FileSystem* fs : fileSystems) FileSystem::release(fs);
        for (DiskGroup* dg : groups) DiskGroup::release(dg);
        for (Viziz* lun : luns) Viziz::release(lun);
        fileSystems.clear();
        groups.clear();
        luns.clear();
    }

    template <class F>
    void onSystem(F body) {
        int status = 0;
        Filer* f = Filer::acquire(op.get(), status, SoftPointer("Filer", "sys1", "sys1"));
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }

    // A mounted file system on a LUN (known to lie on storage, not on a volume manager).
    SoftPointer fileSystem(const std::string& mntPoint) {
        int status = -1;
        FileSystem* fs =
            FileSystem::acquire(op.get(), status, SoftPointer("FileSystem", mntPoint, ""));
        EXPECT_NE(fs, nullptr) << mntPoint << " " << status;
        if (fs != nullptr) {
            const SoftPointer dir("FilerDirectory", "sys1:/vol/vol1", "sys1");
            fs->setFilerDirSoftPtr(&dir);
            fileSystems.push_back(fs);
        }
        return SoftPointer("FileSystem", mntPoint, "");
    }
    // A disk group of the volume manager with its volumes ("d10=/mnt/data": volume d10 with a
    // file system mounted there; "d20": none), as the command translated it.
    SoftPointer diskGroup(const std::string& name, const std::vector<std::string>& volumes) {
        vm->volumes[name];
        int status = -1;
        DiskGroup* dg =
            DiskGroup::acquire(op.get(), status, SoftPointer("DiskGroup", name, "solarissvm"));
        EXPECT_NE(dg, nullptr) << name << " " << status;
        if (dg != nullptr) {
            for (const std::string& v : volumes) {
                const size_t eq = v.find('=');
                const std::string leaf = v.substr(0, eq);
                const std::string path = "/dev/md/" + name + "/dsk/" + leaf;
                vm->volumes[name][leaf] = HOSTVOL_AVAIL;
                if (eq != std::string::npos) os->mounts[path] = v.substr(eq + 1);
                dg->addHostVolumeSoftPtr(new SoftPointer("HostVolume", path, "solarissvm"));
            }
            dg->m_translated = true;
            groups.push_back(dg);
        }
        return SoftPointer("DiskGroup", name, "solarissvm");
    }
    // A LUN made on sys1's vol1; named: the command typed its name.
    SoftPointer lun(const std::string& name, bool named) {
        const std::string path = "/vol/vol1/" + name;
        onSystem([&](FilerQuillon* q) {
            ASSERT_EQ(q->lun_create_by_size(path, 8u << 20, false, "solaris"), 0) << path;
        });
        lunPaths.push_back(path);
        SoftPointer sp("Viziz", "sys1:" + path, "sys1");
        int status = 0;
        Viziz* v = Viziz::acquire(op.get(), status, sp);
        EXPECT_NE(v, nullptr) << path << " " << status;
        if (v != nullptr) {
            if (named) v->m_givenName = path;
            luns.push_back(v);
        }
        return sp;
    }

    int print(const std::vector<SoftPointer>& hosts, const std::vector<SoftPointer>& storage) {
        std::list<SoftPointer*> h, s;
        for (const SoftPointer& sp : hosts) h.push_back(new SoftPointer(sp));
        for (const SoftPointer& sp : storage) s.push_back(new SoftPointer(sp));
        const int status = op->printSnappedEntities(h, s);
        SoftPointer::clearList(h);
        SoftPointer::clearList(s);
        return status;
    }

    assttest::Doubles doubles;
    ReportVm* vm = nullptr;
    ReportOs* os = nullptr;
    std::unique_ptr<optest::TestJob> job;
    std::unique_ptr<ReportCommand> op;
    command_info record{};
    std::vector<FileSystem*> fileSystems;
    std::vector<DiskGroup*> groups;
    std::vector<Viziz*> luns;
    std::vector<std::string> lunPaths;
    int savedSoftlinks = 0;
};

// Each kind of entity and storage object prints its own line or block, host entities first.
TEST_F(ReportTest, PrintsEachEntityAndStorageObjectInOrder) {
    struct Case {
        const char* what;
        std::function<std::vector<SoftPointer>(ReportTest&)> hosts, storage;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"file system on a LUN",
         [](ReportTest& t) { return std::vector{t.fileSystem("/mnt/acct")}; },
         [](ReportTest&) { return std::vector<SoftPointer>{}; }, "\tfile system: /mnt/acct\n"},
        {"disk group with volumes",
         [](ReportTest& t) {
             return std::vector{t.diskGroup("dg1", {"d10=/mnt/data", "d20"})};
         },
         [](ReportTest&) { return std::vector<SoftPointer>{}; },
         "\tdisk group dg1 containing host volumes\n\t\td10 (filesystem: /mnt/data)\n\t\td20\n"},
        {"disk group without volumes",
         [](ReportTest& t) { return std::vector{t.diskGroup("dg2", {})}; },
         [](ReportTest&) { return std::vector<SoftPointer>{}; }, "\tdisk group dg2\n"},
        {"named LUN, LUN reached through a host entity, qtree, volume",
         [](ReportTest&) { return std::vector<SoftPointer>{}; },
         [](ReportTest& t) {
             return std::vector{t.lun("rpt_named", true), t.lun("rpt_below", false),
                                SoftPointer("FilerDirectory", "sys1:/vol/vol1/qt1", "sys1"),
                                SoftPointer("FilerVolume", "sys1:/vol/vol2", "sys1")};
         },
         "\traw LUN: sys1:/vol/vol1/rpt_named\n\tfiler directory: sys1:/vol/vol1/qt1\n"
         "\tfiler directory: sys1:/vol/vol2\n"},
        {"disk group and a LUN (the listing of a mixed create)",
         [](ReportTest& t) {
             return std::vector{t.diskGroup("dg5", {"hv1=/mnt/data", "hv2"})};
         },
         [](ReportTest& t) { return std::vector{t.lun("rpt_lun1", true)}; },
         "\tdisk group dg5 containing host volumes\n\t\thv1 (filesystem: /mnt/data)\n\t\thv2\n"
         "\traw LUN: sys1:/vol/vol1/rpt_lun1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(SNAP_CREATE);
        const std::vector<SoftPointer> hosts = c.hosts(*this), storage = c.storage(*this);
        EXPECT_EQ(print(hosts, storage), 0);
        EXPECT_EQ(job->output(), c.lines);
        EXPECT_TRUE(op->getErrorReports().empty());
        EXPECT_TRUE(op->getWarningReports().empty());
    }
}

// Host volumes the volume manager cannot name are left out of their group's block; the report
// of the one that could not even be acquired stays with the user as a warning only.
TEST_F(ReportTest, HostVolumesWithoutShortNamesAreLeftOut) {
    vm->lostShortNames.insert("/dev/md/dg3/dsk/lost");
    const SoftPointer dg = diskGroup("dg3", {"lost", "kept=/mnt/kept"});
    {
        DiskGroup* held = groups.back();
        // A volume whose name lies outside the manager's names: its acquire fails.
        held->addHostVolumeSoftPtr(new SoftPointer("HostVolume", "/dev/other/x", "solarissvm"));
    }
    EXPECT_EQ(print({dg}, {}), 0);
    EXPECT_EQ(job->output(),
              "\tdisk group dg3 containing host volumes\n\t\tkept (filesystem: /mnt/kept)\n");
    EXPECT_TRUE(op->getErrorReports().empty());
    EXPECT_FALSE(op->getWarningReports().empty());

    // With none of its volumes printable the group prints as one without volumes.
    start(SNAP_CREATE);
    vm->lostShortNames.insert("/dev/md/dg4/dsk/gone");
    const SoftPointer dg4 = diskGroup("dg4", {"gone"});
    EXPECT_EQ(print({dg4}, {}), 0);
    EXPECT_EQ(job->output(), "\tdisk group dg4\n");
}

// A restore that keeps symbolic links shows a file system by the name the command gave; every
// other command shows the resolved absolute path.
TEST_F(ReportTest, PathShownFollowsTheRestoreLinkSetting) {
    struct Case {
        int type;
        int processSoftlinks;
        const char* shown;
    };
    for (const Case& c : {Case{SNAP_RESTORE, 1, "/mnt/link"}, Case{SNAP_RESTORE, 0, "/mnt/acct"},
                          Case{SNAP_CREATE, 1, "/mnt/acct"}, Case{SNAP_CONNECT, 0, "/mnt/acct"}}) {
        SCOPED_TRACE(std::to_string(c.type) + " softlinks " + std::to_string(c.processSoftlinks));
        g_processSoftlinks = c.processSoftlinks;
        start(c.type);
        os->links["/mnt/link"] = "/mnt/acct";
        const SoftPointer fs = fileSystem("/mnt/link");
        EXPECT_EQ(print({fs}, {}), 0);
        EXPECT_EQ(job->output(), std::string("\tfile system: ") + c.shown + "\n");
    }
}

// A path that cannot be resolved ends the printing with 127: what was printed stays, nothing
// after it is printed, and its report 1898 reaches the user as a warning while the command's
// earlier errors stay errors.
TEST_F(ReportTest, UnresolvablePathStopsWithAWarningNotAFailure) {
    op->reportError("SnapOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1603,
                    "earlier failure\n");
    os->unresolvable.insert("/mnt/bad");
    const SoftPointer first = fileSystem("/mnt/first"), bad = fileSystem("/mnt/bad"),
                      after = fileSystem("/mnt/after");
    const SoftPointer named = lun("rpt_after", true);
    EXPECT_EQ(print({first, bad, after}, {named}), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(job->output(), "\tfile system: /mnt/first\n");
    EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{1603});
    const ErrorReportList warnings = op->getWarningReports();
    ASSERT_EQ(numbers(warnings), std::vector<int>{1898});
    EXPECT_EQ(warnings.front()->getMessage(),
              "Error getting absolute path for file system /mnt/bad: no such file or directory");
    EXPECT_EQ(warnings.front()->getCode(), CRBL_ERROR_NOT_FOUND);
}

// An entity that cannot be had ends the printing with its status before anything after it.
TEST_F(ReportTest, EntityThatCannotBeHadStopsThePrinting) {
    vm->refused.insert("dgbad");
    struct Case {
        const char* what;
        std::function<SoftPointer(ReportTest&)> failing;
    };
    for (const Case& c :
         {Case{"group the volume manager cannot name",
               [](ReportTest&) { return SoftPointer("DiskGroup", "dgbad", "solarissvm"); }},
          Case{"group that no longer exists",
               [](ReportTest&) { return SoftPointer("DiskGroup", "dggone", "solarissvm"); }}}) {
        SCOPED_TRACE(c.what);
        start(SNAP_CREATE);
        const SoftPointer fs = fileSystem("/mnt/acct"), failing = c.failing(*this);
        const SoftPointer named = lun("rpt_stop", true);
        EXPECT_NE(print({fs, failing}, {named}), 0);
        EXPECT_EQ(job->output(), "\tfile system: /mnt/acct\n");
        EXPECT_TRUE(op->getErrorReports().empty());
        onSystem([&](FilerQuillon* q) { q->lun_destroy("/vol/vol1/rpt_stop", true); });
        lunPaths.pop_back();
    }
}

// Snap show's closing reports: for each name the first report of the class, printed with its
// severity's type and taken out; other classes, warnings and names without a report stay.
TEST_F(ReportTest, FindsPrintsAndTakesOutReportsByName) {
    struct Case {
        int severity;
        const char* type;
    };
    for (const Case& c :
         {Case{CRBL_FATALERROR_LEVEL, "Error"}, Case{CRBL_ADMINERROR_LEVEL, "Error"},
          Case{CRBL_COMMANDERROR_LEVEL, "Error"}, Case{CRBL_INFO_LEVEL, "Info"},
          Case{CRBL_VERBOSE_LEVEL, "Verbose"}}) {
        SCOPED_TRACE(c.type);
        start(SNAP_SHOW);
        op->reportError("sys1:/vol/none", "FilerVolume", CRBL_ERROR_NOT_FOUND, c.severity, 1603,
                        "volume sys1:/vol/none does not exist\n");
        op->reportError("sys1:/vol/none", "Filer", CRBL_ERROR_NOT_FOUND, c.severity, 1600,
                        "other class\n");
        op->reportError("sys1:/vol/late", "FilerVolume", CRBL_ERROR_NOT_FOUND, c.severity, 1603,
                        "not asked for\n");
        op->reportError("sys1:/vol/warned", "FilerVolume", 0, CRBL_WARNING_LEVEL, 1700,
                        "a warning\n");
        EXPECT_EQ(
            op->findAndPrintErrorReports("FilerVolume", {"sys1:/vol/none", "sys1:/vol/missing",
                                                         "sys1:/vol/none", "sys1:/vol/warned"}),
            0);
        EXPECT_EQ(job->output(), std::string("sys1:/vol/none -- ") + c.type +
                                     ": volume sys1:/vol/none does not exist\n");
        EXPECT_FALSE(op->findErrorReport("FilerVolume", "sys1:/vol/none"));
        EXPECT_TRUE(op->findErrorReport("Filer", "sys1:/vol/none"));
        EXPECT_TRUE(op->findErrorReport("FilerVolume", "sys1:/vol/late"));
        EXPECT_EQ(numbers(op->getWarningReports()), std::vector<int>{1700});
    }
}

// ----- the type-48 response --------------------------------------------------------------

// A collected record as Snapshot::show makes it, in soap's memory.
KVCommon__KVStorageSnapshot* collected(struct soap* soap, const char* snap,
                                       const std::vector<std::pair<int, const char*>>& resources,
                                       const char* message) {
    auto* r = soap_new_KVCommon__KVStorageSnapshot(soap);
    r->SnapshotLocator = soap_new_KVCommon__SnapshotLocator(soap);
    r->SnapshotLocator->SnapshotName = soap_strdup(soap, snap);
    r->SnapshotLocator->StorageSystemName = soap_strdup(soap, "sys1");
    r->SnapshotLocator->StorageVolumeName = soap_strdup(soap, "vol1");
    r->SnapshotLocator->StorageResource = soap_new_KVCommon__KVStorageResource(soap);
    if (!resources.empty()) {
        r->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
        for (const auto& [type, name] : resources) {
            auto* res = soap_new_KVCommon__KVStorageResource(soap);
            res->ResourceType = type;
            res->ResourceName = soap_strdup(soap, name);
            r->StorageResources->KVStorageResource.push_back(res);
        }
    }
    if (message != nullptr) {
        r->Message = soap_new_KVCommon__KVMessage(soap);
        r->Message->severity = static_cast<int*>(soap_malloc(soap, sizeof(int)));
        *r->Message->severity = 5;
        r->Message->returnCode = 7;
        r->Message->text = soap_strdup(soap, message);
    }
    return r;
}

struct Shape {
    std::string snap, system, volume;
    bool secondNameSet;
    std::vector<std::pair<int, std::string>> resources;
    bool hasResources, hasMessage;
    int severity, returnCode;
    std::string text;
    bool operator==(const Shape&) const = default;
};

Shape shapeOf(const KVCommon__KVStorageSnapshot* r) {
    Shape s{};
    s.snap = r->SnapshotLocator->SnapshotName;
    s.system = r->SnapshotLocator->StorageSystemName;
    s.volume = r->SnapshotLocator->StorageVolumeName;
    s.secondNameSet = r->SnapshotLocator->StorageResource != nullptr;
    s.hasResources = r->StorageResources != nullptr;
    if (s.hasResources)
        for (const KVCommon__KVStorageResource* res : r->StorageResources->KVStorageResource)
            s.resources.emplace_back(res->ResourceType, res->ResourceName);
    s.hasMessage = r->Message != nullptr;
    if (s.hasMessage) {
        s.severity = r->Message->severity ? *r->Message->severity : -1;
        s.returnCode = r->Message->returnCode;
        s.text = r->Message->text ? r->Message->text : "(null)";
    }
    return s;
}

// The response gets deep copies of the records (the locator's second name left unset), in the
// request's memory; a later call replaces the list; a record without resources and message
// yields one with its locator only.
TEST_F(ReportTest, SnapshotListResponseHoldsCopiesOfTheRecords) {
    start(KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO);
    struct soap* soap = job->soap;
    std::vector<KVCommon__KVStorageSnapshot*> records = {
        collected(soap, "snap1", {{4, "dg1"}, {6, "/mnt/data"}}, "no table of contents"), nullptr,
        collected(soap, "snap2", {}, nullptr)};
    auto* response = soap_new__KVDiscovery__KVDiscoverySnapshotListInfoResponse(soap);
    ASSERT_EQ(op->updateKvSnapListResult(response, records), 0);
    ASSERT_NE(response->Snapshots, nullptr);
    const auto& got = response->Snapshots->KVStorageSnapshot;
    ASSERT_EQ(got.size(), 2u);
    const Shape first{"snap1", "sys1", "vol1", false, {{4, "dg1"}, {6, "/mnt/data"}},
                      true,    true,   5,      7,     "no table of contents"};
    const Shape second{"snap2", "sys1", "vol1", false, {}, false, false, 0, 0, ""};
    EXPECT_EQ(shapeOf(got[0]), first);
    EXPECT_EQ(shapeOf(got[1]), second);
    // Copies: changing what snap show collected changes nothing in the response.
    EXPECT_NE(got[0], records[0]);
    records[0]->SnapshotLocator->SnapshotName[0] = 'X';
    records[0]->StorageResources->KVStorageResource[0]->ResourceName[0] = 'X';
    EXPECT_EQ(shapeOf(got[0]), first);

    std::vector<KVCommon__KVStorageSnapshot*> later = {records[2]};
    ASSERT_EQ(op->updateKvSnapListResult(response, later), 0);
    ASSERT_EQ(response->Snapshots->KVStorageSnapshot.size(), 1u);
    EXPECT_EQ(shapeOf(response->Snapshots->KVStorageSnapshot[0]), second);

    EXPECT_EQ(op->updateKvSnapListResult(nullptr, later), 0);
    EXPECT_TRUE(op->getErrorReports().empty());
}

// Without a request the copies are made on the heap and freed with the list.
TEST_F(ReportTest, SnapshotListCopiesOnTheHeapWithoutARequest) {
    struct soap* soap = job->soap;
    const std::vector<KVCommon__KVStorageSnapshot*> records = {
        collected(soap, "snap1", {{12, "sys1:/vol/vol1/lun1"}}, "text"),
        collected(soap, "snap2", {}, nullptr)};
    KVCommon__ArrayOfKVStorageSnapshot* list = SnapOperation::makeKvSnapList(nullptr, records);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->KVStorageSnapshot.size(), 2u);
    EXPECT_EQ(list->KVStorageSnapshot[0]->soap, nullptr);
    EXPECT_EQ(shapeOf(list->KVStorageSnapshot[0]), (Shape{"snap1",
                                                          "sys1",
                                                          "vol1",
                                                          false,
                                                          {{12, "sys1:/vol/vol1/lun1"}},
                                                          true,
                                                          true,
                                                          5,
                                                          7,
                                                          "text"}));
    EXPECT_EQ(shapeOf(list->KVStorageSnapshot[1]),
              (Shape{"snap2", "sys1", "vol1", false, {}, false, false, 0, 0, ""}));
    SnapOperation::freeKvSnapList(list);
    SnapOperation::freeKvSnapList(nullptr);
}

}  // namespace
