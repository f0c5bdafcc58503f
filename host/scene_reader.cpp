// Reading a JSON scene: the schema of every section over the checked JSON
// reader, names unique across the scene, operands that name something and
// make no cycle.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "ode_companions_standin.h"
#include "scene.h"
#include "scene_schema.h"

namespace chost {
namespace {

// `value` or `keys`, exactly one of them.
template <class T, class ReadValue>
Animated<T> ReadAnimated(const JsonReader& r, const Json& j, const std::string& place, ReadValue read) {
    Animated<T> out;
    bool has_value = j.contains("value"), has_keys = j.contains("keys");
    if (has_value == has_keys)
        r.Fail(place,
               has_value ? "give either \"value\" or \"keys\", not both" : "missing key \"value\" (or \"keys\")");
    if (has_value) {
        out.value = read(j["value"], Child(place, "value"));
        return out;
    }
    std::string keys_place = Child(place, "keys");
    const Json& keys = j["keys"];
    r.Array(keys, keys_place);
    if (keys.empty()) r.Fail(keys_place, "needs at least one key");
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string key_place = Index(keys_place, i);
        const Json& key = keys[i];
        if (!key.is_array() || key.size() != 2)
            r.Fail(key_place, "expected a pair [frame, value], got " + Describe(key));
        double frame = r.Number(key[0], Index(key_place, 0));
        if (!out.keys.empty() && !(frame > out.keys.back().first)) {
            r.Fail(Index(key_place, 0),
                   "key frames must increase, but " + key[0].dump() + " follows " + keys[i - 1][0].dump());
        }
        out.keys.emplace_back(frame, read(key[1], Index(key_place, 1)));
    }
    out.value = out.keys.front().second;
    return out;
}

// A vector or float of the scene: its name, and its value or keys.
template <class Spec, class ReadValue>
Spec ReadNamedValue(const JsonReader& r, const Json& j, const std::string& place, ReadValue read_value) {
    r.Object(j, place);
    r.Keys(j, place, {"name", "value", "keys"});
    Spec spec;
    spec.name = r.Name(j, place);
    spec.value = read_value(r, j, place);
    return spec;
}

BodySpec ReadBody(const JsonReader& r, const Json& j, const std::string& place) {
    BodySpec b;
    companions::BodyDescription& d = b.description;
    r.Object(j, place);
    r.Keys(j, place,
           {"name", "shape", "size", "radius", "mass", "position", "orientation", "velocity", "angular_velocity",
            "friction"});
    b.name = r.Name(j, place);
    std::string shape_place = Child(place, "shape");
    std::string shape = r.String(r.Required(j, place, "shape"), shape_place);
    if (shape == "box") {
        d.shape = companions::BodyShape::kBox;
        if (j.contains("radius"))
            r.Fail(Child(place, "radius"), "a box has no radius; give its edge lengths as \"size\"");
        std::string size_place = Child(place, "size");
        r.Numbers(r.Required(j, place, "size"), size_place, 3, d.size, false);
        for (size_t i = 0; i < 3; ++i) {
            if (!(d.size[i] > 0))
                r.Fail(Index(size_place, i), "edge lengths must be positive, got " + j["size"][i].dump());
            r.Within(j["size"][i], Index(size_place, i), companions::kMinSize, companions::kMaxSize, "m");
        }
    } else if (shape == "sphere") {
        d.shape = companions::BodyShape::kSphere;
        if (j.contains("size")) r.Fail(Child(place, "size"), "a sphere has no size; give its \"radius\"");
        d.size[0] = r.Positive(r.Required(j, place, "radius"), Child(place, "radius"));
        d.size[1] = d.size[2] = 0;
        r.Within(j["radius"], Child(place, "radius"), companions::kMinSize, companions::kMaxSize, "m");
    } else {
        r.Fail(shape_place, "expected \"box\" or \"sphere\", got " + Describe(j["shape"]));
    }
    d.mass = r.Positive(r.Required(j, place, "mass"), Child(place, "mass"));
    r.Within(j["mass"], Child(place, "mass"), companions::kMinMass, companions::kMaxMass, "kg");
    // The simulation takes bodies only within its limits; say so here rather
    // than fail later without a place.
    auto bounded = [&](const char* key, double limit, const char* unit, double* out) {
        if (!j.contains(key)) return;
        r.Numbers(j[key], Child(place, key), 3, out, false);
        for (size_t i = 0; i < 3; ++i) r.Within(j[key][i], Index(Child(place, key), i), -limit, limit, unit);
    };
    bounded("position", companions::kWorldExtent, "m", d.position);
    if (j.contains("orientation")) {
        std::string p = Child(place, "orientation");
        r.Numbers(j["orientation"], p, 4, d.orientation, false);
        // The simulation's own length, so that what is read here is a body it makes.
        if (!(companions::QuaternionLength(d.orientation) > 0.0))
            r.Fail(p, "a quaternion (w, x, y, z) of length 0 is no orientation");
    }
    bounded("velocity", companions::kMaxSpeed, "m/s", d.linearVelocity);
    bounded("angular_velocity", companions::kMaxSpeed, "rad/s", d.angularVelocity);
    if (j.contains("friction")) d.friction = r.NotNegative(j["friction"], Child(place, "friction"));
    return b;
}

ChannelSpec ReadChannel(const JsonReader& r, const Json& j, const std::string& place) {
    ChannelSpec c;
    r.Object(j, place);
    r.Keys(j, place, {"name", "command", "info", "operands"});
    c.name = r.Name(j, place);
    bool command = j.contains("command"), info = j.contains("info");
    if (command == info) {
        r.Fail(place, command ? "give either \"command\" or \"info\", not both"
                              : "missing key \"command\" (a command channel) or \"info\" (an info value channel)");
    }
    c.kind = command ? ChannelKind::Command : ChannelKind::Info;
    const char* key = command ? "command" : "info";
    c.number = r.Integer32(j[key], Child(place, key));
    if (j.contains("operands")) {
        std::string p = Child(place, "operands");
        r.Array(j["operands"], p);
        for (size_t i = 0; i < j["operands"].size(); ++i) {
            std::string name = r.String(j["operands"][i], Index(p, i));
            if (name.empty()) r.Fail(Index(p, i), "an operand name must not be empty");
            c.operands.push_back(name);
        }
    }
    return c;
}

// Operands must name something of the scene, and channels must not be
// operands of themselves, directly or through others.
void RefuseBadOperands(const JsonReader& r, const Scene& scene, const std::map<std::string, std::string>& kinds) {
    std::map<std::string, size_t> channel_index;
    for (size_t i = 0; i < scene.channels.size(); ++i) channel_index[scene.channels[i].name] = i;
    for (size_t i = 0; i < scene.channels.size(); ++i) {
        const ChannelSpec& c = scene.channels[i];
        for (size_t k = 0; k < c.operands.size(); ++k) {
            std::string p = Index(Child(Index("channels", i), "operands"), k);
            if (!kinds.count(c.operands[k])) {
                r.Fail(p, "nothing in the scene is named \"" + c.operands[k] +
                              "\" (operands name bodies, vectors, floats, objects or channels)");
            }
            if (c.operands[k] == c.name) r.Fail(p, "channel \"" + c.name + "\" cannot be its own operand");
        }
    }
    // Depth-first search over channel operands; a channel met again while it
    // is still on the path closes a cycle.
    enum Mark { Unvisited, OnPath, Done };
    std::vector<Mark> marks(scene.channels.size(), Unvisited);
    std::vector<size_t> path;
    std::function<void(size_t)> visit = [&](size_t i) {
        marks[i] = OnPath;
        path.push_back(i);
        const ChannelSpec& c = scene.channels[i];
        for (size_t k = 0; k < c.operands.size(); ++k) {
            auto it = channel_index.find(c.operands[k]);
            if (it == channel_index.end()) continue;
            size_t next = it->second;
            if (marks[next] == OnPath) {
                std::string cycle;
                for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p) {
                    cycle += "\"" + scene.channels[*p].name + "\" -> ";
                }
                cycle += "\"" + scene.channels[next].name + "\"";
                r.Fail(Index(Child(Index("channels", i), "operands"), k), "operands make a cycle: " + cycle);
            }
            if (marks[next] == Unvisited) visit(next);
        }
        path.pop_back();
        marks[i] = Done;
    };
    for (size_t i = 0; i < scene.channels.size(); ++i) {
        if (marks[i] == Unvisited) visit(i);
    }
}

}  // namespace

Vec3 ReadVector(const JsonReader& r, const Json& j, const std::string& place, bool to_float) {
    double v[3];
    r.Numbers(j, place, 3, v, to_float);
    return Vec3{v[0], v[1], v[2]};
}

int64_t ReadFrameCount(const JsonReader& r, const Json& j, const std::string& place) {
    int64_t v = r.Integer(j, place);
    if (v < 0) r.Fail(place, "must not be negative, got " + j.dump());
    if (v > kMaxFrames) r.Fail(place, "must be at most " + std::to_string(kMaxFrames) + ", got " + j.dump());
    return v;
}

WorldSettings ReadWorld(const JsonReader& r, const Json& j, const std::string& place) {
    WorldSettings w;
    r.Object(j, place);
    r.Keys(j, place, {"gravity", "step", "iterations", "ground", "erp", "cfm", "linear_damping", "angular_damping"});
    if (j.contains("gravity")) w.gravity = ReadVector(r, j["gravity"], Child(place, "gravity"), true);
    if (j.contains("step")) {
        w.step = r.Positive(j["step"], Child(place, "step"));
        if (w.step > 1) r.Fail(Child(place, "step"), "must not exceed 1 s, got " + j["step"].dump());
    }
    if (j.contains("iterations")) {
        std::string p = Child(place, "iterations");
        w.iterations = r.Integer32(j["iterations"], p);
        if (w.iterations < 1 || w.iterations > companions::kMaxIterations) {
            r.Fail(p, "must lie within [1, " + std::to_string(companions::kMaxIterations) + "], got " +
                          j["iterations"].dump());
        }
    }
    if (j.contains("ground")) w.ground = r.Boolean(j["ground"], Child(place, "ground"));
    auto fraction = [&](const char* key, std::optional<double>* out) {
        if (!j.contains(key)) return;
        std::string p = Child(place, key);
        double v = r.Number(j[key], p);
        if (v < 0 || v > 1) r.Fail(p, "must lie in [0, 1], got " + j[key].dump());
        *out = v;
    };
    fraction("erp", &w.erp);
    fraction("linear_damping", &w.linear_damping);
    fraction("angular_damping", &w.angular_damping);
    if (j.contains("cfm")) w.cfm = r.NotNegative(j["cfm"], Child(place, "cfm"));
    return w;
}

Animated<Vec3> ReadVectorValue(const JsonReader& r, const Json& j, const std::string& place) {
    return ReadAnimated<Vec3>(r, j, place,
                              [&](const Json& x, const std::string& xp) { return ReadVector(r, x, xp, true); });
}

Animated<double> ReadFloatValue(const JsonReader& r, const Json& j, const std::string& place) {
    return ReadAnimated<double>(r, j, place,
                                [&](const Json& x, const std::string& xp) { return r.FloatNumber(x, xp); });
}

Scene ParseScene(const std::string& text, const std::string& file, std::vector<std::string>* warnings) {
    JsonReader r(file, warnings);
    const Json root = ParseJson(text, file);
    r.Object(root, "");
    r.Keys(root, "", {"description", "world", "frames", "bodies", "vectors", "floats", "objects", "channels"});

    Scene scene;
    if (root.contains("description")) scene.description = r.String(root["description"], "description");
    if (root.contains("world")) scene.world = ReadWorld(r, root["world"], "world");
    if (root.contains("frames")) scene.frames = ReadFrameCount(r, root["frames"], "frames");

    // Every name is unique across the scene: operands name any of them.
    std::map<std::string, std::string> kinds;  // name -> where it was defined
    auto define = [&](const std::string& name, const std::string& place) {
        auto [it, fresh] = kinds.emplace(name, place);
        if (!fresh) r.Fail(Child(place, "name"), "the name \"" + name + "\" is already used by " + it->second);
    };
    auto each = [&](const char* section, auto read) {
        if (!root.contains(section)) return;
        r.Array(root[section], section);
        for (size_t i = 0; i < root[section].size(); ++i) read(root[section][i], Index(section, i));
    };
    each("bodies", [&](const Json& j, const std::string& p) {
        scene.bodies.push_back(ReadBody(r, j, p));
        define(scene.bodies.back().name, p);
    });
    each("vectors", [&](const Json& j, const std::string& p) {
        scene.vectors.push_back(ReadNamedValue<VectorSpec>(r, j, p, ReadVectorValue));
        define(scene.vectors.back().name, p);
    });
    each("floats", [&](const Json& j, const std::string& p) {
        scene.floats.push_back(ReadNamedValue<FloatSpec>(r, j, p, ReadFloatValue));
        define(scene.floats.back().name, p);
    });
    std::set<std::string> body_names;
    for (const BodySpec& b : scene.bodies) body_names.insert(b.name);
    each("objects", [&](const Json& j, const std::string& p) {
        r.Object(j, p);
        r.Keys(j, p, {"name", "body"});
        ObjectSpec o;
        o.name = r.Name(j, p);
        o.body = r.String(r.Required(j, p, "body"), Child(p, "body"));
        if (!body_names.count(o.body)) r.Fail(Child(p, "body"), "no body is named \"" + o.body + "\"");
        define(o.name, p);
        scene.objects.push_back(std::move(o));
    });
    each("channels", [&](const Json& j, const std::string& p) {
        scene.channels.push_back(ReadChannel(r, j, p));
        define(scene.channels.back().name, p);
    });
    RefuseBadOperands(r, scene, kinds);
    return scene;
}

}  // namespace chost
