// Test helper run inside a simulated host: the snapshot table of contents as the snapshot
// commands drive it. It starts as the daemon does, resolves the host entities of its steps as the
// host-entity engine does, and then collects, writes, snapshots, cleans up, reads back, queries
// and prepares tables under one operation, printing each step's status, what it found and its
// reports. One step per sub-command, in the order given.
//
//   snapshot_toc_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
// Record steps (before "init"):
//   el KIND NAMES        the comma-separated names of an element list: dg fs hvol lun
//   opt mntopts VALUE    the command's -mntopts
// Steps (each prints "NAME STATUS", then what it found):
//   init                 the engine's set-up: "spec NAME" per host entity, "lun NAME" per LUN
//   table VOL QTREE SNAP a new table for the snapshot SNAP of SYSTEM's volume VOL (QTREE "-"
//                        for the volume root); the table the following steps work on
//   collect              collectSTOCInfo of the host entities, the named LUNs as raw LUNs, and
//                        the LUNs the host entities translate to as the snapshot's LUNs
//   write LOCK           createSTOC, taking the put-file lock when LOCK is 1
//   snap                 the snapshot taken on the table's volume
//   cleanup              cleanupSTOC
//   fetch PATH           the file at PATH of the table's volume ("/vol/V/..."): "has PATH 0|1",
//                        then "line TEXT" per line
//   read                 readSTOC, then the table as "dump" prints it
//   dump                 "general FIELD VALUE", "dg NAME VM CONFIG", "hv DG NAME MNT TYPE",
//                        "dglun DG SYSTEM VOLUME LUN", "bd MNT TYPE PARTITION SYSTEM VOLUME
//                        LUN COOKIE", "raw SYSTEM VOLUME LUN", "nfs DIR MNT TYPE QTREES"
//   strict               strictVersionCheck
//   queries DG MNT       "vol NAME" per snapshot volume, "rawlun NAME" per raw LUN, "dglun NAME"
//                        per LUN of disk group DG, "stack FS VM MP", "fs MNT TYPE SECTION" of
//                        get_fs_info, "nfs MNT 0|1" of isNfsFileSpec
//   rename OLD NEW       replaceFilerVolumeNameList with the one pair, then the table dumped
//   preparefs SRC DEST AUTORENAME PERSIST
//                        prepareFs of the file system SRC ("-" DEST: none given): "prepared
//                        NAME", "fsprops TYPE PROTOCOL PERSISTENT USECOOKIE COOKIE SOURCE",
//                        "record TYPE SOURCE DEST DG HV" per connected-resource record
//   preparedg SRC DEST SETS AUTOEXPAND AUTORENAME
//                        tryPrepareDg of the disk group SRC ("-" DEST: none given); SETS
//                        "CLASS=SRC[=DESTLV[=DESTFS]];..." or "-": "prepared NAME", "dest NAME",
//                        "hv NAME MNT", "record ..." as above
//   preparespecs NAMES   prepareFileSpecsInStoc of "CLASS=NAME,..." (DiskGroup by its short
//                        name): "fsprops ..." of each file system named
//
// Reports print as "report CODE SEVERITY MSGNO TEXT", warnings as "warning CODE MSGNO TEXT";
// texts escaped. Each step ends with the reports cleared. Exit status 0 (1 after a record step
// that cannot be done, 2: usage, 3: the start-up failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::escaped;
using e2ehelper::splitCommas;

class TocOperation : public FileSpecOperation {
  public:
    explicit TocOperation(int type) : FileSpecOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
        record = e2ehelper::newRootRecord();
    }
    ~TocOperation() override {
        clearErrorReports();
        clearWarningReports();
        free_command_info(record);
    }
    // The table and its snapshot go before the objects are released.
    int deinit() {
        dropTable();
        return FileSpecOperation::deinit();
    }
    void dropTable() {
        toc.reset();
        if (snapshot != nullptr) Snapshot::release(snapshot);
        snapshot = nullptr;
    }

    command_info* record;
    Snapshot* snapshot = nullptr;
    std::unique_ptr<SnapshotTOC> toc;
};

struct Run {
    TocOperation* op;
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

const char* t(const char* text) {
    return text != nullptr ? (*text != '\0' ? text : "''") : "-";
}

void dumpLuns(const char* tag, const char* owner, const STOC_luninfo* luns) {
    for (; luns != nullptr; luns = luns->next)
        printf("%s %s %s %s %s\n", tag, owner, t(luns->filer_name), t(luns->filervol_name),
               t(luns->lun_name));
}

void dumpTable(const SnapshotTOC& toc) {
    const STOC_info& s = toc.getSTOC();
    const std::pair<const char*, const char*> general[] = {
        {"product-version", s.product_version},
        {"stoc-version", s.stoc_version},
        {"host-name", s.host_name},
        {"host-os", s.host_os_name},
        {"snap-name", s.snap_name},
        {"snap-filervol-name", s.snap_filervol_name},
        {"inconsistent-luns", s.inconsistent_luns}};
    for (const auto& [field, value] : general) printf("general %s %s\n", field, t(value));
    for (const STOC_dginfo* dg = s.dg_info; dg != nullptr; dg = dg->next) {
        printf("dg %s %s %s\n", t(dg->dg_name), t(dg->vm_name),
               escaped(dg->dg_config_info != nullptr ? dg->dg_config_info : "-").c_str());
        for (const STOC_hvinfo* hv = dg->hv_info; hv != nullptr; hv = hv->next)
            printf("hv %s %s %s %s\n", t(dg->dg_name), t(hv->hv_name), t(hv->fs_info.fs_mntpt),
                   t(hv->fs_info.fs_type));
        dumpLuns("dglun", t(dg->dg_name), dg->lun_info);
    }
    for (const STOC_basedeviceinfo* bd = s.basedevice_info; bd != nullptr; bd = bd->next) {
        const STOC_fsinfo* fs = bd->fsinfo != nullptr           ? bd->fsinfo
                                : bd->partition_info != nullptr ? &bd->partition_info->fs_info
                                                                : nullptr;
        const STOC_luninfo* lun = bd->lun_info;
        if (fs == nullptr) {
            printf("raw %s %s %s\n", t(lun ? lun->filer_name : nullptr),
                   t(lun ? lun->filervol_name : nullptr), t(lun ? lun->lun_name : nullptr));
            continue;
        }
        printf("bd %s %s %d %s %s %s %s\n", t(fs->fs_mntpt), t(fs->fs_type),
               bd->partition_info != nullptr ? 1 : 0, t(lun ? lun->filer_name : nullptr),
               t(lun ? lun->filervol_name : nullptr), t(lun ? lun->lun_name : nullptr),
               t(fs->fs_cookie));
    }
    for (const STOC_nfsinfo* nfs = s.nfs_info; nfs != nullptr; nfs = nfs->next) {
        std::string qtrees;
        for (const STOC_qtreeinfo* q = nfs->qtree_info; q != nullptr; q = q->next)
            qtrees += std::string(qtrees.empty() ? "" : ",") + t(q->qtree_name);
        printf("nfs %s %s %s %s\n", t(nfs->filerdir_name),
               t(nfs->fsinfo ? nfs->fsinfo->fs_mntpt : nullptr),
               t(nfs->fsinfo ? nfs->fsinfo->fs_type : nullptr),
               qtrees.empty() ? "-" : qtrees.c_str());
    }
}

// The connected-resource records, printed and given back (without a web-service job they are
// plain heap objects).
void printRecords(std::vector<KVSnapshotV11__ConnectedResource*>& records) {
    for (KVSnapshotV11__ConnectedResource* r : records) {
        KVCommonV11__StorageResourceMapping* m = r->StorageResourceMapping;
        if (m != nullptr && m->SourceResource != nullptr && m->DestinationResource != nullptr)
            printf("record %d %s %s %s %s\n", m->SourceResource->ResourceType,
                   t(m->SourceResource->ResourceName), t(m->DestinationResource->ResourceName),
                   t(m->DestinationDiskGroupName), t(m->DestinationHostVolumeName));
        if (m != nullptr) {
            for (KVCommon__KVStorageResource* res : {m->SourceResource, m->DestinationResource}) {
                if (res != nullptr) free(res->ResourceName);
                delete res;
            }
            free(m->DestinationDiskGroupName);
            free(m->DestinationHostVolumeName);
            delete m->Shared;
            delete m;
        }
        delete r;
    }
    records.clear();
}

void printFileSystem(Operation* op, const std::string& mntPoint) {
    SoftPointer sp("FileSystem", mntPoint, "");
    int status = 0;
    FileSystem* fs = FileSystem::acquire(op, status, sp);
    if (fs == nullptr) return;
    printf("fsprops %s %s %u %d %d %s %s [%s]\n", mntPoint.c_str(), t(fs->m_fsType.c_str()),
           static_cast<unsigned>(fs->m_protocol), fs->m_persistent ? 1 : 0, fs->m_useCookie ? 1 : 0,
           t(fs->m_fsCookie.c_str()), t(fs->m_srcMntPoint.c_str()), fs->m_mountOptions.c_str());
    FileSystem::release(fs);
}

int step(Run& r, const char* name, const std::function<int()>& body) {
    int status = body();
    printf("%s %d\n", name, status);
    printReportsAndClear(*r.op);
    return 0;
}

// "CLASS=SRC[=DESTLV[=DESTFS]];..." as the connect's host-entity sets.
std::list<FileSpecSet*> parseSets(const std::string& text) {
    std::list<FileSpecSet*> sets;
    if (text == "-") return sets;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> parts;
        std::string item = text.substr(at, end - at);
        size_t p = 0;
        while (p <= item.size()) {
            size_t eq = item.find('=', p);
            if (eq == std::string::npos) eq = item.size();
            parts.push_back(item.substr(p, eq - p));
            p = eq + 1;
        }
        if (parts.size() >= 2) {
            auto* set = new FileSpecSet;
            set->className = parts[0];
            set->src = parts[1];
            if (parts.size() > 2) set->destlv = parts[2];
            if (parts.size() > 3) set->destfs = parts[3];
            sets.push_back(set);
        }
        at = end + 1;
    }
    return sets;
}

int setElement(command_info* rec, const std::string& kind, const std::string& names) {
    static const std::map<std::string, int> kinds = {{"dg", CMD_ELEMENT_DG},
                                                     {"fs", CMD_ELEMENT_FS},
                                                     {"hvol", CMD_ELEMENT_HVOL},
                                                     {"lun", CMD_ELEMENT_LUN}};
    auto k = kinds.find(kind);
    if (k == kinds.end()) return 1;
    cmd_element& element = rec->cmd_elements[k->second];
    std::list<std::string> list = splitCommas(names);
    element.count = static_cast<int32_t>(list.size());
    element.names = static_cast<char**>(calloc(list.size() + 1, sizeof(char*)));
    int i = 0;
    for (const std::string& n : list) element.names[i++] = strdup(n.c_str());
    return 0;
}

bool haveTable(Run& r) {
    if (r.op->toc != nullptr) return true;
    printf("no table\n");
    return false;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"el", {2, [](Run& r, const Args& a) { return setElement(r.op->record, a[0], a[1]); }}},
        {"opt",
         {2,
          [](Run& r, const Args& a) {
              if (a[0] != "mntopts") return 1;
              free(r.op->record->mntopts);
              r.op->record->mntopts = strdup(a[1].c_str());
              return 0;
          }}},
        {"init",
         {0,
          [](Run& r, const Args&) {
              return step(r, "init", [&] {
                  int status = r.op->init(r.op->record);
                  for (const SoftPointer* sp : r.op->m_fileSpecList)
                      printf("spec %s\n", sp->getName().c_str());
                  for (const SoftPointer* sp : r.op->m_vizizSoftPointerList)
                      printf("lun %s\n", sp->getName().c_str());
                  return status;
              });
          }}},
        {"table",
         {3,
          [](Run& r, const Args& a) {
              return step(r, "table", [&] {
                  r.op->dropTable();
                  SoftPointer* sp = nullptr;
                  const std::string qtree = a[1] == "-" ? "" : a[1];
                  int status = Snapshot::makeCname(r.op, r.system + ":" + a[0], qtree, a[2], sp);
                  if (status != 0) return status;
                  r.op->snapshot = Snapshot::acquire(r.op, status, *sp);
                  delete sp;
                  if (r.op->snapshot == nullptr) return status != 0 ? status : 6;
                  r.op->toc = std::make_unique<SnapshotTOC>(r.op->snapshot, qtree);
                  return 0;
              });
          }}},
        {"collect",
         {0,
          [](Run& r, const Args&) {
              return step(r, "collect", [&] {
                  if (!haveTable(r)) return 1;
                  std::list<SoftPointer*> ffiles, vols, snapLuns;
                  SoftPointerList metaDevs;
                  int status = 0;
                  if (!r.op->m_fileSpecList.empty())
                      status = r.op->translateAll(r.op->m_fileSpecList, metaDevs, ffiles, vols);
                  if (status != 0) return status;
                  for (SoftPointer* sp : ffiles)
                      if (sp->getClassName() == "Viziz") snapLuns.push_back(sp);
                  for (SoftPointer* sp : r.op->m_vizizSoftPointerList) snapLuns.push_back(sp);
                  status = r.op->toc->collectSTOCInfo(r.op->m_fileSpecList,
                                                      r.op->m_vizizSoftPointerList, snapLuns);
                  metaDevs.clear();
                  return status;
              });
          }}},
        {"write",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "write",
                          [&] { return haveTable(r) ? r.op->toc->createSTOC(a[0] == "1") : 1; });
          }}},
        {"snap",
         {0,
          [](Run& r, const Args&) {
              return step(r, "snap", [&] {
                  if (!haveTable(r)) return 1;
                  int status = 0;
                  FilerVolume* volume = FilerVolume::acquire(
                      r.op, status, r.op->snapshot->getFilerVolumeSoftPointer());
                  if (volume == nullptr) return status != 0 ? status : 6;
                  status = volume->takeSnapshot(r.op->snapshot->getShortName());
                  FilerVolume::release(volume);
                  return status;
              });
          }}},
        {"cleanup",
         {0,
          [](Run& r, const Args&) {
              return step(r, "cleanup",
                          [&] { return haveTable(r) ? r.op->toc->cleanupSTOC(false) : 1; });
          }}},
        {"fetch",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "fetch", [&] {
                  if (!haveTable(r)) return 1;
                  int status = 0;
                  FilerVolume* volume = FilerVolume::acquire(
                      r.op, status, r.op->snapshot->getFilerVolumeSoftPointer());
                  if (volume == nullptr) return status != 0 ? status : 6;
                  char local[] = "/tmp/kvtocfetch.XXXXXX";
                  int fd = mkstemp(local);
                  if (fd < 0) {
                      FilerVolume::release(volume);
                      return 5;
                  }
                  close(fd);
                  status = volume->getFile(local, a[0], SnapshotTOC::kMaxSTOCFileBytes);
                  FilerVolume::release(volume);
                  printf("has %s %d\n", a[0].c_str(), status == 0 ? 1 : 0);
                  if (FILE* f = status == 0 ? fopen(local, "r") : nullptr) {
                      char line[8192];
                      while (fgets(line, sizeof line, f) != nullptr) {
                          std::string text = line;
                          if (!text.empty() && text.back() == '\n') text.pop_back();
                          printf("line %s\n", escaped(text).c_str());
                      }
                      fclose(f);
                  }
                  unlink(local);
                  // A missing file is an answer here, not a failure.
                  return 0;
              });
          }}},
        {"read",
         {0,
          [](Run& r, const Args&) {
              return step(r, "read", [&] {
                  if (!haveTable(r)) return 1;
                  STOC_info* stoc = nullptr;
                  int status = r.op->toc->readSTOC(stoc);
                  if (status == 0) dumpTable(*r.op->toc);
                  return status;
              });
          }}},
        {"dump",
         {0,
          [](Run& r, const Args&) {
              return step(r, "dump", [&] {
                  if (!haveTable(r)) return 1;
                  dumpTable(*r.op->toc);
                  return 0;
              });
          }}},
        {"queries",
         {2,
          [](Run& r, const Args& a) {
              return step(r, "queries", [&] {
                  if (!haveTable(r)) return 1;
                  SnapshotTOC& toc = *r.op->toc;
                  std::list<std::string> vols, raw, dgLuns;
                  int status = toc.getAllSnapshotVols(vols);
                  // A table without raw LUNs answers not found.
                  if (status == 0 && (status = toc.getRawLunListFromSTOC(raw)) == 225006)
                      status = 0;
                  if (status == 0 && a[0] != "-") status = toc.getLunListForDg(a[0], dgLuns);
                  for (const std::string& v : vols) printf("vol %s\n", v.c_str());
                  for (const std::string& l : raw) printf("rawlun %s\n", l.c_str());
                  for (const std::string& l : dgLuns) printf("dglun %s\n", l.c_str());
                  if (status != 0) return status;
                  std::string fsType, vmName, mpType;
                  status = toc.getStackTypesFromSTOC(fsType, vmName, mpType);
                  printf("stack %s %s %s\n", t(fsType.c_str()), t(vmName.c_str()),
                         t(mpType.c_str()));
                  if (status != 0) return status;
                  STOC_fsinfo* fs = nullptr;
                  STOC_dginfo* dg = nullptr;
                  STOC_basedeviceinfo* bd = nullptr;
                  STOC_nfsinfo* nfs = nullptr;
                  if (toc.get_fs_info(a[1], "", fs, &dg, &bd, &nfs) == 0 && fs != nullptr)
                      printf("fs %s %s %s\n", a[1].c_str(), t(fs->fs_type),
                             dg    ? "dg"
                             : bd  ? "basedevice"
                             : nfs ? "nfs"
                                   : "?");
                  bool isNfs = false, supported = false;
                  status = toc.isNfsFileSpec(a[1], isNfs, false, supported);
                  printf("nfs %s %d\n", a[1].c_str(), isNfs ? 1 : 0);
                  return status;
              });
          }}},
        {"strict",
         {0,
          [](Run& r, const Args&) {
              return step(r, "strict",
                          [&] { return haveTable(r) ? r.op->toc->strictVersionCheck(r.op) : 1; });
          }}},
        {"rename",
         {2,
          [](Run& r, const Args& a) {
              return step(r, "rename", [&] {
                  if (!haveTable(r)) return 1;
                  int status = r.op->toc->replaceFilerVolumeNameList({a[0]}, {a[1]});
                  if (status == 0) dumpTable(*r.op->toc);
                  return status;
              });
          }}},
        {"preparefs",
         {4,
          [](Run& r, const Args& a) {
              return step(r, "preparefs", [&] {
                  if (!haveTable(r)) return 1;
                  FileSpecSet set;
                  set.className = "FileSystem";
                  set.src = a[0];
                  set.destfs = a[1] == "-" ? "" : a[1];
                  FileSpecSet* setPtr = &set;
                  SoftPointer* out = nullptr;
                  std::list<std::string> reserved;
                  std::vector<KVSnapshotV11__ConnectedResource*> records;
                  int status = r.op->toc->prepareFs(setPtr, a[2] == "1", 0, a[3] == "1", out,
                                                    reserved, records);
                  if (out != nullptr) {
                      printf("prepared %s\n", out->getName().c_str());
                      printFileSystem(r.op, out->getName());
                      delete out;
                  }
                  printRecords(records);
                  return status;
              });
          }}},
        {"preparedg",
         {5,
          [](Run& r, const Args& a) {
              return step(r, "preparedg", [&] {
                  if (!haveTable(r)) return 1;
                  std::list<FileSpecSet*> sets = parseSets(a[2]);
                  std::string dest = a[1] == "-" ? "" : a[1];
                  SoftPointer* dgSp = nullptr;
                  std::list<std::string> dgNames, hvNames, mountPoints;
                  std::vector<KVSnapshotV11__ConnectedResource*> records;
                  int status = r.op->toc->tryPrepareDg(a[0], dest, sets, a[3] == "1", a[4] == "1",
                                                       0, dgSp, false, true, false, dgNames,
                                                       hvNames, mountPoints, records);
                  for (FileSpecSet* s : sets) delete s;
                  if (dgSp != nullptr) {
                      printf("prepared %s\ndest %s\n", dgSp->getName().c_str(), dest.c_str());
                      int st = 0;
                      DiskGroup* dg = DiskGroup::acquire(r.op, st, *dgSp);
                      if (dg != nullptr) {
                          for (SoftPointer* hvSp : dg->m_hvolSoftPtrList) {
                              HostVolume* hv = HostVolume::acquire(r.op, st, *hvSp);
                              if (hv == nullptr) continue;
                              printf("hv %s %s\n", hvSp->getName().c_str(),
                                     hv->m_fsSoftPtr ? hv->m_fsSoftPtr->getName().c_str() : "-");
                              HostVolume::release(hv);
                          }
                          DiskGroup::release(dg);
                      }
                      delete dgSp;
                  }
                  printRecords(records);
                  return status;
              });
          }}},
        {"preparespecs",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "preparespecs", [&] {
                  if (!haveTable(r)) return 1;
                  std::list<SoftPointer*> requested;
                  std::list<std::string> fileSystems;
                  for (const std::string& item : splitCommas(a[0])) {
                      const size_t eq = item.find('=');
                      if (eq == std::string::npos) continue;
                      const std::string cls = item.substr(0, eq), name = item.substr(eq + 1);
                      SoftPointer* sp = nullptr;
                      if (cls == "DiskGroup") {
                          if (DiskGroup::makeSoftPointer(r.op, "", name, sp) != 0) continue;
                      } else {
                          sp = new SoftPointer(cls, name, "");
                          if (cls == "FileSystem") fileSystems.push_back(name);
                      }
                      requested.push_back(sp);
                  }
                  int status = r.op->toc->prepareFileSpecsInStoc(requested);
                  SoftPointer::clearList(requested);
                  for (const std::string& mnt : fileSystems) printFileSystem(r.op, mnt);
                  return status;
              });
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<TocOperation, Run>("snapshot_toc_helper", argc, argv,
                                                                commands(), SNAP_CREATE);
}
