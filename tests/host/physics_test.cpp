// Scenes run through channel-host and checked against physics worked out by
// hand. ODE steps semi-implicitly (v += a h, then x += v h), and the host
// hands every setting and value to the channels as a 32-bit float, so the
// expectations use the float-rounded step, gravity and forces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "host_program.h"

namespace host_test {
namespace {

using ::testing::HasSubstr;

// The value as the channels see it.
double F32(double v) { return double(float(v)); }

// Position and velocity after n steps of constant acceleration a from rest.
double Travel(double a, double h, int n) { return a * h * h * n * (n + 1) / 2.0; }

struct FallCase {
    double step;
    int frames;
};

void PrintTo(const FallCase& c, std::ostream* os) { *os << "step " << c.step << " s"; }

// Every digit of a double, so that the scene holds exactly that number.
std::string Exact(double v) {
    char text[32];
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

class FreeFallTest : public HostProgramTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(FreeFallTest, HeightAndSpeedFollowTheStepping) {
    const double h = F32(GetParam().step), g = F32(9.81), z0 = 100;
    const std::string scene = Scene("fall.json", R"({
        "world": { "step": )" + Exact(GetParam().step) +
                                                     R"( },
        "frames": )" + std::to_string(GetParam().frames) +
                                                     R"(,
        "bodies": [ { "name": "stone", "shape": "sphere", "radius": 0.1, "mass": 3, "position": [0, 0, 100] } ],
        "objects": [ { "name": "stone-id", "body": "stone" } ],
        "channels": [ { "name": "height", "info": 2, "operands": ["stone-id"] },
                      { "name": "vz", "info": 14, "operands": ["stone"] } ] })");
    Csv csv = RunToCsv(scene);
    ASSERT_EQ(csv.Rows(), size_t(GetParam().frames));
    double time = 0;
    for (int n = 0; n < GetParam().frames; ++n) {
        const double z = z0 - Travel(g, h, n);
        // Each row is the state before that frame's step.
        EXPECT_NEAR(csv.Value(n, "stone.z"), z, 1e-9 * z0) << "frame " << n;
        EXPECT_NEAR(csv.Value(n, "height"), z, 1e-6 * z0) << "frame " << n;
        EXPECT_NEAR(csv.Value(n, "vz"), -g * h * n, 1e-5 * (1 + g * h * n)) << "frame " << n;
        EXPECT_DOUBLE_EQ(csv.Value(n, "time"), time);
        EXPECT_EQ(csv.Value(n, "stone.x"), 0.0);
        time += h;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, FreeFallTest,
                         ::testing::Values(FallCase{0.001, 400}, FallCase{0.01, 200}, FallCase{1.0 / 60, 120},
                                           FallCase{0.05, 40}),
                         [](const auto& info) {
                             return "Step" + std::to_string(int(std::lround(1 / info.param.step))) + "Hz";
                         });

TEST_F(HostProgramTest, ConstantForceGivesSpeedFtOverMAndItsEnergy) {
    const std::string scene = Scene("push.json", R"({
        "world": { "gravity": [0, 0, 0] }, "frames": 100,
        "bodies": [ { "name": "cart", "shape": "box", "size": [2, 1, 1], "mass": 2 } ],
        "vectors": [ { "name": "f", "value": [3, 4, 0] } ],
        "objects": [ { "name": "cart-id", "body": "cart" } ],
        "channels": [ { "name": "push", "command": 0, "operands": ["cart", "f"] },
                      { "name": "speed", "info": 4, "operands": ["cart"] },
                      { "name": "energy", "info": 1, "operands": ["cart-id"] },
                      { "name": "force", "info": 7, "operands": ["cart"] },
                      { "name": "mass", "info": 0, "operands": ["cart-id"] } ] })");
    Csv csv = RunToCsv(scene);
    const double h = F32(0.01), m = 2, a = 5 / m;
    for (int n : {0, 1, 10, 99}) {
        const double v = a * h * n;
        EXPECT_NEAR(csv.Value(n, "speed"), v, 1e-6 * (1 + v));
        EXPECT_NEAR(csv.Value(n, "energy"), 0.5 * m * v * v, 1e-5 * (1 + v * v));
        EXPECT_NEAR(csv.Value(n, "cart.x"), Travel(3 / m, h, n), 1e-9);
        EXPECT_NEAR(csv.Value(n, "cart.y"), Travel(4 / m, h, n), 1e-9);
        // The force of this frame's command, read before the step.
        EXPECT_EQ(csv.Value(n, "force"), 5.0);
        EXPECT_EQ(csv.Value(n, "mass"), 2.0);
    }
}

TEST_F(HostProgramTest, OrderOfVectorOperandsGivesForceThenPoint) {
    // A sphere at the origin pushed along x at a point half a metre along
    // y: torque r x F = (0, 0.5, 0) x (F, 0, 0) = (0, 0, -0.5 F). The arm
    // stays (·, 0.5, 0) as the sphere moves along x, so the torque holds.
    const std::string scene = Scene("lever.json", R"({
        "world": { "gravity": [0, 0, 0] }, "frames": 50,
        "bodies": [ { "name": "ball", "shape": "sphere", "radius": 0.5, "mass": 2 } ],
        "vectors": [ { "name": "point", "value": [0, 0.5, 0] }, { "name": "force", "value": [2, 0, 0] } ],
        "channels": [ { "name": "lever", "command": 4, "operands": ["ball", "force", "point"] },
                      { "name": "spin", "info": 5, "operands": ["ball"] },
                      { "name": "speed", "info": 4, "operands": ["ball"] },
                      { "name": "pushed", "info": 7, "operands": ["ball"] } ] })");
    Csv csv = RunToCsv(scene);
    const double h = F32(0.01), inertia = 0.4 * 2 * 0.25;
    for (int n : {1, 20, 49}) {
        EXPECT_NEAR(csv.Value(n, "spin"), 0.5 * 2 / inertia * h * n, 1e-5);
        EXPECT_NEAR(csv.Value(n, "speed"), 2 / 2.0 * h * n, 1e-6);
        EXPECT_EQ(csv.Value(n, "pushed"), 2.0) << "the first vector named is the force";
    }
}

TEST_F(HostProgramTest, KeyedVectorIsInterpolatedAndHeldOutsideItsKeys) {
    const std::string scene = Scene("keys.json", R"({
        "world": { "gravity": [0, 0, 0] }, "frames": 25,
        "bodies": [ { "name": "b", "shape": "sphere", "radius": 1, "mass": 1 } ],
        "vectors": [ { "name": "ramp", "keys": [[5, [0, 0, 0]], [15, [6, 0, 8]], [20, [6, 0, 8]], [22, [0, 0, 0]]] } ],
        "channels": [ { "name": "push", "command": 0, "operands": ["b", "ramp"] },
                      { "name": "force", "info": 7, "operands": ["b"] } ] })");
    Csv csv = RunToCsv(scene);
    const double expected[25] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10, 10, 10, 5, 0, 0, 0};
    for (int n = 0; n < 25; ++n) EXPECT_NEAR(csv.Value(n, "force"), expected[n], 2e-6) << "frame " << n;
}

TEST_F(HostProgramTest, KeyedFloatDrivesTheStepSizeFrameByFrame) {
    const std::string scene = Scene("step.json", R"({
        "frames": 20,
        "floats": [ { "name": "dt", "keys": [[0, 0.01], [10, 0.02]] } ],
        "channels": [ { "name": "set-step", "command": 9, "operands": ["dt"] } ] })");
    Csv csv = RunToCsv(scene);
    double time = 0;
    for (int n = 0; n < 20; ++n) {
        EXPECT_NEAR(csv.Value(n, "time"), time, 1e-12) << "frame " << n;
        time += F32(0.01 + 0.001 * std::min(n, 10));
    }
}

TEST_F(HostProgramTest, InfoValueServesAsFloatOperandOfACommand) {
    // The probe's mass, read by an info value channel, becomes the step.
    const std::string scene = Scene("feed.json", R"({
        "frames": 5,
        "bodies": [ { "name": "probe", "shape": "sphere", "radius": 0.1, "mass": 0.025 } ],
        "objects": [ { "name": "probe-id", "body": "probe" } ],
        "channels": [ { "name": "mass", "info": 0, "operands": ["probe-id"] },
                      { "name": "set-step", "command": 9, "operands": ["mass"] } ] })");
    Csv csv = RunToCsv(scene);
    EXPECT_NEAR(csv.Value(4, "time"), 4 * F32(0.025), 1e-12);
}

TEST_F(HostProgramTest, InitialStateOfABodyComesFromItsDescription) {
    // Spinning at 3 rad/s about z and moving at 2 m/s; the box is turned a
    // quarter turn about z (w, x, y, z), so a push along its own x goes
    // along the world's y.
    const std::string scene = Scene("start.json", R"({
        "world": { "gravity": [0, 0, 0] }, "frames": 40,
        "bodies": [ { "name": "wheel", "shape": "sphere", "radius": 0.5, "mass": 4,
                      "velocity": [2, 0, 0], "angular_velocity": [0, 0, 3] },
                    { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [0, 10, 0],
                      "orientation": [0.70710678118654757, 0, 0, 0.70710678118654757] } ],
        "vectors": [ { "name": "ahead", "value": [1, 0, 0] } ],
        "objects": [ { "name": "wheel-id", "body": "wheel" } ],
        "channels": [ { "name": "forward", "command": 2, "operands": ["crate", "ahead"] },
                      { "name": "energy", "info": 1, "operands": ["wheel-id"] },
                      { "name": "spin", "info": 5, "operands": ["wheel"] },
                      { "name": "speed", "info": 4, "operands": ["wheel"] },
                      { "name": "crate-vx", "info": 12, "operands": ["crate"] },
                      { "name": "crate-vy", "info": 13, "operands": ["crate"] } ] })");
    Csv csv = RunToCsv(scene);
    const double inertia = 0.4 * 4 * 0.25, h = F32(0.01);
    EXPECT_NEAR(csv.Value(0, "energy"), 0.5 * 4 * 4 + 0.5 * inertia * 9, 1e-5);
    EXPECT_NEAR(csv.Value(0, "spin"), 3, 1e-6);
    EXPECT_NEAR(csv.Value(0, "speed"), 2, 1e-6);
    EXPECT_NEAR(csv.Value(39, "wheel.x"), 2 * h * 39, 1e-9);
    EXPECT_NEAR(csv.Value(39, "crate-vy"), h * 39, 1e-6);
    EXPECT_NEAR(csv.Value(39, "crate-vx"), 0, 1e-6);
}

TEST_F(HostProgramTest, GroundStopsAFallingBallAndBodiesDoNotPassThroughEachOther) {
    const std::string scene = Scene("floor.json", R"({
        "world": { "ground": true }, "frames": 300,
        "bodies": [ { "name": "ball", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [0, 0, 3] },
                    { "name": "left", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [-3, 5, 0.5], "velocity": [4, 0, 0] },
                    { "name": "right", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [3, 5, 0.5], "velocity": [-4, 0, 0] } ] })");
    Csv csv = RunToCsv(scene);
    EXPECT_NEAR(csv.Value(299, "ball.z"), 0.5, 0.01) << "comes to rest on the floor";
    for (size_t n = 0; n < csv.Rows(); ++n) {
        // One step of the fall at about 7 m/s may go 7 cm into the floor.
        EXPECT_GT(csv.Value(n, "ball.z"), 0.4) << "frame " << n;
        EXPECT_GT(csv.Value(n, "right.x") - csv.Value(n, "left.x"), 0.95) << "frame " << n;
    }

    // Without the ground the same ball falls through z = 0.
    Csv free = RunToCsv(Scene("nofloor.json", R"({ "frames": 300,
        "bodies": [ { "name": "ball", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [0, 0, 3] } ] })"));
    EXPECT_LT(free.Value(299, "ball.z"), -10);
}

// Two balls of restitution 0 meeting head on in empty space: perfectly
// inelastic, so they part slower than 1 % of the 2 m/s they met with.
TEST_F(HostProgramTest, HeadOnBallsOfNoRestitutionPartSlowerThanOnePercentOfTheirClosingSpeed) {
    Csv csv = RunToCsv(Scene("head-on.json", R"({ "world": { "gravity": [0, 0, 0] }, "frames": 300,
        "bodies": [ { "name": "a", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [-1.5, 0, 0], "velocity": [1, 0, 0] },
                    { "name": "b", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [1.5, 0, 0], "velocity": [-1, 0, 0] } ],
        "channels": [ { "name": "va", "info": 12, "operands": ["a"] }, { "name": "vb", "info": 12, "operands": ["b"] } ] })"));
    size_t met = csv.Rows();
    for (size_t n = 0; n < csv.Rows() && met == csv.Rows(); ++n) {
        if (csv.Value(n, "b.x") - csv.Value(n, "a.x") < 1) met = n;
    }
    ASSERT_LT(met + 100, csv.Rows()) << "they meet after 0.5 s";
    for (size_t n = met + 2; n < csv.Rows(); ++n) {
        EXPECT_NEAR(csv.Value(n, "va") + csv.Value(n, "vb"), 0.0, 1e-6) << "momentum, frame " << n;
        const double parting = csv.Value(n, "vb") - csv.Value(n, "va");
        EXPECT_GE(parting, 0.0) << "frame " << n;
        EXPECT_LE(parting, 0.02) << "frame " << n;
    }
}

// A unit box whose centre starts on the ground, half of it inside: the
// warning tells the push-out speed, and at max_correcting_speed 1 the box
// comes out at that speed and rises little past 0.5 m.
TEST_F(HostProgramTest, BoxStartingInTheGroundComesOutNoFasterThanTheCorrectingSpeed) {
    const std::string scene = Scene("sunk.json", R"({ "frames": 300,
        "world": { "ground": true, "max_correcting_speed": 1 },
        "bodies": [ { "name": "sunk", "shape": "box", "size": [1, 1, 1], "mass": 1 } ],
        "channels": [ { "name": "vz", "info": 14, "operands": ["sunk"] } ] })");
    Outcome o = Host({"run", scene, "--csv", Path("sunk.csv"), "--no-plot", "--no-view"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.err, HasSubstr("body \"sunk\" starts 0.5 m inside the ground; the first steps push it out at up "
                                 "to 1 m/s (world.max_correcting_speed)"));
    Csv csv(ReadText(Path("sunk.csv")));
    double highest = 0, fastest = 0;
    for (size_t n = 0; n < csv.Rows(); ++n) {
        highest = std::max(highest, csv.Value(n, "sunk.z"));
        fastest = std::max(fastest, csv.Value(n, "vz"));
    }
    EXPECT_LE(highest, 0.6);
    EXPECT_LE(fastest, 1.0 + 1e-6);
    EXPECT_NEAR(csv.Value(299, "sunk.z"), 0.5, 0.01);
}

TEST_F(HostProgramTest, SceneOfNoFramesIsWarnedOf) {
    Outcome o = Host({"run", Scene("none.json", R"({ "frames": 0 })"), "--no-csv", "--no-plot", "--no-view"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.err, HasSubstr("none.json: frames: is 0: a run simulates nothing and writes no frame"));
}

// The collision space changes how shapes are paired, not the motion: free
// bodies move the same, to the digit, in each; and each space collides.
TEST_F(HostProgramTest, EveryCollisionSpaceMovesFreeBodiesAlikeAndCollides) {
    std::string first_csv;
    for (const char* space : {"sap", "hash", "quadtree"}) {
        SCOPED_TRACE(space);
        const std::string world = std::string(R"("world": { "space": ")") + space + "\" }";
        // Apart and moving apart, one pushed off its centre, one far outside
        // the quadtree's square: no contact at all.
        RunToCsv(Scene(std::string("free-") + space + ".json", "{ " + world + R"(, "frames": 120,
            "bodies": [ { "name": "a", "shape": "box", "size": [1, 1, 1], "mass": 2, "angular_velocity": [0, 1, 3] },
                        { "name": "b", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [4, 0, 0], "velocity": [2, 0, 1] },
                        { "name": "far", "shape": "sphere", "radius": 1, "mass": 5, "position": [5000, 0, 0] } ],
            "vectors": [ { "name": "push", "value": [0, 3, 0] }, { "name": "at", "value": [0, 0.5, 0.5] } ],
            "channels": [ { "name": "shove", "command": 5, "operands": ["a", "push", "at"] },
                          { "name": "spin", "info": 5, "operands": ["a"] } ] })"));
        const std::string csv = ReadText(Path(std::string("free-") + space + ".csv"));
        if (first_csv.empty()) {
            first_csv = csv;
        } else {
            EXPECT_EQ(csv, first_csv);
        }
        Csv floor =
            RunToCsv(Scene(std::string("floor-") + space + ".json",
                           std::string(R"({ "world": { "ground": true, "space": ")") + space + R"(" }, "frames": 200,
            "bodies": [ { "name": "ball", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [0, 0, 3] } ] })"));
        EXPECT_NEAR(floor.Value(199, "ball.z"), 0.5, 0.01) << "rests on the ground";
    }
    EXPECT_FALSE(first_csv.empty());
}

TEST_F(HostProgramTest, CsvHasOneRowPerFrameAndColumnsInSceneOrder) {
    const std::string scene = Scene("layout.json", R"({
        "frames": 50,
        "bodies": [ { "name": "b2", "shape": "sphere", "radius": 1, "mass": 1 },
                    { "name": "b1, the other", "shape": "sphere", "radius": 1, "mass": 1, "position": [5, 0, 0] } ],
        "channels": [ { "name": "zeta", "info": 3 }, { "name": "alpha", "info": 4, "operands": ["b2"] } ] })");
    Outcome o = Host({"run", scene, "--frames", "7", "--csv", Path("layout.csv"), "--no-plot"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = ReadText(Path("layout.csv"));
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "frame,time,zeta,alpha,b2.x,b2.y,b2.z,\"b1, the other.x\",\"b1, the other.y\",\"b1, the other.z\"");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 7) << "--frames overrides the scene's frames";
    EXPECT_THAT(text, HasSubstr("\n0,0,2,0,0,0,0,5,0,0\n"));
    EXPECT_FALSE(Exists(Path("layout.svg")));
}

TEST_F(HostProgramTest, DefaultOutputsGoToTheCurrentFolderAndAreNamed) {
    Outcome o = Host({"run", SampleScene("thruster.json"), "--frames", "20"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Exists(Path("thruster.csv")));
    EXPECT_TRUE(Exists(Path("thruster.svg")));
    EXPECT_THAT(o.out, HasSubstr("thruster.csv (20 rows)"));
    EXPECT_THAT(o.out, HasSubstr("plot: thruster.svg"));
}

TEST_F(HostProgramTest, NoCsvWritesNothingAndReportsTheTiming) {
    Outcome o = Host({"run", SampleScene("thruster.json"), "--no-csv", "--no-view"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(FolderContents(dir_).empty());
    EXPECT_THAT(o.out, HasSubstr("frames/s"));
    EXPECT_THAT(o.out, HasSubstr("channel evaluation"));
    EXPECT_THAT(o.out, HasSubstr("world step"));
    // The summary: first, last, smallest and largest of each info value.
    EXPECT_THAT(o.out, HasSubstr("first"));
    EXPECT_THAT(o.out, HasSubstr("crate-speed"));
}

}  // namespace
}  // namespace host_test
