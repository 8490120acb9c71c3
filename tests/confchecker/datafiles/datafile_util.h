// Helpers of the data-file tests: running a program, reading a file whole, and printing an
// error object from the catalogues this tree ships.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "confchecker/exceptions/StdException.h"
#include "tests/bounded_wait.h"
#include "tests/confchecker/confcheck_fixtures.h"

namespace kvxdata {

// Exit status of the program, or -1 when it did not end normally.
inline int run(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    const int status = kvtest::WaitChildWithin(pid, argv[0].c_str());
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Error objects made after this look up their records in the catalogues this tree ships.
inline void useShippedCatalogues() {
    exceptions::StdException::setXMLRootDir(KV_SOURCE_DIR "/confchecker/data/exceptions");
}

// The report an error object prints (and deletes it).
inline std::string report(exceptions::StdException* error) {
    kvxtest::TerminalCapture capture;
    error->dumpErrorOnScreen();
    delete error;
    return capture.text();
}

inline std::string expectedReport(const std::string& description, const std::string& fix) {
    return "\nProblem Description  : \n-----------------------\n" + description +
           "\nFix Information  :\n--------------------\n" + fix + "\n";
}

}  // namespace kvxdata
