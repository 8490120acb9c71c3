// File-system types and their assistants, NFS versions and mount options.
#include <strings.h>

#include <new>

#include "assistant/i86pc/FsAssistant.h"
#include "common/command_types.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/FileSystemInternal.h"
#include "sbl/storage/Filer.h"

using fsys::str;

namespace {

// Letter case is ignored, so "EXT4" from a command matches an assistant whose type is "ext4".
bool sameTypeIgnoringCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string typeOf(FsAssistant* assistant) {
    std::string type;
    int ret = assistant->getType(type);
    CRBL_ASSERT(ret == CRBL_SUCCESS);
    return type;
}

// Whether the assistant has the capability; a failing question is a programming error and
// counts as absent.
bool hasFsCapability(FsAssistant* assistant, FsAssistantCapability cap) {
    bool has = false;
    std::string errorText;
    int ret = assistant->hasCapability(cap, has, errorText);
    CRBL_ASSERT(CRBL_SUCCESS == ret);
    return ret == 0 && has;
}

// Joins the types in assistant-list order. With assistants of type "a", "b" and "c", of which "b"
// cannot create, creatableOnly gives "a, c" and otherwise the result is "a, b, c". If the filter
// drops them all, the answer is still 0 with an empty string.
int listTypes(std::string& types, bool creatableOnly) {
    types.clear();
    CRBL_ASSERT(FsAssistant::assistantList != nullptr);
    if (FsAssistant::assistantList == nullptr) return CRBL_ERROR_NOT_FOUND;
    std::list<FsAssistant*> fsAssistants = FsAssistant::getAssistants();
    CRBL_ASSERT(!fsAssistants.empty());
    for (FsAssistant* assistant : fsAssistants) {
        if (creatableOnly && !hasFsCapability(assistant, eFsCanCreate)) continue;
        // The test looks at the text built so far and not at the loop position, so a skipped first
        // assistant leaves no leading comma.
        if (!types.empty()) types += ", ";
        types += typeOf(assistant);
    }
    return 0;
}

// The answer is inverted: 0 means the type can do it, 1 that it is unknown or lacks the
// capability. In the second case fsAssistant still holds the assistant found, so a non-null
// pointer does not mean success.
int cannotDoFsType(const std::string& fsType, FsAssistant*& fsAssistant,
                   FsAssistantCapability cap) {
    if (FileSystem::findFsAssistant(fsType, fsAssistant) != 0) return 1;
    return hasFsCapability(fsAssistant, cap) ? 0 : 1;
}

// Folds a null operation, absent command info and a null option string into "", so the caller has
// one test for "no options on the command". Otherwise the result is the command info's own string,
// not a copy.
const char* commandMntopts(Operation* operation) {
    if (operation == nullptr || operation->getCmdInfo() == nullptr) return "";
    const char* mntopts = operation->getCmdInfo()->mntopts;
    return mntopts != nullptr ? mntopts : "";
}

}  // namespace

int FileSystem::findFsAssistant(const std::string& fsType, FsAssistant*& fsAssistant) {
    CRBL_ASSERT(fsType != "");
    fsAssistant = getFsAssistant(fsType);
    return fsAssistant != nullptr ? 0 : CRBL_ERROR_NOT_FOUND;
}

FsAssistant* FileSystem::getFsAssistant(const std::string& fsType) {
    // Before the assistants are set up no type has one.
    if (fsType.empty() || FsAssistant::assistantList == nullptr) return nullptr;
    // The first assistant in list order wins; a second one of the same type would not be reached
    // through this lookup.
    for (FsAssistant* assistant : FsAssistant::getAssistants())
        if (sameTypeIgnoringCase(typeOf(assistant), fsType)) return assistant;
    return nullptr;
}

int FileSystem::cannotCreateFsType(const std::string& fsType, FsAssistant*& fsAssistant) {
    return cannotDoFsType(fsType, fsAssistant, eFsCanCreate);
}

int FileSystem::cannotConnectFsType(const std::string& fsType, FsAssistant*& fsAssistant) {
    return cannotDoFsType(fsType, fsAssistant, eFsCanConnect);
}

int FileSystem::getCreatableFsTypes(std::string& types) {
    return listTypes(types, true);
}

int FileSystem::getSupportedFsTypes(std::string& types) {
    return listTypes(types, false);
}

// A given type must exist and be creatable, else the answer is 1. An empty type is replaced by
// that of the file system set in StorageInterface, and CRBL_ERROR_NOT_FOUND means that no
// creatable assistant fits it. On failure fsAssistant is null and fsType is unchanged.
int FileSystem::getFsAssistantForCreate(std::string& fsType, FsAssistant*& fsAssistant) {
    fsAssistant = nullptr;
    // Kept apart from the caller's pointer because cannotCreateFsType can hand out an assistant
    // even when it refuses the type.
    FsAssistant* chosen = nullptr;
    if (!fsType.empty()) {
        if (cannotCreateFsType(fsType, chosen) == 1) return 1;
    } else {
        const std::string stackType = StorageInterface::Instance().GetFSType();
        if (FsAssistant::assistantList == nullptr) return CRBL_ERROR_NOT_FOUND;
        for (FsAssistant* assistant : FsAssistant::getAssistants()) {
            if (!hasFsCapability(assistant, eFsCanCreate)) continue;
            // The storage setting is matched against the assistant's name, not its type; the type
            // is fetched from the match afterwards.
            if (sameTypeIgnoringCase(assistant->getName(), stackType)) {
                chosen = assistant;
                break;
            }
        }
        if (chosen == nullptr) return CRBL_ERROR_NOT_FOUND;
        fsType = typeOf(chosen);
    }
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::getFsAssistantForCreate: set FS:%s\n",
               chosen->getName().c_str());
    // Stores the name, the form the default branch above compares with. This runs for an
    // explicitly given type too, so the call changes shared state and is more than a lookup.
    StorageInterface::Instance().SetFSType(chosen->getName());
    fsAssistant = chosen;
    return 0;
}

// Finds the assistant and keeps it in m_fsAssistant. An answer of 0 does not promise one: a
// missing assistant is tolerated when the type is empty, when there is no operation, and for show
// or discovery requests. Callers that need the pointer must test it themselves.
int FileSystem::isTypeSupported() {
    Operation* operation = getOwnerOperation();
    const std::string mountPoint = str(getObjectName());
    // The root is refused before the lookup, for show and discovery requests as well.
    if (mountPoint == "/") {
        if (operation != nullptr)
            operation->reportError(mountPoint, "FileSystem", 1, CRBL_COMMANDERROR_LEVEL, 1640,
                                   "Root file system %s is not managed by kelvane\n",
                                   mountPoint.c_str());
        return 1;
    }
    if (m_fsAssistant == nullptr) {
        // The type decides first; the stored assistant name is the fallback when the type is empty
        // or matches nothing. A hit is kept, so later calls skip the search.
        m_fsAssistant = getFsAssistant(m_fsType);
        if (m_fsAssistant == nullptr && !m_fsAssistantName.empty())
            m_fsAssistant = FsAssistant::getAssistant(m_fsAssistantName);
    }
    if (m_fsAssistant != nullptr) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                   "FileSystem::isTypeSupported: %s file system assistant %s (type: '%s')\n",
                   mountPoint.c_str(), m_fsAssistant->getName().c_str(), m_fsType.c_str());
        return 0;
    }
    FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
               "FileSystem::isTypeSupported: %s - No matching file system assistant (type: "
               "'%s')\n",
               mountPoint.c_str(), m_fsType.c_str());
    // A null operation counts as a show request. The order of the tests matters: it keeps the
    // calls here and the report below from running on a null pointer.
    const bool showOrDiscovery = operation == nullptr || operation->getCmdType() == STORAGE_SHOW ||
                                 operation->isDiscoveryRequest();
    if (!m_fsType.empty() && !showOrDiscovery) {
        operation->reportError(mountPoint, "FileSystem", 1, CRBL_COMMANDERROR_LEVEL, 1028,
                               "File system %s is of a type (%s) not managed by kelvane\nPlease "
                               "resubmit your request, leaving out the file system (%s)\n",
                               mountPoint.c_str(), m_fsType.c_str(), mountPoint.c_str());
        return 1;
    }
    return 0;
}

// nfsVers is set on both ways out: 3 together with the answer 1 for a type that is not NFS,
// otherwise the version found, which is 1 when neither type nor options name one.
int FileSystem::determineNfsVers(Operation* operation, const std::string& fsType,
                                 const std::string& mountOptions, int& nfsVers) {
    nfsVers = 3;
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::determineNfsVers: fsType = %s mntOpts = %s\n",
               fsType.c_str(), mountOptions.c_str());
    // "NFS4" is an NFS type too, though only "nfs4" names version 4 by itself.
    if (fsys::lowerCase(fsType).find("nfs") == std::string::npos) {
        if (operation != nullptr)
            operation->addErrorReport(new (std::nothrow)
                                          ErrorReport("???", "FileSystem", 1, CRBL_ADMINERROR_LEVEL,
                                                      9794, "Unable to determine nfs version"));
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::determineNfsVers: Non nfs type\n");
        return 1;
    }
    // A mountvers option names the mount protocol's version, not the NFS version.
    std::string options = mountOptions;
    // Removing the word alone is enough: "rw,mountvers=3" becomes "rw,=3", which none of the tests
    // below matches. Left in place, the "vers=3" inside it would be taken for the NFS version.
    size_t mountvers = options.find("mountvers");
    if (mountvers != std::string::npos) options.erase(mountvers, 9);

    // The type outranks the options: "nfs4" with "vers=3" gives 4.
    if (fsType == "nfs4") {
        nfsVers = 4;
    } else {
        // The first hit wins, so the table's order settles conflicts: options with both vers=3 and
        // vers=4 give 4 whichever comes first. The match is on a substring, so "vers=4.1" counts
        // as 4.
        static const struct {
            const char* text;
            int version;
        } kTests[] = {{"nfsvers=4", 4}, {"vers=4", 4},    {"nfsvers=3", 3},
                      {"vers=3", 3},    {"nfsvers=2", 2}, {"vers=2", 2}};
        nfsVers = 1;
        for (const auto& test : kTests)
            if (options.find(test.text) != std::string::npos) {
                nfsVers = test.version;
                break;
            }
    }
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::determineNfsVers: vers = %d", nfsVers);
    return 0;
}

// Three cases are tried in order: options given on the command, version migration switched off,
// and a check against the filer. The first two answer without acquiring the filer.
int FileSystem::getSupNfsFsTypeMntOpts(Operation* operation, const std::string& filerName,
                                       const std::string& fsType, const std::string& mountOptions,
                                       std::string& outFsType, std::string& outMountOptions) {
    outFsType.clear();
    outMountOptions.clear();
    FSYS_TRACE(CRBL_INFO_LEVEL,
               "FileSystem::getSupNfsFsTypeMntOpts: filer %s fsType = %s, mntOpts = %s\n",
               filerName.c_str(), fsType.c_str(), mountOptions.c_str());
    const std::string cliOptions = commandMntopts(operation);
    if (!cliOptions.empty()) {
        // The command's options replace the given ones entirely and are not merged with them.
        outFsType = fsType == "nfs4" ? "nfs" : fsType;
        outMountOptions = cliOptions;
        FSYS_TRACE(CRBL_INFO_LEVEL,
                   "FileSystem::getSupNfsFsTypeMntOpts: mntOpts provided in cli. So fstype = %s, "
                   "mntOpt = %s",
                   outFsType.c_str(), outMountOptions.c_str());
        return 0;
    }
    if (operation == nullptr || !operation->isMigrateNfsVersion()) {
        outFsType = fsType;
        outMountOptions = mountOptions;
        if (fsType == "nfs4") {
            outFsType = "nfs";
            // Turning "nfs4" into "nfs" loses the version, so it moves into the options: "nfs4"
            // with "rw,hard" becomes "nfs" with "rw,hard,vers=4".
            outMountOptions += ",vers=4";
        }
        FSYS_TRACE(CRBL_INFO_LEVEL,
                   "FileSystem::getSupNfsFsTypeMntOpts: enable-migrate-nfs-version variable not "
                   "enabled so fsType = %s mntOpts = %s",
                   outFsType.c_str(), outMountOptions.c_str());
        return 0;
    }
    int version = 0;
    int ret = determineNfsVers(operation, fsType, mountOptions, version);
    if (ret != 0) return ret;
    SoftPointer* made = nullptr;
    ret = Filer::makeCname(operation, filerName, made);
    // Takes ownership before ret is tested, so a pointer handed out by a failing call is released
    // too.
    HeldSoftPointer filerSoftPtr(made);
    if (ret != 0) return ret;
    int status = 0;
    Held<Filer> filer(Filer::acquire(operation, status, *filerSoftPtr));
    // A null filer with status 0 must not pass as success, since the outputs are still empty.
    if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    bool supported = false;
    ret = filer->isNfsVersSupported(version, supported);
    // If the question itself fails, neither branch runs: the error is returned and the outputs
    // stay empty.
    if (ret == 0 && supported) {
        outFsType = fsType;
        outMountOptions = mountOptions;
        FSYS_TRACE(CRBL_INFO_LEVEL,
                   "FileSystem::getSupNfsFsTypeMntOpts: filer %s fsType = %s, mntOpts = %s",
                   filerName.c_str(), outFsType.c_str(), outMountOptions.c_str());
    } else if (ret == 0) {
        int32_t chosen = 0;
        ret = filer->getNfsVersForMounting(version, chosen, outFsType, outMountOptions);
        if (ret == 0)
            FSYS_TRACE(CRBL_INFO_LEVEL,
                       "FileSystem::getSupNfsFsTypeMntOpts: Changing the fstype and mount options "
                       "to fsType = %s mntOpt = %s as filer %s doesnot support nfs version",
                       outFsType.c_str(), outMountOptions.c_str(), filerName.c_str());
    }
    return ret;
}

int FileSystem::replaceInMountOptions(const std::string& oldDevName,
                                      const std::string& newDevName) {
    CRBL_ASSERT("" != m_fsType);
    if (m_fsAssistant == nullptr) {
        int ret = isTypeSupported();
        if (ret != 0) return ret;
        // Needed although isTypeSupported answered 0, because it also does so without an
        // assistant, for instance during a show request.
        if (m_fsAssistant == nullptr) return CRBL_ERROR_NOT_FOUND;
    }
    std::string newOptions, errorText;
    int ret = m_fsAssistant->replaceInOptions(oldDevName, newDevName, m_mountOptions, newOptions,
                                              errorText);
    // The new text is built in a separate string, so a failed replacement leaves the stored
    // options as they were.
    if (ret == 0) m_mountOptions = newOptions;
    return ret;
}

// The assistant is looked up by type alone here, without the fallback to the stored name.
// newFsCookie is cleared before the checks, so the early returns leave it empty.
int FileSystem::makeCombinedFileSystemCookie(const std::string& mountEntryDevice,
                                             std::string& newFsCookie) {
    if (m_fsAssistant == nullptr) m_fsAssistant = getFsAssistant(m_fsType);
    FSYS_TRACE(CRBL_VERBOSE_LEVEL,
               "FileSystem::makeCombinedFileSystemCookie: cookie %s device %s\n",
               m_fsCookie.c_str(), mountEntryDevice.c_str());
    newFsCookie.clear();
    // Tested before the assistant, so an object without a cookie answers 1 even when its type has
    // no assistant.
    if (m_fsCookie.empty()) return 1;
    if (m_fsAssistant == nullptr) return CRBL_ERROR_NOT_FOUND;
    int ret = m_fsAssistant->makeFileSystemCookie(m_fsCookie, mountEntryDevice, newFsCookie);
    FSYS_TRACE(CRBL_VERBOSE_LEVEL,
               "FileSystem::makeCombinedFileSystemCookie: new cookie %s ret %d\n",
               newFsCookie.c_str(), ret);
    return ret;
}

// g_enableRecursiveMounts takes precedence and answers false without asking an assistant. The
// assistant is consulted when g_processRecursiveMounts alone is set; with both flags off the
// answer is true.
int FileSystem::isFsSupportsRecursiveMountFreeze(bool& supported) {
    int ret = 0;
    if (g_enableRecursiveMounts) {
        supported = false;
    } else if (g_processRecursiveMounts) {
        if (m_fsAssistant == nullptr) m_fsAssistant = getFsAssistant(m_fsType);
        if (m_fsAssistant == nullptr) {
            ret = CRBL_ERROR_NOT_FOUND;
        } else {
            bool cannot = false;
            std::string errorText;
            // Asked directly and not through hasFsCapability, so that a failure code reaches the
            // caller.
            ret = m_fsAssistant->hasCapability(eFsCannotFreezeRecursiveMounts, cannot, errorText);
            // The capability is a negative one, hence the inversion. A failed question gives true
            // along with a nonzero ret, so ret has to be checked first.
            supported = ret == 0 ? !cannot : true;
        }
    } else {
        supported = true;
    }
    FSYS_TRACE(CRBL_INFO_LEVEL,
               "FileSystem::isFsSupportsRecursiveMountFreeze: ret:%d isRecFreezeSupported: %d", ret,
               supported ? 1 : 0);
    return ret;
}
