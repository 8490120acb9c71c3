// Classic mode: whether a volume or qtree takes part in a replication (Echoline) or a
// disk-to-disk backup (Holdfast) relationship, and in which state. The callers decide what a
// failure means, so the relationship listings record no report of their own: the Echoline
// listing answers the status, the backup listings hand the storage system's reason back.
#include <string>

#include "log/trace.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::kBadArgument;
using classiccall::text;

int FilerQuillonClassic::echoline_get_status(const std::string& location,
                                             std::list<EcholineStatusInfo>& relationships,
                                             bool byLocation) {
    const char* api = "echoline-get-status";
    (void)byLocation;  // classic systems match the location text themselves
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::echoline_get_status Entered %s",
              location.c_str());
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::echoline_get_status: %s %s location %s\n",
              m_tracePrefix.c_str(), api, location.c_str());
    if (location.empty()) {
        classiccall::traceRefused("echoline_get_status", "no location given");
        return kBadArgument;
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "location", location.c_str());
    qa_elem_t* response = nullptr;
    int status = invoke("echoline_get_status", api, request, response);
    if (status == 0) {
        qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "echoline-status"));
        while (qa_elem_t* entry = qa_iterator_next(&it)) {
            EcholineStatusInfo info;
            info.status = text(entry, "status");
            info.state = text(entry, "state");
            info.destination = text(entry, "destination-location");
            info.source = text(entry, "source-location");
            info.baseSnapshot = text(entry, "base-snapshot");
            FQC_TRACE(CRBL_VERBOSE_LEVEL,
                      "FilerQuillonClassic::echoline_get_status path = %s status = %s, state = "
                      "%s, dest = %s, src = %s, baseSnap = %s ",
                      location.c_str(), info.status.c_str(), info.state.c_str(),
                      info.destination.c_str(), info.source.c_str(), info.baseSnapshot.c_str());
            relationships.push_back(info);
        }
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::holdfast_primary_get_status(const std::string& path,
                                                     std::list<HoldfastStatusInfo>& relationships,
                                                     std::string& reason) {
    return holdfastGetStatus("holdfast_primary_get_status",
                             "holdfast-primary-get-relationship-status", path, relationships,
                             reason);
}

int FilerQuillonClassic::holdfast_secondary_get_status(const std::string& path,
                                                       std::list<HoldfastStatusInfo>& relationships,
                                                       std::string& reason) {
    return holdfastGetStatus("holdfast_secondary_get_status",
                             "holdfast-secondary-get-relationship-status", path, relationships,
                             reason);
}

int FilerQuillonClassic::echoline_volume_status(const std::string& volume, bool& isDestination,
                                                bool& isSource, bool& transferBroken,
                                                bool& transferInProgress) {
    const char* api = "echoline-get-volume-status";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::echoline_volume_status: %s %s volume %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty()) {
        return refuseReported(
            "echoline_volume_status", "no volume given", 1566,
            "Failed to get echoline status for volume %s on storage system %s: %s\n", "",
            m_filerName.c_str(), "no volume name given");
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "volume", volume.c_str());
    qa_elem_t* response = nullptr;
    int status =
        invokeReported("echoline_volume_status", api, request, response, 1566,
                       "Failed to get echoline status for volume %s on storage system %s: %s\n",
                       volume.c_str(), m_filerName.c_str());
    if (status == 0) {
        isDestination = qa_child_get_bool(response, "is-destination", 0) != 0;
        isSource = qa_child_get_bool(response, "is-source", 0) != 0;
        transferBroken = qa_child_get_bool(response, "is-transfer-broken", 0) != 0;
        transferInProgress = qa_child_get_bool(response, "is-transfer-in-progress", 0) != 0;
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::echoline_volume_status: %s %s is%s echoline dest %s %s "
                  "%s\n",
                  m_filerName.c_str(), volume.c_str(), isDestination ? "" : " NOT",
                  isSource ? "src" : "", transferBroken ? "transf broken" : "",
                  transferInProgress ? "in progress" : "");
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::holdfastGetStatus(const char* operation, const char* api,
                                           const std::string& path,
                                           std::list<HoldfastStatusInfo>& relationships,
                                           std::string& reason) {
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::%s: %s %s system-path %s\n", operation,
              m_tracePrefix.c_str(), api, path.c_str());
    if (path.empty()) {
        classiccall::traceRefused(operation, "no path given");
        reason = "no storage system path given";
        return kBadArgument;
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "system-path", path.c_str());
    qa_elem_t* response = nullptr;
    int status = invoke(operation, api, request, response);
    if (status != 0) {
        // The caller looks into the reason ("Unable to find API" on a system without the
        // backup calls), so it goes back as the system gave it, empty when there is none.
        const char* why = qa_results_reason(response);
        reason = why != nullptr ? why : "";
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::%s: %s failed: %d: %s\n", operation,
                  path.c_str(), status, reason.c_str());
    } else {
        qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "status"));
        while (qa_elem_t* entry = qa_iterator_next(&it)) {
            HoldfastStatusInfo info;
            info.state = text(entry, "state");
            info.status = text(entry, "status");
            info.destinationHost = text(entry, "dstHostName");
            info.destinationPath = text(entry, "dstPath");
            info.sourceHost = text(entry, "srcHostName");
            info.sourcePath = text(entry, "srcPath");
            info.baseSnapshot = text(entry, "baseSnap");
            relationships.push_back(info);
        }
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}
