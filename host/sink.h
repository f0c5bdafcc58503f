// What a run hands to its outputs: every output of channel-host (CSV, plot,
// replay page, summary, timing, progress, warnings) is a Sink. A sink sees
// the scene as a description at the start and each frame as a record; it
// never reaches into the simulation, so the sinks build without ODE and
// without the stand-ins.
#ifndef CHANNEL_HOST_SINK_H
#define CHANNEL_HOST_SINK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chost {

enum class ShapeKind { kBox, kSphere };

// An index in SceneDescription::bodies that names no body.
constexpr size_t kNoBody = size_t(-1);

// The scene as the sinks know it, in scene order; it stays as it is from
// Start to Finish. Names and the description are the session's own, held
// until Finish.
struct SceneDescription {
    struct Body {
        std::string_view name;
        ShapeKind shape;
        double size[3];  // a box's edges, or a sphere's radius first, m
    };
    struct Info {
        std::string_view name;
        int32_t operation;
        size_t body = kNoBody;  // index in bodies of its body operand
    };
    // A control float (one value a frame) or a control vector (three).
    struct Control {
        std::string_view name;
        bool vector;
    };
    // A command that adds a force or a torque (0 to 7) and found its body
    // and vector operands, and its point for commands 4 to 7: one arrow a
    // frame.
    struct Arrow {
        std::string_view name;
        int32_t command;
        size_t body;  // index in bodies
        bool hasPoint;
    };

    std::string path;              // the scene's file
    std::string_view description;  // the scene's own text
    bool ground = true;
    size_t commands = 0;  // command channels, arrows or not
    std::vector<Body> bodies;
    std::vector<Info> infos;
    std::vector<Control> controls;
    std::vector<Arrow> arrows;

    // Values a frame of the control channels: one per float, three per vector.
    size_t ControlValues() const {
        size_t count = 0;
        for (const Control& control : controls) count += control.vector ? 3 : 1;
        return count;
    }
};

// What a sink asks every frame's record to carry. The run fills the union of
// what its sinks ask, and nothing else.
struct FrameNeeds {
    bool values = false;   // info values and control values
    bool poses = false;    // each body's position and orientation
    bool arrows = false;   // each arrow's vector and point
    bool stopped = false;  // when the world stopped each body

    FrameNeeds& operator|=(const FrameNeeds& other) {
        values |= other.values;
        poses |= other.poses;
        arrows |= other.arrows;
        stopped |= other.stopped;
        return *this;
    }
};

// A body as the world holds it in the frame. A channel without an ODE body
// has NaN for its position and (1, 0, 0, 0) for its orientation.
struct BodyPose {
    double position[3];     // m, world
    double orientation[4];  // w, x, y, z, as the world holds it (not normalised)
    bool present;           // the channel has an ODE body
};

// What an arrow's command read this frame from its operands, in the frames
// the command takes them in. NaN when its body has no ODE body (the command
// then adds nothing); the point is NaN for commands without one.
struct ArrowSample {
    float vector[3];
    float point[3];
};

// One frame, after the channels ran and before the world steps. Each list
// is in the description's order, sized by it, and null unless a sink asked
// for it at Start. Its storage is made before the first frame and reused,
// so a sink that keeps something copies it: what a sink records, and how
// much, is the sink's own choice (a bound on recording belongs there). Data
// for a new need (a body's spin, say) is a new list with its own FrameNeeds
// flag.
struct FrameRecord {
    int64_t frame = 0;
    double time = 0;                             // simulated time at the frame, s
    const std::vector<float>* values = nullptr;  // one per info value channel
    // One per control float, x, y and z per control vector.
    const std::vector<float>* controls = nullptr;
    const std::vector<BodyPose>* poses = nullptr;
    const std::vector<ArrowSample>* arrows = nullptr;
    // One per body: the simulated time (s) at the start of the step in which
    // the world took it out of the simulation after a fault (its state not
    // finite or out of range), NaN while it runs. A body put to sleep is not
    // stopped.
    const std::vector<double>* stopped = nullptr;
};

// Where the wall-clock time of a run went, in seconds.
struct RunTimes {
    int64_t frames = 0;
    double simulated = 0;  // simulated time at the end, s
    double wall = 0;       // the whole loop
    double channels = 0;   // keyed values, commands and info values
    double step = 0;       // the world's step
    double output = 0;     // filling the record and the sinks' Frame calls
};

class Sink {
public:
    virtual ~Sink() = default;
    // Before the first of `frames` frames: answers what the records must
    // carry. An output that cannot be written throws here, before any time
    // is spent.
    virtual FrameNeeds Start(const SceneDescription& /*scene*/, int64_t /*frames*/) { return {}; }
    virtual void Frame(const FrameRecord& /*record*/) {}
    // A message about the scene or the run that does not stop it, without
    // the program's prefix.
    virtual void Warning(const std::string& /*text*/) {}
    // After the last frame, with the description Start had. Throws
    // RunFailure when an output cannot be completed.
    virtual void Finish(const SceneDescription& /*scene*/, const RunTimes& /*times*/) {}
};

}  // namespace chost

#endif
