// Test helper run inside a simulated host: file systems on a raw LUN and on a host volume,
// NFS mounts and host files, after the daemon's start-up, under one operation per run (so a
// later run is a later operation). One step per sub-command, in the order given.
//
//   file_systems_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
//   prepare L1,L2,...          labels the LUNs (SYSTEM's LUN paths) through their paths
//   rawfs LUN MNT              a persistent UFS on the LUN's first path: "fs NAME"
//   create-dg NAME L1,L2,...   a disk group over the LUNs: "dg OBJECT-NAME"
//   create-hv DG HV            "hv OBJECT-NAME"
//   hvfs GROUP/VOLUME MNT      a persistent UFS on the host volume: "fs NAME"
//   hvinfo GROUP/VOLUME        "hvinfo NAME TYPE DISKGROUP FILESYSTEM|-"
//   hvdelfs GROUP/VOLUME MNT   unmounts and removes the file system of the volume
//   luns MNT                   "lun NAME" per LUN under the file system
//   freeze MNT | thaw MNT      freezes or thaws the file system
//   off SPECS | on SPECS       deactivates or activates the file specs as one list; SPECS
//                              are comma-separated mount points, or "dg:NAME" for a group;
//                              "on" prints the operation's output (e.g. "\tImporting NAME")
//   disconnect MNT             takes the file system off the host with its mount-table entry
//   hostfile PATH              "file NAME" of the storage-side file, or "file - STATUS"
//   write PATH TEXT            writes TEXT to the host file PATH (data in a mounted system)
//   cat PATH                   "cat TEXT" of the host file PATH, or "cat -" when unreadable
//   recursive 0|1              sets the nested-mount handling (process-recursive-mounts)
//
// CMDTYPE is the operation's command type (default 9, storage create). The first failing
// command prints "error STATUS MESSAGE-NUMBER TEXT" per report and the helper exits 1
// (2: usage, 3: the start-up failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "assistant/i86pc/VmAssistant.h"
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
#include "sbl/core/hostlocks.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_startup.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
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

// Runs body on the group of that short name, acquired for it.
int onGroup(Run& r, const std::string& name, const std::function<int(DiskGroup*)>& body) {
    SoftPointer* sp = nullptr;
    int status = DiskGroup::makeSoftPointer(r.op, "", name, sp);
    if (status != 0) return status;
    DiskGroup* dg = DiskGroup::acquire(r.op, status, *sp);
    delete sp;
    if (dg == nullptr) return status != 0 ? status : 1;
    status = body(dg);
    DiskGroup::release(dg);
    return status;
}

// Runs body on the host volume the user's name "group/volume" names.
int onVolume(Run& r, const std::string& fullName, const std::function<int(HostVolume*)>& body) {
    SoftPointer* sp = nullptr;
    int status = HostVolume::makeCnameFromFullName(r.op, "", fullName, sp);
    if (status != 0) return status;
    HostVolume* hv = HostVolume::acquire(r.op, status, *sp);
    delete sp;
    if (hv == nullptr) return status != 0 ? status : 1;
    status = body(hv);
    HostVolume::release(hv);
    return status;
}

// The LUN devices of the LUN paths with their host paths found.
int lunDevices(Run& r, const std::string& paths, std::list<SoftPointer*>& devices,
               std::list<SoftPointer*>& hostPaths) {
    for (const std::string& path : split(paths))
        devices.push_back(new SoftPointer("MetaDevice", r.system + ":" + path, r.system));
    return MetaDevice::getPhysicalDeviceSoftPtrList(r.op, devices, hostPaths);
}

int lunObjects(Run& r, const std::string& paths, std::list<SoftPointer*>& luns) {
    SoftPointer* filerSp = nullptr;
    int status = Filer::makeCname(r.op, r.system, filerSp);
    for (const std::string& path : split(paths)) {
        if (status != 0) break;
        SoftPointer* lun = nullptr;
        status = Viziz::makeCname(r.op, *filerSp, path, lun);
        if (lun != nullptr) luns.push_back(lun);
    }
    delete filerSp;
    return status;
}

// The file spec a SPEC names: "dg:NAME" a disk group, else a mount point.
int specOf(Run& r, const std::string& spec, SoftPointer*& sp) {
    if (spec.compare(0, 3, "dg:") == 0)
        return DiskGroup::makeSoftPointer(r.op, "", spec.substr(3), sp);
    return FileSystem::makeCname(r.op, spec, sp);
}

// The file specs of comma-separated SPECs, in order.
int specsOf(Run& r, const std::string& text, std::list<SoftPointer*>& specs) {
    for (const std::string& spec : split(text)) {
        SoftPointer* sp = nullptr;
        int status = specOf(r, spec, sp);
        if (status != 0) return status;
        specs.push_back(sp);
    }
    return 0;
}

int onFileSystem(Run& r, const std::string& mnt, const std::function<int(FileSystem*)>& body) {
    SoftPointer* sp = nullptr;
    int status = FileSystem::makeCname(r.op, mnt, sp);
    if (status != 0) return status;
    FileSystem* fs = FileSystem::acquire(r.op, status, *sp);
    delete sp;
    if (fs == nullptr) return status != 0 ? status : 1;
    status = body(fs);
    FileSystem::release(fs);
    return status;
}

// The operation of a request by root, as the daemon's authentication leaves it.
class RequestOperation : public Operation {
  public:
    explicit RequestOperation(int type) : Operation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
};

// Runs body with a job collecting the operation's output, as a command's job does, and prints
// what it collected.
int withJobOutput(Run& r, const std::function<int()>& body) {
    job_input input = {};
    input.cmd_type = r.op->getCmdType();
    Job* job = new Job(nullptr, &input);
    r.op->setJob(job);
    int status = body();
    r.op->setJob(nullptr);
    Job::lock(job);
    std::string text = job->m_output;
    Job::unlock(job);
    fputs(text.c_str(), stdout);
    Job::lockQueue();
    Job::lock(job);
    delete job;
    Job::unlockQueue();
    return status;
}

// Host files are read and written directly: the helper runs inside the host.
int writeText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) return 1;
    bool ok = fputs(text.c_str(), f) >= 0;
    return fclose(f) == 0 && ok ? 0 : 1;
}

std::string readText(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return "-";
    std::string text;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"prepare",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> devices, paths, luns;
              int status = lunDevices(r, a[0], devices, paths);
              if (status == 0) status = lunObjects(r, a[0], luns);
              if (status == 0) status = PhysicalDevice::prepareLunsForUse(paths, luns, true, r.op);
              SoftPointer::clearList(devices);
              SoftPointer::clearList(paths);
              SoftPointer::clearList(luns);
              return status;
          }}},
        {"rawfs",
         {2,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> devices, paths;
              int status = lunDevices(r, a[0], devices, paths);
              PhysicalDevice* pd = nullptr;
              if (status == 0 && paths.empty()) status = 6;
              if (status == 0) pd = PhysicalDevice::acquire(r.op, status, *paths.front());
              if (pd != nullptr) {
                  std::string mountOptions;
                  SoftPointer* fs = nullptr;
                  status = pd->createFileSystem(a[1], "", "ufs", true, mountOptions, fs);
                  if (status == 0) printf("fs %s\n", fs->getName().c_str());
                  delete fs;
                  PhysicalDevice::release(pd);
              }
              SoftPointer::clearList(devices);
              SoftPointer::clearList(paths);
              return status;
          }}},
        {"create-dg",
         {2,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> devices;
              for (const std::string& path : split(a[1]))
                  devices.push_back(new SoftPointer("MetaDevice", r.system + ":" + path, r.system));
              std::list<SoftPointer*> found;
              int status = MetaDevice::getPhysicalDeviceSoftPtrList(r.op, devices, found);
              SoftPointer::clearList(found);
              SoftPointer* dgSp = nullptr;
              if (status == 0)
                  status = DiskGroup::createDiskGroup(a[0], devices, dgSp, "", false, false, false,
                                                      r.op);
              if (status == 0) printf("dg %s\n", dgSp->getName().c_str());
              delete dgSp;
              SoftPointer::clearList(devices);
              return status;
          }}},
        {"create-hv",
         {2,
          [](Run& r, const Args& a) {
              return onGroup(r, a[0], [&](DiskGroup* dg) {
                  SoftPointer* hv = nullptr;
                  int status = dg->createHostVolume(a[1], hv);
                  if (status == 0) printf("hv %s\n", hv->getName().c_str());
                  delete hv;
                  return status;
              });
          }}},
        {"hvfs",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](HostVolume* hv) {
                  std::string mountOptions;
                  SoftPointer* fs = nullptr;
                  int status = hv->createFileSystem(a[1], "", "ufs", true, mountOptions, fs);
                  if (status == 0) printf("fs %s\n", fs->getName().c_str());
                  delete fs;
                  return status;
              });
          }}},
        {"hvinfo",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [](HostVolume* hv) {
                  KVCommon__KVHostVolume record;
                  int status = hv->get_KVHostVolume_Info(&record);
                  if (status == 0)
                      printf("hvinfo %s %d %s %s\n", record.Name,
                             record.Parameters->VolumeType->LogicalVolume->VolumeManager,
                             record.DiskGroup->ResourceName,
                             record.FileSystem ? record.FileSystem->ResourceName : "-");
                  return status;
              });
          }}},
        {"hvdelfs",
         {2,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [&](HostVolume* hv) {
                  return hv->deleteFileSystem(SoftPointer("FileSystem", a[1], ""));
              });
          }}},
        {"luns",
         {1,
          [](Run& r, const Args& a) {
              return onFileSystem(r, a[0], [](FileSystem* fs) {
                  std::list<SoftPointer*> luns;
                  int status = FileSpec::getVizizSoftPtrs(fs, luns);
                  for (const SoftPointer* sp : luns) printf("lun %s\n", sp->getName().c_str());
                  return status;
              });
          }}},
        {"freeze",
         {1,
          [](Run& r, const Args& a) {
              return onFileSystem(r, a[0], [](FileSystem* fs) { return fs->freeze(); });
          }}},
        {"thaw",
         {1,
          [](Run& r, const Args& a) {
              return onFileSystem(r, a[0], [](FileSystem* fs) { return fs->thaw(); });
          }}},
        {"off",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> specs;
              int status = specsOf(r, a[0], specs);
              if (status == 0) status = FileSpec::deactivateFilespecs(specs, r.op);
              SoftPointer::clearList(specs);
              return status;
          }}},
        {"on",
         {1,
          [](Run& r, const Args& a) {
              std::list<SoftPointer*> specs;
              int status = specsOf(r, a[0], specs);
              if (status == 0) {
                  status =
                      withJobOutput(r, [&] { return FileSpec::activateFilespecs(specs, r.op); });
              }
              SoftPointer::clearList(specs);
              return status;
          }}},
        {"disconnect",
         {1,
          [](Run& r, const Args& a) {
              return onFileSystem(r, a[0], [](FileSystem* fs) { return fs->disconnect(); });
          }}},
        {"hostfile",
         {1,
          [](Run& r, const Args& a) {
              int status = 0;
              HostFile* file = HostFile::acquire(r.op, status, SoftPointer("HostFile", a[0], ""));
              if (file == nullptr) return status != 0 ? status : 1;
              status = file->translate();
              if (status == 0)
                  printf("file %s\n", file->m_filerFileSoftPtr->getName().c_str());
              else
                  printf("file - %d\n", status);
              HostFile::release(file);
              r.op->clearErrorReports();
              return 0;
          }}},
        {"write", {2, [](Run&, const Args& a) { return writeText(a[0], a[1]); }}},
        {"cat",
         {1,
          [](Run&, const Args& a) {
              printf("cat %s\n", readText(a[0]).c_str());
              return 0;
          }}},
        {"recursive",
         {1,
          [](Run&, const Args& a) {
              g_processRecursiveMounts = atoi(a[0].c_str());
              return 0;
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<RequestOperation, Run>(
        "file_systems_helper", argc, argv, commands(), STORAGE_CREATE);
}
