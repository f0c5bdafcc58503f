/* The two number conversions of the channels and their companions: a float
 * operand to an integer, and a double to the float a channel answers. Both
 * work on the bits with integer arithmetic only, so that neither raises a
 * floating-point exception nor leaves a flag set, whatever the host unmasks
 * and whatever the operand; a compiler cannot move a conversion instruction
 * ahead of a range test that does not exist. */
#ifndef FLOAT_RULES_H
#define FLOAT_RULES_H

#include <stdint.h>
#include <string.h>

/* Truncates toward zero to 64 bits and keeps the low 32 bits, as a signed
 * number; not-a-number, the infinities and values outside the 64-bit range
 * give 0 (as does -2^63, whose low 32 bits are 0). */
inline int32_t FloatToInteger(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    /* Below 1 in magnitude, at least 2^63, infinite or not a number. */
    if (exponent < 127u || exponent >= 127u + 63u) return 0;
    const uint64_t significand = (bits & 0x7FFFFFu) | 0x800000u;
    const int32_t shift = static_cast<int32_t>(exponent) - (127 + 23); /* -23 to 39 */
    const uint64_t magnitude = shift >= 0 ? significand << shift : significand >> -shift;
    const uint32_t low = static_cast<uint32_t>(magnitude);
    const uint32_t twos = (bits >> 31) != 0 ? 0u - low : low;
    int32_t result;
    memcpy(&result, &twos, sizeof result);
    return result;
}

/* Rounds a double to the nearest float, ties to even, as IEEE rounding
 * does: up to half a unit above the largest float gives the largest float,
 * from there (the tie included) infinity; below the smallest subnormal
 * float half a unit rounds to zero. Not-a-number stays not-a-number, quiet,
 * with its sign and the top of its payload. */
inline float RoundToFloat(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = static_cast<uint32_t>(bits >> 32) & 0x80000000u;
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
    uint32_t result;
    if (magnitude >= 0x47EFFFFFF0000000ull) { /* 0x1.ffffffp127 and beyond */
        const bool notANumber = magnitude > 0x7FF0000000000000ull;
        result = notANumber ? 0x7FC00000u | static_cast<uint32_t>((magnitude >> 29) & 0x3FFFFFu) : 0x7F800000u;
    } else {
        /* The float's biased exponent; at most 0 for a subnormal or zero. */
        const int32_t exponent = static_cast<int32_t>(magnitude >> 52) - (1023 - 127);
        if (exponent < -24) {
            result = 0; /* below half the smallest subnormal float */
        } else {
            const uint64_t significand = (magnitude & 0xFFFFFFFFFFFFFull) | (1ull << 52);
            /* A normal float keeps the top 24 of 53 bits; a subnormal fewer. */
            const int32_t shift = exponent >= 1 ? 29 : 30 - exponent;
            const uint64_t kept = significand >> shift;
            const uint64_t rest = significand & ((1ull << shift) - 1);
            const uint64_t half = 1ull << (shift - 1);
            const uint64_t up = rest > half || (rest == half && (kept & 1) != 0) ? 1 : 0;
            /* A carry out of the significand moves into the exponent. */
            const uint32_t base = exponent >= 1 ? static_cast<uint32_t>(exponent - 1) << 23 : 0;
            result = base + static_cast<uint32_t>(kept + up);
        }
    }
    result |= sign;
    float rounded;
    memcpy(&rounded, &result, sizeof rounded);
    return rounded;
}

#endif
