// The table-of-contents file: the writer's layout line for line, its failures (a full disk
// included), the element readers, and the parse against hostile and malformed files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

// Status createSTOCFile returns in the failing-write cases below; each report raised there must
// carry the same number as its code.
constexpr int kWriteFailed = 225017;
// Status parseSTOCFile returns for a file it refuses as a whole. A bad 1.0 lun-list ends with
// CRBL_ERROR_INVALID_NAME instead, so a non-zero parse status is not one fixed value.
constexpr int kParseFailed = 225029;

// The table's protected state, for filling and inspecting it.
class FormatTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::SnapshotTOC;
};

// Reads in binary so that comparisons work on the exact bytes. A file that cannot be opened gives
// an empty string and no error, so it shows up as a mismatch or a failed parse in the calling
// test.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates first, so one test can write many contents to the same path without remains of a
// longer earlier one. The stream closes on return, which puts the text on disk before the parser
// opens the file.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Record fields get their text through stocStrdup, not as string literals. The NFS layout case
// relies on this when it releases one of these texts with free().
char* text(const char* value) {
    return stocStrdup(value);
}

// Builds one LUN record. The volume is passed without its storage system, as in "/vol/vol1",
// because the system has a field of its own; the remaining fields are fixed to the values of the
// worked example.
STOC_luninfo* lun(const char* name, const char* filer, const char* vol) {
    auto* l = new STOC_luninfo;
    l->lun_name = text(name);
    l->lun_serial_number = text("SERIAL1");
    // A null filer leaves the field null, which is different from an empty name.
    l->filer_name = filer != nullptr ? text(filer) : nullptr;
    l->filervol_name = text(vol);
    l->path_list = text("/dev/rdsk/c1t0d0s2");
    l->device_config = text("dev1");
    l->mptype = text("solarismpxio");
    l->data_size = text("1048576");
    return l;
}

// Fills a record that the caller has already allocated, since some owners embed STOC_fsinfo and
// others point to one. It overwrites the pointers without releasing old texts, so use it on a
// fresh record.
void fillFs(STOC_fsinfo& fs, const char* type, const char* mntpt, const char* options) {
    fs.fs_type = text(type);
    fs.fs_mntpt = text(mntpt);
    fs.fs_mnt_options = text(options);
    // An empty cookie is not the same as a null one: the writer puts out an empty fs-cookie
    // element for "", and no element for null. The NFS layout case depends on that difference.
    fs.fs_cookie = text("");
    fs.has_mnt_entry = true;
    fs.fs_mnt_entry_stanza = false;
}

// These values must stay in step with the general-info part of data/worked_example.stoc.xml: the
// layout test takes its expected header from that file and the written one from here.
void fillGeneralInfo(STOC_info& info) {
    info.product_version = text("4.0");
    info.stoc_version = text("1.7");
    info.host_name = text("host1");
    info.host_os_name = text("SunOS");
    info.host_os_version = text("Generic");
    info.host_os_release = text("5.10");
    info.snap_name = text("snap1");
    info.snap_filervol_name = text("sys1:/vol/vol1");
    info.twinvol_type = text("");
    info.snap_id = text("42");
    info.snap_date = text("Thu Mar 14 10:15:30 2013");
    info.inconsistent_luns = text("NO");
}

// The table of the format's worked example; the LUN's storage system as recorded.
void fillWorkedExample(STOC_info& info, const char* recordedFiler) {
    // Apart from the recorded storage system, each value here has to match
    // data/worked_example.stoc.xml, because FormatWorldTest compares the written file with it byte
    // for byte.
    fillGeneralInfo(info);
    auto* dg = new STOC_dginfo;
    dg->vm_name = text("svm");
    dg->vm_version = text("1.0");
    dg->dg_name = text("dg1");
    dg->dg_id = text("12345");
    dg->dg_type = text("dedicated");
    dg->lun_list = text("/vol/vol1/lun1");
    dg->dg_config_info = text("cfg1");
    dg->hv_info = new STOC_hvinfo;
    dg->hv_info->hv_name = text("hv1");
    fillFs(dg->hv_info->fs_info, "ufs", "/mnt/fs1", "rw");
    // The LUN's system is the one value that varies between callers. The expected file stays the
    // same, so a difference in the output points at how the writer resolved this name.
    dg->lun_info = lun("lun1", recordedFiler, "/vol/vol1");
    info.dg_info = dg;
}

// Every text of the table, for looking for what must not have been read into it.
std::string allTexts(const STOC_info& info) {
    // Texts are joined with a newline after each one, so the end of one field and the start of the
    // next cannot together look like the text being searched for.
    std::string all;
    // Refused files leave fields null, and constructing a std::string from null is undefined, so
    // nulls are skipped here and callers can pass fields unchecked.
    auto add = [&](const char* t) {
        if (t != nullptr) all += std::string(t) + "\n";
    };
    // Takes a pointer because base devices and NFS records may have no file system at all, while
    // host volumes and partitions embed theirs and pass its address.
    auto addFs = [&](const STOC_fsinfo* fs) {
        if (fs == nullptr) return;
        add(fs->fs_type);
        add(fs->fs_mntpt);
        add(fs->fs_mnt_options);
        add(fs->fs_cookie);
    };
    auto addLuns = [&](const STOC_luninfo* l) {
        for (; l != nullptr; l = l->next)
            for (const char* t :
                 {l->lun_name, l->lun_serial_number, l->filer_name, l->filervol_name, l->path_list,
                  l->device_config, l->mptype, l->data_size})
                add(t);
    };
    for (const char* t :
         {info.product_version, info.stoc_version, info.host_name, info.host_os_name,
          info.host_os_version, info.host_os_release, info.snap_name, info.snap_filervol_name,
          info.twinvol_type, info.snap_id, info.snap_date, info.inconsistent_luns})
        add(t);
    for (const STOC_dginfo* dg = info.dg_info; dg != nullptr; dg = dg->next) {
        for (const char* t : {dg->vm_name, dg->vm_version, dg->dg_name, dg->dg_id, dg->dg_type,
                              dg->lun_list, dg->dg_config_info, dg->dg_dgcfgbackup_info})
            add(t);
        for (const STOC_hvinfo* hv = dg->hv_info; hv != nullptr; hv = hv->next) {
            add(hv->hv_name);
            addFs(&hv->fs_info);
        }
        addLuns(dg->lun_info);
    }
    // Visits both the file system and the partitions of a base device, although the writer puts
    // out just one of them; text that was read into the losing branch would still be found.
    for (const STOC_basedeviceinfo* bd = info.basedevice_info; bd != nullptr; bd = bd->next) {
        addFs(bd->fsinfo);
        for (const STOC_partitioninfo* p = bd->partition_info; p != nullptr; p = p->next)
            addFs(&p->fs_info);
        addLuns(bd->lun_info);
    }
    for (const STOC_nfsinfo* nfs = info.nfs_info; nfs != nullptr; nfs = nfs->next) {
        add(nfs->filerdir_name);
        addFs(nfs->fsinfo);
        for (const STOC_qtreeinfo* q = nfs->qtree_info; q != nullptr; q = q->next)
            add(q->qtree_name);
    }
    return all;
}

// Joins the message numbers in report order, for example "1079" for one report and "1079,1081" for
// two. No reports give "", so a single string comparison checks the count, the order and the
// numbers.
std::string reportNumbers(optest::TestOperation& op) {
    std::string numbers;
    for (const ErrorReport* r : op.getErrorReports()) {
        if (!numbers.empty()) numbers += ",";
        numbers += std::to_string(r->getMessageNumber());
    }
    return numbers;
}

// A table of a snapshot of sys1:/vol/vol1 that nobody looked up on a storage system: its owner
// operation gets the reports.
class FormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = credtest::makeTempDir("/tmp");
        ASSERT_FALSE(dir.empty());
        // The configuration names a migrate file that is not created here. Storage system names
        // therefore stay as they are, until the migration test writes that file.
        ASSERT_TRUE(credtest::loadConfig(
            dir, {{"trace-enabled", "off"}, {"migrate-file", dir + "/migrate"}}));
        // Without an owner operation the tests would have no place to look for reports:
        // reportNumbers reads them from op.
        snapshot.setOwnerOperation(&op);
    }
    void TearDown() override {
        // The table was built on a pointer to the snapshot, so it goes first, while the snapshot
        // and its owner operation are still in place.
        toc.reset();
        snapshot.unsetOwnerOperation(&op);
        // TearDown also runs when SetUp stopped at a failed assertion, so dir may still be empty
        // here.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    // The table read from a file holding content, with the parse status.
    int parse(const std::string& content) {
        const std::string path = dir + "/in.stoc.xml";
        writeFile(path, content);
        // A new table for each parse: whatever is found in it afterwards, and the reports in op,
        // come from this content and not from an earlier case.
        fresh();
        return toc->parseSTOCFile(path.c_str());
    }
    // Replaces the table and then clears the reports, in that order, so that nothing reported
    // while the old table goes away is counted for the new one. References from an earlier call,
    // and to its m_STOC, dangle after this.
    FormatTOC& fresh() {
        toc = std::make_unique<FormatTOC>(&snapshot, "");
        op.clearErrorReports();
        return *toc;
    }

    std::string dir;
    optest::TestOperation op;
    // Declared after op and before toc, so destruction runs table, snapshot, operation. The second
    // argument is the system name that LUNs from a version 1.0 list receive.
    Snapshot snapshot{"sys1:/vol/vol1:snap1", "sys1"};
    // Null until the first fresh() or parse(), so a test must call one of them before it looks at
    // toc->m_STOC.
    std::unique_ptr<FormatTOC> toc;
};

// KV_SOURCE_DIR is joined to the path as adjacent string literals, so the build has to define it
// as a quoted string. The data file is found whatever directory the test runs in.
std::string workedExample() {
    return readFile(KV_SOURCE_DIR "/tests/sbl/snapshot/data/worked_example.stoc.xml");
}

// The parse status is asserted, not just expected, because the checks below dereference records
// that a failed parse would leave null.
TEST_F(FormatTest, TheWorkedExampleReadsIntoItsRecords) {
    ASSERT_EQ(parse(workedExample()), 0) << reportNumbers(op);
    const STOC_info& s = toc->m_STOC;
    EXPECT_STREQ(s.product_version, "4.0");
    EXPECT_STREQ(s.stoc_version, "1.7");
    EXPECT_STREQ(s.host_os_release, "5.10");
    EXPECT_STREQ(s.snap_filervol_name, "sys1:/vol/vol1");
    EXPECT_STREQ(s.twinvol_type, "");
    EXPECT_STREQ(s.inconsistent_luns, "NO");
    EXPECT_STREQ(s.snap_id, "42");
    EXPECT_STREQ(s.snap_date, "Thu Mar 14 10:15:30 2013");
    ASSERT_NE(s.dg_info, nullptr);
    const STOC_dginfo* dg = s.dg_info;
    EXPECT_EQ(dg->next, nullptr);
    EXPECT_STREQ(dg->dg_name, "dg1");
    EXPECT_STREQ(dg->lun_list, "/vol/vol1/lun1");
    // This text stays null when nothing was read for it. A missing dg-id, by contrast, reads as
    // "", so null and empty have to be checked field by field.
    EXPECT_EQ(dg->dg_dgcfgbackup_info, nullptr);
    ASSERT_NE(dg->hv_info, nullptr);
    EXPECT_STREQ(dg->hv_info->hv_name, "hv1");
    EXPECT_STREQ(dg->hv_info->fs_info.fs_mntpt, "/mnt/fs1");
    EXPECT_STREQ(dg->hv_info->fs_info.fs_mnt_options, "rw");
    EXPECT_STREQ(dg->hv_info->fs_info.fs_cookie, "");
    // The two flags have opposite values here, so a reader that mixed them up would fail.
    EXPECT_TRUE(dg->hv_info->fs_info.has_mnt_entry);
    EXPECT_FALSE(dg->hv_info->fs_info.fs_mnt_entry_stanza);
    ASSERT_NE(dg->lun_info, nullptr);
    EXPECT_EQ(dg->lun_info->next, nullptr);
    EXPECT_STREQ(dg->lun_info->lun_name, "lun1");
    EXPECT_STREQ(dg->lun_info->filer_name, "sys1");
    EXPECT_STREQ(dg->lun_info->path_list, "/dev/rdsk/c1t0d0s2");
    EXPECT_STREQ(dg->lun_info->data_size, "1048576");
    EXPECT_EQ(s.basedevice_info, nullptr);
    EXPECT_EQ(s.nfs_info, nullptr);
    EXPECT_EQ(reportNumbers(op), "");
}

// Without LUN records the writer asks no storage system, so the whole layout shows here.
TEST_F(FormatTest, TheWriterLaysOutEveryElementKind) {
    // Each case fills a table on top of the general info and gives the exact lines expected for
    // its sections, blanks and line breaks included.
    struct Case {
        const char* name;
        std::function<void(STOC_info&)> fill;
        const char* sections;  // the lines after general-info, before "</stoc>"
    };
    const Case cases[] = {
        {"no sections", [](STOC_info&) {}, ""},
        {"host volume without a file system, escaped config",
         [](STOC_info& s) {
             // Only some fields are set: the expected lines hold no vm-name, dg-id or lun-list,
             // which shows that null texts produce no element. The "<", ">" and "&" in the values
             // must come out as entities.
             auto* dg = new STOC_dginfo;
             dg->dg_name = text("dg<2>");
             dg->dg_type = text("shared");
             dg->dg_config_info = text("a&b");
             // The embedded fs_info is left untouched, and the hv element then has no fs child. An
             // embedded record by itself is not enough to make the writer put one out.
             dg->hv_info = new STOC_hvinfo;
             dg->hv_info->hv_name = text("hv2");
             s.dg_info = dg;
         },
         "<dg-info>\n<dg>\n<dg-name> dg&lt;2&gt; </dg-name>\n<dg-type> shared </dg-type>\n"
         "<dg-config-info> a&amp;b </dg-config-info>\n<hv-info>\n<hv>\n<hv-name> hv2 </hv-name>\n"
         "</hv>\n</hv-info>\n</dg>\n</dg-info>\n"},
        {"base devices: fs wins over partitions, a partition, a raw LUN",
         [](STOC_info& s) {
             // Carries both kinds of content. Only "/mnt/a" may appear in the output; "/mnt/never"
             // appearing would mean that the partition was written as well.
             auto* both = new STOC_basedeviceinfo;
             both->fsinfo = new STOC_fsinfo;
             fillFs(*both->fsinfo, "ufs", "/mnt/a", "");
             both->partition_info = new STOC_partitioninfo;
             fillFs(both->partition_info->fs_info, "ufs", "/mnt/never", "rw");
             auto* part = new STOC_basedeviceinfo;
             part->partition_info = new STOC_partitioninfo;
             fillFs(part->partition_info->fs_info, "ufs", "/mnt/b", "rw");
             // The second partition is dropped on writing: the expected lines contain "/mnt/b" and
             // no "/mnt/second".
             part->partition_info->next = new STOC_partitioninfo;
             fillFs(part->partition_info->next->fs_info, "ufs", "/mnt/second", "rw");
             both->next = part;
             // A base device with neither file system nor partition still gets an empty basedevice
             // element, so the number of devices in the file matches the list.
             part->next = new STOC_basedeviceinfo;
             s.basedevice_info = both;
         },
         "<basedevice-info>\n<basedevice>\n<fs>\n<fs-type> ufs </fs-type>\n"
         "<fs-mntpt> /mnt/a </fs-mntpt>\n<fs-mnt-options>  </fs-mnt-options>\n"
         "<fs-cookie>  </fs-cookie>\n<has-mnt-entry> yes </has-mnt-entry>\n"
         "<fs-mnt-entry-stanza> no </fs-mnt-entry-stanza>\n</fs>\n</basedevice>\n"
         "<basedevice>\n<partition-info>\n<partition>\n<fs>\n<fs-type> ufs </fs-type>\n"
         "<fs-mntpt> /mnt/b </fs-mntpt>\n<fs-mnt-options> rw </fs-mnt-options>\n"
         "<fs-cookie>  </fs-cookie>\n<has-mnt-entry> yes </has-mnt-entry>\n"
         "<fs-mnt-entry-stanza> no </fs-mnt-entry-stanza>\n</fs>\n</partition>\n"
         "</partition-info>\n</basedevice>\n<basedevice>\n</basedevice>\n</basedevice-info>\n"},
        {"NFS: qtree and filer-dir have their own layout, escaped too",
         [](STOC_info& s) {
             // Here qtree has no blanks around its value, and filer-dir starts with a line break
             // and ends without one, unlike the " value " form of the other leaves. The reader's
             // trimming has to cope with both forms.
             auto* nfs = new STOC_nfsinfo;
             nfs->qtree_info = new STOC_qtreeinfo;
             nfs->qtree_info->qtree_name = text("qt1");
             nfs->qtree_info->next = new STOC_qtreeinfo;
             nfs->qtree_info->next->qtree_name = text("q&2");
             nfs->filerdir_name = text("sys1:/vol/vol1");
             nfs->fsinfo = new STOC_fsinfo;
             fillFs(*nfs->fsinfo, "nfs", "/mnt/n", "vers=3");
             // fillFs has set an empty cookie, so it is released before the field becomes null.
             // The expected lines then have no fs-cookie element.
             free(nfs->fsinfo->fs_cookie);
             nfs->fsinfo->fs_cookie = nullptr;
             // Both flags are the reverse of what fillFs sets, so the two cases together show
             // "yes" and "no" for each element.
             nfs->fsinfo->has_mnt_entry = false;
             nfs->fsinfo->fs_mnt_entry_stanza = true;
             s.nfs_info = nfs;
         },
         "<nfs-info>\n<nfs>\n<qtree-info>\n<qtree>qt1</qtree>\n<qtree>q&amp;2</qtree>\n"
         "</qtree-info>\n<filer-dir>\nsys1:/vol/vol1</filer-dir>\n<fs>\n<fs-type> nfs </fs-type>\n"
         "<fs-mntpt> /mnt/n </fs-mntpt>\n<fs-mnt-options> vers=3 </fs-mnt-options>\n"
         "<has-mnt-entry> no </has-mnt-entry>\n<fs-mnt-entry-stanza> yes </fs-mnt-entry-stanza>\n"
         "</fs>\n</nfs>\n</nfs-info>\n"},
    };
    const std::string lines = workedExample();
    // Takes everything up to the first section, that is the XML declaration, the opening stoc tag
    // and general-info. This works as long as dg-info is the first section in the example file.
    const std::string header = lines.substr(0, lines.find("<dg-info>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatTOC& t = fresh();
        fillGeneralInfo(t.m_STOC);
        c.fill(t.m_STOC);
        const std::string path = dir + "/out.stoc.xml";
        ASSERT_EQ(t.createSTOCFile(path.c_str()), 0) << reportNumbers(op);
        EXPECT_EQ(readFile(path), header + c.sections + "</stoc>\n");
    }
}

TEST_F(FormatTest, AWriteThatCannotCompleteIsAFailureNamingItsSection) {
    // Each case names a path and how many records to add, and expects exactly one report, whose
    // number tells at which stage the write failed.
    struct Case {
        const char* name;
        const char* path;
        int dgCount, nfsCount;
        const char* report;
    };
    // A named string, because the case table keeps a pointer into it; c_str() of a temporary would
    // dangle by the time the loop runs.
    const std::string missing = dir + "/no/such/dir/.stoc.xml";
    // A small table stays buffered until the close; a large one fails in the section that
    // filled the buffer.
    const Case cases[] = {
        {"directory missing", missing.c_str(), 0, 0, "1073"},
        {"full disk, small table", "/dev/full", 0, 0, "1074"},
        {"full disk in the disk groups", "/dev/full", 200, 0, "1076"},
        {"full disk in the NFS file systems", "/dev/full", 0, 200, "1769"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatTOC& t = fresh();
        fillGeneralInfo(t.m_STOC);
        // With 200 groups the config texts alone come to 200 * 64 = 12800 characters, enough for
        // the buffer to be flushed, and the write to fail, while the disk groups are still being
        // written.
        for (int i = 0; i < c.dgCount; ++i) {
            auto* dg = new STOC_dginfo;
            dg->dg_name = text(("dg" + std::to_string(i)).c_str());
            dg->dg_config_info = text(std::string(64, 'c').c_str());
            stocAppend(t.m_STOC.dg_info, dg);
        }
        // The same idea for the NFS section. The long mount point matters, since short records
        // could fit into the buffer and move the failure to the close, which has a different
        // report number.
        for (int i = 0; i < c.nfsCount; ++i) {
            auto* nfs = new STOC_nfsinfo;
            nfs->filerdir_name = text(("sys1:/vol/vol1/dir" + std::to_string(i)).c_str());
            nfs->fsinfo = new STOC_fsinfo;
            fillFs(*nfs->fsinfo, "nfs", "/mnt/some/long/mount/point", "rw,vers=3");
            stocAppend(t.m_STOC.nfs_info, nfs);
        }
        EXPECT_EQ(t.createSTOCFile(c.path), kWriteFailed);
        EXPECT_EQ(reportNumbers(op), c.report);
        for (const ErrorReport* r : op.getErrorReports()) {
            EXPECT_EQ(r->getCode(), kWriteFailed);
            EXPECT_EQ(r->getClassName(), "SnapshotTOC");
            // The message has to name the file, so that a user can tell which path could not be
            // written.
            EXPECT_NE(r->getMessage().find(c.path), std::string::npos) << r->getMessage();
        }
    }
    // A missing directory is a failure and nothing more: the writer must not have created any part
    // of the path.
    EXPECT_NE(access((dir + "/no").c_str(), F_OK), 0);
}

TEST_F(FormatTest, WrittenTablesReadBackTheSame) {
    // Inner blanks and the escaped characters survive; blanks around a value do not (the
    // reader trims every value).
    struct Value {
        const char* written;
        const char* read;
    };
    // "&amp;" is meant as five literal characters. It has to be escaped once more on writing and
    // come back unchanged; a reader that decoded twice would return "&". The padded value is the
    // one whose read form differs.
    const Value values[] = {
        {"a&b", "a&b"},           {"<x>", "<x>"}, {"two  inner blanks", "two  inner blanks"},
        {"  padded\t", "padded"}, {"", ""},       {"&amp;", "&amp;"}};
    for (const Value& v : values) {
        SCOPED_TRACE(v.written);
        FormatTOC& t = fresh();
        fillGeneralInfo(t.m_STOC);
        // fillGeneralInfo has already set host_name, so the text is replaced through stocSetText
        // instead of assigned like the fields of the new records.
        stocSetText(t.m_STOC.host_name, v.written);
        auto* dg = new STOC_dginfo;
        dg->dg_name = text(v.written);
        // Starts as "" because the writer leaves out a null text while the reader returns "" for a
        // missing dg-id. Starting from null, the second file written below need not match the
        // first.
        dg->dg_id = text("");
        dg->dg_type = text("dedicated");
        dg->dg_config_info = text(v.written);
        dg->hv_info = new STOC_hvinfo;
        dg->hv_info->hv_name = text("hv1");
        fillFs(dg->hv_info->fs_info, "ufs", "/mnt/a", v.written);
        t.m_STOC.dg_info = dg;
        auto* bd = new STOC_basedeviceinfo;
        bd->partition_info = new STOC_partitioninfo;
        fillFs(bd->partition_info->fs_info, "ufs", "/mnt/p", v.written);
        t.m_STOC.basedevice_info = bd;
        auto* nfs = new STOC_nfsinfo;
        nfs->qtree_info = new STOC_qtreeinfo;
        nfs->qtree_info->qtree_name = text(v.written);
        // The value is appended behind a fixed system and volume. There is no separate check of
        // the text read back; the byte comparison at the end covers it for values that survive
        // trimming.
        nfs->filerdir_name = text((std::string("sys1:/vol/vol1/") + v.written).c_str());
        t.m_STOC.nfs_info = nfs;
        const std::string path = dir + "/rt.stoc.xml";
        ASSERT_EQ(t.createSTOCFile(path.c_str()), 0);
        const std::string written = readFile(path);

        // This call destroys the table behind t, so the written text was fetched from the file
        // beforehand and t must not be used from here on.
        FormatTOC& back = fresh();
        ASSERT_EQ(back.parseSTOCFile(path.c_str()), 0) << reportNumbers(op) << "\n" << written;
        const STOC_info& s = back.m_STOC;
        EXPECT_STREQ(s.host_name, v.read);
        ASSERT_NE(s.dg_info, nullptr);
        EXPECT_STREQ(s.dg_info->dg_name, v.read);
        EXPECT_STREQ(s.dg_info->dg_config_info, v.read);
        EXPECT_STREQ(s.dg_info->dg_type, "dedicated");
        EXPECT_STREQ(s.dg_info->hv_info->fs_info.fs_mnt_options, v.read);
        ASSERT_NE(s.basedevice_info, nullptr);
        ASSERT_NE(s.basedevice_info->partition_info, nullptr);
        EXPECT_EQ(s.basedevice_info->fsinfo, nullptr);
        EXPECT_STREQ(s.basedevice_info->partition_info->fs_info.fs_mnt_options, v.read);
        ASSERT_NE(s.nfs_info, nullptr);
        EXPECT_STREQ(s.nfs_info->qtree_info->qtree_name, v.read);
        // Skipped for "  padded\t": its blanks are gone after reading, so the second file is
        // rightly shorter than the first.
        if (strcmp(v.written, v.read) == 0) {
            // What was read writes the same file again, byte for byte.
            const std::string again = dir + "/rt2.stoc.xml";
            ASSERT_EQ(back.createSTOCFile(again.c_str()), 0);
            EXPECT_EQ(readFile(again), written);
        }
    }
}

// Trimming at the end stops at a newline: " x\n" loses its leading blank and becomes "x\n", while
// "x \n" keeps the blank before the newline. At the start a newline does go, which filer-dir needs
// because its value begins on a new line.
TEST(TrimTest, BlanksAroundAValueGoATrailingNewlineStays) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c :
         {Case{" dg1 ", "dg1"}, Case{"   ", ""}, Case{"", ""}, Case{"x", "x"}, Case{" x", "x"},
          Case{"a b", "a b"}, Case{"ab \t", "ab"}, Case{"\nsys1:/vol/v", "sys1:/vol/v"},
          Case{" x\n", "x\n"}, Case{"x \n", "x \n"}}) {
        // The trimming works in place, so the literal is copied into a writable buffer. The
        // terminator is added by hand because the iterator range of a string does not include it.
        std::string buf = c.in;
        std::vector<char> b(buf.begin(), buf.end());
        b.push_back('\0');
        EXPECT_EQ(SnapshotTOC::trimSTOC_text(b.data()), 0);
        EXPECT_STREQ(b.data(), c.out) << "'" << c.in << "'";
    }
}

TEST_F(FormatTest, AVersionOneLunListBecomesLunRecordsOfTheSnapshotsSystem) {
    struct Case {
        const char* list;
        int status;
        std::vector<std::string> luns;  // "<system> <volume> <lun>"
    };
    // The first two path components form the volume and the rest is the LUN name, so
    // "/vol/vol1/qt1/lun1" splits into "/vol/vol1" and "qt1/lun1". One comma at the end is
    // accepted, an empty entry in the middle is not, and a bare volume has no LUN to name.
    const Case cases[] = {
        {"/vol/vol1/lun1,/vol/vol1/lun2,", 0, {"sys1 /vol/vol1 lun1", "sys1 /vol/vol1 lun2"}},
        {"/vol/vol1/qt1/lun1", 0, {"sys1 /vol/vol1 qt1/lun1"}},
        {"/vol/vol1/lun1,,/vol/vol1/lun2", CRBL_ERROR_INVALID_NAME, {}},
        {"/vol/vol1", CRBL_ERROR_INVALID_NAME, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        FormatTOC& t = fresh();
        // Starts null and must still be null after a failure: the expected list is empty there,
        // although "/vol/vol1/lun1" before the ",," was a good entry.
        STOC_luninfo* list = nullptr;
        EXPECT_EQ(t.convert_LunListToLunInfo(c.list, list), c.status);
        std::vector<std::string> got;
        for (const STOC_luninfo* l = list; l != nullptr; l = l->next) {
            got.push_back(std::string(l->filer_name) + " " + l->filervol_name + " " + l->lun_name);
            // A 1.0 list holds nothing but paths, so the other fields have no source. Some become
            // "" and others stay null, and code that uses such records has to expect both.
            EXPECT_STREQ(l->path_list, "");
            EXPECT_STREQ(l->device_config, "");
            EXPECT_STREQ(l->mptype, "");
            EXPECT_EQ(l->lun_serial_number, nullptr);
            EXPECT_EQ(l->data_size, nullptr);
        }
        EXPECT_EQ(got, c.luns);
        // The converted list does not belong to the table; the caller frees it.
        stocFreeList(list);
    }
}

// A listening socket on loopback that must never be connected to.
class Listener {
  public:
    // The zeroed address leaves the port at 0, which lets the kernel choose a free one, so
    // parallel test runs do not collide. On failure fd ends as -1, which the test asserts on and
    // the destructor checks.
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        // Asks for the port the kernel has chosen; it goes into the URLs of the hostile files.
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
    // Nobody calls accept, so a finished connection waits in the backlog and makes the socket
    // readable. With a timeout of 0 the check returns at once.
    bool connectedTo() const {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    int fd = -1;
    int port = 0;
};

// Wraps both parts in a minimal document without escaping them, so cases can pass malformed
// markup. General info comes first, which lets a stoc-version given there take effect before the
// sections in rest are read.
std::string stocWith(const std::string& generalInfo, const std::string& rest = "") {
    return "<?xml version=\"1.0\"?>\n<stoc>\n<general-info>\n" + generalInfo + "</general-info>\n" +
           rest + "</stoc>\n";
}

TEST_F(FormatTest, HostileAndMalformedFilesAreRefusedOrReadSafely) {
    Listener listener;
    ASSERT_GE(listener.fd, 0);
    // This text stands in the marker file and not in the documents, which name just the file's
    // path. Finding it in a table would mean that the parser had opened the file.
    const std::string marker = "MARKER-7f3a9c";
    const std::string markerFile = dir + "/marker.txt";
    writeFile(markerFile, marker);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/stoc.dtd";
    const std::string example = workedExample();

    // Builds entities a to j, each from b on made of ten references to the one before. A full
    // expansion of &j; would be 10^9 copies of "lol", about 3 GB of text from a file of a few
    // hundred bytes.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE stoc [\n<!ENTITY a \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&" + std::string(1, static_cast<char>('a' + i - 1)) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<stoc><general-info><host-name>&j;</host-name></general-info></stoc>\n";
    // Well-formed on purpose, with 3000 opening and 3000 closing tags, so that nothing but the
    // depth can be the reason for refusing it.
    std::string deep = "<?xml version=\"1.0\"?>\n<stoc>\n<general-info>\n";
    for (int i = 0; i < 3000; ++i) deep += "<x>";
    deep += "<host-name> deep </host-name>";
    for (int i = 0; i < 3000; ++i) deep += "</x>";
    deep += "</general-info></stoc>\n";

    struct Case {
        const char* name;
        std::string content;
        int status;
        const char* report;
        // What the table holds afterwards; null: nothing to check beyond status and report.
        std::function<void(const STOC_info&)> check;
    };
    // A refused file must leave no partial result. This matters for files that begin correctly,
    // such as the truncated one, whose general info may already have been seen when the error
    // turns up.
    auto empty = [](const STOC_info& s) {
        EXPECT_EQ(s.host_name, nullptr);
        EXPECT_EQ(s.dg_info, nullptr);
        EXPECT_EQ(s.basedevice_info, nullptr);
        EXPECT_EQ(s.nfs_info, nullptr);
    };
    const std::string bd = "<basedevice-info><basedevice>";
    // The two mount points differ so that the order cases below can tell which of the two elements
    // survived.
    const std::string fsA = "<fs><fs-mntpt> /mnt/a </fs-mntpt></fs>";
    const std::string partB =
        "<partition-info><partition><fs><fs-mntpt> /mnt/b </fs-mntpt></fs></partition>"
        "</partition-info>";
    const std::string bdEnd = "</basedevice></basedevice-info>\n";
    const std::vector<Case> cases = {
        {"empty file", "", kParseFailed, "1079", empty},
        {"truncated", example.substr(0, example.size() / 2), kParseFailed, "1079", empty},
        {"not XML", "snapshot table of contents\n", kParseFailed, "1079", empty},
        {"declaration only", "<?xml version=\"1.0\"?>\n", kParseFailed, "1079", empty},
        {"wrong root", "<?xml version=\"1.0\"?>\n<toc><general-info/></toc>\n", kParseFailed,
         "1081", empty},
        {"nested entity expansion", laughs, kParseFailed, "1079", empty},
        {"external entity for a local file",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE stoc [<!ENTITY m SYSTEM \"file://" + markerFile +
             "\">]>\n<stoc><general-info><host-name>&m;</host-name></general-info></stoc>\n",
         kParseFailed, "1079", empty},
        {"external DTD on a local listener",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE stoc SYSTEM \"" + url + "\">\n" +
             "<stoc><general-info><host-name> h </host-name></general-info></stoc>\n",
         kParseFailed, "1079", empty},
        {"parameter entity from a local listener",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE stoc [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]>\n" +
             "<stoc><general-info/></stoc>\n",
         kParseFailed, "1079", empty},
        {"an undeclared entity", stocWith("<host-name>&m;</host-name>\n"), kParseFailed, "1079",
         empty},
        {"deep nesting", deep, kParseFailed, "1079", empty},
        {"a 10 MB value", stocWith("<host-name> " + std::string(10 << 20, 'v') + " </host-name>\n"),
         kParseFailed, "1079", empty},
        {"a NUL byte", stocWith(std::string("<host-name> a\0b </host-name>\n", 30)), kParseFailed,
         "1079", empty},
        {"bytes that are not UTF-8", stocWith("<host-name> h\xff\xfe </host-name>\n"), kParseFailed,
         "1079", empty},
        {"repeated leaves: the later wins",
         stocWith("<host-name> first </host-name>\n<host-name> second </host-name>\n",
                  bd +
                      "<fs><fs-mntpt> /a </fs-mntpt><fs-mntpt> /b </fs-mntpt>"
                      "<has-mnt-entry> no </has-mnt-entry><has-mnt-entry> YES </has-mnt-entry>"
                      "</fs>" +
                      bdEnd),
         0, "",
         [](const STOC_info& s) {
             EXPECT_STREQ(s.host_name, "second");
             ASSERT_NE(s.basedevice_info, nullptr);
             ASSERT_NE(s.basedevice_info->fsinfo, nullptr);
             EXPECT_STREQ(s.basedevice_info->fsinfo->fs_mntpt, "/b");
             // The later element says "YES" and the flag is still false, so the upper-case
             // spelling does not count as yes.
             EXPECT_FALSE(s.basedevice_info->fsinfo->has_mnt_entry);
         }},
        {"unknown elements at every level are passed over",
         "<?xml version=\"1.0\"?>\n<stoc><extra><host-name> no </host-name></extra>"
         "<general-info><odd/><host-name> h </host-name></general-info>" +
             bd +
             "<odd>x</odd><lun-info><lun><lun-name> l1 </lun-name><odd/></lun>"
             "<odd/></lun-info>" +
             fsA + bdEnd + "</stoc>\n",
         0, "",
         [](const STOC_info& s) {
             EXPECT_STREQ(s.host_name, "h");
             ASSERT_NE(s.basedevice_info, nullptr);
             ASSERT_NE(s.basedevice_info->lun_info, nullptr);
             EXPECT_STREQ(s.basedevice_info->lun_info->lun_name, "l1");
             // A LUN element without a filer-name leaves the field null, so users of the record
             // have to check it.
             EXPECT_EQ(s.basedevice_info->lun_info->filer_name, nullptr);
         }},
        {"fs, then partition-info: the partition stands", stocWith("", bd + fsA + partB + bdEnd), 0,
         "",
         [](const STOC_info& s) {
             ASSERT_NE(s.basedevice_info, nullptr);
             // The later element replaces the earlier one, and the file system read first is gone
             // from the record. A base device thus ends with one of the two, whichever came last
             // in the file.
             EXPECT_EQ(s.basedevice_info->fsinfo, nullptr);
             ASSERT_NE(s.basedevice_info->partition_info, nullptr);
             EXPECT_STREQ(s.basedevice_info->partition_info->fs_info.fs_mntpt, "/mnt/b");
             // The file has no has-mnt-entry element here, so this is the default: a missing
             // element counts as true.
             EXPECT_TRUE(s.basedevice_info->partition_info->fs_info.has_mnt_entry);
         }},
        {"partition-info, then fs: the fs stands", stocWith("", bd + partB + fsA + bdEnd), 0, "",
         [](const STOC_info& s) {
             ASSERT_NE(s.basedevice_info, nullptr);
             EXPECT_EQ(s.basedevice_info->partition_info, nullptr);
             ASSERT_NE(s.basedevice_info->fsinfo, nullptr);
             EXPECT_STREQ(s.basedevice_info->fsinfo->fs_mntpt, "/mnt/a");
         }},
        {"dg-info before stoc-version is not read as 1.0",
         "<?xml version=\"1.0\"?>\n<stoc><dg-info><dg><dg-name> dg1 </dg-name>"
         "<lun-list> /vol/vol1/lun1 </lun-list></dg></dg-info>"
         "<general-info><stoc-version> 1.0 </stoc-version></general-info></stoc>\n",
         0, "",
         [](const STOC_info& s) {
             ASSERT_NE(s.dg_info, nullptr);
             EXPECT_STREQ(s.dg_info->lun_list, "/vol/vol1/lun1");
             // The sections are handled in document order. When dg-info is read the version is not
             // yet known, so the list stays as plain text and no LUN records are made from it.
             EXPECT_EQ(s.dg_info->lun_info, nullptr);
         }},
        {"a 1.0 lun-list with \",,\" fails the disk group",
         stocWith("<stoc-version> 1.0 </stoc-version>\n",
                  "<dg-info><dg><dg-name> dg1 </dg-name>"
                  "<lun-list> /vol/vol1/lun1,,/vol/vol1/lun2 </lun-list></dg></dg-info>\n"),
         CRBL_ERROR_INVALID_NAME, "", [](const STOC_info& s) { EXPECT_EQ(s.dg_info, nullptr); }},
        {"a 1.0 lun-list reads as LUN records",
         stocWith("<stoc-version> 1.0 </stoc-version>\n",
                  "<dg-info><dg><dg-name> dg1 </dg-name>"
                  "<lun-list> /vol/vol1/lun1,/vol/vol1/lun2 </lun-list></dg></dg-info>\n"),
         0, "",
         [](const STOC_info& s) {
             ASSERT_NE(s.dg_info, nullptr);
             // The version was read first this time, so the same kind of list is converted: two
             // paths give two records, with the system name taken from the snapshot.
             ASSERT_EQ(stocCount(s.dg_info->lun_info), 2u);
             EXPECT_STREQ(s.dg_info->lun_info->next->lun_name, "lun2");
             EXPECT_STREQ(s.dg_info->lun_info->filer_name, "sys1");
         }},
        {"filer-dir without \":\" is kept as it stands",
         stocWith("",
                  "<nfs-info><nfs><filer-dir>\nnocolon</filer-dir><qtree-info>"
                  "<qtree> q1 </qtree></qtree-info></nfs></nfs-info>\n"),
         0, "",
         [](const STOC_info& s) {
             ASSERT_NE(s.nfs_info, nullptr);
             // The line break in front of the value is trimmed, and with no ":" there is no system
             // part to split off, so the text is kept and the parse still succeeds.
             EXPECT_STREQ(s.nfs_info->filerdir_name, "nocolon");
             EXPECT_EQ(s.nfs_info->fsinfo, nullptr);
             ASSERT_NE(s.nfs_info->qtree_info, nullptr);
             EXPECT_STREQ(s.nfs_info->qtree_info->qtree_name, "q1");
         }},
        {"hv with the file system's leaves directly under it",
         stocWith("",
                  "<dg-info><dg><dg-name> dg1 </dg-name><hv-info><hv><hv-name> hv1 </hv-name>"
                  "<fs-mntpt> /mnt/h </fs-mntpt><fs-type> ufs </fs-type></hv></hv-info>"
                  "</dg></dg-info>\n"),
         0, "",
         [](const STOC_info& s) {
             ASSERT_NE(s.dg_info, nullptr);
             ASSERT_NE(s.dg_info->hv_info, nullptr);
             // The leaves reach the embedded fs_info without an fs element around them, so hv
             // accepts this flat form too.
             EXPECT_STREQ(s.dg_info->hv_info->fs_info.fs_mntpt, "/mnt/h");
             EXPECT_STREQ(s.dg_info->hv_info->fs_info.fs_type, "ufs");
             EXPECT_TRUE(s.dg_info->hv_info->fs_info.has_mnt_entry);
             // The file has no dg-id, and the reader fills in "" instead of leaving null.
             EXPECT_STREQ(s.dg_info->dg_id, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.content), c.status);
        EXPECT_EQ(reportNumbers(op), c.report);
        // The code in a report and the returned status have to agree. Cases without reports pass
        // through this loop without a check, which the comparison of the numbers above makes up
        // for.
        for (const ErrorReport* r : op.getErrorReports()) EXPECT_EQ(r->getCode(), c.status);
        if (c.check) c.check(toc->m_STOC);
        // Checked for each case, since the table is searched whether the file was refused or read.
        EXPECT_EQ(allTexts(toc->m_STOC).find(marker), std::string::npos);
    }
    // One check after the loop is enough: a connection made during an earlier case would still be
    // waiting in the backlog.
    EXPECT_FALSE(listener.connectedTo());
}

TEST_F(FormatTest, MigratedStorageSystemsAreRenamedOnReading) {
    // The map's lines: new name, blank, old name.
    writeFile(dir + "/migrate", "sys2 sys1\n");
    ASSERT_EQ(parse(stocWith("<snap-filervol-name> sys1:/vol/vol1 </snap-filervol-name>\n",
                             "<basedevice-info><basedevice><lun-info><lun>"
                             "<filer-name> sys1 </filer-name></lun><lun>"
                             "<filer-name> sys3 </filer-name></lun></lun-info></basedevice>"
                             "</basedevice-info><nfs-info><nfs><filer-dir>\nsys1:/vol/vol1/qt1"
                             "</filer-dir></nfs></nfs-info>\n")),
              0);
    const STOC_info& s = toc->m_STOC;
    // Only the part before ":" changes; the volume path stays as it was in the file.
    EXPECT_STREQ(s.snap_filervol_name, "sys2:/vol/vol1");
    ASSERT_NE(s.basedevice_info, nullptr);
    ASSERT_EQ(stocCount(s.basedevice_info->lun_info), 2u);
    EXPECT_STREQ(s.basedevice_info->lun_info->filer_name, "sys2");
    // sys3 has no line in the map and keeps its name, so an unknown system is not an error.
    EXPECT_STREQ(s.basedevice_info->lun_info->next->filer_name, "sys3");
    ASSERT_NE(s.nfs_info, nullptr);
    EXPECT_STREQ(s.nfs_info->filerdir_name, "sys2:/vol/vol1/qt1");
}

// The writer names each LUN's storage system as the system itself answers: the worked
// example, its LUN recorded under the system's address, is written line for line.
class FormatWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        // The address is the one under which the first round of the test records its LUN, and the
        // writer has to ask that system for its name.
        ASSERT_EQ(access_set("127.0.0.2", "root", "simpw", 0), 0);
    }
    void TearDown() override {
        // TearDown also runs when SetUp has ended early, so the configuration is taken down only
        // if the world came up without an error.
        if (toctest::started().error.empty()) config_deinit();
    }
};

TEST_F(FormatWorldTest, TheWorkedExampleIsWrittenLineForLineUnderTheCanonicalName) {
    toctest::Command op;
    int status = 0;
    SoftPointer snapSp("Snapshot", "sys1:/vol/vol1:snap1", "sys1");
    Snapshot* snapshot = Snapshot::acquire(&op, status, snapSp);
    ASSERT_NE(snapshot, nullptr) << status;
    for (const char* recorded : {"127.0.0.2", "sys1-alias", "sys1"}) {
        SCOPED_TRACE(recorded);
        // Created inside the loop so that each recorded name starts from an empty table, and so
        // that the table is gone before the snapshot is released below.
        FormatTOC toc(snapshot, "");
        fillWorkedExample(toc.m_STOC, recorded);
        // mkstemp replaces the X characters in place, so this has to be a writable array, and a
        // new one in each round. The descriptor is closed at once because the writer opens the
        // file by its path.
        char path[] = "/tmp/stoc-example-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(toc.createSTOCFile(path), 0) << optest::messages(op.getErrorReports());
        // An address, an alias and the name itself all have to give the same file, with the
        // system's own answer in place of what was recorded.
        EXPECT_EQ(readFile(path), workedExample());
        unlink(path);
    }
    // The reports are not cleared between rounds, so this covers all three names.
    EXPECT_EQ(reportNumbers(op), "");
    Snapshot::release(snapshot);
}

}  // namespace
