// Runs every measured path a fixed number of times for bench/callgrind.sh.
// After each path it asks callgrind to dump its counts under the path's
// name; run alone (no callgrind) it only exercises the paths.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "path_loops.h"

namespace {

// Lazy binding and cold caches stay out of the counts.
constexpr int kWarmUp = 256;

template <class Loop>
void Measure(const std::string& label, int count, Loop loop) {
    loop([&](auto evaluate) {
        for (int i = 0; i < kWarmUp; ++i) evaluate();
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < count; ++i) evaluate();
        CALLGRIND_DUMP_STATS_AT(label.c_str());
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: %s [evaluations per path]\n", argv[0]);
        return 2;
    }
    bench::BenchWorld world;
    for (const bench::CommandPath& path : world.m_Commands) {
        for (bool channel : {true, false}) {
            Measure("CallChannel/" + path.name + (channel ? "/channel" : "/direct"), count,
                    [&](auto each) { bench::CommandLoop(world, path, channel, each); });
        }
    }
    for (const bench::InfoPath& path : world.m_Infos) {
        for (bool channel : {true, false}) {
            const char* side = channel ? "/channel" : (path.gated ? "/bare_virtual" : "/direct");
            Measure("GetFloat/" + path.name + side, count,
                    [&](auto each) { bench::InfoLoop(world, path, channel, each); });
        }
    }
    for (const bench::LookupPath& path : world.m_Lookups) {
        for (bool host : {true, false}) {
            Measure("GetChildFromLinkGuid/" + path.name + (host ? "/host" : "/flat_list"), count,
                    [&](auto each) { bench::LookupLoop(path, host, each); });
        }
    }
    std::printf("%d evaluations per path\n", count);
    return 0;
}
