// Test helper run inside a simulated host: host volumes of the host's volume manager, named as
// users name them ("group/volume"), after the daemon's start-up (the interpreter, the
// assistants' initialisation and the storage-stack selection), under one operation dedicated
// to this host. One step per sub-command, in the order given; each run is one operation.
//
//   host_volume_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
//   create-dg NAME L1,L2,...   a disk group over the LUN devices of SYSTEM's LUN paths
//                              ("/vol/vol1/lun0"): "dg OBJECT-NAME"
//   create-hv DG HV            "hv OBJECT-NAME"
//   link DG L1,L2,...          a later operation's link of the group from its LUNs
//   delete-dg DG
//   hv GROUP/VOLUME            "hv LONG-NAME exists yes|no state STATE short GROUP/VOLUME"
//   luns GROUP/VOLUME          "lun NAME" per LUN under the volume
//   fs GROUP/VOLUME            "fs MOUNT-POINT", or "fs -" when nothing is mounted on it
//   disconnect GROUP/VOLUME    stops the volume: "state STATE"
//   deactivate GROUP/VOLUME    takes the volume (and its file system) off line: "state STATE"
//   activate GROUP/VOLUME      "state STATE"
//   volmgr PATH                "volmgr STATUS GROUP VOLUME FLAVOUR" (the owner of a path)
//   badhv NAME                 "status N" and the reports of a soft pointer for NAME
//
// CMDTYPE is the operation's command type (default 9, storage create; 7 is a restore, whose
// steps write recovery-log records). The first failing command prints "error STATUS
// MESSAGE-NUMBER TEXT" per report and the helper exits 1 (2: usage, 3: the start-up failed).
#include <stdio.h>
#include <stdlib.h>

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
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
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

int printState(HostVolume* hv, int status) {
    printf("state %s\n", HostVolume::stateName(hv->getState()).c_str());
    return status;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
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
        {"link",
         {2,
          [](Run& r, const Args& a) {
              return onGroup(r, a[0], [&](DiskGroup* dg) {
                  SoftPointer* filerSp = nullptr;
                  int status = Filer::makeCname(r.op, r.system, filerSp);
                  std::list<SoftPointer*> luns;
                  for (const std::string& path : split(a[1])) {
                      if (status != 0) break;
                      SoftPointer* lun = nullptr;
                      status = Viziz::makeCname(r.op, *filerSp, path, lun);
                      if (lun != nullptr) luns.push_back(lun);
                  }
                  delete filerSp;
                  if (status == 0) status = dg->probeAllAndLinkMdsPds(luns);
                  SoftPointer::clearList(luns);
                  return status;
              });
          }}},
        {"delete-dg",
         {1,
          [](Run& r, const Args& a) {
              SoftPointer* sp = nullptr;
              int status = DiskGroup::makeSoftPointer(r.op, "", a[0], sp);
              if (status == 0) status = DiskGroup::deleteDiskGroup(*sp, r.op);
              delete sp;
              return status;
          }}},
        {"hv",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [](HostVolume* hv) {
                  printf("hv %s exists %s state %s short %s\n", hv->getObjectName(),
                         hv->exists() ? "yes" : "no", HostVolume::stateName(hv->getState()).c_str(),
                         hv->m_shortName.c_str());
                  return 0;
              });
          }}},
        {"luns",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [](HostVolume* hv) {
                  std::list<SoftPointer*> luns;
                  int status = FileSpec::getVizizSoftPtrs(hv, luns);
                  for (const SoftPointer* sp : luns) printf("lun %s\n", sp->getName().c_str());
                  return status;
              });
          }}},
        {"fs",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0], [](HostVolume* hv) {
                  SoftPointer* fs = nullptr;
                  int status = hv->getFileSystem(fs);
                  if (status == 0) printf("fs %s\n", fs ? fs->getName().c_str() : "-");
                  return status;
              });
          }}},
        {"disconnect",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0],
                              [](HostVolume* hv) { return printState(hv, hv->disconnect()); });
          }}},
        {"deactivate",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0],
                              [](HostVolume* hv) { return printState(hv, hv->deactivate()); });
          }}},
        {"activate",
         {1,
          [](Run& r, const Args& a) {
              return onVolume(r, a[0],
                              [](HostVolume* hv) { return printState(hv, hv->activate()); });
          }}},
        {"volmgr",
         {1,
          [](Run&, const Args& a) {
              std::string dg, hv;
              VmAssistant* vm = nullptr;
              int status = HostVolume::findVolMgrForPath(a[0], dg, hv, vm);
              printf("volmgr %d %s %s %s\n", status, dg.empty() ? "-" : dg.c_str(),
                     hv.empty() ? "-" : hv.c_str(), vm ? vm->getName().c_str() : "-");
              return 0;
          }}},
        {"badhv",
         {1,
          [](Run& r, const Args& a) {
              SoftPointer* sp = nullptr;
              int status = HostVolume::makeCnameFromFullName(r.op, "", a[0], sp);
              delete sp;
              printf("status %d\n", status);
              printReports(*r.op, status);
              r.op->clearErrorReports();
              return 0;
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<Operation, Run>("host_volume_helper", argc, argv,
                                                             commands(), STORAGE_CREATE);
}
