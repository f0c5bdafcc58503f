// A scene as channel-host reads it: world settings, bodies, vector and float
// values (constant, keyed, or control channels over other floats), object
// handles and the command and info value channels that use them.
#ifndef CHANNEL_HOST_SCENE_H
#define CHANNEL_HOST_SCENE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animated.h"
#include "control_channels.h"
#include "errors.h"
#include "name_list.h"
#include "ode_companions_standin.h"

namespace chost {

// Settings left unset keep the simulation service's own defaults.
struct WorldSettings {
    Vec3 gravity{0, 0, -9.81};  // m/s²
    double step = 0.01;         // s
    int iterations = 20;
    bool ground = false;  // the plane z = 0
    std::optional<double> erp;
    std::optional<double> cfm;
    std::optional<double> linearDamping;
    std::optional<double> angularDamping;
    // The space shapes are collided in; the choice changes speed, not the
    // contacts found.
    companions::CollisionSpace space = companions::kDefaultCollisionSpace;
    // How fast a resting contact pushes shapes apart (m/s).
    std::optional<double> maxCorrectingSpeed;
    // When bodies go to sleep; off unless given.
    std::optional<companions::AutoDisable> autoDisable;
};

// A body of the scene: its name and what the simulation makes it from. A
// scene's body has a friction of 1 unless it says otherwise.
struct BodyEntry {
    BodyEntry() { description.friction = 1; }

    std::string name;
    companions::BodyDescription description;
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

// The integral of a control float: gain times the float `operand`,
// summed over time and held in [minimum, maximum].
struct IntegralEntry {
    double gain = 0;
    std::string operand;
    double minimum = -INFINITY;
    double maximum = INFINITY;
};

// A control float's value: bias + sum of gain * operand over its terms,
// plus its integral and derivative when it has them, clamped to [minimum,
// maximum] (an infinite end is open).
struct ControlFloatEntry {
    double bias = 0;
    std::vector<TermEntry> terms;  // at most companions::kMaxControlTerms
    double minimum = -INFINITY;
    double maximum = INFINITY;
    std::optional<IntegralEntry> integral;
    std::optional<TermEntry> derivative;  // gain times the operand's rate of change

    // The floats it reads, in link order: the terms', the integral's, the
    // derivative's.
    std::vector<std::string> Operands() const;
};

// A body sensor: one quantity of the body `body`.
struct SensorEntry {
    std::string body;
    companions::SensorQuantity quantity = companions::SensorQuantity::kPositionX;

    // Its one operand, the body.
    std::vector<std::string> Operands() const { return {body}; }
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
// control float, or, when `sensor` is set, a body sensor.
struct FloatEntry {
    std::string name;
    Animated<double> value;
    std::optional<ControlFloatEntry> control;
    std::optional<SensorEntry> sensor;

    // Worked out each frame (a control float or a sensor), not set.
    bool Control() const { return control.has_value() || sensor.has_value(); }
};

struct ObjectEntry {
    std::string name;
    std::string body;  // name of a body of the scene
};

enum class ChannelKind { Command, Info };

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
    // What each operand names, as the reader resolved it: the entry's place
    // among bodies, vectors, floats, objects and channels taken in that
    // order (the order their channels are made in). One place a link, in
    // link order: the objects' bodies, the control vectors' distinct
    // operands, each float's sensor body or terms, integral and derivative,
    // then the channels' operands. 4 bytes a link, where a place kept in
    // each entry would cost a list of its own per channel.
    std::vector<uint32_t> operandPlaces;
};

}  // namespace chost

#endif
