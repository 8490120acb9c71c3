#include <sstream>

#include "confchecker/executor/Executor.h"
#include "confchecker/executor/ShellWord.h"
#include "confchecker/utils/sys.h"

namespace executor {

// Every run appends the output of "uname" here; the operating-system name is its first line,
// so it is that of the first run in the process.
std::stringstream os_type;

namespace {

// Used when the environment names no shell: the text would otherwise name no command at all.
constexpr const char* kFallbackShell = "/bin/sh";

// The outer shell reads the -c text inside single quotes; a single quote in it (from an
// argument quoted for the inner shell) is closed, escaped and reopened.
std::string outerQuoted(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted;
}

}  // namespace

std::string ShellFunctionExecutor::CommandLine(const Args& args, const std::string& shell,
                                               const std::string& osName) const {
    const std::string S = shellword::word(shell.empty() ? kFallbackShell : shell);
    if (osName == "Linux" || shell.find("bash") != std::string::npos) {
        // Two shells read this line: the system shell takes the single-quoted text as one
        // word and hands it to S, which sources the script and calls the function. Each
        // value is quoted for S first, then the whole text for the system shell.
        std::string inner =
            "source " + shellword::word(m_fileName) + ";" + shellword::word(m_funcName);
        for (const std::string* a : {&args.A1, &args.A2, &args.A3, &args.A4, &args.A5, &args.A6,
                                     &args.A7, &args.A8, &args.A9, &args.A10})
            inner += " " + shellword::argument(*a);
        return S + " -c '" + outerQuoted(inner) + "' ";
    }
    return S + " " + shellword::word(m_fileName);
}

int ShellFunctionExecutor::Execute(const Args& args) {
    const std::string shell = utils::sys::Sys::GetEnvironmentVar("SHELL");
    utils::sys::Sys::ExecuteCommand("uname", os_type);
    const std::string text = os_type.str();
    const std::string osName = text.substr(0, text.find('\n'));
    const int status = utils::sys::Sys::ExecuteInShell(CommandLine(args, shell, osName));
    // Arithmetic shift: -1 (no shell) stays -1, a signal's status gives 0.
    return status >> 8;
}

}  // namespace executor
