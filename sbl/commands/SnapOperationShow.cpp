// Snap show (command type 1) and the web-service snapshot list (type 48): works out which
// snapshots the command names (by name, through storage volumes, or through the volumes its
// host entities and LUNs lie on), keeps those the caller may read and hands each to
// Snapshot::show. With host entities or LUNs named directly only the snapshots whose table
// of contents holds one of them qualify. The errors found on the way are printed at the end,
// each once; a missing read right is reported as one warning. Nothing is changed on the
// storage systems or the host.
//
// Ownership: the meta-device soft pointers made by the translation are this run's and deleted
// here; the LUN soft pointers of m_vizizSoftPointerList and those the devices hand out are
// borrowed; the qualifying snapshots stay in m_snapshotList for deinit.
#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/core/sblconfig.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define SS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kNotDiscovered =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_VIZIZ_NOT_DISCOVERED);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
constexpr const char* kReadRight = "KV.SnapShot.Read";
constexpr int kVolumeResource = 3;
constexpr uint32_t kNfsProtocol = 1;

bool contains(const std::list<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The disk group's name without the volume manager's prefix or path.
std::string lastComponent(const std::string& name) {
    const size_t at = name.find_last_of("/:");
    return at == std::string::npos ? name : name.substr(at + 1);
}

}  // namespace

int SnapOperation::snapShow(struct soap*, void* response) {
    SS_TRACE(CRBL_VERBOSE_LEVEL,
             "SnapOperation::snapShow - starting: %d snapshots, %d filespecs, %d LUNs\n",
             static_cast<int>(m_snapNames.size()), static_cast<int>(m_fileSpecList.size()),
             static_cast<int>(m_vizizSoftPointerList.size()));
    // Every table of contents read names its storage systems through the address map, which
    // nothing in this command changes: the map file is read once for all of them.
    MigrateMapScope migrateMap;

    // Only snapshots holding what the command named directly qualify.
    bool filter = !m_fileSpecList.empty();
    if (!filter) {
        for (SoftPointer* sp : m_vizizSoftPointerList) {
            int status = 0;
            Held<Viziz> lun(Viziz::acquire(this, status, *sp));
            if (!lun) return status != 0 ? status : kNotFound;
            const bool named = !lun->m_givenName.empty();
            lun.reset();
            if (named) {
                filter = true;
                break;
            }
        }
    }

    std::list<std::string> volumeNames;
    std::list<std::string> fileSpecErrorNames;
    // The reports held before and after the devices were looked for; put back at the end.
    struct SavedReports {
        ErrorReportList first, second;
        ~SavedReports() {
            ErrorReport::cleanErrorReportList(first, "snapShow");
            ErrorReport::cleanErrorReportList(second, "snapShow");
        }
    } saved;
    bool noDevices = false;
    int status =
        collectShowVolumes(volumeNames, fileSpecErrorNames, saved.first, saved.second, noDevices);
    if (status != 0 || noDevices) return status;
    if (!volumeNames.empty()) {
        const int count = static_cast<int>(volumeNames.size());
        status = saveSnapshotNamesFromFilerVol(volumeNames, count);
        if (status != 0) return status;
    }

    // The tables of contents the filter read, one per qualifying snapshot: shown as read, as
    // nothing in this command changes a snapshot.
    std::map<const Snapshot*, std::unique_ptr<SnapshotTOC>> tables;
    // The snapshots of a volume come one after another: the volume found for the first is held
    // for those that name it alike (nothing in this command changes what a name stands for).
    Held<FilerVolume> volume;
    std::string volumeName;  // what the held volume was found by
    for (const std::string& name : m_snapNames) {
        SS_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapShow %s\n", name.c_str());
        std::string wanted;
        if (!snapshotVolumeName(name, volume.get(), wanted, status))
            return status != 0 ? status : kNotFound;
        if (!volume || wanted != volumeName) {
            volume.reset(findFilerVolumeNamed(wanted, status));
            if (!volume) return status != 0 ? status : kNotFound;
            volumeName = wanted;
        }
        Held<Snapshot> snapshot(makeSnapshotObjectOn(name, volume.get(), status));
        if (!snapshot) return status != 0 ? status : kNotFound;
        if (std::find(m_snapshotList.begin(), m_snapshotList.end(), snapshot.get()) !=
            m_snapshotList.end())
            continue;
        std::unique_ptr<SnapshotTOC> table;
        if (filter) {
            bool holds = false;
            status = snapshotHoldsCommandEntities(snapshot.get(), name, holds, table);
            if (status != 0 || !holds) {
                snapshot.reset();
                if (status == 0) continue;
                return status;
            }
        }
        const int right = checkRbacForSoftPointer(kReadRight, kVolumeResource,
                                                  snapshot->getFilerVolumeSoftPointer());
        if (right == CRBL_OWM_EXCEPTION) {
            snapshot.reset();
            return CRBL_OWM_EXCEPTION;
        }
        if (right != 0) {
            snapshot.reset();
            continue;
        }
        Snapshot* kept = snapshot.take();
        m_snapshotList.push_back(kept);
        if (table) tables[kept] = std::move(table);
        SS_TRACE(CRBL_VERBOSE_LEVEL,
                 "SnapOperation::snapShow:: Insert snapshot %s (FilerVolume: %s) to list\n",
                 kept->getObjectName(), kept->getFilerVolumeName().c_str());
    }
    volume.reset();

    const command_info* info = getCmdInfo();
    FILE* output = info != nullptr && info->output != nullptr ? info->output : stdout;
    bool first = true;
    status = 0;
    for (Snapshot* snapshot : m_snapshotList) {
        const auto read = tables.find(snapshot);
        status = snapshot->show(output, first, m_storageSnapshotList, m_isKvapiSnapList,
                                read != tables.end() ? read->second.get() : nullptr);
        if (status == 0) first = false;
    }
    tables.clear();
    if (m_isKvapiSnapList) status = updateKvSnapListResult(response, m_storageSnapshotList);
    if (m_snapshotList.empty() && fileSpecErrorNames.empty())
        printOutput(std::string(getCommandTypeName(getCmdType())) + ": no matching snapshots\n");

    // The reports of the first steps come back (those already held are not doubled); the
    // first error decides the status.
    restoreErrorReportList(saved.first);
    restoreErrorReportList(saved.second);
    const ErrorReportList reports = getErrorReports();
    if (!reports.empty()) status = reports.front()->toCrblError();

    for (const char* className : {"DiskGroup", "FileSystem", "FileSpecOperation"})
        findAndPrintErrorReports(className, fileSpecErrorNames);
    findAndPrintErrorReports("Filer", m_errorFilerNames);
    findAndPrintErrorReports("FilerVolume", m_errorFilerVolNames);
    clearErrorReports();

    std::list<std::string> denied = getAccessDeniedMessages();
    denied.sort();
    denied.unique();
    std::string deniedText;
    for (const std::string& text : denied) deniedText += text;
    if (!deniedText.empty())
        reportError("SnapOperation", "???", CRBL_ERROR_NO_PERMISSION, CRBL_WARNING_LEVEL, 2720,
                    "%s", deniedText.c_str());
    return status;
}

int SnapOperation::collectShowVolumes(std::list<std::string>& volumeNames,
                                      std::list<std::string>& fileSpecErrorNames,
                                      ErrorReportList& savedFirst, ErrorReportList& savedSecond,
                                      bool& noDevices) {
    noDevices = false;
    std::list<SoftPointer*> nonNfs, nfs;  // borrowed from m_fileSpecList
    if (!m_fileSpecList.empty() && m_snapNames.empty()) {
        for (SoftPointer* sp : m_fileSpecList) {
            int status = 0;
            Held<FileSpec> spec{FileSpec::acquire(this, status, *sp)};
            if (!spec) return status != 0 ? status : kNotFound;
            const std::string name = spec->getObjectName();
            if (!spec->exists()) {
                fileSpecErrorNames.push_back(name);
                reportError(name, "FileSpecOperation", kNotDiscovered, CRBL_ADMINERROR_LEVEL, 1283,
                            "%s -- corresponding devices not found or not supported.\n",
                            name.c_str());
                continue;
            }
            bool volMgr = false;
            if (FileSpec::isVolMgr(spec.get(), volMgr) == 0 && volMgr) {
                nonNfs.push_back(sp);
            } else if (auto* fs = dynamic_cast<FileSystem*>(spec.get())) {
                (fs->getProtocol() == kNfsProtocol ? nfs : nonNfs).push_back(sp);
            }
        }
    }

    saveErrorReportList(savedFirst);
    SoftPointerList metaDevs;  // new copies, this run's

    if (!nonNfs.empty()) {
        const int translated = metaDevs.fill(
            [&](std::list<SoftPointer*>& out) { return translateToMetaDevices(nonNfs, out); });
        if (translated == 0 && metaDevs.empty()) {
            SS_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapShow: failed: no Vdisks\n");
            reportError("SnapOperation", "???", kNotDiscovered, CRBL_ADMINERROR_LEVEL, 1209,
                        "Failed to gather information about luns\n");
            noDevices = true;
            return kNotDiscovered;
        }
        if (translated != 0) {
            SS_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapShow: failed: no Vdisks\n");
            const ErrorReportList held = getErrorReports();
            for (SoftPointer* sp : nonNfs) {
                const std::string name = sp->getName();
                if (ErrorReport* own = ErrorReport::find(held, "FileSpecOperation", name.c_str())) {
                    // Kept for the end of the command, where it is printed under the name.
                    savedFirst.push_back(new ErrorReport(
                        own->getObjectName(), own->getClassName(), own->getCode(),
                        own->getSeverity(), own->getMessageNumber(), own->getMessage()));
                    continue;
                }
                if (findErrorReport("DiskGroup", name.c_str()) ||
                    findErrorReport("FileSystem", name.c_str()))
                    continue;
                reportError(name, "FileSpecOperation", kNotFound, CRBL_ADMINERROR_LEVEL, 1227,
                            "%s : Corresponding devices not found or not of a supported type\n",
                            name.c_str());
            }
        }
        for (SoftPointer* sp : nonNfs) {
            int status = 0;
            Held<FileSpec> spec{FileSpec::acquire(this, status, *sp)};
            if (!spec) return status != 0 ? status : kNotFound;
            std::list<SoftPointer*> devices;  // borrowed from the host object
            spec->getMetaDeviceSoftPtrs(devices);
            if (!devices.empty()) continue;
            const std::string name = spec->getObjectName();
            if (!contains(fileSpecErrorNames, name)) fileSpecErrorNames.push_back(name);
            reportError(name, "FileSpecOperation", kNotDiscovered, CRBL_ADMINERROR_LEVEL, 1228,
                        "%s -- corresponding devices not found or not supported\n", name.c_str());
        }
    }
    saveErrorReportList(savedSecond);

    // Each storage volume is examined once; those the caller may read are kept.
    std::list<std::string> examined;
    auto examine = [&](FilerVolume* vol) {
        const std::string name = vol->getObjectName();
        if (contains(examined, name)) return 0;
        examined.push_back(name);
        RbacResource resource{name, kReadRight, kVolumeResource};
        const int right = checkRbacOnFiler(resource);
        if (right == CRBL_OWM_EXCEPTION) return right;
        if (right == 0) volumeNames.push_back(name);
        return 0;
    };

    if (!metaDevs.empty() || !m_vizizSoftPointerList.empty()) {
        std::list<SoftPointer*> lunSps;  // borrowed
        MetaDevice::getVizizSoftPtrList(this, metaDevs, lunSps);
        lunSps.insert(lunSps.end(), m_vizizSoftPointerList.begin(), m_vizizSoftPointerList.end());
        HeldList<Viziz> luns;
        int status = Viziz::acquireList(this, lunSps, luns);
        if (status != 0) return status;
        SS_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::snapShow: total LUNs %d\n",
                 static_cast<int>(luns.size()));
        for (Viziz* lun : luns) {
            Held<FilerVolume> vol(lun->getFilerVolume());
            if (!vol) continue;
            SS_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::snapShow: %s on %s\n",
                     lun->getObjectName(), vol->getObjectName());
            status = examine(vol.get());
            if (status != 0) return status;
        }
    }

    for (SoftPointer* sp : nfs) {
        int status = 0;
        Held<FileSpec> spec{FileSpec::acquire(this, status, *sp)};
        if (!spec) continue;
        std::list<SoftPointer*> dirs;  // borrowed from the file system
        if (spec->getFilerDirSoftPtrs(dirs) != 0 || dirs.size() != 1) continue;
        Held<FilerDirectory> dir(FilerDirectory::acquire(this, status, *dirs.front()));
        if (!dir) {
            SS_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation:snapShow: failed to acquire filer dir\n");
            return status != 0 ? status : kNotFound;
        }
        Held<FilerVolume> vol;
        if (SoftPointer* volSp = dir->getFilerVolSoftPtr())
            vol.reset(FilerVolume::acquire(this, status, *volSp));
        dir.reset();
        if (!vol) {
            SS_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation:snapShow: failed to acquire filer vol\n");
            return status != 0 ? status : kNotFound;
        }
        status = examine(vol.get());
        if (status != 0) return status;
    }
    return 0;
}

int SnapOperation::snapshotHoldsCommandEntities(Snapshot* snapshot, const std::string& snapName,
                                                bool& holds, std::unique_ptr<SnapshotTOC>& table) {
    holds = false;
    table.reset();
    const std::string qtree = ParseNames::getQtreeNameOfPath(snapName.c_str());
    std::unique_ptr<SnapshotTOC> toc(new (std::nothrow) SnapshotTOC(snapshot, qtree));
    if (!toc) {
        SS_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapShow: NO Memory for SnapshotTOC %s\n",
                 snapName.c_str());
        addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    ErrorReportList saved;
    saveErrorReportList(saved);
    STOC_info* info = nullptr;
    const int read = toc->readSTOC(info);
    if (read != 0) {
        if (read % 1000 == CRBL_ERROR_NO_MEMORY) {
            ErrorReport::cleanErrorReportList(saved, "snapShow");
            return read;
        }
        // A snapshot without a readable table holds nothing the command named.
        clearErrorReports();
        restoreErrorReportList(saved);
        return 0;
    }
    ErrorReport::cleanErrorReportList(saved, "snapShow");

    const bool hasDiskGroups = toc->getSTOC().dg_info != nullptr;
    for (SoftPointer* sp : m_fileSpecList) {
        const std::string name = sp->getName();
        const std::string className = sp->getClassName();
        if (hasDiskGroups && className == "DiskGroup" &&
            (toc->diskGroupNameInTOC(name) || toc->diskGroupNameInTOC(lastComponent(name)))) {
            holds = true;
        } else if (hasDiskGroups && className == "HostVolume" && toc->hostVolNameInTOC(name)) {
            holds = true;
        } else if (className == "FileSystem" && toc->fileSystemNameInTOC(name)) {
            holds = true;
        }
        if (holds) break;
    }
    if (!holds && !m_vizizSoftPointerList.empty()) {
        SoftPointerList notFound;
        holds = toc->findRawLunsInSTOC(m_vizizSoftPointerList, notFound, true) == 0;
    }
    // The show reads the table of the snapshot's own qtree: the one read here serves it when
    // it is that one.
    if (holds && qtree == snapshot->getSnapQtree()) table = std::move(toc);
    return 0;
}
