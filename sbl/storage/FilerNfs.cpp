// What many commands ask of a storage system once per storage-system object: NFS state and
// versions, writable clone support, the host interfaces that reach it and the storage OS
// version; and the calls that depend on the system's mode: the failover state, phone-home
// and the access check on a volume's aggregate.
#include <stdio.h>
#include <string.h>

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/FilerQuillonCServer.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationAnswers.h"
#include "sbl/storage/Filer.h"

#define F_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILER, __VA_ARGS__)

namespace {

constexpr int kNoReleaseText = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MATCH);
// The adapter class name that marks a cluster-mode system; isCfStateNormal, homecall_send and
// checkRbacAggrAccess choose their path by it.
constexpr const char* kClusterAdapter = "FilerQuillonHolmrack";

}  // namespace

// Fills the fields that the NFS queries below answer from. They call it while nfsInfoCollected is
// false, so a failed collection is tried again at the next query and a successful one is not
// repeated by them.
int Filer::collectNFSInfo() {
    int status = ping();
    if (status != 0) {
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::collectNFSInfo Unable to ping\nfiler %s",
                filerName.c_str());
        return status;
    }
    if (quillon == nullptr) return CRBL_ERROR_NOT_FOUND;
    bool enabled = false, drained = false;
    status = quillon->nfs_status(enabled, drained);
    // Gives each version from 1 to 4 an entry, switched off until the options say otherwise.
    // getNfsVersForMounting needs the entry of the requested version as its starting point, even
    // when that version is off.
    for (int32_t version = 1; version <= 4; ++version) nfsVersions[version] = false;
    if (status == 0) {
        nfsEnabled = enabled;
        twinvolSupported = quillon->isTwinvolSupported();
    }
    if (nfsEnabled) {
        quillon->get_nfs_options(nfsVersions);
        for (const auto& [version, on] : nfsVersions)
            F_TRACE(CRBL_INFO_LEVEL, "NFS vers %d enable %d on filer %s\n", version, on ? 1 : 0,
                    filerName.c_str());
    }
    if (status == 0) {
        // Set only after nfs_status succeeded, so values from a failed attempt are not served as
        // answers.
        nfsInfoCollected = true;
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::collectNFSInfo: %s nfs %d twinvol %d\n",
                filerName.c_str(), nfsEnabled ? 1 : 0, twinvolSupported ? 1 : 0);
    }
    return status;
}

// On failure enabled is left untouched, so the caller must look at the status first.
int Filer::isNfsEnabled(bool& enabled) {
    if (!nfsInfoCollected) {
        int status = collectNFSInfo();
        if (status != 0) return status;
    }
    enabled = nfsEnabled;
    return 0;
}

// Shares the one collection with the NFS queries: whichever is asked first pays for the ping and
// the calls, the others read the stored fields.
int Filer::isTwinvolSupported(bool& supported) {
    if (!nfsInfoCollected) {
        int status = collectNFSInfo();
        if (status != 0) return status;
    }
    supported = twinvolSupported;
    return 0;
}

int Filer::getHostIpLists(std::list<std::string>& addresses, std::list<std::string>& interfaces) {
    if (!nfsInfoCollected) {
        int status = collectNFSInfo();
        if (status != 0) return status;
    }
    // Both of the caller's lists are replaced, not appended to.
    addresses = hostAddresses;
    interfaces = hostInterfaces;
    return 0;
}

// A version that is off or has no entry is no error: the result is 0 with supported false. Only a
// failed collection gives another status.
int Filer::isNfsVersSupported(int32_t version, bool& supported) {
    supported = false;
    if (!nfsInfoCollected) {
        int status = collectNFSInfo();
        if (status != 0) return status;
    }
    // Looks up with find because indexing would insert an entry for an unknown version, and
    // getNfsVersForMounting walks these entries.
    auto entry = [this](int32_t v) {
        auto it = nfsVersions.find(v);
        return it != nfsVersions.end() && it->second;
    };
    // Version 1 is answered by versions 2 and 3. With only 3 enabled, asking for 1 gives true and
    // asking for 2 gives false.
    supported = version == 1 ? (entry(2) || entry(3)) : entry(version);
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::isNfsVersSupported filer %s nfs version %d is %s",
            filerName.c_str(), version, supported ? "supported" : "not supported");
    return 0;
}

// Chooses the requested version if it is supported, otherwise the next higher one that is enabled;
// it does not fall back to a lower one. With only 3 and 4 enabled, a request for 2 gives 3 without
// options. With only 4 enabled, a request for 3 gives 4 with "vers=4". With only 3 enabled, a
// request for 4 fails with CRBL_ERROR_NO_MATCH.
int Filer::getNfsVersForMounting(int32_t version, int32_t& chosen, std::string& fsType,
                                 std::string& mountOptions) {
    chosen = 1;
    fsType.clear();
    mountOptions.clear();
    if (!nfsInfoCollected) {
        int status = collectNFSInfo();
        if (status != 0) return status;
    }
    bool supported = false;
    // The status can be ignored: the information is collected by now, and the call then returns 0.
    isNfsVersSupported(version, supported);
    bool found = supported;
    if (found) {
        chosen = version;
    } else {
        auto it = nfsVersions.find(version);
        if (it != nfsVersions.end()) {
            // Starts behind the requested entry, which is known to be off, and relies on the
            // entries being in ascending order of version.
            for (++it; it != nfsVersions.end(); ++it) {
                if (it->second) {
                    chosen = it->first;
                    found = true;
                    F_TRACE(CRBL_VERBOSE_LEVEL, "Supporting Nfs version on filer %s is %d\n",
                            filerName.c_str(), chosen);
                    break;
                }
            }
        }
    }
    if (found) {
        fsType = "nfs";
        if (chosen == 4) mountOptions = "vers=4";
        F_TRACE(CRBL_VERBOSE_LEVEL,
                "Filer::getNfsVersForMounting for filer %s fsType = %s , mntOpt = %s\n",
                filerName.c_str(), fsType.c_str(), mountOptions.c_str());
        return 0;
    }
    Operation* operation = getOwnerOperation();
    if (operation != nullptr)
        operation->reportError(filerName, "Filer", CRBL_ERROR_NO_MATCH, CRBL_ADMINERROR_LEVEL, 9799,
                               "No supporting nfs version is enabled on filer %s\n",
                               filerName.c_str());
    return CRBL_ERROR_NO_MATCH;
}

// Asks the system once per object and then answers from the stored numbers. A failed call returns
// zeros and is not cached, so the next call asks again.
int Filer::getFilerVersion(uint32_t& major, uint32_t& minor, uint32_t& patch) {
    major = minor = patch = 0;
    if (versionCached) {
        major = versionMajor;
        minor = versionMinor;
        patch = versionPatch;
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::getFilerVersion: %s cached %u.%u.%u\n",
                filerName.c_str(), major, minor, patch);
        return 0;
    }
    if (quillon == nullptr) return CRBL_ERROR_NOT_FOUND;
    int32_t ma = 0, mi = 0, pa = 0;
    int status = quillon->system_get_version(ma, mi, pa);
    if (status == 0) {
        versionMajor = major = static_cast<uint32_t>(ma);
        versionMinor = minor = static_cast<uint32_t>(mi);
        versionPatch = patch = static_cast<uint32_t>(pa);
        versionCached = true;
    }
    return status;
}

// Reads the numbers out of the release text and asks for that text at each call, apart from the
// cache of the other overload. Without a quillon the text stays empty, which ends in
// kNoReleaseText.
int Filer::getFilerVersion(int32_t& major, int32_t& minor, int32_t& patch, int32_t& dot) {
    major = minor = patch = dot = 0;
    std::string text;
    // A call that failed is no release text of the wrong form: its caller must know.
    const int status = quillon != nullptr ? quillon->system_get_version(text) : 0;
    if (status != 0) return status;
    const size_t at = text.find("Release");
    // The 8 is the seven letters of "Release" and the one character after it; the text must reach
    // that far for the scan to start inside it.
    if (at == std::string::npos || text.size() < at + 8) {
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::getFilerVersion: no release in \"%s\"\n", text.c_str());
        return kNoReleaseText;
    }
    // The scan stops at the first part that does not fit and leaves the rest at 0: "Release
    // 8.3.2P5" gives 8, 3, 2 and 0.
    sscanf(text.c_str() + at + 8, "%d.%d.%d.%d", &major, &minor, &patch, &dot);
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::getFilerVersion: %d.%d.%d.%d\n", major, minor, patch, dot);
    return 0;
}

bool Filer::isPre83Release() {
    uint32_t major = 0, minor = 0, patch = 0;
    // A version that cannot be read counts as 0.0.0 and so as an old release, which makes
    // homecall_send use the system's own adapter.
    if (getFilerVersion(major, minor, patch) != 0) major = minor = patch = 0;
    return major < 9 && minor < 3;
}

// The status is 0 on every path; a state that could not be read shows only as normal being false.
int Filer::isCfStateNormal(bool& normal) {
    // A cluster-mode system offers no failover pair of its own to ask about.
    if (getQuillonClassName() == kClusterAdapter || quillon == nullptr) {
        normal = true;
        F_TRACE(CRBL_INFO_LEVEL, "Filer::isCfStateNormal: %s has no failover service\n",
                filerName.c_str());
        return 0;
    }
    Operation* operation = getOwnerOperation();
    // Asked once per command and system: the warning at the start and the later choice of
    // the host checks see the one answer. No command changes a pair's failover state; a
    // take-over while this command runs counts as made after it asked.
    const std::string key = "failover state of " + filerName;
    std::string kept;
    if (OperationAnswers::find(operation, key, kept)) {
        // Only the text "normal" reads as true, so it must match what the keep call below stores.
        normal = kept == "normal";
        F_TRACE(CRBL_INFO_LEVEL, "Filer::isCfStateNormal: %s: %s (asked before)\n",
                filerName.c_str(), kept.c_str());
        return 0;
    }
    ErrorReportList saved;
    if (operation != nullptr) operation->saveErrorReportList(saved);
    QuillonCfStatus cf;
    int status = quillon->get_cf_status(cf);
    if (status == 0) {
        // The state counts only while failover is enabled: a disabled pair is normal whatever its
        // state, an enabled one only in state 1.
        normal = !cf.enabled || cf.state == 1;
        // Only a real answer is kept. After a failed call nothing is stored, and the next caller
        // asks the system again.
        OperationAnswers::keep(operation, key, normal ? "normal" : "failover");
        F_TRACE(CRBL_INFO_LEVEL, "Filer::isCfStateNormal: cf status %s: %s partner:%s state:%d\n",
                filerName.c_str(), cf.enabled ? "enabled" : "disabled", cf.partner.c_str(),
                cf.state);
        // The snapshot was not needed, so its reports are freed here; in the failure branch they
        // go back to the operation instead.
        for (ErrorReport* report : saved) delete report;
    } else {
        F_TRACE(CRBL_INFO_LEVEL,
                "Filer::isCfStateNormal: cf status(%s) failed, assuming filer is in a bad "
                "state\n",
                filerName.c_str());
        normal = false;
        if (operation != nullptr) {
            // The failed query is answered by normal being false, so its reports are removed and
            // the earlier ones put back.
            operation->clearErrorReports();
            operation->restoreErrorReportList(saved);
        }
    }
    return 0;
}

// Sends through the system's own adapter, except for a cluster-mode system of a newer release:
// there a server adapter is made for this one message, and the status is that of its init or, if
// that succeeded, of the send.
int Filer::homecall_send(QuillonHcalMessage* message) {
    F_TRACE(CRBL_INFO_LEVEL, "Filer::homecall_send: Homecall starting for %s\n", getObjectName());
    if (quillon == nullptr) return CRBL_ERROR_NOT_FOUND;
    if (getQuillonClassName() != kClusterAdapter) return quillon->homecall_send(message);
    F_TRACE(CRBL_INFO_LEVEL, "Filer::homecall_send: Homecall clustered Cadmos for holmrack %s\n",
            getObjectName());
    if (isPre83Release()) return quillon->homecall_send(message);
    FilerQuillonCServer* server =
        new (std::nothrow) FilerQuillonCServer(getObjectName(), "FilerQuillonCServer");
    if (server == nullptr) return CRBL_ERROR_NO_MEMORY;
    int status = server->init(getOwnerOperation(), getObjectName(), "", "", nullptr);
    if (status != 0) {
        F_TRACE(CRBL_INFO_LEVEL, "Could not send Homecall for %s\n", getObjectName());
    } else {
        status = server->homecall_send(message);
        if (status != 0) F_TRACE(CRBL_INFO_LEVEL, "Homecall failed for %s\n", getObjectName());
    }
    // Runs after a failed init as well, so both outcomes share one way of taking the adapter down.
    server->deinit();
    delete server;
    return status;
}

// Checks the capability on what holds the volume: the system itself in cluster mode, the volume's
// aggregate otherwise. Without an operation or with another access method than "owm" nothing is
// checked and the result is 0.
int Filer::checkRbacAggrAccess(const std::string& volumeName, const std::string& capability) {
    Operation* operation = getOwnerOperation();
    if (operation == nullptr || !operation->isRbacMethod("owm")) return 0;
    Operation::RbacResource resource;
    resource.capability = capability;
    if (getQuillonClassName() == kClusterAdapter) {
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::checkRbacAggrAccess Inside Holmrack case for volume %s",
                volumeName.c_str());
        resource.name = getObjectName();
        resource.type = 1;
        return operation->checkRbacOnFiler(resource);
    }
    std::string aggregate;
    int status = quillon != nullptr ? quillon->volume_container_aggr(volumeName, aggregate)
                                    : CRBL_ERROR_NOT_FOUND;
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::checkRbacAggrAccess Inside classic mode case for volume %s",
            volumeName.c_str());
    // Without the aggregate there is no resource to check, so the failure is returned and does not
    // pass as access granted.
    if (status != 0) {
        operation->reportError(filerName, "Filer", status, CRBL_ADMINERROR_LEVEL, 2326,
                               "Could not get aggregate container for vol %s.\n",
                               volumeName.c_str());
        return status;
    }
    // For a system object named sys1 and the aggregate aggr0 the resource is "sys1:/aggr0".
    resource.name = std::string(getObjectName()) + ":/" + aggregate;
    resource.type = 2;
    return operation->checkRbacOnFiler(resource);
}
