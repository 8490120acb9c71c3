// Snap connect's copies of a snapshot's LUNs on storage-sim: volume clones by clone method, the
// fallback to LUN clones, and what a failure leaves.
#include <gtest/gtest.h>

#include <string>

#include "tests/sbl/snapcmd/connect_phase_fixture.h"

namespace {

using connectphase::Connect;
using connectphase::ConnectPhaseTest;

bool contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

class ConnectClonesTest : public ConnectPhaseTest {};

// Each method's copy, where it lies, and the table of contents a volume clone gets.
TEST_F(ConnectClonesTest, EachCloneMethodMakesItsCopyAndMapsIt) {
    struct Row {
        const char* method;
        const char* line;  // the creation line
        bool volumeClone;
        const char* cloneType;  // what the clone's table records
    };
    const Row rows[] = {
        {"optimal", "\tcreating restricted volume clone sys1:/vol/", true, "restricted"},
        {"unrestricted", "\tcreating unrestricted volume clone sys1:/vol/", true, "unrestricted"},
        {"lunclone", "\tLUN copy c3l1_copy ... created\n\t\t (original: sys1:/vol/vol1/c3l1)\n",
         false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        Connect c;
        prepare(c, row.method, {{"c3l1", row.volumeClone ? "c3l1" : "c3l1_copy"}});
        ASSERT_FALSE(HasFatalFailure());
        const int status = runPhase(c);
        const std::string out = c.output();
        EXPECT_EQ(status, 0) << c.msgs << "\n" << out;
        EXPECT_EQ(c.numbers(), "");
        EXPECT_TRUE(contains(out, "\n connecting sys1:/vol/vol1/c3l1:\n")) << out;
        EXPECT_TRUE(contains(out, row.line)) << out;
        EXPECT_TRUE(contains(out, "\n\tmapping new lun(s) ... done\n")) << out;
        ASSERT_EQ(madeLuns.size(), 1u);
        EXPECT_TRUE(lunMapped(madeLuns.front())) << madeLuns.front();
        if (row.volumeClone) {
            ASSERT_EQ(madeClones.size(), 1u);
            const std::string clone = madeClones.front();
            EXPECT_TRUE(contains(out, " volume clone " + clone + " ... success \n")) << out;
            EXPECT_EQ(madeLuns.front(), clone + "/c3l1");
            EXPECT_TRUE(fileExists(pathOf(clone) + "/.kvx-clonestoc.xml"));
            EXPECT_FALSE(fileExists(pathOf(clone) + "/.stoc.xml"));
            std::string type;
            onVolume(clone, [&](FilerVolume* v) { EXPECT_EQ(v->getTwinvolType(type), 0); });
            EXPECT_EQ(type, row.cloneType);
        } else {
            EXPECT_TRUE(madeClones.empty());
            EXPECT_EQ(madeLuns.front(), "sys1:/vol/vol1/c3l1_copy");
        }
        // The source stays as it was.
        EXPECT_FALSE(lunMapped("sys1:/vol/vol1/c3l1"));
        removeLeftovers();
    }
}

// A raw LUN given another name is renamed inside its volume clone.
TEST_F(ConnectClonesTest, RawLunWithNewNameIsRenamedInTheClone) {
    Connect c;
    prepare(c, "optimal", {{"c3l1", "c3l1_copy"}});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(runPhase(c), 0) << c.numbers() << c.output();
    ASSERT_EQ(madeClones.size(), 1u);
    ASSERT_EQ(madeLuns.size(), 1u);
    EXPECT_EQ(madeLuns.front(), madeClones.front() + "/c3l1_copy");
    EXPECT_FALSE(fileExists(pathOf(madeClones.front()) + "/c3l1"));
    EXPECT_TRUE(lunMapped(madeLuns.front()));
}

// Two units on one volume share the clone the first one made.
TEST_F(ConnectClonesTest, UnitsOfOneVolumeShareOneClone) {
    Connect c;
    c.info.verbose = 1;
    prepare(c, "optimal", {{"c3l1", "c3l1"}, {"c3l2", "c3l2"}});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(runPhase(c), 0) << c.numbers() << c.output();
    const std::string out = c.output();
    ASSERT_EQ(madeClones.size(), 1u) << out;
    EXPECT_TRUE(contains(out, "\treusing volume clone " + madeClones.front() + " \n")) << out;
    ASSERT_EQ(madeLuns.size(), 2u);
    for (const std::string& lun : madeLuns) EXPECT_TRUE(lunMapped(lun)) << lun;
}

// A volume that cannot be cloned: "optimal" goes on with LUN clones, "unrestricted" fails and
// makes nothing.
TEST_F(ConnectClonesTest, VolumeThatCannotBeClonedFallsBackOrFails) {
    struct Row {
        const char* method;
        bool aggregateFull;  // else the clone creation fails
        bool verbose;
        int status;
        const char* numbers;
        const char* line;
    };
    const Row rows[] = {
        {"optimal", true, false, 0, "", "\tFalling back to lun clone \n"},
        {"optimal", true, true, 0, "", "\tFalling back to lun clone, reason: The free space"},
        {"optimal", false, false, 0, "", " ... failure \n\tFalling back to lun clone \n"},
        {"unrestricted", true, false, 1, "2270 2252", "Cannot clone"},
        {"unrestricted", false, false, -1, "2253", " ... failure \n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + (row.aggregateFull ? " full" : " create fails"));
        Connect c;
        c.info.verbose = row.verbose ? 1 : 0;
        prepare(c, row.method, {{"c3l1", "c3l1_copy"}});
        ASSERT_FALSE(HasFatalFailure());
        if (row.aggregateFull)
            c.st.units.front().cloneSpace = uint64_t(1) << 50;
        else
            fault("sys1", "volume-clone-create", "c3snap");
        const int status = runPhase(c);
        const std::string out = c.output();
        if (row.status >= 0) {
            EXPECT_EQ(status, row.status) << out;
        } else {
            EXPECT_NE(status, 0) << out;
        }
        if (row.status != 0) {
            EXPECT_TRUE(contains(c.numbers(), row.numbers)) << c.numbers();
        } else {
            EXPECT_EQ(c.numbers(), "");
        }
        EXPECT_TRUE(contains(out, row.line) || contains(c.numbers(), "2252")) << out;
        if (row.status == 0) {
            // The unit was done again with a LUN clone in the source volume.
            size_t first = out.find("\n connecting sys1:/vol/vol1/c3l1:\n");
            ASSERT_NE(first, std::string::npos) << out;
            EXPECT_NE(out.find("\n connecting sys1:/vol/vol1/c3l1:\n", first + 1),
                      std::string::npos)
                << out;
            EXPECT_TRUE(contains(out, "\tLUN copy c3l1_copy ... created\n")) << out;
            ASSERT_EQ(madeLuns.size(), 1u);
            EXPECT_EQ(madeLuns.front(), "sys1:/vol/vol1/c3l1_copy");
        } else {
            EXPECT_FALSE(contains(out, "LUN copy")) << out;
            EXPECT_TRUE(madeLuns.empty());
        }
        EXPECT_TRUE(madeClones.empty());
        removeLeftovers();
        toctest::started().world.clearFaults(address("sys1"));
    }
}

// A unit over two volumes whose second clone cannot be made: the first clone goes again, and
// the unit is connected with LUN clones in both volumes; the table names no removed clone.
TEST_F(ConnectClonesTest, FallbackRemovesTheClonesTheUnitMadeBefore) {
    onSys1([](FilerQuillon* q) {
        q->lun_destroy("/vol/vol2/c3l3", true);
        ASSERT_EQ(q->lun_create_by_size("/vol/vol2/c3l3", 8u << 20, false, "solaris"), 0);
    });
    takePlain("sys1:/vol/vol2", kSnapshot);
    Connect c;
    prepare(c, "optimal", {{"c3l1", "c3l1_0"}});
    ASSERT_FALSE(HasFatalFailure());
    SnapConnectUnit& unit = c.st.units.front();
    unit.kind = UNIT_FS;
    SoftPointer filerSp("Filer", "sys1", "sys1");
    SoftPointer* second = nullptr;
    ASSERT_EQ(Viziz::makeCname(&c.op, filerSp, "/vol/vol2/c3l3", second), 0);
    unit.lunSoftPtrs.push_back(second);
    unit.snapLunNames.push_back("c3l3_0");
    fault("sys1", "volume-clone-create", "vol2");
    const int status = runPhase(c);
    madeLuns.push_back("sys1:/vol/vol2/c3l3");  // the source, removed with the rest
    const std::string out = c.output();
    EXPECT_EQ(status, 0) << c.msgs << out;
    const size_t made = out.find(" volume clone sys1:/vol/Kelvane_vol1_");
    ASSERT_NE(made, std::string::npos) << out;
    const std::string clone =
        out.substr(made + 14, out.find(' ', made + 14) - (made + 14));  // "sys1:/vol/..."
    EXPECT_TRUE(contains(out, "\t - cleaning up volume clone ... " + clone + "  done\n")) << out;
    EXPECT_TRUE(contains(out, "\tFalling back to lun clone \n")) << out;
    EXPECT_TRUE(contains(out, "\tLUN copy c3l1_0 ... created\n")) << out;
    EXPECT_TRUE(contains(out, "\tLUN copy c3l3_0 ... created\n")) << out;
    EXPECT_FALSE(volumeExists(clone));
    EXPECT_TRUE(c.st.cloneVolumeNames.empty());
    EXPECT_TRUE(c.st.origVolumeNames.empty());
    EXPECT_TRUE(lunMapped("sys1:/vol/vol1/c3l1_0"));
    EXPECT_TRUE(lunMapped("sys1:/vol/vol2/c3l3_0"));
}

}  // namespace
