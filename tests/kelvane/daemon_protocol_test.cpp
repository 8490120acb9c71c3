// The client's command-line-service road against a scripted double of the service
// (kvxcli_double.py): what reaches the terminal, what reaches the daemon, the command's exit
// status. Each command runs in a child process, as kelvane runs one command per process.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kelvane/daemon_protocol.h"
#include "cli/kelvane/run_perl_cli.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "tests/bounded_wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t countStatusPolls(const std::string& log) {
    size_t polls = 0;
    for (size_t at = 0; (at = log.find("\"StatusTag\"", at)) != std::string::npos; ++at) ++polls;
    return polls;
}

struct Outcome {
    int exitStatus = -1;
    std::string out;
    std::string err;
    std::string log;  // the double's requests, one JSON line each
};

class DaemonProtocol : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kvclitest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }

    void TearDown() override {
        stopDouble();
        fs::remove_all(dir_);
    }

    // Starts the double with the script (JSON text); the port it listens on.
    int startDouble(const std::string& script) {
        std::ofstream(dir_ + "/script.json") << script;
        double_ = fork();
        if (double_ == 0) {
            std::string tool = std::string(KV_SOURCE_DIR) + "/tests/kelvane/kvxcli_double.py";
            execl("/usr/bin/python3", "python3", tool.c_str(), (dir_ + "/script.json").c_str(),
                  (dir_ + "/requests.log").c_str(), (dir_ + "/port").c_str(), nullptr);
            _exit(127);
        }
        // The double writes the file whole once it listens (a rename).
        EXPECT_TRUE(kvtest::WaitUntil([this] { return fs::exists(dir_ + "/port"); },
                                      "the double's port file"));
        return atoi(readFile(dir_ + "/port").c_str());
    }

    void stopDouble() {
        if (double_ > 0) {
            kill(double_, SIGKILL);
            kvtest::WaitChildWithin(double_, "the client double after SIGKILL", 60s);
            double_ = -1;
        }
    }

    // The configuration the child reads: the port, the heart-beat (seconds) and a credential
    // store holding the daemon password; with `tls`, HTTPS to the daemon on that port, its
    // certificate trusted (makeCertificate).
    void configure(int port, int heartBeat = 1, bool tls = false) {
        std::string https;
        if (tls)
            https =
                "<variable name=\"use-https-to-daemon\" type=\"boolean\" default=\"on\"/>\n"
                "<variable name=\"daemon-https-port\" type=\"integer\" default=\"" +
                std::to_string(port) +
                "\"/>\n"
                "<variable name=\"kvx-daemon-certificate-path\" type=\"string\" "
                "default=\"" +
                dir_ + "/cert.pem\"/>\n";
        std::ofstream(dir_ + "/desc.xml")
            << "<kvconfig>\n"
            << https << "<variable name=\"daemon-http-port\" type=\"integer\" default=\"" << port
            << "\"/>\n"
               "<variable name=\"client-status-heartbeat\" type=\"integer\" default=\""
            << heartBeat
            << "\"/>\n"
               "<variable name=\"kvx-password-file\" type=\"string\" default=\""
            << dir_
            << "/pw1\"/>\n"
               "<variable name=\"credential-passphrase\" type=\"string\" default=\"test "
               "phrase\"/>\n"
               "<variable name=\"credential-iv\" type=\"string\" "
               "default=\"0123456789abcdef\"/>\n"
               "</kvconfig>\n";
        std::ofstream(dir_ + "/kelvane.conf") << "";
    }

    // Runs one command in a child: type and record as the command entry builds them, standard
    // input from the text. interruptAfter: SIGINT once the double has logged that many status
    // requests.
    Outcome run(int type, cli_command_info info, const std::string& input = "",
                int interruptAfter = 0, bool withPassword = true) {
        std::ofstream(dir_ + "/stdin") << input;
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            int in = open((dir_ + "/stdin").c_str(), O_RDONLY);
            int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (!config_init((dir_ + "/desc.xml").c_str(), (dir_ + "/kelvane.conf").c_str()))
                _exit(120);
            if (withPassword && access_set(KVX_DAEMON_ENTRY, "root", "Secret pass", 1) != 0)
                _exit(121);
            int status = send_command_to_daemon(type, &info);
            fflush(nullptr);
            _exit(cli_exit_status(status));
        }
        if (interruptAfter > 0) {
            EXPECT_TRUE(kvtest::WaitUntil(
                [&] {
                    return countStatusPolls(readFile(dir_ + "/requests.log")) >=
                           static_cast<size_t>(interruptAfter);
                },
                "the client's status polls before the interrupt"));
            // The exchange (or sleep) under way: the client waits in it, asleep.
            const std::string status = "/proc/" + std::to_string(child) + "/status";
            EXPECT_TRUE(kvtest::WaitUntil(
                [&] { return kvtest::ProcStatusField(status, "State").rfind("S", 0) == 0; },
                "the client waiting in its exchange"));
            kill(child, SIGINT);
        }
        Outcome outcome;
        // Far below the double's holds: a client that waited for them would be killed here.
        int status = kvtest::WaitChildWithin(child, "the client", 20s);
        outcome.exitStatus = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = readFile(dir_ + "/stdout");
        outcome.err = readFile(dir_ + "/stderr");
        outcome.log = readFile(dir_ + "/requests.log");
        return outcome;
    }

    // A key and a certificate for localhost in the test's directory (PREFIXkey.pem,
    // PREFIXcert.pem; the client trusts cert.pem), made by openssl; the double's "tls" entry
    // naming them.
    std::string makeCertificate(const std::string& prefix = "") {
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("openssl", "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                   "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                   "-keyout", (dir_ + "/" + prefix + "key.pem").c_str(), "-out",
                   (dir_ + "/" + prefix + "cert.pem").c_str(), nullptr);
            _exit(127);
        }
        int status = kvtest::WaitChildWithin(child, "openssl making the certificate", 60s);
        EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return R"("tls":{"cert":")" + dir_ + "/" + prefix + R"(cert.pem","key":")" + dir_ + "/" +
               prefix + R"(key.pem"})";
    }

    static cli_command_info record() {
        cli_command_info info;
        memset(static_cast<void*>(&info), 0, sizeof info);
        info.version = CMD_INFO_VERSION;
        info.output = stdout;
        info.errors = stderr;
        return info;
    }

    std::string dir_;
    pid_t double_ = -1;
};

// Job outcomes: the texts as they arrive, the status the poll ends with.
TEST_F(DaemonProtocol, JobOutcomesBecomeOutputAndStatus) {
    struct Case {
        const char* name;
        const char* status;  // the double's status replies (JSON list)
        const char* out;
        const char* err;
        int exitStatus;
    } cases[] = {
        {"texts printed verbatim, then done",
         R"([{"status":1,"output":"50% done %s %n\n"},{"status":2,"output":"ok\n","error":"w\n"}])",
         "50% done %s %n\nok\n", "w\n", 0},
        {"failed with a partial-success code", R"([{"status":3,"errorCode":261,"error":"p\n"}])",
         "", "p\n", 5},
        {"cancelled elsewhere: nothing more", R"([{"status":6,"output":"not shown"}])", "", "", 0},
        {"created, then done", R"([{"status":4},{"status":2,"output":"late\n"}])", "late\n", "", 0},
        // A job the daemon no longer knows must not be polled for ever.
        {"job unknown to the daemon", R"([{"status":4,"errorCode":72,"output":"Job not found"}])",
         "", "Job not found\n", 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopDouble();
        fs::remove(dir_ + "/port");
        fs::remove(dir_ + "/requests.log");
        configure(startDouble(std::string(R"({"status":)") + c.status + "}"));
        Outcome o = run(CONFIG_LIST, record());
        EXPECT_EQ(o.exitStatus, c.exitStatus);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

// A job that runs for 0.6 s under a 5-second heart-beat: polled at the short, growing
// intervals, its end is seen a few polls later, not after a heart-beat (the old client polled
// twice, the second time 5 s on). At most 7 polls: 10+20+50+100+200 ms of waits come before the
// 6th, the 7th follows 500 ms later, well after the end; more would mean polling too fast.
TEST_F(DaemonProtocol, AShortJobsEndIsSeenWithinTheGrowingPolls) {
    configure(
        startDouble(R"({"status":[{"status":1,"until":0.6},{"status":2,"output":"done\n"}]})"), 5);
    Outcome o = run(CONFIG_LIST, record());
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    EXPECT_EQ(o.out, "done\n");
    size_t polls = countStatusPolls(o.log);
    EXPECT_GE(polls, 3u) << o.log;
    EXPECT_LE(polls, 7u) << o.log;
}

// The waits grow up to the heart-beat and keep it from then on.
TEST(StatusPollInterval, GrowsToTheHeartBeat) {
    struct Case {
        int poll, heartBeat;
        long ms;
    } cases[] = {
        {0, 1, 0},      {1, 1, 10},  {2, 1, 20},   {3, 1, 50},    {4, 1, 100},
        {5, 1, 200},    {6, 1, 500}, {7, 1, 1000}, {40, 1, 1000}, {7, 3, 3000},
        {100, 3, 3000}, {6, 0, 500}, {7, 0, 1000}, {7, -2, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_poll_interval_ms(c.poll, c.heartBeat), c.ms)
            << c.poll << " " << c.heartBeat;
}

// What the execute request carries: type 48 goes to the service as it is, with the working
// directory, the 17 lists by position and the copied texts and sizes.
TEST_F(DaemonProtocol, ExecuteCarriesTheRecord) {
    configure(startDouble(R"({"status":[{"status":2}]})"));
    cli_command_info info = record();
    char line[] = "kelvane config list";
    char name0[] = "fs1";
    char* names[] = {name0, nullptr};
    info.cmd_line = line;
    info.force = 1;
    info.lunsize = 5368709120ULL;
    info.cmd_elements[CMD_ELEMENT_FS] = {CMD_ELEMENT_FS, 2, names};
    Outcome o = run(KVAPI_DATASET_JOB_RESULT, info);
    EXPECT_EQ(o.exitStatus, 0) << o.out << o.err;
    std::string execute = o.log.substr(0, o.log.find('\n'));
    EXPECT_NE(execute.find("\"op\": \"KVXCommandInfo\""), std::string::npos) << execute;
    EXPECT_NE(execute.find("\"cmd-type\": \"48\""), std::string::npos) << execute;
    EXPECT_NE(execute.find("\"cmd-line\": \"kelvane config list\""), std::string::npos);
    EXPECT_NE(execute.find("\"lunsize\": \"5368709120\""), std::string::npos);
    EXPECT_NE(execute.find("\"cwd\": \"" + fs::current_path().string() + "\""), std::string::npos)
        << execute;
    EXPECT_NE(execute.find("\"names\": [\"fs1\", \"\"]"), std::string::npos) << execute;
    size_t lists = 0;
    for (size_t at = 0; (at = execute.find("\"names\":", at)) != std::string::npos; ++at) ++lists;
    EXPECT_EQ(lists, 17u);
    // The basic-authentication pair: the caller's login name and the stored password.
    EXPECT_NE(execute.find("\"auth\": \"Basic "), std::string::npos);
    EXPECT_EQ(o.log.find("Secret pass"), std::string::npos);
}

// The job's questions: the prompt as it came, the typed line sent with its newline.
TEST_F(DaemonProtocol, QuestionsAreAnsweredFromStandardInput) {
    std::string longAnswer(200, 'x');
    struct Case {
        const char* name;
        std::string input;
        std::string sent;
    } cases[] = {
        {"a typed line", "yes\n", "yes\\n"},
        {"a line longer than the first buffer", longAnswer + "\n", longAnswer + "\\n"},
        {"input closed at once", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopDouble();
        fs::remove(dir_ + "/port");
        fs::remove(dir_ + "/requests.log");
        configure(startDouble(
            R"({"status":[{"status":5,"output":"Proceed? "},{"status":2,"output":"done\n"}]})"));
        Outcome o = run(CONFIG_LIST, record(), c.input);
        EXPECT_EQ(o.exitStatus, 0) << o.err;
        EXPECT_EQ(o.out, "Proceed? done\n");
        EXPECT_NE(o.log.find("\"answer\": \"" + c.sent + "\""), std::string::npos) << o.log;
    }
}

// Failed exchanges and refusals: one line, and a status that is not success.
TEST_F(DaemonProtocol, FailuresEndTheCommandWithTheirCode) {
    struct Case {
        const char* name;
        const char* script;
        const char* out;
        const char* err;
        int exitStatus;
    } cases[] = {
        {"execute refused", R"({"execute":{"tag":"Unknown","errorCode":7}})",
         "KVXCommandExecute() Internal API error\n", "", 7},
        {"wrong password", R"({"http":401})",
         "9000-015 HTTP ERROR : 401 : Unauthorized.Failed to Authenticate to the Daemon \n", "",
         401 & 127},
        // A status exchange that fails must not report the command as done.
        {"status exchange dropped", R"({"status":[{"status":1},{"drop":true}]})",
         "9000-015 Unknown Error : -1 : Please check if the daemon has been stopped \n"
         "The command still runs in the daemon as job A1b2C3d4E5; kelvane no longer waits for "
         "it.\n",
         "", 127},
        {"answer refused",
         R"({"status":[{"status":5,"output":"Q? "}],"input":{"errorCode":72,"message":"Job not found"}})",
         "Q? ", "Job not found\n", 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopDouble();
        fs::remove(dir_ + "/port");
        fs::remove(dir_ + "/requests.log");
        configure(startDouble(c.script));
        Outcome o = run(CONFIG_LIST, record(), "y\n");
        EXPECT_EQ(o.exitStatus, c.exitStatus);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

TEST_F(DaemonProtocol, NoDaemonAndNoPassword) {
    int port = startDouble("{}");
    stopDouble();  // nothing listens on the port any more
    configure(port);
    Outcome o = run(CONFIG_LIST, record());
    EXPECT_EQ(o.exitStatus, 28);
    EXPECT_EQ(o.out,
              "9000-015 SOAP ERROR : 28 : A connection error occured. Please check if kelvaned "
              "is running \n");

    fs::remove(dir_ + "/pw1");
    o = run(CONFIG_LIST, record(), "", 0, false);
    EXPECT_EQ(o.exitStatus, 13);
    EXPECT_EQ(o.err, "No entry found for daemon password. Please run kelvaned passwd.\n");
}

// An interrupt while the client waits (here on a status reply the double holds back) cancels
// the job on a fresh exchange at once and ends the client with 1.
TEST_F(DaemonProtocol, InterruptCancelsTheJob) {
    struct Case {
        const char* name;
        const char* script;
        const char* out;
    } cases[] = {
        {"during a held exchange",
         R"({"status":[{"status":1},{"status":1,"hold":120}],"cancel":{"cancelStatus":"true","message":"cancel succeeded"}})",
         "cancel succeeded\n"},
        {"during the heart-beat, cancel refused",
         R"({"status":[{"status":1}],"cancel":{"cancelStatus":"false"}})",
         "cancel request did not succeed on daemon\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopDouble();
        fs::remove(dir_ + "/port");
        fs::remove(dir_ + "/requests.log");
        configure(startDouble(c.script));
        Outcome o = run(CONFIG_LIST, record(), "", 2);
        EXPECT_EQ(o.exitStatus, 1);
        EXPECT_EQ(o.out, c.out);
        EXPECT_NE(o.log.find("\"op\": \"CancelTag\", \"auth\": \"Basic "), std::string::npos)
            << o.log;
        EXPECT_NE(o.log.find("\"tag\": \"A1b2C3d4E5\"}"), std::string::npos) << o.log;
    }
}

size_t countOf(const std::string& log, const std::string& op) {
    size_t found = 0;
    const std::string key = "\"op\": \"" + op + "\"";
    for (size_t at = 0; (at = log.find(key, at)) != std::string::npos; ++at) ++found;
    return found;
}

// Exchanges the daemon refused unread (503, or over TLS a close before the handshake) are made
// again until it takes them: an execute, the polls of the queued job, an answer, a cancel. The
// connections are counted from 1, the execute's first.
TEST_F(DaemonProtocol, RefusedExchangesAreMadeAgain) {
    const std::string tls = makeCertificate();
    struct Case {
        const char* name;
        std::string script;
        bool https;
        int interruptAfter;
        const char* out;
        int exitStatus;
        size_t executes, answers, cancels, refused;
    } cases[] = {
        {"an execute refused twice", R"("refuse":[1,2],"status":[{"status":2,"output":"done\n"}])",
         false, 0, "done\n", 0, 1, 0, 0, 2},
        {"polls refused while the job runs",
         R"("refuse":[2,3,5,6],"status":[{"status":1,"output":"a\n"},{"status":2,"output":"b\n"}])",
         false, 0, "a\nb\n", 0, 1, 0, 0, 4},
        {"an answer refused",
         R"("refuse":[3],"status":[{"status":5,"output":"Q? "},{"status":2,"output":"done\n"}])",
         false, 0, "Q? done\n", 0, 1, 1, 0, 1},
        // Connection 3 is the poll the interrupt cuts short; the cancel's first try is 4.
        {"a cancel refused",
         R"("refuse":[4],"status":[{"status":1},{"status":1,"hold":120}],"cancel":{"cancelStatus":"true","message":"cancel succeeded"})",
         false, 2, "cancel succeeded\n", 1, 1, 0, 1, 1},
        {"over TLS: an execute and a poll closed before the handshake",
         tls +
             R"(,"refuse":[1,3],"status":[{"status":1,"output":"a\n"},{"status":2,"output":"b\n"}])",
         true, 0, "a\nb\n", 0, 1, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopDouble();
        fs::remove(dir_ + "/port");
        fs::remove(dir_ + "/requests.log");
        configure(startDouble("{" + c.script + "}"), 1, c.https);
        Outcome o = run(CONFIG_LIST, record(), "y\n", c.interruptAfter);
        EXPECT_EQ(o.exitStatus, c.exitStatus) << o.out << o.err << o.log;
        EXPECT_EQ(o.out, c.out) << o.log;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(countOf(o.log, "refused"), c.refused) << o.log;
        EXPECT_EQ(countOf(o.log, "KVXCommandInfo"), c.executes) << o.log;
        EXPECT_EQ(countOf(o.log, "UserInput"), c.answers) << o.log;
        EXPECT_EQ(countOf(o.log, "CancelTag"), c.cancels) << o.log;
    }
}

// A daemon whose certificate the client does not trust refused nothing: the execute fails at
// once, not after a minute of tries.
TEST_F(DaemonProtocol, AnUntrustedCertificateIsNoRefusal) {
    makeCertificate();
    const std::string other = makeCertificate("other");
    configure(startDouble("{" + other + R"(,"status":[{"status":2}]})"), 1, true);
    Outcome o = run(CONFIG_LIST, record());
    EXPECT_EQ(o.exitStatus, 30) << o.out << o.err;
    EXPECT_EQ(o.out, "9000-015 SOAP ERROR : 30 : An SSL error occured \n");
    EXPECT_EQ(o.log, "");
}

// An execute that was sent and got no answer may have queued its job: it is never sent again,
// and the command fails. (A poll without an answer: FailuresEndTheCommandWithTheirCode.)
TEST_F(DaemonProtocol, AnExecuteWithoutAnAnswerIsNotSentAgain) {
    configure(startDouble(R"({"execute":{"drop":true}})"));
    Outcome o = run(CONFIG_LIST, record());
    EXPECT_EQ(o.exitStatus, 127);
    EXPECT_EQ(o.out,
              "9000-015 Unknown Error : -1 : Please check if the daemon has been stopped \n");
    EXPECT_EQ(countOf(o.log, "KVXCommandInfo"), 1u) << o.log;
    EXPECT_EQ(countOf(o.log, "StatusTag"), 0u) << o.log;
}

TEST(ClientExitStatus, FromScriptStatus) {
    struct Case {
        int status;
        int exitStatus;
    } cases[] = {{0, 0}, {1, 1}, {261, 5}, {920, 24}, {128, 127}, {256, 127}, {-1, 127}, {902, 6}};
    for (const Case& c : cases) EXPECT_EQ(cli_exit_status(c.status), c.exitStatus) << c.status;
}

}  // namespace
