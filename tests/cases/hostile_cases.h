/* Operands no command or operation may trap on, whatever floating-point
 * exceptions the host unmasks: each one is given to every command and
 * operation in turn, in every operand. Bits of the floats. */
#ifndef HOSTILE_CASES_H
#define HOSTILE_CASES_H

#include <stdint.h>

struct HostileValue {
    const char* name;
    uint32_t bits;
};
inline constexpr HostileValue kHostileValues[] = {
    {"NaN", 0x7FC00000u},
    {"NegativeNaN", 0xFFC00000u},
    {"NaNWithPayload", 0x7FC12345u},
    {"Infinity", 0x7F800000u},
    {"MinusInfinity", 0xFF800000u},
    {"TenToThe30", 0x7149F2CAu},
    {"MinusTenToThe30", 0xF149F2CAu},
    {"Largest", 0x7F7FFFFFu},
    {"MinusLargest", 0xFF7FFFFFu},
    {"SmallestSubnormal", 0x00000001u},
    {"MinusLargestSubnormal", 0x807FFFFFu},
    {"TwoToThe31", 0x4F000000u},
    {"MinusTwoToThe31", 0xCF000000u},
    {"TwoToThe63", 0x5F000000u},
    {"MinusTwoToThe63", 0xDF000000u},
    {"TwoToThe64", 0x5F800000u},
    {"NegativeZero", 0x80000000u},
};

/* Commands 2 to 7 hand an infinite operand to ODE, whose own arithmetic
 * (the body's rotation times the vector, the lever arm's cross product)
 * then multiplies infinity by zero: there the body channel answers no body,
 * and the command runs up to the call into ODE. */
inline bool HostileReachesOde(int32_t command, uint32_t bits) {
    const bool infinite = (bits & 0x7FFFFFFFu) == 0x7F800000u;
    return command <= 1 || command > 7 || !infinite;
}

#endif
