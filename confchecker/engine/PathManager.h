// Where kvxconf finds its data: everything lies below the installation directory, two levels
// above the program file (<installation>/bin/kvxconf), in "/data".
#pragma once

#include <string>

namespace engine {

class PathManager {
  public:
    // The canonical path of the program file, from argv[0] or, for a bare name, the first
    // directory of PATH that holds an entry of that name. Empty when none does.
    void GetBinaryPath(std::string& path);
    // The installation directory; throws a SysError when the program file cannot be located.
    std::string GetInstallationDir();
    // Hands each data directory to the module that reads it; once, before the command line is
    // parsed.
    void SetModulePaths();
};

}  // namespace engine
