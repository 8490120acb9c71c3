// Classic mode: the LUN list, the life-cycle calls (create, clone from a snapshot, move, resize,
// destroy), the clone splits, taking LUNs online and offline and the restore status. Each is
// one request on the adapter's handle; the LUN list is asked for whole and filtered here.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"
#include "sbl/adapter/QuillonCommon.h"
#include "sbl/core/ErrorReport.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::kMissingResult;
using classiccall::kNoMemory;
using classiccall::newRequest;
using classiccall::readUnsigned;

namespace {

// One LUN record of a "lun-info" entry.
QuillonLunInfo* newLunRecord(qa_elem_t* entry, const char* path, uint64_t size) {
    return quilloncommon::newLunInfo(
        path, qa_child_get_string(entry, "serial-number"),
        qa_child_get_string(entry, "backing-snapshot"), qa_child_get_string(entry, "share-state"),
        size, qa_child_get_bool(entry, "read-only", 0) != 0,
        qa_child_get_bool(entry, "online", 0) != 0, qa_child_get_bool(entry, "mapped", 0) != 0);
}

void sleepSeconds(int seconds) {
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
}

}  // namespace

// ---- the LUN list ----

int FilerQuillonClassic::lun_list_info(const std::string& path, bool exactPath,
                                       std::list<QuillonLunInfo*>& lunInfoList) {
    const char* api = "lun-list-info";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_list_info: %s %s path %s exact %d\n",
              m_tracePrefix.c_str(), api, path.c_str(), exactPath);
    if (exactPath && path.empty()) return refuseLunArgument(1114, "get LUN list", "LUN path");

    // The listing is kept for the rest of the operation while this process sends no call that
    // may change anything (a LUN made, destroyed, mapped, unmapped, resized, restored or
    // cloned included): another command's change meanwhile counts as made after this one
    // asked.
    const std::string keptKey = "LUN list of " + m_filerName;
    const unsigned long changes = changesSent();
    std::string kept;
    qa_elem_t* response = keptAnswer(keptKey, changes, kept)
                              ? qa_qapi_get_elem_from_raw_xmlinput(kept.c_str())
                              : nullptr;
    if (response != nullptr)
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_list_info: %s: kept listing\n",
                  m_filerName.c_str());

    // The waits are counted in answers rather than seconds, so that a sleep setting of 0 still
    // asks as often as configured and never loops for ever.
    int onliningWaits = 0, busyWaits = 0;
    while (response == nullptr) {
        int status = invoke("lun_list_info", api, nullptr, response);
        if (status != 0) {
            reportError(status, CRBL_ADMINERROR_LEVEL, 1114,
                        "Failed to get LUN list on storage system %s : %s\n", m_filerName.c_str(),
                        failureReason(response));
            qa_elem_free(response);
            return status;
        }
        if (qa_child_get_bool(response, "are-vols-onlining", 0)) {
            if (onliningWaits > g_LunOnliningQuillonRetry) {
                const int busy = CRBL_ERROR_BUSY;
                reportError(busy, CRBL_FATALERROR_LEVEL, 2741, "Could not find restored luns");
                qa_elem_free(response);
                return busy;
            }
            ++onliningWaits;
            FQC_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonClassic::lun_list_info: volumes of %s coming online, waiting "
                      "%d seconds (%d)\n",
                      m_filerName.c_str(), g_LunOnliningQuillonRetrySleep, onliningWaits);
            sleepSeconds(g_LunOnliningQuillonRetrySleep);
            qa_elem_free(response);
            response = nullptr;
            continue;
        }
        const int busySleep = config_get_int("volmove-cutover-retry-sleep");
        if (qa_child_get_bool(response, "are-vols-busy", 0)) {
            if (busyWaits >= g_volmoveCutoverRetry) {
                const int busy = CRBL_ERROR_VOLUME_BUSY;
                reportError(busy, CRBL_FATALERROR_LEVEL, 3508, "Volume is busy");
                qa_elem_free(response);
                return busy;
            }
            ++busyWaits;
            FQC_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonClassic::lun_list_info: volumes of %s busy, waiting %d "
                      "seconds (%d)\n",
                      m_filerName.c_str(), busySleep, busyWaits);
            sleepSeconds(busySleep);
            qa_elem_free(response);
            response = nullptr;
            continue;
        }
        if (char* text = qa_elem_sprintf(response)) {
            keepAnswer(keptKey, changes, text);
            qa_free(text);
        }
        break;
    }

    // Records are appended only from the answer that ends the waits: a list re-asked holds
    // each LUN once.
    int walked = 0;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "luns"));
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        ++walked;
        const char* lunPath = qa_child_get_string(entry, "path");
        if (exactPath && (lunPath == nullptr || path != lunPath)) continue;
        uint64_t size = 0;
        if (!readUnsigned(qa_child_get_string(entry, "size"), size)) size = 0;
        QuillonLunInfo* lun = newLunRecord(entry, lunPath, size);
        if (lun == nullptr) {
            FQC_TRACE(CRBL_FATALERROR_LEVEL,
                      "FilerQuillonClassic::lun_list_info: no memory for a LUN record\n");
            qa_elem_free(response);
            return kNoMemory;
        }
        FQC_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonClassic::lun_list_info: %s serial %s backing %s size %llu share "
                  "%s read-only %d online %d mapped %d\n",
                  lun->path ? lun->path : "", lun->serialNumber ? lun->serialNumber : "",
                  lun->backingSnapshot ? lun->backingSnapshot : "",
                  static_cast<unsigned long long>(lun->size), lun->shareState, lun->readOnly,
                  lun->online, lun->mapped);
        lunInfoList.push_back(lun);
    }
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_list_info: %s: %d entries\n",
              m_filerName.c_str(), walked);
    qa_elem_free(response);
    return 0;
}

// ---- life cycle ----

int FilerQuillonClassic::lun_create_by_size(const std::string& lunPath, uint64_t size,
                                            bool spaceReservation, const std::string& osType) {
    const char* api = "lun-create-by-size";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::lun_create_by_size: %s %s path %s size %llu reservation %d "
              "type %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), static_cast<unsigned long long>(size),
              spaceReservation, osType.c_str());
    if (lunPath.empty()) return refuseLunArgument(1360, "create LUN", "LUN path");
    if (osType.empty()) return refuseLunArgument(1360, "create LUN", "LUN type");
    // Systems of API 1.3 read this flag the other way round.
    bool sent = spaceReservation;
    if (m_apiMajor == 1 && m_apiMinor == 3) {
        sent = !spaceReservation;
        FQC_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonClassic::lun_create_by_size: API 1.3: reservation %d sent as %d\n",
                  spaceReservation, sent);
    }
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_child_add_string(request, "size", std::to_string(size).c_str());
    qa_child_add_bool(request, "space-reservation-enabled", sent);
    qa_child_add_string(request, "type", osType.c_str());
    return callReported("lun_create_by_size", api, request, 1360,
                        "Failed to create LUN %s on storage system %s : %s\n", lunPath.c_str(),
                        m_filerName.c_str());
}

int FilerQuillonClassic::lun_create_from_snapshot(const std::string& lunPath,
                                                  const std::string& snapshotLunPath,
                                                  bool spaceReservation,
                                                  const std::string& osType) {
    const char* api = "lun-create-from-snapshot";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::lun_create_from_snapshot: %s %s path %s snapshot path %s "
              "reservation %d type %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), snapshotLunPath.c_str(),
              spaceReservation, osType.c_str());
    if (lunPath.empty()) return refuseLunArgument(1361, "create LUN", "LUN path");
    if (snapshotLunPath.empty()) return refuseLunArgument(1361, "create LUN", "snapshot LUN path");
    if (osType.empty()) return refuseLunArgument(1361, "create LUN", "LUN type");
    bool sent = spaceReservation;
    if (m_apiMajor == 1 && m_apiMinor == 3) {
        sent = !spaceReservation;
        FQC_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonClassic::lun_create_from_snapshot: API 1.3: reservation %d sent "
                  "as %d\n",
                  spaceReservation, sent);
    }
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_child_add_string(request, "snapshot-lun-path", snapshotLunPath.c_str());
    qa_child_add_bool(request, "space-reservation-enabled", sent);
    qa_child_add_string(request, "type", osType.c_str());
    return callReported("lun_create_from_snapshot", api, request, 1361,
                        "Failed to create LUN %s on storage system %s : %s\n", lunPath.c_str(),
                        m_filerName.c_str());
}

int FilerQuillonClassic::lun_move(const std::string& newPath, const std::string& currentPath,
                                  std::string& reason) {
    const char* api = "lun-move";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_move: %s %s path %s new path %s\n",
              m_tracePrefix.c_str(), api, currentPath.c_str(), newPath.c_str());
    if (currentPath.empty() || newPath.empty()) {
        const char* argument = currentPath.empty() ? "LUN path" : "new LUN path";
        reason = std::string("no ") + argument + " given";
        return refuseLunArgument(2728, "move LUN", argument);
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "new-path", newPath.c_str());
    qa_child_add_string(request, "path", currentPath.c_str());
    qa_elem_t* response = nullptr;
    int status = invoke("lun_move", api, request, response);
    if (status != 0) {
        reason = failureReason(response);
        reportError(status, CRBL_ADMINERROR_LEVEL, 2728,
                    "Failed to move LUN %s on storage system %s : %s\n", currentPath.c_str(),
                    m_filerName.c_str(), reason.c_str());
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::lun_get_occupied_size(const std::string& lunPath, uint64_t& occupiedSize) {
    const char* api = "lun-get-occupied-size";
    occupiedSize = 0;
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_get_occupied_size: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(3121, "get occupied size", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_elem_t* response = nullptr;
    int status = invokeReported("lun_get_occupied_size", api, request, response, 3121,
                                "Failed to get occupied size for %s on storage system %s : %s\n",
                                lunPath.c_str(), m_filerName.c_str());
    if (status == 0) {
        uint64_t bytes = 0;
        if (readUnsigned(qa_child_get_string(response, "occupied-size"), bytes))
            occupiedSize = bytes;
        FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::lun_get_occupied_size: %s %llu\n",
                  lunPath.c_str(), static_cast<unsigned long long>(occupiedSize));
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::lun_resize(const std::string& lunPath, uint64_t size, bool force,
                                    uint64_t& actualSize) {
    const char* api = "lun-resize";
    FQC_TRACE(
        CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_resize: %s %s path %s size %llu force %d\n",
        m_tracePrefix.c_str(), api, lunPath.c_str(), static_cast<unsigned long long>(size), force);
    if (lunPath.empty()) return refuseLunArgument(1362, "resize LUN", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_child_add_string(request, "size", std::to_string(size).c_str());
    qa_child_add_bool(request, "force", force);
    qa_elem_t* response = nullptr;
    int status = invokeReported("lun_resize", api, request, response, 1362,
                                "Failed to resize LUN %s on storage system %s : %s\n",
                                lunPath.c_str(), m_filerName.c_str());
    if (status == 0) {
        uint64_t actual = 0;
        if (readUnsigned(qa_child_get_string(response, "actual-size"), actual)) {
            actualSize = actual;
            FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::lun_resize: %s actual size %llu\n",
                      lunPath.c_str(), static_cast<unsigned long long>(actual));
        } else {
            // The caller would otherwise go on with a size nobody chose.
            status = kMissingResult;
            reportError(status, CRBL_ADMINERROR_LEVEL, 1362,
                        "Failed to resize LUN %s on storage system %s : %s\n", lunPath.c_str(),
                        m_filerName.c_str(), "the answer holds no actual size");
        }
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::lun_destroy(const std::string& lunPath, bool force) {
    const char* api = "lun-destroy";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_destroy: %s %s path %s force %d\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), force);
    if (lunPath.empty()) return refuseLunArgument(1363, "destroy LUN", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_child_add_bool(request, "force", force);
    return callReported("lun_destroy", api, request, 1363,
                        "Failed to destroy LUN %s on storage system %s : %s\n", lunPath.c_str(),
                        m_filerName.c_str());
}

// ---- clone splits ----

int FilerQuillonClassic::lun_clone_split(const std::string& lunPath) {
    const char* api = "lun-clone-split-start";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_clone_split: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(1817, "start LUN split", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    return callReported("lun_clone_split", api, request, 1817,
                        "Failed to start lun  %s split on storage system %s : %s\n",
                        lunPath.c_str(), m_filerName.c_str());
}

int FilerQuillonClassic::lun_clone_split_stop(const std::string& lunPath) {
    const char* api = "lun-clone-split-stop";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_clone_split_stop: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(3124, "stop LUN split", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    return callReported("lun_clone_split_stop", api, request, 3124,
                        "Failed to stop lun  %s split on storage system %s : %s\n", lunPath.c_str(),
                        m_filerName.c_str());
}

int FilerQuillonClassic::lun_clone_split_status(const std::string& lunPath,
                                                int32_t& blocksCompleted, int32_t& blocksTotal) {
    const char* api = "lun-clone-split-status-list-info";
    blocksCompleted = 0;
    blocksTotal = 0;
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_clone_split_status: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(2077, "get status of LUN split", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_elem_t* response = nullptr;
    int status = invokeReported("lun_clone_split_status", api, request, response, 2077,
                                "Failed to get status of lun  %s split on storage system %s : %s\n",
                                lunPath.c_str(), m_filerName.c_str());
    if (status == 0) {
        qa_elem_t* info =
            qa_elem_child(qa_elem_child(response, "clone-status"), "clone-status-info");
        const char* named = qa_child_get_string(info, "path");
        if (named == nullptr || lunPath != named) {
            // Another LUN's progress is no answer; the counters stay 0.
            reportError(0, CRBL_FATALERROR_LEVEL, 2078,
                        "Failed to get lun %s split status on storage system %s \n",
                        lunPath.c_str(), m_filerName.c_str());
        } else {
            blocksCompleted = qa_child_get_int(info, "blocks-completed", 0);
            blocksTotal = qa_child_get_int(info, "blocks-total", 0);
            FQC_TRACE(CRBL_VERBOSE_LEVEL,
                      "FilerQuillonClassic::lun_clone_split_status: %s %d of %d blocks\n",
                      lunPath.c_str(), blocksCompleted, blocksTotal);
        }
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

// ---- state ----

int FilerQuillonClassic::lun_offline(const char* path) {
    const char* api = "lun-offline";
    const char* lunPath = path != nullptr ? path : "";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_offline: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath);
    if (*lunPath == '\0') return refuseLunArgument(1128, "offline LUN", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    return callReported("lun_offline", api, request, 1128,
                        "Failed to offline LUN %s on storage system %s : %s\n", lunPath,
                        m_filerName.c_str());
}

int FilerQuillonClassic::lun_online(const char* path, ErrorReport*& errorReport) {
    const char* api = "lun-online";
    const char* lunPath = path != nullptr ? path : "";
    errorReport = nullptr;
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_online: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath);
    // The caller decides what becomes of a failure, so its report is handed back, never
    // recorded.
    if (*lunPath == '\0') {
        FQC_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonClassic::lun_online: no LUN path given\n");
        errorReport = ErrorReport::create(getObjectName(), getClassName(),
                                          classiccall::kBadArgument, CRBL_ADMINERROR_LEVEL, 1129,
                                          "%s(\"%s\"): %s\n", api, lunPath, "no LUN path given");
        return classiccall::kBadArgument;
    }
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_elem_t* response = nullptr;
    int status = invoke("lun_online", api, request, response);
    if (status != 0) {
        const char* reason = failureReason(response);
        FQC_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonClassic::lun_online: %s failed: %ld: %s\n",
                  lunPath, qa_results_errno(response), reason);
        errorReport =
            ErrorReport::create(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL,
                                1129, "%s(\"%s\"): %s\n", api, lunPath, reason);
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::lun_restore_status(const std::string& lunPath, bool& running) {
    const char* api = "lun-restore-status";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_restore_status: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(1204, "check restore status", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_elem_t* response = nullptr;
    int status =
        invokeReported("lun_restore_status", api, request, response, 1204,
                       "Failed to check restore status for LUN %s on storage system %s : %s\n",
                       lunPath.c_str(), m_filerName.c_str());
    if (status == 0) {
        // A system that does not say is taken to be still restoring.
        running = qa_child_get_bool(response, "is-running", 1) != 0;
        FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::lun_restore_status: %s running %d\n",
                  lunPath.c_str(), running);
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}
