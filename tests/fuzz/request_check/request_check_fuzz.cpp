// Fuzz target: the check a daemon request's body passes before the SOAP runtime reads it
// (sbl/daemon/request_xml_check.h). The body comes in pieces of any size, and its verdict must
// not depend on them: the input is checked whole and in pieces of a size its first byte picks,
// and the two must agree. A verdict of well-formed or not must also be libxml2's own on the
// whole text read at once, as UTF-8 whatever the text declares (as the daemon reads it): the check
// may add its bounds, never a verdict of its own on the form.
#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/daemon/request_xml_check.h"

namespace {

struct Outcome {
    RequestXmlCheck::Verdict verdict;
    int version;
};

Outcome check(const char* data, size_t size, size_t piece) {
    RequestXmlCheck c(kMaxRequestAttributesPerElement, kMaxRequestNameBytes);
    for (size_t at = 0; at < size; at += piece) c.feed(data + at, std::min(piece, size - at));
    c.finish();
    return {c.verdict(), c.envelopeVersion()};
}

struct ParserFree {
    void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// libxml2 on the whole text given at once and ended, read as UTF-8: well-formed, namespaces
// included. (Its reader of a text in memory takes a NUL after the root for the text's end; read
// as it comes, as the daemon reads a request, a NUL is a fault wherever it stands.)
bool wellFormed(const char* data, size_t size) {
    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(
        xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    if (!ctxt) abort();
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                      XML_PARSE_IGNORE_ENC);
    const int rc = xmlParseChunk(ctxt.get(), data, (int)size, 1);
    const bool ok = rc == 0 && ctxt->wellFormed && ctxt->nsWellFormed;
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    return ok;
}

void quiet(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const size_t piece = data[0] ? data[0] : 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const Outcome whole = check(text, length, std::max(length, size_t(1)));
    const Outcome pieces = check(text, length, piece);
    if (whole.verdict != pieces.verdict || whole.version != pieces.version) {
        fprintf(stderr, "verdict %d (version %d) whole, %d (version %d) in pieces of %zu\n",
                whole.verdict, whole.version, pieces.verdict, pieces.version, piece);
        abort();
    }
    if (whole.verdict == RequestXmlCheck::Fine || whole.verdict == RequestXmlCheck::NotWellFormed) {
        const bool libxml2 = wellFormed(text, length);
        if (libxml2 != (whole.verdict == RequestXmlCheck::Fine)) {
            fprintf(stderr, "the check says %s, libxml2 says %s\n",
                    whole.verdict == RequestXmlCheck::Fine ? "well-formed" : "not well-formed",
                    libxml2 ? "well-formed" : "not well-formed");
            abort();
        }
    }
    return 0;
}
