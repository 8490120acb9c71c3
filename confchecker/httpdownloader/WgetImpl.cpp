#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <list>

#include "confchecker/exceptions/HttpDownloadLibException.h"
#include "confchecker/exceptions/SysError.h"
#include "confchecker/httpdownloader/HttpDownload.h"
#include "confchecker/utils/PosixRegexImpl.h"
#include "confchecker/utils/filelib.h"
#include "confchecker/utils/strlib.h"
#include "confchecker/utils/sys.h"

extern char** environ;

namespace httpdownloader {

using exceptions::HttpDownloadLibException;
using utils::sys::Sys;

namespace {

constexpr const char* kCtorSignature = "httpdownloader::WgetImpl::WgetImpl(const std::string&)";
constexpr const char* kDownloadSignature =
    "virtual std::string httpdownloader::WgetImpl::downloadPage()";

// Runs wget with its arguments handed over as they stand: no shell sees the address or the
// output path, so nothing in them can end an argument or start a command. The exit status, or
// -1 when the program could not be started or did not end normally.
int runWget(const std::string& address, const std::string& output) {
    std::string program = "wget", quiet = "-q", outputOption = "-O";
    std::string addressArg = address, outputArg = output;
    char* args[] = {program.data(),      quiet.data(),     addressArg.data(),
                    outputOption.data(), outputArg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "wget", nullptr, nullptr, args, environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

WgetImpl::WgetImpl(const std::string& webaddr) : HttpDownload(webaddr) {
    std::list<std::string> dirs;
    utils::strlib::split(Sys::GetEnvironmentVar("PATH"), ':', dirs);
    for (const std::string& dir : dirs) checkWget(dir);
    if (!m_wgetinstalled)
        throw new HttpDownloadLibException(kCtorSignature, __LINE__,
                                           HttpDownloadLibException::WGET_NOT_INSTALLED);
}

void WgetImpl::checkWget(const std::string& path) {
    std::string candidate;
    try {
        candidate = utils::filelib::Path(path + "/wget").value();
    } catch (const exceptions::SysError&) {
        return;
    }
    if (Sys::fileExists(candidate) && Sys::processHasExecutePermission(candidate))
        m_wgetinstalled = true;
}

std::string WgetImpl::downloadPage() {
    Sys::getCwd(m_outFileName);
    const std::string dir = m_outFileName;
    if (!Sys::fileExists(dir) || !Sys::processHasWritePermission(dir))
        throw new HttpDownloadLibException(kDownloadSignature, __LINE__,
                                           HttpDownloadLibException::FILE_WRITE_ERROR);
    while (!m_urlname.empty() && m_urlname.back() == '/') m_urlname.pop_back();
    // An address that is all slashes after its scheme has no document name: the file is then
    // named after nothing but the suffix.
    static const utils::strlib::PosixRegexImpl lastComponent(".*/(.*)$");
    utils::strlib::PosixRegexImpl::match_all groups;
    std::string name;
    if (lastComponent.match(m_urlname, 0, groups) && groups.noMatches > 1) name = groups.matches[1];
    m_outFileName += name + "temp";
    if (runWget(m_urlname, m_outFileName) != 0) {
        if (Sys::fileExists(m_outFileName)) Sys::deleteFile(m_outFileName);
        throw new HttpDownloadLibException(kDownloadSignature, __LINE__,
                                           HttpDownloadLibException::URL_NOT_REACHABLE);
    }
    return m_outFileName;
}

}  // namespace httpdownloader
