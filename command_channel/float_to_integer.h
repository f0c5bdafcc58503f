/* The float-to-integer rule of the command channel's integer operands. */
#ifndef FLOAT_TO_INTEGER_H
#define FLOAT_TO_INTEGER_H

#include <stdint.h>
#include <string.h>

/* Truncates toward zero to 64 bits and keeps the low 32 bits, as a signed
 * number; not-a-number, the infinities and values outside the 64-bit range
 * give 0. A plain cast of such a value would be undefined. */
inline int32_t FloatToInteger(float value) {
    /* -2^63 and 2^63 are exact floats; NaN fails both comparisons. */
    if (!(value >= -9223372036854775808.0f && value < 9223372036854775808.0f)) return 0;
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
    int32_t result;
    memcpy(&result, &low, sizeof result);
    return result;
}

#endif
