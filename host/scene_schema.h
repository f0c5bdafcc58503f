// The parts of the scene schema that a saved scene's settings share with a
// JSON scene: the world, the frame count and the vector and float values.
#ifndef CHANNEL_HOST_SCENE_SCHEMA_H
#define CHANNEL_HOST_SCENE_SCHEMA_H

#include <cstdint>
#include <string>

#include "json_reader.h"
#include "scene.h"

namespace chost {

// Three numbers; `to_float` warns about those a 32-bit float cannot hold.
Vec3 ReadVector(const JsonReader& r, const Json& j, const std::string& place, bool to_float);
// 0 to kMaxFrames.
int64_t ReadFrameCount(const JsonReader& r, const Json& j, const std::string& place);
WorldSettings ReadWorld(const JsonReader& r, const Json& j, const std::string& place);
// "sap", "hash" or "quadtree", as a scene names the collision spaces.
const char* CollisionSpaceName(companions::CollisionSpace space);
companions::CollisionSpace ReadCollisionSpace(const JsonReader& r, const Json& j, const std::string& place);
// An object with a "value" or "keys" (not both) of vectors, or of floats.
Animated<Vec3> ReadVectorValue(const JsonReader& r, const Json& j, const std::string& place);
Animated<double> ReadFloatValue(const JsonReader& r, const Json& j, const std::string& place);

}  // namespace chost

#endif
