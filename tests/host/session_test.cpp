// The host program's core in process: a Session loads a scene, runs the one
// frame loop and hands every frame, warning and the end of the run to its
// sinks, in that order.
#include "session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ode/ode.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "output_file.h"
#include "plugin_paths.h"
#include "scratch_folder.h"

namespace {

using chost::FrameRecord;
using chost::RunTimes;
using chost::Session;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every event a run hands to its sinks, in order, as short text, and the
// info values of each frame.
class RecordingSink : public chost::Sink {
public:
    chost::FrameNeeds Start(const chost::SceneDescription& scene, int64_t frames) override {
        events.push_back("start " + std::to_string(frames) + " frames, " + std::to_string(scene.infos.size()) +
                         " infos");
        chost::FrameNeeds needs;
        needs.values = true;
        return needs;
    }
    void Frame(const FrameRecord& record) override {
        events.push_back("frame " + std::to_string(record.frame));
        times.push_back(record.time);
        values.push_back(*record.values);
        controls.push_back(*record.controls);
    }
    void Warning(const std::string& text) override { events.push_back("warning " + text); }
    void Finish(const chost::SceneDescription& /*scene*/, const RunTimes& t) override {
        events.push_back("finish " + std::to_string(t.frames) + " frames");
        finished = t;
    }

    std::vector<std::string> events;
    std::vector<double> times;
    std::vector<std::vector<float>> values;
    std::vector<std::vector<float>> controls;
    RunTimes finished;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest() { Restart(); }

    // A fresh session and sink; the host allows one session per process at
    // a time.
    void Restart() {
        session_.reset();
        sink = RecordingSink();
        session_ = std::make_unique<Session>(STANDIN_DIR);
        session_->AddSink(sink);
    }
    Session& session() { return *session_; }

    std::string Scene(const std::string& name, const std::string& json) {
        testing_support::WriteText(scratch.File(name), json);
        return scratch.File(name);
    }
    void Load(const std::string& path) { session().Load(path, PLUGIN_DIR); }

    testing_support::ScratchFolder scratch;
    RecordingSink sink;

private:
    std::unique_ptr<Session> session_;
};

// A 2 kg cart pushed along x by a keyed force that grows by 1 N a frame from
// 2 N at frame 0 to 12 N at frame 10, read back as force magnitude and speed.
const char kKeyedPush[] = R"({
    "world": { "gravity": [0, 0, 0], "step": 0.01 }, "frames": 15,
    "bodies": [ { "name": "cart", "shape": "box", "size": [1, 1, 1], "mass": 2 } ],
    "vectors": [ { "name": "f", "keys": [[0, [2, 0, 0]], [10, [12, 0, 0]]] } ],
    "channels": [ { "name": "push", "command": 0, "operands": ["cart", "f"] },
                  { "name": "force", "info": 7, "operands": ["cart"] },
                  { "name": "speed", "info": 4, "operands": ["cart"] } ] })";

double KeyedForce(int frame) { return frame >= 10 ? 12.0 : 2.0 + frame; }

TEST_F(SessionTest, EachFrameAppliesItsKeysRunsCommandsAndReadsInfosBeforeTheStep) {
    Load(Scene("push.json", kKeyedPush));
    session().Run(15);
    ASSERT_EQ(sink.values.size(), 15u);
    const double h = double(0.01f), m = 2;
    double speed = 0;
    for (int n = 0; n < 15; ++n) {
        // This frame's key reached the command before the info read the
        // body's force; the speed holds only the steps of earlier frames.
        EXPECT_EQ(sink.values[n][0], float(KeyedForce(n))) << "frame " << n;
        EXPECT_NEAR(sink.values[n][1], speed, 1e-5) << "frame " << n;
        EXPECT_NEAR(sink.times[n], h * n, 1e-12);
        speed += KeyedForce(n) / m * h;
    }
    EXPECT_NEAR(sink.finished.simulated, 15 * h, 1e-12);
}

TEST_F(SessionTest, SinksSeeLoadWarningsThenStartEveryFrameAndFinishInOrder) {
    // A command without its vector: warned at load, before the run starts.
    Load(Scene("lacking.json", R"({
        "frames": 2,
        "bodies": [ { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 1 } ],
        "channels": [ { "name": "c", "command": 0, "operands": ["crate"] },
                      { "name": "i", "info": 4, "operands": ["crate"] } ] })"));
    session().Run(session().Settings().frames);
    ASSERT_EQ(sink.events.size(), 5u);
    EXPECT_THAT(sink.events[0], StartsWith("warning " + scratch.File("lacking.json") + ": channel \"c\""));
    EXPECT_THAT(sink.events[0], HasSubstr("lacks vector operand 0, so it does nothing"));
    EXPECT_THAT(std::vector<std::string>(sink.events.begin() + 1, sink.events.end()),
                ElementsAre("start 2 frames, 1 infos", "frame 0", "frame 1", "finish 2 frames"));
}

TEST_F(SessionTest, BodyStoppedByTheStepIsAWarningOfItsFrame) {
    // Equal and opposite infinite forces from frame 3 make the force NaN.
    Load(Scene("blowup.json", R"({
        "world": { "gravity": [0, 0, 0] }, "frames": 6,
        "bodies": [ { "name": "rocket", "shape": "box", "size": [1, 1, 1], "mass": 1 } ],
        "vectors": [ { "name": "huge", "keys": [[2, [0, 0, 0]], [3, [1e39, 0, 0]]] },
                     { "name": "against", "keys": [[2, [0, 0, 0]], [3, [-1e39, 0, 0]]] } ],
        "channels": [ { "name": "push", "command": 0, "operands": ["rocket", "huge"] },
                      { "name": "pull", "command": 0, "operands": ["rocket", "against"] } ] })"));
    session().Run(6);
    std::vector<std::string> faults;
    for (const std::string& e : sink.events) {
        if (e.find("body \"rocket\"") != std::string::npos) faults.push_back(e);
    }
    ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(sink.events);
    EXPECT_THAT(faults[0], HasSubstr("became non-finite at frame 3 (t = 0.03 s); the simulation stopped it"));
    // Between frame 3 and frame 4 in the order of events: seen at the step.
    const auto at = std::find(sink.events.begin(), sink.events.end(), faults[0]);
    EXPECT_EQ(*(at - 1), "frame 3");
    EXPECT_EQ(*(at + 1), "frame 4");
}

TEST_F(SessionTest, BodyLeavingTheQuadtreesSquareIsWarnedOnceAtItsFrame) {
    // At 500 m/s the rover leaves the square (x up to 1024 m) between t = 2 and 2.1 s.
    Load(Scene("far.json", R"({
        "world": { "gravity": [0, 0, 0], "space": "quadtree", "step": 0.1 }, "frames": 30,
        "bodies": [ { "name": "rover", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [0, 0, 0] } ],
        "vectors": [ { "name": "kick", "keys": [[0, [5000, 0, 0]], [1, [0, 0, 0]]] } ],
        "channels": [ { "name": "push", "command": 0, "operands": ["rover", "kick"] } ] })"));
    session().Run(30);
    std::vector<std::string> exits;
    for (const std::string& e : sink.events) {
        if (e.find("left the quadtree's square") != std::string::npos) exits.push_back(e);
    }
    ASSERT_EQ(exits.size(), 1u) << ::testing::PrintToString(sink.events);
    EXPECT_THAT(exits[0], HasSubstr("at frame 20 body \"rover\" left the quadtree's square"));
}

// ODE's step memory comes from an allocator that gives its first block (the
// islands' arena; without it ODE itself crashes) and nothing after: the step
// that cannot be taken stops the run with its frame, rather than going on
// with every body frozen.
int s_allocationsLeft = 0;
void* RefusingAlloc(dsizeint size) { return s_allocationsLeft-- > 0 ? std::malloc(size) : nullptr; }
void* KeepingShrink(void* block, dsizeint, dsizeint) { return block; }
void Free(void* block, dsizeint) { std::free(block); }

TEST_F(SessionTest, StepThatCannotBeTakenFailsTheRunWithItsFrame) {
    Load(Scene("falls.json", R"({ "world": { "ground": false }, "frames": 5,
        "bodies": [ { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [0, 0, 5] } ],
        "channels": [ { "name": "height", "info": 6, "operands": ["crate"] } ] })"));
    dWorldStepMemoryFunctionsInfo memory = {sizeof memory, RefusingAlloc, KeepingShrink, Free};
    s_allocationsLeft = 1;
    ASSERT_TRUE(dWorldSetStepMemoryManager(session().Service().World(), &memory));
    try {
        session().Run(5);
        FAIL() << "the run went on after a step that was not taken";
    } catch (const chost::RunFailure& failure) {
        EXPECT_THAT(failure.what(),
                    HasSubstr("falls.json: the simulation could not take its step at frame 0 (t = 0 s)"));
    }
    EXPECT_EQ(session().Service().Time(), 0.0);
    dWorldSetStepMemoryManager(session().Service().World(), nullptr);
}

// A setting the service does not take is a warning once per setting, with
// the value, the range it takes and the value it keeps.
TEST_F(SessionTest, SettingTheServiceIgnoresIsWarnedOnceWithItsRange) {
    Load(Scene("damping.json", R"({ "frames": 4,
        "bodies": [ { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 1 } ],
        "floats": [ { "name": "brake", "keys": [[0, 0.25], [1, -0.5]] }, { "name": "fine", "value": 0.5 } ],
        "channels": [ { "name": "damp", "command": 14, "operands": ["brake"] },
                      { "name": "spin", "command": 15, "operands": ["fine"] } ] })"));
    session().Run(4);
    std::vector<std::string> warnings;
    for (const std::string& e : sink.events)
        if (e.rfind("warning", 0) == 0) warnings.push_back(e);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(sink.events);
    EXPECT_THAT(warnings[0], HasSubstr("damping.json: at frame 1 a command set the linear damping to -0.5, but it "
                                       "must be in [0, 1]; the simulation keeps 0.25 (warned once)"));
    EXPECT_EQ(session().Service().AngularDamping(), 0.5);
}

std::vector<std::string> Warnings(const std::vector<std::string>& events) {
    std::vector<std::string> warnings;
    for (const std::string& e : events)
        if (e.rfind("warning ", 0) == 0) warnings.push_back(e.substr(8));
    return warnings;
}

// Bodies that start inside the ground or each other are named at load, with
// the depth; one resting exactly on the ground is not.
TEST_F(SessionTest, BodiesStartingInsideTheGroundOrEachOtherAreWarnedAtLoad) {
    Load(Scene("start.json", R"({ "frames": 1, "world": { "ground": true },
        "bodies": [ { "name": "sunk", "shape": "box", "size": [1, 1, 1], "mass": 1 },
                    { "name": "resting", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [5, 0, 0.5] },
                    { "name": "a", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [10, 0, 2] },
                    { "name": "b", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [10.75, 0, 2] } ] })"));
    EXPECT_THAT(Warnings(sink.events),
                ElementsAre(HasSubstr("start.json: body \"sunk\" starts 0.5 m inside the ground; the first steps push "
                                      "it out at up to 0.01 m/s (world.max_correcting_speed); to avoid it, start it "
                                      "above the ground, or lower world.max_correcting_speed for a slower push"),
                            HasSubstr("bodies \"a\" and \"b\" start 0.25 m inside each other; the first steps push "
                                      "them apart at up to 0.01 m/s")));
}

// A scene that starts apart is told so without a sweep over its bodies;
// whatever the layout, the starting overlaps found are those a space that
// always sweeps (hash) finds. Which pair is named first is the space's
// order of pairs, and not compared.
TEST_F(SessionTest, StartingOverlapsAreThoseOfASweepInEveryLayout) {
    auto grid = [](int side, double spacing, const std::string& extra) {
        std::string bodies;
        for (int i = 0; i < side * side; ++i) {
            bodies += std::string(i ? ", " : "") + R"({ "name": "g)" + std::to_string(i) +
                      R"(", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [)" +
                      std::to_string(spacing * (i % side)) + ", " + std::to_string(spacing * (i / side)) + ", 3] }";
        }
        return bodies + extra;
    };
    struct Layout {
        const char* what;
        std::string bodies;
        size_t warnings;
    };
    const Layout layouts[] = {
        {"apart", grid(6, 2.0, ""), 0},
        {"faces touching", grid(6, 1.0, ""), 0},
        {"one pair deep at the far end", grid(6, 2.0, R"(, { "name": "late", "shape": "sphere", "radius": 0.5,
            "mass": 1, "position": [10.9, 10.6, 3] })"),
         1},
        {"one sunk in the ground", grid(6, 2.0, R"(, { "name": "sunk", "shape": "box", "size": [1, 1, 1],
            "mass": 1, "position": [40, 40, 0] })"),
         1},
        {"resting on the ground", grid(6, 2.0, R"(, { "name": "rest", "shape": "box", "size": [1, 1, 1],
            "mass": 1, "position": [40, 40, 0.5] })"),
         0},
        {"a wide box far off", grid(6, 2.0, R"(, { "name": "wide", "shape": "box", "size": [300, 300, 1],
            "mass": 1, "position": [500, 500, 3] })"),
         0},
        {"a wide box over the grid", grid(6, 2.0, R"(, { "name": "roof", "shape": "box", "size": [300, 300, 1],
            "mass": 1, "position": [5, 5, 3.2] })"),
         1},
        {"one body", R"({ "name": "only", "shape": "box", "size": [1, 1, 1], "mass": 1 })", 1},
    };
    for (const Layout& layout : layouts) {
        std::vector<std::string> found[2];
        const char* spaces[] = {"sap", "hash"};
        for (int k = 0; k < 2; ++k) {
            Restart();
            Load(Scene("start.json", std::string(R"({ "frames": 1, "world": { "ground": true, "space": ")") +
                                         spaces[k] + R"(" }, "bodies": [ )" + layout.bodies + " ] }"));
            for (std::string w : Warnings(sink.events)) {
                const size_t open = w.find(" (\""), first = w.find(" the first, ");
                if (open != std::string::npos && first != std::string::npos && open < first)
                    w.erase(open + 2, first + std::strlen(" the first, ") - (open + 2));
                found[k].push_back(w);
            }
        }
        EXPECT_EQ(found[0], found[1]) << layout.what;
        EXPECT_EQ(found[0].size(), layout.warnings) << layout.what;
    }
}

// Command 13's indexed form with an index the body has no element at writes
// nothing, and says so once.
TEST_F(SessionTest, ElementIndexOutsideTheBodyIsWarnedOnce) {
    Load(Scene("element.json", R"({ "frames": 3,
        "bodies": [ { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 1 } ],
        "floats": [ { "name": "index", "value": 2 }, { "name": "grip", "value": 0.9 } ],
        "channels": [ { "name": "set", "command": 13, "operands": ["crate", "index", "grip"] } ] })"));
    session().Run(3);
    EXPECT_THAT(Warnings(sink.events),
                ElementsAre(HasSubstr("element.json: at frame 0 a command asked body \"crate\" for element 2, but it "
                                      "has elements 0 to 0; nothing was written (warned once)")));
}

// An orientation read is an orientation used: however large or small its
// quaternion's components, the body gets it normalised.
TEST_F(SessionTest, OrientationOfAnyFiniteLengthIsTheBodysTurn) {
    Load(Scene("turn.json", R"({ "frames": 1,
        "bodies": [ { "name": "big", "shape": "box", "size": [1, 1, 1], "mass": 1, "orientation": [1e200, 1e200, 0, 0] },
                    { "name": "tiny", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [5, 0, 0],
                      "orientation": [1e-200, 0, 0, 1e-200] } ] })"));
    const dReal* big = dBodyGetQuaternion(session().Service().FindBody(1));
    const dReal* tiny = dBodyGetQuaternion(session().Service().FindBody(2));
    EXPECT_NEAR(big[0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(big[1], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(tiny[0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(tiny[3], std::sqrt(0.5), 1e-12);
}

// Boxes piled at one point touch pairwise: the contact pass stops at its
// bound, the frame finishes, and the bound is named once.
TEST_F(SessionTest, PileReachingTheContactBoundIsWarnedOnceNamingIt) {
    std::string bodies;
    for (int i = 0; i < 60; ++i) {
        bodies += std::string(i ? ", " : "") + R"({ "name": "box)" + std::to_string(i) +
                  R"(", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [0, 0, 5] })";
    }
    Load(Scene("pile.json", R"({ "frames": 3, "world": { "gravity": [0, 0, 0] }, "bodies": [ )" + bodies + " ] }"));
    sink.events.clear();
    session().Run(3);
    EXPECT_THAT(Warnings(sink.events),
                ElementsAre(HasSubstr("pile.json: at frame 0 the contacts reached their bound of 1920 joints a step "
                                      "(32 a body)")));
    EXPECT_EQ(session().Service().LastContacts().joints, 1920);
}

// A sink that asks for the given lists and keeps what each frame's record
// carried, beside what ODE held for the first body at that moment.
class NeedsSink : public chost::Sink {
public:
    NeedsSink(const Session& session, chost::FrameNeeds needs) : session_(session), needs_(needs) {}
    chost::FrameNeeds Start(const chost::SceneDescription& scene, int64_t /*frames*/) override {
        arrows = scene.arrows;
        return needs_;
    }
    void Frame(const FrameRecord& record) override {
        nulls.push_back({record.values == nullptr, record.poses == nullptr, record.arrows == nullptr});
        if (record.poses) poseX.push_back((*record.poses)[0].position[0]);
        if (record.arrows) arrowX.push_back((*record.arrows)[0].vector[0]);
        odeX.push_back(dBodyGetPosition(session_.Bodies()[0].channel->GetBody())[0]);
    }

    std::vector<chost::SceneDescription::Arrow> arrows;
    std::vector<std::array<bool, 3>> nulls;  // values, poses, arrows
    std::vector<double> poseX, odeX;
    std::vector<float> arrowX;

private:
    const Session& session_;
    chost::FrameNeeds needs_;
};

TEST_F(SessionTest, RecordCarriesWhatTheSinksAskedForAndNothingElse) {
    chost::FrameNeeds poses;
    poses.poses = true;
    chost::FrameNeeds arrows;
    arrows.arrows = true;
    Restart();
    NeedsSink nothing(session(), {}), onlyPoses(session(), poses);
    session().AddSink(nothing);
    session().AddSink(onlyPoses);
    Load(Scene("push.json", kKeyedPush));
    session().Run(3);
    // The recording sink asks for values; the union reaches every sink.
    EXPECT_THAT(nothing.nulls,
                ElementsAre(std::array<bool, 3>{false, false, true}, std::array<bool, 3>{false, false, true},
                            std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(onlyPoses.poseX, onlyPoses.odeX);

    Restart();
    NeedsSink pushes(session(), arrows);
    session().AddSink(pushes);
    Load(Scene("push.json", kKeyedPush));
    session().Run(12);
    ASSERT_EQ(pushes.arrows.size(), 1u);
    EXPECT_EQ(pushes.arrows[0].name, "push");
    EXPECT_FALSE(pushes.arrows[0].hasPoint);
    // What the command read from its keyed vector in each frame.
    for (int n = 0; n < 12; ++n) EXPECT_EQ(pushes.arrowX[size_t(n)], float(KeyedForce(n))) << "frame " << n;
}

TEST_F(SessionTest, SavedSceneRunsTheSameFramesAsItsSource) {
    Load(Scene("push.json", kKeyedPush));
    testing_support::WriteBytes(scratch.File("push.kel"), session().Save());
    session().Run(15);
    const RecordingSink source = sink;

    Restart();
    Load(scratch.File("push.kel"));
    EXPECT_EQ(session().Settings().frames, 15);
    session().Run(15);
    EXPECT_EQ(sink.values, source.values);
    EXPECT_EQ(sink.times, source.times);
    // The keys came along: the force follows them, as in the source.
    ASSERT_EQ(sink.values.size(), 15u);
    for (int n = 0; n < 15; ++n) EXPECT_EQ(sink.values[size_t(n)][0], float(KeyedForce(n))) << "frame " << n;
}

TEST_F(SessionTest, CollisionSpaceOfASceneReachesTheServiceAndStaysInItsSavedFile) {
    using companions::CollisionSpace;
    struct Case {
        const char* world;
        CollisionSpace space;
    };
    for (const Case& c :
         {Case{"{}", CollisionSpace::kSweepAndPrune}, Case{R"({ "space": "sap" })", CollisionSpace::kSweepAndPrune},
          Case{R"({ "space": "hash" })", CollisionSpace::kHash},
          Case{R"({ "space": "quadtree" })", CollisionSpace::kQuadtree}}) {
        SCOPED_TRACE(c.world);
        Restart();
        Load(Scene("space.json", std::string(R"({ "world": )") + c.world + R"(, "frames": 2,
            "bodies": [ { "name": "ball", "shape": "sphere", "radius": 0.5, "mass": 1 } ] })"));
        EXPECT_EQ(session().Service().GetCollisionSpace(), c.space);
        EXPECT_EQ(session().Settings().world.space, c.space);
        testing_support::WriteBytes(scratch.File("space.kel"), session().Save());
        Restart();
        Load(scratch.File("space.kel"));
        EXPECT_EQ(session().Service().GetCollisionSpace(), c.space);
        session().Run(2);
    }
}

TEST_F(SessionTest, TreeLoadedIntoTheHostRunsAfterRefresh) {
    Load(Scene("push.json", kKeyedPush));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(session().Host().SaveToBytes(&bytes, &error)) << error;

    // The bare channel file, without the scene's settings: the vector keeps
    // the value it had when saved, frame 0's.
    Restart();
    session().LoadPlugins(PLUGIN_DIR, true, true);
    ASSERT_TRUE(session().Host().LoadFromBytes(bytes, &error)) << error;
    session().Refresh();
    EXPECT_EQ(session().Commands().size(), 1u);
    EXPECT_EQ(session().Infos().size(), 2u);
    session().Run(3);
    ASSERT_EQ(sink.values.size(), 3u);
    for (const auto& frame : sink.values) EXPECT_EQ(frame[0], 2.0f);
}

// A cart on frictionless ground braked towards 1 m/s by a proportional law
// on its speed: F = 4 (1 - vx) = 4 - 4 vx, in [-6, 6] N.
const char kBrakedCart[] = R"({
    "world": { "gravity": [0, 0, 0], "step": 0.01 }, "frames": 40,
    "bodies": [ { "name": "cart", "shape": "box", "size": [1, 1, 1], "mass": 2, "velocity": [3, 0, 0] } ],
    "floats": [ { "name": "brake", "bias": 4, "terms": [[-4, "vx"]], "min": -6, "max": 6 } ],
    "vectors": [ { "name": "push", "from": ["brake", 0, 0.5] } ],
    "channels": [ { "name": "drive", "command": 0, "operands": ["cart", "push"] },
                  { "name": "vx", "info": 12, "operands": ["cart"] } ] })";

TEST_F(SessionTest, ControlChannelsReachTheSinksWithTheValuesTheCommandsUsedInTheirFrame) {
    Load(Scene("brake.json", kBrakedCart));
    ASSERT_EQ(session().Controls().size(), 2u);
    EXPECT_EQ(session().Controls()[0].name, "push");  // vectors are made before floats
    EXPECT_TRUE(session().Controls()[0].vector);
    EXPECT_EQ(session().Controls()[1].name, "brake");
    session().Run(40);
    const double h = double(0.01f), m = 2;
    double vx = 3;
    for (int n = 0; n < 40; ++n) {
        const double force = std::clamp(4 - 4 * double(float(vx)), -6.0, 6.0);
        ASSERT_EQ(sink.controls[n].size(), 4u);  // push x, y, z, then brake
        EXPECT_NEAR(sink.controls[n][3], force, 1e-5) << "frame " << n;
        EXPECT_EQ(sink.controls[n][0], sink.controls[n][3]) << "frame " << n;
        EXPECT_EQ(sink.controls[n][2], 0.5f);
        EXPECT_NEAR(sink.values[n][0], vx, 1e-5) << "frame " << n;
        vx += force / m * h;  // the force of frame n acts in the step after it
    }
    EXPECT_EQ(sink.controls[0][3], -6.0f) << "clamped: 4 - 4 * 3 is -8";
}

// The force on the cart as each command finds it: a control vector read by
// the second push reports what the first added in this frame, however the
// channels that lead to it are listed; an info value read only after the
// commands reports both.
TEST_F(SessionTest, InfoValueReadThroughAControlReportsWhatEarlierCommandsOfItsFrameAdded) {
    for (const bool controlsFirst : {true, false}) {
        SCOPED_TRACE(controlsFirst ? "controls listed first" : "controls listed last");
        Restart();
        const std::string echo = R"({ "name": "echo", "terms": [[1, "sofar"]] })";
        const std::string twice = R"({ "name": "twice", "from": ["echo", 0, 0] })";
        Load(Scene("order.json", std::string(R"({
            "world": { "gravity": [0, 0, 0] }, "frames": 2,
            "bodies": [ { "name": "cart", "shape": "box", "size": [1, 1, 1], "mass": 2 } ],
            "floats": [ )") + echo + R"( ],
            "vectors": [ )" +
                                     (controlsFirst ? twice + R"(, { "name": "f", "value": [3, 0, 0] })"
                                                    : R"({ "name": "f", "value": [3, 0, 0] }, )" + twice) +
                                     R"( ],
            "channels": [ { "name": "total", "info": 7, "operands": ["cart"] },
                          { "name": "first", "command": 0, "operands": ["cart", "f"] },
                          { "name": "sofar", "info": 7, "operands": ["cart"] },
                          { "name": "second", "command": 0, "operands": ["cart", "twice"] } ] })"));
        session().Run(2);
        for (size_t n = 0; n < 2; ++n) {
            EXPECT_EQ(sink.values[n], (std::vector<float>{6, 3})) << "total, then sofar, in frame " << n;
            EXPECT_EQ(sink.controls[n][0], 3.0f) << "frame " << n;
        }
    }
}

// A control channel of a channel file that lacks operands does nothing,
// as the command and info value channels do: the load says so.
TEST_F(SessionTest, ControlChannelsThatLackTheirFloatsAreWarnedAtLoad) {
    Load(Scene("brake.json", kBrakedCart));
    ASSERT_TRUE(sink.events.empty()) << sink.events.front();
    for (const auto& control : session().Controls()) session().Host().UnlinkAll(control.channel);
    testing_support::WriteBytes(scratch.File("unlinked.kel"), session().Save());

    Restart();
    Load(scratch.File("unlinked.kel"));
    const std::string file = scratch.File("unlinked.kel");
    EXPECT_THAT(sink.events,
                ElementsAre("warning " + file +
                                ": channel \"push\" (control vector) lacks float operand 0, so it keeps its first "
                                "value (to fix it, list 1 float among its \"operands\", each kind in the order it "
                                "takes them)",
                            "warning " + file +
                                ": channel \"brake\" (control float, 1 term) lacks float operand 0, so it keeps its "
                                "first value (to fix it, list 1 float among its \"operands\", each kind in the order "
                                "it takes them)"));
    session().Run(2);
    EXPECT_THAT(sink.controls.back(), ElementsAre(0.0f, 0.0f, 0.0f, 0.0f));
}

TEST_F(SessionTest, RefusedSceneThrowsInputErrorNamingTheFileAndReachesNoSink) {
    const std::string path = Scene("bad.json", R"({ "frams": 10 })");
    try {
        Load(path);
        FAIL() << "the scene was taken";
    } catch (const chost::InputError& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr(path), HasSubstr("did you mean \"frames\"")));
    }
    EXPECT_TRUE(sink.events.empty());
}

// A fault that overflows the stack still removes the temporary output: the
// handler has a stack of its own. (A sanitizer's handler, left in place,
// takes the fault in its own way.)
#ifndef __SANITIZE_ADDRESS__
[[gnu::noinline]] int Deeper(volatile int* depth) {
    volatile char frame[512];
    frame[0] = char(*depth);
    ++*depth;
    return *depth > 0 ? Deeper(depth) + frame[0] : 0;
}

TEST(OutputFileOnSignal, StackOverflowStillRemovesTheTemporary) {
    testing_support::ScratchFolder scratch;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        chost::RemoveTemporariesOnSignal();
        chost::OutputFile out(scratch.File("deep.csv"));
        chost::CheckOutputs({});
        std::string error;
        if (!out.Open(&error)) _exit(3);
        fputs("a,b\n", out.Stream());
        volatile int depth = 1;
        _exit(Deeper(&depth));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_THAT(testing_support::FilesIn(scratch.Path()), ::testing::IsEmpty());
}
#endif

}  // namespace
