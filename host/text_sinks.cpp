// The terminal's sinks: summary table, timing lines, progress bar, warnings.
#include "text_sinks.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "operations.h"
#include "text_escape.h"

namespace chost {
namespace {

// Six significant digits keep the longest result, such as -1.17549e-38, inside the table's
// 13-character columns. NaN is spelled here because printf may add a sign to it.
std::string Number(float v) {
    if (std::isnan(v)) return "nan";
    char text[32];
    snprintf(text, sizeof text, "%.6g", double(v));
    return text;
}

}  // namespace

FrameNeeds SummarySink::Start(const SceneDescription& scene, int64_t /*frames*/) {
    // One entry per info channel, in the order of the record's values. The infinities let the
    // first number seen replace both min and max.
    extremes_.assign(scene.infos.size(), Extremes{NAN, NAN, INFINITY, -INFINITY, false});
    FrameNeeds needs;
    needs.values = true;
    return needs;
}

void SummarySink::Frame(const FrameRecord& record) {
    for (size_t i = 0; i < extremes_.size(); ++i) {
        Extremes& e = extremes_[i];
        const float v = (*record.values)[i];
        // Taken even when it is NaN: the values nan, 2, -1 give first nan, last -1, min -1 and max
        // 2.
        if (record.frame == 0) e.first = v;
        e.last = v;
        // A channel that gives nothing but NaN keeps anyNumber false, so Finish prints "-" rather
        // than the starting infinities.
        if (std::isnan(v)) continue;
        e.anyNumber = true;
        e.min = std::min(e.min, v);
        e.max = std::max(e.max, v);
    }
}

void SummarySink::Finish(const SceneDescription& scene, const RunTimes& times) {
    const auto& infos = scene.infos;
    if (infos.empty()) {
        printf("no info value channels\n");
        return;
    }
    // Names as the terminal may show them, cut as warnings cut them: the
    // width of the table is bounded whatever the names.
    std::vector<std::string> names;
    // Cut before escaping, so that the cut cannot split a \xNN escape.
    for (const auto& info : infos) names.push_back(ForTerminal(Excerpt(std::string(info.name))));
    // The length of the heading "channel", the narrowest the column may be.
    size_t width = 7;
    for (const std::string& name : names) width = std::max(width, name.size());
    printf("%-*s  %-28s %13s %13s %13s %13s\n", int(width), "channel", "operation", "first", "last", "min", "max");
    for (size_t i = 0; i < infos.size(); ++i) {
        const Extremes& e = extremes_[i];
        const char* op = OperationName(infos[i].operation);
        std::string operation = std::to_string(infos[i].operation) + " " + (op ? op : "(none)");
        // The strings Number returns live until the whole printf statement ends, so their c_str
        // pointers stay valid for the call.
        printf("%-*s  %-28s %13s %13s %13s %13s\n", int(width), names[i].c_str(), operation.c_str(),
               times.frames ? Number(e.first).c_str() : "-", times.frames ? Number(e.last).c_str() : "-",
               e.anyNumber ? Number(e.min).c_str() : "-", e.anyNumber ? Number(e.max).c_str() : "-");
    }
}

void TimingSink::Finish(const SceneDescription& scene, const RunTimes& t) {
    auto share = [&](double part) { return t.wall > 0 ? 100.0 * part / t.wall : 0.0; };
    // Channels by kind: the table above lists only the info values.
    printf(
        "%lld frames, %g s simulated, %zu bodies, %zu commands, %zu info values, %zu control values: %.3f s, "
        "%.0f frames/s\n",
        (long long)t.frames, t.simulated, scene.bodies.size(), scene.commands, scene.infos.size(),
        scene.controls.size(), t.wall, t.wall > 0 ? double(t.frames) / t.wall : 0.0);
    printf("  channel evaluation %.3f s (%.0f%%), world step %.3f s (%.0f%%), output %.3f s (%.0f%%)\n", t.channels,
           share(t.channels), t.step, share(t.step), t.output, share(t.output));
}

FrameNeeds ProgressSink::Start(const SceneDescription& /*scene*/, int64_t frames) {
    total_ = frames;
    start_ = last_ = Clock::now();
    // Requiring a frame also keeps total_ above zero where Frame divides by it.
    on_ = frames > 0 && isatty(STDERR_FILENO);
    return {};
}

void ProgressSink::Frame(const FrameRecord& record) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    // Nothing is drawn in the first half second, then at most ten times a second. This also keeps
    // elapsed above zero for the frame rate below.
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const int64_t done = record.frame + 1;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fraction = double(done) / double(total_);
    const int filled = int(fraction * 30);
    // Assumes the remaining frames go at the average pace so far: 250 of 1000 frames in 2 s fill 7
    // of 30 cells and leave 2 / 0.25 - 2 = 6 s.
    const double remaining = fraction > 0 ? elapsed / fraction - elapsed : 0;
    fprintf(stderr, "\r[%.*s%*s] %3d%%  frame %lld of %lld  %.0f frames/s  %.0f s left ", filled,
            "##############################", 30 - filled, "", int(fraction * 100), (long long)done, (long long)total_,
            double(done) / elapsed, remaining);
    fflush(stderr);
    shown_ = true;
}

// Prints no text itself; the line is clean only if this runs before the sink that prints the
// warning.
void ProgressSink::Warning(const std::string& /*text*/) { Clear(); }

void ProgressSink::Finish(const SceneDescription& /*scene*/, const RunTimes& /*times*/) { Clear(); }

void ProgressSink::Clear() {
    // Back to the first column, then erase to the end of the line; skipped when no bar is on
    // screen, so redirected output gets no escape codes.
    if (shown_) fprintf(stderr, "\r\033[K");
    shown_ = false;
}

namespace {

// A warning with what it quotes and every number left out: the same text
// for every channel of a chain, or every body of a pile.
std::string Shape(const std::string& text) {
    // For example, body "a1" at 12.5 becomes body "" at #.#, the same as for body "b" at 7.25.
    std::string shape;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            shape += c;
        } else if (quoted) {
            continue;
        } else if (c >= '0' && c <= '9') {
            // A run of digits gives one #, so 9 and 10 have the same shape.
            if (shape.empty() || shape.back() != '#') shape += '#';
        } else {
            shape += c;
        }
    }
    return shape;
}

}  // namespace

// Covers a run that ends without Finish, as when an exception unwinds it.
WarningPrinter::~WarningPrinter() { TellTheRest(); }

void WarningPrinter::Warning(const std::string& text) {
    // The index offered is the place the push_back below fills, so the two must stay together; for
    // a known shape emplace keeps the old index.
    const auto [at, added] = kinds_.emplace(Shape(text), seen_.size());
    if (added) seen_.push_back(Kind{ForTerminal(Excerpt(text, 200)), 0});
    // Counts before comparing: of 13 warnings of a kind, ten are printed and three are left for
    // TellTheRest.
    if (++seen_[at->second].seen > kMostOfAKind) return;
    fprintf(stderr, "channel-host: warning: %s\n", ForTerminal(text).c_str());
}

void WarningPrinter::Finish(const SceneDescription& /*scene*/, const RunTimes& /*times*/) { TellTheRest(); }

void WarningPrinter::TellTheRest() {
    for (Kind& kind : seen_) {
        if (kind.seen <= kMostOfAKind) continue;
        fprintf(stderr, "channel-host: warning: ... and %zu more warnings like this: %s\n", kind.seen - kMostOfAKind,
                kind.first.c_str());
        // A second call then prints nothing for this kind, while a later warning still counts as
        // one more.
        kind.seen = kMostOfAKind;  // told
    }
}

}  // namespace chost
