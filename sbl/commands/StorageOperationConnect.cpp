// Storage connect and host connect: existing LUNs mapped to this host (storage connect only),
// discovered, and the disk group, host volume and file system on them brought up. A failure
// after the first change takes back what the command did: the host entity's objects go and the
// LUNs this command mapped are unmapped again (never destroyed); a host connect keeps the maps.
#include <string.h>

#include <algorithm>
#include <cassert>
#include <list>
#include <string>

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Resource type that both kinds of connect pass to checkRbacForSoftPointers, each with a different
// capability.
constexpr int kLunResource = 5;

// Compares the whole word including its case, so a command without a device type, or with any
// other text, counts as not shared.
bool isSharedDeviceType(const command_info* info) {
    return info != nullptr && info->devicetype != nullptr &&
           strcmp(info->devicetype, "shared") == 0;
}

// The names of the device's paths, in the device's order.
int pathNames(Operation* op, MetaDevice* device, std::list<std::string>& names) {
    std::list<SoftPointer*> paths;  // the device's own
    device->getPhysicalDeviceSoftPtrs(paths);
    for (SoftPointer* sp : paths) {
        int status = 0;
        Held<PhysicalDevice> path(PhysicalDevice::acquire(op, status, *sp));
        if (!path) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::connect PhysicalDevice::acquire failed => %d\n", status);
            // Guards against an empty result with status 0: returning that 0 would let the caller
            // take a cut-short name list for a complete one.
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        names.push_back(path->getObjectName());
    }
    return 0;
}

// The short names of the igroups the LUN is mapped to.
std::list<std::string> igroupNames(Viziz* lun) {
    std::list<std::string> names;
    std::list<SoftPointer*> igroups;
    if (lun->getIgroupSoftPtrs(igroups) == 0) {
        for (const SoftPointer* sp : igroups) {
            std::string system, name;
            // An entry whose name does not parse is left out. connectRollback splits names with
            // the same call and skips such entries too, so the short names on both sides can be
            // compared directly.
            if (ParseNames::parseFilerName(sp->getName(), system, name) == 0) names.push_back(name);
        }
    }
    // Unlike the paths in pathNames, these entries belong to the caller and are freed here, also
    // when the lookup failed.
    SoftPointer::clearList(igroups);
    return names;
}

// Activating a host entity marks it as existing before it is brought up, and a file system whose
// mount failed keeps that mark although its activation took back what it did. The clean-up
// removes only host entities that exist and leaves the LUNs to the removal of those, so a file
// system connected without a volume manager is marked as the host has it: existing only when
// something is mounted on its mount point (the test its object makes when it is first looked
// up). One that never got mounted then leaves the clean-up to unmap the LUNs.
void markFileSystemAsTheHostHasIt(Operation* op, const SoftPointer& sp) {
    // With a volume manager the spec names a disk group, as prepareStorageConnectFileSystem
    // returns it, and its mark is left alone.
    if (sp.getClassName() != "FileSystem") return;
    const std::list<OsAssistant*> oses = OsAssistant::assistantList != nullptr
                                             ? OsAssistant::getAssistants()
                                             : std::list<OsAssistant*>();
    // Without an OS assistant the host cannot be asked, so the mark stays as activation left it.
    if (oses.empty()) return;
    int status = 0;
    Held<FileSystem> fs(FileSystem::acquire(op, status, sp));
    if (!fs) return;
    std::string type, options, errorText;
    const int mounted = oses.front()->getFileSystemMountOptions(
        fs->getObjectName(), op->getDeviceType() == 1, type, options, errorText);
    // Nodes that disagree about the mount still count as mounted, so the clean-up goes on to
    // remove the file system. Any other error counts as not mounted.
    const bool exists = mounted == 0 || mounted == CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM;
    if (fs->exists() != exists)
        ST_TRACE(CRBL_VERBOSE_LEVEL,
                 "StorageOperation::connect: file system %s is %s on the host\n",
                 fs->getObjectName(), exists ? "mounted" : "not mounted");
    fs->setExists(exists);
}

}  // namespace

// Runs the steps in a fixed order, each one only while status is 0, and passes their results along
// in run: the cluster role, the host entity, the mapping or the transports, discovery, the device
// listing, the other nodes and last the file system. After the preparation, a failing step falls
// through to the single rollback test at the end, except the distribution to the other nodes,
// which returns directly.
int StorageOperation::connect() {
    ConnectRun run;
    run.hostConnect = getCmdType() == HOST_CONNECT;
    run.shared = isSharedDeviceType(getCmdInfo());
    // Set before the steps because the rollback reads the device type back when it asks whether
    // the file system is mounted.
    setDeviceType(run.shared ? 1 : 0);

    warnIfFilersOfLunsInFailover(std::list<SoftPointer*>(m_vizizSoftPointerList));

    int status = 0;
    if (run.shared) {
        // No LUN has been mapped and no host entity prepared yet, so a failure here returns
        // without the rollback.
        status = connectClusterStep(run);
        if (status != 0) return status;
    }

    if (m_element_type == CMD_ELEMENT_FS) {
        SoftPointer* fileSpec = nullptr;
        // The names are checked and the host entity is registered before any LUN is mapped, so a
        // refused mount point or group name ends the command with the LUN mappings as they were.
        status = prepareStorageConnectFileSystem(fileSpec);
        if (status != 0) {
            ST_TRACE(CRBL_VERBOSE_LEVEL,
                     "StorageOperation::connect : "
                     "StorageOperation::prepareStorageConnectFileSystem failed => %d\n",
                     status);
            // At this point run holds no file spec and lunsMapped is false, so both halves of
            // connectRollback find nothing to do.
            connectRollback(run);
            return status;
        }
        // From here on connectRollback also cleans up the host entity, even for a failure that
        // comes before the LUNs are mapped.
        run.fileSpecs.push_back(fileSpec);
    }

    // A step clears this flag when connect is to return its error without calling connectRollback.
    // The flag does not say what was changed; connectRollback reads that from run.
    bool rollback = true;
    status = run.hostConnect ? connectHostTransport(rollback) : connectMapLuns(run, rollback);
    if (status == 0) status = connectDiscoverLuns(run, rollback);
    if (status == 0) status = connectPrintDevices(run);

    // clusterWide is set on the master alone, so a node that connects only for itself does not
    // pass the LUNs on again. The master hands them out only after it has mapped, discovered and
    // listed them itself.
    if (status == 0 && run.shared && run.clusterWide) {
        status = connectDisconnectLunsToSlaveNodes(m_vizizSoftPointerList, true);
        if (status != 0) {
            // The LUNs stay connected here and on the nodes that took them.
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::connect: connectDisconnectLunsToSlaveNodes failed => "
                     "%d\n",
                     status);
            return status;
        }
    }
    if (status == 0) {
        // A node that found the file system on the master connects the LUNs only.
        if (m_element_type != CMD_ELEMENT_FS || (run.shared && !run.clusterWide)) return 0;
        status = connectFileSystem(run);
    }
    if (status != 0 && rollback) connectRollback(run);
    return status;
}

// Decides which part this node plays. The master gets clusterWide set and later carries the LUNs
// to the other nodes. A non-master whose command needs no cluster-wide run returns 0 with
// clusterWide false and connects for itself; otherwise the command goes to the master. Status 0
// therefore does not tell the role: the caller has to look at clusterWide.
int StorageOperation::connectClusterStep(ConnectRun& run) {
    const std::list<ClusterAssistant*> clusters = ClusterAssistant::assistantList != nullptr
                                                      ? ClusterAssistant::getAssistants()
                                                      : std::list<ClusterAssistant*>();
    if (clusters.empty()) {
        reportError("Operation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 9728,
                    "Cluster software is not installed on this system. Cluster wide operation "
                    "cannot be done.\n");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    ClusterAssistant* cluster = clusters.front();
    bool capable = false;
    std::string errorText;
    int status = cluster->hasCapability(eClusterCanDoSharedOperation, capable, errorText);
    if (status != 0) return status;
    // The query can succeed and still answer no, so status and capable are tested separately.
    if (!capable) {
        reportError("Operation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 9729,
                    "Cluster software is not supported for -devicetype shared operations.\n");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    bool master = false;
    errorText.clear();
    status = cluster->isMaster(master, errorText);
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 9730,
                    "Cannot find master node.\n");
        return status;
    }
    if (master) {
        // Set before the set-up is tried; if that fails, connect returns before it reads the flag.
        run.clusterWide = true;
        status = setupClusterExecution(false);
        if (status != 0)
            reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 9732,
                        "Cluster-wide operation cannot be done on this host.\n");
        return status;
    }
    bool clusterWide = false;
    status = needsClusterWideExecution(clusterWide);
    if (status != 0) return status;
    if (!clusterWide) return 0;
    // Sends the whole command to the master; this process ends there with its status.
    status = setupClusterExecution(true);
    if (status != 0)
        reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 9731,
                    "Cluster-wide operation cannot be done on this host.\n");
    return status;
}

// Checks first and maps last: existence, restricted volumes, access rights, named igroups and host
// preparation are settled before mapLunsAndCreateIgroups makes the first change. A new check
// belongs above the loop that notes the earlier mappings, so that a refusal still finds lunsMapped
// false.
int StorageOperation::connectMapLuns(ConnectRun& run, bool& rollback) {
    const std::list<SoftPointer*>& luns = m_vizizSoftPointerList;
    int status = checkLunsExistence(luns, true);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::connect: checkLunsExistence failed => %d\n", status);
        return status;
    }
    bool restricted = false;
    status = checkLunsOnRestrictedTwinvols(luns, restricted);
    if (status != 0 || restricted) {
        rollback = false;
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    status = verifyRbacPermsForFfileList(Rbac::STORAGE_USE, luns, "storage connect");
    if (status != 0) {
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::connect: verifyRbacPermsForFfileList failed => %d\n", status);
        return status;
    }
    status = checkRbacForSoftPointers("KV.Storage.Write", kLunResource, luns);
    if (status != 0) return status;
    // The igroup check applies only when the command carries igroup names.
    if (!m_igroupNameList.empty()) {
        status = checkIgroupsNeededExist(luns);
        if (status != 0) return status;
    }
    std::list<SoftPointer*> filers;  // the LUN objects' own entries
    status = getFilerSpsFromVizizSps(this, luns, filers);
    if (status != 0) return status;
    // The filers decide whether host preparation has to be validated at all; if so, the check is
    // given the number of LUNs in the command.
    if (!ifAvoidValidateHostPrepForLuns(filers)) {
        status = validateHostPrepForLuns(static_cast<int>(luns.size()), true);
        if (status != 0) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::connect: validateHostPrepForLuns failed => %d\n", status);
            return status;
        }
    }

    // A LUN this host saw before the command keeps its mapping whatever happens later: only
    // the others are unmapped by the rollback. They are noted before mapping, so that a
    // mapping that fails part-way still takes back the LUNs it mapped.
    for (SoftPointer* sp : luns) {
        int held = 0;
        Held<Viziz> lun(Viziz::acquire(this, held, *sp));
        bool mappedBefore = false;
        ConnectRun::MappedBefore before;
        if (lun) {
            if (lun->isMappedToLocalIgroups(mappedBefore) != 0) mappedBefore = false;
            if (mappedBefore) before.igroups = igroupNames(lun.get());
            lun.reset();
        }
        // Sorts each LUN into one of two lists. If LUN A is already mapped here through igroup g1
        // and LUN B is not mapped, mappedBefore gets A with the list g1 and mappedHere gets B.
        // After a failure B is unmapped as a whole, while A loses only igroups other than g1.
        if (!mappedBefore) {
            run.mappedHere.push_back(new SoftPointer(*sp));
        } else {
            before.lun.reset(new SoftPointer(*sp));
            run.mappedBefore.push_back(std::move(before));
        }
    }

    printOutput(Operation::m_isVirtual ? "\n\texporting new lun(s) to Guest OS ... "
                                       : "\n\tmapping lun(s) ... ");
    status = mapLunsAndCreateIgroups(luns);
    // Set before status is looked at: a mapping that fails on the third of five LUNs may already
    // have mapped two, and connectRollback uses neither mappedHere nor mappedBefore unless this
    // flag is set.
    run.lunsMapped = true;
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::connect: FileSpecOperation::mapLunsAndCreateIgroups failed "
                 "=> %d\n",
                 status);
        return status;
    }
    printOutput("done\n");
    return 0;
}

// Takes the place of connectMapLuns in a host connect. It maps nothing and leaves lunsMapped
// false, which is why the rollback keeps the existing maps. It collects the transports of the
// host's HBAs and then checks the access rights.
int StorageOperation::connectHostTransport(bool& rollback) {
    rollback = true;
    const std::list<HbaAssistant*> hbas = HbaAssistant::assistantList != nullptr
                                              ? HbaAssistant::getAssistants()
                                              : std::list<HbaAssistant*>();
    if (hbas.empty()) {
        reportError("StorageOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1935,
                    "Host connect failed : HBA Assistant not found\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    uint32_t flags = 0;
    for (HbaAssistant* hba : hbas) {
        crbl_hba_type type = CRBL_HBA_FCP;
        unsigned short ports = 0;
        std::string errorText;
        const int status = getHbaType(hba, type, ports, errorText);
        // One adapter that cannot be queried ends the host connect, even if another has already
        // given a transport.
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1936,
                        "Cannot obtain provider information: %s\n", errorText.c_str());
            return status;
        }
        // The bits add up over the adapters: one FCP and one iSCSI adapter set both flags. An
        // adapter of another type adds nothing, so a host with only such adapters ends with flags
        // 0 and gets the error below.
        if (type == CRBL_HBA_FCP) flags |= CRBL_FCP_FLAG;
        if (type == CRBL_HBA_ISCSI) flags |= CRBL_ISCSI_FLAG;
    }
    if (flags == 0) {
        reportError("StorageOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1937,
                    "Couldn't determine the transport protocol for lun discovery.\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    // Added with OR, so transports noted earlier in the operation stay set.
    transportsUsed |= flags;
    // A host connect asks for the configuration right where connectMapLuns asks for the storage
    // right, on the same LUNs and with the same resource type.
    return checkRbacForSoftPointers("KV.Config.Write", kLunResource, m_vizizSoftPointerList);
}

// Both kinds of connect meet here. It rescans for the LUNs and then turns them into meta devices,
// kept in run.metaDevices for connectPrintDevices to walk. The order matters, because the lookup
// depends on the devices the rescan brings up for newly mapped LUNs.
int StorageOperation::connectDiscoverLuns(ConnectRun& run, bool& rollback) {
    rollback = true;
    printOutput("\tdiscovering lun(s) ... ");
    // The bus lock is used only with parallel operations enabled. It covers the rescan alone; the
    // device lookup after it runs without the lock.
    const bool locking = g_enableParallelOps == 1;
    if (locking) {
        const int rc = acquireLock(busLock);
        if (rc != 0) {
            rollback = false;
            return rc;
        }
    }
    int status = discoverNewLuns(m_vizizSoftPointerList, false);
    if (locking) {
        // Released before the rescan's status is looked at, so a failed rescan does not leave the
        // bus locked. A release error is returned in place of the rescan's own status.
        const int rc = releaseLock(busLock);
        if (rc != 0) {
            rollback = false;
            return rc;
        }
    }
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::connect: Rescan of luns failedduring %s, ret code %d\n",
                 run.hostConnect ? "" : "storage connect", status);
        return status;
    }
    status = run.metaDevices.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::makeMetaDeviceSoftPtrList(this, m_vizizSoftPointerList, out);
    });
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::connect: MetaDevice::makeMetaDeviceSoftPtrList failed => %d\n",
                 status);
        reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1533,
                    "Error probing new devices\n");
        return status;
    }
    printOutput("done\n");
    return 0;
}

// Prints each LUN with its device files. A failed lookup, kept in found, is not returned at once:
// the walk goes on to tell the LUNs that have devices from those that have none, and a single
// report then names the second group.
int StorageOperation::connectPrintDevices(ConnectRun& run) {
    const int found = run.physDevices.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::getPhysicalDeviceSoftPtrList(this, run.metaDevices, out);
    });
    std::string missing;
    for (SoftPointer* sp : run.metaDevices) {
        int status = 0;
        Held<MetaDevice> device(MetaDevice::acquire(this, status, *sp));
        if (!device) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::connect MetaDevice::acquire failed => %d\n", status);
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        std::list<std::string> names;
        status = pathNames(this, device.get(), names);
        // Both texts are taken while the device is still held, since the reset below lets it go.
        const std::string head = "\n\tLUN " + device->getLunLongName() + " connected\n";
        const std::string objectName = device->getObjectName();
        device.reset();
        if (status != 0) return status;
        if (found == 0) {
            printOutput(head);
            printOutput("\t\t- device filename(s): ");
            // The flag puts a comma before every name but the first: sda and sdb print as "sda,
            // sdb", and a single path prints without a comma.
            bool first = true;
            for (const std::string& name : names) {
                if (!first) printOutput(", ");
                printOutput(name);
                first = false;
            }
        } else if (!names.empty()) {
            // After a failed lookup a LUN is printed as connected only if it has at least one
            // path, and its text is put together first and printed in one call. A LUN without
            // paths goes into missing instead.
            std::string piece = head + "\t\t- device filename(s): ";
            bool first = true;
            for (const std::string& name : names) {
                if (!first) piece += ", ";
                piece += name;
                first = false;
            }
            printOutput(piece);
        } else {
            missing += "\n\t" + objectName;
        }
    }
    if (found == 0) {
        printOutput("\n");
        return 0;
    }
    ST_TRACE(CRBL_COMMANDERROR_LEVEL,
             "FileSpecOperation::connect: MetaDevice::getPhysicalDeviceSoftPtrList failed => %d\n",
             found);
    // The one report that names exactly the LUNs without devices replaces what the lookup
    // said about each of them.
    clearErrorReports();
    printOutput("\n");
    // For a host connect the inserted words make the sentence read "may not exist, may be
    // offline". missing holds one indented object name per line.
    reportError("StorageOperation", "???", found, CRBL_ADMINERROR_LEVEL, 1638,
                "Unable to identify device nodes corresponding to the following LUN(s).\nThe "
                "LUN(s) on the storage system may %s be offline or unmapped or may not be "
                "completely initialized on the host:%s",
                getCmdType() == HOST_CONNECT ? "not exist, may" : "", (missing + "\n").c_str());
    // One LUN without device nodes is enough to fail the connect, and since discovery left the
    // rollback flag set, connect then takes back its changes.
    return found;
}

// Brings up the entity that prepareStorageConnectFileSystem registered: it links the entity to the
// discovered devices, tests a persistent mount where there is no volume manager, and activates it.
// It relies on connect having put exactly one spec into run.fileSpecs.
int StorageOperation::connectFileSystem(ConnectRun& run) {
    assert(run.fileSpecs.size() == 1);
    const SoftPointer& specSp = *run.fileSpecs.front();
    int status = 0;
    Held<FileSpec> spec(FileSpec::acquire(this, status, specSp));
    if (!spec) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // Earlier reports are set aside so that they can be told from the probe's own. If the probe
    // fails, the saved ones are discarded and the probe's stay to explain the failure; if it
    // succeeds, the saved ones come back.
    ErrorReportList saved;
    saveErrorReportList(saved);
    status = spec->probeAllAndLinkMdsPds(m_vizizSoftPointerList);
    assert(status != CRBL_ERROR_NOT_SUPPORTED);
    if (status != 0) {
        ErrorReport::cleanErrorReportList(saved, "StorageOperation::connect");
        return status;
    }
    // The probe's own reports are dropped.
    clearErrorReports();
    restoreErrorReportList(saved);
    spec.reset();

    const command_info* info = getCmdInfo();
    // With nolvm the spec is the file system itself, which is why specSp can be acquired as a
    // FileSystem here; with a volume manager it names the disk group. The test comes before
    // activation, so a refusal leaves nothing mounted.
    if (info != nullptr && info->nolvm != 0 && info->nopersist == 0) {
        Held<FileSystem> fs(FileSystem::acquire(this, status, specSp));
        if (!fs) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        status = fs->fsOkForPersistentMount(this);
        fs.reset();
        if (status != 0) return status;
    }
    status = FileSpec::activateFilespecs(run.fileSpecs, this);
    if (status != 0) return status;

    SoftPointer* fsSp = nullptr;
    status = FileSystem::makeCname(this, m_fs_name, fsSp);
    // Takes ownership before status is tested, so the soft pointer is freed on the error path too.
    HeldSoftPointer fsSpHeld(fsSp);
    if (status != 0) return status;
    // The mounted file system stays an object of the operation until it ends.
    FileSystem* mounted = FileSystem::acquire(this, status, *fsSp);
    if (mounted == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    return 0;
}

// Works in two halves. The clean-up deals with the host entity and the LUNs in mappedHere; the
// loop after it strips the added igroups from LUNs that were mapped before. Being void, it cannot
// replace the error that started it, so connect still returns that one.
void StorageOperation::connectRollback(ConnectRun& run) {
    static const std::list<SoftPointer*> kNone;
    // mappedHere is filled before mapping starts, so it counts only once lunsMapped is set. A host
    // connect never sets the flag and hands no LUN to the clean-up.
    const std::list<SoftPointer*>& luns = run.lunsMapped ? run.mappedHere : kNone;
    if (!run.fileSpecs.empty()) {
        // Links the host entity to its devices so that what exists of it can be removed.
        std::list<SoftPointer*> devices;
        translateToMetaDevices(run.fileSpecs, devices);
        // translateToMetaDevices is called for the links it makes; the device list it returns is
        // not needed.
        SoftPointer::clearList(devices);
        // Must come before the clean-up, which goes by this mark when it decides who removes the
        // LUNs.
        for (const SoftPointer* sp : run.fileSpecs) markFileSystemAsTheHostHasIt(this, *sp);
    }
    if (!luns.empty() || !run.fileSpecs.empty())
        cleanupFileSpecsAndVdisks(run.fileSpecs, luns, true);
    // With g_cleanupOnFailure at 0 the igroups added to previously mapped LUNs stay mapped.
    if (!run.lunsMapped || g_cleanupOnFailure == 0) return;
    // A LUN mapped here before the command loses only the igroups the command added; the host
    // keeps seeing it through the others, so its host devices are left alone.
    for (ConnectRun::MappedBefore& before : run.mappedBefore) {
        int status = 0;
        Held<Viziz> lun(Viziz::acquire(this, status, *before.lun));
        // A LUN that cannot be acquired is passed over, so the remaining ones are still undone.
        if (!lun) continue;
        std::list<SoftPointer*> igroups;  // copies, owned
        lun->getIgroupSoftPtrs(igroups);
        // Copied because the pointer belongs to the LUN object, which is released just below while
        // the loop still needs the filer. If the LUN has no filer, a Filer pointer with empty
        // names is used.
        const SoftPointer filerSp = lun->getFilerSoftPtr() != nullptr
                                        ? *lun->getFilerSoftPtr()
                                        : SoftPointer("Filer", "", "");
        lun.reset();
        for (SoftPointer* igroupSp : igroups) {
            std::string system, name;
            if (ParseNames::parseFilerName(igroupSp->getName(), system, name) != 0) continue;
            // With before.igroups holding g1 and the LUN now in g1 and g2, g1 is skipped here and
            // only g2 goes on to be unmapped.
            if (std::find(before.igroups.begin(), before.igroups.end(), name) !=
                before.igroups.end())
                continue;
            Held<Igroup> igroup(Igroup::acquire(this, status, *igroupSp));
            if (!igroup) continue;
            status = igroup->unmapViziz(*before.lun);
            // The igroup is let go before the filer may destroy it below.
            igroup.reset();
            if (status != 0) {
                ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "StorageOperation::connect: unmapping %s from igroup %s failed => %d\n",
                         before.lun->getName().c_str(), name.c_str(), status);
                continue;
            }
            int index = 0;
            // An empty result means the name does not have the form of a generated igroup name;
            // such an igroup loses the LUN but is itself kept.
            if (TypedNameGenerator::parseName(name, "Igroup", index).empty()) continue;
            // An igroup the product made goes once it holds no LUN.
            Held<Filer> filer(Filer::acquire(this, status, filerSp));
            // The result is not looked at, so an igroup that could not be destroyed does not stop
            // the loop.
            if (filer) filer->destroyIgroup(*igroupSp);
        }
        SoftPointer::clearList(igroups);
    }
}
