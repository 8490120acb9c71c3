// Classic mode: the NFS service and its protocol versions, permission checks, the export rules
// of a path (list, append, modify) and the storage path an export path resolves to. Deleting
// rules and the export policies are cluster-mode operations; this flavour keeps their base
// answers.
#include <string>

#include "log/trace.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"
#include "sbl/adapter/QuillonCommon.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::kBadArgument;
using classiccall::text;
using quilloncommon::permissionWord;

namespace {

// One entry of a host list as the rule holds it.
qa_elem_t* hostEntry(const QuillonExportHost& host) {
    qa_elem_t* entry = qa_elem_new("exports-hostname-info");
    if (!host.name.empty()) qa_child_add_string(entry, "name", host.name.c_str());
    qa_child_add_bool(entry, "all-hosts", host.allHosts);
    qa_child_add_bool(entry, "negate", host.negate);
    return entry;
}

// One entry granting a host by name.
qa_elem_t* newHostEntry(const std::string& host) {
    QuillonExportHost entry;
    entry.name = host;
    return hostEntry(entry);
}

// A host list of a request: the current entries (if any), then the new hosts. A list that
// already begins with every host gains nothing from named ones.
qa_elem_t* hostList(const char* name, const std::list<QuillonExportHost>& current,
                    const std::list<std::string>& added) {
    qa_elem_t* list = qa_elem_new(name);
    for (const QuillonExportHost& host : current) qa_child_add(list, hostEntry(host));
    if (current.empty() || !current.front().allHosts)
        for (const std::string& host : added) qa_child_add(list, newHostEntry(host));
    return list;
}

std::list<QuillonExportHost> readHosts(qa_elem_t* list) {
    std::list<QuillonExportHost> hosts;
    qa_elem_iter_t it = qa_child_iterator(list);
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        QuillonExportHost host;
        host.allHosts = qa_child_get_bool(entry, "all-hosts", 0) != 0;
        host.name = text(entry, "name");
        host.negate = qa_child_get_bool(entry, "negate", 0) != 0;
        hosts.push_back(host);
    }
    return hosts;
}

}  // namespace

int FilerQuillonClassic::nfs_status(bool& enabled, bool& drained) {
    const char* api = "nfs-status";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::nfs_status: %s %s\n", m_tracePrefix.c_str(),
              api);
    qa_elem_t* response = nullptr;
    int status = invokeReported("nfs_status", api, nullptr, response, 1867,
                                "Failed to check NFS permissions on storage system %s : %s\n",
                                m_filerName.c_str());
    if (status == 0) {
        enabled = qa_child_get_bool(response, "is-enabled", 0) != 0;
        drained = qa_child_get_bool(response, "is-drained", 0) != 0;
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::nfs_status: %s: enabled %d drained %d\n",
                  m_filerName.c_str(), enabled, drained);
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::nfs_export_check_permission(const std::string& ip,
                                                     const std::string& pathName,
                                                     int32_t permission, bool& permitted) {
    const char* api = "nfs-exportfs-check-permission";
    const char* format = "Failed to check NFS permissions on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::nfs_export_check_permission: %s %s host %s path %s kind %d\n",
              m_tracePrefix.c_str(), api, ip.c_str(), pathName.c_str(), permission);
    const char* word = permissionWord(permission);
    const char* refused = quilloncommon::checkPermissionRefusal(ip, pathName, word);
    if (refused != nullptr) {
        return refuseReported("nfs_export_check_permission", refused, 1857, format,
                              m_filerName.c_str(), refused);
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "host", ip.c_str());
    qa_child_add_string(request, "pathname", pathName.c_str());
    qa_child_add_string(request, "permission", word);
    qa_elem_t* response = nullptr;
    int status = invokeReported("nfs_export_check_permission", api, request, response, 1857, format,
                                m_filerName.c_str());
    if (status == 0) {
        permitted = qa_child_get_bool(response, "is-permissible", 0) != 0;
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::nfs_export_check_permission: %s %s %s: %d\n", ip.c_str(),
                  word, pathName.c_str(), permitted);
    }
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}

int FilerQuillonClassic::nfs_exportfs_list_rules(const std::string& path,
                                                 std::list<QuillonExportRule>& rules) {
    const char* api = "nfs-exportfs-list-rules";
    const char* format = "Failed to get NFS export list on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::nfs_exportfs_list_rules: %s %s path %s\n",
              m_tracePrefix.c_str(), api, path.c_str());
    if (path.empty()) {
        return refuseReported("nfs_exportfs_list_rules", "no path given", 2306, format,
                              m_filerName.c_str(), "no path given");
    }
    qa_elem_t* response = nullptr;
    int status = invoke("nfs_exportfs_list_rules", api, nullptr, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 2306, format, m_filerName.c_str(),
                    failureReason(response));
        qa_elem_free(response);
        return status;
    }
    // The system answers every rule it has: take those of the path, by what they really
    // export when they say so, else by the path they export it as.
    int taken = 0;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "rules"));
    while (qa_elem_t* entry = qa_iterator_next(&it)) {
        const char* actual = qa_child_get_string(entry, "actual-pathname");
        const char* pathname = qa_child_get_string(entry, "pathname");
        if (actual != nullptr ? path != actual : pathname != nullptr && path != pathname) continue;
        QuillonExportRule rule;
        rule.actualPathname = actual != nullptr ? actual : "";
        rule.pathname = pathname != nullptr ? pathname : "";
        rule.anon = text(entry, "anon");
        rule.nosuid = qa_child_get_bool(entry, "nosuid", 0) != 0;
        rule.readOnly = readHosts(qa_elem_child(entry, "read-only"));
        rule.readWrite = readHosts(qa_elem_child(entry, "read-write"));
        rule.root = readHosts(qa_elem_child(entry, "root"));
        rules.push_back(rule);
        ++taken;
    }
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::nfs_exportfs_list_rules: %s: %d rules\n",
              path.c_str(), taken);
    qa_elem_free(response);
    return 0;
}

int FilerQuillonClassic::nfs_exportfs_add_rules(const std::string& pathName,
                                                const std::list<std::string>& readWriteHosts,
                                                const std::list<std::string>& rootHosts) {
    const char* api = "nfs-exportfs-append-rules";
    const char* format = "Failed to set NFS permissions on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::nfs_exportfs_add_rules: %s %s path %s, %zu read-write, %zu "
              "root hosts\n",
              m_tracePrefix.c_str(), api, pathName.c_str(), readWriteHosts.size(),
              rootHosts.size());
    const char* refused = quilloncommon::exportRulesRefusal(pathName, readWriteHosts, rootHosts);
    if (refused != nullptr) {
        return refuseReported("nfs_exportfs_add_rules", refused, 2680, format, m_filerName.c_str(),
                              refused);
    }
    qa_elem_t* info = qa_elem_new("exports-rule-info");
    qa_child_add_string(info, "pathname", pathName.c_str());
    qa_child_add(info, hostList("read-write", {}, readWriteHosts));
    qa_child_add(info, hostList("root", {}, rootHosts));
    qa_elem_t* rules = qa_elem_new("rules");
    qa_child_add(rules, info);
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_bool(request, "persistent", 1);
    qa_child_add_bool(request, "verbose", 0);
    qa_child_add(request, rules);
    return callReported("nfs_exportfs_add_rules", api, request, 2680, format, m_filerName.c_str());
}

int FilerQuillonClassic::nfs_exportfs_modify_rules(const std::string& pathName,
                                                   const std::list<std::string>& readWriteHosts,
                                                   const std::list<std::string>& rootHosts,
                                                   const QuillonExportRule& currentRule) {
    const char* api = "nfs-exportfs-modify-rule";
    const char* format = "Failed to modify NFS permissions on storage system %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonClassic::nfs_exportfs_modify_rules: %s %s path %s, %zu read-write, "
              "%zu root hosts\n",
              m_tracePrefix.c_str(), api, pathName.c_str(), readWriteHosts.size(),
              rootHosts.size());
    const char* refused = quilloncommon::exportRulesRefusal(pathName, readWriteHosts, rootHosts);
    if (refused != nullptr) {
        return refuseReported("nfs_exportfs_modify_rules", refused, 2713, format,
                              m_filerName.c_str(), refused);
    }
    // The storage system replaces the path's rule with the one sent, so everything the rule
    // holds goes with it: its read-only hosts, its excluded hosts and the storage path it
    // really exports, or the call would withdraw or widen access nobody asked to change.
    qa_elem_t* info = qa_elem_new("exports-rule-info");
    if (!currentRule.anon.empty()) qa_child_add_string(info, "anon", currentRule.anon.c_str());
    qa_child_add_bool(info, "nosuid", currentRule.nosuid);
    qa_child_add_string(info, "pathname", pathName.c_str());
    if (!currentRule.actualPathname.empty())
        qa_child_add_string(info, "actual-pathname", currentRule.actualPathname.c_str());
    if (!currentRule.readOnly.empty())
        qa_child_add(info, hostList("read-only", currentRule.readOnly, {}));
    qa_child_add(info, hostList("read-write", currentRule.readWrite, readWriteHosts));
    qa_child_add(info, hostList("root", currentRule.root, rootHosts));
    qa_elem_t* rule = qa_elem_new("rule");
    qa_child_add(rule, info);
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_bool(request, "persistent", 1);
    qa_child_add(request, rule);
    return callReported("nfs_exportfs_modify_rules", api, request, 2713, format,
                        m_filerName.c_str());
}

int FilerQuillonClassic::get_nfs_options(std::map<int32_t, bool>& nfsVersions) {
    const char* api = "options-list-info";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_nfs_options: %s %s\n",
              m_tracePrefix.c_str(), api);
    qa_elem_t* response = nullptr;
    int status = invoke("get_nfs_options", api, nullptr, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 9803,
                    "Failed to get option %s on filer %s : %s\n", "", m_filerName.c_str(),
                    failureReason(response));
        qa_elem_free(response);
        return status;
    }
    // Version 2 is served unless the system says otherwise.
    nfsVersions[2] = true;
    static const struct {
        const char* option;
        int32_t version;
    } kVersionOptions[] = {{"nfs.v2.enable", 2}, {"nfs.v3.enable", 3}, {"nfs.v4.enable", 4}};
    int found = 0;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(response, "options"));
    while (found < 3) {
        qa_elem_t* option = qa_iterator_next(&it);
        if (option == nullptr) break;
        const std::string name = text(option, "name");
        for (const auto& known : kVersionOptions) {
            if (name != known.option) continue;
            nfsVersions[known.version] = text(option, "value") == "on";
            ++found;
        }
    }
    for (const auto& [version, enabled] : nfsVersions)
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_nfs_options: vers %d enable %d \n",
                  version, enabled);
    qa_elem_free(response);
    return 0;
}

int FilerQuillonClassic::getActualExportPath(const std::string& exportPath,
                                             std::string& actualPath) {
    const char* api = "nfs-exportfs-storage-path";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::getActualExportPath: %s %s path %s\n",
              m_tracePrefix.c_str(), api, exportPath.c_str());
    if (exportPath.empty()) {
        classiccall::traceRefused("getActualExportPath", "no export path given");
        return kBadArgument;
    }
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "pathname", exportPath.c_str());
    qa_elem_t* response = nullptr;
    int status = invoke("getActualExportPath", api, request, response);
    if (status != 0) {
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::getActualExportPath: %s: %s\n",
                  exportPath.c_str(), failureReason(response));
    } else if (const char* actual = qa_child_get_string(response, "actual-pathname")) {
        actualPath = actual;
    } else {
        // Nothing resolves it elsewhere: the path is exported as itself.
        actualPath = exportPath;
    }
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::getActualExportPath: %s => %s (%d)\n",
              exportPath.c_str(), actualPath.c_str(), status);
    qa_elem_free(response);
    qa_elem_free(request);
    return status;
}
