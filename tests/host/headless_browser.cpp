// Headless chromium for the replay page tests, and PNG reading.
#include "headless_browser.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "run_program.h"

namespace host_test {
namespace {

using testing_support::ReadText;
using testing_support::RunProgram;

// Software WebGL, no first-run or background traffic of the browser's own,
// a profile of the test's own (so that browsers of parallel tests never
// meet), and every host name unresolvable with no proxy to reach: the
// network is blocked.
std::vector<std::string> BrowserArguments(const std::string& scratch, const std::string& name, int width = 800,
                                          int height = 600) {
    // The list is for the timeout program, not for the browser: first the limit of 60 seconds,
    // then the command to run, then that command's own options. Nothing may be put before the
    // first two entries, and callers append their options and the URL at the end.
    std::vector<std::string> args{"60",
                                  Browser(),
                                  "--headless",
                                  "--use-angle=swiftshader",
                                  "--enable-unsafe-swiftshader",
                                  "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                  "--hide-scrollbars",
                                  "--virtual-time-budget=1000",
                                  "--user-data-dir=" + scratch + "/profile-" + name,
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--disable-default-apps",
                                  "--proxy-server=127.0.0.1:9",
                                  "--host-resolver-rules=MAP * ~NOTFOUND"};
    // Its sandbox refuses to run as root, as CI does.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    return args;
}

// Cuts the log prefix off a console line: "[x:CONSOLE(3)] hi" has the marker at 2 and "] " at 13,
// so the text from 15 on, "hi", is returned. A line without the marker or the closing bracket
// comes back whole.
std::string ConsoleText(const std::string& line) {
    const size_t at = line.find(":CONSOLE");
    const size_t close = at == std::string::npos ? std::string::npos : line.find("] ", at);
    return close == std::string::npos ? line : line.substr(close + 2);
}

}  // namespace

std::string Browser() { return CHROMIUM; }

// One run of the browser feeds the result from three places: the DOM from standard output, the
// console from standard error and the requests from the network log file, which can be read once
// the browser has ended.
PageVisit VisitPage(const std::string& url, const std::string& scratch) {
    // Counts the visits of this process, so that a later visit with the same scratch folder gets a
    // profile and a network log of its own.
    static int visits = 0;
    const std::string name = "visit" + std::to_string(++visits);
    const std::string net_log = scratch + "/" + name + "-net.json";
    std::vector<std::string> args = BrowserArguments(scratch, name);
    args.insert(args.end(), {"--enable-logging=stderr", "--v=0", "--log-net-log=" + net_log,
                             "--net-log-capture-mode=Everything", "--dump-dom", url});
    const testing_support::Outcome o = RunProgram("/usr/bin/timeout", args, scratch);
    // With an error code remove_all does not throw for a file system error, so a profile that
    // cannot be deleted does not fail the visit. The network log lies beside the profile and is
    // still there to be read below.
    std::error_code ignored;
    std::filesystem::remove_all(scratch + "/profile-" + name, ignored);
    PageVisit visit;
    visit.status = o.status;
    visit.dom = o.out;
    std::istringstream err(o.err);
    for (std::string line; std::getline(err, line);) {
        // Standard error carries the browser's other log lines too; the marker picks out those of
        // the page's console.
        if (line.find(":CONSOLE") != std::string::npos) visit.console.push_back(ConsoleText(line));
    }
    // Requests that a page starts carry its origin as initiator; the
    // browser's own say "not an origin".
    const nlohmann::json log = nlohmann::json::parse(ReadText(net_log), nullptr, false);
    // The parser was told not to throw, so a log cut short, as by the timeout, arrives here as a
    // discarded value. The entry put into the requests keeps a test that expects none from passing
    // on a log nobody could read.
    if (log.is_discarded()) {
        visit.requests.push_back("(the browser's network log is unreadable)");
        return visit;
    }
    // Events carry their type as a number, and the log's own constants say which number belongs to
    // which name, so it is looked up for each log. If the name is absent this stays -1, which
    // differs from the -2 used below for an event without a type, so such events do not match.
    int start_job = -1;
    for (const auto& [type, number] : log["constants"]["logEventTypes"].items()) {
        if (type == "URL_REQUEST_START_JOB") start_job = number.get<int>();
    }
    for (const auto& event : log["events"]) {
        if (event.value("type", -2) != start_job || !event.contains("params")) continue;
        const auto& params = event["params"];
        // A request without an initiator reads as an empty string and so counts as the page's own.
        if (params.contains("url") && params.value("initiator", "") != "not an origin")
            visit.requests.push_back(params["url"].get<std::string>());
    }
    return visit;
}

bool Screenshot(const std::string& url, const std::string& png, const std::string& scratch, int width, int height) {
    static int shots = 0;
    std::vector<std::string> args = BrowserArguments(scratch, "shot" + std::to_string(++shots), width, height);
    args.insert(args.end(), {"--screenshot=" + png, url});
    // The status is taken before the profile is removed, so the cleanup has no say in the result.
    // A browser stopped by the timeout gives a status other than 0 and thus false.
    const bool taken = RunProgram("/usr/bin/timeout", args, scratch).status == 0;
    std::error_code ignored;
    std::filesystem::remove_all(scratch + "/profile-shot" + std::to_string(shots), ignored);
    return taken;
}

Image ReadPng(const std::string& path) {
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    // The format must be set between the two read calls: it has the pixels converted to 3 bytes
    // each whatever the file holds, and the buffer size on the next line is computed from it. A 2
    // x 2 image needs 12 bytes.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return image;
    }
    // The size is filled in after the pixels were decoded, so both failure paths return an image
    // of width 0.
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgb = std::move(pixels);
    return image;
}

std::string AttributeOf(const std::string& dom, const std::string& tag, const std::string& name) {
    const size_t start = dom.find(tag);
    if (start == std::string::npos) return "";
    const size_t end = dom.find('>', start);
    const std::string element = dom.substr(start, end - start);
    // The leading space keeps "width" from matching inside "data-width". The 3 added below stands
    // for that space, the equals sign and the opening quote: in <canvas width="80"> the match is
    // at 7, so the value starts at 7 + 5 + 3 = 15 and ends before the quote at 17.
    const size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 3;
    return element.substr(from, element.find('"', from) - from);
}

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    // A word that is no number becomes 0 and is not dropped, so the positions of the others hold:
    // "1 x 2.5" gives 1, 0 and 2.5.
    for (std::string word; in >> word;) out.push_back(std::strtod(word.c_str(), nullptr));
    return out;
}

}  // namespace host_test
