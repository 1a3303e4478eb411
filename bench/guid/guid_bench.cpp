// Ids per second from vol_guid_create, holding the host's semaphore, with a
// regular state file and with a directory at the state file's name, where
// every save of the state fails (a failed save waits for the next save time
// as a successful one does, so the two should run at about the same rate);
// and without the semaphore, its table full. The benchmarks run in a test
// sandbox, whose /etc/zt and System V IPC namespace are its own. Run by hand:
//   <build>/bin/guid_bench
// compare.sh beside this file runs it alternately with an older build.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sandbox.h"
#include "volguid.h"

[[noreturn]] void die(int status) { exit(status); }

namespace {

const char kState[] = "/etc/zt/guid.state";

enum { kRegularFile, kDirectory, kNoSemaphore };

// Puts the kind of entry asked for at the state file's name.
bool prepare_state_name(int kind) {
    if (rmdir(kState) != 0 && unlink(kState) != 0 && errno != ENOENT) return false;
    if (kind != kDirectory) {
        vol_guid g;
        return vol_guid_create(&g) == 0;  // made by the first save
    }
    return mkdir(kState, 0755) == 0;
}

void BM_GuidCreate(benchmark::State& state) {
    const int kind = (int)state.range(0);
    static const char* const labels[] = {"regular guid.state", "directory at guid.state",
                                         "no semaphore, regular guid.state"};
    state.SetLabel(labels[kind]);
    if (!prepare_state_name(kind)) {
        state.SkipWithError("cannot prepare the state file's name");
        return;
    }
    for (auto _ : state) {
        vol_guid g;
        if (vol_guid_create(&g) != 0) {
            state.SkipWithError("generation failed");
            break;
        }
        benchmark::DoNotOptimize(g);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuidCreate)->Arg(kRegularFile)->Arg(kDirectory)->Arg(kNoSemaphore)->UseRealTime()->MinTime(1.0);

}  // namespace

// Each case runs in a process and a sandbox of its own: the generator's
// state, above all the time its next save is due, belongs to the process,
// and one case must not start from what the one before it left.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    static const char* const cases[] = {"^BM_GuidCreate/0/", "^BM_GuidCreate/1/", "^BM_GuidCreate/2/"};
    int status = 0;
    for (const char* filter : cases) {
        zt_test::Sandbox sb;
        zt_test::RunOptions opt;
        opt.timeout_sec = 600;
        auto r = sb.in_sandbox(
            [filter] {
                if (strstr(filter, "/2/") && !zt_test::fill_semaphore_table()) {
                    fprintf(stderr, "the semaphore table's limit cannot be set here\n");
                    return 1;
                }
                benchmark::RunSpecifiedBenchmarks(filter);
                fflush(stdout);
                return 0;
            },
            opt);
        // The context the library prints on the standard error stream
        // comes before the table.
        fputs(r.err.c_str(), stderr);
        fflush(stderr);
        fputs(r.out.c_str(), stdout);
        if (!r.out.empty() && r.out.back() != '\n') putchar('\n');
        fflush(stdout);
        if (r.status != 0) status = r.status;
    }
    benchmark::Shutdown();
    return status;
}
