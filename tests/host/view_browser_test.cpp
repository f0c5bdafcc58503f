// The replay page of each sample scene, opened in a real browser (headless
// chromium, software WebGL, network blocked): it loads without a script
// error or a request, reports that it is ready with its frame and body
// counts, and its screenshot at t = 1.5 s shows each body where the CSV puts
// it. The screenshots stay in the build folder for a look.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "headless_browser.h"
#include "host_program.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using Rgb = std::array<double, 3>;

Rgb HexColour(const std::string& hex) {
    const unsigned long v = std::strtoul(hex.c_str() + 1, nullptr, 16);
    return {double(v >> 16 & 255), double(v >> 8 & 255), double(v & 255)};
}

// How alike two colours are in hue and saturation, whatever the lighting:
// the cosine between them as vectors.
double Alike(const Rgb& a, const Rgb& b) {
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double norms =
        std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
    return norms > 0 ? dot / norms : 0;
}

struct Projected {
    double x, y;    // window pixels
    bool in_front;  // before the camera and inside the view
};

// A world point through the page's camera (column-major matrix) onto the
// canvas rectangle (left, top, width, height) in the window.
Projected Project(const std::vector<double>& m, const std::vector<double>& rect, double x, double y, double z) {
    const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const double cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (!(cw > 0)) return {0, 0, false};
    const double nx = cx / cw, ny = cy / cw;
    return {rect[0] + (nx + 1) / 2 * rect[2], rect[1] + (1 - ny) / 2 * rect[3],
            std::fabs(nx) < 0.98 && std::fabs(ny) < 0.98};
}

struct SampleReplay {
    const char* stem;
    // Whether a body is large enough on the screen to be checked: the
    // settings scene spans 200 m with bodies of a metre.
    bool bodies_visible;
};

class ReplayInBrowser : public ::testing::TestWithParam<SampleReplay> {};

TEST_P(ReplayInBrowser, LoadsOfflineAndShowsEachBodyWhereTheCsvSaysItIs) {
    const std::string stem = GetParam().stem;
    // Kept after the run: the screenshots are for people to look at.
    const std::string dir = std::string(BUILD_DIR) + "/test-artefacts/replay/" + stem;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string csv_path = dir + "/" + stem + ".csv", page = dir + "/" + stem + ".html";
    const Outcome run = RunProgram(HostBinary(), {"run", SampleScene(stem + ".json"), "--csv", csv_path}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_THAT(run.out, HasSubstr("view: " + page));
    const Csv csv(ReadText(csv_path));

    // Bodies alone, at t = 1.5 s: the pixels to check.
    const std::string url = "file://" + page + "#t=1.5&forces=0&torques=0&trails=0";
    const PageVisit visit = VisitPage(url, dir);
    ASSERT_EQ(visit.status, 0) << "the browser failed";
    EXPECT_THAT(visit.console, ::testing::IsEmpty()) << "script errors, refused loads or messages";
    EXPECT_THAT(visit.requests, ::testing::IsEmpty()) << "the page asked the network for something";
    EXPECT_EQ(AttributeOf(visit.dom, "<html", "data-errors"), "");
    ASSERT_EQ(AttributeOf(visit.dom, "<html", "data-state"), "ready") << visit.dom.substr(0, 600);

    std::vector<std::string> bodies;
    for (const std::string& column : csv.Header()) {
        if (column.size() > 2 && column.compare(column.size() - 2, 2, ".x") == 0)
            bodies.push_back(column.substr(0, column.size() - 2));
    }
    const std::string frames = AttributeOf(visit.dom, "<html", "data-frames");
    EXPECT_EQ(AttributeOf(visit.dom, "<html", "data-bodies"), std::to_string(bodies.size()));
    EXPECT_THAT(run.out, HasSubstr("(" + frames + " of " + std::to_string(csv.Rows()) + " frames"));
    EXPECT_THAT(visit.dom,
                HasSubstr("<title>replay ready: " + frames + " frames, " + std::to_string(bodies.size()) + " bodies"));

    const size_t row = size_t(std::stoul(AttributeOf(visit.dom, "<html", "data-frame")));
    ASSERT_LT(row, csv.Rows());
    EXPECT_NEAR(csv.Value(row, "time"), 1.5, 0.02) << "the fragment chose the moment";
    const std::vector<double> camera = Numbers(AttributeOf(visit.dom, "<canvas", "data-camera"));
    const std::vector<double> rect = Numbers(AttributeOf(visit.dom, "<canvas", "data-rect"));
    ASSERT_EQ(camera.size(), 16u);
    ASSERT_EQ(rect.size(), 4u);
    std::vector<Rgb> colours;
    {
        std::istringstream words(AttributeOf(visit.dom, "<html", "data-colours"));
        for (std::string hex; words >> hex;) colours.push_back(HexColour(hex));
    }
    ASSERT_EQ(colours.size(), bodies.size());

    // The same layout, and so the same camera, as the visit's.
    const std::vector<double> viewport = Numbers(AttributeOf(visit.dom, "<html", "data-viewport"));
    ASSERT_EQ(viewport.size(), 2u);
    const std::string shot = dir + "/bodies-at-1.5s.png";
    ASSERT_TRUE(Screenshot(url, shot, dir, int(viewport[0]), int(viewport[1])));
    ASSERT_TRUE(Screenshot("file://" + page + "#t=1.5", dir + "/" + stem + ".png", dir)) << "the artefact";
    const Image image = ReadPng(shot);
    ASSERT_EQ(image.width, int(viewport[0]));
    ASSERT_EQ(image.height, int(viewport[1]));

    // Which body a pixel shows, if any: the nearest in colour among the
    // bodies' and the backgrounds' (sky, ground, grid).
    const std::vector<Rgb> backgrounds{HexColour("#1d2128"), HexColour("#3b414a"), HexColour("#59606b")};
    auto shows = [&](int x, int y) {
        const uint8_t* p = image.At(x, y);
        const Rgb pixel{double(p[0]), double(p[1]), double(p[2])};
        int best = -1;
        double best_likeness = -2;
        for (const Rgb& b : backgrounds) best_likeness = std::max(best_likeness, Alike(pixel, b));
        for (size_t i = 0; i < colours.size(); ++i) {
            if (Alike(pixel, colours[i]) > best_likeness) best_likeness = Alike(pixel, colours[i]), best = int(i);
        }
        return best;
    };
    // Of the 3 x 3 pixels about a point, how many show body b.
    auto pixels_of = [&](const Projected& at, int b) {
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = int(std::lround(at.x)) + dx, y = int(std::lround(at.y)) + dy;
                if (x >= 0 && y >= 0 && x < image.width && y < image.height && shows(x, y) == b) ++count;
            }
        }
        return count;
    };
    const nlohmann::json scene = nlohmann::json::parse(ReadText(SampleScene(stem + ".json")));
    std::vector<Projected> now, then;
    std::vector<double> radius;
    for (size_t b = 0; b < bodies.size(); ++b) {
        const auto& described = scene["bodies"][b];
        const double half =
            described.contains("radius")
                ? described["radius"].get<double>()
                : 0.5 * std::min({described["size"][0].get<double>(), described["size"][1].get<double>(),
                                  described["size"][2].get<double>()});
        const double x = csv.Value(row, bodies[b] + ".x"), y = csv.Value(row, bodies[b] + ".y"),
                     z = csv.Value(row, bodies[b] + ".z");
        now.push_back(Project(camera, rect, x, y, z));
        then.push_back(Project(camera, rect, csv.Value(0, bodies[b] + ".x"), csv.Value(0, bodies[b] + ".y"),
                               csv.Value(0, bodies[b] + ".z")));
        // The least the body covers about its centre on the screen.
        double r = 1e9;
        for (const auto& [ox, oy, oz] : {std::array<double, 3>{half, 0, 0}, {0, half, 0}, {0, 0, half}}) {
            const Projected edge = Project(camera, rect, x + ox, y + oy, z + oz);
            r = std::min(r, std::hypot(edge.x - now.back().x, edge.y - now.back().y));
        }
        radius.push_back(r);
    }
    int checked = 0;
    for (size_t b = 0; b < bodies.size(); ++b) {
        if (!now[b].in_front || radius[b] < 2) continue;  // too small to tell on the screen
        ++checked;
        EXPECT_GE(pixels_of(now[b], int(b)), 5)
            << bodies[b] << " is not at (" << now[b].x << ", " << now[b].y << ") in " << shot;
        // Where the body was at the start is not where the page shows it,
        // unless it is still there or another body is.
        bool clear = std::hypot(then[b].x - now[b].x, then[b].y - now[b].y) > 2 * radius[b] + 4;
        for (size_t o = 0; o < bodies.size(); ++o) {
            if (o != b && std::hypot(then[b].x - now[o].x, then[b].y - now[o].y) < 2 * radius[o] + 4) clear = false;
        }
        if (clear) {
            EXPECT_LE(pixels_of(then[b], int(b)), 1) << bodies[b] << " is still shown where it started";
        }
    }
    if (GetParam().bodies_visible) {
        EXPECT_GT(checked, 0) << "no body large enough on the screen to check";
    }
}

INSTANTIATE_TEST_SUITE_P(SampleScenes, ReplayInBrowser,
                         ::testing::Values(SampleReplay{"thruster", true}, SampleReplay{"spinning_top", true},
                                           SampleReplay{"friction", true}, SampleReplay{"settings", false}),
                         [](const auto& info) { return std::string(info.param.stem); });

// Pages that a script error once stopped: a fragment with a pair that does
// not decode, and plots of channels that never gave a finite number. Each
// loads, keeps the pairs that do decode, and says what it cannot plot.
struct HostilePage {
    const char* name;
    const char* scene;  // a scene of its own, or null for the thruster sample
    std::vector<std::string> options;
    const char* fragment;
    double time;             // the moment the page must show
    const char* plot_label;  // a label the page must show, or null
};

// A ball read at a point infinitely far off: 0 x inf is NaN in every frame.
const char* const kNanEveryFrame = R"({ "frames": 20,
  "bodies": [ { "name": "ball", "shape": "sphere", "radius": 0.5, "mass": 1 } ],
  "vectors": [ { "name": "far", "value": [1e39, 0, 0] } ],
  "channels": [ { "name": "odd", "info": 8, "operands": ["ball", "far"] } ] })";

const HostilePage kHostilePages[] = {
    {"PercentAlone", nullptr, {}, "#t=%", 0, nullptr},
    {"BadEscapesBesideGoodPairs", nullptr, {}, "#values=%ZZ&%E0%A4%A=1&=&&t=1.5&forces=%", 1.5, nullptr},
    {"NoFrames", nullptr, {"--frames", "0"}, "#t=1", 0, "crate-speed (speed, m/s): no finite value"},
    {"NanEveryFrame", kNanEveryFrame, {}, "#t=0.1", 0.1, "odd (point speed, m/s): no finite value"},
};

class HostilePageInBrowser : public ::testing::TestWithParam<HostilePage> {};

TEST_P(HostilePageInBrowser, LoadsWithoutAScriptErrorAndSaysWhatItCannotPlot) {
    const HostilePage& c = GetParam();
    const std::string dir = std::string(BUILD_DIR) + "/test-artefacts/replay/hostile-" + c.name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string scene = SampleScene("thruster.json");
    if (c.scene) WriteText(scene = dir + "/scene.json", c.scene);
    const std::string page = dir + "/page.html";
    std::vector<std::string> args{"run", scene, "--no-csv", "--view", page};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunProgram(HostBinary(), args, dir);
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string url = "file://" + page + c.fragment;
    const PageVisit visit = VisitPage(url, dir);
    ASSERT_EQ(visit.status, 0) << "the browser failed";
    EXPECT_THAT(visit.console, ::testing::IsEmpty());
    EXPECT_EQ(AttributeOf(visit.dom, "<html", "data-errors"), "");
    EXPECT_EQ(AttributeOf(visit.dom, "<html", "data-state"), "ready");
    const size_t title = visit.dom.find("<title>");
    EXPECT_EQ(visit.dom.compare(title, 21, "<title>replay ready: "), 0) << visit.dom.substr(title, 40);
    EXPECT_NEAR(std::strtod(AttributeOf(visit.dom, "<html", "data-time").c_str(), nullptr), c.time, 0.006);
    if (c.plot_label) {
        EXPECT_NE(visit.dom.find(std::string(">") + c.plot_label + "<"), std::string::npos) << "no plot says so";
    }
    // For a look: the page as a user sees it.
    EXPECT_TRUE(Screenshot(url, dir + "/page.png", dir));
}

INSTANTIATE_TEST_SUITE_P(Pages, HostilePageInBrowser, ::testing::ValuesIn(kHostilePages),
                         [](const auto& info) { return std::string(info.param.name); });

// A replay written for `scene` (a sample scene's path or JSON text written
// to the folder) into the test's artefact folder, with its CSV.
struct Replay {
    std::string dir, page;
    Csv csv;
    std::string err;  // the run's warnings
};

Replay WriteReplay(const std::string& name, const std::string& scene_text, const std::string& sample = "") {
    const std::string dir = std::string(BUILD_DIR) + "/test-artefacts/replay-bodies/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string scene = sample.empty() ? dir + "/" + name + ".json" : SampleScene(sample);
    if (sample.empty()) {
        FILE* file = fopen(scene.c_str(), "w");
        fputs(scene_text.c_str(), file);
        fclose(file);
    }
    const std::string csv = dir + "/" + name + ".csv", page = dir + "/" + name + ".html";
    const Outcome run = RunProgram(HostBinary(), {"run", scene, "--csv", csv, "--view", page}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    return Replay{dir, page, Csv(run.status == 0 ? ReadText(csv) : "frame,time\n"), run.err};
}

// Every start tag of `dom` that begins with `tag` and holds `has`.
std::vector<std::string> TagsWith(const std::string& dom, const std::string& tag, const std::string& has) {
    std::vector<std::string> tags;
    for (size_t at = dom.find(tag); at != std::string::npos; at = dom.find(tag, at + 1)) {
        const std::string whole = dom.substr(at, dom.find('>', at) - at + 1);
        if (whole.find(has) != std::string::npos) tags.push_back(whole);
    }
    return tags;
}

// Opens the page, checks that it is ready without errors, and keeps its
// screenshot for a look.
PageVisit Open(const Replay& replay, const std::string& fragment, const std::string& shot) {
    const std::string url = "file://" + replay.page + fragment;
    PageVisit visit = VisitPage(url, replay.dir);
    EXPECT_EQ(visit.status, 0) << "the browser failed";
    EXPECT_THAT(visit.console, ::testing::IsEmpty());
    EXPECT_EQ(AttributeOf(visit.dom, "<html", "data-errors"), "");
    EXPECT_EQ(AttributeOf(visit.dom, "<html", "data-state"), "ready") << visit.dom.substr(0, 600);
    EXPECT_TRUE(Screenshot(url, replay.dir + "/" + shot, replay.dir));
    return visit;
}

// Selecting the probe of the thruster sample: its legend row and its plots
// light up (and no other), every legend colour is its body's, and "follow"
// puts the camera's target on the probe where the CSV has it.
TEST(ReplayBodies, SelectedBodyLightsUpItsRowAndPlotsAndIsFollowed) {
    const Replay replay = WriteReplay("select", "", "thruster.json");
    const PageVisit visit = Open(replay, "#t=1.5&body=probe&follow=1", "probe-followed.png");
    EXPECT_EQ(AttributeOf(visit.dom, "<html", "data-selected"), "probe");
    const std::vector<std::string> selected = TagsWith(visit.dom, "<tr", "selected");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_THAT(selected[0], HasSubstr("data-body=\"2\""));
    const std::vector<std::string> plots = TagsWith(visit.dom, "<div class=\"plot", "");
    ASSERT_EQ(plots.size(), 9u);
    for (const std::string& plot : plots) {
        EXPECT_EQ(plot.find("selected") != std::string::npos, plot.find("data-body=\"2\"") != std::string::npos)
            << plot;
    }
    std::istringstream words(AttributeOf(visit.dom, "<html", "data-colours"));
    int b = 0;
    for (std::string hex; words >> hex; ++b) {
        const std::vector<std::string> row = TagsWith(visit.dom, "<tr data-body=\"" + std::to_string(b) + "\"", "");
        ASSERT_EQ(row.size(), 1u) << b;
        const size_t swatch = visit.dom.find("<i style=\"background:", visit.dom.find(row[0]));
        EXPECT_EQ(visit.dom.substr(swatch + 21, 7), hex) << "legend colour of body " << b;
    }
    EXPECT_EQ(b, 3);
    const size_t row = size_t(std::stoul(AttributeOf(visit.dom, "<html", "data-frame")));
    const std::vector<double> target = Numbers(AttributeOf(visit.dom, "<canvas", "data-target"));
    ASSERT_EQ(target.size(), 3u);
    EXPECT_NEAR(target[0], replay.csv.Value(row, "probe.x"), 1e-4);
    EXPECT_NEAR(target[1], replay.csv.Value(row, "probe.y"), 1e-4);
    EXPECT_NEAR(target[2], replay.csv.Value(row, "probe.z"), 1e-4);
    // Later, the camera is still on it.
    const PageVisit later = Open(replay, "#t=2.5&body=probe&follow=1", "probe-followed-later.png");
    const size_t later_row = size_t(std::stoul(AttributeOf(later.dom, "<html", "data-frame")));
    const std::vector<double> later_target = Numbers(AttributeOf(later.dom, "<canvas", "data-target"));
    ASSERT_EQ(later_target.size(), 3u);
    EXPECT_NEAR(later_target[0], replay.csv.Value(later_row, "probe.x"), 1e-4);
    EXPECT_GT(std::fabs(later_target[0] - target[0]) + std::fabs(later_target[1] - target[1]), 0.1);
}

// A body the simulation stopped after running away is listed with the
// time of the step that stopped it, and the camera frames the others.
TEST(ReplayBodies, StoppedBodyIsListedWithItsTimeAndLeftOutOfTheFraming) {
    const Replay replay = WriteReplay("stopped", R"({
        "world": { "gravity": [0, 0, 0], "ground": false }, "frames": 100,
        "bodies": [ { "name": "runaway", "shape": "sphere", "radius": 0.5, "mass": 1, "position": [0, 0, 0] },
                    { "name": "stays", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [3, 0, 0] } ],
        "vectors": [ { "name": "kick", "keys": [[9, [0, 0, 0]], [10, [1e9, 0, 0]]] } ],
        "channels": [ { "name": "push", "command": 0, "operands": ["runaway", "kick"] } ] })");
    const PageVisit visit = Open(replay, "#t=0.5", "stopped.png");
    const std::vector<std::string> stopped = TagsWith(visit.dom, "<tr", "data-stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_THAT(stopped[0], HasSubstr("data-body=\"0\""));
    const double when = std::stod(AttributeOf(stopped[0], "<tr", "data-stopped"));
    const size_t warned = replay.err.find("body \"runaway\" went out of range at frame ");
    ASSERT_NE(warned, std::string::npos) << replay.err;
    const size_t at = replay.err.find("(t = ", warned) + 5;
    EXPECT_NEAR(when, std::stod(replay.err.substr(at)), 1e-6) << "the time the warning gives";
    EXPECT_GT(when, 0.05);
    EXPECT_THAT(visit.dom, HasSubstr("stopped at t = "));
    const std::vector<double> target = Numbers(AttributeOf(visit.dom, "<canvas", "data-target"));
    ASSERT_EQ(target.size(), 3u);
    EXPECT_NEAR(target[0], 3, 1) << "the camera frames the body that still runs";
}

// The top's marker turns about the vertical with the top's spin rate.
TEST(ReplayBodies, SpinningTopsMarkerTurnsWithItsSpin) {
    const Replay replay = WriteReplay("top", "", "spinning_top.json");
    double angle[2];
    size_t rows[2];
    const char* times[] = {"0.9", "1"};
    for (int k = 0; k < 2; ++k) {
        const PageVisit visit = Open(replay, std::string("#t=") + times[k], std::string("top-at-") + times[k] + ".png");
        rows[k] = size_t(std::stoul(AttributeOf(visit.dom, "<html", "data-frame")));
        const std::vector<double> marker = Numbers(AttributeOf(visit.dom, "<html", "data-markers"));
        ASSERT_EQ(marker.size(), 3u);
        angle[k] =
            std::atan2(marker[1] - replay.csv.Value(rows[k], "top.y"), marker[0] - replay.csv.Value(rows[k], "top.x"));
    }
    const double turned = std::remainder(angle[1] - angle[0], 2 * M_PI);
    const double time = replay.csv.Value(rows[1], "time") - replay.csv.Value(rows[0], "time");
    const double expected = 0.5 * (replay.csv.Value(rows[0], "spin") + replay.csv.Value(rows[1], "spin")) * time;
    EXPECT_GT(expected, 0.2);
    EXPECT_NEAR(turned, expected, 0.1 * expected);
}

// The flat series of the thruster sample (probe-force, 1 within float
// rounding) is drawn flat: the page draws it over the range the host
// computed, as wide as the SVG's, and the SVG's line is level.
TEST(ReplayBodies, FlatSeriesIsDrawnFlatInThePageAndTheSvg) {
    const Replay replay = WriteReplay("flat", "", "thruster.json");
    const PageVisit visit = Open(replay, "#t=1.5", "flat.png");
    const std::vector<std::string> plots = TagsWith(visit.dom, "<div class=\"plot", "");
    ASSERT_EQ(plots.size(), 9u);
    const std::vector<double> range = Numbers(AttributeOf(plots[8], "<div", "data-range"));
    ASSERT_EQ(range.size(), 2u);
    EXPECT_LE(range[0], 0.9);
    EXPECT_GE(range[1], 1.1);
    const std::string svg = ReadText(replay.dir + "/flat.svg");
    const size_t panel = svg.find("clip-path=\"url(#panel8)\"");
    ASSERT_NE(panel, std::string::npos);
    const size_t points = svg.find("points=\"", panel) + 8;
    std::istringstream pairs(svg.substr(points, svg.find('"', points) - points));
    double lowest = 1e9, highest = -1e9;
    for (std::string pair; pairs >> pair;) {
        const double y = std::stod(pair.substr(pair.find(',') + 1));
        lowest = std::min(lowest, y), highest = std::max(highest, y);
    }
    EXPECT_LT(highest - lowest, 0.5) << "pixels between its highest and lowest point";
}

// The hover sample's control float is plotted after its info values, which
// carry their body (and so its colour).
TEST(ReplayBodies, ControlFloatsArePlottedAfterTheInfoValues) {
    const Replay replay = WriteReplay("control", "", "hover.json");
    const PageVisit visit = Open(replay, "#t=5", "control.png");
    const std::vector<std::string> plots = TagsWith(visit.dom, "<div class=\"plot", "");
    ASSERT_EQ(plots.size(), 3u);
    EXPECT_THAT(plots[0], HasSubstr("data-body=\"0\""));
    EXPECT_THAT(plots[1], HasSubstr("data-body=\"0\""));
    EXPECT_THAT(plots[2], Not(HasSubstr("data-body")));
    EXPECT_THAT(visit.dom, HasSubstr("thrust (control float): "));
}

// 2,000 forces that change every frame are thinned as they are recorded;
// the force the page shows is the one of the frame it kept for that moment:
// the push is (frame, 0, 0) N, and the note says how often forces are kept.
TEST(ReplayBodies, ForcesThinnedAsRecordedStayWithTheirFrames) {
    std::string scene = R"({ "world": { "gravity": [0, 0, 0], "ground": false }, "frames": 2000,
        "bodies": [ { "name": "b", "shape": "box", "size": [1, 1, 1], "mass": 1e6 } ],
        "vectors": [ { "name": "push", "keys": [[0, [0, 0, 0]], [2000, [2000, 0, 0]]] } ], "channels": [)";
    for (int i = 0; i < 2000; ++i) {
        scene += std::string(i ? "," : "") + R"({ "name": "c)" + std::to_string(i) +
                 R"(", "command": 0, "operands": ["b", "push"] })";
    }
    const Replay replay = WriteReplay("thinned", scene + "] }");
    const PageVisit visit = Open(replay, "#t=13.37&values=1", "thinned.png");
    const std::string note = visit.dom.substr(visit.dom.find("<span id=\"note\">"), 300);
    const size_t every = note.find("changing forces kept for every ");
    ASSERT_NE(every, std::string::npos) << note;
    const long stride = std::stol(note.substr(every + 31));
    EXPECT_GE(stride, 4);
    const long frame = std::stol(AttributeOf(visit.dom, "<html", "data-frame"));
    EXPECT_EQ(frame % 2, 0) << "every other frame recorded";
    const size_t row = visit.dom.find("<tr data-body=", visit.dom.find("<div id=\"values-table\">"));
    ASSERT_NE(row, std::string::npos);
    const std::vector<double> vector = Numbers(AttributeOf(visit.dom.substr(row), "<tr", "data-vector"));
    ASSERT_EQ(vector.size(), 3u);
    EXPECT_NEAR(vector[0], double(2 * (frame / 2 / stride) * stride), 1e-3) << "frame " << frame;
}

// A run of no frames says so on the page.
TEST(ReplayBodies, ZeroFramePageSaysThereIsNothingToReplay) {
    const Replay replay = WriteReplay("empty", R"({ "frames": 0,
        "bodies": [ { "name": "box", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [0, 0, 0.5] } ] })");
    const PageVisit visit = Open(replay, "", "empty.png");
    EXPECT_THAT(visit.dom, HasSubstr("Nothing to replay: the run had no frames"));
}

}  // namespace
}  // namespace host_test
