// The engine's host side of new LUNs, over doubles of the OS, HBA and multipath assistants:
// host preparation (LUN-ID counts, implicit preparation, reboot), the HBA assistant of a
// transport, the bus rescan and its path-priority step, discovery of all transports; and, on
// simulated storage systems with a double of the SCSI library, failover detection and its
// warning, the special failover report, and the discovery of new LUNs with their refresh or
// preparation.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/ScsiDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/scsi_double.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::started;

// One stack only, with multipathing "none" of flavour solarisnull, the name the Mp double takes
// below, and transport fcp. setUpDoubles puts it in force for each test built on HostSide.
const char* const kStack =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
    "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"fcp\"/></transports><stacks>"
    "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" transport=\"fcp\"/>"
    "</stacks></storagestack>";

// The engine with its reports and transport word in reach; it gives its objects back.
class EngineOp : public FileSpecOperation {
  public:
    explicit EngineOp(int type) : FileSpecOperation(type) {}
    // Tests put an operation in its own braces so that this runs before the next operation starts.
    // Objects it still held could not be taken by another operation, and reports left in its lists
    // would outlive the case that made them.
    ~EngineOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    using Operation::transportsUsed;
    // The numbers come in the order the reports were made, so comparing with {1111, 1642} checks
    // order and count as well as presence. An extra report fails such a test just as a missing one
    // does.
    std::vector<int> numbers() const {
        std::vector<int> out;
        for (const ErrorReport* r : errorReports) out.push_back(r->getMessageNumber());
        return out;
    }
    // Gives the first report with that number, or null when there is none. The report stays in the
    // operation's list, which the destructor clears, so a caller reads it while the operation is
    // still alive.
    const ErrorReport* report(int number) const {
        for (const ErrorReport* r : errorReports)
            if (r->getMessageNumber() == number) return r;
        return nullptr;
    }
};

// The host's OS: its capabilities, LUN-ID bookkeeping per target, the rescan's answer, the
// devices it knows and the label step; every call that changes or scans the host is logged.
class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}

    // The LUN-ID state of one SCSI target. The tests fill it by position, so {3, 1, false, true,
    // 7} means 3 IDs in use, 1 free, no reboot, ID 0 taken and 7 as the next ready ID. A new field
    // belongs at the end, or those initialisers change meaning.
    struct Target {
        unsigned short inUse = 0;
        unsigned short avail = 0;
        bool rebootAfterPrep = false;
        bool idZeroInUse = false;
        unsigned short nextReady = 0;
    };

    int hasCapability(OsAssistantCapability cap, bool& has, std::string& error) override {
        // The failure map is looked at first, so a capability can be both present and failing. On
        // failure the answer argument is left as the caller set it, which lets a test see what the
        // engine makes of a query without an answer.
        if (capabilityFailure.count(cap) != 0) {
            error = "capability unknown";
            return capabilityFailure[cap];
        }
        has = capabilities.count(cap) != 0;
        return 0;
    }
    int getMaxSupportedLunId(unsigned short& max) override {
        // This is the highest ID, not a number of IDs. With 9 the host has the ten IDs 0 to 9, and
        // the engine's report 1678 accordingly speaks of a maximum of 10.
        max = maxSupported;
        return 0;
    }
    int getLunIdCounts(unsigned short target, unsigned short reserve, unsigned short& inUse,
                       unsigned short& avail, bool& reboot, std::string&) override {
        log.push_back("counts " + std::to_string(target) + " reserve " + std::to_string(reserve));
        const Target& t = targets[target];
        inUse = t.inUse;
        avail = t.avail;
        // A reboot is reported here only once the target has been prepared, as on a host whose new
        // configuration waits for a restart. Before that, a target marked rebootAfterPrep looks
        // like an ordinary one.
        reboot = prepared.count(target) != 0 && t.rebootAfterPrep;
        return 0;
    }
    int checkLunReadyOnHost(unsigned short target, unsigned short, crbl_lun_id_state& state,
                            bool& reboot, std::string&) override {
        // The ID asked about is ignored, so the answer is that for ID 0 whatever the engine
        // passes. A test that needs different answers for different IDs has to extend this double.
        state = targets[target].idZeroInUse ? CRBL_LUN_ID_IN_USE : CRBL_LUN_ID_READY;
        reboot = false;
        return 0;
    }
    int getNextLunReadyOnHost(unsigned short target, unsigned short, unsigned short& id,
                              crbl_lun_id_state& state, bool& reboot, std::string&) override {
        id = targets[target].nextReady;
        state = CRBL_LUN_ID_READY;
        reboot = false;
        return 0;
    }
    int prepareHostForLun(unsigned short target, unsigned short first, int count,
                          unsigned short& used, bool& reboot) override {
        // The call is logged before the status is looked at, so a refused preparation shows in the
        // log too. Success records the target but leaves its counts alone: getLunIdCounts goes on
        // giving the old number of free IDs.
        log.push_back("prepare " + std::to_string(target) + " from " + std::to_string(first) +
                      " count " + std::to_string(count));
        if (prepareStatus != 0) return prepareStatus;
        prepared.insert(target);
        used = first;
        reboot = targets[target].rebootAfterPrep;
        return 0;
    }
    int forceDiscovery(const std::string& devices, std::string&) override {
        // The device names logged here are those the HBA double gives in getOsDevNames, which is
        // how "forceDiscovery fp0 fp1" shows that the engine carried them from one assistant to
        // the other.
        log.push_back("forceDiscovery " + devices);
        return 0;
    }
    int rescanLuns(int flags, StringList&, StringList&, StringList& array,
                   std::string& error) override {
        // Logged before the failure check: a failing rescan has still touched the host, and the
        // tests expect its line. The flags tell the transport, 1 for FCP in the expected logs.
        log.push_back("rescan " + std::to_string(flags));
        if (rescanStatus != 0) {
            error = "devfsadm: cannot scan";
            return rescanStatus;
        }
        // Of the three lists only the last is filled; the other two stay as the caller passed
        // them. The nodes are appended, so earlier entries of the caller's list survive.
        array.insert(array.end(), created.begin(), created.end());
        return 0;
    }
    int getAllDiscoveredDevices(StringList& devices, std::string&) override {
        log.push_back("allDevices");
        // A failure gives a status without an error text. The engine treats
        // CRBL_ERROR_NOT_SUPPORTED differently from other failures: it turns to the multipath
        // layer's list, while a status such as 12 ends the discovery.
        if (allDevicesStatus != 0) return allDevicesStatus;
        devices.insert(devices.end(), known.begin(), known.end());
        return 0;
    }
    int prepareLunForUse(const std::string& path, bool, std::string& error) override {
        log.push_back("label " + path);
        if (labelStatus != 0) {
            error = "format: label failed";
            return labelStatus;
        }
        return 0;
    }
    int forceUnDiscovery(bool virtualGuest, const std::string& devices, std::string&) override {
        log.push_back(std::string("forceUnDiscovery ") + (virtualGuest ? "guest " : "") + devices);
        return unDiscoveryStatus;
    }
    int refreshLunInfo(const std::string& path, std::string&) override {
        log.push_back("refresh " + path);
        return 0;
    }
    int isPartition(const std::string& dev, bool& answer, std::string&) override {
        // Slice 2 stands for the whole disk, so /dev/dsk/c3t1d0s2 is no partition and
        // /dev/dsk/c3t1d0s6 is one. Names of two characters or fewer count as no partition.
        answer = dev.size() > 2 && dev.compare(dev.size() - 2, 2, "s2") != 0;
        return 0;
    }
    int getBaseDevice(const std::string& part, std::string& dev, std::string&) override {
        // Cuts the last two characters and puts the whole-disk slice in their place:
        // /dev/dsk/c3t1d0s6 becomes /dev/dsk/c3t1d0s2. This relies on a slice number of one digit.
        dev = part.substr(0, part.size() - 2) + "s2";
        return 0;
    }
    // No partitions and no file system on any device, so nothing on a disk stands in the way of
    // labelling or refreshing it.
    int getPartitionNames(const std::string&, StringList&, std::string&) override { return 0; }
    int hasFileSystem(const std::string&, bool& answer, std::string&) override {
        answer = false;
        return 0;
    }

    // What an ordinary host of these tests can do. Tests erase an entry to reach the engine's
    // other branch. The capability to handle several transports at once is not in the set, so
    // tests that register both FCP and iSCSI add it themselves.
    std::set<int> capabilities{eOsCanHandleFilerFailover, eOsCanTrustRescanLunsCompletion,
                               eOsCanKeepDeviceNames, eOsNeedRefreshLunInfo};
    // Maps a capability to the status its query fails with. An entry stays until the fixture goes
    // away, so later operations of the same test meet the same failure.
    std::map<int, int> capabilityFailure;
    // The highest LUN ID the host accepts; 65535 is the value the engine takes as no limit.
    unsigned short maxSupported = 255;
    std::map<unsigned short, Target> targets;
    // Targets prepared so far. It decides whether getLunIdCounts reports a pending reboot, so a
    // test that runs several cases on one target clears it between them.
    std::set<unsigned short> prepared;
    int prepareStatus = 0;
    int unDiscoveryStatus = 0;
    int allDevicesStatus = 0;
    int rescanStatus = 0;
    int labelStatus = 0;
    StringList created;  // the nodes a rescan makes
    StringList known;    // every device the OS knows
    std::vector<std::string> log;
};

// One HBA assistant: its type and HBA count, the host's endpoints, and per controller and
// endpoint whether a target sees the host.
class Hba : public HbaAssistantDouble {
  public:
    // A count of 0 makes an assistant that is registered and answers queries but has no HBAs,
    // which is what the choice between several assistants depends on.
    Hba(const std::string& name, crbl_hba_type type, unsigned short count = 1)
        : HbaAssistantDouble(name), type(type), count(count) {}

    struct Mapping {
        unsigned short target = 0;
        bool reboot = false;
    };

    int getHbaType(crbl_hba_type& t, unsigned short& c, std::string& error) override {
        // Counted before a failure can return, so 0 proves that the engine never asked this
        // assistant at all.
        ++typeQueries;
        if (typeStatus != 0) {
            error = "driver gone";
            return typeStatus;
        }
        t = type;
        c = count;
        return 0;
    }
    int getEndpointId(int port, std::string& id, std::string&) override {
        // Endpoints are asked for by negative port numbers: -1 is index 0, -2 is index 1. For port
        // 0 or above the index would wrap to a huge value, so the next line tests the port first.
        // One past the last endpoint gives CRBL_ERROR_DEVICE_NOT_FOUND, and with an empty list
        // port -1 already does.
        const size_t i = static_cast<size_t>(-port - 1);
        if (port >= 0 || i >= endpoints.size()) return CRBL_ERROR_DEVICE_NOT_FOUND;
        id = endpoints[i];
        return 0;
    }
    int checkFilerMapped(int controller, const std::string& endpoint, bool& mapped, bool& reboot,
                         unsigned short& target, std::string&) override {
        // Recorded whether or not a mapping exists, so the list shows which controller and
        // endpoint pairs the engine tried and in what order. The key has the form "0/ep1", the
        // same as in the mappings.
        asked.push_back(std::to_string(controller) + "/" + endpoint);
        auto it = mappings.find(std::to_string(controller) + "/" + endpoint);
        // A missing mapping is an answer, not an error: the status is 0, mapped is false, and
        // target 0 has no meaning then.
        mapped = it != mappings.end();
        reboot = mapped && it->second.reboot;
        target = mapped ? it->second.target : 0;
        return 0;
    }
    int getControllers(StringList& controllers, StringList&, std::string&) override {
        controllers = controllerList;
        return 0;
    }
    int checkControllers(const StringList&, std::string&) override { return 0; }
    int hasCapability(HBAAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    // Dropped sessions from the query numbered droppedFrom on (0: from the first; -1 never).
    int areDroppedSessionsPresent(bool& dropped, std::string&) override {
        // The counter moves after the comparison. With droppedFrom 2 the first two queries compare
        // 0 and 1 and answer false, the third compares 2 and answers true. With -1 the first test
        // fails and the queries are not counted.
        dropped = droppedFrom >= 0 && droppedQueries++ >= droppedFrom;
        return 0;
    }
    int getOsDevNames(std::string& names, std::string&) override {
        names = "fp0 fp1";
        return 0;
    }
    int getType(std::string& text) override {
        // The text goes into the engine's messages, for example "FCP transport protocol has
        // dropped sessions". Every type other than iSCSI reads as FCP here, CRBL_HBA_DOWN
        // included.
        text = type == CRBL_HBA_ISCSI ? "iSCSI" : "FCP";
        return 0;
    }

    // Public and changeable, because some tests let one registered assistant change its type
    // between operations instead of registering another.
    crbl_hba_type type;
    unsigned short count;
    int typeStatus = 0;
    int typeQueries = 0;
    int droppedFrom = -1;
    int droppedQueries = 0;
    std::vector<std::string> endpoints{"ep1"};
    StringList controllerList{"0"};
    std::map<std::string, Mapping> mappings;
    std::vector<std::string> asked;
};

// The multipath layer of the stack. It counts its rescans and path-priority calls, because how
// often and whether they run after a bus rescan is what several tests are about.
class Mp : public MpAssistantDouble {
  public:
    Mp() : MpAssistantDouble("solarisnull") {}
    int rescan(std::string&) override {
        ++rescans;
        return rescanStatus;
    }
    int SetPathPriorityForLuns(std::string& error) override {
        ++pathPriorityCalls;
        // The text is set only on failure, while the status is returned in either case, so a test
        // can tell this step's failure from that of the bus rescan by giving the two different
        // numbers.
        if (pathPriorityStatus != 0) error = "cannot set path priority";
        return pathPriorityStatus;
    }
    int getAllDevices(StringList& devices, std::string&) override {
        devices = all;
        return 0;
    }
    int makeMpluCookie(const StringList& devices, std::string& cookie, std::string&) override {
        cookie.clear();
        // Joins the devices with commas and no trailing one: two devices a and b give "a,b", and
        // an empty list gives an empty cookie.
        for (const std::string& d : devices) cookie += (cookie.empty() ? "" : ",") + d;
        return 0;
    }
    int rescans = 0;
    int rescanStatus = 0;
    int pathPriorityCalls = 0;
    int pathPriorityStatus = 0;
    StringList all;
};

// Doubles and a stack of the test's own; a configuration without storage systems.
class HostSide : public ::testing::Test {
  protected:
    void SetUp() override {
        // The configuration comes before the doubles. A failed assertion here ends the set-up and
        // the test body is not run, so no test works on missing doubles.
        ASSERT_TRUE(optest::configure(settings()));
        setUpDoubles();
    }
    void TearDown() override { config_deinit(); }
    virtual credtest::Settings settings() { return {}; }
    // Kept apart from SetUp because DiscoveryOnStorage configures through its simulated world and
    // then needs the same doubles. The HBA registry is left empty on purpose: each test adds the
    // assistants it wants, in the order it wants them asked.
    void setUpDoubles() {
        description = std::make_unique<assttest::Description>(kStack);
        assttest::everythingAvailable();
        assttest::emptyRegistry<HbaAssistant>();
        os = doubles.reg<OsAssistant, HostOs>();
        mp = doubles.reg<MpAssistant, Mp>();
        // The engine's switches are global variables, so their values are taken before a test can
        // change them. Fixtures whose tests do change them call restoreGlobals in their TearDown.
        savedAlua = g_enableAlua;
        savedPathPriority = g_setPathPriority;
    }
    void restoreGlobals() {
        g_enableAlua = savedAlua;
        g_setPathPriority = savedPathPriority;
    }
    // The order of calls matters, since the engine asks the assistants in the order of their
    // registration and may stop at the first that suits.
    Hba* addHba(const std::string& name, crbl_hba_type type, unsigned short count = 1) {
        return doubles.reg<HbaAssistant, Hba>(name, type, count);
    }

    assttest::Doubles doubles;
    std::unique_ptr<assttest::Description> description;
    HostOs* os = nullptr;
    Mp* mp = nullptr;
    int savedAlua = 0, savedPathPriority = 0;
};

// ----- host preparation ---------------------------------------------------------------------

class HostPrepCheck : public HostSide {
  protected:
    credtest::Settings settings() override {
        return {{"available-lun-reserve", "2"},
                {"prepare-lun-count", "16"},
                {"enable-implicit-host-preparation", "on"}};
    }
};

// What each target's counts make of a request for new LUNs: ready, prepared (how many IDs from
// which one), refused, or a reboot asked for. The reserve is 2 throughout.
TEST_F(HostPrepCheck, TargetsAreCheckedAndPreparedAsTheirCountsSay) {
    struct Case {
        const char* what;
        credtest::Settings settings;
        unsigned short maxSupported;
        HostOs::Target target;
        int newLuns;
        int status;
        int message;           // 0: no report
        const char* prepared;  // the prepare call, "" none
    };
    // Needs no preparation: 3 new LUNs and the reserve of 2 make 5, and 100 IDs are free.
    HostOs::Target ready{0, 100};
    // One free ID is less than the 5 that 3 LUNs and the reserve need, so the engine prepares
    // max(16, 3 + 2) = 16 IDs. With prepare-lun-count 0 it is 5, and with a negative reserve as
    // well it is 3.
    HostOs::Target full{3, 1};
    HostOs::Target unlimited{40000, 65535};
    HostOs::Target busyZero{3, 1, false, true, 7};
    HostOs::Target rebooting{3, 1, true};
    // With highest ID 9 the host has 10 IDs, but 8 in use, 3 new and 2 in reserve make 13. The
    // request is refused without a preparation.
    HostOs::Target nearLimit{8, 1};
    // With highest ID 19 the host has 20 IDs, 10 of them in use. The request of 10 + 3 + 2 = 15
    // fits, but preparing 16 more would not, so the count is cut to the remaining 10.
    HostOs::Target halfFull{10, 1};
    const Case cases[] = {
        {"enough free IDs", {}, 255, ready, 3, 0, 0, ""},
        {"unlimited IDs whatever the count", {}, 65535, unlimited, 1000, 0, 0, ""},
        {"prepare-lun-count wins", {}, 255, full, 3, 0, 0, "prepare 5 from 0 count 16"},
        {"new LUNs and reserve win",
         {{"prepare-lun-count", "0"}},
         255,
         full,
         3,
         0,
         0,
         "prepare 5 from 0 count 5"},
        {"negative settings count as 0",
         {{"prepare-lun-count", "-4"}, {"available-lun-reserve", "-1"}},
         255,
         full,
         3,
         0,
         0,
         "prepare 5 from 0 count 3"},
        {"count cut to the OS limit", {}, 19, halfFull, 3, 0, 0, "prepare 5 from 0 count 10"},
        {"LUN ID 0 in use: the next ready one",
         {},
         255,
         busyZero,
         3,
         0,
         0,
         "prepare 5 from 7 count 16"},
        {"beyond the OS limit", {}, 9, nearLimit, 3, CRBL_ERROR_FOUND_TOO_MANY, 1678, ""},
        {"no limit with 65535",
         {},
         65535,
         HostOs::Target{60000, 1},
         3,
         0,
         0,
         "prepare 5 from 0 count 16"},
        {"implicit preparation off",
         {{"enable-implicit-host-preparation", "off"}},
         255,
         full,
         3,
         CRBL_ERROR_HOST_LUN_PREP_NEEDED,
         1680,
         ""},
        {"reboot after preparation",
         {},
         255,
         rebooting,
         3,
         CRBL_ERROR_HOST_REBOOT_NEEDED,
         1683,
         "prepare 5 from 0 count 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp has already configured the fixture's settings, and the previous case its own; that
        // configuration has to go before another is put in force.
        config_deinit();
        // The case's settings replace the fixture's.
        credtest::Settings s = c.settings;
        for (const auto& base : settings()) {
            bool given = false;
            // A fixture setting is added only when the case does not name the same key. A case
            // with prepare-lun-count 0 thus keeps the reserve of 2 and implicit preparation on,
            // and no key is given twice.
            for (const auto& own : c.settings) given = given || own.first == base.first;
            if (!given) s.push_back(base);
        }
        ASSERT_TRUE(optest::configure(s));
        os->log.clear();
        // Without this, a target prepared in an earlier case would report its pending reboot from
        // the first count on, and the reboot case would depend on its place in the table.
        os->prepared.clear();
        os->maxSupported = c.maxSupported;
        os->targets = {{5, c.target}};
        assttest::emptyRegistry<HbaAssistant>();
        Hba* hba = addHba("solarisfcp", CRBL_HBA_FCP);
        hba->mappings["0/ep1"] = {5, false};
        EngineOp op(STORAGE_CREATE);
        EXPECT_EQ(op.validateHostPrepForLuns(c.newLuns), c.status)
            << optest::messages(op.errorReports);
        if (c.message == 0) {
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        } else {
            EXPECT_EQ(op.numbers(), std::vector<int>{c.message});
            EXPECT_EQ(op.errorReports.front()->getCode(), c.status);
        }
        std::string prepared;
        // The lines are joined without a separator, so a second preparation makes the text differ
        // from the expected one. The lines for counts are left out, as their number is not what is
        // tested.
        for (const std::string& line : os->log)
            if (line.rfind("prepare", 0) == 0) prepared += line;
        EXPECT_EQ(prepared, c.prepared);
    }
    const ErrorReport* limit = nullptr;
    {
        // Runs with what the last case left: its HBA mapped to target 5 and, as that case has no
        // settings of its own, the fixture's reserve of 2. The total in the message is 8 + 3 + 2 =
        // 13, the maximum 9 + 1 = 10.
        os->maxSupported = 9;
        os->targets = {{5, nearLimit}};
        EngineOp op(STORAGE_CREATE);
        op.validateHostPrepForLuns(3);
        limit = op.report(1678);
        ASSERT_NE(limit, nullptr);
        EXPECT_EQ(limit->getMessage(),
                  "Cannot prepare for new LUNs -- resulting total number (13)\nwould exceed "
                  "maximum supported for OS (10).\n\nYou must change host configuration to "
                  "allow for more new LUNs\n.");
    }
}

// Which targets are looked at: those mapped to a host endpoint without a pending reboot; the
// one "null endpoint" when the HBA names none; a reboot after preparing one target does not
// stop the preparation of the next.
TEST_F(HostPrepCheck, EndpointsTargetsAndReboots) {
    Hba* hba = addHba("solarisfcp", CRBL_HBA_FCP);
    hba->controllerList = {"0", "1"};
    hba->endpoints = {"ep1", "ep2"};
    hba->mappings["0/ep1"] = {5, false};
    hba->mappings["0/ep2"] = {6, true};  // mapped, but waiting for a reboot
    hba->mappings["1/ep1"] = {7, false};
    // Each target has 1 free ID where 1 new LUN and the reserve need 3, so each would be prepared
    // if it were looked at. That 5 alone is prepared shows that 6 was passed over for its pending
    // reboot and that 7, on the other controller, was not reached.
    os->targets = {{5, {3, 1, true}}, {6, {3, 1}}, {7, {3, 1}}};
    {
        EngineOp op(STORAGE_CREATE);
        EXPECT_EQ(op.validateHostPrepForLuns(1), CRBL_ERROR_HOST_REBOOT_NEEDED);
        EXPECT_EQ(op.numbers(), std::vector<int>{1683});
    }
    // Two endpoints mapped on controller 0: controller 1 is not asked.
    EXPECT_EQ(hba->asked, (std::vector<std::string>{"0/ep1", "0/ep2"}));
    std::vector<std::string> preparedTargets;
    // "prepare " has 8 characters, so the character at position 8 is the target number. This holds
    // for targets of one digit.
    for (const std::string& line : os->log)
        if (line.rfind("prepare", 0) == 0) preparedTargets.push_back(line.substr(8, 1));
    EXPECT_EQ(preparedTargets, std::vector<std::string>{"5"});

    // With no endpoints the first query, for port -1, already fails, and the engine asks once
    // under the name "null endpoint". Target 9 has 100 free IDs, so status 0 also shows that the
    // mapping found under that name was used.
    hba->endpoints.clear();
    hba->asked.clear();
    hba->mappings = {{"0/null endpoint", {9, false}}};
    os->targets = {{9, {0, 100}}};
    EngineOp op(STORAGE_CREATE);
    EXPECT_EQ(op.validateHostPrepForLuns(1), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(hba->asked, std::vector<std::string>{"0/null endpoint"});
}

// The HBA assistant is the first with HBAs, else the last one asked; without one, or when a
// type query or the preparation fails, the check ends with one report.
TEST_F(HostPrepCheck, AssistantChoiceAndFailures) {
    os->capabilities.insert(eOsCanHandleMultipleTransportsSimultaneously);
    os->targets = {{5, {0, 100}}};
    Hba* none1 = addHba("solarishwiscsi", CRBL_HBA_ISCSI, 0);
    Hba* some = addHba("solarisfcp", CRBL_HBA_FCP, 2);
    Hba* none2 = addHba("solarisiscsi", CRBL_HBA_ISCSI, 0);
    // Each assistant maps the same ready target, so whichever the engine picks lets the check
    // succeed; the choice shows only in the asked lists.
    for (Hba* h : {none1, some, none2}) h->mappings["0/ep1"] = {5, false};
    {
        EngineOp op(STORAGE_CREATE);
        EXPECT_EQ(op.validateHostPrepForLuns(1), 0);
        EXPECT_FALSE(some->asked.empty());
        EXPECT_TRUE(none1->asked.empty());
        // The middle assistant has HBAs, which ends the search, so the one behind it is not even
        // asked for its type.
        EXPECT_EQ(none2->typeQueries, 0);
    }
    // Now none of the three has HBAs. The search runs to the end, and the last assistant asked is
    // the one that is used.
    some->count = 0;
    some->asked.clear();
    {
        EngineOp op(STORAGE_CREATE);
        EXPECT_EQ(op.validateHostPrepForLuns(1), 0);
        EXPECT_TRUE(some->asked.empty());
        EXPECT_FALSE(none2->asked.empty());
    }
    // The first two still have no HBAs, so the search reaches this one and its failure. The status
    // 28 comes back unchanged and the double's error text ends the message.
    none2->typeStatus = 28;
    {
        EngineOp op(STORAGE_CREATE);
        EXPECT_EQ(op.validateHostPrepForLuns(1), 28);
        EXPECT_EQ(op.numbers(), std::vector<int>{1674});
        EXPECT_EQ(op.errorReports.front()->getMessage(),
                  "Cannot obtain provider information: driver gone\n");
    }
    none2->typeStatus = 0;
    // A single free ID where 3 are needed forces a preparation; with the 100 of before, the
    // failing prepare call would not be reached.
    os->targets = {{5, {3, 1}}};
    os->prepareStatus = 12;
    {
        EngineOp op(STORAGE_CREATE);
        EXPECT_EQ(op.validateHostPrepForLuns(1), 12);
        EXPECT_EQ(op.numbers(), std::vector<int>{1682});
        EXPECT_EQ(op.errorReports.front()->getCode(), 12);
    }
    assttest::emptyRegistry<HbaAssistant>();
    EngineOp op(STORAGE_CREATE);
    EXPECT_EQ(op.validateHostPrepForLuns(1), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(op.numbers(), std::vector<int>{1876});
}

// ----- HBA assistant, rescan, discovery of all transports -----------------------------------

class HostRescan : public HostSide {
  protected:
    // Reads the member when called, so reconfigure can switch the transport by changing it and
    // configuring again.
    credtest::Settings settings() override { return {{"default-transport", transport}}; }
    void TearDown() override {
        // Done here and not at the end of a test body, so the global switches go back even when an
        // assertion ends the body early.
        restoreGlobals();
        HostSide::TearDown();
    }
    std::string transport = "fcp";
    void reconfigure(const std::string& t) {
        transport = t;
        config_deinit();
        ASSERT_TRUE(optest::configure(settings()));
    }
};

// Flag 1 asks for FCP and 2 for iSCSI, and then default-transport plays no part. With 3, both, the
// setting decides, and "fcp+iscsi" is equal to neither kind. That case ends with status 0 and no
// assistant, so a caller has to test the pointer as well as the status.
TEST_F(HostRescan, TheHbaAssistantOfTheTransport) {
    os->capabilities.insert(eOsCanHandleMultipleTransportsSimultaneously);
    struct Case {
        const char* transport;  // default-transport, used with both kinds present
        bool fcp, iscsi;        // registered, in that order
        int flags;
        int status;
        const char* found;  // "" none
    };
    const Case cases[] = {
        {"fcp+iscsi", true, true, 1, 0, "solarisfcp"},
        {"fcp+iscsi", true, true, 2, 0, "solarisiscsi"},
        {"fcp", true, true, 3, 0, "solarisfcp"},
        {"iscsi", true, true, 3, 0, "solarisiscsi"},
        // Both wanted, a text that names neither: nothing matches, the last query's status.
        {"fcp+iscsi", true, true, 3, 0, ""},
        {"fcp+iscsi", true, true, 0, CRBL_ERROR_NO_MATCH, ""},
        {"fcp", false, true, 1, CRBL_ERROR_NO_MATCH, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " flags " + std::to_string(c.flags));
        reconfigure(c.transport);
        assttest::emptyRegistry<HbaAssistant>();
        if (c.fcp) addHba("solarisfcp", CRBL_HBA_FCP);
        if (c.iscsi) addHba("solarisiscsi", CRBL_HBA_ISCSI);
        EngineOp op(STORAGE_CREATE);
        // Starts as null so that a call that finds nothing shows as the empty name.
        HbaAssistant* found = nullptr;
        EXPECT_EQ(op.getHandleToHbaAssistant(c.flags, found), c.status);
        EXPECT_EQ(found != nullptr ? found->getName() : "", c.found);
    }
}

// The rescan's result: a failed rescan stays the failure even when the path-priority step runs
// after it; dropped sessions stop it before the host is touched.
TEST_F(HostRescan, ResultOfTheRescanAndThePathPriorityStep) {
    // The two statuses differ, 5 for the rescan and 7 for the path step, so the result tells which
    // one won. The path step runs only with ALUA off and the setting on. When it alone fails, its
    // 7 is returned without a report.
    struct Case {
        const char* what;
        int alua, pathPriority;
        int rescanStatus, pathStatus;
        int droppedFrom;
        int status;
        std::vector<int> messages;
        int pathCalls;
        bool rescanned;
    };
    const Case cases[] = {
        {"plain rescan", 1, 1, 0, 0, -1, 0, {}, 0, true},
        {"failed rescan, path step runs", 0, 1, 5, 0, -1, 5, {1427}, 1, true},
        {"failed rescan and path step", 0, 1, 5, 7, -1, 5, {1427}, 1, true},
        {"path step's failure is the result", 0, 1, 0, 7, -1, 7, {}, 1, true},
        {"no path step with ALUA", 1, 1, 5, 0, -1, 5, {1427}, 0, true},
        {"no path step without the setting", 0, 0, 5, 0, -1, 5, {1427}, 0, true},
        // Sessions dropped already when the transport is looked up, or only at the HBA's own
        // check: either way nothing on the host is touched.
        {"dropped sessions at the transport lookup", 0, 1, 0, 0, 0, 1, {2180}, 0, false},
        {"dropped sessions at the HBA check", 0, 1, 0, 0, 2, 1, {2184}, 0, false},
    };
    Hba* hba = addHba("solarisfcp", CRBL_HBA_FCP);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_enableAlua = c.alua;
        g_setPathPriority = c.pathPriority;
        os->rescanStatus = c.rescanStatus;
        mp->pathPriorityStatus = c.pathStatus;
        mp->pathPriorityCalls = 0;
        hba->droppedFrom = c.droppedFrom;
        // The double counts over its whole life. Unless the count starts at 0 for each case, a
        // droppedFrom of 2 would strike at an earlier query than the HBA's own check, and report
        // 2180 would come in place of 2184.
        hba->droppedQueries = 0;
        os->log.clear();
        EngineOp op(STORAGE_CREATE);
        StringList devices;
        EXPECT_EQ(op.rescanLuns(devices, {}), c.status);
        EXPECT_EQ(op.numbers(), c.messages) << optest::messages(op.errorReports);
        EXPECT_EQ(mp->pathPriorityCalls, c.pathCalls);
        // Forced discovery comes before the rescan. A failed rescan leaves both lines too, since
        // the double logs before it fails, whereas dropped sessions must leave the log empty.
        const std::vector<std::string> touched{"forceDiscovery fp0 fp1", "rescan 1"};
        EXPECT_EQ(os->log, c.rescanned ? touched : std::vector<std::string>{});
    }
    // ALUA goes on to keep the path step out, and droppedFrom goes back to -1 because the last
    // case left it at 2 and the rescan would not be reached.
    os->rescanStatus = 5;
    g_enableAlua = 1;
    hba->droppedFrom = -1;
    EngineOp op(STORAGE_CREATE);
    StringList devices;
    op.rescanLuns(devices, {});
    ASSERT_NE(op.report(1427), nullptr);
    EXPECT_EQ(op.report(1427)->getMessage(),
              "Rescan of devices on host failed: devfsadm: cannot scan\n");
    hba->droppedFrom = 2;
    hba->droppedQueries = 0;
    EngineOp op2(STORAGE_CREATE);
    op2.rescanLuns(devices, {});
    const ErrorReport* dropped = op2.report(2184);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->getMessage(),
              "FCP transport protocol has dropped sessions in the host. Please ensure the "
              "connection and the service in the storage system\n");
}

// A device entry is forced away only on a virtual guest, and there only for FCP.
TEST_F(HostRescan, ForcedRemovalOfADeviceEntry) {
    Hba* fcp = addHba("solarisfcp", CRBL_HBA_FCP);
    // A static member, shared by all operations of the process. It is put back at the end of the
    // body, so checks in between have to stay of the EXPECT kind, which do not leave the function.
    const bool savedVirtual = Operation::m_isVirtual;
    struct Case {
        bool guest;
        crbl_hba_type type;
        const char* transport;
        int status;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {false, CRBL_HBA_FCP, "fcp", 0, {}},
        {true, CRBL_HBA_FCP, "fcp", 4, {"forceUnDiscovery guest /dev/dsk/c3t1d0s2"}},
        {true, CRBL_HBA_ISCSI, "iscsi", 0, {}},
    };
    // A status other than 0 makes the call visible in the result: 4 means the OS assistant was
    // asked, 0 that the engine returned before it. The engine passes the 4 on without a report.
    os->unDiscoveryStatus = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport + std::string(c.guest ? " guest" : ""));
        Operation::m_isVirtual = c.guest;
        // The same assistant, still named solarisfcp, changes its type. The two guest cases differ
        // for the engine in nothing else, so it is the type that keeps an iSCSI host from the
        // forced removal; the transport text serves the trace only.
        fcp->type = c.type;
        fcp->typeQueries = 0;
        os->log.clear();
        EngineOp op(STORAGE_DELETE);
        EXPECT_EQ(op.forceUnconfigureLuns(os, "/dev/dsk/c3t1d0s2"), c.status);
        EXPECT_EQ(os->log, c.log);
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        if (!c.guest) {
            // Off a virtual guest the engine returns before it even asks for the HBA type.
            EXPECT_EQ(fcp->typeQueries, 0);
        }
    }
    Operation::m_isVirtual = savedVirtual;
}

// With both transports and "fcp+iscsi" no assistant matches: report 2183 and no rescan.
TEST_F(HostRescan, BothTransportsMatchNoAssistant) {
    os->capabilities.insert(eOsCanHandleMultipleTransportsSimultaneously);
    reconfigure("fcp+iscsi");
    addHba("solarisfcp", CRBL_HBA_FCP);
    addHba("solarisiscsi", CRBL_HBA_ISCSI);
    EngineOp op(STORAGE_CREATE);
    StringList devices;
    // The status is 0 although nothing was scanned: the lookup of the assistant ends with status 0
    // and a null pointer. Report 2183 is the one sign of it.
    EXPECT_EQ(op.rescanLuns(devices, {}), 0);
    EXPECT_EQ(op.numbers(), std::vector<int>{2183});
    EXPECT_EQ(op.errorReports.front()->getMessage(),
              "No HBA of type fcp+iscsi found on the host\n");
    EXPECT_TRUE(os->log.empty());
}

// Goes from no assistant (2050), over one whose HBA is down (2052), to both transports working,
// then to a failing rescan and a failing type query (2051). Unlike rescanLuns, this discovery
// scans both transports even when default-transport names one.
TEST_F(HostRescan, DiscoveryOfAllTransports) {
    os->capabilities.insert(eOsCanHandleMultipleTransportsSimultaneously);
    {
        EngineOp op(STORAGE_CONNECT);
        EXPECT_EQ(op.discoverLuns(), CRBL_ERROR_NOT_FOUND);
        EXPECT_EQ(op.numbers(), std::vector<int>{2050});
    }
    Hba* fcp = addHba("solarisfcp", CRBL_HBA_DOWN);
    {
        EngineOp op(STORAGE_CONNECT);
        EXPECT_EQ(op.discoverLuns(), CRBL_ERROR_NOT_FOUND);
        EXPECT_EQ(op.numbers(), std::vector<int>{2052});
        EXPECT_EQ(op.transportsUsed, 0u);
    }
    fcp->type = CRBL_HBA_FCP;
    addHba("solarisiscsi", CRBL_HBA_ISCSI);
    reconfigure("fcp");
    {
        EngineOp op(STORAGE_CONNECT);
        EXPECT_EQ(op.discoverLuns(), 0) << optest::messages(op.errorReports);
        EXPECT_EQ(op.transportsUsed, CRBL_FCP_FLAG | CRBL_ISCSI_FLAG);
        // One multipath rescan serves both transports. The counter is not reset afterwards, so the
        // 1 in the next block means that the failed bus rescan added none.
        EXPECT_EQ(mp->rescans, 1);
    }
    // A failed rescan is the result, with no multipath rescan after it.
    os->rescanStatus = 5;
    {
        EngineOp op(STORAGE_CONNECT);
        EXPECT_EQ(op.discoverLuns(), 5);
        EXPECT_EQ(mp->rescans, 1);
    }
    // The iSCSI assistant still works, but one failing type query ends the whole discovery with
    // its status. The rescan status of 5 is still set and does not show, so the query comes before
    // the rescan.
    fcp->typeStatus = 28;
    EngineOp op(STORAGE_CONNECT);
    EXPECT_EQ(op.discoverLuns(), 28);
    EXPECT_EQ(op.numbers(), std::vector<int>{2051});
}

// ----- on simulated storage systems ---------------------------------------------------------

// fs1 and fs720 are classic systems; each joins a failover pair whose state the test sets.
class DiscoveryOnStorage : public HostSide {
  protected:
    void SetUp() override {
        // Stands first because nothing below works without the simulated systems. This SetUp does
        // not call that of HostSide, since the configuration comes from the world here and not
        // from settings().
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure(
            {{"storage-api-attempts", "1"}, {"default-transport", "fcp"}}));
        storagetest::forgetCredentials();
        for (const char* system : {"fs1", "fs720"})
            ASSERT_EQ(access_set(system, "root", "simpw", 0), 0);
        setUpDoubles();
        hba = addHba("solarisfcp", CRBL_HBA_FCP);
        setState("fs1", "CONNECTED");
        setState("fs720", "CONNECTED");
    }
    void TearDown() override {
        // TearDown runs after a skipped set-up as well. When the world did not start there are no
        // faults or states to put back, and the calls below would have nothing to talk to.
        if (!started().error.empty()) return;
        // The world is reached through started() and does not belong to this fixture, so faults
        // and failover states a test has set are taken back here and do not reach the next test.
        for (const char* address : {kFs1, kFs720}) started().world.clearFaults(address);
        setState("fs1", "CONNECTED");
        setState("fs720", "CONNECTED");
        restoreGlobals();
        ScsiDevice::enableScsiCache();
        // Drops the objects the engine has stored, so that the next test builds its storage
        // systems and LUNs anew instead of finding those of this one.
        SblDataBank::removeAll();
        config_deinit();
    }
    static constexpr const char* kFs1 = "127.0.0.2";
    static constexpr const char* kFs720 = "127.0.0.15";
    static void setState(const std::string& system, const std::string& state) {
        // Every name other than fs1 goes to fs720, so a third system would need its own entry
        // here.
        const char* address = system == "fs1" ? kFs1 : kFs720;
        ASSERT_FALSE(started()
                         .world
                         .sim(address, "<sim-failover-set><enabled>true</enabled><partner>" +
                                           system + "b</partner><state>" + state +
                                           "</state></sim-failover-set>")
                         .empty());
    }
    SoftPointer* filer(EngineOp& op, const char* system) {
        SoftPointer* sp = nullptr;
        // EXPECT and not ASSERT, because the fatal kind cannot be used in a function that returns
        // a value.
        EXPECT_EQ(Filer::makeCname(&op, system, sp), 0);
        // The fixture keeps hold of the pointer until the test object is destroyed, so callers use
        // the returned one without releasing it.
        owned.emplace_back(sp);
        return sp;
    }
    SoftPointer* lun(EngineOp& op, const char* system, const std::string& path) {
        SoftPointer* sp = nullptr;
        // Takes the storage system anew for each LUN, so two LUNs on fs1 come with two separate
        // requests for fs1. Tests rely on the engine to treat them as one system.
        EXPECT_EQ(Viziz::makeCname(&op, *filer(op, system), path, sp), 0);
        owned.emplace_back(sp);
        return sp;
    }
    // The node shows the LUN of vol1 on fs1.
    void node(const std::string& path, const std::string& lunName) {
        // Only the LUN path is set; the other answers stay at the defaults of the double.
        devtest::NodeAnswer a;
        a.lunPath = "/vol/vol1/" + lunName;
        scsi.set(path, a);
    }
    std::vector<std::string> logged(const char* prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : os->log)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    Hba* hba = nullptr;
    devtest::ScsiDouble scsi;
    // Declared last and therefore destroyed first: the held objects go while the SCSI double and
    // the assistants of the base class still exist.
    std::vector<HeldSoftPointer> owned;
};

// The warning names the failed-over systems, a system whose state cannot be read among them,
// and leaves the operation's reports as they were.
TEST_F(DiscoveryOnStorage, FailoverWarning) {
    // WAITING counts as failed over just like TAKEN OVER. With two systems found the text changes
    // from "Filer ... is" to "Filers ... are", and the names follow the order of the list.
    struct Case {
        const char* what;
        const char* fs1State;
        const char* fs720State;
        bool fs1QueryFails;
        size_t found;
        const char* output;
    };
    const Case cases[] = {
        {"none failed over", "CONNECTED", "CONNECTED", false, 0, ""},
        {"one", "TAKEN OVER", "CONNECTED", false, 1,
         "WARNING: Filer fs1 is in failover state. \n\tThis command may take several minutes.\n"},
        {"two", "TAKEN OVER", "WAITING", false, 2,
         "WARNING: Filers fs1, fs720 are in failover state. \n\tThis command may take several "
         "minutes.\n"},
        {"state not readable", "CONNECTED", "CONNECTED", true, 1,
         "WARNING: Filer fs1 is in failover state. \n\tThis command may take several minutes.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setState("fs1", c.fs1State);
        setState("fs720", c.fs720State);
        if (c.fs1QueryFails) {
            ASSERT_FALSE(
                started().world.fault(kFs1, "cf-status", "fail", 13114, "down", 10).empty());
        }
        optest::TestJob job("root", STORAGE_CONNECT);
        EngineOp op(STORAGE_CONNECT);
        op.setJob(job.job);
        // A report made before the check has to be the only one after it. This shows both that a
        // failed state query leaves no report of its own and that dropping that report does not
        // take older ones along.
        op.reportError("FileSpecOperation", "earlier", 5, 2, 1111, "held before\n");
        const std::list<SoftPointer*> filers{filer(op, "fs1"), filer(op, "fs720")};
        EXPECT_EQ(op.warnIfFilerInFailover(filers), 0);
        EXPECT_EQ(job.output(), c.output);
        EXPECT_EQ(op.numbers(), std::vector<int>{1111});

        std::list<SoftPointer*> failover;
        EXPECT_EQ(op.detectFilerInFailover(filers, failover), 0);
        EXPECT_EQ(failover.size(), c.found);
        EXPECT_EQ(op.numbers(), std::vector<int>{1111});
        // Starts with the opposite of the expected answer in the cases without a warning and in
        // the unreadable one: true where false is due, and false where the failed query must give
        // true. An answer that is never written would be noticed there.
        bool inFailover = !c.fs1QueryFails;
        EXPECT_EQ(op.isFilerInFailover(*filers.front(), inFailover), 0);
        // The expected answer is derived from the warning: fs1 is failed over exactly when its
        // name is in the text. This works because "fs1" is not part of "fs720".
        EXPECT_EQ(inFailover, std::string(c.output).find("fs1") != std::string::npos);
        started().world.clearFaults(kFs1);
    }
    // The LUN-list form asks each system once.
    setState("fs1", "TAKEN OVER");
    optest::TestJob job("root", STORAGE_CONNECT);
    EngineOp op(STORAGE_CONNECT);
    op.setJob(job.job);
    // Two LUNs on the same system. The singular "Filer fs1" in the expected text shows that the
    // engine collects the systems of the LUNs without duplicates.
    EXPECT_EQ(op.warnIfFilersOfLunsInFailover(
                  {lun(op, "fs1", "/vol/vol1/a"), lun(op, "fs1", "/vol/vol1/b")}),
              0);
    EXPECT_EQ(job.output(),
              "WARNING: Filer fs1 is in failover state. \n\tThis command may take several "
              "minutes.\n");
}

// The skip decision asks the storage systems only when the OS cannot handle failover.
TEST_F(DiscoveryOnStorage, HostPreparationSkippedOnlyForFailoverTheOsCannotHandle) {
    setState("fs1", "TAKEN OVER");
    EngineOp op(STORAGE_CREATE);
    const std::list<SoftPointer*> filers{filer(op, "fs1")};
    // The simulator's count includes calls made earlier, so the test compares with this value and
    // not with 0.
    const int before = started().world.calls(kFs1, "cf-status");
    EXPECT_FALSE(op.ifAvoidValidateHostPrepForLuns(filers));
    EXPECT_EQ(started().world.calls(kFs1, "cf-status"), before);
    os->capabilities.erase(eOsCanHandleFilerFailover);
    // Same system and same state as in the first question; only the missing capability turns the
    // answer to true, and now cf-status is asked.
    EXPECT_TRUE(op.ifAvoidValidateHostPrepForLuns(filers));
    // One command asks a system once: its later questions get the first answer.
    setState("fs1", "CONNECTED");
    EXPECT_TRUE(op.ifAvoidValidateHostPrepForLuns(filers));
    EXPECT_EQ(started().world.calls(kFs1, "cf-status"), before + 1);
    // The kept answer belongs to the operation, not to the process: a new one asks again and sees
    // that fs1 is connected.
    EngineOp next(STORAGE_CREATE);
    const std::list<SoftPointer*> nextFilers{filer(next, "fs1")};
    EXPECT_FALSE(next.ifAvoidValidateHostPrepForLuns(nextFilers));
    // A failed capability query counts as the capability being present.
    setState("fs1", "TAKEN OVER");
    EngineOp third(STORAGE_CREATE);
    const std::list<SoftPointer*> thirdFilers{filer(third, "fs1")};
    os->capabilityFailure[eOsCanHandleFilerFailover] = 12;
    EXPECT_FALSE(third.ifAvoidValidateHostPrepForLuns(thirdFilers));
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Two of the three LUNs share fs1. The report names each system once, in the order they first
// appear, but lists all LUNs in the order given and asks for preparation for their full number, 3.
TEST_F(DiscoveryOnStorage, SpecialFailoverReportForThreeLunsOnTwoSystems) {
    setState("fs1", "TAKEN OVER");
    setState("fs720", "TAKEN OVER");
    {
        EngineOp op(STORAGE_CREATE);
        op.makeErrorReportSpecialFailoverCase({lun(op, "fs1", "/vol/vol1/a"),
                                               lun(op, "fs720", "/vol/vol1/b"),
                                               lun(op, "fs1", "/vol/vol1/c")});
        // An ASSERT, because the next line takes the first report and the list must not be empty
        // then.
        ASSERT_EQ(op.numbers(), std::vector<int>{1717});
        const ErrorReport* r = op.errorReports.front();
        EXPECT_EQ(r->getSeverity(), 2);
        EXPECT_EQ(r->getCode(), 0);
        EXPECT_EQ(r->getObjectName(), "FileSpecOperation");
        EXPECT_EQ(r->getClassName(), "???");
        const std::string& text = r->getMessage();
        EXPECT_EQ(text.rfind("Storage systems fs1, fs720 are currently failed over.\n", 0), 0u)
            << text;
        EXPECT_NE(
            text.find("  + Remove the following LUNs:\n\tfs1:/vol/vol1/a\n\tfs720:/vol/vol1/b\n"
                      "\tfs1:/vol/vol1/c\n\n  + Perform host preparation for at least 3 LUNs."),
            std::string::npos)
            << text;
    }
    // The objects of the operation above are given back: another operation may take them.
    setState("fs720", "CONNECTED");
    // The same report for one LUN, to check the singular "Storage system fs1 is" at its start.
    EngineOp one(STORAGE_CREATE);
    one.makeErrorReportSpecialFailoverCase({lun(one, "fs1", "/vol/vol1/a")});
    ASSERT_EQ(one.numbers(), std::vector<int>{1717});
    EXPECT_EQ(one.errorReports.front()->getMessage().rfind(
                  "Storage system fs1 is currently failed over.\n", 0),
              0u);
}

// Discovery of new LUNs: what reaches the refresh or the label step, which reports stay, and
// when the final multipath rescan runs.
TEST_F(DiscoveryOnStorage, DiscoveryOfNewLuns) {
    // Two nodes show the LUN that is searched for, c3t1d0 and c3t1d2, and c3t1d1 shows another
    // one. The node in the expected steps therefore tells whether the engine found the LUN through
    // the rescan or through the whole list.
    node("/dev/dsk/c3t1d0s2", "lunA");
    node("/dev/dsk/c3t1d1s2", "other");
    node("/dev/dsk/c3t1d2s2", "lunA");
    struct Case {
        const char* what;
        bool prepare;
        StringList created, known;
        int labelStatus;
        bool failover;  // the OS cannot handle it and fs1 is failed over
        int rescanStatus;
        int status;
        std::vector<int> messages;
        std::vector<std::string> steps;  // refresh, label and whole-list calls in order
        int mpRescans;
    };
    const StringList none;
    const StringList mine{"/dev/dsk/c3t1d0s2"};
    const StringList foreign{"/dev/dsk/c3t1d1s2"};
    // Leaves out c3t1d0, so a step on that node can only come from the rescan's own list, and a
    // step on c3t1d2 only from this one. The foreign node stands first and has to be passed over.
    const StringList all{"/dev/dsk/c3t1d1s2", "/dev/dsk/c3t1d2s2"};
    // The multipath count tells how far the discovery came: 0 when the bus rescan failed, 1 when
    // the label step failed after the first multipath rescan, 2 when the final one ran as well. A
    // failing label still gives status 0, so the reports are where the failure shows.
    const Case cases[] = {
        {"no preparation: the rescan's nodes and the whole list refreshed",
         false,
         mine,
         all,
         0,
         false,
         0,
         0,
         {},
         {"allDevices", "refresh /dev/dsk/c3t1d0s2", "refresh /dev/dsk/c3t1d2s2"},
         2},
        {"labelled through the rescan's node",
         true,
         mine,
         all,
         0,
         false,
         0,
         0,
         {},
         {"label /dev/dsk/c3t1d0s2"},
         2},
        {"no node created: the whole list",
         true,
         none,
         all,
         0,
         false,
         0,
         0,
         {},
         {"allDevices", "label /dev/dsk/c3t1d2s2"},
         2},
        {"no new node of the LUN: the whole list, no report of the first try",
         true,
         foreign,
         all,
         0,
         false,
         0,
         0,
         {},
         {"allDevices", "label /dev/dsk/c3t1d2s2"},
         2},
        {"failing label: its reports stay, no final rescan, success",
         true,
         mine,
         all,
         9,
         false,
         0,
         0,
         {1412},
         {"label /dev/dsk/c3t1d0s2"},
         1},
        {"failing label on failover: only the special report",
         true,
         mine,
         all,
         9,
         true,
         0,
         0,
         {1717},
         {"label /dev/dsk/c3t1d0s2"},
         1},
        {"failing rescan fails the discovery", true, mine, all, 0, false, 5, 5, {1427}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        os->created = c.created;
        os->known = c.known;
        os->labelStatus = c.labelStatus;
        os->rescanStatus = c.rescanStatus;
        os->log.clear();
        mp->rescans = 0;
        // Set in both directions for each case, because the set belongs to the fixture and the
        // failover case would otherwise leave the capability missing for the one after it.
        if (c.failover)
            os->capabilities.erase(eOsCanHandleFilerFailover);
        else
            os->capabilities.insert(eOsCanHandleFilerFailover);
        setState("fs1", c.failover ? "TAKEN OVER" : "CONNECTED");
        // The same LUN name comes back in each case. Stored objects of an earlier case would carry
        // over what was already found out about its paths and devices.
        SblDataBank::removeAll();
        EngineOp op(STORAGE_CREATE);
        op.m_element_type = 7;
        EXPECT_EQ(op.discoverNewLuns({lun(op, "fs1", "/vol/vol1/lunA")}, c.prepare), c.status)
            << optest::messages(op.errorReports);
        EXPECT_EQ(op.numbers(), c.messages) << optest::messages(op.errorReports);
        std::vector<std::string> steps;
        // Rescan and forced-discovery lines are left out: they come before these steps, and tests
        // of their own cover them.
        for (const std::string& line : os->log)
            if (line.rfind("refresh", 0) == 0 || line.rfind("label", 0) == 0 ||
                line == "allDevices")
                steps.push_back(line);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(mp->rescans, c.mpRescans);
    }
    // An OS that cannot list its devices: the multipath layer's list, after a multipath rescan;
    // any other failure of the listing is the result, with report 1713.
    os->created = {};
    // The last case left a failing rescan behind, which would end the discovery before the device
    // list is asked for.
    os->rescanStatus = 0;
    os->allDevicesStatus = CRBL_ERROR_NOT_SUPPORTED;
    mp->all = {"/dev/dsk/c3t1d2s2"};
    mp->rescans = 0;
    os->log.clear();
    SblDataBank::removeAll();
    {
        EngineOp op(STORAGE_CREATE);
        EXPECT_EQ(op.discoverNewLuns({lun(op, "fs1", "/vol/vol1/lunA")}, false), 0)
            << optest::messages(op.errorReports);
        EXPECT_EQ(logged("refresh"), std::vector<std::string>{"refresh /dev/dsk/c3t1d2s2"});
        // One after the bus rescan, one before the multipath layer's list is read, and the final
        // one: the usual 2 of a successful discovery and 1 for the list.
        EXPECT_EQ(mp->rescans, 3);
    }
    os->allDevicesStatus = 12;
    SblDataBank::removeAll();
    EngineOp op(STORAGE_CREATE);
    EXPECT_EQ(op.discoverNewLuns({lun(op, "fs1", "/vol/vol1/lunA")}, false), 12);
    EXPECT_EQ(op.numbers(), std::vector<int>{1713});
}

// Where the OS cannot trust a rescan, the LUNs' paths are probed; with no attempt allowed the
// confirmation succeeds and the reports are as before.
TEST_F(DiscoveryOnStorage, ConfirmationOfTheRescan) {
    EngineOp op(STORAGE_CREATE);
    const std::list<SoftPointer*> luns{lun(op, "fs1", "/vol/vol1/lunA")};
    // With the capability to trust a rescan in place, the confirmation has nothing to do and
    // succeeds.
    EXPECT_EQ(op.confirmRescanLunsCompletion(luns), 0);
    os->capabilities.erase(eOsCanTrustRescanLunsCompletion);
    os->capabilities.erase(eOsCanKeepDeviceNames);
    // This global is not among those restoreGlobals puts back, so the test does it itself. The
    // checks up to that point are EXPECTs, which let the body go on to the restoring line.
    const int savedRetries = g_rescanLunsNumRetries;
    g_rescanLunsNumRetries = 0;
    op.reportError("FileSpecOperation", "earlier", 5, 2, 1111, "held before\n");
    // No attempt is allowed, so no path of the LUN is confirmed, and the call still gives 0. A
    // rescan that cannot be confirmed is thus not a failure in itself, and the earlier report 1111
    // is left alone.
    EXPECT_EQ(op.confirmRescanLunsCompletion(luns), 0);
    EXPECT_EQ(op.numbers(), std::vector<int>{1111});
    g_rescanLunsNumRetries = savedRetries;
    // A failing capability query, unlike an unconfirmed path, is an error here: the 12 comes back
    // and report 1642 is added behind the earlier one. In the failover check above, such a failure
    // is read as a yes instead.
    os->capabilityFailure[eOsCanAvoidLunPrepare] = 12;
    EXPECT_EQ(op.confirmRescanLunsCompletion(luns), 12);
    EXPECT_EQ(op.numbers(), (std::vector<int>{1111, 1642}));
}

}  // namespace
