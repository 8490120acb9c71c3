// Name generation: the candidate sequences of the three generators, length limits, parsing a
// generated name back, clone volume names, and host-volume names built by a volume manager
// that restricts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/TaggedNameGenerator.h"
#include "sbl/core/TypedNameGenerator.h"
#include "tests/sbl/assistant_test_util.h"

namespace {

// Runs the generators through tables of inputs and expected names, then takes generated names
// apart again into base and number. A helper joins the successive candidates of one generator into
// a single string, so a table row can state a whole sequence and the failure that ends it. The
// generators keep a count that moves on after a success, so the order of calls within a test
// decides which names are expected. The last test registers a volume-manager double and selects a
// stack, after which host-volume names come from the double while disk-group names do not.
std::string names(NameGenerator& generator, int count, int* status = nullptr) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // A fresh marker for each call: a generator that failed without clearing its output would
        // give "<1:stale>" where the tables expect "<1:>".
        std::string name = "stale";
        int rc = generator.generateName(name);
        if (status) *status = rc;
        // A failure ends the sequence, with its code and the name left behind in angle brackets
        // after the names collected so far.
        if (rc != 0) return text + "<" + std::to_string(rc) + ":" + name + ">";
        text += name + " ";
    }
    return text;
}

TEST(NameGeneratorTest, CandidateSequences) {
    struct Case {
        const char* what;
        std::unique_ptr<NameGenerator> generator;
        int count;
        // Null stands for the one long expectation that the loop builds itself: 300 times "x"
        // followed by "_KvDg".
        const char* expected;
    };
    // The number and the type suffix are kept whole and the base gives way. With limit 12, "_KvDg"
    // leaves 7 characters, so "abcdefghij" becomes "abcdefg_KvDg"; "-1_KvDg" leaves 5, giving
    // "abcde-1_KvDg". With limit 5 the suffix alone fills the name and the call fails. The plain
    // generator numbers from 0 at once, while the typed and tagged ones leave the number out of
    // their first name.
    Case cases[] = {
        {"plain", std::make_unique<NameGenerator>("data", -1), 3, "data_0 data_1 data_2 "},
        {"typed disk group", std::make_unique<TypedNameGenerator>("DiskGroup", "data", -1), 3,
         "data_KvDg data-1_KvDg data-2_KvDg "},
        {"typed host volume", std::make_unique<TypedNameGenerator>("HostVolume", "hv", -1), 2,
         "hv_KvHv hv-1_KvHv "},
        {"typed LUN", std::make_unique<TypedNameGenerator>("Viziz", "lun", -1), 2,
         "lun_KvLun lun-1_KvLun "},
        {"typed igroup", std::make_unique<TypedNameGenerator>("Igroup", "ig", -1), 2,
         "ig_KvIg ig-1_KvIg "},
        {"typed, unnamed type", std::make_unique<TypedNameGenerator>("FileSystem", "fs", -1), 1,
         "<1:>"},
        {"tagged from a typed name",
         std::make_unique<TaggedNameGenerator>("DiskGroup", "data_KvDg", 7, -1), 2,
         "data_KvDg_7 data-1_KvDg_7 "},
        {"tagged continues a generated name's base",
         std::make_unique<TaggedNameGenerator>("DiskGroup", "data-2_KvDg", 4, -1), 1,
         "data_KvDg_4 "},
        {"tagged from a plain base: no type suffix",
         std::make_unique<TaggedNameGenerator>("DiskGroup", "data", 7, -1), 2, "data_7 data-1_7 "},
        {"tagged file system", std::make_unique<TaggedNameGenerator>("FileSystem", "/mnt/a", 3, -1),
         2, "/mnt/a_3 /mnt/a-1_3 "},
        {"tagged igroup refused", std::make_unique<TaggedNameGenerator>("Igroup", "ig_KvIg", 3, -1),
         1, "<1:>"},
        {"limit cuts the base to fit number and suffix",
         std::make_unique<TypedNameGenerator>("DiskGroup", "abcdefghij", 12), 2,
         "abcdefg_KvDg abcde-1_KvDg "},
        {"no limit never cuts",
         std::make_unique<TypedNameGenerator>("DiskGroup", std::string(300, 'x'), -1), 1, nullptr},
        {"limit leaves no room", std::make_unique<TypedNameGenerator>("DiskGroup", "data", 5), 1,
         "<10:>"},
        {"plain limit with the number", std::make_unique<NameGenerator>("abc", 4), 2, "ab_0 ab_1 "},
        {"empty base", std::make_unique<NameGenerator>("", -1), 1, "<10:>"},
    };
    for (Case& c : cases) {
        std::string got = names(*c.generator, c.count);
        std::string expected = c.expected ? c.expected : std::string(300, 'x') + "_KvDg ";
        EXPECT_EQ(got, expected) << c.what;
    }
}

// A refused candidate does not advance the generator: the next call hands out the same one.
TEST(NameGeneratorTest, FailureDoesNotAdvance) {
    // "_KvDg" takes 5 of the 7 characters and leaves "ab"; the second candidate's "-1_KvDg" takes
    // all 7, and a name without any base is refused.
    TypedNameGenerator generator("DiskGroup", "abcdefghij", 7);  // room for the first only
    std::string name;
    ASSERT_EQ(generator.generateName(name), 0);
    EXPECT_EQ(name, "ab_KvDg");
    EXPECT_EQ(generator.generateName(name), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(generator.generateName(name), CRBL_ERROR_INVALID_NAME);
}

TEST(NameGeneratorTest, ParsingNamesBack) {
    struct Case {
        const char* name;
        const char* type;
        const char* base;
        int index;
    };
    // A name that lacks the suffix of the given type yields an empty base and number 0. Only the
    // last dash followed by digits splits off a number: "a-b-2" gives "a-b" and 2, while "x-" has
    // no digits and stays whole.
    const Case typed[] = {
        {"data-3_KvDg", "DiskGroup", "data", 3},
        {"data_KvDg", "DiskGroup", "data", 0},
        {"data", "DiskGroup", "", 0},
        {"lun-7_KvLun", "Viziz", "lun", 7},
        {"lun-7", "Viziz", "", 0},
        {"data_KvDg", "FileSystem", "", 0},
        {"data_KvDg", "Viziz", "", 0},
        {"_KvDg", "DiskGroup", "", 0},
        {"a-b-2_KvHv", "HostVolume", "a-b", 2},
        {"x-_KvIg", "Igroup", "x-", 0},
    };
    for (const Case& c : typed) {
        // Starting at -1 proves that the parser writes the number even when it rejects the name,
        // since 0 is expected then.
        int index = -1;
        EXPECT_EQ(TypedNameGenerator::parseName(c.name, c.type, index), c.base) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    struct Tagged {
        const char* name;
        const char* type;
        const char* base;
        int index, tag;
    };
    // A tagged name is read from its end: "data-2_KvDg_5" gives tag 5, then the type suffix, then
    // number 2 and base "data". File systems have no type suffix, so "fs1-2_3" splits directly.
    // Without a numeric tag at the end, all three results are empty or 0.
    const Tagged tagged[] = {
        {"data-2_KvDg_5", "DiskGroup", "data", 2, 5}, {"data_KvDg_5", "DiskGroup", "data", 0, 5},
        {"fs1-2_3", "FileSystem", "fs1", 2, 3},       {"/mnt/a_3", "FileSystem", "/mnt/a", 0, 3},
        {"data_KvDg", "DiskGroup", "", 0, 0},         {"data", "DiskGroup", "", 0, 0},
    };
    for (const Tagged& c : tagged) {
        int index = -1, tag = -1;
        EXPECT_EQ(TaggedNameGenerator::parseName(c.name, c.type, index, tag), c.base) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(tag, c.tag) << c.name;
    }
    struct Split {
        const char* name;
        const char* separator;
        const char* base;
        int index;
    };
    // The separator must stand directly before the digits and have a base in front of it, which is
    // why "-12" and "a_7" with "__" are rejected. A number too large for an int is held at
    // 2147483647 instead of wrapping round.
    const Split splits[] = {
        {"data-12", "-", "data", 12},
        {"data12", "-", "", 0},
        {"data-", "-", "", 0},
        {"123", "-", "", 0},
        {"", "-", "", 0},
        {"-12", "-", "", 0},
        {"a__7", "__", "a", 7},
        {"a_7", "__", "", 0},
        {"v-99999999999", "-", "v", 2147483647},
    };
    for (const Split& c : splits) {
        int index = -1;
        EXPECT_EQ(NameGenerator::splitIndex(c.name, c.separator, index), c.base) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

// Every generated name parses back to its base and number, cut or not.
TEST(NameGeneratorTest, GeneratedNamesRoundTrip) {
    for (const char* type : {"HostVolume", "DiskGroup", "Viziz", "Igroup"}) {
        for (int limit : {-1, 15}) {
            // The base holds a dash, an underscore and a digit of its own, so the parser must not
            // mistake any of these for the generated parts.
            TypedNameGenerator generator(type, "vol-data_1x", limit);
            // Twelve rounds reach two-digit numbers, which cost one more character of the base:
            // with limit 15 the eleventh disk group is "vol-dat-10_KvDg", exactly 15 long.
            for (int i = 0; i < 12; ++i) {
                std::string name;
                ASSERT_EQ(generator.generateName(name), 0) << type;
                if (limit > 0) {
                    EXPECT_LE(name.size(), 15u) << name;
                }
                int index = -1;
                std::string base = TypedNameGenerator::parseName(name, type, index);
                EXPECT_FALSE(base.empty()) << name;
                EXPECT_EQ(index, i) << name;
                // Under a limit the parsed base may be a cut one, so it is only compared as a
                // prefix of the name; rfind from position 0 can match at the start alone.
                EXPECT_EQ(name.rfind(base, 0), 0u) << name;
            }
        }
    }
}

TEST(NameGeneratorTest, CloneVolumeNames) {
    NameGenerator plain("vol1", -1);
    std::string name;
    // An empty prefix selects the long form with "Kelvane_" in front and the snapshot in the tail.
    // A given prefix replaces both, as in "/vol/clone_v" below.
    ASSERT_EQ(plain.generateTwinvolName("", "nightly.0", true, name), 0);
    EXPECT_EQ(name, "/vol/Kelvane_vol1_volume_clone_from_nightly0_snapshot");
    ASSERT_EQ(plain.generateTwinvolName("", "nightly.0", true, name), 0);
    // The number in a clone name starts one call late: the first name has none and the second
    // carries 0.
    EXPECT_EQ(name, "/vol/Kelvane_vol1_0_volume_clone_from_nightly0_snapshot");

    // A typed generator's "-" before the number is one of the deleted characters.
    TypedNameGenerator typed("DiskGroup", "v", -1);
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(typed.generateTwinvolName("clone", "s", true, name), 0);
        got.push_back(name);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"/vol/clone_v", "/vol/clone_v0", "/vol/clone_v1"}));

    // Without the flag no number; blanks, quotes and punctuation go, "/" and "_" stay.
    NameGenerator odd("a b{c}\"d'#e", -1);
    ASSERT_EQ(odd.generateTwinvolName("p.q", "snap:1 (x)", false, name), 0);
    EXPECT_EQ(name, "/vol/pq_abcde");
    ASSERT_EQ(odd.generateTwinvolName("", "s/t_u", false, name), 0);
    EXPECT_EQ(name, "/vol/Kelvane_abcde_volume_clone_from_s/t_u_snapshot");

    // The limit counts the default prefix and the given one: here nothing of the base fits.
    NameGenerator tight("base", 12);
    // The 8 characters of "Kelvane_" and the 4 of "abcd" use up the limit of 12, although the
    // default prefix would not appear in the result. With "abc" one character is left, hence "b".
    EXPECT_EQ(tight.generateTwinvolName("abcd", "s", false, name), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(name, "");
    ASSERT_EQ(tight.generateTwinvolName("abc", "s", false, name), 0);
    EXPECT_EQ(name, "/vol/abc_b");
}

// A volume manager that restricts host-volume names builds them itself, from the count; other
// names stay ours and the volume manager is not asked.
class RestrictingVm : public VmAssistantDouble {
  public:
    RestrictingVm() : VmAssistantDouble("solarissvm") {}
    int hasCapability(VmAssistantCapability cap, bool& hasCap, std::string& error) override {
        // Counted before the failure return, so a question that gets no answer is counted as well.
        ++capabilityCalls;
        if (capabilityStatus != 0) {
            error = "no answer";
            return capabilityStatus;
        }
        // Yes is answered for this single capability, and only while the test leaves the
        // restriction switched on.
        hasCap = cap == eVmHasHostVolNameRestriction && restricts;
        return 0;
    }
    int generateHostVolName(int count, std::string& name, std::string& error) override {
        if (nameStatus != 0) {
            error = "out of names";
            return nameStatus;
        }
        // The count shows through in the name: count 0 gives "d10", so a test can read off which
        // count the generator passed.
        name = "d" + std::to_string(count + 10);
        return 0;
    }
    bool restricts = true;
    int capabilityStatus = 0;
    int nameStatus = 0;
    int capabilityCalls = 0;
};

// The flavour "solarissvm" is the type the double is constructed with and the one GetVMType must
// report once this stack is selected.
const char* const kSvmStack =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
    "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"iscsi\"/></transports><stacks><stack filesystem=\"ufs\" "
    "volumemanager=\"svm\" multipathing=\"none\" transport=\"iscsi\"/></stacks></storagestack>";

TEST(NameGeneratorTest, RestrictedHostVolumeNamesComeFromTheVolumeManager) {
    assttest::Description description(kSvmStack);
    assttest::Doubles doubles;
    RestrictingVm* vm = doubles.reg<VmAssistant, RestrictingVm>();

    // Before a stack is selected the host has no volume-manager type: the names are ours.
    TypedNameGenerator early("HostVolume", "hv", -1);
    EXPECT_EQ(names(early, 1), "hv_KvHv ");
    EXPECT_EQ(vm->capabilityCalls, 0);

    // Must come after the checks on the early generator, which rely on no stack being selected
    // yet.
    assttest::everythingAvailable();
    ASSERT_EQ(StorageInterface::Instance().GetVMType(), "solarissvm");
    TypedNameGenerator hostVolumes("HostVolume", "hv", -1);
    EXPECT_EQ(names(hostVolumes, 2), "d10 d11 ");
    TaggedNameGenerator taggedVolumes("HostVolume", "hv_KvHv", 2, -1);
    EXPECT_EQ(names(taggedVolumes, 1), "d10 ");
    // The disk-group names that follow must leave this count as it is, which shows that the volume
    // manager was not consulted for them.
    int asked = vm->capabilityCalls;
    TypedNameGenerator diskGroups("DiskGroup", "dg", -1);
    EXPECT_EQ(names(diskGroups, 2), "dg_KvDg dg-1_KvDg ");
    EXPECT_EQ(vm->capabilityCalls, asked);

    // The volume manager failing to build a name: its code, and the count stays.
    vm->nameStatus = 28;
    int status = 0;
    EXPECT_EQ(names(hostVolumes, 1, &status), "<28:>");
    vm->nameStatus = 0;
    // Two names were handed out before the failure, so the count is still 2 and the next name is
    // "d12", not "d13".
    EXPECT_EQ(names(hostVolumes, 1), "d12 ");

    // A failing question or no restriction: our names.
    vm->capabilityStatus = 1;
    TypedNameGenerator unanswered("HostVolume", "hv", -1);
    EXPECT_EQ(names(unanswered, 1), "hv_KvHv ");
    vm->capabilityStatus = 0;
    vm->restricts = false;
    // The same generator already gave out "hv_KvHv" while the question failed, so its count stands
    // at 1 here.
    EXPECT_EQ(names(unanswered, 1), "hv-1_KvHv ");
}

}  // namespace
