// The channel tree of a JSON scene: bodies, vectors, floats, objects and
// channels made in that order, then linked.
#include "tree_building.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "control_channels.h"
#include "errors.h"
#include "float_channel.h"
#include "json_reader.h"
#include "ode_companions_standin.h"
#include "text_escape.h"
#include "to_float.h"

namespace chost {
namespace {

// Where the scene asks for a link, for messages.
enum class From : uint8_t { kObject, kVector, kFloat, kSensor, kChannel };
// Eight bytes, one for each link of the tree: no scene comes near 2^32
// entries, and a channel has at most 256 operands.
struct Asked {
    Asked(From f, size_t i, size_t k) : from(f), operand(uint16_t(k)), index(uint32_t(i)) {}
    From from;
    uint16_t operand;
    uint32_t index;
};
static_assert(corvane::kMaxLinksPerChannel <= UINT16_MAX, "an operand's place fits Asked");

std::string PlaceOf(const Asked& where) {
    const std::string n = std::to_string(where.index), k = std::to_string(where.operand);
    switch (where.from) {
        case From::kObject:
            return "objects[" + n + "].body";
        case From::kVector:
            return "vectors[" + n + "].from";
        case From::kFloat:
            return "floats[" + n + "].terms[" + k + "]";
        case From::kSensor:
            return "floats[" + n + "].body";
        case From::kChannel:
            break;
    }
    return "channels[" + n + "].operands[" + k + "]";
}

class TreeBuilder {
public:
    TreeBuilder(corvane::Host& host, const Scene& scene, const std::string& path)
        : host_(host), scene_(scene), path_(path), settings_(SettingsOf(scene)), first_(host.Channels().size()) {}

    SceneSettings Build() {
        host_.Reserve(scene_.bodies.size() + scene_.vectors.size() + scene_.floats.size() + scene_.objects.size() +
                      scene_.channels.size());
        MakeBodies();
        MakeVectors();
        MakeFloats();
        MakeObjectsAndChannels();
        LinkOperands();
        return std::move(settings_);
    }

private:
    Kel_Channel* Create(const GUID& type, const std::string& name) {
        std::string why;
        Kel_Channel* channel = host_.Create(type, &why);
        if (channel == nullptr) throw RunFailure(why + " for \"" + name + "\" of " + path_);
        channel->SetChannelName(name.c_str());
        return channel;
    }
    // The settings name plain vectors and floats by the place SettingsOf
    // gave them.
    void ExpectIndex(uint32_t index) const {
        if (uint32_t(host_.Channels().size() - 1) != index)
            throw RunFailure("the host put a channel at an unexpected place");
    }
    // The channel made for the scene's entry at `place`: channels are made
    // section by section in scene order, as the reader counts places.
    Kel_Channel* Made(size_t place) const { return host_.Channels()[first_ + place]; }
    // The next link, to the operand the reader resolved for it.
    void Link(size_t parent, Asked where) {
        const size_t at = links_.size();
        if (at >= scene_.operandPlaces.size() || scene_.operandPlaces[at] >= host_.Channels().size() - first_)
            throw RunFailure(path_ + ": " + PlaceOf(where) + ": the scene's operand was not resolved");
        links_.emplace_back(Made(parent), Made(scene_.operandPlaces[at]));
        asked_.push_back(where);
    }

    void MakeBodies();
    void MakeVectors();
    void MakeControlVector(size_t i);
    void MakeFloats();
    void MakeControlFloat(size_t i);
    void MakeSensor(size_t i);
    void MakeObjectsAndChannels();
    void LinkOperands();
    [[noreturn]] void ThrowLinkRefusal(const corvane::Host::LinkRefusal& refusal) const;

    corvane::Host& host_;
    const Scene& scene_;
    const std::string& path_;
    SceneSettings settings_;
    size_t first_;  // the host's channels before this scene's
    std::vector<std::pair<Kel_Channel*, Kel_Channel*>> links_;
    std::vector<Asked> asked_;
};

// The channels first, then their ODE bodies, in the same order: each
// body, its geometry and its mass then lie next to the one before it rather
// than between channel objects, which the world step walks faster.
void TreeBuilder::MakeBodies() {
    const size_t first = host_.Channels().size();
    for (const BodyEntry& b : scene_.bodies) Create(GUID_OdeBody, b.name);
    for (size_t i = 0; i < scene_.bodies.size(); ++i) {
        const BodyEntry& b = scene_.bodies[i];
        auto* body = static_cast<companions::BodyChannel*>(host_.Channels()[first + i]);
        if (!body->MakeBody(b.description)) {
            throw InputError(path_ + ": bodies[" + std::to_string(i) + "]: the simulation refused the body " +
                             Quoted(b.name.c_str()));
        }
    }
}

// The settings hold the plain vectors and floats only, in scene order; the
// control ones keep their settings in their own channel data.
void TreeBuilder::MakeVectors() {
    size_t plain = 0;
    for (size_t i = 0; i < scene_.vectors.size(); ++i) {
        const VectorEntry& v = scene_.vectors[i];
        if (v.Control()) {
            MakeControlVector(i);
            continue;
        }
        auto* vector = static_cast<companions::VectorValueChannel*>(Create(GUID_VectorChannel, v.name));
        vector->SetVector(ToVector(v.value.At(0)));
        ExpectIndex(settings_.vectors[plain++].first);
    }
}

void TreeBuilder::MakeControlVector(size_t i) {
    const VectorEntry& v = scene_.vectors[i];
    auto* control = static_cast<companions::ControlVectorChannel*>(Create(companions::GUID_ControlVector, v.name));
    const std::vector<std::string> operands = v.Operands();
    for (int axis = 0; axis < 3; ++axis) {
        const ComponentEntry& c = (*v.from)[size_t(axis)];
        const bool taken =
            c.operand.empty()
                ? control->SetNumber(axis, ToFloat(c.number))
                : control->SetOperand(
                      axis, int32_t(std::find(operands.begin(), operands.end(), c.operand) - operands.begin()));
        if (!taken) {
            throw InputError(path_ + ": vectors[" + std::to_string(i) + "].from[" + std::to_string(axis) +
                             "]: the control vector refused it");
        }
    }
}

void TreeBuilder::MakeFloats() {
    size_t plain = 0;
    for (size_t i = 0; i < scene_.floats.size(); ++i) {
        const FloatEntry& f = scene_.floats[i];
        if (f.sensor) {
            MakeSensor(i);
            continue;
        }
        if (f.Control()) {
            MakeControlFloat(i);
            continue;
        }
        auto* value = static_cast<Tev_FloatChannel*>(Create(GUID_FloatChannel, f.name));
        value->SetFloat(ToFloat(f.value.At(0)));
        ExpectIndex(settings_.floats[plain++].first);
    }
}

void TreeBuilder::MakeControlFloat(size_t i) {
    const FloatEntry& f = scene_.floats[i];
    auto* control = static_cast<companions::ControlFloatChannel*>(Create(companions::GUID_ControlFloat, f.name));
    std::vector<double> gains;
    for (const TermEntry& t : f.control->terms) gains.push_back(t.gain);
    if (!control->SetBias(f.control->bias) || !control->SetGains(gains.data(), int32_t(gains.size())) ||
        !control->SetRange(f.control->minimum, f.control->maximum) ||
        (f.control->integral && !control->SetIntegral(f.control->integral->gain, f.control->integral->minimum,
                                                      f.control->integral->maximum)) ||
        (f.control->derivative && !control->SetDerivative(f.control->derivative->gain))) {
        throw InputError(path_ + ": floats[" + std::to_string(i) + "]: the control float refused its settings");
    }
}

void TreeBuilder::MakeSensor(size_t i) {
    const FloatEntry& f = scene_.floats[i];
    auto* sensor = static_cast<companions::BodySensorChannel*>(Create(companions::GUID_BodySensor, f.name));
    if (!sensor->SetQuantity(f.sensor->quantity))
        throw InputError(path_ + ": floats[" + std::to_string(i) + "]: the sensor refused its quantity");
}

// Objects name their body by a link, which survives saving.
void TreeBuilder::MakeObjectsAndChannels() {
    const size_t objects = scene_.bodies.size() + scene_.vectors.size() + scene_.floats.size();
    for (size_t i = 0; i < scene_.objects.size(); ++i) {
        Create(GUID_OdeObject, scene_.objects[i].name);
        Link(objects + i, Asked{From::kObject, i, 0});
    }
    for (const ChannelEntry& c : scene_.channels) {
        if (c.kind == ChannelKind::Command) {
            static_cast<Tev_ODE_Action*>(Create(GUID_OdeCommand, c.name))->SetODEAction(c.number);
        } else {
            static_cast<Tev_ODE_InfoValue*>(Create(GUID_OdeInfoValue, c.name))->SetOperationType(c.number);
        }
    }
}

// Every link of the tree in one batch, which the host checks as a whole: a
// control vector's float operands are the distinct floats it names, in
// order of first use; a control float's are its terms', in order; channels
// link their operands in the order given.
void TreeBuilder::LinkOperands() {
    const size_t vectors = scene_.bodies.size(), floats = vectors + scene_.vectors.size();
    const size_t channels = floats + scene_.floats.size() + scene_.objects.size();
    size_t count = scene_.objects.size();
    for (const ChannelEntry& c : scene_.channels) count += c.operands.size();
    links_.reserve(count);
    asked_.reserve(count);
    for (size_t i = 0; i < scene_.vectors.size(); ++i) {
        if (!scene_.vectors[i].Control()) continue;
        for (size_t k = scene_.vectors[i].Operands().size(); k > 0; --k) Link(vectors + i, Asked{From::kVector, i, 0});
    }
    for (size_t i = 0; i < scene_.floats.size(); ++i) {
        const FloatEntry& f = scene_.floats[i];
        if (f.sensor) Link(floats + i, Asked{From::kSensor, i, 0});
        if (!f.control) continue;
        // Its operands as ControlFloatEntry::Operands lists them.
        const ControlFloatEntry& c = *f.control;
        const size_t count = c.terms.size() + (c.integral ? 1 : 0) + (c.derivative ? 1 : 0);
        for (size_t k = 0; k < count; ++k) Link(floats + i, Asked{From::kFloat, i, k});
    }
    for (size_t i = 0; i < scene_.channels.size(); ++i) {
        for (size_t k = 0; k < scene_.channels[i].operands.size(); ++k) Link(channels + i, Asked{From::kChannel, i, k});
    }
    corvane::Host::LinkRefusal refusal;
    if (!host_.LinkAll(links_, &refusal)) ThrowLinkRefusal(refusal);
}

// The cycle runs from the operand round to the channel; the message starts
// at the operand, as the scene lists it. A long one is told by its ends.
std::string CycleText(const std::vector<Kel_Channel*>& round) {
    constexpr size_t kEnds = 4;
    std::string cycle;
    for (size_t at = 0; at < round.size(); ++at) {
        if (round.size() > 2 * kEnds + 1 && at == kEnds) {
            cycle += "... (" + std::to_string(round.size() - 2 * kEnds) + " more) -> ";
            at = round.size() - kEnds;
        }
        cycle += Quoted(corvane::ChannelName(*round[at])) + " -> ";
    }
    return cycle + Quoted(corvane::ChannelName(*round.front()));
}

void TreeBuilder::ThrowLinkRefusal(const corvane::Host::LinkRefusal& refusal) const {
    const Asked& where = asked_[refusal.link];
    std::string at = PlaceOf(where);
    if (where.from == From::kFloat) {
        // The operands after the terms are the integral's, then the derivative's.
        const ControlFloatEntry& c = *scene_.floats[where.index].control;
        if (where.operand >= c.terms.size()) {
            const bool integral = c.integral && where.operand == c.terms.size();
            at = Index("floats", where.index) + (integral ? ".integral.of" : ".derivative.of");
        }
    }
    const std::string place = path_ + ": " + at + ": ";
    const char* parent = corvane::ChannelName(*links_[refusal.link].first);
    const char* child = corvane::ChannelName(*links_[refusal.link].second);
    if (refusal.reason != corvane::Host::LinkRefusal::Reason::kCycle)
        throw RunFailure(place + "the host refused to link " + Quoted(child) + " to " + Quoted(parent));
    throw InputError(place + "operands make a cycle: " + CycleText(refusal.cycle));
}

}  // namespace

SceneSettings BuildTree(corvane::Host& host, const Scene& scene, const std::string& path) {
    return TreeBuilder(host, scene, path).Build();
}

}  // namespace chost
