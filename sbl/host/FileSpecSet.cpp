/*
 * Copies, prints, searches and frees the records that pair a source entity with its destination
 * names; a search picks the text to compare by class and hands out a copy, so the result outlives
 * the list.
 */
#include "sbl/host/FileSpecSet.h"

#include <cassert>
#include <new>

FileSpecSet* FileSpecSet::copy() const {
    return new (std::nothrow) FileSpecSet(*this);
}

const std::string* FileSpecSet::destinationOf(const std::string& setClass) const {
    if (setClass == CLASS_DG) return &destdg;
    if (setClass == CLASS_HV) return &destlv;
    if (setClass == CLASS_FS) return &destfs;
    return nullptr;
}

std::string FileSpecSet::toString() const {
    return " FileSpecSet: class: " + className + " src: " + src + " destdg: " + destdg +
           " destlv: " + destlv + " destfs: " + destfs;
}

FileSpecSet* findFileSpecSetByDest(const std::list<FileSpecSet*>& sets,
                                   const std::string& className, const std::string& name,
                                   bool matchClass) {
    const bool known = className == CLASS_DG || className == CLASS_HV || className == CLASS_FS;
    assert(known && "findFileSpecSetByDest: unknown class");
    // With assertions compiled out an unknown class ends here, before destinationOf could answer
    // null and be dereferenced below.
    if (!known || name.empty()) return nullptr;
    for (const FileSpecSet* set : sets) {
        if (set == nullptr) continue;
        // Without matchClass, a host volume set whose destdg is "dg1" also answers a search for
        // the disk group "dg1".
        if (matchClass && set->className != className) continue;
        if (*set->destinationOf(className) == name) return set->copy();
    }
    return nullptr;
}

void deleteFileSpecSets(std::list<FileSpecSet*>& sets) {
    while (!sets.empty()) {
        delete sets.front();
        sets.pop_front();
    }
}
