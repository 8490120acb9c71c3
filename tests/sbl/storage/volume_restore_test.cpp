// Single-file snapshot restores against simulated systems: files, links and LUNs brought back
// from a snapshot, the polling until the storage system says a restore ended, the wait for a
// free restore slot, directory walks (and where a failing entry stops them), the snapshot
// listings, partial restores, the LUN cache after a restore, and the volume's replication and
// backup relationships. Test data is laid straight into the simulator's state directory (owner,
// group and mode included); what the product restored is read back from there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

namespace fs = std::filesystem;
using storagetest::Command;
using storagetest::started;

// The registry keeps storage objects (and their listings) between operations; each step of a
// test starts from what the storage system holds now.
struct Phase : Command {
    // The comma operator runs SblDataBank::removeAll() before the Command base is built, so the
    // registry is already empty when the operation acquires its first object. Objects acquired
    // under an earlier Phase therefore have to be released before the next one is constructed,
    // which includes the Phases hidden in snapshot(), makeQtree(), makeLun() and giveBack().
    explicit Phase(int type) : Command((SblDataBank::removeAll(), type)) {}
};

// One simulated system as a test parameter. The system name goes into object names, the
// credentials and the state directory path, while the address picks the simulator for faults, call
// counts and dumps; the two must belong together. The cluster flag decides which directory listing
// call a fault has to name.
struct Dialect {
    const char* system;
    const char* address;
    bool cluster;
};
const Dialect kFs1{"fs1", "127.0.0.2", false};
const Dialect kCm1{"cm1", "127.0.0.5", true};
const Dialect kFs72{"fs72", "127.0.0.14", false};

// A file that is absent or cannot be opened yields an empty string, not an error, so a comparison
// with expected text fails with a readable difference.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parent directories and replaces the whole content. The temporary stream is
// closed at the end of the statement, so the text is in the file before the next storage request
// is sent.
void spill(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Fixture shared by the restore tests. A typical case lays data with spill() or makeLun(), takes a
// snapshot(), changes the live data, then opens a Phase and restores through acquire() or
// volume(). Results are read back from the state directory, and sent() shows which storage calls
// were made on the way.
class Restore : public ::testing::TestWithParam<Dialect> {
  protected:
    // The order matters: the temporary directory must exist before its path is configured as the
    // place of the recovery log, and the old credentials are dropped before this system's are
    // stored. A failing ASSERT leaves SetUp early, but gtest still calls TearDown.
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        dir = credtest::makeTempDir("/tmp");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(started().world.configure(
            {{"storage-api-attempts", "1"}, {"recovery-log-file", dir + "/recovery.log"}}));
        // Closed after the new path is configured, so that later records go to this case's own
        // recovery.log and not to a log still open from before.
        CrblCloseLogs();
        // No waits of whole seconds in a test: the waits are counted instead.
        g_processSoftlinks = 0;
        // These globals outlive a case, so they are assigned anew for each one. Cases that vary
        // the polling overwrite g_RestoreLunNumRetries and g_QuillonNumRetries themselves.
        g_RestoreLunNumRetries = 1;
        g_RestoreLunRetrySleep = 0;
        g_PeltPollingFrequency = 0;
        // The expected count of four LUN listings in RestoredLunsAreWaitedForOnlyOnReleasesUpTo72
        // rests on this 2; changing it changes that count.
        g_LunOnliningQuillonRetry = 2;
        g_LunOnliningQuillonRetrySleep = 0;
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(system(), "root", "simpw", 0), 0);
        setTiming(0, 0, 0);
        // Taken before the case creates anything. giveBack() measures against this record, so
        // whatever the system held already is left alone.
        heldAtStart = simenv::madeOf(started().world.sim(address(), "<sim-state-dump/>"));
        // Set last, once heldAtStart is filled. If SetUp stopped earlier, TearDown must not clean
        // up against an empty record.
        ready = true;
    }
    // Faults and restore timing are reset first, so that the clean-up requests of giveBack() do
    // not run into a failure injected by the test. Clean-up also comes before config_deinit(),
    // since it still talks to the storage system, and the logs are closed before their directory
    // is removed.
    void TearDown() override {
        if (!started().error.empty()) return;
        started().world.clearFaults(address());
        setTiming(0, 0, 0);
        if (ready) giveBack();
        CrblCloseLogs();
        config_deinit();
        if (!dir.empty()) fs::remove_all(dir);
    }

    const char* system() const { return GetParam().system; }
    const char* address() const { return GetParam().address; }
    fs::path sysDir() const { return fs::path(started().world.state) / "systems" / system(); }
    // Maps a path below vol1 to the simulator's own file. For fs1, live("back/s0.txt") is
    // systems/fs1/volumes/vol1/files/back/s0.txt under the state directory. Writing there changes
    // the live volume without any storage call, so the counts of sent() stay untouched.
    fs::path live(const std::string& rel) const { return sysDir() / "volumes/vol1/files" / rel; }

    // How long restores say they run, and the restore slots others hold for the next answers.
    void setTiming(int runningCalls, int busySlots, int busyAnswers) {
        // For example setTiming(0, 8, 2) makes the next two slot queries report eight slots held
        // by others, and restores finish at once; setTiming(1, 0, 0) makes a restore say "running"
        // once. Each call replaces all three values and also clears restores still marked as
        // running, so a case that timed out does not affect the next.
        const std::string body =
            "<sim-restore-set><running-calls>" + std::to_string(runningCalls) +
            "</running-calls><busy-slots>" + std::to_string(busySlots) +
            "</busy-slots><busy-answers>" + std::to_string(busyAnswers) +
            "</busy-answers><clear-running>true</clear-running></sim-restore-set>";
        ASSERT_FALSE(started().world.sim(address(), body).empty());
    }
    // A running total for the system, not a count for the test. Callers take the value before a
    // step and compare the difference.
    int sent(const char* call) const { return started().world.calls(address(), call); }
    // Lets exactly one call fail: the nth matching one counted from here, not from the start of
    // the program. With a pattern only requests that match it count, so nth 1 with "*walk0/b" hits
    // the first request for b although a was requested before it. Without a pattern the element is
    // left out and any call of that name counts.
    void failNth(const char* call, int nth, long errorNumber, const std::string& pattern = "") {
        const std::string body = std::string("<sim-fault-add><call>") + call + "</call>" +
                                 (pattern.empty() ? "" : "<pattern>" + pattern + "</pattern>") +
                                 "<action>fail</action><errno>" + std::to_string(errorNumber) +
                                 "</errno><nth>" + std::to_string(nth) +
                                 "</nth><times>1</times></sim-fault-add>";
        ASSERT_FALSE(started().world.sim(address(), body).empty()) << call;
    }

    // Returns null when the object cannot be acquired, and the status is dropped, so callers check
    // the pointer. They also release it.
    Filer* filer(Command& op) {
        SoftPointer sp("Filer", system(), system());
        int status = 0;
        return Filer::acquire(&op, status, sp);
    }
    // makeCname() turns a name such as "fs1:/vol/vol1" into a SoftPointer that belongs to the
    // caller, hence the delete once the volume has been acquired. A failed acquire returns null
    // without a test failure of its own; callers assert on it.
    FilerVolume* volume(Command& op, const char* vol = "vol1") {
        std::string name = std::string(system()) + ":/vol/" + vol;
        SoftPointer* sp = nullptr;
        EXPECT_EQ(FilerVolume::makeCname(&op, name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = -1;
        FilerVolume* fv = FilerVolume::acquire(&op, status, *sp);
        delete sp;
        return fv;
    }
    // Runs in its own Phase and so empties the registry; call it before acquiring the objects of
    // the restore. An ASSERT in here only leaves this helper: the test is marked as failed, but
    // its body goes on.
    void snapshot(const std::string& name) {
        Phase op(SNAP_CREATE);
        FilerVolume* fv = volume(op);
        ASSERT_NE(fv, nullptr);
        ASSERT_EQ(fv->takeSnapshot(name), 0) << optest::messages(op.errorReports);
        FilerVolume::release(fv);
    }
    // Any entry of vol1 by its path below the volume and its class.
    SoftPointer entry(const std::string& rel, const char* cls = "FilerFile") const {
        // Nothing is looked up here: the class is the caller's word, "Viziz" for a LUN and
        // "FilerDirectory" for a directory or qtree. It has to be right, because tests cast the
        // acquired object down by it.
        return SoftPointer(cls, std::string(system()) + ":/vol/vol1/" + rel, system());
    }
    // Directories and LUNs come back through the same base pointer. An entry missing from the live
    // volume can be acquired too; exists() then answers false, as for the deleted qtree qt9. The
    // caller releases the object.
    FilerFile* acquire(Command& op, const SoftPointer& sp) {
        int status = -1;
        FilerFile* f = FilerFile::acquire(&op, status, sp);
        EXPECT_NE(f, nullptr) << status << optest::messages(op.errorReports);
        return f;
    }

    // Goes through the storage system's own call, because a directory laid with spill() would be a
    // plain directory and not a qtree.
    void makeQtree(const std::string& name) {
        Phase op(STORAGE_CREATE);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->getQuillon()->file_create_qtree(name, "vol1"), 0)
            << optest::messages(op.errorReports);
        Filer::release(f);
    }
    // A new LUN of 1 MiB (space reservation as given) and the directory holding its contents.
    fs::path makeLun(const std::string& rel, bool spaceRes = false) {
        // The path is destroyed first, without looking at the result, since usually no such LUN
        // exists. As the method returns a value, ASSERT cannot be used; a failure gives an empty
        // path, which callers can test.
        Phase op(STORAGE_CREATE);
        Filer* f = filer(op);
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return {};
        const std::string path = "/vol/vol1/" + rel;
        f->getQuillon()->lun_destroy(path, true);
        EXPECT_EQ(f->getQuillon()->lun_create_by_size(path, 1u << 20, spaceRes, "solaris"), 0)
            << optest::messages(op.errorReports);
        Filer::release(f);
        return lunDir(path);
    }
    // The simulator keeps LUN contents under a numeric key, not under the LUN's name, so the key
    // is searched in the state dump: key 7 leads to volumes/vol1/luns/7. An unknown path gives an
    // empty result. The path enters the regular expression as it stands, so names must be free of
    // special characters.
    fs::path lunDir(const std::string& path) const {
        const std::string dump = started().world.sim(address(), "<sim-state-dump/>");
        std::smatch m;
        const std::regex key("<key>([0-9]+)</key><path>" + path + "</path>");
        if (!std::regex_search(dump, m, key)) return {};
        return sysDir() / "volumes/vol1/luns" / m[1].str();
    }
    std::string recovery() const { return slurp(dir + "/recovery.log"); }

    // The LUNs, snapshots and qtrees the case made go again: the program's later cases meet
    // the system as it was.
    void giveBack() {
        // simenv::giveBack() returns a text of what could not be removed. An empty text is the
        // only good result; anything else fails the case that caused it, not a later one that
        // would trip over the remains.
        Phase op(STORAGE_DELETE);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr) << optest::messages(op.errorReports);
        const std::string left =
            simenv::giveBack(started().world, address(), heldAtStart, *f->getQuillon());
        Filer::release(f);
        EXPECT_EQ(left, "") << "made on " << system() << " and not given back";
    }

    std::string dir;
    simenv::Made heldAtStart;  // what the system held when the case began
    bool ready = false;
};

// ---- files, links and LUNs come back --------------------------------------------------------

class RestoreBothDialects : public Restore {};
// The lambda makes the system name the suffix of each test name, so a failure shows at once
// whether it happened on fs1 or cm1.
INSTANTIATE_TEST_SUITE_P(Dialects, RestoreBothDialects, ::testing::Values(kFs1, kCm1),
                         [](const auto& info) { return std::string(info.param.system); });

// Runs the same restore with links left to the storage system (0) and handled by the host (1). The
// tag keeps files, LUNs and snapshots of the two rounds apart, as both live on the same volume.
TEST_P(RestoreBothDialects, AChangedFileAndALunComeBackWithTheSnapshotsData) {
    for (int softlinks : {0, 1}) {
        SCOPED_TRACE(softlinks);
        g_processSoftlinks = softlinks;
        const std::string tag = "s" + std::to_string(softlinks);
        spill(live("back/" + tag + ".txt"), "as in the snapshot");
        const fs::path lun = makeLun("lun_" + tag);
        ASSERT_FALSE(lun.empty());
        spill(lun / "raw", "LUN blocks then");
        snapshot("then_" + tag);
        spill(live("back/" + tag + ".txt"), "changed since");
        // Longer than the 15 bytes in the snapshot. Had the restore only overwritten the
        // beginning, the tail of this text would remain and the comparison below would fail.
        spill(lun / "raw", "LUN blocks now, longer");

        Phase op(SNAP_RESTORE);
        FilerFile* file = acquire(op, entry("back/" + tag + ".txt"));
        ASSERT_NE(file, nullptr);
        // restore() covers both the request and the wait for its end, which is why the progress
        // flag must already be down on the next line.
        EXPECT_EQ(file->restore("then_" + tag), 0) << optest::messages(op.errorReports);
        EXPECT_FALSE(file->isRestoreInProgress());
        EXPECT_TRUE(file->exists());
        FilerFile::release(file);
        FilerFile* viziz = acquire(op, entry("lun_" + tag, "Viziz"));
        ASSERT_NE(viziz, nullptr);
        EXPECT_EQ(viziz->restore("then_" + tag), 0) << optest::messages(op.errorReports);
        FilerFile::release(viziz);
        EXPECT_EQ(slurp(live("back/" + tag + ".txt")), "as in the snapshot");
        // The directory is looked up again instead of reusing lun, so the check holds even if the
        // restored LUN is kept under another key.
        EXPECT_EQ(slurp(lunDir("/vol/vol1/lun_" + tag) / "raw"), "LUN blocks then");
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    }
}

TEST_P(RestoreBothDialects, TheStartWaitsWhileEveryRestoreSlotIsTakenAndLogsItsRecords) {
    struct Case {
        const char* name;
        int busyAnswers;  // answers of the slot query that find all slots taken
        int failQueryAt;  // that query fails (0: none)
        int queries;      // slot queries made before the request
    };
    // With two busy answers the third query finds a free slot, which makes three queries. If the
    // first query fails, the request goes out after that one query. In the last case two answers
    // are busy and the third query fails, again three; the 50 busy answers would otherwise outlast
    // it by far. In all four cases exactly one restore request follows.
    const Case cases[] = {
        {"free at once", 0, 0, 1},
        {"taken for two answers", 2, 0, 3},
        {"first query fails: no wait", 5, 1, 1},
        // The counts of the first answer would hold the wait for ever; a failed query ends it.
        {"query fails while waiting", 50, 3, 3},
    };
    spill(live("slots.txt"), "then");
    snapshot("slots");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTiming(0, 8, c.busyAnswers);
        if (c.failQueryAt != 0) failNth("snapshot-restore-file-info", c.failQueryAt, 13114);
        spill(live("slots.txt"), "now");
        const int queriesBefore = sent("snapshot-restore-file-info");
        const int restoresBefore = sent("snapshot-restore-file");
        // Removed and closed for each row, so that the records checked below come from this
        // restore alone.
        fs::remove(dir + "/recovery.log");
        CrblCloseLogs();
        Phase op(SNAP_RESTORE);
        FilerVolume* fv = volume(op);
        ASSERT_NE(fv, nullptr);
        EXPECT_EQ(fv->restoreVizizFromSnapshot("/vol/vol1/slots.txt", "slots"), 0);
        FilerVolume::release(fv);
        EXPECT_EQ(sent("snapshot-restore-file-info") - queriesBefore, c.queries);
        EXPECT_EQ(sent("snapshot-restore-file") - restoresBefore, 1);
        EXPECT_EQ(slurp(live("slots.txt")), "then");
        const std::string log = recovery();
        EXPECT_NE(log.find("BEGIN"), std::string::npos) << log;
        // The line break is part of the search on purpose. Without it the closing record, which
        // continues with "successful", would match as well, and a missing opening record would go
        // unnoticed.
        EXPECT_NE(log.find("PELT of LUN: /vol/vol1/slots.txt from snapshot: slots\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("PELT of LUN: /vol/vol1/slots.txt from snapshot: slots successful"),
                  std::string::npos)
            << log;
        // A fault that did not fire in this row must not hit the next one.
        started().world.clearFaults(address());
    }
}

// After a refused request the progress flag stays down, and restoreCompletion() returns 0 without
// asking for a status. Its 0 therefore means "nothing to wait for", not "restored"; a caller has
// to act on the result of restoreStart(). The failure also reaches the recovery log as the closing
// record.
TEST_P(RestoreBothDialects, AFailedRequestEndsTheRecordsAndLeavesNothingToPoll) {
    spill(live("gone.txt"), "then");
    snapshot("gone");
    failNth("snapshot-restore-file", 1, 13114);
    Phase op(SNAP_RESTORE);
    FilerFile* file = acquire(op, entry("gone.txt"));
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->restoreStart("gone", {}), 0);
    EXPECT_FALSE(file->isRestoreInProgress());
    const int polls = sent("lun-restore-status");
    EXPECT_EQ(file->restoreCompletion("gone"), 0);
    EXPECT_EQ(sent("lun-restore-status"), polls);
    FilerFile::release(file);
    EXPECT_NE(recovery().find("from snapshot: gone failed"), std::string::npos) << recovery();
}

// Two restores of one directory per round: the first is stopped by a fault at b, the second
// completes on the objects of a fresh Phase. With links handled by the host, the second also has
// to bring back b, which the first left deleted.
TEST_P(RestoreBothDialects, ADirectoryRestoreWalksItsEntriesAndAFailingEntryStopsIt) {
    for (int softlinks : {0, 1}) {
        SCOPED_TRACE(softlinks);
        g_processSoftlinks = softlinks;
        // A qtree, so that it may hold a LUN.
        const std::string root = "walk" + std::to_string(softlinks);
        makeQtree(root);
        for (const char* name : {"a", "b", "c"}) spill(live(root + "/" + name), "then");
        makeLun(root + "/lunw");
        snapshot(root);
        for (const char* name : {"a", "b", "c"}) spill(live(root + "/" + name), "now");

        // The second entry (b) fails: c is neither submitted nor polled.
        failNth("snapshot-restore-file", 1, 13114, "*" + root + "/b");
        {
            Phase op(SNAP_RESTORE);
            FilerFile* d = acquire(op, entry(root, "FilerDirectory"));
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(d->exists());
            EXPECT_NE(d->restoreStart(root, {}), 0);
            FilerFile::release(d);
        }
        // Entries are requested in the order a, b, c. The request for a had gone out before b
        // failed, and it is not undone; c keeps its changed text.
        EXPECT_EQ(slurp(live(root + "/a")), "then");
        EXPECT_EQ(slurp(live(root + "/c")), "now");
        // With links handled by the host the live file goes before its request: b is gone.
        EXPECT_EQ(fs::exists(live(root + "/b")), softlinks == 0);

        started().world.clearFaults(address());
        const int dirsMade = sent("file-create-directory");
        const int restores = sent("snapshot-restore-file");
        Phase op(SNAP_RESTORE);
        const std::string rootName = std::string(system()) + ":/vol/vol1/" + root;
        FilerFile* d = acquire(op, entry(root, "FilerDirectory"));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->setInfoFromSnapshot(root, rootName), 0) << optest::messages(op.errorReports);
        // The existing root keeps its place: marked missing, then existing again.
        EXPECT_FALSE(d->exists());
        ASSERT_EQ(d->restoreStart(root, {}), 0) << optest::messages(op.errorReports);
        EXPECT_TRUE(d->exists());
        EXPECT_EQ(d->restoreCompletion(root), 0) << optest::messages(op.errorReports);
        FilerFile::release(d);
        for (const char* name : {"a", "b", "c"})
            EXPECT_EQ(slurp(live(root + "/" + name)), "then") << name;
        // The root directory exists, so no directory needs to be created; a rise here would mean
        // it was made a second time.
        EXPECT_EQ(sent("file-create-directory"), dirsMade);
        // a, b and c; the LUN is not the directory's to restore.
        EXPECT_EQ(sent("snapshot-restore-file") - restores, 3);
    }
}

// With g_processSoftlinks at 1 each live file is deleted before its restore is requested. The walk
// must still remember both files, or the completion would have nothing to poll and would return
// while they are running.
TEST_P(RestoreBothDialects, FilesRemovedBeforeTheirRequestsAreStillWaitedFor) {
    g_processSoftlinks = 1;
    for (const char* name : {"a", "b"}) spill(live("wait/" + std::string(name)), "then");
    snapshot("wait");
    for (const char* name : {"a", "b"}) spill(live("wait/" + std::string(name)), "now");
    // One "running" answer per restore, so that a completion which skips the wait leaves a
    // progress flag up.
    setTiming(1, 0, 0);
    Phase op(SNAP_RESTORE);
    FilerFile* d = acquire(op, entry("wait", "FilerDirectory"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->restoreStart("wait", {}), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(static_cast<FilerDirectory*>(d)->getFileSoftPtrs().size(), 2u);
    EXPECT_EQ(d->restoreCompletion("wait"), 0) << optest::messages(op.errorReports);
    for (const char* name : {"a", "b"}) {
        // Acquired under the same op, so the registry has not been emptied and the flags read here
        // are those the directory's walk and completion left behind.
        FilerFile* f = acquire(op, entry("wait/" + std::string(name)));
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->isRestoreInProgress()) << name;
        EXPECT_TRUE(f->exists()) << name;
        FilerFile::release(f);
        EXPECT_EQ(slurp(live("wait/" + std::string(name))), "then");
    }
    FilerFile::release(d);
}

TEST_P(RestoreBothDialects, ADeletedQtreeComesBackAsAQtree) {
    makeQtree("qt9");
    spill(live("qt9/inside"), "then");
    snapshot("qtsnap");
    fs::remove(live("qt9/inside"));
    {
        Phase del(STORAGE_DELETE);
        Filer* g = filer(del);
        ASSERT_NE(g, nullptr);
        // The result is not looked at here; the check that the qtree is really gone is exists()
        // answering false further down.
        g->getQuillon()->file_delete_dir("/vol/vol1/qt9", false);
        Filer::release(g);
    }
    Phase op(SNAP_RESTORE);
    const std::string rootName = std::string(system()) + ":/vol/vol1/qt9";
    FilerFile* d = acquire(op, entry("qt9", "FilerDirectory"));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->exists());
    ASSERT_EQ(d->setInfoFromSnapshot("qtsnap", rootName), 0) << optest::messages(op.errorReports);
    const int dirsMade = sent("file-create-directory");
    // The list holds qtree names. As qt9 is among them, the missing directory is made as a qtree
    // and no file-create-directory call is sent, which the count below confirms. qt8 is there to
    // show that the name is searched in the list, not just taken from its front.
    EXPECT_EQ(d->restoreStart("qtsnap", {"qt8", "qt9"}), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(d->restoreCompletion("qtsnap"), 0);
    FilerFile::release(d);
    EXPECT_EQ(slurp(live("qt9/inside")), "then");
    EXPECT_EQ(sent("file-create-directory"), dirsMade);
    const std::string dump = started().world.sim(address(), "<sim-state-dump/>");
    // A plain directory called qt9 would hold the same file, so the state dump is asked whether a
    // qtree of that name exists on vol1.
    EXPECT_TRUE(std::regex_search(dump, std::regex("<volume>vol1</volume><name>qt9</name>")))
        << dump;
}

// The qtree holds a file, a nested directory and a LUN, and gone1 is deleted after the snapshot.
// Listings from the snapshot must still show gone1, with its path in the live volume, and give
// each entry its class.
TEST_P(RestoreBothDialects, SnapshotListingsNameTheLiveEntriesAndAFailedListingIsNotKept) {
    makeQtree("lst");
    spill(live("lst/keep"), "x");
    spill(live("lst/gone1/deeper/f"), "x");
    makeLun("lst/lunl");
    snapshot("lst");
    fs::remove_all(live("lst/gone1"));
    Phase op(SNAP_RESTORE);
    FilerFile* obj = acquire(op, entry("lst", "FilerDirectory"));
    ASSERT_NE(obj, nullptr);
    auto* d = static_cast<FilerDirectory*>(obj);

    // The two modes list directories with different calls, and the fault has to name the one that
    // is sent.
    failNth(GetParam().cluster ? "file-list-directory-iter" : "file-list-directory-iter-start", 1,
            13114);
    SoftPointerList entries;
    EXPECT_NE(d->listDirectoryFromSnapshot("lst", entries), 0);
    op.clearErrorReports();
    // The same request again on the same object. If the failed listing had been kept, this would
    // return 0 with no entries, and the comparison of names would fail.
    ASSERT_EQ(d->listDirectoryFromSnapshot("lst", entries), 0) << optest::messages(op.errorReports);
    std::string names;
    for (SoftPointer* sp : entries) names += sp->getClassName() + " " + sp->getName() + "\n";
    entries.clear();
    const std::string base = std::string(system()) + ":/vol/vol1/lst/";
    EXPECT_EQ(names, "FilerDirectory " + base + "gone1\nFilerFile " + base + "keep\nViziz " + base +
                         "lunl\n");

    EXPECT_EQ(d->hasFileInSnapshot("lst", entry("lst/keep")), 0);
    EXPECT_EQ(d->hasFileInSnapshot("lst", entry("lst/never")), CRBL_ERROR_NOT_FOUND);
    std::list<SoftPointer*> missing;
    ASSERT_EQ(d->getNonExistingDirectories("lst", missing), 0) << optest::messages(op.errorReports);
    std::string dirs;
    for (SoftPointer* sp : missing) dirs += sp->getName() + "\n";
    // A plain std::list of pointers would not delete them when cleared or destroyed, so
    // clearList() is used here.
    SoftPointer::clearList(missing);
    // Parents come before their children, so directories can be created in the order of the list.
    // The file gone1/deeper/f is not in it.
    EXPECT_EQ(dirs, base + "gone1\n" + base + "gone1/deeper\n");
    FilerFile::release(obj);
}

TEST_P(RestoreBothDialects, APartialRestoreBringsBackOneByteRange) {
    spill(live("part.bin"), "0123456789");
    snapshot("part");
    spill(live("part.bin"), "abcdefghij");
    Phase op(SNAP_RESTORE);
    FilerFile* file = acquire(op, entry("part.bin"));
    ASSERT_NE(file, nullptr);
    uint64_t most = 0;
    EXPECT_EQ(file->partialRestoreFileInfo(most), 0) << optest::messages(op.errorReports);
    // 16 MiB, that is 16777216 bytes, as the most one partial restore may cover.
    EXPECT_EQ(most, 16u << 20);
    // Offset 4, length 3: bytes 4 to 6 of the snapshot, "456", replace "efg" in the live file. The
    // bytes on both sides keep their changed values, giving "abcd456hij".
    EXPECT_EQ(file->partialrestore("part", 4, 3), 0) << optest::messages(op.errorReports);
    FilerFile::release(file);
    EXPECT_EQ(slurp(live("part.bin")), "abcd456hij");
}

TEST_P(RestoreBothDialects, SpaceReservationOfALunInASnapshot) {
    makeLun("lunres", true);
    snapshot("res");
    Phase op(SNAP_CONNECT);
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    bool enabled = false;
    EXPECT_EQ(fv->getLunSpaceResInfoInSnapshot("lunres", "res", enabled), 0)
        << optest::messages(op.errorReports);
    EXPECT_TRUE(enabled);
    FilerVolume::release(fv);
    const std::string asked = started().world.sim(
        address(),
        "<sim-last-request><call>lun-get-space-reservation-info</call></sim-last-request>");
    // The live LUN is space reserved too and would give the same answer, so the flag alone proves
    // nothing. The request itself must name the path inside the snapshot.
    EXPECT_NE(asked.find("/vol/vol1/.snapshot/res/lunres"), std::string::npos) << asked;
}

// ---- polling, classic mode (cluster mode answers the status without asking) ----------------

class RestoreClassic : public Restore {};
INSTANTIATE_TEST_SUITE_P(Classic, RestoreClassic, ::testing::Values(kFs1),
                         [](const auto& info) { return std::string(info.param.system); });

// The number of status checks is bounded by the two retry settings together: 2 and 1 allow six
// checks, 0 and 0 allow one.
TEST_P(RestoreClassic, CompletionPollsWithShortAndLongWaitsUntilDoneOrTimedOut) {
    struct Case {
        int runningCalls;  // status answers that say "running"
        int shortWaits;    // g_QuillonNumRetries
        int longWaits;     // g_RestoreLunNumRetries
        int status;
        int checks;
    };
    // Two "running" answers need a third check to see the end. Five are seen through by the sixth
    // and last check; with six, that last check still says "running" and the completion times out.
    // With no retries the single check decides.
    const Case cases[] = {
        {0, 2, 1, 0, 1},
        {2, 2, 1, 0, 3},
        {5, 2, 1, 0, 6},
        {6, 2, 1, CRBL_ERROR_TIMEOUT_EXPIRED, 6},
        {9, 0, 0, CRBL_ERROR_TIMEOUT_EXPIRED, 1},
    };
    spill(live("poll.txt"), "then");
    snapshot("poll");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runningCalls);
        setTiming(c.runningCalls, 0, 0);
        g_QuillonNumRetries = c.shortWaits;
        g_RestoreLunNumRetries = c.longWaits;
        Phase op(SNAP_RESTORE);
        FilerFile* file = acquire(op, entry("poll.txt"));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->restoreStart("poll", {}), 0) << optest::messages(op.errorReports);
        const int before = sent("lun-restore-status");
        EXPECT_EQ(file->restoreCompletion("poll"), c.status);
        EXPECT_EQ(sent("lun-restore-status") - before, c.checks);
        // A timeout does not take the flag down, because the storage system may still be working
        // on the restore. Only a restore seen to end clears it.
        EXPECT_EQ(file->isRestoreInProgress(), c.status != 0);
        if (c.status != 0) {
            EXPECT_NE(optest::messages(op.errorReports)
                          .find("Restore timeout expired: failed to restore " +
                                std::string(system()) + ":/vol/vol1/poll.txt from snapshot poll"),
                      std::string::npos)
                << optest::messages(op.errorReports);
        } else {
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        }
        FilerFile::release(file);
    }
}

// A status query that fails says nothing about the restore itself. The completion returns the
// error but keeps the flag, so that calling it again on the same object takes up the polling and
// finishes without a new request.
TEST_P(RestoreClassic, AStatusFailureMidPollKeepsTheFlagAndASecondCompletionFinishes) {
    spill(live("mid.txt"), "then");
    snapshot("mid");
    setTiming(3, 0, 0);
    g_QuillonNumRetries = 5;
    Phase op(SNAP_RESTORE);
    FilerFile* file = acquire(op, entry("mid.txt"));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->restoreStart("mid", {}), 0);
    // Set after restoreStart(), so that the count covers the polls alone: the first check answers,
    // the second fails.
    failNth("lun-restore-status", 2, 13114);
    EXPECT_NE(file->restoreCompletion("mid"), 0);
    EXPECT_TRUE(file->isRestoreInProgress());
    op.clearErrorReports();
    EXPECT_EQ(file->restoreCompletion("mid"), 0) << optest::messages(op.errorReports);
    EXPECT_FALSE(file->isRestoreInProgress());
    FilerFile::release(file);
    EXPECT_EQ(slurp(live("mid.txt")), "then");
}

// A link handled by the host is made again from what the snapshot holds, with its target text
// unchanged, and sends neither a restore request nor a status query.
TEST_P(RestoreClassic, HostHandledLinksAreMadeAgainAndCountAsFinished) {
    g_processSoftlinks = 1;
    spill(live("lnk/data"), "target");
    fs::create_symlink("../lnk/data", live("lnk/ln"));
    snapshot("lnk");
    // The link has to go first. Opening it for writing would follow it, and the text would land in
    // lnk/data instead of in a plain file named ln.
    fs::remove(live("lnk/ln"));
    spill(live("lnk/ln"), "a plain file in its place");
    const int restores = sent("snapshot-restore-file");
    const int statuses = sent("lun-restore-status");
    Phase op(SNAP_RESTORE);
    FilerFile* file = acquire(op, entry("lnk/ln"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->restore("lnk"), 0) << optest::messages(op.errorReports);
    FilerFile::release(file);
    ASSERT_TRUE(fs::is_symlink(live("lnk/ln")));
    EXPECT_EQ(fs::read_symlink(live("lnk/ln")).string(), "../lnk/data");
    EXPECT_EQ(sent("snapshot-restore-file"), restores);
    EXPECT_EQ(sent("lun-restore-status"), statuses);
}

// ---- snapshot owners and modes, by release -------------------------------------------------

class RestoreReleases : public Restore {};
INSTANTIATE_TEST_SUITE_P(Releases, RestoreReleases, ::testing::Values(kFs1, kFs72),
                         [](const auto& info) { return std::string(info.param.system); });

// The live owner is set back to 0 after the snapshot, so 101 and 202 can only come from the
// snapshot. The chown calls need a test run with the right to change owners.
TEST_P(RestoreReleases, OwnerGroupAndModeOfADirectoryInASnapshot) {
    spill(live("own/inner/f"), "x");
    ASSERT_EQ(chown(live("own/inner").c_str(), 101, 202), 0);
    ASSERT_EQ(chmod(live("own/inner").c_str(), 0751), 0);
    snapshot("own");
    ASSERT_EQ(chown(live("own/inner").c_str(), 0, 0), 0);
    Phase op(SNAP_RESTORE);
    FilerFile* obj = acquire(op, entry("own", "FilerDirectory"));
    ASSERT_NE(obj, nullptr);
    auto* d = static_cast<FilerDirectory*>(obj);
    ASSERT_EQ(d->saveUidGidPermFromSnapshot("/vol/vol1/own/inner", "own"), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(d->getUid(), 101);
    EXPECT_EQ(d->getGid(), 202);
    // From 7.3.1 the digits are read as the octal mode they are; older releases keep them.
    EXPECT_EQ(d->getPerm(), std::string(system()) == "fs72" ? 751 : 0751);
    // Not listed in the snapshot: nobody's, no mode.
    ASSERT_EQ(d->saveUidGidPermFromSnapshot("/vol/vol1/own/never", "own"), 0);
    // The values from the earlier call must not linger: the same object held uid 101 a moment ago,
    // and an entry that is not found resets it while the call still returns 0.
    EXPECT_EQ(d->getUid(), 0);
    EXPECT_EQ(d->getPerm(), 0);
    // The volume itself: nothing to read, nothing changed.
    const int lists = sent("file-list-directory-iter-start");
    EXPECT_EQ(d->saveUidGidPermFromSnapshot("/vol/vol1", "own"), 0);
    // A path that does not split: its report, no storage call.
    EXPECT_EQ(d->saveUidGidPermFromSnapshot("/vol", "own"), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(sent("file-list-directory-iter-start"), lists);
    EXPECT_NE(optest::messages(op.errorReports).find("2886:Error parsing path name /vol."),
              std::string::npos)
        << optest::messages(op.errorReports);
    FilerFile::release(obj);
}

// The release decides everything here. On fs72 the volume lists its LUNs until the restored ones
// appear, and reports busy if they do not; on fs1 it lists once and returns 0, even for a LUN that
// is absent or a name it could not parse.
TEST_P(RestoreReleases, RestoredLunsAreWaitedForOnlyOnReleasesUpTo72) {
    makeLun("present");
    Phase op(SNAP_RESTORE);
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    SoftPointer present("Viziz", std::string(system()) + ":/vol/vol1/present", system());
    SoftPointer absent("Viziz", std::string(system()) + ":/vol/vol1/never", system());
    SoftPointer elsewhere("Viziz", std::string(system()) + ":/vol/volX/lun0", system());
    SoftPointer unparsable("Viziz", std::string(system()) + ":/vol/vol1", system());
    const bool waits = std::string(system()) == "fs72";

    // The restore before each refresh is a change: no listing kept from before it stands.
    FilerQuillon::dropKeptListings();
    const int listings = sent("lun-list-info");
    // The LUN on volX belongs to another volume and is not waited for. If it were, fs72 would list
    // again and end in an error, as volX/lun0 never shows up in this volume.
    EXPECT_EQ(fv->refreshRestoredVizizData({&present, &elsewhere}), 0);
    EXPECT_EQ(sent("lun-list-info") - listings, 1);

    FilerQuillon::dropKeptListings();
    const int before = sent("lun-list-info");
    EXPECT_EQ(fv->refreshRestoredVizizData({&present, &absent}), waits ? CRBL_ERROR_BUSY : 0);
    // Two waits allowed, and "at most" lets one more happen: four listings in all.
    EXPECT_EQ(sent("lun-list-info") - before, waits ? 4 : 1);
    EXPECT_EQ(optest::messages(op.errorReports).find("Could not find restored luns.") !=
                  std::string::npos,
              waits);
    op.clearErrorReports();
    // "/vol/vol1" names a volume with no LUN below it, so it cannot be split. On fs72 that ends
    // the call with an error.
    EXPECT_EQ(fv->refreshRestoredVizizData({&unparsable}), waits ? CRBL_ERROR_INVALID_NAME : 0);
    EXPECT_EQ(
        optest::messages(op.errorReports).find("Could not parse volume name") != std::string::npos,
        waits);
    FilerVolume::release(fv);
}

// ---- replication and backup relationships ---------------------------------------------------

class Relationships : public Restore {};
INSTANTIATE_TEST_SUITE_P(Classic, Relationships, ::testing::Values(kFs72),
                         [](const auto& info) { return std::string(info.param.system); });

TEST_P(Relationships, ADestinationCountsUnlessItsMirrorIsBrokenOff) {
    struct Case {
        const char* volume;
        bool active;  // an active replication destination
        bool dest;    // the volume's own flag
    };
    // vol2 is a destination with a working mirror. vol3 still carries the destination flag, but
    // its mirror is broken off, so only the second question is answered with yes. vol1 is no
    // destination at all.
    const Case cases[] = {{"vol2", true, true}, {"vol3", false, true}, {"vol1", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        Phase op(SNAP_RESTORE);
        FilerVolume* fv = volume(op, c.volume);
        ASSERT_NE(fv, nullptr);
        bool result = false;
        EXPECT_EQ(fv->isEclDestinationAndNotBorken(result), 0) << optest::messages(op.errorReports);
        EXPECT_EQ(result, c.active);
        // Starts as the opposite of the expected answer, so a call that returned 0 without setting
        // it would be caught.
        bool dest = !c.dest;
        EXPECT_EQ(fv->isEcholineDestination(dest), 0) << optest::messages(op.errorReports);
        EXPECT_EQ(dest, c.dest);
        FilerVolume::release(fv);
    }
}

// The flag passed as true extends the query from the volume to its qtrees. qb is asked as well but
// has no relationship, so three queries yield two entries.
TEST_P(Relationships, VolumeAndQtreeRelationshipsAndBackupsAreCollected) {
    Phase op(SNAP_RESTORE);
    FilerVolume* fv = volume(op, "vol1");
    ASSERT_NE(fv, nullptr);
    std::list<EcholineStatusInfo> mirrors;
    const int before = sent("echoline-get-status");
    ASSERT_EQ(fv->checkEcholineStatusInVolume(mirrors, true), 0)
        << optest::messages(op.errorReports);
    // vol1, then its qtrees qa and qb.
    EXPECT_EQ(sent("echoline-get-status") - before, 3);
    std::string ends;
    for (const auto& m : mirrors) ends += m.source + ">" + m.destination + " ";
    EXPECT_EQ(ends, "fs72:vol1>fs9:vol10 fs72:/vol/vol1/qa>fs9:/vol/m/qa ");
    // A bare volume's mirror is not a destination here: vol10 is not vol1.
    bool result = false;
    EXPECT_EQ(fv->isEclDestinationAndNotBorken(result), 0);
    EXPECT_FALSE(result);
    FilerVolume::release(fv);

    FilerVolume* v2 = volume(op, "vol2");
    ASSERT_NE(v2, nullptr);
    std::list<HoldfastStatusInfo> backups;
    std::string reason;
    const int asked = sent("holdfast-primary-get-relationship-status");
    EXPECT_EQ(v2->updateHoldfastStatus(backups, reason), 0) << reason;
    EXPECT_EQ(sent("holdfast-primary-get-relationship-status") - asked, 1);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups.front().destinationPath, "/vol/bk/vol2");
    FilerVolume::release(v2);
}

// Reads the flag once successfully, then lets the next query fail. The result argument keeps the
// caller's false while the volume keeps its own true, so after an error dest says nothing about
// the volume and only the returned status counts.
TEST_P(Relationships, AFailedFlagQueryIsReportedAndChangesNothing) {
    Phase op(SNAP_RESTORE);
    FilerVolume* fv = volume(op, "vol2");
    ASSERT_NE(fv, nullptr);
    ASSERT_EQ(fv->updateEcholineStatus(), 0);
    EXPECT_TRUE(fv->isEclDest());
    // Added after updateEcholineStatus() has made its query; set earlier, the fault would hit that
    // one instead.
    failNth("echoline-get-volume-status", 1, 13114);
    bool dest = false;
    EXPECT_NE(fv->isEcholineDestination(dest), 0);
    EXPECT_FALSE(dest);
    EXPECT_TRUE(fv->isEclDest());
    EXPECT_NE(optest::messages(op.errorReports).find("/vol/vol2"), std::string::npos)
        << optest::messages(op.errorReports);
    FilerVolume::release(fv);
}

}  // namespace
