// Cluster mode: mapping LUNs to igroups and listing their mappings, named LUN attributes, the
// serial number, the block counters and space reservation. Raw access and the all-LUN
// statistics keep the interface's answer (1): a holmrack serves neither.
#include <stdint.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/qapi-cluster/QapiServerConnection.h"
#include "qapi_cluster/QapiIf_lun.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"

#define FQH_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONHOLMRACK, __VA_ARGS__)

using namespace QapiNS_filer;

namespace {

const char* lunReason(const apiResult& result) {
    return result.reason.empty() ? "Testpoint error" : result.reason.c_str();
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// One igroup a LUN is mapped into; every initiator carries the igroup's two flags.
QuillonIgroupInfo* newMappedIgroup(const QapiTypeDefs::initiator_group_info& entry) {
    auto* igroup = new QuillonIgroupInfo;
    entry.get_initiator_group_name(igroup->name);
    int32_t lunId = 0;
    entry.get_lun_id(lunId);
    igroup->lunId = lunId;
    entry.get_initiator_group_os_type(igroup->osType);
    entry.get_initiator_group_type(igroup->type);
    bool usePartner = false, vsaEnabled = false;
    entry.get_initiator_group_use_partner(usePartner);
    entry.get_initiator_group_vsa_enabled(vsaEnabled);
    int count = 0;
    const QapiTypeDefs::initiator_info* members = nullptr;
    entry.get_initiators(count, members);
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::lun_map_list_info: igroup %s LUN ID %d, %d initiators\n",
              igroup->name.c_str(), igroup->lunId, count);
    for (int i = 0; i < count; ++i) {
        auto* initiator = new QuillonInitiatorInfo;
        members[i].get_initiator_name(initiator->name);
        initiator->usePartner = usePartner;
        initiator->vsaEnabled = vsaEnabled;
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_map_list_info: initiator %s\n",
                  initiator->name.c_str());
        igroup->initiators.push_back(initiator);
    }
    return igroup;
}

}  // namespace

// ---- mapping ----

int FilerQuillonHolmrack::lun_map(const char* lun_name, const char* igroup_name, int32_t& lunId) {
    const char* api = "lun-map";
    const char* format = "Failed to map LUN %s to igroup %s on storage system %s : %s\n";
    const char* path = orEmpty(lun_name);
    const char* igroup = orEmpty(igroup_name);
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_map: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_map: %s %s path %s igroup %s\n",
              m_tracePrefix.c_str(), api, path, igroup);
    if (*path == '\0' || *igroup == '\0')
        return refuseArgument("lun_map", 9038, format, path, igroup, m_filerName.c_str(),
                              *path == '\0' ? "no LUN path given" : "no igroup name given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_map_Request request;
    QapiFields_lun::lun_map_Response response;
    request.set_initiator_group(igroup);
    request.set_path(path);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_map, &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_map: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9038, format, path, igroup, m_filerName.c_str(),
                    lunReason(result));
    } else {
        // The holmrack chooses the LUN ID; an answer without one leaves -1, no ID at all.
        int32_t assigned = -1;
        if (!response.get_lun_id_assigned(assigned)) assigned = -1;
        lunId = assigned;
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_map: %s mapped to %s as LUN ID %d\n",
                  path, igroup, lunId);
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::lun_unmap(const char* lun_name, const char* igroup_name) {
    const char* api = "lun-unmap";
    const char* format = "Failed to unmap LUN %s from igroup %s on storage system %s : %s\n";
    const char* path = orEmpty(lun_name);
    const char* igroup = orEmpty(igroup_name);
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_unmap: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_unmap: %s %s path %s igroup %s\n",
              m_tracePrefix.c_str(), api, path, igroup);
    if (*path == '\0' || *igroup == '\0')
        return refuseArgument("lun_unmap", 9039, format, path, igroup, m_filerName.c_str(),
                              *path == '\0' ? "no LUN path given" : "no igroup name given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_unmap_Request request;
    request.set_initiator_group(igroup);
    request.set_path(path);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_unmap, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_unmap: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9039, format, path, igroup, m_filerName.c_str(),
                    lunReason(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::lun_map_list_info(const std::string& lunPath,
                                            std::list<QuillonIgroupInfo*>& igroups) {
    const char* api = "lun-map-list-info";
    const char* format = "Failed to get LUN map list on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_map_list_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_map_list_info: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty())
        return refuseArgument("lun_map_list_info", 9036, format, m_filerName.c_str(),
                              "no LUN path given");
    // Records of the caller's would be taken for this LUN's mappings.
    if (!igroups.empty())
        return refuseArgument("lun_map_list_info", 9036, format, m_filerName.c_str(),
                              "the igroup list to fill is not empty");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_map_list_info_Request request;
    QapiFields_lun::lun_map_list_info_Response response;
    request.set_path(lunPath);
    apiResult result;
    int status =
        call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_map_list_info, &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_map_list_info: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9036, format, m_filerName.c_str(),
                    lunReason(result));
    } else {
        int count = 0;
        const QapiTypeDefs::initiator_group_info* groups = nullptr;
        if (!response.get_initiator_groups(count, groups)) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::lun_map_list_info: Could not retrieve "
                      "initiator_group_info\n");
            status = CRBL_ERROR_QUILLON_INTERNAL;
        } else {
            for (int i = 0; i < count; ++i) igroups.push_back(newMappedIgroup(groups[i]));
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::lun_map_list_info: %s %s: %d igroups\n",
                      m_filerName.c_str(), lunPath.c_str(), count);
        }
    }
    request.clear();
    response.clear();
    return status;
}

// ---- attributes and serial number ----

int FilerQuillonHolmrack::lun_set_attrib(const std::string& lunPath, const std::string& attrib,
                                         const std::string& value) {
    const char* api = "lun-set-attribute";
    const char* format = "Failed to access LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_set_attrib: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::lun_set_attrib: %s %s path %s name %s value %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), attrib.c_str(), value.c_str());
    if (lunPath.empty() || attrib.empty())
        return refuseArgument("lun_set_attrib", 9040, format, lunPath.c_str(), m_filerName.c_str(),
                              lunPath.empty() ? "no LUN path given" : "no attribute name given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_set_attribute_Request request;
    request.set_name(attrib);
    request.set_path(lunPath);
    request.set_value(value);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_set_attribute, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_set_attrib: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9040, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::lun_unset_attrib(const std::string& lunPath, const std::string& attrib) {
    const char* api = "lun-unset-attribute";
    const char* format = "Failed to access LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_unset_attrib: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_unset_attrib: %s %s path %s name %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), attrib.c_str());
    if (lunPath.empty() || attrib.empty())
        return refuseArgument("lun_unset_attrib", 9041, format, lunPath.c_str(),
                              m_filerName.c_str(),
                              lunPath.empty() ? "no LUN path given" : "no attribute name given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_unset_attribute_Request request;
    request.set_name(attrib);
    request.set_path(lunPath);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_unset_attribute, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_unset_attrib: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9041, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::lun_get_attrib(const std::string& lunPath, const std::string& attrib,
                                         std::string& value) {
    const char* api = "lun-get-attribute";
    const char* format = "Failed to access LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_get_attrib: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_get_attrib: %s %s path %s name %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), attrib.c_str());
    if (lunPath.empty() || attrib.empty())
        return refuseArgument("lun_get_attrib", 9042, format, lunPath.c_str(), m_filerName.c_str(),
                              lunPath.empty() ? "no LUN path given" : "no attribute name given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_get_attribute_Request request;
    QapiFields_lun::lun_get_attribute_Response response;
    request.set_name(attrib);
    request.set_path(lunPath);
    apiResult result;
    int status =
        call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_get_attribute, &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_get_attrib: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9042, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    } else {
        // An attribute never set reads as the empty text.
        response.get_value(value);
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_get_attrib: %s %s = %s\n",
                  lunPath.c_str(), attrib.c_str(), value.c_str());
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::lun_get_serial_number(const std::string& lunPath,
                                                std::string& serialNumber) {
    const char* api = "lun-get-serial-number";
    const char* format = "Failed to get serial number for LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_get_serial_number: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_get_serial_number: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty())
        return refuseArgument("lun_get_serial_number", 9043, format, "", m_filerName.c_str(),
                              "no LUN path given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_get_serial_number_Request request;
    QapiFields_lun::lun_get_serial_number_Response response;
    request.set_path(lunPath);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_get_serial_number, &request,
                           &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_get_serial_number: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9043, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    } else {
        std::string serial;
        if (response.get_serial_number(serial)) serialNumber = serial;
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_get_serial_number: %s %s\n",
                  lunPath.c_str(), serial.c_str());
    }
    request.clear();
    response.clear();
    return status;
}

// ---- block counters ----

int FilerQuillonHolmrack::lun_stats_info(const std::string& lunPath, uint64_t& writeBlocks,
                                         uint64_t& readBlocks) {
    const char* api = "lun-stats-get-iter";
    const char* format = "Failed to get LUNs stats on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_stats_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_stats_info: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty())
        return refuseArgument("lun_stats_info", 9068, format, m_filerName.c_str(),
                              "no LUN path given");
    // Not listed: the caller's counters stay as they were.
    return holmrackops::pageThrough("lun_stats_info", [&](const std::string& tag,
                                                          holmrackops::Page& page) {
        QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_lun::lun_stats_get_iter_Request request;
        QapiFields_lun::lun_stats_get_iter_Response response;
        if (!tag.empty()) request.set_tag(tag);
        request.set_max_records(kListPageRecords);
        QapiTypeDefs::lun_stats_info query;
        query.set_path(lunPath);
        request.set_query(query);
        // The path is asked for too: without it no entry could be told to be this LUN's.
        QapiTypeDefs::lun_stats_info wanted;
        wanted.set_path("");
        wanted.set_read_blocks(1);
        wanted.set_write_blocks(1);
        request.set_desired_attributes(wanted);
        auto call = [&]() {
            apiResult result;
            int rc = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_stats_get_iter,
                               &request, &response);
            if (rc != 0) {
                FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_stats_info: failed %d: %s\n",
                          rc, result.reason.c_str());
                reportError(rc, CRBL_ADMINERROR_LEVEL, 9068, format, m_filerName.c_str(),
                            lunReason(result));
            }
            return rc;
        };
        auto each = [&](const QapiTypeDefs::lun_stats_info& entry, holmrackops::Page& found) {
            std::string path;
            entry.get_path(path);
            if (path != lunPath) return 0;
            int64_t read = 0, written = 0;
            if (entry.get_read_blocks(read) && read >= 0) readBlocks = static_cast<uint64_t>(read);
            if (entry.get_write_blocks(written) && written >= 0)
                writeBlocks = static_cast<uint64_t>(written);
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_stats_info: read_blocks %llu\n",
                      static_cast<unsigned long long>(readBlocks));
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_stats_info: write_blocks %llu\n",
                      static_cast<unsigned long long>(writeBlocks));
            found.done = true;
            return 0;
        };
        const int rc = holmrackops::readPage<QapiTypeDefs::lun_stats_info>(
            "lun_stats_info", response, page, call, each);
        request.clear();
        response.clear();
        return rc;
    });
}

// ---- space reservation ----

int FilerQuillonHolmrack::lun_get_space_reservation_info(const std::string& lunPath,
                                                         bool& enabled) {
    const char* api = "lun-get-space-reservation-info";
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::lun_get_space_reservation_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::lun_get_space_reservation_info: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    // Callers probe with it; a failure is only traced.
    if (lunPath.empty()) {
        FQH_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "FilerQuillonHolmrack::lun_get_space_reservation_info: no LUN path given\n");
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_INVALID_ARGUMENTS);
    }
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_get_space_reservation_info_Request request;
    QapiFields_lun::lun_get_space_reservation_info_Response response;
    request.set_path(lunPath);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_get_space_reservation_info,
                           &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "FilerQuillonHolmrack::lun_get_space_reservation_info: %s on %s failed %d: %s\n",
                  lunPath.c_str(), m_filerName.c_str(), status, result.reason.c_str());
    } else {
        bool on = false;
        if (response.get_is_enabled(on)) enabled = on;
        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::lun_get_space_reservation_info: %s enabled %d\n",
                  lunPath.c_str(), enabled);
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::lun_set_space_reservation_info(const std::string& lunPath, bool enable) {
    const char* api = "lun-set-space-reservation-info";
    const char* format =
        "Failed to set space reservation detailsof lun %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::lun_set_space_reservation_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::lun_set_space_reservation_info: %s %s path %s enable %d\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), enable);
    if (lunPath.empty())
        return refuseArgument("lun_set_space_reservation_info", 9074, format, "",
                              m_filerName.c_str(), "no LUN path given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_set_space_reservation_info_Request request;
    request.set_path(lunPath);
    request.set_enable(enable);
    apiResult result;
    int status =
        call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_set_space_reservation_info, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::lun_set_space_reservation_info: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9074, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    }
    request.clear();
    return status;
}
