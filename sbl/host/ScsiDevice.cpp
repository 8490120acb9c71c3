#include "sbl/host/ScsiDevice.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "assistant/bridge/assist_bridge.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/scsiutils/scsiutils.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"

#define SD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SCSIDEV, __VA_ARGS__)

namespace {

constexpr int kNotTessalyDev = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SCSIDEV, CRBL_ERROR_NOT_TESSALY_DEV);
const char* const kSupportedVendor = "TESSALY";
// A partner's arrays answer with their own vendor id and our storage OS.
const char* const kPartnerVendor = "IBM";
const char* const kStorageOs = "CADMOS";

int layered(int status) {
    return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SCSIDEV, status);
}

// What a device node answered, kept for the rest of the command: many objects of one command
// stand for the same node (a physical device of a file system, of a disk group, of a LUN
// listing), and each would ask it again. An answer holds in the process that asked (a command
// runs in a process of its own) until the command changes something under the host's devices
// (a map, an unmap, a restore, a rescan: the host epoch moves on) or rediscovers them (the
// cache switched off: what was asked before no longer stands, what is asked from then on does);
// only answers are kept, never a failure.
struct NodeAnswers {
    pid_t pid = 0;
    unsigned long epoch = 0;
    unsigned long generation = 0;
    bool inquired = false;
    std::string vendorId, productId, storageOsText;
    bool attributes = false;
    std::string lunPath, filerName;
    int32_t lunState = -1;
    bool scsiFlag = false;
};

std::mutex g_answersMutex;
std::map<std::string, NodeAnswers> g_answers;
unsigned long g_generation = 0;  // moved on by each rediscovery; under the mutex

// The node's answers that still hold (fresh ones when none do); called with the mutex held.
NodeAnswers& answersOf(const std::string& node) {
    NodeAnswers& answers = g_answers[node];
    pid_t pid = getpid();
    unsigned long epoch = crbl_bridge_host_epoch();
    if (answers.pid != pid || answers.epoch != epoch || answers.generation != g_generation) {
        answers = NodeAnswers();
        answers.pid = pid;
        answers.epoch = epoch;
        answers.generation = g_generation;
    }
    return answers;
}

// A node that failed to answer has nothing kept: the next object asks it again. Its status as
// the device's.
int failedProbe(const char* what, const std::string& node, int result,
                const ScsiStatusRecord& record) {
    SD_TRACE(CRBL_VERBOSE_LEVEL, "ScsiDevice::%s: %s: %d (%s: %s)\n", what, node.c_str(), result,
             record.request.c_str(), record.reason.c_str());
    std::lock_guard<std::mutex> hold(g_answersMutex);
    answersOf(node) = NodeAnswers();
    return ScsiDevice::mapProbeStatus(result);
}

}  // namespace

bool ScsiDevice::s_useScsiCache = true;

ScsiDevice::ScsiDevice(const char* rdskname, const char* ownerClassName, const char* ownerObjName)
    : m_rdskName(rdskname ? rdskname : ""),
      m_ownerClassName(ownerClassName ? ownerClassName : ""),
      m_ownerObjName(ownerObjName ? ownerObjName : "") {
    CRBL_ASSERT(rdskname != NULL && ownerClassName != NULL && ownerObjName != NULL);
}

bool ScsiDevice::isScsiCacheUsable() const {
    return m_probed && s_useScsiCache;
}

void ScsiDevice::enableScsiCache() {
    s_useScsiCache = true;
}

void ScsiDevice::disableScsiCache() {
    s_useScsiCache = false;
    std::lock_guard<std::mutex> hold(g_answersMutex);
    ++g_generation;
}

int32_t ScsiDevice::getLunState() const {
    CRBL_ASSERT(m_translated);
    return m_lunState;
}

bool ScsiDevice::getScsiFlag() const {
    CRBL_ASSERT(m_translated);
    return m_scsiFlag;
}

std::string ScsiDevice::toString() const {
    return m_rdskName + " => " + m_filerName + ":" + m_lunPath;
}

int ScsiDevice::mapProbeStatus(int result) {
    if (result == ScsiInterface::kAnswered) return 0;
    if (result == ScsiInterface::kNoAnswer) return CRBL_ERROR_VIZIZ_UNMAPPED;
    return CRBL_ERROR_DEVICE_NOT_FOUND;
}

int ScsiDevice::translate(Operation* operation) {
    CRBL_ASSERT(operation != NULL);
    m_probed = true;
    m_translated = false;
    ErrorReport* report = nullptr;
    int status = getScsiInformationX(report);
    if (status != 0) {
        if (operation != nullptr)
            operation->addErrorReport(report);
        else
            delete report;
        return status;
    }
    m_translated = true;
    return 0;
}

int ScsiDevice::scsiInquiry(std::string& vendorId, std::string& productId, bool& storageOs) {
    {
        std::lock_guard<std::mutex> hold(g_answersMutex);
        const NodeAnswers& kept = answersOf(m_rdskName);
        if (kept.inquired) {
            vendorId = kept.vendorId;
            productId = kept.productId;
            storageOs = kept.storageOsText == kStorageOs;
            return 0;
        }
    }
    std::string revision, storageOsText;
    ScsiStatusRecord record;
    int result = ScsiInterface::GetInstance()->scsiInquiry(m_rdskName, vendorId, productId,
                                                           revision, storageOsText, record);
    if (result != ScsiInterface::kAnswered)
        return failedProbe("scsiInquiry", m_rdskName, result, record);
    storageOs = storageOsText == kStorageOs;
    std::lock_guard<std::mutex> hold(g_answersMutex);
    NodeAnswers& kept = answersOf(m_rdskName);
    kept.inquired = true;
    kept.vendorId = vendorId;
    kept.productId = productId;
    kept.storageOsText = storageOsText;
    return 0;
}

int ScsiDevice::scsiGetVizizAttr() {
    {
        std::lock_guard<std::mutex> hold(g_answersMutex);
        const NodeAnswers& kept = answersOf(m_rdskName);
        if (kept.attributes) {
            m_lunPath = kept.lunPath;
            m_filerName = kept.filerName;
            m_lunState = kept.lunState;
            m_scsiFlag = kept.scsiFlag;
            return 0;
        }
    }
    uint64_t sizeBytes = 0, sizeBlocks = 0;
    ScsiStatusRecord record;
    int result = ScsiInterface::GetInstance()->scsiGetVizizAttrData(
        m_rdskName, m_lunPath, m_filerName, m_lunState, sizeBytes, sizeBlocks, m_scsiFlag, record);
    if (result != ScsiInterface::kAnswered)
        return failedProbe("scsiGetVizizAttr", m_rdskName, result, record);
    {
        std::lock_guard<std::mutex> hold(g_answersMutex);
        NodeAnswers& kept = answersOf(m_rdskName);
        kept.attributes = true;
        kept.lunPath = m_lunPath;
        kept.filerName = m_filerName;
        kept.lunState = m_lunState;
        kept.scsiFlag = m_scsiFlag;
    }
    SD_TRACE(CRBL_DEBUG_LEVEL, "ScsiDevice::scsiGetVizizAttr: %s state %d\n", toString().c_str(),
             m_lunState);
    return 0;
}

int ScsiDevice::getScsiInformationX(ErrorReport*& report) {
    CRBL_ASSERT(!m_rdskName.empty());
    report = nullptr;
    std::string vendorId, productId;
    bool storageOs = false;
    int status = scsiInquiry(vendorId, productId, storageOs);
    if (status != 0) {
        int code = layered(status);
        if (status == CRBL_ERROR_VIZIZ_UNMAPPED) {
            report = ErrorReport::create(
                m_ownerObjName, m_ownerClassName, CRBL_ERROR_VIZIZ_UNMAPPED, CRBL_ADMINERROR_LEVEL,
                1218,
                "Device %s - SCSI Inquiry has failed. LUN not responding. \nPlease check the LUN "
                "status on the storage system and bring the LUN online if necessary",
                m_rdskName.c_str());
        } else {
            report = ErrorReport::create(m_ownerObjName, m_ownerClassName, code,
                                         CRBL_ADMINERROR_LEVEL, 3250,
                                         "Device %s - SCSI Inquiry has failed. LUN not "
                                         "responding.\n",
                                         m_rdskName.c_str());
        }
        return code;
    }
    bool supported = vendorId == kSupportedVendor || (vendorId == kPartnerVendor && storageOs);
    if (!supported) {
        report = ErrorReport::create(
            m_ownerObjName, m_ownerClassName, kNotTessalyDev, CRBL_ADMINERROR_LEVEL, 1899,
            "%s is not a supported %s device. VendorID: '%s'; "
            "ProductID: '%s'\n",
            m_ownerObjName.c_str(), kSupportedVendor, vendorId.c_str(), productId.c_str());
        return kNotTessalyDev;
    }
    status = scsiGetVizizAttr();
    if (status != 0) {
        int code = layered(status);
        report =
            ErrorReport::create(m_ownerObjName, m_ownerClassName, code, CRBL_ADMINERROR_LEVEL, 1216,
                                "LUN not responding: %s\nPlease check the LUN status on the "
                                "storage system and bring the LUN online if necessary",
                                m_ownerObjName.c_str());
        return code;
    }
    return 0;
}
