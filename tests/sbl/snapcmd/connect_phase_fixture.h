// Snap connect from its units on: a connect whose set-up is done by hand (the snapshot, its
// table of contents and raw-LUN units over LUNs made for the case), so that the clone, mapping
// and closing steps can be run and inspected one by one against storage-sim. What a case made
// on storage (volume clones, new LUNs) is removed again when it ends.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace connectphase {

// The host's volume manager as the closing steps see it.
class ConnectVm : public setuptest::Vm {
  public:
    ConnectVm() : setuptest::Vm("solarissvm", "svm") {}
    bool fabricates = true;
    int capabilityStatus = 0;
    int cleanupStatus = 0;
    int cleanups = 0;
    int hasCapability(VmAssistantCapability cap, bool& has, std::string& error) override {
        if (capabilityStatus != 0) {
            error = "capability table unreadable";
            return capabilityStatus;
        }
        has = cap == eVmCanFabricateDg && fabricates;
        return 0;
    }
    int handleDgActivateIfReboot(bool, const std::string&, std::string& error) override {
        ++cleanups;
        if (cleanupStatus != 0) error = "configuration file locked";
        return cleanupStatus;
    }
};

// The host's OS as mapping and LUN removal ask it.
class ConnectOs : public snaphost::MountedOs {
  public:
    int getLunOsType(std::string& type) override {
        type = "solaris";
        return 0;
    }
    int getIgroupOsType(std::string& type) override {
        type = "solaris";
        return 0;
    }
};

// One connect run by hand: the operation, its command record and job, and the state.
struct Connect {
    explicit Connect(int type = SNAP_CONNECT) : job("root", type), op(type) {
        info.output = stdout;
        for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) info.cmd_elements[i].type = i;
        op.setJob(job.job);
        op.initCommand(&info);
    }
    ~Connect() { finish(); }
    // Keeps the output and the reports, then gives the storage objects back (as the dispatcher
    // does after the command) so that the case may look at the storage systems.
    void finish() {
        if (finished) return;
        finished = true;
        out = job.output();
        nums = snapcmd::reportNumbers(op.getErrorReports());
        msgs = snapcmd::reportMessages(op.getErrorReports());
        op.deinit();
        op.clearErrorReports();
        op.clearWarningReports();
    }
    std::string numbers() { return finished ? nums : snapcmd::reportNumbers(op.getErrorReports()); }
    std::string output() { return finished ? out : job.output(); }
    bool finished = false;
    std::string out;
    std::string nums;
    std::string msgs;
    // The job outlives the operation, as it does in the daemon.
    optest::TestJob job;
    snapcmd::RootSnapOperation op;
    command_info info{};
    SnapConnectState st;
};

class ConnectPhaseTest : public snapcmd::SnapCommandTest {
  protected:
    static constexpr const char* kVolume = "sys1:/vol/vol1";
    static constexpr const char* kSnapshot = "c3snap";

    void SetUp() override {
        SnapCommandTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        assttest::emptyRegistry<VmAssistant>();
        vm = doubles->reg<VmAssistant, ConnectVm>();
        assttest::emptyRegistry<OsAssistant>();
        os = doubles->reg<OsAssistant, ConnectOs>();
        savedCleanup = g_cleanupOnFailure;
        savedParallel = g_enableParallelOps;
        g_cleanupOnFailure = 1;
        g_enableParallelOps = 0;
        makeLun("c3l1");
        makeLun("c3l2");
        takeWithTable(kVolume, kSnapshot, "c3l1");
    }
    void TearDown() override {
        if (toctest::started().error.empty()) {
            removeLeftovers(true);
            SblDataBank::removeAll();
            // Nothing of a case may keep its snapshots busy.
            for (const auto& entry : taken)
                onVolume(entry.first, [&](FilerVolume* v) {
                    EXPECT_EQ(v->deleteSnapshot(entry.second), 0) << entry.first;
                });
            taken.clear();
        }
        g_cleanupOnFailure = savedCleanup;
        g_enableParallelOps = savedParallel;
        SnapCommandTest::TearDown();
    }

    void makeLun(const std::string& name) {
        onSys1([&](FilerQuillon* q) {
            q->lun_destroy("/vol/vol1/" + name, true);
            ASSERT_EQ(q->lun_create_by_size("/vol/vol1/" + name, 8u << 20, false, "solaris"), 0)
                << name;
        });
        sourceLuns.push_back(name);
    }

    // The source LUN's soft pointer ("sys1:/vol/vol1/<name>").
    SoftPointer* lunSoftPtr(Operation* op, const std::string& name) {
        SoftPointer* filerSp = nullptr;
        EXPECT_EQ(Filer::makeCname(op, "sys1", filerSp), 0);
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Viziz::makeCname(op, *filerSp, "/vol/vol1/" + name, sp), 0);
        delete filerSp;
        return sp;
    }

    // What the set-up leaves for the clone phase: the snapshot, its table, one raw-LUN unit per
    // source LUN with the given new name.
    void prepare(Connect& c, const std::string& method,
                 const std::vector<std::pair<std::string, std::string>>& luns) {
        // Every object made afresh, as in the child daemon of a command.
        SblDataBank::removeAll();
        SnapConnectState& st = c.st;
        st.snapName = std::string(kVolume) + ":" + kSnapshot;
        SoftPointer* snapshotSp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(&c.op, kVolume, "", kSnapshot, snapshotSp), 0);
        st.snapshotSoftPtr.reset(snapshotSp);
        int status = 0;
        st.snapshot = Snapshot::acquire(&c.op, status, *st.snapshotSoftPtr);
        ASSERT_NE(st.snapshot, nullptr) << status;
        st.ownedStoc.reset(new SnapshotTOC(st.snapshot, ""));
        st.stoc = st.ownedStoc.get();
        STOC_info* general = nullptr;
        ASSERT_EQ(st.stoc->readSTOC(general), 0);
        st.stocGeneralInfo = general;
        st.cloneMethod = method;
        c.info.clone = const_cast<char*>(c.st.cloneMethod.c_str());
        for (const auto& lun : luns) {
            SoftPointer* sp = lunSoftPtr(&c.op, lun.first);
            st.units.emplace_back(sp->getName(), UNIT_RAW_LUN);
            st.units.back().lunSoftPtrs.push_back(sp);
            st.units.back().snapLunNames.push_back(lun.second);
            st.allLunSoftPtrs.push_back(new SoftPointer(*sp));
        }
    }

    // The clone and mapping phase, then the closing steps; remembers what the connect made.
    int runPhase(Connect& c) {
        int status = c.op.connectLunUnits(c.st);
        for (const std::string& name : c.st.cloneVolumeNames) madeClones.push_back(name);
        for (const SoftPointer* sp : c.st.allNewLuns) madeLuns.push_back(sp->getName());
        for (const SoftPointer* sp : c.st.newLuns) madeLuns.push_back(sp->getName());
        if (c.st.newVizizSoftPtr != nullptr) madeLuns.push_back(c.st.newVizizSoftPtr->getName());
        status = c.op.connectClosingSteps(c.st, status);
        c.finish();
        SblDataBank::removeAll();
        return status;
    }

    // Whether the storage system lists the volume ("sys1:/vol/<name>") / the LUN
    // ("sys1:/vol/<volume>/<lun>") now.
    bool volumeExists(const std::string& name) {
        const std::string bare = name.substr(name.rfind('/') + 1);
        bool found = false;
        onSys1([&](FilerQuillon* q) {
            std::list<QuillonVolumeInfo> volumes;
            QuillonJunctionMap junctions;
            ASSERT_EQ(q->volume_list_info(volumes, junctions), 0);
            for (const QuillonVolumeInfo& v : volumes) found = found || v.name == bare;
        });
        return found;
    }
    bool fileExists(const std::string& path) {
        bool found = false;
        onSys1([&](FilerQuillon* q) {
            QuillonFileInfo info;
            found = q->file_get_file_info(path, info) == 0;
        });
        return found;
    }
    static std::string pathOf(const std::string& name) { return name.substr(name.find(':') + 1); }
    bool lunMapped(const std::string& name) {
        bool mapped = false;
        onSys1([&](FilerQuillon* q) {
            std::list<QuillonIgroupInfo*> igroups;
            mapped = q->lun_map_list_info(pathOf(name), igroups) == 0 && !igroups.empty();
            FilerQuillon::freeIgroupInfoList(igroups);
        });
        return mapped;
    }

    // The LUNs and volume clones a case made, unmapped and destroyed (with sources: the
    // source LUNs too).
    void removeLeftovers(bool sources = false) {
        Connect c;
        const int saved = g_cleanupOnFailure;
        g_cleanupOnFailure = 1;
        std::list<SoftPointer*> luns;
        for (const std::string& name : madeLuns) {
            SoftPointer filerSp("Filer", "sys1", "sys1");
            SoftPointer* sp = nullptr;
            if (Viziz::makeCname(&c.op, filerSp, pathOf(name), sp) == 0) luns.push_back(sp);
        }
        if (!luns.empty()) c.op.cleanupFileSpecsAndVdisks({}, luns, false);
        SoftPointer::clearList(luns);
        std::list<std::string> clones;
        for (const std::string& name : madeClones)
            if (volumeExists(name)) clones.push_back(name);
        if (!clones.empty()) SnapOperation::cleanupVolumeClones(&c.op, clones);
        c.finish();
        SblDataBank::removeAll();
        // Whatever the product could not remove goes through the storage API itself.
        onSys1([&](FilerQuillon* q) {
            for (const std::string& name : madeLuns) {
                std::list<QuillonIgroupInfo*> igroups;
                if (q->lun_map_list_info(pathOf(name), igroups) == 0)
                    for (const QuillonIgroupInfo* ig : igroups)
                        q->lun_unmap(pathOf(name).c_str(), ig->name.c_str());
                FilerQuillon::freeIgroupInfoList(igroups);
                q->lun_destroy(pathOf(name), true);
            }
        });
        for (const std::string& name : madeClones)
            if (volumeExists(name))
                onSys1([&](FilerQuillon* q) {
                    const std::string bare = name.substr(name.rfind('/') + 1);
                    q->volume_offline(bare);
                    q->volume_destroy(bare);
                });
        if (sources)
            onSys1([&](FilerQuillon* q) {
                for (const std::string& name : sourceLuns)
                    q->lun_destroy("/vol/vol1/" + name, true);
                q->igroup_destroy("vm_iscsi_KvIg");
            });
        g_cleanupOnFailure = saved;
        madeLuns.clear();
        madeClones.clear();
        if (sources) sourceLuns.clear();
    }

    ConnectVm* vm = nullptr;
    int savedCleanup = 1;
    int savedParallel = 0;
    std::vector<std::string> sourceLuns;
    std::vector<std::string> madeLuns;
    std::vector<std::string> madeClones;
};

}  // namespace connectphase
