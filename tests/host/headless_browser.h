// Opens pages in Debian's chromium, headless with software rendering and
// the network blocked, as a user's browser would open a replay page: the
// DOM after the scripts ran, what the page asked for, what it said on its
// console, and screenshots read back as pixels.
#ifndef HEADLESS_BROWSER_H
#define HEADLESS_BROWSER_H

#include <cstdint>
#include <string>
#include <vector>

namespace host_test {

// The built-in path of the browser (CHROMIUM, from the build).
std::string Browser();

struct PageVisit {
    int status = -1;                    // the browser's exit status
    std::string dom;                    // the document after its scripts ran
    std::vector<std::string> console;   // every console message (errors, refused requests, logs)
    std::vector<std::string> requests;  // URLs the page itself asked the network for
};

// Loads `url` (a file: URL, fragment allowed) in a window of 800 x 600 with
// every outside address unreachable, and answers the DOM, the console and
// the page's own network requests. `scratch` holds the browser's profile
// and logs.
PageVisit VisitPage(const std::string& url, const std::string& scratch);
// Loads `url` likewise and writes a PNG screenshot of a page area of
// `width` x `height` to `png`; false when the browser failed. A page
// visited by VisitPage is laid out in a smaller area than its window (the
// headless window keeps room for a browser's own bar); give that area here
// to see the page as it was laid out then.
bool Screenshot(const std::string& url, const std::string& png, const std::string& scratch, int width = 800,
                int height = 600);

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // row after row, 3 bytes a pixel
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};
// Empty (width 0) when the file is not a readable PNG.
Image ReadPng(const std::string& path);

// The value of attribute `name` in the first start tag of `dom` that
// begins with `tag` ("<html", "<canvas"); empty when there is none.
std::string AttributeOf(const std::string& dom, const std::string& tag, const std::string& name);
// Numbers separated by spaces, as the page writes them into attributes.
std::vector<double> Numbers(const std::string& text);

}  // namespace host_test

#endif
