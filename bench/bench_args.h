// Benchmark start-up shared by the figure programs: defaults put before the caller's own
// arguments (so the arguments given win), then the library's own parsing.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kvbench {

// False when an argument is not the library's. `storage` keeps the argument vector alive.
inline bool initialize(int& argc, char**& argv, std::initializer_list<const char*> defaults,
                       std::vector<std::string>& storage) {
    storage.clear();
    storage.emplace_back(argv[0]);
    for (const char* d : defaults) storage.emplace_back(d);
    for (int i = 1; i < argc; ++i) storage.emplace_back(argv[i]);
    static std::vector<char*> pointers;
    pointers.clear();
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(storage.size());
    argv = pointers.data();
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

}  // namespace kvbench
