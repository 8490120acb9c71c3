// Cluster mode: the LUN list, the life-cycle calls (create, clone from a snapshot, move, resize,
// destroy), taking LUNs online and offline, and the operations cluster mode answers without a
// call (clone splits, restore status). Each call is one typed request of the lun family (the
// clone of the clone family) sent through call_qapi; the list pages through the LUNs of one
// volume with the next tag the holmrack hands back.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/qapi-cluster/QapiServerConnection.h"
#include "qapi_cluster/QapiIf_clone.h"
#include "qapi_cluster/QapiIf_lun.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"
#include "sbl/adapter/QuillonCommon.h"
#include "sbl/core/ErrorReport.h"

// Files each trace line under this adapter's layer and component, so a call gives just the level,
// a printf format and its values.
#define FQH_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONHOLMRACK, __VA_ARGS__)

using namespace QapiNS_filer;

namespace {

// The bare common code, without the layer and component that kBadArgument carries. The clone split
// calls return it as it is, so a caller can compare it directly with CRBL_ERROR_NOT_SUPPORTED.
constexpr int kNotSupported = CRBL_ERROR_NOT_SUPPORTED;
// Returned for a request turned down before anything is sent. The layer and component in the code
// set it apart from a status that call_qapi brings back.
constexpr int kBadArgument =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_INVALID_ARGUMENTS);

// The reason of a failed call as the LUN reports give it.
const char* lunReason(const apiResult& result) {
    // The fixed text keeps the end of a report from being blank when the failed call left no
    // reason. The pointer may lead into result.reason, so result has to outlive its use and stay
    // unchanged until then; the callers here use it within the same statement.
    return result.reason.empty() ? "Testpoint error" : result.reason.c_str();
}

// An empty text of the answer stands for a text the holmrack did not give.
const char* presentOrNull(const std::string& text) {
    // The pointer belongs to the string passed in and holds only while that string lives
    // unchanged. Passing a temporary and storing the result would leave it dangling.
    return text.empty() ? nullptr : text.c_str();
}

// What the LUN list reads of one LUN; an empty text stands for one the holmrack did not give.
struct LunFields {
    // Both sources of a listing, a fresh answer and a kept text, are brought into this form before
    // a record is built, so the two give the same records. A new field has to be added in
    // fieldsOf, appendKept, readKept, newLunRecord and the wanted attributes of lun_list_info
    // alike.
    std::string path, serial, backing, share;
    uint64_t size = 0;
    bool readOnly = false, online = false, mapped = false;
};

// Copies the texts out of the entry, so the result stays usable after the response is cleared. The
// getters' return values are not looked at: a field without a value is meant to show as the empty
// text, zero or false set beforehand.
LunFields fieldsOf(const QapiTypeDefs::lun_info& entry) {
    LunFields f;
    entry.get_path(f.path);
    entry.get_serial_number(f.serial);
    entry.get_backing_snapshot(f.backing);
    entry.get_share_state(f.share);
    int64_t size = 0;
    entry.get_size(size);
    // The answer's size is signed and the record's is not. Without this check a size of -1 would
    // become 18446744073709551615 bytes; it is listed as 0 instead.
    f.size = size > 0 ? static_cast<uint64_t>(size) : 0;
    entry.get_read_only(f.readOnly);
    entry.get_online(f.online);
    entry.get_mapped(f.mapped);
    return f;
}

// One LUN record of what the list read of a LUN. Null when the block cannot be had.
QuillonLunInfo* newLunRecord(const LunFields& f) {
    // Path, serial and backing snapshot turn into null when empty, but the share state is handed
    // over as text in every case, an empty one as "".
    return quilloncommon::newLunInfo(presentOrNull(f.path), presentOrNull(f.serial),
                                     presentOrNull(f.backing), f.share.c_str(), f.size, f.readOnly,
                                     f.online, f.mapped);
}

// A kept volume listing as text: per LUN its texts, each as its length, ":" and the text, then
// size and the three flags, one line per LUN. The lengths keep any character of a name intact.
void appendKept(std::string& out, const LunFields& f) {
    // The order of the texts is the format: readKept takes them back in the same order and nothing
    // in the text names them. Path "/vol/v1/a", serial "S1", no backing snapshot, share "none",
    // size 4096, writable, online and mapped gives "9:/vol/v1/a2:S10:4:none 4096 011" and a line
    // end.
    for (const std::string* text : {&f.path, &f.serial, &f.backing, &f.share})
        out += std::to_string(text->size()) + ":" + *text;
    out += " " + std::to_string(f.size) + " " + (f.readOnly ? "1" : "0") + (f.online ? "1" : "0") +
           (f.mapped ? "1" : "0") + "\n";
}

// Reads back what appendKept wrote, moving the offset at past one LUN per round. An empty text is
// a valid listing of no LUNs and gives true. On false, luns may already hold the LUNs read before
// the bad spot, so the caller must not use it then.
bool readKept(const std::string& text, std::vector<LunFields>& luns) {
    size_t at = 0;
    while (at < text.size()) {
        LunFields f;
        for (std::string* field : {&f.path, &f.serial, &f.backing, &f.share}) {
            const size_t colon = text.find(':', at);
            if (colon == std::string::npos) return false;
            char* end = nullptr;
            const unsigned long long n = strtoull(text.c_str() + at, &end, 10);
            // The number has to end exactly at the colon, and the text it announces has to fit in
            // what is left after the colon. With the colon at 1 in a text of 12 characters, at
            // most 10 may be announced. The colon lies inside the text, so the subtraction cannot
            // wrap.
            if (end != text.c_str() + colon || n > text.size() - colon - 1) return false;
            *field = text.substr(colon + 1, n);
            // Continues right behind the text by its length, never by searching, so a colon, blank
            // or line end inside a LUN name is not taken for a separator. With the colon at 1 and
            // a length of 9 the next length starts at 11.
            at = colon + 1 + n;
        }
        char flags[4] = {0};
        unsigned long long size = 0;
        int used = 0;
        // The count of 2 covers size and flags, since %n is not counted; used stays 0 if scanning
        // stops before it. %3[01] also accepts one or two flags, hence the length check. The line
        // end in the format skips any white space, which cannot eat into the next LUN because that
        // one starts with a digit.
        if (sscanf(text.c_str() + at, " %llu %3[01]\n%n", &size, flags, &used) != 2 || used == 0 ||
            strlen(flags) != 3)
            return false;
        f.size = size;
        f.readOnly = flags[0] == '1';
        f.online = flags[1] == '1';
        f.mapped = flags[2] == '1';
        at += static_cast<size_t>(used);
        luns.push_back(std::move(f));
    }
    return true;
}

// The volume a LUN path "/vol/<volume>/..." lies on; empty for any other path.
std::string volumeOfPath(const std::string& path) {
    // "/vol/v1/a" gives "v1": the name starts at 5, behind the prefix, and ends before the slash
    // at 7. "/vol/v1" has no slash behind the volume and gives an empty name, which makes
    // lun_list_info pass over the kept listing and ask the holmrack.
    static const std::string prefix = "/vol/";
    if (path.compare(0, prefix.size(), prefix) != 0) return "";
    const size_t end = path.find('/', prefix.size());
    return end == std::string::npos ? "" : path.substr(prefix.size(), end - prefix.size());
}

// The parts of a snapshot LUN path "/vol/VOL/.snapshot/SNAP/PATH" and of a LUN path
// "/vol/VOL/PATH".
struct SnapshotLunPath {
    std::string volume, snapshot, path;
};

// Splits at the first slash behind the volume, so "/vol/v1/q/lun0" gives "v1" and "q/lun0",
// directories staying part of the rest. The outputs may already be written when the result is
// false because one part is empty; they count only on true.
bool splitLunPath(const std::string& full, std::string& volume, std::string& rest) {
    static const std::string kPrefix = "/vol/";
    if (full.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    size_t slash = full.find('/', kPrefix.size());
    if (slash == std::string::npos) return false;
    volume = full.substr(kPrefix.size(), slash - kPrefix.size());
    rest = full.substr(slash + 1);
    return !volume.empty() && !rest.empty();
}

// Works on what splitLunPath leaves behind the volume. "/vol/v1/.snapshot/s1/q/lun0" leaves
// ".snapshot/s1/q/lun0"; the snapshot name runs from 10 to the slash at 12, giving "s1", and the
// path is "q/lun0". As there, parts counts only when the result is true.
bool splitSnapshotLunPath(const std::string& full, SnapshotLunPath& parts) {
    std::string rest;
    if (!splitLunPath(full, parts.volume, rest)) return false;
    static const std::string kSnapshotDir = ".snapshot/";
    if (rest.compare(0, kSnapshotDir.size(), kSnapshotDir) != 0) return false;
    size_t slash = rest.find('/', kSnapshotDir.size());
    if (slash == std::string::npos) return false;
    parts.snapshot = rest.substr(kSnapshotDir.size(), slash - kSnapshotDir.size());
    parts.path = rest.substr(slash + 1);
    return !parts.snapshot.empty() && !parts.path.empty();
}

}  // namespace

// The common way out for arguments the calls will not send: it formats the message once, traces
// it, records it as an error report and returns kBadArgument, so a caller can return its result
// directly. The format and the values behind it must match as for printf.
int FilerQuillonHolmrack::refuseArgument(const char* operation, int32_t messageNumber,
                                         const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts a message longer than 1023 characters instead of writing past the buffer, and ends it
    // with a null in either case.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    FQH_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonHolmrack::%s: refused: %s", operation, text);
    // The finished message goes in as a value for "%s", not as the format: a percent sign in a LUN
    // path would otherwise be read as a conversion.
    reportError(kBadArgument, CRBL_ADMINERROR_LEVEL, messageNumber, "%s", text);
    return kBadArgument;
}

// ---- the LUN list ----

int FilerQuillonHolmrack::lun_list_info(const std::string& path, bool exactPath,
                                        std::list<QuillonLunInfo*>& lunInfoList) {
    const char* api = "lun-get-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_list_info: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_list_info: %s %s path %s exact %d\n",
              m_tracePrefix.c_str(), api, path.c_str(), exactPath);
    // An empty query would list every LUN of the holmrack as the volume's.
    if (path.empty()) {
        // The same message number as for a failed call, with the missing argument in the place of
        // the reason; exactPath decides which of the two kinds of path the text asks for.
        return refuseArgument("lun_list_info", 9035,
                              "Failed to get LUN list on storage system %s : no %s given\n",
                              m_filerName.c_str(), exactPath ? "LUN path" : "volume name");
    }
    // A volume's listing is kept for the rest of the operation while this process sends no
    // call that may change anything, as the classic adapter keeps its one listing; the query
    // of one LUN of that volume is answered from it.
    const std::string volume = exactPath ? volumeOfPath(path) : path;
    // A volume query for "v1" and a query for the one LUN "/vol/v1/a" arrive at the same key,
    // which is how the second finds the listing the first has kept. The storage system's name
    // keeps volumes of the same name on two systems apart.
    const std::string keptKey = "LUN list of " + m_filerName + " volume " + volume;
    // Taken once, before the first page is asked for, and used both to look up and to keep the
    // listing. Reading it again after the paging would file a listing under a count that includes
    // changes sent while it was being read.
    const unsigned long changes = changesSent();
    std::string keptText;
    std::vector<LunFields> kept;
    // A text that readKept cannot take apart is no error: the condition fails and the LUNs are
    // asked for as if nothing had been kept. No record has been added to the caller's list by
    // then, because the kept LUNs are read in full first.
    if (!volume.empty() && keptAnswer(keptKey, changes, keptText) && readKept(keptText, kept)) {
        int appended = 0;
        for (const LunFields& f : kept) {
            // The kept listing covers the whole volume, so a path missing from it is answered with
            // success and no record, without asking the holmrack. The comparison is exact,
            // including upper and lower case.
            if (exactPath && f.path != path) continue;
            QuillonLunInfo* lun = newLunRecord(f);
            if (lun == nullptr) return CRBL_ERROR_NO_MEMORY;
            // The list takes the raw pointer and nothing here frees it again, so the records are
            // the caller's to release. They are added behind whatever the list already holds.
            lunInfoList.push_back(lun);
            ++appended;
        }
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_list_info: %s %s: %d LUNs (kept)\n",
                  m_filerName.c_str(), path.c_str(), appended);
        return 0;
    }
    std::string listed;
    int appended = 0;
    // The first lambda fetches one page and is run again for each further tag. listed and appended
    // live outside it because they add up over the pages, while the request and the response are
    // made anew for each page.
    const int status = holmrackops::pageThrough("lun_list_info", [&](const std::string& tag,
                                                                     holmrackops::Page& page) {
        QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_lun::lun_get_iter_Request request;
        QapiFields_lun::lun_get_iter_Response response;
        request.set_max_records(kListPageRecords);
        // The tag is left unset for the first page and otherwise names the place to go on from.
        // The query and the wanted fields are the same on every page.
        if (!tag.empty()) request.set_tag(tag);
        QapiTypeDefs::lun_info query;
        if (exactPath)
            query.set_path(path);
        else
            query.set_volume(path);
        request.set_query(query);
        // Naming the fields makes the holmrack send only these.
        QapiTypeDefs::lun_info wanted;
        // The values are mere placeholders; what counts is that the field is set. The set has to
        // match what fieldsOf reads, since a field not named here would come back missing and show
        // up as empty, zero or false in the record.
        wanted.set_path("");
        wanted.set_backing_snapshot("");
        wanted.set_serial_number("");
        wanted.set_share_state("");
        wanted.set_size(1);
        wanted.set_read_only(true);
        wanted.set_online(true);
        wanted.set_mapped(true);
        request.set_desired_attributes(wanted);
        auto call = [&]() {
            apiResult result;
            int rc =
                call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_get_iter, &request, &response);
            if (rc != 0) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::lun_list_info: %s failed %d: %s\n", api, rc,
                          result.reason.c_str());
                // The failure is reported here, where its reason is still at hand: result ends
                // with this lambda and only rc travels on through readPage and pageThrough. The
                // check of status further down therefore just returns.
                reportError(rc, CRBL_ADMINERROR_LEVEL, 9035,
                            "Failed to get LUN list on storage system %s : %s\n",
                            m_filerName.c_str(), lunReason(result));
            }
            return rc;
        };
        auto each = [&](const QapiTypeDefs::lun_info& entry, holmrackops::Page&) {
            const LunFields fields = fieldsOf(entry);
            // Only a listing of the whole volume is collected. The answer for one path, kept under
            // the volume's key, would make the other LUNs of that volume seem not to exist.
            if (!exactPath) appendKept(listed, fields);
            QuillonLunInfo* lun = newLunRecord(fields);
            if (lun == nullptr) {
                FQH_TRACE(CRBL_FATALERROR_LEVEL,
                          "FilerQuillonHolmrack::lun_list_info: no memory for a LUN record\n");
                return static_cast<int>(CRBL_ERROR_NO_MEMORY);
            }
            // The record holds null for a text that was not given, and null for %s is undefined,
            // so the three texts are replaced by "" for the trace.
            FQH_TRACE(CRBL_VERBOSE_LEVEL,
                      "FilerQuillonHolmrack::lun_list_info: %s serial %s backing %s size %llu "
                      "share %s read-only %d online %d mapped %d\n",
                      lun->path ? lun->path : "", lun->serialNumber ? lun->serialNumber : "",
                      lun->backingSnapshot ? lun->backingSnapshot : "",
                      static_cast<unsigned long long>(lun->size), lun->shareState, lun->readOnly,
                      lun->online, lun->mapped);
            lunInfoList.push_back(lun);
            ++appended;
            return 0;
        };
        const int rc = holmrackops::readPage<QapiTypeDefs::lun_info>("lun_list_info", response,
                                                                     page, call, each);
        request.clear();
        response.clear();
        return rc;
    });
    if (status != 0) return status;
    // Reached only after the last page went well. A listing broken off halfway has returned above,
    // so a part of a volume is never kept as the whole.
    if (!exactPath) keepAnswer(keptKey, changes, listed);
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_list_info: %s %s: %d LUNs\n",
              m_filerName.c_str(), path.c_str(), appended);
    return 0;
}

// ---- life cycle ----

int FilerQuillonHolmrack::lun_create_by_size(const std::string& lunPath, uint64_t size,
                                             bool spaceReservation, const std::string& osType) {
    const char* api = "lun-create-by-size";
    const char* format = "Failed to create LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_create_by_size: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::lun_create_by_size: %s %s path %s size %llu reservation %d "
              "type %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), static_cast<unsigned long long>(size),
              spaceReservation, osType.c_str());
    if (lunPath.empty() || osType.empty())
        return refuseArgument("lun_create_by_size", 9057, format, lunPath.c_str(),
                              m_filerName.c_str(),
                              lunPath.empty() ? "no LUN path given" : "no LUN type given");
    // The request carries the size as a signed 64-bit number. 9223372036854775807 still fits; one
    // byte more would become negative in the cast below. A size of 0 is passed on, leaving the
    // verdict to the holmrack.
    if (size > static_cast<uint64_t>(INT64_MAX))
        return refuseArgument("lun_create_by_size", 9057, format, lunPath.c_str(),
                              m_filerName.c_str(), "size out of range");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_create_by_size_Request request;
    request.set_path(lunPath);
    request.set_ostype(osType);
    request.set_size(static_cast<int64_t>(size));
    // Every cluster-mode API version reads the flag as it is meant.
    request.set_space_reservation_enabled(spaceReservation);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_create_by_size, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_create_by_size: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9057, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    }
    request.clear();
    return status;
}

// Takes full paths from the caller but sends their parts, since the request names the volume once
// and both paths relative to it. All checks come before the connection is used, so a refused call
// has changed nothing on the holmrack.
int FilerQuillonHolmrack::lun_create_from_snapshot(const std::string& lunPath,
                                                   const std::string& snapshotLunPath,
                                                   bool spaceReservation,
                                                   const std::string& osType) {
    const char* api = "clone-create";
    const char* format = "Failed to clone LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_create_from_snapshot: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::lun_create_from_snapshot: %s %s path %s snapshot path %s "
              "reservation %d type %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), snapshotLunPath.c_str(),
              spaceReservation, osType.c_str());
    const char* refuse = "lun_create_from_snapshot";
    if (lunPath.empty() || snapshotLunPath.empty() || osType.empty()) {
        // Names the first missing argument in this order; with both paths empty, the report speaks
        // of the LUN path only.
        const char* what = lunPath.empty()           ? "no LUN path given"
                           : snapshotLunPath.empty() ? "no snapshot LUN path given"
                                                     : "no LUN type given";
        return refuseArgument(refuse, 3358, format, lunPath.c_str(), m_filerName.c_str(), what);
    }
    SnapshotLunPath source;
    if (!splitSnapshotLunPath(snapshotLunPath, source)) {
        return refuseArgument(refuse, 3358,
                              "Failed to clone LUN %s on storage system %s : snapshot LUN path %s "
                              "is not of the form /vol/VOLUME/.snapshot/SNAPSHOT/PATH\n",
                              lunPath.c_str(), m_filerName.c_str(), snapshotLunPath.c_str());
    }
    std::string volume, destination;
    // A destination such as "/vol/v1/" is refused here too, as nothing is left behind the volume
    // to name the clone.
    if (!splitLunPath(lunPath, volume, destination)) {
        return refuseArgument(refuse, 3358,
                              "Failed to clone LUN %s on storage system %s : LUN path is not of "
                              "the form /vol/VOLUME/PATH\n",
                              lunPath.c_str(), m_filerName.c_str());
    }
    // The clone is made inside the snapshot's volume: another volume's path would put it
    // somewhere the caller did not ask for.
    if (volume != source.volume) {
        return refuseArgument(refuse, 3358,
                              "Failed to clone LUN %s on storage system %s : the clone must be in "
                              "volume %s of the snapshot\n",
                              lunPath.c_str(), m_filerName.c_str(), source.volume.c_str());
    }
    FQH_TRACE(CRBL_INFO_LEVEL,
              "FilerQuillonHolmrack::lun_create_from_snapshot: source %s destination %s snapshot "
              "%s volume %s\n",
              source.path.c_str(), destination.c_str(), source.snapshot.c_str(),
              source.volume.c_str());
    QapiIf_clone cloneIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_clone::clone_create_Request request;
    // For the LUN "/vol/v1/q/clone0" and the snapshot LUN "/vol/v1/.snapshot/s1/q/lun0" the
    // request holds source "q/lun0", destination "q/clone0", snapshot "s1" and volume "v1". The
    // source path carries no ".snapshot" part because the snapshot goes in a field of its own.
    request.set_source_path(source.path);
    request.set_destination_path(destination);
    request.set_snapshot_name(source.snapshot);
    request.set_volume(source.volume);
    apiResult result;
    int status = call_qapi(api, result, &cloneIf, &QapiIf_clone::qapi_clone_create, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack::lun_create_from_snapshot: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 3358, format, destination.c_str(),
                    m_filerName.c_str(), lunReason(result));
    }
    request.clear();
    return status;
}

// The new path comes first and the current one second; both are plain strings, so the compiler
// will not notice if they are swapped. reason is written when the move is refused or fails and
// keeps its old content on success, so the returned status has to be checked first.
int FilerQuillonHolmrack::lun_move(const std::string& newPath, const std::string& currentPath,
                                   std::string& reason) {
    const char* api = "lun-move";
    const char* format = "Failed to move LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_move: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_move: %s %s path %s new path %s\n",
              m_tracePrefix.c_str(), api, currentPath.c_str(), newPath.c_str());
    if (currentPath.empty() || newPath.empty()) {
        reason = currentPath.empty() ? "no LUN path given" : "no new LUN path given";
        return refuseArgument("lun_move", 9058, format, currentPath.c_str(), m_filerName.c_str(),
                              reason.c_str());
    }
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_move_Request request;
    request.set_new_path(newPath);
    request.set_path(currentPath);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_move, &request);
    if (status != 0) {
        // The caller gets the reason just as the call left it, which may be empty. Only the report
        // puts the fixed text of lunReason in its place.
        reason = result.reason;
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_move: failed %d: %s\n", status,
                  reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9058, format, currentPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::lun_get_occupied_size(const std::string& lunPath,
                                                uint64_t& occupiedSize) {
    const char* api = "lun-get-occupied-size";
    const char* format = "Failed to get occupied size for %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_get_occupied_size: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_get_occupied_size: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath.c_str());
    if (lunPath.empty())
        return refuseArgument("lun_get_occupied_size", 9059, format, "", m_filerName.c_str(),
                              "no LUN path given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_get_occupied_size_Request request;
    QapiFields_lun::lun_get_occupied_size_Response response;
    request.set_path(lunPath);
    apiResult result;
    // The response goes in as a further argument because this call has an answer to read. The
    // calls that only change something, such as lun_destroy or lun_move, leave it out and go by
    // the status alone.
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_get_occupied_size, &request,
                           &response);
    if (status != 0) {
        // The caller's value stays as it was.
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_get_occupied_size: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9059, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    } else {
        int64_t bytes = 0;
        if (response.get_occupied_size(bytes) && bytes >= 0)
            occupiedSize = static_cast<uint64_t>(bytes);
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_get_occupied_size: %s %llu\n",
                  lunPath.c_str(), static_cast<unsigned long long>(occupiedSize));
    }
    request.clear();
    response.clear();
    return status;
}

// Sends the wanted size and hands back the one the holmrack says it set, which can differ from it.
// actualSize is written only when the result is 0; after a refusal or failure it still holds the
// caller's value.
int FilerQuillonHolmrack::lun_resize(const std::string& lunPath, uint64_t size, bool force,
                                     uint64_t& actualSize) {
    const char* api = "lun-resize";
    const char* format = "Failed to resize LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_resize: started:\n");
    FQH_TRACE(
        CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_resize: %s %s path %s size %llu force %d\n",
        m_tracePrefix.c_str(), api, lunPath.c_str(), static_cast<unsigned long long>(size), force);
    if (lunPath.empty())
        return refuseArgument("lun_resize", 9060, format, "", m_filerName.c_str(),
                              "no LUN path given");
    // The same limit as for lun_create_by_size: the request's size field is signed, and a larger
    // value would arrive as a negative one.
    if (size > static_cast<uint64_t>(INT64_MAX))
        return refuseArgument("lun_resize", 9060, format, lunPath.c_str(), m_filerName.c_str(),
                              "size out of range");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_resize_Request request;
    QapiFields_lun::lun_resize_Response response;
    request.set_path(lunPath);
    request.set_size(static_cast<int64_t>(size));
    request.set_force(force);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_resize, &request, &response);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_resize: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9060, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    } else {
        int64_t actual = 0;
        // An absent and a negative size are treated alike. The holmrack has already accepted the
        // resize at this point, so the error set in the other branch does not mean that the LUN
        // still has its old size.
        if (response.get_actual_size(actual) && actual >= 0) {
            actualSize = static_cast<uint64_t>(actual);
            FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_resize: %s actual size %llu\n",
                      lunPath.c_str(), static_cast<unsigned long long>(actualSize));
        } else {
            // The caller would otherwise go on with a size nobody chose.
            status =
                CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_QUILLON_API_ERROR);
            reportError(status, CRBL_ADMINERROR_LEVEL, 9060, format, lunPath.c_str(),
                        m_filerName.c_str(), "the answer holds no actual size");
        }
    }
    request.clear();
    response.clear();
    return status;
}

// The force flag goes to the holmrack unchanged, and no state of the LUN is looked at beforehand.
// Whether a LUN that is still in use may be destroyed is thus decided by the holmrack's answer.
int FilerQuillonHolmrack::lun_destroy(const std::string& lunPath, bool force) {
    const char* api = "lun-destroy";
    const char* format = "Failed to destroy LUN %s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_destroy: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_destroy: %s %s path %s force %d\n",
              m_tracePrefix.c_str(), api, lunPath.c_str(), force);
    if (lunPath.empty())
        return refuseArgument("lun_destroy", 9061, format, "", m_filerName.c_str(),
                              "no LUN path given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_destroy_Request request;
    request.set_force(force);
    request.set_path(lunPath);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_destroy, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_destroy: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9061, format, lunPath.c_str(),
                    m_filerName.c_str(), lunReason(result));
    }
    request.clear();
    return status;
}

// ---- state ----

int FilerQuillonHolmrack::lun_offline(const char* path) {
    const char* api = "lun-offline";
    const char* format = "Failed to offline LUN %s on storage system %s : %s\n";
    // A null path is turned into an empty one first, so the trace can print it and the one check
    // for an empty path covers both.
    const char* lunPath = path != nullptr ? path : "";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_offline: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_offline: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath);
    if (*lunPath == '\0')
        return refuseArgument("lun_offline", 9052, format, "", m_filerName.c_str(),
                              "no LUN path given");
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_offline_Request request;
    request.set_path(lunPath);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_offline, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_offline: failed %d: %s\n", status,
                  result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9052, format, lunPath, m_filerName.c_str(),
                    lunReason(result));
    }
    request.clear();
    return status;
}

// Unlike lun_offline, which records its failure through reportError, this hands the report out.
// refuseArgument is not used for the empty path for the same reason: it would record the error at
// once.
int FilerQuillonHolmrack::lun_online(const char* path, ErrorReport*& errorReport) {
    const char* api = "lun-online";
    const char* lunPath = path != nullptr ? path : "";
    // Cleared before anything else, so that null after the call stands for success and no old
    // report is mistaken for a new one. The former pointer is overwritten without being released;
    // a caller that still needs it has to save it first.
    errorReport = nullptr;
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_online: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::lun_online: %s %s path %s\n",
              m_tracePrefix.c_str(), api, lunPath);
    // The caller decides what becomes of a failure, so its report is handed back, never
    // recorded.
    if (*lunPath == '\0') {
        FQH_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonHolmrack::lun_online: no LUN path given\n");
        errorReport = ErrorReport::create(getObjectName(), getClassName(), kBadArgument,
                                          CRBL_ADMINERROR_LEVEL, 9053, "%s(\"%s\"): %s\n", api,
                                          lunPath, "no LUN path given");
        return kBadArgument;
    }
    QapiIf_lun lunIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_lun::lun_online_Request request;
    request.set_path(lunPath);
    apiResult result;
    int status = call_qapi(api, result, &lunIf, &QapiIf_lun::qapi_lun_online, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonHolmrack::lun_online: %s failed: %d: %s\n",
                  lunPath, result.error_number, result.reason.c_str());
        // The report carries the status the method returns, while the trace above gives the error
        // number from the answer. result is still alive here, which the pointer from lunReason
        // needs.
        errorReport =
            ErrorReport::create(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL,
                                9053, "%s(\"%s\"): %s\n", api, lunPath, lunReason(result));
    }
    request.clear();
    return status;
}

// ---- answered without a call ----

int FilerQuillonHolmrack::lun_clone_split(const std::string&) {
    // Only traces and answers; the LUN path is not even named as a parameter. No request goes out
    // and no error is recorded, so the returned code is all the caller learns.
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_clone_split: started:\n");
    return kNotSupported;
}

// The two numbers are left untouched, so a caller must not read them after this result.
int FilerQuillonHolmrack::lun_clone_split_status(const std::string&, int32_t&, int32_t&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_clone_split_status: started:\n");
    return kNotSupported;
}

int FilerQuillonHolmrack::lun_clone_split_stop(const std::string&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_clone_split_stop: started:\n");
    return kNotSupported;
}

int FilerQuillonHolmrack::lun_restore_status(const std::string&, bool& running) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::lun_restore_status: started:\n");
    // Reports success with nothing running, so a caller that waits for a restore to end can go on
    // at once. The path is not examined: an empty or unknown one gets the same answer.
    running = false;
    return 0;
}
