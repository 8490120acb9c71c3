/*
 * Decides whether a path can serve as the mount point of a new file system, and produces candidate
 * names. Names the command has reserved are accepted without asking the host; other names are
 * checked against the mount table and then the directory tree through the OS assistant. Validity
 * and availability are separate questions: isValid asks whether a path could be used at all,
 * available whether it is free now. The operation supplies the shared-storage setting and receives
 * the messages, and may be null, while the OS assistant is used unchecked and must not be null.
 */
#include "sbl/host/FileSystemNameChecker.h"

#include <ctype.h>

#include <algorithm>

#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystemInternal.h"

FileSystemNameChecker::FileSystemNameChecker(Operation* operation,
                                             const std::list<std::string>& reservedNames,
                                             OsAssistant* osAssistant, bool nameGiven,
                                             bool persistentEntry)
    : FileSpecNameChecker(operation),
      m_reservedNames(reservedNames),
      m_osAssistant(osAssistant),
      m_nameGiven(nameGiven),
      m_persistentEntry(persistentEntry) {}

FileSystemNameChecker::~FileSystemNameChecker() = default;

// The answer is in isAvailable; the return is 0 on every path, so a failed host query shows up as
// "not available" and not as an error.
int FileSystemNameChecker::available(const std::string& name, bool& isAvailable) {
    isAvailable = false;
    // This has to come before the host queries, since a name the command reserved counts as free
    // for that command whatever they would say.
    if (std::find(m_reservedNames.begin(), m_reservedNames.end(), name) != m_reservedNames.end()) {
        isAvailable = true;
        return 0;
    }
    const bool shared = fsys::sharedOperation(m_operation);
    std::string device, errorText;
    bool persistent = false;
    int ret =
        m_osAssistant->getFileSystemMountEntryDevice(name, shared, device, persistent, errorText);
    // Cluster nodes that disagree about the entry count as a conflict too, because at least the
    // name can't be taken as free on all of them.
    if (ret == 0 || ret == CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM) {
        std::string mountFile;
        m_osAssistant->getPersistentMountFile(mountFile);
        if (m_operation != nullptr)
            m_operation->reportError(
                name, "FileSystem", CRBL_ERROR_MTAB_CONFLICT, CRBL_ADMINERROR_LEVEL, 1684,
                "Mount point (%s) already exists in %s", name.c_str(), mountFile.c_str());
        return 0;
    }
    bool pathAvailable = false;
    std::string firstMissingDir;
    ret = m_osAssistant->pathNameAvailable(name, false, shared, pathAvailable, firstMissingDir);
    // The output isn't relied on after a failed call; it is forced to false, which also settles
    // the value traced below.
    if (ret != 0) pathAvailable = false;
    FSYS_TRACE(CRBL_VERBOSE_LEVEL,
               "FileSystemNameChecker::available: mountPoint %s available: %d, firstMissingDir: "
               "%s\n",
               name.c_str(), pathAvailable ? 1 : 0, firstMissingDir.c_str());
    isAvailable = ret == 0 && pathAvailable;
    // The second chance needs a successful query, no missing directory and a name given by the
    // caller. A generated name that already exists stays unavailable, so another one has to be
    // found.
    if (ret == 0 && !pathAvailable && firstMissingDir.empty() && m_nameGiven) {
        // An existing directory the caller named may serve when nothing is mounted on it.
        std::string fsType, options;
        errorText.clear();
        int mounted =
            m_osAssistant->getFileSystemMountOptions(name, shared, fsType, options, errorText);
        // Not found is the good answer here: no file system is mounted on the directory. Other
        // results leave isAvailable false.
        if (mounted == CRBL_ERROR_NOT_FOUND) {
            isAvailable = true;
            bool empty = false;
            std::string reason;
            int okRet = m_osAssistant->directoryOkForMount(name, empty, reason);
            if (okRet == 0 && !empty) {
                if (m_operation != nullptr)
                    m_operation->reportError(name, "FileSystem", 4, CRBL_WARNING_LEVEL, 1595,
                                             "Directory %s is not empty; mounting a file system "
                                             "over it will hide its contents.",
                                             name.c_str());
                isAvailable = false;
            }
            FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                       "FileSystemNameChecker::available: mount point %s dir_empty: %d, "
                       "directoryOkForMount returned %d\n",
                       name.c_str(), empty ? 1 : 0, okRet);
        } else if (mounted == CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM) {
            if (m_operation != nullptr)
                m_operation->reportError(name, "FileSystem", 4, CRBL_ADMINERROR_LEVEL, 2034,
                                         "Mount point %s is in use in one of the cluster nodes.",
                                         name.c_str());
        }
    }
    FSYS_TRACE(CRBL_VERBOSE_LEVEL,
               "FileSystemNameChecker::available: mountPoint %s, %s available\n", name.c_str(),
               isAvailable ? "" : "NOT");
    return 0;
}

// With a persistent entry, any white space refuses the name: "/mnt/my data" fails here, yet goes
// on to the path check when no entry is wanted.
bool FileSystemNameChecker::isValid(const std::string& name) {
    // Refused here, before anything is made, rather than when the entry is written.
    if (m_persistentEntry && std::any_of(name.begin(), name.end(), [](char c) {
            // The cast is needed because isspace is undefined for negative values, which a plain
            // char can hold for bytes above 127.
            return isspace(static_cast<unsigned char>(c)) != 0;
        }))
        return false;
    bool pathAvailable = false;
    std::string firstMissingDir;
    // Only the return code counts. A path that is taken but well-formed is valid, and
    // pathAvailable is left for available() to judge.
    return m_osAssistant->pathNameAvailable(name, false, fsys::sharedOperation(m_operation),
                                            pathAvailable, firstMissingDir) == 0;
}

std::list<std::string> FileSystemNameChecker::generateNames(const std::string& name) {
    // A given name the command reserved already is accepted as it stands.
    if (std::find(m_reservedNames.begin(), m_reservedNames.end(), name) != m_reservedNames.end())
        return m_reservedNames;
    // Passes this checker along with the reserved names, so the candidates are judged by the rules
    // above.
    return FileSpec::generateUniqueNames(*this, name, m_reservedNames);
}
