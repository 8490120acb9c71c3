// Self-tests of volume-manager disk groups on LUNs: how a disk group follows resized and added
// LUNs, and the creation and deletion of disk groups with their refusals. Every disk group
// they make is named with the prefix "sbltest_dg" and deleted again before they return.

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/SoftPointerListAd.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/selftest/sbltest.h"
#include "sbl/selftest/sbltest_internal.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"

namespace {

// Names of test disk groups must start with this text: removePrefixedDgs deletes by it before a
// run, which also clears groups left by a run that was cut short.
const char kDgPrefix[] = "sbltest_dg";
// Shared by both tests, which therefore cannot overlap: one has to delete its group before the
// other creates it.
const char kFirstDg[] = "sbltest_dg_1";
// The growth each successful resize or addition has to produce in the disk group; it is also the
// figure given to lunIncrementForDgResize. It equals 200 times 1048576.
constexpr unsigned long long kTargetIncrement = 209715200ULL;
// Upper slack for an added LUN. A growth g passes when 209715200 <= g < 210763776; the resize test
// allows no slack.
constexpr unsigned long long kAddTolerance = 1048576ULL;
// Goes with badMdSp into diskResized, where the expected refusal concerns the device and not this
// size.
constexpr unsigned long long kBadMdSize = 100000000ULL;

// The state of one per-assistant test (resize or add) on the three LUNs, released in its
// clean-up whatever failed before.
class DgLunTest {
  public:
    // Call setUp next, run the steps only if it returned true, and call cleanUp in either case.
    // There is no destructor that would do the clean-up.
    DgLunTest(const char* name, VmAssistant* assistant)
        : name(name), assistant(assistant), localErrorOperation(0), out() {}
    // The object holds acquired disk groups that cleanUp releases; a copy would release them a
    // second time.
    DgLunTest(const DgLunTest&) = delete;
    DgLunTest& operator=(const DgLunTest&) = delete;

    // The three writers match the three streams: trace announces a step, found records an outcome
    // that was expected, and finding marks a wrong outcome of a call that itself worked.
    void trace(const std::string& text) { out.trace << name << text << std::endl; }
    void found(const std::string& text) { out.success << name << text << std::endl; }
    void finding(const std::string& text) { out.failure << name << ": ** " << text << std::endl; }
    // Returns false so that a step can report and stop in one statement. The expected code is
    // passed for steps that must be refused, where a return of 0 is itself the failure.
    bool callFailed(const std::string& expression, int rc, const char* expected = "CRBL_SUCCESS") {
        writeCallFailure(out.failure, expression, rc, expected);
        return false;
    }

    // Acquires the LUNs, asks for the capability and creates the first disk group on two of them.
    // It stops at the first failure and leaves what it has built so far; cleanUp copes with that,
    // because its loops run over what was stored and the disk group pointers start as null.
    bool setUp(const std::list<std::string>& lunNames, const char* pointersTrace,
               VmAssistantCapability capability, const char* capabilityText) {
        trace(pointersTrace);
        int rc = getMdSpsFromLuns(lunNames, metaDevices, luns, localErrorOperation);
        if (rc != 0)
            return callFailed(
                "getMdSpsFromLuns(lunList, metaDeviceList, vizizList, &localErrorOperation)", rc);
        // Position i means the same LUN in metaDeviceListSp, vds, vizizSps, mdSizes and mds. The
        // steps combine them by index, so the lists must be filled in one order and never changed
        // afterwards.
        for (MetaDevice* md : metaDevices)
            metaDeviceListSp.push_back(HeldSoftPointer(new SoftPointer(md)));
        for (Viziz* vd : luns) {
            vds.push_back(vd);
            vizizSps.push_back(HeldSoftPointer(new SoftPointer(vd)));
            // Taken before a step can resize anything; cleanUp compares with these sizes and
            // restores them.
            mdSizes.push_back(vd->getSize());
        }
        // Gives access by index. The pointers are borrowed from the list, which stays responsible
        // for the objects.
        mds.assign(metaDevices.begin(), metaDevices.end());

        trace(": Get example filer name");
        std::string pathName;
        // The first LUN's storage system serves as the home of the nonexistent LUN in badMdSp, so
        // that name differs from a real one in its path only.
        if ((rc = ParseNames::parseFilerName(vizizSps.front()->getName(), filerName, pathName)) !=
            0)
            return callFailed("ParseNames::parseFilerName(vizizName, filerName, pathName)", rc);

        trace(": Get assistant support");
        std::string error_string;
        // A missing capability is no failure here. It lands in capable, and the steps then check
        // that the assistant refuses the action it does not advertise.
        if ((rc = assistant->hasCapability(capability, capable, error_string)) != 0)
            return callFailed(capabilityText, rc);

        trace(": Create disk group");
        std::string vmAstType;
        if ((rc = assistant->getType(vmAstType)) != 0)
            return callFailed("assistant->getType(vmAstType)", rc);
        // LUNs 0 and 1 form the group and LUN 2 stays outside. The resize test needs it as a LUN
        // that is not a member, and the add test needs it as the one to add.
        std::list<SoftPointer*> mdsForCreation = {metaDeviceListSp[0].get(),
                                                  metaDeviceListSp[1].get()};
        SoftPointer* dgSoftPointer = nullptr;
        // The disk group is made by the assistant under test, which createDiskGroup finds by its
        // flavour name; the volume-manager type ("svm") names no assistant.
        rc = DiskGroup::createDiskGroup(kFirstDg, mdsForCreation, dgSoftPointer,
                                        assistant->getName(), false, false, false,
                                        &localErrorOperation);
        if (rc != 0)
            return callFailed(
                "DiskGroup::createDiskGroup(dgName, mdsForCreation, dgSoftPointer, "
                "vmAstType, false, false, false, &localErrorOperation)",
                rc);
        // Recorded before the acquire below, so the group is deleted in cleanUp even when
        // acquiring it fails.
        createdDgs.push_back(dgSoftPointer);
        // The reference is kept for all steps and must be released before the group can be
        // deleted.
        dg = DiskGroup::acquire(&localErrorOperation, rc, *dgSoftPointer);
        if (dg == nullptr) {
            out.failure << "** DiskGroup::acquire() failed with error " << rc << std::endl;
            return false;
        }
        return true;
    }

    // A soft pointer may name a disk group that does not exist, and acquiring it is expected to
    // yield an object all the same. The refusal is looked for later, when the steps call a method
    // on that object. Both pointers are left to cleanUp.
    bool acquireNonexistentDg() {
        trace(": Create ref to nonexistent disk group");
        SoftPointer* made = nullptr;
        int rc = DiskGroup::makeSoftPointer(&localErrorOperation, assistant->getName(),
                                            std::string(kDgPrefix) + "_nonexistent", made);
        // Stored before the code is looked at, so whatever came back is held on the failure path
        // too.
        nonExistDgSp.reset(made);
        if (rc != 0)
            return callFailed(
                "DiskGroup::makeCname(&localErrorOperation, assistant->getName(), "
                "(string(\"sbltest_dg\") + \"_nonexistent\"), nonExistDgSp)",
                rc);
        nonExistDg = DiskGroup::acquire(&localErrorOperation, rc, *nonExistDgSp);
        if (nonExistDg == nullptr) {
            out.failure << "** DiskGroup::acquire() failed with error " << rc << std::endl;
            return false;
        }
        return true;
    }

    // A LUN device on the first LUN's storage system that does not exist.
    SoftPointer& badMdSp() {
        // Made on first use and reused until cleanUp. It needs the filerName found by setUp: with
        // "filer1" the name becomes "filer1:/vol/vol0/nonexistent_md".
        if (!badMd)
            badMd.reset(new SoftPointer("MetaDevice", filerName + ":/vol/vol0/nonexistent_md", ""));
        return *badMd;
    }

    // Makes LUN i a fresh disk of the volume manager after its size changed.
    int reinitialiseDisk(size_t i, const char* pathsText, const char* prepareText,
                         const char* cookieText, bool reportEmptyCookie) {
        // Goes from the LUN to its host devices, has the operating system prepare the first of
        // them, and gives the disk to the volume manager under its multipath cookie. The order
        // matters, as initDisk expects a disk that is already prepared. The text arguments are the
        // call expressions to print if a call fails.
        std::list<SoftPointer*> physicalDeviceSps;
        int rc = mds[i]->getPhysicalDeviceSoftPtrs(physicalDeviceSps);
        // An empty device list with code 0 counts as not found, which also guards the front() call
        // below.
        if (rc != 0 || physicalDeviceSps.empty()) {
            callFailed(pathsText, rc != 0 ? rc : CRBL_ERROR_NOT_FOUND);
            return rc != 0 ? rc : CRBL_ERROR_NOT_FOUND;
        }
        std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
        if (osAssistants.empty()) return CRBL_ERROR_NOT_FOUND;
        std::string error_string;
        rc = osAssistants.front()->prepareLunForUse(physicalDeviceSps.front()->getName(), false,
                                                    error_string);
        if (rc != 0) {
            callFailed(prepareText, rc);
            return rc;
        }
        std::string mpluCookie;
        if ((rc = mds[i]->getMpluCookie(mpluCookie)) != 0) {
            callFailed(cookieText, rc);
            return rc;
        }
        if (mpluCookie.empty()) {
            // The add test asks for this finding; cleanUp passes false and leaves such a disk
            // without a message.
            if (reportEmptyCookie)
                finding(std::string("MpluCookie return from getMpluCookie") + " for MD " +
                        metaDeviceListSp[i]->getName() + " is NULL");
            return CRBL_ERROR_NOT_FOUND;
        }
        // prepareLunForUse was given the same string. It has to be empty here, because the
        // condition for the second initDisk call looks at whether the first one left a text.
        error_string.clear();
        rc = assistant->initDisk(mpluCookie, "", error_string);
        // The volume manager may need a second call right after the label changed.
        if (rc == CRBL_ERROR_ASSISTANT_PROGRAM && error_string.empty()) {
            rc = assistant->initDisk(mpluCookie, "", error_string);
            if (rc != 0) callFailed("assistant->initDisk(mpluCookie, \"\", error_string)", rc);
            return rc;
        }
        return CRBL_SUCCESS;
    }

    // Undoes setUp and the steps in reverse: references, then disk groups, then LUN sizes. It goes
    // on after a failed step, so one disk group or LUN that resists does not keep the rest from
    // being restored.
    void cleanUp() {
        trace(": Cleanup");
        // A disk group still held here is refused as in use: the test's references go first.
        if (nonExistDg != nullptr) DiskGroup::release(nonExistDg);
        if (dg != nullptr) DiskGroup::release(dg);
        nonExistDg = dg = nullptr;
        // Comes before the LUNs are touched, so that their sizes are changed back when no test
        // group uses them any more.
        for (SoftPointer* sp : createdDgs) DiskGroup::deleteDiskGroup(*sp, &localErrorOperation);
        for (size_t i = 0; i < vds.size(); ++i) {
            // LUNs that still have their recorded size are left alone, so a test that failed early
            // does not write to the disks again.
            if (vds[i]->getSize() == mdSizes[i]) continue;
            uint64_t actual = 0;
            if (vds[i]->resize(mdSizes[i], actual) != 0) continue;
            // Going back to the old size is a size change too, so the disk is prepared afresh. The
            // outcome is not used: the next LUN gets its turn in any case.
            reinitialiseDisk(i, "md->getPhysicalDeviceSps(physicalDeviceSps)",
                             "osAssistant->prepareLunForUse((*physicalDeviceSps.begin())->"
                             "getName(), 0, error_string)",
                             "md->getMpluCookie(mpluCookie)", false);
        }
        nonExistDgSp.reset();
        createdDgs.clear();
        badMd.reset();
        localErrorOperation.deinit();
    }

    const char* name;
    VmAssistant* assistant;
    Operation localErrorOperation;
    TestStreams out;
    // Written by the hasCapability call in setUp and valid only after setUp returned true.
    bool capable = false;
    // This list and luns hold the acquired objects; mds and vds are views into them and must not
    // outlive them.
    ListAutorelease<MetaDevice> metaDevices;
    ListAutorelease<Viziz> luns;
    std::vector<MetaDevice*> mds;
    std::vector<Viziz*> vds;
    std::vector<HeldSoftPointer> metaDeviceListSp;
    std::vector<HeldSoftPointer> vizizSps;
    // Sizes before the test, in the order of vds.
    std::vector<uint64_t> mdSizes;
    SoftPointerList createdDgs;
    std::string filerName;
    // Null until acquired, which is how cleanUp knows whether there is something to release.
    DiskGroup* dg = nullptr;
    DiskGroup* nonExistDg = nullptr;
    HeldSoftPointer nonExistDgSp;
    HeldSoftPointer badMd;
};

// Checks the disk group's growth after LUN i grew; false on a finding or a failed call.
bool resizeOneLun(DgLunTest& t, size_t i, unsigned long long lunModSize) {
    // The old size is read anew for each LUN, so growth adds up: a group of 1000000000 must reach
    // 1209715200 after LUN 0 and 1419430400 after LUN 1.
    uint64_t dgOldSize = 0, dgNewSize = 0, actualNewLunSize = 0;
    int rc = t.dg->getSize(dgOldSize);
    if (rc != 0) return t.callFailed("dg->getSize(dgOldSize)", rc);
    // lunModSize is an increment, so it is added to the LUN's original size. The storage system
    // reports the size it really made, and that value is the one passed on.
    if ((rc = t.vds[i]->resize(lunModSize + t.mdSizes[i], actualNewLunSize)) != 0)
        return t.callFailed("vds[i]->resize(lunModSize + mdSizes[i], actualNewLunSize)", rc);
    const SoftPointer* mdSp = t.vds[i]->getMetaDeviceSoftPtr();
    // The LUN may have no device soft pointer of its own; the one built in setUp stands for the
    // same device.
    if (mdSp == nullptr) mdSp = t.metaDeviceListSp[i].get();
    // The LUN has to grow first: diskResized tells the disk group about a change that has already
    // happened on the storage system.
    if ((rc = t.dg->diskResized(*mdSp, static_cast<long long>(actualNewLunSize))) != 0)
        return t.callFailed("dg->diskResized(vds[i]->getMetaDeviceSoftPtr(), actualNewLunSize)",
                            rc);
    if ((rc = t.dg->getSize(dgNewSize)) != 0) return t.callFailed("dg->getSize(dgNewSize)", rc);
    // Demands the exact increment, because the assistant itself worked out lunModSize to give this
    // growth.
    if (dgNewSize != dgOldSize + kTargetIncrement) {
        t.finding("Disk group size changed from " + formatSize(dgOldSize) + " -> " +
                  formatSize(dgNewSize) + " and should have been +" + formatSize(kTargetIncrement) +
                  "(" + formatSize(dgOldSize + kTargetIncrement) + ") after LUN " +
                  t.vizizSps[i]->getName() + " resize to +" + formatSize(lunModSize) + "/" +
                  formatSize(actualNewLunSize));
        return false;
    }
    t.found(": Resize of lun in disk group suceeded");
    return true;
}

// Runs the refusals first and the real resize last, so a wrong answer to a refusal ends the test
// with the LUNs still at their original sizes.
void dgLunResizeSteps(DgLunTest& t) {
    if (!t.capable) {
        // An assistant without the capability must say so with CRBL_ERROR_NOT_SUPPORTED. The call
        // passes the current size, so it asks for no real change.
        int rc = t.dg->diskResized(*t.metaDeviceListSp[0], static_cast<long long>(t.mdSizes[0]));
        if (rc == CRBL_ERROR_NOT_SUPPORTED)
            t.found(": Resize of lun in disk group failed as per assistant advertising");
        else
            t.callFailed("dg->diskResized(*metaDeviceListSp.begin(), mdSizes[0])", rc,
                         "CRBL_ERROR_NOT_SUPPORTED");
        return;
    }
    if (!t.acquireNonexistentDg()) return;
    int rc =
        t.nonExistDg->diskResized(*t.metaDeviceListSp[0], static_cast<long long>(t.mdSizes[0]));
    if (rc != CRBL_ERROR_NOT_FOUND) {
        t.callFailed("nonExistDg->diskResized(*metaDeviceListSp.begin(), mdSizes[0])", rc,
                     "CRBL_ERROR_NOT_FOUND");
        return;
    }
    t.found(": Resize of non-existent disk group failed correctly");
    // LUN 2 exists but was left out of the group in setUp, so this checks membership, while the
    // next call checks a LUN that does not exist at all.
    rc = t.dg->diskResized(*t.metaDeviceListSp[2], static_cast<long long>(t.mdSizes[2]));
    if (rc != CRBL_ERROR_DEVICE_NOT_FOUND) {
        t.callFailed("dg->diskResized(*++++ metaDeviceListSp.begin(), mdSizes[2])", rc,
                     "CRBL_ERROR_DEVICE_NOT_FOUND");
        return;
    }
    t.found(": Resize of LUN not in disk group failed correctly");
    rc = t.dg->diskResized(t.badMdSp(), static_cast<long long>(kBadMdSize));
    if (rc != CRBL_ERROR_DEVICE_NOT_FOUND) {
        t.callFailed("dg->diskResized(&badMdSp, 100000000ULL)", rc, "CRBL_ERROR_DEVICE_NOT_FOUND");
        return;
    }
    t.found(": Resize of non-existent LUN failed correctly");
    t.trace(": Figure out lun increment for resize");
    unsigned long long lunModSize = 0;
    // With false the answer is used as the amount to add to each LUN already in the group; the add
    // test passes true and uses the answer as the full size of a new LUN.
    rc = t.assistant->lunIncrementForDgResize(kFirstDg, kTargetIncrement, false, lunModSize);
    if (rc != 0) {
        t.callFailed(
            "assistant->lunIncrementForDgResize(dgName, targetIncrement, false, "
            "lunModSize)",
            rc);
        return;
    }
    // Only the two members are resized. The second is skipped when the first fails, since its
    // expected size builds on a correct first step.
    for (size_t i = 0; i < 2; ++i)
        if (!resizeOneLun(t, i, lunModSize)) return;
}

// Checks the refusals first, then brings LUN 2 to the size the assistant asks for, adds it, and
// verifies both the group's growth and its member list.
void dgLunAddSteps(DgLunTest& t) {
    if (!t.capable) {
        int rc = t.dg->addDisk(*t.metaDeviceListSp[2]);
        if (rc != CRBL_ERROR_NOT_SUPPORTED)
            t.callFailed("dg->addDisk(*++++ metaDeviceListSp.begin())", rc,
                         "CRBL_ERROR_NOT_SUPPORTED");
        return;
    }
    if (!t.acquireNonexistentDg()) return;
    int rc = t.nonExistDg->addDisk(*t.metaDeviceListSp[2]);
    if (rc != CRBL_ERROR_NOT_FOUND) {
        t.callFailed("nonExistDg->addDisk(*++++ metaDeviceListSp.begin())", rc,
                     "CRBL_ERROR_NOT_FOUND");
        return;
    }
    t.found(": Addition of LUN to non-existend disk group failed correctly");
    // LUN 0 is already a member, and adding it again must answer CRBL_ERROR_BUSY.
    if ((rc = t.dg->addDisk(*t.metaDeviceListSp[0])) != CRBL_ERROR_BUSY) {
        t.callFailed("dg->addDisk(*metaDeviceListSp.begin())", rc, "CRBL_ERROR_BUSY");
        return;
    }
    t.found(": Addition of LUN already in disk group  failed correctly");
    if ((rc = t.dg->addDisk(t.badMdSp())) != CRBL_ERROR_DEVICE_NOT_FOUND) {
        t.callFailed("dg->addDisk(&badMdSp)", rc, "CRBL_ERROR_DEVICE_NOT_FOUND");
        return;
    }
    t.found(": Addition of non-existent LUN to disk group failed correctly");

    t.trace(": Figure out size of lun to change disk group");
    unsigned long long lunSize = 0;
    if ((rc = t.assistant->lunIncrementForDgResize(kFirstDg, kTargetIncrement, true, lunSize)) !=
        0) {
        t.callFailed("assistant->lunIncrementForDgResize(dgName, targetIncrement, true, lunSize)",
                     rc);
        return;
    }
    t.trace(": Set lun to above size");
    // Starts as the present size, so the message further down is right also when no resize is
    // needed.
    uint64_t actualNewLunSize = t.mdSizes[2];
    // A LUN that already has the wanted size is neither resized nor prepared again.
    if (t.mdSizes[2] != lunSize) {
        if ((rc = t.vds[2]->resize(lunSize, actualNewLunSize)) != 0) {
            t.callFailed("vd->resize(lunSize, actualNewLunSize)", rc);
            return;
        }
        // The size change makes the disk's old preparation out of date, so it is renewed before
        // the volume manager gets the disk. A failure ends the test, as the addition would then
        // prove nothing.
        if (t.reinitialiseDisk(2, "md->getPhysicalDeviceSps(physicalDeviceSps)",
                               "osAssistant->prepareLunForUse((*physicalDeviceSps.begin())->"
                               "getName(), 0, error_string)",
                               "md->getMpluCookie(mpluCookie)", true) != 0)
            return;
    }
    uint64_t dgOldSize = 0, dgNewSize = 0;
    // Read right before the addition, so the difference shows the effect of addDisk alone.
    if ((rc = t.dg->getSize(dgOldSize)) != 0) {
        t.callFailed("dg->getSize(dgOldSize)", rc);
        return;
    }
    if ((rc = t.dg->addDisk(*t.metaDeviceListSp[2])) != 0) {
        t.callFailed("dg->addDisk(*++++ metaDeviceListSp.begin())", rc);
        return;
    }
    if ((rc = t.dg->getSize(dgNewSize)) != 0) {
        t.callFailed("dg->getSize(dgNewSize)", rc);
        return;
    }
    // A new LUN may give slightly more than asked, but never less. From 1000000000 the accepted
    // sizes run from 1209715200 to 1210763775; the upper bound itself is refused.
    if (dgNewSize < dgOldSize + kTargetIncrement ||
        dgNewSize >= dgOldSize + kTargetIncrement + kAddTolerance) {
        t.finding("Disk group size changed from " + formatSize(dgOldSize) + " -> " +
                  formatSize(dgNewSize) + " and should have been +" + formatSize(kTargetIncrement) +
                  "(" + formatSize(dgOldSize + kTargetIncrement) + ") after LUN " +
                  t.vizizSps[2]->getName() + " of size " + formatSize(actualNewLunSize) +
                  " was added to disk group");
        return;
    }
    // The disk group's own soft pointers (borrowed).
    std::list<SoftPointer*> outputMdSps;
    if ((rc = t.dg->getMetaDeviceSoftPtrs(outputMdSps)) != 0) {
        t.callFailed("dg->getMetaDeviceSoftPtrs(outputMdSps)", rc);
        return;
    }
    // The right growth does not prove which disk was added, so the member list is searched for LUN
    // 2 as well.
    if (SoftPointer::find(outputMdSps, t.metaDeviceListSp[2].get()))
        t.found(": Addition of lun to disk group succeeded");
    else
        t.out.failure << t.name << ": ** Disk group " << t.createdDgs.front()->getName()
                      << " not showing newly added disk " << t.metaDeviceListSp[2]->getName()
                      << std::endl;
}

}  // namespace

int sbltest_dgLunResize(const std::string& lunName1, const std::string& lunName2,
                        const std::string& lunName3, VmAssistant* assistant) {
    DgLunTest t("sbltest_dgLunResize", assistant);
    if (t.setUp({lunName1, lunName2, lunName3}, ": Getting MD & Viziz pointers",
                eVmCanAdaptToResizedLun,
                "assistant->hasCapability(eVmCanAdaptToResizedLun, canResizeP, error_string)"))
        dgLunResizeSteps(t);
    // Runs also after a failed setUp, which may already have created the disk group.
    t.cleanUp();
    return CRBL_SUCCESS;
}

int sbltest_dgLunAdd(const std::string& lunName1, const std::string& lunName2,
                     const std::string& lunName3, VmAssistant* assistant) {
    DgLunTest t("sbltest_dgLunAdd", assistant);
    if (t.setUp({lunName1, lunName2, lunName3}, ": Get pointers to LUNs and MetaDevices",
                eVmCanAddLunToDiskGroup,
                "assistant->hasCapability(eVmCanAddLunToDiskGroup, canAddP, error_string)"))
        dgLunAddSteps(t);
    // Besides deleting the group, this returns LUN 2 to its former size, so the next assistant
    // starts from the same LUNs.
    t.cleanUp();
    return CRBL_SUCCESS;
}

int sbltest_diskGroupResizing(char* lunName1, char* lunName2, char* lunName3) {
    static const char kTest[] = "sbltest_diskGroupResizing";
    TestStreams out;
    // The check has to come before the calls below, which turn the pointers into std::string, and
    // that is undefined for a null pointer. The first argument refused decides the code.
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"lunName1", lunName1},
                                      {"lunName2", lunName2},
                                      {"lunName3", lunName3}})
        if (int rc = checkTextArgument(out.failure, kTest, name, value)) return rc;
    std::list<VmAssistant*> assistants = VmAssistant::getAssistants();
    // The tests use fixed names, so a group left over from an earlier run would make the creation
    // fail as a duplicate.
    int rc = removePrefixedDgs(kDgPrefix);
    if (rc != 0) {
        writeCallFailure(out.failure, "removePrefixedDgs(\"sbltest_dg\")", rc);
        return rc;
    }
    // Each assistant runs the resize test and then the add test on the same three LUNs. This works
    // because each test cleans up before it returns, and a finding in one does not keep the next
    // from running.
    for (VmAssistant* assistant : assistants) {
        out.trace << "Calling sbltest_dgLunResize with assistant " << assistant->getName()
                  << std::endl;
        sbltest_dgLunResize(lunName1, lunName2, lunName3, assistant);
        out.trace << "Calling sbltest_dgLunAdd with assistant " << assistant->getName()
                  << std::endl;
        sbltest_dgLunAdd(lunName1, lunName2, lunName3, assistant);
    }
    return CRBL_SUCCESS;
}

namespace {

const char kProvPrefix[] = "Disk Group Provisioning Test: ";

// 8 when any volume manager still reports the disk group or its object still exists.
int confirmDgNonexistent(const SoftPointer& dgSoftPtr, Operation& operation) {
    // Asks the volume managers directly first, then the storage layer, since either could still
    // know the group after a deletion.
    for (VmAssistant* assistant : VmAssistant::getAssistants()) {
        std::string shortName;
        // A manager that cannot form a short name from this disk group name is passed over, not
        // counted as a finding.
        if (assistant->getShortDiskGroupName(dgSoftPtr.getName(), shortName) != 0) continue;
        bool has = false;
        std::string errorText;
        // A failing query has no finding of its own; the disk group counts as still there,
        // so the step fails and the final deletions still run.
        if (assistant->hasDiskGroup(shortName, has, errorText) != 0 || has)
            return CRBL_ERROR_FOUND_TOO_MANY;
    }
    int rc = 0;
    DiskGroup* dg = DiskGroup::acquire(&operation, rc, dgSoftPtr);
    if (dg == nullptr) return rc;
    // Being able to acquire the object proves nothing, so exists() decides. It is read before the
    // release, after which dg must not be used.
    const bool exists = dg->exists();
    DiskGroup::release(dg);
    return exists ? CRBL_ERROR_FOUND_TOO_MANY : CRBL_SUCCESS;
}

// Carries one run of the provisioning test. steps goes through the cases in order and stops at the
// first failure, leaving its code in status; end then reports the error and deletes the disk
// groups still listed in removal. Call end after steps, before the object is destroyed.
class DgProvisioning {
  public:
    DgProvisioning() : operation(0) {}
    // Lets go of the disk group pointers, LUNs and devices before closing the operation they were
    // obtained with. Left to the members' own destructors, they would go after deinit.
    ~DgProvisioning() {
        secondDgSp.reset();
        firstDgSp.reset();
        luns.releaseAll();
        metaDevices.releaseAll();
        operation.deinit();
    }

    void line(std::ostream& stream, const std::string& label, const std::string& text) {
        stream << kProvPrefix << label << text << std::endl;
    }
    // Writes the line, keeps the code and returns false, so a case can end steps with a single
    // return.
    bool fail(const std::string& label, const std::string& text, int code) {
        line(out.failure, label, text);
        status = code;
        return false;
    }
    void toRemove(const std::string& name) {
        // Keeps each name once. The first group's name can come twice, from its creation and again
        // if the duplicate creation wrongly succeeds, and it should be deleted once.
        if (std::find(removal.begin(), removal.end(), name) == removal.end())
            removal.push_back(name);
    }
    // Call it after a successful deletion, so that end does not try again. A name that is not
    // listed changes nothing.
    void removed(const std::string& name) { removal.remove(name); }

    // A creation that must be refused: 8 when it was not (the disk group goes on the removal
    // list), or the wrong code.
    bool refusedCreate(const std::string& label, const std::string& dgName,
                       const std::list<SoftPointer*>& mds, const std::string& vmType,
                       std::initializer_list<int> expected, const char* expectedName,
                       const char* successWord) {
        SoftPointer* sp = nullptr;
        int rc =
            DiskGroup::createDiskGroup(dgName, mds, sp, vmType, false, false, false, &operation);
        HeldSoftPointer made(sp);
        // Success is the failure case here: a group now exists that nobody wanted, so its name is
        // noted for end before the case is reported.
        if (rc == 0) {
            toRemove(dgName);
            return fail(label, std::string("returned 0 not ") + expectedName,
                        CRBL_ERROR_FOUND_TOO_MANY);
        }
        // Several codes may be accepted, because volume managers can refuse the same mistake
        // differently; the message names just one of them.
        if (std::find(expected.begin(), expected.end(), rc) == expected.end())
            return fail(label, "returned " + std::to_string(rc) + " not " + expectedName, rc);
        line(out.success, label, std::string(successWord) + expectedName);
        return true;
    }

    bool createGood(const std::string& label, const std::string& dgName,
                    const std::list<SoftPointer*>& mds, HeldSoftPointer& dgSp,
                    const char* createFailed, const char* confirmFailed) {
        SoftPointer* made = nullptr;
        int rc = DiskGroup::createDiskGroup(dgName, mds, made, "", false, false, false, &operation);
        // Hands the pointer to the caller's holder before the code is checked. The later cases
        // delete and acquire the group through it.
        dgSp.reset(made);
        if (rc != 0) return fail(label, createFailed + std::to_string(rc), rc);
        // Noted before the confirmation, so a group that was created but does not pass confirmDgOk
        // is still deleted by end.
        toRemove(dgName);
        if ((rc = confirmDgOk(*dgSp, dgName, mds, operation)) != 0)
            return fail(label, confirmFailed + std::to_string(rc), rc);
        line(out.success, label, "succeeded.");
        return true;
    }

    bool steps(const std::list<std::string>& names);
    void end();

    Operation operation;
    TestStreams out;
    // 0 as long as no case has failed; it becomes the return value of the test.
    int status = 0;
    // Names of disk groups that exist as far as the test knows. Entries are added after a creation
    // and taken off after a deletion.
    std::list<std::string> removal;
    ListAutorelease<MetaDevice> metaDevices;
    ListAutorelease<Viziz> luns;
    SoftPointerListAd firstList, restList;
    HeldSoftPointer firstDgSp;
    HeldSoftPointer secondDgSp;
};

// The cases build on each other: the duplicate name needs the first group, and the busy deletion
// needs the second. New cases must respect that order. names must have at least two entries, which
// the caller checks.
bool DgProvisioning::steps(const std::list<std::string>& names) {
    int rc = getMdSpsFromLuns(names, metaDevices, luns, operation);
    if (rc != 0)
        return fail("",
                    "Getting MD references failed with error code " + std::to_string(rc) +
                        " from getMdSpsFromLuns",
                    rc);
    // The first device goes to firstList, which is then no longer empty, so the others go to
    // restList. Three LUNs give one and two.
    for (MetaDevice* md : metaDevices)
        (firstList.empty() ? firstList : restList).push_back(new SoftPointer(md));
    if ((rc = removePrefixedDgs(kDgPrefix)) != 0) {
        writeCallFailure(out.failure, "removePrefixedDgs(\"sbltest_dg\")", rc);
        status = rc;
        return false;
    }

    std::string label = "Create disk group with bad MD: ";
    char* filerNameText = nullptr;
    rc = ParseNames::makeFilerName(names.front().c_str(), &filerNameText);
    const std::string filerName = filerNameText != nullptr ? filerNameText : "";
    // The text is copied and freed before the checks, so neither outcome below has to free it.
    free(filerNameText);
    if (rc != 0 || filerName.empty())
        return fail(label, "Couldn't parse filer name in " + names.front(),
                    rc != 0 ? rc : CRBL_ERROR_INVALID_NAME);
    SoftPointer* filerSp = nullptr;
    if ((rc = Filer::makeCname(&operation, filerName, filerSp)) != 0)
        return fail(label, "Bad filer name " + filerName, rc);
    HeldSoftPointer filerOwned(filerSp);
    static const char kBadLunPath[] = "/vol/vol0/nonexistent_lun_path";
    SoftPointer* badMdSp = nullptr;
    // A soft pointer can be made for a LUN path that does not exist. Only the creation of the disk
    // group is expected to notice it.
    if ((rc = MetaDevice::makeCname(&operation, *filerSp, kBadLunPath, badMdSp)) != 0)
        return fail(
            label, std::string("makeCname failed on lun ") + kBadLunPath + "filer" + filerName, rc);
    SoftPointerListAd badList;
    badList.push_back(badMdSp);
    if (!refusedCreate(label, std::string(kDgPrefix) + "_bad", badList, "",
                       {CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_ERROR_VOLUME_MGR_ERROR},
                       "CRBL_ERROR_DEVICE_NOT_FOUND", "successfully returned "))
        return false;
    // Uses a good LUN and a good name, so the unknown volume manager is the one thing left to
    // refuse.
    if (!refusedCreate("create disk group with bad VM: ", std::string(kDgPrefix) + "_bad1",
                       firstList, "badvm", {CRBL_ERROR_NOT_FOUND}, "CRBL_ERROR_NOT_FOUND",
                       "successfully returned "))
        return false;
    if (!refusedCreate("create disk group with invalid name: ", std::string(kDgPrefix) + "_$%^&",
                       firstList, "", {CRBL_ERROR_INVALID_NAME}, "CRBL_ERROR_INVALID_NAME",
                       "sucessfully returned "))
        return false;
    if (!createGood("create good disk group with one lun: ", kFirstDg, firstList, firstDgSp,
                    "failed with ", "succeeded but confirmDgOk failed with "))
        return false;
    // The LUNs in restList are still free, so the refusal can only come from the name, which the
    // first group has just taken.
    if (!refusedCreate("create bad disk group (duplicate name): ", kFirstDg, restList, "",
                       {CRBL_ERROR_EALREADY}, "CRBL_ERROR_EALREADY", "successfully returned "))
        return false;
    const std::string secondDg = std::string(kDgPrefix) + "_2";
    if (!createGood("create second disk group with rest of LUNs: ", secondDg, restList, secondDgSp,
                    "returned ", "suceeded but confirmDgOk returned "))
        return false;

    label = "destroy first disk group: ";
    if ((rc = DiskGroup::deleteDiskGroup(*firstDgSp, &operation)) != 0)
        return fail(label, "returned " + std::to_string(rc), rc);
    removed(kFirstDg);
    // The soft pointer still names the group after its deletion and can be used to ask whether
    // anything remains of it.
    if ((rc = confirmDgNonexistent(*firstDgSp, operation)) != 0)
        return fail(label, "succeeded but confirmDgNonexistent returned " + std::to_string(rc), rc);
    line(out.success, label, "succeeded.");

    label = "Destroy nonexistent disk group (negative test): ";
    SoftPointer* uncreatedSp = nullptr;
    // The pointer is made for a name that was never created; the refusal is expected from the
    // deletion and not from here.
    rc = DiskGroup::makeSoftPointer(&operation, "", std::string(kDgPrefix) + "_uncreated",
                                    uncreatedSp);
    HeldSoftPointer uncreatedHeld(uncreatedSp);
    if (rc != 0) return fail(label, "makeCname failed with " + std::to_string(rc), rc);
    rc = DiskGroup::deleteDiskGroup(*uncreatedSp, &operation);
    uncreatedHeld.reset();
    if (rc != CRBL_ERROR_NOT_FOUND) {
        // A deletion that succeeds returns 0, which would read as a pass, so it is replaced by an
        // error code. Other wrong codes are kept as they are.
        status = rc == 0 ? CRBL_ERROR_FOUND_TOO_MANY : rc;
        return false;
    }
    line(out.success, label, "correctly failed.");

    label = "Destroy disk group w/ hvol (negative test): ";
    DiskGroup* dg = DiskGroup::acquire(&operation, rc, *secondDgSp);
    if (dg == nullptr)
        return fail(label, "Disk group acquire failed with " + std::to_string(rc),
                    rc != 0 ? rc : CRBL_ERROR_NOT_FOUND);
    SoftPointer* hvSp = nullptr;
    // Has its own variable, because the release below overwrites rc and has to happen whether or
    // not the volume was created.
    const int hvRc = dg->createHostVolume(std::string(kDgPrefix) + "_testvol", hvSp);
    HeldSoftPointer hvOwned(hvSp);
    // The group must be released before the deletion is tried. A group that is still held is
    // refused as in use, and CRBL_ERROR_BUSY would then say nothing about the host volume.
    if ((rc = DiskGroup::release(dg)) != 0)
        line(out.failure, label, "Disk group release failed with " + std::to_string(rc));
    if (hvRc != 0)
        return fail(label, "Host volume created failed with " + std::to_string(hvRc), hvRc);
    // The answer is only judged further down, after the host volume has been removed, so a wrong
    // answer does not leave the volume behind and the last case finds an empty group.
    const int kept = DiskGroup::deleteDiskGroup(*secondDgSp, &operation);
    dg = DiskGroup::acquire(&operation, rc, *secondDgSp);
    if (dg == nullptr) {
        line(out.failure, label, "Disk group acquire(2) failed with " + std::to_string(rc));
    } else {
        if ((rc = dg->deleteHostVolume(*hvSp)) != 0)
            line(out.failure, label, "HostVol destroy failed with " + std::to_string(rc));
        DiskGroup::release(dg);
    }
    if (kept != CRBL_ERROR_BUSY) {
        // A deletion that went through has removed the group, so its name comes off the list;
        // after another wrong code it stays there for end.
        if (kept == 0) removed(secondDg);
        return fail(label, "returned " + std::to_string(kept) + " not CRBL_ERROR_BUSY",
                    kept == 0 ? CRBL_ERROR_FOUND_TOO_MANY : kept);
    }
    line(out.success, label, "correctly failed.");

    label = "Destroy second disk group: ";
    // The same call that was refused above must work now that the host volume is gone.
    if ((rc = DiskGroup::deleteDiskGroup(*secondDgSp, &operation)) != 0)
        return fail(label, "failed with " + std::to_string(rc), rc);
    removed(secondDg);
    line(out.success, label, "succeeded.");
    return true;
}

void DgProvisioning::end() {
    // Comes before the deletions, which use the same operation and may fail with errors of their
    // own.
    if (status != 0) writeLastErrorReport(out.failure, operation);
    for (const std::string& name : removal) {
        SoftPointer* sp = nullptr;
        const int named = DiskGroup::makeSoftPointer(&operation, "", name, sp);
        HeldSoftPointer held(sp);
        // The result is not used, so status keeps the code of the case that failed. A name for
        // which no soft pointer could be made is skipped, as sp cannot be relied on then.
        if (named == 0) DiskGroup::deleteDiskGroup(*sp, &operation);
    }
}

}  // namespace

int sbltest_diskGroupProvisioning(char** lunList) {
    DgProvisioning t;
    const std::list<std::string> names = listArgument(lunList);
    for (const std::string& name : names) t.out.trace << "\t" << name << std::endl;
    // One LUN is needed for the first group and at least one more for the second; with fewer, no
    // case is run and no disk group is touched.
    if (names.size() < 2)
        t.status = CRBL_ERROR_BAD_PARAM;
    else
        t.steps(names);
    // Runs on both branches. After too few LUNs the removal list is empty, so it only writes the
    // error report.
    t.end();
    return t.status;
}
