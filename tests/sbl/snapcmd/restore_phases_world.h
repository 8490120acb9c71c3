// The world of the restore-phase cases: a snap restore command whose snapshot list holds one
// snapshot "rs1" per storage volume of storage-sim's rst4, rst0 and sys2 (each with a LUN whose
// data the snapshot holds as "OLD:<volume>" and the live volume as "NEW:<volume>"), and a
// working state as the restore's checks leave it. The phases are then called one by one.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/commands/SnapRestoreState.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/snap_host_doubles.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace restorephase {

// Snapshot name shared by the volumes of a command; command() builds the fallback name from it,
// giving "rs1-kvxvbbsfallback".
constexpr const char* kSnap = "rs1";

// Maps a storage system name to the loopback address where the simulator answers for it. A name
// other than the three tested here gets sys2's address, so a new system needs its own line.
inline const char* address(const std::string& system) {
    if (system == "rst4") return "127.0.0.7";
    if (system == "rst0") return "127.0.0.8";
    return system == "sys1" ? "127.0.0.2" : "127.0.0.3";
}

// The host lists no devices of its own: nothing to refresh, and no multipath detour.
class QuietOs : public snaphost::MountedOs {
  public:
    // Empties the caller's list, counts the call and returns listFails, so a case can check in
    // listings how often devices were listed and set listFails nonzero to make the listing fail.
    int getAllDiscoveredDevices(StringList& devices, std::string&) override {
        ++listings;
        devices.clear();
        return listFails;
    }
    int getType(std::string& type) override {
        type = "solaris";
        return 0;
    }
    int listings = 0;
    int listFails = 0;
};

// A snap restore whose caller is root; its output goes to a job the case reads.
class PhaseOp : public SnapOperation {
  public:
    explicit PhaseOp(int type) : SnapOperation(type), job("root", type) {
        uid = 0;
        gid = 0;
        userName = "root";
        cmdInfo = &record;
        setJob(job.job);
    }
    // The base class keeps pointers to record and job, which are members of this class and so are
    // destroyed before the base. deinit() runs while both still exist; afterwards the pointers are
    // cleared so that the base destructor finds none of them dangling.
    ~PhaseOp() override {
        deinit();
        cmdInfo = nullptr;
        clearErrorReports();
        clearWarningReports();
        setJob(nullptr);  // the job member goes before the operation base
    }
    // Joins the error reports in list order as "number:message|", so a report 7 with text "x"
    // gives "7:x|" and no reports give an empty string.
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : getErrorReports())
            text += std::to_string(r->getMessageNumber()) + ":" + r->getMessage() + "|";
        return text;
    }
    std::string warnings() {
        std::string text;
        for (const ErrorReport* r : getWarningReports())
            text += std::to_string(r->getMessageNumber()) + ":" + r->getMessage() + "|";
        return text;
    }
    std::string output() { return job.output(); }
    command_info record{};
    optest::TestJob job;
};

// A table of contents with its general information only, as the restore by file reads it.
class GeneralTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::SnapshotTOC;
};

// Fixture for one restore command at a time. SetUp() registers the host doubles and calls begin();
// a case then calls command(), runs phases on op and st, and checks LUNs, files, snapshots, call
// counts or the recovery log. end() undoes it all, and a case can pair end() with a further
// begin() to run another round. Volumes are named by keys of the form "<system>:<volume>".
class RestorePhaseTest : public ::testing::Test {
  protected:
    // googletest still calls TearDown() after a skip here, which is why end() checks whether the
    // world started before it touches anything.
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        doubles.reg<VmAssistant, hvtest::FakeVm>();
        // The pointer is kept because command() adds the mount to this double and cases read or
        // set its counters.
        os = doubles.reg<OsAssistant, QuietOs>();
        doubles.reg<FsAssistant, snaphost::LoggingFs>("ufs", &log);
        doubles.reg<FsAssistant, snaphost::LoggingFs>("nfs", &log);
        begin();
    }
    void TearDown() override { end(); }

    // Prepares the configuration, credentials and global settings; guarantee becomes the value of
    // space-reservations-volume-enabled. Call end() before calling it again: a second begin()
    // would overwrite saved with the test's own values, and the original globals would be lost.
    void begin(const std::string& guarantee = "") {
        SblDataBank::removeAll();
        // Each case reads its own recovery records.
        CrblCloseLogs();
        // The logs are closed before the unlink, since on Unix an open handle would go on writing
        // to the removed file while the path stayed empty.
        unlink((world().dir + "/phases-recovery.log").c_str());
        ASSERT_TRUE(toctest::configureWithCredentials(
            {{"recovery-log-file", world().dir + "/phases-recovery.log"},
             {"space-reservations-volume-enabled", guarantee}}));
        for (const char* s : {"rst4", "rst0"}) ASSERT_EQ(access_set(s, "root", "simpw", 0), 0);
        // The order matters: end() puts these back by index, 0 to 7. A global added here needs the
        // matching line there.
        saved = {g_createRollback,          g_mustCreateRollback,     g_removeRollback,
                 g_enableParallelOps,       g_SnapConsistencyRetries, g_SnapConsistencyRetrySleep,
                 g_createVbbsFallbackSnaps, g_disableOsStackClearance};
        // Fixed values keep a case independent of what earlier tests left in these globals. A case
        // that needs another setting changes it after begin(), and end() restores the original.
        g_createRollback = 1;
        g_mustCreateRollback = 0;
        g_removeRollback = 1;
        g_enableParallelOps = 0;
        g_SnapConsistencyRetries = 0;
        g_SnapConsistencyRetrySleep = 0;
        g_createVbbsFallbackSnaps = 0;
        g_disableOsStackClearance = 0;
        for (const char* s : {"rst4", "rst0", "sys2"}) world().clearFaults(address(s));
    }
    // Tears down in dependency order: the state's lists, the file system, the command, and only
    // then the volumes' contents. Once op is gone, onSystem() falls back to its own helper command
    // for the cleanup.
    void end() {
        if (!toctest::started().error.empty()) return;
        for (const char* s : {"rst4", "rst0", "sys2"}) world().clearFaults(address(s));
        if (op) {
            // These lists are emptied explicitly while op still exists, because the assignment
            // below replaces the whole state and the entries could no longer be reached.
            SoftPointer::clearList(st.liveStocLunSps);
            SoftPointer::clearList(st.stocFileSps);
            SoftPointer::clearList(st.stocVizizSps);
            SoftPointer::clearList(st.liveVizizSps);
            SoftPointer::clearList(st.refreshVizizSps);
            Snapshot::releaseList(st.rollbackSnapshots);
        }
        st = SnapRestoreState();
        if (fileSystem != nullptr) FileSystem::release(fileSystem);
        fileSystem = nullptr;
        op.reset();
        // The set holds each volume once, even if several keys or rounds named it. All its
        // snapshots are deleted, including rollback snapshots a phase made under names the fixture
        // does not know.
        for (const auto& [system, volume] : volumesUsed)
            onSystem(system, [&, volume = volume](FilerQuillon* q) {
                std::list<QuillonSnapshotInfo> list;
                if (q->snapshot_list_info(list, true, volume) == 0)
                    for (const QuillonSnapshotInfo& s : list) q->snapshot_delete(s.name, volume);
                // Results are ignored because the files are often absent: takeWithTable() already
                // removes the first two, and plain.txt exists only if a case or command() wrote
                // it.
                for (const char* f : {"/.stoc.xml", "/.kelvane_lock", "/plain.txt"})
                    q->file_delete("/vol/" + volume + f, false);
            });
        for (const auto& [system, path] : lunPaths)
            onSystem(system, [&, path = path](FilerQuillon* q) { q->lun_destroy(path, true); });
        volumesUsed.clear();
        lunPaths.clear();
        SblDataBank::removeAll();
        g_createRollback = saved[0];
        g_mustCreateRollback = saved[1];
        g_removeRollback = saved[2];
        g_enableParallelOps = saved[3];
        g_SnapConsistencyRetries = saved[4];
        g_SnapConsistencyRetrySleep = saved[5];
        g_createVbbsFallbackSnaps = saved[6];
        g_disableOsStackClearance = saved[7];
        config_deinit();
    }
    static simenv::World& world() { return toctest::started().world; }

    // Runs body with the storage interface of the named system, acquiring the Filer before and
    // releasing it after. An ASSERT failing inside a body lambda returns from that lambda only, so
    // the release still happens and the caller carries on. If the acquire fails, body is not run.
    template <class F>
    void onSystem(const std::string& system, F body) {
        toctest::Command helper;
        // The owner is the command under test when there is one. The helper serves calls made
        // without one, such as the cleanup in end(), and outlives the Filer because the release
        // comes before it goes out of scope.
        Operation* owner = op ? static_cast<Operation*>(op.get()) : &helper;
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* f = Filer::acquire(owner, status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    // For "rst4:vol1" this gives "rst4" and volumeOf() gives "vol1". Without a colon both return
    // the whole string, since npos + 1 wraps to 0.
    static std::string systemOf(const std::string& key) { return key.substr(0, key.find(':')); }
    static std::string volumeOf(const std::string& key) { return key.substr(key.find(':') + 1); }
    // "<system>:/vol/<volume>", the name the restore's lists use.
    static std::string volumeName(const std::string& key) {
        return systemOf(key) + ":/vol/" + volumeOf(key);
    }
    // "rst4:vol1" gives "/vol/vol1/lun_rst4"; the system in the name tells apart the LUNs of
    // equally named volumes on two systems.
    static std::string lunPath(const std::string& key) {
        return "/vol/" + volumeOf(key) + "/lun_" + systemOf(key);
    }
    // Writes data at offset 0 of the key's LUN. The call takes the bytes as hex text but the
    // length in bytes: "OLD:" goes out as "4f4c443a" with length 4.
    void writeLun(const std::string& key, const std::string& data) {
        onSystem(systemOf(key), [&](FilerQuillon* q) {
            std::string hex;
            static const char digits[] = "0123456789abcdef";
            // The unsigned type keeps c >> 4 within 0 to 15; a negative plain char would index
            // outside digits.
            for (unsigned char c : data) {
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            ASSERT_EQ(q->lun_write_raw(lunPath(key).c_str(), 0, static_cast<int32_t>(data.size()),
                                       hex.c_str()),
                      0);
        });
    }
    // The first bytes of the key's LUN, as long as "NEW:<key>".
    std::string lunData(const std::string& key) {
        // The prefixes "OLD:", "NEW:" and "FBK:" are all four characters, so one length fits
        // whichever state the LUN is in. For "rst4:vol1" it is 4 + 9 = 13 bytes, returned as 26
        // hex digits.
        const int length = static_cast<int>(("NEW:" + key).size());
        std::string out;
        onSystem(systemOf(key), [&](FilerQuillon* q) {
            char* data = nullptr;
            ASSERT_EQ(q->lun_read_raw(lunPath(key).c_str(), 0, length, data), 0);
            const std::string text = data != nullptr ? data : "";
            free(data);
            // Decodes two digits per byte; the i + 1 bound leaves out an odd last digit, and empty
            // text yields an empty result.
            for (size_t i = 0; i + 1 < text.size(); i += 2)
                out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        });
        return out;
    }
    void putFile(const std::string& key, const std::string& file, const std::string& text) {
        onSystem(systemOf(key), [&](FilerQuillon* q) {
            ASSERT_EQ(q->ascii_file_write("/vol/" + volumeOf(key) + "/" + file, text, false), 0);
        });
    }
    // Tests for existence by reading up to 16 bytes of the live file, so any failing read counts
    // as absent, an injected one too.
    bool liveFile(const std::string& key, const std::string& file) {
        bool exists = false;
        onSystem(systemOf(key), [&](FilerQuillon* q) {
            int32_t got = 0;
            char* data = nullptr;
            exists =
                q->ascii_file_read("/vol/" + volumeOf(key) + "/" + file, 16, 0, got, data) == 0;
            free(data);
        });
        return exists;
    }
    void deleteFile(const std::string& key, const std::string& file) {
        onSystem(systemOf(key), [&](FilerQuillon* q) {
            q->file_delete("/vol/" + volumeOf(key) + "/" + file, false);
        });
    }
    // Names of the snapshots now on the key's volume. A failed listing also gives an empty set, so
    // an empty result alone does not prove that there are none.
    std::set<std::string> listed(const std::string& key) {
        std::set<std::string> names;
        onSystem(systemOf(key), [&](FilerQuillon* q) {
            std::list<QuillonSnapshotInfo> list;
            if (q->snapshot_list_info(list, true, volumeOf(key)) == 0)
                for (const QuillonSnapshotInfo& s : list) names.insert(s.name);
        });
        return names;
    }
    int calls(const std::string& system, const std::string& call) {
        return world().calls(address(system), call);
    }
    // Adds a simulator rule that makes the nth call of the given name fail with errno 13114 and
    // reason "injected". begin() and end() clear such rules on rst4, rst0 and sys2 only, so faults
    // belong on those systems.
    void failCall(const std::string& system, const std::string& call, int nth = 1) {
        const std::string rule = "<sim-fault-add><call>" + call + "</call><nth>" +
                                 std::to_string(nth) +
                                 "</nth><errno>13114</errno><reason>injected</reason>"
                                 "</sim-fault-add>";
        ASSERT_NE(world().sim(address(system), rule), "");
    }

    // Takes snapshot name of the key's volume holding a table (and the lock file a volume
    // restore needs) with the LUN's data at that moment.
    void takeWithTable(const std::string& key, const std::string& name, Snapshot* forObject) {
        GeneralTOC toc(forObject, "");
        STOC_info& info = toc.m_STOC;
        info.product_version = stocStrdup("5.2");
        info.stoc_version = stocStrdup("1.7");
        info.host_name = stocStrdup("host1");
        info.host_os_name = stocStrdup("SunOS");
        info.host_os_version = stocStrdup("Generic");
        info.host_os_release = stocStrdup("5.10");
        // A duplicate is needed here and for the volume name: volumeName() returns a temporary
        // whose buffer is gone once the statement ends.
        info.snap_name = stocStrdup(name.c_str());
        info.snap_filervol_name = stocStrdup(volumeName(key).c_str());
        info.twinvol_type = stocStrdup("");
        info.snap_id = stocStrdup("1");
        info.snap_date = stocStrdup("Sun Dec 27 10:15:30 2026");
        info.inconsistent_luns = stocStrdup("NO");
        // mkstemp() fills in the X characters in place, so this must be a writable array. Only the
        // unique name is wanted; the descriptor is closed and the table is written by path.
        char local[] = "/tmp/restore-phase-stoc-XXXXXX";
        const int fd = mkstemp(local);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(toc.createSTOCFile(local), 0);
        std::string text;
        if (FILE* f = fopen(local, "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            fclose(f);
        }
        unlink(local);
        putFile(key, ".stoc.xml", text);
        putFile(key, ".kelvane_lock", "lock");
        onSystem(systemOf(key), [&](FilerQuillon* q) {
            ASSERT_EQ(q->snapshot_create(name, volumeOf(key)), 0) << name;
        });
        // Must follow the snapshot; removed any earlier, the files would be missing from it.
        deleteFile(key, ".stoc.xml");
        deleteFile(key, ".kelvane_lock");
    }
    // The verified snapshot object of name on the key's volume, its LUN (and plain file, when
    // withFile) linked.
    Snapshot* snapshotObject(const std::string& key, const std::string& name, bool withFile) {
        SoftPointer* sp = nullptr;
        // EXPECT with explicit null checks is used because googletest's ASSERT macros work only in
        // functions returning void. Callers must check for nullptr.
        EXPECT_EQ(Snapshot::makeCname(op.get(), volumeName(key), "", name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        EXPECT_NE(s, nullptr) << key << " " << status;
        if (s == nullptr) return nullptr;
        // Set by hand because command() makes this object before the snapshot itself is taken on
        // the storage system.
        s->setVerified(true);
        const std::string system = systemOf(key);
        EXPECT_EQ(
            s->linkFfile(op.get(), new SoftPointer("Viziz", system + ":" + lunPath(key), system)),
            0);
        if (withFile) {
            const std::string file = system + ":/vol/" + volumeOf(key) + "/plain.txt";
            EXPECT_EQ(s->linkFfile(op.get(), new SoftPointer("FilerFile", file, system)), 0);
        }
        return s;
    }

    // The command and the state: per volume a LUN, snapshot rs1 (LUN "OLD:<key>", plain file
    // "old" when withFile), then the live change (LUN "NEW:<key>", plain file "new").
    // withFallback: first the fallback snapshot "rs1-kvxvbbsfallback" of every volume (LUN
    // "FBK:<key>") in the command's fallback list, taken before rs1 as a snap create does.
    void command(const std::vector<std::string>& volumeKeys, bool withFile = false,
                 bool withFallback = false, int type = SNAP_RESTORE) {
        // Created first, because the acquires below and onSystem() use it as their owner.
        op = std::make_unique<PhaseOp>(type);
        keys = volumeKeys;
        // The host entity the snapshots hold (a snapshot of this host must hold one): an NFS
        // file system, frozen and thawed through the logging type.
        os->mounts["/rb/a"] = "nfs";
        os->devices["/rb/a"] = "sys1:/vol/vol1";
        int status = -1;
        fileSystem = FileSystem::acquire(op.get(), status, SoftPointer("FileSystem", "/rb/a", ""));
        ASSERT_NE(fileSystem, nullptr) << status;
        // Type and protocol are set directly on the object; "nfs" matches one of the two types
        // registered with the logging double in SetUp().
        fileSystem->m_fsType = "nfs";
        fileSystem->m_protocol = kFsProtocolNfs;
        for (const std::string& key : keys) {
            // Recorded before anything is created on the volume, so that end() cleans up even when
            // a later ASSERT leaves this method early.
            volumesUsed.insert({systemOf(key), volumeOf(key)});
            onSystem(systemOf(key), [&](FilerQuillon* q) {
                ASSERT_EQ(q->lun_create_by_size(lunPath(key), 4u << 20, false, "solaris"), 0);
            });
            lunPaths.push_back({systemOf(key), lunPath(key)});
            if (withFallback) {
                // The fallback must be complete before "OLD:" is written, or it would hold the
                // same data as rs1 and the two restores could not be told apart.
                writeLun(key, "FBK:" + key);
                const std::string name = std::string(kSnap) + "-kvxvbbsfallback";
                Snapshot* fallback = snapshotObject(key, name, false);
                ASSERT_NE(fallback, nullptr);
                op->m_rollbackSnapList.push_back(fallback);
                takeWithTable(key, name, fallback);
            }
            writeLun(key, "OLD:" + key);
            if (withFile) putFile(key, "plain.txt", "old");
            Snapshot* s = snapshotObject(key, kSnap, withFile);
            ASSERT_NE(s, nullptr);
            op->m_snapshotList.push_back(s);
            std::list<SoftPointer*> fileSpecs{new SoftPointer("FileSystem", "/rb/a", "")};
            // Only the rs1 object is given the file system; a fallback object has just its LUN
            // linked.
            EXPECT_EQ(s->setFilespecDevList(fileSpecs), 0);
            SoftPointer::clearList(fileSpecs);
            takeWithTable(key, kSnap, s);
            // The live change comes after the snapshot, so a restore that did nothing leaves
            // "NEW:" in place and is noticed.
            writeLun(key, "NEW:" + key);
            if (withFile) putFile(key, "plain.txt", "new");
        }
        st.restoreMethod = "lunrestore";
        st.firstSnapshot = op->m_snapshotList.front();
    }
    // What the recovery log holds now, line by line.
    std::vector<std::string> recoveryLines() {
        CrblCloseLogs();
        std::ifstream in(world().dir + "/phases-recovery.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    assttest::Doubles doubles;
    QuietOs* os = nullptr;
    // Both file system doubles write to this one log, so it shows the order of their calls across
    // the two types.
    snaphost::Calls log;
    std::unique_ptr<PhaseOp> op;
    FileSystem* fileSystem = nullptr;
    SnapRestoreState st;
    std::vector<std::string> keys;
    // Original values of the globals begin() overrides, in the order end() expects.
    std::vector<int> saved;
    // System and volume pairs that end() must clean, filled by command(). A volume that a case
    // uses by other means is not cleaned unless it is added here.
    std::set<std::pair<std::string, std::string>> volumesUsed;
    std::vector<std::pair<std::string, std::string>> lunPaths;
};

}  // namespace restorephase
