// Classic mode: mapping LUNs to igroups and listing their mappings, named LUN attributes, the
// serial number, raw reads and writes, the block counters and space reservation.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::kNoMemory;
using classiccall::newRequest;
using classiccall::orEmpty;
using classiccall::readUnsigned;

namespace {

// What the raw calls answer for arguments they cannot send (not layered, no report).
constexpr int kRawInvalid = CRBL_ERROR_INVALID_ARGUMENTS;

}  // namespace

// ---- mapping ----

int FilerQuillonClassic::lun_map(const char* lun_name, const char* igroup_name, int32_t& lunId) {
    const char* api = "lun-map";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_map: %s %s path %s igroup %s\n",
              m_tracePrefix.c_str(), api, orEmpty(lun_name), orEmpty(igroup_name));
    if (classiccall::empty(lun_name)) return refuseLunArgument(1115, "map LUN", "LUN path");
    if (classiccall::empty(igroup_name)) return refuseLunArgument(1115, "map LUN", "igroup name");
    // The storage system always chooses the LUN ID; the caller learns it from the answer.
    qa_elem_t* request = newRequest(api, {{"path", lun_name}});
    qa_child_add_string(request, "initiator-group", igroup_name);
    qa_elem_t* response = nullptr;
    int status = invokeReported("lun_map", api, request, response, 1115,
                                "Failed to map LUN %s to igroup %s on storage system %s : %s\n",
                                lun_name, igroup_name, m_filerName.c_str());
    if (status == 0) {
        lunId = qa_child_get_int(response, "lun-id-assigned", -1);
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_map: %s mapped to %s as LUN ID %d\n",
                  lun_name, igroup_name, lunId);
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::lun_unmap(const char* lun_name, const char* igroup_name) {
    const char* api = "lun-unmap";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_unmap: %s %s path %s igroup %s\n",
              m_tracePrefix.c_str(), api, orEmpty(lun_name), orEmpty(igroup_name));
    if (classiccall::empty(lun_name)) return refuseLunArgument(1116, "unmap LUN", "LUN path");
    if (classiccall::empty(igroup_name)) return refuseLunArgument(1116, "unmap LUN", "igroup name");
    qa_elem_t* request = newRequest(api, {{"path", lun_name}});
    qa_child_add_string(request, "initiator-group", igroup_name);
    return callReported("lun_unmap", api, request, 1116,
                        "Failed to unmap LUN %s from igroup %s on storage system %s : %s\n",
                        lun_name, igroup_name, m_filerName.c_str());
}

int FilerQuillonClassic::lun_map_list_info(const std::string& lunPath,
                                           std::list<QuillonIgroupInfo*>& igroups) {
    const char* api = "lun-map-list-info";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_map_list_info: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(1203, "get LUN map list", "LUN path");
    if (!igroups.empty()) {
        // Records of the caller's would be taken for this LUN's mappings.
        reportError(classiccall::kBadArgument, CRBL_ADMINERROR_LEVEL, 1203,
                    "Failed to get LUN map list on storage system %s : %s\n", m_filerName.c_str(),
                    "the igroup list to fill is not empty");
        return classiccall::kBadArgument;
    }
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_elem_t* response = nullptr;
    int status = invoke("lun_map_list_info", api, request, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 1203,
                    "Failed to get LUN map list on storage system %s : %s\n", m_filerName.c_str(),
                    failureReason(response));
        qa_elem_free(response);
        qa_elem_free(request);
        return status;
    }
    qa_elem_iter_t groups = qa_child_iterator(qa_elem_child(response, "initiator-groups"));
    while (qa_elem_t* entry = qa_iterator_next(&groups)) {
        QuillonIgroupInfo* igroup = new QuillonIgroupInfo;
        igroup->name = orEmpty(qa_child_get_string(entry, "initiator-group-name"));
        igroup->lunId = qa_child_get_int(entry, "lun-id", 0);
        igroup->osType = orEmpty(qa_child_get_string(entry, "initiator-group-os-type"));
        igroup->type = orEmpty(qa_child_get_string(entry, "initiator-group-type"));
        FQC_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonClassic::lun_map_list_info: igroup %s LUN ID %d\n",
                  igroup->name.c_str(), igroup->lunId);
        qa_elem_iter_t members = qa_child_iterator(qa_elem_child(entry, "initiators"));
        while (qa_elem_t* member = qa_iterator_next(&members)) {
            const char* name = qa_child_get_string(member, "initiator-name");
            if (name == nullptr) continue;
            QuillonInitiatorInfo* initiator = new QuillonInitiatorInfo;
            initiator->name = name;
            igroup->initiators.push_back(initiator);
        }
        igroups.push_back(igroup);
    }
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_map_list_info: %s %s: %zu igroups\n",
              m_filerName.c_str(), lunPath.c_str(), igroups.size());
    qa_elem_free(response);
    qa_elem_free(request);
    return 0;
}

// ---- attributes and serial number ----

int FilerQuillonClassic::lun_set_attrib(const std::string& lunPath, const std::string& attrib,
                                        const std::string& value) {
    const char* api = "lun-set-attribute";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::lun_set_attrib: %s %s path %s name %s value %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), attrib.c_str(), value.c_str());
    if (lunPath.empty()) return refuseLunArgument(1117, "access LUN", "LUN path");
    if (attrib.empty()) return refuseLunArgument(1117, "access LUN", "attribute name");
    if (value.empty()) return refuseLunArgument(1117, "access LUN", "attribute value");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_child_add_string(request, "name", attrib.c_str());
    qa_child_add_string(request, "value", value.c_str());
    return callReported("lun_set_attrib", api, request, 1117,
                        "Failed to access LUN %s on storage system %s : %s\n", lunPath.c_str(),
                        m_filerName.c_str());
}

int FilerQuillonClassic::lun_unset_attrib(const std::string& lunPath, const std::string& attrib) {
    const char* api = "lun-unset-attribute";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_unset_attrib: %s %s path %s name %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), attrib.c_str());
    if (lunPath.empty()) return refuseLunArgument(1118, "access LUN", "LUN path");
    if (attrib.empty()) return refuseLunArgument(1118, "access LUN", "attribute name");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_child_add_string(request, "name", attrib.c_str());
    return callReported("lun_unset_attrib", api, request, 1118,
                        "Failed to access LUN %s on storage system %s : %s\n", lunPath.c_str(),
                        m_filerName.c_str());
}

int FilerQuillonClassic::lun_get_attrib(const std::string& lunPath, const std::string& attrib,
                                        std::string& value) {
    const char* api = "lun-get-attribute";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_get_attrib: %s %s path %s name %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), attrib.c_str());
    if (lunPath.empty()) return refuseLunArgument(1119, "access LUN", "LUN path");
    if (attrib.empty()) return refuseLunArgument(1119, "access LUN", "attribute name");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_child_add_string(request, "name", attrib.c_str());
    qa_elem_t* response = nullptr;
    int status = invokeReported("lun_get_attrib", api, request, response, 1119,
                                "Failed to access LUN %s on storage system %s : %s\n",
                                lunPath.c_str(), m_filerName.c_str());
    if (status == 0) {
        // An attribute never set reads as the empty text.
        value = orEmpty(qa_child_get_string(response, "value"));
        FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::lun_get_attrib: %s %s = %s\n",
                  lunPath.c_str(), attrib.c_str(), value.c_str());
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::lun_get_serial_number(const std::string& lunPath,
                                               std::string& serialNumber) {
    const char* api = "lun-get-serial-number";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_get_serial_number: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(1197, "get serial number", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_elem_t* response = nullptr;
    int status = invoke("lun_get_serial_number", api, request, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 1197,
                    "Failed to get serial number for LUN %s on storage system %s : %s\n",
                    lunPath.c_str(), m_filerName.c_str(), failureReason(response));
    } else if (const char* serial = qa_child_get_string(response, "serial-number")) {
        serialNumber = serial;
        FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::lun_get_serial_number: %s %s\n",
                  lunPath.c_str(), serial);
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

// ---- raw access ----

int FilerQuillonClassic::lun_read_raw(const char* lun_name, int32_t offset, int32_t length,
                                      char*& data) {
    const char* api = "lun-read-raw";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::lun_read_raw: %s %s path %s offset %d length %d\n",
              m_tracePrefix.c_str(), api, orEmpty(lun_name), offset, length);
    if (classiccall::empty(lun_name) || length < 1) {
        FQC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "FilerQuillonClassic::lun_read_raw: no LUN path or no length given\n");
        return kRawInvalid;
    }
    qa_elem_t* request = newRequest(api, {{"path", lun_name}});
    qa_child_add_int(request, "offset", offset);
    qa_child_add_int(request, "length", length);
    qa_elem_t* response = nullptr;
    int status = invoke("lun_read_raw", api, request, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 1121,
                    "Failed to read from LUN %s on storage system %s : %s\n", lun_name,
                    m_filerName.c_str(), failureReason(response));
    } else if (const char* encoded = qa_child_get_string(response, "encoded-data")) {
        // Handed over as the system encodes it; the caller decodes.
        char* copy = strdup(encoded);
        if (copy == nullptr) {
            FQC_TRACE(CRBL_FATALERROR_LEVEL, "FilerQuillonClassic::lun_read_raw: no memory\n");
            status = kNoMemory;
        } else {
            data = copy;
        }
    }
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::lun_read_raw: %s done => %d\n", lun_name,
              status);
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::lun_write_raw(const char* lun_name, int32_t offset, int32_t length,
                                       const char* data) {
    const char* api = "lun-write-raw";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::lun_write_raw: %s %s path %s offset %d length %d\n",
              m_tracePrefix.c_str(), api, orEmpty(lun_name), offset, length);
    if (classiccall::empty(lun_name) || length < 1 || data == nullptr) {
        FQC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "FilerQuillonClassic::lun_write_raw: no LUN path, length or data given\n");
        return kRawInvalid;
    }
    qa_elem_t* request = newRequest(api, {{"path", lun_name}});
    qa_child_add_int(request, "offset", offset);
    qa_child_add_int(request, "length", length);
    qa_child_add_string(request, "encoded-data", data);
    qa_elem_t* response = nullptr;
    int status = invokeReported("lun_write_raw", api, request, response, 1120,
                                "Failed to write to LUN %s on storage system %s : %s\n", lun_name,
                                m_filerName.c_str());
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::lun_write_raw: %s done => %d\n", lun_name,
              status);
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

// ---- block counters ----

int FilerQuillonClassic::lun_stats_info(const std::string& lunPath, uint64_t& writeBlocks,
                                        uint64_t& readBlocks) {
    const char* api = "lun-stats-list-info";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::lun_stats_info: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(1538, "get LUN stats", "LUN path");
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_elem_t* response = nullptr;
    int status = invoke("lun_stats_info", api, request, response);
    if (status != 0) {
        // Systems that cannot list one LUN's counters still list everyone's.
        if (getLunStats(lunPath, writeBlocks, readBlocks) == 0) {
            status = 0;
        } else {
            reportError(status, CRBL_ADMINERROR_LEVEL, 1538,
                        "Failed to get LUNs stats on storage system %s : %s\n", m_filerName.c_str(),
                        failureReason(response));
        }
        qa_elem_free(response);
        qa_elem_free(request);
        return status;
    }
    writeBlocks = 0;
    readBlocks = 0;
    // The answer is asked for this LUN; an entry naming another one is no count of it.
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "lun-stats"));
    qa_elem_t* entry = qa_iterator_next(&it);
    const char* named = qa_child_get_string(entry, "path");
    if (entry != nullptr && (named == nullptr || lunPath != named)) {
        FQC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "FilerQuillonClassic::lun_stats_info: %s answered the counters of %s for %s\n",
                  m_filerName.c_str(), orEmpty(named), lunPath.c_str());
    } else if (entry != nullptr) {
        if (!readUnsigned(qa_child_get_string(entry, "read-blocks"), readBlocks)) readBlocks = 0;
        if (!readUnsigned(qa_child_get_string(entry, "write-blocks"), writeBlocks)) writeBlocks = 0;
    }
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::lun_stats_info: %s read %llu write %llu\n",
              orEmpty(named), static_cast<unsigned long long>(readBlocks),
              static_cast<unsigned long long>(writeBlocks));
    qa_elem_free(response);
    qa_elem_free(request);
    return 0;
}

int FilerQuillonClassic::getLunStats(const std::string& lunPath, uint64_t& writeBlocks,
                                     uint64_t& readBlocks) {
    const char* api = "lun-stats-list-info";
    writeBlocks = 0;
    readBlocks = 0;
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::getLunStats: %s %s for %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) return refuseLunArgument(2192, "get stats of all luns", "LUN path");
    qa_elem_t* response = nullptr;
    int status = invoke("getLunStats", api, nullptr, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 2192,
                    "Failed to get stats of all luns for %s lun reason: %s\n", lunPath.c_str(),
                    failureReason(response));
        qa_elem_free(response);
        return status;
    }
    status = CRBL_ERROR_NOT_FOUND;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "lun-stats"));
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        const char* named = qa_child_get_string(entry, "path");
        if (named == nullptr || lunPath != named) continue;
        if (!readUnsigned(qa_child_get_string(entry, "read-blocks"), readBlocks)) readBlocks = 0;
        if (!readUnsigned(qa_child_get_string(entry, "write-blocks"), writeBlocks)) writeBlocks = 0;
        FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::getLunStats: %s read %llu write %llu\n",
                  named, static_cast<unsigned long long>(readBlocks),
                  static_cast<unsigned long long>(writeBlocks));
        status = 0;
        break;
    }
    if (status != 0)
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::getLunStats: %s has no counters for %s\n",
                  m_filerName.c_str(), lunPath.c_str());
    qa_elem_free(response);
    return status;
}

// ---- space reservation: failures are traced, the caller reports them ----

int FilerQuillonClassic::lun_get_space_reservation_info(const std::string& lunPath, bool& enabled) {
    const char* api = "lun-get-space-reservation-info";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::lun_get_space_reservation_info: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty()) {
        FQC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "Failed to get space reservation details of lun %s on filer %s : %s\n", "",
                  m_filerName.c_str(), "no LUN path given");
        return classiccall::kBadArgument;
    }
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_elem_t* response = nullptr;
    int status = invoke("lun_get_space_reservation_info", api, request, response);
    if (status != 0) {
        FQC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "Failed to get space reservation details of lun %s on filer %s : %s\n",
                  lunPath.c_str(), m_filerName.c_str(), failureReason(response));
    } else {
        // Unsaid stays as the caller set it.
        enabled = qa_child_get_bool(response, "is-enabled", enabled) != 0;
        FQC_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonClassic::lun_get_space_reservation_info: %s enabled %d\n",
                  lunPath.c_str(), enabled);
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::lun_set_space_reservation_info(const std::string& lunPath, bool enable) {
    const char* api = "lun-set-space-reservation-info";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::lun_set_space_reservation_info: %s %s path %s enable %d\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), enable);
    if (lunPath.empty()) {
        FQC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "Failed to set space reservation details of lun %s on filer %s : %s\n", "",
                  m_filerName.c_str(), "no LUN path given");
        return classiccall::kBadArgument;
    }
    qa_elem_t* request = newRequest(api, {{"path", lunPath}});
    qa_child_add_bool(request, "enable", enable);
    qa_elem_t* response = nullptr;
    int status = invoke("lun_set_space_reservation_info", api, request, response);
    if (status != 0)
        FQC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "Failed to set space reservation details of lun %s on filer %s : %s\n",
                  lunPath.c_str(), m_filerName.c_str(), failureReason(response));
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}
