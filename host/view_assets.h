// The texts the replay page is made of, built into the program: the page's
// template and script, and the three.js library and its orbit controls as
// Debian's libjs-three installs them.
#ifndef CHANNEL_HOST_VIEW_ASSETS_H
#define CHANNEL_HOST_VIEW_ASSETS_H

#include <cstddef>

namespace chost {

// A text kept as consecutive pieces (a compiler's string literals are
// limited in length); written out piece by piece.
struct ViewText {
    const char* const* pieces;
    size_t count;
    size_t bytes;  // the whole text
};

extern const ViewText ReplayHtml;       // the page, with kScriptsMarker where the scripts go
extern const ViewText ReplayJs;         // the page's own script
extern const ViewText ThreeJs;          // three.min.js
extern const ViewText OrbitControlsJs;  // examples/js/controls/OrbitControls.js

// The line of ReplayHtml that the scripts replace.
constexpr const char* kScriptsMarker = "<!-- replay scripts -->";

}  // namespace chost

#endif
