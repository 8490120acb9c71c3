// Assistant bridge calls per second: a method doing no host work, one handing back a list of
// 1000 texts, and one running a host command ("uname -r") through the assistants' runner.
// The interpreter is started as the daemon starts it; the methods belong to a flavour object
// of the benchmark's own, defined in the interpreter before the first call.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "assistant/bridge/assist_bridge.h"
#include "cli/perl.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>

namespace {

const char kFlavour[] = R"perl(
{ my $t = $main::_module_lookup; my $key = 'bench:Crbl/BenchSampleAssistant.pm';
  $t->{lookup}{'Crbl/BenchSampleAssistant.pm'} = $key; $t->{code}{$key} = 0;
  $t->{already}{$key} = 1; }
package Crbl::BenchSampleAssistant;
our @ISA = ('Crbl::Assistant');
my @thousand = map { "/dev/dsk/c2t${_}d0s2" } 1 .. 1000;
sub new { Crbl::SblCommon::new(shift) }
sub nothing { {RETVAL => 0, error_string => '', answer => 1} }
sub thousand { {RETVAL => 0, error_string => '', devices => \@thousand} }
sub uname { my $self = shift; my $rh = $self->execute('uname -r');
            {RETVAL => $rh->{RETVAL}, error_string => $rh->{error_string}, release => $rh->{error_string}} }
1;
)perl";

void startInterpreter() {
    static bool started = false;
    if (started) return;
    started = true;
    static char program[] = "/opt/TSLYkelvane/bin/kelvaned";
    static char word[] = "start";
    static char* argv[] = {program, word, nullptr};
    crbl_perl_init(2, argv);
    crbl_perl_run_main();
    crbl_perl_lock();
    crbl_perl_set_context();
    dTHXa(g_perlInterpreter);
    eval_pv(kFlavour, TRUE);
    crbl_perl_unlock();
}

void BM_BridgeNoHostWork(benchmark::State& state) {
    startInterpreter();
    for (auto _ : state) {
        crbl_bool_t answer = 0;
        char* error = nullptr;
        crbl_bridge_out out[] = {crbl_out_bool("answer", &answer)};
        if (crbl_bridge_call("sample", "bench", "nothing", nullptr, 0, out, 1, &error) != 0)
            state.SkipWithError("call failed");
        free(error);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeNoHostWork);

void BM_BridgeThousandEntryList(benchmark::State& state) {
    startInterpreter();
    for (auto _ : state) {
        string_array* devices = nullptr;
        char* error = nullptr;
        crbl_bridge_out out[] = {crbl_out_list("devices", &devices)};
        if (crbl_bridge_call("sample", "bench", "thousand", nullptr, 0, out, 1, &error) != 0 ||
            devices == nullptr || devices->count != 1000)
            state.SkipWithError("call failed");
        if (devices != nullptr) string_array_free(devices);
        free(error);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeThousandEntryList);

void BM_BridgeRunningUname(benchmark::State& state) {
    startInterpreter();
    for (auto _ : state) {
        char* release = nullptr;
        char* error = nullptr;
        crbl_bridge_out out[] = {crbl_out_text("release", &release)};
        if (crbl_bridge_call("sample", "bench", "uname", nullptr, 0, out, 1, &error) != 0)
            state.SkipWithError("call failed");
        free(release);
        free(error);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeRunningUname);

}  // namespace

BENCHMARK_MAIN();
