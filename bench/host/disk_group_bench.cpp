// Translation of a disk group down to its device paths and the linking of its LUN devices, for
// groups of 1 and 100 LUNs seen through two paths each, over the doubles of the disk-group
// tests (no SCSI, no storage system: what is measured is the group's own work and the number
// of assistant calls it makes). Counters: assistant calls per translation, of the volume
// manager and of the multipath assistant.
#include <benchmark/benchmark.h>

#include <string>

#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "tests/sbl/host/dg_world.h"

namespace {

void BM_TranslateDiskGroup(benchmark::State& state) {
    const int luns = static_cast<int>(state.range(0));
    dgtest::World w;
    w.mp->ports = 2;
    for (int i = 0; i < luns; ++i) {
        const std::string disk = "lun" + std::to_string(i);
        w.addLun(disk);
        w.vm->groups["bench"].disks.push_back("mplu:" + disk);
    }
    int status = 0;
    SoftPointer sp("DiskGroup", dgtest::longDg("bench"), "solarissvm");
    DiskGroup* dg = DiskGroup::acquire(&w.op, status, sp);
    if (dg == nullptr) {
        state.SkipWithError("the group could not be acquired");
        return;
    }
    const int vmBefore = w.vm->callCount, mpBefore = w.mp->callCount;
    for (auto _ : state) {
        dg->m_translated = false;
        if (dg->translate() != 0 || dg->linkMetaDevices() != 0) {
            state.SkipWithError("translation failed");
            break;
        }
        std::list<SoftPointer*> mds;
        dg->getMetaDeviceSoftPtrs(mds);
        benchmark::DoNotOptimize(mds.size());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vm_calls"] = (w.vm->callCount - vmBefore) / n;
    state.counters["mp_calls"] = (w.mp->callCount - mpBefore) / n;
    state.counters["paths"] = static_cast<double>(dg->m_physDevSoftPtrList.size());
    DiskGroup::release(dg);
}
BENCHMARK(BM_TranslateDiskGroup)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
