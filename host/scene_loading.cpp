// Reading and sniffing a scene's file, the plug-in libraries, the channel
// file's tree and settings, and the world's settings.
#include "scene_loading.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "errors.h"
#include "file_io.h"
#include "float_channel.h"
#include "scene_reader.h"
#include "text_escape.h"
#include "to_float.h"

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

void RequirePluginFolder(const std::string& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return;
    throw InputError(folder + ": " + (fs::exists(folder, error) ? "not a folder" : "no such plug-in folder") +
                     " (--plugins DIR names the folder of the plug-ins)");
}

// Names reach the CSV, the plot and the terminal as a scene's do: the same
// rule as the scene reader's.
void RefuseUnprintableNames(const std::vector<Kel_Channel*>& channels, const std::string& path) {
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string name = corvane::ChannelName(*channels[i]);
        if (!IsPlainText(name)) {
            throw InputError(path + ": channel " + std::to_string(i) +
                             ": a name must be UTF-8 text without control characters, got \"" +
                             ForTerminal(Excerpt(name)) + "\"");
        }
    }
}

// A file the host refused: a plug-in that fails is no fault of the file.
[[noreturn]] void ThrowUnloadable(const std::string& error, bool pluginFault, const std::string& pluginFolder,
                                  const std::string& path) {
    if (pluginFault) throw RunFailure(error + " of " + path);
    std::string hint;
    std::error_code fsError;
    for (const GUID& g : {GUID_OdeCommand, GUID_OdeInfoValue}) {
        if (!fs::exists(PluginFile(pluginFolder, g), fsError))
            hint += "; " + PluginFile(pluginFolder, g) + " is missing";
    }
    throw InputError(path + ": " + error + hint);
}

// The plain vectors' and floats' first values, set in the channels the
// settings name.
void SetFirstValues(corvane::Host& host, const SceneSettings& settings, const std::string& path) {
    const auto& channels = host.Channels();
    auto channelAt = [&](uint32_t index, const GUID& type, const char* what) {
        if (index >= channels.size() || !GuidEqual(host.TypeOf(channels[index]).typeGuid, type)) {
            throw InputError(path + ": the scene settings name channel " + std::to_string(index) + " as a " + what +
                             ", but it is none; the file is damaged");
        }
        return channels[index];
    };
    for (const auto& [index, value] : settings.vectors) {
        static_cast<companions::VectorValueChannel*>(channelAt(index, GUID_VectorChannel, "vector"))
            ->SetVector(ToVector(value.At(0)));
    }
    for (const auto& [index, value] : settings.floats) {
        static_cast<Tev_FloatChannel*>(channelAt(index, GUID_FloatChannel, "float"))->SetFloat(ToFloat(value.At(0)));
    }
}

}  // namespace

std::vector<uint8_t> ReadSceneFile(const std::string& path) {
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

bool IsChannelFile(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= sizeof kChannelFileMagic &&
           memcmp(bytes.data(), kChannelFileMagic, sizeof kChannelFileMagic) == 0;
}

std::string PluginFile(const std::string& folder, const GUID& type) {
    return folder + "/" + corvane::GuidToString(type) + ".so";
}

void LoadLibraries(corvane::Host& host, const LibraryFolders& folders, bool needCommands, bool needInfos, bool required,
                   const std::string& scenePath) {
    std::string error;
    const std::string floats = PluginFile(folders.standIns, GUID_FloatChannel);
    if (!host.LoadPlugin(floats, &error)) {
        throw RunFailure(floats + ": " + error + " (the stand-ins belong in ../stand-ins beside channel-host)");
    }
    RequirePluginFolder(folders.plugins);
    struct Wanted {
        GUID type;
        bool needed;
        const char* who;
    };
    std::error_code fsError;
    for (const Wanted& w : {Wanted{GUID_OdeCommand, needCommands, "command channels"},
                            Wanted{GUID_OdeInfoValue, needInfos, "info value channels"}}) {
        const std::string file = PluginFile(folders.plugins, w.type);
        if (!fs::exists(file, fsError)) {
            if (w.needed && required) {
                throw InputError(file + ": no such plug-in; " + scenePath + " has " + w.who +
                                 " (--plugins DIR names the folder of the plug-ins)");
            }
            continue;
        }
        if (!host.LoadPlugin(file, &error)) throw InputError(error);
    }
}

SceneSettings LoadChannelFile(corvane::Host& host, const std::vector<uint8_t>& bytes, const std::string& pluginFolder,
                              const std::string& path) {
    std::string error;
    std::vector<uint8_t> extra;
    bool pluginFault = false;
    if (!host.LoadFromBytes(bytes, &error, &extra, &pluginFault))
        ThrowUnloadable(error, pluginFault, pluginFolder, path);
    SceneSettings settings = DecodeSettings(std::string(extra.begin(), extra.end()), path);
    RefuseUnprintableNames(host.Channels(), path);
    SetFirstValues(host, settings, path);
    return settings;
}

void ApplyWorld(companions::WorldService& service, const WorldSettings& w, const std::string& path) {
    // A JSON scene's bodies are made in their space already (Session::Load);
    // a channel file's bodies are moved into it.
    if (!service.SetCollisionSpace(w.space)) {
        throw RunFailure(path + ": the simulation could not collide in the " + CollisionSpaceName(w.space) + " space");
    }
    service.TakeIgnoredSettings();
    service.SetServiceVector(ToVector(w.gravity));
    service.SetServiceFloatA(ToFloat(w.step));
    service.SetServiceInteger(w.iterations);
    service.SetGround(w.ground);
    if (w.erp) service.SetServiceFloatB(ToFloat(*w.erp));
    if (w.cfm) service.SetServiceFloatC(ToFloat(*w.cfm));
    if (w.linearDamping) service.SetServiceFloatD(ToFloat(*w.linearDamping));
    if (w.angularDamping) service.SetServiceFloatE(ToFloat(*w.angularDamping));
    // Checked by the reader against the service's own ranges.
    if (w.maxCorrectingSpeed && !service.SetMaxCorrectingSpeed(*w.maxCorrectingSpeed))
        throw InputError(path + ": world.max_correcting_speed cannot be used");
    if (w.autoDisable && !service.SetAutoDisable(*w.autoDisable))
        throw InputError(path + ": world.auto_disable cannot be used");
    const companions::IgnoredSettings ignored = service.TakeIgnoredSettings();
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
        throw InputError(path + text);
    }
}

}  // namespace chost
