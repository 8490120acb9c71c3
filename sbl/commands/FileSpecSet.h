// One source file spec named on a snapshot-connect command line with its destination names.
// A plain record held by pointer; whoever passes a set to another list passes a deep copy.
#ifndef SBL_COMMANDS_FILESPECSET_H
#define SBL_COMMANDS_FILESPECSET_H

#include <string>

#include "sbl/core/SoftPointer.h"

struct FileSpecSet {
    FileSpecSet() = default;
    FileSpecSet(const FileSpecSet& other)
        : src(other.src),
          destdg(other.destdg),
          destlv(other.destlv),
          destfs(other.destfs),
          className(other.className),
          softPtr(other.softPtr ? new SoftPointer(*other.softPtr) : nullptr) {}
    FileSpecSet& operator=(const FileSpecSet&) = delete;
    ~FileSpecSet() { delete softPtr; }

    const std::string& getClassName() const { return className; }
    // " FileSpecSet: class: <class> src: <src> destdg: <dg> destlv: <lv> destfs: <fs>"
    std::string print() const {
        return " FileSpecSet: class: " + className + " src: " + src + " destdg: " + destdg +
               " destlv: " + destlv + " destfs: " + destfs;
    }

    std::string src;                 // as given: disk group, "group/volume" or mount point
    std::string destdg;              // empty when neither given nor derived
    std::string destlv;              // the host-volume part once the set is complete
    std::string destfs;              // destination mount point
    std::string className;           // "DiskGroup", "HostVolume" or "FileSystem"
    SoftPointer* softPtr = nullptr;  // owned
};

#endif  // SBL_COMMANDS_FILESPECSET_H
