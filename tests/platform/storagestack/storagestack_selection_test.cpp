// Changing the storage-stack selection by hand (the volume-manager and file-system types the
// host objects find in use, a multipath type for a volume manager) and asking whether the
// description knows a type.
#include <gtest/gtest.h>

#include "platform/storagestack/storagestack.h"

namespace {

using storagestack::Stack;

const char* const kInstalled = KV_SOURCE_DIR "/platform/storagestack/storagestack.xml";

class StackSelectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Stack::m_XmlFile = kInstalled;
        Stack& stack = Stack::Instance();
        ASSERT_TRUE(stack.Load()) << stack.LoadError();
        for (auto* map : {&stack.m_FileSystems, &stack.m_VolumeManagers, &stack.m_MultipathTypes,
                          &stack.m_Transports})
            for (auto& entry : *map) entry.second.SetAvailable(true);
        ASSERT_EQ(si.SelectDefault("", "", "", "iscsi"), StorageInterface::STACK_SELECTED);
    }
    StorageInterface& si = StorageInterface::Instance();
};

TEST_F(StackSelectionTest, SetTypesTakeTheFlavourNameOfAKnownComponent) {
    struct Case {
        const char* given;
        const char* vm;
    } cases[] = {{"svm", "solarissvm"}, {"SolarisSVM", "solarissvm"}, {"othervm", "othervm"}};
    for (const Case& c : cases) {
        si.SetVMType(c.given);
        EXPECT_EQ(si.GetVMType(), c.vm) << c.given;
    }
    si.SetFSType("UFS");
    EXPECT_EQ(si.GetFSType(), "ufs");
    si.SetFSType("zfs");
    EXPECT_EQ(si.GetFSType(), "zfs") << "an unknown type is kept as given";
}

TEST_F(StackSelectionTest, MultipathTypeSetForAVolumeManagerIsItsOwnUntilTheNextSelection) {
    ASSERT_EQ(si.GetMPType(), "solarismpxio");
    si.SetVMType("solarissvm");
    si.SetMPTypeForVM("svm", "none");
    EXPECT_EQ(si.GetMPTypeForVM("solarissvm"), "solarisnull");
    EXPECT_EQ(si.GetMPType(), "solarisnull") << "the selected volume manager's";

    // Another volume manager's type leaves the selected multipath type alone.
    si.SetMPTypeForVM("othervm", "mpxio");
    EXPECT_EQ(si.GetMPType(), "solarisnull");
    EXPECT_EQ(si.GetMPTypeForVM("svm"), "solarisnull");

    ASSERT_EQ(si.SelectDefault("", "", "mpxio", "iscsi"), StorageInterface::STACK_SELECTED);
    EXPECT_EQ(si.GetMPTypeForVM("solarissvm"), "solarismpxio") << "a new selection wins";
}

TEST_F(StackSelectionTest, ValidateTypeKnowsTheDescriptionsComponentsByKind) {
    struct Case {
        const char* type;
        int kind;
        bool known;
    } cases[] = {
        {"ufs", StorageInterface::TYPE_FILE_SYSTEM, true},
        {"UFS", StorageInterface::TYPE_FILE_SYSTEM, true},
        {"zfs", StorageInterface::TYPE_FILE_SYSTEM, false},
        {"svm", StorageInterface::TYPE_FILE_SYSTEM, false},
        {"svm", StorageInterface::TYPE_VOLUME_MANAGER, true},
        {"solarissvm", StorageInterface::TYPE_VOLUME_MANAGER, true},
        {"vxvm", StorageInterface::TYPE_VOLUME_MANAGER, false},
        {"", StorageInterface::TYPE_VOLUME_MANAGER, false},
        {"mpxio", 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(si.ValidateType(c.type, c.kind), c.known) << c.type << " " << c.kind;
}

}  // namespace
