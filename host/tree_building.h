// Building a JSON scene's channel tree in the stand-in host: one section of
// the scene after another, then every link in one batch, with the message
// that tells where the scene asked for a link the host refused.
#ifndef CHANNEL_HOST_TREE_BUILDING_H
#define CHANNEL_HOST_TREE_BUILDING_H

#include <string>

#include "corvane_host.h"
#include "scene.h"
#include "scene_settings.h"

namespace chost {

// Makes the scene's channels in `host`, whose libraries are loaded and whose
// service makes bodies in the scene's space, and answers the settings a
// saved scene keeps. Throws InputError for what the scene asks wrongly.
SceneSettings BuildTree(corvane::Host& host, const Scene& scene, const std::string& path);

}  // namespace chost

#endif
