// The storage layer's object of one snapshot of a storage volume, or of a qtree in it. Object
// name "<system>:/vol/<volume>:<snapshot>", with "/<qtree>" after the volume when a qtree is
// named; context text: the storage-system name. This object only carries its names: what is
// done with snapshots (taking, connecting, restoring) goes through the volume object.
#ifndef SBL_SNAPSHOT_SNAPSHOT_H
#define SBL_SNAPSHOT_SNAPSHOT_H

#include <string>

#include "sbl/core/SblCommon.h"
#include "sbl/core/SoftPointer.h"

class Operation;

class Snapshot : public SblCommon {
  public:
    Snapshot(const char* objName, const char* filerName);
    ~Snapshot() override;

    std::string dump() override;
    std::string getContext() override;
    int init() override;
    int deinit() override;
    int collectInfo() override;

    static Snapshot* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(Snapshot* snapshot);
    // volumeName: "<system>:/vol/<volume>"; qtreeName may be empty. The new soft pointer is
    // the caller's. 10 when the volume name does not split.
    static int makeCname(Operation* operation, const std::string& volumeName,
                         const std::string& qtreeName, const std::string& snapshotName,
                         SoftPointer*& softPointer);

    // 0 when the snapshot exists on its volume; else 207006 with a report naming both.
    int checkExistence();
    // Reports that a LUN name stands where a snapshot name belongs, with the snapshot name
    // the user probably meant; 207010.
    static int makeErrorInvalidSnapNameAsLun(Operation* operation, const std::string& name);
    // The volume as named to the user ("<system>:/vol/<volume>"), "???" when not reachable.
    std::string getFilerVolumePrintedName();

    // The qtree under which the snapshot's table file and put-file lock live ("" for the
    // volume root); the table's path code moves it to a dataset's remote qtree.
    const std::string& getQtreeName() const { return m_qtreeName; }
    void setQtreeName(const std::string& qtreeName) { m_qtreeName = qtreeName; }
    // The short name of a snapshot name: the name itself when it has no "/", else the text
    // after the ":" that follows the volume path when it holds no "/"; false (and empty) when
    // there is none ("s1:/vol/v1", "s1:/vol/v1:a/b").
    static bool getSnapshotShortName(const std::string& name, std::string& shortName);
    // The short name of this snapshot's object name (empty when it has none).
    const std::string& getSnapshotName() const { return m_snapshotName; }
    const std::string& getShortName() const { return m_snapshotName; }
    const std::string& getFilerName() const { return m_filerName; }
    // "<system>:/vol/<volume>".
    const std::string& getVolumeName() const { return m_volumeName; }
    // The soft pointer of the snapshot's volume (context: the storage-system name).
    SoftPointer getFilerVolumeSoftPointer() const;
    // The snapshot of a dataset operation exists only as its remote (backup) copy; its table
    // is then taken from the dataset copy; init clears the flag.
    bool isRemoteSnapshot() const { return m_isRemoteSnapshot; }
    // Set by the dataset presence check that finds the snapshot only as its backup copy.
    void setRemoteSnapshot(bool remote) { m_isRemoteSnapshot = remote; }

  private:
    std::string m_filerName;
    std::string m_volumeName;
    std::string m_qtreeName;
    std::string m_snapshotName;
    bool m_isRemoteSnapshot = false;
};

#endif  // SBL_SNAPSHOT_SNAPSHOT_H
