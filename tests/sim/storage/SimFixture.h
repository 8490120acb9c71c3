// Runs storage-sim in a private network namespace and talks to it over raw HTTP(S).
#pragma once

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/storage/Xml.h"
#include "tests/bounded_wait.h"

namespace simtest {

using storagesim::Elem;
namespace fs = std::filesystem;

// The simulator binds ports 80/443 on 127.0.0.x, so each test process gets its own loopback.
inline void privateNetwork() {
    // The flag belongs to the process, as the namespace does, so later tests reuse the loopback
    // set up by the first. It is set last: a failed step returns early and the next test tries
    // again.
    static bool done = false;
    if (done) return;
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare(CLONE_NEWNET) needs root: " << strerror(errno);
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // A new network namespace starts with its loopback down. The present flags are read first so
    // that setting the two below keeps the others.
    ASSERT_EQ(ioctl(s, SIOCGIFFLAGS, &ifr), 0);
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ASSERT_EQ(ioctl(s, SIOCSIFFLAGS, &ifr), 0);
    close(s);
    done = true;
}

// The defaults describe a call that got no usable answer: http stays 0 when the connection failed,
// and keeps the status code when the server refused or the body did not parse.
struct Result {
    int http = 0;
    bool passed = false;
    int errnum = 0;
    std::string reason;
    Elem out;
    // The pointer leads into this Result, so the Result must outlive it.
    const Elem* child(const std::string& n) const { return out.child(n); }
    // A missing element and an empty one both read as "" here; tests that must tell them apart ask
    // child() first.
    std::string text(const std::string& n) const {
        auto t = out.childText(n);
        return t ? *t : "";
    }
};

inline Result parseResult(int http, const std::string& body) {
    Result r;
    r.http = http;
    if (http != 200) return r;
    auto doc = storagesim::parseXml(body);
    if (!doc) return r;
    const Elem* res = doc->child("results");
    if (!res) return r;
    // Copied, because the parsed document ends with this function.
    r.out = *res;
    r.passed = res->childText("@status").value_or("") == "passed";
    r.errnum = std::atoi(res->childText("@errno").value_or("0").c_str());
    r.reason = res->childText("@reason").value_or("");
    return r;
}

// A test calls writeConfig, then start, then the call helpers. The directory holds both the
// configuration and the simulator's state until TearDown, so stop followed by start within one
// test is a restart on the same state.
class StorageSim : public ::testing::Test {
  protected:
    fs::path dir;
    // -1 means no simulator is running, which makes stop() harmless when repeated.
    pid_t pid = -1;
    std::string defaultAddr = "127.0.0.2";

    void SetUp() override {
        privateNetwork();
        char tmpl[] = "/tmp/storage-sim-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override {
        stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static std::string binary() { return std::string(KV_BINARY_DIR) + "/sim/storage/storage-sim"; }

    // The temporary stream closes at the end of the statement, so the file is complete before
    // start() runs.
    void writeConfig(const std::string& xml) { std::ofstream(dir / "config.xml") << xml; }

    // Starts the simulator and waits for its ready line.
    void start() {
        ASSERT_TRUE(fs::exists(binary())) << "build the storage-sim target first";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            std::string state = (dir / "state").string(), cfg = (dir / "config.xml").string();
            execl(binary().c_str(), "storage-sim", "--state", state.c_str(), "--config",
                  cfg.c_str(), static_cast<char*>(nullptr));
            // Reached when execl fails. _exit leaves without running the test program's own exit
            // handlers in the child.
            _exit(127);
        }
        // While the parent held this write end open, read() would not report end of file if the
        // simulator died early.
        close(out[1]);
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The 200 ms poll lets the 20 second limit be checked while the simulator is silent. Text
        // is gathered across reads since the ready line may arrive in pieces.
        while (got.find("ready") == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[256];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        ASSERT_NE(got.find("storage-sim: ready"), std::string::npos) << "simulator did not start";
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int st = kvtest::WaitChildWithin(pid, "the storage simulator after SIGTERM",
                                         std::chrono::seconds(60));
        // Cleared before the expectation, so TearDown does not signal a process that has already
        // been waited for.
        pid = -1;
        EXPECT_TRUE(st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0)
            << "simulator did not stop cleanly";
    }

    static std::string envelope(const std::string& call) {
        return "<qapi version=\"1.3\">" + call + "</qapi>";
    }

    Result post(const std::string& addr, int port, const std::string& path, const std::string& call,
                const std::string& user = "root", const std::string& pass = "pw") {
        httplib::Client cli(addr, port);
        cli.set_basic_auth(user.c_str(), pass.c_str());
        cli.set_read_timeout(30, 0);
        auto res = cli.Post(path.c_str(), envelope(call), "text/xml");
        if (!res) return Result{};
        return parseResult(res->status, res->body);
    }

    Result call(const std::string& xml) { return post(defaultAddr, 80, "/qapi/storage", xml); }
    Result callOn(const std::string& addr, const std::string& xml) {
        return post(addr, 80, "/qapi/storage", xml);
    }
    // Same address and account as call(), but on the simulator's own control path.
    Result sim(const std::string& xml) { return post(defaultAddr, 80, "/sim", xml); }

    // Passing call; the test stops with the reason when it fails.
    Result ok(const std::string& xml) {
        // A function that returns a value cannot use the ASSERT form, so a refused call is
        // recorded as a failure and its Result still goes back to the caller.
        Result r = call(xml);
        EXPECT_TRUE(r.passed) << xml << " -> " << r.http << " errno " << r.errnum << ": "
                              << r.reason;
        return r;
    }
};

// <name>text</name>
inline std::string el(const std::string& n, const std::string& t) {
    return "<" + n + ">" + storagesim::xmlEscape(t) + "</" + n + ">";
}

inline std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string o;
    // The unsigned type keeps bytes from 0x80 up from giving a negative index. "A" is 0x41 and
    // becomes "41".
    for (unsigned char c : s) {
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}

// The address, user and password match the defaults of defaultAddr and post(), so call() reaches
// this system without further arguments.
inline const char* kOneSystem = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="pw" api="1.15">
    <volume name="vol1" size="1g"><qtree name="q1"/></volume>
    <volume name="vol2" size="1g"/>
    <igroup name="ig1" type="iscsi" os-type="solaris"><initiator name="iqn.host1"/></igroup>
    <igroup name="ig2" type="iscsi" os-type="solaris"><initiator name="iqn.host1"/></igroup>
    <igroup name="ig3" type="fcp" os-type="solaris"><initiator name="10:00:00:00:c9:aa:bb:01"/></igroup>
  </system>
</storage-sim>)";

}  // namespace simtest
