/* The two number conversions of the channels and their companions: a float
 * operand to an integer, and a double to the float a channel answers.
 *
 * Neither raises invalid-operation, divide-by-zero or overflow, whatever
 * the operand, so that a host that unmasks those exceptions never traps in
 * them: the range tests read the bits with integer comparisons (an ordered
 * floating-point comparison signals on a quiet NaN), and the processor's
 * conversion runs only on a value inside the range, where it is exact or
 * merely inexact. The conversion must not be computed ahead of its test:
 * g++ keeps the order as long as floating-point operations may trap (its
 * default, -ftrapping-math); clang and Microsoft's compiler move such a
 * conversion ahead and select afterwards unless float_control(except) is on
 * for it, as it is here. */
#ifndef FLOAT_RULES_H
#define FLOAT_RULES_H

#include <stdint.h>
#include <string.h>

#if defined(__clang__) || defined(_MSC_VER)
#define FLOAT_RULES_KEEP_ORDER _Pragma("float_control(except, on)")
#else
#define FLOAT_RULES_KEEP_ORDER
#endif

/* Truncates toward zero to 64 bits and keeps the low 32 bits, as a signed
 * number; not-a-number, the infinities and values outside the 64-bit range
 * give 0 (as does -2^63, whose low 32 bits are 0 anyway). */
inline int32_t FloatToInteger(float value) {
    FLOAT_RULES_KEEP_ORDER
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    /* |value| >= 2^63, infinite or not a number. */
    if ((bits & 0x7FFFFFFFu) >= 0x5F000000u) return 0;
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
    int32_t result;
    memcpy(&result, &low, sizeof result);
    return result;
}

/* Rounds a double to the nearest float, ties to even, as IEEE rounding
 * does: up to half a unit above the largest float gives the largest float,
 * from there (the tie included) infinity. Not-a-number stays not-a-number,
 * quiet, with its sign and the top of its payload. */
inline float RoundToFloat(double value) {
    FLOAT_RULES_KEEP_ORDER
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
    /* Below 0x1.ffffffp127 the conversion cannot overflow. */
    if (magnitude < 0x47EFFFFFF0000000ull) return static_cast<float>(value);
    const bool notANumber = magnitude > 0x7FF0000000000000ull;
    uint32_t result = notANumber ? 0x7FC00000u | static_cast<uint32_t>((magnitude >> 29) & 0x3FFFFFu) : 0x7F800000u;
    result |= static_cast<uint32_t>(bits >> 32) & 0x80000000u;
    float rounded;
    memcpy(&rounded, &result, sizeof rounded);
    return rounded;
}

#undef FLOAT_RULES_KEEP_ORDER

#endif
