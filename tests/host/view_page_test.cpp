// The replay page as channel-host writes it: where it goes with each
// combination of options, refusals before the run, how many frames it
// records, and its size limit (1.1 MB, plus 40 bytes per body and recorded
// frame, plus 640 bytes per body and arrow) and memory for any scene, on the
// built program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host_program.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

using ViewPageTest = HostProgramTest;

TEST_F(ViewPageTest, GoesBesideTheCsvOrWhereTheOptionsSay) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> files;  // what the folder holds afterwards, sorted
    };
    // The plot follows the CSV and goes when the CSV does: --no-csv alone leaves just the page.
    // Given --csv out/run.csv, the page and the plot take both the folder and the stem from it. A
    // name given to --view is used as it stands, so "replay" gets no extension.
    const Case cases[] = {
        {{}, {"thruster.csv", "thruster.html", "thruster.svg"}},
        {{"--no-csv"}, {"thruster.html"}},
        {{"--no-view"}, {"thruster.csv", "thruster.svg"}},
        {{"--csv", "out/run.csv"}, {"out"}},
        {{"--view", "page.html", "--no-plot"}, {"page.html", "thruster.csv"}},
        {{"--no-csv", "--view=replay"}, {"replay"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/out");
        // Removing a folder this way needs it empty, as it is just after creation. Left in place,
        // "out" would show up in the listing of the cases that don't expect it.
        if (c.options.empty() || c.options[0] != "--csv") fs::remove(dir_ + "/out");
        std::vector<std::string> args{"run", SampleScene("thruster.json"), "--frames", "20"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome o = Host(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_THAT(FolderContents(dir_), ElementsAreArray(c.files)) << testing::PrintToString(c.options);
        if (!c.options.empty() && c.options[0] == "--csv") {
            EXPECT_THAT(FolderContents(dir_ + "/out"), ElementsAreArray({"run.csv", "run.html", "run.svg"}));
        }
        // The "view: " line must appear exactly when a page is written, so it is checked for
        // absence too.
        const bool page = std::find(c.options.begin(), c.options.end(), "--no-view") == c.options.end();
        EXPECT_EQ(o.out.find("view: ") != std::string::npos, page) << testing::PrintToString(c.options);
    }
}

TEST_F(ViewPageTest, BadPageNamesAreRefusedBeforeTheRunAndLeaveNothing) {
    const std::string scene = Scene("push.json", R"({ "frames": 10,
        "bodies": [ { "name": "box", "shape": "box", "size": [1, 1, 1], "mass": 1 } ] })");
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--view", "push.csv"},
         2,
         "--view push.csv: is the same file as the default CSV push.csv; each output needs a file of its own"},
        {{"--view", "push.svg"}, 2, "--view push.svg: is the same file as the default plot push.svg;"},
        {{"--csv", "a.csv", "--view", "a.svg"}, 2, "--view a.svg: is the same file as the default plot a.svg;"},
        {{"--plot", "x.svg", "--view", "./x.svg"}, 2, "--view ./x.svg: is the same file as --plot x.svg;"},
        {{"--view", scene}, 2, "itself; choose another file"},
        {{"--view", "x.html", "--no-view"}, 2, "--no-view cannot be given with --view"},
        {{"--view", "missing/x.html"}, 1, "missing/x.html"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"run", scene};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome o = Host(args);
        EXPECT_EQ(o.status, c.status) << testing::PrintToString(c.options) << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.message));
        EXPECT_THAT(o.out, Not(HasSubstr("frames/s"))) << "ran although an output was bad";
        EXPECT_THAT(FolderContents(dir_), ElementsAreArray({"push.json"})) << testing::PrintToString(c.options);
    }
}

// "view: PATH (R of N frames, SIZE)": recorded and run frames.
std::pair<long, long> RecordedOfRun(const std::string& out) {
    // A missing "view: " line passes npos on to the next check and gives {-1, -1}, which no
    // expected count matches. "view: page.html (150 of 300 frames" gives {150, 300}.
    const size_t line = out.find("view: ");
    const size_t open = line == std::string::npos ? line : out.find(" (", line);
    long recorded = -1, run = -1;
    if (open == std::string::npos || sscanf(out.c_str() + open, " (%ld of %ld frames", &recorded, &run) != 2)
        return {-1, -1};
    return {recorded, run};
}

// The page's bound: 1.1 MB, 40 bytes per body (at least one) and recorded
// frame, and 640 bytes per body and per arrow.
long PageBound(long bodies, long arrows, long recorded) {
    return 1'100'000 + 40 * std::max(bodies, 1L) * recorded + 640 * (bodies + arrows);
}

// A scene of `bodies` boxes in empty space, each pushed by a force that
// changes every frame (the costliest kind of arrow to keep), with a step of
// `step` seconds.
std::string ChangingPushes(int bodies, int frames, double step) {
    // to_string writes six decimals, so 0.02 becomes 0.020000 and a step below a microsecond would
    // lose its value.
    std::string json = R"({ "world": { "gravity": [0, 0, 0], "step": )" + std::to_string(step) +
                       R"(, "ground": false }, "frames": )" + std::to_string(frames) + R"(, "bodies": [)";
    for (int i = 0; i < bodies; ++i) {
        // Centres 2 m apart leave a gap of 1 m between the unit boxes. All get the same push and
        // have the same mass, so they keep that distance and never collide.
        json += std::string(i ? "," : "") + R"({ "name": "b)" + std::to_string(i) +
                R"(", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [)" + std::to_string(2 * i) +
                ", 0, 0] }";
    }
    // The second key sits at the frame count, so the ramp lasts the whole run instead of levelling
    // off early.
    json += R"(], "vectors": [ { "name": "push", "keys": [[0, [0, 0, 0]], [)" + std::to_string(frames) +
            R"(, [3, 1, 2]]] } ], "channels": [)";
    for (int i = 0; i < bodies; ++i) {
        json += std::string(i ? "," : "") + R"({ "name": "c)" + std::to_string(i) +
                R"(", "command": 0, "operands": ["b)" + std::to_string(i) + R"(", "push"] })";
    }
    return json + "] }";
}

TEST_F(ViewPageTest, RecordsAtMostSixtyFramesASimulatedSecondWithinItsSizeLimit) {
    struct Case {
        const char* name;
        std::string scene;
        long recorded;  // frames the page keeps
    };
    const Case cases[] = {
        {"thruster, 100 frames a second", ReadText(SampleScene("thruster.json")), 150},
        {"50 frames a second: all kept", ChangingPushes(2, 100, 0.02), 100},
        {"one body, 30000 changing frames", ChangingPushes(1, 30000, 0.01), 15000},
        {"100 bodies, 300 changing frames", ChangingPushes(100, 300, 0.01), 150},
    };
    for (const Case& c : cases) {
        const std::string scene = Scene("scene.json", c.scene);
        const Outcome o = Host({"run", scene, "--no-csv", "--view", "page.html"});
        ASSERT_EQ(o.status, 0) << c.name << o.err;
        const auto [recorded, run] = RecordedOfRun(o.out);
        EXPECT_EQ(recorded, c.recorded) << c.name;
        EXPECT_EQ(run, long(nlohmann::json::parse(c.scene)["frames"].get<int>())) << c.name;
        const long bodies = long(nlohmann::json::parse(c.scene)["bodies"].size());
        EXPECT_LE(long(fs::file_size(Path("page.html"))), PageBound(bodies, bodies, recorded)) << c.name;
    }
}

// One box pushed by `commands` force channels that change every frame, in
// empty space: every arrow of every recorded frame differs.
std::string ManyPushes(int commands, int frames) {
    std::string json = R"({ "world": { "gravity": [0, 0, 0], "ground": false }, "frames": )" + std::to_string(frames) +
                       R"(, "bodies": [ { "name": "b", "shape": "box", "size": [1, 1, 1],
        "mass": 1 } ], "vectors": [ { "name": "push", "keys": [[0, [0, 0, 0]], [)" +
                       std::to_string(frames) + R"(, [3, 1, 2]]] } ], "channels": [)";
    for (int i = 0; i < commands; ++i) {
        json += std::string(i ? "," : "") + R"({ "name": "c)" + std::to_string(i) +
                R"(", "command": 0, "operands": ["b", "push"] })";
    }
    return json + "] }";
}

// What a page keeps is bounded as it is recorded: thousands of changing
// arrows (before, every arrow of every recorded frame was kept until the
// end: 257 MB for the first case, 820 MB for the second), a long
// description, a long run without bodies.
TEST_F(ViewPageTest, StaysWithinItsBoundInSizeAndMemoryForAnyScene) {
    struct Case {
        const char* name;
        std::string scene;
        long bodies, arrows;
        long mostKb;  // peak memory of the whole program
    };
    const Case cases[] = {
        {"5000 changing arrows on one body over 8000 frames", ManyPushes(5000, 8000), 1, 5000, 64 << 10},
        {"5000 changing arrows over 1000 frames", ManyPushes(5000, 1000), 1, 5000, 64 << 10},
        {"a description of 20 MB",
         R"({ "description": ")" + std::string(20'000'000, 'x') + R"(", "frames": 10, "bodies": [
             { "name": "b", "shape": "box", "size": [1, 1, 1], "mass": 1 } ] })",
         1, 0, 200 << 10},
        {"no bodies over 2,000,000 frames", R"({ "world": { "ground": false }, "frames": 2000000, "bodies": [] })", 0,
         0, 160 << 10},
    };
    for (const Case& c : cases) {
        const std::string scene = Scene("scene.json", c.scene);
        const Outcome o = Host({"run", scene, "--no-csv", "--view", "page.html"});
        ASSERT_EQ(o.status, 0) << c.name << o.err;
        const auto [recorded, run] = RecordedOfRun(o.out);
        EXPECT_GT(recorded, 0) << c.name;
        EXPECT_LE(long(fs::file_size(Path("page.html"))), PageBound(c.bodies, c.arrows, recorded)) << c.name;
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps what the program freed
        EXPECT_LT(o.maxRssKb, c.mostKb) << c.name;
#endif
    }
}

}  // namespace
}  // namespace host_test
