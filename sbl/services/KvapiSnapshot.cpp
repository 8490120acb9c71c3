// The snapshot service's operations and the internal snapshot operations (see
// KvapiSnapshot.h). Refusals are answered in the response's message (number 1, severity 3,
// source "KVAPI handler") with SOAP status 0, except the internal connect, whose loopback
// caller sees a failed call (SOAP status 11). The shared flag of a request makes the command
// work on shared devices only when it is sent true.
#include "sbl/services/KvapiSnapshot.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "common/process.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

namespace {

#define SNAP_TRACE(level, ...) \
    CrblTrace(level, KVAPI_TRACE_COMPONENT, KVAPI_MODULE_SNAPSHOT, __VA_ARGS__)

// Fixed texts, so reporting a failed allocation needs no further allocation. A builder's *text can
// point at a literal like these or into the request's memory, so its receiver must not free it.
const char* const kNoMemory = "ERROR: No memory reason:soap_malloc failed";
const char* const kNoCopy = "ERROR: No memory reason:soap_strdup failed";

// Resource types of the snapshot service.
enum { kDiskGroup = 4, kHostVolume = 5, kFileSystem = 6, kFile = 9, kLun = 12 };

// Null and the empty string both count as missing here. Some checks below test only for null
// instead, such as those on the snapshot locator and on Prefix, and let an empty string through.
bool filled(const char* text) {
    return text && *text;
}
// Optional flags arrive as pointers with three states: absent, false and true. Here absent equals
// false; where the two must differ, as for Persist or ConsistencyGroup, the code tests the pointer
// itself.
bool isTrue(const bool* flag) {
    return flag && *flag;
}

// Lets a check refuse in a single return statement. The pointer is stored and not copied, so the
// text must outlive the builder: a literal, or memory of the request.
int refuse(const char** text, const char* why, int status = CRBL_ERROR_INVALID_ARGUMENTS) {
    *text = why;
    return status;
}

// Text of a refusal that names something (kept in the request's memory).
int refuseNaming(struct soap* soap, const char** text, const char* why, const char* name) {
    *text = soap_strdup(soap, (std::string(why) + (name ? name : "")).c_str());
    // If the joined text can't be allocated, the bare reason is used without the name. The status
    // stays that of invalid arguments, since the request was refused before memory ran short.
    if (!*text) *text = why;
    return CRBL_ERROR_INVALID_ARGUMENTS;
}

// Turns a request's resource type into the index of the record's cmd_elements; for example 12
// gives CMD_ELEMENT_LUN. Callers must test for -1 before they use the result as an index. A file
// has an element too, but only the restores accept it: create, disconnect and connect refuse kFile
// on their own.
int elementOf(int type) {
    switch (type) {
        case kDiskGroup:
            return CMD_ELEMENT_DG;
        case kHostVolume:
            return CMD_ELEMENT_HVOL;
        case kFileSystem:
            return CMD_ELEMENT_FS;
        case kFile:
            return CMD_ELEMENT_FILE;
        case kLun:
            return CMD_ELEMENT_LUN;
        default:
            return -1;
    }
}

// The word placed between an original name and its new name in a connect's list. Null for LUNs and
// files: for a LUN, the new name then follows the original directly.
const char* markerOf(int type) {
    switch (type) {
        case kDiskGroup:
            return "-destdg";
        case kHostVolume:
            return "-destlv";
        case kFileSystem:
            return "-destfs";
        default:
            return nullptr;
    }
}

// The range test guards the array index, so a new name needs the bound raised as well. For example
// 2 gives "jfs2", while 7 gives null, which Builder::tables turns into a refusal.
const char* fileSystemText(int value) {
    static const char* const names[] = {"ntfs", "jfs", "jfs2", "vxfs", "ext3", "ufs", "ext4"};
    return value >= 0 && value <= 6 ? names[value] : nullptr;
}

// Works like fileSystemText with its own bound: 1 gives "lvm", and 3 or a negative number gives
// null.
const char* volumeManagerText(int value) {
    static const char* const names[] = {"vxvm", "lvm", "svm"};
    return value >= 0 && value <= 2 ? names[value] : nullptr;
}

// What a builder makes, in the request's memory.
struct Builder {
    struct soap* soap;
    kvapi::RecordMemory memory;
    // Null until start() has succeeded. The public builders hand it to their caller as the last
    // step, so a refused request leaves the caller's *record as it was.
    command_info* record = nullptr;
    // The caller's text pointer, written only when something is refused; a successful build leaves
    // it alone.
    const char** text;
    explicit Builder(struct soap* s, const char** t) : soap(s), memory(s), text(t) {}

    // Must run before the other members, which write through record. The public builders call it
    // after checking the outer structures of the request, so a request refused for a missing
    // structure allocates nothing.
    int start(const char* cmdLine) {
        record = memory.newRecord();
        if (!record) return refuse(text, kNoMemory, CRBL_ERROR_NO_MEMORY);
        record->cmd_line = memory.copy(cmdLine);
        if (!record->cmd_line) return refuse(text, kNoCopy, CRBL_ERROR_NO_MEMORY);
        record->status = 1;
        record->cli_debug = 0;
        return 0;
    }
    // Copies the value into the request's memory, so a temporary string may be passed. Like the
    // other steps it returns 0 or the status to pass on, which is why callers write "if (int ret =
    // ...) return ret". When the copy fails the field is left null.
    int set(char** field, const std::string& value) {
        *field = memory.copy(value);
        return *field ? 0 : refuse(text, kNoCopy, CRBL_ERROR_NO_MEMORY);
    }
    // Stores the names as the list of one element type. Any failure of setElementList is reported
    // as out of memory, whatever value it returned.
    int list(int type, const std::vector<std::string>& names) {
        if (kvapi::setElementList(memory, record, type, names) == 0) return 0;
        return refuse(text, kNoMemory, CRBL_ERROR_NO_MEMORY);
    }
    // A null pointer means the option was not sent and leaves its field alone; a number outside
    // its table refuses the request. The internal create passes null for the volume manager,
    // because it receives that one as text.
    int tables(const int* fileSystemType, const int* volumeManagerType) {
        if (fileSystemType) {
            const char* fs = fileSystemText(*fileSystemType);
            if (!fs) return refuse(text, "ERROR: Invalid FileSystemType.");
            if (int ret = set(&record->fstype, fs)) return ret;
        }
        if (volumeManagerType) {
            const char* vm = volumeManagerText(*volumeManagerType);
            if (!vm) return refuse(text, "ERROR: Invalid VolumeManagerType.");
            if (int ret = set(&record->vmtype, vm)) return ret;
        }
        return 0;
    }
    int shared(const bool* flag) { return isTrue(flag) ? set(&record->devicetype, "shared") : 0; }
    // Numbers such as the backup version and id are kept in the record as text: 42 is stored as
    // "42".
    int decimal(char** field, long long value) { return set(field, std::to_string(value)); }
};

// The snapshot a locator names. Public operations take SnapshotName alone when the locator
// names a resource; the internal restore always needs the storage system and volume.
int snapshotName(Builder& b, const KVCommon__SnapshotLocator* locator, bool needVolume,
                 std::string* name) {
    // The snapshot's own name is needed in both forms. The storage system and volume are checked
    // further down, because the short form does without them.
    if (!locator || !locator->SnapshotName)
        return refuse(b.text, "ERROR: Missing fields in SnapshotLocator");
    // With a StorageResource in the locator, "snap1" stays "snap1". Without one, or when
    // needVolume is set, system "filer1" and volume "vol1" give "filer1:/vol/vol1:snap1".
    if (locator->StorageResource && !needVolume) {
        *name = locator->SnapshotName;
        return 0;
    }
    if (!locator->StorageSystemName || !locator->StorageVolumeName)
        return refuse(b.text, "ERROR: Unable to determine snapshot name");
    *name = std::string(locator->StorageSystemName) + ":/vol/" + locator->StorageVolumeName + ":" +
            locator->SnapshotName;
    return 0;
}

// Resources of a create or a disconnect: names into their kinds' lists, in request order.
// subtype: the last kind of LUN, disk group, host volume, file system present (create), or the
// kind whose first resource comes last (disconnect).
int resourceLists(Builder& b, const KVCommon__ArrayOfKVStorageResource* resources,
                  const char* missingName, bool lastFirstOccurrence) {
    if (resources->KVStorageResource.empty())
        return refuse(b.text, "ERROR: The StorageResource is empty.");
    // Groups the names by element so that each kind is stored with one list() call holding all its
    // names. Within a kind the request's order and any duplicates are kept.
    std::map<int, std::vector<std::string>> lists;
    for (const KVCommon__KVStorageResource* resource : resources->KVStorageResource) {
        // One unnamed resource refuses the whole request; the names gathered so far are dropped
        // with the local map.
        if (!resource || !filled(resource->ResourceName)) return refuse(b.text, missingName);
        int element = elementOf(resource->ResourceType);
        // elementOf knows files because a restore may name them, so they have to be turned away
        // here explicitly.
        if (element < 0 || resource->ResourceType == kFile)
            return refuse(b.text, "ERROR: Invalid ResourceType");
        // The test must come before the name is added below, or no kind would ever count as new.
        // For a file system, a disk group and another file system, the type becomes file system,
        // then disk group, and the third resource changes nothing: the result is disk group.
        if (lastFirstOccurrence && !lists.count(element)) b.record->resource_type = element;
        lists[element].push_back(resource->ResourceName);
    }
    // Later entries of this list overwrite earlier ones, so the request's order has no influence.
    // A LUN with a file system gives CMD_ELEMENT_FS in either order; a disk group with a host
    // volume gives CMD_ELEMENT_HVOL.
    if (!lastFirstOccurrence)
        for (int element : {CMD_ELEMENT_LUN, CMD_ELEMENT_DG, CMD_ELEMENT_HVOL, CMD_ELEMENT_FS})
            if (lists.count(element)) b.record->resource_type = element;
    for (const auto& [element, names] : lists)
        if (int ret = b.list(element, names)) return ret;
    return 0;
}

// The fields a create shares with the internal create.
template <class Params>
int createCommon(Builder& b, const Params* params) {
    // Both parameter classes offer the fields used here under the same names, which is all the
    // template asks of them.
    if (!filled(params->SnapshotName) || !params->StorageResources)
        return refuse(b.text, "ERROR: SnapshotName or StorageResources empty.");
    // Stores the snapshot name without touching resource_type. In a create that field tells the
    // kind of resource, picked by resourceLists, whereas connect and restore set it to the
    // snapshot.
    if (int ret = b.list(CMD_ELEMENT_SNAPNAME, {params->SnapshotName})) return ret;
    if (int ret = resourceLists(b, params->StorageResources,
                                "ERROR: Missing ResourceName in KVStorageResource of "
                                "createParams.",
                                false))
        return ret;
    // Forcing also switches off the prompt, as there is nobody at the other end of a service call
    // to answer one.
    if (isTrue(params->Force)) b.record->force = b.record->noprompt = 1;
    // Set only when ConsistencyGroup was sent and is false. An absent flag is not the same as
    // false here, so isTrue would not do.
    if (params->ConsistencyGroup && !*params->ConsistencyGroup) b.record->unrelated = 1;
    return 0;
}

// The connect's mappings and options, shared with the internal connect (which reads no
// destination disk group or host volume of a mapping).
template <class Params>
int connectCommon(Builder& b, const Params* params, bool readDestinations) {
    if (!params->SnapshotToConnect) return refuse(b.text, "ERROR: SnapshotToConnect is empty");
    // Exactly one locator is accepted; the call to front() below relies on this check.
    if (params->SnapshotToConnect->SnapshotLocator.size() != 1)
        return refuse(b.text, "ERROR: sizeSnapshotLocator is not equal to one");
    std::string snapshot;
    if (int ret =
            snapshotName(b, params->SnapshotToConnect->SnapshotLocator.front(), false, &snapshot))
        return ret;
    if (!params->StorageResourceMappings)
        return refuse(b.text, "ERROR: StorageResourceMappings is empty");
    const auto& mappings = params->StorageResourceMappings->StorageResourceMapping;

    // Checking pass: every mapping is checked before any is used.
    bool rawLuns = false;
    for (size_t i = 0; i < mappings.size(); ++i) {
        const KVCommonV11__StorageResourceMapping* m = mappings[i];
        const KVCommon__KVStorageResource* original = m ? m->SourceResource : nullptr;
        if (!original || !filled(original->ResourceName))
            return refuse(b.text, "ERROR: Missing fields in original storage resource");
        // The first mapping decides for all of them: if it is a LUN the others must be LUNs, and
        // if it is not, none may be. A disk group followed by a file system passes, a LUN followed
        // by a file system is refused at the second mapping.
        if (i == 0) rawLuns = original->ResourceType == kLun;
        if ((original->ResourceType == kLun) != rawLuns)
            return refuse(b.text,
                          "ERROR: Snapshot Connect of Raw Lun along with other "
                          "filespec types is not supported\n");
        const KVCommon__KVStorageResource* renamed = m->DestinationResource;
        // A new resource is optional. When given it needs a name and the same type as the
        // original, because the filling pass picks the marker by the original's type and applies
        // it to the new name.
        if (renamed) {
            if (!filled(renamed->ResourceName))
                return refuse(b.text, "ERROR: Missing fields in new storage resource");
            if (renamed->ResourceType != original->ResourceType)
                return refuse(b.text, "ERROR: original and new resource types mismatch");
        }
        // For the internal connect the checks end here. It does not use the destination names, so
        // it does not refuse a request over them either.
        if (!readDestinations) continue;
        // The disk group can be given twice: as the new resource and as the destination. Both must
        // then agree, so "dg2" against "dg3" is refused. For a new resource of another type, the
        // destination is extra information and nothing is compared.
        if (filled(m->DestinationDiskGroupName) && renamed && renamed->ResourceType == kDiskGroup &&
            std::string(renamed->ResourceName) != m->DestinationDiskGroupName)
            return refuse(b.text,
                          "ERROR: Mismatch in DestinationDiskGroup and ResourceName of "
                          "NewStorageResource\n");
        // A host volume is stored together with its disk group, so it can't stand without one.
        // "dg2" and "vol1" make "dg2/vol1", and a new resource that is itself a host volume must
        // carry exactly that full name.
        if (filled(m->DestinationHostVolumeName)) {
            if (!filled(m->DestinationDiskGroupName))
                return refuse(
                    b.text, "ERROR: DestinationDiskGroup must be given with DestinationHostVolume");
            std::string full =
                std::string(m->DestinationDiskGroupName) + "/" + m->DestinationHostVolumeName;
            if (renamed && renamed->ResourceType == kHostVolume && full != renamed->ResourceName)
                return refuse(b.text,
                              "ERROR: Mismatch in DestinationHostVolume and ResourceName "
                              "of NewStorageResource\n");
        }
    }
    // Filling pass: the original name, the marker and new name, the destinations.
    std::map<int, std::vector<std::string>> lists;
    // The source resource and its name are used without tests because the checking pass has
    // refused any mapping that lacks them. The two loops have to be changed together.
    for (const KVCommonV11__StorageResourceMapping* m : mappings) {
        const int type = m->SourceResource->ResourceType;
        // Types that no element stands for, and files, get through the checking pass as long as
        // original and new type match. They are refused here, before their element could serve as
        // a key.
        const int element = type == kFile ? -1 : elementOf(type);
        if (element < 0) return refuse(b.text, "ERROR: Invalid original resource type");
        // One flat list per kind holds the names and markers of all its mappings in request order,
        // so the order of the push_back calls below is the format that the command reads.
        std::vector<std::string>& names = lists[element];
        names.push_back(m->SourceResource->ResourceName);
        if (m->DestinationResource) {
            // Renaming disk group "dg1" to "dg2" adds "dg1", "-destdg", "dg2". Renaming LUN "l1"
            // to "l2" adds just "l1", "l2".
            if (const char* marker = markerOf(type)) names.push_back(marker);
            names.push_back(m->DestinationResource->ResourceName);
        }
        if (!readDestinations) continue;
        // For a file system "/mnt/a" without a new resource, destination disk group "dg2" and host
        // volume "vol1", the list becomes "/mnt/a", "-destdg", "dg2", "-destlv", "dg2/vol1".
        if (filled(m->DestinationDiskGroupName)) {
            names.push_back("-destdg");
            names.push_back(m->DestinationDiskGroupName);
        }
        if (filled(m->DestinationHostVolumeName)) {
            names.push_back("-destlv");
            names.push_back(std::string(m->DestinationDiskGroupName) + "/" +
                            m->DestinationHostVolumeName);
        }
    }
    for (const auto& [element, names] : lists)
        if (int ret = b.list(element, names)) return ret;
    if (int ret = b.list(CMD_ELEMENT_SNAPNAME, {snapshot})) return ret;
    // A connect is carried out on the snapshot, so the type names it and not the kind of the
    // mapped resources, which is found only through the element lists.
    b.record->resource_type = CMD_ELEMENT_SNAPNAME;

    command_info* r = b.record;
    if (params->autorename) r->autorename = *params->autorename ? 1 : 0;
    if (int ret = b.shared(params->Shared)) return ret;
    if (params->igroupNames) {
        // Leaving igroupNames out is fine; sending it without a single name is refused.
        if (params->igroupNames->string.empty())
            return refuse(b.text, "ERROR: igroupNames is empty.");
        if (int ret = b.list(CMD_ELEMENT_IGROUP, params->igroupNames->string)) return ret;
    }
    // The conditional yields the field itself, so the assignment sets one of two flags: true sets
    // persist, false sets nopersist. When Persist was not sent neither is touched, which lets the
    // command tell "not said" from "no". SpaceReservation works the same way below.
    if (params->Persist) (*params->Persist ? r->persist : r->nopersist) = 1;
    if (params->CloneLevel) {
        static const char* const levels[] = {"lunclone", "optimal", "unrestricted"};
        // The bounds guard the index into the three level names: 1 gives "optimal", 3 is refused.
        if (*params->CloneLevel < 0 || *params->CloneLevel > 2)
            return refuse(b.text, "ERROR: Invalid CloneLevel");
        if (int ret = b.set(&r->clone, levels[*params->CloneLevel])) return ret;
    }
    if (params->Prefix)
        if (int ret = b.set(&r->prefixfv, params->Prefix)) return ret;
    if (params->splitMethod) {
        if (*params->splitMethod < 0 || *params->splitMethod > 2)
            return refuse(b.text, "ERROR: Invalid splitMethod");
        // Methods 0 and 1 both ask for a split and 2 asks for none. When no method is sent the
        // field keeps the value of the new record.
        r->split = *params->splitMethod == 2 ? 0 : 1;
    }
    if (params->SpaceReservation) (*params->SpaceReservation ? r->reserve : r->noreserve) = 1;
    // Can only be switched on from here: an explicit false has the same effect as leaving it out.
    if (isTrue(params->Autoexpand)) r->autoexpand = 1;
    return 0;
}

// Resources of a restore, with their byte ranges (public restore only).
int restoreResources(Builder& b, const KVCommon__ArrayOfKVStorageResource* resources,
                     bool readRanges) {
    if (!resources) return refuse(b.text, "ERROR: Resources empty");
    if (resources->KVStorageResource.empty())
        return refuse(b.text, "ERROR: KVStorageResource is empty");
    // Both maps use the element as key, so the ranges of a kind can later be attached to the list
    // that holds its names.
    std::map<int, std::vector<std::string>> lists;
    std::map<int, std::vector<cmd_range>> ranges;
    bool firstHasRanges = false;
    for (size_t i = 0; i < resources->KVStorageResource.size(); ++i) {
        const KVCommon__KVStorageResource* resource = resources->KVStorageResource[i];
        // Only a null name is refused here. The internal restore is stricter and turns away empty
        // names before it calls this function.
        if (!resource || !resource->ResourceName)
            return refuse(b.text, "ERROR: Missing fields in storage resource");
        const int element = elementOf(resource->ResourceType);
        if (element < 0) return refuse(b.text, "ERROR: Invalid original resource type");
        lists[element].push_back(resource->ResourceName);
        // Holds the kind of the last resource only for the time being: both restore builders set
        // the type to the snapshot once this function has returned.
        b.record->resource_type = element;
        // The internal restore ignores ranges altogether, so its restores stay whole even if the
        // request carries some.
        if (!readRanges) continue;
        const KVCommon__ArrayOfRange* given = resource->Ranges;
        const bool nonEmpty = given && !given->Range.empty();
        const char* const invalid = "ERROR: Invalid Range specified for ";
        // Byte ranges make sense only for a LUN or a file; on any other kind they refuse the
        // request, with the resource's name in the text.
        if (nonEmpty && resource->ResourceType != kLun && resource->ResourceType != kFile)
            return refuseNaming(b.soap, b.text, invalid, resource->ResourceName);
        // Ranges are all or nothing, and the first resource decides. If it has ranges, each later
        // one needs at least one. If it has none, a later resource may not even send an empty
        // Ranges element, although the first one may.
        if (i == 0)
            firstHasRanges = nonEmpty;
        else if (firstHasRanges ? !nonEmpty : given != nullptr)
            return refuseNaming(b.soap, b.text, invalid, resource->ResourceName);
        if (!nonEmpty) continue;
        for (const KVCommon__Range* range : given->Range) {
            // A range has to end after it starts: 0 to 4096 is accepted, 4096 to 4096 is refused
            // as empty, and so is a reversed pair.
            if (!range || range->End <= range->Start)
                return refuseNaming(b.soap, b.text, invalid, resource->ResourceName);
            // The name stays null because the record's own copy of it does not exist yet. Later
            // only the number of these entries matters: the second walk takes the bounds from the
            // request again.
            ranges[element].push_back({nullptr, range->Start, range->End});
        }
    }
    for (const auto& [element, names] : lists)
        if (int ret = b.list(element, names)) return ret;
    // Each range names its resource as its element list holds it.
    for (auto& [element, found] : ranges) {
        // The element lists must have been stored before this point, since the ranges are attached
        // to them and point at their names.
        cmd_element& list = b.record->cmd_elements[element];
        cmd_range* stored =
            static_cast<cmd_range*>(soap_malloc(b.soap, sizeof(cmd_range) * found.size()));
        // The array has room for exactly the ranges counted above. Its count starts at 0 and is
        // raised by the second walk as it fills the entries. The record becomes a partial restore
        // as soon as one kind has ranges.
        if (!stored) return refuse(b.text, kNoMemory, CRBL_ERROR_NO_MEMORY);
        list.ranges.ranges = stored;
        list.ranges.count = 0;
        b.record->partial_restore = 1;
    }
    if (!ranges.empty()) {
        // Second walk: which name each range belongs to.
        std::map<int, int> nameIndex;
        // Visits the resources in the order in which the first walk listed them, so the n-th
        // resource of a kind belongs to the n-th name of its element list. No type needs checking
        // again, as the first walk refused the unknown ones.
        for (const KVCommon__KVStorageResource* resource : resources->KVStorageResource) {
            const int element = elementOf(resource->ResourceType);
            // The counter is kept per element and must move on for each resource, or later ranges
            // would get a wrong name. For LUN "a", file "f", LUN "b" it yields LUN name 0, file
            // name 0 and LUN name 1.
            char* name = b.record->cmd_elements[element].names[nameIndex[element]++];
            if (!resource->Ranges) continue;
            cmd_range_list& out = b.record->cmd_elements[element].ranges;
            for (const KVCommon__Range* range : resource->Ranges->Range)
                out.ranges[out.count++] = {name, range->Start, range->End};
        }
    }
    return 0;
}

// Restore methods: 0 plain (the plain-restore force flag), 1 volume restore, 2 forced volume
// restore, 3 preview.
int restoreMethod(Builder& b, int method, const bool* plainForce) {
    command_info* r = b.record;
    switch (method) {
        case 0:
            // An absent flag leaves force as the record has it, and noprompt then follows whatever
            // force holds. A false flag clears both, which is why the public builder applies the
            // general Force only after this function.
            if (plainForce) r->force = *plainForce ? 1 : 0;
            r->noprompt = r->force;
            return 0;
        case 1:
            return b.set(&r->vbbs, "execute");
        case 2:
            r->force = r->noprompt = 1;
            return b.set(&r->vbbs, "execute");
        case 3:
            return b.set(&r->vbbs, "preview");
        default:
            return refuse(b.text, "ERROR: Invalid RestoreMethod");
    }
}

}  // namespace

// ----- builders -------------------------------------------------------------------------------

int KvapiSnapshot::build_kvapi_snapshot_create_command_info(
    struct soap* soap, const _KVSnapshot__KVSnapshotCreate* request, command_info** record,
    const char** text) {
    if (!request) return refuse(text, "ERROR: _KVSnapshot__KVSnapshotCreate structure empty.");
    const KVSnapshot__SnapshotCreateParams* params = request->SnapshotCreateParams;
    if (!params) return refuse(text, "ERROR: SnapshotCreateParams empty.");
    Builder b(soap, text);
    int ret = b.start("KVAPI command to create snapshot");
    // Each step runs only while ret is 0, so the text of the first refusal is kept and *record is
    // set only by a build that got through all of them.
    if (ret == 0) ret = createCommon(b, params);
    if (ret == 0) ret = b.tables(params->FileSystemType, params->VolumeManagerType);
    if (ret == 0) *record = b.record;
    return ret;
}

int KvapiSnapshot::build_kvapi_internal_snapshot_create_command_info(
    struct soap* soap, const _KVXCLI__KVXInternalKVSnapshotCreate* request, command_info** record,
    const char** text) {
    if (!request)
        return refuse(text, "ERROR: _KVXCLI__KVXInternalKVSnapshotCreate structure empty.");
    const KVXCLI__KVXInternalSnapshotCreateParams* params = request->SnapshotCreateParams;
    if (!params) return refuse(text, "ERROR: SnapshotCreateParams empty.");
    Builder b(soap, text);
    int ret = b.start("KVAPI command to create snapshot");
    if (ret == 0) ret = createCommon(b, params);
    if (ret == 0) ret = b.tables(params->FileSystemType, nullptr);
    // The volume manager comes as text here and is copied as sent, without the number table that
    // the public create uses.
    if (ret == 0 && params->VolumeManagerType)
        ret = b.set(&b.record->vmtype, params->VolumeManagerType);
    // Only whether Dataset was sent counts, not what it holds.
    if (ret == 0 && params->Dataset) b.record->dataset_context = 1;
    if (ret == 0) *record = b.record;
    return ret;
}

int KvapiSnapshot::build_kvapi_connect_snapshot_command_info(
    struct soap* soap, const _KVSnapshotV11__KVSnapshotConnect* request, command_info** record,
    const char** text) {
    if (!request) return refuse(text, "ERROR: _KVSnapshotV11__KVSnapshotConnect structure empty.");
    if (!request->SnapshotConnectParams)
        return refuse(text, "ERROR: SnapshotConnectParams is empty");
    Builder b(soap, text);
    int ret = b.start("KVAPI command to connect snapshot");
    if (ret == 0) ret = connectCommon(b, request->SnapshotConnectParams, true);
    if (ret == 0) *record = b.record;
    return ret;
}

int KvapiSnapshot::build_kvapi_internal_connect_snapshot_command_info(
    struct soap* soap, const _KVXCLI__KVXInternalKVSnapshotConnect* request, command_info** record,
    const char** text) {
    const KVXCLI__KVXInternalSnapshotConnectParams* params =
        request ? request->SnapshotConnectParams : nullptr;
    // Nothing to connect: refused before anything else.
    if (!params || !params->StorageResourceMappings)
        return refuse(text, "ERROR: SnapshotConnectParams or StorageResourceMappings is empty");
    Builder b(soap, text);
    int ret = b.start("KVAPI command to connect snapshot");
    if (ret == 0) ret = connectCommon(b, params, false);
    // From here on the common part of the connect is complete; what follows only adds the dataset
    // fields, so none of them can influence how the mappings were read.
    if (ret != 0) return ret;
    command_info* r = b.record;
    if (params->Dataset) r->dataset_context = 1;
    // An absent field stops at the first operand and leaves ret at 0. A failed copy leaves a
    // non-zero ret and ends the builder before *record is set. The following optional fields use
    // the same form.
    if (params->DatasetName && (ret = b.set(&r->dn, params->DatasetName))) return ret;
    if (params->BackupVersion && (ret = b.decimal(&r->bv, *params->BackupVersion))) return ret;
    if (params->BackupId && (ret = b.decimal(&r->bi, *params->BackupId))) return ret;
    if (params->StorageSystemName && (ret = b.set(&r->systemname, params->StorageSystemName)))
        return ret;
    if (params->StorageVolumeName && (ret = b.set(&r->systemvol, params->StorageVolumeName)))
        return ret;
    // Three states again: new_path is written only if BaseNames was sent, with 1 or 0.
    if (params->BaseNames) r->new_path = *params->BaseNames ? 1 : 0;
    if (params->StocFile && (ret = b.set(&r->dataset_parameter, params->StocFile))) return ret;
    if (params->DatasetSnapshotName &&
        (ret = b.set(&r->dataset_snapname, params->DatasetSnapshotName)))
        return ret;
    *record = r;
    return 0;
}

int KvapiSnapshot::build_kvapi_snapshot_disconnect_command_info(
    struct soap* soap, const _KVSnapshotV11__KVSnapshotDisconnect* request, command_info** record,
    const char** text) {
    if (!request || !request->StorageResources)
        return refuse(text, "ERROR: Missing resource information");
    Builder b(soap, text);
    int ret = b.start("KVAPI command to disconnect snapshot");
    if (ret != 0) return ret;
    if (request->ForceDisconnect) b.record->full = *request->ForceDisconnect ? 1 : 0;
    if ((ret = b.tables(request->FileSystemType, request->VolumeManagerType))) return ret;
    if ((ret = b.shared(request->Shared))) return ret;
    ret = resourceLists(b, request->StorageResources,
                        "KvapiSnapshot::build_kvapi_snapshot_disconnect_command_info: Missing "
                        "ResourceName in KVStorageResource.",
                        true);
    if (ret != 0) return ret;
    // Can be checked only after resourceLists has filled the LUN list. One LUN among other
    // resources is enough to refuse a forced disconnect, and the status differs from that of the
    // other refusals in this builder.
    if (b.record->full && b.record->cmd_elements[CMD_ELEMENT_LUN].count > 0)
        return refuse(text, "ERROR: ForceDisconnect not allowed on luns", CRBL_ERROR_INVALID_CMD);
    *record = b.record;
    return 0;
}

int KvapiSnapshot::build_kvapi_snapshot_restore_command_info(
    struct soap* soap, const _KVSnapshotV11__KVSnapshotRestore* request, command_info** record,
    const char** text) {
    if (!request) return refuse(text, "ERROR: _KVSnapshotV11__KVSnapshotRestore structure empty.");
    if (!request->ArrayOfSnapshotRestoreParam)
        return refuse(text, "ERROR: ArrayOfSnapshotRestoreParam is empty");
    const auto& params = request->ArrayOfSnapshotRestoreParam->SnapshotRestoreParam;
    // The service takes an array but serves exactly one restore, of exactly one snapshot. Both
    // calls to front() in this builder depend on the two size checks.
    if (params.size() != 1)
        return refuse(text, "ERROR: sizeSnapshotRestoreParam is not equal to one");
    const KVSnapshotV11__SnapshotRestoreParam* param = params.front();
    if (!param) return refuse(text, "ERROR: KVSnapshotV11__SnapshotRestoreParam is empty.");
    if (!param->Snapshots) return refuse(text, "ERROR: Snapshots empty");
    if (param->Snapshots->SnapshotLocator.size() != 1)
        return refuse(text, "ERROR: sizeSnapshotLocator is not equal to one");
    Builder b(soap, text);
    int ret = b.start("KVAPI command to restore snapshot");
    if (ret != 0) return ret;
    // Has to come before restoreResources, which sets the field to 1 when it finds byte ranges.
    b.record->partial_restore = 0;
    std::string snapshot;
    if ((ret = snapshotName(b, param->Snapshots->SnapshotLocator.front(), false, &snapshot)))
        return ret;
    if ((ret = restoreResources(b, param->Resources, true))) return ret;
    if ((ret = b.list(CMD_ELEMENT_SNAPNAME, {snapshot}))) return ret;
    // Must stay after restoreResources, which leaves the kind of the last resource in this field.
    b.record->resource_type = CMD_ELEMENT_SNAPNAME;
    if ((ret = restoreMethod(b, param->RestoreMethod, param->PlainRestoreForce))) return ret;
    // Applied after the method so that it wins: with method 0, PlainRestoreForce false and Force
    // true, restoreMethod clears both fields and this line sets them to 1.
    if (isTrue(param->Force)) b.record->force = b.record->noprompt = 1;
    if ((ret = b.shared(request->Shared))) return ret;
    if (request->SpaceReservation)
        (*request->SpaceReservation ? b.record->reserve : b.record->noreserve) = 1;
    *record = b.record;
    return 0;
}

int KvapiSnapshot::build_kvapi_internal_snapshot_restore_command_info(
    struct soap* soap, const _KVXCLI__KVXInternalKVSnapshotRestore* request, command_info** record,
    const char** text) {
    if (!request) return refuse(text, "ERROR: _KVSnapshotV11__KVSnapshotRestore structure empty.");
    const KVXCLI__KVXInternalSnapshotRestoreParams* param = request->SnapshotRestoreParams;
    if (!param) return refuse(text, "ERROR: ArrayOfSnapshotRestoreParam is empty");
    if (!param->Snapshots) return refuse(text, "ERROR: Snapshots empty");
    if (param->Snapshots->SnapshotLocator.size() != 1)
        return refuse(text, "ERROR: sizeSnapshotLocator is not equal to one");
    Builder b(soap, text);
    int ret = b.start("KVAPI command to restore snapshot");
    if (ret != 0) return ret;
    std::string snapshot;
    // Passing true demands the storage system and volume even if the locator names a resource, so
    // the snapshot gets its full "system:/vol/volume:snapshot" name.
    if ((ret = snapshotName(b, param->Snapshots->SnapshotLocator.front(), true, &snapshot)))
        return ret;
    // Refuses empty names, which restoreResources would accept. A missing Resources structure is
    // left to that function, which has its own text for it.
    if (param->Resources)
        for (const KVCommon__KVStorageResource* resource : param->Resources->KVStorageResource)
            if (!resource || !filled(resource->ResourceName))
                return refuse(text, "ERROR: Missing fields in storage resource");
    if ((ret = restoreResources(b, param->Resources, false))) return ret;
    if ((ret = b.list(CMD_ELEMENT_SNAPNAME, {snapshot}))) return ret;
    b.record->resource_type = CMD_ELEMENT_SNAPNAME;
    command_info* r = b.record;
    // The numbering differs from the public restore, so restoreMethod can't be used here: 0 is the
    // preview and 3 the plain restore, where the public service has 0 as plain and 3 as preview.
    // Only 1 and 2 mean the same in both.
    switch (param->RestoreMethod) {
        case 0:
            ret = b.set(&r->vbbs, "preview");
            break;
        case 1:
            ret = b.set(&r->vbbs, "execute");
            break;
        case 2:
            r->force = 1;
            ret = b.set(&r->vbbs, "execute");
            break;
        case 3:
            break;
        default:
            ret = refuse(text, "ERROR: Invalid RestoreMethod");
    }
    if (ret != 0) return ret;
    if (isTrue(param->Force)) r->force = r->noprompt = 1;
    if ((ret = b.shared(param->Shared))) return ret;
    // The dataset restores always reserve space and never ask.
    r->reserve = r->force = r->noprompt = 1;
    if (param->Dataset) r->dataset_context = 1;
    if (param->DatasetName && (ret = b.set(&r->dn, param->DatasetName))) return ret;
    if (param->BackupVersion && (ret = b.decimal(&r->bv, *param->BackupVersion))) return ret;
    if (param->BackupId && (ret = b.decimal(&r->bi, *param->BackupId))) return ret;
    if (param->StocFile && (ret = b.set(&r->dataset_parameter, param->StocFile))) return ret;
    *record = r;
    return 0;
}

// Failed and completed jobs are both reported as 1, meaning ended; how the job ended is learned
// from the job result. A cancelled job is 3 and any other status 0.
int KvapiSnapshot::reportedJobState(int jobStatus) {
    switch (jobStatus) {
        case JOB_STATUS_COMPLETED:
        case JOB_STATUS_FAILED:
            return 1;
        case JOB_STATUS_CANCELLED:
            return 3;
        default:
            return 0;
    }
}

bool KvapiSnapshot::callerOwnsJob(const struct soap* soap, const Job* job) {
    return kvapi::callerOwnsJob(soap, job);
}

// ----- operation bodies -----------------------------------------------------------------------

namespace {

// The job's result object of a restore: on the heap, since the child daemon keeps it after
// the request's memory has gone.
_KVSnapshot__KVSnapshotJobResultResponse* newRestoreResult() {
    // Gives a complete object or null, without throwing. It starts as an informational message
    // with number 0.
    auto* result = new (std::nothrow) _KVSnapshot__KVSnapshotJobResultResponse();
    if (!result) return nullptr;
    result->Message = new (std::nothrow) KVCommon__KVMessage();
    if (result->Message) {
        result->Message->severity = new (std::nothrow) int(CRBL_INFO_LEVEL);
        result->Message->messageNumber = new (std::nothrow) int(0);
    }
    // If any part is missing, the parts that do exist are released. Deleting a null pointer does
    // nothing, so there is no need to find out which allocation failed.
    if (!result->Message || !result->Message->severity || !result->Message->messageNumber) {
        if (result->Message) {
            delete result->Message->severity;
            delete result->Message->messageNumber;
            delete result->Message;
        }
        delete result;
        return nullptr;
    }
    return result;
}

// The counterpart of newRestoreResult. Null is accepted because restoreOperation calls this even
// when the object could not be made.
void freeRestoreResult(_KVSnapshot__KVSnapshotJobResultResponse* result) {
    if (!result) return;
    if (result->Message) {
        delete result->Message->severity;
        delete result->Message->messageNumber;
        delete result->Message;
    }
    delete result;
}

// Restore and internal restore: an asynchronous job answered at once with its tag.
template <class Request, class Build>
int restoreOperation(struct soap* soap, const char* name, int cmdType, Request* request,
                     _KVSnapshotV11__KVSnapshotRestoreResponse& response, Build build,
                     bool statusAsNumber) {
    SNAP_TRACE(CRBL_DEBUG_LEVEL, "KvapiSnapshot::%s() starting.", name);
    // The caller is authenticated before the request is looked at or any memory is taken for the
    // job. From the answer message onwards, failures travel in that message and the call itself
    // returns SOAP_OK.
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    response.Message = kvapi::newMessage(soap, CRBL_INFO_LEVEL);
    if (!response.Message) return KVAPI_SOAP_FAILURE;
    if (statusAsNumber) kvapi::setMessageInt(soap, &response.Message->messageNumber, 0);
    _KVSnapshot__KVSnapshotJobResultResponse* result = newRestoreResult();
    command_info* record = nullptr;
    const char* text = nullptr;
    // Without a result object the build is skipped, as the job would have nowhere to record its
    // outcome.
    int status = result ? build(soap, request, &record, &text) : CRBL_ERROR_NO_MEMORY;
    if (!result) text = kNoMemory;
    char* tag = nullptr;
    if (status == 0) {
        // Taken before the call because execute_and_return can come back in two processes: the
        // master that received the request and the child that ran the restore. Comparing the pid
        // afterwards is how the code tells them apart.
        const pid_t master = getpid();
        status = kvapi::execute_and_return(soap, cmdType, record, nullptr, result,
                                           JOB_INPUT_REQUIRE_SOAP, &tag);
        // The child must end here. If it went on, it would answer the same request a second time.
        if (getpid() != master) {
            // The child has run the restore and been stopped; the master answered long ago.
            SNAP_TRACE(CRBL_VERBOSE_LEVEL, "KvapiSnapshot::%s(): child process exit", name);
            exit(0);
        }
        if (status != 0) text = "ERROR: api execution failed";
    }
    if (status == 0) {
        // Done while the result object still exists: this process deletes its copy at the end of
        // the function, and the child daemon works with its own.
        kvapi::forgetJobResult(tag);
        response.JobId = tag;
        response.Message->text = soap_strdup(
            soap, (std::string("Restore started successfully tag ") + (tag ? tag : "")).c_str());
    } else {
        SNAP_TRACE(CRBL_COMMANDERROR_LEVEL, "KvapiSnapshot::%s(): %s", name, text ? text : "");
        // The internal restore gets the real status as the message number, the public one always
        // 1. The status itself is passed along in both cases.
        kvapi::setFailure(soap, response.Message, statusAsNumber ? status : 1,
                          CRBL_COMMANDERROR_LEVEL, status, text);
    }
    freeRestoreResult(result);
    return SOAP_OK;
}

// Message of job status and job result: the code as number, its exit status, the text.
void setCode(struct soap* soap, KVCommon__KVMessage* message, int code, const std::string& text) {
    // The text is copied into the request's memory, so callers may pass strings built on the spot.
    // A message with a text also serves as the sign that a job query has already been answered.
    kvapi::setMessageInt(soap, &message->messageNumber, code);
    message->returnCode = ErrorReport::exitStatusOfCode(code);
    message->text = soap_strdup(soap, text.c_str());
}

// The first steps of job status and job result: authenticate, the message (severity 5, a
// message number), the request and its tag. Non-zero to return at once; a request without a
// tag is answered with code 11 in the message (its text set).
template <class Request>
int beginJobQuery(struct soap* soap, const char* name, const Request* request,
                  KVCommon__KVMessage** message) {
    int ret = kvapi::beginOperation(soap, KVAPI_MODULE_SNAPSHOT, name, message);
    if (ret != 0) return ret;
    kvapi::setMessageInt(soap, &(*message)->severity, CRBL_INFO_LEVEL);
    // The order matters: JobId may be read only when there is a request. Both cases still return
    // 0, so the callers have to look at the message's text before they use request->JobId.
    if (!request)
        setCode(soap, *message, CRBL_ERROR_DEVICE_NOT_FOUND, "Input is NULL");
    else if (!request->JobId)
        setCode(soap, *message, CRBL_ERROR_DEVICE_NOT_FOUND, "JOB ID is NULL");
    return 0;
}

// Reads the status under the job's lock and hands out a copy, so no lock is held while the answer
// is put together. The job may have moved on by the time the copy is used.
int jobStatusOf(Job* job) {
    Job::lock(job);
    int status = job->m_status;
    Job::unlock(job);
    return status;
}

}  // namespace

int __KVSnapshotHttp__KVSnapshotCreate(struct soap* soap, _KVSnapshot__KVSnapshotCreate* request,
                                       _KVSnapshot__KVSnapshotCreateResponse& response) {
    return kvapi::syncOperation(soap, KVAPI_MODULE_SNAPSHOT,
                                "KvapiSnapshot::__KVSnapshotHttp__KVSnapshotCreate",
                                KVAPI_SNAPSHOT_CREATE, request, response,
                                KvapiSnapshot::build_kvapi_snapshot_create_command_info);
}

int __KVSnapshotHttp__KVSnapshotConnect(struct soap* soap,
                                        _KVSnapshotV11__KVSnapshotConnect* request,
                                        _KVSnapshotV11__KVSnapshotConnectResponse& response) {
    return kvapi::syncOperation(soap, KVAPI_MODULE_SNAPSHOT,
                                "KvapiSnapshot::__KVSnapshotHttp__KVSnapshotConnect",
                                KVAPI_SNAPSHOT_CONNECT, request, response,
                                KvapiSnapshot::build_kvapi_connect_snapshot_command_info);
}

int __KVSnapshotHttp__KVSnapshotDisconnect(struct soap* soap,
                                           _KVSnapshotV11__KVSnapshotDisconnect* request,
                                           _KVSnapshotV11__KVSnapshotDisconnectResponse& response) {
    return kvapi::syncOperation(soap, KVAPI_MODULE_SNAPSHOT,
                                "KvapiSnapshot::__KVSnapshotHttp__KVSnapshotDisconnect",
                                KVAPI_SNAPSHOT_DISCONNECT, request, response,
                                KvapiSnapshot::build_kvapi_snapshot_disconnect_command_info);
}

int __KVSnapshotHttp__KVSnapshotRestore(struct soap* soap,
                                        _KVSnapshotV11__KVSnapshotRestore* request,
                                        _KVSnapshotV11__KVSnapshotRestoreResponse& response) {
    return restoreOperation(soap, "__KVSnapshotHttp__KVSnapshotRestore", KVAPI_SNAPSHOT_RESTORE,
                            request, response,
                            KvapiSnapshot::build_kvapi_snapshot_restore_command_info, false);
}

int __KVSnapshotHttp__KVSnapshotJobStatus(struct soap* soap,
                                          _KVSnapshot__KVSnapshotJobStatus* request,
                                          _KVSnapshot__KVSnapshotJobStatusResponse& response) {
    int ret = beginJobQuery(soap, "KvapiSnapshot::__KVSnapshotHttp__KVSnapshotJobStatus", request,
                            &response.Message);
    if (ret != 0) return ret;
    if (response.Message->text) return SOAP_OK;  // no request, or no tag
    const std::string done = std::string("Job Status KVAPI Successful for tag ") + request->JobId;
    // Outside the master daemon the answer is a plain success without any lookup, and JobState is
    // not set.
    if (!daemonMaster) {
        setCode(soap, response.Message, 0, done);
        return SOAP_OK;
    }
    Job* job = kvapi::callersJob(soap, request->JobId, KVAPI_MODULE_SNAPSHOT);
    if (!job) {
        std::string ended;
        // A job that can't be found may have ended before its result was collected. In that case
        // endedUncollected supplies the text, but the code stays "object not found".
        setCode(soap, response.Message, CRBL_ERROR_OBJECT_NOT_FOUND,
                kvapi::endedUncollected(soap, request->JobId, &ended) ? ended : "Job not found");
        return SOAP_OK;
    }
    // Refreshes the job before its status is read; without this the answer could show an outdated
    // state.
    ret = job->updateJobStatus();
    if (ret != 0) {
        setCode(soap, response.Message, ret, "could not update job status");
        return SOAP_OK;
    }
    // JobState is filled on this path alone, so an answer that carries an error code has no state.
    kvapi::setMessageInt(soap, &response.JobState,
                         KvapiSnapshot::reportedJobState(jobStatusOf(job)));
    setCode(soap, response.Message, 0, done);
    return SOAP_OK;
}

int __KVSnapshotHttp__KVSnapshotJobResult(struct soap* soap,
                                          _KVSnapshot__KVSnapshotJobResult* request,
                                          _KVSnapshot__KVSnapshotJobResultResponse& response) {
    int ret = beginJobQuery(soap, "KvapiSnapshot::__KVSnapshotHttp__KVSnapshotJobResult", request,
                            &response.Message);
    if (ret != 0) return ret;
    if (response.Message->text) return SOAP_OK;  // no request, or no tag
    const std::string tag = request->JobId;
    if (!daemonMaster) {
        // The relayed call in the restore's child daemon: the outcome its command recorded.
        Job* job = nullptr;
        // Looks the job up by tag alone. The ownership question was settled in the master, which
        // relays the call only for a job it found through callersJob.
        Job::find(tag.c_str(), &job);
        if (!job) {
            setCode(soap, response.Message, CRBL_ERROR_OBJECT_NOT_FOUND,
                    "Could not find Job tag " + tag);
            return SOAP_OK;
        }
        // The lock covers just the reading of the pointer; the answer is assembled after it has
        // been released.
        Job::lock(job);
        auto* result = static_cast<_KVSnapshot__KVSnapshotJobResultResponse*>(job->m_input.out_arg);
        Job::unlock(job);
        // A non-zero return makes the SOAP call itself fail, unlike the other outcomes here, which
        // are answered in the message.
        if (!result) return CRBL_ERROR_OBJECT_NOT_FOUND;
        // Replaces the message made by beginJobQuery with the recorded one. The pointers are
        // shared and not copied, so the result object has to stay alive until the answer has been
        // sent.
        response.Message = result->Message;
        response.Result = result->Result;
        return SOAP_OK;
    }
    Job* job = kvapi::callersJob(soap, tag.c_str(), KVAPI_MODULE_SNAPSHOT);
    if (!job) {
        std::string ended;
        setCode(soap, response.Message, CRBL_ERROR_OBJECT_NOT_FOUND,
                kvapi::endedUncollected(soap, tag.c_str(), &ended) ? ended + " tag " + tag
                                                                   : "Job not found tag " + tag);
        return SOAP_OK;
    }
    ret = job->updateJobStatus();
    if (ret != 0) {
        setCode(soap, response.Message, ret, "could not update job status tag " + tag);
        return SOAP_OK;
    }
    // Read once, so that the tests below judge the same status even if the job changes meanwhile.
    const int status = jobStatusOf(job);
    // Has to come before the next test, which would report a cancelled job as still running.
    if (status == JOB_STATUS_CANCELLED) {
        setCode(soap, response.Message, CRBL_ERROR_RESTORE_TERMINATED,
                "Restore Job has been cancelled tag " + tag);
        return SOAP_OK;
    }
    if (status != JOB_STATUS_COMPLETED && status != JOB_STATUS_FAILED) {
        setCode(soap, response.Message, CRBL_ERROR_RESTORE_BUSY,
                "Restore Job is still running tag " + tag);
        return SOAP_OK;
    }
    // The relayed call needs a context of its own, because the incoming one is still busy with the
    // caller's request.
    struct soap* client = soap_new();
    if (!client) {
        setCode(soap, response.Message, CRBL_ERROR_NO_MEMORY, "No Memory !");
        return SOAP_OK;
    }
    _KVSnapshot__KVSnapshotJobResultResponse answer;
    // Sends the caller's request on to the job's child daemon. There this same operation runs
    // again and takes the branch for processes that are not the master.
    ret = Job::proxy(client, tag.c_str(), soap_call___KVSnapshotHttp__KVSnapshotJobResult, request,
                     answer);
    if (ret == 0) {
        // The answer lives in the client's memory: it goes with the request's.
        soap_delegate_deletion(client, soap);
        response.Message = answer.Message;
        response.Result = answer.Result;
        // The job is stopped only once its outcome is in hand; after a failed relay it is left
        // running here. If stopping fails this is only traced, since the answer is already
        // complete.
        if (Job::stop(tag.c_str()) != 0)
            SNAP_TRACE(CRBL_COMMANDERROR_LEVEL, "KvapiSnapshot: could not stop job %s",
                       tag.c_str());
    } else {
        setCode(soap, response.Message, CRBL_ERROR_OBJECT_NOT_FOUND,
                "Could not process tag " + tag);
    }
    // After a successful relay the answer's memory belongs to the request's context, so these
    // calls release only what is left. After a failed one they release whatever the call had
    // allocated. gSOAP wants this order: objects, then data, then the context.
    soap_destroy(client);
    soap_end(client);
    soap_free(client);
    return SOAP_OK;
}

// ----- the internal snapshot operations of KVXCLI ---------------------------------------------

int __KVXCLI__KVXInternalKVSnapshotCreate(struct soap* soap,
                                          _KVXCLI__KVXInternalKVSnapshotCreate* request,
                                          _KVSnapshot__KVSnapshotCreateResponse& response) {
    return kvapi::syncOperation(soap, KVAPI_MODULE_SNAPSHOT,
                                "KvapiSnapshot::__KVXCLI__KVXInternalKVSnapshotCreate",
                                KVAPI_SNAPSHOT_CREATE, request, response,
                                KvapiSnapshot::build_kvapi_internal_snapshot_create_command_info);
}

int __KVXCLI__KVXInternalKVSnapshotConnect(struct soap* soap,
                                           _KVXCLI__KVXInternalKVSnapshotConnect* request,
                                           _KVSnapshotV11__KVSnapshotConnectResponse& response) {
    // Does its own steps where the public connect uses syncOperation, because here a failure must
    // come back as a failed call and not merely as a message.
    int ret = kvapi::beginOperation(soap, KVAPI_MODULE_SNAPSHOT,
                                    "KvapiSnapshot::__KVXCLI__KVXInternalKVSnapshotConnect",
                                    &response.Message);
    if (ret != 0) return ret;
    command_info* record = nullptr;
    const char* text = nullptr;
    int status = KvapiSnapshot::build_kvapi_internal_connect_snapshot_command_info(soap, request,
                                                                                   &record, &text);
    if (status == 0) {
        // The response is handed over as the job's output, so after a success there is nothing
        // more to fill in.
        status = kvapi::execute_and_return(soap, KVAPI_DATASET_SNAP_CONNECT, record, nullptr,
                                           &response, JOB_INPUT_SYNC_REQUEST);
        if (status != 0) text = "ERROR: api execution failed";
    }
    if (status == 0) return SOAP_OK;
    SNAP_TRACE(CRBL_COMMANDERROR_LEVEL,
               "KvapiSnapshot::__KVXCLI__KVXInternalKVSnapshotConnect(): %s", text ? text : "");
    // Whatever failed, the loopback caller sees a failed call.
    // A request that names nothing to connect keeps its own code.
    const bool nothing = !request || !request->SnapshotConnectParams ||
                         !request->SnapshotConnectParams->StorageResourceMappings;
    kvapi::setFailure(soap, response.Message, 1, CRBL_COMMANDERROR_LEVEL,
                      nothing ? CRBL_ERROR_INVALID_ARGUMENTS : KVAPI_SOAP_FAILURE, text);
    return KVAPI_SOAP_FAILURE;
}

int __KVXCLI__KVXInternalKVSnapshotRestore(struct soap* soap,
                                           _KVXCLI__KVXInternalKVSnapshotRestore* request,
                                           _KVSnapshotV11__KVSnapshotRestoreResponse& response) {
    // Shares the whole course of the public restore. It differs in the command type, the builder
    // and the last argument, which puts the real status into the message number.
    return restoreOperation(
        soap, "__KVXCLI__KVXInternalKVSnapshotRestore", KVAPI_DATASET_SNAP_RESTORE, request,
        response, KvapiSnapshot::build_kvapi_internal_snapshot_restore_command_info, true);
}

// ----- the other bindings ---------------------------------------------------------------------

#define SNAPSHOT_NETTCP(NS, OP)                                             \
    int __KVSnapshotNetTcp__##OP(struct soap* soap, _##NS##__##OP* request, \
                                 _##NS##__##OP##Response& response) {       \
        return __KVSnapshotHttp__##OP(soap, request, response);             \
    }
// Every operation of the V10 binding answers the same way without looking at its arguments. The
// NetTcp form goes through the Http form, so the answer is decided in one place.
#define SNAPSHOT_V10(OP)                                                           \
    int __KVSnapshotHttpV10__##OP(struct soap*, _KVSnapshot__##OP*,                \
                                  _KVSnapshot__##OP##Response&) {                  \
        return kvapi::notImplemented();                                            \
    }                                                                              \
    int __KVSnapshotNetTcpV10__##OP(struct soap* soap, _KVSnapshot__##OP* request, \
                                    _KVSnapshot__##OP##Response& response) {       \
        return __KVSnapshotHttpV10__##OP(soap, request, response);                 \
    }
// Defines the Http form that returns CODE and the NetTcp form that forwards to it. The types are
// taken from the KVSnapshot namespace, so an operation whose classes are in KVSnapshotV11 can't be
// declared with it.
#define SNAPSHOT_NOT_SERVED(OP, CODE)                                                            \
    int __KVSnapshotHttp__##OP(struct soap*, _KVSnapshot__##OP*, _KVSnapshot__##OP##Response&) { \
        return CODE;                                                                             \
    }                                                                                            \
    SNAPSHOT_NETTCP(KVSnapshot, OP)

// The first argument is the namespace of the request and response classes, not of the function.
// KVSnapshotV11 with KVSnapshotConnect gives __KVSnapshotNetTcp__KVSnapshotConnect, which takes a
// _KVSnapshotV11__KVSnapshotConnect. It must match the Http function that the call is forwarded
// to.
SNAPSHOT_NETTCP(KVSnapshot, KVSnapshotCreate)
SNAPSHOT_NETTCP(KVSnapshotV11, KVSnapshotConnect)
SNAPSHOT_NETTCP(KVSnapshotV11, KVSnapshotDisconnect)
SNAPSHOT_NETTCP(KVSnapshotV11, KVSnapshotRestore)
SNAPSHOT_NETTCP(KVSnapshot, KVSnapshotJobStatus)
SNAPSHOT_NETTCP(KVSnapshot, KVSnapshotJobResult)
SNAPSHOT_NOT_SERVED(KVSnapshotDelete, kvapi::notImplemented())
SNAPSHOT_NOT_SERVED(KVSnapshotRename, kvapi::notImplemented())
SNAPSHOT_NOT_SERVED(KVSnapshotCanCreateTwinvol, kvapi::notImplemented())
SNAPSHOT_NOT_SERVED(KVSnapshotCapabilityInfo, kvapi::notImplemented())
// The list forms of delete and rename answer 1: a fault as well.
SNAPSHOT_NOT_SERVED(KVSnapshotsDelete, 1)
SNAPSHOT_NOT_SERVED(KVSnapshotsRename, 1)

SNAPSHOT_V10(KVSnapshotCreate)
SNAPSHOT_V10(KVSnapshotConnect)
SNAPSHOT_V10(KVSnapshotDisconnect)
SNAPSHOT_V10(KVSnapshotRestore)
SNAPSHOT_V10(KVSnapshotJobStatus)
SNAPSHOT_V10(KVSnapshotJobResult)
SNAPSHOT_V10(KVSnapshotDelete)
SNAPSHOT_V10(KVSnapshotRename)
SNAPSHOT_V10(KVSnapshotCanCreateTwinvol)
SNAPSHOT_V10(KVSnapshotCapabilityInfo)

// The remote-snapshot service declares its operations and serves none.
#define SNAPREMOTE_NOT_SERVED(OP)                                                   \
    int __KVSnapRemoteHttp__##OP(struct soap*, _KVSnapRemote__##OP*,                \
                                 _KVSnapRemote__##OP##Response&) {                  \
        return kvapi::notImplemented();                                             \
    }                                                                               \
    int __KVSnapRemoteNetTcp__##OP(struct soap* soap, _KVSnapRemote__##OP* request, \
                                   _KVSnapRemote__##OP##Response& response) {       \
        return __KVSnapRemoteHttp__##OP(soap, request, response);                   \
    }

SNAPREMOTE_NOT_SERVED(KVEcholineBreak)
SNAPREMOTE_NOT_SERVED(KVEcholineGetStatus)
SNAPREMOTE_NOT_SERVED(KVEcholineRelease)
SNAPREMOTE_NOT_SERVED(KVEcholineResync)
