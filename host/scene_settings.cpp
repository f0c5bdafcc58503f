// The settings block of a saved scene: written as JSON, read back through
// the scene schema's own readers.
#include "scene_settings.h"

#include "scene_reader.h"

namespace chost {
namespace {

constexpr const char* kSettingsFormat = "channel-host scene";
constexpr int kSettingsVersion = 1;

Json VectorJson(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }

template <class T, class ToJson>
Json AnimatedJson(uint32_t channel, const Animated<T>& a, ToJson toJson) {
    Json out = {{"channel", channel}};
    if (!a.Keyed()) {
        out["value"] = toJson(a.value);
        return out;
    }
    Json keys = Json::array();
    for (const auto& [frame, value] : a.keys) keys.push_back(Json::array({frame, toJson(value)}));
    out["keys"] = keys;
    return out;
}

}  // namespace

SceneSettings SettingsOf(const Scene& scene) {
    SceneSettings settings;
    settings.description = scene.description;
    settings.world = scene.world;
    settings.frames = scene.frames;
    // The host's channel list begins with the bodies, then the vectors, then
    // the floats (BuildTree makes them in this order). Control vectors
    // and floats take their places among them but keep their settings in
    // their own channel data.
    uint32_t index = uint32_t(scene.bodies.size());
    for (const VectorEntry& v : scene.vectors) {
        if (!v.Control()) settings.vectors.emplace_back(index, v.value);
        ++index;
    }
    for (const FloatEntry& f : scene.floats) {
        if (!f.Control()) settings.floats.emplace_back(index, f.value);
        ++index;
    }
    return settings;
}

std::string EncodeSettings(const SceneSettings& settings) {
    const WorldSettings& w = settings.world;
    Json world = {{"gravity", VectorJson(w.gravity)},
                  {"step", w.step},
                  {"iterations", w.iterations},
                  {"ground", w.ground},
                  {"space", CollisionSpaceName(w.space)}};
    if (w.erp) world["erp"] = *w.erp;
    if (w.cfm) world["cfm"] = *w.cfm;
    if (w.linearDamping) world["linear_damping"] = *w.linearDamping;
    if (w.angularDamping) world["angular_damping"] = *w.angularDamping;
    if (w.maxCorrectingSpeed) world["max_correcting_speed"] = *w.maxCorrectingSpeed;
    if (w.autoDisable) {
        const companions::AutoDisable& a = *w.autoDisable;
        world["auto_disable"] = a.on ? Json{{"linear_speed", a.linearSpeed},
                                            {"angular_speed", a.angularSpeed},
                                            {"steps", a.steps},
                                            {"time", a.time}}
                                     : Json(false);
    }
    Json vectors = Json::array(), floats = Json::array();
    for (const auto& [channel, value] : settings.vectors) vectors.push_back(AnimatedJson(channel, value, VectorJson));
    for (const auto& [channel, value] : settings.floats)
        floats.push_back(AnimatedJson(channel, value, [](double v) { return Json(v); }));
    // Doubles are written in their shortest form that reads back exactly.
    Json root = {{"format", kSettingsFormat},
                 {"version", kSettingsVersion},
                 {"description", settings.description},
                 {"frames", settings.frames},
                 {"world", world},
                 {"vectors", vectors},
                 {"floats", floats}};
    return root.dump();
}

SceneSettings DecodeSettings(const std::string& text, const std::string& file) {
    const std::string notOurs = "the file holds channels but no scene settings that channel-host saved";
    const std::string settingsFile = file + " (scene settings)";
    // Through the scene reader's parser, with its nesting limit: a damaged
    // block is refused before it costs more than its own size. Text that is
    // no JSON object at all was never ours.
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text[start] != '{') throw InputError(file + ": " + notOurs);
    const Json root = ParseJson(text, settingsFile);
    // A "format" that is no string is not ours either (value() would throw).
    if (!root.is_object() || !root.contains("format") || !root["format"].is_string() ||
        root["format"].get<std::string>() != kSettingsFormat) {
        throw InputError(file + ": " + notOurs);
    }
    JsonReader r(settingsFile, nullptr);
    r.Keys(root, "", {"format", "version", "description", "frames", "world", "vectors", "floats"});
    if (r.Integer(r.Required(root, "", "version"), "version") != kSettingsVersion) {
        r.Fail("version", "saved by another version of channel-host (" + root["version"].dump() + ")");
    }
    SceneSettings s;
    s.description = r.String(r.Required(root, "", "description"), "description");
    s.frames = ReadFrameCount(r, r.Required(root, "", "frames"), "frames");
    s.world = ReadWorld(r, r.Required(root, "", "world"), "world");
    auto each = [&](const char* section, auto read) {
        const Json& list = r.Required(root, "", section);
        r.Array(list, section);
        for (size_t i = 0; i < list.size(); ++i) {
            std::string p = Index(section, i);
            r.Object(list[i], p);
            r.Keys(list[i], p, {"channel", "value", "keys"});
            int64_t channel = r.Integer(r.Required(list[i], p, "channel"), Child(p, "channel"));
            if (channel < 0 || channel > INT32_MAX) r.Fail(Child(p, "channel"), "no such channel");
            read(uint32_t(channel), list[i], p);
        }
    };
    each("vectors", [&](uint32_t channel, const Json& j, const std::string& p) {
        s.vectors.emplace_back(channel, ReadVectorValue(r, j, p));
    });
    each("floats", [&](uint32_t channel, const Json& j, const std::string& p) {
        s.floats.emplace_back(channel, ReadFloatValue(r, j, p));
    });
    return s;
}

}  // namespace chost
