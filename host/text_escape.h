// Names and messages on their way to places with rules of their own: a
// terminal (no control characters, which would be obeyed) and XML (UTF-8
// only, and no control characters at all). Channel and body names come
// from scenes and saved files, which may hold any bytes.
#ifndef CHANNEL_HOST_TEXT_ESCAPE_H
#define CHANNEL_HOST_TEXT_ESCAPE_H

#include <string>

namespace chost {

// Control characters (tab and newline included, and the C1 controls
// U+0080 to U+009F) and bytes that are not UTF-8 as \xNN, byte by byte;
// UTF-8 text as it is.
std::string ForTerminal(const std::string& text);

// XML character data: & < > " as entities; each control character (C1
// included) and each byte that is not UTF-8 as U+FFFD.
std::string ForXml(const std::string& text);

// UTF-8 text without control characters (NUL, the other C0 codes, DEL and
// the C1 codes):
// what a name must be to reach a CSV header, a plot or a terminal unchanged.
bool IsPlainText(const std::string& text);

// At most `most` bytes of `text` for a message, cut before a character that
// would not fit whole, and "..." with the count of bytes left out: input
// quoted in a message keeps the message short.
std::string Excerpt(const std::string& text, size_t most = 64);

// A channel's name as messages quote it: in quotes, in part when it is long;
// null is the empty name.
std::string Quoted(const char* name);

}  // namespace chost

#endif
