// File systems over doubles of the host: the choice of a file-system assistant by type, NFS
// versions and mount options, the mount-point checker, creation with its undo, the mount-table
// helpers and the translation's refusals.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/storage/storage_world.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// A host of directories, a mount table file and mounted file systems; every call is logged
// and any operation can be made to fail.
class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}

    int hasCapability(OsAssistantCapability cap, bool& has, std::string&) override {
        has = caps.count(cap) > 0;
        return 0;
    }
    // One trailing "/" is cut off, so "/mnt/new/" becomes "/mnt/new", while "/" itself stays as it
    // is. The test for an empty path comes first, which keeps path[0] within the string.
    int canonicalizePath(const std::string& path, std::string& out, std::string& error) override {
        if (path.empty() || path[0] != '/') {
            error = "not an absolute path";
            return CRBL_ERROR_INVALID_NAME;
        }
        out = path;
        if (out.size() > 1 && out.back() == '/') out.pop_back();
        return 0;
    }
    // The type reported here decides which assistant a test's file system gets, so tests pick a
    // flavour by what they put into mounted.
    int getFileSystemMountOptions(const std::string& mp, bool, std::string& type,
                                  std::string& options, std::string&) override {
        auto it = mounted.find(mp);
        if (it == mounted.end()) return CRBL_ERROR_NOT_FOUND;
        type = it->second.type;
        options = it->second.options;
        return 0;
    }
    int getFileSystemDevice(const std::string& mp, bool, std::string& device,
                            std::string& error) override {
        auto it = mounted.find(mp);
        if (it == mounted.end()) {
            error = "not mounted";
            return CRBL_ERROR_NOT_FOUND;
        }
        device = it->second.device;
        return 0;
    }
    // A path below a plain file is an error, not a free name: /etc/passwd/x starts with
    // "/etc/passwd/". The added "/" keeps a neighbour such as /etc/passwd2 out of it.
    int pathNameAvailable(const std::string& path, bool, bool, bool& available,
                          std::string& firstMissing) override {
        calls.push_back("pathNameAvailable " + path);
        for (const std::string& file : files)
            if (path.rfind(file + "/", 0) == 0) return CRBL_ERROR_FILE_ERROR;
        // The exact path is looked up and missing parents are not considered, so the first missing
        // part is the path itself.
        available = dirs.count(path) == 0 && files.count(path) == 0;
        firstMissing = available ? path : "";
        return 0;
    }
    int directoryOkForMount(const std::string& path, bool& ok, std::string&) override {
        ok = nonEmpty.count(path) == 0;
        return 0;
    }
    // The map is keyed by mount point as spelt in the table, so "/mnt/a" and "/mnt/a/" are
    // different entries here. getMountEntryPoint walks the map to go from device to mount point.
    int getFileSystemMountEntryDevice(const std::string& mp, bool, std::string& device,
                                      bool& persistent, std::string&) override {
        auto it = entries.find(mp);
        if (it == entries.end()) return CRBL_ERROR_NOT_FOUND;
        device = it->second;
        persistent = true;
        return 0;
    }
    int getMountEntryPoint(const std::string& device, bool, std::string& mp,
                           std::string&) override {
        for (const auto& [point, dev] : entries)
            if (dev == device) {
                mp = point;
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    int getPersistentMountFile(std::string& file) override {
        file = "/etc/vfstab";
        return 0;
    }
    // The directory is added by the callback, which act runs when no failure is planned for
    // "mkdir".
    int mkdir(const std::string& path, bool, std::string& error) override {
        return act("mkdir " + path, error, [&] { dirs.insert(path); });
    }
    int rmdir(const std::string& path, bool, std::string& error) override {
        // As the assistant framework does: a directory something is mounted on stays.
        if (mounted.count(path) > 0) {
            // The refusal is logged with the same first word as a real removal, so a test asking
            // whether "rmdir" was called also notices an attempt that was turned down.
            calls.push_back("rmdir " + path + " refused");
            error = "mounted";
            return CRBL_ERROR_BUSY;
        }
        return act("rmdir " + path, error, [&] { dirs.erase(path); });
    }
    // Logs each argument, with the options in brackets so that empty ones still show as "[]".
    // Tests read from this line which device and type went into the table.
    int createMountEntry(const std::string& mp, const std::string& device, const std::string& type,
                         const std::string& options, const std::string& persist, bool,
                         std::string& error) override {
        return act(
            "createMountEntry " + mp + " " + device + " " + type + " [" + options + "] " + persist,
            error, [&] { entries[mp] = device; });
    }
    int destroyMountEntry(const std::string& mp, const std::string& device, bool,
                          std::string& error) override {
        // The entry of the device goes, whichever way its mount point is spelt.
        return act("destroyMountEntry " + mp + " " + device, error, [&] {
            for (auto it = entries.begin(); it != entries.end();)
                it = it->second == device ? entries.erase(it) : std::next(it);
        });
    }
    // Device and type are stored as passed. A later look at the mount point therefore reports what
    // the code under test really mounted.
    int mountFileSystem(const std::string& mp, const std::string& device, const std::string& type,
                        const std::string& options, bool, std::string& error) override {
        return act("mount " + mp + " " + device + " " + type + " [" + options + "]", error, [&] {
            mounted[mp] = {device, type, options};
        });
    }
    int unmountFileSystem(const std::string& mp, const std::string&, bool,
                          std::string& error) override {
        return act("umount " + mp, error, [&] { mounted.erase(mp); });
    }

    struct Mount {
        std::string device, type, options;
    };
    // Empty at the start, so the host answers "no" to each capability question unless a test adds
    // one.
    std::set<int> caps;
    std::set<std::string> dirs, nonEmpty, files;
    std::map<std::string, std::string> entries;  // mount point → device
    std::map<std::string, Mount> mounted;
    // The key is the first word of the log line: "mount" makes mounting fail and leaves
    // "createMountEntry" and "umount" working. The value is the status the call returns.
    std::map<std::string, int> failing;  // first word of a call → status
    std::vector<std::string> calls;

    // Compares the beginning of a line, so "rmdir" finds any removal, and a longer text pins down
    // the arguments as well.
    bool called(const std::string& prefix) const {
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0) return true;
        return false;
    }

  private:
    // Shared path of the changing calls: log, look up a planned failure by first word, then run
    // the change. A failing call thus appears in the log but leaves the maps alone, and tests can
    // read from the maps what is really left on the host.
    template <class F>
    int act(const std::string& call, std::string& error, F change) {
        calls.push_back(call);
        auto it = failing.find(call.substr(0, call.find(' ')));
        if (it != failing.end()) {
            error = "refused by the host";
            return it->second;
        }
        change();
        return 0;
    }
};

// A file-system flavour of a type with a set of capabilities.
class Flavour : public FsAssistantDouble {
  public:
    Flavour(const std::string& name, std::set<int> caps)
        : FsAssistantDouble(name), type(name), caps(std::move(caps)) {}
    int getType(std::string& out) override {
        out = type;
        return 0;
    }
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = caps.count(cap) > 0;
        return 0;
    }
    // Records device and options before the outcome is known. A non-zero makeStatus comes with an
    // error text, as a failed newfs would give.
    int makeFileSystem(const std::string& device, const std::string& options,
                       std::string& error) override {
        made.push_back(device + " [" + options + "]");
        if (makeStatus != 0) error = "newfs: bad super block";
        return makeStatus;
    }
    int getDefaultMountOptions(const std::string&, const std::string&, std::string& options,
                               std::string&) override {
        options = "rw,largefiles";
        return 0;
    }
    // The fixed cookie can be followed through a creation: getMountEntryDevice turns it into
    // "ID=c0ffee", the device expected in the mount table.
    int setFileSystemCookie(const std::string&, bool, const std::string&, std::string& generated,
                            std::string&) override {
        generated = "c0ffee";
        return 0;
    }
    int getMountEntryDevice(const std::string& cookie, const std::string&,
                            std::string& device) override {
        device = "ID=" + cookie;
        return 0;
    }
    std::string type;
    std::set<int> caps;
    std::vector<std::string> made;
    int makeStatus = 0;
};

class Op : public optest::TestOperation {
  public:
    explicit Op(int type) : TestOperation(type) {}
    // The operation just keeps the pointer, so a test that attaches a local command_info must
    // detach it before that local goes away.
    void attach(command_info* info) { cmdInfo = info; }
};

class FileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        os = doubles.reg<OsAssistant, HostOs>();
        // The registry order of the product: nfs4, ufs, nfs.
        nfs4 = doubles.reg<FsAssistant, Flavour>("nfs4", std::set<int>{eFsCanConnect});
        // The order of registration is visible in the results: the list of supported types is
        // expected as "nfs4, ufs, nfs". A flavour registered at another place changes that text.
        ufs = doubles.reg<FsAssistant, Flavour>(
            "ufs", std::set<int>{eFsCanFreeze, eFsCanCreate, eFsSupportsId, eFsCanConnect,
                                 eFsCannotFreezeRecursiveMounts});
        nfs = doubles.reg<FsAssistant, Flavour>("nfs", std::set<int>{eFsCanConnect});
        // A creation reads the requesting user after mounting and fails without one, so the tests
        // get root unless they want that failure.
        op.setCaller(0, "root");
        op.setDeviceType(0);
    }
    // The operation is closed down before the data bank is emptied, which is also the order used
    // by the test that builds its own operation without this fixture.
    void TearDown() override {
        op.deinit();
        SblDataBank::removeAll();
    }

    // Numbers of the error reports alone; warnings are collected as texts by the next helper, so a
    // test can require one and rule out the other.
    std::vector<int> reportNumbers() {
        std::vector<int> numbers;
        for (const ErrorReport* r : op.getErrorReports()) numbers.push_back(r->getMessageNumber());
        return numbers;
    }
    std::vector<std::string> warnings() {
        std::vector<std::string> texts;
        for (const ErrorReport* r : op.getWarningReports()) texts.push_back(r->getMessage());
        return texts;
    }

    assttest::Doubles doubles;
    HostOs* os = nullptr;
    Flavour* nfs4 = nullptr;
    Flavour* ufs = nullptr;
    Flavour* nfs = nullptr;
    Op op{STORAGE_CREATE};
};

// Version 1 is the answer when no option names one. In both rows with two version options the
// higher number is taken, and mountvers does not count: "mountvers=4,vers=2" gives 2.
TEST(FileSystemNfs, VersionFromTypeAndOptions) {
    struct Case {
        const char* type;
        const char* options;
        int status;
        int version;
    } cases[] = {
        {"nfs", "rw,mountvers=3", 0, 1},  // "=3" left behind names no version
        {"nfs", "hard,vers=2", 0, 2},
        {"nfs", "nfsvers=4,vers=3", 0, 4},  // the tests run in a fixed order
        {"nfs", "vers=3,nfsvers=2", 0, 3},
        {"nfs", "mountvers=4,vers=2", 0, 2},
        {"nfs", "", 0, 1},
        {"nfs4", "vers=3", 0, 4},
        {"NFS4", "", 0, 1},  // only the exact lower-case type is version 4 by itself
        {"NFS4", "vers=4", 0, 4},
        {"ufs", "vers=4", 1, 3},
    };
    for (const Case& c : cases) {
        optest::TestOperation op(STORAGE_CREATE);
        int version = -1;
        // A type other than NFS answers status 1 with one report, yet the version is written all
        // the same, as the last row expects 3 in place of the preset -1.
        EXPECT_EQ(FileSystem::determineNfsVers(&op, c.type, c.options, version), c.status)
            << c.type << " " << c.options;
        EXPECT_EQ(version, c.version) << c.type << " " << c.options;
        if (c.status != 0) {
            ASSERT_EQ(op.errorReports.size(), 1u);
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 9794);
            EXPECT_EQ(op.errorReports.front()->getMessage(), "Unable to determine nfs version");
        } else {
            EXPECT_TRUE(op.errorReports.empty());
        }
    }
}

TEST(FileSystemNfs, TypeAndOptionsWithoutAskingTheStorageSystem) {
    // Type nfs4 is turned into "nfs" with ",vers=4" appended, even to empty options, which leaves
    // a leading comma. Options from the command line replace the given ones entirely, but an empty
    // string there counts as none: "hard" survives.
    struct Case {
        const char* cliOptions;  // null: none on the command line
        bool migrate;
        const char* type;
        const char* options;
        const char* outType;
        const char* outOptions;
    } cases[] = {
        {"ro,vers=3", false, "nfs4", "rw", "nfs", "ro,vers=3"},  // no ",vers=4" added
        {"ro", true, "nfs", "rw", "nfs", "ro"},                  // the command line wins
        {nullptr, false, "nfs4", "rw", "nfs", "rw,vers=4"},
        {nullptr, false, "nfs4", "", "nfs", ",vers=4"},
        {"", false, "nfs", "hard", "nfs", "hard"},
    };
    for (const Case& c : cases) {
        Op op(STORAGE_CONNECT);
        command_info info{};
        // mntopts points into this string, so it has to live as long as info is in use. A separate
        // null keeps "no option given" apart from "empty option given".
        std::string cli = c.cliOptions ? c.cliOptions : "";
        info.mntopts = c.cliOptions ? cli.data() : nullptr;
        op.attach(&info);
        op.setMigrateNfsVersion(c.migrate);
        // Filled with a marker so that an output the function forgets to write shows up as
        // "stale".
        std::string type = "stale", options = "stale";
        EXPECT_EQ(FileSystem::getSupNfsFsTypeMntOpts(&op, "fs1", c.type, c.options, type, options),
                  0);
        EXPECT_EQ(type, c.outType) << c.type << " [" << c.options << "]";
        EXPECT_EQ(options, c.outOptions) << c.type << " [" << c.options << "]";
        // info is destroyed before op, because op was declared first. Without this line op would
        // hold a pointer to a dead object while it is being destroyed.
        op.attach(nullptr);
    }
}

TEST_F(FileSystemTest, AssistantsByType) {
    FsAssistant* found = nullptr;
    EXPECT_EQ(FileSystem::findFsAssistant("UFS", found), 0);
    EXPECT_EQ(found, ufs);
    // found still holds ufs from the lookup above. A failed search must reset it to null, so that
    // a caller cannot go on with the previous assistant.
    EXPECT_EQ(FileSystem::findFsAssistant("zfs", found), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(FileSystem::getFsAssistant(""), nullptr);

    // The two functions answer 1 for "cannot". A known type that cannot be created, such as nfs,
    // still hands back its assistant; an unknown one, vxfs, gives 1 twice and null.
    struct Case {
        const char* type;
        int cannotCreate;
        int cannotConnect;
        Flavour* assistant;
    } cases[] = {
        {"ufs", 0, 0, ufs}, {"Nfs", 1, 0, nfs}, {"nfs4", 1, 0, nfs4}, {"vxfs", 1, 1, nullptr}};
    for (const Case& c : cases) {
        FsAssistant* a = nullptr;
        EXPECT_EQ(FileSystem::cannotCreateFsType(c.type, a), c.cannotCreate) << c.type;
        EXPECT_EQ(a, c.assistant) << c.type;
        EXPECT_EQ(FileSystem::cannotConnectFsType(c.type, a), c.cannotConnect) << c.type;
    }

    std::string types;
    EXPECT_EQ(FileSystem::getCreatableFsTypes(types), 0);
    EXPECT_EQ(types, "ufs");
    EXPECT_EQ(FileSystem::getSupportedFsTypes(types), 0);
    EXPECT_EQ(types, "nfs4, ufs, nfs");
    // Without a flavour that can create, the answer is an empty list with status 0: having none is
    // no error here, and the old text must not remain.
    ufs->caps.erase(eFsCanCreate);
    EXPECT_EQ(FileSystem::getCreatableFsTypes(types), 0);
    EXPECT_EQ(types, "");
}

TEST_F(FileSystemTest, AssistantForCreateHandsBackTheChosenType) {
    // The configured type is used when the caller leaves the type empty, and it is written back
    // into the caller's string.
    StorageInterface::Instance().SetFSType("ufs");
    std::string type;
    FsAssistant* chosen = nullptr;
    ASSERT_EQ(FileSystem::getFsAssistantForCreate(type, chosen), 0);
    EXPECT_EQ(chosen, ufs);
    EXPECT_EQ(type, "ufs");

    type = "UFS";
    ASSERT_EQ(FileSystem::getFsAssistantForCreate(type, chosen), 0);
    EXPECT_EQ(chosen, ufs);
    EXPECT_EQ(type, "UFS") << "a given type is left as given";

    // A given type that exists but cannot be created answers 1, while a configured type that does
    // not serve answers CRBL_ERROR_NOT_FOUND below. Both clear the assistant left from the call
    // before.
    type = "nfs";
    EXPECT_EQ(FileSystem::getFsAssistantForCreate(type, chosen), 1);
    EXPECT_EQ(chosen, nullptr);

    ufs->caps.erase(eFsCanCreate);
    type.clear();
    EXPECT_EQ(FileSystem::getFsAssistantForCreate(type, chosen), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(chosen, nullptr);
    // The configured type was not accepted, so the caller's string stays empty.
    EXPECT_EQ(type, "");
}

// The mount point a user gives or one generated for him, over one host.
TEST_F(FileSystemTest, MountPointChecker) {
    // /mnt/listed is missing here on purpose: it exists just as a mount-table entry, so the
    // conflict found for it can come from nowhere else. The name with "%s" shows that a path is
    // put into a message as text and not read as a format.
    os->dirs = {"/mnt/empty", "/mnt/full", "/mnt/busy", "/mnt/50%s", "/mnt/gen"};
    os->nonEmpty = {"/mnt/full", "/mnt/50%s"};
    os->mounted["/mnt/busy"] = {"/dev/dsk/c1t0d0s2", "ufs", "rw"};
    os->entries["/mnt/listed"] = "/dev/dsk/c2t0d0s2";
    os->files = {"/etc/passwd"};
    struct Case {
        const char* given;
        // Names already taken by the running command. A name in this list skips the mount-table
        // check, which is why /mnt/listed fails in one row and passes in the next.
        std::list<std::string> reserved;
        int status;
        std::vector<int> errors;
        const char* warning;  // null: none
    } cases[] = {
        {"/mnt/new", {}, 0, {}, nullptr},
        {"/mnt/empty", {}, 0, {}, nullptr},  // a given empty, unmounted directory serves
        {"/mnt/full",
         {},
         CRBL_ERROR_NAME_INUSE,
         {1502},
         "Directory /mnt/full is not empty; mounting a file system over it will hide its "
         "contents."},
        {"/mnt/50%s",
         {},
         CRBL_ERROR_NAME_INUSE,
         {1502},
         "Directory /mnt/50%s is not empty; mounting a file system over it will hide its "
         "contents."},
        {"/mnt/busy", {}, CRBL_ERROR_NAME_INUSE, {1502}, nullptr},
        {"/mnt/listed", {}, CRBL_ERROR_MTAB_CONFLICT, {1684}, nullptr},
        {"/mnt/listed", {"/mnt/listed"}, 0, {}, nullptr},  // reserved: no mount-table check
        {"/etc/passwd/x", {}, CRBL_ERROR_INVALID_NAME, {1501}, nullptr},
    };
    for (const Case& c : cases) {
        op.clearErrorReports();
        op.clearWarningReports();
        os->calls.clear();
        // A copy, because the checker appends the accepted name; the case table stays as written.
        std::list<std::string> reserved = c.reserved;
        std::string name = c.given;
        // The name is given here, so prefix and index are the unused values "" and -1. The test
        // for generated names passes an empty name with a real prefix and index 0.
        EXPECT_EQ(FileSystem::checkAndGenerateName(reserved, &op, name, os, "", -1), c.status)
            << c.given;
        EXPECT_EQ(reportNumbers(), c.errors) << c.given;
        // A case without a warning expects an empty list, so an unexpected warning fails the row
        // as well.
        const std::vector<std::string> expected =
            c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
        EXPECT_EQ(warnings(), expected) << c.given;
        if (c.status == 0) {
            EXPECT_EQ(name, c.given);
            EXPECT_EQ(reserved.back(), c.given) << "the chosen name is reserved";
        }
    }
    // Runs the conflict once more to look at the whole report: the file name in the text is the
    // one HostOs gives in getPersistentMountFile, and the report carries the same code as the
    // returned status.
    const ErrorReport* conflict = nullptr;
    op.clearErrorReports();
    std::list<std::string> none;
    std::string listed = "/mnt/listed";
    FileSystem::checkAndGenerateName(none, &op, listed, os, "", -1);
    conflict = op.getErrorReports().front();
    EXPECT_EQ(conflict->getMessage(), "Mount point (/mnt/listed) already exists in /etc/vfstab");
    EXPECT_EQ(conflict->getCode(), CRBL_ERROR_MTAB_CONFLICT);
}

TEST_F(FileSystemTest, GeneratedMountPointSkipsExistingDirectoriesAndDropsTheirReports) {
    os->dirs = {"/mnt/gen"};
    std::list<std::string> reserved;
    std::string name;
    // The prefix ends in "/" and, without it, names an existing directory. The result must still
    // begin with /mnt/gen, contain no double slash, and leave no report from candidates that were
    // turned down on the way.
    ASSERT_EQ(FileSystem::checkAndGenerateName(reserved, &op, name, os, "/mnt/gen/", 0), 0);
    EXPECT_NE(name, "/mnt/gen") << "a generated candidate never reuses a directory";
    EXPECT_EQ(name.rfind("/mnt/gen", 0), 0u) << name;
    EXPECT_EQ(name.find("//"), std::string::npos) << name;
    EXPECT_TRUE(reportNumbers().empty());
}

TEST_F(FileSystemTest, RootIsNeverManaged) {
    // Root is mounted with ufs, a type that has an assistant, so the refusal can be put down to
    // the path alone.
    os->mounted["/"] = {"/dev/dsk/c0t0d0s0", "ufs", "rw"};
    int status = 0;
    EXPECT_EQ(FileSystem::acquire(&op, status, SoftPointer("FileSystem", "/", "")), nullptr);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(reportNumbers(), std::vector<int>{1640});
    EXPECT_EQ(op.getErrorReports().front()->getMessage(),
              "Root file system / is not managed by kelvane\n");
}

TEST_F(FileSystemTest, UnmanagedTypeIsRefusedOutsideShowAndDiscovery) {
    // No assistant is registered for zfs. The fixture's operation is a creation and is refused
    // with 1028; the show operation below gets an object, but with a null assistant that its users
    // have to expect.
    os->mounted["/mnt/x"] = {"/dev/dsk/c3t0d0s2", "zfs", "rw"};
    int status = 0;
    EXPECT_EQ(FileSystem::acquire(&op, status, SoftPointer("FileSystem", "/mnt/x", "")), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(reportNumbers(), std::vector<int>{1028});

    Op show(STORAGE_SHOW);
    FileSystem* fs = FileSystem::acquire(&show, status, SoftPointer("FileSystem", "/mnt/x", ""));
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->m_fsAssistant, nullptr);
    FileSystem::release(fs);
    // TearDown closes just the fixture's own operation, so this local one is closed here, after
    // its file system was released.
    show.deinit();
}

TEST_F(FileSystemTest, TranslationOfAnUnmountedFileSystemFails) {
    int status = 0;
    // Acquiring an unmounted file system succeeds; the lack of a mount becomes an error when
    // something asks for its device.
    FileSystem* fs = FileSystem::acquire(&op, status, SoftPointer("FileSystem", "/mnt/later", ""));
    ASSERT_NE(fs, nullptr);
    EXPECT_FALSE(fs->exists());
    EXPECT_EQ(fs->translate(), 210006);
    EXPECT_EQ(reportNumbers(), std::vector<int>{1029});
    std::list<SoftPointer*> list;
    // The host volume query passes on the translation's status, 210006, and adds nothing to the
    // list.
    EXPECT_EQ(fs->getHostVolumeSoftPtrs(list), 210006);
    EXPECT_TRUE(list.empty());
    // Device and host are unknown without a mount, and the dump shows a question mark for each.
    EXPECT_EQ(fs->dump(), "FileSystem: /mnt/later mounted on ?:?\n");
    FileSystem::release(fs);
}

// What a creation leaves on the host, by the step that fails.
TEST_F(FileSystemTest, CreationUndoesWhatItMade) {
    // The text in what both labels the case and selects, further down, the step that fails. The
    // mount fails once with a persistent entry to take back and once without.
    struct Case {
        const char* what;
        bool persistent;
        int status;
        int report;
    } cases[] = {
        {"newfs", true, CRBL_ERROR_FS_MGR_ERROR, 1742},
        {"entry there", true, CRBL_ERROR_MTAB_CONFLICT, 1741},
        {"createMountEntry", true, 5, 1745},
        {"mount", true, 5, 1746},
        {"mount", false, 5, 1746},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The doubles live through the whole loop, so the host is emptied before each case;
        // otherwise a planned failure or a leftover entry would reach the next one.
        os->calls.clear();
        os->failing.clear();
        os->dirs.clear();
        os->entries.clear();
        ufs->makeStatus = 0;
        op.clearErrorReports();
        // The 9 from newfs does not come out again: the creation answers CRBL_ERROR_FS_MGR_ERROR.
        // The 5 set for the entry and the mount below is returned as it is.
        if (std::string(c.what) == "newfs") ufs->makeStatus = 9;
        if (std::string(c.what) == "entry there") os->entries["/mnt/new"] = "/dev/dsk/c9t0d0s2";
        if (std::string(c.what) == "createMountEntry") os->failing["createMountEntry"] = 5;
        if (std::string(c.what) == "mount") os->failing["mount"] = 5;
        // In the "entry there" case the table already holds a foreign entry for the mount point.
        // Comparing with this copy shows that the undo leaves it alone, while in the other cases
        // the table must be empty again.
        const auto entriesBefore = os->entries;
        std::string options, entryDevice, canonical;
        SoftPointer* sp = nullptr;
        FileSystem* fs = nullptr;
        EXPECT_EQ(FileSystem::createFileSystem("/mnt/new", "-v", "ufs", c.persistent, options,
                                               "/dev/dsk/c5t0d0s2", entryDevice, os, ufs, &op,
                                               false, canonical, sp, fs),
                  c.status);
        // Both outputs stay null on failure, so the caller has nothing to release or delete.
        EXPECT_EQ(sp, nullptr);
        EXPECT_EQ(fs, nullptr);
        EXPECT_EQ(reportNumbers(), std::vector<int>{c.report});
        EXPECT_EQ(os->entries, entriesBefore) << "no entry of ours is left";
        EXPECT_TRUE(os->mounted.empty());
        EXPECT_EQ(os->dirs.count("/mnt/new"), 0u) << "the new mount point is gone";
    }
}

TEST_F(FileSystemTest, CreationKeepsADirectoryThatWasThereBefore) {
    // The same newfs failure as in the table above, but the directory exists. It must be used
    // without a mkdir and must still be there after the undo, since the creation did not make it.
    os->dirs = {"/mnt/given"};
    ufs->makeStatus = 9;
    std::string options, entryDevice, canonical;
    SoftPointer* sp = nullptr;
    FileSystem* fs = nullptr;
    EXPECT_EQ(
        FileSystem::createFileSystem("/mnt/given", "", "ufs", true, options, "/dev/dsk/c5t0d0s2",
                                     entryDevice, os, ufs, &op, false, canonical, sp, fs),
        CRBL_ERROR_FS_MGR_ERROR);
    EXPECT_EQ(os->dirs.count("/mnt/given"), 1u);
    EXPECT_FALSE(os->called("mkdir"));
    EXPECT_FALSE(os->called("rmdir"));
}

TEST_F(FileSystemTest, CreationMountsWithTheCookieDeviceAndLowerCaseType) {
    std::string options, entryDevice, canonical;
    SoftPointer* sp = nullptr;
    FileSystem* fs = nullptr;
    // The trailing "/" and the upper-case type are deliberate: the canonical path comes back as
    // /mnt/new, and the type reaches the host in lower case. The last true before the outputs asks
    // for the cookie device.
    ASSERT_EQ(
        FileSystem::createFileSystem("/mnt/new/", "", "UFS", true, options, "/dev/dsk/c5t0d0s2",
                                     entryDevice, os, ufs, &op, true, canonical, sp, fs),
        0);
    ASSERT_NE(fs, nullptr);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(canonical, "/mnt/new");
    EXPECT_EQ(sp->getName(), "/mnt/new");
    EXPECT_EQ(entryDevice, "ID=c0ffee");
    EXPECT_EQ(fs->m_fsCookie, "c0ffee");
    EXPECT_TRUE(fs->m_persistent);
    EXPECT_TRUE(fs->exists());
    // The table gets the device made from the cookie, while the mount on the next line uses the
    // real device path. The "[]" shows that a persistent creation without options passes none.
    EXPECT_TRUE(os->called("createMountEntry /mnt/new ID=c0ffee ufs [] true"));
    EXPECT_TRUE(os->called("mount /mnt/new/ /dev/dsk/c5t0d0s2 ufs []"));
    EXPECT_EQ(ufs->made, std::vector<std::string>{"/dev/dsk/c5t0d0s2 []"});
    // The caller owns both results of a successful creation: the file system is released, the soft
    // pointer deleted.
    FileSystem::release(fs);
    delete sp;

    // Not persistent: no entry, the flavour's default options fill the caller's.
    os->calls.clear();
    // options is read and written by the creation. It is emptied so that the defaults can fill it;
    // a text left in it would count as the caller's choice.
    options.clear();
    ASSERT_EQ(
        FileSystem::createFileSystem("/mnt/other", "", "ufs", false, options, "/dev/dsk/c6t0d0s2",
                                     entryDevice, os, ufs, &op, false, canonical, sp, fs),
        0);
    EXPECT_EQ(options, "rw,largefiles");
    // Without the cookie the entry device is simply the real device, and it is filled in even
    // though no entry is written.
    EXPECT_EQ(entryDevice, "/dev/dsk/c6t0d0s2");
    EXPECT_FALSE(os->called("createMountEntry"));
    EXPECT_TRUE(os->called("mount /mnt/other /dev/dsk/c6t0d0s2 ufs [rw,largefiles]"));
    FileSystem::release(fs);
    delete sp;
}

// An undo must never remove a directory a file system is still mounted on.
TEST_F(FileSystemTest, FailedUnmountInAnUndoKeepsTheMountedData) {
    // This status makes the unmount fail. The undo then has to stop short of the directory,
    // because the file system is still mounted on it.
    os->failing["umount"] = 16;
    ufs->makeStatus = 0;
    Op nobody(STORAGE_CREATE);  // no requesting user: fails after the mount
    std::string options, entryDevice, canonical;
    SoftPointer* sp = nullptr;
    FileSystem* fs = nullptr;
    // Just a failure is asked for, no particular status: the case is about what remains on the
    // host.
    EXPECT_NE(
        FileSystem::createFileSystem("/mnt/new", "", "ufs", false, options, "/dev/dsk/c5t0d0s2",
                                     entryDevice, os, ufs, &nobody, false, canonical, sp, fs),
        0);
    EXPECT_TRUE(os->called("umount /mnt/new"));
    EXPECT_FALSE(os->called("rmdir")) << "no removal is tried under a mounted file system";
    EXPECT_EQ(os->mounted.count("/mnt/new"), 1u);
    EXPECT_EQ(os->dirs.count("/mnt/new"), 1u);
    nobody.deinit();
}

TEST_F(FileSystemTest, MountPointDirectory) {
    os->dirs = {"/mnt/there"};
    os->files = {"/etc/passwd"};
    // An existing directory answers CRBL_ERROR_NAME_INUSE without a report, leaving it to the
    // caller whether that is an error. A path below a file is reported at once, with 1490.
    EXPECT_EQ(FileSystem::createMountPoint("/mnt/there", &op), CRBL_ERROR_NAME_INUSE);
    EXPECT_TRUE(reportNumbers().empty());
    EXPECT_EQ(FileSystem::createMountPoint("/etc/passwd/mp", &op), CRBL_ERROR_FILE_ERROR);
    EXPECT_EQ(reportNumbers(), std::vector<int>{1490});
    // The host's own status 13 is returned, while the report carries CRBL_ERROR_FS_MGR_ERROR. Code
    // that compares the two must not expect them to be equal.
    os->failing["mkdir"] = 13;
    EXPECT_EQ(FileSystem::createMountPoint("/mnt/new", &op), 13);
    EXPECT_EQ(op.getErrorReports().back()->getCode(), CRBL_ERROR_FS_MGR_ERROR);
    os->failing.clear();
    // The failed attempt left nothing behind, so the same path can be made now.
    EXPECT_EQ(FileSystem::createMountPoint("/mnt/new", &op), 0);
    EXPECT_EQ(os->dirs.count("/mnt/new"), 1u);
}

TEST_F(FileSystemTest, MountEntryHelpers) {
    std::string device;
    // Without a cookie the device is taken over unchanged, and a null assistant is accepted. With
    // cookie "ab" the ufs flavour builds the entry's device, "ID=ab".
    EXPECT_EQ(FileSystem::determineMountEntryDevice("", "/dev/dsk/c1", nullptr, device, &op), 0);
    EXPECT_EQ(device, "/dev/dsk/c1");
    EXPECT_EQ(FileSystem::determineMountEntryDevice("ab", "/dev/dsk/c1", ufs, device, &op), 0);
    EXPECT_EQ(device, "ID=ab");

    // A trailing "/" on either side makes no difference. No entry for the device is no error:
    // status 0 and removed false. An entry with another mount point stays and brings warning 1838.
    struct Case {
        const char* entryMountPoint;  // null: no entry for the device
        const char* given;
        bool removed;
        std::vector<int> warnings;
    } cases[] = {
        {"/mnt/a/", "/mnt/a", true, {}},
        {"/mnt/a", "/mnt/a/", true, {}},
        {nullptr, "/mnt/a", false, {}},
        {"/mnt/b", "/mnt/a", false, {1838}},
    };
    for (const Case& c : cases) {
        os->entries.clear();
        op.clearWarningReports();
        if (c.entryMountPoint) os->entries[c.entryMountPoint] = "/dev/dsk/c1";
        // Preset to the wrong answer, so the check fails if the function does not set it.
        bool removed = !c.removed;
        EXPECT_EQ(FileSystem::destroyMountEntry("/dev/dsk/c1", c.given, removed, &op), 0);
        EXPECT_EQ(removed, c.removed) << c.given;
        std::vector<int> numbers;
        for (const ErrorReport* r : op.getWarningReports())
            numbers.push_back(r->getMessageNumber());
        EXPECT_EQ(numbers, c.warnings) << c.given;
        if (c.removed) {
            EXPECT_TRUE(os->entries.empty());
        }
    }
}

TEST_F(FileSystemTest, NestedHandlingOfOneFileSystem) {
    // With either nested setting on, the flavour decides: ufs has eFsCannotFreezeRecursiveMounts
    // and answers false, nfs lacks it and answers true. With both off the question does not arise,
    // and even ufs answers true.
    struct Case {
        int enableRecursive;
        int processRecursive;
        const char* type;
        bool answer;
    } cases[] = {
        {1, 0, "ufs", false}, {0, 1, "ufs", false}, {0, 1, "nfs", true}, {0, 0, "ufs", true}};
    const int savedEnable = g_enableRecursiveMounts, savedProcess = g_processRecursiveMounts;
    for (const Case& c : cases) {
        g_enableRecursiveMounts = c.enableRecursive;
        g_processRecursiveMounts = c.processRecursive;
        os->mounted["/mnt/n"] = {"/dev/dsk/c1t0d0s2", c.type, "rw"};
        int status = 0;
        FileSystem* fs = FileSystem::acquire(&op, status, SoftPointer("FileSystem", "/mnt/n", ""));
        ASSERT_NE(fs, nullptr);
        bool answer = !c.answer;
        EXPECT_EQ(fs->isFsSupportsRecursiveMountFreeze(answer), 0);
        EXPECT_EQ(answer, c.answer) << c.type;
        FileSystem::release(fs);
        // The same mount point is acquired in each round with another type, so the data bank is
        // emptied to keep the last round's object out of the next.
        SblDataBank::removeAll();
    }
    g_enableRecursiveMounts = savedEnable;
    g_processRecursiveMounts = savedProcess;
}

// A device that two volume managers claim is refused, not given to either.
TEST(FileSystemTranslation, DeviceClaimedByTwoVolumeManagers) {
    assttest::useInstalledDescription();
    assttest::Doubles doubles;
    // Two volume managers of different names share the same double, so both recognise the device
    // /dev/md/dg1/dsk/d10. That is the ambiguity the translation has to turn down.
    doubles.reg<VmAssistant, hvtest::FakeVm>("solarissvm");
    doubles.reg<VmAssistant, hvtest::FakeVm>("othervm");
    auto* os = doubles.reg<OsAssistant, hvtest::FakeOs>();
    doubles.reg<FsAssistant, hvtest::UfsFlavour>();
    // In this double the map runs from device to mount point, the other way round from HostOs.
    os->mounts["/dev/md/dg1/dsk/d10"] = "/mnt/acct";
    Op op(STORAGE_SHOW);
    int status = 0;
    FileSystem* fs = FileSystem::acquire(&op, status, SoftPointer("FileSystem", "/mnt/acct", ""));
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->translate(), 210008);
    ASSERT_EQ(op.errorReports.size(), 1u);
    const ErrorReport* report = op.errorReports.front();
    EXPECT_EQ(report->getMessageNumber(), 1031);
    EXPECT_EQ(report->getSeverity(), 1);
    EXPECT_EQ(report->getMessage(),
              "Multiple volume managers claiming FS /mnt/acct's device file "
              "(/dev/md/dg1/dsk/d10)\n");
    // The translation must not keep the first claimant: the host volume pointer is still null
    // after the refusal.
    EXPECT_EQ(fs->m_hvolSoftPtr, nullptr);
    FileSystem::release(fs);
    op.deinit();
    SblDataBank::removeAll();
}

// NFS mounts of a classic and a cluster-mode system translate to the storage directory or
// volume that is mounted; a junction path is turned into the volume's path.
TEST(FileSystemNfsTranslation, MountedExportsTranslateToTheirStorageObjects) {
    STORAGE_WORLD_OR_SKIP();
    ASSERT_TRUE(storagetest::started().world.configure({{"storage-api-attempts", "1"}}));
    // Stored credentials are dropped before those of the two systems are set, so the result does
    // not depend on what an earlier test stored.
    storagetest::forgetCredentials();
    ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
    ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
    assttest::useInstalledDescription();
    assttest::Doubles doubles;
    doubles.reg<VmAssistant, hvtest::FakeVm>();
    auto* os = doubles.reg<OsAssistant, HostOs>();
    doubles.reg<FsAssistant, Flavour>("nfs", std::set<int>{eFsCanConnect});
    // The depth of the path decides the class: "fs1:/vol/vol1/" is a whole volume and loses its
    // trailing "/", "fs1:/vol/vol1/exports" lies below it and is a directory. On cm1 the junction
    // /vol1 is answered as /vol/vol1.
    struct Case {
        const char* mountPoint;
        const char* device;
        const char* className;
        const char* objName;
    } cases[] = {
        {"/mnt/whole", "fs1:/vol/vol1/", "FilerVolume", "fs1:/vol/vol1"},
        {"/mnt/dir", "fs1:/vol/vol1/exports", "FilerDirectory", "fs1:/vol/vol1/exports"},
        {"/mnt/junction", "cm1:/vol1", "FilerVolume", "cm1:/vol/vol1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint);
        os->mounted[c.mountPoint] = {c.device, "nfs", "rw,vers=3"};
        // A fresh operation for each mount, so the messages printed when a translation fails
        // belong to that mount alone.
        storagetest::Command op(STORAGE_SHOW);
        int status = 0;
        FileSystem* fs =
            FileSystem::acquire(&op, status, SoftPointer("FileSystem", c.mountPoint, ""));
        ASSERT_NE(fs, nullptr);
        ASSERT_EQ(fs->translate(), 0) << optest::messages(op.errorReports);
        // Fatal, because the next lines read through this pointer.
        ASSERT_NE(fs->m_filerDirSoftPtr, nullptr);
        EXPECT_EQ(fs->m_filerDirSoftPtr->getClassName(), c.className);
        EXPECT_EQ(fs->m_filerDirSoftPtr->getName(), c.objName);
        EXPECT_EQ(fs->getProtocol(), kFsProtocolNfs);
        EXPECT_EQ(fs->m_hvolSoftPtr, nullptr);
        EXPECT_EQ(fs->m_physDevSoftPtr, nullptr);

        std::list<SoftPointer*> dirs, devices, volumes;
        ASSERT_EQ(fs->getFilerDirSoftPtrs(dirs), 0);
        // Asked a second time with the same list: the object is already in it and must not be
        // added again, hence the size of 1 below.
        ASSERT_EQ(fs->getFilerDirSoftPtrs(dirs), 0);
        ASSERT_EQ(dirs.size(), 1u) << "named once";
        EXPECT_EQ(dirs.front()->getName(), c.objName);
        // Asking an NFS mount for physical devices succeeds with an empty list, whereas asking for
        // host volumes is refused with 210006. Callers have to treat the two answers differently.
        EXPECT_EQ(fs->getPhysicalDeviceSoftPtrs(devices), 0);
        EXPECT_TRUE(devices.empty());
        EXPECT_EQ(fs->getHostVolumeSoftPtrs(volumes), 210006);
        // Preset to true, so the expected false must have been written by the call.
        bool volMgr = true;
        EXPECT_EQ(fs->isVolMgr(volMgr), 0);
        EXPECT_FALSE(volMgr);
        FileSystem::release(fs);
    }
    // The file systems were released round by round, so the data bank can be emptied now, before
    // the configuration set up for the storage systems is closed.
    SblDataBank::removeAll();
    config_deinit();
}

}  // namespace
