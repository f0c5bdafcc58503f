// Where the build put the plug-ins and stand-ins, and opening them by their
// file names as the host does.
#ifndef PLUGIN_PATHS_H
#define PLUGIN_PATHS_H

#include <dlfcn.h>

#include <string>
#include <vector>

namespace testing_support {

inline const std::string kCommandLibrary = "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.so";
inline const std::string kInfoValueLibrary = "3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.so";
inline const std::string kFloatChannelLibrary = "5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.so";

inline std::string PluginPath(const std::string& file) { return std::string(PLUGIN_DIR) + "/" + file; }
inline std::string StandInPath(const std::string& file) { return std::string(STANDIN_DIR) + "/" + file; }

// The float channel library and both plug-ins, in an order in which each
// finds what it needs already loaded.
inline std::vector<std::string> ChannelLibraryPaths() {
    return {StandInPath(kFloatChannelLibrary), PluginPath(kCommandLibrary), PluginPath(kInfoValueLibrary)};
}

}  // namespace testing_support

#endif
