// kvxcheck-run: runs check functions through the checker's executors and prints each answer
// on a line of its own. Copied into a simulated host by the scenarios.
//
//   kvxcheck-run KIND FILE FUNCTION [A1 ... A10] [, KIND FILE FUNCTION ...]
//
// KIND is internal (the nine built-ins are registered), shell, library or perl. A lone ","
// separates calls, so that several calls share one process as they do in a check run.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "confchecker/Externals/Externals.h"
#include "confchecker/executor/Executor.h"
#include "confchecker/utils/ProcessArgs.h"

int main(int argc, char** argv, char** envp) {
    env = envp;
    using executor::InternalFunctionExecutor;
    InternalFunctionExecutor::RegisterFunction("InternalArch", InternalArch);
    InternalFunctionExecutor::RegisterFunction("InternalUNAME", InternalUNAME);
    InternalFunctionExecutor::RegisterFunction("isFileExists", isFileExists);
    InternalFunctionExecutor::RegisterFunction("isPatternInFile", isPatternInFile);
    InternalFunctionExecutor::RegisterFunction("CheckPatternInCmd", CheckPatternInCmd);
    InternalFunctionExecutor::RegisterFunction("CheckSolaris11VmMp", CheckSolaris11VmMp);
    InternalFunctionExecutor::RegisterFunction("isPackageInstalled", isPackageInstalled);
    InternalFunctionExecutor::RegisterFunction("isPackagePatchInstalled", isPackagePatchInstalled);
    InternalFunctionExecutor::RegisterFunction("isSANVersion", isSANVersion);

    std::vector<std::vector<std::string>> calls(1);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == ",")
            calls.emplace_back();
        else
            calls.back().push_back(argv[i]);
    }
    for (const auto& call : calls) {
        if (call.size() < 3 || call.size() > 13) {
            std::fprintf(stderr, "usage: kvxcheck-run KIND FILE FUNCTION [A1 ... A10] [, ...]\n");
            return 2;
        }
        executor::Args a;
        std::string* slots[] = {&a.A1, &a.A2, &a.A3, &a.A4, &a.A5,
                                &a.A6, &a.A7, &a.A8, &a.A9, &a.A10};
        for (std::size_t i = 3; i < call.size(); ++i) *slots[i - 3] = call[i];
        std::unique_ptr<executor::Executor> e;
        if (call[0] == "internal")
            e = std::make_unique<executor::InternalFunctionExecutor>(call[1], call[2]);
        else if (call[0] == "shell")
            e = std::make_unique<executor::ShellFunctionExecutor>(call[1], call[2]);
        else if (call[0] == "library")
            e = std::make_unique<executor::DLLFunctionExecutor>(call[1], call[2]);
        else if (call[0] == "perl")
            e = std::make_unique<executor::PerlFunctionExecutor>(call[1], call[2]);
        else {
            std::fprintf(stderr, "kvxcheck-run: unknown kind %s\n", call[0].c_str());
            return 2;
        }
        const int answer = e->Execute(a);
        std::printf("%d\n", answer);
        std::fflush(stdout);
    }
    return 0;
}
