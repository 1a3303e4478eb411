// Fixtures and expected texts shared by the stripe and mirror-stripe rule
// tests (volfix.h has the objects themselves).
#pragma once

#include <string>
#include <vector>

#include "volfix.h"
#include "ztra_expect.h"

namespace stripefix {

// Layout codes of a volume.
constexpr int kRaid5 = 1, kStriped = 2, kConcat = 3, kStripedPro = 4, kConcatPro = 5, kRelayout = 6, kMixed = 8;
// Layout codes of a plex.
constexpr int kPlexR5Log = 0, kPlexDrl = 1, kPlexSimple = 2, kPlexStriped = 3;

// A volume with the fields these rules read; texts, so that hexadecimal
// forms can be given.
inline std::string volume(const std::string& g, const std::string& name, int type, const std::string& ncol = "4",
                          const std::string& stripe = "128", const std::string& mirrors = "1",
                          const std::string& size = "4194304") {
    return volfix::volume(g, name,
                          {"type u32 " + std::to_string(type), "ncol u32 " + ncol, "stripe_size u32 " + stripe,
                           "nummirrors u32 " + mirrors, "size u64 " + size});
}

inline const std::string kDash58 = "----------------------------------------------------------";

// A message printed with VOLPFMT_INFO: its header, then its text.
inline std::string info(const std::string& rule, int num, const std::string& text) {
    return ztra_expect::hdr(rule, "INFO", num, text);
}
inline std::string out_of_range(const std::string& rule, const std::string& value) {
    return ztra_expect::hdr(rule, "ERROR", 337, value + ": Length number is out of range\n");
}
inline std::string done(const std::string& rule) { return "(" + rule + ") Done...\n"; }
inline std::string start(const std::string& rule) { return "(" + rule + ") Start...\n"; }

using Case = ztra_expect::DescCase;
using ztra_expect::no_info;
using ztra_expect::not_valid;
inline void run_cases(const std::vector<Case>& cases) { ztra_expect::run_desc_cases(cases); }

// The rootdg part of a program's report on the bundled sample: everything up
// to the first finding about the next disk group.
inline std::string sample_rootdg_part(const std::string& err, const std::string& next_group) {
    size_t at = err.find("(" + next_group + ")");
    if (at == std::string::npos) return err;
    at = err.rfind("\n ", at);  // the end of the finding before, whose next line names the rule
    return at == std::string::npos ? err : err.substr(0, at + 1);
}

}  // namespace stripefix
