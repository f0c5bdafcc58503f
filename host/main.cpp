// channel-host: tries the ODE channel plug-ins outside the animation host.
// Lists plug-ins, runs scenes into a CSV and a plot, and saves scenes as
// channel files.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "folders.h"
#include "json_reader.h"
#include "output_file.h"
#include "scene.h"
#include "text_escape.h"

namespace chost {
namespace {

// The project version, from the build.
constexpr const char* kVersion = CHANNEL_HOST_VERSION;

// Printed by ShowHelp after each help text, so the codes are worded once. They have to agree with
// the catch blocks in main, where UsageError and InputError give 2, and RunFailure and other
// exceptions give 1.
const char kExitStatuses[] =
    "Exit status:\n"
    "  0  success\n"
    "  1  the run failed (an output file could not be written, for example)\n"
    "  2  bad input or usage: the message names the file and the place\n";

// Ends with an empty line, like the other help texts, because ShowHelp prints the exit statuses
// straight after it.
const char kMainHelp[] =
    "Usage: channel-host COMMAND [OPTIONS]\n"
    "\n"
    "Tries the ODE command and ODE info value channel plug-ins on scenes of\n"
    "bodies, vectors and channels.\n"
    "\n"
    "Commands:\n"
    "  plugins [--plugins DIR]          list the plug-ins of a folder\n"
    "  run SCENE [OPTIONS]              run a scene; write a CSV, an SVG plot and\n"
    "                                   a replay page\n"
    "  save SCENE OUT [--plugins DIR]   save a scene as a channel file\n"
    "\n"
    "SCENE is a JSON scene or a channel file written by 'save'.\n"
    "'channel-host COMMAND --help' describes one command.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show help and exit (after a command: its own help)\n"
    "  --version       show the version and exit (before any command)\n"
    "\n";

const char kPluginsHelp[] =
    "Usage: channel-host plugins [--plugins DIR]\n"
    "\n"
    "Loads every shared library (*.so) of the plug-in folder by its file name\n"
    "and lists each plug-in's type name, type GUID and base type GUID. A\n"
    "library that lacks GetType or InitDLL, or whose type GUID is not its file\n"
    "name, is reported and skipped.\n"
    "\n"
    "Options:\n"
    "  --plugins DIR   plug-in folder (default: ../plugins beside the program)\n"
    "\n";

// Nothing ties this text to the parser: an option is accepted only if the run row in Commands()
// lists it, so a change there needs one here too.
const char kRunHelp[] =
    "Usage: channel-host run SCENE [OPTIONS]\n"
    "\n"
    "Runs SCENE frame by frame: keyed values take their frame's value, every\n"
    "command channel runs, every info value channel is read, then the world\n"
    "steps. Prints the first, last, smallest and largest value of each info\n"
    "value channel and the time spent, and writes the values and the body\n"
    "positions of every frame to a CSV file, a plot of the info values to an\n"
    "SVG file, and a replay page (one HTML file that opens offline in any\n"
    "browser) of the bodies, the forces and torques and the info values.\n"
    "\n"
    "Options:\n"
    "  --frames N      run N frames instead of the scene's count\n"
    "  --csv FILE      CSV file (default: SCENE's name with .csv, in the\n"
    "                  current folder)\n"
    "  --plot FILE     SVG plot (default: the CSV's name with .svg)\n"
    "  --view FILE     replay page (default: the CSV's name with .html, or\n"
    "                  SCENE's name with .html with --no-csv)\n"
    "  --no-csv        write neither CSV nor plot (for timing, with --no-view)\n"
    "  --no-plot       write no plot\n"
    "  --no-view       write no replay page\n"
    "  --plugins DIR   plug-in folder (default: ../plugins beside the program)\n"
    "\n";

const char kSaveHelp[] =
    "Usage: channel-host save SCENE OUT [--plugins DIR]\n"
    "\n"
    "Builds SCENE's channel tree and writes it to OUT through the host's\n"
    "channel file saver: every channel with its type, name, operands and own\n"
    "data, and the scene's settings, bodies and keys, so that 'run OUT' gives\n"
    "the same CSV as 'run SCENE'.\n"
    "\n"
    "Options:\n"
    "  --plugins DIR   plug-in folder (default: ../plugins beside the program)\n"
    "\n";

// Derives from InputError, so main has to catch it first. Both end with status 2, but only this
// one adds the line that points to --help.
class UsageError : public InputError {
public:
    using InputError::InputError;
};

// Options of one command: which take a value, which are flags.
struct Arguments {
    std::vector<std::string> positional;
    // Keyed by the option as typed, dashes included ("--csv"). ParseOption stores no empty value,
    // so a key that is found has text.
    std::map<std::string, std::string> values;
    // Only the presence of a key counts; the stored value is always true.
    std::map<std::string, bool> flags;
    // When set, Main prints the command's help and doesn't call its handler.
    bool help = false;
};

bool Known(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// An option that is none of the command's; a near miss ("--frame" for
// "--frames") gets the nearest known option.
[[noreturn]] void RefuseOption(const std::string& command, const std::string& option, const std::string& name,
                               const std::vector<std::string>& withValue, const std::vector<std::string>& flags) {
    std::string best;
    // Only a distance of 1 or 2 earns a suggestion. The strict comparison below keeps the first of
    // equally near names, and options with a value are tried before flags.
    size_t bestDistance = 3;
    for (const auto* list : {&withValue, &flags}) {
        for (const std::string& n : *list) {
            const size_t d = EditDistance(name, n);
            if (d < bestDistance) best = n, bestDistance = d;
        }
    }
    // Quotes the whole argument, "=value" included, while the search above used the name alone. A
    // known flag written with a value, such as "--no-csv=1", also ends here.
    throw UsageError(command + ": unknown option " + Excerpt(option) +
                     (best.empty() ? std::string() : " (did you mean " + best + "?)"));
}

// The option at args[*i], and its value, which may be the next argument.
void ParseOption(const std::string& command, const std::vector<std::string>& args, size_t* i,
                 const std::vector<std::string>& withValue, const std::vector<std::string>& flags, Arguments* out) {
    const std::string& a = args[*i];
    std::string name = a, value;
    bool inlineValue = false;
    // Splits at the first '=', so a value may hold more of them: "--csv=a=b.csv" gives the name
    // "--csv" and the value "a=b.csv".
    if (size_t eq = a.find('='); eq != std::string::npos)
        name = a.substr(0, eq), value = a.substr(eq + 1), inlineValue = true;
    if (Known(withValue, name)) {
        if (!inlineValue) {
            if (*i + 1 >= args.size()) throw UsageError(command + ": option " + name + " needs a value");
            // Moves the caller's index onto the value, so that the loop in Parse goes on after it.
            // The next argument is taken as it stands, even one that begins with a dash.
            value = args[++*i];
        }
        // "--csv=" or "--csv ''" is a mistake, not a request for the default.
        if (value.empty()) throw UsageError(command + ": option " + name + " needs a value, not an empty one");
        // "--csv x --csv y" would drop one of them unseen.
        if (!out->values.emplace(name, value).second) {
            // A failed emplace leaves the map as it was, so values[name] is still the first value
            // and the message can show both.
            throw UsageError(command + ": option " + name + " is given twice (" + Excerpt(out->values[name]) + " and " +
                             Excerpt(value) + "); give it once");
        }
    } else if (Known(flags, name) && !inlineValue) {
        if (!out->flags.emplace(name, true).second) throw UsageError(command + ": option " + name + " is given twice");
    } else {
        RefuseOption(command, a, name, withValue, flags);
    }
}

// Sorts the arguments into positionals, values and flags, and throws UsageError at the first bad
// option. It doesn't count the positionals; each handler does that through ExpectPositional.
Arguments Parse(const std::string& command, const std::vector<std::string>& args,
                const std::vector<std::string>& withValue, const std::vector<std::string>& flags) {
    Arguments out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            // Parsing goes on after a help request, so an unknown option beside --help is still
            // refused.
            out.help = true;
        } else if (a == "--") {
            // Everything after "--" is positional, so a scene named "-a.json" can be given as it
            // is.
            out.positional.insert(out.positional.end(), args.begin() + long(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            // May advance i by one, when the option's value is the next argument.
            ParseOption(command, args, &i, withValue, flags, &out);
        } else {
            // A lone "-" lands here too, since an option needs at least two characters.
            out.positional.push_back(a);
        }
    }
    return out;
}

// Once this returns, the handler may index positional from 0 to count - 1. `what` is used only
// when something is missing, so a command that takes no arguments can pass an empty text.
void ExpectPositional(const std::string& command, const Arguments& args, size_t count, const char* what) {
    if (args.positional.size() < count) throw UsageError(command + ": missing " + what);
    // With exactly `count` expected, index `count` is the first argument too many.
    if (args.positional.size() > count)
        throw UsageError(command + ": unexpected argument " + Excerpt(args.positional[count]));
}

std::string PluginFolder(const Arguments& args) {
    auto it = args.values.find("--plugins");
    return it == args.values.end() ? DefaultPluginFolder() : it->second;
}

int Plugins(const Arguments& args) {
    ExpectPositional("plugins", args, 0, "");
    return ListPlugins(PluginFolder(args));
}

// Reads a decimal number and refuses anything but a whole one in range. Zero is accepted.
int64_t FrameCount(const std::string& text) {
    char* end = nullptr;
    // strtoll sets errno on overflow but doesn't clear it on success, so an older error would
    // otherwise look like one from this call.
    errno = 0;
    const long long n = strtoll(text.c_str(), &end, 10);
    // The character at `end` shows whether all the text was used: "12.5" stops at the '.', and
    // "abc" stops at its first letter. Both are refused.
    if (text.empty() || *end != '\0' || errno != 0 || n < 0 || n > kMaxFrames) {
        throw UsageError("run: --frames needs a whole number of frames from 0 to " + std::to_string(kMaxFrames) +
                         ", not '" + Excerpt(text) + "'");
    }
    return n;
}

// The outputs: which are written, and under which names.
void ReadOutputs(const Arguments& args, RunOptions* options) {
    // An option that isn't given leaves its field as RunOptions set it up.
    if (auto it = args.values.find("--csv"); it != args.values.end()) options->csv = it->second;
    if (auto it = args.values.find("--plot"); it != args.values.end()) options->plot = it->second;
    options->writeCsv = !args.flags.count("--no-csv");
    // The plot depends on the CSV: --no-csv alone turns both off.
    options->writePlot = options->writeCsv && !args.flags.count("--no-plot");
    // Contradictory options are refused rather than letting one win unseen. --no-csv together with
    // --no-plot passes, since they agree.
    if (!options->writeCsv && (args.values.count("--csv") || args.values.count("--plot"))) {
        throw UsageError("run: --no-csv writes neither CSV nor plot; it cannot be given with --csv or --plot");
    }
    if (args.flags.count("--no-plot") && args.values.count("--plot")) {
        throw UsageError("run: --no-plot cannot be given with --plot");
    }
    if (auto it = args.values.find("--view"); it != args.values.end()) options->view = it->second;
    // The replay page doesn't depend on the CSV, so --no-csv leaves it on.
    options->writeView = !args.flags.count("--no-view");
    if (args.flags.count("--no-view") && args.values.count("--view")) {
        throw UsageError("run: --no-view cannot be given with --view");
    }
}

// The end of a run that succeeded: the outputs are complete and in place,
// so the process ends without freeing a world of millions of channels and
// bodies one by one, which at a million bodies takes longer than building it.
[[noreturn]] void EndRun(int status) {
    // Has to come before _exit, which doesn't flush stdio buffers. The status it returns replaces
    // the one passed in.
    status = FinishStandardOutput(status);
    fflush(stderr);
    // Ends the process at once: no destructors and no atexit handlers run, so anything that relies
    // on them must be done before this point.
    _exit(status);
}

int Run(const Arguments& args) {
    ExpectPositional("run", args, 1, "SCENE");
    RunOptions options;
    // EndRun never returns, so once it is called, control doesn't get back to main. That is why
    // EndRun finishes standard output itself.
    options.finished = EndRun;
    options.scene = args.positional[0];
    options.plugins = PluginFolder(args);
    // Without --frames the field stays unset here, and the help promises the scene's own count in
    // that case.
    if (auto it = args.values.find("--frames"); it != args.values.end()) options.frames = FrameCount(it->second);
    ReadOutputs(args, &options);
    return RunScene(options);
}

int Save(const Arguments& args) {
    // Names just what is missing: both arguments if none was given, or OUT if only the scene was.
    ExpectPositional("save", args, 2, args.positional.empty() ? "SCENE and OUT" : "OUT");
    return SaveScene(args.positional[0], args.positional[1], PluginFolder(args));
}

// The commands: name, help (with the usage line), options that take a
// value, flags, and what runs it.
struct Command {
    const char* name;
    const char* help;
    // Names with their dashes, as ParseOption compares them. A name in this list takes a value;
    // one in `flags` must not have one.
    std::vector<std::string> withValue;
    std::vector<std::string> flags;
    // Called only after the options parsed and no help was asked for. Its result becomes the exit
    // status.
    int (*handler)(const Arguments& args);
};

// Built on the first call and kept until exit. A new option needs its name in the right list here,
// as well as the code that reads it and the help text: a handler that looks up an unlisted name
// never finds it.
const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = {
        {"plugins", kPluginsHelp, {"--plugins"}, {}, Plugins},
        {"run",
         kRunHelp,
         {"--frames", "--csv", "--plot", "--view", "--plugins"},
         {"--no-csv", "--no-plot", "--no-view"},
         Run},
        {"save", kSaveHelp, {"--plugins"}, {}, Save},
    };
    return kCommands;
}

// Returns 0 so that a help request can return it directly. Main ignores it when no command was
// given.
int ShowHelp(const char* text, FILE* out) {
    fputs(text, out);
    fputs(kExitStatuses, out);
    return 0;
}

int Main(std::vector<std::string> all) {
    if (all.empty()) {
        // A missing command counts as wrong usage, so the help goes to standard error and the
        // status is 2.
        ShowHelp(kMainHelp, stderr);
        return 2;
    }
    const std::string name = all[0];
    const std::vector<std::string> rest(all.begin() + 1, all.end());
    if (name == "-h" || name == "--help" || name == "help") {
        // "help run" reads as "run --help".
        if (name == "help" && !rest.empty()) return Main({rest[0], "--help"});
        // Also where "help help" ends: it becomes "help --help", then "--help --help", whose first
        // word brings it here.
        return ShowHelp(kMainHelp, stdout);
    }
    if (name == "--version") {
        printf("channel-host %s\n", kVersion);
        return 0;
    }
    for (const Command& command : Commands()) {
        if (name != command.name) continue;
        // Options are checked before help is shown, but positionals only in the handler, so "run
        // --help" works without a scene.
        const Arguments args = Parse(name, rest, command.withValue, command.flags);
        if (args.help) return ShowHelp(command.help, stdout);
        return command.handler(args);
    }
    // The command names are written out by hand, so a new row in Commands() needs its name added
    // here.
    throw UsageError("unknown command '" + Excerpt(name) + "' (commands: plugins, run, save)");
}

}  // namespace
}  // namespace chost

int main(int argc, char** argv) {
    // A large scene is read, built and partly freed in turn. Its big lists
    // kept in the heap, rather than each mapped and unmapped on its own,
    // leave their pages to the lists made after them instead of fresh pages
    // faulted in: at a million bodies a tenth of the load.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    chost::KeepStandardStreamsOpen();
    chost::RemoveTemporariesOnSignal();
    int status = 1;
    try {
        // Leaves out the program's own name, so the command is the first element.
        status = chost::Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const chost::UsageError& e) {
        // The handlers run from derived to base class. With InputError first, this one would never
        // be reached and the hint would be lost.
        fprintf(stderr, "channel-host: %s\nTry 'channel-host --help'.\n", chost::ForTerminal(e.what()).c_str());
        status = 2;
    } catch (const chost::InputError& e) {
        fprintf(stderr, "channel-host: error: %s\n", chost::ForTerminal(e.what()).c_str());
        status = 2;
    } catch (const chost::RunFailure& e) {
        fprintf(stderr, "channel-host: failed: %s\n", chost::ForTerminal(e.what()).c_str());
        status = 1;
    } catch (const std::exception& e) {
        // Takes what the handlers above don't, such as std::bad_alloc when memory runs out.
        fprintf(stderr, "channel-host: failed: %s\n", chost::ForTerminal(e.what()).c_str());
        status = 1;
    }
    // A closed standard output stops the printing, never the files.
    return chost::FinishStandardOutput(status);
}
