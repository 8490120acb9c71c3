// Helpers shared by the translation units of FileSystem.
#ifndef SBL_HOST_FILESYSTEMINTERNAL_H
#define SBL_HOST_FILESYSTEMINTERNAL_H

#include <list>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"

#define FSYS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESYSTEM, __VA_ARGS__)

namespace fsys {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILESYSTEM, CRBL_ERROR_NO_MEMORY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILESYSTEM, CRBL_ERROR_NOT_FOUND);
constexpr int kSeveralVolMgrs =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILESYSTEM, CRBL_ERROR_FOUND_TOO_MANY);
constexpr int kLayeredBase = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILESYSTEM, 0);
constexpr int kNotExisting =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILESYSTEM, CRBL_ERROR_FILESPEC_DOES_NOT_EXIST);
constexpr int kUnsupportedDevice = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILESYSTEM, 1);

// The host's one OS assistant, or null (asserted: there is exactly one).
inline OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    return osAssistants.size() == 1 ? osAssistants.front() : nullptr;
}

// Whether the command works on shared ("-devicetype shared") storage.
inline bool sharedOperation(const Operation* operation) {
    return operation != nullptr && operation->getDeviceType() == 1;
}

inline std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline std::string str(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace fsys

#endif  // SBL_HOST_FILESYSTEMINTERNAL_H
