// One source host entity named on a snapshot-connect command line with the destination names it
// is to be connected as. A plain record created on the heap and held by pointer; whoever hands a
// set to another list hands a deep copy (the five texts and a new copy of the soft pointer), so
// that every list can delete what it holds.
#ifndef SBL_HOST_FILESPECSET_H
#define SBL_HOST_FILESPECSET_H

#include <list>
#include <memory>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"

struct FileSpecSet {
    FileSpecSet() = default;
    FileSpecSet(const std::string& setClass, const std::string& source)
        : src(source), className(setClass) {}
    FileSpecSet(const FileSpecSet& other)
        : src(other.src),
          destdg(other.destdg),
          destlv(other.destlv),
          destfs(other.destfs),
          className(other.className),
          softPtr(other.softPtr ? new SoftPointer(*other.softPtr) : nullptr) {}
    FileSpecSet& operator=(const FileSpecSet&) = delete;

    // A deep copy on the heap, the caller's; null when out of memory.
    FileSpecSet* copy() const;
    const std::string& getClassName() const { return className; }
    // The destination of the class: destdg for "DiskGroup", destlv for "HostVolume", destfs for
    // "FileSystem"; null for any other class.
    const std::string* destinationOf(const std::string& setClass) const;
    // " FileSpecSet: class: <class> src: <src> destdg: <dg> destlv: <lv> destfs: <fs>", for
    // traces.
    std::string toString() const;
    std::string print() const { return toString(); }

    std::string src;        // as given: disk group, "group/volume" or mount point
    std::string destdg;     // empty when neither given nor derived
    std::string destlv;     // the host volume's own name once the set is complete
    std::string destfs;     // destination mount point
    std::string className;  // "DiskGroup", "HostVolume" or "FileSystem"
    HeldSoftPointer softPtr;
};

// A list whose sets its holder owns.
using FileSpecSetList = HeldList<FileSpecSet, DeleteObject<FileSpecSet>>;

// Class names of the sets.
inline constexpr const char* CLASS_DG = "DiskGroup";
inline constexpr const char* CLASS_HV = "HostVolume";
inline constexpr const char* CLASS_FS = "FileSystem";

// A copy (the caller's) of the first set whose destination for className equals name; with
// matchClass only sets of that class are looked at. An empty name never matches; null when no
// set does. className must be "DiskGroup", "HostVolume" or "FileSystem".
FileSpecSet* findFileSpecSetByDest(const std::list<FileSpecSet*>& sets,
                                   const std::string& className, const std::string& name,
                                   bool matchClass);

// Deletes every set of the list and empties it.
void deleteFileSpecSets(std::list<FileSpecSet*>& sets);

#endif  // SBL_HOST_FILESPECSET_H
