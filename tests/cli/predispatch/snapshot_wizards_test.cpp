// The snapshot wizards: the frame's lookup, ambiguity and parent/child marking over hand-built
// answers, the summaries and equivalent commands, and the requests the wizards send to the
// double (connect fields, restore force and shared, the restore job's states and results, the
// disconnect of an undetected name), with whole dialogues typed on standard input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/predispatch/snapshot_connect_wizard.h"
#include "cli/predispatch/snapshot_disconnect_wizard.h"
#include "cli/predispatch/snapshot_restore_wizard.h"
#include "cli/predispatch/snapshot_wizard_frame.h"
#include "cli/predispatch/wizards.h"
#include "tests/cli/predispatch/host_double.h"

namespace {

using cstest::captured;
using cstest::capturedWithInput;
using cstest::ServiceDouble;

// These parts are spelled out again one by one in snapshotAnswer's locator (sys1, vol1, snap1).
// Change them together, or the typed name and the double's answer no longer describe the same
// Snapshot copy.
const char kSnapshot[] = "sys1:/vol/vol1:snap1";
const char kLun[] = "sys1:/vol/vol1/lun1";
// The LUN's second identity. hostResources links the disk group to the LUN by this device, while
// the tests expect kLun back, so a walk has to translate the one into the other.
const char kDevice[] = "/dev/rdsk/c2t0d0s2";

// A plain substring match. It suits summaries and request bodies where just a fragment matters;
// where exact text or order counts, the tests compare the whole output instead.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Records built in a context of the test's own, released with it.
struct Memory {
    // Everything built from this context dies with the Memory object, so a test declares it before
    // the records and keeps no pointer to them beyond its scope.
    struct soap* soap = soap_new();
    ~Memory() {
        // The gSOAP order matters: managed C++ objects are destroyed first, then the remaining
        // context data such as soap_strdup copies is released, and the context itself goes last
        // because both earlier calls need it.
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
};

// The name is copied into the soap context, so the record stays valid after the caller's string,
// often a temporary in a braced list, is gone.
KVCommon__KVStorageResource* resource(struct soap* soap, int type, const std::string& name) {
    auto* r = soap_new_KVCommon__KVStorageResource(soap);
    r->ResourceType = type;
    r->ResourceName = soap_strdup(soap, name.c_str());
    return r;
}

// Keeps the order and any duplicates of refs, and an empty refs gives an empty list rather than a
// null one. The tests use it for a snapshot's entities as well as for parent and child links.
KVCommon__ArrayOfKVStorageResource* links(struct soap* soap,
                                          std::vector<std::pair<int, std::string>> refs) {
    auto* list = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    for (const auto& [type, name] : refs)
        list->KVStorageResource.push_back(resource(soap, type, name));
    return list;
}

// The snapshot of a file system on a disk set over one LUN: its entities in the order given.
SnapshotAnswer* snapshotAnswer(struct soap* soap, std::vector<std::pair<int, std::string>> refs) {
    auto* answer = soap_new__KVDiscovery__KVDiscoverySnapshotListInfoResponse(soap);
    // Status 0 with an empty text is how the double says success throughout these tests; a failure
    // carries another status and usually a text.
    answer->Message = ServiceDouble::message(soap, 0, "");
    answer->Snapshots = soap_new_KVCommon__ArrayOfKVStorageSnapshot(soap);
    auto* snapshot = soap_new_KVCommon__KVStorageSnapshot(soap);
    // The locator is what connect requests take their snapshot from: the request test looks for
    // sys1 and snap1 in the body although its settings hold just the joined name.
    snapshot->SnapshotLocator = soap_new_KVCommon__SnapshotLocator(soap);
    snapshot->SnapshotLocator->SnapshotName = soap_strdup(soap, "snap1");
    snapshot->SnapshotLocator->StorageSystemName = soap_strdup(soap, "sys1");
    snapshot->SnapshotLocator->StorageVolumeName = soap_strdup(soap, "vol1");
    snapshot->StorageResources = links(soap, refs);
    answer->Snapshots->KVStorageSnapshot.push_back(snapshot);
    return answer;
}

// The order is file system, host volume, disk group, LUN, and the strings expected from flags()
// follow it. Reordering the list breaks those comparisons even when the marking is right.
std::vector<std::pair<int, std::string>> dbEntities() {
    return {{kResourceFileSystem, "/mnt/db"},
            {kResourceHostVolume, "db_KvDg/d10"},
            {kResourceDiskGroup, "db_KvDg"},
            {kResourceLun, kLun}};
}

// Each record can go by two names, and which one a link uses depends on the kind of resource. A
// null argument stays null in the record, as for the file system, which has a single name.
KVCommon__KVStorageResourceInfo* info(struct soap* soap, int type, const char* name,
                                      const char* second) {
    auto* entry = soap_new_KVCommon__KVStorageResourceInfo(soap);
    entry->ResourceType = type;
    entry->Name = name ? soap_strdup(soap, name) : nullptr;
    entry->SecondName = second ? soap_strdup(soap, second) : nullptr;
    return entry;
}

// The host's resource list as the daemon links it: the LUN (its device, then its name) under
// the disk group, which names it by its device; the host volume (named by its volume alone as
// the disk group's child) and the file system on it.
HostResources* hostResources(struct soap* soap) {
    auto* answer = soap_new__KVDiscovery__KVDiscoveryStorageResourceListInfoResponse(soap);
    answer->Message = ServiceDouble::message(soap, 0, "");
    answer->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResourceInfo(soap);
    // The record has the device type and the device as its first name; the name users type is the
    // second. A search for kLun with type kResourceLun therefore has to match the second name
    // under a different type.
    auto* lun = info(soap, kResourceLunDevice, kDevice, kLun);
    lun->Children = links(soap, {{kResourceDiskGroup, "db_KvDg"}});
    auto* dg = info(soap, kResourceDiskGroup, "db_KvDg", "db_KvDg");
    dg->Parents = links(soap, {{kResourceLunDevice, kDevice}});
    // The child is the bare volume "d10", while the volume's own record says "db_KvDg/d10". Going
    // down from the disk group, a walk has to join the group and volume names to find the record.
    dg->Children = links(soap, {{kResourceHostVolume, "d10"}});
    auto* hv = info(soap, kResourceHostVolume, "/dev/md/db_KvDg/dsk/d10", "db_KvDg/d10");
    hv->Parents = links(soap, {{kResourceDiskGroup, "db_KvDg"}});
    hv->Children = links(soap, {{kResourceFileSystem, "/mnt/db"}});
    auto* fs = info(soap, kResourceFileSystem, "/mnt/db", nullptr);
    // Seen from the file system, the same volume is named by its device path, the first name of
    // its record. Together with "d10" above, this makes the walks cope with both ways of naming
    // it.
    fs->Parents = links(soap, {{kResourceHostVolume, "/dev/md/db_KvDg/dsk/d10"}});
    // The position counts: WalksParentsAndChildrenOfTheResourceList reaches the file system as
    // entry 3 to empty its parents, so a new record belongs at the end.
    for (auto* entry : {lun, dg, hv, fs})
        answer->StorageResources->KVStorageResourceInfo.push_back(entry);
    return answer;
}

// An entity of the snapshot: chosen by name, or marked through a relation (as a parent).
enum Mark { kNone, kChosen, kImplied };
// Builds an entity in the state a dialogue would leave it in, so summaries and requests can be
// tested without typing. The default is an entity that was not selected and has no destination.
WizardEntity entity(const std::string& name, int type, Mark mark = kNone,
                    const std::string& destination = "") {
    WizardEntity e;
    e.name = name;
    e.type = type;
    e.destination = destination;
    // An implied entity counts as selected too. What separates it from a chosen one is the pair of
    // flags set next, and that decides whether it reaches the command and the request.
    e.selected = mark != kNone;
    e.selectedAsParent = e.implied = mark == kImplied;
    return e;
}

// Turns the marks into one comparable line in list order, such as "/mnt/db=explicit
// db_KvDg=implied ". Explicit is tested before implied, and each entry ends in a space, so
// expected strings need the trailing one as well.
std::string flags(const WizardEntities& entities) {
    std::string text;
    for (const WizardEntity& e : entities)
        text += e.name + "=" + (e.isExplicit() ? "explicit" : e.implied ? "implied" : "-") + " ";
    return text;
}

// The test's host: the snapshot sys1:/vol/vol1:snap1 of /mnt/db on its disk set, the
// resource list above, a host record (clustered or not), and the list queries of FakeHost.
class SnapshotWizards : public pdtest::DetectionTest {
  protected:
    void SetUp() override {
        // The base class sets up first and the snapshot answers are scripted on top of it. Tests
        // that call service().reset() lose these scripts and have to register again whatever they
        // still need.
        pdtest::DetectionTest::SetUp();
        scriptSnapshot(dbEntities());
        service().on("KVDiscoveryStorageResourceListInfo",
                     [](struct soap* soap, _KVDiscovery__KVDiscoveryStorageResourceListInfo*,
                        _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& reply) {
                         // The reply takes over the top record's pointers, not copies of what they
                         // point to. That works because the records are built in the same soap
                         // context that serves the reply.
                         reply = *hostResources(soap);
                         return SOAP_OK;
                     });
        scriptHost(false);
    }
    // The list is captured by value in the handler, which runs long after this function has
    // returned and its parameter is gone.
    void scriptSnapshot(std::vector<std::pair<int, std::string>> refs) {
        service().on("KVDiscoverySnapshotListInfo",
                     [refs](struct soap* soap, _KVDiscovery__KVDiscoverySnapshotListInfo*,
                            _KVDiscovery__KVDiscoverySnapshotListInfoResponse& reply) {
                         reply = *snapshotAnswer(soap, refs);
                         return SOAP_OK;
                     });
    }
    // May be called again to change the answer: SetUp scripts a host outside a cluster, and the
    // cluster dialogue then calls this with true and gets the clustered record.
    void scriptHost(bool clustered) {
        service().on("KVDiscoveryGetInfo",
                     [clustered](struct soap* soap, _KVDiscovery__KVDiscoveryGetInfo*,
                                 _KVDiscovery__KVDiscoveryGetInfoResponse& reply) {
                         reply.Message = ServiceDouble::message(soap, 0, "");
                         reply.Host = soap_new_KVCommon__KVHost(soap);
                         reply.Host->Clustered = clustered;
                         return SOAP_OK;
                     });
    }
    // Restores answered with the tags t1, t2 ... in turn, each job done at its first poll with
    // the outcome given for its tag.
    struct JobOutcome {
        // The status becomes the message's status and the number its messageNumber. The two are
        // separate because a force offer depends on the pair, for example 103 with 1862.
        int status;
        int number;
        const char* text;
    };
    // Scripts the three operations a restore goes through: the restore hands out a tag, the status
    // poll reports the job's state, and the result is asked for by tag. The outcome function sees
    // that tag, so a test can refuse the first attempt and accept the second.
    void scriptRestoreJobs(std::function<JobOutcome(const std::string&)> outcome) {
        // The count is shared because the handler outlives this function and may be copied when it
        // is stored; all copies must go on numbering from the same place.
        auto restores = std::make_shared<int>(0);
        service().on(
            "KVSnapshotRestore", [restores](struct soap* soap, _KVSnapshotV11__KVSnapshotRestore*,
                                            _KVSnapshotV11__KVSnapshotRestoreResponse& reply) {
                reply.Message = ServiceDouble::message(soap, 0, "");
                // Incremented before use, so the first restore gets t1 and the second t2. The
                // outcome functions rely on this numbering to tell the attempts apart.
                reply.JobId = soap_strdup(soap, ("t" + std::to_string(++*restores)).c_str());
                return SOAP_OK;
            });
        service().on("KVSnapshotJobStatus", [](struct soap* soap, _KVSnapshot__KVSnapshotJobStatus*,
                                               _KVSnapshot__KVSnapshotJobStatusResponse& reply) {
            reply.Message = ServiceDouble::message(soap, 0, "");
            // State 1 means the job is done, so the wizard goes straight on to the result without
            // a further poll. The field is optional, hence the allocated int.
            reply.JobState = soap_new_int(soap);
            *reply.JobState = 1;
            return SOAP_OK;
        });
        service().on("KVSnapshotJobResult",
                     [outcome](struct soap* soap, _KVSnapshot__KVSnapshotJobResult* request,
                               _KVSnapshot__KVSnapshotJobResultResponse& reply) {
                         const JobOutcome o = outcome(request->JobId);
                         reply.Message = ServiceDouble::message(soap, o.status, o.text);
                         // The report number is an optional field: without an allocated int it
                         // would be absent from the answer, which is not the same as a number of
                         // 0.
                         reply.Message->messageNumber = soap_new_int(soap);
                         *reply.Message->messageNumber = o.number;
                         return SOAP_OK;
                     });
    }
    // The bodies of every call of an operation, in order.
    std::vector<std::string> bodies(const std::string& operation) {
        // Returns an empty list when the operation was never called, so tests can check both how
        // many requests went out and that none did.
        std::vector<std::string> found;
        for (const cstest::Call& call : service().calls())
            if (call.operation == operation) found.push_back(call.body);
        return found;
    }
};

// ----- the frame ------------------------------------------------------------------------------

TEST(SnapshotWizardFrame, ListsTheSnapshotsEntitiesByKind) {
    Memory m;
    WizardEntities entities;
    // No answer is treated as a snapshot without entities: the result is 0 and the list stays
    // empty.
    EXPECT_EQ(LoadSnapshotEntities(nullptr, entities), 0);
    EXPECT_TRUE(entities.empty());
    std::vector<std::pair<int, std::string>> refs = dbEntities();
    refs.push_back({kResourceFileSystem, "/mnt/logs"});
    refs.push_back({9, "/mnt/db/file"});  // a single file: not listed
    ASSERT_EQ(LoadSnapshotEntities(snapshotAnswer(m.soap, refs), entities), 0);
    // Four entities from dbEntities plus the two added here make six, so loading keeps the single
    // file; it is the printing below that leaves it out.
    ASSERT_EQ(entities.size(), 6u);
    // Printing groups by kind from the LUN up to the file system, although the snapshot gave its
    // entities the other way round. Names of the same kind share a line in their given order, as
    // /mnt/db and /mnt/logs do.
    cstest::Outcome o = captured([&] { return PrintSnapshotEntities(entities); });
    EXPECT_EQ(o.out,
              "\n\nFollowing are the entities associated with the Snapshot copy\t\n"
              "LUN(s)\t\t\t\t: sys1:/vol/vol1/lun1\n"
              "Disk Group(s)\t\t\t: db_KvDg\n"
              "Host Volume(s)\t\t\t: db_KvDg/d10\n"
              "File System(s)\t\t\t: /mnt/db, /mnt/logs\n");
}

// A name alone does not identify an entity: two kinds may share it, and then the user must name
// the type. The question is repeated until the answer fits one of the matches, and the entity
// "other" plays no part in it.
TEST(SnapshotWizardFrame, AmbiguousNamesAreAskedAbout) {
    WizardEntities entities(3);
    entities[0] = entity("data", kResourceDiskGroup);
    entities[1] = entity("data", kResourceFileSystem);
    entities[2] = entity("other", kResourceLun);
    WizardEntity* found = nullptr;
    // "hv" names no entity of that name, "xyz" no type at all; "fs" picks the file system.
    cstest::Outcome o = capturedWithInput("hv\nxyz\nfs\n", [&] {
        // The result points into the vector itself, so the entity can be marked in place. It also
        // means the vector must not grow or shrink while the pointer is in use.
        found = LookUpEntity("data", entities);
        return 0;
    });
    // The address is compared, not the name, because both candidates are called "data" and a name
    // check would pass for the wrong one.
    ASSERT_EQ(found, &entities[1]);
    EXPECT_EQ(o.out,
              "\nAmbiguous entity. data is detected as following entities.\n"
              "Disk Group(dg), File System(fs)\n"
              "\nPlease select one of the above entity type: \nSelect one of the above.\n"
              "\nPlease select one of the above entity type: \nInvalid entity type.\n"
              "\nPlease select one of the above entity type: ");
    // A name without any match gets a message and a null result at once; no type is asked for, so
    // no input is supplied here.
    o = captured([&] {
        found = LookUpEntity("missing", entities);
        return 0;
    });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(o.out, "\nInvalid entity name:missing\n");

    // Long and short forms give the same type regardless of case, as "Disk Group" and "DG" both
    // give 4. The empty word is refused like an unknown one.
    struct Word {
        const char* word;
        bool known;
        int type;
    } words[] = {{"Disk Group", true, 4}, {"DG", true, 4},    {"host volume", true, 5},
                 {"hv", true, 5},         {"fs", true, 6},    {"lun", true, 12},
                 {"", false, -1},         {"lvol", false, -1}};
    for (const Word& w : words) {
        // Starts from a value that is no type, which shows that a refused word leaves the caller's
        // variable untouched.
        int type = -1;
        EXPECT_EQ(ResourceTypeFromWord(w.word, type), w.known) << w.word;
        EXPECT_EQ(type, w.type) << w.word;
    }
}

// The list links records by differing names, and these walks have to give back the names a
// snapshot uses, since the results are later matched against the snapshot's entities.
TEST(SnapshotWizardFrame, WalksParentsAndChildrenOfTheResourceList) {
    Memory m;
    HostResources* list = hostResources(m.soap);
    std::vector<ResourceRef> ancestors, descendants;
    EXPECT_EQ(CollectAncestors("/mnt/db", list, kResourceFileSystem, ancestors), 0);
    // Farthest first: the LUN by its name (not its device), the disk group, the host volume
    // by its disk-group/volume name.
    EXPECT_EQ(ancestors, (std::vector<ResourceRef>{{kLun, kResourceLun},
                                                   {"db_KvDg", kResourceDiskGroup},
                                                   {"db_KvDg/d10", kResourceHostVolume}}));
    bool hasChildren = true;
    // Descendants also come farthest first: the file system stands before the host volume it lies
    // on. MarkDescendants depends on this order, as the marking test below shows.
    EXPECT_EQ(CollectDescendants("db_KvDg", list, kResourceDiskGroup, descendants, hasChildren), 0);
    EXPECT_EQ(descendants, (std::vector<ResourceRef>{{"/mnt/db", kResourceFileSystem},
                                                     {"db_KvDg/d10", kResourceHostVolume}}));
    descendants.clear();
    // The LUN is asked for by its name though its record leads with the device, and it is still
    // found to have children.
    CollectDescendants(kLun, list, kResourceLun, descendants, hasChildren);
    EXPECT_TRUE(hasChildren);
    // The flag is true from the call before, so a false here proves that the walk writes it. A LUN
    // missing from the host's list counts as having no children.
    CollectDescendants("sys1:/vol/vol1/other", list, kResourceLun, descendants, hasChildren);
    EXPECT_FALSE(hasChildren);

    // No list, and an empty parents list.
    EXPECT_EQ(CollectAncestors("/mnt/db", nullptr, kResourceFileSystem, ancestors), 1);
    // Entry 3 is the file system, by the order in hostResources. Its list of parents is present
    // but empty, which ends the walk at once.
    list->StorageResources->KVStorageResourceInfo[3]->Parents->KVStorageResource.clear();
    // Cleared because the vector still holds the ancestors from the first walk, and the check
    // below is about what this call adds.
    ancestors.clear();
    CollectAncestors("/mnt/db", list, kResourceFileSystem, ancestors);
    EXPECT_TRUE(ancestors.empty());
}

// The rules differ in one point: what becomes of an ancestor the user had already chosen. In both,
// ancestors not selected before become implied and the chosen file system stays explicit.
TEST(SnapshotWizardFrame, MarksAncestorsByEachWizardsRule) {
    Memory m;
    HostResources* list = hostResources(m.soap);
    struct Case {
        AncestorRule rule;
        const char* after;  // the flags once the disk group and then the file system are chosen
    } cases[] = {
        // connect keeps the disk group the user chose; restore makes it implied
        {AncestorRule::kConnect,
         "/mnt/db=explicit db_KvDg/d10=implied db_KvDg=explicit sys1:/vol/vol1/lun1=implied "},
        {AncestorRule::kRestore,
         "/mnt/db=explicit db_KvDg/d10=implied db_KvDg=implied sys1:/vol/vol1/lun1=implied "},
    };
    for (const Case& c : cases) {
        // Loaded afresh for each rule because marking changes the entities; marks left by the
        // first rule would hide the difference in the second.
        WizardEntities entities;
        LoadSnapshotEntities(snapshotAnswer(m.soap, dbEntities()), entities);
        // Sets the mark a user's choice leaves, before the file system is chosen. Reversed, the
        // disk group would already be implied and the two rules could not be told apart.
        FindEntity("db_KvDg", entities)->selected = true;
        WizardEntity* fs = FindEntity("/mnt/db", entities);
        fs->selected = true;
        std::vector<ResourceRef> ancestors;
        CollectAncestors(fs->name, list, fs->type, ancestors);
        // The disk group was selected before: only the LUN and the host volume count.
        EXPECT_EQ(MarkAncestors(ancestors, entities, c.rule), 2);
        EXPECT_EQ(flags(entities), c.after);
    }
    // Children up to the first one the snapshot does not hold.
    WizardEntities entities;
    LoadSnapshotEntities(snapshotAnswer(m.soap, {{kResourceDiskGroup, "db_KvDg"},
                                                 {kResourceHostVolume, "db_KvDg/d10"}}),
                         entities);
    std::vector<ResourceRef> descendants;
    bool hasChildren = false;
    // Gives /mnt/db first and db_KvDg/d10 second.
    CollectDescendants("db_KvDg", list, kResourceDiskGroup, descendants, hasChildren);
    // The snapshot holds the host volume but not the file system. As the file system comes first,
    // marking stops there with a count of 0, and the host volume stays unmarked although it is
    // present.
    EXPECT_EQ(MarkDescendants(descendants, entities), 0);
    EXPECT_EQ(flags(entities), "db_KvDg=- db_KvDg/d10=- ");
}

// ----- summaries and equivalent commands ------------------------------------------------------

TEST(SnapshotWizardSummaries, ConnectSummaryAndCommand) {
    struct Case {
        const char* what;
        std::function<void(ConnectWizardSettings&)> set;
        std::vector<const char*> parts;
    } cases[] = {
        {"two LUNs without destinations",
         [](ConnectWizardSettings& s) {
             // No destination is given, so the summary makes one up for display, "lun1" becoming
             // "lun1_default_name". The names are joined by commas in the summary but by spaces in
             // the command, where they share a single -lun.
             s.entities = {entity("lun1", kResourceLun, kChosen),
                           entity("lun2", kResourceLun, kChosen)};
         },
         {"\nEntity name(s)       \t\t: lun1, lun2"
          "\nDestination entity name(s)   \t: lun1_default_name, lun2_default_name",
          "\nDevice type            \t\t: non-clustered\n",
          "\nThe equivalent CLI command is:\n\t'kelvane snap connect  -lun lun1 lun2  -snapname "
          "sys1:/vol/vol1:snap1'"}},
        {"a file system with a destination, not persistent, its parents implied",
         [](ConnectWizardSettings& s) {
             // The implied disk group appears in the summary but not in the command, since
             // connecting the file system brings it along. Persistence was not set, which for a
             // file system yields both the "no" line and -nopersist.
             s.entities = {entity("/mnt/db", kResourceFileSystem, kChosen, "/mnt/fs_new"),
                           entity("db_KvDg", kResourceDiskGroup, kImplied)};
             s.fileSystemSelected = true;
         },
         {"\nEntity name(s)       \t\t: /mnt/db, db_KvDg"
          "\nDestination entity name(s)   \t: /mnt/fs_new, db_KvDg_default_name",
          "\nPersistent            : no",
          "'kelvane snap connect  -fs /mnt/db  /mnt/fs_new  -snapname sys1:/vol/vol1:snap1 "
          "-autorename  -nopersist '"}},
        {"shared on a cluster node",
         [](ConnectWizardSettings& s) {
             s.entities = {entity("db_KvDg", kResourceDiskGroup, kChosen)};
             // The device type option appears in the command for a clustered host; the two earlier
             // cases, not clustered, have no -devicetype.
             s.clustered = s.shared = true;
         },
         {"\nDevice type            \t\t:  Shared\n",
          " -dg db_KvDg  -snapname sys1:/vol/vol1:snap1 -autorename  -devicetype shared'"}},
    };
    for (const Case& c : cases) {
        ConnectWizardSettings settings;
        settings.snapshotName = kSnapshot;
        c.set(settings);
        cstest::Outcome o = captured([&] { return PrintConnectSummary(settings); });
        // rfind with position 0 can match at the very start alone, so this checks that the output
        // begins with the heading and the snapshot's name. A match further on would not count.
        EXPECT_EQ(o.out.rfind("\nConfiguration Summary:\n\nSnapshot Name        \t\t: "
                              "sys1:/vol/vol1:snap1",
                              0),
                  0u)
            << c.what;
        for (const char* part : c.parts)
            EXPECT_TRUE(contains(o.out, part)) << c.what << "\n" << o.out;
    }
}

TEST(SnapshotWizardSummaries, RestoreAndDisconnectCommands) {
    RestoreWizardSettings settings;
    settings.snapshotName = kSnapshot;
    // One implied entity among three chosen ones: all four are listed in the summary, while the
    // command leaves out db_KvDg/d10 and gathers both LUNs behind one -lun.
    settings.entities = {entity("/mnt/db", kResourceFileSystem, kChosen),
                         entity("db_KvDg/d10", kResourceHostVolume, kImplied),
                         entity("lun2", kResourceLun, kChosen),
                         entity("lun3", kResourceLun, kChosen)};
    // With shared left at its default, a clustered host is reported as dedicated and the command
    // says so explicitly.
    settings.clustered = true;
    cstest::Outcome o = captured([&] { return PrintRestoreSummary(settings); });
    EXPECT_EQ(o.out,
              "\nConfiguration Summary:\n\nSnapshot Name        \t\t: sys1:/vol/vol1:snap1"
              "\nEntity name(s)       \t\t: /mnt/db, db_KvDg/d10, lun2, lun3"
              "\nDevice type            \t\t:  Dedicated\n"
              "\nThe equivalent CLI command is:\n\t'kelvane snap restore  -fs /mnt/db  -lun lun2 "
              "lun3  -snapname sys1:/vol/vol1:snap1 -devicetype dedicated'\n");
    // Prints the selected LUNs by themselves, without a line end, so the text can be placed inside
    // a longer message such as the subset help.
    o = captured([&] {
        PrintSelectedLuns(settings);
        return 0;
    });
    EXPECT_EQ(o.out, "lun2, lun3");

    Memory m;
    _KVSnapshotV11__KVSnapshotDisconnect request;
    request.StorageResources = links(m.soap, {{kResourceDiskGroup, "dg1"}});
    bool force = true;
    // The request holds a pointer, not a value, so the local variable must live as long as the
    // request is used. A true here is what shows up as -full in the command.
    request.ForceDisconnect = &force;
    o = captured([&] { return PrintDisconnectSummary(&request); });
    EXPECT_EQ(o.out,
              "\nConfiguration Summary:\nResource Type   :  Disk Group\nEntity Name     :  dg1\n"
              "\nThe equivalent CLI command is:\n\t'kelvane snap disconnect -dg dg1 -full'\n");
    // Without a request there is nothing to summarize, and the result is 1 rather than a crash.
    EXPECT_EQ(PrintDisconnectSummary(nullptr), 1);
}

// ----- requests against the double ------------------------------------------------------------

TEST_F(SnapshotWizards, ConnectRequestCarriesTheAnswersAndReportsTheDestinations) {
    Memory m;
    SnapshotAnswer* answer = snapshotAnswer(m.soap, dbEntities());
    ConnectWizardSettings settings;
    settings.snapshotName = kSnapshot;
    // Together with clustered, this decides which optional fields are sent: the file system brings
    // Persist and the cluster brings Shared. The second half of the test clears both and expects
    // the fields to be gone.
    settings.fileSystemSelected = true;
    settings.clustered = true;
    settings.shared = false;  // dedicated on a cluster node is sent as such
    WizardEntity fs = entity("/mnt/db", kResourceFileSystem, kChosen, "/mnt/db_wiz");
    service().on("KVSnapshotConnect", [](struct soap* soap, _KVSnapshotV11__KVSnapshotConnect*,
                                         _KVSnapshotV11__KVSnapshotConnectResponse& reply) {
        reply.Message = ServiceDouble::message(soap, 0, "");
        reply.ConnectedResources = soap_new_KVSnapshotV11__ArrayOfConnectedResource(soap);
        auto* connected = soap_new_KVSnapshotV11__ConnectedResource(soap);
        auto* mapping = soap_new_KVCommonV11__StorageResourceMapping(soap);
        // The main destination comes with its type, while the disk group and host volume names are
        // separate fields. Each gives its own line of output: file system first, then host volume,
        // then disk group.
        mapping->DestinationResource = resource(soap, 6, "/mnt/db_wiz");
        mapping->DestinationDiskGroupName = soap_strdup(soap, "db_wiz_KvDg");
        mapping->DestinationHostVolumeName = soap_strdup(soap, "db_wiz_KvDg/d10");
        connected->StorageResourceMapping = mapping;
        reply.ConnectedResources->ConnectedResource.push_back(connected);
        return SOAP_OK;
    });
    cstest::Outcome o = captured([&] { return ConnectEntity(answer, settings, fs); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "The destination name for file system  is /mnt/db_wiz\n"
              "The destination name for host volume is db_wiz_KvDg/d10\n"
              "The destination name for diskgroup is db_wiz_KvDg\n");
    std::string body = service().bodyOf("KVSnapshotConnect");
    for (const char* part :
         {"<SnapshotName>snap1</SnapshotName>", "<StorageSystemName>sys1</StorageSystemName>",
          "<autorename>true</autorename>",
          "<SourceResource><ResourceType>6</ResourceType><ResourceName>/mnt/db</ResourceName>",
          "<DestinationResource><ResourceType>6</ResourceType><ResourceName>/mnt/db_wiz<",
          "<Shared>false</Shared>", "<Persist>false</Persist>", "<Autoexpand>true</Autoexpand>"})
        EXPECT_TRUE(contains(body, part)) << part << "\n" << body;
    // No igroup was set, so the field must be missing altogether and not sent empty.
    EXPECT_FALSE(contains(body, "igroupNames")) << body;

    // Not clustered, no file system, no destination: none of those fields; an answer without
    // connected resources is a success without destination lines; a message id is the result.
    service().reset();
    // The previous settings are replaced as a whole; a leftover clustered or fileSystemSelected
    // would bring back the fields whose absence is checked next.
    settings = ConnectWizardSettings();
    WizardEntity lun = entity("lun1", kResourceLun, kChosen);
    o = captured([&] { return ConnectEntity(answer, settings, lun); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    body = service().bodyOf("KVSnapshotConnect");
    for (const char* absent : {"<Shared>", "<Persist>", "<DestinationResource>"})
        EXPECT_FALSE(contains(body, absent)) << absent << "\n" << body;
    service().on("KVSnapshotConnect", [](struct soap* soap, _KVSnapshotV11__KVSnapshotConnect*,
                                         _KVSnapshotV11__KVSnapshotConnectResponse& reply) {
        reply.Message = ServiceDouble::message(soap, 3, "lun1 name already in use\n");
        // The number is printed as seven digits split after the fourth: 2030 becomes 0002030 and
        // then "0002-030". The result of the call is still the status 3.
        reply.Message->messageNumber = soap_new_int(soap);
        *reply.Message->messageNumber = 2030;
        return SOAP_OK;
    });
    // A failure: its status, its text after its report's number.
    o = captured([&] { return ConnectEntity(answer, settings, lun); });
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "0002-030 lun1 name already in use\n");
}

// Each kind of destination has its own format rule and its own way of finding out whether a name
// is taken, and a refused answer leads to the same question again.
TEST_F(SnapshotWizards, DestinationNamesInUseAreAskedAgain) {
    host.diskGroups["dg1"] = {};
    host.install(service());
    // The storage system has a LUN lun1 in vol1: it cannot be created again.
    service().on("KVProvisionCanCreateStorage",
                 [](struct soap* soap, _KVProvision__KVProvisionCanCreateStorage* request,
                    _KVProvision__KVProvisionCanCreateStorageResponse& reply) {
                     // The path holds the volume from the snapshot and the typed LUN name, without
                     // the storage system: "lun1" gives /vol/vol1/lun1 and is taken, "lun2" gives
                     // /vol/vol1/lun2 and is free.
                     const bool taken = std::string(request->StorageVolumePath) == "/vol/vol1/lun1";
                     reply.Message = ServiceDouble::message(soap, taken ? 1 : 0, "");
                     if (taken) {
                         reply.Message->messageNumber = soap_new_int(soap);
                         *reply.Message->messageNumber = 2030;
                     }
                     return SOAP_OK;
                 });
    Memory m;
    SnapshotAnswer* answer = snapshotAnswer(m.soap, dbEntities());
    // In the first row "dg1 /v" and "novolume/" fail on format, "dg1/v2" is well formed but dg1
    // exists, and of "new\tdg2/v2" the part after the tab counts. The second row shows that Enter
    // is accepted as no destination. A LUN is given by its bare name, so "sys1:lun2" is refused.
    struct Case {
        int type;
        const char* input;
        const char* destination;
        const char* out;  // what the questions between the prompts said
    } cases[] = {
        {kResourceHostVolume, "dg1 /v\nnovolume/\ndg1/v2\nnew\tdg2/v2\n", "dg2/v2",
         "\nInvalid format\n|\nInvalid format\n|dg1 name already in use\n|"},
        {kResourceHostVolume, "\n", "", ""},
        {kResourceDiskGroup, "dg1\ndg2\n", "dg2", "dg1 name already in use\n|"},
        {kResourceLun, "sys1:lun2\nlun1\nlun2\n", "lun2",
         "\nInvalid LUN name entered.\n|lun1 name already in use\n|"},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that the row with just Enter proves the old value is cleared and
        // not kept.
        std::string destination = "old";
        cstest::Outcome o = capturedWithInput(c.input, [&] {
            PromptDestinationName(answer, nullptr, c.type, destination);
            return 0;
        });
        EXPECT_EQ(destination, c.destination) << c.input;
        // The texts between the prompts, each followed by "|".
        std::string said;
        // Cuts out whatever stands between the end of one prompt and the start of the next. Text
        // directly before a prompt is added, and two adjacent prompts add nothing. The loop ends
        // when no further prompt is found.
        for (size_t start = 0;;) {
            size_t prompt = o.out.find("\nEnter the destination", start);
            if (prompt == std::string::npos) break;
            if (prompt > start) said += o.out.substr(start, prompt - start) + "|";
            // Skips the two characters of ": " that close the prompt. This relies on each prompt
            // ending that way: if it were missing, npos + 2 would wrap round to 1 and the search
            // would start over near the beginning.
            start = o.out.find(": ", prompt) + 2;
        }
        EXPECT_EQ(said, c.out) << c.input << "\n" << o.out;
    }
}

// Runs the whole connect dialogue, so it checks that the typed answers reach both the printed
// command and the request that is sent.
TEST_F(SnapshotWizards, ConnectDialogueOnAClusterNode) {
    // Replaces the record scripted in SetUp; without it the host would not count as clustered and
    // no device type would appear.
    scriptHost(true);
    // Makes /mnt/db a mounted file system of the host, which is why it is refused as a destination
    // although it is the very entity being connected.
    host.fileSystems["/mnt/db"] = "/dev/md/db_KvDg/dsk/d10";
    host.install(service());
    // /mnt/db at the destination is in use; /mnt/db_wiz is free. The host volume and disk
    // group come along with the file system, so no "another entity" question is asked.
    const std::string input =
        "sys1:/vol/vol1\nsys1:/vol/vol1:snap1\n/mnt/db\n/mnt/db\n/mnt/db_wiz\nshared\nn\n\nn\n";
    // The first line typed has no snapshot name and is refused as a format error, so the second is
    // the one used. The lines must match the questions one for one: an added or dropped question
    // shifts the answers after it.
    cstest::Outcome o = capturedWithInput(input, [] { return RunConnectWizard({}); });
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    for (const char* part :
         {"\nInvalid format\nEnter the Snapshot copy you want to connect to: ",
          "File System(s)\t\t\t: /mnt/db\n", "/mnt/db name already in use\n",
          "\nThe host is found to be  Shared\n",
          " -fs /mnt/db  /mnt/db_wiz  -snapname sys1:/vol/vol1:snap1 -autorename  -nopersist  "
          "-devicetype shared'",
          "\nWarning: Don't press CTRL+C, snap connect is in progress...\n\n",
          "Successfully connected to file system /mnt/db\n"})
        EXPECT_TRUE(contains(o.out, part)) << part << "\n" << o.out;
    EXPECT_FALSE(contains(o.out, "connect another entity associated")) << o.out;
    const std::string body = service().bodyOf("KVSnapshotConnect");
    EXPECT_TRUE(contains(body, "<Shared>true</Shared>")) << body;
    EXPECT_TRUE(contains(body, "<ResourceName>/mnt/db_wiz</ResourceName>")) << body;
}

// Builds requests without sending them, to separate fields that are absent from fields that are
// sent as false.
TEST_F(SnapshotWizards, RestoreRequestFieldsAndForceOffers) {
    Memory m;
    SnapshotAnswer* answer = snapshotAnswer(m.soap, dbEntities());
    RestoreWizardSettings settings;
    settings.entities = {entity("/mnt/db", kResourceFileSystem, kChosen),
                         entity("db_KvDg", kResourceDiskGroup, kImplied)};
    settings.force = true;
    settings.clustered = true;
    settings.shared = true;
    _KVSnapshotV11__KVSnapshotRestore* request = BuildRestoreRequest(m.soap, answer, settings);
    const auto* param = request->ArrayOfSnapshotRestoreParam->SnapshotRestoreParam.at(0);
    // An assertion rather than an expectation, because the next line indexes the list and must not
    // run if it is empty.
    ASSERT_EQ(param->Resources->KVStorageResource.size(), 1u);  // only the explicit entity
    EXPECT_STREQ(param->Resources->KVStorageResource[0]->ResourceName, "/mnt/db");
    EXPECT_EQ(param->RestoreMethod, 0);
    ASSERT_NE(param->Force, nullptr);
    EXPECT_TRUE(*param->Force);
    ASSERT_NE(request->Shared, nullptr);
    EXPECT_TRUE(*request->Shared);
    // shared stays true on purpose: outside a cluster the field is left out whatever the setting
    // says. Force behaves differently and is sent as an explicit false.
    settings.clustered = settings.force = false;
    request = BuildRestoreRequest(m.soap, answer, settings);
    EXPECT_EQ(request->Shared, nullptr);
    EXPECT_FALSE(*request->ArrayOfSnapshotRestoreParam->SnapshotRestoreParam[0]->Force);

    // Force is offered for the two refusals only, known by status and report number together.
    struct Offer {
        int result, id;
        ForceOffer offer;
    } offers[] = {{103, 1862, ForceOffer::kSubset}, {102, 1095, ForceOffer::kDiskGroupChanged},
                  {103, 1095, ForceOffer::kNone},   {102, 0, ForceOffer::kNone},
                  {1, 1862, ForceOffer::kNone},     {0, 0, ForceOffer::kNone}};
    // The pair (103, 1095) takes its status from one refusal and its number from the other, and
    // gets no offer. This is what keeps an unrelated failure with status 103 from being forced.
    for (const Offer& o : offers)
        EXPECT_EQ(ForceOfferFor(o.result, o.id), o.offer) << o.result << " " << o.id;
}

// Follows one restore through its three calls and varies where it ends. The returned text comes
// from the restore's answer if no job started, from the job's result if it is done, and otherwise
// carries the tag.
TEST_F(SnapshotWizards, RestoreJobStatesAndResults) {
    Memory m;
    SnapshotAnswer* answer = snapshotAnswer(m.soap, dbEntities());
    RestoreWizardSettings settings;
    settings.entities = {entity("/mnt/db", kResourceFileSystem, kChosen)};
    struct Case {
        const char* what;
        const char* tag;  // null: no tag in the restore's answer
        int state;        // -1: no state in the status answer
        int statusId;     // the status answer's message id
        int resultCode, resultId;
        int expected;
        const char* text;
    } cases[] = {
        {"done", "t1", 1, 0, 0, 0, 0, "Restore done"},
        {"done with the subset refusal", "t1", 1, 0, 103, 1862, 103, "subset"},
        {"aborted", "t1", 3, 0, 0, 0, kRestoreAborted, "Restore Job has been cancelled tag t1"},
        {"unknown tag", "t1", -1, 72, 0, 0, kRestoreJobUnknown, "Job not found tag t1"},
        {"no job started", nullptr, 1, 0, 0, 0, kRestoreNoJob, "ERROR: Resources empty"},
    };
    for (const Case& c : cases) {
        // Drops the scripts of the previous case, whose handlers refer to that case's row, before
        // new ones are registered for this row.
        service().reset();
        service().on("KVSnapshotRestore", [&c](struct soap* soap,
                                               _KVSnapshotV11__KVSnapshotRestore*,
                                               _KVSnapshotV11__KVSnapshotRestoreResponse& reply) {
            reply.Message =
                ServiceDouble::message(soap, c.tag ? 0 : 1, c.tag ? "" : "ERROR: Resources empty");
            // Without a tag JobId stays null, which is the sign that no job was started; the
            // message of the restore's own answer is then the text to return.
            if (c.tag) reply.JobId = soap_strdup(soap, c.tag);
            return SOAP_OK;
        });
        service().on("KVSnapshotJobStatus",
                     [&c](struct soap* soap, _KVSnapshot__KVSnapshotJobStatus*,
                          _KVSnapshot__KVSnapshotJobStatusResponse& reply) {
                         reply.Message = ServiceDouble::message(soap, 0, "");
                         reply.Message->messageNumber = soap_new_int(soap);
                         *reply.Message->messageNumber = c.statusId;
                         // A state of -1 leaves the field out of the answer. That and the message
                         // id 72 make up the unknown tag, reported as "Job not found tag t1".
                         if (c.state >= 0) {
                             reply.JobState = soap_new_int(soap);
                             *reply.JobState = c.state;
                         }
                         return SOAP_OK;
                     });
        service().on("KVSnapshotJobResult",
                     [&c](struct soap* soap, _KVSnapshot__KVSnapshotJobResult*,
                          _KVSnapshot__KVSnapshotJobResultResponse& reply) {
                         // For the aborted job this answer would say "Restore done", yet the
                         // expected text is the cancellation, which shows that the result's text
                         // is not used for that state.
                         reply.Message = ServiceDouble::message(
                             soap, c.resultCode, c.resultCode ? "subset" : "Restore done");
                         reply.Message->messageNumber = soap_new_int(soap);
                         *reply.Message->messageNumber = c.resultId;
                         return SOAP_OK;
                     });
        std::string text;
        // A value that appears in no row, so the check for 1862 cannot pass on a leftover.
        int id = -5;
        cstest::Outcome o = captured([&] { return RestoreSnapshot(answer, settings, text, id); });
        EXPECT_EQ(o.status, c.expected) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        if (c.expected == 103) {
            EXPECT_EQ(id, 1862) << c.what;
        }
    }
}

// A refused subset restore must not be forced without asking: the wizard explains, waits for the
// answer and then sends a second request.
TEST_F(SnapshotWizards, RestoreDialogueForcesTheSubsetAfterItsHelp) {
    // The first attempt, t1, meets the subset refusal and later ones succeed. If the wizard
    // repeated the restore under the same tag, the refusal would come back.
    scriptRestoreJobs([](const std::string& tag) {
        return tag == "t1" ? JobOutcome{103, 1862, "subset"} : JobOutcome{0, 0, ""};
    });
    // The LUN alone; "?" shows the help, "y" forces.
    const std::string input = std::string(kSnapshot) + "\n" + kLun + "\ny\n?\ny\nn\n";
    // After the snapshot and the LUN, the first "y" confirms the summary; "?" and the second "y"
    // answer the force question, and "n" ends the dialogue.
    cstest::Outcome o = capturedWithInput(input, [] { return RunRestoreWizard({}); });
    EXPECT_EQ(o.status, 0) << o.out;
    // The success text names the file system /mnt/db as well, although the LUN alone was chosen
    // and the command mentions nothing else.
    for (const char* part :
         {"'kelvane snap restore  -lun sys1:/vol/vol1/lun1  -snapname sys1:/vol/vol1:snap1'\n",
          "\nWarning: Don't press CTRL+C, snap restore is in progress...\n",
          "\nYou are trying to restore a subset of an entity.\n\nFollowing LUN(s) belong to host "
          "entities:\n\t\tsys1:/vol/vol1/lun1\nUse force restore",
          "\nerror you can use force option.\n", "\nSuccessfully restored \n\t FS:    /mnt/db",
          "\n\t LUN:  sys1:/vol/vol1/lun1\nfrom snapshot sys1:/vol/vol1:snap1\n"})
        EXPECT_TRUE(contains(o.out, part)) << part << "\n" << o.out;
    // Two requests show that forcing repeats the restore: the first goes out with Force false, the
    // second with Force true for the same LUN.
    std::vector<std::string> sent = bodies("KVSnapshotRestore");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(contains(sent[0], "<Force>false</Force>")) << sent[0];
    EXPECT_TRUE(contains(sent[1], "<Force>true</Force>")) << sent[1];
    EXPECT_TRUE(contains(sent[1], "<ResourceName>sys1:/vol/vol1/lun1</ResourceName>"));
}

TEST_F(SnapshotWizards, RestoreDialogueSelectsAllAndOffersNoForceForOtherFailures) {
    // Exit status 103 of a failure that is not the subset refusal (another report's number).
    scriptRestoreJobs([](const std::string&) { return JobOutcome{103, 1500, "LUN not found"}; });
    // Enter selects all; the first confirmation is declined, so the selection is asked again.
    const std::string input = std::string(kSnapshot) + "\n\nn\n\ny\nn\n";
    cstest::Outcome o = capturedWithInput(input, [] { return RunRestoreWizard({}); });
    // The failed restore fails the wizard: its status, its report's number before its text.
    EXPECT_EQ(o.status, 103) << o.out;
    // Selecting all lists every entity of the snapshot in the summary, while the command checked
    // next names the file system alone, because its ancestors become implied under the restore
    // rule.
    EXPECT_TRUE(contains(o.out,
                         "\nEntity name(s)       \t\t: /mnt/db, db_KvDg/d10, db_KvDg, "
                         "sys1:/vol/vol1/lun1"))
        << o.out;
    EXPECT_TRUE(contains(o.out,
                         "'kelvane snap restore  -fs /mnt/db  -snapname "
                         "sys1:/vol/vol1:snap1'\n"))
        << o.out;
    // The report number 1500 is shown as 0001-500, padded to seven digits and split after the
    // fourth.
    EXPECT_TRUE(
        contains(o.out, "\n0001-500 LUN not found\nSnap restore failed: sys1:/vol/vol1:snap1\n"))
        << o.out;
    EXPECT_FALSE(contains(o.out, "force restore")) << o.out;
    std::vector<std::string> sent = bodies("KVSnapshotRestore");
    // A single request shows that the failure was not repeated with force, and that the declined
    // first confirmation sent nothing.
    ASSERT_EQ(sent.size(), 1u);
    // Equal first and last positions mean the element does not occur twice, so the implied
    // entities were not sent along with the chosen one.
    EXPECT_EQ(sent[0].find("<ResourceName>"), sent[0].rfind("<ResourceName>")) << sent[0];
}

// Covers how a disconnect finds its type: detected from the host's records, or asked for when the
// name is not there.
TEST_F(SnapshotWizards, DisconnectDialogues) {
    // The host has dg1 with a volume and a mounted file system on it, so disconnecting dg1 affects
    // dependants. "dgx" is left out on purpose and cannot be detected.
    host.diskGroups["dg1"] = {{"/dev/md/dg1/dsk/d10"}, {}, false};
    host.hostVolumes["dg1/d10"] = {"/mnt/data", "dg1", false};
    host.install(service());
    // In the first row the comma and the leading dash are refused, then "dgx" fails detection and
    // "vg" is accepted as the disk group type, 4 in the request. In the last row Enter keeps the
    // default, which is force, hence -full and ForceDisconnect true. An unknown type word ends the
    // dialogue with status 0.
    struct Case {
        const char* what;
        const char* input;
        int status;
        std::vector<const char*> parts;
        const char* body;  // in the disconnect request ("" none sent)
    } cases[] = {
        {"refusals, then an undetected name as a shared disk group",
         "dg1,dg2\n-x\ndgx\nvg\ny\ny\nn\n",
         0,
         {"\nInvalid entity. Multiple entity disconnect is not supported.\n",
          "\nInvalid entity name entered.\n",
          "\nAuto detection failed. If you know the type of the entity, select from \nthe "
          "following list\nlun\tdg\tlvol\tfs\nEnter entity type: ",
          "The device is found to be shared.\n", "\t'kelvane snap disconnect -dg dgx'\n",
          "\nSuccessfully disconnected diskgroup dgx"},
         "<ResourceType>4</ResourceType><ResourceName>dgx</ResourceName></KVStorageResource>"
         "</StorageResources><Shared>true</Shared><ForceDisconnect>false</ForceDisconnect>"},
        {"an unknown type word", "dgx\nxyz\n", 0, {"Invalid entity.\n"}, ""},
        {"a disk group with dependants, force kept",
         "dg1\n\ny\nn\n",
         0,
         {"'dg1' detected as disk group\n", "Host volume:  dg1/d10\nFile System:  /mnt/data\n",
          "\t'kelvane snap disconnect -dg dg1 -full'\n"},
         "<ForceDisconnect>true</ForceDisconnect>"},
    };
    for (const Case& c : cases) {
        // Clears the calls of the previous row so that the count below covers this row alone. The
        // reset also removes the host's answers, which is why they are installed again.
        service().reset();
        host.install(service());
        cstest::Outcome o = capturedWithInput(c.input, [] { return RunDisconnectWizard({}); });
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.out;
        for (const char* part : c.parts)
            EXPECT_TRUE(contains(o.out, part)) << part << "\n" << o.out;
        std::vector<std::string> sent = bodies("KVSnapshotDisconnect");
        // An empty body stands for a dialogue that must stop before any request is sent. It needs
        // its own branch, as an empty string would be found in any text.
        if (c.body[0] == '\0') {
            EXPECT_TRUE(sent.empty()) << c.what;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.what;
            EXPECT_TRUE(contains(sent[0], c.body)) << c.what << "\n" << sent[0];
        }
    }
}

TEST_F(SnapshotWizards, DisconnectResultIsTheLastDisconnects) {
    // No volumes or file systems depend on the group, so no force question comes up and the typed
    // lines cover just two plain disconnects.
    host.diskGroups["dg1"] = {{}, {}, false};
    for (bool failFirst : {false, true}) {
        service().reset();
        host.install(service());
        // Counted anew in each pass. The handler holds a reference to it, which is valid because
        // the wizard runs within the same pass.
        int calls = 0;
        service().on("KVSnapshotDisconnect",
                     [&](struct soap* soap, _KVSnapshotV11__KVSnapshotDisconnect*,
                         _KVSnapshotV11__KVSnapshotDisconnectResponse& reply) {
                         // Exactly one of the two calls fails. With failFirst true, call 1 gives
                         // true == true and fails, and call 2 gives false == true and succeeds;
                         // with failFirst false it is the other way round.
                         const bool fail = (++calls == 1) == failFirst;
                         reply.Message = ServiceDouble::message(
                             soap, fail ? 4 : 0, fail ? "ERROR: api execution failed\n" : "");
                         return SOAP_OK;
                     });
        cstest::Outcome o =
            capturedWithInput("dg1\ny\ny\ndg1\ny\nn\n", [] { return RunDisconnectWizard({}); });
        // A later success clears an earlier failure: failing first ends in 0, failing second in 4.
        // The failure text is printed in both passes, so an early failure still shows in the
        // output.
        EXPECT_EQ(o.status, failFirst ? 0 : 4) << o.out;
        EXPECT_TRUE(contains(o.out, "\n\nSnap disconnect failed")) << o.out;
    }
}

// Goes through the command line instead of calling the wizard directly, to check that the words
// "snap wizard disconnect" lead to it.
TEST_F(SnapshotWizards, PreDispatcherRunsTheWizards) {
    pdtest::Dispatched d{};
    // The outer call supplies standard input, while the output to check is the one returned in d,
    // so its own captured result is not used.
    capturedWithInput("dgx\nxyz\n", [&] {
        d = pdtest::dispatch("snap wizard disconnect");
        return 0;
    });
    // Giving up on an unknown type word is not an error for the command either: the dispatcher
    // passes on the wizard's 0.
    EXPECT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_EQ(d.out.rfind("\nThis command will take you through disconnecting a host entity.\n", 0),
              0u)
        << d.out;
    EXPECT_TRUE(contains(d.out, "Invalid entity.\n")) << d.out;
}

}  // namespace
