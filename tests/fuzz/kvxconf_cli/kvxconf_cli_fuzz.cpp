// Fuzz target: kvxconf's command line. Whoever runs the checker types it, so any bytes may
// reach the scanner and the parser; each input is split at NUL bytes into the arguments after
// the program name. A line is either accepted or refused with the checker's own error object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "confchecker/cli/CLICommand.h"
#include "confchecker/exceptions/CliException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"kvxconf"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        cli::CLICommand command(static_cast<int>(args.size()), argv.data());
        cli::CheckInfo check;
        command.getCheckInfo(check);
        cli::ImportInfo import;
        command.getImportInfo(import);
    } catch (exceptions::CliException* error) {
        delete error;
    }
    return 0;
}
