// The sample scenes of scenes/: each runs cleanly, survives saving as a
// channel file byte for byte, and shows the physics its story tells.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "host_program.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

double F32(double v) { return double(float(v)); }

std::vector<std::string> SampleNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(std::string(SOURCE_DIR) + "/scenes")) {
        if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

nlohmann::json SceneJson(const std::string& name) { return nlohmann::json::parse(ReadText(SampleScene(name))); }

class SampleTest : public HostProgramTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SampleTest, RunsCleanlyIntoCsvAndPlot) {
    const nlohmann::json scene = SceneJson(GetParam());
    const std::string stem = fs::path(GetParam()).stem().string();
    Outcome o = Host({"run", SampleScene(GetParam())});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "") << "a sample scene needs no warning";
    Csv csv(ReadText(Path(stem + ".csv")));
    EXPECT_EQ(csv.Rows(), scene["frames"].get<size_t>());
    size_t infos = 0;
    for (const auto& c : scene["channels"]) {
        if (!c.contains("info")) continue;
        ++infos;
        EXPECT_TRUE(csv.HasColumn(c["name"])) << c["name"];
    }
    for (const auto& b : scene["bodies"]) EXPECT_TRUE(csv.HasColumn(b["name"].get<std::string>() + ".z"));
    for (size_t row = 0; row < csv.Rows(); ++row) {
        for (const std::string& column : csv.Header()) {
            ASSERT_TRUE(std::isfinite(csv.Value(row, column))) << column << " in frame " << row;
        }
    }
    const std::string svg = ReadText(Path(stem + ".svg"));
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_THAT(svg, HasSubstr("</svg>"));
    EXPECT_THAT(svg, HasSubstr("time (s)"));
    size_t lines = 0;
    for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++lines;
    EXPECT_EQ(lines, infos) << "one line per info value channel";
    for (const auto& c : scene["channels"]) {
        if (c.contains("info")) {
            EXPECT_THAT(svg, HasSubstr(c["name"].get<std::string>() + " (")) << "legend entry";
        }
    }
}

TEST_P(SampleTest, SavedChannelFileRunsToTheSameCsv) {
    ASSERT_EQ(Host({"save", SampleScene(GetParam()), Path("saved.chan")}).status, 0);
    ASSERT_EQ(Host({"run", SampleScene(GetParam()), "--csv", Path("direct.csv"), "--no-plot"}).status, 0);
    Outcome o = Host({"run", Path("saved.chan"), "--csv", Path("saved.csv"), "--no-plot"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string direct = ReadText(Path("direct.csv"));
    EXPECT_FALSE(direct.empty());
    EXPECT_TRUE(direct == ReadText(Path("saved.csv"))) << "CSVs differ";
    // Saving the saved file again changes nothing.
    ASSERT_EQ(Host({"save", Path("saved.chan"), Path("again.chan")}).status, 0);
    EXPECT_TRUE(ReadText(Path("saved.chan")) == ReadText(Path("again.chan")));
}

INSTANTIATE_TEST_SUITE_P(Scenes, SampleTest, ::testing::ValuesIn(SampleNames()), [](const auto& info) {
    std::string name = fs::path(info.param).stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

TEST(SampleSet, UsesEveryCommandAndEveryOperation) {
    std::set<int> commands, operations;
    bool control_float = false, control_vector = false, restitution = false;
    for (const std::string& name : SampleNames()) {
        const nlohmann::json scene = SceneJson(name);
        for (const auto& c : scene["channels"]) {
            if (c.contains("command")) commands.insert(c["command"].get<int>());
            if (c.contains("info")) operations.insert(c["info"].get<int>());
        }
        for (const auto& f : scene.value("floats", nlohmann::json::array())) control_float |= f.contains("terms");
        for (const auto& v : scene.value("vectors", nlohmann::json::array())) control_vector |= v.contains("from");
        for (const auto& b : scene["bodies"]) restitution |= b.contains("restitution");
    }
    for (int n = 0; n < 16; ++n) EXPECT_TRUE(commands.count(n)) << "no sample runs command " << n;
    for (int n = 0; n < 15; ++n) EXPECT_TRUE(operations.count(n)) << "no sample runs operation " << n;
    EXPECT_TRUE(control_float) << "no sample has a control float";
    EXPECT_TRUE(control_vector) << "no sample has a control vector";
    EXPECT_TRUE(restitution) << "no sample has a body that bounces";
    EXPECT_TRUE(Exists(SampleScene("thruster.json")));
}

using SamplePhysicsTest = HostProgramTest;

TEST_F(SamplePhysicsTest, ThrusterCrateRocketAndProbe) {
    Csv csv = RunToCsv(SampleScene("thruster.json"));
    const double h = F32(0.01);
    // The crate: 4 N straight up on 2 kg, at a corner. The push is along
    // world z whatever the crate's attitude, so v = F t / m and
    // z = z0 + a h² n(n+1)/2; the energy adds the swing about y
    // (I = m (1² + 1²) / 12).
    for (int n : {0, 50, 150, 299}) {
        const double v = 2 * h * n;
        EXPECT_NEAR(csv.Value(n, "crate-speed"), v, 1e-5) << n;
        EXPECT_NEAR(csv.Value(n, "crate.z"), 5 + 2 * h * h * n * (n + 1) / 2, 1e-9) << n;
        const double spin = csv.Value(n, "crate-spin");
        EXPECT_NEAR(csv.Value(n, "crate-energy"), 0.5 * 2 * v * v + 0.5 * (2.0 / 6) * spin * spin, 1e-4) << n;
        EXPECT_EQ(csv.Value(n, "crate-mass"), 2.0);
    }
    // Off-centre thrust turns the crate at first: angular acceleration
    // 0.5 m x 4 N / (1/3 kg m²) = 6 rad/s².
    EXPECT_NEAR(csv.Value(10, "crate-spin"), 6 * h * 10, 1e-3);
    // The rocket: 10 N along its axis, 5 cm off it, gives a body-fixed
    // torque of 0.5 N m about a principal axis (I = 1.5 (0.2² + 2²) / 12).
    // The probe: 0.02 N m about its axis (I = 0.4 m r²) and a 1 N jet.
    const double rocket_inertia = 1.5 * (0.04 + 4) / 12, probe_inertia = 0.4 * 0.5 * 0.09;
    for (int n : {1, 100, 299}) {
        EXPECT_NEAR(csv.Value(n, "rocket-spin"), 0.5 / rocket_inertia * h * n, 1e-4) << n;
        EXPECT_NEAR(csv.Value(n, "probe-spin"), 0.02 / probe_inertia * h * n, 1e-4) << n;
        EXPECT_NEAR(csv.Value(n, "probe-force"), 1, 1e-6) << n;
    }
}

TEST_F(SamplePhysicsTest, SpinningTopSpinsUpThenTurnsSteadily) {
    Csv csv = RunToCsv(SampleScene("spinning_top.json"));
    const double h = F32(0.01), inertia = 0.4 * 1 * 0.25, torque = 0.5;
    // Torque for frames 0 to 99, then none: omega = tau t / I, then held.
    for (int n : {0, 10, 50, 100, 120, 149}) {
        const double spin = torque / inertia * h * std::min(n, 100);
        EXPECT_NEAR(csv.Value(n, "spin"), spin, 1e-4) << n;
        // The rim point (r, 0) turns at omega r about the centre.
        EXPECT_NEAR(csv.Value(n, "rim-vy"), spin * 0.5, 1e-4) << n;
        EXPECT_NEAR(csv.Value(n, "rim-speed"), spin * 0.5, 1e-4) << n;
        EXPECT_NEAR(csv.Value(n, "rim-vx"), 0, 1e-4) << n;
        EXPECT_NEAR(csv.Value(n, "vy"), 0, 1e-4) << n;
        EXPECT_EQ(csv.Value(n, "bodies"), 1.0);
    }
    // The flick: 40 N along y for one step at the rim, on 1 kg: 0.4 m/s,
    // and r x F = 0.5 m x 40 N more torque about z for that step.
    EXPECT_NEAR(csv.Value(151, "vy"), 40 * h, 0.05);
    EXPECT_NEAR(csv.Value(151, "spin"), 5 + 0.5 * 40 / inertia * h, 0.05);
    EXPECT_GT(csv.Value(299, "top.y"), 0.3) << "the flicked top slides away";
}

TEST_F(SamplePhysicsTest, FrictionHoldsTheCrateUntilTheIceAndSlowsTheSled) {
    Csv csv = RunToCsv(SampleScene("friction.json"));
    const double h = F32(0.01), g = F32(9.81);
    for (int n : {10, 50, 99, 100}) EXPECT_NEAR(csv.Value(n, "crate-vx"), 0, 1e-3) << "static friction, frame " << n;
    // On ice from frame 100: 5 N on 2 kg, nothing holds it back.
    for (int n : {120, 200, 249}) EXPECT_NEAR(csv.Value(n, "crate-vx"), 2.5 * h * (n - 100), 2e-3) << n;
    // The sled slides from the start: a = F/m - mu g.
    const double a = 3.0 / 1 - F32(0.05) * g;
    for (int n : {50, 150, 249}) EXPECT_NEAR(csv.Value(n, "sled-vx"), a * h * n, 0.01 * a * h * n) << n;
    EXPECT_EQ(csv.Value(0, "crate-push"), 5.0);
    EXPECT_EQ(csv.Value(0, "sled-mass"), 1.0);
}

TEST_F(SamplePhysicsTest, SettingsChangeTheWorldInTheirFrame) {
    Csv csv = RunToCsv(SampleScene("settings.json"));
    // Gravity -9.81 until frame 99, -1.62 from 100; step 0.01 until 149,
    // 0.02 from 150. Followed step by step as ODE integrates.
    double z = 200, v = 0, t = 0;
    for (int n = 0; n < 300; ++n) {
        EXPECT_NEAR(csv.Value(n, "ball.z"), z, 1e-8) << "frame " << n;
        EXPECT_NEAR(csv.Value(n, "time"), t, 1e-12) << "frame " << n;
        const double g = F32(n < 100 ? 9.81 : 1.62), h = F32(n < 150 ? 0.01 : 0.02);
        v -= g * h;
        z += v * h;
        t += h;
    }
    EXPECT_EQ(csv.Value(0, "bodies"), 3.0);
    // Soft contacts from frame 250 let the crate sink into the floor.
    EXPECT_LT(csv.Value(399, "crate.z"), csv.Value(190, "crate.z") - 1e-3);
    // Damping from frame 300: the ball, falling faster than the damped
    // air lets it, slows down, and the wheel's spin dies away.
    EXPECT_LT(std::fabs(csv.Value(399, "ball-vz")), std::fabs(csv.Value(300, "ball-vz")));
    EXPECT_NEAR(csv.Value(299, "wheel-spin"), 10, 1e-4);
    EXPECT_LT(csv.Value(399, "wheel-spin"), 1.0);
}

// From `from` seconds to the end, the farthest `column` gets from `target`.
double WorstFrom(const Csv& csv, double from, const std::string& column, double target) {
    double worst = 0;
    for (size_t row = 0; row < csv.Rows(); ++row) {
        if (csv.Value(row, "time") >= from) worst = std::max(worst, std::fabs(csv.Value(row, column) - target));
    }
    return worst;
}

TEST_F(SamplePhysicsTest, HoverLiftsTheCrateToTwoMetresAndHoldsItWithinACentimetre) {
    Csv csv = RunToCsv(SampleScene("hover.json"));
    ASSERT_GE(csv.Value(csv.Rows() - 1, "time"), 10.0) << "at least 10 s";
    EXPECT_EQ(csv.Value(0, "crate.z"), 0.5) << "starts on the floor";
    EXPECT_LE(WorstFrom(csv, 5.0, "crate.z", 2.0), 0.01) << "from 5 s on";
    double highest = 0;
    for (size_t row = 0; row < csv.Rows(); ++row) {
        highest = std::max(highest, csv.Value(row, "crate.z"));
        // In every frame the thrust follows from that frame's height and
        // climb, and the force vector carries it.
        const double law = 35.62 - 8 * csv.Value(row, "height") - 8 * csv.Value(row, "climb");
        ASSERT_NEAR(csv.Value(row, "thrust"), std::clamp(law, 0.0, 78.48), 1e-4) << "frame " << row;
        ASSERT_EQ(csv.Value(row, "lift.z"), csv.Value(row, "thrust")) << "frame " << row;
    }
    EXPECT_LE(highest, 2.01) << "critically damped: no overshoot";
}

TEST_F(SamplePhysicsTest, CruiseHoldsBothBoxesAtTwoMetresPerSecondWithinTwoPercent) {
    Csv csv = RunToCsv(SampleScene("cruise.json"));
    ASSERT_GE(csv.Value(csv.Rows() - 1, "time"), 8.0);
    for (const char* speed : {"box-vx", "sled-vx"}) EXPECT_LE(WorstFrom(csv, 5.0, speed, 2.0), 0.04) << speed;
    // The sled, launched at 5 m/s, is braked; the box's push only pushes.
    EXPECT_EQ(csv.Value(0, "sled-vx"), 5.0);
    EXPECT_NEAR(csv.Value(0, "sled-push"), 17.81 - 4 * 5, 1e-5);
    for (size_t row = 0; row < csv.Rows(); ++row) ASSERT_GE(csv.Value(row, "box-push"), 0.0) << "frame " << row;
    for (const char* z : {"box.z", "sled.z"})
        EXPECT_NEAR(csv.Value(csv.Rows() - 1, z), 0.2, 1e-3) << "flat on the floor";
}

// Heights of the lowest point at the apexes after each bounce, from the
// body's z in the CSV (one sample a step).
std::vector<double> ApexHeights(const Csv& csv, const std::string& body, double radius) {
    std::vector<double> apexes;
    const std::string column = body + ".z";
    for (size_t row = 1; row + 1 < csv.Rows(); ++row) {
        const double z = csv.Value(row, column);
        if (z >= csv.Value(row - 1, column) && z > csv.Value(row + 1, column)) apexes.push_back(z - radius);
    }
    return apexes;
}

TEST_F(SamplePhysicsTest, BouncingBallsClimbBackToRestitutionSquaredOfTheirHeight) {
    Csv csv = RunToCsv(SampleScene("bounce.json"));
    const double drop = 2.0, radius = 0.1;
    for (const auto& [ball, e] : {std::pair<const char*, double>{"rubber", 0.9}, {"tennis", 0.7}}) {
        const std::vector<double> apexes = ApexHeights(csv, ball, radius);
        ASSERT_GE(apexes.size(), 3u) << ball;
        double last = drop;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(apexes[i] / last, e * e, 0.02 * e * e) << ball << ", bounce " << i + 1;
            last = apexes[i];
        }
    }
    // Below its bounce speed the tennis ball lands for good.
    EXPECT_NEAR(csv.Value(csv.Rows() - 1, "tennis.z"), radius, 1e-3);
    EXPECT_NEAR(csv.Value(csv.Rows() - 1, "tennis-vz"), 0.0, 1e-6);
    // Without a restitution the clay keeps none of its 6.3 m/s: once it
    // touches the floor it stays there.
    size_t touch = 0;
    while (touch < csv.Rows() && csv.Value(touch, "clay.z") > radius) ++touch;
    ASSERT_LT(touch, csv.Rows());
    for (size_t row = touch; row < csv.Rows(); ++row) ASSERT_LE(csv.Value(row, "clay.z"), radius + 1e-3) << row;
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// Read back from the CSV: the height from t = 15 s to the end of 30 s.
TEST_F(SamplePhysicsTest, PidHoverHoldsTwoMetresUnderATwentyPercentMassError) {
    Csv csv = RunToCsv(SampleScene("pid_hover.json"));
    ASSERT_EQ(csv.Rows(), 3000u);
    for (size_t row = 1500; row < csv.Rows(); ++row) ASSERT_NEAR(csv.Value(row, "crate.z"), 2.0, 0.01) << row;
    // The integral carries the missing weight, 0.4 kg * g.
    EXPECT_NEAR(csv.Value(2999, "thrust"), 2.4 * 9.81, 0.01);
    EXPECT_FLOAT_EQ(float(csv.Value(2999, "height")), float(csv.Value(2999, "crate.z"))) << "the sensor reads z";
}

TEST_F(SamplePhysicsTest, PdHoldKeepsXUnderAWindFromThreeSeconds) {
    Csv csv = RunToCsv(SampleScene("wind_hold.json"));
    EXPECT_EQ(csv.Value(300, "probe.x"), 0.0) << "nothing moves it before the wind";
    EXPECT_GT(csv.Value(310, "probe.x"), 0.0);
    for (size_t row = 1500; row < csv.Rows(); ++row) ASSERT_NEAR(csv.Value(row, "probe.x"), 0.0, 0.01) << row;
    // PD leaves F / kp downwind.
    EXPECT_NEAR(csv.Value(2999, "probe.x"), 5.0 / 1000.0, 1e-6);
    EXPECT_EQ(csv.Value(2999, "yaw"), 0.0);
}

// Every box still (not moved at all between the last two frames) by 10 s:
// the sleeping ones do not move.
TEST_F(SamplePhysicsTest, PileOfTwoHundredBoxesSleeps) {
    Csv csv = RunToCsv(SampleScene("pile.json"));
    size_t boxes = 0;
    for (const std::string& column : csv.Header()) {
        if (column.size() < 3 || column.compare(column.size() - 2, 2, ".x") != 0) continue;
        const std::string box = column.substr(0, column.size() - 2);
        ++boxes;
        for (const char* axis : {".x", ".y", ".z"}) {
            for (size_t row : {size_t(1000), csv.Rows() - 1})
                EXPECT_EQ(csv.Value(row, box + axis), csv.Value(row - 1, box + axis)) << box << axis << " " << row;
        }
    }
    EXPECT_EQ(boxes, 200u);
}

// Asleep, pushed from frame 200: it moves as an awake box would, F h / m
// more speed each step.
TEST_F(SamplePhysicsTest, SleepingBoxPushedWakesAndMovesAsForceOverMassPredicts) {
    Csv csv = RunToCsv(SampleScene("sleep_push.json"));
    EXPECT_EQ(csv.Value(199, "box.z"), csv.Value(100, "box.z")) << "asleep before the push";
    const double h = F32(0.01), x0 = csv.Value(200, "box.x");
    for (int n : {0, 1, 2, 10, 99}) {
        EXPECT_NEAR(csv.Value(200 + n, "vx"), 2.0 * h * n, 1e-6) << n;
        EXPECT_NEAR(csv.Value(200 + n, "box.x") - x0, 2.0 * h * h * n * (n + 1) / 2, 1e-9) << n;
    }
}

}  // namespace
}  // namespace host_test
