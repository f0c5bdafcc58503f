// The commands of channel-host: listing plug-ins, running a scene (a Session
// and its sinks), and saving a scene as a channel file.
#include "commands.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "file_sinks.h"
#include "folders.h"
#include "output_file.h"
#include "session.h"
#include "text_escape.h"
#include "text_sinks.h"
#include "view_sink.h"

namespace chost {
namespace {

namespace fs = std::filesystem;

// Beside the CSV, under its name with another extension.
std::string BesideCsv(const std::string& csv, const char* extension) {
    fs::path p(csv);
    return (p.extension() == ".csv" ? p.replace_extension(extension) : fs::path(csv + extension)).string();
}

}  // namespace

int ListPlugins(const std::string& folder) {
    std::vector<std::string> files = LibraryFiles(folder);
    corvane::Host host;
    // The info value library links the float channel library by its file
    // name. Opening that stand-in first lets a plug-in folder copied
    // anywhere list the same as the built one.
    std::string error;
    const std::string floats = StandInFolder() + "/" + corvane::GuidToString(GUID_FloatChannel) + ".so";
    if (!host.LoadPlugin(floats, &error)) WarningPrinter().Warning(error);
    printf("Plug-ins in %s:\n", ForTerminal(Tidy(folder)).c_str());
    printf("  %-20s %-36s  %-36s  %s\n", "type name", "type GUID", "base type GUID", "file");
    int listed = 0;
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const std::string& file : files) {
        const corvane::PluginLibrary* library = host.LoadPlugin(file, &error);
        if (!library) {
            skipped.emplace_back(file, error);
            continue;
        }
        ++listed;
        printf("  %-20s %-36s  %-36s  %s\n", ForTerminal(library->typeName).c_str(),
               corvane::GuidToString(library->typeGuid).c_str(), corvane::GuidToString(library->baseTypeGuid).c_str(),
               ForTerminal(fs::path(file).filename().string()).c_str());
    }
    if (listed == 0) printf("  (none)\n");
    for (const auto& [file, why] : skipped) {
        // The host's reason begins with the path; the file name is enough.
        std::string reason = why.rfind(file + ": ", 0) == 0 ? why.substr(file.size() + 2) : why;
        printf("skipped %s: %s\n", ForTerminal(fs::path(file).filename().string()).c_str(),
               ForTerminal(reason).c_str());
    }
    return 0;
}

int RunScene(const RunOptions& options) {
    ProgressSink progress;
    WarningPrinter warnings;
    Session session(StandInFolder());
    session.AddSink(progress);
    session.AddSink(warnings);
    session.Load(options.scene, options.plugins);

    // Every output is checked against the others and the scene before the
    // run, so that a bad one is found before any time is spent; the files
    // are opened when the run starts.
    std::unique_ptr<CsvSink> csv;
    std::unique_ptr<PlotSink> plot;
    std::string csvPath;
    std::vector<OutputRole> roles;
    // The name given to `option`, or else its default.
    auto name = [&roles](const std::string& given, const char* option, const char* output, std::string byDefault) {
        roles.push_back(given.empty() ? OutputRole{byDefault, std::string("the default ") + output}
                                      : OutputRole{given, option});
        return roles.back().path;
    };
    if (options.writeCsv) {
        csvPath = name(options.csv, "--csv", "CSV", StemWith(options.scene, ".csv"));
        csv = std::make_unique<CsvSink>(csvPath);
        if (options.writePlot)
            plot = std::make_unique<PlotSink>(name(options.plot, "--plot", "plot", BesideCsv(csvPath, ".svg")));
    }
    std::unique_ptr<ViewSink> view;
    if (options.writeView) {
        const std::string byDefault = csv ? BesideCsv(csvPath, ".html") : StemWith(options.scene, ".html");
        view = std::make_unique<ViewSink>(name(options.view, "--view", "page", byDefault));
    }
    // Every output made above, the page included, against the others, the
    // scene and the standard streams.
    CheckOutputs({options.scene}, roles);
    SummarySink summary;
    TimingSink timing;
    session.AddSink(summary);
    session.AddSink(timing);
    if (csv) session.AddSink(*csv);
    if (plot) session.AddSink(*plot);
    if (view) session.AddSink(*view);
    session.Run(options.frames ? *options.frames : session.Settings().frames);
    // Every output is complete: only now are the files replaced.
    ReplaceTargets();
    if (options.finished != nullptr) options.finished(0);
    return 0;
}

int SaveScene(const std::string& scene, const std::string& out, const std::string& pluginFolder) {
    WarningPrinter warnings;
    Session session(StandInFolder());
    session.AddSink(warnings);
    session.Load(scene, pluginFolder);
    OutputFile file(out);
    CheckOutputs({scene});
    const std::vector<uint8_t> bytes = session.Save();
    std::string error;
    if (!file.Open(&error)) throw RunFailure(error);
    fwrite(bytes.data(), 1, bytes.size(), file.Stream());
    if (!file.Commit(&error)) throw RunFailure(error);
    ReplaceTargets();
    printf("saved %zu channels of %s to %s (%zu bytes)\n", session.Host().Channels().size(), ForTerminal(scene).c_str(),
           ForTerminal(out).c_str(), bytes.size());
    return 0;
}

}  // namespace chost
