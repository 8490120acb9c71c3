// The adapter interface without a storage system: the answers of operations a flavour does not
// implement, the error-report routine, the error translation, the hex conversions and the
// reading of version numbers from a version text.
#include "sbl/adapter/FilerQuillon.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillonCServer.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/command_info.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/trace_everything.h"

namespace {

using optest::TestOperation;

// A classic adapter whose fields a test can set, and whose version text is the test's.
class ProbeAdapter : public FilerQuillonClassic {
  public:
    ProbeAdapter() : FilerQuillonClassic("fs1", "FilerQuillonClassic") {}
    void setOperation(Operation* operation) { m_operation = operation; }
    void setApiVersion(int major, int minor) {
        m_apiMajor = major;
        m_apiMinor = minor;
    }
    using FilerQuillon::system_get_version;
    int system_get_version(std::string& version) override {
        version = versionText;
        return 0;
    }
    std::string versionText;
};

TEST(AdapterInterface, OperationsAFlavourLeavesAloneAnswerTheBaseBodyAndTouchNothing) {
    TraceEverything traces;
    FilerQuillonCServer a("cs1", "FilerQuillonCServer");
    std::string text = "keep";
    int32_t n = 7, m = 8, k = 9;
    uint64_t u = 5;
    bool flag = true;
    std::list<std::string> texts;
    std::list<QuillonIgroupInfo*> igroups;
    std::list<QuillonPortsetInfo*> portsets;
    std::list<QuillonLunInfo*> luns;
    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    std::list<QuillonFileInfo> files;
    std::list<QuillonSnapshotInfo> snapshots;
    std::list<QuillonExportRule> rules;
    std::list<QuillonExportPolicyRule> policyRules;
    std::map<int32_t, bool> versions;
    std::map<std::string, std::string> options;
    QuillonCfStatus cf;
    ErrorReport* report = nullptr;
    char* data = nullptr;
    uint32_t limit = 3, running = 4;

    struct Case {
        const char* slot;
        std::function<int()> call;
        int expected;
    };
    const std::vector<Case> cases = {
        {"init()", [&] { return a.init(); }, 0},
        {"deinit", [&] { return a.deinit(); }, 243001},
        {"collectInfo", [&] { return a.collectInfo(); }, 0},
        {"system_get_cadmosi_version", [&] { return a.system_get_cadmosi_version(n, m); }, 1},
        {"system_get_version text", [&] { return a.system_get_version(text); }, 1},
        {"system_get_version numbers", [&] { return a.system_get_version(n, m, k); }, 1},
        {"system_get_info", [&] { return a.system_get_info(nullptr, text, text); }, 1},
        {"system_get_name_serialnum", [&] { return a.system_get_name_serialnum(text, text); }, 1},
        {"get_iscsi_nodename", [&] { return a.get_iscsi_nodename(text); }, 1},
        {"volume_list_info", [&] { return a.volume_list_info(volumes, junctions); }, 1},
        {"free_volume_list_info", [&] { return a.free_volume_list_info(volumes, junctions); }, 1},
        {"volume_clone_create", [&] { return a.volume_clone_create("v", "s", "c", "/j", 0); }, 1},
        {"volume_clone_splitestimate", [&] { return a.volume_clone_splitestimate("c", u); }, 1},
        {"volume_clone_split_status", [&] { return a.volume_clone_split_status("c", n, m, k); }, 1},
        {"volume_destroy", [&] { return a.volume_destroy("v"); }, 1},
        {"checkIfOnlyJunctionsExists", [&] { return a.checkIfOnlyJunctionsExists("/vol/v", flag); },
         1},
        {"lun_list_info", [&] { return a.lun_list_info("v", false, luns); }, 1},
        {"lun_online", [&] { return a.lun_online("/vol/v/l", report); }, 1},
        {"lun_read_raw", [&] { return a.lun_read_raw("/vol/v/l", 0, 512, data); }, 1},
        {"igroup_create", [&] { return a.igroup_create("ig", "iscsi", "solaris"); }, 1},
        {"igroup_list_info", [&] { return a.igroup_list_info(igroups); }, 1},
        {"portset_list_info", [&] { return a.portset_list_info("", portsets); }, 0},
        {"net_interface_list", [&] { return a.net_interface_list(texts, 8, 1, 2); }, 1},
        {"export_rule_get_iter", [&] { return a.export_rule_get_iter(policyRules, ""); }, 1},
        {"nfs_exportfs_list_rules", [&] { return a.nfs_exportfs_list_rules("/vol/v", rules); }, 1},
        {"get_nfs_options", [&] { return a.get_nfs_options(versions); }, 1},
        {"snapshot_list_info", [&] { return a.snapshot_list_info(snapshots, true, "v"); }, 1},
        {"ascii_file_read", [&] { return a.ascii_file_read("/vol/v/f", 1024, 0, n, data); }, 1},
        {"get_pending_pelt_requests",
         [&] { return a.get_pending_pelt_requests(limit, running) ? 1 : 0; }, 1},
        {"isCgSupported", [&] { return a.isCgSupported() ? 1 : 0; }, 1},
        {"get_cf_status", [&] { return a.get_cf_status(cf); }, 1},
        {"getCfStateCode", [&] { return a.getCfStateCode("CONNECTED"); }, 0},
        {"find_in_qtree", [&] { return a.find_in_qtree("fs1:/vol/v/q/l", flag); }, 1},
        {"volume_options_list_info", [&] { return a.volume_options_list_info("v", options); }, 1},
        {"igroup_set_alua", [&] { return a.igroup_set_alua("ig", "alua", "yes", false); }, 1},
        {"file_list_directory", [&] { return a.file_list_directory("/vol/v", files); }, 1},
        {"cifs_share_list_iter_next",
         [&] { return a.cifs_share_list_iter_next("/vol/v", 9, "t", texts); }, 1},
        {"isCModeVolumeMoveError",
         [&] { return a.isCModeVolumeMoveError("volume is moving") ? 1 : 0; }, 0},
        {"file_create_qtree", [&] { return a.file_create_qtree("q", "v"); }, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.slot;
    EXPECT_EQ(a.getCfStateName(1), "NOT IMPLEMENTED");
    EXPECT_EQ(a.getFlavourName(), "NOT IMPLEMENTED");
    EXPECT_EQ(a.dump(), "");
    // Nothing was contacted, and no output changed.
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(n + m + k, 7 + 8 + 9);
    EXPECT_EQ(u, 5u);
    EXPECT_EQ(limit + running, 7u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(report, nullptr);
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(texts.empty() && igroups.empty() && portsets.empty() && luns.empty() &&
                volumes.empty() && files.empty() && snapshots.empty() && versions.empty());
}

TEST(AdapterInterface, FlavoursNameThemselves) {
    FilerQuillonClassic classic("fs1", "FilerQuillonClassic");
    FilerQuillonHolmrack cluster("cm1", "FilerQuillonHolmrack");
    EXPECT_EQ(classic.getFlavourName(), "FilerQuillonClassic");
    EXPECT_STREQ(cluster.getClassName(), "FilerQuillonHolmrack");
    EXPECT_EQ(cluster.getFlavourName(), "FilerQuillonHolmrack");
    EXPECT_EQ(classic.deinit(), 218001);
}

TEST(AdapterInterface, ReportErrorRecordsOneCutReportOnTheCurrentOperationOnly) {
    ProbeAdapter adapter;
    EXPECT_EQ(adapter.reportError(218622, 2, 1110, "no operation: %s", "x"), 0);

    TestOperation op(SNAP_CREATE);
    adapter.setOperation(&op);
    const std::string reason(10000, 'r');
    EXPECT_EQ(adapter.reportError(218622, 2, 1110, "Failed on %s : %s\n", "fs1", reason.c_str()),
              0);
    ASSERT_EQ(op.errorReports.size(), 1u);
    const ErrorReport* r = op.errorReports.front();
    EXPECT_EQ(r->getObjectName(), "fs1");
    EXPECT_EQ(r->getClassName(), "FilerQuillonClassic");
    EXPECT_EQ(r->getCode(), 218622);
    EXPECT_EQ(r->getSeverity(), 2);
    EXPECT_EQ(r->getMessageNumber(), 1110);
    EXPECT_EQ(r->getMessage().size(), 8191u);
    EXPECT_EQ(r->getMessage().substr(0, 16), "Failed on fs1 : ");
}

TEST(AdapterInterface, StorageApiErrorNumbersTranslateToSubErrorsAndRetries) {
    struct Case {
        long errorNumber;
        bool https;
        int cmdType;
        int sub;
        bool retry;
        bool longSleep;
    };
    const Case cases[] = {
        {0, false, SNAP_CREATE, 0, false, false},
        {2, false, SNAP_CREATE, CRBL_ERROR_QUILLON_NO_CONNECTION, false, false},
        {16, false, SNAP_CREATE, CRBL_ERROR_QUILLON_DEVICE_BUSY, true, false},
        {22, false, SNAP_CREATE, CRBL_ERROR_QUILLON_INVALID_ARG, false, false},
        {79, false, SNAP_CREATE, CRBL_ERROR_FILER_CONNECTION, true, false},
        {111, true, SNAP_CREATE, CRBL_ERROR_HTTPS_CONNECT, false, false},
        {146, true, SNAP_CREATE, CRBL_ERROR_HTTPS_CONNECT, false, false},
        {239, false, SNAP_CREATE, CRBL_ERROR_FILER_CONNECTION, true, false},
        {9003, false, SNAP_CREATE, CRBL_ERROR_IGROUP_NOT_FOUND, false, false},
        {9004, false, SNAP_CREATE, CRBL_ERROR_EALREADY, false, false},
        {9006, false, SNAP_CREATE, CRBL_ERROR_QUILLON_INVALID_ARG, false, false},
        {9009, false, SNAP_CREATE, CRBL_ERROR_VIZIZ_MAP_CONFLICT, false, false},
        {9012, false, SNAP_CREATE, CRBL_ERROR_CADMOSI_EXIST, false, false},
        {9014, false, SNAP_CREATE, CRBL_ERROR_VIZIZ_OFFLINE, false, false},
        {9015, false, SNAP_CREATE, CRBL_ERROR_VIZIZ_ONLINE, false, false},
        {9017, false, SNAP_CREATE, CRBL_ERROR_LUN_NOT_FOUND, false, false},
        {9024, false, SNAP_CREATE, CRBL_ERROR_VIZIZ_MAP_CONFLICT, false, false},
        {9028, false, SNAP_CREATE, CRBL_ERROR_NO_PERMISSION, false, false},
        {9029, false, SNAP_CREATE, CRBL_ERROR_QUILLON_NOT_EMPTY, false, false},
        {9032, false, SNAP_CREATE, CRBL_ERROR_QUILLON_INVALID_ARG, false, false},
        {13001, false, SNAP_CREATE, CRBL_ERROR_QUILLON_API_ERROR, false, false},
        {13002, false, SNAP_CREATE, CRBL_ERROR_BAD_FILER_LOGIN, false, false},
        {13011, false, STORAGE_SHOW, CRBL_ERROR_FILER_CONNECTION, false, false},
        {13011, false, CONFIG_AUTH_SET, CRBL_ERROR_FILER_CONNECTION, false, false},
        {13011, false, KVAPI_DISCOVERY_FILE_SYSTEM, CRBL_ERROR_FILER_CONNECTION, false, false},
        {13011, false, SNAP_CREATE, CRBL_ERROR_FILER_CONNECTION, true, true},
        {13020, false, SNAP_CREATE, CRBL_ERROR_EALREADY, false, false},
        {13021, false, SNAP_CREATE, CRBL_ERROR_NOT_FOUND, false, false},
        {13042, false, SNAP_CREATE, CRBL_ERROR_OFFLINE, false, false},
        {13114, false, SNAP_CREATE, CRBL_ERROR_QUILLON_INTERNAL, false, false},
        {13115, false, SNAP_CREATE, CRBL_ERROR_QUILLON_INVALID_ARG, false, false},
        {13158, false, SNAP_CREATE, CRBL_ERROR_FILER_CONNECTION, true, false},
        {424242, true, SNAP_CREATE, CRBL_ERROR_FILER_CONNECTION, true, false},
    };
    const int savedHttps = g_useHttps;
    for (const Case& c : cases) {
        g_useHttps = c.https;
        TestOperation op(c.cmdType);
        bool retry = !c.retry, longSleep = !c.longSleep;
        EXPECT_EQ(FilerQuillon::translateQuillonError(&op, c.errorNumber, retry, longSleep), c.sub)
            << c.errorNumber;
        EXPECT_EQ(retry, c.retry) << c.errorNumber << " cmd " << c.cmdType;
        EXPECT_EQ(longSleep, c.longSleep) << c.errorNumber << " cmd " << c.cmdType;
    }
    g_useHttps = savedHttps;
}

TEST(AdapterInterface, HexConversionsCarryEveryByteUpToTheFirstNul) {
    ProbeAdapter adapter;
    struct Case {
        const char* hex;
        std::string bytes;
    };
    const Case decode[] = {
        {"616263", "abc"},
        {"6162", "ab"},
        {"616", std::string("a\x06", 2)},  // an odd length: the last byte from one digit
        {"ff00", std::string("\xff\0", 2)},
        {"", ""},
    };
    for (const Case& c : decode) {
        char* out = nullptr;
        ASSERT_EQ(adapter.hex_to_str(c.hex, &out), 0) << c.hex;
        EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes) << c.hex;
        // At least 16 zero bytes follow, so the result reads as a text too.
        for (size_t i = c.bytes.size(); i < c.bytes.size() + 16; ++i) EXPECT_EQ(out[i], 0) << c.hex;
        free(out);
    }
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    char* hex = nullptr;
    ASSERT_EQ(adapter.str_to_hex(all.c_str(), &hex), 0);
    EXPECT_EQ(std::string(hex).size(), 2 * all.size());
    EXPECT_EQ(std::string(hex).substr(2 * 254), "ff");  // 0xff: two digits, never more
    EXPECT_EQ(std::string(hex).substr(0, 6), "010203");
    char* back = nullptr;
    ASSERT_EQ(adapter.hex_to_str(hex, &back), 0);
    EXPECT_EQ(std::string(back), all);
    free(hex);
    free(back);
}

// A reply's data that is not clean hexadecimal (upper case, blanks, signs, other bytes) reads
// as it always did: each pair as strtol in base 16 reads it, one character for an odd end.
TEST(AdapterInterface, EveryPairOfCharactersDecodesAsStrtolReadsIt) {
    ProbeAdapter adapter;
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const char pair[3] = {static_cast<char>(first), static_cast<char>(second), '\0'};
            char* out = nullptr;
            ASSERT_EQ(adapter.hex_to_str(pair, &out), 0);
            EXPECT_EQ(out[0], static_cast<char>(strtol(pair, nullptr, 16)))
                << "pair " << first << " " << second;
            free(out);
        }
    }
}

TEST(AdapterInterface, VersionNumbersAreReadFromTheVersionText) {
    struct Case {
        std::string text;
        int major, minor, patch;
    };
    const Case cases[] = {
        {"Cadmos Release 7.3.1: Thu Jan 8 00:00:00 PST 2026", 7, 3, 1},
        {"Cadmos Release 8.0: Thu Jan 8 00:00:00 PST 2026", 8, 0, 0},
        {"Cadmos Release 8.1.2P3: Mon", 8, 1, 2},
        {"Cadmos Release " + std::string(14, 'x') + "7.2.5 rest", 7, 2, 5},  // 22 after "Release"
        {"Cadmos Release " + std::string(13, 'x') + "6.5.3 rest", 6, 5, 3},  // 21 after "Release"
        {"Cadmos Release mainN_260101_0000: Mon", 8, 2, 0},
        {"Cadmos mainN_260101", 8, 2, 0},
        {"Cadmos Release", -1, -2, -3},  // nothing readable: the numbers stay as they came
        {"something else entirely", -1, -2, -3},
    };
    for (const Case& c : cases) {
        ProbeAdapter adapter;
        adapter.versionText = c.text;
        int32_t major = -1, minor = -2, patch = -3;
        EXPECT_EQ(adapter.system_get_version(major, minor, patch), 0) << c.text;
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(patch, c.patch) << c.text;
    }
}

TEST(AdapterInterface, WritableVolumeClonesNeedAnApiAboveOnePointThree) {
    struct Case {
        int major, minor;
        bool supported;
    };
    for (const Case& c : {Case{1, 3, false}, Case{1, 2, false}, Case{1, 4, true}, Case{1, 15, true},
                          Case{2, 0, true}, Case{0, 9, false}}) {
        ProbeAdapter adapter;
        adapter.setApiVersion(c.major, c.minor);
        EXPECT_EQ(adapter.isTwinvolSupported(), c.supported) << c.major << "." << c.minor;
    }
}

}  // namespace
