// Command-line handling shared by the configuration tools.
#pragma once

#include <boost/program_options.hpp>

#include <iostream>

// Parses the command line against desc, every bare word going to the option positionalName.
// Throws what the parser throws (unknown options, bad values).
inline boost::program_options::variables_map ParseToolOptions(
    int argc, char** argv, const boost::program_options::options_description& desc,
    const char* positionalName) {
    namespace po = boost::program_options;
    po::positional_options_description positional;
    positional.add(positionalName, -1);
    po::variables_map vm;
    po::store(po::command_line_parser(argc, argv).options(desc).positional(positional).run(), vm);
    po::notify(vm);
    return vm;
}

inline void PrintToolUsage(const char* program,
                           const boost::program_options::options_description& desc) {
    std::cout << "Usage: " << program << " [options]\n" << desc;
}
