// Where channel-host finds its plug-ins and stand-ins: beside its own
// folder, as the build and the installed tree both lay them out.
#ifndef CHANNEL_HOST_FOLDERS_H
#define CHANNEL_HOST_FOLDERS_H

#include <string>
#include <vector>

namespace chost {

// The folder of the running executable, symbolic links resolved.
std::string ExecutableFolder();
// <executable folder>/../plugins
std::string DefaultPluginFolder();
// <executable folder>/../stand-ins
std::string StandInFolder();
// The entries named like shared libraries (*.so) of a folder, whatever
// they are, sorted by file name. Throws
// InputError when the folder cannot be read.
std::vector<std::string> LibraryFiles(const std::string& folder);
// `path` without "." and ".." steps, for messages.
std::string Tidy(const std::string& path);
// "name.csv" for "some/where/name.json"; `extension` includes the dot.
std::string StemWith(const std::string& path, const std::string& extension);

}  // namespace chost

#endif
