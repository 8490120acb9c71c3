// Runs one check function named by a data file and hands back its integer answer.
//
// One executor per call: the registry creates it on the heap, calls Execute once and deletes
// it through this base. Failures of the executors themselves show only as the answer 0 (or
// the shell's status); nothing is thrown except the system utilities' SysError.
#pragma once

#include <map>
#include <string>

#include "confchecker/executor/Args.h"

namespace executor {

class Executor {
  public:
    Executor(const std::string& fileName, const std::string& funcName)
        : m_fileName(fileName), m_funcName(funcName) {}
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    virtual int Execute(const Args& args) = 0;
    virtual ~Executor() = default;

  protected:
    std::string m_fileName;
    std::string m_funcName;
};

class InternalFunctionExecutor : public Executor {
  public:
    using Executor::Executor;
    // Calls the built-in of that name; 0 when none is registered.
    int Execute(const Args& args) override;
    // Keeps the function registered first when a name comes twice.
    static void RegisterFunction(const std::string& name, EXTERNALFN function);

  private:
    static std::map<std::string, EXTERNALFN> m_dbInternalFunctions;
};

class ShellFunctionExecutor : public Executor {
  public:
    using Executor::Executor;
    // The shell's exit status; 0 after a signal, -1 when no shell could be started.
    int Execute(const Args& args) override;
    // The command line Execute runs, for the shell `shell` on a system named `osName`.
    std::string CommandLine(const Args& args, const std::string& shell,
                            const std::string& osName) const;
};

class DLLFunctionExecutor : public Executor {
  public:
    using Executor::Executor;
    // The library function's answer; 0 when the library or the symbol is missing.
    int Execute(const Args& args) override;
};

class PerlFunctionExecutor : public Executor {
  public:
    using Executor::Executor;
    // The subroutine's answer as an integer; 0 when the script does not parse, the
    // subroutine dies or does not return exactly one value.
    int Execute(const Args& args) override;
};

}  // namespace executor
