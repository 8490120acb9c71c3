// Test helper run inside a simulated host: the host's disk paths and the LUN devices behind
// them, after the daemon's start-up (the interpreter, the assistants' initialisation and the
// storage-stack selection), under one operation that is dedicated to this host as the file-spec
// engine makes it. One step per sub-command, in the order given.
//
//   host_devices_helper SYSTEM COMMAND [ARG...] [COMMAND [ARG...]]...
//
//   scaleable 0|1         probe in the calling thread / in parallel threads
//   nocache               the next discovery asks every device afresh
//   discover P1,P2,...    "md NAME cookie COOKIE lun LUN linked yes|no paths P,..." per device,
//                         then "failed P" per failed path and "reports N"
//   lookup MD1,MD2,...    the paths of the LUN devices ("path P" each)
//   translate P           "status N" and the reports of the translation of one path
//   host                  "host NAME twice-same yes|no"
//   hbaport NAME          "hbaport null status N"
//
// SYSTEM names the storage system the LUN devices are on (by its name in the LUN names). The
// first failing command prints "error STATUS MESSAGE-NUMBER TEXT" per report and the helper
// exits 1 (2: usage, 3: the start-up failed).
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
#include "sbl/core/hostlocks.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_startup.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/host/Host.h"
#include "sbl/host/HostHbaPort.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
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

std::string joined(const std::list<SoftPointer*>& list) {
    std::string text;
    for (const SoftPointer* sp : list) text += (text.empty() ? "" : ",") + sp->getName();
    return text;
}

int discover(Run& r, const Args& a) {
    std::list<SoftPointer*> paths, found, failed;
    int status = PhysicalDevice::makeCnameList(r.op, split(a[0]), paths);
    if (status == 0) status = PhysicalDevice::discoverMetaDevices(r.op, paths, found, failed);
    for (const SoftPointer* sp : found) {
        MetaDevice* md = MetaDevice::acquire(r.op, status, *sp);
        if (md == nullptr) break;
        std::string cookie = "-";
        md->getMpluCookie(cookie);
        std::list<SoftPointer*> own;
        md->getPhysicalDeviceSoftPtrs(own);
        std::string lunName = md->getVizizSoftPtr() ? md->getVizizSoftPtr()->getName() : "-";
        bool linked = false;
        if (md->getVizizSoftPtr() != nullptr) {
            Viziz* lun = Viziz::acquire(r.op, status, *md->getVizizSoftPtr());
            if (lun != nullptr) {
                linked = lun->m_metaDeviceSoftPtr != nullptr &&
                         lun->m_metaDeviceSoftPtr->getName() == md->getObjectName();
                Viziz::release(lun);
            }
        }
        printf("md %s cookie %s lun %s linked %s paths %s\n", md->getObjectName(), cookie.c_str(),
               lunName.c_str(), linked ? "yes" : "no", joined(own).c_str());
        MetaDevice::release(md);
    }
    for (const SoftPointer* sp : failed) printf("failed %s\n", sp->getName().c_str());
    printf("reports %zu\n", r.op->getErrorReports().size());
    for (auto* l : {&paths, &found, &failed}) SoftPointer::clearList(*l);
    return status;
}

int lookup(Run& r, const Args& a) {
    std::list<SoftPointer*> devices, out;
    for (const std::string& name : split(a[0]))
        devices.push_back(new SoftPointer("MetaDevice", name, r.system));
    int status = MetaDevice::getPhysicalDeviceSoftPtrList(r.op, devices, out);
    for (const SoftPointer* sp : out) printf("path %s\n", sp->getName().c_str());
    SoftPointer::clearList(devices);
    SoftPointer::clearList(out);
    return status;
}

int translate(Run& r, const Args& a) {
    SoftPointer* sp = nullptr;
    int status = PhysicalDevice::makeCname(r.op, a[0], sp);
    if (status != 0) return status;
    PhysicalDevice* dev = PhysicalDevice::acquire(r.op, status, *sp);
    delete sp;
    if (dev == nullptr) return status;
    status = dev->translate();
    PhysicalDevice::release(dev);
    printf("status %d\n", status);
    printReports(*r.op, status);
    r.op->clearErrorReports();
    return 0;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"scaleable",
         {1,
          [](Run&, const Args& a) {
              g_enableSlsScaleable = atoi(a[0].c_str());
              return 0;
          }}},
        {"nocache",
         {0,
          [](Run&, const Args&) {
              ScsiDevice::disableScsiCache();
              return 0;
          }}},
        {"discover", {1, discover}},
        {"lookup", {1, lookup}},
        {"translate", {1, translate}},
        {"host",
         {0,
          [](Run&, const Args&) {
              Host* first = Host::getLocalHost();
              Host* second = Host::getLocalHost();
              if (first == nullptr) return static_cast<int>(CRBL_ERROR_NOT_FOUND);
              printf("host %s twice-same %s\n", first->getObjectName(),
                     first == second ? "yes" : "no");
              Host::release(second);
              Host::release(first);
              return 0;
          }}},
        {"hbaport",
         {1,
          [](Run& r, const Args& a) {
              int status = 0;
              HostHbaPort* port = HostHbaPort::acquire(r.op, status, a[0], "");
              printf("hbaport %s status %d\n", port ? "made" : "null", status);
              r.op->clearErrorReports();
              return 0;
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::pair<const Command*, Args>> steps;
    if (!e2ehelper::parseSteps("host_devices_helper", argc, argv, commands(), steps)) return 2;

    if (e2ehelper::startLikeTheDaemon(argc, argv) != 0) return 3;

    int exitCode = 0;
    {
        Operation op(STORAGE_SHOW);
        op.setDeviceType(0);  // dedicated to this host
        int status = FilerQuillon::startup(&op);
        if (status != 0) {
            printReports(op, status);
            exitCode = 3;
        } else {
            Run run{&op, argv[1]};
            for (const auto& [command, args] : steps) {
                status = command->run(run, args);
                if (status != 0) {
                    printReports(op, status);
                    exitCode = 1;
                    break;
                }
            }
        }
        op.deinit();
    }
    SblDataBank::removeAll();
    FilerQuillon::shutdown();
    destroyLocksForParallelOps();
    return exitCode;
}
