// Test helper run inside a simulated host: a volume's NFS side and its queries, after the
// daemon's start-up (the interpreter, the assistants and the storage stack), under one
// operation. One step per sub-command, in the order given.
//
//   volume_nfs_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
//   export-add PATH HOSTS        read-write rule for the comma-separated hosts (the adapter)
//   export-classic VOL           this host read-write and root on the volume's classic rules
//   export-cmode VOL             the same through the export policy of a holmrack clone
//   export-delete VOL            the volume's export goes
//   clone PARENT SNAPSHOT CLONE  a volume clone: "junction PATH"
//   nfs-check DIR rw|ro          "status N" and "report MSGNO" per report, never failing
//   mkdir-nfs DIR ROOT           DIR made through a temporary NFS mount (ROOT: the restore
//                                root's path): "made"
//   queries VOL                  "qtrees Q,...", "clonable yes|no TEXT", "cifs STATUS SHARES",
//                                "normal PATH" and "unmapped LUN" per entry
//   options VOL                  "options name nosnap nosnapdir clones" (yes/no)
//
// The first failing command prints "error STATUS MESSAGE-NUMBER TEXT" per report and the
// helper exits 1 (2: usage, 3: the start-up failed).
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "cli/perl.h"
#include "common/command_types.h"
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
#include "sbl/daemon/daemon_startup.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::printReports;

struct Run {
    Operation* op;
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
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (comma > at) out.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

std::string joined(const std::list<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : ",") + t;
    return out.empty() ? "-" : out;
}

int onFiler(Run& r, const std::function<int(Filer*)>& body) {
    SoftPointer* sp = nullptr;
    int status = Filer::makeCname(r.op, r.system, sp);
    if (status != 0) return status;
    Filer* filer = Filer::acquire(r.op, status, *sp);
    delete sp;
    if (filer == nullptr) return status != 0 ? status : 1;
    status = body(filer);
    Filer::release(filer);
    return status;
}

int onVolume(Run& r, const std::string& volume, const std::function<int(FilerVolume*)>& body) {
    std::string name = r.system + ":" + volume;
    SoftPointer* sp = nullptr;
    int status = FilerVolume::makeCname(r.op, name, sp);
    if (status != 0) return status;
    FilerVolume* fv = FilerVolume::acquire(r.op, status, *sp);
    delete sp;
    if (fv == nullptr) return status != 0 ? status : 1;
    status = body(fv);
    FilerVolume::release(fv);
    return status;
}

int onDirectory(Run& r, const std::string& path, const std::function<int(FilerDirectory*)>& body) {
    SoftPointer* sp = nullptr;
    int status = FilerDirectory::makeCname(r.op, r.system + ":" + path, sp);
    if (status != 0) return status;
    FilerDirectory* dir = FilerDirectory::acquire(r.op, status, *sp);
    delete sp;
    if (dir == nullptr) return status != 0 ? status : 1;
    status = body(dir);
    FilerDirectory::release(dir);
    return status;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"export-add",
         {2,
          [](Run& r, const Args& a) {
              return onFiler(r, [&](Filer* f) {
                  return f->getQuillon()->nfs_exportfs_add_rules(a[0], split(a[1]), {});
              });
          }}},
        {"export-classic",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(
                  r, a[0], [](FilerVolume* v) { return v->setNFSExportPermissionClassicMode(); });
          }}},
        {"export-cmode",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0],
                              [](FilerVolume* v) { return v->setNFSExportPermissionCmode(); });
          }}},
        {"export-delete",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0],
                              [](FilerVolume* v) { return v->deleteNFSExportPermission(); });
          }}},
        {"clone",
         {3,
          [](Run& r, const Args& a) {
              return onFiler(r, [&](Filer* f) {
                  std::string junction = f->getNewJunctionPathForClone(a[0]);
                  line("junction " + (junction.empty() ? "-" : junction));
                  int status = f->getQuillon()->snapshot_create(a[1], a[0]);
                  return status != 0 ? status : f->cloneVolume(a[0], a[2], junction, a[1], 2);
              });
          }}},
        {"nfs-check",
         {2,
          [](Run& r, const Args& a) {
              int status = onDirectory(
                  r, a[0], [&](FilerDirectory* d) { return d->checkNfsPermissions(a[1] == "ro"); });
              line("status " + std::to_string(status));
              for (const ErrorReport* e : r.op->getErrorReports())
                  line("report " + std::to_string(e->getMessageNumber()));
              r.op->clearErrorReports();
              return 0;
          }}},
        {"mkdir-nfs",
         {2,
          [](Run& r, const Args& a) {
              int status = onDirectory(r, a[0], [&](FilerDirectory* d) {
                  d->setRestoreRootDir(r.system + ":" + a[1]);
                  // What the snapshot restore gives its directories from the storage system's
                  // NFS versions.
                  d->setNfsMountInfo("nfs", "");
                  return d->createDirectoryViaNfsOnTheMountPoint(a[0], false, 0, 0, 0755);
              });
              if (status == 0) line("made");
              return status;
          }}},
        {"queries",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [](FilerVolume* v) {
                  std::list<std::string> qtrees;
                  int status = v->getAllQtrees(qtrees, true);
                  if (status != 0) return status;
                  line("qtrees " + joined(qtrees));
                  std::string why;
                  bool clonable = v->canBeCloned(why, 0);
                  line(std::string("clonable ") + (clonable ? "yes" : "no") + " " + why);
                  std::list<std::string> shares;
                  std::string cifs;
                  status = v->checkforCifsShareList(shares, cifs);
                  if (status != 0) return status;
                  line("cifs " + cifs + " " + joined(shares));
                  status = v->reloadVizizCache(true);
                  std::list<std::string> normal, unmapped;
                  if (status == 0) status = v->checkforNormalFiles({}, normal, unmapped);
                  for (const auto& n : normal) line("normal " + n);
                  for (const auto& u : unmapped) line("unmapped " + u);
                  return status;
              });
          }}},
        {"options",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [](FilerVolume* v) {
                  KVCommon__StorageVolumeOptions record;
                  int status = v->get_KVCommon__StorageVolumeOptions(&record);
                  auto yn = [](const bool* flag) {
                      return flag == nullptr ? std::string("-") : *flag ? "yes" : "no";
                  };
                  if (status == 0)
                      line(std::string("options ") + (record.VolumeName ? record.VolumeName : "-") +
                           " " + yn(record.NoSnap) + " " + yn(record.NoSnapDir) + " " +
                           yn(record.VolumeCloneSupported));
                  FilerVolume::freeStorageVolumeOptions(&record);
                  return status;
              });
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<Operation, Run>("volume_nfs_helper", argc, argv,
                                                             commands(), SNAP_RESTORE);
}
