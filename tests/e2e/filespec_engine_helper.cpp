// Test helper run inside a simulated host: the file-spec engine as the snapshot and storage
// commands drive it. It starts as the daemon does, builds a command record from its steps, runs
// the engine's set-up and members under one operation and prints each member's status, reports
// and output. One step per sub-command, in the order given.
//
//   filespec_engine_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
// Steps that fill the command record (before "init"):
//   opt NAME VALUE      a word option (force, noprompt, verbose, full, split) or a text option
//                       (fstype, vmtype, devicetype, mntopts)
//   el KIND NAMES       the comma-separated names of an element list: dg fs hvol lun lvol raw
//                       snap vg igroup file
//   flag NAME 0|1       a request flag of the operation: snapcreate, snapdisconnect, snaplist
//   answer WORDS        the answers (comma-separated) given to the operation's prompts, in order
// Engine steps (each prints "NAME STATUS" and then what it found):
//   init                the common set-up; the lists: "spec NAME", "notexisting NAME TYPE",
//                       "unresolved NAME", "vizizsp NAME", "igroupname NAME", "nfsonly 0|1",
//                       "devicetype 0|1", "deferred STATUS", "saved MSGNO TEXT" per saved
//                       report, "stack VM FS MP" (the storage-stack library's selection)
//   translate           translateAll of the file specs: "md NAME", "ffile NAME", "fvol NAME",
//                       "access NAME" (the storage-system names of getFilerAccessNames)
//   longname SNAP       getSnapshotLongName: "name LONG-NAME"
//   hostvols            checkFileSpecsForAllHostVolumes
//   duplicates          checkDuplicateFileSpecs
//   rbac-systems LEVEL SYSTEMS ACTION   checkRbacPermsMultiFiler with class "FileSpecOperation"
//   rbac-files LEVEL ACTION             verifyRbacPermsForFfileList on the last translation
//   snapluns LUNS       checkSnapshotLunsOk: "ok 0|1"
//   category IGROUP     getIgroupCategory on SYSTEM: "category TEXT"
//   lunigroups LUN      getMappedIgroupsByCategory: "local|mixed|foreign NAME"
//   apply               applyForAnIgroup on SYSTEM with the host's ports: "igroup NAME FOUND"
//   map LUN             as LUN creation maps one LUN: applyForAnIgroup, then setupIgroup (the
//                       igroup created with the host's ports when it was not found)
//   maplist LUN IGROUPS setupIgroupList
//   discover LUNS 0|1   discoverNewLuns with the prepare flag
//   warnfailover LUNS   warnIfFilersOfLunsInFailover
//   avoidprep LUNS      ifAvoidValidateHostPrepForLuns on the LUNs' storage systems:
//                       "avoid 0|1"
//   failoverreport LUNS makeErrorReportSpecialFailoverCase
//   hostprep N          validateHostPrepForLuns for N new LUNs
//
// LUNS are comma-separated LUN paths of SYSTEM. Reports print as "report CODE SEVERITY MSGNO
// TEXT", warnings as "warning CODE MSGNO TEXT", the operation's output as "out TEXT" and each
// prompt answered as "prompt ANSWER"; texts with "\n", "\t" and "\\" escaped. Each engine step
// ends with the operation's reports cleared, so the next one shows its own. Exit status 0 (1
// after a record step that cannot be done, 2: usage, 3: the start-up failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/command_types.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::escaped;
using e2ehelper::splitCommas;

// The command object of a request by root, with its record and what the daemon's protected
// state shows of the NFS-only mode.
class EngineOperation : public FileSpecOperation {
  public:
    explicit EngineOperation(int type) : FileSpecOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
        record = e2ehelper::newRootRecord();
    }
    ~EngineOperation() override {
        clearErrorReports();
        clearWarningReports();
        ErrorReportList saved;
        saved.swap(deferredErrorReports);
        for (ErrorReport* r : saved) delete r;
        free_command_info(record);
    }
    int deferred() const { return deferredStatus; }
    const ErrorReportList& saved() const { return deferredErrorReports; }

    // Frees what the steps kept (before deinit releases the objects).
    int deinit() {
        SoftPointer::clearList(m_vizizSoftPointerList);
        SoftPointer::clearList(metaDevices);
        SoftPointer::clearList(ownedLuns);
        ffiles.clear();
        return FileSpecOperation::deinit();
    }

    command_info* record;
    std::list<std::string> answers;
    // The last translation's storage-side files (they belong to the objects), its multipath
    // devices (copies) and the LUN soft pointers the steps made.
    std::list<SoftPointer*> ffiles;
    std::list<SoftPointer*> metaDevices;
    std::list<SoftPointer*> ownedLuns;
};

struct Run {
    EngineOperation* op;
    std::string system;
};

struct Command {
    size_t arity;
    std::function<int(Run&, const Args&)> run;
};

void printReportsAndClear(Operation& op) {
    for (const ErrorReport* e : op.getErrorReports())
        printf("report %d %d %d %s\n", e->getCode(), e->getSeverity(), e->getMessageNumber(),
               escaped(e->getMessage()).c_str());
    for (const ErrorReport* e : op.getWarningReports())
        printf("warning %d %d %s\n", e->getCode(), e->getMessageNumber(),
               escaped(e->getMessage()).c_str());
    op.clearErrorReports();
    op.clearWarningReports();
}

// Runs body with a job that collects the operation's output and answers its prompts from the
// given answers ("n" once they are used up), as the client would; prints what was collected.
int withJob(Run& r, const std::function<int()>& body) {
    job_input input = {};
    input.cmd_type = r.op->getCmdType();
    Job* job = new Job(nullptr, &input);
    r.op->setJob(job);
    std::atomic<bool> done{false};
    std::thread answerer([&] {
        while (!done) {
            Job::lock(job);
            if (job->m_status == JOB_STATUS_WAITING_INPUT) {
                std::string answer = "n";
                if (!r.op->answers.empty()) {
                    answer = r.op->answers.front();
                    r.op->answers.pop_front();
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
    answerer.join();
    r.op->setJob(nullptr);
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

// One engine step: its status line, what show prints, then reports and output.
int engineStep(Run& r, const char* name, const std::function<int()>& body,
               const std::function<void()>& show = nullptr) {
    int status = withJob(r, body);
    printf("%s %d\n", name, status);
    if (show) show();
    printReportsAndClear(*r.op);
    return 0;
}

// New soft pointers of SYSTEM's LUN paths, kept until the end of the run.
std::list<SoftPointer*> lunsOf(Run& r, const std::string& paths) {
    std::list<SoftPointer*> luns;
    SoftPointer* filerSp = nullptr;
    if (Filer::makeCname(r.op, r.system, filerSp) != 0) return luns;
    for (const std::string& path : splitCommas(paths)) {
        SoftPointer* lun = nullptr;
        if (Viziz::makeCname(r.op, *filerSp, path, lun) == 0 && lun != nullptr) {
            luns.push_back(lun);
            r.op->ownedLuns.push_back(lun);
        }
    }
    delete filerSp;
    return luns;
}

const std::map<std::string, int>& elementKinds() {
    static const std::map<std::string, int> kinds = {
        {"dg", CMD_ELEMENT_DG},         {"fs", CMD_ELEMENT_FS},     {"hvol", CMD_ELEMENT_HVOL},
        {"lun", CMD_ELEMENT_LUN},       {"lvol", CMD_ELEMENT_LVOL}, {"raw", CMD_ELEMENT_RAW},
        {"snap", CMD_ELEMENT_SNAPNAME}, {"vg", CMD_ELEMENT_VG},     {"igroup", CMD_ELEMENT_IGROUP},
        {"file", CMD_ELEMENT_FILE}};
    return kinds;
}

int setOption(command_info* rec, const std::string& name, const std::string& value) {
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
    if (auto w = words.find(name); w != words.end()) {
        rec->*(w->second) = atoi(value.c_str());
        return 0;
    }
    if (auto t = texts.find(name); t != texts.end()) {
        free(rec->*(t->second));
        rec->*(t->second) = strdup(value.c_str());
        return 0;
    }
    fprintf(stderr, "unknown option %s\n", name.c_str());
    return 1;
}

int setElement(command_info* rec, const std::string& kind, const std::string& names) {
    auto k = elementKinds().find(kind);
    if (k == elementKinds().end()) {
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

void printNames(const char* tag, const std::list<std::string>& names) {
    for (const std::string& n : names) printf("%s %s\n", tag, n.c_str());
}

void printSps(const char* tag, const std::list<SoftPointer*>& sps) {
    for (const SoftPointer* sp : sps) printf("%s %s\n", tag, sp->getName().c_str());
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"opt", {2, [](Run& r, const Args& a) { return setOption(r.op->record, a[0], a[1]); }}},
        {"el", {2, [](Run& r, const Args& a) { return setElement(r.op->record, a[0], a[1]); }}},
        {"flag",
         {2,
          [](Run& r, const Args& a) {
              bool on = a[1] == "1";
              if (a[0] == "snapcreate")
                  r.op->setSnapshotCreateRequest(on);
              else if (a[0] == "snapdisconnect")
                  r.op->setSnapshotDisconnectRequest(on);
              else if (a[0] == "snaplist")
                  r.op->setSnapshotListRequest(on);
              else
                  return 1;
              return 0;
          }}},
        {"answer",
         {1,
          [](Run& r, const Args& a) {
              r.op->answers = splitCommas(a[0]);
              return 0;
          }}},
        {"init",
         {0,
          [](Run& r, const Args&) {
              return engineStep(
                  r, "init", [&] { return r.op->init(r.op->record); },
                  [&] {
                      EngineOperation& op = *r.op;
                      printSps("spec", op.m_fileSpecList);
                      auto type = op.m_notExistingTypes.begin();
                      for (const std::string& n : op.m_notExistingNames) {
                          std::string t = type != op.m_notExistingTypes.end() ? *type++ : "";
                          printf("notexisting %s %s\n", n.c_str(), t.c_str());
                      }
                      printNames("unresolved", op.m_unresolvedNames);
                      printSps("vizizsp", op.m_vizizSoftPointerList);
                      printNames("igroupname", op.m_igroupNameList);
                      printf("nfsonly %d\n", op.isNfsOnly() ? 1 : 0);
                      printf("devicetype %d\n", op.getDeviceType());
                      printf("deferred %d\n", op.deferred());
                      for (const ErrorReport* e : op.saved())
                          printf("saved %d %s\n", e->getMessageNumber(),
                                 escaped(e->getMessage()).c_str());
                      if (!op.isNfsOnly()) {
                          StorageInterface& stack = StorageInterface::Instance();
                          printf("stack %s %s %s\n", stack.GetVMType().c_str(),
                                 stack.GetFSType().c_str(), stack.GetMPType().c_str());
                      }
                  });
          }}},
        {"translate",
         {0,
          [](Run& r, const Args&) {
              std::list<SoftPointer*> volumes;
              SoftPointer::clearList(r.op->metaDevices);
              r.op->ffiles.clear();
              return engineStep(
                  r, "translate",
                  [&] {
                      return r.op->translateAll(r.op->m_fileSpecList, r.op->metaDevices,
                                                r.op->ffiles, volumes);
                  },
                  [&] {
                      printSps("md", r.op->metaDevices);
                      printSps("ffile", r.op->ffiles);
                      printSps("fvol", volumes);
                      if (!volumes.empty()) {
                          std::list<std::string> names;
                          r.op->getFilerAccessNames(volumes, names);
                          printNames("access", names);
                      }
                  });
          }}},
        {"longname",
         {1,
          [](Run& r, const Args& a) {
              std::string name = a[0];
              return engineStep(
                  r, "longname",
                  [&] { return r.op->getSnapshotLongName(r.op->record, name, r.op->isNfsOnly()); },
                  [&] { printf("name %s\n", name.c_str()); });
          }}},
        {"hostvols",
         {0,
          [](Run& r, const Args&) {
              return engineStep(r, "hostvols",
                                [&] { return r.op->checkFileSpecsForAllHostVolumes(); });
          }}},
        {"duplicates",
         {0,
          [](Run& r, const Args&) {
              return engineStep(r, "duplicates", [&] { return r.op->checkDuplicateFileSpecs(); });
          }}},
        {"rbac-systems",
         {3,
          [](Run& r, const Args& a) {
              std::list<std::string> names = splitCommas(a[1]);
              return engineStep(r, "rbac-systems", [&] {
                  return r.op->checkRbacPermsMultiFiler(atoi(a[0].c_str()), names,
                                                        "FileSpecOperation", a[2]);
              });
          }}},
        {"rbac-files",
         {2,
          [](Run& r, const Args& a) {
              return engineStep(r, "rbac-files", [&] {
                  return r.op->verifyRbacPermsForFfileList(atoi(a[0].c_str()), r.op->ffiles, a[1]);
              });
          }}},
        {"snapluns",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              bool ok = false;
              return engineStep(
                  r, "snapluns", [&] { return r.op->checkSnapshotLunsOk(luns, ok); },
                  [&] { printf("ok %d\n", ok ? 1 : 0); });
          }}},
        {"category",
         {1,
          [](Run& r, const Args& a) {
              std::string category;
              return engineStep(
                  r, "category",
                  [&] {
                      SoftPointer* filerSp = nullptr;
                      int status = Filer::makeCname(r.op, r.system, filerSp);
                      if (status != 0) return status;
                      SoftPointer igroup("Igroup", r.system + ":" + a[0], r.system);
                      status = r.op->getIgroupCategory(igroup, category);
                      delete filerSp;
                      return status;
                  },
                  [&] { printf("category %s\n", category.c_str()); });
          }}},
        {"lunigroups",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              std::list<std::string> local, mixed, foreign;
              return engineStep(
                  r, "lunigroups",
                  [&] {
                      if (luns.empty()) return 1;
                      return r.op->getMappedIgroupsByCategory(*luns.front(), local, mixed, foreign);
                  },
                  [&] {
                      printNames("local", local);
                      printNames("mixed", mixed);
                      printNames("foreign", foreign);
                  });
          }}},
        {"apply",
         {0,
          [](Run& r, const Args&) {
              std::string name;
              bool found = false;
              return engineStep(
                  r, "apply",
                  [&] {
                      StringList ports;
                      int status = r.op->getHostPortList(ports);
                      SoftPointer* filerSp = nullptr;
                      if (status == 0) status = Filer::makeCname(r.op, r.system, filerSp);
                      if (status == 0)
                          status = r.op->applyForAnIgroup(*filerSp, ports, name, found);
                      delete filerSp;
                      return status;
                  },
                  [&] { printf("igroup %s %d\n", name.c_str(), found ? 1 : 0); });
          }}},
        {"map",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              std::string name;
              bool found = false;
              return engineStep(
                  r, "map",
                  [&] {
                      if (luns.empty()) return 1;
                      StringList ports;
                      int status = r.op->getHostPortList(ports);
                      SoftPointer* filerSp = nullptr;
                      if (status == 0) status = Filer::makeCname(r.op, r.system, filerSp);
                      if (status == 0)
                          status = r.op->applyForAnIgroup(*filerSp, ports, name, found);
                      delete filerSp;
                      if (status == 0)
                          status = r.op->setupIgroup(*luns.front(), name, found ? nullptr : &ports);
                      return status;
                  },
                  [&] { printf("igroup %s %d\n", name.c_str(), found ? 1 : 0); });
          }}},
        {"maplist",
         {2,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              std::list<std::string> igroups = splitCommas(a[1]);
              return engineStep(r, "maplist", [&] {
                  return luns.empty() ? 1 : r.op->setupIgroupList(*luns.front(), igroups);
              });
          }}},
        {"discover",
         {2,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              return engineStep(r, "discover",
                                [&] { return r.op->discoverNewLuns(luns, a[1] == "1"); });
          }}},
        {"warnfailover",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              return engineStep(r, "warnfailover",
                                [&] { return r.op->warnIfFilersOfLunsInFailover(luns); });
          }}},
        {"avoidprep",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              bool avoid = false;
              return engineStep(
                  r, "avoidprep",
                  [&] {
                      std::list<SoftPointer*> filers;
                      int status = FileSpecOperation::getFilerSpsFromVizizSps(r.op, luns, filers);
                      if (status == 0) avoid = r.op->ifAvoidValidateHostPrepForLuns(filers);
                      return status;
                  },
                  [&] { printf("avoid %d\n", avoid ? 1 : 0); });
          }}},
        {"failoverreport",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              return engineStep(r, "failoverreport", [&] {
                  r.op->makeErrorReportSpecialFailoverCase(luns);
                  return 0;
              });
          }}},
        {"hostprep",
         {1,
          [](Run& r, const Args& a) {
              return engineStep(r, "hostprep",
                                [&] { return r.op->validateHostPrepForLuns(atoi(a[0].c_str())); });
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<EngineOperation, Run>("filespec_engine_helper", argc,
                                                                   argv, commands(), STORAGE_SHOW);
}
