// A scene as channel-host reads it: world settings, bodies, vector and float
// values (constant, keyed, or control channels over other floats), object
// handles and the command and info value channels that use them, and the
// reader of its JSON form.
#ifndef CHANNEL_HOST_SCENE_H
#define CHANNEL_HOST_SCENE_H

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "errors.h"
#include "ode_companions_standin.h"

namespace chost {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// Settings left unset keep the simulation service's own defaults.
struct WorldSettings {
    Vec3 gravity{0, 0, -9.81};  // m/s²
    double step = 0.01;         // s
    int iterations = 20;
    bool ground = false;  // the plane z = 0
    std::optional<double> erp;
    std::optional<double> cfm;
    std::optional<double> linear_damping;
    std::optional<double> angular_damping;
    // The space shapes are collided in; the choice changes speed, not the
    // contacts found.
    companions::CollisionSpace space = companions::kDefaultCollisionSpace;
};

// A body of the scene: its name and what the simulation makes it from. A
// scene's body has a friction of 1 unless it says otherwise.
struct BodyEntry {
    BodyEntry() { description.friction = 1; }

    std::string name;
    companions::BodyDescription description;
};

// A value that is either constant or keyed: (frame, value) pairs, linearly
// interpolated between keys and held outside them.
template <class T>
struct Animated {
    T value{};
    std::vector<std::pair<double, T>> keys;  // frames strictly increasing

    bool Keyed() const { return !keys.empty(); }
    T At(double frame) const;
};

// One of x, y and z of a control vector: a number, or the value of a float
// of the scene (a float, a control float or an info value channel).
struct ComponentEntry {
    double number = 0;    // when `operand` is empty; within the float range
    std::string operand;  // the float's name
};

// A term of a control float: `gain` times the value of the float `operand`.
struct TermEntry {
    double gain = 0;
    std::string operand;
};

// A control float's value: bias + sum of gain * operand over its terms,
// clamped to [minimum, maximum] (an infinite end is open).
struct ControlFloatEntry {
    double bias = 0;
    std::vector<TermEntry> terms;  // at most companions::kMaxControlTerms
    double minimum = -INFINITY;
    double maximum = INFINITY;
};

// A vector channel: a constant or keyed value, or, when `from` is set, a
// control vector whose components are numbers or floats of the scene.
struct VectorEntry {
    std::string name;
    Animated<Vec3> value;
    std::optional<std::array<ComponentEntry, 3>> from;

    bool Control() const { return from.has_value(); }
    // The distinct floats its components name, in order of first use: its
    // float operands, in link order.
    std::vector<std::string> Operands() const;
};

// A float channel: a constant or keyed value, or, when `control` is set, a
// control float.
struct FloatEntry {
    std::string name;
    Animated<double> value;
    std::optional<ControlFloatEntry> control;

    bool Control() const { return control.has_value(); }
};

struct ObjectEntry {
    std::string name;
    std::string body;  // name of a body of the scene
};

enum class ChannelKind { Command, Info };

// Names one after another in one string, each ended by a NUL (names hold
// none): a list costs about its text, not a string object of 32 bytes per
// name, however short the names are.
class NameList {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;

        explicit Iterator(const char* at) : at_(at) {}
        std::string_view operator*() const { return std::string_view(at_); }
        Iterator& operator++() {
            at_ += std::strlen(at_) + 1;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        const char* at_;
    };
    using value_type = std::string_view;
    using const_iterator = Iterator;

    // For `bytes` bytes of names in all, `count` of them.
    void reserve(size_t bytes, size_t count) { text_.reserve(bytes + count); }
    // `name` holds no NUL.
    void push_back(std::string_view name) {
        text_.append(name);
        text_.push_back('\0');
        ++count_;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Iterator begin() const { return Iterator(text_.data()); }
    Iterator end() const { return Iterator(text_.data() + text_.size()); }

private:
    std::string text_;
    size_t count_ = 0;
};

struct ChannelEntry {
    std::string name;
    ChannelKind kind = ChannelKind::Command;
    int32_t number = 0;  // command or operation number
    NameList operands;   // names, in link order
};

// The most frames a run may have, from a scene, a saved scene or --frames.
// Far beyond any scene meant to be looked at (over a day simulated at the
// usual 0.01 s step), yet low enough that a mistyped count is refused
// instead of running, and writing CSV, for ever.
constexpr int64_t kMaxFrames = 10'000'000;

struct Scene {
    std::string description;
    WorldSettings world;
    int64_t frames = 100;
    std::vector<BodyEntry> bodies;
    std::vector<VectorEntry> vectors;
    std::vector<FloatEntry> floats;
    std::vector<ObjectEntry> objects;
    std::vector<ChannelEntry> channels;
};

// Parses and checks a JSON scene. `file` only names the source in messages.
// Throws InputError on the first problem; adds warnings (values that a
// 32-bit float cannot hold, for example) to *warnings.
// Reads in one pass, holding one body, channel or other element at a time
// besides the scene itself.
Scene ParseScene(const std::string& text, const std::string& file, std::vector<std::string>* warnings);
Scene ParseScene(const char* begin, const char* end, const std::string& file, std::vector<std::string>* warnings);
// Reads as it goes, never holding the text.
Scene ParseScene(std::istream& in, const std::string& file, std::vector<std::string>* warnings);

template <class T>
T Animated<T>::At(double frame) const {
    if (keys.empty()) return value;
    if (frame <= keys.front().first) return keys.front().second;
    if (frame >= keys.back().first) return keys.back().second;
    // Keys are few and looked up once per frame; a binary search keeps long
    // key lists cheap as well.
    size_t lo = 0, hi = keys.size() - 1;
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        (keys[mid].first <= frame ? lo : hi) = mid;
    }
    const auto& [f0, v0] = keys[lo];
    const auto& [f1, v1] = keys[hi];
    // Frames and values may lie so far apart that their difference is not a
    // double (keys at -1e308 and 1e308): then in halves, which cannot overflow.
    const double span = f1 - f0;
    const double t = std::isfinite(span) ? (frame - f0) / span : (frame / 2 - f0 / 2) / (f1 / 2 - f0 / 2);
    auto mix = [t](double a, double b) {
        const double d = b - a;
        return std::isfinite(d) ? a + d * t : a * (1 - t) + b * t;
    };
    if constexpr (std::is_same_v<T, Vec3>) {
        return Vec3{mix(v0.x, v1.x), mix(v0.y, v1.y), mix(v0.z, v1.z)};
    } else {
        return mix(v0, v1);
    }
}

}  // namespace chost

#endif
