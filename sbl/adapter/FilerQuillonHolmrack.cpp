// Cluster mode: life cycle, the call path of every binding call and the raw identity query.
#include "sbl/adapter/FilerQuillonHolmrack.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/core/Operation.h"
#include "sbl/core/command_info.h"

// Opens one connection to a cluster-mode storage system and runs typed binding calls over it,
// sorting failures into those sent again and those answered as a status code. init must run first:
// it builds the connection, then reads the API version and OS version through it. The call_qapi
// templates in the header check their arguments with checkCall and pass the call as a closure to
// runQapiCall, which owns the loop of sending, waiting and translating errors. system_get_infoX
// stands apart: it is static, works on a handle the caller already has open, and goes through
// neither the connection nor that loop.
#define FQH_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONHOLMRACK, __VA_ARGS__)

namespace {

// Error numbers with which the storage system says that a volume move is in its cut-over.
constexpr int32_t kVolumeMoveCutover = 13158;
constexpr int32_t kVolumeMoveQuiesced = 13039;

// Reason texts that mean the volume is being moved (or was just moved) under the call, in the
// order they are tested.
const char* const kVolumeMoveReasons[] = {"moved",
                                          "Generic API error",
                                          "Volume lock operation failed",
                                          "quiesced",
                                          "not mounted in the namespace",
                                          "Stale NFS file handle",
                                          "Volume does not exist",
                                          "find message catalog entry"};

// Module 242 and sub-error 1 give 242001. Errors that come from the storage system itself are
// coded under SBL_FILERQUILLON instead and begin with 218, so the first three digits tell which
// layer refused.
constexpr int kUnsupportedVersion =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_NOT_SUPPORTED);

// What every connection of this adapter passes: call time-out in seconds and the two values
// the bindings keep without effect (platform/qapi-cluster/README.md).
constexpr int kCallTimeout = 180;
constexpr int kReserved1 = 5;
constexpr int kReserved2 = 2;

// Lets a caller skip building a costly trace text, such as a whole request printed by toString,
// when its level is off.
bool traceOn(int level) {
    return g_traceEnabled && level <= g_traceLevel;
}

// The microsecond part may be negative and still adds up: from 10 s 900000 us to 12 s 100000 us
// gives 2 - 0.8 = 1.2. This is wall-clock time, used here for the trace only.
double secondsSince(const struct timeval& before) {
    struct timeval after;
    gettimeofday(&after, nullptr);
    return static_cast<double>(after.tv_sec - before.tv_sec) +
           static_cast<double>(after.tv_usec - before.tv_usec) / 1e6;
}

// Zero and negative settings mean no wait. Without the test, -1 would turn into a huge unsigned
// number of seconds.
void sleepSeconds(int seconds) {
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
}

}  // namespace

FilerQuillonHolmrack::FilerQuillonHolmrack(const char* objName, const char* className)
    : FilerQuillon(objName, className) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack constructor\n");
}

FilerQuillonHolmrack::~FilerQuillonHolmrack() {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack destructor\n");
}

std::string FilerQuillonHolmrack::getFilerName() {
    return m_filerName;
}

std::string FilerQuillonHolmrack::getFlavourName() {
    return "FilerQuillonHolmrack";
}

int FilerQuillonHolmrack::collectInfo() {
    return 0;
}

// ======== life cycle ========

int FilerQuillonHolmrack::init(Operation* operation, const std::string& filerName,
                               const std::string& user, const std::string& password,
                               qa_server_t* server) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::init: started:\n");
    CRBL_ASSERT("" != filerName);
    // Answers an empty name with a status where the assertion lets the process go on.
    if (filerName.empty())
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_INVALID_ARGUMENTS);
    SblCommon::init();
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::init: started: %s\n", filerName.c_str());
    // The trace texts are printf formats, so the number, order and types of their conversions must
    // stay as they are when the wording changes.
    static const InitTexts texts{
        .traceModule = SBL_FILERQUILLONHOLMRACK,
        .loginTrace = "FilerQuillonHolmrack::init: %s login error - authorization failed\n",
        .contactTrace = "FilerQuillonHolmrack::init: Unable to contact filer: %s\n",
        .loginMessage = 9013,
        .contactMessage = 9014,
        .unsupportedMessage = 9012,
        .tenantryMessage = 9011,
        .unsupportedTrace =
            "FilerQuillonHolmrack::init: unsupported CadmosI interface version %d.%d on "
            "filer %s (Cadmos: %s)\nSupported CadmosI version is %d.%d+\nPlease upgrade "
            "filer %s to Cadmos %s or higher.\n",
        .unsupportedStatus = kUnsupportedVersion};
    beginInit(operation, filerName, user);
    const std::string& mgmtInterface = m_mgmtInterface;
    m_server = server;

    // Only the first init builds the connection and hands it the login. A later one goes on with
    // the same object and does not call setUser again.
    if (m_connection == nullptr) {
        // Transport and port hang on the same switch and must be changed together.
        const int transport = g_useHttps ? QA_TRANSPORT_HTTPS : QA_TRANSPORT_HTTP;
        const int port = g_useHttps ? g_contactSSL_port : g_contactHTTP_port;
        m_connection = std::make_unique<QapiServerConnection>(
            mgmtInterface, 1, 0, QA_STYLE_LOGIN_PASSWORD, transport, port, QA_SERVER_TYPE_STORAGE,
            kCallTimeout, kReserved1, kReserved2, "root", "");
        m_connection->setUser(user, password);
        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::conenction : started: %p hex %x sug %u\n",
                  static_cast<void*>(m_connection.get()),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_connection.get())),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_connection.get())));
    }
    SetUpFromIdentity setUp(*this, user, password);

    // An adapter that cannot read its system's API version is not usable: the status goes
    // back with the report.
    int status = system_get_cadmosi_version(m_apiMajor, m_apiMinor);
    if (status != 0) return reportApiVersionFailure(status, texts);
    // Tested only after the version call has passed, since before that the two version fields do
    // not hold this system's answer.
    if (apiVersionBelowMinimum()) return refuseApiVersion(operation, texts);

    // The OS version only steers later choices: a text that does not read leaves it at 0, and
    // a failed query must not fail the command afterwards through the report it leaves.
    readOsVersion();
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::init: Filer: %s version: %d %d %d\n",
              filerName.c_str(), m_osMajor, m_osMinor, m_osPatch);
    return 0;
}

int FilerQuillonHolmrack::deinit() {
    SblCommon::deinit();
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::deinit: done => %d\n",
              kUnsupportedVersion);
    // The pointer is still null when init never ran or turned back early, for instance on an empty
    // filer name.
    if (m_connection != nullptr) m_connection->close();
    return kUnsupportedVersion;
}

// ======== the call path ========

bool FilerQuillonHolmrack::isCModeVolumeMoveError(const std::string& reason) {
    // The search is case-sensitive and matches anywhere in the text: "volume is quiesced" matches,
    // "Quiesced" does not. An empty reason matches nothing, so then the error number alone
    // decides.
    for (const char* text : kVolumeMoveReasons) {
        if (reason.find(text) != std::string::npos) {
            FQH_TRACE(CRBL_VERBOSE_LEVEL,
                      "FilerQuillonHolmrack::isCModeVolumeMoveError error: %s matches volume "
                      "move error",
                      reason.c_str());
            return true;
        }
    }
    return false;
}

// Runs before call_qapi dereferences anything. The last argument is the response or, for a call
// without one, the request, so either is enough. On false the caller answers kBadCall and nothing
// is sent.
bool FilerQuillonHolmrack::checkCall(const void* handle, const void* qapi_request_ptr,
                                     const void* resp) {
    CRBL_ASSERT(NULL != handle);
    CRBL_ASSERT(NULL != qapi_request_ptr);
    CRBL_ASSERT(NULL != resp);
    if (handle != nullptr && qapi_request_ptr != nullptr && resp != nullptr) return true;
    FQH_TRACE(CRBL_ADMINERROR_LEVEL,
              "FilerQuillonHolmrack::call_qapi: no interface, call or request/response\n");
    return false;
}

// Loops until an attempt passes, its error is not to be retried, or a limit is reached. Two
// separate budgets apply: moves for volume-move re-sends and retries for other errors. Since each
// pass overwrites result, the caller sees the last attempt only.
int FilerQuillonHolmrack::runQapiCall(const char* apiName, apiResult& result,
                                      const QapiFieldType* request, const QapiFieldType* response,
                                      const std::function<apiResult()>& send) {
    const char* api = apiName != nullptr ? apiName : "";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::call_qapi starting\n");
    // A call that may change something ends what this process keeps of its earlier answers,
    // as in classic mode.
    countCall(apiName);
    const int moveSleep = config_get_int("volmove-cutover-retry-sleep");
    int status = 0;
    int retries = 0;
    int moves = 0;
    bool moving = false;
    for (;;) {
        // With g_volmoveCutoverRetry at 3, a lasting move error leads to four sends: the first one
        // and three more, each after a sleep.
        if (moving && moves < g_volmoveCutoverRetry) {
            FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::call_qapi: vol move retry sleep");
            ++moves;
            sleepSeconds(moveSleep);
        }
        if (request != nullptr && traceOn(CRBL_VERBOSE_LEVEL))
            FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::call_qapi:input : %s\n",
                      request->toString(1).c_str());
        struct timeval before;
        gettimeofday(&before, nullptr);
        result = send();
        // An armed test point fails a call that passed, its value standing in for the error
        // number.
        const int passed = result.status == 0 ? 1 : 0;
        const int hook = testpoint_hitn(passed, kTestpointComponent, api, __FILE__, __LINE__);
        // The value put in takes the same path as a real error: 13158 sets off the volume-move
        // re-sends. The reason is cleared so that no text of the passed call is matched or
        // reported.
        if (passed == 1 && hook != 1) {
            result.status = 1;
            result.error_number = hook;
            result.reason.clear();
        }
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::call_qapi: apiname:%s TIMETAKEN:%lf\n",
                  api, secondsSince(before));
        if (response != nullptr && traceOn(CRBL_VERBOSE_LEVEL))
            FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::call_qapi:output : %s\n",
                      response->toString(1).c_str());
        if (result.status == 0) return 0;

        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::call_qapi: Qapi %s failed with error %d,reason %s\n", api,
                  result.error_number, result.reason.c_str());
        // Comes before the retry decision, so the entry for this interface is dropped even if a
        // re-send then passes.
        if (FilerIdentity::dropsConnection(result.error_number))
            FilerIdentity::drop(m_mgmtInterface);
        // One sign is enough, as the same condition may arrive as a number or only as text.
        const bool moveError = result.error_number == kVolumeMoveCutover ||
                               result.error_number == kVolumeMoveQuiesced ||
                               isCModeVolumeMoveError(result.reason);
        if (moveError && moves < g_volmoveCutoverRetry) {
            // The re-sends are bounded by the move counter alone, so a retry setting of 0 never
            // answers a failed call as passed.
            FQH_TRACE(CRBL_VERBOSE_LEVEL, "Volume Move retry : count :%d ", moves);
            moving = true;
            continue;
        }
        // Declared inside the loop so that each attempt starts with both flags false and no
        // earlier error's verdict carries over.
        bool retry = false, longSleep = false;
        status = CRBL_LAYERED_CODE(
            CRBL_SBL, SBL_FILERQUILLON,
            translateQuillonError(m_operation, result.error_number, retry, longSleep));
        // Once a move error has been seen, other errors end the call at once, and so does a move
        // error after the last re-send. The two budgets therefore never multiply.
        if (!retry || moving) return status;
        // The first wait is always the short one; the long one applies from the second retry on.
        sleepSeconds(longSleep && retries > 0 ? g_QuillonRetrySleepLong : g_QuillonRetrySleep);
        ++retries;
        // The count includes the first send: a limit of 3 means three sends in all, and a limit of
        // 0 or 1 still means one.
        if (retries >= g_QuillonNumRetries) return status;
    }
}

// ======== the raw identity query ========

int FilerQuillonHolmrack::system_get_infoX(qa_server_t* server, Operation* operation,
                                           std::string& systemName, std::string& serialNumber) {
    const char* api = "holmrack-get";
    qa_elem_t* response = qa_server_invoke(server, api, static_cast<const char*>(nullptr));
    int status = callQuillon(server, nullptr, response, operation, api, "");
    // May turn a passed call into a failed one, so the failure branch below can run with a
    // complete response in hand.
    status = testpoint_hitn(status, kTestpointComponent, api, __FILE__, __LINE__);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHOLMRACK::system_get_infoX: Failed %s \n",
                  failureReason(response));
        // Freed only after the trace, which takes its reason text from this response.
        qa_elem_free(response);
        return status;
    }
    const int missing = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_QUILLON_API_ERROR);
    qa_elem_t* info = qa_elem_child(qa_elem_child(response, "attributes"), "holmrack-info");
    const char* name = qa_child_get_string(info, "holmrack-name");
    const char* uuid = qa_child_get_string(info, "uuid");
    const char* aggregate = qa_child_get_string(
        qa_elem_child(qa_elem_child(info, "holmrack-aggr-info-list"), "holmrack-aggr-info"),
        "aggr-name");
    if (name == nullptr) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHOLMRACK::system_get_infoX: Failed could not retrieve "
                  "holmrack-name \n");
        status = missing;
    } else if (uuid == nullptr) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHOLMRACK::system_get_infoX: Failed could not retrieve uuid \n");
        status = missing;
    } else {
        // Copied before the response is freed. When name or uuid is missing, both of the caller's
        // strings stay as they were.
        systemName = name;
        serialNumber = uuid;
        // A missing aggregate matters only while credentials are being stored; other commands, and
        // calls without an operation, still answer 0. Both strings are already set when this error
        // goes back.
        if (aggregate == nullptr && operation != nullptr &&
            operation->getCmdType() == CONFIG_AUTH_SET) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHOLMRACK::system_get_infoX: Failed could not retrieve "
                      "aggr-name \n");
            status =
                CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_AGGR_NOT_ASSIGNED);
        } else {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::system_get_infoX: system name: %s SN: %s\n", name,
                      uuid);
        }
    }
    // The branches above set status instead of returning, so that they all reach this release.
    qa_elem_free(response);
    return status;
}
