// Test helper run inside a simulated host: the snapshot objects and snapshot groups as the
// snapshot commands drive them. It starts as the daemon does, resolves the filespecs of its
// steps as the filespec engine does, and then builds the command's snapshots (one short name,
// one filespec device list for all of them), groups them, creates them, and removes, renames,
// clones and shows snapshots, printing each step's status, what it found and its reports. One
// step per sub-command, in the order given, all under one operation.
//
//   snapshot_objects_helper SYSTEM[@CMDTYPE] COMMAND [ARG...] [COMMAND [ARG...]]...
//
// Record steps (before "init"):
//   el KIND NAMES        the comma-separated names of an element list: dg fs hvol lun snap
//   opt NAME VALUE       a flag of the command record: force noprompt verbose nofilerfence
//                        unrelated
// Steps (each prints what it found, then "NAME STATUS", then its reports and warnings):
//   init                 the engine's set-up: "spec NAME" per filespec, "lun NAME" per LUN
//   snaps SHORT          the command's snapshots named SHORT, one per storage volume its file
//                        specs and LUNs lie on: "snap NAME", then "ffile SNAP NAME" per linked
//                        storage file and "fsdev SNAP NAME" per filespec of its device list
//   group MODE           the groups: MODE "all" one group of every snapshot, "unrelated" the
//                        grouping of the -unrelated option: "sg STATE SNAP,SNAP..." per group
//   create PRINT         every group created (PRINT 1: as snapshot create, 0: as the fallback
//                        snapshots); "out TEXT" what the command printed, then "sg STATE ..."
//   remove SNAP          SNAP ("SYSTEM:/vol/VOLUME:SHORT") removed from its volume
//   rename SNAP NEW      SNAP renamed to the short name NEW
//   clone SNAP NEW       the command's snapshot SNAP (from "snaps") copied onto the short name
//                        NEW of its volume: "clone NAME", "ffile ..." and "fsdev ..." of it
//   show SNAP,SNAP...    Snapshot::show of each, as snapshot show does: "out TEXT"
//   showws SNAP,SNAP...  the same with web-service records: "record SHORT SYSTEM VOLUME
//                        RESOURCES MESSAGE" per record (RESOURCES "TYPE:NAME,..." or "-")
//
// Reports print as "report CODE SEVERITY MSGNO TEXT", warnings as "warning CODE MSGNO TEXT";
// texts escaped. Each step ends with the reports cleared. Exit status 0 (1 after a record step
// that cannot be done, 2: usage, 3: the start-up failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotGroup.h"
#include "soap/soapH.h"
#include "tests/e2e/filespec_steps.h"
#include "tests/e2e/helper_startup.h"
#include "tests/e2e/helper_steps.h"

namespace {

using e2ehelper::Args;
using e2ehelper::escaped;
using e2ehelper::splitCommas;

// The command object with what the steps build: the command's snapshots (acquired until the
// end of the run) and its groups.
class SnapObjectsOperation : public e2ehelper::RootFileSpecOperation {
  public:
    explicit SnapObjectsOperation(int type) : RootFileSpecOperation(type) {}
    int deinit() {
        dropGroups();
        dropSnapshots();
        return RootFileSpecOperation::deinit();
    }
    void dropGroups() { groups.clear(); }
    void dropSnapshots() {
        for (Snapshot* snapshot : snapshots) Snapshot::release(snapshot);
        snapshots.clear();
        SoftPointer::clearList(snapshotSps);
        fileSpecDevSps.clear();
        SoftPointer::clearList(ffileSps);
    }

    std::list<Snapshot*> snapshots;
    std::list<SoftPointer*> snapshotSps;
    // The filespec device list every snapshot of the command gets, and the union of the
    // snapshots' storage files (owned copies).
    SoftPointerList fileSpecDevSps;
    std::list<SoftPointer*> ffileSps;
    HeldList<SnapshotGroup, DeleteObject<SnapshotGroup>> groups;
};

using Run = e2ehelper::StepRun<SnapObjectsOperation>;
using Command = e2ehelper::StepCommand<Run>;

// What the step found prints before its "NAME STATUS" line, its reports after it.
int step(Run& r, const char* name, const std::function<int()>& body) {
    return e2ehelper::runEngineStep(*r.op, name, body, nullptr, nullptr, true);
}

const char* t(const char* text) {
    return text != nullptr ? (*text != '\0' ? text : "''") : "-";
}

void printSnapshot(Snapshot* snapshot) {
    const std::string name = snapshot->getObjectName();
    printf("snap %s\n", name.c_str());
    for (const SoftPointer* sp : snapshot->getFfileSoftPtrList())
        printf("ffile %s %s\n", name.c_str(), sp->getName().c_str());
    for (const SoftPointer* sp : snapshot->getFileSpecDevSoftPtrList())
        printf("fsdev %s %s\n", name.c_str(), sp->getName().c_str());
}

void printGroups(const std::list<SnapshotGroup*>& groups) {
    for (SnapshotGroup* group : groups) {
        std::list<SoftPointer*> sps = group->getSnapshotSps();
        std::string names;
        for (const SoftPointer* sp : sps) names += (names.empty() ? "" : ",") + sp->getName();
        SoftPointer::clearList(sps);
        printf("sg %s %s\n", SnapshotGroup::getStateName(group->getState()),
               names.empty() ? "-" : names.c_str());
    }
}

// Appends a copy of sp unless the list holds one of the same class and object name.
void appendOnce(std::list<SoftPointer*>& list, const SoftPointer& sp) {
    for (const SoftPointer* have : list)
        if (have->getClassName() == sp.getClassName() && have->getName() == sp.getName()) return;
    list.push_back(new SoftPointer(sp));
}

// As snapshot create: the filespecs translated to their storage files, one snapshot per
// storage volume (the named LUNs' volumes among them), each linked to its storage files; every
// snapshot's filespecs gathered into one device list, which each snapshot then gets.
int makeSnapshots(Run& r, const std::string& shortName) {
    SnapObjectsOperation& op = *r.op;
    op.dropGroups();
    op.dropSnapshots();
    std::list<SoftPointer*> ffiles, vols;
    SoftPointerList metaDevs;
    int status = 0;
    if (!op.m_fileSpecList.empty())
        status = op.translateAll(op.m_fileSpecList, metaDevs, ffiles, vols);
    metaDevs.clear();
    if (status != 0) return status;
    for (const SoftPointer* sp : ffiles) appendOnce(op.ffileSps, *sp);
    for (const SoftPointer* sp : op.m_vizizSoftPointerList) appendOnce(op.ffileSps, *sp);
    vols.clear();
    status = op.getFilerVolSpsFromFfileSps(op.ffileSps, vols);
    if (status != 0) return status;
    for (const SoftPointer* vol : vols) {
        SoftPointer* snapSp = nullptr;
        status = Snapshot::makeCname(&op, vol->getName(), "", shortName, snapSp);
        if (status != 0) return status;
        Snapshot* snapshot = Snapshot::acquire(&op, status, *snapSp);
        if (snapshot == nullptr) {
            delete snapSp;
            return status != 0 ? status : 6;
        }
        op.snapshots.push_back(snapshot);
        op.snapshotSps.push_back(snapSp);
        status = snapshot->linkFfiles(op.ffileSps);
        if (status == 0)
            status = snapshot->createFilespecDevList(op.m_fileSpecList, op.fileSpecDevSps);
        if (status != 0) return status;
    }
    for (Snapshot* snapshot : op.snapshots) {
        status = snapshot->setFilespecDevList(op.fileSpecDevSps);
        if (status != 0) return status;
    }
    for (Snapshot* snapshot : op.snapshots) printSnapshot(snapshot);
    return 0;
}

int makeGroups(Run& r, const std::string& mode) {
    SnapObjectsOperation& op = *r.op;
    op.dropGroups();
    if (mode == "all") {
        op.groups.push_back(new SnapshotGroup(op.snapshotSps));
        return 0;
    }
    if (mode != "unrelated") return 2;
    return SnapshotGroup::makeSgList(&op, op.fileSpecDevSps, op.ffileSps, op.snapshotSps,
                                     op.groups);
}

// The snapshot by its object name, acquired; null (status set) when it cannot be.
Snapshot* snapshotNamed(Run& r, const std::string& name, int& status) {
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        status = 10;
        return nullptr;
    }
    SoftPointer* sp = nullptr;
    status = Snapshot::makeCname(r.op, name.substr(0, colon), "", name.substr(colon + 1), sp);
    if (status != 0) return nullptr;
    Snapshot* snapshot = Snapshot::acquire(r.op, status, *sp);
    delete sp;
    if (snapshot == nullptr && status == 0) status = 6;
    return snapshot;
}

// Snapshot show over the comma-separated snapshot names, the first flag true until a call
// succeeds; with records (made on the heap: there is no web-service request here), the records
// printed and freed.
int showAll(Run& r, const std::string& names, bool webService) {
    std::vector<KVCommon__KVStorageSnapshot*> records;
    bool first = true;
    int status = 0;
    for (const std::string& name : splitCommas(names)) {
        Snapshot* snapshot = snapshotNamed(r, name, status);
        if (snapshot == nullptr) break;
        status = snapshot->show(stdout, first, records, webService);
        Snapshot::release(snapshot);
        if (status != 0) break;
        first = false;
    }
    for (KVCommon__KVStorageSnapshot* rec : records) {
        const KVCommon__SnapshotLocator* loc = rec->SnapshotLocator;
        std::string resources;
        if (rec->StorageResources != nullptr)
            for (const KVCommon__KVStorageResource* res : rec->StorageResources->KVStorageResource)
                resources += (resources.empty() ? "" : ",") + std::to_string(res->ResourceType) +
                             ":" + t(res->ResourceName);
        printf("record %s %s %s %s %s\n", loc ? t(loc->SnapshotName) : "-",
               loc ? t(loc->StorageSystemName) : "-", loc ? t(loc->StorageVolumeName) : "-",
               resources.empty() ? "-" : resources.c_str(),
               rec->Message != nullptr ? escaped(t(rec->Message->text)).c_str() : "-");
        Snapshot::freeShowRecord(rec);
    }
    return status;
}

int setFlag(command_info* rec, const std::string& name, const std::string& value) {
    static const std::map<std::string, int32_t command_info::*> flags = {
        {"force", &command_info::force},
        {"noprompt", &command_info::noprompt},
        {"verbose", &command_info::verbose},
        {"nofilerfence", &command_info::nofilerfence},
        {"unrelated", &command_info::unrelated}};
    auto f = flags.find(name);
    if (f == flags.end()) {
        fprintf(stderr, "unknown option %s\n", name.c_str());
        return 1;
    }
    rec->*(f->second) = atoi(value.c_str());
    return 0;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, int> kinds = {{"dg", CMD_ELEMENT_DG},
                                                     {"fs", CMD_ELEMENT_FS},
                                                     {"hvol", CMD_ELEMENT_HVOL},
                                                     {"lun", CMD_ELEMENT_LUN},
                                                     {"snap", CMD_ELEMENT_SNAPNAME}};
    static const std::map<std::string, Command> table = {
        {"el",
         {2,
          [](Run& r, const Args& a) {
              return e2ehelper::setRecordElement(r.op->record, kinds, a[0], a[1]);
          }}},
        {"opt", {2, [](Run& r, const Args& a) { return setFlag(r.op->record, a[0], a[1]); }}},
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
        {"snaps",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "snaps", [&] { return makeSnapshots(r, a[0]); });
          }}},
        {"group",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "group", [&] {
                  int status = makeGroups(r, a[0]);
                  printGroups(r.op->groups);
                  return status;
              });
          }}},
        {"create",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "create", [&] {
                  int status = SnapshotGroup::createSnapshots(r.op, r.op->groups, a[0] == "1");
                  printGroups(r.op->groups);
                  return status;
              });
          }}},
        {"remove",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "remove", [&] {
                  int status = 0;
                  Snapshot* snapshot = snapshotNamed(r, a[0], status);
                  if (snapshot == nullptr) return status;
                  status = snapshot->remove();
                  Snapshot::release(snapshot);
                  return status;
              });
          }}},
        {"rename",
         {2,
          [](Run& r, const Args& a) {
              return step(r, "rename", [&] {
                  int status = 0;
                  Snapshot* snapshot = snapshotNamed(r, a[0], status);
                  if (snapshot == nullptr) return status;
                  status = snapshot->rename(r.op, a[1]);
                  Snapshot::release(snapshot);
                  return status;
              });
          }}},
        {"clone",
         {2,
          [](Run& r, const Args& a) {
              return step(r, "clone", [&] {
                  Snapshot* from = nullptr;
                  for (Snapshot* s : r.op->snapshots)
                      if (a[0] == s->getObjectName()) from = s;
                  if (from == nullptr) return 6;
                  const size_t colon = a[0].rfind(':');
                  SoftPointer* sp = nullptr;
                  int status = Snapshot::makeCname(r.op, a[0].substr(0, colon), "", a[1], sp);
                  if (status != 0) return status;
                  Snapshot* clone = from->clone(*sp, status);
                  delete sp;
                  if (clone == nullptr) return status != 0 ? status : 6;
                  printf("clone %s\n", clone->getObjectName());
                  printSnapshot(clone);
                  Snapshot::release(clone);
                  return 0;
              });
          }}},
        {"show",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "show", [&] { return showAll(r, a[0], false); });
          }}},
        {"showws",
         {1,
          [](Run& r, const Args& a) {
              return step(r, "showws", [&] { return showAll(r, a[0], true); });
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return e2ehelper::runStepsInOneOperation<SnapObjectsOperation, Run>(
        "snapshot_objects_helper", argc, argv, commands(), SNAP_CREATE);
}
