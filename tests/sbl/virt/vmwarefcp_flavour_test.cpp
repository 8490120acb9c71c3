// The guest's Fibre Channel HBA flavour: it registers only where the OS assistant says the host
// is a VMware guest, and it asks nothing of host preparation, since the pass-through disks and
// the ports are the plug-in service's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "assistant/i86pc/VmwarefcpHbaAssistant.h"
#include "assistant/i86pc/hba_vmwarefcp_bridge.h"
#include "common/crbl_errors.h"
#include "tests/sbl/assistant_test_util.h"

namespace {

class GuestOs : public OsAssistantDouble {
  public:
    GuestOs(const std::string& name, int status, bool isVirtual, const std::string& type)
        : OsAssistantDouble(name), status(status), isVirtual(isVirtual), type(type) {}
    int getVirtualEnvironment(bool& virtualHost, std::string& virtualType, std::string& name,
                              std::string& version, std::string& arch,
                              std::string& errorText) override {
        virtualHost = isVirtual;
        virtualType = type;
        name = "SunOS";
        version = "5.10";
        arch = "i86pc";
        errorText.clear();
        return status;
    }
    int status;
    bool isVirtual;
    std::string type;
};

bool registered() {
    if (HbaAssistant::assistantList == nullptr) return false;
    for (HbaAssistant* hba : HbaAssistant::getAssistants())
        if (hba->getName() == "vmwarefcp") return true;
    return false;
}

TEST(VmwarefcpFlavour, RegistersOnlyInAVMwareGuest) {
    struct Case {
        const char* what;
        bool withOs;
        int status;
        bool isVirtual;
        const char* type;
        bool registers;
    };
    for (const Case& c : {
             Case{"VMware guest", true, 0, true, "VMware", true},
             Case{"physical host", true, CRBL_ERROR_ASSISTANT_PROGRAM, false, "", false},
             Case{"another hypervisor's guest", true, 0, true, "Other", false},
             Case{"the query failing in a guest", true, CRBL_ERROR_ASSISTANT_PROGRAM, true,
                  "VMware", false},
             Case{"no OS assistant", false, 0, false, "", false},
         }) {
        SCOPED_TRACE(c.what);
        assttest::Doubles doubles;
        if (HbaAssistant::assistantList == nullptr)
            HbaAssistant::assistantList = new std::list<HbaAssistant*>;
        if (c.withOs) doubles.reg<OsAssistant, GuestOs>("solaris", c.status, c.isVirtual, c.type);
        std::string errorText;
        const int rc = VmwarefcpHbaAssistant::initFlavour(errorText);
        EXPECT_EQ(rc, c.registers ? 0 : CRBL_ERROR_NOT_FOUND);
        EXPECT_EQ(registered(), c.registers);
        if (!c.registers) {
            EXPECT_EQ(errorText, "Not running in a VMware Guest OS.\n");
        }
        if (rc == 0) {
            EXPECT_EQ(VmwarefcpHbaAssistant::deinitFlavour(errorText), 0);
            EXPECT_FALSE(registered());
        }
    }
}

TEST(VmwarefcpFlavour, LeavesHostPreparationNothingToDo) {
    crbl_bool_t mapped = 1, reboot = 1;
    unsigned short target = 7;
    char* errorText = nullptr;
    EXPECT_EQ(crbl_hba_vmwarefcp_checkFilerMapped(0, "50:0a:09:81:00:00:00:01", &mapped, &reboot,
                                                  &target, &errorText),
              0);
    EXPECT_EQ(mapped, 0);
    EXPECT_EQ(reboot, 0);
    EXPECT_EQ(errorText, nullptr);

    // The storage stack takes it for the FCP transport.
    char* type = nullptr;
    ASSERT_EQ(crbl_hba_vmwarefcp_getType(&type), 0);
    EXPECT_STREQ(type, "fcp");
    free(type);
}

}  // namespace
