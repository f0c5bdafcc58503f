// The commands of channel-host: listing plug-ins, running a scene frame by
// frame into a CSV and a plot, and saving a scene as a channel file.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "csv.h"
#include "folders.h"
#include "operations.h"
#include "output_file.h"
#include "plot.h"
#include "session.h"

namespace chost {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Running extremes of one info value channel; NaN takes no part in them.
struct Extremes {
    float first = NAN, last = NAN;
    float min = INFINITY, max = -INFINITY;
    bool any_number = false;

    void Add(float v, bool is_first) {
        if (is_first) first = v;
        last = v;
        if (std::isnan(v)) return;
        any_number = true;
        min = std::min(min, v);
        max = std::max(max, v);
    }
};

std::string Number(float v) {
    if (std::isnan(v)) return "nan";
    char text[32];
    snprintf(text, sizeof text, "%.6g", double(v));
    return text;
}

// A bar on stderr for runs long enough to wait for, only on a terminal.
class Progress {
public:
    explicit Progress(int64_t total) : total_(total), start_(Clock::now()), on_(total > 0 && isatty(STDERR_FILENO)) {}

    void Update(int64_t done) {
        if (!on_) return;
        Clock::time_point now = Clock::now();
        if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        double elapsed = Seconds(now - start_);
        double fraction = double(done) / double(total_);
        int filled = int(fraction * 30);
        double remaining = fraction > 0 ? elapsed / fraction - elapsed : 0;
        fprintf(stderr, "\r[%.*s%*s] %3d%%  frame %lld of %lld  %.0f frames/s  %.0f s left ", filled,
                "##############################", 30 - filled, "", int(fraction * 100), (long long)done,
                (long long)total_, double(done) / elapsed, remaining);
        fflush(stderr);
        shown_ = true;
    }
    // Clears the bar, so that a message starts on a clean line; the next
    // update draws it again.
    void Finish() {
        if (shown_) fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

private:
    int64_t total_;
    Clock::time_point start_, last_;
    bool on_;
    bool shown_ = false;
};

std::string DefaultPlotPath(const std::string& csv) {
    fs::path p(csv);
    return (p.extension() == ".csv" ? p.replace_extension(".svg") : fs::path(csv + ".svg")).string();
}

void RefuseOverwriting(const std::string& output, const std::string& input, const char* what) {
    std::error_code error;
    if (fs::exists(output, error) && fs::equivalent(output, input, error)) {
        throw InputError(output + ": is the scene itself; choose another " + what + " file");
    }
}

}  // namespace

int ListPlugins(const std::string& folder) {
    std::vector<std::string> files = LibraryFiles(folder);
    corvane::Host host;
    // The info value library links the float channel library by its file
    // name. Opening that stand-in first lets a plug-in folder copied
    // anywhere list the same as the built one.
    std::string error;
    const std::string floats = StandInFolder() + "/" + corvane::GuidToString(GUID_FloatChannel) + ".so";
    if (!host.LoadPlugin(floats, &error)) fprintf(stderr, "channel-host: warning: %s\n", error.c_str());
    printf("Plug-ins in %s:\n", Tidy(folder).c_str());
    printf("  %-20s %-36s  %-36s  %s\n", "type name", "type GUID", "base type GUID", "file");
    int listed = 0;
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const std::string& file : files) {
        const corvane::PluginLibrary* library = host.LoadPlugin(file, &error);
        if (!library) {
            skipped.emplace_back(file, error);
            continue;
        }
        ++listed;
        printf("  %-20s %-36s  %-36s  %s\n", library->typeName.c_str(),
               corvane::GuidToString(library->typeGuid).c_str(), corvane::GuidToString(library->baseTypeGuid).c_str(),
               fs::path(file).filename().c_str());
    }
    if (listed == 0) printf("  (none)\n");
    for (const auto& [file, why] : skipped) {
        // The host's reason begins with the path; the file name is enough.
        std::string reason = why.rfind(file + ": ", 0) == 0 ? why.substr(file.size() + 2) : why;
        printf("skipped %s: %s\n", fs::path(file).filename().c_str(), reason.c_str());
    }
    return 0;
}

int RunScene(const RunOptions& options) {
    Session session;
    session.Load(options.scene, options.plugins);
    const int64_t frames = options.frames ? *options.frames : session.Settings().frames;
    const auto& bodies = session.Bodies();
    const auto& infos = session.Infos();
    const auto& commands = session.Commands();
    const auto& keyed_vectors = session.KeyedVectors();
    const auto& keyed_floats = session.KeyedFloats();
    companions::WorldService& service = session.Service();
    corvane::Host& host = session.Host();

    // Outputs are opened (as temporaries) before the run, so that a bad
    // output folder is found before any time is spent.
    std::unique_ptr<OutputFile> csv, plot;
    if (options.write_csv) {
        std::string csv_path = options.csv.empty() ? StemWith(options.scene, ".csv") : options.csv;
        RefuseOverwriting(csv_path, options.scene, "CSV");
        csv = std::make_unique<OutputFile>(csv_path);
        if (options.write_plot) {
            std::string plot_path = options.plot.empty() ? DefaultPlotPath(csv_path) : options.plot;
            RefuseOverwriting(plot_path, options.scene, "plot");
            if (Tidy(plot_path) == Tidy(csv_path))
                throw InputError(plot_path + ": the CSV and the plot need two files");
            plot = std::make_unique<OutputFile>(plot_path);
        }
        std::string error;
        if (!csv->Open(&error) || (plot && !plot->Open(&error))) throw RunFailure(error);
    }

    std::string row;
    if (csv) {
        row = "frame,time";
        for (const auto& info : infos) row += "," + CsvField(info.name);
        for (const auto& body : bodies) {
            for (const char* axis : {".x", ".y", ".z"}) row += "," + CsvField(body.name + axis);
        }
        row += "\n";
        fwrite(row.data(), 1, row.size(), csv->Stream());
    }

    std::vector<Extremes> extremes(infos.size());
    std::vector<float> values(infos.size());
    // Kept for the plot only: one float per plotted channel and frame. A
    // plot of more panels than this is no longer something to look at.
    constexpr size_t kMostPlotted = 24;
    const size_t plotted = plot ? std::min(infos.size(), kMostPlotted) : 0;
    std::vector<std::vector<float>> history(plotted);
    std::vector<double> times;
    if (plot) {
        // Reserved up front for ordinary runs; a huge frame count grows as
        // it goes rather than failing before the first frame.
        const size_t expected = size_t(std::min<int64_t>(frames, int64_t(1) << 20));
        for (auto& h : history) h.reserve(expected);
        times.reserve(expected);
    }

    Progress progress(frames);
    Clock::duration channel_time{}, step_time{}, output_time{};
    const Clock::time_point run_start = Clock::now();
    for (int64_t frame = 0; frame < frames; ++frame) {
        const Clock::time_point t0 = Clock::now();
        const double f = double(frame);
        for (const auto& k : keyed_vectors) {
            k.channel->SetVector(ToVector(k.value.At(f)));
        }
        for (const auto& k : keyed_floats) k.channel->SetFloat(ToFloat(k.value.At(f)));
        host.AdvanceRenderCount();
        for (Kel_Channel* c : commands) c->CallChannel();
        for (size_t i = 0; i < infos.size(); ++i) values[i] = infos[i].channel->GetFloat();
        const Clock::time_point t1 = Clock::now();

        const double time = service.Time();
        for (size_t i = 0; i < infos.size(); ++i) extremes[i].Add(values[i], frame == 0);
        if (csv) {
            row.clear();
            row += std::to_string(frame);
            row += ',';
            AppendDouble(&row, time);
            for (float v : values) {
                row += ',';
                AppendFloat(&row, v);
            }
            for (const auto& body : bodies) {
                dBodyID id = body.channel->GetBody();
                const dReal* p = id ? dBodyGetPosition(id) : nullptr;
                for (int axis = 0; axis < 3; ++axis) {
                    row += ',';
                    AppendDouble(&row, p ? p[axis] : NAN);
                }
            }
            row += '\n';
            fwrite(row.data(), 1, row.size(), csv->Stream());
        }
        if (plot) {
            times.push_back(time);
            for (size_t i = 0; i < plotted; ++i) history[i].push_back(values[i]);
        }
        const Clock::time_point t2 = Clock::now();

        for (const companions::BodyFault& fault : service.Step()) {
            progress.Finish();
            fprintf(stderr,
                    "channel-host: warning: %s: body \"%s\" %s at frame %lld (t = %g s); the simulation stopped it\n",
                    session.Path().c_str(), fault.name.c_str(),
                    fault.kind == companions::BodyFaultKind::kNotFinite ? "became non-finite" : "went out of range",
                    (long long)frame, fault.time);
        }
        const Clock::time_point t3 = Clock::now();
        channel_time += t1 - t0;
        output_time += t2 - t1;
        step_time += t3 - t2;
        progress.Update(frame + 1);
    }
    const double wall = Seconds(Clock::now() - run_start);
    progress.Finish();

    // Summary of the info values.
    if (!infos.empty()) {
        size_t width = 7;
        for (const auto& info : infos) width = std::max(width, info.name.size());
        printf("%-*s  %-28s %13s %13s %13s %13s\n", int(width), "channel", "operation", "first", "last", "min", "max");
        for (size_t i = 0; i < infos.size(); ++i) {
            const Extremes& e = extremes[i];
            const char* op = OperationName(infos[i].operation);
            std::string operation = std::to_string(infos[i].operation) + " " + (op ? op : "(none)");
            printf("%-*s  %-28s %13s %13s %13s %13s\n", int(width), infos[i].name.c_str(), operation.c_str(),
                   frames ? Number(e.first).c_str() : "-", frames ? Number(e.last).c_str() : "-",
                   e.any_number ? Number(e.min).c_str() : "-", e.any_number ? Number(e.max).c_str() : "-");
        }
    } else {
        printf("no info value channels\n");
    }
    const double evaluated = Seconds(channel_time), stepped = Seconds(step_time), written = Seconds(output_time);
    auto share = [&](double part) { return wall > 0 ? 100.0 * part / wall : 0.0; };
    printf("%lld frames, %g s simulated, %zu bodies, %zu channels: %.3f s, %.0f frames/s\n", (long long)frames,
           service.Time(), bodies.size(), commands.size() + infos.size(), wall, wall > 0 ? double(frames) / wall : 0.0);
    printf("  channel evaluation %.3f s (%.0f%%), world step %.3f s (%.0f%%), output %.3f s (%.0f%%)\n", evaluated,
           share(evaluated), stepped, share(stepped), written, share(written));

    if (csv) {
        std::string error;
        if (plot) {
            std::vector<PlotSeries> series;
            std::vector<std::string> labels;
            for (size_t i = 0; i < plotted; ++i) {
                const char* op = OperationName(infos[i].operation);
                std::string unit = OperationUnit(infos[i].operation);
                series.push_back(PlotSeries{
                    infos[i].name + " (" + (op ? op : "no operation") + (unit.empty() ? "" : ", " + unit) + ")",
                    &history[i]});
            }
            std::string title = fs::path(options.scene).filename().string() + ": info values";
            if (plotted < infos.size()) {
                title += " (the first " + std::to_string(plotted) + " of " + std::to_string(infos.size()) + ")";
            }
            WritePlot(plot->Stream(), title, times, series);
        }
        // Each file appears only complete; a plot that cannot be written
        // fails the run even though its CSV is in place.
        if (!csv->Commit(&error)) throw RunFailure(error);
        printf("CSV:  %s (%lld rows)\n", csv->Path().c_str(), (long long)frames);
        if (plot) {
            if (!plot->Commit(&error)) throw RunFailure(error);
            printf("plot: %s", plot->Path().c_str());
            if (plotted < infos.size()) printf(" (the first %zu of %zu info value channels)", plotted, infos.size());
            printf("\n");
        }
    }
    return 0;
}

int SaveScene(const std::string& scene, const std::string& out, const std::string& plugin_folder) {
    Session session;
    session.Load(scene, plugin_folder);
    RefuseOverwriting(out, scene, "output");
    const std::vector<uint8_t> bytes = session.Save();
    OutputFile file(out);
    std::string error;
    if (!file.Open(&error)) throw RunFailure(error);
    fwrite(bytes.data(), 1, bytes.size(), file.Stream());
    if (!file.Commit(&error)) throw RunFailure(error);
    printf("saved %zu channels of %s to %s (%zu bytes)\n", session.Host().Channels().size(), scene.c_str(), out.c_str(),
           bytes.size());
    return 0;
}

}  // namespace chost
