// The reader of a scene's JSON form, and the readers of the parts of the
// schema that a saved scene's settings share with it (the world, the frame
// count, vector and float values).
#ifndef CHANNEL_HOST_SCENE_READER_H
#define CHANNEL_HOST_SCENE_READER_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "scene.h"

namespace chost {

// Parses and checks a JSON scene. `file` only names the source in messages.
// Throws InputError on the first problem; adds warnings (values that a
// 32-bit float cannot hold, for example) to *warnings.
// Reads in one pass, holding one body, channel or other element at a time
// besides the scene itself. Plain text (plain_json.h), as programs write
// scenes, is read quickly, with bodies and channels taken straight from the
// text; other text is read again from its start by the checked reader. The
// scene, the warnings and the refusal are the same either way.
Scene ParseScene(const std::string& text, const std::string& file, std::vector<std::string>* warnings);
Scene ParseScene(const char* begin, const char* end, const std::string& file, std::vector<std::string>* warnings);
// Reads as it goes, never holding the text. Only a stream that can seek back
// to where it was is read quickly; any other goes to the checked reader
// alone.
Scene ParseScene(std::istream& in, const std::string& file, std::vector<std::string>* warnings);

// Three numbers; `toFloat` warns about those a 32-bit float cannot hold.
Vec3 ReadVector(const JsonReader& r, const Json& j, const std::string& place, bool toFloat);
// 0 to kMaxFrames.
int64_t ReadFrameCount(const JsonReader& r, const Json& j, const std::string& place);
WorldSettings ReadWorld(const JsonReader& r, const Json& j, const std::string& place);
// world.auto_disable: true, false, or an object of thresholds.
companions::AutoDisable ReadAutoDisable(const JsonReader& r, const Json& j, const std::string& place);
// "sap", "hash" or "quadtree", as a scene names the collision spaces.
const char* CollisionSpaceName(companions::CollisionSpace space);
companions::CollisionSpace ReadCollisionSpace(const JsonReader& r, const Json& j, const std::string& place);
// An object with a "value" or "keys" (not both) of vectors, or of floats.
Animated<Vec3> ReadVectorValue(const JsonReader& r, const Json& j, const std::string& place);
Animated<double> ReadFloatValue(const JsonReader& r, const Json& j, const std::string& place);

}  // namespace chost

#endif
