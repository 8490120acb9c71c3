// Adding host entities to a protection dataset (command type 83, and the disk-group re-add of
// the metadata refresh). Each new access point becomes one member record in the dataset's
// metadata, and the qtrees (or the data of a volume outside all qtrees) that hold its data
// become storage members of the dataset, so that the server's protection policy covers them.
// A disk group is always recorded whole and is rebuilt from the host's current layout when it
// is added again; an entity another member already records refuses the whole request.
//
// The work is split in three: the host side resolves the access points into entities
// (describeAccessPoints), the planner works out records, duplicates and server members from the
// metadata alone (planMemberAdd), and one edit session saves metadata and members together.
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>

#include "platform/storagestack/storagestack.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

namespace {

// These numbers reach reportDataset: kNoDataset directly from dataset_add_members, the other two
// through the messageNumber of a refused plan.
constexpr int kNoDataset = 2460;
constexpr int kDuplicates = 2419;
// A value that would hold a tag of the member text: the record could never be read back.
constexpr int kTaggedValue = 2418;

// The storage directory and LUN name of a LUN path: <system>:/vol/<volume>[/<qtree>] and the
// LUN's last component.
std::pair<std::string, std::string> lunPair(const std::string& lunPath) {
    std::string volume, rest;
    ParseNames::parseLunName(lunPath, volume, rest);
    std::string directory = volume;
    const std::string qtree = ParseNames::getQtreeNameOfPath(lunPath.c_str());
    // A LUN directly in the volume has no qtree, and its directory is then the volume alone, with
    // no trailing slash.
    if (!qtree.empty()) directory += "/" + qtree;
    // The cut is at the first slash: a rest of "qt1/lun0" gives "lun0", while a rest of "lun0" has
    // no slash and is used whole.
    const size_t slash = rest.find('/');
    return {directory, slash == std::string::npos ? rest : rest.substr(slash + 1)};
}

// Whether a value holds "[" (or "[/") followed by a tag name of the member text.
bool holdsTag(const std::string& value) {
    // The comparison is case sensitive and looks only at the start of the word after the bracket,
    // so "[FSdata" is caught as well as "[FS]". A tag name added to the member text has to be
    // added here too, or values holding it would pass.
    static const char* const names[] = {"FS", "HV", "DG", "VOL", "LUN", "QTPROT", "VM_TYPE"};
    for (size_t at = value.find('['); at != std::string::npos; at = value.find('[', at + 1)) {
        size_t from = at + 1;
        // The bounds test keeps from at or below size(). compare() accepts a position equal to the
        // size, so a value ending in "[" simply does not match, but it would throw out_of_range
        // beyond that.
        if (from < value.size() && value[from] == '/') ++from;
        for (const char* name : names)
            if (value.compare(from, strlen(name), name) == 0) return true;
    }
    return false;
}

// Covers the values taken from host and storage names: the disk group and both halves of every
// file system and LUN pair.
bool recordHoldsTag(const DSMetadataRecord& r) {
    auto pairHolds = [](const std::pair<std::string, std::string>& p) {
        return holdsTag(p.first) || holdsTag(p.second);
    };
    return holdsTag(r.diskGroup) ||
           std::any_of(r.fileSystems.begin(), r.fileSystems.end(), pairHolds) ||
           std::any_of(r.luns.begin(), r.luns.end(), pairHolds);
}

// The objects of each record into the set; the status of the first text that fails.
int collectObjects(const std::list<DSMetadataRecord>& records, std::set<std::string>& objects,
                   std::string& failedText) {
    for (const DSMetadataRecord& r : records) {
        const int status = DSMetadataParser::getProtectionObject(r.text, objects);
        if (status != 0) {
            failedText = r.text;
            return status;
        }
    }
    return 0;
}

// Copies of the entries a held object handed out (valid only while it is held); the list is
// emptied for the next query.
void copyInto(SoftPointerList& to, std::list<SoftPointer*>& from) {
    for (const SoftPointer* sp : from)
        if (sp != nullptr) to.push_back(new SoftPointer(*sp));
    // Only the list is emptied. The originals are not deleted, since they belong to the held
    // object, and null entries were skipped above.
    from.clear();
}

// The extra argument narrows the match; the disk group lookup passes the VM type in it.
bool holds(const DSMetadataRecord& r, int type, const std::string& name,
           const std::string& extra = std::string()) {
    return DSMetadataParser::containsResource(r.text, type, name, extra);
}

}  // namespace

MemberEditPlan DatasetOperation::planMemberAdd(const std::list<OwmMetadataField>& metadata,
                                               const std::list<MemberAddEntity>& entities,
                                               const std::string& vmType, const std::string& fsType,
                                               const MemberQtreeLookup& qtreeOf) {
    // Nothing is changed on the server here. The only call outside the metadata is qtreeOf, so the
    // plan follows from the arguments. Callers must test plan.status before they use its lists,
    // because every refusal returns early with the lists unfilled.
    MemberEditPlan plan;
    std::list<OwmMetadataField> applicationFields;
    std::list<DSMetadataRecord> existing, added, replaced;
    for (const OwmMetadataField& f : metadata) {
        // Fields that are not member records are carried over untouched, because the plan holds
        // the complete metadata and a field left out here would be missing from what is saved.
        if (DSMetadataParser::isMemberField(f.name))
            existing.emplace_back(f.value);
        else
            applicationFields.push_back(f);
    }
    // Once this is set no further record is built, but the loop goes on through the remaining
    // entities, so that the report can name the duplicates of the whole request and not just the
    // first.
    bool duplicate = false;
    std::string duplicates, tagged;
    auto addDuplicate = [&](const std::string& text) {
        duplicate = true;
        duplicates += text + " ";
    };
    // The LUN paths are checked whole as well: a tag that spans a "/" would be cut apart
    // between the directory and the LUN name.
    auto keep = [&](DSMetadataRecord record, const MemberAddEntity& e) {
        // A record with a tag is still added below. That has no effect, because a non-empty tagged
        // list refuses the plan before the records are read.
        if (recordHoldsTag(record) || holdsTag(e.name) ||
            std::any_of(e.luns.begin(), e.luns.end(), holdsTag))
            tagged += e.name + " ";
        // The text is written now because collectObjects later works from it.
        record.text = DSMetadataParser::writeMetadataRecord(record);
        added.push_back(record);
    };

    for (const MemberAddEntity& e : entities) {
        switch (e.kind) {
            case MemberAddEntity::kDiskGroup: {
                // The group's own earlier record is matched on name and VM type together. It is
                // left out of the duplicate check, since its file systems and LUNs are expected to
                // overlap with the new layout.
                auto own = std::find_if(existing.begin(), existing.end(), [&](const auto& r) {
                    return holds(r, DSMetadataParser::kDiskGroup, e.name, vmType);
                });
                for (auto r = existing.begin(); r != existing.end(); ++r) {
                    // If the group is new, own equals end() and this never skips, so all records
                    // are checked.
                    if (r == own) continue;
                    for (const std::string& fs : e.fileSystemNames)
                        if (holds(*r, DSMetadataParser::kFileSystem, fs)) addDuplicate(fs);
                    for (const std::string& lun : e.luns)
                        if (holds(*r, DSMetadataParser::kLun, lun)) addDuplicate(lun);
                }
                if (duplicate) break;
                // Moving the old record out of existing matters for the set arithmetic below: its
                // objects no longer count as held by a remaining record, so those that the new
                // layout has dropped can be removed from the dataset.
                if (own != existing.end()) replaced.splice(replaced.end(), existing, own);
                DSMetadataRecord record;
                record.diskGroup = e.name;
                record.vmType = vmType;
                record.fsType = fsType;
                // The pairs hold a file system name and a host volume short name, as
                // describeAccessPoints built them. The other kinds of entity leave the second half
                // empty.
                record.fileSystems = e.hostVolumes;
                for (const std::string& lun : e.luns) record.luns.push_back(lunPair(lun));
                keep(record, e);
                break;
            }
            case MemberAddEntity::kRawFileSystem: {
                // The conditional yields a temporary string, which the const reference keeps alive
                // to the end of this case.
                const std::string& lun = e.luns.empty() ? std::string() : e.luns.front();
                bool member = false;
                // The first record that holds the LUN or the file system decides, and the search
                // stops there. Holding only one of the two is a conflict, reported by the part
                // that matched.
                for (const DSMetadataRecord& r : existing) {
                    const bool hasLun = holds(r, DSMetadataParser::kLun, lun);
                    const bool hasFs = holds(r, DSMetadataParser::kFileSystem, e.name);
                    if (hasLun && hasFs) {
                        // With both in one record, the entity counts as already added only if the
                        // record has file system and LUN tags and no disk group. The same pair
                        // inside a disk group record is a duplicate, as the group owns it.
                        if (!r.text.empty() && r.text.find("[DG]") == std::string::npos &&
                            r.text.find("[LUN]") != std::string::npos &&
                            r.text.find("[FS]") != std::string::npos)
                            member = true;
                        else
                            addDuplicate(e.name + " " + lun);
                        break;
                    }
                    if (hasLun) {
                        addDuplicate(lun);
                        break;
                    }
                    if (hasFs) {
                        addDuplicate(e.name);
                        break;
                    }
                }
                // An entity that is already a member in the same form is skipped without an error,
                // so repeating an add request succeeds.
                if (member || duplicate) break;
                DSMetadataRecord record;
                record.fileSystems.emplace_back(e.name, "");
                record.fsType = e.fsType;
                record.luns.push_back(lunPair(lun));
                keep(record, e);
                break;
            }
            case MemberAddEntity::kNfsFileSystem: {
                bool member = false;
                // The closing tag is part of the search text, so that "sys:/vol/v1" does not match
                // a record for "sys:/vol/v10".
                const std::string vol = "[VOL]" + e.systemDirectory + "[/VOL]";
                for (const DSMetadataRecord& r : existing) {
                    // Only the first record that holds the file system is judged. The same name on
                    // another directory is a conflict, and so is the same directory in a record
                    // that isMemberWithoutLuns does not accept.
                    if (!holds(r, DSMetadataParser::kFileSystem, e.name)) continue;
                    if (r.text.find(vol) != std::string::npos) {
                        if (DSMetadataParser::isMemberWithoutLuns(r.text))
                            member = true;
                        else
                            addDuplicate(e.name + " " + e.systemDirectory);
                    } else {
                        addDuplicate(e.name);
                    }
                    break;
                }
                // Leaving here first means that the qtree lookup, which can fail and end the plan,
                // runs only for an entity that really needs a record.
                if (member || duplicate) break;
                std::string volume, rest, qtree;
                ParseNames::splitVolumePath(e.directory, volume, rest);
                const int status = qtreeOf(volume, e.directory, qtree);
                // The lookup status is passed on without a message number or report text of its
                // own.
                if (status != 0) {
                    plan.status = status;
                    return plan;
                }
                DSMetadataRecord record;
                record.fileSystems.emplace_back(e.name, "");
                // This is the same string that the [VOL] search above looks for, so both must keep
                // using the directory under the system's own name.
                record.luns.emplace_back(e.systemDirectory, "");
                ParseNames::replaceFilerName(volume, e.ownSystem, record.protectedVolume);
                // The "-" stands for an empty lookup result, so that the record says explicitly
                // that there is no qtree.
                record.protectedQtree = qtree.empty() ? "-" : qtree;
                keep(record, e);
                break;
            }
            case MemberAddEntity::kLun: {
                DS_TRACE(CRBL_INFO_LEVEL,
                         "DatasetOperation::add_members() lun name %s will be verified",
                         e.name.c_str());
                auto r = std::find_if(existing.begin(), existing.end(), [&](const auto& x) {
                    return holds(x, DSMetadataParser::kLun, e.name);
                });
                if (r != existing.end()) {
                    // A LUN recorded by itself needs no change. One that sits under a file system,
                    // host volume or disk group belongs to that entity, and adding it alone is
                    // refused.
                    if (r->text.find("[FS]") != std::string::npos ||
                        r->text.find("[HV]") != std::string::npos ||
                        r->text.find("[DG]") != std::string::npos)
                        addDuplicate(e.name);
                    break;
                }
                if (duplicate) break;
                DSMetadataRecord record;
                record.luns.push_back(lunPair(e.name));
                DS_TRACE(CRBL_INFO_LEVEL,
                         "DatasetOperation::add_members() volume/qtree %s, lun name %s will be "
                         "added",
                         record.luns.front().first.c_str(), record.luns.front().second.c_str());
                keep(record, e);
                break;
            }
        }
    }
    // Records already built for other entities are dropped with the plan: one duplicate refuses
    // everything. Duplicates are reported ahead of tagged names when a request has both.
    if (duplicate) {
        plan.status = CRBL_ERROR_DATASET_OPERATION;
        plan.messageNumber = kDuplicates;
        plan.report = "The access points: " + duplicates + " already exist in the dataset.";
        return plan;
    }
    if (!tagged.empty()) {
        plan.status = CRBL_ERROR_DATASET_OPERATION;
        plan.messageNumber = kTaggedValue;
        plan.report = "The access points: " + tagged +
                      " have a name that holds a tag of the dataset metadata.";
        return plan;
    }

    // At this point existing holds only the records that stay, added the new ones, and replaced
    // the old disk group records. The sets must be filled before added is spliced into existing
    // below, or every new object would look like an existing one.
    std::set<std::string> existingObjects, newObjects, replacedObjects;
    const std::pair<const std::list<DSMetadataRecord>*, std::set<std::string>*> sets[] = {
        {&existing, &existingObjects}, {&added, &newObjects}, {&replaced, &replacedObjects}};
    // One message number for each set, in the order of the array above: existing, new, replaced.
    const int numbers[] = {2770, 2771, 2772};
    for (int i = 0; i < 3; ++i) {
        std::string failed;
        const int status = collectObjects(*sets[i].first, *sets[i].second, failed);
        if (status != 0) {
            DS_TRACE(CRBL_VERBOSE_LEVEL,
                     "DatasetOperation::add_members() Error parsing the metadata %s.",
                     failed.c_str());
            plan.status = status;
            plan.messageNumber = numbers[i];
            plan.report = "Internal Error.";
            return plan;
        }
    }
    DS_TRACE(CRBL_INFO_LEVEL,
             "DatasetOperation::add_members() existing %zu, new %zu, replaced %zu objects",
             existingObjects.size(), newObjects.size(), replacedObjects.size());
    // Say a group held A and B, is now on A and C, and no other record holds them. Its old record
    // has left existing, so toAdd gets A and C although A is already on the server; saveMemberEdit
    // accepts that answer.
    for (const std::string& o : newObjects)
        if (existingObjects.count(o) == 0) plan.toAdd.push_back(memberServerName(o));
    // An object goes only if no remaining and no new record needs it. With old objects A and B and
    // new ones A and C, only B is removed; if another member also held B, it would stay.
    for (const std::string& o : replacedObjects)
        if (existingObjects.count(o) == 0 && newObjects.count(o) == 0)
            plan.toRemove.push_back(memberServerName(o));

    plan.metadata = applicationFields;
    existing.splice(existing.end(), added);
    int index = 0;
    // Member fields are numbered afresh from 0 without gaps, kept records first and new ones after
    // them. A disk group that is added again therefore moves to the end, and a field's number must
    // not be taken as a lasting identity of its member.
    for (const DSMetadataRecord& r : existing) {
        const std::string name =
            std::string(DSMetadataParser::kMemberFieldMark) + ":" + std::to_string(index++);
        plan.metadata.push_back({name, DSMetadataParser::memberText(r)});
        DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::add_members() %s = %s", name.c_str(),
                 plan.metadata.back().value.c_str());
    }
    return plan;
}

// Entities come out in the order disk groups, raw file systems, NFS file systems, LUNs. The first
// failure returns at once and may leave earlier entities in the list, which the caller then must
// not use.
int DatasetOperation::describeAccessPoints(const std::list<SoftPointer*>& diskGroups,
                                           const std::list<SoftPointer*>& rawFileSystems,
                                           const std::list<SoftPointer*>& nfsFileSystems,
                                           const std::list<SoftPointer*>& luns,
                                           std::list<MemberAddEntity>& entities) {
    int status = 0;
    for (const SoftPointer* sp : diskGroups) {
        MemberAddEntity e;
        e.kind = MemberAddEntity::kDiskGroup;
        SoftPointerList fileSystems, hostVolumes, devices;
        {
            // The inner block releases the disk group before its devices and host volumes are
            // acquired. What is needed later is copied into the outer lists first, because the
            // group's own pointers end with the hold.
            Held<DiskGroup> dg(acquireOrFail<DiskGroup>(this, status, *sp));
            if (!dg) return status;
            e.name = dg->getDgName();
            std::list<SoftPointer*> list;
            if ((status = dg->getFileSystemSoftPtrs(list)) != 0) return status;
            copyInto(fileSystems, list);
            if ((status = dg->getHostVolumeSoftPtrs(list)) != 0) return status;
            copyInto(hostVolumes, list);
            if ((status = dg->getPhysicalDeviceSoftPtrs(list)) != 0) return status;
            copyInto(devices, list);
        }
        for (const SoftPointer* fs : fileSystems) e.fileSystemNames.push_back(fs->getName());
        for (const SoftPointer* d : devices) {
            Held<PhysicalDevice> pd(acquireOrFail<PhysicalDevice>(this, status, *d));
            if (!pd) return status;
            e.luns.push_back(pd->getFilerLunPath());
        }
        // Several devices can lead to the same LUN, which should be recorded once. unique() drops
        // only neighbouring repeats, hence the sort: b, a, b becomes a, b, b and then a, b.
        std::sort(e.luns.begin(), e.luns.end());
        e.luns.erase(std::unique(e.luns.begin(), e.luns.end()), e.luns.end());
        for (const SoftPointer* hvSp : hostVolumes) {
            Held<HostVolume> hv(acquireOrFail<HostVolume>(this, status, *hvSp));
            if (!hv) return status;
            std::list<SoftPointer*> list;
            if ((status = hv->getFileSystemSoftPtrs(list)) != 0) return status;
            // A host volume without a file system is still recorded, with an empty file system
            // name. Where there are several, the first one is taken.
            e.hostVolumes.emplace_back(list.empty() ? std::string() : list.front()->getName(),
                                       hv->getShortName());
        }
        entities.push_back(e);
    }
    for (const SoftPointer* sp : rawFileSystems) {
        MemberAddEntity e;
        e.kind = MemberAddEntity::kRawFileSystem;
        e.name = sp->getName();
        SoftPointerList devices;
        {
            Held<FileSystem> fs(acquireOrFail<FileSystem>(this, status, *sp));
            if (!fs) return status;
            std::list<SoftPointer*> list;
            if ((status = fs->getPhysicalDeviceSoftPtrs(list)) != 0) return status;
            copyInto(devices, list);
        }
        // Without a device there is no LUN to record, and front() on the empty list below would be
        // undefined behaviour.
        if (devices.empty()) return CRBL_ERROR_NOT_FOUND;
        Held<PhysicalDevice> pd(acquireOrFail<PhysicalDevice>(this, status, *devices.front()));
        if (!pd) return status;
        // Exactly one LUN path is stored for a raw file system, and planMemberAdd relies on this
        // when it reads only the front of the list.
        e.luns.push_back(pd->getFilerLunPath());
        e.fsType = StorageInterface::Instance().GetFSType();
        entities.push_back(e);
    }
    for (const SoftPointer* sp : nfsFileSystems) {
        MemberAddEntity e;
        e.kind = MemberAddEntity::kNfsFileSystem;
        e.name = sp->getName();
        SoftPointerList dirs;
        {
            Held<FileSystem> fs(acquireOrFail<FileSystem>(this, status, *sp));
            if (!fs) return status;
            std::list<SoftPointer*> list;
            if ((status = fs->getFilerDirSoftPtrs(list)) != 0) return status;
            copyInto(dirs, list);
        }
        if (dirs.empty()) return CRBL_ERROR_NOT_FOUND;
        e.directory = dirs.front()->getName();
        std::string system, path, serial;
        if ((status = ParseNames::parseFilerName(e.directory, system, path)) != 0) return status;
        // The host may mount the directory under another name for the system. If it uses
        // "nas1:/vol/v1/q1" and the system calls itself "filerA", systemDirectory becomes
        // "filerA:/vol/v1/q1", so mounts under different names compare equal. The host's form
        // stays in directory for the qtree lookup.
        if ((status = Filer::getSystemName(this, system, e.ownSystem, serial)) != 0) return status;
        DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::add_members() filer system-name %s\n",
                 e.ownSystem.c_str());
        e.systemDirectory = e.ownSystem + ":" + path;
        entities.push_back(e);
    }
    for (const SoftPointer* sp : luns) {
        MemberAddEntity e;
        e.kind = MemberAddEntity::kLun;
        // For a LUN the name is the path itself and luns stays empty, so the planner splits and
        // checks e.name.
        e.name = sp->getName();
        entities.push_back(e);
    }
    return 0;
}

int DatasetOperation::saveMemberEdit(const std::string& datasetName, const MemberEditPlan& plan,
                                     bool add) {
    const char* method = add ? "add_members" : "dataset_remove_members";
    int32_t lockId = -1;
    try {
        // This has its own try block because a failed begin leaves no edit session, and so nothing
        // to roll back.
        m_owmDataset->qapi_dataset_edit_begin(datasetName, lockId, false);
    } catch (const _tagKVXException& e) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::%s(). QAPI execution qapi_dataset_edit_begin failed %s.",
                 method, e.message.c_str());
        reportDataset(e.status, add ? 2420 : 2470, e.message);
        return e.status;
    }
    // Set before each server call, so that the shared handler below can tell which one failed. A
    // call added to the session needs the same, or its failure is reported under the previous
    // name.
    const char* call = "qapi_dataset_modify";
    try {
        if (add) {
            m_owmDataset->qapi_dataset_modify(lockId, nullptr, nullptr, &plan.metadata, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
            call = "qapi_dataset_add_member";
            // The inner try lets the session continue to the removal and the commit. The answer is
            // expected when a disk group is added again, as toAdd can then hold objects that are
            // already members.
            try {
                m_owmDataset->qapi_dataset_add_member(plan.toAdd, lockId, true);
            } catch (const _tagKVXException& e) {
                // Already a member of the dataset: what the call was to achieve.
                if (e.status != CRBL_ERROR_ALREADY_IN_DATASET) throw;
            }
            call = "qapi_dataset_remove_member";
            // Runs for every add, also when no disk group was replaced and toRemove is empty.
            m_owmDataset->qapi_dataset_remove_member(plan.toRemove, lockId, true);
        } else {
            call = "qapi_dataset_remove_member";
            m_owmDataset->qapi_dataset_remove_member(plan.toRemove, lockId, true);
            call = "qapi_dataset_modify";
            m_owmDataset->qapi_dataset_modify(lockId, nullptr, nullptr, &plan.metadata, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
        }
        call = "qapi_dataset_edit_commit";
        m_owmDataset->qapi_dataset_edit_commit(lockId, false, nullptr);
    } catch (const _tagKVXException& e) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation::%s(). QAPI execution %s failed %s.",
                 method, call, e.message.c_str());
        // Copied into a string so that the comparisons below are by content and not by pointer.
        const std::string which = call;
        int number = 0;
        if (which == "qapi_dataset_add_member") number = 2421;
        if (which == "qapi_dataset_remove_member") number = add ? 2422 : 2471;
        if (which == "qapi_dataset_modify") number = add ? 2423 : 2472;
        if (which == "qapi_dataset_edit_commit") number = add ? 2424 : 2473;
        // Reported before the rollback, so that the original error is recorded whatever the
        // rollback does.
        reportDataset(e.status, number, e.message);
        try {
            m_owmDataset->qapi_dataset_edit_rollback(lockId);
        } catch (const _tagKVXException&) {
            // The failure that ended the edit is the one the caller needs.
        }
        return e.status;
    }
    return 0;
}

int DatasetOperation::add_members(const std::string& datasetName,
                                  const KVCommon__ArrayOfKVStorageResource* members) {
    // Both values go into each disk group record, and the VM type also helps to find the group's
    // earlier record.
    const std::string vmType = StorageInterface::Instance().GetVMType();
    const std::string fsType = StorageInterface::Instance().GetFSType();
    SoftPointerList diskGroups, rawFileSystems, nfsFileSystems, luns;
    int ret = separateFileSpecSoftPtrs(members, diskGroups, rawFileSystems, nfsFileSystems, luns);
    if (ret != 0) return ret;
    std::list<OwmMetadataField> metadata;
    if ((ret = getDSMetadata(datasetName, metadata)) != 0) return ret;
    std::list<MemberAddEntity> entities;
    ret = describeAccessPoints(diskGroups, rawFileSystems, nfsFileSystems, luns, entities);
    if (ret != 0) return ret;
    // The lambda captures only this and runs inside planMemberAdd, while the object is still in
    // use. It keeps the host and storage lookup out of the planner, which sees only a function.
    MemberQtreeLookup qtreeOf = [this](const std::string& volume, const std::string& directory,
                                       std::string& qtree) {
        // makeCname gets its own copy, since the volume parameter is const.
        std::string name = volume;
        SoftPointer* sp = nullptr;
        int status = FilerVolume::makeCname(this, name, sp);
        if (status != 0) return status;
        // Taken over before the volume is acquired, so that the early return is covered too. Being
        // declared before vol, it is destroyed after it.
        HeldSoftPointer owned(sp);
        Held<FilerVolume> vol(acquireOrFail<FilerVolume>(this, status, *sp));
        if (!vol) return status;
        return vol->getQtreeFromPath(directory, qtree);
    };
    const MemberEditPlan plan = planMemberAdd(metadata, entities, vmType, fsType, qtreeOf);
    if (plan.status != 0) {
        // A plan can fail without a message number, as after a failed qtree lookup; then only the
        // status is returned and nothing is reported here.
        if (plan.messageNumber != 0) reportDataset(plan.status, plan.messageNumber, plan.report);
        return plan.status;
    }
    return saveMemberEdit(datasetName, plan, true);
}

int DatasetOperation::dataset_add_members(void* request, void*, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_add_members() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetMemberAdd*>(request);
    int ret = 0;
    // The request is tested first because the name is read through it, and the name must be
    // non-null before it is copied into a string below.
    if (req == nullptr || req->DatasetName == nullptr) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_add_members(). DatasetName is not defined.");
        reportDataset(CRBL_ERROR_DATASET_OPERATION, kNoDataset, "Dataset name is not defined.");
        ret = CRBL_ERROR_DATASET_OPERATION;
    }
    if (ret == 0) {
        const std::string name = req->DatasetName;
        // Write permission on this dataset is checked before any work starts. add_members makes no
        // such check itself, so another caller has to do its own.
        ret = checkDatasetRbac(RbacResource{name, "OWM.DataSet.Write", kRbacTypeDataset});
        if (ret == 0) ret = add_members(name, req->StorageResources);
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_add_members() exit ret = %d", ret);
    // Every failure, including a missing name or a refused permission, passes through this one
    // exit, so the steps above only need to return their status.
    if (ret != 0) apiUpdateErrorReport(getCmdType());
    return ret;
}
