// What the classic and the cluster flavour do alike around the requests they build in their
// own ways: the steps of init before and after the connection, the release numbers of the
// version text, the checks and the kept pieces of the file calls, and the retries of a volume
// clone whose parent is busy. Each flavour passes its own trace module and texts and the
// request it sends, so a trace or a report reads as that flavour's own.
#include <string.h>
#include <unistd.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/QuillonCommon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"

namespace {

// The oldest API version the adapters speak, and the storage OS releases that carry it.
constexpr int kMinApiMajor = 1;
constexpr int kMinApiMinor = 3;
// These two strings only appear in the refusal's messages. The decision itself rests on the API
// numbers above, so a change of the minimum has to touch both.
const char* const kMinRelease = "6.5.2";
const char* const kMinTenantryRelease = "7.2.2";

}  // namespace

// ---- init ----

void FilerQuillon::beginInit(Operation* operation, const std::string& filerName,
                             const std::string& user) {
    // Has to run before a SetUpFromIdentity is made, because that reads m_mgmtInterface. The
    // release numbers go back to 0 here and stay 0 until readOsVersion succeeds.
    m_operation = operation;
    m_osMajor = m_osMinor = m_osPatch = 0;
    // Starts as the filer's own name, which therefore stands as the management interface when
    // there is no operation to ask.
    std::string mgmtInterface = filerName;
    if (operation != nullptr) operation->getMgmtInterfaceOfFiler(filerName, mgmtInterface);
    m_filerName = filerName;
    m_mgmtInterface = mgmtInterface;
    m_tracePrefix = "qapi " + mgmtInterface + " " + user + " \"\"";
}

// Scope guard: the flag holds the answer of FilerIdentity::loggedOn while the object lives. The
// adapter is held by reference and must outlive it.
FilerQuillon::SetUpFromIdentity::SetUpFromIdentity(FilerQuillon& adapter, const std::string& user,
                                                   const std::string& password)
    : m_adapter(adapter) {
    m_adapter.m_setUpFromIdentity =
        FilerIdentity::loggedOn(m_adapter.m_mgmtInterface, user, password);
}

FilerQuillon::SetUpFromIdentity::~SetUpFromIdentity() {
    // Sets the flag to false and not to its earlier value, so two of these must not be nested on
    // one adapter: the end of the inner one would clear the flag for the outer one too.
    m_adapter.m_setUpFromIdentity = false;
}

// Sorts the failure by its suberror alone: a bad login gets its own trace and message, anything
// else counts as no contact. The status comes back unchanged, so a caller can return the result
// directly.
int FilerQuillon::reportApiVersionFailure(int status, const InitTexts& texts) {
    const char* name = m_filerName.c_str();
    if (CRBL_SUBERROR(status) == CRBL_ERROR_BAD_FILER_LOGIN) {
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, texts.traceModule, texts.loginTrace, name);
        reportError(status, CRBL_ADMINERROR_LEVEL, texts.loginMessage,
                    "Filer: %s login error - authorization failed.\n", name);
    } else {
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, texts.traceModule, texts.contactTrace, name);
        reportError(status, CRBL_ADMINERROR_LEVEL, texts.contactMessage,
                    "Unable to contact storage system: %s\n", name);
    }
    return status;
}

bool FilerQuillon::apiVersionBelowMinimum() const {
    // Minor numbers count only within major 1: 1.2 is below the minimum, while 1.3 and 2.0 are
    // not.
    return m_apiMajor == kMinApiMajor && m_apiMinor < kMinApiMinor;
}

int FilerQuillon::refuseApiVersion(Operation* operation, const InitTexts& texts) {
    const char* name = m_filerName.c_str();
    std::string version = "?";
    system_get_version(version);
    // Cleared after the version query and before the new report, so that neither earlier reports
    // nor any the query added stand beside the refusal.
    if (operation != nullptr) operation->clearErrorReports();
    // The match is case-sensitive and needs the leading space. It selects both the message number
    // and the release named in the report.
    bool tenantry = version.find(" Tenantry") != std::string::npos;
    const char* minimum = tenantry ? kMinTenantryRelease : kMinRelease;
    if (operation != nullptr)
        operation->reportError(
            getObjectName(), getClassName(), texts.unsupportedStatus, CRBL_ADMINERROR_LEVEL,
            tenantry ? texts.tenantryMessage : texts.unsupportedMessage,
            "Unsupported Cadmos version on storage system '%s'\n   %s\nPlease upgrade storage "
            "system '%s' to Cadmos %s or higher\n",
            name, version.c_str(), name, minimum);
    CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, texts.traceModule, texts.unsupportedTrace,
              m_apiMajor, m_apiMinor, name, version.c_str(), kMinApiMajor, kMinApiMinor, name,
              kMinRelease);
    return texts.unsupportedStatus;
}

int FilerQuillon::readOsVersion() {
    int32_t major = 0, minor = 0, patch = 0;
    // Copied before the query so that a failure can take back just the reports the query added and
    // leave the older ones. The status is still returned, and the caller decides whether it
    // matters.
    const ErrorReportList before =
        m_operation != nullptr ? m_operation->getErrorReports() : ErrorReportList();
    const int status = system_get_version(major, minor, patch);
    if (status != 0 && m_operation != nullptr) m_operation->dropErrorReportsAddedSince(before);
    // The members are set only from a successful answer, all three together, so a failure never
    // leaves a half-filled release.
    if (status == 0) {
        m_osMajor = major;
        m_osMinor = minor;
        m_osPatch = patch;
    }
    return status;
}

// ---- the release numbers of the version text ----

int FilerQuillon::askReleaseNumbers(std::string& text, int32_t& major, int32_t& minor,
                                    int32_t& patch, const ReleaseTexts& texts, bool& found) {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, texts.traceModule, "%s", texts.inside);
    // A return of 0 does not mean that numbers were found: a text without a recognised release
    // also gives 0, with found false. Callers have to check both.
    found = false;
    text = "?";
    const int queried = system_get_version(text);
    if (queried != 0) return queried;
    size_t offset = 0;
    switch (quilloncommon::releaseNumbers(text, major, minor, patch, offset)) {
        case quilloncommon::ReleaseForm::regular:
            CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, texts.traceModule, texts.regular, major, minor,
                      patch);
            found = true;
            break;
        case quilloncommon::ReleaseForm::longer:
            // This format takes the offset before the three numbers, unlike the regular one, so
            // the two texts are not interchangeable.
            CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, texts.traceModule, texts.longer, offset, major,
                      minor, patch);
            found = true;
            break;
        case quilloncommon::ReleaseForm::none:
            break;
    }
    return 0;
}

// ---- system information and lists ----

int FilerQuillon::reportedSystemInfo(Operation* operation, std::string& systemName,
                                     std::string& serialNumber, int traceModule, const char* trace,
                                     int32_t messageNumber) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, traceModule, trace, m_tracePrefix.c_str(),
              "system-get-info");
    // The qualified name calls this class's own version even if a derived class overrides it.
    int status =
        FilerQuillon::system_get_info(m_server, operation, m_filerName, systemName, serialNumber);
    if (status != 0)
        reportError(status, CRBL_ADMINERROR_LEVEL, messageNumber,
                    "Failed to get system info on storage system %s system_get_infoX failed \n",
                    m_filerName.c_str());
    return status;
}

int FilerQuillon::clearVolumeList(std::list<QuillonVolumeInfo>& volumes,
                                  QuillonJunctionMap& junctionMap) {
    volumes.clear();
    junctionMap.clear();
    return 0;
}

// ---- file contents ----

FilerQuillon::FileRead FilerQuillon::readFilePiece(const FileTexts& texts, const std::string& path,
                                                   int32_t length, int32_t offset,
                                                   int32_t& contentLength, char*& contents,
                                                   const FileFetch& fetch, int& status) {
    // Reset first, so every failure and the end of the file leave null contents and length 0. A
    // kept end of file returns FileRead::kept, and only the null contents tell it from kept text.
    contents = nullptr;
    contentLength = 0;
    status = 0;
    // This operation only traces its failures (the start-up probe reads with it).
    if (const char* refused = quilloncommon::fileReadRefusal(path, length, offset)) {
        status = texts.badArgument;
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, texts.traceModule, texts.failed, status,
                  refused);
        return FileRead::failed;
    }
    // A file in a snapshot never changes: a piece read is kept for the rest of the operation
    // while this process sends no change (which may delete or make the snapshot). "E": the
    // end of the file; "D" and the text read.
    const bool inSnapshot = path.find("/.snapshot/") != std::string::npos;
    // Length and offset are part of the key, so only a request for exactly the same piece matches:
    // 4096 bytes at 0 do not serve 1024 bytes at 0.
    const std::string keptKey = "file piece " + std::to_string(length) + " " +
                                std::to_string(offset) + " " + m_filerName + ":" + path;
    // Taken before the fetch, so the piece is filed under the count that held when the request
    // began, not one raised meanwhile.
    const unsigned long changes = changesSent();
    std::string kept;
    // An empty answer has no marker, and the size() - 1 below would wrap round, so it is treated
    // as not kept.
    if (inSnapshot && keptAnswer(keptKey, changes, kept) && !kept.empty()) {
        if (texts.kept != nullptr)
            CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, texts.traceModule, texts.kept, m_filerName.c_str(),
                      path.c_str());
        if (kept[0] == 'E') return FileRead::kept;
        // Skips the marker: "Dabc" gives "abc" with length 3, and a bare "D" gives an empty text.
        // The copy comes from strdup, so the caller has to free it.
        contents = strdup(kept.c_str() + 1);
        if (contents == nullptr) {
            status = texts.noMemory;
            return FileRead::failed;
        }
        contentLength = static_cast<int32_t>(kept.size() - 1);
        return FileRead::kept;
    }
    std::string hex, reason;
    bool atEnd = false;
    status = fetch(hex, atEnd, reason);
    if (status != 0) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, texts.traceModule, texts.failed, status,
                  reason.c_str());
        return FileRead::failed;
    }
    if (atEnd) {
        if (inSnapshot) keepAnswer(keptKey, changes, "E");
        return FileRead::end;
    }
    char* buffer = nullptr;
    status = hex_to_str(hex.c_str(), &buffer);
    if (status != 0) return FileRead::failed;
    // The kept text and the length below both stop at the first zero byte, so a later kept answer
    // reports the same length as this read.
    if (inSnapshot) keepAnswer(keptKey, changes, std::string("D") + buffer);
    contents = buffer;
    contentLength = static_cast<int32_t>(strlen(buffer));
    return FileRead::read;
}

int FilerQuillon::writeFilePiece(const FileTexts& texts, const std::string& path,
                                 const std::string& text, const FileSend& send) {
    // Tested before the path, so an empty text succeeds without sending anything even when the
    // path is empty. A leading zero byte counts as empty because the conversion below takes a C
    // string.
    if (text.empty() || text[0] == '\0') {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, texts.traceModule, "%s", texts.empty);
        return 0;
    }
    if (path.empty()) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, texts.traceModule, texts.failed,
                  texts.badArgument, quilloncommon::kNoPath);
        return texts.badArgument;
    }
    char* hex = nullptr;
    int status = str_to_hex(text.c_str(), &hex);
    if (status != 0) return status;
    std::string reason;
    status = send(hex, reason);
    // Freed before the status is looked at, so success and failure both release it. The send
    // function must not hold on to the pointer.
    free(hex);
    if (status != 0)
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, texts.traceModule, texts.failed, status,
                  reason.c_str());
    return status;
}

// ---- volume clones ----

int FilerQuillon::sendCloneWhileBusy(const CloneTexts& texts, const std::string& cloneVolume,
                                     const CloneSend& send) {
    // With a limit of 3, a parent that stays busy gets 4 sends and 3 pauses. A limit of 0 or less
    // means a single send. Since send may run several times, it must be repeatable.
    int retries = 0, limit = 0, pause = 0;
    for (;;) {
        std::string reason;
        const int status = send(reason);
        if (status == 0) return 0;
        bool busy = strstr(reason.c_str(), texts.busyReason) != nullptr;
        // Read only once a busy answer arrives, so clones that succeed at once never ask for the
        // setting.
        if (busy && limit == 0) limit = config_get_int("volume-clone-retry");
        if (!busy || retries >= limit) {
            // Only the final failure is reported; the busy answers before it leave just a trace.
            reportError(status, CRBL_ADMINERROR_LEVEL, texts.messageNumber, texts.format,
                        cloneVolume.c_str(), m_filerName.c_str(), reason.c_str());
            return status;
        }
        if (pause == 0) pause = config_get_int("volume-clone-retry-sleep");
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, texts.traceModule, texts.retryTrace, pause);
        // Blocks the calling thread: 3 retries of 10 seconds hold it for 30. The test also keeps a
        // negative setting from becoming a huge unsigned value.
        if (pause > 0) sleep(static_cast<unsigned>(pause));
        ++retries;
    }
}
