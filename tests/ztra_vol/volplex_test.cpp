// ztra_volplex on small descriptions: every volume and plex state it looks
// at, counts over a volume's plexes, unassociated plexes, the groups without
// findings and the keyword texts, compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "volfix.h"
#include "ztra_expect.h"

using namespace snapfix;
using ztra_expect::DescCase;
using ztra_expect::hdr;

namespace {

const std::string kRule = "ztra_volplex";
// Heading of every run report: message 5511 under the ztra_volplex header, a dash line and an
// empty line.
const std::string kHead =
    hdr(kRule, "INFO", 5511, " ztra_volplex - RESULTS \n") + " ---------------------------------------\n\n";

// Opens each disk group's part of the report, before the group's findings or its checked line.
std::string group(const std::string& g) { return " Disk group: (" + g + ")\n"; }
// Message 7177 closes a group only when it had no finding. Unusable-plex lines do not count as
// findings, so they can appear above it, as PlexStates shows.
std::string checked(const std::string& g) {
    return hdr(kRule, "INFO", 7177, " \tCompleted check for disk group (" + g + ")\n\n");
}
// A volume finding: the text, then the volume name on its own line one tab deeper.
std::string vol_line(const std::string& text, const std::string& v) {
    return " \t" + text + "\n \t\tVolume: (" + v + ")\n";
}
std::string stopped(const std::string& v) { return vol_line("Volume(s) are in stopped state:", v); }
std::string disabled_vol(const std::string& v) { return vol_line("Volume in disabled state:", v); }
std::string recovery(const std::string& v) { return vol_line("Volume needs recovery:", v); }
// A plex line: its holder (volume or disk group) and the plex.
std::string plex_line(const std::string& what, const std::string& holder, const std::string& p,
                      bool orphan = false) {
    // orphan switches the holder from Volume to Disk group for plexes whose parent is the group
    // itself; what carries its article exactly as printed, as in "a unassociated plex".
    return std::string(" \t") + (orphan ? "Disk group (" : "Volume (") + holder + ") has " + what + ":\n \t\tPlex: (" +
           p + ")\n";
}

// A plex of a volume (or of the group itself when parent == g) in a state.
std::string plex(const std::string& g, const std::string& parent, const std::string& name, unsigned state) {
    // Unlike volfix::plex, this sets ztvmstate from state and adds no subdisks; the type is always
    // 2.
    return obj("plex", g + "/" + name, {parent == g ? g : g + "/" + parent},
               {"Name wstr " + name, "alertflags u32 0", "ncol u32 1", "stripe_size u32 0", "type u32 2",
                "ztvmstate u32 " + std::to_string(state)});
}

// The program's name before the arguments of each case.
void run_cases(std::vector<DescCase> cases) {
    // cases is taken by value, so the rule name is put in front of each copy's argv before they
    // are run.
    for (DescCase& c : cases) c.argv.insert(c.argv.begin(), kRule);
    ztra_expect::run_desc_cases(cases);
}

std::string vol_with_plexes(const std::string& g, const std::string& v, unsigned vstate,
                            const std::vector<unsigned>& pstates) {
    // The volume state goes through volfix::with into the ztvmstate line, replacing the default 2
    // that these tests treat as started.
    std::string s = volfix::volume(g, v, {"ztvmstate u32 " + std::to_string(vstate)});
    // Plexes are named v-0 plus the 1-based index, in the order of pstates, which is also the
    // order of their findings.
    for (size_t i = 0; i < pstates.size(); i++) s += plex(g, v, v + "-0" + std::to_string(i + 1), pstates[i]);
    return s;
}

TEST(VolplexRule, VolumeStates) {
    // Volume codes used: 2 started, 4 stopped, 8 degraded, 16 unusable, 1 uninitialized; plex 0 is
    // attached, 13 disabled, 3 recoverable. A volume whose plexes are all disabled, or that has
    // none, is disabled. One with no plexes, or stopped with every plex recoverable, also needs
    // recovery. A stopped volume with one of two plexes disabled is only stopped. Volume lines
    // come before plex lines. 10 and 32 give no line, so codes are matched whole, not as bits (10
    // is 8 | 2).
    run_cases({
        {"started volumes with attached plexes: checked", dg("a") + vol_with_plexes("a", "v1", 2, {0, 0}), {"run"},
         kHead + group("a") + checked("a") + "\n", 0},
        {"stopped with one of two plexes disabled", dg("a") + vol_with_plexes("a", "v1", 4, {13, 0}), {"run"},
         kHead + group("a") + stopped("v1") + plex_line("a disabled plex", "v1", "v1-01") + "\n", 0},
        {"all plexes disabled", dg("a") + vol_with_plexes("a", "v1", 2, {13, 13}), {"run"},
         kHead + group("a") + disabled_vol("v1") + plex_line("a disabled plex", "v1", "v1-01") +
             plex_line("a disabled plex", "v1", "v1-02") + "\n",
         0},
        {"no plexes: disabled and needs recovery", dg("a") + vol_with_plexes("a", "v1", 2, {}), {"run"},
         kHead + group("a") + disabled_vol("v1") + recovery("v1") + "\n", 0},
        {"stopped and all plexes recoverable: both", dg("a") + vol_with_plexes("a", "v1", 4, {3, 3}), {"run"},
         kHead + group("a") + stopped("v1") + recovery("v1") + plex_line("a recoverable plex", "v1", "v1-01") +
             plex_line("a recoverable plex", "v1", "v1-02") + "\n",
         0},
        {"degraded, unusable, uninitialized; whole codes only (10 and 32 give nothing)",
         dg("a") + vol_with_plexes("a", "deg", 8, {0}) + vol_with_plexes("a", "unu", 16, {0}) +
             vol_with_plexes("a", "uni", 1, {0}) + vol_with_plexes("a", "both", 10, {0}) +
             vol_with_plexes("a", "miss", 32, {0}),
         {"run"},
         kHead + group("a") + vol_line("Volume(s) are in degraded state:", "deg") +
             vol_line("Volume(s) is in unuseable state:", "unu") +
             vol_line("Volume(s) is in uninitialized state:", "uni") + "\n",
         0},
    });
}

TEST(VolplexRule, PlexStates) {
    run_cases({
        {"plexes of a volume in every state looked at",
         dg("a") + vol_with_plexes("a", "v1", 2, {2, 3, 7, 8, 11, 13, 0, 1, 4, 5, 6, 9, 10, 12}), {"run"},
         kHead + group("a") + plex_line("a recovering plex", "v1", "v1-01") +
             plex_line("a recoverable plex", "v1", "v1-02") + plex_line("a detached plex", "v1", "v1-03") +
             plex_line("an unuseable plex", "v1", "v1-04") + plex_line("an uninitialized plex", "v1", "v1-05") +
             plex_line("a disabled plex", "v1", "v1-06") + "\n",
         0},
        {"unassociated plexes name the disk group",
         dg("a") + plex("a", "a", "o1", 13) + plex("a", "a", "o2", 2) + plex("a", "a", "o3", 3) +
             plex("a", "a", "o4", 7) + plex("a", "a", "o5", 8) + plex("a", "a", "o6", 11) + plex("a", "a", "o7", 0),
         {"run"},
         kHead + group("a") + plex_line("a unassociated plex", "a", "o1", true) +
             plex_line("a recovering plex", "a", "o2", true) + plex_line("a recoverable plex", "a", "o3", true) +
             plex_line("a detached plex", "a", "o4", true) + plex_line("an unuseable plex", "a", "o5", true) +
             plex_line("an uninitialized plex", "a", "o6", true) + "\n",
         0},
        {"an unusable plex alone is no finding",
         dg("a") + vol_with_plexes("a", "v1", 2, {8, 0}) + dg("b") + plex("b", "b", "o1", 8), {"run"},
         kHead + group("a") + plex_line("an unuseable plex", "v1", "v1-01") + checked("a") + group("b") +
             plex_line("an unuseable plex", "b", "o1", true) + checked("b") + "\n",
         0},
        {"groups in order, one with findings, -v", dg("a") + vol_with_plexes("a", "v1", 4, {0}) + dg("b"),
         {"-v", "run"}, "(ztra_volplex) Start...\n" + kHead + group("a") + stopped("v1") + group("b") + checked("b") +
             "(ztra_volplex) Done...\n\n",
         0},
        // Each headerless line under its own id, through a catalogue that
        // shows the id and the arguments of each text.
        {"every finding under its id",
         dg("a") + vol_with_plexes("a", "s", 4, {0}) + vol_with_plexes("a", "d", 8, {0}) +
             vol_with_plexes("a", "u", 16, {0}) + vol_with_plexes("a", "i", 1, {0}) +
             vol_with_plexes("a", "n", 2, {}) + vol_with_plexes("a", "p", 2, {13, 2, 3, 7, 8, 11}) +
             plex("a", "a", "o1", 13) + plex("a", "a", "o2", 2) + plex("a", "a", "o3", 3) + plex("a", "a", "o4", 7) +
             plex("a", "a", "o5", 8) + plex("a", "a", "o6", 11),
         {"-v", "run"},
         "[5117] ztra_volplex\n" + hdr(kRule, "INFO", 5511, " ztra_volplex - RESULTS \n") + "[8475]\n" +
             "[4929] a\n" + "[7182]\n[5044] s\n" + "[7181]\n[5044] d\n" + "[5032]\n[5044] u\n" +
             "[5031]\n[5044] i\n" + "[5027]\n[5044] n\n[5028]\n[5044] n\n" + "[5020] p\n[5043] p-01\n" +
             "[5022] p\n[5043] p-02\n" + "[5021] p\n[5043] p-03\n" + "[5019] p\n[5043] p-04\n" +
             "[5024] p\n[5043] p-05\n" + "[5023] p\n[5043] p-06\n" + "[4997] a\n[5043] o1\n" +
             "[4996] a\n[5043] o2\n" + "[4995] a\n[5043] o3\n" + "[4994] a\n[5043] o4\n" +
             "[4999] a\n[5043] o5\n" + "[4998] a\n[5043] o6\n" + "[5116] ztra_volplex\n\n",
         0, "[TUNEABLE]\n", true},
    });
}

TEST(VolplexRule, DiskGroupSelection) {
    const std::string two = dg("a") + vol_with_plexes("a", "v1", 4, {0}) + dg("b") + dg("old", 0);
    // A deported -g and no disk group both end with status 7; -d naming a missing file and the run
    // word x=1 cause no error for this rule, which has no settable variables.
    run_cases({
        {"-g selects one group", two, {"-g", "b", "run"}, kHead + group("b") + checked("b") + "\n", 0},
        {"-g of a deported group", two, {"-g", "old", "run"},
         ztra_expect::not_valid(kRule, "old"), 7},
        {"no disk group", "", {"run"}, ztra_expect::no_info(kRule), 7},
        {"run words and -d are ignored", dg("b"), {"-d", "/nonexistent", "run", "x=1"},
         kHead + group("b") + checked("b") + "\n", 0, std::nullopt},
    });
}

TEST(VolplexRule, KeywordTexts) {
    const std::string none = " This rule does not have any user settable variables\n";
    const std::string d58 = " ----------------------------------------------------------\n";
    // check and list print the same no-variables text under 4962 and close with an empty line;
    // info adds no empty line after its description, which itself ends in two newlines.
    run_cases({
        {"info has no closing empty line", "", {"info"},
         "\n" + hdr(kRule, "INFO", 5510, " ztra_volplex - DESCRIPTION\n") +
             " -------------------------------------------\n\n" +
             hdr(kRule, "INFO", 8842,
                 " This rule checks for volumes and plexes which are\n\t\t\tin various states, such as:\n\n"
                 "\t\t- disabled plexes\n\t\t- detached plexes\n\t\t- stopped volumes\n\t\t- disabled volumes\n"
                 "\t\t- disabled logs\n\t\t- plexes which are failed\n\t\t- volumes which need recovery\n\n"),
         0},
        {"check", "", {"check"},
         "\n" + hdr(kRule, "INFO", 5513, " ztra_volplex - TUNEABLES\n") + d58 + hdr(kRule, "INFO", 4962, none) + "\n",
         0},
        {"list", "", {"list"},
         "\n" + hdr(kRule, "INFO", 5512, " ztra_volplex - TUNEABLES default values\n") + d58 +
             hdr(kRule, "INFO", 4962, none) + "\n",
         0},
        {"attributes", "", {"help", "attrs"},
         "Attributes for this command:\n\n This rule does not have any user settable variables.\n", 0},
        {"topics", "", {"-h"},
         "Topics for the ztra_volplex help command:\nUsage: ztra_volplex help <topic>\n\n usage          Usage of "
         "the command.\n options        Options to the command.\n attrs          Attributes for allocation.\n",
         0},
    });
}

TEST(VolplexRule, BundledSample) {
    zt_test::Sandbox sb;
    // No defaults file is written for this run.
    sb.write_file("/etc/zt/simconfig.cfg", zt_test::slurp(zt_test::source_path("platform/cfgdesc/sample.cfg")));
    zt_test::RunResult r = sb.run({zt_test::bin_path(kRule), "run"});
    // Only rootdg has findings: vol_stopped is stopped, vol_degraded-01 is recovering and
    // vol_failed-02 is detached. bigdg, sandg and onedg follow in that order with their checked
    // lines, and the whole of stderr is compared.
    EXPECT_EQ(r.err, kHead + group("rootdg") + stopped("vol_stopped") +
                         plex_line("a recovering plex", "vol_degraded", "vol_degraded-01") +
                         plex_line("a detached plex", "vol_failed", "vol_failed-02") + group("bigdg") +
                         checked("bigdg") + group("sandg") + checked("sandg") + group("onedg") + checked("onedg") +
                         "\n");
    // The report goes to stderr only, and findings do not change the exit status.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
