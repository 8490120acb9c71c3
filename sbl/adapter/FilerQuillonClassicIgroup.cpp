// Classic mode: initiator groups, portsets, the transport services and iSCSI node name, the
// interface addresses of a storage system and those of its enclaves. The list operations
// append new'd records to the caller's list (FilerQuillon::freeIgroupInfoList releases igroup
// lists; portset records are deleted by the caller).
#include <string>

#include "log/trace.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::kBadArgument;
using classiccall::orEmpty;
using classiccall::text;

namespace {

// The one storage OS release whose interface listing names its addresses differently.
bool isRelease801(int32_t major, int32_t minor, int32_t patch) {
    return major == 8 && minor == 0 && patch == 1;
}

// Appends the "address" of every entry of one address list of an interface.
void appendAddresses(qa_elem_t* list, std::list<std::string>& addresses) {
    qa_elem_iter_t it = qa_child_iterator(list);
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        std::string address = text(entry, "address");
        if (!address.empty()) addresses.push_back(address);
    }
}

}  // namespace

int FilerQuillonClassic::get_iscsi_nodename(std::string& nodeName) {
    const char* api = "iscsi-node-get-name";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_iscsi_nodename: %s %s\n",
              m_tracePrefix.c_str(), api);
    qa_elem_t* response = nullptr;
    int status = invoke("get_iscsi_nodename", api, nullptr, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 2177,
                    "Unable to get iscsi node name for storage system:%s\n", m_filerName.c_str());
    } else {
        nodeName = text(response, "node-name");
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_iscsi_nodename: %s\n",
                  nodeName.c_str());
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::transportprotocol_service_status(const std::string& protocol,
                                                          bool& available) {
    const char* format = "Failed to get %s service status in storage system: %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::transportprotocol_service_status: %s %s\n",
              m_tracePrefix.c_str(), protocol.c_str());
    // The call's name is made of the protocol word: only the two transports have one.
    if (protocol != "fcp" && protocol != "iscsi") {
        return refuseReported("transportprotocol_service_status", "unknown protocol", 2178, format,
                              protocol.c_str(), m_filerName.c_str(),
                              "unknown transport protocol (fcp or iscsi)");
    }
    const std::string api = protocol + "-service-status";
    qa_elem_t* response = nullptr;
    int status = invokeReported("transportprotocol_service_status", api.c_str(), nullptr, response,
                                2178, format, protocol.c_str(), m_filerName.c_str());
    if (status == 0) {
        available = qa_child_get_bool(response, "is-available", 0) != 0;
        // The caller decides from the flag; the report tells the user why it will not go on.
        if (!available)
            reportError(0, CRBL_ADMINERROR_LEVEL, 2179,
                        "%s service not started on the storage system: %s\n", protocol.c_str(),
                        m_filerName.c_str());
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::igroup_create(const char* igroupName, const char* igroupType,
                                       const char* osType) {
    const char* api = "igroup-create";
    const char* format = "Failed to create igroup %s on storage system %s: %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_create: %s %s %s %s %s\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName), orEmpty(igroupType),
              orEmpty(osType));
    const char* refused = classiccall::empty(igroupName)   ? "no igroup name given"
                          : classiccall::empty(igroupType) ? "no igroup type given"
                          : classiccall::empty(osType)     ? "no OS type given"
                                                           : nullptr;
    if (refused != nullptr) {
        return refuseReported("igroup_create", refused, 1364, format, orEmpty(igroupName),
                              m_filerName.c_str(), refused);
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "initiator-group-name", igroupName);
    qa_child_add_string(request, "initiator-group-type", igroupType);
    qa_child_add_string(request, "os-type", osType);
    return callReported("igroup_create", api, request, 1364, format, igroupName,
                        m_filerName.c_str());
}

int FilerQuillonClassic::igroup_bind_portset(const char* igroupName, const char* portsetName) {
    const char* api = "igroup-bind-portset";
    const char* format = "Failed to bind igroup %s to portset %s on storage system %s: %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_bind_portset: %s %s %s %s\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName), orEmpty(portsetName));
    const char* refused = classiccall::empty(igroupName)    ? "no igroup name given"
                          : classiccall::empty(portsetName) ? "no portset name given"
                                                            : nullptr;
    if (refused != nullptr) {
        return refuseReported("igroup_bind_portset", refused, 9169, format, orEmpty(igroupName),
                              orEmpty(portsetName), m_filerName.c_str(), refused);
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "initiator-group-name", igroupName);
    qa_child_add_string(request, "portset-name", portsetName);
    return callReported("igroup_bind_portset", api, request, 9169, format, igroupName, portsetName,
                        m_filerName.c_str());
}

int FilerQuillonClassic::igroup_destroy(const char* igroupName) {
    const char* api = "igroup-destroy";
    const char* format = "Failed to destroy igroup %s on storage system %s: %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_destroy: %s %s %s\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName));
    if (classiccall::empty(igroupName)) {
        return refuseReported("igroup_destroy", "no igroup name given", 1365, format, "",
                              m_filerName.c_str(), "no igroup name given");
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "initiator-group-name", igroupName);
    return callReported("igroup_destroy", api, request, 1365, format, igroupName,
                        m_filerName.c_str());
}

int FilerQuillonClassic::igroup_add(const char* igroupName, const char* initiator, bool force) {
    const char* api = "igroup-add";
    const char* format = "Failed to add initiator %s to igroup %s on storage system %s: %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_add: %s %s %s %s force %d\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName), orEmpty(initiator), force);
    const char* refused = classiccall::empty(igroupName)  ? "no igroup name given"
                          : classiccall::empty(initiator) ? "no initiator name given"
                                                          : nullptr;
    if (refused != nullptr) {
        return refuseReported("igroup_add", refused, 1366, format, orEmpty(initiator),
                              orEmpty(igroupName), m_filerName.c_str(), refused);
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_bool(request, "force", force);
    qa_child_add_string(request, "initiator", initiator);
    qa_child_add_string(request, "initiator-group-name", igroupName);
    return callReported("igroup_add", api, request, 1366, format, initiator, igroupName,
                        m_filerName.c_str());
}

int FilerQuillonClassic::igroup_list_info(std::list<QuillonIgroupInfo*>& igroups) {
    const char* api = "igroup-list-info";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_list_info: %s %s\n",
              m_tracePrefix.c_str(), api);
    qa_elem_t* response = nullptr;
    int status = invokeReported("igroup_list_info", api, nullptr, response, 1261,
                                "Failed to get igroup list on storage system %s : %s\n",
                                m_filerName.c_str());
    if (status == 0) {
        int count = 0;
        qa_elem_iter_t groups = qa_child_iterator(qa_elem_child(response, "initiator-groups"));
        while (qa_elem_t* entry = qa_iterator_next(&groups)) {
            auto* info = new QuillonIgroupInfo;
            info->name = text(entry, "initiator-group-name");
            info->lunId = qa_child_get_int(entry, "lun-id", 0);
            info->osType = text(entry, "initiator-group-os-type");
            info->type = text(entry, "initiator-group-type");
            qa_elem_iter_t members = qa_child_iterator(qa_elem_child(entry, "initiators"));
            while (qa_elem_t* member = qa_iterator_next(&members)) {
                auto* initiator = new QuillonInitiatorInfo;
                initiator->name = text(member, "initiator-name");
                initiator->usePartner =
                    qa_child_get_bool(member, "initiator-group-use-partner", 0) != 0;
                initiator->vsaEnabled =
                    qa_child_get_bool(member, "initiator-group-vsa-enabled", 0) != 0;
                info->initiators.push_back(initiator);
            }
            igroups.push_back(info);
            ++count;
        }
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_list_info: %s: %d igroups\n",
                  m_filerName.c_str(), count);
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::portset_list_info(const std::string& portsetName,
                                           std::list<QuillonPortsetInfo*>& portsets) {
    const char* api = "portset-list-info";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::portset_list_info: %s %s %s\n",
              m_tracePrefix.c_str(), api, portsetName.c_str());
    // An empty name asks for every portset: then the call goes by its name alone.
    qa_elem_t* request = nullptr;
    if (!portsetName.empty()) {
        request = qa_elem_new(api);
        qa_child_add_string(request, "portset-name", portsetName.c_str());
    }
    qa_elem_t* response = nullptr;
    int status = invoke("portset_list_info", api, request, response);
    if (status != 0) {
        // The callers probe with it and decide themselves what a failure means.
        FQC_TRACE(CRBL_ADMINERROR_LEVEL, "Failed to get portset list on appliance:%s, reason: %s\n",
                  m_filerName.c_str(), failureReason(response));
    } else {
        int count = 0;
        qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "portset-sets"));
        while (qa_elem_t* entry = qa_iterator_next(&it)) {
            auto* info = new QuillonPortsetInfo;
            info->name = text(entry, "portset-name");
            info->type = text(entry, "portset-type");
            info->portTotal = qa_child_get_int(entry, "portset-port-total", 0);
            portsets.push_back(info);
            ++count;
        }
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::portset_list_info: %s: %d portsets\n",
                  m_filerName.c_str(), count);
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::net_interface_list(std::list<std::string>& addresses, int32_t osMajor,
                                            int32_t osMinor, int32_t osPatch) {
    const char* api = "net-ifconfig-get";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::net_interface_list: %s %s OS %d.%d.%d\n",
              m_tracePrefix.c_str(), api, osMajor, osMinor, osPatch);
    qa_elem_t* response = nullptr;
    int status = invokeReported("net_interface_list", api, nullptr, response, 9723,
                                "Failed to get interface list on storage system %s : %s\n",
                                m_filerName.c_str());
    if (status == 0) {
        const bool release801 = isRelease801(osMajor, osMinor, osPatch);
        qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "interface-config-info"));
        while (qa_elem_t* config = qa_iterator_next(&it)) {
            if (release801) {
                appendAddresses(qa_elem_child(config, "primary-address"), addresses);
            } else {
                appendAddresses(qa_elem_child(config, "v4-primary-address"), addresses);
                appendAddresses(qa_elem_child(config, "v64-primary-address"), addresses);
            }
        }
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::net_interface_list: %s: %zu addresses\n",
                  m_filerName.c_str(), addresses.size());
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::enclave_list_info(std::list<std::string>& addresses) {
    const char* api = "enclave-list-info";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::enclave_list_info: %s %s\n",
              m_tracePrefix.c_str(), api);
    qa_elem_t* response = nullptr;
    int status = invokeReported("enclave_list_info", api, nullptr, response, 9781,
                                "Failed to get enclave info on storage system : %s\n");
    if (status == 0) {
        qa_elem_iter_t enclaves = qa_child_iterator(qa_elem_child(response, "enclaves"));
        while (qa_elem_t* enclave = qa_iterator_next(&enclaves)) {
            qa_elem_iter_t nets = qa_child_iterator(qa_elem_child(enclave, "ecnets"));
            while (qa_elem_t* net = qa_iterator_next(&nets)) {
                const char* address = qa_child_get_string(net, "ipaddress");
                if (address != nullptr) addresses.push_back(address);
            }
        }
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::igroup_is_set_alua(const std::string& igroupName, bool& enabled) {
    const char* api = "igroup-list-info";
    const char* format =
        "Failed to get igroup information for igroup %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_is_set_alua: %s %s %s\n",
              m_tracePrefix.c_str(), api, igroupName.c_str());
    // Without a name the call lists every igroup and the last one would decide.
    if (igroupName.empty()) {
        return refuseReported("igroup_is_set_alua", "no igroup name given", 2811, format, "",
                              m_filerName.c_str(), "no igroup name given");
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "initiator-group-name", igroupName.c_str());
    qa_elem_t* response = nullptr;
    int status = invokeReported("igroup_is_set_alua", api, request, response, 2811, format,
                                igroupName.c_str(), m_filerName.c_str());
    if (status == 0) {
        qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "initiator-groups"));
        while (qa_elem_t* entry = qa_iterator_next(&it))
            enabled = qa_child_get_bool(entry, "initiator-group-alua-enabled", 0) != 0;
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_is_set_alua: %s alua %d\n",
                  igroupName.c_str(), enabled);
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::igroup_set_alua(const char* igroupName, const char* attribute,
                                         const char* value, bool force) {
    const char* api = "igroup-set-attribute";
    const char* format = "Failed to set ALUA for igroup %s on storage system %s: %s\n";
    // Classic systems take no force flag with this call.
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::igroup_set_alua: %s %s %s %s %s force %d\n",
              m_tracePrefix.c_str(), api, orEmpty(igroupName), orEmpty(attribute), orEmpty(value),
              force);
    const char* refused = classiccall::empty(igroupName)  ? "no igroup name given"
                          : classiccall::empty(attribute) ? "no attribute name given"
                          : classiccall::empty(value)     ? "no attribute value given"
                                                          : nullptr;
    if (refused != nullptr) {
        return refuseReported("igroup_set_alua", refused, 2810, format, orEmpty(igroupName),
                              m_filerName.c_str(), refused);
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "initiator-group-name", igroupName);
    qa_child_add_string(request, "attribute", attribute);
    qa_child_add_string(request, "value", value);
    return callReported("igroup_set_alua", api, request, 2810, format, igroupName,
                        m_filerName.c_str());
}
