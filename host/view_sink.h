// The replay page of a run: one self-contained HTML file (three.js inlined,
// nothing fetched) that shows the bodies moving with their orientations,
// their trails, the forces and torques the command channels add, and the
// info values over time with a cursor.
#ifndef CHANNEL_HOST_VIEW_SINK_H
#define CHANNEL_HOST_VIEW_SINK_H

#include <cstdint>
#include <string>
#include <vector>

#include "corvane.h"
#include "output_file.h"
#include "sink.h"

namespace chost {

class ViewSink : public Sink {
public:
    // Frames are recorded at most this often per simulated second; the
    // others are left out (the page says so).
    static constexpr double kMostFramesPerSecond = 60;
    // Bodies times recorded frames kept at most (about 110 MB of page):
    // past it every other recorded frame is dropped and the interval
    // between recorded frames doubles, so that a long run still makes a
    // page a browser can open.
    static constexpr int64_t kMostBodyFrames = 4'000'000;
    // Points of each info value plot: the frames are put in this many
    // groups, each drawn as the range of its values.
    static constexpr int64_t kPlotPoints = 400;
    // The page takes at most this many bytes, plus kPageBytesPerBodyFrame
    // for each body and recorded frame (three.js alone takes 880 kB).
    static constexpr int64_t kPageBytes = 1'000'000;
    static constexpr int64_t kPageBytesPerBodyFrame = 40;

    // `most_body_frames` replaces kMostBodyFrames (for tests of long runs).
    explicit ViewSink(const std::string& path, int64_t most_body_frames = kMostBodyFrames)
        : file_(path), most_body_frames_(most_body_frames) {}
    void Start(const Session& session, int64_t frames) override;
    void Frame(const Session& session, const FrameRecord& record) override;
    void Finish(const Session& session, const RunTimes& times) override;

    // What Finish wrote: recorded frames and the page's size in bytes.
    int64_t RecordedFrames() const { return int64_t(frames_.size()); }
    int64_t PageBytes() const { return page_bytes_; }

private:
    // A force or torque command channel (0 to 7) with its operands: one
    // arrow a frame, in the frames the command itself uses (the page turns
    // body-frame vectors and points into world ones with the recorded
    // orientation, as ODE does).
    struct Arrow {
        std::string name;
        int32_t command;
        int body;  // index in Session::Bodies()
        Kel_Channel* vector;
        Kel_Channel* point;         // null for commands 0 to 3
        std::vector<float> values;  // 3 per recorded frame
        std::vector<float> points;  // 3 per recorded frame, commands 4 to 7
    };
    struct Plot {
        std::string label;
        std::vector<float> low, high;  // per group of frames; NaN where no finite value
    };

    void Record(const Session& session, const FrameRecord& record);
    void Thin();
    void Write(const Session& session, int64_t frames_run);

    OutputFile file_;
    int64_t most_body_frames_;
    double interval_ = 1 / kMostFramesPerSecond;
    double last_recorded_ = 0;
    std::vector<int32_t> frames_;     // frame number of each recorded frame
    std::vector<double> times_;       // its simulated time, s
    std::vector<float> positions_;    // per recorded frame and body: x, y, z (m, world)
    std::vector<int16_t> rotations_;  // per recorded frame and body: w, x, y, z of the unit quaternion, times 32767
    std::vector<Arrow> arrows_;
    std::vector<Plot> plots_;
    std::vector<double> plot_times_;  // the first time of each group
    int64_t frames_per_point_ = 1;
    int64_t frames_seen_ = 0;
    int64_t page_bytes_ = 0;
};

}  // namespace chost

#endif
