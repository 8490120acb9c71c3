// Test helper run inside a simulated host: sends one command through kelvane's own daemon
// protocol (send_command_to_daemon) without the command language, for the scenarios that
// look at the protocol itself (transport, daemon password, HTTPS, the diagnostics run).
//
//   client_job_helper TYPE [FIELD=VALUE ...]     FIELD: cmd_line, dump, dumpall
//
// Exits with the status kelvane would exit with.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cli/kelvane/daemon_protocol.h"
#include "cli/kelvane/run_perl_cli.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: client_job_helper TYPE [FIELD=VALUE ...]\n");
        return 2;
    }
    PathManager_Library_Init(argc, argv);
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath())) return 1;
    cli_command_info info;
    memset(static_cast<void*>(&info), 0, sizeof info);
    info.version = CMD_INFO_VERSION;
    info.output = stdout;
    info.errors = stderr;
    info.input_func = stdin;
    info.input_func_arg = stdin;
    for (int i = 2; i < argc; ++i) {
        const char* eq = strchr(argv[i], '=');
        if (eq == nullptr) return 2;
        std::string name(argv[i], static_cast<size_t>(eq - argv[i]));
        if (name == "cmd_line")
            info.cmd_line = const_cast<char*>(eq + 1);
        else if (name == "dump")
            info.dump = atoi(eq + 1);
        else if (name == "dumpall")
            info.dumpall = atoi(eq + 1);
        else
            return 2;
    }
    int status = send_command_to_daemon(atoi(argv[1]), &info);
    fflush(nullptr);
    return cli_exit_status(status);
}
