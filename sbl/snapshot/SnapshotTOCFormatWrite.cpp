// The table-of-contents writer: the in-memory table turned into the ".stoc.xml" layout, one
// element per line, so that every later connect, restore and show of the snapshot can read
// back what it holds. Each piece writes one element kind and answers 225017 at the first line
// that cannot be written, so the caller's report names the section in which the disk filled.
// A small table stays in the stream's buffer until the close, so the flush and the close are
// checked as well: a table that did not reach the disk must not pass for the snapshot's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"

// Writes the in-memory m_STOC record to a file as nested XML elements. createSTOCFile opens the
// stream and runs six pieces over it in a fixed order: header, general info, disk groups, base
// devices, NFS entries and footer. A list piece writes the enclosing pair of tags and walks its
// linked list, an element piece writes one entry, and the text fields go through a shared table of
// name and value pairs. A non-zero status travels up unchanged and stops the run. The pieces
// neither close the stream nor report a failed write; createSTOCFile does both.
#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

// A line that could not be written (the table's module, sub-error 17).
constexpr int kWriteFailed = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_PERMISSION);
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);

// "&", "<" and ">" as references; the reader's parser resolves them back.
std::string escaped(const char* value) {
    // The value must not be null, since strlen and the loop read it at once; callers test for null
    // or substitute a text first. For example, "a<b&c" comes back as "a&lt;b&amp;c". Quotes pass
    // through unchanged, which is enough because values are written as element text and not as
    // attributes.
    std::string out;
    out.reserve(strlen(value));
    for (const char* c = value; *c != '\0'; ++c) {
        switch (*c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += *c;
        }
    }
    return out;
}

// One line as it stands; 225017 when the stream refused it.
int putLine(FILE* out, const char* line) {
    // The line is an argument and not the format, so a percent sign in it is written as it stands.
    return fprintf(out, "%s\n", line) < 0 ? kWriteFailed : 0;
}

// Returns string literals, which live as long as the program, so a leaf table can keep the
// pointer.
const char* yesNo(bool flag) {
    return flag ? "yes" : "no";
}

}  // namespace

// Adds the out-of-memory report when there is an operation to carry it and returns the code in
// either case, so a caller can return the result directly.
int SnapshotTOC::stocNoMemory() {
    Operation* operation = getOperation();
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return kNoMemory;
}

// Picks the name used in messages: the table's own snapshot name, then the snapshot object's name,
// then a fixed word. Null and empty both count as missing, so the result is never empty.
std::string SnapshotTOC::stocReportName() const {
    if (m_snapname != nullptr && m_snapname[0] != '\0') return m_snapname;
    const char* full = m_snapshot != nullptr ? m_snapshot->getObjectName() : nullptr;
    return full != nullptr && full[0] != '\0' ? full : "SnapshotTOC";
}

// Walks a table that must end with an entry whose name is null; without that entry the loop runs
// past the array. A null value means the field was not recorded and its element is left out. A
// name of "dg-name" with the value "dg1" gives the line "<dg-name> dg1 </dg-name>", with a blank
// on each side of the value.
int SnapshotTOC::writeSTOC_leaves(FILE* out, const StocLeaf* leaves) {
    for (const StocLeaf* leaf = leaves; leaf->name != nullptr; ++leaf) {
        if (leaf->value == nullptr) continue;
        // Names are written unescaped, as they are literals from this file; values come from the
        // record and need escaping. The temporary string behind c_str() lives until the whole
        // fprintf expression has ended.
        if (fprintf(out, "<%s> %s </%s>\n", leaf->name, escaped(leaf->value).c_str(), leaf->name) <
            0)
            return kWriteFailed;
    }
    return 0;
}

// Opens the root element, which stays open across the following pieces until writeSTOC_footer
// closes it.
int SnapshotTOC::writeSTOC_header(FILE* out) {
    if (putLine(out, "<?xml version=\"1.0\"?>") != 0 || putLine(out, "<stoc>") != 0)
        return kWriteFailed;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_header: done\n");
    return 0;
}

// The table borrows pointers from the record and copies no text, so the record must stay unchanged
// during the call. The enclosing pair of tags is written even if every field is null.
int SnapshotTOC::writeSTOC_geninfo(FILE* out, const STOC_info& info) {
    // The written order puts inconsistent-luns before snap-id, unlike the record's.
    const StocLeaf leaves[] = {{"kelvane-version", info.product_version},
                               {"stoc-version", info.stoc_version},
                               {"host-name", info.host_name},
                               {"host-os", info.host_os_name},
                               {"host-os-version", info.host_os_version},
                               {"host-os-release", info.host_os_release},
                               {"snap-name", info.snap_name},
                               {"snap-filervol-name", info.snap_filervol_name},
                               {"twinvol-type", info.twinvol_type},
                               {"inconsistent-luns", info.inconsistent_luns},
                               {"snap-id", info.snap_id},
                               {"snap-creation-date", info.snap_date},
                               {nullptr, nullptr}};
    if (putLine(out, "<general-info>") != 0 || writeSTOC_leaves(out, leaves) != 0 ||
        putLine(out, "</general-info>") != 0)
        return kWriteFailed;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_geninfo: done\n");
    return 0;
}

// An empty list is a success that writes nothing, so a snapshot without disk groups has no dg-info
// element at all.
int SnapshotTOC::writeSTOC_dginfo(FILE* out, const STOC_dginfo* list) {
    if (list == nullptr) return 0;
    if (putLine(out, "<dg-info>") != 0) return kWriteFailed;
    for (const STOC_dginfo* dg = list; dg != nullptr; dg = dg->next) {
        int ret = writeSTOC_dg(out, dg);
        if (ret != 0) return ret;
    }
    if (putLine(out, "</dg-info>") != 0) return kWriteFailed;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_dginfo: done\n");
    return 0;
}

// Writes one group in the order leaves, host volumes, LUNs. The two nested lists are tested here
// because their writers do not test for null themselves and would write an empty pair of tags.
int SnapshotTOC::writeSTOC_dg(FILE* out, const STOC_dginfo* dg) {
    const StocLeaf leaves[] = {{"vm-name", dg->vm_name},
                               {"vm-version", dg->vm_version},
                               {"dg-name", dg->dg_name},
                               {"dg-id", dg->dg_id},
                               {"dg-type", dg->dg_type},
                               {"lun-list", dg->lun_list},
                               {"dg-config-info", dg->dg_config_info},
                               {"dg-dgcfgbackup-info", dg->dg_dgcfgbackup_info},
                               {nullptr, nullptr}};
    if (putLine(out, "<dg>") != 0 || writeSTOC_leaves(out, leaves) != 0) return kWriteFailed;
    if (dg->hv_info != nullptr) {
        int ret = writeSTOC_hvinfo(out, dg->hv_info);
        if (ret != 0) return ret;
    }
    if (dg->lun_info != nullptr) {
        int ret = writeSTOC_luninfo(out, dg->lun_info);
        if (ret != 0) return ret;
    }
    return putLine(out, "</dg>");
}

int SnapshotTOC::writeSTOC_hvinfo(FILE* out, const STOC_hvinfo* list) {
    if (putLine(out, "<hv-info>") != 0) return kWriteFailed;
    for (const STOC_hvinfo* hv = list; hv != nullptr; hv = hv->next) {
        int ret = writeSTOC_hv(out, hv);
        if (ret != 0) return ret;
    }
    if (putLine(out, "</hv-info>") != 0) return kWriteFailed;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_hvinfo: done\n");
    return 0;
}

// The file system record is embedded in the host volume, not pointed to, so there is no null
// pointer to show its absence; a null mount point serves as that sign.
int SnapshotTOC::writeSTOC_hv(FILE* out, const STOC_hvinfo* hv) {
    const StocLeaf leaves[] = {{"hv-name", hv->hv_name}, {nullptr, nullptr}};
    if (putLine(out, "<hv>") != 0 || writeSTOC_leaves(out, leaves) != 0) return kWriteFailed;
    // A host volume without a file system on it is written by its name alone.
    if (hv->fs_info.fs_mntpt != nullptr) {
        int ret = writeSTOC_fsinfo(out, hv->fs_info);
        if (ret != 0) return ret;
    }
    return putLine(out, "</hv>");
}

// Shared by disk groups and base devices, which both hold a LUN list of this type. Both callers
// pass a list that is not null.
int SnapshotTOC::writeSTOC_luninfo(FILE* out, const STOC_luninfo* list) {
    if (putLine(out, "<lun-info>") != 0) return kWriteFailed;
    for (const STOC_luninfo* lun = list; lun != nullptr; lun = lun->next) {
        int ret = writeSTOC_lun(out, lun);
        if (ret != 0) return ret;
    }
    if (putLine(out, "</lun-info>") != 0) return kWriteFailed;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_luninfo: done\n");
    return 0;
}

int SnapshotTOC::writeSTOC_lun(FILE* out, const STOC_luninfo* lun) {
    // The storage system under its canonical name, as the storage-system object knows it; the
    // recorded name when that cannot be had, so the element stays complete. Asked quietly: the
    // writer goes on, so a failed look-up must not leave a report behind.
    std::string filerName = lun->filer_name != nullptr ? lun->filer_name : "";
    SoftPointer* filerSp = nullptr;
    if (lun->filer_name != nullptr) {
        std::string systemName;
        int ret =
            Filer::makeCname(getOperation(), lun->filer_name, "", "", filerSp, true, systemName);
        // Takes hold of the pointer before the result is tested, so both branches below run with
        // it held until the end of this block.
        HeldSoftPointer filerSpHeld(filerSp);
        if (ret != 0 || filerSp == nullptr) {
            TOC_TRACE(CRBL_FATALERROR_LEVEL, "SnapshotTOC::writeSTOC_lun: makeCname failed %d\n",
                      ret);
        } else {
            // Copies the name into a string declared outside the block, so the text remains valid
            // after the holder has gone out of scope.
            filerName = filerSp->getName();
        }
    }
    // The filer-name entry points into filerName, so that string must not change until the leaves
    // are written. The test looks at the recorded name: a LUN recorded without a filer gets no
    // filer-name element.
    const StocLeaf leaves[] = {
        {"lun-name", lun->lun_name},
        {"lun-serial-number", lun->lun_serial_number},
        {"filer-name", lun->filer_name != nullptr ? filerName.c_str() : nullptr},
        {"filervol-name", lun->filervol_name},
        {"path-list", lun->path_list},
        {"device-config", lun->device_config},
        {"mptype", lun->mptype},
        {"data-size", lun->data_size},
        {nullptr, nullptr}};
    int ret = 0;
    if (putLine(out, "<lun>") != 0 || writeSTOC_leaves(out, leaves) != 0 ||
        putLine(out, "</lun>") != 0)
        ret = kWriteFailed;
    return ret;
}

int SnapshotTOC::writeSTOC_basedeviceinfo(FILE* out, const STOC_basedeviceinfo* list) {
    if (list == nullptr) return 0;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_basedeviceinfo: start\n");
    if (putLine(out, "<basedevice-info>") != 0) return kWriteFailed;
    for (const STOC_basedeviceinfo* bd = list; bd != nullptr; bd = bd->next) {
        int ret = writeSTOC_basedevice(out, bd);
        if (ret != 0) return ret;
    }
    if (putLine(out, "</basedevice-info>") != 0) return kWriteFailed;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_basedeviceinfo: done\n");
    return 0;
}

// Writes the LUN list first, then what lies on the device. The opening tag is already out when a
// later step fails, so an error leaves the element unclosed and has to end the whole run.
int SnapshotTOC::writeSTOC_basedevice(FILE* out, const STOC_basedeviceinfo* bd) {
    if (putLine(out, "<basedevice>") != 0) return kWriteFailed;
    int ret = 0;
    if (bd->lun_info != nullptr) ret = writeSTOC_luninfo(out, bd->lun_info);
    // Tested before the file system or partition step assigns ret again; otherwise a failed LUN
    // list would be hidden by a later success.
    if (ret != 0) return ret;
    // A file system directly on the LUN wins over a partition list: one of the two is written.
    if (bd->fsinfo != nullptr) {
        ret = writeSTOC_fsinfo(out, *bd->fsinfo);
    } else if (bd->partition_info != nullptr) {
        ret = writeSTOC_partitioninfo(out, bd->partition_info);
    } else {
        // Having neither is not an error: the element is still closed and the run goes on, with a
        // warning in the trace.
        TOC_TRACE(CRBL_WARNING_LEVEL, "SnapshotTOC::writeSTOC_basedevice: no fs, no partition\n");
    }
    if (ret != 0) return ret;
    return putLine(out, "</basedevice>");
}

int SnapshotTOC::writeSTOC_partitioninfo(FILE* out, const STOC_partitioninfo* list) {
    // One partition per LUN is all collection records; only the first is written.
    if (putLine(out, "<partition-info>") != 0 || putLine(out, "<partition>") != 0)
        return kWriteFailed;
    // Reads the first entry without a test, so the list must not be null; writeSTOC_basedevice
    // checks that before calling. The fs element is written here even when the mount point is
    // null, unlike for a host volume.
    int ret = writeSTOC_fsinfo(out, list->fs_info);
    if (ret != 0) return ret;
    if (putLine(out, "</partition>") != 0 || putLine(out, "</partition-info>") != 0)
        return kWriteFailed;
    return 0;
}

// Serves host volumes, partitions, base devices and NFS entries alike. The two flags always give a
// leaf, so the element is never empty: a record with just the mount point "/data" and both flags
// false gives fs-mntpt, then "no" for has-mnt-entry and fs-mnt-entry-stanza.
int SnapshotTOC::writeSTOC_fsinfo(FILE* out, const STOC_fsinfo& fs) {
    const StocLeaf leaves[] = {{"fs-type", fs.fs_type},
                               {"fs-mntpt", fs.fs_mntpt},
                               {"fs-mnt-options", fs.fs_mnt_options},
                               {"fs-cookie", fs.fs_cookie},
                               {"has-mnt-entry", yesNo(fs.has_mnt_entry)},
                               {"fs-mnt-entry-stanza", yesNo(fs.fs_mnt_entry_stanza)},
                               {nullptr, nullptr}};
    if (putLine(out, "<fs>") != 0 || writeSTOC_leaves(out, leaves) != 0 ||
        putLine(out, "</fs>") != 0)
        return kWriteFailed;
    return 0;
}

int SnapshotTOC::writeSTOC_nfsinfo(FILE* out, const STOC_nfsinfo* list) {
    if (list == nullptr) return 0;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_nfsinfo: start\n");
    if (putLine(out, "<nfs-info>") != 0) return kWriteFailed;
    for (const STOC_nfsinfo* nfs = list; nfs != nullptr; nfs = nfs->next) {
        int ret = writeSTOC_nfs(out, nfs);
        if (ret != 0) return ret;
    }
    if (putLine(out, "</nfs-info>") != 0) return kWriteFailed;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_nfsinfo: done\n");
    return 0;
}

// All three parts are optional and are written in the order qtrees, filer directory, file system.
// An entry with none of them becomes an empty nfs pair.
int SnapshotTOC::writeSTOC_nfs(FILE* out, const STOC_nfsinfo* nfs) {
    if (putLine(out, "<nfs>") != 0) return kWriteFailed;
    int ret = 0;
    if (nfs->qtree_info != nullptr) ret = writeSTOC_qtreeinfo(out, nfs->qtree_info);
    // Each step runs only while ret is still 0, so the first failure is kept and nothing more is
    // written after it.
    if (ret == 0 && nfs->filerdir_name != nullptr)
        ret = writeSTOC_filerdir(out, nfs->filerdir_name);
    if (ret == 0 && nfs->fsinfo != nullptr) ret = writeSTOC_fsinfo(out, *nfs->fsinfo);
    if (ret != 0) return ret;
    return putLine(out, "</nfs>");
}

int SnapshotTOC::writeSTOC_qtreeinfo(FILE* out, const STOC_qtreeinfo* list) {
    if (putLine(out, "<qtree-info>") != 0) return kWriteFailed;
    for (const STOC_qtreeinfo* qtree = list; qtree != nullptr; qtree = qtree->next) {
        // A qtree leaf carries its name without the blanks of the other leaves.
        const char* name = qtree->qtree_name != nullptr ? qtree->qtree_name : "";
        // A qtree with a null name still gets its element, with nothing between the tags, so the
        // number of elements matches the length of the list.
        if (fprintf(out, "<qtree>%s</qtree>\n", escaped(name).c_str()) < 0) return kWriteFailed;
    }
    return putLine(out, "</qtree-info>");
}

// The directory must not be null. The line break comes after the opening tag and none before the
// closing one, so "/vol/v1" takes two lines: "<filer-dir>" and then "/vol/v1</filer-dir>".
int SnapshotTOC::writeSTOC_filerdir(FILE* out, const char* dir) {
    if (fprintf(out, "<filer-dir>\n%s</filer-dir>\n", escaped(dir).c_str()) < 0)
        return kWriteFailed;
    return 0;
}

// Closes the root element opened by writeSTOC_header, so it has to be the last piece to run.
int SnapshotTOC::writeSTOC_footer(FILE* out) {
    if (putLine(out, "</stoc>") != 0) return kWriteFailed;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::writeSTOC_footer: done\n");
    return 0;
}

// Returns 0 once all pieces are written and both the flush and the close have succeeded. Every
// failure is reported once, if there is an operation, and comes back as the status; without an
// operation the status alone tells the caller.
int SnapshotTOC::createSTOCFile(const char* path) {
    Operation* operation = getOperation();
    const std::string snapName = stocReportName();
    // Passes the snapshot name and the path, in that order, to every format, so each message text
    // used with it needs exactly two %s in that order.
    auto report = [&](int code, int messageNumber, const char* format) {
        if (operation != nullptr)
            operation->reportError(snapName, "SnapshotTOC", code, CRBL_COMMANDERROR_LEVEL,
                                   messageNumber, format, snapName.c_str(), path);
    };
    // Mode "wb" empties an existing file as soon as it is opened, before the first piece has run.
    FILE* out = fopen(path, "wb");
    if (out == nullptr) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::createSTOCFile: Cannot open file %s for write\n", path);
        report(kWriteFailed, 1073, "snapshot %s -- cannot open file %s for write\n");
        return kWriteFailed;
    }
    // Run in order; the first failing piece decides the report and the status.
    struct Piece {
        int messageNumber;
        const char* format;
    };
    // The position in this table is the case number in runPiece, so the two must be changed
    // together. Entry 2, for instance, holds the disk group message and case 2 writes the disk
    // groups.
    static const Piece kPieces[] = {
        {1074, "snapshot %s -- failed to write to file %s\n"},
        {1075, "snapshot %s -- failed to write generic info to file %s\n"},
        {1076, "snapshot %s -- failed to write disk group info to file %s\n"},
        {1077, "snapshot %s -- failed to write basedevice info to file %s\n"},
        {1769, "snapshot %s -- failed to write nfs info to file %s\n"},
        {1078, "snapshot %s -- failed to write footer to file %s\n"},
    };
    auto runPiece = [&](size_t i) {
        switch (i) {
            case 0:
                return writeSTOC_header(out);
            case 1:
                return writeSTOC_geninfo(out, m_STOC);
            case 2:
                return writeSTOC_dginfo(out, m_STOC.dg_info);
            case 3:
                return writeSTOC_basedeviceinfo(out, m_STOC.basedevice_info);
            case 4:
                return writeSTOC_nfsinfo(out, m_STOC.nfs_info);
            // The footer takes every index not named above. A seventh table entry without its own
            // case would therefore write the footer a second time.
            default:
                return writeSTOC_footer(out);
        }
    };
    for (size_t i = 0; i < sizeof kPieces / sizeof kPieces[0]; ++i) {
        int ret = runPiece(i);
        if (ret != 0) {
            report(ret, kPieces[i].messageNumber, kPieces[i].format);
            // The stream is closed on this path too, so a failed piece does not leak it. The
            // result of the close is not looked at, as the run has already failed and ret holds
            // the reason.
            fclose(out);
            return ret;
        }
    }
    // Lines still buffered reach the file only now: a full disk shows here first.
    const bool flushed = fflush(out) == 0;
    // Kept at once because fclose may change errno, and the trace below needs the reason for a
    // failed flush.
    const int saved = errno;
    // Called even when the flush failed, since it releases the stream in either case; out must not
    // be used after this.
    const bool closed = fclose(out) == 0;
    if (!flushed || !closed) {
        // Names the first failure: if the flush succeeded, the close failed and errno is current;
        // otherwise the saved value from the flush is used.
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::createSTOCFile: cannot complete file %s: %s\n", path,
                  strerror(flushed ? errno : saved));
        // Uses the same message as a failed header, because at this point the lost lines can no
        // longer be tied to one section.
        report(kWriteFailed, 1074, "snapshot %s -- failed to write to file %s\n");
        return kWriteFailed;
    }
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::createSTOCFile: done\n");
    return 0;
}
