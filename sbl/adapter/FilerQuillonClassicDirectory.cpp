// Classic mode: directory listings in pages (start, pages, end), a volume's qtrees, the lookup
// of a path's qtree and qtree creation.
#include <stdlib.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::Exchange;
using classiccall::kBadArgument;
using classiccall::newRequest;
using classiccall::text;
using classiccall::traceRefusedVolume;

namespace {

// Passes of a directory listing, and asks of the qtree lookup, before they give up.
constexpr int kAttempts = 3;

}  // namespace

// ---- directory listing ----

int FilerQuillonClassic::file_list_directory(const std::string& path,
                                             std::list<QuillonFileInfo>& files) {
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::file_list_directory: started: %s %s\n",
              m_filerName.c_str(), path.c_str());
    int status = CRBL_ERROR_BUSY;
    int32_t remaining = 0;
    std::string tag;
    // The entries of the current pass only: a pass that fails or does not add up (the
    // directory changed under it) is dropped before the next one starts, so the caller gets
    // each entry once, from one consistent pass.
    std::list<QuillonFileInfo> pass;
    Operation* operation = getCurrentOperation();
    const ErrorReportList before =
        operation != nullptr ? operation->getErrorReports() : ErrorReportList();
    for (int attempt = 0; attempt < kAttempts && (status != 0 || remaining != 0); ++attempt) {
        pass.clear();
        tag.clear();
        int32_t records = 0;
        status = file_list_directory_iter_start(path, records, tag);
        if (status != 0) return status;
        remaining = records;
        int32_t count = 0;
        do {
            count = 0;
            // The first page asks for the whole directory.
            status = file_list_directory_iter_next(records, tag, pass, count);
            if (status == 0) remaining -= count;
        } while (status == 0 && count > 0);
    }
    if (status != 0) return status;
    // Passes that failed before one that succeeded are no failure of the listing: their
    // reports go.
    if (remaining == 0 && operation != nullptr) operation->dropErrorReportsAddedSince(before);
    if (remaining != 0) {
        reportError(CRBL_ERROR_BUSY, CRBL_ADMINERROR_LEVEL, 1770,
                    "Inconsistent number of files returned when listing contents of %s on storage "
                    "system %s.\nCheck that directory contents are not being modified by another "
                    "user or process.",
                    path.c_str(), m_filerName.c_str());
        return CRBL_ERROR_BUSY;
    }
    files.splice(files.end(), pass);
    return file_list_directory_iter_end(tag);
}

int FilerQuillonClassic::file_list_directory_iter_start(const std::string& path, int32_t& records,
                                                        std::string& tag) {
    const char* api = "file-list-directory-iter-start";
    const char* format = "Failed to start file list iteration on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_list_directory_iter_start: %s %s %s\n",
              m_tracePrefix.c_str(), api, path.c_str());
    if (path.empty()) {
        const char* why = "no directory path given";
        return refuseVolumeReported("file_list_directory_iter_start", why, 1771, format,
                                    m_filerName.c_str(), why);
    }
    Exchange x(newRequest(api, {{"path", path}}));
    int status = invokeReported("file_list_directory_iter_start", api, x.request, x.response, 1771,
                                format, m_filerName.c_str());
    if (status != 0) return status;
    records = qa_child_get_int(x.response, "records", 0);
    tag = text(x.response, "tag");
    return 0;
}

int FilerQuillonClassic::file_list_directory_iter_next(int32_t maximum, const std::string& tag,
                                                       std::list<QuillonFileInfo>& files,
                                                       int32_t& count) {
    const char* api = "file-list-directory-iter-next";
    const char* format = "Failed to continue file list iteration on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::file_list_directory_iter_next: %s %s maximum %d tag %s\n",
              m_tracePrefix.c_str(), api, maximum, tag.c_str());
    const char* refused = tag.empty()   ? "no iteration tag given"
                          : maximum < 0 ? "negative maximum"
                                        : nullptr;
    if (refused != nullptr)
        return refuseVolumeReported("file_list_directory_iter_next", refused, 1772, format,
                                    m_filerName.c_str(), refused);
    Exchange x(qa_elem_new(api));
    qa_child_add_int(x.request, "maximum", maximum);
    qa_child_add_string(x.request, "tag", tag.c_str());
    int status = invokeReported("file_list_directory_iter_next", api, x.request, x.response, 1772,
                                format, m_filerName.c_str());
    if (status != 0) return status;
    int32_t records = qa_child_get_int(x.response, "records", 0);
    int32_t entries = 0;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(x.response, "files"));
    while (qa_elem_t* info = qa_iterator_next(&it)) {
        files.push_back(classiccall::readFileInfo(info));
        ++entries;
    }
    FQC_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonClassic::file_list_directory_iter_next: %s : %d files\n",
              m_filerName.c_str(), entries);
    if (entries != records) {
        reportError(CRBL_ERROR_QUILLON_API_ERROR, CRBL_ADMINERROR_LEVEL, 2117,
                    "Failed to obtain file list on storage system %s.Please verify storage system "
                    "configuration\n",
                    m_filerName.c_str());
        return CRBL_ERROR_QUILLON_UNKNOWN;
    }
    count = records;
    return 0;
}

int FilerQuillonClassic::file_list_directory_iter_end(const std::string& tag) {
    const char* api = "file-list-directory-iter-end";
    const char* format = "Failed to end file list iteration on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_list_directory_iter_end: %s %s tag %s\n",
              m_tracePrefix.c_str(), api, tag.c_str());
    if (tag.empty()) {
        const char* why = "no iteration tag given";
        return refuseVolumeReported("file_list_directory_iter_end", why, 1773, format,
                                    m_filerName.c_str(), why);
    }
    Exchange x(newRequest(api, {{"tag", tag}}));
    return invokeReported("file_list_directory_iter_end", api, x.request, x.response, 1773, format,
                          m_filerName.c_str());
}

int FilerQuillonClassic::checkIfOnlyJunctionsExists(const std::string&, bool&) {
    return CRBL_ERROR_NOT_SUPPORTED;
}

// ---- qtrees ----

int FilerQuillonClassic::get_qtree_list(const std::string& volume, std::list<std::string>& qtrees,
                                        std::list<QuillonQtreeStatus>& qtreeStatus,
                                        bool withStatus) {
    const char* api = "qtree-list";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_qtree_list: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    // The callers report this operation's failures themselves.
    if (volume.empty()) {
        traceRefusedVolume("get_qtree_list", "no volume name given");
        return kBadArgument;
    }
    Exchange x(newRequest(api, {{"volume", volume}}));
    int status = invoke("get_qtree_list", api, x.request, x.response);
    if (status != 0) return status;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(x.response, "qtrees"));
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        // The volume's own entry has no qtree name.
        std::string name = text(entry, "qtree");
        if (name.empty()) continue;
        qtrees.push_back(name);
        if (withStatus) qtreeStatus.push_back(QuillonQtreeStatus{name, text(entry, "status")});
    }
    return 0;
}

int FilerQuillonClassic::find_in_qtree(const std::string& path, bool& found) {
    const char* api = "qtree-list";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::find_in_qtree: %s %s %s\n",
              m_tracePrefix.c_str(), api, path.c_str());
    found = false;
    std::string qtree = ParseNames::getQtreeNameOfPath(path.c_str());
    if (qtree.empty()) return 0;
    // A qtree of the same name in another volume is not this path's qtree: only the path's
    // own volume is asked, and each entry's volume is compared too.
    char* volumeText = nullptr;
    ParseNames::makeVolName(path.c_str(), &volumeText);
    std::string volume = volumeText != nullptr ? volumeText : "";
    free(volumeText);
    if (volume.empty()) return 0;

    Exchange x(newRequest(api, {{"volume", volume}}));
    int status = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        qa_elem_free(x.response);
        x.response = nullptr;
        status = invoke("find_in_qtree", api, x.request, x.response);
        if (status == 0) break;
    }
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 2334,
                    "Failed to get qtree list on storage system %s : %s\n", m_filerName.c_str(),
                    failureReason(x.response));
        return status;
    }
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(x.response, "qtrees"));
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        const char* entryVolume = qa_child_get_string(entry, "volume");
        if (text(entry, "qtree") == qtree && (entryVolume == nullptr || volume == entryVolume)) {
            found = true;
            break;
        }
    }
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::find_in_qtree: %s qtree %s of %s: %s\n",
              m_filerName.c_str(), qtree.c_str(), volume.c_str(), found ? "found" : "not found");
    return 0;
}

int FilerQuillonClassic::file_create_qtree(const std::string& qtree, const std::string& volume) {
    const char* api = "qtree-create";
    const char* format = "Failed to create qtree %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_create_qtree: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str(), qtree.c_str());
    const char* refused = qtree.empty()    ? "no qtree name given"
                          : volume.empty() ? "no volume name given"
                                           : nullptr;
    if (refused != nullptr)
        return refuseVolumeReported("file_create_qtree", refused, 3128, format, qtree.c_str(),
                                    m_filerName.c_str(), refused);
    Exchange x(newRequest(api, {{"qtree", qtree}, {"volume", volume}}));
    int status = invokeReported("file_create_qtree", api, x.request, x.response, 3128, format,
                                qtree.c_str(), m_filerName.c_str());
    if (status != 0) return status;
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::file_create_qtree: %s %s done => %d\n",
              m_filerName.c_str(), volume.c_str(), 0);
    return 0;
}
