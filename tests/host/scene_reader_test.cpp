// The scene reader and the settings codec in process: what a JSON scene
// turns into, the warnings it gives, and the settings a saved scene keeps.
#include "scene_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors.h"
#include "json_reader.h"
#include "plugin_paths.h"
#include "scene_read_check.h"
#include "scene_settings.h"
#include "scratch_folder.h"
#include "session.h"

namespace {

using chost::InputError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Turns a parse into text that can be compared: the InputError's message when the scene is
// refused, otherwise "(taken)", so a scene that is wrongly accepted shows up as a plain mismatch
// and not as a missing exception. Warnings are not collected here. An exception of another type is
// not caught and fails the calling test.
std::string Refusal(const std::string& json) {
    try {
        chost::ParseScene(json, "s.json", nullptr);
    } catch (const InputError& e) {
        return e.what();
    }
    return "(taken)";
}

// Shared by several tests: the section by section reading, the settings round trip, the channel
// indices of a live session and the list of texts that must read alike. Entries refer forward on
// purpose, as "cv" names "i" and "g" before either appears. Adding, removing or reordering an
// entry shifts the places and indices those tests expect.
const char kScene[] = R"({
    "description": "two of each",
    "world": { "gravity": [0, 1, -2], "step": 0.02, "iterations": 7, "ground": true, "cfm": 1e-5 },
    "frames": 40,
    "bodies": [ { "name": "a", "shape": "box", "size": [1, 2, 3], "mass": 4 },
                { "name": "b", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [3, 0, 0],
                  "restitution": 0.75, "bounce_speed": 0.25 } ],
    "vectors": [ { "name": "v", "value": [1, 2, 3] },
                 { "name": "cv", "from": ["i", -2.5, "g"] },
                 { "name": "w", "keys": [[0, [0, 0, 0]], [10.5, [1e39, 0, 0]]] } ],
    "floats": [ { "name": "g", "bias": 0.5, "terms": [[2, "f"], [-1, "i"], [3, "f"]], "max": 4 },
                { "name": "f", "keys": [[2, 0.5], [4, 1.5]] } ],
    "objects": [ { "name": "o", "body": "a" } ],
    "channels": [ { "name": "c", "command": 0, "operands": ["a", "v"] },
                  { "name": "i", "info": 4, "operands": ["b"] } ] })";

TEST(SceneReader, ReadsEverySectionInOrderAndWarnsAboutValuesAFloatCannotHold) {
    std::vector<std::string> warnings;
    const chost::Scene scene = chost::ParseScene(kScene, "s.json", &warnings);
    EXPECT_EQ(scene.description, "two of each");
    EXPECT_EQ(scene.frames, 40);
    // Exact comparison is right for these doubles: the JSON text and the C++ literal name the same
    // decimal number, so both must round to the same bits.
    EXPECT_EQ(scene.world.step, 0.02);
    EXPECT_EQ(scene.world.iterations, 7);
    EXPECT_TRUE(scene.world.ground);
    EXPECT_EQ(scene.world.cfm, 1e-5);
    // A world setting that the scene leaves out stays an empty optional instead of taking a
    // default, which is how "not given" remains distinguishable from any given value.
    EXPECT_FALSE(scene.world.erp.has_value());
    ASSERT_EQ(scene.bodies.size(), 2u);
    EXPECT_EQ(scene.bodies[0].description.size[2], 3);
    EXPECT_EQ(scene.bodies[0].description.friction, 1);  // the scene's default, not the simulation's
    EXPECT_EQ(scene.bodies[1].description.shape, companions::BodyShape::kSphere);
    // A sphere has no size of its own in the description: its radius, 0.5 here, is stored in the
    // first size component.
    EXPECT_EQ(scene.bodies[1].description.size[0], 0.5);
    EXPECT_EQ(scene.bodies[1].description.position[0], 3);
    EXPECT_EQ(scene.bodies[0].description.restitution, 0);
    EXPECT_EQ(scene.bodies[1].description.restitution, 0.75);
    EXPECT_EQ(scene.bodies[1].description.bounceSpeed, 0.25);
    EXPECT_EQ(scene.bodies[0].description.bounceSpeed, companions::kDefaultBounceSpeed);
    ASSERT_EQ(scene.vectors.size(), 3u);
    EXPECT_FALSE(scene.vectors[0].value.Keyed());
    EXPECT_FALSE(scene.vectors[0].Control());
    ASSERT_TRUE(scene.vectors[1].Control());
    // Each component of "from" is either a number or a name, in x, y, z order. For "cv" that is
    // the operand "i", the number -2.5 and the operand "g", so index 1 carries the number.
    EXPECT_EQ((*scene.vectors[1].from)[1].number, -2.5);
    EXPECT_EQ((*scene.vectors[1].from)[2].operand, "g");
    // Operands lists just the components that name something, so the constant -2.5 drops out and
    // "g", third in "from", becomes the second operand.
    EXPECT_THAT(scene.vectors[1].Operands(), ElementsAre("i", "g"));
    // The keys are 0 at frame 0 and 1e39 at frame 10.5, so frame 5.25 gives 0.5e39. That is still
    // beyond a 32-bit float, which shows that keys are held and interpolated as doubles even
    // though the reader warned about the value.
    EXPECT_EQ(scene.vectors[2].value.At(5.25).x, 0.5e39);  // halfway between the keys
    ASSERT_TRUE(scene.floats[0].Control());
    const chost::ControlFloatEntry& g = *scene.floats[0].control;
    EXPECT_EQ(g.bias, 0.5);
    ASSERT_EQ(g.terms.size(), 3u);
    // Terms keep the order of the scene, repeats included: gain 2 on "f", -1 on "i", then 3 on
    // "f". Merging the two "f" terms would lose one of the three.
    EXPECT_EQ(g.terms[1].gain, -1);
    EXPECT_EQ(g.terms[2].operand, "f");  // a float may be the operand of two terms
    EXPECT_EQ(g.minimum, -INFINITY);     // open where not given
    EXPECT_EQ(g.maximum, 4);
    EXPECT_EQ(scene.floats[1].value.At(0), 0.5);  // held before the first key
    // Frame 3 is halfway between the keys at 2 and 4, so the value is halfway between 0.5 and 1.5.
    EXPECT_EQ(scene.floats[1].value.At(3), 1.0);
    EXPECT_EQ(scene.floats[1].value.At(9), 1.5);  // and after the last
    EXPECT_EQ(scene.objects[0].body, "a");
    EXPECT_EQ(scene.channels[1].kind, chost::ChannelKind::Info);
    EXPECT_THAT(std::vector<std::string>(scene.channels[0].operands.begin(), scene.channels[0].operands.end()),
                ElementsAre("a", "v"));
    // What each link names, counted over bodies, vectors, floats, objects
    // and channels in turn: o's body, cv's two distinct floats, g's terms,
    // then c's and i's operands.
    EXPECT_THAT(scene.operandPlaces, ElementsAre(0u, 9u, 5u, 6u, 9u, 6u, 0u, 2u, 1u));
    // The path reads inwards from the section: the third vector, its second key, the value half of
    // that [frame, value] pair, then x. The number is warned about once, although it is also a
    // value that frames between the keys are computed from.
    EXPECT_THAT(warnings, ElementsAre("s.json: vectors[2].keys[1][1][0]: 1e+39 does not fit in a 32-bit float and "
                                      "becomes infinite"));
}

// Numbers round to the nearest float: the largest float as printed
// (3.4028235e38, a little above it as a double) is kept, not infinite.
TEST(SceneReader, WarnsOnlyAboutNumbersThatRoundToInfinity) {
    std::vector<std::string> warnings;
    // The largest float is about 3.40282347e38, and doubles up to about 3.40282357e38 still round
    // down to it. 3.4028235e38 lies between the two and is kept with either sign, both in a key
    // and in a "from" component, while 3.5e38 lies beyond and gives the one warning.
    const chost::Scene scene = chost::ParseScene(
        R"({ "vectors": [ { "name": "w", "keys": [[0, [3.4028235e38, -3.4028235e38, 0]], [1, [3.5e38, 0, 0]]] },
                          { "name": "c", "from": [3.4028235e38, 0, 0] } ] })",
        "s.json", &warnings);
    ASSERT_EQ(scene.vectors.size(), 2u);
    EXPECT_THAT(warnings, ElementsAre("s.json: vectors[0].keys[1][1][0]: 3.5e+38 does not fit in a 32-bit float and "
                                      "becomes infinite"));
}

// Two kinds of refusal are told apart: a text that is not JSON is located by line and column,
// while well-formed JSON with wrong content is located by the key path, because the fault lies in
// a member and not in a character.
TEST(SceneReader, RefusalsNameTheLineOrTheKeyPath) {
    // Lines and columns count from 1: the stray bracket follows one space on the third line, hence
    // 3:2.
    EXPECT_EQ(Refusal("{\n \"frames\": 1,\n ]"),
              "s.json:3:2: syntax error while parsing object key - unexpected ']'; "
              "expected string literal");
    EXPECT_EQ(Refusal(R"({ "world": { "step": 1, "step": 2 } })"), "s.json: world.step: key given twice");
    EXPECT_EQ(Refusal(R"({ "world": { "stpe": 1 } })"),
              "s.json: world.stpe: unknown key \"stpe\" (did you mean "
              "\"step\"?)");
    // The nesting limit counts every open object and array.
    std::string deep = R"({ "description": )", close = " }";
    // The outer object is the first level, so starting the loop at 1 adds kMaxNesting - 1 arrays
    // and fills the limit exactly. The comma operator puts both appends in the loop body, which
    // keeps the opening and closing brackets balanced.
    for (int i = 1; i < chost::kMaxNesting; ++i) deep += "[", close = "]" + close;
    // Exactly at the limit the text is refused for its type, which shows that the depth was
    // accepted; one more array in the next check changes the reason to the nesting itself.
    EXPECT_THAT(Refusal(deep + "1" + close), HasSubstr("description: expected a string"));
    EXPECT_THAT(Refusal(deep + "[1]" + close), HasSubstr("nested more than 64 levels deep"));
}

// The whole result is compared through its encoding: decoding the text and encoding it again must
// give the same text. By itself that would miss a setting dropped by the encoder, since it would
// be absent both times, so single values are also checked against the scene.
TEST(SettingsCodec, KeepsEverySettingThroughTextAndBack) {
    const chost::SceneSettings settings = chost::SettingsOf(chost::ParseScene(kScene, "s.json", nullptr));
    const std::string text = chost::EncodeSettings(settings);
    const chost::SceneSettings back = chost::DecodeSettings(text, "s.kel");
    EXPECT_EQ(chost::EncodeSettings(back), text);
    EXPECT_EQ(back.description, "two of each");
    EXPECT_EQ(back.frames, 40);
    EXPECT_EQ(back.world.gravity.y, 1);
    EXPECT_EQ(back.world.cfm, 1e-5);
    // The scene gives no linear damping, and it must come back as not given, not as a number
    // filled in on the way.
    EXPECT_FALSE(back.world.linearDamping.has_value());
    // The control vector and float keep their settings in their channels.
    ASSERT_EQ(back.vectors.size(), 2u);
    // Just "v" and "w" are listed, so index 1 is "w" although it is the third vector of the scene.
    // Each entry is a pair of channel index and animated value; the key is again a pair, of frame
    // and vector.
    EXPECT_EQ(back.vectors[1].second.keys[1].first, 10.5);
    EXPECT_EQ(back.vectors[1].second.keys[1].second.x, 1e39);
    // Of the two floats, "g" is a control float and is left out, which makes "f" the first entry.
    ASSERT_EQ(back.floats.size(), 1u);
    EXPECT_EQ(back.floats[0].second.At(3), 1.0);
}

// Files saved before the collision space was a setting have no such key:
// they collide as they always did, by sweep and prune.
TEST(SettingsCodec, SpaceGoesThroughTextAndBackAndIsSweepAndPruneWhenAbsent) {
    chost::SceneSettings settings;
    settings.world.space = companions::CollisionSpace::kQuadtree;
    const std::string text = chost::EncodeSettings(settings);
    EXPECT_EQ(chost::DecodeSettings(text, "s.kel").world.space, companions::CollisionSpace::kQuadtree);
    std::string old_file = chost::EncodeSettings(chost::SceneSettings{});
    // The trailing comma belongs to the key so that erasing it leaves valid JSON. This relies on
    // the encoder writing "space" with another member after it and without blanks.
    const std::string key = "\"space\":\"sap\",";
    // Checked before the erase, because an erase at npos would throw std::out_of_range and hide
    // the reason; the encoded text is printed instead.
    ASSERT_NE(old_file.find(key), std::string::npos) << old_file;
    old_file.erase(old_file.find(key), key.size());
    EXPECT_EQ(chost::DecodeSettings(old_file, "s.kel").world.space, companions::CollisionSpace::kSweepAndPrune);
    std::string unknown = text;
    // 10 is the length of the quoted word, quotes included. A name the decoder does not know must
    // be refused, and not quietly replaced by the default that an absent key gets.
    unknown.replace(unknown.find("\"quadtree\""), 10, "\"octree\"");
    EXPECT_THROW(chost::DecodeSettings(unknown, "s.kel"), InputError);
}

// Sleep and the correcting speed: kept when given, absent (the service's
// defaults) when not, as in files saved before they were settings.
TEST(SettingsCodec, SleepAndCorrectingSpeedGoThroughTextAndBack) {
    const chost::Scene scene = chost::ParseScene(
        R"({ "world": { "max_correcting_speed": 0.5,
                        "auto_disable": { "linear_speed": 0.2, "angular_speed": 0.3, "steps": 7, "time": 0.25 } } })",
        "s.json", nullptr);
    const chost::SceneSettings back = chost::DecodeSettings(chost::EncodeSettings(chost::SettingsOf(scene)), "s.kel");
    EXPECT_EQ(back.world.maxCorrectingSpeed, 0.5);
    ASSERT_TRUE(back.world.autoDisable.has_value());
    // The scene never says "on": giving an object of thresholds is what switches sleeping on.
    EXPECT_TRUE(back.world.autoDisable->on);
    EXPECT_EQ(back.world.autoDisable->linearSpeed, 0.2);
    EXPECT_EQ(back.world.autoDisable->angularSpeed, 0.3);
    EXPECT_EQ(back.world.autoDisable->steps, 7);
    EXPECT_EQ(back.world.autoDisable->time, 0.25);
    const chost::SceneSettings plain = chost::DecodeSettings(chost::EncodeSettings(chost::SceneSettings{}), "s.kel");
    EXPECT_FALSE(plain.world.maxCorrectingSpeed.has_value());
    EXPECT_FALSE(plain.world.autoDisable.has_value());
    const chost::Scene off = chost::ParseScene(R"({ "world": { "auto_disable": false } })", "s.json", nullptr);
    // Three states have to survive the round trip: absent, as in the plain settings above, an
    // object of thresholds, and an explicit false. The last comes back as a present value with
    // "on" false, so an encoder that skipped it would turn "off" into "not given".
    EXPECT_FALSE(chost::DecodeSettings(chost::EncodeSettings(chost::SettingsOf(off)), "s.kel").world.autoDisable->on);
}

// What the reader refuses in sensors, integrals, derivatives and the
// sleep and correction settings, each named by its key path (the start of
// each message here); a near miss gets its name.
TEST(SceneReader, RefusesBadSensorsDynamicsAndSleepSettings) {
    const std::string body = R"("bodies": [ { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 1 } ])";
    // Left open after its first float and a comma, so that a case appends one more entry and
    // closes the array itself. The entry under test is therefore floats[1] in the expected paths
    // of the cases built from it.
    const std::string f = R"("floats": [ { "name": "h", "sensor": "position.z", "body": "crate" }, )";
    const struct {
        std::string scene, refusal;
    } cases[] = {
        {"{" + body + R"(, "floats": [ { "name": "h", "sensor": "positon.z", "body": "crate" } ] })",
         "s.json: floats[0].sensor: unknown quantity \"positon.z\" (did you mean \"position.z\"?)"},
        {"{" + body + R"(, "floats": [ { "name": "h", "sensor": "yaw" } ] })",
         "s.json: floats[0]: missing key \"body\""},
        {"{" + body + R"(, "floats": [ { "name": "h", "sensor": "yaw", "body": "crat" } ] })",
         "s.json: floats[0].body: nothing in the scene is named \"crat\" (did you mean \"crate\"?)"},
        {"{" + body + R"(, "floats": [ { "name": "x", "value": 1 }, { "name": "h", "sensor": "yaw", "body": "x" } ] })",
         "s.json: floats[1].body: \"x\" is floats[0], not a body; a sensor reads a body"},
        {"{" + body + R"(, "floats": [ { "name": "h", "value": 1, "body": "crate" } ] })",
         "s.json: floats[0].body: only a sensor (one with \"sensor\") reads a body"},
        {"{" + body + R"(, "floats": [ { "name": "h", "sensor": "yaw", "body": "crate", "bias": 1 } ] })",
         "s.json: floats[0].bias: unknown key \"bias\""},
        {"{" + body + ", " + f + R"({ "name": "c", "integral": { "gain": 1 } } ] })",
         "s.json: floats[1].integral: missing key \"of\""},
        {"{" + body + ", " + f + R"({ "name": "c", "integral": { "gain": 1, "of": "h", "min": 2, "max": 1 } } ] })",
         "s.json: floats[1].integral.max: must not be below \"min\" (2), got 1"},
        {"{" + body + ", " + f + R"({ "name": "c", "derivative": { "gain": 1, "of": "h", "min": 0 } } ] })",
         "s.json: floats[1].derivative.min: unknown key \"min\""},
        {"{" + body + ", " + f + R"({ "name": "c", "derivative": { "gain": 1, "of": "crate" } } ] })",
         "s.json: floats[1].derivative.of: \"crate\" is bodies[0], not a float; a control channel takes floats, "
         "control floats and info value channels"},
        {"{" + body + ", " + f + R"({ "name": "c", "terms": [[1, "hh"]] } ] })",
         "s.json: floats[1].terms[0][1]: nothing in the scene is named \"hh\" (did you mean \"h\"?)"},
        {R"({ "bodies": [ { "name": "b", "shape": "box", "size": [1, 1, 1], "mass": 1, "orientation": [0, 0, 1] } ] })",
         "s.json: bodies[0].orientation: expected a quaternion of 4 numbers (w, x, y, z; [1, 0, 0, 0] is no turn), got "
         "an array of 3"},
        {"{" + body + R"(, "objects": [ { "name": "o", "body": "crates" } ] })",
         "s.json: objects[0].body: no body is named \"crates\" (did you mean \"crate\"?)"},
        {R"({ "world": { "max_correcting_speed": 0 } })",
         "s.json: world.max_correcting_speed: must be positive, got 0"},
        {R"({ "world": { "auto_disable": 1 } })",
         "s.json: world.auto_disable: expected true, false or an object of thresholds, got the integer 1"},
        {R"({ "world": { "auto_disable": { "steps": -1 } } })",
         "s.json: world.auto_disable.steps: must lie within [0, 1000000], got -1"},
        {R"({ "world": { "auto_disable": { "linear": 1 } } })",
         "s.json: world.auto_disable.linear: unknown key \"linear\"; known keys here: linear_speed angular_speed steps "
         "time"},
    };
    // Messages are compared from their start, since some go on with text the table leaves out,
    // such as the list of known keys. The scene is printed on a mismatch because the cases share
    // one assertion.
    for (const auto& c : cases) EXPECT_THAT(Refusal(c.scene), ::testing::StartsWith(c.refusal)) << c.scene;
}

// The settings are parsed with the scene reader's nesting limit.
TEST(SettingsCodec, RefusesSettingsNestedBeyondTheLimit) {
    // With the outer object this makes 100001 levels, far beyond the 64 allowed, inside text that
    // otherwise carries the right format name and so gets past the check for foreign text.
    const std::string deep = R"({"format":"channel-host scene","description":)" + std::string(100000, '[') + "1" +
                             std::string(100000, ']') + "}";
    try {
        chost::DecodeSettings(deep, "s.kel");
        ADD_FAILURE() << "taken";
    } catch (const InputError& e) {
        EXPECT_THAT(e.what(), HasSubstr("s.kel (scene settings): description"));
        EXPECT_THAT(e.what(), HasSubstr("nested more than 64 levels deep"));
    }
}

// Settings refer to their channels by index and not by name, so the index that SettingsOf works
// out from the scene alone must be the place where a session, loading the same scene, really puts
// that channel. If the two orders drift apart, saved keys would be applied to the wrong channel.
TEST(SettingsCodec, ChannelIndicesAreThePlacesSessionGivesTheValues) {
    testing_support::ScratchFolder scratch;
    testing_support::WriteText(scratch.File("s.json"), kScene);
    chost::Session session(STANDIN_DIR);
    session.Load(scratch.File("s.json"), PLUGIN_DIR);
    const chost::SceneSettings settings = chost::SettingsOf(chost::ParseScene(kScene, "s.json", nullptr));
    const auto& channels = session.Host().Channels();
    std::vector<std::string> named;
    // The index is looked up in the live host and turned back into a name, which makes a wrong
    // place visible as a wrong name. The expected names lack "cv" and "g", the two control
    // channels.
    for (const auto& [index, value] : settings.vectors) named.push_back(corvane::ChannelName(*channels.at(index)));
    for (const auto& [index, value] : settings.floats) named.push_back(corvane::ChannelName(*channels.at(index)));
    EXPECT_THAT(named, ElementsAre("v", "w", "f"));
    // The settings a loaded session reports must equal those derived directly from the scene,
    // indices included.
    EXPECT_EQ(chost::EncodeSettings(session.Settings()), chost::EncodeSettings(settings));
}

TEST(SettingsCodec, RefusesTextItDidNotWrite) {
    const std::string ours = chost::EncodeSettings(chost::SceneSettings{});
    // The counterpart of Refusal for the decoder, with the same "(taken)" for text that is
    // accepted.
    auto refusal = [](const std::string& text) {
        try {
            chost::DecodeSettings(text, "s.kel");
        } catch (const InputError& e) {
            return std::string(e.what());
        }
        return std::string("(taken)");
    };
    // Empty text and JSON with a wrong "format" get the same message: neither is recognised as
    // saved settings, so no key path is given.
    EXPECT_THAT(refusal(""), HasSubstr("no scene settings that channel-host saved"));
    EXPECT_THAT(refusal(R"({ "format": 7 })"), HasSubstr("no scene settings that channel-host saved"));
    std::string other_version = ours;
    // 11 is the length of the searched text. The edits here start from real encoder output, so
    // just one thing is wrong in each; if the encoder's wording changed, find would give npos and
    // replace would throw, failing the test.
    other_version.replace(other_version.find("\"version\":1"), 11, "\"version\":2");
    EXPECT_THAT(refusal(other_version), HasSubstr("version: saved by another version of channel-host (2)"));
    std::string bad_channel = ours;
    bad_channel.replace(bad_channel.find("\"vectors\":[]"), 12, R"("vectors":[{"channel":-1,"value":[0,0,0]}])");
    EXPECT_THAT(refusal(bad_channel), HasSubstr("s.kel (scene settings): vectors[0].channel: no such channel"));
}

// Texts where the quick reading of plain text gives up at some point, or
// must read exactly what the checked reader reads: from memory, from a file
// and from a pipe, each is read alike (the same scene and warnings, or the
// same refusal).
std::string ManyOperands(size_t count) {
    // Names the one body "a" count times, so every operand resolves and the length of the list is
    // what varies. The comma is written before each entry but the first.
    std::string list;
    for (size_t i = 0; i < count; ++i) list += std::string(i ? "," : "") + "\"a\"";
    return R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1 } ],
               "channels": [ { "name": "c", "info": 4, "operands": [)" +
           list + "] } ] }";
}
// The enclosing object counts as a level too, so depth arrays make depth + 1 levels: 41 for
// Nested(40), within the limit of 64, and 71 for Nested(70), beyond it.
std::string Nested(int depth) {
    return "{ \"description\": " + std::string(size_t(depth), '[') + std::string(size_t(depth), ']') + " }";
}

// Must stay above kReadAlike, which uses it while being initialised; globals of one source file
// are initialised in the order they are defined. The list also cuts the last two characters, the
// blank and the closing brace, to append a second "mass".
const std::string kBody = R"({ "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1 })";

// No expected result is stored with a text: accepted and refused ones stand side by side, and what
// is tested is that the ways of reading agree. A new text can therefore be added without working
// out its outcome.
const std::vector<std::string> kReadAlike = {
    kScene,
    "",
    "   ",
    "{}",
    "[]",
    "\xEF\xBB\xBF{ \"frames\": 3 }",  // a byte order mark
    R"({ "frames": 3 } x)",
    R"({ "frames": 3 }  )",
    R"({ "frames": 3, })",
    R"({ "frames": 3, "frames": 4 })",
    R"({ "frams": 3 })",
    R"({ "frames": 1e1 })",
    R"({ "frames": tru })",
    R"({ "description": nul })",
    R"({ "description": "caf\u00e9 and a tab\t" })",
    "{ \"description\": \"caf\xC3\xA9\" }",
    "{ \"description\": \"bad \xC3\" }",
    // Well formed: two, three and four bytes, at the ends of their ranges.
    "{ \"description\": \"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\" "
    "}",
    // Overlong, a surrogate, past U+10FFFF, a stray continuation, cut short.
    "{ \"description\": \"x" +
        [] {
            // Each character takes two bytes and the first starts at byte 19 of the text, an odd
            // offset, so any buffer boundary at an even offset falls in the middle of a character.
            // A reader that checked each buffer by itself would refuse this valid text.
            std::string text;
            for (int i = 0; i < 40000; ++i) text += "\xC3\xBC";  // across the reader's buffers
            return text;
        }() +
        "\" }",
    "{ \"description\": \"\xC0\x80\" }",
    "{ \"description\": \"\xC1\xBF\" }",
    "{ \"description\": \"\xE0\x9F\xBF\" }",
    "{ \"description\": \"\xED\xA0\x80\" }",
    "{ \"description\": \"\xF0\x8F\xBF\xBF\" }",
    "{ \"description\": \"\xF4\x90\x80\x80\" }",
    "{ \"description\": \"\xF5\x80\x80\x80\" }",
    "{ \"description\": \"\x80\" }",
    "{ \"description\": \"\xE2\x82\" }",
    "{ \"bodies\": [ { \"name\": \"Kiste \xC3\xBC\", \"shape\": \"box\", \"size\": [1, 1, 1], \"mass\": 1 } ] }",
    "{ \"bodies\": [ { \"name\": \"a\xC2\x9B\", \"shape\": \"box\", \"size\": [1, 1, 1], \"mass\": 1 } ] }",
    "{ \"description\": \"a\nb\" }",
    Nested(30),
    Nested(40),
    Nested(70),
    // Bodies: the common form, and every way out of it.
    "{ \"bodies\": [" + kBody + ", " + kBody.substr(0, kBody.size() - 2) + ", \"mass\": 2 } ] }",
    "{ \"bodies\": [" + kBody + R"(, { "name": "b\u0041", "shape": "sphere", "radius": 0.5, "mass": 1 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [-0, 0.1, 1e-5],
                      "orientation": [1E+0, 0, 0, 1e-300], "velocity": [1.7976931348623157e308, 0, 0],
                      "friction": 0, "restitution": 1, "bounce_speed": 100000000 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [1e-400, 0, 0] } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [1e400, 0, 0] } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1,
                      "position": [12345678901234567890123456789012345678901234567890123456789012345678901, 0, 0] } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 18446744073709551616 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 01 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1. } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1], "mass": 1 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1, 1], "mass": 1 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "radius": 1, "mass": 1 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "cone", "size": [1, 1, 1], "mass": 1 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1, "mass": 1 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1 } ], "bodies": [] })",
    R"({ "bodies": [ { "name": "", "shape": "box", "size": [1, 1, 1], "mass": 1 } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1 }, ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1, "orientation": [0, 0, 0, 0] } ] })",
    R"({ "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1 } ], "floats": [ { "name": "a", "value": 1 } ] })",
    R"({ "bodies": 5 })",
    R"({ "bodies": [ 5 ] })",
    // Channels.
    R"({ "channels": [ { "name": "c", "command": 18446744073709551615 } ] })",
    R"({ "channels": [ { "name": "c", "command": -2147483649 } ] })",
    R"({ "channels": [ { "name": "c", "command": -2147483648, "operands": [] } ] })",
    R"({ "channels": [ { "name": "c", "command": 1e0 } ] })",
    R"({ "channels": [ { "name": "c", "command": 0, "info": 4 } ] })",
    R"({ "channels": [ { "name": "c", "operands": ["x"] } ] })",
    R"({ "channels": [ { "name": "c", "info": 4, "operands": ["", "x"] } ] })",
    R"({ "channels": [ { "name": "c", "info": 4, "operands": [3] } ] })",
    R"({ "channels": [ { "name": "c", "info": 4, "operands": ["nobody"] } ] })",
    ManyOperands(3),
    ManyOperands(256),
    ManyOperands(257),
    // Warnings before the point where the quick reading gives up are given
    // once.
    R"({ "vectors": [ { "name": "v", "value": [1e39, 0, 0] } ],
         "bodies": [ { "name": "b\u00e9", "shape": "box", "size": [1, 1, 1], "mass": 1 } ] })",
    R"({ "vectors": [ { "name": "v", "value": [1e39, 0, 0] } ], "floats": [ { "name": "f", "value": "x" } ] })",
    // A syntax error after a long run of whitespace, and one after many
    // buffers of plain text.
    "{ \"frames\": 3," + std::string(10000, ' ') + "\n\n   ]",
    "{ \"bodies\": [" +
        [] {
            // More than 180000 bytes of valid bodies come before the stray "x", so the position in
            // the message has to be carried correctly over everything read before it.
            std::string bodies;
            for (int i = 0; i < 3000; ++i)
                bodies += std::string(i ? "," : "") + R"({ "name": "b)" + std::to_string(i) +
                          R"(", "shape": "box", "size": [1, 1, 1], "mass": 1 })";
            return bodies;
        }() +
        "], \"frames\": 3 x }",
    // Numbers across the reader's buffers.
    "{ \"floats\": [ { \"name\": \"f\", \"keys\": [" +
        [] {
            // Entry 7 is [7,-0.12345678901237e-3]. The index is part of the number's digits, so
            // the entries grow from one digit to five and a buffer may end at different points
            // within a number.
            std::string keys;
            for (int i = 0; i < 20000; ++i)
                keys += std::string(i ? "," : "") + "[" + std::to_string(i) + ",-0.1234567890123" + std::to_string(i) +
                        "e-3]";
            return keys;
        }() +
        "] } ] }",
};

TEST(SceneReader, ReadsAlikeFromMemoryFilesAndPipes) {
    for (const std::string& text : kReadAlike) {
        // CheckSceneReadings gives an empty string when the readings agree and otherwise text that
        // the failure prints. The scene is cut to 300 characters because some of these texts are
        // very long.
        EXPECT_EQ(fuzzing::CheckSceneReadings(text), "") << text.substr(0, 300);
    }
}

// Every member of a body and of a channel at and beyond the ends of its
// range, and of the wrong kind.
TEST(SceneReader, ReadsEveryBodyAndChannelValueAlike) {
    const char* const values[] = {"-2e9", "-1e8", "-1000000", "-1",   "-0.0",  "0",       "1e-6",
                                  "1e-4", "0.5",  "1",        "1.5",  "10000", "1000000", "1e8",
                                  "1e9",  "2e9",  "\"x\"",    "null", "true",  "[1]",     "{}"};
    // Left without its closing brace so that one more member can be added behind it.
    const char* const body = R"({ "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 1)";
    const std::string members[] = {R"("size": [1, V, 1])",
                                   R"("shape": "sphere", "radius": V)",
                                   R"("mass": V)",
                                   R"("position": [0, 0, V])",
                                   R"("orientation": [V, 0, 0, 0])",
                                   R"("velocity": [V, 0, 0])",
                                   R"("angular_velocity": [0, V, 0])",
                                   R"("friction": V)",
                                   R"("restitution": V)",
                                   R"("bounce_speed": V)",
                                   R"("size": V)",
                                   R"("name": V)"};
    const std::string channels[] = {R"({ "name": "c", "command": V })", R"({ "name": "c", "info": V })",
                                    R"({ "name": V, "info": 4 })", R"({ "name": "c", "info": 4, "operands": V })",
                                    R"({ "name": "c", "info": 4, "operands": [V] })"};
    // The full product is run: 21 values in 17 places, 12 in a body and 5 in a channel, which
    // makes 357 scenes.
    for (const char* value : values) {
        // Takes the template by value, so it can be used again for the next value. The result is
        // returned as a new string, since a plain auto return type drops the reference that
        // replace gives. Just the first capital V is replaced, so a template may hold no other
        // before its placeholder.
        auto with = [&](std::string text) { return text.replace(text.find('V'), 1, value); };
        for (const std::string& member : members) {
            std::string text = std::string(R"({ "bodies": [ )") + body + ", " + with(member) + " } ] }";
            // A sphere: "size" goes, so that the shape is the one thing wrong.
            if (member.find("sphere") != std::string::npos) text.replace(text.find(R"("shape": "box", )"), 16, "");
            // The lengths 16 and 19 cover each member with its comma and blank. What remains is a
            // body with a name, a mass, and the shape and radius from the tested member.
            if (member.find("sphere") != std::string::npos) text.replace(text.find(R"("size": [1, 1, 1], )"), 19, "");
            EXPECT_EQ(fuzzing::CheckSceneReadings(text), "") << text;
        }
        for (const std::string& channel : channels) {
            const std::string text = R"({ "channels": [ )" + with(channel) + " ] }";
            EXPECT_EQ(fuzzing::CheckSceneReadings(text), "") << text;
        }
    }
}

// strtod is the yardstick, and results are compared exactly: a reader one unit off in the last
// place would fail.
TEST(SceneReader, ReadsNumbersAsStrtodRoundsThem) {
    const chost::Scene scene = chost::ParseScene(
        R"({ "bodies": [ { "name": "a", "shape": "box", "size": [0.1, 1e-4, 3], "mass": 1000000000,
                           "position": [-0.0, 2.2250738585072014e-308, 999999.99999999999],
                           "velocity": [-0, 4.9e-324, 0.30000000000000004] } ] })",
        "s.json", nullptr);
    ASSERT_EQ(scene.bodies.size(), 1u);
    const companions::BodyDescription& d = scene.bodies[0].description;
    EXPECT_EQ(d.size[0], std::strtod("0.1", nullptr));
    EXPECT_EQ(d.size[1], std::strtod("1e-4", nullptr));
    EXPECT_EQ(d.mass, 1e9);
    // The sign bit is looked at because -0.0 == 0.0 holds, so an equality check could not tell
    // whether the sign was kept.
    EXPECT_TRUE(std::signbit(d.position[0]));
    // The smallest normal double; the 4.9e-324 below is the smallest subnormal one, which a reader
    // that flushed tiny values would turn into 0.
    EXPECT_EQ(d.position[1], std::strtod("2.2250738585072014e-308", nullptr));
    // Neighbouring doubles are about 1.2e-10 apart here and the text is 1e-11 below a million, so
    // the nearest double is 1000000 itself; cutting digits off instead of rounding would land one
    // step lower.
    EXPECT_EQ(d.position[2], std::strtod("999999.99999999999", nullptr));
    EXPECT_FALSE(std::signbit(d.linearVelocity[0]));  // an integer: no negative zero
    EXPECT_EQ(d.linearVelocity[1], std::strtod("4.9e-324", nullptr));
    // The double just above the one for 0.3: dropping the seventeenth digit would give 0.3
    // instead.
    EXPECT_EQ(d.linearVelocity[2], std::strtod("0.30000000000000004", nullptr));
}

}  // namespace

// Keys and values as far apart as doubles allow: the interpolation neither
// overflows nor sticks to the first key.
TEST(KeyedValues, InterpolateBetweenKeysAsFarApartAsDoublesGo) {
    chost::Animated<double> frames;
    // The distance between the keys is 2e308, more than a double can hold. Computed directly it
    // would be infinite, the fraction 1e308 / infinity would be 0, and frame 0 would give the
    // first key's 0 instead of the halfway 5.
    frames.keys = {{-1e308, 0.0}, {1e308, 10.0}};
    EXPECT_DOUBLE_EQ(frames.At(0.0), 5.0);

    chost::Animated<double> values;
    // Now the values are too far apart: their difference would be infinite and so would the
    // result, where halfway between -1e308 and 1e308 is 0.
    values.keys = {{0.0, -1e308}, {10.0, 1e308}};
    EXPECT_DOUBLE_EQ(values.At(5.0), 0.0);
    EXPECT_DOUBLE_EQ(values.At(10.0), 1e308);

    chost::Animated<double> usual;  // the plain path, exact where it was
    // Three tenths of the way from 2 to 12 is 5, compared exactly, so that care taken for huge
    // distances does not change ordinary results in their last digit.
    usual.keys = {{0.0, 2.0}, {10.0, 12.0}};
    EXPECT_EQ(usual.At(3.0), 5.0);
}
