// Loading a scene into the stand-in host (plug-ins by file name, the channel
// tree from JSON or from a channel file, the per-frame lists and the operand
// check that tells a user why a channel would do nothing), and the frame loop.
#include "session.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "file_io.h"
#include "operations.h"
#include "scene_schema.h"
#include "text_escape.h"

namespace chost {
namespace {

namespace fs = std::filesystem;

// Channel files begin with these bytes; anything else is read as JSON.
constexpr char kChannelFileMagic[4] = {'\x89', 'K', 'E', 'L'};

// Larger scenes are refused, and never read whole. A scene of a million
// bodies, each with two channels, is some 220 MB of JSON; reading one holds
// the file and the scene read from it, within three times the file's size.
// Channel files have the host's own limit.
constexpr size_t kMaxSceneBytes = size_t(1) << 30;

std::string MiB(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A regular file is refused by its size up front; anything else is
    // read until it passes the limit.
    std::vector<uint8_t> bytes;
    const corvane::FileRead read = corvane::ReadBoundedFile(path, kMaxSceneBytes, false, &bytes);
    switch (read.status) {
        case corvane::FileRead::Status::kRead:
            break;
        case corvane::FileRead::Status::kFolder:
            throw InputError(path + ": is a folder, not a scene");
        case corvane::FileRead::Status::kNotRegular:
            throw InputError(path + ": not a file");
        case corvane::FileRead::Status::kTooLarge:
            throw InputError(path + ": larger than " + MiB(kMaxSceneBytes) + ", more than a scene may have");
        case corvane::FileRead::Status::kCannotOpen:
            throw InputError(path + ": cannot open: " + std::strerror(read.error));
        case corvane::FileRead::Status::kCannotRead:
            throw InputError(path + ": cannot read: " + std::strerror(read.error));
    }
    return bytes;
}

// A regular file within the limit that does not begin as a channel file:
// opened in *in at its start. Anything else is for ReadFile, which reads it
// whole or says why not.
bool IsJsonFile(const std::string& path, std::ifstream* in) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxSceneBytes || error) return false;
    in->open(path, std::ios::binary);
    char head[sizeof kChannelFileMagic] = {};
    if (!in->read(head, sizeof head)) return false;  // short files are read whole
    if (memcmp(head, kChannelFileMagic, sizeof head) == 0) return false;
    in->seekg(0);
    return bool(*in);
}

std::string PluginFile(const std::string& folder, const GUID& type) {
    return folder + "/" + corvane::GuidToString(type) + ".so";
}

// What kind of operand a linked child is, judged as GetChildFromLinkGuid
// judges it: by its type or its base type.
enum class Kind { Object, Body, Vector, Float, Other };

Kind KindOf(const ChannelType& t) {
    auto is = [&](const GUID& g) { return GuidEqual(t.typeGuid, g) || GuidEqual(t.baseTypeGuid, g); };
    if (is(GUID_OdeObject)) return Kind::Object;
    if (is(GUID_OdeBody)) return Kind::Body;
    if (is(GUID_VectorChannel)) return Kind::Vector;
    if (is(GUID_FloatChannel)) return Kind::Float;
    return Kind::Other;
}

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Object:
            return "object";
        case Kind::Body:
            return "body";
        case Kind::Vector:
            return "vector";
        case Kind::Float:
            return "float";
        case Kind::Other:
            break;
    }
    return "channel";
}

// A name as messages quote it: in part, when it is long.
std::string Quoted(const char* name) { return "\"" + Excerpt(name ? name : "") + "\""; }

}  // namespace

float ToFloat(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

Vector ToVector(const Vec3& v) { return Vector{ToFloat(v.x), ToFloat(v.y), ToFloat(v.z)}; }

Session::Session(std::string stand_in_folder) : stand_in_folder_(std::move(stand_in_folder)) {
    companions::RegisterCompanions(host_, service_);
    companions::RegisterControls(host_);
}

void Session::AddSink(Sink& sink) { sinks_.push_back(&sink); }

void Session::Warn(const std::string& what) const {
    for (Sink* sink : sinks_) sink->Warning(what);
}

void Session::LoadPlugins(const std::string& plugin_folder, bool need_commands, bool need_infos) {
    LoadLibraries(plugin_folder, need_commands, need_infos, true);
}

void Session::LoadLibraries(const std::string& folder, bool need_commands, bool need_infos, bool required) {
    // The float channel library is a stand-in: it comes from the stand-in
    // folder, never from the plug-in folder.
    std::string error;
    const std::string floats = PluginFile(stand_in_folder_, GUID_FloatChannel);
    if (!host_.LoadPlugin(floats, &error)) {
        throw RunFailure(floats + ": " + error + " (the stand-ins belong in ../stand-ins beside channel-host)");
    }
    std::error_code fs_error;
    if (!fs::is_directory(folder, fs_error)) {
        throw InputError(folder + ": " + (fs::exists(folder, fs_error) ? "not a folder" : "no such plug-in folder") +
                         " (--plugins DIR names the folder of the plug-ins)");
    }
    struct Wanted {
        GUID type;
        bool needed;
        const char* who;
    };
    for (const Wanted& w : {Wanted{GUID_OdeCommand, need_commands, "command channels"},
                            Wanted{GUID_OdeInfoValue, need_infos, "info value channels"}}) {
        const std::string file = PluginFile(folder, w.type);
        if (!fs::exists(file, fs_error)) {
            if (w.needed && required) {
                throw InputError(file + ": no such plug-in; " + path_ + " has " + w.who +
                                 " (--plugins DIR names the folder of the plug-ins)");
            }
            continue;
        }
        if (!host_.LoadPlugin(file, &error)) throw InputError(error);
    }
}

// The world's settings go to the service as 32-bit floats, through the same
// setters the commands use; the service's ranges are the only ones. A value
// it does not take (1e-50 s is 0 as a float) is refused, naming its key,
// rather than run with the previous setting.
void Session::ApplyWorld(const WorldSettings& w) {
    // A JSON scene's bodies are made in their space already (Load); a
    // channel file's bodies are moved into it.
    if (!service_.SetCollisionSpace(w.space)) {
        throw RunFailure(path_ + ": the simulation could not collide in the " + CollisionSpaceName(w.space) + " space");
    }
    service_.TakeIgnoredSettings();
    service_.SetServiceVector(ToVector(w.gravity));
    service_.SetServiceFloatA(ToFloat(w.step));
    service_.SetServiceInteger(w.iterations);
    service_.SetGround(w.ground);
    if (w.erp) service_.SetServiceFloatB(ToFloat(*w.erp));
    if (w.cfm) service_.SetServiceFloatC(ToFloat(*w.cfm));
    if (w.linear_damping) service_.SetServiceFloatD(ToFloat(*w.linear_damping));
    if (w.angular_damping) service_.SetServiceFloatE(ToFloat(*w.angular_damping));
    const companions::IgnoredSettings ignored = service_.TakeIgnoredSettings();
    static const char* const kKeys[] = {"gravity", "step",           "iterations",     "erp",
                                        "cfm",     "linear_damping", "angular_damping"};
    static_assert(sizeof kKeys / sizeof kKeys[0] == size_t(companions::ServiceSetting::kCount), "a key per setting");
    for (int s = 0; s < int(companions::ServiceSetting::kCount); ++s) {
        if ((ignored.mask & (1u << s)) == 0) continue;
        char text[256];
        snprintf(text, sizeof text,
                 ": world.%s cannot be used: as the simulation's 32-bit float it is %g, and the %s must be %s",
                 kKeys[s], ignored.value[s], companions::SettingName(companions::ServiceSetting(s)),
                 companions::SettingRange(companions::ServiceSetting(s)));
        throw InputError(path_ + text);
    }
}

void Session::Load(const std::string& path, const std::string& plugin_folder) {
    path_ = path;
    // The reader's warnings wait until the world has taken the settings: a
    // value it refuses is one message, not a warning and then a refusal.
    std::vector<std::string> warnings;
    std::optional<Scene> json;
    if (std::ifstream in; IsJsonFile(path, &in)) {
        // Read as it is parsed: the text is never held.
        json = ParseScene(in, path, &warnings);
    } else {
        const std::vector<uint8_t> bytes = ReadFile(path);
        if (bytes.size() >= sizeof kChannelFileMagic &&
            memcmp(bytes.data(), kChannelFileMagic, sizeof kChannelFileMagic) == 0) {
            LoadChannelFile(bytes, plugin_folder);
        } else {
            const char* text = reinterpret_cast<const char*>(bytes.data());
            json = ParseScene(text, text + bytes.size(), path, &warnings);
        }
    }
    if (json) {
        const Scene& scene = *json;
        bool commands = false, infos = false;
        for (const ChannelEntry& c : scene.channels) (c.kind == ChannelKind::Command ? commands : infos) = true;
        LoadLibraries(plugin_folder, commands, infos, true);
        // Bodies are made in the scene's space, not moved there; a refusal
        // is ApplyWorld's to tell.
        service_.SetCollisionSpace(scene.world.space);
        Build(scene);
    }
    // Settings go to the world once the bodies exist, on both paths, so that
    // a saved scene starts from exactly the state its source started from.
    ApplyWorld(settings_.world);
    for (const std::string& w : warnings) Warn(w);
    Refresh();
    WarnAboutOperands();
    WarnAboutOverlaps();
}

// Bodies that start inside the ground or each other: the first steps push
// them out, faster the deeper they are, which surprises as a jump. Names
// the first few; the counts give the rest.
void Session::WarnAboutOverlaps() {
    constexpr size_t kNamed = 3;
    const companions::OverlapReport report = service_.FindOverlaps(1000);
    if (report.total == 0) return;
    std::map<int32_t, std::string> names;
    for (const Body& b : bodies_) names[b.channel->GetHandle()] = b.name;
    auto name = [&names](int32_t handle) { return Quoted(names[handle].c_str()); };
    std::vector<companions::StartingOverlap> ground, pairs;
    for (const companions::StartingOverlap& o : report.overlaps) (o.second == 0 ? ground : pairs).push_back(o);
    auto deepest = [](const std::vector<companions::StartingOverlap>& list) {
        double d = 0.0;
        for (const companions::StartingOverlap& o : list) d = std::max(d, o.depth);
        return d;
    };
    char depth[64];
    const size_t ground_total = report.withGround;
    const size_t pair_total = report.total - report.withGround;
    if (ground_total != 0 && ground.empty()) {  // none among those recorded
        Warn(path_ + ": " + std::to_string(ground_total) +
             " bodies start inside the ground; the first steps push them out");
    } else if (ground_total != 0) {
        std::string who;
        for (size_t i = 0; i < ground.size() && i < kNamed; ++i) who += (i ? ", " : "") + name(ground[i].first);
        if (ground_total > kNamed) who += " and " + std::to_string(ground_total - kNamed) + " more";
        snprintf(depth, sizeof depth, "%g m", deepest(ground));
        Warn(path_ + ": " +
             (ground_total == 1 ? "body " + who + " starts " + depth + " inside the ground"
                                : "bodies " + who + " start inside the ground (up to " + depth + ")") +
             "; the first steps push " + (ground_total == 1 ? "it" : "them") + " out");
    }
    if (pair_total != 0 && !pairs.empty()) {
        snprintf(depth, sizeof depth, "%g m", deepest(pairs));
        const std::string first = name(pairs[0].first) + " and " + name(pairs[0].second);
        Warn(path_ + ": " +
             (pair_total == 1 ? "bodies " + first + " start " + depth + " inside each other"
                              : std::to_string(pair_total) + " pairs of bodies start inside each other (" + first +
                                    " the first, up to " + depth + ")") +
             "; the first steps push them apart");
    }
}

// Once per body in a run: a command asked for an element the body does not
// have, and so wrote nothing.
void Session::WarnAboutMissingElements(int64_t frame) {
    if (!service_.TakeMissingElementNote()) return;
    for (size_t i = 0; i < bodies_.size(); ++i) {
        int32_t index = 0;
        if (!bodies_[i].channel->TakeMissingElement(&index) || warned_elements_.count(i) != 0) continue;
        warned_elements_.insert(i);
        const int32_t count = bodies_[i].channel->GetElementCount();
        Warn(path_ + ": at frame " + std::to_string(frame) + " a command asked body " +
             Quoted(bodies_[i].name.c_str()) + " for element " + std::to_string(index) + ", but it has " +
             (count > 0 ? "elements 0 to " + std::to_string(count - 1) : std::string("none")) +
             "; nothing was written (warned once)");
    }
}

void Session::Build(const Scene& scene) {
    settings_ = SettingsOf(scene);
    std::unordered_map<std::string, Kel_Channel*> by_name;
    by_name.reserve(scene.bodies.size() + scene.vectors.size() + scene.floats.size() + scene.objects.size() +
                    scene.channels.size());
    auto create = [&](const GUID& type, const std::string& name) {
        std::string why;
        Kel_Channel* channel = host_.Create(type, &why);
        if (channel == nullptr) throw RunFailure(why + " for \"" + name + "\" of " + path_);
        channel->SetChannelName(name.c_str());
        by_name[name] = channel;
        return channel;
    };
    auto index_of_last = [&] { return uint32_t(host_.Channels().size() - 1); };

    for (size_t i = 0; i < scene.bodies.size(); ++i) {
        const BodyEntry& b = scene.bodies[i];
        auto* body = static_cast<companions::BodyChannel*>(create(GUID_OdeBody, b.name));
        if (!body->MakeBody(b.description)) {
            throw InputError(path_ + ": bodies[" + std::to_string(i) + "]: the simulation refused the body " +
                             Quoted(b.name.c_str()));
        }
    }
    // The settings name these channels by the place SettingsOf gave them.
    auto expect_index = [&](uint32_t index) {
        if (index_of_last() != index) throw RunFailure("the host put a channel at an unexpected place");
    };
    // The settings hold the plain vectors and floats only, in scene order;
    // the control ones keep their settings in their own channel data.
    size_t plain = 0;
    for (size_t i = 0; i < scene.vectors.size(); ++i) {
        const VectorEntry& v = scene.vectors[i];
        if (!v.Control()) {
            auto* vector = static_cast<companions::VectorValueChannel*>(create(GUID_VectorChannel, v.name));
            vector->SetVector(ToVector(v.value.At(0)));
            expect_index(settings_.vectors[plain++].first);
            continue;
        }
        auto* control = static_cast<companions::ControlVectorChannel*>(create(companions::GUID_ControlVector, v.name));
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
    plain = 0;
    for (size_t i = 0; i < scene.floats.size(); ++i) {
        const FloatEntry& f = scene.floats[i];
        if (!f.Control()) {
            auto* value = static_cast<Tev_FloatChannel*>(create(GUID_FloatChannel, f.name));
            value->SetFloat(ToFloat(f.value.At(0)));
            expect_index(settings_.floats[plain++].first);
            continue;
        }
        auto* control = static_cast<companions::ControlFloatChannel*>(create(companions::GUID_ControlFloat, f.name));
        std::vector<double> gains;
        for (const TermEntry& t : f.control->terms) gains.push_back(t.gain);
        if (!control->SetBias(f.control->bias) || !control->SetGains(gains.data(), int32_t(gains.size())) ||
            !control->SetRange(f.control->minimum, f.control->maximum)) {
            throw InputError(path_ + ": floats[" + std::to_string(i) + "]: the control float refused its settings");
        }
    }
    // Every link of the tree in one batch, which the host checks as a whole
    // (each with where the scene asks for it, for messages): objects name
    // their body by a link, which survives saving; a control vector's float
    // operands are the distinct floats it names, in order of first use; a
    // control float's are its terms', in order; channels link their
    // operands in the order given.
    enum class From { kObject, kVector, kFloat, kChannel };
    struct Asked {
        From from;
        size_t index, operand;
    };
    std::vector<std::pair<Kel_Channel*, Kel_Channel*>> links;
    std::vector<Asked> asked;
    auto link = [&](const std::string& parent, const std::string& child, Asked where) {
        links.emplace_back(by_name.at(parent), by_name.at(child));
        asked.push_back(where);
    };
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        create(GUID_OdeObject, scene.objects[i].name);
        link(scene.objects[i].name, scene.objects[i].body, Asked{From::kObject, i, 0});
    }
    for (const ChannelEntry& c : scene.channels) {
        if (c.kind == ChannelKind::Command) {
            static_cast<Tev_ODE_Action*>(create(GUID_OdeCommand, c.name))->SetODEAction(c.number);
        } else {
            static_cast<Tev_ODE_InfoValue*>(create(GUID_OdeInfoValue, c.name))->SetOperationType(c.number);
        }
    }
    for (size_t i = 0; i < scene.vectors.size(); ++i) {
        for (const std::string& operand : scene.vectors[i].Operands())
            link(scene.vectors[i].name, operand, Asked{From::kVector, i, 0});
    }
    for (size_t i = 0; i < scene.floats.size(); ++i) {
        if (!scene.floats[i].Control()) continue;
        const std::vector<TermEntry>& terms = scene.floats[i].control->terms;
        for (size_t k = 0; k < terms.size(); ++k)
            link(scene.floats[i].name, terms[k].operand, Asked{From::kFloat, i, k});
    }
    for (size_t i = 0; i < scene.channels.size(); ++i) {
        const ChannelEntry& c = scene.channels[i];
        size_t k = 0;
        for (const std::string_view operand : c.operands)
            link(c.name, std::string(operand), Asked{From::kChannel, i, k++});
    }
    corvane::Host::LinkRefusal refusal;
    if (host_.LinkAll(links, &refusal)) return;
    const Asked& where = asked[refusal.link];
    const std::string n = std::to_string(where.index), k = std::to_string(where.operand);
    const std::string place = path_ + ": " +
                              (where.from == From::kObject   ? "objects[" + n + "].body"
                               : where.from == From::kVector ? "vectors[" + n + "].from"
                               : where.from == From::kFloat  ? "floats[" + n + "].terms[" + k + "]"
                                                             : "channels[" + n + "].operands[" + k + "]") +
                              ": ";
    const char* parent = corvane::ChannelName(*links[refusal.link].first);
    const char* child = corvane::ChannelName(*links[refusal.link].second);
    if (refusal.reason != corvane::Host::LinkRefusal::Reason::kCycle)
        throw RunFailure(place + "the host refused to link " + Quoted(child) + " to " + Quoted(parent));
    // The cycle runs from the operand round to the channel; the message
    // starts at the operand, as the scene lists it. A long one is told by
    // its ends.
    constexpr size_t kEnds = 4;
    const std::vector<Kel_Channel*>& round = refusal.cycle;
    std::string cycle;
    for (size_t at = 0; at < round.size(); ++at) {
        if (round.size() > 2 * kEnds + 1 && at == kEnds) {
            cycle += "... (" + std::to_string(round.size() - 2 * kEnds) + " more) -> ";
            at = round.size() - kEnds;
        }
        cycle += Quoted(corvane::ChannelName(*round[at])) + " -> ";
    }
    throw InputError(place + "operands make a cycle: " + cycle + Quoted(corvane::ChannelName(*round.front())));
}

void Session::LoadChannelFile(const std::vector<uint8_t>& bytes, const std::string& plugin_folder) {
    LoadLibraries(plugin_folder, false, false, false);
    std::string error;
    std::vector<uint8_t> extra;
    bool plugin_fault = false;
    if (!host_.LoadFromBytes(bytes, &error, &extra, &plugin_fault)) {
        // A plug-in that fails is no fault of the file.
        if (plugin_fault) throw RunFailure(error + " of " + path_);
        std::string hint;
        std::error_code fs_error;
        for (const GUID& g : {GUID_OdeCommand, GUID_OdeInfoValue}) {
            if (!fs::exists(PluginFile(plugin_folder, g), fs_error))
                hint += "; " + PluginFile(plugin_folder, g) + " is missing";
        }
        throw InputError(path_ + ": " + error + hint);
    }
    settings_ = DecodeSettings(std::string(extra.begin(), extra.end()), path_);
    const auto& channels = host_.Channels();
    // Names reach the CSV, the plot and the terminal as a scene's do: the
    // same rule as the scene reader's.
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string name = corvane::ChannelName(*channels[i]);
        if (!IsPlainText(name)) {
            throw InputError(path_ + ": channel " + std::to_string(i) +
                             ": a name must be UTF-8 text without control characters, got \"" +
                             ForTerminal(Excerpt(name)) + "\"");
        }
    }
    auto channel_at = [&](uint32_t index, const GUID& type, const char* what) {
        if (index >= channels.size() || !GuidEqual(host_.TypeOf(channels[index]).typeGuid, type)) {
            throw InputError(path_ + ": the scene settings name channel " + std::to_string(index) + " as a " + what +
                             ", but it is none; the file is damaged");
        }
        return channels[index];
    };
    for (const auto& [index, value] : settings_.vectors) {
        static_cast<companions::VectorValueChannel*>(channel_at(index, GUID_VectorChannel, "vector"))
            ->SetVector(ToVector(value.At(0)));
    }
    for (const auto& [index, value] : settings_.floats) {
        static_cast<Tev_FloatChannel*>(channel_at(index, GUID_FloatChannel, "float"))->SetFloat(ToFloat(value.At(0)));
    }
}

std::vector<uint8_t> Session::Save() {
    std::vector<uint8_t> bytes;
    std::string error;
    const std::string settings = EncodeSettings(settings_);
    if (!host_.SaveToBytes(&bytes, &error, std::vector<uint8_t>(settings.begin(), settings.end()))) {
        throw RunFailure("saving " + path_ + ": " + error);
    }
    return bytes;
}

void Session::Refresh() {
    bodies_.clear();
    commands_.clear();
    infos_.clear();
    controls_.clear();
    keyed_vectors_.clear();
    keyed_floats_.clear();
    const auto& channels = host_.Channels();
    for (Kel_Channel* c : channels) {
        const GUID type = host_.TypeOf(c).typeGuid;
        const char* name = corvane::ChannelName(*c);
        if (GuidEqual(type, GUID_OdeBody)) {
            bodies_.push_back(Body{name ? name : "", static_cast<companions::BodyChannel*>(c)});
        } else if (GuidEqual(type, GUID_OdeCommand)) {
            commands_.push_back(c);
        } else if (GuidEqual(type, GUID_OdeInfoValue)) {
            infos_.push_back(Info{name ? name : "", static_cast<Tev_FloatChannel*>(c),
                                  static_cast<Tev_ODE_InfoValue*>(c)->GetOperationType()});
        } else if (GuidEqual(type, companions::GUID_ControlFloat)) {
            controls_.push_back(Control{name ? name : "", c, false});
        } else if (GuidEqual(type, companions::GUID_ControlVector)) {
            controls_.push_back(Control{name ? name : "", c, true});
        }
    }
    // Only keyed values change during a run; constant ones were set once.
    for (const auto& [index, value] : settings_.vectors) {
        if (value.Keyed())
            keyed_vectors_.push_back(KeyedVector{static_cast<companions::VectorValueChannel*>(channels[index]), value});
    }
    for (const auto& [index, value] : settings_.floats) {
        if (value.Keyed()) keyed_floats_.push_back(KeyedFloat{static_cast<Tev_FloatChannel*>(channels[index]), value});
    }
}

void Session::WarnAboutOperands() const {
    for (Kel_Channel* c : host_.Channels()) {
        const GUID type = host_.TypeOf(c).typeGuid;
        const std::string who = path_ + ": channel " + Quoted(corvane::ChannelName(*c));
        // What the channel is, the operands it needs and looks up, and what
        // it does without them.
        std::string is;
        OperandUse use;
        const char* without = ", so it keeps its first value";
        const bool command = GuidEqual(type, GUID_OdeCommand);
        if (command || GuidEqual(type, GUID_OdeInfoValue)) {
            const int32_t number = command ? static_cast<Tev_ODE_Action*>(c)->GetODEAction()
                                           : static_cast<Tev_ODE_InfoValue*>(c)->GetOperationType();
            const char* operation = command ? CommandName(number) : OperationName(number);
            if (!operation) {
                Warn(who + ": " + (command ? "command " : "operation ") + std::to_string(number) + " is outside 0.." +
                     std::to_string((command ? kCommandCount : kOperationCount) - 1) +
                     (command ? "; the channel does nothing" : "; the channel keeps its first value"));
                continue;
            }
            is = (command ? "command " : "operation ") + std::to_string(number) + ", " + operation;
            use = command ? CommandOperands(number) : OperationOperands(number);
            if (command) without = ", so it does nothing";
        } else if (GuidEqual(type, companions::GUID_ControlFloat)) {
            use.floats = static_cast<companions::ControlFloatChannel*>(c)->TermCount();
            is = "control float, " + std::to_string(use.floats) + (use.floats == 1 ? " term" : " terms");
        } else if (GuidEqual(type, companions::GUID_ControlVector)) {
            for (int axis = 0; axis < 3; ++axis) {
                const int32_t operand = static_cast<companions::ControlVectorChannel*>(c)->Component(axis).operand;
                use.floats = std::max(use.floats, operand + 1);
            }
            is = "control vector";
        } else {
            continue;
        }
        const int wanted[] = {use.objects, use.bodies, use.vectors, use.floats, 0};
        const int looked_up[] = {use.objects, use.bodies, use.vectors, use.floats + use.optional_floats, 0};
        int count[5] = {};
        // The first few unused operands by name, the rest counted.
        constexpr size_t kNamed = 4;
        std::string unused;
        size_t unused_count = 0;
        for (Kel_Channel* child : host_.Children(c)) {
            const Kind k = KindOf(host_.TypeOf(child));
            const int index = count[int(k)]++;
            if (index < looked_up[int(k)] || ++unused_count > kNamed) continue;
            unused += (unused.empty() ? "" : ", ") + Quoted(corvane::ChannelName(*child)) + " (" + KindName(k) +
                      (k == Kind::Other ? "" : " operand " + std::to_string(index)) + ")";
        }
        if (unused_count > kNamed) unused += " and " + std::to_string(unused_count - kNamed) + " more";
        std::string missing;
        for (Kind k : {Kind::Object, Kind::Body, Kind::Vector, Kind::Float}) {
            for (int i = count[int(k)]; i < wanted[int(k)]; ++i) {
                missing += (missing.empty() ? "" : ", ") + std::string(KindName(k)) + " operand " + std::to_string(i);
            }
        }
        if (missing.empty() && unused.empty()) continue;
        std::string what = who + " (" + is + ")";
        if (!missing.empty()) what += " lacks " + missing + without;
        if (!unused.empty()) what += std::string(missing.empty() ? "" : ";") + " never looks up " + unused;
        Warn(what);
    }
}

// Once per setting in a run: a value a command handed the service that it
// did not take.
void Session::WarnAboutIgnoredSettings(int64_t frame) {
    const companions::IgnoredSettings ignored = service_.TakeIgnoredSettings();
    if ((ignored.mask & ~warned_settings_) == 0) return;
    for (int s = 0; s < int(companions::ServiceSetting::kCount); ++s) {
        const uint32_t bit = 1u << s;
        if ((ignored.mask & bit) == 0 || (warned_settings_ & bit) != 0) continue;
        warned_settings_ |= bit;
        const auto setting = companions::ServiceSetting(s);
        char text[256];
        snprintf(text, sizeof text,
                 "at frame %lld a command set the %s to %g, but it must be %s; the simulation keeps %s",
                 (long long)frame, companions::SettingName(setting), ignored.value[s],
                 companions::SettingRange(setting), CurrentSetting(setting).c_str());
        Warn(path_ + ": " + text + " (warned once)");
    }
}

std::string Session::CurrentSetting(companions::ServiceSetting setting) const {
    char text[96];
    switch (setting) {
        case companions::ServiceSetting::kGravity: {
            const Vector g = service_.Gravity();
            snprintf(text, sizeof text, "(%g, %g, %g)", g.x, g.y, g.z);
            break;
        }
        case companions::ServiceSetting::kStepSize:
            snprintf(text, sizeof text, "%g s", service_.StepSize());
            break;
        case companions::ServiceSetting::kIterations:
            snprintf(text, sizeof text, "%d", service_.Iterations());
            break;
        case companions::ServiceSetting::kErp:
            snprintf(text, sizeof text, "%g", service_.Erp());
            break;
        case companions::ServiceSetting::kCfm:
            snprintf(text, sizeof text, "%g", service_.Cfm());
            break;
        case companions::ServiceSetting::kLinearDamping:
            snprintf(text, sizeof text, "%g", service_.LinearDamping());
            break;
        case companions::ServiceSetting::kAngularDamping:
            snprintf(text, sizeof text, "%g", service_.AngularDamping());
            break;
        default:
            snprintf(text, sizeof text, "?");
            break;
    }
    return text;
}

RunTimes Session::Run(int64_t frames) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    for (Sink* sink : sinks_) sink->Start(*this, frames);
    std::vector<float> values(infos_.size());
    size_t control_count = 0;
    for (const Control& c : controls_) control_count += c.vector ? 3 : 1;
    std::vector<float> control_values(control_count);
    Clock::duration channel_time{}, output_time{}, step_time{};
    const Clock::time_point run_start = Clock::now();
    for (int64_t frame = 0; frame < frames; ++frame) {
        const Clock::time_point t0 = Clock::now();
        const double f = double(frame);
        for (const KeyedVector& k : keyed_vectors_) k.channel->SetVector(ToVector(k.value.At(f)));
        for (const KeyedFloat& k : keyed_floats_) k.channel->SetFloat(ToFloat(k.value.At(f)));
        host_.AdvanceRenderCount();
        for (Kel_Channel* c : commands_) c->CallChannel();
        for (size_t i = 0; i < infos_.size(); ++i) values[i] = infos_[i].channel->GetFloat();
        // Read after the commands, the control channels answer what the
        // commands were given in this frame.
        float* control_value = control_values.data();
        for (const Control& c : controls_) {
            if (c.vector) {
                const Vector v = static_cast<VectorChannel*>(c.channel)->GetVector();
                *control_value++ = v.x;
                *control_value++ = v.y;
                *control_value++ = v.z;
            } else {
                *control_value++ = static_cast<Tev_FloatChannel*>(c.channel)->GetFloat();
            }
        }
        const Clock::time_point t1 = Clock::now();
        WarnAboutIgnoredSettings(frame);
        WarnAboutMissingElements(frame);

        const FrameRecord record{frame, service_.Time(), &values, &control_values};
        for (Sink* sink : sinks_) sink->Frame(*this, record);
        const Clock::time_point t2 = Clock::now();

        const double before = service_.Time();
        for (const companions::BodyFault& fault : service_.Step()) {
            char when[64];
            snprintf(when, sizeof when, " at frame %lld (t = %g s)", (long long)frame, fault.time);
            Warn(path_ + ": body \"" + fault.name + "\" " +
                 (fault.kind == companions::BodyFaultKind::kNotFinite ? "became non-finite" : "went out of range") +
                 when + "; the simulation stopped it");
        }
        if (!service_.LastStepTaken()) {
            char when[96];
            snprintf(when, sizeof when, " at frame %lld (t = %g s)", (long long)frame, before);
            throw RunFailure(path_ + ": the simulation could not take its step" + std::string(when) +
                             ": ODE could not allocate the step's memory");
        }
        if (const companions::ContactReport& contacts = service_.LastContacts(); contacts.firstLimited) {
            char text[256];
            snprintf(text, sizeof text,
                     ": at frame %lld the contacts reached their bound of %d joints a step (%d a body); %lld touching "
                     "pairs got none, so bodies piled together may sink into each other (warned once)",
                     (long long)frame, contacts.limit, service_.ContactJointsPerBody(),
                     (long long)contacts.skippedPairs);
            Warn(path_ + text);
        }
        const Clock::time_point t3 = Clock::now();
        channel_time += t1 - t0;
        output_time += t2 - t1;
        step_time += t3 - t2;
    }
    RunTimes times;
    times.frames = frames;
    times.simulated = service_.Time();
    times.wall = seconds(Clock::now() - run_start);
    times.channels = seconds(channel_time);
    times.step = seconds(step_time);
    times.output = seconds(output_time);
    for (Sink* sink : sinks_) sink->Finish(*this, times);
    return times;
}

}  // namespace chost
