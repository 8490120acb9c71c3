// Snap restore: making the LUNs of a restore reachable on this host before and after it
// restores them. LUNs that are gone get a small placeholder under their name, unmapped ones are
// mapped (and discovered), LUNs other hosts use too need the user's consent, and the host's
// device objects of the LUNs are dropped so that they are built anew.
#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/host/ScsiDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
constexpr uint64_t kPlaceholderSize = 4194304;  // 4 MiB

bool noPromptInEffect(const command_info* info) {
    return (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
}

std::string lunLine(Viziz* lun) {
    return "\t" + lun->getFilerName() + ":" + lun->getPathName() + "\n";
}

}  // namespace

int SnapOperation::prepareRestoringLuns(const std::list<SoftPointer*>& luns, bool mapAndDiscover,
                                        bool mayPrompt) {
    if (luns.empty()) return 0;
    std::string method;
    int status = getVolRestoreMethod(method);
    if (status != 0) return status;
    const bool shared = getDeviceType() == 1;
    const bool execute = method == "execute";
    command_info* info = getCmdInfo();

    std::list<std::string> missing;
    std::list<SoftPointer*> unmapped;  // entries of luns
    std::list<SoftPointer*> offline;   // entries of luns
    std::string otherHostsText;
    int otherHostsCount = 0;

    for (SoftPointer* sp : luns) {
        CRBL_ASSERT(sp != nullptr);
        if (sp == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
        Held<Viziz> lun(Viziz::acquire(this, status, *sp));
        if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        if (!lun->exists()) {
            missing.push_back(lun->getFilerName() + ":" + lun->getPathName());
            continue;
        }
        if (execute && lun->isMapped()) {
            // Storage systems before 7.3 keep a volume-restored LUN's old mapping in a state
            // the host cannot use: the LUN is unmapped here and mapped again below.
            Held<FilerVolume> volume(lun->getFilerVolume());
            Held<Filer> filer;
            if (volume && volume->getFilerSoftPtr() != nullptr)
                filer.reset(Filer::acquire(this, status, *volume->getFilerSoftPtr()));
            if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            uint32_t major = 0, minor = 0, patch = 0;
            if (filer->getFilerVersion(major, minor, patch) != 0) major = minor = patch = 0;
            if (major == 7 && minor <= 2) {
                SoftPointerList igroups;
                status = igroups.fill(
                    [&](std::list<SoftPointer*>& out) { return lun->getIgroupSoftPtrs(out); });
                for (SoftPointer* igroup : igroups) {
                    if (status != 0) break;
                    std::string category;
                    if (!shared) status = getIgroupCategory(*igroup, category);
                    if (status == 0 && (shared || category != "foreign"))
                        status = lun->unmapIgroup(*igroup);
                }
                if (status == 0) lun->m_mapped = false;
            }
            filer.reset();
            volume.reset();
            if (status != 0) return status;
        }
        if (!lun->isMapped()) {
            unmapped.push_back(sp);
        } else if (!lun->isOnline()) {
            offline.push_back(sp);
        } else {
            std::list<std::string> local, mixed, foreign;
            status = getMappedIgroupsByCategory(*sp, local, mixed, foreign);
            if (status != 0) return status;
            if (local.empty() && mixed.empty()) unmapped.push_back(sp);
            if (!mixed.empty() || !foreign.empty()) {
                otherHostsText += lunLine(lun.get());
                ++otherHostsCount;
            }
        }
    }

    if (!offline.empty()) {
        std::string lines, exampleSystem, paths;
        bool otherSystem = false;
        for (SoftPointer* sp : offline) {
            Held<Viziz> lun(Viziz::acquire(this, status, *sp));
            if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            lines += lunLine(lun.get());
            if (exampleSystem.empty()) exampleSystem = lun->getFilerName();
            if (lun->getFilerName() == exampleSystem)
                paths += lun->getPathName() + " ";
            else
                otherSystem = true;
        }
        reportError(kObjName, kClassName, CRBL_ERROR_VIZIZ_OFFLINE, CRBL_COMMANDERROR_LEVEL, 1651,
                    "Please change LUN state to 'online' for the following LUNs:\n%s\nUse "
                    "command,%s on storage system %s:\n lun online %s\n",
                    lines.c_str(), otherSystem ? " e.g." : "", exampleSystem.c_str(),
                    paths.c_str());
        return CRBL_ERROR_VIZIZ_OFFLINE;
    }

    if (otherHostsCount > 0 && !shared && !execute) {
        std::string text = "This command is going to restore " + std::to_string(otherHostsCount) +
                           " LUN" + (otherHostsCount >= 2 ? "s" : "") +
                           " connected also to other host(s):\n" + otherHostsText;
        if (info == nullptr || info->force == 0) {
            text += "Please use -force option";
            reportError(kObjName, kClassName, CRBL_ERROR_LUN_MAPPED_FOREIGN,
                        CRBL_COMMANDERROR_LEVEL, 1646, "%s\n", text.c_str());
            return CRBL_ERROR_LUN_MAPPED_FOREIGN;
        }
        if (!noPromptInEffect(info) && mayPrompt) {
            bool yes = false;
            status = askYesNo(text + "\nAre you sure? (y/n) ", yes);
            if (status != 0) return status;
            if (!yes) {
                reportError(kObjName, kClassName, kUserAborted, CRBL_ADMINERROR_LEVEL, 1645,
                            "Operation aborted at user request\n");
                return kUserAborted;
            }
        }
    }

    if (!unmapped.empty() || !missing.empty()) {
        std::list<SoftPointer*> filers;  // entries belong to the LUN objects
        status = getFilerSpsFromVizizSps(this, luns, filers);
        if (status != 0) return status;
        if (!ifAvoidValidateHostPrepForLuns(filers)) {
            status =
                validateHostPrepForLuns(static_cast<int>(unmapped.size() + missing.size()), true);
            if (status != 0) return status;
        }
    }
    std::list<SoftPointer*> toDiscover;  // entries of luns
    if (!unmapped.empty()) {
        status = mapLunsAndCreateIgroups(unmapped);
        if (status != 0) return status;
        toDiscover = unmapped;
    }

    SoftPointerList created;
    if (missing.empty()) {
        if (!toDiscover.empty()) {
            status = discoverNewLuns(toDiscover, false);
            if (status != 0) return status;
            if (shared && method != "preview") {
                status = connectDisconnectLunsToSlaveNodes(toDiscover, true);
                if (status != 0) return status;
            }
        }
    } else if (!mapAndDiscover) {
        status = created.fill([&](std::list<SoftPointer*>& out) {
            return createLuns(false, missing, kPlaceholderSize, out);
        });
        // The placeholders stay: the restore writes the recorded LUNs over them.
        return status;
    } else {
        // A failed call removes what it made.
        status = created.fill([&](std::list<SoftPointer*>& out) {
            return createMapAndDiscoverLuns(false, missing, kPlaceholderSize, out);
        });
        if (status != 0) return status;
    }

    // Device objects: a failure here takes the placeholders away again.
    auto fail = [&](int failure) {
        if (!created.empty()) (void)removeLuns(created, false, false, false, false);
        return failure;
    };
    SoftPointerList metaDevices;
    status = metaDevices.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::makeMetaDeviceSoftPtrList(this, luns, out);
    });
    if (status != 0) return fail(status);
    const bool rediscover = execute && g_disconnectVbbsLuns != 0;
    if (rediscover) {
        for (SoftPointer* sp : metaDevices) {
            Held<MetaDevice> device(MetaDevice::acquire(this, status, *sp));
            if (!device) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            device->clearMpluCookie();
        }
    }
    SoftPointerList paths;
    if (rediscover) ScsiDevice::disableScsiCache();
    status = paths.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::getPhysicalDeviceSoftPtrList(this, metaDevices, out);
    });
    if (rediscover) ScsiDevice::enableScsiCache();
    if (status != 0) return fail(status);
    for (SoftPointer* sp : paths) {
        Held<PhysicalDevice> device(PhysicalDevice::acquire(this, status, *sp));
        if (!device) return fail(status != 0 ? status : CRBL_ERROR_NOT_FOUND);
        if (method == "partialRestore") {
            status = copyPartialRestoreBounds(*device);
            if (status != 0) return fail(status);
        }
        // The next use reads the device afresh from the host.
        status = device->destroy(this);
        if (status == 0) {
            device.take();  // gone with its object
        } else {
            device.reset();
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 1774,
                        "Internal error trying to destroy SBL Databank object\n");
            return fail(status);
        }
    }
    return 0;
}

void SnapOperation::printDeletedLiveLuns(const std::list<SoftPointer*>& removed,
                                         const std::list<SoftPointer*>& notInSnapshot) {
    for (const SoftPointer* lun : removed) {
        const bool gone = std::any_of(
            notInSnapshot.begin(), notInSnapshot.end(), [lun](const SoftPointer* other) {
                return other != nullptr && SoftPointer::isSame(*lun, *other);
            });
        if (gone)
            printOutput("Deleted LUN " + lun->getName() +
                        ": it was added since the snapshot was taken.\n");
    }
}

int SnapOperation::copyPartialRestoreBounds(PhysicalDevice& device) {
    SoftPointer* metaSp = nullptr;
    int status = device.getMetaDeviceSoftPtr(metaSp);
    if (status != 0 || metaSp == nullptr) {
        if (status == 0) status = CRBL_ERROR_OBJECT_NOT_FOUND;
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2639,
                    "Could not get Meta Device pointer\n");
        return status;
    }
    HeldSoftPointer lunSp;
    {
        Held<MetaDevice> meta(MetaDevice::acquire(this, status, *metaSp));
        if (!meta) return status != 0 ? status : CRBL_ERROR_OBJECT_NOT_FOUND;
        if (meta->getVizizSoftPtr() == nullptr) {
            reportError(kObjName, kClassName, CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_ADMINERROR_LEVEL,
                        2640, "Could not get Viziz SoftPointer\n");
            return CRBL_ERROR_OBJECT_NOT_FOUND;
        }
        lunSp.reset(new SoftPointer(*meta->getVizizSoftPtr()));
    }
    Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
    if (!lun) return status != 0 ? status : CRBL_ERROR_OBJECT_NOT_FOUND;
    lun->m_lunPrefix = device.m_lunPrefix;
    lun->m_lunSuffix = device.m_lunSuffix;
    return 0;
}
