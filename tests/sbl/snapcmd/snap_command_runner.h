// Runs one snapshot command on storage-sim's world the way the dispatcher does (init, the
// command method, deinit) with a job that collects the output and answers the questions as the
// client would, and takes the snapshots the cases start from: plain ones (as another tool
// would) and ones holding a table of contents (as a snap create leaves them).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/command_types.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/Job.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/filespec/setup_world.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/snap_host_doubles.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace snapcmd {

// A snapshot command whose caller is root.
class RootSnapOperation : public SnapOperation {
  public:
    explicit RootSnapOperation(int type) : SnapOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    ~RootSnapOperation() override {
        clearErrorReports();
        clearWarningReports();
    }
};

// The table's protected state, for filling it.
class FilledTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::m_stocDataCollected;
    using SnapshotTOC::SnapshotTOC;
};

// The command's names and options.
struct Command {
    int type = SNAP_SHOW;
    std::vector<std::string> snapNames;
    std::vector<std::string> volumeNames;
    std::vector<std::string> lunNames;
    std::vector<std::string> fileSystems;
    bool force = false;
    bool noprompt = false;
    bool verbose = false;
    std::list<std::string> answers;  // one per question; "n" once used up

    std::string vbbs;        // restore method "preview" / "execute" (empty: none given)
    std::string devicetype;  // "shared" for a cluster-wide command
};

struct Outcome {
    bool initFailed = false;
    int status = 0;
    std::string output;    // what the client prints, questions included
    std::string numbers;   // message numbers of the reports left, blank-separated
    std::string messages;  // their texts, "|"-separated
    int asked = 0;
};

// A command-record element holding copies of the names.
class Element {
  public:
    Element(int type, const std::vector<std::string>& names) {
        for (const std::string& n : names) texts.push_back(strdup(n.c_str()));
        element.type = type;
        element.count = static_cast<int>(texts.size());
        element.names = texts.empty() ? nullptr : texts.data();
    }
    ~Element() {
        for (char* t : texts) free(t);
    }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    cmd_element element = {};

  private:
    std::vector<char*> texts;
};

inline std::string reportNumbers(const ErrorReportList& reports) {
    std::string text;
    for (const ErrorReport* r : reports)
        text += (text.empty() ? "" : " ") + std::to_string(r->getMessageNumber());
    return text;
}

inline std::string reportMessages(const ErrorReportList& reports) {
    std::string text;
    for (const ErrorReport* r : reports) text += r->getMessage() + "|";
    return text;
}

// The world of one case: the snapshots it took are deleted again and the globals it set are
// put back when it ends.
class SnapCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        SblDataBank::removeAll();
        // Every host has every right on sys1 (the access files live on its vol1).
        ASSERT_TRUE(toctest::configureWithCredentials({{"rbac-vol-name", "vol1"}}));
        // The host's assistants: the set-up asks for them, these commands need no host object.
        doubles = std::make_unique<assttest::Doubles>();
        assttest::emptyRegistry<OsAssistant>();
        assttest::emptyRegistry<HbaAssistant>();
        assttest::emptyRegistry<VmAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        assttest::emptyRegistry<FsAssistant>();
        assttest::emptyRegistry<ClusterAssistant>();
        os = doubles->reg<OsAssistant, snaphost::MountedOs>();
        doubles->reg<HbaAssistant, enginetest::IscsiHba>("solarisiscsi");
        doubles->reg<VmAssistant, setuptest::Vm>("solarissvm", "svm");
        doubles->reg<MpAssistant, setuptest::TypedMp>("solarismpxio", "mpxio");
        doubles->reg<FsAssistant, setuptest::TypedFs>("ufs", "ufs");
        doubles->reg<FsAssistant, setuptest::TypedFs>("nfs", "nfs");
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        helper = std::make_unique<RootSnapOperation>(SNAP_SHOW);
        onSys1([](FilerQuillon* q) {
            q->file_create_directory("/vol/vol1/kvprbac", "0755");
            ASSERT_EQ(q->ascii_file_write(kAccessFile, "ALL ACCESS", false), 0);
        });
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        for (const std::string& system : faulted)
            toctest::started().world.clearFaults(address(system));
        faulted.clear();
        for (const auto& entry : taken)
            onVolume(entry.first, [&](FilerVolume* v) { v->deleteSnapshot(entry.second); });
        taken.clear();
        onSys1([](FilerQuillon* q) { q->file_delete(kAccessFile, false); });
        helper.reset();
        SblDataBank::removeAll();
        doubles.reset();
        g_supportWildcardSnapNames = 0;
        g_removeRollbackSnaps = 0;
        g_createVbbsFallbackSnaps = 0;
        g_noprompt = 0;
    }

    static constexpr const char* kAccessFile = "/vol/vol1/kvprbac/kvgeneric.prbac";
    template <class F>
    void onSys1(F body) {
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* f = Filer::acquire(helper.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    template <class F>
    void onVolume(const std::string& name, F body) {
        SoftPointer sp("FilerVolume", name, name.substr(0, name.find(':')));
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(helper.get(), status, sp);
        ASSERT_NE(volume, nullptr) << name << " " << status;
        body(volume);
        FilerVolume::release(volume);
    }
    // A snapshot another tool took: no table of contents in it.
    void takePlain(const std::string& volume, const std::string& name) {
        onVolume(volume, [&](FilerVolume* v) { ASSERT_EQ(v->takeSnapshot(name), 0) << name; });
        taken.emplace_back(volume, name);
    }
    // A snapshot holding a table of contents recorded on host "host1" (raw LUN lunName, NFS
    // file system nfsMount on directory nfsDir of the volume, when given), taken as a create
    // does: table written, snapshot taken, table removed again.
    void takeWithTable(const std::string& volume, const std::string& name,
                       const std::string& lunName = "", const std::string& nfsMount = "",
                       const std::string& nfsDir = "") {
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(helper.get(), volume, "", name, sp), 0);
        int status = 0;
        Snapshot* snapshot = Snapshot::acquire(helper.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
        {
            FilledTOC toc(snapshot, "");
            STOC_info& info = toc.m_STOC;
            const std::string system = volume.substr(0, volume.find(':'));
            const std::string path = volume.substr(volume.find(':') + 1);
            info.product_version = stocStrdup("5.2");
            info.stoc_version = stocStrdup("1.7");
            info.host_name = stocStrdup("host1");
            info.host_os_name = stocStrdup("SunOS");
            info.host_os_version = stocStrdup("Generic");
            info.host_os_release = stocStrdup("5.10");
            info.snap_filervol_name = stocStrdup(volume.c_str());
            info.twinvol_type = stocStrdup("");
            info.snap_date = stocStrdup("Wed Jan 12 14:33:12 2011");
            info.inconsistent_luns = stocStrdup("NO");
            stocSetText(info.snap_name, name.c_str());
            if (!lunName.empty()) {
                auto* raw = new STOC_basedeviceinfo;
                raw->lun_info = new STOC_luninfo;
                STOC_luninfo* l = raw->lun_info;
                l->lun_name = stocStrdup(lunName.c_str());
                l->lun_serial_number = stocStrdup("SER");
                l->filer_name = stocStrdup(system.c_str());
                l->filervol_name = stocStrdup(path.c_str());
                l->path_list = stocStrdup("");
                l->device_config = stocStrdup("d");
                l->mptype = stocStrdup("solarismpxio");
                l->data_size = stocStrdup("1048576");
                info.basedevice_info = raw;
            }
            if (!nfsMount.empty()) {
                auto* nfs = new STOC_nfsinfo;
                nfs->filerdir_name = stocStrdup((volume + "/" + nfsDir).c_str());
                nfs->fsinfo = new STOC_fsinfo;
                nfs->fsinfo->fs_type = stocStrdup("nfs");
                nfs->fsinfo->fs_mntpt = stocStrdup(nfsMount.c_str());
                nfs->fsinfo->fs_mnt_options = stocStrdup("rw");
                nfs->fsinfo->fs_cookie = stocStrdup("");
                info.nfs_info = nfs;
            }
            toc.m_stocDataCollected = true;
            EXPECT_EQ(toc.createSTOC(true), 0);
            takePlain(volume, name);
            EXPECT_EQ(toc.cleanupSTOC(false), 0);
        }
        Snapshot::release(snapshot);
    }
    // The snapshot names of the volume, as the storage system lists them now.
    std::list<std::string> listed(const std::string& volume) {
        std::list<std::string> names;
        onVolume(volume, [&](FilerVolume* v) { EXPECT_EQ(v->getSnapshotNames(names), 0); });
        return names;
    }
    bool present(const std::string& volume, const std::string& name) {
        for (const std::string& n : listed(volume))
            if (n == name) return true;
        return false;
    }
    // A fault rule on the system's call, for requests holding a text that matches pattern.
    void fault(const std::string& system, const std::string& call, const std::string& pattern,
               int times = 1) {
        const std::string id = toctest::started().world.sim(
            address(system), "<sim-fault-add><call>" + call + "</call><pattern>" + pattern +
                                 "</pattern><action>fail</action><errno>13114</errno><reason>" +
                                 "snapshot busy</reason><times>" + std::to_string(times) +
                                 "</times></sim-fault-add>");
        ASSERT_FALSE(id.empty()) << call;
        faulted.push_back(system);
    }
    int calls(const std::string& system, const std::string& call) {
        return toctest::started().world.calls(address(system), call);
    }
    static std::string address(const std::string& system) {
        return system == "sys1" ? "127.0.0.2" : system == "sys2" ? "127.0.0.3" : "127.0.0.5";
    }
    // Remembers a snapshot the command under test made, so that it goes at the end.
    void alsoDelete(const std::string& volume, const std::string& name) {
        taken.emplace_back(volume, name);
    }

    // Runs the command as the dispatcher would, every object made afresh as in a new child
    // daemon.
    Outcome run(const Command& c) {
        SblDataBank::removeAll();
        Outcome out;
        Element snapNames(CMD_ELEMENT_SNAPNAME, c.snapNames);
        Element volumes(CMD_ELEMENT_FILERVOL, c.volumeNames);
        Element luns(CMD_ELEMENT_LUN, c.lunNames);
        Element fileSystems(CMD_ELEMENT_FS, c.fileSystems);
        command_info info{};
        info.output = stdout;
        info.force = c.force ? 1 : 0;
        info.noprompt = c.noprompt ? 1 : 0;
        info.verbose = c.verbose ? 1 : 0;
        std::string vbbs = c.vbbs;
        std::string devicetype = c.devicetype;
        info.vbbs = vbbs.empty() ? nullptr : vbbs.data();
        info.devicetype = devicetype.empty() ? nullptr : devicetype.data();
        for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) info.cmd_elements[i].type = i;
        info.cmd_elements[CMD_ELEMENT_SNAPNAME] = snapNames.element;
        info.cmd_elements[CMD_ELEMENT_FILERVOL] = volumes.element;
        info.cmd_elements[CMD_ELEMENT_LUN] = luns.element;
        info.cmd_elements[CMD_ELEMENT_FS] = fileSystems.element;
        optest::TestJob job("root", c.type);
        std::list<std::string> answers = c.answers;
        std::atomic<bool> done{false};
        std::thread answerer([&] {
            while (!done) {
                Job::lock(job.job);
                if (job.job->m_status == JOB_STATUS_WAITING_INPUT) {
                    std::string answer = "n";
                    if (!answers.empty()) {
                        answer = answers.front();
                        answers.pop_front();
                    }
                    ++out.asked;
                    job.job->m_userInput = answer + "\n";
                    job.job->m_status = JOB_STATUS_RUNNING;
                    pthread_cond_broadcast(&job.job->m_cond);
                }
                Job::unlock(job.job);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        {
            RootSnapOperation op(c.type);
            job.job->m_input.out_arg = response;
            op.setJob(job.job);
            int status = op.init(&info, nullptr);
            if (status != 0) {
                out.initFailed = true;
            } else {
                switch (c.type) {
                    case SNAP_SHOW:
                    case KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO:
                        status = op.snapShow(nullptr, response);
                        break;
                    case SNAP_DELETE:
                        status = op.snapDelete();
                        break;
                    case SNAP_RENAME:
                        status = op.snapRename();
                        break;
                    case SNAP_RESTORE:
                    case KVAPI_SNAPSHOT_RESTORE:
                    case KVAPI_DATASET_SNAP_RESTORE:
                        status = op.zureVovudud(nullptr, response);
                        break;
                    case SNAP_CONNECT:
                    case KVAPI_SNAPSHOT_CONNECT:
                    case KVAPI_DATASET_SNAP_CONNECT: {
                        // As the dispatcher: connect runs inside the volume-manager lock.
                        bool vmLockHeld = false;
                        status = op.acquireVmLock(vmLockHeld);
                        if (status == 0) status = op.snapConnect(nullptr, response);
                        op.releaseVmLock(vmLockHeld);
                        break;
                    }
                    default:
                        ADD_FAILURE() << "not a command of these tests: " << c.type;
                }
            }
            out.status = status;
            // As the dispatcher does: the main report into the web-service reply.
            op.apiUpdateErrorReport(c.type);
            if (whileRunning) whileRunning();
            const ErrorReportList reports = op.getErrorReports();
            out.numbers = reportNumbers(reports);
            out.messages = reportMessages(reports);
            warnings = reportNumbers(op.getWarningReports());
            if (!out.initFailed) op.deinit();
        }
        done = true;
        answerer.join();
        out.output = job.output();
        return out;
    }

    std::unique_ptr<assttest::Doubles> doubles;
    snaphost::MountedOs* os = nullptr;          // the host's mounts: mount point to type and device
    std::unique_ptr<RootSnapOperation> helper;  // owns the objects the set-up steps use
    std::vector<std::pair<std::string, std::string>> taken;
    std::vector<std::string> faulted;
    void* response = nullptr;  // the web-service response of a type-48 run
    // Called after the command method, while the request's memory still lives.
    std::function<void()> whileRunning;
    std::string warnings;  // message numbers of the last run's warnings
};

}  // namespace snapcmd
