// How a disk group learns what lies below and above it: translation down from the volume
// manager's member disks to the multipath devices, their device paths and the LUN devices,
// then up to the host volumes; the device lists it keeps, the probe that rebuilds them from a
// set of LUNs, and the link queries answered from them.
#include <new>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/DiskGroupInternal.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"

using namespace dgcodes;

// Builds the group's picture of its surroundings once and keeps it. The path down runs from member
// disks through the multipath assistant to device paths, each held as a PhysicalDevice soft
// pointer; the path up runs to the host volumes. LUN devices aren't part of that: linkMetaDevices
// derives them from the physical devices, or probeAllAndLinkMdsPds rebuilds both lists from given
// LUNs. The link queries call translate() first, and m_translated makes repeated calls cheap until
// clean() resets it. The three lists own their entries, so what the queries hand out from them is
// borrowed and doesn't outlive the next clean().
int DiskGroup::translate() {
    if (!exists()) {
        DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::translate: dg %s doesn't exist\n",
                 getObjectName());
        return CRBL_ERROR_NOT_FOUND;
    }
    if (m_translated) return 0;
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::translate: %s\n", getObjectName());
    Operation* op = operation();
    // Starts from empty lists, so entries from an earlier attempt don't mix with the new ones.
    // This also drops LUN devices and m_dgConfigInfo, which translation doesn't refill.
    clean();
    if (m_vmAssistant == nullptr) return op ? op->checkVmAssistant(nullptr) : kNotFound;

    StringList mplus;
    std::string errorText;
    int status = m_vmAssistant->getDiskGroupDisks(m_dgName, mplus, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL, "DiskGroup::translate: %s error from VM: %ld: %s\n",
                 getObjectName(), static_cast<long>(status), errorText.c_str());
        int number = 1060;
        // A disabled group is the one failure that changes m_state, and it gets its own report
        // number, 2006 in place of 1060. The status itself is returned as it came.
        if (status == CRBL_ERROR_DG_DISABLED) {
            m_state = STATE_DISABLED;
            number = 2006;
        }
        if (op)
            op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, number,
                            "Failed to get information about Diskgroup %s: Volume Manager %s "
                            "returned %s",
                            getObjectName(), m_vmType.c_str(), errorText.c_str());
        return status;
    }
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::translate: %s getDiskGroupDisks: %d MPLU devices\n",
             getObjectName(), static_cast<int>(mplus.size()));

    MpAssistant* mp = nullptr;
    status = op->getMpAssistant(m_vmType, mp);
    if (status != 0) return status;
    CRBL_ASSERT(mp != NULL);
    if (mp == nullptr) return kNotFound;

    // Paths are gathered for all member disks before the first soft pointer is made. With two
    // disks of two paths each, the loop below sees four entries in one flat list.
    StringList paths;
    for (const std::string& device : mplus) {
        bool partition = false;
        status = mp->isPartitionDevice(device, partition, errorText);
        if (status != 0) {
            DG_TRACE(CRBL_ADMINERROR_LEVEL, "DiskGroup::translate: %s error from MP: %ld: %s\n",
                     getObjectName(), static_cast<long>(status), errorText.c_str());
            op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1657,
                            "Failed to get information about device %s: MultiPathManager %s "
                            "returned %s\nIf multipathing is use, possible multipathing "
                            "configuration error.\n Please verify configuration and retry.",
                            device.c_str(), mp->getName().c_str(), errorText.c_str());
            clean();
            return status;
        }
        // One partitioned member refuses the whole group, even if the other disks are whole. The
        // multipath call succeeded here, so there is no status to pass on and the code is set by
        // hand.
        if (partition) {
            DG_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DiskGroup::translate: %s error from MP: %ld:  %s is a partitioned device\n",
                     getObjectName(), 1L, device.c_str());
            op->reportError(getObjectName(), getClassName(), CRBL_ERROR_NOT_SUPPORTED,
                            CRBL_ADMINERROR_LEVEL, 1658,
                            "%s is a partitioned device; partitioned devices are not currently "
                            "supported.\n",
                            device.c_str());
            clean();
            return CRBL_ERROR_NOT_SUPPORTED;
        }
        StringList devices;
        status = mp->getAssociatedDevices(device, devices, errorText);
        if (status != 0) {
            DG_TRACE(CRBL_ADMINERROR_LEVEL, "DiskGroup::translate: %s error from MP: %ld: %s\n",
                     getObjectName(), static_cast<long>(status), errorText.c_str());
            op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1061,
                            "Failed to get information about device %s: MultiPathManager %s "
                            "returned %s",
                            device.c_str(), mp->getName().c_str(), errorText.c_str());
            clean();
            return status;
        }
        DG_TRACE(CRBL_VERBOSE_LEVEL,
                 "DiskGroup::translate: %s getAssociatedDevices(%s) -> %d "
                 "devices\n",
                 getObjectName(), device.c_str(), static_cast<int>(devices.size()));
        paths.insert(paths.end(), devices.begin(), devices.end());
    }

    int added = 0;
    // From here on the member list grows, so each error path calls clean() and a failed
    // translation leaves no partial list that looks complete.
    for (const std::string& path : paths) {
        SoftPointer* pd = nullptr;
        status = PhysicalDevice::makeCname(op, path, pd);
        HeldSoftPointer pdHeld(pd);
        if (status != 0 || pd == nullptr) {
            // A makeCname that succeeds but yields no pointer is treated as running out of memory,
            // so that the method can't return 0 at this point.
            if (status == 0) status = kNoMemory;
            DG_TRACE(CRBL_VERBOSE_LEVEL,
                     "DiskGroup::translate: %s failed to PhysicalDevice::makeCname %s\n",
                     getObjectName(), path.c_str());
            op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1948,
                            "Failed to obtain Cname about device %s: makeCname returned %s",
                            path.c_str(), "");
            clean();
            return status;
        }
        // addPhysicalDevice takes ownership only when it returns 0. For paths p1, p2, p1 the third
        // call finds p1 on the list, pdHeld keeps the duplicate and disposes of it, and added ends
        // at 2.
        if (addPhysicalDevice(pd) == 0) {
            pdHeld.take();  // the group's now
            ++added;
        }
    }

    status = getDgIdFromVm(m_vmAssistant, m_dgName, m_dgId);
    // The id is optional. A volume manager without ids passes silently, any other failure is
    // reported, and in both cases the translation carries on with the devices it found.
    if (status != 0 && !isNotSupported(status)) {
        DG_TRACE(CRBL_WARNING_LEVEL, "DiskGroup::translate: %s failed to get dgid, error: %d\n",
                 getObjectName(), status);
        op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1949,
                        "Failed to get DiskGroup Id for %s: getDgId returned %s", m_dgName.c_str(),
                        "");
    }
    // Set as soon as the device side is complete and before going up. From now on translate()
    // returns 0 at once until clean() clears the flag.
    m_translated = true;
    DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::translate: %s has %d PhysicalDevices (%d)\n",
             getObjectName(), static_cast<int>(m_physDevSoftPtrList.size()), added);
    return translate_up();
}

// Makes a soft pointer for each host volume name the volume manager gives, lists it and lets the
// volume translate itself further up. It adds to m_hvolSoftPtrList without emptying it;
// translate() has done that through clean() beforehand.
int DiskGroup::translate_up() {
    Operation* op = operation();
    if (m_vmAssistant == nullptr) return op ? op->checkVmAssistant(nullptr) : kNotFound;
    StringList names;
    std::string errorText;
    int status = m_vmAssistant->getHostVolNames(m_dgName, names, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::translate_up: %s get host volumes failed %d %s\n",
                 getObjectName(), status, errorText.c_str());
        return status;
    }
    DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::translate_up: set VM=%s\n",
             m_vmAssistant->getName().c_str());
    // StorageInterface is a single shared instance, so the type set here stays in force beyond
    // this group.
    StorageInterface::Instance().SetVMType(m_vmAssistant->getName());
    for (const std::string& hvName : names) {
        SoftPointer* made = nullptr;
        status = HostVolume::makeCname(op, m_vmType, m_dgName, hvName, made);
        HeldSoftPointer hvSp(made);
        if (status != 0) return status;
        if (!hvSp) return noMemory(op);
        Held<HostVolume> hv(HostVolume::acquire(op, status, *hvSp));
        // A volume that can't be acquired is left out of the list, and the others are still
        // processed.
        if (!hv) continue;
        // Only a volume that isn't listed yet passes to the list. For a repeated name hvSp keeps
        // its pointer and drops it at the end of the round, while hv is used either way.
        if (!SoftPointer::find(m_hvolSoftPtrList, hvSp.get()))
            m_hvolSoftPtrList.push_back(hvSp.take());
        hv->setExists(true);
        status = hv->translate_up();
    }
    DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::translate_up: %s has %d host volumes\n", getObjectName(),
             static_cast<int>(m_hvolSoftPtrList.size()));
    return status;
}

// ---- device lists ----------------------------------------------------------------------

namespace {
// The single place where a device enters one of the lists, and the owner of the ownership rule: on
// 0 the list has sp, on CRBL_ERROR_EALREADY the caller still has it and must dispose of it. find
// decides what counts as the same device.
int addTo(SoftPointerList& list, SoftPointer* sp, const char* owner, const char* what) {
    if (SoftPointer::find(list, sp)) {
        DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::%s: %s ALREADY added %s\n", what, owner,
                 sp->getName().c_str());
        return CRBL_ERROR_EALREADY;
    }
    list.push_back(sp);
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::%s: %s added %s\n", what, owner,
             sp->getName().c_str());
    return 0;
}

template <class Add>
int addCopies(const std::list<SoftPointer*>& list, Add add) {
    // Already listed entries don't stop the loop; they are remembered and show in the result.
    // Adding A, B to a list that holds A puts B on it and returns CRBL_ERROR_EALREADY, so callers
    // must not read that code as nothing added.
    bool already = false;
    for (SoftPointer* sp : list) {
        CRBL_ASSERT(NULL != sp);
        if (sp == nullptr) continue;
        SoftPointer* copy = new (std::nothrow) SoftPointer(*sp);
        if (copy == nullptr) return dgcodes::kNoMemory;
        // Held from the start, so the copy is freed when add refuses it. The caller's own entries
        // are never handed over, and it stays responsible for them.
        HeldSoftPointer held(copy);
        int status = add(copy);
        if (status == 0) held.take();  // the list has it now
        if (status == CRBL_ERROR_EALREADY)
            already = true;
        else if (status != 0)
            return status;
    }
    return already ? CRBL_ERROR_EALREADY : 0;
}

int removeFrom(SoftPointerList& list, SoftPointer* sp, const char* owner, const char* what) {
    // takeEntry moves the matching entry out of the list into removed, which frees it at the end
    // of the function. If sp is that very entry it is dangling once this returns.
    HeldSoftPointer removed = list.takeEntry(sp);
    if (!removed) {
        DG_TRACE(CRBL_COMMANDERROR_LEVEL, "DiskGroup::%s: %s NOT_FOUND %s\n", what, owner,
                 sp ? sp->getName().c_str() : "");
        return CRBL_ERROR_NOT_FOUND;
    }
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::%s: %s removed %s\n", what, owner,
             removed->getName().c_str());
    // The entry the list owned goes (the caller may have handed in a copy naming it).
    return 0;
}
}  // namespace

// Takes ownership of metaDevSp only when it returns 0.
int DiskGroup::addMetaDevice(SoftPointer* metaDevSp) {
    return addTo(m_metaDevSoftPtrList, metaDevSp, getObjectName(), "addMetaDevice");
}

int DiskGroup::addPhysicalDevice(SoftPointer* physDevSp) {
    return addTo(m_physDevSoftPtrList, physDevSp, getObjectName(), "addPhysicalDevice");
}

int DiskGroup::addMetaDevices(const std::list<SoftPointer*>& list) {
    int status = addCopies(list, [this](SoftPointer* sp) { return addMetaDevice(sp); });
    // addCopies is a free function without an operation to report to, so its out-of-memory code is
    // turned into a report here. Entries added before the failure stay on the list.
    return status == kNoMemory ? noMemory(getOwnerOperation()) : status;
}

int DiskGroup::addPhysicalDevices(const std::list<SoftPointer*>& list) {
    int status = addCopies(list, [this](SoftPointer* sp) { return addPhysicalDevice(sp); });
    return status == kNoMemory ? noMemory(getOwnerOperation()) : status;
}

int DiskGroup::removeMetaDevice(SoftPointer* metaDevSp) {
    return removeFrom(m_metaDevSoftPtrList, metaDevSp, getObjectName(), "removeMetaDevice");
}

int DiskGroup::removePhysicalDevice(SoftPointer* physDevSp) {
    return removeFrom(m_physDevSoftPtrList, physDevSp, getObjectName(), "removePhysicalDevice");
}

int DiskGroup::removeMetaDevices(const std::list<SoftPointer*>& list) {
    int result = 0;
    // Walks a copy, since the caller may pass the group's own list, whose nodes vanish as the
    // entries are removed. An entry that isn't found doesn't stop the rest; the last failure is
    // returned, so 0 means that all of them were removed.
    for (SoftPointer* sp : std::list<SoftPointer*>(list)) {
        int status = removeMetaDevice(sp);
        if (status != 0) result = status;
    }
    return result;
}

int DiskGroup::removePhysicalDevices(const std::list<SoftPointer*>& list) {
    int result = 0;
    for (SoftPointer* sp : std::list<SoftPointer*>(list)) {
        int status = removePhysicalDevice(sp);
        if (status != 0) result = status;
    }
    return result;
}

// Forgets what was learned about the surroundings and frees the entries of all three lists, so
// pointers obtained from the link queries are invalid afterwards. The group's state, its id and
// whether it exists are left alone. The next translate() asks the volume manager again.
int DiskGroup::clean() {
    m_translated = false;
    m_dgConfigInfo.clear();
    // The sizes are taken before clearing, for the trace below.
    const int md = static_cast<int>(m_metaDevSoftPtrList.size());
    const int hv = static_cast<int>(m_hvolSoftPtrList.size());
    const int pd = static_cast<int>(m_physDevSoftPtrList.size());
    m_metaDevSoftPtrList.clear();
    m_physDevSoftPtrList.clear();
    m_hvolSoftPtrList.clear();
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::clean: %s removed md: %d, hostvol: %d, pd: %d\n",
             getObjectName(), md, hv, pd);
    return 0;
}

// Walks from each physical device to its LUN device, names this group as that device's parent and
// lists it once. It works on the physical devices as they stand and doesn't call translate(), so
// the caller has to have filled that list.
int DiskGroup::linkMetaDevices() {
    Operation* op = operation();
    DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::linkMetaDevices: %s -- %d physical devices\n",
             getObjectName(), static_cast<int>(m_physDevSoftPtrList.size()));
    if (m_physDevSoftPtrList.empty()) return CRBL_ERROR_DEVICE_NOT_FOUND;
    SoftPointer self(this);
    // A physical device that names no LUN device is skipped, but its error is kept as the final
    // result. With three devices of which the second names none, the LUN devices of the first and
    // third are linked and the method still returns non-zero. Failing to acquire a device, by
    // contrast, ends it at once.
    int remembered = 0;
    for (SoftPointer* pdSp : m_physDevSoftPtrList) {
        CRBL_ASSERT(NULL != pdSp);
        if (pdSp == nullptr) continue;
        int status = 0;
        bool named = false;
        HeldSoftPointer mdCopy;
        {
            // The device goes back before its LUN device is acquired.
            Held<PhysicalDevice> pd(PhysicalDevice::acquire(op, status, *pdSp));
            if (!pd) return status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
            SoftPointer* mdSp = nullptr;
            status = pd->getMetaDeviceSoftPtr(mdSp);
            // A device whose translation failed names no LUN device, whatever it kept from
            // before.
            named = status == 0 && mdSp != nullptr;
            // A copy: the device's own soft pointer goes with the device.
            if (named) mdCopy.reset(new (std::nothrow) SoftPointer(*mdSp));
        }
        if (!named) {
            remembered = status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
            continue;
        }
        // named is true here, so an empty mdCopy can only mean that the allocation failed; that is
        // why the two are kept apart.
        if (!mdCopy) return noMemory(op);
        {
            Held<MetaDevice> md(MetaDevice::acquire(op, status, *mdCopy));
            if (!md) return status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
            md->setParentFileSpecSoftPtr(&self);
        }
        // Several paths usually lead to one LUN, so the same LUN device turns up repeatedly.
        // Looking first means addMetaDevice can't refuse the pointer, which take() has already
        // released from mdCopy.
        if (!SoftPointer::find(m_metaDevSoftPtrList, mdCopy.get())) addMetaDevice(mdCopy.take());
    }
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::linkMetaDevices: %s - %d metadevices\n",
             getObjectName(), static_cast<int>(m_metaDevSoftPtrList.size()));
    return remembered;
}

// Replaces both device lists by what the given LUNs lead to, unless the LUN devices linked now are
// already the same ones. It goes from LUNs to LUN devices to physical devices, the opposite
// direction of translate() followed by linkMetaDevices(). The host volume list is left as it is.
int DiskGroup::probeAllAndLinkMdsPds(const std::list<SoftPointer*>& lunSoftPtrs) {
    Operation* op = operation();
    std::string restoreMethod;
    // The restore method matters only for SNAP_RESTORE with g_disconnectVbbsLuns set. Otherwise
    // restoreMethod keeps its initial value and doesn't prevent the shortcut below.
    if (g_disconnectVbbsLuns && op->getCmdType() == SNAP_RESTORE) {
        int status = op->getVolRestoreMethod(restoreMethod);
        if (status != 0) return status;
    }
    std::list<SoftPointer*> newMds;
    int status = MetaDevice::makeMetaDeviceSoftPtrList(op, lunSoftPtrs, newMds);
    if (status != 0) {
        DG_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DiskGroup::probeAllAndLinkMdsPds: %s failed makeMetaDeviceSoftPtrList(): %d\n",
                 getObjectName(), status);
        // newMds holds pointers owned here, so each way out from now on has to clear it, failure
        // included.
        SoftPointer::clearList(newMds);
        return status;
    }
    std::list<SoftPointer*> current;
    // This runs translate(), which empties the device lists when it does its work, so it must come
    // before the lists are rebuilt and not after. A failure is only traced, as the LUNs given are
    // enough to go on with. The entries in current belong to the group and aren't freed here.
    status = getMetaDeviceSoftPtrs(current);
    if (status != 0)
        DG_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DiskGroup::probeAllAndLinkMdsPds: %s failed getMetaDeviceSoftPtrs(): %d\n",
                 getObjectName(), status);
    // Equal lists mean there is nothing to probe, and the physical devices are kept as well. The
    // two restore cases named here skip the comparison and probe again even when the same LUN
    // devices are linked.
    if (op->getCmdType() != KVAPI_DATASET_SNAP_RESTORE && restoreMethod != "execute") {
        // listsEqual consumes its lists: hand it lists of its own over the same entries.
        std::list<SoftPointer*> a(m_metaDevSoftPtrList.begin(), m_metaDevSoftPtrList.end());
        std::list<SoftPointer*> b(newMds.begin(), newMds.end());
        if (!m_metaDevSoftPtrList.empty() && SoftPointer::listsEqual(a, b)) {
            DG_TRACE(CRBL_INFO_LEVEL,
                     "DiskGroup::probeAllAndLinkMdsPds: %s all metadevices are linked already: "
                     "%d == %d\n",
                     getObjectName(), static_cast<int>(m_metaDevSoftPtrList.size()),
                     static_cast<int>(newMds.size()));
            SoftPointer::clearList(newMds);
            return 0;
        }
    }
    m_metaDevSoftPtrList.clear();
    m_physDevSoftPtrList.clear();
    // The group gets copies, so newMds can and must be cleared right after. It has to come before
    // the physical devices are looked up, because that lookup starts from m_metaDevSoftPtrList.
    addMetaDevices(newMds);
    SoftPointer::clearList(newMds);
    DG_TRACE(CRBL_INFO_LEVEL,
             "DiskGroup::probeAllAndLinkMdsPds: About to probe all devices forDG: %s\n",
             getObjectName());
    std::list<SoftPointer*> pds;
    status = MetaDevice::getPhysicalDeviceSoftPtrList(op, m_metaDevSoftPtrList, pds);
    if (status != 0) {
        DG_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DiskGroup::probeAllAndLinkMdsPds: %s failed getPhysicalDeviceSoftPtrList(): "
                 "%d\n",
                 getObjectName(), status);
        SoftPointer::clearList(pds);
        return status;
    }
    addPhysicalDevices(pds);
    std::string names;
    // The names are collected before clearList frees the entries they are read from.
    for (SoftPointer* pd : pds) names += pd->getName() + ",";
    SoftPointer::clearList(pds);
    DG_TRACE(CRBL_INFO_LEVEL,
             "DiskGroup::probeAllAndLinkMdsPds: After Probe: DG: %s, phy-dev count: %d\n"
             "phy-devs: %s\n",
             getObjectName(), static_cast<int>(m_physDevSoftPtrList.size()), names.c_str());
    return 0;
}

// ---- link queries ----------------------------------------------------------------------

namespace {
// Appends the group's entries unless the caller's list holds the first of them already.
void appendOnce(std::list<SoftPointer*>& out, const std::list<SoftPointer*>& own) {
    if (own.empty()) return;
    // Pointers are compared, not names, and only the group's first entry is looked for. With own
    // A, B a list holding X, A is left as it is, while X, B becomes X, B, A, B. It serves callers
    // that pass the same list to a query twice.
    for (SoftPointer* sp : out)
        if (sp == own.front()) return;
    out.insert(out.end(), own.begin(), own.end());
}
}  // namespace

// Replaces the caller's list, where the queries for physical and LUN devices append to it. A group
// without host volumes is a normal answer and gives 0 with an empty list.
int DiskGroup::getHostVolumeSoftPtrs(std::list<SoftPointer*>& list) {
    int status = translate();
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::getHostVolumeSoftPtrs: %s translate failed "
                 "%d\n",
                 getObjectName(), status);
        return status;
    }
    list = m_hvolSoftPtrList.view();
    if (list.empty())
        DG_TRACE(CRBL_INFO_LEVEL,
                 "DiskGroup::getHostVolumeSoftPtrs: %s is empty - no "
                 "hostvolumes\n",
                 getObjectName());
    return 0;
}

int DiskGroup::getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list) {
    int status = translate();
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::getPhysicalDeviceSoftPtrs: %s translate "
                 "failed %d\n",
                 getObjectName(), status);
        return status;
    }
    // A group has to lie on some device, so an empty list is an error here, unlike with host
    // volumes.
    if (m_physDevSoftPtrList.empty()) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::getPhysicalDeviceSoftPtrs: %s failed to find "
                 "any PhysicalDevices\n",
                 getObjectName());
        return kNotFound;
    }
    appendOnce(list, m_physDevSoftPtrList);
    return 0;
}

// translate() doesn't fill the LUN device list, so success depends on linkMetaDevices(),
// probeAllAndLinkMdsPds() or one of the add methods having run since the last clean().
int DiskGroup::getMetaDeviceSoftPtrs(std::list<SoftPointer*>& list) {
    int status = translate();
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::getMetaDeviceSoftPtrs: %s translate failed "
                 "%d\n",
                 getObjectName(), status);
        return status;
    }
    if (m_metaDevSoftPtrList.empty()) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::getMetaDeviceSoftPtrs: %s failed to find any "
                 "metadevices\n",
                 getObjectName());
        // The owner operation may be absent, and then the trace and the returned code have to do.
        // The report carries status 0 because translate() succeeded; kNotFound is what the caller
        // sees.
        if (Operation* op = getOwnerOperation())
            op->reportError(getObjectName(), getClassName(), 0, CRBL_ADMINERROR_LEVEL, 1953,
                            "metadevice list is empty");
        return kNotFound;
    }
    appendOnce(list, m_metaDevSoftPtrList);
    return 0;
}

// Asks each host volume for its file system and appends what it finds. No check for repeats is
// made, so calling it twice with one list appends the file systems twice.
int DiskGroup::getFileSystemSoftPtrs(std::list<SoftPointer*>& list) {
    int status = translate();
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::getFileSystemSoftPtrs: %s translate failed "
                 "%d\n",
                 getObjectName(), status);
        return status;
    }
    if (m_hvolSoftPtrList.empty()) {
        DG_TRACE(CRBL_INFO_LEVEL,
                 "DiskGroup::getFileSystemSoftPtrs: %s is empty - no "
                 "hostvolumes\n",
                 getObjectName());
        return 0;
    }
    Operation* op = operation();
    for (SoftPointer* hvSp : m_hvolSoftPtrList) {
        CRBL_ASSERT(NULL != hvSp);
        if (hvSp == nullptr) continue;
        HostVolume* hv = HostVolume::acquire(op, status, *hvSp);
        // A volume on the list that can't be acquired ends the query; entries appended up to then
        // stay in the caller's list.
        if (hv == nullptr) return status != 0 ? status : kNotFound;
        SoftPointer* fs = nullptr;
        int ret = hv->getFileSystem(fs);
        // Released straight after the one call that needs it, so neither the skip below nor the
        // next round leaves a volume acquired. hvSp, not hv, supplies the name for the trace.
        HostVolume::release(hv);
        if (ret != 0 || fs == nullptr) {
            DG_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "DiskGroup::getFileSystemSoftPtrs: %s no file "
                     "system on %s (%d)\n",
                     getObjectName(), hvSp->getName().c_str(), ret);
            // A volume without a file system is passed over, and the method returns 0 even if none
            // of the volumes has one, so callers must look at the list to learn whether anything
            // was found.
            continue;
        }
        list.push_back(fs);
    }
    return 0;
}
