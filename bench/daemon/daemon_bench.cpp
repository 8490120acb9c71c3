// daemon_bench: how many daemon status calls, configuration-listing commands and discovery
// get-info calls a running kelvaned serves per second, one client after another (a
// measurement, not a test).
//
//   daemon_bench [SECONDS]     (default 5 per figure; run as root on the daemon's host)
//   daemon_bench SECONDS admin CONTROLLER
//       the admin service instead: the web-services listing (answered by the master without
//       a job) and the phone-home send to CONTROLLER (a synchronous job), and their ratio.
//
// Each call uses a context of its own and a new connection, as the command-line clients do.
// A listing is the whole command as a client sees it: execute, then status polls without
// pause until the job has ended (the master forwards each poll to the job's child daemon).
// A get-info call is a synchronous web-service job: the master forks a child daemon that runs
// the host query, answers on the inherited connection and exits; the master reaps it.
// Printed: calls per second, mean milliseconds per call, and the listing and the get-info
// call against the status call as ratios of their times.
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/daemon_transport.h"
#include "soap/soapH.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_url, g_user, g_password;

struct soap* fresh() {
    struct soap* s = soap_new();
    set_daemon_credentials(s, g_user.c_str(), g_password.c_str());
    return s;
}

void release(struct soap* s) {
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

bool statusCall() {
    struct soap* s = fresh();
    _KVXCLI__DaemonStatusRequest request;
    _KVXCLI__KVXDaemonStatusOutput reply;
    bool ok =
        soap_call___KVXCLI__KVXDaemonStatus(s, g_url.c_str(), "", &request, reply) == SOAP_OK &&
        reply.KvxDaemonStatusOutput && reply.KvxDaemonStatusOutput->status == 0;
    release(s);
    return ok;
}

bool getInfoCall() {
    struct soap* s = fresh();
    _KVDiscovery__KVDiscoveryGetInfo request;
    request.IncludeStorageSystems = false;
    _KVDiscovery__KVDiscoveryGetInfoResponse reply;
    bool ok = soap_call___KVDiscoveryHttp__KVDiscoveryGetInfo(s, g_url.c_str(), "", &request,
                                                              reply) == SOAP_OK &&
              reply.Message && reply.Message->returnCode == 0;
    release(s);
    return ok;
}

bool listingCall() {
    struct soap* s = fresh();
    _KVAdmin__KVAdminGetWebServicesInfo request;
    _KVAdmin__KVAdminGetWebServicesInfoResponse reply;
    bool ok = soap_call___KVAdmin2__KVAdminGetWebServicesInfo(s, g_url.c_str(), "", &request,
                                                              reply) == SOAP_OK &&
              reply.Services && reply.Services->WebServiceInfo.size() == 6;
    release(s);
    return ok;
}

bool homecallCall(const char* controller) {
    struct soap* s = fresh();
    KVAdmin__HomecallMessage event;
    event.soap_default(s);
    event.EventSource = soap_strdup(s, "daemon_bench");
    event.ApplicationVersion = soap_strdup(s, "1.0");
    event.Category = soap_strdup(s, "bench");
    event.EventDescription = soap_strdup(s, "calls per second");
    event.EventId = 3;
    event.LogLevel = 6;
    _KVAdmin__KVAdminSendHomecall request;
    request.Message = &event;
    request.StorageControllerName = soap_strdup(s, controller);
    _KVAdmin__KVAdminSendHomecallResponse reply;
    bool ok = soap_call___KVAdminHttp__KVAdminSendHomecall(s, g_url.c_str(), "", &request, reply) ==
                  SOAP_OK &&
              reply.Message && reply.Message->returnCode == 0;
    release(s);
    return ok;
}

// Calls of one kind for the given time: the count and the seconds taken; -1 calls on failure.
template <class Call>
long callsFor(double seconds, Call call, double* taken) {
    long calls = 0;
    Clock::time_point begin = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - begin).count() < seconds) {
        if (!call()) return -1;
        ++calls;
    }
    *taken = std::chrono::duration<double>(Clock::now() - begin).count();
    return calls;
}

int adminFigures(double seconds, const char* controller) {
    double listingTime = 0, homecallTime = 0;
    long listings = callsFor(seconds, listingCall, &listingTime);
    if (listings < 0) {
        fprintf(stderr, "daemon_bench: a web-services listing failed\n");
        return 1;
    }
    long homecalls = callsFor(
        seconds, [&] { return homecallCall(controller); }, &homecallTime);
    if (homecalls < 0) {
        fprintf(stderr, "daemon_bench: a phone-home send to %s failed\n", controller);
        return 1;
    }
    double listingMs = 1000.0 * listingTime / listings;
    double homecallMs = 1000.0 * homecallTime / homecalls;
    printf("web-services listing   %8.1f calls/s  %7.2f ms per call  (%ld calls, no job)\n",
           listings / listingTime, listingMs, listings);
    printf("phone-home send        %8.1f calls/s  %7.2f ms per call  (%ld calls, sync job)\n",
           homecalls / homecallTime, homecallMs, homecalls);
    printf("ratio send/listing     %8.2f\n", homecallMs / listingMs);
    return 0;
}

// The execute call alone; the tag of the job, empty on failure.
std::string executeListing(double* executeMs) {
    struct soap* s = fresh();
    KVXCLI__KVXCommandInfo info;
    info.soap_default(s);
    info.version = 27;
    info.cmd_type = 18;
    info.cmd_line = "kelvane config list";
    info.cwd = "/";
    while (info.cmd_elements.size() < 17) {
        KVXCLI__CommandElement empty;
        empty.type = 0;
        empty.count = 0;
        info.cmd_elements.push_back(empty);
    }
    _KVXCLI__KVXCommandInfo request;
    request.KvxCommandInfo = &info;
    _KVXCLI__KVXCommandExecuteOutput reply;
    Clock::time_point begin = Clock::now();
    std::string tag;
    if (soap_call___KVXCLI__KVXCommandExecute(s, g_url.c_str(), "", &request, reply) == SOAP_OK &&
        reply.KvxCommandExecuteOutput && reply.KvxCommandExecuteOutput->tag != "Unknown")
        tag = reply.KvxCommandExecuteOutput->tag;
    *executeMs += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    release(s);
    return tag;
}

// Polls until the job has ended; false when it failed or a call did.
bool pollToEnd(const std::string& tag, long* polls) {
    for (;;) {
        struct soap* s = fresh();
        _KVXCLI__StatusTag request;
        request.tag = tag;
        _KVXCLI__KVXCommandStatusOutput reply;
        int rc = soap_call___KVXCLI__KVXCommandStatus(s, g_url.c_str(), "", &request, reply);
        int status = rc == SOAP_OK && reply.KvxCommandStatusOutput
                         ? reply.KvxCommandStatusOutput->status
                         : -1;
        release(s);
        ++*polls;
        if (status == 1) continue;
        return status == 2;
    }
}

double since(Clock::time_point begin) {
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 5.0;
    if (seconds <= 0) seconds = 5.0;
    config_init(GetDefaultConfigXMLFile(), GetConfigFilePath());
    server_addr_init();
    g_url = g_daemonServerURL;
    passwd* pw = getpwuid(getuid());
    if (!pw) return 6;
    g_user = pw->pw_name;
    char* storedUser = nullptr;
    char* storedPassword = nullptr;
    if (get_userpass(KVX_DAEMON_ENTRY, &storedUser, &storedPassword, 1) != 0) {
        fprintf(stderr, "daemon_bench: no daemon password\n");
        return 13;
    }
    g_password = storedPassword;
    explicit_bzero(storedPassword, strlen(storedPassword));
    free(storedPassword);
    free(storedUser);

    if (!statusCall()) {
        fprintf(stderr, "daemon_bench: the daemon does not answer at %s\n", g_url.c_str());
        return 127;
    }
    if (argc > 3 && strcmp(argv[2], "admin") == 0) return adminFigures(seconds, argv[3]);

    long statusCalls = 0;
    Clock::time_point begin = Clock::now();
    while (since(begin) < seconds) {
        if (!statusCall()) {
            fprintf(stderr, "daemon_bench: a status call failed\n");
            return 1;
        }
        ++statusCalls;
    }
    double statusTime = since(begin);

    long listings = 0, polls = 0;
    double executeMs = 0;
    begin = Clock::now();
    while (since(begin) < seconds) {
        std::string tag = executeListing(&executeMs);
        if (tag.empty() || !pollToEnd(tag, &polls)) {
            fprintf(stderr, "daemon_bench: a configuration listing failed\n");
            return 1;
        }
        ++listings;
    }
    double listingTime = since(begin);

    long getInfos = 0;
    begin = Clock::now();
    while (since(begin) < seconds) {
        if (!getInfoCall()) {
            fprintf(stderr, "daemon_bench: a get-info call failed\n");
            return 1;
        }
        ++getInfos;
    }
    double getInfoTime = since(begin);

    double statusMs = 1000.0 * statusTime / statusCalls;
    double getInfoMs = 1000.0 * getInfoTime / getInfos;
    double listingMs = 1000.0 * listingTime / listings;
    double execMs = executeMs / listings;
    printf("daemon status          %8.1f calls/s  %7.2f ms per call  (%ld calls)\n",
           statusCalls / statusTime, statusMs, statusCalls);
    printf("execute call alone     %8.1f calls/s  %7.2f ms per call\n", 1000.0 / execMs, execMs);
    printf(
        "listing to its end     %8.1f cmds/s   %7.2f ms per command  (%ld commands, %.1f "
        "polls each)\n",
        listings / listingTime, listingMs, listings, (double)polls / listings);
    printf("discovery get info     %8.1f calls/s  %7.2f ms per call  (%ld calls)\n",
           getInfos / getInfoTime, getInfoMs, getInfos);
    printf("ratio execute/status   %8.2f\n", execMs / statusMs);
    printf("ratio get-info/status  %8.2f\n", getInfoMs / statusMs);
    printf("ratio listing/status   %8.2f\n", listingMs / statusMs);
    return 0;
}
