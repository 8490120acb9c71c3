// Fuzz target: replies of the storage-API client. A reply comes from the network: a storage
// system of another release, a proxy, or a hostile peer may send anything.
//
// The first byte picks the parser: even, the reply body (what a call answers); odd, the XML
// text of a request (qa_qapi_get_elem_from_raw_xmlinput). Every element of the resulting tree
// is read through the public readers, and the tree is written out as text and as a request
// body, which must read back to the same text: a tree the library made from outside bytes is
// one it can also carry.
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/qapi/qapi.h"
#include "platform/qapi/wire.h"

namespace {

void readTree(qa_elem_t* root) {
    // Explicit stack: the tree's depth is the input's.
    std::vector<qa_elem_t*> pending{root};
    while (!pending.empty()) {
        qa_elem_t* e = pending.back();
        pending.pop_back();
        (void)qa_child_get_string(e, "name");
        (void)qa_child_get_int(e, "size", -1);
        (void)qa_child_get_int64(e, "size", -1);
        (void)qa_child_get_bool(e, "online", -1);
        (void)qa_elem_child(e, "records");
        qa_elem_iter_t it = qa_child_iterator(e);
        while (qa_elem_t* c = qa_iterator_next(&it)) pending.push_back(c);
    }
}

void roundTrip(qa_elem_t* tree) {
    char* text = qa_elem_sprintf(tree);
    if (text == nullptr) abort();
    qa_elem_t* again = qa_qapi_get_elem_from_raw_xmlinput(text);
    if (again == nullptr) {
        fprintf(stderr, "the library's own text does not read back: %s\n", text);
        abort();
    }
    char* text2 = qa_elem_sprintf(again);
    if (text2 == nullptr || strcmp(text, text2) != 0) {
        fprintf(stderr, "text changed on reading back:\n%s\n%s\n", text, text2 ? text2 : "(null)");
        abort();
    }
    qa_free(text2);
    qa_elem_free(again);
    qa_free(text);

    std::string body, why;
    if (qapi::buildRequestBody(tree, 1, 15, "", body, why)) {
        qa_elem_t* call = qa_qapi_get_elem_from_raw_xmlinput(body.c_str());
        if (call == nullptr) {
            fprintf(stderr, "a request body the library built does not read back: %s\n",
                    body.c_str());
            abort();
        }
        qa_elem_free(call);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool request = data[0] % 2 != 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    qa_elem_t* tree = nullptr;
    if (request) {
        std::string copy(text, strnlen(text, length));
        tree = qa_qapi_get_elem_from_raw_xmlinput(copy.c_str());
        if (tree == nullptr) return 0;
    } else {
        tree = qapi::parseReplyBody(text, length);
        if (tree == nullptr) abort();  // never NULL: a bad reply is a failed response
        (void)qa_results_status(tree);
        (void)qa_results_errno(tree);
        (void)qa_results_reason(tree);
    }
    readTree(tree);
    roundTrip(tree);
    qa_elem_free(tree);
    return 0;
}
