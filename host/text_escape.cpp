// Escaping for the terminal and for XML.
#include "text_escape.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace chost {
namespace {

// The length of the well-formed UTF-8 sequence starting at text[i] that
// encodes a character of 0x80 or more, or 0 when there is none there.
size_t Utf8Sequence(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    size_t length = 0;
    uint32_t lowest = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2, lowest = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        length = 3, lowest = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        length = 4, lowest = 0x10000;
    else
        return 0;
    if (i + length > text.size()) return 0;
    uint32_t code = b0 & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

bool IsControl(uint8_t c) { return c < 0x20 || c == 0x7F; }

// The length of the UTF-8 character at text[i] that may be shown as it is:
// 0 for a byte that is not UTF-8 and for the C1 controls U+0080 to U+009F,
// which some terminals obey as they obey ESC (U+009B is CSI).
size_t ShownSequence(const std::string& text, size_t i) {
    const size_t n = Utf8Sequence(text, i);
    const bool c1 = n == 2 && static_cast<uint8_t>(text[i]) == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0;
    return c1 ? 0 : n;
}

}  // namespace

std::string ForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x80 && !IsControl(c)) {
            out += text[i++];
            continue;
        }
        if (const size_t n = c >= 0x80 ? ShownSequence(text, i) : 0; n != 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        char escaped[5];
        snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
        ++i;
    }
    return out;
}

bool IsPlainText(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            if (IsControl(c)) return false;
            ++i;
            continue;
        }
        const size_t n = ShownSequence(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Excerpt(const std::string& text, size_t most) {
    if (text.size() <= most) return text;
    size_t cut = most;
    // Back to the start of a UTF-8 sequence: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size() - cut) + " more bytes)";
}

std::string ForXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80) {
            const size_t n = ShownSequence(text, i);
            const size_t taken = n != 0 ? n : std::max<size_t>(Utf8Sequence(text, i), 1);
            out += n != 0 ? text.substr(i, n) : "\xEF\xBF\xBD";
            i += taken;
            continue;
        }
        ++i;
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += IsControl(c) ? "\xEF\xBF\xBD" : std::string(1, char(c));
        }
    }
    return out;
}

std::string Quoted(const char* name) { return "\"" + Excerpt(name ? name : "") + "\""; }

}  // namespace chost
