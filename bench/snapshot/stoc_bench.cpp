// The snapshot table of contents at 1 and 1,000 entries (an entry: one disk group with one host
// volume carrying a UFS file system, on one LUN, as in the format's worked example):
//   write  - createSTOCFile to a local file;
//   parse  - parseSTOCFile of that file into a fresh table;
//   query  - every disk group and host volume looked up by name;
//   store  - createSTOC under the put-file lock onto sys1:/vol/vol1 (the clean-up untimed);
//   fetch  - readSTOC of the copy a snapshot of the volume holds.
// Figures per run: time, the peak resident-memory growth of the step, the file's size, the
// storage calls the simulator answered, and for store and fetch the 1024-byte pieces the file
// makes. The storage systems are a storage-sim the program starts in a private network
// namespace (needs root and the storage-sim target).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

class BenchTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::SnapshotTOC;
    void markCollected() { m_stocDataCollected = true; }
    void markRead() { m_stocRead = true; }
};

char* text(const std::string& value) {
    return stocStrdup(value.c_str());
}

void fill(STOC_info& info, int entries) {
    info.product_version = text("4.0");
    info.stoc_version = text("1.7");
    info.host_name = text("host1");
    info.host_os_name = text("SunOS");
    info.host_os_version = text("Generic");
    info.host_os_release = text("5.10");
    info.snap_name = text("bench");
    info.snap_filervol_name = text("sys1:/vol/vol1");
    info.twinvol_type = text("");
    info.snap_id = text("42");
    info.snap_date = text("Thu Mar 14 10:15:30 2013");
    info.inconsistent_luns = text("NO");
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        auto* dg = new STOC_dginfo;
        dg->vm_name = text("svm");
        dg->vm_version = text("1.0");
        dg->dg_name = text("dg" + n);
        dg->dg_id = text("1234" + n);
        dg->dg_type = text("dedicated");
        dg->lun_list = text("/vol/vol1/lun" + n);
        dg->dg_config_info = text("cfg" + n);
        dg->hv_info = new STOC_hvinfo;
        dg->hv_info->hv_name = text("hv" + n);
        STOC_fsinfo& fs = dg->hv_info->fs_info;
        fs.fs_type = text("ufs");
        fs.fs_mntpt = text("/mnt/fs" + n);
        fs.fs_mnt_options = text("rw,logging");
        fs.fs_cookie = text("");
        fs.has_mnt_entry = true;
        auto* lun = new STOC_luninfo;
        lun->lun_name = text("lun" + n);
        lun->lun_serial_number = text("SERIAL" + n);
        lun->filer_name = text("sys1");
        lun->filervol_name = text("/vol/vol1");
        lun->path_list = text("/dev/rdsk/c1t0d" + n + "s2");
        lun->device_config = text("dev" + n);
        lun->mptype = text("solarismpxio");
        lun->data_size = text("1048576");
        dg->lun_info = lun;
        stocAppend(info.dg_info, dg);
    }
}

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t len = strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, len, key) == 0) return atol(line.c_str() + len + 1);
    return 0;
}

// The peak resident set starts again from the present one.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long storageCalls() {
    return simenv::productCallCount(toctest::started().world.sim("127.0.0.2", "<sim-state-dump/>"));
}

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The world and one snapshot object of sys1:/vol/vol1 per snapshot name, for the whole run.
struct World {
    std::string error;
    toctest::Command op;
    std::string dir;

    World() {
        error = toctest::started().error.why;
        if (error.empty() && !toctest::configureWithCredentials()) error = "configuration failed";
        char tmpl[] = "/tmp/stoc-bench-XXXXXX";
        if (error.empty() && mkdtemp(tmpl) == nullptr) error = "no temporary directory";
        dir = tmpl;
    }
    // The snapshot object (the caller releases it).
    Snapshot* snapshot(const std::string& name) {
        int status = 0;
        SoftPointer sp("Snapshot", "sys1:/vol/vol1:" + name, "sys1");
        return Snapshot::acquire(&op, status, sp);
    }
};

World& world() {
    static World* w = new World;
    return *w;
}

struct Figures {
    long runs = 0, storage = 0, peakKb = 0, bytes = 0;
    void add(long calls, long peak) {
        ++runs;
        storage += calls;
        if (peak > peakKb) peakKb = peak;
    }
    void report(benchmark::State& state, int entries, bool pieces) const {
        const double n = runs > 0 ? double(runs) : 1.0;
        state.counters["entries"] = entries;
        state.counters["file_bytes"] = double(bytes);
        state.counters["peak_rss_growth_kb"] = double(peakKb);
        state.counters["storage_calls"] = double(storage) / n;
        if (pieces) state.counters["pieces_1024"] = double((bytes + 1023) / 1024);
    }
};

enum class Step { Write, Parse, Query, Store, Fetch };

void BM_Stoc(benchmark::State& state, Step step) {
    World& w = world();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const int entries = static_cast<int>(state.range(0));
    const std::string snapName = "bench" + std::to_string(entries);
    Snapshot* snapshot = w.snapshot(snapName);
    if (snapshot == nullptr) {
        state.SkipWithError("no snapshot object");
        return;
    }
    auto source = std::make_unique<BenchTOC>(snapshot, "");
    fill(source->m_STOC, entries);
    source->markCollected();
    const std::string local = w.dir + "/" + snapName + ".stoc.xml";
    Figures figures;
    if (source->createSTOCFile(local.c_str()) != 0) state.SkipWithError("write failed");
    figures.bytes = fileSize(local);

    // The fetch reads the copy a snapshot took; it is taken once, before the runs.
    if (step == Step::Fetch) {
        int status = source->createSTOC(true);
        FilerVolume* volume =
            status == 0 ? FilerVolume::acquire(&w.op, status, snapshot->getFilerVolumeSoftPointer())
                        : nullptr;
        if (volume != nullptr) {
            volume->deleteSnapshot(snapName);
            status = volume->takeSnapshot(snapName);
            FilerVolume::release(volume);
        }
        source->cleanupSTOC(false);
        if (status != 0) state.SkipWithError("cannot take the snapshot");
    }
    std::unique_ptr<BenchTOC> parsed;
    if (step == Step::Query) {
        parsed = std::make_unique<BenchTOC>(snapshot, "");
        if (parsed->parseSTOCFile(local.c_str()) != 0) state.SkipWithError("parse failed");
        parsed->markRead();
    }

    for (auto _ : state) {
        state.PauseTiming();
        const long callsBefore = storageCalls();
        const long rssBefore = statusKb("VmRSS:");
        resetPeak();
        std::unique_ptr<BenchTOC> target;
        if (step == Step::Parse || step == Step::Fetch)
            target = std::make_unique<BenchTOC>(snapshot, "");
        state.ResumeTiming();
        int status = 0;
        switch (step) {
            case Step::Write:
                status = source->createSTOCFile(local.c_str());
                break;
            case Step::Parse:
                status = target->parseSTOCFile(local.c_str());
                break;
            case Step::Query:
                for (int i = 0; i < entries && status == 0; ++i) {
                    STOC_hvinfo* hv = nullptr;
                    STOC_dginfo* dg = nullptr;
                    const std::string n = std::to_string(i);
                    status = parsed->get_dg_info("dg" + n, dg);
                    if (status == 0) status = parsed->get_hv_info(dg, "hv" + n, hv);
                }
                break;
            case Step::Store:
                status = source->createSTOC(true);
                break;
            case Step::Fetch: {
                STOC_info* info = nullptr;
                status = target->readSTOC(info);
                break;
            }
        }
        state.PauseTiming();
        const long peak = statusKb("VmHWM:") - rssBefore;
        if (step == Step::Store) {
            figures.add(storageCalls() - callsBefore, peak);
            source->cleanupSTOC(false);
        } else {
            figures.add(storageCalls() - callsBefore, peak);
        }
        target.reset();
        if (status != 0) {
            state.SkipWithError(("step failed: " + std::to_string(status) + " " +
                                 optest::messages(w.op.getErrorReports()))
                                    .c_str());
            break;
        }
        state.ResumeTiming();
    }
    figures.report(state, entries, step == Step::Store || step == Step::Fetch);
    parsed.reset();
    source.reset();
    Snapshot::release(snapshot);
}

#define STOC_BENCH(name, step)             \
    BENCHMARK_CAPTURE(BM_Stoc, name, step) \
        ->Arg(1)                           \
        ->Arg(1000)                        \
        ->Unit(benchmark::kMillisecond)    \
        ->UseRealTime()                    \
        ->Iterations(3)

STOC_BENCH(write, Step::Write);
STOC_BENCH(parse, Step::Parse);
STOC_BENCH(query, Step::Query);
STOC_BENCH(store, Step::Store);
STOC_BENCH(fetch, Step::Fetch);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SblDataBank::removeAll();
    return 0;
}
