#include "sbl/core/ParseNames.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "log/trace.h"
#include "common/crbl_errors.h"

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_PARSENAMES, CRBL_ERROR_NO_MEMORY);
constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_PARSENAMES, CRBL_ERROR_INVALID_NAME);

// Traces must never be handed a null text for a %s.
const char* str(const char* s) {
    return s ? s : "(null)";
}

// A malloc'ed concatenation of the given texts (null entries count as empty), or null when
// out of memory.
char* concat(std::initializer_list<const char*> parts) {
    size_t len = 0;
    for (const char* p : parts) len += p ? strlen(p) : 0;
    char* out = static_cast<char*>(malloc(len + 1));
    if (!out) return nullptr;
    char* w = out;
    for (const char* p : parts) {
        if (!p) continue;
        size_t n = strlen(p);
        memcpy(w, p, n);
        w += n;
    }
    *w = '\0';
    return out;
}

// Hands a newly made text out, or reports the allocation failure.
int handOut(char* text, char** out) {
    if (!text) return kNoMemory;
    *out = text;
    return 0;
}

}  // namespace

// Every trace line of the name parser carries its module.
#define PN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_PARSENAMES, __VA_ARGS__)

int ParseNames::getTokens(const char* text, char separator, char*** tokens, int* count,
                          int maxSplits) {
    if (!tokens || !count) return kInvalidName;
    *tokens = nullptr;
    *count = 0;
    if (!text) return kInvalidName;

    int capacity = 5;
    char** array = static_cast<char**>(malloc(capacity * sizeof(char*)));
    if (!array) return kNoMemory;
    int made = 0;
    auto freeAll = [&]() {
        for (int i = 0; i < made; ++i) free(array[i]);
        free(array);
    };

    const char* pos = text;
    while (*pos != '\0') {
        const char* end;
        if (maxSplits == -1 || maxSplits > made) {
            const char* sep = separator ? strchr(pos, separator) : nullptr;
            if (sep == pos) {
                // An empty piece: a storage name never holds "::" nor begins with ":".
                if (separator == ':') {
                    freeAll();
                    return kInvalidName;
                }
                ++pos;
                continue;
            }
            end = sep ? sep : pos + strlen(pos);
        } else {
            end = pos + strlen(pos);  // the rest, separators included
        }
        if (made == capacity) {
            char** bigger = static_cast<char**>(realloc(array, (capacity + 5) * sizeof(char*)));
            if (!bigger) {
                freeAll();
                return kNoMemory;
            }
            array = bigger;
            capacity += 5;
        }
        char* token = strndup(pos, end - pos);
        if (!token) {
            freeAll();
            return kNoMemory;
        }
        array[made++] = token;
        pos = (*end != '\0') ? end + 1 : end;
    }
    *tokens = array;
    *count = made;
    return 0;
}

int ParseNames::freeTokens(char** tokens, int count) {
    if (!tokens) return kNoMemory;
    int ret = 0;
    for (int i = 0; i < count; ++i) {
        if (tokens[i])
            free(tokens[i]);
        else
            ret = kNoMemory;
    }
    free(tokens);
    return ret;
}

int ParseNames::getNameComponents(const char* name, NameComponents* nc) {
    if (!nc) return kInvalidName;
    memset(nc, 0, sizeof(*nc));
    if (!name) return kInvalidName;

    // A name beginning with "/" has no storage-system part: at most path and snapshot.
    char** pieces = nullptr;
    int cnt = 0;
    int ret = getTokens(name, ':', &pieces, &cnt, name[0] == '/' ? 1 : 2);
    if (ret != 0) {
        PN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ParseNames::getNameComponents: getTokens failed on %s (ret %d)\n", name, ret);
        return ret;
    }
    // The pieces pass to the record; only the array is freed here.
    if (cnt == 3) {
        nc->filerName = pieces[0];
        nc->path = pieces[1];
        nc->snapName = pieces[2];
    } else if (cnt == 2) {
        if (pieces[1][0] != '/') {
            nc->path = pieces[0];
            nc->snapName = pieces[1];
        } else {
            nc->filerName = pieces[0];
            nc->path = pieces[1];
        }
    } else if (cnt == 1) {
        nc->path = pieces[0];
    }
    free(pieces);

    if (nc->path) {
        ret = getTokens(nc->path, '/', &nc->pathTokens, &nc->pathTokenCnt, -1);
        if (ret != 0) {
            freeNameComponents(nc);
            return ret;
        }
    }
    return 0;
}

int ParseNames::freeNameComponents(NameComponents* nc) {
    if (!nc) return kNoMemory;
    free(nc->filerName);
    free(nc->snapName);
    free(nc->path);
    int ret = 0;
    if (nc->pathTokens) ret = freeTokens(nc->pathTokens, nc->pathTokenCnt);
    nc->filerName = nullptr;
    nc->snapName = nullptr;
    nc->path = nullptr;
    nc->pathTokens = nullptr;
    nc->pathTokenCnt = 0;
    return ret;
}

int ParseNames::isValidPath(const NameComponents* nc) {
    if (!nc) {
        PN_TRACE(CRBL_FATALERROR_LEVEL, "ParseNames::isValidPath: nc NULL\n");
        return kInvalidName;
    }
    if (nc->pathTokenCnt <= 1) {
        PN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ParseNames::isValidPath: nc->pathTokenCnt is %d; nc->path is %s\n",
                 nc->pathTokenCnt, str(nc->path));
        return kInvalidName;
    }
    if (nc->pathTokenCnt >= 3 && nc->path[0] != '/') {
        PN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ParseNames::isValidPath: nc->path is %s; nc->path[0] is %c\n", nc->path,
                 nc->path[0]);
        return kInvalidName;
    }
    if (!nc->snapName) return 0;
    // A snapshot belongs to a volume: exactly /vol/VOLUME, without a trailing "/".
    size_t len = strlen(nc->path);
    if (nc->pathTokenCnt != 2 || (len > 0 && nc->path[len - 1] == '/')) {
        PN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ParseNames::isValidPath: nc->pathTokenCnt is %d; nc->path is %s\n",
                 nc->pathTokenCnt, nc->path);
        return kInvalidName;
    }
    return 0;
}

bool ParseNames::isValidShortSnapShotName(const char* name) {
    if (!name) {
        PN_TRACE(CRBL_VERBOSE_LEVEL, "ParseNames::isValidShortSnapShotName NULL argument\n");
        return false;
    }
    return strchr(name, '/') == nullptr;
}

int ParseNames::getNameTypeFromComponents(const NameComponents* nc) {
    if (!nc) {
        PN_TRACE(CRBL_ADMINERROR_LEVEL, "ParseNames::getNameTypeFromComponents: nc NULL\n");
        return 0;
    }
    int tokens = nc->pathTokenCnt;
    if (nc->filerName) {
        if (isValidPath(nc) != 0) return 0;
        if (nc->snapName) return isValidShortSnapShotName(nc->snapName) ? 9 : 0;
        if (tokens == 2) return 6;
        if (tokens == 3 || tokens == 4) return 2;
        return 1;  // 5 or more
    }
    if (nc->snapName) return isValidPath(nc) == 0 ? 10 : 0;
    if (tokens == 1) return 12;
    if (tokens < 2 || isValidPath(nc) != 0) return 0;
    if (tokens == 2) return nc->path[0] == '/' ? 7 : 14;
    if (tokens == 3) return 13;
    if (tokens == 4) return 4;
    return 3;
}

int ParseNames::getNameType(const char* name) {
    NameComponents nc;
    if (getNameComponents(name, &nc) != 0) return 0;
    int type = getNameTypeFromComponents(&nc);
    freeNameComponents(&nc);
    return type;
}

int ParseNames::getComponent(const char* name, char** out, unsigned int component) {
    if (!out) return kInvalidName;
    *out = nullptr;
    if (!name) return kInvalidName;
    NameComponents nc;
    int ret = getNameComponents(name, &nc);
    if (ret != 0) return ret;

    int type = getNameTypeFromComponents(&nc);
    if (type == 0) {
        PN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ParseNames::getComponent: getNameTypeFromComponents() failed for %s\n", name);
        freeNameComponents(&nc);
        return kInvalidName;
    }

    char** t = nc.pathTokens;
    int n = nc.pathTokenCnt;
    ret = kInvalidName;
    switch (component) {
        case 0:
            if (nc.filerName) ret = handOut(strdup(nc.filerName), out);
            break;
        case 1:
            if (nc.snapName)
                ret = handOut(strdup(nc.snapName), out);
            else if (type == 12)
                ret = handOut(strdup(t[0]), out);
            break;
        case 2:
            if (nc.path) ret = handOut(strdup(nc.path), out);
            break;
        case 3:
            if (n >= 1) ret = handOut(strdup(t[n - 1]), out);
            break;
        case 4:
            if (n >= 2) ret = handOut(strdup(t[1]), out);
            break;
        case 5:
            if (n >= 2) ret = handOut(concat({"/", t[0], "/", t[1]}), out);
            break;
        case 6:
            if ((type == 1 || type == 2 || type == 6 || type == 9) && n >= 2)
                ret = handOut(concat({nc.filerName, ":/", t[0], "/", t[1]}), out);
            break;
        case 7:
            if (n >= 3) ret = handOut(strdup(t[2]), out);
            break;
        case 8:
        case 9:
            if (n >= 3) ret = handOut(strdup(t[n - 1]), out);
            break;
        case 10:
            if (n >= 3) {
                std::string below = t[2];
                for (int i = 3; i < n; ++i) below.append("/").append(t[i]);
                ret = handOut(strdup(below.c_str()), out);
            }
            break;
        case 11:
            if (n >= 3) {
                std::string parent;
                for (int i = 0; i < n - 1; ++i) parent.append("/").append(t[i]);
                ret = handOut(strdup(parent.c_str()), out);
            }
            break;
        default:
            ret = 0;  // no such component: success without a text
            break;
    }
    freeNameComponents(&nc);
    return ret;
}

int ParseNames::makeFilerName(const char* name, char** out) {
    return getComponent(name, out, 0);
}

int ParseNames::makeSnapshotName(const char* name, char** out) {
    if (isValidShortSnapShotName(name)) {
        if (!out) return kInvalidName;
        *out = strdup(name);
        return *out ? 0 : kNoMemory;
    }
    PN_TRACE(CRBL_DEBUG_LEVEL, "Invalid snapshot names\n");
    return getComponent(name, out, 1);
}

int ParseNames::makePath(const char* name, char** out) {
    return getComponent(name, out, 2);
}

int ParseNames::makeLastComponent(const char* name, char** out) {
    return getComponent(name, out, 3);
}

int ParseNames::makeVolName(const char* name, char** out) {
    return getComponent(name, out, 4);
}

int ParseNames::makeFilerVolumePath(const char* name, char** out) {
    return getComponent(name, out, 5);
}

int ParseNames::makeFilerVolumeName(const char* name, char** out) {
    return getComponent(name, out, 6);
}

int ParseNames::makeQtreeName(const char* name, char** out) {
    return getComponent(name, out, 7);
}

int ParseNames::makeLunName(const char* name, char** out) {
    return getComponent(name, out, 8);
}

char* ParseNames::makeLongName(const char* filerName, const char* path) {
    if (!filerName || !path) return nullptr;
    return concat({filerName, ":", path});
}

char* ParseNames::makeLongSnapshotName(const char* volName, const char* snapName) {
    if (!volName || !snapName) return nullptr;
    return concat({volName, ":", snapName});
}

char* ParseNames::joinPath(const char* volName, const char* qtreeName, const char* snapName) {
    if (!volName || !snapName) return nullptr;
    if (qtreeName && *qtreeName) return concat({volName, "/", qtreeName, ":", snapName});
    return concat({volName, ":", snapName});
}

char* ParseNames::makeLongVolumeName(const char* filerName, const char* name) {
    if (!filerName || !name) return nullptr;
    int type = getNameType(name);
    if (type != 12 && type != 7) return nullptr;
    return concat({filerName, ":", type == 7 ? "" : "/vol/", name});
}

int ParseNames::parseFilerName(const std::string& name, std::string& filerName,
                               std::string& pathName) {
    PN_TRACE(CRBL_DEBUG_LEVEL, "ParseNames::parseFilerName:%s\n", name.c_str());
    // ":/" first, so that an IPv6 address (fe80::1:/vol/vol1) keeps its colons.
    size_t pos = name.find(":/");
    if (pos == std::string::npos) pos = name.find(":viaRPC");
    if (pos == std::string::npos) pos = name.find(':');
    if (pos == std::string::npos) return CRBL_ERROR_INVALID_NAME;
    filerName = name.substr(0, pos);
    pathName = name.substr(pos + 1);
    PN_TRACE(CRBL_DEBUG_LEVEL, "ParseNames::parseFilerName:return filername:%s, pathname:%s\n",
             filerName.c_str(), pathName.c_str());
    return 0;
}

int ParseNames::splitVolumePath(const std::string& path, std::string& volPath, std::string& rest) {
    size_t first = path.find('/');
    size_t second = first == std::string::npos ? first : path.find('/', first + 1);
    if (second == std::string::npos) return CRBL_ERROR_INVALID_NAME;
    size_t third = path.find('/', second + 1);
    if (third == std::string::npos) {
        volPath = path;
        rest.clear();
    } else {
        volPath = path.substr(0, third);
        rest = path.substr(third);
    }
    return 0;
}

int ParseNames::parseLunName(const std::string& path, std::string& volPath, std::string& lunPath) {
    std::string vol, rest;
    int ret = splitVolumePath(path, vol, rest);
    if (ret != 0) return ret;
    // Nothing below the volume is not a LUN path ("/vol/vol1/" included).
    if (rest.size() < 2 || rest[0] != '/') return CRBL_ERROR_INVALID_NAME;
    volPath = vol;
    lunPath = rest.substr(1);
    return 0;
}

int ParseNames::splitFilerPath(const std::string& name, std::string& filerName,
                               std::string& volPath, std::string& dirName, std::string& leafName) {
    size_t colon = name.find(':');
    if (colon == std::string::npos) return CRBL_ERROR_INVALID_NAME;
    filerName = name.substr(0, colon);
    std::string rest;
    int ret = splitVolumePath(name.substr(colon + 1), volPath, rest);
    if (ret != 0) return ret;
    size_t first = rest.find('/');
    size_t last = rest.rfind('/');
    if (first != last) {
        dirName = rest.substr(0, last);
        leafName = rest.substr(last);
    } else {
        dirName.clear();
        leafName = rest;
    }
    return 0;
}

int ParseNames::splitFilerRelativePath(const std::string& name, std::string& filerName,
                                       std::string& volPath, std::string& relPath) {
    std::string dir, leaf;
    int ret = splitFilerPath(name, filerName, volPath, dir, leaf);
    if (ret != 0) return ret;
    if (!dir.empty()) {
        if (dir[0] != '/') return CRBL_ERROR_INVALID_NAME;
        relPath = dir.substr(1) + leaf;
    } else {
        if (leaf.empty() || leaf[0] != '/') return CRBL_ERROR_INVALID_NAME;
        relPath = leaf.substr(1);
    }
    return 0;
}

int ParseNames::splitLunPath(const std::string& name, std::string& filerName, std::string& volName,
                             std::string& qtreeName, std::string& lunName) {
    std::string volPath, qtree, lun;
    int ret = splitFilerPath(name, filerName, volPath, qtree, lun);
    if (ret != 0) return ret;
    size_t vol = volPath.find("/vol/");
    if (vol == std::string::npos) return CRBL_ERROR_INVALID_NAME;
    if (!qtree.empty()) {
        if (qtree[0] != '/') return CRBL_ERROR_INVALID_NAME;
        qtree.erase(0, 1);
    }
    // "/" alone would leave an empty LUN name, which names no LUN.
    if (lun.size() < 2 || lun[0] != '/') return CRBL_ERROR_INVALID_NAME;
    volName = volPath.substr(vol + 5);
    qtreeName = qtree;
    lunName = lun.substr(1);
    return 0;
}

int ParseNames::splitFilerVolume(const std::string& name, std::string& filerName,
                                 std::string& rest) {
    size_t colon = name.find(':');
    if (colon == std::string::npos) return CRBL_ERROR_INVALID_NAME;
    filerName = name.substr(0, colon);
    // The five characters after the colon are the "/vol/" of a volume name.
    if (name.size() - (colon + 1) < 5) return CRBL_ERROR_INVALID_NAME;
    rest = name.substr(colon + 1 + 5);
    return 0;
}

int ParseNames::parseSnapshotName(const std::string& name, std::string& filerName,
                                  std::string& volPath, std::string& snapName) {
    size_t sys = name.find(":/");
    if (sys == std::string::npos) {
        filerName.clear();
        volPath.clear();
        snapName = name;
        return 0;
    }
    size_t snap = name.find(':', sys + 2);
    if (snap == std::string::npos) return CRBL_ERROR_INVALID_NAME;
    filerName = name.substr(0, sys);
    volPath = name.substr(sys + 1, snap - (sys + 1));
    snapName = name.substr(snap + 1);
    return 0;
}

int ParseNames::isShortSnapshotName(const std::string& name, bool& isShort) {
    isShort = false;
    std::string filer, vol, snap;
    int ret = parseSnapshotName(name, filer, vol, snap);
    if (ret == 0) {
        isShort = (snap == name);
        PN_TRACE(CRBL_DEBUG_LEVEL,
                 "ParseNames::isShortSnapshotName. shortSnapshotName %s shortName %d.",
                 snap.c_str(), isShort ? 1 : 0);
    } else {
        PN_TRACE(CRBL_DEBUG_LEVEL,
                 "ParseNames::isShortSnapshotName. parseSnapshotName() failed %d.", ret);
    }
    return ret;
}

std::string ParseNames::getQtreeNameOfPath(const char* name) {
    NameComponents nc;
    if (getNameComponents(name, &nc) != 0) return std::string();
    std::string qtree;
    int type = getNameTypeFromComponents(&nc);
    // With three tokens under a storage system the third one is the LUN itself, not a qtree;
    // a qtree that shares its LUN's name (SYSTEM:/vol/v/q/q) is still a qtree.
    if (type != 0 && nc.pathTokenCnt >= 3 && !(type == 2 && nc.pathTokenCnt == 3))
        qtree = nc.pathTokens[2];
    freeNameComponents(&nc);
    return qtree;
}

int ParseNames::getQtreeOrLunName(const std::string& path, std::string& name) {
    int ret = 0;
    name = getQtreeNameOfPath(path.c_str());
    if (name.empty()) {
        std::string volName;
        ret = splitVolumePath(path, volName, name);
        if (ret != 0) {
            PN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "ParseNames::getQtreeOrLunName: Failed to parse the Filer File: %s",
                     path.c_str());
            ret = CRBL_ERROR_INVALID_NAME;
        } else {
            PN_TRACE(CRBL_INFO_LEVEL,
                     "ParseNames::getQtreeOrLunName: filerVolName %s, qtreeName %s (/ needs to be "
                     "removed).",
                     volName.c_str(), name.c_str());
            if (!name.empty()) name.erase(0, 1);
        }
    }
    PN_TRACE(CRBL_INFO_LEVEL, "ParseNames::getQtreeOrLunName: Path name %s, qtree name %s, ret %d.",
             path.c_str(), name.c_str(), ret);
    return ret;
}

int ParseNames::getFilePathInSnapshot(const char* path, const char* snapName,
                                      std::string& filePath) {
    std::string volPath, rest;
    if (!path || !snapName || splitVolumePath(path, volPath, rest) != 0) {
        PN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ParseNames::getFilePathInSnapshot:Failed to parse Volume and file name in %s",
                 str(path));
        return CRBL_ERROR_INVALID_NAME;
    }
    filePath = volPath + "/.snapshot/" + snapName + rest;
    PN_TRACE(CRBL_ADMINERROR_LEVEL, "ParseNames::getFilePathInSnapshot: FilePath in snapshot :%s",
             filePath.c_str());
    return 0;
}

void ParseNames::replaceFilerName(const std::string& name, const std::string& newFilerName,
                                  std::string& newName) {
    std::string filer, path;
    if (parseFilerName(name, filer, path) != 0) path.clear();
    newName = newFilerName + ":" + path;
}

void ParseNames::replaceFilerNames(const std::set<std::string>& names,
                                   const std::string& newFilerName,
                                   std::set<std::string>& newNames) {
    for (const std::string& name : names) {
        std::string renamed;
        replaceFilerName(name, newFilerName, renamed);
        newNames.insert(renamed);
    }
}

std::string ParseNames::makeFilerPath(const std::string& filerName, const std::string& volPath,
                                      const std::string& name) {
    return filerName + ":" + volPath + "/" + name;
}

namespace {

bool isControlCharacter(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

}  // namespace

bool ParseNames::hasControlCharacter(const std::string& name) {
    for (char c : name)
        if (isControlCharacter(c)) return true;
    return false;
}

bool ParseNames::hasUnsendableCharacter(const std::string& text) {
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return true;
    }
    return false;
}

std::string ParseNames::printable(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (isControlCharacter(c)) c = '?';
    return out;
}
