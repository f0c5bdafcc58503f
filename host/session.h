// One scene loaded into a stand-in host: the simulation service, the plug-ins
// and the channel tree, with the per-frame lists and the one frame loop that
// every run of channel-host goes through.
#ifndef CHANNEL_HOST_SESSION_H
#define CHANNEL_HOST_SESSION_H

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "control_channels.h"
#include "corvane_host.h"
#include "float_channel.h"
#include "ode_companions_standin.h"
#include "pointer_index.h"
#include "read_order.h"
#include "scene.h"
#include "scene_settings.h"
#include "sink.h"

namespace chost {

class Session {
public:
    struct Body {
        std::string name;
        companions::BodyChannel* channel;
    };
    struct Info {
        std::string name;
        Tev_FloatChannel* channel;
        int32_t operation;
    };
    // A control float (one value a frame) or a control vector (three).
    struct Control {
        std::string name;
        Kel_Channel* channel;
        bool vector;
    };

    // The float channel library is taken from `standInFolder`, never from
    // a plug-in folder.
    explicit Session(std::string standInFolder);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Warnings about the scene and the run, and every event of Run, go to
    // the sinks in the order they were added. The sink must outlive the
    // session's use of it.
    void AddSink(Sink& sink);

    // Loads a JSON scene or a saved channel file with the plug-ins of
    // `pluginFolder`, builds (or loads) the channel tree and hands the
    // warnings about it to the sinks. Throws InputError for bad input.
    void Load(const std::string& path, const std::string& pluginFolder);
    // Loads the float channel library and those of the command and info
    // value plug-ins that `pluginFolder` has; a needed one that is missing
    // is an InputError.
    void LoadPlugins(const std::string& pluginFolder, bool needCommands, bool needInfos);
    // Rebuilds the per-frame lists from the host's channels as they stand,
    // for a tree loaded into Host() by the caller; Load does this itself.
    void Refresh();
    // The channel file of the whole scene.
    std::vector<uint8_t> Save();

    // Runs `frames` frames: in each, keyed values take the frame's value,
    // the render count advances, every command channel runs, every info
    // value channel and then every control channel is read, the record
    // gets what the sinks asked for (body poses, and what each force or
    // torque command read from its operands, in the same render count),
    // the sinks see it, then the world steps (a body it had to stop is a
    // warning). Sinks start before the first frame and finish after the
    // last.
    RunTimes Run(int64_t frames);

    const std::string& Path() const { return path_; }
    const SceneSettings& Settings() const { return settings_; }
    companions::WorldService& Service() { return service_; }
    corvane::Host& Host() { return host_; }

    // The per-frame lists, in scene order, built once at load.
    const std::vector<Body>& Bodies() const { return bodies_; }
    const std::vector<Kel_Channel*>& Commands() const { return commands_; }
    const std::vector<Info>& Infos() const { return infos_; }
    const std::vector<Control>& Controls() const { return controls_; }

private:
    // A keyed value and the channel that takes its value each frame.
    struct KeyedVector {
        companions::VectorValueChannel* channel;
        Animated<Vec3> value;
    };
    struct KeyedFloat {
        Tev_FloatChannel* channel;
        Animated<double> value;
    };
    // An arrow's operands, as its command looks them up; links do not change
    // during a run.
    struct ArrowSource {
        companions::BodyChannel* body;
        VectorChannel* vector;
        VectorChannel* point;  // null for commands without a point
    };
    // The buffers of the frame record, made before the first frame.
    struct Buffers {
        std::vector<float> values, controls;
        std::vector<BodyPose> poses;
        std::vector<ArrowSample> arrows;
        std::vector<double> stopped;
        std::unordered_map<int32_t, size_t> handles;  // body index by service handle, for `stopped`
    };

    void LoadLibraries(const std::string& folder, bool needCommands, bool needInfos, bool required);
    void WarnAboutLoad();
    void RefuseRepeatedColumns() const;
    void OrderReads();
    void Describe();
    // Body places by service handle, sorted by handle.
    using Handles = std::vector<std::pair<int32_t, size_t>>;
    size_t InfoBody(const Info& info, const PointerIndex& bodyIndex, Handles* byHandle) const;
    FrameNeeds StartSinks(int64_t frames);
    FrameRecord MakeRecord(const FrameNeeds& needs, Buffers* buffers) const;
    void EvaluateChannels(int64_t frame, bool readValues, Buffers* buffers);
    void FillRecord(const FrameNeeds& needs, Buffers* buffers) const;
    void StepWorld(int64_t frame, Buffers* buffers);
    void NoteStopped(const companions::BodyFault& fault, Buffers* buffers) const;
    void WarnAboutIgnoredSettings(int64_t frame);
    void WarnAboutMissingElements(int64_t frame);
    std::string CurrentSetting(companions::ServiceSetting setting) const;
    void Warn(const std::string& what) const;

    // Declared before the host: channels hold the service until the host
    // destroys them.
    companions::WorldService service_;
    corvane::Host host_;
    std::string standInFolder_;
    std::vector<Sink*> sinks_;
    std::string path_;
    SceneSettings settings_;
    std::vector<Body> bodies_;
    std::vector<KeyedVector> keyedVectors_;
    std::vector<KeyedFloat> keyedFloats_;
    std::vector<Kel_Channel*> commands_;
    std::vector<Info> infos_;
    // The frame loop's reads, dense and in infos_'s order: a pointer each,
    // not the 48 bytes of an Info with its name.
    std::vector<Tev_FloatChannel*> infoChannels_;
    std::vector<Control> controls_;
    // What each command, info value and control channel reads first, in
    // that order: where its reads end in readOrder_.
    ReadOrder readOrder_;
    std::vector<size_t> commandReads_, infoReads_, controlReads_;
    SceneDescription description_;           // made at the start of each run
    std::vector<ArrowSource> arrowSources_;  // in description_.arrows order
    uint32_t warnedSettings_ = 0;            // ServiceSetting bits already warned of
    std::set<size_t> warnedElements_;        // bodies already warned of
};

}  // namespace chost

#endif
