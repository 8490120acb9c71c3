// The fixture of the snapshot-group tests: snapshots of one short name on volumes of sys1 and
// sys2, host file systems over an OS double that says they are mounted and a file-system
// double that logs every freeze and thaw (and can run a probe at each), LUNs made on storage-sim
// and linked to the snapshots, and an operation with a command record of its own.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <cstdlib>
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
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotGroup.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/snapshot/snap_host_doubles.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace sgtest {

using snaphost::Calls;

// The simulator keeps faults and call counts by address, so names are translated here first. Any
// name other than holm1 and sys1 gets the address of sys2.
inline const char* address(const std::string& system) {
    if (system == "holm1") return "127.0.0.5";
    return system == "sys1" ? "127.0.0.2" : "127.0.0.3";
}

using snaphost::LoggingFs;
using snaphost::MountedOs;

// A command with a record of its own (zero-filled: no option set).
class RecordedCommand : public toctest::Command {
  public:
    // The base class sees the record through cmdInfo, so a test sets an option by writing to
    // record before it runs the operation.
    explicit RecordedCommand(int type) : toctest::Command(type) { cmdInfo = &record; }
    // Members of the derived class are destroyed before the base destructor runs, so the pointer
    // is cleared while record still exists.
    ~RecordedCommand() override { cmdInfo = nullptr; }
    command_info record{};
};

// Keeps report order and duplicates, so a test can compare the whole vector with the numbers it
// expects.
inline std::vector<int> messageNumbers(const ErrorReportList& reports) {
    std::vector<int> out;
    for (const ErrorReport* r : reports) out.push_back(r->getMessageNumber());
    return out;
}

class GroupFixture : public ::testing::Test {
  protected:
    static constexpr const char* kShort = "grp";

    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        // settings(), like commandType() below, is virtual and called from SetUp rather than a
        // constructor, so the override of a derived fixture takes effect.
        ASSERT_TRUE(toctest::configureWithCredentials(settings()));
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        doubles.reg<VmAssistant, hvtest::FakeVm>();
        os = doubles.reg<OsAssistant, MountedOs>();
        ufs = doubles.reg<FsAssistant, LoggingFs>("ufs", &log);
        nfs = doubles.reg<FsAssistant, LoggingFs>("nfs", &log);
        // TearDown restores these by position, so both lists must keep the same order.
        // g_unrelatedLunCheckIo is saved but not set here, which leaves a test free to change it.
        saved = {g_enableParallelOps, g_unrelatedLunCheckIo, g_createVbbsFallbackSnaps,
                 g_SnapConsistencyRetries, g_SnapConsistencyRetrySleep};
        g_enableParallelOps = 0;
        g_createVbbsFallbackSnaps = 0;
        g_SnapConsistencyRetries = 0;
        g_SnapConsistencyRetrySleep = 0;
        op = std::make_unique<RecordedCommand>(commandType());
        for (const char* system : {"sys1", "sys2"}) world().clearFaults(address(system));
        // Comes last, so that calls() counts from the end of the set-up.
        takeBaseline();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp has skipped the test, so this leaves before op
        // and saved are used.
        if (!toctest::started().error.empty()) return;
        // Test points and faults go first; otherwise a failure injected by the test could also hit
        // the clean-up calls below.
        testpoint_disarm_all();
        for (const char* system : {"sys1", "sys2"}) world().clearFaults(address(system));
        for (Viziz* lun : heldLuns) Viziz::release(lun);
        for (FileSystem* fs : fileSystems) FileSystem::release(fs);
        for (auto& [name, snap] : snapshots) Snapshot::release(snap);
        // The simulator outlives the test, so every snapshot listed on a used volume is deleted,
        // not just those of the short name. Volumes are kept as a set and are each cleaned once.
        // Results are ignored because a file may never have been written.
        for (const auto& used : volumesUsed) {
            const std::string& volume = used.second;
            onSystem(used.first, [&](FilerQuillon* q) {
                std::list<QuillonSnapshotInfo> list;
                if (q->snapshot_list_info(list, true, volume) == 0)
                    for (const QuillonSnapshotInfo& s : list) q->snapshot_delete(s.name, volume);
                for (const char* f : {"/.stoc.xml", "/.kelvane_lock"})
                    q->file_delete("/vol/" + volume + f, false);
            });
        }
        for (const auto& lun : lunPaths)
            onSystem(lun.first, [&](FilerQuillon* q) { q->lun_destroy(lun.second, true); });
        // onSystem() acquires each Filer with op, so the operation may go only after the last
        // clean-up call to a system.
        op.reset();
        g_enableParallelOps = saved[0];
        g_unrelatedLunCheckIo = saved[1];
        g_createVbbsFallbackSnaps = saved[2];
        g_SnapConsistencyRetries = saved[3];
        g_SnapConsistencyRetrySleep = saved[4];
        SblDataBank::removeAll();
        config_deinit();
    }
    virtual int commandType() const { return SNAP_CREATE; }
    virtual credtest::Settings settings() const { return {}; }

    static simenv::World& world() { return toctest::started().world; }

    // Runs body with the system's connection, which is valid only until the Filer is released on
    // return. If the acquire fails, the assertion leaves this function without running body, and
    // the caller goes on with whatever its result variables held before.
    template <class F>
    void onSystem(const std::string& system, F body) {
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* f = Filer::acquire(op.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }

    // The snapshot of the short name on "<system>:<volume>" (e.g. "sys1:vol1"), acquired once.
    Snapshot* snap(const std::string& key) {
        // A repeated key gives back the pointer already held, so TearDown releases each snapshot
        // exactly once.
        auto found = snapshots.find(key);
        if (found != snapshots.end()) return found->second;
        // Splits at the first colon: "sys1:vol1" gives system "sys1" and volume "vol1", and
        // makeCname() then gets "sys1:/vol/vol1".
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(op.get(), system + ":/vol/" + volume, "", kShort, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        EXPECT_NE(s, nullptr) << key << " " << status;
        if (s == nullptr) return nullptr;
        snapshots[key] = s;
        // The map sorts by key, so the order of first use is recorded separately.
        order.push_back(key);
        volumesUsed.insert({system, volume});
        return s;
    }
    // Soft pointers of the snapshots (the caller's), in the given order.
    std::list<SoftPointer*> snapSps(const std::vector<std::string>& keys) {
        std::list<SoftPointer*> out;
        for (const std::string& key : keys) out.push_back(new SoftPointer(snap(key)));
        return out;
    }

    // A mounted file system of the type ("ufs" on LUNs, "nfs"); an NFS file system mounts the
    // export ("<system>:/vol/<volume>") when one is given.
    SoftPointer fileSystem(const std::string& mntPoint, const std::string& type,
                           const std::string& exported = "") {
        // Only the first call for a mount point sets it up. A later call ignores type and exported
        // and just returns an equal soft pointer.
        if (os->mounts.count(mntPoint) == 0) {
            os->mounts[mntPoint] = type;
            if (!exported.empty()) os->devices[mntPoint] = exported;
            int status = -1;
            FileSystem* fs =
                FileSystem::acquire(op.get(), status, SoftPointer("FileSystem", mntPoint, ""));
            EXPECT_NE(fs, nullptr) << mntPoint << " " << status;
            if (fs != nullptr) {
                fs->m_fsType = type;
                fs->m_protocol = type == "nfs" ? kFsProtocolNfs : kFsProtocolLun;
                fileSystems.push_back(fs);
            }
        }
        return SoftPointer("FileSystem", mntPoint, "");
    }

    // A LUN "/vol/<volume>/<name>" made on the system and linked to that volume's snapshot;
    // named: the command named it directly.
    SoftPointer lun(const std::string& key, const std::string& name, bool named) {
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        const std::string path = "/vol/" + volume + "/" + name;
        onSystem(system, [&](FilerQuillon* q) {
            // The size is 8 × 1,048,576 = 8,388,608. A failed assertion leaves only the lambda:
            // lun() carries on, and the path is still recorded for TearDown.
            ASSERT_EQ(q->lun_create_by_size(path, 8u << 20, false, "solaris"), 0) << path;
        });
        lunPaths.push_back({system, path});
        SoftPointer sp("Viziz", system + ":" + path, system);
        int status = 0;
        Viziz* v = Viziz::acquire(op.get(), status, sp);
        EXPECT_NE(v, nullptr) << path << " " << status;
        if (v != nullptr) {
            if (named) v->m_givenName = name;
            // Held until TearDown, so m_givenName stays set on the object and heldLun() can find
            // it.
            heldLuns.push_back(v);
        }
        Snapshot* s = snap(key);
        if (s != nullptr) {
            // The link gets a heap copy that is not deleted here, while sp itself is returned to
            // the caller.
            EXPECT_EQ(s->linkFfile(op.get(), new SoftPointer(sp)), 0);
        }
        return sp;
    }
    // Takes the full name as lun() builds it, "sys1:/vol/vol1/a" for LUN "a", and returns null
    // when none matches. The fixture keeps the hold, so the caller must not release the result.
    Viziz* heldLun(const std::string& objName) {
        for (Viziz* v : heldLuns)
            if (objName == v->getObjectName()) return v;
        return nullptr;
    }
    FileSystem* heldFs(const std::string& mntPoint) {
        for (FileSystem* fs : fileSystems)
            if (mntPoint == fs->getObjectName()) return fs;
        return nullptr;
    }

    // Whether the snapshot of the short name exists on the volume, as the system says.
    bool snapshotOnSystem(const std::string& key, const std::string& name = kShort) {
        // Asks the system itself, not the Snapshot object. False also results when the list cannot
        // be read.
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        bool found = false;
        onSystem(system, [&](FilerQuillon* q) {
            std::list<QuillonSnapshotInfo> list;
            if (q->snapshot_list_info(list, true, volume) == 0)
                for (const QuillonSnapshotInfo& s : list) found = found || s.name == name;
        });
        return found;
    }
    bool liveFile(const std::string& key, const std::string& file) {
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        bool exists = false;
        onSystem(system, [&](FilerQuillon* q) {
            // Existence is judged by whether a short read succeeds. data starts as null, so free()
            // is harmless if the read allocated nothing.
            int32_t got = 0;
            char* data = nullptr;
            exists = q->ascii_file_read("/vol/" + volume + "/" + file, 16, 0, got, data) == 0;
            free(data);
        });
        return exists;
    }
    // How often the test asked the call of the system (the simulator counts for the whole
    // process).
    int calls(const std::string& system, const std::string& call) {
        // With 9 calls in the baseline and 12 now, the answer is 3. A call absent from the
        // baseline counts from 0, as the map lookup creates a zero entry. Calls made by helpers
        // such as lun() are included.
        return world().calls(address(system), call) - baseline[system][call];
    }
    // A test may call this again after its own preparation to leave those calls out of calls().
    void takeBaseline() {
        for (const char* system : {"sys1", "sys2", "holm1"}) {
            const std::string dump = world().sim(address(system), "<sim-state-dump/>");
            auto& counts = baseline[system];
            counts.clear();
            for (size_t at = dump.find("<call><name>"); at != std::string::npos;
                 at = dump.find("<call><name>", at + 1)) {
                // The opening tags are 12 characters long and "<count>" is 7. In
                // "<call><name>x</name><count>3</count>" the name starts at 12 and ends at 13, the
                // count tag is at 20 and the digits at 27, where atoi stops at the next "<". A
                // search starting from npos finds nothing, so one check after both searches is
                // enough.
                const size_t name = at + 12, end = dump.find("</name>", name);
                const size_t count = dump.find("<count>", end);
                if (end == std::string::npos || count == std::string::npos) break;
                counts[dump.substr(name, end - name)] = std::atoi(dump.c_str() + count + 7);
            }
        }
    }

    assttest::Doubles doubles;
    // These raw pointers come from doubles.reg() and are not deleted by the fixture.
    MountedOs* os = nullptr;
    LoggingFs* ufs = nullptr;
    LoggingFs* nfs = nullptr;
    Calls log;
    std::unique_ptr<RecordedCommand> op;
    std::map<std::string, Snapshot*> snapshots;
    std::vector<std::string> order;
    std::set<std::pair<std::string, std::string>> volumesUsed;
    std::vector<std::pair<std::string, std::string>> lunPaths;
    std::vector<Viziz*> heldLuns;
    std::vector<FileSystem*> fileSystems;
    std::vector<int> saved;
    std::map<std::string, std::map<std::string, int>> baseline;  // system → call → count
};

// Deletes the groups when the scope ends.
using GroupList = HeldList<SnapshotGroup, DeleteObject<SnapshotGroup>>;

}  // namespace sgtest
