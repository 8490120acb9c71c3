// kvxconf: detects the host's storage components, matches them against the supported
// configurations and imports new data bundles. One command per run; exit status 0 after a
// command that completed, 1 after a reported error (the verdict on the host's configuration is
// in the printed report, not in the status).
#include <iostream>
#include <memory>
#include <new>

#include "confchecker/cli/CLICommand.h"
#include "confchecker/engine/Command.h"
#include "confchecker/engine/PathManager.h"
#include "confchecker/exceptions/StdException.h"
#include "confchecker/exceptions/SysError.h"
#include "confchecker/utils/ProcessArgs.h"
#include "confchecker/output/Terminal.h"

int main(int count, char** args, char** environment) {
    argc = count;
    argv = args;
    env = environment;

    // Without its installation directory the checker cannot even print a catalogue report, so
    // these failures are told on standard error; none of them may end as success.
    try {
        engine::PathManager().SetModulePaths();
    } catch (const exceptions::SysError& error) {
        std::cerr << "kvxconf: cannot locate the program's installation directory: "
                  << error.getErrDesc() << std::endl;
        return 1;
    }

    output::Terminal terminal(&std::cout);
    gTermOut = &terminal;

    bool failed = false;
    engine::Command* command = nullptr;
    try {
        cli::CLICommand record(argc, argv);
        engine::CommandFactory factory(&record);
        command = factory.getCommand();
        if (command != nullptr) command->Execute();
    } catch (exceptions::StdException* error) {
        failed = true;
        error->dumpErrorOnScreen();
        delete error;
    } catch (const exceptions::SysError& error) {
        failed = true;
        std::cerr << "kvxconf: " << error.getErrDesc() << std::endl;
    } catch (const std::bad_alloc&) {
        failed = true;
        std::cerr << "kvxconf: out of memory" << std::endl;
    } catch (const std::exception& error) {
        failed = true;
        std::cerr << "kvxconf: " << error.what() << std::endl;
    }
    delete command;
    std::cout.flush();
    gTermOut = &objTerminal;
    return failed ? 1 : 0;
}
