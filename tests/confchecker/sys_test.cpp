/*
 * Drives the static Sys functions against real files, links, sockets and processes, mostly inside
 * a scratch directory. Much of it pins down how each function reports failure: some return false
 * or an empty string, others throw SysError carrying the system's error number, and for_each_line
 * just makes no call for a missing file. Queries follow symbolic links, so a link is judged by its
 * target. The line reader and the directory walk hand items to a member function whose false
 * answer ends the run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "confchecker/exceptions/SysError.h"
#include "confchecker/utils/sys.h"
#include "tests/bounded_wait.h"
#include "tests/confchecker/confcheck_fixtures.h"

namespace {

using utils::sys::Sys;
namespace fs = std::filesystem;

TEST(Sys, EnvironmentVariables) {
    // Removes a value the test process may have inherited. An unset and an empty variable both
    // read as "", so a caller cannot tell them apart.
    unsetenv("KVX_TEST_UNSET");
    setenv("KVX_TEST_EMPTY", "", 1);
    setenv("KVX_TEST_SET", "v a l", 1);
    EXPECT_EQ(Sys::GetEnvironmentVar("KVX_TEST_UNSET"), "");
    EXPECT_EQ(Sys::GetEnvironmentVar("KVX_TEST_EMPTY"), "");
    EXPECT_EQ(Sys::GetEnvironmentVar("KVX_TEST_SET"), "v a l");
}

TEST(Sys, ExecuteCommandCapturesStandardOutputOnly) {
    std::ostringstream out;
    out << "kept";
    // The result is a wait status, not the exit code, and has to be taken apart with WIFEXITED and
    // WEXITSTATUS. Output is appended to the stream, so "kept" survives.
    int status = Sys::ExecuteCommand("exit 3", out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(out.str(), "kept");

    std::ostringstream lines;
    // The first line, 5000 characters long, must arrive whole, with no break added where one read
    // ends and the next begins. The text sent to standard error must not appear.
    status = Sys::ExecuteCommand(
        "head -c 5000 /dev/zero | tr '\\0' x; echo; echo second; echo hidden >&2", lines);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines.str(), std::string(5000, 'x') + "\nsecond\n");

    EXPECT_EQ(WEXITSTATUS(Sys::ExecuteInShell("exit 5")), 5);
}

TEST(Sys, FileTypesAreTakenThroughLinks) {
    kvxtest::ScratchDir w;
    kvxtest::writeFile(w / "file", "abc");
    fs::create_directory(w / "dir");
    fs::create_symlink(w / "dir", w / "dirlink");
    fs::create_symlink(w / "gone", w / "dangling");
    ASSERT_EQ(mkfifo((w / "fifo").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = w / "sock";
    // sun_path is a fixed array. Staying below its size keeps the copy in bounds and leaves a zero
    // byte from the initialisation as terminator.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    sockPath.copy(addr.sun_path, sockPath.size());
    // Binding is what creates the socket's entry in the file system.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        std::string path;
        Sys::Type type;
        bool expected;
    } cases[] = {
        {w / "file", Sys::REGULAR_FILE, true},
        {w / "file", Sys::DIRECTORY, false},
        {w / "dir", Sys::DIRECTORY, true},
        {w / "dirlink", Sys::DIRECTORY, true},
        {w / "dirlink", Sys::SYMBOLIC_LINK, false},
        {w / "dangling", Sys::SYMBOLIC_LINK, false},
        {w / "dangling", Sys::REGULAR_FILE, false},
        {w / "fifo", Sys::NAMED_PIPE, true},
        {w / "sock", Sys::SOCKET, true},
        {"/dev/null", Sys::CHARACTER_DEVICE, true},
        // No such type, yet a value the enumeration can hold (its values fit in three bits).
        {w / "file", static_cast<Sys::Type>(7), false},
    };
    // SYMBOLIC_LINK is false even for links, because the type tested is the target's. The dangling
    // link has no target and so matches no type asked for.
    for (auto& c : cases)
        EXPECT_EQ(Sys::isType(c.path, c.type), c.expected) << c.path << " " << c.type;
    close(sock);

    EXPECT_TRUE(Sys::fileExists(w / "dirlink"));
    EXPECT_FALSE(Sys::fileExists(w / "dangling"));
    EXPECT_EQ(Sys::getFileSize(w / "file"), 3);
    EXPECT_THROW(Sys::getFileSize(w / "dangling"), exceptions::SysError);
    EXPECT_FALSE(Sys::ifRefersToParentDirectory(w / "dirlink"));
}

TEST(Sys, PermissionBitsAndTheProcessClass) {
    kvxtest::ScratchDir w;
    const std::string f = w / "f";
    kvxtest::writeFile(f, "");
    // Owned by the caller: only the owner bits count, whatever group and other allow.
    ASSERT_EQ(chmod(f.c_str(), 0044), 0);
    // Mode 0044 lets group and other read but not the owner. For the same reason ALL_R does not
    // hold below, although GROUP_R does.
    EXPECT_FALSE(Sys::processHasReadPermission(f));
    EXPECT_TRUE(Sys::hasPermission(f, Sys::GROUP_R));
    EXPECT_FALSE(Sys::hasPermission(f, Sys::ALL_R));
    // Setting adds bits and resetting clears them, leaving the others alone: 0044 becomes 0744,
    // then without the owner's write bit 0544.
    EXPECT_TRUE(Sys::setPermission(f, Sys::OWNER_RWX));
    EXPECT_TRUE(Sys::processHasAllPermission(f));
    EXPECT_TRUE(Sys::processHasReadExecutePermission(f));
    EXPECT_TRUE(Sys::resetPermission(f, Sys::OWNER_W));
    EXPECT_FALSE(Sys::processHasWritePermission(f));
    EXPECT_TRUE(Sys::processHasExecutePermission(f));
    EXPECT_EQ(fs::status(f).permissions(), fs::perms(0544));
    // A missing file is answered with false here, not with an exception.
    EXPECT_FALSE(Sys::setPermission(w / "missing", Sys::OWNER_R));
    EXPECT_FALSE(Sys::processHasReadPermission(w / "missing"));
}

TEST(Sys, CreateRenameDeleteAndTheirFailures) {
    kvxtest::ScratchDir w;
    EXPECT_TRUE(Sys::createDirectory(w / "d"));
    EXPECT_TRUE(fs::is_directory(w / "d"));
    EXPECT_THROW(Sys::createDirectory(w / "d"), exceptions::SysError);
    kvxtest::writeFile(w / "a", "x");
    EXPECT_TRUE(Sys::renameFile(w / "a", w / "b"));
    EXPECT_TRUE(fs::exists(w / "b"));
    EXPECT_TRUE(Sys::deleteFile(w / "b"));
    // An empty directory can be deleted through the same call as a file.
    EXPECT_TRUE(Sys::deleteFile(w / "d"));
    try {
        Sys::deleteFile(w / "b");
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "deleted a missing file";
    } catch (const exceptions::SysError& e) {
        EXPECT_EQ(e.getErrNo(), ENOENT);
    }
    EXPECT_THROW(Sys::renameFile(w / "b", w / "c"), exceptions::SysError);
}

TEST(Sys, LockedOpens) {
    kvxtest::ScratchDir w;
    kvxtest::writeFile(w / "f", "data");
    // An exclusive fcntl lock needs a descriptor open for writing, hence O_RDWR. Such locks belong
    // to the process and never conflict with its own requests, so the probe has to come from a
    // child.
    int fd = Sys::openWithExclusiveLock(w / "f", O_RDWR);
    ASSERT_GE(fd, 0);
    // Another process sees the lock and cannot take its own without waiting.
    pid_t child = fork();
    if (child == 0) {
        int other = open((w / "f").c_str(), O_RDWR);
        // Start and length stay zero, which means the whole file. Even a read lock conflicts with
        // an exclusive one.
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        // F_SETLK fails at once instead of waiting, so status 0 means the lock was refused. _exit
        // skips the exit handlers and buffers copied from the parent.
        _exit(fcntl(other, F_SETLK, &probe) == -1 ? 0 : 1);
    }
    int status = kvtest::WaitChildWithin(child, "the child probing the exclusive lock",
                                         std::chrono::seconds(60));
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fd);
    fd = Sys::openWithSharedLock(w / "f", O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_THROW(Sys::openWithSharedLock(w / "missing", O_RDONLY), exceptions::SysError);
}

TEST(Sys, ResolvePathAndWorkingDirectory) {
    kvxtest::ScratchDir w;
    fs::create_directory(w / "d");
    fs::create_symlink(w / "d", w / "l");
    // Resolved from left to right: l leads to d, ".." goes up to the scratch directory, and the
    // last l leads to d again. The string is rewritten in place.
    std::string p = w / "l/./../l";
    EXPECT_TRUE(Sys::resolvePath(p));
    EXPECT_EQ(p, w / "d");
    // The missing component stops the resolution although ".." would cancel it. The answer is
    // false and the string stays as it was.
    std::string missing = w / "missing/../x";
    EXPECT_FALSE(Sys::resolvePath(missing));
    EXPECT_EQ(missing, w / "missing/../x");
    // A link to itself and an overlong name fail for reasons other than absence, so they throw
    // instead of returning false.
    fs::create_symlink("loop", w / "loop");
    std::string loop = w / "loop";
    EXPECT_THROW(Sys::resolvePath(loop), exceptions::SysError);
    std::string tooLong = "/" + std::string(1100, 'a');
    EXPECT_THROW(Sys::resolvePath(tooLong), exceptions::SysError);

    // The scratch directory is the second argument here and the first in the next call, where l
    // counts as its target d. A path that does not exist gives false.
    EXPECT_TRUE(Sys::isParentDirectory(w / "d", w.path()));
    EXPECT_TRUE(Sys::isParentDirectory(w.path(), w / "l"));
    EXPECT_FALSE(Sys::isParentDirectory(w / "d", w / "missing"));

    std::string cwd;
    {
        kvxtest::CwdGuard guard("/");
        Sys::getCwd(cwd);
        // A slash is always appended, even to the root, which is why it reads "//". The string is
        // overwritten, not extended, as the second call shows.
        EXPECT_EQ(cwd, "//");
    }
    kvxtest::CwdGuard guard(w.path());
    Sys::getCwd(cwd);
    EXPECT_EQ(cwd, w.path() + "/");
}

TEST(Sys, ForEachLine) {
    kvxtest::ScratchDir w;
    // Records each line and returns false at stopAt, which ends the reading. The default is a
    // value that none of the test files contains.
    struct Reader {
        std::vector<std::string> lines;
        std::string stopAt = "\x01";
        bool line(const std::string& l) {
            lines.push_back(l);
            return l != stopAt;
        }
    };
    struct Case {
        std::string content;
        std::vector<std::string> expected;
    } cases[] = {
        {"x\ny\n", {"x", "y", ""}},
        {"x\ny", {"x", "y"}},
        {"", {""}},
    };
    // A final line break opens one more, empty line: "x\ny\n" makes three calls, and an empty file
    // still makes one.
    for (auto& c : cases) {
        kvxtest::writeFile(w / "f", c.content);
        Reader r;
        Sys::for_each_line(w / "f", &Reader::line, r);
        EXPECT_EQ(r.lines, c.expected) << c.content;
    }
    kvxtest::writeFile(w / "f", "a\nstop\nb\n");
    Reader stopper;
    stopper.stopAt = "stop";
    // The line that stops the reading has already been delivered, so it is recorded, and "b" is
    // not.
    Sys::for_each_line(w / "f", &Reader::line, &stopper);
    EXPECT_EQ(stopper.lines, (std::vector<std::string>{"a", "stop"}));
    Reader none;
    Sys::for_each_line(w / "missing", &Reader::line, none);
    EXPECT_TRUE(none.lines.empty());
}

struct Walker {
    std::vector<std::string> calls;
    std::string refuse;
    bool visit(const std::string& p) {
        calls.push_back(p);
        return p != refuse;
    }
    // Gives the position of the first call for p, or calls.size() if there was none; the early
    // stop test relies on the latter.
    std::size_t at(const std::string& p) const {
        return std::find(calls.begin(), calls.end(), p) - calls.begin();
    }
};

TEST(SysWalk, PostOrderAndEarlyStop) {
    kvxtest::ScratchDir w;
    const std::string root = w / "t";
    kvxtest::writeFile(root + "/a", "");
    kvxtest::writeFile(root + "/d/e", "");
    Walker all;
    EXPECT_TRUE(Sys::walkDirectory(root, &Walker::visit, all));
    // Siblings come in no fixed order, so the paths are compared as a set. The count catches a
    // path visited twice, which the set would hide.
    EXPECT_EQ(std::set<std::string>(all.calls.begin(), all.calls.end()),
              (std::set<std::string>{root + "/a", root + "/d/e", root + "/d", root}));
    EXPECT_EQ(all.calls.size(), 4u);
    // A directory is handed over after its contents, and the starting directory last, so a
    // callback may delete as it goes.
    EXPECT_LT(all.at(root + "/d/e"), all.at(root + "/d"));
    EXPECT_EQ(all.calls.back(), root);

    Walker stop;
    stop.refuse = root + "/d/e";
    EXPECT_FALSE(Sys::walkDirectory(root, &Walker::visit, &stop));
    EXPECT_EQ(stop.calls.back(), root + "/d/e");
    // Refusing d/e ends the entire walk, so neither d nor the root is handed over.
    EXPECT_EQ(stop.at(root + "/d"), stop.calls.size());
    EXPECT_EQ(stop.at(root), stop.calls.size());

    Walker missing;
    EXPECT_THROW(Sys::walkDirectory(w / "none", &Walker::visit, missing), exceptions::SysError);
}

// Links that lead back to a directory on the walked path are handed to the callback instead
// of being descended, so the walk ends; other linked directories are walked as usual.
TEST(SysWalk, SymbolicLinkCyclesEnd) {
    kvxtest::ScratchDir w;
    const std::string root = w / "t";
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b");
    fs::create_directories(root + "/d");
    // Relative targets count from the directory holding the link, so a and b lead into each other,
    // while up leads to the root and self to d.
    fs::create_symlink("../b", root + "/a/tob");
    fs::create_symlink("../a", root + "/b/toa");
    fs::create_symlink("..", root + "/d/up");
    fs::create_symlink(".", root + "/d/self");
    Walker walk;
    EXPECT_TRUE(Sys::walkDirectory(root, &Walker::visit, walk));
    // Below a, the link tob is entered because b is not yet on the path. Its toa leads back to a,
    // so it is handed over but not entered. The same happens from b, so both directories are seen
    // under two names, ten paths in all.
    const std::set<std::string> expected{root + "/a/tob/toa", root + "/a/tob",
                                         root + "/a",         root + "/b/toa/tob",
                                         root + "/b/toa",     root + "/b",
                                         root + "/d/up",      root + "/d/self",
                                         root + "/d",         root};
    EXPECT_EQ(std::set<std::string>(walk.calls.begin(), walk.calls.end()), expected);
    EXPECT_EQ(walk.calls.size(), expected.size());
    EXPECT_EQ(walk.calls.back(), root);
}

}  // namespace
