// How kelvane talks to kelvaned: the connection of the process (endpoint, SOAP context,
// credentials, the queued job's tag), the per-call contexts of the dataset and clone-split
// clients, and the command-line-service road of a command (queue it as a job, print its output
// as it arrives, answer its questions from the terminal, cancel it on interrupt).
//
// send_command_to_daemon is the one entry of a command: it sets up the connection and routes
// the type to the dataset client, the clone-split client or the command-line service.
//
// The globals keep the short names the other client units use. Because `soap` and `passwd`
// also name the SOAP context type and the password-entry type, units that include this header
// write those types as `struct soap` and `struct passwd`.
#pragma once

#include <functional>

#include "cli/kelvane/cli_command_info.h"
#include "sbl/core/daemon_transport.h"  // print_transport_error, set_daemon_credentials

struct soap;

// Size of the endpoint text: "https://localhost:" and a port fit.
#define CLI_SERVER_SIZE 30

// "http://localhost:PORT" or "https://localhost:PORT".
extern char server[CLI_SERVER_SIZE];
// The process's context: the command-line service and the dataset client.
extern struct soap soap;
// The login name of the real user id and the daemon password (HTTP basic authentication).
extern char* userid;
extern char* passwd;
// The tag of the job queued on the daemon, null until then.
extern char* Tag;

// Sets up the connection and runs the command; returns its status. Types 38 to 47 and 49 to
// 66 go to the dataset client, 67 to 71 to the clone-split client, all others to the
// command-line service.
int send_command_to_daemon(int type, cli_command_info* info);

// Why the daemon password could not be read (the status of get_userpass), on standard error.
void print_daemon_password_error(int status);

// The command-line-service road: queue, poll, print, prompt; returns the command's status.
int execute_command_on_daemon(int type, cli_command_info* info);

// Prompts with the text and reads one line from standard input into a new heap buffer (the
// newline kept; at end of input the text read so far). 0, or 2 (no memory), 12 (read error),
// 36 (neither read nor at the end).
int cli_input_function(void* unused, const char* prompt, char** answer);

// Makes one call of the dataset or clone-split service (`call`, a SOAP client call on the
// context) with the process's credentials, and again, after a wait that grows, while the daemon
// refuses it unread (HTTP 503, or a close before the TLS handshake), for up to a minute. The
// SOAP status of the last try (also in the context's error).
int daemon_call(struct soap* context, const std::function<int()>& call);

// A context of the caller's own for one operation, with the transport of the process's
// context (HTTPS set-up included; a failed set-up ends the process with 1).
void open_daemon_call_context(struct soap* context);
// Releases everything the context holds: deserialised data, memory, connection, SSL state.
void close_daemon_call_context(struct soap* context);

// Milliseconds the client waits before status poll number `poll` (1 for the wait after the
// first poll) of a job: a short, growing interval, so a job that ends quickly is seen ending
// quickly, capped at the heart-beat of `heartBeatSeconds` (1 when not positive), which is kept
// from then on.
long status_poll_interval_ms(int poll, int heartBeatSeconds);

// SIGINT once a job is queued: records the interrupt and cuts the exchange in progress short;
// the road then cancels the job on a fresh context and ends the process with 1.
void handle_signal(int signal);

// Runs the installed diagnostics collector when the record's dump or dumpall flag is set.
void run_diagnostics_collector(const cli_command_info* info);
