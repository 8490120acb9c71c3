// kelvane: the command-line client's process frame. It initialises the platform libraries and
// the configuration, lets the pre-dispatcher see command lines of two or more arguments, runs
// the command language in the embedded interpreter and turns its status into the exit status.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "cli/kelvane/cli_argument_vector.h"
#include "cli/kelvane/run_perl_cli.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"
#include "sbl/core/ParseNames.h"

namespace {

// The exit status of a command the daemon refuses as invalid (status 3).
constexpr int kInvalidCommandExit = 101;

// A control character that no request can carry would have the daemon refuse the whole
// request as not well-formed, with nothing to say which word held it. Such a word is refused
// here, before anything is sent, in the words the daemon gives a name holding a control
// character.
bool refuseUnsendableWords(int argc, char** argv) {
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        if (argv[i] == nullptr || !ParseNames::hasUnsendableCharacter(argv[i])) continue;
        fprintf(stderr,
                "0002-962 Command error: Invalid name: %s\nA name may not hold a control "
                "character (shown here as \"?\").\n",
                ParseNames::printable(argv[i]).c_str());
        return true;
    }
    return false;
}

// Handed over by the pre-dispatcher's entry during static initialisation.
cli_pre_dispatcher s_preDispatcher = nullptr;

}  // namespace

bool set_cli_pre_dispatcher(cli_pre_dispatcher dispatcher) {
    s_preDispatcher = dispatcher;
    return true;
}

int main(int argc, char** argv, char** envp) {
    Dynamic_Libs_Init();
    PathManager_Library_Init(argc, argv);
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath())) return 1;
    config_set_environment();

    if (refuseUnsendableWords(argc, argv)) return kInvalidCommandExit;
    if (argv == nullptr || argc <= 2) run_perl_cli(argc, argv, envp);

    auto* record = static_cast<cli_argument_vector*>(calloc(1, sizeof(cli_argument_vector)));
    if (record == nullptr) {
        fputs("Error (Command error 9000-182): Out of memory\n", stderr);
        return 2;
    }
    int result = s_preDispatcher != nullptr ? s_preDispatcher(argc, argv, record)
                                            : CLI_PREDISPATCH_UNCHANGED;
    if (result == CLI_PREDISPATCH_REWRITTEN) run_perl_cli(record->count, record->vector, envp);
    if (result == CLI_PREDISPATCH_UNCHANGED) run_perl_cli(argc, argv, envp);

    release_argument_vector(record);
    config_deinit();
    PathManager_Library_DeInit();
    Dynamic_Libs_DeInit();
    return result;
}
