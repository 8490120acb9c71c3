// The member metadata texts: what the writer produces byte for byte, what the readers take from
// texts of any order, and the host and volume rewrites.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/commands/DSMetadataParser.h"

namespace {

using Strings = std::vector<std::string>;

// The file system /mnt/data on hv1 of dg1, on lun1 in vol1 and lun2 in qtree qt1 of sys1.
const std::string kFsMember =
    "[FS]/mnt/data[/FS][HV]hv1[/HV][DG]dg1[/DG]"
    "[VOL]sys1:/vol/vol1[/VOL][LUN]lun1[/LUN][VOL]sys1:/vol/vol1/qt1[/VOL][LUN]lun2[/LUN]"
    "[VOLPROT][/VOLPROT][QTPROT][/QTPROT][VM_TYPE]solarissvm[/VM_TYPE][FSTYPE]ufs[/FS_TYPE]";

// An NFS member: a storage directory without LUNs and its protected volume and qtree.
std::string nfsMember(const std::string& dir, const std::string& volume, const std::string& qtree) {
    // The LUN pair is empty and there is no disk group part; together these make
    // isMemberWithoutLuns answer true for this text. The qtree name goes into QTPROT alone, so a
    // case that wants a qtree path has to pass it in dir as well, as in s:/vol/v/q with volume
    // s:/vol/v and qtree q.
    return "[FS]/mnt/nfs[/FS][HV][/HV][VOL]" + dir + "[/VOL][LUN][/LUN][VOLPROT]" + volume +
           "[/VOLPROT][QTPROT]" + qtree + "[/QTPROT][VM_TYPE][/VM_TYPE][FSTYPE]nfs[/FS_TYPE]";
}

// The LUN is named l in every pair, so the expected LUN path is the directory with /l added. The
// text has no file system, host volume or disk group, and its VOLPROT is empty, so whatever a
// reader finds here comes from the directories.
std::string lunMember(const Strings& dirs) {
    std::string text;
    for (const std::string& dir : dirs) text += "[VOL]" + dir + "[/VOL][LUN]l[/LUN]";
    return text + "[VOLPROT][/VOLPROT][QTPROT][/QTPROT][VM_TYPE][/VM_TYPE][FSTYPE][/FS_TYPE]";
}

TEST(DSMetadataRecordText, WriterProducesTheStoredFormatAndReadersGetTheFieldsBack) {
    DSMetadataRecord record;
    // The first half of a pair becomes the FS value and the second the HV value; in luns the first
    // half is the directory and the second the LUN name.
    record.fileSystems = {{"/mnt/data", "hv1"}};
    record.diskGroup = "dg1";
    record.luns = {{"sys1:/vol/vol1", "lun1"}, {"sys1:/vol/vol1/qt1", "lun2"}};
    record.vmType = "solarissvm";
    record.fsType = "ufs";
    record.text = "ignored by the writer";
    const std::string text = DSMetadataParser::writeMetadataRecord(record);
    // Comparing the whole text pins the order of the parts as well as their values: file systems
    // with their host volumes, the disk group, the directory and LUN pairs, then the protection
    // and type tags.
    EXPECT_EQ(text, kFsMember);

    Strings fileSystems;
    DSMetadataParser::getFileSystemNames(text, fileSystems);
    EXPECT_EQ(fileSystems, Strings({"/mnt/data"}));
    Strings lunPaths;
    DSMetadataParser::getLunPaths(text, lunPaths);
    // Directory and LUN are joined with one slash, so sys1:/vol/vol1/qt1 and lun2 give
    // sys1:/vol/vol1/qt1/lun2.
    EXPECT_EQ(lunPaths, Strings({"sys1:/vol/vol1/lun1", "sys1:/vol/vol1/qt1/lun2"}));
    // The type number decides which part is searched: 4 matches the disk group, 5 the disk group
    // and host volume joined by a slash, 6 the file system and 12 the full LUN path.
    EXPECT_TRUE(DSMetadataParser::containsResource(text, 4, "dg1", ""));
    EXPECT_TRUE(DSMetadataParser::containsResource(text, 5, "dg1/hv1", ""));
    EXPECT_TRUE(DSMetadataParser::containsResource(text, 6, "/mnt/data", ""));
    EXPECT_TRUE(DSMetadataParser::containsResource(text, 12, "sys1:/vol/vol1/qt1/lun2", ""));
    std::string value;
    EXPECT_TRUE(DSMetadataParser::getFirstTagValue(text, DSMetadataParser::kFsTypeOpen,
                                                   DSMetadataParser::kFsTypeClose, value));
    EXPECT_EQ(value, "ufs");
    EXPECT_TRUE(DSMetadataParser::getFirstTagValue(text, DSMetadataParser::kVmTypeOpen,
                                                   DSMetadataParser::kVmTypeClose, value));
    EXPECT_EQ(value, "solarissvm");

    // A record with nothing set is the shortest text; a record built from a text keeps it.
    const std::string shortest =
        "[VOLPROT][/VOLPROT][QTPROT][/QTPROT][VM_TYPE][/VM_TYPE]"
        "[FSTYPE][/FS_TYPE]";
    // An unset disk group leaves no tag at all, while the last four tags are written even without
    // a value.
    EXPECT_EQ(DSMetadataParser::writeMetadataRecord(DSMetadataRecord()), shortest);
    // memberText builds the text from the fields when the record holds none, and otherwise returns
    // the text it was made from.
    EXPECT_EQ(DSMetadataParser::memberText(DSMetadataRecord()), shortest);
    EXPECT_EQ(DSMetadataParser::memberText(DSMetadataRecord(kFsMember)), kFsMember);
    // Making a record from a text does not parse it: the fields stay empty although kFsMember
    // names dg1. Code that needs a value has to ask the readers.
    EXPECT_TRUE(DSMetadataRecord(kFsMember).diskGroup.empty());

    // An empty host volume is written as an empty pair and listed as no host volume.
    DSMetadataRecord nfs;
    // The unnamed file system comes first to show that the reader steps over an empty value and
    // goes on to /mnt/nfs instead of stopping there.
    nfs.fileSystems = {{"", ""}, {"/mnt/nfs", ""}};
    const std::string nfsText = DSMetadataParser::writeMetadataRecord(nfs);
    // The first 32 characters are the 18 of the two empty pairs, the 12 of [FS]/mnt/nfs and the
    // start of its closing tag.
    EXPECT_EQ(nfsText.substr(0, 32), "[FS][/FS][HV][/HV][FS]/mnt/nfs[/");
    // The list still holds /mnt/data from the first text; clearing it makes the next check depend
    // on the second text alone.
    fileSystems.clear();
    DSMetadataParser::getFileSystemNames(nfsText, fileSystems);
    EXPECT_EQ(fileSystems, Strings({"/mnt/nfs"}));
    Strings hostVolumes;
    DSMetadataParser::getHostVolumeNames(nfsText, hostVolumes);
    EXPECT_TRUE(hostVolumes.empty());
}

TEST(DSMetadataRecordText, RecordsCompareByTextAlone) {
    DSMetadataRecord a("[FS]/a[/FS]");
    DSMetadataRecord b("[FS]/b[/FS]");
    DSMetadataRecord a2("[FS]/a[/FS]");
    // From here a2 differs from a in a field but not in its text, which is the difference the
    // comparisons below have to ignore.
    a2.diskGroup = "other";
    EXPECT_TRUE(a == a2);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(a < a2);
    // Neither of a and a2 is less than the other, so the set keeps one of them beside b. Order and
    // equality have to agree on this, or a set of members could hold the same text twice.
    EXPECT_EQ(std::set<DSMetadataRecord>({a, b, a2}).size(), 2u);
}

TEST(DSMetadataParserReaders, ListsTakenFromTexts) {
    // The systems appear as b, a, b, so the expected a, b can come neither from the order of the
    // text nor from a plain copy with its duplicate.
    const std::string threeSystems = lunMember({"b:/vol/v", "a:/vol/w", "b:/vol/x"});
    // The fourth directory lies in a qtree. The volume reader cuts a:/vol/w/q down to a:/vol/w and
    // so lists that volume a second time, while the LUN path keeps the qtree.
    const std::string fourDirs = lunMember({"b:/vol/v", "a:/vol/w", "b:/vol/x", "a:/vol/w/q"});
    // One text goes through four readers that differ in how they treat odd input. With novolume as
    // the middle directory the system list ends after b and never reaches a, yet the volume and
    // LUN lists hold all three values. A directory whose LUN tag is not closed still yields its
    // volume and system, but no LUN path.
    struct Case {
        const char* what;
        std::string text;
        Strings fileSystems, volumes, systems, lunPaths;
    } cases[] = {
        {"empty text", "", {}, {}, {}, {}},
        {"fs member",
         kFsMember,
         {"/mnt/data"},
         {"sys1:/vol/vol1", "sys1:/vol/vol1"},
         {"sys1"},
         {"sys1:/vol/vol1/lun1", "sys1:/vol/vol1/qt1/lun2"}},
        {"systems sorted and unique",
         threeSystems,
         {},
         {"b:/vol/v", "a:/vol/w", "b:/vol/x"},
         {"a", "b"},
         {"b:/vol/v/l", "a:/vol/w/l", "b:/vol/x/l"}},
        {"volumes keep order and duplicates",
         fourDirs,
         {},
         {"b:/vol/v", "a:/vol/w", "b:/vol/x", "a:/vol/w"},
         {"a", "b"},
         {"b:/vol/v/l", "a:/vol/w/l", "b:/vol/x/l", "a:/vol/w/q/l"}},
        {"nfs member: directory without a slash added",
         nfsMember("s:/vol/v/q", "s:/vol/v", "q"),
         {"/mnt/nfs"},
         {"s:/vol/v"},
         {"s"},
         {"s:/vol/v/q"}},
        {"parts in any order",
         "[VOL]c:/vol/z[/VOL][LUN]x[/LUN][FS]/late[/FS][HV]h[/HV]",
         {"/late"},
         {"c:/vol/z"},
         {"c"},
         {"c:/vol/z/x"}},
        {"system walk stops at a value without a colon",
         lunMember({"b:/vol/v", "novolume", "a:/vol/w"}),
         {},
         {"b:/vol/v", "novolume", "a:/vol/w"},
         {"b"},
         {"b:/vol/v/l", "novolume/l", "a:/vol/w/l"}},
        {"unclosed tag ends the walk",
         "[FS]/a[/FS][FS]/b[VOL]s:/vol/v[/VOL][LUN]l",
         {"/a"},
         {"s:/vol/v"},
         {"s"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strings fileSystems, volumes, systems, lunPaths;
        DSMetadataParser::getFileSystemNames(c.text, fileSystems);
        DSMetadataParser::getVolumeNames(c.text, volumes);
        DSMetadataParser::getStorageSystemNames(c.text, systems);
        DSMetadataParser::getLunPaths(c.text, lunPaths);
        EXPECT_EQ(fileSystems, c.fileSystems);
        EXPECT_EQ(volumes, c.volumes);
        EXPECT_EQ(systems, c.systems);
        EXPECT_EQ(lunPaths, c.lunPaths);
    }
}

TEST(DSMetadataParserReaders, FirstValuesAndMemberKinds) {
    // The old value shows that a failed lookup empties the output, so a caller cannot mistake an
    // earlier result for a new one.
    std::string value = "stale";
    // A file-system type closed without the underscore is not this format's tag.
    EXPECT_FALSE(DSMetadataParser::getFirstTagValue("[FSTYPE]ufs[/FSTYPE]",
                                                    DSMetadataParser::kFsTypeOpen,
                                                    DSMetadataParser::kFsTypeClose, value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(DSMetadataParser::getFirstTagValue(
        "[DG]a[/DG][DG]b[/DG]", DSMetadataParser::kDgOpen, DSMetadataParser::kDgClose, value));
    // With two disk groups in the text the first one is returned.
    EXPECT_EQ(value, "a");

    // A member counts as one without LUNs when its first LUN pair is there and empty and no disk
    // group is named. The fourth text has an empty LUN too, but its first one is l, and a text
    // with no LUN tag at all gives false.
    struct Case {
        std::string text;
        bool withoutLuns;
    } kinds[] = {
        {nfsMember("s:/vol/v", "s:/vol/v", ""), true},
        {kFsMember, false},
        {"[VOL]s:/vol/v[/VOL][LUN][/LUN][DG]dg[/DG]", false},  // a disk group means LUNs
        {"[VOL]s:/vol/v[/VOL][LUN]l[/LUN][VOL]t:/vol/w[/VOL][LUN][/LUN]", false},  // first LUN
        {"[VOLPROT][/VOLPROT]", false},
    };
    for (const Case& c : kinds)
        EXPECT_EQ(DSMetadataParser::isMemberWithoutLuns(c.text), c.withoutLuns) << c.text;

    EXPECT_TRUE(DSMetadataParser::isMemberField("__KVX__:0"));
    // The marker may stand anywhere in the field name, but it has to be whole: __KVX_ with one
    // underscore missing at the end does not count.
    EXPECT_TRUE(DSMetadataParser::isMemberField("x__KVX__y"));
    EXPECT_FALSE(DSMetadataParser::isMemberField("__KVX_:0"));
}

TEST(DSMetadataParserReaders, ContainsResource) {
    // The host volume stands before the disk group, with a directory and a LUN between them, so
    // finding dg1/hv1 cannot rely on the two tags being neighbours or on their order.
    const std::string farApart = "[HV]hv1[/HV][VOL]s:/vol/v[/VOL][LUN]l[/LUN][DG]dg1[/DG]";
    const std::string nfs = nfsMember("s:/vol/v/q", "s:/vol/v", "q");
    // Names match whole: dg does not find dg1, and /mnt does not find /mnt/data. A non-empty extra
    // is a further condition, a piece of text the member has to hold too, so dg1 with
    // [FS]/other[/FS] gives false. An empty name finds nothing in an empty text. Types 7 and 11
    // answer false even for names that types 6 and 12 find in the same member.
    struct Case {
        std::string text;
        int type;
        std::string name, extra;
        bool expected;
    } cases[] = {
        {kFsMember, 4, "dg1", "", true},
        {kFsMember, 4, "dg1", "[FS]/mnt/data[/FS]", true},
        {kFsMember, 4, "dg1", "[FS]/other[/FS]", false},
        {kFsMember, 4, "dg", "", false},
        {"", 4, "", "", false},
        {farApart, 5, "dg1/hv1", "", true},
        {farApart, 5, "dg1/hv1", "[LUN]l[/LUN]", true},
        {farApart, 5, "dg1/hv1", "[LUN]m[/LUN]", false},
        {farApart, 5, "dg2/hv1", "", false},
        {farApart, 5, "hv1", "", false},  // no disk group part
        {kFsMember, 6, "/mnt/data", "", true},
        {kFsMember, 6, "/mnt", "", false},
        {"", 6, "", "", false},
        {nfs, 10, "s:/vol/v/q", "", true},
        {nfs, 10, "s:/vol/v", "", false},
        {kFsMember, 12, "sys1:/vol/vol1/lun1", "", true},
        {kFsMember, 12, "sys1:/vol/vol1/qt1/lun2", "", true},
        {kFsMember, 12, "sys1:/vol/vol1/lun2", "", false},  // directory and LUN of two pairs
        {kFsMember, 12, "lun1", "", false},
        {"", 12, "a/b", "", false},
        {kFsMember, 7, "/mnt/data", "", false},
        {kFsMember, 11, "sys1:/vol/vol1/lun1", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DSMetadataParser::containsResource(c.text, c.type, c.name, c.extra), c.expected)
            << c.type << " " << c.name << " extra " << c.extra << " in " << c.text;
    EXPECT_TRUE(DSMetadataParser::containsHostVolume(farApart, "dg1/hv1", ""));
    // A name without a slash cannot be split into directory and LUN, so it matches no pair.
    EXPECT_FALSE(DSMetadataParser::containsLun(kFsMember, "nolun"));
}

TEST(DSMetadataParserProtection, ObjectsTheMemberNeeds) {
    // An object is the volume followed by its qtree, or by a dash for data outside any qtree:
    // sys1:/vol/vol1 gives sys1:/vol/vol1/- and sys1:/vol/vol1/qt1 stays as it is. For LUN members
    // the objects come from the directories, since VOLPROT is empty there. An empty text is an
    // error, but a LUN member without directories succeeds with no objects.
    struct Case {
        const char* what;
        std::string text;
        int status;
        std::set<std::string> objects;
    } cases[] = {
        {"empty text", "", CRBL_ERROR_NOT_FOUND, {}},
        {"nfs member, volume data",
         nfsMember("sys1:/vol/vol2", "sys1:/vol/vol2", ""),
         CRBL_SUCCESS,
         {"sys1:/vol/vol2/-"}},
        {"nfs member, qtree",
         nfsMember("sys1:/vol/vol2/qt2", "sys1:/vol/vol2", "qt2"),
         CRBL_SUCCESS,
         {"sys1:/vol/vol2/qt2"}},
        {"lun member, volume and qtree",
         kFsMember,
         CRBL_SUCCESS,
         {"sys1:/vol/vol1/-", "sys1:/vol/vol1/qt1"}},
        {"each object once",
         lunMember({"s:/vol/a", "s:/vol/a", "s:/vol/a/q/deep"}),
         CRBL_SUCCESS,
         {"s:/vol/a/-", "s:/vol/a/q/deep"}},
        {"bad directory stops, earlier objects stay",
         lunMember({"s:/vol/a", "s:/a", "s:/vol/b"}),
         CRBL_ERROR_INVALID_NAME,
         {"s:/vol/a/-"}},
        {"lun member without directories", "[DG]dg[/DG][VOLPROT][/VOLPROT]", CRBL_SUCCESS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> objects;
        EXPECT_EQ(DSMetadataParser::getProtectionObject(c.text, objects), c.status);
        // The set is checked after failures too. With s:/a as the second directory it holds
        // s:/vol/a/- but nothing for s:/vol/b, so a caller that sees an error may have a partly
        // filled set.
        EXPECT_EQ(objects, c.objects);
    }
}

TEST(DSMetadataParserRewrites, HostAndVolumeNames) {
    enum Kind { kHost, kVolume };
    // The text holds the volume alone, with a qtree and as the protected volume, and next to them
    // s:/vol/ab, whose name merely begins the same way.
    const std::string volBoth =
        "[VOL]s:/vol/a[/VOL][LUN]l[/LUN][VOL]s:/vol/a/q[/VOL][LUN]m[/LUN]"
        "[VOL]s:/vol/ab[/VOL][LUN]n[/LUN][VOLPROT]s:/vol/a[/VOLPROT]";
    // A host name matches up to its colon, so s1 leaves s10:/vol/b alone, and it is looked for in
    // VOL and VOLPROT but not in FS. Renaming s1 to s1:s1 must not look again at text already
    // replaced, or the name would keep growing. A volume name has to be followed by a slash or the
    // closing tag. Equal names, an empty new host name and an empty old volume name leave the text
    // as it was.
    struct Case {
        const char* what;
        Kind kind;
        std::string text, oldName, newName, expected;
        bool changed;
    } cases[] = {
        {"host: both tags, every occurrence", kHost,
         "[VOL]s1:/vol/a[/VOL][VOL]s10:/vol/b[/VOL][VOL]s1:/vol/c[/VOL][VOLPROT]s1:/vol/a"
         "[/VOLPROT][FS]s1:[/FS]",
         "s1", "s2",
         "[VOL]s2:/vol/a[/VOL][VOL]s10:/vol/b[/VOL][VOL]s2:/vol/c[/VOL][VOLPROT]s2:/vol/a"
         "[/VOLPROT][FS]s1:[/FS]",
         true},
        {"host: new name holding the old", kHost, "[VOL]s1:/vol/a[/VOL][VOL]s1:/vol/b[/VOL]", "s1",
         "s1:s1", "[VOL]s1:s1:/vol/a[/VOL][VOL]s1:s1:/vol/b[/VOL]", true},
        {"host: not named", kHost, "[VOL]s10:/vol/a[/VOL]", "s1", "s2", "[VOL]s10:/vol/a[/VOL]",
         false},
        {"host: equal names", kHost, "[VOL]s1:/vol/a[/VOL]", "s1", "s1", "[VOL]s1:/vol/a[/VOL]",
         false},
        {"host: empty new name", kHost, "[VOL]s1:/vol/a[/VOL]", "s1", "", "[VOL]s1:/vol/a[/VOL]",
         false},
        {"volume: alone, qtree, protected; not a longer name", kVolume, volBoth, "s:/vol/a",
         "s:/vol/b",
         "[VOL]s:/vol/b[/VOL][LUN]l[/LUN][VOL]s:/vol/b/q[/VOL][LUN]m[/LUN]"
         "[VOL]s:/vol/ab[/VOL][LUN]n[/LUN][VOLPROT]s:/vol/b[/VOLPROT]",
         true},
        {"volume: protected qtree path", kVolume, "[VOLPROT]s:/vol/a/q[/VOLPROT]", "s:/vol/a",
         "t:/vol/z", "[VOLPROT]t:/vol/z/q[/VOLPROT]", true},
        {"volume: only a prefix", kVolume, "[VOL]s:/vol/a2[/VOL][VOLPROT]s:/vol/a2[/VOLPROT]",
         "s:/vol/a", "s:/vol/b", "[VOL]s:/vol/a2[/VOL][VOLPROT]s:/vol/a2[/VOLPROT]", false},
        {"volume: equal names", kVolume, volBoth, "s:/vol/a", "s:/vol/a", volBoth, false},
        {"volume: empty old name", kVolume, volBoth, "", "s:/vol/a", volBoth, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both starting values are tried, so a caller can pass one flag through several rewrites
        // and learn at the end whether any of them changed something.
        for (bool initial : {false, true}) {
            // The rewrite works in place, so the second round needs a fresh copy of the text.
            std::string text = c.text;
            bool changed = initial;
            if (c.kind == kHost)
                DSMetadataParser::updateHostName(text, c.oldName, c.newName, changed);
            else
                DSMetadataParser::updateVolumeName(text, c.oldName, c.newName, changed);
            EXPECT_EQ(text, c.expected);
            // The flag is only ever set, never reset.
            EXPECT_EQ(changed, c.changed || initial);
        }
    }
}

}  // namespace
