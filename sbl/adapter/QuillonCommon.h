// What both adapter dialects decide alike before or after they talk to a storage system: the
// checks of an operation's arguments (each answers what is wrong, as the text the refusal
// names, or null when the arguments may be sent), the words the storage API takes for our
// codes, the storage OS release numbers read from its version text, and the one-block LUN
// record. The dialects differ only in how a request is built and sent, so whatever does not
// touch a request lives here once.
#ifndef SBL_ADAPTER_QUILLONCOMMON_H
#define SBL_ADAPTER_QUILLONCOMMON_H

#include <stdint.h>

#include <list>
#include <string>

#include "sbl/adapter/QuillonRecords.h"

namespace quilloncommon {

extern const char* const kNoVolume;    // "no volume name given"
extern const char* const kNoSnapshot;  // "no snapshot name given"
extern const char* const kNoPath;      // "no path given"

// CRBL_NFS_RO, CRBL_NFS_RW, CRBL_NFS_ROOT as the export calls name them; null for another.
const char* permissionWord(int32_t permission);
// Space-reserve types 0, 1, 2 as "volume", "file", "none"; null for another.
const char* spaceReserveWord(int32_t type);
// A new directory's permission text: one to four octal digits after an optional leading 0.
bool isPermissionText(const std::string& perm);
// The time-out classes of a consistency group: "urgent", "medium", "relaxed".
bool isTimeoutClass(const std::string& timeout);
// Every host of an export rule must have a name: an empty entry would grant or deny nobody
// knows whom.
bool allNamed(const std::list<std::string>& hosts);

// ---- what is wrong with an operation's arguments, or null ----
const char* volumeNamesRefusal(const std::list<std::string>& volumes);
const char* fileReadRefusal(const std::string& path, int32_t length, int32_t offset);
const char* createDirectoryRefusal(const std::string& path, const std::string& permissions);
const char* snapshotRenameRefusal(const std::string& currentName, const std::string& newName,
                                  const std::string& volume);
// The wire carries signed 64-bit numbers: a larger one would arrive as a negative range.
const char* partialRestoreRefusal(const std::string& path, const std::string& snapshot,
                                  uint64_t byteCount, uint64_t startByte);
// permissionWord: what permissionWord answered for the kind asked.
const char* checkPermissionRefusal(const std::string& ip, const std::string& pathName,
                                   const char* permissionWord);
const char* exportRulesRefusal(const std::string& pathName,
                               const std::list<std::string>& readWriteHosts,
                               const std::list<std::string>& rootHosts);
// reserveWord: what spaceReserveWord answered for the type asked.
const char* volumeCloneRefusal(const std::string& parentVolume, const std::string& parentSnapshot,
                               const std::string& cloneVolume, const char* reserveWord);
const char* consistencyGroupRefusal(const std::string& snapshot, const std::string& timeout,
                                    const std::list<std::string>& volumes);

// ---- the storage OS release in a version text ----
// Where the numbers were found in the text.
enum class ReleaseForm {
    none,     // no numbers after "Release"
    regular,  // "Release 8.1.2"
    longer,   // after a longer product word, 21 or 22 characters on (offset says which)
};
// Reads "%d.%d.%d" after the word "Release"; a match needs two numbers at least (a missing
// patch number reads 0). The numbers are written only on a match.
ReleaseForm releaseNumbers(const std::string& text, int32_t& major, int32_t& minor, int32_t& patch,
                           size_t& offset);

// ---- the LUN record ----
// One record in one malloc'd block: the fixed fields, then the texts that are present (a null
// text stays null), each with its NUL; a longer share state is cut to what the record holds.
// Null when the block cannot be had.
QuillonLunInfo* newLunInfo(const char* path, const char* serialNumber, const char* backingSnapshot,
                           const char* shareState, uint64_t size, bool readOnly, bool online,
                           bool mapped);

}  // namespace quilloncommon

#endif  // SBL_ADAPTER_QUILLONCOMMON_H
