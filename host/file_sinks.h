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
    // The text is written whenever this much is held, also in mid-row: short
    // rows go out many at a time, and a long row in pieces from a buffer that
    // stays in the cache, never copied into the stream's buffer.
    static constexpr size_t kWriteAt = 64 * 1024;

    // Writes the text up to `end` and returns where the next comes.
    char* WriteOut(char* end);
    // Writes unless a write has failed, and keeps the first failure's errno.
    void Put(const char* data, size_t size);

    OutputFile file_;
    std::string text_;        // room for kWriteAt and the longest row start or number after it
    char* filled_ = nullptr;  // the end of the text not yet written
    int writeError_ = 0;      // errno of the first write that failed; nothing is written after it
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
