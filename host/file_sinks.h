// The sinks that write files: the CSV of every frame and the SVG plot of the
// info values. Each file appears whole once the run has finished, or not at
// all (OutputFile).
#ifndef CHANNEL_HOST_FILE_SINKS_H
#define CHANNEL_HOST_FILE_SINKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"
#include "sink.h"

namespace chost {

// One row a frame: frame, time, each info value, each control float and
// control vector, each body's position.
class CsvSink : public Sink {
public:
    explicit CsvSink(const std::string& path) : file_(path) {}
    FrameNeeds Start(const SceneDescription& scene, int64_t frames) override;
    void Frame(const FrameRecord& record) override;
    void Finish(const SceneDescription& scene, const RunTimes& times) override;

private:
    OutputFile file_;
    std::string row_;
};

// An info value channel as the plot and the page name it: its name, its
// operation and the unit.
std::string PlotLabel(const SceneDescription::Info& info);

// One panel per info value channel, for the first kMostPlotted of them.
class PlotSink : public Sink {
public:
    // A plot of more panels than this is no longer something to look at.
    static constexpr size_t kMostPlotted = 24;

    explicit PlotSink(const std::string& path) : file_(path) {}
    FrameNeeds Start(const SceneDescription& scene, int64_t frames) override;
    void Frame(const FrameRecord& record) override;
    void Finish(const SceneDescription& scene, const RunTimes& times) override;

private:
    OutputFile file_;
    std::vector<std::vector<float>> history_;  // one float per plotted channel and frame
    std::vector<double> times_;
};

}  // namespace chost

#endif
