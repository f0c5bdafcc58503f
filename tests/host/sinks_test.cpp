// The outputs on their own: a sink takes a scene description and frame
// records made by hand, with no session, no ODE and no stand-in linked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "csv.h"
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

std::string Printf(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string Written(double value) {
    char text[chost::kMostNumberChars];
    return std::string(text, chost::WriteDouble(text, value));
}

std::string Written(float value) {
    char text[chost::kMostNumberChars];
    return std::string(text, chost::WriteFloat(text, value));
}

// The CSV's numbers are printf's %.17g and %.9g to the byte, on values of
// every magnitude, on the edges where the notation or the exponent changes,
// and on dyadic values whose digits end in a 5 just past the precision
// (exact ties, rounded to even).
TEST(CsvNumbers, AreThoseOfPrintfGeneralFormat) {
    std::mt19937_64 random(26);
    std::vector<double> values = {1,       0.1,   0.5,    1e-4,   1e-5,  9.99999999999999999e-5, 0.000099999999,
                                  1e16,    1e17,  1e15,   9.9999999999999999e16, 99999999.5, 999999999.5,
                                  123456789, 1e8, 1e9,    2.5,    1e-300, 1e300, 4.9e-324,
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = random();
        double any;
        memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) values.push_back(any);
        const double exponent = std::uniform_real_distribution<double>(-12, 18)(random);
        values.push_back(std::pow(10.0, exponent) * (bits & 1 ? -1 : 1));
        // An odd multiple of a power of two: a finite decimal ending in 5.
        const int twos = int(random() % 70);
        values.push_back(std::ldexp(double(random() >> (11 + random() % 40) | 1), -twos));
    }
    // Whole numbers of every length, written as their digits, and the edges
    // where that stops: 10^9 for floats, 10^17 for doubles, and the last
    // whole floats and doubles.
    for (double power = 1; power <= 1e18; power *= 10) {
        for (double whole : {power - 1, power, power + 1, 2 * power, std::floor(power * 0.7316), power * 1.5}) {
            values.push_back(whole);
            values.push_back(-whole);
            values.push_back(std::nextafter(whole, 0.0));
            values.push_back(std::nextafter(whole, 2 * whole));
        }
    }
    for (int twos : {23, 24, 25, 52, 53, 54}) {
        for (double step : {-1.0, 0.0, 1.0, 0.5, -0.5}) values.push_back(std::ldexp(1.0, twos) + step);
    }
    // Trailing zeros ending in each group of eight digits.
    for (double tidy : {1.5, 0.125, 1.00000001, 1.000000015, 1.0000000000000002, 12345678.5, 0.0001, 0.00012}) {
        values.push_back(tidy);
    }
    std::vector<float> singles;
    for (double value : values) {
        ASSERT_EQ(Written(value), Printf("%.17g", value)) << Printf("%a", value);
        const float single = float(value);
        if (std::isfinite(single)) singles.push_back(single);
    }
    // Floats of every exponent, subnormals included, and around 10^-4, where
    // the 64-bit path for floats begins.
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = uint32_t(random());
        float any;
        memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) singles.push_back(any);
    }
    for (float edge : {1e-4f, 1e9f, 16777216.0f, 999999936.0f}) {
        float below = edge, above = edge;
        for (int k = 0; k < 64; ++k) {
            singles.push_back(below = std::nextafter(below, 0.0f));
            singles.push_back(above = std::nextafter(above, 1e30f));
        }
    }
    for (float single : singles) {
        ASSERT_EQ(Written(single), Printf("%.9g", single)) << Printf("%a", single);
        ASSERT_EQ(Written(-single), Printf("%.9g", -single)) << Printf("%a", -single);
    }
    EXPECT_EQ(Written(-0.0), "-0");
    EXPECT_EQ(Written(std::nan("")), "nan");
    EXPECT_EQ(Written(-std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(Written(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(Written(std::numeric_limits<float>::infinity()), "inf");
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

// Rows several times the sink's buffer, of the longest numbers and of short
// ones, come out whole and in order, with the header before them.
TEST(CsvSink, WritesRowsLongerThanItsBufferWhole) {
    testing_support::ScratchFolder scratch;
    const std::string path = scratch.File("wide.csv");
    std::vector<std::string> names;
    for (int i = 0; i < 6000; ++i) names.push_back("b" + std::to_string(i));
    SceneDescription scene;
    scene.path = "wide.json";
    std::string expected = "frame,time";
    for (size_t i = 0; i < 1000; ++i) {
        scene.infos.push_back(SceneDescription::Info{names[i], 4});
        expected += "," + names[i];
    }
    for (const std::string& name : names) {
        scene.bodies.push_back(SceneDescription::Body{name, chost::ShapeKind::kBox, {1, 1, 1}});
        expected += "," + name + ".x," + name + ".y," + name + ".z";
    }
    expected += "\n";
    chost::CsvSink csv(path);
    chost::CheckOutputs({});
    csv.Start(scene, 3);
    std::mt19937_64 random(5);
    std::vector<float> values(scene.infos.size()), controls;
    std::vector<BodyPose> poses(scene.bodies.size());
    FrameRecord record;
    record.values = &values;
    record.controls = &controls;
    record.poses = &poses;
    for (int64_t frame = 0; frame < 3; ++frame) {
        record.frame = frame;
        record.time = -1.2345678901234567e-308 * double(frame);
        expected += std::to_string(frame) + "," + Printf("%.17g", record.time);
        for (float& v : values) {
            v = random() % 3 ? -1.23456789e-30f * float(random() % 1000) : float(random() % 100);
            expected += "," + Printf("%.9g", v);
        }
        for (BodyPose& pose : poses) {
            for (double& coordinate : pose.position) {
                coordinate = random() % 3 ? -1.2345678901234567e-300 * double(random() % 1000) : 0.5;
                expected += "," + Printf("%.17g", coordinate);
            }
        }
        expected += "\n";
        csv.Frame(record);
    }
    chost::RunTimes times;
    times.frames = 3;
    csv.Finish(scene, times);
    chost::ReplaceTargets();
    const std::string written = testing_support::ReadText(path);
    EXPECT_GT(written.size(), 3 * 256 * 1024);
    EXPECT_TRUE(written == expected)
        << "the file differs from the rows at byte "
        << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first - written.begin();
}

}  // namespace
