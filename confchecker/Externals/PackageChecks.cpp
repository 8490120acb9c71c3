// Built-in checks of installed software: the package database, patch stamps and the host
// utilities with their HBA library.
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "confchecker/Externals/Externals.h"
#include "confchecker/executor/ShellWord.h"
#include "confchecker/utils/PosixRegexImpl.h"
#include "confchecker/utils/dlloader/extinc/dlexec.h"
#include "confchecker/utils/filelib.h"
#include "confchecker/utils/sys.h"

using utils::strlib::PosixRegexImpl;
using utils::sys::Sys;

namespace {

// For a line "VERSION=5.0.31" the groups are "5" and "0": what follows the second number is not
// looked at.
constexpr const char* kVersionPattern = "^VERSION=([[:digit:]]+).([[:digit:]]+)";
// Letters and dashes may stand before the version, so "PSTAMP=rel-5.0MP3" gives "5" and "0"; the
// patch level in the same line is read by kPatchPatterns.
constexpr const char* kStampVersionPattern = "^PSTAMP=[-a-zA-Z]*([[:digit:]]+).([[:digit:]]+)";

bool existsCanonical(const std::string& path) {
    // An empty argument names nothing: made absolute it would be the working directory.
    if (path.empty()) return false;
    try {
        return Sys::fileExists(utils::filelib::Path(path).value());
    } catch (const exceptions::SysError&) {
        // A path that cannot be resolved counts as missing, so the callers answer with their
        // failure value and let no exception out.
        return false;
    }
}

// Opens the package's record; false when it does not exist or cannot be read.
bool openRecord(const char* package, std::ifstream& in) {
    const std::string record = std::string("/var/sadm/pkg/") + package + "/pkginfo";
    if (!existsCanonical(record)) return false;
    in.open(record);
    return in.is_open();
}

// Levels needs as many levels asked as the pattern has groups, and each equal; a difference ends
// the check with -1. Single compares one argument without that count, and a difference only moves
// on to the next line. CountThenSingle applies the count first, then compares as Single does.
enum class Compare { Levels, Single, CountThenSingle };

struct PatchPattern {
    const char* pattern;
    Compare compare;
    // Arguments compared with the groups in order (indexes into args).
    int first;
    int groups;
};

// Tested in this order; the first that matches a line decides what is done with it.
const PatchPattern kPatchPatterns[] = {
    {"^PSTAMP=.*MP([[:digit:]]+)_?RP([[:digit:]]+)HF([[:digit:]]+)", Compare::Levels, 3, 3},
    {"^PSTAMP=.*MP([[:digit:]]+)_?RP([[:digit:]]+)", Compare::Levels, 3, 2},
    {"^PSTAMP=.*MP([[:digit:]]+)", Compare::Levels, 3, 1},
    {"^PSTAMP=.*RP([[:digit:]]+)_?HF([[:digit:]]+)", Compare::Levels, 4, 2},
    {"^PSTAMP=.*[^a-zA-Z]P([[:digit:]]+)", Compare::Single, 6, 1},
    {"^PSTAMP=.*SP([[:digit:]]+)", Compare::Single, 7, 1},
    {"^PSTAMP=.*RP([[:digit:]]+)-", Compare::CountThenSingle, 4, 1},
};

}  // namespace

// Answers atoi(a10) when the package has a record and, if a version is asked, one of its VERSION
// lines fits it; -1 otherwise.
int isPackageInstalled(const char* a1, const char* a2, const char* a3, const char* a4,
                       const char* a5, const char* a6, const char* a7, const char* a8,
                       const char* a9, const char* a10) {
    // checkVersion reads the wanted version from args[1] and args[2], which are a2 and a3 here.
    const char* args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    std::ifstream in;
    if (!openRecord(a1, in)) return -1;
    // With no version asked the record's existence is enough, even if it holds no VERSION line.
    if (a2[0] == '\0' && a3[0] == '\0') return std::atoi(a10);
    const PosixRegexImpl version(kVersionPattern);
    std::string line;
    while (in.good()) {
        line.clear();
        std::getline(in, line);
        PosixRegexImpl::match_all groups;
        // An empty a3 leaves the minor open: a2 "5" accepts "VERSION=5.1". The numbers are
        // compared as text, so "05" does not fit "5".
        if (version.match(line, PosixRegexImpl::DEFAULT_MATCH_FLAG, groups) &&
            checkVersion(args, groups.matches[1], groups.matches[2]) == 0)
            return std::atoi(a10);
    }
    return -1;
}

int isPackagePatchInstalled(const char* a1, const char* a2, const char* a3, const char* a4,
                            const char* a5, const char* a6, const char* a7, const char* a8,
                            const char* a9, const char* a10) {
    const char* args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    std::ifstream in;
    if (!openRecord(a1, in)) return -1;
    if (a2[0] == '\0' && a3[0] == '\0') return std::atoi(a10);
    // Counts the levels asked in a4 to a6 only: a4 "3" and a5 "1" give 2. The arguments a7 and a8
    // belong to the Single patterns and stay out of the count.
    const int levelsAsked = (a4[0] != '\0') + (a5[0] != '\0') + (a6[0] != '\0');

    const PosixRegexImpl version(kStampVersionPattern);
    std::string line;
    while (in.good()) {
        line.clear();
        std::getline(in, line);
        PosixRegexImpl::match_all stamp;
        if (!version.match(line, PosixRegexImpl::DEFAULT_MATCH_FLAG, stamp) ||
            checkVersion(args, stamp.matches[1], stamp.matches[2]) != 0)
            continue;
        const PatchPattern* hit = nullptr;
        PosixRegexImpl::match_all levels;
        // A stamp with MP3RP1HF2 fits the first three patterns. The one with the most levels
        // stands first, so no level in the stamp is dropped before the counts are compared.
        for (const auto& candidate : kPatchPatterns) {
            if (PosixRegexImpl(candidate.pattern)
                    .match(line, PosixRegexImpl::DEFAULT_MATCH_FLAG, levels)) {
                hit = &candidate;
                break;
            }
        }
        if (hit == nullptr) {
            // No patch marker: holds when no level at all was asked.
            if (levelsAsked == 0 && a7[0] == '\0' && a8[0] == '\0') return std::atoi(a10);
            continue;
        }
        // With only a4 "3" asked, a stamp with MP3RP1 has two groups against one level asked and
        // fails: a higher patch level does not stand in for the one asked.
        if (hit->compare != Compare::Single && hit->groups != levelsAsked) return -1;
        if (hit->compare == Compare::Levels) {
            for (int g = 0; g < hit->groups; ++g)
                if (levels.matches[g + 1] != args[hit->first + g]) return -1;
            return std::atoi(a10);
        }
        // An empty argument matches no stamp, and a different number leaves the remaining lines to
        // be tried.
        const std::string wanted = args[hit->first];
        if (!wanted.empty() && wanted == levels.matches[1]) return std::atoi(a10);
    }
    return -1;
}

// Runs the first of a1 and a2 that exists and looks for the version a3.a4, with .a5 if given, in
// its output. If a6 names a library, that must load too and must not report zero adapters.
int isSANVersion(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                 const char* a6, const char*, const char*, const char*, const char* a10) {
    std::string tool;
    if (existsCanonical(a1))
        tool = a1;
    else if (existsCanonical(a2))
        tool = a2;
    else
        return -1;

    // The tool is an existing path: it runs as one word, whatever its name holds.
    std::stringstream output;
    Sys::ExecuteCommand(executor::shellword::word(tool), output);

    // The leading space keeps a longer major number from fitting: "5" and "2" give " 5.2", which
    // is not found in " 15.2".
    std::string pattern = std::string(" ") + a3 + "." + a4;
    if (a5[0] != '\0') pattern += std::string(".") + a5;
    if (!PosixRegexImpl(pattern).match(output.str())) return -1;
    if (a6[0] == '\0') return std::atoi(a10);

    utils::dllloader::DLLExecutor library(a6, RTLD_LAZY | RTLD_GLOBAL);
    if (!library.good()) return -1;
    using HbaCall = unsigned int (*)();
    // Kept in a flag instead of returned at once, so that HBA_FreeLibrary still runs after an
    // adapter count of 0.
    bool failed = false;
    if (library.isSymbolFound("HBA_LoadLibrary")) library.Execute("HBA_LoadLibrary", HbaCall());
    // A library without this symbol is not failed for it; only a reported count of 0 is a failure.
    if (library.isSymbolFound("HBA_GetNumberOfAdapters") &&
        library.Execute("HBA_GetNumberOfAdapters", HbaCall()) == 0)
        failed = true;
    if (library.isSymbolFound("HBA_FreeLibrary")) library.Execute("HBA_FreeLibrary", HbaCall());
    return failed ? -1 : std::atoi(a10);
}
