/*
 * Works out where the data lies from the way the program was started, and hands the directories to
 * the modules that read them. SetModulePaths asks GetInstallationDir for the root, which in turn
 * relies on GetBinaryPath. A program file that cannot be found surfaces as a SysError before any
 * module has been set.
 */
#include "confchecker/engine/PathManager.h"

#include <cerrno>
#include <list>

#include "confchecker/engine/ConfCheckEngine.h"
#include "confchecker/engine/ExternalFunctions.h"
#include "confchecker/exceptions/StdException.h"
#include "confchecker/exceptions/SysError.h"
#include "confchecker/utils/ProcessArgs.h"
#include "confchecker/messageinfo/messageParse.h"
#include "confchecker/utils/filelib.h"
#include "confchecker/utils/strlib.h"
#include "confchecker/utils/sys.h"

namespace engine {

using utils::filelib::Path;
using utils::sys::Sys;

void PathManager::GetBinaryPath(std::string& path) {
    path.clear();
    if (argv == nullptr || argv[0] == nullptr) return;
    const std::string name = argv[0];
    // A name with a slash is not searched for on PATH. A SysError from Path is not caught here,
    // unlike in the loop below.
    if (name.find('/') != std::string::npos) {
        path = Path(name).value();
        return;
    }
    std::list<std::string> dirs;
    utils::strlib::split(Sys::GetEnvironmentVar("PATH"), std::string(":"), dirs);
    for (const std::string& dir : dirs) {
        std::string candidate;
        try {
            candidate = Path(Path(dir).value() + "/" + name).value();
        } catch (const exceptions::SysError&) {
            // A directory that cannot be searched is passed over.
            continue;
        }
        if (Sys::fileExists(candidate)) {
            path = candidate;
            return;
        }
    }
}

std::string PathManager::GetInstallationDir() {
    std::string binary;
    GetBinaryPath(binary);
    if (binary.empty()) throw exceptions::SysError(ENOENT);
    // For /opt/kv/bin/kvxconf the first dirname gives /opt/kv/bin and the second gives /opt/kv.
    const std::string binDir = Path(Path(binary).dirname()).value();
    return Path(Path(binDir).dirname()).value();
}

void PathManager::SetModulePaths() {
    const std::string dataDir = Path(GetInstallationDir() + "/data").value();
    // The setters run in turn, so a throw from a later Path leaves the earlier modules already
    // changed.
    exceptions::StdException::setXMLRootDir(Path(dataDir + "/exceptions").value());
    messageinfo::messageParse::setMessageFilePath(Path(dataDir + "/messages").value());
    ConfCheckEngine::SetDataDirectory(Path(dataDir + "/support").value());
    ExternalFunctions::SetShellDir(Path(dataDir + "/shell/").value());
    ExternalFunctions::SetPERLDir(Path(dataDir + "/perl/").value());
    ExternalFunctions::SetDLLDir(Path(dataDir + "/shared/").value());
}

}  // namespace engine
