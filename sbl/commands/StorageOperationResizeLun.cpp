// The two ways storage resize grows a disk group: a new LUN made next to the group's LUNs and
// added to the group, or the group's last LUN grown on the storage system.
//
// Adding a LUN: the bus lock (parallel operations) covers creating, mapping and discovering
// the LUN up to its preparation for the volume manager, so that no other command rescans the
// host's buses meanwhile; the disk is added to the group after it is released. A failure past
// the LUN's creation leaves the LUN made, mapped and discovered, outside the group: the volume
// manager may have written to it already, so it is not taken away again.
#include <assert.h>

#include <list>
#include <string>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/TaggedNameGenerator.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

void deleteAll(std::list<SoftPointer*>& list) {
    SoftPointer::clearList(list);
}

// The bus lock for the span of the add-LUN steps that must not overlap another command's
// rescans; taken only under parallel operations.
class BusLock {
  public:
    // Declaring the guard takes no lock: take() has to be called and its answer checked before the
    // first step that needs the bus.
    explicit BusLock(Operation& op) : op(op) {}
    ~BusLock() {
        // Covers every early return of resizeAddLun after take(). The answer of releaseLock is
        // dropped here, since the command is already returning the error that ended it.
        if (held) op.releaseLock(Operation::busLock);
    }
    int take() {
        // Without parallel operations 0 is answered and held stays false, so the caller goes on as
        // if it had the lock, and release() and the destructor do nothing.
        if (g_enableParallelOps != 1) return 0;
        int status = op.acquireLock(Operation::busLock);
        held = status == 0;
        return status;
    }
    int release() {
        if (!held) return 0;
        // Cleared before the lock is given back, so that the destructor does not release a second
        // time even when this release answers an error.
        held = false;
        return op.releaseLock(Operation::busLock);
    }

  private:
    Operation& op;
    bool held = false;
};

}  // namespace

// Derives the new LUN's name from the group's name, so that the two can be recognised as belonging
// together. Three shapes are tried in order: a typed generated name, a tagged generated name, and
// any other name, which is then used whole as the base. The configured prefix goes in front in
// each case.
int StorageOperation::resizeNewLunName(SoftPointer* filerVolSp, std::string& name) {
    // A prefix that is not configured counts as empty; the null has to be caught here because a
    // std::string cannot be built from it.
    const char* configured = config_get_string("prefix-filer-lun");
    const std::string prefix = configured != nullptr ? configured : "";
    int index = 0, tag = 0;
    int status = 0;
    std::string typedBase = TypedNameGenerator::parseName(m_dg_name, "DiskGroup", index);
    // The tagged form is parsed only when the typed one gave no base, so at most one of the two
    // bases is filled and the branches below exclude each other.
    std::string taggedBase =
        typedBase.empty() ? TaggedNameGenerator::parseName(m_dg_name, "DiskGroup", index, tag)
                          : std::string();
    if (!typedBase.empty()) {
        // A generated disk-group name: the LUN continues from its base.
        TypedNameGenerator generator("Viziz", prefix + typedBase, -1);
        status = generateLunName(filerVolSp, generator, name);
    } else if (!taggedBase.empty()) {
        // Two steps: the base first becomes a typed name, then that name is the base of the tagged
        // one, with the group's own tag carried over. The prefix is added in the second step only,
        // or it would appear twice.
        TypedNameGenerator typed("Viziz", taggedBase, -1);
        std::string typedName;
        int made = typed.generateName(typedName);
        assert(made == 0);
        if (made != 0) return made;
        TaggedNameGenerator generator("Viziz", prefix + typedName, tag, -1);
        status = generateLunName(filerVolSp, generator, name);
    } else {
        TypedNameGenerator generator("Viziz", prefix + m_dg_name, -1);
        status = generateLunName(filerVolSp, generator, name);
    }
    if (status != 0)
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::resize: generateLunName(%s) ==> %d",
                 m_dg_name.c_str(), status);
    return status;
}

// Grows the group by a new LUN. It relies on m_dg_name, m_delta and m_vmAssistant as initResize
// left them. The checks that can refuse the command without a trace on the storage system
// (igroups, name, size, host preparation) come before the LUN is created. Neither dg nor volume is
// released here; both stay the caller's.
int StorageOperation::resizeAddLun(DiskGroup* dg, FilerVolume* volume,
                                   const std::string& volumePath) {
    SoftPointer* filerSp = volume->getFilerSoftPtr();
    if (filerSp == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    if (!m_igroupNameList.empty()) {
        const std::list<std::string> igroups = m_igroupNameList;
        status = checkIgroupList(*filerSp, igroups);
        if (status != 0) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::resize: checkIgroupList() => %d",
                     status);
            return status;
        }
    }
    SoftPointer volumeSp(volume);
    std::string lunName;
    status = resizeNewLunName(&volumeSp, lunName);
    if (status != 0) return status;

    unsigned long long lunSize = 0;
    // m_delta is growth of the group, not a LUN size, so the volume manager converts it. The flag
    // is true for a new LUN; resizeLunResize passes false and gets the growth of an existing one.
    status = m_vmAssistant->lunIncrementForDgResize(m_dg_name, m_delta, true, lunSize);
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_FATALERROR_LEVEL, 1579,
                    "Volume manager error converting dg size increment (%llu) to lun size",
                    static_cast<unsigned long long>(m_delta));
        return status;
    }
    ST_TRACE(CRBL_INFO_LEVEL,
             "StorageOperation:::resize VmAssistant::lunIncrementForDgResize(%s, %llu, true, "
             "==> %llu)",
             m_dg_name.c_str(), static_cast<unsigned long long>(m_delta), lunSize);

    // The path and the generated name are joined with a slash: "/vol/v1" and "lun7" give
    // "/vol/v1/lun7". The list has one entry because one resize makes one LUN.
    const std::list<std::string> lunNames = {volumePath + "/" + lunName};
    {
        std::list<SoftPointer*> filers = {filerSp};
        if (!ifAvoidValidateHostPrepForLuns(filers)) {
            status = validateHostPrepForLuns(1, true);
            if (status != 0) {
                ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "StorageOperation::resize: validateHostPrepForLuns failed => %d\n",
                         status);
                return status;
            }
        }
    }

    // Declared before newDevices, so on an early return the soft pointers are deleted first and
    // the lock is given back last.
    BusLock busLock(*this);
    status = busLock.take();
    if (status != 0) return status;
    status = createMapAndDiscoverLuns(true, lunNames, lunSize, m_vizizSoftPointerList);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::resize: createMapAndDiscoverLuns() ==> %d", status);
        return status;
    }
    if (getDeviceType() == 1) {
        status = connectDisconnectLunsToSlaveNodes(m_vizizSoftPointerList, true);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::resize: connectDisconnectLunsToSlaveNodes ==> %d\n",
                     status);
            return status;
        }
        // A failing rescan is only traced. The device lookups that follow decide whether the LUN
        // can be used, and they do end the command.
        int rescan = mpRescan();
        if (rescan != 0)
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::resize MP Rescan failedret code %d\n", rescan);
    }
    std::list<SoftPointer*> newDevices;
    // Deletes the soft pointers on every way out from here on, the early returns and the addDisk
    // loop included. It holds a reference, so it must be declared after the list.
    struct DeleteOnExit {
        std::list<SoftPointer*>& list;
        ~DeleteOnExit() { deleteAll(list); }
    } dropDevices{newDevices};
    status = MetaDevice::makeMetaDeviceSoftPtrList(this, m_vizizSoftPointerList, newDevices);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::resize: MetaDevice::makeMetaDeviceSoftPtrList failed => %d\n",
                 status);
        return status;
    }
    {
        // Only proves that the new devices have their paths.
        std::list<SoftPointer*> paths;
        status = MetaDevice::getPhysicalDeviceSoftPtrList(this, newDevices, paths);
        deleteAll(paths);
        if (status != 0) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::resize: MetaDevice::getPhysicalDeviceSoftPtrList failed "
                     "=> %d\n",
                     status);
            return status;
        }
    }

    printOutput("\tinitializing LUN(s) and adding to disk group " + m_dg_name + "...");
    std::string format, errorText;
    // vmInitLuns needs the format of the existing group, so it is asked for first. On failure the
    // bus lock is still held and the guard's destructor gives it back.
    status = m_vmAssistant->getDiskGroupFormat(m_dg_name, format, errorText);
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1569,
                    "Volume manager error returning disk group format: %s", errorText.c_str());
        printOutput("*failed*\n");
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::resize: VmAssistant::getDiskGroupFormat(%s) ==> %d\n",
                 m_dg_name.c_str(), status);
        return status;
    }
    errorText.clear();
    status = vmInitLuns(format, errorText);
    // Released before status is looked at, so the lock is gone on both paths and is not held
    // during addDisk. The answer has its own variable: a vmInitLuns failure is reported first, and
    // a release failure counts only when the preparation went well.
    int released = busLock.release();
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1568,
                    "Kelvane was unable to initialze LUNs through Volume Manager: %s",
                    errorText.c_str());
        printOutput("*failed*\n");
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::resize: StorageOperation::vmInitLuns(%s) ==> %d",
                 format.c_str(), status);
        return status;
    }
    if (released != 0) return released;

    // Stops at the first disk that is refused; disks added before it stay in the group.
    for (const SoftPointer* md : newDevices) {
        status = dg->addDisk(*md);
        if (status != 0) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::resize: DiskGroup(%s)::addDisk(%s) ==> %d",
                     m_dg_name.c_str(), md->getName().c_str(), status);
            printOutput("*failed*\n");
            return status;
        }
    }
    printOutput("done\n");
    return 0;
}

// Grows the group through its last LUN in two stages: the storage system enlarges the LUN, then
// the group is told of the new size. The order cannot be turned round, because the group adapts to
// the size the LUN really got.
int StorageOperation::resizeLunResize(DiskGroup* dg, const std::list<SoftPointer*>& metaDevices) {
    assert(!metaDevices.empty());
    if (metaDevices.empty()) return CRBL_ERROR_NOT_FOUND;
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation:::resizeLunResize \n");

    // Only the last LUN of the group grows; the others keep their size.
    const SoftPointer& mdSp = *metaDevices.back();
    int status = 0;
    Held<MetaDevice> md(MetaDevice::acquire(this, status, mdSp));
    if (!md || status != 0) {
        ST_TRACE(CRBL_VERBOSE_LEVEL,
                 "StorageOperation:::resizeLunResize MetaDevice::acquire(%s) ==> %d\n",
                 mdSp.getName().c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    SoftPointer* borrowed = md->getVizizSoftPtr();
    assert(borrowed != nullptr);
    if (borrowed == nullptr) return CRBL_ERROR_NOT_FOUND;
    // Copied because the borrowed pointer belongs to the meta device, which is released a few
    // lines below while lunSp is still needed.
    const SoftPointer lunSp(*borrowed);
    // The result is kept in status across the release and tested after it, so a refused caller
    // does not leave the meta device held.
    status = checkRbacForSoftPointer("KV.Storage.Write", 5, lunSp);
    // Given back here, before the LUN is acquired, and what the release answers is traced.
    int released = MetaDevice::release(md.take());
    if (released != 0)
        ST_TRACE(CRBL_VERBOSE_LEVEL,
                 "StorageOperation:::resizeLunResize MetaDevice::release ==> %d\n", released);
    if (status != 0) return status;
    Held<Viziz> lun(Viziz::acquire(this, status, lunSp));
    if (!lun || status != 0) {
        ST_TRACE(CRBL_VERBOSE_LEVEL,
                 "StorageOperation:::resizeLunResize Viziz::acquire(%s) ==> %d\n",
                 lunSp.getName().c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }

    unsigned long long growth = 0;
    status = m_vmAssistant->lunIncrementForDgResize(dg->getDgName(), m_delta, false, growth);
    if (status != 0) {
        // The volume manager's own code goes into the message, while the command answers the
        // general volume manager error.
        reportError("StorageOperation", "???", CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_FATALERROR_LEVEL,
                    1575, "lunIncrementForDgResize failed with code %d", status);
        ST_TRACE(CRBL_FATALERROR_LEVEL,
                 "StorageOperation:::resizeLunResize lunIncrementForDgResize ==> %d\n", status);
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    const uint64_t present = lun->getSize();
    assert(growth != 0 && present != 0);
    // The storage system is given the full new size, not the growth: 1000 present and 200 growth
    // ask for 1200.
    const uint64_t newSize = present + growth;
    // Asked before the LUN is touched, so a refusal here leaves both the LUN and the group as they
    // were.
    status = dg->checkDiskTypeAndLunSize(mdSp, newSize);
    if (status != 0) return status;

    printOutput(std::string("\tresizing LUN ") + lun->getObjectName() + "...");
    uint64_t actual = 0;
    status = lun->resize(newSize, actual);
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation:::resizeLunResize Viziz::resize ==> %d\n",
                 status);
        return status;
    }
    ST_TRACE(
        CRBL_INFO_LEVEL, "StorageOperation:::resizeLunResize Viziz::resize(%llu + %llu, ==> %llu)",
        static_cast<unsigned long long>(present), growth, static_cast<unsigned long long>(actual));
    printOutput("done\n");

    printOutput("\tadapting disk group " + m_dg_name + " to lun resize ...");
    // Passes on the size that the resize answered, not the one asked for, as the two can differ.
    // If this step fails the LUN stays grown; nothing here takes it back.
    status = dg->diskResized(mdSp, static_cast<long long>(actual));
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_VERBOSE_LEVEL,
                 "StorageOperation:::resizeLunResize DiskGroup::diskResized ==> %d\n", status);
        return status;
    }
    printOutput("done\n");
    ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation:::resizeLunResize returning with result %d",
             status);
    return status;
}
