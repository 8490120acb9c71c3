// The storage tests' private world at its start: the trees it runs from stay in sight under
// its private /tmp wherever they lie, and a simulator that cannot start fails the test with
// the cause (the path, the errno, the simulator's own error output), never a skip.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/storagesim_env.h"

namespace {

namespace fs = std::filesystem;

const char* const kSystems =
    "<storage-sim><system name=\"w1\" address=\"127.0.0.2\" user=\"root\" password=\"simpw\"/>"
    "</storage-sim>";

// A stand-in that makes its CA as the simulator does and then fails at once, as a simulator
// that cannot listen does.
const char* const kQuits =
    "#!/bin/sh\n"
    "if [ \"$1\" = --make-ca ]; then mkdir -p \"$2/ca\" && : > \"$2/ca/ca.crt\"; exit; fi\n"
    "echo 'storage-sim: cannot listen on 127.0.0.2:80' >&2\n"
    "exit 3\n";

// What a world answered when started in a child process (the namespaces are the child's):
// its refusal, and whether that was a skip.
struct Answer {
    std::string why;
    bool skip = false;
};

Answer startIn(const std::string& simulator, const std::vector<std::string>& trees,
               const std::string& what) {
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed", false};
    int rc = kvtest::RunInChildWithin(
        [&] {
            close(fds[0]);
            // A world from scratch, whatever worlds this program started before, keeping only
            // the given trees in sight.
            credtest::privateNamespacesEntered() = false;
            kvtest::PrivateNetworkEntered() = false;
            credtest::madeDirs().clear();
            simenv::World world;
            world.simulator = simulator;
            world.trees = trees;
            credtest::Refusal refused = world.start(kSystems, "");
            world.stop();
            const std::string& text = refused.why;
            return write(fds[1], text.data(), text.size()) ==
                           static_cast<ssize_t>(text.size())
                       ? (refused.skip ? 2 : 0)
                       : 1;
        },
        what, std::chrono::seconds(300));
    close(fds[1]);
    Answer answer;
    char buf[1024];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        answer.why.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_TRUE(rc == 0 || rc == 2) << what << ": the child ended with " << rc;
    answer.skip = rc == 2;
    return answer;
}

void install(const std::string& to, const std::string& text) {
    fs::create_directories(fs::path(to).parent_path());
    credtest::writeFile(to, text);
    chmod(to.c_str(), 0755);
}

TEST(WorldStart, KeepsItsTreesInSightAndNamesWhyTheSimulatorDidNotStart) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for private namespaces";
    // The rows' trees lie in the host's /tmp, which each world covers with a tmpfs of its own.
    const std::string base = credtest::makeTempDir("/tmp");
    ASSERT_FALSE(base.empty()) << strerror(errno);
    const std::string built = KV_BINARY_DIR "/sim/storage/storage-sim";
    for (const char* tree : {"/tree", "/a tree"}) {
        std::error_code copied;
        fs::create_directories(base + tree + "/bin");
        fs::copy_file(built, base + tree + "/bin/storage-sim", copied);
        ASSERT_FALSE(copied) << "copying " << built << ": " << copied.message();
    }
    install(base + "/quits/bin/storage-sim", kQuits);
    fs::create_directories(base + "/empty/bin");

    struct Row {
        const char* what;
        std::string tree;  // the simulator is its bin/storage-sim
        bool kept;         // among the world's trees
        std::vector<std::string> causes;  // in the refusal; none: the world starts
    };
    const Row rows[] = {
        {"a tree under the private /tmp", base + "/tree", true, {}},
        {"a path with a space", base + "/a tree", true, {}},
        {"a tree left out of the world's trees",
         base + "/tree",
         false,
         {base + "/tree/bin/storage-sim", "out of sight", "No such file or directory"}},
        {"the simulator missing",
         base + "/empty",
         true,
         {"cannot run the simulator " + base + "/empty/bin/storage-sim",
          "No such file or directory"}},
        {"a simulator that exits at once",
         base + "/quits",
         true,
         {base + "/quits/bin/storage-sim ended before it was ready", "exit status 3",
          "its error output: storage-sim: cannot listen on 127.0.0.2:80"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The test's own trees stay in sight as well: an instrumented simulator reads the
        // sanitizer's suppression files in the source tree wherever it runs from.
        std::vector<std::string> trees = credtest::testTrees();
        if (row.kept) trees.push_back(row.tree);
        Answer answer = startIn(row.tree + "/bin/storage-sim", trees, row.what);
        EXPECT_FALSE(answer.skip) << answer.why;
        if (row.causes.empty()) EXPECT_EQ(answer.why, "");
        else EXPECT_NE(answer.why, "");
        for (const std::string& cause : row.causes)
            EXPECT_NE(answer.why.find(cause), std::string::npos) << cause << "\n" << answer.why;
    }
}

}  // namespace
