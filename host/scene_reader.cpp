// Reading a JSON scene: the schema of every section over the checked JSON
// reader, names unique across the scene, operands that name something of
// the right kind.
#include "scene_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "control_channels.h"
#include "corvane_host.h"
#include "float_rules.h"
#include "ode_companions_standin.h"
#include "plain_json.h"

namespace chost {
namespace {

// A limit as messages give it.
std::string Number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

// The refusal of an operand list longer than the host links to one channel.
std::string TooManyOperands() {
    // ReadChannel and the stream's bound on "operands" in ReadScene both use this text, so a list
    // that is too long reads the same whichever of them refuses it.
    return "a channel has at most " + std::to_string(corvane::kMaxLinksPerChannel) + " operands";
}

// Beyond 2^53 two whole frames can be one double: 2^53 + 1 reads as 2^53.
constexpr int64_t kMostKeyFrame = int64_t(1) << 53;

bool BeyondWholeFrames(const Json& j, double frame) {
    if (j.is_number_unsigned()) return j.get<uint64_t>() > uint64_t(kMostKeyFrame);
    if (j.is_number_integer()) {
        const int64_t n = j.get<int64_t>();
        return n > kMostKeyFrame || n < -kMostKeyFrame;
    }
    return std::fabs(frame) > double(kMostKeyFrame);
}

// `value` or `keys`, exactly one of them.
template <class T, class ReadValue>
Animated<T> ReadAnimated(const JsonReader& r, const Json& j, const std::string& place, ReadValue read) {
    Animated<T> out;
    bool hasValue = j.contains("value"), hasKeys = j.contains("keys");
    if (hasValue == hasKeys)
        r.Fail(place, hasValue ? "give either \"value\" or \"keys\", not both" : "missing key \"value\" (or \"keys\")");
    if (hasValue) {
        out.value = read(j["value"], Child(place, "value"));
        return out;
    }
    std::string keysPlace = Child(place, "keys");
    const Json& keys = j["keys"];
    r.Array(keys, keysPlace);
    if (keys.empty()) r.Fail(keysPlace, "needs at least one key");
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string keyPlace = Index(keysPlace, i);
        const Json& key = keys[i];
        if (!key.is_array() || key.size() != 2)
            r.Fail(keyPlace, "expected a pair [frame, value], got " + Describe(key));
        double frame = r.Number(key[0], Index(keyPlace, 0));
        if (BeyondWholeFrames(key[0], frame)) {
            r.Fail(Index(keyPlace, 0), "a key frame must be from -" + std::to_string(kMostKeyFrame) + " to " +
                                           std::to_string(kMostKeyFrame) +
                                           " (2^53), where each whole frame is a number of its own; got " +
                                           key[0].dump());
        }
        if (!out.keys.empty() && !(frame > out.keys.back().first)) {
            r.Fail(Index(keyPlace, 0),
                   "key frames must increase, but " + key[0].dump() + " follows " + keys[i - 1][0].dump());
        }
        out.keys.emplace_back(frame, read(key[1], Index(keyPlace, 1)));
    }
    out.value = out.keys.front().second;
    return out;
}

// The message for an entry of `vectors` or `floats` that has no value.
void RefuseValueless(const JsonReader& r, const Json& j, const std::string& place, const char* control) {
    // Runs before ReadAnimated so that the message can also name the control form, which
    // ReadAnimated knows nothing of. Having both "value" and "keys" passes here and is refused
    // there.
    if (!j.contains("value") && !j.contains("keys"))
        r.Fail(place, std::string("missing key \"value\" (or \"keys\", or ") + control + ")");
}

// One of x, y, z of a control vector: a number a float can hold, or a name.
ComponentEntry ReadComponent(const JsonReader& r, const Json& j, const std::string& place) {
    ComponentEntry c;
    if (j.is_string()) {
        c.operand = j.get<std::string>();
        if (c.operand.empty()) r.Fail(place, "a float's name must not be empty");
        r.PlainName(c.operand, place);
        return c;
    }
    if (!j.is_number()) r.Fail(place, "expected a number or the name of a float, got " + Describe(j));
    c.number = r.Number(j, place);
    if (std::isinf(RoundToFloat(c.number))) r.Fail(place, j.dump() + " does not fit in a 32-bit float");
    return c;
}

// A vector: a value or keys, or "from", the components of a control vector.
VectorEntry ReadVectorEntry(const JsonReader& r, const Json& j, const std::string& place) {
    r.Object(j, place);
    r.Keys(j, place, {"name", "value", "keys", "from"});
    VectorEntry entry;
    entry.name = r.Name(j, place);
    if (!j.contains("from")) {
        RefuseValueless(r, j, place, "\"from\" for a control vector");
        entry.value = ReadVectorValue(r, j, place);
        return entry;
    }
    const std::string fromPlace = Child(place, "from");
    if (j.contains("value") || j.contains("keys"))
        r.Fail(fromPlace, "a control vector has no \"value\" or \"keys\"; give one or the other");
    const Json& from = j["from"];
    if (!from.is_array() || from.size() != 3) {
        r.Fail(fromPlace, "expected an array of 3 numbers or float names, got " + Describe(from) +
                              (from.is_array() ? " of " + std::to_string(from.size()) : ""));
    }
    entry.from.emplace();
    for (size_t i = 0; i < 3; ++i) (*entry.from)[i] = ReadComponent(r, from[i], Index(fromPlace, i));
    return entry;
}

// The float a term, an integral or a derivative reads.
std::string ReadOperandName(const JsonReader& r, const Json& j, const std::string& place) {
    std::string name = r.String(j, place);
    if (name.empty()) r.Fail(place, "a float's name must not be empty");
    r.PlainName(name, place);
    return name;
}

// `[[gain, name], ...]`, at most kMaxControlTerms of them.
std::vector<TermEntry> ReadTerms(const JsonReader& r, const Json& terms, const std::string& termsPlace) {
    std::vector<TermEntry> out;
    r.Array(terms, termsPlace);
    if (terms.size() > size_t(companions::kMaxControlTerms)) {
        r.Fail(termsPlace, "a control float has at most " + std::to_string(companions::kMaxControlTerms) +
                               " terms, got " + std::to_string(terms.size()));
    }
    for (size_t i = 0; i < terms.size(); ++i) {
        const std::string termPlace = Index(termsPlace, i);
        const Json& term = terms[i];
        if (!term.is_array() || term.size() != 2 || !term[1].is_string())
            r.Fail(termPlace, "expected a pair [gain, float name], got " + Describe(term));
        TermEntry t;
        t.gain = r.Number(term[0], Index(termPlace, 0));
        t.operand = ReadOperandName(r, term[1], Index(termPlace, 1));
        out.push_back(t);
    }
    return out;
}

// `{"gain": k, "of": name}`, with "min" and "max" for an integral.
template <class Entry>
Entry ReadDynamic(const JsonReader& r, const Json& j, const std::string& place, bool integral) {
    r.Object(j, place);
    if (integral) {
        r.Keys(j, place, {"gain", "of", "min", "max"});
    } else {
        r.Keys(j, place, {"gain", "of"});
    }
    Entry e;
    e.gain = r.Number(r.Required(j, place, "gain"), Child(place, "gain"));
    e.operand = ReadOperandName(r, r.Required(j, place, "of"), Child(place, "of"));
    return e;
}

void ReadRange(const JsonReader& r, const Json& j, const std::string& place, double* minimum, double* maximum) {
    if (j.contains("min")) *minimum = r.Number(j["min"], Child(place, "min"));
    if (j.contains("max")) *maximum = r.Number(j["max"], Child(place, "max"));
    if (*minimum > *maximum)
        r.Fail(Child(place, "max"), "must not be below \"min\" (" + j["min"].dump() + "), got " + j["max"].dump());
}

companions::SensorQuantity ReadQuantity(const JsonReader& r, const Json& j, const std::string& place) {
    using companions::BodySensorChannel;
    using companions::SensorQuantity;
    const std::string name = r.String(j, place);
    const char* best = nullptr;
    size_t bestDistance = 3;  // near misses only, as for keys
    for (int q = 0; q < int(SensorQuantity::kCount); ++q) {
        const char* known = BodySensorChannel::QuantityName(SensorQuantity(q));
        if (name == known) return SensorQuantity(q);
        const size_t d = name.size() < 64 ? EditDistance(name, known) : bestDistance;
        if (d < bestDistance) best = known, bestDistance = d;
    }
    r.Fail(place, "unknown quantity \"" + Excerpt(name) + "\"" +
                      (best ? std::string(" (did you mean \"") + best + "\"?)"
                            : std::string("; a sensor reads position.x, velocity.x, body_velocity.x, "
                                          "angular_velocity.x, body_angular_velocity.x (each of x, y, z), "
                                          "roll, pitch or yaw")));
}

// A sensor: `"sensor": quantity, "body": name`.
FloatEntry ReadSensorEntry(const JsonReader& r, const Json& j, const std::string& place, FloatEntry entry) {
    r.Keys(j, place, {"name", "sensor", "body"});
    SensorEntry& sensor = entry.sensor.emplace();
    sensor.quantity = ReadQuantity(r, j["sensor"], Child(place, "sensor"));
    const std::string bodyPlace = Child(place, "body");
    sensor.body = r.String(r.Required(j, place, "body"), bodyPlace);
    if (sensor.body.empty()) r.Fail(bodyPlace, "a body's name must not be empty");
    r.PlainName(sensor.body, bodyPlace);
    return entry;
}

bool IsControlFloat(const Json& j) {
    return j.contains("bias") || j.contains("terms") || j.contains("integral") || j.contains("derivative");
}

// A float: a value or keys, the bias, terms, integral, derivative and range
// of a control float, or a sensor.
FloatEntry ReadFloatEntry(const JsonReader& r, const Json& j, const std::string& place) {
    r.Object(j, place);
    r.Keys(j, place,
           {"name", "value", "keys", "bias", "terms", "integral", "derivative", "min", "max", "sensor", "body"});
    FloatEntry entry;
    entry.name = r.Name(j, place);
    if (j.contains("sensor")) return ReadSensorEntry(r, j, place, std::move(entry));
    if (j.contains("body")) r.Fail(Child(place, "body"), "only a sensor (one with \"sensor\") reads a body");
    if (!IsControlFloat(j)) {
        for (const char* end : {"min", "max"}) {
            if (j.contains(end))
                r.Fail(Child(place, end), "only a control float (one with \"bias\" or \"terms\") has a range");
        }
        RefuseValueless(r, j, place, "\"bias\" and \"terms\" for a control float");
        entry.value = ReadFloatValue(r, j, place);
        return entry;
    }
    for (const char* key : {"value", "keys"}) {
        if (j.contains(key))
            r.Fail(Child(place, key),
                   "a control float (one with \"bias\" or \"terms\") has no \"value\" or \"keys\"; give one or "
                   "the other");
    }
    ControlFloatEntry& c = entry.control.emplace();
    if (j.contains("bias")) c.bias = r.Number(j["bias"], Child(place, "bias"));
    if (j.contains("terms")) c.terms = ReadTerms(r, j["terms"], Child(place, "terms"));
    if (j.contains("integral")) {
        const std::string p = Child(place, "integral");
        c.integral = ReadDynamic<IntegralEntry>(r, j["integral"], p, true);
        ReadRange(r, j["integral"], p, &c.integral->minimum, &c.integral->maximum);
    }
    if (j.contains("derivative"))
        c.derivative = ReadDynamic<TermEntry>(r, j["derivative"], Child(place, "derivative"), false);
    ReadRange(r, j, place, &c.minimum, &c.maximum);
    return entry;
}

// The body's shape and its size: a box's edges or a sphere's radius.
void ReadShape(const JsonReader& r, const Json& j, const std::string& place, companions::BodyDescription* d) {
    std::string shapePlace = Child(place, "shape");
    std::string shape = r.String(r.Required(j, place, "shape"), shapePlace);
    if (shape == "box") {
        d->shape = companions::BodyShape::kBox;
        if (j.contains("radius"))
            r.Fail(Child(place, "radius"), "a box has no radius; give its edge lengths as \"size\"");
        std::string sizePlace = Child(place, "size");
        r.Numbers(r.Required(j, place, "size"), sizePlace, 3, d->size, false);
        for (size_t i = 0; i < 3; ++i) {
            if (!(d->size[i] > 0))
                r.Fail(Index(sizePlace, i), "edge lengths must be positive, got " + j["size"][i].dump());
            r.Within(j["size"][i], Index(sizePlace, i), companions::kMinSize, companions::kMaxSize, "m");
        }
    } else if (shape == "sphere") {
        d->shape = companions::BodyShape::kSphere;
        if (j.contains("size")) r.Fail(Child(place, "size"), "a sphere has no size; give its \"radius\"");
        d->size[0] = r.Positive(r.Required(j, place, "radius"), Child(place, "radius"));
        d->size[1] = d->size[2] = 0;
        r.Within(j["radius"], Child(place, "radius"), companions::kMinSize, companions::kMaxSize, "m");
    } else {
        r.Fail(shapePlace, "expected \"box\" or \"sphere\", got " + Describe(j["shape"]));
    }
}

// Where the body starts and how it moves. The simulation takes bodies only
// within its limits; say so here rather than fail later without a place.
void ReadMotion(const JsonReader& r, const Json& j, const std::string& place, companions::BodyDescription* d) {
    auto bounded = [&](const char* key, double limit, const char* unit, double* out) {
        if (!j.contains(key)) return;
        r.Numbers(j[key], Child(place, key), 3, out, false);
        for (size_t i = 0; i < 3; ++i) r.Within(j[key][i], Index(Child(place, key), i), -limit, limit, unit);
    };
    bounded("position", companions::kWorldExtent, "m", d->position);
    if (j.contains("orientation")) {
        std::string p = Child(place, "orientation");
        const Json& q = j["orientation"];
        if (!q.is_array() || q.size() != 4) {
            r.Fail(p, "expected a quaternion of 4 numbers (w, x, y, z; [1, 0, 0, 0] is no turn), got " + Describe(q) +
                          (q.is_array() ? " of " + std::to_string(q.size()) : ""));
        }
        r.Numbers(q, p, 4, d->orientation, false);
        // The simulation's own length, so that what is read here is a body it makes.
        if (!(companions::QuaternionLength(d->orientation) > 0.0))
            r.Fail(p, "a quaternion (w, x, y, z) of length 0 is no orientation");
    }
    bounded("velocity", companions::kMaxSpeed, "m/s", d->linearVelocity);
    bounded("angular_velocity", companions::kMaxSpeed, "rad/s", d->angularVelocity);
}

// Friction, restitution and the bounce speed of its contacts.
void ReadContact(const JsonReader& r, const Json& j, const std::string& place, companions::BodyDescription* d) {
    if (j.contains("friction")) d->friction = r.NotNegative(j["friction"], Child(place, "friction"));
    if (j.contains("restitution")) {
        const std::string p = Child(place, "restitution");
        d->restitution = r.Number(j["restitution"], p);
        if (d->restitution < 0 || d->restitution > 1) r.Fail(p, "must lie in [0, 1], got " + j["restitution"].dump());
    }
    if (j.contains("bounce_speed")) {
        const std::string p = Child(place, "bounce_speed");
        d->bounceSpeed = r.NotNegative(j["bounce_speed"], p);
        r.Within(j["bounce_speed"], p, 0, companions::kMaxSpeed, "m/s");
    }
}

BodyEntry ReadBody(const JsonReader& r, const Json& j, const std::string& place) {
    BodyEntry b;
    companions::BodyDescription& d = b.description;
    r.Object(j, place);
    r.Keys(j, place,
           {"name", "shape", "size", "radius", "mass", "position", "orientation", "velocity", "angular_velocity",
            "friction", "restitution", "bounce_speed"});
    b.name = r.Name(j, place);
    ReadShape(r, j, place, &d);
    d.mass = r.Positive(r.Required(j, place, "mass"), Child(place, "mass"));
    r.Within(j["mass"], Child(place, "mass"), companions::kMinMass, companions::kMaxMass, "kg");
    ReadMotion(r, j, place, &d);
    ReadContact(r, j, place, &d);
    return b;
}

// The common case of a body or a channel, read from plain text without
// the places that only a message needs: true when the value is one that
// ReadBody or ReadChannel takes, with what they would read; false for
// anything else, which the checked reader then reads and refuses.
namespace quick {

// An integer of either kind the parser gives (a uint64_t only beyond
// INT64_MAX).
bool Integer32(const Json& j, int32_t* out) {
    if (j.is_number_unsigned()) {
        if (j.get<uint64_t>() > uint64_t(INT32_MAX)) return false;
    } else if (!j.is_number_integer() || j.get<int64_t>() < INT32_MIN || j.get<int64_t>() > INT32_MAX) {
        return false;
    }
    *out = int32_t(j.get<int64_t>());
    return true;
}

bool PlainName(const std::string& name) { return !name.empty() && IsPlainText(name); }

class PlainSource {
public:
    explicit PlainSource(PlainJson& in) : in_(in) {}

    template <class Member>
    bool Members(Member member) {
        if (in_.Peek() != '{') return false;
        in_.Expect('{');
        for (bool first = true; in_.More('}', &first);) {
            in_.Key(&key_);
            if (!member(key_)) return false;
        }
        return true;
    }
    bool Number(double* out) {
        const int c = in_.Peek();
        if (c != '-' && !(c >= '0' && c <= '9')) return false;
        *out = in_.Number().get<double>();
        return true;
    }
    bool Numbers(size_t count, double* out) {
        if (in_.Peek() != '[') return false;
        in_.Expect('[');
        bool first = true;
        for (size_t i = 0; i < count; ++i) {
            if (!in_.More(']', &first) || !Number(&out[i])) return false;
        }
        return !in_.More(']', &first);
    }
    bool Text(std::string* out) {
        if (in_.Peek() != '"') return false;
        in_.String(out);
        return true;
    }
    bool Integer(int32_t* out) {
        const int c = in_.Peek();
        return (c == '-' || (c >= '0' && c <= '9')) && Integer32(in_.Number(), out);
    }
    // Read into names kept from one list to the next, so that the list
    // takes only what its names need.
    bool Names(NameList* out) {
        if (in_.Peek() != '[') return false;
        in_.Expect('[');
        size_t count = 0, bytes = 0;
        for (bool first = true; in_.More(']', &first); ++count) {
            if (count == corvane::kMaxLinksPerChannel) return false;
            if (count == names_.size()) names_.emplace_back();
            if (!Text(&names_[count]) || !PlainName(names_[count])) return false;
            bytes += names_[count].size();
        }
        out->reserve(bytes, count);
        for (size_t i = 0; i < count; ++i) out->push_back(names_[i]);
        return true;
    }

private:
    PlainJson& in_;
    std::string key_;
    std::vector<std::string> names_;
};

// The index of `key` among `keys`, or -1; a key met again is -1 too.
template <size_t N>
int KeyIndex(std::string_view key, const std::string_view (&keys)[N], unsigned* seen) {
    for (size_t i = 0; i < N; ++i) {
        // The first character and the length tell most keys apart.
        if (key.size() == keys[i].size() && !key.empty() && key[0] == keys[i][0] && key == keys[i]) {
            if (*seen & (1u << i)) return -1;
            *seen |= 1u << i;
            return int(i);
        }
    }
    return -1;
}

constexpr std::string_view kBodyKeys[] = {"name",        "shape",       "size",     "radius",           "mass",
                                          "position",    "orientation", "velocity", "angular_velocity", "friction",
                                          "restitution", "bounce_speed"};
// In the order of kBodyKeys.
enum BodyKey {
    kName,
    kShape,
    kSize,
    kRadius,
    kMass,
    kPosition,
    kOrientation,
    kVelocity,
    kAngularVelocity,
    kFriction,
    kRestitution,
    kBounceSpeed
};

bool Within(PlainSource& s, double lo, double hi, double* out) { return s.Number(out) && *out >= lo && *out <= hi; }
bool Triple(PlainSource& s, double lo, double hi, double* out) {
    return s.Numbers(3, out) && std::all_of(out, out + 3, [&](double v) { return v >= lo && v <= hi; });
}

// One member of a body; `shape` is 1 for a box, 2 for a sphere.
bool BodyMember(PlainSource& s, int key, BodyEntry* b, int* shape) {
    using namespace companions;
    BodyDescription& d = b->description;
    switch (key) {
        case kName:
            return s.Text(&b->name) && PlainName(b->name);
        case kShape: {
            std::string text;
            if (!s.Text(&text)) return false;
            const std::string_view name = text;
            *shape = name == "box" ? 1 : name == "sphere" ? 2 : 0;
            return *shape != 0;
        }
        case kSize:
            return Triple(s, kMinSize, kMaxSize, d.size);
        case kRadius:
            return Within(s, kMinSize, kMaxSize, &d.size[0]);
        case kMass:
            return Within(s, kMinMass, kMaxMass, &d.mass);
        case kPosition:
            return Triple(s, -kWorldExtent, kWorldExtent, d.position);
        case kOrientation:
            return s.Numbers(4, d.orientation) && QuaternionLength(d.orientation) > 0.0;
        case kVelocity:
            return Triple(s, -kMaxSpeed, kMaxSpeed, d.linearVelocity);
        case kAngularVelocity:
            return Triple(s, -kMaxSpeed, kMaxSpeed, d.angularVelocity);
        case kFriction:
            return s.Number(&d.friction) && d.friction >= 0;
        case kRestitution:
            return Within(s, 0, 1, &d.restitution);
        case kBounceSpeed:
            return Within(s, 0, kMaxSpeed, &d.bounceSpeed);
        default:
            return false;
    }
}

bool Body(PlainSource& s, BodyEntry* b) {
    int shape = 0;
    unsigned seen = 0;
    if (!s.Members([&](const std::string& key) { return BodyMember(s, KeyIndex(key, kBodyKeys, &seen), b, &shape); }))
        return false;
    const bool size = seen & (1u << kSize), radius = seen & (1u << kRadius);
    if (!(seen & (1u << kName)) || !(seen & (1u << kMass)) || shape == 0 || (shape == 1) != size ||
        (shape == 2) != radius)
        return false;
    if (shape == 1) {
        b->description.shape = companions::BodyShape::kBox;
    } else {
        b->description.shape = companions::BodyShape::kSphere;
        b->description.size[1] = b->description.size[2] = 0;
    }
    return true;
}

constexpr std::string_view kChannelKeys[] = {"name", "command", "info", "operands"};

bool Channel(PlainSource& s, ChannelEntry* c) {
    unsigned seen = 0;
    const bool members = s.Members([&](const std::string& key) {
        switch (KeyIndex(key, kChannelKeys, &seen)) {
            case 0:
                return s.Text(&c->name) && PlainName(c->name);
            case 1:
            case 2:
                c->kind = key == "command" ? ChannelKind::Command : ChannelKind::Info;
                return s.Integer(&c->number);
            case 3:
                return s.Names(&c->operands);
            default:
                return false;
        }
    });
    const unsigned kinds = seen & 6u;
    return members && (seen & 1u) && (kinds == 2u || kinds == 4u);
}

}  // namespace quick

// Reads one command or info channel. That its operands exist, and that the channel is not among
// them, is left to RefuseBadOperands, since an operand may name something defined later in the
// file.
ChannelEntry ReadChannel(const JsonReader& r, const Json& j, const std::string& place) {
    ChannelEntry c;
    r.Object(j, place);
    r.Keys(j, place, {"name", "command", "info", "operands"});
    c.name = r.Name(j, place);
    bool command = j.contains("command"), info = j.contains("info");
    // As with "value" and "keys", equal flags mean both or neither. Past this test `command` alone
    // settles the kind and which key holds the number.
    if (command == info) {
        r.Fail(place, command ? "give either \"command\" or \"info\", not both"
                              : "missing key \"command\" (a command channel) or \"info\" (an info value channel)");
    }
    c.kind = command ? ChannelKind::Command : ChannelKind::Info;
    const char* key = command ? "command" : "info";
    c.number = r.Integer32(j[key], Child(place, key));
    if (j.contains("operands")) {
        std::string p = Child(place, "operands");
        const Json& operands = j["operands"];
        r.Array(operands, p);
        // The stream refuses a longer list as it reads it; this is the same
        // rule for a channel handed over whole.
        if (operands.size() > corvane::kMaxLinksPerChannel) r.Fail(p, TooManyOperands());
        // The first pass checks the names and adds up their lengths, the second copies them, so
        // NameList can reserve its text at once. "ab" and "c" give 3 bytes and 2 names, hence room
        // for 5 characters with the two NULs.
        size_t bytes = 0;
        for (size_t i = 0; i < operands.size(); ++i) {
            // A string is taken by reference, without a copy. r.String is reached just for an
            // element that is no string, to refuse it; the second pass depends on this, as it
            // calls get_ref without testing the type.
            const std::string& name = operands[i].is_string() ? operands[i].get_ref<const std::string&>()
                                                              : r.String(operands[i], Index(p, i));
            // An empty name would be stored as a lone NUL and read back as an empty operand, which
            // can name nothing sensible.
            if (name.empty()) r.Fail(Index(p, i), "an operand name must not be empty");
            r.PlainName(name, Index(p, i));
            bytes += name.size();
        }
        c.operands.reserve(bytes, operands.size());
        for (const Json& name : operands) c.operands.push_back(name.get_ref<const std::string&>());
    }
    return c;
}

// Every name of a scene with the place of its first definition, in a hash
// table of its own: eight bytes a slot beside the scene, no copy of a name,
// and a lookup that looks at a name only when a part of its hash matches.
class NameIndex {
public:
    enum Section : uint8_t { kBodies, kVectors, kFloats, kObjects, kChannels };
    struct Place {
        Section section;
        size_t index;
    };

    explicit NameIndex(const Scene& scene) : scene_(scene) {
        const size_t count = scene.bodies.size() + scene.vectors.size() + scene.floats.size() + scene.objects.size() +
                             scene.channels.size();
        size_t slots = 16;
        while (slots < 2 * count) slots *= 2;  // at most half full: short probes
        table_.assign(slots, kEmpty);
        for (int section = 1; section < kSections; ++section)
            first_[section] = first_[section - 1] + Count(Section(section - 1));
        // In the order the sections are defined, so that the first repeat
        // met is the first name defined again.
        for (int section = 0; section < kSections; ++section) {
            const size_t count = Count(Section(section));
            for (size_t i = 0; i < count; ++i) {
                if (i + kAhead < count) Prefetch(NameOf(Place{Section(section), i + kAhead}), false);
                Add(Place{Section(section), i});
            }
        }
    }

    // The first name defined again, in the order the sections are defined
    // (bodies, vectors, floats, objects, channels): its place and the place
    // of its first definition.
    bool FirstRepeat(std::string* name, std::string* place, std::string* first) const {
        if (!repeat_) return false;
        *name = std::string(NameOf(*repeat_));
        *place = PlaceText(*repeat_);
        *first = PlaceText(*Find(*name));
        return true;
    }
    // Lookups in a long row wait on memory for each name in turn; told of
    // the names kAhead lookups ahead, the row waits far less. A first call
    // brings the slot of `name` towards the cache, a second one (`held`)
    // what the slot points to.
    static constexpr size_t kAhead = 16;
    void Prefetch(std::string_view name, bool held) const {
        const size_t slot = std::hash<std::string_view>()(name) & (table_.size() - 1);
        if (!held) {
            __builtin_prefetch(&table_[slot]);
        } else if (table_[slot] != kEmpty) {
            __builtin_prefetch(NameOf(PlaceIn(table_[slot])).data());
        }
    }
    // Where a name of the scene is defined ("bodies[2]").
    std::string PlaceOf(std::string_view name) const { return PlaceText(*Find(name)); }
    bool IsBody(std::string_view name) const {
        const std::optional<Place> found = Find(name);
        return found && found->section == kBodies;
    }
    // The name nearest to `name` within 2 edits (of the nearest, the first
    // in sorted order), or empty. Only names of similar length are
    // compared, and none past kLongest characters: a message costs little
    // whatever the scene holds.
    std::string_view Nearest(std::string_view name) const {
        constexpr size_t kLongest = 64;
        std::string_view best;
        size_t bestDistance = 3;
        if (name.size() > kLongest) return best;
        const std::string wanted(name);
        for (int section = 0; section < kSections; ++section) {
            for (size_t i = 0; i < Count(Section(section)); ++i) {
                const std::string_view e = NameOf(Place{Section(section), i});
                if (e.size() > kLongest || e.size() + 2 < name.size() || name.size() + 2 < e.size()) continue;
                const size_t d = EditDistance(wanted, std::string(e));
                if (d < bestDistance || (d == bestDistance && e < best)) best = e, bestDistance = d;
            }
        }
        return best;
    }

    // The first definition of `name`, or nothing.
    std::optional<Place> Find(std::string_view name) const {
        uint64_t tag = 0;
        const uint64_t held = table_[Slot(name, &tag)];
        if (held == kEmpty) return std::nullopt;
        return PlaceIn(held);
    }
    // A float or an info value channel.
    bool IsFloat(const Place& p) const {
        return p.section == kFloats || (p.section == kChannels && scene_.channels[p.index].kind == ChannelKind::Info);
    }
    // Where the entry at `p` is made among all of the scene's: the
    // sections one after another.
    uint32_t CreationPlace(const Place& p) const { return uint32_t(first_[p.section] + p.index); }

private:
    static constexpr int kSections = 5;
    // A slot: the index (37 bits), the section (3 bits) and 24 bits of the
    // name's hash.
    static constexpr uint64_t kEmpty = UINT64_MAX;
    static constexpr uint64_t kTagBits = 24, kSectionBits = 3;

    size_t Count(Section section) const {
        switch (section) {
            case kBodies:
                return scene_.bodies.size();
            case kVectors:
                return scene_.vectors.size();
            case kFloats:
                return scene_.floats.size();
            case kObjects:
                return scene_.objects.size();
            case kChannels:
                return scene_.channels.size();
        }
        return 0;
    }
    std::string_view NameOf(const Place& p) const {
        switch (p.section) {
            case kBodies:
                return scene_.bodies[p.index].name;
            case kVectors:
                return scene_.vectors[p.index].name;
            case kFloats:
                return scene_.floats[p.index].name;
            case kObjects:
                return scene_.objects[p.index].name;
            case kChannels:
                return scene_.channels[p.index].name;
        }
        return {};
    }
    static std::string PlaceText(const Place& p) {
        static const char* const kNames[] = {"bodies", "vectors", "floats", "objects", "channels"};
        return Index(kNames[p.section], p.index);
    }
    static Place PlaceIn(uint64_t slot) {
        return Place{Section((slot >> kTagBits) & ((1u << kSectionBits) - 1)),
                     size_t(slot >> (kTagBits + kSectionBits))};
    }

    // The slot holding `name`, or the empty one where it would go.
    size_t Slot(std::string_view name, uint64_t* tag) const {
        const size_t hash = std::hash<std::string_view>()(name);
        *tag = uint64_t(hash >> 40) & ((uint64_t(1) << kTagBits) - 1);
        const size_t mask = table_.size() - 1;
        size_t slot = hash & mask;
        for (;; slot = (slot + 1) & mask) {
            const uint64_t held = table_[slot];
            if (held == kEmpty) return slot;
            if ((held & ((uint64_t(1) << kTagBits) - 1)) == *tag && NameOf(PlaceIn(held)) == name) return slot;
        }
    }
    void Add(const Place& p) {
        uint64_t tag = 0;
        const size_t slot = Slot(NameOf(p), &tag);
        if (table_[slot] == kEmpty) {
            table_[slot] = (uint64_t(p.index) << (kTagBits + kSectionBits)) | (uint64_t(p.section) << kTagBits) | tag;
        } else if (!repeat_) {
            repeat_ = p;
        }
    }
    const Scene& scene_;
    std::vector<uint64_t> table_;   // each name's first definition
    size_t first_[kSections] = {};  // each section's first creation place
    std::optional<Place> repeat_;
};

// Operands must name something of the scene (a control channel's, a float
// or an info value channel), and nothing may be its own operand. Places are
// put together only for a message. Cycles are the host's to find: it checks
// the whole tree as it links it (BuildTree). Each operand's creation place
// goes to `places`, in link order (Scene::operandPlaces).
void RefuseBadOperands(const JsonReader& r, const Scene& scene, const NameIndex& names, std::vector<uint32_t>* places) {
    const char* floatsHint = "a control channel takes floats, control floats and info value channels";
    auto check = [&](const char* what, const std::string& name, std::string_view operand, bool floatsOnly,
                     const auto& place) {
        const std::optional<NameIndex::Place> found = names.Find(operand);
        if (!found) {
            const std::string_view near = names.Nearest(operand);
            r.Fail(place(),
                   "nothing in the scene is named \"" + Excerpt(std::string(operand)) + "\" (" +
                       (near.empty() ? std::string(floatsOnly ? floatsHint
                                                              : "operands name bodies, vectors, floats, objects or "
                                                                "channels")
                                     : "did you mean \"" + Excerpt(std::string(near)) + "\"?") +
                       ")");
        }
        if (operand == name)
            r.Fail(place(), std::string(what) + " \"" + Excerpt(name) + "\" cannot be its own operand");
        if (floatsOnly && !names.IsFloat(*found)) {
            r.Fail(place(), "\"" + Excerpt(std::string(operand)) + "\" is " + names.PlaceOf(operand) +
                                ", not a float; " + floatsHint);
        }
        return *found;
    };
    size_t count = scene.objects.size();
    for (const VectorEntry& v : scene.vectors) count += v.Control() ? 3 : 0;
    for (const FloatEntry& f : scene.floats) {
        if (f.sensor) ++count;
        if (f.control) count += f.control->terms.size() + 2;
    }
    for (const ChannelEntry& c : scene.channels) count += c.operands.size();
    places->reserve(count);
    const auto record = [&](const NameIndex::Place& p) { places->push_back(names.CreationPlace(p)); };
    for (const ObjectEntry& o : scene.objects) record(*names.Find(o.body));  // RefuseBadNames found each
    for (size_t i = 0; i < scene.vectors.size(); ++i) {
        const VectorEntry& v = scene.vectors[i];
        if (!v.Control()) continue;
        for (size_t axis = 0; axis < 3; ++axis) {
            const std::string& operand = (*v.from)[axis].operand;
            if (operand.empty()) continue;
            const NameIndex::Place p = check("control vector", v.name, operand, true,
                                             [&] { return Index(Child(Index("vectors", i), "from"), axis); });
            // A float named by two components is one operand (VectorEntry::Operands).
            bool again = false;
            for (size_t before = 0; before < axis; ++before) again = again || (*v.from)[before].operand == operand;
            if (!again) record(p);
        }
    }
    for (size_t i = 0; i < scene.floats.size(); ++i) {
        const FloatEntry& f = scene.floats[i];
        if (f.sensor) {
            const std::string& body = f.sensor->body;
            const auto place = [&] { return Child(Index("floats", i), "body"); };
            const NameIndex::Place p = check("sensor", f.name, body, false, place);
            if (p.section != NameIndex::kBodies)
                r.Fail(place(),
                       "\"" + Excerpt(body) + "\" is " + names.PlaceOf(body) + ", not a body; a sensor reads a body");
            record(p);
        }
        if (!f.control) continue;
        for (size_t k = 0; k < f.control->terms.size(); ++k) {
            record(check("control float", f.name, f.control->terms[k].operand, true,
                         [&] { return Index(Index(Child(Index("floats", i), "terms"), k), 1); }));
        }
        if (f.control->integral) {
            record(check("control float", f.name, f.control->integral->operand, true,
                         [&] { return Child(Child(Index("floats", i), "integral"), "of"); }));
        }
        if (f.control->derivative) {
            record(check("control float", f.name, f.control->derivative->operand, true,
                         [&] { return Child(Child(Index("floats", i), "derivative"), "of"); }));
        }
    }
    const size_t channels = scene.channels.size();
    for (size_t i = 0; i < channels; ++i) {
        for (size_t ahead : {2 * NameIndex::kAhead, NameIndex::kAhead}) {
            if (i + ahead >= channels) continue;
            for (const std::string_view operand : scene.channels[i + ahead].operands)
                names.Prefetch(operand, ahead == NameIndex::kAhead);
        }
        const ChannelEntry& c = scene.channels[i];
        size_t k = 0;
        for (const std::string_view operand : c.operands) {
            record(check("channel", c.name, operand, false,
                         [&] { return Index(Child(Index("channels", i), "operands"), k); }));
            ++k;
        }
    }
}

}  // namespace

std::vector<std::string> ControlFloatEntry::Operands() const {
    std::vector<std::string> names;
    for (const TermEntry& t : terms) names.push_back(t.operand);
    if (integral) names.push_back(integral->operand);
    if (derivative) names.push_back(derivative->operand);
    return names;
}

// Keeps the first use of each name and drops later ones: x = "a", y = 2, z = "a" gives just "a". A
// vector without `from` has no operands. The linear search runs over three names at most.
std::vector<std::string> VectorEntry::Operands() const {
    std::vector<std::string> names;
    if (!from) return names;
    for (const ComponentEntry& c : *from) {
        if (!c.operand.empty() && std::find(names.begin(), names.end(), c.operand) == names.end())
            names.push_back(c.operand);
    }
    return names;
}

Vec3 ReadVector(const JsonReader& r, const Json& j, const std::string& place, bool toFloat) {
    double v[3];
    r.Numbers(j, place, 3, v, toFloat);
    return Vec3{v[0], v[1], v[2]};
}

int64_t ReadFrameCount(const JsonReader& r, const Json& j, const std::string& place) {
    // Counts in any form JSON has (1e8, 18446744073709551615) are judged by
    // their value: one beyond the limit is told the limit. Only a fraction
    // is not a count.
    if (!j.is_number()) r.Fail(place, "expected an integer, got " + Describe(j));
    // Taken as a double so that integers too big for 64 bits can still be compared with the limit.
    // The limit is tested before the fraction: 10000000.5 is told the maximum, 2.5 that it is no
    // integer.
    const double v = j.get<double>();
    if (v < 0) r.Fail(place, "must not be negative, got " + j.dump());
    if (v > double(kMaxFrames)) r.Fail(place, "must be at most " + std::to_string(kMaxFrames) + ", got " + j.dump());
    if (std::floor(v) != v) r.Fail(place, "expected an integer, got " + Describe(j));
    // By now v is whole and lies within 0 to kMaxFrames, so the conversion is exact. A count of 0
    // is accepted.
    return int64_t(v);
}

WorldSettings ReadWorld(const JsonReader& r, const Json& j, const std::string& place) {
    WorldSettings w;
    r.Object(j, place);
    r.Keys(j, place,
           {"gravity", "step", "iterations", "ground", "erp", "cfm", "linear_damping", "angular_damping", "space",
            "max_correcting_speed", "auto_disable"});
    if (j.contains("gravity")) w.gravity = ReadVector(r, j["gravity"], Child(place, "gravity"), true);
    if (j.contains("step")) {
        w.step = r.Positive(j["step"], Child(place, "step"));
        if (w.step > companions::kMaxStepSize)
            r.Fail(Child(place, "step"),
                   "must not exceed " + Number(companions::kMaxStepSize) + " s, got " + j["step"].dump());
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
        if (v < 0 || v > companions::kMaxFraction)
            r.Fail(p, "must lie in [0, " + Number(companions::kMaxFraction) + "], got " + j[key].dump());
        *out = v;
    };
    fraction("erp", &w.erp);
    fraction("linear_damping", &w.linearDamping);
    fraction("angular_damping", &w.angularDamping);
    if (j.contains("cfm")) w.cfm = r.NotNegative(j["cfm"], Child(place, "cfm"));
    if (j.contains("space")) w.space = ReadCollisionSpace(r, j["space"], Child(place, "space"));
    if (j.contains("max_correcting_speed")) {
        const std::string p = Child(place, "max_correcting_speed");
        w.maxCorrectingSpeed = r.Positive(j["max_correcting_speed"], p);
        r.Within(j["max_correcting_speed"], p, 0, companions::kMaxSpeed, "m/s");
    }
    if (j.contains("auto_disable")) w.autoDisable = ReadAutoDisable(r, j["auto_disable"], Child(place, "auto_disable"));
    return w;
}

// `true`, `false`, or an object of thresholds (sleep on).
companions::AutoDisable ReadAutoDisable(const JsonReader& r, const Json& j, const std::string& place) {
    companions::AutoDisable a;
    if (j.is_boolean()) {
        a.on = j.get<bool>();
        return a;
    }
    if (!j.is_object()) r.Fail(place, "expected true, false or an object of thresholds, got " + Describe(j));
    r.Keys(j, place, {"linear_speed", "angular_speed", "steps", "time"});
    a.on = true;
    if (j.contains("linear_speed")) a.linearSpeed = r.NotNegative(j["linear_speed"], Child(place, "linear_speed"));
    if (j.contains("angular_speed")) a.angularSpeed = r.NotNegative(j["angular_speed"], Child(place, "angular_speed"));
    if (j.contains("time")) a.time = r.NotNegative(j["time"], Child(place, "time"));
    if (j.contains("steps")) {
        const std::string p = Child(place, "steps");
        const int64_t steps = r.Integer(j["steps"], p);
        if (steps < 0 || steps > companions::kMaxAutoDisableSteps)
            r.Fail(p, "must lie within [0, " + std::to_string(companions::kMaxAutoDisableSteps) + "], got " +
                          j["steps"].dump());
        a.steps = int32_t(steps);
    }
    return a;
}

namespace {

// The spaces a scene can name. A space added here also needs its case in CollisionSpaceName:
// ReadCollisionSpace compares and measures the returned text, which must not be null.
constexpr companions::CollisionSpace kSpaces[] = {companions::CollisionSpace::kSweepAndPrune,
                                                  companions::CollisionSpace::kHash,
                                                  companions::CollisionSpace::kQuadtree};

}  // namespace

// The inverse of ReadCollisionSpace: these are the spellings it accepts, exact in case. A value
// outside the three gives null, so callers must pass one of them or test the result.
const char* CollisionSpaceName(companions::CollisionSpace space) {
    switch (space) {
        case companions::CollisionSpace::kSweepAndPrune:
            return "sap";
        case companions::CollisionSpace::kHash:
            return "hash";
        case companions::CollisionSpace::kQuadtree:
            return "quadtree";
    }
    return nullptr;
}

companions::CollisionSpace ReadCollisionSpace(const JsonReader& r, const Json& j, const std::string& place) {
    const std::string name = r.String(j, place);
    for (companions::CollisionSpace space : kSpaces) {
        if (name == CollisionSpaceName(space)) return space;
    }
    std::string what = "unknown collision space \"" + Excerpt(name) + "\"";
    const char* best = nullptr;
    size_t bestDistance = 3;  // near misses only, as for keys
    for (companions::CollisionSpace space : kSpaces) {
        const size_t d = EditDistance(name, CollisionSpaceName(space));
        if (d < bestDistance) best = CollisionSpaceName(space), bestDistance = d;
    }
    what +=
        best ? std::string(" (did you mean \"") + best + "\"?)" : "; the spaces are \"sap\", \"hash\" and \"quadtree\"";
    r.Fail(place, what);
}

// Supplies ReadAnimated with the way to read one vector; it is used for the constant and for each
// key's value alike.
Animated<Vec3> ReadVectorValue(const JsonReader& r, const Json& j, const std::string& place) {
    return ReadAnimated<Vec3>(r, j, place,
                              [&](const Json& x, const std::string& xp) { return ReadVector(r, x, xp, true); });
}

Animated<double> ReadFloatValue(const JsonReader& r, const Json& j, const std::string& place) {
    return ReadAnimated<double>(r, j, place,
                                [&](const Json& x, const std::string& xp) { return r.FloatNumber(x, xp); });
}

Scene ParseScene(const std::string& text, const std::string& file, std::vector<std::string>* warnings) {
    // The text is read in place, without a copy, and need last no longer than this call.
    return ParseScene(text.data(), text.data() + text.size(), file, warnings);
}

namespace {

ObjectEntry ReadObject(const JsonReader& r, const Json& j, const std::string& p) {
    r.Object(j, p);
    r.Keys(j, p, {"name", "body"});
    ObjectEntry o;
    o.name = r.Name(j, p);
    o.body = r.String(r.Required(j, p, "body"), Child(p, "body"));
    r.PlainName(o.body, Child(p, "body"));
    return o;
}

// One element of a section, read into its list.
void ReadElement(const JsonReader& r, const std::string& section, size_t i, Json& j, Scene* scene) {
    const std::string p = Index(section, i);
    if (section == "bodies") {
        scene->bodies.push_back(ReadBody(r, j, p));
    } else if (section == "vectors") {
        scene->vectors.push_back(ReadVectorEntry(r, j, p));
    } else if (section == "floats") {
        scene->floats.push_back(ReadFloatEntry(r, j, p));
    } else if (section == "objects") {
        scene->objects.push_back(ReadObject(r, j, p));
    } else {
        scene->channels.push_back(ReadChannel(r, j, p));
    }
}

// A member of the scene that is not a section.
void ReadMember(const JsonReader& r, const std::string& key, Json& j, Scene* scene) {
    if (key == "description") {
        r.String(j, "description");
        scene->description = std::move(j.get_ref<std::string&>());  // it may be long
    } else if (key == "world") {
        scene->world = ReadWorld(r, j, "world");
    } else if (key == "frames") {
        scene->frames = ReadFrameCount(r, j, "frames");
        if (scene->frames == 0)
            r.Warn("frames", "is 0: a run simulates nothing and writes no frame, unless --frames says otherwise");
    } else {
        r.Array(j, key);  // a section that is no array
    }
}

// Every name is unique across the scene: operands name any of them. An
// object naming no body is told before a name used twice among objects and
// channels, as the sections are defined in that order.
void RefuseBadNames(const JsonReader& r, const Scene& scene, const NameIndex& names) {
    std::string name, place, first;
    const bool repeated = names.FirstRepeat(&name, &place, &first);
    auto refuseRepeat = [&] {
        r.Fail(Child(place, "name"), "the name \"" + Excerpt(name) + "\" is already used by " + first);
    };
    if (repeated && place.compare(0, 8, "objects[") != 0 && place.compare(0, 9, "channels[") != 0) refuseRepeat();
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const std::string p = Index("objects", i);
        if (!names.IsBody(scene.objects[i].body)) {
            const std::string_view near = names.Nearest(scene.objects[i].body);
            r.Fail(Child(p, "body"), "no body is named \"" + Excerpt(scene.objects[i].body) + "\"" +
                                         (near.empty() || !names.IsBody(near)
                                              ? std::string()
                                              : " (did you mean \"" + Excerpt(std::string(near)) + "\"?)"));
        }
        if (repeated && place == p) refuseRepeat();
    }
    if (repeated) refuseRepeat();
}

void CheckSceneKey(const JsonReader& r, const std::string& key) {
    r.Key(key, "", {"description", "world", "frames", "bodies", "vectors", "floats", "objects", "channels"});
}

// The scene of whatever `stream(on)` streams, through the checked reader.
template <class Stream>
Scene ReadCheckedScene(const JsonReader& r, Stream stream) {
    Scene scene;
    // Read in one pass, one member or element at a time, in file order.
    JsonMembers on;
    on.streamed = [](const std::string& key) {
        return key == "bodies" || key == "vectors" || key == "floats" || key == "objects" || key == "channels";
    };
    on.key = [&](const std::string& key) { CheckSceneKey(r, key); };
    on.member = [&](const std::string& key, Json& j) { ReadMember(r, key, j, &scene); };
    on.element = [&](const std::string& section, size_t i, Json& j) { ReadElement(r, section, i, j, &scene); };
    on.bound = [](const std::string& section, const std::string& member) {
        JsonMembers::ArrayBound bound;
        if (section == "channels" && member == "operands") bound = {corvane::kMaxLinksPerChannel, TooManyOperands()};
        return bound;
    };
    stream(on);
    return scene;
}

constexpr std::string_view kSceneKeys[] = {"description", "world",  "frames",  "bodies",
                                           "vectors",     "floats", "objects", "channels"};
constexpr int kFirstSection = 3;  // "bodies"

// One element of a section of plain text: bodies and channels straight
// from the text, the others through a value of their own, as the checked
// reader hands them out.
void ReadPlainElement(PlainJson& in, quick::PlainSource& source, const JsonReader& r, const std::string& section,
                      size_t i, Scene* scene) {
    const std::string_view name = section;
    if (name == "bodies") {
        BodyEntry b;
        if (!quick::Body(source, &b)) throw NotPlain();
        scene->bodies.push_back(std::move(b));
    } else if (name == "channels") {
        ChannelEntry c;
        if (!quick::Channel(source, &c)) throw NotPlain();
        scene->channels.push_back(std::move(c));
    } else {
        in.ResetHeld();
        Json j = in.Value();
        ReadElement(r, section, i, j, scene);
    }
}

// The scene of plain text, in the order and with the refusals and warnings
// of the checked reader; NotPlain as soon as the text is not plain or a
// body or channel is not of the common form.
void ReadPlainScene(PlainJson& in, const JsonReader& r, Scene* scene) {
    quick::PlainSource source(in);
    std::string key;
    unsigned seen = 0;
    in.Expect('{');
    for (bool first = true; in.More('}', &first);) {
        in.Key(&key);
        const int k = quick::KeyIndex(key, kSceneKeys, &seen);
        if (k < 0) {
            CheckSceneKey(r, key);  // an unknown key is refused here
            throw NotPlain();       // a key given twice is the checked reader's to tell
        }
        if (k >= kFirstSection && in.Peek() == '[') {
            in.Expect('[');
            size_t i = 0;
            for (bool more = true; in.More(']', &more); ++i) ReadPlainElement(in, source, r, key, i, scene);
        } else {
            in.ResetHeld();
            Json j = in.Value();
            ReadMember(r, key, j, scene);
        }
    }
    if (!in.AtEnd()) throw NotPlain();
}

// The scene of `in` when its text is plain; otherwise nothing, with the
// warnings as they were before.
std::optional<Scene> ReadPlain(PlainJson& in, const JsonReader& r, std::vector<std::string>* warnings) {
    const size_t before = warnings ? warnings->size() : 0;
    Scene scene;
    try {
        ReadPlainScene(in, r, &scene);
    } catch (const NotPlain&) {
        if (warnings) warnings->resize(before);
        return std::nullopt;
    }
    return scene;
}

// What names refer to is checked once the whole scene is read.
Scene Checked(const JsonReader& r, Scene scene) {
    const NameIndex names(scene);
    RefuseBadNames(r, scene, names);
    std::vector<uint32_t> places;
    RefuseBadOperands(r, scene, names, &places);
    scene.operandPlaces = std::move(places);
    return scene;
}

}  // namespace

// Plain text, as scenes written by programs are, is read quickly; any other
// is read again from its start by the checked reader, which has the
// messages. A refusal found on the quick pass is the one the checked reader
// would give, as both read the same values in the same order.
Scene ParseScene(const char* begin, const char* end, const std::string& file, std::vector<std::string>* warnings) {
    const JsonReader r(file, warnings);
    {
        PlainJson plain(begin, end);
        if (std::optional<Scene> scene = ReadPlain(plain, r, warnings)) return Checked(r, std::move(*scene));
    }
    return Checked(r, ReadCheckedScene(r, [&](const JsonMembers& on) { StreamJsonObject(begin, end, file, on); }));
}

Scene ParseScene(std::istream& in, const std::string& file, std::vector<std::string>* warnings) {
    const JsonReader r(file, warnings);
    // Only a stream that can go back to where it was is read twice.
    const std::istream::pos_type start = in.tellg();
    if (start != std::istream::pos_type(-1)) {
        PlainJson plain(in);
        if (std::optional<Scene> scene = ReadPlain(plain, r, warnings)) return Checked(r, std::move(*scene));
        in.clear();
        in.seekg(start);
    }
    return Checked(r, ReadCheckedScene(r, [&](const JsonMembers& on) { StreamJsonObject(in, file, on); }));
}

}  // namespace chost
