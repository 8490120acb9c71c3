// A run of LUN creates or destroys on storage volumes whose follow-up reads are made once per
// volume after the last of them instead of after each: the volume's LUN listing (which a
// classic storage system answers with every LUN it holds, however few are asked) and its
// directory listing. A command that makes or takes away many LUNs otherwise lists them all once
// per LUN. Every LUN is still checked one by one afterwards, in the order it was made.
//
// The batch holds what it was given: a LUN created but not checked yet when the batch goes
// (an early return) is taken away again on the storage system, as a LUN whose checks failed
// is, and the re-reads owed after destroys are made.
#ifndef SBL_STORAGE_LUNBATCH_H
#define SBL_STORAGE_LUNBATCH_H

#include <cstddef>
#include <functional>
#include <list>
#include <string>

#include "sbl/core/SoftPointer.h"

class FilerVolume;
class Operation;

class LunBatch {
  public:
    explicit LunBatch(Operation* operation);
    ~LunBatch();
    LunBatch(const LunBatch&) = delete;
    LunBatch& operator=(const LunBatch&) = delete;

    // ---- creates ----
    // A LUN whose create call went through on the volume; its listing and checks wait for
    // complete. filer names the storage system the LUN's soft pointer is made with;
    // reportNumber is the report of a LUN the listing does not show.
    void created(FilerVolume* volume, const SoftPointer& filer, const std::string& lunPath,
                 int reportNumber);
    bool hasCreated() const { return !m_created.empty(); }
    // Lists each volume of the waiting LUNs once and re-reads its directory, then checks the
    // LUNs in the order they were made. each(index, lun, status) is told the outcome of every
    // LUN checked, index counting from 0 in the order of created; a checked LUN's soft pointer
    // (null on failure) becomes the callee's. At the first failure the LUN and those after it
    // (of which each hears nothing) are taken away again; its status is the result.
    int complete(const std::function<void(size_t, SoftPointer*, int)>& each);

    // ---- destroys ----
    // A LUN destroyed on the volume: its cache entries went at once; the listing that would
    // show it back (a destroy that did not take) and the directory re-read come at finish.
    void destroyed(FilerVolume* volume, const std::string& lunPath);
    // The re-reads owed for the destroyed LUNs, one per volume. Their failures change nothing
    // the destroys did: their reports go.
    void finishDestroyed();

  private:
    struct Entry {
        SoftPointer volume;
        SoftPointer filer;
        std::string path;
        int reportNumber;
    };
    // The volumes of the entries, each once, in the order of their first entry.
    static std::list<SoftPointer> volumesOf(const std::list<Entry>& entries);
    // The paths of the entries that lie on the volume.
    static std::list<std::string> pathsOn(const std::list<Entry>& entries,
                                          const SoftPointer& volume);
    // Takes the entries' LUNs away again on the storage system.
    void dropCreated(std::list<Entry>::iterator from);

    Operation* m_operation;  // not owned
    std::list<Entry> m_created;
    size_t m_createdBefore = 0;  // entries already handed to each by an earlier complete
    std::list<Entry> m_destroyed;
};

#endif  // SBL_STORAGE_LUNBATCH_H
