// Test helper run inside a simulated host: the removal of file specs as the storage delete,
// storage disconnect, host disconnect and snapshot disconnect commands run it. It starts as the
// daemon does, builds a command record from its steps, runs the engine's set-up and then the
// removal flow (or one of its checks) under one operation, and prints each step's status,
// reports and output. One step per sub-command, in the order given.
//
//   filespec_removal_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
// Steps that fill the command record (before "init"):
//   opt NAME VALUE      a word option (force, verbose, full) or a text option (devicetype)
//   el KIND NAMES       the comma-separated names of an element list: dg fs hvol lun
//   shared 0|1          the operation's shared-device flag (as the command sets it)
// Engine steps (each prints "NAME STATUS"):
//   init                the common set-up; "spec NAME" per file spec
//   remove              processFileSpecsRemoval of the file specs with the words of the
//                       command type (storage delete 10, snapshot disconnect 6 or 45, storage
//                       disconnect 13, host disconnect 26) and the record's full word
//   mapping LUN 0|1     checkLunMappingForRemoval of SYSTEM's LUN path (1: disconnect)
//   unmapcheck LUNS 0|1 checkUnmapRemoveLunsOk of the LUNs (1: disconnect), -full as force:
//                       "ok 0|1 reason N"
//
// Reports print as "report CODE SEVERITY MSGNO TEXT", the operation's output as "out TEXT"
// (texts with "\n", "\t" and "\\" escaped). Each engine step ends with the operation's reports
// cleared. Exit status 0 (1 after a record step that cannot be done, 2: usage, 3: the start-up
// failed).
#include <stdio.h>

#include <functional>
#include <list>
#include <map>
#include <string>

#include "common/command_types.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "tests/e2e/filespec_steps.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::lunsOf;

using RemovalOperation = e2ehelper::RootFileSpecOperation;
using Run = e2ehelper::StepRun<RemovalOperation>;
using Command = e2ehelper::StepCommand<Run>;

// One engine step: its output, its status line, what show prints, then its reports.
int engineStep(Run& r, const char* name, const std::function<int()>& body,
               const std::function<void()>& show = nullptr) {
    return e2ehelper::runEngineStep(*r.op, name, body, show, nullptr, false);
}

int setOption(command_info* rec, const std::string& name, const std::string& value) {
    return e2ehelper::setRecordOption(rec, name, value, {"force", "verbose", "full", "devicetype"});
}

int setElement(command_info* rec, const std::string& kind, const std::string& names) {
    static const std::map<std::string, int> kinds = {{"dg", CMD_ELEMENT_DG},
                                                     {"fs", CMD_ELEMENT_FS},
                                                     {"hvol", CMD_ELEMENT_HVOL},
                                                     {"lun", CMD_ELEMENT_LUN}};
    return e2ehelper::setRecordElement(rec, kinds, kind, names);
}

// The removal words of the command types that remove file specs.
bool removalWords(int type, bool& nodelete, bool& hostOnly) {
    switch (type) {
        case STORAGE_DELETE:
        case SNAP_DISCONNECT:
        case KVAPI_SNAPSHOT_DISCONNECT:
            nodelete = false;
            hostOnly = false;
            return true;
        case STORAGE_DISCONNECT:
            nodelete = true;
            hostOnly = false;
            return true;
        case HOST_DISCONNECT:
            nodelete = true;
            hostOnly = true;
            return true;
        default:
            return false;
    }
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"opt", {2, [](Run& r, const Args& a) { return setOption(r.op->record, a[0], a[1]); }}},
        {"el", {2, [](Run& r, const Args& a) { return setElement(r.op->record, a[0], a[1]); }}},
        {"shared",
         {1,
          [](Run& r, const Args& a) {
              r.op->setDeviceType(a[0] == "1" ? 1 : 0);
              return 0;
          }}},
        {"init",
         {0,
          [](Run& r, const Args&) {
              return engineStep(
                  r, "init", [&] { return r.op->init(r.op->record); },
                  [&] {
                      for (const SoftPointer* sp : r.op->m_fileSpecList)
                          printf("spec %s\n", sp->getName().c_str());
                  });
          }}},
        {"remove",
         {0,
          [](Run& r, const Args&) {
              bool nodelete = false, hostOnly = false;
              if (!removalWords(r.op->getCmdType(), nodelete, hostOnly)) {
                  fprintf(stderr, "command type %d removes no file specs\n", r.op->getCmdType());
                  return 1;
              }
              const bool full = r.op->record->full != 0;
              return engineStep(r, "remove", [&] {
                  return r.op->processFileSpecsRemoval(r.op->m_fileSpecList, nodelete, hostOnly,
                                                       full);
              });
          }}},
        {"mapping",
         {2,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              if (luns.size() != 1) return 1;
              return engineStep(r, "mapping", [&] {
                  return r.op->checkLunMappingForRemoval(luns.front(), a[1] == "1");
              });
          }}},
        {"unmapcheck",
         {2,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns = lunsOf(r, a[0]);
              bool ok = false;
              int reason = -1;
              return engineStep(
                  r, "unmapcheck",
                  [&] {
                      return r.op->checkUnmapRemoveLunsOk(luns, a[1] == "1",
                                                          r.op->record->full != 0, ok, reason);
                  },
                  [&] { printf("ok %d reason %d\n", ok ? 1 : 0, reason); });
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<RemovalOperation, Run>(
        "filespec_removal_helper", argc, argv, commands(), STORAGE_DELETE);
}
