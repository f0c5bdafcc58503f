// The channel file check: load, refuse cleanly or round-trip, then run a few
// frames, in a host with every channel type this system knows.
#include "channel_file_check.h"

#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "control_channels.h"
#include "float_channel.h"

namespace fuzzing {
namespace {

using corvane::JournalEntry;

// The frames come last, on the scene left by the second load, and no result of theirs is read: the
// run only has to get through.
constexpr int kFramesRun = 3;

// Every copy into a selection field that the journal saw.
std::string CheckSelectionCopies(const corvane::Host& host) {
    // Sees only what was journalled, so the caller must switch journalling on around the load and
    // call this before clearing the journal. Returns at the first bad copy; an empty string means
    // none was found.
    for (const JournalEntry& entry : host.Journal()) {
        if (entry.call != JournalEntry::Call::CopyTagDataToPointer) continue;
        // The loader copies a whole block without knowing the room at the destination, so the size
        // has to be exact: an "OAOT" entry with number 8 is reported as 8 bytes copied into a
        // 4-byte field, and one with number 2 is reported too.
        if ((entry.text == "OAOT" || entry.text == "NAOT") && entry.number != 4) {
            return "block \"" + entry.text + "\" copied " + std::to_string(entry.number) +
                   " bytes into a 4-byte selection field";
        }
    }
    return {};
}

std::string CheckServices(const corvane::Host& host, const OdeService* service) {
    for (Kel_Channel* channel : host.Channels()) {
        const GUID type = host.TypeOf(channel).typeGuid;
        const OdeService* held = nullptr;
        // The downcasts are unchecked, so the recorded type GUID must pick the class first;
        // channels of other types are skipped.
        if (GuidEqual(type, GUID_OdeCommand)) {
            held = static_cast<Tev_ODE_Action*>(channel)->m_ODEService;
        } else if (GuidEqual(type, GUID_OdeInfoValue)) {
            held = static_cast<Tev_ODE_InfoValue*>(channel)->m_ODEService;
        } else {
            continue;
        }
        if (held != service) return "a loaded channel no longer holds the host's ODE service";
    }
    return {};
}

}  // namespace

EveryTypeHost::EveryTypeHost(const LibraryFolders& folders) : session_(folders.standIns) {
    try {
        session_.LoadPlugins(folders.plugins, true, true);
    } catch (const std::exception& e) {
        // A failed plug-in load is kept as text instead of leaving the constructor, so callers
        // must look at Error() before building a scene.
        error_ = e.what();
    }
}

bool EveryTypeHost::AddOneOfEachType() {
    corvane::Host& host = Host();
    auto* body = static_cast<companions::BodyChannel*>(host.Create(GUID_OdeBody));
    auto* push = static_cast<companions::VectorValueChannel*>(host.Create(GUID_VectorChannel));
    Kel_Channel* object = host.Create(GUID_OdeObject);
    auto* value = static_cast<Tev_FloatChannel*>(host.Create(GUID_FloatChannel));
    auto* command = static_cast<Tev_ODE_Action*>(host.Create(GUID_OdeCommand));
    auto* info = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
    auto* thrust = static_cast<companions::ControlFloatChannel*>(host.Create(companions::GUID_ControlFloat));
    auto* lift = static_cast<companions::ControlVectorChannel*>(host.Create(companions::GUID_ControlVector));
    // One test after all the casts is enough, since a static_cast of a null pointer stays null; it
    // must precede the first dereference below.
    if (!body || !push || !object || !value || !command || !info || !thrust || !lift) return false;
    companions::BodyDescription box = companions::BodyDescription::Box(1, 2, 3, 4);
    box.position[2] = 5;
    if (!body->MakeBody(box)) return false;
    body->SetChannelName("box");
    push->SetVector(Vector{1, 2, 3});
    value->SetFloat(0.25f);
    command->SetODEAction(0);
    info->SetOperationType(12);
    const double gains[] = {-2, 0.5};
    if (!thrust->SetBias(1) || !thrust->SetGains(gains, 2) || !thrust->SetRange(-5, 5) || !lift->SetNumber(0, 0.5f) ||
        !lift->SetOperand(2, 0))
        return false;
    // The body takes part in three links (object, command, info), so the saved scene holds a
    // shared channel as well as the chain body, info, thrust, lift. The first link that fails ends
    // the sequence, and those already made stay.
    return host.Link(object, body) && host.Link(command, body) && host.Link(command, push) && host.Link(info, body) &&
           host.Link(thrust, info) && host.Link(thrust, value) && host.Link(lift, thrust);
}

void EveryTypeHost::RunFrames(int frames) {
    session_.Refresh();
    session_.Run(frames);
}

// An empty problem means the check passed, which includes a file that was refused properly; loaded
// tells the two apart.
CheckResult CheckChannelFile(const uint8_t* data, size_t size, const LibraryFolders& folders) {
    CheckResult result;
    EveryTypeHost scene(folders);
    corvane::Host& host = scene.Host();
    if (!scene.Error().empty()) {
        result.problem = "set-up: " + scene.Error();
        return result;
    }
    std::string error;
    std::vector<uint8_t> before;
    // These bytes are the reference against which a refused load is compared, so they must be
    // taken before the input is loaded.
    if (!scene.AddOneOfEachType() || !host.SaveToBytes(&before, &error)) {
        result.problem = "set-up: the scene cannot be built and saved " + error;
        return result;
    }

    const std::vector<uint8_t> bytes(data, data + size);
    host.SetJournalling(true);
    result.loaded = host.LoadFromBytes(bytes, &result.error);
    host.SetJournalling(false);
    // Tested before the load's outcome, so that a wrong-sized copy is reported even when the file
    // was then refused.
    result.problem = CheckSelectionCopies(host);
    host.ClearJournal();
    if (!result.problem.empty()) return result;

    if (!result.loaded) {
        std::vector<uint8_t> after;
        if (result.error.empty()) {
            result.problem = "the load failed without saying why";
        } else if (!host.SaveToBytes(&after, &error)) {
            result.problem = "after a refused load the scene no longer saves: " + error;
        } else if (after != before) {
            // Equality of the saved bytes stands for an unchanged scene, so a refused load must
            // leave everything that is saved as it was.
            result.problem = "a refused load changed the scene";
        }
        return result;
    }

    result.problem = CheckServices(host, static_cast<OdeService*>(&scene.Service()));
    if (!result.problem.empty()) return result;
    // The input itself is not compared, only two saves with a load between them. Each step of the
    // chain runs only if the previous one succeeded.
    std::vector<uint8_t> first, second;
    if (!host.SaveToBytes(&first, &error)) {
        result.problem = "a loaded file does not save: " + error;
    } else if (!host.LoadFromBytes(first, &error)) {
        result.problem = "a saved file does not load: " + error;
    } else if (!host.SaveToBytes(&second, &error)) {
        result.problem = "a reloaded file does not save: " + error;
    } else if (second != first) {
        result.problem = "saving, loading and saving again gives other bytes";
    } else {
        scene.RunFrames(kFramesRun);
    }
    return result;
}

}  // namespace fuzzing
