// The igroup and portset commands and their file: the file's text to the map and back, the
// listing's columns, and against storage-sim the adds (the checks on the storage system, a
// failing system among several), deletes and their refusals, and the file lock held from an
// add's read to its write-back.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/IgroupOperation.h"
#include "sbl/commands/PortsetOperation.h"
#include "sbl/core/NameTableFile.h"
#include "tests/sbl/filespec/engine_test_util.h"
#include "tests/sbl/filespec/setup_world.h"

namespace {

using enginetest::hasMessage;
using enginetest::IscsiHba;
using enginetest::kSystem;
using storagetest::started;

// A text already as wide as asked is returned unchanged. The comparison comes first because the
// unsigned subtraction would otherwise wrap round to a huge count.
std::string padded(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// ----- the file's text ----------------------------------------------------------------------

TEST(NameTableFileText, WordsToMap) {
    const std::string longSystem(5000, 's');
    const std::string longName(3000, 'n');
    // The parser takes words two at a time and gives line ends no meaning of their own: sys2, a
    // newline, a tab and ig2 still make one pair. If a system occurs twice the earlier pair stays,
    // and a last word without a partner is dropped without an error.
    struct Case {
        const char* what;
        std::string text;
        NameTableFile::Map expected;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"only blanks", " \n\t\n", {}},
        {"one line", "sys1\tig1\n", {{"sys1", "ig1"}}},
        {"no final newline", "sys1\tig1", {{"sys1", "ig1"}}},
        {"any white space between words",
         "  sys1   ig1\n\nsys2\n\tig2  ",
         {{"sys1", "ig1"}, {"sys2", "ig2"}}},
        {"first pair of a system counts", "sys1\tfirst\nsys1\tsecond\n", {{"sys1", "first"}}},
        {"last word without partner ignored", "sys1\tig1\nsys2\n", {{"sys1", "ig1"}}},
        {"words longer than any buffer",
         longSystem + "\t" + longName + "\n",
         {{longSystem, longName}}},
    };
    for (const Case& c : cases) {
        NameTableFile::Map map;
        NameTableFile::parse(c.text, map);
        EXPECT_EQ(map, c.expected) << c.what;
    }
}

TEST(NameTableFileText, MapToLinesInByteOrder) {
    const NameTableFile::Map map = {{"b", "ig2"}, {"B", "ig3"}, {"a", "ig1"}};
    // Byte order puts capitals before small letters, so B comes ahead of a. The fixed order makes
    // equal maps give equal files.
    EXPECT_EQ(NameTableFile::format(map), "B\tig3\na\tig1\nb\tig2\n");
    NameTableFile::Map back;
    NameTableFile::parse(NameTableFile::format(map), back);
    EXPECT_EQ(back, map);
}

TEST(NameTableFileText, WriteReplacesTheWholeFileAndKeepsItsMode) {
    const std::string dir = credtest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/igroup";
    credtest::writeFile(path, "old\tentry\nmore\tlines\n");
    // The mode is set by hand to one that a newly made file would not usually get, so the check
    // below shows that the write carried it over.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(NameTableFile::write(path, {{"sys1", "ig1"}}), 0);
    EXPECT_EQ(credtest::readFile(path), "sys1\tig1\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that stat returns along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    NameTableFile::Map map;
    EXPECT_EQ(NameTableFile::read(path, map), 0);
    EXPECT_EQ(map, (NameTableFile::Map{{"sys1", "ig1"}}));
    // Nowhere to write: 6, and no stray file is left behind.
    EXPECT_EQ(NameTableFile::write(dir + "/missing/igroup", map), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(NameTableFile::read(dir + "/none", map), CRBL_ERROR_NOT_FOUND);
    // The map still held sys1 from the read before, so this shows that a failed read empties it
    // and leaves no old entries to work with.
    EXPECT_TRUE(map.empty());
    unlink(path.c_str());
    // rmdir succeeds on an empty directory alone, so it doubles as the check for leftovers; the
    // table file has to be unlinked before it.
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "a temporary file was left in " << dir;
}

// The lookups of LUN mapping read the file as the commands write it.
TEST(NameTableFileText, MappingLookupsReadTheSameFormat) {
    std::string dir;
    const std::string longName(2500, 'g');
    // The first configure call supplies the directory; the second one, below, can then name files
    // inside it.
    ASSERT_TRUE(optest::configure({}, &dir));
    const std::string igroups = dir + "/igroup", portsets = dir + "/portset";
    // The text mixes the awkward forms: blanks in place of a tab, a system given twice, a very
    // long name and a last system without a partner or a newline.
    credtest::writeFile(igroups, "sys1 first\nsys1 second\nsys2\t" + longName + "\nsys3");
    credtest::writeFile(portsets, "sys1\tps1\n");
    ASSERT_TRUE(optest::configure({{"igroup-file", igroups}, {"portset-file", portsets}}));
    optest::TestOperation op;
    struct Case {
        const char* system;
        std::string igroup;
    } const cases[] = {{"sys1", "first"}, {"sys2", longName}, {"sys3", "kept"}, {"other", "kept"}};
    for (const Case& c : cases) {
        // The starting value shows what happens without an entry: the lookup returns 0 and leaves
        // the caller's string alone. That holds for other, which is not in the file, and for sys3,
        // which has no igroup beside it.
        std::string igroup = "kept";
        EXPECT_EQ(op.getConfiguredIgroup(c.system, igroup), 0) << c.system;
        EXPECT_EQ(igroup, c.igroup) << c.system;
    }
    std::string portset;
    EXPECT_EQ(op.getConfiguredPortset("sys1", portset), 0);
    EXPECT_EQ(portset, "ps1");
    config_deinit();
}

// ----- the listing --------------------------------------------------------------------------

TEST(NameTableListing, ColumnsFollowTheLongestNames) {
    const std::string twenty = "abcdefghijklmnopqrst";
    const std::string huge(3000, 'x');
    // least is the smallest width of the second column, here the length of its heading. The first
    // column is at least as wide as its own heading, 14, and three blanks separate the two. The
    // dashes cover the whole width: 14 + 3 + 12 = 29 for an empty portset list, 20 + 3 + 12 = 35
    // with the 20-character system and 14 + 3 + 18 = 35 with the long igroup name. Names are
    // padded to the column width, which leaves blanks at the line ends.
    struct Case {
        const char* what;
        NameTableFile::Map map;
        const char* heading;
        size_t least;
        std::string expected;
    };
    const Case cases[] = {
        {"no entries: heading and dashes only",
         {},
         "portset name",
         12,
         "appliance name   portset name\n" + std::string(29, '-') + "\n"},
        {"igroup heading is narrower",
         {},
         "igroup name",
         11,
         "appliance name   igroup name\n" + std::string(28, '-') + "\n"},
        {"a 20-character system and a short portset",
         {{twenty, "ps1ab"}},
         "portset name",
         12,
         "appliance name         portset name\n" + std::string(35, '-') + "\n" + twenty +
             "   ps1ab       \n"},
        {"a long igroup name widens the second column",
         {{"sys1", "a_long_igroup_name"}, {"sys2", "ig"}},
         "igroup name",
         11,
         "appliance name   igroup name       \n" + std::string(35, '-') +
             "\nsys1             a_long_igroup_name\nsys2             ig                \n"},
        {"lines of any length",
         {{huge, "ig1"}},
         "igroup name",
         11,
         padded("appliance name", 3003) + "igroup name\n" + std::string(3014, '-') + "\n" + huge +
             "   ig1        \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameTableOperation::formatListing(c.map, c.heading, c.least), c.expected)
            << c.what;
}

// ----- the commands against storage-sim -----------------------------------------------------

template <class Base>
class Cmd : public Base {
  public:
    explicit Cmd(int type) : Base(type) { setCaller(0, "root"); }
    // The reports are cleared here and not in run(), so a test can still look at them after the
    // command has returned.
    ~Cmd() override {
        Base::deinit();
        Base::clearErrorReports();
        Base::clearWarningReports();
    }
    using Base::errorReports;
    using Base::semIds;
    void setCaller(int callerUid, const std::string& name) {
        Base::uid = callerUid;
        Base::gid = callerUid;
        Base::userName = name;
    }
    // Runs the command of the record's type as the dispatcher does; the output goes to out.
    int run(setuptest::Record& record, std::string* out = nullptr) {
        // The job collects what the command prints. It lives only as long as this call, so its
        // output is copied out and the operation let go of it before the return; otherwise the
        // operation would keep a pointer to a dead object.
        optest::TestJob job("root", Base::getCmdType());
        Base::setJob(job.job);
        const int type = Base::getCmdType();
        // If init refuses the arguments no command runs and its status is returned, so a test sees
        // a refusal from either step in the same way.
        int status = Base::init(type, &record.info);
        if (status == 0) {
            if (type == PORTSET_ADD || type == IGROUP_ADD)
                status = Base::addEntries();
            else if (type == PORTSET_LIST || type == IGROUP_LIST)
                status = Base::listEntries();
            else
                status = Base::deleteEntries();
        }
        if (out != nullptr) *out = job.output();
        Base::setJob(nullptr);
        return status;
    }
    std::string messages() const { return optest::messages(errorReports); }
};

// An igroup command whose check on the storage system tells whether the file lock is held.
class WatchedIgroupOp : public Cmd<IgroupOperation> {
  public:
    using Cmd::Cmd;
    // Reads the semaphore at the moment of the check, which lies between reading the file and
    // writing it back, and then runs the real check, so the add goes on as usual. A value of 0
    // means the lock is taken, 1 that it is free.
    int checkOnSystem(Filer& filer, const std::string& typedName) override {
        lockValueDuringCheck = semctl(semIds[igroupFileLock], 0, GETVAL);
        return IgroupOperation::checkOnSystem(filer, typedName);
    }
    // Starts at a value that is neither a semaphore count nor the -1 of a failed semctl, so a
    // check that never ran cannot pass for a held lock.
    int lockValueDuringCheck = -2;
};

class NameTableCommands : public enginetest::EngineWorld {
  protected:
    void SetUp() override {
        EngineWorld::SetUp();
        // A skip in the base's SetUp returns to this function and does not end it, so it has to be
        // asked for before the world is used. The two paths then stay empty, which TearDown tests
        // for.
        if (IsSkipped()) return;
        igroupFile = started().world.dir + "/igroup-file";
        portsetFile = started().world.dir + "/portset-file";
        // Removes what an earlier test may have left, so each test starts without either file.
        unlink(igroupFile.c_str());
        unlink(portsetFile.c_str());
        configure({{"igroup-file", igroupFile}, {"portset-file", portsetFile}});
    }
    void TearDown() override {
        if (!igroupFile.empty()) unlink(igroupFile.c_str());
        if (!portsetFile.empty()) unlink(portsetFile.c_str());
        EngineWorld::TearDown();
    }
    // All names go into the one list the commands read. For an add the first is the igroup or
    // portset and the rest are systems; for a delete they are all systems.
    static setuptest::Record& record(setuptest::Record& r, const std::vector<std::string>& names) {
        return r.names(CMD_ELEMENT_FILER, names);
    }
    std::string igroupFile, portsetFile;
};

// Each step uses a new operation object, so the igroup file is the only thing that carries the
// entry from the add to the listing and on to the delete.
TEST_F(NameTableCommands, IgroupAddListDelete) {
    makeIgroup("ig1", {IscsiHba::kPort});
    {
        Cmd<IgroupOperation> op(IGROUP_ADD);
        setuptest::Record r;
        std::string out;
        EXPECT_EQ(op.run(record(r, {"ig1", kSystem}), &out), 0) << op.messages();
        EXPECT_EQ(out, "Added igroup configuration for appliance: fs1 \n");
        // The order turns round between command and file: the command names the igroup first,
        // while the line in the file begins with the system.
        EXPECT_EQ(credtest::readFile(igroupFile), "fs1\tig1\n");
    }
    {
        Cmd<IgroupOperation> op(IGROUP_LIST);
        setuptest::Record r;
        std::string out;
        EXPECT_EQ(op.run(record(r, {}), &out), 0) << op.messages();
        EXPECT_EQ(out, "appliance name   igroup name\n" + std::string(28, '-') +
                           "\nfs1              ig1        \n");
    }
    {
        // The storage system's own name is the key; an alias does not find it.
        Cmd<IgroupOperation> op(IGROUP_DELETE);
        setuptest::Record r;
        std::string out;
        // The unknown name comes first and does not stop the delete: fs1 after it is still
        // removed, while the failure remains the command's status. Taking out the last entry
        // leaves an empty file.
        EXPECT_EQ(op.run(record(r, {"127.0.0.2", kSystem}), &out), CRBL_ERROR_OBJECT_NOT_FOUND);
        EXPECT_TRUE(hasMessage(op.errorReports, 9190)) << op.messages();
        EXPECT_EQ(out, "Deleted igroup configuration for appliance: fs1 \n");
        EXPECT_EQ(credtest::readFile(igroupFile), "");
    }
}

TEST_F(NameTableCommands, RefusedIgroupsStoreNothing) {
    makeIgroup("ig_linux", {IscsiHba::kPort});
    // The igroup is made again under the same name with linux as its type and the port put back
    // in. It is thus neither missing nor empty, and the type is the one reason left for the
    // refusal.
    onSystem([](FilerQuillon* q) {
        q->igroup_destroy("ig_linux");
        ASSERT_EQ(q->igroup_create("ig_linux", "iscsi", "linux"), 0);
        ASSERT_EQ(q->igroup_add("ig_linux", IscsiHba::kPort, false), 0);
    });
    makeIgroup("ig_empty", {});
    struct Case {
        const char* igroup;
        int status;
        int message;
    } const cases[] = {
        {"ig_linux", CRBL_ERROR_INVALID_CMD, 9187},
        {"ig_empty", CRBL_ERROR_NOT_FOUND, 9188},
        {"ig_missing", CRBL_ERROR_NOT_FOUND, 9185},
        {"", CRBL_ERROR_INVALID_NAME, 9184},
    };
    // An entry of another system is in the file beforehand, so a refused add that rewrote or
    // emptied the file would show.
    const std::string before = "other\tig9\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.igroup);
        credtest::writeFile(igroupFile, before);
        Cmd<IgroupOperation> op(IGROUP_ADD);
        setuptest::Record r;
        std::string out;
        EXPECT_EQ(op.run(record(r, {c.igroup, kSystem}), &out), c.status) << op.messages();
        EXPECT_TRUE(hasMessage(op.errorReports, c.message)) << op.messages();
        EXPECT_EQ(out, "");
        EXPECT_EQ(credtest::readFile(igroupFile), before);
    }
}

TEST_F(NameTableCommands, SecondSystemFailingKeepsTheFirstAndTheFile) {
    makeIgroup("ig1", {IscsiHba::kPort});
    // The entries are out of order and fs1 has an old igroup. The expected text at the end shows
    // both effects of the write-back: fs1 is replaced and not added a second time, and the lines
    // are sorted while zzz keeps its entry.
    credtest::writeFile(igroupFile, "zzz\tkept\nfs1\told\n");
    Cmd<IgroupOperation> op(IGROUP_ADD);
    setuptest::Record r;
    std::string out;
    // cm1 has no igroup ig1: its refusal is the command's status.
    EXPECT_EQ(op.run(record(r, {"ig1", kSystem, "cm1"}), &out), CRBL_ERROR_NOT_FOUND);
    EXPECT_TRUE(hasMessage(op.errorReports, 9185)) << op.messages();
    EXPECT_EQ(out, "Added igroup configuration for appliance: fs1 \n");
    EXPECT_EQ(credtest::readFile(igroupFile), "fs1\tig1\nzzz\tkept\n");
}

TEST_F(NameTableCommands, FileRefusals) {
    // withFile tells whether the portset file exists beforehand; the igroup file never does. The
    // message depends on which name is at fault: an add with an empty portset name gives 8991,
    // while an empty system name in a delete, or an add that names no system, gives 8992.
    struct Case {
        const char* what;
        int type;
        std::vector<std::string> names;
        bool withFile;
        int status;
        int message;
    } const cases[] = {
        {"igroup delete without a file",
         IGROUP_DELETE,
         {kSystem},
         false,
         CRBL_ERROR_NOT_FOUND,
         9191},
        {"portset delete without a file",
         PORTSET_DELETE,
         {kSystem},
         false,
         CRBL_ERROR_NOT_FOUND,
         9081},
        {"portset delete of an empty name",
         PORTSET_DELETE,
         {""},
         true,
         CRBL_ERROR_INVALID_NAME,
         8992},
        {"portset delete of a system not in the file",
         PORTSET_DELETE,
         {"fs9"},
         true,
         CRBL_ERROR_OBJECT_NOT_FOUND,
         9079},
        {"portset add of an empty name",
         PORTSET_ADD,
         {"", kSystem},
         true,
         CRBL_ERROR_INVALID_NAME,
         8991},
        {"portset add naming no system", PORTSET_ADD, {"ps1"}, true, CRBL_ERROR_INVALID_NAME, 8992},
    };
    const std::string before = "fs1\tps0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(portsetFile.c_str());
        unlink(igroupFile.c_str());
        if (c.withFile) credtest::writeFile(portsetFile, before);
        // The operation lives inside one of the two branches below, so its status and messages are
        // copied out here before it is destroyed.
        int status = 0;
        std::string messages;
        bool found = false;
        if (c.type == IGROUP_DELETE) {
            Cmd<IgroupOperation> op(c.type);
            setuptest::Record r;
            status = op.run(record(r, c.names));
            found = hasMessage(op.errorReports, c.message);
            messages = op.messages();
        } else {
            Cmd<PortsetOperation> op(c.type);
            setuptest::Record r;
            status = op.run(record(r, c.names));
            found = hasMessage(op.errorReports, c.message);
            messages = op.messages();
        }
        EXPECT_EQ(status, c.status) << messages;
        EXPECT_TRUE(found) << messages;
        // No case may create the igroup file, neither the portset commands nor the igroup delete
        // that fails because the file is missing.
        EXPECT_EQ(access(igroupFile.c_str(), F_OK), -1);
        // An existing file has to keep its bytes, and a missing one has to stay missing: a refused
        // delete must not leave an empty file behind.
        if (c.withFile)
            EXPECT_EQ(credtest::readFile(portsetFile), before);
        else
            EXPECT_EQ(access(portsetFile.c_str(), F_OK), -1);
    }
}

TEST_F(NameTableCommands, PortsetTheSystemDoesNotListIsNotStored) {
    credtest::writeFile(portsetFile, "fs9\tps9\n");
    Cmd<PortsetOperation> op(PORTSET_ADD);
    setuptest::Record r;
    std::string out;
    // The storage system refuses the named query: its status is the command's.
    const int status = op.run(record(r, {"ps_missing", kSystem}), &out);
    EXPECT_EQ(status, CRBL_ERROR_NOT_FOUND);
    // The pointer leads into the operation's own list, so it is used while op is alive and its
    // reports are not yet cleared.
    const ErrorReport* report = nullptr;
    for (const ErrorReport* e : op.errorReports)
        if (e->getMessageNumber() == 9078) report = e;
    ASSERT_NE(report, nullptr) << op.messages();
    EXPECT_EQ(report->getMessage(), "Could not find portset:ps_missing for appliance:fs1");
    // Here the report wraps the status of the failed query, so not found has to be taken out as
    // the suberror. In the next test the query itself succeeds and the report's code is plainly
    // CRBL_ERROR_NOT_FOUND.
    EXPECT_EQ(CRBL_SUBERROR(report->getCode()), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(out, "");
    EXPECT_EQ(credtest::readFile(portsetFile), "fs9\tps9\n");
}

TEST_F(NameTableCommands, PortsetNotAmongThoseAPassingCallListsIsNotFound) {
    // The holmrack dialect lists every portset whatever the name asked: the call passes.
    Cmd<PortsetOperation> op(PORTSET_ADD);
    setuptest::Record r;
    std::string out;
    EXPECT_EQ(op.run(record(r, {"ps_missing", "cm1"}), &out), CRBL_ERROR_NOT_FOUND)
        << op.messages();
    const ErrorReport* report = nullptr;
    for (const ErrorReport* e : op.errorReports)
        if (e->getMessageNumber() == 9078) report = e;
    ASSERT_NE(report, nullptr) << op.messages();
    EXPECT_EQ(report->getCode(), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(out, "");
    // SetUp removed the file and this test writes none, so the empty text means that the refused
    // add stored nothing.
    EXPECT_EQ(credtest::readFile(portsetFile), "");
}

TEST_F(NameTableCommands, TheFileLockSpansTheAddOnce) {
    makeIgroup("ig1", {IscsiHba::kPort});
    // A semaphore of the test's own stands for the host-wide igroup file lock.
    const int sem = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    ASSERT_GE(sem, 0);
    // A semaphore starts as free at 1; taking the lock brings it to 0, and a second take would
    // then block.
    ASSERT_EQ(semctl(sem, 0, SETVAL, 1), 0);
    const int saved = g_enableParallelOps;
    {
        WatchedIgroupOp op(IGROUP_ADD);
        setuptest::Record r;
        record(r, {"ig1", kSystem});
        // The test calls init itself and does not use run(), because the semaphore has to be put
        // in after init and before the add.
        ASSERT_EQ(op.init(IGROUP_ADD, &r.info), 0);
        op.semIds[Operation::igroupFileLock] = sem;
        // Parallel operation is switched on for the add alone and the old value put back right
        // after it, so other tests do not inherit the setting.
        g_enableParallelOps = 1;
        // A second take inside would never return: the lock is a semaphore of one.
        EXPECT_EQ(op.addIgroups(), 0) << op.messages();
        g_enableParallelOps = saved;
        // Takes the test's semaphore out of the operation before its destructor runs deinit, so
        // the value read after the block is what the add itself left.
        op.semIds[Operation::igroupFileLock] = -1;
        EXPECT_EQ(op.lockValueDuringCheck, 0) << "the lock is not held between read and write";
    }
    // Back at 1, the lock was given back exactly as often as it was taken: 0 would mean it is
    // still held, 2 that it was released twice.
    EXPECT_EQ(semctl(sem, 0, GETVAL), 1);
    EXPECT_EQ(credtest::readFile(igroupFile), "fs1\tig1\n");
    // A System V semaphore outlives the process that made it, so it has to be removed by hand.
    semctl(sem, 0, IPC_RMID);
}

}  // namespace
