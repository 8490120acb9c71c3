// The threaded entity lister (entity_lister.h).
//
// Each query thread uses only its own call block: the context was prepared and the request
// filled on this thread before the thread starts, and the response is read only after it has
// been joined. A query that fails in its thread prints the runtime's fault report there; its
// kind then has no answer, and the wizard asks about what the lister could not settle.
#include "cli/predispatch/entity_lister.h"

#include <pthread.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <set>

#include "cli/predispatch/auto_detection.h"
#include "cli/predispatch/console_helpers.h"
#include "soap/soapH.h"

namespace {

std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// A call block on the heap whose context is released with it.
template <class Block>
struct OwnedBlock {
    std::unique_ptr<Block> block = std::make_unique<Block>();
    bool prepared = false;
    void prepare() {
        InitServiceContext(&block->context);
        prepared = true;
    }
    ~OwnedBlock() {
        if (prepared) FreeServiceContext(&block->context);
    }
};

// The thread entry around a wrapper: a failure stays in the thread and leaves no answer.
template <class Block, void* (*Wrapper)(void*)>
void* guardedQuery(void* argument) {
    auto* block = static_cast<Block*>(argument);
    try {
        Wrapper(block);
    } catch (...) {
        block->response = nullptr;
    }
    return nullptr;
}

// The host-volume answer for one name, asked directly (no thread); its failure (101) leaves.
struct DetailQuery {
    OwnedBlock<structHVInfo> owned;
    const _KVDiscovery__KVDiscoveryVolumeListInfoResponse* ask(const std::string& name) {
        owned.prepare();
        EntityKeyMap keys;
        keys[0].name = name;
        structHVInfo* block = owned.block.get();
        FillHostVolumeRequest(&block->context, block, keys);
        SoapNew(block->response, &block->context,
                soap_new__KVDiscovery__KVDiscoveryVolumeListInfoResponse);
        HVList_Wrapper(block);
        return block->response;
    }
};

}  // namespace

void ClassifyEntity(const _KVDiscovery__KVDiscoveryFileSystemListInfoResponse* fileSystems,
                    const _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse* diskGroups,
                    const _KVDiscovery__KVDiscoveryVolumeListInfoResponse* hostVolumes,
                    const _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse* baseDevices,
                    const std::string& name, int& type, bool& related, std::string& relatedName,
                    bool& shared) {
    // Every answer that knows the name sets the outputs: a later kind overrides an earlier.
    if (diskGroups != nullptr && diskGroups->DiskGroups != nullptr) {
        for (const KVCommon__KVDiskGroup* entry : diskGroups->DiskGroups->KVDiskGroup) {
            if (entry == nullptr || entry->Name == nullptr) throw 101;
            if (name != entry->Name) continue;
            type = kEntityDiskGroup;
            shared = entry->Shared;
            if (entry->HostVolumes != nullptr && !entry->HostVolumes->KVStorageResource.empty()) {
                related = true;
                const KVCommon__KVStorageResource* first = entry->HostVolumes->KVStorageResource[0];
                relatedName = first != nullptr ? textOf(first->ResourceName) : std::string();
            }
            break;
        }
    }
    if (hostVolumes != nullptr && hostVolumes->HostVolumes != nullptr) {
        for (const KVCommon__KVHostVolume* entry : hostVolumes->HostVolumes->KVHostVolume) {
            if (entry == nullptr || entry->Name == nullptr) throw 101;
            if (name != entry->Name) continue;
            type = kEntityHostVolume;
            shared = entry->Parameters != nullptr && entry->Parameters->Shared != nullptr &&
                     *entry->Parameters->Shared;
            if (entry->FileSystem != nullptr && entry->FileSystem->ResourceName != nullptr) {
                related = true;
                relatedName = entry->FileSystem->ResourceName;
            }
            break;
        }
    }
    if (fileSystems != nullptr && fileSystems->FileSystems != nullptr) {
        for (const KVCommon__KVFileSystem* entry : fileSystems->FileSystems->KVFileSystem) {
            if (entry == nullptr || entry->Name == nullptr) throw 101;
            if (name != entry->Name) continue;
            type = kEntityFileSystem;
            shared = entry->Shared;
            if (entry->ParentResources != nullptr &&
                !entry->ParentResources->KVStorageResource.empty()) {
                const KVCommon__KVStorageResource* first =
                    entry->ParentResources->KVStorageResource[0];
                relatedName = first != nullptr ? textOf(first->ResourceName) : std::string();
                MetaDevicePathToName(relatedName);
            }
            break;
        }
    }
    if (baseDevices != nullptr && baseDevices->BaseDevices != nullptr) {
        for (const KVCommon__KVBaseDevice* entry : baseDevices->BaseDevices->KVBaseDevice) {
            if (entry == nullptr || entry->StorageSystemResource == nullptr) continue;
            const KVCommon__LunInformation* lun = entry->StorageSystemResource->LunInformation;
            if (lun == nullptr || lun->LunName == nullptr || lun->StorageSystemName == nullptr ||
                lun->StorageVolumeName == nullptr)
                continue;
            const std::string full = std::string(lun->StorageSystemName) + ":/vol/" +
                                     lun->StorageVolumeName + "/" + lun->LunName;
            if (full != name) continue;
            type = kEntityLun;
            shared = entry->Shared != nullptr && *entry->Shared == 1;
            break;
        }
    }
}

int FindDiskGroupMembers(const std::string& name,
                         const _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse* answer,
                         std::string& hostVolume, std::string& lun) {
    if (answer == nullptr || answer->DiskGroups == nullptr) return 0;
    for (const KVCommon__KVDiskGroup* entry : answer->DiskGroups->KVDiskGroup) {
        if (entry == nullptr || entry->Name == nullptr || name != entry->Name) continue;
        if (entry->HostVolumes != nullptr)
            for (const KVCommon__KVStorageResource* volume : entry->HostVolumes->KVStorageResource)
                if (volume != nullptr && volume->ResourceName != nullptr)
                    hostVolume = volume->ResourceName;
        if (entry->Devices != nullptr)
            for (const KVCommon__KVStorageResource* device : entry->Devices->KVStorageResource)
                if (device != nullptr && device->ResourceName != nullptr)
                    lun = device->ResourceName;
    }
    return 0;
}

int FindHostVolumeRelatives(const std::string& name,
                            const _KVDiscovery__KVDiscoveryVolumeListInfoResponse* answer,
                            std::string& fileSystem, std::string& diskGroup) {
    if (answer == nullptr || answer->HostVolumes == nullptr) return 0;
    for (const KVCommon__KVHostVolume* entry : answer->HostVolumes->KVHostVolume) {
        if (entry == nullptr || entry->Name == nullptr || name != entry->Name) continue;
        if (entry->FileSystem != nullptr) fileSystem = textOf(entry->FileSystem->ResourceName);
        if (entry->DiskGroup != nullptr) diskGroup = textOf(entry->DiskGroup->ResourceName);
    }
    return 0;
}

void ListEntities(const std::string& names, std::map<int, EntityRecord>& output) {
    OwnedBlock<structFSInfo> fs;
    OwnedBlock<structDGInfo> dg;
    OwnedBlock<structHVInfo> hv;
    OwnedBlock<structBDInfo> bd;
    fs.prepare();
    dg.prepare();
    hv.prepare();
    bd.prepare();

    std::string copy = names;
    std::set<std::string> nameSet;
    SplitCommaList(copy, nameSet);

    EntityKeyMap fsKeys, dgKeys, hvKeys, bdKeys;
    for (const std::string& name : nameSet) {
        EntityKey key;
        key.name = name;
        const long slashes = std::count(name.begin(), name.end(), '/');
        if (IsLunLongName(name)) {
            bdKeys[static_cast<int>(bdKeys.size())] = key;
        } else if (slashes == 0) {
            dgKeys[static_cast<int>(dgKeys.size())] = key;
        } else if (slashes == 1 && name[0] != '/') {
            hvKeys[static_cast<int>(hvKeys.size())] = key;
        } else {
            if (ResolveRealPath(name, key.name) != 301) return;
            fsKeys[static_cast<int>(fsKeys.size())] = key;
        }
    }

    FillFileSystemRequest(&fs.block->context, fs.block.get(), fsKeys);
    FillDiskGroupRequest(&dg.block->context, dg.block.get(), dgKeys);
    FillHostVolumeRequest(&hv.block->context, hv.block.get(), hvKeys);
    FillBaseDeviceRequest(&bd.block->context, bd.block.get(), bdKeys);
    SoapNew(fs.block->response, &fs.block->context,
            soap_new__KVDiscovery__KVDiscoveryFileSystemListInfoResponse);
    SoapNew(dg.block->response, &dg.block->context,
            soap_new__KVDiscovery__KVDiscoveryDiskGroupListInfoResponse);
    SoapNew(hv.block->response, &hv.block->context,
            soap_new__KVDiscovery__KVDiscoveryVolumeListInfoResponse);
    SoapNew(bd.block->response, &bd.block->context,
            soap_new__KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse);

    struct Query {
        bool wanted;
        void* (*entry)(void*);
        void* block;
        void** response;  // cleared when the kind gets no answer
    };
    Query queries[] = {
        {!fsKeys.empty(), guardedQuery<structFSInfo, FSList_Wrapper>, fs.block.get(),
         reinterpret_cast<void**>(&fs.block->response)},
        {!dgKeys.empty(), guardedQuery<structDGInfo, DGList_Wrapper>, dg.block.get(),
         reinterpret_cast<void**>(&dg.block->response)},
        {!hvKeys.empty(), guardedQuery<structHVInfo, HVList_Wrapper>, hv.block.get(),
         reinterpret_cast<void**>(&hv.block->response)},
        {!bdKeys.empty(), guardedQuery<structBDInfo, BDList_Wrapper>, bd.block.get(),
         reinterpret_cast<void**>(&bd.block->response)},
    };
    pthread_t threads[4];
    bool started[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
        if (!queries[k].wanted) {
            *queries[k].response = nullptr;
            continue;
        }
        if (pthread_create(&threads[k], nullptr, queries[k].entry, queries[k].block) != 0) {
            fputs("Thread creationn failed\n", stdout);
            fflush(stdout);
            *queries[k].response = nullptr;
            continue;
        }
        started[k] = true;
    }
    for (int k = 0; k < 4; ++k)
        if (started[k]) pthread_join(threads[k], nullptr);

    int index = 0;
    for (const std::string& name : nameSet) {
        EntityRecord record;
        record.name = name;
        ClassifyEntity(fs.block->response, dg.block->response, hv.block->response,
                       bd.block->response, name, record.type, record.related, record.relatedName,
                       record.shared);
        if (record.type == kEntityDiskGroup) {
            FindDiskGroupMembers(name, dg.block->response, record.diskGroupHostVolume,
                                 record.diskGroupLun);
            record.diskGroupName = name;
            if (!record.diskGroupHostVolume.empty()) {
                std::string volume = record.diskGroupHostVolume;
                MetaDevicePathToName(volume);
                DetailQuery detail;
                FindHostVolumeRelatives(volume, detail.ask(volume), record.hostVolumeFileSystem,
                                        record.hostVolumeDiskGroup);
            }
        } else if (record.type == kEntityHostVolume) {
            DetailQuery detail;
            FindHostVolumeRelatives(name, detail.ask(name), record.hostVolumeFileSystem,
                                    record.hostVolumeDiskGroup);
        }
        output[index++] = record;
    }
}
