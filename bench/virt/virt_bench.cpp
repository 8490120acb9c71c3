// What a guest adds to storage create and delete: the attach of 1 and 4 new LUNs to the guest
// and their detach, through storage-sim's virtualization plug-in service over loopback (HTTP),
// as Viziz::mapIgroup and unmapIgroup ask it one LUN at a time. A physical FC host makes none
// of these requests, so their time is what the guest adds. Reported per run: seconds, and the
// service's requests by name (per LUN one AttributeList and one create, OperationQuery polls
// about the operation's seconds plus one; per LUN one detach, each followed by a discovery).
// tests/e2e/guest_virtualization_figures.py times the whole commands, guest against a physical
// FC host.
//
//   sudo build/bench/virt/virt_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/virt/VMwareVirtualization.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/storagesim_env.h"

namespace {

constexpr const char* kGuest = "4c4c4544-0042-3510-8052-b4c04f4e3232";
constexpr const char* kVia = "127.0.0.50";
constexpr int kVirtPort = 8142;

const std::string kConfig = std::string(R"(<storage-sim>
  <system name="sys1" address="127.0.0.2" user="root" password="secret" https-port="0">
    <volume name="vol1" size="4g"/>
  </system>
  <virt-server name="via1" address="127.0.0.50" user="administrator" password="vipw"
               http-port="8142" https-port="0" polls="1">
    <guest uuid=")") + kGuest +
                            R"(" lun-limit="64">
      <fc-port wwpn="20:00:00:0c:29:00:00:01"/>
      <fc-port wwpn="20:00:00:0c:29:00:00:02"/>
    </guest>
  </virt-server>
</storage-sim>)";

class UidOs : public OsAssistantDouble {
  public:
    using OsAssistantDouble::OsAssistantDouble;
    int getOSUID(std::string& uid, std::string&) override {
        uid = kGuest;
        return 0;
    }
};

simenv::World g_world;
int g_luns = 0;

std::map<std::string, long> counts() {
    std::map<std::string, long> out;
    for (const char* call : {"AttributeList", "VIzizPassThruCreateAndAttach", "OperationQuery",
                             "VIzizPassThruDetachAndDelete", "VIzizDiscover"})
        out[call] = g_world.calls(kVia, call, kVirtPort);
    return out;
}

bool makeLun(const std::string& path) {
    httplib::Client c("127.0.0.2", 80);
    c.set_basic_auth("root", "secret");
    auto res = c.Post("/qapi/storage",
                      "<qapi version=\"1.15\"><lun-create-by-size><path>" + path +
                          "</path><size>20971520</size></lun-create-by-size></qapi>",
                      "text/xml");
    return res && res->body.find("passed") != std::string::npos;
}

void BM_AttachAndDetach(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    VMwareVirtualization client;
    std::map<std::string, long> attach, detach;
    for (auto _ : state) {
        std::vector<SoftPointer> luns;
        for (int i = 0; i < n; ++i) {
            const std::string path = "/vol/vol1/bench" + std::to_string(g_luns++);
            if (!makeLun(path)) state.SkipWithError("LUN not made");
            luns.emplace_back("Viziz", "sys1:" + path, "");
        }
        const auto before = counts();
        std::string text;
        // One LUN per request, as the storage layer maps them.
        for (SoftPointer& lun : luns)
            if (client.ExportLunsToGuest({&lun}, text) != 0) state.SkipWithError(text.c_str());
        const auto middle = counts();
        for (SoftPointer& lun : luns)
            if (client.DeportLunsFromGuest({&lun}, text) != 0) state.SkipWithError(text.c_str());
        const auto after = counts();
        for (const auto& [name, count] : middle) attach[name] += count - before.at(name);
        for (const auto& [name, count] : after) detach[name] += count - middle.at(name);
    }
    const double runs = static_cast<double>(state.iterations());
    for (const auto& [name, count] : attach)
        state.counters["attach." + name] = static_cast<double>(count) / runs;
    for (const auto& [name, count] : detach)
        state.counters["detach." + name] = static_cast<double>(count) / runs;
}
BENCHMARK(BM_AttachAndDetach)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    if (!kvbench::initialize(argc, argv, {}, args)) return 1;
    std::string why = g_world.start(kConfig, "127.0.0.2 sys1\n127.0.0.50 via1\n").why;
    if (!why.empty()) {
        fprintf(stderr, "virt_bench: %s\n", why.c_str());
        return 1;
    }
    if (!g_world.configure({{"use-https-to-virtualization-server", "off"},
                            {"virtualization-server-port", std::to_string(kVirtPort)},
                            {"virtualization-operation-timeout", "60"}})) {
        fprintf(stderr, "virt_bench: configuration failed\n");
        return 1;
    }
    assttest::Doubles doubles;
    doubles.reg<OsAssistant, UidOs>("solaris");
    if (access_set("sys1", "root", "secret", 0) != 0 ||
        access_set("via1", "administrator", "vipw", 2) != 0) {
        fprintf(stderr, "virt_bench: credentials not stored\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    g_world.stop();
    benchmark::Shutdown();
    return 0;
}
