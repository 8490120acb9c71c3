// Wire format of the storage-API client: the request body it sends and the reply body it
// reads. Kept apart from the transport so both can be checked without a server.
#ifndef KV_PLATFORM_QAPI_WIRE_H
#define KV_PLATFORM_QAPI_WIRE_H

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/qapi/qapi.h"

namespace qapi {

// The body of one call: <qapi version="M.m" [enclave="NAME"]>CALL</qapi>. Fails (with a reason
// in why) when the tree holds a name or text that XML cannot carry.
bool buildRequestBody(qa_elem_t* call, int major, int minor, const std::string& enclave,
                      std::string& body, std::string& why);
// The same, with where the call's own text (qa_elem_sprintf's) lies in the body.
bool buildRequestBody(qa_elem_t* call, int major, int minor, const std::string& enclave,
                      std::string& body, std::string& why, std::size_t& callAt,
                      std::size_t& callLength);

// The response of a reply body. Never NULL: a body that is not a result document, or one with
// more markup than any real reply (attributes per element, nodes per reply), gives a failed
// response with QA_ERRNO_MALFORMED_REPLY; one still being read at the deadline a failed
// response with QA_ERRNO_TIMED_OUT.
qa_elem_t* parseReplyBody(
    const char* data, std::size_t len,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// A failed response made by the client itself. Never NULL.
qa_elem_t* makeFailure(long err, const std::string& reason);

// True when the text is UTF-8 made only of characters XML 1.0 allows.
bool isXmlText(const std::string& text);

}  // namespace qapi

#endif
