// Classic mode: snapshots (list, create, delete, rename, volume restore), single-file and
// partial restores, file attributes and symbolic links, reading and writing small files as
// hexadecimal text, deleting files and directories, and consistency groups.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"
#include "sbl/adapter/QuillonCommon.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::Exchange;
using classiccall::kBadArgument;
using classiccall::newRequest;
using classiccall::text;
using classiccall::traceRefusedVolume;
using quilloncommon::kNoPath;
using quilloncommon::kNoSnapshot;
using quilloncommon::kNoVolume;

namespace {

// A 32-bit number of the answer, widened with its sign (0 when absent).
int64_t signed32(qa_elem_t* elem, const char* name) {
    return static_cast<int64_t>(qa_child_get_int(elem, name, 0));
}

// An unsigned 32-bit counter of the answer; 0 when absent or out of range.
uint32_t unsigned32(qa_elem_t* elem, const char* name) {
    int64_t v = qa_child_get_int64(elem, name, 0);
    return v >= 0 && v <= static_cast<int64_t>(UINT32_MAX) ? static_cast<uint32_t>(v) : 0;
}

std::string localTime(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    char out[64] = "?";
    if (localtime_r(&t, &tm) != nullptr) strftime(out, sizeof out, "%a %b %e %H:%M:%S %Y", &tm);
    return out;
}

std::string joined(const std::list<std::string>& volumes) {
    std::string out;
    for (const std::string& v : volumes) out += (out.empty() ? "" : ",") + v;
    return out;
}

// "volumes" with one "volume-name" per volume, in list order.
void addVolumes(qa_elem_t* request, const std::list<std::string>& volumes) {
    qa_elem_t* list = qa_elem_new("volumes");
    for (const std::string& v : volumes) qa_child_add_string(list, "volume-name", v.c_str());
    qa_child_add(request, list);
}

}  // namespace

// ---- snapshots ----

int FilerQuillonClassic::snapshot_list_info(std::list<QuillonSnapshotInfo>& snapshots, bool terse,
                                            const std::string& volume) {
    const char* api = "snapshot-list-info";
    const char* format = "Failed to get snapshot list on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::snapshot_list_info: %s %s %s terse %d\n",
              m_tracePrefix.c_str(), api, volume.c_str(), terse);
    if (volume.empty())
        return refuseVolumeReported("snapshot_list_info", kNoVolume, 1122, format,
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(qa_elem_new(api));
    qa_child_add_int(x.request, "terse", terse ? 1 : 0);
    qa_child_add_string(x.request, "volume", volume.c_str());
    int status = invokeReported("snapshot_list_info", api, x.request, x.response, 1122, format,
                                m_filerName.c_str());
    if (status != 0) return status;
    int count = 0;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(x.response, "snapshots"));
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        QuillonSnapshotInfo s;
        s.accessTime = signed32(entry, "access-time");
        s.busy = qa_child_get_bool(entry, "busy", 0) != 0;
        s.cumulativeTotal = signed32(entry, "cumulative-total");
        s.dependency = text(entry, "dependency");
        s.name = text(entry, "name");
        s.total = signed32(entry, "total");
        FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::snapshot_list_info: %s %s %dKB %s\n",
                  s.name.empty() ? "?" : s.name.c_str(), s.busy ? "busy" : "not-busy",
                  static_cast<int>(s.cumulativeTotal), localTime(s.accessTime).c_str());
        snapshots.push_back(std::move(s));
        ++count;
    }
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::snapshot_list_info: %s %s : %d snapshots\n",
              m_filerName.c_str(), volume.c_str(), count);
    return 0;
}

int FilerQuillonClassic::snapshot_create(const std::string& snapshot, const std::string& volume) {
    const char* api = "snapshot-create";
    const char* format = "Failed to create snapshot %s on storage system %s volume %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::snapshot_create: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, snapshot.c_str(), volume.c_str());
    const char* refused = snapshot.empty() ? kNoSnapshot : volume.empty() ? kNoVolume : nullptr;
    if (refused != nullptr)
        return refuseVolumeReported("snapshot_create", refused, 1123, format, snapshot.c_str(),
                                    m_filerName.c_str(), volume.c_str(), refused);
    Exchange x(newRequest(api, {{"snapshot", snapshot}, {"volume", volume}}));
    return invokeReported("snapshot_create", api, x.request, x.response, 1123, format,
                          snapshot.c_str(), m_filerName.c_str(), volume.c_str());
}

int FilerQuillonClassic::snapshot_delete(const std::string& snapshot, const std::string& volume) {
    const char* api = "snapshot-delete";
    const char* format = "Failed to remove snapshot %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::snapshot_delete: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, snapshot.c_str(), volume.c_str());
    const char* refused = snapshot.empty() ? kNoSnapshot : volume.empty() ? kNoVolume : nullptr;
    if (refused != nullptr)
        return refuseVolumeReported("snapshot_delete", refused, 1124, format, snapshot.c_str(),
                                    m_filerName.c_str(), refused);
    Exchange x(newRequest(api, {{"snapshot", snapshot}, {"volume", volume}}));
    int status = invoke("snapshot_delete", api, x.request, x.response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 1124, format, snapshot.c_str(),
                    m_filerName.c_str(), failureReason(x.response));
        FQC_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonClassic::snapshot_delete %s on %s FAILED\n",
                  snapshot.c_str(), volume.c_str());
    }
    return status;
}

int FilerQuillonClassic::snapshot_rename(const std::string& currentName, const std::string& newName,
                                         const std::string& volume) {
    const char* api = "snapshot-rename";
    const char* format = "Failed to rename snapshot %s to %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::snapshot_rename: %s %s %s %s %s\n",
              m_tracePrefix.c_str(), api, currentName.c_str(), newName.c_str(), volume.c_str());
    const char* refused = quilloncommon::snapshotRenameRefusal(currentName, newName, volume);
    if (refused != nullptr)
        return refuseVolumeReported("snapshot_rename", refused, 1125, format, currentName.c_str(),
                                    newName.c_str(), m_filerName.c_str(), refused);
    Exchange x(newRequest(
        api, {{"current-name", currentName}, {"new-name", newName}, {"volume", volume}}));
    return invokeReported("snapshot_rename", api, x.request, x.response, 1125, format,
                          currentName.c_str(), newName.c_str(), m_filerName.c_str());
}

int FilerQuillonClassic::snapshot_restore_volume(const std::string& snapshot,
                                                 const std::string& volume) {
    const char* api = "snapshot-restore-volume";
    const char* format = "Failed to restore volume %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::snapshot_restore_volume: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, snapshot.c_str(), volume.c_str());
    const char* refused = snapshot.empty() ? kNoSnapshot : volume.empty() ? kNoVolume : nullptr;
    if (refused != nullptr)
        return refuseVolumeReported("snapshot_restore_volume", refused, 1126, format,
                                    volume.c_str(), m_filerName.c_str(), refused);
    Exchange x(newRequest(api, {{"snapshot", snapshot}, {"volume", volume}}));
    return invokeReported("snapshot_restore_volume", api, x.request, x.response, 1126, format,
                          volume.c_str(), m_filerName.c_str());
}

int FilerQuillonClassic::check_exist_snapshot_restore_volume(bool& exists) {
    const char* api = "snapshot-restore-volume";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::check_exist_snapshot_restore_volume: %s %s\n",
              m_tracePrefix.c_str(), api);
    // Sent without its arguments: a system that has the call refuses them as missing, one that
    // lacks it says it does not know the call. Either way nothing is restored.
    Exchange x(qa_elem_new(api));
    int status = invoke("check_exist_snapshot_restore_volume", api, x.request, x.response);
    if (status != 0) {
        const char* reason = qa_results_reason(x.response);
        if (reason != nullptr && strstr(reason, "Unable to find API") != nullptr) exists = false;
        return status;
    }
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::check_exist_snapshot_restore_volume filer %s done = %d\n"
              "isExist = %d",
              m_filerName.c_str(), status, exists);
    return status;
}

// ---- single-file restores ----

int FilerQuillonClassic::snapshot_restore_file(const std::string& path,
                                               const std::string& restorePath,
                                               const std::string& snapshot) {
    const char* api = "snapshot-restore-file";
    const char* format = "Failed to restore %s from snapshot %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::snapshot_restore_file: %s %s %s to %s from %s\n",
              m_tracePrefix.c_str(), api, path.c_str(), restorePath.c_str(), snapshot.c_str());
    const char* refused = path.empty() ? kNoPath : snapshot.empty() ? kNoSnapshot : nullptr;
    if (refused != nullptr)
        return refuseVolumeReported("snapshot_restore_file", refused, 1127, format, path.c_str(),
                                    snapshot.c_str(), m_filerName.c_str(), refused);
    Exchange x(newRequest(api, {{"path", path}}));
    // Without a restore path the file is restored in place.
    if (!restorePath.empty()) qa_child_add_string(x.request, "restore-path", restorePath.c_str());
    qa_child_add_string(x.request, "snapshot", snapshot.c_str());
    return invokeReported("snapshot_restore_file", api, x.request, x.response, 1127, format,
                          path.c_str(), snapshot.c_str(), m_filerName.c_str());
}

bool FilerQuillonClassic::get_pending_pelt_requests(uint32_t& limit, uint32_t& inProgress) {
    const char* api = "snapshot-restore-file-info";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_pending_pelt_requests: %s %s\n",
              m_tracePrefix.c_str(), api);
    Exchange x(nullptr);
    if (invoke("get_pending_pelt_requests", api, nullptr, x.response) != 0) return false;
    limit = unsigned32(x.response, "max-pelt-limit");
    inProgress = unsigned32(x.response, "pelt-in-progress");
    return true;
}

int FilerQuillonClassic::snapshot_partial_restore_file(uint64_t byteCount, const std::string& path,
                                                       const std::string& snapshot,
                                                       uint64_t startByte) {
    const char* api = "snapshot-partial-restore-file";
    const char* format =
        "Failed to restore %llu number of bytes start from byte number %llu in %s from snapshot "
        "%s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::snapshot_partial_restore_file: %s %s %s from %s bytes %llu at "
              "%llu\n",
              m_tracePrefix.c_str(), api, path.c_str(), snapshot.c_str(),
              static_cast<unsigned long long>(byteCount),
              static_cast<unsigned long long>(startByte));
    const char* refused =
        quilloncommon::partialRestoreRefusal(path, snapshot, byteCount, startByte);
    if (refused != nullptr)
        return refuseVolumeReported("snapshot_partial_restore_file", refused, 2636, format,
                                    static_cast<unsigned long long>(byteCount),
                                    static_cast<unsigned long long>(startByte), path.c_str(),
                                    snapshot.c_str(), m_filerName.c_str(), refused);
    Exchange x(qa_elem_new(api));
    qa_child_add_int64(x.request, "byte-count", static_cast<int64_t>(byteCount));
    qa_child_add_string(x.request, "path", path.c_str());
    qa_child_add_string(x.request, "snapshot", snapshot.c_str());
    qa_child_add_int64(x.request, "start-byte", static_cast<int64_t>(startByte));
    return invokeReported("snapshot_partial_restore_file", api, x.request, x.response, 2636, format,
                          static_cast<unsigned long long>(byteCount),
                          static_cast<unsigned long long>(startByte), path.c_str(),
                          snapshot.c_str(), m_filerName.c_str());
}

int FilerQuillonClassic::snapshot_partial_restore_file_list_info(uint64_t& maxByteCount) {
    const char* api = "snapshot-partial-restore-file-list-info";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::snapshot_partial_restore_file_list_info: %s %s\n",
              m_tracePrefix.c_str(), api);
    Exchange x(nullptr);
    int status = invoke("snapshot_partial_restore_file_list_info", api, nullptr, x.response);
    if (status != 0) {
        reportError(status, CRBL_FATALERROR_LEVEL, 2635,
                    "Failed to get max bytes info for partial restore ");
        return status;
    }
    maxByteCount = static_cast<uint64_t>(qa_child_get_int64(x.response, "max-byte-count", 0));
    return 0;
}

// ---- file attributes and links ----

int FilerQuillonClassic::file_get_file_info(const std::string& path, QuillonFileInfo& info) {
    const char* api = "file-get-file-info";
    const char* format = "Failed to get file type:%s,Reason: %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_get_file_info: %s %s %s\n",
              m_tracePrefix.c_str(), api, path.c_str());
    if (path.empty())
        return refuseVolumeReported("file_get_file_info", kNoPath, 9703, format, "", kNoPath);
    Exchange x(newRequest(api, {{"path", path}}));
    int status = invokeReported("file_get_file_info", api, x.request, x.response, 9703, format,
                                path.c_str());
    if (status != 0) return status;
    info = classiccall::readFileInfo(qa_elem_child(x.response, "file-info"));
    return 0;
}

int FilerQuillonClassic::file_read_symlink(const std::string& path, std::string& target) {
    const char* api = "file-read-symlink";
    const char* format = "Failed to get path to symboliclink file %s,Reason: %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_read_symlink: %s %s %s\n",
              m_tracePrefix.c_str(), api, path.c_str());
    if (path.empty())
        return refuseVolumeReported("file_read_symlink", kNoPath, 9706, format, "", kNoPath);
    Exchange x(newRequest(api, {{"path", path}}));
    int status =
        invokeReported("file_read_symlink", api, x.request, x.response, 9706, format, path.c_str());
    if (status != 0) return status;
    target = text(x.response, "symlink");
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_read_symlink:Symbolic link of %s is %s\n",
              path.c_str(), target.c_str());
    return 0;
}

int FilerQuillonClassic::file_create_symlink(const std::string& path, const std::string& target) {
    const char* api = "file-create-symlink";
    const char* format = "Failed to create symboliclink file %s,link %s,Reason: %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_create_symlink: %s %s %s -> %s\n",
              m_tracePrefix.c_str(), api, path.c_str(), target.c_str());
    const char* refused = path.empty()     ? kNoPath
                          : target.empty() ? "no link target given"
                                           : nullptr;
    if (refused != nullptr)
        return refuseVolumeReported("file_create_symlink", refused, 9707, format, path.c_str(),
                                    target.c_str(), refused);
    Exchange x(newRequest(api, {{"path", path}, {"symlink", target}}));
    int status = invokeReported("file_create_symlink", api, x.request, x.response, 9707, format,
                                path.c_str(), target.c_str());
    if (status != 0) return status;
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::file_create_symlink:Symbolic link of %s is %s\n", path.c_str(),
              target.c_str());
    return 0;
}

// ---- file contents ----

int FilerQuillonClassic::ascii_file_read(const std::string& path, int32_t length, int32_t offset,
                                         int32_t& contentLength, char*& contents) {
    const char* api = "file-read-file";
    static const FileTexts texts{
        .traceModule = SBL_FILERQUILLONCLASSIC,
        .failed = "FilerQuillonClassic::ascii_file_read: failed to read: %d, reason: %s\n",
        .badArgument = kBadArgument,
        .noMemory = classiccall::kNoMemory,
        .kept = "FilerQuillonClassic::ascii_file_read: %s %s: kept piece\n"};
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::ascii_file_read: %s %s %s length %d offset %d\n",
              m_tracePrefix.c_str(), api, path.c_str(), length, offset);
    int status = 0;
    const FileRead got = readFilePiece(
        texts, path, length, offset, contentLength, contents,
        [&](std::string& hex, bool& atEnd, std::string& reason) {
            Exchange x(qa_elem_new(api));
            qa_child_add_int(x.request, "length", length);
            qa_child_add_int(x.request, "offset", offset);
            qa_child_add_string(x.request, "path", path.c_str());
            int sent = invoke("ascii_file_read", api, x.request, x.response);
            if (sent != 0) {
                reason = failureReason(x.response);
                return sent;
            }
            // Length 0: the end of the file, nothing to hand over.
            atEnd = qa_child_get_int(x.response, "length", 0) == 0;
            hex = classiccall::orEmpty(qa_child_get_string(x.response, "data"));
            return 0;
        },
        status);
    if (got == FileRead::read)
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::ascii_file_read: %s %s done => %d\n",
                  m_filerName.c_str(), path.c_str(), 0);
    return status;
}

int FilerQuillonClassic::ascii_file_write(const std::string& path, const std::string& text,
                                          bool append) {
    const char* api = "file-write-file";
    static const FileTexts texts{
        .traceModule = SBL_FILERQUILLONCLASSIC,
        .failed = "FilerQuillonClassic::ascii_file_write: failed to write: %d, reason: %s\n",
        .badArgument = kBadArgument,
        .noMemory = classiccall::kNoMemory,
        .empty = "FilerQuillonClassic::ascii_file_write:  buffer empty\n"};
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::ascii_file_write: %s %s %s append %d\n",
              m_tracePrefix.c_str(), api, path.c_str(), append);
    return writeFilePiece(texts, path, text, [&](const char* hex, std::string& reason) {
        Exchange x(newRequest(api, {{"path", path}, {"data", hex}}));
        // Offset -1 adds the data at the end of the file; 0 writes it from the start.
        qa_child_add_int(x.request, "offset", append ? -1 : 0);
        int status = invoke("ascii_file_write", api, x.request, x.response);
        if (status != 0) {
            reason = failureReason(x.response);
            return status;
        }
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::ascii_file_write: %s %s done => %d\n",
                  m_filerName.c_str(), path.c_str(), 0);
        return 0;
    });
}

// ---- deleting and creating ----

int FilerQuillonClassic::deletePath(const char* operationName, const char* apiName,
                                    const std::string& path, bool check, int32_t messageNumber,
                                    const char* format) {
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::%s: %s %s %s check %d\n", operationName,
              m_tracePrefix.c_str(), apiName, path.c_str(), check);
    if (path.empty()) {
        traceRefusedVolume(operationName, kNoPath);
        if (check)
            reportError(kBadArgument, CRBL_ADMINERROR_LEVEL, messageNumber, format, "",
                        m_filerName.c_str(), kNoPath);
        return kBadArgument;
    }
    Exchange x(newRequest(apiName, {{"path", path}}));
    if (!check) {
        // Removing what may not be there: the answer is not looked at, no retry, no report.
        countCall(apiName);
        x.response = sendTraced(operationName, x.request);
        return 0;
    }
    return invokeReported(operationName, apiName, x.request, x.response, messageNumber, format,
                          path.c_str(), m_filerName.c_str());
}

int FilerQuillonClassic::file_delete(const std::string& path, bool check) {
    return deletePath("file_delete", "file-delete-file", path, check, 1134,
                      "Failed to delete file %s on storage system %s : %s\n");
}

int FilerQuillonClassic::file_delete_dir(const std::string& path, bool check) {
    return deletePath("file_delete_dir", "file-delete-directory", path, check, 1785,
                      "Failed to delete directory %s on storage system %s : %s\n");
}

int FilerQuillonClassic::file_create_directory(const std::string& path,
                                               const std::string& permissions) {
    const char* api = "file-create-directory";
    const char* format = "Failed to create directory %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_create_directory: %s %s %s perm %s\n",
              m_tracePrefix.c_str(), api, path.c_str(), permissions.c_str());
    const char* refused = quilloncommon::createDirectoryRefusal(path, permissions);
    if (refused != nullptr)
        return refuseVolumeReported("file_create_directory", refused, 1868, format, path.c_str(),
                                    m_filerName.c_str(), refused);
    Exchange x(newRequest(api, {{"path", path}, {"perm", permissions}}));
    return invokeReported("file_create_directory", api, x.request, x.response, 1868, format,
                          path.c_str(), m_filerName.c_str());
}

// ---- consistency groups ----

bool FilerQuillonClassic::isCgSupported() {
    // Consistency groups came with API 1.6.
    return m_apiMajor >= 2 || (m_apiMajor == 1 && m_apiMinor >= 6);
}

int FilerQuillonClassic::strafs_sync(const std::list<std::string>& volumes) {
    const char* api = "strafs-sync";
    const char* format = "Failed to force Strafs consistancy point on storage system %s: %s\n";
    std::string names = joined(volumes);
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::strafs_sync: %s %s volumes %s\n",
              m_tracePrefix.c_str(), api, names.c_str());
    if (const char* refused = quilloncommon::volumeNamesRefusal(volumes))
        return refuseVolumeReported("strafs_sync", refused, 1907, format, m_filerName.c_str(),
                                    refused);
    // Without volumes the whole system takes the consistency point.
    Exchange x(qa_elem_new(api));
    if (!volumes.empty()) addVolumes(x.request, volumes);
    return invokeReported("strafs_sync", api, x.request, x.response, 1907, format,
                          m_filerName.c_str());
}

int FilerQuillonClassic::cg_start(const std::string& snapshot, const std::string& timeout,
                                  const std::list<std::string>& volumes, int32_t& cgId) {
    const char* api = "cg-start";
    const char* format = "Failed to start CG on storage system %s: %s\n";
    std::string names = joined(volumes);
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::cg_start: %s %s snapshot %s timeout %s volumes %s\n",
              m_tracePrefix.c_str(), api, snapshot.c_str(), timeout.c_str(), names.c_str());
    const char* refused = quilloncommon::consistencyGroupRefusal(snapshot, timeout, volumes);
    if (refused != nullptr)
        return refuseVolumeReported("cg_start", refused, 1908, format, m_filerName.c_str(),
                                    refused);
    Exchange x(newRequest(api, {{"snapshot", snapshot}, {"timeout", timeout}}));
    addVolumes(x.request, volumes);
    int status =
        invokeReported("cg_start", api, x.request, x.response, 1908, format, m_filerName.c_str());
    if (status != 0) return status;
    cgId = qa_child_get_int(x.response, "cg-id", 0);
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cg_start: %s : cg-id=%d\n",
              m_filerName.c_str(), cgId);
    return 0;
}

int FilerQuillonClassic::cg_commit(int32_t cgId) {
    const char* api = "cg-commit";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cg_commit: %s %s cg-id %d\n",
              m_tracePrefix.c_str(), api, cgId);
    Exchange x(qa_elem_new(api));
    qa_child_add_int(x.request, "cg-id", cgId);
    return invokeReported("cg_commit", api, x.request, x.response, 1909,
                          "Failed to commit CG on storage system %s: %s\n", m_filerName.c_str());
}
