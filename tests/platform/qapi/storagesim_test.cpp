// The storage-API client against the storage simulator, over HTTP and HTTPS, in a private
// network namespace.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qapi_ptr.h"
#include "platform/qapi/qapi.h"
#include "tests/bounded_wait.h"
#include "tests/platform/qapi/FakeQapiServer.h"

// Runs the client against a storage simulator started as a separate process, once for the whole
// suite. The setup writes a configuration into a temporary directory, spawns the simulator and
// reads its standard output through a pipe until it reports that it is ready. The tests then open
// handles over HTTP or HTTPS with the address, ports and password from that configuration. The
// teardown stops the process before it deletes the directory. What a test creates in the simulator
// stays there for the rest of the suite.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using qapitest::Elem;
using qapitest::Server;

const char* kAddr = "127.0.0.2";
// Fixed ports are possible because a network namespace has a port space of its own, apart from the
// host's listeners. The same values go into the configuration and into open().
const int kHttp = 8080, kHttps = 8443;

class QapiStorageSim : public ::testing::Test {
  protected:
    // Starts the simulator in steps that depend on each other. A missing root or a missing binary
    // only leaves a message for SetUp(); both return before anything is created, so the teardown
    // then finds nothing to do.
    static void SetUpTestSuite() {
        const std::string sim = std::string(KV_BINARY_DIR) + "/sim/storage/storage-sim";
        if (geteuid() != 0) {
            skip_ = "needs root for a private network namespace";
            return;
        }
        if (access(sim.c_str(), X_OK) != 0) {
            // Built by this tree: its absence is a failure, not a skip.
            missing_ = "cannot run " + sim + ": " + strerror(errno);
            return;
        }
        // Must come before the spawn: the child inherits the namespace of its parent, and in
        // another one the tests could not reach it.
        std::string err = qapitest::enterPrivateNetwork();
        ASSERT_EQ("", err);
        char err2[256] = {};
        ASSERT_NE(0, qa_startup(err2, sizeof err2)) << err2;

        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qapi-sim-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        const std::string config = dir_ + "/config.xml";
        // The temporary stream closes at the end of the statement, so the simulator finds a
        // complete file when it starts.
        std::ofstream(config) << "<storage-sim><system name=\"fs1\" address=\"" << kAddr
                              << "\" user=\"root\" password=\"simpw\" api=\"1.15\" http-port=\""
                              << kHttp << "\" https-port=\"" << kHttps
                              << "\" release=\"Cadmos Release 8.1.2: Mon Jan 12 10:00:00 PST "
                                 "2026\" serial=\"7123456789\"><volume name=\"vol1\" "
                                 "size=\"1g\"/></system></storage-sim>\n";

        int out[2];
        // Close-on-exec keeps both original pipe ends out of the simulator. The copy that adddup2
        // makes as its standard output does not have the flag and stays open.
        ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const std::string state = dir_ + "/state";
        std::vector<std::string> args = {sim, "--state", state, "--config", config};
        std::vector<char*> argv;
        // argv points into the strings of args, which must therefore stay alive and unchanged
        // until the spawn. The list ends with a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(0, posix_spawn(&pid_, sim.c_str(), &fa, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&fa);
        // With the parent's write end closed, the simulator holds the last one. If it dies early,
        // read() returns 0 and the loop ends at once instead of waiting for the deadline.
        close(out[1]);

        // Wait for its ready line.
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.find("storage-sim: ready") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            // Waits 200 ms at most so that the deadline is looked at regularly; a time-out or an
            // interrupted poll just tries again.
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[512];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            // Collects all output, since the ready line may arrive split over several reads; it is
            // also shown if the start fails.
            got.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        ASSERT_NE(std::string::npos, got.find("storage-sim: ready")) << got;
        // The CA certificate lies in the simulator's state directory; handles for HTTPS use it to
        // verify the server.
        caFile_ = state + "/ca/ca.crt";
    }
    static void TearDownTestSuite() {
        // The check matters because kill() with -1 would signal every process it is allowed to
        // reach.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waits for the process to end, within a limit, so that it no longer uses the
            // directory deleted below.
            kvtest::WaitChildWithin(pid_, "the storage simulator after SIGTERM",
                                    std::chrono::seconds(60));
            pid_ = -1;
        }
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_EQ(missing_, "");
    }

    // Gives a handle for the simulated system. HTTPS needs the transport, its own port and the CA
    // file; for HTTP the port is enough. Another password than the configured one produces a
    // refused login.
    static Server open(bool https, const char* password = "simpw") {
        Server s(qa_server_open(kAddr, 1, 3));
        EXPECT_TRUE(s);
        if (https) {
            EXPECT_EQ(0, qa_server_set_transport_type(s.get(), 1, 0));
            EXPECT_EQ(0, qa_server_set_port(s.get(), kHttps));
            EXPECT_EQ(0, qa_server_set_ca_location(s.get(), caFile_.c_str(), nullptr));
        } else {
            EXPECT_EQ(0, qa_server_set_port(s.get(), kHttp));
        }
        qa_server_set_style(s.get(), 0);
        qa_server_set_server_type(s.get(), 0);
        qa_server_set_admin_user(s.get(), "root", password);
        return s;
    }

    static std::string skip_, missing_, dir_, caFile_;
    static pid_t pid_;
};
std::string QapiStorageSim::skip_, QapiStorageSim::missing_, QapiStorageSim::dir_,
    QapiStorageSim::caFile_;
// -1 stands for no running simulator, both before the start and after the teardown.
pid_t QapiStorageSim::pid_ = -1;

TEST_F(QapiStorageSim, IdentityCallsOverHttpAndHttps) {
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        Server s = open(https);
        Elem v(qa_server_invoke(s.get(), "system-get-cadmosi-version", nullptr));
        ASSERT_EQ(1, qa_results_status(v.get())) << qa_results_reason(v.get());
        EXPECT_EQ(1, qa_child_get_int(v.get(), "major-version", 0));
        // The configuration sets api="1.15", which is read as major 1 and minor 15, not as a
        // decimal fraction.
        EXPECT_EQ(15, qa_child_get_int(v.get(), "minor-version", 0));

        Elem ver(qa_server_invoke(s.get(), "system-get-version", nullptr));
        ASSERT_EQ(1, qa_results_status(ver.get()));
        // The fallback is 1, so a reply without this child would fail the check and not pass as
        // "not clustered".
        EXPECT_EQ(0, qa_child_get_bool(ver.get(), "is-clustered", 1));
        EXPECT_NE(nullptr, std::strstr(qa_child_get_string(ver.get(), "version"), "Release 8.1.2"));

        Elem info(qa_server_invoke(s.get(), "system-get-info", nullptr));
        ASSERT_EQ(1, qa_results_status(info.get()));
        // Points into info and is not wrapped in an Elem, since freeing info frees the whole tree.
        qa_elem_t* si = qa_elem_child(info.get(), "system-info");
        EXPECT_STREQ("fs1", qa_child_get_string(si, "system-name"));
        EXPECT_STREQ("7123456789", qa_child_get_string(si, "system-serial-number"));
    }
}

// A refused login gets the client's own constant, while numbers in the server's result, 13001 and
// 9017, come through as they are.
TEST_F(QapiStorageSim, LoginAndCallFailuresCarryTheServersNumbers) {
    Server bad = open(false, "wrong");
    Elem r(qa_server_invoke(bad.get(), "system-get-version", nullptr));
    EXPECT_EQ(0, qa_results_status(r.get()));
    EXPECT_EQ(QA_ERRNO_LOGIN_FAILED, qa_results_errno(r.get()));

    Server s = open(true);
    Elem unknown(qa_server_invoke(s.get(), "no-such-call", nullptr));
    EXPECT_EQ(13001, qa_results_errno(unknown.get()));
    Elem absent(qa_server_invoke(s.get(), "lun-offline", "path", "/vol/vol1/nolun", nullptr));
    EXPECT_EQ(0, qa_results_status(absent.get()));
    EXPECT_EQ(9017, qa_results_errno(absent.get()));
    EXPECT_NE(nullptr, qa_results_reason(absent.get()));
}

TEST_F(QapiStorageSim, CreatesAndListsALun) {
    Server s = open(false);
    Elem req(qa_elem_new("lun-create-by-size"));
    qa_child_add_string(req.get(), "path", "/vol/vol1/lun0");
    // 104,857,600 bytes are 100 MiB, which fits into the volume of 1g in the configuration.
    qa_child_add_int64(req.get(), "size", INT64_C(104857600));
    qa_child_add_string(req.get(), "type", "solaris");
    qa_child_add_bool(req.get(), "space-reservation-enabled", 0);
    Elem made(qa_server_invoke_elem(s.get(), req.get()));
    ASSERT_EQ(1, qa_results_status(made.get())) << qa_results_reason(made.get());

    // The request element survives the first call and is sent again unchanged; now the path is
    // taken.
    Elem again(qa_server_invoke_elem(s.get(), req.get()));
    EXPECT_EQ(9012, qa_results_errno(again.get())) << "LUN exists";

    Elem list(qa_server_invoke(s.get(), "lun-list-info", "path", "/vol/vol1/lun0", nullptr));
    ASSERT_EQ(1, qa_results_status(list.get())) << qa_results_reason(list.get());
    std::vector<std::string> paths;
    qa_elem_iter_t it = qa_child_iterator(qa_elem_child(list.get(), "luns"));
    // The iterator returns null at the end. Its elements belong to list, so they are neither freed
    // nor used after it.
    while (qa_elem_t* lun = qa_iterator_next(&it)) {
        paths.push_back(qa_child_get_string(lun, "path"));
        EXPECT_EQ(INT64_C(104857600), qa_child_get_int64(lun, "size", 0));
    }
    // Comparing the whole vector also catches a LUN listed twice, as the refused second creation
    // might have left behind.
    EXPECT_EQ(std::vector<std::string>{"/vol/vol1/lun0"}, paths);
}

}  // namespace
