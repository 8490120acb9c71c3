// Cluster mode: initiator groups, portsets, the transport services and iSCSI node name, the
// interface addresses of a holmrack, ALUA and phone-home events; the failover queries keep the
// interface's answers (a holmrack has no failover partner of its own). The three listings page
// through the holmrack's records with the next tag it hands back and append new'd records to the
// caller's list, which keeps what earlier pages gave when a later one fails.
#include <stdint.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/qapi-cluster/QapiServerConnection.h"
#include "qapi_cluster/QapiIf_ems.h"
#include "qapi_cluster/QapiIf_fcp.h"
#include "qapi_cluster/QapiIf_igroup.h"
#include "qapi_cluster/QapiIf_iscsi.h"
#include "qapi_cluster/QapiIf_net.h"
#include "qapi_cluster/QapiIf_portset.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"

#define FQH_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONHOLMRACK, __VA_ARGS__)

using namespace QapiNS_filer;

namespace {

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

int FilerQuillonHolmrack::get_iscsi_nodename(std::string& nodeName) {
    const char* api = "iscsi-node-get-name";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::get_iscsi_nodename: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::get_iscsi_nodename: %s %s\n",
              m_tracePrefix.c_str(), api);
    QapiIf_iscsi iscsiIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_iscsi::iscsi_node_get_name_Response response;
    apiResult result;
    int status =
        call_qapi(api, result, &iscsiIf, &QapiIf_iscsi::qapi_iscsi_node_get_name, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::get_iscsi_nodename: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9018,
                    "Unable to get iscsi node name for storage system:%s\n", m_filerName.c_str());
    } else {
        response.get_node_name(nodeName);
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::get_iscsi_nodename: %s\n",
                  nodeName.c_str());
    }
    response.clear();
    return status;
}

int FilerQuillonHolmrack::transportprotocol_service_status(const std::string& protocol,
                                                           bool& available) {
    const char* format = "Failed to get %s service status in storage system: %s : %s\n";
    const std::string api = protocol + "-service-status";
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::transportprotocol_service_status: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::transportprotocol_service_status: %s %s\n",
              m_tracePrefix.c_str(), api.c_str());
    int status = 0;
    apiResult result;
    if (protocol == "fcp") {
        QapiIf_fcp fcpIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_fcp::fcp_service_status_Response response;
        status =
            call_qapi(api.c_str(), result, &fcpIf, &QapiIf_fcp::qapi_fcp_service_status, &response);
        if (status != 0) {
            reportError(status, CRBL_ADMINERROR_LEVEL, 9062, format, protocol.c_str(),
                        m_filerName.c_str(), result.reason.c_str());
        } else {
            response.get_is_available(available);
        }
        response.clear();
    } else if (protocol == "iscsi") {
        QapiIf_iscsi iscsiIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_iscsi::iscsi_service_status_Response response;
        status = call_qapi(api.c_str(), result, &iscsiIf, &QapiIf_iscsi::qapi_iscsi_service_status,
                           &response);
        if (status != 0) {
            reportError(status, CRBL_ADMINERROR_LEVEL, 9063, format, protocol.c_str(),
                        m_filerName.c_str(), result.reason.c_str());
        } else {
            response.get_is_available(available);
        }
        response.clear();
    }
    if (status != 0)
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::transportprotocol_service_status: %s failed %d: %s\n",
                  api.c_str(), status, result.reason.c_str());
    // The caller decides from the flag; the report tells the user why it will not go on.
    if (!available)
        reportError(status, CRBL_ADMINERROR_LEVEL, 8994,
                    "%s service not started on the storage system: %s\n", protocol.c_str(),
                    m_filerName.c_str());
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::transportprotocol_service_status: %s available %d => %d\n",
              protocol.c_str(), available, status);
    return status;
}

// ---- igroups ----

int FilerQuillonHolmrack::igroup_create(const char* igroupName, const char* igroupType,
                                        const char* osType) {
    const char* api = "igroup-create";
    const char* format = "Failed to create igroup %s on storage system %s: %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::igroup_create: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_create: %s %s %s %s %s\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName), orEmpty(igroupType),
              orEmpty(osType));
    const char* refused = *orEmpty(igroupName) == '\0'   ? "no igroup name given"
                          : *orEmpty(igroupType) == '\0' ? "no igroup type given"
                          : *orEmpty(osType) == '\0'     ? "no OS type given"
                                                         : nullptr;
    if (refused != nullptr)
        return refuseArgument("igroup_create", 9065, format, orEmpty(igroupName),
                              m_filerName.c_str(), refused);
    QapiIf_igroup igroupIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_igroup::igroup_create_Request request;
    request.set_initiator_group_name(igroupName);
    request.set_initiator_group_type(igroupType);
    request.set_os_type(osType);
    apiResult result;
    int status = call_qapi(api, result, &igroupIf, &QapiIf_igroup::qapi_igroup_create, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_create: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9065, format, igroupName, m_filerName.c_str(),
                    result.reason.c_str());
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::igroup_bind_portset(const char* igroupName, const char* portsetName) {
    const char* api = "igroup-bind-portset";
    const char* format = "Failed to bind igroup %s to portset %s on storage system %s: %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::igroup_bind_portset: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_bind_portset: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName), orEmpty(portsetName));
    const char* refused = *orEmpty(igroupName) == '\0'    ? "no igroup name given"
                          : *orEmpty(portsetName) == '\0' ? "no portset name given"
                                                          : nullptr;
    if (refused != nullptr)
        return refuseArgument("igroup_bind_portset", 9168, format, orEmpty(igroupName),
                              orEmpty(portsetName), m_filerName.c_str(), refused);
    QapiIf_igroup igroupIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_igroup::igroup_bind_portset_Request request;
    request.set_initiator_group_name(igroupName);
    request.set_portset_name(portsetName);
    apiResult result;
    int status =
        call_qapi(api, result, &igroupIf, &QapiIf_igroup::qapi_igroup_bind_portset, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_bind_portset: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9168, format, igroupName, portsetName,
                    m_filerName.c_str(), result.reason.c_str());
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::igroup_destroy(const char* igroupName) {
    const char* api = "igroup-destroy";
    const char* format = "Failed to destroy igroup %s on storage system %s: %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::igroup_destroy: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_destroy: %s %s %s\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName));
    if (*orEmpty(igroupName) == '\0')
        return refuseArgument("igroup_destroy", 9066, format, "", m_filerName.c_str(),
                              "no igroup name given");
    QapiIf_igroup igroupIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_igroup::igroup_destroy_Request request;
    request.set_initiator_group_name(igroupName);
    apiResult result;
    int status = call_qapi(api, result, &igroupIf, &QapiIf_igroup::qapi_igroup_destroy, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_destroy: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9066, format, igroupName, m_filerName.c_str(),
                    result.reason.c_str());
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::igroup_add(const char* igroupName, const char* initiator, bool force) {
    const char* api = "igroup-add";
    const char* format = "Failed to add initiator %s to igroup %s on storage system %s: %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::igroup_add: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_add: %s %s %s %s force %d\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName), orEmpty(initiator), force);
    const char* refused = *orEmpty(igroupName) == '\0'  ? "no igroup name given"
                          : *orEmpty(initiator) == '\0' ? "no initiator name given"
                                                        : nullptr;
    if (refused != nullptr)
        return refuseArgument("igroup_add", 9067, format, orEmpty(initiator), orEmpty(igroupName),
                              m_filerName.c_str(), refused);
    QapiIf_igroup igroupIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_igroup::igroup_add_Request request;
    request.set_initiator_group_name(igroupName);
    request.set_initiator(initiator);
    request.set_force(force);
    apiResult result;
    int status = call_qapi(api, result, &igroupIf, &QapiIf_igroup::qapi_igroup_add, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_add: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9067, format, initiator, igroupName,
                    m_filerName.c_str(), result.reason.c_str());
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::igroup_set_alua(const char* igroupName, const char* attribute,
                                          const char* value, bool force) {
    const char* api = "igroup-set-attribute";
    const char* format = "Failed to set ALUA for igroup %s on storage system %s: %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::igroup_set_alua: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_set_alua: %s %s %s %s %s force %d\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName), orEmpty(attribute), orEmpty(value),
              force);
    const char* refused = *orEmpty(igroupName) == '\0'  ? "no igroup name given"
                          : *orEmpty(attribute) == '\0' ? "no attribute name given"
                                                        : nullptr;
    if (refused != nullptr)
        return refuseArgument("igroup_set_alua", 9075, format, orEmpty(igroupName),
                              m_filerName.c_str(), refused);
    // The holmrack takes the truth words; the callers speak of "yes" and "no".
    const char* sent = value != nullptr && std::string(value) == "yes" ? "true" : "false";
    QapiIf_igroup igroupIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_igroup::igroup_set_attribute_Request request;
    request.set_initiator_group_name(igroupName);
    request.set_force(force);
    request.set_value(sent);
    request.set_attribute(attribute);
    apiResult result;
    int status =
        call_qapi(api, result, &igroupIf, &QapiIf_igroup::qapi_igroup_set_attribute, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_set_alua: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9075, format, igroupName, m_filerName.c_str(),
                    result.reason.c_str());
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::igroup_is_set_alua(const std::string& igroupName, bool& enabled) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::igroup_is_set_alua: started: %s\n",
              igroupName.c_str());
    // Cluster-mode igroups always report their paths' states.
    enabled = true;
    return 0;
}

int FilerQuillonHolmrack::igroup_list_info(std::list<QuillonIgroupInfo*>& igroups) {
    const char* api = "igroup-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::igroup_get_iter: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_get_iter: %s %s\n",
              m_tracePrefix.c_str(), api);
    int appended = 0;
    const int status = holmrackops::pageThrough("igroup_get_iter", [&](const std::string& tag,
                                                                       holmrackops::Page& page) {
        QapiIf_igroup igroupIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_igroup::igroup_get_iter_Request request;
        QapiFields_igroup::igroup_get_iter_Response response;
        if (!tag.empty()) request.set_tag(tag);
        QapiTypeDefs::initiator_info member;
        member.set_initiator_name("");
        QapiTypeDefs::initiator_group_info wanted;
        wanted.set_initiator_group_name("");
        wanted.set_initiator_group_os_type("");
        wanted.set_initiator_group_type("");
        wanted.set_initiator_group_use_partner(true);
        wanted.set_initiator_group_vsa_enabled(true);
        wanted.set_initiators(1, &member);
        request.set_desired_attributes(wanted);
        request.set_max_records(kListPageRecords);
        auto call = [&]() {
            apiResult result;
            int rc = call_qapi(api, result, &igroupIf, &QapiIf_igroup::qapi_igroup_get_iter,
                               &request, &response);
            if (rc != 0) {
                FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_get_iter: failed %d: %s\n",
                          rc, result.reason.c_str());
                reportError(rc, CRBL_ADMINERROR_LEVEL, 9164,
                            "Failed to get igroup list on storage system %s : %s\n",
                            m_filerName.c_str(), result.reason.c_str());
            }
            return rc;
        };
        auto each = [&](const QapiTypeDefs::initiator_group_info& entry, holmrackops::Page&) {
            auto* info = new QuillonIgroupInfo;
            entry.get_initiator_group_name(info->name);
            info->lunId = 0;
            entry.get_initiator_group_os_type(info->osType);
            entry.get_initiator_group_type(info->type);
            bool usePartner = false, vsaEnabled = false;
            entry.get_initiator_group_use_partner(usePartner);
            entry.get_initiator_group_vsa_enabled(vsaEnabled);
            int members = 0;
            const QapiTypeDefs::initiator_info* initiators = nullptr;
            entry.get_initiators(members, initiators);
            for (int j = 0; j < members; ++j) {
                auto* initiator = new QuillonInitiatorInfo;
                initiators[j].get_initiator_name(initiator->name);
                initiator->usePartner = usePartner;
                initiator->vsaEnabled = vsaEnabled;
                info->initiators.push_back(initiator);
            }
            igroups.push_back(info);
            ++appended;
            return 0;
        };
        const int rc = holmrackops::readPage<QapiTypeDefs::initiator_group_info>(
            "igroup_get_iter", response, page, call, each,
            "FilerQuillonHolmrack:igroup_get_iter Could not retrieveinitiator_group_info\n");
        request.clear();
        response.clear();
        return rc;
    });
    if (status != 0) return status;
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::igroup_get_iter: %s: %d igroups\n",
              m_filerName.c_str(), appended);
    return 0;
}

// ---- portsets and interfaces ----

int FilerQuillonHolmrack::portset_list_info(const std::string& portsetName,
                                            std::list<QuillonPortsetInfo*>& portsets) {
    const char* api = "portset-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::portset_list_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::portset_list_info: %s %s %s\n",
              m_tracePrefix.c_str(), api, portsetName.c_str());
    int appended = 0;
    const int status = holmrackops::pageThrough("portset_list_info", [&](const std::string& tag,
                                                                         holmrackops::Page& page) {
        QapiIf_portset portsetIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_portset::portset_get_iter_Request request;
        QapiFields_portset::portset_get_iter_Response response;
        request.set_max_records(kListPageRecords);
        if (!tag.empty()) request.set_tag(tag);
        // An empty name asks for every portset.
        if (!portsetName.empty()) {
            QapiTypeDefs::portset_info query;
            query.set_portset_name(portsetName);
            request.set_query(query);
        }
        auto call = [&]() {
            apiResult result;
            int rc = call_qapi(api, result, &portsetIf, &QapiIf_portset::qapi_portset_get_iter,
                               &request, &response);
            if (rc != 0) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::portset_list_info: failed %d: %s\n", rc,
                          result.reason.c_str());
                reportError(rc, CRBL_ADMINERROR_LEVEL, 9064,
                            "Failed to get portset list on storage system %s : %s\n",
                            m_filerName.c_str(), result.reason.c_str());
            }
            return rc;
        };
        auto each = [&](const QapiTypeDefs::portset_info& entry, holmrackops::Page&) {
            auto* info = new QuillonPortsetInfo;
            entry.get_portset_name(info->name);
            entry.get_portset_type(info->type);
            int32_t ports = 0;
            entry.get_portset_port_total(ports);
            info->portTotal = ports;
            portsets.push_back(info);
            ++appended;
            return 0;
        };
        const int rc = holmrackops::readPage<QapiTypeDefs::portset_info>(
            "portset_list_info", response, page, call, each);
        request.clear();
        response.clear();
        return rc;
    });
    if (status != 0) return status;
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::portset_list_info: %s: %d portsets\n",
              m_filerName.c_str(), appended);
    return 0;
}

int FilerQuillonHolmrack::net_interface_list(std::list<std::string>& addresses, int32_t osMajor,
                                             int32_t osMinor, int32_t osPatch) {
    const char* api = "net-interface-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::net_interface_list: started:\n");
    // Every holmrack names its addresses alike: the release does not matter here.
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::net_interface_list: %s %s OS %d.%d.%d\n",
              m_tracePrefix.c_str(), api, osMajor, osMinor, osPatch);
    int appended = 0;
    const int status = holmrackops::pageThrough("net_interface_list", [&](const std::string& tag,
                                                                          holmrackops::Page& page) {
        QapiIf_net netIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_net::net_interface_get_iter_Request request;
        QapiFields_net::net_interface_get_iter_Response response;
        if (!tag.empty()) request.set_tag(tag);
        QapiTypeDefs::net_interface_info wanted;
        wanted.set_address("");
        wanted.set_holmrack("");
        wanted.set_firewall_policy("");
        wanted.set_current_node("");
        request.set_desired_attributes(wanted);
        request.set_max_records(kListPageRecords);
        auto call = [&]() {
            apiResult result;
            int rc = call_qapi(api, result, &netIf, &QapiIf_net::qapi_net_interface_get_iter,
                               &request, &response);
            if (rc != 0) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::net_interface_list: failed %d: %s\n", rc,
                          result.reason.c_str());
                reportError(rc, CRBL_ADMINERROR_LEVEL, 9721,
                            "Failed to get interfaces on storage system %s : %s\n",
                            m_filerName.c_str(), result.reason.c_str());
            }
            return rc;
        };
        auto each = [&](const QapiTypeDefs::net_interface_info& entry, holmrackops::Page&) {
            std::string address;
            entry.get_address(address);
            addresses.push_back(address);
            ++appended;
            return 0;
        };
        const int rc = holmrackops::readPage<QapiTypeDefs::net_interface_info>(
            "net_interface_list", response, page, call, each);
        request.clear();
        response.clear();
        return rc;
    });
    if (status != 0) return status;
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::net_interface_list: %s: %d addresses\n",
              m_filerName.c_str(), appended);
    return 0;
}

// ---- phone-home and failover ----

int FilerQuillonHolmrack::homecall_send(QuillonHcalMessage* message) {
    const char* api = "ems-homecall-log";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::homecall_send: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::homecall_send: %s %s\n",
              m_tracePrefix.c_str(), api);
    if (message == nullptr) {
        FQH_TRACE(CRBL_COMMANDERROR_LEVEL, "FilerQuillonHolmrack::homecall_send: no event given\n");
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_INVALID_ARGUMENTS);
    }
    QapiIf_ems emsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_ems::ems_homecall_log_Request request;
    request.set_app_version(orEmpty(message->appVersion));
    request.set_home_call(message->homeCall);
    request.set_category(orEmpty(message->category));
    request.set_computer_name(orEmpty(message->computerName));
    // The description travels as written, tabs and newlines included.
    request.set_event_description(orEmpty(message->eventDescription));
    request.set_event_id(message->eventId);
    request.set_event_source(orEmpty(message->eventSource));
    request.set_log_level(message->logLevel);
    apiResult result;
    int status = call_qapi(api, result, &emsIf, &QapiIf_ems::qapi_ems_homecall_log, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack:homecall_send: qapi returned error %d with reason - %s\n",
                  status, result.reason.c_str());
        FQH_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "FilerQuillonHolmrack::homecall_send:  failed to log homecall: %d, reason: %s\n",
                  status, result.reason.c_str());
    }
    request.clear();
    return status;
}

std::string FilerQuillonHolmrack::getCfStateName(int32_t) {
    return "";
}
