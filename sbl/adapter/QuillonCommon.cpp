// The decisions both adapter dialects make alike (see QuillonCommon.h).
#include "sbl/adapter/QuillonCommon.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/crbl_errors.h"

namespace quilloncommon {

// The header declares these extern, which gives the const pointers external linkage; without that
// each would be private to this file. Every refusal below answers one of them or a string literal,
// so a caller may hold on to the text and must not free it.
const char* const kNoVolume = "no volume name given";
const char* const kNoSnapshot = "no snapshot name given";
const char* const kNoPath = "no path given";

const char* permissionWord(int32_t permission) {
    switch (permission) {
        case CRBL_NFS_RO:
            return "read-only";
        case CRBL_NFS_RW:
            return "read-write";
        case CRBL_NFS_ROOT:
            return "root";
        default:
            // Null rather than a default word: checkPermissionRefusal turns it into "unknown
            // permission kind", so an unknown code is not sent as some other permission.
            return nullptr;
    }
}

const char* spaceReserveWord(int32_t type) {
    switch (type) {
        case 0:
            return "volume";
        case 1:
            return "file";
        case 2:
            return "none";
        default:
            // Reaches volumeCloneRefusal as its reserveWord, where null is refused.
            return nullptr;
    }
}

bool isPermissionText(const std::string& perm) {
    // The length is bounded first, so the last line only has to tell five characters from fewer.
    if (perm.empty() || perm.size() > 5) return false;
    for (char c : perm)
        if (c < '0' || c > '7') return false;
    // Five characters pass only with a leading 0: "755" and "0755" pass by length, "00755" by its
    // first digit, "10755" is refused, and "789" has already failed on its 8.
    return perm.size() < 5 || perm[0] == '0';
}

bool isTimeoutClass(const std::string& timeout) {
    // The comparison is exact, so "Urgent" or a word with a trailing blank is refused.
    return timeout == "urgent" || timeout == "medium" || timeout == "relaxed";
}

bool allNamed(const std::list<std::string>& hosts) {
    for (const std::string& host : hosts)
        if (host.empty()) return false;
    // An empty list passes, so an export rule may name no hosts of a kind.
    return true;
}

const char* volumeNamesRefusal(const std::list<std::string>& volumes) {
    for (const std::string& v : volumes)
        if (v.empty()) return "an empty volume name in the list";
    // A list without entries has no empty name and gets null as well.
    return nullptr;
}

const char* fileReadRefusal(const std::string& path, int32_t length, int32_t offset) {
    // The conditions are tried in order and only the first failure is named. Length 0 is refused,
    // while offset 0, the start of the file, passes.
    return path.empty() ? kNoPath
           : length < 1 ? "length below 1"
           : offset < 0 ? "negative offset"
                        : nullptr;
}

const char* createDirectoryRefusal(const std::string& path, const std::string& permissions) {
    // An empty permission text needs no case of its own, because isPermissionText refuses it.
    return path.empty()                     ? kNoPath
           : !isPermissionText(permissions) ? "permission is not an octal mode"
                                            : nullptr;
}

const char* snapshotRenameRefusal(const std::string& currentName, const std::string& newName,
                                  const std::string& volume) {
    return currentName.empty() ? kNoSnapshot
           : newName.empty()   ? "no new snapshot name given"
           : volume.empty()    ? kNoVolume
                               : nullptr;
}

const char* partialRestoreRefusal(const std::string& path, const std::string& snapshot,
                                  uint64_t byteCount, uint64_t startByte) {
    // Each number is compared as unsigned before any conversion: 9223372036854775807 still passes,
    // one more is refused.
    return path.empty()       ? kNoPath
           : snapshot.empty() ? kNoSnapshot
           : byteCount > static_cast<uint64_t>(INT64_MAX) ||
                   startByte > static_cast<uint64_t>(INT64_MAX)
               ? "byte range beyond what the storage system takes"
               : nullptr;
}

const char* checkPermissionRefusal(const std::string& ip, const std::string& pathName,
                                   const char* permissionWord) {
    // The parameter hides the function of the same name here, so the test is on the word the
    // caller has already looked up.
    return ip.empty()                  ? "no host given"
           : pathName.empty()          ? kNoPath
           : permissionWord == nullptr ? "unknown permission kind"
                                       : nullptr;
}

const char* exportRulesRefusal(const std::string& pathName,
                               const std::list<std::string>& readWriteHosts,
                               const std::list<std::string>& rootHosts) {
    return pathName.empty()                                    ? kNoPath
           : !allNamed(readWriteHosts) || !allNamed(rootHosts) ? "empty host name"
                                                               : nullptr;
}

const char* volumeCloneRefusal(const std::string& parentVolume, const std::string& parentSnapshot,
                               const std::string& cloneVolume, const char* reserveWord) {
    return parentVolume.empty()     ? "no parent volume name given"
           : parentSnapshot.empty() ? "no parent snapshot name given"
           : cloneVolume.empty()    ? "no clone volume name given"
           : reserveWord == nullptr ? "unknown space-reserve type"
                                    : nullptr;
}

const char* consistencyGroupRefusal(const std::string& snapshot, const std::string& timeout,
                                    const std::list<std::string>& volumes) {
    // The timeout is judged before the volumes, whose own check supplies the last answer, null
    // included.
    return snapshot.empty()           ? kNoSnapshot
           : !isTimeoutClass(timeout) ? "unknown timeout class"
                                      : volumeNamesRefusal(volumes);
}

namespace {

// Reads "%d.%d.%d" from offset bytes after the start of the word "Release".
bool readVersionAt(const std::string& text, size_t release, size_t offset, int32_t& major,
                   int32_t& minor, int32_t& patch) {
    // Keeps the start of the read inside the text. An offset exactly at the end is allowed:
    // c_str() has its NUL there, and sscanf then finds no number.
    if (release + offset > text.size()) return false;
    // Local numbers keep the caller's three untouched when the text does not match.
    int a = 0, b = 0, c = 0;
    int n = sscanf(text.c_str() + release + offset, "%d.%d.%d", &a, &b, &c);
    // Also catches the negative EOF that sscanf answers at the end of the text. "9.3RC1" gives n =
    // 2 and reads as 9.3.0; "8.1.2P3" gives 3 and reads as 8.1.2.
    if (n < 2) return false;
    major = a;
    minor = b;
    patch = n == 3 ? c : 0;
    return true;
}

}  // namespace

ReleaseForm releaseNumbers(const std::string& text, int32_t& major, int32_t& minor, int32_t& patch,
                           size_t& offset) {
    // Only the first "Release" is tried, and the case must match.
    size_t release = text.find("Release");
    if (release == std::string::npos) return ReleaseForm::none;
    // Seven letters and one separator: in "Release 8.1.2" the 8 stands 8 characters after the R.
    offset = 8;
    if (readVersionAt(text, release, offset, major, minor, patch)) return ReleaseForm::regular;
    // Releases whose version number follows a longer product word.
    for (size_t longer : {size_t(22), size_t(21)}) {
        // Written before the try, so offset holds 21 when both fail, although the three numbers
        // are unchanged. Callers should use it only with a match.
        offset = longer;
        if (readVersionAt(text, release, offset, major, minor, patch)) return ReleaseForm::longer;
    }
    return ReleaseForm::none;
}

namespace {

// Bytes a text takes in a LUN record, with its NUL (0 for an absent text).
size_t textSize(const char* text) {
    // An empty text still takes one byte, which keeps it distinct from an absent one.
    return text != nullptr ? strlen(text) + 1 : 0;
}

// Copies text to the record's text area at cursor; the record's pointer to it, or null.
char* placeText(const char* text, char*& cursor) {
    if (text == nullptr) return nullptr;
    size_t n = strlen(text) + 1;
    memcpy(cursor, text, n);
    char* placed = cursor;
    // Moves past the NUL, so the next text starts right behind this one.
    cursor += n;
    return placed;
}

}  // namespace

QuillonLunInfo* newLunInfo(const char* path, const char* serialNumber, const char* backingSnapshot,
                           const char* shareState, uint64_t size, bool readOnly, bool online,
                           bool mapped) {
    // The texts need no alignment and can follow the struct directly. With path "/vol/a", no
    // serial number and snapshot "s1", the extra room is 7 + 0 + 3 = 10 bytes.
    void* block = malloc(sizeof(QuillonLunInfo) + textSize(path) + textSize(serialNumber) +
                         textSize(backingSnapshot));
    if (block == nullptr) return nullptr;
    QuillonLunInfo* lun = static_cast<QuillonLunInfo*>(block);
    char* cursor = static_cast<char*>(block) + sizeof(QuillonLunInfo);
    // These calls share the cursor and must place exactly the texts measured for malloc; one more
    // text here without its textSize there would write past the block. The pointers lead into the
    // block and must not be freed singly.
    lun->path = placeText(path, cursor);
    lun->serialNumber = placeText(serialNumber, cursor);
    lun->backingSnapshot = placeText(backingSnapshot, cursor);
    // snprintf cuts to 16 characters and writes the NUL in any case.
    snprintf(lun->shareState, sizeof lun->shareState, "%s",
             shareState != nullptr ? shareState : "");
    // malloc leaves the memory unset, so a field added to the record needs its own assignment
    // here.
    lun->size = size;
    lun->readOnly = readOnly;
    lun->online = online;
    lun->mapped = mapped;
    return lun;
}

}  // namespace quilloncommon
