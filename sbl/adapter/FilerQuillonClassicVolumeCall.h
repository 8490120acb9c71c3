// What the classic volume, directory, snapshot and file operations share: the request and
// answer of one call held until the operation returns, request building, result reading and
// the answer for an argument that is never sent.
#ifndef SBL_ADAPTER_FILERQUILLONCLASSICVOLUMECALL_H
#define SBL_ADAPTER_FILERQUILLONCLASSICVOLUMECALL_H

#include <initializer_list>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/qapi/qapi.h"
#include "sbl/adapter/QuillonRecords.h"

namespace fqcvolume {

// An argument the storage system must not be asked with (empty name, unknown word).
constexpr int kBadArgument =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_INVALID_ARGUMENTS);
// A passed answer without the element the operation is for.
constexpr int kMissingResult =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_NO_MEMORY);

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

// A result text; empty when the element is absent.
inline std::string text(qa_elem_t* elem, const char* name) {
    const char* t = qa_child_get_string(elem, name);
    return t != nullptr ? std::string(t) : std::string();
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

// The level-2 trace of a refused argument.
inline void traceRefused(const char* operation, const char* why) {
    CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_FILERQUILLONCLASSIC,
              "FilerQuillonClassic::%s: refused, %s\n", operation, why);
}

}  // namespace fqcvolume

#endif  // SBL_ADAPTER_FILERQUILLONCLASSICVOLUMECALL_H
