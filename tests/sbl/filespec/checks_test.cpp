// The consistency checks a command runs before it changes anything: configured stack types,
// reachable mount points, whole disk groups for snapshots and restores, mirror synchronisation,
// restricted clones and whether every storage object is a clone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "common/process.h"
#include "sbl/daemon/Job.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"

#include "sbl/host/DiskGroup.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/filespec/translate_world.h"

namespace {

using trtest::EngineOp;
using trtest::World;

// Runs the checks of an EngineOp against a World of test doubles, whose volume manager (vm) and
// mount table (os) a test fills with disk groups, host volumes and file systems. A test then names
// objects in m_fileSpecList, or passes them to the check, and compares both the returned status
// and op.reports(), where an entry reads "message/status:text|". Command options reach the check
// through a command_info attached to the op, which is detached before that structure goes out of
// scope. g_noprompt and daemonMaster are globals that keep their value between cases, so the tests
// that depend on them set them first. The macro declares w in the caller's own scope, which allows
// one use per scope.
#define WORLD_OR_SKIP(w)                               \
    World w;                                           \
    do {                                               \
        KV_REQUIRE(w.error); \
    } while (0)

std::string upper(std::string s) {
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(FileSpecChecks, DiskGroupAndFileSystemTypesAsConfigured) {
    // The two refusals differ in message and status: 2110 for the volume manager, 2111 for the
    // file system. The last row has the same unsuitable "nfs" as the row before it, but passes
    // because its disk group is a root disk group.
    struct Case {
        const char* what;
        bool otherVm;    // the disk group belongs to another volume manager
        bool caseOnly;   // ... whose name differs only in letter case
        const char* fs;  // type of the file system on hv0
        bool root;
        int status;
        int message;
    } cases[] = {
        {"as configured", false, false, "ufs", false, 0, 0},
        {"other volume manager", true, false, "ufs", false, 206858, 2110},
        {"volume manager in other case", true, true, "ufs", false, 0, 0},
        {"other file system", false, false, "nfs", false, 206853, 2111},
        {"root disk group", false, false, "nfs", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WORLD_OR_SKIP(w);
        // Both names are read from the running configuration, because the refusals quote them and
        // the letter-case row is derived from the first.
        const std::string vmType = StorageInterface::Instance().GetVMType();
        const std::string fsType = StorageInterface::Instance().GetFSType();
        trtest::Vm* vm = w.vm;
        if (c.otherVm) {
            // The registry is emptied first, so that the double registered next is the only volume
            // manager a lookup can find. From here on vm, not w.vm, is the one to fill.
            assttest::emptyRegistry<VmAssistant>();
            vm = w.doubles.reg<VmAssistant, trtest::Vm>(w.calls,
                                                        c.caseOnly ? upper(vmType) : "othervm");
        }
        vm->groups["dg1"].hostVolumes = {"hv0"};
        if (c.root) vm->roots.insert("dg1");
        // Mounts a file system of the case's type on hv0; this is how the check comes from the
        // disk group to a file system type.
        w.os->mounted["/mnt/f0"] = {dgtest::longDg("dg1") + "/dsk/hv0", c.fs};
        EngineOp op(SNAP_CREATE);
        int status = 0;
        // The disk group is addressed by its long name together with the name of its volume
        // manager, which is "othervm" or the upper-case name in two of the cases. A successful
        // acquire is paired with the release at the end of the round.
        DiskGroup* dg = DiskGroup::acquire(
            &op, status, SoftPointer("DiskGroup", dgtest::longDg("dg1"), vm->getName()));
        ASSERT_NE(dg, nullptr) << op.reports();
        EXPECT_EQ(op.checkAllFsForSupport(dg), c.status) << op.reports();
        if (c.message == 2110)
            EXPECT_EQ(op.reports(),
                      "2110/206858:diskgroup type for dg1 not as configured: " + vmType + "\n|");
        else if (c.message == 2111)
            EXPECT_EQ(op.reports(),
                      "2111/206853:filesystem type for nfs not as configured: " + fsType + "\n|");
        else
            EXPECT_EQ(op.reports(), "");
        DiskGroup::release(dg);
    }
}

TEST(FileSpecChecks, MountPointsReachable) {
    WORLD_OR_SKIP(w);
    EngineOp op(SNAP_CREATE);
    // The mount table lists all three mount points, but only /tmp exists as a directory on the
    // machine. The two failures therefore come from reaching the path, not from an unknown file
    // system.
    w.os->mounted["/tmp"] = {dgtest::MpDouble::path("a", 0), "ufs"};
    op.m_fileSpecList = {new SoftPointer("FileSystem", "/tmp", ""),
                         new SoftPointer("FileSystem", "/nonexistent-kv/m1", ""),
                         new SoftPointer("FileSystem", "/nonexistent-kv/m2", "")};
    w.os->mounted["/nonexistent-kv/m1"] = {dgtest::MpDouble::path("b", 0), "ufs"};
    w.os->mounted["/nonexistent-kv/m2"] = {dgtest::MpDouble::path("c", 0), "ufs"};
    // The check does not stop at the first unreachable mount point: one report names both, in the
    // order of the list.
    EXPECT_EQ(op.checkFileSpecsAccessible(), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(op.reports(),
              "2657/6:Mount point /nonexistent-kv/m1 is not accessible, reason: No such file or "
              "directory\nMount point /nonexistent-kv/m2 is not accessible, reason: No such file "
              "or directory\n|");
    // The op is used a second time, so the old list and the old report both have to go; otherwise
    // the check that follows could not end with empty reports.
    SoftPointer::clearList(op.m_fileSpecList);
    op.clearErrorReports();
    op.m_fileSpecList = {new SoftPointer("FileSystem", "/tmp", "")};
    EXPECT_EQ(op.checkFileSpecsAccessible(), 0);
    EXPECT_EQ(op.reports(), "");
}

// dg1 holds hv0 (file system /mnt/f0), hv1 (/mnt/f1) and hv2 (none).
struct PartialWorld {
    // Only fills the doubles and keeps no reference to the World. hv2 has no file system, so a
    // command line that covers dg1 by file systems still has to name hv2 as a host volume. dg2 has
    // a single host volume and no file system of its own.
    explicit PartialWorld(World& w) {
        w.vm->groups["dg1"].hostVolumes = {"hv0", "hv1", "hv2"};
        w.vm->groups["dg2"].hostVolumes = {"hv0"};
        w.os->mounted["/mnt/f0"] = {dgtest::longDg("dg1") + "/dsk/hv0", "ufs"};
        w.os->mounted["/mnt/f1"] = {dgtest::longDg("dg1") + "/dsk/hv1", "ufs"};
    }
};

TEST(FileSpecChecks, SnapshotOfPartOfADiskGroup) {
    // The command names /mnt/f0, which is on hv0, so hv1 and hv2 are the two missing volumes. In
    // the last suggestion /mnt/f0 and /mnt/f1 stand for hv0 and hv1, and hv2 is added with
    // -hostvol.
    const std::string refused =
        "This command creates snapshot of entire disk group(s). It is recommended that all disk "
        "groups be specified on the command line, or all host volumes and/or file systems. Your "
        "command line did not specify 2 additional host volumes which will also be restored when "
        "the snapshot is restored: \n\tdg1/hv1 dg1/hv2 \n\nPlease use -force option or specify "
        "any of the following in the command line:\n\tkelvane snap create -dg dg1 \n\tkelvane "
        "snap create -hostvol dg1/hv0 dg1/hv1 dg1/hv2 \n\tkelvane snap create -fs /mnt/f0 /mnt/f1 "
        "-hostvol dg1/hv2 \n";
    // Going on with part of a group takes -force together with "no prompt", given either as an
    // option or as the setting; the setting without -force is still refused. A null reports field
    // stands for the full refusal text.
    struct Case {
        const char* what;
        int type;
        int force, noprompt, noPromptSetting;
        bool wholeGroup;  // every host volume named, or the disk group itself
        int status;
        const char* reports;
    } cases[] = {
        {"refused without -force", SNAP_CREATE, 0, 0, 0, false, 206003, nullptr},
        {"refused also with the no-prompt setting", SNAP_CREATE, 0, 0, 1, false, 206003, nullptr},
        {"-force -noprompt", SNAP_CREATE, 1, 1, 0, false, 0, ""},
        {"-force and the no-prompt setting", SNAP_CREATE, 1, 0, 1, false, 0, ""},
        {"whole disk group named", SNAP_CREATE, 0, 0, 0, true, 0, ""},
        {"not a snapshot command", STORAGE_DELETE, 0, 0, 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WORLD_OR_SKIP(w);
        PartialWorld pw(w);
        // Assigned in every round, as the value of the previous case would otherwise still hold.
        g_noprompt = c.noPromptSetting;
        EngineOp op(c.type);
        command_info info{};
        info.force = c.force;
        info.noprompt = c.noprompt;
        op.attach(&info);
        // A file system on hv0 and a named entity that does not exist (skipped).
        op.m_fileSpecList.push_back(new SoftPointer("FileSystem", "/mnt/f0", ""));
        // The missing volume must not draw its group in: if it did, dg2/hv0 would count as a third
        // missing volume and the refusal would no longer say 2.
        op.m_fileSpecList.push_back(
            new SoftPointer("HostVolume", dgtest::longDg("dg2") + "/dsk/gone", w.vm->getName()));
        if (c.wholeGroup)
            op.m_fileSpecList.push_back(
                new SoftPointer("DiskGroup", dgtest::longDg("dg1"), w.vm->getName()));
        EXPECT_EQ(op.checkFileSpecsForAllHostVolumes(), c.status) << op.reports();
        EXPECT_EQ(op.reports(),
                  c.reports ? std::string(c.reports) : "1138/206003:" + refused + "|");
        // The op was given the address of info, which is declared after it and so is destroyed
        // first.
        op.attach(nullptr);
    }
}

// Several disk groups in one command: every group's host volumes count, whether a group is
// named itself or through its file systems, in either order.
TEST(FileSpecChecks, SnapshotOfSeveralDiskGroups) {
    // dg2 and dg3 have one host volume each, so naming the file system on it covers the whole
    // group. Only the rows with /mnt/f0 leave volumes out, hv1 and hv2 of dg1, and they do so with
    // the whole dg2 named before it or after it.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> named;  // class, name
        int status;
        const char* missing;  // the missing host volumes the refusal names
    } cases[] = {
        {"a file system of each group",
         {{"FileSystem", "/mnt/e0"}, {"FileSystem", "/mnt/g0"}},
         0,
         nullptr},
        {"a group, then a file system of another",
         {{"DiskGroup", "dg3"}, {"FileSystem", "/mnt/e0"}},
         0,
         nullptr},
        {"a file system, then another group",
         {{"FileSystem", "/mnt/e0"}, {"DiskGroup", "dg3"}},
         0,
         nullptr},
        {"part of one group and the whole of another",
         {{"FileSystem", "/mnt/f0"}, {"DiskGroup", "dg2"}},
         206003,
         "dg1/hv1 dg1/hv2 "},
        {"the whole of one group and part of another",
         {{"DiskGroup", "dg2"}, {"FileSystem", "/mnt/f0"}},
         206003,
         "dg1/hv1 dg1/hv2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WORLD_OR_SKIP(w);
        PartialWorld pw(w);
        // Adds a third group, and file systems on the only volumes of dg2 and dg3, to what
        // PartialWorld set up.
        w.vm->groups["dg3"].hostVolumes = {"hv0"};
        w.os->mounted["/mnt/e0"] = {dgtest::longDg("dg2") + "/dsk/hv0", "ufs"};
        w.os->mounted["/mnt/g0"] = {dgtest::longDg("dg3") + "/dsk/hv0", "ufs"};
        g_noprompt = 0;
        EngineOp op(SNAP_CREATE);
        command_info info{};
        op.attach(&info);
        // A disk group needs its long name and its volume manager; a file system is found by its
        // mount point alone, so its last argument stays empty.
        for (const auto& [cls, name] : c.named)
            op.m_fileSpecList.push_back(
                std::string(cls) == "DiskGroup"
                    ? new SoftPointer(cls, dgtest::longDg(name), w.vm->getName())
                    : new SoftPointer(cls, name, ""));
        EXPECT_EQ(op.checkFileSpecsForAllHostVolumes(), c.status) << op.reports();
        if (c.missing == nullptr) {
            EXPECT_EQ(op.reports(), "");
        } else {
            // The text is matched through the newline after the names, so a volume of the fully
            // named group in this list would fail the case.
            EXPECT_NE(op.reports().find("did not specify 2 additional host volumes which will "
                                        "also be restored when the snapshot is restored: \n\t" +
                                        std::string(c.missing) + "\n"),
                      std::string::npos)
                << op.reports();
        }
        op.attach(nullptr);
    }
}

// Answers the job's prompts from another thread as the child daemon's request threads do.
void answerPrompts(Job* job, const std::vector<std::string>& answers,
                   std::vector<std::string>* asked) {
    // One answer is used up per prompt, so the number of answers must equal the number of
    // questions the command asks.
    for (const std::string& answer : answers) {
        // Polls until the job waits for input and has no limit of its own; the caller runs this
        // function in a BoundedThread for that reason.
        for (;;) {
            KVXCLI__KVXCommandStatusOutput status;
            job->status(&status);
            if (status.status == JOB_STATUS_WAITING_INPUT) {
                // The prompt is kept before the answer is sent, because the command goes on as
                // soon as it has one and the status then shows something else.
                asked->push_back(status.output);
                KVXCLI__KVXCommandUserInputOutput reply;
                job->setUserInput(answer.c_str(), &reply);
                break;
            }
            std::this_thread::yield();
        }
    }
}

// A restore's wording, and the question under -force: "no" aborts with 1601, "yes" goes on,
// no client to answer fails with the prompt's own status.
TEST(FileSpecChecks, RestoreOfPartOfADiskGroupAsksUnderForce) {
    const std::string explanation =
        "This command restores entire disk group(s). It is recommended that all disk groups be "
        "specified on the command line, or all host volumes and/or file systems. Your command "
        "line did not specify 2 additional host volumes which will also be restored: "
        "\n\tdg1/hv0 dg1/hv1 \n";
    // "maybe" is neither yes nor no, so the question is put again and "n" then ends the command:
    // two answers, two prompts. In the last row the command has no job through which it could ask,
    // and the status is the prompt's own error added to 206000.
    struct Case {
        const char* what;
        int force;
        std::vector<std::string> answers;  // empty: no client at all
        int status;
        int message;
    } cases[] = {
        {"refused", 0, {}, 206003, 1138},
        {"answered no", 1, {"maybe", "n"}, 206035, 1601},
        {"answered yes", 1, {"yes"}, 0, 0},
        {"nobody to ask", 1, {}, 206000 + CRBL_ERROR_NOT_SUPPORTED, 1187},
    };
    daemonMaster = 0;  // the prompting command runs in its job's child daemon
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WORLD_OR_SKIP(w);
        PartialWorld pw(w);
        g_noprompt = 0;
        EngineOp op(SNAP_RESTORE);
        command_info info{};
        info.force = c.force;
        op.attach(&info);
        // Only hv2 is named, so hv0 and hv1, the volumes with file systems, are the ones reported
        // as missing.
        op.m_fileSpecList.push_back(
            new SoftPointer("HostVolume", dgtest::longDg("dg1") + "/dsk/hv2", w.vm->getName()));
        std::vector<std::string> asked;
        int status = -1;
        // Without answers the op gets no job. This serves two cases: the refusal without -force,
        // which comes before any question, and the question that nobody can answer.
        if (c.answers.empty()) {
            status = op.checkFileSpecsForAllHostVolumes();
        } else {
            optest::TestJob request("root");
            op.setJob(request.job);
            // The client must run before the check is called: the check stays on this thread and
            // waits inside the prompt until the other thread has answered.
            kvtest::BoundedThread client([&] { answerPrompts(request.job, c.answers, &asked); });
            status = op.checkFileSpecsForAllHostVolumes();
            // Joined before asked is read below, as the other thread writes to it. The job is then
            // taken from the op because request ends with this block.
            client.join("the thread answering the prompts");
            op.setJob(nullptr);
        }
        EXPECT_EQ(status, c.status) << op.reports();
        const std::vector<int> numbers = op.numbers();
        // Compares the whole list of message numbers, so a second report beside the expected one
        // fails the case too.
        EXPECT_EQ(numbers, c.message ? std::vector<int>{c.message} : std::vector<int>{});
        if (c.message == 1138) {
            // The refusal starts with the same explanation as the prompt; only the text after it
            // differs, here the suggested command lines.
            EXPECT_EQ(op.getErrorReports().front()->getMessage().rfind(explanation, 0), 0u)
                << op.reports();
            EXPECT_NE(op.reports().find("\tkelvane snap restore -dg dg1 \n\tkelvane snap restore "
                                        "-hostvol dg1/hv0 dg1/hv1 dg1/hv2 \n\tkelvane snap "
                                        "restore -fs /mnt/f0 /mnt/f1 -hostvol dg1/hv2 \n"),
                      std::string::npos)
                << op.reports();
        }
        if (c.message == 1601) {
            EXPECT_EQ(op.getErrorReports().front()->getMessage(),
                      "Operation aborted at user request\n");
        }
        // The repeated question after "maybe" must carry the full text again, not a shortened one.
        for (const std::string& q : asked)
            EXPECT_EQ(q, explanation +
                             "\nIf you continue entire disk group(s) will be "
                             "restored.\nDo you want to continue? (y/n) ");
        // Also shows that no question was asked in the two cases without a client, where both
        // sizes are 0.
        EXPECT_EQ(asked.size(), c.answers.size());
        op.attach(nullptr);
    }
}

TEST(FileSpecChecks, MirrorSynchronisation) {
    // The two failing questions are reported differently: a failed capability question becomes
    // status 127 whatever the volume manager returned, while a failed sync question passes its
    // status 9 on.
    struct Case {
        const char* what;
        bool capable;
        const char* failing;  // the assistant operation that fails
        int status;
        const char* reports;
    } cases[] = {
        {"syncing groups listed once", true, nullptr, 206127,
         "9742/206127:Could not start the Operation. Volume(s) sync is happening in the "
         "background that involves following\nDisk group(s) - dg1, dg2.\nPlease use 'vxtask "
         "list' or 'vxtask monitor' command to view the progress.\n|"},
        {"no capability", false, nullptr, 0, ""},
        {"capability question fails", true, "hasCapability", 127,
         "9740/127:Internal Error. VM capability failed\n|"},
        {"sync question fails", true, "checkDiskgroupMirroringLvol", 9,
         "9741/9:Error while checking for volume sync: checkDiskgroupMirroringLvol refused\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WORLD_OR_SKIP(w);
        PartialWorld pw(w);
        w.vm->caps[eVmDgSupportMirroringLvol] = c.capable;
        // Both groups are syncing in every case, so the case without the capability succeeds only
        // because the question is not asked.
        w.vm->syncing = {"dg1", "dg2"};
        EngineOp op(SNAP_CREATE);
        // dg1 is reached twice, through its file system and by name, and dg2 through a host
        // volume. The report must still list "dg1, dg2" once each, and the host volume that does
        // not exist must not turn into an error.
        op.m_fileSpecList = {
            new SoftPointer("FileSystem", "/mnt/f0", ""),
            new SoftPointer("DiskGroup", dgtest::longDg("dg1"), w.vm->getName()),
            new SoftPointer("HostVolume", dgtest::longDg("dg2") + "/dsk/hv0", w.vm->getName()),
            new SoftPointer("HostVolume", dgtest::longDg("dg2") + "/dsk/gone", w.vm->getName())};
        // The double takes the failure of the capability question from a field of its own; other
        // operations are made to fail by name through the fail map.
        if (c.failing && std::string(c.failing) == "hasCapability")
            w.vm->mirrorCapabilityStatus = 9;
        else if (c.failing)
            w.vm->fail[c.failing] = 9;
        EXPECT_EQ(op.checkIfDgMirroringVolumes(), c.status);
        EXPECT_EQ(op.reports(), c.reports);
        if (!c.capable) {
            EXPECT_EQ(w.vm->count("checkDiskgroupMirroringLvol"), 0);
        }
    }
}

// LUNs and volumes of fs1 (classic) and cm1 (cluster mode): what counts as cloned.
TEST(FileSpecChecks, StorageObjectsClonedOrNot) {
    WORLD_OR_SKIP(w);
    EngineOp op(STORAGE_DELETE);
    // Turns a volume's name into an acquired FilerVolume. makeCname hands back a SoftPointer that
    // belongs to the caller and is needed only for the acquire, so it is deleted here. An
    // unresolved name gives null, which the assertion after the two calls catches.
    auto volume = [&](const char* name) {
        std::string cname = name;
        SoftPointer* sp = nullptr;
        EXPECT_EQ(FilerVolume::makeCname(&op, cname, sp), 0);
        int status = 0;
        FilerVolume* vol = sp ? FilerVolume::acquire(&op, status, *sp) : nullptr;
        delete sp;
        return vol;
    };
    FilerVolume* classic = volume("fs1:/vol/vol1");
    FilerVolume* cluster = volume("cm1:/vol/vol1");
    ASSERT_TRUE(classic && cluster) << op.reports();
    // The process id and the counter make the names of LUNs and snapshots differ between processes
    // and between repeated runs in one process, so leftovers of one run do not collide with the
    // next.
    static int round = 0;
    const std::string tag = std::to_string(getpid()) + "_" + std::to_string(++round);
    std::string type = "solaris";
    SoftPointer *plain = nullptr, *clone = nullptr, *cmLun = nullptr, *cmClone = nullptr;
    ASSERT_EQ(classic->createViziz("plain" + tag, 8u << 20, plain, false, type), 0) << op.reports();
    // The snapshot has to follow the creation of the LUN, since the clone is made from the LUN's
    // copy inside it. The same order is kept on the cluster-mode system below.
    ASSERT_EQ(classic->takeSnapshot("cs" + tag), 0) << op.reports();
    // type is passed as a variable and set anew before the next creation, so no call depends on
    // what an earlier one left in it.
    type = "solaris";
    ASSERT_EQ(classic->createVizizFromSnapshot("clone" + tag, "cs" + tag, "plain" + tag, clone,
                                               false, type),
              0)
        << op.reports();
    type = "solaris";
    ASSERT_EQ(cluster->createViziz("cm" + tag, 8u << 20, cmLun, false, type), 0) << op.reports();
    ASSERT_EQ(cluster->takeSnapshot("hs" + tag), 0) << op.reports();
    type = "solaris";
    ASSERT_EQ(cluster->createVizizFromSnapshot("cmclone" + tag, "hs" + tag, "cm" + tag, cmClone,
                                               false, type),
              0)
        << op.reports();
    // Lives on the stack, like inSnapshot, and is therefore not among the pointers deleted at the
    // end.
    SoftPointer wholeVolume("FilerVolume", "fs1:/vol/vol1", "fs1");
    // What a read-only connect mounts: the snapshot's own directory, no live data.
    SoftPointer inSnapshot("FilerDirectory", "fs1:/vol/vol1/.snapshot/cs" + tag, "fs1");

    // A clone's table of contents on fs1:/vol/vol1 describing the volume named (none with
    // null), written after every LUN of the cases was made.
    const std::string tablePath = "/vol/vol1/.kvx-clonestoc.xml";
    // Called with null it only removes the table, which gives a case a volume without one. A
    // failed assertion in here leaves the lambda but not the test.
    auto putTable = [&](const char* describes) {
        // Removes the table of the previous case. The result is ignored because there may be no
        // table yet.
        classic->deleteFile(tablePath);
        if (describes == nullptr) return;
        // mkstemp writes the final name into its argument, so this must be a modifiable array. The
        // local file is only the source for putFile and is removed once it has been sent.
        char local[] = "/tmp/kvcheckstoc.XXXXXX";
        const int fd = mkstemp(local);
        ASSERT_GE(fd, 0);
        const std::string text = std::string("<?xml version=\"1.0\"?>\n<stoc>\n<general-info>\n") +
                                 "<snap-name>cs" + tag + "</snap-name>\n<snap-filervol-name>" +
                                 describes +
                                 "</snap-filervol-name>\n<twinvol-type>restricted</twinvol-type>"
                                 "\n</general-info>\n</stoc>\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        EXPECT_EQ(classic->putFile(tablePath, local), 0) << op.reports();
        unlink(local);
    };
    // Clones are taken as split only where the command says so, as the connect scenarios
    // configure the host.
    ASSERT_TRUE(storagetest::started().world.configure(
        {{"storage-api-attempts", "1"}, {"enable-split-clone", "off"}}));
    // Credentials are dropped and entered again after the configuration has changed, for both
    // systems, because the cases query LUNs on each.
    storagetest::forgetCredentials();
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
    // Each table is written after the LUNs: its time is never before theirs, and a LUN of the
    // table's second is not newer than the clone.

    const std::string notCloned = "The following lun(s) are not cloned: fs1:/vol/vol1/plain" + tag +
                                  ".\nThe following volume(s) are not cloned: fs1:/vol/vol1.\n";
    const std::string volumeNotCloned = "The following volume(s) are not cloned: fs1:/vol/vol1.\n";
    // The table's effect depends on the object. The whole volume counts as cloned only with the
    // split option and a table that names fs1:/vol/vol1; either one alone is not enough. The plain
    // LUN needs just the matching table, as the last row shows without the option. A table naming
    // fs1:/vol/vol9 helps neither. In the "plain LUN and volume" row the clone is in the list too,
    // but is missing from the message because only objects that are not cloned are named.
    struct Case {
        const char* what;
        std::list<SoftPointer*> files;
        int split;
        const char* table;
        bool allCloned;
        std::string message;
    } cases[] = {
        {"LUN clone", {clone}, 0, nullptr, true, ""},
        {"cluster-mode LUN clone", {cmClone}, 0, nullptr, true, ""},
        // No clone table on its volume: an original LUN, on either kind of system.
        {"cluster-mode LUN",
         {cmLun},
         0,
         nullptr,
         false,
         "The following lun(s) are not cloned: cm1:/vol/vol1/cm" + tag + ".\n"},
        {"directory in a snapshot", {&inSnapshot}, 0, nullptr, true, ""},
        {"empty list", {}, 0, nullptr, true, ""},
        {"plain LUN and volume", {plain, clone, &wholeVolume}, 0, nullptr, false, notCloned},
        // The split option does not make an original a clone.
        {"split option, plain LUN and volume", {plain, &wholeVolume}, 1, nullptr, false, notCloned},
        // A volume clone split from its parent: only its table tells it is the product's.
        {"split option, a table that describes the volume",
         {plain, &wholeVolume},
         1,
         "fs1:/vol/vol1",
         true,
         ""},
        {"the same table, no split option",
         {&wholeVolume},
         0,
         "fs1:/vol/vol1",
         false,
         volumeNotCloned},
        // A copy of another clone's table (a volume cloned from that clone by hand).
        {"split option, a table that describes another volume",
         {&wholeVolume},
         1,
         "fs1:/vol/vol9",
         false,
         volumeNotCloned},
        // Its LUNs are no clone's own either, split or not: the table is no later than they
        // are, but it is not this volume's.
        {"a table that describes another volume, a LUN",
         {plain},
         0,
         "fs1:/vol/vol9",
         false,
         "The following lun(s) are not cloned: fs1:/vol/vol1/plain" + tag + ".\n"},
        {"split option, a table that describes another volume, a LUN",
         {plain},
         1,
         "fs1:/vol/vol9",
         false,
         "The following lun(s) are not cloned: fs1:/vol/vol1/plain" + tag + ".\n"},
        {"a table that describes the volume, a LUN", {plain}, 0, "fs1:/vol/vol1", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table must be in place before the check runs, and a null entry must remove the one
        // from the case before.
        putTable(c.table);
        command_info info{};
        info.split = c.split;
        op.attach(&info);
        // Starts with the opposite of the expected answer, and message with a leftover text, so
        // the check has to write both results itself, even when the list is empty or nothing is to
        // be reported.
        bool allCloned = !c.allCloned;
        std::string message = "stale";
        // The return value tells only whether the check could be carried out; finding an original
        // is no failure, so 0 is expected in both outcomes.
        EXPECT_EQ(op.verifyForAllFilerObjectsCloned(c.files, allCloned, message), 0)
            << op.reports();
        EXPECT_EQ(allCloned, c.allCloned);
        EXPECT_EQ(message, c.message);
        op.attach(nullptr);
    }
    putTable(nullptr);

    // None of them lies on a restricted clone.
    bool restricted = true;
    EXPECT_EQ(op.checkLunsOnRestrictedTwinvols({plain, clone, cmLun}, restricted), 0)
        << op.reports();
    EXPECT_FALSE(restricted);

    // Clones go before the LUNs and snapshots they were made from. The volumes are released last,
    // as the deletions are made through them.
    classic->destroyViziz(*clone);
    classic->destroyViziz(*plain);
    classic->deleteSnapshot("cs" + tag);
    cluster->destroyViziz(*cmClone);
    cluster->destroyViziz(*cmLun);
    cluster->deleteSnapshot("hs" + tag);
    FilerVolume::release(classic);
    FilerVolume::release(cluster);
    // The creating calls handed these SoftPointers over to the test, so it deletes them;
    // destroying a LUN on the storage system does not free its pointer.
    delete plain;
    delete clone;
    delete cmLun;
    delete cmClone;
}

}  // namespace
