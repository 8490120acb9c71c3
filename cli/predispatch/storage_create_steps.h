// The questions the four kinds of the storage create wizard share: the storage system and
// volume (configuring a storage system the host does not know yet), the qtree and LUN names,
// the size of the LUNs or of the disk group, the volume manager and, on a cluster host, whether
// the storage is dedicated to this node or shared. Each asks, checks and writes its result into
// the kind's creation record or the caller's variables.
//
// Every function catches what is thrown inside it: an integer becomes its result, anything
// else prints "Unknown Exception occurred in wizard" and gives 1.
#pragma once

#include <string>

#include "cli/predispatch/service_client.h"

class KVCommon__ArrayOfStorageSystemInfo;
class KVCommon__StorageSystemInfo;
class KVProvision__ArrayOfLunCreateParam;
class KVProvision__HostVolumeCreateParam;

// What the storage-system question settled: the volume without "/vol/" and the storage
// system's name as the user typed it.
struct StorageAnswer {
    std::string volume;
    std::string system;
};

// The status configuration returns when the storage system refused the user name and
// password.
constexpr int kBadStorageLogin = 218019;

// A service context of its own, prepared at once and released when it goes.
struct OwnServiceContext {
    struct soap soap;
    OwnServiceContext() { InitServiceContext(&soap); }
    ~OwnServiceContext() { FreeServiceContext(&soap); }
    OwnServiceContext(const OwnServiceContext&) = delete;
    OwnServiceContext& operator=(const OwnServiceContext&) = delete;
};

// Runs body, turning what it throws into the step's result.
int RunWizardStep(int (*body)(void*), void* state);
template <class Body>
int GuardedStep(Body body) {
    return RunWizardStep([](void* state) { return (*static_cast<Body*>(state))(); }, &body);
}

// host is replaced when a new storage system was configured; its record lives in context.
int ChooseStorageSystemAndVolume(struct soap* context, KVCommon__KVHost*& host,
                                 StorageAnswer& answer, KVCommon__StorageSystemInfo*& entry,
                                 bool noStorage);
int PrintStorageSystems(const KVCommon__ArrayOfStorageSystemInfo* list);
int FindStorageSystem(const std::string& name, const KVCommon__ArrayOfStorageSystemInfo* list,
                      KVCommon__StorageSystemInfo*& entry);
int VolumeExists(const std::string& volumePath, const KVCommon__StorageSystemInfo* entry);
int PrintVolumes(const std::string& system, const KVCommon__StorageSystemInfo* entry);
// The LUN list (allocated in context) through lunList.
int AskLunNames(struct soap* context, const StorageAnswer& answer,
                KVProvision__ArrayOfLunCreateParam*& lunList,
                const KVCommon__StorageSystemInfo* entry, bool severalLuns);
int PrintQtrees(const std::string& volumePath, const KVCommon__StorageSystemInfo* entry,
                bool& hasQtrees);
int QtreeExists(const std::string& volumePath, const std::string& qtree,
                const KVCommon__StorageSystemInfo* entry);

enum SizeOf { kDiskGroupSize = 0, kLunSize = 1 };
int AskSize(struct soap* context, SizeOf what, KVProvision__StorageCreateParam* creation);
int ChooseVolumeManager(struct soap* context, KVProvision__HostVolumeCreateParam* hostVolume,
                        const KVCommon__ArrayOfVolumeType* types);
int AskDeviceType(struct soap* context, const KVCommon__KVHost* host,
                  KVProvision__StorageCreateParam* creation);

// A LUN list of one record naming only the storage system and the volume: the daemon chooses
// the LUN names.
KVProvision__ArrayOfLunCreateParam* DefaultLunList(struct soap* context,
                                                   const StorageAnswer& answer);
// An integer cell of the context holding true, for the create flags.
bool* NewTrue(struct soap* context);
