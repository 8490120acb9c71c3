// Cluster mode: the rules of export policies, by which a holmrack grants NFS access: listing
// the rules of one policy or of all, creating a rule and destroying one by policy and index.
#include <string>
#include <vector>

#include "qapi_cluster/QapiIf_exports.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"

using namespace QapiNS_filer;
using holmrackops::kInternal;
using holmrackops::reasonOf;

namespace {

std::list<std::string> toList(const std::vector<std::string>& items) {
    return std::list<std::string>(items.begin(), items.end());
}

std::vector<std::string> toVector(const std::list<std::string>& items) {
    return std::vector<std::string>(items.begin(), items.end());
}

QuillonExportPolicyRule readRule(const QapiTypeDefs::export_rule_info& e) {
    QuillonExportPolicyRule r;
    e.get_anonymous_user_id(r.anonymousUserId);
    e.get_client_match(r.clientMatch);
    e.get_policy_name(r.policyName);
    e.get_export_chown_mode(r.exportChownMode);
    e.get_export_ntfs_unix_security_ops(r.exportNtfsUnixSecurityOps);
    int32_t index = 0;
    e.get_rule_index(index);
    r.ruleIndex = index > 0 ? static_cast<uint32_t>(index) : 0;
    e.get_is_allow_dev_is_enabled(r.allowDev);
    e.get_is_allow_set_uid_enabled(r.allowSetUid);
    std::vector<std::string> items;
    e.get_protocol(items);
    r.protocols = toList(items);
    e.get_ro_rule(items);
    r.roRules = toList(items);
    e.get_rw_rule(items);
    r.rwRules = toList(items);
    e.get_super_user_security(items);
    r.superUserSecurity = toList(items);
    return r;
}

}  // namespace

int FilerQuillonHolmrack::export_rule_get_iter(std::list<QuillonExportPolicyRule>& rules,
                                               const std::string& policyName) {
    const char* api = "export-rule-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::export_rule_get_iter: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::export_rule_get_iter: %s %s policy %s\n",
              m_tracePrefix.c_str(), api, policyName.empty() ? "(all)" : policyName.c_str());
    // A policy name narrows the answer to that policy's rules. Without one every rule of every
    // policy comes back; the wanted fields then name the policy and everything else a record
    // holds, since a holmrack returns only the fields asked for and a rule reduced to its
    // policy name would be of no use to anyone.
    QapiTypeDefs::export_rule_info filter;
    filter.set_policy_name(policyName);
    QapiTypeDefs::export_rule_info wanted;
    wanted.set_policy_name("");
    wanted.set_anonymous_user_id("");
    wanted.set_client_match("");
    wanted.set_export_chown_mode("");
    wanted.set_export_ntfs_unix_security_ops("");
    wanted.set_rule_index(0);
    wanted.set_is_allow_dev_is_enabled(false);
    wanted.set_is_allow_set_uid_enabled(false);
    wanted.set_protocol(std::vector<std::string>());
    wanted.set_ro_rule(std::vector<std::string>());
    wanted.set_rw_rule(std::vector<std::string>());
    wanted.set_super_user_security(std::vector<std::string>());
    return holmrackops::pageThrough(
        "export_rule_get_iter", [&](const std::string& tag, holmrackops::Page& page) {
            QapiIf_exports exportsIf(m_connection.get(), false, nullptr, nullptr);
            QapiFields_exports::export_rule_get_iter_Request request;
            QapiFields_exports::export_rule_get_iter_Response response;
            if (!tag.empty()) request.set_tag(tag);
            if (!policyName.empty())
                request.set_query(filter);
            else
                request.set_desired_attributes(wanted);
            request.set_max_records(kPageRecords);
            apiResult result;
            int rc = call_qapi(api, result, &exportsIf, &QapiIf_exports::qapi_export_rule_get_iter,
                               &request, &response);
            if (rc != 0) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::export_rule_get_iter: failed %d: %s\n", rc,
                          result.reason.c_str());
                reportError(rc, CRBL_ADMINERROR_LEVEL, 9759,
                            "Failed to get rule list on storage system %s : %s\n",
                            m_filerName.c_str(), reasonOf(result));
            } else {
                response.get_num_records(page.records);
                int count = 0;
                const QapiTypeDefs::export_rule_info* entries = nullptr;
                response.get_attributes_list(count, entries);
                if (page.records > 0 && entries == nullptr) {
                    FQH_TRACE(CRBL_INFO_LEVEL,
                              "FilerQuillonHolmrack::export_rule_get_iter: Could not retrieve "
                              "export_rule_info\n");
                    rc = kInternal;
                }
                for (int i = 0; rc == 0 && i < count; ++i) rules.push_back(readRule(entries[i]));
                response.get_next_tag(page.nextTag);
            }
            request.clear();
            response.clear();
            return rc;
        });
}

int FilerQuillonHolmrack::export_rule_create(QuillonExportPolicyRule rule) {
    const char* api = "export-rule-create";
    const char* format = "Failed to create rule on storage system %s: %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::export_rule_create: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::export_rule_create: %s %s policy %s client %s\n",
              m_tracePrefix.c_str(), api, rule.policyName.c_str(), rule.clientMatch.c_str());
    // A rule of no policy, or for no client, cannot be meant.
    const char* refused = rule.policyName.empty()    ? "no policy name given"
                          : rule.clientMatch.empty() ? "no client match given"
                                                     : nullptr;
    if (refused != nullptr)
        return refuseArgument("export_rule_create", 9758, format, m_filerName.c_str(), refused);
    QapiIf_exports exportsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_exports::export_rule_create_Request request;
    request.set_anonymous_user_id(rule.anonymousUserId);
    request.set_client_match(rule.clientMatch);
    request.set_policy_name(rule.policyName);
    request.set_is_allow_set_uid_enabled(rule.allowSetUid);
    request.set_is_allow_dev_is_enabled(rule.allowDev);
    request.set_export_ntfs_unix_security_ops(rule.exportNtfsUnixSecurityOps);
    request.set_export_chown_mode(rule.exportChownMode);
    request.set_rule_index(static_cast<int32_t>(rule.ruleIndex));
    request.set_protocol(toVector(rule.protocols));
    request.set_ro_rule(toVector(rule.roRules));
    request.set_rw_rule(toVector(rule.rwRules));
    request.set_super_user_security(toVector(rule.superUserSecurity));
    apiResult result;
    int status =
        call_qapi(api, result, &exportsIf, &QapiIf_exports::qapi_export_rule_create, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::export_rule_create: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9758, format, m_filerName.c_str(),
                    reasonOf(result));
    } else {
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::export_rule_create: %s %s created\n",
                  rule.policyName.c_str(), rule.clientMatch.c_str());
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::export_rule_destroy(const std::string& policyName, int32_t ruleIndex) {
    const char* api = "export-rule-destroy";
    const char* format = "Failed to destroy the rule with index %d for export policy %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::export_rule_destroy: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::export_rule_destroy: %s %s policy %s index %d\n",
              m_tracePrefix.c_str(), api, policyName.c_str(), ruleIndex);
    if (policyName.empty())
        return refuseArgument("export_rule_destroy", 9757, format, ruleIndex, "",
                              "no policy name given");
    QapiIf_exports exportsIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_exports::export_rule_destroy_Request request;
    request.set_policy_name(policyName);
    request.set_rule_index(ruleIndex);
    apiResult result;
    int status =
        call_qapi(api, result, &exportsIf, &QapiIf_exports::qapi_export_rule_destroy, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::export_rule_destroy: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9757, format, ruleIndex, policyName.c_str(),
                    reasonOf(result));
    } else {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::export_rule_destroy: %s %d destroyed\n",
                  policyName.c_str(), ruleIndex);
    }
    request.clear();
    return status;
}
