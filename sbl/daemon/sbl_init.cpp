// The assistant start-up of the master daemon. Its order is fixed: initialise the kinds
// (volume manager, file system, OS, cluster, multipathing, HBA), then check the versions in
// another order (volume manager, file system, multipathing, cluster, OS, HBA), then the spare
// error report, the storage-API library and the guest detection. A failure stops the run at
// once; nothing is rolled back, and the reports of the run reach the job's error text.
#include "sbl/daemon/sbl_init.h"

#include <stdio.h>

#include <list>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/sblconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblapi.h"

#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)

const SblInitSteps kSblInitSteps = {
    &VmAssistant::initAssistants, &FsAssistant::initAssistants,
    &OsAssistant::initAssistants, &ClusterAssistant::initAssistants,
    &MpAssistant::initAssistants, &HbaAssistant::initAssistants,
    &FilerQuillon::startup,
};

namespace {

// The flavour the host reaches its Fibre Channel LUNs through when it is a VMware guest.
const char* const kVirtualFcHba = "vmwarefcp";

void progress(const char* text) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION, "\"%s\"", text);
}

// How one kind's version check shows in the trace and in its report.
struct VersionCheck {
    const char* progress;
    const int* ignoreSwitch;
    const char* traceName;   // "vm": "sbl_init: vm assist ..."
    const char* reportName;  // "Volume Manager": "Failed Volume Manager ... version check"
    int messageNumber;
};

const VersionCheck kVmCheck = {"-Verifying VM Assistant versions\n", &g_ignore_vmversion_error,
                               "vm", "Volume Manager", 1171};
const VersionCheck kFsCheck = {"-Verifying File System Assistant version\n",
                               &g_ignore_fsversion_error, "fs", "File System", 1172};
const VersionCheck kMpCheck = {"-Verifying Multipathing Assistant version\n",
                               &g_ignore_mpversion_error, "mp", "Multipath Manager", 1173};
const VersionCheck kClusterCheck = {"-Verifying Host Cluster Assistant version\n",
                                    &g_ignore_clusterversion_error, "cluster", "Cluster Manager",
                                    1174};
const VersionCheck kOsCheck = {"-Verifying OS Assistant version\n", &g_ignore_osversion_error, "os",
                               "OS", 1175};
const VersionCheck kHbaCheck = {"-Verifying HBA Assistant version\n", &g_ignore_hbaversion_error,
                                "hba", "HBA assistant", 1357};

// The state one run shares across its kinds' checks: a flavour sets the flag only when its
// call succeeds and the text only when it fails, so later kinds see what earlier ones left.
struct VersionState {
    bool okay = false;
    std::string errorText;
    HbaAssistant* virtualFcHba = nullptr;
};

// 0 when every registered flavour of the kind accepts the installed version (or the kind's
// ignore switch is exactly 1); else 816 with the report. An empty registry passes.
template <class Kind>
int checkVersions(Operation* op, const VersionCheck& check, VersionState& state) {
    // A kind whose registry could not even be made has no flavour to ask.
    if (Kind::assistantList == nullptr) return 0;
    for (Kind* assistant : Kind::getAssistants()) {
        if constexpr (std::is_same_v<Kind, HbaAssistant>) {
            if (assistant->getName() == kVirtualFcHba) state.virtualFcHba = assistant;
        }
        int rc = assistant->isVersionOkay(state.okay, state.errorText);
        if (*check.ignoreSwitch == 1) {
            state.okay = true;
            continue;
        }
        if (rc == 0 && state.okay) continue;
        const char* shown = rc != 0 && state.okay ? "true" : "false";
        const std::string& flavour = assistant->getName();
        API_TRACE(CRBL_ADMINERROR_LEVEL,
                  "sbl_init: %s assist %s initialization ret = %d, versionok=%s", check.traceName,
                  flavour.c_str(), rc, shown);
        op->reportError("sbl_init", "???", CRBL_ERROR_UNSUPPORTED_VERSION, CRBL_ADMINERROR_LEVEL,
                        check.messageNumber, "Failed %s %s version check : %s", check.reportName,
                        flavour.c_str(), state.errorText.c_str());
        return CRBL_ERROR_UNSUPPORTED_VERSION;
    }
    return 0;
}

// The test point empties the volume-manager registry (a host as if it had none).
void disableVmAssistantsWhenArmed() {
    int value = 0;
    if (!testpoint_hitn(0, "sblapi", "disableVmAsstant", __FILE__, __LINE__, &value)) return;
    if (VmAssistant::assistantList == nullptr) return;
    std::list<VmAssistant*> vms = VmAssistant::getAssistants();
    if (vms.empty()) return;
    std::string text = "-Disable VM Assistant: ";
    for (VmAssistant* vm : vms) {
        text += vm->getName() + " ";
        VmAssistant::removeAssistant(vm);
    }
    text += "\n";
    progress(text.c_str());
    std::list<VmAssistant*> vmlist = VmAssistant::getAssistants();
    CRBL_ASSERT(vmlist.empty());
}

enum Tolerated { TOLERATE_NONE, TOLERATE_NOT_FOUND, TOLERATE_ANY };

int initKind(Operation* op, const char* text, int (*init)(Operation*), Tolerated tolerated,
             bool traceStatus) {
    progress(text);
    int rc = init(op);
    if (traceStatus) API_TRACE(CRBL_INFO_LEVEL, "sbl_init:VmAssistant::initAssistants %d\n", rc);
    if (rc == 0) return 0;
    // Not found means no flavour of the kind on this host, which only these kinds may lack;
    // a host without usable HBAs still serves NFS.
    if ((tolerated == TOLERATE_NOT_FOUND && rc == CRBL_ERROR_NOT_FOUND) ||
        tolerated == TOLERATE_ANY) {
        op->clearErrorReports();
        if (tolerated == TOLERATE_ANY) op->clearWarningReports();
        return 0;
    }
    return rc;
}

// Steps 5 to 15 of the run: 0, or the status that ended it.
int runSteps(const SblInitSteps& steps, Operation* op) {
    int rc;
    if ((rc = initKind(op, "-Initializing VM Assistants\n", steps.initVmAssistants,
                       TOLERATE_NOT_FOUND, true)) != 0 ||
        (rc = initKind(op, "-Initializing File System Assistants\n", steps.initFsAssistants,
                       TOLERATE_NONE, false)) != 0 ||
        (rc = initKind(op, "-Initializing OS Assistants\n", steps.initOsAssistants, TOLERATE_NONE,
                       false)) != 0 ||
        (rc = initKind(op, "-Initializing Host Cluster Assistants\n", steps.initClusterAssistants,
                       TOLERATE_NOT_FOUND, false)) != 0 ||
        (rc = initKind(op, "-Initializing Multipathing Assistants\n", steps.initMpAssistants,
                       TOLERATE_NONE, false)) != 0 ||
        (rc = initKind(op, "-Initializing HBA Assistants\n", steps.initHbaAssistants, TOLERATE_ANY,
                       false)) != 0)
        return rc;

    VersionState state;
    progress(kVmCheck.progress);
    if ((rc = checkVersions<VmAssistant>(op, kVmCheck, state)) != 0) return rc;
    disableVmAssistantsWhenArmed();
    progress(kFsCheck.progress);
    if ((rc = checkVersions<FsAssistant>(op, kFsCheck, state)) != 0) return rc;
    progress(kMpCheck.progress);
    if ((rc = checkVersions<MpAssistant>(op, kMpCheck, state)) != 0) return rc;
    progress(kClusterCheck.progress);
    size_t clusters =
        ClusterAssistant::assistantList != nullptr ? ClusterAssistant::getAssistants().size() : 0;
    if (clusters > 1) {
        API_TRACE(CRBL_ADMINERROR_LEVEL, "sbl_init: Number of cluster assistants = %d, ret = %d",
                  static_cast<int>(clusters), CRBL_ERROR_NOT_SUPPORTED);
        op->reportError("sbl_init", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 2012,
                        "Coexistence of multiple clustering software is not supported.Ensure "
                        "that only one is present.");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    if ((rc = checkVersions<ClusterAssistant>(op, kClusterCheck, state)) != 0) return rc;
    progress(kOsCheck.progress);
    if ((rc = checkVersions<OsAssistant>(op, kOsCheck, state)) != 0) return rc;
    progress(kHbaCheck.progress);
    if ((rc = checkVersions<HbaAssistant>(op, kHbaCheck, state)) != 0) return rc;

    // The spare report that ErrorReport::create hands out once when memory runs out; child
    // daemons inherit it.
    if (createEmergencyErrorReport() != 0)
        API_TRACE(CRBL_FATALERROR_LEVEL, "sbl_init: no spare error report\n");

    progress("-Initializing CadmosI\n");
    if ((rc = steps.startStorageApi(op)) != 0) return rc;

    bool isVirtual = false;
    bool supported = false;
    if (op->isVirtualEnvi(isVirtual, supported) == 0 && op->loadVirtualInstance(supported) == 0)
        progress("Running in a Guest OS\n");
    else
        progress("Running in a non-virtual environment\n");
    if (!Operation::m_isVirtual) {
        progress("Virtual FC HBA not loaded\n");
        if (state.virtualFcHba != nullptr) HbaAssistant::removeAssistant(state.virtualFcHba);
    }
    progress("-Initialization complete\n");
    return 0;
}

}  // namespace

int sbl_init(command_info* cmdInfo, Job* job) {
    return sbl_init_steps(kSblInitSteps, cmdInfo, job);
}

int sbl_init_steps(const SblInitSteps& steps, command_info* cmdInfo, Job* job) {
    if (g_sblInitialized) return 0;
    std::unique_ptr<Operation> held(new (std::nothrow) Operation(0));
    Operation* op = held.get();
    if (op == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "sbl_init: Fatal error, No memory left");
        return CRBL_ERROR_NO_MEMORY;
    }
    int rc = op->initCommand(cmdInfo);
    if (rc != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "sbl_init: initialization failed %d", rc);
        FILE* errors = cmdInfo != nullptr && cmdInfo->errors != nullptr ? cmdInfo->errors : stderr;
        fprintf(errors, "ERROR: failed to initialize %s: %ld", g_productName,
                static_cast<long>(rc));
        fflush(errors);
        op->clearErrorReports();
        return CRBL_ERROR_INITIALIZATION_ERROR;
    }
    op->setJob(job);
    int status = runSteps(steps, op);
    progress("\n");
    if (status != 0) {
        printErrorReports(cmdInfo, op);
        status = CRBL_ERROR_INITIALIZATION_ERROR;
    } else {
        g_sblInitialized = true;
    }
    op->deinit();
    // What the run tolerated (the HBA kind's warnings) is nobody's to show.
    op->clearErrorReports();
    op->clearWarningReports();
    return status;
}
