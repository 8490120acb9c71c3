// kvxset: sets configuration variables and rewrites the configuration file.
#include "platform/kvconfig/ConfigPrinters.h"
#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"
#include "sbl/core/daemon_pid_file.h"
#include "sbl/core/pwfile.h"
#include "tools/ToolOptions.h"
#include "tools/VariableVisit.h"

#include <boost/program_options.hpp>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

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

const char* const kPassphrase = "credential-passphrase";
const char* const kVector = "credential-iv";

std::string ValueOf(const char* name) {
    const Configuration::Variable* var = Configuration::ConfigReader::Instance().Find(name);
    return var ? var->GetValue() : "";
}

// The credential files enciphered with the pass phrase and vector: the store's three files and
// the replication tool's file beside the product configuration file.
std::vector<std::string> CredentialFiles() {
    std::vector<std::string> files;
    for (const char* key : {"password-file", "kvx-password-file", "vif-password-file"})
        files.push_back(ValueOf(key));
    std::string beside = GetConfigFilePath();
    beside.erase(beside.rfind('/') + 1);
    files.push_back(beside + ".pwfile");
    return files;
}

// How clients reach the daemon: read by every client at each call, by the daemon once, at its
// start. Changed under a running daemon, no client would find it any more, its own stop and
// restart included.
const char* const kDaemonReach[] = {"daemon-http-port", "daemon-https-port", "use-https-to-daemon"};

// The running daemon holds a write lock over its pid file for its whole life and reads the pass
// phrase and vector once, at its start: re-enciphered files would lock it out of its own
// password, and its stop and restart with it. The same holds for how its clients reach it.
// Holding the same lock while the files and the settings change keeps a daemon from starting
// half-way through. Released when the descriptor is closed, at the latest when the tool ends.
class DaemonExclusion {
  public:
    DaemonExclusion() = default;
    ~DaemonExclusion() {
        if (fd_ != -1) close(fd_);
    }
    DaemonExclusion(const DaemonExclusion&) = delete;
    DaemonExclusion& operator=(const DaemonExclusion&) = delete;

    // True when no daemon runs and none can start until this is gone; false with the reason
    // (consequence: what the change would do to a running daemon, and what to do instead).
    bool Take(const std::string& consequence, std::string& error) {
        const std::string path = daemonPidFilePath();
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ == -1) {
            // No installation directory to hold the file: no daemon can run from it.
            if (errno == ENOENT) return true;
            error = "cannot tell whether the Kelvane daemon runs: " + path + ": " + strerror(errno);
            return false;
        }
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fcntl(fd_, F_SETLK, &fl) == 0) return true;
        const int err = errno;
        struct flock holder = {};
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        std::string who;
        if (fcntl(fd_, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK)
            who = " (process " + std::to_string(holder.l_pid) + ")";
        if (err == EAGAIN || err == EACCES)
            error = "the Kelvane daemon is running" + who + ": " + consequence;
        else
            error = "cannot tell whether the Kelvane daemon runs: " + path + ": " + strerror(err);
        return false;
    }

  private:
    int fd_ = -1;
};

// The new file text: an existing file keeps every line the changes do not touch; a new (or
// empty) one is written in full from the description, with the header.
std::string NewText(const std::vector<std::string>& names, bool& wroteSecret) {
    auto& reader = Configuration::ConfigReader::Instance();
    const std::string& old = reader.FileText();
    if (reader.FileExisted() && old.find_first_not_of(" \t\r\n") != std::string::npos)
        return Configuration::EditConfigText(old, reader, names, wroteSecret);
    std::ostringstream text;
    Configuration::ConfigSetPrinter printer(GetConfigHeaderFilePath(), '#', '#', names, text);
    VisitVariables(reader, printer, &Configuration::ConfigSetPrinter::PrintVariable);
    wroteSecret = printer.WroteSecret();
    return text.str();
}

// 0 when every change was applied and the file rewritten, 1 otherwise.
int ApplyChanges(const std::string& inputFile, const Changes& changes,
                 Configuration::ConfigFileLock& lock) {
    auto& reader = Configuration::ConfigReader::Instance();
    const std::string oldPassphrase = ValueOf(kPassphrase), oldVector = ValueOf(kVector);
    std::vector<std::string> oldReach;
    for (const char* name : kDaemonReach) oldReach.push_back(ValueOf(name));
    try {
        for (const auto& [name, value] : changes) {
            if (value == "default")
                reader.Reset(name);
            else
                reader.Update(name, value);
        }
        // The cipher refuses some values the file could hold; they are refused here, before
        // anything is written, with the same report.
        const char* reason = nullptr;
        const std::string passphrase = ValueOf(kPassphrase), vector = ValueOf(kVector);
        if ((passphrase != oldPassphrase || vector != oldVector) &&
            pwcipher_check_settings(passphrase.c_str(), vector.c_str(), &reason) != 0) {
            unsigned char iv[8];
            const char* name = pwcipher_parse_iv(vector.c_str(), iv) != 0 ? kVector : kPassphrase;
            throw Configuration::Exception(Configuration::Exception::Kind::InvalidValue, name,
                                           reason);
        }
    } catch (const Configuration::Exception& e) {
        e.Print(std::cerr);
        return 1;
    }
    std::vector<std::string> names;
    for (const auto& change : changes) names.push_back(change.first);
    bool wroteSecret = false;
    const std::string text = NewText(names, wroteSecret);
    auto write = [&](std::string& error) {
        if (!Configuration::WriteFileAtomically(inputFile, text, wroteSecret, error)) return false;
        lock.Written();
        return true;
    };

    std::string error;
    const std::string newPassphrase = ValueOf(kPassphrase), newVector = ValueOf(kVector);
    const bool newKey = newPassphrase != oldPassphrase || newVector != oldVector;
    std::string reachChanged;
    for (size_t i = 0; i < oldReach.size(); ++i)
        if (ValueOf(kDaemonReach[i]) != oldReach[i])
            reachChanged += (reachChanged.empty() ? "" : " or ") + std::string(kDaemonReach[i]);
    DaemonExclusion noDaemon;
    if (newKey &&
        !noDaemon.Take("it would no longer read its own password. Stop it first (kelvaned "
                       "stop), change credential-passphrase or credential-iv, then start it "
                       "again (kelvaned start).",
                       error)) {
        std::cerr << "kvxset: " << error
                  << "\nkvxset: the pass phrase and vector were not "
                     "changed and no credential file was rewritten.\nkvxset: "
                  << inputFile << " was not changed.\n";
        return 1;
    }
    if (!newKey && !reachChanged.empty() &&
        !noDaemon.Take("no client would reach it any more, kelvaned stop and restart "
                       "included. Stop it first (kelvaned stop), change " +
                           reachChanged + ", then start it again (kelvaned start).",
                       error)) {
        std::cerr << "kvxset: " << error << "\nkvxset: " << inputFile << " was not changed.\n";
        return 1;
    }
    if (!newKey) {
        if (write(error)) return 0;
    } else {
        // The stored credentials follow the key: re-enciphered, and the file written, as one
        // change, or none of it.
        if (pwfile_reencipher(CredentialFiles(), oldPassphrase.c_str(), oldVector.c_str(),
                              newPassphrase.c_str(), newVector.c_str(), write, error) == 0)
            return 0;
        std::cerr << "kvxset: the pass phrase and vector were not changed and no credential "
                     "file was rewritten.\n";
    }
    std::cerr << "kvxset: " << error << "\nkvxset: " << inputFile << " was not changed.\n";
    return 1;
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
        case Parse::Run: {
            // Held from the read through the rewrite: parallel runs each see the one before.
            Configuration::ConfigFileLock lock;
            std::string error;
            if (!lock.Acquire(inputFile, error)) {
                std::cerr << "kvxset: " << error << "\nkvxset: " << inputFile
                          << " was not changed.\n";
                status = 2;
                break;
            }
            if (!config_init(GetDefaultConfigXMLFile(), inputFile.c_str())) {
                status = 2;
            } else if (config_file_errors() > 0) {
                // Rewriting would keep the lines above as they are, and the run would hide
                // that the file is not what its owner meant.
                std::cerr << "kvxset: " << inputFile
                          << " could not be read as a whole (see the errors above); correct "
                             "it first. It was not changed.\n";
                status = 2;
            } else {
                status = ApplyChanges(inputFile, changes, lock);
            }
            config_deinit();
            break;
        }
    }

    PathManager_Library_DeInit();
    Dynamic_Libs_DeInit();
    return status;
}
