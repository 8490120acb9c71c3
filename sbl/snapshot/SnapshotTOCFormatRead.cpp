// The element readers of the table file: each walks the element children of one element in
// document order and fills the record it is given. Malformed content never fails a reader:
// missing leaves stay absent, unknown elements are passed over, a later leaf replaces an earlier
// one (the earlier text is released). Only running out of memory ends a reader, with 225002 and
// a no-memory report on the owning operation.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/sblconfig.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"

// Copies the element tree of a table file into the linked records that hang from m_STOC. Control
// comes down from parseSTOCSections: general-info fills the table's own fields, while
// basedevice-info and nfs-info build lists of records that in turn own lists of partitions, LUNs,
// qtrees and file systems. Leaf text passes through takeSTOCText, and most lists are built by
// readMembers, which links a record after it has been read. Storage system names of LUNs and NFS
// entries go through the address-migration map as they are read. convert_LunListToLunInfo takes no
// XML: it builds the same LUN records from a comma-separated list.
#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

// The comparison is exact and case-sensitive, and looks at the element's name without regard to
// its namespace.
bool named(xmlNodePtr node, const char* name) {
    return xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name)) != 0;
}

// Trace arguments for "%s" go through this because a null pointer there is undefined behaviour,
// and a leaf missing from the file leaves its field null.
const char* orNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

// The new name of a storage system in the address-migration map; empty when it has none.
std::string migratedName(const char* name) {
    // The name must not be null, since a std::string is built from it. A failed lookup and an
    // empty answer both come back as "", which callers read as "keep the name from the file".
    std::string address = name, newName;
    if (getMatchingIpAddress(address, newName) != 0) return "";
    return newName;
}

}  // namespace

// Works in place and can only shorten the text, so the buffer needs no extra room. "  a b "
// becomes "a b", "  yes\n" becomes "yes\n", and a text of nothing but whitespace becomes "". After
// the leading trim a single remaining character cannot be whitespace, which is why the trailing
// trim starts at two.
int SnapshotTOC::trimSTOC_text(char* text) {
    if (text == nullptr) return 0;
    size_t len = strlen(text);
    size_t start = 0;
    while (start < len && isspace(static_cast<unsigned char>(text[start]))) ++start;
    // A text ending in a newline keeps its end as it is.
    if (len - start >= 2 && text[len - 1] != '\n') {
        // The newline test inside the loop also stops the trim at a newline met on the way back:
        // "a\n  " becomes "a\n".
        while (len > start && text[len - 1] != '\n' &&
               isspace(static_cast<unsigned char>(text[len - 1])))
            --len;
    }
    // Source and target overlap when leading whitespace was skipped, so this has to be memmove and
    // not memcpy.
    memmove(text, text + start, len - start);
    text[len - start] = '\0';
    return 0;
}

// On success out holds a text the caller owns and releases with free; on failure it is null.
// Whatever out pointed to before is overwritten without being released, so pass a fresh variable
// or a field that holds nothing yet, and use TOC_TAKE_LEAF for a field that may already be set.
int SnapshotTOC::takeSTOCText(xmlDocPtr doc, xmlNodePtr node, char*& out) {
    out = nullptr;
    // Predefined and character references were resolved by the parser; entity references
    // could only come from a document type, which the parse refuses.
    xmlChar* text = xmlNodeListGetString(doc, node->children, 1);
    // An element without text yields "", so a leaf that is present but empty can be told from a
    // missing one, whose field stays null. The copy also moves the text out of libxml2's
    // allocator: the original goes back through xmlFree, the copy through free.
    out = stocStrdup(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    if (text != nullptr) xmlFree(text);
    if (out == nullptr) return stocNoMemory();
    trimSTOC_text(out);
    return 0;
}

// The trimmed text of node replaces field.
#define TOC_TAKE_LEAF(field)                        \
    do {                                            \
        char* text_ = nullptr;                      \
        int ret_ = takeSTOCText(doc, child, text_); \
        if (ret_ != 0) return ret_;                 \
        free(field);                                \
        (field) = text_;                            \
    } while (0)

// Fields whose leaf is missing keep what info held before, as nothing is cleared here.
// snap_filervol_name is stored as written; parseSTOCSource applies the address migration to it
// after all sections are read, unlike the LUN and NFS names, which are renamed by their own
// readers.
int SnapshotTOC::parseSTOC_geninfo(xmlDocPtr doc, xmlNodePtr node, STOC_info& info) {
    // Pairs an element name with a pointer to the STOC_info member it fills, so a further text
    // leaf needs one more row and no new branch.
    struct Leaf {
        const char* name;
        char* STOC_info::*field;
    };
    static const Leaf kLeaves[] = {{"kelvane-version", &STOC_info::product_version},
                                   {"stoc-version", &STOC_info::stoc_version},
                                   {"host-name", &STOC_info::host_name},
                                   {"host-os", &STOC_info::host_os_name},
                                   {"host-os-version", &STOC_info::host_os_version},
                                   {"host-os-release", &STOC_info::host_os_release},
                                   {"snap-name", &STOC_info::snap_name},
                                   {"snap-filervol-name", &STOC_info::snap_filervol_name},
                                   {"twinvol-type", &STOC_info::twinvol_type},
                                   {"snap-id", &STOC_info::snap_id},
                                   {"snap-creation-date", &STOC_info::snap_date},
                                   {"inconsistent-luns", &STOC_info::inconsistent_luns}};
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        for (const Leaf& leaf : kLeaves) {
            if (!named(child, leaf.name)) continue;
            // info.*leaf.field is the member itself, not a copy, so the macro can release the old
            // text and store the new one. The macro also relies on doc and child being in scope
            // under those names and returns from the method on failure.
            TOC_TAKE_LEAF(info.*leaf.field);
            break;
        }
    }
    return 0;
}

// Leaves are laid over what fs already holds, apart from has_mnt_entry, which is reset first. If
// one parent hands the same record over for two "fs" elements, the second keeps the first one's
// fs_type unless it brings its own, but without a has-mnt-entry leaf the flag is true again.
int SnapshotTOC::parseSTOC_fsinfo(xmlDocPtr doc, xmlNodePtr node, STOC_fsinfo& fs) {
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::parseSTOC_fsinfo: started");
    // Without its leaf a file system counts as having a mount entry.
    fs.has_mnt_entry = true;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (named(child, "fs-type")) {
            TOC_TAKE_LEAF(fs.fs_type);
        } else if (named(child, "fs-mntpt")) {
            TOC_TAKE_LEAF(fs.fs_mntpt);
        } else if (named(child, "fs-mnt-options")) {
            TOC_TAKE_LEAF(fs.fs_mnt_options);
        } else if (named(child, "fs-cookie")) {
            TOC_TAKE_LEAF(fs.fs_cookie);
        } else if (named(child, "has-mnt-entry") || named(child, "fs-mnt-entry-stanza")) {
            // The flag text is needed just for the comparison and the trace, so it is held in a
            // local and freed below instead of being stored through TOC_TAKE_LEAF.
            char* text = nullptr;
            int ret = takeSTOCText(doc, child, text);
            if (ret != 0) return ret;
            // Only the exact "yes" sets a flag.
            const bool yes = strcmp(text, "yes") == 0;
            // The comparison ran on trimmed text: " yes " counts as yes, while "Yes", an empty
            // leaf, and "yes\n", whose newline the trim keeps, all set the flag to false.
            if (named(child, "has-mnt-entry")) {
                fs.has_mnt_entry = yes;
                TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::parseSTOC_fsinfo: has_mnt_entry: %s",
                          text);
            } else {
                fs.fs_mnt_entry_stanza = yes;
                TOC_TRACE(CRBL_VERBOSE_LEVEL,
                          "SnapshotTOC::parseSTOC_fsinfo: fs_mnt_entry_stanza: %s", text);
            }
            free(text);
        }
    }
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::parseSTOC_fsinfo: fs: %s %s, persistent: %s\n",
              orNull(fs.fs_type), orNull(fs.fs_mntpt), fs.has_mnt_entry ? "yes" : "no");
    return 0;
}

int SnapshotTOC::parseSTOC_hv(xmlDocPtr doc, xmlNodePtr node, STOC_hvinfo* hv) {
    // The default is set here as well because a host volume in the older form has no "fs" child,
    // so parseSTOC_fsinfo does not run for it.
    hv->fs_info.has_mnt_entry = true;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (named(child, "hv-name")) {
            TOC_TAKE_LEAF(hv->hv_name);
        } else if (named(child, "fs")) {
            // fs_info is part of the host volume record, so leaves from "fs" and leaves directly
            // under the volume land in the same fields, and the later one in the document wins.
            int ret = parseSTOC_fsinfo(doc, child, hv->fs_info);
            if (ret != 0) {
                stocNoMemory();
                return ret;
            }
        } else if (named(child, "fs-type")) {
            // The older form: the file system's leaves directly under the host volume.
            TOC_TAKE_LEAF(hv->fs_info.fs_type);
        } else if (named(child, "fs-mntpt")) {
            TOC_TAKE_LEAF(hv->fs_info.fs_mntpt);
        } else if (named(child, "fs-mnt-options")) {
            TOC_TAKE_LEAF(hv->fs_info.fs_mnt_options);
        }
    }
    return 0;
}

int SnapshotTOC::parseSTOC_partition(xmlDocPtr doc, xmlNodePtr node,
                                     STOC_partitioninfo* partition) {
    // Several "fs" children are read into the one embedded record, one over the other. A partition
    // without any keeps fs_info as it was constructed.
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !named(child, "fs")) continue;
        int ret = parseSTOC_fsinfo(doc, child, partition->fs_info);
        if (ret != 0) return ret;
    }
    return 0;
}

// Fills a record that readMembers has just created and not yet linked, so an early return leaves
// its disposal to readMembers.
int SnapshotTOC::parseSTOC_lun(xmlDocPtr doc, xmlNodePtr node, STOC_luninfo* lun) {
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (named(child, "lun-name")) {
            TOC_TAKE_LEAF(lun->lun_name);
        } else if (named(child, "lun-serial-number")) {
            TOC_TAKE_LEAF(lun->lun_serial_number);
        } else if (named(child, "filervol-name")) {
            TOC_TAKE_LEAF(lun->filervol_name);
        } else if (named(child, "path-list")) {
            TOC_TAKE_LEAF(lun->path_list);
        } else if (named(child, "device-config")) {
            TOC_TAKE_LEAF(lun->device_config);
        } else if (named(child, "mptype")) {
            TOC_TAKE_LEAF(lun->mptype);
        } else if (named(child, "data-size")) {
            TOC_TAKE_LEAF(lun->data_size);
        } else if (named(child, "filer-name")) {
            TOC_TAKE_LEAF(lun->filer_name);
            TOC_TRACE(CRBL_FATALERROR_LEVEL,
                      "SnapshotTOC::parseSTOC_lun: Checking if matching entry present for :%s\n",
                      lun->filer_name);
            // takeSTOCText has made filer_name non-null by now, as migratedName requires. Without
            // a migrated name the one from the file stands.
            const std::string newName = migratedName(lun->filer_name);
            if (!newName.empty() && !stocSetText(lun->filer_name, newName.c_str()))
                return stocNoMemory();
        }
    }
    return 0;
}

int SnapshotTOC::parseSTOC_qtreeinfo(xmlDocPtr doc, xmlNodePtr node, STOC_qtreeinfo*& list) {
    // Clearing first means a second qtree-info under the same NFS entry replaces the first one's
    // qtrees instead of adding to them, and an empty one leaves no qtrees.
    stocFreeList(list);
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !named(child, "qtree")) continue;
        auto* qtree = new (std::nothrow) STOC_qtreeinfo;
        if (qtree == nullptr) {
            TOC_TRACE(CRBL_FATALERROR_LEVEL,
                      "SnapshotTOC::parseSTOC_qtreeinfo: No Memory for STOC_qtreeinfo object\n");
            return stocNoMemory();
        }
        // The record is new and its name holds nothing yet, so the text can go straight into the
        // field without releasing an old one.
        int ret = takeSTOCText(doc, child, qtree->qtree_name);
        if (ret != 0) {
            // The record is linked only after its name was read, so nothing but this delete would
            // release it.
            delete qtree;
            return ret;
        }
        stocAppend(list, qtree);
    }
    return 0;
}

int SnapshotTOC::parseSTOC_nfsinfo(xmlDocPtr doc, xmlNodePtr node, STOC_nfsinfo* nfs) {
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (named(child, "qtree-info")) {
            int ret = parseSTOC_qtreeinfo(doc, child, nfs->qtree_info);
            if (ret != 0) return ret;
        } else if (named(child, "filer-dir")) {
            // The text is stored before the migration lookup, so each continue below leaves the
            // directory exactly as the file gave it.
            TOC_TAKE_LEAF(nfs->filerdir_name);
            std::string filerName, path;
            if (nfs->filerdir_name[0] == '\0' ||
                ParseNames::parseFilerName(nfs->filerdir_name, filerName, path) != 0)
                continue;
            const std::string newName = migratedName(filerName.c_str());
            if (newName.empty()) continue;
            // Only the storage system part changes: when the name splits into "filerA" and
            // "/vol/v1" and the map gives "filerB", the entry becomes "filerB:/vol/v1".
            const std::string renamed = newName + ":" + path;
            if (!stocSetText(nfs->filerdir_name, renamed.c_str())) return stocNoMemory();
            TOC_TRACE(CRBL_INFO_LEVEL,
                      "SnapshotTOC::parseSTOCFile:changing the hostname since the entry was "
                      "present in mapping file for:%s\n",
                      nfs->filerdir_name);
        } else if (named(child, "fs")) {
            // Each "fs" starts from a new record, so with two of them nothing of the first
            // survives. The pointer is overwritten right after the delete, with null if the
            // allocation fails, so it does not dangle.
            delete nfs->fsinfo;
            nfs->fsinfo = new (std::nothrow) STOC_fsinfo;
            if (nfs->fsinfo == nullptr) {
                TOC_TRACE(CRBL_FATALERROR_LEVEL,
                          "SnapshotTOC::parseSTOC_nfsinfo: No Memory for fs_info\n");
                return stocNoMemory();
            }
            int ret = parseSTOC_fsinfo(doc, child, *nfs->fsinfo);
            if (ret != 0) return ret;
        }
    }
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::parseSTOC_nfsinfo: done: fs_mntpt: %s\n",
              nfs->fsinfo != nullptr ? orNull(nfs->fsinfo->fs_mntpt) : "NULL");
    return 0;
}

// Keeps at most one of fsinfo and partition_info set, while lun_info is independent of both. Code
// that adds another form of file system has to clear the other two in the same way.
int SnapshotTOC::parseSTOC_basedevice(xmlDocPtr doc, xmlNodePtr node, STOC_basedeviceinfo* bd) {
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        // A base device has one file system: the later of "fs" and "partition-info" stands.
        if (named(child, "partition-info")) {
            int ret = parseSTOC_partitioninfo(doc, child, bd->partition_info);
            // The direct file system goes even when reading the partitions failed, and even when
            // the section had no partitions: "fs" followed by an empty "partition-info" leaves the
            // device with neither.
            delete bd->fsinfo;
            bd->fsinfo = nullptr;
            if (ret != 0) return ret;
        } else if (named(child, "fs")) {
            delete bd->fsinfo;
            bd->fsinfo = new (std::nothrow) STOC_fsinfo;
            if (bd->fsinfo == nullptr) {
                TOC_TRACE(CRBL_FATALERROR_LEVEL,
                          "SnapshotTOC::parseSTOC_basedevice: No Memory for fs_info\n");
                return stocNoMemory();
            }
            int ret = parseSTOC_fsinfo(doc, child, *bd->fsinfo);
            // Released before ret is checked, so a failed read does not leave both forms on the
            // device.
            stocFreeList(bd->partition_info);
            if (ret != 0) return ret;
        } else if (named(child, "lun-info")) {
            int ret = parseSTOC_luninfo(doc, child, bd->lun_info);
            if (ret != 0) return ret;
        }
    }
    // Shows the mount point of the first partition only; a device whose file system came from "fs"
    // traces as "NULL" here.
    TOC_TRACE(
        CRBL_VERBOSE_LEVEL, "SnapshotTOC::parseSTOC_basedevice: done: fs_mntpt: %s\n",
        bd->partition_info != nullptr ? orNull(bd->partition_info->fs_info.fs_mntpt) : "NULL");
    return 0;
}

namespace {

// The list readers' shared walk: each child named member becomes a new zeroed record read by
// readMember and appended in document order. A member that fails is not linked; the members
// read before it stay.
template <typename Rec, typename ReadMember>
int readMembers(xmlNodePtr node, const char* member, Rec*& list, const char* noMemoryTrace,
                ReadMember readMember, SnapshotTOC* toc, int (SnapshotTOC::*noMemory)()) {
    // The list is not cleared here. Callers either empty it beforehand or pass a fresh one, and
    // otherwise the new members would be added after the old.
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !named(child, member)) continue;
        Rec* rec = new (std::nothrow) Rec;
        if (rec == nullptr) {
            // The message is passed as an argument and not as the format, so a percent sign in it
            // would print as it stands.
            TOC_TRACE(CRBL_FATALERROR_LEVEL, "%s", noMemoryTrace);
            // The reporting method comes in as a member pointer because this is a free function;
            // its address is taken inside SnapshotTOC's own methods, where access to it is
            // granted.
            return (toc->*noMemory)();
        }
        int ret = readMember(child, rec);
        if (ret != 0) {
            delete rec;
            return ret;
        }
        stocAppend(list, rec);
    }
    return 0;
}

}  // namespace

int SnapshotTOC::parseSTOC_hvinfo(xmlDocPtr doc, xmlNodePtr node, STOC_dginfo* dg) {
    // Emptied before reading, so a later section for the same disk group replaces the earlier
    // volumes, and a section without "hv" members leaves none. The base device and NFS sections
    // differ: without members they keep the old list.
    stocFreeList(dg->hv_info);
    return readMembers(
        node, "hv", dg->hv_info,
        "SnapshotTOC::parseSTOC_hvinfo: No Memory for STOC_hvinfo object\n",
        [&](xmlNodePtr child, STOC_hvinfo* hv) { return parseSTOC_hv(doc, child, hv); }, this,
        &SnapshotTOC::stocNoMemory);
}

int SnapshotTOC::parseSTOC_partitioninfo(xmlDocPtr doc, xmlNodePtr node,
                                         STOC_partitioninfo*& list) {
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::parseSTOC_partitioninfo: started");
    stocFreeList(list);
    // ret is held rather than returned at once so that the closing trace also runs after a
    // failure, when the list may hold the partitions read so far.
    int ret = readMembers(
        node, "partition", list,
        "SnapshotTOC::parseSTOC_partitioninfo: No Memory for partitioninfo\n",
        [&](xmlNodePtr child, STOC_partitioninfo* p) { return parseSTOC_partition(doc, child, p); },
        this, &SnapshotTOC::stocNoMemory);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::parseSTOC_partitioninfo: done: fs_mntpt: %s\n",
              list != nullptr ? orNull(list->fs_info.fs_mntpt) : "NULL");
    return ret;
}

// Shares the replace-on-read rule of the host volume list: the device's earlier LUNs are gone even
// if this section turns out empty or fails.
int SnapshotTOC::parseSTOC_luninfo(xmlDocPtr doc, xmlNodePtr node, STOC_luninfo*& list) {
    stocFreeList(list);
    return readMembers(
        node, "lun", list, "SnapshotTOC::parseSTOC_luninfo: No Memory for STOC_luninfo object\n",
        [&](xmlNodePtr child, STOC_luninfo* lun) { return parseSTOC_lun(doc, child, lun); }, this,
        &SnapshotTOC::stocNoMemory);
}

int SnapshotTOC::parseSTOC_basedevices(xmlDocPtr doc, xmlNodePtr node) {
    // Read into a list of its own: a section with members replaces the table's list (the one it
    // replaces is released), a section without members leaves it as it was.
    STOC_basedeviceinfo* list = nullptr;
    int ret = readMembers(
        node, "basedevice", list,
        "SnapshotTOC::parseSTOC_basedevices: No Memory for STOC_basedeviceinfo object\n",
        [&](xmlNodePtr child, STOC_basedeviceinfo* bd) {
            return parseSTOC_basedevice(doc, child, bd);
        },
        this, &SnapshotTOC::stocNoMemory);
    // This runs whatever ret says. If the third of three devices runs out of memory, the two
    // already read become the table's list and the error is still returned; if the first one
    // fails, the old list stays. The assignment hands ownership to m_STOC, and without it the
    // local list would leak.
    if (list != nullptr) {
        stocFreeList(m_STOC.basedevice_info);
        m_STOC.basedevice_info = list;
    }
    return ret;
}

int SnapshotTOC::parseSTOC_allnfs(xmlDocPtr doc, xmlNodePtr node) {
    // Follows parseSTOC_basedevices: a local list takes the place of the table's once it has at
    // least one member, including after a failure part way through.
    STOC_nfsinfo* list = nullptr;
    int ret = readMembers(
        node, "nfs", list, "SnapshotTOC::parseSTOC_allnfs: No Memory for nfsinfo object\n",
        [&](xmlNodePtr child, STOC_nfsinfo* nfs) { return parseSTOC_nfsinfo(doc, child, nfs); },
        this, &SnapshotTOC::stocNoMemory);
    if (list != nullptr) {
        stocFreeList(m_STOC.nfs_info);
        m_STOC.nfs_info = list;
    }
    return ret;
}

// Appends one record per token to list, which may already hold records. A null or empty lunList
// adds nothing and returns 0. Any failure releases the whole list, including records that were in
// it before the call.
int SnapshotTOC::convert_LunListToLunInfo(const char* lunList, STOC_luninfo*& list) {
    const std::string all = lunList != nullptr ? lunList : "";
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::convert_LunListToLunInfo:: '%s'\n", all.c_str());
    int ret = 0;
    int index = 0;
    size_t at = 0;
    // "a,b" gives "a" with at moving to 2, then "b" with at moving to 3, the size, which ends the
    // loop. A trailing comma adds no token, but "a,,b" passes an empty one on to parseLunName.
    while (ret == 0 && at < all.size()) {
        const size_t comma = all.find(',', at);
        const std::string token =
            all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? all.size() : comma + 1;
        TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::convert_LunListToLunInfo:: [%d]='%s'\n", index,
                  token.c_str());
        auto* lun = new (std::nothrow) STOC_luninfo;
        if (lun == nullptr) {
            TOC_TRACE(CRBL_FATALERROR_LEVEL,
                      "SnapshotTOC::convert_LunListToLunInfo: NO_MEMORY for luninfo\n");
            ret = stocNoMemory();
            break;
        }
        // Linked before it is filled, the reverse of readMembers, so the failure exits below need
        // no delete of their own: the stocFreeList at the end takes this record with the rest.
        stocAppend(list, lun);
        // A 1.0 table names its LUNs on the snapshot's own storage system.
        std::string filerName, rest, volPath, lunPath;
        // Both a missing snapshot and a null object name become "", so the parse gets an empty
        // name and not a null pointer, and its return code decides what follows.
        const char* snapshotName = m_snapshot != nullptr ? m_snapshot->getObjectName() : "";
        ret = ParseNames::parseFilerName(snapshotName != nullptr ? snapshotName : "", filerName,
                                         rest);
        if (ret != 0) {
            TOC_TRACE(CRBL_FATALERROR_LEVEL,
                      "SnapshotTOC::convert_LunListToLunInfo: parseFilerName failed %d\n", ret);
            break;
        }
        ret = ParseNames::parseLunName(token, volPath, lunPath);
        if (ret != 0) {
            TOC_TRACE(CRBL_FATALERROR_LEVEL,
                      "SnapshotTOC::convert_LunListToLunInfo: parseLunName failed %d\n", ret);
            break;
        }
        // The fields that the list cannot supply are set to "", the same state as a leaf that is
        // present but empty. lun_serial_number and data_size are not set here. The chain stops at
        // the first text that cannot be stored.
        if (!stocSetText(lun->lun_name, lunPath.c_str()) ||
            !stocSetText(lun->filer_name, filerName.c_str()) ||
            !stocSetText(lun->filervol_name, volPath.c_str()) || !stocSetText(lun->path_list, "") ||
            !stocSetText(lun->device_config, "") || !stocSetText(lun->mptype, "")) {
            ret = stocNoMemory();
            break;
        }
        TOC_TRACE(CRBL_VERBOSE_LEVEL,
                  "SnapshotTOC::convert_LunListToLunInfo: [%d]: '%s' '%s' '%s'\n", index,
                  filerName.c_str(), volPath.c_str(), lunPath.c_str());
        // Counts finished tokens for the trace lines and has no part in the splitting.
        ++index;
    }
    if (ret != 0) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL, "SnapshotTOC::convert_LunListToLunInfo: failed %d\n", ret);
        // Callers get either the complete list or an empty one, so a half-filled record linked
        // above does not reach them.
        stocFreeList(list);
    }
    return ret;
}
