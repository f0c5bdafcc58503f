// The replay page: recording the bodies, the command channels' forces and
// torques and the info values during a run, and writing the page at its end.
#include "view_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>

#include "Tev_ODE_Action.h"
#include "errors.h"
#include "file_sinks.h"
#include "operations.h"
#include "session.h"
#include "view_assets.h"

namespace chost {
namespace {

using nlohmann::json;

// Commands 0 to 7 add a force or a torque; which of them take the vector
// or the point in the body's frame, and which act at a point.
bool Is(int32_t command, std::initializer_list<OdeCommand> commands) {
    for (OdeCommand c : commands) {
        if (command == int32_t(c)) return true;
    }
    return false;
}
// A range test, so it depends on the adding commands having consecutive values in OdeCommand.
// Start makes no arrow for a command outside it.
bool AddsToBody(int32_t command) {
    return command >= int32_t(OdeCommand::AddForce) && command <= int32_t(OdeCommand::AddRelForceAtRelPos);
}
bool IsTorque(int32_t command) { return Is(command, {OdeCommand::AddTorque, OdeCommand::AddRelTorque}); }
bool VectorInBodyFrame(int32_t command) {
    return Is(command, {OdeCommand::AddRelForce, OdeCommand::AddRelTorque, OdeCommand::AddRelForceAtPos,
                        OdeCommand::AddRelForceAtRelPos});
}
// These commands need a second vector link: Start looks it up only for them, and drops the command
// when it is not there.
bool HasPoint(int32_t command) {
    return Is(command, {OdeCommand::AddForceAtPos, OdeCommand::AddForceAtRelPos, OdeCommand::AddRelForceAtPos,
                        OdeCommand::AddRelForceAtRelPos});
}
// Means something only for commands that pass HasPoint; Write asks it only of arrows with a point.
bool PointInBodyFrame(int32_t command) {
    return Is(command, {OdeCommand::AddForceAtRelPos, OdeCommand::AddRelForceAtRelPos});
}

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

void Append3(std::vector<float>* out, const Vector& v) { out->insert(out->end(), {v.x, v.y, v.z}); }

// Compares each x, y and z with those of the first recorded frame, bit by bit, so that a NaN of
// the same pattern counts as equal, which == would deny. No frames or a single one count as
// constant.
bool Constant(const std::vector<float>& values) {
    for (size_t i = 3; i < values.size(); ++i) {
        if (memcmp(&values[i], &values[i % 3], sizeof(float)) != 0) return false;
    }
    return true;
}

}  // namespace

void ViewSink::Start(const Session& session, int64_t frames) {
    std::string error;
    // Opened before the first frame, so that a path that cannot be written stops the run at once.
    if (!file_.Open(&error)) throw RunFailure(error);
    const auto& bodies = session.Bodies();
    // From a body's channel to its place in session.Bodies(), the number by which arrows refer to
    // bodies here and in the page.
    std::map<const Kel_Channel*, int> body_index;
    for (size_t i = 0; i < bodies.size(); ++i) body_index[bodies[i].channel] = int(i);
    // The operands a command looks up, looked up as it does; links do not
    // change during a run.
    arrows_.clear();
    for (Kel_Channel* channel : session.Commands()) {
        // The cast is unchecked: every channel in session.Commands() must be a Tev_ODE_Action.
        const int32_t command = static_cast<Tev_ODE_Action*>(channel)->GetODEAction();
        if (!AddsToBody(command)) continue;
        Kel_Channel* body = channel->GetChildFromLinkGuid(GUID_OdeBody, 0);
        Kel_Channel* vector = channel->GetChildFromLinkGuid(GUID_VectorChannel, 0);
        Kel_Channel* point = HasPoint(command) ? channel->GetChildFromLinkGuid(GUID_VectorChannel, 1) : nullptr;
        auto found = body_index.find(body);
        // A command without one of its operands, or whose body is not among the session's bodies,
        // gets no arrow.
        if (found == body_index.end() || vector == nullptr || (HasPoint(command) && point == nullptr)) continue;
        const char* name = corvane::ChannelName(*channel);
        arrows_.push_back(Arrow{name ? name : "", command, found->second, vector, point, {}, {}});
    }
    plots_.clear();
    const auto& infos = session.Infos();
    for (size_t i = 0; i < std::min(infos.size(), PlotSink::kMostPlotted); ++i) {
        const char* op = OperationName(infos[i].operation);
        const std::string unit = OperationUnit(infos[i].operation);
        plots_.push_back(
            Plot{infos[i].name + " (" + (op ? op : "no operation") + (unit.empty() ? "" : ", " + unit) + ")", {}, {}});
    }
    // Rounded up, so that the points stay within kPlotPoints: exactly kPlotPoints frames give one
    // frame per point, one frame more gives two.
    frames_per_point_ = std::max<int64_t>(1, (frames + kPlotPoints - 1) / kPlotPoints);
    plot_times_.clear();
    frames_.clear();
    times_.clear();
    positions_.clear();
    rotations_.clear();
    interval_ = 1 / kMostFramesPerSecond;
    frames_seen_ = 0;
}

void ViewSink::Frame(const Session& session, const FrameRecord& record) {
    // Every frame counts in the plots; only some are recorded for the 3D
    // view. A small allowance keeps a frame whose time lies a rounding error
    // short of the interval.
    if (frames_seen_ % frames_per_point_ == 0) {
        // Opens a new point, stamped with the time of its first frame. NaN marks it as having no
        // number yet. This has to come before the loop below, which writes to the last point.
        plot_times_.push_back(record.time);
        for (Plot& p : plots_) p.low.push_back(NAN), p.high.push_back(NAN);
    }
    for (size_t i = 0; i < plots_.size(); ++i) {
        const float v = (*record.values)[i];
        // Infinities are left out as well as NaN; one of them would make the plot's span infinite
        // and its 16-bit steps meaningless.
        if (!std::isfinite(v)) continue;
        float& low = plots_[i].low.back();
        float& high = plots_[i].high.back();
        // The first number sets both ends and later ones widen them: 3, 1, 2 leave low 1 and high
        // 3, so a short peak survives however many frames share a point.
        low = std::isnan(low) ? v : std::min(low, v);
        high = std::isnan(high) ? v : std::max(high, v);
    }
    ++frames_seen_;
    // The first frame is recorded whatever its time, so last_recorded_ is not read before Record
    // has set it.
    if (frames_.empty() || record.time - last_recorded_ >= interval_ * (1 - 1e-9)) {
        Record(session, record);
        // The bound is on frames times bodies. Counting at least one body keeps the number of
        // frames bounded in a scene without any.
        if (int64_t(frames_.size()) * int64_t(std::max<size_t>(1, session.Bodies().size())) > most_body_frames_) Thin();
    }
}

void ViewSink::Record(const Session& session, const FrameRecord& record) {
    // The page stores frame numbers in 32 bits; larger ones stay at the maximum.
    frames_.push_back(int32_t(std::min<int64_t>(record.frame, INT32_MAX)));
    times_.push_back(record.time);
    last_recorded_ = record.time;
    for (const Session::Body& body : session.Bodies()) {
        dBodyID id = body.channel->GetBody();
        if (id == nullptr) {
            // A body without an ODE body still takes its place, with NaN for the position and no
            // rotation. Every frame must hold the same number of values, since Thin and the page's
            // blocks have no other index.
            positions_.insert(positions_.end(), {NAN, NAN, NAN});
            rotations_.insert(rotations_.end(), {32767, 0, 0, 0});
            continue;
        }
        const dReal* p = dBodyGetPosition(id);
        const dReal* q = dBodyGetQuaternion(id);
        positions_.insert(positions_.end(), {float(p[0]), float(p[1]), float(p[2])});
        // ODE gives the quaternion as w, x, y, z. It is scaled to length 1 so that each part fits
        // the range of 16 bits.
        const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (int k = 0; k < 4; ++k) {
            // A quaternion of length zero or not finite becomes the identity, 1 0 0 0.
            const double c = norm > 0 && std::isfinite(norm) ? q[k] / norm : (k == 0 ? 1.0 : 0.0);
            // 0.7071068 becomes 23170. The clamp holds back a quotient that rounding left just
            // past 1.
            rotations_.push_back(int16_t(std::lround(std::clamp(c, -1.0, 1.0) * 32767)));
        }
    }
    // What each command read this frame: a vector channel answers the same
    // value within a render count, so asking again changes nothing. A body
    // without an ODE body gets nothing from its command.
    const auto& bodies = session.Bodies();
    for (Arrow& a : arrows_) {
        const bool acts = bodies[size_t(a.body)].channel->GetBody() != nullptr;
        const Vector none{NAN, NAN, NAN};
        // One triple is added per recorded frame even when the command does not act, so triple f
        // belongs to entry f of frames_.
        Append3(&a.values, acts ? static_cast<VectorChannel*>(a.vector)->GetVector() : none);
        if (a.point) Append3(&a.points, acts ? static_cast<VectorChannel*>(a.point)->GetVector() : none);
    }
}

void ViewSink::Thin() {
    // Keeps entries 0, 2, 4 and so on, moving them forward within the same vector; the target is
    // never ahead of the source, so nothing is overwritten before it is read. Of five frames three
    // remain. With per_frame 0, as in a scene without bodies, the vector ends up empty.
    auto keep_even = [](auto& values, size_t per_frame) {
        size_t out = 0;
        const size_t count = per_frame ? values.size() / per_frame : 0;
        for (size_t f = 0; f < count; f += 2, ++out) {
            std::copy_n(values.begin() + long(f * per_frame), per_frame, values.begin() + long(out * per_frame));
        }
        values.resize(out * per_frame);
    };
    // Worked out from the sizes, so it must come before frames_ is thinned: 60 floats over 10
    // frames make 2 bodies.
    const size_t bodies = positions_.size() / std::max<size_t>(1, frames_.size()) / 3;
    keep_even(frames_, 1);
    keep_even(times_, 1);
    keep_even(positions_, 3 * bodies);
    keep_even(rotations_, 4 * bodies);
    for (Arrow& a : arrows_) {
        keep_even(a.values, 3);
        keep_even(a.points, 3);
    }
    // Frames kept from now on are as far apart as those kept so far.
    const size_t n = times_.size();
    // The real gap can be wider than twice the interval. With an interval of 0.02 s and steps of
    // 0.03 s, the frames kept lie 0.06 s apart, and 0.06 is taken over 0.04.
    interval_ = n >= 2 ? std::max(2 * interval_, times_[n - 1] - times_[n - 2]) : 2 * interval_;
    // With an even count the newest frame was just dropped, so the next gap has to be measured
    // from the last one kept.
    last_recorded_ = n ? times_.back() : 0;
}

void ViewSink::Finish(const Session& session, const RunTimes& times) {
    // Write fills the open stream and sets page_bytes_ for the line printed below. If it throws,
    // the file is not committed.
    Write(session, times.frames);
    std::string error;
    if (!file_.Commit(&error)) throw RunFailure(error);
    printf("view: %s (%lld of %lld frames, %s)\n", file_.Path().c_str(), (long long)frames_.size(),
           (long long)times.frames, SizeText(page_bytes_).c_str());
}

void ViewSink::Write(const Session& session, int64_t frames_run) {
    const auto& bodies = session.Bodies();
    const size_t recorded = frames_.size();
    json data;
    // Only the file name goes into the page, not the directories above it.
    data["scene"] = std::filesystem::path(session.Path()).filename().string();
    data["description"] = session.Settings().description;
    data["ground"] = session.Settings().world.ground;
    data["framesRun"] = frames_run;
    data["recorded"] = recorded;
    data["interval"] = interval_;
    data["mostPerSecond"] = kMostFramesPerSecond;
    data["bodies"] = json::array();
    for (const Session::Body& body : bodies) {
        const companions::BodyDescription& d = body.channel->Description();
        const bool sphere = d.shape == companions::BodyShape::kSphere;
        json b = {{"name", body.name}, {"shape", sphere ? "sphere" : "box"}};
        // A sphere has one number, the first of its size; a box has three.
        b["size"] = sphere ? json::array({d.size[0]}) : json::array({d.size[0], d.size[1], d.size[2]});
        data["bodies"].push_back(b);
    }
    // Vectors that change are stored per recorded frame, the others once.
    std::vector<bool> values_change, points_change;
    // Settled once, before the page is built, because both passes of `write` and the JSON below
    // have to agree on which arrows have blocks.
    for (const Arrow& a : arrows_) {
        values_change.push_back(!Constant(a.values));
        points_change.push_back(a.point && !Constant(a.points));
    }
    data["arrows"] = json::array();
    for (size_t i = 0; i < arrows_.size(); ++i) {
        const Arrow& a = arrows_[i];
        json j = {{"name", a.name},
                  {"command", a.command},
                  {"commandName", CommandName(a.command)},
                  {"body", a.body},
                  {"kind", IsTorque(a.command) ? "torque" : "force"},
                  {"vectorFrame", VectorInBodyFrame(a.command) ? "body" : "world"},
                  {"pointFrame", !a.point                      ? "centre"
                                 : PointInBodyFrame(a.command) ? "body"
                                                               : "world"}};
        // A constant vector stands in the JSON and gets no block. With no recorded frame there is
        // neither a value nor a block.
        if (!values_change[i] && !a.values.empty()) j["vector"] = {a.values[0], a.values[1], a.values[2]};
        if (a.point && !points_change[i] && !a.points.empty()) j["point"] = {a.points[0], a.points[1], a.points[2]};
        data["arrows"].push_back(j);
    }
    // Each plot as 16-bit steps between its smallest and largest value:
    // low then high for each point; -32768 where there is no number.
    std::vector<std::vector<int16_t>> plot_steps;
    data["plots"] = json::array();
    for (const Plot& p : plots_) {
        float low = INFINITY, high = -INFINITY;
        for (size_t k = 0; k < p.low.size(); ++k) {
            // Frame sets low and high together, so testing low is enough for both.
            if (!std::isnan(p.low[k])) low = std::min(low, p.low[k]), high = std::max(high, p.high[k]);
        }
        // Without any number low is still +infinity and high -infinity; the limits then go out as
        // null.
        const bool any = low <= high;
        // Taken in double, as the difference of two large floats could overflow a float.
        const double span = any ? double(high) - double(low) : 0;
        std::vector<int16_t> steps;
        for (size_t k = 0; k < p.low.size(); ++k) {
            for (float v : {p.low[k], p.high[k]}) {
                // A plot that never changes has no span to divide by; all its numbers become step
                // 0, and its equal min and max carry the value.
                if (std::isnan(v) || !(span > 0)) {
                    steps.push_back(std::isnan(v) ? int16_t(-32768) : int16_t(0));
                    continue;
                }
                // The smallest value becomes -32767 and the largest 32767, which leaves -32768
                // free for gaps. Between 0 and 10, the value 5 gives 0 and 2.5 gives -16383.
                steps.push_back(int16_t(std::lround((double(v) - low) / span * 65534.0) - 32767));
            }
        }
        plot_steps.push_back(std::move(steps));
        data["plots"].push_back(
            {{"label", p.label}, {"min", any ? json(low) : json()}, {"max", any ? json(high) : json()}});
    }
    data["plotTimes"] = plot_times_;
    data["framesPerPoint"] = frames_per_point_;

    // The page: the template up to the marker, the libraries, the data,
    // the page's script, the rest of the template.
    std::string html;
    // Joined before the search, because the marker may lie across the border of two pieces.
    for (size_t i = 0; i < ReplayHtml.count; ++i) html += ReplayHtml.pieces[i];
    const size_t marker = html.find(kScriptsMarker);
    if (marker == std::string::npos) throw RunFailure("the replay page template has no place for its scripts");
    const std::vector<float> times(times_.begin(), times_.end());
    // Builds the whole page for a given stride. It runs twice, first to count and then to write,
    // so that the size is measured on the same text that is written.
    auto write = [&](PageWriter& out, int64_t stride, int64_t* arrow_bytes) {
        auto strided = [&](const std::vector<float>& values) {
            std::vector<float> kept;
            // Seven frames at a stride of 3 keep frames 0, 3 and 6.
            for (size_t f = 0; f < values.size() / 3; f += size_t(stride))
                kept.insert(kept.end(), &values[3 * f], &values[3 * f + 3]);
            return kept;
        };
        // Has to be set before the data is turned into text below, or the page would be told the
        // stride of the pass before.
        data["arrowStride"] = stride;
        out.Write(html.substr(0, marker));
        out.Write("<script>");
        // Order matters, as a browser runs inline scripts where they stand: the orbit controls
        // extend three.js and follow it, and the page's own script comes after the data and all
        // blocks, whose elements must exist by then.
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
        // The difference taken after the loop covers the arrow blocks with their tags and base64,
        // the only part of the page that the stride shrinks.
        const int64_t before_arrows = out.Bytes();
        for (size_t i = 0; i < arrows_.size(); ++i) {
            if (values_change[i]) {
                const std::vector<float> v = strided(arrows_[i].values);
                // The number in the id is the arrow's place in data["arrows"]; the plot blocks
                // below follow data["plots"] in the same way.
                out.Block("replay-arrow-" + std::to_string(i) + "-vector", v.data(), v.size() * sizeof(float));
            }
            if (points_change[i]) {
                const std::vector<float> v = strided(arrows_[i].points);
                out.Block("replay-arrow-" + std::to_string(i) + "-point", v.data(), v.size() * sizeof(float));
            }
        }
        *arrow_bytes = out.Bytes() - before_arrows;
        for (size_t i = 0; i < plot_steps.size(); ++i) {
            out.Block("replay-plot-" + std::to_string(i), plot_steps[i].data(), plot_steps[i].size() * sizeof(int16_t));
        }
        out.Write("<script>");
        out.Write(ReplayJs);
        out.Write("</script>\n");
        out.Write(html.substr(marker + strlen(kScriptsMarker)));
    };
    // Counted first: when the changing forces and torques would take the
    // page past its limit, only those of every `stride`-th recorded frame
    // are kept (a stride of all frames keeps the first alone).
    PageWriter count(nullptr);
    int64_t arrow_bytes = 0;
    write(count, 1, &arrow_bytes);
    // The allowance grows with bodies times recorded frames, so a longer recording may make a
    // larger page.
    const int64_t limit = kPageBytes + kPageBytesPerBodyFrame * int64_t(bodies.size()) * int64_t(recorded);
    int64_t stride = 1;
    // Without arrow blocks a stride would save nothing, so the page is then written in full even
    // past the limit.
    if (count.Bytes() > limit && arrow_bytes > 0) {
        // A few bytes more for the stride's digits in the data.
        const int64_t room = limit - (count.Bytes() - arrow_bytes) - 64;
        // Rounded up, so that the share kept fits the room: 1,000,000 bytes of arrows with room
        // for 300,000 give a stride of 4. With no room left, the stride covers all recorded
        // frames.
        stride = room > 0 ? (arrow_bytes + room - 1) / room : std::max<int64_t>(1, int64_t(recorded));
    }
    PageWriter out(file_.Stream());
    // The pass that writes the file. It needs file_ still open, so it comes before the Commit in
    // Finish.
    write(out, stride, &arrow_bytes);
    page_bytes_ = out.Bytes();
}

}  // namespace chost
