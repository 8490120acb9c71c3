// Cluster mode: the volume list with junction paths and export policies, volume clones and
// their splits, the containing aggregate and its space, taking volumes offline (after
// unmounting them from the name space) and online, destroying them, the root volume and the
// volume options. Each is one typed request of the volume family (the aggregate space one of
// the holmrack family) sent through call_qapi.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "qapi_cluster/QapiIf_holmrack.h"
#include "qapi_cluster/QapiIf_volume.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"
#include "sbl/adapter/QuillonCommon.h"

using namespace QapiNS_filer;
using holmrackops::kBadArgument;
using holmrackops::kInternal;
using holmrackops::reasonOf;

namespace {

const char* const kNoVolume = "no volume name given";

uint64_t bytes(int64_t value) {
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

// The attributes the volume list asks for; the values only mark them as wanted.
QapiTypeDefs::volume_attributes wantedVolumeAttributes() {
    QapiTypeDefs::volume_id_attributes id;
    id.set_type("");
    id.set_name("");
    id.set_junction_path("");
    QapiTypeDefs::volume_state_attributes state;
    state.set_state("");
    state.set_is_inconsistent(true);
    QapiTypeDefs::volume_clone_parent_attributes parent;
    parent.set_name("");
    parent.set_snapshot_name("");
    QapiTypeDefs::volume_clone_attributes clone;
    clone.set_volume_clone_parent_attributes(parent);
    QapiTypeDefs::volume_space_attributes space;
    space.set_snapshot_reserve_size(1);
    space.set_size_total(1);
    space.set_size_used(1);
    space.set_size_available(1);
    space.set_percentage_size_used(1);
    space.set_space_guarantee("");
    space.set_is_space_guarantee_enabled(true);
    QapiTypeDefs::volume_export_attributes exports;
    exports.set_policy("");
    QapiTypeDefs::volume_attributes wanted;
    wanted.set_volume_id_attributes(id);
    wanted.set_volume_state_attributes(state);
    wanted.set_volume_clone_attributes(clone);
    wanted.set_volume_space_attributes(space);
    wanted.set_volume_export_attributes(exports);
    return wanted;
}

QuillonVolumeInfo readVolume(const QapiTypeDefs::volume_attributes& entry) {
    QuillonVolumeInfo v;
    QapiTypeDefs::volume_id_attributes id;
    entry.get_volume_id_attributes(id);
    id.get_name(v.name);
    id.get_junction_path(v.junctionPath);
    QapiTypeDefs::volume_state_attributes state;
    entry.get_volume_state_attributes(state);
    state.get_state(v.state);
    state.get_is_inconsistent(v.isInconsistent);
    QapiTypeDefs::volume_clone_attributes clone;
    QapiTypeDefs::volume_clone_parent_attributes parent;
    if (entry.get_volume_clone_attributes(clone) &&
        clone.get_volume_clone_parent_attributes(parent)) {
        parent.get_name(v.cloneParentVolume);
        parent.get_snapshot_name(v.cloneParentSnapshot);
    }
    QapiTypeDefs::volume_space_attributes space;
    entry.get_volume_space_attributes(space);
    int64_t n = 0;
    space.get_snapshot_reserve_size(n);
    v.snapshotReserve = bytes(n);
    space.get_size_total(n);
    v.sizeTotal = bytes(n);
    space.get_size_used(n);
    v.sizeUsed = bytes(n);
    space.get_size_available(n);
    v.sizeAvailable = bytes(n);
    space.get_percentage_size_used(v.percentUsed);
    space.get_space_guarantee(v.spaceGuarantee);
    space.get_is_space_guarantee_enabled(v.spaceGuaranteeEnabled);
    QapiTypeDefs::volume_export_attributes exports;
    entry.get_volume_export_attributes(exports);
    exports.get_policy(v.exportPolicy);
    // Every volume of a holmrack is a flexible one.
    v.isFlexible = true;
    return v;
}

}  // namespace

int FilerQuillonHolmrack::refuseQuietly(const char* operation, const char* why) {
    FQH_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonHolmrack::%s: refused: %s\n", operation, why);
    return kBadArgument;
}

// ---- the volume list ----

int FilerQuillonHolmrack::volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                                           QuillonJunctionMap& junctionMap) {
    const char* api = "volume-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_get_iter: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_get_iter: %s %s\n",
              m_tracePrefix.c_str(), api);
    const QapiTypeDefs::volume_attributes wanted = wantedVolumeAttributes();
    int listed = 0;
    int status = holmrackops::pageThrough("volume_get_iter", [&](const std::string& tag,
                                                                 holmrackops::Page& page) {
        QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_volume::volume_get_iter_Request request;
        QapiFields_volume::volume_get_iter_Response response;
        if (!tag.empty()) request.set_tag(tag);
        request.set_desired_attributes(wanted);
        request.set_max_records(kPageRecords);
        apiResult result;
        int rc = call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_get_iter, &request,
                           &response);
        if (rc != 0) {
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_get_iter: failed %d: %s\n", rc,
                      result.reason.c_str());
            reportError(rc, CRBL_ADMINERROR_LEVEL, 9017,
                        "Failed to get volume list on storage system %s : %s\n",
                        m_filerName.c_str(), reasonOf(result));
        } else {
            response.get_num_records(page.records);
            int count = 0;
            const QapiTypeDefs::volume_attributes* entries = nullptr;
            response.get_attributes_list(count, entries);
            if (entries == nullptr && page.records > 0) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::volume_get_iter: volume attributes missing\n");
                rc = kInternal;
            }
            for (int i = 0; rc == 0 && i < count; ++i) {
                QapiTypeDefs::volume_id_attributes id;
                std::string type;
                if (entries[i].get_volume_id_attributes(id)) id.get_type(type);
                // Transient volumes of moves and copies are nobody's data.
                if (type == "tmp") continue;
                QuillonVolumeInfo v = readVolume(entries[i]);
                FQH_TRACE(CRBL_VERBOSE_LEVEL,
                          "FilerQuillonHolmrack::volume_get_iter: %s %s junction %s policy %s\n",
                          v.name.c_str(), v.state.c_str(), v.junctionPath.c_str(),
                          v.exportPolicy.c_str());
                if (!v.name.empty() && !v.junctionPath.empty())
                    junctionMap[v.junctionPath] = v.name;
                volumes.push_back(std::move(v));
                ++listed;
            }
            response.get_next_tag(page.nextTag);
        }
        request.clear();
        response.clear();
        return rc;
    });
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_get_iter: %s: %d volumes => %d\n",
              m_filerName.c_str(), listed, status);
    return status;
}

int FilerQuillonHolmrack::free_volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                                                QuillonJunctionMap& junctionMap) {
    return clearVolumeList(volumes, junctionMap);
}

// ---- clones ----

int FilerQuillonHolmrack::volume_clone_create(const std::string& parentVolume,
                                              const std::string& parentSnapshot,
                                              const std::string& cloneVolume,
                                              const std::string& junctionPath,
                                              int32_t spaceReserve) {
    const char* api = "volume-clone-create";
    const char* format = "Failed to create volume clone %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_clone_create: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::volume_clone_create: %s %s parent %s snapshot %s clone %s "
              "junction %s space-reserve %d\n",
              m_tracePrefix.c_str(), api, parentVolume.c_str(), parentSnapshot.c_str(),
              cloneVolume.c_str(), junctionPath.c_str(), spaceReserve);
    const char* reserve = quilloncommon::spaceReserveWord(spaceReserve);
    const char* refused =
        quilloncommon::volumeCloneRefusal(parentVolume, parentSnapshot, cloneVolume, reserve);
    if (refused != nullptr)
        return refuseArgument("volume_clone_create", 9019, format, cloneVolume.c_str(),
                              m_filerName.c_str(), refused);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_clone_create_Request request;
    request.set_parent_volume(parentVolume);
    request.set_parent_snapshot(parentSnapshot);
    request.set_volume(cloneVolume);
    request.set_space_reserve(reserve);
    // A junction path mounts the clone in the name space at once.
    if (!junctionPath.empty()) {
        request.set_junction_path(junctionPath);
        request.set_junction_active(true);
    }
    // Another operation on the parent makes the clone fail for a while.
    const CloneTexts texts{
        .traceModule = SBL_FILERQUILLONHOLMRACK,
        .busyReason = "Volume in use.",
        .retryTrace =
            "FilerQuillonHolmrack::volume_clone_create clone retry for simultaneous "
            "operations: sleep for %d seconds \n",
        .messageNumber = 9019,
        .format = format};
    const int status = sendCloneWhileBusy(texts, cloneVolume, [&](std::string& reason) {
        apiResult result;
        int sent =
            call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_clone_create, &request);
        if (sent != 0) {
            reason = reasonOf(result);
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_clone_create: failed %d: %s\n",
                      sent, reason.c_str());
        }
        return sent;
    });
    request.clear();
    return status;
}

int FilerQuillonHolmrack::volume_clone_split(const std::string& cloneVolume) {
    const char* api = "volume-clone-split-start";
    const char* format = "Failed to start split of volume clone %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_clone_split: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_clone_split: %s %s %s\n",
              m_tracePrefix.c_str(), api, cloneVolume.c_str());
    if (cloneVolume.empty())
        return refuseArgument("volume_clone_split", 9020, format, "", m_filerName.c_str(),
                              kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_clone_split_start_Request request;
    request.set_volume(cloneVolume);
    apiResult result;
    int status =
        call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_clone_split_start, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_clone_split: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9020, format, cloneVolume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::volume_clone_split_stop(const std::string& cloneVolume) {
    const char* api = "volume-clone-split-stop";
    const char* format = "Failed to stop split of volume clone %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_clone_split_stop: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_clone_split_stop: %s %s %s\n",
              m_tracePrefix.c_str(), api, cloneVolume.c_str());
    if (cloneVolume.empty())
        return refuseArgument("volume_clone_split_stop", 9069, format, "", m_filerName.c_str(),
                              kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_clone_split_stop_Request request;
    request.set_volume(cloneVolume);
    apiResult result;
    int status =
        call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_clone_split_stop, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_clone_split_stop: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9069, format, cloneVolume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::volume_clone_splitestimate(const std::string& cloneVolume,
                                                     uint64_t& bytesNeeded) {
    const char* api = "volume-clone-split-estimate";
    const char* format = "Failed to estimate split of volume clone %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_clone_splitestimate: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_clone_splitestimate: %s %s %s\n",
              m_tracePrefix.c_str(), api, cloneVolume.c_str());
    if (cloneVolume.empty())
        return refuseArgument("volume_clone_splitestimate", 9024, format, "", m_filerName.c_str(),
                              kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_clone_split_estimate_Request request;
    QapiFields_volume::volume_clone_split_estimate_Response response;
    request.set_volume(cloneVolume);
    apiResult result;
    int status = call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_clone_split_estimate,
                           &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::volume_clone_splitestimate: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9024, format, cloneVolume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    } else {
        int count = 0;
        const QapiTypeDefs::clone_split_estimate_info* estimates = nullptr;
        response.get_clone_split_estimate(count, estimates);
        if (count < 1 || estimates == nullptr) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::volume_clone_splitestimate: no estimate for %s\n",
                      cloneVolume.c_str());
            status = kInternal;
        } else {
            int32_t blocks = 0;
            estimates[0].get_estimate_blocks(blocks);
            // The estimate counts 4 KiB blocks.
            bytesNeeded = static_cast<uint64_t>(blocks > 0 ? blocks : 0) * 4096;
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::volume_clone_splitestimate: %s needs %llu bytes\n",
                      cloneVolume.c_str(), static_cast<unsigned long long>(bytesNeeded));
        }
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::volume_clone_split_status(const std::string& cloneVolume,
                                                    int32_t& percentDone, int32_t& inodesProcessed,
                                                    int32_t& inodesTotal) {
    const char* api = "volume-clone-split-status";
    const char* format =
        "Failed to get split status of volume clone %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_clone_split_status: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_clone_split_status: %s %s %s\n",
              m_tracePrefix.c_str(), api, cloneVolume.c_str());
    if (cloneVolume.empty())
        return refuseArgument("volume_clone_split_status", 9025, format, "", m_filerName.c_str(),
                              kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_clone_split_status_Request request;
    QapiFields_volume::volume_clone_split_status_Response response;
    request.set_volume(cloneVolume);
    apiResult result;
    int status = call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_clone_split_status,
                           &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::volume_clone_split_status: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9025, format, cloneVolume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    } else {
        int count = 0;
        const QapiTypeDefs::clone_split_detail_info* details = nullptr;
        response.get_clone_split_details(count, details);
        if (count < 1 || details == nullptr) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::volume_clone_split_status: no split details for "
                      "%s\n",
                      cloneVolume.c_str());
            status = kInternal;
        } else {
            details[0].get_inode_percentage_complete(percentDone);
            details[0].get_inodes_processed(inodesProcessed);
            details[0].get_inodes_total(inodesTotal);
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::volume_clone_split_status: %s %d%% %d of %d\n",
                      cloneVolume.c_str(), percentDone, inodesProcessed, inodesTotal);
        }
    }
    request.clear();
    response.clear();
    return status;
}

// ---- aggregates ----

int FilerQuillonHolmrack::volume_container_aggr(const std::string& volume, std::string& aggregate) {
    const char* api = "volume-container";
    const char* format = "Failed to get container of volume %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_container_aggr: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_container_aggr: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseArgument("volume_container_aggr", 9021, format, "", m_filerName.c_str(),
                              kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_container_Request request;
    QapiFields_volume::volume_container_Response response;
    request.set_volume(volume);
    apiResult result;
    int status = call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_container, &request,
                           &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_container_aggr: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9021, format, volume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    } else {
        response.get_containing_aggregate(aggregate);
        if (aggregate.empty()) {
            FQH_TRACE(CRBL_VERBOSE_LEVEL,
                      "FilerQuillonHolmrack::volume_container_aggr: aggregate of %s is empty\n",
                      volume.c_str());
            status = holmrackops::kNoValue;
        } else {
            FQH_TRACE(CRBL_VERBOSE_LEVEL,
                      "FilerQuillonHolmrack::volume_container_aggr: %s is in %s\n", volume.c_str(),
                      aggregate.c_str());
        }
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::aggr_space_info(const std::string& aggregate, uint64_t& available) {
    const char* api = "holmrack-get";
    const char* format = "Failed to get space info for aggregate %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::aggr_space_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::aggr_space_info: %s %s %s\n",
              m_tracePrefix.c_str(), api, aggregate.c_str());
    if (aggregate.empty())
        return refuseArgument("aggr_space_info", 9022, format, "", m_filerName.c_str(),
                              "no aggregate name given");
    QapiIf_holmrack holmrackIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_holmrack::holmrack_get_Request request;
    QapiFields_holmrack::holmrack_get_Response response;
    apiResult result;
    int status = call_qapi(api, result, &holmrackIf, &QapiIf_holmrack::qapi_holmrack_get, &request,
                           &response);
    QapiTypeDefs::holmrack_info info;
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::aggr_space_info: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9022, format, aggregate.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    } else if (!response.get_attributes(info)) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::aggr_space_info: Could not retrieve holmrack info\n");
        status = kInternal;
    } else {
        int count = 0;
        const QapiTypeDefs::holmrack_aggr_info* aggregates = nullptr;
        info.get_holmrack_aggr_info_list(count, aggregates);
        if (count > 0 && aggregates == nullptr) {
            reportError(0, CRBL_FATALERROR_LEVEL, 9023,
                        "Failed to get space info for aggregate %s on storage system %s \n",
                        aggregate.c_str(), m_filerName.c_str());
            status = kInternal;
        }
        // An aggregate not assigned to the holmrack leaves the caller's value alone.
        for (int i = 0; status == 0 && i < count; ++i) {
            std::string name;
            aggregates[i].get_aggr_name(name);
            if (name != aggregate) continue;
            int64_t size = 0;
            aggregates[i].get_aggr_availsize(size);
            available = bytes(size);
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack:aggr_space_info::aggr name: %s, free space: %lld\n",
                      name.c_str(), static_cast<long long>(size));
            break;
        }
    }
    request.clear();
    response.clear();
    return status;
}

// ---- offline, online, destroy ----

int FilerQuillonHolmrack::volume_offline(const std::string& volume) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_offline: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_offline: %s %s %s\n",
              m_tracePrefix.c_str(), "volume-unmount", volume.c_str());
    if (volume.empty())
        return refuseArgument("volume_offline", 9026,
                              "Failed to offline volume %s on storage system %s : %s\n", "",
                              m_filerName.c_str(), kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    // A volume still mounted in the name space cannot go offline.
    QapiFields_volume::volume_unmount_Request unmount;
    unmount.set_volume_name(volume);
    unmount.set_force(true);
    apiResult result;
    int status = call_qapi("volume-unmount", result, &volumeIf, &QapiIf_volume::qapi_volume_unmount,
                           &unmount);
    unmount.clear();
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_offline: unmount failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9077,
                    "Failed to unmount volume %s on storage system %s : %s\n", volume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
        return status;
    }
    QapiFields_volume::volume_offline_Request offline;
    offline.set_name(volume);
    result = apiResult();
    status = call_qapi("volume-offline", result, &volumeIf, &QapiIf_volume::qapi_volume_offline,
                       &offline);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_offline: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9026,
                    "Failed to offline volume %s on storage system %s : %s\n", volume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    offline.clear();
    return status;
}

int FilerQuillonHolmrack::volume_online(const std::string& volume) {
    const char* api = "volume-online";
    const char* format = "Failed to online volume %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_online: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_online: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseArgument("volume_online", 9027, format, "", m_filerName.c_str(), kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_online_Request request;
    request.set_name(volume);
    apiResult result;
    int status = call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_online, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_online: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9027, format, volume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::volume_destroy(const std::string& volume) {
    const char* api = "volume-destroy";
    const char* format = "Failed to destroy volume %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_destroy: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_destroy: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseArgument("volume_destroy", 9028, format, "", m_filerName.c_str(), kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_destroy_Request request;
    request.set_name(volume);
    apiResult result;
    int status = call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_destroy, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_destroy: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9028, format, volume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    }
    request.clear();
    return status;
}

// ---- root volume and options ----

int FilerQuillonHolmrack::volume_get_root_name(std::string& rootVolume) {
    const char* api = "volume-get-root-name";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_get_root_name: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_get_root_name: %s %s\n",
              m_tracePrefix.c_str(), api);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_get_root_name_Response response;
    apiResult result;
    int status =
        call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_get_root_name, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_get_root_name: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9070,
                    "Failed to get root volume name on storage system %s : %s\n",
                    m_filerName.c_str(), reasonOf(result));
    } else {
        response.get_volume(rootVolume);
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_get_root_name: %s root %s\n",
                  m_filerName.c_str(), rootVolume.c_str());
    }
    response.clear();
    return status;
}

int FilerQuillonHolmrack::volume_options_list_info(const std::string& volume,
                                                   std::map<std::string, std::string>& options) {
    const char* api = "volume-options-list-info";
    const char* format =
        "Failed to get volume options info for volume %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_options_list_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::volume_options_list_info: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseArgument("volume_options_list_info", 9076, format, "", m_filerName.c_str(),
                              kNoVolume);
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_options_list_info_Request request;
    QapiFields_volume::volume_options_list_info_Response response;
    request.set_volume(volume);
    apiResult result;
    int status = call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_options_list_info,
                           &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::volume_options_list_info: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9076, format, volume.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    } else {
        int count = 0;
        const QapiTypeDefs::volume_option_info* entries = nullptr;
        response.get_options(count, entries);
        if (entries == nullptr) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::volume_options_list_info: no options for %s\n",
                      volume.c_str());
            status = kInternal;
        }
        for (int i = 0; status == 0 && i < count; ++i) {
            std::string name, value;
            entries[i].get_name(name);
            entries[i].get_value(value);
            options[name] = value;
        }
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::volume_options_list_info: Done\n");
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::vol_set_option(const std::string& volume, const std::string& optionName,
                                         const std::string& optionValue) {
    const char* api = "volume-set-option";
    const char* format = "Failed to set option %s of value  %s on filer %s volume i%s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::vol_set_option: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::vol_set_option: %s %s %s %s=%s\n",
              m_tracePrefix.c_str(), api, volume.c_str(), optionName.c_str(), optionValue.c_str());
    // This operation only traces its failures: its callers report in their own words.
    const char* refused = volume.empty()        ? kNoVolume
                          : optionName.empty()  ? "no option name given"
                          : optionValue.empty() ? "no option value given"
                                                : nullptr;
    if (refused != nullptr) {
        FQH_TRACE(CRBL_COMMANDERROR_LEVEL, format, optionName.c_str(), optionValue.c_str(),
                  m_filerName.c_str(), volume.c_str(), refused);
        return kBadArgument;
    }
    QapiIf_volume volumeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_volume::volume_set_option_Request request;
    request.set_volume(volume);
    request.set_option_name(optionName);
    request.set_option_value(optionValue);
    apiResult result;
    int status =
        call_qapi(api, result, &volumeIf, &QapiIf_volume::qapi_volume_set_option, &request);
    if (status != 0)
        FQH_TRACE(CRBL_COMMANDERROR_LEVEL, format, optionName.c_str(), optionValue.c_str(),
                  m_filerName.c_str(), volume.c_str(), reasonOf(result));
    else
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::vol_set_option: %s set to %s\n",
                  optionName.c_str(), optionValue.c_str());
    request.clear();
    return status;
}
