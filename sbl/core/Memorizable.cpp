/*
 * Gives a named object its identity, a class name plus an object name held as private copies, and
 * keeps its registered flag in step with the SblDataBank. The constructor copies the names;
 * memorize() and forget() hand the object to the bank and set or drop the flag; the queries
 * compare the flag or the names with what the bank holds. A failed copy leaves the object unnamed,
 * and memorize() then refuses it without reaching the bank.
 */
#include "sbl/core/Memorizable.h"

#include <cstdlib>
#include <cstring>

#include "log/trace.h"
#include "sbl/core/SblDataBank.h"
#include "common/crbl_errors.h"

#define MEM_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_MEMORIZABLE, __VA_ARGS__)

namespace {
const char* str(const char* s) {
    return s ? s : "(null)";
}
}  // namespace

Memorizable::Memorizable(const char* objName, const char* myClassName) : m_memorized(false) {
    CRBL_ASSERT(NULL != objName);
    CRBL_ASSERT(NULL != myClassName);
    MEM_TRACE(CRBL_DEBUG_LEVEL, "Memorizable:: %s:%s\n", str(myClassName), str(objName));
    if (objName) m_objName.reset(strdup(objName));
    if (!m_objName) {
        MEM_TRACE(CRBL_FATALERROR_LEVEL, "Memorizable:: class %s, %s NO MEMORY\n", str(myClassName),
                  str(objName));
    }
    if (myClassName) m_className.reset(strdup(myClassName));
    if (!m_className) {
        // An object without a class name cannot be registered; drop its name too so that
        // every later step sees it as unnamed.
        MEM_TRACE(CRBL_FATALERROR_LEVEL, "Memorizable:: class: %s MEMORY (%s)\n", str(myClassName),
                  str(objName));
        m_objName.reset();
    }
}

Memorizable::~Memorizable() {
    MEM_TRACE(CRBL_DEBUG_LEVEL, "Memorizable::~Memorizable: %s:%s\n", str(m_className.get()),
              str(m_objName.get()));
}

int Memorizable::memorize() {
    if (!m_objName || !m_className)
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_MEMORIZABLE, CRBL_ERROR_NOT_MEMORIZED);
    int ret = SblDataBank::save(this);
    // Set only after a successful save, so an object the bank turned down does not pass for a
    // registered one.
    if (ret == 0) m_memorized = true;
    return ret;
}

int Memorizable::forget() {
    m_memorized = false;
    return SblDataBank::remove(this);
}

const char* Memorizable::getObjectName() const {
    return m_objName.get();
}

const char* Memorizable::getClassName() const {
    return m_className.get();
}

void Memorizable::clearMemorizedFlag() {
    m_memorized = false;
}

bool Memorizable::isMemorized() {
    // Flag and bank must agree. A mismatch is traced and asserted, and the flag's own value is
    // still what the caller gets.
    if (m_memorized != SblDataBank::contains(this)) {
        MEM_TRACE(CRBL_FATALERROR_LEVEL, "Memorizable::isMemorized: SblDataBank ERROR: %s:%s\n",
                  str(m_className.get()), str(m_objName.get()));
        CRBL_ASSERT(m_memorized == SblDataBank::contains(this));
    }
    return m_memorized;
}

bool Memorizable::isMemorizedAlready() {
    if (m_memorized) {
        MEM_TRACE(CRBL_FATALERROR_LEVEL,
                  "Memorizable::isMemorizedAlready: ERROR: This call makes sense only if THIS "
                  "object is NOT memorized yet %s:%s\n",
                  str(m_className.get()), str(m_objName.get()));
        if (g_DebugModeEnabled) CRBL_ASSERT(!m_memorized);
    }
    if (!m_objName || !m_className) return false;
    // Searches by the two names, not by address, so a different object with the same names counts
    // as a hit.
    return SblDataBank::find(m_objName.get(), m_className.get()) != nullptr;
}

int Memorizable::setName(const char* newName) {
    CRBL_ASSERT(NULL != newName);
    if (!newName) return CRBL_ERROR_INVALID_ARGUMENTS;
    // Copied before the old name is touched: when memory runs out the object keeps its name and
    // its place in the bank.
    char* copy = strdup(newName);
    if (!copy) {
        MEM_TRACE(CRBL_FATALERROR_LEVEL, "Memorizable::setName class %s, %s NO MEMORY\n",
                  str(m_className.get()), newName);
        return CRBL_ERROR_NO_MEMORY;
    }
    std::unique_ptr<char, FreeText> old(copy);
    // After the swap old holds the previous name. It must live until renamed() has had it, and is
    // freed on return.
    m_objName.swap(old);
    // Found by the new name from now on, as everywhere else.
    SblDataBank::renamed(this, old.get());
    return 0;
}
