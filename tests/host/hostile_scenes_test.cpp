// Hostile scene files given to the built channel-host: nested far too deep,
// or far too large, refused as bad input (exit status 2) quickly and within
// modest memory; and long operand chains, which run. None may crash the
// program or exhaust the machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "channel_file.h"
#include "run_program.h"
#include "scene_text.h"
#include "scratch_folder.h"

namespace {

using ::testing::HasSubstr;
using testing_support::WriteText;

// Far above what channel-host itself needs; a reader whose memory grows
// with the square of the nesting passes it by gigabytes.
constexpr long kMemoryLimitKb = 512 * 1024;

std::string Repeated(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

struct HostileScene {
    const char* name;
    std::function<void(const std::string& path)> write;
    const char* reason;  // in the error message
};

// A valid scene whose description is padded to `bytes` bytes in all.
void WriteLargeScene(const std::string& path, size_t bytes) {
    const std::string head = R"({ "frames": 1, "description": ")", tail = "\" }\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    const std::string chunk(1 << 20, 'a');
    size_t left = bytes - head.size() - tail.size();
    for (; left >= chunk.size(); left -= chunk.size()) out << chunk;
    out << std::string(left, 'a') << tail;
}

// A channel file saved by channel-host of a body, a vector and a command
// channel over them (records 0, 1 and 2), taken apart.
testing_support::ChannelFile SavedCommandFile(const std::string& path) {
    const std::string scene = path + ".json";
    WriteText(scene, R"({ "bodies": [ { "name": "b", "shape": "sphere", "radius": 1, "mass": 1 } ],
        "vectors": [ { "name": "v", "value": [1, 0, 0] } ],
        "channels": [ { "name": "c", "command": 0, "operands": ["b", "v"] } ] })");
    const testing_support::Outcome saved = testing_support::RunProgram(CHANNEL_HOST, {"save", scene, path});
    EXPECT_EQ(saved.status, 0) << saved.err;
    testing_support::ChannelFile file;
    EXPECT_TRUE(testing_support::ParseChannelFile(testing_support::ReadBytes(path), &file));
    EXPECT_EQ(file.records.size(), 3u);
    return file;
}

const HostileScene kScenes[] = {
    {"ArraysNested10000Deep",
     [](const std::string& path) {
         WriteText(path, R"({ "description": )" + Repeated("[", 10000) + Repeated("]", 10000) + " }");
     },
     "nested"},
    {"ObjectsNested10000Deep",
     [](const std::string& path) { WriteText(path, Repeated(R"({ "world": )", 10000) + "1" + Repeated("}", 10000)); },
     "nested"},
    {"OperandsNested10000Deep",
     [](const std::string& path) {
         WriteText(path, R"({ "channels": [ { "name": "c", "command": 0, "operands": )" + Repeated("[", 10000) +
                             Repeated("]", 10000) + " } ] }");
     },
     "nested"},
    {"ArraysNested200000DeepUnclosed", [](const std::string& path) { WriteText(path, Repeated("[", 200000)); },
     "nested"},
    {"ChannelFileOf100MB",
     [](const std::string& path) {
         std::ofstream out(path, std::ios::binary | std::ios::trunc);
         out << "\x89KEL\r\n\x1A\n";
         const std::string zeros(1 << 20, '\0');
         for (int i = 0; i < 100; ++i) out << zeros;
     },
     "format version 0"},
    // 19 MB of scene settings nested 10,000,000 deep: refused at the
    // nesting limit, not after building the whole tree.
    {"SettingsNested10MillionDeep",
     [](const std::string& path) {
         const std::string settings = R"({"format":"channel-host scene","description":)" +
                                      std::string(10'000'000, '[') + std::string(10'000'000, ']') + "}";
         testing_support::WriteBytes(
             path, testing_support::File({}, testing_support::Bytes(settings.begin(), settings.end())));
     },
     "nested more than 64 levels deep"},
    // 16 MB: a command channel linked 4,194,304 times to one vector.
    {"CommandWith4MillionLinksToOneVector",
     [](const std::string& path) {
         testing_support::ChannelFile file = SavedCommandFile(path);
         testing_support::Bytes& host_data = file.records.at(2).blocks.at(0).data;
         const uint32_t name_length = testing_support::ReadLe32(&host_data[32]);
         host_data.resize(36 + name_length);
         testing_support::PutU32(&host_data, uint32_t{1} << 22);
         for (uint32_t i = 0; i < uint32_t{1} << 22; ++i) testing_support::PutU32(&host_data, 1);
         testing_support::WriteBytes(path, testing_support::WriteChannelFile(file));
     },
     "channel record 2: the channel of type 7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18 refused its data (byte 613: the "
     "channel has 4194304 links, more than the 256 a channel may have)"},
    // 100 MB of operand names, in one channel: refused at the bound on a
    // channel's operands, long before the rest is read.
    {"OperandsOf100MB",
     [](const std::string& path) {
         std::ofstream out(path, std::ios::binary | std::ios::trunc);
         out << R"({ "bodies": [ { "name": "a", "shape": "sphere", "radius": 1, "mass": 1 } ],
                     "channels": [ { "name": "c", "command": 0, "operands": [ "a")";
         const std::string chunk = Repeated(R"(, "a")", 1 << 18);
         for (size_t written = 0; written < (size_t{100} << 20); written += chunk.size()) out << chunk;
         out << "] } ] }";
     },
     "channels[0].operands: a channel has at most 256 operands"},
    // The parser's message quotes the token it read last: here a string of
    // 20 MB, cut short by a control character.
    {"StringOf20MBEndingInAControlCharacter",
     [](const std::string& path) {
         WriteText(path, R"({ "description": ")" + std::string(20 << 20, 'a') + "\x01\" }");
     },
     "control character U+0001"},
    {"KeyOf20MBUnknown",
     [](const std::string& path) { WriteText(path, "{ \"" + std::string(20 << 20, 'k') + "\": 1 }"); },
     "unknown key \"kkkk"},
    // Runs of whitespace are cut before the parser sees them; the place of a
    // syntax error after them is still that of the file as written.
    {"SyntaxErrorAfter40000BytesOfWhitespace",
     [](const std::string& path) {
         WriteText(path, "{\n  \"frames\": 1," + std::string(20000, ' ') + std::string(20000, '\n') + "   x }");
     },
     "hostile-scene:20002:4: syntax error while parsing object key"},
    {"SyntaxErrorOnTheLineOfALongRun",
     [](const std::string& path) { WriteText(path, "{ \"frames\": 1," + std::string(30000, ' ') + "x }"); },
     "hostile-scene:1:30015: syntax error while parsing object key"},
    // Beyond the 1 GiB a scene may have, and never read.
    {"SparseFileOf2GB",
     [](const std::string& path) {
         WriteText(path, "{");
         ASSERT_EQ(truncate(path.c_str(), off_t{2048} << 20), 0);
     },
     "larger than"},
};

void PrintTo(const HostileScene& scene, std::ostream* out) { *out << scene.name; }

class HostileSceneTest : public ::testing::TestWithParam<HostileScene> {};

TEST_P(HostileSceneTest, IsRefusedAsBadInput) {
    testing_support::ScratchFolder scratch;
    const std::string scene = scratch.File("hostile-scene");
    GetParam().write(scene);
    const testing_support::Outcome ran =
        testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--frames", "1", "--no-csv"}, scratch.Path());
    EXPECT_EQ(ran.status, 2) << ran.err.substr(0, 2000);
    EXPECT_THAT(ran.err.substr(0, 2000), HasSubstr("error: "));
    EXPECT_THAT(ran.err, HasSubstr(GetParam().reason));
    EXPECT_LT(ran.err.size(), 1024u) << "a message of bounded length";
    EXPECT_LT(ran.maxRssKb, kMemoryLimitKb);
}

INSTANTIATE_TEST_SUITE_P(Scenes, HostileSceneTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<HostileScene>& info) {
                             return std::string(info.param.name);
                         });

// Large but honest scenes run, the largest within its memory bound: the
// file, and the description read from it and kept by the settings.
TEST(LargeScene, OfTenAndOneHundredMegabytesRun) {
    for (const size_t megabytes : {10u, 100u}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        testing_support::ScratchFolder scratch;
        const std::string scene = scratch.File("large.json");
        WriteLargeScene(scene, megabytes << 20);
        const testing_support::Outcome ran =
            testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--frames", "1", "--no-csv"}, scratch.Path());
        EXPECT_EQ(ran.status, 0) << ran.err.substr(0, 2000);
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps what the program freed
        EXPECT_LT(ran.maxRssKb, kMemoryLimitKb);
#endif
    }
}

// A member and 256 MiB of whitespace: the parser never holds the
// whitespace, which an honest scene pads nothing with anyway.
TEST(LargeScene, OfWhitespaceIsNotHeld) {
    testing_support::ScratchFolder scratch;
    const std::string scene = scratch.File("blank.json");
    {
        std::ofstream out(scene, std::ios::binary | std::ios::trunc);
        out << R"({ "frames": 1)";
        const std::string chunk(1 << 20, ' ');
        for (int i = 0; i < 256; ++i) out << (i % 2 ? chunk : std::string(1 << 20, '\n'));
        out << "}\n";
    }
    const testing_support::Outcome ran =
        testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--no-csv", "--no-view"}, scratch.Path());
    EXPECT_EQ(ran.status, 0) << ran.err.substr(0, 2000);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(ran.maxRssKb, 64 * 1024);
#endif
}

// Info value channels of 100 kB names: the summary cuts them as warnings
// do, so that its lines stay short whatever the names.
TEST(LargeScene, SummaryCutsLongNames) {
    testing_support::ScratchFolder scratch;
    const std::string scene = scratch.File("names.json");
    std::string text = R"({ "frames": 1, "bodies": [ { "name": "b", "shape": "sphere", "radius": 1, "mass": 1 } ],
        "channels": [ )";
    for (int i = 0; i < 200; ++i) {
        text += std::string(i ? ", " : "") + R"({ "name": ")" + std::string(100000, 'n') + std::to_string(i) +
                R"(", "info": 4, "operands": ["b"] })";
    }
    testing_support::WriteText(scene, text + " ] }");
    const testing_support::Outcome ran =
        testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--no-csv", "--no-view"}, scratch.Path());
    EXPECT_EQ(ran.status, 0) << ran.err.substr(0, 2000);
    EXPECT_LT(ran.out.size(), 200u * 300) << "200 rows of at most 300 bytes";
    EXPECT_THAT(ran.out, HasSubstr(std::string(64, 'n') + "... (99937 more bytes)"));
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(ran.maxRssKb, 128 * 1024);
#endif
}

// Operand chains far deeper than the program's stack, in both orders of
// listing: honest scenes, which load and run.
TEST(DeepScene, OperandChainOf40000RunsInEitherOrder) {
    for (const bool leafFirst : {true, false}) {
        SCOPED_TRACE(leafFirst ? "leaf first" : "root first");
        testing_support::ScratchFolder scratch;
        const std::string scene = scratch.File("chain.json");
        testing_support::WriteText(scene, testing_support::OperandChainScene(40000, leafFirst));
        const testing_support::Outcome ran =
            testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--frames", "1", "--no-csv"}, scratch.Path());
        EXPECT_EQ(ran.status, 0) << ran.err.substr(0, 2000);
        EXPECT_THAT(ran.out, HasSubstr("0 commands, 40000 info values"));
        EXPECT_LT(ran.maxRssKb, kMemoryLimitKb);
    }
}

// Control floats, control vectors and info values reading one another in a
// chain far deeper than the stack: the run reads them leaves first, in
// either order of listing, with and without the values in a CSV, and leaves
// no temporary behind.
TEST(DeepScene, ControlChainOf200000RunsInEitherOrder) {
    for (const bool leafFirst : {true, false}) {
        SCOPED_TRACE(leafFirst ? "leaf first" : "root first");
        testing_support::ScratchFolder scratch;
        const std::string scene = scratch.File("chain.json");
        testing_support::WriteText(scene, testing_support::ControlChainScene(200000, leafFirst, 10));
        for (const char* csv : {"--no-csv", "--csv"}) {
            std::vector<std::string> args = {"run", scene, "--no-plot", "--no-view", csv};
            if (std::string(csv) == "--csv") args.push_back(scratch.File("chain.csv"));
            const testing_support::Outcome ran = testing_support::RunProgram(CHANNEL_HOST, args, scratch.Path());
            EXPECT_EQ(ran.status, 0) << csv << ": " << ran.err.substr(0, 2000);
        }
        const std::string csv = testing_support::ReadText(scratch.File("chain.csv"));
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 11) << "a header and 10 frames";
        EXPECT_EQ(testing_support::FilesIn(scratch.Path()).size(), 2u) << "the scene and the CSV, no temporary";
    }
}

// A cycle closed at the far end of a long chain is refused with its place.
TEST(DeepScene, CycleThroughAChainOf40000IsRefusedWithItsPlace) {
    testing_support::ScratchFolder scratch;
    const std::string scene = scratch.File("chain.json");
    std::string text = testing_support::OperandChainScene(40000, true);
    // The first channel names the last instead of the body.
    const std::string first = R"("operands":["box"])";
    text.replace(text.find(first), first.size(), R"("operands":["c39999"])");
    testing_support::WriteText(scene, text);
    const testing_support::Outcome ran =
        testing_support::RunProgram(CHANNEL_HOST, {"run", scene, "--frames", "1", "--no-csv"}, scratch.Path());
    EXPECT_EQ(ran.status, 2) << ran.err.substr(0, 2000);
    // Told where the walk from the first channel comes back to it, and by the
    // cycle's ends.
    EXPECT_THAT(ran.err, HasSubstr("channels[1].operands[0]: operands make a cycle: \"c0\" -> \"c39999\" -> "
                                   "\"c39998\" -> \"c39997\" -> ... (39992 more) -> \"c4\" -> \"c3\" -> \"c2\" -> "
                                   "\"c1\" -> \"c0\"\n"));
}

}  // namespace
