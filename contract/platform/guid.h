/* The 16-byte identifier of channel types and shared objects, in the
 * platform's layout: one 32-bit, two 16-bit and eight 8-bit fields,
 * little-endian, passed by value. */
#ifndef GUID_H
#define GUID_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
/* The platform's own (struct _GUID): the host's decorated names carry it,
 * so the plug-ins' must too. */
#include <guiddef.h>
#else
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
#endif
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");
static_assert(offsetof(GUID, Data1) == 0, "GUID layout");
static_assert(offsetof(GUID, Data2) == 4, "GUID layout");
static_assert(offsetof(GUID, Data3) == 6, "GUID layout");
static_assert(offsetof(GUID, Data4) == 8, "GUID layout");

inline bool GuidEqual(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

/* Channel types and shared objects known to this system. */
constexpr GUID GUID_OdeCommand = {0x7A1C3E52, 0x8B04, 0x4D6F, {0x9E, 0x21, 0x3C, 0x5B, 0x7D, 0x9F, 0x0A, 0x18}};
constexpr GUID GUID_OdeInfoValue = {0x3F8E2B61, 0xC947, 0x4A05, {0xB6, 0xD3, 0x81, 0xE4, 0xF2, 0xA0, 0x7C, 0x95}};
constexpr GUID GUID_FloatChannel = {0x5D27A9C0, 0x1E63, 0x4B8F, {0xA4, 0xC7, 0x0F, 0x92, 0xE6, 0xB3, 0xD1, 0x58}};
constexpr GUID GUID_VectorChannel = {0x6C4F0D83, 0x2A95, 0x4E17, {0x8F, 0x3B, 0xD7, 0xA1, 0xC5, 0xE9, 0x6B, 0x20}};
constexpr GUID GUID_OdeBody = {0x8E61B2F4, 0x05D7, 0x4C39, {0xA2, 0xE8, 0x4B, 0x9F, 0x17, 0xC3, 0xD0, 0x6A}};
constexpr GUID GUID_OdeObject = {0x4A0D7C19, 0xB3E8, 0x4265, {0x8D, 0x91, 0xF6, 0xC2, 0xA5, 0x8E, 0x30, 0x7B}};
constexpr GUID GUID_OdeService = {0x1B93E5A7, 0xD620, 0x4F84, {0x9C, 0x5E, 0xA3, 0x07, 0x2B, 0x6F, 0x18, 0xD4}};
/* Type and base type of the children that a child-creation record accepts. */
constexpr GUID GUID_AnyType = {0x11111111, 0x1111, 0x1111, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
constexpr GUID GUID_Null = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

#endif
