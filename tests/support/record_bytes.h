// The host's records (TypeDescriptor, ChildCreation) written out byte by byte
// from their layout, never from the structs or the libraries' own helpers.
#ifndef RECORD_BYTES_H
#define RECORD_BYTES_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guid_text.h"

namespace testing_support {

using DescriptorBytes = std::array<uint8_t, 132>;

// Little-endian, as the platform stores an int32_t.
template <class Bytes>
void PutInt32(Bytes& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// Name and its NUL, zeros up to 0x50, the two GUIDs, then valueA..D 1, 43,
// 0, 0, flagA false and three zero padding bytes: a GetType record.
inline DescriptorBytes TypeDescriptorBytes(const std::string& typeName, const std::string& typeGuid,
                                           const std::string& baseTypeGuid) {
    DescriptorBytes bytes{};
    std::memcpy(bytes.data(), typeName.data(), std::min(typeName.size(), size_t{0x4F}));
    const GuidBytes type = GuidBytesFromText(typeGuid);
    const GuidBytes base = GuidBytesFromText(baseTypeGuid);
    std::copy(type.begin(), type.end(), bytes.begin() + 0x50);
    std::copy(base.begin(), base.end(), bytes.begin() + 0x60);
    PutInt32(bytes, 0x70, 1);
    PutInt32(bytes, 0x74, 43);
    return bytes;
}

// A child creation entry that accepts children of any type (the all-ones
// GUID as type and base type): the child type's record with valueC 1, then
// valueE -1, flagB and flagC false, the label, the null GUID, valueF 0 and
// valueG. The bytes no field covers are zero.
inline std::vector<uint8_t> AnyTypeChildCreationBytes(const std::string& typeName, const std::string& label,
                                                      int32_t valueG) {
    const std::string any = "11111111-1111-1111-1111-111111111111";
    const DescriptorBytes childType = TypeDescriptorBytes(typeName, any, any);
    std::vector<uint8_t> bytes(264, 0);
    std::copy(childType.begin(), childType.end(), bytes.begin());
    PutInt32(bytes, 0x78, 1);
    PutInt32(bytes, 0x84, -1);
    std::memcpy(&bytes[0x8A], label.data(), std::min(label.size(), size_t{101}));
    PutInt32(bytes, 0x104, valueG);
    return bytes;
}

// One line for each byte that differs, for a failure message.
inline std::string ByteDifferences(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    std::string out;
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        if (actual[i] == expected[i]) continue;
        char line[64];
        std::snprintf(line, sizeof line, "0x%03zX: %02X, expected %02X\n", i, actual[i], expected[i]);
        out += line;
    }
    return out;
}

}  // namespace testing_support

#endif
