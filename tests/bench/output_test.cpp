// ipc_bench's report written to a file (here a pipe), from a terminal type
// that takes colours: plain text, its table and closing ratio line whole.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <string>

TEST(BenchOutput, IpcBenchToAFileHoldsNoEscapeBytes) {
    zt_test::Sandbox sb;
    zt_test::RunOptions o;
    o.env = {"TERM=xterm-256color"};
    o.timeout_sec = 120;
    zt_test::RunResult r = sb.run({zt_test::bin_path("ipc_bench"), "--benchmark_min_time=0.01"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\nBM_ClientRoundTrip/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nBM_PlainPingPong/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nclient round trips: "), std::string::npos) << r.out;
}
