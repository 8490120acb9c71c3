// Test helper run inside a simulated host: works on one storage system through the storage-side
// objects (the storage system, its volumes, LUNs and igroups), acquired by canonical name under one
// operation, as the daemon's commands do, and released with it. One step per sub-command, in
// the order given.
//
//   storage_objects_helper SYSTEM COMMAND [ARG...] [COMMAND [ARG...]]...
//
// Each result goes to standard output, one per line. The first failing command stops the run:
// it prints "error STATUS MESSAGE-NUMBER TEXT" for each report of the operation and the helper
// exits 1 (2: usage, 3: the storage system could not be reached).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "tests/e2e/helper_steps.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"

namespace {

using e2ehelper::Args;
using e2ehelper::printReports;

// What a step works with. The pointers are borrowed: main acquires filer and releases it after the
// last step, and operation is a local of main, so no step may free or keep them. system is the
// first argument, kept as text because volume names are built from it.
struct Run {
    Filer* filer;
    std::string system;
    Operation* operation;
};

void line(const std::string& text) {
    printf("%s\n", text.c_str());
}

// Cuts text at its commas and drops empty pieces, so "a,,b" gives a and b, and an empty text gives
// an empty list rather than a list with one empty name.
std::list<std::string> split(const std::string& text) {
    std::list<std::string> out;
    size_t start = 0;
    // A missing comma counts as one at the end of the text, so the last piece is taken like the
    // others and start then moves past size(), which ends the loop. For "a,b" start goes 0, 2, 4
    // with size 3.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Runs body on the volume VOLUME of the system ("/vol/NAME"), acquired by its canonical name
// under the run's operation and released afterwards.
int onVolume(Run& r, const std::string& volume, const std::function<int(FilerVolume*)>& body) {
    // For system "s1" and volume "/vol/v1" the canonical name is "s1:/vol/v1".
    std::string name = r.system + ":" + volume;
    SoftPointer* sp = nullptr;
    int status = FilerVolume::makeCname(r.operation, name, sp);
    if (status != 0) return status;
    FilerVolume* fv = FilerVolume::acquire(r.operation, status, *sp);
    // The name is only needed to find the object, so it is freed before the null test, which
    // covers both outcomes.
    delete sp;
    // A null object with status 0 would read as success to the caller, so it becomes 1.
    if (fv == nullptr) return status != 0 ? status : 1;
    status = body(fv);
    // The volume is released whatever body returned. The status of body wins, and a failed release
    // is reported only when body succeeded.
    int released = FilerVolume::release(fv);
    return status != 0 ? status : released;
}

// Runs body on the LUN at PATH and the igroup IGROUP of the system, both by canonical name.
int onLun(Run& r, const std::string& path, const std::string& igroup,
          const std::function<int(Viziz*, const SoftPointer&)>& body) {
    SoftPointer self(r.filer);
    SoftPointer* igSp = nullptr;
    SoftPointer* lunSp = nullptr;
    // The LUN's name is made only once the igroup's is, and the LUN is acquired only once both are
    // there, so body can rely on igSp. The igroup is only named here, not acquired.
    int status = Igroup::makeCname(r.operation, self, igroup, igSp);
    if (status == 0) status = Viziz::makeCname(r.operation, self, path, lunSp);
    Viziz* lun = nullptr;
    if (status == 0) {
        lun = Viziz::acquire(r.operation, status, *lunSp);
        if (lun == nullptr && status == 0) status = 1;
    }
    if (lun != nullptr) {
        status = body(lun, *igSp);
        int released = Viziz::release(lun);
        if (status == 0) status = released;
    }
    // Every path ends here, also those where a name was never made: the pointers start as null,
    // and deleting null does nothing.
    delete igSp;
    delete lunSp;
    return status;
}

// One entry of the command table. The functions index their arguments without checking, so arity
// must cover the highest index used: "put" reads a[0] to a[2] and has arity 3.
struct Command {
    size_t arity;
    std::function<int(Run&, const Args&)> run;
};

const std::map<std::string, Command>& commands() {
    // Built on the first call and kept until the process ends. main holds pointers to the entries
    // in its list of steps, so the table must not be a temporary or change afterwards.
    static const std::map<std::string, Command> table = {
        // ---- files a volume holds, moved in pieces ----
        {"put",
         {3,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) { return v->putFile(a[1], a[2]); });
          }}},
        {"get",
         {3,
          [](Run& r, const Args& a) {
              // The last two words are handed over in swapped order: "get V x y" calls getFile
              // with y first and then x, while "put" passes them as given.
              return onVolume(r, a[0],
                              [&](FilerVolume* v) { return v->getFile(a[2], a[1], 1LL << 30); });
          }}},
        // ---- snapshots ----
        {"snap-take",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) { return v->takeSnapshot(a[1]); });
          }}},
        {"snap-rename",
         {3,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0],
                              [&](FilerVolume* v) { return v->renameSnapshot(a[1], a[2]); });
          }}},
        {"snap-delete",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) { return v->deleteSnapshot(a[1]); });
          }}},
        {"snap-restore",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) { return v->restoreSnapshot(a[1]); });
          }}},
        {"snap-list",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  // The names are read only after the list was refreshed successfully, so that a
                  // snapshot taken by an earlier step of the same run can show up.
                  int status = v->refreshSnapshotList();
                  std::list<std::string> names;
                  if (status == 0) status = v->getSnapshotNames(names);
                  std::string out;
                  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
                  // A volume without snapshots prints "snapshots -", so the line has a second word
                  // in either case.
                  if (status == 0) line("snapshots " + (out.empty() ? "-" : out));
                  return status;
              });
          }}},
        {"volume-info",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  // Empty values print as "-", which keeps the words of the line in fixed places:
                  // with all three empty it ends in "junction - parent - -".
                  auto shown = [](const std::string& t) { return t.empty() ? "-" : t; };
                  line(v->getVolumeName() + " junction " + shown(v->getJunctionPath()) +
                       " parent " + shown(v->getCloneParentVolume()) + " " +
                       shown(v->getCloneParentSnapshot()));
                  return 0;
              });
          }}},
        // ---- the lock file of a volume's transfers: taken, held a while (the seconds given,
        // or with "stdin" until standard input ends), given back ----
        {"lock-hold",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) {
                  int status = v->acquirePutFileLock();
                  if (status != 0) return status;
                  line("locked");
                  if (a[1] == "stdin") {
                      char buffer[256];
                      // The input is thrown away. The loop ends when read returns 0 at the end of
                      // input, or a negative value on an error.
                      while (read(0, buffer, sizeof buffer) > 0) {
                      }
                  } else {
                      sleep(static_cast<unsigned>(atoi(a[1].c_str())));
                  }
                  // The status of giving the lock back is the status of the step, so a failed
                  // release stops the run.
                  return v->releasePutFileLock(nullptr);
              });
          }}},
        // ---- igroups ----
        {"igroup-create",
         {4,
          [](Run& r, const Args& a) {
              SoftPointer* sp = nullptr;
              // The initiators come as one comma-separated word. The new igroup's soft pointer is
              // received only to be freed.
              int status = r.filer->createIgroup(a[0], a[1], a[2], split(a[3]), sp);
              delete sp;
              return status;
          }}},
        {"igroup-info",
         {1,
          [](Run& r, const Args& a) {
              std::string osType, type;
              std::list<std::string> initiators;
              int status = r.filer->getIgroupInfo(a[0], osType, type, initiators);
              // Status 6 is turned into a printed answer and success, so later steps still run.
              // Any other non-zero status is returned and ends the run.
              if (status == 6) {
                  line("no igroup " + a[0]);
                  return 0;
              }
              std::string out;
              for (const auto& i : initiators) out += (out.empty() ? "" : ",") + i;
              if (status == 0) line(a[0] + " " + type + " " + osType + " " + out);
              return status;
          }}},
        {"igroup-lookup",
         {3,
          [](Run& r, const Args& a) {
              // The lookup answers from the links made when the object was acquired.
              SoftPointerList different;
              SoftPointerList same;
              std::list<std::string> ports = split(a[2]);
              int status =
                  r.filer->lookupIgroupsByBaseName(r.operation, same, different, a[0], a[1], ports);
              // Joins the names with commas and shows an empty list as "-", so one match and no
              // other igroup reads "same NAME different -".
              auto names = [](const std::list<SoftPointer*>& list) {
                  std::string out;
                  for (const SoftPointer* sp : list)
                      out += (out.empty() ? "" : ",") + sp->getName();
                  return out.empty() ? std::string("-") : out;
              };
              if (status == 0) line("same " + names(same) + " different " + names(different));
              // Cleared only after the line is printed, because names() reads through the pointers
              // the lists hold. This happens after a failed lookup too.
              same.clear();
              different.clear();
              return status;
          }}},
        {"igroup-destroy",
         {1,
          [](Run& r, const Args& a) {
              SoftPointer* sp = nullptr;
              // The temporary soft pointer to the system lives only until this call returns. The
              // igroup is destroyed by its name without being acquired first.
              int status = Igroup::makeCname(r.operation, SoftPointer(r.filer), a[0], sp);
              if (status == 0) status = r.filer->destroyIgroup(*sp);
              delete sp;
              return status;
          }}},
        // ---- LUNs and their maps ----
        {"lun-create",
         {2,
          [](Run& r, const Args& a) {
              // Parsed as decimal, and text that does not begin with a number gives 0. The LUN is
              // then created through the system's adapter, not through a volume object.
              uint64_t size = strtoull(a[1].c_str(), nullptr, 10);
              return r.filer->getQuillon()->lun_create_by_size(a[0], size, false, "solaris");
          }}},
        {"lun-map",
         {2,
          [](Run& r, const Args& a) {
              return onLun(r, a[0], a[1], [&](Viziz* lun, const SoftPointer& igroup) {
                  // Filled in by mapIgroup and printed only when mapping succeeded.
                  int32_t id = -1;
                  int status = lun->mapIgroup(&igroup, id);
                  if (status == 0) line("lun-id " + std::to_string(id));
                  return status;
              });
          }}},
        {"lun-unmap",
         {2,
          [](Run& r, const Args& a) {
              return onLun(r, a[0], a[1], [&](Viziz* lun, const SoftPointer& igroup) {
                  return lun->unmapIgroup(igroup);
              });
          }}},
        // ---- volume clones ----
        {"clone",
         {3,
          [](Run& r, const Args& a) {
              std::string junction = r.filer->getNewJunctionPathForClone(a[0]);
              // Printed before the clone is tried, so the line appears even if cloning fails. The
              // "-" is only for show: cloneVolume gets the empty text itself, and it takes the
              // third word before the second.
              line("junction " + (junction.empty() ? "-" : junction));
              return r.filer->cloneVolume(a[0], a[2], junction, a[1], 2);
          }}},
        // ---- phone-home ----
        {"homecall",
         {1,
          [](Run& r, const Args& a) {
              // The event holds a bare pointer into a[0], so it is valid only while the arguments
              // are, which covers the call below.
              QuillonHcalMessage event{"kv-e2e 1.0", true, "Backup",  "kvhost1",
                                       a[0].c_str(), 7,    "kelvane", 4};
              int status = r.filer->homecall_send(&event);
              if (status == 0) line("sent");
              return status;
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<const Command*, Args>> steps;
    // The whole command line is parsed before anything is started, so a usage error in a late
    // command means that none of the earlier ones has run.
    if (!e2ehelper::parseSteps("storage_objects_helper", argc, argv, commands(), steps)) return 2;
    if (!e2ehelper::loadProductConfiguration("storage_objects_helper", argc, argv)) return 3;

    int exitCode = 0;
    {
        // The inner block ends the operation's life before the shared parts below are torn down.
        Operation op(SNAP_CREATE);
        SoftPointer* sp = nullptr;
        int status = FilerQuillon::startup(&op);
        if (status == 0) status = Filer::makeCname(&op, argv[1], sp);
        Filer* filer = nullptr;
        if (status == 0) filer = Filer::acquire(&op, status, *sp);
        // Covers a failed start-up, a failed name and a failed acquire alike: each later call is
        // skipped once status is non-zero, and filer then stays null.
        if (filer == nullptr) {
            printReports(op, status);
            exitCode = 3;
        } else {
            Run run{filer, argv[1], &op};
            for (const auto& [command, args] : steps) {
                status = command->run(run, args);
                if (status != 0) {
                    printReports(op, status);
                    exitCode = 1;
                    // Leaves the loop rather than returning, so that the system is still released
                    // and the teardown below still runs.
                    break;
                }
            }
            // Must come before op.deinit(), since the system was acquired under this operation.
            Filer::release(filer);
        }
        delete sp;
        op.deinit();
    }
    // Teardown runs backwards from start-up: first the registered objects, then the adapter, and
    // the product configuration after both.
    SblDataBank::removeAll();
    FilerQuillon::shutdown();
    config_deinit();
    PathManager_Library_DeInit();
    return exitCode;
}
