// The process runner the program tests rely on: how a program ended, and
// its own peak memory, not that of the test that started it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host_program.h"

namespace host_test {
namespace {

constexpr long kMiB = 1024;  // in KiB

TEST(RunProgram, PeakMemoryIsTheProgramsOwnWhateverTheTestHolds) {
    // 400 MB resident in the test itself.
    constexpr size_t kHeld = size_t(400) << 20;
    std::unique_ptr<char[]> held(new char[kHeld]);
    std::memset(held.get(), 1, kHeld);
    const Outcome small = RunProgram(HostBinary(), {"--version"});
    EXPECT_EQ(small.status, 0) << small.err;
    EXPECT_GT(small.maxRssKb, 0);
    EXPECT_LT(small.maxRssKb, 100 * kMiB);
    // A program that itself holds 200 MB is told as such.
    const Outcome large = RunProgram("/usr/bin/python3", {"-c", "b = b'x' * (200 << 20)"});
    EXPECT_EQ(large.status, 0) << large.err;
    EXPECT_GT(large.maxRssKb, 200 * kMiB);
    EXPECT_LT(large.maxRssKb, 300 * kMiB);
    EXPECT_EQ(held[kHeld - 1], 1);
}

TEST(RunProgram, TellsHowTheProgramEnded) {
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"exit status", "/usr/bin/python3", {"-c", "import sys; print('out'); sys.exit(3)"}, 3},
        {"signal", "/usr/bin/python3", {"-c", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)"}, 128 + 9},
        {"no such program", "/nonexistent/program", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunProgram(c.program, c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.status == 3) {
            EXPECT_EQ(o.out, "out\n");
        }
    }
}

}  // namespace
}  // namespace host_test
