// The file side of the table: a collected table is written to a private local file and put on
// the snapshot's volume (at the volume or qtree root) before the snapshot is taken; a snapshot's
// copy is fetched back into a private local file and parsed.
//
// Local files are made with mkstemp (mode 0600) in the temporary directory, never under a
// predictable name: the daemon runs as root and the directory is shared. A failed fetch leaves
// no local file; a failed upload leaves no file on the volume (the volume's transfer removes
// what it started).
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <libxml/tree.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerVolume.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr const char* kClass = "SnapshotTOC";
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_FOUND);
constexpr int kBadStoc = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_BAD_STOC);
constexpr int kNotInitialized =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_INITIALIZED);

bool named(const xmlNode* node, const char* name) {
    return xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name)) != 0;
}

// The command record's clone option ("" when absent).
std::string cloneOption(const Operation* op) {
    const command_info* info = op != nullptr ? op->getCmdInfo() : nullptr;
    return info != nullptr && info->clone != nullptr ? info->clone : "";
}

void removeLocal(const std::string& path) {
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        TOC_TRACE(CRBL_WARNING_LEVEL, "SnapshotTOC: cannot remove local file %s: %s\n",
                  path.c_str(), strerror(errno));
}

}  // namespace

int SnapshotTOC::makeStocTempFile(std::string& path) {
    path.clear();
    const char* dir = P_tmpdir;
    std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/kvstocXXXXXX";
    // mkstemp creates the file with mode 0600, so no other user can read or replace it.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL, "SnapshotTOC::makeStocTempFile: mkstemp failed: %s\n",
                  strerror(errno));
        return kNoMemory;
    }
    close(fd);
    path = pattern;
    return 0;
}

int SnapshotTOC::createSTOC(bool takeLock) {
    if (!m_stocDataCollected) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL, "SnapshotTOC::createSTOC: STOC is not initialized => %d\n",
                  kNotInitialized);
        return kNotInitialized;
    }
    Operation* op = getOperation();
    const char* snap = collectSnapName();
    int status = 0;
    Held<FilerVolume> volume(
        FilerVolume::acquire(op, status, m_snapshot->getFilerVolumeSoftPointer()));
    if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

    const bool parallel = g_enableParallelOps == 1;
    ErrorReportList saved;
    if (parallel) op->saveErrorReportList(saved);
    if (takeLock) {
        // Another process or host may be writing its table to this volume: with parallel
        // operations the writer backs off with growing waits, else it gives up at once.
        const long step = static_cast<long>(g_QuillonNumRetries) * g_QuillonRetrySleep;
        long wait = step;
        long retries = 0;
        for (;;) {
            status = volume->acquirePutFileLock();
            if (status == 0) break;
            bool giveUp = !parallel;
            if (!giveUp) {
                wait += step;
                TOC_TRACE(CRBL_INFO_LEVEL,
                          "SnapshotTOC::createSTOC: %s put-file lock busy, retrying in %ld s\n",
                          snap, wait);
                if (wait > 0) sleep(static_cast<unsigned>(wait));
                ++retries;
                giveUp = retries > 2 * step;
            }
            if (giveUp) {
                TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                          "SnapshotTOC::createSTOC: %s cannot take the put-file lock => %d\n", snap,
                          status);
                ErrorReport::cleanErrorReportList(saved, "SnapshotTOC::createSTOC");
                return status;
            }
        }
        m_putFileLockHeld = true;
    }
    if (parallel) {
        // Attempts that failed before the lock was had are not the user's concern.
        op->clearErrorReports();
        op->restoreErrorReportList(saved);
    }

    std::string local, remote;
    status = makeStocTempFile(local);
    if (status == 0) status = makeSTOCFilePath(remote);
    if (status != 0) {
        removeLocal(local);
        return status;
    }
    status = createSTOCFile(local.c_str());
    if (status == 0) {
        status = volume->putFile(remote, local);
        if (status != 0) {
            op->reportError(snap, kClass, status, CRBL_COMMANDERROR_LEVEL, 1065,
                            "snapshot %s -- cannot write to %s file on storage system.\n", snap,
                            remote.c_str());
        } else {
            m_stocWritten = true;
            TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::createSTOC: %s written to %s\n", snap,
                      remote.c_str());
        }
    }
    if (g_deleteStocTempFile) removeLocal(local);
    return status;
}

int SnapshotTOC::readSTOC(STOC_info*& stoc) {
    stoc = nullptr;
    purgeSTOCInfo();
    // What was read before is gone: until this read succeeds the table holds nothing, and
    // nothing may take it for the table it was (the mount points of a failed restore).
    m_stocRead = false;
    Operation* op = getOperation();
    const char* snap = collectSnapName();
    const int type = op != nullptr ? op->getCmdType() : 0;
    const bool lunClone = cloneOption(op) == "lunclone";
    const bool givenFile =
        type == KVAPI_DATASET_SNAP_RESTORE || (type == KVAPI_DATASET_SNAP_CONNECT && lunClone);
    const bool datasetRestore =
        type == KVAPI_DATASET_RESTORE || type == KVAPI_DATASET_RESTORE_NEW_PATH;
    // The operation keeps the files of these commands for its later steps.
    const bool keepLocal = givenFile || datasetRestore || type == KVAPI_DATASET_SNAP_RESTORE;
    // A table that is only parsed (a listing reads one per snapshot) is read into memory; a
    // local file is made where a later step uses it or where the setting keeps the files.
    const bool inMemory = !keepLocal && type != KVAPI_DATASET_SNAP_CONNECT &&
                          g_deleteStocTempFile &&
                          !(g_DebugModeEnabled && g_testonly_read_local_stoc_file);

    std::string local;
    std::string text;
    std::string lockedVolume;
    int status = 0;
    if (givenFile) {
        // The dataset command that issued this one read the table already; its internal
        // request names that local file in the command record. An operation that recorded a
        // file of its own keeps using it.
        local = op->getStocFilePath();
        if (local.empty()) local = op->getDatasetParameter();
    } else if (!inMemory) {
        status = makeStocTempFile(local);
        if (status != 0) return status;
        if (datasetRestore) {
            op->setStocFilePath(local);
            const std::string volumeName = m_snapshot->getFilerVolumePrintedName();
            status = op->acquireDatasetLockOnPath(volumeName);
            if (status != 0) {
                removeLocal(local);
                op->setStocFilePath("");
                return status;
            }
            lockedVolume = volumeName;
        }
    }

    std::string remote;
    status = 0;
    do {
        if (!givenFile) {
            if (g_DebugModeEnabled && g_testonly_read_local_stoc_file) {
                // Debug source: a table prepared beside the daemon stands in for the snapshot's.
                removeLocal(local);
                std::string filerName, volPath;
                ParseNames::parseFilerName(m_snapshot->getFilerVolumeName(), filerName, volPath);
                const std::string bare =
                    volPath.rfind("/vol/", 0) == 0 ? volPath.substr(5) : volPath;
                // The names become one file name beside the prefix, never a path elsewhere.
                if (strchr(snap, '/') != nullptr || bare.find('/') != std::string::npos) {
                    op->reportError(snap, kClass, kNotFound, CRBL_COMMANDERROR_LEVEL, 1067,
                                    "snapshot %s doesn't exist in the storage system path %s.\n",
                                    snap, volPath.c_str());
                    status = kNotFound;
                    break;
                }
                local = std::string(config_get_string("testonly-local-stoc-file-prefix")) + snap +
                        "." + filerName + "_" + bare;
                if (datasetRestore) op->setStocFilePath(local);
                op->printOutput("\nTEST -- Reading STOC from " + local + "\n");
                g_deleteStocTempFile = 0;
            } else {
                status = getFilerSTOCFilePath(remote);
                if (status != 0) {
                    removeLocal(local);
                    break;
                }
                FilerVolume* volume =
                    FilerVolume::acquire(op, status, m_snapshot->getFilerVolumeSoftPointer());
                if (volume == nullptr) {
                    if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                    removeLocal(local);
                    break;
                }
                const std::string volumeName = volume->getObjectName();
                status = inMemory ? volume->getContents(remote, kMaxSTOCFileBytes, text)
                                  : volume->getFile(local, remote, kMaxSTOCFileBytes);
                FilerVolume::release(volume);
                if (status == FilerVolume::kFileTooLarge) {
                    op->reportError(snap, kClass, kBadStoc, CRBL_COMMANDERROR_LEVEL, 1087,
                                    "snapshot %s -- STOC file %s is larger than %lld bytes and "
                                    "is refused.\n",
                                    snap, remote.c_str(), kMaxSTOCFileBytes);
                    status = kBadStoc;
                    break;
                }
                if (status != 0 && !FilerVolume::isAbsentFile(status)) {
                    // The table may well be there: a failed read is told as such, never taken
                    // for a snapshot without one.
                    op->reportError(snap, kClass, status, CRBL_COMMANDERROR_LEVEL, 1589,
                                    "Could not read file %s on storage system %s", remote.c_str(),
                                    m_snapshot->getFilerName().c_str());
                    removeLocal(local);
                    break;
                }
                if (status != 0) {
                    op->reportError(snap, kClass, kNotFound, CRBL_COMMANDERROR_LEVEL, 1067,
                                    "snapshot %s doesn't exist in the storage system path %s.\n",
                                    snap, volumeName.c_str());
                    removeLocal(local);
                    status = kNotFound;
                    break;
                }
            }
        }

        status = inMemory ? parseSTOCText(text, remote) : parseSTOCFile(local.c_str());
        if (status != 0) {
            op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 2827,
                            "Internal Error: Failed to parse STOC file for snapshot %s.", snap);
            // A refused file is not kept in the shared temporary directory either.
            if (!keepLocal && g_deleteStocTempFile) removeLocal(local);
            break;
        }
        status = updateFilerNewSystemName();
        if (status == 0) status = checkSTOCNames();
        if (status != 0) {
            if (!keepLocal && g_deleteStocTempFile) removeLocal(local);
            break;
        }
        if (type == KVAPI_DATASET_SNAP_CONNECT) {
            status = updateStocForDatasetOperation(local.c_str());
            if (status != 0) {
                op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 2792,
                                "Internal Error: Failed to update STOC data for snapshot %s.",
                                snap);
                break;
            }
        }
        if (!keepLocal && g_deleteStocTempFile) removeLocal(local);
        if (datasetRestore && m_snapshot->isRemoteSnapshot()) {
            const std::string restored = m_snapshot->getFilerName() + ":" + remote;
            status = deleteRestoredStocFile(restored);
            if (status != 0) {
                op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 2677,
                                "Failed to delete stoc file %s or corresponding qtree. Please "
                                "ensure the stoc file is deleted before retrying the "
                                "operation.\n",
                                restored.c_str());
                break;
            }
        }
        stoc = &m_STOC;
        m_stocRead = true;
    } while (false);

    if (!lockedVolume.empty() && op->isDatasetContext()) {
        const int released = op->releaseOrRefreshDatasetLockOnPath(lockedVolume, true);
        if (status == 0) status = released;
    }
    return status;
}

int SnapshotTOC::parseSTOC_dginfo(xmlDocPtr doc, xmlNodePtr section) {
    for (xmlNodePtr child = section->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !named(child, "dg")) continue;
        auto* dg = new (std::nothrow) STOC_dginfo();
        if (dg == nullptr)
            return collectNoMemory(
                "SnapshotTOC::parseSTOC_dginfo: No Memory for STOC_dginfo object\n");
        const int status = parseSTOC_dg(doc, child, dg);
        if (status != 0) {
            delete dg;
            return status;
        }
        stocAppend(m_STOC.dg_info, dg);
    }
    return 0;
}

int SnapshotTOC::parseSTOC_dg(xmlDocPtr doc, xmlNodePtr node, STOC_dginfo* dg) {
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        int status = 0;
        if (named(child, "hv-info")) {
            status = parseSTOC_hvinfo(doc, child, dg);
            if (status != 0) return status;
            continue;
        }
        if (named(child, "lun-info")) {
            status = parseSTOC_luninfo(doc, child, dg->lun_info);
            if (status != 0) return status;
            continue;
        }
        char** field = nullptr;
        if (named(child, "vm-name"))
            field = &dg->vm_name;
        else if (named(child, "vm-version"))
            field = &dg->vm_version;
        else if (named(child, "dg-name"))
            field = &dg->dg_name;
        else if (named(child, "dg-id"))
            field = &dg->dg_id;
        else if (named(child, "dg-type"))
            field = &dg->dg_type;
        else if (named(child, "lun-list"))
            field = &dg->lun_list;
        // The older name of the same field.
        else if (named(child, "dg-consistency-cookie") || named(child, "dg-config-info"))
            field = &dg->dg_config_info;
        else if (named(child, "dg-dgcfgbackup-info"))
            field = &dg->dg_dgcfgbackup_info;
        if (field == nullptr) continue;
        char* text = nullptr;
        status = takeSTOCText(doc, child, text);
        if (status != 0) return status;
        stocFreeText(*field);
        *field = text;
        if (field == &dg->lun_list && m_STOC.stoc_version != nullptr &&
            strcmp(m_STOC.stoc_version, "1.0") == 0) {
            // Version 1.0 tables describe a disk group's LUNs by this list alone.
            TOC_TRACE(CRBL_INFO_LEVEL,
                      "SnapshotTOC::parseSTOC_dg: resolve backward compatibility %s\n",
                      dg->lun_list);
            stocFreeList(dg->lun_info);
            status = convert_LunListToLunInfo(dg->lun_list, dg->lun_info);
            if (status != 0) return status;
        }
    }
    if ((dg->dg_id == nullptr && !stocSetText(dg->dg_id, "")) ||
        (dg->dg_type == nullptr && !stocSetText(dg->dg_type, "dedicated")))
        return collectNoMemory("SnapshotTOC::parseSTOC_dg: No Memory\n");
    return 0;
}

std::string SnapshotTOC::getGeneralInfoSummary() const {
    std::string text;
    if (m_STOC.product_version != nullptr)
        text += std::string("kelvane-version: ") + m_STOC.product_version + "\n";
    if (m_STOC.stoc_version != nullptr)
        text += std::string("stoc-version: ") + m_STOC.stoc_version + "\n";
    if (m_STOC.snap_date != nullptr)
        text += std::string("snap-creation-date: ") + m_STOC.snap_date + "\n";
    return text;
}
