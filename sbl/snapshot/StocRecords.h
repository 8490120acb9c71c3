// The in-memory records of a snapshot table of contents: the general information and three
// singly linked lists (disk groups, base devices, NFS file systems) with their nested records.
//
// Every text is a separately allocated NUL-terminated byte string owned by the record that
// holds it; an absent text is a null pointer, which the file format distinguishes from an
// empty one (an absent leaf is not written at all). Texts are allocated with malloc so that an
// allocation failure is a null result the caller turns into a no-memory status, never an
// exception. Every list is a chain through `next`, ending in null, kept in collection or
// reading order; a record's destructor releases its own texts and sub-lists but never its
// `next` chain (use stocFreeList), so long lists are released without recursion.
#ifndef SBL_SNAPSHOT_STOCRECORDS_H
#define SBL_SNAPSHOT_STOCRECORDS_H

#include <cstddef>

// ----- text helpers --------------------------------------------------------------------------

// A malloc'd copy of text; null for a null text or when memory is short.
char* stocStrdup(const char* text);
// Replaces field by a copy of value (null clears it). False only when the copy could not be
// made; field is then null.
bool stocSetText(char*& field, const char* value);
// Releases field and makes it null.
void stocFreeText(char*& field);

// Releases every record of a chain and makes the head null; a null head is allowed.
template <typename Rec>
void stocFreeList(Rec*& head) {
    while (head != nullptr) {
        Rec* next = head->next;
        head->next = nullptr;
        delete head;
        head = next;
    }
}

// Appends rec (whose next must be null) at the end of the chain, keeping list order.
template <typename Rec>
void stocAppend(Rec*& head, Rec* rec) {
    Rec** link = &head;
    while (*link != nullptr) link = &(*link)->next;
    *link = rec;
}

// Number of records in a chain.
template <typename Rec>
size_t stocCount(const Rec* head) {
    size_t n = 0;
    for (; head != nullptr; head = head->next) ++n;
    return n;
}

// A deep copy of a whole chain in the same order; null for a null chain. ok becomes false when
// memory ran short (the partial copy is released and null returned).
template <typename Rec>
Rec* stocCopyList(const Rec* head, bool& ok) {
    ok = true;
    Rec* copy = nullptr;
    Rec** link = &copy;
    for (; head != nullptr; head = head->next) {
        Rec* rec = head->clone();
        if (rec == nullptr) {
            ok = false;
            stocFreeList(copy);
            return nullptr;
        }
        *link = rec;
        link = &rec->next;
    }
    return copy;
}

// ----- records -------------------------------------------------------------------------------

// One file system: embedded by value in a host-volume and a partition record, referenced by
// pointer from a base-device and an NFS record.
struct STOC_fsinfo {
    char* fs_type = nullptr;           // as the host names it ("ufs", "nfs")
    char* fs_mntpt = nullptr;          // canonical mount point
    char* fs_mnt_options = nullptr;    // may be empty
    bool has_mnt_entry = false;        // in the host's persistent mount table
    bool fs_mnt_entry_stanza = false;  // that entry is a multi-line stanza
    char* fs_cookie = nullptr;         // empty when the file system has no cookie

    STOC_fsinfo() = default;
    ~STOC_fsinfo();
    STOC_fsinfo(const STOC_fsinfo&) = delete;
    STOC_fsinfo& operator=(const STOC_fsinfo&) = delete;

    // Releases the texts and clears the flags: the record is as new.
    void clear();
    // Makes this a deep copy of other; false (and this cleared) when memory ran short.
    bool copyFrom(const STOC_fsinfo& other);
    STOC_fsinfo* clone() const;
};

// One LUN.
struct STOC_luninfo {
    STOC_luninfo* next = nullptr;
    char* lun_name = nullptr;  // path inside the volume: "lun1", "qt1/lun1"
    char* lun_serial_number = nullptr;
    char* filer_name = nullptr;     // storage-system name
    char* filervol_name = nullptr;  // "/vol/<volume>"
    char* path_list = nullptr;      // host device paths joined by ","; empty for a raw LUN
    char* device_config = nullptr;  // absent for a raw LUN
    char* mptype = nullptr;         // multipath flavour; empty for a raw LUN
    char* data_size = nullptr;      // occupied bytes, decimal text

    STOC_luninfo() = default;
    ~STOC_luninfo();
    STOC_luninfo(const STOC_luninfo&) = delete;
    STOC_luninfo& operator=(const STOC_luninfo&) = delete;

    // A deep copy of this record alone (next null); null when memory ran short.
    STOC_luninfo* clone() const;
};

// One host volume of a disk group.
struct STOC_hvinfo {
    STOC_hvinfo* next = nullptr;
    char* hv_name = nullptr;
    STOC_fsinfo fs_info;  // all texts null when no file system lies on the host volume

    STOC_hvinfo() = default;
    ~STOC_hvinfo();
    STOC_hvinfo(const STOC_hvinfo&) = delete;
    STOC_hvinfo& operator=(const STOC_hvinfo&) = delete;

    STOC_hvinfo* clone() const;
};

// One disk group.
struct STOC_dginfo {
    STOC_dginfo* next = nullptr;
    char* vm_name = nullptr;
    char* vm_version = nullptr;
    char* dg_name = nullptr;
    char* dg_id = nullptr;     // empty when the file has none
    char* dg_type = nullptr;   // "shared" or "dedicated"
    char* lun_list = nullptr;  // "/vol/<volume>/<lun>" joined by ","
    char* dg_config_info = nullptr;
    char* dg_dgcfgbackup_info = nullptr;  // absent when the volume manager needs none
    STOC_hvinfo* hv_info = nullptr;
    STOC_luninfo* lun_info = nullptr;

    STOC_dginfo() = default;
    ~STOC_dginfo();
    STOC_dginfo(const STOC_dginfo&) = delete;
    STOC_dginfo& operator=(const STOC_dginfo&) = delete;

    // A deep copy with both sub-lists (next null); null when memory ran short.
    STOC_dginfo* clone() const;
};

// One partition of a base device.
struct STOC_partitioninfo {
    STOC_partitioninfo* next = nullptr;
    STOC_fsinfo fs_info;

    STOC_partitioninfo() = default;
    ~STOC_partitioninfo() = default;
    STOC_partitioninfo(const STOC_partitioninfo&) = delete;
    STOC_partitioninfo& operator=(const STOC_partitioninfo&) = delete;

    STOC_partitioninfo* clone() const;
};

// One LUN used directly, not through a disk group: a file system directly on it (fsinfo), on
// a partition of it (partition_info), never both; a raw LUN has neither.
struct STOC_basedeviceinfo {
    STOC_basedeviceinfo* next = nullptr;
    STOC_partitioninfo* partition_info = nullptr;
    STOC_fsinfo* fsinfo = nullptr;
    STOC_luninfo* lun_info = nullptr;  // the LUN itself: one entry

    STOC_basedeviceinfo() = default;
    ~STOC_basedeviceinfo();
    STOC_basedeviceinfo(const STOC_basedeviceinfo&) = delete;
    STOC_basedeviceinfo& operator=(const STOC_basedeviceinfo&) = delete;

    STOC_basedeviceinfo* clone() const;
};

// One qtree name of an NFS file system.
struct STOC_qtreeinfo {
    STOC_qtreeinfo* next = nullptr;
    char* qtree_name = nullptr;

    STOC_qtreeinfo() = default;
    ~STOC_qtreeinfo();
    STOC_qtreeinfo(const STOC_qtreeinfo&) = delete;
    STOC_qtreeinfo& operator=(const STOC_qtreeinfo&) = delete;

    STOC_qtreeinfo* clone() const;
};

// One NFS file system.
struct STOC_nfsinfo {
    STOC_nfsinfo* next = nullptr;
    STOC_qtreeinfo* qtree_info = nullptr;
    char* filerdir_name = nullptr;  // "<storage system>:<path>" of the exported directory
    STOC_fsinfo* fsinfo = nullptr;

    STOC_nfsinfo() = default;
    ~STOC_nfsinfo();
    STOC_nfsinfo(const STOC_nfsinfo&) = delete;
    STOC_nfsinfo& operator=(const STOC_nfsinfo&) = delete;

    STOC_nfsinfo* clone() const;
};

// The table-of-contents record: twelve general-info texts, then the three list heads.
struct STOC_info {
    char* product_version = nullptr;
    char* stoc_version = nullptr;  // "<major>.<minor>"; "1.7" in every collected table
    char* host_name = nullptr;
    char* host_os_name = nullptr;
    char* host_os_version = nullptr;
    char* host_os_release = nullptr;
    char* snap_name = nullptr;
    char* snap_filervol_name = nullptr;  // "<storage system>:/vol/<volume>"
    char* twinvol_type = nullptr;        // empty in a snapshot's table; set in a clone's copy
    char* snap_id = nullptr;
    char* snap_date = nullptr;          // ctime layout without the newline
    char* inconsistent_luns = nullptr;  // "<system>:/vol/<volume>/<lun>," ... or "NO"

    STOC_dginfo* dg_info = nullptr;
    STOC_basedeviceinfo* basedevice_info = nullptr;
    STOC_nfsinfo* nfs_info = nullptr;

    STOC_info() = default;
    ~STOC_info();
    STOC_info(const STOC_info&) = delete;
    STOC_info& operator=(const STOC_info&) = delete;

    // Releases the twelve texts (and nulls them).
    void clearGeneralInfo();
    // Releases everything: texts and the three lists; the record is empty afterwards.
    void clear();
    // Makes this a deep copy of other; false (and this cleared) when memory ran short.
    bool copyFrom(const STOC_info& other);
};

#endif  // SBL_SNAPSHOT_STOCRECORDS_H
