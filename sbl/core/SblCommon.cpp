#include "sbl/core/SblCommon.h"

#include <memory>


#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "common/crbl_errors.h"

#define SC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_COMMON, __VA_ARGS__)

namespace {
const char* str(const char* s) {
    return s ? s : "(null)";
}

constexpr int kObjectBusy = CRBL_LAYERED_CODE(CRBL_SBL, SBL_COMMON, CRBL_ERROR_OBJECT_BUSY);
constexpr int kDevError = CRBL_LAYERED_CODE(CRBL_SBL, SBL_COMMON, CRBL_ERROR_SBL_DEV_ERROR);
constexpr int kDataBankInTrouble =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_COMMON, CRBL_ERROR_SBLDATABANK_IN_TROUBLE);
constexpr int kExistsSet = 2;

// Module of the "memorized already" trace line.
constexpr int kMemorizedAlreadyModule = 17;
}  // namespace

SblCommon::SblCommon(const char* objName, const char* className)
    : Memorizable(objName, className),
      m_refCount(0),
      m_exists(0),
      m_lastError(0),
      m_ownerOperation(nullptr) {
    SC_TRACE(CRBL_DEBUG_LEVEL, "SblCommon:: %s:%s\n", str(m_className.get()), str(m_objName.get()));
}

SblCommon::~SblCommon() {
    SC_TRACE(CRBL_DEBUG_LEVEL, "SblCommon::~SblCommon: %s:%s\n", str(m_className.get()),
             str(m_objName.get()));
}

bool SblCommon::exists() {
    return m_exists == kExistsSet;
}

void SblCommon::setExists(bool exists) {
    m_exists = exists ? kExistsSet : 0;
}

int SblCommon::getLastError() {
    return m_lastError;
}

void SblCommon::setLastError(int error) {
    m_lastError = error;
}

Operation* SblCommon::getOwnerOperation() {
    return m_ownerOperation;
}

int SblCommon::init() {
    return 0;
}

int SblCommon::deinit() {
    return 0;
}

int SblCommon::collectInfo() {
    return 1;
}

SblCommon* SblCommon::useMemorized(const char* className, const char* objName, Operation* operation,
                                   int* ret_p) {
    SblCommon* found = dynamic_cast<SblCommon*>(SblDataBank::find(objName, className));
    if (!found) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SblCommon::initialize: %s: %s expected to be in SblDataBank!\n", className,
                 objName);
        CRBL_ASSERT(NULL != found);
        *ret_p = kDataBankInTrouble;
        return nullptr;
    }
    Operation* owner = found->getOwnerOperation();
    if (owner == nullptr) {
        found->setOwnerOperation(operation);
    } else if (owner != operation && !(operation && operation->canShareObjects())) {
        // The owner keeps the object; the requester is told to retry.
        if (operation) {
            operation->reportError(
                found->getObjectName(), found->getClassName(), kObjectBusy, CRBL_COMMANDERROR_LEVEL,
                1104, "Kelvane unable to access %s; please retry. \n", found->getObjectName());
        }
        SC_TRACE(CRBL_COMMANDERROR_LEVEL, "SblCommon::initialize: unable to access %s: %s\n",
                 className, objName);
        *ret_p = kObjectBusy;
        return nullptr;
    }
    ++found->m_refCount;
    *ret_p = 0;
    return found;
}

SblCommon* SblCommon::initialize(SblCommon* obj, Operation* operation, int* ret_p) {
    CRBL_ASSERT(NULL != obj);
    CRBL_ASSERT(NULL != ret_p);
    if (!obj || !ret_p) {
        if (ret_p) *ret_p = CRBL_ERROR_INVALID_ARGUMENTS;
        return nullptr;
    }

    // Copies: the new object may be deleted below while its names are still needed.
    const std::string className = str(obj->getClassName());
    if (!obj->getObjectName()) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SblCommon::initialize: failed to get %s object name\n",
                 className.c_str());
        CRBL_ASSERT(NULL != obj->getObjectName());
        *ret_p = kDevError;
        return nullptr;
    }
    const std::string objName = obj->getObjectName();
    SC_TRACE(CRBL_DEBUG_LEVEL, "SblCommon::initialize:   %s: %s\n", className.c_str(),
             objName.c_str());
    // The new object is ours until it is registered and handed out.
    std::unique_ptr<SblCommon> made(obj);

    SblCommon* result;
    if (obj->isMemorizedAlready()) {
        CrblTrace(CRBL_DEBUG_LEVEL, CRBL_SBL, kMemorizedAlreadyModule,
                  "SblCommon::initialize: %s memorized already\n", objName.c_str());
        obj->deinit();
        made.reset();
        result = useMemorized(className.c_str(), objName.c_str(), operation, ret_p);
        if (!result) return nullptr;
    } else {
        obj->setOwnerOperation(operation);
        int ret = obj->init();
        if (ret != 0) {
            SC_TRACE(CRBL_ADMINERROR_LEVEL, "SblCommon::initialize: failed: %s: %s %d\n",
                     className.c_str(), objName.c_str(), ret);
            *ret_p = ret;
            return nullptr;
        }
        ++obj->m_refCount;
        SC_TRACE(CRBL_DEBUG_LEVEL, "SblCommon::initialize: memorize %s: %s\n", className.c_str(),
                 objName.c_str());
        int memorized = obj->memorize();
        if (memorized == CRBL_ERROR_MEMORIZED_ALREADY) {
            // Another thread registered a namesake since the test above.
            SC_TRACE(CRBL_DEBUG_LEVEL, "SblCommon::initialize: use memorized: %s: %s\n",
                     className.c_str(), objName.c_str());
            obj->deinit();
            made.reset();
            result = useMemorized(className.c_str(), objName.c_str(), operation, ret_p);
            if (!result) return nullptr;
        } else if (memorized != 0) {
            // An object that is neither registered nor recorded with its owner would be
            // reachable by nobody: drop it instead of handing it out with the failure.
            obj->deinit();
            *ret_p = memorized;
            return nullptr;
        } else {
            // The hook's reports are its own business: the operation keeps the ones it had.
            if (operation) {
                ErrorReportList saved;
                operation->saveErrorReportList(saved);
                obj->collectInfo();
                operation->clearErrorReports();
                operation->restoreErrorReportList(saved);
            } else {
                obj->collectInfo();
            }
            result = made.release();
        }
    }

    if (operation) {
        int retTmp = operation->saveObjectName(result);
        CRBL_ASSERT(CRBL_ERROR_NO_PERMISSION != retTmp);
    }
    SC_TRACE(CRBL_DEBUG_LEVEL, "SblCommon::initialize: %s: %s (%d) %s\n", className.c_str(),
             objName.c_str(), result->m_refCount, result->exists() ? "+" : "-");
    *ret_p = 0;
    return result;
}

SblCommon* SblCommon::findRegistered(const char* className, const std::string& objName,
                                     Operation* operation, int* ret_p) {
    *ret_p = 0;
    if (SblDataBank::find(objName.c_str(), className) == nullptr) return nullptr;
    SblCommon* result = useMemorized(className, objName.c_str(), operation, ret_p);
    if (result == nullptr) {
        // Dropped since the look-up above: the caller makes a new object as before.
        if (*ret_p == kDataBankInTrouble) *ret_p = 0;
        return nullptr;
    }
    if (operation) {
        int retTmp = operation->saveObjectName(result);
        CRBL_ASSERT(CRBL_ERROR_NO_PERMISSION != retTmp);
    }
    return result;
}

SblCommon* SblCommon::acquireNamed(const char* className, const std::string& objName,
                                   Operation* operation, int& status,
                                   const std::function<SblCommon*()>& make) {
    SblCommon* registered = findRegistered(className, objName, operation, &status);
    if (registered != nullptr || status != 0) return registered;
    SblCommon* made = make();
    if (made == nullptr) {
        status = CRBL_ERROR_NO_MEMORY;
        return nullptr;
    }
    return initialize(made, operation, &status);
}

int SblCommon::deinitialize() {
    if (m_refCount > 0) {
        --m_refCount;
        SC_TRACE(CRBL_DEBUG_LEVEL, "SblCommon::deinitialize: %s: %s (ref=%d)\n",
                 str(m_className.get()), str(m_objName.get()), m_refCount);
        return 0;
    }
    int old_refcount = m_refCount;
    m_refCount = 0;
    SC_TRACE(CRBL_FATALERROR_LEVEL, "SblCommon::deinitialize: %s: %s (ref=%d) old_ref=%d\n",
             str(m_className.get()), str(m_objName.get()), m_refCount, old_refcount);
    if (g_DebugModeEnabled) CRBL_ASSERT(old_refcount > 0);
    return 0;
}

int SblCommon::destroy(Operation* operation) {
    if (getOwnerOperation() != operation) return CRBL_ERROR_NO_PERMISSION;
    if (m_refCount >= 2) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SblCommon::destroy: BUSY %s: %s ref=%d\n",
                 str(m_className.get()), str(m_objName.get()), m_refCount);
        return CRBL_ERROR_BUSY;
    }
    if (m_refCount <= 0) return CRBL_ERROR_INVALID_ARGUMENTS;

    int ret = unsetOwnerOperation(operation);
    if (ret != 0) return ret;
    if (operation) {
        ret = operation->removeObjectName(this);
        if (g_DebugModeEnabled) CRBL_ASSERT(0 == ret);
    }
    ret = SblDataBank::remove(this);
    if (ret == 0) delete this;
    return ret;
}

int SblCommon::setOwnerOperation(Operation* operation) {
    CRBL_ASSERT(NULL == m_ownerOperation);
    m_ownerOperation = operation;
    return 0;
}

int SblCommon::unsetOwnerOperation(Operation* operation) {
    if (m_ownerOperation == nullptr) {
        SC_TRACE(CRBL_INFO_LEVEL,
                 "SblCommon::unsetOwnerOperation: %s %s does NOT have owner operation\n",
                 str(m_className.get()), str(m_objName.get()));
        return 0;
    }
    if (m_ownerOperation != operation) return CRBL_ERROR_NO_PERMISSION;
    m_ownerOperation = nullptr;
    if (m_refCount != 1) {
        SC_TRACE(CRBL_VERBOSE_LEVEL, "SblCommon::unsetOwnerOperation: %s %s bad refcount %d\n",
                 str(m_className.get()), str(m_objName.get()), m_refCount);
    }
    return 0;
}
