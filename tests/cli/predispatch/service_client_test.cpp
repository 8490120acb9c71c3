// The wizard service client against the discovery double: the endpoint and the context's
// credentials, each operation's request, printed texts and result, and the type tables.
#include "cli/predispatch/service_client.h"

#include <gtest/gtest.h>

#include "cli/kelvane/daemon_protocol.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "tests/cli/predispatch/host_double.h"

namespace {

using cstest::captured;
using cstest::ServiceDouble;

// A context prepared for the test and released after it.
struct Context {
    struct soap soap;
    // Needs a stored daemon password: without one InitServiceContext ends the whole process with
    // status 13 instead of returning an error, as the death test below shows.
    Context() { InitServiceContext(&soap); }
    // Released by scope, so a test that an ASSERT leaves early gives the context back too.
    ~Context() { FreeServiceContext(&soap); }
};

// Optional integers of a message are pointers, where null means absent. The cell belongs to the
// soap context and goes with its soap_end, so nothing here deletes it.
int* integer(struct soap* soap, int value) {
    int* cell = soap_new_int(soap);
    *cell = value;
    return cell;
}

// Builds a daemon message for the scripted replies. A nonzero id passes 1 to the double in place
// of 0 and also becomes the message number; id 0 sets no number. Kind 0 leaves the severity as the
// double made it. So message(soap, 2706, 4, "x") carries number 2706 and severity 4, while
// message(soap, 0, 0, "") is the plain good answer.
KVCommon__KVMessage* message(struct soap* soap, int id, int kind, const char* text) {
    KVCommon__KVMessage* m = ServiceDouble::message(soap, id != 0 ? 1 : 0, text);
    if (id != 0) m->messageNumber = integer(soap, id);
    if (kind != 0) m->severity = integer(soap, kind);
    return m;
}

// Adds nothing to the fixture but a suite name; the double and the client pointed at it come from
// DetectionTest.
class ServiceClient : public pdtest::DetectionTest {};

TEST_F(ServiceClient, EndpointAndCredentials) {
    EXPECT_EQ(GetDaemonEndpoint(), "http://localhost:" + std::to_string(service().port()));
    // The endpoint is computed from these globals at each call, so changing them between two calls
    // is enough to switch scheme and port.
    g_useHttps_daemon = 1;
    g_contactHTTPS_port_daemon = 4443;
    EXPECT_EQ(GetDaemonEndpoint(), "https://localhost:4443");
    // Must be put back before the context below is used: its request has to reach the double,
    // which was addressed over plain http above.
    g_useHttps_daemon = 0;

    Context context;
    EXPECT_STREQ(context.soap.passwd, "Secret pass");
    // The login name depends on the account that runs the test, so it is checked for presence and
    // not for a value.
    EXPECT_NE(context.soap.userid, nullptr);
    bool noStorage = false;
    KVCommon__KVHost* host = nullptr;
    EXPECT_EQ(GetHostInfo(&context.soap, &host, true, &noStorage), 0);
    // The request carries the login name and the stored password.
    EXPECT_NE(service().calls().at(0).raw.find("Authorization: Basic "), std::string::npos);
}

// A call the daemon refused unread for its caps (HTTP 503) is made again, with the context's
// credentials, until it is taken.
TEST_F(ServiceClient, ACallRefusedForTheCapsIsMadeAgain) {
    // The handler holds this by reference, so it has to stay alive for as long as calls can
    // arrive.
    int refusals = 2;
    service().on("KVDiscoveryGetInfo",
                 [&refusals](struct soap* soap, _KVDiscovery__KVDiscoveryGetInfo*,
                             _KVDiscovery__KVDiscoveryGetInfoResponse& reply) {
                     // The old value is compared: 2 and 1 are refused and 0 is answered, which
                     // makes the three calls expected below. The count then goes below zero, so a
                     // further call would be answered as well.
                     if (refusals-- > 0) return 503;
                     reply.Message = message(soap, 0, 0, "");
                     reply.Host = soap_new_KVCommon__KVHost(soap);
                     return SOAP_OK;
                 });
    Context context;
    bool noStorage = false;
    KVCommon__KVHost* host = nullptr;
    EXPECT_EQ(GetHostInfo(&context.soap, &host, true, &noStorage), 0);
    EXPECT_NE(host, nullptr);
    const std::vector<cstest::Call> calls = service().calls();
    // ASSERT rather than EXPECT, because a wrong count would make the loop over the calls prove
    // little or nothing: with no calls it would pass unchecked.
    ASSERT_EQ(calls.size(), 3u);
    for (const cstest::Call& call : calls)
        EXPECT_NE(call.raw.find("Authorization: Basic "), std::string::npos);
}

TEST_F(ServiceClient, NoDaemonPasswordEndsBeforeAnythingIsSent) {
    // The double runs a thread, and forking a threaded process is unreliable. This style starts
    // the test program afresh for the child, which then runs the fixture's set-up itself.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The closing exit(0) is reached when InitServiceContext returns; its status differs from 13,
    // so the test then fails. The text is a regular expression searched for in the child's
    // standard error.
    EXPECT_EXIT(
        {
            // The double's thread would hold the ending process up.
            service().stop();
            access_delete(KVX_DAEMON_ENTRY, 1);
            struct soap context;
            InitServiceContext(&context);
            exit(0);
        },
        testing::ExitedWithCode(13),
        "No entry found for daemon password. Please run kelvaned passwd.\n");
}

TEST_F(ServiceClient, PrintMessage) {
    // A bare context is enough here: it only owns the messages, and no call is made that would
    // need credentials.
    struct soap soap;
    cstest::Outcome o = captured([] { return PrintMessage(nullptr); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    // With an empty text nothing is printed, yet the result is still the message number, 2712, and
    // not the 1 that message() passed to the double.
    KVCommon__KVMessage* m = message(&soap, 2712, 0, "");
    o = captured([m] { return PrintMessage(m); });
    EXPECT_EQ(o.status, 2712);
    EXPECT_EQ(o.out, "");
    // The prefix is the number's thousands in four digits and its remainder in three: 1185 gives
    // 0001 and 185, and 3001 in the next test gives 0003-001.
    EXPECT_EQ(MessageIdPrefix(message(&soap, 1185, 0, "x")), "0001-185 ");
    // soap_destroy deletes the context's C++ objects and must come before soap_end, which frees
    // the remaining memory. The messages above are gone after this.
    soap_destroy(&soap);
    soap_end(&soap);
}

TEST_F(ServiceClient, StorageResources) {
    // Each row scripts the same text, "nothing here", so the output column tells when it is held
    // back: 2152 leaves a bare line break and 1185 prints nothing. 1185 still ends with 301, like
    // the good rows, and is told to the caller through noStorage. A severity of 4 adds "Warning:"
    // and does not stop the call.
    struct Case {
        int id, kind;
        bool list;
        int entries;
        int status;
        const char* out;
        bool noStorage;
    } cases[] = {
        {2152, 0, false, 0, 101, "\n", false},
        {3001, 0, true, 0, 101, "0003-001 nothing here\n", false},
        {1185, 0, false, 0, 301, "", true},
        {2706, 4, true, 1, 301, "0002-706 Warning: nothing here", false},
        {0, 0, true, 2, 301, "", false},
    };
    for (const Case& c : cases) {
        // Scripted again for each row, in place of the former row's answer. The row is captured by
        // value, so the handler does not depend on the loop variable.
        service().on("KVDiscoveryStorageResourceListInfo",
                     [c](struct soap* soap, _KVDiscovery__KVDiscoveryStorageResourceListInfo*,
                         _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& reply) {
                         reply.Message = message(soap, c.id, c.kind, "nothing here");
                         // Leaves the list null, which is another case than the present but empty
                         // list of row 3001.
                         if (!c.list) return SOAP_OK;
                         reply.StorageResources =
                             soap_new_KVCommon__ArrayOfKVStorageResourceInfo(soap);
                         for (int i = 0; i < c.entries; ++i) {
                             auto* info = soap_new_KVCommon__KVStorageResourceInfo(soap);
                             info->Name = soap_strdup(soap, "dg1");
                             info->ResourceType = 4;
                             reply.StorageResources->KVStorageResourceInfo.push_back(info);
                         }
                         return SOAP_OK;
                     });
        // A new context for each row, so nothing that one answer left in it can reach the next.
        Context context;
        bool noStorage = false;
        _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse* response = nullptr;
        cstest::Outcome o =
            captured([&] { return GetStorageResources(&context.soap, &response, &noStorage); });
        EXPECT_EQ(o.status, c.status) << c.id;
        EXPECT_EQ(o.out, c.out) << c.id;
        EXPECT_EQ(noStorage, c.noStorage) << c.id;
    }
}

TEST_F(ServiceClient, HostInfoTellsWhenNoStorageSystemCanBeReached) {
    // The flag is raised by message 1185 together with an empty list of storage systems; one
    // system in the list keeps it down. The last row starts with the flag up and shows that a good
    // answer does not clear it.
    struct Case {
        int id;
        int systems;
        bool before, after;
    } cases[] = {{1185, 0, false, true}, {1185, 1, false, false}, {0, 0, true, true}};
    for (const Case& c : cases) {
        service().on("KVDiscoveryGetInfo", [c](struct soap* soap, _KVDiscovery__KVDiscoveryGetInfo*,
                                               _KVDiscovery__KVDiscoveryGetInfoResponse& reply) {
            reply.Message = message(soap, c.id, 0, "");
            reply.Host = soap_new_KVCommon__KVHost(soap);
            reply.Host->StorageSystems = soap_new_KVCommon__ArrayOfStorageSystemInfo(soap);
            for (int i = 0; i < c.systems; ++i)
                reply.Host->StorageSystems->StorageSystemInfo.push_back(
                    soap_new_KVCommon__StorageSystemInfo(soap));
            return SOAP_OK;
        });
        Context context;
        bool noStorage = c.before;
        KVCommon__KVHost* host = nullptr;
        // Captured to keep message texts off the test's output; the status is left unchecked, as
        // this loop is about the flag and the host.
        captured([&] { return GetHostInfo(&context.soap, &host, true, &noStorage); });
        EXPECT_EQ(noStorage, c.after) << c.id << " " << c.systems;
        // The host is handed out even when the message carries 1185.
        EXPECT_NE(host, nullptr);
    }
    // This element comes from the third argument of GetHostInfo, true in the calls above.
    EXPECT_NE(service().calls().at(0).body.find("<IncludeStorageSystems>true<"), std::string::npos);

    // A failure the daemon answers is shown with its number and is the call's status.
    service().on("KVDiscoveryGetInfo", [](struct soap* soap, _KVDiscovery__KVDiscoveryGetInfo*,
                                          _KVDiscovery__KVDiscoveryGetInfoResponse& reply) {
        reply.Message = message(soap, 1207, 2, "Failed to list LUN maps");
        // Replaces the 1 from message(), so that the 102 expected below can come from neither the
        // default nor the message number 1207.
        reply.Message->returnCode = 102;
        reply.Host = soap_new_KVCommon__KVHost(soap);
        return SOAP_OK;
    });
    Context context;
    bool noStorage = false;
    KVCommon__KVHost* host = nullptr;
    cstest::Outcome o =
        captured([&] { return GetHostInfo(&context.soap, &host, true, &noStorage); });
    EXPECT_EQ(o.status, 102);
    EXPECT_EQ(o.out, "\n0001-207 Failed to list LUN maps\n");
    EXPECT_FALSE(noStorage);
}

TEST_F(ServiceClient, CanCreateAndCreateStorage) {
    // Has to stay ahead of the other calls, since the check after it wants the double's call list
    // still empty.
    EXPECT_EQ(CanCreateStorage("sys1", ""), 1);
    EXPECT_TRUE(service().calls().empty()) << "an empty path is not asked";
    service().on("KVProvisionCanCreateStorage",
                 [](struct soap* soap, _KVProvision__KVProvisionCanCreateStorage* request,
                    _KVProvision__KVProvisionCanCreateStorageResponse& reply) {
                     // One path is refused and others are accepted, so a single script serves both
                     // calls below.
                     bool taken = std::string(request->StorageVolumePath) == "/vol/vol1/taken";
                     reply.Message = message(soap, taken ? 1234 : 0, 0, taken ? "exists" : "");
                     return SOAP_OK;
                 });
    cstest::Outcome o = captured([] { return CanCreateStorage("sys1", "/vol/vol1/taken"); });
    EXPECT_EQ(o.status, 1);
    // The daemon's text appears bare here, without the number prefix that GetHostInfo and
    // GetStorageResources print.
    EXPECT_EQ(o.out, "exists");
    EXPECT_EQ(CanCreateStorage("sys1", "/vol/vol1/new"), 0);
    EXPECT_NE(service().calls().back().body.find("<StorageSystemName>sys1<"), std::string::npos);

    service().on("KVProvisionCreateStorage",
                 [](struct soap* soap, _KVProvision__KVProvisionCreateStorage*,
                    _KVProvision__KVProvisionCreateStorageResponse& reply) {
                     // A warning, severity 4: its text is printed, but the created storage is
                     // still listed and the result is 0.
                     reply.Message = message(soap, 2001, 4, "careful");
                     reply.CreatedStorageList = soap_new_KVProvision__ArrayOfCreatedStorage(soap);
                     auto* created = soap_new_KVProvision__CreatedStorage(soap);
                     created->BaseDevice = soap_new_KVCommon__KVBaseDevice(soap);
                     created->BaseDevice->DeviceName = soap_strdup(soap, "/dev/rdsk/c2t0d0s2");
                     // The printed LUN name is put together from these three parts, with /vol/
                     // added between system and volume: sys1, vol1 and l1 become
                     // sys1:/vol/vol1/l1.
                     auto* where = soap_new_KVCommon__StorageSystemResource(soap);
                     where->LunInformation = soap_new_KVCommon__LunInformation(soap);
                     where->LunInformation->StorageSystemName = soap_strdup(soap, "sys1");
                     where->LunInformation->StorageVolumeName = soap_strdup(soap, "vol1");
                     where->LunInformation->LunName = soap_strdup(soap, "l1");
                     created->BaseDevice->StorageSystemResource = where;
                     // Of the created entities only a disk group is filled in, so a single
                     // "created" line follows the device mapping.
                     created->DiskGroup = soap_new_KVCommon__KVDiskGroup(soap);
                     created->DiskGroup->Name = soap_strdup(soap, "dg1");
                     reply.CreatedStorageList->CreatedStorage.push_back(created);
                     return SOAP_OK;
                 });
    Context context;
    // Left blank because the scripted handler does not look at the request. It is allocated in the
    // context, which releases it.
    auto* param = soap_new_KVProvision__StorageCreateParam(&context.soap);
    o = captured([&] { return CreateStorage(&context.soap, param); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "\nCreating storage with the provided configuration. Please wait...\n\ncareful"
              "\nLUN sys1:/vol/vol1/l1 to device file mapping => /dev/rdsk/c2t0d0s2"
              "\n\tDisk group dg1 created");
}

TEST_F(ServiceClient, SnapshotEntities) {
    Context context;
    _KVDiscovery__KVDiscoverySnapshotListInfoResponse* response = nullptr;
    // GetSnapshotEntities reports these failures by throwing an int. Adding 1000 keeps a thrown 1,
    // seen as 1001, apart from a returned 1.
    cstest::Outcome o = captured([&] {
        try {
            // The name has no snapshot part after the volume path, so it is turned down before
            // anything is sent.
            return GetSnapshotEntities(&context.soap, "filer:/vol/vol1", &response);
        } catch (int thrown) {
            return 1000 + thrown;
        }
    });
    EXPECT_EQ(o.status, 1001);
    EXPECT_EQ(o.out, "\nInvalid format");
    EXPECT_TRUE(service().calls().empty());

    const char kValidating[] =
        "\nValidating the Snapshot copy and fetching the list of associated \nentities...\n";
    // A well-formed name with no list scripted for it: the request is sent, the answer holds no
    // snapshot, and the call throws 1 again.
    o = captured([&] {
        try {
            return GetSnapshotEntities(&context.soap, "sys1:/vol/vol1:s1", &response);
        } catch (int thrown) {
            return 1000 + thrown;
        }
    });
    EXPECT_EQ(o.status, 1001);
    EXPECT_EQ(o.out, std::string(kValidating) + "\nSnapshot not found");
    // The name sys1:/vol/vol1:s1 is split before sending: the volume travels as vol1, without
    // /vol/, and the snapshot as s1.
    std::string body = service().bodyOf("KVDiscoverySnapshotListInfo");
    EXPECT_NE(body.find("<SnapshotName>s1</SnapshotName>"), std::string::npos) << body;
    EXPECT_NE(body.find("<StorageVolumeName>vol1</StorageVolumeName>"), std::string::npos);

    service().on("KVDiscoverySnapshotListInfo",
                 [](struct soap* soap, _KVDiscovery__KVDiscoverySnapshotListInfo*,
                    _KVDiscovery__KVDiscoverySnapshotListInfoResponse& reply) {
                     reply.Message = message(soap, 0, 0, "");
                     reply.Snapshots = soap_new_KVCommon__ArrayOfKVStorageSnapshot(soap);
                     auto* snapshot = soap_new_KVCommon__KVStorageSnapshot(soap);
                     snapshot->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
                     auto* entity = soap_new_KVCommon__KVStorageResource(soap);
                     entity->ResourceType = 6;
                     entity->ResourceName = soap_strdup(soap, "/mnt/db");
                     snapshot->StorageResources->KVStorageResource.push_back(entity);
                     reply.Snapshots->KVStorageSnapshot.push_back(snapshot);
                     return SOAP_OK;
                 });
    // No catch this time, since a found snapshot returns normally; an exception would fail the
    // test.
    o = captured(
        [&] { return GetSnapshotEntities(&context.soap, "sys1:/vol/vol1:s1", &response); });
    EXPECT_EQ(o.status, 0);
    // Stops the test here if the list is missing, as the next line reads through it.
    ASSERT_NE(response->Snapshots, nullptr);
    EXPECT_EQ(response->Snapshots->KVStorageSnapshot.size(), 1u);
}

TEST_F(ServiceClient, JobQueriesReportAGoneDaemon) {
    service().connectClientNowhere();
    // The port is whatever follows the last colon of the client's server address. Copying it to
    // the daemon's port makes the context's endpoint lead to the same dead place.
    g_contactHTTP_port_daemon = atoi(strrchr(server, ':') + 1);
    Context context;
    // Seeded to show that a failed result query leaves the caller's text untouched.
    std::string text = "kept";
    cstest::Outcome o = captured([&] { return GetSnapshotJobStatus(&context.soap, "t1"); });
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(GetSnapshotJobResult(&context.soap, "t1", text), -1);
    EXPECT_EQ(text, "kept");
}

// A plain TEST: the tables work on local values and need neither the double nor a context with
// credentials.
TEST(ServiceTypes, Tables) {
    struct soap soap;
    auto* list = soap_new_KVCommon__ArrayOfFileSystemType(&soap);
    // Three codes give two printed names and a count of 2, so the count is that of the names shown
    // and not the list's length.
    list->FileSystemType = {6, 5, 3};
    int count = 0;
    cstest::Outcome o = captured([&] { return ListFsTypes(list, count); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "\nFollowing are the available types of file system(s):\nUFS\tVxFS\t\n");
    EXPECT_EQ(count, 2);
    // An empty list gives 1, as a null one does in ListVmTypes below.
    list->FileSystemType.clear();
    EXPECT_EQ(ListFsTypes(list, count), 1);
    EXPECT_EQ(ListVmTypes(nullptr), 1);

    int code = -1;
    // The lookup takes lower case, while FsTypeName answers in capitals, VXFS, and the printed
    // list has VxFS; the three spellings are not interchangeable.
    FsTypeFromName("vxfs", code);
    EXPECT_EQ(code, 3);
    std::string text;
    FsTypeName(3, text);
    EXPECT_EQ(text, "VXFS");
    // A code without a name leaves the text as it was, so a caller has to set it beforehand to
    // notice.
    text = "kept";
    FsTypeName(5, text);
    EXPECT_EQ(text, "kept");
    VmTypeFromName("", code);
    EXPECT_EQ(code, 3);
    // An unknown name is not refused: it gives 1, the code that VmTypeName turns into LVM.
    VmTypeFromName("anything", code);
    EXPECT_EQ(code, 1);
    VmTypeFromName("svm", code);
    EXPECT_EQ(code, 2);
    VmTypeName(1, text);
    EXPECT_EQ(text, "LVM");
    VmTypeName(0, text);
    EXPECT_EQ(text, "VXVM");
    soap_destroy(&soap);
    soap_end(&soap);
}

}  // namespace
