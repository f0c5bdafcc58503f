// The replay page of a run: one self-contained HTML file (three.js inlined,
// nothing fetched) that shows the bodies moving with their orientations,
// their trails, the forces and torques the command channels add, and the
// info values over time with a cursor.
#ifndef CHANNEL_HOST_VIEW_SINK_H
#define CHANNEL_HOST_VIEW_SINK_H

#include <algorithm>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "output_file.h"
#include "sink.h"

namespace chost {

class PageWriter;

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
    // Points of each plot: the frames are put in this many groups, each
    // drawn as the range of its values. The page plots the first
    // PlotSink::kMostPlotted info values, then control floats up to that
    // count.
    static constexpr int64_t kPlotPoints = 400;
    // The page takes at most kPageBytes (three.js alone takes 880 kB, the
    // plots up to 70 kB), plus kPageBytesPerBodyFrame for each body and
    // recorded frame (a scene without bodies counts as one body: the frames'
    // own numbers and times), plus kPageBytesPerChannel for each body and
    // each arrow. Names are cut to kMostNameBytes and the description to
    // kMostDescriptionBytes to keep it so.
    static constexpr int64_t kPageBytes = 1'100'000;
    static constexpr int64_t kPageBytesPerBodyFrame = 40;
    static constexpr int64_t kPageBytesPerChannel = 640;
    static constexpr size_t kMostNameBytes = 64;
    static constexpr size_t kMostDescriptionBytes = 4000;

    // The most bytes a page of `bodies` bodies, `arrows` arrows and
    // `recorded` recorded frames takes.
    static int64_t PageLimit(size_t bodies, size_t arrows, int64_t recorded) {
        return kPageBytes + kPageBytesPerBodyFrame * int64_t(std::max<size_t>(bodies, 1)) * recorded +
               kPageBytesPerChannel * int64_t(bodies + arrows);
    }

    // `mostBodyFrames` replaces kMostBodyFrames (for tests of long runs).
    explicit ViewSink(const std::string& path, int64_t mostBodyFrames = kMostBodyFrames)
        : file_(path), mostBodyFrames_(mostBodyFrames) {}
    FrameNeeds Start(const SceneDescription& scene, int64_t frames) override;
    void Frame(const FrameRecord& record) override;
    void Finish(const SceneDescription& scene, const RunTimes& times) override;

    // What Finish wrote: recorded frames.
    int64_t RecordedFrames() const { return int64_t(frames_.size()); }

private:
    // What a force or torque command read, one arrow a frame, in the frames
    // the command itself uses (the page turns body-frame vectors and points
    // into world ones with the recorded orientation, as ODE does).
    struct Arrow {
        bool hasPoint = false;
        std::vector<float> values;  // 3 per recorded frame
        std::vector<float> points;  // 3 per recorded frame, commands 4 to 7
    };
    // An info value's or a control float's values over the run.
    struct Plot {
        std::string label;
        bool control = false;          // a control float: `index` is in the record's controls
        size_t index = 0;              // in the record's values (or controls)
        size_t body = kNoBody;         // the body it reads, if any
        std::vector<float> low, high;  // per group of frames; NaN where no finite value
    };

    void StartPlots(const SceneDescription& scene);
    void AddToPlots(const FrameRecord& record);
    void Record(const FrameRecord& record);
    void RecordArrows(const FrameRecord& record);
    void Thin();
    void ThinArrows();
    void Write(const SceneDescription& scene, int64_t framesRun);
    // The page's data (everything but the blocks of recorded frames), and
    // each plot's steps in *plotSteps.
    nlohmann::json PageData(const SceneDescription& scene, int64_t framesRun,
                            std::vector<std::vector<int16_t>>* plotSteps) const;
    // The whole page through `out`, forces and torques of every `stride`-th
    // recorded frame; answers the bytes their blocks took.
    int64_t WritePage(PageWriter& out, nlohmann::json& data, const std::vector<std::vector<int16_t>>& plotSteps,
                      int64_t stride) const;

    OutputFile file_;
    int64_t mostBodyFrames_;
    double interval_ = 1 / kMostFramesPerSecond;
    double lastRecorded_ = 0;
    std::vector<int32_t> frames_;     // frame number of each recorded frame
    std::vector<double> times_;       // its simulated time, s
    std::vector<float> positions_;    // per recorded frame and body: x, y, z (m, world)
    std::vector<int16_t> rotations_;  // per recorded frame and body: w, x, y, z of the unit quaternion, times 32767
    std::vector<Arrow> arrows_;
    // Arrows are kept for every arrowEvery_-th recorded frame: their values
    // are thinned as they are recorded, so that what is kept stays within
    // twice what the page can hold.
    int64_t arrowEvery_ = 1;
    int64_t arrowFloats_ = 0;      // floats kept in arrows_
    std::vector<double> stopped_;  // per body: when the world stopped it, NaN while it ran
    std::vector<Plot> plots_;
    std::vector<double> plotTimes_;  // the first time of each group
    size_t bodies_ = 0;
    size_t arrowCount_ = 0;
    int64_t framesPerPoint_ = 1;
    int64_t framesSeen_ = 0;
    int64_t pageBytes_ = 0;
};

}  // namespace chost

#endif
