// Test helper run inside a simulated host: disk groups and host volumes of the host's volume
// manager over LUN devices, after the daemon's start-up (the interpreter, the assistants'
// initialisation and the storage-stack selection), under one operation that is dedicated to
// this host as the file-spec engine makes it. One step per sub-command, in the order given;
// each run of the helper is one operation, so a later run is a later operation.
//
//   host_stack_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
//   create-dg NAME L1,L2,...     LUN paths ("/vol/vol1/lun0") of SYSTEM; an empty NAME ("-")
//                                takes a generated one: "dg OBJECT-NAME SHORT-NAME"
//   name NAME BASE               the name choice ("-": none given): "name NAME"
//   create-hv DG HV              "hv OBJECT-NAME"
//   luns DG                      "lun NAME" per LUN under the group
//   info DG                      "info SHORT OBJECT TYPE SIZE SHARED", "hv NAME", "device NAME"
//   parents DG                   "parent LUN-DEVICE FILE-SPEC" per LUN device of the group
//   delete-hv DG HV | disconnect-hv DG HV | delete-dg DG
//   off DG                       deactivate, deport: "state N"
//   on DG L1,L2,...              acquire, link from the LUNs, import, mark existing, activate:
//                                "state N exists yes|no"
//   badname NAME                 "status N" and the reports of a soft pointer for NAME
//   conflict                     "conflict STATUS must yes|no exists yes|no" (no id known)
//   host                         "host NAME" and "hbaport null status N"
//
// CMDTYPE is the operation's command type (default 9, storage create; 7 is a restore). The
// first failing command prints "error STATUS MESSAGE-NUMBER TEXT" per report and the helper
// exits 1 (2: usage, 3: the start-up failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
#include "sbl/core/hostlocks.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_startup.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/Host.h"
#include "sbl/host/HostHbaPort.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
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

// The LUN devices of the paths, probed as discovery leaves them (paths and cookies).
int lunDevices(Run& r, const std::string& paths, std::list<SoftPointer*>& devices) {
    for (const std::string& path : split(paths))
        devices.push_back(new SoftPointer("MetaDevice", r.system + ":" + path, r.system));
    std::list<SoftPointer*> found;
    int status = MetaDevice::getPhysicalDeviceSoftPtrList(r.op, devices, found);
    SoftPointer::clearList(found);
    return status;
}

// Soft pointers of the LUNs themselves.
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

int linked(DiskGroup* dg) {
    int status = dg->translate();
    return status != 0 ? status : dg->linkMetaDevices();
}

int hostVolume(Run& r, DiskGroup* dg, const std::string& hv, SoftPointer*& sp) {
    return HostVolume::makeCname(r.op, dg->m_vmType, dg->m_dgName, hv, sp);
}

int chooseName(Run& r, std::string& name, const std::string& base) {
    VmAssistant* vm = nullptr;
    int status = r.op->getVmAssistant(vm);
    if (status != 0) return status;
    std::list<std::string> reservedDg, reservedHv;
    return DiskGroup::checkAndGenerateName(reservedDg, reservedHv, r.op, name, vm, base, -1);
}

int createGroup(Run& r, const Args& a) {
    std::string name = a[0] == "-" ? "" : a[0];
    int status = 0;
    if (name.empty()) status = chooseName(r, name, "acct");
    std::list<SoftPointer*> devices;
    if (status == 0) status = lunDevices(r, a[1], devices);
    SoftPointer* dgSp = nullptr;
    if (status == 0)
        status = DiskGroup::createDiskGroup(name, devices, dgSp, "", false, false, false, r.op);
    if (status == 0) printf("dg %s %s\n", dgSp->getName().c_str(), name.c_str());
    delete dgSp;
    SoftPointer::clearList(devices);
    return status;
}

int info(Run& r, const Args& a) {
    return onGroup(r, a[0], [](DiskGroup* dg) {
        KVCommon__KVDiskGroup record;
        int status = dg->get_KVDiskGroup_Info(&record);
        if (status != 0) return status;
        printf("info %s %s %s %u %s\n", record.Name, record.ObjectName, record.VolumeManagerType,
               static_cast<unsigned>(record.Size), record.Shared ? "shared" : "dedicated");
        for (auto* list : {record.HostVolumes, record.Devices}) {
            if (list == nullptr) continue;
            for (KVCommon__KVStorageResource* res : list->KVStorageResource) {
                printf("%s %s\n", res->ResourceType == 5 ? "hv" : "device", res->ResourceName);
                free(res->ResourceName);
                delete res;
            }
            delete list;
        }
        for (char* text : {record.Name, record.ObjectName, record.VolumeManagerType}) free(text);
        return 0;
    });
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"create-dg", {2, createGroup}},
        {"name",
         {2,
          [](Run& r, const Args& a) {
              std::string name = a[0] == "-" ? "" : a[0];
              int status = chooseName(r, name, a[1]);
              if (status == 0) printf("name %s\n", name.c_str());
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
        {"luns",
         {1,
          [](Run& r, const Args& a) {
              return onGroup(r, a[0], [](DiskGroup* dg) {
                  // As the file-spec engine does: translated, its LUN devices linked.
                  int status = linked(dg);
                  std::list<SoftPointer*> luns;
                  if (status == 0) status = FileSpec::getVizizSoftPtrs(dg, luns);
                  for (const SoftPointer* sp : luns) printf("lun %s\n", sp->getName().c_str());
                  return status;
              });
          }}},
        {"info", {1, info}},
        {"parents",
         {1,
          [](Run& r, const Args& a) {
              return onGroup(r, a[0], [&](DiskGroup* dg) {
                  int status = linked(dg);
                  std::list<SoftPointer*> mds;
                  if (status == 0) status = dg->getMetaDeviceSoftPtrs(mds);
                  for (const SoftPointer* sp : mds) {
                      MetaDevice* md = MetaDevice::acquire(r.op, status, *sp);
                      if (md == nullptr) break;
                      const SoftPointer* parent = md->getParentFileSpecSoftPtr();
                      printf("parent %s %s\n", md->getObjectName(),
                             parent ? parent->getName().c_str() : "-");
                      MetaDevice::release(md);
                  }
                  return status;
              });
          }}},
        {"delete-hv",
         {2,
          [](Run& r, const Args& a) {
              return onGroup(r, a[0], [&](DiskGroup* dg) {
                  SoftPointer* hv = nullptr;
                  int status = hostVolume(r, dg, a[1], hv);
                  if (status == 0) status = dg->deleteHostVolume(*hv);
                  delete hv;
                  return status;
              });
          }}},
        {"disconnect-hv",
         {2,
          [](Run& r, const Args& a) {
              return onGroup(r, a[0], [&](DiskGroup* dg) {
                  SoftPointer* sp = nullptr;
                  int status = hostVolume(r, dg, a[1], sp);
                  HostVolume* hv = status == 0 ? HostVolume::acquire(r.op, status, *sp) : nullptr;
                  delete sp;
                  if (hv == nullptr) return status != 0 ? status : 1;
                  status = hv->disconnect();
                  HostVolume::release(hv);
                  return status;
              });
          }}},
        {"delete-dg",
         {1,
          [](Run& r, const Args& a) {
              // As storage delete finds it: translated and linked, held by nobody else.
              int status = onGroup(r, a[0], linked);
              SoftPointer* sp = nullptr;
              if (status == 0) status = DiskGroup::makeSoftPointer(r.op, "", a[0], sp);
              if (status == 0) status = DiskGroup::deleteDiskGroup(*sp, r.op);
              delete sp;
              return status;
          }}},
        {"off",
         {1,
          [](Run& r, const Args& a) {
              return onGroup(r, a[0], [](DiskGroup* dg) {
                  // As the file-spec engine hands it over: translated (its host volumes known).
                  int status = dg->translate();
                  if (status == 0) status = dg->deactivate();
                  if (status == 0) status = dg->deport();
                  printf("state %d\n", dg->getState());
                  return status;
              });
          }}},
        {"on",
         {2,
          [](Run& r, const Args& a) {
              return onGroup(r, a[0], [&](DiskGroup* dg) {
                  std::list<SoftPointer*> luns;
                  int status = lunObjects(r, a[1], luns);
                  if (status == 0) status = dg->probeAllAndLinkMdsPds(luns);
                  SoftPointer::clearList(luns);
                  if (status == 0) status = dg->import();
                  if (status == 0) {
                      dg->setExists(true);
                      dg->m_translated = false;
                      status = dg->activate();
                  }
                  printf("state %d exists %s\n", dg->getState(), dg->exists() ? "yes" : "no");
                  return status;
              });
          }}},
        {"badname",
         {1,
          [](Run& r, const Args& a) {
              SoftPointer* sp = nullptr;
              int status = DiskGroup::makeSoftPointer(r.op, "", a[0], sp);
              delete sp;
              printf("status %d\n", status);
              printReports(*r.op, status);
              r.op->clearErrorReports();
              return 0;
          }}},
        {"conflict",
         {0,
          [](Run& r, const Args&) {
              bool must = false, exists = false;
              int status = DiskGroup::canAvoidDgIdConflict(r.op, "solarissvm", "", false, must,
                                                           exists, true);
              printf("conflict %d must %s exists %s\n", status, must ? "yes" : "no",
                     exists ? "yes" : "no");
              return status;
          }}},
        {"host",
         {0,
          [](Run& r, const Args&) {
              Host* host = Host::getLocalHost();
              if (host == nullptr) return static_cast<int>(CRBL_ERROR_NOT_FOUND);
              printf("host %s\n", host->getObjectName());
              Host::release(host);
              int status = 0;
              HostHbaPort* port = HostHbaPort::acquire(r.op, status, "c3", "");
              printf("hbaport %s status %d\n", port ? "made" : "null", status);
              r.op->clearErrorReports();
              return 0;
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<Operation, Run>("host_stack_helper", argc, argv,
                                                             commands(), STORAGE_CREATE);
}
