#include <map>

#include "confchecker/executor/Executor.h"

namespace executor {

// Filled by the registry before any command runs; only read afterwards.
std::map<std::string, EXTERNALFN> InternalFunctionExecutor::m_dbInternalFunctions;

void InternalFunctionExecutor::RegisterFunction(const std::string& name, EXTERNALFN function) {
    m_dbInternalFunctions.emplace(name, function);
}

int InternalFunctionExecutor::Execute(const Args& args) {
    const auto& table = m_dbInternalFunctions;
    const auto it = table.find(m_funcName);
    if (it == table.end()) return 0;
    return it->second(args.A1.c_str(), args.A2.c_str(), args.A3.c_str(), args.A4.c_str(),
                      args.A5.c_str(), args.A6.c_str(), args.A7.c_str(), args.A8.c_str(),
                      args.A9.c_str(), args.A10.c_str());
}

}  // namespace executor
