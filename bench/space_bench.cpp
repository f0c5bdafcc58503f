// Compares ODE's collision spaces under the companion service: the world
// step's time and the process's peak memory for scattered free boxes, boxes
// resting on the ground, stacks of boxes and boxes piled at one point.
//
//   space_bench [--reps N] [--sizes 1000,5000,10000] [--spaces sap,hash,quadtree]
//               [--layouts free,ground,stacks] [--pile N] [--pile-frames N]
//               [--pile-joints-per-body N] [--budget BODY_FRAMES]
//
// An empty list ("--layouts ''") or "--pile 0" leaves those runs out;
// --pile-joints-per-body 4096 lifts the contact limit above what a pile of
// 800 makes.
//   space_bench --run SPACE LAYOUT BODIES FRAMES [JOINTS_PER_BODY]
//
// Every measurement runs in a child process of its own (the second form),
// so that its peak resident memory is its own; the runs of one repetition
// go through every space, layout and size in turn before the next
// repetition starts, and the table gives the median of the repetitions.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corvane_host.h"
#include "ode_companions_standin.h"

namespace {

using companions::BodyChannel;
using companions::BodyDescription;
using companions::CollisionSpace;
using companions::WorldService;

struct SpaceName {
    const char* name;
    CollisionSpace space;
};
const SpaceName kSpaces[] = {
    {"sap", CollisionSpace::kSweepAndPrune},
    {"hash", CollisionSpace::kHash},
    {"quadtree", CollisionSpace::kQuadtree},
};

bool IsLayout(const std::string& name) {
    return name == "free" || name == "ground" || name == "stacks" || name == "pile";
}

bool ParseSpace(const std::string& name, CollisionSpace& space) {
    for (const SpaceName& s : kSpaces) {
        if (name == s.name) {
            space = s.space;
            return true;
        }
    }
    return false;
}

// Boxes of 1 m and 1 kg, friction 1, as bench/make_scene.py makes them.
//   free    gravity off, no ground: on a 3D grid of 2.5 m cells, each box
//           moved by up to 0.5 m, turned at random and thrown at up to
//           2 m/s, so that neighbours meet now and then;
//   ground  resting on the ground, one per 2 m grid cell (contacts every step);
//   stacks  columns of 10 on the ground, 2 m apart, each box shifted by up
//           to 2 cm (the stacks settle and stay up for the frames timed);
//   pile    every box at one point, resting on the ground.
void MakeScene(const std::string& layout, int bodies, WorldService& service, corvane::Host& host) {
    service.SetServiceFloatA(0.01f);
    service.SetServiceInteger(20);
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const bool free = layout == "free";
    if (free) {
        service.SetServiceVector(Vector{0.0f, 0.0f, 0.0f});
        service.SetGround(false);
    }
    const int side = static_cast<int>(std::ceil(std::sqrt(bodies)));
    const int cube = static_cast<int>(std::ceil(std::cbrt(bodies)));
    const int columns = static_cast<int>(std::ceil(std::sqrt((bodies + 9) / 10)));
    for (int i = 0; i < bodies; ++i) {
        BodyDescription d = BodyDescription::Box(1.0, 1.0, 1.0, 1.0);
        d.friction = 1.0;
        double* p = d.position;
        if (free) {
            p[0] = 2.5 * (i % cube) + 0.5 * unit(random);
            p[1] = 2.5 * ((i / cube) % cube) + 0.5 * unit(random);
            p[2] = 2.5 * (i / (cube * cube)) + 0.5 * unit(random);
            const double q[4] = {unit(random), unit(random), unit(random), unit(random)};
            const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (int k = 0; k < 4; ++k) d.orientation[k] = n > 1e-3 ? q[k] / n : (k == 0 ? 1.0 : 0.0);
            for (double& v : d.linearVelocity) v = 2.0 * unit(random);
        } else if (layout == "ground") {
            p[0] = 2.0 * (i % side);
            p[1] = 2.0 * (i / side);
            p[2] = 0.5;
        } else if (layout == "stacks") {
            const int column = i / 10;
            p[0] = 2.0 * (column % columns) + 0.02 * unit(random);
            p[1] = 2.0 * (column / columns) + 0.02 * unit(random);
            p[2] = 0.5 + (i % 10);
        } else {
            p[2] = 0.5;
        }
        auto* channel = static_cast<BodyChannel*>(host.Create(GUID_OdeBody));
        if (channel == nullptr || !channel->MakeBody(d)) {
            std::fprintf(stderr, "space_bench: could not make body %d\n", i);
            std::exit(1);
        }
    }
}

void CountPair(void* data, dGeomID, dGeomID) { ++*static_cast<long*>(data); }

// The child: builds the scene and times `frames` steps.
// Prints: step ms (mean), broad phase ms (mean), pairs, joints, limited.
// The broad phase alone (the space finding the pairs whose bounds meet) is
// timed by a second pass over the same state with a callback that only
// counts, outside the step's time.
int RunOne(const std::string& spaceName, const std::string& layout, int bodies, int frames, int jointsPerBody) {
    CollisionSpace space;
    if (!ParseSpace(spaceName, space) || !IsLayout(layout) || bodies < 1 || frames < 1) return 2;
    WorldService service(space);
    corvane::Host host;
    companions::RegisterCompanions(host, service);
    if (jointsPerBody > 0) service.SetContactJointsPerBody(jointsPerBody);
    MakeScene(layout, bodies, service, host);
    // A pile is timed from its first step, the one with the most contacts;
    // the other layouts after two steps, once their contacts exist.
    const int warmUp = layout == "pile" ? 0 : 2;
    for (int i = 0; i < warmUp; ++i) service.Step();

    using Clock = std::chrono::steady_clock;
    double stepSeconds = 0.0;
    double broadSeconds = 0.0;
    long pairs = 0;
    int64_t joints = 0;
    bool limited = service.ContactLimitReached();
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        service.Step();
        const auto t1 = Clock::now();
        dSpaceCollide(service.Space(), &pairs, &CountPair);
        const auto t2 = Clock::now();
        stepSeconds += std::chrono::duration<double>(t1 - t0).count();
        broadSeconds += std::chrono::duration<double>(t2 - t1).count();
        joints += service.LastContacts().joints;
        limited = limited || service.LastContacts().skippedPairs > 0;
    }
    std::printf("%.4f %.4f %ld %lld %d\n", 1e3 * stepSeconds / frames, 1e3 * broadSeconds / frames, pairs / frames,
                static_cast<long long>(joints / frames), limited ? 1 : 0);
    return 0;
}

struct Sample {
    double stepMs = 0.0;
    double broadMs = 0.0;
    long pairs = 0;
    long long joints = 0;
    int limited = 0;
    double peakMiB = 0.0;
    double wallS = 0.0;
    bool ok = false;
};

// Runs one measurement in a child process and reads its line and peak memory.
Sample RunChild(const char* self, const std::string& space, const std::string& layout, int bodies, int frames,
                int jointsPerBody) {
    Sample sample;
    int out[2];
    if (pipe(out) != 0) return sample;
    const std::string bodiesText = std::to_string(bodies);
    const std::string framesText = std::to_string(frames);
    const std::string jointsText = std::to_string(jointsPerBody);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(self, self, "--run", space.c_str(), layout.c_str(), bodiesText.c_str(), framesText.c_str(),
              jointsText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return sample;
    sample.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return sample;
    std::istringstream line(text);
    sample.ok =
        static_cast<bool>(line >> sample.stepMs >> sample.broadMs >> sample.pairs >> sample.joints >> sample.limited);
    sample.peakMiB = usage.ru_maxrss / 1024.0;  // KiB on Linux
    return sample;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

struct Config {
    std::string space;
    std::string layout;
    int bodies;
    int frames;
    std::vector<Sample> samples;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "--run") == 0) {
        const int joints = argc >= 7 ? std::atoi(argv[6]) : 0;
        return RunOne(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), joints);
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: space_bench [--reps N] [--sizes 1000,5000,10000] [--spaces sap,hash,quadtree]\n"
            "                   [--layouts free,ground,stacks] [--pile N] [--pile-frames N]\n"
            "                   [--pile-joints-per-body N] [--budget BODY_FRAMES]\n"
            "Medians of N interleaved runs (default 5) of the world step and peak memory per\n"
            "collision space; an empty list or --pile 0 leaves those runs out.\n");
        return 0;
    }
    int reps = 5;
    std::vector<std::string> sizes = {"1000", "5000", "10000"};
    std::vector<std::string> spaces = {"sap", "hash", "quadtree"};
    std::vector<std::string> layouts = {"free", "ground", "stacks"};
    int pile = 800;
    int pileFrames = 1;
    long budget = 200000;  // bodies x frames per run
    int pileJointsPerBody = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--reps") {
            reps = std::max(1, std::atoi(value.c_str()));
        } else if (flag == "--sizes") {
            sizes = Split(value);
        } else if (flag == "--spaces") {
            spaces = Split(value);
        } else if (flag == "--layouts") {
            layouts = Split(value);
        } else if (flag == "--pile") {
            pile = std::atoi(value.c_str());
        } else if (flag == "--pile-frames") {
            pileFrames = std::max(1, std::atoi(value.c_str()));
        } else if (flag == "--pile-joints-per-body") {
            pileJointsPerBody = std::atoi(value.c_str());
        } else if (flag == "--budget") {
            budget = std::max(1L, std::atol(value.c_str()));
        } else {
            std::fprintf(stderr, "space_bench: unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    if ((argc - 1) % 2 != 0) {
        std::fprintf(stderr, "space_bench: option %s needs a value\n", argv[argc - 1]);
        return 2;
    }

    for (const std::string& layout : layouts) {
        if (!IsLayout(layout) || layout == "pile") {
            std::fprintf(stderr, "space_bench: unknown layout %s (free, ground, stacks; --pile for the pile)\n",
                         layout.c_str());
            return 2;
        }
    }
    for (const std::string& name : spaces) {
        CollisionSpace space;
        if (!ParseSpace(name, space)) {
            std::fprintf(stderr, "space_bench: unknown space %s (sap, hash, quadtree)\n", name.c_str());
            return 2;
        }
    }

    std::vector<Config> configs;
    for (const std::string& layout : layouts) {
        for (const std::string& size : sizes) {
            const int bodies = std::atoi(size.c_str());
            for (const std::string& space : spaces) {
                configs.push_back(Config{space, layout, bodies, static_cast<int>(std::max(10L, budget / bodies)), {}});
            }
        }
    }
    if (pile > 0) {
        for (const std::string& space : spaces) configs.push_back(Config{space, "pile", pile, pileFrames, {}});
    }

    std::fprintf(stderr, "%zu runs per repetition, %d repetitions\n", configs.size(), reps);
    for (int rep = 0; rep < reps; ++rep) {
        for (Config& config : configs) {
            const int joints = config.layout == "pile" ? pileJointsPerBody : 0;
            config.samples.push_back(
                RunChild(argv[0], config.space, config.layout, config.bodies, config.frames, joints));
            if (!config.samples.back().ok) {
                std::fprintf(stderr, "space_bench: %s %s %d failed\n", config.space.c_str(), config.layout.c_str(),
                             config.bodies);
            }
        }
        std::fprintf(stderr, "repetition %d done\n", rep + 1);
    }

    std::printf("median of %d runs; step and broad phase in ms per frame\n", reps);
    std::printf("%-7s %7s %-9s %6s %10s %15s %10s %9s %9s %8s %8s\n", "layout", "bodies", "space", "frames", "step ms",
                "step range", "broad ms", "pairs", "joints", "peak MiB", "limited");
    for (const Config& config : configs) {
        std::vector<double> step, broad, peak;
        long pairs = 0;
        long long joints = 0;
        int limited = 0;
        for (const Sample& s : config.samples) {
            if (!s.ok) continue;
            step.push_back(s.stepMs);
            broad.push_back(s.broadMs);
            peak.push_back(s.peakMiB);
            pairs = s.pairs;
            joints = s.joints;
            limited = s.limited;
        }
        if (step.empty()) {
            std::printf("%-7s %7d %-9s failed\n", config.layout.c_str(), config.bodies, config.space.c_str());
            continue;
        }
        char range[32];
        std::snprintf(range, sizeof range, "%.2f-%.2f", *std::min_element(step.begin(), step.end()),
                      *std::max_element(step.begin(), step.end()));
        std::printf("%-7s %7d %-9s %6d %10.3f %15s %10.3f %9ld %9lld %8.1f %8s\n", config.layout.c_str(), config.bodies,
                    config.space.c_str(), config.frames, Median(step), range, Median(broad), pairs, joints,
                    Median(peak), limited ? "yes" : "no");
    }
    return 0;
}
