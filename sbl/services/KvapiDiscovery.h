// The discovery service KVDiscovery: what the host holds (the host itself, its LUNs, disk
// groups, host volumes, file systems, any mix of them, the snapshots of an entity or volume),
// each as a synchronous job of the storage or snapshot show commands. The builders check a
// request and turn it into the command record; the list operations rewrite the message of a
// successful listing (filter, nothing found, partly found) in the job's child daemon.
#pragma once

#include <string>

struct soap;
struct command_info;
class KVCommon__KVMessage;
class _KVDiscovery__KVDiscoveryGetInfo;
class _KVDiscovery__KVDiscoveryBaseDeviceListInfo;
class _KVDiscovery__KVDiscoveryDiskGroupListInfo;
class _KVDiscovery__KVDiscoveryVolumeListInfo;
class _KVDiscovery__KVDiscoveryFileSystemListInfo;
class _KVDiscovery__KVDiscoveryStorageResourceListInfo;
class _KVDiscovery__KVDiscoverySnapshotListInfo;
class _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse;

class KvapiDiscovery {
  public:
    // Builders of the list operations. 0 with *record (heap, released by free_command_info);
    // 260 when the request is refused (the message filled); 2 when out of memory.
    static int verify_and_build_base_device_command_info(
        struct soap* soap, const _KVDiscovery__KVDiscoveryBaseDeviceListInfo* request,
        KVCommon__KVMessage* message, command_info** record);
    static int verify_and_build_disk_group_command_info(
        struct soap* soap, const _KVDiscovery__KVDiscoveryDiskGroupListInfo* request,
        KVCommon__KVMessage* message, command_info** record);
    static int verify_and_build_host_volume_command_info(
        struct soap* soap, const _KVDiscovery__KVDiscoveryVolumeListInfo* request,
        KVCommon__KVMessage* message, command_info** record);
    static int build_file_system_command_info(
        struct soap* soap, const _KVDiscovery__KVDiscoveryFileSystemListInfo* request,
        KVCommon__KVMessage* message, command_info** record);
    static int verify_and_build_stor_res_command_info(
        struct soap* soap, const _KVDiscovery__KVDiscoveryStorageResourceListInfo* request,
        KVCommon__KVMessage* message, command_info** record);
    // The get-info record (heap): 0, or 2 when out of memory.
    static int build_get_info_command_info(const _KVDiscovery__KVDiscoveryGetInfo* request,
                                           command_info** record);
    // The snapshot list's record (SOAP memory): 0, or the failure code with *text set (null
    // when the failure has no text of its own).
    static int build_snap_list_command_info(
        struct soap* soap, const _KVDiscovery__KVDiscoverySnapshotListInfo* request,
        command_info** record, const char** text);

    // Rewrites the message of a successful listing: nothing listed gives 1185, fewer entries
    // than names asked for the operation's "partially found" warning. A command that failed
    // because it listed nothing gets the 1185 too; other failures keep their message.
    static void checkEmptyAndPartial(struct soap* soap, KVCommon__KVMessage* message, bool hasList,
                                     size_t entries, size_t requested, bool missingIsEmpty,
                                     int partialNumber, const char* partialText);
    // The storage-resource filter: entries of another type than the request's ResourceType,
    // or not named by its StorageResources, are removed (order kept).
    static void filterStorageResources(
        const _KVDiscovery__KVDiscoveryStorageResourceListInfo* request,
        _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& response);
    // The text of message 1185, for the daemon's storage-system protocol.
    static std::string noDevicesText(bool https);
};
