// Holds one library loaded at run time: opened by the constructor, closed by the destructor.
#pragma once

#include <dlfcn.h>

#include <cassert>
#include <string>

namespace utils::dllloader {

class DLLExecutor {
  public:
    DLLExecutor(const std::string& library, int mode) {
        handle = dlopen(library.c_str(), mode);
        bSuccess = handle != nullptr;
        if (!bSuccess) {
            const char* text = dlerror();
            errString = text != nullptr ? text : "";
        }
    }
    DLLExecutor(const DLLExecutor&) = delete;
    DLLExecutor& operator=(const DLLExecutor&) = delete;
    ~DLLExecutor() {
        if (handle != nullptr) dlclose(handle);
    }

    bool good() const { return bSuccess; }
    const std::string& getError() const { return errString; }

    bool isSymbolFound(const std::string& name) const {
        return handle != nullptr && dlsym(handle, name.c_str()) != nullptr;
    }

    // Calls the exported function without arguments; only after good() was true. A symbol the
    // library does not export gives the function type's default value.
    template <class Fn>
    auto Execute(const std::string& name, Fn) -> decltype(Fn()()) {
        assert(handle);
        void* symbol = dlsym(handle, name.c_str());
        if (symbol == nullptr) return decltype(Fn()())();
        return reinterpret_cast<Fn>(symbol)();
    }

  private:
    bool bSuccess = false;
    void* handle = nullptr;
    std::string errString;
};

}  // namespace utils::dllloader
