// Loading and reading large configuration descriptions through the object-bus
// stand-in. Run by hand: build/bin/objbus_bench
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "cfgdesc.h"
#include "ztapi.h"

namespace {

// About `objects` objects: disk groups of 100 volumes, each volume with two
// plexes of two subdisks, and 50 disks per group.
std::string generate(long objects) {
    // Builds whole groups until about `objects` objects exist, and a group's disk group and its 50
    // disks are always written once the group starts. A full group holds 751 objects: 1 disk
    // group, 50 disks, and 100 volumes of 7 objects each. For 10000, 13 full groups make 9763
    // objects. Group 13 reaches 9814 after its disks, and 27 volumes bring it to 10003.
    std::string s;
    long made = 0;
    char buf[256];
    // The loop test runs only before a group, so the last group may overshoot by up to its 50
    // disks.
    for (int g = 0; made < objects; g++) {
        snprintf(buf, sizeof buf, "object diskgroup g%d\n Name wstr g%d\n imported bool 1\n", g, g);
        s += buf;
        made++;
        for (int d = 0; d < 50; d++, made++) {
            snprintf(buf, sizeof buf, "object disk g%d/d%d\n parent g%d\n Name wstr d%d\n dgname str g%d\n"
                     " ztvmstate u32 4\n publen u64 73400320\n", g, d, g, d, g);
            s += buf;
        }
        // A volume starts only while the count is short, and once started all its plexes and
        // subdisks are written, adding 7 objects.
        for (int v = 0; v < 100 && made < objects; v++) {
            snprintf(buf, sizeof buf, "object volume g%d/v%d\n parent g%d\n Name wstr v%d\n size u64 4194304\n"
                     " type u32 3\n", g, v, g, v);
            s += buf;
            made++;
            for (int p = 0; p < 2; p++) {
                snprintf(buf, sizeof buf, "object plex g%d/v%d-%d\n parent g%d/v%d\n Name wstr v%d-%d\n type u32 2\n",
                         g, v, p, g, v, v, p);
                s += buf;
                made++;
                for (int k = 0; k < 2; k++) {
                    // Each subdisk has two parents: its plex and a disk of the same group. The
                    // disk index (v*4+p*2+k)%50 spreads them, so v=12, p=1, k=1 gives 51%50, which
                    // is d1.
                    snprintf(buf, sizeof buf, "object subdisk g%d/v%d-%d-%d\n parent g%d/v%d-%d\n parent g%d/d%d\n"
                             " Name wstr v%d-%d-%d\n usage bits32 0\n size u64 2097152\n",
                             g, v, p, k, g, v, p, g, (v * 4 + p * 2 + k) % 50, v, p, k);
                    s += buf;
                    made++;
                }
            }
        }
    }
    return s;
}

void BM_ParseDescription(benchmark::State& state) {
    // The text is generated once, outside the timed loop, so only load_text is measured.
    std::string text = generate(state.range(0));
    for (auto _ : state) {
        cfgdesc::Description d;
        std::string err;
        if (!cfgdesc::load_text(text, "bench.cfg", &d, &err)) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(d.objects.size());
    }
    // Items count the requested object number, so the rate is per object asked for.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Connect (loads the file), then list every disk group and read every object
// below it with its properties, as the snapshot builder does.
void BM_ConnectAndReadAll(benchmark::State& state) {
    // The process id in the name keeps runs of this program apart.
    std::string path = "/tmp/objbus_bench." + std::to_string(getpid()) + ".cfg";
    FILE* f = fopen(path.c_str(), "w");
    std::string text = generate(state.range(0));
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    setenv("ZT_OBJBUS_DESC", path.c_str(), 1);
    const char* kinds[] = {"zmpt_ztvm_volume", "zmpt_ztvm_plex", "zmpt_ztvm_subdisk"};
    for (auto _ : state) {
        ClHandle c;
        DbHandle db;
        // The connect sits inside the timed loop, so each iteration pays for loading the file.
        if (ClCreateDatabase(0, &c, &db)) state.SkipWithError("connect");
        uint32_t n;
        ObId* dgs;
        DbGetObjects(db, "zmpt_ztvm_diskgroup", &n, &dgs);
        long read = 0;
        // breadth-first over volume -> plex -> subdisk, plus the disks
        for (uint32_t i = 0; i < n; i++) {
            // Each pass of the kinds loop replaces the level with the children of the chosen kind
            // below it: group, then volumes, then plexes, then subdisks.
            std::vector<ObId> level{dgs[i]};
            for (const char* k : kinds) {
                std::vector<ObId> next;
                for (const ObId& o : level) {
                    uint32_t m;
                    ObId* ids;
                    ObGetChildObjects(db, o, k, &m, &ids);
                    next.insert(next.end(), ids, ids + m);
                    // The listing is copied into next first, so the array can be freed at once.
                    _ZtFree(ids, __FILE__, __LINE__);
                }
                for (const ObId& o : next) {
                    PsPropset s;
                    ObGetProperties(db, o, &s);
                    PsProperty* p;
                    // Only the Name property is looked up, and a found property is the caller's to
                    // free.
                    if (PsFindProperty(s, "Name", &p) == 0) _ZtFree(p, __FILE__, __LINE__);
                    PsDestroyPropset(s);
                    read++;
                }
                level.swap(next);
            }
        }
        _ZtFree(dgs, __FILE__, __LINE__);
        ClDisconnect(c, db, 0);
        // The disconnect and shutdown in every iteration make the next one start from a fresh
        // connect.
        ClShutdown();
        benchmark::DoNotOptimize(read);
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ParseDescription)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectAndReadAll)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
