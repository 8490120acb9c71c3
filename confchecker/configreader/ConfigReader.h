// Reads the five values a check takes from a product configuration file: the volume-manager,
// multipathing and file-system types, the default transport and the product version (from a
// "# Version N.N" comment or a Version variable). Any other line that is not a comment or a
// variable line makes the file invalid.
#pragma once

#include <string>
#include <vector>

#include "confchecker/utils/PosixRegexImpl.h"

namespace configreader {

class ConfigReader {
  public:
    // Reads the whole file; throws ConfigReaderException* when it cannot be read or holds a
    // line it does not understand.
    explicit ConfigReader(const std::string& filename);

    bool parseConfigLine(const std::string& file_content);

    std::string getVmType() const { return vmtype; }
    std::string getMpType() const { return mptype; }
    std::string getFsType() const { return fstype; }
    std::string getProtocol() const { return protocol; }
    std::string getVersion() const { return version; }

  private:
    void initConfigVariable(const std::string& name, const std::string& value);

    std::string conffile;
    utils::strlib::PosixRegexImpl matchversion;
    utils::strlib::PosixRegexImpl matchconf;
    std::string vmtype, mptype, fstype, version, protocol;
};

}  // namespace configreader
