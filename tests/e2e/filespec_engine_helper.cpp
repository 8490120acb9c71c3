// Test helper run inside a simulated host: the host-entity engine as the snapshot and storage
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
//   translate           translateAll of the host entities: "md NAME", "ffile NAME", "fvol NAME",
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

#include <functional>
#include <list>
#include <map>
#include <string>

#include "common/command_types.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "tests/e2e/filespec_steps.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::escaped;
using e2ehelper::lunsOf;
using e2ehelper::splitCommas;

// The command object of a request by root, with its record and what the daemon's protected
// state shows of the NFS-only mode.
class EngineOperation : public e2ehelper::RootFileSpecOperation {
  public:
    explicit EngineOperation(int type) : RootFileSpecOperation(type) {}
    ~EngineOperation() override {
        ErrorReportList saved;
        saved.swap(deferredErrorReports);
        for (ErrorReport* r : saved) delete r;
    }
    int deferred() const { return deferredStatus; }
    const ErrorReportList& saved() const { return deferredErrorReports; }

    // Frees what the steps kept (before deinit releases the objects).
    int deinit() {
        SoftPointer::clearList(m_vizizSoftPointerList);
        metaDevices.clear();
        ffiles.clear();
        return RootFileSpecOperation::deinit();
    }

    std::list<std::string> answers;
    // The last translation's storage-side files (they belong to the objects) and its multipath
    // devices (copies).
    std::list<SoftPointer*> ffiles;
    SoftPointerList metaDevices;
};

using Run = e2ehelper::StepRun<EngineOperation>;
using Command = e2ehelper::StepCommand<Run>;

// One engine step, its prompts answered from the operation's answers: its output, its status
// line, what show prints, then its reports and warnings.
int engineStep(Run& r, const char* name, const std::function<int()>& body,
               const std::function<void()>& show = nullptr) {
    return e2ehelper::runEngineStep(*r.op, name, body, show, &r.op->answers, true);
}

// applyForAnIgroup on SYSTEM with the host's ports (left in ports for the caller).
int applyOnSystem(Run& r, StringList& ports, std::string& name, bool& found) {
    int status = r.op->getHostPortList(ports);
    SoftPointer* filerSp = nullptr;
    if (status == 0) status = Filer::makeCname(r.op, r.system, filerSp);
    if (status == 0) status = r.op->applyForAnIgroup(*filerSp, ports, name, found);
    delete filerSp;
    return status;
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
    return e2ehelper::setRecordOption(rec, name, value,
                                      {"force", "noprompt", "verbose", "full", "split", "fstype",
                                       "vmtype", "devicetype", "mntopts"});
}

int setElement(command_info* rec, const std::string& kind, const std::string& names) {
    return e2ehelper::setRecordElement(rec, elementKinds(), kind, names);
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
              r.op->metaDevices.clear();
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
                      return applyOnSystem(r, ports, name, found);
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
                      int status = applyOnSystem(r, ports, name, found);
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
