#include <dlfcn.h>

#include "confchecker/executor/Executor.h"

namespace executor {

int DLLFunctionExecutor::Execute(const Args& args) {
    // Loaded and unloaded on every call, so that no check library stays in the process.
    void* handle = dlopen(m_fileName.c_str(), RTLD_LAZY);
    if (handle == nullptr) return 0;
    void* symbol = dlsym(handle, m_funcName.c_str());
    if (symbol == nullptr) {
        dlclose(handle);
        return 0;
    }
    const auto function = reinterpret_cast<EXTERNALFN>(symbol);
    const int result = function(args.A1.c_str(), args.A2.c_str(), args.A3.c_str(), args.A4.c_str(),
                                args.A5.c_str(), args.A6.c_str(), args.A7.c_str(), args.A8.c_str(),
                                args.A9.c_str(), args.A10.c_str());
    dlclose(handle);
    return result;
}

}  // namespace executor
