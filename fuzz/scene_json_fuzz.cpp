// Fuzz target: any text as a channel-host JSON scene. A scene is either
// refused with an InputError or read, alike from memory and from streams
// (scene_read_check.h); the settings of a read scene must survive the way a
// saved scene keeps them (encoded, decoded, encoded again).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors.h"
#include "scene_read_check.h"
#include "scene_reader.h"
#include "scene_settings.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "scene check failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const std::string problem = fuzzing::CheckSceneReadings(text); !problem.empty()) Fail(problem);
    std::vector<std::string> warnings;
    chost::Scene scene;
    try {
        scene = chost::ParseScene(text, "scene.json", &warnings);
    } catch (const chost::InputError& e) {
        if (std::string(e.what()).empty()) Fail("a scene was refused without saying why");
        return 0;
    }
    const std::string encoded = chost::EncodeSettings(chost::SettingsOf(scene));
    try {
        const std::string again = chost::EncodeSettings(chost::DecodeSettings(encoded, "saved.kel"));
        if (again != encoded) Fail("scene settings change when saved and read back:\n" + encoded + "\n" + again);
    } catch (const chost::InputError& e) {
        Fail(std::string("the settings of an accepted scene are refused when read back: ") + e.what());
    }
    return 0;
}
