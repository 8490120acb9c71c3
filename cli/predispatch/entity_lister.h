// The threaded entity lister of the snapshot-disconnect and storage-delete wizards: what each
// name of a comma-separated list is (file system, host volume, disk group or LUN), with what
// lies on it or under it. Names are sorted into kinds by their form, each kind's names go to
// the daemon in one discovery query, and the four kinds' queries run in parallel threads, so
// the wait is that of the slowest query.
#pragma once

#include <map>
#include <string>

#include "cli/predispatch/service_client.h"

struct EntityRecord {
    std::string name;
    int type = kEntityNone;
    bool related = false;
    // Disk group: its first host volume's device; host volume: the file system on it; file
    // system: the host volume under it (disk-group/volume form).
    std::string relatedName;
    std::string diskGroupHostVolume;   // disk group: the last host volume of its list
    std::string diskGroupLun;          // disk group: the last LUN of its list
    std::string hostVolumeFileSystem;  // the file system the host-volume answer names
    std::string hostVolumeDiskGroup;   // the disk group the same answer names
    bool shared = false;
    std::string diskGroupName;
};

// One record per name, keyed 0, 1 ... in byte order of the names. Throws the integer 101 for
// a malformed answer or a failed detail query, 1 when a record cannot be allocated.
void ListEntities(const std::string& names, std::map<int, EntityRecord>& output);

void ClassifyEntity(const _KVDiscovery__KVDiscoveryFileSystemListInfoResponse* fileSystems,
                    const _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse* diskGroups,
                    const _KVDiscovery__KVDiscoveryVolumeListInfoResponse* hostVolumes,
                    const _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse* baseDevices,
                    const std::string& name, int& type, bool& related, std::string& relatedName,
                    bool& shared);
int FindDiskGroupMembers(const std::string& name,
                         const _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse* answer,
                         std::string& hostVolume, std::string& lun);
int FindHostVolumeRelatives(const std::string& name,
                            const _KVDiscovery__KVDiscoveryVolumeListInfoResponse* answer,
                            std::string& fileSystem, std::string& diskGroup);
