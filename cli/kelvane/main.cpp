// kelvane: the command-line client's process frame. It initialises the platform libraries and
// the configuration, lets the pre-dispatcher see command lines of two or more arguments, runs
// the command language in the embedded interpreter and turns its status into the exit status.
#include <stdio.h>
#include <stdlib.h>

#include "cli/kelvane/cli_argument_vector.h"
#include "cli/kelvane/run_perl_cli.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"

int main(int argc, char** argv, char** envp) {
    Dynamic_Libs_Init();
    PathManager_Library_Init(argc, argv);
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath())) return 1;
    config_set_environment();

    if (argv == nullptr || argc <= 2) run_perl_cli(argc, argv, envp);

    auto* record = static_cast<cli_argument_vector*>(calloc(1, sizeof(cli_argument_vector)));
    if (record == nullptr) {
        fputs("Error (Command error 9000-182): Out of memory\n", stderr);
        return 2;
    }
#if KV_HAVE_PREDISPATCH
    int result = cli_pre_dispatch(argc, argv, record);
#else
    int result = CLI_PREDISPATCH_UNCHANGED;  // no pre-dispatcher in this build
#endif
    if (result == CLI_PREDISPATCH_REWRITTEN) run_perl_cli(record->count, record->vector, envp);
    if (result == CLI_PREDISPATCH_UNCHANGED) run_perl_cli(argc, argv, envp);

    release_argument_vector(record);
    config_deinit();
    PathManager_Library_DeInit();
    Dynamic_Libs_DeInit();
    return result;
}
