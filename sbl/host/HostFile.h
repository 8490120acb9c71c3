// The host entity of one plain file named by its full path on the host. It has no volume
// manager, device or LUN links: those slots answer 1. It translates to the storage-side file
// through the NFS file system of the deepest parent directory that is a mount point.
#ifndef SBL_HOST_HOSTFILE_H
#define SBL_HOST_HOSTFILE_H

#include <stdint.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/PartialRestoreRange.h"
#include "sbl/host/FileSpec.h"

class FileSystem;
class Operation;
class SoftPointer;

class HostFile : public FileSpec {
  public:
    explicit HostFile(const char* path);
    ~HostFile() override;

    // ---- the FileSpec interface ----
    std::string dump() override;
    std::string getContext() override;  // empty
    int init() override;
    int deinit() override;
    int collectInfo() override;
    int translate() override;
    int freeze() override;
    int thaw() override;
    int activate() override;
    int deactivate() override;
    int getFileSystemSoftPtrs(std::list<SoftPointer*>& list) override;
    int getHostVolumeSoftPtrs(std::list<SoftPointer*>& list) override;
    int getDiskGroupSoftPtr(SoftPointer*& softPointer) override;
    int getMetaDeviceSoftPtrs(std::list<SoftPointer*>& list) override;
    int getFilerDirSoftPtrs(std::list<SoftPointer*>& list) override;
    int linkMetaDevices() override;
    int getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list) override;
    std::string getTypeWord() override;
    int probeAllAndLinkMdsPds(const std::list<SoftPointer*>& lunSoftPtrs) override;

    // ---- class-wide ----
    // {"HostFile", path, ""}; always 0.
    static int makeCname(Operation* operation, const std::string& path, SoftPointer*& softPointer);
    static HostFile* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(HostFile* hostFile);

    // A host file never lies on a volume manager: false, 0.
    int isVolMgr(bool& volMgr);

    HeldSoftPointer m_filerFileSoftPtr;  // set by a successful translate
    HeldSoftPointer m_fsSoftPtr;         // set by a successful translate
    std::list<PartialRestoreRange> m_ranges;

  private:
    // Translates when needed, then runs the call on the acquired holding file system.
    int forwardToFileSystem(const std::function<int(FileSystem*)>& call);
};

#endif  // SBL_HOST_HOSTFILE_H
