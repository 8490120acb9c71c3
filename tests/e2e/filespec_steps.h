// What the in-host programs that drive the file-spec engine share: the command object of a
// request by root with its record, a step's run with a job that collects the operation's output
// (and, when given answers, answers its prompts), its reports printed and cleared, LUN soft
// pointers of SYSTEM's LUN paths, and the command-record steps that set an option or an element
// list.
#pragma once

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <string>
#include <thread>

#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/e2e/helper_steps.h"

namespace e2ehelper {

// The command object of a request by root, with its record and the LUN soft pointers the steps
// made (deleted by deinit).
class RootFileSpecOperation : public FileSpecOperation {
  public:
    explicit RootFileSpecOperation(int type) : FileSpecOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
        record = newRootRecord();
    }
    ~RootFileSpecOperation() override {
        clearErrorReports();
        clearWarningReports();
        free_command_info(record);
    }
    int deinit() {
        SoftPointer::clearList(ownedLuns);
        return FileSpecOperation::deinit();
    }

    command_info* record;
    std::list<SoftPointer*> ownedLuns;
};

// What each step gets: the operation and SYSTEM.
template <class Op>
struct StepRun {
    Op* op;
    std::string system;
};

// A step of the command line: how many arguments it takes and what it does.
template <class Run>
struct StepCommand {
    size_t arity;
    std::function<int(Run&, const Args&)> run;
};

// "report CODE SEVERITY MSGNO TEXT" per report (and, with warnings, "warning CODE MSGNO TEXT"
// per warning), then both lists cleared.
inline void printReportsAndClear(Operation& op, bool warnings) {
    for (const ErrorReport* e : op.getErrorReports())
        printf("report %d %d %d %s\n", e->getCode(), e->getSeverity(), e->getMessageNumber(),
               escaped(e->getMessage()).c_str());
    if (warnings)
        for (const ErrorReport* e : op.getWarningReports())
            printf("warning %d %d %s\n", e->getCode(), e->getMessageNumber(),
                   escaped(e->getMessage()).c_str());
    op.clearErrorReports();
    op.clearWarningReports();
}

// Runs body with a job that collects the operation's output; prints what was collected. With
// answers, the job's prompts are answered from them ("n" once they are used up), as the client
// would, each answer printed as "prompt ANSWER".
inline int withJob(Operation& op, const std::function<int()>& body,
                   std::list<std::string>* answers = nullptr) {
    job_input input = {};
    input.cmd_type = op.getCmdType();
    Job* job = new Job(nullptr, &input);
    op.setJob(job);
    std::atomic<bool> done{false};
    std::thread answerer;
    if (answers != nullptr)
        answerer = std::thread([&] {
            while (!done) {
                Job::lock(job);
                if (job->m_status == JOB_STATUS_WAITING_INPUT) {
                    std::string answer = "n";
                    if (!answers->empty()) {
                        answer = answers->front();
                        answers->pop_front();
                    }
                    printf("prompt %s\n", answer.c_str());
                    job->m_userInput = answer + "\n";
                    job->m_status = JOB_STATUS_RUNNING;
                    pthread_cond_broadcast(&job->m_cond);
                }
                Job::unlock(job);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    int status = body();
    done = true;
    if (answerer.joinable()) answerer.join();
    op.setJob(nullptr);
    Job::lock(job);
    std::string text = job->m_output;
    Job::unlock(job);
    if (!text.empty()) printf("out %s\n", escaped(text).c_str());
    Job::lockQueue();
    Job::lock(job);
    delete job;
    Job::unlockQueue();
    return status;
}

// One engine step: its output, "NAME STATUS", what show prints, then its reports (and
// warnings). Always 0: a step's failure is its printed status.
inline int runEngineStep(Operation& op, const char* name, const std::function<int()>& body,
                         const std::function<void()>& show, std::list<std::string>* answers,
                         bool warnings) {
    int status = withJob(op, body, answers);
    printf("%s %d\n", name, status);
    if (show) show();
    printReportsAndClear(op, warnings);
    return 0;
}

// New soft pointers of SYSTEM's LUN paths (comma-separated), also appended to owned, which
// keeps them until the end of the run.
inline std::list<SoftPointer*> lunsOf(Operation* op, const std::string& system,
                                      const std::string& paths, std::list<SoftPointer*>& owned) {
    std::list<SoftPointer*> luns;
    SoftPointer* filerSp = nullptr;
    if (Filer::makeCname(op, system, filerSp) != 0) return luns;
    for (const std::string& path : splitCommas(paths)) {
        SoftPointer* lun = nullptr;
        if (Viziz::makeCname(op, *filerSp, path, lun) == 0 && lun != nullptr) {
            luns.push_back(lun);
            owned.push_back(lun);
        }
    }
    delete filerSp;
    return luns;
}

// The LUNs of a step that runs on a RootFileSpecOperation, kept until the end of the run.
template <class Run>
std::list<SoftPointer*> lunsOf(Run& r, const std::string& paths) {
    return lunsOf(r.op, r.system, paths, r.op->ownedLuns);
}

// Sets an option of the record that the program knows (one of known): a word option (force,
// noprompt, verbose, full, split) to the number, a text option (fstype, vmtype, devicetype,
// mntopts) to the text. Any other: "unknown option NAME" on standard error and 1.
inline int setRecordOption(command_info* rec, const std::string& name, const std::string& value,
                           std::initializer_list<const char*> known) {
    static const std::map<std::string, int32_t command_info::*> words = {
        {"force", &command_info::force},
        {"noprompt", &command_info::noprompt},
        {"verbose", &command_info::verbose},
        {"full", &command_info::full},
        {"split", &command_info::split}};
    static const std::map<std::string, char* command_info::*> texts = {
        {"fstype", &command_info::fstype},
        {"vmtype", &command_info::vmtype},
        {"devicetype", &command_info::devicetype},
        {"mntopts", &command_info::mntopts}};
    bool isKnown = false;
    for (const char* k : known) isKnown = isKnown || name == k;
    if (isKnown) {
        if (auto w = words.find(name); w != words.end()) {
            rec->*(w->second) = atoi(value.c_str());
            return 0;
        }
        if (auto t = texts.find(name); t != texts.end()) {
            free(rec->*(t->second));
            rec->*(t->second) = strdup(value.c_str());
            return 0;
        }
    }
    fprintf(stderr, "unknown option %s\n", name.c_str());
    return 1;
}

// Replaces the record's element list of the kind (a key of kinds) with the comma-separated
// names. An unknown kind: "unknown element KIND" on standard error and 1.
inline int setRecordElement(command_info* rec, const std::map<std::string, int>& kinds,
                            const std::string& kind, const std::string& names) {
    auto k = kinds.find(kind);
    if (k == kinds.end()) {
        fprintf(stderr, "unknown element %s\n", kind.c_str());
        return 1;
    }
    cmd_element& element = rec->cmd_elements[k->second];
    for (int32_t i = 0; i < element.count; ++i) free(element.names[i]);
    free(element.names);
    std::list<std::string> list = splitCommas(names);
    element.count = static_cast<int32_t>(list.size());
    element.names = static_cast<char**>(calloc(list.size() + 1, sizeof(char*)));
    int i = 0;
    for (const std::string& name : list) element.names[i++] = strdup(name.c_str());
    return 0;
}

}  // namespace e2ehelper
