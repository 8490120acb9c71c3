// kelvaned: the daemon program. Run by an administrator it is a small client that acts on the
// running daemon through one command word; after a successful start, restart or forced recover
// the same process detaches and becomes the master daemon: it holds the pid-file lock, runs
// the start-up steps and serves SOAP requests until it is told to stop.
//
// Roles of a process and what SIGINT/SIGTERM do to it:
//   client (every command word)  restore the terminal when a prompt changed it, end at once
//   master daemon                orderly shutdown: the handler only records the request and
//                                wakes the accept loop; main stops the jobs and removes the
//                                semaphores and the cache segment
//   child daemon (forked job)    end at once (cancel and forced stop of a job rely on it)
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <functional>
#include <string>

#include "common/name_lookup.h"
#include "cli/perl.h"
#include "log/trace.h"
#include "log/trace_batch.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/qapi/qapi.h"
#include "platform/sharedinit/shared_init.h"
#include "platform/storagestack/storagestack.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/daemon_pid_file.h"
#include "common/crbl_errors.h"
#include "sbl/daemon/daemon_soap.h"
#include "sbl/daemon/daemon_startup.h"
#include "sbl/daemon/daemon_https.h"
#include "sbl/daemon/hcal.h"
#include "sbl/core/daemon_transport.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/hostlocks.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/daemon/stale_child_daemons.h"
#include "sbl/core/sblmisc.h"
#include "soap/soapH.h"

int check_daemon_running(pid_t* pid);

// ----- process-wide state ------------------------------------------------------------------
// daemonState, daemonLockFileFd and daemonListenSocket are the job layer's (sbl/Job.h); the
// product version is the storage layer's (sbl/sblapi.h).

namespace {

const char* const kDaemonUser = "kvx-daemon";

// Trace of the daemon core.
#define KVD_TRACE(level, ...) CrblTrace((level), CRBL_DAEMON, DAEMON_SOAP, __VA_ARGS__)

// The context the master daemon serves on.
struct soap g_server;
std::string g_programName = "kelvaned";

// Read by the signal handler: the master daemon's pid once the set-up has begun (0 before, so
// every client and starting process ends at once), the listening socket it may wake, a stop
// request seen before the accept loop was entered, and the terminal settings of a prompt.
volatile pid_t g_masterPid = 0;
volatile int g_listenFd = -1;
volatile sig_atomic_t g_stopSignalled = 0;
struct termios* volatile g_savedTermios = nullptr;

std::string pidFilePath() {
    return daemonPidFilePath();
}

void crush(char* text) {
    if (text) explicit_bzero(text, strlen(text));
}

void freeSecret(char*& text) {
    crush(text);
    free(text);
    text = nullptr;
}

// How often a client looks again for the state it waits for (the daemon answering, the master
// gone): short beside the waits it replaces, long beside one probe.
const int kPollMillis = 20;

void sleepMillis(int millis) {
    struct timespec t = {millis / 1000, (long)(millis % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

long long nowMillis() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits while the pid-file lock is held, at most millis (negative: without end); the last
// probe's result.
int waitWhileRunning(long long millis) {
    long long deadline = nowMillis() + millis;
    pid_t pid = 0;
    int rc;
    while ((rc = check_daemon_running(&pid)) == CRBL_ERROR_DAEMON_ALREADY_RUNNING &&
           (millis < 0 || nowMillis() < deadline))
        sleepMillis(kPollMillis);
    return rc;
}

}  // namespace

// ----- signals ------------------------------------------------------------------------------

// Only async-signal-safe calls here. In the master daemon the handler records the request and
// shuts the listening socket down so that a waiting accept returns at once; main does the
// shutdown. Everywhere else it ends the process at once, leaving the terminal as it was.
extern "C" void signal_handler(int signo) {
    if (signo != SIGINT && signo != SIGTERM) return;
    int savedErrno = errno;
    if (g_masterPid != 0 && getpid() == g_masterPid) {
        g_stopSignalled = 1;
        daemonState = DAEMON_FORCE_STOP;
        int fd = g_listenFd;
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
        kvx_wake_accept_loop();
        errno = savedErrno;
        return;
    }
    struct termios* saved = g_savedTermios;
    if (saved) tcsetattr(1, TCSANOW, saved);
    ssize_t ignored = write(1, "\n", 1);
    (void)ignored;
    CrblTraceFlushAtSignal();  // a cancelled command's trace lines held back so far
    _exit(0);
}

// In the master daemon: a child daemon has ended. The accept loop's clean-up reaps it and ends
// its job at once instead of at its next pass.
extern "C" void child_ended_handler(int) {
    int savedErrno = errno;
    kvx_wake_accept_loop();
    errno = savedErrno;
}

static void wakeOnChildEnd(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = child_ended_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
}

static void installSignalHandlers(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGXFSZ, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// ----- OpenSSL thread locks -----------------------------------------------------------------
// The library of this platform locks for itself and ignores the callbacks; the table and the
// callbacks keep the set-up that an older library needs.

static pthread_mutex_t* g_sslLocks = nullptr;
static int g_sslLockCount = 0;

struct CRYPTO_dynlock_value {
    pthread_mutex_t mutex;
};

[[maybe_unused]] static unsigned long id_function(void) {
    return (unsigned long)pthread_self();
}

[[maybe_unused]] static void locking_function(int mode, int n, const char*, int) {
    if (n < 0 || n >= g_sslLockCount) return;
    if (mode & CRYPTO_LOCK)
        pthread_mutex_lock(&g_sslLocks[n]);
    else
        pthread_mutex_unlock(&g_sslLocks[n]);
}

[[maybe_unused]] static CRYPTO_dynlock_value* dyn_create_function(const char*, int) {
    CRYPTO_dynlock_value* value = (CRYPTO_dynlock_value*)malloc(sizeof(CRYPTO_dynlock_value));
    if (!value) return nullptr;
    pthread_mutex_init(&value->mutex, nullptr);
    return value;
}

[[maybe_unused]] static void dyn_lock_function(int mode, CRYPTO_dynlock_value* l, const char*,
                                               int) {
    if (mode & CRYPTO_LOCK)
        pthread_mutex_lock(&l->mutex);
    else
        pthread_mutex_unlock(&l->mutex);
}

[[maybe_unused]] static void dyn_destroy_function(CRYPTO_dynlock_value* l, const char*, int) {
    pthread_mutex_destroy(&l->mutex);
    free(l);
}

int CRYPTO_thread_setup(void) {
    int count = CRYPTO_num_locks();
    if (count < 1) count = 1;
    g_sslLocks = (pthread_mutex_t*)malloc(count * sizeof(pthread_mutex_t));
    if (!g_sslLocks) return 20;
    g_sslLockCount = count;
    for (int i = 0; i < count; i++) pthread_mutex_init(&g_sslLocks[i], nullptr);
    CRYPTO_set_id_callback(id_function);
    CRYPTO_set_locking_callback(locking_function);
    CRYPTO_set_dynlock_create_callback(dyn_create_function);
    CRYPTO_set_dynlock_lock_callback(dyn_lock_function);
    CRYPTO_set_dynlock_destroy_callback(dyn_destroy_function);
    return 0;
}

void CRYPTO_thread_cleanup(void) {
    if (!g_sslLocks) return;
    CRYPTO_set_id_callback(nullptr);
    CRYPTO_set_locking_callback(nullptr);
    CRYPTO_set_dynlock_create_callback(nullptr);
    CRYPTO_set_dynlock_lock_callback(nullptr);
    CRYPTO_set_dynlock_destroy_callback(nullptr);
    for (int i = 0; i < g_sslLockCount; i++) pthread_mutex_destroy(&g_sslLocks[i]);
    free(g_sslLocks);
    g_sslLocks = nullptr;
    g_sslLockCount = 0;
}

// ----- pid-file lock ------------------------------------------------------------------------

// A write lock over the whole pid file: the master holds it for its whole life.
struct flock wholeFileWriteLock() {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fl;
}

// 0: no daemon (no file, or nobody holds a lock); 73 with the holder's pid; 38 when the file
// cannot be opened; the system error number when the lock query fails. Never call it in the
// master daemon: closing any descriptor of the file would drop the master's own lock.
int check_daemon_running(pid_t* pid) {
    std::string path = pidFilePath();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : CRBL_ERROR_FILE_ERROR;
    struct flock fl = wholeFileWriteLock();
    if (fcntl(fd, F_GETLK, &fl) < 0) {
        int err = errno;
        fprintf(stderr, "Failed to get lock information on %s.\n", path.c_str());
        close(fd);
        return err;
    }
    close(fd);
    if (fl.l_type == F_UNLCK) return 0;
    if (pid) *pid = fl.l_pid;
    return CRBL_ERROR_DAEMON_ALREADY_RUNNING;
}

// ----- clients of the running daemon --------------------------------------------------------

namespace {

// Login name of the real user (malloc'd), or null with errno.
char* callerLoginName(void) {
    errno = 0;
    struct passwd* pw = getpwuid(getuid());
    if (!pw || !pw->pw_name) {
        if (errno == 0) errno = ENOENT;
        return nullptr;
    }
    return strdup(pw->pw_name);
}

// Message texts of the stop/recover clients and of the status client differ slightly.
struct ClientTexts {
    const char* userFailed;
    const char* noMemory;
    const char* noEntry;
    const char* readFailed;
    const char* sslTrace;
    bool printSslFailure;
};

const ClientTexts kStopTexts = {
    "Unable to get username.Failed with %d \n",
    "Unable to read daemon password.  Not enough memory\n",
    "No entry found for Kelvane daemon password. Execute kelvaned passwd.\n",
    "Unable to read daemon password\n",
    "kelvaned:daemon_stop(): failed to initialize ssl \n",
    true};
const ClientTexts kRecoverTexts = {
    "Unable to get username.Failed with %d \n",
    "Unable to read daemon password.  Not enough memory\n",
    "No entry found for Kelvane daemon password. Execute kelvaned passwd.\n",
    "Unable to read daemon password\n",
    "kelvaned:daemon_recover(): failed to initialize ssl \n",
    true};
const ClientTexts kStatusTexts = {"Unable to get username.  Failed with %d \n",
                                  "Unable to read daemon password. Not enough memory\n",
                                  "No entry found for daemon password. Execute kelvaned passwd.\n",
                                  "Unable to read daemon password\n",
                                  "kelvaned:daemon_stop(): failed to initialize ssl \n",
                                  false};

// One client call's context and credentials; released (password erased first) on destruction.
class DaemonClient {
  public:
    explicit DaemonClient(const ClientTexts& texts, bool quiet) : m_texts(texts), m_quiet(quiet) {
        if (g_useHttps_daemon) soap_ssl_init();
        soap_init(&m_soap);
    }
    ~DaemonClient() {
        soap_destroy(&m_soap);
        soap_end(&m_soap);
        m_soap.userid = nullptr;
        m_soap.passwd = nullptr;
        soap_done(&m_soap);
        freeSecret(m_password);
        free(m_user);
    }

    // 0, or the status the command word ends with (6 or 13).
    int prepare() {
        m_user = callerLoginName();
        if (!m_user) {
            if (!m_quiet) fprintf(stderr, m_texts.userFailed, errno);
            return 6;
        }
        char* entryUser = nullptr;
        int rc = get_userpass(KVX_DAEMON_ENTRY, &entryUser, &m_password, 1);
        free(entryUser);
        if (rc != 0) {
            freeSecret(m_password);
            if (!m_quiet) {
                if (rc == CRBL_ERROR_NO_MEMORY)
                    fputs(m_texts.noMemory, stderr);
                else if (rc == CRBL_ERROR_PW_FILE_NO_ENTRY)
                    fputs(m_texts.noEntry, stderr);
                else
                    fputs(m_texts.readFailed, stderr);
            }
            return CRBL_ERROR_INITIALIZATION_ERROR;
        }
        set_daemon_credentials(&m_soap, m_user, m_password);
        if (g_useHttps_daemon && set_daemon_client_ssl(&m_soap) != 0) {
            if (m_texts.printSslFailure) print_transport_error(&m_soap, 9001, 16);
            KVD_TRACE(CRBL_FATALERROR_LEVEL, "%s", m_texts.sslTrace);
            return CRBL_ERROR_INITIALIZATION_ERROR;
        }
        server_addr_init();
        return 0;
    }

    struct soap* soap() {
        return &m_soap;
    }

    // Makes the call until the daemon takes it: a call it refused for its caps, unread, is
    // made again for up to a minute (root's kept slots may be busy with root's other calls).
    int call(const std::function<int()>& exchange) {
        return daemon_call_within_a_minute(&m_soap, exchange);
    }

  private:
    const ClientTexts& m_texts;
    bool m_quiet;
    struct soap m_soap;
    char* m_user = nullptr;
    char* m_password = nullptr;
};

}  // namespace

int daemon_stop(int force) {
    pid_t pid = 0;
    int rc = check_daemon_running(&pid);
    // Child daemons of a master that was killed are stopped whether or not a master runs now.
    stop_stale_child_daemons(rc == CRBL_ERROR_DAEMON_ALREADY_RUNNING ? pid : 0);
    if (rc == 0) {
        fprintf(stderr, "Kelvane daemon not running.\n");
        return 0;
    }
    DaemonClient client(kStopTexts, false);
    rc = client.prepare();
    if (rc != 0) return rc;
    _KVXCLI__DaemonStopForce request;
    request.force = force != 0;
    _KVXCLI__KVXDaemonStopOutput reply;
    if (client.call([&] {
            return soap_call___KVXCLI__KVXDaemonStop(client.soap(), g_daemonServerURL, nullptr,
                                                     &request, reply);
        }) != SOAP_OK) {
        print_transport_error(client.soap(), 9001, 16);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    rc = waitWhileRunning(-1);
    fprintf(stderr, "Successfully stopped daemon\n");
    return rc;
}

int daemon_status(int quiet) {
    DaemonClient client(kStatusTexts, quiet != 0);
    int rc = client.prepare();
    if (rc != 0) return rc;
    if (quiet) client.soap()->recv_timeout = 1;
    _KVXCLI__DaemonStatusRequest request;
    _KVXCLI__KVXDaemonStatusOutput reply;
    if (client.call([&] {
            return soap_call___KVXCLI__KVXDaemonStatus(client.soap(), g_daemonServerURL, nullptr,
                                                       &request, reply);
        }) != SOAP_OK) {
        if (!quiet) print_transport_error(client.soap(), 9001, 16);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    if (!quiet && reply.KvxDaemonStatusOutput) {
        fputs(reply.KvxDaemonStatusOutput->report.c_str(), stdout);
        fflush(stdout);
    }
    return 0;
}

// Forced recover of the running daemon; 0 when the daemon accepted it.
int daemon_recover(int force) {
    DaemonClient client(kRecoverTexts, false);
    int rc = client.prepare();
    if (rc != 0) return rc;
    _KVXCLI__DaemonRecoverForce request;
    request.force = force != 0;
    _KVXCLI__KVXDaemonRecoverOutput reply;
    if (client.call([&] {
            return soap_call___KVXCLI__KVXDaemonRecover(client.soap(), g_daemonServerURL, nullptr,
                                                        &request, reply);
        }) != SOAP_OK) {
        KVD_TRACE(CRBL_FATALERROR_LEVEL,
                  "kelvaned:daemon_recover:soap call failed to recover the daemon\n");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    return 0;
}

// ----- start --------------------------------------------------------------------------------

namespace {

// A new daemon password: one letter, then nine letters or digits, uniformly drawn from the
// kernel's random source. False when the source fails.
bool generatePassword(char out[11]) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int filled = 0;
    while (filled < 10) {
        unsigned char bytes[32];
        ssize_t got = getrandom(bytes, sizeof bytes, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            explicit_bzero(out, 11);
            return false;
        }
        for (ssize_t i = 0; i < got && filled < 10; i++) {
            unsigned range = filled == 0 ? 52 : 62;
            unsigned limit = 256 - 256 % range;  // rejection keeps the draw uniform
            if (bytes[i] >= limit) continue;
            out[filled] = filled == 0 ? letters[bytes[i] % range] : alnum[bytes[i] % range];
            filled++;
        }
        explicit_bzero(bytes, sizeof bytes);
    }
    out[10] = '\0';
    return true;
}

void ensureDaemonPassword(void) {
    char* user = nullptr;
    char* password = nullptr;
    int rc = get_userpass(KVX_DAEMON_ENTRY, &user, &password, 1);
    free(user);
    freeSecret(password);
    if (rc == 0) return;
    char generated[11];
    if (!generatePassword(generated) ||
        access_set(KVX_DAEMON_ENTRY, kDaemonUser, generated, 1) != 0)
        printf("Unable to set password. Please run kelvaned passwd to set the password\n");
    explicit_bzero(generated, sizeof generated);
}

// The first child: detach from the terminal and fork the daemon. Returns 0 in the grandchild
// once it holds the pid-file lock; every other path ends the process.
int becomeDaemon(void) {
    setsid();
    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "Unable to create daemon processfork() failed with errno %d\n", errno);
        exit(1);
    }
    if (pid > 0) _exit(0);

    std::string path = pidFilePath();
    daemonLockFileFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (daemonLockFileFd < 0) {
        KVD_TRACE(CRBL_FATALERROR_LEVEL,
                  "kelvaned: Unable to create or open lock file %s error %d.\n", path.c_str(),
                  errno);
        exit(CRBL_ERROR_INTERNAL_ERROR);
    }
    struct flock fl = wholeFileWriteLock();
    if (fcntl(daemonLockFileFd, F_SETLK, &fl) < 0) {
        KVD_TRACE(CRBL_FATALERROR_LEVEL, "kelvaned: Failed to get lock on %s due to error %d.\n",
                  path.c_str(), errno);
        close(daemonLockFileFd);
        daemonLockFileFd = -1;
        exit(CRBL_ERROR_DAEMON_ALREADY_RUNNING);
    }
    if (chdir("/") != 0)
        KVD_TRACE(CRBL_ADMINERROR_LEVEL, "kelvaned: chdir / failed with error %d\n", errno);
    umask(0);
    // No wait here: the starting process asks for the daemon's status until it answers.
    KVD_TRACE(CRBL_INFO_LEVEL, "Daemon start continuing\n");
    // Forced failures and values in every command it runs: said whatever the trace level.
    if (const char* armed = testpoint_environment())
        KVD_TRACE(CRBL_FATALERROR_LEVEL,
                  "kelvaned: fault injection is armed: CORBEL_TESTPOINTS=%s\n", armed);
    return 0;
}

}  // namespace

// Returns 0 only in the new daemon process; the starting process ends here with 0 once the
// daemon answers, or with a non-zero status when it never does.
int daemon_try_start(void) {
    pid_t pid = 0;
    int rc = check_daemon_running(&pid);
    if (rc == CRBL_ERROR_DAEMON_ALREADY_RUNNING) {
        fprintf(stderr, "Kelvane daemon already running as process %d\n", (int)pid);
        return rc;
    }
    if (rc != 0) {
        fprintf(stderr, "Unable to start Kelvane daemon %d\n", rc);
        return rc;
    }
    KVD_TRACE(CRBL_INFO_LEVEL,
              "kelvaned :Daemon constants Status %d, Start Attempts %d, sleep interval %d\n",
              g_daemonStatusRetryAttempt, g_daemonStartRetryAttempt, g_daemonStartWaitInterval);
    ensureDaemonPassword();
    stop_stale_child_daemons(0);

    // One attempt waits for the daemon's answer at most as long as its interval before the
    // first status request and after each one would take; with an interval of 0 still one
    // second per status request, for the daemon to come up. It asks again every few
    // milliseconds and ends at the first answer.
    long long attemptMillis = 1000LL * (g_daemonStatusRetryAttempt + 1) * g_daemonStartWaitInterval;
    if (attemptMillis < 1000LL * g_daemonStatusRetryAttempt)
        attemptMillis = 1000LL * g_daemonStatusRetryAttempt;
    int lastStatus = CRBL_ERROR_INTERNAL_ERROR;
    for (int attempt = 0; attempt < g_daemonStartRetryAttempt; attempt++) {
        rc = check_daemon_running(&pid);
        if (rc != 0) {
            KVD_TRACE(CRBL_INFO_LEVEL,
                      "kelvaned :daemon_try_start : daemon running failed with errno:%d, pid:%d\n",
                      rc, (int)pid);
        } else {
            CheckLogFiles();
            fflush(stdout);
            fflush(stderr);
            pid_t child = fork();
            if (child < 0) {
                fprintf(stderr, "Unable to start daemon. fork() failed with errno %d\n", errno);
                exit(1);
            }
            if (child == 0) return becomeDaemon();
            // The first child only forks and leaves; reap it.
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        long long deadline = nowMillis() + attemptMillis;
        for (;;) {
            rc = daemon_status(1);
            if (rc == 0) {
                printf("Successfully started daemon\n");
                fflush(stdout);
                exit(0);
            }
            // Traced when the failure changes, not for each of the quick repeats.
            if (rc != lastStatus) KVD_TRACE(CRBL_INFO_LEVEL, "Status failed with error %d\n", rc);
            lastStatus = rc;
            if (nowMillis() >= deadline) break;
            sleepMillis(kPollMillis);
        }
    }
    // The daemon never answered: that is a failed start, whatever the attempts were.
    fprintf(stderr, "Unable to start daemon...check daemon log file for more details\n");
    fflush(stderr);
    exit(lastStatus != 0 ? lastStatus : CRBL_ERROR_INTERNAL_ERROR);
}

// ----- passwd -------------------------------------------------------------------------------

namespace {

// One line of standard input without its line end (malloc'd; empty at end of input).
char* readLine(void) {
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&line, &capacity, stdin);
    if (length < 0) {
        if (!line)
            line = (char*)calloc(1, 1);
        else
            line[0] = '\0';
        return line;
    }
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    return line;
}

[[noreturn]] void endPasswd(int status) {
    struct termios* saved = g_savedTermios;
    if (saved) {
        tcsetattr(1, TCSANOW, saved);
        g_savedTermios = nullptr;
        free(saved);
    }
    fflush(stdout);
    exit(status);
}

}  // namespace

[[noreturn]] static void daemon_passwd(void) {
    struct termios* saved = (struct termios*)malloc(sizeof(struct termios));
    if (!saved) {
        KVD_TRACE(CRBL_FATALERROR_LEVEL, "Not enough memory");
        exit(CRBL_ERROR_NO_MEMORY);
    }
    if (tcgetattr(1, saved) != 0) {
        free(saved);
        fprintf(stderr, "kelvaned passwd must be run on a terminal\n");
        exit(CRBL_ERROR_NO_PERMISSION);
    }
    struct termios quiet = *saved;
    quiet.c_lflag &= (ISIG | ICANON);
    quiet.c_cc[VINTR] = 3;
    g_savedTermios = saved;
    tcsetattr(1, TCSANOW, &quiet);

    char* password = nullptr;
    for (int entry = 1;; entry++) {
        printf("Password:");
        fflush(stdout);
        char* first = readLine();
        printf("\nRetype Password:");
        fflush(stdout);
        char* second = readLine();
        printf("\n\n");
        bool same = first && second && strcmp(first, second) == 0;
        freeSecret(second);
        if (!same) {
            freeSecret(first);
            printf("Password typed does not match\n");
            endPasswd(CRBL_ERROR_NO_PERMISSION);
        }
        if (first[0] != '\0') {
            password = first;
            break;
        }
        free(first);
        if (entry == 3) endPasswd(CRBL_ERROR_NO_PERMISSION);
        printf("The password field shouldnot be blank.Please enter a valid password\n");
    }

    if (createLocksForParallelOps() != 0) {
        freeSecret(password);
        fprintf(stderr, "Unable to obtain pwfile lock\n");
        endPasswd(CRBL_ERROR_INTERNAL_ERROR);
    }
    int rc = access_set(KVX_DAEMON_ENTRY, kDaemonUser, password, 1);
    freeSecret(password);
    if (rc != 0) {
        printf("Unable to set password\n");
        destroyLocksForParallelOps();
        endPasswd(CRBL_ERROR_NO_PERMISSION);
    }
    endPasswd(0);
}

// ----- the master daemon --------------------------------------------------------------------

[[noreturn]] static void daemonExit(int status) {
    if (daemonLockFileFd >= 0) {
        close(daemonLockFileFd);
        daemonLockFileFd = -1;
    }
    Dynamic_Libs_DeInit();
    exit(status);
}

// A semaphore set or segment another user made first stops the start: said on the starting
// terminal (its standard error is still the daemon's at this step) as well as in the trace,
// with the command that removes it.
static void printLockRefusal(void) {
    const char* refusal = hostLockRefusal();
    if (!*refusal) return;
    fprintf(stderr, "Unable to start daemon: %s\n", refusal);
    fflush(stderr);
}

static void blockStopSignals(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The set-up of the process that daemon_try_start returned 0 to, the accept loop and the
// orderly shutdown. Never returns.
[[noreturn]] static void runDaemon(int argc, char** argv) {
    g_masterPid = getpid();
    daemonMaster = 1;
    // The master forks child daemons from its request threads: its name lookups are made in
    // one thread of its own, which a fork never catches half-way (the children look their
    // names up themselves).
    kv_name_lookup_in_one_thread();
    // Every request reads the daemon password, and every job's child daemon reads it again for
    // the master's calls: the files are deciphered once while they stay unchanged, and the
    // children start with what the master has read.
    pwfile_keep_for_process();

    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        KVD_TRACE(CRBL_ADMINERROR_LEVEL, "kelvaned:main(): getrlimit failed with err %d\n", errno);
    } else {
        KVD_TRACE(CRBL_VERBOSE_LEVEL, "kelvaned:main(): getrlimit limits are max %d, cur %d\n",
                  (int)limit.rlim_max, (int)limit.rlim_cur);
        if (limit.rlim_cur < limit.rlim_max) {
            rlim_t before = limit.rlim_cur;
            limit.rlim_cur = limit.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                KVD_TRACE(CRBL_ADMINERROR_LEVEL,
                          "kelvaned:main(): setrlimit failed with error %d\nrlimit values are "
                          "rlim_cur:%d, rlim_max %d\n",
                          errno, (int)before, (int)limit.rlim_max);
        }
    }

    // The interpreter starts before any other thread exists; its lock joins the locks taken
    // around the fork of a child daemon.
    crbl_perl_init(argc, argv);
    int mainStatus = crbl_perl_run_main();
    Job::setInterpreterLock(&g_perlMutex);
    KVD_TRACE(CRBL_INFO_LEVEL, "kelvaned:main(): perl init done and signal handler installed \n");
    KVD_TRACE(CRBL_VERBOSE_LEVEL, "kelvaned:main(): main script status %d\n", mainStatus);

    if (g_useHttps_daemon) {
        soap_ssl_init();
        if (CRYPTO_thread_setup() != 0) {
            KVD_TRACE(CRBL_FATALERROR_LEVEL, "kelvaned:main(): CRYPTO_thread_setup() failed\n");
            daemonExit(CRBL_ERROR_INITIALIZATION_ERROR);
        }
    }

    if (g_useHttps_daemon &&
        daemon_server_ssl(&g_server, config_get_string("kvx-daemon-certificate-path"),
                          g_enforceStrongCiphers) != 0)
        daemonExit(CRBL_ERROR_INITIALIZATION_ERROR);

    KVD_TRACE(CRBL_INFO_LEVEL, "kelvaned:main(): soap init done \n");
    int port = g_useHttps_daemon ? g_contactHTTPS_port_daemon : g_contactHTTP_port_daemon;
    g_server.bind_flags = SO_REUSEADDR;
    // Clients reach the daemon at "localhost" only: it listens on the loopback interface, not
    // on the host's networks.
    SOAP_SOCKET listening =
        soap_bind(&g_server, "localhost", port, g_masterDaemonListenQueueLength);
    if (!soap_valid_socket(listening)) {
        KVD_TRACE(CRBL_FATALERROR_LEVEL,
                  "kelvaned:main(): call to soap_bind failed with error %d \n", g_server.error);
        fprintf(stderr, "kelvane daemon port %d is in use ...\n", port);
        fflush(stderr);
        daemonExit(255);
    }
    g_server.recv_timeout = 60;
    g_server.send_timeout = 60;
    g_server.max_keep_alive = 100;
    g_listenFd = listening;
    daemonListenSocket = listening;
    daemonServerContext = &g_server;
    KVD_TRACE(CRBL_INFO_LEVEL, "kelvaned:main(): soap bind done \n");

    // Every child daemon that talks to a storage system needs the trust store of its HTTPS
    // connections. Built here once, each child inherits it instead of parsing the whole CA
    // bundle again for its command. Before the first job: the start-up discovery gets it too.
    char trustError[256] = "";
    if (!qa_prepare_trust_store(trustError, sizeof trustError))
        KVD_TRACE(CRBL_WARNING_LEVEL,
                  "kelvaned:main(): trust store not prepared (each command reads it): %s\n",
                  trustError);
    int rc = startup_discovery();
    if (rc != 0) daemonExit(rc);
    stackInit();
    if (CrblRenameLog(CRBL_TRACE, "kv-trace.log.init") != 0)
        KVD_TRACE(CRBL_WARNING_LEVEL, "kelvaned:main(): trace file rename failed\n");
    rc = createLocksForParallelOps();
    if (rc != 0) {
        printLockRefusal();
        daemonExit(rc);
    }
    rc = initSharedMemory();
    if (rc != 0) {
        printLockRefusal();
        destroyLocksForParallelOps();
        daemonExit(rc);
    }

    close(0);
    int null = open("/dev/null", O_RDWR);
    close(1);
    if (dup(null) < 0) {
    }
    close(2);
    if (dup(null) < 0) {
    }

    // Phone-home: the start or restart event to the configured storage systems.
    if (checkIfHcalMsgNeeded() && sbl_hcal_init() != 0)
        KVD_TRACE(CRBL_ADMINERROR_LEVEL, "kelvaned:main(): initHomecall failed\n");

    daemonState = DAEMON_RUNNING;
    if (g_stopSignalled) daemonState = DAEMON_FORCE_STOP;  // asked to stop during the set-up
    g_server.accept_timeout = g_masterDaemonAcceptTimeout;
    g_server.accept_flags = SO_LINGER;
    g_server.linger_time = (unsigned short)g_daemonLingerTimeout;

    if (daemonState == DAEMON_RUNNING) {
        wakeOnChildEnd();
        kvx_accept_loop(&g_server);
    }

    // Shutdown. Later signals only set the flags again.
    blockStopSignals();
    g_listenFd = -1;
    daemonListenSocket = -1;
    // A child that was told to end and has not (one of its threads cannot end), or that a
    // forced stop could not interrupt, does not outlive the master.
    Job::end_remaining_children();
    signal(SIGCHLD, SIG_DFL);
    soap_destroy(&g_server);
    soap_end(&g_server);
    soap_done(&g_server);
    destroyLocksForParallelOps();
    destroySharedMemory();
    CRYPTO_thread_cleanup();
    daemonExit(0);
}

// ----- main ---------------------------------------------------------------------------------

static void usage(void) {
    const char* name = "kelvaned";
    printf("usage: %s { start | status | passwd } \n", name);
    printf("       %s [ -force ] { stop | restart } \n", name);
}

int main(int argc, char** argv) {
    soap_init(&g_server);
    if (argc > 0 && argv[0]) {
        const char* slash = strrchr(argv[0], '/');
        g_programName = slash ? slash + 1 : argv[0];
    }
    KVD_TRACE(CRBL_INFO_LEVEL, "kelvaned:main(): Starting ... \n");
    if (geteuid() != 0) {
        fprintf(stderr, "Error (Command error 9000-016): only superuser (root) can run %s daemon\n",
                g_programName.c_str());
        exit(CRBL_ERROR_NO_PERMISSION);
    }

    Dynamic_Libs_Init();
    PathManager_Library_Init(argc, argv);
    std::string stackFile = std::string(GetXmlDataDirectory()) + "/storagestack.xml";
    installSignalHandlers();
    daemonState = DAEMON_INITIALIZING;
    daemonMaster = 1;

    int rc = crbl_init();
    if (rc != 0) {
        // crbl_init has said why; the start-up failed, so the status says so too.
        Dynamic_Libs_DeInit();
        exit(rc);
    }
    storagestack::Stack::m_XmlFile = stackFile;

    enum Word { NONE, START, STOP, STATUS, PASSWD, RESTART, RECOVER, VERSION };
    Word word = NONE;
    bool force = false;
    bool verbose = false;
    if (argc == 2) {
        std::string a = argv[1];
        if (a == "start")
            word = START;
        else if (a == "stop")
            word = STOP;
        else if (a == "status")
            word = STATUS;
        else if (a == "passwd")
            word = PASSWD;
        else if (a == "restart")
            word = RESTART;
        else if (a == "recover")
            word = RECOVER;
        else if (a == "version")
            word = VERSION;
    } else if (argc == 3) {
        std::string a = argv[1], b = argv[2];
        if (a == "-force" && (b == "stop" || b == "restart" || b == "recover")) {
            force = true;
            word = b == "stop" ? STOP : b == "restart" ? RESTART : RECOVER;
        } else if (a == "-verbose" && b == "version") {
            verbose = true;
            word = VERSION;
        }
    }

    // A daemon started on a configuration file that was not read as a whole would run with
    // defaults in place of the lines it skipped (named above, FILE:LINE): it is not started.
    if (config_file_errors() > 0 &&
        (word == START || word == RESTART || (word == RECOVER && force))) {
        fprintf(stderr, "Unable to start daemon: %s could not be read as a whole.\n",
                GetConfigFilePath());
        Dynamic_Libs_DeInit();
        exit(CRBL_ERROR_INITIALIZATION_ERROR);
    }

    switch (word) {
        case NONE:
            usage();
            exit(1);
        case VERSION:
            if (verbose)
                printf("Kelvane Daemon Version %s   (%s)\n", g_productVersion,
                       config_build_string());
            else
                printf("Kelvane Daemon Version %s\n", g_productVersion);
            exit(0);
        case STOP:
            exit(daemon_stop(force));
        case STATUS:
            exit(daemon_status(0));
        case PASSWD:
            daemon_passwd();
        case RECOVER:
            if (!force) {
                if (g_enableParallelOps == 1)
                    for (const char* letter = KVX_PARALLEL_OPS_LOCKS; *letter; letter++)
                        releaseAllInstancesofLock(*letter);
                pid_t pid = 0;
                bool running = check_daemon_running(&pid) == CRBL_ERROR_DAEMON_ALREADY_RUNNING;
                stop_stale_child_daemons(running ? pid : 0);
                exit(0);
            }
            rc = daemon_recover(1);
            if (rc != 0) exit(rc);
            // The old master stops at once; the start below needs it gone. The wait is
            // bounded by the three seconds given to it and one accept time-out.
            waitWhileRunning(
                1000LL * (3 + (g_masterDaemonAcceptTimeout > 0 ? g_masterDaemonAcceptTimeout : 0)));
            break;
        case RESTART: {
            daemonState = DAEMON_RESTART;
            pid_t pid = 0;
            if (check_daemon_running(&pid) == CRBL_ERROR_DAEMON_ALREADY_RUNNING) {
                rc = daemon_stop(force);
                if (rc != 0) exit(rc);
            }
            break;
        }
        case START:
            break;
    }

    rc = daemon_try_start();
    if (rc != 0) exit(rc);
    runDaemon(argc, argv);
}
