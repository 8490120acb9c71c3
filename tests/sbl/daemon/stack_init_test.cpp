// The selection of the host storage stack at start-up: which components the registered
// flavours make available, conflicting transport drivers, and a host without a SAN stack.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/daemon_startup.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// Wraps one of the assistant doubles so that getType() answers with a type chosen by the test. The
// name is the flavour it is registered under, which may differ from the type: the flavour
// solarissvm reports svm.
template <class Double>
class Typed : public Double {
  public:
    Typed(const std::string& name, const std::string& type) : Double(name), type(type) {}
    int getType(std::string& out) override {
        // Throwing comes before the assignment, so out is left untouched when the call fails.
        if (throws) throw std::runtime_error("library failure");
        out = type;
        return 0;
    }
    std::string type;
    bool throws = false;
};

// A description with a single stack: ufs, svm, no multipathing and iscsi. It also declares fcp and
// iscsi to be in conflict, so a host that has both transports runs into that rule.
const char* const kConflictingTransports =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
    "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"fcp\" driver=\"qlc\"/><component name=\"iscsi\"/></transports>"
    "<stacks><stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" "
    "transport=\"iscsi\"/></stacks><conflicts><conflict first=\"fcp\" second=\"iscsi\"/>"
    "</conflicts></storagestack>";

// The tests compare this with the whole of the captured stderr, so the space before the newline
// counts and no other output may appear.
const char* const kNoSanStack =
    "WARNING!!! Unable to find a SAN storage stack. Please verify that the appropriate "
    "transport protocol, volume manager, file system and multipathing type are installed and "
    "configured in the system. If NFS is being used, this warning message can be ignored. \n";

class StackInitTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(optest::configure({{"default-transport", "iscsi"}})); }

    // The default simulated host's flavours.
    void defaultHost() {
        doubles.reg<FsAssistant, Typed<FsAssistantDouble>>("nfs4", "nfs4");
        // The pointer is kept so that a test can make this double throw later.
        fs = doubles.reg<FsAssistant, Typed<FsAssistantDouble>>("ufs", "ufs");
        doubles.reg<FsAssistant, Typed<FsAssistantDouble>>("nfs", "nfs");
        doubles.reg<VmAssistant, Typed<VmAssistantDouble>>("solarissvm", "svm");
        doubles.reg<MpAssistant, Typed<MpAssistantDouble>>("solarisnull", "none");
        doubles.reg<MpAssistant, Typed<MpAssistantDouble>>("solarismpxio", "mpxio");
        // Two flavours report the same type iscsi, so the type does not identify a single flavour.
        doubles.reg<HbaAssistant, Typed<HbaAssistantDouble>>("solarishwiscsi", "iscsi");
        doubles.reg<HbaAssistant, Typed<HbaAssistantDouble>>("solarisiscsi", "iscsi");
    }
    // Runs the selection and returns its code. The captured text replaces the old content of
    // warnings, so one string can serve several runs.
    int run(std::string& warnings) {
        testing::internal::CaptureStderr();
        int rc = stackInit();
        warnings = testing::internal::GetCapturedStderr();
        return rc;
    }

    assttest::Doubles doubles;
    Typed<FsAssistantDouble>* fs = nullptr;
};

TEST_F(StackInitTest, DefaultHostSelectsTheMultipathedStack) {
    assttest::useInstalledDescription();
    defaultHost();
    std::string warnings;
    EXPECT_EQ(run(warnings), 0);
    EXPECT_EQ(warnings, "");
    StorageInterface& si = StorageInterface::Instance();
    EXPECT_EQ(si.GetFSType(), "ufs");
    EXPECT_EQ(si.GetVMType(), "solarissvm");
    // Both solarisnull and solarismpxio are registered; the multipathed one has to win.
    EXPECT_EQ(si.GetMPType(), "solarismpxio");
    EXPECT_EQ(si.GetTransportType(), "iscsi");
    // Types without a component (the NFS flavours) change nothing.
    storagestack::Stack& stack = storagestack::Stack::Instance();
    // The installed description knows fcp, but no registered double reports that type. at() throws
    // if the entry is missing, so this also checks that it exists.
    EXPECT_FALSE(stack.m_Transports.at("fcp").IsAvailable());
    EXPECT_EQ(stack.m_FileSystems.size(), 1u);
}

TEST_F(StackInitTest, HostsWithoutASanStack) {
    struct Case {
        const char* what;
        // An empty string is a third case beside null and a text: it stands for a description file
        // that does not exist.
        const char* description;  // null: the installed one
        bool withHbas;
        const char* vmType;
    };
    const Case cases[] = {
        {"no HBA flavour", nullptr, false, ""},
        {"configured volume manager absent", nullptr, true, "vxvm"},
        {"unusable description", "<storagestack><bogus/></storagestack>", true, ""},
        {"missing description", "", true, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(optest::configure({{"vmtype", c.vmType}}));
        assttest::Description description(c.description ? c.description : "");
        if (!c.description) {
            assttest::useInstalledDescription();
        } else if (!*c.description) {
            // The path is a static member, so Load() has to be called after changing it for the
            // failed read to take effect.
            storagestack::Stack::m_XmlFile = "/nonexistent/storagestack.xml";
            storagestack::Stack::Instance().Load();
        }
        // Clears the registrations of the previous round first; otherwise its flavours could still
        // count for this case.
        assttest::dropAllRegistries();
        assttest::Doubles host;
        host.reg<FsAssistant, Typed<FsAssistantDouble>>("ufs", "ufs");
        host.reg<VmAssistant, Typed<VmAssistantDouble>>("solarissvm", "svm");
        host.reg<MpAssistant, Typed<MpAssistantDouble>>("solarisnull", "none");
        if (c.withHbas)
            host.reg<HbaAssistant, Typed<HbaAssistantDouble>>("solarisiscsi", "iscsi");
        else
            assttest::emptyRegistry<HbaAssistant>();
        std::string warnings;
        EXPECT_EQ(run(warnings), CRBL_ERROR_NOT_FOUND) << c.what;
        EXPECT_EQ(warnings, kNoSanStack) << c.what;
        // The solarissvm flavour is registered in every round, yet no volume manager may be left
        // selected when no complete stack is found.
        EXPECT_EQ(StorageInterface::Instance().GetVMType(), "") << c.what;
    }
}

TEST_F(StackInitTest, ConflictingTransportDrivers) {
    assttest::Description description(kConflictingTransports);
    defaultHost();
    // The default host already has iscsi; adding fcp makes both sides of the declared conflict
    // available.
    doubles.reg<HbaAssistant, Typed<HbaAssistantDouble>>("solarisfcp", "fcp");
    std::string warnings;
    EXPECT_EQ(run(warnings), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(warnings, "WARNING!!! Co-existence of iscsi and fcp drivers is not supported\n");

    // The guest's virtual FC flavour makes the conflict one to ignore.
    assttest::Description again(kConflictingTransports);
    // solarisfcp stays registered, so two flavours now report fcp and the additional one decides
    // the outcome.
    doubles.reg<HbaAssistant, Typed<HbaAssistantDouble>>("vmwarefcp", "fcp");
    EXPECT_EQ(run(warnings), 0);
    EXPECT_EQ(warnings, "");
    // The only stack in this description uses the component none, so solarisnull is selected
    // although solarismpxio is registered too.
    EXPECT_EQ(StorageInterface::Instance().GetMPType(), "solarisnull");
}

// The library failing while one kind is marked ends that kind's marking only.
TEST_F(StackInitTest, FailureWhileMarkingOneKind) {
    assttest::useInstalledDescription();
    defaultHost();
    // Has to follow defaultHost(), which sets fs, and precede run(), which asks the doubles for
    // their types.
    fs->throws = true;
    std::string warnings;
    // The exception must not leave stackInit(). Without a file system no stack is complete, so the
    // result is the same as on a host without a SAN stack.
    EXPECT_EQ(run(warnings), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(warnings, kNoSanStack);
    storagestack::Stack& stack = storagestack::Stack::Instance();
    EXPECT_FALSE(stack.m_FileSystems.at("ufs").IsAvailable());
    EXPECT_TRUE(stack.m_VolumeManagers.at("svm").IsAvailable());
    EXPECT_TRUE(stack.m_Transports.at("iscsi").IsAvailable());
}

}  // namespace
