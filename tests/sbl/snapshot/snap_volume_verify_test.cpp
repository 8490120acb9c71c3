// The volume checks before a volume-based restore, on storage-sim's vchk: the numbered report
// in execute and preview, with and without force, noprompt and the user's answers; the
// refusals and their reports; the markers; the check-result records of a web-service restore;
// and the relationship baselines storage-sim reports as snapshot dependencies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotCheckRecords.h"
#include "sbl/storage/Filer.h"
#include "assistant_doubles.h"
#include "soap/soapH.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

// The address under which the failing-query test plants faults in storage-sim and TearDown clears
// them; both must use the same value, or a fault would outlive its test.
constexpr const char* kAddress = "127.0.0.9";
constexpr int kUserAborted = 206035;
constexpr int kNoInfo = 207006;
// The opening of the report for /vol/clean alone, used to build expected output that is compared
// byte for byte. Tests on busy and vol0 spell out their own opening, because the volume path is
// part of it.
constexpr const char* kHead =
    "\nChecking : vchk:/vol/clean   ...\n\n   MANDATORY checks starting ...";

// The host: only loopback, so every export entry of the tables is foreign.
class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}
    // Nothing is mounted.
    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    // Paths come back as given, so a mount point named by a test matches the one in its table text
    // without any symlink resolution on the real host.
    int canonicalizePath(const std::string& path, std::string& out, std::string&) override {
        out = path;
        return 0;
    }
    // No file system is ever found mounted. A restore that names one therefore has to learn its
    // LUNs from the snapshot's table, which the /mnt/vvgone test depends on.
    int getFileSystemMountOptions(const std::string&, bool, std::string&, std::string&,
                                  std::string&) override {
        return CRBL_ERROR_NOT_FOUND;
    }
    int pathNameAvailable(const std::string& path, bool, bool, bool& available,
                          std::string& firstMissing) override {
        available = true;
        firstMissing = path;
        return 0;
    }
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses.push_back("127.0.0.1");
        interfaces.push_back("lo0");
        return 0;
    }
};

// A restore operation whose caller is root, as the daemon's would be for a root client.
class RestoreOp : public SnapOperation {
  public:
    explicit RestoreOp(int type) : SnapOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    // verify already calls deinit on its normal path, so deinit runs a second time here; on the
    // early return after a failed initCommand this is the one call. The reports are cleared last,
    // once deinit can add no more.
    ~RestoreOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
    }
};

// The inputs of one verification. method holds a bare pointer, so it must point to text that
// outlives the run, such as the string literals used here.
struct Options {
    int cmdType = SNAP_RESTORE;
    const char* method = "execute";
    bool force = false;
    bool noprompt = false;
    bool verbose = true;
    std::list<std::string> answers;      // "n" once used up
    std::list<std::string> luns;         // LUNs the restore names
    std::list<std::string> fileSystems;  // mount points of the file systems it names
};

// Builds Options by position, with defaults from force onwards, so the order of the three flags
// matters: opts(SNAP_RESTORE, "execute", true, false, false, {"y", "n"}) means force, prompts
// allowed, not verbose, two answers. File systems are not a parameter; the test that needs one
// sets the field afterwards.
Options opts(int cmdType, const char* method, bool force = false, bool noprompt = false,
             bool verbose = true, std::list<std::string> answers = {},
             std::list<std::string> luns = {}) {
    Options o;
    o.cmdType = cmdType;
    o.method = method;
    o.force = force;
    o.noprompt = noprompt;
    o.verbose = verbose;
    o.answers = std::move(answers);
    o.luns = std::move(luns);
    return o;
}

struct Outcome {
    // Stays -1 when restoreVerifyVol was never reached, which is the case when initCommand fails
    // or the snapshot cannot be acquired.
    int status = -1;
    std::string output;   // report lines and prompts, as the client sees them
    std::string reports;  // "code/number: text|" per error report
    int asked = 0;
    bool mandatoryFailed = false;
    bool overridableFailed = false;
};

std::string reportText(const ErrorReportList& list) {
    // The bar marks where a report ends, so a message that ends in a newline shows up as "\n|" in
    // the expected text. An empty list gives an empty string, which the tests compare against to
    // prove that nothing was reported.
    std::string text;
    for (const ErrorReport* r : list)
        text += std::to_string(r->getCode()) + "/" + std::to_string(r->getMessageNumber()) + ": " +
                r->getMessage() + "|";
    return text;
}

// What a record says: its kind, result, overridable flag and payload.
std::string describe(KVSnapshot__CheckResult* r) {
    // A null array and an empty one both print as "[]", so expectations do not tell the two apart.
    auto strings = [](KVCommon__ArrayOfstring* a) {
        std::string t = "[";
        if (a != nullptr)
            for (const std::string& s : a->string) t += s + ";";
        return t + "]";
    };
    auto locators = [](KVCommon__ArrayOfSnapshotLocator* a) {
        std::string t = "[";
        if (a != nullptr)
            for (KVCommon__SnapshotLocator* l : a->SnapshotLocator)
                t += std::string(l->StorageSystemName) + ":" + l->StorageVolumeName + ":" +
                     l->SnapshotName + ";";
        return t + "]";
    };
    // Result first, then "o" for overridable or "m" for mandatory, then the snapshot's location: a
    // failed mandatory check of vv.s1 on busy starts with "1 m vchk:busy:vv.s1 ". The trailing
    // space is part of the text, and expected strings must carry it.
    std::string head = std::to_string(r->Result) + (r->Overridable ? " o " : " m ");
    if (r->Snapshot != nullptr)
        head += std::string(r->Snapshot->StorageSystemName) + ":" + r->Snapshot->StorageVolumeName +
                ":" + r->Snapshot->SnapshotName + " ";
    // The kind is found by trying dynamic_cast on one type after another, and the first match
    // wins. A type that derives from another one tested here has to come before its base, because
    // the cast to the base would succeed for it too. Keep that in mind when adding a kind or
    // moving a line.
    if (dynamic_cast<KVSnapshot__RootVolumeCheckResult*>(r)) return "root " + head;
    if (auto* c = dynamic_cast<KVSnapshot__NewSnapshotWithCloneCheckResult*>(r))
        return "clones " + head + locators(c->Snapshots);
    if (auto* c = dynamic_cast<KVSnapshot__NewSnapshotCheckResult*>(r))
        return "newsnaps " + head + locators(c->Snapshots);
    if (auto* c = dynamic_cast<KVSnapshot__MappedLunsCheckResult*>(r)) {
        std::string t = "mapped " + head + "[";
        if (c->Mappings != nullptr)
            for (KVCommon__LunMappingInfo* m : c->Mappings->LunMappingInfo) {
                // Group names are joined without a separator, so LUN m2 mapped to vvig1 prints as
                // "m2(vvig1);" and a LUN in two groups would show both names run together.
                t += std::string(m->LunName) + "(";
                if (m->iGroups != nullptr)
                    for (KVCommon__iGroupInfo* g : m->iGroups->iGroupInfo) t += g->Name;
                t += ");";
            }
        return t + "]";
    }
    if (auto* c = dynamic_cast<KVSnapshot__EcholineRelationshipsCheckResult*>(r)) {
        std::string t = "echoline " + head + "[";
        if (c->Relationships != nullptr)
            for (auto* s : c->Relationships->EcholineRelationshipStatus) {
                // State comes before status: "3/1 vv.base vchk:busy>sys2:busy_m;" is state 3,
                // status 1, the base snapshot, then source and destination. A missing base
                // snapshot prints as "-".
                t += std::to_string(s->State) + "/" + std::to_string(s->Status) + " " +
                     (s->BaseSnapshot ? *s->BaseSnapshot : "-");
                // The relationship may be absent, and then nothing follows the base snapshot. When
                // it is present, both its source and its destination must be set, since they are
                // read without a check.
                if (s->Relationship != nullptr)
                    t += " " + s->Relationship->Source->StorageSystemName + ":" +
                         s->Relationship->Source->VolumeName + ">" +
                         s->Relationship->Destination->StorageSystemName + ":" +
                         s->Relationship->Destination->VolumeName;
                t += ";";
            }
        return t + "]";
    }
    if (auto* c = dynamic_cast<KVSnapshot__HoldfastRelationshipsCheckResult*>(r)) {
        std::string t = "holdfast " + head + "[";
        if (c->Relationships != nullptr)
            for (auto* s : c->Relationships->HoldfastRelationshipStatus)
                t += std::to_string(s->State) + "/" + std::to_string(s->Status) + " " +
                     (s->BaseSnapshot ? *s->BaseSnapshot : "-") + (s->Relationship ? " rel" : "") +
                     ";";
        return t + "]";
    }
    if (auto* c = dynamic_cast<KVSnapshot__InconsistentLunsCheckResult*>(r))
        return "inconsistent " + head + strings(c->Values);
    if (auto* c = dynamic_cast<KVSnapshot__NewLunsCheckResult*>(r))
        return "newluns " + head + strings(c->Values);
    if (auto* c = dynamic_cast<KVSnapshot__NormalFilesCheckResult*>(r))
        return "files " + head + strings(c->Values);
    if (auto* c = dynamic_cast<KVSnapshot__UnmappedLunsCheckResult*>(r))
        return "unmapped " + head + strings(c->Values);
    if (auto* c = dynamic_cast<KVSnapshot__CIFSSharesCheckResult*>(r))
        return "cifs " + head + strings(c->Values);
    if (auto* c = dynamic_cast<KVSnapshot__ForeignNFSExportsCheckResult*>(r)) {
        std::string t = "nfs " + head;
        if (c->Exports != nullptr)
            t += "ro" + strings(c->Exports->ReadOnlyHosts) + " rw" +
                 strings(c->Exports->ReadWriteHosts) + " root" + strings(c->Exports->RootHosts);
        return t;
    }
    // A kind not handled above still yields a line, so it shows up as a mismatch in the expected
    // list instead of vanishing.
    return "unknown " + head;
}

std::vector<std::string> describeAll(const KVSnapshot__RestoreJobResult& jr) {
    std::vector<std::string> out;
    // CheckResults stays null as long as no record was appended. That gives an empty vector, so a
    // test can expect {} for runs that must leave no records.
    if (jr.CheckResults != nullptr)
        for (KVSnapshot__CheckResult* r : jr.CheckResults->CheckResult) out.push_back(describe(r));
    return out;
}

// The STOC file of the snapshots: general information (inconsistent-luns left out when
// inconsistent is null) and the LUNs used directly.
std::string stocText(const char* volume, const char* inconsistent,
                     const std::vector<std::string>& baseLuns = {}) {
    // The table always claims to come from vchk and gets snapshot id 42 and a fixed creation date,
    // whatever the snapshot is really called. Apart from the volume, only the two optional parts
    // below differ between tests.
    std::string t =
        "<?xml version=\"1.0\"?>\n<stoc>\n<general-info>\n<kelvane-version> 4.0 "
        "</kelvane-version>\n<stoc-version> 1.7 </stoc-version>\n<host-name> host1 "
        "</host-name>\n<host-os> SunOS </host-os>\n<host-os-version> Generic "
        "</host-os-version>\n<host-os-release> 5.10 </host-os-release>\n<snap-name> s "
        "</snap-name>\n<snap-filervol-name> vchk:/vol/";
    t += std::string(volume) + " </snap-filervol-name>\n<twinvol-type>  </twinvol-type>\n";
    // Null and "NO" mean different things. "NO" writes the element and lets the inconsistent-LUN
    // check pass, while null leaves the element out, which the verification takes for a table
    // written by an older release.
    if (inconsistent != nullptr)
        t += std::string("<inconsistent-luns> ") + inconsistent + " </inconsistent-luns>\n";
    t += "<snap-id> 42 </snap-id>\n<snap-creation-date> Thu Mar 14 10:15:30 2013 "
         "</snap-creation-date>\n</general-info>\n";
    if (!baseLuns.empty()) {
        t += "<basedevice-info>\n";
        // LUN names are relative to the volume: "m1" with volume "busy" stands for /vol/busy/m1.
        // Every LUN gets the same serial number and device path, so these tables cannot be used to
        // tell LUNs apart by anything but their name.
        for (const std::string& lun : baseLuns)
            t += "<basedevice>\n<lun-info>\n<lun>\n<lun-name> " + lun +
                 " </lun-name>\n<lun-serial-number> S1 </lun-serial-number>\n<filer-name> vchk "
                 "</filer-name>\n<filervol-name> /vol/" +
                 volume +
                 " </filervol-name>\n<path-list> /dev/rdsk/c1t0d0s2 </path-list>\n"
                 "<device-config> d </device-config>\n<mptype> mpxio </mptype>\n<data-size> "
                 "1048576 </data-size>\n</lun>\n</lun-info>\n</basedevice>\n";
        t += "</basedevice-info>\n";
    }
    return t + "</stoc>\n";
}

class VolumeVerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Googletest runs TearDown even when SetUp ends early, which is why TearDown tests q and
        // filer for null before using them.
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        ASSERT_EQ(access_set("vchk", "root", "simpw", 0), 0);
        // This flag is global to the process, so it is put back before each test. The cases turn
        // prompting off through command_info instead.
        g_noprompt = 0;
        // The host double has to be registered before the first command and storage object are
        // made, so that nothing asks the real host.
        doubles.reg<OsAssistant, HostOs>();
        setupOp = std::make_unique<toctest::Command>(SNAP_RESTORE);
        acquireSystem();
        ASSERT_NE(q, nullptr);
    }
    // The storage-system object the set-up steps call through.
    void acquireSystem() {
        SoftPointer sp("Filer", "vchk", "vchk");
        int status = 0;
        filer = Filer::acquire(setupOp.get(), status, sp);
        // q is borrowed from filer and is valid only while filer is held; whoever releases filer
        // must stop using q as well. If the acquire fails both are null, and SetUp then stops the
        // test through its assertion.
        q = filer != nullptr ? filer->getQuillon() : nullptr;
    }
    void TearDown() override {
        // Faults go first, because a planted one would also hit the clean-up calls below.
        if (toctest::started().error.empty()) toctest::started().world.clearFaults(kAddress);
        if (q != nullptr) {
            // Clones are removed before any snapshot is reverted or deleted, since they rest on
            // those snapshots. Each one is taken offline before it is destroyed.
            for (auto it = clones.rbegin(); it != clones.rend(); ++it) {
                q->volume_offline(*it);
                q->volume_destroy(*it);
            }
            // Relationship baselines cannot be deleted; reverting the volume to the first
            // snapshot taken here drops them (and everything made since).
            for (const auto& [volume, name] : snapshots)
                if (volume == "busy") {
                    q->snapshot_restore_volume(name, volume);
                    // If the first snapshot was taken with a table, the file was in the volume at
                    // that moment, so the revert brings it back into the active volume. It is
                    // deleted so that the next test starts without it.
                    q->file_delete("/vol/busy/.stoc.xml", false);
                    break;
                }
            // Mappings go before the groups and LUNs they join. Results are ignored from here on,
            // because the revert may already have removed things: /vol/busy/m1, for example, is
            // made after vv.s1 and is gone once busy is back at vv.s1.
            for (const auto& [lun, igroup] : maps) q->lun_unmap(lun.c_str(), igroup.c_str());
            for (const std::string& igroup : igroups) q->igroup_destroy(igroup.c_str());
            for (const std::string& lun : lunPaths) q->lun_destroy(lun, true);
            for (const std::string& file : files) q->file_delete(file, false);
            // Newest first, the reverse of how they were taken. Snapshots that the revert has
            // dropped simply fail to delete.
            for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it)
                q->snapshot_delete(it->second, it->first);
        }
        // The storage object was acquired through setupOp, so it is released while that command
        // still exists. The data bank is emptied last, so no cached object reaches the next test.
        if (filer != nullptr) Filer::release(filer);
        setupOp.reset();
        SblDataBank::removeAll();
    }

    // A snapshot of the volume holding the table text (none when empty).
    void snapshot(const std::string& volume, const std::string& name, const std::string& toc) {
        const std::string path = "/vol/" + volume + "/.stoc.xml";
        if (!toc.empty()) {
            // A write does not shorten a file: a table left by a revert goes first.
            q->file_delete(path, false);
            ASSERT_EQ(q->ascii_file_write(path, toc, false), 0);
        }
        // The table is written, captured by the snapshot and then removed, so it exists inside the
        // snapshot but not in the active volume. An assertion that fails in this helper ends the
        // helper only; the test body carries on.
        ASSERT_EQ(q->snapshot_create(name, volume), 0);
        if (!toc.empty()) {
            ASSERT_EQ(q->file_delete(path, true), 0);
        }
        // Recorded in the order taken. TearDown needs that order, because it reverts busy to the
        // first entry for that volume.
        snapshots.emplace_back(volume, name);
    }
    void lun(const std::string& path) {
        // 4 << 20 is 4194304 bytes, or 4 MiB.
        ASSERT_EQ(q->lun_create_by_size(path, 4 << 20, false, "solaris"), 0);
        lunPaths.push_back(path);
    }
    void map(const std::string& path, const std::string& igroup) {
        // A group is created the first time it is named and reused after that. Mapping m1 and then
        // m2 to vvig1 creates the group once and adds two mappings, and each group is listed once
        // for TearDown to destroy.
        if (std::find(igroups.begin(), igroups.end(), igroup) == igroups.end()) {
            ASSERT_EQ(q->igroup_create(igroup.c_str(), "iscsi", "solaris"), 0);
            igroups.push_back(igroup);
        }
        int32_t id = 0;
        ASSERT_EQ(q->lun_map(path.c_str(), igroup.c_str(), id), 0);
        maps.emplace_back(path, igroup);
    }
    void file(const std::string& path) {
        ASSERT_EQ(q->ascii_file_write(path, "data\n", false), 0);
        files.push_back(path);
    }
    void clone(const std::string& parent, const std::string& snap, const std::string& name) {
        ASSERT_EQ(q->volume_clone_create(parent, snap, name, "", 0), 0);
        clones.push_back(name);
    }

    // Runs the verification of snapName with a job that collects the output and answers the
    // prompts as the client would.
    Outcome verify(const std::string& snapName, const Options& o,
                   KVSnapshot__RestoreJobResult* jobResult = nullptr) {
        // Every object is made afresh, as in a new command's child daemon.
        if (filer != nullptr) Filer::release(filer);
        // The pointer into the released object is dropped along with it. The set-up helpers cannot
        // be used again until acquireSystem runs at the end of this method.
        filer = nullptr;
        q = nullptr;
        SblDataBank::removeAll();
        Outcome out;
        command_info info{};
        info.force = o.force;
        info.noprompt = o.noprompt;
        info.verbose = o.verbose;
        RestoreOp op(o.cmdType);
        // Leaves status at -1 and the reports empty, which no case expects, so the failure shows
        // up in the caller's checks.
        if (op.initCommand(&info) != 0) return out;
        job_input input = {};
        input.cmd_type = o.cmdType;
        Job* job = new Job(nullptr, &input);
        op.setJob(job);
        std::list<std::string> answers = o.answers;
        // Written by this thread and read by the answering one, hence atomic. It is set once the
        // verification has returned.
        std::atomic<bool> done{false};
        // Plays the client while the verification runs in the calling thread. It polls every 2 ms,
        // and when the job waits for input it supplies an answer, marks the job as running and
        // wakes the waiter. It works on out.asked, answers and job by reference, so it must be
        // joined before those are read or destroyed.
        std::thread answerer([&] {
            while (!done) {
                Job::lock(job);
                // Status, input and wake-up are all handled under the job's lock, so the waiting
                // side never sees the new status without the answer that belongs to it.
                if (job->m_status == JOB_STATUS_WAITING_INPUT) {
                    // Once the list is used up the answer is "n", so a prompt the test did not
                    // foresee ends in an abort instead of blocking the run for ever.
                    std::string answer = "n";
                    if (!answers.empty()) {
                        answer = answers.front();
                        answers.pop_front();
                    }
                    ++out.asked;
                    // The newline ends the answer the way a typed line would.
                    job->m_userInput = answer + "\n";
                    job->m_status = JOB_STATUS_RUNNING;
                    pthread_cond_broadcast(&job->m_cond);
                }
                Job::unlock(job);
                // The sleep comes after the unlock, so the verification can take the job's lock in
                // between.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        SoftPointer* sp = nullptr;
        // On success sp points to a new object that this method has to delete. On failure it may
        // still be null, and deleting null does nothing.
        int status = Snapshot::makeCname(&op, snapName, sp);
        Snapshot* snap = status == 0 ? Snapshot::acquire(&op, status, *sp) : nullptr;
        delete sp;
        std::list<SoftPointer*> fileSpecSps;
        for (const std::string& mntpt : o.fileSystems)
            fileSpecSps.push_back(new SoftPointer("FileSystem", mntpt, ""));
        std::list<SoftPointer*> lunSps;
        for (const std::string& name : o.luns)
            lunSps.push_back(new SoftPointer("Viziz", name, "vchk"));
        if (snap != nullptr) {
            // The soft pointers in both lists stay owned by this method and are deleted after the
            // call. The two markers are read before the release, because they belong to the
            // snapshot object.
            out.status = snap->restoreVerifyVol(&op, fileSpecSps, lunSps, o.method, jobResult);
            out.mandatoryFailed = snap->isMandatoryCheckFailed();
            out.overridableFailed = snap->isOverridableCheckFailed();
            Snapshot::release(snap);
        } else {
            out.reports = "no snapshot " + std::to_string(status);
        }
        for (SoftPointer* s : lunSps) delete s;
        for (SoftPointer* s : fileSpecSps) delete s;
        // The thread has to end before the job is deleted and before out is returned, since it
        // uses both.
        done = true;
        answerer.join();
        // The operation lets go of the job before the job is deleted, so that the later deinit
        // cannot reach freed memory.
        op.setJob(nullptr);
        Job::lock(job);
        out.output = job->m_output;
        Job::unlock(job);
        // Deleting the job takes the queue lock and then the job's own lock; keep that order. No
        // Job::unlock follows the delete, because the job no longer exists.
        Job::lockQueue();
        Job::lock(job);
        delete job;
        Job::unlockQueue();
        // Appended, not assigned, so the "no snapshot" text written above stays in front of
        // whatever the operation reported.
        out.reports += reportText(op.getErrorReports());
        op.deinit();
        // The objects of this run are dropped and a new storage object is acquired, so a test can
        // go on with lun, map or snapshot between two verifications, as the mandatory-check test
        // does.
        SblDataBank::removeAll();
        acquireSystem();
        return out;
    }

    // Declared before setupOp and therefore destroyed after it, so the doubles outlast the command
    // that may use them.
    assttest::Doubles doubles;
    std::unique_ptr<toctest::Command> setupOp;
    Filer* filer = nullptr;
    FilerQuillon* q = nullptr;
    std::vector<std::pair<std::string, std::string>> snapshots;  // volume, name
    std::vector<std::string> lunPaths, files, igroups, clones;
    std::vector<std::pair<std::string, std::string>> maps;
};

// A clean volume: every check passes. What is printed depends on verbose, the web service
// (no relationship lines) and force with noprompt (no overridable group).
TEST_F(VolumeVerifyTest, ReportOfAVolumeThatPassesEveryCheck) {
    snapshot("clean", "vv.s1", stocText("clean", "NO"));
    // The outputs are compared for equality, so the uneven spacing counts: line (1) ends in a
    // space, line (2) does not, and line (3) has two spaces on each side of the dots.
    const std::string mandatory =
        "\n\t(1) /vol/clean is not root storage system volume ... PASSED "
        "\n\t(2) Snapshots created after vv.s1 do not have volume clones ... PASSED"
        "\n\t(3) Luns mapped and not in active or snapshot  ...  PASSED ";
    const std::string relationships =
        "\n\t(4) No Echoline relationships exist ... PASSED."
        "\n\t(5) No Holdfast relationships exist ... PASSED.";
    // Numbering starts again at (1) for the second group.
    const std::string overridable =
        "\n\t(1) luns not owned by  \n\t    are application consistent in snapshotted volume "
        "... PASSED "
        "\n\t(2) No new luns created after snapshot vv.s1 ... PASSED."
        "\n\t(3) No new snapshots exist ... PASSED"
        "\n\t(4) No normal files exist ... PASSED "
        "\n\t(5) No foreign hosts exist in (rw, rdonly, root) NFS export lists of "
        "vchk:/vol/clean ... PASSED"
        "\n\t(6) No CIFS shares exist ... PASSED.";
    const std::string passedM = "\n   MANDATORY checks PASSED";
    const std::string startO = "\n   OVERRIDEABLE checks starting ... ";
    const std::string passedO = "\n   OVERRIDEABLE checks PASSED";
    struct Case {
        const char* name;
        Options options;
        std::string output;
    };
    // The third and the last case use the same flags, force and noprompt, and differ in the
    // method. Preview still runs the overridable group, while execute leaves it out and ends after
    // the mandatory checks.
    const Case cases[] = {
        {"quiet execute", opts(SNAP_RESTORE, "execute", false, false, false),
         kHead + passedM + startO + passedO},
        {"verbose execute", opts(SNAP_RESTORE, "execute", false, false, true),
         kHead + mandatory + relationships + passedM + startO + overridable + passedO},
        {"verbose preview", opts(SNAP_RESTORE, "preview", true, true, true),
         kHead + mandatory + relationships + passedM + startO + overridable + passedO},
        {"verbose web service", opts(KVAPI_SNAPSHOT_RESTORE, "execute", false, false, true),
         kHead + mandatory + passedM + startO + overridable + passedO},
        {"force and noprompt skip the overridable group",
         opts(SNAP_RESTORE, "execute", true, true, true),
         kHead + mandatory + relationships + passedM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = verify("vchk:/vol/clean:vv.s1", c.options);
        EXPECT_EQ(o.status, 0) << o.reports;
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.reports, "");
        EXPECT_FALSE(o.mandatoryFailed);
        EXPECT_FALSE(o.overridableFailed);
    }
}

// Inconsistent LUNs, a LUN and a snapshot made after the snapshot, and a normal file: refused
// without force, printed and passed with noprompt or in preview, asked about with force.
TEST_F(VolumeVerifyTest, OverridableFailuresByOptionsAndAnswers) {
    // The order of these steps makes the failures. old1 exists before vv.s1 and is in its table,
    // so it does not count as new; vv.s2, new1 and notes.txt come later and do. The table also
    // names a LUN on /vol/other as inconsistent, and the expected text shows old1 alone: entries
    // of other volumes are dropped.
    lun("/vol/clean/old1");
    snapshot("clean", "vv.s1",
             stocText("clean", "vchk:/vol/clean/old1,vchk:/vol/other/x,", {"old1"}));
    snapshot("clean", "vv.s2", "");
    lun("/vol/clean/new1");
    file("/vol/clean/notes.txt");

    const std::string inconsistent =
        "\n\t(1) luns not owned by  \n\t    are application consistent in snapshotted volume "
        "... FAILED\n\t    Snapshot luns not owned by  \n\t    which may be application "
        "inconsistent:\n\t      vchk:/vol/clean/old1";
    const std::string newLuns =
        "\n\t(2) No new luns created after snapshot vv.s1 ... FAILED.\n\t    Luns created which "
        "will be lost:\n\t      vchk:/vol/clean/new1";
    // There is no space before the dots here, although the passing form of the same line has one.
    // The comparison is exact, so both spellings must stay as they are.
    const std::string newSnaps =
        "\n\t(3) No new snapshots exist... FAILED\n\t    Snaps created which will be "
        "lost:\n\t      vv.s2";
    // In execute the text names one file and points to the preview command for the rest, while the
    // preview text lists the files without that hint. Both end where the list of unmapped LUNs
    // begins, because the cases compare just the start of the output.
    const std::string filesExecute =
        "\n\t(4) Both normal file(s) and lun(s) exist ... FAILED\n\t    At least one normal file "
        "was found that would be reverted back:\n\t      /vol/clean/notes.txt\n\t    To get "
        "the complete list of files, use the -vbbs preview command\n\t    Unmapped luns:";
    const std::string filesPreview =
        "\n\t(4) Both normal file(s) and lun(s) exist ... FAILED\n\t    Normal files that would "
        "be reverted back:\n\t      /vol/clean/notes.txt\n\t    Unmapped luns:";
    const std::string sure = "\nAre you sure? (y/n) ";
    const std::string head =
        kHead + std::string("\n   MANDATORY checks PASSED\n   OVERRIDEABLE checks starting ... ");
    struct Case {
        const char* name;
        Options options;
        int status;
        std::string outputStart;  // the output begins with it
        std::vector<std::string> inOutput;
        std::string report;  // what the reports hold
        int asked;
    };
    // Four checks fail on this volume. Without force the run stops at the first one, so the report
    // holds the inconsistent LUNs and nothing about the others. With force and four times "y" it
    // asks 4 times and returns 0; with "y" then "n" it gets through the first, stops at the new
    // LUNs, and returns 206035 after 2 questions.
    const Case cases[] = {
        {"refused without force",
         opts(SNAP_RESTORE, "execute", false, false, false),
         CRBL_ERROR_INCONSTINENT_LUNS_EXIST,
         head + "\n",
         {},
         "78/2286: " + inconsistent + ". Use -force option to override.|",
         0},
        {"the web service reports the short text",
         opts(KVAPI_SNAPSHOT_RESTORE, "execute", false, false, false),
         CRBL_ERROR_INCONSTINENT_LUNS_EXIST,
         head + "\n",
         {},
         "78/2286: Inconsistent Luns Check Failed. Use -force option to override.|",
         0},
        {"noprompt prints and goes on",
         opts(SNAP_RESTORE, "execute", false, true, false),
         0,
         head + inconsistent + newLuns + newSnaps + filesExecute,
         {"vchk:/vol/clean/old1", "vchk:/vol/clean/new1"},
         "",
         0},
        {"preview prints and goes on",
         opts(SNAP_RESTORE, "preview", false, false, false),
         0,
         head + inconsistent + newLuns + newSnaps + filesPreview,
         {},
         "",
         0},
        {"force asks and yes goes on",
         opts(SNAP_RESTORE, "execute", true, false, false, {"y", "y", "y", "y"}),
         0,
         head + inconsistent + sure + newLuns + sure + newSnaps + sure + filesExecute,
         {},
         "",
         4},
        {"force asks and no aborts",
         opts(SNAP_RESTORE, "execute", true, false, false, {"y", "n"}),
         kUserAborted,
         head + inconsistent + sure + newLuns + sure + "\n",
         {},
         "206035/2288: Operation aborted at user request\n|",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = verify("vchk:/vol/clean:vv.s1", c.options);
        EXPECT_EQ(o.status, c.status) << o.reports;
        EXPECT_EQ(o.output.substr(0, c.outputStart.size()), c.outputStart) << o.output;
        for (const std::string& part : c.inOutput)
            EXPECT_NE(o.output.find(part), std::string::npos) << part;
        EXPECT_EQ(o.reports, c.report);
        EXPECT_EQ(o.asked, c.asked);
        EXPECT_FALSE(o.mandatoryFailed);
        // The marker says that an overridable check failed, not that the restore was refused. It
        // is therefore set as well in the cases that return 0 because of noprompt, preview or a
        // "y".
        EXPECT_TRUE(o.overridableFailed);
        EXPECT_EQ(o.output.find("OVERRIDEABLE checks PASSED"), std::string::npos);
    }
}

// The mandatory checks on a volume with relationships, then a second mapped LUN, then a
// volume clone of a newer snapshot: what refuses in execute, and a preview that lists all.
TEST_F(VolumeVerifyTest, MandatoryChecksOfAVolumeWithRelationshipsClonesAndMappedLuns) {
    // m1 is in the table although it is created after the snapshot, so the new-LUN check does not
    // report it. vv.base is the name the relationships on busy use as their baseline, and being
    // newer than vv.s1 it would be lost by the restore.
    snapshot("busy", "vv.s1", stocText("busy", "NO", {"m1"}));
    lun("/vol/busy/m1");
    map("/vol/busy/m1", "vvig1");
    snapshot("busy", "vv.base", "");

    // A run that is not verbose numbers only the lines it prints, which are the failures. The
    // Echoline check is (1) here and (4) in a verbose run, and the Holdfast check is (2) instead
    // of (5).
    const std::string echoline =
        "\n\t(1) No Echoline relationships exist ... FAILED.\n\t    Relationship information: "
        "\n\t      base-snapshot: vv.base\n\t      source: vchk:busy\n\t      destination: "
        "sys2:busy_m\n\t      status: idle\n\t      state: broken-off";
    const std::string holdfast =
        "\n\t(2) No Holdfast relationships exist ... FAILED.\n\t    Holdfasted Snaps "
        "List:\n\t       vv.base";
    // The restore names m1, so its mapping is no obstacle and the relationships are the first
    // thing to refuse.
    Options execute = opts(SNAP_RESTORE, "execute", false, false, false, {}, {"vchk:/vol/busy/m1"});
    Options forced = execute;
    forced.force = true;
    forced.noprompt = true;
    Options preview = execute;
    preview.method = "preview";

    // Nobody here holds the right to disrupt baselines: refused whatever force says.
    for (const Options& o : {execute, forced}) {
        Outcome out = verify("vchk:/vol/busy:vv.s1", o);
        EXPECT_EQ(out.status, CRBL_ERROR_MIRROR_RELATION_EXIST) << out.reports;
        EXPECT_EQ(out.reports, "76/2282: " + echoline + "|");
        EXPECT_EQ(out.asked, 0);
        EXPECT_TRUE(out.mandatoryFailed);
    }
    // Under the management server's access checks the refusal carries why the right is not
    // there; the check itself leaves no report.
    ASSERT_TRUE(toctest::started().world.configure({{"rbac-method", "owm"}, {"rbac-cache", "on"}}));
    ASSERT_EQ(access_set("owm1", "admin", "secret", 1), 0);
    // The text after "for user " depends on who runs the test, so the report is matched by its
    // beginning: find has to return 0.
    Outcome denied = verify("vchk:/vol/busy:vv.s1", execute);
    EXPECT_EQ(denied.status, CRBL_ERROR_MIRROR_RELATION_EXIST);
    EXPECT_EQ(denied.reports.find("76/2282: " + echoline +
                                  "\n  (Could not check KV.SnapShot.DisruptBaseline access on "
                                  "volume vchk:/vol/busy for user "),
              0u)
        << denied.reports;
    EXPECT_EQ(denied.reports.find("2330"), std::string::npos);
    EXPECT_EQ(denied.reports.find("\n)|"), std::string::npos) << "the last character goes";
    // Goes back to the configuration and credentials of SetUp, so the runs below are not subject
    // to the access checks of owm1.
    ASSERT_TRUE(toctest::configureWithCredentials());
    ASSERT_EQ(access_set("vchk", "root", "simpw", 0), 0);

    // Preview prints both relationship failures and goes on.
    Outcome previewed = verify("vchk:/vol/busy:vv.s1", preview);
    // Status 0 and a set marker go together in preview: the failures are printed and remembered
    // but do not stop the run.
    EXPECT_EQ(previewed.status, 0) << previewed.reports;
    EXPECT_NE(previewed.output.find(echoline + holdfast + "\n   OVERRIDEABLE checks starting"),
              std::string::npos)
        << previewed.output;
    EXPECT_TRUE(previewed.mandatoryFailed);

    // A mapped LUN the restore does not name.
    lun("/vol/busy/m2");
    map("/vol/busy/m2", "vvig1");
    Outcome mapped = verify("vchk:/vol/busy:vv.s1", execute);
    EXPECT_EQ(mapped.status, CRBL_ERROR_RESTORE_MAPPED_LUN);
    EXPECT_EQ(mapped.reports.find("88/2280: \n\t(1) Luns mapped and not in active or snapshot   "
                                  "... FAILED : \n\t\tvchk:/vol/busy/m2\n\t\t [ \tInitiator "
                                  "group :  "),
              0u)
        << mapped.reports;
    EXPECT_NE(mapped.reports.find("vvig1"), std::string::npos);

    // A volume clone of a newer snapshot is found first.
    snapshot("busy", "vv.c", "");
    clone("busy", "vv.c", "vvclone");
    Outcome cloned = verify("vchk:/vol/busy:vv.s1", execute);
    EXPECT_EQ(cloned.status, CRBL_ERROR_RESTORE_VCLONED);
    EXPECT_EQ(cloned.reports,
              "87/2278: \n\t(1) Snapshots created after vv.s1 do not have volume clones ... "
              "FAILED \n\t    Newer snapshots having volume clones: vv.c  ;  |");
    EXPECT_EQ(cloned.output,
              "\nChecking : vchk:/vol/busy   ...\n\n   MANDATORY checks starting "
              "...\n");

    // Preview lists every check; the web service records each, in a request's memory or on
    // the heap alike.
    Options ws = preview;
    ws.cmdType = KVAPI_SNAPSHOT_RESTORE;
    ws.verbose = true;
    struct soap* ctx = soap_new();
    // With a count of -1 gSOAP makes a single object instead of an array, and ctx owns it.
    auto* inSoap = soap_new_KVSnapshot__RestoreJobResult(ctx, -1);
    inSoap->soap_default(ctx);
    Outcome all = verify("vchk:/vol/busy:vv.s1", ws, inSoap);
    EXPECT_EQ(all.status, 0) << all.reports;
    EXPECT_TRUE(all.mandatoryFailed);
    EXPECT_TRUE(all.overridableFailed);
    // Each text is searched for on its own, so this proves that the lines are present, not their
    // order. The order of the checks is covered by the record list below.
    for (const char* line :
         {"\n\t(1) /vol/busy is not root storage system volume ... PASSED ",
          "\n\t(2) Snapshots created after vv.s1 do not have volume clones ... FAILED",
          "\n\t(3) Luns mapped and not in active or snapshot   ... FAILED : "
          "\n\t\tvchk:/vol/busy/m2",
          "\n\t(4) No Echoline relationships exist ... FAILED.",
          "\n\t(5) No Holdfast relationships exist ... FAILED.",
          "\n\t    Snaps created which will be lost:\n\t      vv.base\n\t      vv.c",
          "\n\t(5) NFS export list does not have foreign hosts ... FAILED.\n\t    rdOnly hosts: "
          "\n\t      host-name info : 10.1.0.0/16\n\t    rw hosts: \n\t      host-name info : "
          "10.1.1.5\n\t      negate : 10.1.1.6\n\t    root access hosts: \n\t      all-hosts : "
          "true ",
          "\n\t(6) No CIFS shares exist ... FAILED.\n\t    share-names:\n\t      busyshare"})
        EXPECT_NE(all.output.find(line), std::string::npos) << line << "\nin\n" << all.output;
    EXPECT_EQ(all.output.find("MANDATORY checks PASSED"), std::string::npos);
    const std::string me = "vchk:busy:vv.s1 ";
    const std::vector<std::string> expected = {
        "root 0 m " + me,
        "clones 1 m " + me + "[vchk:busy:vv.c;]",
        "mapped 1 m " + me + "[m2(vvig1);]",
        "echoline 1 m " + me + "[3/1 vv.base vchk:busy>sys2:busy_m;]",
        "holdfast 1 m " + me + "[3/0 vv.base;]",
        "inconsistent 0 o " + me + "[]",
        "newluns 1 o " + me + "[vchk:/vol/busy/m2;]",
        "newsnaps 1 o " + me + "[vchk:busy:vv.base;vchk:busy:vv.c;]",
        "files 0 o " + me + "[]",
        "unmapped 0 o " + me + "[]",
        "nfs 1 o " + me + "ro[10.1.0.0/16;] rw[10.1.1.5;] root[all-hosts;]",
        "cifs 1 o " + me + "[busyshare;]",
    };
    EXPECT_EQ(describeAll(*inSoap), expected);
    // The records live in the context's memory, so the context frees them: first the C++ objects,
    // then the remaining data, then the context itself. freeCheckResults is for results outside a
    // context, as in the run below.
    soap_destroy(ctx);
    soap_end(ctx);
    soap_free(ctx);

    KVSnapshot__RestoreJobResult onHeap;
    Outcome again = verify("vchk:/vol/busy:vv.s1", ws, &onHeap);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(describeAll(onHeap), expected);
    Snapshot::freeCheckResults(&onHeap);
    EXPECT_EQ(onHeap.CheckResults, nullptr);
}

// Storage-sim names a relationship's base snapshot as a dependency: busy, not deleted or
// renamed; a volume restore to an older snapshot still loses it, clones keep theirs.
TEST_F(VolumeVerifyTest, RelationshipBaseSnapshotsAreBusy) {
    // The clean volume gets a snapshot of the same name to show that the relationship, not the
    // name, makes a snapshot busy.
    snapshot("busy", "vv.s1", "");
    snapshot("busy", "vv.base", "");
    snapshot("clean", "vv.base", "");
    std::list<QuillonSnapshotInfo> list;
    ASSERT_EQ(q->snapshot_list_info(list, false, "busy"), 0);
    std::string dependency;
    bool busy = false;
    for (const QuillonSnapshotInfo& s : list)
        if (s.name == "vv.base") {
            dependency = s.dependency;
            busy = s.busy;
        }
    EXPECT_EQ(dependency, "echoline,holdfast");
    EXPECT_TRUE(busy);
    EXPECT_NE(q->snapshot_delete("vv.base", "busy"), 0);
    EXPECT_NE(q->snapshot_rename("vv.base", "vv.other", "busy"), 0);
    // The same name on a volume without relationships is free.
    EXPECT_EQ(q->snapshot_rename("vv.base", "vv.free", "clean"), 0);
    // The renamed snapshot was the last one taken, so it is the last entry. Without this change
    // TearDown would look for the old name and leave vv.free behind on the volume.
    snapshots.back().second = "vv.free";

    ASSERT_EQ(q->snapshot_restore_volume("vv.s1", "busy"), 0);
    // Emptied first, so that vv.base from the earlier listing cannot be mistaken for a result of
    // the second one.
    list.clear();
    ASSERT_EQ(q->snapshot_list_info(list, false, "busy"), 0);
    for (const QuillonSnapshotInfo& s : list) EXPECT_NE(s.name, "vv.base");
}

// The root volume refuses also in preview, and nothing else runs; in the web service the
// report carries the short text and one record is left.
TEST_F(VolumeVerifyTest, RootVolumeRefusesInEveryMode) {
    snapshot("vol0", "vv.root", stocText("vol0", "NO"));
    const std::string line = "\n\t(1) /vol/vol0 is not root storage system volume ... FAILED";
    struct Case {
        const char* name;
        Options options;
        std::string output;
        std::string report;
        std::vector<std::string> records;
    };
    const std::string head =
        "\nChecking : vchk:/vol/vol0   ...\n\n   MANDATORY checks starting ...";
    // All three runs get a result object, but a record is expected for the web service alone. The
    // command runs end their output with a newline after the refusal, and the web service does
    // not.
    const Case cases[] = {
        {"preview", opts(SNAP_RESTORE, "preview"), head + "\n", "77/2277: " + line + "|", {}},
        {"execute with force",
         opts(SNAP_RESTORE, "execute", true, true),
         head + "\n",
         "77/2277: " + line + "|",
         {}},
        {"web service",
         opts(KVAPI_SNAPSHOT_RESTORE, "preview"),
         head,
         "77/2277: Root Volume check Failed|",
         {"root 1 m vchk:vol0:vv.root "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVSnapshot__RestoreJobResult records;
        Outcome o = verify("vchk:/vol/vol0:vv.root", c.options, &records);
        EXPECT_EQ(o.status, CRBL_ERROR_ROOT_VOLUME);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.reports, c.report);
        EXPECT_EQ(describeAll(records), c.records);
        EXPECT_TRUE(o.mandatoryFailed);
        Snapshot::freeCheckResults(&records);
    }
}

// A snapshot without a table cannot be verified; a table of a release that did not record
// inconsistent LUNs replaces the two LUN checks by one line, which needs -force to execute.
TEST_F(VolumeVerifyTest, TablesOfContentsMissingAndOld) {
    // With an empty text the helper writes no table at all, so the snapshot exists and can be
    // acquired, but the verification has nothing to read and returns 207006.
    snapshot("clean", "vv.none", "");
    Outcome none = verify("vchk:/vol/clean:vv.none", {});
    EXPECT_EQ(none.status, kNoInfo);
    EXPECT_NE(none.reports.find("207006/2279: snapshot vv.none doesn't have necessary info\n|"),
              std::string::npos)
        << none.reports;
    // Gone again: a snapshot of the same second counts as newer.
    ASSERT_EQ(q->snapshot_delete("vv.none", "clean"), 0);
    // Already deleted above, so TearDown has nothing left to do for it.
    snapshots.pop_back();

    snapshot("clean", "vv.old", stocText("clean", nullptr));
    // One line stands in for the checks that are normally (1) and (2), so the snapshot check that
    // follows moves from (3) to (2).
    const std::string old =
        "\n\t(1) Could not perform inconsistent and newer Luns check.\n\t    Snapshot version is "
        "prior to KVX 4.0";
    struct Case {
        const char* name;
        Options options;
        int status;
        std::string report;
        std::string inOutput;
        bool overridablePassedLine;
    };
    // noprompt alone does not get past this line, unlike a failed check, which it prints and
    // passes. Executing takes force, and without noprompt force still asks. The refusal returns
    // status 1, which is also the code in its report.
    const Case cases[] = {
        {"execute with noprompt still refuses", opts(SNAP_RESTORE, "execute", false, true, false),
         1, "1/2730: " + old + ". Use -force option to override.|", "", false},
        {"web service", opts(KVAPI_SNAPSHOT_RESTORE, "execute", false, true, false), 1,
         "1/2730: inconsistent and newer luns check failed due to old KV version. Use -force "
         "option to override.|",
         "", false},
        {"preview prints", opts(SNAP_RESTORE, "preview", false, false, true), 0, "",
         old + "\n\t(2) No new snapshots exist ... PASSED", true},
        {"force asks", opts(SNAP_RESTORE, "execute", true, false, true, {"y"}), 0, "",
         old + "\nAre you sure? (y/n) \n\t(2) No new snapshots exist ... PASSED", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVSnapshot__RestoreJobResult records;
        Outcome o = verify("vchk:/vol/clean:vv.old", c.options, &records);
        EXPECT_EQ(o.status, c.status) << o.reports;
        EXPECT_EQ(o.reports, c.report);
        EXPECT_NE(o.output.find(c.inOutput), std::string::npos) << o.output;
        // The case sets no marker.
        EXPECT_FALSE(o.overridableFailed);
        EXPECT_EQ(o.output.find("OVERRIDEABLE checks PASSED") != std::string::npos,
                  c.overridablePassedLine);
        if (c.options.cmdType == KVAPI_SNAPSHOT_RESTORE) {
            std::vector<std::string> got = describeAll(records);
            // Five mandatory records at 0 to 4, then the two LUN checks at 5 and 6 with result 2,
            // which marks a check that could not be carried out. The run stops there, so no
            // records of the later overridable checks follow.
            ASSERT_EQ(got.size(), 7u);
            EXPECT_EQ(got[5], "inconsistent 2 o vchk:clean:vv.old []");
            EXPECT_EQ(got[6], "newluns 2 o vchk:clean:vv.old []");
        }
        Snapshot::freeCheckResults(&records);
    }
}

// Queries that fail: which stop the verification with their status, which count as passed,
// and the CIFS state that cannot be read, asked about even with noprompt.
TEST_F(VolumeVerifyTest, FailingQueries) {
    // busy has a snapshot newer than vv.s1 and clean has none. That decides the two cases in which
    // the Echoline query fails: with vv.base to lose, the error stops the run; with nothing newer,
    // the check counts as passed.
    snapshot("clean", "vv.s1", stocText("clean", "NO"));
    snapshot("busy", "vv.s1", stocText("busy", "NO"));
    snapshot("busy", "vv.base", "");
    auto& world = toctest::started().world;
    struct Case {
        const char* name;
        const char* call;
        long errorNumber;
        const char* reason;
        const char* snapshot;
        Options options;
        bool fails;
        std::string report;  // the reports begin with it
        std::string output;  // the output holds it
        int asked;
    };
    // The same Holdfast query is failed in two ways. Error 13001 with "Unable to find API" means
    // that the system does not know the call, and the check passes; error 13011 stops the run. An
    // unreadable CIFS state is different again: execute asks in spite of noprompt, the web service
    // aborts without asking, and preview notes it and goes on.
    const Case cases[] = {
        {"backup calls unknown count as no relationship",
         "holdfast-primary-get-relationship-status", 13001,
         "Unable to find API: holdfast-primary-get-relationship-status", "vchk:/vol/clean:vv.s1",
         opts(SNAP_RESTORE, "execute", false, true, true), false, "",
         "\n\t(5) No Holdfast relationships exist ... PASSED.", 0},
        {"backup query fails", "holdfast-primary-get-relationship-status", 13011, "broken",
         "vchk:/vol/clean:vv.s1", opts(KVAPI_SNAPSHOT_RESTORE, "preview"), true, "", "", 0},
        {"replication query fails with a snapshot at stake", "echoline-get-status", 13011, "broken",
         "vchk:/vol/busy:vv.s1", opts(KVAPI_SNAPSHOT_RESTORE, "preview"), true,
         "could not get Echoline relationships in the volume vchk:/vol/busy\n", "", 0},
        {"replication query fails with nothing at stake", "echoline-get-status", 13011, "broken",
         "vchk:/vol/clean:vv.s1", opts(SNAP_RESTORE, "execute", false, true, true), false, "",
         "\n\t(4) No Echoline relationships exist ... PASSED.", 0},
        {"export listing fails", "nfs-exportfs-list-rules", 13011, "broken",
         "vchk:/vol/clean:vv.s1", opts(SNAP_RESTORE, "preview"), true,
         "Could not check NFS export list for the volume vchk:/vol/clean \n", "", 0},
        {"CIFS state unreadable, executing: asked", "cifs-status", 13001,
         "Unable to find API: cifs-status", "vchk:/vol/clean:vv.s1",
         opts(SNAP_RESTORE, "execute", false, true, false, {"n"}), true,
         "206035/2626: Operation aborted at user request\n",
         "\n\t(1) Could not check CIFS status, want to proceed (y/n)", 1},
        {"CIFS state unreadable, web service: nobody to ask", "cifs-status", 13001,
         "Unable to find API: cifs-status", "vchk:/vol/clean:vv.s1",
         opts(KVAPI_SNAPSHOT_RESTORE, "execute", false, true, false), true,
         "206035/2626: Operation aborted at user request\n", "", 0},
        {"CIFS state unreadable, preview: noted", "cifs-status", 13001,
         "Unable to find API: cifs-status", "vchk:/vol/clean:vv.s1",
         opts(SNAP_RESTORE, "preview", false, false, false), false, "",
         "\n\t(1) Could not check CIFS status\n   OVERRIDEABLE checks PASSED", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay in place until they are cleared, so the one from the previous case has to go
        // before the next is set. TearDown clears the last.
        world.clearFaults(kAddress);
        ASSERT_NE(world.fault(kAddress, c.call, "fail", c.errorNumber, c.reason, 0), "");
        KVSnapshot__RestoreJobResult records;
        Outcome o = verify(c.snapshot, c.options, &records);
        EXPECT_EQ(o.status != 0, c.fails) << o.status << " " << o.reports;
        EXPECT_NE(o.reports.find(c.report), std::string::npos) << o.reports;
        EXPECT_NE(o.output.find(c.output), std::string::npos) << o.output;
        EXPECT_EQ(o.asked, c.asked);
        std::vector<std::string> got = describeAll(records);
        if (std::string(c.name) == "backup query fails") {
            // The two failing queries leave different traces. Holdfast still appends its own
            // record, failed and with an empty list, after root, clones, mapped and echoline,
            // which makes five. A failed Echoline query appends none, so its run ends with the
            // three records before it.
            ASSERT_EQ(got.size(), 5u);
            EXPECT_EQ(got.back(), "holdfast 1 m vchk:clean:vv.s1 []");
        }
        if (std::string(c.name).find("replication query fails with a") == 0) {
            ASSERT_EQ(got.size(), 3u) << "the replication record of a failed query is left out";
        }
        Snapshot::freeCheckResults(&records);
    }
}

// A file system the restore names that is not on the host now: its LUNs come from the table,
// so the mapped-LUN and new-LUN checks know them, and the report names the file system.
TEST_F(VolumeVerifyTest, LunsOfAFileSystemFromTheTable) {
    lun("/vol/clean/fsl");
    map("/vol/clean/fsl", "vvig2");
    std::string toc = stocText("clean", "NO", {"fsl"});
    const std::string bd = "</lun-info>\n</basedevice>";
    // Puts a file system into the single base device of the table, right after its LUN. The search
    // text has to match what stocText writes to the letter: if it were not found, replace would be
    // called with npos and throw std::out_of_range.
    toc.replace(toc.find(bd), bd.size(),
                "</lun-info>\n<fs>\n<fs-type> ufs </fs-type>\n<fs-mntpt> /mnt/vvgone "
                "</fs-mntpt>\n<fs-mnt-options> rw </fs-mnt-options>\n<fs-cookie>  "
                "</fs-cookie>\n<has-mnt-entry> no </has-mnt-entry>\n<fs-mnt-entry-stanza> no "
                "</fs-mnt-entry-stanza>\n</fs>\n</basedevice>");
    snapshot("clean", "vv.fs", toc);
    Options o = opts(SNAP_RESTORE, "execute", false, false, true);
    o.fileSystems = {"/mnt/vvgone"};
    Outcome out = verify("vchk:/vol/clean:vv.fs", o);
    EXPECT_EQ(out.status, 0) << out.reports;
    // The named file system appears in the middle of the line; without one, the same line goes
    // straight from "snapshot" to the dots.
    EXPECT_NE(out.output.find("\n\t(3) Luns mapped and not in active or snapshot  file system  "
                              "/mnt/vvgone  ...  PASSED "),
              std::string::npos)
        << out.output;
    EXPECT_NE(out.output.find("(2) No new luns created after snapshot vv.fs ... PASSED."),
              std::string::npos);
    // Not named, the mapped LUN refuses the restore.
    Outcome unnamed = verify("vchk:/vol/clean:vv.fs", opts(SNAP_RESTORE, "execute"));
    EXPECT_EQ(unnamed.status, CRBL_ERROR_RESTORE_MAPPED_LUN) << unnamed.reports;
}

// Works on the record helpers directly, without storage-sim or the fixture, so it needs no set-up
// and must free what it builds itself.
TEST(CheckRecordTexts, RelationshipLocationsAndCodes) {
    struct Split {
        const char* location;
        int status;
        const char* filer;
        const char* volume;
    };
    // The filer is what stands before the colon, and the volume may be a plain name or a path
    // under /vol: "fs1:/vol/vol1/q1" gives vol1 and drops the rest. An empty volume is accepted, a
    // path outside /vol is not. An empty location has an error of its own, distinct from the -1
    // for text that does not split.
    const Split splits[] = {
        {"", CRBL_ERROR_INVALID_NAME, "", ""},
        {"fs1:vol1", 0, "fs1", "vol1"},
        {"fs1:", 0, "fs1", ""},
        {"novolume", -1, "", ""},
        {"fs1:/vol/vol1", 0, "fs1", "vol1"},
        {"fs1:/vol/vol1/q1", 0, "fs1", "vol1"},
        {"fs1:/data/x", -1, "", ""},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.location);
        std::string filer, volume;
        EXPECT_EQ(checkrecords::splitRelationshipLocation(s.location, filer, volume), s.status);
        // The two names are checked after a successful split only; what they hold after a failure
        // is left open.
        if (s.status == 0) {
            EXPECT_EQ(filer, s.filer);
            EXPECT_EQ(volume, s.volume);
        }
    }
    // State and status have separate code tables, so the same number means different things in
    // each.
    EXPECT_EQ(checkrecords::echolineStatusCode("idle"), 1);
    EXPECT_EQ(checkrecords::echolineStatusCode("paused"), 14);
    EXPECT_EQ(checkrecords::echolineStatusCode("unknown"), 0);
    EXPECT_EQ(checkrecords::echolineStateCode("source"), 5);
    EXPECT_EQ(checkrecords::echolineStateCode("mirrored"), 0);

    // A relationship without a source, or whose destination does not split, is recorded
    // without its relationship.
    KVSnapshot__RestoreJobResult jr;
    checkrecords::CheckRecords records(&jr, "s", "fs1", "vol1");
    // The first entry has an empty source and the second a destination without a colon, so both
    // lose their relationship but keep their place in the list. The third splits, and its
    // destination path /vol/m/q1 comes down to volume m. The first also yields 4 and 3 for state
    // and status, two different numbers, so mixing them up would show.
    auto* statuses = records.echolineStatuses({{"b1", "fs2:vol2", "", "quiesced", "pending"},
                                               {"b2", "nocolon", "fs1:vol1", "", ""},
                                               {"b3", "fs2:/vol/m/q1", "fs1:vol1", "", ""}});
    ASSERT_EQ(statuses->EcholineRelationshipStatus.size(), 3u);
    EXPECT_EQ(statuses->EcholineRelationshipStatus[0]->Relationship, nullptr);
    EXPECT_EQ(statuses->EcholineRelationshipStatus[0]->State, 4);
    EXPECT_EQ(statuses->EcholineRelationshipStatus[0]->Status, 3);
    EXPECT_EQ(statuses->EcholineRelationshipStatus[1]->Relationship, nullptr);
    ASSERT_NE(statuses->EcholineRelationshipStatus[2]->Relationship, nullptr);
    EXPECT_EQ(statuses->EcholineRelationshipStatus[2]->Relationship->Destination->VolumeName, "m");
    // Hanging the statuses on a record and appending that record makes them part of jr, so the
    // single freeCheckResults call below reaches everything allocated here.
    auto* record = records.make(soap_new_KVSnapshot__EcholineRelationshipsCheckResult, false, 1);
    record->Relationships = statuses;
    records.append(record);
    Snapshot::freeCheckResults(&jr);
}

}  // namespace
