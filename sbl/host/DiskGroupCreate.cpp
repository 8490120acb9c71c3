// Creating and deleting disk groups on LUN devices, growing them, and creating and deleting
// host volumes in them. Every check is made before the volume manager is changed, each failed
// check making one report; a failure after the change undoes it (the new group or host volume
// is deleted again, whatever that deletion answers).
#include <memory>
#include <new>

#include "assistant/i86pc/VmAssistant.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/DiskGroupInternal.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"

using namespace dgcodes;

namespace {

// Equals 1024 * 1024 * 1024 * 1024, which needs 41 bits and so must stay in a 64-bit type.
// checkDiskTypeAndLunSize() hands it to the volume manager as the limit and makes no comparison of
// its own.
constexpr unsigned long long kMaxLunSize = 1099511627776ULL;  // 2^40 bytes
// Goes to createHostVol in the place of a size, because createHostVolume() takes none from its
// caller. It is negative so that it cannot be mistaken for a real size, which is why the type is
// signed.
constexpr long long kNoVolumeSize = -1;

// The parent host entity's class and name for a report: a disk group by its short name, a file
// system by its object name. Empty when the parent cannot be reached.
void parentName(Operation* op, const SoftPointer& parent, std::string& className,
                std::string& name) {
    // These two values stand when the parent is of another class or when acquire() gives no
    // object, so the report can still name the parent from the soft pointer alone. The status of a
    // failed acquire is dropped, because the caller is already reporting a device in use.
    className = parent.getClassName();
    name = parent.getName();
    int status = 0;
    if (className == "DiskGroup") {
        if (DiskGroup* dg = DiskGroup::acquire(op, status, parent)) {
            // The name is copied into the caller's string before the release, since the object
            // must not be read once its reference has gone back.
            name = dg->m_dgName;
            DiskGroup::release(dg);
        }
    } else if (className == "FileSystem") {
        if (FileSystem* fs = FileSystem::acquire(op, status, parent)) {
            name = fs->getObjectName();
            FileSystem::release(fs);
        }
    }
}

}  // namespace

// Works in three stages: choose a volume manager and have it judge the name, check each device
// while collecting its cookie, then create the group and build the DiskGroup object and device
// links for it. The first two stages only return on failure; the third has to undo the creation as
// well. dgSoftPtr is written on success alone, and the caller then owns the pointer; after a
// failure it still holds whatever it held before.
int DiskGroup::createDiskGroup(const std::string& dgName, const std::list<SoftPointer*>& metaDevs,
                               SoftPointer*& dgSoftPtr, const std::string& vmType, bool fsOption,
                               bool dgOption, bool hvOption, Operation* operation) {
    CRBL_ASSERT(NULL != operation);
    // Refuses a null operation even if the assertion lets the call go on, because every later
    // report is made through it.
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    Operation* op = operation;
    std::string deviceNames;
    for (SoftPointer* sp : metaDevs) {
        if (!deviceNames.empty()) deviceNames += ", ";
        // The trace comes before the loop that rejects null entries, so a null has to be tolerated
        // here and counts as an empty name. Two devices d1 and d2 are traced as "d1, d2".
        deviceNames += sp != nullptr ? sp->getName() : "";
    }
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::createDiskGroup %s(%s) [%s]\n", dgName.c_str(),
             deviceNames.c_str(), vmType.c_str());
    const char* cls = "DiskGroup";

    std::list<VmAssistant*> assistants;
    // Without an assistant list the local list stays empty, so a system where none was set up ends
    // in the same "no volume manager" report as one whose list has no entries.
    if (VmAssistant::assistantList != nullptr) assistants = VmAssistant::getAssistants();
    VmAssistant* vm = nullptr;
    if (assistants.empty()) {
        op->reportError(dgName, cls, CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1294,
                        "Error creating disk/volume group %s: No volume manager found on this "
                        "system",
                        dgName.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    if (vmType.empty()) {
        // With no type given, the choice must be unambiguous. One assistant is taken as it is;
        // with two, the call fails and the caller has to name a type, since picking the first
        // could put the group under the wrong manager.
        if (assistants.size() > 1) {
            op->reportError(dgName, cls, CRBL_ERROR_FOUND_TOO_MANY, CRBL_COMMANDERROR_LEVEL, 1296,
                            "Error creating disk/volume group %s: Too many Volume Managers found.",
                            dgName.c_str());
            return CRBL_ERROR_FOUND_TOO_MANY;
        }
        vm = assistants.front();
    } else {
        vm = VmAssistant::getAssistant(vmType);
        if (vm == nullptr) {
            op->reportError(dgName, cls, CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1295,
                            "Error creating disk/volume group %s: Volume manager type %s not "
                            "found",
                            dgName.c_str(), vmType.c_str());
            return CRBL_ERROR_NOT_FOUND;
        }
    }

    std::string errorText;
    bool answer = false;
    int status = vm->isDiskGroupNameValid(dgName, answer, errorText);
    // A failed question and a negative answer are kept apart. A nonzero status means the manager
    // could not judge the name: the report carries its own status, while the caller gets the
    // general CRBL_ERROR_VOLUME_MGR_ERROR. A zero status with answer false means the name itself
    // is bad.
    if (status != 0) {
        op->reportError(dgName, cls, status, CRBL_ADMINERROR_LEVEL, 1297,
                        "Error creating disk/volume group %s: Volume manager error checking name "
                        "validity: %s",
                        dgName.c_str(), errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    if (!answer) {
        op->reportError(dgName, cls, CRBL_ERROR_INVALID_NAME, CRBL_COMMANDERROR_LEVEL, 1298,
                        "Error creating disk/volume group %s: Invalid disk/volume group name",
                        dgName.c_str());
        return CRBL_ERROR_INVALID_NAME;
    }
    StringList noDgNames, noHvNames;
    // The name check has just left answer true. It is reset so that the name counts as free only
    // if the next call says so.
    answer = false;
    status = vm->diskGroupNameAvailable(dgName, noDgNames, noHvNames, answer, errorText);
    if (status != 0) {
        op->reportError(dgName, cls, status, CRBL_ADMINERROR_LEVEL, 1299,
                        "Error creating disk/volume group %s: Volume manager error checking name "
                        "not taken: %s",
                        dgName.c_str(), errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    if (!answer) {
        op->reportError(dgName, cls, CRBL_ERROR_EALREADY, CRBL_COMMANDERROR_LEVEL, 1300,
                        "Error creating disk/volume group %s: An object of that name already "
                        "exists",
                        dgName.c_str());
        return CRBL_ERROR_EALREADY;
    }

    // Each device is put in this list right after it is acquired, so every return below gives back
    // the ones taken so far. They also stay held through the creation, and the clean-up after a
    // failed link walks the same list.
    HeldList<MetaDevice> devices;
    StringList cookies;
    for (SoftPointer* sp : metaDevs) {
        CRBL_ASSERT(NULL != sp);
        if (sp == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
        MetaDevice* md = MetaDevice::acquire(op, status, *sp);
        if (md == nullptr) return status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
        devices.push_back(md);
        if (!md->exists()) {
            op->reportError(dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_FATALERROR_LEVEL, 1301,
                            "Error creating disk/volume group %s: Device %s does not exist",
                            dgName.c_str(), md->getObjectName());
            return CRBL_ERROR_DEVICE_NOT_FOUND;
        }
        std::string cookie;
        if (md->getMpluCookie(cookie) != 0) {
            // A device that exists but yields no cookie cannot be named to the volume manager. It
            // is marked as not present before the report, and that mark stays on the device object
            // after this call has failed.
            md->m_devicePresent = false;
            op->reportError(dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_FATALERROR_LEVEL, 1302,
                            "Error creating disk/volume group %s: Device %s has not been "
                            "translated to storage system",
                            dgName.c_str(), md->getObjectName());
            return CRBL_ERROR_DEVICE_NOT_FOUND;
        }
        // A parent of any kind means the device already belongs to something, so it is refused.
        // The check also matters later: since every device starts without a parent, a parent found
        // after a failed link that names the new group must have been set by this call.
        if (const SoftPointer* parent = md->getParentFileSpecSoftPtr()) {
            std::string parentClass, name;
            parentName(op, *parent, parentClass, name);
            op->reportError(dgName, cls, CRBL_ERROR_BUSY, CRBL_COMMANDERROR_LEVEL, 1303,
                            "Error creating disk/volume group %s: Device %s is in use by %s %s ",
                            dgName.c_str(), md->getObjectName(), parentClass.c_str(), name.c_str());
            return CRBL_ERROR_BUSY;
        }
        // Reached only after the device has passed all its checks, so cookies holds one entry per
        // device, in the order of metaDevs.
        cookies.push_back(cookie);
    }

    // Read once and kept, so that the creation and a later undo give the volume manager the same
    // shared setting.
    const bool shared = sharedSetting(op);
    status = vm->createDiskGroup(dgName, cookies, fsOption, dgOption, hvOption, shared, errorText);
    if (status != 0) {
        op->reportError(dgName, cls, CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_ADMINERROR_LEVEL, 1304,
                        "Error creating disk/volume group %s: Volume manager failed with: %s",
                        dgName.c_str(), errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }

    // From here on the group exists in the volume manager: every failure deletes it again.
    auto undo = [&]() {
        // The text of a failed deletion is thrown away, because the caller should see the failure
        // that led to the undo and not a second one.
        std::string ignored;
        vm->deleteDiskGroup(dgName, shared, ignored);
    };
    SoftPointer* sp = nullptr;
    status = makeSoftPointer(op, vm->getName(), dgName, sp);
    // Takes ownership before the status is looked at, so the pointer is freed on each failing
    // return, even if makeSoftPointer() set it and still reported an error.
    HeldSoftPointer owned(sp);
    if (status != 0 || sp == nullptr) {
        op->reportError(dgName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1305,
                        "Error creating disk/volume group %s: Couldn't create disk/volume group "
                        "Cname",
                        dgName.c_str());
        undo();
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    Held<DiskGroup> dg(acquire(op, status, *sp));
    if (!dg) {
        undo();
        // No object together with a zero status would read as success to the caller, so that case
        // is turned into an internal error.
        return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
    }
    // The group object goes back before the volume manager deletes the group.
    auto abandon = [&]() {
        // The object is emptied and marked as not existing first, so that whoever meets it later
        // does not take it for a live group. After the reset dg holds nothing, so anything still
        // needed from it, such as its name, must be read before this lambda is called.
        dg->clean();
        dg->setExists(false);
        dg.reset();
        undo();
        return CRBL_ERROR_INTERNAL_ERROR;
    };
    dg->setExists(true);
    // The flag is cleared so that translate() reads the group from the volume manager, where it
    // has only just come into being.
    dg->m_translated = false;
    status = dg->translate();
    if (status != 0) {
        op->reportError(dgName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1306,
                        "Error creating disk/volume group %s: Couldn't translate disk/volume "
                        "group",
                        dgName.c_str());
        return abandon();
    }
    status = dg->linkMetaDevices();
    // Only the last three digits decide. A status of 0 or 2000 leaves remainder 0 and counts as
    // success, while 2005 leaves 5 and counts as failure. A plain comparison with 0 would undo a
    // good group whenever linkMetaDevices() returns a multiple of 1000.
    if (status % 1000 != 0) {
        op->reportError(dgName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1307,
                        "Error creating disk/volume group %s: MetaDevice linking to newly created "
                        "dg failed",
                        dgName.c_str());
        // The devices linked before the failure must not keep naming a group that is gone.
        for (MetaDevice* md : devices) {
            const SoftPointer* parent = md->getParentFileSpecSoftPtr();
            // The loop may meet devices the failed link never reached. They have no parent, and a
            // device whose parent has another name is left alone too; just those that name this
            // group are cleared. It has to run before abandon(), which gives up dg and with it the
            // name compared here.
            if (parent != nullptr && parent->getName() == dg->getObjectName())
                md->setParentFileSpecSoftPtr(nullptr);
        }
        return abandon();
    }
    // Passes ownership to the caller. Without the take, the holder would free the pointer on
    // return and leave the caller with a dangling one.
    dgSoftPtr = owned.take();
    return 0;
}

// Refuses while the group has host volumes, while someone else holds the object, or while one of
// its devices names a different parent. Only then does the volume manager delete the group, after
// which the device links, the object's state and its stored record are cleared in that order. A
// failure in that last part is reported but cannot bring the group back.
int DiskGroup::deleteDiskGroup(const SoftPointer& dgSoftPtr, Operation* operation) {
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    Operation* op = operation;
    int status = 0;
    // Declared first so that the group goes back before its devices.
    HeldList<MetaDevice> devices;
    Held<DiskGroup> dg(acquire(op, status, dgSoftPtr));
    if (!dg) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // A copy, because the reports below use it even after the object has been cleaned.
    const std::string name = dg->getObjectName();
    const char* cls = "DiskGroup";
    if (!dg->exists()) {
        op->reportError(name, cls, CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1308,
                        "Error deleting disk/volume group %s: Disk/volume group does not exist",
                        name.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    std::list<SoftPointer*> hvs;
    status = dg->getHostVolumeSoftPtrs(hvs);
    if (status != 0) return status;
    if (!hvs.empty()) {
        op->reportError(name, cls, CRBL_ERROR_BUSY, CRBL_FATALERROR_LEVEL, 1309,
                        "Error deleting disk/volume group %s: Disk/volume group has host volumes",
                        name.c_str());
        return CRBL_ERROR_BUSY;
    }
    // Another holder of the object would be left with a group that no longer exists: refuse
    // before anything changes.
    if (dg->m_refCount != 1) {
        op->reportError(name, cls, CRBL_ERROR_OBJECT_BUSY, CRBL_FATALERROR_LEVEL, 1310,
                        "Error deleting disk/volume group %s: Disk/volume group currently in use "
                        "by Kelvane",
                        name.c_str());
        return CRBL_ERROR_OBJECT_BUSY;
    }
    std::list<SoftPointer*> mds;
    status = dg->getMetaDeviceSoftPtrs(mds);
    if (status != 0) {
        op->reportError(name, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1311,
                        "Error deleting disk/volume group %s: Couldn't get disk group metadevices",
                        name.c_str());
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    for (SoftPointer* sp : mds) {
        MetaDevice* md = MetaDevice::acquire(op, status, *sp);
        if (md == nullptr) return status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
        devices.push_back(md);
        const SoftPointer* parent = md->getParentFileSpecSoftPtr();
        // A device whose parent is this group is the normal case, and one with no parent is
        // accepted as well. Only a parent with another name blocks the deletion, since clearing
        // that link later would detach the device from its real owner.
        if (parent != nullptr && parent->getName() != name) {
            op->reportError(name, cls, CRBL_ERROR_BUSY, CRBL_COMMANDERROR_LEVEL, 1303,
                            "Error deleting disk/volume group %s: Device %s is in use by %s %s ",
                            name.c_str(), md->getObjectName(), parent->getClassName().c_str(),
                            parent->getName().c_str());
            return CRBL_ERROR_BUSY;
        }
    }
    bool shared = false;
    status = dg->isShared(shared);
    if (status != 0) {
        op->reportError(name, cls, CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_ADMINERROR_LEVEL, 1999,
                        "Unable to determine if disk group %s is shared or dedicated.",
                        dg->m_dgName.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    // Either source is enough: a group that is not shared now is still deleted as shared when the
    // operation's setting asks for it. For example, false from isShared() and true from the
    // setting give true.
    shared = shared || sharedSetting(op);
    std::string errorText;
    status = dg->m_vmAssistant->deleteDiskGroup(dg->m_dgName, shared, errorText);
    if (status != 0) {
        op->reportError(name, cls, CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_ADMINERROR_LEVEL, 1312,
                        "Error deleting disk/volume group %s: Volume manager error: %s",
                        dg->m_dgName.c_str(), errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    // Done only once the volume manager has deleted the group. Had the links been cleared earlier,
    // a refused deletion would leave the group in place with devices that look free for use.
    for (MetaDevice* md : devices) md->setParentFileSpecSoftPtr(nullptr);
    // Kept aside because clean() and destroy() come next, and the report on a failed destroy()
    // still needs the short name.
    const std::string shortName = dg->m_dgName;
    dg->clean();
    dg->setExists(false);
    status = dg->destroy(op);
    if (status != 0) {
        op->reportError(name, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_ADMINERROR_LEVEL, 1313,
                        "Error deleting disk/volume group %s: Failed to remove disk group from "
                        "data bank: %d",
                        shortName.c_str(), status);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    // Destroyed, the object went with this reference.
    dg.take();
    return 0;
}

// Adds one device to an existing group. All checks on the device and on the manager's abilities
// come before addDiskGroupDisk, so a refusal leaves the group as it was. Afterwards the group is
// translated and linked again, so that its object and the new device know of each other.
int DiskGroup::addDisk(const SoftPointer& metaDevSp) {
    Operation* op = operation();
    const char* cls = "DiskGroup";
    if (!exists()) {
        op->reportError(m_dgName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1520,
                        "Disk/volume group %s does not exist", m_dgName.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    int status = 0;
    Held<MetaDevice> md(MetaDevice::acquire(op, status, metaDevSp));
    // The status from acquire() is replaced by the "does not exist" error, unlike in
    // diskResized(), which passes it on. The name comes from the soft pointer, as there is no
    // object to ask.
    if (!md) {
        // A device whose LUN cannot be reached is one that does not exist for the group.
        op->reportError(m_dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1521,
                        "Error adding lun to disk/volume group: Device %s does not exist",
                        metaDevSp.getName().c_str());
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    if (!md->exists()) {
        op->reportError(m_dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1521,
                        "Error adding lun to disk/volume group: Device %s does not exist",
                        md->getObjectName());
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    // Any parent blocks the device, including this very group, so adding the same disk twice ends
    // here as busy. The report carries CRBL_ERROR_OBJECT_BUSY while the caller receives
    // CRBL_ERROR_BUSY.
    if (const SoftPointer* parent = md->getParentFileSpecSoftPtr()) {
        op->reportError(m_dgName, cls, CRBL_ERROR_OBJECT_BUSY, CRBL_COMMANDERROR_LEVEL, 1522,
                        "Error adding lun to disk/volume group: Device %s owned by %s %s",
                        md->getObjectName(), parent->getClassName().c_str(),
                        parent->getName().c_str());
        return CRBL_ERROR_BUSY;
    }
    std::string cookie;
    if (md->getMpluCookie(cookie) != 0) {
        md->m_devicePresent = false;
        op->reportError(m_dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1523,
                        "Error resizing: Device %s does not exist", md->getObjectName());
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    std::string errorText;
    bool has = false;
    status = m_vmAssistant->hasCapability(eVmCanAddLunToDiskGroup, has, errorText);
    // A nonzero status means the manager could not say whether it has the ability, and that status
    // is returned unchanged. A clear "no" is the separate case below, with
    // CRBL_ERROR_NOT_SUPPORTED.
    if (status != 0) {
        op->reportError(m_dgName, cls, CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_FATALERROR_LEVEL, 1524,
                        "Couldn't get eVmCanAddDiskToLiveDiskGroup capability from VM %s",
                        m_vmAssistant->getName().c_str());
        return status;
    }
    if (!has) {
        op->reportError(m_dgName, cls, CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1525,
                        "Volume manager %s does not support adding LUN to live disk group",
                        m_vmAssistant->getName().c_str());
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    bool shared = false;
    // The manager has to be told whether the group is shared when a disk is added, so an unknown
    // answer stops the call instead of being taken as "not shared".
    status = isShared(shared);
    if (status != 0) {
        op->reportError(m_dgName, cls, status, CRBL_COMMANDERROR_LEVEL, 2000,
                        "Unable to determine if disk group %s is shared.\n", getObjectName());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    status = m_vmAssistant->addDiskGroupDisk(m_dgName, cookie, shared, errorText);
    if (status != 0) {
        op->reportError(m_dgName, cls, status, CRBL_COMMANDERROR_LEVEL, 1526,
                        "Error adding disk to disk group: Error from volume manager: %s",
                        errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    // The object still describes the group without the new disk. Clearing the flag makes
    // translate() read it again, and linking has to follow because it works on the translated
    // devices. From here on the disk is in the group, and a failure is returned without taking it
    // out.
    m_translated = false;
    status = translate();
    if (status != 0) return status;
    // The status is passed on as it is. The create methods accept a multiple of 1000 from this
    // call as success, so a caller has to allow for such values too.
    return linkMetaDevices();
}

// Tells the volume manager that a LUN of this group now has newLunSize. The size is passed on
// unchecked by this method, and the LUN must already have been resized or be handled as such by
// the caller, as nothing here alters the LUN itself.
int DiskGroup::diskResized(const SoftPointer& metaDevSp, long long newLunSize) {
    Operation* op = operation();
    const char* cls = "DiskGroup";
    if (!exists()) {
        op->reportError(m_dgName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1512,
                        "Disk group %s does not exist", m_dgName.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    std::list<SoftPointer*> mds;
    int status = getMetaDeviceSoftPtrs(mds);
    if (status != 0) {
        op->reportError(m_dgName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1513,
                        "Couldn't get device components for disk group %s", m_dgName.c_str());
        return status;
    }
    // The device must be one of the group's own. This is settled before the device is acquired, so
    // a wrong device is refused without touching it or asking the manager about its abilities.
    if (!SoftPointer::find(mds, &metaDevSp)) {
        op->reportError(m_dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1514,
                        "Error resizing: disk group %s does not contain device %s",
                        m_dgName.c_str(), metaDevSp.getName().c_str());
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    std::string errorText;
    bool has = false;
    status = m_vmAssistant->hasCapability(eVmCanAdaptToResizedLun, has, errorText);
    if (status != 0) {
        op->reportError(m_dgName, cls, CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_FATALERROR_LEVEL, 1515,
                        "Couldn't get eVmCanAdaptToResizedLun capability from VM %s",
                        m_vmAssistant->getName().c_str());
        return status;
    }
    if (!has) {
        op->reportError(m_dgName, cls, CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1516,
                        "Volume manager %s does not support LUN resize",
                        m_vmAssistant->getName().c_str());
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    Held<MetaDevice> md(MetaDevice::acquire(op, status, metaDevSp));
    if (!md) return status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
    if (!md->exists()) {
        op->reportError(m_dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1517,
                        "Error resizing: Device %s does not exist", md->getObjectName());
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    std::string cookie;
    // The manager knows the LUN by its cookie and not by the device name, so without one the
    // resize cannot be announced. The device is marked as not present, as in addDisk().
    if (md->getMpluCookie(cookie) != 0) {
        md->m_devicePresent = false;
        op->reportError(m_dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1518,
                        "Error resizing: Device %s does not exist", md->getObjectName());
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    status = m_vmAssistant->lunResized(m_dgName, cookie, newLunSize, errorText);
    if (status != 0) {
        op->reportError(m_dgName, cls, status, CRBL_COMMANDERROR_LEVEL, 1519,
                        "Error resizing: Error from volume manager: %s", errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    return 0;
}

// Only asks a question: the volume manager judges the disk type and lunSize against the limit, and
// neither group nor LUN is changed. Unlike diskResized(), it does not require the device to belong
// to this group. The one thing it may alter is the device's present mark, when no cookie can be
// had.
int DiskGroup::checkDiskTypeAndLunSize(const SoftPointer& metaDevSp, unsigned long long lunSize) {
    Operation* op = operation();
    const char* cls = "DiskGroup";
    int status = 0;
    Held<MetaDevice> md(MetaDevice::acquire(op, status, metaDevSp));
    if (!md) return status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
    if (!md->exists()) {
        op->reportError(m_dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2900,
                        "Error resizing: Device %s does not exist", md->getObjectName());
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    std::string cookie;
    if (md->getMpluCookie(cookie) != 0) {
        md->m_devicePresent = false;
        op->reportError(m_dgName, cls, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2901,
                        "Error resizing: Device %s does not exist", md->getObjectName());
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    std::string errorText;
    status = m_vmAssistant->checkDiskTypeAndLunSize(cookie, lunSize, kMaxLunSize, errorText);
    if (status != 0) {
        op->reportError(m_dgName, cls, status, CRBL_ADMINERROR_LEVEL, 2902,
                        "Error resizing: Error from volume manager: %s", errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    return 0;
}

int DiskGroup::createHostVolume(const std::string& hvName, SoftPointer*& hvSoftPtr) {
    Operation* op = operation();
    const char* cls = "DiskGroup";
    // Cleared at the start, so after any failure the caller finds null here and not an old
    // pointer. A pointer that the caller still owns must therefore not be passed in.
    hvSoftPtr = nullptr;
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    std::string errorText;
    bool answer = false;
    int status = m_vmAssistant->isHostVolNameValid(hvName, answer, errorText);
    if (status != 0) {
        op->reportError(getObjectName(), cls, status, CRBL_ADMINERROR_LEVEL, 1314,
                        "Error creating host volume %s: Volume manager error checking name "
                        "validity: %s",
                        hvName.c_str(), errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    if (!answer) {
        op->reportError(getObjectName(), cls, CRBL_ERROR_INVALID_NAME, CRBL_COMMANDERROR_LEVEL,
                        1315, "Error creating host volume %s: Invalid host volume name",
                        hvName.c_str());
        return CRBL_ERROR_INVALID_NAME;
    }
    StringList noDgNames, noHvNames;
    // Still true from the validity check, so it is reset; otherwise an availability call that left
    // it alone would let a taken name through.
    answer = false;
    // The group name goes along with the volume name, because availability is asked for this
    // group.
    status = m_vmAssistant->hostVolNameAvailable(m_dgName, hvName, noDgNames, noHvNames, answer,
                                                 errorText);
    if (status != 0) {
        op->reportError(getObjectName(), cls, status, CRBL_ADMINERROR_LEVEL, 1316,
                        "Error creating host volume %s: Volume manager error checking name "
                        "availability: %s",
                        hvName.c_str(), errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    if (!answer) {
        op->reportError(getObjectName(), cls, CRBL_ERROR_EALREADY, CRBL_COMMANDERROR_LEVEL, 1317,
                        "Error creating host volume %s: An object of that name already exists",
                        hvName.c_str());
        return CRBL_ERROR_EALREADY;
    }
    // The first change. Each return above leaves the volume manager as it was, and each failure
    // below has to go through undo() or abandon().
    status = m_vmAssistant->createHostVol(m_dgName, hvName, kNoVolumeSize, errorText);
    if (status != 0) {
        op->reportError(hvName, cls, CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_ADMINERROR_LEVEL, 1318,
                        "Error creating host volume %s: Volume manager failed with: %s",
                        hvName.c_str(), errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }

    auto undo = [&]() {
        std::string ignored;
        m_vmAssistant->deleteHostVol(m_dgName, hvName, ignored);
        // The group's lists may name the volume that is gone: translate afresh next time.
        clean();
    };
    SoftPointer* sp = nullptr;
    status = HostVolume::makeCname(op, m_vmAssistant->getName(), m_dgName, hvName, sp);
    // Owns the pointer from here on, so it is freed on every failing path, including a nonzero
    // status that comes with a pointer.
    HeldSoftPointer owned(sp);
    if (status != 0 || sp == nullptr) {
        op->reportError(hvName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1319,
                        "Error creating host volume %s: Couldn't create host volume Cname",
                        hvName.c_str());
        undo();
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    Held<HostVolume> hv(HostVolume::acquire(op, status, *sp));
    if (!hv) {
        undo();
        return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
    }
    // The volume object goes back before the volume manager deletes the volume.
    auto abandon = [&]() {
        hv->setExists(false);
        // After this reset hv is empty, so a report that needs the volume's object name has to be
        // made before abandon() is called, as the linking failure below does.
        hv.reset();
        undo();
        return CRBL_ERROR_INTERNAL_ERROR;
    };
    hv->setExists(true);
    // Both objects are marked, as the group's lists lack the new volume and the volume has not
    // been read yet. The translate() that follows is the group's; the volume's own flag simply
    // stays cleared.
    m_translated = false;
    hv->m_translated = false;
    status = translate();
    if (status != 0) {
        op->reportError(hvName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1320,
                        "Error creating host volume %s: Couldn't translate host volume",
                        hvName.c_str());
        return abandon();
    }
    status = linkMetaDevices();
    // Uses the same rule as createDiskGroup(): 1000 passes and 1001 fails.
    if (status % 1000 != 0) {
        op->reportError(hvName, cls, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 1511,
                        "Error creating host volume %s: MetaDevice linking to base Disk Group "
                        "failed",
                        hv->getObjectName());
        return abandon();
    }
    hvSoftPtr = owned.take();
    return 0;
}

// Must be called on the group that holds the volume, because the volume manager is given this
// group's name with the volume's short name. The volume has to exist, carry no file system and be
// held by nobody else. The object's state and the group's list change only after the manager has
// deleted it.
int DiskGroup::deleteHostVolume(const SoftPointer& hvSoftPtr) {
    Operation* op = operation();
    const char* cls = "HostVolume";
    int status = 0;
    Held<HostVolume> hv(HostVolume::acquire(op, status, hvSoftPtr));
    if (!hv) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    const std::string name = hv->getObjectName();
    if (!hv->exists()) {
        op->reportError(name, cls, CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1321,
                        "Error deleting host volume %s: Host volume does not exist", name.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    SoftPointer* fs = nullptr;
    status = hv->getFileSystem(fs);
    if (status != 0) return status;
    // A file system has to be destroyed first, since deleting the volume beneath it would take
    // away its storage.
    if (fs != nullptr) {
        op->reportError(name, cls, CRBL_ERROR_BUSY, CRBL_FATALERROR_LEVEL, 1322,
                        "Error deleting host volume %s: File system, %s, must be destroyed "
                        "before destroying host volume ",
                        name.c_str(), fs->getName().c_str());
        return CRBL_ERROR_BUSY;
    }
    // The reference held by hv is the one that is expected. A higher count means another holder,
    // who would be left with a volume that is gone.
    if (hv->getRefCount() != 1) {
        DG_TRACE(CRBL_VERBOSE_LEVEL, "SblCommon::isUniquelyReferenced: %s %s: refcount=%d != 1\n",
                 hv->getClassName(), name.c_str(), hv->getRefCount());
        op->reportError(name, cls, CRBL_ERROR_OBJECT_BUSY, CRBL_FATALERROR_LEVEL, 1323,
                        "Error deleting host volume %s: Host volume currently in use by Kelvane",
                        name.c_str());
        return CRBL_ERROR_OBJECT_BUSY;
    }
    std::string errorText;
    status = m_vmAssistant->deleteHostVol(m_dgName, hv->getShortName(), errorText);
    if (status != 0) {
        op->reportError(name, cls, CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_ADMINERROR_LEVEL, 1324,
                        "Error deleting host volume %s: Volume manager failed with: %s",
                        name.c_str(), errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    hv->setExists(false);
    // Removes the entry directly, so the group need not be translated again to stop listing the
    // volume. Were it left in, deleteDiskGroup() could still find a host volume and refuse.
    m_hvolSoftPtrList.removeEntry(&hvSoftPtr);
    return 0;
}
