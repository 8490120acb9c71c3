// The native Fibre Channel flavour: its operations over adapters of a stand-in SNIA library,
// its classification of the driver family, and the target bindings it reads from driver
// configuration files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assistant/i86pc/hba_solarisfcp_bridge.h"
#include "assistant/i86pc/solarisfcp/fcp_state.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "tests/assistant/fake_hba_fixture.h"

namespace fs = std::filesystem;

namespace {

using fakehba::Adapter;
using fakehba::wwpn;
using Answer = std::pair<int, std::string>;

// Drives the flavour's operations against the fake library and its configuration reader against
// files written to a temporary directory. The operations and the reader share global state, namely
// the binding table, the driver family and the lpfc flag, so both fixtures reset it before and
// after each test. The operations tests set up a list of adapters, load the library and may add
// bindings by hand before calling. Small helpers copy returned texts and lists into C++ values and
// free the originals, so a pointer given to one must not be used again.
std::string take(char* text) {
    std::string s = text != nullptr ? text : "(null)";
    free(text);
    return s;
}

// Copies the strings before freeing the list. A null list and an empty one both come out empty, so
// a test that cares about the difference has to check the pointer itself.
std::vector<std::string> items(string_array* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (int i = 0; i < list->count; ++i) out.push_back(list->strings[i]);
    string_array_free(list);
    return out;
}

// The copy keeps the table's order, so comparisons also check the order in which bindings were
// read.
std::vector<std::tuple<std::string, int, int>> table() {
    std::vector<std::tuple<std::string, int, int>> out;
    for (int i = 0; i < fcpBindingCount; ++i)
        out.emplace_back(fcpBindingTable[i].wwpn, fcpBindingTable[i].hba,
                         fcpBindingTable[i].target);
    return out;
}

// Empties the table and sets the family directly, without looking at any adapter. Bindings left
// from an earlier case would otherwise change both lookups and counts.
void resetState(int type) {
    fcpFreeBindingTable();
    fcpDriverType = type;
    fcpEmulexLpfc = 0;
}

// Two QLogic adapters of two ports each, on the attachment points c2 to c5.
const std::vector<Adapter> kTwoByTwo = {
    {"QLogic Corp.", "qla2300", {{0x10, "/dev/cfg/c2"}, {0x11, "/dev/cfg/c3"}}},
    {"QLogic Corp.", "qla2300", {{0x20, "/dev/cfg/c4"}, {0x21, "/dev/cfg/c5"}}},
};

class FcpOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // If the library could not be opened, its function pointers are null and set() would call
        // through one. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(lib.ready());
        resetState(FCP_DRIVER_QLOGIC);
    }
    void TearDown() override { resetState(FCP_DRIVER_QLOGIC); }

    struct Mapped {
        int status;
        crbl_bool_t mapped, reboot;
        unsigned short target;
        std::string error;
    };
    // Outputs start at zero, so a call that fails without writing them reads as not mapped, target
    // 0. An error text that was not set reads as "(null)", which differs from an empty text.
    Mapped checkMapped(int port, const char* endpoint) {
        Mapped m{};
        char* error = nullptr;
        m.status = crbl_hba_solarisfcp_checkFilerMapped(port, endpoint, &m.mapped, &m.reboot,
                                                        &m.target, &error);
        m.error = take(error);
        return m;
    }
    // Ports from 0 up name local ports; -1, -2 and so on name the first, second and later entries
    // of the binding table. The error text is freed whether or not the caller asks for it.
    std::pair<int, std::string> endpoint(int port, std::string* error = nullptr) {
        char* id = nullptr;
        char* text = nullptr;
        int rc = crbl_hba_solarisfcp_getEndpointId(port, &id, &text);
        if (error != nullptr)
            *error = take(text);
        else
            free(text);
        return {rc, take(id)};
    }

    // Built anew for each test and destroyed after TearDown; its destructor frees the layer's
    // library before closing its own handle.
    fakehba::Library lib{FAKE_HBAAPI};
};

TEST_F(FcpOperationsTest, PortsAreNumberedAcrossAdapters) {
    ASSERT_EQ(lib.load(kTwoByTwo), SLS_OK);
    string_array* controllers = nullptr;
    string_array* names = nullptr;
    char* error = nullptr;
    ASSERT_EQ(crbl_hba_solarisfcp_getControllers(&controllers, &names, &error), 0);
    EXPECT_EQ(items(controllers), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(items(names),
              (std::vector<std::string>{wwpn(0x10), wwpn(0x11), wwpn(0x20), wwpn(0x21)}));
    // Two ports on the first adapter put the second adapter's first port at number 2.
    EXPECT_EQ(endpoint(2), Answer(0, wwpn(0x20)));
    std::string text;
    // Numbers 0 to 3 exist, so 4 is the first one past the end. It gives a code but no text.
    EXPECT_EQ(endpoint(4, &text), Answer(CRBL_ERROR_DEVICE_NOT_FOUND, "(null)"));
    EXPECT_EQ(text, "(null)");

    // Starts at another value, so that the FCP expected below must have been written by the call.
    crbl_hba_type type = CRBL_HBA_DOWN;
    unsigned short count = 0;
    EXPECT_EQ(crbl_hba_solarisfcp_getHbaType(&type, &count, &error), 0);
    EXPECT_EQ(type, CRBL_HBA_FCP);
    EXPECT_EQ(count, 4);

    char* names2 = nullptr;
    EXPECT_EQ(crbl_hba_solarisfcp_getOsDevNames(&names2, &error), 0);
    // Each name is the last part of the device path followed by a space, the last one included.
    EXPECT_EQ(take(names2), "c2 c3 c4 c5 ");
    EXPECT_EQ(error, nullptr);
}

TEST_F(FcpOperationsTest, PortsBeyondTheSnapshotKeepTheNumbering) {
    Adapter big{"QLogic Corp.", "qla2300", {}};
    // The first adapter has 18 ports but the snapshot holds 16. Listed are numbers 0 to 15 and
    // then 18, which makes 17 entries; 16 and 17 stay reserved and are not found. Numbering by
    // listed ports instead would shift every later adapter.
    for (unsigned char p = 0; p < 18; ++p) big.ports.push_back({p, "/dev/cfg/c9"});
    ASSERT_EQ(lib.load({big, {"QLogic Corp.", "qla2300", {{0x40}}}}), SLS_OK);
    string_array* controllers = nullptr;
    string_array* names = nullptr;
    char* error = nullptr;
    ASSERT_EQ(crbl_hba_solarisfcp_getControllers(&controllers, &names, &error), 0);
    std::vector<std::string> numbers = items(controllers);
    items(names);
    ASSERT_EQ(numbers.size(), 17u);
    EXPECT_EQ(numbers[15], "15");
    EXPECT_EQ(numbers[16], "18") << "the second adapter's port follows the first's 18";
    EXPECT_EQ(endpoint(18), Answer(0, wwpn(0x40)));
    EXPECT_EQ(endpoint(16).first, CRBL_ERROR_DEVICE_NOT_FOUND);
}

TEST_F(FcpOperationsTest, ABrokenAdapterFailsEachOperationInItsOwnWay) {
    Adapter broken{"QLogic Corp.", "qla2300", {{1, "/dev/cfg/c2", 5, HBA_STATUS_ERROR}}};
    // Loading succeeds although the port's attributes cannot be read; the failure appears only in
    // the operations.
    ASSERT_EQ(lib.load({broken}), SLS_OK);
    string_array* controllers = nullptr;
    string_array* names = nullptr;
    char* error = nullptr;
    EXPECT_EQ(crbl_hba_solarisfcp_getControllers(&controllers, &names, &error),
              CRBL_ERROR_HBA_ERROR);
    EXPECT_EQ(take(error), "Error: Unable to get HBA Info");
    // No list is handed out on failure, so there is nothing to free.
    EXPECT_EQ(controllers, nullptr);
    std::string text;
    EXPECT_EQ(endpoint(0, &text).first, CRBL_ERROR_INITIALIZATION_ERROR);
    EXPECT_EQ(text, "Error: HBA_LoadLibrary");
    char* devices = nullptr;
    // This operation passes on the device layer's own code, and its text is empty but not null, so
    // it still has to be freed.
    EXPECT_EQ(crbl_hba_solarisfcp_getOsDevNames(&devices, &error), SLS_PORT_ERROR);
    EXPECT_EQ(take(error), "");
    EXPECT_EQ(devices, nullptr);
}

TEST_F(FcpOperationsTest, BoundEndpointsAreMappedWhateverTheirCase) {
    ASSERT_EQ(lib.load(kTwoByTwo), SLS_OK);
    ASSERT_EQ(fcpAddBinding("5f0e1d2187f93622", 0, 2), 0);
    // The table keeps 70000 as it is, but the target is reported as an unsigned short: 70000 -
    // 65536 = 4464.
    ASSERT_EQ(fcpAddBinding("5f0e1d2287f93622", 1, 70000), 0);
    // Port -1 is accepted without naming a local port. Port 4 is refused although its endpoint is
    // bound, so a binding does not make up for a missing adapter port. An endpoint that is absent
    // from a filled table is no error: the call succeeds with mapped 0 and target 255.
    struct Case {
        int port;
        const char* endpoint;
        int status;
        crbl_bool_t mapped;
        unsigned short target;
        const char* error;
    } cases[] = {
        {0, "5F0E1D2187F93622", 0, 1, 2, "(null)"},
        {3, "5f0e1d2287f93622", 0, 1, 70000 & 0xFFFF, "(null)"},
        {-1, "5f0e1d2187f93622", 0, 1, 2, "(null)"},
        {4, "5f0e1d2187f93622", CRBL_ERROR_DEVICE_NOT_FOUND, 0, 0, "HBA adapter not found.\n"},
        {0, "5f0e1d2387f93622", 0, 0, 255, "(null)"},
    };
    for (const Case& c : cases) {
        Mapped m = checkMapped(c.port, c.endpoint);
        EXPECT_EQ(m.status, c.status) << c.endpoint << " " << c.port;
        EXPECT_EQ(m.mapped, c.mapped) << c.endpoint << " " << c.port;
        EXPECT_EQ(m.target, c.target) << c.endpoint << " " << c.port;
        EXPECT_EQ(m.reboot, 0);
        EXPECT_EQ(m.error, c.error) << c.endpoint << " " << c.port;
    }
    // The remote endpoints are the table's own texts, in table order.
    EXPECT_EQ(endpoint(-1), Answer(0, std::string("5f0e1d2187f93622")));
    EXPECT_EQ(endpoint(-2), Answer(0, std::string("5f0e1d2287f93622")));
}

TEST_F(FcpOperationsTest, WithoutBindingsTheDriverFamilyDecides) {
    ASSERT_EQ(lib.load(kTwoByTwo), SLS_OK);
    // With an empty table the call still succeeds, and the family picks the answer. Leadville
    // reports the endpoint as mapped, yet with 65535 as the target, so mapped alone does not
    // promise a target taken from a binding. Asking for a remote endpoint fails for all three, but
    // Leadville gives no text.
    struct Case {
        int type;
        crbl_bool_t mapped;
        unsigned short target;
        const char* remoteError;  // of getEndpointId(-1), which answers 3
    } cases[] = {
        {FCP_DRIVER_QLOGIC, 0, 255, "no remote WWPN number"},
        {FCP_DRIVER_EMULEX, 0, 65535, "no remote WWPN number"},
        {FCP_DRIVER_LEADVILLE, 1, 65535, "(null)"},
    };
    for (const Case& c : cases) {
        // The QLogic adapters stay loaded throughout; just the global family changes, which shows
        // that the operations do not work it out again from the adapters.
        resetState(c.type);
        Mapped m = checkMapped(0, "5f0e1d2187f93622");
        EXPECT_EQ(std::make_tuple(m.status, m.mapped, m.target),
                  std::make_tuple(0, c.mapped, c.target))
            << c.type;
        std::string text;
        EXPECT_EQ(endpoint(-1, &text).first, CRBL_ERROR_INVALID_CMD) << c.type;
        EXPECT_EQ(text, c.remoteError) << c.type;
    }
    // Emulex adapters give no device names.
    resetState(FCP_DRIVER_EMULEX);
    char* devices = nullptr;
    char* error = nullptr;
    // The loaded adapters do have device names, so the refusal rests on the family alone.
    EXPECT_EQ(crbl_hba_solarisfcp_getOsDevNames(&devices, &error), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(take(error), "This functionality is not supported.");
}

TEST_F(FcpOperationsTest, NoAdapters) {
    ASSERT_EQ(lib.load({}), SLS_OK);
    char* error = nullptr;
    // Left unset because a failed call's outputs are not read.
    crbl_hba_type type;
    unsigned short count;
    EXPECT_EQ(crbl_hba_solarisfcp_getHbaType(&type, &count, &error), CRBL_ERROR_DEVICE_NOT_FOUND);
    EXPECT_EQ(take(error), "No HBA driver loaded\n");
    std::string text;
    // With no adapters at all the code differs from the DEVICE_NOT_FOUND given for a number past
    // the last port.
    EXPECT_EQ(endpoint(0, &text), Answer(CRBL_ERROR_INVALID_CMD, "(null)"));
    EXPECT_EQ(text, "(null)");
    string_array* controllers = nullptr;
    string_array* names = nullptr;
    // Listing is not an error here: it succeeds with nothing in either list.
    EXPECT_EQ(crbl_hba_solarisfcp_getControllers(&controllers, &names, &error), 0);
    EXPECT_TRUE(items(controllers).empty());
    EXPECT_TRUE(items(names).empty());
    // Start-up refuses the flavour.
    ASSERT_EQ(lib.resolve({}), SLS_OK);
    // take() has freed the earlier text, so the old pointer must not reach the next check.
    error = nullptr;
    EXPECT_EQ(crbl_hba_solarisfcp_init(&error), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(take(error), "FCP Host Bus Adapter(s) not found");
}

TEST_F(FcpOperationsTest, StartUpNamesAnAdapterOfNoKnownFamily) {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char conf[] = "/tmp/kvT-fcpconfXXXXXX";
    int fd = mkstemp(conf);
    ASSERT_GE(fd, 0);
    close(fd);
    // Start-up gets as far as judging the adapters' families here, so a configuration is set up
    // first; the test without adapters fails earlier and does without one.
    ASSERT_TRUE(config_init(KV_SOURCE_DIR "/platform/kvconfig/kelvane.conf.xml", conf));
    // The first adapter is of a known family, yet the second one alone makes start-up fail, and
    // the message names only that one. resolve() is used because init loads the library itself.
    ASSERT_EQ(lib.resolve({{"QLogic Corp.", "qla2300", {{1}}}, {"Acme FC", "acmefc", {{2}}}}),
              SLS_OK);
    char* error = nullptr;
    EXPECT_EQ(crbl_hba_solarisfcp_init(&error), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(take(error),
              "HBA Manufacturer: Acme FC\nHBA DriverName : acmefc\n"
              "Qlogic or Emulex drivers not found\n");
    config_deinit();
    unlink(conf);
}

TEST(FcpDriverFamily, WordsOfTheConfiguredLists) {
    // Empty words are dropped. Kept, an empty word would be contained in any manufacturer's name.
    EXPECT_EQ(fcpSplitWords("qlc,,emlxs"), (std::vector<std::string>{"qlc", "emlxs"}));
    EXPECT_EQ(fcpSplitWords(",Emulex,"), (std::vector<std::string>{"Emulex"}));
    EXPECT_TRUE(fcpSplitWords("").empty());

    // The lists are, in order, drivers that mean Leadville, Emulex makers and QLogic makers. A
    // maker's word needs to be just part of the name, as "QLogic" is of "QLogic Corp.". The lpfc
    // flag needs an Emulex maker, the exact driver name "lpfc" and a first port that is not a
    // private loop, so "lpfcx" and port type 20 both leave it 0 without changing the family.
    FcpWordLists words{{"qlc", "emlxs"}, {"Emulex"}, {"QLogic"}};
    struct Case {
        const char* what;
        const char* manufacturer;
        const char* driver;
        unsigned int firstPortType;
        int type;
        uint16_t lpfc;
    } cases[] = {
        {"the driver list wins over the manufacturer", "QLogic Corp.", "qlc", 5,
         FCP_DRIVER_LEADVILLE, 0},
        {"QLogic by its maker", "QLogic Corp.", "qla2300", 5, FCP_DRIVER_QLOGIC, 0},
        {"words count their case", "QLOGIC Corp.", "qla2300", 5, FCP_DRIVER_UNKNOWN, 0},
        {"Emulex on lpfc", "Emulex Corporation", "lpfc", 5, FCP_DRIVER_EMULEX, 1},
        {"Emulex on a private loop", "Emulex Corporation", "lpfc", 20, FCP_DRIVER_EMULEX, 0},
        {"Emulex on another driver", "Emulex Corporation", "lpfcx", 5, FCP_DRIVER_EMULEX, 0},
        {"neither", "Acme", "acmefc", 5, FCP_DRIVER_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        SLSAdapterInfo info;
        memset(&info, 0, sizeof info);
        snprintf(info.attributes.Manufacturer, sizeof info.attributes.Manufacturer, "%s",
                 c.manufacturer);
        snprintf(info.attributes.DriverName, sizeof info.attributes.DriverName, "%s", c.driver);
        // Only the first port is filled in; the rest of the record is zero from the memset.
        info.ports[0].PortType = c.firstPortType;
        // Fresh for each case, so a 1 from an earlier case cannot carry over.
        uint16_t lpfc = 0;
        EXPECT_EQ(fcpClassifyAdapter(info, words, &lpfc), c.type) << c.what;
        EXPECT_EQ(lpfc, c.lpfc) << c.what;
    }
}

class FcpBindingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp edits this array in place, and dir takes a copy before the array goes out of
        // scope.
        char templ[] = "/tmp/kvT-fcpdrvXXXXXX";
        dir = mkdtemp(templ);
        resetState(FCP_DRIVER_QLOGIC);
    }
    void TearDown() override {
        resetState(FCP_DRIVER_QLOGIC);
        fs::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the reader opens it. A second write to the same name replaces the content.
        std::ofstream(dir + "/" + name) << text;
    }
    std::string dir;
};

TEST_F(FcpBindingsTest, QlogicFilesOfBothNames) {
    // Both "name" and "port-name" keys bind, with or without leading blanks. The comment, the
    // node-name key and the key without "SCSI" are passed over. The numbers come from the key
    // itself: hba1 and id-5 give adapter 1, target 5.
    write("qlc.conf",
          "# persistent bindings\n"
          "hba0-SCSI-target-id-2-fibre-channel-name=\"5f0e1d2187f93622\";\n"
          "  hba1-SCSI-target-id-5-fibre-channel-port-name=\"5f0e1d2287f93622\";\n"
          "hba0-SCSI-target-id-7-fibre-channel-node-name=\"5f0e1d2087f93622\";\n"
          "hba0-target-id-3-fibre-channel-name=\"5f0e1d2387f93622\";\n");
    write("qla2300.conf", "hba2-SCSI-target-id-9-fibre-channel-name=\"5f0e1d2487f93622\";\n");
    // For driver qlc the reader takes qlc.conf first and then qla2300.conf, and appends both to
    // one table.
    ASSERT_EQ(fcpReadBindingFiles(dir.c_str(), "qlc", FCP_DRIVER_QLOGIC), 0);
    EXPECT_EQ(
        table(),
        (std::vector<std::tuple<std::string, int, int>>{
            {"5f0e1d2187f93622", 0, 2}, {"5f0e1d2287f93622", 1, 5}, {"5f0e1d2487f93622", 2, 9}}));
}

TEST_F(FcpBindingsTest, TheSecondQlogicFileIsReadAfterAFirstWithoutBindings) {
    // A file that yields no bindings is not an error and does not end the search.
    write("qlc.conf", "# nothing bound\nname=\"qlc\" parent=\"pci\";\n");
    write("qla2300.conf", "hba0-SCSI-target-id-1-fibre-channel-name=\"5f0e1d2187f93622\";\n");
    ASSERT_EQ(fcpReadBindingFiles(dir.c_str(), "qlc", FCP_DRIVER_QLOGIC), 0);
    EXPECT_EQ(table(),
              (std::vector<std::tuple<std::string, int, int>>{{"5f0e1d2187f93622", 0, 1}}));
    // qla2300 itself has one file.
    resetState(FCP_DRIVER_QLOGIC);
    write("qla2300.conf", "hba0-SCSI-target-id-1-fibre-channel-name=\"5f0e1d2187f93622\";\n");
    ASSERT_EQ(fcpReadBindingFiles(dir.c_str(), "qla2300", FCP_DRIVER_QLOGIC), 0);
    EXPECT_EQ(fcpBindingCount, 1);
}

TEST_F(FcpBindingsTest, EmulexListsGiveTheirFirstBindingPerLine) {
    // "5f0e1d2187f93622:lpfc0t2" gives adapter 0, target 2. The continuation line adds its first
    // entry, adapter 1 target 4, and its second entry is not taken. A key with no value, or with a
    // lone quote, adds nothing and does not make the read fail.
    write("lpfc.conf",
          "fcp-bind-WWPN=\"5f0e1d2187f93622:lpfc0t2\",\n"
          "              \"5f0e1d2287f93622:lpfc1t4\",\"5f0e1d2387f93622:lpfc1t6\";\n"
          "fcp-bind-WWPN=\n"
          "fcp-bind-WWPN=\"\n"
          "automap=1;\n");
    ASSERT_EQ(fcpReadBindingFiles(dir.c_str(), "lpfc", FCP_DRIVER_EMULEX), 0);
    EXPECT_EQ(table(), (std::vector<std::tuple<std::string, int, int>>{
                           {"5f0e1d2187f93622", 0, 2}, {"5f0e1d2287f93622", 1, 4}}));
}

TEST_F(FcpBindingsTest, FilesByDriverFamily) {
    write("fcx.conf", "hba0-SCSI-target-id-2-fibre-channel-name=\"5f0e1d2187f93622\";\n");
    // fcx.conf holds a valid QLogic binding, so zero entries show that the family kept it from
    // being used. Only the unknown family returns an error, 6; a missing file counts as success.
    struct Case {
        const char* driver;
        int type;
        int result;
        int entries;
    } cases[] = {
        {"fcx", FCP_DRIVER_LEADVILLE, 0, 0},  // the operating system's stack binds nothing here
        {"fcx", FCP_DRIVER_UNKNOWN, 6, 0},
        {"missing", FCP_DRIVER_QLOGIC, 0, 0},  // a driver without a file has no bindings
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table, so the count belongs to that case alone.
        resetState(c.type);
        EXPECT_EQ(fcpReadBindingFiles(dir.c_str(), c.driver, c.type), c.result) << c.type;
        EXPECT_EQ(fcpBindingCount, c.entries) << c.type;
    }
}

}  // namespace
