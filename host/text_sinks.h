// The sinks that write to the terminal: the summary table of the info
// values, the timing lines, the progress bar and the warnings.
#ifndef CHANNEL_HOST_TEXT_SINKS_H
#define CHANNEL_HOST_TEXT_SINKS_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sink.h"

namespace chost {

// On standard output after the run: the first, last, smallest and largest
// value of each info value channel (NaN takes no part in the extremes).
class SummarySink : public Sink {
public:
    FrameNeeds Start(const SceneDescription& scene, int64_t frames) override;
    void Frame(const FrameRecord& record) override;
    void Finish(const SceneDescription& scene, const RunTimes& times) override;

private:
    struct Extremes {
        float first, last, min, max;
        bool anyNumber;
    };
    std::vector<Extremes> extremes_;
};

// On standard output after the run: frames, simulated time, frame rate and
// the split of the wall-clock time between channels, step and outputs.
class TimingSink : public Sink {
public:
    void Finish(const SceneDescription& scene, const RunTimes& times) override;
};

// A bar on standard error for runs long enough to wait for, only on a
// terminal. It clears itself before a warning, so that the warning starts on
// a clean line.
class ProgressSink : public Sink {
public:
    FrameNeeds Start(const SceneDescription& scene, int64_t frames) override;
    void Frame(const FrameRecord& record) override;
    void Warning(const std::string& text) override;
    void Finish(const SceneDescription& scene, const RunTimes& times) override;

private:
    using Clock = std::chrono::steady_clock;
    void Clear();

    int64_t total_ = 0;
    Clock::time_point start_, last_;
    bool on_ = false;
    bool shown_ = false;
};

// Each warning on standard error, as "channel-host: warning: TEXT", up to
// kMostOfAKind of each kind: warnings that differ only in the names they
// quote and the numbers they give are of one kind (a long chain of channels
// may give one per channel). The rest are counted, and told at the end of
// the run, or when the printer goes, in one line per kind.
class WarningPrinter : public Sink {
public:
    static constexpr size_t kMostOfAKind = 10;

    WarningPrinter() = default;
    WarningPrinter(const WarningPrinter&) = delete;
    WarningPrinter& operator=(const WarningPrinter&) = delete;
    ~WarningPrinter() override;

    void Warning(const std::string& text) override;
    void Finish(const SceneDescription& scene, const RunTimes& times) override;

private:
    struct Kind {
        std::string first;  // the first warning of the kind, as printed
        size_t seen = 0;
    };
    // Prints the count of each kind past its bound, once.
    void TellTheRest();

    std::map<std::string, size_t> kinds_;  // shape -> index into seen_
    std::vector<Kind> seen_;               // in order of first appearance
};

}  // namespace chost

#endif
