// The classic adapter's LUN operations against a simulated system: what each request carries
// as the system received it and what the adapter reads back, the reports of failures, the
// arguments refused before anything is sent, and the calls of several requests under fault
// rules (the LUN list's waits, the statistics' fallback).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/command_info.h"
#include "tests/sbl/adapter/adapter_world.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using adaptertest::openHandle;
using adaptertest::started;
using optest::TestOperation;

// Every question to the simulated system, such as request counts, faults and volume states, names
// it by this address, and SetUp opens the server handle to the same one. Reports name the system
// "fs1" instead, the name the adapter is given.
const char* const kAddr = "127.0.0.2";

// A classic adapter whose API version a test can set (the create calls depend on it).
class LunAdapter : public FilerQuillonClassic {
  public:
    LunAdapter() : FilerQuillonClassic("fs1", "FilerQuillonClassic") {}
    // Overwrites only the two version fields and sends nothing, so it takes effect for the next
    // call that looks at them. It has to come after init, which SetUp has already done when a test
    // body runs.
    void setApiVersion(int major, int minor) {
        m_apiMajor = major;
        m_apiMinor = minor;
    }
};

// Connects one adapter to the simulated system for each test and offers helpers to prepare and
// inspect that system. TearDown removes faults and the state of vol1 but leaves LUNs, igroups and
// snapshots in place, so every test uses names of its own, such as life1, kept1 or map1. A new
// test should do the same.
class LunOps : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first because everything after it needs the running system. TearDown is called by
        // the framework even when SetUp skips the test, which explains the checks made there.
        ADAPTER_WORLD_OR_SKIP();
        // These settings are globals of the process and may hold values from another test, so each
        // test starts by setting them. Two tries are allowed for a call, which matters to the
        // tests that count requests.
        g_useHttps = 0;
        g_QuillonNumRetries = 2;
        g_contactHTTP_port = 80;
        g_LunOnliningQuillonRetrySleep = 0;
        // The handle is shared by the adapter and by raw(), and the fixture closes it in TearDown.
        server = openHandle(kAddr, false, 80);
        ASSERT_EQ(adapter.init(&op, "fs1", "root", "simpw", server), 0)
            << optest::messages(op.errorReports);
    }
    void TearDown() override {
        // When the system never started there is no world to clean, and asking for it here would
        // add an error to a skipped test.
        if (started().error.empty()) {
            started().world.clearFaults(kAddr);
            // Undoes a state such as "onlining" or "busy" even if the test ended at a failed
            // ASSERT before clearing it. Otherwise the listings of later tests could wait or fail.
            world().sim(kAddr,
                        "<sim-volume-set-state><volume>vol1</volume><state>clear</state>"
                        "</sim-volume-set-state>");
        }
        FilerQuillon::freeLunInfoList(luns);
        // The handle is still null if SetUp ended before opening it.
        if (server != nullptr) qa_server_close(server);
    }

    static simenv::World& world() { return started().world; }

    // A call of the test's own, for what the adapter does not do itself.
    void raw(const std::string& xml) {
        // Goes straight to the server handle and past the adapter, so it leaves no report in op.
        // It is used for igroups and snapshots that a test needs as its starting point.
        qa_elem_t* request = qa_qapi_get_elem_from_raw_xmlinput(xml.c_str());
        ASSERT_NE(request, nullptr) << xml;
        qa_elem_t* response = qa_server_invoke_elem(server, request);
        // Status 1 is the library's value for a call that passed. A failure is shown with the
        // request and the system's reason, but the test goes on.
        EXPECT_EQ(qa_results_status(response), 1)
            << xml << ": " << FilerQuillon::failureReason(response);
        // Both elements belong to the caller: invoking a request does not release it.
        qa_elem_free(response);
        qa_elem_free(request);
    }

    void createLun(const std::string& path, uint64_t size = 1 << 20) {
        // Made with space reservation on and of type solaris, by default 1 << 20 = 1048576 bytes.
        // A failed ASSERT here leaves only this helper, and the calling test runs on with the
        // failure recorded.
        ASSERT_EQ(adapter.lun_create_by_size(path, size, true, "solaris"), 0)
            << optest::messages(op.errorReports);
    }

    // The last request of a call as the system received it.
    static std::string lastRequest(const std::string& call) {
        // The simulator keeps the last request separately for each call name, so other calls made
        // in between, its own included, do not hide the one asked for.
        std::string body =
            world().sim(kAddr, "<sim-last-request><call>" + call + "</call></sim-last-request>");
        return simenv::World::between(body, "<request>", "</request>");
    }

    // Storage API calls the system has seen, the simulator's own left out.
    static int apiCalls() {
        std::string dump = world().sim(kAddr, "<sim-state-dump/>");
        int total = 0;
        // Every entry of the dump begins with the same two tags, and the search continues one
        // character after the last hit. Cutting the dump at the hit makes between() read the name
        // and count of this entry and not those of the first.
        for (size_t at = dump.find("<call><name>"); at != std::string::npos;
             at = dump.find("<call><name>", at + 1)) {
            std::string name = simenv::World::between(dump.substr(at), "<name>", "</name>");
            // Asking for the dump is itself a call to the system. If it were counted, a before and
            // after comparison would differ even when the adapter had sent nothing.
            if (name.rfind("sim-", 0) == 0) continue;
            total += atoi(simenv::World::between(dump.substr(at), "<count>", "</count>").c_str());
        }
        return total;
    }

    // The one LUN record of path (null when the list has none).
    QuillonLunInfo* listOne(const std::string& path) {
        // The records of the previous call are released first, so a pointer from an earlier
        // listOne is invalid after the next one. Tests that need a text for longer copy it into a
        // std::string.
        FilerQuillon::freeLunInfoList(luns);
        EXPECT_EQ(adapter.lun_list_info(path, true, luns), 0) << optest::messages(op.errorReports);
        // An exact path can match one LUN at most, so a second record would mean that the same LUN
        // was listed twice.
        EXPECT_LE(luns.size(), 1u);
        return luns.empty() ? nullptr : luns.front();
    }

    // Declared before the adapter, which is given its address in init. Members are destroyed in
    // reverse order, so the operation outlives the adapter.
    TestOperation op{SNAP_CREATE};
    LunAdapter adapter;
    qa_server_t* server = nullptr;
    // Owns the records of the last listing. They are released by freeLunInfoList, either before
    // the next listing or in TearDown.
    std::list<QuillonLunInfo*> luns;
};

// Runs nearly every LUN call once and compares the request that arrived with the expected XML,
// including the order of its children. The cases form a chain and cannot be reordered freely: req2
// is made and resized, moved to req3, then taken off line and on line, mapped and unmapped, given
// an attribute that is read and removed, and finally destroyed.
TEST_F(LunOps, EachOperationSendsItsChildrenInOrder) {
    createLun("/vol/vol1/req1");
    raw("<igroup-create><initiator-group-name>igreq</initiator-group-name>"
        "<initiator-group-type>iscsi</initiator-group-type><os-type>solaris</os-type>"
        "</igroup-create>");
    int32_t id = 0, completed = 0, total = 0;
    uint64_t bytes = 0, reads = 0, writes = 0;
    bool flag = false;
    std::string text;
    char* data = nullptr;
    ErrorReport* report = nullptr;
    struct Case {
        const char* call;
        std::function<int()> run;
        const char* request;
    };
    // Two entries share the call lun-stats-list-info: lun_stats_info names the LUN, while
    // getLunStats asks for all LUNs and picks one itself. The listing sends no path either, even
    // for an exact path, so that choice is also made in the adapter.
    const std::vector<Case> cases = {
        {"lun-create-by-size",
         [&] { return adapter.lun_create_by_size("/vol/vol1/req2", 8192, false, "linux"); },
         "<lun-create-by-size><path>/vol/vol1/req2</path><size>8192</size>"
         "<space-reservation-enabled>false</space-reservation-enabled><type>linux</type>"
         "</lun-create-by-size>"},
        {"lun-resize", [&] { return adapter.lun_resize("/vol/vol1/req2", 12288, true, bytes); },
         "<lun-resize><path>/vol/vol1/req2</path><size>12288</size><force>true</force>"
         "</lun-resize>"},
        {"lun-move", [&] { return adapter.lun_move("/vol/vol1/req3", "/vol/vol1/req2", text); },
         "<lun-move><new-path>/vol/vol1/req3</new-path><path>/vol/vol1/req2</path></lun-move>"},
        {"lun-get-occupied-size",
         [&] { return adapter.lun_get_occupied_size("/vol/vol1/req3", bytes); },
         "<lun-get-occupied-size><path>/vol/vol1/req3</path></lun-get-occupied-size>"},
        {"lun-offline", [&] { return adapter.lun_offline("/vol/vol1/req3"); },
         "<lun-offline><path>/vol/vol1/req3</path></lun-offline>"},
        {"lun-online", [&] { return adapter.lun_online("/vol/vol1/req3", report); },
         "<lun-online><path>/vol/vol1/req3</path></lun-online>"},
        {"lun-restore-status", [&] { return adapter.lun_restore_status("/vol/vol1/req3", flag); },
         "<lun-restore-status><path>/vol/vol1/req3</path></lun-restore-status>"},
        // req3 is no clone, so no split is in progress: the system answers with a failure the
        // client retries; one attempt is enough to see the request.
        {"lun-clone-split-status-list-info",
         [&] {
             // The setting is saved and restored around the call because the other cases run with
             // the fixture's value. The expected failure is turned into 0 and its report dropped,
             // so the common checks of the loop fit this case too. Any other status is returned as
             // it is and fails the case.
             const int attempts = g_QuillonNumRetries;
             g_QuillonNumRetries = 1;
             int status = adapter.lun_clone_split_status("/vol/vol1/req3", completed, total);
             g_QuillonNumRetries = attempts;
             op.clearErrorReports();
             return status == CRBL_ERROR_LUN_NOT_CLONE ? 0 : status;
         },
         "<lun-clone-split-status-list-info><path>/vol/vol1/req3</path>"
         "</lun-clone-split-status-list-info>"},
        {"lun-clone-split-stop", [&] { return adapter.lun_clone_split_stop("/vol/vol1/req3"); },
         "<lun-clone-split-stop><path>/vol/vol1/req3</path></lun-clone-split-stop>"},
        // The system chooses the LUN ID: none is sent.
        {"lun-map", [&] { return adapter.lun_map("/vol/vol1/req3", "igreq", id); },
         "<lun-map><path>/vol/vol1/req3</path><initiator-group>igreq</initiator-group></lun-map>"},
        {"lun-unmap", [&] { return adapter.lun_unmap("/vol/vol1/req3", "igreq"); },
         "<lun-unmap><path>/vol/vol1/req3</path><initiator-group>igreq</initiator-group>"
         "</lun-unmap>"},
        {"lun-set-attribute", [&] { return adapter.lun_set_attrib("/vol/vol1/req3", "@k", "v 1"); },
         "<lun-set-attribute><path>/vol/vol1/req3</path><name>@k</name><value>v 1</value>"
         "</lun-set-attribute>"},
        {"lun-get-attribute", [&] { return adapter.lun_get_attrib("/vol/vol1/req3", "@k", text); },
         "<lun-get-attribute><path>/vol/vol1/req3</path><name>@k</name></lun-get-attribute>"},
        {"lun-unset-attribute", [&] { return adapter.lun_unset_attrib("/vol/vol1/req3", "@k"); },
         "<lun-unset-attribute><path>/vol/vol1/req3</path><name>@k</name></lun-unset-attribute>"},
        {"lun-get-serial-number",
         [&] { return adapter.lun_get_serial_number("/vol/vol1/req3", text); },
         "<lun-get-serial-number><path>/vol/vol1/req3</path></lun-get-serial-number>"},
        {"lun-write-raw", [&] { return adapter.lun_write_raw("/vol/vol1/req3", 512, 2, "a0b1"); },
         "<lun-write-raw><path>/vol/vol1/req3</path><offset>512</offset><length>2</length>"
         "<encoded-data>a0b1</encoded-data></lun-write-raw>"},
        {"lun-read-raw", [&] { return adapter.lun_read_raw("/vol/vol1/req3", 512, 2, data); },
         "<lun-read-raw><path>/vol/vol1/req3</path><offset>512</offset><length>2</length>"
         "</lun-read-raw>"},
        {"lun-stats-list-info",
         [&] { return adapter.lun_stats_info("/vol/vol1/req3", writes, reads); },
         "<lun-stats-list-info><path>/vol/vol1/req3</path></lun-stats-list-info>"},
        {"lun-stats-list-info",
         [&] { return adapter.getLunStats("/vol/vol1/req3", writes, reads); },
         "<lun-stats-list-info/>"},
        {"lun-set-space-reservation-info",
         [&] { return adapter.lun_set_space_reservation_info("/vol/vol1/req3", false); },
         "<lun-set-space-reservation-info><path>/vol/vol1/req3</path><enable>false</enable>"
         "</lun-set-space-reservation-info>"},
        {"lun-get-space-reservation-info",
         [&] { return adapter.lun_get_space_reservation_info("/vol/vol1/req3", flag); },
         "<lun-get-space-reservation-info><path>/vol/vol1/req3</path>"
         "</lun-get-space-reservation-info>"},
        {"lun-map-list-info",
         [&] {
             // The igroup records must be released here, since only the status leaves the
             // function.
             std::list<QuillonIgroupInfo*> igroups;
             int status = adapter.lun_map_list_info("/vol/vol1/req3", igroups);
             FilerQuillon::freeIgroupInfoList(igroups);
             return status;
         },
         "<lun-map-list-info><path>/vol/vol1/req3</path></lun-map-list-info>"},
        {"lun-list-info", [&] { return adapter.lun_list_info("/vol/vol1/req3", true, luns); },
         "<lun-list-info/>"},
        {"lun-destroy", [&] { return adapter.lun_destroy("/vol/vol1/req3", true); },
         "<lun-destroy><path>/vol/vol1/req3</path><force>true</force></lun-destroy>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Earlier cases and tests have already raised the count, so the difference is what counts.
        // It must be exactly 1: a retry or an additional request would show here even if the last
        // request looked right.
        int before = world().calls(kAddr, c.call);
        EXPECT_EQ(c.run(), 0) << optest::messages(op.errorReports);
        EXPECT_EQ(world().calls(kAddr, c.call) - before, 1);
        EXPECT_EQ(lastRequest(c.call), c.request);
    }
    // lun_read_raw hands over a buffer that the caller releases with free(), not delete.
    free(data);
    // The only call that can set it is lun_online, and it succeeded.
    EXPECT_EQ(report, nullptr);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Follows one LUN from creation to destruction, and after each change compares the listing with
// what the call itself returned.
TEST_F(LunOps, ALunsLifeCycleReadsBackWhatTheSystemHolds) {
    // Deliberately no multiple of 512 or 4096: the listing below must return exactly 1000001 and
    // not a rounded size.
    createLun("/vol/vol1/life1", 1000001);
    QuillonLunInfo* lun = listOne("/vol/vol1/life1");
    ASSERT_NE(lun, nullptr);
    EXPECT_STREQ(lun->path, "/vol/vol1/life1");
    ASSERT_NE(lun->serialNumber, nullptr);
    EXPECT_GT(strlen(lun->serialNumber), 0u);
    EXPECT_EQ(lun->backingSnapshot, nullptr);  // not a clone: absent, not empty
    EXPECT_EQ(lun->size, 1000001u);
    EXPECT_TRUE(lun->online);
    EXPECT_FALSE(lun->mapped);
    EXPECT_FALSE(lun->readOnly);
    EXPECT_STREQ(lun->shareState, "none");
    // One block: the texts follow the fixed fields, each after the one before.
    EXPECT_EQ(lun->path, reinterpret_cast<char*>(lun + 1));
    // The 1 steps over the terminating zero. "/vol/vol1/life1" has 15 characters, so the serial
    // number starts 16 bytes after the path. As the texts lie inside the record's own block, they
    // become invalid together with it.
    EXPECT_EQ(lun->serialNumber, lun->path + strlen(lun->path) + 1);
    // Copied, because the next listOne releases the record this text lies in. The serial number is
    // needed again after the move.
    std::string serial = lun->serialNumber;

    // The text starts out filled to show that the call replaces it and does not append to it.
    std::string got = "keep";
    EXPECT_EQ(adapter.lun_get_serial_number("/vol/vol1/life1", got), 0);
    EXPECT_EQ(got, serial);

    // The system rounds up to whole blocks and says so.
    uint64_t actual = 0;
    // 1000001 + 8192 = 1008193 is asked for. The next multiple of 4096 is 247 * 4096 = 1011712,
    // which must be returned in actual and also appear in the listing.
    EXPECT_EQ(adapter.lun_resize("/vol/vol1/life1", 1000001 + 8192, false, actual), 0);
    EXPECT_EQ(actual, 1011712u);
    EXPECT_EQ(listOne("/vol/vol1/life1")->size, 1011712u);

    std::string reason = "keep";
    // The new path is the first argument and the present one the second. The reason is written
    // only on failure, so "keep" must survive.
    EXPECT_EQ(adapter.lun_move("/vol/vol1/life2", "/vol/vol1/life1", reason), 0);
    EXPECT_EQ(reason, "keep");
    EXPECT_EQ(listOne("/vol/vol1/life1"), nullptr);
    // listOne has just refilled the list, so luns.front() is the record of life2. An unchanged
    // serial number shows that the LUN was moved and not made anew.
    ASSERT_NE(listOne("/vol/vol1/life2"), nullptr);
    EXPECT_EQ(std::string(luns.front()->serialNumber), serial);

    EXPECT_EQ(adapter.lun_offline("/vol/vol1/life2"), 0);
    // The earlier listing showed the LUN on line and must not be handed out again here: taking it
    // off line is a change, so the system is asked again.
    EXPECT_FALSE(listOne("/vol/vol1/life2")->online);
    ErrorReport* report = nullptr;
    EXPECT_EQ(adapter.lun_online("/vol/vol1/life2", report), 0);
    EXPECT_EQ(report, nullptr);
    EXPECT_TRUE(listOne("/vol/vol1/life2")->online);

    // Starts as true so that the false has to come from the answer.
    bool running = true;
    EXPECT_EQ(adapter.lun_restore_status("/vol/vol1/life2", running), 0);
    EXPECT_FALSE(running);

    // Space reservation is read as the system holds it and switched there.
    bool enabled = false;
    // True because createLun asks for the reservation. The variable starts as false, so the value
    // must have been read.
    EXPECT_EQ(adapter.lun_get_space_reservation_info("/vol/vol1/life2", enabled), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(adapter.lun_set_space_reservation_info("/vol/vol1/life2", false), 0);
    EXPECT_EQ(adapter.lun_get_space_reservation_info("/vol/vol1/life2", enabled), 0);
    EXPECT_FALSE(enabled);

    // Needs no force, since the LUN is not mapped. The path must be gone from the next listing.
    EXPECT_EQ(adapter.lun_destroy("/vol/vol1/life2", false), 0);
    EXPECT_EQ(listOne("/vol/vol1/life2"), nullptr);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// The listing is asked once per operation and handed out again until the process sends a call
// that may change something: each change of the LUNs (made, resized, mapped, unmapped, taken
// off line and on line, destroyed) makes the next listing ask again and show it; read-only
// calls between keep it.
TEST_F(LunOps, TheListIsKeptUntilTheProcessSendsAChange) {
    createLun("/vol/vol1/kept0");
    raw("<igroup-create><initiator-group-name>igk</initiator-group-name>"
        "<initiator-group-type>iscsi</initiator-group-type><os-type>solaris</os-type>"
        "</igroup-create>");
    // Starts from a known state, with no listing kept, so that the first listing must be sent and
    // is counted as 1.
    FilerQuillon::dropKeptListings();
    // (listings sent, the record of kept1 or null) of one listing of the system.
    auto listing = [&]() {
        FilerQuillon::freeLunInfoList(luns);
        const int before = world().calls(kAddr, "lun-list-info");
        EXPECT_EQ(adapter.lun_list_info("vol1", false, luns), 0)
            << optest::messages(op.errorReports);
        QuillonLunInfo* found = nullptr;
        for (QuillonLunInfo* l : luns)
            if (std::string(l->path) == "/vol/vol1/kept1") found = l;
        return std::make_pair(world().calls(kAddr, "lun-list-info") - before, found);
    };
    EXPECT_EQ(listing().first, 1);
    std::string serial;
    EXPECT_EQ(adapter.lun_get_serial_number("/vol/vol1/kept0", serial), 0);
    // Reading a serial number changes nothing, so the kept listing still serves and no request is
    // sent.
    EXPECT_EQ(listing().first, 0);
    EXPECT_EQ(listOne("/vol/vol1/kept0") != nullptr, true);  // filtered from the kept one

    int32_t id = -1;
    uint64_t actual = 0;
    ErrorReport* report = nullptr;
    // Each case makes one change and says how the record must look after it. The predicate also
    // receives null when the LUN is not listed, which is the expected result after destroying it
    // and a failure everywhere else. The cases depend on their order, as all of them work on the
    // LUN that the first one makes.
    struct Case {
        const char* change;
        std::function<int()> make;
        std::function<bool(const QuillonLunInfo*)> shows;
    } cases[] = {
        {"made",
         [&] { return adapter.lun_create_by_size("/vol/vol1/kept1", 4 << 20, true, "solaris"); },
         [](const QuillonLunInfo* l) { return l != nullptr && l->size == 4u << 20; }},
        {"resized", [&] { return adapter.lun_resize("/vol/vol1/kept1", 8 << 20, false, actual); },
         [](const QuillonLunInfo* l) { return l != nullptr && l->size == 8u << 20; }},
        {"mapped", [&] { return adapter.lun_map("/vol/vol1/kept1", "igk", id); },
         [](const QuillonLunInfo* l) { return l != nullptr && l->mapped; }},
        {"unmapped", [&] { return adapter.lun_unmap("/vol/vol1/kept1", "igk"); },
         [](const QuillonLunInfo* l) { return l != nullptr && !l->mapped; }},
        {"taken off line", [&] { return adapter.lun_offline("/vol/vol1/kept1"); },
         [](const QuillonLunInfo* l) { return l != nullptr && !l->online; }},
        {"put on line", [&] { return adapter.lun_online("/vol/vol1/kept1", report); },
         [](const QuillonLunInfo* l) { return l != nullptr && l->online; }},
        {"destroyed", [&] { return adapter.lun_destroy("/vol/vol1/kept1", false); },
         [](const QuillonLunInfo* l) { return l == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ASSERT_EQ(c.make(), 0) << optest::messages(op.errorReports);
        // The record must be examined before listing() is called again below, as that call
        // releases it.
        auto [asked, record] = listing();
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(c.shows(record));
        // Asking again without a change must use the listing just fetched, so the change dropped
        // the old listing once and did not switch the keeping off.
        EXPECT_EQ(listing().first, 0);
    }
    // Still null if the onlining succeeded, and deleting null does nothing.
    delete report;
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Without an exact path, the volume name does not limit the result: a listing for vol1 also
// returns the LUN of vol0. New records go behind those the caller already has.
TEST_F(LunOps, TheListHoldsEveryVolumesLunsAndAppendsToTheCallersList) {
    createLun("/vol/vol0/all0");
    createLun("/vol/vol1/all1");
    // A record already in the caller's list stays first.
    QuillonLunInfo* mine = static_cast<QuillonLunInfo*>(calloc(1, sizeof(QuillonLunInfo)));
    luns.push_back(mine);
    ASSERT_EQ(adapter.lun_list_info("vol1", false, luns), 0);
    EXPECT_EQ(luns.front(), mine);
    std::vector<std::string> paths;
    // The caller's own record has a null path, from which no std::string can be made, so it has to
    // be passed over.
    for (QuillonLunInfo* l : luns)
        if (l != mine) paths.push_back(l->path);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/vol/vol0/all0"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/vol/vol1/all1"), paths.end());

    // An exact path that no LUN has, or that differs only in case or a trailing slash.
    for (const char* path : {"/vol/vol1/none", "/vol/vol1/ALL1", "/vol/vol1/all1/"}) {
        SCOPED_TRACE(path);
        // A path that matches nothing is no error: listOne expects status 0 and gets an empty
        // list.
        EXPECT_EQ(listOne(path), nullptr);
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Version 1.3 must receive the opposite of the wanted value, while 1.4 and 1.15 receive it
// unchanged. With 1.3, a reservation that is wanted is sent as "false" and one that is not wanted
// as "true". Both create calls are checked, the plain one and the one from a snapshot.
TEST_F(LunOps, TheApiOneThreeSystemsReadTheReservationFlagInverted) {
    struct Case {
        int major, minor;
        bool wanted;
        const char* sent;
    };
    const Case cases[] = {{1, 3, true, "false"},
                          {1, 3, false, "true"},
                          {1, 15, true, "true"},
                          {1, 4, false, "false"}};
    int n = 0;
    // Must exist before the snapshot is taken, because the clones below are made from its copy in
    // resv2.
    createLun("/vol/vol1/resvsrc");
    raw("<snapshot-create><snapshot>resv2</snapshot><volume>vol1</volume></snapshot-create>");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) +
                     (c.wanted ? " on" : " off"));
        adapter.setApiVersion(c.major, c.minor);
        // The counter gives each case new paths, resv0 to resv3, and the clone adds a "c" to them.
        // A repeated path would fail because the LUN already exists.
        std::string path = "/vol/vol1/resv" + std::to_string(n++);
        ASSERT_EQ(adapter.lun_create_by_size(path, 4096, c.wanted, "solaris"), 0);
        // Searching for the opening tag, the value and the following "<" compares the whole value
        // without depending on the rest of the request.
        EXPECT_NE(lastRequest("lun-create-by-size")
                      .find(std::string("<space-reservation-enabled>") + c.sent + "<"),
                  std::string::npos);
        ASSERT_EQ(adapter.lun_create_from_snapshot(path + "c", "/vol/vol1/.snapshot/resv2/resvsrc",
                                                   c.wanted, "solaris"),
                  0)
            << optest::messages(op.errorReports);
        EXPECT_NE(lastRequest("lun-create-from-snapshot")
                      .find(std::string("<space-reservation-enabled>") + c.sent + "<"),
                  std::string::npos);
    }
}

// A clone names the snapshot LUN it is backed by until its split has finished. The test looks at
// the record and the split's progress before and after.
TEST_F(LunOps, AClonesSplitEndsItsBackingSnapshot) {
    // 40960 bytes are 10 blocks of 4096, which is the total the split status must give below. The
    // LUN is made before the snapshot so that cs1 contains it.
    createLun("/vol/vol1/base", 40960);
    raw("<snapshot-create><snapshot>cs1</snapshot><volume>vol1</volume></snapshot-create>");
    ASSERT_EQ(adapter.lun_create_from_snapshot("/vol/vol1/clone", "/vol/vol1/.snapshot/cs1/base",
                                               true, "solaris"),
              0)
        << optest::messages(op.errorReports);
    QuillonLunInfo* lun = listOne("/vol/vol1/clone");
    ASSERT_NE(lun, nullptr);
    ASSERT_NE(lun->backingSnapshot, nullptr);
    EXPECT_STREQ(lun->backingSnapshot, "/vol/vol1/.snapshot/cs1/base");
    // The backing snapshot is the third text of the record's block, directly behind the serial
    // number and its terminating zero.
    EXPECT_EQ(lun->backingSnapshot, lun->serialNumber + strlen(lun->serialNumber) + 1);
    EXPECT_EQ(lun->size, 40960u);

    // Neither value can be -1 in an answer, so both results must have been written, including the
    // 0 for completed.
    int32_t completed = -1, total = -1;
    EXPECT_EQ(adapter.lun_clone_split_status("/vol/vol1/clone", completed, total), 0);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(adapter.lun_clone_split("/vol/vol1/clone"), 0);
    // The split is complete as soon as the simulated system is asked again, so the test needs no
    // waiting loop: 10 of 10 blocks.
    EXPECT_EQ(adapter.lun_clone_split_status("/vol/vol1/clone", completed, total), 0);
    EXPECT_EQ(completed, 10);
    // Null and not an empty text, as for a LUN that never was a clone.
    EXPECT_EQ(listOne("/vol/vol1/clone")->backingSnapshot, nullptr);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Maps two LUNs into two igroups and reads the mappings back. LUN IDs are counted for each igroup
// separately: map1 and map2 get 0 and 1 in igm, and map2 gets 0 again in igf.
TEST_F(LunOps, MappingsAreListedWithTheirIgroupsAndInitiators) {
    createLun("/vol/vol1/map1");
    createLun("/vol/vol1/map2");
    raw("<igroup-create><initiator-group-name>igm</initiator-group-name>"
        "<initiator-group-type>iscsi</initiator-group-type><os-type>solaris</os-type>"
        "</igroup-create>");
    raw("<igroup-add><initiator-group-name>igm</initiator-group-name>"
        "<initiator>iqn.1986-03.com.example:h1</initiator></igroup-add>");
    raw("<igroup-add><initiator-group-name>igm</initiator-group-name>"
        "<initiator>iqn.1986-03.com.example:h2</initiator></igroup-add>");
    raw("<igroup-create><initiator-group-name>igf</initiator-group-name>"
        "<initiator-group-type>fcp</initiator-group-type><os-type>linux</os-type>"
        "</igroup-create>");

    std::list<QuillonIgroupInfo*> igroups;
    // A LUN without mappings gives status 0 and an empty list, not an error.
    EXPECT_EQ(adapter.lun_map_list_info("/vol/vol1/map1", igroups), 0);  // mapped nowhere
    EXPECT_TRUE(igroups.empty());

    // A value the system would not choose, so that even an ID of 0 is seen to be written.
    int32_t id = -7;
    EXPECT_EQ(adapter.lun_map("/vol/vol1/map1", "igm", id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(adapter.lun_map("/vol/vol1/map2", "igm", id), 0);
    EXPECT_EQ(id, 1);  // the system's choice, the next free one
    // The same LUN in a second igroup, whose numbering starts at 0 on its own.
    EXPECT_EQ(adapter.lun_map("/vol/vol1/map2", "igf", id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(listOne("/vol/vol1/map2")->mapped);

    // The list is still empty from the query above, which this call requires: it refuses a list
    // that already holds records.
    ASSERT_EQ(adapter.lun_map_list_info("/vol/vol1/map2", igroups), 0);
    ASSERT_EQ(igroups.size(), 2u);
    // igf comes first although it was mapped last, so the order is not that of the mapping.
    const QuillonIgroupInfo* f = igroups.front();
    const QuillonIgroupInfo* m = igroups.back();
    EXPECT_EQ(f->name, "igf");
    EXPECT_EQ(f->lunId, 0);
    EXPECT_EQ(f->type, "fcp");
    EXPECT_EQ(f->osType, "linux");
    // No initiator was added to this igroup, so the record has an empty list. The one of igm must
    // keep the order in which h1 and h2 were added.
    EXPECT_TRUE(f->initiators.empty());
    EXPECT_EQ(m->name, "igm");
    EXPECT_EQ(m->lunId, 1);
    EXPECT_EQ(m->type, "iscsi");
    ASSERT_EQ(m->initiators.size(), 2u);
    EXPECT_EQ(m->initiators.front()->name, "iqn.1986-03.com.example:h1");
    EXPECT_EQ(m->initiators.back()->name, "iqn.1986-03.com.example:h2");
    for (const QuillonInitiatorInfo* i : m->initiators) {
        EXPECT_FALSE(i->usePartner);
        EXPECT_FALSE(i->vsaEnabled);
    }
    // Needed before the next query for more than the memory: it also empties the list, and a
    // filled one would be refused.
    FilerQuillon::freeIgroupInfoList(igroups);

    EXPECT_EQ(adapter.lun_unmap("/vol/vol1/map2", "igm"), 0);
    EXPECT_EQ(adapter.lun_unmap("/vol/vol1/map2", "igf"), 0);
    // With both mappings removed, the query is again a success with nothing in it, and the LUN's
    // own record says unmapped as well.
    EXPECT_EQ(adapter.lun_map_list_info("/vol/vol1/map2", igroups), 0);
    EXPECT_TRUE(igroups.empty());
    EXPECT_FALSE(listOne("/vol/vol1/map2")->mapped);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(LunOps, AttributesRawDataAndCountersAreTheSystems) {
    createLun("/vol/vol1/attr1", 1 << 16);
    std::string value = "keep";
    // An attribute that was never set is not an error. The "keep" in the variable must be replaced
    // by the empty text, and after the unset below the result is the same.
    EXPECT_EQ(adapter.lun_get_attrib("/vol/vol1/attr1", "@Kv@Never", value), 0);
    EXPECT_EQ(value, "");  // never set: the empty text
    EXPECT_EQ(adapter.lun_set_attrib("/vol/vol1/attr1", "@Kv@State", "consistent"), 0);
    EXPECT_EQ(adapter.lun_get_attrib("/vol/vol1/attr1", "@Kv@State", value), 0);
    EXPECT_EQ(value, "consistent");
    EXPECT_EQ(adapter.lun_unset_attrib("/vol/vol1/attr1", "@Kv@State"), 0);
    EXPECT_EQ(adapter.lun_get_attrib("/vol/vol1/attr1", "@Kv@State", value), 0);
    EXPECT_EQ(value, "");

    // Raw data goes through in the system's encoding, both ways.
    const std::string hex(2048, 'c');  // 1024 bytes
    EXPECT_EQ(adapter.lun_write_raw("/vol/vol1/attr1", 4096, 1024, hex.c_str()), 0);
    char* data = nullptr;
    EXPECT_EQ(adapter.lun_read_raw("/vol/vol1/attr1", 4096, 1024, data), 0);
    // An ASSERT, since a null pointer cannot be made into a std::string below. The buffer is the
    // caller's and is released with free().
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data), hex);
    free(data);
    uint64_t occupied = 0;
    EXPECT_EQ(adapter.lun_get_occupied_size("/vol/vol1/attr1", occupied), 0);
    EXPECT_GT(occupied, 0u);

    // 1024 bytes each way: two blocks written, two read; also with the host's own I/O.
    world().sim(kAddr,
                "<sim-lun-add-stats><path>/vol/vol1/attr1</path><read-blocks>5</read-blocks>"
                "<write-blocks>7</write-blocks></sim-lun-add-stats>");
    uint64_t writes = 0, reads = 0;
    // Both statistics calls take the writes before the reads. The two sums differ, so swapped
    // arguments would be noticed.
    EXPECT_EQ(adapter.lun_stats_info("/vol/vol1/attr1", writes, reads), 0);
    EXPECT_EQ(writes, 9u);
    EXPECT_EQ(reads, 7u);
    // Set to a wrong value so that the second call cannot pass on the results of the first.
    writes = reads = 99;
    EXPECT_EQ(adapter.getLunStats("/vol/vol1/attr1", writes, reads), 0);
    EXPECT_EQ(writes, 9u);
    EXPECT_EQ(reads, 7u);
    // No entry with exactly that path: not found, counters 0, no report.
    for (const char* path : {"/vol/vol1/ATTR1", "/vol/vol1/attr1/"}) {
        SCOPED_TRACE(path);
        writes = reads = 99;
        EXPECT_EQ(adapter.getLunStats(path, writes, reads), CRBL_ERROR_NOT_FOUND);
        EXPECT_EQ(writes, 0u);
        EXPECT_EQ(reads, 0u);
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Each case makes the system refuse one call and checks the status, the message number and the
// text of the single report. A missing LUN is 218046 in every call that meets one, and a missing
// igroup or mapping is 218047.
TEST_F(LunOps, FailuresAreReportedInTheOperationsOwnWords) {
    createLun("/vol/vol1/bad1", 1 << 16);
    // Taken off line beforehand so that the case "offline twice" finds it that way. The other LUN
    // stays on line with its 1048576 bytes, so resizing it to 4096 is a shrink.
    EXPECT_EQ(adapter.lun_offline("/vol/vol1/bad1"), 0);
    createLun("/vol/vol1/plain");
    uint64_t size = 0, counter = 0;
    int32_t id = 5, a = 0, b = 0;
    bool flag = false;
    std::string text, reason;
    char* data = nullptr;
    struct Case {
        const char* what;
        std::function<int()> run;
        int status;
        int message;
        const char* report;
    };
    // Some cases depend on sizes: bad1 has 65536 bytes, so reading one byte at offset 65536 is the
    // first position beyond its end. In the last case the statistics call also looks through the
    // list of all LUNs, finds no entry there and still leaves one report only.
    const std::vector<Case> cases = {
        {"create over an existing LUN",
         [&] { return adapter.lun_create_by_size("/vol/vol1/plain", 4096, true, "solaris"); },
         218907, 1360,
         "Failed to create LUN /vol/vol1/plain on storage system fs1 : LUN /vol/vol1/plain "
         "already exists\n"},
        {"clone from a snapshot that is not there",
         [&] {
             return adapter.lun_create_from_snapshot("/vol/vol1/cl", "/vol/vol1/.snapshot/no/x",
                                                     true, "solaris");
         },
         218006, 1361,
         "Failed to create LUN /vol/vol1/cl on storage system fs1 : Snapshot no does not exist\n"},
        {"destroy a LUN that is not there",
         [&] { return adapter.lun_destroy("/vol/vol1/gone", true); }, 218046, 1363,
         "Failed to destroy LUN /vol/vol1/gone on storage system fs1 : LUN /vol/vol1/gone does "
         "not exist\n"},
        {"shrink without force",
         [&] { return adapter.lun_resize("/vol/vol1/plain", 4096, false, size); }, 218626, 1362,
         "Failed to resize LUN /vol/vol1/plain on storage system fs1 : Reducing the size of LUN "
         "/vol/vol1/plain needs force\n"},
        {"offline twice", [&] { return adapter.lun_offline("/vol/vol1/bad1"); }, 218838, 1128,
         "Failed to offline LUN /vol/vol1/bad1 on storage system fs1 : LUN /vol/vol1/bad1 is "
         "already offline\n"},
        {"split a LUN that is no clone", [&] { return adapter.lun_clone_split("/vol/vol1/plain"); },
         218626, 1817,
         "Failed to start lun  /vol/vol1/plain split on storage system fs1 : LUN /vol/vol1/plain "
         "is not a clone\n"},
        {"stop the split of no LUN", [&] { return adapter.lun_clone_split_stop("/vol/vol1/gone"); },
         218046, 3124,
         "Failed to stop lun  /vol/vol1/gone split on storage system fs1 : LUN /vol/vol1/gone "
         "does not exist\n"},
        {"split status of no LUN",
         [&] { return adapter.lun_clone_split_status("/vol/vol1/gone", a, b); }, 218046, 2077,
         "Failed to get status of lun  /vol/vol1/gone split on storage system fs1 : LUN "
         "/vol/vol1/gone does not exist\n"},
        {"occupied size of no LUN",
         [&] { return adapter.lun_get_occupied_size("/vol/vol1/gone", size); }, 218046, 3121,
         "Failed to get occupied size for /vol/vol1/gone on storage system fs1 : LUN "
         "/vol/vol1/gone does not exist\n"},
        {"restore status of no LUN",
         [&] { return adapter.lun_restore_status("/vol/vol1/gone", flag); }, 218046, 1204,
         "Failed to check restore status for LUN /vol/vol1/gone on storage system fs1 : LUN "
         "/vol/vol1/gone does not exist\n"},
        {"map to an igroup that is not there",
         [&] { return adapter.lun_map("/vol/vol1/plain", "nogroup", id); }, 218047, 1115,
         "Failed to map LUN /vol/vol1/plain to igroup nogroup on storage system fs1 : Initiator "
         "group nogroup does not exist\n"},
        {"unmap what is not mapped",
         [&] { return adapter.lun_unmap("/vol/vol1/plain", "nogroup"); }, 218047, 1116,
         "Failed to unmap LUN /vol/vol1/plain from igroup nogroup on storage system fs1 : LUN "
         "/vol/vol1/plain is not mapped to igroup nogroup\n"},
        {"mappings of no LUN",
         [&] {
             std::list<QuillonIgroupInfo*> igroups;
             return adapter.lun_map_list_info("/vol/vol1/gone", igroups);
         },
         218046, 1203,
         "Failed to get LUN map list on storage system fs1 : LUN /vol/vol1/gone does not exist\n"},
        {"set an attribute of no LUN",
         [&] { return adapter.lun_set_attrib("/vol/vol1/gone", "@a", "1"); }, 218046, 1117,
         "Failed to access LUN /vol/vol1/gone on storage system fs1 : LUN /vol/vol1/gone does "
         "not exist\n"},
        {"unset an attribute of no LUN",
         [&] { return adapter.lun_unset_attrib("/vol/vol1/gone", "@a"); }, 218046, 1118,
         "Failed to access LUN /vol/vol1/gone on storage system fs1 : LUN"},
        {"read an attribute of no LUN",
         [&] { return adapter.lun_get_attrib("/vol/vol1/gone", "@a", text); }, 218046, 1119,
         "Failed to access LUN /vol/vol1/gone on storage system fs1 : LUN"},
        {"serial number of no LUN",
         [&] { return adapter.lun_get_serial_number("/vol/vol1/gone", text); }, 218046, 1197,
         "Failed to get serial number for LUN /vol/vol1/gone on storage system fs1 : LUN "
         "/vol/vol1/gone does not exist\n"},
        {"read past the end",
         [&] { return adapter.lun_read_raw("/vol/vol1/bad1", 65536, 1, data); }, 218626, 1121,
         "Failed to read from LUN /vol/vol1/bad1 on storage system fs1 : Range lies beyond the "
         "end of the LUN\n"},
        {"write what is not hex",
         [&] { return adapter.lun_write_raw("/vol/vol1/plain", 0, 1, "zz"); }, 218626, 1120,
         "Failed to write to LUN /vol/vol1/plain on storage system fs1 : Invalid encoded-data: "
         "not hexadecimal\n"},
        {"counters of no LUN, nor in the list of all",
         [&] { return adapter.lun_stats_info("/vol/vol1/gone", counter, counter); }, 218046, 1538,
         "Failed to get LUNs stats on storage system fs1 : LUN /vol/vol1/gone does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        EXPECT_EQ(c.run(), c.status);
        // An ASSERT, because front() below needs a report to exist.
        ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
        const ErrorReport* r = op.errorReports.front();
        EXPECT_EQ(r->getMessageNumber(), c.message);
        EXPECT_EQ(r->getCode(), c.status);
        EXPECT_EQ(r->getSeverity(), 2);
        // The object of a report is the storage system, even where the text is about a LUN.
        EXPECT_EQ(r->getObjectName(), "fs1");
        // Only the beginning is compared, so a case may stop early, as those that end with "LUN"
        // do. The full message is printed if it differs.
        EXPECT_EQ(r->getMessage().rfind(c.report, 0), 0u) << r->getMessage();
    }
    EXPECT_EQ(data, nullptr);  // a failed read hands nothing over
    EXPECT_EQ(id, 5);          // nor does a failed map
    // The next check compares all collected messages, so the report of the last case must not be
    // among them.
    op.clearErrorReports();

    // A failed move hands the system's reason back beside the report that names the LUN.
    EXPECT_EQ(adapter.lun_move("/vol/vol0/elsewhere", "/vol/vol1/plain", reason), 218626);
    EXPECT_EQ(reason, "A LUN can move only within its volume");
    // messages() writes every report as its number, a colon, the text and a "|", so the comparison
    // also shows that there is exactly one.
    EXPECT_EQ(optest::messages(op.errorReports),
              "2728:Failed to move LUN /vol/vol1/plain on storage system fs1 : A LUN can move "
              "only within its volume\n|");
    op.clearErrorReports();

    // A failure without a reason is read as the test point's.
    ASSERT_NE(world().fault(kAddr, "lun-list-info", "fail", 13021, ""), "");
    EXPECT_EQ(adapter.lun_list_info("vol1", false, luns), 218006);
    EXPECT_TRUE(luns.empty());
    EXPECT_EQ(optest::messages(op.errorReports),
              "1114:Failed to get LUN list on storage system fs1 : Testpoint error\n|");
}

// lun_online differs from the other calls: its report goes to the caller through the reference and
// not into the operation, so the caller decides what to do with it and must delete it.
TEST_F(LunOps, OnliningFailureHandsItsReportBackAndRecordsNothing) {
    createLun("/vol/vol1/on1");
    // A pointer that is not null and must never be followed. It shows that the call writes the
    // reference itself and does not rely on the caller to clear it.
    ErrorReport* report = reinterpret_cast<ErrorReport*>(0x1);  // set to none first
    // A new LUN is already on line, which makes this call fail without further preparation.
    EXPECT_EQ(adapter.lun_online("/vol/vol1/on1", report), 218843);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessageNumber(), 1129);
    EXPECT_EQ(report->getCode(), 218843);
    EXPECT_EQ(report->getSeverity(), 2);
    // The text begins with the call and its argument and does not name the storage system, unlike
    // the reports of the other operations.
    EXPECT_EQ(report->getMessage(),
              "lun-online(\"/vol/vol1/on1\"): LUN /vol/vol1/on1 is already online\n");
    // Released here because the reference is used again for the next call. A second report would
    // otherwise replace the only pointer to the first.
    delete report;

    report = nullptr;
    EXPECT_EQ(adapter.lun_online("", report), 241260);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessage(), "lun-online(\"\"): no LUN path given\n");
    delete report;
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Every case gives an argument that must be refused before a request is made. Missing arguments
// return 241260, raw reads and writes return 260, and a text that XML cannot carry returns 218626,
// which here comes from the client and not from the system.
TEST_F(LunOps, BadInputIsRefusedWithAClearReportAndNothingIsSent) {
    createLun("/vol/vol1/in1");
    uint64_t size = 0, counter = 0;
    int32_t id = 0, a = 0, b = 0;
    bool flag = true;
    std::string text;
    char* data = nullptr;
    // A record the test made itself. lun_map_list_info must refuse the list that holds it and
    // leave the record in place.
    QuillonIgroupInfo* stranger = new QuillonIgroupInfo;
    stranger->name = "theirs";
    std::list<QuillonIgroupInfo*> notEmpty = {stranger};
    struct Case {
        const char* what;
        std::function<int()> run;
        int status;
        int message;  // 0: no report (the operation's own way)
        const char* report;
    };
    // In a case with several arguments only one is wrong, so the reason in the report can be tied
    // to it.
    const std::vector<Case> cases = {
        {"create without a path",
         [&] { return adapter.lun_create_by_size("", 4096, true, "solaris"); }, 241260, 1360,
         "Failed to create LUN on storage system fs1 : no LUN path given\n"},
        {"create without a type",
         [&] { return adapter.lun_create_by_size("/vol/vol1/x", 4096, true, ""); }, 241260, 1360,
         "Failed to create LUN on storage system fs1 : no LUN type given\n"},
        {"clone without its snapshot LUN",
         [&] { return adapter.lun_create_from_snapshot("/vol/vol1/x", "", true, "solaris"); },
         241260, 1361, "Failed to create LUN on storage system fs1 : no snapshot LUN path given\n"},
        {"move without a new path", [&] { return adapter.lun_move("", "/vol/vol1/in1", text); },
         241260, 2728, "Failed to move LUN on storage system fs1 : no new LUN path given\n"},
        {"resize without a path", [&] { return adapter.lun_resize("", 4096, true, size); }, 241260,
         1362, "Failed to resize LUN on storage system fs1 : no LUN path given\n"},
        {"destroy without a path", [&] { return adapter.lun_destroy("", true); }, 241260, 1363,
         "Failed to destroy LUN on storage system fs1 : no LUN path given\n"},
        {"split without a path", [&] { return adapter.lun_clone_split(""); }, 241260, 1817,
         "Failed to start LUN split on storage system fs1 : no LUN path given\n"},
        {"split status without a path", [&] { return adapter.lun_clone_split_status("", a, b); },
         241260, 2077, "no LUN path given"},
        {"offline a null path", [&] { return adapter.lun_offline(nullptr); }, 241260, 1128,
         "Failed to offline LUN on storage system fs1 : no LUN path given\n"},
        {"list one LUN without its path", [&] { return adapter.lun_list_info("", true, luns); },
         241260, 1114, "Failed to get LUN list on storage system fs1 : no LUN path given\n"},
        {"map into no igroup", [&] { return adapter.lun_map("/vol/vol1/in1", "", id); }, 241260,
         1115, "Failed to map LUN on storage system fs1 : no igroup name given\n"},
        {"unmap a null LUN", [&] { return adapter.lun_unmap(nullptr, "ig"); }, 241260, 1116,
         "Failed to unmap LUN on storage system fs1 : no LUN path given\n"},
        {"mappings into a list that holds some",
         [&] { return adapter.lun_map_list_info("/vol/vol1/in1", notEmpty); }, 241260, 1203,
         "Failed to get LUN map list on storage system fs1 : the igroup list to fill is not "
         "empty\n"},
        {"set an attribute without a name",
         [&] { return adapter.lun_set_attrib("/vol/vol1/in1", "", "v"); }, 241260, 1117,
         "Failed to access LUN on storage system fs1 : no attribute name given\n"},
        {"set an attribute without a value",
         [&] { return adapter.lun_set_attrib("/vol/vol1/in1", "@a", ""); }, 241260, 1117,
         "Failed to access LUN on storage system fs1 : no attribute value given\n"},
        {"read an attribute without a name",
         [&] { return adapter.lun_get_attrib("/vol/vol1/in1", "", text); }, 241260, 1119,
         "no attribute name given"},
        {"counters without a path", [&] { return adapter.lun_stats_info("", counter, counter); },
         241260, 1538, "Failed to get LUN stats on storage system fs1 : no LUN path given\n"},
        // Raw access and space reservation keep their own ways: no report.
        {"read no bytes", [&] { return adapter.lun_read_raw("/vol/vol1/in1", 0, 0, data); }, 260, 0,
         ""},
        {"write from no data",
         [&] { return adapter.lun_write_raw("/vol/vol1/in1", 0, 1, nullptr); }, 260, 0, ""},
        {"read a null LUN", [&] { return adapter.lun_read_raw(nullptr, 0, 1, data); }, 260, 0, ""},
        {"reservation of no path", [&] { return adapter.lun_get_space_reservation_info("", flag); },
         241260, 0, ""},
        {"switch the reservation of no path",
         [&] { return adapter.lun_set_space_reservation_info("", false); }, 241260, 0, ""},
        // A text XML cannot carry is stopped by the client library before it is sent.
        {"a path with a control character",
         [&] { return adapter.lun_destroy("/vol/vol1/in1\x01", true); }, 218626, 1363,
         "Failed to destroy LUN /vol/vol1/in1\x01 on storage system fs1 : invalid request: "},
        {"an attribute value with a control character",
         [&] { return adapter.lun_set_attrib("/vol/vol1/in1", "@a", "x\x02y"); }, 218626, 1117,
         "Failed to access LUN /vol/vol1/in1 on storage system fs1 : invalid request: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        // Counts the requests of all calls and not just the expected one, so any request sent on
        // the way to the refusal would be noticed.
        int before = apiCalls();
        EXPECT_EQ(c.run(), c.status);
        EXPECT_EQ(apiCalls(), before);
        // Calls that keep silent are checked for having left no report, and the comparison of
        // report fields is passed over, as there is nothing to compare.
        if (c.message == 0) {
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
            continue;
        }
        ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
        const ErrorReport* r = op.errorReports.front();
        EXPECT_EQ(r->getMessageNumber(), c.message);
        EXPECT_EQ(r->getCode(), c.status);
        // Searched for anywhere in the message and not only at its start, because some cases give
        // just the reason, such as "no LUN path given".
        EXPECT_NE(r->getMessage().find(c.report), std::string::npos) << r->getMessage();
    }
    // Nothing of the caller's was touched or lost.
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(luns.empty());
    ASSERT_EQ(notEmpty.size(), 1u);
    EXPECT_EQ(notEmpty.front()->name, "theirs");
    // Releases the test's own record together with the list.
    FilerQuillon::freeIgroupInfoList(notEmpty);
    // The destroy with a control character after this path must not have reached the LUN whose
    // name is the part before it.
    ASSERT_NE(listOne("/vol/vol1/in1"), nullptr);
}

// The listing is repeated while the system answers that vol1 is coming on line or is busy. Each
// kind has its own limit, its own status and its own message: 12 with 2741 for volumes coming on
// line, 955 with 3508 for busy ones.
TEST_F(LunOps, TheListWaitsForVolumesAndListsEachLunOnce) {
    createLun("/vol/vol1/wait1");
    // Makes the next answers report the given state for vol1, as many times as asked, or each time
    // when times is 0. The state "clear" ends it.
    auto condition = [&](const char* state, int times) {
        world().sim(kAddr, std::string("<sim-volume-set-state><volume>vol1</volume><state>") +
                               state + "</state><times>" + std::to_string(times) +
                               "</times></sim-volume-set-state>");
    };
    struct Case {
        const char* what;
        const char* state;
        int times;  // answers that say so, 0: every one
        int onliningRetries, cutoverRetries;
        int status;
        int asked;    // lun-list-info requests
        int message;  // of the one report, 0: none
    };
    // The number of requests follows from the limits. With one onlining retry there is the first
    // request, the retry and one more, so 3; with none it is still 2. Busy answers get no such
    // extra: two re-sends make 3 requests, and none makes 1. When the state ends after two
    // answers, the third request succeeds.
    const Case cases[] = {
        {"volumes come online after two answers", "onlining", 2, 3, 3, 0, 3, 0},
        {"still coming online: one wait more than the setting", "onlining", 0, 1, 3, 12, 3, 2741},
        {"no onlining waits configured: still one", "onlining", 0, 0, 3, 12, 2, 2741},
        {"busy once", "busy", 1, 3, 3, 0, 2, 0},
        {"busy past the cut-over re-sends", "busy", 0, 3, 2, 955, 3, 3508},
        {"busy with no re-sends: the first answer ends it", "busy", 0, 3, 0, 955, 1, 3508},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        FilerQuillon::freeLunInfoList(luns);
        // Each case stands for a command of its own: no listing kept from the one before.
        FilerQuillon::dropKeptListings();
        // A state set with times 0 has no end of its own, so the one left by the case before is
        // removed before the new one is set.
        condition("clear", 0);
        condition(c.state, c.times);
        // Read by the adapter during the listing, so both must be set before the call.
        g_LunOnliningQuillonRetry = c.onliningRetries;
        g_volmoveCutoverRetry = c.cutoverRetries;
        int before = world().calls(kAddr, "lun-list-info");
        EXPECT_EQ(adapter.lun_list_info("/vol/vol1/wait1", true, luns), c.status);
        EXPECT_EQ(world().calls(kAddr, "lun-list-info") - before, c.asked);
        if (c.status == 0) {
            // One record although the list was requested up to three times: the answers that were
            // given up leave nothing behind in the caller's list.
            ASSERT_EQ(luns.size(), 1u);
            EXPECT_STREQ(luns.front()->path, "/vol/vol1/wait1");
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        } else {
            EXPECT_TRUE(luns.empty());
            ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.message);
            EXPECT_EQ(op.errorReports.front()->getCode(), c.status);
            // Severity 1, where an ordinary failure of a LUN call is reported with 2.
            EXPECT_EQ(op.errorReports.front()->getSeverity(), 1);
        }
    }
    // The last case leaves vol1 busy for every further answer, so the state is removed here.
    condition("clear", 0);
}

// lun_stats_info first asks for the one LUN and, if that fails, asks for all LUNs and looks for
// the path there. The fault rule decides which of the two requests fail.
TEST_F(LunOps, CountersFallBackToTheListOfAllLuns) {
    createLun("/vol/vol1/st1");
    // The adapter reads and writes nothing on this LUN, so the counters are exactly the values
    // added here, 13 writes and 11 reads.
    world().sim(kAddr,
                "<sim-lun-add-stats><path>/vol/vol1/st1</path><read-blocks>11</read-blocks>"
                "<write-blocks>13</write-blocks></sim-lun-add-stats>");
    struct Case {
        const char* what;
        const char* pattern;  // of the fault rule: "*" fails the request of every LUN too
        int status;
        const char* reports;
        uint64_t writes, reads;
    };
    // In the first case the rule applies only to requests that contain the path. The request for
    // all LUNs contains none and gets through, so the call succeeds with 13 and 11 and leaves no
    // report. In the second case there is no pattern and both requests fail, which gives two
    // reports: 2192 for the list of all, then 1538 for the call as a whole.
    const Case cases[] = {
        {"the one LUN's request fails, the list of all has it", "/vol/vol1/st1", 0, "", 13, 11},
        {"both fail", "", 218629,
         "2192:Failed to get stats of all luns for /vol/vol1/st1 lun reason: stats off\n|"
         "1538:Failed to get LUNs stats on storage system fs1 : stats off\n|",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        // The rule of the case before has no limit on how often it applies, so it must be removed
        // before a new one is added.
        world().clearFaults(kAddr);
        // The pattern element is left out entirely when the case has none, so that the rule
        // applies to every request of this call.
        std::string body = std::string("<sim-fault-add><call>lun-stats-list-info</call>") +
                           (*c.pattern ? std::string("<pattern>") + c.pattern + "</pattern>" : "") +
                           "<errno>13114</errno><reason>stats off</reason><times>0</times>"
                           "</sim-fault-add>";
        ASSERT_NE(world().sim(kAddr, body), "");
        int before = world().calls(kAddr, "lun-stats-list-info");
        uint64_t writes = 99, reads = 99;
        EXPECT_EQ(adapter.lun_stats_info("/vol/vol1/st1", writes, reads), c.status);
        // Both requests once each: the failures are not retried.
        EXPECT_EQ(world().calls(kAddr, "lun-stats-list-info") - before, 2);
        // Both counters start at 99 and must be written in either case: with the values found, or
        // with 0 when both requests fail.
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(optest::messages(op.errorReports), c.reports);
    }
}

}  // namespace
