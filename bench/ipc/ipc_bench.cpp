// Round trips per second: the daemon client against ztconfigd-sim (request
// log off) beside a plain ping-pong of the same frame bytes over a
// socketpair between two processes, the physical limit of this machine.
// Prints the client's share of the ping-pong rate at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>
#include <string>

#include "clntipc.h"

#ifndef ZT_BIN_DIR
#define ZT_BIN_DIR "."
#endif

namespace {

constexpr uint32_t kEcho = 60010;  // the daemon's echo request
constexpr size_t kPayload = 16;    // a frame of 32 bytes each way

pid_t daemon_pid = -1;
char rdv_dir[] = "/tmp/ipcbench.XXXXXX";
std::string rdv_path;

void stop_daemon() {
    if (daemon_pid > 0) {
        kill(daemon_pid, SIGTERM);
        waitpid(daemon_pid, nullptr, 0);
        daemon_pid = -1;
        rmdir(rdv_dir);
    }
}

bool start_daemon() {
    if (!mkdtemp(rdv_dir)) return false;
    rdv_path = std::string(rdv_dir) + "/rdv";
    daemon_pid = fork();
    if (daemon_pid == 0) {
        execl(ZT_BIN_DIR "/ztconfigd-sim", "ztconfigd-sim", "-s", rdv_path.c_str(), (char*)nullptr);
        _exit(127);
    }
    struct stat st;
    for (int i = 0; i < 500 && stat(rdv_path.c_str(), &st) != 0; i++) usleep(10000);
    vol_set_rendezvous(rdv_path.c_str());
    vol_set_retry(3, 0);
    return vol_open() >= 0;
}

void BM_ClientRoundTrip(benchmark::State& state) {
    if (daemon_pid < 0 && !start_daemon()) {
        state.SkipWithError("daemon did not start");
        return;
    }
    char req[kPayload], rsp[kPayload];
    memset(req, 'q', sizeof req);
    struct iovec rq = {req, sizeof req}, rp = {rsp, sizeof rsp};
    for (auto _ : state) {
        if (_vol_send(kEcho, &rq, 1, &rp, 1) != 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientRoundTrip)->UseRealTime()->MinTime(0.5);

bool full_io(int fd, char* p, size_t n, bool wr) {
    while (n > 0) {
        ssize_t k = wr ? write(fd, p, n) : read(fd, p, n);
        if (k <= 0) return false;
        p += k;
        n -= (size_t)k;
    }
    return true;
}

void BM_PlainPingPong(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    constexpr size_t kFrame = 12 + kPayload + 4;
    pid_t echo = fork();
    if (echo == 0) {
        close(sv[0]);
        char b[kFrame];
        while (full_io(sv[1], b, sizeof b, false) && full_io(sv[1], b, sizeof b, true)) {
        }
        _exit(0);
    }
    close(sv[1]);
    char b[kFrame];
    memset(b, 'q', sizeof b);
    for (auto _ : state) {
        if (!full_io(sv[0], b, sizeof b, true) || !full_io(sv[0], b, sizeof b, false)) {
            state.SkipWithError("ping-pong failed");
            break;
        }
    }
    close(sv[0]);
    waitpid(echo, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainPingPong)->UseRealTime()->MinTime(0.5);

// Keeps each run's rate so that the ratio can be printed at the end.
// Colours only on a terminal, so that output kept in a file holds no escape
// bytes.
class RateReporter : public benchmark::ConsoleReporter {
public:
    RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            // Medians when repeated, else the single run.
            std::string n = r.benchmark_name();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            rate[n.substr(0, n.find('/'))] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Default: ten interleaved repetitions of each, so that the load of the
    // machine at one moment does not favour one side; medians compared.
    std::vector<char*> args(argv, argv + argc);
    static char reps[] = "--benchmark_repetitions=10";
    static char mix[] = "--benchmark_enable_random_interleaving=true";
    static char agg[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1) args.insert(args.end(), {reps, mix, agg});
    int n = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    RateReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    stop_daemon();
    double c = 0, p = 0;
    for (const auto& kv : rep.rate) {
        if (kv.first.find("ClientRoundTrip") != std::string::npos) c = kv.second;
        if (kv.first.find("PlainPingPong") != std::string::npos) p = kv.second;
    }
    if (c > 0 && p > 0)
        printf("client round trips: %.0f/s, plain ping-pong: %.0f/s, client/ping-pong %.1f%%\n", c, p,
               100.0 * c / p);
    benchmark::Shutdown();
    return 0;
}
