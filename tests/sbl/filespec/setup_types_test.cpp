// The set-up's configured-type checks: the file specs a storage show names must lie on the
// file system and volume manager the stack choice selected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_types.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "tests/sbl/filespec/setup_world.h"
#include "tests/sbl/filespec/translate_world.h"

namespace {

// A volume manager of another type than the selected one.
class OtherVm : public trtest::Vm {
  public:
    explicit OtherVm(trtest::Calls& calls) : Vm(calls, "othervm") {}
    int getType(std::string& type) override {
        type = "other";
        return 0;
    }
};

TEST(FileSpecSetupTypes, FileSpecsMustBeOfTheConfiguredTypes) {
    trtest::World w;
    KV_REQUIRE(w.error);
    OtherVm* other = w.doubles.reg<VmAssistant, OtherVm>(w.calls);
    other->groups["dgo"].disks.push_back("mplu:d9");
    other->groups["dgo"].hostVolumes = {"hv1"};
    w.rawFs("/mnt/raw", "d1");
    w.rawFs("/mnt/vx", "d2");
    w.os->mounted["/mnt/vx"].type = "vxfs";
    w.rawFs("/mnt/upper", "d3");
    w.os->mounted["/mnt/upper"].type = "UFS";
    w.nfsFs("/mnt/nfs", "fs1:/vol/vol1/exp");

    struct Row {
        const char* label;
        int element;
        std::vector<std::string> names;
        int status;
        int report;
        const char* text;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"file systems of the selected type, NFS not checked", CMD_ELEMENT_FS,
         {"/mnt/raw", "/mnt/nfs", "/mnt/upper"}, 0, 0, ""},
        {"file system of another type", CMD_ELEMENT_FS, {"/mnt/raw", "/mnt/vx"}, 206853, 2107,
         "Filesystem -- /mnt/vx type is not as configured\n"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        setuptest::Record record;
        record.names(row.element, row.names);
        trtest::EngineOp op(STORAGE_SHOW);
        EXPECT_EQ(op.init(&record.info), row.status) << op.reports();

        if (row.report == 0) {
            EXPECT_TRUE(op.numbers().empty()) << op.reports();
            EXPECT_EQ(op.m_fileSpecList.size(), row.names.size());
        } else {
            ASSERT_EQ(op.numbers(), std::vector<int>{row.report}) << op.reports();
            EXPECT_EQ(op.getErrorReports().front()->getMessage(), row.text);
            EXPECT_EQ(op.getErrorReports().front()->getObjectName(), "-");
            EXPECT_EQ(op.getErrorReports().front()->getClassName(), "FileSpecOperation");
        }
        op.deinit();
        SblDataBank::removeAll();
    }
}

// A disk group of a volume manager other than the selected one (as a snapshot's recorded
// stack can leave it) is refused, naming it as the command gave it.
TEST(FileSpecSetupTypes, DiskGroupOfAnotherVolumeManager) {
    trtest::World w;
    KV_REQUIRE(w.error);
    OtherVm* other = w.doubles.reg<VmAssistant, OtherVm>(w.calls);
    other->groups["dgo"].disks.push_back("mplu:d9");
    trtest::EngineOp op(STORAGE_SHOW);
    SoftPointer* sp = nullptr;
    ASSERT_EQ(DiskGroup::makeSoftPointer(&op, "othervm", "dgo", sp), 0);
    int status = 0;
    FileSpec* spec = FileSpec::acquire(&op, status, *sp);
    ASSERT_NE(spec, nullptr) << status << op.reports();
    ASSERT_TRUE(spec->exists());
    spec->m_shortName = "dgo";
    FileSpec::release(spec);
    op.m_fileSpecList.push_back(sp);
    EXPECT_EQ(op.checkConfiguredTypes(), 206853);
    ASSERT_EQ(op.numbers(), std::vector<int>{2146}) << op.reports();
    EXPECT_EQ(op.getErrorReports().front()->getMessage(),
              "Disk Group -- dgo type is not as configured\n");
}

}  // namespace
