// The three commands of channel-host: `plugins`, `run` and `save`.
#ifndef CHANNEL_HOST_COMMANDS_H
#define CHANNEL_HOST_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>

namespace chost {

struct RunOptions {
    std::string scene;
    std::string plugins;
    std::optional<int64_t> frames;
    std::string csv;   // empty: the default name
    std::string plot;  // empty: the default name
    std::string view;  // empty: the default name
    bool writeCsv = true;
    bool writePlot = true;
    bool writeView = true;
    // Called with the exit status once the run succeeded and every output
    // was replaced, while the scene is still loaded; null to return. A
    // program may end there rather than free a large world piece by piece.
    void (*finished)(int status) = nullptr;
};

// Each answers the exit status.
int ListPlugins(const std::string& folder);
int RunScene(const RunOptions& options);
int SaveScene(const std::string& scene, const std::string& out, const std::string& pluginFolder);

}  // namespace chost

#endif
