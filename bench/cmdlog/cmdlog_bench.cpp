// Records per second from cbr_cmdlog when every record rotates the log (a
// 2 KB limit and records of about 2 KB): with a keep count of 5, where each
// rotation gives up copy 1 and moves the others down, and with every copy
// kept on top of 0, 1000 or 10000 copies already there, where a rotation
// reads the whole log directory to find the highest copy. Each case runs in a
// process and a sandbox of its own, whose /etc/zt is a temporary directory
// (on the disk that holds TMPDIR). Run by hand:
//   <build>/bin/cmdlog_bench
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "cmdlog.h"
#include "sandbox.h"

[[noreturn]] void die(int status) { exit(status); }

namespace {

// The control file: a 2 KB limit, warnings on, the next copy number after
// the copies already there.
bool set_control(int32_t keep, int32_t next) {
    struct zt_cntl_blk b = {10, 0, 2, keep, next, 1, -1};
    return cbr_writecntlfile(1, &b) == 0;
}

void BM_RecordThatRotates(benchmark::State& state) {
    const int keep = (int)state.range(0), copies = (int)state.range(1);
    state.SetLabel(keep == -1 ? "every copy kept, " + std::to_string(copies) + " copies there" : "keep 5");
    std::string arg(2100, 'p');
    char* argv[] = {(char*)"/sbin/cmd", arg.data(), nullptr};
    for (auto _ : state) {
        if (cbr_cmdlog(2, argv, 3) != 0) {
            state.SkipWithError("record not written");
            break;
        }
        // Every copy kept: the copies made here go, so the directory keeps
        // the size the case names.
        if (keep == -1) {
            state.PauseTiming();
            char p[64];
            snprintf(p, sizeof p, "/etc/zt/log/cmdlog.%d", copies + 1);
            unlink(p);
            if (!set_control(-1, copies + 1)) state.SkipWithError("control file");
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordThatRotates)
    ->Args({5, 0})
    ->Args({-1, 0})
    ->Args({-1, 1000})
    ->Args({-1, 10000})
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    static const struct {
        const char* filter;
        int keep, copies;
    } cases[] = {
        {"^BM_RecordThatRotates/5/0/", 5, 0},
        {"^BM_RecordThatRotates/-1/0/", -1, 0},
        {"^BM_RecordThatRotates/-1/1000/", -1, 1000},
        {"^BM_RecordThatRotates/-1/10000/", -1, 10000},
    };
    int status = 0;
    for (const auto& c : cases) {
        zt_test::Sandbox sb;
        sb.mkdir_p("/etc/zt/log");
        for (int i = 1; i <= c.copies; i++) sb.write_file("/etc/zt/log/cmdlog." + std::to_string(i), "", 0600);
        zt_test::RunOptions opt;
        opt.timeout_sec = 600;
        auto r = sb.in_sandbox(
            [&c] {
                if (!set_control(c.keep, c.copies + 1)) return 1;
                benchmark::RunSpecifiedBenchmarks(c.filter);
                fflush(stdout);
                return 0;
            },
            opt);
        fputs(r.err.c_str(), stderr);
        fputs(r.out.c_str(), stdout);
        if (!r.out.empty() && r.out.back() != '\n') putchar('\n');
        fflush(stdout);
        if (r.status != 0) status = 1;
    }
    return status;
}
