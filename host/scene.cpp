// Reading a JSON scene: every key, type and value is checked, and the first
// problem is reported with the file and the key path where it is.
#include "scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ode_companions_standin.h"

namespace chost {
namespace {

using nlohmann::json;

// Places are built up from the root, whose place is the empty string: Child("", "bodies") gives
// "bodies", Index of that with 2 gives "bodies[2]", and Child of that with "mass" gives
// "bodies[2].mass". Error messages show the result, so the empty case keeps a leading dot out of
// them.
std::string Child(const std::string& place, const std::string& key) { return place.empty() ? key : place + "." + key; }
std::string Index(const std::string& place, size_t i) { return place + "[" + std::to_string(i) + "]"; }

// Levenshtein distance in a single row: after pass i, row[j] is the cost of turning the first i
// characters of `a` into the first j of `b`. Insertions, deletions and replacements cost 1 each,
// so "postion" is 1 away from "position". An empty string is as far away as the other is long.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Kept before row[j] is overwritten: the old value is the diagonal neighbour of the
            // next column.
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Names a value for the "got ..." half of a message. Integers must be tested before is_number(),
// which is true for them too; what is left for the last line from parsed text is an array or an
// object, so "an" fits both.
std::string Describe(const json& j) {
    if (j.is_string()) return "the string \"" + j.get<std::string>() + "\"";
    if (j.is_number_integer() || j.is_number_unsigned()) return "the integer " + j.dump();
    if (j.is_number()) return "the number " + j.dump();
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
    if (j.is_null()) return "null";
    return std::string("an ") + j.type_name();
}

// Deeper values are refused while parsing: a scene nests six levels, and
// each open level costs the finder below a frame.
constexpr int kMaxNesting = 64;

// Thrown from inside the parser's callback. It is unrelated to json::exception, so ParseScene can
// catch it apart and report a key path instead of a line and column.
struct NestedTooDeep {
    std::string place;
};

// Finds keys that appear twice in one object: the parser itself keeps only
// the last of them without a word. Throws NestedTooDeep past kMaxNesting.
// Places are put together only when one is reported, so that memory grows
// with the nesting, not with its square.
class DuplicateKeyFinder {
public:
    // Called by the parser at each event while the text is read; frames_ mirrors the objects and
    // arrays open at that moment. It returns true throughout, because false would make the parser
    // drop the value from the result.
    bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
        using E = json::parse_event_t;
        switch (event) {
            case E::object_start:
            case E::array_start:
                // With 64 levels open, the opening of a 65th is refused before it gets a frame.
                // Place() stops short of the innermost frame's own position, so the index or key
                // it has reached is added here to point at the value being opened.
                if (frames_.size() >= size_t(kMaxNesting)) {
                    const Frame& parent = frames_.back();
                    throw NestedTooDeep{parent.array ? Index(Place(), parent.next) : Child(Place(), parent.key)};
                }
                frames_.push_back(Frame{event == E::array_start, 0, "", {}});
                break;
            case E::object_end:
            case E::array_end:
                // The frame goes first, so that ElementDone counts the finished object or array as
                // an element of the one around it and not of itself.
                frames_.pop_back();
                ElementDone();
                break;
            case E::key: {
                Frame& frame = frames_.back();
                frame.key = parsed.get<std::string>();
                // insert() answers false for a key this object already had. Only the first
                // duplicate is kept, and parsing goes on, so a syntax error further down is
                // reported in preference to it.
                if (!frame.keys.insert(frame.key).second && duplicate_.empty()) {
                    duplicate_ = Child(Place(), frame.key);
                }
                break;
            }
            case E::value:
                ElementDone();
                break;
        }
        return true;
    }
    const std::string& Duplicate() const { return duplicate_; }

private:
    // One open object or array. An array uses `next`, the index of the element being read; an
    // object uses `key`, the key read last, and `keys`, all it has had so far.
    struct Frame {
        bool array;
        size_t next;
        std::string key;
        std::set<std::string> keys;
    };
    // Where the innermost open object or array sits.
    std::string Place() const {
        // Each outer frame tells where the next inner one sits, so the last frame is left out. For
        // {"bodies": [{"name": 1, "name": 2}]} three frames are open at the second "name": the
        // root gives "bodies", the array adds "[0]", and the caller appends ".name".
        std::string place;
        for (size_t i = 0; i + 1 < frames_.size(); ++i) {
            place = frames_[i].array ? Index(place, frames_[i].next) : Child(place, frames_[i].key);
        }
        return place;
    }
    // Runs after a plain value and after a closed object or array. Objects need no count, since
    // their next key event replaces `key`, and after the root value itself no frame is left.
    void ElementDone() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().next;
    }
    std::vector<Frame> frames_;
    std::string duplicate_;
};

// Typed access to JSON values for both ParseScene and DecodeSettings. Each check either returns or
// throws through Fail, so the code after a call may rely on what was checked. Callers pass the
// place along with the value, as a json value does not know where it sits.
class Reader {
public:
    Reader(const std::string& file, std::vector<std::string>* warnings) : file_(file), warnings_(warnings) {}

    // Has to throw on every path: callers carry on after the `if` as though the value were good,
    // and [[noreturn]] tells the compiler so. The root's empty place is left out of the message.
    [[noreturn]] void Fail(const std::string& place, const std::string& what) const {
        throw InputError(file_ + ": " + (place.empty() ? "" : place + ": ") + what);
    }
    void Warn(const std::string& place, const std::string& what) const {
        // A null list means that the caller does not want warnings, as in DecodeSettings.
        if (warnings_) warnings_->push_back(file_ + ": " + place + ": " + what);
    }

    void Object(const json& j, const std::string& place) const {
        if (!j.is_object()) Fail(place, "expected an object, got " + Describe(j));
    }
    void Array(const json& j, const std::string& place) const {
        if (!j.is_array()) Fail(place, "expected an array, got " + Describe(j));
    }
    // Expects `j` to be an object already, which callers check first. Stops at the first key
    // outside `allowed`; keys that are allowed but absent are not its concern.
    void Keys(const json& j, const std::string& place, std::initializer_list<const char*> allowed) const {
        for (const auto& item : j.items()) {
            const std::string& key = item.key();
            if (std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; })) continue;
            std::string what = "unknown key \"" + key + "\"";
            const char* best = nullptr;
            // A distance of 3 or more is no suggestion, so at most two edits count as a slip. The
            // strict comparison below lets the earlier name in `allowed` win a tie. Without a near
            // name the whole list is printed.
            size_t best_distance = 3;  // suggest only near misses
            for (const char* a : allowed) {
                size_t d = EditDistance(key, a);
                if (d < best_distance) best = a, best_distance = d;
            }
            if (best) {
                what += " (did you mean \"" + std::string(best) + "\"?)";
            } else {
                what += "; known keys here:";
                for (const char* a : allowed) what += std::string(" ") + a;
            }
            Fail(Child(place, key), what);
        }
    }
    // Returns a reference into `j`, not a copy, so it is good only as long as `j` is.
    const json& Required(const json& j, const std::string& place, const char* key) const {
        auto it = j.find(key);
        if (it == j.end()) Fail(place, "missing key \"" + std::string(key) + "\"");
        return *it;
    }

    // Integers pass as well and are converted, so 2 and 2.0 mean the same wherever a Number is
    // read. Compare Integer, which refuses 2.0.
    double Number(const json& j, const std::string& place) const {
        if (!j.is_number()) Fail(place, "expected a number, got " + Describe(j));
        double v = j.get<double>();
        if (!std::isfinite(v)) Fail(place, "number out of range");
        return v;
    }
    // A number that reaches the channels as a 32-bit float.
    double FloatNumber(const json& j, const std::string& place) const {
        double v = Number(j, place);
        // Only warns: 1e39, say, is above the largest float of about 3.4e38 but is still returned
        // unchanged as a double.
        if (std::fabs(v) > FLT_MAX) Warn(place, j.dump() + " does not fit in a 32-bit float and becomes infinite");
        return v;
    }
    double Positive(const json& j, const std::string& place) const {
        double v = Number(j, place);
        if (!(v > 0)) Fail(place, "must be positive, got " + j.dump());
        return v;
    }
    double NotNegative(const json& j, const std::string& place) const {
        double v = Number(j, place);
        if (v < 0) Fail(place, "must not be negative, got " + j.dump());
        return v;
    }
    // Both ends are allowed. It takes the JSON value rather than the double already read, so that
    // the message can quote it; callers keep the value from their own read.
    void Within(const json& j, const std::string& place, double lo, double hi, const char* unit) const {
        double v = Number(j, place);
        if (v < lo || v > hi) {
            char range[96];
            snprintf(range, sizeof range, "must lie within [%g, %g] %s, got ", lo, hi, unit);
            Fail(place, range + j.dump());
        }
    }
    int64_t Integer(const json& j, const std::string& place) const {
        if (!j.is_number_integer() && !j.is_number_unsigned()) Fail(place, "expected an integer, got " + Describe(j));
        // The parser stores whole numbers without a minus sign as unsigned 64-bit. One above
        // INT64_MAX would turn negative in the conversion below, so it is refused first.
        if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT64_MAX)) Fail(place, "integer out of range");
        return j.get<int64_t>();
    }
    // Shared by scenes and saved settings, so that both hold to the same kMaxFrames. Zero frames
    // are allowed.
    int64_t FrameCount(const json& j, const std::string& place) const {
        int64_t v = Integer(j, place);
        if (v < 0) Fail(place, "must not be negative, got " + j.dump());
        if (v > kMaxFrames) Fail(place, "must be at most " + std::to_string(kMaxFrames) + ", got " + j.dump());
        return v;
    }
    int32_t Integer32(const json& j, const std::string& place) const {
        int64_t v = Integer(j, place);
        // Compared while still 64 bits wide; after the cast an excess would have been cut off
        // unseen.
        if (v < INT32_MIN || v > INT32_MAX) Fail(place, "must fit in 32 bits, got " + j.dump());
        return int32_t(v);
    }
    bool Boolean(const json& j, const std::string& place) const {
        if (!j.is_boolean()) Fail(place, "expected true or false, got " + Describe(j));
        return j.get<bool>();
    }
    std::string String(const json& j, const std::string& place) const {
        if (!j.is_string()) Fail(place, "expected a string, got " + Describe(j));
        return j.get<std::string>();
    }
    std::string Name(const json& j, const std::string& place) const {
        std::string name = String(Required(j, place, "name"), Child(place, "name"));
        if (name.empty()) Fail(Child(place, "name"), "a name must not be empty");
        return name;
    }
    // `out` must have room for `count` doubles. The length has to match exactly, and a bad element
    // is reported under its own index. `to_float` changes only whether a value too large for a
    // float is warned about; what is stored is a double either way.
    void Numbers(const json& j, const std::string& place, size_t count, double* out, bool to_float) const {
        if (!j.is_array() || j.size() != count) {
            Fail(place, "expected an array of " + std::to_string(count) + " numbers, got " + Describe(j) +
                            (j.is_array() ? " of " + std::to_string(j.size()) : ""));
        }
        for (size_t i = 0; i < count; ++i)
            out[i] = to_float ? FloatNumber(j[i], Index(place, i)) : Number(j[i], Index(place, i));
    }
    Vec3 Vector(const json& j, const std::string& place, bool to_float) const {
        double v[3];
        Numbers(j, place, 3, v, to_float);
        return Vec3{v[0], v[1], v[2]};
    }

    // `value` or `keys`, exactly one of them.
    template <class T, class ReadValue>
    Animated<T> ReadAnimated(const json& j, const std::string& place, ReadValue read) const {
        // `read` turns one JSON value and its place into a T and does its own checking, so the
        // same code serves vectors and floats, and an error inside a key points at, say,
        // "floats[0].keys[1][1]".
        Animated<T> out;
        bool has_value = j.contains("value"), has_keys = j.contains("keys");
        // Equal flags mean both or neither, and both are errors.
        if (has_value == has_keys)
            Fail(place,
                 has_value ? "give either \"value\" or \"keys\", not both" : "missing key \"value\" (or \"keys\")");
        if (has_value) {
            out.value = read(j["value"], Child(place, "value"));
            return out;
        }
        std::string keys_place = Child(place, "keys");
        const json& keys = j["keys"];
        Array(keys, keys_place);
        if (keys.empty()) Fail(keys_place, "needs at least one key");
        for (size_t i = 0; i < keys.size(); ++i) {
            std::string key_place = Index(keys_place, i);
            const json& key = keys[i];
            if (!key.is_array() || key.size() != 2)
                Fail(key_place, "expected a pair [frame, value], got " + Describe(key));
            // Key frames are read as Number, not Integer, so 2.5 is accepted.
            double frame = Number(key[0], Index(key_place, 0));
            // Strictly increasing, so a repeated frame is refused too: [0, a], [10, b], [10, c]
            // fails at the third key. An earlier key in out.keys implies i >= 1, which makes
            // keys[i - 1] valid.
            if (!out.keys.empty() && !(frame > out.keys.back().first)) {
                Fail(Index(key_place, 0),
                     "key frames must increase, but " + key[0].dump() + " follows " + keys[i - 1][0].dump());
            }
            out.keys.emplace_back(frame, read(key[1], Index(key_place, 1)));
        }
        // `value` holds the first key's value when there are keys, so it is set in either form.
        // The check for an empty list above is what makes front() valid.
        out.value = out.keys.front().second;
        return out;
    }

private:
    // A copy, since DecodeSettings passes a string put together on the spot.
    std::string file_;
    // Not owned and may be null.
    std::vector<std::string>* warnings_;
};

// Reads the world of a scene file and that of saved settings alike, so its keys must stay those
// that EncodeSettings writes. A key that is absent leaves the default from WorldSettings in place.
WorldSettings ReadWorld(const Reader& r, const json& j, const std::string& place) {
    WorldSettings w;
    r.Object(j, place);
    r.Keys(j, place, {"gravity", "step", "iterations", "ground", "erp", "cfm", "linear_damping", "angular_damping"});
    if (j.contains("gravity")) w.gravity = r.Vector(j["gravity"], Child(place, "gravity"), true);
    if (j.contains("step")) {
        w.step = r.Positive(j["step"], Child(place, "step"));
        // Together with Positive this gives 0 < step <= 1.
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
    // An absent key leaves the optional unset, which is not the same as 0: EncodeSettings leaves
    // unset ones out, so the difference survives saving and reading back.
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

// Keys lets through the keys of both shapes; the branch for each shape then refuses the one that
// belongs to the other, with a hint at the right one instead of a bare "unknown key".
BodySpec ReadBody(const Reader& r, const json& j, const std::string& place) {
    BodySpec b;
    r.Object(j, place);
    r.Keys(j, place,
           {"name", "shape", "size", "radius", "mass", "position", "orientation", "velocity", "angular_velocity",
            "friction"});
    b.name = r.Name(j, place);
    std::string shape_place = Child(place, "shape");
    std::string shape = r.String(r.Required(j, place, "shape"), shape_place);
    if (shape == "box") {
        b.shape = Shape::Box;
        if (j.contains("radius"))
            r.Fail(Child(place, "radius"), "a box has no radius; give its edge lengths as \"size\"");
        std::string size_place = Child(place, "size");
        b.size = r.Vector(r.Required(j, place, "size"), size_place, false);
        const double* edges = &b.size.x;
        for (size_t i = 0; i < 3; ++i) {
            // Tested ahead of the range so that a zero or negative edge gets the plainer message.
            // Each edge is checked by itself, and the first bad one is named by its index.
            if (!(edges[i] > 0))
                r.Fail(Index(size_place, i), "edge lengths must be positive, got " + j["size"][i].dump());
            r.Within(j["size"][i], Index(size_place, i), companions::kMinSize, companions::kMaxSize, "m");
        }
    } else if (shape == "sphere") {
        b.shape = Shape::Sphere;
        if (j.contains("size")) r.Fail(Child(place, "size"), "a sphere has no size; give its \"radius\"");
        b.radius = r.Positive(r.Required(j, place, "radius"), Child(place, "radius"));
        r.Within(j["radius"], Child(place, "radius"), companions::kMinSize, companions::kMaxSize, "m");
    } else {
        r.Fail(shape_place, "expected \"box\" or \"sphere\", got " + Describe(j["shape"]));
    }
    b.mass = r.Positive(r.Required(j, place, "mass"), Child(place, "mass"));
    r.Within(j["mass"], Child(place, "mass"), companions::kMinMass, companions::kMaxMass, "kg");
    // The simulation takes bodies only within its limits; say so here rather
    // than fail later without a place.
    auto bounded = [&](const char* key, double limit, const char* unit) {
        // An absent key gives a default Vec3. The limit holds for each component, not for the
        // vector's length, so a velocity with all three components at the limit passes.
        if (!j.contains(key)) return Vec3{};
        Vec3 v = r.Vector(j[key], Child(place, key), false);
        for (size_t i = 0; i < 3; ++i) r.Within(j[key][i], Index(Child(place, key), i), -limit, limit, unit);
        return v;
    };
    b.position = bounded("position", companions::kWorldExtent, "m");
    if (j.contains("orientation")) {
        std::string p = Child(place, "orientation");
        // Written straight into the body in the order w, x, y, z; without the key the body keeps
        // its default orientation.
        r.Numbers(j["orientation"], p, 4, b.orientation, false);
        double norm = std::sqrt(b.orientation[0] * b.orientation[0] + b.orientation[1] * b.orientation[1] +
                                b.orientation[2] * b.orientation[2] + b.orientation[3] * b.orientation[3]);
        // Only a length of practically 0 is refused, as it gives no direction to scale up. Other
        // lengths pass and are stored as given: (2, 0, 0, 0) stays that way here.
        if (!(norm > 1e-9)) r.Fail(p, "a quaternion (w, x, y, z) of length 0 is no orientation");
    }
    b.velocity = bounded("velocity", companions::kMaxSpeed, "m/s");
    b.angular_velocity = bounded("angular_velocity", companions::kMaxSpeed, "rad/s");
    if (j.contains("friction")) b.friction = r.NotNegative(j["friction"], Child(place, "friction"));
    return b;
}

// Operand names are only collected here, in order and with repeats kept. Whether they exist cannot
// be told yet, because a channel may name one that comes later; CheckOperands looks once
// everything is read.
ChannelSpec ReadChannel(const Reader& r, const json& j, const std::string& place) {
    ChannelSpec c;
    r.Object(j, place);
    r.Keys(j, place, {"name", "command", "info", "operands"});
    c.name = r.Name(j, place);
    bool command = j.contains("command"), info = j.contains("info");
    // The key that is present decides the kind, so exactly one of the two must be there.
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
void CheckOperands(const Reader& r, const Scene& scene, const std::map<std::string, std::string>& kinds) {
    // Names are already known to be unique, so no entry overwrites another.
    std::map<std::string, size_t> channel_index;
    for (size_t i = 0; i < scene.channels.size(); ++i) channel_index[scene.channels[i].name] = i;
    for (size_t i = 0; i < scene.channels.size(); ++i) {
        const ChannelSpec& c = scene.channels[i];
        for (size_t k = 0; k < c.operands.size(); ++k) {
            std::string p = Index(Child(Index("channels", i), "operands"), k);
            // `kinds` holds every name in the scene, channels included. This loop finishes before
            // the search below starts, so an unknown name anywhere is reported ahead of a cycle.
            if (!kinds.count(c.operands[k])) {
                r.Fail(p, "nothing in the scene is named \"" + c.operands[k] +
                              "\" (operands name bodies, vectors, floats, objects or channels)");
            }
            // The search would find this as well, but as a cycle "a" -> "a"; this message is
            // plainer.
            if (c.operands[k] == c.name) r.Fail(p, "channel \"" + c.name + "\" cannot be its own operand");
        }
    }
    // Depth-first search over channel operands; a channel met again while it
    // is still on the path closes a cycle.
    enum Mark { Unvisited, OnPath, Done };
    // OnPath means that the channel's operands are still being followed, Done that nothing
    // reachable from it closes a cycle. Meeting a Done channel again is no error: two channels may
    // share an operand, and it is searched only once.
    std::vector<Mark> marks(scene.channels.size(), Unvisited);
    std::vector<size_t> path;
    // A std::function because the lambda calls itself, which it can do only through a named
    // variable.
    std::function<void(size_t)> visit = [&](size_t i) {
        marks[i] = OnPath;
        path.push_back(i);
        const ChannelSpec& c = scene.channels[i];
        for (size_t k = 0; k < c.operands.size(); ++k) {
            auto it = channel_index.find(c.operands[k]);
            // Bodies, vectors, floats and objects have no operands, so the path ends there.
            if (it == channel_index.end()) continue;
            size_t next = it->second;
            if (marks[next] == OnPath) {
                std::string cycle;
                // Starts at the channel met again, not at the start of the path. If "a" uses "b",
                // "b" uses "c" and "c" uses "b", the path is a, b, c and the message reads "b" ->
                // "c" -> "b", without "a", which only leads into the cycle.
                for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p) {
                    cycle += "\"" + scene.channels[*p].name + "\" -> ";
                }
                cycle += "\"" + scene.channels[next].name + "\"";
                r.Fail(Index(Child(Index("channels", i), "operands"), k), "operands make a cycle: " + cycle);
            }
            if (marks[next] == Unvisited) visit(next);
        }
        // Only after all operands were followed: taking the channel off the path earlier would
        // hide a cycle through a later operand.
        path.pop_back();
        marks[i] = Done;
    };
    for (size_t i = 0; i < scene.channels.size(); ++i) {
        if (marks[i] == Unvisited) visit(i);
    }
}

}  // namespace

// Throws InputError at the first problem, so a Scene that is returned has passed every check.
// Sections are read in the order of the code, whatever their order in the text, because later ones
// refer to names from earlier ones.
Scene ParseScene(const std::string& text, const std::string& file, std::vector<std::string>* warnings) {
    Reader r(file, warnings);
    DuplicateKeyFinder duplicates;
    json root;
    try {
        // Passed by reference because the parser takes its callback by value: a copy would collect
        // the duplicates, and `duplicates` here would stay empty.
        root = json::parse(text, std::ref(duplicates));
    } catch (const NestedTooDeep& e) {
        r.Fail(e.place, "values nested more than " + std::to_string(kMaxNesting) + " levels deep");
    } catch (const json::exception& e) {
        // The library's message reads "[json.exception.parse_error.101] parse
        // error at line L, column C: what"; keep the place and the what. A
        // number beyond a double's range is an out_of_range error, without a
        // place: bad input all the same.
        std::string what = e.what();
        size_t at = what.find("at line ");
        size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
        std::string place, detail = what;
        if (at != std::string::npos && colon != std::string::npos) {
            std::string where = what.substr(at + 8, colon - at - 8);  // "L, column C"
            size_t comma = where.find(", column ");
            place = comma == std::string::npos ? where : where.substr(0, comma) + ":" + where.substr(comma + 9);
            detail = what.substr(colon + 2);
        }
        throw InputError(file + (place.empty() ? "" : ":" + place) + ": " + detail);
    }
    // Has to come before values are read, since `root` holds just one of the two and looks
    // complete.
    if (!duplicates.Duplicate().empty()) r.Fail(duplicates.Duplicate(), "key given twice");
    r.Object(root, "");
    r.Keys(root, "", {"description", "world", "frames", "bodies", "vectors", "floats", "objects", "channels"});

    Scene scene;
    if (root.contains("description")) scene.description = r.String(root["description"], "description");
    if (root.contains("world")) scene.world = ReadWorld(r, root["world"], "world");
    if (root.contains("frames")) scene.frames = r.FrameCount(root["frames"], "frames");

    // Every name is unique across the scene: operands name any of them.
    std::map<std::string, std::string> kinds;  // name -> where it was defined
    // emplace leaves an existing entry alone, so on a clash it->second is still the place of the
    // first definition, which the message names.
    auto define = [&](const std::string& name, const std::string& place) {
        auto [it, fresh] = kinds.emplace(name, place);
        if (!fresh) r.Fail(Child(place, "name"), "the name \"" + name + "\" is already used by " + it->second);
    };
    // An absent section counts as an empty one. The reader gets each element with its place, such
    // as "vectors[1]".
    auto each = [&](const char* section, auto read) {
        if (!root.contains(section)) return;
        r.Array(root[section], section);
        for (size_t i = 0; i < root[section].size(); ++i) read(root[section][i], Index(section, i));
    };
    each("bodies", [&](const json& j, const std::string& p) {
        scene.bodies.push_back(ReadBody(r, j, p));
        define(scene.bodies.back().name, p);
    });
    each("vectors", [&](const json& j, const std::string& p) {
        r.Object(j, p);
        r.Keys(j, p, {"name", "value", "keys"});
        VectorSpec v;
        v.name = r.Name(j, p);
        v.value =
            r.ReadAnimated<Vec3>(j, p, [&](const json& x, const std::string& xp) { return r.Vector(x, xp, true); });
        define(v.name, p);
        scene.vectors.push_back(std::move(v));
    });
    each("floats", [&](const json& j, const std::string& p) {
        r.Object(j, p);
        r.Keys(j, p, {"name", "value", "keys"});
        FloatSpec f;
        f.name = r.Name(j, p);
        f.value =
            r.ReadAnimated<double>(j, p, [&](const json& x, const std::string& xp) { return r.FloatNumber(x, xp); });
        define(f.name, p);
        scene.floats.push_back(std::move(f));
    });
    // Built after the bodies are read and kept apart from `kinds`, because an object must name a
    // body: the name of a vector or another object will not do.
    std::set<std::string> body_names;
    for (const BodySpec& b : scene.bodies) body_names.insert(b.name);
    each("objects", [&](const json& j, const std::string& p) {
        r.Object(j, p);
        r.Keys(j, p, {"name", "body"});
        ObjectSpec o;
        o.name = r.Name(j, p);
        o.body = r.String(r.Required(j, p, "body"), Child(p, "body"));
        if (!body_names.count(o.body)) r.Fail(Child(p, "body"), "no body is named \"" + o.body + "\"");
        define(o.name, p);
        scene.objects.push_back(std::move(o));
    });
    each("channels", [&](const json& j, const std::string& p) {
        scene.channels.push_back(ReadChannel(r, j, p));
        define(scene.channels.back().name, p);
    });
    // Last, as operands may name anything in any section, including channels further down the
    // list.
    CheckOperands(r, scene, kinds);
    return scene;
}

namespace {

// Written by EncodeSettings and compared by DecodeSettings to recognise its own text. With another
// string here, settings saved before would be taken for foreign ones.
constexpr const char* kSettingsFormat = "channel-host scene";
// DecodeSettings accepts this version alone, neither older nor newer.
constexpr int kSettingsVersion = 1;

json VectorJson(const Vec3& v) { return json::array({v.x, v.y, v.z}); }

// Writes either "value" or "keys", never both, which is the form ReadAnimated insists on. Keys
// become [frame, value] pairs in their stored order.
template <class T, class ToJson>
json AnimatedJson(uint32_t channel, const Animated<T>& a, ToJson to_json) {
    // The double braces matter: a list of pairs that each begin with a string becomes a JSON
    // object, here {"channel": n}.
    json out = {{"channel", channel}};
    if (!a.Keyed()) {
        out["value"] = to_json(a.value);
        return out;
    }
    json keys = json::array();
    for (const auto& [frame, value] : a.keys) keys.push_back(json::array({frame, to_json(value)}));
    out["keys"] = keys;
    return out;
}

}  // namespace

// The counterpart of DecodeSettings, which refuses unknown keys and requires the rest: a key
// added, renamed or dropped here needs the same change there, or for the world in ReadWorld.
std::string EncodeSettings(const SceneSettings& settings) {
    const WorldSettings& w = settings.world;
    json world = {
        {"gravity", VectorJson(w.gravity)}, {"step", w.step}, {"iterations", w.iterations}, {"ground", w.ground}};
    // Unset options are left out rather than written as null, which ReadWorld would refuse as not
    // a number.
    if (w.erp) world["erp"] = *w.erp;
    if (w.cfm) world["cfm"] = *w.cfm;
    if (w.linear_damping) world["linear_damping"] = *w.linear_damping;
    if (w.angular_damping) world["angular_damping"] = *w.angular_damping;
    json vectors = json::array(), floats = json::array();
    for (const auto& [channel, value] : settings.vectors) vectors.push_back(AnimatedJson(channel, value, VectorJson));
    for (const auto& [channel, value] : settings.floats)
        floats.push_back(AnimatedJson(channel, value, [](double v) { return json(v); }));
    // Doubles are written in their shortest form that reads back exactly.
    json root = {{"format", kSettingsFormat},
                 {"version", kSettingsVersion},
                 {"description", settings.description},
                 {"frames", settings.frames},
                 {"world", world},
                 {"vectors", vectors},
                 {"floats", floats}};
    return root.dump();
}

// Tells two failures apart: text that does not carry this program's format mark gets one general
// message, while text that does is checked as strictly as a scene, with the key path of whatever
// is wrong.
SceneSettings DecodeSettings(const std::string& text, const std::string& file) {
    const std::string not_ours = "the file holds channels but no scene settings that channel-host saved";
    // The false turns exceptions off: text that is not JSON gives a discarded value, which the
    // test below treats like any other foreign content.
    json root = json::parse(text, nullptr, false);
    // A "format" that is no string is not ours either (value() would throw).
    if (root.is_discarded() || !root.is_object() || !root.contains("format") || !root["format"].is_string() ||
        root["format"].get<std::string>() != kSettingsFormat) {
        throw InputError(file + ": " + not_ours);
    }
    // No warnings are collected, so a value too large for a float passes silently here.
    Reader r(file + " (scene settings)", nullptr);
    r.Keys(root, "", {"format", "version", "description", "frames", "world", "vectors", "floats"});
    if (r.Integer(r.Required(root, "", "version"), "version") != kSettingsVersion) {
        r.Fail("version", "saved by another version of channel-host (" + root["version"].dump() + ")");
    }
    SceneSettings s;
    s.description = r.String(r.Required(root, "", "description"), "description");
    s.frames = r.FrameCount(r.Required(root, "", "frames"), "frames");
    s.world = ReadWorld(r, r.Required(root, "", "world"), "world");
    // Unlike in ParseScene, the section itself is required, even when empty, because
    // EncodeSettings writes both lists each time.
    auto each = [&](const char* section, auto read) {
        const json& list = r.Required(root, "", section);
        r.Array(list, section);
        for (size_t i = 0; i < list.size(); ++i) {
            std::string p = Index(section, i);
            r.Object(list[i], p);
            r.Keys(list[i], p, {"channel", "value", "keys"});
            // Read as a signed 64-bit number so that -1 is caught here; converted to uint32_t
            // first, it would have become a large channel number. Only the range is checked, not
            // whether such a channel exists.
            int64_t channel = r.Integer(r.Required(list[i], p, "channel"), Child(p, "channel"));
            if (channel < 0 || channel > INT32_MAX) r.Fail(Child(p, "channel"), "no such channel");
            read(uint32_t(channel), list[i], p);
        }
    };
    each("vectors", [&](uint32_t channel, const json& j, const std::string& p) {
        s.vectors.emplace_back(channel, r.ReadAnimated<Vec3>(j, p, [&](const json& x, const std::string& xp) {
            return r.Vector(x, xp, true);
        }));
    });
    each("floats", [&](uint32_t channel, const json& j, const std::string& p) {
        s.floats.emplace_back(channel, r.ReadAnimated<double>(j, p, [&](const json& x, const std::string& xp) {
            return r.FloatNumber(x, xp);
        }));
    });
    return s;
}

}  // namespace chost
