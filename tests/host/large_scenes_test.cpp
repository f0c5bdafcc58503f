// Scenes at the sizes users build, given to the built channel-host and to
// the scene reader alone: long operand chains, a hundred thousand bodies.
// Not timed against the clock: each must finish without a signal, the
// reader within three times the file's size, one collision space about as
// fast as another. Left out of the sanitizer build, whose memory and time
// say nothing about these.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run_program.h"
#include "scene_text.h"
#include "scratch_folder.h"

namespace {

using ::testing::HasSubstr;

long FileKb(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? long(info.st_size / 1024) : 0;
}

TEST(LargeScenes, OperandChainOfAMillionRunsInEitherOrder) {
    for (const bool leafFirst : {true, false}) {
        SCOPED_TRACE(leafFirst ? "leaf first" : "root first");
        testing_support::ScratchFolder scratch;
        const std::string scene = scratch.File("chain.json");
        testing_support::WriteText(scene, testing_support::OperandChainScene(1000000, leafFirst));
        const testing_support::Outcome ran =
            testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--frames", "1", "--no-csv"}, scratch.Path());
        EXPECT_FALSE(ran.Signalled());
        EXPECT_EQ(ran.status, 0) << ran.err.substr(0, 2000);
        EXPECT_THAT(ran.out, HasSubstr("0 commands, 1000000 info values"));
    }
}

// A hundred thousand bodies with two hundred thousand channels: loaded and
// run; the reader alone holds at most three times the file.
TEST(LargeScenes, HundredThousandBodiesLoadAndRunAndTheReaderStaysWithinThreeTimesTheFile) {
    testing_support::ScratchFolder scratch;
    const std::string scene = scratch.File("grid.json");
    testing_support::WriteText(scene, testing_support::GridScene(100000, 2));
    const testing_support::Outcome ran =
        testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--no-csv"}, scratch.Path());
    EXPECT_EQ(ran.status, 0) << ran.err.substr(0, 2000);
    EXPECT_THAT(ran.out, HasSubstr("2 frames, 0.02 s simulated, 100000 bodies, 100000 commands, 100000 info values"));

    // The probe tells its resident size before reading as well.
    const testing_support::Outcome read = testing_support::RunProgram(SCENE_READ_PROBE, {scene}, scratch.Path());
    EXPECT_EQ(read.status, 0) << read.err;
    long before = 0, peak = 0;
    ASSERT_EQ(
        std::sscanf(read.out.c_str(), "100000 bodies, 200000 channels\nresident before reading %ld KiB, peak %ld KiB",
                    &before, &peak),
        2)
        << read.out;
    EXPECT_LT(peak - before, 3 * FileKb(scene)) << FileKb(scene) << " KiB of JSON";
}

// 100 MB of the shortest operand names there are, 256 to a channel: the
// operands cost about their text, plus the 4 bytes of the place each one
// names, so the reader holds less than the file and those places.
TEST(LargeScenes, ReaderHoldsLessThanTheFileOfOperandNames) {
    testing_support::ScratchFolder scratch;
    const std::string scene = scratch.File("operands.json");
    {
        std::FILE* out = std::fopen(scene.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string operands = R"("a")";
        for (int i = 1; i < 256; ++i) operands += R"(,"a")";
        std::fputs(R"({"bodies":[{"name":"a","shape":"sphere","radius":1,"mass":1}],"channels":[)", out);
        size_t channels = 0;
        for (long written = 0; written < (100l << 20); ++channels) {
            const std::string channel = std::string(channels ? "," : "") + R"({"name":"c)" + std::to_string(channels) +
                                        R"(","command":0,"operands":[)" + operands + "]}";
            std::fputs(channel.c_str(), out);
            written += long(channel.size());
        }
        std::fputs("]}", out);
        std::fclose(out);
    }
    const testing_support::Outcome read = testing_support::RunProgram(SCENE_READ_PROBE, {scene}, scratch.Path());
    EXPECT_EQ(read.status, 0) << read.err;
    long before = 0, peak = 0, readChannels = 0;
    ASSERT_EQ(std::sscanf(read.out.c_str(), "1 bodies, %ld channels\nresident before reading %ld KiB, peak %ld KiB",
                          &readChannels, &before, &peak),
              3)
        << read.out;
    const long placesKb = readChannels * 256 * 4 / 1024;
    EXPECT_LT(peak - before, FileKb(scene) + placesKb) << FileKb(scene) << " KiB of JSON";
    EXPECT_LT(read.maxRssKb, FileKb(scene) + placesKb);
}

// 6,000 boxes resting on the ground beyond the quadtree's default square
// of ±1024 m. The square is sized from the scene, so the quadtree steps
// them about as fast as sweep and prune; left at ±1024 m it held every box
// in its root, and took 3.6 times as long.
TEST(LargeScenes, QuadtreeOfBoxesBeyondTheDefaultSquareStepsAboutAsFastAsSweepAndPrune) {
    testing_support::ScratchFolder scratch;
    auto step_seconds = [&](const char* space) {
        std::string text = std::string(R"({"frames":5,"world":{"ground":true,"space":")") + space + R"("},"bodies":[)";
        for (int i = 0; i < 6000; ++i) {
            text += std::string(i == 0 ? "" : ",") + R"({"name":"b)" + std::to_string(i) +
                    R"(","shape":"box","size":[1,1,1],"mass":1,"position":[)" + std::to_string(2000 + 2 * (i % 78)) +
                    "," + std::to_string(2 * (i / 78)) + ",0.5]}";
        }
        const std::string scene = scratch.File(std::string(space) + ".json");
        testing_support::WriteText(scene, text + "]}\n");
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const testing_support::Outcome ran =
                testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--no-csv", "--no-view"}, scratch.Path());
            EXPECT_EQ(ran.status, 0) << ran.err.substr(0, 2000);
            const size_t at = ran.out.find("world step ");
            if (at == std::string::npos) return best;
            best = std::min(best, std::strtod(ran.out.c_str() + at + 11, nullptr));
        }
        return best;
    };
    const double sap = step_seconds("sap"), quadtree = step_seconds("quadtree");
    EXPECT_LT(quadtree, 2 * sap + 0.02) << "quadtree " << quadtree << " s, sweep and prune " << sap << " s";
}

}  // namespace
