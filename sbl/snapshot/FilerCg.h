// One storage system's share of a consistency-group attempt: the storage system, the group's
// volumes on it and the state of the storage-side consistency group started over them. A plain
// record, handed to one worker thread per phase; only that thread writes it while it runs.
#ifndef SBL_SNAPSHOT_FILERCG_H
#define SBL_SNAPSHOT_FILERCG_H

#include <cstdint>
#include <list>
#include <string>

class Filer;
class FilerVolume;

class FilerCg {
  public:
    // Takes over one acquired reference to filer and to each volume of vols; they are
    // released when the record is destroyed.
    FilerCg(Filer* filer, const std::list<FilerVolume*>& vols, const std::string& snapName);
    ~FilerCg();

    FilerCg(const FilerCg&) = delete;
    FilerCg& operator=(const FilerCg&) = delete;

    // The bare volume names of filerVols (text after the last '/'), in order: what the
    // storage calls take.
    std::list<std::string> getVolumeNames() const;

    // Acquired; released by the destructor.
    Filer* filer = nullptr;
    // Acquired, in the order the group's snapshots name them; released by the destructor.
    std::list<FilerVolume*> filerVols;
    // The short snapshot name.
    std::string snapName;
    // The storage system's consistency-group id; -1 until the group is started.
    int32_t cgId = -1;
    // True once the consistency group was started: the next thread run commits it.
    bool started = false;
    // Result of the last start or commit call.
    int32_t status = 0;
};

#endif  // SBL_SNAPSHOT_FILERCG_H
