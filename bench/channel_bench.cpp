// Times every measured evaluation path through its channel and beside it the
// direct path that makes the same host, companion and ODE calls, then prints
// one table of channel time, direct time and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "path_loops.h"

namespace {

// The time the channel may take, as a multiple of its direct path.
constexpr double kTargetRatio = 1.3;

// The machine's noise (a shared, virtual one here) is far larger than the
// differences measured. Unless told otherwise, every benchmark is repeated,
// the repetitions of all benchmarks are run in random interleaved order so
// that slow phases hit every path alike, and the fastest repetition counts.
const char* const kDefaultFlags[] = {"--benchmark_repetitions=12", "--benchmark_enable_random_interleaving=true",
                                     "--benchmark_min_time=0.05", "--benchmark_display_aggregates_only=true"};

double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// Prints as the console reporter does and keeps, per benchmark, the fastest
// CPU time per iteration: the "min" statistic of repeated runs, or the
// single run's time without repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!single && !fastest) continue;
            m_BestNs[run.run_name.function_name] =
                run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    // Null when the benchmark was filtered out.
    const double* Best(const std::string& name) const {
        auto found = m_BestNs.find(name);
        return found == m_BestNs.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, double> m_BestNs;
};

void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); })
        ->Unit(benchmark::kNanosecond)
        ->ComputeStatistics("min", Fastest);
}

void PrintRow(const SummaryReporter& reporter, const std::string& path, const char* left, const char* right,
              bool againstTarget) {
    const double* channel = reporter.Best(path + "/" + left);
    const double* direct = reporter.Best(path + "/" + right);
    if (channel == nullptr || direct == nullptr) return;
    const double ratio = *channel / *direct;
    std::printf("%-42s %10.2f %10.2f %7.3f %+9.2f  %s\n", path.c_str(), *channel, *direct, ratio, *channel - *direct,
                againstTarget ? (ratio <= kTargetRatio ? "met" : "OVER") : "-");
}

// One evaluation per iteration, the channels of the path in turn. Before
// each round over them (a frame) the caches are emptied, the bodies' forces
// reset and the render count advanced, outside the timed region.
void ColdRounds(benchmark::State& state, bench::BenchWorld& world, const bench::ColdPath& path, bool throughChannel) {
    const size_t count = path.commands.empty() ? path.infos.size() : path.commands.size();
    OdeService* service = world.Service();
    size_t next = count;
    for (auto _ : state) {
        if (next == count) {
            state.PauseTiming();
            world.ResetColdForces();
            world.EvictCaches();
            world.AdvanceRenderCount();
            state.ResumeTiming();
            next = 0;
        }
        if (!path.commands.empty()) {
            Kel_Channel* channel = path.commands[next];
            if (throughChannel) {
                channel->CallChannel();
            } else {
                path.directCommand(*channel, service);
            }
        } else {
            Tev_FloatChannel* channel = path.infos[next];
            bench::Keep(throughChannel ? channel->GetFloat() : path.directInfo(*channel, service));
        }
        ++next;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults go first, so that flags given on the command line win.
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, const_cast<char**>(std::begin(kDefaultFlags)),
                const_cast<char**>(std::end(kDefaultFlags)));
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    bench::BenchWorld world;
    auto runner = [](auto loop) {
        return [loop](benchmark::State& state) {
            loop([&](auto evaluate) {
                for (auto _ : state) evaluate();
            });
        };
    };
    for (const bench::CommandPath& path : world.m_Commands) {
        for (bool channel : {true, false}) {
            const std::string name = "CallChannel/" + path.name + (channel ? "/channel" : "/direct");
            Register(name, runner([&world, &path, channel](auto each) {
                                             bench::CommandLoop(world, path, channel, each);
                                         }));
        }
    }
    for (const bench::InfoPath& path : world.m_Infos) {
        for (bool channel : {true, false}) {
            const char* side = channel ? "/channel" : (path.gated ? "/bare_virtual" : "/direct");
            const std::string name = "GetFloat/" + path.name + side;
            Register(name, runner([&world, &path, channel](auto each) {
                                             bench::InfoLoop(world, path, channel, each);
                                         }));
        }
    }
    for (const bench::LookupPath& path : world.m_Lookups) {
        for (bool host : {true, false}) {
            const std::string name = "GetChildFromLinkGuid/" + path.name + (host ? "/host" : "/flat_list");
            Register(name, runner([&path, host](auto each) {
                                             bench::LookupLoop(path, host, each);
                                         }));
        }
    }
    for (const bench::ColdPath& path : world.m_Colds) {
        for (bool channel : {true, false}) {
            const std::string name = (path.commands.empty() ? "GetFloat/" : "CallChannel/") + path.name +
                                     (channel ? "/channel" : "/direct");
            Register(name, [&world, &path, channel](benchmark::State& state) { ColdRounds(state, world, path, channel); });
        }
    }
    Register("Host/AdvanceRenderCount", [&world](benchmark::State& state) {
        for (auto _ : state) world.AdvanceRenderCount();
    });

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nFastest CPU time per evaluation, ns (target: channel <= %.1f x direct)\n", kTargetRatio);
    std::printf("%-42s %10s %10s %7s %9s  %s\n", "path", "channel", "direct", "ratio", "diff", "target");
    for (const bench::CommandPath& path : world.m_Commands) {
        PrintRow(reporter, "CallChannel/" + path.name, "channel", "direct", true);
    }
    for (const bench::InfoPath& path : world.m_Infos) {
        PrintRow(reporter, "GetFloat/" + path.name, "channel", path.gated ? "bare_virtual" : "direct", !path.gated);
    }
    for (const bench::ColdPath& path : world.m_Colds) {
        PrintRow(reporter, (path.commands.empty() ? "GetFloat/" : "CallChannel/") + path.name, "channel", "direct",
                 true);
    }
    std::printf("\nThe gated path is compared with a bare virtual GetFloat; its target is a few instructions\n"
                "(bench/callgrind.sh). Non-gated GetFloat rows include one AdvanceRenderCount on both sides,\n"
                "except the rows over %d channels, which advance it once per round over them:\n",
                bench::BenchWorld::kColdChannels);
    if (const double* advance = reporter.Best("Host/AdvanceRenderCount")) {
        std::printf("  Host/AdvanceRenderCount alone: %.2f ns\n", *advance);
    }
    std::printf("\nThe host's lookup, wanted child last (host vs. a flat list of the same children), ns\n");
    std::printf("%-42s %10s %10s %7s %9s  %s\n", "children", "host", "flat", "ratio", "diff", "");
    for (const bench::LookupPath& path : world.m_Lookups) {
        PrintRow(reporter, "GetChildFromLinkGuid/" + path.name, "host", "flat_list", false);
    }
    benchmark::Shutdown();
    return 0;
}
