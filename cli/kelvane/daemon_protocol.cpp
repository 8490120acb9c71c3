// The daemon command protocol of kelvane (see daemon_protocol.h).
//
// Interrupts. Once a job is queued, SIGINT must cancel it. The handler does no SOAP work of
// its own (a SOAP call is not safe in a signal handler, and the interrupted exchange would
// leave the process's context half-used): it records the interrupt and shuts the socket of the
// exchange in progress down, so that a blocked read ends at once. The handler is installed
// without SA_RESTART, so the heart-beat sleep and a read of the terminal return at once as
// well. The road checks the record after every step and sends the cancel on a fresh context.
//
// Refused exchanges. The daemon refuses a connection above its caps before it reads anything
// of it: over HTTP with the status 503, over HTTPS by closing it before the TLS handshake (and
// root's kept slots answer any request but a daemon status or stop with 503). Such an exchange
// reached no operation, so it is made again, after a short wait that grows, whatever it
// asked: an execute for up to a minute, a poll, an answer or a cancel of the queued job for as
// long as the daemon keeps the job for its client. Any other failure may have reached an
// operation (an execute whose answer was lost may have queued its job) and is never repeated.
#include "cli/kelvane/daemon_protocol.h"

#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "cli/kelvane/clonesplit_client.h"
#include "cli/kelvane/dataset_client.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "soap/soapH.h"

char server[CLI_SERVER_SIZE];
struct soap soap;
char* userid = nullptr;
char* passwd = nullptr;
char* Tag = nullptr;

namespace {

// The numbers every transport-error line of the client begins with.
constexpr int kErrorFirst = 9000;
constexpr int kErrorSecond = 15;

// The working-directory buffer of a command.
constexpr size_t kCwdSize = 2048;

// First size of the answer buffer; it doubles whenever a line does not fit.
constexpr size_t kAnswerStart = 80;

// The daemon's answer for a job it does not know (or not for this user).
constexpr int kJobUnknownState = 4;
constexpr int kJobUnknownCode = 72;

const char kCollector[] = "/opt/TSLYkelvane/diag/kelvane.dc";

// The interrupts received once a job is queued: the first cancels the job, a second gives up
// a cancel the daemon keeps refusing.
volatile sig_atomic_t g_interrupted = 0;
// The socket of the exchange in progress, -1 between exchanges.
volatile sig_atomic_t g_exchangeSocket = -1;

// How long a refused execute is made again, and how long the daemon keeps a command-line job
// whose client it has not heard from (then it takes the client for gone): a refused poll,
// answer or cancel is made again until that long after the last exchange the daemon took.
constexpr long kExecuteRetryMs = 60 * 1000L;
constexpr long kJobKeptMs = 300 * 1000L;

const char kJobGoesOnLine[] =
    "The command still runs in the daemon as job %s; kelvane no longer waits for it.\n";

SOAP_SOCKET (*g_openConnection)(struct soap*, const char*, const char*, int) = nullptr;

// Opens the connection as the runtime does and remembers its socket for the handler.
SOAP_SOCKET openRecordedConnection(struct soap* context, const char* endpoint, const char* host,
                                   int port) {
    SOAP_SOCKET socket = g_openConnection(context, endpoint, host, port);
    g_exchangeSocket = socket == SOAP_INVALID_SOCKET ? -1 : static_cast<int>(socket);
    return socket;
}

bool useHttps() {
    return g_useHttps_daemon != 0;
}

// Initialises a context with the process's transport; a failed HTTPS set-up ends the process.
void initContext(struct soap* context) {
    soap_init(context);
    if (useHttps() && set_daemon_client_ssl(context) != 0) {
        print_transport_error(context, kErrorFirst, kErrorSecond);
        exit(1);
    }
    if (g_openConnection == nullptr) g_openConnection = context->fopen;
    context->fopen = openRecordedConnection;
    // A daemon that refused a connection may have closed it before the request (or, over TLS,
    // the client's alert) is written: that is a failed exchange, not the end of the process.
    signal(SIGPIPE, SIG_IGN);
}

void writeText(const std::string& text, FILE* stream) {
    if (text.empty()) return;
    fwrite(text.data(), 1, text.size(), stream);
    fflush(stream);
}

char* copyOrNull(const char* text) {
    return text != nullptr ? strdup(text) : nullptr;
}

std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The first waits between status polls; after them the heart-beat. Most jobs end within a
// second, and each poll is one loopback exchange, so the early polls are cheap and the client
// learns of a quick job's end within a few tens of milliseconds.
constexpr long kPollStepsMs[] = {10, 20, 50, 100, 200, 500};

long millisNow() {
    return daemon_clock_ms();
}

// Sleeps the milliseconds given; an interrupt ends the sleep early.
void sleepMs(long ms) {
    if (ms <= 0) return;
    struct timespec wait = {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

// Makes the exchange until the daemon takes it (daemon_call_until_taken); the handler no longer
// knows its socket.
int exchangeTaken(struct soap* context, long deadlineMs, const std::function<int()>& exchange,
                  const std::function<bool()>& givenUp) {
    int rc = daemon_call_until_taken(context, deadlineMs, exchange, givenUp);
    g_exchangeSocket = -1;
    return rc;
}

bool interrupted() {
    return g_interrupted != 0;
}

// When the daemon last took an exchange about the queued job: it keeps the job for its client
// kJobKeptMs from then.
long g_lastTakenMs = 0;

// That the queued job goes on though this command no longer waits for it.
void reportJobLeft() {
    char line[128];
    snprintf(line, sizeof line, kJobGoesOnLine, Tag != nullptr ? Tag : "");
    writeText(line, stdout);
}

// Sleeps the wait before poll number `poll`, less the time the previous exchange took: the
// daemon holds a poll that finds nothing new until the job changes (or at most the
// heart-beat), and a held reply is followed by the next poll at once. A reply that comes at
// once is followed by the whole wait, so the client never polls in a tight loop. Returns
// early on an interrupt (the handler is installed without SA_RESTART, so nanosleep ends with
// EINTR).
void heartBeat(int poll, long exchangeMs) {
    if (g_interrupted) return;
    long ms = status_poll_interval_ms(poll, g_daemonClientStatusHeartBeatTimeout) - exchangeMs;
    sleepMs(ms);
}

// Cancels the queued job on a fresh context, reports the outcome and ends the process with 1.
// A cancel the daemon refuses is sent again while it keeps the job, until a second interrupt.
[[noreturn]] void cancelAndExit() {
    g_exchangeSocket = -1;
    const sig_atomic_t first = g_interrupted;
    struct soap context;
    open_daemon_call_context(&context);
    _KVXCLI__CancelTag request;
    request.tag = textOf(Tag);
    _KVXCLI__KVXCommandCancelOutput reply;
    const KVXCLI__KVXCommandCancelOutput* outcome = nullptr;
    int rc = exchangeTaken(
        &context, g_lastTakenMs + kJobKeptMs,
        [&] {
            set_daemon_credentials(&context, userid, passwd);
            return soap_call___KVXCLI__KVXCommandCancel(&context, server, "", &request, reply);
        },
        [first] { return g_interrupted != first; });
    if (rc == SOAP_OK) outcome = reply.KvxCommandCancelOutput;
    std::string line;
    if (outcome != nullptr && outcome->cancelStatus)
        line = outcome->message.empty() ? "cancel request succeeded on daemon" : outcome->message;
    else
        line = outcome != nullptr && !outcome->message.empty()
                   ? outcome->message
                   : "cancel request did not succeed on daemon";
    line += '\n';
    writeText(line, stdout);
    if (rc != SOAP_OK) reportJobLeft();
    close_daemon_call_context(&context);
    close_daemon_call_context(&soap);
    exit(1);
}

void checkInterrupt() {
    if (g_interrupted) cancelAndExit();
}

void installInterruptHandler() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handle_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: sleeps and reads end when the user interrupts
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// After an exchange on the process's context: its memory is released (a long job polls many
// times), and the handler no longer knows a socket.
void endExchange() {
    g_exchangeSocket = -1;
    soap_destroy(&soap);
    soap_end(&soap);
}

// The command record as the command-line service carries it.
int buildRequest(int type, const cli_command_info* info, KVXCLI__KVXCommandInfo& request) {
    request.soap_default(&soap);
    request.version = static_cast<LONG64>(info->version);
    request.force = info->force;
    request.full = info->full;
    request.quiet = info->quiet;
    request.verbose = info->verbose;
    request.owm = info->owm;
    request.cserver = info->cserver;
    request.viadmin = info->viadmin;
    request.mgmtpath = info->mgmtpath;
    request.migratepath = info->migratepath;
    request.noprompt = info->noprompt;
    request.shrink = info->shrink;
    request.addlun = info->addlun;
    request.autoexpand = info->autoexpand;
    request.autorename = info->autorename;
    request.all = info->all;
    request.devices = info->devices;
    request.cli_debug = info->cli_debug;
    request.reserve = info->reserve;
    request.noreserve = info->noreserve;
    request.persist = info->persist;
    request.nopersist = info->nopersist;
    request.nolvm = info->nolvm;
    request.nofilerfence = info->nofilerfence;
    request.readonly = info->readonly;
    request.unrelated = info->unrelated;
    request.capabilities = info->capabilities;
    request.onenode = info->onenode;
    request.status = info->status;
    request.split = info->split;
    request.fstype = textOf(info->fstype);
    request.fsopts = textOf(info->fsopts);
    request.volmgr = textOf(info->volmgr);
    request.date = textOf(info->date);
    request.filename = textOf(info->filename);
    request.user = textOf(info->user);
    request.password = textOf(info->password);
    request.cmd_line = textOf(info->cmd_line);
    request.eptid = textOf(info->eptid);
    request.mntopts = textOf(info->mntopts);
    request.devicetype = textOf(info->devicetype);
    request.destfv = textOf(info->destfv);
    request.vmtype = textOf(info->vmtype);
    request.clone = textOf(info->clone);
    request.prefixfv = textOf(info->prefixfv);
    request.vbbs = textOf(info->vbbs);
    request.dgsize = info->dgsize;
    request.delta = info->delta;
    request.lunsize = info->lunsize;
    request.count = info->count;
    request.hba = info->hba;
    request.targetid = info->targetid;
    request.cmd_type = type;
    request.cwd = textOf(info->cwd);
    try {
        request.cmd_elements.resize(CMD_ELEMENT_MAXTYPE);
        for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) {
            const cli_command_info::cmd_element& list = info->cmd_elements[i];
            KVXCLI__CommandElement& element = request.cmd_elements[i];
            element.type = list.type;
            element.count = list.names != nullptr && list.count > 0 ? list.count : 0;
            element.names.clear();
            for (int j = 0; j < element.count; ++j) element.names.push_back(textOf(list.names[j]));
        }
    } catch (const std::bad_alloc&) {
        return CRBL_ERROR_NO_MEMORY;
    }
    return 0;
}

// Answers the job's question: 0 to poll on, else the command's status (the road ends).
int answerQuestion(const std::string& prompt, int* status) {
    char* answer = nullptr;
    int result = cli_input_function(nullptr, prompt.c_str(), &answer);
    checkInterrupt();
    if (result != 0) {
        fputs("Failed to read user input\n", stdout);
        fflush(stdout);
        *status = result;
        return 1;
    }
    KVXCLI__UserInput input;
    input.soap_default(&soap);
    input.tag = textOf(Tag);
    input.answer = answer;
    free(answer);
    _KVXCLI__UserInput request;
    request.KvxUserInput = &input;
    _KVXCLI__KVXCommandUserInputOutput reply;
    int rc = exchangeTaken(
        &soap, g_lastTakenMs + kJobKeptMs,
        [&] {
            set_daemon_credentials(&soap, userid, passwd);
            return soap_call___KVXCLI__KVXCommandUserInput(&soap, server, "", &request, reply);
        },
        interrupted);
    checkInterrupt();
    if (rc != SOAP_OK) {
        print_transport_error(&soap, kErrorFirst, kErrorSecond);
        reportJobLeft();
        // The failed exchange ends the command with the runtime's code, as a failed execute
        // does: a status of 0 would report the command as done.
        *status = soap.error;
        return 1;
    }
    g_lastTakenMs = millisNow();
    const KVXCLI__KVXCommandUserInputOutput* outcome = reply.KvxCommandUserInputOutput;
    if (outcome != nullptr && outcome->errorCode != 0 && !outcome->message.empty()) {
        writeText(outcome->message + "\n", stderr);
        *status = outcome->errorCode;
        endExchange();
        return 1;
    }
    endExchange();
    return 0;
}

// Polls the queued job until it ends; returns the command's status.
int pollJob() {
    // The polls since the job was queued or last resumed after an answer: a resumed job may
    // end as quickly as a new one.
    // After a reply with text the next poll follows at once and the waits start short again:
    // the job is at work, and the daemon holds that poll until the job changes again, so what
    // it prints next (or its end) is seen as soon. Only a reply with nothing new is followed
    // by a wait.
    long exchangeMs = 0;
    for (int poll = 0;; ++poll) {
        if (poll > 0) heartBeat(poll, exchangeMs);
        checkInterrupt();
        _KVXCLI__StatusTag request;
        request.tag = textOf(Tag);
        _KVXCLI__KVXCommandStatusOutput reply;
        long began = 0;
        int rc = exchangeTaken(
            &soap, g_lastTakenMs + kJobKeptMs,
            [&] {
                set_daemon_credentials(&soap, userid, passwd);
                began = millisNow();
                return soap_call___KVXCLI__KVXCommandStatus(&soap, server, "", &request, reply);
            },
            interrupted);
        exchangeMs = millisNow() - began;
        checkInterrupt();
        if (rc != SOAP_OK) {
            print_transport_error(&soap, kErrorFirst, kErrorSecond);
            reportJobLeft();
            return soap.error;  // as a failed execute: the command did not end well
        }
        g_lastTakenMs = millisNow();
        KVXCLI__KVXCommandStatusOutput empty;
        empty.soap_default(&soap);
        const KVXCLI__KVXCommandStatusOutput& status =
            reply.KvxCommandStatusOutput != nullptr ? *reply.KvxCommandStatusOutput : empty;
        int result = -1;
        switch (status.status) {
            case 1:
                writeText(status.output, stdout);
                writeText(status.error, stderr);
                if (!status.output.empty() || !status.error.empty()) poll = -1;
                break;
            case 2:
                writeText(status.output, stdout);
                writeText(status.error, stderr);
                result = 0;
                break;
            case 3:
                writeText(status.output, stdout);
                writeText(status.error, stderr);
                result = status.errorCode;
                break;
            case 6:
                result = 0;
                break;
            case 5: {
                std::string prompt = status.output;
                endExchange();
                int answered = 0;
                if (answerQuestion(prompt, &answered) != 0) return answered;
                poll = -1;  // the next poll follows at once, and the waits start short again
                continue;
            }
            case kJobUnknownState:
                // A job the daemon no longer knows (or not for this user) would be polled for
                // ever: its text says why, and the command ends with the daemon's code.
                if (status.errorCode == kJobUnknownCode) {
                    writeText(status.output + "\n", stderr);
                    result = kJobUnknownCode;
                }
                break;
            default:
                break;
        }
        endExchange();
        if (result >= 0) return result;
    }
}

}  // namespace

long status_poll_interval_ms(int poll, int heartBeatSeconds) {
    long heartBeatMs = 1000L * (heartBeatSeconds > 0 ? heartBeatSeconds : 1);
    constexpr int steps = sizeof kPollStepsMs / sizeof kPollStepsMs[0];
    if (poll < 1) return 0;
    if (poll > steps) return heartBeatMs;
    return kPollStepsMs[poll - 1] < heartBeatMs ? kPollStepsMs[poll - 1] : heartBeatMs;
}

void handle_signal(int) {
    g_interrupted = g_interrupted + 1;
    int socket = g_exchangeSocket;
    if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

int daemon_call(struct soap* context, const std::function<int()>& call) {
    return exchangeTaken(
        context, millisNow() + kExecuteRetryMs,
        [&] {
            set_daemon_credentials(context, userid, passwd);
            return call();
        },
        nullptr);
}

void open_daemon_call_context(struct soap* context) {
    if (useHttps()) soap_ssl_init();
    initContext(context);
}

void close_daemon_call_context(struct soap* context) {
    soap_destroy(context);
    soap_end(context);
    soap_done(context);
}

void run_diagnostics_collector(const cli_command_info* info) {
    // A fixed command line: nothing from outside reaches the shell. The collector's exit
    // status is not the command's.
    const std::string runs[] = {std::string(kCollector) + " -s", kCollector};
    const bool wanted[] = {info->dump != 0, info->dumpall != 0};
    for (int i = 0; i < 2; ++i) {
        if (!wanted[i]) continue;
        fputs("\nExecuting kelvane.dc ...\n", stdout);
        fflush(stdout);
        int ignored = system(runs[i].c_str());
        (void)ignored;
    }
}

int cli_input_function(void*, const char* prompt, char** answer) {
    fputs(prompt != nullptr ? prompt : "", stdout);
    fflush(stdout);
    size_t size = kAnswerStart;
    size_t length = 0;
    char* buffer = static_cast<char*>(malloc(size));
    if (buffer == nullptr) return CRBL_ERROR_NO_MEMORY;
    buffer[0] = '\0';
    for (;;) {
        if (fgets(buffer + length, static_cast<int>(size - length), stdin) == nullptr) {
            if (feof(stdin)) break;  // the text read so far is the answer
            int result = ferror(stdin) ? CRBL_ERROR_BUSY : CRBL_ERROR_IOSTREAM_ERROR;
            clearerr(stdin);
            free(buffer);
            return result;
        }
        length += strlen(buffer + length);
        if (length > 0 && buffer[length - 1] == '\n') break;
        if (feof(stdin)) break;
        if (length + 1 >= size) {
            char* larger = static_cast<char*>(realloc(buffer, size * 2));
            if (larger == nullptr) {
                free(buffer);
                return CRBL_ERROR_NO_MEMORY;
            }
            buffer = larger;
            size *= 2;
        }
    }
    *answer = buffer;
    return 0;
}

int execute_command_on_daemon(int type, cli_command_info* info) {
    int status = 0;
    char* cwd = static_cast<char*>(calloc(kCwdSize, 1));
    info->cwd = cwd;
    KVXCLI__KVXCommandInfo command;
    if (cwd == nullptr) {
        status = CRBL_ERROR_NO_MEMORY;
    } else if (getcwd(cwd, kCwdSize - 1) == nullptr) {
        status = CRBL_ERROR_INITIALIZATION_ERROR;
    } else {
        status = buildRequest(type, info, command);
    }
    if (status == 0) {
        _KVXCLI__KVXCommandInfo request;
        request.KvxCommandInfo = &command;
        _KVXCLI__KVXCommandExecuteOutput reply;
        // Only an execute the daemon refused unread is sent again: one that was sent and got
        // no answer may have queued its job, which must not run twice.
        int rc = exchangeTaken(
            &soap, millisNow() + kExecuteRetryMs,
            [&] {
                set_daemon_credentials(&soap, userid, passwd);
                return soap_call___KVXCLI__KVXCommandExecute(&soap, server, "", &request, reply);
            },
            nullptr);
        g_lastTakenMs = millisNow();
        if (rc != SOAP_OK) {
            print_transport_error(&soap, kErrorFirst, kErrorSecond);
            status = soap.error;
        } else {
            installInterruptHandler();
            const KVXCLI__KVXCommandExecuteOutput* queued = reply.KvxCommandExecuteOutput;
            if (queued != nullptr && queued->errorCode != 0) {
                fputs("KVXCommandExecute() Internal API error\n", stdout);
                fflush(stdout);
                status = queued->errorCode;
            } else {
                Tag = strdup(queued != nullptr ? queued->tag.c_str() : "");
                endExchange();
                status = Tag != nullptr ? pollJob() : CRBL_ERROR_NO_MEMORY;
            }
        }
    }
    run_diagnostics_collector(info);
    close_daemon_call_context(&soap);
    info->cwd = nullptr;
    free(cwd);
    return status;
}

void print_daemon_password_error(int status) {
    if (status == CRBL_ERROR_NO_MEMORY)
        fputs("Unable to read daemon password. Not enough memory\n", stderr);
    else if (status == CRBL_ERROR_PW_FILE_NO_ENTRY)
        fputs("No entry found for daemon password. Please run kelvaned passwd.\n", stderr);
    else
        fputs("Unable to read daemon password\n", stderr);
    fflush(stderr);
}

int send_command_to_daemon(int type, cli_command_info* info) {
    // The daemon transport's URL rule, in the client's own buffer.
    if (useHttps())
        snprintf(server, sizeof server, "https://localhost:%d", g_contactHTTPS_port_daemon);
    else
        snprintf(server, sizeof server, "http://localhost:%d", g_contactHTTP_port_daemon);
    if (useHttps()) soap_ssl_init();
    soap_done(&soap);
    initContext(&soap);

    struct passwd* entry = getpwuid(getuid());
    if (entry == nullptr) {
        fprintf(stderr, "Unable to get username.Failed with %d \n", errno);
        return CRBL_ERROR_NOT_FOUND;
    }
    free(userid);
    userid = copyOrNull(entry->pw_name);
    if (userid == nullptr) return CRBL_ERROR_NO_MEMORY;

    char* entryUser = nullptr;
    char* password = nullptr;
    int found = get_userpass(KVX_DAEMON_ENTRY, &entryUser, &password, 1);
    if (found != 0) {
        print_daemon_password_error(found);
        return CRBL_ERROR_INITIALIZATION_ERROR;
    }
    free(entryUser);
    passwd = password;

    if ((type >= KVAPI_DATASET_CREATE && type <= KVAPI_DATASET_BACKUP_METADATA_SET) ||
        (type >= KVAPI_DATASET_JOB_STATUS && type <= CLI_DATASET_GET_BACKUP_INFO))
        return run_dataset_command(type, info);
    if (type >= KVAPI_CLONE_SPLIT_START && type <= KVAPI_CLONE_SPLIT_RESULT)
        return run_clone_split_command(type, info);
    return execute_command_on_daemon(type, info);
}
