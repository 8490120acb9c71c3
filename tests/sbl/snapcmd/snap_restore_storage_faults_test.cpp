// Storage calls of a restore that fail on their own: a LUN read afresh after its restore whose
// serial-number query fails (the volume's listing still tells its serial number and its maps
// are read, so the LUN is not taken for unmapped and mapped a second time, which the storage
// system refuses), and a rollback snapshot whose group cannot be committed (its record in the
// recovery log is closed all the same).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/snapcmd/restore_phases_world.h"

namespace {

using restorephase::RestorePhaseTest;

using StorageFaultTest = RestorePhaseTest;

TEST_F(StorageFaultTest, FailedSerialQueryKeepsTheMapsOfAMappedLun) {
    struct Case {
        const char* name;
        bool serialQueryFails;
    } cases[] = {
        {"serial query answers", false},
        {"serial query fails", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command({"rst4:vol1"});
        const std::string path = lunPath("rst4:vol1");
        std::string serial;
        onSystem("rst4", [&](FilerQuillon* q) {
            (void)q->igroup_create("lrhost", "iscsi", "solaris");
            int32_t lunId = -1;
            ASSERT_EQ(q->lun_map(path.c_str(), "lrhost", lunId), 0);
            ASSERT_EQ(q->lun_get_serial_number(path, serial), 0);
        });
        ASSERT_FALSE(serial.empty());
        // The igroup may stand from an earlier case; only the LUN's own reports count.
        op->clearErrorReports();
        if (c.serialQueryFails) failCall("rst4", "lun-get-serial-number");
        const int queries = calls("rst4", "lun-get-serial-number");

        int status = 0;
        Viziz* lun = Viziz::acquire(op.get(), status, SoftPointer("Viziz", "rst4:" + path, "rst4"));
        ASSERT_NE(lun, nullptr) << status;
        EXPECT_EQ(status, 0) << op->reports();
        EXPECT_GT(calls("rst4", "lun-get-serial-number"), queries);
        EXPECT_EQ(lun->getSerialNumber(), serial);
        bool mappedToIgroup = false;
        for (const auto& [igroup, id] : lun->getIgroupMap())
            mappedToIgroup = mappedToIgroup || igroup.getName().find("lrhost") != std::string::npos;
        EXPECT_TRUE(mappedToIgroup);
        EXPECT_EQ(op->reports(), "");
        Viziz::release(lun);
        end();
        begin();
    }
}

TEST_F(StorageFaultTest, FailedGroupCommitClosesTheRollbackRecord) {
    command({"rst4:vol1"});
    failCall("rst4", "cg-commit");
    const int commits = calls("rst4", "cg-commit");
    (void)op->restoreCreateRollback(st);
    EXPECT_GT(calls("rst4", "cg-commit"), commits);
    // Every "<txn>: BEGIN <date> <time> <text>" is followed by "<txn>: END ... <text>...".
    std::vector<std::string> open;
    for (const std::string& line : recoveryLines()) {
        const size_t kind = line.find(": ");
        if (kind == std::string::npos) continue;
        const bool begin = line.compare(kind + 2, 5, "BEGIN") == 0;
        const bool end = line.compare(kind + 2, 3, "END") == 0;
        if (!begin && !end) continue;
        // The text after the date and the time.
        size_t at = line.find_first_not_of(' ', kind + 2 + (begin ? 5 : 3));
        for (int field = 0; field < 2 && at != std::string::npos; ++field)
            at = line.find_first_not_of(' ', line.find(' ', at));
        const std::string text = at == std::string::npos ? "" : line.substr(at);
        if (begin) {
            open.push_back(text);
        } else {
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (text.compare(0, it->size(), *it) == 0) {
                    open.erase(std::next(it).base());
                    break;
                }
            }
        }
    }
    EXPECT_EQ(open, std::vector<std::string>{});
    EXPECT_TRUE(anyLineHas(recoveryLines(), "create snapshot: ")) << "no record written";
}

}  // namespace
