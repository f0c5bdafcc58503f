// A loaded scene and its frame loop: loading in order (plug-ins, tree or
// channel file, world, the per-frame lists, the load-time checks), the
// record the sinks are fed, and the warnings of the run.
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "load_checks.h"
#include "name_table.h"
#include "operations.h"
#include "scene_loading.h"
#include "scene_reader.h"
#include "text_escape.h"
#include "to_float.h"
#include "tree_building.h"

namespace chost {

Session::Session(std::string standInFolder) : standInFolder_(std::move(standInFolder)) {
    companions::RegisterCompanions(host_, service_);
    companions::RegisterControls(host_);
}

void Session::AddSink(Sink& sink) { sinks_.push_back(&sink); }

void Session::Warn(const std::string& what) const {
    for (Sink* sink : sinks_) sink->Warning(what);
}

void Session::LoadPlugins(const std::string& pluginFolder, bool needCommands, bool needInfos) {
    LoadLibraries(pluginFolder, needCommands, needInfos, true);
}

void Session::LoadLibraries(const std::string& folder, bool needCommands, bool needInfos, bool required) {
    chost::LoadLibraries(host_, LibraryFolders{standInFolder_, folder}, needCommands, needInfos, required, path_);
}

void Session::Load(const std::string& path, const std::string& pluginFolder) {
    path_ = path;
    // The reader's warnings wait until the world has taken the settings: a
    // value it refuses is one message, not a warning and then a refusal.
    std::vector<std::string> warnings;
    std::optional<Scene> json;
    if (std::ifstream in; IsJsonFile(path, &in)) {
        // Read as it is parsed: the text is never held.
        json = ParseScene(in, path, &warnings);
    } else if (const std::vector<uint8_t> bytes = ReadSceneFile(path); IsChannelFile(bytes)) {
        LoadLibraries(pluginFolder, false, false, false);
        settings_ = LoadChannelFile(host_, bytes, pluginFolder, path_);
    } else {
        const char* text = reinterpret_cast<const char*>(bytes.data());
        json = ParseScene(text, text + bytes.size(), path, &warnings);
    }
    if (json) {
        bool commands = false, infos = false;
        for (const ChannelEntry& c : json->channels) (c.kind == ChannelKind::Command ? commands : infos) = true;
        LoadLibraries(pluginFolder, commands, infos, true);
        // Bodies are made in the scene's space, not moved there; a refusal
        // is ApplyWorld's to tell.
        service_.SetCollisionSpace(json->world.space);
        service_.ReserveBodies(json->bodies.size());
        settings_ = BuildTree(host_, *json, path_);
        // The tree holds all the rest needs: the scene as read goes before
        // the lists and checks below add their share to the load's peak.
        json.reset();
    }
    // Settings go to the world once the bodies exist, on both paths, so that
    // a saved scene starts from exactly the state its source started from.
    ApplyWorld(service_, settings_.world, path_);
    Refresh();
    RefuseRepeatedColumns();
    for (const std::string& w : warnings) Warn(w);
    WarnAboutLoad();
}

// The CSV's columns: no two may share a name, or a reader of the CSV would
// take one for the other. A column of one value is a name as it stands; a
// control vector's or a body's three are its name with ".x", ".y", ".z". So
// two columns are one when two names of one kind are, or when a name of
// one value is another's with a suffix. The names are looked at where they
// are: nothing is copied.
void Session::RefuseRepeatedColumns() const {
    struct Owner {
        const char* kind;
        const std::string* name;  // null for the frame and the time
        std::string Text(const char* axis = nullptr) const {
            const std::string what = name ? std::string(kind) + " " + Quoted(name->c_str()) : std::string(kind);
            return axis ? std::string("the ") + axis + " of " + what : what;
        }
    };
    auto refuse = [this](std::string_view column, const std::string& first, const std::string& second) {
        throw InputError(path_ + ": CSV column " + Quoted(std::string(column).c_str()) + " would be both " + first +
                         " and " + second + "; give them names whose columns differ");
    };
    // Places: the single columns' are the frame, the time, the info values,
    // then the control channels; the triples' the control channels, then the
    // bodies. Only control channels of the table's kind are in it.
    const size_t infos = infos_.size(), controls = controls_.size();
    auto singleOwner = [&](uint32_t place) {
        if (place == 0) return Owner{"the frame number", nullptr};
        if (place == 1) return Owner{"the time", nullptr};
        if (place < 2 + infos) return Owner{"info value channel", &infos_[place - 2].name};
        return Owner{"control float", &controls_[place - 2 - infos].name};
    };
    auto tripleOwner = [&](uint32_t place) {
        if (place < controls) return Owner{"control vector", &controls_[place].name};
        return Owner{"body", &bodies_[place - controls].name};
    };
    auto singleName = [&](uint32_t place) -> std::string_view {
        const Owner owner = singleOwner(place);
        return owner.name ? std::string_view(*owner.name) : place == 0 ? "frame" : "time";
    };
    auto tripleName = [&](uint32_t place) -> std::string_view { return *tripleOwner(place).name; };
    NameTable single(infos + controls + 2), triple(controls + bodies_.size());
    single.Insert("frame", 0, singleName);
    single.Insert("time", 1, singleName);
    auto addSingle = [&](uint32_t place) {
        const Owner owner = singleOwner(place);
        const uint32_t first = single.Insert(*owner.name, place, singleName);
        if (first != NameTable::kNone) refuse(*owner.name, singleOwner(first).Text(), owner.Text());
    };
    auto addTriple = [&](uint32_t place) {
        const Owner owner = tripleOwner(place);
        const uint32_t first = triple.Insert(*owner.name, place, tripleName);
        if (first != NameTable::kNone) refuse(*owner.name + ".x", tripleOwner(first).Text("x"), owner.Text("x"));
    };
    for (size_t i = 0; i < infos; ++i) addSingle(uint32_t(2 + i));
    for (size_t i = 0; i < controls; ++i) {
        if (controls_[i].vector) {
            addTriple(uint32_t(i));
        } else {
            addSingle(uint32_t(2 + infos + i));
        }
    }
    for (size_t i = 0; i < bodies_.size(); ++i) addTriple(uint32_t(controls + i));
    // In the CSV's order, so that the first repeat is the one told.
    auto againstTriples = [&](const std::string& name) {
        const size_t n = name.size();
        if (n < 2 || name[n - 2] != '.' || (name[n - 1] != 'x' && name[n - 1] != 'y' && name[n - 1] != 'z')) return;
        const uint32_t found = triple.Find(std::string_view(name).substr(0, n - 2), tripleName);
        const char axis[] = {name[n - 1], '\0'};
        if (found != NameTable::kNone)
            refuse(name, singleOwner(single.Find(name, singleName)).Text(), tripleOwner(found).Text(axis));
    };
    for (const Info& info : infos_) againstTriples(info.name);
    for (const Control& c : controls_) {
        if (!c.vector) againstTriples(c.name);
    }
}

void Session::WarnAboutLoad() {
    const chost::Warn warn = [this](const std::string& what) { Warn(what); };
    WarnAboutOperands(host_, path_, warn);
    const companions::OverlapReport report = service_.FindOverlaps(1000);
    if (report.total == 0) return;
    // Only the bodies the report names, which are few.
    std::map<int32_t, std::string> names;
    for (const companions::StartingOverlap& o : report.overlaps) names[o.first], names[o.second];
    names.erase(0);  // the ground
    for (const Body& b : bodies_) {
        if (const auto found = names.find(b.channel->GetHandle()); found != names.end()) found->second = b.name;
    }
    WarnAboutOverlaps(report, names, service_.MaxCorrectingSpeed(), path_, warn);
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
    keyedVectors_.clear();
    keyedFloats_.clear();
    const auto& channels = host_.Channels();
    // The long lists are sized before they are filled: at a million bodies
    // the copies of a list that grows as it goes would set the load's peak.
    size_t bodies = 0, commands = 0, infos = 0;
    for (size_t i = 0; i < channels.size(); ++i) {
        const GUID type = host_.TypeAt(i).typeGuid;
        bodies += GuidEqual(type, GUID_OdeBody);
        commands += GuidEqual(type, GUID_OdeCommand);
        infos += GuidEqual(type, GUID_OdeInfoValue);
    }
    bodies_.reserve(bodies);
    commands_.reserve(commands);
    infos_.reserve(infos);
    for (size_t i = 0; i < channels.size(); ++i) {
        Kel_Channel* c = channels[i];
        const GUID type = host_.TypeAt(i).typeGuid;
        const char* name = corvane::ChannelName(*c);
        if (GuidEqual(type, GUID_OdeBody)) {
            bodies_.push_back(Body{name ? name : "", static_cast<companions::BodyChannel*>(c)});
        } else if (GuidEqual(type, GUID_OdeCommand)) {
            commands_.push_back(c);
        } else if (GuidEqual(type, GUID_OdeInfoValue)) {
            infos_.push_back(Info{name ? name : "", static_cast<Tev_FloatChannel*>(c),
                                  static_cast<Tev_ODE_InfoValue*>(c)->GetOperationType()});
        } else if (GuidEqual(type, companions::GUID_ControlFloat) || GuidEqual(type, companions::GUID_BodySensor)) {
            controls_.push_back(Control{name ? name : "", c, false});
        } else if (GuidEqual(type, companions::GUID_ControlVector)) {
            controls_.push_back(Control{name ? name : "", c, true});
        }
    }
    infoChannels_.clear();
    infoChannels_.reserve(infos_.size());
    for (const Info& info : infos_) infoChannels_.push_back(info.channel);
    // Only keyed values change during a run; constant ones were set once.
    for (const auto& [index, value] : settings_.vectors) {
        if (value.Keyed())
            keyedVectors_.push_back(KeyedVector{static_cast<companions::VectorValueChannel*>(channels[index]), value});
    }
    for (const auto& [index, value] : settings_.floats) {
        if (value.Keyed()) keyedFloats_.push_back(KeyedFloat{static_cast<Tev_FloatChannel*>(channels[index]), value});
    }
    OrderReads();
}

// In the order a frame reaches them: what a command reads is read after the
// commands before it have run, so that an info value among its operands
// reports what they added.
void Session::OrderReads() {
    readOrder_.Start(host_);
    commandReads_.clear();
    infoReads_.clear();
    controlReads_.clear();
    for (Kel_Channel* c : commands_) commandReads_.push_back(readOrder_.Add(c));
    for (const Info& info : infos_) infoReads_.push_back(readOrder_.Add(info.channel));
    for (const Control& c : controls_) controlReads_.push_back(readOrder_.Add(c.channel));
    readOrder_.Finish();
}

// Once per body in a run: a command asked for an element the body does not
// have, and so wrote nothing.
void Session::WarnAboutMissingElements(int64_t frame) {
    if (!service_.TakeMissingElementNote()) return;
    for (size_t i = 0; i < bodies_.size(); ++i) {
        int32_t index = 0;
        if (!bodies_[i].channel->TakeMissingElement(&index) || warnedElements_.count(i) != 0) continue;
        warnedElements_.insert(i);
        const int32_t count = bodies_[i].channel->GetElementCount();
        Warn(path_ + ": at frame " + std::to_string(frame) + " a command asked body " +
             Quoted(bodies_[i].name.c_str()) + " for element " + std::to_string(index) + ", but it has " +
             (count > 0 ? "elements 0 to " + std::to_string(count - 1) : std::string("none")) +
             "; nothing was written (warned once)");
    }
}

// Once per setting in a run: a value a command handed the service that it
// did not take.
void Session::WarnAboutIgnoredSettings(int64_t frame) {
    const companions::IgnoredSettings ignored = service_.TakeIgnoredSettings();
    if ((ignored.mask & ~warnedSettings_) == 0) return;
    for (int s = 0; s < int(companions::ServiceSetting::kCount); ++s) {
        const uint32_t bit = 1u << s;
        if ((ignored.mask & bit) == 0 || (warnedSettings_ & bit) != 0) continue;
        warnedSettings_ |= bit;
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

// The body an info value reads: its body operand, or the body its object
// operand names by handle.
size_t Session::InfoBody(const Info& info, const PointerIndex& bodyIndex, Handles* byHandle) const {
    if (const uint32_t found = bodyIndex.Find(info.channel->GetChildFromLinkGuid(GUID_OdeBody, 0));
        found != PointerIndex::kNone)
        return found;
    Kel_Channel* object = info.channel->GetChildFromLinkGuid(GUID_OdeObject, 0);
    if (object == nullptr) return kNoBody;
    // Sorted out on the first object asked about; the first body of a handle
    // answers for it.
    if (byHandle->empty()) {
        byHandle->reserve(bodies_.size());
        for (size_t i = 0; i < bodies_.size(); ++i) byHandle->emplace_back(bodies_[i].channel->GetHandle(), i);
        std::stable_sort(byHandle->begin(), byHandle->end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const int32_t handle = static_cast<OdeObjectChannel*>(object)->GetObjectHandle();
    const auto found = std::lower_bound(byHandle->begin(), byHandle->end(), handle,
                                        [](const auto& entry, int32_t h) { return entry.first < h; });
    return found == byHandle->end() || found->first != handle || handle == 0 ? kNoBody : found->second;
}

// The description the sinks start from, and the operands of each arrow,
// looked up as its command looks them up.
void Session::Describe() {
    description_ = SceneDescription{};
    description_.path = path_;
    description_.description = settings_.description;
    description_.ground = settings_.world.ground;
    description_.commands = commands_.size();
    description_.bodies.reserve(bodies_.size());
    description_.infos.reserve(infos_.size());
    description_.controls.reserve(controls_.size());
    for (const Body& body : bodies_) {
        const companions::BodyDescription& d = body.channel->Description();
        const ShapeKind shape = d.shape == companions::BodyShape::kSphere ? ShapeKind::kSphere : ShapeKind::kBox;
        description_.bodies.push_back(SceneDescription::Body{body.name, shape, {d.size[0], d.size[1], d.size[2]}});
    }
    PointerIndex bodyIndex(commands_.empty() && infos_.empty() ? 0 : bodies_.size());
    if (!commands_.empty() || !infos_.empty()) {
        for (size_t i = 0; i < bodies_.size(); ++i) bodyIndex.Insert(bodies_[i].channel, uint32_t(i));
    }
    Handles byHandle;
    for (const Info& info : infos_) {
        description_.infos.push_back(
            SceneDescription::Info{info.name, info.operation, InfoBody(info, bodyIndex, &byHandle)});
    }
    for (const Control& c : controls_) description_.controls.push_back(SceneDescription::Control{c.name, c.vector});
    arrowSources_.clear();
    for (Kel_Channel* channel : commands_) {
        const int32_t command = static_cast<Tev_ODE_Action*>(channel)->GetODEAction();
        if (!AddsToBody(command)) continue;
        Kel_Channel* body = channel->GetChildFromLinkGuid(GUID_OdeBody, 0);
        Kel_Channel* vector = channel->GetChildFromLinkGuid(GUID_VectorChannel, 0);
        Kel_Channel* point = HasPoint(command) ? channel->GetChildFromLinkGuid(GUID_VectorChannel, 1) : nullptr;
        const uint32_t found = bodyIndex.Find(body);
        if (found == PointerIndex::kNone || vector == nullptr || (HasPoint(command) && point == nullptr)) continue;
        const char* name = corvane::ChannelName(*channel);
        description_.arrows.push_back(SceneDescription::Arrow{name ? name : "", command, found, point != nullptr});
        arrowSources_.push_back(ArrowSource{bodies_[found].channel, static_cast<VectorChannel*>(vector),
                                            static_cast<VectorChannel*>(point)});
    }
}

FrameNeeds Session::StartSinks(int64_t frames) {
    Describe();
    FrameNeeds needs;
    for (Sink* sink : sinks_) needs |= sink->Start(description_, frames);
    return needs;
}

FrameRecord Session::MakeRecord(const FrameNeeds& needs, Buffers* buffers) const {
    FrameRecord record;
    if (needs.values) {
        buffers->values.resize(infos_.size());
        buffers->controls.resize(description_.ControlValues());
        record.values = &buffers->values;
        record.controls = &buffers->controls;
    }
    if (needs.poses) {
        buffers->poses.resize(bodies_.size());
        record.poses = &buffers->poses;
    }
    if (needs.arrows) {
        buffers->arrows.resize(arrowSources_.size());
        record.arrows = &buffers->arrows;
    }
    if (needs.stopped) {
        buffers->stopped.assign(bodies_.size(), NAN);
        for (size_t i = 0; i < bodies_.size(); ++i) buffers->handles.emplace(bodies_[i].channel->GetHandle(), i);
        record.stopped = &buffers->stopped;
    }
    return record;
}

// Keyed values, the render count, the commands, then (when a sink wants
// them) the info values and the control channels: read after the commands,
// the control channels answer what the commands were given in this frame.
// Before each, what it reads is read leaves first (OrderReads), so no read
// nests, whatever the depth of its operands.
void Session::EvaluateChannels(int64_t frame, bool readValues, Buffers* buffers) {
    const double f = double(frame);
    for (const KeyedVector& k : keyedVectors_) k.channel->SetVector(ToVector(k.value.At(f)));
    for (const KeyedFloat& k : keyedFloats_) k.channel->SetFloat(ToFloat(k.value.At(f)));
    host_.AdvanceRenderCount();
    readOrder_.Rewind();
    // The ends only grow, in frame order: a channel whose reads end where
    // the last one's did has nothing left to read first. The lists are read
    // through locals, which the virtual calls cannot change.
    size_t readEnd = 0;
    const auto readUpTo = [this, &readEnd](size_t end) {
        if (end == readEnd) return;
        readOrder_.ReadUpTo(end);
        readEnd = end;
    };
    Kel_Channel* const* commands = commands_.data();
    const size_t* commandReads = commandReads_.data();
    for (size_t i = 0, n = commands_.size(); i < n; ++i) {
        readUpTo(commandReads[i]);
        commands[i]->CallChannel();
    }
    if (!readValues) return;
    Tev_FloatChannel* const* infos = infoChannels_.data();
    const size_t* infoReads = infoReads_.data();
    float* values = buffers->values.data();
    for (size_t i = 0, n = infoChannels_.size(); i < n; ++i) {
        readUpTo(infoReads[i]);
        values[i] = infos[i]->GetFloat();
    }
    float* value = buffers->controls.data();
    for (size_t i = 0; i < controls_.size(); ++i) {
        const Control& c = controls_[i];
        readUpTo(controlReads_[i]);
        if (c.vector) {
            const Vector v = static_cast<VectorChannel*>(c.channel)->GetVector();
            *value++ = v.x;
            *value++ = v.y;
            *value++ = v.z;
        } else {
            *value++ = static_cast<Tev_FloatChannel*>(c.channel)->GetFloat();
        }
    }
}

// Poses as the world holds them; what each arrow's command read: a vector
// channel answers the same value within a render count, so asking again
// changes nothing. A body without an ODE body gets nothing from its command.
void Session::FillRecord(const FrameNeeds& needs, Buffers* buffers) const {
    if (needs.poses) {
        for (size_t i = 0; i < bodies_.size(); ++i) {
            BodyPose& pose = buffers->poses[i];
            dBodyID id = bodies_[i].channel->GetBody();
            pose.present = id != nullptr;
            const dReal* p = id ? dBodyGetPosition(id) : nullptr;
            const dReal* q = id ? dBodyGetQuaternion(id) : nullptr;
            for (int k = 0; k < 3; ++k) pose.position[k] = p ? p[k] : NAN;
            for (int k = 0; k < 4; ++k) pose.orientation[k] = q ? q[k] : (k == 0 ? 1.0 : 0.0);
        }
    }
    if (!needs.arrows) return;
    for (size_t i = 0; i < arrowSources_.size(); ++i) {
        const ArrowSource& source = arrowSources_[i];
        ArrowSample& sample = buffers->arrows[i];
        const bool acts = source.body->GetBody() != nullptr;
        const Vector none{NAN, NAN, NAN};
        const Vector v = acts ? source.vector->GetVector() : none;
        const Vector p = acts && source.point ? source.point->GetVector() : none;
        sample = ArrowSample{{v.x, v.y, v.z}, {p.x, p.y, p.z}};
    }
}

// The step, with a warning for each body the world had to stop and for
// contacts past their bound; a step the world could not take ends the run.
void Session::StepWorld(int64_t frame, Buffers* buffers) {
    const double before = service_.Time();
    for (const companions::BodyFault& fault : service_.Step()) {
        NoteStopped(fault, buffers);
        char when[64];
        snprintf(when, sizeof when, " at frame %lld (t = %g s)", (long long)frame, fault.time);
        Warn(path_ + ": body \"" + fault.name + "\" " +
             (fault.kind == companions::BodyFaultKind::kNotFinite ? "became non-finite" : "went out of range") + when +
             "; the simulation stopped it");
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
                 (long long)frame, contacts.limit, service_.ContactJointsPerBody(), (long long)contacts.skippedPairs);
        Warn(path_ + text);
    }
    if (companions::QuadtreeExit exit{}; service_.TakeQuadtreeExit(&exit)) {
        Warn(path_ + ": at frame " + std::to_string(frame) + " body " + Quoted(exit.name) +
             " left the quadtree's square; from then on it is collided against every other shape, which is slower "
             "(warned once)");
    }
}

// A stopped body's time in the record's list, found by its handle (the
// service's faults name bodies by handle, once each).
void Session::NoteStopped(const companions::BodyFault& fault, Buffers* buffers) const {
    const auto found = buffers->handles.find(fault.handle);
    if (found != buffers->handles.end()) buffers->stopped[found->second] = fault.time;
}

RunTimes Session::Run(int64_t frames) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const FrameNeeds needs = StartSinks(frames);
    Buffers buffers;
    FrameRecord record = MakeRecord(needs, &buffers);
    Clock::duration channelTime{}, outputTime{}, stepTime{};
    const Clock::time_point runStart = Clock::now();
    for (int64_t frame = 0; frame < frames; ++frame) {
        const Clock::time_point t0 = Clock::now();
        EvaluateChannels(frame, needs.values, &buffers);
        const Clock::time_point t1 = Clock::now();
        WarnAboutIgnoredSettings(frame);
        WarnAboutMissingElements(frame);
        FillRecord(needs, &buffers);
        record.frame = frame;
        record.time = service_.Time();
        for (Sink* sink : sinks_) sink->Frame(record);
        const Clock::time_point t2 = Clock::now();
        StepWorld(frame, &buffers);
        const Clock::time_point t3 = Clock::now();
        channelTime += t1 - t0;
        outputTime += t2 - t1;
        stepTime += t3 - t2;
    }
    RunTimes times;
    times.frames = frames;
    times.simulated = service_.Time();
    times.wall = seconds(Clock::now() - runStart);
    times.channels = seconds(channelTime);
    times.step = seconds(stepTime);
    times.output = seconds(outputTime);
    for (Sink* sink : sinks_) sink->Finish(description_, times);
    return times;
}

}  // namespace chost
