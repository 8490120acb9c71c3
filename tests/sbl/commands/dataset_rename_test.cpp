// The rewrite of a dataset's metadata fields by the storage-system and volume renames: which
// member texts change, and that names, foreign fields and order stay.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "sbl/commands/DatasetOperation.h"
#include "sbl/owm/OwmDatasetRecords.h"

namespace {

using Fields = std::list<OwmMetadataField>;

std::string member(const std::string& dirs, const std::string& volProt = "") {
    return "[FS]/m[/FS][HV][/HV]" + dirs + "[VOLPROT]" + volProt +
           "[/VOLPROT][QTPROT][/QTPROT][VM_TYPE][/VM_TYPE][FSTYPE]ufs[/FS_TYPE]";
}

std::string lun(const std::string& dir, const std::string& name = "l") {
    return "[VOL]" + dir + "[/VOL][LUN]" + name + "[/LUN]";
}

const std::string kShortest =
    "[VOLPROT][/VOLPROT][QTPROT][/QTPROT][VM_TYPE][/VM_TYPE][FSTYPE][/FS_TYPE]";

TEST(DatasetRename, MemberFieldsRewrittenInPlace) {
    struct Case {
        const char* what;
        bool volume;
        std::string oldName, newName;
        Fields before, after;
        bool changed;
    } cases[] = {
        {"host: s1 changes, s10 and foreign fields stay",
         false,
         "s1",
         "s2",
         {{"X", "9"},
          {"__KVX__:0", member(lun("s1:/vol/a") + lun("s10:/vol/b"))},
          {"note", "[VOL]s1:/vol/a[/VOL]"},
          {"__KVX__:1", member(lun("s10:/vol/c"))},
          {"__KVX__:2", member(lun("s1:/vol/d/q"), "s1:/vol/d")}},
         {{"X", "9"},
          {"__KVX__:0", member(lun("s2:/vol/a") + lun("s10:/vol/b"))},
          {"note", "[VOL]s1:/vol/a[/VOL]"},
          {"__KVX__:1", member(lun("s10:/vol/c"))},
          {"__KVX__:2", member(lun("s2:/vol/d/q"), "s2:/vol/d")}},
         true},
        {"host: nothing names it",
         false,
         "s1",
         "s2",
         {{"__KVX__:0", member(lun("s10:/vol/a"))}, {"Y", "s1:"}},
         {{"__KVX__:0", member(lun("s10:/vol/a"))}, {"Y", "s1:"}},
         false},
        {"host: equal names change nothing",
         false,
         "s1",
         "s1",
         {{"__KVX__:0", member(lun("s1:/vol/a"))}},
         {{"__KVX__:0", member(lun("s1:/vol/a"))}},
         false},
        {"host: an empty member comes back as the shortest text",
         false,
         "s1",
         "s2",
         {{"__KVX__:0", ""}, {"__KVX__:1", member(lun("s1:/vol/a"))}},
         {{"__KVX__:0", kShortest}, {"__KVX__:1", member(lun("s2:/vol/a"))}},
         true},
        {"volume: volume, qtree and protected volume change; a longer name does not",
         true,
         "s:/vol/a",
         "s:/vol/b",
         {{"__KVX__:0", member(lun("s:/vol/a") + lun("s:/vol/a/q") + lun("s:/vol/ab"))},
          {"__KVX__:1", member(lun("s:/vol/a/q", ""), "s:/vol/a")},
          {"Z", "s:/vol/a"}},
         {{"__KVX__:0", member(lun("s:/vol/b") + lun("s:/vol/b/q") + lun("s:/vol/ab"))},
          {"__KVX__:1", member(lun("s:/vol/b/q", ""), "s:/vol/b")},
          {"Z", "s:/vol/a"}},
         true},
        {"volume: only a longer name",
         true,
         "s:/vol/a",
         "s:/vol/b",
         {{"__KVX__:0", member(lun("s:/vol/ab/q"))}},
         {{"__KVX__:0", member(lun("s:/vol/ab/q"))}},
         false},
        {"volume: to another system",
         true,
         "s:/vol/a",
         "t:/vol/a",
         {{"__KVX__:0", member(lun("s:/vol/a/q") + lun("s:/vol/c"))}},
         {{"__KVX__:0", member(lun("t:/vol/a/q") + lun("s:/vol/c"))}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fields fields = c.before;
        EXPECT_EQ(DatasetOperation::renameInMemberFields(fields, c.volume, c.oldName, c.newName),
                  c.changed);
        ASSERT_EQ(fields.size(), c.after.size());
        auto want = c.after.begin();
        for (const OwmMetadataField& field : fields) {
            EXPECT_EQ(field.name, want->name);
            EXPECT_EQ(field.value, want->value) << field.name;
            ++want;
        }
    }
}

}  // namespace
