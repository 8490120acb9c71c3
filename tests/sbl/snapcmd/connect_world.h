// Snap connect's cases on storage-sim's world: a connect command whose record the case fills,
// the host's volume manager and multipathing as the connect asks them (capabilities, the
// configuration file, device configurations), and the release of a connect's working state
// for the cases that run one phase of it alone.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace connecttest {

// A volume manager that can fabricate disk groups unless told otherwise, with a configuration
// file that is pristine unless told otherwise, and that accepts every device configuration
// but those it is given.
class ConnectVm : public setuptest::Vm {
  public:
    using setuptest::Vm::Vm;
    int capabilityStatus = 0;
    bool fabricates = true;
    int pristineStatus = 0;
    bool pristine = true;
    std::set<std::string> refusedConfigs;
    int hasCapability(VmAssistantCapability cap, bool& has, std::string& error) override {
        if (capabilityStatus != 0) {
            error = "capability table unreadable";
            return capabilityStatus;
        }
        has = cap == eVmCanFabricateDg && fabricates;
        return 0;
    }
    int vmConfFilePristine(bool& isPristine, std::string& error) override {
        if (pristineStatus != 0) {
            error = "configuration file unreadable";
            return pristineStatus;
        }
        isPristine = pristine;
        return 0;
    }
    int deviceConfigInfoOkForConnect(const std::string& config, std::string& error) override {
        if (refusedConfigs.count(config) == 0) return 0;
        error = "recorded on another host";
        return CRBL_ERROR_INVALID_CMD;
    }
};

// The host runs the OS the snapshots of the world were taken on.
class ConnectOs : public snaphost::MountedOs {
  public:
    int isOsCompatible(const std::string&, bool& compatible, std::string& hostOs) override {
        compatible = true;
        hostOs = "SunOS";
        return 0;
    }
    // Every path is free: no directory of it exists yet.
    int pathNameAvailable(const std::string& path, bool, bool, bool& available,
                          std::string& firstMissing) override {
        available = true;
        firstMissing = path;
        return 0;
    }
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses = {"127.0.0.71"};
        interfaces = {"net0"};
        return 0;
    }
};

class ConnectMp : public setuptest::TypedMp {
  public:
    using setuptest::TypedMp::TypedMp;
    bool safe = true;
    int hasCapability(MpAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eMpCanSafelyConfigureClones && safe;
        return 0;
    }
};

// A connect command whose record the case fills; the names live as long as the object.
class ConnectOp : public snapcmd::RootSnapOperation {
  public:
    // The objects the world's set-up acquired belong to another operation: they are made
    // afresh for this one, as in a new child daemon.
    explicit ConnectOp(int type = SNAP_CONNECT) : RootSnapOperation(type) {
        SblDataBank::removeAll();
        cmdInfo = &record;
        for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) record.cmd_elements[i].type = i;
    }
    ~ConnectOp() override {
        deinit();
        for (SoftPointer* sp : m_vizizSoftPointerList) delete sp;
        m_vizizSoftPointerList.clear();
        delete m_stoc_p;
        m_stoc_p = nullptr;
        cmdInfo = nullptr;
    }
    // The element list of the type gets copies of the names.
    void setElement(int type, const std::vector<std::string>& names) {
        auto& texts = elementTexts.emplace_back();
        for (const std::string& n : names) texts.push_back(strdup(n.c_str()));
        record.cmd_elements[type].count = static_cast<int>(texts.size());
        record.cmd_elements[type].names = texts.empty() ? nullptr : texts.data();
    }
    char* keep(const std::string& value) {
        heldTexts.push_back(value);
        return heldTexts.back().data();
    }
    std::string numbers() { return snapcmd::reportNumbers(getErrorReports()); }
    std::string messages() { return snapcmd::reportMessages(getErrorReports()); }
    using FileSpecOperation::deferredErrorReports;
    using FileSpecOperation::deferredStatus;
    using Operation::setNfsOnlyFlag;

    command_info record{};

  private:
    struct Texts : std::vector<char*> {
        ~Texts() {
            for (char* t : *this) free(t);
        }
    };
    std::list<Texts> elementTexts;
    std::list<std::string> heldTexts;
};

// What the closing steps release, for the cases that stop after one phase.
inline void releaseState(SnapConnectState& st) {
    if (st.snapshot != nullptr) Snapshot::release(st.snapshot);
    st.snapshot = nullptr;
    st.snapshotSoftPtr.reset();
    st.stoc = nullptr;
    st.ownedStoc.reset();
    st.allLunSoftPtrs.clear();
    st.preparedFileSpecSoftPtrs.clear();
    st.lunFilerSoftPtrs.clear();
    st.nfsFileSpecSetCopies.clear();
    st.units.clear();
    st.nfsUnits.clear();
}

// The world of a connect case: the snapshot commands' world with the connect's volume manager
// and multipathing in place of the plain doubles.
class ConnectTest : public snapcmd::SnapCommandTest {
  protected:
    void SetUp() override {
        snapcmd::SnapCommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        assttest::emptyRegistry<OsAssistant>();
        assttest::emptyRegistry<VmAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        os = doubles->reg<OsAssistant, ConnectOs>();
        vm = doubles->reg<VmAssistant, ConnectVm>("solarissvm", "svm");
        mp = doubles->reg<MpAssistant, ConnectMp>("solarismpxio", "mpxio");
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
    }
    ConnectVm* vm = nullptr;
    ConnectMp* mp = nullptr;
};

}  // namespace connecttest
