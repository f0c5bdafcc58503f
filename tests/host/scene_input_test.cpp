// Scenes that channel-host must refuse, and scenes it runs with a warning:
// each message names the file, the place and what is wrong, and a refused
// scene leaves no output behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host_program.h"
#include "plugin_paths.h"
#include "scene_text.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// A valid body entry, spliced into scenes whose fault lies elsewhere. It stands first in the list
// there, so messages call it bodies[0], and rows such as DuplicateName and TermOfABody rely on its
// name being "crate".
const char kBox[] = R"({ "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 2 })";

// Pastes JSON text together without checking it, so a caller can pass a broken body on purpose.
// `bodies` goes inside the array brackets; `rest` holds further top-level members and brings no
// leading comma. WithBodies("A", "B") gives { "bodies": [A], B }, and an empty `rest` adds no
// comma, since a trailing one would be a syntax error of its own.
std::string WithBodies(const std::string& bodies, const std::string& rest = "") {
    return std::string("{ \"bodies\": [") + bodies + "]" + (rest.empty() ? "" : ", " + rest) + " }";
}

// One refused scene and the pieces its message must contain. Each piece is searched for on its
// own, so their order and the words between them are not checked. The label becomes part of a test
// name: GoogleTest wants it unique in the table and made of letters, digits and underscores.
struct BadScene {
    const char* label;
    std::string json;
    std::vector<std::string> message;  // besides the file name
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadScene. Without it, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BadScene& c, std::ostream* os) { *os << c.label; }

// A scene should hold one fault, because the test accepts exactly one line of error output.
// Several rows sit right at an edge: 10000001 is one above the frame limit, and 1.25e1 is 12.5, a
// fraction, while 1e8 is the whole number 100000000 and is refused for its size. In 32-bit floats,
// 1e-50 is below the smallest positive value and rounds to 0, and 1e39 is above the largest, about
// 3.4e38, and becomes infinite.
const BadScene kBadScenes[] = {
    {"SyntaxError", "{\n  \"frames\": 10,\n  \"world\": { \"step\": 0.01,, }\n}\n", {":3:", "syntax error"}},
    {"NotAnObject", "[1, 2]", {"expected an object"}},
    {"UnknownKey",
     WithBodies(R"({ "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 2, "colour": "red" })"),
     {"bodies[0].colour", "unknown key \"colour\""}},
    {"UnknownTopLevelKey", R"({ "frams": 10 })", {"frams", "did you mean \"frames\""}},
    {"KeyGivenTwice", R"({ "frames": 10, "frames": 20 })", {"frames", "given twice"}},
    {"WrongType",
     WithBodies(R"({ "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": "heavy" })"),
     {"bodies[0].mass", "expected a number", "\"heavy\""}},
    {"WrongVectorLength",
     WithBodies(kBox, R"("vectors": [ { "name": "v", "value": [1, 2] } ])"),
     {"vectors[0].value", "3 numbers"}},
    // Values the reader takes but the simulation, in 32-bit floats, cannot.
    {"StepZeroAsAFloat",
     R"({ "world": { "step": 1e-50 } })",
     {"world.step cannot be used", "float it is 0", "step size must be in (0, 1] s"}},
    {"CfmInfiniteAsAFloat",
     R"({ "world": { "cfm": 1e300 } })",
     {"world.cfm cannot be used", "float it is inf", "must be 0 or more and finite"}},
    {"GravityInfiniteAsAFloat",
     R"({ "world": { "gravity": [0, 0, -1e39] } })",
     {"world.gravity cannot be used", "float it is -inf", "must be finite in every component"}},
    {"FramesNotAnInteger", R"({ "frames": 2.5 })", {"frames", "expected an integer"}},
    {"FramesNegative", R"({ "frames": -1 })", {"frames", "must not be negative"}},
    {"FramesOneBeyondTheLimit", R"({ "frames": 10000001 })", {"frames", "at most 10000000"}},
    {"FramesHuge", R"({ "frames": 9000000000000000000 })", {"frames", "at most 10000000"}},
    // A count is judged by its value, in any form JSON has: beyond the limit
    // is told the limit, and only a fraction is no integer.
    {"FramesHugeInExponentForm", R"({ "frames": 1e8 })", {"frames", "at most 10000000, got 100000000"}},
    {"FramesFarBeyondInExponentForm", R"({ "frames": 1e300 })", {"frames", "at most 10000000"}},
    {"FramesTwoToThe63", R"({ "frames": 9223372036854775808 })", {"frames", "at most 10000000"}},
    {"FramesBeyondInt64", R"({ "frames": 18446744073709551615 })", {"frames", "at most 10000000"}},
    {"FramesFractionInExponentForm", R"({ "frames": 1.25e1 })", {"frames", "expected an integer"}},
    {"FramesNegativeInExponentForm", R"({ "frames": -1e8 })", {"frames", "must not be negative"}},
    {"CommandNotAnInteger",
     R"({ "channels": [ { "name": "c", "command": 4.5 } ] })",
     {"channels[0].command", "integer"}},
    {"CommandBeyondInt64",
     R"({ "channels": [ { "name": "c", "command": 18446744073709551615 } ] })",
     {"channels[0].command", "integer out of range"}},
    {"CommandBeyond32Bits",
     R"({ "channels": [ { "name": "c", "info": 4294967296 } ] })",
     {"channels[0].info", "must fit in 32 bits"}},
    {"KeyGivenTwiceInABody",
     WithBodies(R"({ "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 2, "mass": 3 })"),
     {"bodies[0].mass", "given twice"}},
    {"KeyGivenTwiceDeepInAChannel",
     R"({ "channels": [ { "name": "c", "command": 0 }, { "name": "d", "command": 0, "operands": [{ "a": 1, "a": 2 }] } ] })",
     {"channels[1].operands[0].a", "given twice"}},
    {"MissingName",
     WithBodies(kBox, R"("vectors": [ { "value": [1, 2, 3] } ])"),
     {"vectors[0]", "missing key \"name\""}},
    {"EmptyName",
     WithBodies(R"({ "name": "", "shape": "sphere", "radius": 1, "mass": 1 })"),
     {"bodies[0].name", "empty"}},
    // Names reach the CSV header, the plot and the terminal: a NUL would cut
    // two names to one, and control characters would be obeyed. Shown
    // escaped, wherever a name is given.
    {"NameWithANul",
     R"({ "vectors": [ { "name": "v\u0000x", "value": [1, 2, 3] }, { "name": "v\u0000y", "value": [1, 2, 3] } ] })",
     {"vectors[0].name", "without control characters", "\"v\\x00x\""}},
    {"BodyNameWithAnEscapeSequence",
     WithBodies(R"({ "name": "b\u001b[2J", "shape": "sphere", "radius": 1, "mass": 1 })"),
     {"bodies[0].name", "\"b\\x1B[2J\""}},
    {"FloatNameWithDelete", R"({ "floats": [ { "name": "f\u007f", "value": 1 } ] })", {"floats[0].name", "f\\x7F"}},
    {"ObjectNameWithANewline",
     WithBodies(kBox, R"("objects": [ { "name": "o\n", "body": "crate" } ])"),
     {"objects[0].name", "o\\x0A"}},
    {"ChannelNameWithATab", R"({ "channels": [ { "name": "c\t", "info": 3 } ] })", {"channels[0].name", "c\\x09"}},
    {"OperandWithANul",
     WithBodies(kBox, R"("channels": [ { "name": "c", "command": 0, "operands": ["crate\u0000"] } ])"),
     {"channels[0].operands[0]", "crate\\x00"}},
    {"ObjectOfABodyNamedWithANul",
     WithBodies(kBox, R"("objects": [ { "name": "o", "body": "crate\u0000" } ])"),
     {"objects[0].body", "crate\\x00"}},
    {"TermOfAFloatNamedWithAControl",
     R"({ "floats": [ { "name": "f", "terms": [[1, "g\u0001"]] } ] })",
     {"floats[0].terms[0][1]", "g\\x01"}},
    {"ControlVectorOfAFloatNamedWithAControl",
     R"({ "vectors": [ { "name": "v", "from": [0, "g\u0002", 0] } ] })",
     {"vectors[0].from[1]", "g\\x02"}},
    // UTF-8 names pass the check; the same one twice is still told.
    {"DuplicateNameInUtf8",
     WithBodies(R"({ "name": "Kiste \u00fc", "shape": "sphere", "radius": 1, "mass": 1 })",
                R"("floats": [ { "name": "Kiste \u00fc", "value": 1 } ])"),
     {"floats[0].name", "\"Kiste \u00fc\" is already used by bodies[0]"}},
    {"DuplicateName",
     WithBodies(kBox, R"("floats": [ { "name": "crate", "value": 1 } ])"),
     {"floats[0].name", "\"crate\" is already used by bodies[0]"}},
    {"ZeroMass",
     WithBodies(R"({ "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 0 })"),
     {"bodies[0].mass", "must be positive"}},
    {"NegativeMass",
     WithBodies(R"({ "name": "crate", "shape": "sphere", "radius": 1, "mass": -2 })"),
     {"bodies[0].mass", "must be positive"}},
    {"ZeroSize",
     WithBodies(R"({ "name": "crate", "shape": "box", "size": [1, 1, 0], "mass": 1 })"),
     {"bodies[0].size[2]", "must be positive"}},
    {"NegativeRadius",
     WithBodies(R"({ "name": "ball", "shape": "sphere", "radius": -0.5, "mass": 1 })"),
     {"bodies[0].radius", "must be positive"}},
    {"SphereWithSize",
     WithBodies(R"({ "name": "ball", "shape": "sphere", "size": [1, 1, 1], "radius": 1, "mass": 1 })"),
     {"bodies[0].size", "a sphere has no size"}},
    {"BoxWithRadius",
     WithBodies(R"({ "name": "crate", "shape": "box", "size": [1, 1, 1], "radius": 1, "mass": 1 })"),
     {"bodies[0].radius", "a box has no radius"}},
    {"UnknownShape",
     WithBodies(R"({ "name": "cone", "shape": "cone", "mass": 1 })"),
     {"bodies[0].shape", "\"box\" or \"sphere\""}},
    {"ZeroQuaternion",
     WithBodies(R"({ "name": "b", "shape": "sphere", "radius": 1, "mass": 1, "orientation": [0, 0, 0, 0] })"),
     {"bodies[0].orientation", "length 0"}},
    {"ValueAndKeys", R"({ "floats": [ { "name": "f", "value": 1, "keys": [[0, 1]] } ] })", {"floats[0]", "not both"}},
    {"KeysOutOfOrder",
     R"({ "floats": [ { "name": "f", "keys": [[10, 1], [5, 2]] } ] })",
     {"floats[0].keys[1][0]", "must increase"}},
    // 2^53 + 1 would read as 2^53, the frame before it.
    // A CSV column under two names' claims: the body's x and a control
    // float; a control vector's y and a control float; the frame and an info.
    {"ColumnOfABodyAndAControlFloat",
     WithBodies(R"({ "name": "b", "shape": "sphere", "radius": 1, "mass": 1 })",
                R"("floats": [ { "name": "b.x", "bias": 1 } ])"),
     {"CSV column \"b.x\" would be both control float \"b.x\" and the x of body \"b\""}},
    {"ColumnOfAControlVectorAndAControlFloat",
     R"({ "floats": [ { "name": "v.y", "bias": 1 } ], "vectors": [ { "name": "v", "from": [1, 2, 3] } ] })",
     {"CSV column \"v.y\" would be both control float \"v.y\" and the y of control vector \"v\""}},
    {"ColumnOfTheFrameAndAnInfo",
     WithBodies(kBox, R"("channels": [ { "name": "frame", "info": 4, "operands": ["crate"] } ])"),
     {"CSV column \"frame\" would be both the frame number and info value channel \"frame\""}},
    {"KeyFrameBeyondTwoToThe53",
     R"({ "floats": [ { "name": "f", "keys": [[9007199254740992, 1], [9007199254740993, 2]] } ] })",
     {"floats[0].keys[1][0]",
      "from -9007199254740992 to 9007199254740992 (2^53), where each whole frame is a number of its own; got "
      "9007199254740993"}},
    {"KeyFrameBeyondTwoToThe53AsADouble",
     R"({ "floats": [ { "name": "f", "keys": [[-1e300, 1]] } ] })",
     {"floats[0].keys[0][0]", "(2^53), where each whole frame is a number of its own; got -1e+300"}},
    {"UnknownOperand",
     WithBodies(kBox, R"("channels": [ { "name": "c", "command": 0, "operands": ["crate", "thrust"] } ])"),
     {"channels[0].operands[1]", "\"thrust\""}},
    {"ObjectOfNoBody",
     R"({ "objects": [ { "name": "o", "body": "ghost" } ] })",
     {"objects[0].body", "no body is named \"ghost\""}},
    {"OperandsBeyondTheLimit",
     WithBodies(
         kBox, R"("channels": [ { "name": "c", "command": 0, "operands": [)" +
                   [] {
                       // The list is built by a lambda called on the spot, which keeps the row a
                       // single expression inside the table's initializer.
                       std::string operands;
                       // Passes 0 to 256 make 257 operands, one more than the limit of 256. The
                       // first pass adds no comma, so the list stays valid JSON and the count is
                       // what gets refused. The std::string around the separator is needed, as two
                       // C strings cannot be added.
                       for (int i = 0; i < 257; ++i) operands += std::string(i ? ", " : "") + "\"crate\"";
                       return operands;
                   }() +
                   "] } ]"),
     {"channels[0].operands", "a channel has at most 256 operands"}},
    {"OwnOperand",
     R"({ "channels": [ { "name": "c", "info": 3, "operands": ["c"] } ] })",
     {"channels[0].operands[0]", "its own operand"}},
    {"OperandCycle",
     R"({ "channels": [ { "name": "a", "command": 9, "operands": ["b"] }, { "name": "b", "info": 3, "operands": ["a"] } ] })",
     {"channels[1].operands[0]", "cycle", "\"a\" -> \"b\" -> \"a\""}},
    {"ZeroStep", R"({ "world": { "step": 0 } })", {"world.step", "must be positive"}},
    {"SpaceMisspelt", R"({ "world": { "space": "quadtre" } })", {"world.space", "did you mean \"quadtree\""}},
    // Two letters swapped are one slip, nearer than "sap".
    {"SpaceWithTwoLettersSwapped", R"({ "world": { "space": "hsah" } })", {"world.space", "did you mean \"hash\""}},
    {"KeyWithTwoLettersSwapped", R"({ "fraems": 10 })", {"fraems", "did you mean \"frames\""}},
    {"SpaceUnknown",
     R"({ "world": { "space": "octree" } })",
     {"world.space", "unknown collision space \"octree\"", "\"sap\", \"hash\" and \"quadtree\""}},
    {"SpaceNotAString", R"({ "world": { "space": 1 } })", {"world.space", "expected a string"}},
    {"StepOverOneSecond", R"({ "world": { "step": 2 } })", {"world.step", "must not exceed 1 s"}},
    {"TooManyIterations", R"({ "world": { "iterations": 5000 } })", {"world.iterations", "[1, 1000]"}},
    {"MassBeyondTheSimulation",
     WithBodies(R"({ "name": "sun", "shape": "sphere", "radius": 1, "mass": 2e30 })"),
     {"bodies[0].mass", "must lie within"}},
    {"RestitutionAboveOne",
     WithBodies(R"({ "name": "ball", "shape": "sphere", "radius": 1, "mass": 1, "restitution": 1.5 })"),
     {"bodies[0].restitution", "must lie in [0, 1], got 1.5"}},
    {"NegativeBounceSpeed",
     WithBodies(R"({ "name": "ball", "shape": "sphere", "radius": 1, "mass": 1, "bounce_speed": -0.1 })"),
     {"bodies[0].bounce_speed", "must not be negative"}},
    {"BounceSpeedMisspelt",
     WithBodies(R"({ "name": "ball", "shape": "sphere", "radius": 1, "mass": 1, "bounce_sped": 1 })"),
     {"bodies[0].bounce_sped", "did you mean \"bounce_speed\""}},
    {"VectorWithoutValue",
     R"({ "vectors": [ { "name": "v" } ] })",
     {"vectors[0]", "missing key \"value\" (or \"keys\", or \"from\" for a control vector)"}},
    {"ControlVectorWithValue",
     R"({ "vectors": [ { "name": "v", "value": [1, 2, 3], "from": [0, 0, 1] } ] })",
     {"vectors[0].from", "no \"value\" or \"keys\""}},
    {"ControlVectorOfTwo",
     R"({ "floats": [ { "name": "f", "value": 1 } ], "vectors": [ { "name": "v", "from": [0, "f"] } ] })",
     {"vectors[0].from", "array of 3 numbers or float names", "of 2"}},
    {"ControlVectorNumberBeyondAFloat",
     R"({ "vectors": [ { "name": "v", "from": [1e39, 0, 0] } ] })",
     {"vectors[0].from[0]", "does not fit in a 32-bit float"}},
    {"ControlVectorOfAVector",
     R"({ "vectors": [ { "name": "v", "value": [1, 2, 3] }, { "name": "w", "from": [0, 0, "v"] } ] })",
     {"vectors[1].from[2]", "\"v\" is vectors[0], not a float"}},
    {"ControlVectorOfNothing",
     R"({ "vectors": [ { "name": "v", "from": [0, true, 0] } ] })",
     {"vectors[0].from[1]", "a number or the name of a float, got true"}},
    {"ControlFloatWithKeys",
     R"({ "floats": [ { "name": "f", "keys": [[0, 1]], "bias": 2 } ] })",
     {"floats[0].keys", "no \"value\" or \"keys\""}},
    {"RangeOfAPlainFloat",
     R"({ "floats": [ { "name": "f", "value": 1, "max": 2 } ] })",
     {"floats[0].max", "only a control float"}},
    {"TermsMisspelt",
     R"({ "floats": [ { "name": "f", "bias": 1, "term": [] } ] })",
     {"floats[0].term", "did you mean \"terms\""}},
    {"MinimumAboveMaximum",
     R"({ "floats": [ { "name": "f", "bias": 1, "min": 5, "max": 2 } ] })",
     {"floats[0].max", "must not be below \"min\" (5), got 2"}},
    {"TermNotAPair",
     R"({ "floats": [ { "name": "g", "value": 1 }, { "name": "f", "terms": [[2, "g"], [3]] } ] })",
     {"floats[1].terms[1]", "a pair [gain, float name]"}},
    {"TermGainNotANumber",
     R"({ "floats": [ { "name": "g", "value": 1 }, { "name": "f", "terms": [["2", "g"]] } ] })",
     {"floats[1].terms[0][0]", "expected a number"}},
    {"SeventeenTerms",
     R"({ "floats": [ { "name": "g", "value": 1 }, { "name": "f", "terms": [)" +
         [] {
             std::string terms;
             // Seventeen copies of [1, "g"], one above the limit of 16. All of them name a float
             // that exists, so the number of terms is the one thing wrong, and the message must
             // give that number back.
             for (int i = 0; i < 17; ++i) terms += std::string(i ? ", " : "") + "[1, \"g\"]";
             return terms;
         }() +
         "] } ] }",
     {"floats[1].terms", "at most 16 terms, got 17"}},
    {"TermOfNothing",
     R"({ "floats": [ { "name": "f", "terms": [[1, "ghost"]] } ] })",
     {"floats[0].terms[0][1]", "nothing in the scene is named \"ghost\"", "takes floats"}},
    {"TermOfABody",
     WithBodies(kBox, R"("floats": [ { "name": "f", "terms": [[1, "crate"]] } ])"),
     {"floats[0].terms[0][1]", "\"crate\" is bodies[0], not a float"}},
    {"TermOfItself",
     R"({ "floats": [ { "name": "f", "bias": 1, "terms": [[1, "f"]] } ] })",
     {"floats[0].terms[0][1]", "control float \"f\" cannot be its own operand"}},
    {"CycleThroughControls",
     WithBodies(kBox, R"("vectors": [ { "name": "lift", "from": [0, 0, "thrust"] } ],
        "floats": [ { "name": "thrust", "terms": [[1, "point-speed"]] } ],
        "channels": [ { "name": "point-speed", "info": 8, "operands": ["crate", "lift"] } ])"),
     {"channels[0].operands[1]", "cycle", "\"lift\" -> \"thrust\" -> \"point-speed\" -> \"lift\""}},
};

// Adds the table row to the fixture that runs the host. WithParamInterface is used rather than
// TestWithParam because HostProgramTest already brings in ::testing::Test, and a second copy of
// that base would be ambiguous.
class BadSceneTest : public HostProgramTest, public ::testing::WithParamInterface<BadScene> {};

// Runs the host on one bad scene, then checks three things: the exit status, the single message,
// and a folder that is just as it was before the run.
TEST_P(BadSceneTest, IsRefusedWithThePlaceAndNoOutput) {
    const std::string scene = Scene("bad.json", GetParam().json);
    // A good CSV from an earlier run must survive the refused one.
    WriteText(Path("bad.csv"), "good\n");
    // Neither --csv nor --no-csv is given, so the host is left to its default output, which is the
    // case where an older bad.csv beside the scene is at risk.
    Outcome o = Host({"run", scene});
    // Status 2 stands for refused input throughout these tests. An output that cannot be written
    // gives 1, and a run that merely warns gives 0, so a script can tell the three apart.
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_THAT(o.err, HasSubstr(scene));
    // The pieces are matched one by one, so a row can ask for the place and the reason without
    // fixing the wording between them.
    for (const std::string& m : GetParam().message) EXPECT_THAT(o.err, HasSubstr(m));
    // This also guards the escaping of names. In ObjectNameWithANewline the name ends in a real
    // newline; printed raw it would make the count 2, while the escaped form \x0A keeps it at 1.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one message: " << o.err;
    // The whole listing is compared, so a temporary file left behind would show up as an extra
    // entry even if its name is not known here.
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"bad.csv", "bad.json"}));
    // The listing alone would miss a file emptied or rewritten under the same name, so the
    // contents are compared as well.
    EXPECT_EQ(ReadText(Path("bad.csv")), "good\n");
    EXPECT_EQ(o.out, "");
}

// The last argument names a case after its label, as in
// Scenes/BadSceneTest.IsRefusedWithThePlaceAndNoOutput/ZeroMass. With the default names, which are
// row numbers, inserting a row would rename the cases after it and break saved test filters.
INSTANTIATE_TEST_SUITE_P(Scenes, BadSceneTest, ::testing::ValuesIn(kBadScenes),
                         [](const auto& info) { return std::string(info.param.label); });

// Fixture for refusals that come from the command line, the plug-ins or a saved file. The tests
// start from a scene that is valid, so the refusal can be put down to the one thing they then
// spoil.
class RefusedRunTest : public HostProgramTest {
protected:
    // Writes good.json into the test's folder and returns its path. The scene has a command
    // channel and an info channel, so it needs both plug-in libraries; MissingPluginIsBadInput
    // depends on that. Tests that list the folder expect the name good.json.
    std::string GoodScene() {
        return Scene("good.json", WithBodies(kBox, R"("vectors": [ { "name": "v", "value": [1, 0, 0] } ],
            "channels": [ { "name": "push", "command": 0, "operands": ["crate", "v"] },
                          { "name": "speed", "info": 4, "operands": ["crate"] } ])"));
    }
};

// The folder given to --plugins is never created. The scene itself is fine, so the message has to
// name the folder instead.
TEST_F(RefusedRunTest, MissingPluginFolderIsBadInput) {
    const std::string scene = GoodScene();
    Outcome o = Host({"run", scene, "--plugins", Path("no-plugins-here")});
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, AllOf(HasSubstr(Path("no-plugins-here")), HasSubstr("no such plug-in folder")));
    // One entry means two things: no CSV was started before the plug-ins were looked for, and the
    // host did not create the absent folder.
    EXPECT_EQ(FolderContents(dir_), std::vector<std::string>{"good.json"});
}

TEST_F(RefusedRunTest, MissingPluginIsBadInput) {
    const std::string scene = GoodScene();
    // The folder holds the info value library only; the scene has a command.
    fs::create_directory(Path("plugins"));
    // The real library is copied, under its own name, so the info channel has what it needs and
    // the complaint must be about the command library.
    fs::copy_file(testing_support::PluginPath(testing_support::kInfoValueLibrary),
                  Path("plugins/") + testing_support::kInfoValueLibrary);
    Outcome o = Host({"run", scene, "--plugins", Path("plugins")});
    EXPECT_EQ(o.status, 2);
    // The message has to give both the library that was looked for and the scene that asked for
    // it, since either the folder or the scene may be what the user must correct.
    EXPECT_THAT(o.err,
                AllOf(HasSubstr(testing_support::kCommandLibrary), HasSubstr("no such plug-in"), HasSubstr(scene)));
    // The plugins folder was made by the test itself; a CSV or a temporary file would be a third
    // entry.
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"good.json", "plugins"}));
}

// The path lies in the test's own folder, where nothing has been written, so the open is certain
// to fail.
TEST_F(RefusedRunTest, MissingSceneFileIsBadInput) {
    Outcome o = Host({"run", Path("absent.json")});
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, AllOf(HasSubstr(Path("absent.json")), HasSubstr("cannot open")));
}

TEST_F(RefusedRunTest, DamagedChannelFileIsBadInput) {
    const std::string scene = GoodScene();
    // An ASSERT, because the rest of the test works on the saved file and would report misleading
    // failures without it.
    ASSERT_EQ(Host({"save", scene, Path("good.chan")}).status, 0);
    std::string bytes = ReadText(Path("good.chan"));
    // Drops the last 7 bytes and leaves the start intact, so the file still looks like a channel
    // file until its end is reached. The subtraction is unsigned: for fewer than 7 bytes it would
    // wrap and substr would copy the file whole, with no damage done.
    WriteText(Path("cut.chan"), bytes.substr(0, bytes.size() - 7));
    Outcome o = Host({"run", Path("cut.chan")});
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, HasSubstr(Path("cut.chan")));
    // The cut file has its own name, so a CSV made by default from it would be cut.csv.
    EXPECT_FALSE(Exists(Path("cut.csv")));
}

TEST_F(RefusedRunTest, SavedFrameCountOutsideTheLimitIsBadInput) {
    // Saved at the limit, then edited in place: the settings are JSON text
    // in the file, and a count of the same width keeps every size field.
    const std::string scene = Scene("edge.json", R"({ "frames": 10000000 })");
    // Saving must accept the count at the limit, otherwise there would be no file to edit.
    ASSERT_EQ(Host({"save", scene, Path("edge.chan")}).status, 0);
    // The search text has no space after the colon, as the settings are saved in compact form. If
    // the writer's spacing changes, the find below fails and the ASSERT stops the test before it
    // edits the wrong bytes.
    const std::string saved = ReadText(Path("edge.chan")), at_limit = "\"frames\":10000000";
    const size_t at = saved.find(at_limit);
    ASSERT_NE(at, std::string::npos);
    // Shows that the unedited file loads, so the refusals below come from the edited count.
    // --frames 1 spares the test from simulating ten million frames, and --no-csv keeps the folder
    // free of output.
    ASSERT_EQ(Host({"run", Path("edge.chan"), "--frames", "1", "--no-csv"}).status, 0) << "the limit itself runs";
    struct Case {
        const char* count;
        const char* message;
    };
    // The three counts have eight characters each, like 10000000, and any new one must too. A
    // shorter or longer count would upset the size fields, and the file could then be refused as
    // damaged before its frame count is looked at.
    for (const Case& c : {Case{"99999999", "at most 10000000"}, Case{"-9999999", "must not be negative"},
                          Case{"12345.67", "expected an integer"}}) {
        // A fresh copy for each round, so an edit does not carry over into the next case.
        std::string edited = saved;
        // Key and number are replaced together: 9 characters for "frames": and 8 for the count, 17
        // out and 17 in, so the bytes after them keep their positions.
        edited.replace(at, at_limit.size(), std::string("\"frames\":") + c.count);
        WriteText(Path("edited.chan"), edited);
        // --frames does not excuse a bad count in the file.
        Outcome o = Host({"run", Path("edited.chan"), "--frames", "1"});
        EXPECT_EQ(o.status, 2) << c.count << ": " << o.err;
        EXPECT_THAT(o.err, AllOf(HasSubstr(Path("edited.chan")), HasSubstr("frames"), HasSubstr(c.message))) << c.count;
        // Checked within the loop, because the cases share one file name and a CSV from one would
        // otherwise be blamed on another.
        EXPECT_FALSE(Exists(Path("edited.csv"))) << c.count;
    }
}

TEST_F(RefusedRunTest, SavedNameWithAControlCharacterOrNotUtf8IsBadInput) {
    // Saved, then one byte of the vector's name changed in place: the name
    // check of a scene holds for a channel file too.
    const std::string scene =
        Scene("named.json", WithBodies(kBox, R"("vectors": [ { "name": "vQx", "value": [1, 0, 0] } ],
        "channels": [ { "name": "push", "command": 0, "operands": ["crate", "vQx"] } ])"));
    ASSERT_EQ(Host({"save", scene, Path("named.chan")}).status, 0);
    const std::string saved = ReadText(Path("named.chan"));
    // vQx is a marker unlikely to turn up by chance in the binary parts of the file, which makes
    // the name's position easy to find.
    const size_t at = saved.find("vQx");
    ASSERT_NE(at, std::string::npos);
    // The scene writes the name twice, as the vector's name and as an operand, but the saved file
    // must hold it once. With a second copy, changing one byte would leave the two in
    // disagreement, and the file might be refused for that instead.
    ASSERT_EQ(saved.find("vQx", at + 1), std::string::npos);
    struct Case {
        char byte;
        const char* shown;
    };
    // Three control characters (0x01, escape and delete) and one byte, 0xFF, that cannot occur
    // anywhere in UTF-8. Such names cannot come from the scene's JSON in the last case, so the
    // file is patched. The message shows the byte as two upper-case hex digits.
    for (const Case& c :
         {Case{'\x01', "v\\x01x"}, Case{'\x1b', "v\\x1Bx"}, Case{'\x7f', "v\\x7Fx"}, Case{'\xff', "v\\xFFx"}}) {
        std::string edited = saved;
        // Position `at` is the v, so the byte after it is the Q: "vQx" turns into v, the bad byte,
        // x. The length is unchanged and the rest of the file still fits.
        edited[at + 1] = c.byte;
        WriteText(Path("edited.chan"), edited);
        Outcome o = Host({"run", Path("edited.chan")});
        EXPECT_EQ(o.status, 2) << c.shown << ": " << o.err;
        // Nearly the whole message is fixed here, including the place. A channel file gives it as
        // "channel 1", where a JSON scene would say something like vectors[0].name.
        EXPECT_THAT(o.err, AllOf(HasSubstr(Path("edited.chan") +
                                           ": channel 1: a name must be UTF-8 text without "
                                           "control characters, got \"" +
                                           c.shown + "\"")))
            << o.err;
        EXPECT_FALSE(Exists(Path("edited.csv"))) << c.shown;
    }
}

// One output can be written and the other cannot. The CSV must not be put in place on its own, or
// the user would be left with results from a run that failed.
TEST_F(RefusedRunTest, UnwritableOutputFailsWithoutTouchingTheGoodCsv) {
    const std::string scene = GoodScene();
    WriteText(Path("out.csv"), "good\n");
    // The plot's folder does not exist: the run fails before any file is
    // renamed into place, and leaves no temporary file behind.
    Outcome o = Host({"run", scene, "--csv", Path("out.csv"), "--plot", Path("missing/plot.svg")});
    // Status 1, not 2: the scene was accepted and it was the output that failed.
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr(Path("missing/plot.svg")));
    EXPECT_EQ(ReadText(Path("out.csv")), "good\n");
    // A temporary file for the CSV may have been written before the plot failed, so the listing
    // checks that none remains.
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"good.json", "out.csv"}));
}

// The scene is given as its own CSV output. This counts as bad input, status 2, and the contents
// are compared because a file that still exists could already have been overwritten.
TEST_F(RefusedRunTest, OutputNeverReplacesTheScene) {
    const std::string scene = GoodScene();
    const std::string before = ReadText(scene);
    Outcome o = Host({"run", scene, "--csv", scene});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(ReadText(scene), before);
}

// Scenes that run, with one warning per channel that cannot do its work.
struct Warned {
    const char* label;
    // Pasted as the second entry of the channel list, after "speed". It may use the names that the
    // test's scene defines, and its own name must differ from them.
    std::string channel;               // one channel entry, over the operands below
    std::vector<std::string> warning;  // empty: no warning at all
};

// Prints the label in failure messages, as for BadScene, and must stay in the namespace of Warned
// for GoogleTest to find it.
void PrintTo(const Warned& c, std::ostream* os) { *os << c.label; }

// Operand numbers in the warnings count within a kind, not along the list: in ["v", "f"] the f is
// float operand 0 although it stands second, and in ["crate", "ball"] the ball is body operand 1.
// A channel can both lack an operand and have one it does not look up; both are then told in the
// same line. Rows with an empty list are valid uses, there to catch warnings given without cause.
const Warned kWarned[] = {
    {"CommandOutOfRange",
     R"({ "name": "c", "command": 16, "operands": ["crate", "v"] })",
     {"\"c\"", "command 16", "outside 0..15"}},
    {"NegativeCommand", R"({ "name": "c", "command": -1 })", {"\"c\"", "command -1", "outside 0..15"}},
    {"OperationOutOfRange",
     R"({ "name": "i", "info": 15, "operands": ["crate"] })",
     {"\"i\"", "operation 15", "outside 0..14"}},
    {"ForceWithoutBody",
     R"({ "name": "c", "command": 0, "operands": ["v"] })",
     {"\"c\"", "lacks body operand 0", "does nothing"}},
    {"ForceAtPositionWithoutPoint",
     R"({ "name": "c", "command": 4, "operands": ["crate", "v"] })",
     {"lacks vector operand 1"}},
    {"ElementValueWithoutFloat", R"({ "name": "c", "command": 13, "operands": ["crate"] })", {"lacks float operand 0"}},
    {"GravityWithFloat",
     R"({ "name": "c", "command": 8, "operands": ["v", "f"] })",
     {"never looks up \"f\" (float operand 0)"}},
    {"PointSpeedWithoutPoint",
     R"({ "name": "i", "info": 8, "operands": ["crate"] })",
     {"lacks vector operand 0", "keeps its first value"}},
    {"MassOfABody",
     R"({ "name": "i", "info": 0, "operands": ["crate"] })",
     {"lacks object operand 0", "never looks up \"crate\" (body operand 0)"}},
    {"SecondBody",
     R"({ "name": "i", "info": 4, "operands": ["crate", "ball"] })",
     {"never looks up \"ball\" (body operand 1)"}},
    {"CountWithOperand",
     R"({ "name": "i", "info": 3, "operands": ["o"] })",
     {"never looks up \"o\" (object operand 0)"}},
    {"ForceFromAControlFloat",
     R"({ "name": "c", "command": 0, "operands": ["crate", "t"] })",
     {"lacks vector operand 0", "never looks up \"t\" (float operand 0)"}},
    {"StepFromAControlVector",
     R"({ "name": "c", "command": 9, "operands": ["cv"] })",
     {"lacks float operand 0", "never looks up \"cv\" (vector operand 0)"}},
    {"ForceFromAControlVector", R"({ "name": "c", "command": 0, "operands": ["crate", "cv"] })", {}},
    {"DampingFromAControlFloat", R"({ "name": "c", "command": 14, "operands": ["t"] })", {}},
    {"ElementValueIndexedForm", R"({ "name": "c", "command": 13, "operands": ["crate", "f", "f"] })", {}},
    // The crate rests: its speed, 0, is an error reduction the service takes.
    {"InfoAsFloatOperand", R"({ "name": "c", "command": 11, "operands": ["speed"] })", {}},
    {"CountWithoutOperands", R"({ "name": "i", "info": 3 })", {}},
};

// The same pairing as BadSceneTest, with rows of kWarned as the parameter.
class WarnedSceneTest : public HostProgramTest, public ::testing::WithParamInterface<Warned> {};

// Builds a scene with at least one thing of each kind an operand can name, adds the row's channel,
// and expects the run to succeed with one warning line or with silence.
TEST_P(WarnedSceneTest, RunsAndWarnsOnceAtLoad) {
    // Three frames rather than one, so that a warning repeated per frame would break the count
    // below. The "speed" channel comes with the scene because the control vector "cv" reads it and
    // a row uses it as a float operand. The control float "t" works out to 0.01 + 0.5 * 0.01 =
    // 0.015.
    const std::string scene = Scene("warned.json", R"({
        "frames": 3,
        "bodies": [ { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 2 },
                    { "name": "ball", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [5, 0, 0] } ],
        "vectors": [ { "name": "v", "value": [1, 0, 0] }, { "name": "cv", "from": ["speed", 0, 1] } ],
        "floats": [ { "name": "f", "value": 0.01 }, { "name": "t", "bias": 0.01, "terms": [[0.5, "f"]] } ],
        "objects": [ { "name": "o", "body": "crate" } ],
        "channels": [ { "name": "speed", "info": 4, "operands": ["crate"] }, )" +
                                                       GetParam().channel + "] }");
    Outcome o = Host({"run", scene, "--no-csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    // For a valid channel the error output must be entirely empty, which also shows that the
    // surrounding scene causes no warning of its own.
    if (GetParam().warning.empty()) {
        EXPECT_EQ(o.err, "");
        return;
    }
    // Exactly one line for the whole run, however many faults the channel has.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_THAT(o.err, AllOf(HasSubstr("warning"), HasSubstr(scene)));
    for (const std::string& w : GetParam().warning) EXPECT_THAT(o.err, HasSubstr(w));
}

INSTANTIATE_TEST_SUITE_P(Channels, WarnedSceneTest, ::testing::ValuesIn(kWarned),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(HostProgramTest, FrameCountInExponentFormRuns) {
    // 3e0 is the whole number 3, so it is accepted and gives three rows. It is the counterpart of
    // the refused 1.25e1, which is 12.5: the value decides, not the way it is written.
    Csv csv = RunToCsv(Scene("three.json", R"({ "frames": 3e0, "bodies": [)" + std::string(kBox) + "] }"));
    EXPECT_EQ(csv.Rows(), 3u);
}

// A channel with many operands it never looks up is one warning of bounded
// length: the first few by name, then a count.
TEST_F(HostProgramTest, UnusedOperandsAreNamedAFewThenCounted) {
    // These two are what the command uses: "crate" is body operand 0 and the first "v" is vector
    // operand 0.
    std::string operands = "\"crate\", \"v\"";
    // Adds vector operands 1 to 200, which the command does not look up. With the first two that
    // makes 202 operands, below the limit of 256, so the scene is warned about and not refused.
    for (int i = 0; i < 200; ++i) operands += ", \"v\"";
    const std::string scene = Scene("many.json", WithBodies(kBox, R"("vectors": [ { "name": "v", "value": [1, 0, 0] } ],
        "channels": [ { "name": "push", "command": 0, "operands": [)" +
                                                                      operands + "] } ]"));
    Outcome o = Host({"run", scene, "--no-csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Of the 200 unused operands four are named, which leaves 196 for the count. The newline at
    // the end of the expected text makes sure that nothing follows the count.
    EXPECT_THAT(o.err, HasSubstr("never looks up \"v\" (vector operand 1), \"v\" (vector operand 2), \"v\" (vector "
                                 "operand 3), \"v\" (vector operand 4) and 196 more\n"));
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

// 999 warnings of one kind (each channel of a chain but the first lacks a body)
// are ten lines and a count; a warning of another kind still shows.
TEST_F(HostProgramTest, WarningsOfOneKindArePrintedTenTimesThenCounted) {
    std::string scene = testing_support::OperandChainScene(1000, false);
    // A body resting inside the ground: a warning of its own kind.
    scene.replace(scene.find(R"("world":{)"), 9, R"("world":{"ground":true,)");
    Outcome o = Host({"run", Scene("chain.json", scene), "--no-csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines;
    // Cuts the error output at its newlines. Text after the last newline would not become a line,
    // so the count below covers finished lines.
    for (size_t at = 0, end; (end = o.err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(o.err.substr(at, end - at));
    // Ten warnings of the repeated kind, one about the ground and one closing count make twelve.
    ASSERT_EQ(lines.size(), 12u) << o.err;
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_THAT(lines[i], HasSubstr("channel \"c" + std::to_string(999 - i) + "\" (operation 4, speed) lacks"))
            << i;
    }
    // It comes after the ten of the other kind, which shows that the limit is kept per kind and
    // not over all warnings.
    EXPECT_THAT(lines[10], HasSubstr("body \"box\" starts 0.5 m inside the ground"));
    // 999 warnings less the ten printed leave 989. The count comes last and repeats the first
    // warning of its kind, the one for c999, as the sample.
    EXPECT_THAT(lines[11], AllOf(HasSubstr("channel-host: warning: ... and 989 more warnings like this: "),
                                 HasSubstr("channel \"c999\" (operation 4, speed) lacks")));
}

TEST_F(HostProgramTest, NonFiniteBodyIsReportedOnceAndTheRunGoesOn) {
    // 1e39 N is infinite as a float; against an equal and opposite push the
    // force becomes NaN. The service stops the body before its step.
    const std::string scene = Scene("blowup.json", R"({
        "frames": 20,
        "bodies": [ { "name": "rocket", "shape": "box", "size": [1, 1, 1], "mass": 1 },
                    { "name": "bystander", "shape": "sphere", "radius": 1, "mass": 1, "position": [10, 0, 0] } ],
        "vectors": [ { "name": "huge", "keys": [[4, [0, 0, 0]], [5, [1e39, 0, 0]]] },
                     { "name": "against", "keys": [[4, [0, 0, 0]], [5, [-1e39, 0, 0]]] } ],
        "channels": [ { "name": "push", "command": 0, "operands": ["rocket", "huge"] },
                      { "name": "pull", "command": 0, "operands": ["rocket", "against"] },
                      { "name": "force", "info": 7, "operands": ["rocket"] },
                      { "name": "other", "info": 14, "operands": ["bystander"] } ] })");
    Outcome o = Host({"run", scene, "--csv", Path("blowup.csv")});
    // A body that becomes non-finite does not make the run fail; it is told as a warning.
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.err, HasSubstr("does not fit in a 32-bit float"));
    // The second body is there to show that the report names just the one affected.
    EXPECT_THAT(o.err, AllOf(HasSubstr("body \"rocket\" became non-finite at frame 5"), Not(HasSubstr("bystander"))));
    // Frames 5 to 19 are fifteen chances to repeat a warning, yet three lines is the total: one
    // for each of the two vectors and one for the body.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 3) << "two value warnings, one body warning: " << o.err;
    Csv csv(ReadText(Path("blowup.csv")));
    // Every requested frame has its row, including those after the body was stopped.
    ASSERT_EQ(csv.Rows(), 20u);
    // Rows count from 0 like the frames, so row 4 is the last one before the huge forces.
    EXPECT_EQ(csv.Text(4, "force"), "0");
    // Compared as text because a NaN is not equal to itself, so a comparison of numbers would fail
    // even when the cell is right. The sign matters as well: on common processors inf + -inf gives
    // a NaN with its sign bit set, which many print routines show as "-nan".
    EXPECT_EQ(csv.Text(5, "force"), "nan");  // never "-nan"
    // The stopped body stays where it was; the other one falls on.
    EXPECT_EQ(csv.Text(19, "rocket.x"), "0");
    EXPECT_LT(csv.Value(19, "other"), -1.0);
}

}  // namespace
}  // namespace host_test
