// Building the configuration snapshot of generated configurations (want word
// of ztra_dg1), against the object-bus stand-in listing and reading the same
// objects and properties on its own. Run by hand: build/bin/snapshot_bench
// Reported per object: time of one build (or one read) divided by the
// number of objects.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "cfggen.h"
#include "ztra_client.h"
#include "ztra_vmprovapi.h"

namespace {

// The want word passed unchanged to every snapshot build.
constexpr uint32_t kWant = 0x701f0000;

// Writes the description of about n objects once and connects to it.
struct Bus {
    uint64_t objects = 0;
    std::string path;
    explicit Bus(int64_t n) {
        cfggen::Shape s = cfggen::shape_for(uint64_t(n), 2);
        objects = cfggen::objects(s);
        std::string text;
        cfggen::generate(s, &text);
        // The process id and size in the name keep the two sizes and concurrent runs on separate
        // files.
        path = "/tmp/snapshot_bench." + std::to_string(getpid()) + "." + std::to_string(n) + ".cfg";
        FILE *f = fopen(path.c_str(), "w");
        if (f) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        setenv("ZT_OBJBUS_DESC", path.c_str(), 1);
        doconnect();
    }
    // Disconnects before the file is removed.
    ~Bus() {
        dodisconnect();
        unlink(path.c_str());
    }
};

void BM_SnapshotBuild(benchmark::State &state) {
    // The Bus is built before the timed loop, so generation, writing and connecting are not
    // measured.
    Bus bus(state.range(0));
    for (auto _ : state) {
        ztra_list_head lh = {};
        ztra_config *cfg = ztra_dg_getconfig_all(&lh, nullptr, kWant);
        // A build is accepted only with a result and exactly two list entries.
        if (!cfg || lh.lh_nent != 2) state.SkipWithError("no snapshot");
        // Releasing the snapshot is timed with each build.
        ztra_free_config(&lh, cfg);
    }
    state.counters["objects"] = double(bus.objects);
    // kIsIterationInvariantRate multiplies the objects by the iterations and divides by the time,
    // and kInvert turns that rate into time per object. At 100000 objects and 50 ms per build, the
    // rate is 2e6 per second, inverted to 500 ns.
    state.counters["per_object"] =
        benchmark::Counter(double(bus.objects), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// The stand-in's own work for the same snapshot: the five class listings of
// the pre-load, one child listing per parent and kind, one property set per
// object and one lookup per property read, each result released.
const char *const dg_props[] = {"Name", "imported", "alertflags", "current", "freespace", "numdisks",
                                "numvolumes", "relocated", "sanflag", "shared", "size"};
const char *const vol_props[] = {"Name", "hasdco", "alertflags", "haslog", "hassnap", "nummirrors",
                                 "ncol", "size", "stripe_size", "type", "ztvmstate"};
const char *const plex_props[] = {"Name", "alertflags", "ncol", "stripe_size", "type", "ztvmstate"};
const char *const sd_props[] = {"Name", "alertflags", "column", "offset", "pl_offset", "size", "usage"};
const char *const disk_props[] = {"Name", "alertflags", "daname", "dgname", "dmname", "nohotuse",
                                  "publen", "reserved", "spare", "unallocated", "ztvmstate"};

// Takes one property set and makes one lookup per name in props. Each found property is freed. If
// the set cannot be had, the object is left unread without an error.
template <size_t N>
void read_object(ObId id, const char *const (&props)[N]) {
    PsPropset set = nullptr;
    if (ObGetProperties(client_hdb, id, &set) != 0) return;
    for (const char *p : props) {
        PsProperty *prop = nullptr;
        if (PsFindProperty(set, p, &prop) == 0) _ZtFree(prop, __FILE__, __LINE__);
    }
    PsDestroyPropset(set);
}

// Returns the number of children listed, which counts an object even when its properties could not
// be read. Ids go to out only when it is given, and leaves pass nullptr. A failed listing returns
// 0, so the total falls short.
template <size_t N>
uint64_t read_children(ObId parent, const char *cls, const char *const (&props)[N], std::vector<ObId> *out) {
    uint32_t n = 0;
    ObId *ids = nullptr;
    if (ObGetChildObjects(client_hdb, parent, cls, &n, &ids) != 0) return 0;
    for (uint32_t i = 0; i < n; i++) {
        read_object(ids[i], props);
        if (out) out->push_back(ids[i]);
    }
    _ZtFree(ids, __FILE__, __LINE__);
    return n;
}

void BM_StandInReadAll(benchmark::State &state) {
    Bus bus(state.range(0));
    // Five listings with their results discarded, the same pre-load the snapshot build makes.
    const char *preload[] = {"zmpt_ztvm_diskgroup", "zmpt_ztvm_volume", "zmpt_ztvm_plex", "zmpt_ztvm_subdisk",
                             "zmpt_ztvm_disk"};
    for (auto _ : state) {
        uint32_t n = 0;
        ObId *ids = nullptr;
        for (const char *c : preload) {
            DbGetObjects(client_hdb, c, &n, &ids);
            _ZtFree(ids, __FILE__, __LINE__);
        }
        // Lists the groups again. This time the ids are kept for the walk, and n starts the count
        // with the groups themselves.
        DbGetObjects(client_hdb, "zmpt_ztvm_diskgroup", &n, &ids);
        uint64_t read = n;
        for (uint32_t g = 0; g < n; g++) {
            read_object(ids[g], dg_props);
            // Volumes lead to their plexes and subdisks; oplexes are plexes listed directly under
            // the group.
            std::vector<ObId> vols, plexes, oplexes;
            read += read_children(ids[g], "zmpt_ztvm_volume", vol_props, &vols);
            for (const ObId &v : vols) read += read_children(v, "zmpt_ztvm_plex", plex_props, &plexes);
            for (const ObId &p : plexes) read += read_children(p, "zmpt_ztvm_subdisk", sd_props, nullptr);
            read += read_children(ids[g], "zmpt_ztvm_plex", plex_props, &oplexes);
            for (const ObId &p : oplexes) read += read_children(p, "zmpt_ztvm_subdisk", sd_props, nullptr);
            // Subdisks and disks listed directly under the group are read last.
            read += read_children(ids[g], "zmpt_ztvm_subdisk", sd_props, nullptr);
            read += read_children(ids[g], "zmpt_ztvm_disk", disk_props, nullptr);
        }
        _ZtFree(ids, __FILE__, __LINE__);
        // The walk must reach cfggen's object count, or the case is skipped.
        if (read != bus.objects) state.SkipWithError("not every object was read");
    }
    state.counters["objects"] = double(bus.objects);
    state.counters["per_object"] =
        benchmark::Counter(double(bus.objects), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

}  // namespace

// Both benchmarks use the same two sizes, so their per-object figures can be compared.
BENCHMARK(BM_SnapshotBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandInReadAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
