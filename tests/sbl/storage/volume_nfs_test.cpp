// A volume's NFS side against the simulated systems: which host interfaces may reach a
// directory (and the texts that say which may not), the export rules with this host's entries
// filtered out, the changes that give the host access to a volume clone in both dialects, and
// directory creation through a temporary NFS mount.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assistant/i86pc/SolarisOsAssistant.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

namespace fs = std::filesystem;
using storagetest::Command;
using storagetest::started;

const char* const kA = "127.0.0.11";
const char* const kB = "127.0.0.12";

// The host: its interfaces, and the host-side steps of a temporary NFS mount, recorded. A
// mount only records (nothing is bound); the directories are made and removed for real in the
// test's own /tmp.
class HostDouble : public SolarisOsAssistant {
  public:
    std::vector<std::string> addresses{kA, kB};
    std::vector<std::string> interfaces{"e1000g0", "e1000g1"};
    int mountFailures = 0;  // the next mounts that fail
    std::vector<std::string> calls;

    int getHostNetworkAddresses(StringList& addrs, StringList& names, std::string&) override {
        addrs.assign(addresses.begin(), addresses.end());
        names.assign(interfaces.begin(), interfaces.end());
        return 0;
    }
    int ping(const std::string&, const std::string&, bool& alive, std::string&) override {
        alive = true;
        return 0;
    }
    int mkdir(const std::string& dir, bool parents, std::string& error) override {
        calls.push_back("mkdir " + dir + (parents ? " -p" : ""));
        std::error_code ec;
        bool made =
            parents ? (fs::create_directories(dir, ec), !ec) : ::mkdir(dir.c_str(), 0755) == 0;
        if (made) return 0;
        error = "mkdir: cannot make " + dir;
        return CRBL_ERROR_FILE_ERROR;
    }
    int rmdir(const std::string& dir, bool, std::string&) override {
        calls.push_back("rmdir " + dir);
        std::error_code ec;
        fs::remove_all(dir, ec);
        return 0;
    }
    int mountFileSystem(const std::string& mp, const std::string& dev, const std::string&,
                        const std::string&, bool, std::string& error) override {
        calls.push_back("mount " + dev + " " + mp);
        if (mountFailures > 0) {
            --mountFailures;
            error = "mount: permission denied";
            return CRBL_ERROR_NOT_MOUNTED_FILESYSTEM;
        }
        return 0;
    }
    int unmountFileSystem(const std::string& mp, const std::string&, bool, std::string&) override {
        calls.push_back("umount " + mp);
        return 0;
    }
};

bool hasMessage(const ErrorReportList& reports, int number) {
    for (const ErrorReport* r : reports)
        if (r->getMessageNumber() == number) return true;
    return false;
}

std::string messageText(const ErrorReportList& reports, int number) {
    for (const ErrorReport* r : reports)
        if (r->getMessageNumber() == number) return r->getMessage();
    return "";
}

// Temporary mount points left in /tmp.
std::vector<std::string> leftMountPoints() {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("/tmp"))
        if (e.path().filename().string().rfind("KVX", 0) == 0) left.push_back(e.path());
    return left;
}

QuillonExportHost host(const std::string& name, bool negate = false, bool all = false) {
    QuillonExportHost h;
    h.name = name;
    h.negate = negate;
    h.allHosts = all;
    return h;
}

std::vector<std::string> names(const std::list<QuillonExportHost>& hosts) {
    std::vector<std::string> out;
    for (const auto& h : hosts) out.push_back(h.allHosts ? "*" : (h.negate ? "-" : "") + h.name);
    return out;
}

class VolumeNfs : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        // Objects registered by earlier tests keep what they read then (host addresses, LUN
        // states); each case starts from the storage systems' own answers.
        SblDataBank::removeAll();
        OsAssistant::assistantList = new std::list<OsAssistant*>;
        OsAssistant::addAssistant(&os);
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
        dropVol1Rules();
        held[0].start("fs1", "127.0.0.2");
        held[1].start("cm1", "127.0.0.5");
    }
    void TearDown() override {
        if (!started().error.empty()) return;
        started().world.clearFaults("127.0.0.2");
        started().world.clearFaults("127.0.0.5");
        // The export rules a case gave either system, at vol1 (fs1 is made without any) or at
        // any other path, go with it, and so do its clones and snapshots.
        for (storagetest::Kept& k : held) k.giveBack();
        SblDataBank::removeAll();
        OsAssistant::removeAssistant(&os);
        delete OsAssistant::assistantList;
        OsAssistant::assistantList = nullptr;
        config_deinit();
    }

    // A classic system's calls delete no export rules: the simulator's own call does.
    static void dropVol1Rules() {
        ASSERT_NE(started().world.sim("127.0.0.2", "<sim-nfs-rules-delete><pathname>/vol/vol1"
                                                   "</pathname></sim-nfs-rules-delete>"),
                  "");
    }

    template <class T>
    T* object(Command& op, const std::string& name) {
        SoftPointer* sp = nullptr;
        std::string text = name;
        int status = T::makeCname(&op, text, sp);
        EXPECT_EQ(status, 0) << optest::messages(op.errorReports);
        if (sp == nullptr) return nullptr;
        T* obj = T::acquire(&op, status, *sp);
        delete sp;
        EXPECT_NE(obj, nullptr) << status << optest::messages(op.errorReports);
        return obj;
    }

    // The adapter of a system, for setting up and reading back storage state.
    struct Quillon {
        Quillon(Command& op, const char* system) {
            SoftPointer sp("Filer", system, system);
            int status = 0;
            filer = Filer::acquire(&op, status, sp);
        }
        ~Quillon() {
            if (filer != nullptr) Filer::release(filer);
        }
        FilerQuillon* operator->() const { return filer->getQuillon(); }
        Filer* filer = nullptr;
    };

    HostDouble os;
    storagetest::Kept held[2];
};

// ---- which interfaces may reach a directory ----

struct PermissionCase {
    const char* name;
    std::vector<std::string> readOnly;   // hosts of the rule's read-only list
    std::vector<std::string> readWrite;  // hosts of its read-write list
    bool readOnlyMount;
    const char* text;  // the 1860 text up to " to directory", or null for no report
};

const PermissionCase kPermissionCases[] = {
    {"OneWithout",
     {},
     {kA},
     false,
     "Host interface 127.0.0.12 can see storage system fs1,\nbut has no NFS permission"},
    {"BothReadOnly",
     {kA, kB},
     {},
     false,
     "Host interfaces 127.0.0.11, 127.0.0.12 can see storage system fs1,\nbut have read-only NFS "
     "permission"},
    {"OneWithoutOneReadOnly",
     {kB},
     {},
     false,
     "Host interfaces 127.0.0.11, 127.0.0.12 can see storage system fs1,\nbut interface "
     "127.0.0.11 has no NFS permission,\nand interface 127.0.0.12 has read-only NFS permission"},
    {"ReadOnlyMountNamesOnlyTheOneWithout",
     {kA},
     {},
     true,
     "Host interface 127.0.0.12 can see storage system fs1,\nbut interface 127.0.0.12 has no NFS "
     "permission"},
    {"ReadOnlyMountAllReadOnly", {kA, kB}, {}, true, nullptr},
    {"AllReadWrite", {}, {kA, kB}, false, nullptr},
};

class NfsPermissionTexts : public VolumeNfs,
                           public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(NfsPermissionTexts, SaysWhichInterfacesLackAccess) {
    const PermissionCase& pc = GetParam();
    const std::string path = "/vol/vol1/kvnfs";
    Command op(SNAP_CONNECT);
    Quillon q(op, "fs1");
    ASSERT_NE(q.filer, nullptr);
    q->nfs_exportfs_delete_rules(path);
    ASSERT_EQ(q->nfs_exportfs_add_rules(path, {"127.0.0.99"}, {}), 0);
    QuillonExportRule rule;
    rule.pathname = path;
    for (const auto& h : pc.readOnly) rule.readOnly.push_back(host(h));
    rule.readWrite.push_back(host("127.0.0.99"));
    std::list<std::string> rw(pc.readWrite.begin(), pc.readWrite.end());
    ASSERT_EQ(q->nfs_exportfs_modify_rules(path, rw, {}, rule), 0);

    FilerDirectory* dir = object<FilerDirectory>(op, "fs1:" + path);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->checkNfsPermissions(pc.readOnlyMount), 0) << optest::messages(op.errorReports);
    if (pc.text == nullptr) {
        EXPECT_FALSE(hasMessage(op.errorReports, 1860)) << optest::messages(op.errorReports);
    } else {
        EXPECT_EQ(messageText(op.errorReports, 1860).substr(0, strlen(pc.text)), pc.text);
        EXPECT_NE(messageText(op.errorReports, 1860).find(" to directory /vol/vol1/kvnfs.\n"),
                  std::string::npos);
    }
    FilerDirectory::release(dir);
    q->nfs_exportfs_delete_rules(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, NfsPermissionTexts, ::testing::ValuesIn(kPermissionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No interface may reach the path: an error naming each interface once (repeats in a row
// collapse), and 17.
TEST_F(VolumeNfs, NoInterfaceWithAccessIsAnError) {
    os.addresses = {kA, "127.0.0.13", kB};
    os.interfaces = {"e1000g0", "e1000g0", "e1000g1"};
    Command op(SNAP_CONNECT);
    FilerDirectory* dir = object<FilerDirectory>(op, "fs1:/vol/vol1/kvnone");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->checkNfsPermissions(false), CRBL_ERROR_NO_PERMISSION);
    const std::string text = messageText(op.errorReports, 1859);
    EXPECT_NE(text.find("interfaces, e1000g0, e1000g1 are not allowed to access the path "
                        "/vol/vol1/kvnone on the storage system fs1."),
              std::string::npos)
        << text;
    FilerDirectory::release(dir);
}

// On a holmrack the junction path is asked, and the volume's export policy answers for it.
TEST_F(VolumeNfs, HolmrackAnswersFromTheVolumesExportPolicy) {
    Command op(SNAP_CONNECT);
    Quillon q(op, "cm1");
    ASSERT_NE(q.filer, nullptr);
    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    ASSERT_EQ(q.filer->volume_list_info(volumes, junctions), 0);
    std::string policy;
    for (const auto& v : volumes)
        if (v.name == "vol1") policy = v.exportPolicy;
    ASSERT_FALSE(policy.empty());
    std::list<QuillonExportPolicyRule> before;
    ASSERT_EQ(q.filer->export_rule_get_iter(before, policy), 0);
    QuillonExportPolicyRule rule;
    rule.policyName = policy;
    rule.clientMatch = kA;
    rule.protocols = {"nfs"};
    rule.roRules = {"sys"};
    rule.rwRules = {"sys"};
    rule.superUserSecurity = {"sys"};
    rule.ruleIndex = 1;
    ASSERT_EQ(q.filer->export_rule_create(rule), 0);

    FilerDirectory* dir = object<FilerDirectory>(op, "cm1:/vol/vol1");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->checkNfsPermissions(false), 0);
    EXPECT_EQ(messageText(op.errorReports, 1860).substr(0, 40),
              std::string("Host interface 127.0.0.12 can see storage system cm1").substr(0, 40));
    FilerDirectory::release(dir);
    EXPECT_EQ(q.filer->export_rule_destroy(policy, 1), 0);
}

// ---- the export rules with this host's entries left out ----

TEST_F(VolumeNfs, ClassicFilterDropsEveryEntryNamingTheHost) {
    Command op(SNAP_RESTORE);
    FilerVolume* vol = object<FilerVolume>(op, "fs1:/vol/vol1");
    ASSERT_NE(vol, nullptr);
    // fs1 resolves to 127.0.0.2, one of the host's addresses here; down1 to another host.
    const std::list<std::string> hostAddresses = {kA, "127.0.0.2", "127.0.0.1"};
    QuillonExportRule rule;
    rule.pathname = rule.actualPathname = "/vol/vol1";
    rule.anon = "5";
    rule.nosuid = true;
    rule.readOnly = {host(kA),           host("fs1"),    host("down1"),
                     host("127.0.0.30"), host(kA, true), host("")};
    rule.readWrite = {host("", false, true), host("down1")};
    rule.root = {host("127.0.0.1"), host("127.0.0.31", true)};
    std::list<QuillonExportRule> result;
    ASSERT_EQ(vol->checkforNfsExportListClassicMode({rule}, {}, result, hostAddresses, false), 0);
    ASSERT_EQ(result.size(), 1u);
    const QuillonExportRule& out = result.front();
    EXPECT_EQ(names(out.readOnly), (std::vector<std::string>{"down1", "127.0.0.30"}));
    EXPECT_EQ(names(out.readWrite), (std::vector<std::string>{"*"}));
    EXPECT_EQ(names(out.root), (std::vector<std::string>{"-127.0.0.31"}));
    // Without a clone parent the rule's own anon and nosuid are not carried over.
    EXPECT_EQ(out.anon, "");
    EXPECT_FALSE(out.nosuid);
    EXPECT_EQ(out.pathname, "/vol/vol1");

    // A clone takes anon and nosuid from its parent's first rule.
    QuillonExportRule parent;
    parent.pathname = "/vol/parent";
    parent.anon = "0";
    parent.nosuid = true;
    result.clear();
    ASSERT_EQ(vol->checkforNfsExportListClassicMode({rule}, {parent}, result, hostAddresses, true),
              0);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.front().anon, "0");
    EXPECT_TRUE(result.front().nosuid);
    FilerVolume::release(vol);
}

TEST_F(VolumeNfs, ClusterFilterLeavesOutTheRulesOfTheHost) {
    Command op(SNAP_RESTORE);
    FilerVolume* vol = object<FilerVolume>(op, "cm1:/vol/vol1");
    ASSERT_NE(vol, nullptr);
    auto policyRule = [](const std::string& client) {
        QuillonExportRule r;
        r.pathname = "/vol1";
        r.readOnly = r.readWrite = r.root = {host(client)};
        return r;
    };
    std::list<QuillonExportRule> result;
    ASSERT_EQ(vol->checkforNfsExportListCMode({policyRule(kA), policyRule("127.0.0.40")}, result,
                                              {kA, "127.0.0.1"}),
              0);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(names(result.front().readOnly), (std::vector<std::string>{"127.0.0.40"}));
    EXPECT_EQ(names(result.front().readWrite), (std::vector<std::string>{"127.0.0.40"}));
    EXPECT_EQ(names(result.front().root), (std::vector<std::string>{"127.0.0.40"}));
    FilerVolume::release(vol);
}

// ---- giving the host access ----

// Classic: the first call appends the host; a rewrite keeps another host's entries and names
// the host once.
TEST_F(VolumeNfs, ClassicAppendThenRewriteKeepsOtherHosts) {
    os.addresses = {kA};
    Command op(SNAP_CONNECT);
    Quillon q(op, "fs1");
    q->nfs_exportfs_delete_rules("/vol/vol1");
    {
        FilerVolume* vol = object<FilerVolume>(op, "fs1:/vol/vol1");
        ASSERT_NE(vol, nullptr);
        EXPECT_EQ(vol->setNFSExportPermissionClassicMode(), 0);
        FilerVolume::release(vol);
    }
    std::list<QuillonExportRule> rules;
    ASSERT_EQ(q->nfs_exportfs_list_rules("/vol/vol1", rules), 0);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(names(rules.front().readWrite), (std::vector<std::string>{kA}));
    EXPECT_EQ(names(rules.front().root), (std::vector<std::string>{kA}));
    FilerQuillon::freeExportRuleList(rules);
    rules.clear();

    ASSERT_EQ(q->nfs_exportfs_add_rules("/vol/vol1", {"127.0.0.40"}, {}), 0);
    {
        FilerVolume* vol = object<FilerVolume>(op, "fs1:/vol/vol1");
        ASSERT_NE(vol, nullptr);
        EXPECT_EQ(vol->setNFSExportPermissionClassicMode(), 0);
        FilerVolume::release(vol);
    }
    ASSERT_EQ(q->nfs_exportfs_list_rules("/vol/vol1", rules), 0);
    ASSERT_EQ(rules.size(), 1u);
    std::vector<std::string> rw = names(rules.front().readWrite);
    EXPECT_EQ(std::count(rw.begin(), rw.end(), kA), 1);
    EXPECT_EQ(std::count(rw.begin(), rw.end(), "127.0.0.40"), 1);
    FilerQuillon::freeExportRuleList(rules);
    rules.clear();
    q->nfs_exportfs_delete_rules("/vol/vol1");
}

// Holmrack volume clones: on the parent's policy the host's addresses join it; with a policy
// of its own the clone gets the parent's rules and one rule per host address after them.
class HolmrackClone : public VolumeNfs {
  protected:
    // The clone and its snapshot go with the fixture's give-back; the parent's policy rules
    // and a clone policy named for a clone never made are not in the system's state dump.
    void TearDown() override {
        if (started().error.empty()) {
            started().world.sim("127.0.0.5",
                                "<sim-export-set><clone-policy></clone-policy></sim-export-set>");
            Command op(STORAGE_SHOW);
            Quillon q(op, "cm1");
            if (q.filer != nullptr && !parentPolicy.empty())
                while (q.filer->export_rule_destroy(parentPolicy, 1) == 0) {
                }
        }
        VolumeNfs::TearDown();
    }
    // Gives the parent rules 1 to 3 and clones vol1, on an own policy when one is named.
    void makeClone(const std::string& ownPolicy) {
        Command op(STORAGE_SHOW);
        Quillon q(op, "cm1");
        ASSERT_NE(q.filer, nullptr);
        std::list<QuillonVolumeInfo> volumes;
        QuillonJunctionMap junctions;
        ASSERT_EQ(q.filer->volume_list_info(volumes, junctions), 0);
        for (const auto& v : volumes)
            if (v.name == "vol1") parentPolicy = v.exportPolicy;
        for (uint32_t i = 1; i <= 3; ++i) {
            QuillonExportPolicyRule rule;
            rule.policyName = parentPolicy;
            rule.clientMatch = "127.0.0." + std::to_string(40 + i);
            rule.protocols = {"nfs"};
            rule.roRules = rule.rwRules = rule.superUserSecurity = {"sys"};
            rule.ruleIndex = i;
            ASSERT_EQ(q.filer->export_rule_create(rule), 0);
        }
        if (!ownPolicy.empty()) {
            ASSERT_NE(
                started().world.sim("127.0.0.5", "<sim-export-set><clone-policy>" + ownPolicy +
                                                     "</clone-policy></sim-export-set>"),
                "");
        }
        ASSERT_EQ(q->snapshot_create("kvclonebase", "vol1"), 0);
        ASSERT_EQ(q->volume_clone_create("vol1", "kvclonebase", kClone, "/kvclone1", 2), 0);
    }
    std::vector<std::string> clients(Command& op, const std::string& policy) {
        Quillon q(op, "cm1");
        std::list<QuillonExportPolicyRule> rules;
        EXPECT_EQ(q.filer->export_rule_get_iter(rules, policy), 0);
        std::vector<std::string> out;
        for (const auto& r : rules)
            if (r.policyName == policy)
                out.push_back(std::to_string(r.ruleIndex) + ":" + r.clientMatch);
        return out;
    }
    static constexpr const char* kClone = "kvclone1";
    std::string parentPolicy;
};

TEST_F(HolmrackClone, OnTheParentsPolicyTheHostJoinsIt) {
    os.addresses = {kA, kB};
    makeClone("");
    Command op(SNAP_CONNECT);
    FilerVolume* clone = object<FilerVolume>(op, std::string("cm1:/vol/") + kClone);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->setNFSExportPermissionCmode(), 0) << optest::messages(op.errorReports);
    // The parent's policy keeps its three rules; the host's addresses reach the clone.
    EXPECT_EQ(clients(op, parentPolicy),
              (std::vector<std::string>{"1:127.0.0.41", "2:127.0.0.42", "3:127.0.0.43"}));
    std::list<QuillonExportRule> rules;
    Quillon q(op, "cm1");
    ASSERT_EQ(q->nfs_exportfs_list_rules("/kvclone1", rules), 0);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(names(rules.front().readWrite), (std::vector<std::string>{kA, kB}));
    FilerQuillon::freeExportRuleList(rules);
    rules.clear();
    // Removing the clone's export takes its junction path's rules away.
    EXPECT_EQ(clone->deleteNFSExportPermission(), 0);
    ASSERT_EQ(q->nfs_exportfs_list_rules("/kvclone1", rules), 0);
    EXPECT_TRUE(rules.empty());
    FilerVolume::release(clone);
}

TEST_F(HolmrackClone, OnItsOwnPolicyTheParentsRulesComeFirst) {
    os.addresses = {kA, kB};
    makeClone("kvclonepolicy");
    Command op(SNAP_CONNECT);
    FilerVolume* clone = object<FilerVolume>(op, std::string("cm1:/vol/") + kClone);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->setNFSExportPermissionCmode(), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(clients(op, "kvclonepolicy"),
              (std::vector<std::string>{"1:127.0.0.41", "2:127.0.0.42", "3:127.0.0.43",
                                        "4:127.0.0.11", "5:127.0.0.12"}));
    FilerVolume::release(clone);
}

// Deleting the export of a clone that has no rule for its path (a connect on the parent's
// policy whose rules were never added, or are gone already) has nothing to do: it passes and
// leaves no report. Any other failure of the deletion is still the answer, with its report.
TEST_F(HolmrackClone, DeletingAnExportWithoutRuleIsDone) {
    os.addresses = {kA};
    makeClone("");
    Command op(SNAP_DISCONNECT);
    FilerVolume* clone = object<FilerVolume>(op, std::string("cm1:/vol/") + kClone);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->deleteNFSExportPermission(), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    ASSERT_NE(started().world.fault("127.0.0.5", "nfs-exportfs-delete-rules", "fail", 13001,
                                    "rules locked", 1),
              "");
    EXPECT_NE(clone->deleteNFSExportPermission(), 0);
    EXPECT_NE(optest::messages(op.errorReports).find("rules locked"), std::string::npos)
        << optest::messages(op.errorReports);
    FilerVolume::release(clone);
}

// A failing rule creation stops the change; the parent's policy is as it was.
TEST_F(HolmrackClone, FailedRuleCreationLeavesTheParentPolicy) {
    os.addresses = {kA};
    makeClone("kvclonepolicy2");
    ASSERT_NE(
        started().world.fault("127.0.0.5", "export-rule-create", "fail", 13001, "rule rejected", 1),
        "");
    Command op(SNAP_CONNECT);
    FilerVolume* clone = object<FilerVolume>(op, std::string("cm1:/vol/") + kClone);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->setNFSExportPermissionCmode(), 0);
    EXPECT_EQ(clients(op, parentPolicy),
              (std::vector<std::string>{"1:127.0.0.41", "2:127.0.0.42", "3:127.0.0.43"}));
    FilerVolume::release(clone);
}

// Without any host address nothing can be given: nothing changes and the answer is 6.
TEST_F(VolumeNfs, HolmrackChangeWithoutHostAddressChangesNothing) {
    os.addresses.clear();
    os.interfaces.clear();
    Command op(SNAP_CONNECT);
    FilerVolume* vol = object<FilerVolume>(op, "cm1:/vol/vol1");
    ASSERT_NE(vol, nullptr);
    const int before = started().world.calls("127.0.0.5", "nfs-exportfs-append-rules");
    EXPECT_EQ(vol->setNFSExportPermissionCmode(), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(started().world.calls("127.0.0.5", "nfs-exportfs-append-rules"), before);
    FilerVolume::release(vol);
}

// Classic: deleting the export reads the rules and changes nothing.
TEST_F(VolumeNfs, ClassicDeleteChangesNothing) {
    Command op(SNAP_CONNECT);
    Quillon q(op, "fs1");
    q->nfs_exportfs_delete_rules("/vol/vol1");
    ASSERT_EQ(q->nfs_exportfs_add_rules("/vol/vol1", {"127.0.0.40"}, {}), 0);
    FilerVolume* vol = object<FilerVolume>(op, "fs1:/vol/vol1");
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(vol->deleteNFSExportPermission(), 0);
    FilerVolume::release(vol);
    std::list<QuillonExportRule> rules;
    ASSERT_EQ(q->nfs_exportfs_list_rules("/vol/vol1", rules), 0);
    EXPECT_EQ(rules.size(), 1u);
    FilerQuillon::freeExportRuleList(rules);
    rules.clear();
    q->nfs_exportfs_delete_rules("/vol/vol1");
}

// ---- directory creation through a temporary mount ----

struct MountCase {
    const char* name;
    const char* system;
    const char* firstDevice;     // what the first attempt mounts
    const char* fallbackDevice;  // what the fallback mounts (the restore root)
};

const MountCase kMountCases[] = {
    {"Classic", "fs1", "fs1:/vol/vol1", "fs1:/vol/vol1/a"},
    {"Holmrack", "cm1", "cm1:/vol1", "cm1:/vol1/a"},
};

class NfsDirectoryCreation : public VolumeNfs, public ::testing::WithParamInterface<MountCase> {
  protected:
    FilerDirectory* directory(Command& op) {
        FilerDirectory* dir =
            object<FilerDirectory>(op, std::string(GetParam().system) + ":/vol/vol1/a/b");
        if (dir != nullptr) dir->setRestoreRootDir(std::string(GetParam().system) + ":/vol/vol1/a");
        return dir;
    }
    // The calls with the mount points' varying names cut to their prefix.
    std::vector<std::string> shape() const {
        std::vector<std::string> out;
        for (std::string c : os.calls) {
            for (const char* prefix : {"/tmp/KVX1_", "/tmp/KVX_"}) {
                size_t at = c.find(prefix);
                if (at == std::string::npos) continue;
                size_t end = c.find_first_of(" /", at + strlen(prefix));
                c.replace(at, (end == std::string::npos ? c.size() : end) - at,
                          std::string(prefix) + "T");
            }
            out.push_back(c);
        }
        return out;
    }
};

TEST_P(NfsDirectoryCreation, FirstAttemptMountsTheVolume) {
    Command op(SNAP_RESTORE);
    FilerDirectory* dir = directory(op);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->createDirectoryViaNfsOnTheMountPoint("/vol/vol1/a/b", false, 0, 0, 0755), 0)
        << optest::messages(op.errorReports);
    const std::string dev = GetParam().firstDevice;
    // The mount point is made without parents, so that an entry planted under its name fails
    // the attempt.
    EXPECT_EQ(shape(), (std::vector<std::string>{
                           "mkdir /tmp/KVX1_T", "mount " + dev + " /tmp/KVX1_T",
                           "mkdir /tmp/KVX1_T/a/b -p", "umount /tmp/KVX1_T", "rmdir /tmp/KVX1_T"}));
    EXPECT_TRUE(leftMountPoints().empty());
    FilerDirectory::release(dir);
}

TEST_P(NfsDirectoryCreation, FailedFirstMountFallsBackToTheRestoreRoot) {
    os.mountFailures = 1;
    Command op(SNAP_RESTORE);
    FilerDirectory* dir = directory(op);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->createDirectoryViaNfsOnTheMountPoint("/vol/vol1/a/b", false, 0, 0, 0755), 0)
        << optest::messages(op.errorReports);
    std::vector<std::string> calls = shape();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(calls.end() - 5, calls.end()),
        (std::vector<std::string>{
            "mkdir /tmp/KVX_T", std::string("mount ") + GetParam().fallbackDevice + " /tmp/KVX_T",
            "mkdir /tmp/KVX_T/b -p", "umount /tmp/KVX_T", "rmdir /tmp/KVX_T"}));
    // The first attempt's report does not reach the user.
    EXPECT_FALSE(hasMessage(op.errorReports, 1880)) << optest::messages(op.errorReports);
    EXPECT_TRUE(leftMountPoints().empty());
    FilerDirectory::release(dir);
}

TEST_P(NfsDirectoryCreation, BothMountsFailingLeaveNothingInTmp) {
    os.mountFailures = 2;
    Command op(SNAP_RESTORE);
    FilerDirectory* dir = directory(op);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->createDirectoryViaNfsOnTheMountPoint("/vol/vol1/a/b", false, 0, 0, 0755),
              CRBL_ERROR_NOT_MOUNTED_FILESYSTEM);
    EXPECT_TRUE(hasMessage(op.errorReports, 2890)) << optest::messages(op.errorReports);
    EXPECT_FALSE(hasMessage(op.errorReports, 1880));
    EXPECT_TRUE(leftMountPoints().empty());
    FilerDirectory::release(dir);
}

// Setting the owner of an existing directory that neither mount shows (nothing is bound
// here): both attempts fail to set it, the owner counts as not applied, and the answer is 17.
TEST_P(NfsDirectoryCreation, OwnerThatCannotBeSet) {
    Command op(SNAP_RESTORE);
    FilerDirectory* dir = directory(op);
    ASSERT_NE(dir, nullptr);
    dir->setOwnerApplied(true);
    EXPECT_EQ(dir->createDirectoryViaNfsOnTheMountPoint("/vol/vol1/a/b", true, 1234, 1234, 0755),
              CRBL_ERROR_NO_PERMISSION);
    EXPECT_FALSE(dir->isOwnerApplied());
    EXPECT_TRUE(leftMountPoints().empty());
    FilerDirectory::release(dir);
}

// The mount points' names can be foreseen: an entry planted under them fails the attempt
// (1879, then 2889) and is neither mounted on nor removed.
TEST_F(VolumeNfs, PlantedMountPointsAreNotUsed) {
    std::vector<std::string> planted;
    const time_t now = time(nullptr);
    for (const char* prefix : {"/tmp/KVX1_", "/tmp/KVX_"}) {
        for (time_t t = now; t <= now + 3; ++t) {
            char stamp[32];
            struct tm local;
            localtime_r(&t, &local);
            strftime(stamp, sizeof stamp, "%m%d%Y_%H%M%S", &local);
            const std::string name = prefix + std::string(stamp) + "_" + std::to_string(getpid());
            ASSERT_EQ(::mkdir(name.c_str(), 0700), 0) << name;
            std::ofstream(name + "/keep") << "mine";
            planted.push_back(name);
        }
    }
    Command op(SNAP_RESTORE);
    FilerDirectory* dir = object<FilerDirectory>(op, "fs1:/vol/vol1/a/b");
    ASSERT_NE(dir, nullptr);
    dir->setRestoreRootDir("fs1:/vol/vol1/a");
    EXPECT_NE(dir->createDirectoryViaNfsOnTheMountPoint("/vol/vol1/a/b", false, 0, 0, 0755), 0);
    EXPECT_TRUE(hasMessage(op.errorReports, 2889)) << optest::messages(op.errorReports);
    FilerDirectory::release(dir);
    for (const std::string& c : os.calls) EXPECT_EQ(c.rfind("mount ", 0), std::string::npos) << c;
    for (const std::string& name : planted) {
        std::ifstream kept(name + "/keep");
        std::string text;
        kept >> text;
        EXPECT_EQ(text, "mine") << name;
        fs::remove_all(name);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialects, NfsDirectoryCreation, ::testing::ValuesIn(kMountCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
