// The outputs on their own: a sink takes a scene description and frame
// records made by hand, with no session, no ODE and no stand-in linked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "file_sinks.h"
#include "output_file.h"
#include "scratch_folder.h"
#include "sink.h"

namespace {

using chost::BodyPose;
using chost::FrameRecord;
using chost::SceneDescription;

SceneDescription TwoBodies() {
    SceneDescription scene;
    scene.path = "cart.json";
    scene.bodies = {SceneDescription::Body{"cart", chost::ShapeKind::kBox, {1, 1, 1}},
                    SceneDescription::Body{"ghost", chost::ShapeKind::kSphere, {0.5, 0, 0}}};
    scene.infos = {SceneDescription::Info{"speed", 4}};
    scene.controls = {SceneDescription::Control{"gain", false}, SceneDescription::Control{"push", true}};
    return scene;
}

// A body without an ODE body is NaN in every coordinate; values come in
// description order: infos, then controls, then body positions.
TEST(CsvSink, WritesTheDescriptionsColumnsAndEachRecordAsItCame) {
    testing_support::ScratchFolder scratch;
    const std::string path = scratch.File("cart.csv");
    const SceneDescription scene = TwoBodies();
    chost::CsvSink csv(path);
    chost::CheckOutputs({});
    const chost::FrameNeeds needs = csv.Start(scene, 2);
    EXPECT_TRUE(needs.values && needs.poses);
    EXPECT_FALSE(needs.arrows);
    std::vector<float> values{0.5f}, controls{2, 1, 0, -1};
    std::vector<BodyPose> poses{BodyPose{{1, 2, 3}, {1, 0, 0, 0}, true},
                                BodyPose{{NAN, NAN, NAN}, {1, 0, 0, 0}, false}};
    FrameRecord record;
    record.values = &values;
    record.controls = &controls;
    record.poses = &poses;
    for (int64_t frame = 0; frame < 2; ++frame) {
        record.frame = frame;
        record.time = 0.25 * double(frame);
        csv.Frame(record);
        values[0] += 1;
        poses[0].position[2] += 0.5;
    }
    chost::RunTimes times;
    times.frames = 2;
    csv.Finish(scene, times);
    chost::ReplaceTargets();  // as the run does once every output is complete
    EXPECT_EQ(testing_support::ReadText(path),
              "frame,time,speed,gain,push.x,push.y,push.z,cart.x,cart.y,cart.z,ghost.x,ghost.y,ghost.z\n"
              "0,0,0.5,2,1,0,-1,1,2,3,nan,nan,nan\n"
              "1,0.25,1.5,2,1,0,-1,1,2,3.5,nan,nan,nan\n");
}

}  // namespace
