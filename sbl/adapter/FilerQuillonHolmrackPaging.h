// What the cluster-mode volume, directory, snapshot, replication, NFS, CIFS, export-policy,
// igroup, portset, interface and LUN operations share: the reason text their reports name, the status codes they answer
// themselves, and the loop of a paged listing (a get-iter call asked again with the tag of the
// last page until the holmrack has no more).
#ifndef SBL_ADAPTER_FILERQUILLONHOLMRACKPAGING_H
#define SBL_ADAPTER_FILERQUILLONHOLMRACKPAGING_H

#include <stdint.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/qapi-cluster/QapiInterface.h"

#ifndef FQH_TRACE
#define FQH_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONHOLMRACK, __VA_ARGS__)
#endif

namespace holmrackops {

constexpr int kNotSupported = CRBL_ERROR_NOT_SUPPORTED;
constexpr int kInternal = CRBL_ERROR_QUILLON_INTERNAL;
constexpr int kBadArgument =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_INVALID_ARGUMENTS);
// The holmrack answered without a value the operation cannot do without.
constexpr int kNoValue = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, 2);

// The reason a report names: the storage system's, or "Testpoint error" when it gave none.
inline const char* reasonOf(const apiResult& result) {
    return result.reason.empty() ? "Testpoint error" : result.reason.c_str();
}

// What one page of a listing tells the loop.
struct Page {
    std::string nextTag;  // the tag the holmrack handed back (empty: no more pages)
    int32_t records = 0;  // the page's record count
    bool done = false;    // the operation has what it wanted: read no further page
};

// Runs page(tag, page) for the first page (empty tag) and again with each next tag, until a
// page fails (its status is answered), says it is done, brings no next tag or no records. A
// holmrack that hands back the tag it was sent would have the same page asked for ever: that
// ends the listing with kInternal.
template <class PageFn>
int pageThrough(const char* operation, PageFn page) {
    std::string tag;
    for (;;) {
        Page p;
        int status = page(tag, p);
        if (status != 0 || p.done || p.nextTag.empty() || p.records < 1) return status;
        if (p.nextTag == tag) {
            FQH_TRACE(CRBL_ADMINERROR_LEVEL,
                      "FilerQuillonHolmrack::%s: the storage system answered the tag it was sent "
                      "(%s)\n",
                      operation, tag.c_str());
            return kInternal;
        }
        tag = p.nextTag;
    }
}

// One page of a get-iter listing: call() asks for it with the page's tag (a failure is answered
// as it came, the call having told of it); then the record count and the entries are read, each
// one handed to each(entry, page) (never more than were announced, nor than were sent) until it
// fails or says the page is done, and the next tag is kept. An answer without a list of entries
// ends the listing with kInternal, traced with the listing's own words when it has them
// (noListTrace, written as it stands) or with a line naming the operation.
template <class Entry, class Response, class CallFn, class EachFn>
int readPage(const char* operation, Response& response, Page& page, CallFn call, EachFn each,
             const char* noListTrace = nullptr) {
    int status = call();
    if (status != 0) return status;
    response.get_num_records(page.records);
    int count = 0;
    const Entry* entries = nullptr;
    if (!response.get_attributes_list(count, entries)) {
        if (noListTrace != nullptr)
            FQH_TRACE(CRBL_INFO_LEVEL, "%s", noListTrace);
        else
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::%s: the answer holds no attributes list\n", operation);
        return kInternal;
    }
    const int walk = page.records < count ? page.records : count;
    if (walk != page.records)
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::%s: %d records announced, %d sent\n",
                  operation, page.records, count);
    for (int i = 0; i < walk && !page.done; ++i) {
        status = each(entries[i], page);
        if (status != 0) return status;
    }
    response.get_next_tag(page.nextTag);
    return 0;
}

}  // namespace holmrackops

#endif  // SBL_ADAPTER_FILERQUILLONHOLMRACKPAGING_H
