#include "sbl/host/ScsiDevice.h"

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
    std::string revision, storageOsText;
    ScsiStatusRecord record;
    int result = ScsiInterface::GetInstance()->scsiInquiry(m_rdskName, vendorId, productId,
                                                           revision, storageOsText, record);
    if (result != ScsiInterface::kAnswered) {
        SD_TRACE(CRBL_VERBOSE_LEVEL, "ScsiDevice::scsiInquiry: %s: %d (%s: %s)\n",
                 m_rdskName.c_str(), result, record.request.c_str(), record.reason.c_str());
        return mapProbeStatus(result);
    }
    storageOs = storageOsText == kStorageOs;
    return 0;
}

int ScsiDevice::scsiGetVizizAttr() {
    uint64_t sizeBytes = 0, sizeBlocks = 0;
    ScsiStatusRecord record;
    int result = ScsiInterface::GetInstance()->scsiGetVizizAttrData(
        m_rdskName, m_lunPath, m_filerName, m_lunState, sizeBytes, sizeBlocks, m_scsiFlag, record);
    if (result != ScsiInterface::kAnswered) {
        SD_TRACE(CRBL_VERBOSE_LEVEL, "ScsiDevice::scsiGetVizizAttr: %s: %d (%s: %s)\n",
                 m_rdskName.c_str(), result, record.request.c_str(), record.reason.c_str());
        return mapProbeStatus(result);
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
