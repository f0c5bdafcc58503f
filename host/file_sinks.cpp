// The CSV and plot sinks of a run.
#include "file_sinks.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "csv.h"
#include "errors.h"
#include "operations.h"
#include "plot.h"
#include "text_escape.h"

namespace chost {
namespace {

// Turns a false answer from Open into a RunFailure carrying the reason, so a sink that cannot open
// its file stops the run instead of going on without output.
void OpenOrThrow(OutputFile& file) {
    std::string error;
    if (!file.Open(&error)) throw RunFailure(error);
}

void CommitOrThrow(OutputFile& file) {
    std::string error;
    if (!file.Commit(&error)) throw RunFailure(error);
}

}  // namespace

std::string PlotLabel(const SceneDescription::Info& info) {
    const char* op = OperationName(info.operation);
    const std::string unit = OperationUnit(info.operation);
    return std::string(info.name) + " (" + (op ? op : "no operation") + (unit.empty() ? "" : ", " + unit) + ")";
}

FrameNeeds CsvSink::Start(const SceneDescription& scene, int64_t /*frames*/) {
    OpenOrThrow(file_);
    // The sink gathers its rows itself (kWriteAt).
    setvbuf(file_.Stream(), nullptr, _IONBF, 0);
    std::string header = "frame,time";
    for (const auto& info : scene.infos) header += "," + CsvField(std::string(info.name));
    for (const auto& control : scene.controls) {
        if (!control.vector) {
            header += "," + CsvField(std::string(control.name));
            continue;
        }
        for (const char* axis : {".x", ".y", ".z"}) header += "," + CsvField(std::string(control.name) + axis);
    }
    for (const auto& body : scene.bodies) {
        for (const char* axis : {".x", ".y", ".z"}) header += "," + CsvField(std::string(body.name) + axis);
    }
    header += "\n";
    Put(header.data(), header.size());
    // The fill is checked after the row's start, each float and each body's
    // three coordinates: what may come past kWriteAt is one of these.
    text_.resize(kWriteAt + 24 + 3 * (1 + kMostNumberChars) + 1);
    filled_ = &text_[0];
    FrameNeeds needs;
    needs.values = true;
    needs.poses = true;
    return needs;
}

void CsvSink::Frame(const FrameRecord& record) {
    char* const limit = &text_[kWriteAt];
    char* at = std::to_chars(filled_, filled_ + 24, record.frame).ptr;
    *at++ = ',';
    at = WriteDouble(at, record.time);
    if (at >= limit) at = WriteOut(at);
    for (const std::vector<float>* values : {record.values, record.controls}) {
        for (float v : *values) {
            *at++ = ',';
            at = WriteFloat(at, v);
            if (at >= limit) at = WriteOut(at);
        }
    }
    for (const BodyPose& pose : *record.poses) {
        for (double coordinate : pose.position) {
            *at++ = ',';
            at = WriteDouble(at, coordinate);
        }
        if (at >= limit) at = WriteOut(at);
    }
    *at++ = '\n';
    filled_ = at >= limit ? WriteOut(at) : at;
}

char* CsvSink::WriteOut(char* end) {
    Put(text_.data(), size_t(end - text_.data()));
    return &text_[0];
}

void CsvSink::Put(const char* data, size_t size) {
    if (writeError_ != 0) return;
    errno = 0;
    if (fwrite(data, 1, size, file_.Stream()) != size) writeError_ = errno != 0 ? errno : EIO;
}

void CsvSink::Finish(const SceneDescription& /*scene*/, const RunTimes& times) {
    filled_ = WriteOut(filled_);
    // Reported with its reason here: by the time the file is committed,
    // errno no longer tells why the write failed.
    if (writeError_ != 0) {
        file_.Abandon();
        throw RunFailure(file_.Path() + ": write failed: " + std::strerror(writeError_));
    }
    CommitOrThrow(file_);
    printf("CSV:  %s (%lld rows)\n", ForTerminal(file_.Path()).c_str(), (long long)times.frames);
}

FrameNeeds PlotSink::Start(const SceneDescription& scene, int64_t frames) {
    OpenOrThrow(file_);
    history_.assign(std::min(scene.infos.size(), kMostPlotted), {});
    times_.clear();
    // Reserved up front for ordinary runs; a huge frame count grows as it
    // goes rather than failing before the first frame.
    const size_t expected = size_t(std::min<int64_t>(frames, int64_t(1) << 20));
    for (auto& h : history_) h.reserve(expected);
    times_.reserve(expected);
    FrameNeeds needs;
    needs.values = true;
    return needs;
}

void PlotSink::Frame(const FrameRecord& record) {
    times_.push_back(record.time);
    for (size_t i = 0; i < history_.size(); ++i) history_[i].push_back((*record.values)[i]);
}

void PlotSink::Finish(const SceneDescription& scene, const RunTimes& /*times*/) {
    const auto& infos = scene.infos;
    const size_t plotted = history_.size();
    std::vector<PlotSeries> series;
    for (size_t i = 0; i < plotted; ++i) series.push_back(PlotSeries{PlotLabel(infos[i]), &history_[i]});
    std::string title = std::filesystem::path(scene.path).filename().string() + ": info values";
    if (plotted < infos.size()) {
        title += " (the first " + std::to_string(plotted) + " of " + std::to_string(infos.size()) + ")";
    }
    WritePlot(file_.Stream(), title, times_, series);
    // A plot that cannot be written fails the run even though its CSV is in
    // place.
    CommitOrThrow(file_);
    printf("plot: %s", ForTerminal(file_.Path()).c_str());
    if (plotted < infos.size()) printf(" (the first %zu of %zu info value channels)", plotted, infos.size());
    printf("\n");
}

}  // namespace chost
