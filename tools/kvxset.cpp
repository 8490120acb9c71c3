// kvxset: sets configuration variables and rewrites the configuration file.
#include "platform/kvconfig/ConfigPrinters.h"
#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"
#include "tools/ToolOptions.h"
#include "tools/VariableVisit.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace po = boost::program_options;

namespace {

using Changes = std::vector<std::pair<std::string, std::string>>;

enum class Parse { Run, Done, Failed };

Parse ParseOptions(int argc, char** argv, std::string& inputFile, Changes& changes) {
    try {
        po::options_description desc("Allowed options",
                                     po::options_description::m_default_line_length,
                                     po::options_description::m_default_line_length / 2);
        desc.add_options()("help", "Produces this help message")(
            "input-file", po::value<std::string>()->default_value(GetConfigFilePath()),
            "kelvane.conf file to read from")(
            "set", po::value<std::vector<std::string>>(),
            "Configuration Variables to set in name=value format(Mandatory)\n"
            "If value is default, then the variable is reset to it's default value.");
        po::variables_map vm = ParseToolOptions(argc, argv, desc, "set");
        if (vm.count("help") || !vm.count("set")) {
            PrintToolUsage(argv[0], desc);
            return Parse::Done;
        }
        inputFile = vm["input-file"].as<std::string>();
        for (const auto& text : vm["set"].as<std::vector<std::string>>()) {
            // Exactly one "=": two fields, either of which may be empty.
            if (std::count(text.begin(), text.end(), '=') != 1)
                throw std::runtime_error("only name=value pairs are allowed");
            size_t eq = text.find('=');
            changes.emplace_back(text.substr(0, eq), text.substr(eq + 1));
        }
        return Parse::Run;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return Parse::Failed;
    }
}

// 0 when every change was applied and the file rewritten, 1 otherwise.
int ApplyChanges(const std::string& inputFile, const Changes& changes) {
    auto& reader = Configuration::ConfigReader::Instance();
    try {
        for (const auto& [name, value] : changes) {
            if (value == "default")
                reader.Reset(name);
            else
                reader.Update(name, value);
        }
    } catch (const Configuration::Exception& e) {
        e.Print(std::cerr);
        return 1;
    }
    std::vector<std::string> names;
    for (const auto& change : changes) names.push_back(change.first);
    std::ostringstream text;
    Configuration::ConfigSetPrinter printer(GetConfigHeaderFilePath(), '#', '#', names, text);
    VisitVariables(reader, printer, &Configuration::ConfigSetPrinter::PrintVariable);
    std::string error;
    if (!Configuration::WriteFileAtomically(inputFile, text.str(), printer.WroteSecret(), error)) {
        std::cerr << "kvxset: " << error << "\nkvxset: " << inputFile << " was not changed.\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Dynamic_Libs_Init();
    PathManager_Library_Init(argc, argv);

    int status = 0;
    std::string inputFile;
    Changes changes;
    switch (ParseOptions(argc, argv, inputFile, changes)) {
        case Parse::Done:
            break;
        case Parse::Failed:
            status = 2;
            break;
        case Parse::Run:
            if (!config_init(GetDefaultConfigXMLFile(), inputFile.c_str()))
                status = 2;
            else
                status = ApplyChanges(inputFile, changes);
            config_deinit();
            break;
    }

    PathManager_Library_DeInit();
    Dynamic_Libs_DeInit();
    return status;
}
