// The job queue in one process: tags, lookup, texts, prompts, cancel and the master's passes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sbl/daemon/Job.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/daemon/jobs_test_util.h"

namespace {

int g_freed = 0;
void countFree(void*) {
    ++g_freed;
}

class JobQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        jobtest::initLocks();
        dir = credtest::makeTempDir();
        ASSERT_TRUE(jobtest::loadConfig(dir, {{"hung-child-daemon-wait-time", "100"}}));
        daemonMaster = 1;
        daemonState = DAEMON_RUNNING;
        soap = soap_new();
        soap->userid = "kvuser";
        g_freed = 0;
    }
    void TearDown() override {
        jobtest::clearQueue();
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            kvtest::WaitChildWithin(pid, "a job's child after SIGKILL", std::chrono::seconds(60));
        }
        soap_free(soap);
        std::filesystem::remove_all(dir);
    }
    Job* newJob(uint32_t flag = JOB_INPUT_REQUIRE_SOAP | JOB_INPUT_CLI_REQUEST) {
        job_input input{};
        input.cmd_type = SNAP_SHOW;
        input.in_arg = &g_freed;
        input.free_inarg = countFree;
        input.flag = flag;
        return new Job(soap, &input);
    }
    // A child process that waits to be killed.
    pid_t sleeper(bool ignoreInterrupt = false) {
        pid_t pid = fork();
        if (pid == 0) {
            if (ignoreInterrupt) signal(SIGINT, SIG_IGN);
            for (;;) pause();
        }
        children.push_back(pid);
        return pid;
    }
    bool inQueue(Job* job) {
        Job::lockQueue();
        bool found = false;
        for (Job* j : g_JobList) found = found || j == job;
        Job::unlockQueue();
        return found;
    }
    // Clean-up passes until the job has left the queue (a job without a child takes a given
    // number of them).
    bool removedWithin(Job* job, int passes) {
        for (int i = 0; i < passes; ++i) {
            Job::cleanup_jobs();
            if (!inQueue(job)) return true;
            usleep(20000);
        }
        return false;
    }
    std::string dir;
    struct soap* soap = nullptr;
    std::vector<pid_t> children;
};

bool wellFormed(const char* tag) {
    static const std::string first = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static const std::string other = first + "0123456789";
    if (!tag || strlen(tag) != 10 || first.find(tag[0]) == std::string::npos) return false;
    for (int i = 1; i < 10; ++i)
        if (other.find(tag[i]) == std::string::npos) return false;
    return true;
}

// Tags of a freshly started process (a fork starts from the same state as a restart would
// with a generator that is not seeded afresh).
std::set<std::string> tagsOfNewProcess(int count) {
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        for (int i = 0; i < count; ++i) {
            char* tag = Job::generateTag();
            if (!tag || write(fds[1], tag, 10) != 10) _exit(1);
            free(tag);
        }
        _exit(0);
    }
    close(fds[1]);
    std::set<std::string> tags;
    char buffer[10];
    // Pipe writes of 10 bytes are atomic, so each read takes one whole tag.
    pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 60 * 1000) == 1 && read(fds[0], buffer, 10) == 10)
        tags.insert(std::string(buffer, 10));
    close(fds[0]);
    kvtest::WaitChildWithin(pid, "the child generating tags", std::chrono::seconds(60));
    return tags;
}

TEST_F(JobQueueTest, TagsAreWellFormedAndNotRepeatedAfterRestart) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        char* tag = Job::generateTag();
        EXPECT_TRUE(wellFormed(tag)) << (tag ? tag : "(null)");
        seen.insert(tag);
        free(tag);
    }
    EXPECT_EQ(500u, seen.size());
    std::set<std::string> first = tagsOfNewProcess(50);
    std::set<std::string> second = tagsOfNewProcess(50);
    ASSERT_EQ(50u, first.size());
    ASSERT_EQ(50u, second.size());
    for (const std::string& tag : first) EXPECT_EQ(0u, second.count(tag)) << tag;
}

TEST_F(JobQueueTest, FindSkipsRemovableJobsAndPrefersTheOlder) {
    int before = Job::s_totalCommands;
    Job* older = newJob();
    Job* newer = newJob();
    EXPECT_EQ(before + 2, Job::s_totalCommands);
    EXPECT_EQ("kvuser", older->m_user);
    EXPECT_EQ(JOB_STATUS_CREATED, older->m_status);
    Job* found = nullptr;
    EXPECT_EQ(0, Job::find(newer->m_tag, &found));
    EXPECT_EQ(newer, found);
    // Equal tags are not refused: the older job wins.
    strcpy(newer->m_tag, older->m_tag);
    Job::find(older->m_tag, &found);
    EXPECT_EQ(older, found);
    // A removable job is no longer found, though still queued.
    older->m_removable = true;
    Job::find(older->m_tag, &found);
    EXPECT_EQ(newer, found);
    newer->m_removable = true;
    Job::find(older->m_tag, &found);
    EXPECT_EQ(nullptr, found);
    EXPECT_TRUE(inQueue(older));
    EXPECT_EQ(CRBL_ERROR_OBJECT_NOT_FOUND, Job::stop(older->m_tag));
    std::string lower = older->m_tag;
    lower[0] = lower[0] ^ 0x20;  // other case
    older->m_removable = false;
    Job::find(lower.c_str(), &found);
    EXPECT_EQ(nullptr, found);
}

TEST_F(JobQueueTest, CleanupPasses) {
    int before = Job::s_totalCommands;
    Job* internal = newJob(JOB_INPUT_INTERNAL);
    Job* finishedNoChild = newJob();
    finishedNoChild->m_removable = true;
    Job* hung = newJob(JOB_INPUT_SYNC_REQUEST);
    pid_t hungChild = sleeper();
    hung->m_pid = hungChild;
    hung->m_status = JOB_STATUS_RUNNING;
    hung->m_startTime = time(nullptr) - 100;
    Job* keepalive = newJob(JOB_INPUT_KEEPALIVE);
    pid_t keptChild = sleeper();
    keepalive->m_pid = keptChild;
    keepalive->m_status = JOB_STATUS_COMPLETED;
    keepalive->m_startTime = time(nullptr) - 1000;
    Job* idleDone = newJob();  // no status call for over 300 s, already finished
    idleDone->m_status = JOB_STATUS_COMPLETED;
    idleDone->m_lastStatusTime = time(nullptr) - 301;
    Job* fresh = newJob();
    fresh->m_status = JOB_STATUS_RUNNING;
    fresh->m_pid = sleeper();

    EXPECT_EQ(0, Job::cleanup_jobs());
    EXPECT_FALSE(inQueue(internal));
    EXPECT_FALSE(inQueue(finishedNoChild));
    EXPECT_EQ(before + 5, Job::s_totalCommands);  // only the internal job is uncounted
    // Every removed job's record is released with it. The hung child may already be killed
    // and reaped within this same pass, so two or three jobs are gone by now.
    int removed = 0;
    for (Job* job : {internal, finishedNoChild, hung, keepalive, idleDone, fresh})
        if (!inQueue(job)) ++removed;
    EXPECT_GE(removed, 2);
    EXPECT_EQ(removed, g_freed);
    // The hung child is killed, marked failed and removed once reaped (as soon as the kernel
    // has ended it: clean-up passes until then).
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            Job::cleanup_jobs();
            return !inQueue(hung);
        },
        "the hung job's removal"));
    EXPECT_EQ(-1, kill(hungChild, 0));
    children.erase(std::find(children.begin(), children.end(), hungChild));
    // The finished command-line job was stopped (it has no child) and then removed.
    EXPECT_TRUE(removedWithin(idleDone, 2));
    // A keep-alive job is never killed as hung; a young job is left alone.
    EXPECT_TRUE(inQueue(keepalive));
    EXPECT_EQ(0, kill(keptChild, 0));
    EXPECT_TRUE(inQueue(fresh));
    EXPECT_FALSE(fresh->m_removable);
}

// A restore's job is answered with its tag at once and its result collected later: one that
// nobody has asked about for as long as a command-line client may stay silent has lost its
// caller, and is ended once it has finished; a later call learns why it is gone.
TEST_F(JobQueueTest, AResultNobodyCollectsEndsItsJob) {
    const time_t silentSince = time(nullptr) - JOB_CLI_STATUS_IDLE_SECONDS - 1;
    Job* forgotten = newJob(JOB_INPUT_REQUIRE_SOAP);
    forgotten->m_status = JOB_STATUS_COMPLETED;
    forgotten->m_lastStatusTime = silentSince;
    const std::string tag = forgotten->m_tag;
    Job* asked = newJob(JOB_INPUT_REQUIRE_SOAP);  // its caller asked just now
    asked->m_status = JOB_STATUS_COMPLETED;
    asked->m_lastStatusTime = silentSince;
    Job::lock(asked);
    asked->noteCallerCall();
    Job::unlock(asked);
    Job* running = newJob(JOB_INPUT_REQUIRE_SOAP);  // not finished: not ended
    running->m_status = JOB_STATUS_RUNNING;
    running->m_lastStatusTime = silentSince;
    // Marked failed only for polls its child did not answer: its end is not known.
    Job* unanswered = newJob(JOB_INPUT_REQUIRE_SOAP);
    unanswered->m_status = JOB_STATUS_FAILED;
    unanswered->m_statusFailures = 4;
    unanswered->m_lastStatusTime = silentSince;

    EXPECT_TRUE(removedWithin(forgotten, 2));
    EXPECT_TRUE(Job::endedUncollected(tag.c_str(), "kvuser"));
    EXPECT_FALSE(Job::endedUncollected(tag.c_str(), "another")) << "told to its own user only";
    for (Job* kept : {asked, running, unanswered}) {
        EXPECT_TRUE(inQueue(kept));
        EXPECT_FALSE(kept->m_removable);
        EXPECT_FALSE(Job::endedUncollected(kept->m_tag, "kvuser"));
    }
}

TEST_F(JobQueueTest, CompletionTest) {
    EXPECT_TRUE(Job::check_if_all_jobs_completed());
    Job* job = newJob();
    const struct {
        int status;
        bool complete;
    } cases[] = {{JOB_STATUS_WAITING_INPUT, false}, {JOB_STATUS_RUNNING, false},
                 {JOB_STATUS_CREATED, false},       {JOB_STATUS_COMPLETED, true},
                 {JOB_STATUS_FAILED, true},         {JOB_STATUS_CANCELLED, true}};
    for (const auto& c : cases) {
        job->m_status = c.status;
        EXPECT_EQ(c.complete, Job::check_if_all_jobs_completed()) << c.status;
    }
}

TEST_F(JobQueueTest, CancelOnlyInterruptsARunningChild) {
    Job* job = newJob();
    job->m_pid = sleeper();
    for (int status : {JOB_STATUS_WAITING_INPUT, JOB_STATUS_CREATED, JOB_STATUS_COMPLETED}) {
        job->m_status = status;
        KVXCLI__KVXCommandCancelOutput reply;
        reply.cancelStatus = false;
        reply.errorCode = 7;
        reply.message = "prepared";
        EXPECT_EQ(0, job->cancel(&reply));
        EXPECT_EQ("prepared", reply.message) << status;
        EXPECT_EQ(status, job->m_status);
        EXPECT_FALSE(job->m_removable);
    }
    job->m_status = JOB_STATUS_RUNNING;
    KVXCLI__KVXCommandCancelOutput reply;
    EXPECT_EQ(0, job->cancel(&reply));
    EXPECT_TRUE(reply.cancelStatus);
    EXPECT_EQ("cancel succeeded", reply.message);
    EXPECT_EQ(JOB_STATUS_CANCELLED, job->m_status);
    EXPECT_TRUE(job->m_removable);
    int wstatus =
        kvtest::WaitChildWithin(job->m_pid, "the cancelled job's child", std::chrono::seconds(60));
    ASSERT_GE(wstatus, 0);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT);
    job->m_done = true;
    children.clear();
}

TEST_F(JobQueueTest, CancelAllInterruptsEveryChild) {
    Job* plain = newJob();
    plain->m_pid = sleeper();
    Job* stubborn = newJob();
    stubborn->m_pid = sleeper(true);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::IgnoresSignal(stubborn->m_pid, SIGINT); },
                                  "the stubborn child ignoring SIGINT"));
    EXPECT_EQ(0, Job::cancel_all_jobs());
    // The plain child ends of its SIGINT (reaped here, or by the job's own clean-up); the
    // stubborn one is not forced, and the cancel has returned, so nothing more is sent to it.
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            return waitpid(plain->m_pid, nullptr, WNOHANG) == plain->m_pid ||
                   kill(plain->m_pid, 0) != 0;
        },
        "the plain child's end after the cancel"));
    // Still there, and not ended unreaped either: reported, not forced.
    EXPECT_EQ(0, kill(stubborn->m_pid, 0));
    const std::string state =
        kvtest::ProcStatusField("/proc/" + std::to_string(stubborn->m_pid) + "/status", "State");
    EXPECT_NE('Z', state.empty() ? 'Z' : state[0]) << state;
    EXPECT_EQ(JOB_STATUS_CREATED, plain->m_status);
    children = {stubborn->m_pid};
}

// Child side of the status exchange: texts are handed over once; a reported completion of a
// synchronous job ends the child's accept loop.
TEST_F(JobQueueTest, ChildStatusReplyHandsOverTexts) {
    daemonMaster = 0;
    Job* job = newJob(JOB_INPUT_SYNC_REQUEST);
    job->m_status = JOB_STATUS_RUNNING;
    Job::output(job, "line 1\n");
    Job::output(job, "line 2\n");
    Job::error(job, "0001-104 Operation: bad\n");
    KVXCLI__KVXCommandStatusOutput reply;
    EXPECT_EQ(0, job->status(&reply));
    EXPECT_EQ(JOB_STATUS_RUNNING, reply.status);
    EXPECT_EQ("line 1\nline 2\n", reply.output);
    EXPECT_EQ("0001-104 Operation: bad\n", reply.error);
    EXPECT_EQ(DAEMON_RUNNING, daemonState);
    job->m_status = JOB_STATUS_FAILED;
    job->m_result = 13;
    EXPECT_EQ(0, job->status(&reply));
    EXPECT_EQ(JOB_STATUS_FAILED, reply.status);
    EXPECT_EQ(13, reply.errorCode);
    EXPECT_EQ("", reply.output);
    EXPECT_EQ("", reply.error);
    EXPECT_TRUE(job->m_completionReported);
    EXPECT_EQ(DAEMON_FORCE_STOP, daemonState);
}

// A prompt and its answer, many times in a row, with the answer racing the start of the wait.
// A lost wake-up would leave the prompt waiting for ever. Every other round the answering
// side finds the job by its tag first, as a child's request thread does, while the prompt
// waits (the lookup must not block behind it); in the others it answers at once.
TEST_F(JobQueueTest, PromptNeverLosesItsAnswer) {
    daemonMaster = 0;
    Job* job = newJob();
    job->m_status = JOB_STATUS_RUNNING;
    std::string tag = job->m_tag;
    constexpr int kRounds = 3000;
    std::atomic<int> wrong{0};
    bool finished = jobtest::finishesWithin(std::chrono::seconds(120), [&] {
        std::thread answerer([&] {
            for (int i = 0; i < kRounds; ++i) {
                Job* found = job;
                for (;;) {
                    if (i % 2 == 0) Job::find(tag.c_str(), &found);
                    if (!found) continue;
                    Job::lock(found);
                    bool waiting = found->m_status == JOB_STATUS_WAITING_INPUT;
                    Job::unlock(found);
                    if (waiting) break;
                    if (i % 2) std::this_thread::yield();
                }
                KVXCLI__KVXCommandUserInputOutput reply;
                found->setUserInput(std::to_string(i).c_str(), &reply);
            }
        });
        for (int i = 0; i < kRounds; ++i) {
            Job::wait(job, "continue? ");
            Job::lock(job);
            if (job->m_userInput != std::to_string(i)) ++wrong;
            Job::unlock(job);
        }
        answerer.join();
    });
    ASSERT_TRUE(finished) << "a prompt waited for an answer that had already arrived";
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(JOB_STATUS_RUNNING, job->m_status);
}

TEST_F(JobQueueTest, LateAnswerDoesNotReviveAFinishedJob) {
    daemonMaster = 0;
    Job* job = newJob();
    job->m_status = JOB_STATUS_COMPLETED;
    KVXCLI__KVXCommandUserInputOutput reply;
    EXPECT_EQ(0, job->setUserInput("y", &reply));
    EXPECT_EQ(0, reply.errorCode);
    EXPECT_EQ(JOB_STATUS_COMPLETED, job->m_status);
    EXPECT_EQ("", job->m_userInput);
    // In the master an answer for a job that waits for none is dropped without a call.
    daemonMaster = 1;
    job->m_status = JOB_STATUS_RUNNING;
    EXPECT_EQ(0, job->setUserInput("y", &reply));
    EXPECT_EQ(JOB_STATUS_RUNNING, job->m_status);
}

}  // namespace
