// Child daemons for real: fork, loopback port search, forwarded status, prompt and stop, in a
// private network namespace with a storage system of storage-sim (each test case runs as its
// own process under ctest). The jobs are real commands: config set of a system already
// configured asks its question; config list -version, whose storage calls a delay rule holds,
// runs for as long as a case needs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sbl/daemon/Job.h"
#include "common/crbl_errors.h"
#include "common/name_lookup.h"
#include "common/tls_fork_gate.h"
#include "platform/qapi/qapi.h"
#include "sbl/storage/Filer.h"
#include "sbl/core/pwfile.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/daemon/jobs_test_util.h"
#include "tests/sbl/storagesim_env.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

constexpr int kStartPort = 20000;

// sys1: its own name and its DNS name are "sys1", so config set asks nothing before the
// question about the entry that exists.
constexpr const char* kSystems = R"(<storage-sim>
  <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret" serial="7000000002">
    <volume name="vol1" size="1g"/>
  </system>
</storage-sim>
)";
constexpr const char* kSys1 = "127.0.0.2";
constexpr const char* kQuestion =
    "The storage system name is already configured.\nDo you want to continue? (y/n) ";

// The world is started once per test process, before any thread.
simenv::World& world(credtest::Refusal* error) {
    static simenv::World* w = nullptr;
    static credtest::Refusal reason;
    if (w == nullptr) {
        w = new simenv::World;
        reason = w->start(kSystems, "127.0.0.2 sys1\n");
        atexit([] { w->stop(); });
    }
    *error = reason;
    return *w;
}

class ChildDaemonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        credtest::Refusal error;
        sim = &world(&error);
        KV_REQUIRE(error);
        jobtest::initLocks();
        dir = sim->dir;
        ASSERT_TRUE(configure(kStartPort));
        ASSERT_EQ(0, access_set(KVX_DAEMON_ENTRY, "kvx-daemon", "loopback pw", 1));
        daemonMaster = 1;
        daemonState = DAEMON_RUNNING;
        soap = soap_new();
        soap->userid = "root";
    }
    void TearDown() override {
        for (Job* job : started)
            if (job->m_pid > 0 && !job->m_done) {
                kill(job->m_pid, SIGKILL);
                kvtest::WaitChildWithin(job->m_pid, "a child daemon after SIGKILL",
                                        std::chrono::seconds(60));
                job->m_done = true;
            }
        jobtest::clearQueue();
        for (pid_t holder : holders) {
            kill(holder, SIGKILL);
            kvtest::WaitChildWithin(holder, "a port holder after SIGKILL",
                                    std::chrono::seconds(60));
        }
        if (soap) soap_free(soap);
        if (sim) sim->clearFaults(kSys1);
    }
    bool configure(int startPort, int acceptTimeout = 1) {
        return jobtest::loadConfig(dir,
                                   {{"child-daemon-starting-port", std::to_string(startPort)},
                                    {"child-daemon-accept-timeout", std::to_string(acceptTimeout)},
                                    {"daemon-call-timeout", "10"},
                                    {"use-https-to-storage-system", "off"},
                                    {"storage-api-retry-sleep", "0"},
                                    {"migrate-paths", "off"},
                                    {"enable-parallel-operations", "off"}});
    }
    // A queued command-line job; fill sets the request's fields, and the record is built
    // from it as for a request.
    Job* newJob(int type, const std::function<void(KVXCLI__KVXCommandInfo&)>& fill = {}) {
        KVXCLI__KVXCommandInfo request;
        request.cmd_elements.resize(CMD_ELEMENT_MAXTYPE);
        if (fill) fill(request);
        command_info* record = nullptr;
        EXPECT_EQ(0, build_legacy_command_info(&request, &record, "root"));
        job_input input{};
        input.cmd_type = type;
        input.in_arg = record;
        input.free_inarg = free_command_info_arg;
        input.flag = JOB_INPUT_REQUIRE_SOAP | JOB_INPUT_CLI_REQUEST;
        Job* job = new Job(soap, &input);
        started.push_back(job);
        return job;
    }
    // config set root sys1 of a system whose entry exists (stored as olduser): it asks.
    Job* configSetJob() {
        EXPECT_EQ(0, access_set("sys1", "olduser", "old secret", 0));
        return newJob(CONFIG_AUTH_SET, [](KVXCLI__KVXCommandInfo& r) {
            r.cmd_line = "kelvane config set root sys1";
            r.user = "root";
            r.password = "sys1 secret";
            KVXCLI__CommandElementType& filers = r.cmd_elements[CMD_ELEMENT_FILER];
            filers.type = CMD_ELEMENT_FILER;
            filers.names = {"sys1"};
            filers.count = 1;
        });
    }
    // config list -version, held for a while by a delay rule on every call of sys1.
    Job* heldListJob() {
        if (!held) {
            EXPECT_EQ(0, access_set("sys1", "root", "sys1 secret", 0));
            EXPECT_NE("", sim->sim(kSys1,
                                   "<sim-fault-add><call>*</call><action>delay</action>"
                                   "<delay-ms>5000</delay-ms><times>0</times></sim-fault-add>"));
            held = true;
        }
        return newJob(CONFIG_LIST, [](KVXCLI__KVXCommandInfo& r) {
            r.cmd_line = "kelvane config list -version";
            r.verbose = 1;
        });
    }
    // A held config list -version running in its child (its status forwarded once), or null.
    Job* runningHeldJob() {
        Job* job = heldListJob();
        execute(job);
        return job->m_pid > 0 && statusReaches(job, JOB_STATUS_RUNNING) ? job : nullptr;
    }
    std::string storedUser(const char* entry) {
        char* user = nullptr;
        char* password = nullptr;
        std::string found = get_userpass(entry, &user, &password, 0) == 0 && user ? user : "";
        free(user);
        free(password);
        return found;
    }
    // Runs the job; in the child daemon this ends the process, as the execute operation does.
    void execute(Job* job) {
        pid_t master = getpid();
        job->execute();
        if (getpid() != master) _exit(0);
    }
    // Polls the job's status through its child until it reaches the wanted status (bounded).
    bool statusReaches(Job* job, int wanted, std::string* output = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            KVXCLI__KVXCommandStatusOutput reply;
            job->status(&reply);
            if (output) *output += reply.output + reply.error;
            if (reply.status == wanted) return true;
            if (reply.status == JOB_STATUS_FAILED && wanted != JOB_STATUS_FAILED) return false;
            usleep(50000);
        }
        return false;
    }
    // The master's own look at the job's child (its clean-up's) until the job has completed.
    bool completes(Job* job) {
        return kvtest::WaitUntil(
            [job] {
                job->updateJobStatus();
                return job->m_status == JOB_STATUS_COMPLETED;
            },
            "the job's completion");
    }
    bool inQueue(Job* job) {
        Job::lockQueue();
        bool found = std::find(g_JobList.begin(), g_JobList.end(), job) != g_JobList.end();
        Job::unlockQueue();
        return found;
    }
    // Clean-up passes until the job has left the queue (its child reaped).
    bool removedWithin(Job* job, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            Job::cleanup_jobs();
            if (!inQueue(job)) {
                started.erase(std::find(started.begin(), started.end(), job));
                return true;
            }
            usleep(50000);
        }
        return false;
    }
    // Starts up to count children one after the other through Job::execute, each running
    // inChild in a thread of its own and ending; the number that ended well (the first that
    // does not end within 30 s, or ends badly, stops the run). Their accept loops end at once.
    int childrenThatEnd(int count, const std::function<void()>& inChild) {
        daemonState = DAEMON_STOPPING;
        int ended = 0;
        for (; ended < count; ++ended) {
            Job* job = newJob(INIT_ASSISTANTS);
            started.pop_back();
            pid_t master = getpid();
            job->execute();
            if (getpid() != master) {
                std::thread command(inChild);
                command.join();
                _exit(0);
            }
            pid_t child = job->m_pid;
            int status = child > 0 ? kvtest::WaitChildWithin(
                                         child, "child daemon " + std::to_string(ended + 1),
                                         std::chrono::seconds(30))
                                   : -1;
            Job::lockQueue();
            Job::lock(job);
            delete job;
            Job::unlockQueue();
            if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
        }
        daemonState = DAEMON_RUNNING;
        return ended;
    }
    // Holds the ports on both loopback addresses (the runtime may bind either) in a process
    // of its own: a child daemon forked from this process would otherwise inherit them.
    // Bound as the child daemons bind theirs (SO_REUSEADDR): a port an earlier case's child
    // served is still in TIME_WAIT, which holds no listener and the search takes as free.
    // Returns the holder's pid; release kills it.
    pid_t occupy(int first, int last) {
        int ready[2];
        EXPECT_EQ(0, pipe(ready));
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            for (int port = first; port <= last; ++port) {
                const int reuse = 1;
                int v4 = socket(AF_INET, SOCK_STREAM, 0);
                setsockopt(v4, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
                sockaddr_in a4{};
                a4.sin_family = AF_INET;
                a4.sin_port = htons(port);
                a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (bind(v4, reinterpret_cast<sockaddr*>(&a4), sizeof a4) != 0 ||
                    listen(v4, 1) != 0)
                    _exit(1);
                int v6 = socket(AF_INET6, SOCK_STREAM, 0);
                int only = 1;
                setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
                setsockopt(v6, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
                sockaddr_in6 a6{};
                a6.sin6_family = AF_INET6;
                a6.sin6_port = htons(port);
                a6.sin6_addr = in6addr_loopback;
                if (bind(v6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0) listen(v6, 1);
            }
            if (write(ready[1], "r", 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(1, read(ready[0], &byte, 1)) << "ports " << first << "-" << last;
        close(ready[0]);
        holders.push_back(pid);
        return pid;
    }
    void release(pid_t holder) {
        kill(holder, SIGKILL);
        kvtest::WaitChildWithin(holder, "a port holder after SIGKILL", std::chrono::seconds(60));
        holders.erase(std::find(holders.begin(), holders.end(), holder));
    }

    simenv::World* sim = nullptr;
    bool held = false;
    std::string dir;
    struct soap* soap = nullptr;
    std::vector<Job*> started;
    std::vector<pid_t> holders;
};

// The whole road of a command-line job: the child runs the command, its prompt reaches the
// master's status reply, the answer travels back, the finished child is stopped and reaped.
TEST_F(ChildDaemonTest, CommandLineJobPromptsAndCompletes) {
    Job* job = configSetJob();
    execute(job);
    ASSERT_GT(job->m_pid, 0);
    EXPECT_EQ(kStartPort, job->m_port);
    std::string output;
    ASSERT_TRUE(statusReaches(job, JOB_STATUS_WAITING_INPUT, &output)) << output;
    EXPECT_NE(std::string::npos, output.find(kQuestion)) << output;
    // While it waits the master answers from its own copy, without a loopback call.
    KVXCLI__KVXCommandStatusOutput local;
    EXPECT_EQ(0, job->status(&local));
    EXPECT_EQ(JOB_STATUS_WAITING_INPUT, local.status);
    EXPECT_EQ("", local.output);
    EXPECT_EQ("olduser", storedUser("sys1"));

    KVXCLI__KVXCommandUserInputOutput answered;
    EXPECT_EQ(0, job->setUserInput("y\n", &answered));
    EXPECT_EQ(0, answered.errorCode) << answered.message;
    EXPECT_EQ(JOB_STATUS_RUNNING, job->m_status);
    output.clear();
    ASSERT_TRUE(statusReaches(job, JOB_STATUS_COMPLETED, &output)) << output;
    EXPECT_NE(std::string::npos, output.find("An existing storage system name is overwritten "
                                             "with sys1"))
        << output;
    EXPECT_EQ("root", storedUser("sys1"));  // the answer reached the command
    EXPECT_TRUE(job->m_removable);          // the completion was seen: the child has been stopped
    EXPECT_TRUE(removedWithin(job, 10));
}

// A normal stop answers a waiting question no: the command ends as on a no, the entry stays
// as it was, and the stop has nothing left to wait for.
TEST_F(ChildDaemonTest, NormalStopAnswersAWaitingQuestionNo) {
    Job* job = configSetJob();
    execute(job);
    ASSERT_GT(job->m_pid, 0);
    ASSERT_TRUE(statusReaches(job, JOB_STATUS_WAITING_INPUT));
    daemonState = DAEMON_STOPPING;
    Job::cleanup_jobs();
    std::string output;
    ASSERT_TRUE(statusReaches(job, JOB_STATUS_FAILED, &output)) << output;
    EXPECT_NE(std::string::npos, output.find("Operation aborted at user request")) << output;
    EXPECT_EQ("olduser", storedUser("sys1"));
    EXPECT_TRUE(removedWithin(job, 10));
    EXPECT_TRUE(Job::check_if_all_jobs_completed());
}

TEST_F(ChildDaemonTest, PortSearchSkipsBusyPortsAndStartsAgainForEachJob) {
    pid_t lowest = occupy(kStartPort, kStartPort);
    occupy(kStartPort + 1, kStartPort + 2);
    Job* first = heldListJob();
    execute(first);
    EXPECT_EQ(kStartPort + 3, first->m_port);
    release(lowest);
    Job* second = heldListJob();
    execute(second);
    EXPECT_EQ(kStartPort, second->m_port);
    Job* third = heldListJob();
    execute(third);
    EXPECT_EQ(kStartPort + 4, third->m_port);
}

// Near the top of the port space the range ends at 65535; when every port of it is taken the
// job fails at once with a clear error instead of holding the queue lock for ever.
TEST_F(ChildDaemonTest, NoFreePortFailsTheJob) {
    ASSERT_TRUE(configure(65530));
    occupy(65530, 65535);
    Job* job = newJob(INIT_ASSISTANTS);
    bool returned = jobtest::finishesWithin(std::chrono::seconds(60), [&] { execute(job); });
    ASSERT_TRUE(returned) << "the port search did not end";
    EXPECT_EQ(0, job->m_pid);
    EXPECT_EQ(JOB_STATUS_FAILED, job->m_status);
    EXPECT_EQ(CRBL_ERROR_BUSY, job->m_result);
    Job* found = nullptr;
    EXPECT_EQ(0, Job::find(job->m_tag, &found));  // the queue lock is free again
    EXPECT_EQ(job, found);
    KVXCLI__KVXCommandStatusOutput reply;
    EXPECT_EQ(0, job->status(&reply));
    EXPECT_EQ(JOB_STATUS_FAILED, reply.status);
    EXPECT_EQ(CRBL_ERROR_BUSY, reply.errorCode);
    EXPECT_NE(std::string::npos, reply.error.find("No free loopback port")) << reply.error;
    EXPECT_NE(std::string::npos, reply.error.find("65530 to 65535")) << reply.error;
}

// The master's listening socket must not live on in a child: a new master (restart) has to
// be able to bind the daemon's port while children of the old one still run.
TEST_F(ChildDaemonTest, ChildDoesNotKeepTheMastersListeningSocket) {
    const int daemonPort = 4094;
    int listening = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(daemonPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listening, 5));
    daemonListenSocket = listening;

    Job* job = heldListJob();
    execute(job);
    ASSERT_GT(job->m_pid, 0);
    ASSERT_TRUE(statusReaches(job, JOB_STATUS_RUNNING));  // the child is up and serving
    close(listening);                                     // the old master goes away
    daemonListenSocket = -1;

    int again = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(again, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    EXPECT_EQ(0, bind(again, reinterpret_cast<sockaddr*>(&address), sizeof address))
        << strerror(errno);
    EXPECT_EQ(0, listen(again, 5));
    close(again);
}

// A normal stop waits for open jobs only. A child whose completion the clean-up's poll has
// seen must still be told to end, or it outlives the master on its port.
TEST_F(ChildDaemonTest, NormalStopEndsChildrenWhoseCompletionWasPolled) {
    Job* job = newJob(INIT_ASSISTANTS);
    execute(job);
    ASSERT_GT(job->m_pid, 0);
    ASSERT_TRUE(completes(job));
    EXPECT_FALSE(job->m_removable);
    EXPECT_EQ(0, kill(job->m_pid, 0));  // completed, but the child still serves

    daemonState = DAEMON_STOPPING;
    pid_t child = job->m_pid;
    EXPECT_TRUE(removedWithin(job, 10));
    EXPECT_TRUE(Job::check_if_all_jobs_completed());
    EXPECT_EQ(-1, waitpid(child, nullptr, WNOHANG));  // reaped by the clean-up
    EXPECT_EQ(ECHILD, errno);
}

// A stop must end a child at once, not when its accept next times out: a finished job's child
// would otherwise hold its port and linger for the whole accept time-out (ten minutes here, far
// beyond the wait for its end). The stop is answered before the child goes (the master sees
// the call succeed), both when the master stops the child itself and when its status forward
// has seen the completion.
TEST_F(ChildDaemonTest, StopEndsTheChildWithoutWaitingForTheAcceptTimeout) {
    ASSERT_TRUE(configure(kStartPort, 600));
    for (bool throughStatus : {false, true}) {
        SCOPED_TRACE(throughStatus ? "stop sent by the status forward" : "Job::stop");
        Job* job = newJob(INIT_ASSISTANTS);
        execute(job);
        ASSERT_GT(job->m_pid, 0);
        pid_t child = job->m_pid;
        if (throughStatus) {
            ASSERT_TRUE(statusReaches(job, JOB_STATUS_COMPLETED));
            EXPECT_TRUE(job->m_removable);
        } else {
            ASSERT_TRUE(completes(job));
            EXPECT_EQ(0, job->stop());
        }
        if (kvtest::WaitUntil([child] { return waitpid(child, nullptr, WNOHANG) == child; },
                              "the stopped child's end (it still waits in its accept)"))
            job->m_done = true;
    }
}

// A child daemon is a copy of the master made while the master's other threads go on, and no
// lock one of them holds at that moment may be one the child needs. Master threads look names
// up at any moment, each call in a thread of its own as the master's request threads make
// them: status calls forwarded to a running job, stops, and connections to a storage system
// by name. Meanwhile children start one after the other through Job::execute, each looking a
// name up in a thread of its own that then ends, as a command's connection does. A child
// that inherited the C library's resolver lock held waits for good, at its lookup or at the
// end of that thread.
TEST_F(ChildDaemonTest, ChildrenStartedWhileMasterThreadsLookNamesUpAllEnd) {
    // The address sanitizer's own runtime of this compiler takes locks of its own in every
    // allocation and thread start, which a fork from a process whose threads allocate copies
    // held: its children hang there whatever the product does, so the test shows nothing there.
    if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer runtime is not fork-safe with threads";
    constexpr int kChildren = 2000;
    constexpr int kThreadsOfEachKind = 8;
    kv_name_lookup_in_one_thread();  // as the master daemon does
    char errors[256] = "";
    qa_startup(errors, sizeof errors);
    ASSERT_EQ(0, access_set("sys1", "root", "sys1 secret", 0));

    // The running job: at its question, so that its child serves while nothing changes; the
    // master's copy is set back to running before each call, which is then forwarded.
    Job* running = configSetJob();
    execute(running);
    ASSERT_GT(running->m_pid, 0);
    ASSERT_TRUE(statusReaches(running, JOB_STATUS_WAITING_INPUT));
    // A job to stop whose child listens nowhere: each stop is refused. ("localhost" is looked up
    // once per process: the storage system's name keeps the resolver busy.)
    Job* stopped = newJob(INIT_ASSISTANTS);
    stopped->m_port = kStartPort + 100;
    stopped->m_pid = running->m_pid;
    struct Forget {
        Job* job;
        ~Forget() { job->m_pid = 0; }  // not this job's child: the clean-up kills it once
    } forget{stopped};

    std::atomic<bool> done{false};
    std::atomic<long> calls{0};
    auto forwardStatus = [&] {
        Job::lock(running);
        running->m_status = JOB_STATUS_RUNNING;
        Job::unlock(running);
        KVXCLI__KVXCommandStatusOutput reply;
        running->status(&reply);
    };
    auto stop = [&] { stopped->stop(); };
    auto storageByName = [&] {
        std::string address;
        Filer::getIpAddressByDns("sys1", address);
        qa_server_t* server = qa_server_open("sys1", 1, 0);
        qa_server_set_admin_user(server, "root", "sys1 secret");
        qa_elem_free(qa_server_invoke(server, "system-get-version", nullptr));
        qa_server_close(server);
    };
    std::vector<std::thread> lookers;
    for (const std::function<void()>& call :
         std::vector<std::function<void()>>{forwardStatus, stop, storageByName})
        for (int i = 0; i < kThreadsOfEachKind; ++i)
            lookers.emplace_back([&, call] {
                while (!done) {
                    std::thread one(call);
                    one.join();
                    ++calls;
                }
            });

    int ended = childrenThatEnd(kChildren, [] {
        std::string address;
        Filer::getIpAddressByDns("sys1", address);
    });
    done = true;
    for (std::thread& t : lookers) t.join();
    EXPECT_EQ(kChildren, ended) << "after " << calls << " name-resolving calls of the master";
    EXPECT_GT(calls, 0);
}

// The TLS library's own locks are the process's too: master threads speak TLS at any moment
// (HTTPS connections, storage calls), each in a thread of its own that starts and ends (the
// library takes a lock of its registry of threads at both), while children start one after the
// other, each making and releasing a SOAP context (which clears the library's error queue) and
// a TLS context in a new thread, as a child's accept thread and a command's connection do. A
// child that inherited one of those locks held waits for good.
TEST_F(ChildDaemonTest, ChildrenStartedWhileMasterThreadsUseTlsAllEnd) {
    if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer runtime is not fork-safe with threads";
    constexpr int kChildren = 2000;
    constexpr int kThreads = 12;
    auto tlsWork = [] {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL* connection = context ? SSL_new(context) : nullptr;
        unsigned char bytes[16];
        RAND_bytes(bytes, sizeof bytes);
        ERR_put_error(ERR_LIB_SSL, 0, SSL_R_BAD_LENGTH, __FILE__, __LINE__);
        ERR_error_string_n(ERR_peek_error(), reinterpret_cast<char*>(bytes), sizeof bytes);
        ERR_clear_error();
        SSL_free(connection);
        SSL_CTX_free(context);
        struct soap* context2 = soap_new();
        soap_free(context2);
    };
    std::atomic<bool> done{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> speakers;
    for (int i = 0; i < kThreads; ++i)
        speakers.emplace_back([&] {
            while (!done) {
                std::thread one(tlsWork);
                one.join();
                ++calls;
            }
        });
    int ended = childrenThatEnd(kChildren, tlsWork);
    done = true;
    for (std::thread& t : speakers) t.join();
    EXPECT_EQ(kChildren, ended) << "after " << calls << " TLS-speaking threads of the master";
    EXPECT_EQ(0, kv_tls_lock_holders());
}

// A child that ends before its job (killed, crashed) is reaped by the next clean-up pass, its
// job ended with it: the client's next status call says that the command's process ended
// before it answered, naming the job, and the job is then removed.
TEST_F(ChildDaemonTest, ChildEndedBeforeItsJobIsReapedAndItsJobEnded) {
    Job* job = runningHeldJob();
    ASSERT_NE(nullptr, job);
    pid_t child = job->m_pid;
    ASSERT_EQ(0, kill(child, SIGKILL));
    ASSERT_TRUE(kvtest::WaitUntil(
        [job] {
            Job::cleanup_jobs();
            return job->m_done;
        },
        "the killed child's reaping by the clean-up"));
    EXPECT_EQ(-1, waitpid(child, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    EXPECT_EQ(JOB_STATUS_FAILED, job->m_status);
    EXPECT_TRUE(inQueue(job));  // until its client has had its end
    KVXCLI__KVXCommandStatusOutput reply;
    EXPECT_EQ(0, job->status(&reply));
    EXPECT_EQ(JOB_STATUS_FAILED, reply.status);
    EXPECT_EQ(CRBL_ERROR_JOB_STATUS_REQUEST_FAILED, reply.errorCode);
    EXPECT_EQ(0u, reply.error.find("Status call to KVX daemon failed\n")) << reply.error;
    const std::string ended = std::string("The command's process ended before it answered (job ") +
                              job->m_tag + ", killed by signal 9";
    EXPECT_NE(std::string::npos, reply.error.find(ended)) << reply.error;
    EXPECT_TRUE(removedWithin(job, 5));
}

// A synchronous job's thread waits on the job's child to the child's end. A clean-up that ends
// the child as hung removes the job, and the thread ends (the removal waits until the thread
// has let the job go).
TEST_F(ChildDaemonTest, AHungSynchronousJobIsRemovedAndItsThreadEnds) {
    Job* job = heldListJob();
    Job::lock(job);
    job->m_input.flag = JOB_INPUT_REQUIRE_SOAP | JOB_INPUT_SYNC_REQUEST;
    // A synchronous job takes its request's context over and frees it at its end.
    job->m_soap = soap_new();
    Job::unlock(job);
    // The thread ends inside the job's execution, as a synchronous request's thread does.
    auto runs = [](void* arg) -> void* {
        pid_t master = getpid();
        static_cast<Job*>(arg)->execute();
        if (getpid() != master) _exit(0);
        return nullptr;
    };
    pthread_t waiter;
    ASSERT_EQ(0, pthread_create(&waiter, nullptr, runs, job));
    const bool childStarted = kvtest::WaitUntil(
        [job] {
            Job::lock(job);
            const bool up = job->m_pid > 0;
            Job::unlock(job);
            return up;
        },
        "the synchronous job's child");
    const int hung = g_hungChildDaemonWaitTime;
    if (childStarted) g_hungChildDaemonWaitTime = 0;  // the child is hung from now on
    bool removed = false;
    for (int pass = 0; childStarted && pass < 1000 && !removed; ++pass) {
        Job::cleanup_jobs();
        removed = !inQueue(job);
        if (!removed) usleep(10000);
    }
    g_hungChildDaemonWaitTime = hung;
    EXPECT_TRUE(childStarted);
    EXPECT_TRUE(removed) << "the job of the hung child stayed in the queue";
    if (removed) started.erase(std::find(started.begin(), started.end(), job));
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 60;
    EXPECT_EQ(0, pthread_timedjoin_np(waiter, nullptr, &deadline));
}

// A command-line job whose client has gone (no status call for the idle time) is ended by the
// clean-up and its child reaped: a job that finished unseen, and a job at its question, which
// is answered no. A child that cannot answer any more (stopped here) does not hold a stop: it
// is ended as a forced stop ends it, and killed when that does not end it.
TEST_F(ChildDaemonTest, JobsWhoseClientHasGoneAreEndedAndReaped) {
    Job* finished = newJob(INIT_ASSISTANTS);
    execute(finished);
    Job* asking = configSetJob();
    execute(asking);
    ASSERT_GT(finished->m_pid, 0);
    ASSERT_GT(asking->m_pid, 0);
    ASSERT_TRUE(statusReaches(asking, JOB_STATUS_WAITING_INPUT));
    for (Job* job : {finished, asking}) {
        Job::lock(job);
        job->m_lastStatusTime = time(nullptr) - JOB_CLI_STATUS_IDLE_SECONDS - 1;
        Job::unlock(job);
    }
    EXPECT_TRUE(removedWithin(finished, 20)) << "the unpolled job was not ended";
    EXPECT_TRUE(removedWithin(asking, 20)) << "the job at its question was not ended";
    EXPECT_EQ("olduser", storedUser("sys1"));  // answered no

    Job* stuck = runningHeldJob();
    ASSERT_NE(nullptr, stuck);
    pid_t child = stuck->m_pid;
    ASSERT_EQ(0, kill(child, SIGSTOP));
    Job::lock(stuck);
    stuck->m_lastStatusTime = time(nullptr) - JOB_STOP_CLIENT_GONE_SECONDS - 1;
    Job::unlock(stuck);
    daemonState = DAEMON_STOPPING;
    EXPECT_TRUE(removedWithin(stuck, 30)) << "the stop waits for a child that cannot end";
    daemonState = DAEMON_RUNNING;
    EXPECT_EQ(-1, kill(child, 0));
    EXPECT_TRUE(Job::check_if_all_jobs_completed());
}

// A command-line job's end comes with its child's word when it fits in one (PIPE_BUF): the
// master answers the status call with it without asking the child (here at a port where
// nobody listens, so that a call would fail). A longer end is asked for as before, and none
// of its text is lost.
TEST_F(ChildDaemonTest, JobsEndComesWithTheChildsWordWhenItFits) {
    struct Case {
        const char* what;
        int extraEntries;
        bool handedOver;
    };
    ASSERT_EQ(0, access_set("sys1", "root", "sys1 secret", 0));
    for (const Case& c :
         {Case{"a short listing", 0, true}, Case{"a listing longer than one word", 100, false}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (int i = 0; i < c.extraEntries; ++i) {
            names.push_back("a-storage-system-with-a-long-name-" + std::to_string(1000 + i));
            ASSERT_EQ(0, access_set(names.back().c_str(), "root", "secret", 0));
        }
        Job* job = newJob(CONFIG_LIST,
                          [](KVXCLI__KVXCommandInfo& r) { r.cmd_line = "kelvane config list"; });
        execute(job);
        ASSERT_GT(job->m_pid, 0);
        // Until the child has said that the job ended: its words read as a held poll reads them.
        bool ended = false;
        for (int i = 0; i < 1000 && !ended; ++i) {
            Job::lock(job);
            job->readWords(&ended);
            Job::unlock(job);
            if (!ended) usleep(10000);
        }
        ASSERT_TRUE(ended) << "no word of the job's end";
        EXPECT_EQ(c.handedOver, job->m_handed.present);
        const int port = job->m_port;
        if (c.handedOver) job->m_port = kStartPort + 100;
        KVXCLI__KVXCommandStatusOutput reply;
        EXPECT_EQ(0, job->status(&reply));
        if (c.handedOver) {
            job->m_port = port;
            job->stop();  // the one after the end went to the other port
        }
        EXPECT_EQ(JOB_STATUS_COMPLETED, reply.status) << reply.error;
        EXPECT_EQ(0, reply.errorCode);
        EXPECT_EQ("", reply.error);
        names.push_back("sys1");
        for (const std::string& name : names)
            EXPECT_NE(std::string::npos, reply.output.find(" " + name + " ")) << reply.output;
        EXPECT_TRUE(job->m_removable);  // the end was seen: the child has been told to stop
        EXPECT_TRUE(removedWithin(job, 10));
        names.pop_back();
        for (const std::string& name : names) EXPECT_EQ(0, access_delete(name.c_str(), 0));
    }
}

TEST_F(ChildDaemonTest, FourthFailedPollInARowFailsTheJob) {
    Job* job = newJob(INIT_ASSISTANTS);
    job->m_status = JOB_STATUS_RUNNING;
    job->m_port = kStartPort + 100;  // nobody listens there
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, job->updateJobStatus());
        EXPECT_EQ(JOB_STATUS_RUNNING, job->m_status);
    }
    EXPECT_NE(0, job->updateJobStatus());
    EXPECT_EQ(JOB_STATUS_FAILED, job->m_status);
    EXPECT_EQ(4, job->m_statusFailures);
}

}  // namespace
