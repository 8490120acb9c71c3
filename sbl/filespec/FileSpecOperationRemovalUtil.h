// Small helpers shared by the removal walks of the host-entity engine: the words of a delete or a
// disconnect, owned copies of soft-pointer lists, and the verbose test of the command record.
#ifndef SBL_FILESPEC_REMOVALUTIL_H
#define SBL_FILESPEC_REMOVALUTIL_H

#include <list>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"

namespace removal {

// delete (false) or disconnect (true): the words and the access level of the storage systems.
struct Words {
    std::string verb;
    std::string past;
    std::string gerund;
    int accessLevel;
};

inline Words wordsFor(bool disconnect) {
    if (disconnect) return {"disconnect", "disconnected", "disconnecting", 5};
    return {"delete", "deleted", "deleting", 4};
}

// Appends copies of the entries (the caller owns them) that dst does not name yet; the entries
// an object hands out stay valid only while it is held, so the walks keep their own.
inline void appendCopies(SoftPointerList& dst, const std::list<SoftPointer*>& src,
                         bool unique = true) {
    for (const SoftPointer* sp : src) {
        if (sp == nullptr) continue;
        if (unique && SoftPointer::find(dst, sp)) continue;
        dst.push_back(new SoftPointer(*sp));
    }
}

// Adds a copy unless the list names the object already.
inline void addCopy(SoftPointerList& list, const SoftPointer& sp) {
    if (!SoftPointer::find(list, &sp)) list.push_back(new SoftPointer(sp));
}

// Deletes the entry naming the same object, if any.
inline void dropEntry(SoftPointerList& list, const SoftPointer& sp) {
    list.removeEntry(&sp);
}

}  // namespace removal

#endif  // SBL_FILESPEC_REMOVALUTIL_H
