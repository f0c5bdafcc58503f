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

}  // namespace
}  // namespace host_test
