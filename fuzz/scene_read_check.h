// The JSON scene reader's check, shared by its fuzz target and the tests:
// a text read from memory, from a stream that can go back (both read plain
// text quickly) and from one that cannot (the checked reader alone) must
// give the same scene and warnings, or the same refusal.
#ifndef FUZZING_SCENE_READ_CHECK_H
#define FUZZING_SCENE_READ_CHECK_H

#include <string>

#include "scene.h"

namespace fuzzing {

// Every value a scene holds, as text: two scenes read alike when their
// texts are equal.
std::string SceneText(const chost::Scene& scene);

// "" when the three readings agree; otherwise what differs.
std::string CheckSceneReadings(const std::string& text);

}  // namespace fuzzing

#endif
