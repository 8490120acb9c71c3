// The list iterations walked against storage-sim's management server: 1,000 datasets and
// 1,000 backups of one dataset, each walked whole (start, next calls, end) with a maximum of
// 1, 20 and 100 records per next call. Reported per walk: the server calls it made, records
// per second, and the time per record.
//
//   sudo build/bench/owm/owm_lists_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>

#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "sbl/owm/COWM.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmBackupCalls.h"
#include "sbl/owm/OwmDatasetRecords.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

// The number of datasets and also of backups of bench0. seed() makes them, and the walks compare
// the server's count with it.
constexpr int kRecords = 1000;
// Filled by COWMFactory::getServers() and given back through COWMFactory::deinit(). g_client is
// borrowed from the list and is not to be used after that.
std::list<COWM*> g_clients;
COWM* g_client = nullptr;

// A walk's figures: calls made, records read per second of wall time, microseconds per
// record.
void report(benchmark::State& state, long calls, long records,
            std::chrono::steady_clock::time_point since) {
    // The time since before the first walk, so start and end calls count too. For example, 1,000
    // records in 50,000 us give 20,000 records/s and 50 us/record; without records both figures
    // are 0 instead of a division by zero.
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
    state.counters["calls/walk"] = static_cast<double>(calls) / state.iterations();
    state.counters["records/s"] = records > 0 ? records / (us / 1e6) : 0;
    state.counters["us/record"] = records > 0 ? us / records : 0;
}

// If the server fills its batches, a maximum of 20 takes 50 next calls with records, one empty
// one, and the start and end calls: 53 calls per walk. A maximum of 1 takes 1,003, and one of 100
// takes 13.
void BM_DatasetWalk(benchmark::State& state) {
    const int32_t maximum = static_cast<int32_t>(state.range(0));
    long calls = 0, records = 0;
    const auto since = std::chrono::steady_clock::now();
    std::list<OwmDatasetInfo> batch;
    for (auto _ : state) {
        int32_t count = 0;
        std::string tag;
        g_client->dataset_list_info_iter_start(count, tag, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr);
        ++calls;
        int32_t got = 0;
        // The end of the list shows only as a batch of 0 records, so a next call is made even for
        // an empty list and one more follows the last record. The batch is reused, and the sum
        // counts on each call replacing its contents.
        do {
            g_client->qapi_dataset_list_info_iter_next(maximum, tag, batch, got);
            ++calls;
            records += static_cast<long>(batch.size());
        } while (got > 0);
        // Ends the iteration the tag stands for; the next walk starts with a fresh tag.
        g_client->qapi_dataset_list_info_iter_end(tag);
        ++calls;
        // The count comes from the start call. Another number than seed() made would give figures
        // for a list of another length, so the run is marked as failed.
        if (count != kRecords) state.SkipWithError("not the datasets made");
    }
    report(state, calls, records, since);
}
BENCHMARK(BM_DatasetWalk)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same walk over the backups of bench0, the one dataset that seed() gives any. The start call
// takes the tag before the count here, the reverse of the dataset call.
void BM_BackupWalk(benchmark::State& state) {
    const int32_t maximum = static_cast<int32_t>(state.range(0));
    long calls = 0, records = 0;
    const auto since = std::chrono::steady_clock::now();
    std::list<OwmBackupInfo> batch;
    for (auto _ : state) {
        int32_t count = 0;
        std::string tag;
        g_client->qapi_dp_backup_list_iter_start("bench0", tag, count, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
        ++calls;
        int32_t got = 0;
        do {
            g_client->qapi_dp_backup_list_iter_next(maximum, tag, batch, got);
            ++calls;
            records += static_cast<long>(batch.size());
        } while (got > 0);
        g_client->qapi_dp_backup_list_iter_end(tag);
        ++calls;
        if (count != kRecords) state.SkipWithError("not the backups made");
    }
    report(state, calls, records, since);
}
// Real time, since a walk spends part of its time waiting for replies, which the CPU time of this
// thread leaves out.
BENCHMARK(BM_BackupWalk)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 datasets (the first with 1,000 backup versions of one member each).
bool seed() {
    // The calls report failure by exception. The first one ends the seeding, and main() then exits
    // with 1 before a benchmark has run.
    try {
        for (int i = 0; i < kRecords; ++i) {
            int32_t id = 0;
            g_client->qapi_dataset_create("bench" + std::to_string(i), id, nullptr, nullptr,
                                          nullptr, nullptr);
        }
        OwmVersionMemberSpec member;
        member.volumeName = "vol1";
        member.snapshotName = "s1";
        member.snapshotUniqueId = "u1";
        OwmSnapshotContentSpec content;
        content.primaryName = "fs1:/vol1/qt1";
        member.contents = std::list<OwmSnapshotContentSpec>{content};
        // One member list serves all the backup versions, which differ just in the second
        // argument, running from 1000 to 1999. The datasets come first because the versions refer
        // to bench0.
        const std::list<OwmVersionMemberSpec> members{member};
        const std::list<OwmMetadataField> meta{{"host", "h1"}, {"app", "db"}};
        const std::string dataset = "bench0";
        for (int i = 0; i < kRecords; ++i) {
            int32_t backup = 0;
            g_client->qapi_dp_backup_version_create(1, 1000 + i, backup, &members, &dataset,
                                                    nullptr, &meta, nullptr, nullptr, nullptr,
                                                    nullptr);
        }
        return true;
    } catch (const _tagKVXException& e) {
        fprintf(stderr, "owm_lists_bench: %s\n", e.message.c_str());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    if (!kvbench::initialize(argc, argv, {"--benchmark_min_time=0.5"}, args)) return 1;
    if (!owmtest::started().error.empty()) {
        fprintf(stderr, "owm_lists_bench: %s\n", owmtest::started().error.why.c_str());
        return 1;
    }
    if (!owmtest::configure({"owm1"})) {
        fprintf(stderr, "owm_lists_bench: configuration failed\n");
        return 1;
    }
    COWMFactory::getServers(g_clients);
    // front() needs a list that is not empty; the configuration loaded above names one server,
    // owm1.
    g_client = g_clients.front();
    // Seeding happens once, outside the measured time. Repeating it per benchmark would change the
    // counts that the walks check.
    if (!seed()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    COWMFactory::deinit(g_clients);
    benchmark::Shutdown();
    return 0;
}
