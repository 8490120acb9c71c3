// The engine's provisioning against storage-sim and assistant doubles: new LUNs created,
// mapped and taken back after a failure, the clean-up and its texts, LUN removal (the failed
// destroy that stays the result, the never-discovered LUN's igroup clean-up), commands on the
// other cluster nodes, product-made volume clones, restored LUNs and the dataset lock, and the
// space-reservation choice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/daemon/Job.h"
#include "tests/sbl/filespec/engine_test_util.h"

namespace {

using enginetest::EngineOp;
using enginetest::hasMessage;
using enginetest::IscsiHba;
using enginetest::kAddress;
using enginetest::kOtherHost;
using storagetest::started;

// The one storage stack the fixture allows: ufs on svm, without multipathing, over iscsi. Its
// parts have to agree with the doubles: Mp registers under the flavour "solarisnull" given here,
// and generatedIgroup builds its name from an "_iscsi" suffix.
const char* const kStack =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
    "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"iscsi\"/></transports><stacks>"
    "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" transport=\"iscsi\"/>"
    "</stacks></storagestack>";

// The buffer starts zeroed and gethostname is given one byte less than its size, so a name that
// fills the 1023 bytes still ends in a null.
std::string hostName() {
    char host[1024] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// The name the product gives this host's first iSCSI igroup.
std::string generatedIgroup() {
    // Cases call this before a command, after it and while tidying up, so they rely on getting the
    // same name whether or not the igroup exists by then. A generator error is recorded as a test
    // failure, but the name is still returned.
    TypedNameGenerator generator("Igroup", hostName() + "_iscsi", -1);
    std::string name;
    EXPECT_EQ(generator.generateName(name), 0);
    return name;
}

// Puts the storage system in front of a path, as the operations and their messages want it. The
// simulator's own calls, such as lun_destroy, take the bare path, so every case handles both forms
// of one LUN.
std::string full(const std::string& path) {
    return std::string(enginetest::kSystem) + ":" + path;
}

// A host that sees no devices: a rescan succeeds and the device list comes back empty. LUNs mapped
// to this host therefore stay undiscovered, which the removal cases build on.
class Mp : public MpAssistantDouble {
  public:
    Mp() : MpAssistantDouble("solarisnull") {}
    int rescan(std::string&) override { return 0; }
    int getAllDevices(StringList& devices, std::string&) override {
        devices.clear();
        return 0;
    }
};

// The host's OS: no capabilities, and one network address (its NFS export entries).
class ProvisionOs : public enginetest::HostOs {
  public:
    ProvisionOs() : enginetest::HostOs("solaris") {}
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses = {"127.0.0.1"};
        interfaces = {"lo0"};
        return 0;
    }
};

// A command with a job whose output the case reads, and soft pointers it owns.
struct Command {
    explicit Command(int type) : op(type) { op.setJob(job.job); }
    // Runs before the members are destroyed, so the soft pointers are freed while the operation
    // still exists. Lists returned by luns() must not be used after this.
    ~Command() { SoftPointer::clearList(owned); }
    std::string output() { return job.output(); }
    // Makes fresh soft pointers on each call and records them in owned as well. The returned list
    // only borrows them: a test that also cleared it would free them twice.
    std::list<SoftPointer*> luns(const std::vector<std::string>& paths) {
        std::list<SoftPointer*> list;
        for (const std::string& p : paths) {
            SoftPointer* sp = new SoftPointer("Viziz", full(p), enginetest::kSystem);
            owned.push_back(sp);
            list.push_back(sp);
        }
        return list;
    }
    // The order of these members matters. The job is built before the operation that is tied to it
    // in the constructor, and it is destroyed after that operation.
    optest::TestJob job{"root"};
    EngineOp op;
    std::list<SoftPointer*> owned;
};

class Provision : public enginetest::EngineWorld {
  protected:
    void SetUp() override {
        EngineWorld::SetUp();
        // A skip or a fatal failure in the base set-up only returns from that function. Without
        // this check the lines below would go on to use doubles that may not have been made.
        if (IsSkipped() || HasFatalFailure()) return;
        description = std::make_unique<assttest::Description>(kStack);
        assttest::everythingAvailable();
        // Empties the registry of OS assistants before adding ProvisionOs, so that this double,
        // with its one network address, is the one the engine finds.
        assttest::emptyRegistry<OsAssistant>();
        doubles->reg<OsAssistant, ProvisionOs>();
        doubles->reg<MpAssistant, Mp>();
        // The clean-up switch is a global of the process and one case turns it off, so its value
        // is kept here for TearDown to put back.
        savedCleanup = g_cleanupOnFailure;
    }
    void TearDown() override {
        // TearDown runs even when SetUp returned early. In that case savedCleanup still has its
        // initial 1, and that is what gets written here.
        g_cleanupOnFailure = savedCleanup;
        description.reset();
        EngineWorld::TearDown();
    }
    // Asks the storage system directly instead of trusting what a command reported. A failed query
    // and an empty answer both count as "no such LUN". The info list is freed inside the callback,
    // whether the query succeeded or not.
    bool lunExists(const std::string& path) {
        bool found = false;
        onSystem([&](FilerQuillon* q) {
            std::list<QuillonLunInfo*> infos;
            found = q->lun_list_info(path, true, infos) == 0 && !infos.empty();
            FilerQuillon::freeLunInfoList(infos);
        });
        return found;
    }
    // A fault on the nth call of the kind (times 1).
    void faultOnNth(const std::string& call, int nth) {
        // The count starts at 1: with "lun-create-by-size" and nth 3, two LUNs are created and the
        // third creation fails. The simulator must answer with some text for the fault to count as
        // set. This ASSERT leaves only the helper, so the calling case carries on after a failure
        // here.
        ASSERT_FALSE(started()
                         .world
                         .sim(kAddress, "<sim-fault-add><call>" + call +
                                            "</call><action>fail</action><errno>9006</errno>"
                                            "<nth>" +
                                            std::to_string(nth) + "</nth></sim-fault-add>")
                         .empty());
    }
    std::unique_ptr<assttest::Description> description;
    int savedCleanup = 1;
};

// ----- creation, mapping and the clean-up after a failure -------------------------------------

// Whatever step fails, the progress pieces say so and the LUNs made are gone again (unless the
// clean-up is switched off); an igroup made just before a failed first map stays.
TEST_F(Provision, CreateMapAndDiscoverTakesBackWhatItMade) {
    const std::vector<std::string> paths = {"/vol/vol1/pa", "/vol/vol1/pb", "/vol/vol1/pc"};
    const std::string a = full(paths[0]), b = full(paths[1]), c = full(paths[2]);
    // Expected output is put together from pieces. This one covers the first two LUNs; the next
    // adds the third LUN's line and the failed mapping heading. Mapping has a single line for all
    // LUNs, so a failure at the first map and one at the second print the same text.
    const std::string made = "\tLUN " + a + " ... created\n\tLUN " + b + " ... created\n";
    const std::string mapping =
        "\tLUN " + c + " ... created\n\n\tmapping new lun(s) ... *failed*\n";
    struct Case {
        const char* what;
        // Null means that no fault is injected; the failure then comes from the igroup that was
        // named.
        const char* call;
        int nth;
        bool namedForeignIgroup;
        bool cleanup;
        // The value -1 stands for "any nonzero status" and is not compared literally; other values
        // must match exactly.
        int status;
        std::string output;
        bool igroupLeft;
        int lunsLeft;
    };
    // Two contrasts matter here. When the very first creation fails, nothing was made, so not even
    // the "Cleaning up" heading appears. A failed first map and a failed second map print the same
    // and both remove the three LUNs, but the generated igroup stays only after the first. With
    // the clean-up off, all three LUNs and the igroup remain.
    const Case cases[] = {
        {"creation fails on the third LUN", "lun-create-by-size", 3, false, true, -1,
         made + "\tLUN " + c + " ... *creation failed*\n\n\tCleaning up ...\n\t - LUN " + a +
             " ... deleted\n\t - LUN " + b + " ... deleted\n",
         false, 0},
        {"creation fails on the first LUN", "lun-create-by-size", 1, false, true, -1,
         "\tLUN " + a + " ... *creation failed*\n", false, 0},
        {"mapping fails on the second LUN", "lun-map", 2, false, true, -1,
         made + mapping + "\n\tCleaning up ...\n\t - LUN " + a + " ... deleted\n\t - LUN " + b +
             " ... deleted\n\t - LUN " + c + " ... deleted\n",
         false, 0},
        {"mapping fails on the first LUN", "lun-map", 1, false, true, -1,
         made + mapping + "\n\tCleaning up ...\n\t - LUN " + a + " ... deleted\n\t - LUN " + b +
             " ... deleted\n\t - LUN " + c + " ... deleted\n",
         true, 0},
        {"a named igroup without this host's ports", nullptr, 0, true, true,
         CRBL_ERROR_FOREIGN_IGROUP,
         made + mapping + "\n\tCleaning up ...\n\t - LUN " + a + " ... deleted\n\t - LUN " + b +
             " ... deleted\n\t - LUN " + c + " ... deleted\n",
         false, 0},
        {"clean-up switched off", "lun-map", 2, false, false, -1, made + mapping, true, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        started().world.clearFaults(kAddress);
        g_cleanupOnFailure = k.cleanup ? 1 : 0;
        // LUNs and igroup are noted before the command runs, so they are on record even if the
        // command or a check goes wrong halfway.
        for (const std::string& p : paths) madeLuns.push_back(p);
        madeIgroups.push_back(generatedIgroup());
        // Holds only the other host's port. Naming it in the command is what leads to the
        // foreign-igroup status and report 2049.
        if (k.namedForeignIgroup) makeIgroup("other_ig", {kOtherHost});
        if (k.call != nullptr) faultOnNth(k.call, k.nth);
        {
            Command cmd(STORAGE_CREATE);
            if (k.namedForeignIgroup) cmd.op.m_igroupNameList = {"other_ig"};
            bool keep = false;
            // The reservation choice has to be settled before LUNs are created, because until then
            // the operation has none stored. With a default of true, the setting ignored and keep
            // false, it resolves to "reserve", as in the storage resize case of the
            // SpaceReservation test.
            cmd.op.resolveSpaceReservation(true, false, keep);
            std::list<SoftPointer*> created;
            // The size 8u << 20 is 8388608. The names are given in the order a, b, c, which is the
            // order of the progress lines and what makes the nth fault hit a known LUN.
            int status = cmd.op.createMapAndDiscoverLuns(true, {a, b, c}, 8u << 20, created);
            if (k.status == -1)
                EXPECT_NE(status, 0);
            else
                EXPECT_EQ(status, k.status);
            EXPECT_EQ(cmd.output(), k.output);
            if (k.namedForeignIgroup) {
                EXPECT_TRUE(hasMessage(cmd.op.errorReports, 2049));
            }
            SoftPointer::clearList(created);
        }
        // Comes after the block that ends the command and before the state is read back. The other
        // engine tests keep this order too: finish the command, empty the data bank, then look at
        // the storage system.
        SblDataBank::removeAll();
        int left = 0;
        for (const std::string& p : paths) left += lunExists(p) ? 1 : 0;
        EXPECT_EQ(left, k.lunsLeft);
        EXPECT_EQ(igroupExists(generatedIgroup()), k.igroupLeft);
        // What a case left is removed before the next one.
        started().world.clearFaults(kAddress);
        // Results are ignored because in most cases the objects are already gone. LUNs go before
        // the igroup, since the case without clean-up leaves the first LUN mapped to it.
        onSystem([&](FilerQuillon* q) {
            for (const std::string& p : paths) q->lun_destroy(p, true);
            q->igroup_destroy(generatedIgroup().c_str());
        });
    }
}

// The texts that tell the user what to remove by hand when the LUN step fails: the verb, "LUN"
// or "LUNs" by the LUNs that still existed, and only those. A connect's clean-up passes over the
// LUNs that no igroup of this host maps: it has nothing to unmap there, and asks nothing.
TEST_F(Provision, CleanupFailureTexts) {
    struct Case {
        const char* what;
        // Selects the kind of command: true runs a connect, whose clean-up only unmaps; false runs
        // a create, whose clean-up deletes.
        bool unmapOnly;
        std::vector<std::string> existing;
        std::vector<std::string> missing;
        bool foreignMapped;
        std::string text;
    };
    const std::string a = full("/vol/vol1/ca");
    // The same foreign mapping gives opposite results. A create wanted its LUN deleted and could
    // not do it, so it fails and names the LUN. A connect has no mapping of its own to undo, so it
    // prints just the heading and returns 0, even when one LUN on its list no longer exists.
    const Case cases[] = {
        {"a create's LUN mapped only to another host",
         false,
         {"/vol/vol1/ca"},
         {},
         true,
         "\n\tCleaning up ...\n\tCleanup has failed.\n\tPlease delete LUN\n\t\t" + a + "\n"},
        {"a connect's three LUNs not mapped to this host",
         true,
         {"/vol/vol1/ca", "/vol/vol1/cb", "/vol/vol1/cc"},
         {},
         false,
         "\n\tCleaning up ...\n"},
        {"a connect's LUN mapped only to another host, and one gone already",
         true,
         {"/vol/vol1/ca"},
         {"/vol/vol1/cb"},
         true,
         "\n\tCleaning up ...\n"},
    };
    makeIgroup("other_ig", {kOtherHost});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const std::string& p : k.existing) {
            makeLun(p);
            if (k.foreignMapped) map(p, "other_ig");
        }
        // The missing LUNs are handed to the clean-up along with the existing ones but are not
        // created, so they look like LUNs that vanished before it ran.
        std::vector<std::string> all = k.existing;
        all.insert(all.end(), k.missing.begin(), k.missing.end());
        {
            Command cmd(k.unmapOnly ? STORAGE_CONNECT : STORAGE_CREATE);
            // The empty first argument means there are no file specs, which leaves only the LUN
            // step to produce output.
            int status = cmd.op.cleanupFileSpecsAndVdisks({}, cmd.luns(all), k.unmapOnly);
            EXPECT_EQ(status, k.unmapOnly ? 0 : CRBL_LAYERED_CODE(2, 6, CRBL_ERROR_INTERNAL_ERROR));
            EXPECT_EQ(cmd.output(), k.text);
            EXPECT_EQ(hasMessage(cmd.op.errorReports, 1487), !k.unmapOnly);
        }
        SblDataBank::removeAll();
        // No case may lose a LUN: a connect does not delete, and the create's LUN belongs to
        // another host's mapping.
        for (const std::string& p : k.existing) EXPECT_TRUE(lunExists(p)) << p;
        // Every case uses /vol/vol1/ca, so it must be gone before the next one makes it again.
        onSystem([&](FilerQuillon* q) {
            for (const std::string& p : k.existing) q->lun_destroy(p, true);
        });
    }
}

// ----- LUN removal ----------------------------------------------------------------------------

TEST_F(Provision, RemoveLuns) {
    const std::string a = full("/vol/vol1/ra"), b = full("/vol/vol1/rb");
    // What a removal that failed prints about one LUN it leaves.
    auto left = [](const std::string& what, const std::string& state, const std::string& finish) {
        // Builds the closing advice: which LUN to delete, its mapping state, and the command line
        // that finishes the job.
        return "\tThe removal has failed.\n\tPlease delete " + what + "\n\t\t" + state +
               "\n\twith\n\t\t" + finish + "\n";
    };
    struct Case {
        const char* what;
        bool mapToHost;  // through the host's generated igroup, never discovered
        bool disconnect;
        bool hostOnly;
        const char* fault;  // fails its first call, or the second with a "#2" suffix
        bool nonZero;
        std::string output;
        // Looks at the second LUN, rb, only. In the failed-destroy case ra is the one left behind
        // while rb is deleted, hence false there; in the failed-unmap case ra is deleted and rb
        // stays, hence true.
        bool lunsLeft;
        bool igroupLeft;
    };
    const std::string ig = generatedIgroup();
    // The two faults behave differently. A failed destroy does not stop the walk: ra fails, rb is
    // still deleted, and the error is kept as the result. A failed unmap ends the walk at that
    // LUN. Because rb stays mapped in that case, the igroup stays as well.
    const Case cases[] = {
        {"unmapped LUNs are destroyed directly", false, false, false, nullptr, false,
         "\t - LUN " + a + " ... deleted\n\t - LUN " + b + " ... deleted\n", false, false},
        {"a failed destroy prints failed and stays the result; the LUN left is named", false, false,
         false, "lun-destroy", true,
         "\t - LUN " + a + " ... failed\n\t - LUN " + b + " ... deleted\n" +
             left("LUN", a + " (unmapped)", "storage delete -lun " + a),
         false, false},
        {"a mapped LUN never discovered: unmapped, igroup and LUN destroyed", true, false, false,
         nullptr, false, "\t - LUN " + a + " ... deleted\n\t - LUN " + b + " ... deleted\n", false,
         false},
        {"a failed unmap at the second LUN stops there, the first removed, the second named", true,
         false, false, "lun-unmap#2", true,
         "\t - LUN " + a + " ... deleted\n" +
             left("LUN", b + " (mapped to igroup " + ig + ")", "storage delete -lun " + b),
         true, true},
        {"disconnect keeps the LUNs and drops the product's igroup", true, true, false, nullptr,
         false, "\t - LUN " + a + " ... disconnected\n\t - LUN " + b + " ... disconnected\n", true,
         false},
        {"host only touches no igroup and opens no line", true, false, true, nullptr, false,
         "deleted\ndeleted\n", true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        started().world.clearFaults(kAddress);
        for (const char* p : {"/vol/vol1/ra", "/vol/vol1/rb"}) makeLun(p);
        madeIgroups.push_back(ig);
        // The igroup carries the very name the product would generate and holds this host's port,
        // so a removal treats it as the product's own and may destroy it once its LUNs are
        // unmapped.
        if (k.mapToHost) {
            makeIgroup(ig, {IscsiHba::kPort});
            map("/vol/vol1/ra", ig);
            map("/vol/vol1/rb", ig);
        }
        if (k.fault != nullptr) {
            const std::string fault = k.fault;
            // Splits the fault text: "lun-unmap#2" becomes the call "lun-unmap" with nth 2.
            // Without a "#", find returns npos, so substr keeps the whole text and nth is 1.
            const size_t hash = fault.find('#');
            faultOnNth(fault.substr(0, hash),
                       hash == std::string::npos ? 1 : std::stoi(fault.substr(hash + 1)));
        }
        {
            // Every case runs as STORAGE_DELETE, so the difference between deleting, disconnecting
            // and host-only comes from the arguments of removeLuns alone.
            Command cmd(STORAGE_DELETE);
            const std::list<SoftPointer*> luns = cmd.luns({"/vol/vol1/ra", "/vol/vol1/rb"});
            int status = cmd.op.removeLuns(luns, k.disconnect, k.hostOnly, false, false);
            EXPECT_EQ(status != 0, k.nonZero) << status << optest::messages(cmd.op.errorReports);
            EXPECT_EQ(cmd.output(), k.output);
        }
        SblDataBank::removeAll();
        started().world.clearFaults(kAddress);
        EXPECT_EQ(lunExists("/vol/vol1/rb"), k.lunsLeft);
        EXPECT_EQ(igroupExists(ig), k.igroupLeft);
        // A disconnect must leave the LUN in place but without any mapping; lunExists alone would
        // not show the second half.
        if (k.disconnect) {
            EXPECT_TRUE(mappedTo("/vol/vol1/ra").empty());
        }
        onSystem([&](FilerQuillon* q) {
            for (const char* p : {"/vol/vol1/ra", "/vol/vol1/rb"}) q->lun_destroy(p, true);
            q->igroup_destroy(ig.c_str());
        });
    }
}

// A disconnect names only LUNs this host maps: one that no igroup of the host maps stops the
// walk with report 1487 before anything changes.
TEST_F(Provision, DisconnectOfALunNotMappedHereStops) {
    makeLun("/vol/vol1/na");
    makeIgroup("other_ig", {kOtherHost});
    map("/vol/vol1/na", "other_ig");
    {
        Command cmd(STORAGE_CONNECT);
        EXPECT_EQ(cmd.op.removeLuns(cmd.luns({"/vol/vol1/na"}), true, false, false, false),
                  CRBL_LAYERED_CODE(2, 6, CRBL_ERROR_INTERNAL_ERROR));
        // The refusal has to come before the first progress line, so the output stays empty. The
        // check after the block then shows the other host's mapping untouched.
        EXPECT_TRUE(hasMessage(cmd.op.errorReports, 1487));
        EXPECT_EQ(cmd.output(), "");
    }
    SblDataBank::removeAll();
    EXPECT_EQ(mappedTo("/vol/vol1/na"), std::list<std::string>{"other_ig"});
}

// ----- restored LUNs and the dataset lock --------------------------------------------------

TEST_F(Provision, UnmapRestoredLunsKeepsForeignMappingsWhenAsked) {
    makeLun("/vol/vol1/ua");
    makeIgroup("local_ig", {IscsiHba::kPort});
    makeIgroup("foreign_ig", {kOtherHost});
    // Contains this host's port next to a foreign one. With preserve set it is unmapped like the
    // local igroup, so only an igroup without any port of this host counts as foreign.
    makeIgroup("mixed_ig", {IscsiHba::kPort, kOtherHost});
    for (bool preserve : {true, false}) {
        SCOPED_TRACE(preserve ? "preserve" : "all");
        // Each round starts from all three mappings. The foreign one survives the first round and
        // is removed at the end of the loop, so that it can be mapped again here.
        for (const char* ig : {"local_ig", "foreign_ig", "mixed_ig"}) map("/vol/vol1/ua", ig);
        {
            Command cmd(SNAP_RESTORE);
            EXPECT_EQ(cmd.op.unmapNewlyRestoredLuns({full("/vol/vol1/ua")}, preserve), 0);
        }
        SblDataBank::removeAll();
        EXPECT_EQ(mappedTo("/vol/vol1/ua"),
                  preserve ? std::list<std::string>{"foreign_ig"} : std::list<std::string>{});
        onSystem([&](FilerQuillon* q) { q->lun_unmap("/vol/vol1/ua", "foreign_ig"); });
    }
}

TEST_F(Provision, RenameRestoredLuns) {
    // Puts one LUN a level deeper than the other, to show that renaming changes only the last path
    // component and keeps the qtree.
    onSystem([&](FilerQuillon* q) { q->file_create_qtree("qr", "vol1"); });
    const std::vector<std::string> paths = {"/vol/vol1/qr/la", "/vol/vol1/lb"};
    for (const std::string& p : paths) makeLun(p);
    const std::list<std::string> names = {full(paths[0]), full(paths[1])};
    {
        // Fewer names than LUNs: a clear error and nothing renamed.
        Command cmd(SNAP_RESTORE);
        // One name for two LUNs. The counts must be checked before the first rename, since both
        // old paths are expected to exist afterwards and the list to be unchanged.
        std::list<std::string> newNames = {"only"};
        EXPECT_EQ(cmd.op.renameNewlyRestoredLuns(names, newNames), CRBL_ERROR_INVALID_ARGUMENTS);
        EXPECT_EQ(newNames, std::list<std::string>{"only"});
        EXPECT_TRUE(hasMessage(cmd.op.errorReports, 2819));
    }
    SblDataBank::removeAll();
    for (const std::string& p : paths) EXPECT_TRUE(lunExists(p)) << p;
    {
        // Given names replace the last component; a qtree stays.
        Command cmd(SNAP_RESTORE);
        // Names pair with LUNs by position, and the list is both input and output: "na" goes in
        // for /vol/vol1/qr/la and comes back as the full new path ending in /vol/vol1/qr/na.
        std::list<std::string> newNames = {"na", "nb"};
        ASSERT_EQ(cmd.op.renameNewlyRestoredLuns(names, newNames), 0);
        EXPECT_EQ(newNames,
                  (std::list<std::string>{full("/vol/vol1/qr/na"), full("/vol/vol1/nb")}));
    }
    SblDataBank::removeAll();
    EXPECT_TRUE(lunExists("/vol/vol1/qr/na"));
    EXPECT_TRUE(lunExists("/vol/vol1/nb"));
    madeLuns.push_back("/vol/vol1/qr/na");
    madeLuns.push_back("/vol/vol1/nb");
    {
        // One random suffix for every LUN of the call.
        Command cmd(SNAP_RESTORE);
        // An empty list asks the engine to make up the names, which it returns in the order of the
        // LUNs.
        std::list<std::string> newNames;
        ASSERT_EQ(cmd.op.renameNewlyRestoredLuns({full("/vol/vol1/qr/na"), full("/vol/vol1/nb")},
                                                 newNames),
                  0);
        ASSERT_EQ(newNames.size(), 2u);
        const std::string first = newNames.front(), second = newNames.back();
        // Takes what follows the last underscore: a path ending in "/qr/na_417" gives "417". If
        // there were no underscore, npos + 1 wraps to 0 and the whole path would be compared,
        // which fails the check below.
        const std::string suffixA = first.substr(first.rfind('_') + 1);
        const std::string suffixB = second.substr(second.rfind('_') + 1);
        EXPECT_EQ(first, full("/vol/vol1/qr/na_" + suffixA));
        EXPECT_EQ(suffixA, suffixB);
        const int n = std::stoi(suffixA);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 10000);
        // The suffix is random, so these paths can be noted for removal only now, after the call.
        madeLuns.push_back("/vol/vol1/qr/na_" + suffixA);
        madeLuns.push_back("/vol/vol1/nb_" + suffixB);
    }
}

TEST_F(Provision, DatasetLockOnAPath) {
    // Read with the command's own storage-system object.
    auto lockFile = [&](Operation& op) {
        std::string content = "<none>";
        SoftPointer sp = filerSp();
        int status = 0;
        // A successful acquire must be matched by the release below. The data buffer is allocated
        // by the read and freed here before that.
        Filer* f = Filer::acquire(&op, status, sp);
        if (f == nullptr) return std::string("<no system>");
        int32_t got = 0;
        char* data = nullptr;
        if (f->getQuillon()->ascii_file_read("/vol/vol1/.dataset_lock", 2048, 0, got, data) == 0)
            content.assign(data != nullptr ? data : "", got > 0 ? static_cast<size_t>(got) : 0);
        free(data);
        Filer::release(f);
        return content;
    };
    // The directory is not created. Only the volume part matters, as the lock file sits at the
    // root of /vol/vol1.
    const std::string path = full("/vol/vol1/some/dir");
    {
        Command cmd(SNAP_RESTORE);
        // The operation's slot takes the lock for itself and waits for it.
        ASSERT_EQ(cmd.op.acquireDatasetLockOnPath(path), 0)
            << optest::messages(cmd.op.errorReports);
        EXPECT_NE(lockFile(cmd.op), "<none>");
        // The flag chooses between the two jobs of this call: false refreshes the lock and leaves
        // the file in place, true releases it and the file disappears.
        EXPECT_EQ(cmd.op.releaseOrRefreshDatasetLockOnPath(path, false), 0);
        EXPECT_NE(lockFile(cmd.op), "<none>");
        EXPECT_EQ(cmd.op.releaseOrRefreshDatasetLockOnPath(path, true), 0);
        EXPECT_EQ(lockFile(cmd.op), "<none>");
    }
    SblDataBank::removeAll();
    {
        Command cmd(SNAP_RESTORE);
        // Starts as true so that the check below proves the failing call itself set it to false.
        bool acquired = true;
        EXPECT_NE(cmd.op.acquireDatasetLockOnPath(&cmd.op, full("/vol/novol/x"), true, acquired),
                  0);
        EXPECT_FALSE(acquired);
        EXPECT_TRUE(hasMessage(cmd.op.errorReports, 2840));
        // Without a colon there is no system or volume to extract, so the report's text ends right
        // after "volume ".
        EXPECT_NE(cmd.op.releaseOrRefreshDatasetLockOnPath(&cmd.op, "no-system-part", true), 0);
        EXPECT_EQ(enginetest::messageText(cmd.op.errorReports, 2841),
                  "Failed to release dataset lock on storage system volume ");
    }
}

// ----- product-made volume clones ----------------------------------------------------------

// With the clone-split setting "off" a clone whose parent snapshot holds the product's table
// of contents is offered and destroyed; a volume that is no clone, and a clone without one, are
// skipped with their lines.
TEST_F(Provision, VolumeClonesOfTheProductOnly) {
    // Deleting directories as asked: no NFS mount of the clone is looked for.
    configure({{"nfs-connect-remove-dirs", "on"}});
    // The order makes the two snapshots differ: "withstoc" is taken while the table of contents
    // exists, then the file is deleted, then "nostoc" is taken. Each clone has one of them as its
    // parent, and that is all the engine has to tell them apart.
    onSystem([&](FilerQuillon* q) {
        ASSERT_EQ(q->ascii_file_write("/vol/vol1/.stoc.xml", "<stoc/>", false), 0);
        ASSERT_EQ(q->snapshot_create("withstoc", "vol1"), 0);
        ASSERT_EQ(q->file_delete("/vol/vol1/.stoc.xml", false), 0);
        ASSERT_EQ(q->snapshot_create("nostoc", "vol1"), 0);
        ASSERT_EQ(q->volume_clone_create("vol1", "withstoc", "kvclone", "", 0), 0);
        ASSERT_EQ(q->volume_clone_create("vol1", "nostoc", "otherclone", "", 0), 0);
    });
    {
        Command cmd(SNAP_DISCONNECT);
        std::list<SoftPointer*> dirs = {
            new SoftPointer("FilerVolume", full("/vol/vol1"), enginetest::kSystem),
            new SoftPointer("FilerVolume", full("/vol/kvclone"), enginetest::kSystem),
            new SoftPointer("FilerVolume", full("/vol/otherclone"), enginetest::kSystem)};
        SoftPointerList twinvols;
        // This step only sorts the volumes: kvclone goes to the list, the other two get a line
        // with the reason. Destroying is left to destroyKVTwinvols.
        EXPECT_EQ(cmd.op.removeFilerDirs(dirs, twinvols), 0);
        ASSERT_EQ(twinvols.size(), 1u);
        EXPECT_EQ(twinvols.front()->getName(), full("/vol/kvclone"));
        EXPECT_EQ(cmd.output(), " skipping filer volume " + full("/vol/vol1") +
                                    "\n\t(not a twinvol)\n skipping filer volume " +
                                    full("/vol/otherclone") +
                                    "\n\t(does not look Kelvane-generated)\n");
        EXPECT_EQ(cmd.op.destroyKVTwinvols(twinvols), 0) << optest::messages(cmd.op.errorReports);
        // The soft pointers are freed only after destroyKVTwinvols is done with its list.
        SoftPointer::clearList(dirs);
        twinvols.clear();
    }
    SblDataBank::removeAll();
    // Both start with the value that fails the checks below. If the volume listing fails, its
    // ASSERT leaves only the callback, and these values still make the test fail.
    bool cloneLeft = true, otherLeft = false;
    onSystem([&](FilerQuillon* q) {
        std::list<QuillonVolumeInfo> volumes;
        QuillonJunctionMap junctions;
        ASSERT_EQ(q->volume_list_info(volumes, junctions), 0);
        cloneLeft = false;
        for (const QuillonVolumeInfo& v : volumes) {
            cloneLeft = cloneLeft || v.name == "kvclone";
            otherLeft = otherLeft || v.name == "otherclone";
        }
        q->free_volume_list_info(volumes, junctions);
        // A volume is taken offline before it is destroyed, and the clones go before the snapshots
        // they are based on. The calls for kvclone matter only when the engine failed to remove
        // it; their results are ignored.
        q->volume_offline("otherclone");
        q->volume_destroy("otherclone");
        q->volume_offline("kvclone");
        q->volume_destroy("kvclone");
        q->snapshot_delete("withstoc", "vol1");
        q->snapshot_delete("nostoc", "vol1");
    });
    EXPECT_FALSE(cloneLeft);
    EXPECT_TRUE(otherLeft);
}

// ----- other cluster nodes -------------------------------------------------------------------

class Nodes : public ClusterAssistantDouble {
  public:
    Nodes() : ClusterAssistantDouble("testcluster") {}
    int executeOnNode(const std::string& command, const std::string& node, bool, const std::string&,
                      int& fd, std::string& output, std::string& error) override {
        // Covers the record and the answers while a call runs. The test reads and sets them
        // without the lock, only before a command starts or after it has returned.
        std::lock_guard<std::mutex> hold(lock);
        fd = -1;
        calls.push_back(node + " " + command);
        const auto it = answers.find(node);
        // A node without a prepared answer still has its call recorded, then succeeds without
        // output.
        if (it == answers.end()) return 0;
        if (it->second.status != 0) error = it->second.output;
        output = it->second.output;
        return it->second.status;
    }
    struct Answer {
        int status;
        std::string output;
    };
    std::map<std::string, Answer> answers;
    std::vector<std::string> calls;
    std::mutex lock;
};

class ClusterNodes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(optest::configure({}));
        nodes = doubles.reg<ClusterAssistant, Nodes>();
    }
    void TearDown() override {
        // The node list is a global of the process; left filled, it would make later commands run
        // on these nodes.
        g_clusterSlaveList.clear();
        config_deinit();
    }
    assttest::Doubles doubles;
    // Borrowed from doubles, which keeps the object; it is used to set answers and read calls.
    Nodes* nodes = nullptr;
};

TEST_F(ClusterNodes, EachNodeRunsTheCommandUntilTheFirstFailure) {
    // Each name is put in single quotes for the node's shell. The quote in "it's" closes the
    // string, adds an escaped quote and opens it again: 'it'\''s'. The blank after the last name
    // is part of the command, so two blanks precede -onenode below.
    const std::string quoted = "'fs1:/vol/vol1/a' 'fs1:/vol/vol1/it'\\''s' ";
    struct Case {
        const char* what;
        int type;
        int deviceType;
        bool connect;
        std::list<std::string> slaves;
        std::map<std::string, Nodes::Answer> answers;
        int status;
        std::vector<std::string> calls;
        std::string output;
    };
    const std::string disconnect = "kelvane storage disconnect -lun " + quoted;
    const std::string connect = "kelvane storage connect -lun " + quoted;
    // The list n2, n1, n2 runs as n1 then n2: sorted, without repeats. Output from a node is cut
    // where a message marker begins, so "kept0001-669 ..." prints "kept". Marker 0001-488 turns
    // the node's status 9 into 0, yet n2 is still not called; without it the 9 is returned.
    const Case cases[] = {
        {"no other node", STORAGE_DELETE, 1, false, {}, {}, 0, {}, ""},
        {"a node named twice runs once; a storage disconnect has no -onenode",
         STORAGE_DELETE,
         1,
         false,
         {"n2", "n1", "n2"},
         {{"n1", {0, "one\n"}}},
         0,
         {"n1 " + disconnect, "n2 " + disconnect},
         " Disconnecting cluster node: n1\none\n Disconnecting cluster node: n2\n"},
        {"a shared snapshot connect runs on one node each",
         SNAP_CONNECT,
         1,
         true,
         {"n1"},
         {{"n1", {0, "kept0001-669 Warning: keep this output"}}},
         0,
         {"n1 " + connect + " -onenode "},
         " Connecting cluster node: n1\nkept"},
        {"a failure with the device marker counts as done but stops",
         STORAGE_DELETE,
         1,
         false,
         {"n1", "n2"},
         {{"n1", {9, "before0001-488 Admin error: no devices"}}},
         0,
         {"n1 " + disconnect},
         " Disconnecting cluster node: n1\nbefore"},
        {"another failure is the result",
         STORAGE_DELETE,
         1,
         false,
         {"n1", "n2"},
         {{"n1", {9, "refused\n"}}},
         9,
         {"n1 " + disconnect},
         " Disconnecting cluster node: n1\nrefused\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        nodes->answers = k.answers;
        nodes->calls.clear();
        g_clusterSlaveList = k.slaves;
        optest::TestJob job("root");
        EngineOp op(k.type);
        op.setJob(job.job);
        op.setDeviceType(k.deviceType);
        std::list<SoftPointer*> luns = {new SoftPointer("Viziz", "fs1:/vol/vol1/a", "fs1"),
                                        new SoftPointer("Viziz", "fs1:/vol/vol1/it's", "fs1")};
        // Compares only the innermost part of the returned code, which is where a node's own
        // status such as 9 ends up.
        EXPECT_EQ(CRBL_SUBERROR(op.connectDisconnectLunsToSlaveNodes(luns, k.connect)), k.status);
        EXPECT_EQ(nodes->calls, k.calls);
        EXPECT_EQ(job.output(), k.output);
        SoftPointer::clearList(luns);
    }
}

class SlowNode : public Nodes {
  public:
    int executeOnNode(const std::string&, const std::string&, bool, const std::string&, int& fd,
                      std::string&, std::string&) override {
        fd = -1;
        // Far beyond the operation's time-out, however busy the machine: the time-out ends
        // the process long before this node answers.
        sleep(60);
        return 0;
    }
};

// In the death test's child: ends the process itself only when the time-out did not.
void disconnectFromASlowNode() {
    // The child process has been through the fixture's SetUp, so a Nodes double is registered
    // already and has to go before SlowNode takes its place.
    assttest::emptyRegistry<ClusterAssistant>();
    assttest::Doubles own;
    own.reg<ClusterAssistant, SlowNode>();
    g_clusterSlaveList = {"n1"};
    // One second against the node's sleep of 60. This global and the node list are not put back,
    // because the process ends in this function.
    g_clusterOperationTimeout = 1;
    optest::TestJob job("root");
    EngineOp op(STORAGE_DELETE);
    op.setJob(job.job);
    // The client fetched the final status already: the child ends without waiting for it.
    job.job->m_completionReported = true;
    std::list<SoftPointer*> luns = {new SoftPointer("Viziz", "fs1:/vol/vol1/a", "fs1")};
    op.connectDisconnectLunsToSlaveNodes(luns, false);
    // Reached only if the call returned after all; status 1 differs from the expected time-out
    // code, so the test then fails.
    _exit(1);
}

// A node that times out ends the child daemon with 63 once the client has the job's result.
TEST_F(ClusterNodes, TimeOutEndsTheProcessWith63) {
    // In this style the child starts the test program afresh and runs this test up to the
    // EXPECT_EXIT, instead of continuing from a bare fork that would lack the parent's other
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(disconnectFromASlowNode(), ::testing::ExitedWithCode(CRBL_ERROR_TIMEOUT_EXPIRED),
                "");
}

// ----- the space-reservation choice ---------------------------------------------------------

TEST(SpaceReservation, OptionThenSettingThenDefault) {
    struct Case {
        const char* what;
        bool reserve, noreserve;
        const char* setting;  // null: not in the configuration file
        // useConfig says whether the setting may be consulted at all. keepIn is what the caller
        // passes in the in/out flag: true allows the choice to be left open.
        bool defaultValue, useConfig, keepIn;
        bool result, keepOut;
        int stored;  // 0, 1, or -1 unresolved
    };
    // An option comes first, then the setting if useConfig allows it, then the default. With
    // -noreserve and the setting "on" the result is false and 0 is stored. Only when nothing is
    // given and keepIn is true does the choice stay open: keep remains true and nothing is stored.
    // Once something decides, keep turns false.
    const Case cases[] = {
        {"snapshot connect, nothing given: left open", false, false, nullptr, false, true, true,
         false, true, -1},
        {"-noreserve wins over the setting", false, true, "on", true, true, false, false, false, 0},
        {"-reserve wins over the setting", true, false, "off", false, true, true, true, false, 1},
        {"the setting without an option", false, false, "on", false, true, true, true, false, 1},
        {"storage resize ignores the setting", false, false, "off", true, false, false, true, false,
         1},
        {"the default without option or setting", false, false, nullptr, false, true, false, false,
         false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        credtest::Settings settings;
        // For a null setting the key is left out of the configuration, which is a different case
        // from having it set to "off".
        if (k.setting != nullptr) settings.push_back({"space-reservations-enabled", k.setting});
        ASSERT_TRUE(optest::configure(settings));
        command_info info = {};
        info.reserve = k.reserve;
        info.noreserve = k.noreserve;
        EngineOp op(STORAGE_CREATE);
        op.attach(&info);
        bool keep = k.keepIn;
        EXPECT_EQ(op.resolveSpaceReservation(k.defaultValue, k.useConfig, keep), k.result);
        EXPECT_EQ(keep, k.keepOut);
        bool reserve = false;
        const int status = op.getSpaceReservation(reserve);
        if (k.stored < 0) {
            // An unresolved choice shows up as "not found", so the value of reserve is not looked
            // at here.
            EXPECT_EQ(status, CRBL_ERROR_NOT_FOUND);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(reserve, k.stored == 1);
        }
        // The operation was given the address of a local variable, so it is detached before this
        // round ends and its configuration is dropped.
        op.attach(nullptr);
        config_deinit();
    }
}

}  // namespace
