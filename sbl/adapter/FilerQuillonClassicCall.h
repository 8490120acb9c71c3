// What the classic operation families share: the request and answer of one call held until the
// operation returns, request building, result reading and the trace of an argument that is
// never sent. The send-and-report steps themselves are FilerQuillonClassic's invokeReported and
// callReported.
#ifndef SBL_ADAPTER_FILERQUILLONCLASSICCALL_H
#define SBL_ADAPTER_FILERQUILLONCLASSICCALL_H

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/qapi/qapi.h"
#include "sbl/adapter/QuillonRecords.h"

namespace classiccall {

// An argument the storage system must not be asked with (empty name, unknown word). Nothing
// reaches the storage system then.
constexpr int kBadArgument =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_INVALID_ARGUMENTS);
// Out of memory; the volume and system-information operations also answer it for a passed
// answer without the element they are for.
constexpr int kNoMemory =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_NO_MEMORY);
// A passed answer that lacks what the call is for (the LUN operations, the system identity).
constexpr int kMissingResult =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_QUILLON_API_ERROR);

// The request and the answer of one call; both are freed when the operation leaves, on every
// path.
class Exchange {
  public:
    explicit Exchange(qa_elem_t* request) : request(request) {}
    ~Exchange() {
        qa_elem_free(response);
        qa_elem_free(request);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    qa_elem_t* request;
    qa_elem_t* response = nullptr;
};

// A request with text children, added in the order given.
inline qa_elem_t* newRequest(const char* api,
                             std::initializer_list<std::pair<const char*, std::string>> children) {
    qa_elem_t* request = qa_elem_new(api);
    for (const auto& [name, value] : children) qa_child_add_string(request, name, value.c_str());
    return request;
}

inline bool empty(const char* text) {
    return text == nullptr || *text == '\0';
}

inline const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// A result text; empty when the element is absent.
inline std::string text(qa_elem_t* elem, const char* name) {
    const char* t = qa_child_get_string(elem, name);
    return t != nullptr ? std::string(t) : std::string();
}

// An unsigned decimal text of an answer (digits only, no sign, within 64 bits).
inline bool readUnsigned(const char* text, uint64_t& value) {
    if (empty(text)) return false;
    uint64_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    value = n;
    return true;
}

// One directory entry from a "file-info" element: texts empty, numbers 0 when absent.
inline QuillonFileInfo readFileInfo(qa_elem_t* info) {
    QuillonFileInfo f;
    f.name = text(info, "name");
    f.fileType = text(info, "file-type");
    f.creationTime = qa_child_get_int(info, "creation-timestamp", 0);
    f.modifiedTime = qa_child_get_int(info, "modified-timestamp", 0);
    f.ownerId = qa_child_get_int(info, "owner-id", 0);
    f.groupId = qa_child_get_int(info, "group-id", 0);
    f.permissions = qa_child_get_int(info, "perm", 0);
    return f;
}

// The level-2 trace of a refused argument, the reason joined by joint.
inline void traceRefusedJoined(const char* operation, const char* joint, const char* why) {
    CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_FILERQUILLONCLASSIC,
              "FilerQuillonClassic::%s: refused%s%s\n", operation, joint, why);
}

// The replication, igroup, failover, NFS and CIFS operations trace "refused: <why>".
inline void traceRefused(const char* operation, const char* why) {
    traceRefusedJoined(operation, ": ", why);
}

// The volume, directory, snapshot and file operations trace "refused, <why>".
inline void traceRefusedVolume(const char* operation, const char* why) {
    traceRefusedJoined(operation, ", ", why);
}

}  // namespace classiccall

#endif  // SBL_ADAPTER_FILERQUILLONCLASSICCALL_H
