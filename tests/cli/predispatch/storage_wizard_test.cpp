// The storage wizards: the kind words, the summary and its equivalent command, the storage
// system and volume lists, the creation records each kind sends to the discovery double for
// its answers, and the delete wizard's command vectors.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/predispatch/console_helpers.h"
#include "cli/predispatch/storage_create_frame.h"
#include "cli/predispatch/storage_create_kinds.h"
#include "cli/predispatch/storage_create_steps.h"
#include "cli/predispatch/storage_delete_wizard.h"
#include "tests/cli/predispatch/host_double.h"

namespace {

using cstest::captured;
using cstest::capturedWithInput;

constexpr ULONG64 kMiB = 1024 * 1024;

// The copy lives in the soap context's managed memory, so a record stays valid after the caller's
// string is gone but not after the context is ended. A null value gives null, which is how a test
// leaves a text field unset.
char* text(struct soap* soap, const char* value) {
    return value != nullptr ? soap_strdup(soap, value) : nullptr;
}

// A storage system entry: its root volume and its volumes, each with its qtrees.
KVCommon__StorageSystemInfo* storageSystem(
    struct soap* soap, const char* name,
    const std::vector<std::pair<const char*, std::vector<const char*>>>& volumes) {
    auto* system = soap_new_KVCommon__StorageSystemInfo(soap);
    system->SystemName = text(soap, name);
    system->RootVolume = text(soap, "/vol/vol0");
    system->Volumes = soap_new_KVCommon__ArrayOfStorageVolumeInfo(soap);
    for (const auto& [volumeName, qtrees] : volumes) {
        auto* volume = soap_new_KVCommon__StorageVolumeInfo(soap);
        // Callers give the bare name; ShortName holds the full path, so "vol1" is stored as
        // "/vol/vol1". The joined string is a temporary, but text copies it before it dies.
        volume->ShortName = text(soap, (std::string("/vol/") + volumeName).c_str());
        // A volume without qtrees gets no array at all rather than an empty one, so the code under
        // test also meets an unset Qtrees pointer.
        if (!qtrees.empty()) {
            volume->Qtrees = soap_new_KVCommon__ArrayOfName(soap);
            for (const char* q : qtrees) volume->Qtrees->Name.push_back(text(soap, q));
        }
        system->Volumes->StorageVolumeInfo.push_back(volume);
    }
    return system;
}

// A local SOAP memory for records built by a test.
struct Memory {
    struct soap soap;
    Memory() { soap_init(&soap); }
    ~Memory() {
        // The order matters: soap_destroy deletes the C++ records, soap_end frees the remaining
        // managed data such as the copied strings, and soap_done then closes the context itself.
        // Every record built on this context dangles afterwards, so a Memory must be declared
        // before the records and outlive their use.
        soap_destroy(&soap);
        soap_end(&soap);
        soap_done(&soap);
    }
};

// Words match without regard to case, and the empty word selects the LUN kind. "luns" is here to
// show that the whole word must match: a known word with something after it is unknown.
TEST(StorageWizard, KindWords) {
    struct {
        const char* word;
        int kind;
    } cases[] = {
        {"", kStorageKindLun},
        {"lun", kStorageKindLun},
        {"DG", kStorageKindDiskGroup},
        {"volumegroup", kStorageKindDiskGroup},
        {"vg", kStorageKindDiskGroup},
        {"HostVol", kStorageKindHostVolume},
        {"lvol", kStorageKindHostVolume},
        {"hostvolume", kStorageKindHostVolume},
        {"fs", kStorageKindFileSystem},
        {"FileSystem", kStorageKindFileSystem},
        {"?", kStorageKindHelp},
        {"HELP", kStorageKindHelp},
        {"bogus", kStorageKindUnknown},
        {"luns", kStorageKindUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(StorageKindFromWord(c.word), c.kind) << c.word;
}

// Records as the kinds fill them, to their summary and command.
TEST(StorageWizard, SummaryAndEquivalentCommand) {
    Memory m;
    struct soap* soap = &m.soap;
    // A null name or a size of 0 leaves that field unset. Together they describe a LUN that the
    // daemon names and whose size comes from elsewhere, as in the disk group record below.
    auto lun = [soap](const char* name, ULONG64 size) {
        auto* record = soap_new_KVProvision__LunCreateParam(soap);
        record->LunName = text(soap, name);
        record->StorageSystemName = text(soap, "sys1");
        record->StorageVolumeName = text(soap, "vol1");
        if (size != 0) {
            record->LunSize = soap_new_ULONG64(soap);
            *record->LunSize = size;
        }
        return record;
    };
    auto luns = [soap](std::vector<KVProvision__LunCreateParam*> records) {
        auto* list = soap_new_KVProvision__ArrayOfLunCreateParam(soap);
        list->LunCreateParam = records;
        return list;
    };
    // Builds a logical volume type around the given volume manager code. Code 2 must come out as
    // "SVM" in the summary and after -vmtype.
    auto volumeType = [soap](int code) {
        auto* type = soap_new_KVCommon__VolumeType(soap);
        type->LogicalVolume = soap_new_KVCommon__LogicalVolumeType(soap);
        type->LogicalVolume->VolumeManager = code;
        return type;
    };

    // Two named LUNs.
    auto* named = soap_new_KVProvision__StorageCreateParam(soap);
    // Both LUNs are 20 MiB, and the expected size is 20.0 MB: the size shown is that of one LUN,
    // not the sum. In the command only the first LUN carries the system and volume path, and the
    // second follows as a bare name.
    named->LunInfo = luns({lun("wl1", 20 * kMiB), lun("wl2", 20 * kMiB)});

    // A disk group of 1 GiB on LUNs the daemon names, with a volume manager.
    auto* group = soap_new_KVProvision__StorageCreateParam(soap);
    // With no LUN name the command cannot use -lun, so it names the place with -filervol and takes
    // its size from the disk group as -dgsize. 1024 * kMiB stays in megabytes, as 1024.0m, and is
    // not turned into gigabytes.
    group->LunInfo = luns({lun(nullptr, 0)});
    group->DiskGroup = soap_new_KVProvision__DiskGroupCreateParam(soap);
    group->DiskGroup->Name = text(soap, "wdg");
    group->DiskGroup->Size = soap_new_ULONG64(soap);
    *group->DiskGroup->Size = 1024 * kMiB;
    group->HostVolume = soap_new_KVProvision__HostVolumeCreateParam(soap);
    group->HostVolume->VolumeType = volumeType(2);

    // A UFS file system on a host volume, shared; and the same without a volume manager.
    auto* fileSystem = soap_new_KVProvision__StorageCreateParam(soap);
    // The qtree is part of the LUN name, so volume vol1 and name qt1/wf must join to
    // /vol/vol1/qt1/wf in the command, while the summary shows qt1/wf on its own line.
    fileSystem->LunInfo = luns({lun("qt1/wf", 100 * kMiB)});
    fileSystem->DiskGroup = soap_new_KVProvision__DiskGroupCreateParam(soap);
    fileSystem->DiskGroup->Name = text(soap, "wdg");
    fileSystem->DiskGroup->Size = soap_new_ULONG64(soap);
    *fileSystem->DiskGroup->Size = 5 * kMiB;  // not shown beside a LUN size
    fileSystem->HostVolume = soap_new_KVProvision__HostVolumeCreateParam(soap);
    fileSystem->HostVolume->Name = text(soap, "whv");
    fileSystem->HostVolume->VolumeType = volumeType(7);
    fileSystem->FileSystem = soap_new_KVProvision__FileSystemCreateParam(soap);
    fileSystem->FileSystem->MountPoints = soap_new_KVCommon__ArrayOfName(soap);
    fileSystem->FileSystem->MountPoints->Name.push_back(text(soap, "/mnt/wfs"));
    // The host's list gives UFS as 6, whereas a create request carries 5, as the file system kind
    // test below checks. The summary reads a creation record, so the number has to pass through
    // ProvisionFsType first.
    fileSystem->FileSystem->FileSystemType = soap_new_int(soap);
    *fileSystem->FileSystem->FileSystemType = ProvisionFsType(6);
    // Only this record is shared, and only its expected text has a device type line and
    // -devicetype; the other two cases would fail if either were printed for them.
    fileSystem->Shared = true;

    // The expected text is compared whole, so tabs, doubled blanks and trailing blanks are part of
    // the contract. The flag is passed beside the record: with it false the expected text has
    // -nolvm and no volume manager line, although the record still holds a volume type.
    struct {
        const KVProvision__StorageCreateParam* record;
        bool volumeManager;
        std::string out;
    } cases[] = {
        {named, true,
         "\nConfiguration Summary:\n\nStorage System     \t: sys1\nVolume Name        \t: "
         "/vol/vol1\nLUN Name           \t: wl1, wl2\nLUN Size           \t: 20.0 MB\n"
         "\nEquivalent CLI command is:\n"
         "kelvane storage create -lun sys1:/vol/vol1/wl1 wl2 -lunsize 20.0m\n"},
        {group, true,
         "\nConfiguration Summary:\n\nStorage System     \t: sys1\nVolume Name        \t: "
         "/vol/vol1\nDisk Group Name    \t: wdg\nDisk Group size    \t: 1024.0 MB\n"
         "Volume Manager     \t: SVM\t\n\nEquivalent CLI command is:\n"
         "kelvane storage create -filervol sys1:/vol/vol1  -dgsize 1024.0m -dg wdg -vmtype SVM\n"},
        {fileSystem, false,
         "\nConfiguration Summary:\n\nStorage System     \t: sys1\nVolume Name        \t: "
         "/vol/vol1\nLUN Name           \t: qt1/wf\nLUN Size           \t: 100.0 MB\n"
         "Disk Group Name    \t: wdg\nHost Volume Name   \t: whv\n\nFile System Name   \t: "
         "/mnt/wfs\t\nFile System Type   \t: UFS\nDevice Type        \t: shared\n"
         "\nEquivalent CLI command is:\nkelvane storage create -lun sys1:/vol/vol1/qt1/wf "
         "-lunsize 100.0m -lvol wdg/whv -fs /mnt/wfs -fstype UFS -nolvm  -devicetype shared \n"},
    };
    for (const auto& c : cases) {
        cstest::Outcome o = captured([&] {
            PrintCreateSummary(c.record, c.volumeManager);
            return 0;
        });
        EXPECT_EQ(o.out, c.out);
    }
}

// The result is a flag, not a count: "sys2" matches both SYS2 and sys2 and still gives 1. The
// address cases need a machine on which localhost resolves to 127.0.0.1.
TEST(StorageWizard, FindStorageSystemByNameOrAddress) {
    Memory m;
    auto* list = soap_new_KVCommon__ArrayOfStorageSystemInfo(&m.soap);
    for (const char* name : {"sys1", "127.0.0.1", "SYS2", "sys2"})
        list->StorageSystemInfo.push_back(storageSystem(&m.soap, name, {}));
    struct {
        const char* typed;
        int found;
        int entry;  // index of the entry returned
    } cases[] = {
        {"SYS1", 1, 0},
        {"localhost", 1, 1},  // listed by its address
        {"sys2", 1, 3},       // the last match is the one returned
        {"sys9", 0, -1},
    };
    for (const auto& c : cases) {
        // Reset for each case, because an unmatched name is expected to leave the pointer null.
        // The check compares pointers, so a match must return the list's own entry and not a copy
        // of it.
        KVCommon__StorageSystemInfo* entry = nullptr;
        EXPECT_EQ(FindStorageSystem(c.typed, list, entry), c.found) << c.typed;
        EXPECT_EQ(entry, c.entry < 0 ? nullptr : list->StorageSystemInfo[c.entry]) << c.typed;
    }
    // The reverse of the localhost case above: here the list holds the name and the user types the
    // address. A null list, checked last, simply finds nothing.
    auto* named = soap_new_KVCommon__ArrayOfStorageSystemInfo(&m.soap);
    named->StorageSystemInfo.push_back(storageSystem(&m.soap, "localhost", {}));
    KVCommon__StorageSystemInfo* entry = nullptr;
    EXPECT_EQ(FindStorageSystem("127.0.0.1", named, entry), 1);  // typed by its address
    EXPECT_EQ(FindStorageSystem("sys1", nullptr, entry), 0);
}

TEST(StorageWizard, VolumeAndQtreeLists) {
    Memory m;
    // vol0 is also the root volume that storageSystem sets, and the expected list leaves it out.
    // The other names are printed without their /vol/ prefix, four on the first row and the fifth
    // on the next.
    auto* system = storageSystem(&m.soap, "sys1",
                                 {{"vol0", {}},
                                  {"a", {}},
                                  {"b", {}},
                                  {"c", {}},
                                  {"d", {}},
                                  {"e", {"q1", "q2", "q3", "q4", "q5", "q6"}}});
    cstest::Outcome o = captured([&] { return PrintVolumes("sys1", system); });
    EXPECT_EQ(o.status, 0);
    const std::string cell = "                   ";  // a name of one letter in 20 columns
    EXPECT_EQ(o.out, "\nFollowing is a list of volumes in the storage system: \na" + cell + "b" +
                         cell + "c" + cell + "d" + cell + "\ne" + cell + "\n");
    // An empty system name and a missing system entry are both refused with status 108.
    EXPECT_EQ(captured([&] { return PrintVolumes("", system); }).status, 108);
    EXPECT_EQ(captured([&] { return PrintVolumes("sys1", nullptr); }).status, 108);

    bool hasQtrees = false;
    // The volume path is matched without regard to case, so /VOL/E finds /vol/e. Six qtrees are
    // used because a row holds five: q6 has to start a second row.
    o = captured([&] { return PrintQtrees("/VOL/E", system, hasQtrees); });
    EXPECT_TRUE(hasQtrees);
    const std::string q = "                  ";  // two letters in 20 columns
    EXPECT_EQ(o.out,
              "\nFollowing is the list of qtree(s) available in the storage volume you have "
              "selected: \n\nq1" +
                  q + "q2" + q + "q3" + q + "q4" + q + "q5" + q + "\nq6" + q);
    // Set back by hand because the call above left it true. The check below therefore shows that a
    // volume without qtrees does not set the flag, not that the call clears an old value.
    hasQtrees = false;
    o = captured([&] { return PrintQtrees("/vol/a", system, hasQtrees); });
    EXPECT_FALSE(hasQtrees);
    EXPECT_EQ(o.out, "");
    // Qtree and volume names ignore case as well, but the volume has to be a complete name: /vol/
    // alone matches nothing.
    EXPECT_EQ(QtreeExists("/vol/e", "Q6", system), 1);
    EXPECT_EQ(QtreeExists("/vol/a", "q6", system), 0);
    EXPECT_EQ(VolumeExists("/vol/E", system), 1);
    EXPECT_EQ(VolumeExists("/vol/", system), 0);
}

// The kinds against the double: a host with sys1 (root vol0, vol1 holding qtree qt1), UFS,
// SVM, and the disk group "used" and file system "/mnt/used" already on it.
class StorageCreateKinds : public pdtest::DetectionTest {
  protected:
    void SetUp() override {
        pdtest::DetectionTest::SetUp();
        // Handlers are registered after the base fixture has set itself up. A test can register
        // the same operation again to replace one of these, as the frame test does with the
        // storage resource list.
        service().on("KVDiscoveryGetInfo",
                     [this](struct soap* soap, _KVDiscovery__KVDiscoveryGetInfo*,
                            _KVDiscovery__KVDiscoveryGetInfoResponse& reply) {
                         reply.Message = cstest::ServiceDouble::message(soap, 0, "");
                         auto* host = soap_new_KVCommon__KVHost(soap);
                         host->StorageSystems = soap_new_KVCommon__ArrayOfStorageSystemInfo(soap);
                         host->StorageSystems->StorageSystemInfo.push_back(
                             storageSystem(soap, "sys1", {{"vol0", {}}, {"vol1", {"qt1"}}}));
                         host->FileSystemTypes = soap_new_KVCommon__ArrayOfFileSystemType(soap);
                         // Exactly one file system type and one volume manager are offered, so the
                         // kinds announce "Taking 'UFS'" and "Taking 'SVM'" instead of asking.
                         // Adding a second entry to either list would call for more answers in the
                         // scripted input of the tests.
                         host->FileSystemTypes->FileSystemType = {6};
                         host->VolumeTypes = soap_new_KVCommon__ArrayOfVolumeType(soap);
                         auto* svm = soap_new_KVCommon__VolumeType(soap);
                         svm->LogicalVolume = soap_new_KVCommon__LogicalVolumeType(soap);
                         svm->LogicalVolume->VolumeManager = 2;
                         host->VolumeTypes->VolumeType.push_back(svm);
                         // Read when the request arrives, not when the handler is registered, so a
                         // test may set clustered at any point before it calls run.
                         host->Clustered = clustered;
                         reply.Host = host;
                         return SOAP_OK;
                     });
        service().on("KVDiscoveryStorageResourceListInfo",
                     [](struct soap* soap, _KVDiscovery__KVDiscoveryStorageResourceListInfo*,
                        _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& reply) {
                         reply.Message = cstest::ServiceDouble::message(soap, 0, "");
                         reply.StorageResources =
                             soap_new_KVCommon__ArrayOfKVStorageResourceInfo(soap);
                         const struct {
                             const char* name;
                             int type;
                         } held[] = {{"used", 4}, {"used/hv", 5}, {"/mnt/used", 6}};
                         // These are the names the kinds must refuse as already in use. The disk
                         // group part of a host volume name is checked too: "used/x" is refused
                         // because the group "used" exists, although no volume x does.
                         for (const auto& h : held) {
                             auto* info = soap_new_KVCommon__KVStorageResourceInfo(soap);
                             info->Name = soap_strdup(soap, h.name);
                             info->SecondName = soap_strdup(soap, h.name);
                             info->ResourceType = h.type;
                             reply.StorageResources->KVStorageResourceInfo.push_back(info);
                         }
                         return SOAP_OK;
                     });
        service().on("KVProvisionCreateStorage",
                     [this](struct soap* soap, _KVProvision__KVProvisionCreateStorage*,
                            _KVProvision__KVProvisionCreateStorageResponse& reply) {
                         struct sigaction current {};
                         // A null new action only reads the current one. Signal handlers belong to
                         // the whole process, so this records the handler that is in force while
                         // the create request is being served; the tests compare it with
                         // API_handler.
                         sigaction(SIGINT, nullptr, &current);
                         interruptAtCreate = current.sa_handler;
                         // Counts down with each create, so a value of 1 fails the next create and
                         // lets the one after it succeed.
                         if (failCreates > 0) {
                             --failCreates;
                             reply.Message = cstest::ServiceDouble::message(
                                 soap, 102, "Failed to map LUN /vol/vol1/wl1 to igroup ig1\n");
                             // The number is printed split at the thousands: 1115 has to appear as
                             // 0001-115 in front of the text, which the failed create test looks
                             // for.
                             reply.Message->messageNumber = soap_new_int(soap);
                             *reply.Message->messageNumber = 1115;
                             reply.Message->severity = soap_new_int(soap);
                             *reply.Message->severity = 2;
                             // The call itself succeeds; the failure travels in the message's
                             // status. This exercises the path for a refusal by the daemon, not
                             // the one for a broken connection.
                             return SOAP_OK;
                         }
                         reply.Message = cstest::ServiceDouble::message(soap, 0, "");
                         reply.CreatedStorageList =
                             soap_new_KVProvision__ArrayOfCreatedStorage(soap);
                         return SOAP_OK;
                     });
    }

    // Runs a kind on its own pass context with the typed answers; the create request's body,
    // or "" when none was sent.
    std::string run(int (*kind)(struct soap*, KVProvision__StorageCreateParam*),
                    const std::string& input) {
        struct soap context;
        InitServiceContext(&context);
        // The creation record belongs to the context and goes with it when the context is freed.
        // The tests therefore look at the request body that the double recorded, not at the
        // record.
        auto* creation = soap_new_KVProvision__StorageCreateParam(&context);
        outcome = capturedWithInput(input, [&] { return kind(&context, creation); });
        FreeServiceContext(&context);
        // Only the first create recorded is returned, which is enough because each test calls run
        // once. Everything the kind printed, and its status, are left in outcome.
        for (const cstest::Call& call : service().calls())
            if (call.operation == "KVProvisionCreateStorage") return call.body;
        return "";
    }

    // The volume paths the wizard asked the daemon about, in the order of asking. A name refused
    // locally must not appear here, which is how the tests tell a local refusal from one by the
    // daemon.
    std::vector<std::string> canCreatePaths() {
        std::vector<std::string> paths;
        for (const cstest::Call& call : service().calls()) {
            if (call.operation != "KVProvisionCanCreateStorage") continue;
            // 19 is the length of the opening tag, so start is the first character of the path,
            // and the path ends at the next closing tag.
            const size_t start = call.body.find("<StorageVolumePath>") + 19;
            paths.push_back(call.body.substr(start, call.body.find("</", start) - start));
        }
        return paths;
    }

    bool clustered = false;
    // How many creates, from the next, the daemon answers with a failed map (status 102).
    int failCreates = 0;
    // Stays null when no create reaches the double, so comparing it with API_handler also proves
    // that a create was sent.
    void (*interruptAtCreate)(int) = nullptr;
    cstest::Outcome outcome{};
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(StorageCreateKinds, LunKindSendsNamedLunsOfTheSize) {
    // Installed before the run so that the last check can tell whether the kind put this handler
    // back after swapping in its own for the create.
    signal(SIGINT, handler);
    // The answers are system, volume, no qtree, LUN names, two sizes and an empty confirmation.
    // The names are trimmed, sorted and stripped of duplicates, leaving wl1 and wl2. 20000000t
    // would be about 2 * 10^19 bytes, more than 64 bits can hold, and is refused; 20m becomes
    // 20971520.
    const std::string body = run(RunLunCreate, "sys1\nvol1\n\n wl2, wl1 ,wl1\n20000000t\n20m\n\n");
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_TRUE(has(outcome.out, "Invalid size entered. Please re-enter: ")) << outcome.out;
    EXPECT_EQ(canCreatePaths(), (std::vector<std::string>{"/vol/vol1/wl1", "/vol/vol1/wl2"}));
    EXPECT_TRUE(has(body,
                    "<LunCreateParam><LunName>wl1</LunName><LunSize>20971520</LunSize>"
                    "<StorageSystemName>sys1</StorageSystemName><StorageVolumeName>vol1"
                    "</StorageVolumeName></LunCreateParam><LunCreateParam><LunName>wl2"))
        << body;
    EXPECT_TRUE(has(body, "<Shared>false</Shared>")) << body;
    EXPECT_FALSE(has(body, "<DiskGroup>")) << body;
    EXPECT_EQ(interruptAtCreate, &API_handler);
    // The more-storage question after the create can be interrupted again.
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, &handler);
}

TEST_F(StorageCreateKinds, LunNamesRefusedBeforeTheDaemonIsAsked) {
    // qt9 does not exist and is asked for again, then qt1 is taken. The list with only commas
    // yields no name, and "." and "w l" are invalid, so wl1 is the first name to reach the daemon.
    // The "n" at the confirmation starts again from the storage system, and the second round must
    // not keep qt1.
    run(RunLunCreate,
        "sys1\nvol1\nqt9\nqt1\n , ,\n.\nw l\nwl1\n10m\nn\nsys1\nvol1\n\nwl3\n10m\n\n");
    for (const char* shown :
         {"\nInvalid qtree name. \n", "\nInvalid LUN name '.'\n", "\nInvalid LUN name 'w l'\n"})
        EXPECT_TRUE(has(outcome.out, shown)) << shown;
    // The qtree of the first attempt, none in the second (after the "n" at the confirmation).
    EXPECT_EQ(canCreatePaths(), (std::vector<std::string>{"/vol/vol1/qt1/wl1", "/vol/vol1/wl3"}));
}

TEST_F(StorageCreateKinds, ClusterHostAsksTheDeviceType) {
    // Makes the discovery reply report a cluster, which adds the device type question after the
    // size. The other LUN tests script no answer for it, so it must not be asked on a single host.
    clustered = true;
    const std::string body = run(RunLunCreate, "sys1\nvol1\n\nwl1\n10m\n?\n shared\nshared\n\n");
    EXPECT_TRUE(has(outcome.out, "Storage wizard help: You can create an entity")) << outcome.out;
    EXPECT_TRUE(has(outcome.out, "Device Type        \t: shared\n"));
    EXPECT_TRUE(has(outcome.out, " -devicetype shared "));
    EXPECT_TRUE(has(body, "<Shared>true</Shared>")) << body;
}

TEST_F(StorageCreateKinds, DiskGroupKind) {
    // "w g" fails on its blank and "used" is taken, so wdg2 is the third try. The empty answer
    // after it leaves the LUN unnamed, and 100m then becomes the size of the group, 104857600
    // bytes, not of a LUN.
    const std::string body = run(RunDiskGroupCreate, "sys1\nvol1\nw g\nused\nwdg2\n\n100m\n\n");
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_TRUE(has(outcome.out, "Taking 'SVM' as volume manager."));
    EXPECT_TRUE(has(outcome.out, "\nInvalid characters in DG Name"));
    EXPECT_TRUE(has(outcome.out, "used name already in use\n\n"));
    EXPECT_TRUE(has(body, "<LunCreateParam><StorageSystemName>sys1</StorageSystemName>"))
        << body;  // no LUN name: the daemon chooses
    EXPECT_TRUE(has(body,
                    "<DiskGroup><Name>wdg2</Name><Size>104857600</Size></DiskGroup>"
                    "<addCreateDg>true</addCreateDg>"))
        << body;
    EXPECT_TRUE(has(body, "<Logical>true</Logical><VolumeType><LogicalVolume><VolumeManager>2"))
        << body;
}

TEST_F(StorageCreateKinds, HostVolumeKind) {
    // The first three names lack a slash, a disk group and a volume name in turn, so each is
    // refused for its format; used/x has the right form but its group is taken. After wdg3/whv the
    // "y" leads to LUN names and a size for each, 50m or 52428800 bytes, so the disk group is sent
    // without a size.
    const std::string body = run(RunHostVolumeCreate,
                                 "sys1\nvol1\nwhv\n/whv\nwdg3/ \nused/x\nwdg3/whv\ny\n\nwh1,wh2\n"
                                 "50m\n\n");
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    size_t refused = 0;
    // Counts the refusals, since finding the message once would not show that all three names were
    // refused. Stepping at forward by one moves past the match just found; without it the loop
    // would find the same one for ever.
    for (size_t at = 0; (at = outcome.out.find("\nInvalid format for host volume name\n", at)) !=
                        std::string::npos;
         ++at)
        ++refused;
    EXPECT_EQ(refused, 3u) << outcome.out;
    EXPECT_TRUE(has(outcome.out, "used name already in use\n\n"));
    EXPECT_TRUE(has(outcome.out, " -lvol wdg3/whv -vmtype SVM"));
    EXPECT_TRUE(has(body, "<DiskGroup><Name>wdg3</Name></DiskGroup>")) << body;
    EXPECT_TRUE(has(body, "<HostVolume><Name>whv</Name><Logical>true</Logical>")) << body;
    EXPECT_TRUE(has(body, "<createHostVolume>true</createHostVolume>")) << body;
    EXPECT_TRUE(has(body, "<LunName>wh2</LunName><LunSize>52428800</LunSize>")) << body;
}

TEST_F(StorageCreateKinds, FileSystemKindSendsTheServicesUfsNumber) {
    // The empty third answer keeps the volume manager, where the next test types "n". /mnt/used is
    // refused as a mount point and "used" as a disk group, each followed by a name that is free.
    // The size goes to the disk group, as no LUN is described.
    const std::string body =
        run(RunFileSystemCreate, "sys1\nvol1\n\n/mnt/used\n/mnt/wfs\n\n\nused\nwdg\n100m\n\n");
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_TRUE(has(outcome.out, "Taking 'UFS' as file system."));
    EXPECT_TRUE(has(outcome.out, "/mnt/used name already in use\n\n"));
    EXPECT_TRUE(has(outcome.out, "File System Type   \t: UFS\n"));
    EXPECT_TRUE(has(outcome.out, " -fs /mnt/wfs -fstype UFS\n"));
    EXPECT_TRUE(has(body,
                    "<DiskGroup><Name>wdg</Name><Size>104857600</Size></DiskGroup>"
                    "<addCreateDg>true</addCreateDg>"))
        << body;
    // The host offered type 6, and 5 is what must be sent: the discovery and creation services
    // number UFS differently.
    EXPECT_TRUE(has(body,
                    "<FileSystem><FileSystemType>5</FileSystemType><MountPoints><Name>"
                    "/mnt/wfs</Name></MountPoints>"))
        << body;
    EXPECT_TRUE(has(body, "<createFileSystem>true</createFileSystem>")) << body;
    EXPECT_EQ(interruptAtCreate, &API_handler);
}

TEST_F(StorageCreateKinds, FileSystemWithoutVolumeManagerTakesOneLun) {
    // The "n" drops the volume manager and the "y" chooses to describe LUNs. Two names are then
    // one too many, so wa,wb is refused and the question comes back for wa alone.
    const std::string body =
        run(RunFileSystemCreate, "sys1\nvol1\nn\n/mnt/wfs2\ny\n\nwa,wb\nwa\n10m\n\n");
    EXPECT_TRUE(has(outcome.out,
                    "\nFile system cannot be created over multiple LUNs without "
                    "specifying the \nvolume manager.\n"));
    EXPECT_TRUE(has(outcome.out, " -nolvm ")) << outcome.out;
    EXPECT_TRUE(has(body, "<LunName>wa</LunName><LunSize>10485760</LunSize>")) << body;
    EXPECT_TRUE(has(body, "<Logical>false</Logical>")) << body;
    // wb is missing, and wa appears once: the pair was turned down before the daemon was asked
    // about either name.
    EXPECT_EQ(canCreatePaths(), (std::vector<std::string>{"/vol/vol1/wa"}));
}

TEST_F(StorageCreateKinds, FrameHelpUnknownWordsAndFailingKinds) {
    service().on("KVDiscoveryStorageResourceListInfo",
                 [](struct soap* soap, _KVDiscovery__KVDiscoveryStorageResourceListInfo*,
                    _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& reply) {
                     reply.Message = cstest::ServiceDouble::message(soap, 1, "none here");
                     return SOAP_OK;
                 });
    // Help returns straight to the entity question, so "bogus" answers that. An unknown word
    // instead leads to the question about more storage, which is why a "y" follows it before the
    // wizard goes on to help and fs.
    cstest::Outcome o =
        capturedWithInput("?\nbogus\ny\nhelp\nfs\n", [] { return StorageCreateWizard(); });
    // The file system kind fails (no storage resources), which ends the wizard with its status.
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(has(o.out,
                    "Create a filesystem if you want to store files on the storage "
                    "system.\n"));
    EXPECT_TRUE(has(o.out,
                    "Invalid storage entity entered.\n\n\nDo you want to create more "
                    "storage {y, n}[y]?: "));
    // Looks only at the output after the last fetch, because the question does appear earlier,
    // after "bogus". If the fetch line were missing, substr would throw and the test would fail
    // rather than pass by accident.
    EXPECT_FALSE(has(o.out.substr(o.out.rfind("Fetching storage resources")),
                     "Do you want to create more storage"));
}

// Unlike a kind that fails before its create, a create refused by the daemon does not end the
// wizard: it still asks about more storage. The first failure is remembered, so a later success
// does not turn 102 back into 0.
TEST_F(StorageCreateKinds, AFailedCreateFailsTheWizardWithItsNumberedReport) {
    // The answers for one whole create. The leading empty line takes the LUN kind at the entity
    // question, and the closing one accepts the confirmation, so a case can chain creates by
    // putting "y" between two copies.
    const std::string lun = "\nsys1\nvol1\n\nwl1\n10m\n\n";
    struct Case {
        const char* what;
        int failures;
        std::string input;
        int status;
    } cases[] = {
        {"a failed create, then no more", 1, lun + "n\n", 102},
        {"a failed create, then one that succeeds", 1, lun + "y\n" + lun + "n\n", 102},
        {"a create that succeeds", 0, lun + "n\n", 0},
    };
    for (const Case& c : cases) {
        failCreates = c.failures;
        cstest::Outcome o = capturedWithInput(c.input, [] { return StorageCreateWizard(); });
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.out;
        EXPECT_EQ(has(o.out, "\n\n0001-115 Failed to map LUN /vol/vol1/wl1 to igroup ig1\n"),
                  c.failures > 0)
            << c.what << "\n"
            << o.out;
    }
}

// The delete wizard's vectors, from the lister's records and the answers typed.
TEST(StorageDeleteWizard, CommandVectors) {
    auto record = [](const char* name, int type, bool shared = false, bool related = false) {
        EntityRecord r;
        r.name = name;
        r.type = type;
        r.shared = shared;
        r.related = related;
        return r;
    };
    using Words = std::vector<std::string>;
    // Both command vectors begin with these words even when no entity falls to them, so an unused
    // command is expected to equal kDelete and not to be empty.
    const Words kDelete{"kelvane", "storage", "delete"};
    auto with = [&](Words tail) {
        Words words = kDelete;
        words.insert(words.end(), tail.begin(), tail.end());
        return words;
    };
    // LUNs go to one command and host entities to the other, and a case gives both expected
    // vectors. The input answers only what the records leave open: a record of kEntityNone is
    // asked for its kind, and a related one for the full option.
    struct Case {
        const char* what;
        std::vector<EntityRecord> records;
        const char* input;
        Words lun, host;
    } cases[] = {
        {"kinds in map order, switch before the first name",
         {record("dg1/hv1", kEntityHostVolume), record("dg2", kEntityDiskGroup),
          record("dg3/hv", kEntityHostVolume), record("s:/vol/v/l1", kEntityLun)},
         "",
         with({"-lun", "s:/vol/v/l1"}),
         with({"-lvol", "dg1/hv1", "-dg", "dg2", "dg3/hv"})},
        {"one device-type pair, in the vector of the first shared entity",
         {record("/mnt/a", kEntityFileSystem), record("s:/vol/v/l1", kEntityLun, true),
          record("zdg", kEntityDiskGroup, true)},
         "",
         with({"-lun", "s:/vol/v/l1", "-devicetype", "shared"}),
         with({"-fs", "/mnt/a", "-dg", "zdg"})},
        {"-full once, at the very end",
         {record("dg1", kEntityDiskGroup, false, true),
          record("dg2/hv", kEntityHostVolume, false, true), record("/mnt/x", kEntityNone)},
         "y\nn\nfs\nsvm\n",
         kDelete,
         with({"-dg", "dg1", "-lvol", "dg2/hv", "-fs", "/mnt/x", "-vmtype", "svm", "-full"})},
        {"names typed by hand: no volume-manager question for a LUN",
         {record("a", kEntityNone), record("b", kEntityNone)},
         "LUN\nlun\nlun\n",
         with({"-lun", "a", "b"}),
         kDelete},
    };
    for (const Case& c : cases) {
        std::map<int, EntityRecord> entities;
        // The index is worked out before the new entry is inserted, so the keys run 0, 1, 2 and
        // the map keeps the order of the case's records. The expected word order depends on that.
        for (const EntityRecord& r : c.records) entities[static_cast<int>(entities.size())] = r;
        DeleteCommands commands;
        cstest::Outcome o = capturedWithInput(c.input, [&] {
            PlanDeletion(entities, commands);
            return 0;
        });
        EXPECT_EQ(commands.lunWords, c.lun) << c.what;
        EXPECT_EQ(commands.hostWords, c.host) << c.what;
        // "LUN" in capitals is refused here, unlike in the creation wizard, so three answers serve
        // two names: one refusal, then "lun" for a and "lun" for b.
        if (std::string(c.what).find("by hand") != std::string::npos) {
            EXPECT_TRUE(has(o.out, "Invalid choice entered.\n")) << o.out;
            EXPECT_FALSE(has(o.out, "volume manager type")) << o.out;
        }
    }
}

TEST(StorageDeleteWizard, SummaryAndCommands) {
    DeleteCommands commands;
    std::map<int, EntityRecord> entities;
    entities[0].name = "sys1:/vol/vol1/wl1";
    entities[0].type = kEntityLun;
    entities[1].name = "wdg";
    entities[1].type = kEntityDiskGroup;
    entities[1].related = true;
    // A device path, which the warning is expected to shorten to group and volume:
    // /dev/md/wdg/dsk/d100 is shown as wdg/d100.
    entities[1].diskGroupHostVolume = "/dev/md/wdg/dsk/d100";
    entities[1].hostVolumeFileSystem = "/mnt/wfs";
    cstest::Outcome o = capturedWithInput("y\n", [&] {
        // Planning asks the questions and fills the vectors; printing works from those vectors
        // alone, so it has to come second. The expected text holds the output of both in that
        // order.
        PlanDeletion(entities, commands);
        PrintDeletion(commands);
        return 0;
    });
    EXPECT_EQ(o.out,
              "\n'sys1:/vol/vol1/wl1' detected as LUN\n\n"
              "\n'wdg' detected as disk group\n\n"
              "kelvane cannot delete wdg, deleting wdg \nwill destroy all of the data on the "
              "following associated host entities\n\nHost volume:   wdg/d100\n"
              "File System:   /mnt/wfs\n\nUsing full option will delete all the entitie(s) "
              "associated with wdg. \nElse wdg can not be deleted\n"
              "\nWould you like to proceed with full option?{y, n}[n]:"
              "\nConfiguration Summary:\n\nDisk group(s)\t: wdg\nLUN(s)\t: sys1:/vol/vol1/wl1"
              "\n\nThe equivalent CLI command is:\n\t'kelvane storage delete -lun "
              "sys1:/vol/vol1/wl1 '\n\n\nThe equivalent CLI command is:\n\t'kelvane storage "
              "delete -dg wdg -full '\n");
}

// Passed to RunDeletion in place of fork. It fails as fork does, with -1 and errno set, so the
// report can be checked against the text for EAGAIN without exhausting the system's processes.
pid_t failingFork() {
    errno = EAGAIN;
    return -1;
}

TEST(StorageDeleteWizard, ACommandThatCannotStartIsReported) {
    DeleteCommands commands;
    // The words are appended, not assigned, because a new DeleteCommands already starts with
    // "kelvane storage delete", as the expected messages show.
    commands.lunWords.insert(commands.lunWords.end(), {"-lun", "s:/vol/v/l1"});
    commands.hostWords.insert(commands.hostWords.end(), {"-dg", "dg1"});
    cstest::Outcome o = captured([&] { return RunDeletion(commands, failingFork); });
    EXPECT_EQ(o.status, 1);
    // Both commands are reported, so failing to start the first does not keep the second from
    // being tried.
    EXPECT_EQ(o.err, "\nFailed to run 'kelvane storage delete -lun s:/vol/v/l1': " +
                         std::string(strerror(EAGAIN)) +
                         "\n\nFailed to run 'kelvane storage delete -dg dg1': " + strerror(EAGAIN) +
                         "\n");
}

// The exit statuses the next children end with, in turn.
std::vector<int> g_childStatuses;

pid_t exitingChild() {
    // The status is taken off the list before the fork, in the parent. Done in the child, the
    // removal would change only the child's copy, and the next command would get the same status
    // again. The list must hold one entry for each expected call.
    const int status = g_childStatuses.front();
    g_childStatuses.erase(g_childStatuses.begin());
    const pid_t child = fork();
    // The child ends here and never returns to RunDeletion, so no real command is run. _exit skips
    // the exit handlers and the buffered output copied from the test process, which would
    // otherwise be written twice.
    if (child == 0) _exit(status);
    return child;
}

TEST(StorageDeleteWizard, TheFirstFailingCommandsStatusIsTheWizards) {
    DeleteCommands commands;
    commands.lunWords.insert(commands.lunWords.end(), {"-lun", "s:/vol/v/l1"});
    commands.hostWords.insert(commands.hostWords.end(), {"-dg", "dg1"});
    // The first status that is not 0 wins: 0 and 4 give 4, while 3 and 4 give 3.
    struct Case {
        int lun, host, status;
    } cases[] = {{0, 0, 0}, {0, 4, 4}, {3, 0, 3}, {3, 4, 3}};
    for (const Case& c : cases) {
        // The order follows that of the commands, LUN first and host second; swapping them would
        // make the last case expect the wrong status.
        g_childStatuses = {c.lun, c.host};
        EXPECT_EQ(RunDeletion(commands, exitingChild), c.status) << c.lun << " " << c.host;
        // An empty list proves that two children were started, even in the cases where the first
        // command failed.
        EXPECT_TRUE(g_childStatuses.empty()) << "both commands run";
    }
}

}  // namespace
