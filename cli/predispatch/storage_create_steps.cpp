// The shared questions of the storage create wizard (storage_create_steps.h).
#include "cli/predispatch/storage_create_steps.h"

#include <stdio.h>
#include <strings.h>

#include <set>

#include "cli/predispatch/console_helpers.h"
#include "soap/soapH.h"

namespace {

// Volume and qtree names are laid out in columns of this width.
constexpr int kColumnWidth = 20;
constexpr int kVolumesPerLine = 4;
constexpr int kQtreesPerLine = 5;
// Sizes are sent as unsigned 64-bit byte counts: 2^64 bytes and more cannot be.
constexpr double kSizeLimit = 18446744073709551616.0;

const char kVolPrefix[] = "/vol/";

void print(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

bool sameText(const std::string& a, const char* b) {
    return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

std::string withVolPrefix(const std::string& volume) {
    return volume.compare(0, 5, kVolPrefix) == 0 ? volume : kVolPrefix + volume;
}

std::string column(const char* name) {
    char cell[256];
    snprintf(cell, sizeof cell, "%-*s", kColumnWidth, name);
    return cell;
}

const KVCommon__StorageVolumeInfo* volumeEntry(const std::string& volumePath,
                                               const KVCommon__StorageSystemInfo* entry) {
    if (entry == nullptr || entry->Volumes == nullptr) return nullptr;
    for (const KVCommon__StorageVolumeInfo* volume : entry->Volumes->StorageVolumeInfo)
        if (volume != nullptr && sameText(volumePath, volume->ShortName)) return volume;
    return nullptr;
}

const char kLunSizeQuestion[] =
    "\nEnter the LUN size for LUN(s) in the below mentioned format. (Default \nunit is MB)\n"
    "<size>k:m:g:t \nWhere, k: Kilo Bytes   m: Mega bytes    g: Giga Bytes     t: Tera Bytes \n"
    "Enter the LUN size: ";
const char kDiskGroupSizeQuestion[] =
    "\nEnter the Disk group size in the below mentioned format. (Default unit \nis MB) \n"
    " <size>k:m:g:t \n Where,  k: Kilo Bytes   m: Mega bytes    g: Giga Bytes     t: Tera Bytes "
    "\nThe format is not case sensitive. This is the size of each disk group \nthat is being "
    "created.\nEnter the disk group size: ";
const char kClusterQuestion[] =
    "\nThis is a cluster system. Is this storage dedicated for use only by \nthis node of the "
    "cluster, or is it shared by all the nodes in the \ncluster? {dedicated, "
    "shared}[dedicated]?: ";
const char kClusterHelp[] =
    "Storage wizard help: You can create an entity on a specific node by \nusing the device type "
    "as Dedicated or Shared. If you are creating a \nstorage entity that is in a Shared mode, the "
    "storage entity can be \nused across hosts or in a cluster environment. If you are creating "
    "a \nstorage entity in a Dedicated mode, the storage entity will not be \nshared by other "
    "hosts even in a cluster environment. You can omit \nthe devicetype option, because the "
    "default value is dedicated.\n";

int chooseStorageSystemAndVolume(struct soap* context, KVCommon__KVHost*& host,
                                 StorageAnswer& answer, KVCommon__StorageSystemInfo*& entry,
                                 bool noStorage) {
    int failedLogins = 0;
    std::string name;
    for (;;) {
        const KVCommon__ArrayOfStorageSystemInfo* systems =
            host != nullptr ? host->StorageSystems : nullptr;
        if (!noStorage) {
            if (PrintStorageSystems(systems) == 1) return 1;
            print(
                "You can select the storage system name from the list above or enter a \nnew "
                "storage system name to configure it.");
        } else {
            print(
                "\nThere is no storage system configured in the host. Provide the storage "
                "system name you want the wizard to configure for you.");
        }
        PromptAnswer("\nEnter the storage system name: ", name, true, "", false);
        if (FindStorageSystem(name, systems, entry)) break;
        if (failedLogins == 0 && !noStorage) {
            // Enter takes the default the question shows, whatever was answered before.
            bool configure = true;
            PromptYesNo(
                "This storage system is not configured for the host. Would you like to "
                "\nconfigure it now {y, n}[y]?: ",
                configure, "");
            if (!configure) continue;
        }
        const int status = PromptUserAndSetCredentials(name);
        if (status == kBadStorageLogin) {
            if (++failedLogins >= 3) return kBadStorageLogin;
            continue;
        }
        if (status != 0) return status;
        // A context's credentials go out with its first call: the host record is asked for
        // afresh on a context prepared again (the old record goes with it).
        FreeServiceContext(context);
        InitServiceContext(context);
        host = nullptr;
        entry = nullptr;
        KVCommon__KVHost* fresh = nullptr;
        bool none = false;
        const int fetched = GetHostInfo(context, &fresh, true, &none);
        if (fetched != 0) return fetched;
        host = fresh;
        noStorage = none;
        if (FindStorageSystem(name, host != nullptr ? host->StorageSystems : nullptr, entry)) break;
    }
    answer.system = name;

    const std::string question = "\nEnter the storage volume name or press <enter> to list them: ";
    std::string volume;
    PromptAnswer(question, volume, false, "", false);
    volume = withVolPrefix(volume);
    if (!VolumeExists(volume, entry)) {
        const int listed = PrintVolumes(name, entry);
        if (listed != 0) return listed;
        // With one volume there is nothing to choose from: say so at once.
        if (entry->Volumes->StorageVolumeInfo.size() != 1)
            PromptAnswer(question, volume, true, "", false);
        for (;;) {
            volume = withVolPrefix(volume);
            if (VolumeExists(volume, entry)) break;
            PromptAnswer("Volume not found. \nPlease re-enter: ", volume, true, "", false);
        }
    }
    StripVolPrefix(volume);
    answer.volume = volume;
    return 0;
}

int askLunNames(struct soap* context, const StorageAnswer& answer,
                KVProvision__ArrayOfLunCreateParam*& lunList,
                const KVCommon__StorageSystemInfo* entry, bool severalLuns) {
    const std::string volumePath = withVolPrefix(answer.volume);
    std::string qtree;
    for (;;) {
        bool hasQtrees = false;
        PrintQtrees(volumePath, entry, hasQtrees);
        if (!hasQtrees) break;
        print(
            "\nThe LUN(s) that are being provisioned as a part of this wizard will be \ncreated "
            "at root of the volume '" +
            volumePath + "' by default.");
        PromptAnswer(
            "You can select the qtree name from the \nlist above or press <enter> to "
            "create it on root of the volume.\nEnter the qtree name: ",
            qtree, false, "", false);
        Trim(qtree);
        if (qtree.empty() || QtreeExists(volumePath, qtree, entry)) break;
        qtree.clear();
        print("\nInvalid qtree name. \n");
    }

    std::set<std::string> names;
    for (;;) {
        std::string typed;
        PromptAnswer(
            "\nYou can provide comma separated multiple entity names e.g: lun1,lun2,\n"
            "lun3 etc.\nEnter the LUN name(s): ",
            typed, true, "", false);
        names.clear();
        SplitCommaList(typed, names);
        // Commas and blanks only name nothing to create: ask as for any refused answer.
        if (names.empty()) continue;
        if (names.size() >= 2 && !severalLuns) {
            print(
                "\nFile system cannot be created over multiple LUNs without specifying the \n"
                "volume manager.\n");
            continue;
        }
        print("\nChecking LUN name(s) availability. Please wait ... \n");
        bool available = true;
        for (const std::string& name : names) {
            if (!IsValidName(name) || name == "." || name == "..") {
                print("\nInvalid LUN name '" + name + "'\n");
                available = false;
                break;
            }
            std::string path = "/vol/" + answer.volume + "/";
            if (!qtree.empty()) path += qtree + "/";
            if (CanCreateStorage(answer.system, path + name) != 0) {
                available = false;
                break;
            }
        }
        if (available) break;
    }

    SoapNew(lunList, context, soap_new_KVProvision__ArrayOfLunCreateParam);
    for (const std::string& name : names) {
        KVProvision__LunCreateParam* lun = nullptr;
        SoapNew(lun, context, soap_new_KVProvision__LunCreateParam);
        lun->LunName = SoapText(context, qtree.empty() ? name : qtree + "/" + name);
        lun->StorageSystemName = SoapText(context, answer.system);
        lun->StorageVolumeName = SoapText(context, answer.volume);
        lunList->LunCreateParam.push_back(lun);
    }
    return 0;
}

int askSize(struct soap* context, SizeOf what, KVProvision__StorageCreateParam* creation) {
    if (context == nullptr || creation == nullptr) return 1;
    std::string typed;
    PromptAnswer(what == kLunSize ? kLunSizeQuestion : kDiskGroupSizeQuestion, typed, true, "",
                 false);
    double bytes = 0;
    while (!ParseSize(typed, bytes) || bytes >= kSizeLimit)
        PromptAnswer("Invalid size entered. Please re-enter: ", typed, true, "", false);
    const ULONG64 size = static_cast<ULONG64>(bytes);
    if (what == kLunSize) {
        if (creation->LunInfo == nullptr) return 0;
        for (KVProvision__LunCreateParam* lun : creation->LunInfo->LunCreateParam) {
            if (lun == nullptr) continue;
            SoapNew(lun->LunSize, context, soap_new_ULONG64);
            *lun->LunSize = size;
        }
    } else {
        if (creation->DiskGroup == nullptr) return 0;
        SoapNew(creation->DiskGroup->Size, context, soap_new_ULONG64);
        *creation->DiskGroup->Size = size;
    }
    return 0;
}

int chooseVolumeManager(struct soap* context, KVProvision__HostVolumeCreateParam* hostVolume,
                        const KVCommon__ArrayOfVolumeType* types) {
    if (context == nullptr || hostVolume == nullptr) return 1;
    std::vector<int> offered;
    if (types != nullptr)
        for (const KVCommon__VolumeType* type : types->VolumeType)
            if (type != nullptr && type->LogicalVolume != nullptr)
                offered.push_back(type->LogicalVolume->VolumeManager);
    int code = -1;
    if (offered.size() == 1) {
        code = offered[0];
        std::string name;
        VmTypeName(code, name);
        if (!name.empty()) print("Taking '" + name + "' as volume manager.");
    } else {
        for (bool chosen = false; !chosen;) {
            std::string typed;
            PromptAnswer("\nSelect any one Volume Manager type: ", typed, true, "", false);
            VmTypeFromName(typed, code);
            for (int listed : offered) chosen = chosen || listed == code;
        }
    }
    SoapNew(hostVolume->VolumeType, context, soap_new_KVCommon__VolumeType);
    SoapNew(hostVolume->VolumeType->LogicalVolume, context, soap_new_KVCommon__LogicalVolumeType);
    hostVolume->VolumeType->LogicalVolume->VolumeManager = code;
    return 0;
}

int askDeviceType(struct soap* context, const KVCommon__KVHost* host,
                  KVProvision__StorageCreateParam* creation) {
    if (context == nullptr || host == nullptr) return 1;
    creation->Shared = false;
    if (!host->Clustered) return 0;
    for (;;) {
        print(kClusterQuestion);
        const std::string typed = ReadLineAsTyped();
        if (typed == "?") {
            print(kClusterHelp);
            continue;
        }
        if (typed.empty() || strcasecmp(typed.c_str(), "dedicated") == 0) return 0;
        if (strcasecmp(typed.c_str(), "shared") == 0) {
            creation->Shared = true;
            return 0;
        }
    }
}

}  // namespace

int RunWizardStep(int (*body)(void*), void* state) {
    try {
        return body(state);
    } catch (int status) {
        return status;
    } catch (...) {
        fputs("Unknown Exception occurred in wizard\n", stdout);
        fflush(stdout);
        return 1;
    }
}

int ChooseStorageSystemAndVolume(struct soap* context, KVCommon__KVHost*& host,
                                 StorageAnswer& answer, KVCommon__StorageSystemInfo*& entry,
                                 bool noStorage) {
    return GuardedStep(
        [&] { return chooseStorageSystemAndVolume(context, host, answer, entry, noStorage); });
}

int PrintStorageSystems(const KVCommon__ArrayOfStorageSystemInfo* list) {
    if (list == nullptr) return 1;
    if (list->StorageSystemInfo.empty()) return 0;
    std::string names;
    for (const KVCommon__StorageSystemInfo* system : list->StorageSystemInfo) {
        if (system == nullptr || system->SystemName == nullptr) continue;
        if (!names.empty()) names += ",";
        names += system->SystemName;
    }
    print("\nFollowing are the available storage systems: \n" + names + "\n");
    return 0;
}

int FindStorageSystem(const std::string& name, const KVCommon__ArrayOfStorageSystemInfo* list,
                      KVCommon__StorageSystemInfo*& entry) {
    if (list == nullptr) return 0;
    // The host may know the system by its name and the user type its address, or the reverse.
    std::string other;
    if (IsIpAddress(name))
        HostToShortName(name, other);
    else
        HostToAddress(name, other);
    int found = 0;
    for (KVCommon__StorageSystemInfo* system : list->StorageSystemInfo) {
        if (system == nullptr || system->SystemName == nullptr) continue;
        if (sameText(name, system->SystemName) ||
            (!other.empty() && sameText(other, system->SystemName))) {
            entry = system;
            found = 1;
        }
    }
    return found;
}

int VolumeExists(const std::string& volumePath, const KVCommon__StorageSystemInfo* entry) {
    if (volumePath.empty()) return 0;
    return volumeEntry(volumePath, entry) != nullptr ? 1 : 0;
}

int PrintVolumes(const std::string& system, const KVCommon__StorageSystemInfo* entry) {
    if (entry == nullptr || system.empty()) return 108;
    if (entry->Volumes == nullptr) return 1;
    std::string text = "\nFollowing is a list of volumes in the storage system: \n";
    int printed = 0;
    for (const KVCommon__StorageVolumeInfo* volume : entry->Volumes->StorageVolumeInfo) {
        if (volume == nullptr || volume->ShortName == nullptr) continue;
        if (entry->RootVolume != nullptr && sameText(volume->ShortName, entry->RootVolume))
            continue;
        const std::string name = volume->ShortName;
        if (printed > 0 && printed % kVolumesPerLine == 0) text += "\n";
        text += column(name.size() > 5 ? name.c_str() + 5 : "");
        ++printed;
    }
    print(text + "\n");
    return 0;
}

int AskLunNames(struct soap* context, const StorageAnswer& answer,
                KVProvision__ArrayOfLunCreateParam*& lunList,
                const KVCommon__StorageSystemInfo* entry, bool severalLuns) {
    return GuardedStep([&] { return askLunNames(context, answer, lunList, entry, severalLuns); });
}

int PrintQtrees(const std::string& volumePath, const KVCommon__StorageSystemInfo* entry,
                bool& hasQtrees) {
    if (entry == nullptr || volumePath.empty()) return 108;
    if (entry->Volumes == nullptr) return 1;
    const KVCommon__StorageVolumeInfo* volume = volumeEntry(volumePath, entry);
    if (volume == nullptr || volume->Qtrees == nullptr) return 0;
    std::string text;
    int printed = 0;
    for (const char* qtree : volume->Qtrees->Name) {
        if (qtree == nullptr) continue;
        if (printed == 0) {
            text +=
                "\nFollowing is the list of qtree(s) available in the storage volume you "
                "have selected: \n\n";
            hasQtrees = true;
        } else if (printed % kQtreesPerLine == 0) {
            text += "\n";
        }
        text += column(qtree);
        ++printed;
    }
    print(text);
    return 0;
}

int QtreeExists(const std::string& volumePath, const std::string& qtree,
                const KVCommon__StorageSystemInfo* entry) {
    const KVCommon__StorageVolumeInfo* volume = volumeEntry(volumePath, entry);
    if (volume == nullptr || volume->Qtrees == nullptr) return 0;
    for (const char* name : volume->Qtrees->Name)
        if (sameText(qtree, name)) return 1;
    return 0;
}

int AskSize(struct soap* context, SizeOf what, KVProvision__StorageCreateParam* creation) {
    return GuardedStep([&] { return askSize(context, what, creation); });
}

int ChooseVolumeManager(struct soap* context, KVProvision__HostVolumeCreateParam* hostVolume,
                        const KVCommon__ArrayOfVolumeType* types) {
    return GuardedStep([&] { return chooseVolumeManager(context, hostVolume, types); });
}

int AskDeviceType(struct soap* context, const KVCommon__KVHost* host,
                  KVProvision__StorageCreateParam* creation) {
    return GuardedStep([&] { return askDeviceType(context, host, creation); });
}

KVProvision__ArrayOfLunCreateParam* DefaultLunList(struct soap* context,
                                                   const StorageAnswer& answer) {
    KVProvision__ArrayOfLunCreateParam* list = nullptr;
    SoapNew(list, context, soap_new_KVProvision__ArrayOfLunCreateParam);
    KVProvision__LunCreateParam* lun = nullptr;
    SoapNew(lun, context, soap_new_KVProvision__LunCreateParam);
    lun->StorageSystemName = SoapText(context, answer.system);
    lun->StorageVolumeName = SoapText(context, answer.volume);
    list->LunCreateParam.push_back(lun);
    return list;
}

bool* NewTrue(struct soap* context) {
    bool* cell = static_cast<bool*>(soap_malloc(context, sizeof(bool)));
    if (cell == nullptr) ReportAllocationFailure();
    *cell = true;
    return cell;
}
