// ddlprobe: the discovery stand-in's loader as a program. Loads a plug-in,
// reads its vendor information, has it claim the devices of a fixture and
// prints everything in a stable text form (see docs/plugins.md).
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ztdiscovery.h"
#include "ztsim.h"

namespace {

const char kUsage[] = "usage: ddlprobe [-c cycles] [-f nvcall] [-d device]... plugin fixture\n";

// cycles is at least 1, and nv_fail 0 means no injected failure. which is built in main, either
// from devices or from the whole fixture when no -d is given.
struct Options {
    int cycles = 1;
    int nv_fail = 0;
    std::vector<std::string> devices;
    std::vector<int> which;  // device indexes to claim, in order
};

// Set by any failed contract check. Output goes on, and main exits with 3 at the end.
bool violated = false;

// Makes text printable on one quoted line: a tab becomes \t, a quote becomes \", and byte 0x01
// becomes \x01.
std::string escape(const char *s) {
    std::string r;
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == '\n') r += "\\n";
        else if (c == '\t') r += "\\t";
        else if (c == '\\' || c == '"') { r += '\\'; r += char(c); }
        else if (c < 0x20 || c > 0x7e) {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        } else r += char(c);
    }
    return r;
}

// Prints and forgets the messages captured since the last call.
void print_messages() {
    // Clearing after printing makes each section show only the messages written during its own
    // step.
    for (int i = 0; i < ztsim_msg_count(); i++) {
        int call = 0, flag = 0, num = 0;
        const char *t = ztsim_msg(i, &call, &flag, &num);
        printf("  msg %s 0x%x %d \"%s\"\n", call == ZTSIM_CALL_MSG ? "msg" : "ddlmsg", flag, num,
               escape(t).c_str());
    }
    ztsim_msg_clear();
}

void print_list(const nv_list *l) {
    for (int i = 0; i < ztsim_nv_count(l); i++) {
        const nv_list *e = ztsim_nv_at(l, i);
        // One line per value; the second and later values repeat the name with a plus, so entry a
        // with values x and y prints a=x, then a+=y.
        for (int k = 0; k < ztsim_nv_value_count(e); k++)
            printf("  %s%s=%s\n", escape(ztsim_nv_name(e)).c_str(), k ? "+" : "",
                   escape(ztsim_nv_value(e, k)).c_str());
    }
}

void check_leak(long base) {
    long live = ztsim_nv_live();
    // The base is taken before the plug-in call, so any name-value object made during the step and
    // not freed shows as a positive difference.
    if (live != base) {
        printf("  error: %ld name-value objects leaked\n", live - base);
        violated = true;
    }
}

void probe_vendor_info(const ztddl_plugin &p, const Options &o) {
    long base = ztsim_nv_live();
    // The failure count restarts here, so -f n makes the n-th name-value call inside vendor_info
    // fail.
    ztsim_nv_fail_at(o.nv_fail);
    void *info = nullptr;
    p.vendor_info(&info);
    switch (ztddl_info_form(info)) {
    case ZTDDL_INFO_NONE:
        printf("vendor_info none\n");
        break;
    case ZTDDL_INFO_LIST:
        printf("vendor_info list\n");
        print_list(static_cast<nv_list *>(info));
        nv_free(static_cast<nv_list *>(info));  // the list is ours now
        break;
    default: {
        printf("vendor_info table\n");
        auto **t = static_cast<const char **>(info);
        // A table is read as string pointers up to a null one, capped at 1024 entries; the probe
        // does not free it.
        for (int i = 0; i < 1024 && t[i]; i++) printf("  %s\n", escape(t[i]).c_str());
    }
    }
    print_messages();
    check_leak(base);
}

void probe_claim(const ztddl_plugin &p, ddl_device *dev, const Options &o) {
    printf("claim %s\n", escape(dev->name).c_str());
    long base = ztsim_nv_live();
    ztsim_nv_fail_at(o.nv_fail);
    // A marker shows whether the plug-in wrote the out list.
    nv_list *const untouched = reinterpret_cast<nv_list *>(&violated);
    nv_list *list = untouched;
    int rc = p.claim_device(dev, &list);
    printf("  result %d\n", rc);
    if (rc == 0) {
        // Success must come with a real list; a missing or foreign object is a violation.
        if (list != untouched && ztsim_nv_kind(list) == ZTSIM_NV_LIST) {
            print_list(list);
            nv_free(list);
        } else {
            printf("  error: claimed without a list\n");
            violated = true;
        }
    } else if (list != untouched) {
        printf("  error: out list written for result %d\n", rc);
        violated = true;
        // A list written on failure is freed only when it carries a tag, so a null or foreign
        // pointer never reaches nv_free.
        if (list && ztsim_nv_kind(list) != ZTSIM_NV_NONE) nv_free(list);
    }
    print_messages();
    check_leak(base);
}

const char *base_name(const char *path) {
    const char *s = strrchr(path, '/');
    return s ? s + 1 : path;
}

int run_cycle(const char *path, const Options &o) {
    // Injection is off while the plug-in loads and unloads, so only vendor_info and the claims see
    // the -f failure.
    ztsim_nv_fail_at(0);
    ztddl_plugin p;
    char err[1200];
    if (ztddl_load(path, &p, err, sizeof err) != 0) {
        fprintf(stderr, "ddlprobe: %s\n", err);
        return 2;
    }
    printf("load %s\n", base_name(path));
    print_messages();
    probe_vendor_info(p, o);
    // All claims run on this one load, in the order held in which.
    for (int i : o.which) probe_claim(p, ztsim_device(i), o);
    ztsim_nv_fail_at(0);
    int rc = ztddl_unload(&p);
    printf("unload\n");
    print_messages();
    // 1 means the library stayed mapped after dlclose; -1 means dlclose itself failed.
    if (rc != 0) {
        printf("  error: %s\n", rc > 0 ? "still loaded after dlclose" : "dlclose failed");
        violated = true;
    }
    // Only a load failure returns 2, which stops main's cycle loop; violations only set the flag.
    return 0;
}

bool parse_count(const char *s, int lo, int &out) {
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    // Rejects empty text, trailing characters and values outside lo to 1000000. For example, "12x"
    // fails because end stops at x.
    if (!*s || *end || v < lo || v > 1000000) return false;
    out = int(v);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    int c;
    opterr = 0;  // one usage line says it all
    // The leading plus stops option parsing at the first operand, so options must come before the
    // plug-in and the fixture.
    while ((c = getopt(argc, argv, "+c:f:d:")) != -1) {
        bool ok = true;
        if (c == 'c') ok = parse_count(optarg, 1, o.cycles);
        else if (c == 'f') ok = parse_count(optarg, 0, o.nv_fail);
        else if (c == 'd') o.devices.push_back(optarg);
        else ok = false;
        if (!ok) {
            fputs(kUsage, stderr);
            return 1;
        }
    }
    // Exactly two operands: the plug-in, then the fixture.
    if (argc - optind != 2) {
        fputs(kUsage, stderr);
        return 1;
    }
    char err[1200];
    if (ztsim_load_fixture(argv[optind + 1], err, sizeof err) != 0) {
        fprintf(stderr, "ddlprobe: %s\n", err);
        return 2;
    }
    // Without -d, every fixture device is claimed in fixture order. With -d, the named devices are
    // claimed in the order given, and a repeated name is claimed twice.
    if (o.devices.empty()) {
        for (int i = 0; i < ztsim_device_count(); i++) o.which.push_back(i);
    }
    for (const auto &n : o.devices) {
        int i = ztsim_find_device(n.c_str());
        if (i < 0) {
            fprintf(stderr, "ddlprobe: %s: no such device in the fixture\n", n.c_str());
            return 2;
        }
        o.which.push_back(i);
    }
    // Each cycle reloads the plug-in against the same fixture, and the first nonzero return ends
    // the run.
    for (int i = 0; i < o.cycles; i++) {
        int rc = run_cycle(argv[optind], o);
        if (rc) return rc;
    }
    fflush(stdout);
    // Exit codes are 1 for usage, 2 for a load, fixture or device-name error, 3 when any check was
    // violated, and otherwise 0.
    return violated ? 3 : 0;
}
