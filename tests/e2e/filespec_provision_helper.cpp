// Test helper run inside a simulated host: the host-entity engine's provisioning as the storage
// and snapshot commands drive it: new LUNs created, mapped and discovered (and taken back after a
// failure), LUNs removed, commands on the other cluster nodes, product-made volume clones,
// restored LUNs and the dataset lock. It starts as the daemon does and runs its steps under one
// operation. One step per sub-command, in the order given.
//
//   filespec_provision_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
// Steps that set the operation up:
//   igroups NAMES        the igroups named on the command line (comma-separated; "-" none)
//   shared 0|1           the shared-device flag (-devicetype shared)
//   cleanup-on 0|1       the clean-up-on-failure setting
//   cluster DIR T NODES  the other cluster nodes (comma-separated) run their commands through
//                        /bin/sh with DIR first on PATH and KV_NODE set, T seconds each
// Engine steps (each prints "NAME STATUS" after its output and then what it found):
//   create LUNS SIZE     createMapAndDiscoverLuns with progress: "lun NAME" per LUN made
//   remove LUNS FLAGS    removeLuns; FLAGS letters: d disconnect, h host only, q quiet ("-")
//   cleanup LUNS VERB    cleanupFileSpecsAndVdisks of the LUNs: VERB unmap or delete
//   nodes LUNS connect|disconnect   connectDisconnectLunsToSlaveNodes; a node time-out ends
//                        the process with 63 after "job failed RESULT" (the master's part)
//   twinvols VOLUMES     removeFilerDirs of the volumes ("/vol/NAME", comma-separated), then
//                        destroyKVTwinvols of what it offered: "twinvol NAME"
//   unmaprestored LUNS 0|1          unmapNewlyRestoredLuns (preserving foreign mappings)
//   rename LUNS NAMES|-  renameNewlyRestoredLuns: "name LONG-NAME" per new name
//   lock PATH | refresh PATH | release PATH   the dataset lock on "SYSTEM:PATH"
//   exists PATH          whether SYSTEM holds the file PATH: "present 0|1"
//
// LUNS are comma-separated LUN paths of SYSTEM. The operation's output prints as "out TEXT" and
// reports as "report CODE SEVERITY MSGNO TEXT", texts with "\n", "\t" and "\\" escaped; each
// engine step ends with the reports cleared. Exit status 0 (2: usage, 3: start-up failed).
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdsoap2.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "assistant_doubles.h"
#include "common/command_types.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/Job.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "tests/e2e/filespec_steps.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::escaped;

// "-" names no list at all.
std::list<std::string> split(const std::string& text) {
    if (text == "-") return {};
    return e2ehelper::splitCommas(text);
}

// The other nodes of a host cluster: each runs its command text through /bin/sh with the test's
// node directory first on PATH, so the words arrive as a node's shell splits them.
class ShellNodes : public ClusterAssistantDouble {
  public:
    ShellNodes() : ClusterAssistantDouble("testcluster") {}
    int executeOnNode(const std::string& command, const std::string& node, bool, const std::string&,
                      int& fd, std::string& output, std::string& error) override {
        fd = -1;
        int ends[2];
        if (pipe(ends) != 0) return CRBL_ERROR_INTERNAL_ERROR;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(ends[1], 1);
            dup2(ends[1], 2);
            close(ends[0]);
            close(ends[1]);
            setenv("KV_NODE", node.c_str(), 1);
            setenv("PATH", (nodeDir + ":/usr/bin:/bin").c_str(), 1);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, n);
        close(ends[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            output = text;
            return 0;
        }
        error = text;
        output = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : CRBL_ERROR_INTERNAL_ERROR;
    }
    std::string nodeDir;
};

// The command object of a request by root, with a job that collects its output.
class ProvisionOperation : public FileSpecOperation {
  public:
    explicit ProvisionOperation(int type) : FileSpecOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
        // The request's SOAP context names the user, as the remote execution asks it.
        soap = soap_new();
        soap->userid = "root";
        job_input input = {};
        input.cmd_type = type;
        ownJob = new Job(soap, &input);
        setJob(ownJob);
        // The host-wide locks the master made, opened as a command's record does.
        initParallelOps();
    }
    ~ProvisionOperation() override {
        clearErrorReports();
        clearWarningReports();
        setJob(nullptr);
        Job::lockQueue();
        Job::lock(ownJob);
        delete ownJob;
        Job::unlockQueue();
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
    // The output since the last call.
    std::string takeOutput() {
        Job::lock(ownJob);
        std::string text = ownJob->m_output;
        ownJob->m_output.clear();
        Job::unlock(ownJob);
        return text;
    }
    Job* ownJob;
    struct soap* soap;
};

using Run = e2ehelper::StepRun<ProvisionOperation>;
using Command = e2ehelper::StepCommand<Run>;

// Soft pointers a step makes, deleted with it.
struct Owned {
    SoftPointerList list;
};

std::list<SoftPointer*> lunsOf(Run& r, const std::string& paths, Owned& owned) {
    std::list<SoftPointer*> luns;
    for (const std::string& p : split(paths)) {
        SoftPointer* sp = new SoftPointer("Viziz", r.system + ":" + p, r.system);
        owned.list.push_back(sp);
        luns.push_back(sp);
    }
    return luns;
}

std::list<std::string> namesOf(Run& r, const std::string& paths) {
    std::list<std::string> names;
    for (const std::string& p : split(paths)) names.push_back(r.system + ":" + p);
    return names;
}

// An engine step: its output, "NAME STATUS", its lines, its reports.
Command engine(size_t arity, const char* name,
               std::function<int(Run&, const Args&, std::vector<std::string>&)> body) {
    return {arity, [name, body](Run& r, const Args& a) {
                std::vector<std::string> lines;
                int status = body(r, a, lines);
                const std::string out = r.op->takeOutput();
                if (!out.empty()) printf("out %s\n", escaped(out).c_str());
                printf("%s %d\n", name, status);
                for (const std::string& line : lines) printf("%s\n", line.c_str());
                e2ehelper::printReportsAndClear(*r.op, false);
                return 0;
            }};
}

ShellNodes* g_nodes = nullptr;

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"igroups",
         {1,
          [](Run& r, const Args& a) {
              r.op->m_igroupNameList = split(a[0]);
              return 0;
          }}},
        {"shared",
         {1,
          [](Run& r, const Args& a) {
              r.op->setDeviceType(atoi(a[0].c_str()));
              return 0;
          }}},
        {"cleanup-on",
         {1,
          [](Run&, const Args& a) {
              g_cleanupOnFailure = atoi(a[0].c_str());
              return 0;
          }}},
        {"cluster",
         {3,
          [](Run&, const Args& a) {
              if (g_nodes == nullptr) {
                  g_nodes = new ShellNodes;
                  ClusterAssistant::assistantList = new std::list<ClusterAssistant*>;
                  ClusterAssistant::addAssistant(g_nodes);
              }
              g_nodes->nodeDir = a[0];
              g_clusterOperationTimeout = atoi(a[1].c_str());
              const std::list<std::string> nodes = split(a[2]);
              g_clusterSlaveList.assign(nodes.begin(), nodes.end());
              return 0;
          }}},
        {"create", engine(2, "create",
                          [](Run& r, const Args& a, std::vector<std::string>& lines) {
                              bool keep = false;
                              r.op->resolveSpaceReservation(true, false, keep);
                              std::list<SoftPointer*> made;
                              int status = r.op->createMapAndDiscoverLuns(
                                  true, namesOf(r, a[0]), strtoull(a[1].c_str(), nullptr, 0), made);
                              for (const SoftPointer* sp : made)
                                  lines.push_back("lun " + sp->getName());
                              SoftPointer::clearList(made);
                              return status;
                          })},
        {"remove", engine(2, "remove",
                          [](Run& r, const Args& a, std::vector<std::string>&) {
                              Owned owned;
                              const std::string& f = a[1];
                              auto has = [&](char c) { return f.find(c) != std::string::npos; };
                              return r.op->removeLuns(lunsOf(r, a[0], owned), has('d'), has('h'),
                                                      false, has('q'));
                          })},
        {"cleanup", engine(2, "cleanup",
                           [](Run& r, const Args& a, std::vector<std::string>&) {
                               Owned owned;
                               return r.op->cleanupFileSpecsAndVdisks({}, lunsOf(r, a[0], owned),
                                                                      a[1] == "unmap");
                           })},
        {"nodes", engine(2, "nodes",
                         [](Run& r, const Args& a, std::vector<std::string>&) {
                             Job* job = r.op->ownJob;
                             // Stands in for the master daemon, which tells the client that
                             // the job failed.
                             std::thread([job] {
                                 for (;;) {
                                     Job::lock(job);
                                     const bool failed = job->m_status == JOB_STATUS_FAILED;
                                     if (failed) {
                                         printf("job failed %d\n", job->m_result);
                                         fflush(stdout);
                                         job->m_completionReported = true;
                                     }
                                     Job::unlock(job);
                                     if (failed) return;
                                     usleep(50000);
                                 }
                             }).detach();
                             Owned owned;
                             return r.op->connectDisconnectLunsToSlaveNodes(lunsOf(r, a[0], owned),
                                                                            a[1] == "connect");
                         })},
        {"twinvols", engine(1, "twinvols",
                            [](Run& r, const Args& a, std::vector<std::string>& lines) {
                                Owned volumes, offered;
                                for (const std::string& v : split(a[0]))
                                    volumes.list.push_back(new SoftPointer(
                                        "FilerVolume", r.system + ":" + v, r.system));
                                int status = r.op->removeFilerDirs(volumes.list, offered.list);
                                for (const SoftPointer* sp : offered.list)
                                    lines.push_back("twinvol " + sp->getName());
                                if (status == 0) status = r.op->destroyKVTwinvols(offered.list);
                                return status;
                            })},
        {"unmaprestored", engine(2, "unmaprestored",
                                 [](Run& r, const Args& a, std::vector<std::string>&) {
                                     return r.op->unmapNewlyRestoredLuns(namesOf(r, a[0]),
                                                                         a[1] == "1");
                                 })},
        {"rename", engine(2, "rename",
                          [](Run& r, const Args& a, std::vector<std::string>& lines) {
                              std::list<std::string> names = split(a[1]);
                              int status = r.op->renameNewlyRestoredLuns(namesOf(r, a[0]), names);
                              for (const std::string& n : names) lines.push_back("name " + n);
                              return status;
                          })},
        {"lock", engine(1, "lock",
                        [](Run& r, const Args& a, std::vector<std::string>& lines) {
                            bool acquired = false;
                            int status = r.op->acquireDatasetLockOnPath(r.op, r.system + ":" + a[0],
                                                                        false, acquired);
                            lines.push_back(std::string("acquired ") + (acquired ? "1" : "0"));
                            return status;
                        })},
        {"exists", engine(1, "exists",
                          [](Run& r, const Args& a, std::vector<std::string>& lines) {
                              SoftPointer* filerSp = nullptr;
                              int status = Filer::makeCname(r.op, r.system, filerSp);
                              Filer* filer =
                                  filerSp ? Filer::acquire(r.op, status, *filerSp) : nullptr;
                              delete filerSp;
                              if (filer == nullptr) return status != 0 ? status : 1;
                              int32_t got = 0;
                              char* data = nullptr;
                              const int read =
                                  filer->getQuillon()->ascii_file_read(a[0], 16, 0, got, data);
                              free(data);
                              Filer::release(filer);
                              r.op->clearErrorReports();
                              lines.push_back(std::string("present ") + (read == 0 ? "1" : "0"));
                              return 0;
                          })},
        {"refresh", engine(1, "refresh",
                           [](Run& r, const Args& a, std::vector<std::string>&) {
                               return r.op->releaseOrRefreshDatasetLockOnPath(r.system + ":" + a[0],
                                                                              false);
                           })},
        {"release", engine(1, "release",
                           [](Run& r, const Args& a, std::vector<std::string>&) {
                               return r.op->releaseOrRefreshDatasetLockOnPath(r.system + ":" + a[0],
                                                                              true);
                           })},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<ProvisionOperation, Run>(
        "filespec_provision_helper", argc, argv, commands(), STORAGE_CREATE);
}
