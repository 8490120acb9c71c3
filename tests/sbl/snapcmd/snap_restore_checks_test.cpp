// The LUN preparation of snap restore on storage-sim's world: which LUNs it refuses (offline
// ones, ones other hosts use) and what it asks before it changes anything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace snapcmd {
namespace {

// Goes into the igroup "otherhost", so a LUN mapped only there counts as one that a different host
// uses.
constexpr const char* kForeignInitiator = "iqn.1992-08.com.example:otherhost";

class RestoreLunPrepTest : public SnapCommandTest {
  protected:
    // Clean-up works through onSystem, which needs helper, so it runs before the base class's
    // TearDown. The LUNs go first, so none made here is still mapped to "otherhost" when that
    // igroup is destroyed.
    void TearDown() override {
        for (const auto& lun : made)
            onSystem(lun.first, [&](FilerQuillon* q) { q->lun_destroy(lun.second, true); });
        for (const std::string& system : igroupsOn)
            onSystem(system, [&](FilerQuillon* q) { q->igroup_destroy("otherhost"); });
        made.clear();
        igroupsOn.clear();
        SnapCommandTest::TearDown();
    }
    // Lends the body the system's FilerQuillon for the length of the call. When the acquire fails,
    // the ASSERT leaves only this function: the body is skipped and the test itself goes on. An
    // ASSERT that fails inside a body likewise leaves just that lambda, so the release below is
    // still reached.
    template <class F>
    void onSystem(const std::string& system, F body) {
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* f = Filer::acquire(helper.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    // A LUN of the system mapped only to another host's igroup; offline when asked.
    void makeForeignLun(const std::string& system, const std::string& path, bool offline) {
        onSystem(system, [&](FilerQuillon* q) {
            ASSERT_EQ(q->lun_create_by_size(path, 4 << 20, false, "solaris"), 0) << path;
            // Recorded straight after the create, so that TearDown destroys the LUN even if a
            // later step here fails.
            made.emplace_back(system, path);
            bool known = false;
            // The igroup is made once per system: for rlp_f1 and then rlp_f2 on sys1, the second
            // call finds sys1 in igroupsOn and only maps.
            for (const std::string& s : igroupsOn) known = known || s == system;
            if (!known) {
                ASSERT_EQ(q->igroup_create("otherhost", "iscsi", "solaris"), 0);
                ASSERT_EQ(q->igroup_add("otherhost", kForeignInitiator, false), 0);
                igroupsOn.push_back(system);
            }
            int32_t lunId = -1;
            ASSERT_EQ(q->lun_map(path.c_str(), "otherhost", lunId), 0);
            if (offline) {
                ASSERT_EQ(q->lun_offline(path.c_str()), 0);
            }
        });
    }
    // The caller owns the result; prepare frees it with clearList. The check is an EXPECT because
    // gtest's ASSERT macros need a function returning void.
    SoftPointer* lunSp(const std::string& system, const std::string& path) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Viziz::makeCname(helper.get(), SoftPointer("Filer", system, system), path, sp),
                  0);
        return sp;
    }

    // Runs prepareRestoringLuns as a snap restore of the given options would, answering the
    // questions in order ("n" once they are used up).
    struct Prepared {
        int status = 0;
        // Counted by the answering thread, so it is final only once that thread has been joined.
        int asked = 0;
        std::string numbers;
        std::string messages;
    };
    Prepared prepare(const std::vector<std::pair<std::string, std::string>>& luns, bool discover,
                     bool mayPrompt, bool force, bool noprompt,
                     std::list<std::string> answers = {}) {
        // Several runs can share one test, so each starts with an emptied data bank rather than
        // with objects an earlier run left there.
        SblDataBank::removeAll();
        Prepared out;
        command_info info{};
        info.output = stdout;
        info.force = force ? 1 : 0;
        info.noprompt = noprompt ? 1 : 0;
        // Each element carries its own index as its type; the zero-initialised record would
        // otherwise give type 0 to all of them.
        for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) info.cmd_elements[i].type = i;
        optest::TestJob job("root", SNAP_RESTORE);
        std::atomic<bool> done{false};
        // prepareRestoringLuns waits inside the call when it asks something, so the answers must
        // come from a second thread. It polls the job status every 2 ms and touches the job only
        // under its lock.
        std::thread answerer([&] {
            while (!done) {
                Job::lock(job.job);
                if (job.job->m_status == JOB_STATUS_WAITING_INPUT) {
                    std::string answer = "n";
                    if (!answers.empty()) {
                        answer = answers.front();
                        answers.pop_front();
                    }
                    ++out.asked;
                    job.job->m_userInput = answer + "\n";
                    // Leaving the waiting state under the same lock keeps the next poll from
                    // counting and answering this question again; the broadcast then wakes the
                    // waiting command.
                    job.job->m_status = JOB_STATUS_RUNNING;
                    pthread_cond_broadcast(&job.job->m_cond);
                }
                Job::unlock(job.job);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        {
            // The operation lives in an inner block so that it is gone before the answering thread
            // stops and before job and info, which it uses, go out of scope.
            RootSnapOperation op(SNAP_RESTORE);
            op.setJob(job.job);
            EXPECT_EQ(op.initCommand(&info), 0);
            std::list<SoftPointer*> sps;
            for (const auto& lun : luns) sps.push_back(lunSp(lun.first, lun.second));
            out.status = op.prepareRestoringLuns(sps, discover, mayPrompt);
            SoftPointer::clearList(sps);
            // The reports belong to the operation, so they are turned into strings before deinit.
            out.numbers = reportNumbers(op.getErrorReports());
            out.messages = reportMessages(op.getErrorReports());
            op.deinit();
        }
        // The flag must be set before the join, since the thread's loop ends on nothing else.
        done = true;
        answerer.join();
        return out;
    }

    std::vector<std::pair<std::string, std::string>> made;
    std::vector<std::string> igroupsOn;
};

// Force and noprompt are both set, yet the offline LUNs are still refused, without a question. Two
// LUNs on two systems give a single report 1651 that lists both, while the example command names
// just the first, on sys1.
TEST_F(RestoreLunPrepTest, OfflineMappedLunsAreRefusedWithEveryLineAndOneExampleSystem) {
    makeForeignLun("sys1", "/vol/vol1/rlp_off_a", true);
    makeForeignLun("sys2", "/vol/vol1/rlp_off_b", true);
    const Prepared out = prepare({{"sys1", "/vol/vol1/rlp_off_a"}, {"sys2", "/vol/vol1/rlp_off_b"}},
                                 false, true, true, true);
    EXPECT_EQ(out.status, CRBL_ERROR_VIZIZ_OFFLINE);
    EXPECT_EQ(out.numbers, "1651");
    EXPECT_EQ(out.messages,
              "Please change LUN state to 'online' for the following LUNs:\n"
              "\tsys1:/vol/vol1/rlp_off_a\n\tsys2:/vol/vol1/rlp_off_b\n\n"
              "Use command, e.g. on storage system sys1:\n lun online /vol/vol1/rlp_off_a \n|");
    EXPECT_EQ(out.asked, 0);
}

TEST_F(RestoreLunPrepTest, LunsOtherHostsUseNeedForceAndConsent) {
    struct Row {
        const char* what;
        int luns;
        bool force, noprompt, mayPrompt;
        std::list<std::string> answers;
        int asked;
        const char* refusal;  // message number of the refusal, "" when the warning passes
    };
    // Without force the refusal is 1646 and nothing is asked. With force a question follows only
    // if mayPrompt is set and noprompt is not; answering "n" gives 1645. The rows that pass come
    // last, so the refused ones run before any restore preparation has got beyond the warning.
    const std::vector<Row> rows = {
        {"no force, one LUN", 1, false, false, true, {}, 0, "1646"},
        {"no force, two LUNs", 2, false, false, true, {}, 0, "1646"},
        {"force, answer no", 1, true, false, true, {"n"}, 1, "1645"},
        {"force, no question allowed", 1, true, false, false, {}, 0, ""},
        {"force and noprompt", 1, true, true, true, {}, 0, ""},
    };
    makeForeignLun("sys1", "/vol/vol1/rlp_f1", false);
    makeForeignLun("sys1", "/vol/vol1/rlp_f2", false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::pair<std::string, std::string>> luns = {{"sys1", "/vol/vol1/rlp_f1"}};
        if (row.luns == 2) luns.emplace_back("sys1", "/vol/vol1/rlp_f2");
        // makeForeignLun maps LUNs too, so the count is taken afresh for each row and compared,
        // not expected to be zero.
        const int mapsBefore = calls("sys1", "lun-map");
        const Prepared out =
            prepare(luns, false, row.mayPrompt, row.force, row.noprompt, row.answers);
        EXPECT_EQ(out.asked, row.asked);
        if (*row.refusal != 0) {
            // Refused before anything was mapped to this host.
            EXPECT_EQ(calls("sys1", "lun-map"), mapsBefore);
            EXPECT_EQ(out.numbers, row.refusal);
            if (std::string(row.refusal) == "1646") {
                EXPECT_EQ(out.status, CRBL_ERROR_LUN_MAPPED_FOREIGN);
                const std::string lines = row.luns == 2
                                              ? "2 LUNs connected also to other host(s):\n"
                                                "\tsys1:/vol/vol1/rlp_f1\n\tsys1:/vol/vol1/rlp_f2\n"
                                              : "1 LUN connected also to other host(s):\n"
                                                "\tsys1:/vol/vol1/rlp_f1\n";
                EXPECT_EQ(out.messages, "This command is going to restore " + lines +
                                            "Please use -force option\n|");
            } else {
                // A declined question has a status of its own, distinct from the one for missing
                // force.
                EXPECT_EQ(out.status, CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, 35));
            }
        } else {
            // The warning passed: whatever the host steps after it answer, it was no refusal.
            EXPECT_EQ(out.numbers.find("1646"), std::string::npos) << out.numbers;
            // Searching for the number, rather than expecting no reports, leaves room for reports
            // from later steps.
            EXPECT_EQ(out.numbers.find("1645"), std::string::npos) << out.numbers;
        }
    }
}

// An empty list succeeds even with discover set and no force: no report is made and sys1 is not
// asked for its LUNs.
TEST_F(RestoreLunPrepTest, NoLunsChangeNothing) {
    const int before = calls("sys1", "lun-list-info");
    const Prepared out = prepare({}, true, true, false, false);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.numbers, "");
    EXPECT_EQ(calls("sys1", "lun-list-info"), before);
}

}  // namespace
}  // namespace snapcmd
