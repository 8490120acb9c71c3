// The storage layer's object of one snapshot of a storage volume, or of a qtree in it. Object
// name "<system>:/vol/<volume>:<snapshot>", with "/<qtree>" after the volume when a qtree is
// named; context text: the storage-system name. This object only carries its names: what is
// done with snapshots (taking, connecting, restoring) goes through the volume object.
#ifndef SBL_SNAPSHOT_SNAPSHOT_H
#define SBL_SNAPSHOT_SNAPSHOT_H

#include <string>

#include "sbl/core/SblCommon.h"

class Operation;
class SoftPointer;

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

    const std::string& getQtreeName() const { return m_qtreeName; }
    const std::string& getSnapshotName() const { return m_snapshotName; }
    // "<system>:/vol/<volume>".
    const std::string& getVolumeName() const { return m_volumeName; }

  private:
    std::string m_filerName;
    std::string m_volumeName;
    std::string m_qtreeName;
    std::string m_snapshotName;
};

#endif  // SBL_SNAPSHOT_SNAPSHOT_H
