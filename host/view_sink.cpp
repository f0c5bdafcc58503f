// The replay page: recording the bodies, the command channels' forces and
// torques and the info values during a run, and writing the page at its end.
#include "view_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "errors.h"
#include "file_sinks.h"
#include "operations.h"
#include "plot.h"
#include "text_escape.h"
#include "view_assets.h"

namespace chost {
namespace {

using nlohmann::json;

}  // namespace

// Writes everything through one stream and counts what it wrote.
class PageWriter {
public:
    explicit PageWriter(FILE* file) : file_(file) {}
    // Without a file it only counts.
    void Write(const char* data, size_t size) {
        if (file_) fwrite(data, 1, size, file_);
        bytes_ += int64_t(size);
    }
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Write(const ViewText& text) {
        // Measured with strlen, so a piece must not hold a NUL byte.
        for (size_t i = 0; i < text.count; ++i) Write(text.pieces[i], strlen(text.pieces[i]));
    }
    void Base64(const void* data, size_t size) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const auto* bytes = static_cast<const unsigned char*>(data);
        char out[4096];
        size_t used = 0;
        // Three bytes become four digits, and a short last group is filled with "=": the two bytes
        // 01 00 give "AQA=". Bytes go out in memory order, so the numbers in a block keep the byte
        // order of the machine that ran the scene.
        for (size_t i = 0; i < size; i += 3) {
            const uint32_t b0 = bytes[i], b1 = i + 1 < size ? bytes[i + 1] : 0, b2 = i + 2 < size ? bytes[i + 2] : 0;
            const uint32_t v = b0 << 16 | b1 << 8 | b2;
            out[used++] = kDigits[v >> 18 & 63];
            out[used++] = kDigits[v >> 12 & 63];
            out[used++] = i + 1 < size ? kDigits[v >> 6 & 63] : '=';
            out[used++] = i + 2 < size ? kDigits[v & 63] : '=';
            // Groups are four characters and 4096 is a multiple of four, so the buffer is passed
            // on exactly when it is full.
            if (used + 4 > sizeof out) Write(out, used), used = 0;
        }
        Write(out, used);
    }
    // A block of binary data the page's script reads by its id.
    void Block(const std::string& id, const void* data, size_t size) {
        // Base64 text has no "<", so the data cannot end the element early. The id is written as
        // it is and must not hold a quote.
        Write("<script type=\"text/plain\" id=\"" + id + "\">");
        Base64(data, size);
        Write("</script>\n");
    }
    int64_t Bytes() const { return bytes_; }

private:
    // Borrowed: the writer does not close it. Null makes a writer that only counts.
    FILE* file_;
    int64_t bytes_ = 0;
};

namespace {

// JSON text that may stand inside a <script> element.
std::string ScriptSafe(const json& value) {
    // Names may hold bytes that are not UTF-8; the `replace` handler turns them into U+FFFD where
    // the default would throw. NaN comes out as null.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// Decimal units, with kB rounded to the nearest: 1500 bytes give "2 kB", 499 give "0 kB" and
// 1,234,567 give "1.2 MB".
std::string SizeText(int64_t bytes) {
    char text[32];
    if (bytes >= 1'000'000)
        snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    else
        snprintf(text, sizeof text, "%lld kB", (long long)((bytes + 500) / 1000));
    return text;
}

void Append3(std::vector<float>* out, const float (&v)[3]) { out->insert(out->end(), {v[0], v[1], v[2]}); }

// Compares each x, y and z with those of the first recorded frame, bit by bit, so that a NaN of
// the same pattern counts as equal, which == would deny. No frames or a single one count as
// constant.
bool Constant(const std::vector<float>& values) {
    for (size_t i = 3; i < values.size(); ++i) {
        if (memcmp(&values[i], &values[i % 3], sizeof(float)) != 0) return false;
    }
    return true;
}

// Each plot as 16-bit steps between its smallest and largest value: low
// then high for each point; -32768 where there is no number. Answers the
// plots' data for the page, and their steps in *steps.
json QuantisePlot(const std::string& label, const std::vector<float>& lows, const std::vector<float>& highs,
                  std::vector<int16_t>* steps) {
    float low = INFINITY, high = -INFINITY;
    for (size_t k = 0; k < lows.size(); ++k) {
        if (!std::isnan(lows[k])) low = std::min(low, lows[k]), high = std::max(high, highs[k]);
    }
    const bool any = low <= high;
    const double span = any ? double(high) - double(low) : 0;
    for (size_t k = 0; k < lows.size(); ++k) {
        for (float v : {lows[k], highs[k]}) {
            if (std::isnan(v) || !(span > 0)) {
                steps->push_back(std::isnan(v) ? int16_t(-32768) : int16_t(0));
                continue;
            }
            steps->push_back(int16_t(std::lround((double(v) - low) / span * 65534.0) - 32767));
        }
    }
    json plot = {{"label", label}, {"min", any ? json(low) : json()}, {"max", any ? json(high) : json()}};
    if (any) {
        const PlotRange range = ValueRange(low, high);
        plot["range"] = {range.lo, range.hi};
    }
    return plot;
}

std::string Name(std::string_view name) { return Excerpt(std::string(name), ViewSink::kMostNameBytes); }

json BodyData(const SceneDescription::Body& body) {
    const bool sphere = body.shape == ShapeKind::kSphere;
    json b = {{"name", Name(body.name)}, {"shape", sphere ? "sphere" : "box"}};
    b["size"] = sphere ? json::array({body.size[0]}) : json::array({body.size[0], body.size[1], body.size[2]});
    return b;
}

// A vector that changes is stored per recorded frame, one that does not
// once, in the arrow's data.
json ArrowData(const SceneDescription::Arrow& arrow, const std::vector<float>& values, const std::vector<float>& points,
               bool valuesChange, bool pointsChange) {
    const int32_t command = arrow.command;
    json j = {{"name", Name(arrow.name)},
              {"command", command},
              {"commandName", CommandName(command)},
              {"body", int(arrow.body)},
              {"kind", IsTorque(command) ? "torque" : "force"},
              {"vectorFrame", VectorInBodyFrame(command) ? "body" : "world"},
              {"pointFrame", !arrow.hasPoint             ? "centre"
                             : PointInBodyFrame(command) ? "body"
                                                         : "world"}};
    if (!valuesChange && !values.empty()) j["vector"] = {values[0], values[1], values[2]};
    if (arrow.hasPoint && !pointsChange && !points.empty()) j["point"] = {points[0], points[1], points[2]};
    return j;
}

// Keeps the even-numbered groups of `perFrame` values.
template <typename T>
void KeepEven(std::vector<T>& values, size_t perFrame) {
    size_t out = 0;
    const size_t count = perFrame ? values.size() / perFrame : 0;
    for (size_t f = 0; f < count; f += 2, ++out) {
        std::copy_n(values.begin() + long(f * perFrame), perFrame, values.begin() + long(out * perFrame));
    }
    values.resize(out * perFrame);
}

// Every third-of-a-frame triple of `values` at a multiple of `stride`.
std::vector<float> Strided(const std::vector<float>& values, int64_t stride) {
    std::vector<float> kept;
    for (size_t f = 0; f < values.size() / 3; f += size_t(stride))
        kept.insert(kept.end(), &values[3 * f], &values[3 * f + 3]);
    return kept;
}

// The page's template, split at the place of its scripts.
struct Template {
    std::string before, after;
};

Template PageTemplate() {
    std::string html;
    for (size_t i = 0; i < ReplayHtml.count; ++i) html += ReplayHtml.pieces[i];
    const size_t marker = html.find(kScriptsMarker);
    if (marker == std::string::npos) throw RunFailure("the replay page template has no place for its scripts");
    return Template{html.substr(0, marker), html.substr(marker + strlen(kScriptsMarker))};
}

}  // namespace

FrameNeeds ViewSink::Start(const SceneDescription& scene, int64_t frames) {
    std::string error;
    if (!file_.Open(&error)) throw RunFailure(error);
    bodies_ = scene.bodies.size();
    arrowCount_ = scene.arrows.size();
    arrows_.assign(scene.arrows.size(), Arrow{});
    for (size_t i = 0; i < arrows_.size(); ++i) arrows_[i].hasPoint = scene.arrows[i].hasPoint;
    arrowEvery_ = 1;
    arrowFloats_ = 0;
    stopped_.assign(bodies_, NAN);
    StartPlots(scene);
    framesPerPoint_ = std::max<int64_t>(1, (frames + kPlotPoints - 1) / kPlotPoints);
    plotTimes_.clear();
    frames_.clear();
    times_.clear();
    positions_.clear();
    rotations_.clear();
    interval_ = 1 / kMostFramesPerSecond;
    framesSeen_ = 0;
    FrameNeeds needs;
    needs.values = needs.poses = needs.arrows = needs.stopped = true;
    return needs;
}

// The info values first, then the control floats, PlotSink::kMostPlotted in
// all.
void ViewSink::StartPlots(const SceneDescription& scene) {
    plots_.clear();
    for (size_t i = 0; i < scene.infos.size() && plots_.size() < PlotSink::kMostPlotted; ++i) {
        Plot plot;
        plot.label = PlotLabel(SceneDescription::Info{Name(scene.infos[i].name), scene.infos[i].operation});
        plot.index = i;
        plot.body = scene.infos[i].body;
        plots_.push_back(plot);
    }
    size_t value = 0;
    for (const SceneDescription::Control& control : scene.controls) {
        if (!control.vector && plots_.size() < PlotSink::kMostPlotted) {
            Plot plot;
            plot.label = Name(control.name) + " (control float)";
            plot.control = true;
            plot.index = value;
            plots_.push_back(plot);
        }
        value += control.vector ? 3 : 1;
    }
}

void ViewSink::Frame(const FrameRecord& record) {
    // Every frame counts in the plots; only some are recorded for the 3D
    // view. A small allowance keeps a frame whose time lies a rounding error
    // short of the interval.
    AddToPlots(record);
    ++framesSeen_;
    if (record.stopped) {
        for (size_t i = 0; i < bodies_; ++i) {
            if (std::isnan(stopped_[i])) stopped_[i] = (*record.stopped)[i];
        }
    }
    if (frames_.empty() || record.time - lastRecorded_ >= interval_ * (1 - 1e-9)) {
        Record(record);
        if (int64_t(frames_.size()) * int64_t(std::max<size_t>(1, bodies_)) > mostBodyFrames_) Thin();
    }
}

void ViewSink::AddToPlots(const FrameRecord& record) {
    if (framesSeen_ % framesPerPoint_ == 0) {
        plotTimes_.push_back(record.time);
        for (Plot& p : plots_) p.low.push_back(NAN), p.high.push_back(NAN);
    }
    for (size_t i = 0; i < plots_.size(); ++i) {
        const float v = (*(plots_[i].control ? record.controls : record.values))[plots_[i].index];
        if (!std::isfinite(v)) continue;
        float& low = plots_[i].low.back();
        float& high = plots_[i].high.back();
        low = std::isnan(low) ? v : std::min(low, v);
        high = std::isnan(high) ? v : std::max(high, v);
    }
}

void ViewSink::Record(const FrameRecord& record) {
    frames_.push_back(int32_t(std::min<int64_t>(record.frame, INT32_MAX)));
    times_.push_back(record.time);
    lastRecorded_ = record.time;
    for (const BodyPose& pose : *record.poses) {
        const double* p = pose.position;
        positions_.insert(positions_.end(), {float(p[0]), float(p[1]), float(p[2])});
        const double* q = pose.orientation;
        const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (int k = 0; k < 4; ++k) {
            const double c = norm > 0 && std::isfinite(norm) ? q[k] / norm : (k == 0 ? 1.0 : 0.0);
            rotations_.push_back(int16_t(std::lround(std::clamp(c, -1.0, 1.0) * 32767)));
        }
    }
    if ((int64_t(frames_.size()) - 1) % arrowEvery_ == 0) RecordArrows(record);
}

// Twice the page's own limit for the arrows' blocks (base64, 4 bytes a
// float and a third more) is what the arrows keep at most.
void ViewSink::RecordArrows(const FrameRecord& record) {
    for (size_t i = 0; i < arrows_.size(); ++i) {
        const ArrowSample& sample = (*record.arrows)[i];
        Append3(&arrows_[i].values, sample.vector);
        if (arrows_[i].hasPoint) Append3(&arrows_[i].points, sample.point);
        arrowFloats_ += arrows_[i].hasPoint ? 6 : 3;
    }
    const int64_t keptBytes = arrowFloats_ * 16 / 3;
    if (keptBytes > 2 * PageLimit(bodies_, arrowCount_, int64_t(frames_.size()))) ThinArrows();
}

// Every other kept arrow sample is dropped, and arrows are kept half as
// often from now on.
void ViewSink::ThinArrows() {
    arrowFloats_ = 0;
    for (Arrow& a : arrows_) {
        KeepEven(a.values, 3);
        KeepEven(a.points, 3);
        a.values.shrink_to_fit();
        a.points.shrink_to_fit();
        arrowFloats_ += int64_t(a.values.size() + a.points.size());
    }
    arrowEvery_ *= 2;
}

void ViewSink::Thin() {
    const size_t bodies = bodies_;
    KeepEven(frames_, 1);
    KeepEven(times_, 1);
    KeepEven(positions_, 3 * bodies);
    KeepEven(rotations_, 4 * bodies);
    // Arrows kept every other recorded frame or less often stay where they
    // are, at half the count of recorded frames between them.
    if (arrowEvery_ > 1) {
        arrowEvery_ /= 2;
    } else {
        arrowFloats_ = 0;
        for (Arrow& a : arrows_) {
            KeepEven(a.values, 3);
            KeepEven(a.points, 3);
            arrowFloats_ += int64_t(a.values.size() + a.points.size());
        }
    }
    // Frames kept from now on are as far apart as those kept so far.
    const size_t n = times_.size();
    interval_ = n >= 2 ? std::max(2 * interval_, times_[n - 1] - times_[n - 2]) : 2 * interval_;
    lastRecorded_ = n ? times_.back() : 0;
}

void ViewSink::Finish(const SceneDescription& scene, const RunTimes& times) {
    Write(scene, times.frames);
    std::string error;
    if (!file_.Commit(&error)) throw RunFailure(error);
    printf("view: %s (%lld of %lld frames, %s)\n", ForTerminal(file_.Path()).c_str(), (long long)frames_.size(),
           (long long)times.frames, SizeText(pageBytes_).c_str());
}

void ViewSink::Write(const SceneDescription& scene, int64_t framesRun) {
    std::vector<std::vector<int16_t>> plotSteps;
    json data = PageData(scene, framesRun, &plotSteps);
    // Counted first: when the changing forces and torques would take the
    // page past its limit, only those of every `stride`-th recorded frame
    // are kept (a stride of all frames keeps the first alone). Each block's
    // own markup stays whatever the stride, so a stride is counted again
    // until the page fits.
    const int64_t recorded = int64_t(frames_.size());
    const int64_t limit = PageLimit(scene.bodies.size(), scene.arrows.size(), recorded);
    int64_t stride = 1;
    for (;;) {
        PageWriter count(nullptr);
        const int64_t arrowBytes = WritePage(count, data, plotSteps, stride);
        if (count.Bytes() <= limit || arrowBytes == 0 || stride >= recorded) break;
        // A few bytes more for the stride's digits in the data.
        const int64_t room = limit - (count.Bytes() - arrowBytes) - 64;
        const int64_t estimate = room > 0 ? (arrowBytes * stride + room - 1) / room : recorded;
        stride = std::min(recorded, std::max(2 * stride, estimate));
    }
    PageWriter out(file_.Stream());
    WritePage(out, data, plotSteps, stride);
    pageBytes_ = out.Bytes();
}

json ViewSink::PageData(const SceneDescription& scene, int64_t framesRun,
                        std::vector<std::vector<int16_t>>* plotSteps) const {
    json data;
    data["scene"] = Name(std::filesystem::path(scene.path).filename().string());
    data["description"] = Excerpt(std::string(scene.description), kMostDescriptionBytes);
    data["ground"] = scene.ground;
    data["framesRun"] = framesRun;
    data["recorded"] = frames_.size();
    data["interval"] = interval_;
    data["mostPerSecond"] = kMostFramesPerSecond;
    data["bodies"] = json::array();
    for (size_t i = 0; i < scene.bodies.size(); ++i) {
        json body = BodyData(scene.bodies[i]);
        if (i < stopped_.size() && !std::isnan(stopped_[i])) body["stopped"] = stopped_[i];
        data["bodies"].push_back(body);
    }
    data["arrows"] = json::array();
    for (size_t i = 0; i < arrows_.size(); ++i) {
        const Arrow& a = arrows_[i];
        data["arrows"].push_back(
            ArrowData(scene.arrows[i], a.values, a.points, !Constant(a.values), a.hasPoint && !Constant(a.points)));
    }
    data["plots"] = json::array();
    for (const Plot& p : plots_) {
        plotSteps->emplace_back();
        json plot = QuantisePlot(p.label, p.low, p.high, &plotSteps->back());
        plot["body"] = p.body == kNoBody ? json() : json(p.body);
        plot["control"] = p.control;
        data["plots"].push_back(plot);
    }
    data["plotTimes"] = plotTimes_;
    data["framesPerPoint"] = framesPerPoint_;
    return data;
}

// The template up to the marker, the libraries, the data, the blocks, the
// page's script, the rest of the template.
int64_t ViewSink::WritePage(PageWriter& out, json& data, const std::vector<std::vector<int16_t>>& plotSteps,
                            int64_t stride) const {
    const Template page = PageTemplate();
    const std::vector<float> times(times_.begin(), times_.end());
    data["arrowStride"] = stride * arrowEvery_;
    out.Write(page.before);
    out.Write("<script>");
    out.Write(ThreeJs);
    out.Write("</script>\n<script>");
    out.Write(OrbitControlsJs);
    out.Write("</script>\n<script type=\"application/json\" id=\"replay-data\">");
    out.Write(ScriptSafe(data));
    out.Write("</script>\n");
    out.Block("replay-frames", frames_.data(), frames_.size() * sizeof(int32_t));
    out.Block("replay-times", times.data(), times.size() * sizeof(float));
    out.Block("replay-positions", positions_.data(), positions_.size() * sizeof(float));
    out.Block("replay-rotations", rotations_.data(), rotations_.size() * sizeof(int16_t));
    const int64_t beforeArrows = out.Bytes();
    for (size_t i = 0; i < arrows_.size(); ++i) {
        const Arrow& a = arrows_[i];
        if (!Constant(a.values)) {
            const std::vector<float> v = Strided(a.values, stride);
            out.Block("replay-arrow-" + std::to_string(i) + "-vector", v.data(), v.size() * sizeof(float));
        }
        if (a.hasPoint && !Constant(a.points)) {
            const std::vector<float> v = Strided(a.points, stride);
            out.Block("replay-arrow-" + std::to_string(i) + "-point", v.data(), v.size() * sizeof(float));
        }
    }
    const int64_t arrowBytes = out.Bytes() - beforeArrows;
    for (size_t i = 0; i < plotSteps.size(); ++i) {
        out.Block("replay-plot-" + std::to_string(i), plotSteps[i].data(), plotSteps[i].size() * sizeof(int16_t));
    }
    out.Write("<script>");
    out.Write(ReplayJs);
    out.Write("</script>\n");
    out.Write(page.after);
    return arrowBytes;
}
}  // namespace chost
