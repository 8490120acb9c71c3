// The clone split bookkeeping: result builders, the job-state records, the lookups over the
// job queue and the progress arithmetic.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sbl/commands/CloneSplitRecords.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/daemon/Job.h"
#include "soap/soapH.h"
#include "tests/sbl/daemon/jobs_test_util.h"

namespace {

// The builders take bytes and their records hold MiB, so 20 * kGiB goes in and 20480 is expected
// back. The 64-bit type matters because 30 * kGiB does not fit in 32 bits.
constexpr int64_t kMiB = 1048576;
constexpr int64_t kGiB = 1024 * kMiB;

// Gives each test a gSOAP context of its own. The responses made with the soap_new__ functions
// belong to that context, so no test deletes them. The teardown order is fixed by gSOAP:
// soap_destroy removes the managed objects and soap_end the remaining data while the context still
// exists, and soap_free must come last.
class CloneSplitRecords : public ::testing::Test {
  protected:
    void SetUp() override { soap = soap_new(); }
    void TearDown() override {
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
    struct soap* soap = nullptr;
};

TEST_F(CloneSplitRecords, EstimateRecordsComputeAmountsInMiBAndCountContainersOnce) {
    struct Row {
        const char* what;
        bool volumeClone;
        int64_t x, y, z, w;
        int64_t owned, shared, required, available;
    };
    // The LUN rows expect owned = y - w but not below 0, shared = w and required = x - owned: 10 -
    // 4 = 6 GiB owned, 20 - 6 = 14 GiB required. In the second row 2 - 4 is raised to 0, so the
    // full 20 GiB are required. The volume clone expects shared and required = x and owned = y -
    // x, which may go negative: 10 - 12 = -2 GiB, or -2048.
    const std::vector<Row> rows = {
        {"LUN clone 20 GiB, 10 GiB occupied, 4 GiB data", false, 20 * kGiB, 10 * kGiB, 30 * kGiB,
         4 * kGiB, 6144, 4096, 14336, 30720},
        {"LUN clone occupied below its data size", false, 20 * kGiB, 2 * kGiB, 30 * kGiB, 4 * kGiB,
         0, 4096, 20480, 30720},
        {"volume clone whose estimate exceeds its size", true, 12 * kGiB, 10 * kGiB, 30 * kGiB, 0,
         -2048, 12288, 12288, 30720},
        {"amounts under one MiB either way", true, kMiB - 1, 0, -(kMiB - 1), 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto* response = soap_new__KVCloneSplit__KVCloneSplitEstimateResponse(soap);
        addSplitEstimateRecord(soap, response, "/mnt/db", "sys1:/vol/vol1", "", 0, true, row.x,
                               row.y, row.z, row.w, row.volumeClone);
        ASSERT_NE(response->Results, nullptr);
        ASSERT_EQ(response->Results->SplitEstimateResult.size(), 1u);
        const auto* record = response->Results->SplitEstimateResult[0];
        EXPECT_EQ(record->OwnedSpace, row.owned);
        EXPECT_EQ(record->SharedSpace, row.shared);
        EXPECT_EQ(record->RequiredSpace, row.required);
        EXPECT_EQ(record->AvailableSpace, row.available);
    }
    // The conversion rounds toward zero for both signs. A right shift would turn -1 byte into -1
    // MiB and report a small shortfall as a whole unit.
    EXPECT_EQ(bytesToMiB(-1), 0);
    EXPECT_EQ(bytesToMiB(-kMiB), -1);
    EXPECT_EQ(bytesToMiB(kMiB - 1), 0);

    // Two LUN clones of one volume and a refused clone: the volume's free space counts once,
    // the refusal adds nothing and leaves the space verdict alone.
    auto* response = soap_new__KVCloneSplit__KVCloneSplitEstimateResponse(soap);
    addSplitEstimateRecord(soap, response, "a", "sys1:/vol/vol1", "", 0, true, kGiB, 0, 8 * kGiB, 0,
                           false);
    addSplitEstimateRecord(soap, response, "b", "", "Lun does not exist", 805, true, 0, 0, 0, 0,
                           false);
    // Names the same volume as the first call and passes false where the other calls pass true.
    // The volume's 8 GiB then stand once in the summary, while this clone's need still adds up:
    // 1024 + 2048 = 3072.
    addSplitEstimateRecord(soap, response, "c", "sys1:/vol/vol1", "", 0, false, 2 * kGiB, 0,
                           8 * kGiB, 0, false);
    ASSERT_NE(response->Summary, nullptr);
    EXPECT_EQ(response->Summary->AvailableSpace, 8192);
    EXPECT_EQ(response->Summary->RequiredSpace, 3072);
    ASSERT_NE(response->spaceSufficient, nullptr);
    EXPECT_TRUE(*response->spaceSufficient);
    EXPECT_EQ(response->Results->SplitEstimateResult[1]->Message->returnCode, 805);
    // Available space equal to the need is not sufficient for the estimate's verdict.
    addSplitEstimateRecord(soap, response, "d", "sys1:/vol/vol2", "", 0, true, kGiB, 0, kGiB, 0,
                           false);
    // Over both volumes 9 GiB are free against a need of 4 GiB, so totals alone would still give
    // true. The verdict falls because of vol2 by itself, 1 GiB free against 1 GiB needed, and this
    // one volume overrides the earlier true.
    EXPECT_FALSE(*response->spaceSufficient);
}

TEST_F(CloneSplitRecords, StatusRecordsAndOverallPercent) {
    auto* response = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(soap);
    addFileSpecStatusRecord(soap, response, "/mnt/a", "", 0, 100, 0, 0);
    addFileSpecStatusRecord(soap, response, "/mnt/b", "", 0, 40, 0, 0);
    addFileSpecStatusRecord(soap, response, "/mnt/c", "Insufficient storage space", 809, 30, 9, 3);
    const auto& records = response->Results->SplitStatusResult;
    ASSERT_EQ(records.size(), 3u);
    // No block counts were passed for this finished split. It is reported as 1 of 1 block so that
    // completed and total agree with 100 percent, while the unfinished second record keeps a total
    // of 0.
    EXPECT_EQ(records[0]->TotalBlocks, 1);
    EXPECT_EQ(records[0]->CompletedBlocks, 1);
    EXPECT_EQ(records[1]->PercentDone, 40);
    EXPECT_EQ(records[1]->TotalBlocks, 0);
    // The call passed 30 percent together with an error code; the error resets the progress shown
    // to 0.
    EXPECT_EQ(records[2]->PercentDone, 0);
    EXPECT_STREQ(records[2]->Message->text, "Insufficient storage space");

    SplitStatusEntry running;
    running.percentDone = 50;
    running.blocksTotal = 300;
    running.blocksCompleted = 150;
    SplitStatusEntry done;
    done.percentDone = 100;
    done.blocksTotal = 100;
    done.blocksCompleted = 100;
    done.state = SPLIT_ENTRY_SUCCEEDED;
    done.messageCode = CS_MSG_COMPLETE;
    done.messageText = "100% complete";
    SplitStatusEntry gone;
    gone.removed = 1;
    gone.state = SPLIT_ENTRY_FAILED;
    // The map holds pointers to the local entries, so a later change to an entry shows in the next
    // result without rebuilding the map.
    SplitStatusMap map{{"/mnt/a", &running}, {"/mnt/b", &done}, {"/mnt/c", &gone}};
    auto* status = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(soap);
    addSplitStatusResult(soap, &map, status, "", 0, "J1");
    // The percentage is weighted by blocks and cut to a whole number, 62.5 to 62. A plain average
    // of the two running figures, 50 and 100, would give 75.
    EXPECT_EQ(status->OverallPercent, 62);  // 250 x 100 / 400
    const auto& rows = status->Results->SplitStatusResult;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_STREQ(rows[0]->JobId, "J1");
    EXPECT_EQ(rows[1]->Message->returnCode, 0);  // "100% complete" reads as success
    EXPECT_STREQ(rows[1]->Message->text, "");
    // The entry itself carries no message. Its removed mark is enough for the builder to supply
    // this code and text.
    EXPECT_EQ(rows[2]->Message->returnCode, 809);
    EXPECT_STREQ(rows[2]->Message->text, "already removed from the job");

    // Only the percentage changes; the blocks still say 150 of 300. The overall 100 expected below
    // therefore comes from the entries' own percentages, not from 250 of 400 blocks, and the
    // removed entry does not hold it back.
    running.percentDone = 100;
    auto* finished = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(soap);
    addSplitStatusResult(soap, &map, finished, "", 0, "");
    EXPECT_EQ(finished->OverallPercent, 100);
    SplitStatusMap empty;
    auto* none = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(soap);
    addSplitStatusResult(soap, &empty, none, "", 0, "");
    // With no entries there are no blocks to divide by, and the result counts as finished.
    EXPECT_EQ(none->OverallPercent, 100);
}

TEST_F(CloneSplitRecords, JobStateResultsByState) {
    struct Row {
        int32_t state;
        const char* text;
        int32_t code;
        int returned;
        bool allValid;
    };
    // Only a split in progress gives a non-zero return value, so a caller can tell "not finished
    // yet" from a final state. A failure returns 0 and shows up in the record and in AllValid
    // instead. The unknown state 7 is treated as a success with an empty text.
    const std::vector<Row> rows = {
        {SPLIT_ENTRY_FAILED, "split failed", 806, 0, false},
        {SPLIT_ENTRY_SUCCEEDED, "succeeded", 0, 0, true},
        {SPLIT_ENTRY_IN_PROGRESS, "Split in progress", 812, 812, true},
        {SPLIT_ENTRY_STOPPED, "Stopped already", 0, 0, true},
        {7, "", 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        auto* response = soap_new__KVCloneSplit__KVCloneSplitResultResponse(soap);
        EXPECT_EQ(addSplitJobStateResult(soap, response, row.state, 40, "/mnt/lc"), row.returned);
        ASSERT_EQ(response->Results->SplitJobResult.size(), 1u);
        const auto* record = response->Results->SplitJobResult[0];
        EXPECT_STREQ(record->Message->text, row.text);
        EXPECT_EQ(record->Message->returnCode, row.code);
        EXPECT_EQ(record->Value, 40);
        // Success follows the record's code, so a split in progress (812) has Success 0 although
        // AllValid does not turn false for it.
        EXPECT_EQ(record->Success != 0, row.code == 0);
        // AllValid is optional in the response; a null pointer means that nothing has invalidated
        // the result.
        EXPECT_EQ(response->AllValid == nullptr || *response->AllValid != 0, row.allValid);
        ASSERT_NE(response->Message, nullptr);
        EXPECT_EQ(response->Message->returnCode, 0);
    }
}

// The failure is added first on purpose: if each record simply overwrote the response's message,
// the later success would hide it and the code would end as 0.
TEST_F(CloneSplitRecords, StopRecordsSetTheResponseCodeOnFailure) {
    auto* response = soap_new__KVCloneSplit__KVCloneSplitStopResponse(soap);
    addSplitStopResult(soap, response, "/mnt/lc", "LUN busy", 808, 0, true);
    ASSERT_NE(response->Message, nullptr);
    EXPECT_EQ(response->Message->returnCode, 808);
    EXPECT_EQ(response->Stopped, 0);
    addSplitStopResult(soap, response, "/mnt/vc", "", 0, 0, false);
    const auto& records = response->Results->SplitStopResult;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->Success, 0);
    EXPECT_EQ(records[1]->Success, 1);
    EXPECT_EQ(response->Message->returnCode, 808);  // a later success keeps the failure code
}

// A LUN of 400 GiB at 4 KiB blocks has 104,857,600 blocks: completed x 100 passes 2^31 long
// before the end.
TEST(CloneSplitProgress, PercentOfLargeLunsDoesNotOverflow) {
    const int64_t blocks = 400 * kGiB / 4096;
    // The first step already needs 64-bit arithmetic: 26,214,400 blocks x 100 = 2,621,440,000,
    // above the 32-bit limit of 2,147,483,647.
    for (int step = 1; step <= 4; ++step)
        EXPECT_EQ(splitPercent(blocks * step / 4, blocks), 25 * step) << step;
    EXPECT_EQ(splitPercent(1, 3), 33);
    // An unknown total gives 0 percent instead of a division by zero. This differs from the
    // overall percentage of an empty map, which is 100.
    EXPECT_EQ(splitPercent(5, 0), 0);
}

TEST(CloneSplitText, TrimWhitespaceKeepsCarriageReturns) {
    const std::vector<std::pair<std::string, std::string>> rows = {{"lun-clone ", "lun-clone"},
                                                                   {"\t twinvol\n", "twinvol"},
                                                                   {" \n\t", ""},
                                                                   {"No\r", "No\r"},
                                                                   {"a b", "a b"},
                                                                   {"", ""}};
    for (const auto& [in, out] : rows) {
        std::string text = in;
        // The function trims its argument in place and also returns the trimmed text, so both are
        // compared. A trim based on isspace would fail the "No\r" row.
        EXPECT_EQ(DSMetadataParser::trimWhitespace(text), out);
        EXPECT_EQ(text, out);
    }
}

// The locks and the configuration come first because the jobs made in the tests rely on them. In
// teardown the queue is emptied before the soap context is freed, since the jobs were built with
// that context.
class SplitLookups : public ::testing::Test {
  protected:
    void SetUp() override {
        jobtest::initLocks();
        dir = credtest::makeTempDir();
        ASSERT_TRUE(jobtest::loadConfig(dir));
        soap = soap_new();
    }
    void TearDown() override {
        jobtest::clearQueue();
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
        std::filesystem::remove_all(dir);
    }
    // A queued job; with names, a split start job whose map holds them (removed when the name
    // begins with "-").
    Job* splitJob(const std::vector<std::string>& names, bool keepAlive = true,
                  bool withInfo = true) {
        job_input input{};
        input.cmd_type = KVAPI_CLONE_SPLIT_START;
        input.flag = keepAlive ? JOB_INPUT_KEEPALIVE : JOB_INPUT_SYNC_REQUEST;
        // No separate enqueue step follows: the lookups find a job once it is constructed. The
        // order in which a test creates its jobs is therefore their order in the queue.
        Job* job = new Job(soap, &input);
        if (!withInfo) return job;
        job->m_splitJobInfo = new SplitJobInfo;
        job->m_splitJobInfo->statusMap.reset(new SplitStatusMap);
        for (const std::string& name : names) {
            auto* entry = new SplitStatusEntry;
            std::string key = name;
            // The name "-/mnt/a" becomes the key "/mnt/a" with removed set. Testing key[0] is
            // valid even for an empty name, where std::string yields a null character.
            if (key[0] == '-') {
                key = key.substr(1);
                entry->removed = 1;
            }
            entry->cloneType = "lun-clone";
            (*job->m_splitJobInfo->statusMap)[key] = entry;
        }
        return job;
    }
    std::string dir;
    struct soap* soap = nullptr;
};

TEST_F(SplitLookups, RunningSplitsAreFoundByTheRulesOfTheQueue) {
    auto* none = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(soap);
    collectAllSplitStatus(soap, none);
    ASSERT_NE(none->Message, nullptr);
    EXPECT_EQ(none->Message->returnCode, 809);
    EXPECT_STREQ(none->Message->text, "No Split is currently in progress.");
    EXPECT_TRUE(none->Results->SplitStatusResult.empty());

    Job* plain = splitJob({"/mnt/a"}, false);     // not a keep-alive job
    Job* unattached = splitJob({}, true, false);  // start job still being set up
    Job* removed = splitJob({"-/mnt/a"});         // the name left the job
    Job* over = splitJob({"/mnt/a", "/mnt/b"});   // bookkeeping over
    over->m_splitJobInfo->over = 1;
    Job* first = splitJob({"/mnt/a", "/mnt/c"});
    Job* second = splitJob({"/mnt/a"});
    (void)plain;
    (void)unattached;
    (void)removed;
    (void)second;
    // Four jobs before this one also concern /mnt/a or hold no map at all, and each is passed over
    // for its own reason: no keep-alive, no split information, name removed, bookkeeping over. Of
    // the two that qualify, the earlier in the queue wins.
    EXPECT_EQ(findRunningSplitStatus("/mnt/a"), (*first->m_splitJobInfo->statusMap)["/mnt/a"]);
    EXPECT_EQ(findRunningSplitStatus("/mnt/b"), nullptr);
    EXPECT_EQ(findRunningSplitJob("/mnt/b"), over);  // the job lookup ignores "over"
    EXPECT_EQ(findRunningSplitJob("/mnt/a"), over);
    EXPECT_EQ(findRunningSplitJob("/mnt/zz"), nullptr);

    auto* all = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(soap);
    // Collecting is broader than the lookup by name: removed entries and jobs that are over are
    // still reported. Only the job without keep-alive and the one without split information
    // contribute nothing.
    collectAllSplitStatus(soap, all);
    // removed, over, first and second report their maps, each record with its job's tag.
    EXPECT_EQ(all->Results->SplitStatusResult.size(), 1u + 2u + 2u + 1u);
    EXPECT_STREQ(all->Results->SplitStatusResult.back()->JobId, second->m_tag);
}

}  // namespace
