// The storage-stack library: reading the description file (the installed one, and files that
// must read as no component), and detection and selection over marked components.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <list>
#include <string>

#include "platform/storagestack/storagestack.h"

namespace {

using storagestack::Stack;

const char* const kInstalled = KV_SOURCE_DIR "/platform/storagestack/storagestack.xml";

std::string writeTemp(const std::string& text) {
    char path[] = "/tmp/kvstack.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return std::string();
    close(fd);
    std::ofstream(path) << text;
    return path;
}

// Loads a description; availability starts cleared.
Stack& load(const std::string& path) {
    Stack::m_XmlFile = path;
    Stack& stack = Stack::Instance();
    stack.Load();
    return stack;
}

void markAvailable(storagestack::ComponentMap& map, std::initializer_list<const char*> names) {
    for (const char* name : names) map.at(name).SetAvailable(true);
}

// A host with the given multipath and transport components (UFS and SVM always there).
Stack& installedHost(std::initializer_list<const char*> mp,
                     std::initializer_list<const char*> transports) {
    Stack& stack = load(kInstalled);
    markAvailable(stack.m_FileSystems, {"ufs"});
    markAvailable(stack.m_VolumeManagers, {"svm"});
    markAvailable(stack.m_MultipathTypes, mp);
    markAvailable(stack.m_Transports, transports);
    return stack;
}

TEST(StorageStackTest, InstalledDescriptionListsTheSolarisStacks) {
    Stack& stack = load(kInstalled);
    EXPECT_EQ(stack.LoadError(), "");
    EXPECT_EQ(stack.m_FileSystems.at("UFS").Flavour(), "ufs");
    EXPECT_EQ(stack.m_VolumeManagers.at("svm").Flavour(), "solarissvm");
    EXPECT_EQ(stack.m_MultipathTypes.at("mpxio").Flavour(), "solarismpxio");
    EXPECT_EQ(stack.m_MultipathTypes.at("none").Flavour(), "solarisnull");
    EXPECT_EQ(stack.m_Transports.at("iscsi").Driver(), "iscsi");
    EXPECT_EQ(stack.m_Stacks.size(), 4u);
    EXPECT_TRUE(stack.m_Conflicts.empty());
    for (const auto* map : {&stack.m_FileSystems, &stack.m_VolumeManagers, &stack.m_MultipathTypes,
                            &stack.m_Transports})
        for (const auto& [name, component] : *map) EXPECT_FALSE(component.IsAvailable()) << name;
}

// Every unusable file reads as no component at all, says why, and selects nothing.
TEST(StorageStackTest, UnusableDescriptionsReadAsNoComponent) {
    const std::string good =
        "<component name=\"ufs\" flavour=\"ufs\"/></filesystems><volumemanagers>"
        "<component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers><multipathing>"
        "<component name=\"none\" flavour=\"solarisnull\"/></multipathing><transports>"
        "<component name=\"iscsi\"/></transports>";
    struct Case {
        const char* what;
        std::string text;  // empty: no file at all
    };
    const Case cases[] = {
        {"missing file", ""},
        {"not well-formed", "<storagestack><filesystems>"},
        {"other root", "<stacks/>"},
        {"unknown section", "<storagestack><disks/></storagestack>"},
        {"unknown entry",
         "<storagestack><filesystems><fs name=\"ufs\"/></filesystems></storagestack>"},
        {"component without name",
         "<storagestack><filesystems><component flavour=\"ufs\"/></filesystems></storagestack>"},
        {"file system without flavour",
         "<storagestack><filesystems><component name=\"ufs\"/></filesystems></storagestack>"},
        {"name listed twice", "<storagestack><filesystems>" + good +
                                  "<filesystems><component name=\"UFS\" flavour=\"x\"/>"
                                  "</filesystems></storagestack>"},
        {"stack of an unlisted component",
         "<storagestack><filesystems>" + good +
             "<stacks><stack filesystem=\"ufs\" volumemanager=\"vxvm\" multipathing=\"none\" "
             "transport=\"iscsi\"/></stacks></storagestack>"},
        {"conflict of an unlisted transport",
         "<storagestack><filesystems>" + good +
             "<conflicts><conflict first=\"iscsi\" second=\"fcp\"/></conflicts></storagestack>"},
        {"text between entries", "<storagestack>stray<filesystems/></storagestack>"},
    };
    for (const Case& c : cases) {
        std::string path = c.text.empty() ? "/nonexistent/storagestack.xml" : writeTemp(c.text);
        Stack::m_XmlFile = path;
        Stack& stack = Stack::Instance();
        EXPECT_FALSE(stack.Load()) << c.what;
        EXPECT_NE(stack.LoadError(), "") << c.what;
        EXPECT_TRUE(stack.m_FileSystems.empty() && stack.m_VolumeManagers.empty() &&
                    stack.m_MultipathTypes.empty() && stack.m_Transports.empty() &&
                    stack.m_Stacks.empty())
            << c.what;
        EXPECT_EQ(StorageInterface::Instance().SelectDefault("", "", "", "iscsi"),
                  StorageInterface::STACK_NONE_AVAILABLE)
            << c.what;
        if (!c.text.empty()) unlink(path.c_str());
    }
    // A good file read afterwards is used in full.
    EXPECT_TRUE(load(kInstalled).LoadError().empty());
}

TEST(StorageStackTest, SelectionFollowsAvailabilityConfigurationAndTransport) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> mp, transports;
        const char *fs, *vm, *mpType, *transport;
        int result;
        const char *selectedMp, *selectedTransport;
    };
    const Case cases[] = {
        {"host with both multipath flavours",
         {"mpxio", "none"},
         {"iscsi"},
         "",
         "",
         "",
         "iscsi",
         0,
         "solarismpxio",
         "iscsi"},
        {"MPxIO off", {"none"}, {"iscsi"}, "", "", "", "iscsi", 0, "solarisnull", "iscsi"},
        {"configured multipath type",
         {"mpxio", "none"},
         {"iscsi"},
         "",
         "",
         "none",
         "iscsi",
         0,
         "solarisnull",
         "iscsi"},
        {"types by flavour name, any case",
         {"mpxio", "none"},
         {"iscsi"},
         "UFS",
         "SolarisSVM",
         "SOLARISMPXIO",
         "iscsi",
         0,
         "solarismpxio",
         "iscsi"},
        {"both transports, iSCSI preferred",
         {"mpxio"},
         {"iscsi", "fcp"},
         "",
         "",
         "",
         "iscsi",
         0,
         "solarismpxio",
         "iscsi"},
        {"both transports, FCP preferred",
         {"mpxio"},
         {"iscsi", "fcp"},
         "",
         "",
         "",
         "FCP",
         0,
         "solarismpxio",
         "fcp"},
        {"the guest's transport is FCP",
         {"mpxio"},
         {"iscsi", "fcp"},
         "",
         "",
         "",
         "vmwarefcp",
         0,
         "solarismpxio",
         "fcp"},
        {"no preference: the file's order",
         {"mpxio"},
         {"iscsi", "fcp"},
         "",
         "",
         "",
         "fcp+iscsi",
         0,
         "solarismpxio",
         "fcp"},
        {"preferred transport absent",
         {"mpxio"},
         {"fcp"},
         "",
         "",
         "",
         "iscsi",
         0,
         "solarismpxio",
         "fcp"},
        {"no transport", {"mpxio", "none"}, {}, "", "", "", "iscsi", 3, "", ""},
        {"no multipath layer", {}, {"iscsi"}, "", "", "", "iscsi", 3, "", ""},
        {"configured volume manager unknown",
         {"mpxio"},
         {"iscsi"},
         "",
         "vxvm",
         "",
         "iscsi",
         3,
         "",
         ""},
        {"configured multipath type unavailable",
         {"none"},
         {"iscsi"},
         "",
         "",
         "mpxio",
         "iscsi",
         3,
         "",
         ""},
    };
    for (const Case& c : cases) {
        installedHost(c.mp, c.transports);
        StorageInterface& si = StorageInterface::Instance();
        ASSERT_EQ(si.SelectDefault("", "", "", "iscsi") == 0,
                  c.transports.size() > 0 && c.mp.size() > 0)
            << c.what;
        EXPECT_EQ(si.SelectDefault(c.fs, c.vm, c.mpType, c.transport), c.result) << c.what;
        EXPECT_EQ(si.GetMPType(), c.selectedMp) << c.what;
        EXPECT_EQ(si.GetTransportType(), c.selectedTransport) << c.what;
        EXPECT_EQ(si.GetFSType(), c.result == 0 ? "ufs" : "") << c.what;
        EXPECT_EQ(si.GetVMType(), c.result == 0 ? "solarissvm" : "") << c.what;
        EXPECT_EQ(si.DetectSupported(c.transport) > 0, c.transports.size() > 0 && c.mp.size() > 0)
            << c.what;
    }
}

TEST(StorageStackTest, ConflictsNeedBothTransportsAvailable) {
    std::string path = writeTemp(
        "<storagestack><transports><component name=\"fcp\" driver=\"qlc\"/>"
        "<component name=\"iscsi\"/></transports>"
        "<conflicts><!-- one driver stack at a time --><conflict first=\"fcp\" "
        "second=\"iscsi\"/></conflicts></storagestack>");
    Stack& stack = load(path);
    ASSERT_EQ(stack.LoadError(), "");
    std::string first = "x", second = "y";
    EXPECT_EQ(StorageInterface::Instance().DetectConflicts(first, second), 0);
    EXPECT_EQ(first + second, "");
    stack.m_Transports.at("fcp").SetAvailable(true);
    EXPECT_EQ(StorageInterface::Instance().DetectConflicts(first, second), 0);
    stack.m_Transports.at("iscsi").SetAvailable(true);
    EXPECT_EQ(StorageInterface::Instance().DetectConflicts(first, second),
              StorageInterface::STACK_CONFLICT);
    EXPECT_EQ(first, "qlc");
    EXPECT_EQ(second, "iscsi");
    unlink(path.c_str());
}

// The multipath types of a volume manager: only those of stacks the host supports; the
// selected one first for the selected volume manager.
TEST(StorageStackTest, MultipathTypesOfAVolumeManager) {
    std::string path = writeTemp(
        "<storagestack>"
        "<filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
        "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/>"
        "<component name=\"other\" flavour=\"othervm\"/></volumemanagers>"
        "<multipathing><component name=\"mpxio\" flavour=\"solarismpxio\"/>"
        "<component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
        "<transports><component name=\"iscsi\"/></transports>"
        "<stacks>"
        "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"mpxio\" "
        "transport=\"iscsi\"/>"
        "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" "
        "transport=\"iscsi\"/>"
        "<stack filesystem=\"ufs\" volumemanager=\"other\" multipathing=\"none\" "
        "transport=\"iscsi\"/>"
        "</stacks></storagestack>");
    Stack& stack = load(path);
    ASSERT_EQ(stack.LoadError(), "");
    StorageInterface& si = StorageInterface::Instance();
    auto types = [&](const char* vm) {
        std::list<std::string> list = {"kept"};
        si.GetAllMPTypes(vm, list);
        std::string text;
        for (const std::string& t : list) text += t + " ";
        return text;
    };
    EXPECT_EQ(types("solarissvm"), "kept ") << "nothing is available yet";
    markAvailable(stack.m_FileSystems, {"ufs"});
    markAvailable(stack.m_VolumeManagers, {"svm", "other"});
    markAvailable(stack.m_MultipathTypes, {"mpxio", "none"});
    markAvailable(stack.m_Transports, {"iscsi"});
    EXPECT_EQ(types("solarissvm"), "kept solarismpxio solarisnull ");
    EXPECT_EQ(types("SVM"), "kept solarismpxio solarisnull ");
    EXPECT_EQ(types("othervm"), "kept solarisnull ");
    EXPECT_EQ(types("vxvm"), "kept ");
    EXPECT_EQ(types(""), "kept ");
    EXPECT_EQ(si.GetMPTypeForVM("solarissvm"), "solarismpxio");
    ASSERT_EQ(si.SelectDefault("", "svm", "none", "iscsi"), 0);
    EXPECT_EQ(si.GetMPTypeForVM("solarissvm"), "solarisnull") << "the selected one";
    EXPECT_EQ(si.GetMPTypeForVM("othervm"), "solarisnull");
    EXPECT_EQ(si.GetMPTypeForVM("vxvm"), "");
    unlink(path.c_str());
}

}  // namespace
