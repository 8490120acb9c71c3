// File-spec auto-detection (auto_detection.h).
//
// The queries run one after the other in the calling thread, each on a context of its own:
// the pre-dispatcher is single-threaded, and a kind's failure must not cost the others their
// answers. Names are compared exactly as the daemon writes them: a name the daemon would
// only match after some normalisation (a doubled slash, a trailing one) names nothing.
#include "cli/predispatch/auto_detection.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "cli/predispatch/console_helpers.h"
#include "cli/predispatch/pre_dispatch.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"

namespace {

// Works out whether a word on the command line names a file system, disk group, host volume or
// LUN. ClassifyWord files each word, under its argument index, in the candidate lists its form
// allows; the Detect functions ask for the entities of each kind and set the type of candidates
// whose names match; ResolveIndex then reads the lists for one index and reports the kind or an
// ambiguity. Classification must therefore come before detection, and detection before resolution.
// MatchEntityName is a separate path that matches a single name against a storage-resource list
// already fetched.
const char kInternalError[] = " Command Error: Internal error in auto detection \n";
// The %s takes the entity's name, so this text is passed as the format itself, whereas
// kInternalError goes through "%s".
const char kAmbiguous[] =
    " Command Error: Multiple entities with the same name - %s exist on this host. Provide a "
    "specific option (-lun, -dg, -fs or -lvol) for the entity you have specified.\n";

// Bounds of the real-path buffer: the size when the system gives no limit, and the least.
constexpr long kDefaultPathBuffer = 4096;
constexpr long kLeastPathBuffer = 1024;

// The daemon's resource types in the storage-resource list.
constexpr int kResourceLun = 0;
constexpr int kResourceDiskGroup = 4;
constexpr int kResourceHostVolume = 5;
constexpr int kResourceFileSystem = 6;

struct TypeWords {
    const char* word;
    const char* typedSwitch;
};
// Indexed directly by entity type, so the order must follow the kEntity numbering: type 2 gives
// "disk group" and "-dg". A new row also needs the 0 to 3 range checks below widened.
const TypeWords kTypeWords[] = {
    {"file system", "-fs"}, {"logical volume", "-lvol"}, {"disk group", "-dg"}, {"LUN", "-lun"}};

// Building a std::string from a null pointer is undefined, so null becomes the empty text here.
std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// A query that failed: its kind's label (none for host volumes) and the line that says so.
void reportQueryFailure(const char* label) {
    fputs(label, stdout);
    fputs("\n Error in auto-detection\n", stdout);
    fflush(stdout);
}

// Runs one query on a block of its own and marks the candidates its answer names. fill builds
// the request, entries gives the answer's entries, nameOf an entry's name (throws 101 when
// the entry has none).
template <class Block, class Fill, class Run, class Entries, class NameOf>
void detect(CandidateList& list, int type, const char* label, Fill fill, Run run, Entries entries,
            NameOf nameOf) {
    // No candidates of this kind means no query at all, and so no failure line either.
    if (list.empty()) return;
    Block block;
    InitServiceContext(&block.context);
    try {
        // fill also creates block.response, which run and entries depend on, so it has to come
        // first.
        fill(&block.context, &block, list);
        run(&block);
        const auto* answer = entries(block.response);
        // An answer without a list leaves the candidates untyped; it does not count as a failed
        // query.
        if (answer != nullptr) {
            for (auto& [index, key] : list) {
                if (key.marked) continue;
                for (const auto* entry : *answer) {
                    // The throw leaves all the loops for the catch below. Candidates matched
                    // before the broken entry keep the type they were given.
                    if (entry == nullptr) throw 101;
                    std::string name;
                    // False means that the entry has no usable name and is passed over, while a
                    // throw from nameOf gives up the whole answer.
                    if (!nameOf(entry, name)) continue;
                    if (name == key.name) {
                        key.type = type;
                        break;
                    }
                }
            }
        }
    } catch (...) {
        // The exception stops here and no status is returned, so a caller sees a failed query only
        // as candidates that stay untyped.
        reportQueryFailure(label);
    }
    // Reached after success and failure alike. The response was created on this context, so
    // nothing may point into it afterwards; the candidates hold only a type taken from it.
    FreeServiceContext(&block.context);
}

// The name of an entry that must have one.
bool requiredName(const char* name, std::string& out) {
    if (name == nullptr) throw 101;
    out = name;
    return true;
}

}  // namespace

// Asks for exactly one colon and "/vol/" somewhere in the word: "filer:/vol/v1/lun1" passes, while
// "/vol/v1/lun1" and "a:b:/vol/v1/lun1" do not.
bool IsLunLongName(const std::string& word) {
    return std::count(word.begin(), word.end(), ':') == 1 &&
           word.find("/vol/") != std::string::npos;
}

// Builds a full LUN name from a shortened word and the directory part of an earlier full name.
// With base "filer:/vol/v1/" the word "lun2" gives "filer:/vol/v1/lun2". The result is built from
// text alone; whether such a LUN exists is left to the query.
int CompleteLunName(const std::string& base, const std::string& word, std::string& result) {
    const size_t colon = base.find(':');
    const std::string system = base.substr(0, colon);
    const std::string dir = colon == std::string::npos ? std::string() : base.substr(colon + 1);
    // A word with its own "/vol/" path needs only the system from the base: "/vol/v2/lun1" becomes
    // "filer:/vol/v2/lun1".
    if (word.compare(0, 5, "/vol/") == 0) {
        result = system + ":" + word;
        return CRBL_AUTODETECTION_SUCCESS;
    }
    std::string path = dir;
    // The trailing slash goes first, or the count below would be one too high and the last
    // component empty.
    if (!path.empty() && path.back() == '/') path.pop_back();
    // The count tells how deep the base is: "/vol/v1" has two slashes, and "/vol/v1/qt1", with a
    // directory below the volume, has three.
    const long slashes = std::count(path.begin(), path.end(), '/');
    const size_t last = path.rfind('/');
    const std::string lastComponent = last == std::string::npos ? path : path.substr(last + 1);
    const size_t wordSlash = word.rfind('/');
    const std::string wordDir = wordSlash == std::string::npos ? word : word.substr(0, wordSlash);
    bool cut = false;
    // Below volume level a bare word replaces the last directory: base "filer:/vol/v1/qt1/" and
    // "lun2" give "filer:/vol/v1/lun2". A bare word equal to that directory's name is not cut
    // here.
    if (wordDir != lastComponent && slashes >= 3) cut = true;
    // A word that brings its own directory replaces the base's, even when both are the same:
    // "qt1/lun3" on "filer:/vol/v1/qt1/" gives "filer:/vol/v1/qt1/lun3", not a doubled "qt1".
    if (wordSlash != std::string::npos && slashes >= 3) cut = true;
    // A word that begins with '/' but not "/vol/" and repeats the volume: the volume goes
    // from the base, and the doubled slash stays, so the name cannot be taken for another.
    if (!word.empty() && word[0] == '/' && slashes <= 2) {
        const size_t next = word.find('/', 1);
        // For "/v1/lun2" next is 3 and two characters are taken, "v1". Without a second slash the
        // rest of the word is taken.
        const std::string firstComponent =
            word.substr(1, next == std::string::npos ? next : next - 1);
        if (firstComponent == lastComponent) cut = true;
    }
    // With base "filer:/vol/v1/" the word "/v1/lun2" cuts the path to "/vol" and gives
    // "filer:/vol//v1/lun2".
    if (cut && last != std::string::npos) path.resize(last);
    result = system + ":" + path + "/" + word;
    return CRBL_AUTODETECTION_SUCCESS;
}

// Resolves links and relative parts so that a typed path can equal a mount point's name. Only a
// failed allocation is an error.
int ResolveRealPath(const std::string& word, std::string& result) {
    // pathconf gives -1 when there is no limit, which the next test turns into the default size.
    long size = pathconf("/", _PC_PATH_MAX);
    if (size < 1)
        size = kDefaultPathBuffer;
    else if (size < kLeastPathBuffer)
        size = kLeastPathBuffer;
    // realpath writes up to PATH_MAX bytes whatever the buffer's size.
    size = std::max<long>(size, PATH_MAX);
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (buffer == nullptr) {
        ReportCommandError(CRBL_ERROR_AD_INTERNAL_ERROR, "%s", kInternalError);
        return CRBL_ERROR_AD_INTERNAL_ERROR;
    }
    // A path that cannot be resolved, such as one that does not exist, is kept as typed and still
    // counts as success.
    result = realpath(word.c_str(), buffer) != nullptr ? std::string(buffer) : word;
    free(buffer);
    return CRBL_AUTODETECTION_SUCCESS;
}

// One word may enter several lists, since its form alone does not settle its kind. A full LUN name
// starts a run, in which the following words are also tried as shortened LUN names; this function
// sets run.active but never clears it.
int ClassifyWord(const std::vector<std::string>& args, int index, LunRun& run,
                 Candidates& candidates) {
    const std::string& word = args[index];
    const bool longName = IsLunLongName(word);
    if (longName || run.active) {
        EntityKey key;
        if (word.find(':') != std::string::npos) {
            key.name = word;
        } else {
            // The base is taken once, from the word just before, and then kept for the run; a
            // later short word has only another short word before it. After "filer:/vol/v1/lun1"
            // it is "filer:/vol/v1/". Reading args[index - 1] relies on index being at least 1.
            if (run.base.empty()) {
                const std::string& before = args[index - 1];
                const size_t slash = before.rfind('/');
                // This leaves by an int exception and not by a return value, so the caller has to
                // be ready for both.
                if (slash == std::string::npos)
                    throw static_cast<int>(CRBL_ERROR_AD_INTERNAL_ERROR);
                run.base = before.substr(0, slash + 1);
            }
            CompleteLunName(run.base, word, key.name);
        }
        candidates.luns[index] = key;
        run.active = true;
    }
    // Being in a run does not exclude the other kinds: "lun2" after a full LUN name may just as
    // well be a disk group. Only a full LUN name is limited to the LUN list.
    if (!longName) {
        EntityKey path;
        if (ResolveRealPath(word, path.name) != CRBL_AUTODETECTION_SUCCESS)
            return CRBL_ERROR_AD_INTERNAL_ERROR;
        candidates.fileSystems[index] = path;
        // Slashes are counted in the word as typed, not in its resolved path: "dg1" may be a disk
        // group, "dg1/vol1" a host volume, and "/mnt" remains a file system candidate only.
        const long slashes = std::count(word.begin(), word.end(), '/');
        EntityKey plain;
        plain.name = word;
        if (slashes == 0) candidates.diskGroups[index] = plain;
        if (slashes == 1 && word[0] != '/') candidates.hostVolumes[index] = plain;
    }
    return CRBL_AUTODETECTION_SUCCESS;
}

// The names compared here were already resolved by ClassifyWord, so a symbolic link to a mount
// point matches the mount point's own name.
void DetectFileSystems(CandidateList& list) {
    detect<structFSInfo>(
        list, kEntityFileSystem, "FS\n",
        [](struct soap* context, structFSInfo* block, CandidateList& keys) {
            FillFileSystemRequest(context, block, keys);
            SoapNew(block->response, context,
                    soap_new__KVDiscovery__KVDiscoveryFileSystemListInfoResponse);
        },
        FSList_Wrapper,
        [](const _KVDiscovery__KVDiscoveryFileSystemListInfoResponse* response) {
            return response->FileSystems ? &response->FileSystems->KVFileSystem : nullptr;
        },
        [](const KVCommon__KVFileSystem* entry, std::string& name) {
            return requiredName(entry->Name, name);
        });
}

void DetectDiskGroups(CandidateList& list) {
    detect<structDGInfo>(
        list, kEntityDiskGroup, "DG\n",
        [](struct soap* context, structDGInfo* block, CandidateList& keys) {
            FillDiskGroupRequest(context, block, keys);
            SoapNew(block->response, context,
                    soap_new__KVDiscovery__KVDiscoveryDiskGroupListInfoResponse);
        },
        DGList_Wrapper,
        [](const _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse* response) {
            return response->DiskGroups ? &response->DiskGroups->KVDiskGroup : nullptr;
        },
        [](const KVCommon__KVDiskGroup* entry, std::string& name) {
            return requiredName(entry->Name, name);
        });
}

// With the empty label a failure prints just the common error line, preceded by an empty one.
void DetectHostVolumes(CandidateList& list) {
    detect<structHVInfo>(
        list, kEntityHostVolume, "",
        [](struct soap* context, structHVInfo* block, CandidateList& keys) {
            FillHostVolumeRequest(context, block, keys);
            SoapNew(block->response, context,
                    soap_new__KVDiscovery__KVDiscoveryVolumeListInfoResponse);
        },
        HVList_Wrapper,
        [](const _KVDiscovery__KVDiscoveryVolumeListInfoResponse* response) {
            return response->HostVolumes ? &response->HostVolumes->KVHostVolume : nullptr;
        },
        [](const KVCommon__KVHostVolume* entry, std::string& name) {
            return requiredName(entry->Name, name);
        });
}

void DetectLuns(CandidateList& list) {
    detect<structBDInfo>(
        list, kEntityLun, "BD\n",
        [](struct soap* context, structBDInfo* block, CandidateList& keys) {
            FillBaseDeviceRequest(context, block, keys);
            SoapNew(block->response, context,
                    soap_new__KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse);
        },
        BDList_Wrapper,
        [](const _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse* response) {
            return response->BaseDevices ? &response->BaseDevices->KVBaseDevice : nullptr;
        },
        [](const KVCommon__KVBaseDevice* entry, std::string& name) {
            // A device without its LUN's whereabouts is not a LUN this host can name.
            const KVCommon__StorageSystemResource* where = entry->StorageSystemResource;
            // Any missing link in this chain skips the device instead of throwing as requiredName
            // does, so one incomplete device does not cost the others their match.
            const KVCommon__LunInformation* lun = where ? where->LunInformation : nullptr;
            if (lun == nullptr || lun->StorageSystemName == nullptr ||
                lun->StorageVolumeName == nullptr || lun->LunName == nullptr)
                return false;
            // Puts the parts in the form a typed full name has: "filer", "v1" and "qt1/lun1" give
            // "filer:/vol/v1/qt1/lun1".
            name = std::string(lun->StorageSystemName) + ":/vol/" + lun->StorageVolumeName + "/" +
                   lun->LunName;
            return true;
        });
}

// The lists are independent, so the order decides only the sequence of the queries and of any
// failure lines.
void DetectAll(Candidates& candidates) {
    DetectFileSystems(candidates.fileSystems);
    DetectDiskGroups(candidates.diskGroups);
    DetectHostVolumes(candidates.hostVolumes);
    DetectLuns(candidates.luns);
}

Resolution ResolveIndex(const Candidates& candidates, int index, const std::string& typed) {
    Resolution resolution;
    // The order decides which kind is announced first and whose name the ambiguity message shows.
    const CandidateList* lists[] = {&candidates.diskGroups, &candidates.hostVolumes,
                                    &candidates.fileSystems, &candidates.luns};
    for (const CandidateList* list : lists) {
        auto entry = list->find(index);
        if (entry == list->end()) continue;
        // Found means that the word was a candidate at all; with the type still kEntityNone it was
        // looked for and not detected.
        resolution.found = true;
        if (entry->second.type == kEntityNone) continue;
        // A second kind for the same word is an ambiguity. The first kind stays in resolution.type
        // and its line is already printed, so callers must check the status before using the type.
        if (resolution.type != kEntityNone) {
            ReportCommandError(CRBL_ERROR_AD_AMBIGUOUS_HOSTENTITY, kAmbiguous,
                               entry->second.name.c_str());
            resolution.status = CRBL_ERROR_AD_AMBIGUOUS_HOSTENTITY;
            return resolution;
        }
        resolution.type = entry->second.type;
        std::string word;
        EntityTypeName(resolution.type, word);
        fputs(("\t\t- '" + typed + "' detected as " + word + "\n").c_str(), stdout);
        fflush(stdout);
    }
    return resolution;
}

void EntityTypeName(int type, std::string& text) {
    text = type >= 0 && type <= 3 ? kTypeWords[type].word : "";
}

int EntityTypeSwitch(int type, std::string& text) {
    // Unlike EntityTypeName, which clears the text for an unknown type, this returns an error and
    // leaves text as it was.
    if (type < 0 || type > 3) return CRBL_ERROR_AD_AUTODETECTION_INVALID;
    text = kTypeWords[type].typedSwitch;
    return CRBL_AUTODETECTION_SUCCESS;
}

namespace {

// The address of a storage-system name: itself when it is a dotted address.
std::string addressOf(const std::string& system) {
    if (IsIpAddress(system)) return system;
    std::string address;
    HostToAddress(system, address);
    return address;
}

// Returns 101 when there is no answer or nothing matches. The scan goes on after a match because a
// later entry of another kind makes the name ambiguous. name may be rewritten to the short system
// name, and later entries are then compared with that.
int matchEntityName(std::string& name,
                    const _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse* answer,
                    int& type) {
    type = kEntityNone;
    if (answer == nullptr || answer->StorageResources == nullptr) return 101;
    std::string real;
    if (ResolveRealPath(name, real) != CRBL_AUTODETECTION_SUCCESS)
        return CRBL_ERROR_AD_INTERNAL_ERROR;
    const auto& entries = answer->StorageResources->KVStorageResourceInfo;
    if (entries.empty()) return 101;
    for (const KVCommon__KVStorageResourceInfo* entry : entries) {
        if (entry == nullptr) continue;
        const std::string second = textOf(entry->SecondName);
        int found = kEntityNone;
        switch (entry->ResourceType) {
            case kResourceDiskGroup:
                if (entry->SecondName != nullptr && second == name) found = kEntityDiskGroup;
                break;
            case kResourceHostVolume:
                if (entry->SecondName != nullptr && second == name) found = kEntityHostVolume;
                break;
            case kResourceFileSystem:
                // File systems are compared by resolved path and by Name; the other kinds use the
                // name as given and SecondName.
                if (entry->Name != nullptr && real == entry->Name) found = kEntityFileSystem;
                break;
            case kResourceLun: {
                if (entry->SecondName == nullptr) break;
                if (second == name) {
                    found = kEntityLun;
                    break;
                }
                const size_t colon = name.find(':');
                if (colon == std::string::npos) break;
                const std::string system = name.substr(0, colon);
                // The colon stays in rest: "filer.lab:/vol/v1/lun1" splits into "filer.lab" and
                // ":/vol/v1/lun1", so a system and rest join without a separator.
                const std::string rest = name.substr(colon);
                std::string shortName;
                if (!system.empty() &&
                    (isalpha(static_cast<unsigned char>(system[0])) || IsIpAddress(system)))
                    HostToShortName(system, shortName);
                else
                    HostToAddress(system, shortName);
                if (shortName.empty()) break;
                // If the short name of "filer.lab" is "filer", the typed name matches the entry
                // "filer:/vol/v1/lun1" and is rewritten to that form.
                if (shortName + rest == second) {
                    found = kEntityLun;
                    name = shortName + rest;
                    break;
                }
                const std::string entrySystem = second.substr(0, second.find(':'));
                const std::string entryAddress = addressOf(entrySystem);
                // Last resort for one system known by two names: the addresses must agree and the
                // paths be identical. Without the empty test, two systems that both have no
                // address would count as the same.
                if (!entryAddress.empty() && entryAddress == addressOf(system) &&
                    entrySystem + rest == second) {
                    found = kEntityLun;
                    name = shortName + rest;
                }
                break;
            }
            default:
                break;
        }
        if (found == kEntityNone) continue;
        // Two entries of the same kind are no conflict; only differing kinds are.
        if (type != kEntityNone && type != found) {
            ReportCommandError(CRBL_ERROR_AD_AMBIGUOUS_HOSTENTITY, kAmbiguous, name.c_str());
            return CRBL_ERROR_AD_AMBIGUOUS_HOSTENTITY;
        }
        type = found;
    }
    return type != kEntityNone ? CRBL_AUTODETECTION_SUCCESS : 101;
}

}  // namespace

// Turns any exception into an internal-error status and resets type, so no half-finished match
// reaches the caller.
int MatchEntityName(std::string& name,
                    const _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse* answer,
                    int& type) {
    try {
        return matchEntityName(name, answer, type);
    } catch (...) {
        ReportCommandError(CRBL_ERROR_AD_INTERNAL_ERROR, "%s", kInternalError);
        type = kEntityNone;
        return CRBL_ERROR_AD_INTERNAL_ERROR;
    }
}

int MatchEntityName(std::string& name, int& type,
                    const _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse* answer) {
    return MatchEntityName(name, answer, type);
}
