/*
 * Maps function names from the data files to executors and runs them. The constructor registers
 * the built-in functions, LoadXMLFile adds definitions, and Execute picks an executor by the
 * definition's type. The script and library directories are static, shared by all instances, and
 * have to be set before a function that needs them is run.
 */
#include "confchecker/engine/ExternalFunctions.h"

#include <memory>
#include <sstream>

#include "confchecker/Externals/Externals.h"
#include "confchecker/engine/DataFile.h"
#include "confchecker/executor/Executor.h"

namespace engine {

std::string ExternalFunctions::m_ShellDir;
std::string ExternalFunctions::m_PERLDir;
std::string ExternalFunctions::m_DLLDir;

ExternalFunctions::ExternalFunctions() {
    using executor::InternalFunctionExecutor;
    // Registration goes through a static call, so the built-in functions are not tied to this
    // instance. A data file still has to define a function before Execute can reach it.
    InternalFunctionExecutor::RegisterFunction("InternalArch", InternalArch);
    InternalFunctionExecutor::RegisterFunction("InternalUNAME", InternalUNAME);
    InternalFunctionExecutor::RegisterFunction("isFileExists", isFileExists);
    InternalFunctionExecutor::RegisterFunction("isPackageInstalled", isPackageInstalled);
    InternalFunctionExecutor::RegisterFunction("CheckPatternInCmd", CheckPatternInCmd);
    InternalFunctionExecutor::RegisterFunction("isPackagePatchInstalled", isPackagePatchInstalled);
    InternalFunctionExecutor::RegisterFunction("isPatternInFile", isPatternInFile);
    InternalFunctionExecutor::RegisterFunction("isSANVersion", isSANVersion);
    InternalFunctionExecutor::RegisterFunction("CheckSolaris11VmMp", CheckSolaris11VmMp);
}

void ExternalFunctions::LoadXMLFile(const std::string& xmlFile) {
    forEachRecord<xmldata::recordlayouts::FuncRecord>(
        xmlFile, [this](const auto& record) { m_funcMap.emplace(record.Name, record); });
}

int ExternalFunctions::Execute(const std::string& funcName, const executor::Args& args) {
    auto it = m_funcMap.find(funcName);
    if (it == m_funcMap.end()) return 0;
    const xmldata::recordlayouts::FuncRecord& def = it->second;
    std::unique_ptr<executor::Executor> runner;
    // Type is compared exactly, including case. Internal functions get File unchanged; for the
    // others it is joined to the directory of their kind, so "probe.sh" under "/opt/sh" becomes
    // "/opt/sh/probe.sh". An empty directory would leave "/probe.sh", a path from the root.
    if (def.Type == "INTERNAL")
        runner = std::make_unique<executor::InternalFunctionExecutor>(def.File, def.Name);
    else if (def.Type == "C")
        runner =
            std::make_unique<executor::DLLFunctionExecutor>(m_DLLDir + "/" + def.File, def.Name);
    else if (def.Type == "PERL")
        runner =
            std::make_unique<executor::PerlFunctionExecutor>(m_PERLDir + "/" + def.File, def.Name);
    else if (def.Type == "SHELL")
        runner = std::make_unique<executor::ShellFunctionExecutor>(m_ShellDir + "/" + def.File,
                                                                   def.Name);
    else
        return 0;
    return runner->Execute(args);
}

}  // namespace engine
