// The engine's igroup work against storage-sim: categories of igroups and of a LUN's
// mappings, the host's igroup chosen from the igroup file or among generated ones, its
// creation, ALUA and the LUN's mapping (a failed map leaves the new igroup and no mapping),
// named igroups, and the two restore steps about other hosts' mappings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <list>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/TypedNameGenerator.h"
#include "tests/sbl/filespec/engine_test_util.h"

namespace {

using enginetest::EngineOp;
using enginetest::FcpHba;
using enginetest::hasMessage;
using enginetest::IscsiHba;
using enginetest::kOtherHost;
using enginetest::messageText;
using storagetest::started;

// The port the iSCSI double reports; an igroup has to hold it to count as this host's, unless it
// is empty or configured.
const std::string kHostPort = IscsiHba::kPort;

// One byte less than the buffer is offered, so the zeroed last byte ends the string even if the
// name is cut short.
std::string hostName() {
    char host[1024] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// The first n names the product generates for this host's igroups of the transport.
std::list<std::string> generatedNames(const std::string& transport, int n) {
    // Using the product's own generator keeps the expected names right on whatever machine the
    // tests run. Each call to generateName moves on to the next name, so the order of the list
    // matters.
    TypedNameGenerator generator("Igroup", hostName() + "_" + transport, -1);
    std::list<std::string> names;
    for (int i = 0; i < n; ++i) {
        std::string name;
        EXPECT_EQ(generator.generateName(name), 0);
        names.push_back(name);
    }
    return names;
}

// Joins with commas and no trailing one: {"a", "b"} gives "a,b" and an empty list gives "", so one
// comparison covers both names and count.
std::string join(const std::list<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
    return text;
}

class Igroups : public enginetest::EngineWorld {
  protected:
    // An igroup file naming igroup for the storage system.
    void configureIgroupFile(const std::string& igroup) {
        // The line written is the system, a tab and the igroup, such as "fs1", tab, "cat_both2".
        // The unnamed stream closes at the end of its statement, so the file is complete before
        // configure is called.
        const std::string path = started().world.dir + "/igroups";
        std::ofstream(path) << enginetest::kSystem << "\t" << igroup << "\n";
        configure({{"igroup-file", path}});
    }
};

TEST_F(Igroups, CategoriesOfIgroupsAndOfTheLunsMappings) {
    struct Case {
        const char* igroup;
        std::list<std::string> initiators;
        const char* category;
    };
    // No initiators or only the host's give local, none of the host's gives foreign, and some of
    // each gives mixed wherever the host's port stands in the list. The upper-case name counts as
    // foreign.
    const Case cases[] = {
        {"cat_empty", {}, "local"},
        {"cat_ours", {kHostPort}, "local"},
        {"cat_theirs", {kOtherHost}, "foreign"},
        {"cat_both", {kHostPort, kOtherHost}, "mixed"},
        {"cat_both2", {kOtherHost, "iqn.2026-01.com.example:third", kHostPort}, "mixed"},
        {"cat_case", {"IQN.2026-01.COM.EXAMPLE:THISHOST"}, "foreign"},
    };
    // All six igroups are mapped to this one LUN, so a single call later has to sort every kind at
    // once.
    makeLun("/vol/vol1/cat");
    for (const Case& c : cases) {
        makeIgroup(c.igroup, c.initiators);
        map("/vol/vol1/cat", c.igroup);
    }
    {
        EngineOp op(STORAGE_SHOW);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.igroup);
            SoftPointer igroup("Igroup", std::string(enginetest::kSystem) + ":" + c.igroup,
                               enginetest::kSystem);
            // A start value that is no category shows up if the call succeeds without setting it.
            std::string category = "unset";
            EXPECT_EQ(op.getIgroupCategory(igroup, category), 0)
                << optest::messages(op.errorReports);
            EXPECT_EQ(category, c.category);
        }
        std::list<std::string> local, mixed, foreign;
        ASSERT_EQ(op.getMappedIgroupsByCategory(lunSp("/vol/vol1/cat"), local, mixed, foreign), 0)
            << optest::messages(op.errorReports);
        // The order within each category is not part of what is checked.
        local.sort();
        mixed.sort();
        foreign.sort();
        EXPECT_EQ(join(local), "cat_empty,cat_ours");
        EXPECT_EQ(join(mixed), "cat_both,cat_both2");
        EXPECT_EQ(join(foreign), "cat_case,cat_theirs");
    }
    // The bank is emptied so that the second look does not work from objects of the first.
    SblDataBank::removeAll();
    // The mixed igroup the user configured for the storage system is the host's own.
    configureIgroupFile("cat_both2");
    EngineOp op(STORAGE_SHOW);
    std::list<std::string> local, mixed, foreign;
    ASSERT_EQ(op.getMappedIgroupsByCategory(lunSp("/vol/vol1/cat"), local, mixed, foreign), 0);
    local.sort();
    // cat_both2 has moved over from the mixed list, and cat_both, with the same two ports but not
    // configured, has stayed there.
    EXPECT_EQ(join(local), "cat_both2,cat_empty,cat_ours");
    EXPECT_EQ(join(mixed), "cat_both");
}

TEST_F(Igroups, TheHostsIgroupFromTheFileAmongGeneratedOnesOrNew) {
    // The generator's first three names; the storage system lists igroups by name, so the
    // second ("...-1_KvIg") comes before the first ("..._KvIg") and the third before that.
    const std::list<std::string> gen = generatedNames("iscsi", 3);
    // Copies are taken by position, because the table below needs to tell the names apart by the
    // order they were generated in.
    const std::string first = gen.front(), second = *std::next(gen.begin());
    const std::string third = gen.back();
    // These hold because '-' (45) sorts below '_' (95). The expected choice and the warning texts
    // below are built on that listing order, so the case stops here if the naming changes.
    ASSERT_LT(second, first);
    ASSERT_LT(third, first);
    struct Case {
        const char* name;
        const char* configured;             // named in the igroup file, or null
        std::list<std::string> samePorts;   // generated igroups holding the host's port
        std::list<std::string> otherPorts;  // generated igroups holding another port
        std::string chosen;                 // empty: a generated name none of them has
        bool found;
        int warning;  // message number, 0 none
        std::string warningText;
    };
    // In the first row cfg_ig is never made on the storage system, yet it is chosen and reported
    // as found, even with a matching generated igroup present. In the fourth row the first and
    // third names are taken by igroups with other ports, so the second is the first free one, and
    // the warning lists third before first as the system does.
    const Case cases[] = {
        {"configured igroup used as it is", "cfg_ig", {first}, {}, "cfg_ig", true, 0, ""},
        {"one generated with the host's ports", nullptr, {first}, {}, first, true, 0, ""},
        {"two generated with the host's ports: the first listed",
         nullptr,
         {first, second},
         {},
         second,
         true,
         1634,
         "Multiple matching kelvane-generated igroups found for this host:\n\t" + second + "\n\t" +
             first + "\nArbitrarily selecting igroup " + second + ".\n"},
        {"generated with other ports",
         nullptr,
         {},
         {first, third},
         second,
         false,
         1622,
         "The following igroups on the storage system were generated by kelvane for this "
         "host,\nbut do not match the host's port list:\n\t" +
             third + " with ports:\n\t\t" + kOtherHost + "\n\t" + first + " with ports:\n\t\t" +
             kOtherHost + "\nKelvane created a new igroup instead: " + second + "."},
        {"none at all", nullptr, {}, {}, first, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These two loops set the scene on the storage system; makeIgroup also records the names
        // for the clean-up at the end of the round.
        for (const std::string& n : c.samePorts) makeIgroup(n, {kHostPort});
        for (const std::string& n : c.otherPorts) makeIgroup(n, {kOtherHost});
        if (c.configured != nullptr) configureIgroupFile(c.configured);
        {
            EngineOp op(STORAGE_CREATE);
            std::string name;
            // Starts as the opposite of what is expected, so a call that leaves it untouched fails
            // the check.
            bool found = !c.found;
            EXPECT_EQ(op.applyForAnIgroup(filerSp(), {kHostPort}, name, found), 0)
                << optest::messages(op.errorReports);
            EXPECT_EQ(name, c.chosen);
            EXPECT_EQ(found, c.found);
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
            // Rows without a warning allow none at all; the others compare the full text of the
            // one with the given number.
            if (c.warning == 0) {
                EXPECT_TRUE(op.warningReports.empty()) << optest::messages(op.warningReports);
            } else {
                EXPECT_EQ(messageText(op.warningReports, c.warning), c.warningText);
            }
        }
        SblDataBank::removeAll();
        // The generated igroups of one row would change the choice made in the next, so each round
        // removes its own instead of waiting for TearDown.
        for (const std::string& n : madeIgroups) {
            onSystem([&](FilerQuillon* q) { q->igroup_destroy(n.c_str()); });
        }
        // Cleared only after the loop that walks it; TearDown then has nothing left to destroy
        // from this row.
        madeIgroups.clear();
        // Takes the igroup file out of the settings again, or the next rows would go on choosing
        // cfg_ig.
        if (c.configured != nullptr) configure({});
    }
}

TEST_F(Igroups, ANewIgroupIsCreatedWithTheHostsPortsAndTheLunMapped) {
    makeLun("/vol/vol1/new");
    // The first generated name is occupied by an igroup with another host's port, which forces the
    // engine on to a new name.
    makeIgroup(generatedNames("iscsi", 1).front(), {kOtherHost});
    std::string name;
    {
        EngineOp op(STORAGE_CREATE);
        bool found = true;
        // This call only settles on a name; the igroup itself is created by setupIgroup below.
        ASSERT_EQ(op.applyForAnIgroup(filerSp(), {kHostPort}, name, found), 0);
        ASSERT_FALSE(found);
        // The engine creates this igroup, so makeIgroup has not recorded it for removal.
        madeIgroups.push_back(name);
        // Handing over a port list is what allows setupIgroup to create an igroup that does not
        // exist yet.
        const std::list<std::string> ports = {kHostPort};
        EXPECT_EQ(op.setupIgroup(lunSp("/vol/vol1/new"), name, &ports), 0)
            << optest::messages(op.errorReports);
    }
    EXPECT_EQ(join(mappedTo("/vol/vol1/new")), name);
    // Makes the second request look at the storage system afresh.
    SblDataBank::removeAll();
    // The next LUN finds that igroup, with exactly the host's ports.
    EngineOp op(STORAGE_CREATE);
    std::string again;
    bool found = false;
    EXPECT_EQ(op.applyForAnIgroup(filerSp(), {kHostPort}, again, found), 0);
    // The igroup with the first name still holds the wrong port, so getting the same name back
    // shows that the match is made on ports.
    EXPECT_EQ(again, name);
    EXPECT_TRUE(found);
}

TEST_F(Igroups, AFailedMapAfterTheIgroupsCreationLeavesTheIgroupAndNoMapping) {
    makeLun("/vol/vol1/fail");
    // Worked out in advance, as setupIgroup is called here without asking applyForAnIgroup first.
    const std::string name = generatedNames("iscsi", 1).front();
    // Recorded before the engine creates it, so it is removed even if a check below ends the case.
    madeIgroups.push_back(name);
    // The fault covers only the mapping call, so the igroup's creation before it goes through. An
    // empty answer would mean the fault was not set.
    ASSERT_FALSE(
        started()
            .world.fault(enginetest::kAddress, "lun-map", "fail", 9016, "simulated mapping failure")
            .empty());
    {
        EngineOp op(STORAGE_CREATE);
        const std::list<std::string> ports = {kHostPort};
        // Creation comes first and mapping second, and the failure of the second does not undo the
        // first.
        EXPECT_NE(op.setupIgroup(lunSp("/vol/vol1/fail"), name, &ports), 0);
        EXPECT_FALSE(op.errorReports.empty());
    }
    EXPECT_TRUE(igroupExists(name));
    EXPECT_TRUE(mappedTo("/vol/vol1/fail").empty());

    // Without ports the igroup must exist: a missing one maps nothing.
    started().world.clearFaults(enginetest::kAddress);
    // With the fault gone, the failure below can come only from the missing igroup.
    SblDataBank::removeAll();
    {
        EngineOp op(STORAGE_CREATE);
        // A null port list means the igroup is expected to be there, so nothing is created in its
        // place.
        EXPECT_NE(op.setupIgroup(lunSp("/vol/vol1/fail"), "no_such_ig", nullptr), 0);
    }
    EXPECT_FALSE(igroupExists("no_such_ig"));
    EXPECT_TRUE(mappedTo("/vol/vol1/fail").empty());
}

// A multipath assistant whose need of ALUA the case decides.
class AluaMp : public MpAssistantDouble {
  public:
    // The flag is passed in at registration, after the assistant's name.
    AluaMp(const std::string& name, bool needs) : MpAssistantDouble(name), needs(needs) {}
    int getType(std::string& type) override {
        type = "MPXIO";
        return 0;
    }
    // Answers with the case's flag for the ALUA capability and with no for any other.
    int hasCapability(MpAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eMpNeedsAluaSupport && needs;
        return 0;
    }
    bool needs;
};

// Describes a single stack of ufs, svm and mpxio. The transport is put in twice, as a component
// and in the stack that refers to it, and the two have to agree.
std::string stack(const char* transport) {
    return std::string(
               "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
               "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
               "<multipathing><component name=\"mpxio\" flavour=\"mpxio\"/></multipathing>"
               "<transports><component name=\"") +
           transport +
           "\"/></transports><stacks><stack filesystem=\"ufs\" volumemanager=\"svm\" "
           "multipathing=\"mpxio\" transport=\"" +
           transport + "\"/></stacks></storagestack>";
}

TEST_F(Igroups, AluaOfTheHostsIgroupFollowsTheMultipathAssistantAndTheSetting) {
    struct Case {
        const char* name;
        bool fcp;
        bool needsAlua;
        int enableAlua;
        bool before;  // ALUA on the igroup before the LUN is mapped through it
        bool after;
    };
    // Over FCP, ALUA is switched off when the assistant does not need it or the setting is 0, and
    // on when it is needed and the setting is 1; with 2 it stays as it was. Where a change is
    // expected, before is the opposite of after. The iSCSI row has the need and the setting that
    // switch ALUA on over FCP, and still stays off.
    const Case cases[] = {
        {"FCP, no ALUA needed", true, false, 1, true, false},
        {"FCP, ALUA needed, enabled", true, true, 1, false, true},
        {"FCP, ALUA needed, disabled", true, true, 0, true, false},
        {"FCP, ALUA needed, other value: unchanged on", true, true, 2, true, true},
        {"FCP, ALUA needed, other value: unchanged off", true, true, 2, false, false},
        {"iSCSI never touched", false, true, 1, false, false},
    };
    // ALUA can be switched on only on a storage system of a pair in single-image mode.
    ASSERT_FALSE(started()
                     .world
                     .sim(enginetest::kAddress,
                          "<sim-failover-set><enabled>true</enabled><partner>fs1b</partner>"
                          "<state>CONNECTED</state><cfmode>single_image</cfmode>"
                          "</sim-failover-set>")
                     .empty());
    // The setting is a global that later cases share. The ASSERTs inside the loop sit in helpers
    // and lambdas, so none of them leaves the test before the value is put back; one placed
    // directly in the loop would.
    const int savedAlua = g_enableAlua;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the old set first matters: a plain assignment would build and register the new
        // one while the old one was still there.
        doubles.reset();
        doubles = std::make_unique<assttest::Doubles>();
        doubles->reg<OsAssistant, enginetest::HostOs>("solaris");
        if (c.fcp)
            doubles->reg<HbaAssistant, FcpHba>("solarisfcp");
        else
            doubles->reg<HbaAssistant, IscsiHba>("solarisiscsi");
        doubles->reg<MpAssistant, AluaMp>("mpxio", c.needsAlua);
        // Has to stay in scope until the round is over, and its transport has to match the HBA
        // double registered above.
        assttest::Description description(stack(c.fcp ? "fcp" : "iscsi"));
        assttest::everythingAvailable();
        g_enableAlua = c.enableAlua;

        // The number goes up once per row and is used for both names, such as /vol/vol1/alua1 and
        // alua1_ig, so no row sees the ALUA state or mapping of another.
        const std::string lun = "/vol/vol1/alua" + std::to_string(++n);
        const std::string igroup = "alua" + std::to_string(n) + "_ig";
        makeLun(lun);
        // The port, its spelling and the igroup type all follow the transport, so the igroup
        // counts as the host's own in both.
        makeIgroup(igroup, {c.fcp ? FcpHba::kPort : IscsiHba::kPort}, c.fcp ? "fcp" : "iscsi");
        onSystem([&](FilerQuillon* q) {
            ASSERT_EQ(q->igroup_set_alua(igroup.c_str(), "alua", c.before ? "yes" : "no", false),
                      0);
        });
        {
            EngineOp op(STORAGE_CREATE);
            // The igroup already exists, so no ports are given, and a success has to include the
            // mapping checked next.
            EXPECT_EQ(op.setupIgroup(lunSp(lun), igroup, nullptr), 0)
                << optest::messages(op.errorReports);
        }
        EXPECT_EQ(join(mappedTo(lun)), igroup);
        // Starts as the wrong answer, so a query that sets nothing is noticed.
        bool alua = !c.after;
        onSystem([&](FilerQuillon* q) { EXPECT_EQ(q->igroup_is_set_alua(igroup, alua), 0); });
        EXPECT_EQ(alua, c.after);
    }
    g_enableAlua = savedAlua;
}

TEST_F(Igroups, NamedIgroupsMapUntilOneLacksTheHostsPorts) {
    makeLun("/vol/vol1/named");
    // Holds another host's port as well, which does not stop it from being used: having the host's
    // port is enough.
    makeIgroup("named_ours", {kHostPort, kOtherHost});
    makeIgroup("named_theirs", {kOtherHost});
    makeIgroup("named_late", {kHostPort});
    {
        EngineOp op(STORAGE_CREATE);
        // The list is worked through in order: named_ours is mapped, named_theirs is refused and
        // ends the call, and named_late is never reached although it would qualify.
        EXPECT_EQ(op.setupIgroupList(lunSp("/vol/vol1/named"),
                                     {"named_ours", "named_theirs", "named_late"}),
                  CRBL_ERROR_FOREIGN_IGROUP);
    }
    // The igroup mapped before the refused one stays mapped.
    EXPECT_EQ(join(mappedTo("/vol/vol1/named")), "named_ours");
}

TEST_F(Igroups, MissingNamedIgroupsAreListedTogether) {
    makeLun("/vol/vol1/need1");
    makeLun("/vol/vol1/need2");
    makeIgroup("need_there", {kHostPort});
    {
        EngineOp op(STORAGE_CREATE);
        // The two missing names come in one report, in the order given, and need_there is left out
        // of it.
        EXPECT_EQ(op.checkIgroupList(filerSp(), {"need_there", "need_gone1", "need_gone2"}),
                  206006);
        EXPECT_EQ(messageText(op.errorReports, 1369),
                  "The following specified igroups do not exist on storage system fs1:\n"
                  "\tneed_gone1\n\tneed_gone2\n");
    }
    SblDataBank::removeAll();
    EngineOp op(STORAGE_CREATE);
    SoftPointer one = lunSp("/vol/vol1/need1"), two = lunSp("/vol/vol1/need2");
    // Here the names come from the operation's own list rather than from an argument, and the
    // assignment replaces the whole list.
    op.m_igroupNameList = {"need_there"};
    // The call takes addresses of the local SoftPointers, which must stay alive while it runs.
    // Both LUNs are on fs1.
    EXPECT_EQ(op.checkIgroupsNeededExist({&one, &two}), 0) << optest::messages(op.errorReports);
    // One missing name is enough for the same status as above, even with an existing igroup after
    // it.
    op.m_igroupNameList = {"need_gone1", "need_there"};
    EXPECT_EQ(op.checkIgroupsNeededExist({&one, &two}), 206006);
}

TEST_F(Igroups, RestoreOfLunsOtherHostsUseIsRefusedWithoutForce) {
    makeLun("/vol/vol1/rs_foreign");
    makeLun("/vol/vol1/rs_mixed");
    makeLun("/vol/vol1/rs_local");
    makeIgroup("rs_ours", {kHostPort});
    makeIgroup("rs_theirs", {kOtherHost});
    makeIgroup("rs_both", {kHostPort, kOtherHost});
    map("/vol/vol1/rs_foreign", "rs_theirs");
    map("/vol/vol1/rs_mixed", "rs_both");
    map("/vol/vol1/rs_local", "rs_ours");
    SoftPointer foreign = lunSp("/vol/vol1/rs_foreign"), mixed = lunSp("/vol/vol1/rs_mixed");
    // Mapped only to rs_ours, so it must neither cause a refusal nor appear in the report.
    SoftPointer local = lunSp("/vol/vol1/rs_local");
    // A LUN on a storage system nobody can reach: only looking at it fails.
    SoftPointer unreachable("Viziz", "down1:/vol/vol1/x", "down1");
    struct Case {
        const char* name;
        // Points at the SoftPointers declared above, which therefore have to outlive the table.
        std::list<SoftPointer*> luns;
        bool force, noprompt;
        int status;
        std::string report;
    };
    // In the first row the local LUN is passed too but not counted, giving "1 LUN"; the second row
    // has "2 LUNs" and shows that noprompt without force is still refused. In the last row the
    // unreachable LUN stands first, so status 0 is possible only if no LUN is looked at.
    const Case cases[] = {
        {"one foreign",
         {&local, &foreign},
         false,
         false,
         CRBL_ERROR_LUN_MAPPED_FOREIGN,
         "This command is going to restore 1 LUN connected also to other host(s):\n\tfs1:/vol/"
         "vol1/rs_foreign\nPlease use -force option\n"},
        {"foreign and mixed",
         {&foreign, &mixed},
         false,
         true,
         CRBL_ERROR_LUN_MAPPED_FOREIGN,
         "This command is going to restore 2 LUNs connected also to other host(s):\n\tfs1:/vol/"
         "vol1/rs_foreign\n\tfs1:/vol/vol1/rs_mixed\nPlease use -force option\n"},
        {"only this host's", {&local}, false, false, 0, ""},
        {"-force -noprompt looks at nothing", {&unreachable, &foreign}, true, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The braces zero all other fields, so just the two options set below differ from the
        // defaults.
        command_info info = {};
        info.force = c.force;
        info.noprompt = c.noprompt;
        EngineOp op(SNAP_RESTORE);
        op.attach(&info);
        EXPECT_EQ(op.checkforForeignMappedLuns(c.luns), c.status)
            << optest::messages(op.errorReports);
        // For rows that succeed the expected text is empty, meaning that no such report was made.
        EXPECT_EQ(messageText(op.errorReports, 2873), c.report);
        // Detached while info is still in scope, so the operation's clean-up finds no
        // command_info.
        op.attach(nullptr);
    }
}

TEST_F(Igroups, RestoredLunsLoseTheirMappingsForeignOnesKeptWhenAsked) {
    makeIgroup("um_ours", {kHostPort});
    makeIgroup("um_theirs", {kOtherHost});
    makeIgroup("um_both", {kHostPort, kOtherHost});
    struct Case {
        bool preserve;
        const char* left;
    };
    // With preserve set only the purely foreign mapping stays; the mixed igroup is unmapped along
    // with the host's own. Without it nothing stays, and join gives "".
    for (const Case& c : {Case{true, "um_theirs"}, Case{false, ""}}) {
        SCOPED_TRACE(c.preserve);
        // Each round uses its own LUN, um1 and then um0, while the three igroups are shared, so
        // unmapping must leave the igroups themselves in place for the second round.
        const std::string path = std::string("/vol/vol1/um") + (c.preserve ? "1" : "0");
        makeLun(path);
        for (const char* ig : {"um_ours", "um_theirs", "um_both"}) map(path, ig);
        SoftPointer lun = lunSp(path);
        {
            EngineOp op(SNAP_RESTORE);
            EXPECT_EQ(op.removeLunMapInfoForVdisks({&lun}, c.preserve), 0)
                << optest::messages(op.errorReports);
        }
        EXPECT_EQ(join(mappedTo(path)), c.left);
    }
    // A LUN that cannot be acquired is reported by name.
    SoftPointer unreachable("Viziz", "down1:/vol/vol1/x", "down1");
    EngineOp op(SNAP_RESTORE);
    // The failure must show in the status as well as in the report, whose text gives the full name
    // with the system in front.
    EXPECT_NE(op.removeLunMapInfoForVdisks({&unreachable}, true), 0);
    EXPECT_EQ(messageText(op.errorReports, 2839), "Failed to acquire lun down1:/vol/vol1/x\n");
}

}  // namespace
