#include "sbl/core/SoftPointer.h"

#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblCommon.h"
#include "common/crbl_errors.h"

#define SP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_COMMON, __VA_ARGS__)

namespace {
const char* str(const char* s) {
    return s ? s : "";
}
}  // namespace

SoftPointer::SoftPointer(const std::string& className, const std::string& objName,
                         const std::string& context)
    : m_objName(objName), m_className(className), m_context(context) {
    SP_TRACE(CRBL_DEBUG_LEVEL, "SoftPointer:: %s:%s\n", m_className.c_str(), m_objName.c_str());
}

SoftPointer::SoftPointer(SblCommon* obj)
    : m_objName(str(obj->getObjectName())),
      m_className(str(obj->getClassName())),
      m_context(obj->getContext()) {
    SP_TRACE(CRBL_DEBUG_LEVEL, "SoftPointer:: %s:%s\n", m_className.c_str(), m_objName.c_str());
}

SoftPointer::SoftPointer(const SoftPointer& other)
    : m_objName(other.m_objName), m_className(other.m_className), m_context(other.m_context) {
    SP_TRACE(CRBL_DEBUG_LEVEL, "SoftPointer:: %s:%s (cloned)\n", m_className.c_str(),
             m_objName.c_str());
}

SoftPointer::~SoftPointer() {
    SP_TRACE(CRBL_DEBUG_LEVEL, "SoftPointer::~SoftPointer: %s:%s\n", m_className.c_str(),
             m_objName.c_str());
}

std::string SoftPointer::getName() const {
    return m_objName;
}

std::string SoftPointer::getClassName() const {
    return m_className;
}

bool SoftPointer::operator<(const SoftPointer& other) const {
    if (m_className != other.m_className) return m_className < other.m_className;
    return m_objName < other.m_objName;
}

bool SoftPointer::isSame(const SoftPointer& a, const SoftPointer& b) {
    return a.m_objName == b.m_objName && a.m_className == b.m_className;
}

bool SoftPointer::find(const std::list<SoftPointer*>& list, const std::string& className,
                       const std::string& objName) {
    // The members themselves, not copies of them: an operation looks its owned objects up in
    // a list that grows with every snapshot a listing makes.
    for (const SoftPointer* sp : list)
        if (sp && sp->m_objName == objName && sp->m_className == className) return true;
    return false;
}

bool SoftPointer::find(const std::list<SoftPointer*>& list, const SoftPointer* sp) {
    return sp && find(list, sp->m_className, sp->m_objName);
}

SoftPointer* SoftPointer::remove(std::list<SoftPointer*>& list, const std::string& className,
                                 const std::string& objName) {
    for (SoftPointer* sp : list) {
        if (sp && sp->m_objName == objName && sp->m_className == className) {
            list.remove(sp);
            SP_TRACE(CRBL_VERBOSE_LEVEL, "SoftPointer::remove: %s:%s\n", className.c_str(),
                     objName.c_str());
            return sp;
        }
    }
    return nullptr;
}

SoftPointer* SoftPointer::removeEntry(std::list<SoftPointer*>& list, const SoftPointer* sp) {
    if (!sp) return nullptr;
    // Copies: the entry may be one of the list's own nodes.
    std::string className = sp->m_className, objName = sp->m_objName;
    return remove(list, className, objName);
}

int SoftPointer::clearList(std::list<SoftPointer*>& list) {
    SoftPointerList entries;
    entries.splice(entries.end(), list);
    return 0;
}

std::list<SoftPointer*>* SoftPointer::cloneList(const std::list<SoftPointer*>& list) {
    auto* copy = new std::list<SoftPointer*>;
    for (const SoftPointer* sp : list) copy->push_back(new SoftPointer(*sp));
    return copy;
}

bool SoftPointer::listsEqual(std::list<SoftPointer*>& a, std::list<SoftPointer*>& b) {
    bool equal = true;
    for (SoftPointer* sp : a)
        if (!removeEntry(b, sp)) equal = false;
    // Whatever b still holds after every entry of a took one of its namesakes is an extra
    // entry of b, even when a names it too ({A} against {A, A}).
    if (!b.empty()) equal = false;
    std::list<SoftPointer*> leftInB;
    leftInB.swap(b);
    for (SoftPointer* sp : leftInB) removeEntry(a, sp);
    return equal;
}

int SoftPointer::collectFileSpecs(const std::list<SoftPointer*>& a,
                                  const std::list<SoftPointer*>& b,
                                  std::list<SoftPointer*>& onlyInA,
                                  std::list<SoftPointer*>& onlyInB) {
    for (SoftPointer* filespec : a) {
        CRBL_ASSERT(NULL != filespec);
        if (filespec && !find(b, filespec)) onlyInA.push_back(filespec);
    }
    for (SoftPointer* filespec : b) {
        CRBL_ASSERT(NULL != filespec);
        if (filespec && !find(a, filespec)) onlyInB.push_back(filespec);
    }
    return 0;
}

int SoftPointer::findFileSpecs(const std::list<SoftPointer*>& a, const std::list<SoftPointer*>& b,
                               std::list<SoftPointer*>& out) {
    for (SoftPointer* filespec : a) {
        CRBL_ASSERT(NULL != filespec);
        if (filespec && find(b, filespec)) out.push_back(filespec);
    }
    return 0;
}
