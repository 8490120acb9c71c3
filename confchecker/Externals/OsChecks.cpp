// Built-in checks of the operating system, of files and of command output.
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "confchecker/Externals/Externals.h"
#include "confchecker/executor/ShellWord.h"
#include "confchecker/utils/PosixRegexImpl.h"
#include "confchecker/utils/filelib.h"
#include "confchecker/utils/sys.h"

using utils::strlib::PosixRegexImpl;
using utils::sys::Sys;

namespace {

// Architecture patterns: extended, case-insensitive, no sub-matches (the subjects are single
// lines, so no other flag matters).
constexpr int kArchCompileFlags = REG_EXTENDED | REG_ICASE | REG_NOSUB;

// The package query's output, kept per package name: each name's query runs until it has
// printed something, then answers from here for the rest of the process.
std::map<std::string, std::stringstream> CommandOutput;

}  // namespace

int checkVersion(const char** args, std::string major, std::string minor) {
    const std::string wantMajor = args[1];
    const std::string wantMinor = args[2];
    if (wantMajor.empty() && wantMinor.empty()) return 0;
    if (wantMajor != major) return 1;
    if (!wantMinor.empty() && wantMinor != minor) return 1;
    return 0;
}

int InternalUNAME(const char* a1, const char*, const char*, const char*, const char*, const char*,
                  const char*, const char*, const char*, const char* a10) {
    struct utsname names;
    if (uname(&names) != 0) return 0;
    return std::strcmp(a1, names.sysname) == 0 ? std::atoi(a10) : 0;
}

int InternalArch(const char* a1, const char* a2, const char*, const char*, const char*, const char*,
                 const char*, const char*, const char*, const char* a10) {
    const int pass = std::atoi(a10);
    int result = 0;
    const PosixRegexImpl pattern(a2, kArchCompileFlags);
    struct utsname names;
    if (uname(&names) != 0) return 0;
    const std::string arch = a1;
    if (arch == "X86" || arch == "X64") {
        if (pattern.match(names.machine)) result = pass;
    } else if (arch == "PPC") {
        if (pattern.match(names.sysname)) result = pass;
    } else if (arch == "IA64") {
        if (std::strcmp(names.machine, "ia64") == 0) result = pass;
    } else if (arch == "SPARC") {
        std::stringstream output;
        Sys::ExecuteCommand("uname -a", output);
        const PosixRegexImpl exact(a2);
        if (exact.match(output.str())) result = pass;
    }
    return result;
}

int isFileExists(const char* a1, const char*, const char*, const char*, const char*, const char*,
                 const char*, const char*, const char*, const char* a10) {
    try {
        const utils::filelib::File file{std::string(a1)};
        return Sys::fileExists(file.value()) ? std::atoi(a10) : -1;
    } catch (const exceptions::SysError&) {
        // A path the system cannot even resolve does not exist for this check.
        return -1;
    }
}

int isPatternInFile(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                    const char* a6, const char* a7, const char* a8, const char* a9,
                    const char* a10) {
    const char* expected[] = {a3, a4, a5, a6, a7, a8, a9};
    unsigned count = 0;
    while (count < 7 && expected[count][0] != '\0') ++count;

    std::ifstream in(a1);
    if (!in.is_open()) return 0;
    const PosixRegexImpl pattern(a2);
    std::string line;
    while (in.good()) {
        line.clear();
        std::getline(in, line);
        PosixRegexImpl::match_all groups;
        if (!pattern.match(line, PosixRegexImpl::DEFAULT_MATCH_FLAG, groups)) continue;
        // Only the first matching line decides.
        const unsigned subExpressions = groups.noMatches - 1;
        const unsigned n = count < subExpressions ? count : subExpressions;
        for (unsigned i = 0; i < n; ++i)
            if (groups.matches[i + 1] != expected[i]) return 0;
        return std::atoi(a10);
    }
    return 0;
}

int CheckPatternInCmd(const char* a1, const char* a2, const char*, const char*, const char*,
                      const char*, const char*, const char*, const char*, const char* a10) {
    std::stringstream output;
    Sys::ExecuteCommand(a1, output);
    const PosixRegexImpl pattern(a2);
    return pattern.match(output.str()) ? std::atoi(a10) : -1;
}

int CheckSolaris11VmMp(const char* a1, const char*, const char*, const char*, const char*,
                       const char*, const char*, const char*, const char*, const char* a10) {
    const std::string name = a1;
    std::stringstream& output = CommandOutput[name];
    if (output.str().empty()) {
        // The name reaches grep as one word; one beginning with '-' is marked as the pattern.
        const std::string grep = !name.empty() && name[0] == '-' ? "grep -e " : "grep ";
        Sys::ExecuteCommand("pkg list | " + grep + executor::shellword::word(name) + " 2>/dev/null",
                            output);
    }
    return output.str().empty() ? -1 : std::atoi(a10);
}
