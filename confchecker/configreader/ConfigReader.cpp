#include "confchecker/configreader/ConfigReader.h"

#include "confchecker/exceptions/ConfigReaderException.h"
#include "confchecker/utils/strlib.h"
#include "confchecker/utils/sys.h"

namespace configreader {

namespace {
constexpr const char* kCtorSignature =
    "configreader::ConfigReader::ConfigReader(const std::string&)";
constexpr const char* kParseSignature =
    "bool configreader::ConfigReader::parseConfigLine(const std::string&)";
}  // namespace

ConfigReader::ConfigReader(const std::string& filename)
    : conffile(filename),
      matchversion("(Version)[[:space:]]*([0-9]+.[0-9]+(.[0-9]+)?)"),
      matchconf("^[[:space:]]*(.*)[[:space:]]*=[[:space:]]*\"*([^\"# \t]*)") {
    if (!utils::sys::Sys::processHasReadPermission(conffile))
        throw new exceptions::ConfigReaderException(
            kCtorSignature, __LINE__, exceptions::ConfigReaderException::FILE_OPEN_ERROR, conffile);
    utils::sys::Sys::for_each_line(conffile, &ConfigReader::parseConfigLine, this);
}

bool ConfigReader::parseConfigLine(const std::string& file_content) {
    std::string line = file_content;
    utils::strlib::trim_left(line, " \t");
    if (line.empty()) return true;
    using Regex = utils::strlib::PosixRegexImpl;
    if (line[0] == '#') {
        Regex::match_all groups;
        if (matchversion.match(line, 0, groups) && groups.noMatches > 2)
            version = groups.matches[2];
        return true;
    }
    Regex::match_all groups;
    if (!matchconf.match(line, 0, groups) || groups.noMatches < 3)
        throw new exceptions::ConfigReaderException(
            kParseSignature, __LINE__, exceptions::ConfigReaderException::INVALID_CONF_FILE,
            conffile);
    initConfigVariable(groups.matches[1], groups.matches[2]);
    return true;
}

void ConfigReader::initConfigVariable(const std::string& name, const std::string& value) {
    if (name.find("Version") != std::string::npos)
        version = value;
    else if (name.find("vmtype") != std::string::npos)
        vmtype = value;
    else if (name.find("fstype") != std::string::npos)
        fstype = value;
    else if (name.find("multipathing-type") != std::string::npos)
        mptype = value;
    else if (name.find("default-transport") != std::string::npos)
        protocol = value;
}

}  // namespace configreader
