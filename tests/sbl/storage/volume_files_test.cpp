// Files a volume holds for the system itself, against simulated systems of both dialects: the
// piecewise transfers (and what a transfer that fails part-way leaves behind) and the lock
// files that processes take against each other.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bounded_wait.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

constexpr int kVolNotFound = 220006;
constexpr int kVolBusy = 220012;
// Far above every file these tests move.
constexpr long long kNoBound = 1LL << 30;

struct Dialect {
    const char* system;
    const char* address;
};
const Dialect kDialects[] = {{"fs1", "127.0.0.2"}, {"cm1", "127.0.0.5"}};

std::string pattern(size_t size) {
    std::string text(size, 'x');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 1024) % 26);
    return text;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class VolumeFiles : public ::testing::TestWithParam<Dialect> {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(GetParam().system, "root", "simpw", 0), 0);
        char dir[] = "/tmp/kv_volfiles_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        local = dir;
    }
    void TearDown() override {
        if (!started().error.empty()) return;
        started().world.clearFaults(GetParam().address);
        if (!local.empty()) std::system(("rm -rf '" + local + "'").c_str());
        config_deinit();
    }

    // The volume vol1 of the dialect's system, owned by op.
    FilerVolume* volume(Command& op) {
        std::string name = std::string(GetParam().system) + ":/vol/vol1";
        SoftPointer* sp = nullptr;
        EXPECT_EQ(FilerVolume::makeCname(&op, name, sp), 0) << optest::messages(op.errorReports);
        if (sp == nullptr) return nullptr;
        int status = -1;
        FilerVolume* fv = FilerVolume::acquire(&op, status, *sp);
        EXPECT_NE(fv, nullptr) << status << optest::messages(op.errorReports);
        delete sp;
        return fv;
    }

    // Storage-side reads and writes through the adapter, under the test's operation (an
    // object belongs to one operation at a time).
    struct Peek {
        Peek(const char* system, Command& op) : system(system), op(op) {}
        Filer* acquire() {
            SoftPointer sp("Filer", system, system);
            int status = 0;
            return Filer::acquire(&op, status, sp);
        }
        // The whole file, or the read's failure in status.
        std::string read(const std::string& path, int& status) {
            Filer* f = acquire();
            std::string all;
            int32_t offset = 0;
            for (status = f != nullptr ? 0 : -1; f != nullptr;) {
                int32_t got = 0;
                char* data = nullptr;
                status = f->getQuillon()->ascii_file_read(path, 1024, offset, got, data);
                if (status != 0 || got == 0) {
                    free(data);
                    break;
                }
                all.append(data, got);
                offset += got;
                free(data);
            }
            if (f != nullptr) Filer::release(f);
            return all;
        }
        bool present(const std::string& path) {
            int status = 0;
            read(path, status);
            return status != CRBL_ERROR_FILE_NOT_EXIST;
        }
        void write(const std::string& path, const std::string& text) {
            remove(path);
            Filer* f = acquire();
            ASSERT_NE(f, nullptr);
            // Pieces, as the storage API takes them.
            for (size_t at = 0; at < text.size(); at += 1024)
                EXPECT_EQ(f->getQuillon()->ascii_file_write(path, text.substr(at, 1024), at > 0),
                          0);
            Filer::release(f);
        }
        void remove(const std::string& path) {
            if (Filer* f = acquire()) {
                f->getQuillon()->file_delete(path, false);
                Filer::release(f);
            }
        }
        const char* system;
        Command& op;
    };

    int sent(const char* call) { return started().world.calls(GetParam().address, call); }
    // A fault rule that fails the nth matching call once.
    void failNth(const char* call, int nth, long errorNumber) {
        std::string body = std::string("<sim-fault-add><call>") + call +
                           "</call><action>fail</action><errno>" + std::to_string(errorNumber) +
                           "</errno><nth>" + std::to_string(nth) +
                           "</nth><times>1</times></sim-fault-add>";
        ASSERT_FALSE(started().world.sim(GetParam().address, body).empty()) << call;
    }
    std::string writeLocal(const std::string& name, const std::string& text) {
        std::string path = local + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string local;
};

INSTANTIATE_TEST_SUITE_P(Dialects, VolumeFiles, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.system); });

// ---- transfers ------------------------------------------------------------------------------

TEST_P(VolumeFiles, FilesGoAndComeBackInPiecesOfOneKibibyte) {
    struct Case {
        size_t size;
        int writes;  // one storage call per started kibibyte
        int reads;   // readFile: one per kibibyte and the one that finds the end
        // getFile and getContents: one per started kibibyte, a short last piece ending the
        // file; after a whole last piece the empty one that finds the end
        int fetches;
    };
    const Case cases[] = {
        {1, 1, 2, 1}, {1024, 1, 2, 2}, {2048, 2, 3, 3}, {2500, 3, 4, 3}, {65536, 64, 65, 65}};
    Command op(SNAP_CREATE);
    Peek peek(GetParam().system, op);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string text = pattern(c.size);
        const std::string filerPath = "/vol/vol1/toc_" + std::to_string(c.size);
        // An older, longer file there must not shine through.
        peek.write(filerPath, pattern(70000));
        FilerVolume* fv = volume(op);
        ASSERT_NE(fv, nullptr);
        const int writesBefore = sent("file-write-file");
        ASSERT_EQ(fv->putFile(filerPath, writeLocal("in", text)), 0)
            << optest::messages(op.errorReports);
        EXPECT_EQ(sent("file-write-file") - writesBefore, c.writes);
        int status = -1;
        EXPECT_TRUE(peek.read(filerPath, status) == text);

        std::string back;
        const int readsBefore = sent("file-read-file");
        ASSERT_EQ(fv->readFile(filerPath, back), 0) << optest::messages(op.errorReports);
        EXPECT_EQ(sent("file-read-file") - readsBefore, c.reads);
        EXPECT_TRUE(back == text) << back.size();

        // A local file that held more is replaced whole.
        const std::string out = writeLocal("out", std::string(text.size() + 4096, 'x'));
        const int fetchesBefore = sent("file-read-file");
        ASSERT_EQ(fv->getFile(out, filerPath, kNoBound), 0) << optest::messages(op.errorReports);
        EXPECT_EQ(sent("file-read-file") - fetchesBefore, c.fetches);
        EXPECT_TRUE(slurp(out) == text) << slurp(out).size();
        std::string contents;
        ASSERT_EQ(fv->getContents(filerPath, kNoBound, contents), 0);
        EXPECT_EQ(sent("file-read-file") - fetchesBefore, 2 * c.fetches);
        EXPECT_TRUE(contents == text) << contents.size();
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        FilerVolume::release(fv);
        peek.remove(filerPath);
    }
}

TEST_P(VolumeFiles, AnEmptyLocalFileLeavesNoFileAndNothingComesBackFromIt) {
    const std::string filerPath = "/vol/vol1/empty_toc";
    Command op(SNAP_CREATE);
    Peek peek(GetParam().system, op);
    peek.write(filerPath, "old contents");
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    EXPECT_EQ(fv->putFile(filerPath, writeLocal("empty", "")), 0);
    EXPECT_FALSE(peek.present(filerPath));

    // A missing storage file gives 220006, no report and no local file.
    for (const char* missing : {"/vol/vol1/empty_toc", "/vol/vol1/never_there"}) {
        SCOPED_TRACE(missing);
        const std::string out = local + "/got";
        EXPECT_EQ(fv->getFile(out, missing, kNoBound), kVolNotFound);
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    FilerVolume::release(fv);
}

TEST_P(VolumeFiles, APutFileWhoseThirdWriteFailsLeavesNoFile) {
    const std::string filerPath = "/vol/vol1/broken_toc";
    Command op(SNAP_CREATE);
    Peek peek(GetParam().system, op);
    peek.write(filerPath, "the previous table");
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    const std::string in = writeLocal("in", pattern(5000));
    failNth("file-write-file", 3, 13114);
    const int ret = fv->putFile(filerPath, in);
    EXPECT_NE(ret, 0);
    EXPECT_FALSE(peek.present(filerPath));
    FilerVolume::release(fv);
}

// A fetch into a local file or into memory reads a file of several pieces whole, to the short
// or empty piece that ends it; one that stops early, on a failed read or at its bound, leaves
// no local file and no contents.
TEST_P(VolumeFiles, AFetchCutShortLeavesNothing) {
    const std::string filerPath = "/vol/vol1/long_toc";
    Command op(SNAP_CREATE);
    Peek peek(GetParam().system, op);
    const std::string whole = pattern(3000);
    peek.write(filerPath, whole);
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    const std::string out = local + "/partial";
    // The fetch the way given; got is what it left (the local file's text, or the contents),
    // present whether a local file stayed.
    auto fetch = [&](bool toFile, long long bound, std::string& got, bool& present) {
        got = "left over";
        const int ret =
            toFile ? fv->getFile(out, filerPath, bound) : fv->getContents(filerPath, bound, got);
        present = access(out.c_str(), F_OK) == 0;
        if (toFile) got = present ? slurp(out) : "";
        unlink(out.c_str());
        return ret;
    };
    for (bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "into a local file" : "into memory");
        std::string got;
        bool present = false;
        failNth("file-read-file", 2, 13001);
        const int ret = fetch(toFile, kNoBound, got, present);
        EXPECT_NE(ret, 0);
        EXPECT_NE(ret, kVolNotFound);  // something had been read: the read's own failure
        EXPECT_FALSE(present);
        EXPECT_EQ(got, "");

        // The bound: the file read no further than the piece that crosses it.
        op.clearErrorReports();
        struct Case {
            long long bound;
            int status;
            int reads;  // the pieces up to the one that crosses the bound, or all (the last short)
        } cases[] = {{3000, 0, 3},
                     {2999, FilerVolume::kFileTooLarge, 3},
                     {2000, FilerVolume::kFileTooLarge, 2},
                     {1, FilerVolume::kFileTooLarge, 1}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.bound);
            const int readsBefore = sent("file-read-file");
            EXPECT_EQ(fetch(toFile, c.bound, got, present), c.status);
            EXPECT_EQ(sent("file-read-file") - readsBefore, c.reads);
            EXPECT_EQ(present, toFile && c.status == 0);
            EXPECT_EQ(got, c.status == 0 ? whole : "");
        }
        // A missing file: not found, nothing left.
        std::string contents = "left over";
        EXPECT_EQ(toFile ? fv->getFile(out, "/vol/vol1/no_such_toc", kNoBound)
                         : fv->getContents("/vol/vol1/no_such_toc", kNoBound, contents),
                  kVolNotFound);
        EXPECT_NE(access(out.c_str(), F_OK), 0);
        if (!toFile) {
            EXPECT_EQ(contents, "");
        }
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    }
    FilerVolume::release(fv);
    peek.remove(filerPath);
}

TEST_P(VolumeFiles, LocalFilesThatCannotBeOpenedAreReported) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    EXPECT_EQ(fv->putFile("/vol/vol1/x", local + "/no_such_file"), kVolNotFound);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1013);
    op.clearErrorReports();
    EXPECT_EQ(fv->getFile(local + "/no_dir/out", "/vol/vol1/x", kNoBound), 220017);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1015);
    op.clearErrorReports();
    std::string contents;
    EXPECT_EQ(fv->readFile("/vol/vol1/no_such_toc", contents), CRBL_ERROR_FILE_NOT_EXIST);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1589);
    FilerVolume::release(fv);
}

// ---- lock files -----------------------------------------------------------------------------

// Runs body in a child process and answers its exit code (the status, cut to 8 bits, or 255
// for anything that is not a clean exit).
template <typename F>
pid_t spawn(F body) {
    // No kept-alive storage connection may be shared with the child: the registered objects
    // that hold them go first.
    SblDataBank::removeAll();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int reap(pid_t pid) {
    const int wstatus =
        kvtest::WaitChildWithin(pid, "a process racing for the lock", std::chrono::seconds(120));
    if (wstatus < 0 || !WIFEXITED(wstatus)) return 255;
    return WEXITSTATUS(wstatus);
}

TEST_P(VolumeFiles, ProcessesRacingForTheSnapshotLockGetItOnceAmongThem) {
    const std::string lockPath = "/vol/vol1/.kelvane_lock";
    {
        // Nothing may stay owned by an operation of this process when the children start.
        Command op(SNAP_CREATE);
        Peek(GetParam().system, op).remove(lockPath);
    }
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(spawn([&]() {
            close(gate[1]);
            char go = 0;
            if (read(gate[0], &go, 1) != 0) return 254;
            Command op(SNAP_CREATE);
            FilerVolume* fv = volume(op);
            if (fv == nullptr) return 253;
            int ret = fv->acquirePutFileLock();
            const bool reported =
                op.errorReports.size() == 1 && op.errorReports.front()->getMessageNumber() == 1016;
            FilerVolume::release(fv);
            if (ret == 0) return 0;
            return ret == kVolBusy && reported ? 1 : 252;
        }));
    }
    close(gate[0]);
    close(gate[1]);  // every child starts now
    int winners = 0;
    int losers = 0;
    for (pid_t pid : children) {
        int code = reap(pid);
        SCOPED_TRACE(code);
        winners += code == 0;
        losers += code == 1;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(losers, 3) << "winners " << winners;

    // The lock stays with the first string; this process is kept out until it is deleted.
    Command op(SNAP_CREATE);
    Peek peek(GetParam().system, op);
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    EXPECT_EQ(fv->acquirePutFileLock(), kVolBusy);
    EXPECT_EQ(fv->releasePutFileLock(nullptr), 0);
    EXPECT_FALSE(peek.present(lockPath));
    op.clearErrorReports();
    EXPECT_EQ(fv->acquirePutFileLock(), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(fv->acquirePutFileLock(), 0);  // the holder may take it again
    int status = -1;
    struct utsname un {};
    uname(&un);
    const std::string mine = std::string(un.nodename) + "_" + std::to_string(getpid()) + " ";
    EXPECT_EQ(peek.read(lockPath, status), mine + mine);
    EXPECT_EQ(fv->releasePutFileLock(nullptr), 0);
    // Deleting a lock that is not there is the delete's failure, reported.
    EXPECT_NE(fv->releasePutFileLock(nullptr), 0);
    ASSERT_FALSE(op.errorReports.empty());
    EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 1017);
    FilerVolume::release(fv);
}

TEST_P(VolumeFiles, TheDatasetLockKeepsOtherProcessesOutAndTellsAStaleOne) {
    const std::string lockPath = "/vol/vol1/.dataset_lock";
    {
        // Nothing may stay owned by an operation of this process when the children start.
        Command op(SNAP_CREATE);
        Peek(GetParam().system, op).remove(lockPath);
    }
    // Another process takes the lock, refreshes it once and dies holding it.
    pid_t holder = spawn([&]() {
        Command op(SNAP_CREATE);
        FilerVolume* fv = volume(op);
        if (fv == nullptr) return 253;
        bool acquired = false;
        int ret = fv->acquireDatasetVolumeLock(&op, false, acquired);
        if (ret == 0 && acquired) ret = fv->refreshDatasetVolumeLock(&op);
        FilerVolume::release(fv);
        return ret == 0 && acquired ? 0 : 1;
    });
    const int holderPid = holder;
    ASSERT_EQ(reap(holder), 0);
    Command op(SNAP_CREATE);
    Peek peek(GetParam().system, op);
    int status = -1;
    const std::string held = "_" + std::to_string(holderPid) + "_#";
    EXPECT_EQ(peek.read(lockPath, status), held);

    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    // One asynchronous look: not taken, and what was seen is remembered.
    bool acquired = true;
    EXPECT_EQ(fv->acquireDatasetVolumeLock(&op, true, acquired), 0);
    EXPECT_FALSE(acquired);
    Operation::DatasetLockRecord record;
    ASSERT_TRUE(op.findDatasetLockRecord(fv->getObjectName(), record));
    EXPECT_EQ(record.lastContent, held);
    // Refresh and release of a lock this process does not hold change nothing.
    EXPECT_EQ(fv->refreshDatasetVolumeLock(&op), 0);
    EXPECT_EQ(fv->releaseDatasetVolumeLock(&op), 0);
    EXPECT_EQ(peek.read(lockPath, status), held);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);

    // Unchanged for more than 120 seconds: stale, reported, and the file stays.
    record.lastChangeTime -= 121;
    op.setDatasetLockRecord(record);
    EXPECT_EQ(fv->acquireDatasetVolumeLock(&op, true, acquired), 908);
    EXPECT_FALSE(acquired);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 2835);
    EXPECT_EQ(peek.read(lockPath, status), held);
    op.clearErrorReports();

    // Once the file is gone this process takes the lock; the record goes with that.
    peek.remove(lockPath);
    EXPECT_EQ(fv->acquireDatasetVolumeLock(&op, true, acquired), 0);
    EXPECT_TRUE(acquired);
    EXPECT_FALSE(op.findDatasetLockRecord(fv->getObjectName(), record));
    const std::string mine = "_" + std::to_string(getpid()) + "_";
    EXPECT_EQ(fv->refreshDatasetVolumeLock(&op), 0);
    EXPECT_EQ(peek.read(lockPath, status), mine + "#");
    EXPECT_EQ(fv->acquireDatasetVolumeLock(&op, false, acquired), 0);
    EXPECT_TRUE(acquired);
    EXPECT_EQ(fv->releaseDatasetVolumeLock(&op), 0);
    EXPECT_FALSE(peek.present(lockPath));
    EXPECT_EQ(fv->refreshDatasetVolumeLock(&op), 0);  // nothing to refresh: not recreated
    EXPECT_FALSE(peek.present(lockPath));
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    FilerVolume::release(fv);
}

// A take whose string was written but whose read-back failed has failed: the string it
// wrote goes again, or every later take would wait for it to go stale.
TEST_P(VolumeFiles, ADatasetLockTakeThatCannotReadItsStringBackLeavesNoLock) {
    const std::string lockPath = "/vol/vol1/.dataset_lock";
    Command op(SNAP_CREATE);
    Peek peek(GetParam().system, op);
    peek.remove(lockPath);
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        // The first read finds no file, the second would confirm the appended string.
        failNth("file-read-file", 2, 13114);
        bool acquired = true;
        EXPECT_NE(fv->acquireDatasetVolumeLock(&op, async, acquired), 0);
        EXPECT_FALSE(acquired);
        ASSERT_FALSE(op.errorReports.empty());
        EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 2836);
        op.clearErrorReports();
        EXPECT_FALSE(peek.present(lockPath));
        started().world.clearFaults(GetParam().address);
    }
    // Nothing is left in the way of the next take.
    bool acquired = false;
    EXPECT_EQ(fv->acquireDatasetVolumeLock(&op, false, acquired), 0);
    EXPECT_TRUE(acquired);
    EXPECT_EQ(fv->releaseDatasetVolumeLock(&op), 0);
    EXPECT_FALSE(peek.present(lockPath));
    FilerVolume::release(fv);
}

// A release whose read or delete fails once still gives the lock back: a lock left behind
// would block every later dataset command on the volume.
TEST_P(VolumeFiles, ADatasetLockReleaseSurvivesOneFailedCall) {
    const std::string lockPath = "/vol/vol1/.dataset_lock";
    Command op(SNAP_CREATE);
    Peek peek(GetParam().system, op);
    peek.remove(lockPath);
    FilerVolume* fv = volume(op);
    ASSERT_NE(fv, nullptr);
    for (const char* call : {"file-read-file", "file-delete-file"}) {
        SCOPED_TRACE(call);
        bool acquired = false;
        ASSERT_EQ(fv->acquireDatasetVolumeLock(&op, false, acquired), 0);
        ASSERT_TRUE(acquired);
        failNth(call, 1, 13114);
        EXPECT_EQ(fv->releaseDatasetVolumeLock(&op), 0);
        EXPECT_FALSE(peek.present(lockPath));
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        started().world.clearFaults(GetParam().address);
    }
    FilerVolume::release(fv);
}

// Asynchronous takes of dataset restores run one thread per volume on the same operation.
TEST(DatasetLockRecords, ThreadsOfOneOperationKeepTheirVolumesApart) {
    optest::TestOperation op(SNAP_CREATE);
    std::vector<kvtest::BoundedThread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&op, t]() {
            const std::string volume = "sys:/vol/v" + std::to_string(t);
            for (int i = 0; i < 2000; ++i) {
                Operation::DatasetLockRecord r{volume, std::to_string(i), i};
                op.setDatasetLockRecord(r);
                Operation::DatasetLockRecord seen;
                if (!op.findDatasetLockRecord(volume, seen) || seen.lastContent != r.lastContent)
                    ADD_FAILURE() << volume << " " << i;
                if (i % 3 == 0) op.removeDatasetLockRecord(volume);
            }
        });
    }
    for (auto& th : threads)
        th.join("a thread sharing the lock records", std::chrono::seconds(120));
    Operation::DatasetLockRecord seen;
    EXPECT_TRUE(op.findDatasetLockRecord("sys:/vol/v0", seen));
    EXPECT_EQ(seen.lastContent, "1999");
}

}  // namespace
