// The restore to new paths without a storage system: the parameter checks over a snapshot view
// of the test's own (which file systems were NFS, which LUNs lie under a stack), the request a
// unit's loopback connect sends, and how the command collects its units' outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/core/QtreeSnapBackupRecord.h"
#include "sbl/core/command_info.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// The members of the test's dataset.
const std::list<std::string> kMembers = {
    "[FS]/mnt/db[/FS][HV]hv1[/HV][HV]hv2[/HV][DG]dg1[/DG][VOL]sys1:/vol/vol1[/VOL][LUN]lun1[/LUN]"
    "[VM_TYPE]lvm[/VM_TYPE]",
    "",
    "[FS]/mnt/raw[/FS][HV][/HV][DG]dg2[/DG][VOL]sys1:/vol/vol2[/VOL][LUN]lun2[/LUN]",
    "[FS]/mnt/nfs[/FS][HV][/HV][VOL]sys1:/vol/vol3/nfs[/VOL][LUN][/LUN]",
    "[FS]/mnt/nfs2[/FS][HV][/HV][VOL]sys1:/vol/vol3/nfs2[/VOL][LUN][/LUN]",
    "[VOL]sys1:/vol/vol2[/VOL][LUN]lunX[/LUN]",
};

// Stands in for the opened snapshot by answering from fixed rules that fit kMembers: mount points
// starting with /mnt/nfs are NFS, and /mnt/db, dg1, /mnt/raw and dg2 each lie on one LUN. A new
// member on LUNs needs its entries in the stack map too, otherwise its lookup ends in
// CRBL_ERROR_NOT_FOUND.
class FakeView : public NewPathSnapshotView {
  public:
    int isNfsFileSystem(const std::string& mountPoint, bool& nfs) override {
        // Eight characters are compared, the length of "/mnt/nfs", so /mnt/nfs2 counts as NFS as
        // well and /mnt/db does not.
        nfs = mountPoint.compare(0, 8, "/mnt/nfs") == 0;
        return 0;
    }
    int lunsOfStack(const std::string& name, const std::string& typeName,
                    std::list<std::string>& luns) override {
        // The key is the type name, a space and the access point's name, as in "DiskGroup dg1".
        // The file system and the disk group of one stack return the same LUN, which lets the
        // grouping cases see that they belong together.
        static const std::map<std::string, std::list<std::string>> stacks = {
            {"FileSystem /mnt/db", {"sys1:/vol/vol1/lun1"}},
            {"DiskGroup dg1", {"sys1:/vol/vol1/lun1"}},
            {"FileSystem /mnt/raw", {"sys1:/vol/vol2/lun2"}},
            {"DiskGroup dg2", {"sys1:/vol/vol2/lun2"}},
        };
        // There is no HostVolume or FilerVolume key. Asking for one returns the error and leaves
        // luns as the caller passed it.
        auto it = stacks.find(typeName + " " + name);
        if (it == stacks.end()) return CRBL_ERROR_NOT_FOUND;
        luns = it->second;
        return 0;
    }
};

// Replaces the steps that would reach a server or the host with canned answers, and keeps what it
// was asked so that the tests can compare it. The counters and lists are never reset, so a test
// that checks them needs a new object for each case.
class NewPathOp : public DatasetOperation {
  public:
    NewPathOp() : DatasetOperation(KVAPI_DATASET_RESTORE_NEW_PATH) {}
    // The reports are dropped with the object. The last test uses a plain DatasetOperation and
    // therefore clears them by hand.
    ~NewPathOp() override { clearErrorReports(); }
    // The reports come as text in the form "number:text", for example "2583:Snapshot name not
    // specified.", which is what the expected strings are written against.
    std::string reports() { return optest::messages(getErrorReports()); }
    std::string getDatasetName() override { return "ds1"; }
    using DatasetOperation::connectNewPathUnits;

    // The backup of the connect cases: vol2's data outside qtrees went to sys2:/vol/bk/q1.
    int backupsStatus = 0;
    // The list is emptied before the status is looked at, so a failing read also leaves no
    // records. The vol1 record stands first on purpose of order: a lookup for vol2 that simply
    // took the first record would end at q0 instead of q1.
    int getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& records) override {
        records.clear();
        if (backupsStatus != 0) return backupsStatus;
        records.push_back({false, "sys1:/vol/vol1/-", "s1", "sys2:/vol/bk/q0", "b1"});
        records.push_back({false, "sys1:/vol/vol2/-", "s1", "sys2:/vol/bk/q1", "b1"});
        return 0;
    }
    bool replica = false;
    // The volume name is ignored. The answer is the replica flag, which the connect cases set
    // before the call and which decides their expected LUN-clone choice.
    int newPathVolumeIsReplica(const std::string&, bool& destination) override {
        destination = replica;
        return 0;
    }

    std::vector<std::string> snapshotsOpened;
    int hostChecks = 0;
    int hostLunCount = 0;
    // Keeps the name of each snapshot opened, so that a test can tell the primary snapshot from
    // the backup's copy. The view handed out is the same kind whatever the name.
    int openNewPathSnapshot(const std::string& snapName, const std::string&,
                            std::shared_ptr<NewPathSnapshotView>& view) override {
        snapshotsOpened.push_back(snapName);
        view = std::make_shared<FakeView>();
        return 0;
    }
    // The call is counted apart from the LUN count because a hostLunCount of 0 alone could mean
    // either no call or a call with no LUNs.
    int checkHostForNewPathLuns(const std::list<std::string>&, int lunCount) override {
        ++hostChecks;
        hostLunCount = lunCount;
        return 0;
    }

    // The loopback connect: answers by the unit's first source name.
    std::mutex seenMutex;
    std::vector<std::string> endpoints;
    std::vector<std::string> requests;
    // Turns the request into one line of text, stores it with the endpoint, and then plays one of
    // three outcomes: a transport error, a refusal in the answer's message, or success for each
    // mapping. Parallel units may run it at the same time on one object, so everything but the two
    // shared lists is local.
    int callNewPathConnect(struct soap* soap, const std::string& endpoint,
                           _KVXCLI__KVXInternalKVSnapshotConnect* request,
                           _KVSnapshotV11__KVSnapshotConnectResponse& answer) override {
        const KVXCLI__KVXInternalSnapshotConnectParams* p = request->SnapshotConnectParams;
        std::string line;
        // The locator is read with at(), so a request without one throws here instead of reading
        // past the list.
        const KVCommon__SnapshotLocator* l = p->SnapshotToConnect->SnapshotLocator.at(0);
        line += std::string(l->StorageSystemName) + " " + l->StorageVolumeName + " " +
                l->SnapshotName + " |";
        std::string first;
        for (const KVCommonV11__StorageResourceMapping* m :
             p->StorageResourceMappings->StorageResourceMapping) {
            // A file system mapping reads "6:/mnt/db>/mnt/db_new". The "(shared)" mark depends on
            // the Shared pointer being set and not on its value.
            line += " " + std::to_string(m->SourceResource->ResourceType) + ":" +
                    m->SourceResource->ResourceName + ">" + m->DestinationResource->ResourceName +
                    (m->Shared != nullptr ? "(shared)" : "");
            // The first source name selects the outcome below, so a test steers a unit just by
            // naming its first access point /mnt/transport or /mnt/refused.
            if (first.empty()) first = m->SourceResource->ResourceName;
        }
        // autorename and CloneLevel are read directly and must be set by the sender. The optional
        // fields print "-" when absent, so "id 0" means a backup id of zero was sent and "id -"
        // means none was. The user and password come from the context of the call, which shows
        // whether the requester's credentials were carried over to it.
        line += " | rename " + std::to_string(*p->autorename) + " clone " +
                std::to_string(*p->CloneLevel) + " dataset " + std::to_string(p->Dataset) +
                " base " + (p->BaseNames ? std::to_string(*p->BaseNames) : "-") + " name " +
                p->DatasetName + " version " +
                (p->BackupVersion ? std::to_string(*p->BackupVersion) : "-") + " id " +
                (p->BackupId ? std::to_string(*p->BackupId) : "-") + " system " +
                (p->StorageSystemName ? p->StorageSystemName : "-") + " volume " +
                (p->StorageVolumeName ? p->StorageVolumeName : "-") + " user " + soap->userid +
                ":" + soap->passwd;
        {
            // The line is already complete, so the lock covers only the two insertions. Both
            // happen under one lock, which keeps endpoints[i] and requests[i] belonging to the
            // same call.
            std::lock_guard<std::mutex> hold(seenMutex);
            endpoints.push_back(endpoint);
            requests.push_back(line);
        }
        // The assignment is also the return value: the context holds the error as a real failed
        // call would leave it, and the answer gets no message at all.
        if (first == "/mnt/transport") return soap->error = SOAP_EOF;
        answer.Message = soap_new_KVCommon__KVMessage(soap);
        // A refusal is a successful call. The transport reports SOAP_OK and the failure is found
        // only in the message's return code, so the operation has to check both.
        if (first == "/mnt/refused") {
            answer.Message->returnCode = 7;
            answer.Message->text = soap_strdup(soap, "refused by the connect");
            return SOAP_OK;
        }
        // Success echoes each requested mapping. The resource objects are not copied: the answer
        // points into the request, so it may be used only as long as the request's memory exists.
        answer.ConnectedResources = soap_new_KVSnapshotV11__ArrayOfConnectedResource(soap);
        for (const KVCommonV11__StorageResourceMapping* m :
             p->StorageResourceMappings->StorageResourceMapping) {
            auto* c = soap_new_KVSnapshotV11__ConnectedResource(soap);
            c->StorageResourceMapping = soap_new_KVCommonV11__StorageResourceMapping(soap);
            c->StorageResourceMapping->SourceResource = m->SourceResource;
            c->StorageResourceMapping->DestinationResource = m->DestinationResource;
            answer.ConnectedResources->ConnectedResource.push_back(c);
        }
        return SOAP_OK;
    }
};

// A request built from lines: "SNAP sys vol snap [newsys newvol]" starts a parameter ("-" for
// an absent new system or volume), "MAP type source new [shared]" adds a mapping to it,
// "NOSNAP" a parameter without locator.
KVDatasetV11__ArrayOfRestoreNewPathParam* paramsOf(struct soap* soap,
                                                   const std::vector<std::string>& lines) {
    // All objects made here, strings included, are allocated from the given soap context and live
    // as long as its managed memory. The tests pass the job's context.
    auto* list = soap_new_KVDatasetV11__ArrayOfRestoreNewPathParam(soap);
    // Holds the parameter that MAP lines add to. It is null until the first SNAP or NOSNAP, so a
    // request list must not begin with MAP.
    KVDatasetV11__RestoreNewPathParam* param = nullptr;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "SNAP" || kind == "NOSNAP") {
            param = soap_new_KVDatasetV11__RestoreNewPathParam(soap);
            list->RestoreNewPathParam.push_back(param);
            // The parameter is already in the list at this point, so it reaches the operation with
            // its locator unset.
            if (kind == "NOSNAP") continue;
            std::string system, volume, snapshot, newSystem, newVolume;
            words >> system >> volume >> snapshot >> newSystem >> newVolume;
            param->SnapshotLocator = soap_new_KVCommon__SnapshotLocator(soap);
            param->SnapshotLocator->StorageSystemName = soap_strdup(soap, system.c_str());
            param->SnapshotLocator->StorageVolumeName = soap_strdup(soap, volume.c_str());
            param->SnapshotLocator->SnapshotName = soap_strdup(soap, snapshot.c_str());
            // Missing words leave their strings empty. "SNAP sys1 vol1 s1" thus makes no
            // destination at all, while "SNAP sys1 vol1 s1 sys1 -" makes one that has a system but
            // no volume.
            if (!newSystem.empty()) {
                param->DestinationStorage = soap_new_KVDatasetV11__DestinationStorage(soap);
                if (newSystem != "-")
                    param->DestinationStorage->StorageSystemName =
                        soap_strdup(soap, newSystem.c_str());
                if (newVolume != "-" && !newVolume.empty())
                    param->DestinationStorage->StorageVolumeName =
                        soap_strdup(soap, newVolume.c_str());
            }
            continue;
        }
        // Both types are numbers in the request. The fourth word is either "shared", "othertype"
        // or missing, so a mapping cannot be both.
        int type = 0, newType = 0;
        std::string source, target, shared;
        words >> type >> source >> target >> shared;
        newType = type;
        // Gives the destination a type that is sure to differ from the source's: 6 becomes 4, and
        // any other type becomes 6.
        if (shared == "othertype") newType = type == 6 ? 4 : 6;
        // The mapping list is made by the first MAP line. A SNAP that no MAP follows keeps a null
        // list, which is the request of the "parameter without mappings" case.
        if (param->StorageResourceMappings == nullptr)
            param->StorageResourceMappings =
                soap_new_KVCommonV11__ArrayOfStorageResourceMapping(soap);
        auto* m = soap_new_KVCommonV11__StorageResourceMapping(soap);
        m->SourceResource = soap_new_KVCommon__KVStorageResource(soap);
        m->SourceResource->ResourceType = type;
        m->SourceResource->ResourceName = soap_strdup(soap, source.c_str());
        m->DestinationResource = soap_new_KVCommon__KVStorageResource(soap);
        m->DestinationResource->ResourceType = newType;
        // The word "none" leaves the destination resource in place but without a name, so the
        // missing name is tested and not a missing resource.
        if (target != "none")
            m->DestinationResource->ResourceName = soap_strdup(soap, target.c_str());
        // Shared is an optional number held by pointer, so it needs memory of its own from the
        // context. Without the word it stays null, which is how an unshared mapping is sent.
        if (shared == "shared") {
            m->Shared = static_cast<int*>(soap_malloc(soap, sizeof(int)));
            *m->Shared = 1;
        }
        param->StorageResourceMappings->StorageResourceMapping.push_back(m);
    }
    return list;
}

std::string join(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& entry : list) text += (text.empty() ? "" : ",") + entry;
    return text;
}

// One line per record: snapshot | type:source>new ... | LUNs | destination LUNs | original
// system and volume | shared | VM type.
std::string describe(const std::vector<UniqueRestoreNewPathParam>& records) {
    // An empty field still prints its separators: a record with no original location shows " , "
    // between its bars, and one without VM type ends in "| ". The expected strings depend on these
    // blanks.
    std::string text;
    for (const UniqueRestoreNewPathParam& r : records) {
        text += r.remoteSnapName + " |";
        // The source names set the count, and types and destinations are read at the same index.
        // The three lists must therefore be equally long in each record passed here.
        for (size_t i = 0; i < r.srcAccessPointNames.size(); ++i)
            text += " " + r.accessPointTypes[i] + ":" + r.srcAccessPointNames[i] + ">" +
                    r.dstAccessPointNames[i];
        text += " | " + join(r.srcLongLunNames) + " | " + join(r.destShortLunNames) + " | " +
                r.originalSystemName + "," + r.originalSystemVol + " | " +
                (r.shared ? "shared" : "local") + " | " + r.vmType + "\n";
    }
    return text;
}

// The operation's reports begin with report (none when it is empty).
void expectFirstReport(NewPathOp& op, const char* report) {
    // Only the beginning is compared, so later reports and the rest of a long text do not matter.
    // The full text is printed when the comparison fails.
    const std::string reports = op.reports();
    EXPECT_EQ(reports.substr(0, strlen(report)), report) << reports;
    // An empty expectation would match any text above, since a prefix of length zero is always
    // equal. This second check is what makes "" mean that nothing was reported.
    if (*report == '\0') {
        EXPECT_EQ(reports, "");
    }
}

// Each case sends one request through the parameter check in restore mode and compares the status,
// the first report, the records and the host check. The records are compared on failure too,
// because the check leaves in the list what it had made before it stopped.
TEST(DatasetNewPathParams, GroupsAccessPointsAndRefusesCollidingNames) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* what;
        std::vector<std::string> request;
        int status;
        const char* report;   // the first report's number and text start, "" for none
        const char* records;  // describe() of the records made (on failure: those made before)
        int hostLuns;         // LUN count of the host check, -1 when it is not run
    };
    // Type 6 comes out as FileSystem, or FilerVolume on an NFS mount, 4 as DiskGroup, 5 as
    // HostVolume and 12 as Viziz. Access points on the same LUN share a record: /mnt/db and dg1
    // both lie on sys1:/vol/vol1/lun1. NFS file systems have no LUNs and get a record each. With a
    // new location sys2 vol7, the snapshot becomes sys2:/vol/vol7:s1 and sys1,vol1 moves to the
    // original fields; naming the same system again leaves those empty.
    const Case cases[] = {
        {"no parameters", {}, 0, "", "", -1},
        {"a file system on LUNs",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/db /mnt/db_new"},
         0,
         "",
         "sys1:/vol/vol1:s1 | FileSystem:/mnt/db>/mnt/db_new | sys1:/vol/vol1/lun1 |  | , | "
         "local | lvm\n",
         1},
        {"the file system and its disk group share a record",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/db /mnt/db_new", "MAP 4 dg1 ndg"},
         0,
         "",
         "sys1:/vol/vol1:s1 | FileSystem:/mnt/db>/mnt/db_new DiskGroup:dg1>ndg | "
         "sys1:/vol/vol1/lun1 |  | , | local | lvm\n",
         1},
        {"one stack with two shared settings",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/db /mnt/db_new shared", "MAP 4 dg1 ndg"},
         CRBL_ERROR_DATASET_OPERATION,
         "2816:Inconsistent shared parameter specified for FileSystem:/mnt/db and DiskGroup:dg1",
         "sys1:/vol/vol1:s1 | FileSystem:/mnt/db>/mnt/db_new | sys1:/vol/vol1/lun1 |  | , | "
         "shared | lvm\n",
         -1},
        {"one file system twice to one new mount point",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/db /mnt/db_new", "MAP 6 /mnt/db /mnt/db_new"},
         CRBL_ERROR_DATASET_OPERATION,
         "2599:Multiple new mount points specified /mnt/db_new",
         "sys1:/vol/vol1:s1 | FileSystem:/mnt/db>/mnt/db_new | sys1:/vol/vol1/lun1 |  | , | "
         "local | lvm\n",
         -1},
        {"one file system twice to two new mount points",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/db /mnt/a", "MAP 6 /mnt/db /mnt/b"},
         CRBL_ERROR_DATASET_OPERATION,
         "2815:Multiple instances of the same access point specified /mnt/db",
         "sys1:/vol/vol1:s1 | FileSystem:/mnt/db>/mnt/a | sys1:/vol/vol1/lun1 |  | , | local | "
         "lvm\n",
         -1},
        {"two host volumes into one new disk group",
         {"SNAP sys1 vol1 s1", "MAP 5 dg1/hv1 ndg/hv1", "MAP 5 dg1/hv2 ndg/hv2"},
         CRBL_ERROR_DATASET_OPERATION,
         "2601:Multiple new disk group name specified ndg/hv2",
         "sys1:/vol/vol1:s1 | HostVolume:dg1/hv1>ndg/hv1 | sys1:/vol/vol1/lun1 |  | , | local | "
         "lvm\n",
         -1},
        {"two NFS file systems, no LUNs and no host check",
         {"SNAP sys1 vol3 s1", "MAP 6 /mnt/nfs /mnt/n1", "MAP 6 /mnt/nfs2 /mnt/n2"},
         0,
         "",
         "sys1:/vol/vol3:s1 | FilerVolume:/mnt/nfs>/mnt/n1 |  |  | , | local | \n"
         "sys1:/vol/vol3:s1 | FilerVolume:/mnt/nfs2>/mnt/n2 |  |  | , | local | \n",
         -1},
        {"a LUN copy on the snapshot's volume, given long",
         {"SNAP sys1 vol2 s1", "MAP 12 sys1:/vol/vol2/lunX sys1:/vol/vol2/lunY"},
         0,
         "",
         "sys1:/vol/vol2:s1 | Viziz:lunX>sys1:/vol/vol2/lunY | sys1:/vol/vol2/lunX | lunY | , | "
         "local | \n",
         1},
        {"a LUN copy on another volume",
         {"SNAP sys1 vol2 s1", "MAP 12 sys1:/vol/vol2/lunX sys1:/vol/vol9/lunY"},
         CRBL_ERROR_DATASET_OPERATION,
         "2603:Mismatch in new storage system and volume name for sys1:/vol/vol9/lunY",
         "sys1:/vol/vol2:s1 | Viziz:lunX>sys1:/vol/vol9/lunY | sys1:/vol/vol2/lunX |  | , | "
         "local | \n",
         -1},
        {"a new location on another storage system",
         {"SNAP sys1 vol1 s1 sys2 vol7", "MAP 6 /mnt/db /mnt/db_new"},
         0,
         "",
         "sys2:/vol/vol7:s1 | FileSystem:/mnt/db>/mnt/db_new | sys1:/vol/vol1/lun1 |  | "
         "sys1,vol1 | local | lvm\n",
         1},
        {"a new location naming the same system",
         {"SNAP sys1 vol1 s1 sys1 -", "MAP 6 /mnt/db /mnt/db_new"},
         0,
         "",
         "sys1:/vol/vol1:s1 | FileSystem:/mnt/db>/mnt/db_new | sys1:/vol/vol1/lun1 |  | , | "
         "local | lvm\n",
         1},
        {"a member without VM type does not inherit one",
         {"SNAP sys1 vol2 s1", "MAP 4 dg2 ndg2"},
         0,
         "",
         "sys1:/vol/vol2:s1 | DiskGroup:dg2>ndg2 | sys1:/vol/vol2/lun2 |  | , | local | \n",
         1},
        {"a second parameter without a snapshot",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/db /mnt/db_new", "NOSNAP"},
         CRBL_ERROR_DATASET_OPERATION,
         "2583:Snapshot name not specified.",
         "sys1:/vol/vol1:s1 | FileSystem:/mnt/db>/mnt/db_new | sys1:/vol/vol1/lun1 |  | , | "
         "local | lvm\n",
         -1},
        {"an access point in no member",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/other /mnt/x"},
         CRBL_ERROR_DATASET_OPERATION,
         "9807:Could not locate access point in dataset",
         "",
         -1},
        {"source and destination of two types",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/db /mnt/x othertype"},
         CRBL_ERROR_DATASET_OPERATION,
         "2592:Mismatch in resource type for /mnt/db and /mnt/x",
         "",
         -1},
        {"a destination without name",
         {"SNAP sys1 vol1 s1", "MAP 6 /mnt/db none"},
         CRBL_ERROR_DATASET_OPERATION,
         "2593:Access point name is not specified",
         "",
         -1},
        {"a storage directory is no access point to restore",
         {"SNAP sys1 vol1 s1", "MAP 10 sys1:/vol/vol1 sys1:/vol/vol5"},
         CRBL_ERROR_DATASET_OPERATION,
         "2594:Could not determine access point type",
         "",
         -1},
        {"a parameter without mappings",
         {"SNAP sys1 vol1 s1"},
         CRBL_ERROR_DATASET_OPERATION,
         "2606:Access points to restore is not specified",
         "",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        optest::TestJob job("root", KVAPI_DATASET_RESTORE_NEW_PATH);
        // A new operation for each case starts with no reports and a host check count of zero.
        NewPathOp op;
        op.setJob(job.job);
        std::vector<UniqueRestoreNewPathParam> records;
        // The last argument is false for a restore. The backup connect test passes true to the
        // same method.
        EXPECT_EQ(op.checkForAndGetUniqueRestoreNewPathParams(paramsOf(job.soap, c.request),
                                                              records, kMembers, false),
                  c.status);
        expectFirstReport(op, c.report);
        EXPECT_EQ(describe(records), c.records);
        // When no host check is expected both sides become -1 and the LUN count is left out of the
        // comparison. The next line then proves that the check ran exactly once or not at all.
        EXPECT_EQ(c.hostLuns < 0 ? -1 : op.hostLunCount, c.hostLuns);
        EXPECT_EQ(op.hostChecks, c.hostLuns < 0 ? 0 : 1);
    }
}

// A backup connect: the backup's copy of the snapshot, where the volume's data outside qtrees
// went, the LUN-clone choice and the connect side's LUN names.
TEST(DatasetNewPathParams, ConnectModeConnectsFromTheBackupsCopy) {
    ASSERT_TRUE(optest::configure({}));
    // The two inputs replica and backupsStatus are copied into the operation before the call and
    // steer its canned answers.
    struct Case {
        const char* what;
        std::vector<std::string> request;
        bool replica;
        int backupsStatus;
        int status;
        const char* report;
        const char* records;
        bool lunClone;
    };
    // The backup record for sys1:/vol/vol2/- points to sys2:/vol/bk/q1 with snapshot b1, so the
    // snapshot to use becomes sys2:/vol/bk:b1 and lunX turns into q1/lunX. The source LUN list
    // keeps the primary name sys1:/vol/vol2/lunX. The destination LUNs hold the requested name
    // followed by the source's short name, "lunY,lunX", or just "lun2" for the file system.
    const Case cases[] = {
        {"a file system on LUNs",
         {"SNAP sys1 vol2 s1", "MAP 6 /mnt/raw /mnt/raw_copy"},
         false,
         0,
         0,
         "",
         "sys2:/vol/bk:b1 | FileSystem:/mnt/raw>/mnt/raw_copy | sys1:/vol/vol2/lun2 | lun2 | , | "
         "local | \n",
         true},
        {"a long LUN lands in the qtree of the volume's data, on a replica",
         {"SNAP sys1 vol2 s1", "MAP 12 sys1:/vol/vol2/lunX lunY"},
         true,
         0,
         0,
         "",
         "sys2:/vol/bk:b1 | Viziz:q1/lunX>lunY | sys1:/vol/vol2/lunX | lunY,lunX | , | local | \n",
         false},
        {"a long LUN destination",
         {"SNAP sys1 vol2 s1", "MAP 12 sys1:/vol/vol2/lunX sys2:/vol/bk/lunY"},
         false,
         0,
         CRBL_ERROR_NOT_SUPPORTED,
         "2749:Long lun name sys2:/vol/bk/lunY may not be speified for destination access point.",
         "sys2:/vol/bk:b1 | Viziz:q1/lunX>sys2:/vol/bk/lunY | sys1:/vol/vol2/lunX |  | , | local "
         "| \n",
         true},
        {"the backup's records cannot be read",
         {"SNAP sys1 vol2 s1", "MAP 6 /mnt/raw /mnt/raw_copy"},
         false,
         CRBL_ERROR_NOT_FOUND,
         CRBL_ERROR_NOT_FOUND,
         "2584:Failed to get remote snapshot name for primary snapshot name sys1:/vol/vol2:s1.",
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        optest::TestJob job("root", KVAPI_DATASET_BACKUP_CONNECT);
        NewPathOp op;
        op.setJob(job.job);
        op.replica = c.replica;
        op.backupsStatus = c.backupsStatus;
        std::vector<UniqueRestoreNewPathParam> records;
        EXPECT_EQ(op.checkForAndGetUniqueRestoreNewPathParams(paramsOf(job.soap, c.request),
                                                              records, kMembers, true),
                  c.status);
        expectFirstReport(op, c.report);
        EXPECT_EQ(describe(records), c.records);
        // A case that fails before its first record has nothing to look at, and front() may not be
        // called on an empty list. For the case with unreadable records the lunClone value is thus
        // never compared.
        if (!records.empty()) {
            EXPECT_EQ(records.front().useLunCloneForBackupConnect, c.lunClone);
            // The record carries two snapshot names: longSnapName stays the primary one from the
            // request, while the opened snapshot is the backup's copy. Comparing the whole list
            // also shows that it was opened just once.
            EXPECT_EQ(records.front().longSnapName, "sys1:/vol/vol2:s1");
            EXPECT_EQ(op.snapshotsOpened, std::vector<std::string>{"sys2:/vol/bk:b1"});
        }
    }
}

// The SOAP context of the web-service request: its caller's credentials.
struct Caller {
    struct soap* soap = soap_new();
    Caller() {
        // Both fields point to string literals and not to memory of the context. The destructor
        // sets them to null before the context is freed.
        soap->userid = "admin";
        soap->passwd = "secret";
    }
    ~Caller() {
        soap->userid = soap->passwd = nullptr;
        soap_free(soap);
    }
    // Lets a Caller be assigned directly to a unit's requestContext. What the unit gets is the
    // bare pointer, without ownership.
    operator struct soap *() const { return soap; }
};

// Builds a unit's parameter with only the snapshot and the three name lists set; the other fields
// keep their defaults. The lengths are not checked, which the case with unequal lists relies on.
UniqueRestoreNewPathParam unitOf(const std::string& snapshot, std::vector<std::string> types,
                                 std::vector<std::string> sources,
                                 std::vector<std::string> targets) {
    UniqueRestoreNewPathParam p;
    p.remoteSnapName = snapshot;
    p.accessPointTypes = std::move(types);
    p.srcAccessPointNames = std::move(sources);
    p.dstAccessPointNames = std::move(targets);
    return p;
}

// Runs a single unit without the collecting step, so that the request it sends and the outcome
// written back into the unit can be checked directly.
TEST(DatasetNewPathConnect, OneUnitsRequestAndOutcome) {
    ASSERT_TRUE(optest::configure({}));
    g_useHttps_daemon = 0;
    struct Case {
        const char* what;
        UniqueRestoreNewPathParam param;
        bool succeeded;
        int status;
        const char* errorText;
        const char* request;  // "" when no call is made
    };
    // The two original fields are what distinguishes a moved unit. They appear in the request as
    // "system sys1 volume vol1", where the other units show "-" for both.
    UniqueRestoreNewPathParam moved =
        unitOf("sys2:/vol/vol7:s1", {"FileSystem"}, {"/mnt/db"}, {"/mnt/db_new"});
    moved.originalSystemName = "sys1";
    moved.originalSystemVol = "vol1";
    // The first unit has three types, two sources and three targets, and only the two complete
    // pairs are sent: lunZ has no source and is left out. FilerVolume goes out as type 6 again. A
    // refusal hands its own code 7 and text to the unit, whereas a failed call gives
    // CRBL_ERROR_DATASET_OPERATION and a fixed text. The name sys1:/vol/vol1 lacks the snapshot
    // part, so that unit fails before any call.
    const Case cases[] = {
        {"an NFS file system and a LUN, with unequal lists",
         unitOf("sys1:/vol/vol3:s1", {"FilerVolume", "Viziz", "Viziz"}, {"/mnt/nfs", "lunX"},
                {"/mnt/n1", "lunY", "lunZ"}),
         true, 0, "",
         "sys1 vol3 s1 | 6:/mnt/nfs>/mnt/n1 12:lunX>lunY | rename 1 clone 0 dataset 1 base - "
         "name ds1 version 3 id 0 system - volume - user admin:secret"},
        {"a unit restored elsewhere", moved, true, 0, "",
         "sys2 vol7 s1 | 6:/mnt/db>/mnt/db_new | rename 1 clone 0 dataset 1 base - name ds1 "
         "version 3 id 0 system sys1 volume vol1 user admin:secret"},
        {"the connect refuses",
         unitOf("sys1:/vol/vol1:s1", {"FileSystem"}, {"/mnt/refused"}, {"/mnt/x"}), false, 7,
         "refused by the connect", "sys1 vol1 s1 | 6:/mnt/refused>/mnt/x"},
        {"the call fails", unitOf("sys1:/vol/vol1:s1", {"FileSystem"}, {"/mnt/transport"}, {"/x"}),
         false, CRBL_ERROR_DATASET_OPERATION, "Error - Soap Interface has failed",
         "sys1 vol1 s1 | 6:/mnt/transport>/x"},
        {"a snapshot name that does not split",
         unitOf("sys1:/vol/vol1", {"FileSystem"}, {"/mnt/db"}, {"/x"}), false,
         CRBL_ERROR_DATASET_OPERATION, "Invalid snapshot name sys1:/vol/vol1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        optest::TestJob job("root", KVAPI_DATASET_RESTORE_NEW_PATH);
        Caller caller;
        NewPathOp op;
        op.setJob(job.job);
        // An id of zero is chosen because it must still be sent as a value: the request has to
        // read "id 0" and not "id -".
        const uint32_t version = 3, id = 0;
        op.setBackupVersionText(&version);
        op.setBackupIdText(&id);
        RestoreNewPathUnit unit;
        unit.param = c.param;
        unit.operation = &op;
        unit.requestContext = caller;
        op.restoreNewPathDatasetAccessPoints(unit);
        EXPECT_EQ(unit.succeeded, c.succeeded);
        // The status is compared only for a failed unit. For a successful one it counts as 0
        // whatever the field holds.
        EXPECT_EQ(unit.succeeded ? 0 : unit.status, c.status);
        EXPECT_EQ(unit.errorText, c.errorText);
        if (*c.request == '\0') {
            EXPECT_TRUE(op.requests.empty());
        } else {
            // An assertion and not an expectation, because the next lines read element 0 of both
            // lists.
            ASSERT_EQ(op.requests.size(), 1u);
            // Compares only as much as the case wrote down, so the failing cases can stop after
            // the mappings.
            EXPECT_EQ(op.requests[0].substr(0, strlen(c.request)), c.request);
            EXPECT_EQ(op.endpoints[0],
                      "http://localhost:" + std::to_string(g_contactHTTP_port_daemon));
        }
        if (c.succeeded) {
            // Success echoes the mappings sent, so their number is the shorter of the two name
            // lists: min(2, 3) = 2 for the first case.
            EXPECT_EQ(unit.mappings.size(), std::min(c.param.srcAccessPointNames.size(),
                                                     c.param.dstAccessPointNames.size()));
        }
    }
}

TEST(DatasetNewPathConnect, UnitsAreCollectedInOrderSeriallyAndInParallel) {
    ASSERT_TRUE(optest::configure({}));
    // Both passes must give identical results, so the expectations below hold no matter in which
    // order parallel workers finish.
    for (int parallel : {0, 1}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        // This is a global switch that would carry over to later tests, so it is set back after
        // the loop. The loop body uses expectations only; an assertion there would leave the test
        // before the reset.
        g_enableDatasetParallelRestore = parallel;
        optest::TestJob job("root", KVAPI_DATASET_RESTORE_NEW_PATH);
        Caller caller;
        NewPathOp op;
        op.setJob(job.job);
        std::vector<RestoreNewPathUnit> units(4);
        // Failures and successes alternate, so both the joined failure text and the mapping list
        // show whether the units were collected in their own order.
        const char* sources[] = {"/mnt/refused", "/mnt/a", "/mnt/transport", "/mnt/b"};
        for (size_t i = 0; i < units.size(); ++i) {
            // Adding 4 skips "/mnt", so /mnt/a is restored to /a and each unit gets a target of
            // its own.
            units[i].param =
                unitOf("sys1:/vol/vol1:s1", {"FileSystem"}, {sources[i]}, {sources[i] + 4});
            units[i].operation = &op;
            units[i].requestContext = caller;
        }
        auto* mappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(job.soap);
        std::string failureText;
        // Every unit is connected whatever the others did; the status is the last failure's.
        EXPECT_EQ(op.connectNewPathUnits(units, failureText, job.soap, mappings),
                  CRBL_ERROR_DATASET_OPERATION);
        // Only the number of requests is checked. Parallel workers may store them in any order.
        EXPECT_EQ(op.requests.size(), 4u);
        // Each failed unit adds its text and one blank, in unit order. Unit 0 fails with status 7
        // and unit 2 with CRBL_ERROR_DATASET_OPERATION, so the returned status is the one of the
        // later unit.
        EXPECT_EQ(failureText, "refused by the connect Error - Soap Interface has failed ");
        std::string got;
        for (const KVCommonV11__StorageResourceMapping* m : mappings->StorageResourceMapping)
            got += std::string(m->SourceResource->ResourceName) + ">" +
                   m->DestinationResource->ResourceName + " ";
        // The two failed units contribute no mapping, and the successful ones appear in unit order
        // in the list that belongs to the job.
        EXPECT_EQ(got, "/mnt/a>/a /mnt/b>/b ");
    }
    g_enableDatasetParallelRestore = 0;
}

// Shared units go to the cluster master after the table of contents was copied there; parallel
// workers take those steps one at a time. Without the cluster the copy fails every unit with
// its status and nothing is sent.
TEST(DatasetNewPathConnect, SharedUnitsFailWithTheCopysStatusWhenTheMasterIsOutOfReach) {
    ASSERT_TRUE(optest::configure({}));
    g_enableDatasetParallelRestore = 1;
    optest::TestJob job("root", KVAPI_DATASET_RESTORE_NEW_PATH);
    Caller caller;
    NewPathOp op;
    op.setJob(job.job);
    std::vector<RestoreNewPathUnit> units(4);
    // Every unit is the same and shared, so in the parallel run all of them head for the step that
    // must be taken one at a time.
    for (RestoreNewPathUnit& unit : units) {
        unit.param = unitOf("sys1:/vol/vol1:s1", {"FileSystem"}, {"/mnt/db"}, {"/mnt/db_new"});
        unit.param.shared = true;
        unit.operation = &op;
        unit.requestContext = caller;
    }
    auto* mappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(job.soap);
    std::string failureText;
    EXPECT_EQ(op.connectNewPathUnits(units, failureText, job.soap, mappings),
              CRBL_ERROR_DATASET_OPERATION);
    // The switch is put back as soon as the call returns, ahead of the checks.
    g_enableDatasetParallelRestore = 0;
    EXPECT_TRUE(op.requests.empty());
    // Four blanks: each of the four units fails with an empty error text and adds only its
    // separator. The cause is found in the reports instead, where number 2878 comes first.
    EXPECT_EQ(failureText, "    ");
    for (const RestoreNewPathUnit& unit : units) {
        EXPECT_FALSE(unit.succeeded);
        EXPECT_EQ(unit.status, CRBL_ERROR_DATASET_OPERATION);
    }
    EXPECT_EQ(op.reports().substr(0, 5), "2878:");
}

// The request's own checks, before any server call: the job's result is there, empty, and
// carries the failure in its own message, where the job result hands it to the caller; the
// record's message stays the job's.
TEST(DatasetNewPathCommand, RequestChecksFailTheJobsResult) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* what;
        const char* datasetName;
        // Absence needs a value of its own, since -1 is the negative id under test and a missing
        // id must leave the request's pointer null.
        int backupId;      // -2: absent
        const char* text;  // the command's report
    };
    const Case cases[] = {
        {"no dataset name", nullptr, -2, "2500:Dataset name is not defined"},
        {"a negative backup id", "ds1", -1, "2743:Backup Id can not be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        optest::TestJob job("root", KVAPI_DATASET_RESTORE_NEW_PATH);
        auto* response = soap_new__KVDataset__KVDatasetJobResultResponse(job.soap);
        response->Message = soap_new_KVCommon__KVMessage(job.soap);
        // The job's output points to the same response that is passed to the command, so the
        // result can be read from it after the call.
        job.job->m_input.out_arg = response;
        auto* request = soap_new__KVDatasetV11__KVDatasetRestoreNewPath(job.soap);
        if (c.datasetName != nullptr) request->DatasetName = soap_strdup(job.soap, c.datasetName);
        // The request keeps only a pointer to the id, so the variable has to live until the
        // command has returned.
        int backupId = c.backupId;
        if (c.backupId != -2) request->BackupId = &backupId;
        NewPathOp op;
        op.setJob(job.job);
        EXPECT_EQ(op.dataset_restore_new_path(request, response, job.soap),
                  CRBL_ERROR_DATASET_OPERATION);
        // The text is searched for anywhere in the reports because it need not be the first one.
        EXPECT_NE(op.reports().find(c.text), std::string::npos) << op.reports();
        // The cast succeeds only if the command made a result of the new-path kind; any other
        // kind, or none, gives null and stops the test.
        auto* result = dynamic_cast<KVDatasetV11__RestoreNewPathResult*>(response->JobResult);
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->StorageResourceMappings, nullptr);
        EXPECT_TRUE(result->StorageResourceMappings->StorageResourceMapping.empty());
        // (The first report answers: here the user lookup's, as this test runs as no user.)
        const KVCommon__KVMessage* m = result->Message;
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m->returnCode, 0);
        ASSERT_NE(m->messageNumber, nullptr);
        ASSERT_NE(m->text, nullptr);
        // The message is put back into the "number:text" form and must be one of the operation's
        // own reports. Which one is left open, so the test does not depend on the account it runs
        // under.
        EXPECT_NE(op.reports().find(std::to_string(*m->messageNumber) + ":" + m->text),
                  std::string::npos)
            << op.reports();
        // The failure must not show up in the record's message as well, so its return code stays 0
        // and its number stays unset.
        EXPECT_EQ(response->Message->returnCode, 0);
        EXPECT_EQ(response->Message->messageNumber, nullptr);
    }
}

// A failure answered before the command made its job result (the set-up failed) still reaches
// the caller in a job result of the restore's kind, not in the record's own message.
TEST(DatasetNewPathCommand, AFailureBeforeTheCommandIsAnsweredInTheJobResult) {
    ASSERT_TRUE(optest::configure({}));
    // Both restore kinds go through the same path, which shows that the kind of result follows the
    // type and is not always the new-path one.
    for (int type : {KVAPI_DATASET_RESTORE, KVAPI_DATASET_RESTORE_NEW_PATH}) {
        SCOPED_TRACE(type);
        optest::TestJob job("root", type);
        auto* response = soap_new__KVDataset__KVDatasetJobResultResponse(job.soap);
        response->Message = soap_new_KVCommon__KVMessage(job.soap);
        job.job->m_input.out_arg = response;
        DatasetOperation op(type);
        op.setJob(job.job);
        // Stands for the failed set-up: a report is filed, but no command runs and JobResult is
        // still null. apiUpdateErrorReport therefore has to create the result itself before it can
        // put the message there.
        op.reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                       CRBL_ADMINERROR_LEVEL, 2668, "set-up failed");
        EXPECT_EQ(op.apiUpdateErrorReport(type), 0);
        ASSERT_NE(response->JobResult, nullptr);
        // Compares two truth values: the result is of the new-path class exactly when the type is
        // the new-path restore.
        EXPECT_EQ(dynamic_cast<KVDatasetV11__RestoreNewPathResult*>(response->JobResult) !=
                      nullptr,
                  type == KVAPI_DATASET_RESTORE_NEW_PATH);
        const KVCommon__KVMessage* m = response->JobResult->Message;
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m->returnCode, 0);
        ASSERT_NE(m->messageNumber, nullptr);
        EXPECT_EQ(*m->messageNumber, 2668);
        EXPECT_STREQ(m->text, "set-up failed");
        EXPECT_EQ(response->Message->returnCode, 0);
        // This operation is a plain DatasetOperation, without the destructor of NewPathOp that
        // clears the reports.
        op.clearErrorReports();
    }
}

}  // namespace
