// kvxcli-test-client: drives kelvaned's command-line service from scripts.
//
//   kvxcli-test-client [OPTIONS] execute CMD_TYPE [FIELD=VALUE ...] [elem=TYPE:NAME[,NAME...] ...]
//   kvxcli-test-client [OPTIONS] status TAG | cancel TAG | input TAG ANSWER
//   kvxcli-test-client [OPTIONS] stop [force] | daemon-status | recover [force]
//   kvxcli-test-client [OPTIONS] get-info | vss-backup-prepare DATASET
//
// OPTIONS: -port N (default: the configured daemon port), -https, -user NAME (default: the
// caller's login name), -interval SECONDS (the longest wait between status polls, default 1;
// the first waits are 10 ms, doubling up to it), -url URL.
// The password is the daemon password of the credential store (entry KVX_DAEMON).
//
// execute sends the command, then polls its status until it ends: output text goes to
// standard output, error text to standard error, a prompt (status 5) is answered with one
// line read from standard input (with its line feed; nothing at the end of input, as the
// command-line client answers there), SIGINT sends a cancel and exits with 1. Exit status: 0 when
// the job completed or was cancelled, the job's error code when it failed, 127 on a failed
// SOAP call (after the transport error line). get-info is the discovery service's host
// information call, a synchronous web-service job: it prints the answer's return code and
// exits with it; vss-backup-prepare is the dataset service's backup preparation of DATASET,
// another synchronous job, printed and ended the same way.
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/core/daemon_transport.h"
#include "sbl/core/pwfile.h"
#include "soap/soapH.h"

namespace {

volatile sig_atomic_t g_interrupted = 0;
void onInterrupt(int) {
    g_interrupted = 1;
}

struct Client {
    std::string url;
    std::string user;
    std::string password;
    bool https = false;

    struct soap* fresh() {
        struct soap* s = soap_new();
        set_daemon_credentials(s, user.c_str(), password.c_str());
        if (https && set_daemon_client_ssl(s) != 0) {
            print_transport_error(s, 9001, 16);
            exit(13);
        }
        return s;
    }
    static void release(struct soap* s) {
        soap_destroy(s);
        soap_end(s);
        soap_free(s);
    }
};

int usage() {
    fprintf(stderr,
            "usage: kvxcli-test-client [-port N] [-https] [-user NAME] [-interval S] [-url URL]\n"
            "         execute CMD_TYPE [FIELD=VALUE ...] [elem=TYPE:NAME[,NAME...] ...]\n"
            "       | status TAG | cancel TAG | input TAG ANSWER\n"
            "       | stop [force] | daemon-status | recover [force] | get-info\n"
            "       | vss-backup-prepare DATASET\n");
    return 1;
}

bool setField(KVXCLI__KVXCommandInfo& info, const std::string& name, const std::string& value) {
    struct IntField {
        const char* name;
        int KVXCLI__KVXCommandInfo::*field;
    } ints[] = {
        {"force", &KVXCLI__KVXCommandInfo::force},
        {"full", &KVXCLI__KVXCommandInfo::full},
        {"quiet", &KVXCLI__KVXCommandInfo::quiet},
        {"verbose", &KVXCLI__KVXCommandInfo::verbose},
        {"owm", &KVXCLI__KVXCommandInfo::owm},
        {"cserver", &KVXCLI__KVXCommandInfo::cserver},
        {"viadmin", &KVXCLI__KVXCommandInfo::viadmin},
        {"mgmtpath", &KVXCLI__KVXCommandInfo::mgmtpath},
        {"migratepath", &KVXCLI__KVXCommandInfo::migratepath},
        {"noprompt", &KVXCLI__KVXCommandInfo::noprompt},
        {"shrink", &KVXCLI__KVXCommandInfo::shrink},
        {"addlun", &KVXCLI__KVXCommandInfo::addlun},
        {"autoexpand", &KVXCLI__KVXCommandInfo::autoexpand},
        {"autorename", &KVXCLI__KVXCommandInfo::autorename},
        {"all", &KVXCLI__KVXCommandInfo::all},
        {"devices", &KVXCLI__KVXCommandInfo::devices},
        {"cli_debug", &KVXCLI__KVXCommandInfo::cli_debug},
        {"reserve", &KVXCLI__KVXCommandInfo::reserve},
        {"noreserve", &KVXCLI__KVXCommandInfo::noreserve},
        {"persist", &KVXCLI__KVXCommandInfo::persist},
        {"nopersist", &KVXCLI__KVXCommandInfo::nopersist},
        {"nolvm", &KVXCLI__KVXCommandInfo::nolvm},
        {"nofilerfence", &KVXCLI__KVXCommandInfo::nofilerfence},
        {"readonly", &KVXCLI__KVXCommandInfo::readonly},
        {"unrelated", &KVXCLI__KVXCommandInfo::unrelated},
        {"capabilities", &KVXCLI__KVXCommandInfo::capabilities},
        {"onenode", &KVXCLI__KVXCommandInfo::onenode},
        {"status", &KVXCLI__KVXCommandInfo::status},
        {"split", &KVXCLI__KVXCommandInfo::split},
    };
    struct TextField {
        const char* name;
        std::string KVXCLI__KVXCommandInfo::*field;
    } texts[] = {
        {"fstype", &KVXCLI__KVXCommandInfo::fstype},
        {"fsopts", &KVXCLI__KVXCommandInfo::fsopts},
        {"volmgr", &KVXCLI__KVXCommandInfo::volmgr},
        {"date", &KVXCLI__KVXCommandInfo::date},
        {"filename", &KVXCLI__KVXCommandInfo::filename},
        {"user", &KVXCLI__KVXCommandInfo::user},
        {"password", &KVXCLI__KVXCommandInfo::password},
        {"cmd_line", &KVXCLI__KVXCommandInfo::cmd_line},
        {"eptid", &KVXCLI__KVXCommandInfo::eptid},
        {"mntopts", &KVXCLI__KVXCommandInfo::mntopts},
        {"devicetype", &KVXCLI__KVXCommandInfo::devicetype},
        {"destfv", &KVXCLI__KVXCommandInfo::destfv},
        {"vmtype", &KVXCLI__KVXCommandInfo::vmtype},
        {"clone", &KVXCLI__KVXCommandInfo::clone},
        {"prefixfv", &KVXCLI__KVXCommandInfo::prefixfv},
        {"vbbs", &KVXCLI__KVXCommandInfo::vbbs},
        {"cwd", &KVXCLI__KVXCommandInfo::cwd},
    };
    struct SizeField {
        const char* name;
        ULONG64 KVXCLI__KVXCommandInfo::*field;
    } sizes[] = {
        {"dgsize", &KVXCLI__KVXCommandInfo::dgsize},
        {"delta", &KVXCLI__KVXCommandInfo::delta},
        {"lunsize", &KVXCLI__KVXCommandInfo::lunsize},
        {"count", &KVXCLI__KVXCommandInfo::count},
        {"hba", &KVXCLI__KVXCommandInfo::hba},
        {"targetid", &KVXCLI__KVXCommandInfo::targetid},
    };
    for (const auto& f : ints)
        if (name == f.name) return info.*f.field = atoi(value.c_str()), true;
    for (const auto& f : texts)
        if (name == f.name) return info.*f.field = value, true;
    for (const auto& f : sizes)
        if (name == f.name) return info.*f.field = strtoull(value.c_str(), nullptr, 10), true;
    if (name == "version") return info.version = atoll(value.c_str()), true;
    return false;
}

int runExecute(Client& client, int interval, const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    KVXCLI__KVXCommandInfo info;
    struct soap* s = client.fresh();
    info.soap_default(s);
    info.version = 27;
    info.cmd_type = atoi(args[0].c_str());
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) info.cwd = cwd;
    std::string commandLine;
    for (size_t i = 1; i < args.size(); ++i) {
        size_t eq = args[i].find('=');
        if (eq == std::string::npos) return usage();
        std::string name = args[i].substr(0, eq), value = args[i].substr(eq + 1);
        if (name == "elem") {
            size_t colon = value.find(':');
            KVXCLI__CommandElement element;
            element.type = atoi(value.substr(0, colon).c_str());
            std::string names = colon == std::string::npos ? "" : value.substr(colon + 1);
            for (size_t at = 0; !names.empty() && at != std::string::npos;) {
                size_t comma = names.find(',', at);
                element.names.push_back(
                    names.substr(at, comma == std::string::npos ? comma : comma - at));
                at = comma == std::string::npos ? comma : comma + 1;
            }
            element.count = (int)element.names.size();
            info.cmd_elements.push_back(element);
        } else if (!setField(info, name, value)) {
            fprintf(stderr, "kvxcli-test-client: unknown field %s\n", name.c_str());
            return 1;
        }
    }
    while (info.cmd_elements.size() < 17) {  // the client always sends every slot
        KVXCLI__CommandElement empty;
        empty.type = 0;
        empty.count = 0;
        info.cmd_elements.push_back(empty);
    }
    _KVXCLI__KVXCommandInfo request;
    request.KvxCommandInfo = &info;
    _KVXCLI__KVXCommandExecuteOutput reply;
    if (soap_call___KVXCLI__KVXCommandExecute(s, client.url.c_str(), "", &request, reply) !=
            SOAP_OK ||
        !reply.KvxCommandExecuteOutput) {
        print_transport_error(s, 9001, 16);
        return 127;
    }
    std::string tag = reply.KvxCommandExecuteOutput->tag;
    int code = reply.KvxCommandExecuteOutput->errorCode;
    if (tag == "Unknown") {
        fprintf(stderr, "%s\n", reply.KvxCommandExecuteOutput->message.c_str());
        Client::release(s);
        return code ? code : 1;
    }
    Client::release(s);
    printf("tag %s\n", tag.c_str());
    fflush(stdout);

    signal(SIGINT, onInterrupt);
    // Most jobs end within moments: the waits begin short and double up to the interval. A
    // reply with text is followed by the next poll at once (the daemon holds it until the job
    // changes again), and the waits begin short again.
    const long longestMs = 1000L * interval;
    long waitMs = 10;
    for (;;) {
        if (g_interrupted) {
            struct soap* c = client.fresh();
            _KVXCLI__CancelTag cancel;
            cancel.tag = tag;
            _KVXCLI__KVXCommandCancelOutput out;
            soap_call___KVXCLI__KVXCommandCancel(c, client.url.c_str(), "", &cancel, out);
            Client::release(c);
            return 1;
        }
        struct soap* c = client.fresh();
        _KVXCLI__StatusTag statusTag;
        statusTag.tag = tag;
        _KVXCLI__KVXCommandStatusOutput out;
        if (soap_call___KVXCLI__KVXCommandStatus(c, client.url.c_str(), "", &statusTag, out) !=
                SOAP_OK ||
            !out.KvxCommandStatusOutput) {
            print_transport_error(c, 9001, 16);
            Client::release(c);
            return 127;
        }
        KVXCLI__KVXCommandStatusOutput* st = out.KvxCommandStatusOutput;
        fputs(st->output.c_str(), stdout);
        fflush(stdout);
        fputs(st->error.c_str(), stderr);
        int status = st->status, err = st->errorCode;
        const bool said = !st->output.empty() || !st->error.empty();
        Client::release(c);
        switch (status) {
            case 1:
                if (said) {
                    waitMs = 10;
                    continue;
                }
                break;
            case 2:
            case 6:
                return 0;
            case 3:
                return err ? err : 1;
            case 5: {
                std::string answer;
                // The answer line keeps its line feed, as the command-line client sends it;
                // at the end of input the answer is what was read, possibly nothing.
                if (!std::getline(std::cin, answer))
                    answer.clear();
                else if (!std::cin.eof())
                    answer += '\n';
                struct soap* u = client.fresh();
                KVXCLI__UserInput input;
                input.tag = tag;
                input.answer = answer;
                _KVXCLI__UserInput in;
                in.KvxUserInput = &input;
                _KVXCLI__KVXCommandUserInputOutput uo;
                if (soap_call___KVXCLI__KVXCommandUserInput(u, client.url.c_str(), "", &in, uo) !=
                    SOAP_OK) {
                    print_transport_error(u, 9001, 16);
                    Client::release(u);
                    return 127;
                }
                Client::release(u);
                continue;  // poll again at once
            }
            default:  // 4: not found or not ours
                return err ? err : 1;
        }
        const long ms = waitMs < longestMs ? waitMs : longestMs;
        struct timespec pause = {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000L};
        nanosleep(&pause, nullptr);  // an interrupt ends it early, and the loop cancels
        if (waitMs < longestMs) waitMs *= 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Client client;
    int port = 0, interval = 1;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string opt = argv[i];
        if (opt == "-https") {
            client.https = true;
        } else if (i + 1 < argc && opt == "-port") {
            port = atoi(argv[++i]);
        } else if (i + 1 < argc && opt == "-user") {
            client.user = argv[++i];
        } else if (i + 1 < argc && opt == "-interval") {
            interval = atoi(argv[++i]);
        } else if (i + 1 < argc && opt == "-url") {
            client.url = argv[++i];
        } else {
            return usage();
        }
    }
    if (i >= argc) return usage();
    std::string word = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);

    config_init(GetDefaultConfigXMLFile(), GetConfigFilePath());
    if (client.https) g_useHttps_daemon = 1;
    if (port) (client.https ? g_contactHTTPS_port_daemon : g_contactHTTP_port_daemon) = port;
    if (client.url.empty()) {
        server_addr_init();
        client.url = g_daemonServerURL;
    }
    if (client.url.compare(0, 6, "https:") == 0) {
        client.https = true;
        soap_ssl_init();
    }
    if (client.user.empty()) {
        passwd* pw = getpwuid(getuid());
        if (!pw) return 6;
        client.user = pw->pw_name;
    }
    char* storedUser = nullptr;
    char* storedPassword = nullptr;
    if (get_userpass(KVX_DAEMON_ENTRY, &storedUser, &storedPassword, 1) != 0) {
        fprintf(stderr, "kvxcli-test-client: no daemon password\n");
        return 13;
    }
    client.password = storedPassword;
    memset(storedPassword, 0, strlen(storedPassword));
    free(storedPassword);
    free(storedUser);

    if (word == "execute") return runExecute(client, interval > 0 ? interval : 1, args);

    struct soap* s = client.fresh();
    int rc = SOAP_OK;
    int exitStatus = 0;
    if (word == "status" && args.size() == 1) {
        _KVXCLI__StatusTag req;
        req.tag = args[0];
        _KVXCLI__KVXCommandStatusOutput out;
        rc = soap_call___KVXCLI__KVXCommandStatus(s, client.url.c_str(), "", &req, out);
        if (rc == SOAP_OK && out.KvxCommandStatusOutput) {
            printf("status %d error %d\n%s", out.KvxCommandStatusOutput->status,
                   out.KvxCommandStatusOutput->errorCode,
                   out.KvxCommandStatusOutput->output.c_str());
            fputs(out.KvxCommandStatusOutput->error.c_str(), stderr);
        }
    } else if (word == "cancel" && args.size() == 1) {
        _KVXCLI__CancelTag req;
        req.tag = args[0];
        _KVXCLI__KVXCommandCancelOutput out;
        rc = soap_call___KVXCLI__KVXCommandCancel(s, client.url.c_str(), "", &req, out);
        if (rc == SOAP_OK && out.KvxCommandCancelOutput)
            printf("cancel %d error %d %s\n", (int)out.KvxCommandCancelOutput->cancelStatus,
                   out.KvxCommandCancelOutput->errorCode,
                   out.KvxCommandCancelOutput->message.c_str());
    } else if (word == "input" && args.size() == 2) {
        KVXCLI__UserInput input;
        input.tag = args[0];
        input.answer = args[1];
        _KVXCLI__UserInput req;
        req.KvxUserInput = &input;
        _KVXCLI__KVXCommandUserInputOutput out;
        rc = soap_call___KVXCLI__KVXCommandUserInput(s, client.url.c_str(), "", &req, out);
        if (rc == SOAP_OK && out.KvxCommandUserInputOutput)
            printf("error %d %s\n", out.KvxCommandUserInputOutput->errorCode,
                   out.KvxCommandUserInputOutput->message.c_str());
    } else if (word == "stop" && args.size() <= 1) {
        _KVXCLI__DaemonStopForce req;
        req.force = !args.empty() && args[0] == "force";
        _KVXCLI__KVXDaemonStopOutput out;
        rc = soap_call___KVXCLI__KVXDaemonStop(s, client.url.c_str(), "", &req, out);
    } else if (word == "daemon-status" && args.empty()) {
        _KVXCLI__DaemonStatusRequest req;
        _KVXCLI__KVXDaemonStatusOutput out;
        rc = soap_call___KVXCLI__KVXDaemonStatus(s, client.url.c_str(), "", &req, out);
        if (rc == SOAP_OK && out.KvxDaemonStatusOutput) {
            fputs(out.KvxDaemonStatusOutput->report.c_str(), stdout);
            exitStatus = out.KvxDaemonStatusOutput->status;
        }
    } else if (word == "get-info" && args.empty()) {
        _KVDiscovery__KVDiscoveryGetInfo req;
        req.IncludeStorageSystems = false;
        _KVDiscovery__KVDiscoveryGetInfoResponse out;
        rc = soap_call___KVDiscoveryHttp__KVDiscoveryGetInfo(s, client.url.c_str(), "", &req, out);
        if (rc == SOAP_OK) {
            exitStatus = out.Message ? out.Message->returnCode : 1;
            printf("returnCode %d\n", exitStatus);
        }
    } else if (word == "vss-backup-prepare" && args.size() == 1) {
        _KVDataset__KVDatasetVSSBackupPrepare req;
        req.DatasetName = const_cast<char*>(args[0].c_str());
        _KVDataset__KVDatasetVSSBackupPrepareResponse out;
        rc = soap_call___KVDatasetHttp__KVDatasetVSSBackupPrepare(s, client.url.c_str(), "", &req,
                                                                  out);
        if (rc == SOAP_OK) {
            exitStatus = out.Message ? out.Message->returnCode : 1;
            printf("returnCode %d\n", exitStatus);
        }
    } else if (word == "recover" && args.size() <= 1) {
        _KVXCLI__DaemonRecoverForce req;
        req.force = !args.empty() && args[0] == "force";
        _KVXCLI__KVXDaemonRecoverOutput out;
        rc = soap_call___KVXCLI__KVXDaemonRecover(s, client.url.c_str(), "", &req, out);
        if (rc == SOAP_OK && out.KvxDaemonRecover)
            printf("%d %s\n", out.KvxDaemonRecover->status, out.KvxDaemonRecover->message.c_str());
    } else {
        Client::release(s);
        return usage();
    }
    if (rc != SOAP_OK) {
        print_transport_error(s, 9001, 16);
        exitStatus = 127;
    }
    Client::release(s);
    return exitStatus;
}
