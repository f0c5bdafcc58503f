// The replay page's arrows against ODE itself: at the moment the page shows,
// the forces of each body's arrows add up to the force ODE accumulated for
// the body, and their moments about its centre plus its torque arrows to the
// accumulated torque, for every force and torque command, with vectors and
// points in the world's frame or the body's, constant or keyed. Read from
// the page in a real browser, so that the page's own arithmetic counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "headless_browser.h"
#include "output_file.h"
#include "plugin_paths.h"
#include "scratch_folder.h"
#include "session.h"
#include "view_sink.h"

namespace host_test {
namespace {

using Vec = std::array<double, 3>;

Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// What ODE holds for each body in each frame, seen where the sinks are
// called: after the commands ran, before the step.
class AccumulatorSink : public chost::Sink {
public:
    struct State {
        Vec centre, force, torque;
    };
    void Frame(const chost::FrameRecord& record) override {
        std::vector<State>& states = frames[record.frame];
        for (const chost::Session::Body& body : session->Bodies()) {
            dBodyID id = body.channel->GetBody();
            auto vec = [](const dReal* v) { return Vec{v[0], v[1], v[2]}; };
            states.push_back({vec(dBodyGetPosition(id)), vec(dBodyGetForce(id)), vec(dBodyGetTorque(id))});
        }
    }
    const chost::Session* session = nullptr;  // the one that runs
    std::map<int64_t, std::vector<State>> frames;
};

// Two bodies turned and spinning, so that the body's frame differs from the
// world's, with every force and torque command on them; some vectors keyed.
const char kEveryPush[] = R"({
    "world": { "gravity": [0, 0, 0], "step": 0.01, "ground": false }, "frames": 120,
    "bodies": [
      { "name": "slab", "shape": "box", "size": [2, 1, 0.5], "mass": 3, "position": [0, 0, 2],
        "orientation": [0.9238795, 0.3826834, 0, 0], "angular_velocity": [0.5, 1, 2] },
      { "name": "ball", "shape": "sphere", "radius": 0.4, "mass": 1, "position": [3, 1, 2],
        "orientation": [0.8660254, 0, 0.5, 0], "angular_velocity": [0, 0, 3] } ],
    "vectors": [
      { "name": "f", "value": [1, 2, 3] },
      { "name": "ramp", "keys": [[0, [0, 0, 1]], [100, [4, -2, 1]]] },
      { "name": "corner", "value": [1, 0.5, 0.25] },
      { "name": "spot", "keys": [[0, [0.5, 0, 2]], [100, [-0.5, 0.5, 2.5]]] },
      { "name": "twist", "value": [0.3, -0.2, 0.1] } ],
    "channels": [
      { "name": "c0", "command": 0, "operands": ["slab", "f"] },
      { "name": "c1", "command": 1, "operands": ["slab", "twist"] },
      { "name": "c2", "command": 2, "operands": ["slab", "ramp"] },
      { "name": "c3", "command": 3, "operands": ["ball", "twist"] },
      { "name": "c4", "command": 4, "operands": ["slab", "ramp", "spot"] },
      { "name": "c5", "command": 5, "operands": ["slab", "f", "corner"] },
      { "name": "c6", "command": 6, "operands": ["ball", "f", "spot"] },
      { "name": "c7", "command": 7, "operands": ["ball", "ramp", "corner"] } ] })";

struct ArrowCase {
    const char* name;
    const char* scene;  // JSON text, or a sample scene's file name
    const char* time;   // the moment asked for in the fragment
};

class ReplayArrows : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(ReplayArrows, AddUpToWhatOdeAccumulated) {
    testing_support::ScratchFolder scratch;
    const ArrowCase& c = GetParam();
    std::string scene = c.scene;
    if (scene.front() == '{') {
        testing_support::WriteText(scratch.File("scene.json"), scene);
        scene = scratch.File("scene.json");
    } else {
        scene = std::string(SOURCE_DIR) + "/scenes/" + scene;
    }
    const std::string page = scratch.File("replay.html");
    AccumulatorSink accumulators;
    {
        chost::ViewSink view(page);
        chost::Session session(STANDIN_DIR);
        session.AddSink(view);
        session.AddSink(accumulators);
        accumulators.session = &session;
        session.Load(scene, PLUGIN_DIR);
        chost::CheckOutputs({scene});
        session.Run(session.Settings().frames);
        chost::ReplaceTargets();
    }
    const PageVisit visit = VisitPage("file://" + page + "#t=" + c.time + "&values=1", scratch.Path());
    ASSERT_EQ(AttributeOf(visit.dom, "<html", "data-state"), "ready") << visit.dom.substr(0, 500);
    EXPECT_THAT(visit.console, ::testing::IsEmpty());
    const int64_t frame = std::stoll(AttributeOf(visit.dom, "<html", "data-frame"));
    ASSERT_EQ(accumulators.frames.count(frame), 1u);
    const std::vector<AccumulatorSink::State>& ode = accumulators.frames[frame];

    // Each arrow's row of the table: its body, kind, world point and world
    // vector.
    const size_t from = visit.dom.find("<div id=\"values-table\">");
    ASSERT_NE(from, std::string::npos);
    const std::string table = visit.dom.substr(from, visit.dom.find("</table>", from) - from);
    std::vector<Vec> force(ode.size(), Vec{}), torque(ode.size(), Vec{});
    int rows = 0;
    for (size_t at = table.find("<tr data-body="); at != std::string::npos;
         at = table.find("<tr data-body=", at + 1), ++rows) {
        const std::string row = table.substr(at);
        const size_t body = std::stoul(AttributeOf(row, "<tr", "data-body"));
        ASSERT_LT(body, ode.size());
        const std::vector<double> p = Numbers(AttributeOf(row, "<tr", "data-point"));
        const std::vector<double> v = Numbers(AttributeOf(row, "<tr", "data-vector"));
        ASSERT_EQ(p.size(), 3u);
        ASSERT_EQ(v.size(), 3u);
        const Vec vector{v[0], v[1], v[2]};
        const Vec arm{p[0] - ode[body].centre[0], p[1] - ode[body].centre[1], p[2] - ode[body].centre[2]};
        if (AttributeOf(row, "<tr", "data-kind") == "torque") {
            for (int k = 0; k < 3; ++k) torque[body][k] += vector[k];
        } else {
            const Vec moment = Cross(arm, vector);
            for (int k = 0; k < 3; ++k) force[body][k] += vector[k], torque[body][k] += moment[k];
        }
    }
    EXPECT_GT(rows, 0) << "no arrows on the page";
    for (size_t b = 0; b < ode.size(); ++b) {
        for (int k = 0; k < 3; ++k) {
            // The page keeps floats and 16-bit orientations.
            EXPECT_NEAR(force[b][k], ode[b].force[k], 1e-3 * (1 + std::fabs(ode[b].force[k])))
                << "body " << b << " force axis " << k << " at frame " << frame;
            EXPECT_NEAR(torque[b][k], ode[b].torque[k], 1e-3 * (1 + std::fabs(ode[b].torque[k])))
                << "body " << b << " torque axis " << k << " at frame " << frame;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ReplayArrows,
                         ::testing::Values(ArrowCase{"EveryForceAndTorqueCommand", kEveryPush, "0.8"},
                                           ArrowCase{"Thruster", "thruster.json", "1.5"},
                                           ArrowCase{"SpinningTopFlicked", "spinning_top.json", "1.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run too long for its page keeps every other recorded frame as often as
// needed: the frames kept still span the run, evenly, and each keeps its own
// pose (the arrow of a force at the centre stands where ODE had the body).
TEST(ReplayOfLongRuns, KeepsEvenlySpacedFramesWithTheirOwnPoses) {
    testing_support::ScratchFolder scratch;
    testing_support::WriteText(scratch.File("long.json"), R"({
        "world": { "gravity": [0, 0, 0], "step": 0.01, "ground": false }, "frames": 1000,
        "bodies": [ { "name": "box", "shape": "box", "size": [1, 1, 1], "mass": 1 } ],
        "vectors": [ { "name": "push", "value": [1, 0.5, 0] } ],
        "channels": [ { "name": "pusher", "command": 0, "operands": ["box", "push"] } ] })");
    const std::string page = scratch.File("long.html");
    AccumulatorSink accumulators;
    int64_t recorded = 0;
    {
        chost::ViewSink view(page, 100);
        chost::Session session(STANDIN_DIR);
        session.AddSink(view);
        session.AddSink(accumulators);
        accumulators.session = &session;
        session.Load(scratch.File("long.json"), PLUGIN_DIR);
        chost::CheckOutputs({scratch.File("long.json")});
        session.Run(1000);
        chost::ReplaceTargets();
        recorded = view.RecordedFrames();
    }
    // 500 at 50 a second, halved twice to at most 100.
    EXPECT_EQ(recorded, 63);
    for (const char* time : {"5", "9.99"}) {
        const PageVisit visit = VisitPage("file://" + page + "#t=" + time + "&values=1", scratch.Path());
        ASSERT_EQ(AttributeOf(visit.dom, "<html", "data-state"), "ready") << time;
        EXPECT_THAT(visit.console, ::testing::IsEmpty());
        EXPECT_EQ(AttributeOf(visit.dom, "<html", "data-frames"), std::to_string(recorded));
        const int64_t frame = std::stoll(AttributeOf(visit.dom, "<html", "data-frame"));
        EXPECT_NEAR(double(frame), 100 * std::strtod(time, nullptr), 8) << "the frame kept nearest " << time << " s";
        EXPECT_EQ(frame % 16, 0) << "every 16th frame is kept";
        const size_t row = visit.dom.find("<tr data-body=", visit.dom.find("<div id=\"values-table\">"));
        ASSERT_NE(row, std::string::npos);
        const std::vector<double> point = Numbers(AttributeOf(visit.dom.substr(row), "<tr", "data-point"));
        ASSERT_EQ(point.size(), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(point[k], accumulators.frames[frame][0].centre[k], 1e-4) << time;
    }
}

}  // namespace
}  // namespace host_test
