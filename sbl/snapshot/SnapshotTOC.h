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
    // Fetches and parses the table of contents of the snapshot into contents. None is
    // written by this build: CRBL_ERROR_NOT_FOUND and contents left as it was.
    virtual int readSTOC(std::string& contents);
    // Whether the path was an NFS file system when the snapshot was taken and, when
    // checkVersion is set, whether its NFS version is still served. Nothing is recorded
    // yet: 0 with both answers left as passed in.
    virtual int isNfsFileSpec(const std::string& path, bool& isNfs, bool checkVersion,
                              bool& versionSupported);
    // The file-system type, volume-manager name and multipath type recorded with the
    // snapshot's objects; a type not recorded keeps the value passed in (so far all of them).
    virtual int getStackTypesFromSTOC(std::string& fsType, std::string& vmName,
                                      std::string& mpType);

    Snapshot* getSnapshot() const { return m_snapshot; }
    const std::string& getQtreeName() const { return m_qtreeName; }

  private:
    Snapshot* m_snapshot;  // not owned
    std::string m_qtreeName;
};

#endif  // SBL_SNAPSHOT_SNAPSHOTTOC_H
