// Cluster mode: the replication relationships of a location or volume (paged through the
// holmrack's list of relationships) and the flags of one volume. Holmracks have no backup
// relationship status call.
#include <string>

#include "qapi_cluster/QapiIf_echoline.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"

using namespace QapiNS_filer;
using holmrackops::kInternal;
using holmrackops::kNotSupported;
using holmrackops::reasonOf;

namespace {

// Releases before 8.2 keep no relationship list to ask. Compared as a version: 9.0 is newer
// than 8.2 although its minor number is smaller.
bool hasRelationshipList(int32_t major, int32_t minor) {
    return major > 8 || (major == 8 && minor >= 2);
}

}  // namespace

int FilerQuillonHolmrack::echoline_get_status(const std::string& location,
                                              std::list<EcholineStatusInfo>& relationships,
                                              bool byLocation) {
    const char* api = "echoline-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::echoline_get_status: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::echoline_get_status: %s %s %s by %s\n",
              m_tracePrefix.c_str(), api, location.c_str(), byLocation ? "location" : "volume");
    if (!hasRelationshipList(m_osMajor, m_osMinor)) {
        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::echoline_get_status: release %d.%d keeps no "
                  "relationship list\n",
                  m_osMajor, m_osMinor);
        return 0;
    }
    QapiTypeDefs::echoline_info wanted;
    wanted.set_destination_location("");
    wanted.set_destination_volume("");
    wanted.set_source_location("");
    wanted.set_source_volume("");
    wanted.set_mirror_state("");
    wanted.set_relationship_status("");
    wanted.set_transfer_snapshot("");
    int status = holmrackops::pageThrough("echoline_get_status", [&](const std::string& tag,
                                                                     holmrackops::Page& page) {
        QapiIf_echoline echolineIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_echoline::echoline_get_iter_Request request;
        QapiFields_echoline::echoline_get_iter_Response response;
        if (!tag.empty()) request.set_tag(tag);
        request.set_desired_attributes(wanted);
        request.set_max_records(kPageRecords);
        apiResult result;
        int rc = call_qapi(api, result, &echolineIf, &QapiIf_echoline::qapi_echoline_get_iter,
                           &request, &response);
        if (rc != 0) {
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::echoline_get_status: failed %d: %s\n",
                      rc, result.reason.c_str());
            reportError(rc, CRBL_ADMINERROR_LEVEL, 9810,
                        "Failed to get echoline list on storage system %s for volume %s : %s\n",
                        m_filerName.c_str(), location.c_str(), reasonOf(result));
        } else {
            response.get_num_records(page.records);
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::echoline_get_status: %d records\n",
                      page.records);
            int count = 0;
            const QapiTypeDefs::echoline_info* entries = nullptr;
            response.get_attributes_list(count, entries);
            if (entries == nullptr && page.records > 0) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack:echoline_get_status attributes_list_val Could not "
                          "retrieveecholine_attributes \n");
                rc = kInternal;
            }
            for (int i = 0; rc == 0 && i < count; ++i) {
                const QapiTypeDefs::echoline_info& e = entries[i];
                std::string destination, source;
                if (byLocation) {
                    e.get_destination_location(destination);
                    e.get_source_location(source);
                } else {
                    e.get_destination_volume(destination);
                    e.get_source_volume(source);
                }
                if (location != destination && location != source) continue;
                EcholineStatusInfo r;
                e.get_transfer_snapshot(r.baseSnapshot);
                e.get_destination_location(r.destination);
                e.get_source_location(r.source);
                e.get_mirror_state(r.state);
                e.get_relationship_status(r.status);
                FQH_TRACE(CRBL_VERBOSE_LEVEL,
                          "FilerQuillonHolmrack::echoline_get_status path = %s status = %s, "
                          "state = %s, dest = %s, src = %s, baseSnap = %s ",
                          location.c_str(), r.status.c_str(), r.state.c_str(),
                          r.destination.c_str(), r.source.c_str(), r.baseSnapshot.c_str());
                relationships.push_back(std::move(r));
            }
            response.get_next_tag(page.nextTag);
        }
        request.clear();
        response.clear();
        return rc;
    });
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::echoline_get_status: %zu relationships\n",
              relationships.size());
    return status;
}

int FilerQuillonHolmrack::echoline_volume_status(const std::string& volume, bool& isDestination,
                                                 bool& isSource, bool& transferBroken,
                                                 bool& transferInProgress) {
    const char* api = "echoline-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::echoline_volume_status: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::echoline_volume_status: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (!hasRelationshipList(m_osMajor, m_osMinor)) {
        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::echoline_volume_status: release %d.%d keeps no "
                  "relationship list\n",
                  m_osMajor, m_osMinor);
        return 0;
    }
    isDestination = isSource = transferBroken = transferInProgress = false;
    QapiTypeDefs::echoline_info wanted;
    wanted.set_destination_volume("");
    wanted.set_source_volume("");
    wanted.set_mirror_state("");
    wanted.set_relationship_status("");
    int status = holmrackops::pageThrough("echoline_volume_status", [&](const std::string& tag,
                                                                        holmrackops::Page& page) {
        QapiIf_echoline echolineIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_echoline::echoline_get_iter_Request request;
        QapiFields_echoline::echoline_get_iter_Response response;
        if (!tag.empty()) request.set_tag(tag);
        request.set_desired_attributes(wanted);
        request.set_max_records(kPageRecords);
        apiResult result;
        int rc = call_qapi(api, result, &echolineIf, &QapiIf_echoline::qapi_echoline_get_iter,
                           &request, &response);
        if (rc != 0) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::echoline_volume_status: failed %d: %s\n", rc,
                      result.reason.c_str());
            reportError(rc, CRBL_ADMINERROR_LEVEL, 9809,
                        "Failed to get echoline list on storage system %s for volume %s : %s\n",
                        m_filerName.c_str(), volume.c_str(), reasonOf(result));
        } else {
            response.get_num_records(page.records);
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::echoline_volume_status: %d records\n",
                      page.records);
            int count = 0;
            const QapiTypeDefs::echoline_info* entries = nullptr;
            response.get_attributes_list(count, entries);
            if (entries == nullptr && page.records > 0) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack:echoline_volume_status attributes_list_val Could "
                          "not retrieveecholine_attributes \n");
                rc = kInternal;
            }
            // The first relationship naming the volume decides.
            for (int i = 0; rc == 0 && i < count; ++i) {
                std::string destination, source;
                entries[i].get_destination_volume(destination);
                entries[i].get_source_volume(source);
                if (volume == destination)
                    isDestination = true;
                else if (volume == source)
                    isSource = true;
                else
                    continue;
                std::string state, relationship;
                entries[i].get_mirror_state(state);
                entries[i].get_relationship_status(relationship);
                transferBroken = state == "broken-off";
                transferInProgress = relationship == "transferring";
                page.done = true;
                break;
            }
            response.get_next_tag(page.nextTag);
        }
        request.clear();
        response.clear();
        return rc;
    });
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::echoline_volume_status: %s %s is%s echoline dest %s %s %s\n",
              m_filerName.c_str(), volume.c_str(), isDestination ? "" : " not",
              isSource ? "source" : "", transferBroken ? "broken" : "",
              transferInProgress ? "transferring" : "");
    return status;
}

int FilerQuillonHolmrack::holdfast_primary_get_status(const std::string& path,
                                                      std::list<HoldfastStatusInfo>&,
                                                      std::string& errorText) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::holdfast_primary_get_status: %s: not supported\n",
              path.c_str());
    // In the words of a classic system without the call, so that the volume-restore check
    // takes the cluster for a system with no Holdfast relationships to lose.
    errorText = "Unable to find API: holdfast-primary-get-relationship-status";
    return kNotSupported;
}

int FilerQuillonHolmrack::holdfast_secondary_get_status(const std::string& path,
                                                        std::list<HoldfastStatusInfo>&,
                                                        std::string&) {
    // No relationship to report: the caller sees none.
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::holdfast_secondary_get_status: %s: no backup relationships\n",
              path.c_str());
    return 0;
}
