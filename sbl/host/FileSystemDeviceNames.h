// What activation, deactivation and disconnect of a file system share: the host's one OS
// assistant, the shared-operation flag and the NFS device name of a cluster-mode system.
#ifndef SBL_HOST_FILESYSTEMDEVICENAMES_H
#define SBL_HOST_FILESYSTEMDEVICENAMES_H

#include <string>

class FileSystem;
class Operation;
class OsAssistant;

namespace fsdevice {

// The host's one OS assistant, or null (asserted: there is exactly one).
OsAssistant* theOsAssistant();
// Whether host-cluster-wide changes are to be made ("-devicetype shared").
bool isShared(Operation* operation);
// On a cluster-mode storage system an export is mounted from its junction path: devName
// ("<system>:<path>") becomes "<system>:<junction path>". Another system leaves it unchanged.
// caller names the operation in the traces ("activate", "disconnect").
int nfsClusterDeviceName(FileSystem* fileSystem, Operation* operation, std::string& devName,
                         const char* caller);

}  // namespace fsdevice

#endif  // SBL_HOST_FILESYSTEMDEVICENAMES_H
