// A file system translated down to its LUNs: on the volume of a disk set of 1 and 100 LUNs,
// and on the raw device of one LUN, over the doubles of the disk-group tests (no SCSI, no
// storage system: what is measured is the objects' own work and the assistant calls they
// make). Counters: assistant calls per translation, of the volume manager and of the multipath
// assistant, and the LUN devices found.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <list>
#include <string>

#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "tests/sbl/host/dg_world.h"

namespace {

class Ufs : public FsAssistantDouble {
  public:
    Ufs() : FsAssistantDouble("solarisufs") {}
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
    int hasCapability(FsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
};

// The world's OS double that also names the device mounted on a mount point.
class MountOs : public dgtest::OsDouble {
  public:
    int getFileSystemDevice(const std::string& mountPoint, bool, std::string& device,
                            std::string&) override {
        for (const auto& [dev, mp] : mounts)
            if (mp == mountPoint) {
                device = dev;
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
};

// Replaces the world's OS double by a MountOs with the same mounts.
MountOs* mountOs(dgtest::World& w) {
    assttest::emptyRegistry<OsAssistant>();
    MountOs* os = w.doubles.reg<OsAssistant, MountOs>();
    w.os = os;
    return os;
}

void measure(benchmark::State& state, dgtest::World& w, const std::string& mountPoint) {
    w.doubles.reg<FsAssistant, Ufs>();
    int status = 0;
    FileSystem* fs = FileSystem::acquire(&w.op, status, SoftPointer("FileSystem", mountPoint, ""));
    if (fs == nullptr) {
        fprintf(stderr, "%s\n", optest::messages(w.op.getErrorReports()).c_str());
        state.SkipWithError("the file system could not be acquired");
        return;
    }
    const int vmBefore = w.vm->callCount, mpBefore = w.mp->callCount;
    size_t found = 0;
    for (auto _ : state) {
        fs->m_translated = false;
        std::list<SoftPointer*> luns;
        if (fs->translate() != 0 || FileSpec::getVizizSoftPtrs(fs, luns) != 0) {
            fprintf(stderr, "%s\n", optest::messages(w.op.getErrorReports()).c_str());
            state.SkipWithError("translation failed");
            break;
        }
        // The doubles' LUN devices name no LUN object: count the LUN devices found.
        std::list<SoftPointer*> devices;
        fs->getMetaDeviceSoftPtrs(devices);
        found = devices.size();  // both lists borrow the objects' soft pointers
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vm_calls"] = (w.vm->callCount - vmBefore) / n;
    state.counters["mp_calls"] = (w.mp->callCount - mpBefore) / n;
    state.counters["lun_devices"] = static_cast<double>(found);
    FileSystem::release(fs);
}

void BM_FileSystemOnHostVolume(benchmark::State& state) {
    const int luns = static_cast<int>(state.range(0));
    dgtest::World w;
    mountOs(w);
    w.mp->ports = 2;
    for (int i = 0; i < luns; ++i) {
        const std::string disk = "lun" + std::to_string(i);
        w.addLun(disk);
        w.vm->groups["bench"].disks.push_back("mplu:" + disk);
    }
    w.vm->groups["bench"].hostVolumes.push_back("d0");
    int status = 0;
    DiskGroup* dg = DiskGroup::acquire(
        &w.op, status, SoftPointer("DiskGroup", dgtest::longDg("bench"), "solarissvm"));
    if (dg == nullptr || dg->translate() != 0 || dg->linkMetaDevices() != 0) {
        state.SkipWithError("the group could not be linked");
        return;
    }
    w.os->mounts[dgtest::longDg("bench") + "/dsk/d0"] = "/mnt/bench";
    measure(state, w, "/mnt/bench");
    DiskGroup::release(dg);
}
BENCHMARK(BM_FileSystemOnHostVolume)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_FileSystemOnRawLun(benchmark::State& state) {
    dgtest::World w;
    mountOs(w);
    w.addLun("lunR");
    w.os->mounts[dgtest::MpDouble::path("lunR", 0)] = "/mnt/raw";
    measure(state, w, "/mnt/raw");
}
BENCHMARK(BM_FileSystemOnRawLun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
