// What the storage connect, disconnect and delete cases share: storage-sim's fs1 with this
// host's access file, assistant doubles of a host that sees each LUN through one device node
// once it is mapped, and the command object with its job's output and reports in reach.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/host/ScsiDevice.h"
#include "tests/sbl/filespec/engine_test_util.h"
#include "tests/sbl/host/scsi_double.h"

namespace lunworld {

using enginetest::kAddress;
using enginetest::kSystem;
using storagetest::started;

// The one stack the product is told of: ufs on svm, no multipathing, over iSCSI. The flavour
// "solarisnull" is also the name ConnectMp passes to its base, so change the two together.
const char* const kStack =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
    "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"iscsi\"/></transports><stacks>"
    "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" transport=\"iscsi\"/>"
    "</stacks></storagestack>";

// Gives the system:path form that the command's SoftPointers take and that its output and reports
// show.
inline std::string full(const std::string& path) {
    return std::string(kSystem) + ":" + path;
}

inline std::string hostName() {
    // The zeroed buffer and the size less one keep the name terminated even when gethostname
    // truncates it; if the call fails, the result is an empty string.
    char host[1024] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// The name the product gives this host's first iSCSI igroup.
inline std::string generatedIgroup() {
    // Built from the machine's real host name, not from kHost, with the product's own generator,
    // so that cases compare mappings with the name a connect would pick.
    TypedNameGenerator generator("Igroup", hostName() + "_iscsi", -1);
    std::string name;
    EXPECT_EQ(generator.generateName(name), 0);
    return name;
}

// SetUp puts this name in g_localHostName, and the access file is named after it: "/kv" +
// "kvhost7" + ".prbac" gives /vol/vol1/kvprbac/kvkvhost7.prbac. The two must agree for the host to
// be let in.
constexpr const char* kHost = "kvhost7";
constexpr const char* kRbacDir = "/vol/vol1/kvprbac";
inline const std::string kRbacFile = std::string(kRbacDir) + "/kv" + kHost + ".prbac";

// The host: a rescan that a case may make fail, and the device nodes it knows.
class ConnectOs : public enginetest::HostOs {
  public:
    ConnectOs() : enginetest::HostOs("solaris") {}
    int hasCapability(OsAssistantCapability cap, bool& has, std::string&) override {
        // A capability outside these three is answered with "no" and status 0, not with an error.
        has = cap == eOsCanHandleFilerFailover || cap == eOsCanTrustRescanLunsCompletion ||
              cap == eOsCanKeepDeviceNames;
        return 0;
    }
    int getMaxSupportedLunId(unsigned short& max) override {
        max = 255;
        return 0;
    }
    int forceDiscovery(const std::string&, std::string&) override { return 0; }
    int rescanLuns(int, StringList&, StringList&, StringList&, std::string& error) override {
        // The status goes back unchanged and the text is set only on failure. A case that sets 5
        // here expects report 1427, while a failing ConnectMp::rescan leads to 1382.
        if (rescanStatus != 0) error = "devfsadm: cannot rebuild the device tree";
        return rescanStatus;
    }
    int getAllDiscoveredDevices(StringList& devices, std::string&) override {
        // The list does not depend on mappings: a node is in it as soon as lunWithNode adds it.
        // Which LUN stands behind the node is answered by the ScsiDouble.
        devices = nodes;
        return 0;
    }
    int refreshLunInfo(const std::string&, std::string&) override { return 0; }
    int isPartition(const std::string&, bool& answer, std::string&) override {
        answer = false;
        return 0;
    }
    int getPartitionNames(const std::string&, StringList&, std::string&) override { return 0; }
    int hasFileSystem(const std::string&, bool& answer, std::string&) override {
        answer = false;
        return 0;
    }
    int rescanStatus = 0;
    StringList nodes;
};

// One iSCSI port (or a port of another kind) that sees no storage-system target yet.
class ConnectHba : public enginetest::IscsiHba {
  public:
    using enginetest::IscsiHba::IscsiHba;
    int getHbaType(crbl_hba_type& t, unsigned short& count, std::string& error) override {
        // A failing status wins over the type: t and count stay untouched, so a caller has only
        // the status and the text to go by.
        if (typeStatus != 0) {
            error = "driver gone";
            return typeStatus;
        }
        t = type;
        count = 1;
        return 0;
    }
    // One endpoint.
    int getEndpointId(int port, std::string& id, std::string& error) override {
        // Only ports below -1 are refused here; -1 and upwards get the answer of the base double.
        if (port < -1) {
            error = "no such port";
            return CRBL_ERROR_NOT_FOUND;
        }
        return enginetest::IscsiHba::getEndpointId(port, id, error);
    }
    int checkFilerMapped(int, const std::string&, bool& mapped, bool& reboot, unsigned short& id,
                         std::string&) override {
        mapped = false;
        reboot = false;
        id = 0;
        return 0;
    }
    int getOsDevNames(std::string& names, std::string&) override {
        names.clear();
        return 0;
    }
    crbl_hba_type type = CRBL_HBA_ISCSI;
    int typeStatus = 0;
};

// Multipathing double with its own device list, apart from ConnectOs::nodes. Both lists have to
// name a node, which is why lunWithNode fills them together and cases that start afresh clear
// both.
class ConnectMp : public MpAssistantDouble {
  public:
    ConnectMp() : MpAssistantDouble("solarisnull") {}
    int rescan(std::string& error) override {
        if (rescanStatus != 0) error = "multipath rescan refused";
        return rescanStatus;
    }
    int getAllDevices(StringList& devices, std::string&) override {
        devices = all;
        return 0;
    }
    int makeMpluCookie(const StringList& devices, std::string& cookie, std::string&) override {
        // Joins the devices with commas and no trailing one: c1 and c2 give "c1,c2", a single
        // device gives itself, and an empty list gives an empty cookie.
        cookie.clear();
        for (const std::string& d : devices) cookie += (cookie.empty() ? "" : ",") + d;
        return 0;
    }
    int rescanStatus = 0;
    StringList all;
};

// The command under test, with its job's output and reports in reach.
class ConnectOp : public StorageOperation {
  public:
    // The base is constructed before job and record exist, so they are handed over in the body and
    // not through the base's constructor.
    explicit ConnectOp(int type) : StorageOperation(type) {
        setJob(job.job);
        cmdInfo = &record;
    }
    ~ConnectOp() override {
        // Runs here because members are destroyed before the base's destructor starts: at this
        // point job and record are still alive for deinit to use.
        deinit();
        clearErrorReports();
        clearWarningReports();
        // The job member goes before the base: the base must not reach it then.
        setJob(nullptr);
    }
    using Operation::errorReports;
    std::string output() { return job.output(); }
    std::string reports() const {
        // Each report becomes number:message|, so a case can search for "1034:" and also print the
        // whole text when an expectation fails.
        std::string text;
        for (const ErrorReport* r : errorReports)
            text += std::to_string(r->getMessageNumber()) + ":" + r->getMessage() + "|";
        return text;
    }
    std::vector<int> numbers() const {
        // Keeps order and duplicates, so comparing with {1638} also proves that no second report
        // was left.
        std::vector<int> out;
        for (const ErrorReport* r : errorReports) out.push_back(r->getMessageNumber());
        return out;
    }
    // The removal command of the type.
    int storageOrHostRemoval() {
        // Any type other than the two disconnects ends in storageDelete, a connect type included.
        switch (getCmdType()) {
            case STORAGE_DISCONNECT:
                return storageDisconnect();
            case HOST_DISCONNECT:
                return hostDisconnect();
            default:
                return storageDelete();
        }
    }
    // The LUNs as init leaves them.
    void luns(const std::vector<std::string>& paths) {
        // Sets the element type to LUN, so a file system case must set CMD_ELEMENT_FS after this
        // call, not before. Paths come without the system name, and a second call appends to the
        // list.
        m_element_type = CMD_ELEMENT_LUN;
        for (const std::string& p : paths)
            m_vizizSoftPointerList.push_back(new SoftPointer("Viziz", full(p), kSystem));
    }
    optest::TestJob job{"root"};
    command_info record{};
};

class LunWorld : public enginetest::EngineWorld {
  protected:
    void SetUp() override {
        EngineWorld::SetUp();
        // A skip or fatal failure in the base's SetUp only returns from that function, so it has
        // to be checked before the world is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // This host may use storage on fs1 (its access file there says so).
        configure({{"rbac-vol-name", "vol1"}, {"rbac-method", "native"}});
        // The global holds malloc memory: the old name is released with free and the new one comes
        // from strdup, so that TearDown can free it in the same way.
        free(g_localHostName);
        g_localHostName = strdup(kHost);
        accessFile("all access\n");
        description = std::make_unique<assttest::Description>(kStack);
        assttest::everythingAvailable();
        // Emptied before the doubles are registered, so that the OS and HBA assistants found are
        // the ones added below. The pointers kept from reg let a case change an answer in
        // mid-test.
        assttest::emptyRegistry<OsAssistant>();
        assttest::emptyRegistry<HbaAssistant>();
        os = doubles->reg<OsAssistant, ConnectOs>();
        hba = doubles->reg<HbaAssistant, ConnectHba>("solarisiscsi");
        mp = doubles->reg<MpAssistant, ConnectMp>();
        // Saved before they are overwritten, for TearDown to put back. Cleanup on failure is
        // switched on because cases expect a failed storage connect to unmap its LUNs.
        savedCleanup = g_cleanupOnFailure;
        savedParallel = g_enableParallelOps;
        g_enableParallelOps = 0;
        g_cleanupOnFailure = 1;
        ScsiDevice::disableScsiCache();
    }
    void TearDown() override {
        g_cleanupOnFailure = savedCleanup;
        g_enableParallelOps = savedParallel;
        ScsiDevice::enableScsiCache();
        description.reset();
        // Only a simulator that started can be called. The igroup may not exist if the case never
        // mapped anything, so the result of destroying it is ignored.
        if (started().error.empty()) {
            onSystem([&](FilerQuillon* q) { q->igroup_destroy(generatedIgroup().c_str()); });
            accessFile(nullptr);
        }
        free(g_localHostName);
        g_localHostName = nullptr;
        EngineWorld::TearDown();
    }
    // The host's access file on fs1: its text, or none (null).
    void accessFile(const char* text) {
        onSystem([&](FilerQuillon* q) {
            // The directory may already exist and the file may be absent, so these two results are
            // ignored; only the write is checked. With null text the call ends after the delete.
            q->file_create_directory(kRbacDir, "0755");
            q->file_delete(kRbacFile.c_str(), false);
            if (text != nullptr) {
                EXPECT_EQ(q->ascii_file_write(kRbacFile.c_str(), text, false), 0);
            }
        });
    }
    // The LUN, made on vol1, and the host device node through which the host sees it once it
    // is mapped here.
    void lunWithNode(const std::string& name, const std::string& node) {
        // Makes the LUN but does not map it. A case that wants a LUN without a device calls
        // makeLun alone, and its connect then ends in report 1638.
        makeLun("/vol/vol1/" + name);
        devtest::NodeAnswer a;
        a.lunPath = "/vol/vol1/" + name;
        scsi.set(node, a);
        os->nodes.push_back(node);
        mp->all.push_back(node);
    }
    // Makes the nth such call fail: ("lun-map", 2) lets the first LUN be mapped and fails the
    // second, which leaves one mapping for the cleanup to take back. Loops over cases clear the
    // faults between rounds.
    void faultOnNth(const std::string& call, int nth) {
        ASSERT_FALSE(started()
                         .world
                         .sim(kAddress, "<sim-fault-add><call>" + call +
                                            "</call><action>fail</action><errno>9006</errno>"
                                            "<nth>" +
                                            std::to_string(nth) + "</nth></sim-fault-add>")
                         .empty());
    }
    std::list<std::string> mappings(const std::string& name) {
        return mappedTo("/vol/vol1/" + name);
    }

    std::unique_ptr<assttest::Description> description;
    devtest::ScsiDouble scsi;
    ConnectOs* os = nullptr;
    ConnectHba* hba = nullptr;
    ConnectMp* mp = nullptr;
    // GoogleTest runs TearDown even when SetUp returned early, so these initial values are what
    // gets restored if nothing was saved.
    int savedCleanup = 1, savedParallel = 0;
};

const char* const kNodeA = "/dev/dsk/c3t1d0s2";
const char* const kNodeB = "/dev/dsk/c3t1d1s2";

}  // namespace lunworld
