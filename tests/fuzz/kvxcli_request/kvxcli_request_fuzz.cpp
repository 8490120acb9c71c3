// Fuzz target: requests to the daemon's SOAP services (KVXCLI and the web services) as the
// generated stubs read them. Anything that reaches the daemon's port can send these bytes.
//
// Each input is what arrives on the connection: HTTP headers (or none) and the envelope. It
// goes through the same steps as a served request up to the dispatcher (headers, envelope,
// SOAP header, body), then every body element is read by the generated deserialisers, found
// by its tag as the dispatcher finds an operation's request, and what they built is written
// out again by the generated serialisers. No operation runs: the daemon's handlers are not
// linked, only the generated stubs and the runtime.
#include <string.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "soap/soapH.h"

namespace {

struct Input {
    const char* data;
    size_t left;
};

size_t readInput(struct soap* soap, char* buf, size_t len) {
    auto* in = static_cast<Input*>(soap->user);
    size_t n = std::min(len, in->left);
    memcpy(buf, in->data, n);
    in->data += n;
    in->left -= n;
    return n;
}

int discardOutput(struct soap*, const char*, size_t) {
    return SOAP_OK;
}

// As the daemon bounds a request (its default "daemon-request-max-size").
constexpr size_t kMaxRequestBytes = 4u << 20;
// More body elements than any request has: keeps one input's work bounded.
constexpr int kMaxBodyElements = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{reinterpret_cast<const char*>(data), size};
    struct soap* soap = soap_new();
    soap->user = &in;
    soap->frecv = readInput;
    soap->fsend = discardOutput;
    soap->recv_maxlength = kMaxRequestBytes;

    std::vector<std::pair<void*, int>> parts;
    if (!soap_begin_recv(soap) && !soap_envelope_begin_in(soap) && !soap_recv_header(soap) &&
        !soap_body_begin_in(soap)) {
        for (int i = 0; i < kMaxBodyElements && soap_peek_element(soap) == SOAP_OK; ++i) {
            int type = 0;
            void* part = soap_getelement(soap, nullptr, &type);
            if (part == nullptr) break;
            parts.emplace_back(part, type);
        }
        if (!soap_body_end_in(soap) && !soap_envelope_end_in(soap)) (void)soap_end_recv(soap);
    }

    // Write back what was read, as an answer would be written.
    if (!parts.empty() && soap_begin_send(soap) == SOAP_OK) {
        for (const auto& [part, type] : parts) soap_markelement(soap, part, type);
        for (const auto& [part, type] : parts)
            if (soap_putelement(soap, part, "part", -2, type) != SOAP_OK) break;
        (void)soap_end_send(soap);
    }

    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}
