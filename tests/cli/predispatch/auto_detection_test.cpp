// File-spec auto-detection without the daemon: the completion of short LUN names, the
// classification of untyped words into candidate lists, and the entity-name matcher of the
// wizards over hand-built resource lists.
#include "cli/predispatch/auto_detection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/cli/dataclient/service_double.h"

namespace {

TEST(AutoDetection, CompletesShortLunNames) {
    struct {
        const char* base;
        const char* word;
        const char* expected;
    } cases[] = {
        {"filer1:/vol/vol1/", "lun2", "filer1:/vol/vol1/lun2"},
        {"filer1:/vol/vol1/", "qt2/lun3", "filer1:/vol/vol1/qt2/lun3"},
        {"filer1:/vol/vol1/", "/vol/vol2/lun5", "filer1:/vol/vol2/lun5"},
        {"filer1:/vol/vol1/qt1/", "lun2", "filer1:/vol/vol1/lun2"},
        {"filer1:/vol/vol1/qt1/", "qt2/lun3", "filer1:/vol/vol1/qt2/lun3"},
        {"filer1:/vol/vol1/qt1/", "qt1", "filer1:/vol/vol1/qt1/qt1"},
        // A leading '/' that is not "/vol/": the doubled slash is kept, so the name can
        // only name a LUN of that very spelling.
        {"filer1:/vol/vol1/", "/vol1/lun4", "filer1:/vol//vol1/lun4"},
    };
    for (auto& c : cases) {
        std::string result;
        EXPECT_EQ(CompleteLunName(c.base, c.word, result), 301);
        EXPECT_EQ(result, c.expected) << c.base << " + " << c.word;
    }
    EXPECT_TRUE(IsLunLongName("filer1:/vol/vol1/lun1"));
    EXPECT_FALSE(IsLunLongName("filer1:/vol/vol1:snap"));
    EXPECT_FALSE(IsLunLongName("/vol/vol1/lun1"));
}

TEST(AutoDetection, ClassifiesWordsByTheirForm) {
    // Words in the lists they are asked in: L LUN, D disk group, F file system, H host volume.
    std::vector<std::string> args = {
        "kelvane", "snap",   "create", "/mnt/data", "data", "dg1/vol1", "filer1:/vol/vol1/lun1",
        "lun2",    "qt/lun3"};
    LunRun run;
    Candidates c;
    for (int i = 3; i < static_cast<int>(args.size()); ++i)
        ASSERT_EQ(ClassifyWord(args, i, run, c), 301);
    auto lists = [&c](int i) {
        std::string kinds;
        if (c.luns.count(i)) kinds += "L";
        if (c.diskGroups.count(i)) kinds += "D";
        if (c.fileSystems.count(i)) kinds += "F";
        if (c.hostVolumes.count(i)) kinds += "H";
        return kinds;
    };
    EXPECT_EQ(lists(3), "F");
    EXPECT_EQ(lists(4), "DF");
    EXPECT_EQ(lists(5), "FH");
    EXPECT_EQ(lists(6), "L");
    EXPECT_EQ(lists(7), "LDF");
    EXPECT_EQ(lists(8), "LFH");
    EXPECT_EQ(c.luns[7].name, "filer1:/vol/vol1/lun2");
    EXPECT_EQ(c.luns[8].name, "filer1:/vol/vol1/qt/lun3");
    EXPECT_EQ(c.diskGroups[7].name, "lun2");

    // A short name whose run has nothing to complete it from is an internal error.
    std::vector<std::string> bare = {"kelvane", "snap", "show", "-lun", "lun1"};
    LunRun active{true, ""};
    Candidates none;
    EXPECT_THROW(ClassifyWord(bare, 4, active, none), int);
}

TEST(AutoDetection, FileSystemCandidatesAreResolvedPaths) {
    auto dir = std::filesystem::temp_directory_path() / ("detect-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "export/data/logs");
    std::filesystem::create_symlink(dir / "export/data", dir / "data");
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::vector<std::string> args = {"kelvane", "snap", "create", "data/logs"};
    LunRun run;
    Candidates c;
    ASSERT_EQ(ClassifyWord(args, 3, run, c), 301);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(c.fileSystems[3].name, (dir / "export/data/logs").string());
    EXPECT_EQ(c.hostVolumes[3].name, "data/logs");
    std::filesystem::remove_all(dir);
}

// A resource list of the host as the daemon answers the storage-resource query.
struct Resources {
    struct soap soap;
    _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse* answer;
    Resources() {
        answer = soap_new__KVDiscovery__KVDiscoveryStorageResourceListInfoResponse(&soap);
        answer->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResourceInfo(&soap);
    }
    ~Resources() {
        soap_destroy(&soap);
        soap_end(&soap);
    }
    Resources& add(int type, const char* name, const char* second) {
        auto* info = soap_new_KVCommon__KVStorageResourceInfo(&soap);
        info->ResourceType = type;
        info->Name = name ? soap_strdup(&soap, name) : nullptr;
        info->SecondName = second ? soap_strdup(&soap, second) : nullptr;
        answer->StorageResources->KVStorageResourceInfo.push_back(info);
        return *this;
    }
};

TEST(AutoDetection, MatchesWizardNamesAgainstResources) {
    Resources r;
    r.add(4, "dg1", "dg1")
        .add(5, "/dev/md/dg1/dsk/d1", "dg1/d1")
        .add(6, "/", nullptr)
        .add(0, "/dev/rdsk/c1t0d0s2", "localhost:/vol/vol1/lun1")
        .add(12, "ignored", "dg1");
    struct {
        const char* name;
        int status, type;
        const char* rewritten;
    } cases[] = {
        {"dg1", 301, 2, "dg1"},
        {"dg1/d1", 301, 1, "dg1/d1"},
        {"/", 301, 0, "/"},
        {"localhost:/vol/vol1/lun1", 301, 3, "localhost:/vol/vol1/lun1"},
        // The address form names the LUN and becomes the storage system's short name.
        {"127.0.0.1:/vol/vol1/lun1", 301, 3, "localhost:/vol/vol1/lun1"},
        {"nosuch", 101, -1, "nosuch"},
    };
    for (auto& c : cases) {
        std::string name = c.name;
        int type = 99;
        cstest::Outcome o = cstest::captured([&] { return MatchEntityName(name, r.answer, type); });
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(name, c.rewritten) << c.name;
    }

    // Two kinds of one name: error 303. One kind twice: accepted.
    Resources twice;
    twice.add(4, "data", "data").add(4, "data", "data");
    std::string name = "data";
    int type = -1;
    EXPECT_EQ(MatchEntityName(name, type, twice.answer), 301);
    EXPECT_EQ(type, 2);
    twice.add(5, "x", "data");
    cstest::Outcome o = cstest::captured([&] { return MatchEntityName(name, twice.answer, type); });
    EXPECT_EQ(o.status, 303);
    EXPECT_EQ(o.err,
              "9000-303 Command Error: Multiple entities with the same name - data exist on this "
              "host. Provide a specific option (-lun, -dg, -fs or -lvol) for the entity you have "
              "specified.\n");

    // No list, or an empty one: nothing matches.
    Resources empty;
    EXPECT_EQ(MatchEntityName(name, empty.answer, type), 101);
    empty.answer->StorageResources = nullptr;
    EXPECT_EQ(MatchEntityName(name, empty.answer, type), 101);
    EXPECT_EQ(type, -1);
}

TEST(AutoDetection, TypeWordsAndSwitches) {
    struct {
        int type;
        const char* word;
        const char* sw;
        int status;
    } cases[] = {{0, "file system", "-fs", 301}, {1, "logical volume", "-lvol", 301},
                 {2, "disk group", "-dg", 301},  {3, "LUN", "-lun", 301},
                 {-1, "", "kept", 305},          {4, "", "kept", 305}};
    for (auto& c : cases) {
        std::string word = "x", sw = "kept";
        EntityTypeName(c.type, word);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(EntityTypeSwitch(c.type, sw), c.status);
        EXPECT_EQ(sw, c.sw);
    }
}

}  // namespace
