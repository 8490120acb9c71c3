// The NFS export rules of a volume: read in one rule model for both dialects (a cluster-mode
// export policy turned into classic rules), with every entry that names this host removed, so
// that what is left tells which other hosts reach the volume; and the changes that give this
// host read-write and root access to a new volume clone, or take a clone's export away.
#include <algorithm>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

const char* const kHolmrack = "FilerQuillonHolmrack";
const char* const kClassic = "FilerQuillonClassic";
// A name the resolver does not know is compared as written.
constexpr int kNameNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NOT_FOUND);

// Rules made for the host on a clone with an export policy of its own.
const char* const kAnonymousUser = "65534";

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    return assistants.size() == 1 ? assistants.front() : nullptr;
}

int hostAddresses(std::list<std::string>& addresses, std::string& errorText) {
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) {
        errorText = "no OS assistant";
        return CRBL_ERROR_NOT_FOUND;
    }
    StringList interfaces;
    return os->getHostNetworkAddresses(addresses, interfaces, errorText);
}

// The address a host entry stands for; 0 with the name itself when it does not
// resolve.
int resolvedAddress(const std::string& name, std::string& address) {
    address.clear();
    int status = Filer::getIpAddressByDns(name, address);
    if (status == kNameNotFound) {
        address = name;
        return 0;
    }
    return status;
}

bool isHostAddress(const std::list<std::string>& hostAddresses, const std::string& address) {
    return std::find(hostAddresses.begin(), hostAddresses.end(), address) != hostAddresses.end();
}

// The export-policy name of the volume record whose junction path is junctionPath (the last
// one when several are; empty when none is).
std::string policyOfJunction(const std::list<QuillonVolumeInfo>& volumes,
                             const std::string& junctionPath) {
    std::string policy;
    for (const QuillonVolumeInfo& info : volumes)
        if (info.junctionPath == junctionPath) policy = info.exportPolicy;
    return policy;
}

}  // namespace

int FilerVolume::checkforNfsExportList(std::list<QuillonExportRule>& result) {
    Operation* op = getOwnerOperation();
    const std::string shortName = getShortName();
    FV_TRACE(CRBL_FATALERROR_LEVEL, "FilerVolume::checkforNfsExportList: starting for %s",
             shortName.c_str());
    int status = 0;
    Held<Filer> filer;
    if (m_filerSoftPtr != nullptr) filer.reset(Filer::acquire(op, status, *m_filerSoftPtr));
    if (!filer || status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::checkforNfsExportList:Failed to acquire filer %s\n",
                 m_filerSoftPtr != nullptr ? m_filerSoftPtr->getName().c_str() : "");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    const std::string flavour = filer->getQuillonClassName();
    FilerQuillon* quillon = filer->getQuillon();
    std::list<QuillonExportRule> rules;
    std::list<QuillonExportRule> parentRules;
    struct FreeLists {
        std::list<QuillonExportRule>& a;
        std::list<QuillonExportRule>& b;
        ~FreeLists() {
            FilerQuillon::freeExportRuleList(a);
            FilerQuillon::freeExportRuleList(b);
        }
    } freeLists{rules, parentRules};

    if (flavour == kHolmrack)
        status = getCmodeToClassicModeExportList(rules);
    else if (flavour == kClassic)
        status = quillon != nullptr ? quillon->nfs_exportfs_list_rules(shortName, rules)
                                    : CRBL_ERROR_NOT_SUPPORTED;
    if (status != 0) {
        FV_TRACE(CRBL_FATALERROR_LEVEL,
                 "FilerVolume::checkforNfsExportList: Failed to get list of nfs export list "
                 "from filer %s for volume %s \n",
                 m_filerName.c_str(), shortName.c_str());
        return status;
    }

    bool isClone = false;
    // A request flag of the web-service snapshot commands may ask to leave the clone parent
    // out; no command of this release sets it, so a clone's parent always counts.
    {
        std::string parentPath;
        if (std::string(getClassName()) == "FilerVolume" && !m_cloneParentVolume.empty()) {
            if (flavour != kHolmrack) parentPath = "/vol/" + m_cloneParentVolume;
            FV_TRACE(CRBL_INFO_LEVEL,
                     "FilerVolume::checkforNfsExportList:volume %s is parent of clone %s "
                     "volume\n",
                     parentPath.c_str(), shortName.c_str());
        } else if (std::string(getClassName()) == "FilerDirectory" && !m_cloneParentPath.empty()) {
            parentPath = m_cloneParentPath;
            FV_TRACE(CRBL_INFO_LEVEL,
                     "FilerVolume::checkforNfsExportList:directory %s is parent of clone %s "
                     "directory",
                     parentPath.c_str(), shortName.c_str());
        }
        if (!parentPath.empty()) {
            isClone = true;
            if (flavour != kHolmrack) {
                status = quillon != nullptr
                             ? quillon->nfs_exportfs_list_rules(parentPath, parentRules)
                             : CRBL_ERROR_NOT_SUPPORTED;
                if (status != 0) {
                    FV_TRACE(CRBL_FATALERROR_LEVEL,
                             "FilerVolume::checkforNfsExportList: Failed to get list of nfs "
                             "export list for parent vol from filer %s for volume %s \n",
                             m_filerName.c_str(), parentPath.c_str());
                    return status;
                }
                FV_TRACE(CRBL_INFO_LEVEL,
                         "FilerVolume::checkforNfsExportList: nfs_exportfs_list_rules size for "
                         "path %s is %d\n",
                         parentPath.c_str(), static_cast<int>(parentRules.size()));
            }
        }
    }

    std::list<std::string> addresses;
    std::string errorText;
    status = hostAddresses(addresses, errorText);
    if (status != 0) {
        FV_TRACE(CRBL_FATALERROR_LEVEL,
                 "FilerVolume::checkforNfsExportList: Failed to get list of ips of current host "
                 "\n");
        return status;
    }
    addresses.push_back("127.0.0.1");

    if (flavour == kHolmrack) return checkforNfsExportListCMode(rules, result, addresses);
    if (flavour == kClassic)
        return checkforNfsExportListClassicMode(rules, parentRules, result, addresses, isClone);
    return 0;
}

int FilerVolume::getCmodeToClassicModeExportList(std::list<QuillonExportRule>& rules) {
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::getCmodeToClassicModeExportList Starting for %s\n",
             getLongName().c_str());
    const std::string junctionPath = m_junctionPath;
    int status = 0;
    Held<Filer> filer;
    if (m_filerSoftPtr != nullptr)
        filer.reset(Filer::acquire(getOwnerOperation(), status, *m_filerSoftPtr));
    if (!filer || status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::getCmodeToClassicModeRules Failed to acquire filer %s",
                 m_filerSoftPtr != nullptr ? m_filerSoftPtr->getName().c_str() : "");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    status = filer->volume_list_info(volumes, junctions);
    if (status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::getCmodeToClassicModeRules Failed to get the Volume List on filer "
                 " %s => %d\n",
                 m_filerName.c_str(), status);
        return status;
    }
    const std::string policy = policyOfJunction(volumes, junctionPath);
    std::list<QuillonExportPolicyRule> policyRules;
    status = filer->export_rule_get_iter(policyRules, policy);
    if (status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::getCmodeToClassicModeRules: Failed to get the rules from export "
                 "policy  %s => %d\n",
                 policy.c_str(), status);
        return status;
    }
    for (const QuillonExportPolicyRule& policyRule : policyRules) {
        QuillonExportRule rule;
        rule.actualPathname = junctionPath;
        rule.pathname = junctionPath;
        rule.anon = policyRule.anonymousUserId;
        rule.nosuid = !policyRule.allowSetUid;
        // The classic model has no per-list clients: the rule's client stands in all three.
        QuillonExportHost client;
        client.name = policyRule.clientMatch;
        rule.readOnly.push_back(client);
        rule.readWrite.push_back(client);
        rule.root.push_back(client);
        rules.push_back(rule);
    }
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::getCmodeToClassicModeRulesRet = %d", status);
    return status;
}

int FilerVolume::checkforNfsExportListClassicMode(const std::list<QuillonExportRule>& rules,
                                                  const std::list<QuillonExportRule>& parentRules,
                                                  std::list<QuillonExportRule>& result,
                                                  const std::list<std::string>& hostAddresses,
                                                  bool isClone) {
    int status = 0;
    Held<Filer> filer;
    if (m_filerSoftPtr != nullptr)
        filer.reset(Filer::acquire(getOwnerOperation(), status, *m_filerSoftPtr));
    if (!filer || status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::checkforNfsExportList:Failed to acquire filer %s\n",
                 m_filerSoftPtr != nullptr ? m_filerSoftPtr->getName().c_str() : "");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // Filters one host list into out; a failed resolution other than "not found" ends it all.
    auto filterHosts = [&](const std::list<QuillonExportHost>& hosts,
                           std::list<QuillonExportHost>& out) {
        for (const QuillonExportHost& host : hosts) {
            if (host.allHosts) {
                out.push_back(host);
                break;
            }
            if (!host.negate && host.name.empty()) continue;
            std::string address;
            int ret = resolvedAddress(host.name, address);
            if (ret != 0) return ret;
            if (isHostAddress(hostAddresses, address)) continue;
            QuillonExportHost kept;
            kept.name = host.name;
            kept.negate = host.negate;
            out.push_back(kept);
        }
        return 0;
    };
    for (const QuillonExportRule& rule : rules) {
        QuillonExportRule record;
        record.actualPathname = rule.actualPathname;
        record.pathname = rule.pathname;
        if (isClone && !parentRules.empty()) {
            const QuillonExportRule& parent = parentRules.front();
            record.nosuid = parent.nosuid;
            if (!parent.anon.empty()) record.anon = parent.anon;
            FV_TRACE(CRBL_INFO_LEVEL,
                     "FilerVolume::checkforNfsExportList anon value of Volume path %s is %s \n",
                     parent.pathname.c_str(), parent.anon.c_str());
        }
        status = filterHosts(rule.readOnly, record.readOnly);
        if (status == 0) status = filterHosts(rule.readWrite, record.readWrite);
        if (status == 0) status = filterHosts(rule.root, record.root);
        if (status != 0) return status;
        result.push_back(record);
    }
    return 0;
}

int FilerVolume::checkforNfsExportListCMode(const std::list<QuillonExportRule>& rules,
                                            std::list<QuillonExportRule>& result,
                                            const std::list<std::string>& hostAddresses) {
    int status = 0;
    Held<Filer> filer;
    if (m_filerSoftPtr != nullptr)
        filer.reset(Filer::acquire(getOwnerOperation(), status, *m_filerSoftPtr));
    if (!filer || status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::checkforNfsExportListCMode:Failed to acquire filer %s\n",
                 m_filerSoftPtr != nullptr ? m_filerSoftPtr->getName().c_str() : "");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // Copies the entries that do not name the host; lastDropped tells about the last one.
    auto filterHosts = [&](const std::list<QuillonExportHost>& hosts,
                           std::list<QuillonExportHost>& out, bool& lastDropped) {
        lastDropped = false;
        for (const QuillonExportHost& host : hosts) {
            std::string address;
            int ret = resolvedAddress(host.name, address);
            if (ret != 0) return ret;
            lastDropped = isHostAddress(hostAddresses, address);
            if (!lastDropped) out.push_back(host);
        }
        return 0;
    };
    for (const QuillonExportRule& rule : rules) {
        QuillonExportRule record;
        bool droppedRo = false;
        bool droppedRw = false;
        bool droppedRoot = false;
        status = filterHosts(rule.readOnly, record.readOnly, droppedRo);
        if (status == 0) status = filterHosts(rule.readWrite, record.readWrite, droppedRw);
        if (status == 0) status = filterHosts(rule.root, record.root, droppedRoot);
        if (status != 0) return status;
        if (!(droppedRo && droppedRw && droppedRoot)) result.push_back(record);
    }
    return status;
}

// ---- changes ----

int FilerVolume::setNFSExportPermissionClassicMode() {
    const std::string longName = getLongName();
    const std::string shortName = getShortName();
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::setNFSExportPermissionClassicMode: Starting for %s\n",
             longName.c_str());
    std::list<std::string> addresses;
    std::string errorText;
    int status = hostAddresses(addresses, errorText);
    if (status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermissionClassicMode: Failed to get host ip "
                 "addresses  - error %s\n",
                 errorText.c_str());
        return status;
    }
    std::list<QuillonExportRule> rules;
    struct FreeRules {
        std::list<QuillonExportRule>& rules;
        ~FreeRules() { FilerQuillon::freeExportRuleList(rules); }
    } freeRules{rules};
    status = checkforNfsExportList(rules);
    if (status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermissionClassicMode: Failed to get export rules for "
                 "filer %s volume %s ret => %d\n",
                 m_filerName.c_str(), shortName.c_str(), status);
        return status;
    }
    bool ruleExists = false;
    for (const QuillonExportRule& rule : rules) {
        if (rule.pathname != shortName) continue;
        ruleExists = true;
        FV_TRACE(CRBL_INFO_LEVEL,
                 "FilerVolume::setNFSExportPermissionClassicMode: Rule already exists for path "
                 "%s\n",
                 shortName.c_str());
    }
    Held<Filer> filer;
    if (m_filerSoftPtr != nullptr)
        filer.reset(Filer::acquire(getOwnerOperation(), status, *m_filerSoftPtr));
    if (!filer || status != 0 || filer->getQuillon() == nullptr) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermissionClassicMode: Failed to acquire filer %s",
                 m_filerSoftPtr != nullptr ? m_filerSoftPtr->getName().c_str() : "");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    FilerQuillon* quillon = filer->getQuillon();
    status = ruleExists ? quillon->nfs_exportfs_modify_rules(shortName, addresses, addresses,
                                                             rules.front())
                        : quillon->nfs_exportfs_add_rules(shortName, addresses, addresses);
    if (status == 0)
        FV_TRACE(CRBL_INFO_LEVEL,
                 "FilerVolume::setNFSExportPermission: Successfully added / modified ip addresses "
                 "for NFS export  for volume %s => %d\n",
                 longName.c_str(), status);
    else
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermission: Failed to add host ip addresses for NFS "
                 "export  for volume %s => %d\n",
                 longName.c_str(), status);
    return status;
}

int FilerVolume::setNFSExportPermissionCmode() {
    Operation* op = getOwnerOperation();
    const std::string longName = getLongName();
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::setNFSExportPermissionCmode: Starting for %s\n",
             longName.c_str());
    std::list<std::string> addresses;
    std::string errorText;
    int status = hostAddresses(addresses, errorText);
    if (status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermissionCmode: Failed to get host ip addresses  - "
                 "error %s\n",
                 errorText.c_str());
        return status;
    }
    // Without an address there is nothing to give access to: change nothing.
    if (addresses.empty()) return CRBL_ERROR_NOT_FOUND;

    Held<Filer> filer;
    if (m_filerSoftPtr != nullptr) filer.reset(Filer::acquire(op, status, *m_filerSoftPtr));
    if (!filer || status != 0 || filer->getQuillon() == nullptr) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermissionCmode: Failed to acquire filer %s",
                 m_filerSoftPtr != nullptr ? m_filerSoftPtr->getName().c_str() : "");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    FilerQuillon* quillon = filer->getQuillon();
    const std::list<std::string> first(1, addresses.front());
    status = quillon->nfs_exportfs_add_rules(m_junctionPath, first, first);
    if (status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermissionCmode: Failed to add host ip addresses for "
                 "NFS export  for volume %s => %d\n",
                 longName.c_str(), status);
        return status;
    }

    char* parentName =
        ParseNames::makeLongVolumeName(m_filerName.c_str(), m_cloneParentVolume.c_str());
    std::string parentLongName = parentName != nullptr ? parentName : "";
    free(parentName);
    SoftPointer* parentSp = nullptr;
    status = parentLongName.empty() ? CRBL_ERROR_INVALID_NAME
                                    : FilerVolume::makeCname(op, parentLongName, parentSp);
    HeldSoftPointer parentSpHeld(parentSp);
    if (status != 0) return status;
    Held<FilerVolume> parent(acquireOrFail<FilerVolume>(op, status, *parentSp));
    parentSpHeld.reset();
    if (!parent) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermissionCmode: Failed to acquire filer %s",
                 parentLongName.c_str());
        return status;
    }

    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    status = filer->volume_list_info(volumes, junctions);
    if (status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::setNFSExportPermissionCmode: Failed to get the Volume List on "
                 "filer  %s => %d\n",
                 m_filerName.c_str(), status);
        return status;
    }
    const std::string policy = policyOfJunction(volumes, m_junctionPath);
    const std::string parentPolicy = policyOfJunction(volumes, parent->getJunctionPath());

    if (policy == parentPolicy) {
        // Still on the parent's policy: the first address is in it since the call above.
        std::list<std::string> rest(std::next(addresses.begin()), addresses.end());
        status = quillon->nfs_exportfs_add_rules(m_junctionPath, rest, rest);
        if (status != 0)
            FV_TRACE(CRBL_WARNING_LEVEL,
                     "FilerVolume::setNFSExportPermissionCmode: Failed to append the rule to "
                     "volume  %s => %d\n",
                     longName.c_str(), status);
    } else {
        status = filer->export_rule_destroy(policy, 1);
        if (status != 0) {
            FV_TRACE(CRBL_WARNING_LEVEL,
                     "FilerVolume::setNFSExportPermissionCmode: Failed to delete the rule on "
                     "export policy  %s => %d\n",
                     policy.c_str(), status);
        }
        std::list<QuillonExportPolicyRule> parentRules;
        if (status == 0) {
            status = filer->export_rule_get_iter(parentRules, parentPolicy);
            if (status != 0)
                FV_TRACE(CRBL_WARNING_LEVEL,
                         "FilerVolume::setNFSExportPermissionCmode: Failed to get the rules from "
                         "export policy  %s => %d\n",
                         policy.c_str(), status);
        }
        uint32_t highest = 1;
        for (auto it = parentRules.begin(); status == 0 && it != parentRules.end(); ++it) {
            QuillonExportPolicyRule copy = *it;
            copy.policyName = policy;
            highest = std::max(highest, copy.ruleIndex);
            status = filer->export_rule_create(copy);
            if (status != 0)
                FV_TRACE(CRBL_WARNING_LEVEL,
                         "FilerVolume::setNFSExportPermissionCmode: Failed to  add the rule to "
                         "export policy  %s => %d\n",
                         policy.c_str(), status);
        }
        uint32_t index = highest;
        for (auto it = addresses.begin(); status == 0 && it != addresses.end(); ++it) {
            QuillonExportPolicyRule rule;
            rule.anonymousUserId = kAnonymousUser;
            rule.clientMatch = *it;
            rule.policyName = policy;
            rule.exportChownMode = "restricted";
            rule.exportNtfsUnixSecurityOps = "fail";
            rule.protocols = {"nfs"};
            rule.roRules = {"sys"};
            rule.rwRules = {"sys"};
            rule.superUserSecurity = {"sys"};
            rule.ruleIndex = ++index;
            rule.allowSetUid = false;
            rule.allowDev = true;
            status = filer->export_rule_create(rule);
            if (status != 0)
                FV_TRACE(CRBL_WARNING_LEVEL,
                         "FilerVolume::setNFSExportPermissionCmode: Failed to  add the rule to "
                         "export policy  %s => %d\n",
                         policy.c_str(), status);
        }
    }
    FV_TRACE(CRBL_WARNING_LEVEL, "FilerVolume::setNFSExportPermissionCmode:Ret = %d", status);
    return status;
}

int FilerVolume::deleteNFSExportPermission() {
    const std::string longName = getLongName();
    const std::string shortName = getShortName();
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::deleteNFSExportPermission: Starting for %s\n",
             longName.c_str());
    std::list<std::string> addresses;
    std::string errorText;
    int status = hostAddresses(addresses, errorText);
    if (status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::deleteNFSExportPermission: Failed to get host ip addresses  - "
                 "error %s\n",
                 errorText.c_str());
        return status;
    }
    Held<Filer> filer;
    if (m_filerSoftPtr != nullptr)
        filer.reset(Filer::acquire(getOwnerOperation(), status, *m_filerSoftPtr));
    if (!filer || status != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::deleteNFSExportPermission: Failed to acquire filer %s",
                 m_filerSoftPtr != nullptr ? m_filerSoftPtr->getName().c_str() : "");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    if (filer->getQuillonClassName() != kHolmrack) {
        std::list<QuillonExportRule> rules;
        status = checkforNfsExportList(rules);
        if (status != 0) {
            FV_TRACE(CRBL_WARNING_LEVEL,
                     "FilerVolume::deleteNFSExportPermission: Failed to get export rules for "
                     "filer %s volume %s ret => %d\n",
                     m_filerName.c_str(), shortName.c_str(), status);
            FilerQuillon::freeExportRuleList(rules);
            return status;
        }
        for (const QuillonExportRule& rule : rules)
            if (rule.pathname == shortName)
                FV_TRACE(CRBL_INFO_LEVEL,
                         "FilerVolume::deleteNFSExportPermission: Rule exists for path %s\n",
                         shortName.c_str());
        FilerQuillon::freeExportRuleList(rules);
    } else {
        // A path without a rule for this host has nothing to delete: a connect on its
        // parent's policy added none. That is the end sought, and its report is not the
        // command's.
        Operation* operation = getOwnerOperation();
        const ErrorReportList before =
            operation != nullptr ? operation->getErrorReports() : ErrorReportList();
        status = filer->getQuillon() != nullptr
                     ? filer->getQuillon()->nfs_exportfs_delete_rules(m_junctionPath)
                     : CRBL_ERROR_NOT_SUPPORTED;
        if (status != 0 && CRBL_SUBERROR(status) == CRBL_ERROR_NOT_FOUND) {
            FV_TRACE(CRBL_INFO_LEVEL,
                     "FilerVolume::deleteNFSExportPermission: no export rule for %s => %d\n",
                     m_junctionPath.c_str(), status);
            if (operation != nullptr) operation->dropErrorReportsAddedSince(before);
            status = 0;
        }
    }
    if (status == 0)
        FV_TRACE(CRBL_INFO_LEVEL,
                 "FilerVolume::deleteNFSExportPermission: Successfully deleted NFS export  for "
                 "volume %s => %d\n",
                 longName.c_str(), status);
    else
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::deleteNFSExportPermission: Failed to delete NFS export  for volume "
                 "%s => %d\n",
                 longName.c_str(), status);
    return status;
}
