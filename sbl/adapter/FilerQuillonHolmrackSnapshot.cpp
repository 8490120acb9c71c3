// Cluster mode: snapshots (list, create, delete, rename, volume restore), single-file and
// partial restores, reading and writing small files as hexadecimal text, deleting files and
// creating and deleting directories, the file-system consistency point and consistency
// groups. File attributes and symbolic links are not served here.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "qapi_cluster/QapiIf_cg.h"
#include "qapi_cluster/QapiIf_file.h"
#include "qapi_cluster/QapiIf_snapshot.h"
#include "qapi_cluster/QapiIf_strafs.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"
#include "sbl/adapter/QuillonCommon.h"

using namespace QapiNS_filer;
using holmrackops::kBadArgument;
using holmrackops::kInternal;
using holmrackops::kNotSupported;
using holmrackops::reasonOf;
using quilloncommon::kNoPath;
using quilloncommon::kNoSnapshot;
using quilloncommon::kNoVolume;

namespace {

// A counter of the answer that fits an unsigned 32-bit output; 0 when it does not.
uint32_t unsigned32(int64_t value) {
    return value >= 0 && value <= static_cast<int64_t>(UINT32_MAX) ? static_cast<uint32_t>(value)
                                                                   : 0;
}

}  // namespace

// ---- snapshots ----

int FilerQuillonHolmrack::snapshot_list_info(std::list<QuillonSnapshotInfo>& snapshots, bool terse,
                                             const std::string& volume) {
    const char* api = "snapshot-list-info";
    const char* format = "Failed to get snapshot list on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::snapshot_list_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_list_info: %s %s %s terse %d\n",
              m_tracePrefix.c_str(), api, volume.c_str(), terse);
    if (volume.empty())
        return refuseArgument("snapshot_list_info", 9044, format, m_filerName.c_str(), kNoVolume);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_list_info_Request request;
    QapiFields_snapshot::snapshot_list_info_Response response;
    request.set_volume(volume);
    request.set_terse(terse);
    apiResult result;
    int status = call_qapi(api, result, &snapshotIf, &QapiIf_snapshot::qapi_snapshot_list_info,
                           &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_list_info: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9044, format, m_filerName.c_str(),
                    reasonOf(result));
    } else {
        int count = 0;
        const QapiTypeDefs::snapshot_info* entries = nullptr;
        response.get_snapshots(count, entries);
        if (count > 0 && entries == nullptr) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::snapshot_list_info Could not retrievesnapshot_info "
                      "\n");
            status = kInternal;
        }
        for (int i = 0; status == 0 && i < count; ++i) {
            QuillonSnapshotInfo s;
            entries[i].get_name(s.name);
            entries[i].get_dependency(s.dependency);
            entries[i].get_busy(s.busy);
            int32_t n = 0;
            entries[i].get_cumulative_total(n);
            s.cumulativeTotal = n;
            entries[i].get_total(n);
            s.total = n;
            entries[i].get_access_time(n);
            s.accessTime = n;
            FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::snapshot_list_info: %s %s %dKB\n",
                      s.name.c_str(), s.busy ? "busy" : "not-busy",
                      static_cast<int>(s.cumulativeTotal));
            snapshots.push_back(std::move(s));
        }
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::snapshot_create(const std::string& snapshot, const std::string& volume) {
    const char* api = "snapshot-create";
    const char* format = "Failed to create snapshot %s on storage system %s volume %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::snapshot_create: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_create: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, snapshot.c_str(), volume.c_str());
    const char* refused = snapshot.empty() ? kNoSnapshot : volume.empty() ? kNoVolume : nullptr;
    if (refused != nullptr)
        return refuseArgument("snapshot_create", 9045, format, snapshot.c_str(),
                              m_filerName.c_str(), volume.c_str(), refused);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_create_Request request;
    request.set_snapshot(snapshot);
    request.set_volume(volume);
    apiResult result;
    int status =
        call_qapi(api, result, &snapshotIf, &QapiIf_snapshot::qapi_snapshot_create, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_create: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9045, format, snapshot.c_str(),
                    m_filerName.c_str(), volume.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::snapshot_delete(const std::string& snapshot, const std::string& volume) {
    const char* api = "snapshot-delete";
    const char* format = "Failed to remove snapshot %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::snapshot_delete: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_delete: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, snapshot.c_str(), volume.c_str());
    const char* refused = snapshot.empty() ? kNoSnapshot : volume.empty() ? kNoVolume : nullptr;
    if (refused != nullptr)
        return refuseArgument("snapshot_delete", 9046, format, snapshot.c_str(),
                              m_filerName.c_str(), refused);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_delete_Request request;
    request.set_snapshot(snapshot);
    request.set_volume(volume);
    apiResult result;
    int status =
        call_qapi(api, result, &snapshotIf, &QapiIf_snapshot::qapi_snapshot_delete, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_delete: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9046, format, snapshot.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::snapshot_rename(const std::string& currentName,
                                          const std::string& newName, const std::string& volume) {
    const char* api = "snapshot-rename";
    const char* format = "Failed to rename snapshot %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::snapshot_rename: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_rename: %s %s %s %s %s\n",
              m_tracePrefix.c_str(), api, currentName.c_str(), newName.c_str(), volume.c_str());
    const char* refused = quilloncommon::snapshotRenameRefusal(currentName, newName, volume);
    if (refused != nullptr)
        return refuseArgument("snapshot_rename", 9047, format, currentName.c_str(),
                              m_filerName.c_str(), refused);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_rename_Request request;
    request.set_current_name(currentName);
    request.set_new_name(newName);
    request.set_volume(volume);
    apiResult result;
    int status =
        call_qapi(api, result, &snapshotIf, &QapiIf_snapshot::qapi_snapshot_rename, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_rename: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9047, format, currentName.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::snapshot_restore_volume(const std::string& snapshot,
                                                  const std::string& volume) {
    const char* api = "snapshot-restore-volume";
    const char* format = "Failed to restore volume %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::snapshot_restore_volume: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_restore_volume: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, snapshot.c_str(), volume.c_str());
    const char* refused = snapshot.empty() ? kNoSnapshot : volume.empty() ? kNoVolume : nullptr;
    if (refused != nullptr)
        return refuseArgument("snapshot_restore_volume", 9048, format, volume.c_str(),
                              m_filerName.c_str(), refused);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_restore_volume_Request request;
    request.set_snapshot(snapshot);
    request.set_volume(volume);
    apiResult result;
    int status = call_qapi(api, result, &snapshotIf, &QapiIf_snapshot::qapi_snapshot_restore_volume,
                           &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_restore_volume: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9048, format, volume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::check_exist_snapshot_restore_volume(bool& exists) {
    // Every holmrack restores volumes: the caller's flag (preset true) says so already.
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::check_exist_snapshot_restore_volume: %s isExist = %d\n",
              m_filerName.c_str(), exists);
    return 0;
}

// ---- single-file and partial restores ----

int FilerQuillonHolmrack::snapshot_restore_file(const std::string& path,
                                                const std::string& restorePath,
                                                const std::string& snapshot) {
    const char* api = "snapshot-restore-file";
    const char* format = "Failed to restore %s from snapshot %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::snapshot_restore_file: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::snapshot_restore_file: %s %s %s to %s from %s\n",
              m_tracePrefix.c_str(), api, path.c_str(), restorePath.c_str(), snapshot.c_str());
    const char* refused = path.empty() ? kNoPath : snapshot.empty() ? kNoSnapshot : nullptr;
    if (refused != nullptr)
        return refuseArgument("snapshot_restore_file", 9049, format, path.c_str(), snapshot.c_str(),
                              m_filerName.c_str(), refused);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_restore_file_Request request;
    request.set_path(path);
    // Without a restore path the file is restored in place.
    if (!restorePath.empty()) request.set_restore_path(restorePath);
    request.set_snapshot(snapshot);
    apiResult result;
    int status =
        call_qapi(api, result, &snapshotIf, &QapiIf_snapshot::qapi_snapshot_restore_file, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::snapshot_restore_file: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9049, format, path.c_str(), snapshot.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

bool FilerQuillonHolmrack::get_pending_pelt_requests(uint32_t& limit, uint32_t& inProgress) {
    const char* api = "snapshot-restore-file-info";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::get_pending_pelt_requests: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::get_pending_pelt_requests: %s %s\n",
              m_tracePrefix.c_str(), api);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_restore_file_info_Response response;
    apiResult result;
    int status = call_qapi(api, result, &snapshotIf,
                           &QapiIf_snapshot::qapi_snapshot_restore_file_info, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::get_pending_pelt_requests: failed %d: %s\n", status,
                  result.reason.c_str());
    } else {
        int64_t n = 0;
        response.get_max_pelt_limit(n);
        limit = unsigned32(n);
        n = 0;
        response.get_pelt_in_progress(n);
        inProgress = unsigned32(n);
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::get_pending_pelt_requests: limit %u in progress %u\n",
                  limit, inProgress);
    }
    response.clear();
    return status == 0;
}

int FilerQuillonHolmrack::snapshot_partial_restore_file(uint64_t byteCount, const std::string& path,
                                                        const std::string& snapshot,
                                                        uint64_t startByte) {
    const char* api = "snapshot-partial-restore-file";
    const char* format =
        "Failed to restore %llu number of bytes start from byte number %llu in %s from snapshot "
        "%s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::snapshot_partial_restore_file: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::snapshot_partial_restore_file: %s %s %s from %s bytes %llu "
              "at %llu\n",
              m_tracePrefix.c_str(), api, path.c_str(), snapshot.c_str(),
              static_cast<unsigned long long>(byteCount),
              static_cast<unsigned long long>(startByte));
    const char* refused =
        quilloncommon::partialRestoreRefusal(path, snapshot, byteCount, startByte);
    if (refused != nullptr)
        return refuseArgument("snapshot_partial_restore_file", 9051, format,
                              static_cast<unsigned long long>(byteCount),
                              static_cast<unsigned long long>(startByte), path.c_str(),
                              snapshot.c_str(), m_filerName.c_str(), refused);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_partial_restore_file_Request request;
    request.set_byte_count(static_cast<int64_t>(byteCount));
    request.set_path(path);
    request.set_snapshot(snapshot);
    request.set_start_byte(static_cast<int64_t>(startByte));
    apiResult result;
    int status = call_qapi(api, result, &snapshotIf,
                           &QapiIf_snapshot::qapi_snapshot_partial_restore_file, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::snapshot_partial_restore_file: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9051, format,
                    static_cast<unsigned long long>(byteCount),
                    static_cast<unsigned long long>(startByte), path.c_str(), snapshot.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::snapshot_partial_restore_file_list_info(uint64_t& maxByteCount) {
    const char* api = "snapshot-partial-restore-file-list-info";
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::snapshot_partial_restore_file_list_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::snapshot_partial_restore_file_list_info: %s %s\n",
              m_tracePrefix.c_str(), api);
    QapiIf_snapshot snapshotIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_snapshot::snapshot_partial_restore_file_list_info_Response response;
    apiResult result;
    int status =
        call_qapi(api, result, &snapshotIf,
                  &QapiIf_snapshot::qapi_snapshot_partial_restore_file_list_info, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::snapshot_partial_restore_file_list_info: failed %d: "
                  "%s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_FATALERROR_LEVEL, 9050,
                    "Failed to get max bytes info for partial restore ");
    } else {
        int64_t n = 0;
        response.get_max_byte_count(n);
        maxByteCount = n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    response.clear();
    return status;
}

// ---- what is not served here ----

int FilerQuillonHolmrack::file_get_file_info(const std::string& path, QuillonFileInfo&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::file_get_file_info: %s: not supported\n",
              path.c_str());
    return kNotSupported;
}

int FilerQuillonHolmrack::file_read_symlink(const std::string& path, std::string&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::file_read_symlink: %s: not supported\n",
              path.c_str());
    return kNotSupported;
}

int FilerQuillonHolmrack::file_create_symlink(const std::string& path, const std::string&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::file_create_symlink: %s: not supported\n",
              path.c_str());
    return kNotSupported;
}

// ---- file contents ----

int FilerQuillonHolmrack::ascii_file_read(const std::string& path, int32_t length, int32_t offset,
                                          int32_t& contentLength, char*& contents) {
    const char* api = "file-read-file";
    static const FileTexts texts{
        .traceModule = SBL_FILERQUILLONHOLMRACK,
        .failed = "FilerQuillon::ascii_file_read: failed to read: %d, reason: %s\n",
        .badArgument = kBadArgument,
        .noMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_NO_MEMORY)};
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::ascii_file_read: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::ascii_file_read: %s %s %s length %d offset %d\n",
              m_tracePrefix.c_str(), api, path.c_str(), length, offset);
    int status = 0;
    const FileRead got = readFilePiece(
        texts, path, length, offset, contentLength, contents,
        [&](std::string& hex, bool&, std::string& reason) {
            QapiIf_file fileIf(m_connection.get(), false, nullptr, nullptr);
            QapiFields_file::file_read_file_Request request;
            QapiFields_file::file_read_file_Response response;
            request.set_path(path);
            request.set_length(length);
            request.set_offset(static_cast<int64_t>(offset));
            apiResult result;
            int sent = call_qapi(api, result, &fileIf, &QapiIf_file::qapi_file_read_file, &request,
                                 &response);
            if (sent != 0)
                reason = reasonOf(result);
            else
                // Decoded also at the end of the file: the caller gets an empty text, not none.
                response.get_data(hex);
            request.clear();
            response.clear();
            return sent;
        },
        status);
    if (got == FileRead::read)
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::ascii_file_read: %s length %d\n",
                  path.c_str(), contentLength);
    return status;
}

int FilerQuillonHolmrack::ascii_file_write(const std::string& path, const std::string& text,
                                           bool append) {
    const char* api = "file-write-file";
    static const FileTexts texts{
        .traceModule = SBL_FILERQUILLONHOLMRACK,
        .failed = "FilerQuillon::ascii_file_write: failed to write: %d, reason: %s\n",
        .badArgument = kBadArgument,
        .noMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_NO_MEMORY),
        .empty = "FilerQuillonHolmrack::ascii_file_write:  buffer empty\n"};
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::ascii_file_write: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::ascii_file_write: %s %s %s append %d\n",
              m_tracePrefix.c_str(), api, path.c_str(), append);
    return writeFilePiece(texts, path, text, [&](const char* hex, std::string& reason) {
        QapiIf_file fileIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_file::file_write_file_Request request;
        QapiFields_file::file_write_file_Response response;
        request.set_path(path);
        request.set_data(hex);
        // Offset -1 adds the data at the end of the file; 0 writes it from the start.
        request.set_offset(static_cast<int64_t>(append ? -1 : 0));
        apiResult result;
        int status = call_qapi(api, result, &fileIf, &QapiIf_file::qapi_file_write_file, &request,
                               &response);
        if (status != 0) {
            reason = reasonOf(result);
        } else {
            int32_t written = 0;
            response.get_length(written);
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::ascii_file_write: %s %d bytes\n",
                      path.c_str(), written);
        }
        request.clear();
        response.clear();
        return status;
    });
}

// ---- deleting and creating ----

int FilerQuillonHolmrack::removePath(bool directory, const std::string& path, bool check) {
    const char* operation = directory ? "file_delete_dir" : "file_delete";
    const char* api = directory ? "file-delete-directory" : "file-delete-file";
    const int32_t messageNumber = directory ? 9056 : 9054;
    const char* format = directory ? "Failed to delete directory %s on storage system %s : %s\n"
                                   : "Failed to delete file %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::%s: started:\n", operation);
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::%s: %s %s %s check %d\n", operation,
              m_tracePrefix.c_str(), api, path.c_str(), check);
    if (path.empty()) {
        if (check)
            return refuseArgument(operation, messageNumber, format, "", m_filerName.c_str(),
                                  kNoPath);
        return refuseQuietly(operation, kNoPath);
    }
    QapiIf_file fileIf(m_connection.get(), false, nullptr, nullptr);
    apiResult result;
    int status = 0;
    if (directory) {
        QapiFields_file::file_delete_directory_Request request;
        request.set_path(path);
        status =
            call_qapi(api, result, &fileIf, &QapiIf_file::qapi_file_delete_directory, &request);
        request.clear();
    } else {
        QapiFields_file::file_delete_file_Request request;
        request.set_path(path);
        status = call_qapi(api, result, &fileIf, &QapiIf_file::qapi_file_delete_file, &request);
        request.clear();
    }
    // Without the check the caller removes what may not be there: the status tells it, nothing
    // is reported.
    if (!check) return status;
    if (status != 0) {
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::%s: failed %d: %s\n", operation,
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, messageNumber, format, path.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    } else {
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::%s: %s deleted\n", operation,
                  path.c_str());
    }
    return status;
}

int FilerQuillonHolmrack::file_delete(const std::string& path, bool check) {
    return removePath(false, path, check);
}

int FilerQuillonHolmrack::file_delete_dir(const std::string& path, bool check) {
    return removePath(true, path, check);
}

int FilerQuillonHolmrack::file_create_directory(const std::string& path,
                                                const std::string& permissions) {
    const char* api = "file-create-directory";
    const char* format = "Failed to create directory %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::file_create_directory: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::file_create_directory: %s %s %s perm %s\n",
              m_tracePrefix.c_str(), api, path.c_str(), permissions.c_str());
    const char* refused = quilloncommon::createDirectoryRefusal(path, permissions);
    if (refused != nullptr)
        return refuseArgument("file_create_directory", 9155, format, path.c_str(),
                              m_filerName.c_str(), refused);
    QapiIf_file fileIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_file::file_create_directory_Request request;
    request.set_path(path);
    request.set_perm(permissions);
    apiResult result;
    int status =
        call_qapi(api, result, &fileIf, &QapiIf_file::qapi_file_create_directory, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::file_create_directory: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9155, format, path.c_str(), m_filerName.c_str(),
                    reasonOf(result));
    }
    request.clear();
    return status;
}

// ---- consistency point and consistency groups ----

bool FilerQuillonHolmrack::isCgSupported() {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::isCgSupported: true\n");
    return true;
}

int FilerQuillonHolmrack::strafs_sync(const std::list<std::string>& volumes) {
    const char* api = "strafs-sync";
    const char* format = "Failed to force Strafs consistancy point on storage system %s: %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::strafs_sync: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::strafs_sync: %s %s %zu volumes\n",
              m_tracePrefix.c_str(), api, volumes.size());
    if (const char* refused = quilloncommon::volumeNamesRefusal(volumes))
        return refuseArgument("strafs_sync", 9073, format, m_filerName.c_str(), refused);
    QapiIf_strafs strafsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_strafs::strafs_sync_Request request;
    // An empty list is sent as such: the whole holmrack takes the consistency point.
    request.set_volumes(std::vector<std::string>(volumes.begin(), volumes.end()));
    apiResult result;
    int status = call_qapi(api, result, &strafsIf, &QapiIf_strafs::qapi_strafs_sync, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::strafs_sync: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9073, format, m_filerName.c_str(),
                    reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::cg_start(const std::string& snapshot, const std::string& timeout,
                                   const std::list<std::string>& volumes, int32_t& cgId) {
    const char* api = "cg-start";
    const char* format = "Failed to start CG on storage system %s: %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::cg_start: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cg_start: %s %s snapshot %s timeout %s\n",
              m_tracePrefix.c_str(), api, snapshot.c_str(), timeout.c_str());
    const char* refused = quilloncommon::consistencyGroupRefusal(snapshot, timeout, volumes);
    if (refused != nullptr)
        return refuseArgument("cg_start", 9804, format, m_filerName.c_str(), refused);
    std::vector<std::string> names;
    for (const std::string& v : volumes) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cg_start volume %d: %s",
                  static_cast<int>(names.size()), v.c_str());
        names.push_back(v);
    }
    QapiIf_cg cgIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_cg::cg_start_Request request;
    QapiFields_cg::cg_start_Response response;
    request.set_snapshot(snapshot);
    request.set_timeout(timeout);
    request.set_volumes(names);
    apiResult result;
    int status = call_qapi(api, result, &cgIf, &QapiIf_cg::qapi_cg_start, &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cg_start: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9804, format, m_filerName.c_str(),
                    reasonOf(result));
    } else {
        response.get_cg_id(cgId);
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cg_start: %s : cg-id=%d\n",
                  m_filerName.c_str(), cgId);
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::cg_commit(int32_t cgId) {
    const char* api = "cg-commit";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::cg_commit: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cg_commit: %s %s cg-id %d\n",
              m_tracePrefix.c_str(), api, cgId);
    QapiIf_cg cgIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_cg::cg_commit_Request request;
    request.set_cg_id(cgId);
    apiResult result;
    int status = call_qapi(api, result, &cgIf, &QapiIf_cg::qapi_cg_commit, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cg_commit: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9805,
                    "Failed to commit CG %d on storage system %s:", cgId, m_filerName.c_str());
    }
    request.clear();
    return status;
}
