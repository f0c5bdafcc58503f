// The sinks that write to the terminal: the summary table of the info
// values, the timing lines, the progress bar and the warnings.
#ifndef CHANNEL_HOST_TEXT_SINKS_H
#define CHANNEL_HOST_TEXT_SINKS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sink.h"

namespace chost {

// On standard output after the run: the first, last, smallest and largest
// value of each info value channel (NaN takes no part in the extremes).
class SummarySink : public Sink {
public:
    void Start(const Session& session, int64_t frames) override;
    void Frame(const Session& session, const FrameRecord& record) override;
    void Finish(const Session& session, const RunTimes& times) override;

private:
    struct Extremes {
        float first, last, min, max;
        bool any_number;
    };
    std::vector<Extremes> extremes_;
};

// On standard output after the run: frames, simulated time, frame rate and
// the split of the wall-clock time between channels, step and outputs.
class TimingSink : public Sink {
public:
    void Finish(const Session& session, const RunTimes& times) override;
};

// A bar on standard error for runs long enough to wait for, only on a
// terminal. It clears itself before a warning, so that the warning starts on
// a clean line.
class ProgressSink : public Sink {
public:
    void Start(const Session& session, int64_t frames) override;
    void Frame(const Session& session, const FrameRecord& record) override;
    void Warning(const std::string& text) override;
    void Finish(const Session& session, const RunTimes& times) override;

private:
    using Clock = std::chrono::steady_clock;
    void Clear();

    int64_t total_ = 0;
    Clock::time_point start_, last_;
    bool on_ = false;
    bool shown_ = false;
};

// Each warning on standard error, as "channel-host: warning: TEXT".
class WarningPrinter : public Sink {
public:
    void Warning(const std::string& text) override;
};

}  // namespace chost

#endif
