// kvxshow: prints configuration variables in a delimited form.
#include "platform/kvconfig/ConfigPrinters.h"
#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"
#include "tools/ToolOptions.h"
#include "tools/VariableVisit.h"

#include <boost/program_options.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace {

struct Options {
    char delimiter = ':';
    bool hidden = false;
    bool header = false;
    std::vector<std::string> variable;
};

enum class Parse { Run, Done, Failed };

// Done after the help text (a successful run, as for kvxset), Failed on an option error.
Parse ParseOptions(int argc, char** argv, Options& options) {
    try {
        po::options_description desc("Allowed options");
        desc.add_options()("help", "Produces this help message")(
            "delimiter", po::value<char>(&options.delimiter)->default_value(':'),
            "Use delimiter instead of : between fields")(
            "header", po::value<bool>(&options.header)->default_value(false),
            "Displays field header in the first line")(
            "hidden", po::value<bool>(&options.hidden)->default_value(false),
            "Display hidden configuration Variables")(
            "variable", po::value<std::vector<std::string>>(&options.variable),
            "Configuration Variables to be printed");
        po::variables_map vm = ParseToolOptions(argc, argv, desc, "variable");
        if (vm.count("help")) {
            PrintToolUsage(argv[0], desc);
            return Parse::Done;
        }
        return Parse::Run;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return Parse::Failed;
    }
}

void ReportNotShown(const std::string& name) {
    std::cout << "Error:\n"
                 "------\n"
                 " Failed validation checks.\n"
                 "\n"
                 "Cause:\n"
                 "------\n"
                 "Attempt to get un-recognized configuration variable.\n"
                 "\n"
                 "Details\n"
                 "-------\n"
                 "Variable Name         : "
              << name
              << "\n"
                 "\n"
                 "\n"
                 "Corrective Action\n"
                 "-----------------\n"
                 "Check if the variable name has a typo and retry.\n";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    switch (ParseOptions(argc, argv, options)) {
        case Parse::Done:
            return 0;
        case Parse::Failed:
            return 2;
        case Parse::Run:
            break;
    }

    Dynamic_Libs_Init();
    PathManager_Library_Init(argc, argv);

    int status = 0;
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath())) {
        status = 2;
    } else if (config_file_errors() > 0) {
        // Values that were not read would be listed as their defaults: no listing at all.
        std::cerr << "kvxshow: " << GetConfigFilePath()
                  << " could not be read as a whole (see the errors above).\n";
        status = 2;
    } else {
        auto& reader = Configuration::ConfigReader::Instance();
        Configuration::ScriptPrinter printer(options.variable, options.delimiter, options.hidden,
                                             options.header, std::cout);
        bool endedEarly =
            VisitVariables(reader, printer, &Configuration::ScriptPrinter::PrintVariable);
        if (!endedEarly && !printer.checkEmpty()) {
            status = 1;
            if (!options.variable.empty()) ReportNotShown(options.variable.front());
        }
    }

    config_deinit();
    PathManager_Library_DeInit();
    Dynamic_Libs_DeInit();
    return status;
}
