// The table-of-contents records: release and deep copy. Copies are all-or-nothing: a copy
// that runs out of memory releases what it made and answers null.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "sbl/snapshot/StocRecords.h"

// Keeps the ownership of the records straight: texts are malloc'd strings that belong to the
// record holding them, and sub-records hang on it by value, by pointer or as lists. stocSetText
// and stocFreeText are the pair through which texts are replaced and dropped. Copying goes level
// by level: a record first duplicates its own texts, then its sub-records and lists, and stops at
// the first step that fails. A half-filled copy is still a valid record, so failure is handled by
// deleting or clearing it. That works only if the pointers of a new record start out null.
char* stocStrdup(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t len = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy != nullptr) std::memcpy(copy, text, len + 1);
    return copy;
}

// Replaces the text in field with a private copy of value. A null value empties the field and
// counts as success, which is why the result looks at value as well as at the copy: stocStrdup
// answers null both for null input and for lack of memory.
bool stocSetText(char*& field, const char* value) {
    // Copying before the free lets value point at the field's own text. If the copy fails, the old
    // text is released all the same and the field ends up null.
    char* copy = stocStrdup(value);
    std::free(field);
    field = copy;
    return value == nullptr || copy != nullptr;
}

void stocFreeText(char*& field) {
    std::free(field);
    // Nulling the field makes a second release harmless, as free accepts null. The clear methods
    // depend on this because they can run more than once on one record.
    field = nullptr;
}

namespace {

// Copies each listed text of from into to; false at the first that cannot be copied.
bool copyTexts(std::initializer_list<std::pair<char**, const char*>> fields) {
    for (const auto& [to, from] : fields) {
        // Texts copied before the failure stay in their fields. The caller has to clear or delete
        // the record they belong to.
        if (!stocSetText(*to, from)) return false;
    }
    return true;
}

}  // namespace

// ----- STOC_fsinfo ---------------------------------------------------------------------------

STOC_fsinfo::~STOC_fsinfo() {
    clear();
}

// Leaves the record empty but usable. copyFrom runs it before filling and again after a failure,
// and the destructor runs it once more.
void STOC_fsinfo::clear() {
    stocFreeText(fs_type);
    stocFreeText(fs_mntpt);
    stocFreeText(fs_mnt_options);
    stocFreeText(fs_cookie);
    has_mnt_entry = false;
    fs_mnt_entry_stanza = false;
}

// Makes this record a deep copy of other. On failure it ends up empty, not with its former
// contents, because those are released before the first text is copied.
bool STOC_fsinfo::copyFrom(const STOC_fsinfo& other) {
    // Without this test, copying a record onto itself would clear the source before reading it.
    if (this == &other) return true;
    clear();
    if (!copyTexts({{&fs_type, other.fs_type},
                    {&fs_mntpt, other.fs_mntpt},
                    {&fs_mnt_options, other.fs_mnt_options},
                    {&fs_cookie, other.fs_cookie}})) {
        clear();
        return false;
    }
    // The flags are set once the texts are in place, so a failed copy keeps the false values that
    // clear gave them.
    has_mnt_entry = other.has_mnt_entry;
    fs_mnt_entry_stanza = other.fs_mnt_entry_stanza;
    return true;
}

// Answers a new record that the caller must delete, or null when either the record or one of its
// texts cannot be allocated.
STOC_fsinfo* STOC_fsinfo::clone() const {
    STOC_fsinfo* copy = new (std::nothrow) STOC_fsinfo;
    if (copy != nullptr && !copy->copyFrom(*this)) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

// ----- STOC_luninfo --------------------------------------------------------------------------

STOC_luninfo::~STOC_luninfo() {
    stocFreeText(lun_name);
    stocFreeText(lun_serial_number);
    stocFreeText(filer_name);
    stocFreeText(filervol_name);
    stocFreeText(path_list);
    stocFreeText(device_config);
    stocFreeText(mptype);
    stocFreeText(data_size);
}

// Copies the eight texts and leaves the copy's place in a list alone. On failure, delete runs the
// destructor, which frees the texts already made and passes over the null ones.
STOC_luninfo* STOC_luninfo::clone() const {
    STOC_luninfo* copy = new (std::nothrow) STOC_luninfo;
    if (copy == nullptr) return nullptr;
    if (!copyTexts({{&copy->lun_name, lun_name},
                    {&copy->lun_serial_number, lun_serial_number},
                    {&copy->filer_name, filer_name},
                    {&copy->filervol_name, filervol_name},
                    {&copy->path_list, path_list},
                    {&copy->device_config, device_config},
                    {&copy->mptype, mptype},
                    {&copy->data_size, data_size}})) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ----- STOC_hvinfo ---------------------------------------------------------------------------

STOC_hvinfo::~STOC_hvinfo() {
    // Only the name is released by hand; fs_info is held by value and its own destructor frees its
    // texts.
    stocFreeText(hv_name);
}

STOC_hvinfo* STOC_hvinfo::clone() const {
    STOC_hvinfo* copy = new (std::nothrow) STOC_hvinfo;
    if (copy == nullptr) return nullptr;
    // The || stops at a failed name, so fs_info is copied only once the name is in place.
    if (!stocSetText(copy->hv_name, hv_name) || !copy->fs_info.copyFrom(fs_info)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ----- STOC_dginfo ---------------------------------------------------------------------------

STOC_dginfo::~STOC_dginfo() {
    stocFreeText(vm_name);
    stocFreeText(vm_version);
    stocFreeText(dg_name);
    stocFreeText(dg_id);
    stocFreeText(dg_type);
    stocFreeText(lun_list);
    stocFreeText(dg_config_info);
    stocFreeText(dg_dgcfgbackup_info);
    // The group owns its two lists, so pointers to their records handed out by look-ups end with
    // it.
    stocFreeList(hv_info);
    stocFreeList(lun_info);
}

STOC_dginfo* STOC_dginfo::clone() const {
    STOC_dginfo* copy = new (std::nothrow) STOC_dginfo;
    if (copy == nullptr) return nullptr;
    bool ok = copyTexts({{&copy->vm_name, vm_name},
                         {&copy->vm_version, vm_version},
                         {&copy->dg_name, dg_name},
                         {&copy->dg_id, dg_id},
                         {&copy->dg_type, dg_type},
                         {&copy->lun_list, lun_list},
                         {&copy->dg_config_info, dg_config_info},
                         {&copy->dg_dgcfgbackup_info, dg_dgcfgbackup_info}});
    // ok goes into each list copy and is tested again before the next step, so the first failure
    // skips the rest and leads to the delete below.
    if (ok) copy->hv_info = stocCopyList(hv_info, ok);
    if (ok) copy->lun_info = stocCopyList(lun_info, ok);
    if (!ok) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ----- STOC_partitioninfo --------------------------------------------------------------------

STOC_partitioninfo* STOC_partitioninfo::clone() const {
    STOC_partitioninfo* copy = new (std::nothrow) STOC_partitioninfo;
    if (copy != nullptr && !copy->fs_info.copyFrom(fs_info)) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

// ----- STOC_basedeviceinfo -------------------------------------------------------------------

STOC_basedeviceinfo::~STOC_basedeviceinfo() {
    // fsinfo is a single owned record and may be null, which delete accepts.
    delete fsinfo;
    fsinfo = nullptr;
    stocFreeList(partition_info);
    stocFreeList(lun_info);
}

STOC_basedeviceinfo* STOC_basedeviceinfo::clone() const {
    STOC_basedeviceinfo* copy = new (std::nothrow) STOC_basedeviceinfo;
    if (copy == nullptr) return nullptr;
    bool ok = true;
    // A null fsinfo is a valid state and stays null in the copy. The null test on the clone sits
    // inside this branch so that absence is not taken for lack of memory.
    if (fsinfo != nullptr) {
        copy->fsinfo = fsinfo->clone();
        ok = copy->fsinfo != nullptr;
    }
    if (ok) copy->partition_info = stocCopyList(partition_info, ok);
    if (ok) copy->lun_info = stocCopyList(lun_info, ok);
    if (!ok) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ----- STOC_qtreeinfo ------------------------------------------------------------------------

STOC_qtreeinfo::~STOC_qtreeinfo() {
    stocFreeText(qtree_name);
}

STOC_qtreeinfo* STOC_qtreeinfo::clone() const {
    STOC_qtreeinfo* copy = new (std::nothrow) STOC_qtreeinfo;
    if (copy != nullptr && !stocSetText(copy->qtree_name, qtree_name)) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

// ----- STOC_nfsinfo --------------------------------------------------------------------------

STOC_nfsinfo::~STOC_nfsinfo() {
    delete fsinfo;
    fsinfo = nullptr;
    stocFreeList(qtree_info);
    stocFreeText(filerdir_name);
}

STOC_nfsinfo* STOC_nfsinfo::clone() const {
    STOC_nfsinfo* copy = new (std::nothrow) STOC_nfsinfo;
    if (copy == nullptr) return nullptr;
    bool ok = stocSetText(copy->filerdir_name, filerdir_name);
    // The filer directory name comes first; when it cannot be copied, neither fsinfo nor the qtree
    // list is attempted.
    if (ok && fsinfo != nullptr) {
        copy->fsinfo = fsinfo->clone();
        ok = copy->fsinfo != nullptr;
    }
    if (ok) copy->qtree_info = stocCopyList(qtree_info, ok);
    if (!ok) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ----- STOC_info -----------------------------------------------------------------------------

STOC_info::~STOC_info() {
    clear();
}

// Drops the texts that describe the snapshot and its host while leaving the three lists alone.
// SnapshotTOC::purgeSTOCInfo uses it on its own and frees the lists itself, with a trace after
// each.
void STOC_info::clearGeneralInfo() {
    stocFreeText(product_version);
    stocFreeText(stoc_version);
    stocFreeText(host_name);
    stocFreeText(host_os_name);
    stocFreeText(host_os_version);
    stocFreeText(host_os_release);
    stocFreeText(snap_name);
    stocFreeText(snap_filervol_name);
    stocFreeText(twinvol_type);
    stocFreeText(snap_id);
    stocFreeText(snap_date);
    stocFreeText(inconsistent_luns);
}

void STOC_info::clear() {
    clearGeneralInfo();
    stocFreeList(dg_info);
    stocFreeList(basedevice_info);
    stocFreeList(nfs_info);
}

// Replaces the whole table with a deep copy of other. The old contents go first, so a false answer
// means an empty table and the previous one cannot be recovered.
bool STOC_info::copyFrom(const STOC_info& other) {
    if (this == &other) return true;
    clear();
    bool ok = copyTexts({{&product_version, other.product_version},
                         {&stoc_version, other.stoc_version},
                         {&host_name, other.host_name},
                         {&host_os_name, other.host_os_name},
                         {&host_os_version, other.host_os_version},
                         {&host_os_release, other.host_os_release},
                         {&snap_name, other.snap_name},
                         {&snap_filervol_name, other.snap_filervol_name},
                         {&twinvol_type, other.twinvol_type},
                         {&snap_id, other.snap_id},
                         {&snap_date, other.snap_date},
                         {&inconsistent_luns, other.inconsistent_luns}});
    if (ok) dg_info = stocCopyList(other.dg_info, ok);
    if (ok) basedevice_info = stocCopyList(other.basedevice_info, ok);
    if (ok) nfs_info = stocCopyList(other.nfs_info, ok);
    if (!ok) clear();
    return ok;
}
