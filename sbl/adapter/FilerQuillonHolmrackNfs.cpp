// Cluster mode: the NFS service and its protocol versions, permission checks, the export rules
// of a path (listed with their security rules; appended, replaced and deleted), and the CIFS
// state and the CIFS shares of a path. The export-rule calls address a path (for a volume its
// junction path), not an export policy.
#include <string>
#include <vector>

#include "qapi_cluster/QapiIf_cifs.h"
#include "qapi_cluster/QapiIf_nfs.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"
#include "sbl/adapter/QuillonCommon.h"

using namespace QapiNS_filer;
using holmrackops::kInternal;
using holmrackops::kNotSupported;
using holmrackops::reasonOf;
using quilloncommon::permissionWord;

namespace {

QapiTypeDefs::exports_hostname_info hostEntry(const QuillonExportHost& host) {
    QapiTypeDefs::exports_hostname_info entry;
    entry.set_all_hosts(host.allHosts);
    entry.set_negate(host.negate);
    if (!host.name.empty()) entry.set_name(host.name);
    return entry;
}

QapiTypeDefs::exports_hostname_info namedHost(const std::string& name) {
    QuillonExportHost host;
    host.name = name;
    return hostEntry(host);
}

// A host list of a request: the current entries, then the new hosts. A list that begins with
// every host is sent as that one entry: named hosts add nothing to it.
std::vector<QapiTypeDefs::exports_hostname_info> hostList(
    const std::list<QuillonExportHost>& current, const std::list<std::string>& added) {
    std::vector<QapiTypeDefs::exports_hostname_info> list;
    if (!current.empty() && current.front().allHosts) {
        QapiTypeDefs::exports_hostname_info all;
        all.set_all_hosts(true);
        list.push_back(all);
        return list;
    }
    for (const QuillonExportHost& host : current) list.push_back(hostEntry(host));
    for (const std::string& host : added) list.push_back(namedHost(host));
    return list;
}

std::list<QuillonExportHost> readHosts(
    const QapiTypeDefs::security_rule_info& rule,
    bool (QapiTypeDefs::security_rule_info::*get)(int&, const QapiTypeDefs::exports_hostname_info*&)
        const) {
    std::list<QuillonExportHost> hosts;
    int count = 0;
    const QapiTypeDefs::exports_hostname_info* entries = nullptr;
    (rule.*get)(count, entries);
    for (int i = 0; entries != nullptr && i < count; ++i) {
        QuillonExportHost host;
        entries[i].get_all_hosts(host.allHosts);
        entries[i].get_name(host.name);
        entries[i].get_negate(host.negate);
        hosts.push_back(std::move(host));
    }
    return hosts;
}

// The first flavour a security rule names; empty when it names none.
std::string firstFlavour(const QapiTypeDefs::security_rule_info& rule) {
    int count = 0;
    const QapiTypeDefs::sec_flavor_info* flavours = nullptr;
    rule.get_sec_flavor(count, flavours);
    std::string flavour;
    if (flavours != nullptr && count > 0) flavours[0].get_flavor(flavour);
    return flavour;
}

}  // namespace

// ---- NFS service ----

int FilerQuillonHolmrack::nfs_status(bool& enabled, bool& drained) {
    const char* api = "nfs-status";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::nfs_status: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::nfs_status: %s %s\n", m_tracePrefix.c_str(),
              api);
    QapiIf_nfs nfsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_nfs::nfs_status_Response response;
    apiResult result;
    int status = call_qapi(api, result, &nfsIf, &QapiIf_nfs::qapi_nfs_status, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::nfs_status: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9030,
                    "Failed to check NFS permissions on storage system %s : %s\n",
                    m_filerName.c_str(), reasonOf(result));
    } else {
        response.get_is_enabled(enabled);
        response.get_is_drained(drained);
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::nfs_status: enabled %d drained %d\n",
                  enabled, drained);
    }
    response.clear();
    return status;
}

int FilerQuillonHolmrack::nfs_export_check_permission(const std::string& ip,
                                                      const std::string& pathName,
                                                      int32_t permission, bool& permitted) {
    const char* api = "nfs-export-check-permission";
    const char* format = "Failed to check NFS permissions on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::nfs_export_check_permission: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::nfs_export_check_permission: %s %s host %s path %s kind %d\n",
              m_tracePrefix.c_str(), api, ip.c_str(), pathName.c_str(), permission);
    const char* word = permissionWord(permission);
    const char* refused = quilloncommon::checkPermissionRefusal(ip, pathName, word);
    if (refused != nullptr)
        return refuseArgument("nfs_export_check_permission", 9034, format, m_filerName.c_str(),
                              refused);
    QapiIf_nfs nfsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_nfs::nfs_exportfs_check_permission_Request request;
    QapiFields_nfs::nfs_exportfs_check_permission_Response response;
    request.set_host(ip);
    request.set_pathname(pathName);
    request.set_permission(word);
    apiResult result;
    int status = call_qapi(api, result, &nfsIf, &QapiIf_nfs::qapi_nfs_exportfs_check_permission,
                           &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::nfs_export_check_permission: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9034, format, m_filerName.c_str(),
                    reasonOf(result));
    } else {
        response.get_is_permissible(permitted);
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::nfs_export_check_permission: %s %s %s: %d\n", ip.c_str(),
                  word, pathName.c_str(), permitted);
    }
    request.clear();
    response.clear();
    return status;
}

// ---- export rules of a path ----

int FilerQuillonHolmrack::nfs_exportfs_list_rules(const std::string& path,
                                                  std::list<QuillonExportRule>& rules) {
    const char* api = "nfs-exportfs-list-rules-2";
    const char* format = "Failed to get NFS export list on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_list_rules: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_list_rules: %s %s path %s\n",
              m_tracePrefix.c_str(), api, path.c_str());
    if (path.empty())
        return refuseArgument("nfs_exportfs_list_rules", 9031, format, m_filerName.c_str(),
                              "no path given");
    QapiIf_nfs nfsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_nfs::nfs_exportfs_list_rules_2_Request request;
    QapiFields_nfs::nfs_exportfs_list_rules_2_Response response;
    request.set_pathname(path);
    apiResult result;
    int status = call_qapi(api, result, &nfsIf, &QapiIf_nfs::qapi_nfs_exportfs_list_rules_2,
                           &request, &response);
    int count = 0;
    const QapiTypeDefs::exports_rule_info_2* entries = nullptr;
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_list_rules: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9031, format, m_filerName.c_str(),
                    reasonOf(result));
    } else {
        response.get_rules(count, entries);
        if (count > 0 && entries == nullptr) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::nfs_exportfs_list_rules: Could not "
                      "retrieveexports_rule_info\n");
            status = kInternal;
        } else if (count == 0) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::nfs_exportfs_list_rules: rule not set for junction "
                      "path %s\n",
                      path.c_str());
        }
    }
    for (int i = 0; status == 0 && i < count; ++i) {
        std::string pathname;
        entries[i].get_pathname(pathname);
        if (pathname != path) continue;
        int securityCount = 0;
        const QapiTypeDefs::security_rule_info* security = nullptr;
        entries[i].get_security_rules(securityCount, security);
        for (int j = 0; security != nullptr && j < securityCount; ++j) {
            // Only the rules of the plain UNIX flavour are what the host mounts with.
            if (firstFlavour(security[j]) != "sys") continue;
            QuillonExportRule rule;
            rule.pathname = pathname;
            rule.actualPathname = pathname;
            security[j].get_anon(rule.anon);
            if (!security[j].get_nosuid(rule.nosuid)) rule.nosuid = true;
            rule.readOnly =
                readHosts(security[j], &QapiTypeDefs::security_rule_info::get_read_only);
            rule.readWrite =
                readHosts(security[j], &QapiTypeDefs::security_rule_info::get_read_write);
            rule.root = readHosts(security[j], &QapiTypeDefs::security_rule_info::get_root);
            rules.push_back(std::move(rule));
        }
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::nfs_exportfs_add_rules(const std::string& pathName,
                                                 const std::list<std::string>& readWriteHosts,
                                                 const std::list<std::string>& rootHosts) {
    const char* api = "nfs-exportfs-append-rules";
    const char* format = "Failed to set NFS permissions on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_add_rules: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::nfs_exportfs_add_rules: %s %s path %s, %zu read-write, %zu "
              "root hosts\n",
              m_tracePrefix.c_str(), api, pathName.c_str(), readWriteHosts.size(),
              rootHosts.size());
    const char* refused = quilloncommon::exportRulesRefusal(pathName, readWriteHosts, rootHosts);
    if (refused != nullptr)
        return refuseArgument("nfs_exportfs_add_rules", 9032, format, m_filerName.c_str(), refused);
    QapiTypeDefs::exports_rule_info rule;
    rule.set_pathname(pathName);
    rule.set_read_write(hostList({}, readWriteHosts));
    rule.set_root(hostList({}, rootHosts));
    QapiIf_nfs nfsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_nfs::nfs_exportfs_append_rules_Request request;
    QapiFields_nfs::nfs_exportfs_append_rules_Response response;
    request.set_persistent(true);
    request.set_rules(std::vector<QapiTypeDefs::exports_rule_info>{rule});
    apiResult result;
    int status = call_qapi(api, result, &nfsIf, &QapiIf_nfs::qapi_nfs_exportfs_append_rules,
                           &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_add_rules: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9032, format, m_filerName.c_str(),
                    reasonOf(result));
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::nfs_exportfs_modify_rules(const std::string& pathName,
                                                    const std::list<std::string>& readWriteHosts,
                                                    const std::list<std::string>& rootHosts,
                                                    const QuillonExportRule& currentRule) {
    const char* api = "nfs-exportfs-modify-rule";
    const char* format = "Failed to modify NFS permissions on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_modify_rules: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::nfs_exportfs_modify_rules: %s %s path %s, %zu read-write, "
              "%zu root hosts\n",
              m_tracePrefix.c_str(), api, pathName.c_str(), readWriteHosts.size(),
              rootHosts.size());
    const char* refused = quilloncommon::exportRulesRefusal(pathName, readWriteHosts, rootHosts);
    if (refused != nullptr)
        return refuseArgument("nfs_exportfs_modify_rules", 9033, format, m_filerName.c_str(),
                              refused);
    // The storage system replaces the path's rule with the one sent, so everything the rule
    // holds goes with it: its read-only hosts and the storage path it really exports, or the
    // call would withdraw access nobody asked to change.
    QapiTypeDefs::exports_rule_info rule;
    rule.set_pathname(pathName);
    if (!currentRule.actualPathname.empty() && currentRule.actualPathname != pathName)
        rule.set_actual_pathname(currentRule.actualPathname);
    if (!currentRule.readOnly.empty()) rule.set_read_only(hostList(currentRule.readOnly, {}));
    rule.set_read_write(hostList(currentRule.readWrite, readWriteHosts));
    rule.set_root(hostList(currentRule.root, rootHosts));
    if (!currentRule.anon.empty()) rule.set_anon(currentRule.anon);
    rule.set_nosuid(currentRule.nosuid);
    QapiIf_nfs nfsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_nfs::nfs_exportfs_modify_rule_Request request;
    request.set_persistent(true);
    request.set_rule(rule);
    apiResult result;
    int status =
        call_qapi(api, result, &nfsIf, &QapiIf_nfs::qapi_nfs_exportfs_modify_rule, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::nfs_exportfs_modify_rules: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9033, format, m_filerName.c_str(),
                    reasonOf(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::nfs_exportfs_delete_rules(const std::string& pathName) {
    const char* api = "nfs-exportfs-delete-rules";
    const char* format = "Failed to delete NFS permissions on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_delete_rules: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_delete_rules: %s %s path %s\n",
              m_tracePrefix.c_str(), api, pathName.c_str());
    if (pathName.empty())
        return refuseArgument("nfs_exportfs_delete_rules", 9704, format, m_filerName.c_str(),
                              "no path given");
    QapiTypeDefs::pathname_info name;
    name.set_name(pathName);
    QapiIf_nfs nfsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_nfs::nfs_exportfs_delete_rules_Request request;
    QapiFields_nfs::nfs_exportfs_delete_rules_Response response;
    request.set_persistent(true);
    request.set_pathnames(std::vector<QapiTypeDefs::pathname_info>{name});
    apiResult result;
    int status = call_qapi(api, result, &nfsIf, &QapiIf_nfs::qapi_nfs_exportfs_delete_rules,
                           &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::nfs_exportfs_delete_rules: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9704, format, m_filerName.c_str(),
                    reasonOf(result));
    } else {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::nfs_exportfs_delete_rules: %s deleted\n",
                  pathName.c_str());
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::get_nfs_options(std::map<int32_t, bool>& nfsVersions) {
    const char* api = "nfs-service-get";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::get_nfs_options: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::get_nfs_options: %s %s\n",
              m_tracePrefix.c_str(), api);
    QapiTypeDefs::nfs_info wanted;
    wanted.set_is_nfsv2_enabled(false);
    wanted.set_is_nfsv3_enabled(false);
    wanted.set_is_nfsv40_enabled(false);
    QapiIf_nfs nfsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_nfs::nfs_service_get_Request request;
    QapiFields_nfs::nfs_service_get_Response response;
    request.set_desired_attributes(wanted);
    apiResult result;
    int status =
        call_qapi(api, result, &nfsIf, &QapiIf_nfs::qapi_nfs_service_get, &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::get_nfs_options: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9808,
                    "Failed nfs_service_status on filer %s : %s\n", m_filerName.c_str(),
                    reasonOf(result));
    } else {
        // A service that says nothing about a version does not serve it; without any
        // attributes every entry is written as not served, as the caller expects all three.
        QapiTypeDefs::nfs_info info;
        response.get_attributes(info);
        bool enabled = false;
        info.get_is_nfsv2_enabled(enabled);
        nfsVersions[2] = enabled;
        info.get_is_nfsv3_enabled(enabled);
        nfsVersions[3] = enabled;
        info.get_is_nfsv40_enabled(enabled);
        nfsVersions[4] = enabled;
        for (const auto& [version, on] : nfsVersions)
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::get_nfs_options: vers %d enable %d \n", version, on);
    }
    request.clear();
    response.clear();
    return status;
}

int FilerQuillonHolmrack::getActualExportPath(const std::string& exportPath,
                                              std::string& actualPath) {
    // A holmrack exports a path as itself.
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::getActualExportPath: %s\n",
              exportPath.c_str());
    actualPath = exportPath;
    return 0;
}

// ---- CIFS ----

int FilerQuillonHolmrack::cifs_status(std::string& status) {
    const char* api = "cifs-share-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::cifs_status: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cifs_status: %s %s\n", m_tracePrefix.c_str(),
              api);
    QapiIf_cifs cifsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_cifs::cifs_share_get_iter_Request request;
    QapiFields_cifs::cifs_share_get_iter_Response response;
    request.set_max_records(kPageRecords);
    apiResult result;
    int rc = call_qapi(api, result, &cifsIf, &QapiIf_cifs::qapi_cifs_share_get_iter, &request,
                       &response);
    if (rc != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cifs_status: failed %d: %s\n", rc,
                  result.reason.c_str());
        reportError(rc, CRBL_ADMINERROR_LEVEL, 9029,
                    "Failed to check CIFS status on storage system %s : %s\n", m_filerName.c_str(),
                    reasonOf(result));
    } else {
        // A holmrack that serves shares runs CIFS.
        int32_t shares = 0;
        response.get_num_records(shares);
        status = shares >= 1 ? "STARTED" : "STOPPED";
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cifs_status: %d shares: %s\n", shares,
                  status.c_str());
    }
    request.clear();
    response.clear();
    return rc;
}

int FilerQuillonHolmrack::cifs_share_list(const std::string& mountPoint,
                                          std::list<std::string>& shares) {
    const char* api = "cifs-share-get-iter";
    const char* format = "Failed to start cifs share list on  storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::cifs_share_list: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cifs_share_list: %s %s path %s\n",
              m_tracePrefix.c_str(), api, mountPoint.c_str());
    // Without a path the query would give every share of the holmrack as this path's.
    if (mountPoint.empty())
        return refuseArgument("cifs_share_list", 9072, format, m_filerName.c_str(),
                              "no path given");
    QapiTypeDefs::cifs_share query;
    query.set_path(mountPoint);
    QapiTypeDefs::cifs_share wanted;
    wanted.set_share_name("");
    return holmrackops::pageThrough("cifs_share_list", [&](const std::string& tag,
                                                           holmrackops::Page& page) {
        QapiIf_cifs cifsIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_cifs::cifs_share_get_iter_Request request;
        QapiFields_cifs::cifs_share_get_iter_Response response;
        request.set_query(query);
        if (!tag.empty()) request.set_tag(tag);
        request.set_desired_attributes(wanted);
        request.set_max_records(kPageRecords);
        apiResult result;
        int rc = call_qapi(api, result, &cifsIf, &QapiIf_cifs::qapi_cifs_share_get_iter, &request,
                           &response);
        if (rc != 0) {
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::cifs_share_list: failed %d: %s\n", rc,
                      result.reason.c_str());
            reportError(rc, CRBL_ADMINERROR_LEVEL, 9072, format, m_filerName.c_str(),
                        reasonOf(result));
        } else {
            response.get_num_records(page.records);
            int count = 0;
            const QapiTypeDefs::cifs_share* entries = nullptr;
            if (!response.get_attributes_list(count, entries)) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::cifs_share_list: Could not retrievecifs_share\n");
                rc = kInternal;
            }
            for (int i = 0; rc == 0 && i < count; ++i) {
                std::string name;
                entries[i].get_share_name(name);
                shares.push_back(name);
            }
            response.get_next_tag(page.nextTag);
        }
        request.clear();
        response.clear();
        return rc;
    });
}

int FilerQuillonHolmrack::cifs_share_list_iter_start(int32_t&, std::string&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::cifs_share_list_iter_start: not "
              "supported\n");
    return kNotSupported;
}

int FilerQuillonHolmrack::cifs_share_list_iter_next(const std::string&, int32_t, std::string,
                                                    std::list<std::string>&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::cifs_share_list_iter_next: not supported\n");
    return kNotSupported;
}

int FilerQuillonHolmrack::cifs_share_list_iter_end(const std::string&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::cifs_share_list_iter_end: not supported\n");
    return kNotSupported;
}
