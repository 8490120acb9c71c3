// Snap connect's NFS volume clones on storage-sim's systems: one clone per storage system and
// clone name, made from the snapshot with the asked guarantee, this host in its export rules,
// the split modes, and failures that leave the clone where the connect's undo finds it.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

using snapcmd::SnapCommandTest;

constexpr const char* kHostAddress = "127.0.0.61";

// The mounted-file-system double with this host's network address.
class AddressedOs : public snaphost::MountedOs {
  public:
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses = {kHostAddress};
        interfaces = {"net0"};
        return 0;
    }
};

class ConnectNfs : public SnapCommandTest {
  protected:
    void SetUp() override {
        SnapCommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        assttest::emptyRegistry<OsAssistant>();
        os = doubles->reg<OsAssistant, AddressedOs>();
        takePlain("sys1:/vol/vol2", "nfssnap");
        takePlain("holm1:/vol/vol1", "nfssnap");
        // The storage objects belong to the fixture's operation: the phase runs on it.
        op = helper.get();
        info.output = stdout;
        op->initCommand(&info);
        job = std::make_unique<optest::TestJob>("root", SNAP_CONNECT);
        op->setJob(job->job);
    }
    void TearDown() override {
        // A world that did not start failed the set-up: nothing of it is there to undo.
        if (!IsSkipped() && toctest::started().error.empty() && op != nullptr) {
            if (snapshot != nullptr) Snapshot::release(snapshot);
            snapshot = nullptr;
            for (const std::string& clone : madeClones) {
                std::list<std::string> names = {clone};
                SnapOperation::cleanupVolumeClones(helper.get(), names);
            }
            op->initCommand(nullptr);
            toctest::configureWithCredentials({{"rbac-vol-name", "vol1"}});
        }
        SnapCommandTest::TearDown();
    }
    void splitMode(const std::string& mode) {
        ASSERT_TRUE(toctest::configureWithCredentials(
            {{"rbac-vol-name", "vol1"}, {"enable-split-clone", mode}}));
    }
    // The state of a connect of the snapshot of volume with one NFS unit per clone name.
    void prepare(SnapConnectState& st, const std::string& volume,
                 const std::vector<std::string>& cloneNames, bool exportNeeded = false) {
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op, volume, "", "nfssnap", sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(op, status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
        st.snapshot = snapshot;
        st.cloneMethod = "optimal";
        for (const std::string& clone : cloneNames) {
            st.nfsUnits.emplace_back();
            SnapConnectNfsUnit& unit = st.nfsUnits.back();
            unit.filerVolName = volume;
            unit.cloneVolName = clone;
            const std::string system = volume.substr(0, volume.find(':'));
            unit.filerDirSoftPtrs.push_back(new SoftPointer("FilerVolume", volume, system));
            unit.destFilerDirSoftPtrs.push_back(
                new SoftPointer("FilerVolume", system + clone.substr(clone.find(':')), system));
            unit.exportPermissionNeeded = exportNeeded;
            madeClones.push_back(system + clone.substr(clone.find(':')));
        }
    }
    // What the run printed, the state's lists freed afterwards.
    int run(SnapConnectState& st) {
        const int status = op->connectNfsVolumeClones(st);
        output = job->output();
        return status;
    }
    static std::vector<std::string> names(const std::list<SoftPointer*>& list) {
        std::vector<std::string> out;
        for (const SoftPointer* sp : list) out.push_back(sp->getName());
        return out;
    }
    // Whether this host is among the read-write hosts of the first export rule of path on sys1.
    bool hostMayWrite(const std::string& path) {
        bool canWrite = false;
        onSys1([&](FilerQuillon* q) {
            std::list<QuillonExportRule> rules;
            ASSERT_EQ(q->nfs_exportfs_list_rules(path, rules), 0);
            if (!rules.empty())
                for (const QuillonExportHost& h : rules.front().readWrite)
                    if (h.name == kHostAddress) canWrite = true;
            FilerQuillon::freeExportRuleList(rules);
        });
        return canWrite;
    }
    static void release(SnapConnectState& st) {
        st.nfsFilerDirSoftPtrs.clear();
        st.cloneDirs.clear();
    }
    bool volumeExists(const std::string& system, const std::string& volume) {
        bool found = false;
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* f = Filer::acquire(helper.get(), status, sp);
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return false;
        f->refreshVolumeList();
        for (const QuillonVolumeInfo& v : f->getVolumeInfo())
            if (v.name == volume) found = true;
        Filer::release(f);
        return found;
    }

    command_info info{};
    snapcmd::RootSnapOperation* op = nullptr;
    std::unique_ptr<optest::TestJob> job;
    Snapshot* snapshot = nullptr;
    std::vector<std::string> madeClones;
    std::string output;
};

// Split "off": the clone is made once even when two units reach it (the second finds it by
// system and clone name), the host gets read-write access to it, and every unit's directories
// join the command's list; the clone is known to the undo from its creation on.
TEST_F(ConnectNfs, OneCloneForUnitsOfTheSameCloneAndExportedToTheHost) {
    splitMode("off");
    SnapConnectState st;
    prepare(st, "sys1:/vol/vol2", {"sys1:/vol/vol2_nfsc", "sys1:/vol/vol2_nfsc"}, true);
    const int made = calls("sys1", "volume-clone-create");
    op->clearErrorReports();
    ASSERT_EQ(run(st), 0) << snapcmd::reportMessages(op->getErrorReports());
    EXPECT_EQ(snapcmd::reportNumbers(op->getErrorReports()), "")
        << "a clone made leaves no report, also when its snapshot held no lock file";
    EXPECT_EQ(calls("sys1", "volume-clone-create") - made, 1);
    EXPECT_EQ(output, "\tVolume copy sys1:/vol/vol2_nfsc ... created\n\t\t (original: vol2)\n");
    EXPECT_EQ(st.nfsCloneVolumeNames, std::list<std::string>{"sys1:/vol/vol2_nfsc"});
    EXPECT_EQ(st.createdNfsClones.size(), 1u);
    EXPECT_EQ(names(st.nfsFilerDirSoftPtrs),
              (std::vector<std::string>{"sys1:/vol/vol2_nfsc", "sys1:/vol/vol2_nfsc"}));
    EXPECT_TRUE(volumeExists("sys1", "vol2_nfsc"));
    EXPECT_TRUE(hostMayWrite("/vol/vol2_nfsc"));
    release(st);
}

// A new classic clone has no export rules of its own: the host gets read-write on it also when
// it could already reach the source, else the mount of the clone is refused.
TEST_F(ConnectNfs, NewClassicCloneIsExportedWhenTheSourceAlreadyWas) {
    splitMode("off");
    SnapConnectState st;
    prepare(st, "sys1:/vol/vol2", {"sys1:/vol/vol2_nfsx"}, false);
    op->clearErrorReports();
    ASSERT_EQ(run(st), 0) << snapcmd::reportMessages(op->getErrorReports());
    EXPECT_TRUE(hostMayWrite("/vol/vol2_nfsx"));
    release(st);
}

// The split modes for a new clone: "on" starts the split and the unit ends there (its
// directories are not handed on); "sync" and "off" leave a new clone unsplit, and only "off"
// hands the directories on. The clone is known to the undo in every mode.
TEST_F(ConnectNfs, SplitModesOfANewClone) {
    struct Case {
        const char* mode;
        int splits;
        size_t dirs;
    };
    int n = 0;
    for (const Case& c : {Case{"on", 1, 0}, Case{"sync", 0, 0}, Case{"off", 0, 1}}) {
        SCOPED_TRACE(c.mode);
        splitMode(c.mode);
        SnapConnectState st;
        prepare(st, "sys1:/vol/vol2", {"sys1:/vol/vol2_split" + std::to_string(n++)});
        const int started = calls("sys1", "volume-clone-split-start");
        EXPECT_EQ(run(st), 0) << snapcmd::reportMessages(op->getErrorReports());
        EXPECT_EQ(calls("sys1", "volume-clone-split-start") - started, c.splits);
        EXPECT_EQ(st.nfsFilerDirSoftPtrs.size(), c.dirs);
        EXPECT_EQ(st.nfsCloneVolumeNames.size(), 1u);
        release(st);
        Snapshot::release(snapshot);
        snapshot = nullptr;
    }
}

// "sync": the new clone of the first unit stays unsplit; the second unit, reusing it, splits
// it and waits for the split, and only its directories are handed on.
TEST_F(ConnectNfs, SyncSplitsAReusedCloneAndWaits) {
    splitMode("sync");
    SnapConnectState st;
    prepare(st, "sys1:/vol/vol2", {"sys1:/vol/vol2_sync", "sys1:/vol/vol2_sync"});
    const int made = calls("sys1", "volume-clone-create");
    const int started = calls("sys1", "volume-clone-split-start");
    op->clearErrorReports();
    ASSERT_EQ(run(st), 0) << snapcmd::reportMessages(op->getErrorReports());
    EXPECT_EQ(snapcmd::reportNumbers(op->getErrorReports()), "")
        << "neither the clone nor the tidying of the reused clone leaves a report";
    EXPECT_EQ(calls("sys1", "volume-clone-create") - made, 1);
    EXPECT_EQ(calls("sys1", "volume-clone-split-start") - started, 1);
    EXPECT_EQ(names(st.nfsFilerDirSoftPtrs), std::vector<std::string>{"sys1:/vol/vol2_sync"});
    SoftPointer sp("Filer", "sys1", "sys1");
    int status = 0;
    Filer* f = Filer::acquire(op, status, sp);
    ASSERT_NE(f, nullptr);
    f->refreshVolumeList();
    EXPECT_EQ(f->getCloneParentVolume(SoftPointer("FilerVolume", "sys1:/vol/vol2_sync", "sys1")),
              "")
        << "the split has ended";
    Filer::release(f);
    release(st);
}

// Failures: a clone that cannot be made leaves nothing to undo; one that fails after the
// clone exists (access, split check) leaves it in nfsCloneVolumeNames for the undo.
TEST_F(ConnectNfs, FailuresLeaveTheNewCloneToTheUndo) {
    struct Case {
        const char* what;
        const char* call;
        const char* mode;
        bool exportNeeded;
        bool cloneKnown;
        int messageNumber;  // 0: the called operation's own report
    };
    int n = 0;
    for (const Case& c :
         {Case{"clone", "volume-clone-create", "off", false, false, 0},
          Case{"access", "nfs-exportfs-append-rules", "off", true, true, 0},
          Case{"split check", "volume-clone-split-estimate", "on", false, true, 2086}}) {
        SCOPED_TRACE(c.what);
        splitMode(c.mode);
        SnapConnectState st;
        const std::string clone = "sys1:/vol/vol2_fail" + std::to_string(n++);
        prepare(st, "sys1:/vol/vol2", {clone}, c.exportNeeded);
        fault("sys1", c.call, "*", 0);
        const int status = run(st);
        toctest::started().world.clearFaults(address("sys1"));
        EXPECT_NE(status, 0);
        EXPECT_EQ(st.nfsCloneVolumeNames.size(), c.cloneKnown ? 1u : 0u);
        EXPECT_TRUE(st.nfsFilerDirSoftPtrs.empty());
        if (!c.cloneKnown) {
            EXPECT_NE(output.find("*failed*\n"), std::string::npos) << output;
        }
        if (c.messageNumber != 0) {
            EXPECT_NE(
                snapcmd::reportNumbers(op->getErrorReports()).find(std::to_string(c.messageNumber)),
                std::string::npos);
        }
        EXPECT_EQ(volumeExists("sys1", clone.substr(clone.rfind('/') + 1)), c.cloneKnown);
        op->clearErrorReports();
        release(st);
        Snapshot::release(snapshot);
        snapshot = nullptr;
    }
}

// The clone's space guarantee: -reserve "volume", -noreserve "none", neither the source's.
TEST_F(ConnectNfs, GuaranteeFollowsTheOptionsOrTheSource) {
    splitMode("off");
    struct Case {
        int reserve, noreserve;
        int code;
    };
    int n = 0;
    for (const Case& c : {Case{1, 0, 0}, Case{0, 1, 2}, Case{0, 0, -1}}) {
        info.reserve = c.reserve;
        info.noreserve = c.noreserve;
        SnapConnectState st;
        prepare(st, "sys1:/vol/vol2", {"sys1:/vol/vol2_g" + std::to_string(n++)});
        ASSERT_EQ(run(st), 0);
        if (c.code >= 0) {
            EXPECT_EQ(st.guaranteeCode, c.code);
        } else {
            SoftPointer sp("Filer", "sys1", "sys1");
            int status = 0;
            Filer* f = Filer::acquire(helper.get(), status, sp);
            ASSERT_NE(f, nullptr);
            f->refreshVolumeList();
            const std::string source =
                f->getVolumeSpaceGuarantee(SoftPointer("FilerVolume", "sys1:/vol/vol2", "sys1"));
            Filer::release(f);
            EXPECT_EQ(st.guaranteeCode, source == "volume" ? 0
                                        : source == "file" ? 1
                                                           : 2)
                << source;
        }
        release(st);
        Snapshot::release(snapshot);
        snapshot = nullptr;
    }
    info.reserve = info.noreserve = 0;
}

// A cluster-mode system gives the clone a junction path and this host a place in its export
// policy.
TEST_F(ConnectNfs, ClusterCloneGetsAJunctionPath) {
    splitMode("off");
    SnapConnectState st;
    prepare(st, "holm1:/vol/vol1", {"holm1:/vol/vol1_nfsc"}, true);
    ASSERT_EQ(run(st), 0) << snapcmd::reportMessages(op->getErrorReports());
    EXPECT_FALSE(st.junctionPath.empty());
    ASSERT_EQ(st.nfsCloneVolumeNames, std::list<std::string>{"holm1:/vol/vol1_nfsc"});
    SoftPointer sp("Filer", "holm1", "holm1");
    int status = 0;
    Filer* f = Filer::acquire(helper.get(), status, sp);
    ASSERT_NE(f, nullptr);
    f->refreshVolumeList();
    EXPECT_EQ(f->getJunctionPathName(SoftPointer("FilerVolume", "holm1:/vol/vol1_nfsc", "holm1")),
              st.junctionPath);
    Filer::release(f);
    release(st);
}

// A read-only connect uses the snapshot's own directories: no clone at all.
TEST_F(ConnectNfs, ReadOnlyConnectMakesNoClone) {
    SnapConnectState st;
    prepare(st, "sys1:/vol/vol2", {"sys1:/vol/vol2_ro"});
    st.readOnly = true;
    const int made = calls("sys1", "volume-clone-create");
    EXPECT_EQ(run(st), 0);
    EXPECT_EQ(calls("sys1", "volume-clone-create"), made);
    EXPECT_TRUE(st.nfsCloneVolumeNames.empty());
    EXPECT_TRUE(output.empty());
}

}  // namespace
