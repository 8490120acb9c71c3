// Classic mode: the volume list, volume clones and their splits, the containing aggregate and
// its space, taking volumes offline and online, destroying them, the root volume and the
// volume options. Each is one request on the adapter's handle; the volume list is read in
// pages.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"
#include "sbl/adapter/QuillonCommon.h"
#include "sbl/core/Operation.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::Exchange;
using classiccall::kBadArgument;
using classiccall::newRequest;
using classiccall::text;

namespace {

// Records one page of the volume list asks for.
constexpr int kVolumePage = 100;
// Passes of the volume list before it gives up.
constexpr int kListAttempts = 3;

const char* const kNoVolume = "no volume name given";

// A size as people read it, for the traces.
std::string readableSize(uint64_t bytes) {
    static const char kUnits[] = "BKMGTP";
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < sizeof kUnits - 1) {
        value /= 1024.0;
        ++unit;
    }
    char out[32];
    snprintf(out, sizeof out, "%.1f%c", value, kUnits[unit]);
    return out;
}

}  // namespace

// ---- the volume list ----

int FilerQuillonClassic::volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                                          QuillonJunctionMap&) {
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::volume_list_info: started: %s\n",
              m_filerName.c_str());
    int status = CRBL_ERROR_BUSY;
    int32_t remaining = 0;
    std::string tag;
    // The records of the current pass only: a pass that fails or does not add up is dropped
    // before the next one starts, so the caller never gets a volume twice.
    std::list<QuillonVolumeInfo> pass;
    // A page call that fails is tried again in a new pass; when a later pass reads the list,
    // the failed pass's report is not the caller's news.
    const ErrorReportList before =
        m_operation != nullptr ? m_operation->getErrorReports() : ErrorReportList();
    for (int attempt = 0; attempt < kListAttempts && (status != 0 || remaining != 0); ++attempt) {
        pass.clear();
        tag.clear();
        int32_t announced = 0;
        status = volume_list_info_iter_start(announced, tag);
        if (status != 0) return status;
        remaining = announced;
        int32_t count = 0;
        do {
            count = 0;
            status = volume_list_info_iter_next(tag, pass, count);
            if (status == 0) remaining -= count;
        } while (status == 0 && count > 0 && remaining > 0);
    }
    if (status == 0 && m_operation != nullptr) m_operation->dropErrorReportsAddedSince(before);
    if (status != 0) {
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::volume_list_info:failed to iterate through volume list for "
                  "filer %s\n",
                  m_filerName.c_str());
        return status;
    }
    if (remaining > 0) {
        reportError(CRBL_ERROR_BUSY, CRBL_ADMINERROR_LEVEL, 9813,
                    "Failed to get volume info for the storage system %s", m_filerName.c_str());
        return CRBL_ERROR_BUSY;
    }
    volumes.splice(volumes.end(), pass);
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_list_info:Number of volumes = %d\n",
              static_cast<int>(volumes.size()));
    return volume_list_info_iter_end(tag);
}

int FilerQuillonClassic::volume_list_info_iter_start(int32_t& records, std::string& tag) {
    const char* api = "volume-list-info-iter-start";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_list_info_iter_start: %s %s\n",
              m_tracePrefix.c_str(), api);
    Exchange x(nullptr);
    int status = invokeReported("volume_list_info_iter_start", api, nullptr, x.response, 9814,
                                "Failed to get volume info %s %s\n ", m_filerName.c_str());
    if (status != 0) return status;
    tag = text(x.response, "tag");
    records = qa_child_get_int(x.response, "records", 0);
    return 0;
}

int FilerQuillonClassic::volume_list_info_iter_next(const std::string& tag,
                                                    std::list<QuillonVolumeInfo>& volumes,
                                                    int32_t& count) {
    const char* api = "volume-list-info-iter-next";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_list_info_iter_next: %s %s tag %s\n",
              m_tracePrefix.c_str(), api, tag.c_str());
    Exchange x(qa_elem_new(api));
    qa_child_add_int(x.request, "maximum", kVolumePage);
    qa_child_add_string(x.request, "tag", tag.c_str());
    int status =
        invokeReported("volume_list_info_iter_next", api, x.request, x.response, 9815,
                       "Failed to iterate through the volume list  %s %s\n ", m_filerName.c_str());
    if (status != 0) return status;
    count = qa_child_get_int(x.response, "records", 0);
    if (count == 0) return 0;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(x.response, "volumes"));
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        QuillonVolumeInfo v = readVolumeInfo(entry);
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::vol_list_info: %s %s %d %s %s\n",
                  v.name.c_str(), v.state.c_str(), v.percentUsed,
                  v.isInconsistent ? "inconsistent" : "", readableSize(v.sizeTotal).c_str());
        volumes.push_back(std::move(v));
    }
    return 0;
}

QuillonVolumeInfo FilerQuillonClassic::readVolumeInfo(qa_elem_t* entry) {
    QuillonVolumeInfo v;
    v.name = text(entry, "name");
    v.state = text(entry, "state");
    const char* type = qa_child_get_string(entry, "type");
    v.isFlexible = type != nullptr && std::string(type) == "flex";
    v.percentUsed = qa_child_get_int(entry, "percentage-used", 0);
    v.sizeAvailable = static_cast<uint64_t>(qa_child_get_int64(entry, "size-available", 0));
    v.sizeUsed = static_cast<uint64_t>(qa_child_get_int64(entry, "size-used", 0));
    v.sizeTotal = static_cast<uint64_t>(qa_child_get_int64(entry, "size-total", 0));
    // The element counts 1024-byte blocks.
    v.snapshotReserve =
        static_cast<uint64_t>(qa_child_get_int64(entry, "snapshot-blocks-reserved", 0)) * 1024;
    v.isInconsistent = qa_child_get_bool(entry, "is-inconsistent", 1) != 0;
    v.spaceGuarantee = text(entry, "space-reserve");
    v.spaceGuaranteeEnabled = qa_child_get_bool(entry, "space-reserve-enabled", 1) != 0;
    qa_elem_t* parent = qa_elem_child(entry, "clone-parent");
    qa_elem_t* parentInfo =
        parent != nullptr ? qa_elem_child(parent, "clone-parent-info") : nullptr;
    if (parentInfo != nullptr) {
        v.cloneParentVolume = text(parentInfo, "parent-volume-name");
        v.cloneParentSnapshot = text(parentInfo, "parent-snapshot-name");
    }
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(entry, "clone-children"));
    while (qa_elem_t* child = qa_iterator_next(&it)) {
        // The storage system joins the first two words of this name with an underscore.
        if (const char* name = qa_child_get_string(child, "clone_child-name"))
            v.cloneChildren.push_back(name);
    }
    return v;
}

int FilerQuillonClassic::volume_list_info_iter_end(const std::string& tag) {
    const char* api = "volume-list-info-iter-end";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_list_info_iter_end: %s %s tag %s\n",
              m_tracePrefix.c_str(), api, tag.c_str());
    Exchange x(newRequest(api, {{"tag", tag}}));
    return invokeReported("volume_list_info_iter_end", api, x.request, x.response, 9816,
                          "Failed to end volume list iteration on storage system %s : %s\n",
                          m_filerName.c_str());
}

int FilerQuillonClassic::free_volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                                               QuillonJunctionMap& junctionMap) {
    return clearVolumeList(volumes, junctionMap);
}

// ---- clones ----

int FilerQuillonClassic::volume_clone_create(const std::string& parentVolume,
                                             const std::string& parentSnapshot,
                                             const std::string& cloneVolume,
                                             const std::string& junctionPath,
                                             int32_t spaceReserve) {
    const char* api = "volume-clone-create";
    const char* format = "Failed to create volume clone %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::volume_clone_create: %s %s parent %s snapshot %s clone %s "
              "junction %s space-reserve %d\n",
              m_tracePrefix.c_str(), api, parentVolume.c_str(), parentSnapshot.c_str(),
              cloneVolume.c_str(), junctionPath.c_str(), spaceReserve);
    const char* reserve = quilloncommon::spaceReserveWord(spaceReserve);
    const char* refused =
        quilloncommon::volumeCloneRefusal(parentVolume, parentSnapshot, cloneVolume, reserve);
    if (refused != nullptr)
        return refuseVolumeReported("volume_clone_create", refused, 2098, format,
                                    cloneVolume.c_str(), m_filerName.c_str(), refused);
    Exchange x(newRequest(api, {{"parent-volume", parentVolume},
                                {"parent-snapshot", parentSnapshot},
                                {"volume", cloneVolume},
                                {"space-reserve", reserve}}));
    // Another operation on the parent makes the clone fail for a while.
    const CloneTexts texts{
        .traceModule = SBL_FILERQUILLONCLASSIC,
        .busyReason = "volume is not currently available",
        .retryTrace =
            "FilerQuillonClassic::volume_clone_create clone retry for simultaneous "
            "operations: sleep for %d seconds \n",
        .messageNumber = 2098,
        .format = format};
    return sendCloneWhileBusy(texts, cloneVolume, [&](std::string& reason) {
        qa_elem_free(x.response);
        x.response = nullptr;
        int status = invoke("volume_clone_create", api, x.request, x.response);
        if (status != 0) reason = failureReason(x.response);
        return status;
    });
}

int FilerQuillonClassic::volume_clone_split(const std::string& cloneVolume) {
    const char* api = "volume-clone-split-start";
    const char* format = "Failed to start split of volume clone %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_clone_split: %s %s %s\n",
              m_tracePrefix.c_str(), api, cloneVolume.c_str());
    if (cloneVolume.empty())
        return refuseVolumeReported("volume_clone_split", kNoVolume, 2099, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"volume", cloneVolume}}));
    return invokeReported("volume_clone_split", api, x.request, x.response, 2099, format,
                          cloneVolume.c_str(), m_filerName.c_str());
}

int FilerQuillonClassic::volume_clone_splitestimate(const std::string& cloneVolume,
                                                    uint64_t& bytes) {
    const char* api = "volume-clone-split-estimate";
    const char* format = "Failed to start split of volume clone %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_clone_splitestimate: %s %s %s\n",
              m_tracePrefix.c_str(), api, cloneVolume.c_str());
    bytes = 0;
    if (cloneVolume.empty())
        return refuseVolumeReported("volume_clone_splitestimate", kNoVolume, 2075, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"volume", cloneVolume}}));
    int status = invokeReported("volume_clone_splitestimate", api, x.request, x.response, 2075,
                                format, cloneVolume.c_str(), m_filerName.c_str());
    if (status != 0) return status;
    qa_elem_t* estimate = qa_elem_child(x.response, "clone-split-estimate");
    int64_t blocks = qa_child_get_int64(qa_elem_child(estimate, "clone-split-estimate-info"),
                                        "estimate-blocks", 0);
    if (blocks == 0) blocks = qa_child_get_int64(estimate, "estimate-blocks", 0);
    // The element counts 4 KiB blocks.
    bytes = static_cast<uint64_t>(blocks) * 4096;
    return 0;
}

int FilerQuillonClassic::volume_clone_split_stop(const std::string& cloneVolume) {
    const char* api = "volume-clone-split-stop";
    const char* format = "Failed to stop split of volume clone %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_clone_split_stop: %s %s %s\n",
              m_tracePrefix.c_str(), api, cloneVolume.c_str());
    if (cloneVolume.empty())
        return refuseVolumeReported("volume_clone_split_stop", kNoVolume, 3122, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"volume", cloneVolume}}));
    return invokeReported("volume_clone_split_stop", api, x.request, x.response, 3122, format,
                          cloneVolume.c_str(), m_filerName.c_str());
}

int FilerQuillonClassic::volume_clone_split_status(const std::string& cloneVolume,
                                                   int32_t& percentDone, int32_t& inodesProcessed,
                                                   int32_t& inodesTotal) {
    const char* api = "volume-clone-split-status";
    const char* format =
        "Failed to get status of split of volume clone %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_clone_split_status: %s %s %s\n",
              m_tracePrefix.c_str(), api, cloneVolume.c_str());
    if (cloneVolume.empty())
        return refuseVolumeReported("volume_clone_split_status", kNoVolume, 2101, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"volume", cloneVolume}}));
    int status = invokeReported("volume_clone_split_status", api, x.request, x.response, 2101,
                                format, cloneVolume.c_str(), m_filerName.c_str());
    if (status != 0) return status;
    qa_elem_t* detail =
        qa_elem_child(qa_elem_child(x.response, "clone-split-details"), "clone-split-detail-info");
    if (detail == nullptr || text(detail, "name") != cloneVolume) {
        reportError(0, CRBL_FATALERROR_LEVEL, 2076,
                    "Failed to get clone split details info for volume %s on storage system %s \n",
                    cloneVolume.c_str(), m_filerName.c_str());
        percentDone = inodesProcessed = inodesTotal = 0;
        return 0;
    }
    percentDone = qa_child_get_int(detail, "inode-percentage-complete", 0);
    inodesProcessed = qa_child_get_int(detail, "inodes-processed", 0);
    inodesTotal = qa_child_get_int(detail, "inodes-total", 0);
    return 0;
}

// ---- aggregates ----

int FilerQuillonClassic::volume_container_aggr(const std::string& volume, std::string& aggregate) {
    const char* api = "volume-container";
    const char* format = "Failed to get container of volume %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_container_aggr: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseVolumeReported("volume_container_aggr", kNoVolume, 2100, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"volume", volume}}));
    int status = invokeReported("volume_container_aggr", api, x.request, x.response, 2100, format,
                                volume.c_str(), m_filerName.c_str());
    if (status != 0) return status;
    const char* found = qa_child_get_string(x.response, "containing-aggregate");
    if (found == nullptr) return classiccall::kNoMemory;
    aggregate = found;
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_container_aggr: %s is in %s\n",
              volume.c_str(), found);
    return 0;
}

int FilerQuillonClassic::aggr_space_info(const std::string& aggregate, uint64_t& available) {
    const char* api = "aggr-list-info";
    const char* format = "Failed to get space info for aggregate %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::aggr_space_info: %s %s %s\n",
              m_tracePrefix.c_str(), api, aggregate.c_str());
    available = 0;
    if (aggregate.empty()) {
        const char* why = "no aggregate name given";
        return refuseVolumeReported("aggr_space_info", why, 2073, format, "", m_filerName.c_str(),
                                    why);
    }
    Exchange x(newRequest(api, {{"aggregate", aggregate}}));
    qa_child_add_bool(x.request, "verbose", 0);
    int status = invokeReported("aggr_space_info", api, x.request, x.response, 2073, format,
                                aggregate.c_str(), m_filerName.c_str());
    if (status != 0) return status;
    qa_elem_t* info = qa_elem_child(qa_elem_child(x.response, "aggregates"), "aggr-info");
    if (info == nullptr || text(info, "name") != aggregate) {
        reportError(0, CRBL_FATALERROR_LEVEL, 2074,
                    "Failed to get space info for aggregate %s on storage system %s \n",
                    aggregate.c_str(), m_filerName.c_str());
        return 0;
    }
    available = static_cast<uint64_t>(qa_child_get_int64(info, "size-available", 0));
    return 0;
}

// ---- offline, online, destroy ----

int FilerQuillonClassic::volume_offline(const std::string& volume) {
    const char* api = "volume-offline";
    const char* format = "Failed to offline volume %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_offline: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseVolumeReported("volume_offline", kNoVolume, 1784, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"name", volume}}));
    return invokeReported("volume_offline", api, x.request, x.response, 1784, format,
                          volume.c_str(), m_filerName.c_str());
}

int FilerQuillonClassic::volume_online(const std::string& volume) {
    const char* api = "volume-online";
    const char* format = "Failed to online volume %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_online: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseVolumeReported("volume_online", kNoVolume, 2716, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"name", volume}}));
    return invokeReported("volume_online", api, x.request, x.response, 2716, format, volume.c_str(),
                          m_filerName.c_str());
}

int FilerQuillonClassic::volume_destroy(const std::string& volume) {
    const char* api = "volume-destroy";
    const char* format = "Failed to destroy volume %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_destroy: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseVolumeReported("volume_destroy", kNoVolume, 1834, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"name", volume}}));
    return invokeReported("volume_destroy", api, x.request, x.response, 1834, format,
                          volume.c_str(), m_filerName.c_str());
}

// ---- root volume and options ----

int FilerQuillonClassic::volume_get_root_name(std::string& rootVolume) {
    const char* api = "volume-get-root-name";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_get_root_name: %s %s\n",
              m_tracePrefix.c_str(), api);
    Exchange x(nullptr);
    int status = invokeReported("volume_get_root_name", api, nullptr, x.response, 1720,
                                "Failed to get root volume name on storage system %s : %s\n",
                                m_filerName.c_str());
    if (status != 0) return status;
    const char* found = qa_child_get_string(x.response, "volume");
    if (found == nullptr) return classiccall::kNoMemory;
    rootVolume = found;
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_get_root_name: %s root volume %s\n",
              m_filerName.c_str(), found);
    return 0;
}

int FilerQuillonClassic::vol_set_option(const std::string& volume, const std::string& optionName,
                                        const std::string& optionValue) {
    const char* api = "volume-set-option";
    const char* format = "Failed to set option %s of value  %s on filer %s volume i%s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::vol_set_option: %s %s %s %s=%s\n",
              m_tracePrefix.c_str(), api, volume.c_str(), optionName.c_str(), optionValue.c_str());
    // This operation only traces its failures: its callers report in their own words.
    const char* refused = volume.empty()       ? kNoVolume
                          : optionName.empty() ? "no option name given"
                                               : nullptr;
    if (refused != nullptr) {
        FQC_TRACE(CRBL_COMMANDERROR_LEVEL, format, optionName.c_str(), optionValue.c_str(),
                  m_filerName.c_str(), volume.c_str(), refused);
        return kBadArgument;
    }
    Exchange x(newRequest(
        api, {{"option-name", optionName}, {"option-value", optionValue}, {"volume", volume}}));
    int status = invoke("vol_set_option", api, x.request, x.response);
    if (status != 0)
        FQC_TRACE(CRBL_COMMANDERROR_LEVEL, format, optionName.c_str(), optionValue.c_str(),
                  m_filerName.c_str(), volume.c_str(), failureReason(x.response));
    return status;
}

int FilerQuillonClassic::volume_options_list_info(const std::string& volume,
                                                  std::map<std::string, std::string>& options) {
    const char* api = "volume-options-list-info";
    const char* format =
        "Failed to get volume options info for volume %s on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::volume_options_list_info: %s %s %s\n",
              m_tracePrefix.c_str(), api, volume.c_str());
    if (volume.empty())
        return refuseVolumeReported("volume_options_list_info", kNoVolume, 2717, format, "",
                                    m_filerName.c_str(), kNoVolume);
    Exchange x(newRequest(api, {{"volume", volume}}));
    int status = invokeReported("volume_options_list_info", api, x.request, x.response, 2717,
                                format, volume.c_str(), m_filerName.c_str());
    if (status != 0) return status;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(x.response, "options"));
    while (qa_elem_t* option = qa_iterator_next(&it)) {
        const char* name = qa_child_get_string(option, "name");
        const char* value = qa_child_get_string(option, "value");
        if (name == nullptr || value == nullptr) {
            reportError(0, CRBL_FATALERROR_LEVEL, 2718,
                        "Invalid/Empty option value for volume %s on storage system %s \n",
                        volume.c_str(), m_filerName.c_str());
            break;
        }
        options[name] = value;
    }
    return 0;
}
