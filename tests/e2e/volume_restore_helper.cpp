// Test helper run inside a simulated host: single-file snapshot restores through the
// storage-side objects after the daemon's start-up (the interpreter and the assistants, which a
// directory made through an NFS mount needs), under one snapshot-restore operation, as the
// snapshot restore drives them. One step per sub-command, in the order given.
//
//   volume_restore_helper SYSTEM COMMAND [ARG...] [COMMAND [ARG...]]...
//
//   softlinks 0|1                  links handled by the host (g_processSoftlinks)
//   waits SHORT LONG               short and long waits of the completion poll (no sleeps)
//   snap-take VOL SNAP             a snapshot of /vol/VOL
//   lun-create PATH BYTES          a LUN
//   lun-destroy PATH               a LUN goes
//   rmdir PATH                     an empty directory (or qtree) goes
//   qtree-create VOL QTREE         a qtree
//   restore CLASS PATH SNAP        one file (FilerFile) or LUN (Viziz): "restored"
//   restore-tree PATH SNAP QTREES  a directory tree, QTREES the comma-separated names to make
//                                  as qtrees ("-": none): "restored"
//   refresh-luns VOL PATHS         the LUN cache after a restore of the LUNs PATHS (comma-
//                                  separated): "refreshed"
//   missing PATH SNAP              "missing NAME" per directory of the snapshot that is gone
//   partial PATH SNAP START COUNT  one byte range: "partial MAX-BYTES"
//   reports                        "reports N", then one line per report
//
// PATH is a path on the system ("/vol/vol1/docs"). The first failing command prints
// "error STATUS MESSAGE-NUMBER TEXT" per report and the helper exits 1 (2: usage, 3: the
// start-up failed).
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "cli/perl.h"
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
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::printReports;

struct Run {
    Operation* op;
    Filer* filer;
    std::string system;
};

struct Command {
    size_t arity;
    std::function<int(Run&, const Args&)> run;
};

void line(const std::string& text) {
    printf("%s\n", text.c_str());
}

std::list<std::string> split(const std::string& text) {
    std::list<std::string> out;
    if (text == "-") return out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Runs body on the object CLASS named by the system and PATH, acquired under the run's
// operation and released afterwards.
int onEntry(Run& r, const std::string& cls, const std::string& path,
            const std::function<int(FilerFile*)>& body) {
    SoftPointer sp(cls, r.system + ":" + path, r.system);
    int status = 0;
    FilerFile* obj = FilerFile::acquire(r.op, status, sp);
    if (obj == nullptr) return status != 0 ? status : 1;
    status = body(obj);
    int released = FilerFile::release(obj);
    return status != 0 ? status : released;
}

int onVolume(Run& r, const std::string& volume, const std::function<int(FilerVolume*)>& body) {
    std::string name = r.system + ":/vol/" + volume;
    SoftPointer* sp = nullptr;
    int status = FilerVolume::makeCname(r.op, name, sp);
    if (status != 0) return status;
    FilerVolume* fv = FilerVolume::acquire(r.op, status, *sp);
    delete sp;
    if (fv == nullptr) return status != 0 ? status : 1;
    status = body(fv);
    int released = FilerVolume::release(fv);
    return status != 0 ? status : released;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"softlinks",
         {1,
          [](Run&, const Args& a) {
              g_processSoftlinks = atoi(a[0].c_str());
              return 0;
          }}},
        {"waits",
         {2,
          [](Run&, const Args& a) {
              g_QuillonNumRetries = atoi(a[0].c_str());
              g_RestoreLunNumRetries = atoi(a[1].c_str());
              g_QuillonRetrySleep = 0;
              g_RestoreLunRetrySleep = 0;
              g_PeltPollingFrequency = 0;
              g_LunOnliningQuillonRetrySleep = 0;
              return 0;
          }}},
        {"snap-take",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](FilerVolume* v) { return v->takeSnapshot(a[1]); });
          }}},
        {"lun-create",
         {2,
          [](Run& r, const Args& a) {
              uint64_t size = strtoull(a[1].c_str(), nullptr, 10);
              return r.filer->getQuillon()->lun_create_by_size(a[0], size, false, "solaris");
          }}},
        {"lun-destroy",
         {1, [](Run& r, const Args& a) { return r.filer->getQuillon()->lun_destroy(a[0], true); }}},
        {"rmdir",
         {1, [](Run& r,
                const Args& a) { return r.filer->getQuillon()->file_delete_dir(a[0], true); }}},
        {"qtree-create",
         {2, [](Run& r,
                const Args& a) { return r.filer->getQuillon()->file_create_qtree(a[1], a[0]); }}},
        {"restore",
         {3,
          [](Run& r, const Args& a) {
              int status = onEntry(r, a[0], a[1], [&](FilerFile* f) { return f->restore(a[2]); });
              if (status == 0) line("restored");
              return status;
          }}},
        {"restore-tree",
         {3,
          [](Run& r, const Args& a) {
              const std::string root = r.system + ":" + a[0];
              int status = onEntry(r, "FilerDirectory", a[0], [&](FilerFile* d) {
                  // As the snapshot restore does: the NFS type the storage system serves,
                  // handed down to every entry for mounts made on the way.
                  d->setNfsMountInfo("nfs", "");
                  int ret = d->setInfoFromSnapshot(a[1], root);
                  if (ret == 0) ret = d->restoreStart(a[1], split(a[2]));
                  if (ret == 0) ret = d->restoreCompletion(a[1]);
                  return ret;
              });
              if (status == 0) line("restored");
              return status;
          }}},
        {"refresh-luns",
         {2,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> luns;
              for (const std::string& path : split(a[1]))
                  luns.push_back(new SoftPointer("Viziz", r.system + ":" + path, r.system));
              int status = onVolume(
                  r, a[0], [&](FilerVolume* v) { return v->refreshRestoredVizizData(luns); });
              SoftPointer::clearList(luns);
              if (status == 0) line("refreshed");
              return status;
          }}},
        {"missing",
         {2,
          [](Run& r, const Args& a) {
              return onEntry(r, "FilerDirectory", a[0], [&](FilerFile* d) {
                  std::list<SoftPointer*> dirs;
                  int ret = static_cast<FilerDirectory*>(d)->getNonExistingDirectories(a[1], dirs);
                  for (SoftPointer* sp : dirs) line("missing " + sp->getName());
                  SoftPointer::clearList(dirs);
                  return ret;
              });
          }}},
        {"partial",
         {4,
          [](Run& r, const Args& a) {
              return onEntry(r, "FilerFile", a[0], [&](FilerFile* f) {
                  uint64_t most = 0;
                  int ret = f->partialRestoreFileInfo(most);
                  if (ret == 0)
                      ret = f->partialrestore(a[1], strtoull(a[2].c_str(), nullptr, 10),
                                              strtoull(a[3].c_str(), nullptr, 10));
                  if (ret == 0) line("partial " + std::to_string(most));
                  return ret;
              });
          }}},
        {"reports",
         {0,
          [](Run& r, const Args&) {
              ErrorReportList reports = r.op->getErrorReports();
              line("reports " + std::to_string(reports.size()));
              for (const ErrorReport* e : reports)
                  line(std::to_string(e->getMessageNumber()) + " " + e->getMessage());
              return 0;
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::pair<const Command*, Args>> steps;
    if (!e2ehelper::parseSteps("volume_restore_helper", argc, argv, commands(), steps)) return 2;

    if (e2ehelper::startLikeTheDaemon(argc, argv) != 0) return 3;

    int exitCode = 0;
    {
        // A snapshot restore: the recovery log is written for it.
        Operation op(SNAP_RESTORE);
        op.setDeviceType(0);  // dedicated to this host
        SoftPointer* sp = nullptr;
        int status = FilerQuillon::startup(&op);
        if (status == 0) status = Filer::makeCname(&op, argv[1], sp);
        Filer* filer = nullptr;
        if (status == 0) filer = Filer::acquire(&op, status, *sp);
        if (filer == nullptr) {
            printReports(op, status);
            exitCode = 3;
        } else {
            Run run{&op, filer, argv[1]};
            for (const auto& [command, args] : steps) {
                status = command->run(run, args);
                if (status != 0) {
                    printReports(op, status);
                    exitCode = 1;
                    break;
                }
            }
            Filer::release(filer);
        }
        delete sp;
        op.deinit();
    }
    SblDataBank::removeAll();
    FilerQuillon::shutdown();
    return exitCode;
}
