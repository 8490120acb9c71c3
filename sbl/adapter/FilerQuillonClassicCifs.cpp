// Classic mode: the CIFS service state and the CIFS shares of a mount point, listed through the
// storage system's start/next/end iteration. The iteration's count and tag stay in the
// caller's hands; the one-call listing asks for the whole announced count in one batch.
#include <string>

#include "log/trace.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::kBadArgument;
using classiccall::text;

namespace {

// Codes the share callers compare as they stand: the system has no CIFS service (not a
// failure to them), and a batch whose share count disagrees with its announced count.
constexpr int kNoCifs = CRBL_ERROR_QUILLON_NOT_FOUND;
constexpr int kCountMismatch = CRBL_ERROR_QUILLON_UNKNOWN;
constexpr int kMismatchReport = CRBL_ERROR_QUILLON_API_ERROR;
// A passed start that issued no tag cannot be continued.
constexpr int kNoTag =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_QUILLON_API_ERROR);

bool contains(const char* text, const char* word) {
    return text != nullptr && std::string(text).find(word) != std::string::npos;
}

}  // namespace

int FilerQuillonClassic::cifs_status(std::string& cifsStatus) {
    const char* api = "cifs-status";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cifs_status: %s %s\n", m_tracePrefix.c_str(),
              api);
    qa_elem_t* response = nullptr;
    int status = invoke("cifs_status", api, nullptr, response);
    if (status != 0) {
        if (contains(qa_results_reason(response), "Unable to find API")) {
            FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cifs_status: %s has no CIFS\n",
                      m_filerName.c_str());
            status = kNoCifs;
        } else {
            reportError(status, CRBL_ADMINERROR_LEVEL, 2322,
                        "Failed to check CIFS status on storage system %s : %s\n",
                        m_filerName.c_str(), failureReason(response));
        }
    } else if (const char* state = qa_child_get_string(response, "status")) {
        cifsStatus = state;
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cifs_status: %s: %s\n",
                  m_filerName.c_str(), state);
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::cifs_share_list_iter_start(int32_t& records, std::string& tag) {
    const char* api = "cifs-share-list-iter-start";
    const char* format = "Failed to start cifs share list on  storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cifs_share_list_iter_start: %s %s\n",
              m_tracePrefix.c_str(), api);
    qa_elem_t* response = nullptr;
    int status = invoke("cifs_share_list_iter_start", api, nullptr, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 2307, format, m_filerName.c_str(),
                    failureReason(response));
    } else if (const char* issued = qa_child_get_string(response, "tag");
               issued == nullptr || *issued == '\0') {
        // Without a tag neither the batch nor the end can name the listing.
        status = kNoTag;
        reportError(status, CRBL_ADMINERROR_LEVEL, 2307, format, m_filerName.c_str(),
                    "the answer carries no iteration tag");
    } else {
        records = qa_child_get_int(response, "records", 0);
        tag = issued;
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::cifs_share_list_iter_start: %s: %d records, tag %s\n",
                  m_filerName.c_str(), records, issued);
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::cifs_share_list_iter_next(const std::string& mountPoint, int32_t maximum,
                                                   std::string tag,
                                                   std::list<std::string>& shares) {
    const char* api = "cifs-share-list-iter-next";
    const char* format = "Failed to continue cifs share list iteration on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::cifs_share_list_iter_next: %s %s mount point %s maximum %d "
              "tag %s\n",
              m_tracePrefix.c_str(), api, mountPoint.c_str(), maximum, tag.c_str());
    const char* refused = mountPoint.empty() ? "no mount point given"
                          : tag.empty()      ? "no iteration tag given"
                          : maximum < 0      ? "negative maximum"
                                             : nullptr;
    if (refused != nullptr) {
        return refuseReported("cifs_share_list_iter_next", refused, 2323, format,
                              m_filerName.c_str(), refused);
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_int(request, "maximum", maximum);
    qa_child_add_string(request, "tag", tag.c_str());
    qa_elem_t* response = nullptr;
    int status = invokeReported("cifs_share_list_iter_next", api, request, response, 2323, format,
                                m_filerName.c_str());
    if (status == 0) {
        const int announced = qa_child_get_int(response, "records", 0);
        int walked = 0;
        qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "cifs-shares"));
        while (qa_elem_t* entry = qa_iterator_next(&it)) {
            ++walked;
            const std::string name = text(entry, "share-name");
            if (text(entry, "mount-point") == mountPoint && !name.empty()) shares.push_back(name);
        }
        if (walked != announced) {
            reportError(kMismatchReport, CRBL_ADMINERROR_LEVEL, 2324,
                        "Failed to obtain cifs shares on storage system %s.Please verify storage "
                        "system configuration\n",
                        m_filerName.c_str());
            status = kCountMismatch;
        } else {
            FQC_TRACE(CRBL_VERBOSE_LEVEL,
                      "FilerQuillonClassic::cifs_share_list_iter_next: %s : %d files\n",
                      m_filerName.c_str(), walked);
        }
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::cifs_share_list_iter_end(const std::string& tag) {
    const char* api = "cifs-share-list-iter-end";
    const char* format = "Failed to end cifs share list iteration on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cifs_share_list_iter_end: %s %s tag %s\n",
              m_tracePrefix.c_str(), api, tag.c_str());
    if (tag.empty()) {
        return refuseReported("cifs_share_list_iter_end", "no iteration tag given", 2325, format,
                              m_filerName.c_str(), "no iteration tag given");
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "tag", tag.c_str());
    return callReported("cifs_share_list_iter_end", api, request, 2325, format,
                        m_filerName.c_str());
}

int FilerQuillonClassic::cifs_share_list(const std::string& mountPoint,
                                         std::list<std::string>& shares) {
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::cifs_share_list: started: %s\n",
              mountPoint.c_str());
    if (mountPoint.empty()) {
        return refuseReported("cifs_share_list", "no mount point given", 2307,
                              "Failed to start cifs share list on  storage system %s : %s\n",
                              m_filerName.c_str(), "no mount point given");
    }
    int32_t records = 0;
    std::string tag;
    int status = cifs_share_list_iter_start(records, tag);
    if (status != 0) return status;
    status = cifs_share_list_iter_next(mountPoint, records, tag, shares);
    if (status != 0) {
        // The failed batch is the caller's news; the listing is still ended so that the
        // storage system does not keep it open. A failing end adds nothing to that.
        ErrorReportList kept;
        if (m_operation != nullptr) m_operation->saveErrorReportList(kept);
        cifs_share_list_iter_end(tag);
        if (m_operation != nullptr) {
            m_operation->clearErrorReports();
            m_operation->restoreErrorReportList(kept);
        }
        return status;
    }
    return cifs_share_list_iter_end(tag);
}
