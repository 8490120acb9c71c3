#include "sbl/core/SblDataBank.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "log/trace.h"
#include "sbl/core/Memorizable.h"
#include "sbl/core/SblCommon.h"
#include "common/crbl_errors.h"
#include "sbl/core/sblmisc.h"

#define DB_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SBLDATABANK, __VA_ARGS__)

SblDataBank* SblDataBank::m_SblDataBank = nullptr;

namespace {
const char* str(const char* s) {
    return s ? s : "(null)";
}

bool sameText(const char* a, const char* b) {
    return a && b && strcmp(a, b) == 0;
}

// Holds g_mutex for one scope.
class BankLock {
  public:
    BankLock() { sbl_lock(); }
    ~BankLock() { sbl_unlock(); }
    BankLock(const BankLock&) = delete;
    BankLock& operator=(const BankLock&) = delete;
};
}  // namespace

SblDataBank::SblDataBank() {
    DB_TRACE(CRBL_VERBOSE_LEVEL, "SblDataBank::SblDataBank\n");
}

SblDataBank::~SblDataBank() {
    DB_TRACE(CRBL_VERBOSE_LEVEL, "SblDataBank::~SblDataBank removing SblDataBank\n");
}

SblDataBank* SblDataBank::instanceLocked() {
    if (!m_SblDataBank) m_SblDataBank = new SblDataBank;
    return m_SblDataBank;
}

SblDataBank* SblDataBank::getInstance() {
    BankLock lock;
    return instanceLocked();
}

Memorizable* SblDataBank::find(const char* objName, const char* className, bool withLock) {
    if (withLock) {
        BankLock lock;
        return find(objName, className, false);
    }
    if (!objName || !className) return nullptr;
    SblDataBank* bank = instanceLocked();
    const auto named = bank->m_byName.find(objName);
    if (named == bank->m_byName.end()) return nullptr;
    for (Memorizable* obj : named->second) {
        if (sameText(obj->getClassName(), className)) {
            DB_TRACE(CRBL_DEBUG_LEVEL, "SblDataBank::find: found %s:%s\n", str(className),
                     str(objName));
            return obj;
        }
        DB_TRACE(CRBL_DEBUG_LEVEL,
                 "SblDataBank::find: memorized object %s:%s has namesake in %s class\n",
                 str(className), str(objName), str(obj->getClassName()));
    }
    return nullptr;
}

bool SblDataBank::contains(const Memorizable* obj) {
    BankLock lock;
    const SblDataBank* bank = instanceLocked();
    return bank->m_entries.find(obj) != bank->m_entries.end();
}

void SblDataBank::index(const char* objName, Memorizable* obj, uint64_t order) {
    if (!objName) return;  // never found: no name matches a missing one
    std::vector<Memorizable*>& named = m_byName[objName];
    auto at = named.end();
    while (at != named.begin() && m_entries[*(at - 1)].order > order) --at;
    named.insert(at, obj);
}

void SblDataBank::unindex(const char* objName, const Memorizable* obj) {
    if (!objName) return;
    const auto named = m_byName.find(objName);
    if (named == m_byName.end()) return;
    std::vector<Memorizable*>& objects = named->second;
    objects.erase(std::remove(objects.begin(), objects.end(), obj), objects.end());
    if (objects.empty()) m_byName.erase(named);
}

int SblDataBank::save(Memorizable* obj) {
    BankLock lock;
    if (find(obj->getObjectName(), obj->getClassName(), false)) {
        DB_TRACE(CRBL_DEBUG_LEVEL, "SblDataBank::save: object %s:%s ALREADY memorized\n",
                 str(obj->getClassName()), str(obj->getObjectName()));
        return CRBL_ERROR_MEMORIZED_ALREADY;
    }
    SblDataBank* bank = instanceLocked();
    if (bank->m_entries.find(obj) == bank->m_entries.end()) {
        bank->m_objects.push_back(obj);
        const uint64_t order = bank->m_nextOrder++;
        bank->m_entries[obj] = Entry{std::prev(bank->m_objects.end()), order};
        bank->index(obj->getObjectName(), obj, order);
    }
    DB_TRACE(CRBL_DEBUG_LEVEL, "SblDataBank::save: object %s:%s has been memorized\n",
             str(obj->getClassName()), str(obj->getObjectName()));
    return 0;
}

int SblDataBank::remove(Memorizable* obj) {
    BankLock lock;
    Memorizable* memorizedObject = find(obj->getObjectName(), obj->getClassName(), false);
    if (!memorizedObject) {
        DB_TRACE(CRBL_VERBOSE_LEVEL, "SblDataBank::remove: didn't find object %s:%s\n",
                 str(obj->getClassName()), str(obj->getObjectName()));
        CRBL_ASSERT(NULL != memorizedObject);
    }
    SblDataBank* bank = instanceLocked();
    const auto entry = bank->m_entries.find(obj);
    if (entry != bank->m_entries.end()) {
        bank->unindex(obj->getObjectName(), obj);
        bank->m_objects.erase(entry->second.position);
        bank->m_entries.erase(entry);
    }
    DB_TRACE(CRBL_VERBOSE_LEVEL, "SblDataBank::remove: removed %s:%s from SblDataBank\n",
             str(obj->getClassName()), str(obj->getObjectName()));
    return 0;
}

void SblDataBank::renamed(Memorizable* obj, const char* oldName) {
    BankLock lock;
    SblDataBank* bank = instanceLocked();
    const auto entry = bank->m_entries.find(obj);
    if (entry == bank->m_entries.end()) return;
    bank->unindex(oldName, obj);
    bank->index(obj->getObjectName(), obj, entry->second.order);
}

int SblDataBank::removeAll() {
    SblDataBank* bank = instanceLocked();
    std::list<Memorizable*>& objects = bank->m_objects;
    while (!objects.empty()) {
        Memorizable* obj = objects.front();
        objects.pop_front();
        CRBL_ASSERT(NULL != obj);
        if (obj) bank->unindex(obj->getObjectName(), obj);
        bank->m_entries.erase(obj);
        delete obj;
    }
    return 0;
}

std::string SblDataBank::describe(const char* className, const char* objName) {
    std::string text;
    int position = 0;
    for (Memorizable* obj : instanceLocked()->m_objects) {
        if (!obj) break;
        ++position;
        if (className && !sameText(obj->getClassName(), className)) continue;
        if (objName && !sameText(obj->getObjectName(), objName)) continue;
        SblCommon* common = dynamic_cast<SblCommon*>(obj);
        text += "\n\t" + std::to_string(position) + "\t" + str(obj->getClassName()) +
                " :: " + str(obj->getObjectName()) + " " +
                (common && common->getOwnerOperation() ? "X" : "") + "\n\t\t" + obj->dump();
    }
    return text;
}

void SblDataBank::show(const char* className, const char* objName) {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_OPERATION, "SblDataBank::show  %s\n",
              describe(className, objName).c_str());
}
