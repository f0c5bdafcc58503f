// GUIDs written as text (8-4-4-4-12 hexadecimal digits) turned into their 16
// bytes, worked out independently of the plug-ins' own constants.
#ifndef GUID_TEXT_H
#define GUID_TEXT_H

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guid.h"

namespace testing_support {

using GuidBytes = std::array<uint8_t, 16>;

// The platform's layout: the 32-bit and both 16-bit groups little-endian,
// the last eight bytes in the order written.
inline GuidBytes GuidBytesFromText(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != '-') digits += c;
    GuidBytes in_order{};
    for (size_t i = 0; i < 16 && 2 * i + 1 < digits.size(); ++i)
        in_order[i] = static_cast<uint8_t>(std::strtoul(digits.substr(2 * i, 2).c_str(), nullptr, 16));
    GuidBytes bytes = in_order;
    const int swapped[8] = {3, 2, 1, 0, 5, 4, 7, 6};
    for (int i = 0; i < 8; ++i) bytes[i] = in_order[swapped[i]];
    return bytes;
}

inline GUID GuidFromText(const std::string& text) {
    const GuidBytes bytes = GuidBytesFromText(text);
    GUID guid;
    std::memcpy(&guid, bytes.data(), sizeof guid);
    return guid;
}

}  // namespace testing_support

#endif
