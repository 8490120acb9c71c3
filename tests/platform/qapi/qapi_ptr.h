// Owning handles for the client library's elements and server handles, for the tests.
#pragma once

#include <memory>

#include "platform/qapi/qapi.h"

namespace qapitest {

struct ElemDeleter {
    void operator()(qa_elem_t* e) const { qa_elem_free(e); }
};
using Elem = std::unique_ptr<qa_elem_t, ElemDeleter>;
struct ServerCloser {
    void operator()(qa_server_t* s) const { qa_server_close(s); }
};
using Server = std::unique_ptr<qa_server_t, ServerCloser>;

}  // namespace qapitest
