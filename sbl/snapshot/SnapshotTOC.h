// The table of contents a snapshot carries: what the snapshot holds, written beside it when it
// is taken, and for a volume clone this product made its general information (the volume it
// describes, the clone's type). The table is made empty and read on demand.
#ifndef SBL_SNAPSHOT_SNAPSHOTTOC_H
#define SBL_SNAPSHOT_SNAPSHOTTOC_H

#include <map>
#include <string>

class Snapshot;

class SnapshotTOC {
  public:
    SnapshotTOC(Snapshot* snapshot, const std::string& qtreeName);
    virtual ~SnapshotTOC();

    // Reads a volume clone's table of contents; general gets its general information
    // ("snap-filervol-name", "twinvol-type" ...). Tables of contents are not written by this
    // build, so none is found: CRBL_ERROR_NOT_FOUND and general left as it was.
    virtual int readVolumeTOC(std::map<std::string, std::string>& general);

    Snapshot* getSnapshot() const { return m_snapshot; }
    const std::string& getQtreeName() const { return m_qtreeName; }

  private:
    Snapshot* m_snapshot;  // not owned
    std::string m_qtreeName;
};

#endif  // SBL_SNAPSHOT_SNAPSHOTTOC_H
