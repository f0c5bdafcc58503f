// What a channel file saved by channel-host holds beside its channels, and
// its codec: the one mapping from a scene to it, its JSON text and back.
#ifndef CHANNEL_HOST_SCENE_SETTINGS_H
#define CHANNEL_HOST_SCENE_SETTINGS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scene.h"

namespace chost {

// What a channel file saved by channel-host holds beside its channels: the
// settings and the values of vectors and floats, which the channels keep
// only as they stand at one moment. Channels are named by their position
// in the host's channel list.
struct SceneSettings {
    std::string description;
    WorldSettings world;
    int64_t frames = 100;
    std::vector<std::pair<uint32_t, Animated<Vec3>>> vectors;
    std::vector<std::pair<uint32_t, Animated<double>>> floats;
};

// The application block of a saved scene: JSON text.
std::string EncodeSettings(const SceneSettings& settings);
// Throws InputError, naming `file`, for a block that channel-host did not
// write or that is damaged.
SceneSettings DecodeSettings(const std::string& text, const std::string& file);

// The settings of a scene as Session builds it: vectors and floats named
// by the position their channels take in the host's channel list.
SceneSettings SettingsOf(const Scene& scene);

}  // namespace chost

#endif
