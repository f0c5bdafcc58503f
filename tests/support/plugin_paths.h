// Where the build put the plug-ins and stand-ins, and opening them by their
// file names as the host does.
#ifndef PLUGIN_PATHS_H
#define PLUGIN_PATHS_H

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "channel_library_names.h"

namespace testing_support {

inline const std::string kCommandLibrary = COMMAND_LIBRARY_FILE;
inline const std::string kInfoValueLibrary = INFO_VALUE_LIBRARY_FILE;
inline const std::string kFloatChannelLibrary = FLOAT_CHANNEL_LIBRARY_FILE;

// The build's plug-in folder, or ODE_CHANNELS_PLUGIN_DIR when set (to run
// a test on plug-ins built elsewhere, for instance against a host SDK).
inline std::string PluginPath(const std::string& file) {
    const char* folder = std::getenv("ODE_CHANNELS_PLUGIN_DIR");
    return std::string(folder != nullptr && folder[0] != '\0' ? folder : PLUGIN_DIR) + "/" + file;
}
inline std::string StandInPath(const std::string& file) { return std::string(STANDIN_DIR) + "/" + file; }

// The float channel library and both plug-ins, in an order in which each
// finds what it needs already loaded.
inline std::vector<std::string> ChannelLibraryPaths() {
    return {StandInPath(kFloatChannelLibrary), PluginPath(kCommandLibrary), PluginPath(kInfoValueLibrary)};
}

}  // namespace testing_support

#endif
