// Test helper run inside a simulated host: asks one storage system for this host's file-based
// access rights, as a command's access check does, under one operation. One step per
// sub-command, in the order given.
//
//   access_rights_helper SYSTEM COMMAND [ARG...] [COMMAND [ARG...]]...
//
//   seed        adds an earlier report to the operation (code 6, message 1104)
//   levels      prints "levels DIGITS": the levels 0 to 7 the host has on the system
//   show        prints the access report of the system as the show command prints it
//   reports     prints "report CODE MESSAGE-NUMBER TEXT" for each report of the operation
//
// A failing step prints "error STATUS MESSAGE-NUMBER TEXT" for each report and the helper exits
// 1 (2: usage, 3: the storage system could not be reached).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/Operation.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblapi.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;

struct Run {
    std::string system;
    Operation* operation;
    Job* job;
};

struct Command {
    size_t arity;
    std::function<int(Run&, const Args&)> run;
};

// The text the job collected since the last call.
std::string takeOutput(Job* job) {
    Job::lock(job);
    std::string text = job->m_output;
    job->m_output.clear();
    Job::unlock(job);
    return text;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"seed",
         {0,
          [](Run& r, const Args&) {
              r.operation->reportError("Operation", "???", 6, 3, 1104, "earlier report");
              return 0;
          }}},
        {"levels",
         {0,
          [](Run& r, const Args&) {
              std::string levels;
              for (int level = 0; level < Rbac::LEVEL_COUNT; ++level) {
                  bool granted = false;
                  int status = Rbac::verifyRbacPerms(level, r.system, r.operation, granted);
                  if (status != 0) return status;
                  if (granted) levels += std::to_string(level);
              }
              printf("levels %s\n", levels.c_str());
              return 0;
          }}},
        {"show",
         {0,
          [](Run& r, const Args&) {
              int status = Rbac::showAccessPermissions(r.system, r.operation);
              fputs(takeOutput(r.job).c_str(), stdout);
              return status;
          }}},
        {"reports",
         {0,
          [](Run& r, const Args&) {
              for (const ErrorReport* e : r.operation->getErrorReports())
                  printf("report %d %d %s\n", e->getCode(), e->getMessageNumber(),
                         e->getMessage().c_str());
              return 0;
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<const Command*, Args>> steps;
    if (!e2ehelper::parseSteps("access_rights_helper", argc, argv, commands(), steps)) return 2;
    if (!e2ehelper::loadProductConfiguration("access_rights_helper", argc, argv)) return 3;
    // The host's name, as the daemon takes it at its start.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    g_localHostName = strdup(host);

    int exitCode = 0;
    {
        job_input input = {};
        input.cmd_type = CONFIG_ACCESS_SHOW;
        // Collects the operation's output, as a command's job does.
        Job* job = new Job(nullptr, &input);
        Operation op(CONFIG_ACCESS_SHOW);
        op.setJob(job);
        int status = FilerQuillon::startup(&op);
        if (status != 0) {
            e2ehelper::printReports(op, status);
            exitCode = 3;
        } else {
            Run run{argv[1], &op, job};
            for (const auto& [command, args] : steps) {
                status = command->run(run, args);
                if (status != 0) {
                    e2ehelper::printReports(op, status);
                    exitCode = 1;
                    break;
                }
            }
        }
        op.deinit();
        op.setJob(nullptr);
        Job::lockQueue();
        Job::lock(job);
        delete job;
        Job::unlockQueue();
    }
    SblDataBank::removeAll();
    FilerQuillon::shutdown();
    free(g_localHostName);
    g_localHostName = nullptr;
    config_deinit();
    PathManager_Library_DeInit();
    return exitCode;
}
