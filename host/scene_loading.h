// Loading a scene's file into the stand-in host: the bounded read, telling a
// channel file from JSON, the plug-in libraries, a channel file's tree and
// settings, and the world's settings.
#ifndef CHANNEL_HOST_SCENE_LOADING_H
#define CHANNEL_HOST_SCENE_LOADING_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "corvane_host.h"
#include "ode_companions_standin.h"
#include "scene.h"
#include "scene_settings.h"

namespace chost {

// The whole file, within the scene limit; an InputError says why not.
std::vector<uint8_t> ReadSceneFile(const std::string& path);
// A regular file within the limit that does not begin as a channel file:
// opened in *in at its start. Anything else is for ReadSceneFile, which
// reads it whole or says why not.
bool IsJsonFile(const std::string& path, std::ifstream* in);
bool IsChannelFile(const std::vector<uint8_t>& bytes);

// Where the library of a plug-in type is in `folder`.
std::string PluginFile(const std::string& folder, const GUID& type);

// The plug-in libraries a scene may use.
struct LibraryFolders {
    std::string standIns;  // the float channel library's, never a plug-in folder
    std::string plugins;
};
// Loads the float channel library, and those of the command and info value
// plug-ins that the plug-in folder has. When `required`, a needed one that
// is missing is an InputError naming `scenePath`.
void LoadLibraries(corvane::Host& host, const LibraryFolders& folders, bool needCommands, bool needInfos, bool required,
                   const std::string& scenePath);

// Loads a channel file's tree into the host, whose libraries are loaded
// already, and answers the settings it keeps.
SceneSettings LoadChannelFile(corvane::Host& host, const std::vector<uint8_t>& bytes, const std::string& pluginFolder,
                              const std::string& path);

// The world's settings go to the service as 32-bit floats, through the same
// setters the commands use; the service's ranges are the only ones. A value
// it does not take (1e-50 s is 0 as a float) is refused, naming its key,
// rather than run with the previous setting.
void ApplyWorld(companions::WorldService& service, const WorldSettings& world, const std::string& path);

}  // namespace chost

#endif
