// Test helper run inside a simulated host: LUNs made, moved and destroyed through their storage
// volume, a clone's mapped LUNs unmapped, and LUN and volume clone splits watched, on one storage
// system, after the daemon's start-up (interpreter, assistants, storage stack), under one
// operation whose output goes to a job as a command's would.
//
//   volume_luns_helper SYSTEM COMMAND [ARG...] [COMMAND [ARG...]]...
//
// Each result goes to standard output, one per line; texts with line ends are printed with
// "\n" for each. The first failing command stops the run: it prints "error STATUS MSGNO TEXT"
// for each report of the operation and the helper exits 1 (2: usage, 3: no start-up).
#include <stdio.h>
#include <stdlib.h>
#include <stdsoap2.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "cli/perl.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_startup.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::printReports;

// What a step works with, all borrowed from main, which releases the system and deletes the job
// after the last step. The job collects the text that the operation shows, and the split commands
// read it back from there.
struct Run {
    Operation* op;
    Job* job;
    Filer* filer;
    std::string system;
};

// arity has to match what the function reads, as the arguments are indexed unchecked: "lun-create"
// uses a[0] to a[3], hence 4.
struct Command {
    size_t arity;
    std::function<int(Run&, const Args&)> run;
};

void line(const std::string& text) {
    printf("%s\n", text.c_str());
}

// Keeps a text of several lines on one output line: a line end becomes the two characters
// backslash and n. Nothing else changes, so a backslash already in the text is not doubled.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// What the job was given to show since the last call.
std::string takeOutput(Job* job) {
    // Copying and clearing happen under one hold of the job's lock. With two separate holds, text
    // added in between would be cleared without having been returned.
    Job::lock(job);
    std::string text = job->m_output;
    job->m_output.clear();
    Job::unlock(job);
    return text;
}

int onVolume(Run& r, const std::string& volume, const std::function<int(FilerVolume*)>& body) {
    // The canonical name is the system and the volume joined by a colon, as in "s1:/vol/v1".
    std::string name = r.system + ":" + volume;
    SoftPointer* sp = nullptr;
    int status = FilerVolume::makeCname(r.op, name, sp);
    if (status != 0) return status;
    FilerVolume* fv = FilerVolume::acquire(r.op, status, *sp);
    delete sp;
    // Without an object the step must fail, even if acquire left status at 0.
    if (fv == nullptr) return status != 0 ? status : 1;
    status = body(fv);
    int released = FilerVolume::release(fv);
    // An error from body hides one from the release, but the release has been done in both cases.
    return status != 0 ? status : released;
}

// The soft pointer of LUN NAME of the volume (the caller's).
SoftPointer* lunIn(Run& r, FilerVolume* v, const std::string& name) {
    SoftPointer* sp = nullptr;
    Viziz::makeSoftPointerInVolume(r.op, name, *v->getFilerVolSoftPtr(), sp);
    return sp;
}

// Prints what a split look showed and its status; the end of a split is an answer, not a
// failure.
int printSplit(Run& r, int status, const CloneSplitStatus& record, int ended) {
    // Taking the output also empties it, so a second status command in the same run shows only
    // what its own look added.
    line("shown " + escaped(takeOutput(r.job)));
    line("text " + escaped(record.text));
    line("status " + std::to_string(status));
    // Only the one status given as ended is turned into success, after it has been printed. Status
    // 0 stays 0, and any other value is returned and stops the run.
    return status == ended ? 0 : status;
}

const std::map<std::string, Command>& commands() {
    // A function-local static, so the addresses of the entries that main keeps in its steps stay
    // good for the whole run.
    static const std::map<std::string, Command> table = {
        {"snap-take",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) { return v->takeSnapshot(a[1]); });
          }}},
        // ---- LUNs through their volume ----
        {"lun-create",
         {4,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  // The number of words is fixed, so "-" stands in for an empty type.
                  std::string type = a[3] == "-" ? "" : a[3];
                  SoftPointer* sp = nullptr;
                  int status =
                      v->createViziz(a[1], strtoull(a[2].c_str(), nullptr, 10), sp, false, type);
                  // sp is read only on success, and freed afterwards on both paths.
                  if (status == 0) line("created " + sp->getName() + " type " + type);
                  delete sp;
                  return status;
              });
          }}},
        {"lun-from-snapshot",
         {4,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  std::string type = "solaris";
                  SoftPointer* sp = nullptr;
                  int status = v->createVizizFromSnapshot(a[1], a[2], a[3], sp, false, type);
                  if (status == 0) line("created " + sp->getName());
                  delete sp;
                  return status;
              });
          }}},
        {"lun-move",
         {3,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  SoftPointer* sp = nullptr;
                  int status = v->renameViziz(a[1], a[2], sp);
                  if (status == 0) line("moved " + sp->getName());
                  delete sp;
                  return status;
              });
          }}},
        {"lun-destroy",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  SoftPointer* sp = lunIn(r, v, a[1]);
                  // A name that could not be made is reported as CRBL_ERROR_NO_MEMORY, and
                  // destroyViziz is then not called.
                  int status = sp == nullptr ? CRBL_ERROR_NO_MEMORY : v->destroyViziz(*sp);
                  delete sp;
                  return status;
              });
          }}},
        {"lun-info",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  SoftPointer* sp = lunIn(r, v, a[1]);
                  int status = 0;
                  Viziz* lun = Viziz::acquire(r.op, status, *sp);
                  // Needed only for the acquire, so it is freed before the null test and both
                  // paths are covered.
                  delete sp;
                  if (lun == nullptr) return status != 0 ? status : 1;
                  // A reference, not a copy, so it must be used before the LUN is released below.
                  const std::string& backing = lun->getBackingSnapshot();
                  // An acquired object does not prove that the LUN exists, hence the test. A
                  // missing LUN prints "no lun NAME" with the same fields and the step still
                  // succeeds.
                  line(std::string(lun->exists() ? "lun " : "no lun ") + a[1] + " size " +
                       std::to_string(lun->getSize()) + " backing " +
                       (backing.empty() ? "-" : backing));
                  return Viziz::release(lun);
              });
          }}},
        // ---- maps ----
        {"igroup-create",
         {2,
          [](Run& r, const Args& a) {
              SoftPointer* sp = nullptr;
              // The one initiator is wrapped in a list, and protocol and system type are fixed, so
              // this command needs just the igroup's name and the initiator.
              int status = r.filer->createIgroup(a[0], "iscsi", "solaris", {a[1]}, sp);
              delete sp;
              return status;
          }}},
        {"lun-map",
         {2,
          [](Run& r, const Args& a) {
              int32_t id = -1;
              // Goes straight to the adapter, without acquiring a LUN or volume object. The id is
              // received but not printed.
              return r.filer->getQuillon()->lun_map(a[0].c_str(), a[1].c_str(), id);
          }}},
        {"unmap-all",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) { return v->unmapAllMappedLuns(); });
          }}},
        // ---- volume clones ----
        {"clone",
         {3,
          [](Run& r, const Args& a) {
              std::string junction = r.filer->getNewJunctionPathForClone(a[0]);
              // The third word is passed before the second, and the junction path is worked out
              // from the first.
              return r.filer->cloneVolume(a[0], a[2], junction, a[1], 2);
          }}},
        {"vol-clones",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  std::list<std::string> clones;
                  int status = v->getVolumeClones(clones);
                  std::string out;
                  for (const std::string& c : clones) out += (out.empty() ? "" : ",") + c;
                  // Prints "clones a,b", or "clones -" for a volume that has none.
                  if (status == 0) line("clones " + (out.empty() ? "-" : out));
                  return status;
              });
          }}},
        // A clone takes LUNs of its parent into its cache: CLONE PARENT-NAME LUN-NAME.
        {"twinvol-luns",
         {3,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  int status = v->refreshTwinvolLuns(a[1], std::list<std::string>{a[2]});
                  // The count is of the volume's whole LUN list after the refresh, not of the LUNs
                  // added by this call.
                  if (status == 0) line("luns " + std::to_string(v->getLunInfoList().size()));
                  return status;
              });
          }}},
        // ---- splits ----
        {"lun-split",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  SoftPointer* sp = lunIn(r, v, a[1]);
                  int status = v->splitViziz(*sp);
                  delete sp;
                  return status;
              });
          }}},
        {"can-split",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  SoftPointer* sp = lunIn(r, v, a[1]);
                  uint64_t increase = 0;
                  int status = v->canSplitLun(*sp, increase);
                  delete sp;
                  // The value means something only after a successful check, so nothing is printed
                  // on failure.
                  if (status == 0) line("increase " + std::to_string(increase));
                  return status;
              });
          }}},
        // VOLUME LUN display|once
        {"lun-split-status",
         {3,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  SoftPointer* sp = lunIn(r, v, a[1]);
                  CloneSplitStatus record;
                  // Only the exact word "display" turns this on; "once", or any other word, leaves
                  // it off.
                  record.display = a[2] == "display";
                  int status = v->lunSplitStatus(*sp, record);
                  delete sp;
                  // For a LUN whose split has finished, the look returns CRBL_ERROR_LUN_NOT_CLONE.
                  // That is printed as the status and the step succeeds, so a caller can repeat
                  // the command until it sees this number.
                  return printSplit(r, status, record, CRBL_ERROR_LUN_NOT_CLONE);
              });
          }}},
        {"vol-split", {1, [](Run& r, const Args& a) { return r.filer->volume_clone_split(a[0]); }}},
        // VOLUME display|once
        {"vol-split-status",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  CloneSplitStatus record;
                  record.display = a[1] == "display";
                  int status = v->cloneSplitStatus(record);
                  // The same rule as for LUNs, with the volume's own code as the end of the split.
                  return printSplit(r, status, record, CRBL_ERROR_VOLUME_NOT_CLONE);
              });
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering hands each finished line on at once even when the output is a pipe, so a
    // reader can follow a long run. It has to be set before the first output.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::pair<const Command*, Args>> steps;
    if (!e2ehelper::parseSteps("volume_luns_helper", argc, argv, commands(), steps)) return 2;

    if (e2ehelper::startLikeTheDaemon(argc, argv) != 0) return 3;

    struct soap* soap = soap_new();
    // Zeroed first, so that every field not set here is 0. The command type is the same one the
    // operation below is created with.
    job_input input = {};
    input.cmd_type = STORAGE_CREATE;
    Job* job = new Job(soap, &input);
    int exitCode = 0;
    {
        Operation op(STORAGE_CREATE);
        // From here on the operation's output goes to the job, where takeOutput() picks it up.
        op.setJob(job);
        SoftPointer* sp = nullptr;
        int status = FilerQuillon::startup(&op);
        if (status == 0) status = Filer::makeCname(&op, argv[1], sp);
        Filer* filer = nullptr;
        if (status == 0) filer = Filer::acquire(&op, status, *sp);
        // Any failure so far leaves filer null, so this one test covers start-up, naming and
        // acquiring. The cleanup after the block still runs.
        if (filer == nullptr) {
            printReports(op, status);
            exitCode = 3;
        } else {
            Run run{&op, job, filer, argv[1]};
            for (const auto& [command, args] : steps) {
                status = command->run(run, args);
                if (status != 0) {
                    printReports(op, status);
                    exitCode = 1;
                    // Later steps are skipped, but the release and the teardown are not.
                    break;
                }
            }
            Filer::release(filer);
        }
        delete sp;
        // The job is deleted below, so the operation lets go of it before it is wound up.
        op.setJob(nullptr);
        op.deinit();
    }
    // The queue's lock is taken before the job's own. The job is deleted while locked, so only the
    // queue is unlocked afterwards.
    Job::lockQueue();
    Job::lock(job);
    delete job;
    Job::unlockQueue();
    // The context was handed to the job, so it goes after it. gSOAP wants this order: class
    // instances, then other data, then the context itself.
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    // The registered storage objects are dropped while the adapter is still up, and the adapter is
    // shut down last.
    SblDataBank::removeAll();
    FilerQuillon::shutdown();
    return exitCode;
}
