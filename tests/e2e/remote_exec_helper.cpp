// Test helper run inside a simulated host: removes a new LUN on shared storage of a host cluster
// whose other nodes a test cluster flavour plays. The flavour answers getAllNodes with the nodes
// given and runs a node's command text through /bin/sh with KV_NODE set to the node's name and
// the node directory first on PATH (where the test puts the kelvane the nodes run), so the
// command's words arrive as the shell of a node splits them.
//
//   remote_exec_helper SYSTEM LUNPATH TIMEOUT NODEDIR NODE...
//
// Prints the nodes getAllNodes answered, the job's output and "removed STATUS". A node that
// times out ends the process with 63 once the job's failure has been reported (a thread stands
// in for the master daemon that reports it).
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdsoap2.h>

#include <list>
#include <string>
#include <thread>

#include "assistant_doubles.h"
#include "common/crbl_errors.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/RemoteExecution.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/e2e/helper_steps.h"

namespace {

class ShellNodes : public ClusterAssistantDouble {
  public:
    ShellNodes(std::string dir, std::list<std::string> others)
        : ClusterAssistantDouble("testcluster"),
          nodeDir(std::move(dir)),
          slaveNodes(std::move(others)) {}

    int getAllNodes(std::string& master, StringList& slaves, std::string&) override {
        master = "node1";
        for (const std::string& n : slaveNodes) slaves.push_back(n);
        return 0;
    }

    int executeOnNode(const std::string& command, const std::string& node, bool,
                      const std::string& user, int& fd, std::string& output,
                      std::string& error) override {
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
            setenv("KV_USER", user.c_str(), 1);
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
        return CRBL_ERROR_NOT_FOUND;
    }

  private:
    std::string nodeDir;
    std::list<std::string> slaveNodes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: %s SYSTEM LUNPATH TIMEOUT NODEDIR NODE...\n", argv[0]);
        return 2;
    }
    if (!e2ehelper::loadProductConfiguration(argv[0], argc, argv)) return 2;
    g_enableParallelOps = 0;
    const std::string system = argv[1], lunPath = argv[2];
    g_clusterOperationTimeout = atoi(argv[3]);
    ShellNodes nodes(argv[4], std::list<std::string>(argv + 5, argv + argc));
    ClusterAssistant::assistantList = new std::list<ClusterAssistant*>;
    ClusterAssistant::addAssistant(&nodes);

    // What the cluster set-up takes from the cluster assistant.
    std::string master, error;
    StringList slaves;
    nodes.getAllNodes(master, slaves, error);
    g_clusterMaster = master;
    g_clusterSlaveList.assign(slaves.begin(), slaves.end());
    printf("nodes %s", master.c_str());
    for (const std::string& n : g_clusterSlaveList) printf(" %s", n.c_str());
    printf("\n");

    struct soap* soap = soap_new();
    soap->userid = "root";
    job_input input = {};
    input.cmd_type = STORAGE_DELETE;
    Job* job = new Job(soap, &input);
    Operation op(STORAGE_DELETE);
    op.setJob(job);
    op.setDeviceType(1);

    SoftPointer* filerSp = nullptr;
    int status = Filer::makeCname(&op, system, filerSp);
    Filer* filer = filerSp ? Filer::acquire(&op, status, *filerSp) : nullptr;
    delete filerSp;
    if (filer == nullptr) {
        e2ehelper::printReports(op, status);
        return 3;
    }
    filer->getQuillon()->lun_destroy(lunPath, true);
    status = filer->getQuillon()->lun_create_by_size(lunPath, 8u << 20, false, "solaris");
    SoftPointer self(filer);
    SoftPointer* lunSp = nullptr;
    if (status == 0) status = Viziz::makeCname(&op, self, lunPath, lunSp);
    Viziz* lun = lunSp ? Viziz::acquire(&op, status, *lunSp) : nullptr;
    delete lunSp;
    if (lun == nullptr) {
        e2ehelper::printReports(op, status);
        return 1;
    }
    // Stands in for the master daemon, which tells the client that the job failed.
    std::thread([job] {
        for (;;) {
            pthread_mutex_lock(&job->m_mutex);
            const bool failed = job->m_status == JOB_STATUS_FAILED;
            if (failed) {
                printf("job failed %d\n%s", job->m_result, job->m_output.c_str());
                fflush(stdout);
                job->m_completionReported = true;
            }
            pthread_mutex_unlock(&job->m_mutex);
            if (failed) return;
            usleep(50000);
        }
    }).detach();
    status = lun->remove();
    pthread_mutex_lock(&job->m_mutex);
    printf("%sremoved %d\n", job->m_output.c_str(), status);
    pthread_mutex_unlock(&job->m_mutex);
    Viziz::release(lun);
    Filer::release(filer);
    op.deinit();
    return status == 0 ? 0 : 1;
}
