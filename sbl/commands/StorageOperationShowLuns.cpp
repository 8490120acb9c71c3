// The LUN and device listings of storage show: which of the LUNs a show names do not exist,
// which exist without being connected to this host and which the host sees, the rows of both
// listings, and the disk groups and file systems that sit on the connected LUNs, which the show
// lists afterwards. Listing changes nothing on the host or the storage systems; every object
// acquired here is released before the method returns, but for the entities createDgList
// hands back.
//
// The local lists of soft pointers hold copies owned by the list, so that no entry depends on
// an object staying translated after it was released.
#include <stdint.h>

#include <list>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblmisc.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Centres on showVdisksInfo, which acquires each LUN, checks access and sorts it; the usable ones
// go to getFileSpecSpsFromVizizSps, which leads from LUN to multipath device and on to disk groups
// and host devices. showLuns and showDevices format the results into strings passed in by their
// callers, so a table that fails halfway can be dropped. createDgList turns soft pointers into
// acquired entities, with an entry on a volume manager replaced by its disk group. Ownership
// differs by list: a SoftPointerList frees its entries, while a plain list holds either borrowed
// pointers or ones its user must delete.
#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kVolumeResource = 3;
const char* const kStorageRead = "KV.Storage.Read";

// Column widths of the two listings.
constexpr std::string::size_type kLunPathWidth = 47;
constexpr std::string::size_type kLunSizeWidth = 5;
constexpr std::string::size_type kDeviceNameWidth = 23;
constexpr std::string::size_type kDeviceSizeWidth = 8;
constexpr std::string::size_type kLongNameWidth = 32;
// A transport text longer than this is followed by a blank instead of a tab.
constexpr std::string::size_type kTransportTabLimit = 8;

const std::string kLunHeader =
    " lun path" + std::string(39, ' ') + "size" + std::string(3, ' ') + "state";
const std::string kLunDashes = " " + std::string(29, '-') + std::string(18, ' ') +
                               std::string(6, '-') + " " + std::string(6, '-');
const char* const kDeviceHeader =
    " device filename   \tadapter\tpath\tsize\tproto\tstate\tclone      lun path\t\t\tbacking "
    "snapshot";
const char* const kDeviceDashes =
    "----------------   \t-------\t----\t----\t-----\t-----\t-----      --------\t\t\t---------"
    "-------";

// text padded with blanks to width (unchanged when it is that long already).
std::string padded(const std::string& text, std::string::size_type width) {
    // Never cuts: f1 padded to 5 gets three blanks, while a text of 5 or more characters comes
    // back unchanged and pushes the following columns to the right.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The size column: the short size text, "?" when the LUN reports no size.
std::string sizeText(uint64_t size) {
    // Read as signed, a size with the top bit set turns negative: all bits set gives -1 and prints
    // as a question mark. Zero is formatted like an ordinary size.
    const int64_t bytes = static_cast<int64_t>(size);
    if (bytes < 0) return "?";
    char buffer[SBL_FORMAT_SIZE_BUFLEN];
    sbl_format_size(buffer, bytes);
    return buffer;
}

const char* cloneLine(const Viziz& lun) {
    return lun.getBackingSnapshot().empty() ? "Clone: NO \n" : "Clone: YES \n";
}

void deleteAll(std::list<SoftPointer*>& list) {
    SoftPointer::clearList(list);
}

// Appends a copy of sp unless the list names that object already (a holder, or a plain list
// whose owner frees it).
template <class List>
void addCopyOnce(List& list, const SoftPointer& sp) {
    if (SoftPointer::find(list, &sp)) return;
    list.push_back(new SoftPointer(sp));
}

// Takes out of list and deletes the entries that are not in before (the ones a call added).
void dropAdded(std::list<SoftPointer*>& list, const std::list<SoftPointer*>& before) {
    // Entries are told apart by address, so before has to be an earlier copy of this same list,
    // with none of its entries deleted since. Example: before holds a and b, the list now a, b and
    // c; a and b stay in order, c is unlinked and deleted. An equal soft pointer at another
    // address counts as added.
    for (auto it = list.begin(); it != list.end();) {
        bool old = false;
        for (const SoftPointer* b : before) old = old || b == *it;
        if (old) {
            ++it;
        } else {
            // The holder takes the pointer before its node is erased and deletes it at the end of
            // this block.
            HeldSoftPointer gone(*it);
            it = list.erase(it);
        }
    }
}

// The holder gives up its entries for the duration, since the plain version deletes some itself
// and they must not have two owners. splice moves the survivors back without copying them.
void dropAdded(SoftPointerList& list, const std::list<SoftPointer*>& before) {
    std::list<SoftPointer*> entries = list.take();
    dropAdded(entries, before);
    list.splice(list.end(), entries);
}

}  // namespace

// Header and rows have to agree on the column, so both listings ask once at their start and keep
// the answer.
bool StorageOperation::showSharedColumn() const {
    return cmdInfo != nullptr && (cmdInfo->devicetype != nullptr || cmdInfo->verbose);
}

// Both outputs are set even if the lookup fails, from whatever it put into the lists; showLuns and
// showDevices trace the status and use them all the same. shared depends on the foreign groups
// alone. The device type shared lets only shared LUNs pass, another value only unshared ones, and
// none lets both pass.
int StorageOperation::lunPassesDeviceTypeFilter(const SoftPointer& lunSp, bool& passes,
                                                bool& shared) {
    std::list<std::string> local, mixed, foreign;
    int status = getMappedIgroupsByCategory(lunSp, local, mixed, foreign);
    shared = !foreign.empty();
    passes = true;
    if (cmdInfo != nullptr && cmdInfo->devicetype != nullptr)
        passes = std::string(cmdInfo->devicetype) == "shared" ? shared : !shared;
    return status;
}

int StorageOperation::showLuns(const std::list<SoftPointer*>& luns, std::string& text) {
    // Reports present at the start are put aside, those of the listing are cleared at the end, and
    // only then are the saved ones restored. Clearing after the restore would lose them.
    ErrorReportList saved;
    saveErrorReportList(saved);
    const bool sharedColumn = showSharedColumn();
    text += kLunHeader;
    if (sharedColumn) text += "    shared";
    text += "\n";
    text += kLunDashes;
    if (sharedColumn) text += "    ------";
    text += "\n";

    for (SoftPointer* lunSp : luns) {
        if (lunSp == nullptr) continue;
        int status = 0;
        Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
        // A LUN that cannot be acquired keeps a row under the name in its soft pointer. It never
        // reaches the filter, so it appears whatever device type was asked for.
        if (!lun) {
            text += lunSp->getName() + "\t unknown error\n";
            continue;
        }
        bool passes = true, shared = false;
        status = lunPassesDeviceTypeFilter(*lunSp, passes, shared);
        if (status != 0)
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::showLuns: getMappedIgroupsByCategory failed => %d\n",
                     status);
        if (!passes) continue;
        text += " " + padded(lun->getFilerName() + ":" + lun->getPathName(), kLunPathWidth) + " ";
        text += padded(sizeText(lun->getSize()), kLunSizeWidth) + " ";
        text += lun->isOnline() ? "online " : "offline";
        text += " ";
        text += !sharedColumn ? "\n" : (shared ? "\tYes\n" : "\tNo\n");
        if (cmdInfo != nullptr && cmdInfo->status) text += cloneLine(*lun);
    }
    // The listing never leaves error reports behind.
    clearErrorReports();
    restoreErrorReportList(saved);
    return 0;
}

// A return value other than 0 and CRBL_ERROR_INCOMPLETE_INFO can leave text in the middle of a
// row; the callers here therefore pass a fresh string and drop it on failure. record goes to the
// discovery handler for each device whose row was completed.
int StorageOperation::showDevices(const std::list<SoftPointer*>& devices, bool capabilities,
                                  DiscoveryRecord record, std::string& text) {
    const bool sharedColumn = showSharedColumn();
    const bool statusOption = cmdInfo != nullptr && cmdInfo->status;
    int status = 0;
    bool filerReportSeen = false;

    text += "\n";
    text += kDeviceHeader;
    if (sharedColumn) text += "\tshared";
    text += "\n";
    text += kDeviceDashes;
    if (sharedColumn) text += "\t------";
    text += "\n";

    for (SoftPointer* deviceSp : devices) {
        if (deviceSp == nullptr) continue;
        // Released in the reverse order: the LUN, the device's translation, the device.
        Held<PhysicalDevice> device(PhysicalDevice::acquire(this, status, *deviceSp));
        // A device that cannot be acquired ends the listing, unlike one that merely has no LUN
        // behind it.
        if (!device) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::showDevices: PhysicalDevice::acquire failed => %d\n",
                     status);
            return status;
        }
        const std::string deviceColumn = padded(deviceSp->getName(), kDeviceNameWidth) + "\t";
        // metaSp is not freed in this method and is used only while device is held.
        SoftPointer* metaSp = nullptr;
        status = device->getMetaDeviceSoftPtr(metaSp);
        if (status != 0 || metaSp == nullptr) {
            // The device could not be translated to a LUN: it still gets a row.
            text += deviceColumn;
            ErrorReport* own =
                ErrorReport::find(errorReports, device->getClassName(), device->getObjectName());
            // The row now tells the user about this device, so its report is removed; otherwise it
            // would still be in errorReports after the listing.
            if (own != nullptr) removeErrorReport(own);
            // The SCSI identity may have been read although the storage system behind it
            // could not be reached: the row then names the LUN as the device reported it.
            const std::string identity = device->getFilerLunPath();
            // f1:/vol/a/l1 gives f1. An empty identity gives an empty name, which selects the
            // message that names no LUN.
            const std::string filerName = identity.substr(0, identity.find(':'));
            if (filerName.empty()) {
                text += "information not available -- LUN may be offline\n";
            } else {
                const ErrorReport* filerReport =
                    ErrorReport::find(errorReports, "Filer", filerName.c_str());
                // Only the first report found is traced, though each such LUN gets its row. The
                // flag is what later turns the result into CRBL_ERROR_INCOMPLETE_INFO.
                if (filerReport != nullptr && !filerReportSeen) {
                    ST_TRACE(CRBL_ADMINERROR_LEVEL,
                             "StorageOperation::showDevices: storage system %s: %d %s\n",
                             filerName.c_str(), filerReport->getCode(),
                             filerReport->getMessage().c_str());
                    filerReportSeen = true;
                }
                text += "LUN information not accessible  " + identity + "\n";
            }
            // The row has dealt with the failed translation, so its status must not become the
            // result of the method.
            status = 0;
            continue;
        }

        status = checkRbacForSoftPointer(kStorageRead, kVolumeResource, *metaSp);
        if (status == CRBL_OWM_EXCEPTION) return status;
        status = 0;
        Held<MetaDevice> meta(MetaDevice::acquire(this, status, *metaSp));
        if (!meta) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            return status;
        }
        SoftPointer* lunSp = meta->getVizizSoftPtr();
        if (lunSp == nullptr) continue;
        Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
        if (!lun && status == 0) status = CRBL_ERROR_NOT_FOUND;
        bool passes = true, shared = false;
        int categoryStatus = lunPassesDeviceTypeFilter(*lunSp, passes, shared);
        if (categoryStatus != 0)
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::showDevices: getMappedIgroupsByCategory failed => %d\n",
                     categoryStatus);
        // Tested before the row is begun, so a LUN that is filtered out leaves nothing in text.
        if (!passes) continue;

        const std::string longName = meta->getLunLongName();
        text += deviceColumn + "  -  \t" + (device->getScsiFlag() ? "P" : "-") + "    ";
        if (!lun) {
            text += "?\t?\t" + longName + "\n";
            continue;
        }

        // A protocol that cannot be read just shows as a dash, while a failing getCloneType below
        // ends the listing.
        std::string transport = "-";
        int protocol = -1;
        if (lun->getScsiProtocol(protocol) == 0) transport = Viziz::getTransportText(protocol);
        text += transport.size() <= kTransportTabLimit ? "\t" : " ";
        std::string cloneType, backing;
        status = lun->getCloneType(cloneType, backing);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::showDevices: Viziz::getCloneType failed => %d\n", status);
            return status;
        }
        const std::string size = sizeText(lun->getSize());
        // Fills up to 8 characters: a size of three characters gets five blanks. One of 8 or more
        // still gets a single blank, so that it does not run into the next column. The long name
        // is treated alike with a width of 32.
        text +=
            size +
            std::string(size.size() < kDeviceSizeWidth ? kDeviceSizeWidth - size.size() : 1, ' ');
        text += transport;
        text += lun->isOnline() ? "online" : "offline";
        text += "\t" + cloneType + " " + longName;
        text += std::string(longName.size() < kLongNameWidth ? kLongNameWidth - longName.size() : 1,
                            ' ');
        text += backing;
        if (!sharedColumn) {
            text += "\n";
        } else {
            if (longName.size() < kLongNameWidth) text += "\t";
            text += shared ? "\t\tYes\n" : "\t\tNo\n";
        }

        if (capabilities) {
            // A missing volume pointer and a volume that cannot be acquired both leave the holder
            // empty and give the same message; neither affects status.
            SoftPointer* volumeSp = lun->getFilerVolSoftPtr();
            int volumeStatus = 0;
            Held<FilerVolume> volume(
                volumeSp == nullptr ? nullptr : FilerVolume::acquire(this, volumeStatus, *volumeSp));
            if (!volume) {
                text += "cannot get filer volume information for capabilities\n";
            } else {
                std::string type;
                if (volume->getTwinvolType(type) != 0)
                    text += "cannot determine volume type\n";
                else if (type == "restricted")
                    text +=
                        "allowed operations: snap disconnect; snap list; snap show; storage "
                        "show; storage list\n";
                else
                    text += "allowed operations: all\n";
            }
        }
        if (statusOption) text += cloneLine(*lun);
        handleBaseDeviceForDiscoveryKvapi(device.get(), lun.get(), record);
    }
    // Incomplete information takes precedence over status. It tells the caller that the loop ran
    // to its end and the table may be printed, although some rows lack their LUN data.
    return filerReportSeen ? CRBL_ERROR_INCOMPLETE_INFO : status;
}

// Adds to the caller's lists: fileSpecs gets the disk groups on the connected LUNs, devices the
// host devices outside such groups, notConnected the LUNs without a usable multipath device. The
// entries of luns must not be null, as they are dereferenced untested; showVdisksInfo has already
// left nulls out.
int StorageOperation::getFileSpecSpsFromVizizSps(const std::list<SoftPointer*>& luns,
                                                 std::list<SoftPointer*>& fileSpecs,
                                                 SoftPointerList& devices,
                                                 SoftPointerList& notConnected) {
    // These hold the same pointers as the caller's lists and own nothing. They let dropAdded tell
    // old entries from new ones after a failure.
    const std::list<SoftPointer*> fileSpecsBefore = fileSpecs;
    const std::list<SoftPointer*> notConnectedBefore = notConnected;

    // The LUNs' multipath devices, each once.
    SoftPointerList metaSps;
    for (SoftPointer* lunSp : luns) {
        HeldSoftPointer metaSp;
        // The pointer goes to the holder before the status is tested, so it is freed even if the
        // call failed after making it. Returning from here or from the next loop needs no undo,
        // because nothing has been added to the caller's lists yet.
        SoftPointer* madeMetaSp = nullptr;
        int status = MetaDevice::makeMetaDeviceSoftPtr(this, *lunSp, madeMetaSp);
        metaSp.reset(madeMetaSp);
        if (status != 0) return status;
        if (!SoftPointer::find(metaSps, metaSp.get())) metaSps.push_back(metaSp.take());
    }

    // Their host devices; a lookup that finds nothing is no failure of the listing.
    std::list<SoftPointer*> paths;
    // The paths are thrown away; the loop below asks each multipath device for its host devices
    // instead.
    int status =
        MetaDevice::getPhysDevSoftPtrList(this, metaSps, true, m_allHostDeviceNames, paths);
    deleteAll(paths);
    if (status != 0) {
        clearErrorReports();
        status = 0;
    }
    // Serves the trace only. A LUN without device nodes is not dropped here; the cookie test
    // further down decides whether it is connected.
    std::string unseen;
    for (SoftPointer* metaSp : metaSps) {
        Held<MetaDevice> meta(MetaDevice::acquire(this, status, *metaSp));
        if (!meta) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            return status;
        }
        std::list<SoftPointer*> own;
        meta->getPhysicalDeviceSoftPtrs(own);
        if (own.empty()) unseen += "\n\t" + metaSp->getName();
    }
    if (!unseen.empty())
        ST_TRACE(CRBL_VERBOSE_LEVEL,
                 "StorageOperation::getFileSpecSpsFromVizizSps: Unable to identify device nodes "
                 "corresponding to the following LUN(s).\nThe LUN(s) on the filer may be offline "
                 "or unmapped or may not be completely initialized on the host:%s\n",
                 unseen.c_str());

    // Connected: the host has a multipath device of the LUN.
    std::list<MetaDevice*> connected;
    // Walks the LUNs again and not metaSps, because notConnected has to name the LUN. Failures
    // leave by break and not by return, since connected holds acquired devices that are released
    // further down.
    for (SoftPointer* lunSp : luns) {
        HeldSoftPointer metaSp;
        SoftPointer* madeMetaSp = nullptr;
        status = MetaDevice::makeMetaDeviceSoftPtr(this, *lunSp, madeMetaSp);
        metaSp.reset(madeMetaSp);
        if (status != 0) break;
        Held<MetaDevice> meta(MetaDevice::acquire(this, status, *metaSp));
        if (!meta) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            break;
        }
        Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
        if (!lun) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            break;
        }
        std::string cookie;
        // take hands the reference over to connected, so the holder no longer gives it back. A
        // failing call and an empty cookie both count as not connected.
        if (meta->getMpluCookie(cookie) == 0 && !cookie.empty()) {
            connected.push_back(meta.take());
            continue;
        }
        status = 0;
        addCopyOnce(notConnected, *lunSp);
    }

    // What lies on the connected devices.
    std::list<MetaDevice*> outside;
    bool searched = true;
    if (m_element_type == CMD_ELEMENT_RAW) {
        outside = connected;
    } else {
        std::list<SoftPointer*> found;
        status = findDiskGroupsByDevices(connected, found, outside);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::getFileSpecSpsFromVizizSps: findDiskGroupsByDevices "
                     "failed => %d\n",
                     status);
            // After a failed search outside cannot be relied on, so no devices are collected from
            // it; the release and the undo below still run.
            searched = false;
        } else {
            ST_TRACE(CRBL_VERBOSE_LEVEL,
                     "StorageOperation::getFileSpecSpsFromVizizSps: searched %d luns: found %d "
                     "dgs, %d not matching luns\n",
                     static_cast<int>(connected.size()), static_cast<int>(found.size()),
                     static_cast<int>(outside.size()));
            // found is freed right after this, so fileSpecs needs copies. A group the caller had
            // already named is not entered twice.
            for (SoftPointer* sp : found) addCopyOnce(fileSpecs, *sp);
        }
        deleteAll(found);
    }
    if (searched) {
        for (MetaDevice* meta : outside) {
            // The pointers in own are not freed here, and the multipath devices are released right
            // after this loop, hence the copies.
            std::list<SoftPointer*> own;
            status = meta->getPhysicalDeviceSoftPtrs(own);
            for (const SoftPointer* sp : own) devices.push_back(new SoftPointer(*sp));
        }
    }
    for (MetaDevice* meta : connected) MetaDevice::release(meta);

    // Gives the caller back the two lists as they came in. devices is not rolled back;
    // showVdisksInfo returns on failure and its local list goes with it.
    if (status != 0) {
        dropAdded(fileSpecs, fileSpecsBefore);
        dropAdded(notConnected, notConnectedBefore);
    }
    return status;
}

// Output takes two ways: missing LUNs and connected devices are printed at once, while the rows of
// unconnected LUNs go into notConnectedText for the caller to place. somethingListed is set by all
// three kinds, lunsListed only by the last two, so a show that found no LUN can be told from one
// that listed some.
int StorageOperation::showVdisksInfo(const std::list<SoftPointer*>& luns,
                                     std::list<SoftPointer*>& fileSpecs, int protoFlags[3],
                                     bool& lunsListed, bool& somethingListed,
                                     std::string& notConnectedText, bool listFileSpecDevices,
                                     int& incompleteStatus) {
    std::string notFoundText;
    int notFound = 0;
    std::list<SoftPointer*> connected;     // the caller's soft pointers
    SoftPointerList notConnected;          // copies
    int status = 0;

    for (SoftPointer* lunSp : luns) {
        if (lunSp == nullptr) continue;
        Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
        if (!lun) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::showVdisksInfo: Viziz::acquire failed => %d\n", status);
            return status;
        }
        // The exception value ends the method. Another refusal drops the LUN without a word, so it
        // shows up in none of the three groups.
        status = checkRbacForSoftPointer(kStorageRead, kVolumeResource, *lunSp);
        if (status == CRBL_OWM_EXCEPTION) return status;
        if (status != 0) {
            status = 0;
            continue;
        }
        // Existence is tested first, so that a missing LUN goes under not found and not among the
        // unconnected ones. Being mapped and online makes a LUN connected only provisionally:
        // getFileSpecSpsFromVizizSps may still put it into notConnected.
        if (!lun->exists()) {
            notFoundText += " " + lun->getFilerName() + ":" + lun->getPathName() + "\n";
            ++notFound;
        } else if (!lun->isMapped() || !lun->isOnline()) {
            addCopyOnce(notConnected, *lunSp);
        } else {
            connected.push_back(lunSp);
        }
    }
    if (notFound > 0) {
        printOutput("LUNs not found:\n" + notFoundText + "\n");
        somethingListed = true;
    }

    SoftPointerList devices;  // copies
    // Taken before the search, so that the groups it adds can be told from the caller's own
    // entries and dropped again.
    const std::list<SoftPointer*> fileSpecsBefore = fileSpecs;
    if (!connected.empty()) {
        status = getFileSpecSpsFromVizizSps(connected, fileSpecs, devices, notConnected);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::showVdisksInfo: getFileSpecSpsFromVizizSps failed => "
                     "%d\n",
                     status);
            return status;
        }
        addProtoToArr(devices, protoFlags);
    }
    printOutput("\n");

    // Has to follow the search, which can add further LUNs to notConnected.
    if (!notConnected.empty()) {
        showLuns(notConnected, notConnectedText);
        notConnected.clear();
        lunsListed = true;
        somethingListed = true;
    }

    // Covers the caller's own entries as well as the groups just found, and enters each of their
    // devices once. The found groups then leave fileSpecs, because their devices are already in
    // the table below. Without the flag they stay there for the caller.
    if (listFileSpecDevices) {
        for (SoftPointer* specSp : fileSpecs) {
            Held<FileSpec> spec(FileSpec::acquire(this, status, *specSp));
            if (!spec) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                return status;
            }
            std::list<SoftPointer*> own;
            if (spec->getPhysicalDeviceSoftPtrs(own) != 0)
                ST_TRACE(CRBL_ADMINERROR_LEVEL,
                         "StorageOperation::showVdisksInfo: getPhysicalDeviceSoftPtrs failed for "
                         "%s\n",
                         specSp->getName().c_str());
            for (const SoftPointer* sp : own) addCopyOnce(devices, *sp);
        }
        dropAdded(fileSpecs, fileSpecsBefore);
    }

    status = 0;
    if (!devices.empty()) {
        addProtoToArr(devices, protoFlags);
        std::string listing;
        const bool capabilities = cmdInfo != nullptr && cmdInfo->capabilities;
        // These devices are listed on their own and not under a group or file system, so there is
        // no record to pass.
        status = showDevices(devices, capabilities, nullptr, listing);
        if (status == CRBL_ERROR_INCOMPLETE_INFO) {
            incompleteStatus = CRBL_ERROR_INCOMPLETE_INFO;
            status = 0;
        }
        // After a failure none of the partly built table is printed, and the status goes back to
        // the caller.
        if (status == 0) {
            printOutput("Connected LUNs and devices:\n" + listing + "\n");
            lunsListed = true;
            somethingListed = true;
        } else {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::showVdisksInfo: showDevices failed => %d\n", status);
        }
    }
    return status;
}

// Each entry put into entities carries one reference that the caller has to release, even when the
// method returns early with an error. A file spec that cannot be acquired ends the method; one
// that does not exist, or whose disk group cannot be had, is noted in text and passed over.
int StorageOperation::createDgList(const std::list<SoftPointer*>& fileSpecs,
                                   std::list<FileSpec*>& entities, std::string& text,
                                   bool& disabledDg) {
    int status = 0;
    for (SoftPointer* specSp : fileSpecs) {
        if (specSp == nullptr) continue;
        Held<FileSpec> spec(FileSpec::acquire(this, status, *specSp));
        if (!spec) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            return status;
        }
        const std::string name = specSp->getName();
        if (!spec->exists()) {
            spec.reset();
            text += name + " -- " + takeErrorReportText(specSp->getClassName(), name);
            continue;
        }
        bool volMgr = false;
        status = FileSpec::isVolMgr(spec.get(), volMgr);
        // A disabled group shows up only in text and in the flag; the file system does not enter
        // entities.
        if (status == CRBL_ERROR_DG_DISABLED) {
            text += "FS (" + name + ") refers to a disabled DG\n";
            disabledDg = true;
            continue;
        }
        if (status != 0) continue;
        if (!volMgr) {
            // A file system on a LUN or an NFS export is listed itself.
            entities.push_back(spec.take());
            continue;
        }
        // On a volume manager: its disk group is listed, once.
        SoftPointer* dgSp = nullptr;
        status = spec->getDiskGroupSoftPtr(dgSp);
        // The pointer is freed here, and it is taken over before the status is looked at, so a
        // failed lookup leaves nothing behind.
        HeldSoftPointer dgCopy(dgSp);
        // Given back before its disk group is acquired: the two may be one object.
        spec.reset();
        Held<FileSpec> dg;
        if (status == 0 && dgCopy) dg.reset(FileSpec::acquire(this, status, *dgCopy));
        if (!dg) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            text += name + " -- " + takeErrorReportText(specSp->getClassName(), name);
            continue;
        }
        // Compared by address, which relies on acquire giving the same object for a group that is
        // already held. Example: of two file systems on one group, the first puts the group into
        // entities; the second finds that address there, and its own reference is returned when dg
        // goes out of scope.
        bool listed = false;
        for (const FileSpec* e : entities) listed = listed || e == dg.get();
        // Listed once: a second reference goes back.
        if (!listed) entities.push_back(dg.take());
    }
    return status;
}
