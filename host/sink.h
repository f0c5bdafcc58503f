// What a run hands to its outputs: every output of channel-host (CSV, plot,
// summary, timing, progress, warnings) is a Sink that the Session calls at
// the start, on every frame, for every warning and at the end.
#ifndef CHANNEL_HOST_SINK_H
#define CHANNEL_HOST_SINK_H

#include <cstdint>
#include <string>
#include <vector>

namespace chost {

class Session;

// One frame, after the channels ran and before the world steps.
struct FrameRecord {
    int64_t frame;
    double time;                       // simulated time at the frame, s
    const std::vector<float>* values;  // one per info value channel, in Session::Infos() order
    // In Session::Controls() order: one per control float, x, y and z per
    // control vector.
    const std::vector<float>* controls;
};

// Where the wall-clock time of a run went, in seconds.
struct RunTimes {
    int64_t frames = 0;
    double simulated = 0;  // simulated time at the end, s
    double wall = 0;       // the whole loop
    double channels = 0;   // keyed values, commands and info values
    double step = 0;       // the world's step
    double output = 0;     // the sinks' Frame calls
};

class Sink {
public:
    virtual ~Sink() = default;
    // Before the first of `frames` frames; an output that cannot be written
    // throws here, before any time is spent.
    virtual void Start(const Session& /*session*/, int64_t /*frames*/) {}
    virtual void Frame(const Session& /*session*/, const FrameRecord& /*record*/) {}
    // A message about the scene or the run that does not stop it, without
    // the program's prefix.
    virtual void Warning(const std::string& /*text*/) {}
    // After the last frame. Throws RunFailure when an output cannot be
    // completed.
    virtual void Finish(const Session& /*session*/, const RunTimes& /*times*/) {}
};

}  // namespace chost

#endif
